// What every local COMMIT pays for the remote phases, and what one remote
// connection adds to a commit.
//   empty:     rmtTransPrep + rmtTransEnd(commit) of a session without
//              connections, against a call of an empty function through a
//              pointer (<= 1.2x).
//   four:      both phases over four connections (commands 60 and 61 each),
//              per connection, against one EngApiCommit through the
//              in-process interface, same pool and dispatch.
// On an idle pool of 2 engine threads with a scripted dispatch that answers
// at once, one caller.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/cm_scripted.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/exec/qep/rmt.h"

namespace {

constexpr int kConnections = 4;

struct Pool {
  EngApiCA ca{};
  RemoteConnect conn[kConnections]{};
  Pool() {
    StartScriptedComms();
    for (int32_t cmd : {8, 60, 61}) cmtest::ScriptedDispatch::set(cmd, [](ThreadInfo*) { return int64_t{0}; });
    x_lLimitEngineThreadsTo = 2;
    for (int i = 0; i < 2; ++i) IncreaseEngineThreads();
    for (int i = 0; i < kConnections; ++i) {
      CmUser* slot = nullptr;
      AssignFreeCmListEntry(&slot);
      mpasswd m{};
      char name[] = "BENCH";
      m.username = name;
      m.receipt = 0x100 * (i + 1);
      CmRegisterUser(slot, &m, "");
      conn[i].ConnectId = i + 1;
      conn[i].stCA.receipt = m.receipt;
      conn[i].stCA.pszPriority = reinterpret_cast<const char*>(&conn[i]);
      conn[i].pstNext = i + 1 < kConnections ? &conn[i + 1] : nullptr;
    }
    ca.receipt = 0x100;
    // Every call below must reach the dispatch, not fail on its way.
    if (EngApiCommit(&ca) != 0 || EngApiPrepCommit(&conn[0].stCA) != 0 || EngApiExecCommit(&conn[3].stCA) != 0)
      std::abort();
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

__attribute__((noinline)) void emptyPhase(envblock* env) { benchmark::DoNotOptimize(env); }

void BM_EmptyCall(benchmark::State& state) {
  userctrl user{};
  envblock env{};
  env.xactive = &user;
  void (*volatile fn)(envblock*) = emptyPhase;
  for (auto _ : state) {
    fn(&env);
    fn(&env);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyCall)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PhasesNoConnection(benchmark::State& state) {
  userctrl user{};
  envblock env{};
  env.xactive = &user;
  void (*volatile prep)(envblock*) = rmtTransPrep;
  void (*volatile end)(envblock*, int64_t) = rmtTransEnd;
  for (auto _ : state) {
    prep(&env);
    end(&env, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhasesNoConnection)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PhasesFourConnections(benchmark::State& state) {
  userctrl user{};
  envblock env{};
  env.xactive = &user;
  user.pRemoteConnect = &pool().conn[0];
  for (auto _ : state) {
    rmtTransPrep(&env);
    rmtTransEnd(&env, 1);
  }
  state.SetItemsProcessed(state.iterations() * kConnections);  // per connection
}
BENCHMARK(BM_PhasesFourConnections)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EngApiCommit(benchmark::State& state) {
  EngApiCA& ca = pool().ca;
  for (auto _ : state) benchmark::DoNotOptimize(EngApiCommit(&ca));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngApiCommit)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
