// Statements through the fake peer: the statement forms (syntax check,
// prepare, command), parameter arrays with their status entries, data at
// execution, SQLCancel from another thread, and the statement calls' answers
// and refusals.
#include <functional>
#include <thread>

#include "client/odbc/tests/peer_fixture.h"

namespace {

// Runs ODBC statement calls against a scripted peer and checks both what the application sees and
// what was sent. A typical test gives open() the peer's replies in the order the driver will need
// them, works through the handle stmt, and ends with close(), whose command list shows which calls
// caused traffic. The replies are consumed in sequence, so a changed command order in the driver
// breaks the script as well as the list. peer->packets also holds the session options sent after
// the login, so packets[3] belongs to entry 2 of a close() list. Tests that cancel or run
// asynchronously set up the peer and connection themselves.
class ExecuteTest : public PeerStatementTest {};

// Preparing a definition costs one syntax check and nothing more; each of the two executions then
// sends the whole text as a command of its own.
TEST_F(ExecuteTest, DefinitionsAreSyntaxCheckedAndSentAtExecution) {
  open({Syntax(), Done(3), Done(3), Logout()});
  ASSERT_EQ(prepare("CREATE TABLE t (a INTEGER)"), SQL_SUCCESS) << message();
  EXPECT_EQ(resultColumns(), 0);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  EXPECT_EQ(resultColumns(), 0);
  SQLLEN rows = 0;
  // Both Done(3) replies carry a count of 3, so the -1 below shows that the driver drops the
  // server's number for a definition.
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, -1);  // a definition has no count
  EXPECT_EQ(close(), (std::vector<int>{kLogin, kSyntax, kCommand, kCommand, kLogout}));
  // Packets 0 to 2 are the login, the session options and the syntax check, so packet 3 is the
  // first execution; it must carry the text unchanged.
  EXPECT_EQ(peer->packets[3].text, "CREATE TABLE t (a INTEGER)");
}

// The question mark stands inside a literal, so the text goes by the plain prepare without
// variables and has no parameters, while its two columns are known before any execution.
TEST_F(ExecuteTest, QueriesArePreparedAndDescribedBeforeExecution) {
  // The replies give query id 5 and two columns, then their description, then an execution with 3
  // rows. No fetch reply is scripted, because the test never fetches.
  open({StatementReply(EngApiPrepareCmd, 5, 0, 2, 0),
        Columns({kIntegerA, {CORVANE_TYPE_VARCHAR, 9, "B"}}), Executed(5, 3, 2), Qend(), Logout()});
  ASSERT_EQ(prepare("SELECT a, b FROM t WHERE c = '?'"), SQL_SUCCESS) << message();
  EXPECT_EQ(resultColumns(), 2);
  SQLSMALLINT params = -1;
  EXPECT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
  EXPECT_EQ(params, 0);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  // Execution leaves the cursor before the first row, and the command list below confirms that no
  // rows were requested along with it.
  EXPECT_EQ(s()->CurrentRow, 0);
  EXPECT_EQ(close(),
            (std::vector<int>{kLogin, EngApiPrepareCmd, kDescribe, kExec, kQend, kLogout}));
}

