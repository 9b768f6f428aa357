// The statement interpreter through the entries: transaction statements and
// rules (funnel deferral, AUTOCOMMIT, AUTOREFRESH), the session options the
// client serves, PREPARE with markers, the load-state retry and the schema
// replayed after a new login.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/tests/api_peer_helpers.h"

namespace {

using Interpret = ApiPeerTest;

// A successful reply without a cursor, columns or rows. The numbers after the command are the
// query, the return code, the column count and the row count.
std::vector<uint8_t> done(int32_t command = 23) { return StatementReply(command, 0, 0, 0, 0); }

// Packet commands seen here: 55 is the login, 23 a statement, 27 the description of its columns, 1
// the end of a query and 8 a commit. COMMIT WORK ends the open query first and then commits, which
// gives 1 before 8.
TEST_F(Interpret, CommitWorkClosesOpenQueriesATransactionStatementDoesNot) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, 10), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         SimpleReply(1, 0), SimpleReply(8, 0), StatementReply(23, 6, 0, 1, 10),
                         DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}})})});
  login(peer);
  ASSERT_GE(EngApiCommand(&ca, "SELECT a FROM t"), 100) << ca.szError;
  EXPECT_EQ(EngApiCommand(&ca, "commit work"), 0) << ca.szError;
  ASSERT_GE(EngApiCommand(&ca, "SELECT a FROM t"), 100) << ca.szError;
  EXPECT_EQ(EngApiCommand(&ca, "SET TRANSACTION READ ONLY"), -10000);
  EXPECT_STREQ(ca.szError, "Invalid transaction sequence: queries are opened");
  // The list stops at the second query's description: SET TRANSACTION was turned down on the
  // client and never sent.
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 23, 27, 1, 8, 23, 27}));
}

// The server answers a statement without a cursor with its completion code;
// the caller gets 0 (no cursor to fetch or end), the kind in Function and the
// row count, and nothing further goes to the server for it.
TEST_F(Interpret, ACompletionCodeIsNoCursor) {
  // The code is what the server sends, function the kind the caller sees. shownRows is -1 where a
  // row count has no meaning, which differs from a DELETE that found nothing and shows 0. CREATE
  // TABLE AS SELECT does show its count, 4 here.
  struct Case {
    const char* text;
    int32_t code;
    int64_t rows;
    int32_t function;
    int64_t shownRows;
  } cases[] = {
      {"CREATE TABLE t (k INTEGER NOT NULL, v VARCHAR(20))", 10006, 0, 13, -1},
      {"INSERT INTO t VALUES (1, 'abc')", 10007, 1, 2, 1},
      {"UPDATE t SET v = 'x' WHERE k > 0", 10002, 3, 3, 3},
      {"DELETE FROM t WHERE k = 1", 10001, 0, 4, 0},
      {"GRANT SELECT ON t TO PUBLIC", 10015, 0, 18, -1},
      {"DROP TABLE t", 10010, 0, 15, -1},
      {"CREATE TABLE c AS SELECT * FROM t", 10009, 4, 13, 4},
  };
  std::vector<std::vector<uint8_t>> answers;
  // The code is put in the query field as well as the return code, so a client that took the query
  // number alone for a cursor would hand out 10006 and fail this test.
  for (const Case& c : cases) answers.push_back(StatementReply(23, c.code, c.code, 0, c.rows));
  answers.push_back(StatementReply(23, 5, 5, 1, 2));
  answers.push_back(DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "K"}}));
  FakePeer peer({script(answers)});
  login(peer);
  for (const Case& c : cases) {
    EXPECT_EQ(EngApiCommand(&ca, c.text), 0) << c.text << ": " << ca.szError;
    EXPECT_EQ(ca.Function, c.function) << c.text;
    EXPECT_EQ(ca.nRows, c.shownRows) << c.text;
    EXPECT_EQ(ca.nColumns, 0) << c.text;
  }
  // A query still hands out its cursor, which is the only statement open.
  int32_t query = EngApiCommand(&ca, "SELECT k FROM t");
  EXPECT_GE(query, 100) << ca.szError;
  // 10006 was the completion code of the first statement; no query may be open under that number.
  EXPECT_EQ(EngApiQend(&ca, 10006), -10000);
  EXPECT_STREQ(ca.szError, "Invalid query");
  std::vector<int> expected{55};
  // Seven statements and the SELECT make eight packets of command 23, then one description. The
  // refused end of query 10006 leaves no packet.
  expected.insert(expected.end(), std::size(cases) + 1, 23);
  expected.push_back(27);
  EXPECT_EQ(Commands(packets(peer)), expected);
}

