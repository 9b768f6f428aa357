// The server's network on 127.0.0.1: the listening socket and its settings,
// the hello byte for byte, TLS with certificates made here, the receive of
// packets of every length, the connection threads and the listener's
// refusals, and the close. Raw sockets for the hello and the framing, the
// client library for the rest; the scripted dispatch answers behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/tests/tls_helpers.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/pooltesting.h"
#include "server/comm/cm/testing/client_peer.h"
#include "server/comm/cm/testing/raw_client.h"
#include "server/comm/cm/tests/cm_test_helpers.h"

namespace network_test {
namespace {

using cmtest::Lines;
using cmtest::ScriptedDispatch;

using peer::kHello;
using peer::Raw;

const std::vector<uint8_t> kReply = {0x03, 0x01, 0x08, 0x00, 0x01, 0x00, 0xAA, 0x0D, 0x00, 0x00,
                                     0x40, 0x4C, 0x01, 0x4C, 0x01, 0x01, 0x00, 0x03, 0x00, 0x00};

std::vector<uint8_t> withPacketSize(std::vector<uint8_t> p, int64_t body) {
  p.resize(static_cast<size_t>(body + ENGAPI_HEADER_SIZE), 0);
  uint32_t v = static_cast<uint32_t>(body);
  std::memcpy(p.data() + 2, &v, 4);
  return p;
}

peer::Request command(const std::string& sql, uint32_t receipt) {
  peer::Request r;
  r.command = 23;
  r.receipt = receipt;
  r.hasString[0] = true;
  r.strings[0] = sql;
  return r;
}

std::vector<uint8_t> pack(const peer::Request& r) {
  std::string error;
  std::vector<uint8_t> p = peer::PackWithClient(r, &error);
  EXPECT_FALSE(p.empty()) << error;
  return p;
}

// ---------------------------------------------------------------- fixture
class Network : public cmtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    char tmpl[] = "/tmp/cmnetXXXXXX";
    dir = mkdtemp(tmpl);
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    std::snprintf(config.servename, sizeof config.servename, "MAIN");
    config.maxusers = 10;
    // A login opens the database (3); the client library asks the status (20).
    for (int32_t c : {3, 20, 23}) ScriptedDispatch::set(c, [](ThreadInfo*) -> int64_t { return 0; });
  }
  void TearDown() override {
    peer::DropClientSessions();
    if (open) close_network(CM_PROTOCOL_TCP, &config);
    PoolTest::TearDown();
    unsetenv("CORVANE");
    unsetenv("CORVANE_BIND_AGAIN");
    peer::ReloadClientSettings();
    std::system(("rm -rf " + dir).c_str());
  }
  void Settings(const std::string& ini) {
    std::ofstream(dir + "/corvane.ini") << ini;
    setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
    peer::ReloadClientSettings();
  }
  // Opens and starts the network on a free port with the section's extra
  // items; the client's settings then name the port. The open's result.
  int64_t Open(const std::string& items = "", const std::string& extra = "", bool start = true) {
    if (x_lNumEngineThreads.load() == 0) StartPool(2);
    // Clear logins are allowed beyond the loopback unless the items say otherwise.
    Settings(extra + "[Connection MAIN]\nPort=0\n" + items + "AllowClearLogin=1\n");
    int64_t rc = open_network(CM_PROTOCOL_TCP, &config);
    if (rc < 0) return rc;
    open = true;
    port = static_cast<int>(CmListeningPort());
    Settings(extra + "[Connection MAIN]\nPort=" + std::to_string(port) + "\nHOST=127.0.0.1\n" + items +
             "AllowClearLogin=1\n");
    if (start) {
      EXPECT_EQ(start_network(CM_PROTOCOL_TCP), 1);
    }
    return rc;
  }
  // A raw connection that said its hello; the token.
  std::string Greet(Raw& raw) {
    raw.send(kHello);
    std::vector<uint8_t> r = raw.read(36);
    EXPECT_EQ(r.size(), 36u);
    return r.size() == 36 ? std::string(r.begin() + 20, r.end()) : std::string();
  }
  // A raw connection logged in (command 55): its receipt.
  uint32_t LogIn(Raw& raw) {
    std::string token = Greet(raw);
    peer::Request r = peer::LoginRequest(token, "BOB", "NODE1", "pw", "MAIN");
    raw.send(pack(r));
    peer::Reply reply = peer::UnpackWithClient(r, raw.packet());
    EXPECT_EQ(reply.retcode, 0) << reply.error;
    return static_cast<uint32_t>(reply.integer1);
  }
  // The slot of that index (connections take the free slots in order).
  CmUser* Slot(int64_t index) {
    CmUser* u = nullptr;
    EXPECT_TRUE(GetCmUserById(&u, index, 0));
    return u;
  }
  std::string dir;
  srvconfig config{};
  bool open = false;
  int port = 0;
};