// A marker makes any statement prepared, so its bound value cannot be
// dropped: a procedure call's prepare reaches the client library, which
// refuses to prepare anything but DML; the application gets that error.
// A marker inside a literal does not count.
TEST_F(ExecuteTest, AMarkerMakesAnyStatementPrepared) {
  // No reply here belongs to the CALL, which never reaches the peer. The first three serve the
  // UPDATE with a marker, Syntax() serves the view, and query 7 is the UPDATE with the quoted
  // mark.
  open({PrepareVarReply(6, 0, {{CORVANE_TYPE_VARCHAR, 12, ""}}), Executed(6, 1), Qend(), Syntax(),
        StatementReply(EngApiPrepareCmd, 7, 0, 0, 0), Executed(7, 4), Qend(), Logout()});
  // An unusual value, so that finding it in a packet can only mean that the binding was sent.
  char value[] = "Vq7-unique";
  SQLLEN length = SQL_NTS;
  ASSERT_EQ(
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, value, 0, &length),
      SQL_SUCCESS);
  // The binding made above must survive this failure, since the UPDATE that follows is executed
  // with it and without a new SQLBindParameter.
  EXPECT_EQ(direct("CALL keep(?)"), SQL_ERROR);
  EXPECT_EQ(state(), "37000");
  // A refused text leaves nothing behind that a later SQLExecute could run.
  EXPECT_EQ(s()->StatementText, nullptr);
  ASSERT_EQ(direct("UPDATE t SET a = ?"), SQL_SUCCESS) << message();
  SQLSMALLINT params = -1;
  EXPECT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
  EXPECT_EQ(params, 1);
  SQLSMALLINT type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  EXPECT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 12u);
  // A number past the last parameter is answered with SQL_NO_DATA, not with an error.
  EXPECT_EQ(SQLDescribeParam(stmt, 2, &type, &size, &digits, &nullable), SQL_NO_DATA);
  // The new text first ends query 6, which is why a kQend stands before kSyntax in the list. The
  // quoted mark does not turn a definition into a prepared statement, even with a parameter still
  // bound.
  EXPECT_EQ(prepare("CREATE VIEW v AS SELECT '?' FROM t"), SQL_SUCCESS) << message();
  // A question mark anywhere sends SQLExecDirect the prepared way.
  ASSERT_EQ(direct("UPDATE t SET a = '?'"), SQL_SUCCESS) << message();
  SQLLEN rows = 0;
  // The count comes from Executed(7, 4), so a prepared UPDATE reports the number its execution
  // returned.
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(close(), (std::vector<int>{kLogin, EngApiPrepvarCmd, kExec, kQend, kSyntax,
                                       EngApiPrepareCmd, kExec, kQend, kLogout}));
  // Packet 3 is the execution, after the login, the session options and the prepare: the value
  // travels there and not inside the statement text.
  EXPECT_TRUE(carries(peer->packets[3], "Vq7-unique"));
}

