// The administration interface as a tool meets it: command 101 requests on
// a raw connection to a manager of real engines, logged in with function
// 1001.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/loginrelay.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/strmsg.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

using Arg = std::variant<int, std::string>;
using Fields = std::vector<std::string>;

// A tool's connection: the hello, then requests of command 101.
class Tool {
 public:
  explicit Tool(int port, uint32_t from = 0) {
    con_.Socket = from ? SockConnectFrom("127.0.0.1", static_cast<uint16_t>(port), from)
                       : SockConnect("127.0.0.1", static_cast<uint16_t>(port));
    if (con_.Socket < 0) return;
    timeval t{30, 0};
    setsockopt(con_.Socket, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    const uint8_t hello[20] = {3, 3, 8, 0, 1, 0, 0xAA, 0x0D, 0, 0, 0x20, 0x4C, 1, 0x40, 1, 1, 0, 1, 0, 0};
    char answer[36];
    if (send(con_.Socket, hello, 20, 0) != 20 || recv(con_.Socket, answer, 36, MSG_WAITALL) != 36) return;
    token_.assign(answer + 20, 16);
    ok_ = true;
  }
  ~Tool() { SockCloseSock(&con_); }
  bool ok() const { return ok_; }

  // One request: the return code (-100000 when no reply came), the answer
  // fields (the version first) in *answer.
  int call(int fn, const std::vector<Arg>& args, Fields* answer = nullptr, int version = 9, bool data1 = true,
           const std::string& password = "", const char* key = "CORVANE") {
    StrMsg m;
    StrMsgInit(&m);
    StrMsgSetBufferEx(&m, 0, nullptr, version);
    for (const Arg& a : args) {
      if (const int* n = std::get_if<int>(&a))
        StrMsgAddInt(&m, *n);
      else
        StrMsgAddString(&m, std::get<std::string>(a).c_str());
    }
    uint8_t block[kLoginBlock];
    const bool login = fn == 1001;
    if (login) MsgConEncryptBlock(block, 3, 0, password.c_str(), key, token_.c_str(), 1);
    MsgCon* c = MsgConNew(3, 0);
    MsgCreateClientApi(c, fn, data1 ? StrMsgGetBuffer(&m) : nullptr, data1 ? StrMsgGetLength(&m) : 0,
                       login ? block : nullptr, login ? kLoginBlock : 0, nullptr);
    StrMsgFree(&m);
    int rc = -100000;
    char* packet = nullptr;
    if (SockWriteSock(&con_, c->ClientMsg, c->ClientMsgSize, 0) == c->ClientMsgSize) {
      int n = SockReadCorData(&con_, &packet, 30, 0, 1 << 24);
      if (n > kMsgHdrSize) {
        MsgConSetServerMsg(c, reinterpret_cast<uint8_t*>(packet), n);
        packet = nullptr;
        rc = c->ServerReturnCode;
        int size = 0;
        const char* data = static_cast<const char*>(MsgConGetData1(c, &size, 1));
        if (answer) {
          answer->clear();
          std::string cur;
          for (int i = 0; i < size; ++i) {
            if (data[i]) {
              cur += data[i];
            } else {
              answer->push_back(cur);
              cur.clear();
            }
          }
        }
      }
    }
    std::free(packet);
    MsgConFreeThis(c);
    return rc;
  }
  // Function 1001: the privilege answered.
  int login(const std::string& user, const std::string& password, int version = 9, int mgmtPort = -1) {
    Fields f;
    std::vector<Arg> args{user};
    if (version < 5) args.push_back(std::string());
    for (int n : {mgmtPort, 0, 0}) args.push_back(n);
    if (call(1001, args, &f, version, true, password, mgmtPort == -1 ? "CORVANE" : "SKARVELAGENT") == -100000 ||
        f.size() < 3)
      return -100000;
    EXPECT_EQ(f[2], "0");
    return std::atoi(f[1].c_str());
  }

 private:
  SockCon con_;
  std::string token_;
  bool ok_ = false;
};

class AdminSite {
 public:
  explicit AdminSite(const std::string& extra = "", int engines = 1)
      : site_(skh::Engine::Real), port_(e2e::FreeLoopbackPort()) {
    site_.writeIni(site_.managerIni("TEST", port_,
                                    "DATABASENAME=corvane\nTRACELEVEL=255\nSTARTPORT=" +
                                        std::to_string(e2e::FreeLoopbackPort()) + "\n" + extra,
                                    engines));
    manager_ = std::make_unique<skh::Manager>(site_, std::vector<std::string>{"TEST"});
    ready_ = manager_->waitFor("O0008I Skarvel Ready", log(), 60);
  }
  ~AdminSite() {
    std::string err = manager_->errors();
    EXPECT_FALSE(skh::Has(err, "Sanitizer")) << err;
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string support() const { return site_.support(); }
  std::string log() const { return site_.databasePath() + "/corvane.otl"; }
  std::string logText() const { return e2e::ReadText(log()); }
  bool logged(const std::string& text, int seconds = 20) const { return manager_->waitFor(text, log(), seconds); }
  std::string folder() const { return site_.databasePath(); }
  skh::Manager& manager() { return *manager_; }
  // Runs the console's script as `login`.
  std::string console(const std::string& login, const std::string& script) const {
    std::string out;
    e2e::RunProgram(CORVISQL_PATH, {"-b0", "CORVANE", "corvane", login}, script,
                    {"CORVANE=SUPPORT:" + site_.support() + " PORT:" + std::to_string(port_)}, &out, 60);
    return out;
  }

 private:
  skh::Site site_;
  int port_;
  std::unique_ptr<skh::Manager> manager_;
  bool ready_ = false;
};

int countFiles(const std::string& folder, const std::string& prefix) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += std::string(e->d_name).rfind(prefix, 0) == 0;
    closedir(d);
  }
  return n;
}

