// The relation layer's benchmarks.
//
// A connection's life without a transaction: rel_attach(0) + rel_detach (an
// environment and its two access columns made and removed) against
// sqlite3_open_v2 + sqlite3_close of an existing database file, timed in
// the same iteration. Target: at most 2x.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/rpu2/rpu.h"

namespace {

struct Mounted {
  BenchDb b;
  std::string lite;
};

const Mounted& mount_once() {
  static Mounted m = [] {
    Mounted r;
    setenv("CORVANE", "CP:512", 1);
    if (rel_startup() != 0) std::abort();
    r.b = mm_bench_dbfile("corvane-rpu");
    if (rel_mount(r.b.path.c_str(), 417) != 0) std::abort();
    // The reference's database exists and holds a table, as a mounted one does.
    r.lite = r.b.dir + "/lite.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(r.lite.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b TEXT)", nullptr, nullptr, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_close(db);
    std::atexit([] {
      rel_dismount();
      std::string cmd = "rm -rf " + m.b.dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return r;
  }();
  return m;
}

void BM_AttachDetachVsSqliteOpen(benchmark::State& st) {
  const Mounted& m = mount_once();
  double t_rel = 0, t_lite = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    if (rel_attach(0) < 0 || rel_detach() != 0) std::abort();
    auto t1 = Clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m.lite.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(db);
    auto t2 = Clock::now();
    t_rel += secs(t0, t1);
    t_lite += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["attach+detach us"] = t_rel / n * 1e6;
  st.counters["open+close us"] = t_lite / n * 1e6;
  st.counters["ratio"] = t_rel / t_lite;
}
BENCHMARK(BM_AttachDetachVsSqliteOpen)->MinTime(1.0);

}  // namespace
