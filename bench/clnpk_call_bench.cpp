// A remote engine call round trip: EngApiCommand of a no-op command on an
// area of server 3 (the in-process call interface, the redirector, the
// packing and the loopback) to the server's listener over the scripted
// dispatch, against the client library's EngApiCommand to the same
// listener in the same run (the product's own client on the same path).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/cm_scripted.h"
#include "server/comm/clnpk/clnpk.h"
#include "bench/cm_listen.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/client_peer.h"
#include "server/comm/cm/testing/scripted_dispatch.h"
#include "server/comm/memres/memres.h"

namespace {

struct Server {
  std::string dir;
  int port = 0;
  uint32_t libraryReceipt = 0;
  EngApiCA remote{};

  Server() {
    StartScriptedComms();
    for (int32_t c : {3, 9, 14, 20, 23}) cmtest::ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    x_lLimitEngineThreadsTo = 2;
    CreateEngineThreads();
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    port = OpenLoopbackListener("/tmp/clnpkcallXXXXXX", 8, &dir);
    std::ofstream(dir + "/corvane.ini") << "[Connection MAIN]\nPort=" << port << "\nHOST=127.0.0.1\n"
                                        << "[Connection REMOTE]\nHost=127.0.0.1\nPort=" << port << "\n";
    peer::ReloadClientSettings();
    if (start_network(CM_PROTOCOL_TCP) != 1) std::abort();
    peer::Call c = peer::Login("MAIN", "BENCH", "pw");
    if (c.rc != 0) std::abort();
    libraryReceipt = c.receipt;
    remote.lServerId = 3;
    xnetinfo net{};
    net.vermark = 0xFFFFFFFF;
    net.size = sizeof net;
    std::snprintf(net.server, sizeof net.server, "REMOTE");
    std::snprintf(net.thisnode, sizeof net.thisnode, "BENCH");
    mpasswd pw{};
    pw.username = const_cast<char*>("BENCH");
    pw.password = const_cast<char*>("pw");
    if (EngApiLogin(&remote, &net, "DB1", &pw) != 1) std::abort();
  }
};

Server& server() {
  static Server s;
  return s;
}

void BM_RedirectorCommand(benchmark::State& state) {
  EngApiCA& ca = server().remote;
  for (auto _ : state)
    if (EngApiCommand(&ca, "SET NOTHING") < 0) state.SkipWithError("command failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedirectorCommand)->UseRealTime();

void BM_ClientLibraryCommand(benchmark::State& state) {
  const uint32_t receipt = server().libraryReceipt;
  for (auto _ : state)
    if (peer::Command(receipt, "SET NOTHING").rc < 0) state.SkipWithError("command failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientLibraryCommand)->UseRealTime();

}  // namespace
