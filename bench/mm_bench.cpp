// The page manager: lookups of cached frames and fault-in of frames from
// their records, each against a plain reference timed in the same iteration.
//   FindframeHit: findframe of a cached frame (and its release) per second;
//     ratio = time of findframe / time of a lookup in a std::unordered_map
//     under a shared std::shared_mutex (the usual locked table); "cpu per
//     thread" = lookups per second of each thread's own processor time,
//     which a loaded machine's preemption leaves out: equal on one and on
//     four threads when the threads share no cache line.
//   FaultIn: MiB/s of findframe when every frame must be read (128 frames
//     cycled through a 64-page cache); ratio = time of the fault-ins / time
//     of a pread loop of the same records from the data file into one
//     buffer; spread ratio = the same against a loop that reads into as many
//     buffers as the cache has pages (the memory the fault-ins write).
//   DirectReads: whether reads past the kernel's copy would pay on this
//     machine; ratio = time of a pread loop of the same records with O_DIRECT
//     into page-aligned buffers / the same loop through the kernel's cache.
//   HitsDuringDirtySteals: see there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr UINT kHitFrames = 32;
constexpr UINT kFaultFrames = 128;
// Pages of the bench's cache ("CP:64"): the spread reference reads into as
// many distinct buffers, so that it writes as much memory as the fault-ins.
constexpr UINT kSpreadBufs = 64;

struct Db {
  std::string dir, path;
  std::vector<FRAME> hit, fault;
};

void release(PAGE p) {
  mdata->cachectl[p].pxrefs--;
  pglock_free(p);
}

FRAME make_frame() {
  PAGE p = newframe(DEFAULT_POOL);
  FRAME f = mdata->cachectl[p].pframe;
  alloc_block(p, 16, 17);
  std::memset(mdata->pagetable[p] + 4, static_cast<int>(f), 0x80000 - 4);
  release(p);
  return f;
}

