// The column layer's per-call object costs: the attribute word of an id up
// to 262,143 (the map one block) and above (the map segmented) against an
// uncontended std::shared_mutex read lock plus a std::vector<uint64_t> read
// of the same ids (targets: at most 2x up to 262,143, 6x above); object
// lock and release on 1, 2 and 4 threads, each its own object (target:
// throughput at 4 threads at least 2.5x one thread).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/cpu_benchdb.h"
#include "engine/cpu2/cpuint.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr uint64_t kInPage = 262143;
constexpr int kReads = 1000000;

uint32_t g_db = 0;

void mount_once() { g_db = cpu_bench_session("corvane-cpuobj"); }

// Attribute words for ids 1..top; returns the ids to read, drawn in lo..top.
std::vector<uint64_t> words_and_ids(uint64_t lo, uint64_t top, std::vector<uint64_t>* shadow) {
  shadow->assign(top + 1, 0);
  for (uint64_t id = 1; id <= top; id++) {
    const uint64_t w = 1 | 1 << 8 | (19ull << 16) | (id & 0xFF) << 24;
    if (col_get_attrval(g_db, id) != w) col_set_attrval(g_db, id, w);
    (*shadow)[id] = w;
  }
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<uint64_t> pick(lo, top);
  std::vector<uint64_t> ids(kReads);
  for (uint64_t& id : ids) id = pick(rng);
  return ids;
}

void attr_reads(benchmark::State& st, uint64_t lo, uint64_t top) {
  mount_once();
  std::vector<uint64_t> shadow;
  const std::vector<uint64_t> ids = words_and_ids(lo, top, &shadow);
  std::shared_mutex mx;
  double t_col = 0, t_ref = 0;
  uint64_t sum = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (uint64_t id : ids) sum += col_get_attrval(g_db, id);
    auto t1 = Clock::now();
    for (uint64_t id : ids) {
      std::shared_lock g(mx);
      sum -= shadow[id];
    }
    auto t2 = Clock::now();
    t_col += secs(t0, t1);
    t_ref += secs(t1, t2);
  }
  if (sum != 0) std::abort();  // both read the same words
  const double n = static_cast<double>(st.iterations()) * kReads;
  st.counters["col ns"] = t_col / n * 1e9;
  st.counters["ref ns"] = t_ref / n * 1e9;
  st.counters["ratio"] = t_col / t_ref;
}

void BM_AttrvalInPage(benchmark::State& st) { attr_reads(st, 1, kInPage); }
// The map grown past one block (a connect map of segments).
void BM_AttrvalRegister(benchmark::State& st) { attr_reads(st, kInPage + 1, 2 * kInPage); }
BENCHMARK(BM_AttrvalInPage)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttrvalRegister)->Iterations(5)->Unit(benchmark::kMillisecond);

// Lock and release pairs per second over T threads, each its own object.
double lock_rate(int threads, UINT mode, int pairs) {
  std::vector<CID> objs;
  for (int i = 0; i < threads; i++) objs.push_back(col_create_i(g_db, 1, 17, 3));
  std::vector<std::thread> ts;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point t0;
  for (int i = 0; i < threads; i++)
    ts.emplace_back([&, i] {
      const int n = col_attach();
      if (n < 0) std::abort();
      ready++;
      while (!go) std::this_thread::yield();
      for (int k = 0; k < pairs; k++) {
        if (col_lockcol_i(n, objs[i], mode) != 0 || col_lockcol_i(n, objs[i], LK_RELEASE) != 0) std::abort();
      }
      col_detach();
    });
  while (ready < threads) std::this_thread::yield();
  t0 = Clock::now();
  go = true;
  for (auto& t : ts) t.join();
  const double s = secs(t0, Clock::now());
  for (CID id : objs) col_remove_i(g_db, id, 0);
  return threads * static_cast<double>(pairs) / s;
}

void BM_ObjectLocks(benchmark::State& st) {
  mount_once();
  const UINT mode = static_cast<UINT>(st.range(0));
  double r1 = 0, r2 = 0, r4 = 0;
  for (auto _ : st) {
    r1 += lock_rate(1, mode, 100000);
    r2 += lock_rate(2, mode, 100000);
    r4 += lock_rate(4, mode, 100000);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["pairs/s 1T"] = r1 / n;
  st.counters["pairs/s 2T"] = r2 / n;
  st.counters["pairs/s 4T"] = r4 / n;
  st.counters["4T/1T"] = r4 / r1;
}
BENCHMARK(BM_ObjectLocks)->Arg(LK_READ)->Arg(LK_WRITE)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