// A text that only had its syntax checked but gives rows is described when it runs.
TEST_F(ExecuteTest, ASyntaxCheckedQueryIsDescribedWhenItRuns) {
  // Prepare gets only a syntax answer, so the columns are unknown at that point. The command's
  // reply then reports query 7 with one column, and that makes the driver ask for the description
  // before SQLExecute returns.
  open({Syntax(), StatementReply(kCommand, 7, 0, 1, -1), Columns({kIntegerA}), Qend(), Logout()});
  ASSERT_EQ(prepare("(SELECT a FROM t)"), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  EXPECT_EQ(resultColumns(), 1);
  // The description fetched during the execution must be kept, because column calls and later
  // fetches depend on it.
  ASSERT_NE(s()->ResultSqlda, nullptr);
  EXPECT_EQ(s()->CurrentRow, 0);
  EXPECT_EQ(close(), (std::vector<int>{kLogin, kSyntax, kCommand, kDescribe, kQend, kLogout}));
}

// SQL_CLOSE keeps the query on a type-1 server; a type-2 server ends it,
// and the next execution prepares again.
TEST_F(ExecuteTest, CloseKeepsOrEndsTheQueryByServerType) {
  // One prepare and one description serve both executions here, so the script holds two Executed
  // replies for the same query 5.
  open({StatementReply(EngApiPrepareCmd, 5, 0, 1, 0), Columns({kIntegerA}), Executed(5, 1, 1),
        Executed(5, 1, 1), Qend(), Logout()});
  ASSERT_EQ(prepare("SELECT a FROM t"), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  // Kept to prove that the close leaves the very same query in place, not merely some query.
  int32_t query = s()->QueryId;
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(s()->QueryId, query);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  // Two kExec follow each other directly: SQL_CLOSE sent nothing in between, and the query ends
  // only once, at the end.
  EXPECT_EQ(close(), (std::vector<int>{kLogin, EngApiPrepareCmd, kDescribe, kExec, kExec, kQend,
                                       kLogout}));
  // The second half opens a new connection with its own statement, so the first handle is released
  // before stmt is reused.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // The second prepare answers with id 6 and needs its own description, since everything known
  // about query 5 goes away with its kQend.
  open({StatementReply(EngApiPrepareCmd, 5, 0, 1, 0), Columns({kIntegerA}), Executed(5, 1, 1),
        Qend(), StatementReply(EngApiPrepareCmd, 6, 0, 1, 0), Columns({kIntegerA}),
        Executed(6, 1, 1), Qend(), Logout()},
       CORVANE_SERVER_SKARVEL);
  ASSERT_EQ(prepare("SELECT a FROM t"), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << message();
  // A QueryId of 0 means that no query is open on the server; the next SQLExecute sees this and
  // prepares the kept text again.
  EXPECT_EQ(s()->QueryId, 0);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  EXPECT_NE(s()->QueryId, 0);
  EXPECT_EQ(close(), (std::vector<int>{kLogin, EngApiPrepareCmd, kDescribe, kExec, kQend,
                                       EngApiPrepareCmd, kDescribe, kExec, kQend, kLogout}));
}

// Three sets, the second failing its conversion: only the good ones go.
TEST_F(ExecuteTest, ParameterArraysSkipTheSetsThatFail) {
  // Two Executed replies for three sets: a third execution would find no reply meant for it.
  open({PrepareVarReply(5, 0, {{CORVANE_TYPE_INTEGER, 4, ""}}), Executed(5, 1), Executed(5, 1),
        Qend(), Logout()});
  ASSERT_EQ(prepare("INSERT INTO t VALUES (?)"), SQL_SUCCESS) << message();
  // The buffer length of 8 is also the distance between sets, so set 1 is read at byte 8 and set 2
  // at byte 16. Only "x" cannot become an INTEGER.
  char values[3][8] = {"1017", "x", "3019"};
  SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  ASSERT_EQ(
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, values, 8, lengths),
      SQL_SUCCESS);
  // 99 is a filler, so an entry the driver failed to write would show up in the checks.
  SQLUSMALLINT statuses[3] = {99, 99, 99};
  SQLULEN processed = 0;
  // The array size and both result pointers are put straight into the descriptors; the
  // application's side holds the size, the implementation's side the statuses and the count.
  s()->CurrentApd->ArraySize = 3;
  s()->Ipd->ArrayStatusPtr = statuses;
  s()->Ipd->RowsProcessedPtr = &processed;
  // One bad set among good ones lowers the result to success with info. The sets that were sent
  // are marked SQL_PARAM_DIAG_UNAVAILABLE, not as successes, and the count is 2 because the failed
  // set is left out.
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO) << message();
  EXPECT_EQ(state(), "22003");
  EXPECT_EQ(statuses[0], SQL_PARAM_DIAG_UNAVAILABLE);
  EXPECT_EQ(statuses[1], SQL_PARAM_ERROR);
  EXPECT_EQ(statuses[2], SQL_PARAM_DIAG_UNAVAILABLE);
  EXPECT_EQ(processed, 2u);
  // No good set at all: nothing is sent.
  std::strcpy(values[0], "y");
  // With "y", "x" and "z" every conversion fails, and the result changes from success with info to
  // an error.
  std::strcpy(values[2], "z");
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(statuses[0], SQL_PARAM_ERROR);
  // The descriptors outlive these local variables, so the pointers are taken out before the test
  // returns.
  s()->Ipd->ArrayStatusPtr = nullptr;
  s()->Ipd->RowsProcessedPtr = nullptr;
  std::vector<int> commands = close();
  // Only the two executions of the first call appear, which proves that the second SQLExecute sent
  // nothing.
  EXPECT_EQ(commands,
            (std::vector<int>{kLogin, EngApiPrepvarCmd, kExec, kExec, kQend, kLogout}));
  // The text "1017" must arrive as a four-byte integer: conversion happens in the driver, before
  // sending.
  EXPECT_TRUE(carries(peer->packets[3], bytesOf(int32_t(1017))));
  EXPECT_TRUE(carries(peer->packets[4], bytesOf(int32_t(3019))));
}

// Data at execution works for a single set only. With two sets the execution is refused with
// HY021, so the script goes from the prepare straight to the end of the query.
TEST_F(ExecuteTest, DataAtExecutionForSeveralSetsIsRefused) {
  open({PrepareVarReply(5, 0, {{CORVANE_TYPE_INTEGER, 4, ""}}), Qend(), Logout()});
  ASSERT_EQ(prepare("INSERT INTO t VALUES (?)"), SQL_SUCCESS) << message();
  int32_t values[2] = {1, 2};
  SQLLEN lengths[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0,
                             lengths),
            SQL_SUCCESS);
  s()->CurrentApd->ArraySize = 2;
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(), "HY021");
  EXPECT_NE(message().find("cannot use DATA AT EXEC for more than one row"), std::string::npos);
  close();
}

