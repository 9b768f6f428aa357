// One administration call (function 12, the status) from a master through
// the node agent with its watch-dog on, against the same call through an
// agent with NOWATCHDOG=TRUE, both agents running in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/sem.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

// Two agents (nodes 1 and 2 of this process as their master), logged in.
struct Agents {
  // Members are destroyed in reverse order, so both folders outlive the agent processes that were
  // given their paths.
  skt::TempFolder support, ipc;
  std::unique_ptr<skt::ToolProcess> agent[2];
  // Each is an index into cvt->AgentCon once the login succeeds; a negative value means not logged
  // in yet and keeps the retry loop going.
  int entry[2] = {-1, -1};
  Agents() {
    chmod(ipc.path().c_str(), 0700);
    const char* names[2] = {"WATCHED", "UNWATCHED"};
    // Neither agent is running yet, so the second pick may repeat the first; it is drawn again
    // until the two differ.
    int port[2] = {e2e::FreeLoopbackPort(), e2e::FreeLoopbackPort()};
    while (port[1] == port[0]) port[1] = e2e::FreeLoopbackPort();
    InitProcessLocks();
    if (CvtAlloc() != 0) std::abort();
    cvt->MgmtPort = 5999;
    cvt->NbNode = 3;
    std::snprintf(cvt->Nodelst[0].NodeName, sizeof cvt->Nodelst[0].NodeName, "LocalNode");
    for (int i = 0; i < 2; ++i) {
      // Append mode lets the second pass add its section after the first. The temporary stream
      // closes at the end of the statement, so the file is complete before an agent starts.
      std::ofstream(support.path() + "/corvane.ini", std::ios::app)
          << "[SKARVEL " << names[i] << "]\nPORT=" << port[i] << "\nBINDTOADAPTERS=127.0.0.1\nDATABASEPATH="
          << support.path() << "\nLOGFILE=" << support.path() << "/" << names[i]
          << "\nTRACEFILE=\nEVENTLOG=FALSE\nTRACELEVEL=0\n" << (i ? "NOWATCHDOG=TRUE\n" : "");
      // Slot 0 is the local node, so agent i takes slot and node number i + 1, the number status()
      // passes.
      Nodelst& node = cvt->Nodelst[i + 1];
      node.NodeId = i + 1;
      std::snprintf(node.NodeName, sizeof node.NodeName, "%s", names[i]);
      std::snprintf(node.Host, sizeof node.Host, "127.0.0.1");
      node.Port = static_cast<uint16_t>(port[i]);
    }
    for (int i = 0; i < 2; ++i) {
      agent[i] = std::make_unique<skt::ToolProcess>(
          SKARAGENT_PATH, std::vector<std::string>{},
          std::vector<std::string>{"CORVANE=SUPPORT:" + support.path(), "CORVANE_IPCDIR=" + ipc.path(),
                                   std::string("UNIQ_AGENT_NAME=") + names[i]});
      int privilege = -1;
      // A new process needs time before it answers: up to 400 tries, 25 ms apart, allow about 10
      // seconds plus the calls' own time.
      for (int t = 0; t < 400 && entry[i] < 0; ++t) {
        entry[i] = SkarApiOpen(names[i], SkarApiAgentUser().c_str(), "48213", "48213", &privilege);
        if (entry[i] < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (entry[i] < 0) {
        std::fprintf(stderr, "skaragent_bench: agent %s does not answer\n", names[i]);
        std::abort();
      }
    }
  }
  // One status call through agent i: 0 when answered.
  int status(int i) {
    StrMsg m;
    StrMsgInit(&m);
    StrMsgSetBufferEx(&m, 0, nullptr, 9);
    StrMsgAddInt(&m, -1);
    const int rc = SkarApiCallAgent(&cvt->AgentCon[entry[i]].AgentSock, 12, &m, i + 1, entry[i], 0);
    StrMsgFree(&m);
    return rc;
  }
};

Agents& agents() {
  static Agents a;
  return a;
}

void statusThrough(benchmark::State& state, int i) {
  // The first use starts both agents and logs in, here ahead of the loop so that none of it is
  // timed; later runs reuse them.
  Agents& a = agents();
  for (auto _ : state) {
    if (a.status(i) != 0) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("the call failed");
      break;
    }
  }
}

void BM_StatusThroughTheAgentWatched(benchmark::State& state) { statusThrough(state, 0); }
void BM_StatusThroughTheAgentNoWatchDog(benchmark::State& state) { statusThrough(state, 1); }
// Wall time is measured because the agent works in another process, whose CPU time this thread's
// clock would miss. The pair is registered twice, alternating, so drift during the run shows as a
// gap between equal benchmarks.
BENCHMARK(BM_StatusThroughTheAgentWatched)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StatusThroughTheAgentNoWatchDog)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StatusThroughTheAgentWatched)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StatusThroughTheAgentNoWatchDog)->UseRealTime()->MinTime(2.0);

}  // namespace
