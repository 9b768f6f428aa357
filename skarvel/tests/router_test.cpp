// The router as clients meet it: a manager of real engines started as a
// user would, the console and the client library on its port.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/tests/harness/skarvel_harness.h"
#include "skarvel/tests/router_client.h"

namespace {

// A manager section "TEST" over a copy of the seed database, trace mask 255.
class Manager {
 public:
  Manager(const std::string& extra, const std::string& classes = "Q")
      : site_(skh::Engine::Real), port_(e2e::FreeLoopbackPort()) {
    std::string ini = site_.managerIni("TEST", port_,
                                       "DATABASENAME=corvane\nTRACELEVEL=255\nCLASSES=" + classes +
                                           "\nSTARTPORT=" + std::to_string(e2e::FreeLoopbackPort()) + "\n" + extra);
    if (classes != "Q") ini += "[SUBCLASS " + classes.substr(classes.rfind(',') + 1) + "]\nNUMBEROFENGINES=1\n";
    site_.writeIni(ini);
    process_ = std::make_unique<skh::Manager>(site_, std::vector<std::string>{"TEST"});
    ready_ = process_->waitFor("O0008I Skarvel Ready", file(".otl"), 60);
    setenv("CORVANE", corvane().c_str(), 1);
  }
  ~Manager() {
    std::string err = process_->errors();
    EXPECT_FALSE(skh::Has(err, "Sanitizer")) << err;
  }
  std::string corvane() const { return "SUPPORT:" + site_.support() + " PORT:" + std::to_string(port_); }
  std::string file(const char* extension) const { return site_.databasePath() + "/corvane" + extension; }
  std::string trace() const { return e2e::ReadText(file(".otc")); }
  bool traced(const std::string& text) const { return process_->waitFor(text, file(".otc"), 10); }
  bool ready() const { return ready_; }
  std::string errors() const { return process_->errors(); }
  // The console against the manager (or, with `enginePort`, one engine).
  int console(const std::string& login, const std::string& script, std::string* out, int enginePort = 0) const {
    std::string env = enginePort ? "CORVANE=SUPPORT:" + site_.support() + " PORT:" + std::to_string(enginePort)
                                 : "CORVANE=" + corvane();
    return e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", login}, script, {env}, out, 60);
  }
  int enginePort() const {
    std::vector<pid_t> engines = skh::ChildrenOf(process_->pid());
    return engines.empty() ? 0 : skh::EnginePort(engines[0]);
  }

 private:
  skh::Site site_;
  int port_;
  std::unique_ptr<skh::Manager> process_;
  bool ready_ = false;
};

TEST(Router, TheConsoleLogsInAndOutThroughTheManager) {
  Manager m("");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  EXPECT_EQ(m.console("dba/", ".exit\n", &out), 0) << out;
  EXPECT_TRUE(skh::Has(out, "SESSION  1:  CORVANE@corvane")) << out;
  EXPECT_TRUE(m.traced("--Verify authorization (dba) SQL Client Host ")) << m.trace();
  EXPECT_TRUE(m.traced("--Disconnecting authorization (dba) SQL Client Host ")) << m.trace();
  EXPECT_TRUE(m.traced("ExecutorFreeTxEx() RUN ENG_API_LOGOUT")) << "the engine's login ended";

  m.console("dba/Wrong-Pw7", ".exit\n", &out);
  EXPECT_TRUE(skh::Has(out, "Error state 28000")) << out;
  EXPECT_FALSE(skh::Has(m.trace(), "Wrong-Pw7"));

  // Requests after the login: a new engine connection replays the login; a
  // syntax check of the router's own command never reaches an engine.
  e2e::Session s;
  std::string why;
  ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
  EXPECT_GE(skt::ClientSyntax(s.receipt(), "SELECT 1 FROM SYSTEM.TABLES", &why), 0) << why;
  EXPECT_TRUE(m.traced("SessConnectExecutor() End: NbCommand = 1")) << m.trace();
  const int before = skh::CountOf(m.trace(), "ExecutorGetTx(");
  EXPECT_GE(skt::ClientSyntax(s.receipt(), "SET UPDATE KEEP CHANGE", &why), 0) << why;  // the router's 10001
  EXPECT_EQ(skh::CountOf(m.trace(), "ExecutorGetTx("), before);
}

TEST(Router, UpdatesAreRefusedByTheRunModeBeforeAnyEngine) {
  struct Case {
    const char* mode;
    const char* text;
  };
  const Case cases[] = {
      {"ReadOnly", "-12000 Q0100 Skarvel Error: Skarvel is running in Read Only mode"},
      {"PrivateUpdate", "-12003 Q0100 Skarvel Error: Private Update Mode, No Commit Work allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Manager m(std::string("SKARRUNMODE=") + c.mode + "\n");
    ASSERT_TRUE(m.ready()) << m.errors();
    e2e::Session s;
    std::string why;
    ASSERT_EQ(s.login("DBA", "", &why), 0) << why;
    const int before = skh::CountOf(m.trace(), "ExecutorGetTx(");
    // A load needs the update engine (or, privately, non-persistent changes).
    int32_t allowed = 0;
    EXPECT_LT(s.loadBegin("T", {"K"}, &allowed, &why), 0);
    EXPECT_TRUE(skh::Has(why, c.text)) << why;
    EXPECT_EQ(skh::CountOf(m.trace(), "ExecutorGetTx("), before);
  }
}

// The engine keeps the password a login changes out of its hands: here it
// is changed beside the login, as an engine that honours the change would.
TEST(Router, APasswordChangedAtLoginIsTheOneReplayed) {
  Manager m("");
  ASSERT_TRUE(m.ready()) << m.errors();
  std::string out;
  ASSERT_EQ(m.console("dba/", "create authorization carol /\"Carol-Pw5\";\ncommit;\n.exit\n", &out, m.enginePort()), 0)
      << out;
  std::string why;
  uint32_t receipt = skt::ClientLoginChangingPassword("carol", "Carol-Pw5", "Carol-Pw6", &why);
  ASSERT_NE(receipt, 0u) << why;
  EXPECT_TRUE(m.traced("--Verify/Alter authorization (carol) set password. SQL Client Host")) << m.trace();
  ASSERT_EQ(m.console("dba/", "alter authorization carol set password \"Carol-Pw6\";\ncommit;\n.exit\n", &out,
                      m.enginePort()),
            0)
      << out;
  // A request on a new engine connection logs in with the new password.
  EXPECT_GE(skt::ClientSyntax(receipt, "SELECT 1 FROM SYSTEM.TABLES", &why), 0) << why << "\n" << out << m.trace();
  skt::ClientLogout(receipt);
  for (const char* secret : {"Carol-Pw5", "Carol-Pw6"}) EXPECT_FALSE(skh::Has(m.trace(), secret)) << secret;
}

}  // namespace
