// A no-op command through the in-process engine call interface against a
// hand-off of a record the benchmark built itself, same pool and dispatch,
// same run.
//   interface: EngApiCommand on a session logged in through EngApiGetrcpt
//              (builder, copies of the area, receipt lookup, hand-off).
//   direct:    GiveToEngineThread of a prepared record on a registered slot.
// Both on an idle pool of 2 engine threads with a dispatch that answers at
// once, one caller.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/cm_scripted.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/memres/memres.h"

namespace {

struct Pool {
  EngApiCA ca{};
  CmUser* slot = nullptr;
  Pool() {
    StartScriptedComms();
    cmtest::ScriptedDispatch::set(23, [](ThreadInfo*) { return int64_t{0}; });
    x_lLimitEngineThreadsTo = 2;
    for (int i = 0; i < 2; ++i) IncreaseEngineThreads();
    mpasswd login{};
    EngApiGetrcpt(&ca, nullptr, "db", &login, 0);
    AssignFreeCmListEntry(&slot);
    mpasswd m{};
    char name[] = "BENCH";
    m.username = name;
    m.receipt = 0x100;
    CmRegisterUser(slot, &m, "");
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

void BM_EngApiCommand(benchmark::State& state) {
  EngApiCA& ca = pool().ca;
  for (auto _ : state) benchmark::DoNotOptimize(EngApiCommand(&ca, "noop"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngApiCommand)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DirectHandOff(benchmark::State& state) {
  CmUser* slot = pool().slot;
  char text[] = "noop";
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  q.iStructVersion = 4;
  q.iCommand = 23;
  q.iQueryId = q.iRealQueryId = CM_NO_QUERY;
  q.pcString1 = text;
  q.byControlString1 = 0x18;
  q.stApiCA.receipt = slot->lReceipt;
  for (auto _ : state) benchmark::DoNotOptimize(GiveToEngineThread(&q, slot));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectHandOff)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
