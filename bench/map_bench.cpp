// Map contexts against plain arrays, timed in the same iteration:
//   Gather: mreg_get_multi_u8 / _s8 of element numbers (ascending or random)
//     from a one-block map of each width against the same gather from a
//     std::vector of that width; target ascending within 1.5x.
//   Fill: mreg_fill_u8 of the whole map against the same stores into the
//     std::vector; target within 1.5x.
//   ConSearch: con_bt_search by the count map at random targets in a
//     two-level connect tree of 2F + 1 segments (counts 1 to 1,000), per
//     search, against std::upper_bound over the segments' running sums.
// A map of one block holds min(10^6, vec_maxlen) elements of its width.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/mm_benchdb.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mm.h"

namespace {

struct Maps {
  UINT conn;
  VID map[4];  // widths 1, 2, 4, 8
};

Maps& maps() {
  static Maps* m = [] {
    BenchDb b = mm_bench_database("CP:64", "corvane-map");
    static std::string dir = b.dir;
    if (vec_startup() != 0 || vec_mount(b.path.c_str()) != 0) std::abort();
    auto* s = new Maps;
    s->conn = vec_attach();
    corkey_set(0, s->conn + 1);
    VID top = vec_get1(vec_getroot(s->conn), 2);
    c_create(top, 4);
    for (UINT i = 0; i < 4; i++) {
      s->map[i] = vec_get(top, i + 1);
      UINT w = 1u << i;
      ELT n = std::min<ELT>(1000000, vec_maxlen(s->map[i], w));
      map_create(s->map[i], n, w);
    }
    std::atexit([] {
      vec_detach(maps().conn);
      vec_crash();
      std::string cmd = "rm -rf " + dir;
      if (std::system(cmd.c_str()) != 0) return;
    });
    return s;
  }();
  return *m;
}

void report(benchmark::State& st, ELT n, double t_map, double t_vec) {
  double cnt = static_cast<double>(st.iterations()) * static_cast<double>(n);
  st.counters["elts"] = static_cast<double>(n);
  st.counters["map ns"] = t_map / cnt * 1e9;
  st.counters["vector ns"] = t_vec / cnt * 1e9;
  st.counters["ratio"] = t_map / t_vec;
}

template <class T>
void gather_bench(benchmark::State& st, bool random, bool records) {
  UINT li = static_cast<UINT>(st.range(0));
  VID v = maps().map[li];
  ELT n = v->physlen;
  std::vector<T> ref(n);
  std::mt19937_64 rng(7);
  for (ELT e = 1; e <= n; e++) {
    MVAL x = rng() & (sizeof(T) == 8 ? ~MVAL{0} : (MVAL{1} << (8 * sizeof(T))) - 1);
    ref[e - 1] = static_cast<T>(x);
  }
  CTXREG* ctx = v->ctxreg;
  mreg_open(ctx);
  mreg_fill_u8(ctx, 1, std::vector<MVAL>(ref.begin(), ref.end()).data(), static_cast<UINT>(n));
  std::vector<UBINT> idx(n);
  for (ELT i = 0; i < n; i++) idx[i] = i + 1;
  if (random) std::shuffle(idx.begin(), idx.end(), rng);
  std::vector<UBINT> u8(n), out(n);
  std::vector<SORTWORK8> s8(n);
  double t_map = 0, t_vec = 0;
  for (auto _ : st) {
    for (ELT i = 0; i < n; i++) {
      u8[i] = idx[i];
      s8[i] = SORTWORK8{i, idx[i]};
    }
    auto t0 = Clock::now();
    if (records)
      mreg_get_multi_s8(ctx, s8.data(), static_cast<UINT>(n));
    else
      mreg_get_multi_u8(ctx, u8.data(), static_cast<UINT>(n));
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    if (records)
      for (ELT i = 0; i < n; i++) s8[i].eid = ref[idx[i] - 1];
    else
      for (ELT i = 0; i < n; i++) out[i] = ref[idx[i] - 1];
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    t_map += secs(t0, t1);
    t_vec += secs(t1, t2);
  }
  mreg_close(ctx);
  report(st, n, t_map, t_vec);
}

template <class T>
void BM_Gather(benchmark::State& st) {
  gather_bench<T>(st, st.range(1) != 0, st.range(2) != 0);
}
// Arguments: width index (0..3), random, records (s8).
BENCHMARK(BM_Gather<uint8_t>)->ArgsProduct({{0}, {0, 1}, {0, 1}});
BENCHMARK(BM_Gather<uint16_t>)->ArgsProduct({{1}, {0, 1}, {0, 1}});
BENCHMARK(BM_Gather<uint32_t>)->ArgsProduct({{2}, {0, 1}, {0, 1}});
BENCHMARK(BM_Gather<uint64_t>)->ArgsProduct({{3}, {0, 1}, {0, 1}});

template <class T>
void BM_Fill(benchmark::State& st) {
  VID v = maps().map[st.range(0)];
  ELT n = v->physlen;
  std::vector<MVAL> vals(n);
  std::mt19937_64 rng(9);
  for (MVAL& x : vals) x = rng() & (sizeof(T) == 8 ? ~MVAL{0} : (MVAL{1} << (8 * sizeof(T))) - 1);
  std::vector<T> ref(n);
  CTXREG* ctx = v->ctxreg;
  mreg_open(ctx);
  double t_map = 0, t_vec = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    mreg_fill_u8(ctx, 1, vals.data(), static_cast<UINT>(n));
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (ELT i = 0; i < n; i++) ref[i] = static_cast<T>(vals[i]);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    t_map += secs(t0, t1);
    t_vec += secs(t1, t2);
  }
  mreg_close(ctx);
  report(st, n, t_map, t_vec);
}
BENCHMARK(BM_Fill<uint8_t>)->Arg(0);
BENCHMARK(BM_Fill<uint16_t>)->Arg(1);
BENCHMARK(BM_Fill<uint32_t>)->Arg(2);
BENCHMARK(BM_Fill<uint64_t>)->Arg(3);