TEST_F(Network, HelloByItsBytes) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> changes;  // byte, value
    bool longer;    // one byte more in the same write
    std::vector<uint8_t> answer;  // empty: the full answer
    bool silent;    // no byte at all
  } cases[] = {
      {"version 4", {{0, 4}}, false, {0xFF}, false},
      {"character set 3", {{14, 3}}, false, {0xFF}, false},
      {"version 0", {{0, 0}}, false, {0xFF}, false},
      {"21 bytes", {}, true, {}, true},
      {"version 1", {{0, 1}}, false, {}, false},
      {"version 2 in UTF-8", {{0, 2}, {14, 2}}, false, {}, false},
      {"the library's own", {}, false, {}, false},
  };
  std::string tokens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port);
    std::vector<uint8_t> hello = kHello;
    for (auto [at, value] : c.changes) hello[static_cast<size_t>(at)] = value;
    if (c.longer) hello.push_back(0);
    raw.send(hello);
    std::vector<uint8_t> got = raw.read(36);
    if (c.silent) {
      EXPECT_TRUE(got.empty());
    } else if (!c.answer.empty()) {
      EXPECT_EQ(got, c.answer);
    } else {
      ASSERT_EQ(got.size(), 36u);
      std::vector<uint8_t> want = kReply;
      want[0] = hello[0];
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 20), want);
      std::string token(got.begin() + 20, got.end());
      for (char ch : token) EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << token;
      EXPECT_EQ(tokens.find(token), std::string::npos) << "a token came twice";
      tokens += token;
      continue;  // the connection stays
    }
    EXPECT_TRUE(raw.closedByServer());
  }
  EXPECT_TRUE(Lines::has({"Sent 36 bytes of security token"}));
  EXPECT_TRUE(Lines::has({"Sent 1 bytes of security token"}));
}

TEST_F(Network, TheSlotKeepsTheClientsVersionsAndNotices) {
  config.utf8 = 1;
  ASSERT_EQ(Open(), 0);
  Raw raw(port);
  raw.send(kHello);
  std::vector<uint8_t> got = raw.read(36);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[14], 2) << "a UTF-8 server says so";
  CmUser* u = Slot(0);
  CmUserGuard g(u);
  EXPECT_EQ(u->cClientVersion, 3);
  EXPECT_EQ((std::vector<int64_t>{u->sClientV1, u->sClientV2, u->sClientV3, u->sClientV4}),
            (std::vector<int64_t>{8, 1, 0, 3498}));
  EXPECT_EQ(u->bBetterNotices, 1);
  EXPECT_EQ(u->ulProtocol, CM_PROTOCOL_TCP);
  EXPECT_EQ(std::strlen(u->acSecurityToken), 16u);
}

// ---------------------------------------------------------------- TLS
class NetworkTls : public Network {
 protected:
  void SetUp() override {
    Network::SetUp();
    MakeCertificate(&authority, "Test CA", nullptr, nullptr);
    MakeCertificate(&server, "server", &authority, "IP:127.0.0.1");
    WritePem(dir + "/ca.pem", authority, false);
    WritePem(dir + "/server.pem", server, true);
  }
  std::string certItems() { return "ServerCert=" + dir + "/server.pem\n"; }
  TestKeyPair authority, server;
};

TEST_F(NetworkTls, WithACertificateTheHelloOffersTls) {
  ASSERT_EQ(Open(certItems()), 0);
  Raw raw(port);
  raw.send(kHello);
  std::vector<uint8_t> got = raw.read(36);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[13], 0x6C);
  EXPECT_EQ(got[16], 0);

  peer::Greeting verified = peer::HelloWithClient(port, true, dir + "/ca.pem");
  EXPECT_EQ(verified.rc, 0) << verified.error;
  EXPECT_TRUE(verified.tls);
  EXPECT_EQ(verified.token.size(), 16u);
  // The system's trust store does not know the test authority.
  peer::Greeting unknown = peer::HelloWithClient(port, true);
  EXPECT_EQ(unknown.rc, -10101);
  EXPECT_NE(unknown.error.find("certificate"), std::string::npos) << unknown.error;
  peer::Greeting unchecked = peer::HelloWithClient(port, true, "", false);
  EXPECT_EQ(unchecked.rc, 0) << unchecked.error;
  EXPECT_TRUE(unchecked.tls);
  // PCI mode: no fixed-key login (0x08) nor 0x40 offered; TLS always.
  x_bPciMode = 1;
  Raw pci(port);
  pci.send(kHello);
  got = pci.read(20);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[13], 0x24);
  EXPECT_EQ(got[16], 1);
}

