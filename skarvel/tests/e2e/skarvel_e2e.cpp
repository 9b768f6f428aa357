/*
 * Builds a complete deployment around one generated corvane.ini. The constructor may first seed
 * the database, then draws the ports, writes the ini, starts the agent and waits until its port
 * accepts, and last starts the manager and waits for its ready line. The first step that fails
 * puts its reason into failure_ and ends the constructor, so the steps after it have not run.
 * Tools and consoles then reach the manager through the CORVANE entry that environment() builds
 * from the support folder and port_. Destruction stops the manager before the agent it depends on.
 */
#include "skarvel/tests/e2e/skarvel_e2e.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace ske {

namespace {

// A port at least 60 away from the others of this deployment (a process
// without a start port claims its port's next 49).
int freshPort(const std::vector<int>& taken) {
  // The band is tested on both sides because either port may be the one that claims the numbers
  // after it. With 5000 taken, 4940 to 5060 are refused and 5061 passes.
  for (;;) {
    const int p = e2e::FreeLoopbackPort();
    bool clash = false;
    for (int t : taken) clash = clash || (p >= t - 60 && p <= t + 60);
    if (!clash) return p;
  }
}

// A completed connect is proof enough: nothing is sent, and the descriptor is closed before the
// answer is returned, so repeated polling leaks none.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The clerk and the table W of 80 rows, made by a plain server on the seed
// copy before any manager runs (a read-only manager changes nothing).
std::string prepareDatabase(e2e::ServerFolder& folder) {
  e2e::Server server(folder);
  std::string why;
  if (!server.start(&why)) return "corvaned: " + why;
  // The text is copied because setenv may invalidate the pointer getenv returned; afterwards `was`
  // only tells whether the variable existed.
  const char* was = std::getenv("CORVANE");
  const std::string saved = was ? was : "";
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  {
    // The inner block ends the session before CORVANE is restored and the server is told to stop.
    e2e::Session s;
    if (s.login("DBA", "", &why) != 0) {
      why = "login: " + why;
    } else {
      // From here an empty `why` means that nothing failed so far, so text left by the login must
      // go.
      why.clear();
      std::vector<std::string> script{"CREATE TABLE W (K INTEGER NOT NULL)"};
      for (int i = 0; i < 10; ++i) script.push_back("INSERT INTO W VALUES (" + std::to_string(i) + ")");
      // Each of these statements doubles the table: keys 0 to 9 grow to 0 to 19, then 0 to 39,
      // then 0 to 79, each key once.
      script.push_back("INSERT INTO W SELECT K + 10 FROM W");
      script.push_back("INSERT INTO W SELECT K + 20 FROM W");
      script.push_back("INSERT INTO W SELECT K + 40 FROM W");
      script.push_back("CREATE AUTHORIZATION clerk/Clerk5Pw");
      for (const std::string& sql : script) {
        const e2e::Result r = s.run(sql);
        // The first error is kept while the remaining statements still run; any error then
        // prevents the commit.
        if (r.rc < 0 && why.empty()) why = sql + ": " + r.error;
      }
      if (why.empty() && s.commit(&why) != 0) why = "commit: " + why;
    }
  }
  // A variable that was unset must be unset again, since an empty CORVANE is not the same as none.
  if (was)
    setenv("CORVANE", saved.c_str(), 1);
  else
    unsetenv("CORVANE");
  if (server.stop(SIGTERM) != 0 && why.empty()) why = "corvaned did not stop";
  return why;
}

}  // namespace

std::string ToolPath(Tool tool) {
  switch (tool) {
    case Tool::Skarps: return SKARPS_PATH;
    case Tool::Skarinfo: return SKARKILL_DIR "/skarinfo";
    case Tool::Skarkill: return SKARKILL_DIR "/skarkill";
    case Tool::Skarstop: return SKARSTOP_DIR "/skarstop";
    case Tool::Skarrolllog: return SKARSTOP_DIR "/skarrolllog";
    case Tool::Skarstartup: return SKARSTOP_DIR "/skarstartup";
    case Tool::Skarrefresh: return SKARREFRESH_PATH;
  }
  return "";
}

