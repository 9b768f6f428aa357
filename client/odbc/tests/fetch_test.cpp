// Reading results through the fake peer: rowsets with their status entries
// and counts, the ODBC 2 forms, per-row outcomes of conversions, SQLGetData
// in pieces, SQLSetPos and the statement's row limit.
#include "client/odbc/tests/peer_fixture.h"

namespace {

// One column's served values as the server sends them.
struct Served {
  PeerColumn column;
  std::vector<std::vector<uint8_t>> values;
};

std::vector<uint8_t> integer(int32_t v) { return WireBuilder(false).u32(uint32_t(v)).bytes; }
std::vector<uint8_t> varchar(const std::string& v) {
  return WireBuilder(false).u16(uint16_t(v.size())).raw(std::vector<uint8_t>(v.begin(), v.end())).bytes;
}

// A BLOCKFETCH reply of query 5 holding every row of `columns`, the last block.
std::vector<uint8_t> rowsReply(const std::vector<Served>& columns) {
  auto rows = uint32_t(columns[0].values.size());
  WireBuilder b = StartBlockFetchReply(false, int32_t(columns.size()), rows);
  for (const Served& c : columns) b.u16(0).u16(uint16_t(c.column.type)).u32(uint32_t(c.column.len)).text("");
  for (const Served& c : columns) {
    b.align();
    for (uint32_t r = 0; r < rows; ++r) b.u16(0);
    b.align();
    for (const auto& v : c.values) b.raw(v);
  }
  return b.finish(4);
}

Served integers(const char* name, int32_t first, int32_t count) {
  Served s{{CORVANE_TYPE_INTEGER, 4, name}, {}};
  for (int32_t i = 0; i < count; ++i) s.values.push_back(integer(first + i));
  return s;
}

Served texts(const char* name, int32_t length, const std::vector<std::string>& values) {
  Served s{{CORVANE_TYPE_VARCHAR, length, name}, {}};
  for (const std::string& v : values) s.values.push_back(varchar(v));
  return s;
}

class FetchTest : public PeerStatementTest {
 protected:
  void SetUp() override {
    PeerStatementTest::SetUp();
    static_cast<OdbcEnvironment*>(env)->OdbcVersion = SQL_OV_ODBC3;
  }
  // A prepared and executed query serving `columns` in one block.
  void query(const std::vector<Served>& columns, uint8_t serverType = 1) {
    std::vector<PeerColumn> described;
    for (const Served& c : columns) described.push_back(c.column);
    auto n = int32_t(columns.size());
    auto rows = int64_t(columns[0].values.size());
    // The server sends no more rows than the limit lets the client ask for.
    std::vector<Served> block = columns;
    if (maxRows > 0)
      for (Served& c : block) c.values.resize(size_t(std::min<int64_t>(maxRows, rows)));
    open({StatementReply(CORVANE_API_PREPARE, 5, 0, n, 0), Columns(described), Executed(5, rows, n),
          rowsReply(block), Qend(), Logout()},
         serverType);
    if (maxRows > 0) {
      ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_MAX_ROWS, (SQLPOINTER)maxRows, 0), SQL_SUCCESS);
    }
    ASSERT_EQ(prepare("SELECT * FROM t"), SQL_SUCCESS) << message();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << message();
  }
  void rowset(int32_t size, SQLUSMALLINT* statuses, SQLULEN* processed) {
    s()->CurrentArd->ArraySize = size;
    s()->Ird->ArrayStatusPtr = statuses;
    s()->Ird->RowsProcessedPtr = processed;
  }
  intptr_t maxRows = 0;
};

TEST_F(FetchTest, RowsetsCarryStatusesAndCountsToTheEnd) {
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
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 10),
            (std::vector<SQLUSMALLINT>{0, 0, 0, 3, 3, 3, 3, 3, 3, 3}));
  // After the last row.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(processed, 0u);
  EXPECT_EQ(std::count(statuses, statuses + 10, SQL_ROW_NOROW), 10);
  // Orientations outside the list, and bookmarks, are refused.
  for (SQLSMALLINT orientation : {SQLSMALLINT(SQL_FETCH_BOOKMARK), SQLSMALLINT(7), SQLSMALLINT(0)}) {
    EXPECT_EQ(SQLFetchScroll(stmt, orientation, 0), SQL_ERROR);
    EXPECT_EQ(state(), "HY106");
  }
  EXPECT_EQ(close(), (std::vector<int>{kLogin, CORVANE_API_PREPARE, kDescribe, kExec,
                                       CORVANE_API_BLOCKFETCH, kQend, kLogout}));
}