TEST_F(NetworkTls, RequiredTlsStartsAfterTwentyPlainBytes) {
  config.bIsGlobalSecurity = 1;
  ASSERT_EQ(Open(certItems()), 0);
  Raw raw(port);
  raw.send(kHello);  // TLS not asked
  std::vector<uint8_t> got = raw.read(21);
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(got[16], 1);
  EXPECT_EQ(got[13], 0x6C);
  EXPECT_EQ(got[20], 0x16) << "a TLS hand-shake record follows the 20 bytes";

  // The client library logs in and runs a command over it.
  Settings("[Connection MAIN]\nPort=" + std::to_string(port) + "\nHOST=127.0.0.1\nSSL=1\nSSLCAFILE=" + dir +
           "/ca.pem\n");
  peer::Call login = peer::Login("MAIN", "bob", "pw");
  ASSERT_EQ(login.rc, 0) << login.error;
  peer::Call cmd = peer::Command(login.receipt, "select 1");
  EXPECT_GE(cmd.rc, 0) << cmd.error;
  EXPECT_EQ(peer::Logout(login.receipt).rc, 0);
}

// Bound beyond the loopback without clear logins: a login over TLS is
// served, the same login in the clear is refused.
TEST_F(NetworkTls, BeyondTheLoopbackALoginOverTlsIsServed) {
  ASSERT_EQ(Open(certItems() + "AllowClearLogin=0\n"), 0);
  Settings("[Connection MAIN]\nPort=" + std::to_string(port) + "\nHOST=127.0.0.1\nSSL=1\nSSLCAFILE=" + dir +
           "/ca.pem\n");
  peer::Call login = peer::Login("MAIN", "bob", "pw");
  ASSERT_EQ(login.rc, 0) << login.error;
  EXPECT_GE(peer::Command(login.receipt, "select 1").rc, 0);
  EXPECT_EQ(peer::Logout(login.receipt).rc, 0);
  Raw raw(port);
  peer::Request r = peer::LoginRequest(Greet(raw), "BOB", "NODE1", "pw", "MAIN");
  raw.send(pack(r));
  EXPECT_EQ(peer::UnpackWithClient(r, raw.packet()).retcode, -162);
}

TEST_F(NetworkTls, WithoutTheLibraryOrTheCertificate) {
  // No certificate: nothing offered, a client that asks gives up.
  ASSERT_EQ(Open(), 0);
  Raw raw(port);
  std::vector<uint8_t> hello = kHello;
  hello[16] = 1;
  raw.send(hello);
  std::vector<uint8_t> got = raw.read(36);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[13], 0x4C);
  EXPECT_EQ(got[16], 0);
  EXPECT_EQ(peer::HelloWithClient(port, true, dir + "/ca.pem").rc, -10516);
  close_network(CM_PROTOCOL_TCP, &config);
  open = false;

  // Required TLS without a context fails the start.
  config.bIsGlobalSecurity = 1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(Open("", "", false), 0);
  EXPECT_EQ(start_network(CM_PROTOCOL_TCP), -1);
  close_network(CM_PROTOCOL_TCP, &config);
  open = false;
  // A certificate that does not load is said so, and leaves no context.
  config.bIsGlobalSecurity = 0;
  std::ofstream(dir + "/bad.pem") << "not a certificate\n";
  ASSERT_EQ(Open("ServerCert=" + dir + "/bad.pem\n"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed to load or initialize SSL library.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Failed to load the server certificate.\n"), std::string::npos) << err;
  Raw again(port);
  again.send(kHello);
  got = again.read(36);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[13], 0x4C);
}

