// The sort kernels against std::sort on the same data, and the parallel
// sorts against the same sort on the calling thread alone. Each benchmark
// times both sides in every iteration and reports the ratio:
//   ratio   = kernel time / std::sort time (target 1.2 or less)
//   speedup = one-thread time / time with the given workers
// Arguments: code, shape, size; the 10^7 single-thread runs and the larger
// parallel runs
// are registered only with CORVANE_BENCH_LARGE=1 in the environment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_clock.h"
#include "engine/sort/osort.h"
#include "engine/tst/tmutex.h"

namespace {

const char* const kShapes[] = {"random", "sorted", "reverse", "equal", "organ"};

uint64_t shape_value(int shape, size_t i, size_t n, std::mt19937_64& rng) {
  switch (shape) {
    case 0: return rng();
    case 1: return i;
    case 2: return n - i;
    case 3: return 7;
    default: return i < n / 2 ? i : n - i;
  }
}

bool full4(const SORTWORK4& a, const SORTWORK4& b) { return std::bit_cast<uint64_t>(a) < std::bit_cast<uint64_t>(b); }
bool full8(const SORTWORK8& a, const SORTWORK8& b) { return a.eid != b.eid ? a.eid < b.eid : a.tid < b.tid; }

// Times `ours` and `ref`, each on a fresh copy of `data`, in every iteration.
template <class T, class F, class G>
void paired(benchmark::State& st, const std::vector<T>& data, F ours, G ref) {
  double t_ours = 0, t_ref = 0;
  std::vector<T> a, b;
  for (auto _ : st) {
    a = data;
    auto t0 = Clock::now();
    ours(a);
    auto t1 = Clock::now();
    b = data;
    auto t2 = Clock::now();
    ref(b);
    auto t3 = Clock::now();
    t_ours += secs(t0, t1);
    t_ref += secs(t2, t3);
    st.SetIterationTime(secs(t0, t1));
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
  st.counters["ratio"] = t_ours / t_ref;
}

struct Keys {
  std::vector<uint32_t> k4;
  std::vector<uint64_t> k8;
  std::vector<UHINT> k16;
};

// Element codes 0..7 through quicksort_bin; index codes 8..10 through
// quicksort_bini with std::sort of the index array by the keys as reference.
void BM_kernel(benchmark::State& st) {
  const UINT code = static_cast<UINT>(st.range(0));
  const int shape = static_cast<int>(st.range(1));
  const size_t n = static_cast<size_t>(st.range(2));
  st.SetLabel(kShapes[shape]);
  std::mt19937_64 rng(n + shape);
  std::vector<uint64_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = shape_value(shape, i, n, rng);
  auto run_bin = [&](auto data, auto lt) {
    using T = typename decltype(data)::value_type;
    paired(
        st, data, [&](std::vector<T>& x) { quicksort_bin(x.data(), static_cast<UINT>(n), code); },
        [&](std::vector<T>& x) { std::sort(x.begin(), x.end(), lt); });
  };
  if (code == SORT_4) {
    run_bin(std::vector<uint32_t>(v.begin(), v.end()), std::less<uint32_t>());
  } else if (code == SORT_8) {
    run_bin(v, std::less<uint64_t>());
  } else if (code <= SORT_S4_3) {
    std::vector<SORTWORK4> d(n);
    for (size_t i = 0; i < n; i++) d[i] = SORTWORK4{static_cast<uint32_t>(v[i] * 31), static_cast<uint32_t>(v[i] >> 8)};
    if (code == SORT_S4_1)
      run_bin(d, [](const SORTWORK4& a, const SORTWORK4& b) { return a.eid < b.eid; });
    else
      run_bin(d, full4);
  } else if (code <= SORT_S8_3) {
    std::vector<SORTWORK8> d(n);
    for (size_t i = 0; i < n; i++) d[i] = SORTWORK8{v[i] * 31, v[i] >> 8};
    if (code == SORT_S8_1)
      run_bin(d, [](const SORTWORK8& a, const SORTWORK8& b) { return a.eid < b.eid; });
    else
      run_bin(d, full8);
  } else {
    Keys k;
    const void* keys;
    std::vector<UINT> ndx(n);
    std::iota(ndx.begin(), ndx.end(), 0u);
    auto idx_ref = [&](auto* kp, auto lt) {
      paired(
          st, ndx, [&](std::vector<UINT>& x) { quicksort_bini(keys, x.data(), static_cast<UINT>(n), code); },
          [&](std::vector<UINT>& x) { std::sort(x.begin(), x.end(), [&](UINT a, UINT b) { return lt(kp[a], kp[b]); }); });
    };
    if (code == SORT_4I) {
      k.k4.assign(v.begin(), v.end());
      keys = k.k4.data();
      idx_ref(k.k4.data(), std::less<uint32_t>());
    } else if (code == SORT_8I) {
      k.k8 = v;
      keys = k.k8.data();
      idx_ref(k.k8.data(), std::less<uint64_t>());
    } else {
      k.k16.resize(n);
      for (size_t i = 0; i < n; i++) k.k16[i] = UHINT{v[i] * 31, v[i] >> 8};
      keys = k.k16.data();
      idx_ref(k.k16.data(), [](const UHINT& a, const UHINT& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; });
    }
  }
}

// Values of 6 to 24 letters through quicksort_vals against std::sort by the
// same order (raw bytes, shorter first).
struct Values {
  std::vector<uint8_t> bytes;
  std::vector<VAL> vals;
};
Values make_values(int shape, size_t n) {
  Values v;
  std::mt19937_64 rng(n + shape);
  v.bytes.resize(n * 24);
  v.vals.resize(n);
  for (size_t i = 0; i < n; i++) {
    uint8_t* p = v.bytes.data() + i * 24;
    const uint64_t s = shape_value(shape, i, n, rng);
    for (int k = 0; k < 24; k++) p[k] = static_cast<uint8_t>('a' + (shape == 0 ? rng() % 4 : 0));
    for (int k = 0; k < 8; k++) p[7 - k] = static_cast<uint8_t>('a' + (s >> (3 * k)) % 8);
    v.vals[i] = VAL{6 + (shape == 0 ? rng() % 19 : 18), p};
  }
  return v;
}

void BM_vals(benchmark::State& st) {
  const int shape = static_cast<int>(st.range(1));
  const size_t n = static_cast<size_t>(st.range(2));
  st.SetLabel(kShapes[shape]);
  Values v = make_values(shape, n);
  std::vector<UINT> ndx(n);
  std::iota(ndx.begin(), ndx.end(), 0u);
  auto sv = [&](UINT i) { return std::string_view(reinterpret_cast<const char*>(v.vals[i].val), v.vals[i].len); };
  paired(
      st, ndx, [&](std::vector<UINT>& x) { quicksort_vals(v.vals.data(), x.data(), static_cast<UINT>(n), nullptr); },
      [&](std::vector<UINT>& x) { std::sort(x.begin(), x.end(), [&](UINT a, UINT b) { return sv(a) < sv(b); }); });
}

// The parallel routines with 1, 2 or 4 workers against the same routine on
// the calling thread alone, on random data.
void BM_parallel(benchmark::State& st) {
  const int form = static_cast<int>(st.range(0));  // 0 keys, 1 index, 2 values
  const UINT workers = static_cast<UINT>(st.range(1));
  const size_t n = static_cast<size_t>(st.range(2));
  std::mt19937_64 rng(n);
  std::vector<uint32_t> keys(n);
  for (auto& k : keys) k = static_cast<uint32_t>(rng());
  std::vector<UINT> ndx(n);
  std::iota(ndx.begin(), ndx.end(), 0u);
  Values v;
  if (form == 2) v = make_values(0, n);
  auto run = [&](std::vector<uint32_t>& x, std::vector<UINT>& nx, UINT w) {
    if (form == 0) quicksort_bin_multi(x.data(), static_cast<UINT>(n), SORT_4, w);
    if (form == 1) quicksort_bini_multi(keys.data(), nx.data(), static_cast<UINT>(n), SORT_4I, w);
    if (form == 2) quicksort_vals_multi(v.vals.data(), nx.data(), static_cast<UINT>(n), nullptr, w);
  };
  double t_multi = 0, t_one = 0;
  for (auto _ : st) {
    std::vector<uint32_t> a = keys;
    std::vector<UINT> na = ndx;
    auto t0 = Clock::now();
    run(a, na, workers);
    auto t1 = Clock::now();
    a = keys;
    na = ndx;
    auto t2 = Clock::now();
    run(a, na, 0);
    auto t3 = Clock::now();
    t_multi += secs(t0, t1);
    t_one += secs(t2, t3);
    st.SetIterationTime(secs(t0, t1));
  }
  st.counters["speedup"] = t_one / t_multi;
  st.SetLabel(form == 0 ? "keys" : form == 1 ? "index" : "values");
}

bool large() {
  const char* e = std::getenv("CORVANE_BENCH_LARGE");
  return e && *e == '1';
}

int64_t iterations(int64_t n) { return n <= 10000 ? 200 : n <= 1000000 ? 3 : 1; }

const bool registered = [] {
  cor_tables_standalone(16, 64);
  corthr_bind();
  std::vector<int64_t> sizes = {10000, 1000000};
  if (large()) sizes.push_back(10000000);
  for (int64_t n : sizes) {
    for (int code = 0; code < static_cast<int>(SORT_NCODES); code++)
      for (int shape = 0; shape < 5; shape++)
        benchmark::RegisterBenchmark("kernel", BM_kernel)->Args({code, shape, n})->UseManualTime()->Iterations(iterations(n))->Unit(benchmark::kMillisecond);
    for (int shape = 0; shape < 5; shape++)
      benchmark::RegisterBenchmark("vals", BM_vals)->Args({0, shape, n})->UseManualTime()->Iterations(iterations(n))->Unit(benchmark::kMillisecond);
  }
  // Values are slow to compare: 2 * 10^6 by default (still above the parallel
  // threshold), 10^7 with the large runs; no values at 10^8 (4 GB of them).
  struct Par {
    int form;
    int64_t n;
  };
  std::vector<Par> par = {{0, 10000000}, {1, 10000000}, {2, 2000000}};
  if (large()) par.insert(par.end(), {{2, 10000000}, {0, 100000000}, {1, 100000000}});
  for (auto p : par)
    for (int w : {1, 2, 4})
      benchmark::RegisterBenchmark("parallel", BM_parallel)->Args({p.form, w, p.n})->UseManualTime()->Iterations(p.n > 2000000 ? 1 : 2)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
