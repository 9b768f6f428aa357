// A column-layer session's cost, which every worker thread of a partitioned
// call pays: col_attach + col_detach on an already bound thread against
// pthread_create + pthread_join of a thread that does nothing, timed in the
// same iteration. Target: at most 2x.
// BM_RunParts: one call of col_run_parts over 1, 2 or 4 parts whose bodies
// each open a column and read its selection (the fixed cost a short
// query's partitioned kernels pay at every call), wall and processor time
// per call.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/bit/bit.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cpu.h"
#include "engine/cpu2/cpuint.h"
#include "engine/tst/tmutex.h"

namespace {

void mount_once() {
  static bool done = [] {
    setenv("CORVANE", "CP:512", 1);
    if (col_startup() != 0) std::abort();
    static BenchDb b = mm_bench_dbfile("corvane-cpu");
    if (col_mount(b.path.c_str()) != 0) std::abort();
    std::atexit([] {
      col_crash();
      std::string cmd = "rm -rf " + b.dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return true;
  }();
  (void)done;
}

void* nothing(void*) { return nullptr; }

void BM_SessionVsThread(benchmark::State& st) {
  mount_once();
  corthr_bind();
  double t_sess = 0, t_thr = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    const int n = col_attach();
    if (n < 0 || col_detach() != 0) std::abort();
    auto t1 = Clock::now();
    pthread_t th;
    if (pthread_create(&th, nullptr, nothing, nullptr) != 0 || pthread_join(th, nullptr) != 0) std::abort();
    auto t2 = Clock::now();
    t_sess += secs(t0, t1);
    t_thr += secs(t1, t2);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["attach+detach us"] = t_sess / n * 1e6;
  st.counters["create+join us"] = t_thr / n * 1e6;
  st.counters["ratio"] = t_sess / t_thr;
}
BENCHMARK(BM_SessionVsThread)->MinTime(1.0);

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_RunParts(benchmark::State& st) {
  mount_once();
  const int n = col_attach();
  if (n < 0) std::abort();
  const auto db = static_cast<uint32_t>(n);
  const auto parts = static_cast<uint32_t>(st.range(0));
  const uint32_t mc = cdata.mop_cnt;
  cdata.mop_cnt = 4;
  const CID col = col_create_i(db, OBJ_COLUMN, CT_LOGICAL, 3);
  {
    CSTATS cs{};
    col_stats_get(&cs, db, col, 0x01);
    bit_mask(cs.RSV, 1, 1000);
    col_stats_free(&cs);
  }
  std::atomic<uint64_t> seen{0};
  double wall = 0, cpu = 0;
  for (auto _ : st) {
    const double c0 = cpu_now();
    const auto t0 = Clock::now();
    const int rc = col_run_parts(db, parts, [&](uint32_t wdb, uint32_t) -> int {
      CSTATS cs{};
      col_stats_get(&cs, wdb, col, 0x01);
      seen += bit_ones(cs.RSV) == 1000 ? 1 : 0;
      col_stats_free(&cs);
      return 0;
    });
    wall += secs(t0, Clock::now());
    cpu += cpu_now() - c0;
    if (rc != 0) std::abort();
  }
  col_remove_i(db, col, OBJ_COLUMN);
  cdata.mop_cnt = mc;
  col_detach();
  const double k = static_cast<double>(st.iterations());
  st.counters["wall us"] = wall / k * 1e6;
  st.counters["cpu us"] = cpu / k * 1e6;
  if (seen.load() != static_cast<uint64_t>(k) * parts) {
    std::fprintf(stderr, "seen %lu of %lu\n", static_cast<unsigned long>(seen.load()), static_cast<unsigned long>(k * parts));
    std::abort();
  }
}
BENCHMARK(BM_RunParts)->Arg(1)->Arg(2)->Arg(4)->MinTime(1.0);

}  // namespace
