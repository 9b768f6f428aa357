// The request round trip against the fake peer, the mapping of the server's
// codes, and the message and SQLSTATE of every outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/wire_helpers.h"

namespace {

// A reply to a request without a statement: fixed part and results.
std::vector<uint8_t> reply(int32_t command, int32_t retcode, const std::string& error = "",
                           uint32_t flags = 0) {
  ReplyFixed f;
  f.command = command;
  f.retcode = retcode;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, error);
  return b.finish(4, flags);
}

FakeScript serving(std::vector<uint8_t> answer) {
  FakeScript s;
  for (int i = 0; i < 16; ++i) s.token[i] = static_cast<uint8_t>('A' + i);
  s.answer = std::move(answer);
  return s;
}

class Request : public ::testing::Test {
 protected:
  void SetUp() override { CliSessionTableResetForTests(); }
  void TearDown() override {
    if (session) CliSessionFree(session);
    CliSessionTableResetForTests();
  }
  // Creates a session and greets the peer.
  void connect(FakePeer& peer) { GreetPeer(&session, &ca, peer.port()); }
  int32_t send(int32_t command, const char* text = nullptr) {
    CliQueryValues q{};
    q.Command = static_cast<uint32_t>(command);
    q.szString1 = const_cast<char*>(text);
    return CliRequest(&ca, session, nullptr, &q);
  }
  CliSession* session = nullptr;
  engapica ca{};
};

TEST_F(Request, ServerCodesBecomeClientCodes) {
  struct Case {
    int32_t command;
    int32_t server;
    std::string text;
    int32_t code;
    std::string error;  // after CliErrorSet
    std::string sqlstate;
  } cases[] = {
      {23, -268, "", -10000, "Shutdown already in progress", "Q0200"},
      {23, -268, "going down", -268, "going down", "Q0200"},
      {23, -245, "", -10512, "Communication packet too large", "08S02"},
      {23, -101, "", -10002, "Function not implemented or supported (possible version mismatch)", "0A000"},
      {55, -96, "", -10104, "Server refused connection - Verify user name and password", "28000"},
      {55, -93, "", -10104, "Server refused connection - Verify user name and password", "28000"},
      {55, -292, "", -10104, "Server refused connection - Server is busy", "08004"},
      {55, -300, "Database is locked by bob: since noon", -10104,
       "Server refused connection - Database is locked by bob", "08004"},
      {55, -90, "", -10104, "Server refused connection - Maximum number of sessions reached", "08004"},
      {55, -92, "expired", -10106, "expired", "08006"},
  };
  for (const auto& c : cases) {
    FakePeer peer({serving(reply(c.command, c.server, c.text))});
    connect(peer);
    ca = engapica{};
    int32_t rc = send(c.command, c.command == 23 ? "select 1" : "db");
    EXPECT_EQ(rc, c.code) << c.server;
    CliErrorSet(&ca, nullptr, rc);
    EXPECT_EQ(std::string(ca.szError), c.error) << c.server;
    EXPECT_EQ(std::string(ca.szSQLState), c.sqlstate) << c.server;
    CliSessionFree(session);  // the peer waits for the close
    session = nullptr;
    peer.finish();
    ASSERT_EQ(peer.packets.size(), 1u);
    EXPECT_EQ(peer.packets[0].command, c.command);
  }
}

TEST_F(Request, PacketsThatAreNotTheLastAreDropped) {
  std::vector<uint8_t> answer = reply(23, -1, "not this one", 2);
  std::vector<uint8_t> last = reply(23, 5, "done");
  answer.insert(answer.end(), last.begin(), last.end());
  FakePeer peer({serving(answer)});
  connect(peer);
  EXPECT_EQ(send(23, "select 1"), 5);
  EXPECT_STREQ(ca.szMessage, "done");
  EXPECT_STREQ(ca.szError, "");
  CliSessionDropConnection(session);
}

