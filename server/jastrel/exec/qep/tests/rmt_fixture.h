// The remote connections' fixture: the real in-process engine call
// interface and engine thread pool, the scripted dispatch answering for the
// other servers (areas naming this server, one logged-in slot each), the
// catalog's double serving system.connections, and a login that records
// what it is given. One per test program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdbkey.h"
#include "server/lib/wdbu/xdate.h"

namespace {

using bridge_test::Bridge;
using bridge_test::Raised;
using bridge_test::traced;
using cmtest::ScriptedDispatch;

// What the scripted servers answer, by receipt and command; 0 when unset.
std::map<std::pair<int64_t, int32_t>, int64_t> g_answer;
// (command, receipt) in the order the dispatch saw them.
[[maybe_unused]] std::vector<std::pair<int32_t, int64_t>> remoteCalls() {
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
  if (!g_loginReceipt) return EngApiLogin(ca, net, db, pw);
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
    // Settings that name no other server: a login there fails cleanly.
    char tmpl[] = "/tmp/rmtXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    support_ = tmpl;
    std::ofstream(support_ + "/corvane.ini") << "[client]\n";
    setenv("CORVANE", ("SUPPORT:" + support_ + " StoredPasswordKey:RMTKEY").c_str(), 1);
  }
  void TearDown() override {
    if (hadCorvane_)
      setenv("CORVANE", savedCorvane_.c_str(), 1);
    else
      unsetenv("CORVANE");
    std::filesystem::remove_all(support_);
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
  std::string support_;
  std::string savedCorvane_;
  uint8_t created_[12] = {};
  char pub_[32] = {}, priv_[WDB_KEY_MAX + 1] = {};
};


}  // namespace
