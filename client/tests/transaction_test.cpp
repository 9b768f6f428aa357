// Logout, transaction ends, schema and transaction time-out against the fake
// peer, which answers several requests on one connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/wire_helpers.h"

namespace transaction_test {

namespace {

// Builds one complete answer packet that names the command it answers and carries the server's
// return code, with an error text if given.
std::vector<uint8_t> reply(int32_t command, int32_t retcode, const std::string& error = "") {
  ReplyFixed f;
  f.command = command;
  f.retcode = retcode;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, error);
  return b.finish(4, 0);
}

// The script keeps the first answer apart from the later ones. The list must hold at least one,
// since front() of an empty vector is undefined.
FakeScript serving(std::vector<std::vector<uint8_t>> answers) {
  FakeScript s;
  s.answer = answers.front();
  s.more.assign(answers.begin() + 1, answers.end());
  return s;
}

// Holds one session and the caller's block. Tests that loop over several peers free the session
// themselves and set the pointer to null, or TearDown would free it a second time.
class Transaction : public ::testing::Test {
 protected:
  void SetUp() override { CliSessionTableResetForTests(); }
  void TearDown() override {
    if (session) CliSessionFree(session);
    CliSessionTableResetForTests();
  }
  void connect(FakePeer& peer) {
    GreetPeer(&session, &ca, peer.port());
    // One holder is what lets a logout reach the server; with two, nothing is sent.
    if (session) session->ShareCount = 1;
  }
  // Closes the client's side first, so that the peer ends at once.
  std::vector<int> commands(FakePeer& peer) {
    // The connection is gone after this, so a test calls commands() once it has nothing more to
    // send.
    CliSessionDropConnection(session);
    peer.finish();
    std::vector<int> out;
    for (const FakePacket& p : peer.packets) out.push_back(p.command);
    return out;
  }
  CliSession* session = nullptr;
  engapica ca{};
};

TEST_F(Transaction, LogoutFallsBackToCloseAndReceiptRelease) {
  // An accepted 56 is enough. When the server answers it with -101, the client sends 14 and then
  // 9, and the result is that of 9: the -5 for command 14 is ignored in the second row, while the
  // -7 for command 9 is returned in the third.
  struct Case {
    std::vector<std::vector<uint8_t>> answers;
    int32_t result;
    std::vector<int> sent;
  } cases[] = {
      {{reply(56, 0)}, 0, {56}},
      {{reply(56, -101), reply(14, -5), reply(9, 0)}, 0, {56, 14, 9}},
      {{reply(56, -101), reply(14, 0), reply(9, -7)}, -7, {56, 14, 9}},
  };
  for (const Case& c : cases) {
    FakePeer peer({serving(c.answers)});
    connect(peer);
    // On the wire the number is little-endian, bytes 34 12 00 00. The search string below is given
    // its length because it contains zero bytes.
    session->ServerReceipt = 0x1234;
    EXPECT_EQ(CliSessionLogout(&ca, session), c.result);
    EXPECT_EQ(commands(peer), c.sent);
    if (c.sent.size() == 3) {
      // QUTRCPT names the server's receipt.
      EXPECT_TRUE(PacketHas(peer.packets[2], std::string("\x34\x12\0\0", 4)));
    }
    CliSessionFree(session);
    session = nullptr;
  }
}

TEST_F(Transaction, SharedSessionSendsNoLogout) {
  FakePeer peer({serving({reply(56, 0)})});
  connect(peer);
  // Another holder still uses the session, so logout reports success and the peer must see no
  // packet, although it has an answer ready.
  session->ShareCount = 2;
  EXPECT_EQ(CliSessionLogout(&ca, session), 0);
  CliSessionDropConnection(session);
  EXPECT_TRUE(commands(peer).empty());
}

TEST_F(Transaction, EndTransactionReturnsTheCommandsResult) {
  // The server's code is passed on unchanged. Only a refused 8 marks the commit as failed; a
  // refused 2 leaves bCommitFailed at 0.
  struct Case {
    int32_t command;
    int32_t server;
    int32_t result;
    int32_t commitFailed;
  } cases[] = {
      {8, 0, 0, 0},
      {2, 0, 0, 0},
      {8, -7, -7, 1},
      {2, -7, -7, 0},
  };
  for (const Case& c : cases) {
    FakePeer peer({serving({reply(c.command, c.server, c.server ? "constraint violated" : "")})});
    connect(peer);
    // Set beforehand so that the zeros checked below prove the fields were cleared, which must
    // happen even when the server refuses.
    session->bUncommitted = 1;
    session->DeferredCommand = 8;
    // The call may fill szError but has to leave this message as it was.
    std::snprintf(ca.szMessage, sizeof ca.szMessage, "kept");
    EXPECT_EQ(CliSessionEndTransaction(&ca, session, c.command), c.result);
    EXPECT_EQ(session->bCommitFailed, c.commitFailed);
    EXPECT_EQ(session->bUncommitted, 0);
    EXPECT_EQ(session->DeferredCommand, 0);
    EXPECT_STREQ(ca.szMessage, "kept");
    if (c.server) {
      EXPECT_NE(std::string(ca.szError).find("constraint violated"), std::string::npos);
    }
    EXPECT_EQ(commands(peer), std::vector<int>{c.command});
    CliSessionFree(session);
    session = nullptr;
    // Without a fresh block, an error text from one round could satisfy the check in a later one.
    ca = engapica{};
  }
}

TEST_F(Transaction, EndTransactionRefusals) {
  // No peer exists here, so the -10000 results come from the client's own checks: first a command
  // that ends no transaction, then each of the two load flags.
  ASSERT_EQ(CliSessionCreate(&session), 0);
  EXPECT_EQ(CliSessionEndTransaction(&ca, session, 23), -10000);
  session->bLoadActive = 1;
  EXPECT_EQ(CliSessionEndTransaction(&ca, session, 8), -10000);
  session->bLoadActive = 0;
  session->bLoad3Active = 1;
  EXPECT_EQ(CliSessionEndTransaction(&ca, session, 2), -10000);
}

TEST_F(Transaction, OnlyAnOpenResultSetHoldsTheTransactionEndBack) {
  FakePeer peer({serving({reply(2, 0)})});
  connect(peer);
  CliStatement* st = nullptr;
  ASSERT_EQ(CliStatementCreate(session, &st), 0);
  // Builds an open query by hand. With RowsFetched 0 it blocks the transaction end; with -1 it
  // does not.
  st->QueryID = 5;
  st->Output = CliSqldaAlloc(1);
  st->RowsFetched = 0;  // a cursor the caller still reads
  EXPECT_EQ(CliSessionEndTransaction(&ca, session, 8), -10000);
  EXPECT_STREQ(ca.szError, "Invalid transaction sequence: queries are opened");
  st->RowsFetched = -1;  // the same query, prepared only
  EXPECT_EQ(CliSessionEndTransaction(&ca, session, 2), 0);
  // The refused 8 never reached the server; only the later 2 did.
  EXPECT_EQ(commands(peer), std::vector<int>{2});
}

TEST_F(Transaction, ResetKeepsOptionsOnlyForCurrentServers) {
  ASSERT_EQ(CliSessionCreate(&session), 0);
  // Type 1 keeps its options with major version 4 but not 3, and type 2 keeps them with 5. Type 4
  // loses them even at 9, so a high version alone is not enough.
  struct Case {
    int32_t type;
    int32_t major;
    int32_t kept;
  } cases[] = {{1, 4, 1}, {2, 5, 1}, {1, 3, 0}, {4, 9, 0}};
  for (const Case& c : cases) {
    session->ServerType = c.type;
    session->ServerVersion[0] = c.major;
    // Filled in again for each row, because the reset in the row before may have cleared them.
    session->ReadOnly = 1;
    session->Isolation = 2;
    session->Duration = 30;
    session->bLoadActive = 1;
    CliSessionResetTransaction(session);
    EXPECT_EQ(session->bLoadActive, 0);
    EXPECT_EQ(session->Duration, c.kept ? 30 : 0) << c.type << "/" << c.major;
    EXPECT_EQ(session->ReadOnly, c.kept);
  }
}

TEST_F(Transaction, SchemaNamesAreSentOnlyWhenTheyAreIdentifiers) {
  // Here 1 means success and 0 failure. An empty name succeeds without a packet. Inside a quoted
  // name a quote must be doubled, so "a" b" is refused, as is a quote left open. The name goes
  // into the statement as it stands, so text such as "; DROP TABLE t" must be stopped before
  // sending.
  struct Case {
    const char* name;
    int32_t server;
    int32_t result;
    bool sent;
  } cases[] = {
      {"", 0, 1, false},
      {"sales", 0, 1, true},
      {"\"My \"\"Schema\"\"\"", 0, 1, true},
      {"sales", -7, 0, true},
      {"x; DROP TABLE t", 0, 0, false},
      {"\"a\" b\"", 0, 0, false},
      {"\"open", 0, 0, false},
  };
  for (const Case& c : cases) {
    FakePeer peer({serving({reply(23, c.server)})});
    connect(peer);
    EXPECT_EQ(CliSessionSetSchema(session, c.name), c.result) << c.name;
    CliSessionDropConnection(session);
    peer.finish();
    ASSERT_EQ(peer.packets.size(), c.sent ? 1u : 0u) << c.name;
    if (c.sent) {
      EXPECT_TRUE(PacketHas(peer.packets[0], std::string("SET SCHEMA ") + c.name));
    }
    CliSessionFree(session);
    session = nullptr;
  }
}

TEST_F(Transaction, TransactionTimeout) {
  // Zero leaves the stored duration alone, here 9. A negative value is sent as 0 but stored as -1.
  // If the server refuses the statement, the stored duration becomes 0.
  struct Case {
    int32_t seconds;
    int32_t server;
    std::string text;  // empty: nothing sent
    int32_t duration;
  } cases[] = {
      {0, 0, "", 9},
      {45, 0, "SET TRANSACTION TIMEOUT 45", 45},
      {-1, 0, "SET TRANSACTION TIMEOUT 0", -1},
      {45, -7, "SET TRANSACTION TIMEOUT 45", 0},
  };
  for (const Case& c : cases) {
    FakePeer peer({serving({reply(23, c.server)})});
    connect(peer);
    // A value that no row sends, so an untouched duration can be told from one that was written.
    session->Duration = 9;
    CliSessionSetTxTimeout(session, c.seconds);
    EXPECT_EQ(session->Duration, c.duration) << c.seconds;
    CliSessionDropConnection(session);
    peer.finish();
    ASSERT_EQ(peer.packets.size(), c.text.empty() ? 0u : 1u);
    if (!c.text.empty()) {
      EXPECT_TRUE(PacketHas(peer.packets[0], c.text));
    }
    CliSessionFree(session);
    session = nullptr;
  }
}

}  // namespace

}  // namespace transaction_test
