// A service manager deployed as an administrator lays it, for the tools and
// the agent run as programs: one site (a seeded database with a clerk user
// and a table W of 80 rows, the support folder's corvane.ini, a private CORVANE_IPCDIR),
// the node agent "AGENT2" on a port of its own, and the manager "CORVANE"
// with two engines on node 0 and one on the agent's node "AGENTNODE". Ports
// come from the kernel. Stopping sends SIGTERM, then SIGKILL after a bound.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skarvel/tests/harness/skarvel_harness.h"
#include "skarvel/tools/tests/toolrun.h"

namespace ske {

// The tools by the names an administrator types.
enum class Tool { Skarps, Skarinfo, Skarkill, Skarstop, Skarrolllog, Skarstartup, Skarrefresh };

// What a deployment holds besides the manager "CORVANE" and the agent.
struct Layout {
  int localEngines = 2;  // on node 0 (the agent's node has one)
  bool seeded = true;    // the clerk and the table W
  // The agent's engines start this many seconds late (a program of its own
  // support folder sleeps, then runs the engine); 0: at once.
  int agentEngineDelay = 0;
  int agentTraceLevel = 0;  // with a trace file when not 0
};

class Deployment {
 public:
  // Lays the site and starts the agent and the manager.
  explicit Deployment(const Layout& layout = {});
  ~Deployment();
  Deployment(const Deployment&) = delete;
  Deployment& operator=(const Deployment&) = delete;
  // Empty when both came up; the reason otherwise.
  const std::string& failure() const { return failure_; }
  skh::Site& site() { return site_; }
  skh::Manager& manager() { return *manager_; }
  skh::Manager& agent() { return *agent_; }
  int port() const { return port_; }
  int agentPort() const { return agentPort_; }
  int servicePort() const { return servicePort_; }
  // The manager's log file and the agent's.
  std::string log() const;
  std::string agentLog() const;
  std::string agentTrace() const;
  // CORVANE naming the support folder and the manager, and the IPC folder.
  std::vector<std::string> environment() const;
  // Runs a tool as a shell would (its link name in argv[0]).
  skt::ToolResult run(Tool tool, const std::vector<std::string>& args, const std::string& input = "") const;
  // A console session (corvisql) as a process running `script`, its input
  // left open for more.
  std::unique_ptr<skt::ToolProcess> console(const std::string& login, const std::string& script) const;
  // Ends the manager (SIGTERM, then SIGKILL): its exit status.
  int stopManager();
  int stopAgent();

 private:
  skh::Site site_{skh::Engine::Real};
  int port_ = 0, agentPort_ = 0, servicePort_ = 0;
  std::unique_ptr<skh::Manager> agent_, manager_;
  std::string failure_;
};

std::string ToolPath(Tool tool);

// Status output with the time columns masked: "%Y/%m/%d %H:%M:%S" stamps
// become "YYYY/MM/DD hh:mm:ss", times of day "hh:mm:ss", ages "(AGE)".
std::string MaskTimes(const std::string& text);

// Waits (bounded) until `done` holds, asking every `everyMs`.
bool WaitUntil(const std::function<bool()>& done, int seconds = 30, int everyMs = 50);

// The clerk: a user without administrator rights.
inline constexpr char kClerk[] = "clerk/Clerk5Pw";

}  // namespace ske