// ---------------------------------------------------------------- packets
TEST_F(Network, LargePacketsInPiecesAndTheBuffersBetweenConnections) {
  ASSERT_EQ(Open(), 0);
  {
    Raw raw(port);
    uint32_t receipt = LogIn(raw);
    ASSERT_NE(receipt, 0u);
    // A 1 MiB body in 4 KiB pieces: the buffer grows once, to the packet
    // plus 64 KiB rounded up to 1 KiB.
    std::vector<uint8_t> big = withPacketSize(pack(command("select 1", receipt)), 1048576);
    for (size_t at = 0; at < big.size(); at += 4096)
      raw.send(std::vector<uint8_t>(big.begin() + static_cast<long>(at),
                                    big.begin() + static_cast<long>(std::min(big.size(), at + 4096))));
    peer::Reply reply = peer::UnpackWithClient(command("select 1", receipt), raw.packet());
    EXPECT_EQ(reply.retcode, 0) << reply.error;
    {
      CmUser* u = Slot(0);
      CmUserGuard g(u);
      EXPECT_EQ(u->packetRecv.ulMax, 1115136);
    }
    EXPECT_TRUE(Lines::has({"Received 1048586 bytes"}));
    // Two requests in one write: two replies.
    std::vector<uint8_t> two = pack(command("select 1", receipt));
    std::vector<uint8_t> second = pack(command("select 2", receipt));
    two.insert(two.end(), second.begin(), second.end());
    raw.send(two);
    EXPECT_EQ(peer::UnpackWithClient(command("select 1", receipt), raw.packet()).retcode, 0);
    EXPECT_EQ(peer::UnpackWithClient(command("select 2", receipt), raw.packet()).retcode, 0);
    // 2 MiB after the login is served.
    raw.send(withPacketSize(pack(command("select 3", receipt)), 2097152));
    EXPECT_EQ(peer::UnpackWithClient(command("select 3", receipt), raw.packet()).retcode, 0);
  }
  // The same thread serves the next connection, buffers back at their sizes;
  // nothing of the last connection is left to read.
  for (int i = 0; i < 500 && CmGet(Slot(0)->bInUse); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Raw next(port);
  Greet(next);
  EXPECT_TRUE(Lines::has({"User id 0 will be assigned."}));
  CmUser* u = Slot(0);
  CmUserGuard g(u);
  EXPECT_EQ(u->packetRecv.ulMax, CM_RECV_BASE);
  EXPECT_EQ(u->packetSend.ulMax, CM_SEND_BASE);
  EXPECT_EQ(u->packetLeftOver.ulLen, 0);
}

TEST_F(Network, LengthsOutsideTheLimitsDropTheConnection) {
  ASSERT_EQ(Open(), 0);
  struct Case {
    int64_t body;
    bool login;
  } cases[] = {{-1, true}, {50, true}, {104, true}, {314572800, true}, {2097152, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Lines::clear();
    Raw raw(port);
    uint32_t receipt = 0;
    if (c.login) {
      receipt = LogIn(raw);
    } else {
      Greet(raw);
    }
    std::vector<uint8_t> p = pack(command("select 1", receipt));
    uint32_t v = static_cast<uint32_t>(c.body);
    std::memcpy(p.data() + 2, &v, 4);
    raw.send(p);
    EXPECT_TRUE(raw.closedByServer());
    EXPECT_TRUE(Lines::has({"Invalid packet length", std::to_string(c.body).c_str()}));
  }
  // A header that comes in pieces is whole before its length is read.
  Raw raw(port);
  uint32_t receipt = LogIn(raw);
  std::vector<uint8_t> p = pack(command("select 1", receipt));
  raw.send(std::vector<uint8_t>(p.begin(), p.begin() + 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  raw.send(std::vector<uint8_t>(p.begin() + 3, p.end()));
  EXPECT_EQ(peer::UnpackWithClient(command("select 1", receipt), raw.packet()).retcode, 0);
}

// ---------------------------------------------------------------- listener
TEST_F(Network, ConnectionsWithoutALoginBeyondTheirPoolAreBusy) {
  config.maxusers = 1;
  ASSERT_EQ(Open("MaxPendingLogins=2\n"), 0);
  Raw a(port), b(port);
  Greet(a);
  Greet(b);
  Raw c(port);
  EXPECT_EQ(c.read(2), std::vector<uint8_t>{CM_REFUSE_BUSY});
  // Exclusive use: a new connection closes without a byte.
  x_bProcessingExclusiveUse = 1;
  Raw d(port);
  EXPECT_TRUE(d.closedByServer());
  x_bProcessingExclusiveUse = 0;
  // Stopped: the listener takes one more connection, closes it and leaves.
  EXPECT_EQ(stop_network(CM_PROTOCOL_TCP), 0);
  Raw e(port);
  EXPECT_TRUE(e.closedByServer());
  EXPECT_TRUE(Lines::has({"TCP thread stopped with 0"}));
}

// Connections one after another while earlier ones are served: each new one
// is placed after the listener looked over the slots the others' threads
// have just taken, and a closed one's slot serves the next.
TEST_F(Network, ConnectionsWhileOthersAreServedEachGetAThread) {
  config.maxusers = 10;
  ASSERT_EQ(Open(), 0);
  {
    // All connected before any says its hello.
    std::vector<std::unique_ptr<Raw>> open;
    for (int i = 0; i < 8; ++i) open.push_back(std::make_unique<Raw>(port));
    for (auto& raw : open) EXPECT_EQ(Greet(*raw).size(), 16u);
  }
  for (int i = 0; i < 3; ++i) {
    Raw again(port);
    EXPECT_EQ(Greet(again).size(), 16u);
  }
  EXPECT_TRUE(Lines::has({"will be assigned"}));
}

TEST_F(Network, BindingToOneAddress) {
  ASSERT_EQ(Open("BindAll=no\nHost=127.0.0.1\n"), 0);
  Raw here(port);
  EXPECT_GE(here.fd, 0);
  Raw other(port, "127.0.0.2");
  EXPECT_LT(other.fd, 0) << "another local address is not bound";
  close_network(CM_PROTOCOL_TCP, &config);
  open = false;
  for (const char* items : {"BindAll=NO\n", "BindAll=no\nHost=db.example\n"}) {
    SCOPED_TRACE(items);
    Lines::clear();
    EXPECT_LT(Open(items), 0);
    EXPECT_TRUE(Lines::has({"INI Error", "IPAddress"}));
    EXPECT_TRUE(Lines::has({"TCP sub-system has not been activated."}));
  }
  Settings("[Connection MAIN]\nMaxUsers=3\n");
  EXPECT_LT(open_network(CM_PROTOCOL_TCP, &config), 0);
  EXPECT_TRUE(Lines::has({"INI Error", "Port"}));
  EXPECT_EQ(CmListeningPort(), -1);
  // A name that is no service of the system.
  Lines::clear();
  Settings("[Connection MAIN]\nPN=no-such-service-here\n");
  EXPECT_LT(open_network(CM_PROTOCOL_TCP, &config), 0);
  EXPECT_TRUE(Lines::has({"Using port no-such-service-here."}));
  EXPECT_TRUE(Lines::has({"Checking services."}));
  EXPECT_EQ(CmListeningPort(), -1);
}

// Reads of at most RecvBuffSize bytes: a packet arrives in many, and the
// bytes a read brought beyond a small packet start the next one.
TEST_F(Network, ReceiveBufferSizeBoundsEachRead) {
  ASSERT_EQ(Open("", "[tcpip]\nRecvBuffSize=4096\nSendBuffSize=-5\n"), 0);
  EXPECT_EQ(gulMaxRecvPacketSize, 4096);
  EXPECT_EQ(gulMaxSendPacketSize, 32768);
  Raw raw(port);
  uint32_t receipt = LogIn(raw);
  std::vector<uint8_t> all;
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> p = pack(command("select " + std::to_string(i), receipt));
    all.insert(all.end(), p.begin(), p.end());
  }
  std::vector<uint8_t> big = withPacketSize(pack(command("big", receipt)), 100000);
  all.insert(all.end(), big.begin(), big.end());
  raw.send(all);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(peer::UnpackWithClient(command("select " + std::to_string(i), receipt), raw.packet()).retcode, 0) << i;
  EXPECT_EQ(peer::UnpackWithClient(command("big", receipt), raw.packet()).retcode, 0);
}

// A port held by another socket: the retries, then the listener; without
// the retries the process ends with 20.
TEST_F(Network, BindRetriesWhileThePortIsHeld) {
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t n = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
  const int held = ntohs(a.sin_port);
  Settings("[Connection MAIN]\nPort=" + std::to_string(held) + "\n");

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_network(CM_PROTOCOL_TCP, &config), testing::ExitedWithCode(CM_EXIT_BIND),
              "Exit code 20: The server was unable to bind to port '[0-9]+'.  The port may be in use.");

  setenv("CORVANE_BIND_AGAIN", "1", 1);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    close(holder);
  });
  testing::internal::CaptureStderr();
  int64_t rc = open_network(CM_PROTOCOL_TCP, &config);
  std::string err = testing::internal::GetCapturedStderr();
  release.join();
  ASSERT_EQ(rc, 0);
  open = true;
  EXPECT_EQ(CmListeningPort(), held);
  for (std::string line : {"Unable to bind to port " + std::to_string(held) + ".\n", std::string("  Retry #1 in 1 second...\n"),
                           std::string("  Retry #3 in 1 second...\n"),
                           "  Listening on port " + std::to_string(held) + "...\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_network(CM_PROTOCOL_TCP), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n  Accepting connections\n");
}

// ---------------------------------------------------------------- close
TEST_F(Network, CloseLogsTheClientsOutAndEndsEveryThread) {
  ASSERT_EQ(Open(), 0);
  std::vector<uint32_t> receipts;
  for (int i = 0; i < 3; ++i) {
    peer::Call login = peer::Login("MAIN", "user" + std::to_string(i), "pw");
    ASSERT_EQ(login.rc, 0) << login.error;
    EXPECT_GE(peer::Command(login.receipt, "select 1").rc, 0);
    receipts.push_back(login.receipt);
  }
  EXPECT_EQ(CmNumRegisteredUsers(), 3);
  x_lLogoutRoundMs = 10;
  ScriptedDispatch::record(true);
  EXPECT_EQ(close_network(CM_PROTOCOL_TCP, &config), 1);
  open = false;
  int ended = 0;
  for (const cmtest::DispatchCall& c : ScriptedDispatch::calls()) ended += c.iCommand == 10;
  EXPECT_EQ(ended, 3);
  EXPECT_EQ(CheckForUsers(), 0);
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) EXPECT_EQ(CmGet(Slot(i)->bOccupied), 0) << i;
  EXPECT_EQ(CmListeningPort(), -1);
  // The client finds the connection gone.
  EXPECT_LT(peer::Command(receipts[0], "select 1").rc, 0);
}