Deployment::Deployment(const Layout& layout) {
  const std::string db = site_.databasePath();
  if (layout.seeded) failure_ = prepareDatabase(*site_.serverFolder());
  // agent_ and manager_ are still null here, and agent() and manager() dereference them, so a
  // caller has to check failure() first.
  if (!failure_.empty()) return;
  port_ = freshPort({});
  // Each draw is given all earlier ports, so every pair ends up more than 60 apart, including the
  // start ports from which engines get theirs.
  agentPort_ = freshPort({port_});
  servicePort_ = freshPort({port_, agentPort_});
  const int enginePorts = freshPort({port_, agentPort_, servicePort_});
  const int secondPort = freshPort({port_, agentPort_, servicePort_, enginePorts});
  const int agentEngines = freshPort({port_, agentPort_, servicePort_, enginePorts, secondPort});
  std::ostringstream ini;
  // One file configures both programs. agentPort_ stands under NODE AGENTNODE and again under
  // SKARVEL AGENT2, and the two must agree for the manager to find its agent. The SECOND section
  // is only written: this constructor starts no process for it.
  ini << "[SKARVEL CORVANE]\nDATABASENAME=corvane\nCONNECTION=CORVANE\nPORT=" << port_ << "\nSTARTPORT=" << enginePorts
      << "\nDATABASEPATH=" << db << "\nBINDTOADAPTERS=127.0.0.1\nCLASSES=Q\nNODES=AGENTNODE\nSTATTYPE=CUMULATIVE\n"
      << "EVENTLOG=FALSE\nSKARRUNMODE=PrivateUpdate\nKEEPDMLSTATEMENTHISTORY=TRUE\n\n[SUBCLASS Q]\nNUMBEROFENGINES="
      << layout.localEngines << "\n\n"
      << "[NODE AGENTNODE]\nHOST=127.0.0.1\nPORT=" << agentPort_ << "\nDATABASEPATH=" << db << "\n\n"
      << "[SUBCLASS AGENTNODE Q]\nNUMBEROFENGINES=1\n\n"
      << "[SKARVEL AGENT2]\nPORT=" << agentPort_ << "\nSTARTPORT=" << agentEngines << "\nBINDTOADAPTERS=127.0.0.1\nDATABASEPATH=" << db
      << "\nLOGFILE=" << site_.path() << "/agent2\nEVENTLOG=FALSE\n"
      << (layout.agentTraceLevel ? "TRACEFILE=" + site_.path() + "/agent2\nTRACELEVEL=" + std::to_string(layout.agentTraceLevel)
                                 : std::string("TRACEFILE="))
      << "\n\n"
      << "[SERVICESKARVEL]\nPORT=" << servicePort_ << "\nBINDTOADAPTERS=127.0.0.1\nAGENTPASSWORD=Sesame7\n\n"
      << "[SKARVEL SECOND]\nDATABASENAME=second\nCONNECTION=CORVANE\nPORT=" << secondPort << "\nSTARTPORT="
      << secondPort + 1 << "\nDATABASEPATH=" << db << "\nBINDTOADAPTERS=127.0.0.1\nCLASSES=Q\nEVENTLOG=FALSE\n"
      << "LOGFILE=" << site_.path() << "/second\n\n[SUBCLASS Q]\nNUMBEROFENGINES=1\n";
  site_.writeIni(ini.str());
  std::vector<std::string> agentEnv{"UNIQ_AGENT_NAME=AGENT2"};
  if (layout.agentEngineDelay > 0) {
    // The agent's own support folder: the same corvane.ini, a SkarEng that
    // sleeps first (in the engine's process, which the agent ends).
    const std::string support = site_.path() + "/agentsupport";
    std::filesystem::create_directory(support);
    std::filesystem::create_symlink(site_.iniFile(), support + "/corvane.ini");
    // The link is resolved so that the script can name the engine program itself. `exec` then
    // replaces the shell, so the engine keeps the process id that the agent started and is the
    // process the agent ends.
    const std::string engine = std::filesystem::read_symlink(site_.support() + "/SkarEng");
    std::ofstream(support + "/SkarEng") << "#!/bin/sh\nsleep " << layout.agentEngineDelay << "\nexec '" << engine
                                        << "' \"$@\"\n";
    // A file made by ofstream has no execute permission, and the agent could not start it without
    // this.
    std::filesystem::permissions(support + "/SkarEng", std::filesystem::perms::owner_all);
    agentEnv.push_back("CORVANE=SUPPORT:" + support);
  }
  agent_ = std::make_unique<skh::Manager>(SKARAGENT_PATH, site_, std::vector<std::string>{}, agentEnv);
  // The manager is started only once the agent's port accepts, because its configuration places an
  // engine on that node.
  if (!WaitUntil([&] { return accepts(agentPort_); }, 60)) {
    failure_ = "the agent does not listen: " + agent_->errors() + agentLog();
    return;
  }
  manager_ = std::make_unique<skh::Manager>(site_, std::vector<std::string>{"CORVANE"});
  if (!manager_->waitFor("O0008I Skarvel Ready", db + "/corvane.otl", 60)) {
    failure_ = "the manager is not ready: " + manager_->errors() + log();
    return;
  }
}