// Prepares a connection on which a commit is waiting. While a query is open on a shared session,
// COMMIT is put off and ROLLBACK is dropped; both return 0 and explain themselves only in
// szMessage.
class Funnel : public Interpret {
 protected:
  // A session shared by two logins, with an open query.
  uint32_t open(FakePeer& peer) {
    login(peer);
    int32_t query = EngApiCommand(&ca, "SELECT a FROM t");
    EXPECT_GE(query, 100) << ca.szError;
    // Set by hand instead of through a second login. It has to follow the login, which creates the
    // session, and come before the commit, which would otherwise not be treated as a funnel
    // command.
    session()->ShareCount = 2;
    EXPECT_EQ(EngApiCommit(&ca), 0);
    EXPECT_STREQ(ca.szMessage, "Transaction command on a funnel connection: command deferred");
    // The ignored rollback does not take back the deferred commit; the tests below still see
    // command 8.
    EXPECT_EQ(EngApiRollback(&ca), 0);
    EXPECT_STREQ(ca.szMessage, "Transaction command on a funnel connection: command ignored");
    // With the last query ended, the next request is free to run the waiting commit.
    EXPECT_EQ(EngApiQend(&ca, static_cast<uint32_t>(query)), 0);
    return static_cast<uint32_t>(query);
  }
};

// The commit (8) goes out as part of the UPDATE call, ahead of the UPDATE itself (23), and the
// caller learns of it through szMessage.
TEST_F(Funnel, DeferredCommitRunsBeforeTheFirstRequestWithoutOpenQueries) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, 10), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         SimpleReply(1, 0), SimpleReply(8, 0), done()})});
  open(peer);
  EXPECT_EQ(EngApiCommand(&ca, "UPDATE t SET a = 1"), 0) << ca.szError;
  EXPECT_STREQ(ca.szMessage, "Deferred transaction command executed");
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 23, 27, 1, 8, 23}));
}

// The last scripted answer stays unused: when the commit is refused the UPDATE is not sent, so the
// packets end at 8 and the caller gets the commit's error.
TEST_F(Funnel, ARefusedDeferredCommitFailsTheNextCallBeforeItIsSent) {
  FakePeer peer({script({StatementReply(23, 5, 0, 1, 10), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         SimpleReply(1, 0), SimpleReply(8, -3210, "commit refused"), done()})});
  open(peer);
  EXPECT_LT(EngApiCommand(&ca, "UPDATE t SET a = 1"), 0);
  EXPECT_NE(std::string(ca.szError).find("commit refused"), std::string::npos) << ca.szError;
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 23, 27, 1, 8}));
}

TEST_F(Interpret, AutocommitCommitsInTheRequestThatChangedData) {
  FakePeer peer({script({StatementReply(23, 0, 0, 0, 1), SimpleReply(8, 0), StatementReply(23, 0, 0, 0, 1),
                         SimpleReply(8, -3210, "no space left")})});
  login(peer);
  // Handled on the client, so no packet of its own appears in the list at the end.
  EXPECT_EQ(EngApiCommand(&ca, "ALTER SESSION SET AUTOCOMMIT ON"), 0);
  EXPECT_EQ(ca.Autocommit, 1);
  EXPECT_EQ(EngApiCommand(&ca, "INSERT INTO t VALUES (1)"), 0) << ca.szError;
  EXPECT_EQ(ca.nRows, 1);
  // The commit has already run inside the INSERT call, so nothing is left open for a later one.
  EXPECT_EQ(session()->bUncommitted, 0);
  // A COMMIT the server refuses is the result of the call that changed data.
  EXPECT_LT(EngApiCommand(&ca, "INSERT INTO t VALUES (2)"), 0);
  EXPECT_NE(std::string(ca.szError).find("no space left"), std::string::npos) << ca.szError;
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 23, 8, 23, 8}));
}

// The option itself is not sent. It makes the client send a rollback (2) ahead of the SELECT (23),
// so that the query starts in a new transaction.
TEST_F(Interpret, AutorefreshEndsTheTransactionBeforeAQuery) {
  FakePeer peer({script({SimpleReply(2, 0), done()})});
  login(peer);
  EXPECT_EQ(EngApiCommand(&ca, "ALTER SESSION SET AUTOREFRESH ROLLBACK"), 0);
  EXPECT_EQ(ca.AutoRefresh, 3);
  EXPECT_EQ(EngApiCommand(&ca, "select 1 from t"), 0) << ca.szError;
  EXPECT_EQ(Commands(packets(peer)), (std::vector<int>{55, 2, 23}));
}

