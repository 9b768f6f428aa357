// Reading results through the fake peer: rowsets with their status entries
// and counts, the ODBC 2 forms, per-row outcomes of conversions, SQLGetData
// in pieces, SQLSetPos and the statement's row limit.
#include "client/odbc/tests/peer_fixture.h"

namespace {

// Fetches served rows through the driver and checks buffers, statuses, counts and positions.
// query() scripts one prepared result whose rows arrive in a single block, runs it and leaves stmt
// executed; a test then binds columns, sets the rowset through rowset() and fetches. Because one
// block holds all rows, later rowsets must come from the client's buffer, and a second fetch
// command would find no reply. maxRows has to be set before query(), which uses it both for the
// connection and for the size of the block.
class FetchTest : public PeerStatementTest {
 protected:
  // These tests expect ODBC 3 behaviour; the ODBC 2 test changes the version again before its
  // query().
  void SetUp() override {
    PeerStatementTest::SetUp();
    static_cast<OdbcEnvironment*>(env)->OdbcVersion = SQL_OV_ODBC3;
  }
  // A prepared and executed query serving `columns` in one block.
  void query(const std::vector<Served>& columns, uint8_t serverType = 1) {
    std::vector<PeerColumn> described;
    for (const Served& c : columns) described.push_back(c.column);
    auto n = int32_t(columns.size());
    // The row count is taken from the first column, so all columns must hold equally many values.
    auto rows = int64_t(columns[0].values.size());
    // The server sends no more rows than the limit lets the client ask for.
    std::vector<Served> block = columns;
    // With a limit of 5 and 10 rows the block is cut to 5, while the execution reply below still
    // reports 10: the driver cannot rely on that number to find the end.
    if (maxRows > 0)
      for (Served& c : block) c.values.resize(size_t(std::min<int64_t>(maxRows, rows)));
    open({StatementReply(EngApiPrepareCmd, 5, 0, n, 0), Columns(described), Executed(5, rows, n),
          rowsReply(block), Qend(), Logout()},
         serverType);
    if (maxRows > 0) {
      // The limit is set through the connection and before the prepare, so the statement has it
      // when it runs. A failed assertion here leaves only query(), not the calling test.
      ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_MAX_ROWS, (SQLPOINTER)maxRows, 0), SQL_SUCCESS);
    }
    ASSERT_EQ(prepare("SELECT * FROM t"), SQL_SUCCESS) << message();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  }
  // Writes the descriptor fields directly. Either pointer may be null when a test does not want
  // that output; otherwise it must stay valid for all later fetches.
  void rowset(int32_t size, SQLUSMALLINT* statuses, SQLULEN* processed) {
    s()->CurrentArd->ArraySize = size;
    s()->Ird->ArrayStatusPtr = statuses;
    s()->Ird->RowsProcessedPtr = processed;
  }
  // 0 means no limit.
  intptr_t maxRows = 0;
};

TEST_F(FetchTest, RowsetsCarryStatusesAndCountsToTheEnd) {
  // 13 rows against a rowset of 10 give one full rowset, one of 3 rows, and then the end.
  query({integers("A", 1, 13)});
  int32_t values[10] = {};
  SQLLEN lengths[10] = {};
  SQLUSMALLINT statuses[10];
  SQLULEN processed = 99;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
  rowset(10, statuses, &processed);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
  EXPECT_EQ(processed, 10u);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[9], 10);
  // A rowset of 10 with 3 rows left.
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << message();
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{11, 12, 13}));
  // 3 is SQL_ROW_NOROW: the seven entries past the last row are overwritten too, so the
  // application never sees statuses left from the first rowset.
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 10),
            (std::vector<SQLUSMALLINT>{0, 0, 0, 3, 3, 3, 3, 3, 3, 3}));
  // After the last row.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  // At the end the count is set to 0 and every status to no row, although no data is delivered.
  EXPECT_EQ(processed, 0u);
  EXPECT_EQ(std::count(statuses, statuses + 10, SQL_ROW_NOROW), 10);
  // Orientations outside the list, and bookmarks, are refused.
  for (SQLSMALLINT orientation : {SQLSMALLINT(SQL_FETCH_BOOKMARK), SQLSMALLINT(7), SQLSMALLINT(0)}) {
    EXPECT_EQ(SQLFetchScroll(stmt, orientation, 0), SQL_ERROR);
    EXPECT_EQ(state(), "HY106");
  }
  // Three fetches by the application caused one block fetch on the wire.
  EXPECT_EQ(close(), (std::vector<int>{kLogin, EngApiPrepareCmd, kDescribe, kExec,
                                       EngApiBlockfetchCmd, kQend, kLogout}));
}

