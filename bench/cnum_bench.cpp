// Engine decimals against __int128 fixed point (scale 10^6) on the same
// random 20-digit operands: add, multiply and divide. Compare items/s of
// BM_cnum_* with BM_i128_* of the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/math/cnum.h"

namespace {

constexpr size_t N = 1024;  // operands cycled through, a power of two

struct Operands {
  std::vector<std::array<CNUM, CNUM_LEN>> c;
  std::vector<__int128> f;  // value · 10^6
  Operands() : c(N), f(N) {
    std::mt19937_64 g(42);
    for (size_t i = 0; i < N; i++) {
      // 20 significant digits: 14 before the point, 6 after
      std::string s = std::to_string(1 + g() % 9);
      for (int d = 0; d < 19; d++) s += (char)('0' + g() % 10);
      __int128 v = 0;
      for (char ch : s) v = v * 10 + (ch - '0');
      bool neg = g() % 2;
      std::string text;
      if (neg) text += '-';
      text.append(s, 0, 14);
      text += '.';
      text.append(s, 14, std::string::npos);
      asc2ctml(c[i].data(), text.c_str());
      f[i] = neg ? -v : v;
    }
  }
};

const Operands& ops() {
  static const Operands o;
  return o;
}

template <MSTAT (*OP)(CNUM*, const CNUM*, const CNUM*)>
void BM_cnum(benchmark::State& state) {
  const Operands& o = ops();
  CNUM z[CNUM_LEN];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OP(z, o.c[i].data(), o.c[(i + 1) & (N - 1)].data()));
    benchmark::DoNotOptimize(z);
    i = (i + 1) & (N - 1);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

// The reference keeps the 10^6 scale; its product wraps where it leaves 128
// bits, which does not change its cost.
__int128 fx_add(__int128 a, __int128 b) { return a + b; }
__int128 fx_mul(__int128 a, __int128 b) { return (__int128)((unsigned __int128)a * (unsigned __int128)b) / 1000000; }
__int128 fx_div(__int128 a, __int128 b) { return a * 1000000 / b; }

template <__int128 (*OP)(__int128, __int128)>
void BM_i128(benchmark::State& state) {
  const Operands& o = ops();
  size_t i = 0;
  for (auto _ : state) {
    __int128 r = OP(o.f[i], o.f[(i + 1) & (N - 1)]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (N - 1);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

}  // namespace

BENCHMARK(BM_cnum<cadd>)->Name("BM_cnum_add");
BENCHMARK(BM_i128<fx_add>)->Name("BM_i128_add");
BENCHMARK(BM_cnum<cmul>)->Name("BM_cnum_mul");
BENCHMARK(BM_i128<fx_mul>)->Name("BM_i128_mul");
BENCHMARK(BM_cnum<cdiv>)->Name("BM_cnum_div");
BENCHMARK(BM_i128<fx_div>)->Name("BM_i128_div");
