// Map contexts against plain arrays, timed in the same iteration:
//   Gather: mreg_get_multi_u8 / _s8 of element numbers (ascending or random)
//     from a one-block map of each width against the same gather from a
//     std::vector of that width; target ascending within 1.5x.
//   Fill: mreg_fill_u8 of the whole map against the same stores into the
//     std::vector; target within 1.5x.
//   ConSearch: con_bt_search by the count map at random targets in a
//     two-level connect tree of 2F + 1 segments (counts 1 to 1,000), per
//     search, against std::upper_bound over the segments' running sums.
//   ConGather / ConFill / ConGet: the same gathers (10^6 element numbers,
//     ascending with stride 20 or random) and a fill of 10^6 values across
//     segments over a connect map of 2*10^7 4-byte values, and map_get at
//     random positions, against a std::vector<uint32_t>.
//   ByteAppend: 10^6 values of 1 to 100 bytes appended to a segmented byte
//     vector through yreg_putnext, in MB/s.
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
    BenchDb b = mm_bench_database("CP:256", "corvane-map");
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

// mreg_fill_u8 of vals from element from of v against the same stores
// into ref.
template <class T>
void fill_bench(benchmark::State& st, CVID v, ELT from, const std::vector<MVAL>& vals, T* ref) {
  const ELT n = vals.size();
  CTXREG* ctx = v->ctxreg;
  mreg_open(ctx);
  double t_map = 0, t_vec = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    mreg_fill_u8(ctx, from, vals.data(), static_cast<UINT>(n));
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

template <class T>
void BM_Fill(benchmark::State& st) {
  VID v = maps().map[st.range(0)];
  ELT n = v->physlen;
  std::vector<MVAL> vals(n);
  std::mt19937_64 rng(9);
  for (MVAL& x : vals) x = rng() & (sizeof(T) == 8 ? ~MVAL{0} : (MVAL{1} << (8 * sizeof(T))) - 1);
  std::vector<T> ref(n);
  fill_bench(st, v, 1, vals, ref.data());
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

constexpr ELT BIG = 20000000;

// The connect map of 4-byte values and its reference, made once.
struct BigMap {
  VID v;
  std::vector<uint32_t> ref;
};
BigMap& big() {
  static BigMap* b = [] {
    auto* x = new BigMap;
    VID top = vec_get1(vec_getroot(maps().conn), 2);
    insertelt(top, 6, 1);
    x->v = vec_get(top, 6);
    map_create(x->v, BIG, 4);
    x->ref.resize(BIG);
    std::mt19937_64 rng(3);
    std::vector<MVAL> vals(1 << 20);
    CTXREG* ctx = x->v->ctxreg;
    mreg_open(ctx);
    for (ELT done = 0; done < BIG; done += vals.size()) {
      const ELT n = std::min<ELT>(vals.size(), BIG - done);
      for (ELT i = 0; i < n; i++) x->ref[done + i] = static_cast<uint32_t>(vals[i] = rng() & 0xFFFFFFFF);
      mreg_fill_u8(ctx, done + 1, vals.data(), static_cast<UINT>(n));
    }
    mreg_close(ctx);
    return x;
  }();
  return *b;
}

void BM_ConGather(benchmark::State& st) {
  BigMap& b = big();
  const bool random = st.range(0) != 0;
  const ELT n = 1000000;
  std::mt19937_64 rng(13);
  std::vector<UBINT> idx(n), u8(n), out(n);
  for (ELT i = 0; i < n; i++) idx[i] = random ? 1 + rng() % BIG : 1 + i * (BIG / n);
  CTXREG* ctx = b.v->ctxreg;
  mreg_open(ctx);
  double t_map = 0, t_vec = 0;
  for (auto _ : st) {
    u8 = idx;
    auto t0 = Clock::now();
    mreg_get_multi_u8(ctx, u8.data(), static_cast<UINT>(n));
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (ELT i = 0; i < n; i++) out[i] = b.ref[idx[i] - 1];
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    t_map += secs(t0, t1);
    t_vec += secs(t1, t2);
  }
  mreg_close(ctx);
  if (u8 != out) st.SkipWithError("gather disagrees with the vector");
  st.counters["segments"] = con_size(b.v);
  report(st, n, t_map, t_vec);
}
BENCHMARK(BM_ConGather)->Arg(0)->Arg(1);

void BM_ConFill(benchmark::State& st) {
  BigMap& b = big();
  const ELT n = 1000000, from = BIG / 2 - n / 2;
  std::vector<MVAL> vals(n);
  std::mt19937_64 rng(17);
  for (MVAL& x : vals) x = rng() & 0xFFFFFFFF;
  fill_bench(st, b.v, from, vals, b.ref.data() + from - 1);
}
BENCHMARK(BM_ConFill);

void BM_ConGet(benchmark::State& st) {
  BigMap& b = big();
  const ELT n = 100000;
  std::mt19937_64 rng(19);
  std::vector<ELT> idx(n);
  for (ELT& e : idx) e = 1 + rng() % BIG;
  double t_map = 0, t_vec = 0;
  MVAL check = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (ELT e : idx) check += map_get(b.v, e);
    auto t1 = Clock::now();
    for (ELT e : idx) check -= b.ref[e - 1];
    benchmark::DoNotOptimize(check);
    auto t2 = Clock::now();
    t_map += secs(t0, t1);
    t_vec += secs(t1, t2);
  }
  if (check != 0) st.SkipWithError("map_get disagrees with the vector");
  report(st, n, t_map, t_vec);
}
BENCHMARK(BM_ConGet);

void BM_ByteAppend(benchmark::State& st) {
  VID top = vec_get1(vec_getroot(maps().conn), 2);
  insertelt(top, 7, 1);
  VID y = vec_get(top, 7);
  std::mt19937_64 rng(23);
  const ELT n = 1000000;
  std::vector<UINT> lens(n);
  UBINT bytes = 0;
  for (UINT& l : lens) bytes += l = 1 + rng() % 100;
  std::string src(100, 'q');
  double t = 0;
  for (auto _ : st) {
    byte_create(y, 1, 0);
    CTXREG* ctx = y->ctxreg;
    auto t0 = Clock::now();
    yreg_open(ctx);
    for (UINT l : lens) yreg_putnext(ctx, src.data(), l);
    yreg_close(ctx);
    auto t1 = Clock::now();
    t += secs(t0, t1);
  }
  st.counters["segments"] = con_size(y);
  st.counters["MB/s"] = static_cast<double>(bytes) * static_cast<double>(st.iterations()) / t / 1e6;
  vec_release(y);
  top->inuse--;
}
BENCHMARK(BM_ByteAppend);

}  // namespace
