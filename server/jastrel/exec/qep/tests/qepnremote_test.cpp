// A session's remote connections over the real in-process engine call
// interface and engine thread pool, the scripted dispatch answering for the
// other servers (areas naming this server, one logged-in slot each), the
// catalog's double serving system.connections: the list, both commit
// phases, the disconnection, the cycle check, the result check and opening
// a connection up to its login.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/cm/cm.h"
#include "server/jastrel/exec/qep/tests/rmt_fixture.h"

namespace {

// The tests here call the rmt functions on env_ and compare the scripted calls, in order, as pairs
// of command and receipt. In those pairs 60 prepares, 61 commits, 2 rolls back and 56 logs out,
// and the connection with id n has receipt n times 0x100. g_answer, keyed by receipt and command,
// makes a chosen call fail. The Open tests go through rmtConnect, which reads the catalog row,
// logs in and links the connection into user_.pRemoteConnect. The Live test does the same against
// a listener of this process, which must be open before its port can be written into the settings.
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
  // The key is receipt, then command: connection 2 answers its prepare with -40, while the other
  // two have no failing answer.
  g_answer[{0x200, 60}] = -40;
  const Raised r = run([&] { rmtTransPrep(&env_); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -156);
  EXPECT_EQ(r.text, "Forced Rollback");
  EXPECT_EQ(standinLastCond().sqlstate, "40001");
  EXPECT_EQ(g_rollbacks, 1);
  EXPECT_EQ(g_rollbackQuery, -1);
  // The local rollback is the last engine call recorded, so no other engine work follows it.
  EXPECT_EQ(fakeCallNames().back(), "rel_rollback");
  // The third was never asked to prepare; all three rolled back and stay.
  EXPECT_EQ(remoteCalls(), (std::vector<std::pair<int32_t, int64_t>>{
                               {60, 0x100}, {60, 0x200}, {2, 0x100}, {2, 0x200}, {2, 0x300}}));
  // A connection leaves the list when its own commit or rollback fails. Here the rollbacks
  // succeed, so even the one that refused to prepare stays usable.
  EXPECT_EQ(listIds(), (std::vector<int64_t>{1, 2, 3}));
}

// The failed commit of connection 1 must not keep connection 2 from committing, because by then
// both have agreed to the prepare. The warning is set in all three rounds, while the trace line
// needs the info bit and PCI mode off.
TEST_F(Remote, AFailedRemoteCommitDropsThatConnectionWithAWarning) {
  struct Case {
    int64_t level;
    int64_t pci;
    bool traced;
  };
  for (const Case& c : {Case{XTRC_INFO, 0, true}, Case{0, 0, false}, Case{XTRC_INFO, 1, false}}) {
    SCOPED_TRACE(c.level + c.pci);
    // Clears the calls of the round before, among them the logout of connection 2 that ends it.
    // Without this the exact list compared below would not match.
    ScriptedDispatch::reset();
    for (int32_t cmd : {2, 56, 60, 61})
      ScriptedDispatch::set(cmd, [cmd](ThreadInfo* t) {
        // The answer is looked up when the call arrives, not when the handler is set, so entries
        // added to g_answer further down still count. cmd is captured by value because the handler
        // outlives the loop variable.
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
    // A global that outlives this test, so it is set back as soon as the calls are done.
    PCI_Enabled = 0;
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(listIds(), std::vector<int64_t>{2});
    // The logout of connection 1 falls between the two commits: a connection is dropped on the
    // spot, before the next one is asked.
    EXPECT_EQ(remoteCalls(), (std::vector<std::pair<int32_t, int64_t>>{
                                 {60, 0x100}, {60, 0x200}, {61, 0x100}, {56, 0x100}, {61, 0x200}}));
    // The condition has the warning class 01, which is why nothing was raised above.
    EXPECT_EQ(standinLastCond().sqlstate, "01000");
    EXPECT_EQ(standinLastCond().text, "Remote Commit error: -7 (remote)");
    EXPECT_EQ(traced.find("Remote Commit error: -7\n") != std::string::npos, c.traced) << traced;
    // Connection 2 survived the round. It has to go, or the next round would add its two
    // connections to a list that is not empty.
    rmtDisconnect(&env_);
    g_answer.clear();
  }
}

// Connection 2 fails twice, first its rollback and then the logout that drops it. Neither result
// may raise, since a rollback has nothing further to fall back on.
TEST_F(Remote, AFailedRollbackAndLogoutAreTracedNeverRaised) {
  addConnection(1);
  addConnection(2);
  g_answer[{0x200, 2}] = -9;
  g_answer[{0x200, 56}] = -4;
  level(XTRC_INFO);
  const Raised r = run([&] { rmtTransEnd(&env_, 0); });
  EXPECT_FALSE(r.raised);
  // Connection 2 is gone although its logout failed too: the entry is removed whatever the other
  // server answers.
  EXPECT_EQ(listIds(), std::vector<int64_t>{1});
  // One search string covers both lines, which also fixes their order and that nothing is traced
  // between them.
  EXPECT_NE(traced.find("Remote Rollback error: -9\nrmtDisconnect error: -4\n"), std::string::npos) << traced;
}

// Logging out follows the list from its head and leaves the list pointer null, so a later call
// finds no stale entry.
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
  // The check gets a copy of the area, as a caller would hold it, and not the one inside the list
  // entry.
  EngApiCA ca = r->stCA;
  struct Case {
    const char* node;
    bool cycle;
  };
  // The name runs from a leading bracket to the closing one, or to the end when that is absent, so
  // "[ALPHA" still matches alpha. It must match in full: ALPH is too short and ALPHAX too long.
  // Without the leading bracket, or with nothing between the brackets, there is no cycle.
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
  // The expected text comes from the same formatter, so the test fixes that the remote text is
  // passed on whole, not how it is worded.
  x_dgeterr(&ca, -5, want);
  const Raised r = run([&] { rmtCheckRet(&env_, &ca, -5); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(r.text, want);
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_EQ(standinLastCond().text, want);
  // The area still holds its error text here. Only the sign of the result decides, so a leftover
  // text does no harm.
  for (int64_t rc : {0, 7}) EXPECT_FALSE(run([&] { rmtCheckRet(&env_, &ca, rc); }).raised);
}

// ---------------------------------------------------------------- wrappers

// Begin and end of every scripted prepare, by receipt, in time order.
std::mutex g_spanLock;
// Written under g_spanLock by the threads that run the calls. The test reads and clears it without
// the lock, which is sound only because both callers have been joined by then.
std::vector<std::pair<int64_t, char>> g_spans;
void slowPrepare() {
  ScriptedDispatch::set(25, [](ThreadInfo* t) {
    const int64_t receipt = t->pstQueryValues->stApiCA.receipt;
    {
      std::lock_guard<std::mutex> g(g_spanLock);
      g_spans.emplace_back(receipt, 'b');
    }
    // The lock is not held during the sleep. If it were, two prepares could never overlap here and
    // the test of two connections would fail for a reason of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> g(g_spanLock);
    g_spans.emplace_back(receipt, 'e');
    // The callers compare the prepare's result with this 3.
    return int64_t{3};
  });
}
// Two threads, each with an engine context of its own, preparing on a and b.
void prepareInParallel(EngApiCA a, EngApiCA b) {
  // Both areas are taken by value, so two threads on one connection share no area. What keeps
  // their calls apart has to belong to the connection.
  auto call = [](EngApiCA ca, uint64_t id) {
    envblock e{};
    e.ulThreadId = id;
    // Two prepares in a row give each thread a second chance to run into the other one.
    for (int i = 0; i < 2; i++) EXPECT_EQ(rmtEngApiPrepare(&e, &ca, "select 1"), 3);
  };
  std::thread t1(call, a, 101), t2(call, b, 102);
  t1.join();
  t2.join();
}

TEST_F(Remote, CallsOnOneConnectionNeverInterleaveAndTwoConnectionsOverlap) {
  RemoteConnect* one = addConnection(1);
  RemoteConnect* two = addConnection(2);
  slowPrepare();
  g_spans.clear();
  prepareInParallel(one->stCA, one->stCA);
  // Two threads with two prepares each and two marks per prepare make 8.
  ASSERT_EQ(g_spans.size(), 8u);
  // Calls that wait for each other leave strict pairs of begin and end. An overlap would put a 'b'
  // where an 'e' is expected.
  for (size_t i = 0; i < g_spans.size(); i += 2) {
    EXPECT_EQ(g_spans[i].second, 'b');
    EXPECT_EQ(g_spans[i + 1].second, 'e');
  }
  g_spans.clear();
  prepareInParallel(one->stCA, two->stCA);
  ASSERT_EQ(g_spans.size(), 8u);
  // Two begins side by side mean that the second prepare started before the first had ended.
  bool overlapped = false;
  for (size_t i = 0; i + 1 < g_spans.size(); i++)
    overlapped |= g_spans[i].second == 'b' && g_spans[i + 1].second == 'b';
  EXPECT_TRUE(overlapped);
}

// All eight calls get the same refusal of -12, yet the four DC calls raise it and the other four
// hand it back. The semaphore count at the end shows that the connection is released on both ways
// out, also when a call leaves by raising.
TEST_F(Remote, TheColumnExportCallsRaiseAndTheOthersReturnAFailure) {
  RemoteConnect* r = addConnection(1);
  for (int32_t cmd : {1, 24, 27, 4, 48, 49, 50, 51})
    ScriptedDispatch::set(cmd, [](ThreadInfo* t) {
      snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError, "%s",
               "export refused");
      return int64_t{-12};
    });
  EngApiCA ca = r->stCA;
  char want[1024];
  // A second area with the same text yields the message expected from the raising calls.
  EngApiCA failed{};
  snprintf(failed.acHardError, sizeof failed.acHardError, "%s", "export refused");
  x_dgeterr(&failed, -12, want);
  sqlda* none = nullptr;
  const std::vector<std::function<int64_t()>> raising{
      [&] { return rmtEngApiDCDescribe(&env_, &ca, 4, none); }, [&] { return rmtEngApiDCExec(&env_, &ca, 4, none); },
      [&] { return rmtEngApiDCValues(&env_, &ca, 4, 7, none); },
      [&] { return rmtEngApiDCTokens(&env_, &ca, 4, 2, none); }};
  // Each call gets a run of its own, because the first raise would otherwise skip the remaining
  // ones.
  for (const auto& f : raising) {
    const Raised x = run([&] { f(); });
    EXPECT_TRUE(x.raised);
    EXPECT_EQ(x.code, -355);
    EXPECT_EQ(x.text, want);
    EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  }
  int64_t rc[4] = {};
  const Raised x = run([&] {
    rc[0] = rmtEngApiExecvar(&env_, &ca, 4, none);
    rc[1] = rmtEngApiDescrib(&env_, &ca, 4, none);
    rc[2] = rmtEngApiFetch(&env_, &ca, 4, none);
    rc[3] = rmtEngApiQend(&env_, &ca, 4);
  });
  EXPECT_FALSE(x.raised) << x.text;
  for (int64_t v : rc) EXPECT_EQ(v, -12);
  // Every call released the connection.
  EXPECT_EQ(r->mtxConnection.iSemCtr, 0);
}

TEST_F(Remote, APrepareIsTracedWithItsTextOnlyOutsideDataProtection) {
  RemoteConnect* r = addConnection(1);
  ScriptedDispatch::set(25, [](ThreadInfo*) { return int64_t{6}; });
  ScriptedDispatch::set(4, [](ThreadInfo*) { return int64_t{0}; });
  EngApiCA ca = r->stCA;
  char head[160];
  struct Case {
    int64_t level;
    int64_t pci;
    const char* text;  // null: nothing traced
  };
  for (const Case& c : {Case{XTRC_REMOTE, 0, "select secret"}, Case{XTRC_REMOTE, 1, ""}, Case{XTRC_INFO, 0, nullptr}}) {
    SCOPED_TRACE(c.level + c.pci);
    level(c.level);
    PCI_Enabled = c.pci;
    EXPECT_EQ(run([&] {
                EXPECT_EQ(rmtEngApiPrepare(&env_, &ca, "select secret"), 6);
                // The fetch runs at the same trace level and must leave no line: the trace is
                // checked for its name below.
                rmtEngApiFetch(&env_, &ca, 6, nullptr);
              }).raised,
              false);
    PCI_Enabled = 0;
    if (!c.text) {
      EXPECT_EQ(traced, "");
      continue;
    }
    // In PCI mode the line keeps its form and shows an empty pair of quotes in place of the
    // statement.
    snprintf(head, sizeof head, "-> %2.2ld %s(%p, \"%s\")\n", static_cast<long>(kConn), "EngApiPrepare",
             static_cast<void*>(&ca), c.text);
    // Searching backwards from position 0 can match only there, so this asks whether the trace
    // starts with the line.
    EXPECT_EQ(traced.rfind(head, 0), 0u) << traced;
    EXPECT_NE(traced.find("<- 05"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("Fetch"), std::string::npos) << traced;
  }
}

// The refusal comes before any login is tried, and the condition names the id that was asked for.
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

TEST_F(Open, TheLoginOnAnotherServerFailsCleanlyUntilItsClientExists) {
  addRow(5, "remote-host   ", stored("s3cret"));
  EngApiCA ca{};
  // A leftover value, to show that the area is cleared before the login uses it.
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
  // The row holds the name with trailing blanks, which are cut off before the login.
  EXPECT_STREQ(l.net.server, "remote-host");
  EXPECT_STREQ(l.net.thisnode, "[THIS SERVER]");
  EXPECT_EQ(l.net.ninterrupt, 42);
  EXPECT_EQ(l.net.timeout, 10);
  EXPECT_EQ(l.net.rbufsize, 0);
  EXPECT_EQ(l.net.protoflags, 8);
  EXPECT_EQ(l.net.homepath[0], '\0');
  EXPECT_EQ(l.db, "SALESDB");
  EXPECT_EQ(l.user, "BOB");
  // The decrypted password may be longer than its text, so the comparison stops at the first zero
  // byte.
  EXPECT_STREQ(l.password.c_str(), "s3cret");
  // A failed login leaves nothing in the list, so a later use cannot find a connection that was
  // never opened.
  EXPECT_EQ(user_.pRemoteConnect, nullptr);
}

TEST_F(Open, AStoredPasswordOfAnotherLengthIsReadAsBytesOfOne) {
  for (size_t len : {size_t{100}, size_t{0}, size_t{200}}) {
    SCOPED_TRACE(len);
    // Rows and logins are cleared so that each round has one row to find and one login to look at.
    catFakeTable("connections").clear();
    g_logins.clear();
    addRow(6, "remote", std::string(len, 'x'));
    EngApiCA ca{};
    EXPECT_TRUE(run([&] { rmtConnect(&env_, &ca, 6); }).raised);
    ASSERT_EQ(g_logins.size(), 1u);
    // A stored value of 0, 100 or 200 bytes is not used at all. The login gets what 128 bytes of
    // value 1 decrypt to, worked out here with the same keys and in place.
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
  // The slot is registered by hand under receipt 0x800, and the scripted login then returns that
  // receipt, so it belongs to a user who is logged in.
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
  // The catalog is read once for the two uses: the second finds the connection in the list and
  // needs neither the row nor a login.
  EXPECT_EQ(std::count(catFakeRunIds().begin(), catFakeRunIds().end(), 505), 1);
  EXPECT_EQ(t1, 1);
  EXPECT_EQ(t2, 1);
  EXPECT_EQ(second.receipt, 0x800);
  EXPECT_EQ(first.receipt, 0x800);
  EXPECT_EQ(second.pszPriority, first.pszPriority);
  auto* head = static_cast<RemoteConnect*>(user_.pRemoteConnect);
  ASSERT_NE(head, nullptr);
  // The area's pszPriority carries the address of the list entry, which is how an area leads back
  // to its connection.
  EXPECT_EQ(reinterpret_cast<const char*>(head), first.pszPriority);
  // The server name is cut to 31 characters and stays terminated.
  EXPECT_STREQ(head->acServer, "a-server-name-of-more-than-31-c");
  EXPECT_EQ(head->ConnectId, 8);
  // Dropped by a failed commit, the next use logs in again.
  g_answer[{0x800, 61}] = -3;
  run([&] { rmtTransEnd(&env_, 1); });
  EXPECT_EQ(user_.pRemoteConnect, nullptr);
  // The second login needs a registered user again, so another slot is taken under the same
  // receipt.
  ASSERT_GE(AssignFreeCmListEntry(&slot), 0);
  CmRegisterUser(slot, &pw, "");
  EXPECT_FALSE(run([&] { rmtConnect(&env_, &first, 8); }).raised);
  EXPECT_EQ(g_logins.size(), 2u);
}

// ---------------------------------------------------------------- live

// The other server is this process's own listener (connection "REMOTE"
// leads to it) over the scripted dispatch: the login crosses the
// server-to-server client and the wire.
struct SeenLogin {
  std::string node, password;
};
// Guards g_liveLogins, which the login handler fills while the test thread waits or reads.
std::mutex g_liveLock;
std::vector<SeenLogin> g_liveLogins;
// Installed as the client's sleep hook, so that its pauses take no time in the test.
void noSleep(int64_t) {}

// The order of the set-up matters: the network is opened with port 0, the port it got is read
// back, and only then can the settings name it for MAIN and REMOTE alike. TearDown undoes this
// from the other end, with the connections first.
class Live : public Open {
 protected:
  void SetUp() override {
    Open::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    std::snprintf(config_.servename, sizeof config_.servename, "MAIN");
    config_.maxusers = 10;
    for (int32_t c : {3, 9, 14, 1}) ScriptedDispatch::set(c, [](ThreadInfo*) { return int64_t{0}; });
    ScriptedDispatch::set(6, [](ThreadInfo* t) {
      const auto* pw = static_cast<const mpasswd*>(t->pstQueryValues->pvData1);
      {
        std::lock_guard<std::mutex> g(g_liveLock);
        // The password may be null, and a string must not be built from a null pointer.
        g_liveLogins.push_back({pw->nodename, pw->password ? pw->password : ""});
      }
      return ScriptedDispatch::login(t);
    });
    g_liveLogins.clear();
    WdbClientSetSleepHook(noSleep);
    settings("[Connection MAIN]\nPort=0\nAllowClearLogin=1\n");
    ASSERT_EQ(open_network(CM_PROTOCOL_TCP, &config_), 0);
    // Set only once the network is open, so that TearDown does not close one that never opened.
    open_ = true;
    const std::string port = std::to_string(CmListeningPort());
    settings("[Connection MAIN]\nPort=" + port + "\nHOST=127.0.0.1\nAllowClearLogin=1\n" +
             "[Connection REMOTE]\nHost=127.0.0.1\nPort=" + port + "\n[client]\nClientMaxUsers=3\n");
    ASSERT_EQ(start_network(CM_PROTOCOL_TCP), 1);
    RedirResetForTest();
  }
  void TearDown() override {
    // Logs out while the listener still runs, since the logout crosses the wire as well.
    rmtDisconnect(&env_);
    RedirResetForTest();
    if (open_) close_network(CM_PROTOCOL_TCP, &config_);
    WdbClientSetSleepHook(nullptr);
    Open::TearDown();
  }
  // Replaces the whole file. The stream is a temporary, so the text is written and closed when the
  // statement ends, before the network code reads it.
  void settings(const std::string& ini) { std::ofstream(support_ + "/corvane.ini") << ini; }
  srvconfig config_{};
  bool open_ = false;
};

TEST_F(Live, ASessionLogsInOnceOnTheOtherServerAndCommitsThereInTwoPhases) {
  addRow(4, "REMOTE", stored("t0p-secret"));
  EngApiCA first{}, second{};
  const Raised r = run([&] {
    EXPECT_EQ(rmtConnect(&env_, &first, 4), 1);
    rmtConnect(&env_, &second, 4);
  });
  ASSERT_FALSE(r.raised) << r.text;
  {
    std::lock_guard<std::mutex> g(g_liveLock);
    ASSERT_EQ(g_liveLogins.size(), 1u);
    EXPECT_EQ(g_liveLogins[0].password, "t0p-secret");
    // The node name starts with the server in brackets, the form that rmtCheckCycle takes apart.
    EXPECT_EQ(g_liveLogins[0].node.rfind("[THIS SERVER]:", 0), 0u) << g_liveLogins[0].node;
  }
  EXPECT_EQ(second.receipt, first.receipt);
  // The calls of the remote-table code reach the other server.
  ScriptedDispatch::set(25, [](ThreadInfo*) { return int64_t{0}; });
  int64_t prepared = -1;
  EXPECT_FALSE(run([&] { prepared = rmtEngApiPrepare(&env_, &second, "SELECT A FROM T"); }).raised);
  EXPECT_GE(prepared, 0) << second.acHardError;
  // The login and the prepare above have left calls too, so the two phases are compared from this
  // position on.
  const size_t before = ScriptedDispatch::calls().size();
  ASSERT_FALSE(run([&] {
                 rmtTransPrep(&env_);
                 rmtTransEnd(&env_, 1);
               }).raised);
  std::vector<int32_t> after;
  const std::vector<cmtest::DispatchCall> calls = ScriptedDispatch::calls();
  for (size_t i = before; i < calls.size(); i++) after.push_back(calls[i].iCommand);
  // Two connects gave one connection, so each phase reaches the other server once.
  EXPECT_EQ(after, (std::vector<int32_t>{60, 61}));
}

}  // namespace