// The sequence of data at execution: 99, 99 with the bound token, the
// pieces, the result; a string in 255-character pieces arrives whole (4000
// characters: the client library sends at most 4050 bytes of a VARCHAR).
TEST_F(ExecuteTest, DataAtExecution) {
  // Both parameters go out in a single execution, so one Executed reply is enough however many
  // pieces are put.
  open({PrepareVarReply(5, 0, {{CORVANE_TYPE_VARCHAR, 4000, ""}, {CORVANE_TYPE_INTEGER, 4, ""}}),
        Executed(5, 1), Qend(), Logout()});
  ASSERT_EQ(prepare("INSERT INTO t VALUES (?, ?)"), SQL_SUCCESS) << message();
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);  // nothing owed
  EXPECT_EQ(state(), "HY010");
  int textToken = 1, numberToken = 2;
  // The two macros give different numbers, -100 and -2, and the driver must take either one as
  // data owed.
  SQLLEN owed[2] = {SQL_LEN_DATA_AT_EXEC(0), SQL_DATA_AT_EXEC};
  // For an owed parameter the value pointer is not read as data. It is handed back by SQLParamData
  // as a token, so the address of any distinct variable will do.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4000, 0, &textToken,
                             0, &owed[0]),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &numberToken,
                             0, &owed[1]),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << message();
  // This refusal must not disturb the sequence under way, which goes on with the first
  // SQLParamData below.
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // data is owed
  EXPECT_EQ(state(), "HY010");
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << message();
  EXPECT_EQ(token, &textToken);
  // The NULL is refused with HY011, and the parameter remains owed: the pieces that follow are
  // still accepted for it.
  EXPECT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_ERROR);
  EXPECT_EQ(state(), "HY011");
  std::string text;
  for (int i = 0; i < 4000; ++i) text += char('a' + i % 26);
  // 4000 characters make 15 pieces of 255, together 3825, and a last one of 175, so a short final
  // piece is covered too.
  for (size_t at = 0; at < text.size(); at += 255) {
    std::string piece = text.substr(at, 255);
    ASSERT_EQ(SQLPutData(stmt, piece.data(), SQLLEN(piece.size())), SQL_SUCCESS) << message();
  }
  // This call both completes the text and asks for the next parameter; the token tells the
  // application which one that is.
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << message();
  EXPECT_EQ(token, &numberToken);
  int32_t number = 4711;
  // The length 0 does not mean an empty value here: SQL_C_SLONG has a fixed size, so four bytes
  // are taken. For the same reason a second piece is refused with HY019.
  EXPECT_EQ(SQLPutData(stmt, &number, 0), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLPutData(stmt, &number, 0), SQL_ERROR);
  EXPECT_EQ(state(), "HY019");
  // With nothing left to ask for, SQLParamData performs the execution and returns its result. The
  // sequence is over after that, so one more call is out of order.
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << message();
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(close(), (std::vector<int>{kLogin, EngApiPrepvarCmd, kExec, kQend, kLogout}));
  EXPECT_TRUE(carries(peer->packets[3], text));
  EXPECT_TRUE(carries(peer->packets[3], bytesOf(number)));
}