// SQLExtendedFetch writes its own count and statuses and leaves the IRD's
// pointers as they were; an ODBC 2 application gets one row per SQLFetch
// whatever the array size.
TEST_F(FetchTest, Odbc2FormsOfTheFetch) {
  static_cast<OdbcEnvironment*>(env)->OdbcVersion = SQL_OV_ODBC2;
  query({integers("A", 1, 8)});
  int32_t values[5] = {};
  SQLLEN lengths[5] = {};
  SQLUSMALLINT own[5] = {7, 7, 7, 7, 7}, statuses[5];
  SQLULEN ownCount = 77, count = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
  rowset(5, own, &ownCount);
  ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &count, statuses), SQL_SUCCESS) << message();
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::count(statuses, statuses + 5, SQL_ROW_SUCCESS), 5);
  EXPECT_EQ(s()->Ird->ArrayStatusPtr, own);
  EXPECT_EQ(s()->Ird->RowsProcessedPtr, &ownCount);
  EXPECT_EQ(ownCount, 77u);
  EXPECT_EQ(own[0], 7);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
  EXPECT_EQ(ownCount, 1u);
  EXPECT_EQ(values[0], 6);
  EXPECT_EQ(values[1], 2);  // the row after it is untouched
  EXPECT_EQ(s()->CurrentArd->ArraySize, 5);
  close();
}

// Column B fails to convert in row 2, or is cut in row 2: only that row
// says so, and the good rows are delivered whole.
TEST_F(FetchTest, RowStatusesNameTheRowsThatFailedOrWereCut) {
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
    EXPECT_EQ(processed, 3u);
    if (c.statusArray) {
      EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 3),
                std::vector<SQLUSMALLINT>(c.statuses, c.statuses + 3));
    }
    EXPECT_EQ(third[0] == 101 && third[2] == 103, c.thirdColumnWritten);
    if (c.cType == SQL_C_CHAR) {
      EXPECT_STREQ(text[1], "x77");
      EXPECT_EQ(lb[1], 5);
      EXPECT_STREQ(text[2], "43");
    } else if (c.statusArray) {
      EXPECT_EQ(b[2], 43);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    close();
  }
}

TEST_F(FetchTest, GetDataReadsTheCurrentRowInPieces) {
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += char('a' + i % 26);
  query({integers("A", 7, 3), texts("B", 5000, {"short", longText, "x"})});
  int32_t bound[2] = {};
  SQLLEN boundLength[2] = {};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, bound, 0, boundLength), SQL_SUCCESS);
  DescRecord before = *DescRecordPeek(s()->CurrentArd, 1);
  rowset(2, nullptr, nullptr);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << message();
  // An INTEGER read twice; the bound column's binding stays as it was.
  for (int i = 0; i < 2; ++i) {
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
  EXPECT_EQ(DescRecordPeek(s()->CurrentArd, 2), nullptr);
  // Row 2 by position; its long text in 1,024-byte pieces.
  EXPECT_EQ(SQLSetPos(stmt, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(state(), "HY107");
  EXPECT_EQ(SQLSetPos(stmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(state(), "HY107");
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  std::string read;
  std::vector<SQLLEN> reported;
  SQLRETURN rc;
  while ((rc = SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length)) ==
         SQL_SUCCESS_WITH_INFO) {
    EXPECT_EQ(state(), "01004");
    read += piece;
    reported.push_back(length);
  }
  ASSERT_EQ(rc, SQL_SUCCESS);
  read += piece;
  EXPECT_EQ(read, longText);
  EXPECT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported[0], 5000);
  EXPECT_EQ(reported[1], 5000 - 1023);
  EXPECT_EQ(length, 5000 - 4 * 1023);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA);
  // Another column in between starts the text over.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, 11, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(piece), longText.substr(0, 10));
  // The other operations of SQLSetPos.
  for (auto [operation, expected] : {std::pair{SQL_UPDATE, "HYC00"}, {SQL_REFRESH, "HYC00"},
                                     {SQL_DELETE, "HYC00"}, {SQL_ADD, "HY092"}}) {
    EXPECT_EQ(SQLSetPos(stmt, 1, SQLUSMALLINT(operation), SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(), expected);
  }
  EXPECT_EQ(SQLGetData(stmt, 9, SQL_C_CHAR, piece, 11, &length), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  EXPECT_EQ(SQLGetData(stmt, 1, 1234, piece, 11, &length), SQL_ERROR);
  EXPECT_EQ(state(), "HY003");
  close();
}

// A limit of 5 rows on a result of 10: five rows in any rowset sizes, then
// the end of the result.
TEST_F(FetchTest, TheRowLimitEndsTheResult) {
  for (int32_t size : {1, 3, 4, 5}) {
    SCOPED_TRACE(size);
    maxRows = 5;
    query({integers("A", 1, 10)});
    int32_t values[5] = {};
    SQLLEN lengths[5] = {};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, values, 0, lengths), SQL_SUCCESS);
    rowset(size, nullptr, &processed);
    std::vector<int32_t> seen;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) seen.insert(seen.end(), values, values + processed);
    EXPECT_EQ(rc, SQL_NO_DATA) << message();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    close();
  }
}

}  // namespace
