// The administrator's road over one deployment: skarps, skarinfo, skarkill
// of a running statement, skarrefresh, skarrolllog, the bound statements of
// a non-persistent change user, skarstop refused and done, skarstartup
// through the start-up service, the agent's termination.
// The cases share one deployment and run in this order.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/strmsg.h"
#include "skarvel/tests/e2e/skarvel_e2e.h"
#include "skarvel/tools/skarstatus.h"
#include "skarvel/tools/testing/statusfixture.h"
#include "skarvel/tools/toolframe.h"

namespace {

using skh::Has;
using ske::Tool;

class Road : public testing::Test {
 protected:
  static void SetUpTestSuite() { d_ = new ske::Deployment; }
  static void TearDownTestSuite() {
    delete d_;
    d_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(d_->failure().empty()) << d_->failure(); }
  static ske::Deployment* d_;
};
ske::Deployment* Road::d_ = nullptr;

const std::vector<std::string> kDba = {"CORVANE", "corvane", "dba/"};

TEST_F(Road, Ps) {
  const skt::ToolResult r = d_->run(Tool::Skarps, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "     PID  PORT DBNAME          DB_VERSION     INI_SECTION\n")) << r.out;
  EXPECT_TRUE(Has(r.out, " " + std::to_string(d_->port()) + " corvane         ")) << r.out;
  EXPECT_TRUE(Has(r.out, " CORVANE\n")) << r.out;
  EXPECT_TRUE(Has(r.out, std::to_string(d_->agent().pid()) + " " + std::to_string(d_->agentPort()) +
                             " Skarvel Agent         0.0      AGENT2\n"))
      << r.out;
}

// The long statement: a five-way cross join of the 80 rows, which runs
// until it is killed (minutes), so that a loaded machine still sees every
// session's running at once; the four-way one ends within seconds.
const char kLong[] = "select count(*) from W a, W b, W c, W d, W e where a.k + b.k + c.k + d.k + e.k >= 0;\n";

// The sessions of the session section ("%3i %5s %-26s ...") running the
// long query, with the statement shown under each (EXEC, or QUEUED: a
// direct statement's record names its engine server only once it ends).
struct Ids {
  std::string user;
  int session = 0, statement = 0;
};
std::vector<Ids> Running(const std::string& report) {
  std::vector<Ids> all;
  const size_t at = report.find("Session Section:");
  std::istringstream in(at == std::string::npos ? "" : report.substr(at));
  Ids now;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 10 && line.compare(0, 4, "    ") != 0) {
      now = {line.substr(10, line.find(' ', 10) - 10), std::atoi(line.c_str()), 0};
    } else if (now.session && Has(line, " SQL>select count(*) from W a")) {
      now.statement = std::atoi(line.c_str());
      all.push_back(now);
      now = {};
    }
  }
  return all;
}
// The first of `user`'s.
Ids IdsOf(const std::string& report, const std::string& user) {
  for (const Ids& i : Running(report))
    if (i.user == user) return i;
  return {};
}

