/*
 * Drives the opening handshake of a session, CliHello, against a scripted peer on the loopback
 * address. A test lists the peer's answers, greets it, and checks the result code, the error text,
 * the values stored in the session and the greetings the peer recorded. The scripts are used up
 * one per connection, so their order is the order of the client's attempts. Clock and sleep are
 * replaced, which lets retries that take minutes finish at once. The TLS tests add certificates
 * made on the spot and carry a whole request and reply over the encrypted connection.
 */
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/support_helpers.h"
#include "client/tests/tls_helpers.h"
#include "client/tests/wire_helpers.h"

namespace {

// The sleeps of the greeting advance a clock of our own: no test waits.
int64_t fakeMs = 0;
// Splits the milliseconds as the library's time structure wants them: 1000250 becomes 1000 seconds
// and 250 milliseconds.
void fakeClock(CliTimeb* now) {
  now->time = fakeMs / 1000;
  now->millitm = static_cast<int32_t>(fakeMs % 1000);
}
void fakeSleep(uint32_t ms) { fakeMs += ms; }

// Owns the session, the call area and the token buffer that CliHello fills. A successful greet
// leaves the connection open, so a test that greets again disconnects first.
class Hello : public testing::Test {
 protected:
  void SetUp() override {
    fakeMs = 1000000;
    CliSetClock(fakeClock);
    CliSetSleep(fakeSleep);
  }
  // The hooks are installed without naming a session and would outlast the test if they were not
  // taken out here.
  void TearDown() override {
    CliSetClock(nullptr);
    CliSetSleep(nullptr);
    CliSockDisconnect(&session.Connection);
    CliSessionFreePacket(&session);
  }
  // Certificate checking is switched on even for plain connections; it matters only once tls is
  // true. The result is CliHello's own code, 0 for success.
  int32_t greet(int port, int32_t timeout = 5, bool tls = false) {
    std::snprintf(session.szHost, sizeof session.szHost, "127.0.0.1");
    session.Port = port;
    session.bSSL = tls;
    session.Connection.tlsSettings.verify = 1;
    return CliHello(&ca, &session, timeout, nullptr, token);
  }
  CliSession session{};
  engapica ca{};
  uint8_t token[16] = {};
};

// Scripts a full greeting answer, with its default fields adjusted by change when one is given.
// The token runs from 0xA0 to 0xAF, so a test can tell from one byte whether it arrived in place.
FakeScript answer(void (*change)(FakeGreeting*) = nullptr) {
  FakeScript s;
  if (change) change(&s.greeting);
  for (int i = 0; i < 16; ++i) s.token[i] = static_cast<uint8_t>(0xA0 + i);
  return s;
}
// Scripts a reply of one byte instead of a full greeting answer; 255, 254 and 253 stand for
// refused, busy and no session left in the cases below.
FakeScript byte(uint8_t b) {
  FakeScript s;
  s.kind = FakeScript::Kind::Byte;
  s.byte = b;
  return s;
}

TEST_F(Hello, NegotiationOutcomes) {
  struct Case {
    const char* what;
    std::vector<FakeScript> scripts;
    bool tls;
    int32_t result;
    // The versions the client is expected to offer, in order; an empty list means they are not
    // compared.
    std::vector<int> offers;
  };
  // One refusal for each of the seven offers: 3, 2, 1, then 4, 3, 2, 1.
  std::vector<FakeScript> refusals(7, byte(255));
  // Pins the retry limit: after 20 busy answers the client still tries again and gets through,
  // while the 21st ends the call with -10104.
  std::vector<FakeScript> busy20(20, byte(254));
  busy20.push_back(answer());
  std::vector<FakeScript> busy21(21, byte(254));
  std::vector<Case> cases;
  cases.push_back({"grant 3", {answer([](FakeGreeting* g) { g->version = 3; })}, false, 0, {3}});
  cases.push_back({"refused", refusals, false, -10510, {3, 2, 1, 4, 3, 2, 1}});
  cases.push_back({"grant 1", {answer([](FakeGreeting* g) { g->version = 1; })}, false, -10510, {3}});
  cases.push_back({"busy 20", busy20, false, 0, {}});
  cases.push_back({"busy 21", busy21, false, -10104, {}});
  cases.push_back({"no session left", {byte(253)}, false, -10104, {3}});
  cases.push_back({"TLS possible but not started",
                   {answer([](FakeGreeting* g) { g->features13 = 0x6C; })}, true, -10515, {3}});
  // Differs from the case before only in bit 0x20 of features13 (0x6C against 0x4C), which decides
  // between the two error codes.
  cases.push_back({"no TLS", {answer([](FakeGreeting* g) { g->features13 = 0x4C; })}, true, -10516, {3}});
  cases.push_back({"type 1 at 3.1", {answer([](FakeGreeting* g) {
                                       g->numbers[0] = 3;
                                       g->numbers[1] = 1;
                                     })},
                   false, -10510, {3}});
  cases.push_back({"byte 15 = 2", {answer([](FakeGreeting* g) { g->byte15 = 2; })}, false, -10510, {3}});
  cases.push_back({"unknown type", {answer([](FakeGreeting* g) { g->type = 3; })}, false, -10510, {3}});
  for (Case& c : cases) {
    FakePeer peer(c.scripts);
    // A fresh area keeps the error text of one case from being taken for that of the next.
    ca = engapica{};
    EXPECT_EQ(greet(peer.port(), 5, c.tls), c.result) << c.what << ": " << ca.szError;
    CliSockDisconnect(&session.Connection);
    // The peer is finished before its recorded greetings are read.
    peer.finish();
    if (!c.offers.empty()) {
      std::vector<int> offers;
      // The first byte of a greeting is the version offered.
      for (auto& g : peer.greetings) offers.push_back(g[0]);
      EXPECT_EQ(offers, c.offers) << c.what;
    }
    if (c.result == -10104) {
      EXPECT_STREQ(ca.szError, "Maximum number of sessions reached");
    }
    if (std::string(c.what) == "grant 3") {
      std::vector<uint8_t> first(peer.greetings[0].begin(), peer.greetings[0].end());
      EXPECT_EQ(first, LoadHex("request_greeting_v3.hex"));
      EXPECT_EQ(token[15], 0xAF);
      EXPECT_EQ(session.ProtocolVersion, 3);
    }
    if (std::string(c.what) == "refused") {
      // From the fourth greeting on, where the offers start again at 4, bytes 2 to 9 have to be
      // zero.
      for (size_t i = 3; i < 7; ++i)
        for (int b = 2; b < 10; ++b) {
          EXPECT_EQ(peer.greetings[i][b], 0) << i;
        }
    }
  }
}

TEST_F(Hello, SessionValuesFromTheAnswer) {
  // The first answer describes a big-endian server with 32-bit longs, so LongSize becomes 4. The
  // second gives 24 bits, which has to end as 8, and another server type, which changes the server
  // name.
  FakePeer peer({answer([](FakeGreeting* g) {
                   g->longBits = 32;
                   g->order = 'B';
                   g->features13 = 0x4C;
                   g->charset = 2;
                   g->features17 = 0x04;
                 }),
                 answer([](FakeGreeting* g) {
                   g->longBits = 24;
                   g->type = 4;
                   g->numbers[0] = 3;
                   g->numbers[1] = 2;
                   g->features13 = 0x01;
                 })});
  ASSERT_EQ(greet(peer.port()), 0) << ca.szError;
  EXPECT_EQ(session.LongSize, 4);
  EXPECT_EQ(session.bBigEndian, 1);
  EXPECT_EQ(session.bManyLoads, 1);
  EXPECT_TRUE(session.features & kCliFeatureFixedKey);
  EXPECT_TRUE(session.features & kCliFeatureSystemUser);
  EXPECT_TRUE(session.features & kCliFeaturePrepareFetch);
  EXPECT_EQ(session.bUTF8, 1);
  EXPECT_STREQ(session.szServerName, "Corvane");
  // The second answer belongs to a new connection, so the first one has to be closed before
  // greeting again.
  CliSockDisconnect(&session.Connection);
  ASSERT_EQ(greet(peer.port()), 0) << ca.szError;
  EXPECT_EQ(session.LongSize, 8);
  EXPECT_EQ(session.bQELTimestamp, 1);
  EXPECT_STREQ(session.szServerName, "QEL On-Demand");
}

TEST_F(Hello, UnreachableAndSilentServers) {
  // Kept outside the block because the error text is searched for the port after the refusing port
  // is gone.
  int port = 0;
  {
    RefusingPort refusing;
    port = refusing.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(greet(port, 0), -10101);
  }
  // Even with a timeout of 0 a refused connection is retried for at least 120 seconds, counted on
  // the fake clock.
  EXPECT_GE(fakeMs - 1000000, 120000);
  EXPECT_NE(std::string(ca.szError).find(std::to_string(port)), std::string::npos) << ca.szError;
  EXPECT_NE(std::string(ca.szError).find("127.0.0.1"), std::string::npos) << ca.szError;
  EXPECT_STREQ(ca.szSQLState, "08001");

  FakeScript silent;
  silent.kind = FakeScript::Kind::Silence;
  FakePeer peer({silent});
  ca = engapica{};
  EXPECT_EQ(greet(peer.port(), 1), -10101);
  EXPECT_STREQ(ca.szError, "Connection timed out");
  EXPECT_EQ(session.Connection.Socket, -1);

  // The flag is set before the call. Cancelling gives the same code as a timeout, so only the text
  // tells them apart.
  int32_t cancel = 1;
  ca = engapica{};
  session.Port = peer.port();
  EXPECT_EQ(CliHello(&ca, &session, 1, &cancel, token), -10101);
  EXPECT_STREQ(ca.szError, "Operation was cancelled");
}

class HelloTls : public Hello {
 protected:
  void SetUp() override {
    // The base set-up has to be called by hand, or the fake clock and sleep would not be
    // installed.
    Hello::SetUp();
    MakeCertificate(&authority, "Test CA", nullptr, nullptr);
    MakeCertificate(&server, "server", &authority, "IP:127.0.0.1");
    WritePem(dir.file("ca.pem"), authority, false);
  }
  // Same feature byte as the case above that failed with -10515, but here the answer also sets
  // tls, so the handshake goes on. The reply, if any, is what the peer sends to the request that
  // follows.
  FakeScript tlsAnswer(std::vector<uint8_t> reply = {}) {
    FakeScript s = answer([](FakeGreeting* g) {
      g->tls = 1;
      g->features13 = 0x6C;
    });
    s.cert = server.cert;
    s.key = server.key;
    s.answer = std::move(reply);
    return s;
  }
  TempDir dir;
  TestKeyPair authority, server;
};

TEST_F(HelloTls, TokenAndPacketsOverVerifiedTls) {
  // The reply of a COMMAND, built by the test's own builder.
  ReplyFixed f;
  f.command = 23;
  f.retcode = 0;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, "", 0, 0, 0, 3, 0);
  std::vector<uint8_t> reply = b.finish(4);
  FakePeer peer({tlsAnswer(reply)});
  std::snprintf(session.Connection.tlsSettings.caFile, 257, "%s", dir.file("ca.pem").c_str());
  ASSERT_EQ(greet(peer.port(), 5, true), 0) << ca.szError;
  EXPECT_EQ(session.bSSL, 1);
  EXPECT_EQ(token[0], 0xA0);
  char sql[] = "select 1";
  CliQueryValues q{};
  q.Command = EngApiCommandCmd;
  q.szString1 = sql;
  ASSERT_EQ(CliPrepareRequest(&ca, &session, &q), 0);
  int32_t n = CliPackRequest(&ca, &session, nullptr, &q);
  ASSERT_GT(n, 0) << ca.szError;
  ASSERT_EQ(CliSockSend(&session.Connection, session.packet, n), 1);
  // The first 10 bytes are the header, which tells the length of the whole packet. That length
  // includes the header, so total - 10 bytes are left to read, placed right behind it.
  ASSERT_EQ(CliSockRecv(&session.Connection, session.packet, 10), 1);
  int32_t total = CliUnpackHeader(&session, nullptr);
  ASSERT_EQ(total, static_cast<int32_t>(reply.size()));
  ASSERT_EQ(CliSockRecv(&session.Connection, session.packet + 10, total - 10), 1);
  // Unpacking returns the bytes it used, which must be the whole packet.
  EXPECT_EQ(CliUnpackReply(&ca, &session, nullptr, &q), total) << ca.szError;
  EXPECT_EQ(q.nRows, 3);
  CliSockDisconnect(&session.Connection);
  peer.finish();
  ASSERT_EQ(peer.packets.size(), 1u);
  EXPECT_EQ(peer.packets[0].command, 23);
  EXPECT_EQ(peer.packets[0].queryId, 10000);

  // A certificate for another host is refused before the token.
  FakePeer other({tlsAnswer()});
  // The expected name replaces the address in the check, and the certificate names only 127.0.0.1.
  std::snprintf(session.Connection.tlsSettings.hostName, 257, "db.example");
  ca = engapica{};
  EXPECT_EQ(greet(other.port(), 5, true), -10101);
  EXPECT_NE(std::string(ca.szError).find("mismatch"), std::string::npos) << ca.szError;
}

}  // namespace
