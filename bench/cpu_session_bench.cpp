// A column-layer session's cost, which every worker thread of a partitioned
// call pays: col_attach + col_detach on an already bound thread against
// pthread_create + pthread_join of a thread that does nothing, timed in the
// same iteration. Target: at most 2x.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "engine/cpu2/cpu.h"
#include "engine/fm/fconfig.h"
#include "engine/tst/tmutex.h"

namespace {

std::string g_dir;

void mount_once() {
  static bool done = [] {
    setenv("CORVANE", "CP:512", 1);
    if (col_startup() != 0) std::abort();
    std::string tmpl = "/tmp/corvane-cpu-XXXXXX";
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back('\0');
    if (!mkdtemp(t.data())) std::abort();
    g_dir = t.data();
    const std::string path = g_dir + "/bench.N00";
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 100000);
    c->fcnf.tmpfdrive.avail = 100000;
    c->fcnf.file[0].used = 1;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || pwrite(fd, c, FM_RECSIZE, 0) != static_cast<ssize_t>(FM_RECSIZE)) std::abort();
    close(fd);
    if (col_mount(path.c_str()) != 0) std::abort();
    std::atexit([] {
      col_crash();
      std::string cmd = "rm -rf " + g_dir;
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