// Separates the forms the client serves from those it passes on. A minus sign, a left-out equals
// sign or a trailing word makes the text go to the server unchanged, while a well-formed number
// that is too large fails on the client. The limit for FETCHROWS is 2147483647, the largest 32-bit
// signed value.
TEST_F(Interpret, SessionOptionsServedOnTheClient) {
  struct Case {
    const char* text;
    int32_t result;
    const char* error;
    bool sent;
  } cases[] = {
      {"ALTER SESSION SET MAXROWS = 99999999999999999999", -10000, "MAXROWS value out of range", false},
      {"ALTER SESSION SET MAXROWS = -1", 0, "", true},
      {"ALTER SESSION SET MAXROWS 5", 0, "", true},
      {"ALTER SESSION SET MAXROWS = 12", 0, "", false},
      {"ALTER SESSION SET MAXROWSALERT = 3 x", 0, "", true},
      {"ALTER SESSION SET FETCHSIZE = 3000000000", -10000, "FETCHSIZE value out of range", false},
      {"ALTER SESSION SET FETCHROWS = 2147483648", -10000, "FETCHROWS value out of range", false},
      {"ALTER SESSION SET FETCHROWS = 2147483647", 0, "", false},
      {"ALTER SESSION SET FETCHSIZE = 0", 0, "", false},
      {"alter session set decryption enable", -10000, "unknown command", false},
      {"ALTER SESSION SET DESCRIBE QBD ON", 0, "", false},
      {"ALTER SESSION SET FULL DESCRIBE FORCE ON", 0, "", false},
      {"NO OP", 0, "", false},
  };
  std::vector<std::vector<uint8_t>> answers;
  // Only the statements that are sent need an answer; one too many or too few would shift the
  // script.
  for (const Case& c : cases)
    if (c.sent) answers.push_back(done());
  FakePeer peer({script(answers)});
  login(peer);
  for (const Case& c : cases) {
    EXPECT_EQ(EngApiCommand(&ca, c.text), c.result) << c.text;
    if (c.result < 0) {
      EXPECT_STREQ(ca.szError, c.error) << c.text;
    }
  }
  // Neither the rejected values nor the statements passed to the server may change the stored
  // options: MaxRows comes from "= 12" alone. A FETCHSIZE of 0 ends as a buffer of 524288 bytes,
  // not an empty one.
  CliSession* s = session();
  EXPECT_EQ(s->MaxRows, 12);
  EXPECT_EQ(s->FetchRows, 2147483647);
  EXPECT_EQ(s->FetchBufferSize, 524288);
  EXPECT_EQ(s->DescribeQbd, 1);
  EXPECT_EQ(s->bDescribe, 1);
  EXPECT_EQ(s->bDescribeForce, 1);
  EXPECT_EQ(EngApiCommand(&ca, "ALTER SESSION SET MAXROWS OFF"), 0);
  EXPECT_EQ(s->MaxRows, 0);
  auto sent = packets(peer);
  // The login and the three statements marked as sent; MAXROWS OFF was served on the client too.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(PacketHas(sent[1], "MAXROWS = -1"));
  EXPECT_TRUE(PacketHas(sent[2], "MAXROWS 5"));
  EXPECT_TRUE(PacketHas(sent[3], "MAXROWSALERT = 3 x"));
}

// CREATE TABLE is turned down before anything is sent, which the two packets at the end confirm:
// the login and one PREPARE (52).
TEST_F(Interpret, PrepareServesOnlyDmlAndNamesItsMarkers) {
  FakePeer peer({script({StatementReply(52, 5, 0, 0, 0, 2)})});
  login(peer);
  EXPECT_EQ(EngApiPrepare(&ca, "CREATE TABLE x (a INT)"), -1);
  EXPECT_STREQ(ca.szSQLState, "37000");
  EXPECT_STREQ(ca.szError, "PREPARE only support DML commands");
  int32_t query = EngApiPrepare(&ca, "SELECT * FROM t WHERE a = ? AND b = :bv");
  ASSERT_GE(query, 100) << ca.szError;
  // The count comes from the server's reply, whose last number is 2.
  EXPECT_EQ(ca.nParameters, 2);
  Area parameters(2);
  // The names are taken from the statement text: a question mark has none, and :bv gives "bv"
  // without the colon. Describing the parameters sends no further packet.
  EXPECT_EQ(EngApiDescribeParameter(&ca, static_cast<uint32_t>(query), parameters.get()), 0) << ca.szError;
  EXPECT_EQ(parameters->sqld, 2);
  EXPECT_STREQ(parameters[0].sqlname, "");
  EXPECT_STREQ(parameters[1].sqlname, "bv");
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].command, 52);
}