// Every orientation moves the rowset by a static cursor's rules, from where
// the current rowset starts (the client library counts from the last row it
// delivered); the served rows are held, so the rowsets come from its buffer.
// A forward-only cursor (the default) refuses every orientation but next
// with HY106 and stays where it was.
TEST_F(FetchTest, AForwardOnlyCursorRefusesTheOtherOrientations) {
  query({integers("A", 1, 13)});
  int32_t values[5] = {};
  SQLLEN lengths[5] = {};
  SQLULEN processed = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
  rowset(5, nullptr, &processed);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << message();
  // The offset 1 would be valid for the absolute and relative forms, so the refusal comes from the
  // cursor's kind and not from the position.
  for (SQLSMALLINT orientation : {SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_LAST,
                                  SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE}) {
    SCOPED_TRACE(orientation);
    EXPECT_EQ(SQLFetchScroll(stmt, orientation, 1), SQL_ERROR);
    EXPECT_EQ(state(), "HY106");
  }
  // The ODBC 2 call is held to the same rule.
  SQLULEN count = 0;
  SQLUSMALLINT statuses[5];
  EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_FIRST, 0, &count, statuses), SQL_ERROR);
  EXPECT_EQ(state(), "HY106");
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << message();
  // The first rowset was 1 to 5. Starting at 6 now proves that none of the six refused calls moved
  // the cursor.
  EXPECT_EQ(values[0], 6);
  close();
}

TEST_F(FetchTest, OrientationsMoveTheRowset) {
  query({integers("A", 1, 13)});
  // The fields are set directly because SQLSetStmtAttr refuses the cursor type once a result is
  // described, and query() has already executed.
  s()->CursorType = SQL_CURSOR_STATIC;
  s()->CursorScrollable = SQL_SCROLLABLE;
  int32_t values[5] = {};
  SQLLEN lengths[5] = {};
  SQLULEN processed = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
  rowset(5, nullptr, &processed);
  constexpr SQLRETURN kOk = SQL_SUCCESS, kInfo = SQL_SUCCESS_WITH_INFO, kNone = SQL_NO_DATA;
  // Each step starts where the one before left the cursor, so the order is part of the test.
  // Examples with 13 rows and a rowset of 5: LAST starts at 13 - 5 + 1 = 9; ABSOLUTE -3 starts at
  // 11 and finds 3 rows; PRIOR from row 2 would start at -3 and is moved to row 1 with a warning.
  // After a miss the cursor stands outside the result: RELATIVE 3 from before the start gives row
  // 3, RELATIVE -2 from behind the end gives row 12.
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN result;
    int32_t first;  // the rowset's first value; 0 for none
    SQLULEN rows;
  } steps[] = {
      {SQL_FETCH_NEXT, 0, kOk, 1, 5},        {SQL_FETCH_NEXT, 0, kOk, 6, 5},
      {SQL_FETCH_PRIOR, 0, kOk, 1, 5},       {SQL_FETCH_PRIOR, 0, kNone, 0, 0},
      {SQL_FETCH_NEXT, 0, kOk, 1, 5},        {SQL_FETCH_RELATIVE, 2, kOk, 3, 5},
      {SQL_FETCH_RELATIVE, -1, kOk, 2, 5},   {SQL_FETCH_PRIOR, 0, kInfo, 1, 5},
      {SQL_FETCH_LAST, 0, kOk, 9, 5},        {SQL_FETCH_NEXT, 0, kNone, 0, 0},
      {SQL_FETCH_PRIOR, 0, kOk, 9, 5},       {SQL_FETCH_ABSOLUTE, -3, kOk, 11, 3},
      {SQL_FETCH_RELATIVE, -20, kNone, 0, 0}, {SQL_FETCH_RELATIVE, 3, kOk, 3, 5},
      {SQL_FETCH_ABSOLUTE, 20, kNone, 0, 0}, {SQL_FETCH_RELATIVE, -2, kOk, 12, 2},
      {SQL_FETCH_FIRST, 0, kOk, 1, 5},       {SQL_FETCH_ABSOLUTE, 4, kOk, 4, 5},
      {SQL_FETCH_RELATIVE, 0, kOk, 4, 5},    {SQL_FETCH_ABSOLUTE, 11, kOk, 11, 3},
      {SQL_FETCH_ABSOLUTE, 0, kNone, 0, 0},  {SQL_FETCH_ABSOLUTE, -14, kNone, 0, 0},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    // Cleared so that a step without data can be told from one that left an old value behind: 0
    // must still be there.
    values[0] = 0;
    // Stops at the first wrong result, since all later steps would start from the wrong row.
    ASSERT_EQ(SQLFetchScroll(stmt, step.orientation, step.offset), step.result) << message();
    if (step.result == kInfo) {
      // 01S06 reports that the rowset would have begun before the first row and was moved to it.
      EXPECT_EQ(state(), "01S06");
    }
    EXPECT_EQ(processed, step.rows);
    EXPECT_EQ(values[0], step.first);
  }
  close();
}

