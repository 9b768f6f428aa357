// A column-layer session's cost, which every worker thread of a partitioned
// call pays: col_attach + col_detach on an already bound thread against
// pthread_create + pthread_join of a thread that does nothing, timed in the
// same iteration. Target: at most 2x.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/cpu2/cpu.h"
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

}  // namespace