TEST_F(Interpret, LoadBusyIsRetriedForTheSessionsSeconds) {
  FakeClockScope clock;
  // More busy answers than the retries can use up, so it is the time limit that ends them and not
  // the script.
  std::vector<std::vector<uint8_t>> answers(14, StatementReply(23, 0, -200, 0, 0, 0, "Error state Q0101.  Load running"));
  FakePeer peer({script(answers)});
  // Has to be set before login, which uses the connection text.
  connection = "RETRYONBUSY=10\n";
  login(peer);
  int64_t start = FakeClockScope::now();
  EXPECT_LT(EngApiCommand(&ca, "UPDATE t SET a = 1"), 0);
  EXPECT_STREQ(ca.szSQLState, "Q0101");
  // The time is measured on the fake clock, so the ten seconds are not really waited.
  EXPECT_GE(FakeClockScope::now() - start, 10000);
  EXPECT_LE(FakeClockScope::now() - start, 11000);
  auto sent = packets(peer);
  // One packet is the login. The other 10 or 11 are the UPDATE, sent about once a second until the
  // ten seconds are over.
  EXPECT_GE(sent.size(), 1u + 10u);
  EXPECT_LE(sent.size(), 1u + 11u);
}

TEST_F(Interpret, AQuotedSchemaIsReplayedQuotedAfterANewLogin) {
  // Answers the second connection, which the client opens by itself after the first is dropped.
  FakeScript second = script({done(), done(), done()});
  FakePeer peer({script({done()}), second});
  login(peer);
  EXPECT_EQ(EngApiCommand(&ca, "SET SCHEMA \"My \"\"Q\"\" Schema\""), 0) << ca.szError;
  CliSession* s = session();
  CliSessionDropConnection(s);
  // Together with the dropped connection this makes the next call log in again before it sends its
  // statement.
  s->bRecycled = 1;
  EXPECT_EQ(EngApiCommand(&ca, "UPDATE t SET a = 1"), 0) << ca.szError;
  auto sent = packets(peer);
  EXPECT_EQ(Commands(sent), (std::vector<int>{55, 23, 55, 23, 23, 23}));
  ASSERT_EQ(sent.size(), 6u);
  // The first statement after the new login. The zero byte in the searched text proves that the
  // statement ends right behind the closing quote, with the doubled quotes inside kept as they
  // were typed.
  EXPECT_TRUE(PacketHas(sent[3], std::string("SET SCHEMA \"My \"\"Q\"\" Schema\"") + '\0'));
}

// After a new login the time-out is sent again ahead of the waiting statement, and only once, so
// the UPDATE after that goes out alone.
TEST_F(Interpret, ATimeOutReportedAsNoneIsReplayedOnceAfterANewLogin) {
  FakePeer peer({script({done(), done()}), script({done(), done(), done()})});
  login(peer);
  EXPECT_EQ(EngApiCommand(&ca, "UPDATE t SET a = 1"), 0) << ca.szError;
  EXPECT_EQ(ca.Duration, -1);  // the reply's 0: no time-out
  engapica fresh{};  // an area of its own asks for nothing
  // The receipt ties the new area to the same session, so its UPDATE travels over the same
  // connection without another login.
  fresh.Receipt = ca.Receipt;
  EXPECT_EQ(EngApiCommand(&fresh, "UPDATE t SET a = 2"), 0) << fresh.szError;
  CliSessionDropConnection(session());
  session()->bRecycled = 1;
  EXPECT_EQ(EngApiCommand(&ca, "UPDATE t SET a = 3"), 0) << ca.szError;
  EXPECT_EQ(EngApiCommand(&ca, "UPDATE t SET a = 4"), 0) << ca.szError;
  auto sent = packets(peer);
  ASSERT_EQ(Commands(sent), (std::vector<int>{55, 23, 23, 55, 23, 23, 23}));
  // Packets 0 to 2 are the login and two updates, 3 is the new login, 4 the replayed time-out, 5
  // and 6 the last updates. The time-out of none, -1 in the area, is written as 0 in the
  // statement.
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(PacketHas(sent[i], "SET TRANSACTION TIMEOUT 0"), i == 4) << i;
}

}  // namespace