// SQLExtendedFetch writes its own count and statuses and leaves the IRD's
// pointers as they were; an ODBC 2 application gets one row per SQLFetch
// whatever the array size.
TEST_F(FetchTest, Odbc2FormsOfTheFetch) {
  // Must precede query(), so that the statement is prepared and run as an ODBC 2 one.
  static_cast<OdbcEnvironment*>(env)->OdbcVersion = SQL_OV_ODBC2;
  query({integers("A", 1, 8)});
  int32_t values[5] = {};
  SQLLEN lengths[5] = {};
  // Both fillers differ from anything the driver writes, so untouched buffers can be recognised.
  SQLUSMALLINT own[5] = {7, 7, 7, 7, 7}, statuses[5];
  SQLULEN ownCount = 77, count = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
  rowset(5, own, &ownCount);
  ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &count, statuses), SQL_SUCCESS) << message();
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::count(statuses, statuses + 5, SQL_ROW_SUCCESS), 5);
  // The call puts its own count and statuses to use without leaving them in the descriptor; the
  // application's pointers must be in place for the next SQLFetch.
  EXPECT_EQ(s()->Ird->ArrayStatusPtr, own);
  EXPECT_EQ(s()->Ird->RowsProcessedPtr, &ownCount);
  EXPECT_EQ(ownCount, 77u);
  EXPECT_EQ(own[0], 7);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
  // The SQLFetch continues after the five rows already read and delivers row 6 alone. values[1]
  // still holds the 2 of the extended fetch, and the array size is 5 again afterwards.
  EXPECT_EQ(ownCount, 1u);
  EXPECT_EQ(values[0], 6);
  EXPECT_EQ(values[1], 2);  // the row after it is untouched
  EXPECT_EQ(s()->CurrentArd->ArraySize, 5);
  close();
}