// Two consoles, each with a long statement running, seen in the session
// section; then killed, one by its statement id, the other at the prompt.
TEST_F(Road, InfoAndKill) {
  // The tools log in on an engine: with two of the three taken by the long
  // statements, the third must be serving before they start.
  std::string servers;
  ASSERT_TRUE(ske::WaitUntil([&] {
    servers = d_->run(Tool::Skarinfo, {"-V", "CORVANE", "corvane", "dba/"}).out;
    return skh::CountOf(servers, " IDLE ") == 3;
  }, 90)) << servers << d_->log();
  auto dba = d_->console("dba/", kLong);
  auto clerk = d_->console(ske::kClerk, kLong);
  std::string report;
  Ids a, b;
  ASSERT_TRUE(ske::WaitUntil([&] {
    report = d_->run(Tool::Skarinfo, kDba).out;
    a = IdsOf(report, "dba");
    b = IdsOf(report, "clerk");
    return a.statement && b.statement;
  }, 60)) << report << dba->wait(1).out << clerk->wait(1).out;
  const std::string out = ske::MaskTimes(report);
  EXPECT_TRUE(Has(out, "Date/Time: YYYY/MM/DD hh:mm:ss \n")) << out;
  EXPECT_TRUE(Has(out, "  1  AGENTNODE          " + std::to_string(d_->agentPort()) + "  CONNECT ")) << out;
  EXPECT_TRUE(Has(out, "  1  AGENTNODE      Q                            1/1 ")) << out;
  EXPECT_EQ(skh::CountOf(out, " BUSY ") + skh::CountOf(out, " IDLE "), 3) << out;
  EXPECT_EQ(skh::LinesWith(out, "       dba   ").size(), 1u) << out;
  EXPECT_EQ(skh::LinesWith(out, "       clerk   ").size(), 1u) << out;
  EXPECT_TRUE(Has(out, " SQL>select count(*) from W a, W b, W c, W d, W e where a\n")) << out;

  // The clerk sees only its own sessions: the administrator's is not found.
  skt::ToolResult k = d_->run(Tool::Skarkill, {"CORVANE", "corvane", ske::kClerk, std::to_string(a.session),
                                               std::to_string(a.statement)});
  EXPECT_EQ(k.status, 1) << k.out << k.err;
  EXPECT_EQ(k.out, "Kill Request not allowed, session not found\n\nDone\n");
  // By its statement id: the prompt answered Y, the others N.
  k = d_->run(Tool::Skarkill, {"CORVANE", "corvane", "dba/", std::to_string(a.session),
                                               std::to_string(a.statement)});
  EXPECT_EQ(k.status, 0) << k.out << k.err;
  EXPECT_TRUE(std::regex_search(k.out, std::regex("Confirm Kill request for (EXECUTING|FETCHING) Statement " +
                                                  std::to_string(a.statement) +
                                                  R"( \(Y or N\): Y\nKill Request Executed\n)")))
      << k.out;
  EXPECT_TRUE(Has(k.out, "\nDone\n")) << k.out;
  // At the prompt.
  k = d_->run(Tool::Skarkill, {"CORVANE", "corvane", "dba/", std::to_string(b.session)}, "y\n");
  EXPECT_EQ(k.status, 0) << k.out << k.err;
  EXPECT_TRUE(Has(k.out, "(Y or N): Kill Request Executed\n")) << k.out;
  const std::string killed = "Skarvel Warning: An administrator killed your query\n";
  dba->send(".exit\n");
  const skt::ToolResult cancelled = dba->wait(30);
  EXPECT_TRUE(Has(cancelled.out, killed)) << cancelled.out << cancelled.err;
  // The clerk's session stays, with nothing running: no kill, exit 1.
  ASSERT_TRUE(ske::WaitUntil([&] {
    k = d_->run(Tool::Skarkill, {"CORVANE", "corvane", "dba/", std::to_string(b.session)}, "y\n");
    return Has(k.out, "Kill Request not allowed on a session with no active commands\n");
  })) << k.out;
  EXPECT_EQ(k.status, 1);
  k = d_->run(Tool::Skarkill, {"CORVANE", "corvane", "dba/", "999"});
  EXPECT_EQ(k.out, "Kill Request not allowed, session not found\n\nDone\n");
  EXPECT_EQ(k.status, 1);
  clerk->send(".exit\n");
  const skt::ToolResult clerkOut = clerk->wait(30);
  EXPECT_TRUE(Has(clerkOut.out, killed)) << clerkOut.out << clerkOut.err;
}

