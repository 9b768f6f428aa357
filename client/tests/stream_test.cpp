// Streamed fetch against the fake peer over plain TCP and TLS, and the
// consumer's pass over a ring built by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "client/library/results/clistream.h"
#include "client/tests/session_helpers.h"
#include "client/tests/tls_helpers.h"

namespace {

std::string values(int32_t first, int32_t count) {
  std::string body;
  for (int32_t i = first; i < first + count; ++i) body += std::to_string(i) + '\0';
  return body;
}

// What the callback saw; each test resets it.
struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int32_t> rowsPerCall;
  std::vector<std::string> values;
  int32_t columns = 0;
  int32_t stopAfter = -1;  // calls before the callback says stop; -1 never
  void reset() {
    rowsPerCall.clear();
    values.clear();
    columns = 0;
    stopAfter = -1;
  }
  // Waits (bounded) until the callback has been called `calls` times.
  bool awaitCalls(size_t calls) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return rowsPerCall.size() >= calls; });
  }
};
Seen seen;

int32_t record(int32_t, int32_t, int32_t columns, int32_t rows, const char* first) {
  std::lock_guard<std::mutex> hold(seen.lock);
  seen.columns = columns;
  seen.rowsPerCall.push_back(rows);
  for (int32_t i = 0; i < rows * columns; ++i) {
    seen.values.emplace_back(first);
    first += std::strlen(first) + 1;
  }
  seen.changed.notify_all();
  return seen.stopAfter >= 0 && static_cast<int32_t>(seen.rowsPerCall.size()) >= seen.stopAfter ? 0 : 1;
}

class Stream : public StatementPeerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StatementPeerTest::SetUp();
    seen.reset();
    if (GetParam()) {
      MakeCertificate(&authority, "Test CA", nullptr, nullptr);
      MakeCertificate(&server, "server", &authority, "IP:127.0.0.1");
      WritePem(dir.file("ca.pem"), authority, false);
    }
  }
  // A greeting over TLS when the test runs with it; the stream's answers follow.
  FakeScript script(std::vector<std::vector<uint8_t>> answers) {
    FakeScript s = Serving(std::move(answers));
    s.greeting.numbers[1] = 3;  // SUPERFETCH is served from 4.3 on
    if (GetParam()) {
      s.greeting.tls = 1;
      s.greeting.features13 = 0x6C;
      s.cert = server.cert;
      s.key = server.key;
    }
    return s;
  }
  // A statement with `columns` described VARCHAR columns, query 5.
  void open(FakePeer& peer, int32_t columns) {
    ASSERT_EQ(CliSessionCreate(&session), 0);
    std::snprintf(session->szHost, sizeof session->szHost, "127.0.0.1");
    session->Port = peer.port();
    session->FetchBufferSize = 524288;
    session->bSSL = GetParam();
    std::snprintf(session->Connection.tlsSettings.caFile, 257, "%s", dir.file("ca.pem").c_str());
    session->Connection.tlsSettings.verify = 1;
    uint8_t token[16];
    ASSERT_EQ(CliHello(&ca, session, 5, nullptr, token), 0) << ca.szError;
    ASSERT_EQ(session->Connection.tls != nullptr, GetParam());
    ASSERT_EQ(CliStatementCreate(session, &statement), 0);
    statement->QueryID = 5;
    statement->Output = CliSqldaAlloc(columns > 0 ? columns : 1);
    statement->Output->sqld = columns;
    for (int32_t i = 0; i < columns; ++i) {
      statement->Output->sqlvar[i].sqltype = CORVANE_TYPE_VARCHAR;
      statement->Output->sqlvar[i].sqllen = 20;
    }
  }
  int64_t stream() { return CliSuperFetch(&ca, session, statement, record, "rows"); }
  std::vector<int> commands(FakePeer& peer) {
    std::vector<int> out;
    for (const FakePacket& p : packets(peer)) out.push_back(p.command);
    return out;
  }
  TempDir dir;
  TestKeyPair authority, server;
};

TEST_P(Stream, EmptyResultCallsNothing) {
  FakePeer peer({script({Joined({DataPacket(""), SimpleReply(58, 0)})})});
  open(peer, 2);
  EXPECT_EQ(stream(), 0) << ca.szError;
  EXPECT_TRUE(seen.rowsPerCall.empty());
  EXPECT_EQ(commands(peer), std::vector<int>{58});
}

TEST_P(Stream, PacketsOfRowsArriveInOrderThroughBothSlots) {
  std::vector<std::vector<uint8_t>> parts;
  for (int32_t p = 0; p < 5; ++p) parts.push_back(DataPacket(values(p * 3000, 3000)));
  parts.push_back(DataPacket(""));
  parts.push_back(SimpleReply(58, 0));
  FakePeer peer({script({Joined(parts)})});
  open(peer, 3);
  EXPECT_EQ(stream(), 5000) << ca.szError;
  EXPECT_EQ(seen.columns, 3);
  ASSERT_EQ(seen.values.size(), 15000u);
  for (int32_t i = 0; i < 15000; ++i) ASSERT_EQ(seen.values[i], std::to_string(i));
  packets(peer);
}

