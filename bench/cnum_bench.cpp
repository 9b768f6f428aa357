// Engine decimals on random operands against two references of the same run:
// __int128 fixed point (scale 10^6) for add, multiply and divide, and
// Python's decimal module at 52 digits (cnum_bench.py, run once on the same
// operand texts) for those and for sqrt, exp, ln and sin. The counter
// "x_python" of each BM_cnum_* is Python's time per operation divided by
// ours, each side's best pass over the same operands.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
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

// 26-digit arguments of the functions: in (0, 10) (sqrt, ln), in (-10, 10)
// (exp, sin).
struct FnArgs {
  std::vector<std::array<CNUM, CNUM_LEN>> pos, any;
  FnArgs() : pos(N), any(N) {
    std::mt19937_64 g(43);
    for (size_t i = 0; i < N; i++) {
      std::string s = std::to_string(1 + g() % 9) + ".";
      for (int d = 0; d < 51; d++) s += (char)('0' + g() % 10);
      asc2ctml(pos[i].data(), s.c_str());
      asc2ctml(any[i].data(), ((g() % 2 ? "-" : "") + s).c_str());
    }
  }
};

const FnArgs& fn_args() {
  static const FnArgs a;
  return a;
}

std::string text(const CNUM* x) {
  char s[100];
  ctml2asc(s, x, 0, 0);
  return s + (s[0] == ' ' ? 1 : 0);
}

// Python's nanoseconds per operation, by name; measured once, on first use.
const std::map<std::string, double>& python_ns() {
  static const std::map<std::string, double> ns = [] {
    std::map<std::string, double> m;
    char path[] = "/tmp/cnum_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return m;
    FILE* f = fdopen(fd, "w");
    const Operands& o = ops();
    const FnArgs& a = fn_args();
    for (const char* op : {"add", "mul", "div"})
      for (size_t i = 0; i < N; i++)
        fprintf(f, "%s %s %s\n", op, text(o.c[i].data()).c_str(), text(o.c[(i + 1) & (N - 1)].data()).c_str());
    for (size_t i = 0; i < N; i++) {
      fprintf(f, "sqrt %s\nln %s\n", text(a.pos[i].data()).c_str(), text(a.pos[i].data()).c_str());
      fprintf(f, "exp %s\nsin %s\n", text(a.any[i].data()).c_str(), text(a.any[i].data()).c_str());
    }
    fclose(f);
    std::string cmd = std::string("python3 ") + CNUM_BENCH_PY + " " + path;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char name[16];
      double v;
      while (fscanf(p, "%15s %lf", name, &v) == 2) m[name] = v;
      pclose(p);
    }
    unlink(path);
    return m;
  }();
  return ns;
}

// Our time per operation as Python's is taken: the best pass over the N
// operands, so that on a loaded machine both sides count an undisturbed
// pass (the average of all passes where none was whole).
class Passes {
 public:
  Passes() : t0_(Clock::now()), start_(t0_) {}
  // After each operation; i is the next operand's index.
  void step(size_t i) {
    if (i != 0) return;
    Clock::time_point t = Clock::now();
    double ns = secs(t0_, t) * 1e9 / (double)N;
    best_ = ns < best_ ? ns : best_;
    t0_ = t;
  }
  void report(benchmark::State& state, const char* name) const {
    state.SetItemsProcessed((int64_t)state.iterations());
    double ours = best_ < 1e300 ? best_ : secs(start_, Clock::now()) * 1e9 / (double)state.iterations();
    auto it = python_ns().find(name);
    state.counters["best_ns"] = ours;
    if (it != python_ns().end()) state.counters["x_python"] = it->second / ours, state.counters["python_ns"] = it->second;
  }

 private:
  Clock::time_point t0_, start_;
  double best_ = 1e308;
};

template <MSTAT (*OP)(CNUM*, const CNUM*, const CNUM*)>
void BM_cnum(benchmark::State& state, const char* name) {
  const Operands& o = ops();
  python_ns();
  CNUM z[CNUM_LEN];
  size_t i = 0;
  Passes passes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OP(z, o.c[i].data(), o.c[(i + 1) & (N - 1)].data()));
    benchmark::DoNotOptimize(z);
    i = (i + 1) & (N - 1);
    passes.step(i);
  }
  passes.report(state, name);
}

void BM_cnum_fn(benchmark::State& state, int what, const char* name) {
  const FnArgs& a = fn_args();
  const auto& args = what == 23 || what == 19 ? a.pos : a.any;
  python_ns();
  CNUM z[CNUM_LEN];
  size_t i = 0;
  Passes passes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(celem(z, args[i].data(), what));
    benchmark::DoNotOptimize(z);
    i = (i + 1) & (N - 1);
    passes.step(i);
  }
  passes.report(state, name);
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

void BM_add(benchmark::State& s) { BM_cnum<cadd>(s, "add"); }
void BM_mul(benchmark::State& s) { BM_cnum<cmul>(s, "mul"); }
void BM_div(benchmark::State& s) { BM_cnum<cdiv>(s, "div"); }

}  // namespace

BENCHMARK(BM_add)->Name("BM_cnum_add");
BENCHMARK(BM_i128<fx_add>)->Name("BM_i128_add");
BENCHMARK(BM_mul)->Name("BM_cnum_mul");
BENCHMARK(BM_i128<fx_mul>)->Name("BM_i128_mul");
BENCHMARK(BM_div)->Name("BM_cnum_div");
BENCHMARK(BM_i128<fx_div>)->Name("BM_i128_div");
BENCHMARK_CAPTURE(BM_cnum_fn, sqrt, 23, "sqrt")->Name("BM_cnum_sqrt");
BENCHMARK_CAPTURE(BM_cnum_fn, exp, 18, "exp")->Name("BM_cnum_exp");
BENCHMARK_CAPTURE(BM_cnum_fn, ln, 19, "ln")->Name("BM_cnum_ln");
BENCHMARK_CAPTURE(BM_cnum_fn, sin, 1, "sin")->Name("BM_cnum_sin");