// One engine more in the subclass, then every engine moved to the
// manager's version: all four serve again.
TEST_F(Road, Refresh) {
  skt::ToolResult r = d_->run(Tool::Skarrefresh, {"-s", "Q", "-e", "+1", "CORVANE", "corvane", "dba/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string out;
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d_->run(Tool::Skarinfo, {"-S", "CORVANE", "corvane", "dba/"}).out;
    return Has(out, "  0  LocalNode      Q                            3/3 ");
  })) << out;
  r = d_->run(Tool::Skarrefresh, {"-v", "-1", "CORVANE", "corvane", "dba/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d_->run(Tool::Skarinfo, {"-V", "CORVANE", "corvane", "dba/"}).out;
    return skh::CountOf(out, " IDLE        0.0 ") == 4;
  }, 90)) << out;  // four engines restarted, one at a time, on a loaded machine
}

// The log and the cumulative statistics rolled: the old files keep their
// names with the time stamp added, new ones take their place.
TEST_F(Road, RollLog) {
  const skt::ToolResult r = d_->run(Tool::Skarrolllog, {"-r", "lc", "CORVANE", "corvane", "dba/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Log file rolled\nCumulative stat file rolled\nskarrolllog completed succesfully\n");
  const std::regex stamp(R"(corvane\.(otl|ost)\.\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2})");
  int rolled = 0;
  for (const auto& e : std::filesystem::directory_iterator(d_->site().databasePath()))
    rolled += std::regex_match(e.path().filename().string(), stamp);
  EXPECT_EQ(rolled, 2);
  EXPECT_TRUE(std::filesystem::exists(d_->site().databasePath() + "/corvane.ost"));
  EXPECT_EQ(d_->log().find("O0008I Skarvel Ready"), std::string::npos) << "a new log";
  EXPECT_TRUE(Has(d_->log(), "S0000I *** Log Startup ***")) << d_->log();
}

// The manager's status replies compared with the fixture's writer field by
// field: the fixture writes what the reader read back in the same places
// (its filler fields, the ones whose value it does not take from the
// reader, are those two fixtures of one report differ in).
class Admin {
 public:
  explicit Admin(const ske::Deployment& d) {
    const char* was = std::getenv("CORVANE");
    saved_ = was ? was : "";
    had_ = was != nullptr;
    setenv("CORVANE", d.environment()[0].substr(std::strlen("CORVANE=")).c_str(), 1);
    int code = -1;
    slot_ = SkarApiConnect("CORVANE", "corvane", "dba", "", &code);
  }
  ~Admin() {
    if (slot_ >= 0) ApiReleaseSlot(&slot_);
    if (had_)
      setenv("CORVANE", saved_.c_str(), 1);
    else
      unsetenv("CORVANE");
  }
  int slot() const { return slot_; }
  // The reply's first block of `function` with integer arguments.
  std::string call(int function, const std::vector<int>& args) const {
    StrMsg m;
    StrMsgInit(&m);
    StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
    for (int a : args) StrMsgAddInt(&m, a);
    std::string out;
    if (ToolCall(slot_, function, &m) >= 0 && StrMsgGetBuffer(&m)) out.assign(StrMsgGetBuffer(&m), StrMsgGetLength(&m));
    StrMsgFree(&m);
    return out;
  }

 private:
  int slot_ = -1;
  std::string saved_;
  bool had_ = false;
};

// A reply as a reader meets it.
struct Reply {
  explicit Reply(const std::string& bytes) {
    StrMsgInit(&m);
    StrMsgSetBuffer(&m, static_cast<int>(bytes.size()), bytes.data());
  }
  ~Reply() { StrMsgFree(&m); }
  StrMsg* msg() { return &m; }
  StrMsg m;
};

std::vector<std::string> FieldsOf(const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\0', at);
    out.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? bytes.size() : end + 1;
  }
  return out;
}

// Every field the fixture takes from the reader is the manager's own, in
// the same place, and both replies have as many fields.
void ExpectTheFixturesLayout(const std::string& what, const std::string& real, const std::string& fixture,
                             const std::string& refilled) {
  const std::vector<std::string> r = FieldsOf(real), f = FieldsOf(fixture), g = FieldsOf(refilled);
  ASSERT_EQ(f.size(), g.size()) << what;
  EXPECT_EQ(r.size(), f.size()) << what;
  int wrong = 0;
  for (size_t i = 0; i < std::min(r.size(), f.size()) && wrong < 5; ++i)
    if (f[i] == g[i] && r[i] != f[i]) {
      ADD_FAILURE() << what << ": field " << i << " is \"" << r[i] << "\", the fixture writes \"" << f[i] << "\"";
      ++wrong;
    }
}

