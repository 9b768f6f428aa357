// Result description and binding: the IRD built from a described area per
// server type, the readers SQLNumResultCols, SQLDescribeCol,
// SQLColAttribute and SQLColAttributes in ODBC 2 and ODBC 3 environments,
// and the records SQLBindCol, SQLBindParameter and SQLSetParam write.
#include <cstring>
#include <string>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"

namespace {

// One result column as the server would describe it, reduced to the parts that these tests vary.
struct Entry {
  int32_t type;
  // For CORVANE_TYPE_DECIMAL this packs precision and scale as precision * 256 + scale: 12 * 256 +
  // 2 is 3074, read as 12 digits with 2 decimals.
  int32_t sqllen;
  // The column's own name, answered by SQL_DESC_NAME.
  const char* column;
  // The display name, answered by SQL_DESC_LABEL and SQLDescribeCol. When it is empty, the
  // column's own name takes its place.
  const char* name;
  int32_t flags;
};

class DescribeTest : public OdbcSessionTest {
 protected:
  void SetUp() override {
    OdbcSessionTest::SetUp();
    // The decimal display width follows the connection's picture, so it is fixed here. The catalog
    // set next is what a column without a catalog of its own reports.
    SetPictures(dbc, "us");
    std::strcpy(AsConnection(dbc)->Netinfo.szCatalog, "SALES");
    odbcVersion(SQL_OV_ODBC3);
  }
  // Entry 0 (the bookmark column) and the given entries described into the IRD.
  int32_t describe(const std::vector<Entry>& entries) {
    // One more than the columns asked for, since entry 0 is the bookmark. This keeps entry i + 1
    // of the area, IRD record i + 1 and ODBC column i + 1 in step.
    sqlda* a = SqldaNew(int32_t(entries.size()) + 1);
    a->sqld = a->sqln;
    a->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
    a->sqlvar[0].sqllen = 4;
    for (size_t i = 0; i < entries.size(); ++i) {
      sqlvar& v = a->sqlvar[i + 1];
      v.sqltype = entries[i].type;
      v.sqllen = entries[i].sqllen;
      std::strcpy(v.sqlcolumn, entries[i].column);
      std::strcpy(v.sqlname, entries[i].name);
      v.sqlflags = entries[i].flags;
      std::strcpy(v.sqltable, "T");
      std::strcpy(v.sqlschema, "S");
    }
    OdbcStatement* s = AsStatement(stmt);
    // The core is called directly, so nothing has cleared the diagnostics of an earlier call;
    // without this a test could read an old state.
    DiagReset(&s->Header.Diag);
    int32_t rc = IrdFromSqlda(&s->Header.Diag, s, s->Ird, a);
    // The count includes the bookmark entry: three columns give 4 here and 3 from
    // SQLNumResultCols. The readers check column numbers against it.
    s->ResultColumnCount = a->sqld;
    // The statement owns its area, so the old one is released before the new one takes its place.
    // The IRD has already been rebuilt from the new area by then.
    SqldaFree(s->ResultSqlda, true);
    s->ResultSqlda = a;
    return rc;
  }
  SQLHDESC ird() { return AsStatement(stmt)->Ird; }
  // Asks for 8 bytes whatever the field's natural width, so a 2-byte field arrives widened and the
  // whole variable is written.
  int64_t field(int32_t record, int32_t id) {
    int64_t v = 0;
    EXPECT_EQ(SQLGetDescField(ird(), SQLSMALLINT(record), SQLSMALLINT(id), &v, 8, nullptr),
              SQL_SUCCESS)
        << id;
    return v;
  }
  std::string text(int32_t record, int32_t id) {
    char v[200] = "";
    EXPECT_EQ(SQLGetDescField(ird(), SQLSMALLINT(record), SQLSMALLINT(id), v, sizeof v, nullptr),
              SQL_SUCCESS);
    return v;
  }
  // Returns -999 if the driver wrote nothing. Tests of refused calls compare with that value to
  // show that the output was left alone.
  SQLLEN numeric(int32_t column, int32_t id, SQLRETURN expected = SQL_SUCCESS,
                 bool odbc2 = false) {
    SQLLEN v = -999;
    SQLSMALLINT length = 0;
    SQLRETURN rc = odbc2 ? SQLColAttributes(stmt, SQLUSMALLINT(column), SQLUSMALLINT(id), nullptr,
                                            0, &length, &v)
                         : SQLColAttribute(stmt, SQLUSMALLINT(column), SQLUSMALLINT(id), nullptr,
                                           0, &length, &v);
    EXPECT_EQ(rc, expected) << id;
    if (rc == SQL_SUCCESS) {
      // Both functions report 8 bytes for a number, though the BufferLength passed is 0.
      EXPECT_EQ(length, 8) << id;
    }
    return v;
  }
  std::string attribute(int32_t column, int32_t id, bool odbc2 = false) {
    char v[200] = "";
    SQLSMALLINT length = 0;
    SQLRETURN rc = odbc2 ? SQLColAttributes(stmt, SQLUSMALLINT(column), SQLUSMALLINT(id), v,
                                            sizeof v, &length, nullptr)
                         : SQLColAttribute(stmt, SQLUSMALLINT(column), SQLUSMALLINT(id), v,
                                           sizeof v, &length, nullptr);
    EXPECT_EQ(rc, SQL_SUCCESS) << id;
    // The length excludes the terminator and must agree with the text, which also shows that
    // nothing was cut.
    EXPECT_EQ(length, SQLSMALLINT(std::strlen(v)));
    return v;
  }
  // Changes the environment, so it holds for every later call in the test until it is set again.
  void odbcVersion(int32_t version) { AsStatement(stmt)->Environment->OdbcVersion = version; }
};

// One server type with everything the IRD must derive from it. The numbers are in the order of the
// member names, so a row can be read against the declaration.
struct TypeRow {
  Entry entry;
  int32_t sqlType;
  // Equal to sqlType except for dates and times, where 91, 92 and 93 all give 9 and the difference
  // moves to the interval code.
  int32_t descType;
  const char* typeName;
  const char* prefix;
  const char* suffix;
  int64_t display, length, octet, precision, scale, radix, isUnsigned;
  int32_t searchable;  // with SEARCHABLE set
  int32_t columnLength;  // SQLColAttribute 3
};

constexpr int32_t kLong = 2147483647;
constexpr int32_t kAll = NULLABLE | UPDATABLE | SEARCHABLE;

TEST_F(DescribeTest, OneRowPerServerType) {
  // Computed with the driver's own function, because the width depends on the picture and not on
  // precision and scale alone. Twelve digits and a decimal point make 13, so anything above that
  // comes from the picture.
  int32_t decimalWidth = CliDecimalPictureWidth(&AsConnection(dbc)->Netinfo.stDecimalPicture, 12, 2);
  ASSERT_GT(decimalWidth, 13);  // the picture's grouping counts
  // Display sizes add room to the digits: 5 digits and a sign make 6 for SMALLINT, and 16 binary
  // bytes shown as hexadecimal make 32. FLOAT and REAL give their precision in bits, hence radix
  // 2. DECIMAL's octet length is its 12 digits plus 2.
  const TypeRow rows[] = {
      {{CORVANE_TYPE_NULL, 1, "N", "", kAll}, 0, 0, "NULL", "", "", 0, 0, 1, 0, 0, 0, 0, 2, 0},
      {{CORVANE_TYPE_SMALLINT, 2, "S", "", kAll}, 5, 5, "SMALLINT", "", "", 6, 5, 2, 5, 0, 10, 0, 2, 2},
      {{CORVANE_TYPE_INTEGER, 4, "I", "", kAll}, 4, 4, "INTEGER", "", "", 11, 10, 4, 10, 0, 10, 0, 2, 4},
      {{CORVANE_TYPE_DOUBLE, 8, "D", "", kAll}, 8, 8, "FLOAT", "", "", 22, 15, 8, 51, 0, 2, 0, 2, 8},
      {{CORVANE_TYPE_REAL, 4, "R", "", kAll}, 7, 7, "REAL", "", "", 13, 6, 4, 21, 0, 2, 0, 2, 4},
      {{CORVANE_TYPE_BIGINT, 8, "B", "", kAll}, -5, -5, "UNSIGNED", "", "", 20, 19, 8, 19, 0, 10, 1, 2, 8},
      {{CORVANE_TYPE_DATE, 12, "DT", "", kAll}, 91, 9, "DATE", "'", "'", 10, 10, 12, 0, 0, 0, 1, 3, 6},
      {{CORVANE_TYPE_TIME, 12, "TM", "", kAll}, 92, 9, "TIME", "'", "'", 8, 8, 12, 0, 0, 0, 1, 3, 6},
      {{CORVANE_TYPE_TIMESTAMP, 28, "TS", "", kAll}, 93, 9, "TIMESTAMP", "'", "'", 26, 26, 28, 6, 6, 0, 1, 3, 16},
      {{CORVANE_TYPE_QELTIMESTAMP, 32, "QS", "", kAll}, 93, 9, "TIMESTAMP", "'", "'", 26, 26, 28, 6, 6, 0, 1, 3, 16},
      {{CORVANE_TYPE_CHAR, 5, "C", "", kAll}, 1, 1, "CHAR", "'", "'", 5, 5, 5, 5, 0, 0, 1, 3, 5},
      {{CORVANE_TYPE_VARCHAR, 40, "V", "", kAll}, 12, 12, "VARCHAR", "'", "'", 40, 40, 40, 40, 0, 0, 1, 3, 40},
      {{CORVANE_TYPE_DECIMAL, 12 * 256 + 2, "AMOUNT", "Total", kAll}, 3, 3, "DECIMAL", "", "",
       decimalWidth, 12, 14, 12, 2, 10, 0, 2, decimalWidth},
      {{CORVANE_TYPE_VARBINARY, 16, "VB", "", kAll}, -3, -3, "BLOB", "b'", "'", 32, 16, 16, 16, 0, 0, 1, 2, 16},
      {{CORVANE_TYPE_BLOB, 8, "BL", "", kAll}, -4, -4, "BLOB", "b'", "'", kLong, kLong, kLong, kLong, 0, 0, 1, 2, kLong},
      {{CORVANE_TYPE_CLOB, 8, "CL", "", kAll}, -1, -1, "CLOB", "'", "'", kLong, kLong, kLong, kLong, 0, 0, 1, 2, kLong},
      {{CORVANE_TYPE_UDCLOB, 8, "UC", "", kAll}, -1, -1, "CLOB", "'", "'", kLong, kLong, kLong, kLong, 0, 0, 1, 2, kLong},
  };
  std::vector<Entry> entries;
  for (const TypeRow& r : rows) entries.push_back(r.entry);
  ASSERT_EQ(describe(entries), 0);
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  // The bookmark entry is not counted.
  EXPECT_EQ(count, SQLSMALLINT(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TypeRow& r = rows[i];
    int32_t c = int32_t(i) + 1;
    SCOPED_TRACE(r.entry.column);
    EXPECT_EQ(field(c, SQL_DESC_CONCISE_TYPE), r.sqlType);
    EXPECT_EQ(field(c, SQL_DESC_TYPE), r.descType);
    // 91, 92 and 93 give the codes 1, 2 and 3; every other type gives 0.
    EXPECT_EQ(field(c, SQL_DESC_DATETIME_INTERVAL_CODE),
              r.descType == 9 ? r.sqlType - 90 : 0);
    EXPECT_EQ(text(c, SQL_DESC_TYPE_NAME), r.typeName);
    EXPECT_EQ(text(c, SQL_DESC_LOCAL_TYPE_NAME), r.typeName);
    EXPECT_EQ(text(c, SQL_DESC_LITERAL_PREFIX), r.prefix);
    EXPECT_EQ(text(c, SQL_DESC_LITERAL_SUFFIX), r.suffix);
    EXPECT_EQ(field(c, SQL_DESC_DISPLAY_SIZE), r.display);
    EXPECT_EQ(field(c, SQL_DESC_LENGTH), r.length);
    EXPECT_EQ(field(c, SQL_DESC_OCTET_LENGTH), r.octet);
    EXPECT_EQ(field(c, SQL_DESC_PRECISION), r.precision);
    EXPECT_EQ(field(c, SQL_DESC_SCALE), r.scale);
    EXPECT_EQ(field(c, SQL_DESC_NUM_PREC_RADIX), r.radix);
    EXPECT_EQ(field(c, SQL_DESC_UNSIGNED), r.isUnsigned);
    EXPECT_EQ(field(c, SQL_DESC_NULLABLE), SQL_NULLABLE);
    EXPECT_EQ(field(c, SQL_DESC_UPDATABLE), SQL_ATTR_WRITE);
    EXPECT_EQ(field(c, SQL_DESC_SEARCHABLE), r.searchable);
    EXPECT_EQ(field(c, SQL_DESC_AUTO_UNIQUE_VALUE), 0);
    // No entry names a catalog, so this comes from the connection.
    EXPECT_EQ(text(c, SQL_DESC_CATALOG_NAME), "SALES");
    EXPECT_EQ(text(c, SQL_DESC_TABLE_NAME), "T");
    EXPECT_EQ(text(c, SQL_DESC_SCHEMA_NAME), "S");
    // The ODBC 2 length is the size of the transferred value, not the IRD's length or octet
    // length: a DATE is 6 here, the size of its C structure, against 10 and 12.
    EXPECT_EQ(numeric(c, SQL_COLUMN_LENGTH), r.columnLength);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    EXPECT_EQ(SQLDescribeCol(stmt, SQLUSMALLINT(c), nullptr, 0, nullptr, &type, &size, &digits,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, r.sqlType);
    // The test for values below -1 also takes in BIGINT, -5, which is no character type. Its
    // length and precision are both 19, so the choice makes no difference there.
    bool characters = r.sqlType == 1 || r.sqlType == 12 || r.sqlType < -1 || r.sqlType == -1;
    // The column size comes from a different field for each group: VARCHAR 40 from the length,
    // TIMESTAMP 26 from the display size, INTEGER 10 from the precision.
    EXPECT_EQ(int64_t(size), characters ? r.length : r.descType == 9 ? r.display : r.precision);
    // Only DECIMAL and TIMESTAMP have digits to report, 2 and 6 in this table.
    EXPECT_EQ(digits, r.sqlType == 3 || r.sqlType == 93 ? r.scale : 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
  }
  // The bookmark record identifies a row and is the only one described as unique by itself.
  EXPECT_EQ(field(0, SQL_DESC_AUTO_UNIQUE_VALUE), 1);
  // Names and labels.
  char name[40] = "";
  SQLSMALLINT length = 0;
  // Column 13 is the DECIMAL row, the one with two different names. Inserting a row above it
  // shifts this number and those below.
  EXPECT_EQ(SQLDescribeCol(stmt, 13, (SQLCHAR*)name, sizeof name, &length, nullptr, nullptr,
                           nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "Total");
  EXPECT_EQ(text(13, SQL_DESC_NAME), "AMOUNT");
  EXPECT_EQ(attribute(13, SQL_DESC_NAME), "AMOUNT");
  EXPECT_EQ(attribute(13, SQL_DESC_LABEL), "Total");
  EXPECT_EQ(attribute(13, SQL_COLUMN_NAME), "AMOUNT");
  EXPECT_EQ(SQLDescribeCol(stmt, 1, (SQLCHAR*)name, sizeof name, &length, nullptr, nullptr,
                           nullptr, nullptr),
            SQL_SUCCESS);
  // The first row has an empty display name, so the column name is returned.
  EXPECT_STREQ(name, "N");
}

// Flags: without NULLABLE, UPDATABLE, SEARCHABLE; the domain fields, read
// only through SQLGetDescField on the IRD.
TEST_F(DescribeTest, FlagsAndDomainFields) {
  // Built by hand because Entry carries no domain or catalog. The flags are left unset, which
  // gives the negative answers below.
  sqlda* a = SqldaNew(2);
  a->sqld = 2;
  a->sqlvar[1].sqltype = CORVANE_TYPE_VARCHAR;
  a->sqlvar[1].sqllen = 10;
  std::strcpy(a->sqlvar[1].sqlname, "N");
  std::strcpy(a->sqlvar[1].sqldomain, "MONEYDOM");
  std::strcpy(a->sqlvar[1].sqldomainschema, "DS");
  std::strcpy(a->sqlvar[1].sqlcatalog, "OTHER");
  a->sqlvar[1].sqldomainid = 4711;
  a->sqlvar[1].sqldomaintype = 9;
  OdbcStatement* s = AsStatement(stmt);
  ASSERT_EQ(IrdFromSqlda(&s->Header.Diag, s, s->Ird, a), 0);
  EXPECT_EQ(field(1, SQL_DESC_NULLABLE), SQL_NO_NULLS);
  EXPECT_EQ(field(1, SQL_DESC_UPDATABLE), SQL_ATTR_READONLY);
  EXPECT_EQ(field(1, SQL_DESC_SEARCHABLE), SQL_PRED_NONE);
  EXPECT_EQ(text(1, SQL_DESC_LOCAL_TYPE_NAME), "MONEYDOM");
  // A catalog given with the column wins over the connection's.
  EXPECT_EQ(text(1, SQL_DESC_CATALOG_NAME), "OTHER");
  EXPECT_EQ(field(1, VORN_DESC_DOMAIN_ID), 4711);
  EXPECT_EQ(field(1, VORN_DESC_DOMAIN_TYPE), 9);
  EXPECT_EQ(text(1, VORN_DESC_DOMAIN_NAME), "MONEYDOM");
  EXPECT_EQ(text(1, VORN_DESC_DOMAIN_SCHEMA), "DS");
  // The domain name _SYSTEM counts as no user domain, so the local type name returns to that of
  // the server type.
  std::strcpy(a->sqlvar[1].sqldomain, "_SYSTEM");
  ASSERT_EQ(IrdFromSqlda(&s->Header.Diag, s, s->Ird, a), 0);
  EXPECT_EQ(text(1, SQL_DESC_LOCAL_TYPE_NAME), "VARCHAR");
  // Bookmark plus one column. It is set by hand because describe() was not used; without it column
  // 1 would be out of range and the HY091 below could not be reached.
  s->ResultColumnCount = 2;
  EXPECT_EQ(numeric(1, VORN_DESC_DOMAIN_ID, SQL_ERROR), -999);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY091");
  // This area was not handed to the statement, so the test releases it itself, after the last
  // read.
  SqldaFree(a, false);
}

TEST_F(DescribeTest, QelTimestampAndUnknownType) {
  // With this flag an ordinary TIMESTAMP gets 12 fraction digits instead of 6. The text grows from
  // 19 + 1 + 6 = 26 characters to 19 + 1 + 12 = 32.
  AsConnection(dbc)->Netinfo.bQELTimestamp = 1;
  ASSERT_EQ(describe({{CORVANE_TYPE_TIMESTAMP, 28, "TS", "", 0}}), 0);
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  EXPECT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, &size, &digits, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(digits, 12);
  EXPECT_EQ(field(1, SQL_DESC_OCTET_LENGTH), 32);
  EXPECT_EQ(describe({{CORVANE_TYPE_INTEGER, 4, "A", "", 0}, {77, 4, "B", "", 0}}), -1);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY004");
  SQLINTEGER column = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
            SQL_SUCCESS);
  // The column number in the diagnostic counts from 1 without the bookmark, so the second entry is
  // 2.
  EXPECT_EQ(column, 2);
}

// Every identifier of SQLColAttribute's table, in both environments.
TEST_F(DescribeTest, ColAttributeIdentifiers) {
  // Column 1 is a date, whose type code differs between the two ODBC versions. Column 2 has
  // different names and a decimal width, for the text and length checks.
  ASSERT_EQ(describe({{CORVANE_TYPE_DATE, 12, "D", "Day", NULLABLE | SEARCHABLE},
                      {CORVANE_TYPE_DECIMAL, 12 * 256 + 2, "AMOUNT", "Total", 0}}),
            0);
  struct Case {
    int32_t id;
    // Only the concise type depends on the version, 91 or 9. The old and new identifiers for one
    // idea can still differ: length 6 against 10, precision 10 against 0.
    SQLLEN odbc3, odbc2;  // column 1
  } cases[] = {{0, 2, 2},
               {SQL_DESC_CONCISE_TYPE, 91, 9},
               {SQL_COLUMN_LENGTH, 6, 6},
               {SQL_COLUMN_PRECISION, 10, 10},
               {SQL_COLUMN_SCALE, 0, 0},
               {SQL_DESC_DISPLAY_SIZE, 10, 10},
               {7, SQL_NULLABLE, SQL_NULLABLE},
               {SQL_DESC_UNSIGNED, 1, 1},
               {SQL_DESC_FIXED_PREC_SCALE, 0, 0},
               {SQL_DESC_UPDATABLE, SQL_ATTR_READONLY, SQL_ATTR_READONLY},
               {SQL_DESC_AUTO_UNIQUE_VALUE, 0, 0},
               {SQL_DESC_CASE_SENSITIVE, 0, 0},
               {SQL_DESC_SEARCHABLE, SQL_PRED_SEARCHABLE, SQL_PRED_SEARCHABLE},
               {SQL_DESC_NUM_PREC_RADIX, 0, 0},
               {SQL_DESC_COUNT, 2, 2},
               {SQL_DESC_TYPE, 9, 9},
               {SQL_DESC_LENGTH, 10, 10},
               {SQL_DESC_PRECISION, 0, 0},
               {SQL_DESC_SCALE, 0, 0},
               {SQL_DESC_DATETIME_INTERVAL_CODE, 1, 1},
               {SQL_DESC_NULLABLE, SQL_NULLABLE, SQL_NULLABLE},
               {SQL_DESC_UNNAMED, 0, 0},
               {SQL_DESC_OCTET_LENGTH, 12, 12}};
  for (int32_t version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
    odbcVersion(version);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(version) + " field " + std::to_string(k.id));
      EXPECT_EQ(numeric(1, k.id), version == SQL_OV_ODBC3 ? k.odbc3 : k.odbc2);
    }
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, version == SQL_OV_ODBC3 ? 91 : 9);
    // ODBC 2's SQLColAttributes: 2 is the concise type as ODBC 2 knows it.
    EXPECT_EQ(numeric(1, SQL_COLUMN_TYPE, SQL_SUCCESS, true), version == SQL_OV_ODBC3 ? 91 : 9);
    EXPECT_EQ(numeric(1, SQL_COLUMN_COUNT, SQL_SUCCESS, true), 2);
    // For DECIMAL the ODBC 2 length is the width of the formatted text, since such a column is
    // transferred as characters by default.
    EXPECT_EQ(numeric(2, SQL_COLUMN_LENGTH, SQL_SUCCESS, true),
              CliDecimalPictureWidth(&AsConnection(dbc)->Netinfo.stDecimalPicture, 12, 2));
    EXPECT_EQ(numeric(2, SQL_COLUMN_PRECISION, SQL_SUCCESS, true), 12);
    EXPECT_EQ(numeric(2, SQL_COLUMN_SCALE, SQL_SUCCESS, true), 2);
    EXPECT_EQ(numeric(1, SQL_COLUMN_NULLABLE, SQL_SUCCESS, true), SQL_NULLABLE);
    SQLLEN money = -1;
    // Called directly instead of through numeric(), so that a null length pointer is covered too.
    EXPECT_EQ(SQLColAttributes(stmt, 1, SQL_COLUMN_MONEY, nullptr, 0, nullptr, &money),
              SQL_SUCCESS);
    EXPECT_EQ(money, 0);
    // An identifier that SQLColAttributes does not know is HY092, while SQLColAttribute answers
    // HY091 for 25001 and 30. In both cases the output stays untouched.
    EXPECT_EQ(numeric(1, 19, SQL_ERROR, true), -999);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY092");
    EXPECT_EQ(numeric(1, 25001, SQL_ERROR), -999);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY091");
    EXPECT_EQ(numeric(1, 30, SQL_ERROR), -999);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY091");
    EXPECT_EQ(numeric(5, SQL_DESC_CONCISE_TYPE, SQL_ERROR), -999);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "07009");
    // Text identifiers.
    struct TextCase {
      int32_t id;
      const char* value;
    } texts[] = {{1, "AMOUNT"},
                 {SQL_DESC_TYPE_NAME, "DECIMAL"},
                 {SQL_DESC_TABLE_NAME, "T"},
                 {SQL_DESC_SCHEMA_NAME, "S"},
                 {SQL_DESC_CATALOG_NAME, "SALES"},
                 {SQL_DESC_LABEL, "Total"},
                 {SQL_DESC_BASE_COLUMN_NAME, ""},
                 {SQL_DESC_BASE_TABLE_NAME, ""},
                 {SQL_DESC_LITERAL_PREFIX, ""},
                 {SQL_DESC_LITERAL_SUFFIX, ""},
                 {SQL_DESC_LOCAL_TYPE_NAME, "DECIMAL"},
                 {SQL_DESC_NAME, "AMOUNT"}};
    for (const TextCase& k : texts) {
      SCOPED_TRACE(k.id);
      EXPECT_EQ(attribute(2, k.id), k.value);
      // Identifiers up to 18 belong to the ODBC 2 table as well, so they must give the same text
      // through SQLColAttributes; higher ones exist for SQLColAttribute only.
      if (k.id <= 18) {
        EXPECT_EQ(attribute(2, k.id, true), k.value);
      }
    }
  }
  // The wide form counts bytes.
  SQLWCHAR wideName[8];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLColAttributeW(stmt, 2, SQL_DESC_LABEL, wideName, sizeof wideName, &length, nullptr),
            SQL_SUCCESS);
  // Five characters of 2 bytes each. The buffer size passed is in bytes too.
  EXPECT_EQ(length, 10);
  EXPECT_EQ(wideName[0], 'T');
}

