// The statement front end against what it stands on, over the descriptor
// tests' fixture (the real parser, analysis and dictionary over the
// catalog's double, the bridge's fake engine, plans from the plan double):
// - ProcCmd of "set commit on" (no engine work) against xparser of the same
//   text with a fresh control block and chunk source;
// - ProcCmd of a SELECT against new_internal_WdbPrepareVar plus apiExecQep
//   of the same text; each descriptor is released after its run.
// The call heap is emptied after every iteration on both sides.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "bench/parse_anchor.h"
#include "server/jastrel/api/tests/qd_fixture.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

class FrontBench : public qd_test::Qd {
 public:
  void TestBody() override {}
  void up() {
    SetUp();
    fakeRecord(false);
    script({}, {integerT});
    env_.secuoff = 1;  // as the tests' receipt: no rights rows needed
  }
  void down() { TearDown(); }
  envblock* env() { return &env_; }
};

FrontBench& fixture() {
  static FrontBench* f = [] {
    auto* b = new FrontBench;
    b->up();
    return b;
  }();
  return *f;
}

void BM_ProcCmdSetCommit(benchmark::State& state) {
  envblock* env = fixture().env();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ProcCmd(env, "set commit on"));
    hpFreeAll(env, x_CallHeap);
  }
}
BENCHMARK(BM_ProcCmdSetCommit);

void BM_ParseAnchor(benchmark::State& state) {
  envblock* env = fixture().env();
  for (auto _ : state) parseAnchorOnce(env, "set commit on");
}
BENCHMARK(BM_ParseAnchor);

void BM_ProcCmdSelect(benchmark::State& state) {
  envblock* env = fixture().env();
  for (auto _ : state) {
    const int64_t qd = ProcCmd(env, "select a from t where c = 1");
    if (qd < 0) {
      state.SkipWithError(("the statement failed: " + std::to_string(qd)).c_str());
      break;
    }
    apiFreeQep(env, qd, 0);
    hpFreeAll(env, x_CallHeap);
  }
}
BENCHMARK(BM_ProcCmdSelect);

void BM_PrepareExecAnchor(benchmark::State& state) {
  envblock* env = fixture().env();
  for (auto _ : state) {
    const int64_t qd = new_internal_WdbPrepareVar(env, "select a from t where c = 1", nullptr);
    apiExecQep(env, qd);
    apiFreeQep(env, qd, 0);
    hpFreeAll(env, x_CallHeap);
  }
}
BENCHMARK(BM_PrepareExecAnchor);

}  // namespace

BENCHMARK_MAIN();