// SQLCancel from another thread reaches the peer while the command waits;
// with data owed it resets the parameters; with nothing running it leaves
// an open cursor open.
// An asynchronous run: the first call returns at once, the statement
// refuses other work until a poll has returned the run's result, and a
// cancel makes that result the server's error.
TEST_F(ExecuteTest, AsynchronousRuns) {
  // The cancelled query's reply, error -10801, is followed by the replies for the direct query and
  // the prepared one, since all three runs share this connection.
  FakeScript running = Serving(
      {Login(), SimpleReply(kCommand, 0),
       StatementReply(kCommand, 0, -10801, 0, 0, 0, "Query was cancelled"),
       StatementReply(kCommand, 7, 0, 1, -1), Columns({kIntegerA}), Qend(),
       StatementReply(EngApiPrepareCmd, 8, 0, 1, 0), Columns({kIntegerA}), Executed(8, 1, 1),
       Qend(), Logout()});
  // The cancel comes in on a second connection while the first still waits for its answer, so the
  // peer has to serve both at once.
  running.parallel = true;
  running.holdAnswer = 2;  // the first query's, until the cancel arrived
  // Four packets in all: the login, the session options, the query and the cancel. Answer 2,
  // counted from 0, is held back until then.
  running.holdUntil = 4;
  peer = std::make_unique<FakePeer>(
      std::vector<FakeScript>{running, Serving({SimpleReply(EngApiCancelCmd, 0)})});
  point(*peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0),
            SQL_SUCCESS);
  ASSERT_EQ(direct("SELECT * FROM big"), SQL_STILL_EXECUTING);
  // From here to SQLDisconnect each call must be refused while the run is pending. Dropping the
  // statement or the connection would take away what the worker still uses.
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_ERROR);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY010");
  while (!__atomic_load_n(&s()->RequestRunning, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  // The loop above waits until the worker has marked its request as running. A cancel before that
  // would find nothing to stop, and the peer would go on holding the answer.
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  // Repeating the call that started the run only polls it. The text "ignored" is not executed, as
  // no reply for it is scripted.
  SQLRETURN rc;
  while ((rc = direct("ignored")) == SQL_STILL_EXECUTING) std::this_thread::yield();
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_NE(message().find("Query was cancelled"), std::string::npos) << message();
  // A run that succeeds gives its described result.
  ASSERT_EQ(direct("SELECT a FROM t"), SQL_STILL_EXECUTING);
  while ((rc = direct("ignored")) == SQL_STILL_EXECUTING) std::this_thread::yield();
  EXPECT_EQ(rc, SQL_SUCCESS) << message();
  EXPECT_EQ(resultColumns(), 1);
  // A prepared statement's execution runs the same way.
  ASSERT_EQ(prepare("SELECT a FROM t WHERE a > 1"), SQL_SUCCESS) << message();
  // With the attribute still on, prepare() gave its final result at once; the execution is what
  // returns early.
  ASSERT_EQ(SQLExecute(stmt), SQL_STILL_EXECUTING);
  // A run is polled through the function that started it. SQLExecDirect is refused here, while
  // SQLExecute in the loop below gets the result.
  EXPECT_EQ(direct("SELECT 1"), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  while ((rc = SQLExecute(stmt)) == SQL_STILL_EXECUTING) std::this_thread::yield();
  EXPECT_EQ(rc, SQL_SUCCESS) << message();
  EXPECT_EQ(s()->CurrentRow, 0);
  // With the last result collected, the connection may close although stmt was not freed.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer->stop();
}

// Right after an asynchronous start returned, the description and binding
// calls answer HY010 every time, however far the worker has got.
TEST_F(ExecuteTest, DescriptionAndBindingWaitForAnAsynchronousRun) {
  // The peer answers by command instead of by a fixed sequence, which suits the 1000 identical
  // DELETE runs: five calls, 200 times each.
  std::vector<FakeRule> rules = LoginLogout();
  rules.push_back({kCommand, "", Done(1)});
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{Responding(rules)});
  point(*peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0),
            SQL_SUCCESS);
  int32_t value = 0;
  SQLLEN length = 0;
  char name[32];
  SQLSMALLINT count = 0, nameLength = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  SQLLEN number = 0;
  struct Call {
    const char* name;
    std::function<SQLRETURN()> run;
  } calls[] = {
      {"SQLNumResultCols", [&] { return SQLNumResultCols(stmt, &count); }},
      {"SQLBindCol", [&] { return SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 4, &length); }},
      {"SQLBindParameter",
       [&] {
         return SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value,
                                 0, &length);
       }},
      {"SQLColAttribute",
       [&] { return SQLColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &number); }},
      {"SQLDescribeCol",
       [&] {
         return SQLDescribeCol(stmt, 1, (SQLCHAR*)name, sizeof name, &nameLength, &type, &size,
                               &digits, &nullable);
       }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    // Refusals are counted instead of asserted one by one, so a failure shows how often the call
    // slipped through.
    int refused = 0;
    // Repetition varies how far the worker is when the call comes. It may already have finished,
    // and the answer must still be HY010 until a poll has collected the result.
    for (int run = 0; run < 200; ++run) {
      ASSERT_EQ(direct("DELETE FROM t"), SQL_STILL_EXECUTING) << message();
      SQLRETURN rc = call.run();
      if (rc == SQL_ERROR && state() == "HY010") ++refused;
      SQLRETURN polled;
      while ((polled = direct("ignored")) == SQL_STILL_EXECUTING) std::this_thread::yield();
      // Each run is polled to its end, or the next direct() would be taken as a poll of the old
      // run instead of starting a new one.
      ASSERT_EQ(polled, SQL_SUCCESS) << message();
    }
    EXPECT_EQ(refused, 200);
  }
  // Nothing the refused binds named reached the descriptors.
  EXPECT_EQ(s()->CurrentArd->Count, 0);
  EXPECT_EQ(s()->CurrentApd->Count, 0);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer->finish();
}

