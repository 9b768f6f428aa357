// The agent's watch-dog on the real path: the manager's engine start on
// the agent (function 1003) outlasts the watch-dog's period, because the
// agent's engine program sleeps first; the agent exchanges watch-dogs with
// the manager meanwhile and the start still answers. Waits by nature (some
// seconds, asleep), in an entry of its own.
#include <gtest/gtest.h>

#include <string>

#include "skarvel/tests/e2e/skarvel_e2e.h"

namespace {

using skh::Has;

TEST(WatchDog, KeepsTheManagersLongEngineStartOnTheAgent) {
  ske::Deployment d({.localEngines = 0, .seeded = false, .agentEngineDelay = 6, .agentTraceLevel = 1});
  ASSERT_TRUE(d.failure().empty()) << d.failure();
  const std::string sent = "ConKeepAlive waited, sending the watch-dog";
  EXPECT_TRUE(ske::WaitUntil([&] { return Has(d.agentTrace(), sent); }, 60, 250)) << d.agentTrace();
  std::string out;
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d.run(ske::Tool::Skarinfo, {"-V", "CORVANE", "corvane", "dba/"}).out;
    return Has(out, " AGENTNODE      Q          IDLE ");
  }, 60, 500)) << out << d.log();
  const std::string trace = d.agentTrace();
  // The call watched is the engine start: its program began before the exchange.
  EXPECT_LT(trace.find("CreateProcess(" + d.site().path() + "/agentsupport/SkarEng)"), trace.find(sent)) << trace;
  EXPECT_FALSE(Has(trace, "ConKeepAlive failled")) << trace;
  EXPECT_FALSE(Has(d.agentLog(), "O0312E")) << d.agentLog();
  EXPECT_FALSE(Has(d.log(), "O0301W")) << "the start was answered the first time: " << d.log();
}

}  // namespace