TEST_F(DescribeTest, DescribeColNameTooShort) {
  ASSERT_EQ(describe({{CORVANE_TYPE_INTEGER, 4, "AMOUNT", "", 0}}), 0);
  char name[4] = "xxx";
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLDescribeCol(stmt, 1, (SQLCHAR*)name, sizeof name, &length, nullptr, nullptr,
                           nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  // Three characters and the terminator fill the 4 bytes, and the length below is that of the full
  // name.
  EXPECT_STREQ(name, "AMO");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "01004");
  SQLWCHAR wideName[4];
  EXPECT_EQ(SQLDescribeColW(stmt, 1, wideName, 4, &length, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  // SQLDescribeColW counts characters for both buffer and length, so this is 6 and not 12, unlike
  // SQLColAttributeW.
  EXPECT_EQ(length, 6);
  EXPECT_EQ(wideName[2], 'O');
  EXPECT_EQ(wideName[3], 0);
  // A null name with only a length pointer is a question about the length. Nothing is cut, so
  // there is no warning.
  EXPECT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(SQLDescribeCol(stmt, 3, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "07009");
}

TEST_F(DescribeTest, NumResultColsAndBusyStatement) {
  SQLSMALLINT count = -1;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  // A statement without a result is no error here: it has zero columns.
  EXPECT_EQ(count, 0);
  ASSERT_EQ(describe({{CORVANE_TYPE_INTEGER, 4, "A", "", 0},
                      {CORVANE_TYPE_INTEGER, 4, "B", "", 0},
                      {CORVANE_TYPE_INTEGER, 4, "C", "", 0}}),
            0);
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  // Set by hand to put the statement in the middle of data at execution. The count, a bind and an
  // attribute read must all refuse until it is cleared.
  AsStatement(stmt)->NeedData = 1;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY010");
  int32_t v = 0;
  EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(numeric(1, SQL_DESC_COUNT, SQL_ERROR), -999);
  AsStatement(stmt)->NeedData = 0;
  EXPECT_EQ(SQLNumResultCols(SQL_NULL_HSTMT, &count), SQL_INVALID_HANDLE);
  // A handle of the wrong kind is treated like a null one.
  EXPECT_EQ(SQLBindCol(dbc, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_INVALID_HANDLE);
}

// ---------------------------------------------------------------- binding

TEST_F(DescribeTest, BindColSetsTheArdRecord) {
  OdbcDescriptor* ard = AsStatement(stmt)->CurrentArd;
  char buffer[20];
  SQLLEN length = 0;
  struct Case {
    int32_t version;
    int32_t given;
    // What the record must hold: the verbose type, the concise type and the datetime code.
    // Timestamp splits into SQL_DATETIME and 3, while the plain SQL_C_LONG becomes the signed
    // SQL_C_SLONG in both types.
    int32_t type, concise, code;
  } cases[] = {{SQL_OV_ODBC3, SQL_C_CHAR, SQL_C_CHAR, SQL_C_CHAR, 0},
               {SQL_OV_ODBC3, SQL_C_LONG, SQL_C_SLONG, SQL_C_SLONG, 0},
               {SQL_OV_ODBC3, SQL_C_SHORT, SQL_C_SSHORT, SQL_C_SSHORT, 0},
               {SQL_OV_ODBC3, SQL_C_TINYINT, SQL_C_STINYINT, SQL_C_STINYINT, 0},
               {SQL_OV_ODBC3, SQL_BIGINT, SQL_C_SBIGINT, SQL_C_SBIGINT, 0},
               {SQL_OV_ODBC3, SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_C_TYPE_TIMESTAMP, 3},
               {SQL_OV_ODBC2, SQL_C_DATE, SQL_DATETIME, SQL_C_TYPE_DATE, 1},
               {SQL_OV_ODBC2, SQL_C_TIME, SQL_DATETIME, SQL_C_TYPE_TIME, 2},
               {SQL_OV_ODBC3, SQL_C_NUMERIC, SQL_C_NUMERIC, SQL_C_NUMERIC, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.given);
    odbcVersion(k.version);
    // Every round binds column 0, so each one overwrites the record of the round before. That the
    // precision and scale read 0 after each bind shows that they are set afresh.
    ASSERT_EQ(SQLBindCol(stmt, 0, SQLSMALLINT(k.given), buffer, sizeof buffer, &length),
              SQL_SUCCESS);
    const DescRecord* r = DescRecordPeek(ard, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Type, k.type);
    EXPECT_EQ(r->ConciseType, k.concise);
    EXPECT_EQ(r->DatetimeIntervalCode, k.code);
    EXPECT_EQ(r->OctetLength, int64_t(sizeof buffer));
    EXPECT_EQ(r->Precision, 0);
    EXPECT_EQ(r->Scale, 0);
    EXPECT_EQ(r->DataPtr, buffer);
    // SQLBindCol has a single length argument, and it serves as both the indicator and the octet
    // length pointer.
    EXPECT_EQ(r->IndicatorPtr, &length);
    EXPECT_EQ(r->OctetLengthPtr, &length);
    EXPECT_EQ(r->State, kRecordBound);
  }
  odbcVersion(SQL_OV_ODBC3);
  // ODBC 3 keeps 9, which is no C type.
  EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_DATE, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY003");
  EXPECT_EQ(SQLBindCol(stmt, 1, 1234, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY003");
  // The type is checked before the record is made, so a refused bind leaves no empty record behind
  // and the count as it was.
  EXPECT_EQ(DescRecordPeek(ard, 1), nullptr);
  // Bindings survive a new description.
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, buffer, 0, &length), SQL_SUCCESS);
  ASSERT_EQ(describe({{CORVANE_TYPE_INTEGER, 4, "A", "", 0}}), 0);
  // No SQL was prepared on this statement, so describing it succeeds and empties the IRD, bookmark
  // record included. The ARD belongs to the application and must keep its binding for column 2.
  EXPECT_EQ(DescribeStatement(&AsStatement(stmt)->Header.Diag, AsStatement(stmt)), 0);
  EXPECT_EQ(AsStatement(stmt)->Ird->Count, 0);
  EXPECT_EQ(DescRecordPeek(AsStatement(stmt)->Ird, 0), nullptr);
  ASSERT_NE(DescRecordPeek(ard, 2), nullptr);
  EXPECT_EQ(DescRecordPeek(ard, 2)->DataPtr, buffer);
}

TEST_F(DescribeTest, BindParameterAndSetParam) {
  OdbcDescriptor* apd = AsStatement(stmt)->CurrentApd;
  char buffer[20];
  SQLLEN length = 0;
  // The size of 5000000000 does not fit 32 bits and is held at 2147483647 instead of being
  // refused. SQL_NUMERIC is stored as SQL_DECIMAL.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 5000000000ull, 3,
                             buffer, sizeof buffer, &length),
            SQL_SUCCESS);
  const DescRecord* r = DescRecordPeek(apd, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ConciseType, SQL_C_CHAR);
  EXPECT_EQ(r->ParamSqlType, SQL_DECIMAL);
  EXPECT_EQ(r->ParamColumnSize, 2147483647);
  EXPECT_EQ(r->ParamDecimalDigits, 3);
  EXPECT_EQ(r->OctetLength, int64_t(sizeof buffer));
  EXPECT_EQ(r->DataPtr, buffer);
  EXPECT_EQ(r->IndicatorPtr, &length);
  EXPECT_EQ(AsStatement(stmt)->Ipd->Count, 0);  // a bind never writes the IPD
  struct Case {
    // The SQL type given and the one kept in the APD. SQL_DATE is translated only in an ODBC 2
    // environment; under ODBC 3 it stays as given, and the bind still succeeds.
    int32_t version, given, stored;
  } cases[] = {{SQL_OV_ODBC3, SQL_FLOAT, SQL_DOUBLE},   {SQL_OV_ODBC3, SQL_TINYINT, SQL_SMALLINT},
               {SQL_OV_ODBC3, SQL_DATE, SQL_DATE},      {SQL_OV_ODBC2, SQL_DATE, SQL_TYPE_DATE},
               {SQL_OV_ODBC2, SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP},
               {SQL_OV_ODBC3, SQL_VARCHAR, SQL_VARCHAR}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.given);
    odbcVersion(k.version);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQLSMALLINT(k.given), 10, 0,
                               buffer, sizeof buffer, &length),
              SQL_SUCCESS);
    EXPECT_EQ(DescRecordPeek(apd, 2)->ParamSqlType, k.stored);
  }
  odbcVersion(SQL_OV_ODBC3);
  ASSERT_EQ(SQLSetParam(stmt, 3, SQL_C_LONG, SQL_INTEGER, 10, 0, buffer, &length), SQL_SUCCESS);
  r = DescRecordPeek(apd, 3);
  EXPECT_EQ(r->ConciseType, SQL_C_SLONG);
  // SQLSetParam has no argument for the buffer length, so the record gets this constant as its
  // octet length.
  EXPECT_EQ(r->OctetLength, SQL_SETPARAM_VALUE_MAX);
  EXPECT_EQ(r->ParamSqlType, SQL_INTEGER);
  // The C type is checked at the bind, not at execution.
  EXPECT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, 1234, SQL_INTEGER, 10, 0, buffer,
                             sizeof buffer, &length),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY003");
}