void BM_ConSearch(benchmark::State& st) {
  static VID cv = nullptr;
  static std::vector<ELT> sums;  // running sum after each segment
  if (!cv) {
    VID top = vec_get1(vec_getroot(maps().conn), 2);
    insertelt(top, 5, 1);
    cv = vec_get(top, 5);
    con_create(cv, 2 * ELT{CON_FANOUT} + 1, 0);
    std::mt19937_64 rng(5);
    ELT total = 0;
    for (VID s = con_get_first_seg(cv); s; s = con_it_next_seg(s)) {
      ELT c = 1 + rng() % 1000;
      con_update(s, c, 0);
      sums.push_back(total += c);
    }
  }
  std::mt19937_64 rng(11);
  const ELT total = sums.back();
  std::vector<ELT> targets(4096);
  for (ELT& t : targets) t = 1 + rng() % total;
  double t_tree = 0, t_vec = 0;
  ELT check = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (ELT t : targets) {
      ELT pri = t;
      VID s = con_bt_search(cv, &pri, nullptr, 1);
      check += pri;
      con_free_seg(s);
    }
    auto t1 = Clock::now();
    for (ELT t : targets) {
      auto it = std::lower_bound(sums.begin(), sums.end(), t);
      check -= it == sums.begin() ? 0 : *(it - 1);
    }
    auto t2 = Clock::now();
    t_tree += secs(t0, t1);
    t_vec += secs(t1, t2);
  }
  if (check != 0) st.SkipWithError("search disagrees with the running sums");
  double cnt = static_cast<double>(st.iterations()) * static_cast<double>(targets.size());
  st.counters["segments"] = static_cast<double>(sums.size());
  st.counters["search ns"] = t_tree / cnt * 1e9;
  st.counters["vector ns"] = t_vec / cnt * 1e9;
}
BENCHMARK(BM_ConSearch);

}  // namespace
