// LIKE matching: xmatch of '%abc%' and of 'a_c%x' over 100,000 strings of
// 100 bytes (no current database: sort sequence 0), against a greedy
// wildcard matcher written by hand over the same strings (plain byte
// comparison, the usual loop that backtracks to the last star). Each
// iteration times both by the thread's CPU clock; ratio = xmatch time /
// hand-written time. BM_match_many_percents times one call of
// '%a%a%a%a%a%a%b', and of the same with '_' before every 'a' and 'b',
// against 4,000 'a' (no match).
#include <benchmark/benchmark.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expfunc.h"

namespace {

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const std::vector<std::string>& strings() {
  static const std::vector<std::string> all = [] {
    std::mt19937 rng(100);
    std::vector<std::string> v(100000, std::string(100, 'a'));
    for (std::string& s : v)
      for (char& c : s) c = static_cast<char>('a' + rng() % 24);  // 'a' to 'x'
    return v;
  }();
  return all;
}

bool greedy_like(const char* p, const char* s) {
  const char* starP = nullptr;
  const char* starS = nullptr;
  while (*s) {
    if (*p == '%') {
      while (*p == '%') p++;
      if (!*p) return true;
      starP = p;
      starS = s;
    } else if (*p == '_' || *p == *s) {
      p++;
      s++;
    } else if (starP) {
      p = starP;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (*p == '%') p++;
  return !*p;
}

int count_xmatch(envblock* env, const char* pattern) {
  int n = 0;
  for (const std::string& s : strings()) n += xmatch(env, pattern, s.c_str(), 0, 0) == 0;
  return n;
}

int count_greedy(const char* pattern) {
  int n = 0;
  for (const std::string& s : strings()) n += greedy_like(pattern, s.c_str());
  return n;
}

void BM_match_over_greedy(benchmark::State& state) {
  const char* pattern = state.range(0) ? "a_c%x" : "%abc%";
  envblock env{};
  env.curdb = -1;
  const int matches = count_xmatch(&env, pattern);
  if (matches != count_greedy(pattern)) {
    state.SkipWithError("xmatch and the greedy matcher disagree");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double a = cpu_now();
    benchmark::DoNotOptimize(count_xmatch(&env, pattern));
    const double b = cpu_now();
    benchmark::DoNotOptimize(count_greedy(pattern));
    const double c = cpu_now();
    ours += b - a;
    theirs += c - b;
    state.SetIterationTime(c - a);
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(strings().size());
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["xmatch_ns"] = ours / calls * 1e9;
  state.counters["greedy_ns"] = theirs / calls * 1e9;
  state.counters["matches"] = matches;
  state.SetLabel(pattern);
}
BENCHMARK(BM_match_over_greedy)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_match_many_percents(benchmark::State& state) {
  const std::string s(4000, 'a');
  // The second form begins every rest with '_', so that no try is skipped.
  const char* pattern = state.range(0) ? "%_a%_a%_a%_a%_a%_a%_b" : "%a%a%a%a%a%a%b";
  envblock env{};
  env.curdb = -1;
  if (xmatch(&env, pattern, s.c_str(), 0, 0) == 0) {
    state.SkipWithError("matched");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(xmatch(&env, pattern, s.c_str(), 0, 0));
  state.SetLabel(std::string(pattern) + " against 4,000 'a'");
}
BENCHMARK(BM_match_many_percents)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