// Function 12 (with `showBound`), 257 and every session's 302.
void ExpectTheManagersLayout(const Admin& admin, int showBound) {
  const std::string what = "function 12 (" + std::to_string(showBound) + ")";
  const std::string full = admin.call(12, {showBound});
  ASSERT_FALSE(full.empty()) << what;
  StatusReport r;
  StatusReadFull(Reply(full).msg(), &r);
  EXPECT_EQ(r.Manager.Section, "CORVANE");
  EXPECT_EQ(r.Nodes.size(), 2u);
  ExpectTheFixturesLayout(what, full, skt::FixtureFull(r), skt::FixtureFull(r, 1));
  size_t committed = 0, listed = 0;
  for (const StatusServer& s : r.Servers) committed += s.Committed.size();
  EXPECT_GT(committed, 0u) << what << ": no statement record inside a server record";
  ASSERT_FALSE(r.Sessions.empty());
  const std::string sessions = admin.call(257, {r.Sessions.front().Id, r.Sessions.back().Id});
  const std::vector<StatusSession> read = StatusReadSessions(Reply(sessions).msg());
  ExpectTheFixturesLayout("function 257", sessions, skt::FixtureSessions(read), skt::FixtureSessions(read, 1));
  for (const StatusSession& s : r.Sessions) {
    const std::string statements = admin.call(302, {s.Id, 0, 0, 7, 1});
    const std::vector<StatusStatement> st = StatusReadStatements(Reply(statements).msg(), false);
    listed += st.size();
    ExpectTheFixturesLayout("function 302 of session " + std::to_string(s.Id), statements,
                            skt::FixtureStatements(st), skt::FixtureStatements(st, 1));
  }
  EXPECT_GT(listed, 0u) << "no statement listed";
}

// A non-persistent change user's committed statements stay on its engine,
// bound there: the server section shows them as one group, and one by one
// when bound statements are asked for (-sb); unbound, they are gone. The
// status records, bound statements among them, as the fixture writes them.
TEST_F(Road, BoundStatements) {
  auto dba = d_->console("dba/", "SET UPDATE NON-PERSISTENT;\nINSERT INTO W VALUES (100);\n"
                                 "INSERT INTO W VALUES (101);\nCOMMIT;\n");
  const std::string bound = R"(\n +\d+ Bound Users: DBA\n     dba\[\d+\]'s Committed Work\n)";
  std::string out;
  ASSERT_TRUE(ske::WaitUntil([&] {
    out = d_->run(Tool::Skarinfo, {"-O", "-V", "CORVANE", "corvane", "dba/"}).out;
    return Has(out, "Bound Users:");
  })) << out;
  out = ske::MaskTimes(out);
  EXPECT_TRUE(Has(out, "\nNon-persistent change user(s)/(context(s)):\ndba\n\n")) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(bound + R"(        SQL> \*\*\* 2 statements committed \*\*\* +hh:mm:ss\n\n)")))
      << out;
  out = ske::MaskTimes(d_->run(Tool::Skarinfo, {"-V", "-sb", "CORVANE", "corvane", "dba/"}).out);
  EXPECT_TRUE(std::regex_search(out, std::regex(bound + R"(        SQL>INSERT INTO W VALUES \(101\); +hh:mm:ss\n)"
                                                        R"(        SQL>INSERT INTO W VALUES \(100\); +hh:mm:ss\n\n)")))
      << out;
  // The records of every status function as the reader and the fixture lay them.
  {
    const Admin admin(*d_);
    ASSERT_GE(admin.slot(), 0);
    for (int showBound : {0, 1}) ExpectTheManagersLayout(admin, showBound);
  }
  dba->send("SET UPDATE UNBIND;\n");
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d_->run(Tool::Skarinfo, {"-V", "-sb", "CORVANE", "corvane", "dba/"}).out;
    return !Has(out, "Committed Statements");
  })) << out;
  dba->send(".exit\n");
  const skt::ToolResult r = dba->wait(30);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "User dba was added to the list.\n")) << r.out;
}