// ---------------------------------------------------------------- streamed fetch
TEST_F(Network, StreamedFetchOfTheClientLibrary) {
  ASSERT_EQ(Open(), 0);
  ScriptedDispatch::set(25, [](ThreadInfo* t) -> int64_t {  // prepare: query 1 of two columns
    t->pstQueryValues->iRealQueryId = t->pstQueryValues->iQueryId = 1;
    t->pstQueryValues->stApiCA.sMore = 2;
    return 0;
  });
  ScriptedDispatch::set(27, [](ThreadInfo* t) -> int64_t {  // describe: two VARCHAR(10)
    sqlda* d = t->pstQueryValues->pstSqlda;
    if (!d || d->sqln < 2) return -1;
    d->sqld = 2;
    for (int i = 0; i < 2; ++i) {
      sqlda_var(d, i)->sqltype = 9;
      sqlda_var(d, i)->sqllen = 10;
    }
    return 0;
  });
  int32_t queryId = -1;
  std::string text;
  ScriptedDispatch::set(58, [&](ThreadInfo* t) -> int64_t {
    QueryValues* q = t->pstQueryValues;
    queryId = q->iRealQueryId;  // the dispatch's descriptor
    text = q->pcString1 ? q->pcString1 : "";
    auto fn = reinterpret_cast<SUPERFETCH_CALLBACK>(q->pvData1);
    for (const char* row : {"1\0alpha\0", "2\0beta\0"}) {
      char buffer[SUPERFETCH_HEADER + 16];
      size_t n = std::strlen(row) + 1;
      n += std::strlen(row + n) + 1;
      std::memcpy(buffer + SUPERFETCH_HEADER, row, n);
      if (fn(q->pvData2, q->iRealQueryId, SUPERFETCH_HEADER + static_cast<int64_t>(n), buffer) < 0) return -1;
    }
    return 0;
  });
  peer::Call login = peer::Login("MAIN", "bob", "pw");
  ASSERT_EQ(login.rc, 0) << login.error;
  peer::Stream s = peer::SuperFetch(login.receipt, "select a, b from t", "-");
  ASSERT_GE(s.prepared, 0) << s.error;
  EXPECT_EQ(s.rc, 2) << s.error;
  EXPECT_EQ(s.values, (std::vector<std::string>{"1", "alpha", "2", "beta"}));
  EXPECT_GE(s.calls, 1);
  EXPECT_EQ(queryId, 1);  // the engine's descriptor behind the client's 0
  EXPECT_EQ(text, "-");
  // The reply followed the data packets: the session goes on.
  EXPECT_GE(peer::Command(login.receipt, "select 1").rc, 0);
  EXPECT_EQ(peer::Logout(login.receipt).rc, 0);
}