// Column B fails to convert in row 2, or is cut in row 2: only that row
// says so, and the good rows are delivered whole.
TEST_F(FetchTest, RowStatusesNameTheRowsThatFailedOrWereCut) {
  // The middle value "x7777" serves both failures: it is no number, and it is too long for four
  // bytes. Status 5 is SQL_ROW_ERROR. Without a status array the application could not see which
  // row failed, so the whole fetch returns an error instead of success with info.
  struct Case {
    SQLSMALLINT cType;
    bool statusArray;
    SQLRETURN result;
    SQLUSMALLINT statuses[3];
    bool thirdColumnWritten;
    const char* state;
  } cases[] = {
      {SQL_C_SLONG, true, SQL_SUCCESS_WITH_INFO, {0, 5, 0}, true, "22018"},
      {SQL_C_SLONG, false, SQL_ERROR, {}, false, "22018"},
      {SQL_C_CHAR, true, SQL_SUCCESS_WITH_INFO, {0, SQL_ROW_SUCCESS_WITH_INFO, 0}, true, "01004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cType) * 10 + c.statusArray);
    query({integers("A", 1, 3), texts("B", 8, {"41", "x7777", "43"}), integers("C", 101, 3)});
    // The third column starts at -1, which none of its values 101 to 103 equals.
    int32_t a[3] = {}, b[3] = {}, third[3] = {-1, -1, -1};
    char text[3][4] = {};
    SQLLEN la[3], lb[3], lc[3];
    SQLUSMALLINT statuses[3] = {9, 9, 9};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, a, 0, la), SQL_SUCCESS);
    if (c.cType == SQL_C_CHAR)
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, 4, lb), SQL_SUCCESS);
    else
      ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, b, 0, lb), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, third, 0, lc), SQL_SUCCESS);
    rowset(3, c.statusArray ? statuses : nullptr, &processed);
    EXPECT_EQ(SQLFetch(stmt), c.result);
    EXPECT_EQ(state(), c.state);
    // The count covers all rows of the rowset, including the one that failed.
    EXPECT_EQ(processed, 3u);
    if (c.statusArray) {
      EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 3),
                std::vector<SQLUSMALLINT>(c.statuses, c.statuses + 3));
    }
    // Column 3 is bound after the failing one, so its first and last rows show whether the fetch
    // went on past the bad value.
    EXPECT_EQ(third[0] == 101 && third[2] == 103, c.thirdColumnWritten);
    if (c.cType == SQL_C_CHAR) {
      EXPECT_STREQ(text[1], "x77");
      // The length is that of the full value, 5, though only three characters and the terminator
      // fit; the application learns from it how much was cut.
      EXPECT_EQ(lb[1], 5);
      EXPECT_STREQ(text[2], "43");
    } else if (c.statusArray) {
      EXPECT_EQ(b[2], 43);
    }
    // The next case opens another connection and statement, so this one is released first.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    close();
  }
}

