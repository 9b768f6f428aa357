// The serialised, traced calls on a server-to-server connection: a remote
// prepare and end through the wrappers against the same two engine calls
// unwrapped on the same connection in the same run (tracing off), and eight
// threads on eight connections against eight threads on one connection
// (serialised by design). The other server is this process's listener over
// the scripted dispatch, reached through the redirector on the loopback.
#include <benchmark/benchmark.h>

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/cm_scripted.h"
#include "server/comm/clnpk/clnpk.h"
#include "bench/cm_listen.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/exec/qep/rmt.h"

namespace {

constexpr int kConnections = 8;
constexpr int32_t kEngineQds = 1000;
std::mutex g_qdLock;
std::bitset<kEngineQds> g_qdOpen;
int32_t g_qdNext = 0;

int32_t takeQd() {
  std::lock_guard<std::mutex> lock(g_qdLock);
  for (int32_t n = 0; n < kEngineQds; ++n, g_qdNext = (g_qdNext + 1) % kEngineQds)
    if (!g_qdOpen[static_cast<size_t>(g_qdNext)]) {
      g_qdOpen.set(static_cast<size_t>(g_qdNext));
      return g_qdNext;
    }
  std::abort();
}

void freeQd(int32_t qd) {
  std::lock_guard<std::mutex> lock(g_qdLock);
  if (qd >= 0 && qd < kEngineQds) g_qdOpen.reset(static_cast<size_t>(qd));
}

struct Server {
  std::string dir;
  RemoteConnect connections[kConnections] = {};

  Server() {
    StartScriptedComms();
    for (int32_t c : {3, 9, 14, 20}) cmtest::ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    // Like the engine, a prepare answers a descriptor no open query holds and
    // an end frees it: a starved thread's query must not see its number
    // handed out again (the redirector would drop its mapping).
    cmtest::ScriptedDispatch::set(25, [](ThreadInfo* t) {
      const int32_t qd = takeQd();
      t->pstQueryValues->iRealQueryId = qd;
      return int64_t{qd};
    });
    cmtest::ScriptedDispatch::set(1, [](ThreadInfo* t) {
      freeQd(t->pstQueryValues->iRealQueryId);
      return int64_t{0};
    });
    x_lLimitEngineThreadsTo = kConnections;
    CreateEngineThreads();
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    const int port = OpenLoopbackListener("/tmp/rmtcallXXXXXX", 2 * kConnections, &dir);
    std::ofstream(dir + "/corvane.ini") << "[Connection MAIN]\nPort=" << port << "\nHOST=127.0.0.1\nAllowClearLogin=1\n"
                                        << "[Connection REMOTE]\nHost=127.0.0.1\nPort=" << port << "\n"
                                        << "[client]\nClientMaxUsers=16\nClientMaxQueries=64\n";
    if (start_network(CM_PROTOCOL_TCP) != 1) std::abort();
    envblock env{};
    for (RemoteConnect& r : connections) {
      r.stCA.lServerId = 3;
      xnetinfo net{};
      net.vermark = 0xFFFFFFFF;
      net.size = sizeof net;
      std::snprintf(net.server, sizeof net.server, "REMOTE");
      std::snprintf(net.thisnode, sizeof net.thisnode, "[BENCH]");
      mpasswd pw{};
      pw.username = const_cast<char*>("BENCH");
      pw.password = const_cast<char*>("pw");
      if (EngApiLogin(&r.stCA, &net, "DB1", &pw) < 0) std::abort();
      r.stCA.receipt = pw.receipt;
      r.stCA.pszPriority = reinterpret_cast<const char*>(&r);
      XSemMutexOpen(&env, &r.mtxConnection, 0);
    }
  }
};

Server& server() {
  static Server s;
  return s;
}

void BM_WrappedPrepareAndEnd(benchmark::State& state) {
  EngApiCA ca = server().connections[0].stCA;
  envblock env{};
  env.ulThreadId = 1;
  for (auto _ : state) {
    const int64_t qd = rmtEngApiPrepare(&env, &ca, "SELECT A FROM T");
    if (qd < 0 || rmtEngApiQend(&env, &ca, static_cast<int32_t>(qd)) < 0) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WrappedPrepareAndEnd)->UseRealTime();

void BM_UnwrappedPrepareAndEnd(benchmark::State& state) {
  EngApiCA ca = server().connections[0].stCA;
  for (auto _ : state) {
    const int64_t qd = EngApiPrepare(&ca, "SELECT A FROM T");
    if (qd < 0 || EngApiQend(&ca, static_cast<int32_t>(qd)) < 0) state.SkipWithError("call failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnwrappedPrepareAndEnd)->UseRealTime();

// Threads on their own connections (range 0 = 1) or all on the first.
void BM_EightThreads(benchmark::State& state) {
  Server& s = server();
  const int index = state.range(0) ? state.thread_index() % kConnections : 0;
  EngApiCA ca = s.connections[index].stCA;
  envblock env{};
  env.ulThreadId = 100 + state.thread_index();
  for (auto _ : state) {
    const int64_t qd = rmtEngApiPrepare(&env, &ca, "SELECT A FROM T");
    const int64_t rc = qd < 0 ? qd : rmtEngApiQend(&env, &ca, static_cast<int32_t>(qd));
    if (rc < 0) {
      state.SkipWithError((std::to_string(rc) + " " + ca.acHardError).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EightThreads)->Arg(1)->Arg(0)->Threads(kConnections)->UseRealTime();
BENCHMARK(BM_EightThreads)->Arg(0)->Threads(2)->UseRealTime();

}  // namespace
