// A session's remote connections over the real in-process engine call
// interface and engine thread pool, the scripted dispatch answering for the
// other servers (areas naming this server, one logged-in slot each), the
// catalog's double serving system.connections: the list, both commit
// phases, the disconnection, the cycle check, the result check and opening
// a connection up to its login.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "server/comm/cm/testing/pooltesting.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/lib/encrypt/wdbencrypt.h"
#include "server/lib/encrypt/wdbkey.h"
#include "server/lib/wdbu/xdate.h"

namespace {

using bridge_test::Bridge;
using bridge_test::Raised;
using bridge_test::traced;
using cmtest::ScriptedDispatch;

// What the scripted servers answer, by receipt and command; 0 when unset.
std::map<std::pair<int64_t, int32_t>, int64_t> g_answer;
// (command, receipt) in the order the dispatch saw them.
std::vector<std::pair<int32_t, int64_t>> remoteCalls() {
  std::vector<std::pair<int32_t, int64_t>> out;
  for (const cmtest::DispatchCall& c : ScriptedDispatch::calls()) out.emplace_back(c.iCommand, c.lReceipt);
  return out;
}

// The rollback the bridge's entry runs: the local one, then the remote one.
int g_rollbacks = 0;
int64_t g_rollbackQuery = 0;
void forcedRollback(envblock* env, int64_t qd) {
  g_rollbacks++;
  g_rollbackQuery = qd;
  al_rel_rollback(env, 0);
  env->xactive->trncor = 0;
  rmtTransEnd(env, 0);
}

class Remote : public Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    CmResetServerStateForTest();
    ASSERT_EQ(WdbMutexCreate(&x_hCmListSem, nullptr, false), COSI_OK);
    ASSERT_EQ(WdbMutexCreate(&x_hEngineControlSem, nullptr, false), COSI_OK);
    ASSERT_EQ(WdbEventCreate(&x_hEventServerExit, nullptr, false), COSI_OK);
    ASSERT_EQ(CreateCmUserList(), 1);
    CmResetEnginePoolForTest();
    ScriptedDispatch::reset();
    ASSERT_EQ(WdbEventCreate(&x_hEventEngineThreadStarted, nullptr, false), COSI_OK);
    ASSERT_EQ(WdbEventCreate(&x_hEventEngineThreadFree, nullptr, false), COSI_OK);
    x_lLimitEngineThreadsTo = 2;
    ASSERT_EQ(CreateEngineThreads(), 1);
    g_answer.clear();
    g_rollbacks = 0;
    g_rollbackQuery = 0;
    for (int32_t cmd : {2, 56, 60, 61})
      ScriptedDispatch::set(cmd, [cmd](ThreadInfo* t) {
        auto it = g_answer.find({t->pstQueryValues->stApiCA.receipt, cmd});
        if (it == g_answer.end() || it->second >= 0) return int64_t{0};
        snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError,
                 "refused %d", static_cast<int>(cmd));
        return it->second;
      });
    prev_ = &alUp();
    services_ = alUp();
    services_.internal_xrollbak = forcedRollback;
    alSetServices(&services_);
    catFakeInit(&env_);
    user_.trncor = 1;
  }
  void TearDown() override {
    rmtSetLoginForTest(nullptr);
    // Whatever a test left open goes quietly.
    xTraceLevel = 0;
    rmtDisconnect(&env_);
    catFakeFini(&env_);
    alSetServices(prev_);
    cmtest::StopEnginePool();
    CmResetEnginePoolForTest();
    ScriptedDispatch::reset();
    CmResetServerStateForTest();
    Bridge::TearDown();
  }
  // A connection at the end of the list, logged in on a slot of this
  // server with receipt id * 0x100.
  RemoteConnect* addConnection(int64_t id, const char* server = "remote") {
    const int64_t receipt = id * 0x100;
    CmUser* slot = nullptr;
    EXPECT_GE(AssignFreeCmListEntry(&slot), 0);
    mpasswd pw{};
    pw.username = const_cast<char*>("ALICE");
    pw.receipt = receipt;
    pw.protocol = CM_PROTOCOL_TCP;
    CmRegisterUser(slot, &pw, "");
    auto* r = static_cast<RemoteConnect*>(hpAlloc(&env_, x_SessHeap, sizeof(RemoteConnect)));
    memset(r, 0, sizeof *r);
    XSemMutexOpen(&env_, &r->mtxConnection, 0);
    r->ConnectId = id;
    r->stCA.receipt = receipt;
    r->stCA.pszPriority = reinterpret_cast<const char*>(r);
    r->lServerType = 1;
    snprintf(r->acServer, sizeof r->acServer, "%s", server);
    RemoteConnect** link = reinterpret_cast<RemoteConnect**>(&user_.pRemoteConnect);
    while (*link) link = &(*link)->pstNext;
    *link = r;
    return r;
  }
  std::vector<int64_t> listIds() {
    std::vector<int64_t> ids;
    for (auto* r = static_cast<RemoteConnect*>(user_.pRemoteConnect); r; r = r->pstNext) ids.push_back(r->ConnectId);
    return ids;
  }
  alServices services_{};
  const alServices* prev_ = nullptr;
};