TEST(TypeMappingTest, DefaultCTypeAndValidSqlTypes) {
  EXPECT_EQ(DefaultCType(SQL_DECIMAL), SQL_C_CHAR);
  EXPECT_EQ(DefaultCType(SQL_LONGVARCHAR), SQL_C_CHAR);
  EXPECT_EQ(DefaultCType(SQL_INTEGER), SQL_C_SLONG);
  EXPECT_EQ(DefaultCType(SQL_BIGINT), SQL_C_SBIGINT);
  EXPECT_EQ(DefaultCType(SQL_TYPE_TIME), SQL_C_TYPE_TIME);
  EXPECT_EQ(DefaultCType(SQL_LONGVARBINARY), SQL_C_BINARY);
  // 0 means that the SQL type has no default C type; the caller has to handle it.
  EXPECT_EQ(DefaultCType(SQL_WCHAR), 0);
  std::vector<int32_t> valid;
  // Sweeps a whole range instead of testing samples, so a type that is accepted by accident fails
  // as surely as one that is missing.
  for (int32_t t = -20; t <= 100; ++t)
    if (IsValidSqlType(t)) valid.push_back(t);
  // The list has no 2, -6 or 9, the codes for SQL_NUMERIC, SQL_TINYINT and SQL_DATE. A bind
  // changes the first two to SQL_DECIMAL and SQL_SMALLINT, and SQL_DATE to 91 under ODBC 2.
  EXPECT_EQ(valid, (std::vector<int32_t>{-5, -4, -3, -1, 0, 1, 3, 4, 5, 6, 7, 8, 12, 91, 92, 93}));
}

}  // namespace