// ---------------------------------------------------------------- connections without a login
using Clock = std::chrono::steady_clock;
int64_t msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Passwords starting "wrong" are refused as the engine refuses them.
void refuseWrongPasswords() {
  ScriptedDispatch::set(6, [](ThreadInfo* t) -> int64_t {
    const auto* pw = static_cast<const mpasswd*>(t->pstQueryValues->pvData1);
    if (pw->password && std::strncmp(pw->password, "wrong", 5) == 0) {
      CmSetHardError(t->pstQueryValues, "Invalid user name or password.");
      return -93;
    }
    return ScriptedDispatch::login(t);
  });
}

// Silent, dribbling and greeted-but-silent connections end at the whole
// time limit; a logged-in connection idle for longer is still served.
TEST_F(Network, AConnectionWithoutALoginEndsAtItsTimeLimit) {
  ASSERT_EQ(Open("LoginTimeout=1\n"), 0);
  EXPECT_EQ(x_lLoginTimeoutMs.load(), 1000);
  const auto start = Clock::now();
  Raw silent(port), dribbling(port), greeted(port), logged(port);
  Greet(greeted);
  const uint32_t receipt = LogIn(logged);
  std::thread dribble([&] {
    // One byte of the hello at a time, each well within the hello's own wait.
    for (size_t i = 0; i < 10; ++i) {
      if (::send(dribbling.fd, &kHello[i], 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  EXPECT_TRUE(silent.closedByServer());
  EXPECT_TRUE(greeted.closedByServer());
  dribble.join();
  EXPECT_TRUE(dribbling.closedByServer());
  const int64_t took = msSince(start);
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 4000) << "closed by the limit, not by the reads' own wait";
  EXPECT_TRUE(Lines::has({"Connection from 127.0.0.1 dropped: no login within 1 seconds."}));
  logged.send(pack(command("select 1", receipt)));
  EXPECT_EQ(peer::UnpackWithClient(command("select 1", receipt), logged.packet()).retcode, 0);
}

// Connections without a login have a pool of their own: when it is full
// new connections are busy, and MaxUsers sessions are still served.
TEST_F(Network, ConnectionsWithoutALoginNeverTakeTheSessionsThreads) {
  config.maxusers = 2;
  ASSERT_EQ(Open("MaxPendingLogins=2\n"), 0);
  Raw a(port), b(port);
  const uint32_t ra = LogIn(a), rb = LogIn(b);
  Raw s1(port), s2(port);
  EXPECT_EQ(Greet(s1).size(), 16u);
  EXPECT_EQ(Greet(s2).size(), 16u);
  Raw refused(port);
  EXPECT_EQ(refused.read(2), std::vector<uint8_t>{CM_REFUSE_BUSY});
  for (auto [raw, receipt] : {std::pair{&a, ra}, std::pair{&b, rb}}) {
    raw->send(pack(command("select 1", receipt)));
    EXPECT_EQ(peer::UnpackWithClient(command("select 1", receipt), raw->packet()).retcode, 0);
  }
}

// Each failed login answers after the delay; the third ends the connection.
// The trace names the user and the peer, never the password.
TEST_F(Network, FailedLoginsAreDelayedTracedAndTheThirdEndsTheConnection) {
  refuseWrongPasswords();
  ASSERT_EQ(Open("LoginFailDelay=200\n"), 0);
  Raw raw(port);
  const std::string token = Greet(raw);
  for (int i = 1; i <= 3; ++i) {
    peer::Request r = peer::LoginRequest(token, "BOB", "NODE1", "wrong-Zq81x", "MAIN");
    const auto sent = Clock::now();
    raw.send(pack(r));
    peer::Reply reply = peer::UnpackWithClient(r, raw.packet());
    EXPECT_EQ(reply.retcode, -93) << i;
    EXPECT_GE(msSince(sent), 200) << i;
  }
  EXPECT_TRUE(raw.closedByServer());
  EXPECT_TRUE(Lines::has({"Failed login 3 of user 'BOB' from 127.0.0.1: -93."}));
  EXPECT_TRUE(Lines::has({"closed after 3 failed logins"}));
  EXPECT_FALSE(Lines::has({"Zq81x"}));
  // A good password on a new connection logs in at once.
  Raw next(port);
  const auto sent = Clock::now();
  EXPECT_NE(LogIn(next), 0u);
  EXPECT_LT(msSince(sent), 200);
  // A name's control bytes never reach the trace: it cannot forge a line.
  Raw forged(port);
  peer::Request r = peer::LoginRequest(Greet(forged), "EVE\nFailed login 1 of user 'X'", "N", "wrong", "MAIN");
  forged.send(pack(r));
  EXPECT_EQ(peer::UnpackWithClient(r, forged.packet()).retcode, -93);
  EXPECT_TRUE(Lines::has({"of user 'EVE?Failed login 1 of user 'X'' from 127.0.0.1"}));
}

// Bound to every address, a login without TLS is refused unless the
// settings allow clear logins; on the loopback it is served as before.
TEST_F(Network, ClearLoginsBeyondTheLoopbackAreRefused) {
  ASSERT_EQ(Open("AllowClearLogin=0\n"), 0);
  {
    Raw raw(port);
    peer::Request r = peer::LoginRequest(Greet(raw), "BOB", "NODE1", "pw", "MAIN");
    raw.send(pack(r));
    peer::Reply reply = peer::UnpackWithClient(r, raw.packet());
    EXPECT_EQ(reply.retcode, -162);
    EXPECT_EQ(reply.error, "Logging into Server 'MAIN' requires security on at user node.");
    EXPECT_EQ(reply.integer1, 0);
    EXPECT_EQ(ScriptedDispatch::calls().size(), 0u) << "the engine never saw the login";
  }
  close_network(CM_PROTOCOL_TCP, &config);
  open = false;
  ASSERT_EQ(Open("BindAll=no\nHost=127.0.0.1\nAllowClearLogin=0\n"), 0);
  Raw raw(port);
  EXPECT_NE(LogIn(raw), 0u);
}

// A cancel from a connection without a login reaches a session only from
// the session's own host: from another address a live receipt answers as a
// dead one, in about the same time, and the statement runs on; refused
// cancels end that connection at the third. The client library's cancel
// (its own connection from the session's host) still ends the statement.
TEST_F(Network, CancelsReachASessionOnlyFromItsOwnHost) {
  ASSERT_EQ(Open("LoginFailDelay=100\n"), 0);
  std::atomic<int> running{0}, ended{0};
  std::atomic<int32_t> markSeen{-1};
  ScriptedDispatch::set(23, [&](ThreadInfo* t) -> int64_t {
    CmSet(t->bCancellable, 1);
    running = 1;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (CmGet(t->iUserState) != 2 && ended.load() == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    markSeen = CmGet(t->iUserState);
    CmSet(t->bCancellable, 0);
    running = 0;
    return markSeen.load() == 2 ? -1 : 0;
  });
  peer::Call login = peer::Login("MAIN", "bob", "pw");
  ASSERT_EQ(login.rc, 0) << login.error;
  std::thread statement([&] { peer::Command(login.receipt, "select long"); });
  while (running.load() == 0) std::this_thread::yield();
  // The library's number is its own: the server's receipt is the slot's.
  uint32_t receipt = 0;
  {
    CmListGuard g;
    for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i)
      if (x_papstCmUser[i]->lReceipt != 0) receipt = static_cast<uint32_t>(x_papstCmUser[i]->lReceipt);
  }
  ASSERT_NE(receipt, 0u);

  Raw prober(port, "127.0.0.1", "127.0.0.2");
  Greet(prober);
  auto cancel = [&](uint32_t receipt, int64_t* ms) {
    peer::Request c;
    c.command = 57;
    c.receipt = 0;
    c.integer1 = receipt;
    const auto sent = Clock::now();
    prober.send(pack(c));
    peer::Reply r = peer::UnpackWithClient(c, prober.packet());
    *ms = msSince(sent);
    return r;
  };
  int64_t liveMs = 0, deadMs = 0;
  peer::Reply live = cancel(receipt, &liveMs);
  peer::Reply dead = cancel(receipt ^ 0x5A5A5u, &deadMs);
  EXPECT_EQ(live.retcode, -95);
  EXPECT_EQ(live.retcode, dead.retcode);
  EXPECT_EQ(live.error, dead.error);
  EXPECT_EQ(live.error, "Invalid receipt. (Should register first)");
  EXPECT_GE(liveMs, 100);
  EXPECT_GE(deadMs, 100);
  EXPECT_LT(std::abs(liveMs - deadMs), 80);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(running.load(), 1) << "the statement runs on";
  int64_t ms = 0;
  EXPECT_EQ(cancel(receipt, &ms).retcode, -95);
  EXPECT_TRUE(prober.closedByServer()) << "the third refused cancel ends the connection";
  EXPECT_EQ(running.load(), 1);

  peer::Call c = peer::Cancel(login.receipt);
  EXPECT_GE(c.rc, 0) << c.error;
  statement.join();
  EXPECT_EQ(markSeen.load(), 2);
  ended = 1;
  EXPECT_EQ(peer::Logout(login.receipt).rc, 0);
}

}  // namespace
}  // namespace network_test
