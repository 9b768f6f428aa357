// The session layer over the descriptor tests' fixture (the real parser and
// dispatch, the catalog's double, the bridge's fake engine):
// - ProcCmd of "alter session set trace = 0" against xparser of the same
//   text with a fresh control block and chunk source (target: at most 1.3x);
// - the background collector's stop: the time from xStopBggc to its return
//   while the fake engine's collection unit takes 50 ms (expected: at most
//   one unit).
// The call heap is emptied after every iteration on both sides.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "bench/parse_anchor.h"
#include "server/jastrel/api/tests/qd_fixture.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

std::atomic<int> units{0};

class SessionBench : public qd_test::Qd {
 public:
  void TestBody() override {}
  void up() {
    SetUp();
    fakeRecord(false);
    env_.secuoff = 1;  // as the tests' receipt: no rights rows needed
    user_.trncor = 0;
    XSemMutexOpen(&env_, &x_ReceiptMutex, mtxReceipt);
  }
  envblock* env() { return &env_; }
};

SessionBench& fixture() {
  static SessionBench* f = [] {
    auto* b = new SessionBench;
    b->up();
    return b;
  }();
  return *f;
}

void BM_ProcCmdAlterSession(benchmark::State& state) {
  envblock* env = fixture().env();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ProcCmd(env, "alter session set trace = 0"));
    hpFreeAll(env, x_CallHeap);
  }
}
BENCHMARK(BM_ProcCmdAlterSession);

void BM_ParseAnchor(benchmark::State& state) {
  envblock* env = fixture().env();
  for (auto _ : state) parseAnchorOnce(env, "alter session set trace = 0");
}
BENCHMARK(BM_ParseAnchor);

void BM_BggcStop(benchmark::State& state) {
  envblock* env = fixture().env();
  fakeOnCall([](const std::string& name) {
    if (name != "rel_gc_unit") return;
    units++;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  for (int i = 0; i < 100; i++) fakeQueue("rel_gc_unit", 1);
  for (auto _ : state) {
    units = 0;
    xStartBggc(env);
    while (units.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // inside the unit
    const auto t0 = std::chrono::steady_clock::now();
    xStopBggc(env, 0);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  fakeOnCall(nullptr);
}
BENCHMARK(BM_BggcStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