TEST_F(Request, BrokenAndOversizedReplies) {
  WireBuilder end(false);
  end.zeros(10);
  std::vector<uint8_t> endHeader = end.finish(4, 1);
  WireBuilder huge(false);
  huge.u16(4).u32(0xFFFFFFFFu).u32(0);
  struct {
    std::vector<uint8_t> answer;
    int32_t command;
    int32_t code;
    const char* sqlstate;  // after CliErrorSet
  } cases[] = {
      {endHeader, 23, -10107, "08007"},
      {huge.bytes, 23, -10512, "08S02"},  // 4 GiB announced: refused before any allocation
      {{}, 8, -10513, "08007"},           // the COMMIT's connection broke: not committed
  };
  for (auto& c : cases) {
    FakePeer peer({serving(c.answer)});
    connect(peer);
    ca = engapica{};
    int32_t rc = send(c.command, "x");
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(session->Connection.Socket, -1);
    CliErrorSet(&ca, nullptr, rc);
    EXPECT_STREQ(ca.szSQLState, c.sqlstate) << c.code;
    EXPECT_EQ(send(23, "select 1"), -10103);  // no connection left
    CliSessionFree(session);
    session = nullptr;
  }
}

TEST_F(Request, BusyIsNotRetriedOverUncommittedWork) {
  FakePeer peer({serving(reply(23, -382))});
  connect(peer);
  session->RetryOnBusy = 10;
  session->bUncommitted = 1;
  EXPECT_EQ(send(23, "update t set a = 1"), -10000);
  EXPECT_STREQ(ca.szError, "Server is busy");
  CliSessionDropConnection(session);
  peer.finish();
  EXPECT_EQ(peer.packets.size(), 1u);  // no rollback, no second try
}

TEST(ErrorSet, MessagesAndStates) {
  struct {
    int32_t code;
    std::string given;
    std::string error;
    std::string sqlstate;
  } cases[] = {
      {0, "", "Completion successful", "00000"},
      {3, "3 rows", "3 rows", "00001"},
      {-10101, "Connection timed out", "Unable to establish connection - Connection timed out", "08001"},
      {-10103, "", "Connection is closed", "08003"},
      {-10801, "", "Query was cancelled", "HY008"},
      {-5, "Error state 42S02.  no such table", "no such table", "42S02"},
      {-5, "Error state 4", "", "4"},  // a short text is read only as far as it goes
      {-5, "ERROR 3210:   warned", "warned", "00001"},
      {-77, "", "General error (-77)", "HY000"},
      {-77, "Something failed...", "Something failed", "HY000"},
  };
  for (const auto& c : cases) {
    engapica ca{};
    std::snprintf(ca.szError, sizeof ca.szError, "%s", c.given.c_str());
    CliErrorSet(&ca, nullptr, c.code);
    EXPECT_EQ(std::string(ca.szError), c.error) << c.code << " " << c.given;
    EXPECT_EQ(std::string(ca.szSQLState), c.sqlstate) << c.code << " " << c.given;
  }
}

TEST(ErrorSet, DiagnosticsMessage) {
  struct {
    const char* state;
    const char* message;
    const char* schema;
    const char* table;
    const char* column;
    std::string expect;
  } cases[] = {
      {"23000", "Unique key violated.", "S", "T", "", "Unique key violated.\n  Table: S.T"},
      {"22014", "Bad value...\nmore", "", "", "C", "Bad value\nmore\n  Field: C"},
      {"42000", "Syntax.\r\nhere", "S", "", "C", "Syntax.\r\nhere\n  Schema: S\n  Column: C"},
      {"", "", "", "", "", "General error"},
  };
  for (const auto& c : cases) {
    uintptr_t slots[kCliDiagnosticSlots] = {};
    slots[1] = reinterpret_cast<uintptr_t>(c.state);
    slots[9] = reinterpret_cast<uintptr_t>(c.schema);
    slots[10] = reinterpret_cast<uintptr_t>(c.table);
    slots[11] = reinterpret_cast<uintptr_t>(c.column);
    slots[15] = reinterpret_cast<uintptr_t>(c.message);
    slots[16] = std::strlen(c.message);
    char state[6];
    char message[513];
    CliDiagCompose(slots, state, message);
    EXPECT_EQ(std::string(message), c.expect);
    EXPECT_STREQ(state, c.state[0] ? c.state : "HY000");
  }
}

