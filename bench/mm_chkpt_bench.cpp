// Checkpoint duration: snapshot(1) with 64 and with 1,024 dirty frames (a
// checkpoint holds every page it wrote locked, and read-write lock 1
// exclusively, until its commit). Ratio = time of the checkpoint / time of a
// pwrite loop of as many 1 MiB records plus one fsync, into a file of the
// same folder, measured in the same iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT kMaxDirty = 1024;

struct Db {
  std::string dir, path;
  std::vector<FRAME> frames;
};

void release(PAGE p) {
  mdata->cachectl[p].pxrefs--;
  pglock_free(p);
}

// One cache large enough for every frame, one mounted database.
Db& db() {
  static Db* d = [] {
    BenchDb b = mm_bench_database("CP:1100", "corvane-mmchkpt");
    auto* s = new Db;
    s->dir = b.dir;
    s->path = b.path;
    if (mm_startup() != 1 || mm_mount(s->path.c_str()) != 1) std::abort();
    for (UINT i = 0; i < kMaxDirty; i++) {
      PAGE p = newframe(DEFAULT_POOL);
      s->frames.push_back(mdata->cachectl[p].pframe);
      alloc_block(p, 16, 17);
      release(p);
    }
    snapshot(1);
    std::atexit([] {
      mm_crash();
      std::string cmd = "rm -rf " + db().dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return s;
  }();
  return *d;
}

void BM_Checkpoint(benchmark::State& st) {
  Db& d = db();
  auto n = static_cast<UINT>(st.range(0));
  std::string ref = d.dir + "/reference";
  std::vector<BYTE> buf(FM_RECSIZE, 0x3c);
  double t_ours = 0, t_ref = 0;
  UINT round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    round++;
    for (UINT i = 0; i < n; i++) {
      PAGE p = findframe(d.frames[i], 0);
      std::memset(mdata->pagetable[p] + 4, static_cast<int>(round), 4096);
      mdata->cachectl[p].pstate |= DIRTY_PSTATE;
      release(p);
    }
    st.ResumeTiming();
    auto t0 = Clock::now();
    snapshot(1);
    auto t1 = Clock::now();
    int fd = open(ref.c_str(), O_WRONLY | O_CREAT, 0600);
    for (UINT i = 0; i < n; i++)
      if (pwrite(fd, buf.data(), FM_RECSIZE, off_t{i} * FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE)) std::abort();
    fsync(fd);
    close(fd);
    auto t2 = Clock::now();
    t_ours += secs(t0, t1);
    t_ref += secs(t1, t2);
  }
  st.counters["checkpoint_ms"] = 1000.0 * t_ours / static_cast<double>(st.iterations());
  st.counters["ratio"] = t_ref > 0 ? t_ours / t_ref : 0;
}
BENCHMARK(BM_Checkpoint)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