// The blocking call needs a thread of its own, because the peer withholds its answer until the
// cancel from this thread arrives; only then does direct() return, with the server's error.
TEST_F(ExecuteTest, CancelFromAnotherThread) {
  FakeScript running =
      Serving({Login(), SimpleReply(kCommand, 0), StatementReply(kCommand, 0, -10801, 0, 0, 0, "Query was cancelled"),
               PrepareVarReply(5, 1, {{CORVANE_TYPE_INTEGER, 4, ""}}), Columns({kIntegerA}), Qend(),
               Logout()});
  running.parallel = true;
  running.holdAnswer = 2;  // after the login and its session options
  running.holdUntil = 4;
  peer = std::make_unique<FakePeer>(
      std::vector<FakeScript>{running, Serving({SimpleReply(EngApiCancelCmd, 0)})});
  point(*peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  SQLRETURN commandResult = 0;
  std::thread command([&] { commandResult = direct("SELECT * FROM big"); });
  // Login, session options and query make three packets. The loop after this also waits for the
  // driver's own flag, so SQLCancel finds the request marked as running.
  ASSERT_TRUE(peer->waitForPackets(3));
  while (!__atomic_load_n(&s()->RequestRunning, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  // The result and the diagnostics are written by the other thread, so they may be read only after
  // the join.
  command.join();
  EXPECT_EQ(commandResult, SQL_ERROR);
  EXPECT_NE(message().find("Query was cancelled"), std::string::npos) << message();

  ASSERT_EQ(prepare("SELECT a FROM t WHERE b = ?"), SQL_SUCCESS) << message();
  int32_t value = 1;
  SQLLEN owed = SQL_DATA_AT_EXEC;
  ASSERT_EQ(
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &owed),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  // Nothing runs on the server at this point, so this cancel stays local: it ends the data
  // sequence and removes the parameter bindings, and the final list holds just the one cancel
  // command from before.
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(s()->NeedData, 0);
  EXPECT_EQ(s()->CurrentApd->Count, 0);
  // Nothing running, ODBC 3: the described result stays.
  s()->Environment->OdbcVersion = SQL_OV_ODBC3;
  // Query 5 was prepared with a column described, and neither this cancel nor the previous one may
  // end it.
  int32_t query = s()->QueryId;
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_NE(query, 0);
  EXPECT_EQ(s()->QueryId, query);
  EXPECT_EQ(resultColumns(), 1);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer->stop();
  // The raw packets are listed here, so the session options show up as the first kCommand and the
  // cancelled query as the second. The cancel stands after them although it used another
  // connection.
  EXPECT_EQ(Commands(peer->packets),
            (std::vector<int>{kLogin, kCommand, kCommand, EngApiCancelCmd, EngApiPrepvarCmd,
                              kDescribe, kQend, kLogout}));
}

// The answers of the statement calls and their refusals.
TEST_F(ExecuteTest, StatementCallsAnswersAndRefusals) {
  // A single Done reply: of all the calls below, only the UPDATE reaches the peer, and the
  // refusals are decided in the driver.
  open({Done(2), Logout()});
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // nothing prepared
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "a", 1), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  // A negative length other than SQL_NTS is refused before the text is looked at.
  EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)"x", -7), SQL_ERROR);
  EXPECT_EQ(state(), "HY090");
  ASSERT_EQ(direct("UPDATE t SET a = 1"), SQL_SUCCESS) << message();
  SQLLEN rows = 0;
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  // An UPDATE opens no cursor, so SQLCloseCursor is an error, while SQL_CLOSE in the loop below
  // accepts the same state.
  EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
  EXPECT_EQ(state(), "24000");
  for (SQLUSMALLINT option : {SQL_CLOSE, SQL_UNBIND, SQL_RESET_PARAMS})
    EXPECT_EQ(SQLFreeStmt(stmt, option), SQL_SUCCESS) << option;
  EXPECT_EQ(SQLFreeStmt(stmt, 9), SQL_ERROR);
  EXPECT_EQ(state(), "HY092");
  SQLSMALLINT params = -1;
  EXPECT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
  EXPECT_EQ(params, 0);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
  // SQL_DROP has freed the handle, so the member is cleared before anything can use it again.
  stmt = nullptr;
  EXPECT_EQ(SQLCancel(stmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(close(), (std::vector<int>{kLogin, kCommand, kLogout}));
}

// ODBC 2 applications see the old date codes from SQLDescribeParam.
TEST_F(ExecuteTest, DescribeParamInOdbc2) {
  open({PrepareVarReply(5, 0, {{CORVANE_TYPE_DATE, 12, ""}, {CORVANE_TYPE_TIMESTAMP, 28, ""}}),
        Qend(), Logout()});
  // The version is changed on the environment the statement belongs to, and put back at the end,
  // so that teardown runs with the usual setting.
  AsStatement(stmt)->Environment->OdbcVersion = SQL_OV_ODBC2;
  ASSERT_EQ(prepare("SELECT a FROM t WHERE d = ? AND s = ?"), SQL_SUCCESS) << message();
  SQLSMALLINT type = 0;
  // Outputs the caller does not want may be null. The expected code is SQL_DATE, 9, and not the
  // ODBC 3 code SQL_TYPE_DATE, 91.
  EXPECT_EQ(SQLDescribeParam(stmt, 1, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DATE);
  EXPECT_EQ(SQLDescribeParam(stmt, 2, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_TIMESTAMP);
  AsStatement(stmt)->Environment->OdbcVersion = SQL_OV_ODBC3;
  close();
}

}  // namespace
