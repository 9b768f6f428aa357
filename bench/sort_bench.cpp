// The sort kernels against std::sort, pdqsort and ips4o on the same data,
// and the parallel sorts against the same sort on the calling thread alone
// and against ips4o's parallel sort with as many threads. Each benchmark
// times every side in every iteration, on a fresh copy of the same data, and
// reports the ratios (results are checked equal element for element):
//   ratio      = kernel time / std::sort time (target 1.0 or less)
//   vs pdqsort = kernel time / pdqsort (branchless) time
//   vs ips4o   = kernel time / ips4o time (one thread, or the workers + 1)
//   speedup    = one-thread time / time with the given workers
//   cores      = the process's processor time / the clock during the run
//                with workers: the cores it got (at most workers + 1); on a
//                shared machine the scheduler's share, not the sort, may
//                bound it, and the speed-up with it
//   work       = processor time of the run with workers / that of the run
//                on the caller alone: the work the split adds (1 is none);
//                the speed-up with c cores is about c / work
// Arguments: code, shape, size (kernel); form, workers, size, shape
// (parallel). The 10^7 and 10^8 runs are registered only with
// CORVANE_BENCH_LARGE=1 in the environment.
#include <benchmark/benchmark.h>
#include <pdqsort.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ips4o/ips4o.hpp>
#include <sys/resource.h>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_clock.h"
#include "engine/sort/osort.h"
#include "engine/tst/tmutex.h"