TEST_F(Remote, ASessionWithoutConnectionsMakesNoCall) {
  rmtTransPrep(&env_);
  rmtTransEnd(&env_, 1);
  rmtTransEnd(&env_, 0);
  rmtDisconnect(&env_);
  EXPECT_TRUE(ScriptedDispatch::calls().empty());
  EXPECT_EQ(user_.pRemoteConnect, nullptr);
  EXPECT_EQ(g_rollbacks, 0);
}

TEST_F(Remote, ARefusedPrepareRollsEverythingBackAndAsksNoFurther) {
  addConnection(1);
  addConnection(2);
  addConnection(3);
  g_answer[{0x200, 60}] = -40;
  const Raised r = run([&] { rmtTransPrep(&env_); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -156);
  EXPECT_EQ(r.text, "Forced Rollback");
  EXPECT_EQ(standinLastCond().sqlstate, "40001");
  EXPECT_EQ(g_rollbacks, 1);
  EXPECT_EQ(g_rollbackQuery, -1);
  EXPECT_EQ(fakeCallNames().back(), "rel_rollback");
  // The third was never asked to prepare; all three rolled back and stay.
  EXPECT_EQ(remoteCalls(), (std::vector<std::pair<int32_t, int64_t>>{
                               {60, 0x100}, {60, 0x200}, {2, 0x100}, {2, 0x200}, {2, 0x300}}));
  EXPECT_EQ(listIds(), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(Remote, AFailedRemoteCommitDropsThatConnectionWithAWarning) {
  struct Case {
    int64_t level;
    int64_t pci;
    bool traced;
  };
  for (const Case& c : {Case{XTRC_INFO, 0, true}, Case{0, 0, false}, Case{XTRC_INFO, 1, false}}) {
    SCOPED_TRACE(c.level + c.pci);
    ScriptedDispatch::reset();
    for (int32_t cmd : {2, 56, 60, 61})
      ScriptedDispatch::set(cmd, [cmd](ThreadInfo* t) {
        auto it = g_answer.find({t->pstQueryValues->stApiCA.receipt, cmd});
        return it == g_answer.end() ? int64_t{0} : it->second;
      });
    addConnection(1);
    addConnection(2);
    g_answer[{0x100, 61}] = -7;
    level(c.level);
    PCI_Enabled = c.pci;
    const Raised r = run([&] {
      rmtTransPrep(&env_);
      rmtTransEnd(&env_, 1);
    });
    PCI_Enabled = 0;
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(listIds(), std::vector<int64_t>{2});
    EXPECT_EQ(remoteCalls(), (std::vector<std::pair<int32_t, int64_t>>{
                                 {60, 0x100}, {60, 0x200}, {61, 0x100}, {56, 0x100}, {61, 0x200}}));
    EXPECT_EQ(standinLastCond().sqlstate, "01000");
    EXPECT_EQ(standinLastCond().text, "Remote Commit error: -7 (remote)");
    EXPECT_EQ(traced.find("Remote Commit error: -7\n") != std::string::npos, c.traced) << traced;
    rmtDisconnect(&env_);
    g_answer.clear();
  }
}

TEST_F(Remote, AFailedRollbackAndLogoutAreTracedNeverRaised) {
  addConnection(1);
  addConnection(2);
  g_answer[{0x200, 2}] = -9;
  g_answer[{0x200, 56}] = -4;
  level(XTRC_INFO);
  const Raised r = run([&] { rmtTransEnd(&env_, 0); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(listIds(), std::vector<int64_t>{1});
  EXPECT_NE(traced.find("Remote Rollback error: -9\nrmtDisconnect error: -4\n"), std::string::npos) << traced;
}

TEST_F(Remote, DisconnectionLogsOutOfEveryConnectionInListOrder) {
  addConnection(1);
  addConnection(2);
  addConnection(3);
  rmtDisconnect(&env_);
  EXPECT_EQ(remoteCalls(), (std::vector<std::pair<int32_t, int64_t>>{{56, 0x100}, {56, 0x200}, {56, 0x300}}));
  EXPECT_EQ(user_.pRemoteConnect, nullptr);
}

TEST_F(Remote, TheCycleCheckComparesTheOriginServerIgnoringCase) {
  RemoteConnect* r = addConnection(1, "alpha");
  EngApiCA ca = r->stCA;
  struct Case {
    const char* node;
    bool cycle;
  };
  for (const Case& c : {Case{"[ALPHA]:3", true}, Case{"ALPHA:3", false}, Case{"[]:3", false},
                        Case{"[ALPH]:3", false}, Case{"[ALPHA", true}, Case{"[ALPHAX]:3", false}}) {
    SCOPED_TRACE(c.node);
    snprintf(user_.achNodeName, sizeof user_.achNodeName, "%s", c.node);
    EXPECT_EQ(rmtCheckCycle(&env_, &ca), c.cycle);
  }
}

TEST_F(Remote, TheResultCheckRaisesTheRemoteTextOnlyForANegativeResult) {
  EngApiCA ca{};
  snprintf(ca.acHardError, sizeof ca.acHardError, "%s", "no such table");
  char want[1024];
  x_dgeterr(&ca, -5, want);
  const Raised r = run([&] { rmtCheckRet(&env_, &ca, -5); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(r.text, want);
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_EQ(standinLastCond().text, want);
  for (int64_t rc : {0, 7}) EXPECT_FALSE(run([&] { rmtCheckRet(&env_, &ca, rc); }).raised);
}

// ---------------------------------------------------------------- opening

struct Login {
  EngApiCA ca;
  xnetinfo net;
  std::string db, user, password;
};
std::vector<Login> g_logins;
int64_t g_loginReceipt = 0;  // non-zero: the login succeeds on this server's slot

int64_t recordingLogin(EngApiCA* ca, xnetinfo* net, const char* db, mpasswd* pw) {
  g_logins.push_back({*ca, *net, db, pw->username, std::string(pw->password, 128)});
  if (!g_loginReceipt) {
    // The other server refuses the login, as an unreachable one does.
    snprintf(ca->acHardError, sizeof ca->acHardError, "%s", "Connection refused by the other server");
    return -10102;
  }
  ca->lServerId = 0;  // the scripted server stands for the other one
  ca->lTransactionActive = 1;
  pw->receipt = g_loginReceipt;
  return 0;
}

constexpr uint8_t kZero = 0;

class Open : public Remote {
 protected:
  void SetUp() override {
    Remote::SetUp();
    g_logins.clear();
    g_loginReceipt = 0;
    rmtSetLoginForTest(recordingLogin);
    snprintf(x_startup.sconfig.servename, sizeof x_startup.sconfig.servename, "%s", "THIS SERVER");
    packts(created_, 2026, 11, 30, 23, 59, 58, 123456);
    env_.defaultDomains = defaultSoupDomains;
    catMakeBootstrapQeps(&env_);
    // The database's key from the setting, not the built-in one.
    const char* was = getenv("CORVANE");
    hadCorvane_ = was != nullptr;
    if (was) savedCorvane_ = was;
    setenv("CORVANE", "SUPPORT:/nonexistent StoredPasswordKey:RMTKEY", 1);
  }
  void TearDown() override {
    if (hadCorvane_)
      setenv("CORVANE", savedCorvane_.c_str(), 1);
    else
      unsetenv("CORVANE");
    Remote::TearDown();
  }
  // The key pair the row's password is ciphered with.
  WdbEncryptPermute keys() {
    ext_ts(pub_, created_, nullptr);
    WdbStoredPasswordKey(x_startup.sconfig.acDbName, priv_, sizeof priv_);
    EXPECT_STREQ(priv_, "RMTKEY");
    return {pub_, static_cast<int64_t>(strlen(pub_)), priv_, static_cast<int64_t>(strlen(priv_))};
  }
  std::string stored(const std::string& plain) {
    std::string s(128, static_cast<char>(kZero));
    memcpy(s.data(), plain.data(), plain.size());
    int64_t n = 128;
    WdbEncryptPermute k = keys();
    WdbEncrypt(0, s.data(), &n, s.data(), &n, &k);
    return s;
  }
  void addRow(int64_t id, const std::string& host, const std::string& password) {
    catFakeTable("connections")
        .push_back({catFakeBytes("LINK"), catFakeInt(id), catFakeBytes(host), catFakeBytes("SALESDB"),
                    catFakeBytes("BOB"), catFakeBytes(password),
                    catFakeBytes(std::string(reinterpret_cast<char*>(created_), 12))});
  }
  bool hadCorvane_ = false;
  std::string savedCorvane_;
  uint8_t created_[12] = {};
  char pub_[32] = {}, priv_[WDB_KEY_MAX + 1] = {};
};

TEST_F(Open, AnIdWithoutRowIsRefused) {
  EngApiCA ca{};
  const Raised r = run([&] { rmtConnect(&env_, &ca, 77); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Connection does not exist");
  EXPECT_EQ(standinLastCond().sqlstate, "62400");
  EXPECT_EQ(standinLastCond().text, "Connection: 77");
  EXPECT_TRUE(g_logins.empty());
}

TEST_F(Open, ARefusedLoginOnTheOtherServerFailsCleanly) {
  addRow(5, "remote-host   ", stored("s3cret"));
  EngApiCA ca{};
  ca.receipt = 99;
  const Raised r = run([&] { rmtConnect(&env_, &ca, 5); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(standinLastCond().sqlstate, "08006");
  EXPECT_EQ(standinLastCond().text, r.text);
  EXPECT_FALSE(r.text.empty());
  ASSERT_EQ(g_logins.size(), 1u);
  const Login& l = g_logins[0];
  EXPECT_EQ(l.ca.lServerId, 3);
  EXPECT_EQ(l.ca.receipt, 0);  // the caller's area was cleared
  EXPECT_EQ(l.net.vermark, 0xFFFFFFFF);
  EXPECT_EQ(l.net.size, 248);
  EXPECT_STREQ(l.net.server, "remote-host");
  EXPECT_STREQ(l.net.thisnode, "[THIS SERVER]");
  EXPECT_EQ(l.net.ninterrupt, 42);
  EXPECT_EQ(l.net.timeout, 10);
  EXPECT_EQ(l.net.rbufsize, 0);
  EXPECT_EQ(l.net.protoflags, 8);
  EXPECT_EQ(l.net.homepath[0], '\0');
  EXPECT_EQ(l.db, "SALESDB");
  EXPECT_EQ(l.user, "BOB");
  EXPECT_STREQ(l.password.c_str(), "s3cret");
  EXPECT_EQ(user_.pRemoteConnect, nullptr);
}

TEST_F(Open, AStoredPasswordOfAnotherLengthIsReadAsBytesOfOne) {
  for (size_t len : {size_t{100}, size_t{0}, size_t{200}}) {
    SCOPED_TRACE(len);
    catFakeTable("connections").clear();
    g_logins.clear();
    addRow(6, "remote", std::string(len, 'x'));
    EngApiCA ca{};
    EXPECT_TRUE(run([&] { rmtConnect(&env_, &ca, 6); }).raised);
    ASSERT_EQ(g_logins.size(), 1u);
    std::string want(128, '\x01');
    int64_t n = 128;
    WdbEncryptPermute k = keys();
    WdbDecrypt(want.data(), &n, want.data(), &n, &k);
    EXPECT_EQ(g_logins[0].password, want);
  }
}

TEST_F(Open, TheFirstUseLogsInAndLaterUsesFindTheConnection) {
  addRow(8, "a-server-name-of-more-than-31-characters", stored("pw"));
  CmUser* slot = nullptr;
  ASSERT_GE(AssignFreeCmListEntry(&slot), 0);
  mpasswd pw{};
  pw.username = const_cast<char*>("BOB");
  pw.receipt = 0x800;
  pw.protocol = CM_PROTOCOL_TCP;
  CmRegisterUser(slot, &pw, "");
  g_loginReceipt = 0x800;
  EngApiCA first{}, second{};
  int64_t t1 = 0, t2 = 0;
  const Raised r = run([&] {
    t1 = rmtConnect(&env_, &first, 8);
    t2 = rmtConnect(&env_, &second, 8);
  });
  ASSERT_FALSE(r.raised) << r.text;
  EXPECT_EQ(g_logins.size(), 1u);
  EXPECT_EQ(std::count(catFakeRunIds().begin(), catFakeRunIds().end(), 505), 1);
  EXPECT_EQ(t1, 1);
  EXPECT_EQ(t2, 1);
  EXPECT_EQ(second.receipt, 0x800);
  EXPECT_EQ(first.receipt, 0x800);
  EXPECT_EQ(second.pszPriority, first.pszPriority);
  auto* head = static_cast<RemoteConnect*>(user_.pRemoteConnect);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(head), first.pszPriority);
  EXPECT_STREQ(head->acServer, "a-server-name-of-more-than-31-c");
  EXPECT_EQ(head->ConnectId, 8);
  // Dropped by a failed commit, the next use logs in again.
  g_answer[{0x800, 61}] = -3;
  run([&] { rmtTransEnd(&env_, 1); });
  EXPECT_EQ(user_.pRemoteConnect, nullptr);
  ASSERT_GE(AssignFreeCmListEntry(&slot), 0);
  CmRegisterUser(slot, &pw, "");
  EXPECT_FALSE(run([&] { rmtConnect(&env_, &first, 8); }).raised);
  EXPECT_EQ(g_logins.size(), 2u);
}

}  // namespace