// Refusals as the manager's login, privilege and subclass checks give them
// (none changes anything).
TEST_F(Road, RefusalsOfTheManager) {
  const std::string privileges = "Insufficient privileges to process. This command requires dba privileges\n";
  struct Case {
    Tool tool;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {Tool::Skarstop, {ske::kClerk}, 250, privileges, ""},
      {Tool::Skarrolllog, {ske::kClerk}, 250, privileges, ""},
      {Tool::Skarrefresh, {ske::kClerk}, 250, privileges, ""},
      {Tool::Skarrefresh, {"-s", "Q", "-e", "+1", ske::kClerk}, 250, privileges, ""},
      {Tool::Skarstop, {"clerk/wrong"}, 255, "Invalid username or password\n", ""},
      {Tool::Skarrefresh, {"-s", "NOSUCH", "dba/"}, 253, "", "Unable to apply new settings: SubClass not found\n"},
      {Tool::Skarrefresh, {"-s", "AGENTNODE Q", "-e", "-9", "dba/"}, 252, "",
       "Unable to apply new settings: Invalid number of engines specified\n"},
      {Tool::Skarrefresh, {"-s", "Q", "-c", "-99999", "dba/"}, 251, "",
       "Unable to apply new settings: invalid cache specified\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args(c.args.begin(), c.args.end() - 1);
    args.insert(args.end(), {"CORVANE", "corvane", c.args.back()});
    const skt::ToolResult r = d_->run(c.tool, args);
    EXPECT_EQ(r.status, c.status) << args[0] << r.out << r.err;
    EXPECT_EQ(r.out, c.out) << args[0];
    EXPECT_EQ(r.err, c.err) << args[0];
  }
}

TEST_F(Road, StartupThroughTheService) {
  skh::Manager service(d_->site(), {"-D"});
  std::string out;
  ASSERT_TRUE(ske::WaitUntil([&] {
    out = d_->run(Tool::Skarps, {}).out;
    return Has(out, " SERVICESKARVEL\n");
  })) << out << service.errors();
  const skt::ToolResult r = skt::RunTool(ske::ToolPath(Tool::Skarstartup),
                                         {"127.0.0.1:" + std::to_string(d_->servicePort()), "SECOND"},
                                         {"CORVANE=SUPPORT:" + d_->site().support(),
                                          "CORVANE_IPCDIR=" + d_->site().ipc()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "skarstartup completed succesfully\n");
  EXPECT_TRUE(Has(r.err, "SECOND")) << "the service's message: " << r.err;
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d_->run(Tool::Skarps, {}).out;
    return Has(out, " second ") && Has(out, " SECOND\n");
  })) << out << service.errors();
  service.signal(SIGTERM);
  EXPECT_EQ(service.wait(30), 0) << service.errors();
  out = d_->run(Tool::Skarps, {}).out;
  EXPECT_FALSE(Has(out, " SECOND\n")) << out;
}

// The start-up service stops an agent it supervises with SIGTERM: the
// agent ends its engine and exits with -1.
TEST_F(Road, AgentEndsWithItsEngine) {
  std::vector<pid_t> engines = skh::ChildrenOf(d_->agent().pid());
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(d_->stopAgent(), 255) << d_->agent().errors();
  EXPECT_TRUE(ske::WaitUntil([&] { return !skh::Alive(engines[0]); }));
  const std::string out = d_->run(Tool::Skarps, {}).out;
  EXPECT_FALSE(Has(out, " AGENT2\n")) << out;
}