// One cache, one mounted database of its own, set up on first use.
Db& db() {
  static Db* d = [] {
    BenchDb b = mm_bench_database("CP:64", "corvane-mmbench");
    auto* s = new Db;
    s->dir = b.dir;
    s->path = b.path;
    if (fm_startup() != 1 || fm_mount(s->path.c_str(), &mdata->mcnf, 0) != 0) std::abort();
    mdata->startedf = mdata->mountedf = 1;
    ppl_init();
    for (UINT i = 0; i < kFaultFrames; i++) s->fault.push_back(make_frame());
    for (UINT i = 0; i < kHitFrames; i++) s->hit.push_back(make_frame());
    std::atexit([] {
      fm_crash();
      std::string cmd = "rm -rf " + db().dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return s;
  }();
  return *d;
}

double thread_cpu_secs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_FindframeHit(benchmark::State& st) {
  static std::once_flag once;
  std::call_once(once, [] { db(); });
  Db& d = db();
  UINT per = kHitFrames / static_cast<UINT>(st.threads());
  std::vector<FRAME> mine(d.hit.begin() + st.thread_index() * per, d.hit.begin() + (st.thread_index() + 1) * per);
  // Make sure they are cached before timing.
  for (FRAME f : mine) release(findframe(f, 0));
  static std::shared_mutex ref_lock;
  static std::unordered_map<FRAME, PAGE> ref_map;
  {
    std::unique_lock g(ref_lock);
    for (FRAME f : d.hit) ref_map[f] = f;
  }
  constexpr int kBatch = 1000;
  double t_ours = 0, t_ref = 0, cpu_ours = 0;
  uint64_t sink = 0;
  for (auto _ : st) {
    const double c0 = thread_cpu_secs();
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; i++) release(findframe(mine[i % mine.size()], 0));
    auto t1 = Clock::now();
    cpu_ours += thread_cpu_secs() - c0;
    for (int i = 0; i < kBatch; i++) {
      std::shared_lock g(ref_lock);
      sink += ref_map.find(mine[i % mine.size()])->second;
    }
    auto t2 = Clock::now();
    t_ours += secs(t0, t1);
    t_ref += secs(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  st.SetItemsProcessed(st.iterations() * kBatch);
  const double rate = static_cast<double>(st.iterations()) * kBatch / t_ours;
  // Each thread's counters are summed: the first gives the total rate, the
  // second the mean rate of one thread.
  st.counters["lookups/s"] = benchmark::Counter(rate);
  st.counters["per thread"] = benchmark::Counter(rate / st.threads());
  st.counters["cpu per thread"] = benchmark::Counter(static_cast<double>(st.iterations()) * kBatch / cpu_ours / st.threads());
  st.counters["ratio"] = t_ours / t_ref;
}
BENCHMARK(BM_FindframeHit)->Threads(1)->Threads(4)->UseRealTime();

// Reads the records of `frames` with pread, into `nbufs` buffers of a record
// in turn; returns a byte of each to keep the reads.
uint64_t pread_loop(int fd, const std::vector<FRAME>& frames, BYTE* bufs, UINT nbufs) {
  uint64_t sink = 0;
  size_t k = 0;
  for (FRAME f : frames) {
    RECORD r = resident_fhdr(f) ? resident_fhdr(f)->d.after : 0;
    if (!r) {
      FHDR* h = faulthdr(f);
      r = h->d.after;
      release(page_of(h));
    }
    BYTE* dst = bufs + (k++ % nbufs) * FM_RECSIZE;
    if (pread(fd, dst, FM_RECSIZE, static_cast<off_t>(r) * FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE)) std::abort();
    sink += dst[100];
  }
  return sink;
}

void BM_FaultIn(benchmark::State& st) {
  Db& d = db();
  std::vector<BYTE> buf(FM_RECSIZE);
  std::vector<BYTE> spread(static_cast<size_t>(kSpreadBufs) * FM_RECSIZE, 1);
  int fd = open(d.path.c_str(), O_RDONLY);
  double t_ours = 0, t_ref = 0, t_spread = 0;
  uint64_t sink = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (FRAME f : d.fault) {
      PAGE p = findframe(f, 0);
      sink += mdata->pagetable[p][100];
      release(p);
    }
    auto t1 = Clock::now();
    sink += pread_loop(fd, d.fault, buf.data(), 1);
    auto t2 = Clock::now();
    sink += pread_loop(fd, d.fault, spread.data(), kSpreadBufs);
    auto t3 = Clock::now();
    t_ours += secs(t0, t1);
    t_ref += secs(t1, t2);
    t_spread += secs(t2, t3);
  }
  close(fd);
  benchmark::DoNotOptimize(sink);
  double mib = static_cast<double>(st.iterations()) * static_cast<double>(d.fault.size());
  st.counters["MiB/s"] = benchmark::Counter(mib / t_ours);
  st.counters["pread MiB/s"] = benchmark::Counter(mib / t_ref);
  st.counters["ratio"] = t_ours / t_ref;
  st.counters["spread ratio"] = t_ours / t_spread;
}
BENCHMARK(BM_FaultIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectReads(benchmark::State& st) {
  Db& d = db();
  const size_t bytes = static_cast<size_t>(kSpreadBufs) * FM_RECSIZE;
  BYTE* bufs = static_cast<BYTE*>(std::aligned_alloc(4096, bytes));
  std::memset(bufs, 1, bytes);
  int fd = open(d.path.c_str(), O_RDONLY);
  int dfd = open(d.path.c_str(), O_RDONLY | O_DIRECT);
  if (dfd < 0) {
    st.SkipWithError("the file system refuses O_DIRECT");
  } else {
    double t_direct = 0, t_cached = 0;
    uint64_t sink = 0;
    for (auto _ : st) {
      auto t0 = Clock::now();
      sink += pread_loop(dfd, d.fault, bufs, kSpreadBufs);
      auto t1 = Clock::now();
      sink += pread_loop(fd, d.fault, bufs, kSpreadBufs);
      t_direct += secs(t0, t1);
      t_cached += secs(t1, Clock::now());
    }
    benchmark::DoNotOptimize(sink);
    const double mib = static_cast<double>(st.iterations()) * static_cast<double>(d.fault.size());
    st.counters["direct MiB/s"] = benchmark::Counter(mib / t_direct);
    st.counters["ratio"] = t_direct / t_cached;
    close(dfd);
  }
  close(fd);
  std::free(bufs);
}
BENCHMARK(BM_DirectReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hits while another thread keeps faulting in frames whose stolen pages are
// dirty, so that getpage writes 1 MiB under mutex 8 and chain locks:
//   ratio = time per findframe hit (or youthpage) with the writer running /
//   the same without it, in the same iteration.
void BM_HitsDuringDirtySteals(benchmark::State& st) {
  Db& d = db();
  bool young = st.range(0) != 0;
  std::vector<PAGE> pinned;
  for (FRAME f : d.hit) {
    PAGE p = findframe(f, 0);
    pglock_free(p);  // keeps its reference: never stolen
    pinned.push_back(p);
  }
  std::atomic<bool> stop{false}, writing{false};
  std::atomic<uint64_t> steals{0};
  auto hits = [&] {
    auto t0 = Clock::now();
    for (int i = 0; i < 2000; i++) {
      FRAME f = d.hit[i % d.hit.size()];
      if (young) {
        benchmark::DoNotOptimize(youthpage(f));
      } else {
        release(findframe(f, 0));
      }
    }
    return secs(t0, Clock::now());
  };
  double t_quiet = 0, t_busy = 0;
  for (auto _ : st) {
    t_quiet += hits();
    stop = false;
    std::thread w([&] {
      corthr_bind();
      writing = true;
      for (size_t i = 0; !stop; i++) {
        PAGE p = findframe(d.fault[i % d.fault.size()], 0);
        mdata->cachectl[p].pstate |= DIRTY_PSTATE;
        release(p);
        steals++;
      }
    });
    while (!writing) std::this_thread::yield();
    t_busy += hits();
    stop = true;
    w.join();
    writing = false;
  }
  for (PAGE p : pinned) {
    pglock_get(p);
    release(p);
  }
  st.counters["ratio"] = t_busy / t_quiet;
  st.counters["writer faults"] = static_cast<double>(steals.load());
}
BENCHMARK(BM_HitsDuringDirtySteals)->Arg(0)->Arg(1)->ArgNames({"youthpage"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