TEST_F(FetchTest, GetDataReadsTheCurrentRowInPieces) {
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += char('a' + i % 26);
  // Column A holds 7, 8 and 9. Only row 2 has the long text, so reading it also proves that the
  // position was honoured.
  query({integers("A", 7, 3), texts("B", 5000, {"short", longText, "x"})});
  int32_t bound[2] = {};
  SQLLEN boundLength[2] = {};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, bound, 0, boundLength), SQL_SUCCESS);
  // A copy, not a pointer: SQLGetData on a bound column must leave this record's fields as they
  // are here.
  DescRecord before = *DescRecordPeek(s()->CurrentArd, 1);
  rowset(2, nullptr, nullptr);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
  // An INTEGER read twice; the bound column's binding stays as it was.
  for (int i = 0; i < 2; ++i) {
    // A fixed-size value is delivered whole again on the second read, not answered with
    // SQL_NO_DATA as a finished text is.
    int32_t v = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(v, 7);
  }
  const DescRecord* after = DescRecordPeek(s()->CurrentArd, 1);
  EXPECT_EQ(after->DataPtr, before.DataPtr);
  EXPECT_EQ(after->IndicatorPtr, before.IndicatorPtr);
  EXPECT_EQ(after->ConciseType, before.ConciseType);
  EXPECT_EQ(after->OctetLength, before.OctetLength);
  // SQL_ARD_TYPE takes the record's type; without a record it is refused.
  SQLLEN length = 0;
  int32_t v = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_ARD_TYPE, &v, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(v, 7);
  char piece[1024];
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_ARD_TYPE, piece, sizeof piece, &length), SQL_ERROR);
  EXPECT_EQ(state(), "HY003");
  // The refused call must not have created a record for the unbound column.
  EXPECT_EQ(DescRecordPeek(s()->CurrentArd, 2), nullptr);
  // Row 2 by position; its long text in 1,024-byte pieces.
  EXPECT_EQ(SQLSetPos(stmt, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(state(), "HY107");
  // The rowset has two rows, so 3 lies outside it although the result has a third row.
  EXPECT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(state(), "HY107");
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  std::string read;
  std::vector<SQLLEN> reported;
  SQLRETURN rc;
  // Each piece holds 1023 characters and the terminator. 5000 characters take four cut pieces,
  // 4092 together, and a last one of 908, which returns plain success and ends the loop.
  while ((rc = SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length)) ==
         SQL_SUCCESS_WITH_INFO) {
    EXPECT_EQ(state(), "01004");
    read += piece;
    // Each call reports what was left before it: 5000, then 3977, and so on.
    reported.push_back(length);
  }
  ASSERT_EQ(rc, SQL_SUCCESS);
  read += piece;
  EXPECT_EQ(read, longText);
  EXPECT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported[0], 5000);
  EXPECT_EQ(reported[1], 5000 - 1023);
  EXPECT_EQ(length, 5000 - 4 * 1023);
  // The text has been delivered completely, so a further read finds nothing.
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA);
  // Another column in between starts the text over.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(v, 8);
  // Reading column 1 dropped the position within the text. The 11 bytes therefore receive its
  // first ten characters and not a continuation.
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, 11, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(piece), longText.substr(0, 10));
  // The other operations of SQLSetPos.
  for (auto [operation, expected] : {std::pair{SQL_UPDATE, "HYC00"}, {SQL_REFRESH, "HYC00"},
                                     {SQL_DELETE, "HYC00"}, {SQL_ADD, "HY092"}}) {
    EXPECT_EQ(SQLSetPos(stmt, 1, SQLUSMALLINT(operation), SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(), expected);
  }
  // The result has two columns, so 9 names none; the next call has a valid column but an unknown C
  // type.
  EXPECT_EQ(SQLGetData(stmt, 9, SQL_C_CHAR, piece, 11, &length), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  EXPECT_EQ(SQLGetData(stmt, 1, 1234, piece, 11, &length), SQL_ERROR);
  EXPECT_EQ(state(), "HY003");
  close();
}

// A limit of 5 rows on a result of 10: five rows in any rowset sizes, then
// the end of the result.
TEST_F(FetchTest, TheRowLimitEndsTheResult) {
  // The sizes include ones that do not divide the limit: with 3 the rowsets hold 3 and 2 rows,
  // with 4 they hold 4 and 1, and the next fetch must report the end.
  for (int32_t size : {1, 3, 4, 5}) {
    SCOPED_TRACE(size);
    maxRows = 5;
    query({integers("A", 1, 10)});
    int32_t values[5] = {};
    SQLLEN lengths[5] = {};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
    rowset(size, nullptr, &processed);
    // The values are gathered by the reported count, so stale entries behind a short rowset are
    // not taken for rows.
    std::vector<int32_t> seen;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) seen.insert(seen.end(), values, values + processed);
    EXPECT_EQ(rc, SQL_NO_DATA) << message();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    close();
  }
}


// The value an attribute read wrote over a buffer of ones; its width in *written.
SQLULEN readInteger(SQLHSTMT stmt, SQLINTEGER attribute, SQLINTEGER bufferLength = 0,
                    SQLINTEGER* written = nullptr) {
  // Starting from all ones shows how much was written: after a four-byte write the upper half is
  // still ones.
  SQLULEN v = ~SQLULEN(0);
  SQLINTEGER width = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtAttr(stmt, attribute, &v, bufferLength, &width)));
  if (written) *written = width;
  return v;
}
// Masks by the width the driver reported, so attributes of four and of eight bytes can be compared
// alike.
SQLULEN readLow(SQLHSTMT stmt, SQLINTEGER attribute) {
  SQLINTEGER width = 0;
  SQLULEN v = readInteger(stmt, attribute, 0, &width);
  return width == 4 ? v & 0xFFFFFFFFu : v;
}

