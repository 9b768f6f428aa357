// Element access through registers: getpelt on a pinned register (no lock)
// against getpelt on an unpinned one (the page lock and a reference per
// element), and both against reading the same values from a plain array,
// timed in the same iteration.
//   Getpelt: elements/s of each; ratios unpinned / pinned and pinned / array.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/mm/mm.h"

namespace {

constexpr UINT kRegs = 64;
constexpr UINT kElts = 1000;

struct Db {
  std::string dir;
  std::vector<VMREG> regs;
  std::vector<uint32_t> plain;
};

Db& db() {
  static Db* d = [] {
    BenchDb b = mm_bench_database("CP:64", "corvane-mmaccess");
    auto* s = new Db;
    s->dir = b.dir;
    if (mm_startup() != 1 || mm_mount(b.path.c_str()) != 1) std::abort();
    s->regs.resize(kRegs);
    for (UINT i = 0; i < kRegs; i++) {
      VMREG& r = s->regs[i];
      r = VMREG{};
      r.vtype = MAP_TYPE;
      r.eltsiz = 4;
      r.physlen = kElts;
      r.otype = ATOMIC_TYPE;
      newblk(&r, 4 + 4 * kElts);
      for (PELT e = 1; e <= kElts; e++) {
        putpelt(&r, e, e * 7 + i);
        s->plain.push_back(e * 7 + i);
      }
      freeaddr(&r);
    }
    mm_bench_remove_at_exit(s->dir);
    return s;
  }();
  return *d;
}

void BM_Getpelt(benchmark::State& st) {
  Db& d = db();
  double t_pin = 0, t_unpin = 0, t_plain = 0;
  uint64_t sink = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (VMREG& r : d.regs) {
      getaddr(&r);
      for (PELT e = 1; e <= kElts; e++) sink += getpelt(&r, e);
      freeaddr(&r);
    }
    auto t1 = Clock::now();
    for (VMREG& r : d.regs)
      for (PELT e = 1; e <= kElts; e++) sink += getpelt(&r, e);
    auto t2 = Clock::now();
    for (uint32_t v : d.plain) sink += v;
    benchmark::ClobberMemory();
    auto t3 = Clock::now();
    t_pin += secs(t0, t1);
    t_unpin += secs(t1, t2);
    t_plain += secs(t2, t3);
  }
  benchmark::DoNotOptimize(sink);
  double n = static_cast<double>(st.iterations()) * kRegs * kElts;
  st.SetItemsProcessed(static_cast<int64_t>(n));
  st.counters["pinned elts/s"] = benchmark::Counter(n / t_pin);
  st.counters["unpinned elts/s"] = benchmark::Counter(n / t_unpin);
  st.counters["unpinned/pinned"] = t_unpin / t_pin;
  st.counters["pinned/array"] = t_pin / t_plain;
}
BENCHMARK(BM_Getpelt)->UseRealTime();

}  // namespace
