// The governor's bookkeeping on the request path: one single-row fetch on a
// slot with 10 mapped descriptors, handed to an engine thread of an idle
// pool with a dispatch that answers at once, with a limit table loaded
// (times, fetch counts, the fetch check) and without one, in the same run.
//   BM_Request/0: no table (the path as it was)
//   BM_Request/1: a table of 10 rows, the slot governed by its first
// The ratio of the two is the governor's cost on the request path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/cm_scripted.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"

namespace {

constexpr int64_t kReceipt = 0x123;

struct Setup {
  CmUser* slot = nullptr;
  EngineUsageControl* rows = nullptr;
  Setup() {
    StartScriptedComms();
    cmtest::ScriptedDispatch::set(4, [](ThreadInfo*) { return int64_t{0}; });
    x_lLimitEngineThreadsTo = 1;
    IncreaseEngineThreads();
    AssignFreeCmListEntry(&slot);
    mpasswd m{};
    char name[] = "BENCH";
    m.username = name;
    m.receipt = kReceipt;
    CmRegisterUser(slot, &m, "");
    for (int i = 0; i < 10; ++i) slot->pastQdMap[i] = CmQdMap{0, 0, 100 + i, 1};
    slot->PriorityIdx = 1;
  }
  void load(bool on) {
    if (!on) {
      CmSetGovernorTable(nullptr, 0);
      return;
    }
    auto* t = static_cast<EngineUsageControl*>(std::calloc(10, sizeof(EngineUsageControl)));
    for (int i = 0; i < 10; ++i) {
      t[i].lMaxHaltQueries = 1;
      t[i].lMaxFetches = INT64_MAX;  // checked, never reached
      t[i].lMaxIdleTime = 3600;
    }
    CmSetGovernorTable(t, 10);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_Request(benchmark::State& state) {
  Setup& s = setup();
  s.load(state.range(0) != 0);
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  q.iCommand = 4;
  q.stApiCA.receipt = kReceipt;
  int32_t qd = 0;
  for (auto _ : state) {
    q.iQueryId = q.iRealQueryId = qd;
    qd = qd == 9 ? 0 : qd + 1;
    benchmark::DoNotOptimize(GiveToEngineThread(&q, s.slot));
  }
  state.SetItemsProcessed(state.iterations());
  s.load(false);
}
BENCHMARK(BM_Request)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
