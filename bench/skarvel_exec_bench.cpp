// One request's round trip on an executor (ExecutorSendReceive on a
// connected, logged-in engine connection) against the same request through
// the client library straight to the same engine: a syntax check (command
// 54) of a short SELECT, which every engine answers without touching data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/skarvel_bench_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/executor.h"
#include "skarvel/loginrelay.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

constexpr const char* kSql = "SELECT 1 FROM SYSTEM.TABLES";

struct Engine {
  e2e::ServerFolder folder;
  e2e::Server server{folder};
  ExecTx* ex = nullptr;
  MsgCon* msg = nullptr;
  uint32_t receipt = 0;

  Engine() {
    std::string why;
    if (!server.start(&why)) fail("corvaned: " + why);
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    receipt = skbench::ClientLogin("DBA", &why);
    if (!receipt) fail("client login: " + why);
    InitProcessLocks();
    CvtAlloc();
    std::snprintf(cvt->Connection, sizeof cvt->Connection, "CORVANE");
    cvt->Status = STATUS_NORMAL;
    cvt->Version = 0;
    cvt->NbClass = 1;
    cvt->Classlst[0].ClassId = 0;
    cvt->Nodelst[0].NodeId = 0;
    cvt->Nodelst[0].NodeState = NODE_CONNECT;
    Svrlst& s = cvt->Svrlst[0];
    s.Svr_Id = s.Svr_Type = s.ClassId = s.SubClassId = s.NodeId = 0;
    s.Port = static_cast<uint16_t>(folder.port());
    s.Svr_Version = 0;
    s.Svr_Status = SVR_IDLE;
    ex = ExecutorGetTx(nullptr, TX_SESSION, nullptr, 0, -1);
    if (!ex) fail("no executor");
    msg = MsgConNew(3, 0);
    char block[kLoginBlock];
    MsgConEncryptBlock(block, 3, 0, "", "CORVANE", ex->Token, 1);
    MsgCreateClientApiLogin(msg, 0, "DBA", block, kLoginBlock, "corvane", nullptr, nullptr);
    if (ExecutorSendReceive(ex, msg) <= 0 || msg->ServerReturnCode < 0) fail("executor login");
    ExecutorSetServerRcp(ex, static_cast<int>(MsgConGetLong1(msg, 1)));
    MsgConClear(msg);
    QueryValues previous{};
    MsgCreateClientExecCommand(msg, kSql, &previous);
    MsgConReplaceCommand(msg, 54);
  }
  [[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "skarvel_exec_bench: %s\n", what.c_str());
    std::abort();
  }
};

Engine& engine() {
  static Engine e;
  return e;
}

void BM_ExecutorRoundTrip(benchmark::State& state) {
  Engine& e = engine();
  for (auto _ : state) {
    MsgConClearEx(e.msg, 1);
    if (ExecutorSendReceive(e.ex, e.msg) <= 0 || e.msg->ServerReturnCode < 0) state.SkipWithError("send");
  }
}
BENCHMARK(BM_ExecutorRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_ClientLibraryRoundTrip(benchmark::State& state) {
  Engine& e = engine();
  for (auto _ : state)
    if (skbench::ClientSyntax(e.receipt, kSql) < 0) state.SkipWithError("syntax");
}
BENCHMARK(BM_ClientLibraryRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace
