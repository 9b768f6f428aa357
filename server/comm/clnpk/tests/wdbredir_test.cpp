// The redirector through the in-process engine call interface (an area of
// server 3): the server's own listener over the scripted dispatch is the
// remote server; scripted peers refuse logins for the fail-over.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/wdbredir.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/pooltesting.h"
#include "server/comm/cm/testing/scripted_peer.h"
#include "server/comm/cm/tests/cm_test_helpers.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/util/envblock.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdblogin.h"

namespace wdbredir_test {
namespace {

using cmtest::Lines;
using cmtest::ScriptedDispatch;

void noWait(int64_t) {}

// What a scripted server received: its name, the command and the notices.
struct Seen {
  std::string server;
  int32_t command;
  int64_t notices;
  std::vector<uint8_t> block;  // data block 2 (the password block)
};
std::mutex g_seenLock;
std::vector<Seen> g_seen;

// A scripted server of the name: answers the hello with token A..P, then
// every request with `rc` (a login's receipt 0x77) until the client closes.
class Peer {
 public:
  Peer(std::string name, int connections, int32_t rc)
      : name_(std::move(name)), listener_(connections, [this, rc](int fd, int) { serve(fd, rc); }), port(listener_.port) {}
  // A peer the fail-over never reached stops waiting.
  ~Peer() { listener_.stop(); }

 private:
  void serve(int fd, int32_t rc) {
    uint8_t hello[20];
    if (!readAll(fd, hello, 20)) return;
    std::vector<uint8_t> a = {3, 1, 0x08, 0x00, 0x01, 0x00, 0xAA, 0x0D, 0x00, 0x00, 0x40, 'L', 1, 0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) a.push_back(static_cast<uint8_t>('A' + i));
    writeAll(fd, a.data(), a.size());
    for (;;) {
      std::vector<uint8_t> packet(10);
      if (!readAll(fd, packet.data(), 10)) return;
      const xmsghdr_t h = xmsghdr_decode(packet.data());
      packet.resize(10 + static_cast<size_t>(h.pktsize) + 8);
      if (!readAll(fd, packet.data() + 10, static_cast<size_t>(h.pktsize))) return;
      QueryValues q{};
      CmRequestWire wire{};
      if (DePkFixedPart(&q, &wire, packet.data(), 10 + h.pktsize, 3) < 0) return;
      Seen s{name_, q.iCommand, q.engine_notices, {}};
      if (q.iData2Size == 128) s.block.assign(packet.end() - 8 - 128, packet.end() - 8);
      {
        std::lock_guard<std::mutex> g(g_seenLock);
        g_seen.push_back(s);
      }
      const int32_t command = q.iCommand;
      CmFailRequest(&q, command == 55 ? rc : 0,
                    rc == -380 ? "The Server has rejected connection due to load balance requirements." : "");
      if (command == 55) q.lLong1 = rc >= 0 ? 0x77 : 0;
      std::vector<uint8_t> reply(4096);
      const int64_t n = PackReplyPacket(&q, 3, nullptr, reply.data(), static_cast<int64_t>(reply.size()));
      if (n <= 0) return;
      writeAll(fd, reply.data(), static_cast<size_t>(n));
    }
  }
  std::string name_;
  cmtest::ScriptedPeer listener_;

 public:
  const int port;
};

// The password the remote side deciphered, per login.
std::mutex g_passwordLock;
std::vector<std::string> g_passwords;
std::atomic<int32_t> g_engineQd{100};

class Redirector : public cmtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    char tmpl[] = "/tmp/wdbredirXXXXXX";
    dir = mkdtemp(tmpl);
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    std::snprintf(config.servename, sizeof config.servename, "MAIN");
    config.maxusers = 30;
    for (int32_t c : {3, 9, 14, 1, 23}) ScriptedDispatch::set(c, [](ThreadInfo*) -> int64_t { return 0; });
    ScriptedDispatch::set(6, [](ThreadInfo* t) -> int64_t {
      const auto* pw = static_cast<const mpasswd*>(t->pstQueryValues->pvData1);
      {
        std::lock_guard<std::mutex> g(g_passwordLock);
        g_passwords.push_back(pw->password ? pw->password : "");
      }
      return ScriptedDispatch::login(t);
    });
    // A prepare opens an engine query: the listener maps it to its client's.
    ScriptedDispatch::set(25, [](ThreadInfo* t) -> int64_t {
      t->pstQueryValues->iRealQueryId = g_engineQd.fetch_add(1);
      return 0;
    });
    {
      std::lock_guard<std::mutex> g(g_passwordLock);
      g_passwords.clear();
    }
    {
      std::lock_guard<std::mutex> g(g_seenLock);
      g_seen.clear();
    }
    WdbClientSetSleepHook(noWait);
    ServerListResetForTest();
    Settings("");
  }
  void TearDown() override {
    RedirResetForTest();
    if (open) close_network(CM_PROTOCOL_TCP, &config);
    PoolTest::TearDown();
    WdbClientSetSleepHook(nullptr);
    ServerListResetForTest();
    unsetenv("CORVANE");
    std::system(("rm -rf " + dir).c_str());
  }
  void Settings(const std::string& ini) {
    std::ofstream(dir + "/corvane.ini") << ini;
    setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
  }
  // The listener on a free port as the remote server REMOTE; the settings
  // of the redirector (section "client" and more) as given; fresh tables.
  void OpenListener(const std::string& more = "") {
    StartPool(2);
    Settings("[Connection MAIN]\nPort=0\nAllowClearLogin=1\n");
    ASSERT_EQ(open_network(CM_PROTOCOL_TCP, &config), 0);
    open = true;
    port = static_cast<int>(CmListeningPort());
    Settings("[Connection MAIN]\nPort=" + std::to_string(port) + "\nHOST=127.0.0.1\nAllowClearLogin=1\n" +
             "[Connection REMOTE]\nHost=127.0.0.1\nPort=" + std::to_string(port) + "\n" +
             "[client]\nClientMaxUsers=3\nClientMaxQueries=1\nClientTraceType=4294967295\n" + more);
    ASSERT_EQ(start_network(CM_PROTOCOL_TCP), 1);
    RedirResetForTest();
  }
  // A login of server 3 to the connection: the call's result.
  static int64_t Login(EngApiCA* ca, const char* password, const char* server = "REMOTE", int32_t command = 55) {
    *ca = EngApiCA{};
    ca->lServerId = 3;
    xnetinfo net{};
    net.vermark = 0xFFFFFFFF;
    net.size = sizeof net;
    std::snprintf(net.server, sizeof net.server, "%s", server);
    std::snprintf(net.thisnode, sizeof net.thisnode, "NODE1");
    mpasswd pw{};
    pw.username = const_cast<char*>("BOB");
    pw.password = const_cast<char*>(password);
    return command == 55 ? EngApiLogin(ca, &net, "DB1", &pw) : EngApiGetrcpt(ca, &net, "DB1", &pw, 1);
  }
  static int64_t count(int32_t command) {
    int64_t n = 0;
    for (const cmtest::DispatchCall& c : ScriptedDispatch::calls()) n += c.iCommand == command ? 1 : 0;
    return n;
  }
  std::string dir;
  srvconfig config{};
  bool open = false;
  int port = 0;
};

// ---------------------------------------------------------------- a session

TEST_F(Redirector, LoginQueryRoundTripAndLogout) {
  OpenListener();
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, "secret"), 1) << ca.acHardError;
  EXPECT_EQ(ca.receipt, 2);
  EXPECT_EQ(ca.lTransactionActive, 1);  // the remote server's type
  {
    std::lock_guard<std::mutex> g(g_passwordLock);
    EXPECT_EQ(g_passwords, std::vector<std::string>{"secret"});
  }
  EXPECT_EQ(RedirUsedEntries(), 1);
  EXPECT_EQ(WdbOpenSocketCount(), 1);

  // A query: the remote identifier gets local identifier 1.
  EXPECT_EQ(EngApiPrepare(&ca, "SELECT A FROM T"), 1) << ca.acHardError;
  int64_t remote = 0, receipt = 0;
  bool bulk = true;
  ASSERT_TRUE(RedirSlot(1, &remote, &receipt, &bulk));
  EXPECT_EQ(remote, 0);  // the remote server's first query of the session
  EXPECT_EQ(receipt, 2);
  EXPECT_FALSE(bulk);

  static std::string text;
  ScriptedDispatch::set(23, [](ThreadInfo* t) -> int64_t {
    QueryValues* r = t->pstQueryValues;
    text = r->pcString1 ? r->pcString1 : "";
    r->stApiCA.lRowCount = 12;
    return 7;
  });
  EXPECT_EQ(EngApiCommand(&ca, "DELETE FROM T"), 7);
  EXPECT_EQ(text, "DELETE FROM T");
  EXPECT_EQ(ca.lRowCount, 12);
  EXPECT_EQ(ca.receipt, 2);  // the remote receipt never reaches the caller

  // Ending it: the remote engine's query is the one ended; the slot is free.
  const int64_t engineQd = g_engineQd.load() - 1;
  EXPECT_EQ(EngApiQend(&ca, 1), 0) << ca.acHardError;
  bool ended = false;
  for (const cmtest::DispatchCall& c : ScriptedDispatch::calls())
    ended = ended || (c.iCommand == 1 && c.iRealQueryId == engineQd);
  EXPECT_TRUE(ended);
  EXPECT_EQ(findqid(1), -1);
  EXPECT_EQ(EngApiQend(&ca, 1), -16);
  EXPECT_STREQ(ca.acHardError, "Undefined query identifier or database not open.");

  EXPECT_EQ(EngApiLogout(&ca, 2), 0) << ca.acHardError;
  EXPECT_EQ(RedirUsedEntries(), 0);
  EXPECT_EQ(WdbOpenSocketCount(), 0);
  EXPECT_EQ(count(14), 1);  // the remote logout closed and quit
  EXPECT_EQ(EngApiCommand(&ca, "SELECT 1"), -95);
  EXPECT_STREQ(ca.acHardError, "Invalid receipt. (Should register first)");
  EXPECT_TRUE(Lines::has({"Clntpk", "InitGetRcpt", "Login to server REMOTE"}));
  EXPECT_TRUE(Lines::has({"Clntpk", "QutRcpt", "Logout of receipt 2"}));
  // The server's own trace goes on.
  EXPECT_TRUE(Lines::has({"CommsX"}));
}

TEST_F(Redirector, OlderLoginSendsTheNodeNameAsBlockAndTheNameAsKey) {
  OpenListener();
  EngApiCA ca;
  // The older login scrambles with the remote connection name: the listener
  // deciphers with its own, MAIN, so the remote side is named MAIN here.
  Settings("[Connection MAIN]\nHost=127.0.0.1\nPort=" + std::to_string(port) + "\n[client]\nClientMaxUsers=3\n");
  ASSERT_EQ(Login(&ca, "pw6", "MAIN", 6), 1) << ca.acHardError;
  EXPECT_EQ(ca.receipt, 2);
  EXPECT_EQ(EngApiQutrcpt(&ca, 2), 0) << ca.acHardError;
  EXPECT_EQ(WdbOpenSocketCount(), 0);
  std::lock_guard<std::mutex> g(g_passwordLock);
  EXPECT_EQ(g_passwords, std::vector<std::string>{"pw6"});
}

TEST_F(Redirector, SettingsAndTableSizes) {
  OpenListener();
  RedirSettings s = RedirCurrentSettings();
  EXPECT_EQ(s.lMaxUsers, 10);
  EXPECT_EQ(s.lMaxQDs, 32);
  EXPECT_TRUE(s.bBulkFetch);
  EXPECT_EQ(s.tTraceLevel, 0xFFFFFFFFu);
  struct Case {
    const char* ini;
    int64_t users, queries;
    bool bulk;
    uint64_t trace;
  } cases[] = {
      {"", 32, 128, true, 0},
      {"[client]\nClientMaxUsers=0\nClientMaxQueries=31\nClientBulkFetch=0\nClientTraceType=4294967296\n", 32, 32,
       false, 0},
      {"[client]\nClientMaxUsers=9\nClientMaxQueries=33\nClientBulkFetch=5\nClientTraceType=3\n", 10, 33, true, 3},
      {"[client]\nClientMaxUsers=11\nClientMaxQueries=-4\nClientTraceType=-1\n", 11, 128, true, 0},
      {"[client]\nClientTraceType=x1\n", 32, 128, true, 0},
  };
  for (const Case& c : cases) {
    Settings(c.ini);
    RedirResetForTest();
    s = RedirCurrentSettings();
    EXPECT_EQ(s.lMaxUsers, c.users) << c.ini;
    EXPECT_EQ(s.lMaxQDs, c.queries) << c.ini;
    EXPECT_EQ(s.bBulkFetch, c.bulk) << c.ini;
    EXPECT_EQ(s.tTraceLevel, c.trace) << c.ini;
  }
}

// ---------------------------------------------------------------- receipts and users

TEST_F(Redirector, ReceiptsOutsideTheTableOrOfFreeEntriesAreRefused) {
  OpenListener();
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, "pw"), 1) << ca.acHardError;
  const int64_t calls = static_cast<int64_t>(ScriptedDispatch::calls().size());
  for (int64_t receipt : {int64_t{0}, int64_t{1}, int64_t{12}, int64_t{13}, int64_t{3}, int64_t{11},
                          int64_t{0x1FFFFFFF}, int64_t{1} << 29}) {
    EngApiCA other = ca;
    other.receipt = receipt;
    EXPECT_EQ(EngApiCommand(&other, "SELECT 1"), -95) << receipt;
    EXPECT_STREQ(other.acHardError, "Invalid receipt. (Should register first)") << receipt;
  }
  EXPECT_EQ(static_cast<int64_t>(ScriptedDispatch::calls().size()), calls);  // nothing sent
  // Only the low 29 bits name the entry.
  EngApiCA high = ca;
  high.receipt = 2 | (int64_t{1} << 29);
  EXPECT_EQ(EngApiCommand(&high, "SELECT 1"), 0) << high.acHardError;
}

TEST_F(Redirector, TenEntriesForThreeUsersAndTheEleventhLoginFails) {
  OpenListener();
  std::vector<EngApiCA> areas(11);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Login(&areas[i], "pw"), 1) << i << areas[i].acHardError;
    EXPECT_EQ(areas[i].receipt, i + 2);
  }
  EXPECT_EQ(Login(&areas[10], "pw"), -90);
  EXPECT_STREQ(areas[10].acHardError, "Too many users registered.");
  EXPECT_EQ(WdbOpenSocketCount(), 10);
  // Concurrent calls on different connections.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k) good += EngApiCommand(&areas[i], "SELECT 1") == 0 ? 1 : 0;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), 30);
  EXPECT_EQ(EngApiLogout(&areas[4], areas[4].receipt), 0);
  ASSERT_EQ(Login(&areas[10], "pw"), 1) << areas[10].acHardError;
  EXPECT_EQ(areas[10].receipt, 6);  // the freed entry
}

// ---------------------------------------------------------------- the query table

TEST_F(Redirector, QueryTableSharedByConnections) {
  OpenListener();
  EngApiCA a, b;
  ASSERT_EQ(Login(&a, "pw"), 1);
  ASSERT_EQ(Login(&b, "pw"), 1);
  EXPECT_EQ(EngApiPrepare(&b, "SELECT 1"), 1);  // the first remote query of the process
  for (int32_t id = 2; id <= 32; ++id) ASSERT_EQ(EngApiPrepare(&a, "SELECT 2"), id) << a.acHardError;
  int64_t remote = 0, receipt = 0;
  bool bulk = false;
  ASSERT_TRUE(RedirSlot(32, &remote, &receipt, &bulk));
  EXPECT_EQ(remote, 30);  // a's 31st on its remote session
  EXPECT_EQ(receipt, a.receipt);
  EXPECT_EQ(EngApiCommand(&a, "SELECT 3"), 0);  // no query: no slot

  // One more: the remote query is ended and the call fails.
  const int64_t ends = count(1);
  EXPECT_EQ(EngApiPrepare(&a, "SELECT 4"), -22);
  EXPECT_STREQ(a.acHardError, "Too many queries open at same time");
  EXPECT_EQ(count(1), ends + 1);

  // The last slot works like the others.
  EXPECT_EQ(EngApiQend(&a, 32), 0) << a.acHardError;
  EXPECT_EQ(findqid(32), -1);
  EXPECT_EQ(count(1), ends + 2);

  // Query 10000 is no query: refused here, nothing sent.
  EXPECT_EQ(EngApiQend(&a, 10000), -16);
  EXPECT_STREQ(a.acHardError, "Undefined query identifier or database not open.");
  EXPECT_EQ(count(1), ends + 2);

  // Closing a's database clears a's slots only.
  EXPECT_EQ(EngApiClose(&a), 0) << a.acHardError;
  for (int32_t id = 2; id <= 31; ++id) EXPECT_EQ(findqid(id), -1) << id;
  EXPECT_EQ(findqid(1), 0);
  EXPECT_EQ(EngApiQend(&a, 2), -16);
  EXPECT_EQ(EngApiQend(&b, 1), 0) << b.acHardError;
}

// Threads sharing one connection: every call is one request on its socket,
// and each thread's open query keeps its mapping while the others come and go.
TEST_F(Redirector, ThreadsSharingAConnectionKeepTheirQueries) {
  OpenListener();
  EngApiCA shared;
  ASSERT_EQ(Login(&shared, "pw"), 1);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared, &failures] {
      EngApiCA ca = shared;
      for (int i = 0; i < 100; ++i) {
        const int64_t qd = EngApiPrepare(&ca, "SELECT A FROM T");
        if (qd < 1 || EngApiQend(&ca, static_cast<int32_t>(qd)) != 0) failures.fetch_add(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int32_t id = 1; id <= 32; ++id) EXPECT_EQ(findqid(id), -1) << id;
  EXPECT_EQ(EngApiLogout(&shared, 2), 0) << shared.acHardError;
}

// ---------------------------------------------------------------- the password block

TEST_F(Redirector, PasswordBlockBeforeScrambling) {
  uint8_t block[128];
  RedirPasswordBlock("abc", block);
  std::vector<uint8_t> want = {'a', 'b', 'c', 0};
  for (int i = 4; i < 128; ++i) want.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(std::vector<uint8_t>(block, block + 128), want);
  const std::string full(128, 'x');
  RedirPasswordBlock(full.c_str(), block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 128), full);
  RedirPasswordBlock(nullptr, block);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 1);
}

TEST_F(Redirector, NodeNamesAndBothFormsOfNetworkInformation) {
  struct Case {
    const char* node;
    int64_t index;
    const char* name;
  } cases[] = {
      {"NODE1", 3, "NODE1:3"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01:12"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0", 5, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0:5"},
      {"", 0, ":0"},
  };
  for (const Case& c : cases) {
    char name[CLNPK_SERVER_NAME];
    MakeNodeName(c.node, c.index, name);
    EXPECT_STREQ(name, c.name) << c.node;
    EXPECT_LE(std::strlen(name), 31u);
  }
  clientblock cb{};
  oldnetinfo old{};
  std::snprintf(old.server, sizeof old.server, "OLDSERVER");
  std::snprintf(old.thisnode, sizeof old.thisnode, "HERE");
  old.timeout = 9;
  old.rbufsize = 5;
  CopyNetInfoToGlobals(&cb, &old);
  EXPECT_EQ(cb.stNetInfo.vermark, 0xFFFFFFFF);
  EXPECT_EQ(cb.stNetInfo.size, 248);
  EXPECT_STREQ(cb.acServer, "OLDSERVER");
  EXPECT_STREQ(cb.stNetInfo.thisnode, "HERE");
  EXPECT_EQ(cb.stNetInfo.timeout, 9);
  EXPECT_EQ(cb.stNetInfo.rbufsize, 0);
  EXPECT_EQ(cb.stNetInfo.protoflags, 8);
  EXPECT_EQ(cb.uiMaxrbuf, 61200);
  xnetinfo net{};
  net.vermark = 0xFFFFFFFF;
  net.size = 248;
  std::snprintf(net.server, sizeof net.server, "NEWSERVER");
  net.rbufsize = 5;
  std::snprintf(net.homepath, sizeof net.homepath, "/home");
  CopyNetInfoToGlobals(&cb, &net);
  EXPECT_STREQ(cb.acServer, "NEWSERVER");
  EXPECT_EQ(cb.stNetInfo.rbufsize, 5);
  EXPECT_STREQ(cb.stNetInfo.homepath, "/home");
}

TEST_F(Redirector, PasswordOf128CharactersReachesTheRemoteSide) {
  OpenListener();
  const std::string full(128, 'p');
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, full.c_str()), 1) << ca.acHardError;
  EXPECT_EQ(EngApiLogout(&ca, 2), 0);
  std::lock_guard<std::mutex> g(g_passwordLock);
  EXPECT_EQ(g_passwords, std::vector<std::string>{full});
}

// The block a scripted server received deciphers with the token and the
// fixed key, the way the server's login does.
TEST_F(Redirector, FixedKeyBlockDeciphersOnTheRemoteSide) {
  Peer one("ONE", 1, 0);
  Settings("[Connection ONE]\nHost=127.0.0.1\nPort=" + std::to_string(one.port) + "\n[client]\nClientMaxUsers=3\n");
  RedirResetForTest();
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, "hidden", "ONE"), 1) << ca.acHardError;
  EXPECT_EQ(EngApiLogout(&ca, ca.receipt), 0) << ca.acHardError;
  std::vector<Seen> seen;
  {
    std::lock_guard<std::mutex> g(g_seenLock);
    seen = g_seen;
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].command, 55);
  EXPECT_EQ(seen[0].notices & 1, 1);
  EXPECT_EQ(seen[1].command, 56);
  ASSERT_EQ(seen[0].block.size(), 128u);
  char key[WDB_FIXED_KEY_LEN + 1];
  WdbFixedLoginKey(key);
  WdbEncryptPermute keys = WdbLoginKeys("ABCDEFGHIJKLMNOP", 16, key, WDB_FIXED_KEY_LEN);
  std::vector<uint8_t> plain = seen[0].block;
  int64_t n = 128;
  WdbDecrypt(reinterpret_cast<char*>(plain.data()), &n, reinterpret_cast<char*>(plain.data()), &n, &keys);
  uint8_t want[128];
  RedirPasswordBlock("hidden", want);
  EXPECT_EQ(plain, std::vector<uint8_t>(want, want + 128));
}

// ---------------------------------------------------------------- fail-over

TEST_F(Redirector, LoadBalanceRefusalsTryTheListThenThePrimaryWithNotice4) {
  Peer primary("PRIMARY", 2, -380), alpha("ALPHA", 1, -380), beta("BETA", 1, -380);
  auto section = [](const char* name, int p) {
    return "[Connection " + std::string(name) + "]\nHost=127.0.0.1\nPort=" + std::to_string(p) + "\n";
  };
  Settings(section("PRIMARY", primary.port) + section("ALPHA", alpha.port) + section("BETA", beta.port) +
           "[client]\nClientMaxUsers=3\nServerList=ALPHA, BETA\n");
  RedirResetForTest();
  EngApiCA ca;
  EXPECT_EQ(Login(&ca, "pw", "PRIMARY"), -380);
  EXPECT_STREQ(ca.acHardError, "The Server has rejected connection due to load balance requirements.");
  EXPECT_EQ(RedirUsedEntries(), 0);
  EXPECT_EQ(WdbOpenSocketCount(), 0);
  std::vector<Seen> seen;
  {
    std::lock_guard<std::mutex> g(g_seenLock);
    seen = g_seen;
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].server, "PRIMARY");
  std::vector<std::string> middle = {seen[1].server, seen[2].server};
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (std::vector<std::string>{"ALPHA", "BETA"}));
  EXPECT_EQ(seen[3].server, "PRIMARY");
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].command, 55);
    EXPECT_EQ(seen[i].notices & 1, 1) << i;
    EXPECT_EQ(seen[i].notices & 4, i == 3 ? 4 : 0) << i;
  }
}

TEST_F(Redirector, NetworkFailureTriesTheListInOrder) {
  Peer beta("BETA", 1, 0);
  // Nothing listens on the primary's or ALPHA's port.
  int closed = 0;
  {
    Peer gone("GONE", 0, 0);
    closed = gone.port;
  }
  Settings("[Connection PRIMARY]\nHost=127.0.0.1\nPort=" + std::to_string(closed) +
           "\n[Connection ALPHA]\nHost=127.0.0.1\nPort=" + std::to_string(closed) +
           "\n[Connection BETA]\nHost=127.0.0.1\nPort=" + std::to_string(beta.port) +
           "\n[client]\nClientMaxUsers=3\nServerList=ALPHA,BETA\n");
  RedirResetForTest();
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, "pw", "PRIMARY"), 1) << ca.acHardError;
  EXPECT_EQ(ca.receipt, 2);
  EXPECT_EQ(EngApiLogout(&ca, 2), 0);
  std::lock_guard<std::mutex> g(g_seenLock);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].server, "BETA");
  EXPECT_EQ(g_seen[0].notices & 4, 0);
}

TEST_F(Redirector, WithoutAListARefusalEndsWithOneFinalAttemptOnThePrimary) {
  Peer primary("PRIMARY", 2, -380);
  Settings("[Connection PRIMARY]\nHost=127.0.0.1\nPort=" + std::to_string(primary.port) +
           "\n[client]\nClientMaxUsers=3\n");
  RedirResetForTest();
  EngApiCA ca;
  EXPECT_EQ(Login(&ca, "pw", "PRIMARY"), -380);
  std::lock_guard<std::mutex> g(g_seenLock);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].notices & 4, 0);
  EXPECT_EQ(g_seen[1].notices & 4, 4);
}

// ---------------------------------------------------------------- the error dump

TEST_F(Redirector, ErrorDumpNeverHoldsThePassword) {
  OpenListener("[RedirTrace]\nErrorLog=" + dir + "/redir.log\n");
  ScriptedDispatch::set(6, [](ThreadInfo* t) -> int64_t {
    std::snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError,
                  "Invalid password");
    return -10;
  });
  EngApiCA ca;
  EXPECT_EQ(Login(&ca, "topsecret"), -10);
  struct stat st{};
  ASSERT_EQ(stat((dir + "/redir.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::stringstream text;
  text << std::ifstream(dir + "/redir.log").rdbuf();
  EXPECT_NE(text.str().find("status -10 command 55"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("topsecret"), std::string::npos);
  EXPECT_EQ(RedirUsedEntries(), 0);
  EXPECT_EQ(WdbOpenSocketCount(), 0);
}

// ---------------------------------------------------------------- the multi-row fetch

TEST(BulkFetchSizing, RowSizesAndRowsPerBlock) {
  struct Col {
    int16_t type;
    int32_t len;
  };
  struct Case {
    std::vector<Col> cols;
    int64_t rowSize, rows;
  } cases[] = {
      {{{2, 4}}, 6, 65536},              // 65,535 rounded up; 80 + 393,216 bytes
      {{{2, 4}, {9, 20}}, 34, 15416},    // 6, 8 + 2 + 24; 15,424 rows do not fit beside 128 bytes
      {{{21, 8}, {2, 2}}, 20, 26208},    // 10 rounded to 16, + 2 + 2
      {{{5, 15 * 256 + 2}}, 10, 52416},  // 8 packed bytes
      {{{23, 5}}, 14, 37440},            // 4 + 5 rounded up to 12; 37,448 rows are 64 bytes too many
      {{{1, 64998}}, 65000, 8},          // 8 rows just fit
      {{{1, 65534}}, 65536, 0},          // 8 rows do not fit beside the structure
      {{{1, 599998}}, 600000, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> store(SQLDASIZE(static_cast<int>(c.cols.size())) / 8 + 1, 0);
    auto* area = reinterpret_cast<sqlda*>(store.data());
    area->sqln = static_cast<int16_t>(c.cols.size());
    for (size_t i = 0; i < c.cols.size(); ++i) {
      sqlda_var(area, static_cast<int>(i))->sqltype = c.cols[i].type;
      sqlda_var(area, static_cast<int>(i))->sqllen = c.cols[i].len;
    }
    EXPECT_EQ(SqlDAComputeDataSize(area), c.rowSize) << c.rowSize;
    const int64_t rows = BulkRowsPerBlock(area->sqln, c.rowSize);
    EXPECT_EQ(rows, c.rows) << c.rowSize;
    if (rows > 0) {
      EXPECT_LE(BulkStructBytes(area->sqln) + rows * c.rowSize, 524288);
    }
  }
}

// The remote side of the fetches. A block fetch answers the next block of
// the script: rows of (INTEGER, VARCHAR(20)) in the server's memory forms,
// or, for a block marked `integers`, (BIGINT sent as 4 bytes, INTEGER sent
// as 8 bytes). A plain fetch answers one row of its own.
struct Block {
  int rows;
  int64_t rc;
  const char* error = "";
  bool integers = false;
};
std::vector<Block> g_blocks;
std::atomic<size_t> g_nextBlock{0};
std::atomic<int> g_rowValue{1};
std::atomic<int64_t> g_rowsAsked{0};
// The reply's values (the listener packs them after the dispatch returns).
std::vector<uint64_t> g_replyStore(1 << 14);
int32_t RowInt(int r) { return r * 10 - 3; }
std::string RowText(int r) { return "row " + std::to_string(r); }
const int32_t kWide[] = {-5, 2147483647, 0, 1};
const int64_t kNarrow[] = {7, 4294967296LL, -2147483648LL, -2147483649LL};

int64_t ScriptedBlockFetch(ThreadInfo* t) {
  QueryValues* q = t->pstQueryValues;
  sqlda* d = q->pstSqlda2;
  g_rowsAsked = d->sqlabc;
  const Block b = g_blocks.at(g_nextBlock.fetch_add(1));
  if (b.rc < 0) {
    std::snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError, "%s", b.error);
    return b.rc;
  }
  char* at = reinterpret_cast<char*>(g_replyStore.data());
  auto take = [&at](int64_t n) {
    char* p = at;
    at += (n + 7) & ~int64_t{7};
    return p;
  };
  sqlvar* c0 = sqlda_var(d, 0);
  sqlvar* c1 = sqlda_var(d, 1);
  c0->sqlind = reinterpret_cast<int16_t*>(take(2 * b.rows));
  c1->sqlind = reinterpret_cast<int16_t*>(take(2 * b.rows));
  if (b.integers) {
    c0->sqllen = 4;
    c1->sqllen = 8;
    c0->sqldata = take(4 * b.rows);
    c1->sqldata = take(8 * b.rows);
    for (int r = 0; r < b.rows; ++r) {
      c0->sqlind[r] = r == 2 ? -1 : 0;
      c1->sqlind[r] = 0;
      std::memcpy(c0->sqldata + 4 * r, &kWide[r], 4);
      std::memcpy(c1->sqldata + 8 * r, &kNarrow[r], 8);
    }
  } else {
    const int first = g_rowValue.fetch_add(b.rows);
    c0->sqldata = take(4 * b.rows);
    c1->sqldata = take(22 * b.rows);  // a 16-bit length and 20 characters
    for (int r = 0; r < b.rows; ++r) {
      const int v = first + r;
      const int32_t n = RowInt(v);
      const std::string text = RowText(v);
      const auto len = static_cast<int16_t>(text.size());
      c0->sqlind[r] = 0;
      c1->sqlind[r] = v == 5 ? -1 : 0;  // row 5's text is NULL
      std::memcpy(c0->sqldata + 4 * r, &n, 4);
      std::memcpy(c1->sqldata + 22 * r, &len, 2);
      std::memcpy(c1->sqldata + 22 * r + 2, text.data(), text.size());
    }
  }
  d->sqlabc = b.rows;
  return b.rc;
}

// A single-row fetch: the next row's integer into the first entry.
int64_t ScriptedFetch(ThreadInfo* t) {
  sqlda* d = t->pstQueryValues->pstSqlda;
  const int32_t n = RowInt(g_rowValue.fetch_add(1));
  if (d && d->sqln > 0 && sqlda_var(d, 0)->sqldata) std::memcpy(sqlda_var(d, 0)->sqldata, &n, 4);
  return 0;
}

// The caller's area: (INTEGER, VARCHAR(20)) with indicators, or other
// types and lengths.
struct CallerRow {
  std::vector<uint64_t> store = std::vector<uint64_t>(SQLDASIZE(2) / 8 + 1, 0);
  int64_t value0 = 0;
  int64_t value1 = 0;
  char text[24] = {};
  int16_t ind[2] = {9, 9};
  explicit CallerRow(int16_t type0 = 2, int32_t len0 = 4, int16_t type1 = 9, int32_t len1 = 20) {
    sqlda* d = area();
    d->sqln = d->sqld = 2;
    *sqlda_var(d, 0) = sqlvar{0, type0, len0, reinterpret_cast<char*>(&value0), &ind[0], nullptr, 0};
    char* data1 = type1 == 9 ? text : reinterpret_cast<char*>(&value1);
    *sqlda_var(d, 1) = sqlvar{0, type1, len1, data1, &ind[1], nullptr, 0};
  }
  sqlda* area() { return reinterpret_cast<sqlda*>(store.data()); }
  int32_t int0() const {
    int32_t v;
    std::memcpy(&v, &value0, 4);
    return v;
  }
  std::string varying() const {
    int32_t n;
    std::memcpy(&n, text, 4);
    return std::string(text + 4, static_cast<size_t>(std::clamp(n, 0, 20)));
  }
};

class BulkFetchTest : public Redirector {
 protected:
  void SetUp() override {
    Redirector::SetUp();
    g_blocks.clear();
    g_nextBlock = 0;
    g_rowValue = 1;
    ScriptedDispatch::set(35, ScriptedBlockFetch);
    ScriptedDispatch::set(4, ScriptedFetch);
    ScriptedDispatch::set(28, ScriptedFetch);
    // An execution that the remote server marks for the multi-row fetch.
    ScriptedDispatch::set(24, [](ThreadInfo* t) -> int64_t {
      t->pstQueryValues->engine_notices |= REDIR_NOTICE_MULTI_ROW;
      return 0;
    });
  }
  // Logged in, a query prepared (local 1) and executed with notice 2.
  void Open(EngApiCA* ca, const std::string& more = "") {
    OpenListener(more);
    ASSERT_EQ(Login(ca, "pw"), 1) << ca->acHardError;
    ASSERT_EQ(EngApiPrepare(ca, "SELECT I, V FROM T"), 1) << ca->acHardError;
    ASSERT_EQ(EngApiExecvar(ca, 1, nullptr), 0) << ca->acHardError;
  }
  static bool Marked() {
    int64_t remote = 0, receipt = 0;
    bool bulk = false;
    return RedirSlot(1, &remote, &receipt, &bulk) && bulk;
  }
};

TEST_F(BulkFetchTest, BlocksServedRowByRowThenEndWithoutARequest) {
  EngApiCA ca;
  Open(&ca);
  ASSERT_TRUE(Marked());
  g_blocks = {{3, 0}, {3, 0}, {2, 200}, {0, 100}};
  CallerRow row;
  std::snprintf(row.text + 4, 20, "keep");
  const int32_t four = 4;
  std::memcpy(row.text, &four, 4);
  for (int r = 1; r <= 8; ++r) {
    ASSERT_EQ(EngApiFetch(&ca, 1, row.area()), 0) << r << ca.acHardError;
    EXPECT_EQ(row.int0(), RowInt(r)) << r;
    EXPECT_EQ(row.ind[0], 0) << r;
    if (r == 5) {
      EXPECT_EQ(row.ind[1], -1);
      EXPECT_EQ(row.varying(), RowText(4));  // the value before it stays
    } else {
      EXPECT_EQ(row.ind[1], 0) << r;
      EXPECT_EQ(row.varying(), RowText(r)) << r;
    }
    // A block fetch only when a block is used up.
    EXPECT_EQ(count(35), r <= 3 ? 1 : r <= 6 ? 2 : 3) << r;
  }
  EXPECT_EQ(g_rowsAsked.load(), 15416);
  // The ninth: end of data from the last block's 200, nothing sent.
  const size_t sent = ScriptedDispatch::calls().size();
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 100);
  EXPECT_EQ(ScriptedDispatch::calls().size(), sent);
  EXPECT_FALSE(Marked());
  // Then one by one, fetch-next move-fetches too.
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 0);
  EXPECT_EQ(EngApiMovefetch(&ca, 1, row.area(), 0, 0), 0);
  EXPECT_EQ(row.int0(), RowInt(10));
  EXPECT_EQ(count(4), 1);
  EXPECT_EQ(count(28), 1);
  EXPECT_EQ(count(35), 3);
  // An execution marked again starts with a new block fetch.
  ASSERT_EQ(EngApiExecvar(&ca, 1, nullptr), 0);
  EXPECT_TRUE(Marked());
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 100);
  EXPECT_EQ(count(35), 4);
  EXPECT_EQ(count(4), 1);
  EXPECT_EQ(EngApiQend(&ca, 1), 0) << ca.acHardError;  // the block is freed (the leak check)
  EXPECT_EQ(EngApiLogout(&ca, ca.receipt), 0);
}

TEST_F(BulkFetchTest, ReexecutionMidBlockAsksAgainAndMoveFetchesGoOut) {
  EngApiCA ca;
  Open(&ca);
  g_blocks = {{3, 0}, {3, 200}};
  CallerRow row;
  ASSERT_EQ(EngApiFetch(&ca, 1, row.area()), 0);
  EXPECT_EQ(row.int0(), RowInt(1));
  // A move-fetch of another orientation never comes from the buffer.
  g_rowValue = 40;
  EXPECT_EQ(EngApiMovefetch(&ca, 1, row.area(), 5, 2), 0);
  EXPECT_EQ(row.int0(), RowInt(40));
  EXPECT_EQ(count(28), 1);
  // The block's next row is still served.
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 0);
  EXPECT_EQ(row.int0(), RowInt(2));
  // Executing again drops the rest of the block.
  g_rowValue = 100;
  ASSERT_EQ(EngApiExecvar(&ca, 1, nullptr), 0);
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 0);
  EXPECT_EQ(row.int0(), RowInt(100));
  EXPECT_EQ(count(35), 2);
  EXPECT_EQ(count(4), 0);
}

TEST_F(BulkFetchTest, IntegersWidenedAndNarrowedNullLeavesTheValue) {
  EngApiCA ca;
  Open(&ca);
  g_blocks = {{4, 200, "", true}};
  // BIGINT into an 8-byte entry from 4-byte items, INTEGER into a 4-byte
  // entry from 8-byte items.
  CallerRow row(2, 8, 2, 4);
  ASSERT_EQ(EngApiFetch(&ca, 1, row.area()), 0) << ca.acHardError;
  EXPECT_EQ(row.value0, -5);
  int32_t narrow = 0;
  std::memcpy(&narrow, &row.value1, 4);
  EXPECT_EQ(narrow, 7);
  // 4294967296 does not fit: the fetch fails as the remote server fails it.
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), -4);
  EXPECT_STREQ(ca.acHardError, "Numeric value out of range");
  row.value0 = 1234;
  ASSERT_EQ(EngApiFetch(&ca, 1, row.area()), 0) << ca.acHardError;
  EXPECT_EQ(row.ind[0], -1);
  EXPECT_EQ(row.value0, 1234);
  std::memcpy(&narrow, &row.value1, 4);
  EXPECT_EQ(narrow, -2147483647 - 1);
  // One below the smallest 4-byte integer fails as the largest one past it.
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), -4);
  EXPECT_STREQ(ca.acHardError, "Numeric value out of range");
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 100);
  EXPECT_EQ(count(35), 1);
}

TEST_F(BulkFetchTest, FailingBlockFetchReturnsItsErrorAndTheNextFetchAsksAgain) {
  EngApiCA ca;
  Open(&ca);
  g_blocks = {{0, -30, "Table T is locked"}, {1, 200}};
  CallerRow row;
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), -30);
  EXPECT_STREQ(ca.acHardError, "Table T is locked");
  ASSERT_EQ(EngApiFetch(&ca, 1, row.area()), 0) << ca.acHardError;
  EXPECT_EQ(row.int0(), RowInt(1));
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), 100);
  EXPECT_EQ(count(35), 2);
  EXPECT_EQ(count(4), 0);
}

// A 600,000-byte row cannot be buffered; with the setting off nothing is.
void FetchesOneByOne(EngApiCA* ca, CallerRow* row) {
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(EngApiFetch(ca, 1, row->area()), 0) << ca->acHardError;
    EXPECT_EQ(row->int0(), RowInt(r));
  }
}

TEST_F(BulkFetchTest, RowTooWideFetchesOneByOne) {
  EngApiCA ca;
  Open(&ca);
  std::vector<char> wide(600000);
  CallerRow row(2, 4, 1, 599994);
  sqlda_var(row.area(), 1)->sqldata = wide.data();
  FetchesOneByOne(&ca, &row);
  EXPECT_EQ(count(4), 3);
  EXPECT_EQ(count(35), 0);
  EXPECT_FALSE(Marked());
}

TEST_F(BulkFetchTest, SettingOffFetchesOneByOne) {
  EngApiCA ca;
  Open(&ca, "ClientBulkFetch=0\n");
  EXPECT_FALSE(Marked());
  CallerRow row;
  FetchesOneByOne(&ca, &row);
  EXPECT_EQ(count(4), 3);
  EXPECT_EQ(count(35), 0);
}

TEST_F(BulkFetchTest, ReplyWiderThanTheBlockIsRefused) {
  EngApiCA ca;
  Open(&ca);
  // The remote answers 3 rows of 2,000,000-byte items for a 4-byte entry.
  ScriptedDispatch::set(35, [](ThreadInfo* t) -> int64_t {
    sqlda* d = t->pstQueryValues->pstSqlda2;
    static std::vector<char> huge;
    huge.assign(3 * 600000, 'x');
    static int16_t ind[3] = {};
    sqlda_var(d, 0)->sqllen = 600000;
    sqlda_var(d, 0)->sqltype = 1;
    sqlda_var(d, 0)->sqldata = huge.data();
    sqlda_var(d, 0)->sqlind = ind;
    d->sqld = 1;
    d->sqlabc = 3;
    return 0;
  });
  CallerRow row;
  EXPECT_EQ(EngApiFetch(&ca, 1, row.area()), -245);
  EXPECT_STREQ(ca.acHardError, "Requested packet is larger than max buffer size");
}

// ---------------------------------------------------------------- two processes

// Run by the test below as a process of its own: a server named as the
// environment says, connecting to the listener of the parent. A suite
// named *Child is not registered with CTest (cmake/Corvane.cmake).
class RedirectorChild : public Redirector {};
TEST_F(RedirectorChild, ConnectsToTheParentsListener) {
  const char* port = std::getenv("WDBREDIR_CHILD_PORT");
  if (!port) GTEST_SKIP() << "run by TwoServerProcessesReachAThird";
  std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "%s", std::getenv("WDBREDIR_CHILD_NAME"));
  Settings(std::string("[Connection REMOTE]\nHost=127.0.0.1\nPort=") + port + "\n[client]\nClientMaxUsers=3\n");
  RedirResetForTest();
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, "pw"), 1) << ca.acHardError;
  EXPECT_EQ(EngApiCommand(&ca, "SELECT 1"), 0) << ca.acHardError;
  EXPECT_EQ(EngApiLogout(&ca, ca.receipt), 0) << ca.acHardError;
}

TEST_F(Redirector, TwoServerProcessesReachAThird) {
  if (std::getenv("WDBREDIR_CHILD_PORT")) GTEST_SKIP();
  OpenListener();
  // The login and the command in this process too, so its mutexes exist.
  EngApiCA ca;
  ASSERT_EQ(Login(&ca, "pw"), 1) << ca.acHardError;
  std::vector<pid_t> children;
  for (const char* name : {"SERVERA", "SERVERB"}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("WDBREDIR_CHILD_PORT=" + std::to_string(port));
    env.push_back(std::string("WDBREDIR_CHILD_NAME=") + name);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=RedirectorChild.ConnectsToTheParentsListener";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(EngApiCommand(&ca, "SELECT 1"), 0) << ca.acHardError;
  EXPECT_EQ(EngApiLogout(&ca, ca.receipt), 0);
  std::lock_guard<std::mutex> g(g_passwordLock);
  EXPECT_EQ(g_passwords.size(), 3u);
}

}  // namespace
}  // namespace wdbredir_test