TEST_P(Stream, ARowSplitAcrossPiecesWaitsForItsLastValue) {
  // Three columns; the first piece ends after the second value of row 2.
  std::string body = std::string("a\0b\0c\0d\0e\0", 10) + std::string("f\0", 2);
  std::vector<uint8_t> answer = Joined({DataPacket(body), DataPacket(""), SimpleReply(58, 0)});
  FakeScript s = script({answer});
  s.pauseAt = 10 + 10;
  s.atPause = [] { seen.awaitCalls(1); };
  FakePeer peer({s});
  open(peer, 3);
  EXPECT_EQ(stream(), 2) << ca.szError;
  EXPECT_EQ(seen.rowsPerCall, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(seen.values, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  packets(peer);
}

TEST_P(Stream, AnErrorReplyEndsTheStreamAtOnce) {
  FakePeer peer({script({SimpleReply(58, -201, "Query not open")})});
  open(peer, 1);
  EXPECT_EQ(stream(), -201);
  EXPECT_STREQ(ca.szError, "Query not open");
  EXPECT_TRUE(seen.rowsPerCall.empty());
  packets(peer);
}

TEST_P(Stream, ACallbackThatStopsLeavesTheSessionUsable) {
  std::vector<std::vector<uint8_t>> parts;
  for (int32_t p = 0; p < 4; ++p) parts.push_back(DataPacket(values(p * 100, 100)));
  parts.push_back(DataPacket(""));
  parts.push_back(SimpleReply(58, 0));
  FakePeer peer({script({Joined(parts), SimpleReply(1, 0)})});
  open(peer, 1);
  seen.stopAfter = 1;
  EXPECT_EQ(stream(), 0) << ca.szError;  // the rows of the call that said stop are not taken
  EXPECT_EQ(seen.rowsPerCall.size(), 1u);
  EXPECT_GE(session->Connection.Socket, 0);
  EXPECT_EQ(CliStatementClose(session, statement), 0);
  EXPECT_EQ(commands(peer), (std::vector<int>{58, 1}));
}

TEST_P(Stream, ABodyThatEndsInsideARowClosesTheConnection) {
  // Two columns, three values: the second row never completes.
  FakePeer peer({script({Joined({DataPacket(std::string("a\0b\0c\0", 6)), DataPacket(values(0, 4)),
                                 DataPacket(values(4, 4)), DataPacket(""), SimpleReply(58, 0)})})});
  open(peer, 2);
  EXPECT_EQ(stream(), -10000);
  EXPECT_STREQ(ca.szError, "Invalid packet size");
  EXPECT_EQ(seen.values.size(), 2u);
  EXPECT_LT(session->Connection.Socket, 0);
  packets(peer);
}

TEST_P(Stream, AStatementWithoutColumnsIsRefused) {
  FakePeer peer({script({SimpleReply(58, 0)})});
  open(peer, 0);
  EXPECT_EQ(stream(), -10000);
  EXPECT_TRUE(commands(peer).empty());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Stream, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Tcp"; });

// The consumer over a slot filled by hand: what it hands over as bytes arrive.
TEST(StreamConsume, CompleteRowsOnlyAndTheCutRowAtTheEnd) {
  seen.reset();
  CliSession session{};
  session.Number = 100;
  CliStatement statement;
  statement.Number = 101;
  std::string body("a\0b\0c\0d\0e\0f\0g\0", 14);
  CliStreamRing ring{};
  ring.session = &session;
  ring.statement = &statement;
  ring.columns = 3;
  ring.callback = record;
  CliMutexCreate(&ring.lock);
  CliEventCreate(&ring.dataEvent);
  CliEventCreate(&ring.slotEvent);
  // The next packet waits in the other slot: it follows only this one.
  std::string next("x\0y\0z\0", 6);
  ring.current = 1;
  ring.slots[1].buffer = body.data();
  ring.slots[1].length = static_cast<int64_t>(body.size());
  ring.slots[1].received = 9;  // "e" is not complete yet
  ring.slots[0].buffer = next.data();
  ring.slots[0].length = ring.slots[0].received = 6;
  EXPECT_EQ(CliStreamConsume(&ring), 1);
  EXPECT_EQ(seen.rowsPerCall, std::vector<int32_t>{1});
  EXPECT_EQ(ring.slots[1].consumed, 6);
  ring.slots[1].received = 12;  // row 2 complete
  EXPECT_EQ(CliStreamConsume(&ring), 1);
  EXPECT_EQ(ring.total, 2);
  EXPECT_EQ(ring.slots[1].consumed, 12);
  EXPECT_EQ(ring.current, 1);
  ring.slots[1].received = 14;  // the whole body: "g" starts a row that never ends
  EXPECT_EQ(CliStreamConsume(&ring), 0);
  EXPECT_EQ(ring.status, -10000);
  EXPECT_STREQ(ring.error, "Invalid packet size");
  EXPECT_EQ(seen.values, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // A body that ends on a row's end frees its slot and the next one follows.
  ring.status = 0;
  ring.slots[1].length = ring.slots[1].received = 12;
  EXPECT_EQ(CliStreamConsume(&ring), 1);
  EXPECT_EQ(ring.slots[1].length, 0);
  EXPECT_EQ(ring.slots[0].length, 0);
  EXPECT_EQ(ring.current, 1);
  EXPECT_EQ(seen.values.back(), "z");
  EXPECT_EQ(ring.total, 3);
  ring.slots[0].buffer = nullptr;
  ring.slots[1].buffer = nullptr;
  CliHandleClose(&ring.dataEvent);
  CliHandleClose(&ring.slotEvent);
  CliMutexDestroy(&ring.lock);
}

}  // namespace