TEST_F(FetchTest, StatementAttributesSetGetAndRefuse) {
  // Nothing but the logout is scripted, so the attributes are handled without the server.
  open({Logout()});
  // The cases run on one statement and their settings remain: the limit of 7 and the array size of
  // 10 are used again further down.
  struct Case {
    SQLINTEGER attribute;
    intptr_t value;
    SQLRETURN result;
    const char* state;
    // This can differ from the value set: a keyset-driven cursor reads back as static with warning
    // 01S02, and a parameter set size of 5000000000 is held at 2147483647.
    SQLULEN readBack;  // when the set succeeded
  } cases[] = {
      {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", 30},
      {SQL_ATTR_MAX_ROWS, -1, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_MAX_ROWS, 7, SQL_SUCCESS, "", 7},
      {SQL_ATTR_NOSCAN, 2, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_NOSCAN, 1, SQL_SUCCESS, "", 1},
      {SQL_ATTR_MAX_LENGTH, intptr_t(4294967296), SQL_SUCCESS, "", 0},
      {SQL_ATTR_MAX_LENGTH, -2, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_ASYNC_ENABLE, 2, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02",
       SQL_CURSOR_STATIC},
      {SQL_ATTR_CURSOR_SCROLLABLE, 0, SQL_SUCCESS, "", 0},
      {SQL_ATTR_CURSOR_TYPE, 4, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_ERROR, "HYC00", 0},
      {SQL_ATTR_CONCURRENCY, 9, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_KEYSET_SIZE, 0, SQL_ERROR, "HYC00", 0},
      {SQL_ATTR_SIMULATE_CURSOR, 0, SQL_ERROR, "HYC00", 0},
      {SQL_ATTR_SIMULATE_CURSOR, 3, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_USE_BOOKMARKS, 3, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_ROW_NUMBER, 2, SQL_ERROR, "HY024", 0},  // no rowset yet
      {SQL_ATTR_PARAMSET_SIZE, 0, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_PARAMSET_SIZE, intptr_t(5000000000), SQL_SUCCESS, "", 2147483647},
      {SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_ERROR, "HY024", 0},
      {SQL_ATTR_ROW_ARRAY_SIZE, 10, SQL_SUCCESS, "", 10},
      {SQL_ATTR_CURSOR_SENSITIVITY, 2, SQL_ERROR, "HYC00", 0},
      {SQL_ATTR_CURSOR_SENSITIVITY, 1, SQL_SUCCESS, "", SQL_INSENSITIVE},
      {SQL_ATTR_METADATA_ID, 1, SQL_SUCCESS, "", 1},
      {SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, "HY091", 0},
      {9, 1, SQL_ERROR, "HY092", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attribute) + " " + std::to_string(c.value));
    EXPECT_EQ(SQLSetStmtAttr(stmt, c.attribute, (SQLPOINTER)c.value, 0), c.result);
    EXPECT_EQ(state(), c.state);
    // A refused value is not read back; only its error state is checked.
    if (c.result != SQL_ERROR) {
      EXPECT_EQ(readLow(stmt, c.attribute), c.readBack);
    }
  }
  SQLULEN v = 0;
  EXPECT_EQ(SQLGetStmtAttr(stmt, 9, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "HY092");
  // Integer widths: named ones honoured, any other the attribute's own.
  SQLINTEGER written = 0;
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_ROW_ARRAY_SIZE, 0, &written), 10u);
  // The array size is eight bytes wide by itself, while the limit is read as four bytes when the
  // caller names SQL_IS_INTEGER.
  EXPECT_EQ(written, 8);
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_MAX_ROWS, SQL_IS_INTEGER, &written) & 0xFFFFFFFFu, 7u);
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_MAX_ROWS, SQL_IS_INTEGER) >> 32, 0xFFFFFFFFu);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_NOSCAN, 0, &written) >> 32, 0xFFFFFFFFu);
  EXPECT_EQ(written, 4);
  // The descriptor fields they alias.
  SQLHDESC ard = nullptr, ird = nullptr, ipd = nullptr;
  // The handles are those of the statement's own descriptors; reading the fields through them
  // shows that the attributes are stored there and not kept twice.
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
  SQLUSMALLINT statuses[10];
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)24, 0), SQL_SUCCESS);
  SQLPOINTER p = nullptr;
  EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, &p, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, statuses);
  EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &p, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, &fetched);
  SQLLEN bindType = 0, arraySize = 0;
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_BIND_TYPE, &bindType, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(bindType, 24);
  // The 10 comes from the table of cases above, so that setting reached the descriptor as well.
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &arraySize, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(arraySize, 10);
  // An explicit descriptor as ARD and APD, and back; an implementation one is refused.
  SQLHDESC mine = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &mine), SQL_SUCCESS);
  for (SQLINTEGER attribute : {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC}) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, attribute, mine, 0), SQL_SUCCESS) << message();
    SQLHDESC current = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &current, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(current, mine);
    // A null handle detaches the explicit descriptor and brings the statement's own back.
    EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &current, 0, nullptr), SQL_SUCCESS);
    EXPECT_NE(current, mine);
    EXPECT_EQ(SQLSetStmtAttr(stmt, attribute, ipd, 0), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
  }
  // The address of a plain integer is no descriptor handle, and the call answers with an invalid
  // handle before it stores anything.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, (SQLPOINTER)&v, 0), SQL_INVALID_HANDLE);
  // The ODBC 2 options and calls.
  EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
  // The old rowset size and the array size are one setting, so the 5 replaces the earlier 10.
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_ROW_ARRAY_SIZE), 5u);
  SQLULEN option = 0;
  EXPECT_EQ(SQLGetStmtOption(stmt, SQL_MAX_ROWS, &option), SQL_SUCCESS);
  EXPECT_EQ(option, 7u);
  EXPECT_EQ(SQLSetStmtOption(stmt, 13, 1), SQL_ERROR);
  EXPECT_EQ(state(), "HY092");
  SQLULEN done = 0;
  // One call sets two things, the number of parameter sets and the place where the processed count
  // goes.
  EXPECT_EQ(SQLParamOptions(stmt, 3, &done), SQL_SUCCESS);
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_PARAMSET_SIZE), 3u);
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &p, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(p, &done);
  // The keyset argument asks for a dynamic cursor; the driver gives a static one and says so, but
  // still applies the rowset size of 4.
  EXPECT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_DYNAMIC, 4),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01S02");
  EXPECT_EQ(readLow(stmt, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_STATIC));
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_ROW_ARRAY_SIZE), 4u);
  // The keyset size 50 is refused, and the 9 beside it must not be applied: the rowset size is
  // still 4.
  EXPECT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, 50, 9), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_ROW_ARRAY_SIZE), 4u);
  // No cursor name before a query; it is never set.
  char name[8];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetCursorName(stmt, (SQLCHAR*)name, 8, &length), SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  EXPECT_EQ(SQLSetCursorName(stmt, (SQLCHAR*)"c1", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");
  // The explicit descriptor belongs to the connection and is freed while that is still open.
  SQLFreeHandle(SQL_HANDLE_DESC, mine);
  close();
}

// Cursor attributes once a result is described; the row number and the
// cursor name of a rowset.
TEST_F(FetchTest, AttributesOfAStatementWithAResult) {
  query({integers("A", 1, 10)});
  // Even the type that would be legal before execution is refused once the result exists.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0),
            SQL_ERROR);
  EXPECT_EQ(state(), "HY010");
  int32_t values[10] = {};
  SQLLEN lengths[10];
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
  // Setting the row number positions within the rowset as SQLSetPos does, so the SQLGetData below
  // reads row 2.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, (SQLPOINTER)2, 0), SQL_SUCCESS);
  EXPECT_EQ(readInteger(stmt, SQL_ATTR_ROW_NUMBER), 2u);
  int32_t v = 0;
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(v, 2);
  char name[8];
  SQLSMALLINT nameLength = 0;
  EXPECT_EQ(SQLGetCursorName(stmt, (SQLCHAR*)name, 8, &nameLength), SQL_SUCCESS);
  EXPECT_STREQ(name, "default");
  EXPECT_EQ(nameLength, 7);
  // Four bytes hold "def" and the terminator; the reported length remains 7, the full name.
  EXPECT_EQ(SQLGetCursorName(stmt, (SQLCHAR*)name, 4, &nameLength), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "def");
  EXPECT_EQ(nameLength, 7);
  SQLWCHAR wide[8] = {};
  // Seven characters and the terminator just fill the eight places of the wide buffer, so nothing
  // is cut.
  EXPECT_EQ(SQLGetCursorNameW(stmt, wide, 8, &nameLength), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(wide, wide + 7), u"default");
  EXPECT_EQ(SQLSetCursorNameW(stmt, wide, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");
  close();
}

}  // namespace