TEST_F(Road, StopByTheAdministrator) {
  const skt::ToolResult r = d_->run(Tool::Skarstop, kDba);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Shutdown in progress...\nskarstop completed succesfully\n");
  EXPECT_EQ(d_->manager().wait(30), 0) << d_->manager().errors();
  const std::string out = d_->run(Tool::Skarps, {}).out;
  EXPECT_FALSE(Has(out, " CORVANE\n")) << out;
}

// The refresh and kill paths again with more sessions, on a deployment of
// its own: the subclass grown by three engines, five long statements killed
// (by statement id and at the prompt), every engine refreshed, five more
// killed, the subclass shrunk back (three engines stopped). An engine stays free: the manager checks
// each tool's login on one.
class RoadWithMoreSessions : public testing::Test {
 protected:
  // Five consoles, dba's and the clerk's in turn, running the long query;
  // each one killed, then its kill seen by its user.
  void killFive() {
    std::vector<std::unique_ptr<skt::ToolProcess>> consoles;
    for (int i = 0; i < 5; ++i) consoles.push_back(d_.console(i % 2 ? ske::kClerk : "dba/", kLong));
    std::string report;
    std::vector<Ids> running;
    ASSERT_TRUE(ske::WaitUntil([&] {
      report = d_.run(Tool::Skarinfo, {"-E", "CORVANE", "corvane", "dba/"}).out;
      running = Running(report);
      return running.size() == 5;
    }, 30, 200)) << report;
    for (size_t i = 0; i < running.size(); ++i) {
      std::vector<std::string> args{"CORVANE", "corvane", "dba/", std::to_string(running[i].session)};
      if (i % 2) args.push_back(std::to_string(running[i].statement));
      const skt::ToolResult k = d_.run(Tool::Skarkill, args, "y\n");
      EXPECT_EQ(k.status, 0) << k.out << k.err;
      EXPECT_TRUE(Has(k.out, "(Y or N): " + std::string(i % 2 ? "Y\n" : "") + "Kill Request Executed\n")) << k.out;
    }
    for (auto& c : consoles) {
      c->send(".exit\n");
      const skt::ToolResult r = c->wait(30);
      EXPECT_TRUE(Has(r.out, "Skarvel Warning: An administrator killed your query\n")) << r.out << r.err;
    }
  }
  bool subclassRuns(const std::string& figures) {
    std::string out;
    const bool ok = ske::WaitUntil([&] {
      out = d_.run(Tool::Skarinfo, {"-S", "CORVANE", "corvane", "dba/"}).out;
      return Has(out, "  0  LocalNode      Q                            " + figures + " ");
    }, 60, 200);
    if (!ok) ADD_FAILURE() << out << d_.log();
    return ok;
  }
  ske::Deployment d_;
};

TEST_F(RoadWithMoreSessions, RefreshAndKillLong) {
  ASSERT_TRUE(d_.failure().empty()) << d_.failure();
  skt::ToolResult r = d_.run(Tool::Skarrefresh, {"-s", "Q", "-e", "+3", "CORVANE", "corvane", "dba/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(subclassRuns("5/5"));
  killFive();
  r = d_.run(Tool::Skarrefresh, {"-v", "-1", "CORVANE", "corvane", "dba/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string out;
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d_.run(Tool::Skarinfo, {"-V", "CORVANE", "corvane", "dba/"}).out;
    return skh::CountOf(out, " IDLE        0.0 ") == 6;
  }, 60, 200)) << out;
  killFive();
  // Shrunk: three engines stop, their slots stay (the subclass still counts 5/5).
  r = d_.run(Tool::Skarrefresh, {"-s", "Q", "-e", "-3", "CORVANE", "corvane", "dba/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(ske::WaitUntil([&] {
    out = d_.run(Tool::Skarinfo, {"-V", "CORVANE", "corvane", "dba/"}).out;
    return skh::CountOf(out, "  LocalNode      Q          STOP    \n") == 3;
  }, 60, 200)) << out;
  EXPECT_EQ(skh::CountOf(out, " IDLE "), 3) << out;
  EXPECT_TRUE(subclassRuns("5/5"));
}

}  // namespace