Deployment::~Deployment() {
  // Either pointer is null when the constructor gave up early.
  if (manager_) stopManager();
  if (agent_) stopAgent();
}

namespace {
int stop(skh::Manager& m) {
  // kill() takes zero or a negative pid as a group of processes, so such a pid must not reach the
  // signal; -1 is returned instead.
  if (m.pid() <= 0) return -1;
  m.signal(SIGTERM);
  const int status = m.wait(30);
  return status;  // the destructor kills and reaps one that did not end
}
}  // namespace

int Deployment::stopManager() { return stop(*manager_); }
int Deployment::stopAgent() { return stop(*agent_); }

std::string Deployment::log() const { return e2e::ReadText(site_.databasePath() + "/corvane.otl"); }
std::string Deployment::agentLog() const { return e2e::ReadText(site_.path() + "/agent2.otl"); }
std::string Deployment::agentTrace() const { return e2e::ReadText(site_.path() + "/agent2.otc"); }

std::vector<std::string> Deployment::environment() const {
  return {"CORVANE=SUPPORT:" + site_.support() + " PORT:" + std::to_string(port_) + " HOST:127.0.0.1",
          "CORVANE_IPCDIR=" + site_.ipc(), "CORVANE_SKARVEL_API_TRACE"};
}

skt::ToolResult Deployment::run(Tool tool, const std::vector<std::string>& args, const std::string& input) const {
  return skt::RunTool(ToolPath(tool), args, environment(), input);
}

std::unique_ptr<skt::ToolProcess> Deployment::console(const std::string& login, const std::string& script) const {
  return std::make_unique<skt::ToolProcess>(CORVISQL_PATH, std::vector<std::string>{"-b0", "-e1", "CORVANE", "corvane", login},
                                            environment(), script, true);
}

// Full stamps are replaced first; otherwise the time-of-day pattern would take their second half
// and leave the date standing. The replacements hold no digits, so a later pattern cannot match
// them. Both (04h05) and (3+04h05) become (AGE).
std::string MaskTimes(const std::string& text) {
  static const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
  static const std::regex day(R"(\b\d{2}:\d{2}:\d{2}\b)");
  static const std::regex age(R"(\((\d+\+)?\d{2}h\d{2}\))");
  std::string out = std::regex_replace(text, stamp, "YYYY/MM/DD hh:mm:ss");
  out = std::regex_replace(out, day, "hh:mm:ss");
  return std::regex_replace(out, age, "(AGE)");
}

// The condition is asked before the clock is read, so it is tried at least once even with a bound
// of zero. The wait can overrun by one pause plus the time `done` itself takes.
bool WaitUntil(const std::function<bool()>& done, int seconds, int everyMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
  }
  return true;
}

}  // namespace ske
