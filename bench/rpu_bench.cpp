// The relation layer's benchmarks.
//
// A connection's life without a transaction: rel_attach(0) + rel_detach (an
// environment and its two access columns made and removed) against
// sqlite3_open_v2 + sqlite3_close of an existing database file, timed in
// the same iteration. Target: at most 2x.
//
// The column of an attribute, rel_info_i(0, att, 306), cycling over 700
// cached attributes against std::unordered_map::find on the same keys in
// the same run. Target: at most 2x. Also (no target) the first lookup of
// each after a generation switch, read from the columns, against the cached
// one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/rpu2/rpuint.h"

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

constexpr AID kFirstAtt = 1025;
constexpr int kAtts = 700;

// A connection in the first generation whose attributes 1025.. have columns.
std::unordered_map<uint64_t, uint64_t> attach_with_atts() {
  mount_once();
  if (rel_attach(0) < 0) std::abort();
  rel_env_update(RPU_FIRST_GEN, 1);
  const CID cols = rel_get_env()->ar_cols;
  std::unordered_map<uint64_t, uint64_t> map;
  map.reserve(kAtts);
  for (int i = 0; i < kAtts; i++) {
    rcol_ass1(cols, kFirstAtt + i, 5000 + i);
    map[kFirstAtt + i] = 5000 + i;
  }
  rel_env_update(RPU_FIRST_GEN, 1);
  return map;
}

void BM_CachedColumnVsUnorderedMap(benchmark::State& st) {
  const auto map = attach_with_atts();
  for (int i = 0; i < kAtts; i++)
    if (rel_info_i(0, kFirstAtt + i, 306) != 5000u + i) std::abort();
  double t_rel = 0, t_map = 0, t_env = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_info_i(0, kFirstAtt + i, 306));
    auto t1 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(map.find(kFirstAtt + i)->second);
    auto t2 = Clock::now();
    // What finding the calling connection's environment alone costs.
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_get_env());
    auto t3 = Clock::now();
    t_rel += secs(t0, t1);
    t_map += secs(t1, t2);
    t_env += secs(t2, t3);
  }
  const double n = static_cast<double>(st.iterations()) * kAtts;
  st.counters["rel_info_i ns"] = t_rel / n * 1e9;
  st.counters["map find ns"] = t_map / n * 1e9;
  st.counters["env ns"] = t_env / n * 1e9;
  st.counters["ratio"] = t_rel / t_map;
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_CachedColumnVsUnorderedMap)->MinTime(1.0);

void BM_FirstLookupVsCached(benchmark::State& st) {
  attach_with_atts();
  double t_first = 0, t_cached = 0;
  for (auto _ : st) {
    st.PauseTiming();
    rel_env_update(RPU_FIRST_GEN, 1);
    st.ResumeTiming();
    auto t0 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_info_i(0, kFirstAtt + i, 306));
    auto t1 = Clock::now();
    for (int i = 0; i < kAtts; i++) benchmark::DoNotOptimize(rel_info_i(0, kFirstAtt + i, 306));
    auto t2 = Clock::now();
    t_first += secs(t0, t1);
    t_cached += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations()) * kAtts;
  st.counters["first ns"] = t_first / n * 1e9;
  st.counters["cached ns"] = t_cached / n * 1e9;
  st.counters["ratio"] = t_first / t_cached;
  if (rel_detach() != 0) std::abort();
}
BENCHMARK(BM_FirstLookupVsCached)->MinTime(1.0);

}  // namespace