TEST_F(Request, BusyIsRetriedWithARollbackBeforeEachTry) {
  FakeClockScope clock;
  FakePeer peer({Serving({reply(23, -382), reply(2, 0), reply(23, -382), reply(2, 0), reply(23, -382), reply(2, 0),
                          reply(23, -382)})});
  connect(peer);
  session->RetryOnBusy = 3;
  EXPECT_EQ(send(23, "select 1"), -10000);
  EXPECT_STREQ(ca.szError, "Server is busy");
  CliSessionDropConnection(session);
  peer.finish();
  std::vector<int> commands;
  for (const FakePacket& p : peer.packets) commands.push_back(p.command);
  EXPECT_EQ(commands, (std::vector<int>{23, 2, 23, 2, 23, 2, 23}));  // at 0, 1, 2 and 3 seconds
}

TEST_F(Request, ShutdownWaitsForTheServerToClose) {
  FakeClockScope clock;
  FakePeer peer({serving(SimpleReply(23, 10040, "", 0, 0x10))});
  connect(peer);
  EXPECT_EQ(send(23, "shutdown"), 10040);
  EXPECT_EQ(session->Connection.Socket, -1);
  EXPECT_LE(FakeClockScope::now() - 1000000, 30000);
}

TEST_F(Request, PictureChanges) {
  FakePeer peer({Serving({reply(20, 0), reply(20, -5)})});
  connect(peer);
  ASSERT_GE(CliDatePictureFromText(&session->stDatePicture, "yyyy-mm-dd"), 0);
  std::snprintf(session->szDatePicture, sizeof session->szDatePicture, "yyyy-mm-dd");
  EXPECT_EQ(CliPictureChange(&ca, session, "dd.mm.yyyy", "", nullptr), 0) << ca.szError;
  EXPECT_STREQ(session->szDatePicture, "dd.mm.yyyy");
  EXPECT_EQ(ca.Notices & 1, 1);
  // The server refuses: nothing changes.
  EXPECT_EQ(CliPictureChange(&ca, session, "yyyy/mm/dd", nullptr, nullptr), -10000);
  EXPECT_STREQ(ca.szError, "Invalid picture");
  EXPECT_STREQ(session->szDatePicture, "dd.mm.yyyy");
  // Refused before sending.
  EXPECT_EQ(CliPictureChange(&ca, session, nullptr, "qq", nullptr), -10000);
  EXPECT_STREQ(ca.szError, "Invalid time picture");
  CliStatement* statement = nullptr;
  ASSERT_EQ(CliStatementCreate(session, &statement), 0);
  EXPECT_EQ(CliPictureChange(&ca, session, "dd.mm.yyyy", nullptr, nullptr), -10000);
  EXPECT_STREQ(ca.szError, "Cannot change picture while one or more statements exist");
  CliSessionDropConnection(session);
  peer.finish();
  ASSERT_EQ(peer.packets.size(), 2u);
  EXPECT_EQ(peer.packets[0].command, 20);
}

TEST_F(Request, OnDemandDatabaseListIsSortedWithoutDuplicates) {
  WireBuilder d(false);
  d.text("header").text("beta").text("Alpha").text("BETA").text("gamma").text("");
  ReplyFixed f;
  f.command = 102;
  f.cbData1 = static_cast<uint32_t>(d.bytes.size());
  f.controls[3] = 0x07;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4);
  b.align().raw(d.bytes);
  FakeScript onDemand = serving(b.finish(4));
  onDemand.greeting.type = 2;  // on-demand servers are of type 2
  onDemand.greeting.features13 |= 0x01;
  FakePeer peer({onDemand});
  connect(peer);
  EXPECT_EQ(CliSessionOnDemandList(&ca, session, nullptr, nullptr), 0);
  std::vector<std::string> names;
  for (CliDatabaseName* n = session->databases; n; n = n->next) names.push_back(n->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(session->databaseCount, 3);
  CliSessionDropConnection(session);
}

TEST_F(Request, ShutdownOfTheLibraryLogsSessionsOut) {
  FakePeer peer({serving(reply(56, 0))});
  connect(peer);
  session = nullptr;  // FreeAll frees it
  CliSessionFreeAll();
  peer.finish();
  ASSERT_EQ(peer.packets.size(), 1u);
  EXPECT_EQ(peer.packets[0].command, 56);
}

}  // namespace
