// Cancels over a connection of their own while another thread waits for its
// reply, the statement flags they leave, and cancels racing a logout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/tls_helpers.h"
#include "client/tests/wire_helpers.h"

namespace {

bool waitFor(const std::atomic<int32_t>& flag) {
  for (int i = 0; i < 5000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load() != 0;
}

class Cancel : public SessionTest {
 protected:
  void TearDown() override {
    if (session) CliSessionFree(session);
    SessionTest::TearDown();
  }
  engapica ca{};
  CliSession* session = nullptr;
};

TEST_F(Cancel, FallsBackToTheOlderFormsWhileTheRequestWaits) {
  FakeScript running = Serving({SimpleReply(23, 0), SimpleReply(1, 0)});
  running.parallel = true;
  running.holdUntil = 5;  // the COMMAND's reply waits for the four cancel packets
  // Servers of type 1 lack command 100 (refused before sending); this one
  // does not serve CANCEL either.
  FakeScript canceller =
      Serving({SimpleReply(57, -101), SimpleReply(6, 0, "", 555), SimpleReply(32, 0), SimpleReply(9, 0)});
  FakePeer peer({running, canceller});
  GreetPeer(&session, &ca, peer.port());
  session->ServerReceipt = 4242;
  CliStatement* statement = nullptr;
  ASSERT_EQ(CliStatementCreate(session, &statement), 0);
  statement->QueryID = 17;

  int32_t requestResult = 1;
  std::thread request([&] {
    engapica own{};
    char sql[] = "select * from big";
    CliQueryValues q{};
    q.Command = EngApiCommandCmd;
    q.szString1 = sql;
    requestResult = CliRequest(&own, session, statement, &q);
  });
  // The peer logs packets from two connections on two threads: the COMMAND
  // must be logged before the cancel's connection sends anything.
  ASSERT_TRUE(peer.waitForPackets(1));
  ASSERT_TRUE(waitFor(statement->bReplyOutstanding));
  engapica cancelCa{};
  cancelCa.Receipt = static_cast<uint32_t>(session->Number);
  EXPECT_EQ(CliCancel(&cancelCa, statement->Number), 0) << cancelCa.szError;
  request.join();
  EXPECT_EQ(requestResult, 0);
  EXPECT_EQ(statement->bReplyOutstanding.load(), 0);

  // The CANCEL marked the statement: a FETCH is refused without a request,
  // a QEND clears the mark.
  CliQueryValues fetch{};
  fetch.Command = EngApiFetchCmd;
  EXPECT_EQ(CliRequest(&ca, session, statement, &fetch), -10801);
  CliErrorSet(&ca, nullptr, -10801);
  EXPECT_STREQ(ca.szError, "Query was cancelled");
  CliQueryValues qend{};
  qend.Command = EngApiQendCmd;
  EXPECT_EQ(CliRequest(&ca, session, statement, &qend), 0);
  EXPECT_EQ(statement->bCancelRequested.load(), 0);
  EXPECT_EQ(statement->QueryID.load(), -1);

  CliSessionDropConnection(session);
  peer.finish();
  std::vector<int> commands;
  for (const FakePacket& p : peer.packets) commands.push_back(p.command);
  EXPECT_EQ(commands, (std::vector<int>{23, 57, 6, 32, 9, 1}));
  ASSERT_EQ(peer.packets.size(), 6u);
  EXPECT_EQ(PacketField(peer.packets[1].raw, 18, 8), 4242u);  // the session's server receipt
  EXPECT_EQ(PacketField(peer.packets[1].raw, 32, 2), 17u);     // its query
  EXPECT_EQ(PacketField(peer.packets[2].raw, 18, 8), CORVANE_RECEIPT_MARKER);
  std::string getrcpt(peer.packets[2].raw.begin(), peer.packets[2].raw.end());
  EXPECT_NE(getrcpt.find("Cancelling request"), std::string::npos);
  EXPECT_EQ(PacketField(peer.packets[3].raw, 18, 8), 4242u);
  EXPECT_EQ(PacketField(peer.packets[3].raw, 32, 2), 2u);
  EXPECT_EQ(PacketField(peer.packets[4].raw, 18, 8), 555u);  // the cancel's own receipt goes back
}

TEST_F(Cancel, Refusals) {
  FakeScript idle = Serving({});
  idle.parallel = true;
  FakePeer peer({idle, Serving({SimpleReply(57, -5)})});
  GreetPeer(&session, &ca, peer.port());
  CliStatement* statement = nullptr;
  ASSERT_EQ(CliStatementCreate(session, &statement), 0);
  engapica c{};
  c.Receipt = 9999;
  EXPECT_EQ(CliCancel(&c, 0), -10000);
  EXPECT_STREQ(c.szError, "Invalid receipt");
  c = engapica{};
  c.Receipt = static_cast<uint32_t>(session->Number);
  EXPECT_EQ(CliCancel(&c, statement->Number + 1), -10000);
  EXPECT_STREQ(c.szError, "Invalid query");
  EXPECT_EQ(CliCancel(&c, statement->Number), 0);  // nothing outstanding: no connection
  EXPECT_EQ(CliCancel(&c, 0), -10003);             // the whole session; the server refuses
  CliErrorSet(&c, nullptr, -10003);
  EXPECT_STREQ(c.szError, "Server refused cancel");
  CliSessionDropConnection(session);
  peer.finish();
  EXPECT_EQ(peer.greetings.size(), 2u);
}

TEST_F(Cancel, RacingALogoutIsClean) {
  for (int round = 0; round < 6; ++round) {
    FakeScript sessionSide = Serving({SimpleReply(56, 0)});
    sessionSide.parallel = true;
    FakePeer peer({sessionSide, Serving({SimpleReply(100, 0)})});
    CliSession* s = nullptr;
    GreetPeer(&s, &ca, peer.port());
    s->ShareCount = 1;
    engapica c{};
    c.Receipt = static_cast<uint32_t>(s->Number);
    int32_t cancelResult = 1;
    std::thread canceller([&] { cancelResult = CliCancel(&c, 0); });
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(round));
    engapica own{};
    CliMutexLock(&s->lock);
    EXPECT_EQ(CliSessionLogout(&own, s), 0);
    CliMutexUnlock(&s->lock);
    CliSessionFree(s);
    canceller.join();
    // Found before the free: the cancel runs (the free waits for it); after
    // it: the receipt is gone. A cancel greets with a fixed 1-second bound,
    // which a starved test machine can miss: that too leaves nothing behind.
    bool cancelled = cancelResult == 0;
    bool gone = cancelResult == -10000 && std::string(c.szError) == "Invalid receipt";
    bool starved = cancelResult == -10101;
    EXPECT_TRUE(cancelled || gone || starved) << cancelResult << " " << c.szError;
    peer.stop();
  }
}

class CancelTls : public Cancel {
 protected:
  void SetUp() override {
    Cancel::SetUp();
    MakeCertificate(&authority, "Test CA", nullptr, nullptr);
    MakeCertificate(&server, "server", &authority, "IP:127.0.0.1");
    WritePem(dir.file("ca.pem"), authority, false);
  }
  // A server of type 2, which serves command 100.
  FakeScript tls(std::vector<std::vector<uint8_t>> answers) {
    FakeScript s = Serving(std::move(answers));
    s.greeting.type = 2;
    s.greeting.tls = 1;
    s.greeting.features13 = 0x6C;
    s.cert = server.cert;
    s.key = server.key;
    return s;
  }
  std::string where(const FakePeer& peer) {
    return "HOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n";
  }
  TempDir dir;
  TestKeyPair authority, server;
};

TEST_F(CancelTls, TheCancelOfATlsLoginRunsOverVerifiedTlsOnly) {
  FakeScript login = tls({SimpleReply(55, 0, "", 4242)});
  login.parallel = true;
  FakeScript plain = Serving({SimpleReply(100, 0)});
  plain.greeting.type = 2;
  FakePeer peer({login, tls({SimpleReply(100, 0)}), plain});
  settings("[CONNECTION MAIN]\n" + where(peer) + "SSL=1\nSSLCAFILE=" + dir.file("ca.pem") + "\n");
  NETINFO n = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  EXPECT_EQ(n.bSSL, 1);
  engapica c{};
  c.Receipt = ca.Receipt;
  EXPECT_EQ(CliCancel(&c, 0), 0) << c.szError;
  // A server that answers the cancel's greeting without TLS hears nothing.
  EXPECT_EQ(CliCancel(&c, 0), -10003);
  CliSessionDropConnection(CliSessionFind(static_cast<int32_t>(ca.Receipt)));
  peer.finish();
  ASSERT_EQ(peer.greetings.size(), 3u);
  for (const auto& greeting : peer.greetings) EXPECT_EQ(greeting[16], 1);  // every one asked for TLS
  std::vector<int> commands;
  for (const FakePacket& p : peer.packets) commands.push_back(p.command);
  EXPECT_EQ(commands, (std::vector<int>{55, 100}));
}

TEST_F(CancelTls, ATlsPrimaryNeverFailsOverInTheClear) {
  FakeScript full;
  full.kind = FakeScript::Kind::Byte;
  full.byte = 253;  // no session left: the next name is tried
  FakePeer peer({full, Serving({SimpleReply(55, 0)})});
  settings("[CONNECTION MAIN]\n" + where(peer) + "SSL=1\nSSLCAFILE=" + dir.file("ca.pem") +
           "\nConnectFailOverConnection=B\n[CONNECTION B]\n" + where(peer));
  NETINFO n = LoginRecord("main", "bob", "Zq9-distinctive");
  EXPECT_LT(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0);
  peer.finish();
  ASSERT_EQ(peer.greetings.size(), 2u);
  EXPECT_EQ(peer.greetings[1][16], 1);  // B was asked for TLS too
  EXPECT_TRUE(peer.packets.empty());    // and heard no login in the clear
  EXPECT_EQ(CliSessionFind(100), nullptr);
}

}  // namespace