namespace {

const char* const kShapes[] = {"random", "sorted", "reverse", "equal", "organ", "100 values"};
constexpr int kNumShapes = 6;

uint64_t shape_value(int shape, size_t i, size_t n, std::mt19937_64& rng) {
  switch (shape) {
    case 0: return rng();
    case 1: return i;
    case 2: return n - i;
    case 3: return 7;
    case 4: return i < n / 2 ? i : n - i;
    default: return rng() % 100 * 0x9E3779B97F4A7C15ull;
  }
}

// The references' orders as a user writes them: function objects, inlined
// into each sort (a plain function would be called through a pointer).
constexpr auto full4 = [](const SORTWORK4& a, const SORTWORK4& b) { return std::bit_cast<uint64_t>(a) < std::bit_cast<uint64_t>(b); };
constexpr auto full8 = [](const SORTWORK8& a, const SORTWORK8& b) { return a.eid != b.eid ? a.eid < b.eid : a.tid < b.tid; };

// Times `ours` and each reference, each on a fresh copy of `data`, in every
// iteration; `same` tells whether two results are the same.
template <class T, class F, class Lt, class Eq>
void paired(benchmark::State& st, const std::vector<T>& data, F ours, Lt lt, Eq same) {
  double t_ours = 0, t_std = 0, t_pdq = 0, t_ips = 0;
  std::vector<T> a, b;
  bool equal = true;
  auto time = [&](auto sort) {
    b = data;
    auto t0 = Clock::now();
    sort(b);
    auto t1 = Clock::now();
    equal = equal && std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
    return secs(t0, t1);
  };
  for (auto _ : st) {
    a = data;
    auto t0 = Clock::now();
    ours(a);
    auto t1 = Clock::now();
    t_ours += secs(t0, t1);
    t_std += time([&](std::vector<T>& x) { std::sort(x.begin(), x.end(), lt); });
    t_pdq += time([&](std::vector<T>& x) { pdqsort_branchless(x.begin(), x.end(), lt); });
    t_ips += time([&](std::vector<T>& x) { ips4o::sort(x.begin(), x.end(), lt); });
    st.SetIterationTime(secs(t0, t1));
    benchmark::DoNotOptimize(a.data());
  }
  if (!equal) st.SkipWithError("results differ");
  st.counters["ratio"] = t_ours / t_std;
  st.counters["vs pdqsort"] = t_ours / t_pdq;
  st.counters["vs ips4o"] = t_ours / t_ips;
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
  // Results compare by the sort key: the eid-only codes leave equal eids in
  // any order.
  auto run_bin = [&](auto data, auto lt) {
    using T = typename decltype(data)::value_type;
    paired(
        st, data, [&](std::vector<T>& x) { quicksort_bin(x.data(), static_cast<UINT>(n), code); }, lt,
        [&](const T& x, const T& y) { return !lt(x, y) && !lt(y, x); });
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
      auto by_key = [=](UINT a, UINT b) { return lt(kp[a], kp[b]); };
      paired(
          st, ndx, [&](std::vector<UINT>& x) { quicksort_bini(keys, x.data(), static_cast<UINT>(n), code); }, by_key,
          [=](UINT a, UINT b) { return !by_key(a, b) && !by_key(b, a); });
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
      [&](UINT a, UINT b) { return sv(a) < sv(b); }, [&](UINT a, UINT b) { return sv(a) == sv(b); });
}

double process_cpu_secs() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// The parallel routines with 1, 2 or 4 workers against the same routine on
// the calling thread alone and against ips4o's parallel sort with the
// workers and the caller as its threads, on data of a shape; ips4o sorts
// the elements themselves (for the index form, an index array by the keys).
template <class T, class Run, class Lt>
void parallel_case(benchmark::State& st, const std::vector<T>& data, UINT workers, Run run, Lt lt) {
  double t_multi = 0, t_one = 0, t_ips = 0, cpu_multi = 0, cpu_one = 0;
  bool equal = true;
  auto same = [&](const T& x, const T& y) { return !lt(x, y) && !lt(y, x); };
  for (auto _ : st) {
    std::vector<T> a = data;
    const double c0 = process_cpu_secs();
    auto t0 = Clock::now();
    run(a, workers);
    auto t1 = Clock::now();
    cpu_multi += process_cpu_secs() - c0;
    std::vector<T> b = data;
    const double c2 = process_cpu_secs();
    auto t2 = Clock::now();
    run(b, 0);
    auto t3 = Clock::now();
    cpu_one += process_cpu_secs() - c2;
    equal = equal && std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
    b = data;
    auto t4 = Clock::now();
    ips4o::parallel::sort(b.begin(), b.end(), lt, static_cast<int>(workers + 1));
    auto t5 = Clock::now();
    equal = equal && std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
    t_multi += secs(t0, t1);
    t_one += secs(t2, t3);
    t_ips += secs(t4, t5);
    st.SetIterationTime(secs(t0, t1));
  }
  if (!equal) st.SkipWithError("results differ");
  st.counters["speedup"] = t_one / t_multi;
  st.counters["cores"] = cpu_multi / t_multi;
  st.counters["work"] = cpu_multi / cpu_one;
  st.counters["vs ips4o"] = t_multi / t_ips;
}

void BM_parallel(benchmark::State& st) {
  const int form = static_cast<int>(st.range(0));  // 0 4-byte keys, 1 index, 2 values, 3 and 4 pairs, 5 8-byte keys
  const UINT workers = static_cast<UINT>(st.range(1));
  const size_t n = static_cast<size_t>(st.range(2));
  const int shape = static_cast<int>(st.range(3));
  const UINT N = static_cast<UINT>(n);
  std::mt19937_64 rng(n + shape);
  std::vector<uint64_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = shape_value(shape, i, n, rng);
  static const char* const kForms[] = {"keys", "index", "values", "pairs", "pairs8", "keys8"};
  st.SetLabel(std::string(kForms[form]) + " " + kShapes[shape]);
  if (form == 0) {
    std::vector<uint32_t> d(v.begin(), v.end());
    parallel_case(st, d, workers, [&](std::vector<uint32_t>& x, UINT w) { quicksort_bin_multi(x.data(), N, SORT_4, w); }, std::less<uint32_t>());
  } else if (form == 5) {
    parallel_case(st, v, workers, [&](std::vector<uint64_t>& x, UINT w) { quicksort_bin_multi(x.data(), N, SORT_8, w); }, std::less<uint64_t>());
  } else if (form == 3) {
    std::vector<SORTWORK4> d(n);
    for (size_t i = 0; i < n; i++) d[i] = SORTWORK4{static_cast<uint32_t>(v[i] * 31), static_cast<uint32_t>(v[i] >> 8)};
    parallel_case(st, d, workers, [&](std::vector<SORTWORK4>& x, UINT w) { quicksort_bin_multi(x.data(), N, SORT_S4_2, w); }, full4);
  } else if (form == 4) {
    std::vector<SORTWORK8> d(n);
    for (size_t i = 0; i < n; i++) d[i] = SORTWORK8{v[i] * 31, v[i] >> 8};
    parallel_case(st, d, workers, [&](std::vector<SORTWORK8>& x, UINT w) { quicksort_bin_multi(x.data(), N, SORT_S8_2, w); }, full8);
  } else if (form == 1) {
    std::vector<uint32_t> keys(v.begin(), v.end());
    std::vector<UINT> ndx(n);
    std::iota(ndx.begin(), ndx.end(), 0u);
    parallel_case(st, ndx, workers, [&](std::vector<UINT>& x, UINT w) { quicksort_bini_multi(keys.data(), x.data(), N, SORT_4I, w); },
                  [&](UINT a, UINT b) { return keys[a] < keys[b]; });
  } else {
    Values vals = make_values(shape, n);
    std::vector<UINT> ndx(n);
    std::iota(ndx.begin(), ndx.end(), 0u);
    auto sv = [&](UINT i) { return std::string_view(reinterpret_cast<const char*>(vals.vals[i].val), vals.vals[i].len); };
    parallel_case(st, ndx, workers, [&](std::vector<UINT>& x, UINT w) { quicksort_vals_multi(vals.vals.data(), x.data(), N, nullptr, w); },
                  [&](UINT a, UINT b) { return sv(a) < sv(b); });
  }
}

bool large() {
  const char* e = std::getenv("CORVANE_BENCH_LARGE");
  return e && *e == '1';
}

int64_t iterations(int64_t n) { return n <= 10000 ? 200 : n <= 100000 ? 20 : n <= 1000000 ? 3 : 1; }

const bool registered = [] {
  cor_tables_standalone(16, 64);
  corthr_bind();
  std::vector<int64_t> sizes = {10000, 100000, 1000000};
  if (large()) sizes.insert(sizes.end(), {10000000, 100000000});
  for (int64_t n : sizes) {
    for (int code = 0; code < static_cast<int>(SORT_NCODES); code++) {
      // At 10^8 only the forms the targets name: keys and pairs of each width.
      if (n > 10000000 && code != SORT_4 && code != SORT_8 && code != SORT_S4_2 && code != SORT_S8_2) continue;
      for (int shape = 0; shape < kNumShapes; shape++)
        benchmark::RegisterBenchmark("kernel", BM_kernel)->Args({code, shape, n})->UseManualTime()->Iterations(iterations(n))->Unit(benchmark::kMillisecond);
    }
    if (n > 10000000) continue;
    for (int shape = 0; shape < kNumShapes; shape++)
      benchmark::RegisterBenchmark("vals", BM_vals)->Args({0, shape, n})->UseManualTime()->Iterations(iterations(n))->Unit(benchmark::kMillisecond);
  }
  // Values are slow to compare: 2 * 10^6 by default (still above the parallel
  // threshold), 10^7 with the large runs; no values at 10^8 (4 GB of them).
  struct Par {
    int form;
    int64_t n;
  };
  std::vector<Par> par = {{0, 10000000}, {3, 10000000}, {1, 10000000}, {2, 2000000}};
  if (large()) par.insert(par.end(), {{2, 10000000}, {0, 100000000}, {5, 100000000}, {3, 100000000}, {4, 100000000}, {1, 100000000}});
  for (auto p : par) {
    // Every shape with four workers, random data also with one and two.
    for (int shape = 0; shape < kNumShapes; shape++)
      for (int w : {1, 2, 4}) {
        if (w != 4 && shape != 0) continue;
        // Input in order (or equal) is a scan on either side: three runs
        // keep one preempted scan from deciding the speed-up.
        const int64_t its = shape >= 1 && shape <= 3 ? 3 : p.n > 2000000 ? 1 : 2;
        benchmark::RegisterBenchmark("parallel", BM_parallel)->Args({p.form, w, p.n, shape})->UseManualTime()->Iterations(its)->Unit(benchmark::kMillisecond);
      }
  }
  return true;
}();

}  // namespace