TEST(Admin, FunctionsAnswerByPrivilegeAndArguments) {
  AdminSite site("SKARRUNMODE=PublicUpdate\n");
  ASSERT_TRUE(site.ready()) << site.logText();
  std::string out = site.console("dba/", "create authorization carol/Secret7;\ncommit;\n.exit\n");
  EXPECT_TRUE(skh::Has(out, "SQL:2> commit;\nSnapshot")) << out;

  // Not logged in: only the login (and its kin) is served.
  Tool none(site.port());
  ASSERT_TRUE(none.ok());
  Fields f;
  EXPECT_EQ(none.call(11, {}, &f), -1);
  EXPECT_EQ(none.call(6, {}, nullptr, 9, false), -1) << "no Data1";

  auto dbaTool = std::make_unique<Tool>(site.port());
  ASSERT_EQ(dbaTool->login("DBA", ""), 2);
  struct Case {
    int fn;
    std::vector<Arg> args;
    int rc;  // -2: no reply, the connection ends
    Fields answer;  // after the version field; empty: not checked
  };
  const Case cases[] = {
      {6, {}, 3, {"255"}},
      {7, {300}, -1, {}},
      {8, {128}, 127, {}},
      {7, {128}, 255, {}},
      {10, {4}, -9999, {}},
      {10, {3}, 3, {}},
      {9, {}, 1, {"3"}},
      {5, {7}, -1, {}},
      {50, {0}, 1, {}},
      {50, {5}, 0, {}},
      {50, {150}, -9999, {}},
      {62, {5}, 0, {}},
      {58, {0}, 1, {"1"}},
      {59, {0, 0}, -2, {}},
      {61, {0, 9}, -1, {}},
      {61, {0, 2}, 2, {}},
      {106, {0}, 1, {"0"}},
      {107, {0, 1}, 1, {}},
      {107, {0, 2}, -2, {}},
      {111, {0, 65}, -2, {}},
      {104, {9}, -9999, {}},
      {202, {250}, -9999, {}},
      {203, {0, 0}, -2, {}},
      {300, {1 << 30}, 9999, {}},
      {167, {0}, 0, {"-1"}},
      {51, {0}, -1, {}},
      {56, {0}, -2, {}},  // the node has engines: refused without a reply
      {999, {}, -1, {}},
      {1002, {}, 0, {}},
      {1006, {0, 0}, 0, {"0"}},
      {1007, {200, 0}, -9999, {"-9999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    if (c.rc == -2) {
      EXPECT_EQ(dbaTool->call(c.fn, c.args, &f), -100000);
      dbaTool = std::make_unique<Tool>(site.port());
      ASSERT_EQ(dbaTool->login("DBA", ""), 2);
      continue;
    }
    EXPECT_EQ(dbaTool->call(c.fn, c.args, &f), c.rc);
    if (!c.answer.empty()) EXPECT_EQ(Fields(f.begin() + 1, f.end()), c.answer);
  }
  Tool& dba = *dbaTool;
  EXPECT_TRUE(site.logged("O2100E There has been an api call with a bad parameter api number 10"));
  EXPECT_TRUE(site.logged("S0000W Skarvel API received an invalid Request"));
  // Status answers: the manager record, the full status, an undefined node.
  EXPECT_EQ(dba.call(11, {}, &f), 0);
  ASSERT_GT(f.size(), 40u);
  EXPECT_EQ(f[0], "9");
  EXPECT_TRUE(std::find(f.begin(), f.end(), "TEST") != f.end());
  EXPECT_EQ(dba.call(62, {7}, &f), 0);
  EXPECT_EQ(f, Fields{"9"});
  EXPECT_EQ(dba.call(12, {-1}, &f), 1);  // positive: the status tools print it
  EXPECT_GT(f.size(), 100u);
  const int sessions = dba.call(257, {0, 0}, &f);  // the count, as the list's first field
  EXPECT_GE(sessions, 1);
  ASSERT_GT(f.size(), 1u);
  EXPECT_EQ(f[1], std::to_string(sessions));
  EXPECT_EQ(dba.call(302, {0, 0, 0}, &f), 0);
  EXPECT_GE(std::atoi(f[1].c_str()), 2) << "the console's statements";

  // Roll: the log and trace files, any case of the letters.
  EXPECT_EQ(dba.call(14, {std::string("lt")}, &f), 0);
  EXPECT_EQ(f, (Fields{"9", "LT"}));
  EXPECT_EQ(countFiles(site.folder(), "corvane.otl."), 1);
  EXPECT_EQ(countFiles(site.folder(), "corvane.otc."), 1);
  EXPECT_TRUE(site.logged("S0000I *** Log Startup ***"));
  EXPECT_EQ(dba.call(6, {}, &f), 3) << "the connection goes on after the roll";

  // A user without DBA rights reads status only; the node functions need 2.
  Tool carol(site.port());
  ASSERT_EQ(carol.login("CAROL", "Secret7"), 0);
  EXPECT_EQ(carol.call(6, {}, &f), -6);
  EXPECT_EQ(f.size(), 0u) << "an empty answer";
  EXPECT_EQ(carol.call(11, {}, &f), 0);
  EXPECT_EQ(carol.call(1003, {std::string("x"), std::string("y"), std::string(""), 0, 0}, &f), -6);
  EXPECT_EQ(carol.call(1008, {1, 1}, &f), -6);

  // A login the engine refuses is no login.
  Tool wrong(site.port());
  EXPECT_LT(wrong.login("CAROL", "nope"), 0);
  EXPECT_EQ(wrong.call(11, {}, &f), -1);
  // An old caller without a management port while logins are checked.
  Tool old(site.port());
  EXPECT_EQ(old.login("DBA", "", 4), -1);
  EXPECT_EQ(old.call(11, {}, &f), -1);
  // A manager's login needs the agent credentials.
  Tool peer(site.port());
  EXPECT_EQ(peer.login("not-the-password", "x", 9, 7000), -1);
  Tool agent(site.port());
  EXPECT_EQ(agent.login("48213", "48213", 9, 7000), 2);

  // An engine's end is reported only from its node.
  Tool stranger(site.port(), htonl(0x7F000002));
  ASSERT_TRUE(stranger.ok());
  EXPECT_EQ(stranger.call(1005, {0, 5, std::string("ended"), 1}, &f), -1);
  EXPECT_FALSE(skh::Has(site.logText(), "O0304E")) << site.logText();

  // An engine start for a remote manager without a working folder is
  // logged with the secrets of its parameters masked.
  EXPECT_EQ(dba.call(1003, {std::string("PORT:1 LDAPSERVICEPASSWORD:\"Zq9Secret\""), std::string("NoSuchEngine"),
                            std::string(""), 0, 249},
                     &f),
            0);
  EXPECT_TRUE(site.logged("skarvel provided an empty database: \"PORT:1 LDAPSERVICEPASSWORD:**\" - NoSuchEngine"))
      << site.logText();
  EXPECT_FALSE(skh::Has(site.logText(), "Zq9Secret"));
}

// The administration client in a tool's process: by connection name, with a
// control table made for it and freed at the last close.
TEST(Admin, AToolConnectsByConnectionName) {
  AdminSite site;
  ASSERT_TRUE(site.ready()) << site.logText();
  ASSERT_FALSE(CvtAllocated.load());
  setenv("CORVANE", ("SUPPORT:" + site.support() + " PORT:" + std::to_string(site.port()) + " HOST:127.0.0.1").c_str(),
         1);
  int privilege = 0;
  const int entry = SkarApiOpen("CORVANE", "corvane", "DBA", "", &privilege);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(privilege, 2);
  ASSERT_TRUE(CvtAllocated.load());
  EXPECT_EQ(cvt->IsApiClient, 1);
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  EXPECT_EQ(SkarApiCall(&cvt->AgentCon[entry].AgentSock, 11, &m, nullptr, nullptr, 0, nullptr, entry, 0), 0);
  EXPECT_GT(StrMsgGetLength(&m), 200);
  StrMsgFree(&m);
  SkarApiClose(entry);
  EXPECT_FALSE(CvtAllocated.load()) << "no control table left behind";
  // A connection name without a port.
  setenv("CORVANE", ("SUPPORT:" + site.support()).c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SkarApiOpen("NOSUCH", "corvane", "DBA", "", &privilege), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("The parameter PORT is not found."), std::string::npos);
  unsetenv("CORVANE");
}

TEST(Admin, AStopFromAnAdministratorEndsTheManagerAfterTheReply) {
  AdminSite site;
  ASSERT_TRUE(site.ready()) << site.logText();
  Tool dba(site.port());
  ASSERT_EQ(dba.login("DBA", ""), 2);
  Fields f;
  EXPECT_EQ(dba.call(3, {10}, &f), -1);
  EXPECT_EQ(dba.call(3, {8}, &f), 0);
  EXPECT_EQ(site.manager().wait(60), 0);
  EXPECT_TRUE(skh::Has(site.logText(), "O0051I")) << site.logText();
  Tool late(site.port());
  EXPECT_FALSE(late.ok() && late.call(11, {}) != -100000) << "nothing answers after the stop";
}

TEST(Admin, RefreshAndSubclassEnginesWithRealEngines) {
  AdminSite site("", 2);
  ASSERT_TRUE(site.ready()) << site.logText();
  Tool dba(site.port());
  ASSERT_EQ(dba.login("DBA", ""), 2);
  Fields f;
  EXPECT_EQ(dba.call(13, {-1}, &f), 0);
  EXPECT_TRUE(site.logged("O0404I SkarRefresh requested version -1.0. Previous version was:")) << site.logText();
  EXPECT_EQ(dba.call(169, {std::string("Q"), -1, 3}, &f), 0);
  EXPECT_TRUE(site.logged("O0401I The number of active Server for SubClass Q is changed from 2 to 3."))
      << site.logText();
  // The added engine is started at once (no slot waits, so no O0403I).
  EXPECT_EQ(dba.call(207, {0}, &f), 0);
  EXPECT_EQ(f[1], "3");
  EXPECT_EQ(dba.call(169, {std::string("Q"), -1, 1}, &f), 0);
  EXPECT_TRUE(site.logged("O0402I The SkarEng ", 60)) << site.logText();
  EXPECT_EQ(dba.call(169, {std::string("NOSUCH"), -1, 1}, &f), -3);
  EXPECT_EQ(dba.call(169, {std::string("Q"), -1, -7}, &f), -4);
}

}  // namespace
