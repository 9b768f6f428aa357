// Type mapping, column descriptions and fetch blocks, against a real server
// and a scripted peer.
#include "client/oledb/tests/oledb_test_util.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

sqlvar Entry(int32_t type, int32_t sqllen, const char* name = "C") {
  sqlvar v{};
  v.sqltype = type;
  v.sqllen = sqllen;
  snprintf(v.sqlname, sizeof v.sqlname, "%s", name);
  return v;
}

TEST(OleDbTypeMapTest, DescriptionsAndSizesTable) {
  struct Case {
    int32_t type, sqllen;
    DBTYPE dbtype;
    // precision, scale and length are compared with the ColumnDescription, the info fields,
    // columnSize and flags with the DBCOLUMNINFO made from it, and fetch and consumer with the two
    // size functions, which read the sqlvar directly.
    int32_t precision, scale, length;
    BYTE infoPrecision, infoScale;
    DBLENGTH columnSize;
    DBCOLUMNFLAGS flags;
    int32_t fetch, consumer;
  };
  // A DECIMAL packs both numbers into sqllen: 10 * 256 + 2 is precision 10, scale 2. Its text
  // length is precision plus 2, so 12, but 8 rather than 7 when the scale equals the precision, as
  // in (5,5). For VARCHAR and CHAR the consumer size is one above the length, 11 for 10, which
  // leaves room for the terminator. 255 in the info fields means that no precision or scale
  // applies.
  const Case cases[] = {
      {CORVANE_TYPE_DECIMAL, 10 * 256 + 2, DBTYPE_NUMERIC, 10, 2, 12, 10, 2, 19, 0x68, 12, 19},
      {CORVANE_TYPE_DECIMAL, 5 * 256 + 5, DBTYPE_NUMERIC, 5, 5, 8, 5, 5, 19, 0x68, 8, 19},
      {CORVANE_TYPE_TIMESTAMP, 26, DBTYPE_DBTIMESTAMP, 26, 6, 26, 26, 6, 16, 0x78, 28, 16},
      {CORVANE_TYPE_VARCHAR, 10, DBTYPE_STR, 10, 0, 10, 255, 255, 11, 0x68, 16, 11},
      {CORVANE_TYPE_CHAR, 3, DBTYPE_STR, 3, 0, 3, 255, 255, 4, 0x68, 3, 4},
      {CORVANE_TYPE_INTEGER, 4, DBTYPE_I4, 10, 0, 4, 255, 255, 4, 0x78, 4, 4},
      {CORVANE_TYPE_BIGINT, 8, DBTYPE_I8, 19, 0, 8, 255, 255, 8, 0x78, 8, 8},
      {CORVANE_TYPE_DATE, 10, DBTYPE_DBDATE, 10, 0, 10, 10, 0, 6, 0x78, 12, 6},
      {5, 7, DBTYPE_BYTES, 0, 0, 7, 255, 255, 7, 0x78, 7, 7},
      {30, 2, DBTYPE_BOOL, 5, 0, 2, 255, 255, 2, 0x78, 2, 2},
  };
  for (const Case& c : cases) {
    sqlda area{};
    area.sqln = area.sqld = 1;
    area.sqlvar[0] = Entry(c.type, c.sqllen, "COL");
    ColumnDescription* d = nullptr;
    int32_t n = 0;
    // The description array is allocated by the call and belongs to the caller, who releases it
    // with CliMemFree at the end of each pass.
    ASSERT_EQ(DescribeColumnsFromSqlda(&area, &d, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(d[0].name, "COL");
    EXPECT_EQ(d[0].ordinal, 1);
    EXPECT_EQ(d[0].precision, c.precision) << c.type;
    EXPECT_EQ(d[0].scale, c.scale) << c.type;
    EXPECT_EQ(d[0].length, c.length) << c.type;
    DBCOLUMNINFO info{};
    FillColumnInfo(d[0], &info);
    EXPECT_EQ(info.wType, c.dbtype) << c.type;
    EXPECT_EQ(info.bPrecision, c.infoPrecision) << c.type;
    EXPECT_EQ(info.bScale, c.infoScale) << c.type;
    EXPECT_EQ(info.ulColumnSize, c.columnSize) << c.type;
    EXPECT_EQ(info.dwFlags, c.flags) << c.type;
    EXPECT_EQ(FetchValueSize(area.sqlvar[0]), c.fetch) << c.type;
    EXPECT_EQ(ConsumerValueSize(area.sqlvar[0]), c.consumer) << c.type;
    CliMemFree(d);
  }
  // Names match in any letter case, and the long variants share the code of the plain type. An
  // unknown name gives DBTYPE_IUNKNOWN instead of an error.
  EXPECT_EQ(DbTypeFromName("dbtype_wvarchar"), 130);
  EXPECT_EQ(DbTypeFromName("DBTYPE_LONGVARCHAR"), 129);
  EXPECT_EQ(DbTypeFromName("DBTYPE_NOTHING"), DBTYPE_IUNKNOWN);
  EXPECT_EQ(DbTypeToServerType(DBTYPE_WSTR), CORVANE_TYPE_VARCHAR);
  // The BYREF flag is not stripped before the lookup, so a by-reference string has no server type
  // although the plain one has.
  EXPECT_EQ(DbTypeToServerType(DBTYPE_WSTR | DBTYPE_BYREF), -1);
  EXPECT_EQ(DbTypeToServerType(DBTYPE_GUID), -1);
  EXPECT_EQ(DbTypeToServerType(DBTYPE_I8), CORVANE_TYPE_BIGINT);
}

TEST(OleDbTypeMapTest, BlockRows) {
  struct Case {
    int64_t suggested, described, requested, rowSize, rows;
  };
  // The block takes the suggested rows, or the described ones when the suggestion is -1, lowers
  // them to a non-zero request and to what the budget holds, and never goes below one. For rows of
  // 1000 bytes the budget gives 33554432 / 1000 = 33554, rounded down.
  const Case cases[] = {
      {100000, 0, 0, 1000, 33554},            // the 32 MiB budget
      {100, 0, 0, 3 * 12 * 1024 * 1024, 1},   // a row above the budget: still one
      {0, 0, 0, 100, 1},                      // a suggestion of 0
      {-1, 0, 0, 100, 1},                     // unknown, and the describe says 0
      {-1, 500, 0, 100, 500},                 // unknown: the describe's
      {1000, 0, 10, 100, 10},                 // the rows asked for
      {1000, 0, 5000, 100, 1000},             // more asked than suggested
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlockRows(c.suggested, c.described, c.requested, c.rowSize), c.rows) << c.suggested << " " << c.rowSize;
}

TEST(OleDbTypeMapTest, DescribeResultSetOfARealQuery) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  EnvScope corvane("CORVANE", folder.corvaneVariable().c_str());
  // The cached settings must go after CORVANE is changed, or the login could still use those of an
  // earlier test.
  CliConfigCacheReset();
  engapica ca{};
  NETINFO net{};
  snprintf(net.szConnection, sizeof net.szConnection, "CORVANE");
  snprintf(net.szCatalog, sizeof net.szCatalog, "corvane");
  snprintf(net.szUID, sizeof net.szUID, "DBA");
  ASSERT_GE(EngApiLogin(&ca, &net, 10, nullptr), 0) << ca.szMessage;
  int32_t query = EngApiCommand(&ca, "SELECT * FROM system.tables");
  ASSERT_GT(query, 0) << ca.szMessage;
  int32_t columns = ca.nColumns;
  ASSERT_GT(columns, 0);
  sqlda* area = nullptr;
  int64_t rows = 0;
  ASSERT_GE(DescribeResultSet(uint32_t(query), &ca, 0, &area, &rows), 0) << ca.szMessage;
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->sqln, columns);
  int64_t rowSize = 0;
  for (int32_t i = 0; i < area->sqln; ++i) {
    EXPECT_NE(area->sqlvar[i].sqldata, nullptr);
    EXPECT_NE(area->sqlvar[i].sqlind, nullptr);
    EXPECT_NE(area->sqlvar[i].sqlname[0], 0) << i;
    // The row size is added up again from the same per-column sizes, so the budget check below
    // does not rely on the row count the describe worked out. That check holds because one row is
    // far smaller than a block.
    rowSize += FetchValueSize(area->sqlvar[i]);
  }
  EXPECT_GE(rows, 1);
  EXPECT_LE(rows * rowSize, kOleDbBlockBytes);
  // The buffers hold a block: a fetch of that many rows fits.
  int32_t fetched = EngApiFetch(&ca, uint32_t(query), area, 0, 0, uint32_t(rows));
  EXPECT_GE(fetched, 0) << ca.szMessage;
  EXPECT_GT(area->sqlrows, 0);
  DescribeResultSetFree(area);
  // A describe that fails: its client code, rows 0, nothing made (ASan's leak check).
  ca.nColumns = 3;
  // Non-zero counts are left in ca, and area still holds the freed pointer, so the checks below
  // show that a failing describe overwrites both outputs instead of leaving or copying old values.
  ca.nRows = 10;
  EXPECT_LT(DescribeResultSet(uint32_t(query) + 1000, &ca, 0, &area, &rows), 0);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(rows, 0);
  EngApiQend(&ca, uint32_t(query));
  EngApiLogout(&ca);
  CliConfigCacheReset();
}

}  // namespace
