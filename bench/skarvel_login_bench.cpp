// A login and its logout through skarvel (the program, with one engine)
// against the same pair straight to that engine with the client library.
// The router adds an engine login per session by design.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/skarvel_bench_client.h"
#include "bench/skarvel_bench_manager.h"

namespace {

skbench::Manager& manager() {
  static skbench::Manager m("skarvel_login_bench", "");
  return m;
}

void loginLogout(benchmark::State& state, int engine) {
  manager().point(engine);
  std::string why;
  for (auto _ : state) {
    uint32_t receipt = skbench::ClientLogin("DBA", &why);
    if (!receipt) {
      state.SkipWithError(why.c_str());
      break;
    }
    skbench::ClientLogout(receipt);
  }
}

void BM_LoginThroughSkarvel(benchmark::State& state) { loginLogout(state, 0); }
void BM_LoginStraight(benchmark::State& state) { loginLogout(state, 1); }
BENCHMARK(BM_LoginThroughSkarvel)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LoginStraight)->UseRealTime()->MinTime(3.0);

}  // namespace
