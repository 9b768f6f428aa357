// Bound parameters into the parameter area: the matrix cell by cell with the
// server bytes or the SQLSTATE, SQL_C_DEFAULT, offsets and row-wise
// binding, and the bulk-text mode's texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"

namespace param_test {

namespace {

template <typename T>
std::string bytesOf(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string ints(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) out += bytesOf(v);
  return out;
}

// A VARCHAR or VARBINARY value: length word, bytes, zero padding.
std::string counted(const std::string& bytes, int32_t sqllen) {
  std::string out = bytesOf(int32_t(bytes.size())) + bytes;
  out.resize(size_t((sqllen + 7) & ~3), '\0');
  return out;
}

std::string padded(const std::string& text, size_t width, char pad) {
  std::string out = text;
  out.resize(width, pad);
  return out;
}

std::string wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, 0};
  return out;
}

// A statement whose parameter area holds the bookmark entry 0 and one marker
// (type, sqllen), described into the IPD.
class ParamTest : public OdbcSessionTest {
 protected:
  void SetUp() override {
    OdbcSessionTest::SetUp();
    SetPictures(dbc, "iso");
  }
  DiagArea* area() { return &AsStatement(stmt)->Header.Diag; }
  void marker(int32_t type, int32_t sqllen, int32_t rows = 1) {
    OdbcStatement* s = AsStatement(stmt);
    SqldaFree(s->ParamSqlda, true);
    DescRecordsFreeFrom(s->Ipd, 0);
    sqlda* a = SqldaNew(2);
    a->sqld = 2;
    a->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
    a->sqlvar[0].sqllen = 4;
    a->sqlvar[1].sqltype = type;
    a->sqlvar[1].sqllen = sqllen;
    s->ParamSqlda = a;
    s->ParamCount = 2;
    ASSERT_EQ(IrdFromSqlda(area(), s, s->Ipd, a), 0);
    ASSERT_EQ(SqldaSetRowCapacity(area(), a, rows), 0);
  }
  // Binds the value as parameter 1 and converts bound row 0 into row 0.
  SQLRETURN convert(int32_t cType, const std::string& value, SQLLEN length,
                    SQLSMALLINT sqlType = SQL_VARCHAR, SQLULEN size = 0, SQLSMALLINT digits = 0) {
    buffer = value;
    indicator = length;
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQLSMALLINT(cType), sqlType, size, digits,
                               buffer.data(), SQLLEN(buffer.size()), &indicator),
              SQL_SUCCESS);
    DiagReset(area());
    DescRecord* i = DescRecordPeek(AsStatement(stmt)->Ipd, 1);
    i->State = kRecordBound;
    return ConvertParameterToServer(area(), AsStatement(stmt), 1, 0, 0, 1);
  }
  std::string value(int32_t row = 0) {
    const sqlvar& v = AsStatement(stmt)->ParamSqlda->sqlvar[1];
    int32_t width = SqldaRowWidth(v.sqltype, v.sqllen);
    return std::string(static_cast<const char*>(v.sqldata) + int64_t(row) * width, size_t(width));
  }
  int32_t nullIndicator(int32_t row = 0) {
    return AsStatement(stmt)->ParamSqlda->sqlvar[1].sqlind[row];
  }
  std::string state() { return area()->SqlState; }
  std::string buffer;
  SQLLEN indicator = 0;
};

// The expected outcome of a failing cell.
std::string err(const char* sqlstate) { return std::string("ERR ") + sqlstate; }

struct Cell {
  const char* name;
  int32_t cType;
  std::string value;
  SQLLEN length;
  int32_t serverType;
  int32_t sqllen;
  std::string expected;  // the server value, or the SQLSTATE when it fails
  const char* message = nullptr;
};

const SQL_DATE_STRUCT kDate{2024, 2, 29};
const SQL_TIME_STRUCT kTime{13, 45, 7};
const SQL_TIMESTAMP_STRUCT kStamp{2024, 2, 29, 13, 45, 7, 123456000};

SQL_NUMERIC_STRUCT numeric(int scale, int sign, uint64_t magnitude) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 10;
  n.scale = SQLSCHAR(scale);
  n.sign = SQLCHAR(sign);
  for (int i = 0; i < 8; ++i) n.val[i] = SQLCHAR(magnitude >> (8 * i));
  return n;
}

TEST_F(ParamTest, EveryCellOfTheMatrix) {
  const int32_t I = CORVANE_TYPE_INTEGER, S = CORVANE_TYPE_SMALLINT, B = CORVANE_TYPE_BIGINT,
                D = CORVANE_TYPE_DOUBLE, R = CORVANE_TYPE_REAL, M = CORVANE_TYPE_DECIMAL,
                C = CORVANE_TYPE_CHAR, V = CORVANE_TYPE_VARCHAR, DT = CORVANE_TYPE_DATE,
                T = CORVANE_TYPE_TIME, TS = CORVANE_TYPE_TIMESTAMP, Q = CORVANE_TYPE_QELTIMESTAMP,
                VB = CORVANE_TYPE_VARBINARY;
  const int32_t dec62 = 6 * 256 + 2;
  const std::vector<Cell> cells = {
      // Character sources.
      {"blanks then 42", SQL_C_CHAR, "  42", SQL_NTS, I, 4, bytesOf(int32_t(42))},
      {"4x sends 4", SQL_C_CHAR, "4x", SQL_NTS, I, 4, bytesOf(int32_t(4))},
      {"byte above 126", SQL_C_CHAR, "4\xe9", SQL_NTS, I, 4, err("22003")},
      {"no number", SQL_C_CHAR, "abc", SQL_NTS, I, 4, err("22003")},
      {"70000 into SMALLINT", SQL_C_CHAR, "70000", SQL_NTS, S, 2, err("22003")},
      {"-32768 into SMALLINT", SQL_C_CHAR, "-32768", SQL_NTS, S, 2, bytesOf(int16_t(-32768))},
      {"BIGINT", SQL_C_CHAR, "-9000000000", SQL_NTS, B, 8, bytesOf(int64_t(-9000000000))},
      {"wide into DOUBLE", SQL_C_WCHAR, wide("2.5"), 6, D, 8, bytesOf(2.5)},
      {"REAL", SQL_C_CHAR, "0.5", SQL_NTS, R, 4, bytesOf(0.5f)},
      {"REAL overflow", SQL_C_CHAR, "1e300", SQL_NTS, R, 4, err("22003")},
      {"DECIMAL text", SQL_C_CHAR, "-12.5", SQL_NTS, M, dec62, padded("-12.5", 8, '\0')},
      {"CHAR padded", SQL_C_CHAR, "ab", SQL_NTS, C, 4, "ab  "},
      {"CHAR too long", SQL_C_CHAR, "abcde", SQL_NTS, C, 4, err("22001")},
      {"VARCHAR by length", SQL_C_CHAR, "abcdef", 3, V, 5, counted("abc", 5)},
      {"VARCHAR wide", SQL_C_WCHAR, wide("xy"), SQL_NTS, V, 5, counted("xy", 5)},
      {"DATE", SQL_C_CHAR, "2024-02-29", SQL_NTS, DT, 12, ints({2024, 2, 29})},
      {"DATE no date", SQL_C_CHAR, "2024-13-01", SQL_NTS, DT, 12, err("22018")},
      {"TIME", SQL_C_CHAR, "13:45:07", SQL_NTS, T, 12, ints({13, 45, 7})},
      {"TIMESTAMP", SQL_C_CHAR, "2024-02-29 13:45:07.123456", SQL_NTS, TS, 28,
       ints({2024, 2, 29, 13, 45, 7, 123456})},
      {"TIMESTAMP no time", SQL_C_CHAR, "yesterday", SQL_NTS, TS, 28, err("22018")},
      {"CHAR into VARBINARY", SQL_C_CHAR, "ab", SQL_NTS, VB, 4, counted("ab", 4)},
      {"CHAR too long for VARBINARY", SQL_C_CHAR, "abcde", SQL_NTS, VB, 4, err("22001")},
      {"WCHAR into VARBINARY whole", SQL_C_WCHAR, wide("ab"), SQL_NTS, VB, 4,
       counted(wide("ab"), 4)},
      // SQL_NUMERIC_STRUCT.
      {"NUMERIC into INTEGER", SQL_C_NUMERIC, bytesOf(numeric(2, 0, 12345)), 0, I, 4,
       bytesOf(int32_t(-123))},
      {"NUMERIC into DOUBLE", SQL_C_NUMERIC, bytesOf(numeric(2, 1, 12345)), 0, D, 8,
       bytesOf(123.45)},
      {"NUMERIC into DECIMAL", SQL_C_NUMERIC, bytesOf(numeric(2, 1, 12345)), 0, M, dec62,
       padded("123.45", 8, '\0')},
      {"NUMERIC into VARCHAR", SQL_C_NUMERIC, bytesOf(numeric(2, 1, 12345)), 0, V, 10,
       counted("123.45", 10)},
      {"NUMERIC into VARBINARY", SQL_C_NUMERIC, bytesOf(numeric(2, 1, 12345)), 0, VB, 19,
       counted(bytesOf(numeric(2, 1, 12345)), 19)},
      {"NUMERIC into a short VARBINARY", SQL_C_NUMERIC, bytesOf(numeric(2, 1, 1)), 0, VB, 10,
       err("22001"), "Structure too large for binary field"},
      {"NUMERIC into DATE", SQL_C_NUMERIC, bytesOf(numeric(0, 1, 1)), 0, DT, 12, err("22500"),
       "Unsupported conversion"},
      // Floating sources.
      {"DOUBLE into INTEGER", SQL_C_DOUBLE, bytesOf(-7.9), 0, I, 4, bytesOf(int32_t(-7))},
      {"1e20 into INTEGER", SQL_C_DOUBLE, bytesOf(1e20), 0, I, 4, err("22003")},
      {"NaN into BIGINT", SQL_C_DOUBLE, bytesOf(std::nan("")), 0, B, 8, err("22003")},
      {"FLOAT into REAL", SQL_C_FLOAT, bytesOf(1.25f), 0, R, 4, bytesOf(1.25f)},
      {"DOUBLE into DECIMAL drops digits", SQL_C_DOUBLE, bytesOf(4321.8765), 0, M, dec62,
       padded("4321.87", 8, '\0')},
      {"DOUBLE too large for DECIMAL", SQL_C_DOUBLE, bytesOf(654321.7), 0, M, dec62, err("22003")},
      {"DOUBLE into VARCHAR", SQL_C_DOUBLE, bytesOf(0.5), 0, V, 24,
       counted(" 5.000000000000000e-01", 24)},
      {"FLOAT into CHAR", SQL_C_FLOAT, bytesOf(2.0f), 0, C, 13, " 2.000000e+00"},
      {"DOUBLE into TIME", SQL_C_DOUBLE, bytesOf(1.0), 0, T, 12, err("22500")},
      // Dates, times and timestamps.
      {"DATE", SQL_C_TYPE_DATE, bytesOf(kDate), 0, DT, 12, ints({2024, 2, 29})},
      {"DATE as text", SQL_C_TYPE_DATE, bytesOf(kDate), 0, V, 12, counted("2024-02-29", 12)},
      {"DATE into TIMESTAMP", SQL_C_TYPE_DATE, bytesOf(kDate), 0, TS, 28,
       ints({2024, 2, 29, 0, 0, 0, 0})},
      {"month 13", SQL_C_TYPE_DATE, bytesOf(SQL_DATE_STRUCT{2024, 13, 1}), 0, DT, 12, err("22008"),
       "Invalid date"},
      {"DATE into TIME", SQL_C_TYPE_DATE, bytesOf(kDate), 0, T, 12, err("22500")},
      {"TIME", SQL_C_TYPE_TIME, bytesOf(kTime), 0, T, 12, ints({13, 45, 7})},
      {"TIME as text", SQL_C_TYPE_TIME, bytesOf(kTime), 0, C, 8, "13:45:07"},
      {"TIME into QELTIMESTAMP", SQL_C_TYPE_TIME, bytesOf(kTime), 0, Q, 32,
       ints({0, 0, 0, 13, 45, 7}) + bytesOf(int64_t(0))},
      {"hour 24", SQL_C_TYPE_TIME, bytesOf(SQL_TIME_STRUCT{24, 0, 0}), 0, T, 12, err("22008"),
       "Invalid time"},
      {"TIMESTAMP", SQL_C_TYPE_TIMESTAMP, bytesOf(kStamp), 0, TS, 28,
       ints({2024, 2, 29, 13, 45, 7, 123456})},
      {"QELTIMESTAMP", SQL_C_TYPE_TIMESTAMP, bytesOf(kStamp), 0, Q, 32,
       ints({2024, 2, 29, 13, 45, 7}) + bytesOf(int64_t(123456000000))},
      {"TIMESTAMP into DATE", SQL_C_TYPE_TIMESTAMP, bytesOf(kStamp), 0, DT, 12,
       ints({2024, 2, 29})},
      {"TIMESTAMP into TIME", SQL_C_TYPE_TIMESTAMP, bytesOf(kStamp), 0, T, 12, ints({13, 45, 7})},
      {"Feb 30", SQL_C_TYPE_TIMESTAMP, bytesOf(SQL_TIMESTAMP_STRUCT{2023, 2, 30, 0, 0, 0, 0}), 0,
       TS, 28, err("22008"), "Invalid timestamp"},
      // Integer sources.
      {"SLONG into SMALLINT", SQL_C_SLONG, bytesOf(int32_t(-5)), 0, S, 2, bytesOf(int16_t(-5))},
      {"SLONG 70000 into SMALLINT", SQL_C_SLONG, bytesOf(int32_t(70000)), 0, S, 2, err("22003")},
      {"UBIGINT above BIGINT", SQL_C_UBIGINT, bytesOf(uint64_t(1) << 63), 0, B, 8, err("22003")},
      {"UTINYINT into DOUBLE", SQL_C_UTINYINT, bytesOf(uint8_t(200)), 0, D, 8, bytesOf(200.0)},
      {"SSHORT into DECIMAL", SQL_C_SSHORT, bytesOf(int16_t(-12)), 0, M, dec62,
       padded("-12", 8, '\0')},
      {"ULONG into VARCHAR", SQL_C_ULONG, bytesOf(uint32_t(4000000000u)), 0, V, 12,
       counted("4000000000", 12)},
      {"SBIGINT into CHAR too long", SQL_C_SBIGINT, bytesOf(int64_t(123456)), 0, C, 4,
       err("22001")},
      {"SLONG into DATE", SQL_C_SLONG, bytesOf(int32_t(1)), 0, DT, 12, err("22500")},
      // Bits and bytes.
      {"BIT 1 into INTEGER", SQL_C_BIT, std::string(1, '\1'), 0, I, 4, bytesOf(int32_t(1))},
      {"BIT 0 into INTEGER", SQL_C_BIT, std::string(1, '\0'), 0, I, 4, bytesOf(int32_t(0))},
      {"BIT into CHAR", SQL_C_BIT, std::string(1, '\1'), 0, C, 2, "1 "},
      {"BIT into VARBINARY", SQL_C_BIT, std::string(1, '\1'), 0, VB, 2, err("22500")},
      {"BINARY", SQL_C_BINARY, std::string("\0\1\2", 3), 3, VB, 4,
       counted(std::string("\0\1\2", 3), 4)},
      {"BINARY too long", SQL_C_BINARY, "abcde", 5, VB, 4, err("22001")},
      {"BINARY into CHAR", SQL_C_BINARY, "ab", 2, C, 2, err("22500")},
      // Neither a value nor a type.
      {"negative length", SQL_C_CHAR, "ab", -7, V, 4, err("HY090")},
      {"C type outside the list", SQL_C_GUID, "0123456789abcdef", 16, V, 4, err("HY003")},
      {"a large value marker", SQL_C_CHAR, "ab", SQL_NTS, CORVANE_TYPE_CLOB, 8, err("22500")},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.name);
    marker(c.serverType, c.sqllen);
    // The GUID type has no bind: set the record's type behind the bind.
    int32_t cType = c.cType == SQL_C_GUID ? SQL_C_CHAR : c.cType;
    if (c.cType == SQL_C_GUID) {
      buffer = c.value;
      indicator = c.length;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                 buffer.data(), 16, &indicator),
                SQL_SUCCESS);
      DescRecordPeek(AsStatement(stmt)->CurrentApd, 1)->ConciseType = SQL_C_GUID;
      DiagReset(area());
      EXPECT_EQ(ConvertParameterToServer(area(), AsStatement(stmt), 1, 0, 0, 1), SQL_ERROR);
      EXPECT_EQ(err(area()->SqlState), c.expected);
      continue;
    }
    SQLRETURN rc = convert(cType, c.value, c.length);
    if (c.expected.rfind("ERR ", 0) == 0) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(err(area()->SqlState), c.expected);
      EXPECT_EQ(area()->ColumnNumber, 1);
      if (c.message) {
        EXPECT_STREQ(area()->Message, c.message);
      }
      continue;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << area()->SqlState << " " << area()->Message;
    EXPECT_EQ(nullIndicator(), 0);
    EXPECT_EQ(value(), c.expected);
  }
}

// Both ends of each integer marker and one past them, from text and from
// each C integer type wide enough to carry the value.
TEST_F(ParamTest, IntegerMarkersTakeTheirWholeRangeAndNoMore) {
  struct Marker {
    const char* name;
    int32_t type, sqllen;
    int64_t lo, hi;
  };
  const Marker markers[] = {{"SMALLINT", CORVANE_TYPE_SMALLINT, 2, INT16_MIN, INT16_MAX},
                            {"INTEGER", CORVANE_TYPE_INTEGER, 4, INT32_MIN, INT32_MAX},
                            {"BIGINT", CORVANE_TYPE_BIGINT, 8, INT64_MIN, INT64_MAX}};
  const auto stored = [](const Marker& m, int64_t v) {
    return m.sqllen == 2 ? bytesOf(int16_t(v)) : m.sqllen == 4 ? bytesOf(int32_t(v)) : bytesOf(v);
  };
  // The sources of v that carry it exactly; none for a value no C type holds.
  const auto sources = [](__int128 v) {
    std::vector<std::pair<int32_t, std::string>> out;
    const bool neg = v < 0;
    const unsigned __int128 mag = neg ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    char text[48];
    char* p = text + sizeof text;
    *--p = '\0';
    unsigned __int128 m = mag;
    do {
      *--p = char('0' + int(m % 10));
      m /= 10;
    } while (m != 0);
    if (neg) *--p = '-';
    out.emplace_back(SQL_C_CHAR, p);
    if (v >= INT16_MIN && v <= INT16_MAX) out.emplace_back(SQL_C_SSHORT, bytesOf(int16_t(v)));
    if (v >= INT32_MIN && v <= INT32_MAX) out.emplace_back(SQL_C_SLONG, bytesOf(int32_t(v)));
    if (v >= INT64_MIN && v <= INT64_MAX) out.emplace_back(SQL_C_SBIGINT, bytesOf(int64_t(v)));
    if (v >= 0 && v <= UINT32_MAX) out.emplace_back(SQL_C_ULONG, bytesOf(uint32_t(v)));
    if (v >= 0 && v <= static_cast<__int128>(UINT64_MAX)) out.emplace_back(SQL_C_UBIGINT, bytesOf(uint64_t(v)));
    return out;
  };
  for (const Marker& m : markers) {
    for (const __int128 v : {__int128{m.lo}, __int128{m.hi}, __int128{m.lo} - 1, __int128{m.hi} + 1}) {
      const bool fits = v >= m.lo && v <= m.hi;
      for (const auto& [cType, bytes] : sources(v)) {
        SCOPED_TRACE(testing::Message() << m.name << " from C type " << cType << (fits ? " at an end" : " past an end"));
        marker(m.type, m.sqllen);
        const SQLRETURN rc = convert(cType, bytes, cType == SQL_C_CHAR ? SQL_NTS : 0);
        if (fits) {
          EXPECT_EQ(rc, SQL_SUCCESS) << area()->SqlState;
          EXPECT_EQ(value(), stored(m, int64_t(v)));
        } else {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(err(area()->SqlState), err("22003"));
        }
      }
    }
  }
}

// NULL by indicator, an empty text for a number, SQL_C_DEFAULT, and the
// record checks before any value.
TEST_F(ParamTest, NullsDefaultsAndRecordChecks) {
  marker(CORVANE_TYPE_INTEGER, 4);
  EXPECT_EQ(convert(SQL_C_SLONG, bytesOf(int32_t(5)), SQL_NULL_DATA), SQL_SUCCESS);
  EXPECT_EQ(nullIndicator(), -1);
  EXPECT_EQ(convert(SQL_C_CHAR, "   ", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(nullIndicator(), -1);
  // SQL_C_DEFAULT follows the bound SQL type.
  EXPECT_EQ(convert(SQL_C_DEFAULT, bytesOf(int32_t(77)), 0, SQL_INTEGER), SQL_SUCCESS);
  EXPECT_EQ(value(), bytesOf(int32_t(77)));
  EXPECT_EQ(convert(SQL_C_DEFAULT, bytesOf(int32_t(77)), 0, SQL_INTERVAL_DAY), SQL_ERROR);
  EXPECT_EQ(state(), "HY004");
  // Data at execution: one row waits for SQLPutData, several cannot.
  EXPECT_EQ(convert(SQL_C_SLONG, bytesOf(int32_t(5)), SQL_DATA_AT_EXEC), SQL_NEED_DATA);
  EXPECT_EQ(DescRecordPeek(AsStatement(stmt)->Ipd, 1)->State, kParamDataNeeded);
  marker(CORVANE_TYPE_INTEGER, 4, 2);
  convert(SQL_C_SLONG, bytesOf(int32_t(5)), SQL_LEN_DATA_AT_EXEC(4));
  DescRecordPeek(AsStatement(stmt)->Ipd, 1)->State = kRecordBound;
  EXPECT_EQ(ConvertParameterToServer(area(), AsStatement(stmt), 1, 0, 0, 2), SQL_ERROR);
  EXPECT_EQ(state(), "HY021");
  EXPECT_STREQ(area()->Message,
               "Error in APD record: cannot use DATA AT EXEC for more than one row");
  // Parameter 0 zeroes the bookmark entry of the rows it fills; beyond the
  // IPD is no parameter.
  OdbcStatement* s = AsStatement(stmt);
  static_cast<int32_t*>(s->ParamSqlda->sqlvar[0].sqldata)[1] = 9;
  EXPECT_EQ(ConvertParameterToServer(area(), s, 0, 0, 1, 1), SQL_SUCCESS);
  EXPECT_EQ(static_cast<int32_t*>(s->ParamSqlda->sqlvar[0].sqldata)[1], 0);
  DiagReset(area());
  EXPECT_EQ(ConvertParameterToServer(area(), s, 2, 0, 0, 1), SQL_ERROR);
  EXPECT_STREQ(area()->Message, "Invalid parameter number");
  // An unbound APD record, an undescribed IPD record, a converted one.
  DiagReset(area());
  DescRecordPeek(s->CurrentApd, 1)->State = kRecordUnbound;
  EXPECT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, 1), SQL_ERROR);
  EXPECT_STREQ(area()->Message, "Error in APD record 1");
  DescRecordPeek(s->CurrentApd, 1)->State = kRecordBound;
  DiagReset(area());
  DescRecordPeek(s->Ipd, 1)->State = kRecordUnbound;
  EXPECT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, 1), SQL_ERROR);
  EXPECT_STREQ(area()->Message, "Error in IPD record 1");
  DescRecordPeek(s->Ipd, 1)->State = kParamConverted;
  EXPECT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, 1), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  DiagReset(area());
  EXPECT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, 1), SQL_ERROR);
  EXPECT_EQ(state(), "07001");
}

// Three rows column-wise with a bind offset, then row-wise.
TEST_F(ParamTest, OffsetsAndRowWiseBinding) {
  marker(CORVANE_TYPE_INTEGER, 4, 3);
  OdbcStatement* s = AsStatement(stmt);
  // The offset moves both arrays by one element of 8 bytes.
  int64_t values[4] = {0, 10, 20, 30};
  SQLLEN lengths[4] = {0, 0, SQL_NULL_DATA, 0};
  SQLLEN offset = 8;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 0, 0, values, 0,
                             lengths),
            SQL_SUCCESS);
  s->CurrentApd->ArraySize = 3;
  s->CurrentApd->BindOffsetPtr = &offset;
  ASSERT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, 3), SQL_SUCCESS) << area()->Message;
  const auto* rows = static_cast<const int32_t*>(s->ParamSqlda->sqlvar[1].sqldata);
  EXPECT_EQ(rows[0], 10);
  EXPECT_EQ(nullIndicator(1), -1);
  EXPECT_EQ(rows[2], 30);
  EXPECT_EQ(DescRecordPeek(s->Ipd, 1)->State, kParamConverted);
  // Row-wise: records of (value, length) with an offset of one record.
  struct Row {
    int32_t value;
    SQLLEN length;
  } table[4] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  DescRecordPeek(s->Ipd, 1)->State = kRecordBound;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                             &table[0].value, 0, &table[0].length),
            SQL_SUCCESS);
  s->CurrentApd->BindType = sizeof(Row);
  offset = sizeof(Row);
  s->CurrentApd->BindOffsetPtr = &offset;
  ASSERT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, 3), SQL_SUCCESS) << area()->Message;
  EXPECT_EQ(rows[0], 2);
  EXPECT_EQ(rows[1], 3);
  EXPECT_EQ(rows[2], 4);
  EXPECT_EQ(nullIndicator(1), 0);
}

// The common pairs over several rows at once give the bytes, indicators and
// failures of one row at a time.
TEST_F(ParamTest, ManyRowsAtOnceAsOneAtATime) {
  struct Case {
    const char* name;
    int32_t cType;
    int32_t serverType, sqllen;
    std::vector<std::string> rows;  // "" with SQL_NULL_DATA for a NULL
    std::vector<SQLLEN> lengths;
    int64_t width;
    const char* failure;  // the third row's SQLSTATE
  };
  SQL_TIMESTAMP_STRUCT feb30{2023, 2, 30, 0, 0, 0, 0};
  SQL_TIMESTAMP_STRUCT leap{2024, 2, 29, 23, 59, 59, 999999999};
  const std::vector<Case> cases = {
      {"SLONG into INTEGER", SQL_C_SLONG, CORVANE_TYPE_INTEGER, 4,
       {bytesOf(int32_t(-1)), bytesOf(int32_t(0)), bytesOf(int32_t(INT32_MAX))},
       {0, SQL_NULL_DATA, 0}, 4, ""},
      {"DOUBLE into DOUBLE", SQL_C_DOUBLE, CORVANE_TYPE_DOUBLE, 8,
       {bytesOf(1.5), bytesOf(-0.0), bytesOf(1e300)}, {0, 0, 0}, 8, ""},
      {"TIMESTAMP", SQL_C_TYPE_TIMESTAMP, CORVANE_TYPE_TIMESTAMP, 28,
       {bytesOf(kStamp), bytesOf(leap), bytesOf(feb30)}, {0, 0, 0}, 16, "22008"},
      {"CHAR into VARCHAR", SQL_C_CHAR, CORVANE_TYPE_VARCHAR, 4,
       {padded("ab", 8, '\0'), padded("abcd", 8, '\0'), padded("abcde", 8, '\0')},
       {SQL_NTS, 3, SQL_NTS}, 8, "22001"},
  };

  OdbcStatement* s = AsStatement(stmt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bound;
    for (const std::string& r : c.rows) bound += padded(r, size_t(c.width), '\0');
    std::vector<SQLLEN> lengths = c.lengths;
    std::vector<std::string> once, each;
    std::vector<int32_t> onceNulls, eachNulls;
    std::string onceState, eachState;
    for (int pass = 0; pass < 2; ++pass) {
      marker(c.serverType, c.sqllen, 3);
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQLSMALLINT(c.cType), SQL_VARCHAR, 0, 0,
                                 bound.data(), c.width, lengths.data()),
                SQL_SUCCESS);
      s->CurrentApd->ArraySize = 3;
      DiagReset(area());
      if (pass == 0) {
        ConvertParameterToServer(area(), s, 1, 0, 0, 3);
      } else {
        for (int32_t row = 0; row < 3; ++row)
          if (ConvertParameterToServer(area(), s, 1, row, row, 1) != SQL_SUCCESS) break;
      }
      for (int32_t row = 0; row < 3; ++row) {
        (pass == 0 ? once : each).push_back(value(row));
        (pass == 0 ? onceNulls : eachNulls).push_back(nullIndicator(row));
      }
      (pass == 0 ? onceState : eachState) = state();
    }
    EXPECT_EQ(once, each);
    EXPECT_EQ(onceNulls, eachNulls);
    EXPECT_EQ(onceState, eachState);
    EXPECT_EQ(onceState, c.failure);
  }
}

// A bulk insert gathers sets until its batch is full and then sends them
// all; without a session that send fails and marks the sets.
TEST_F(ParamTest, BulkInsertGathersSetsIntoBatches) {
  OdbcStatement* s = AsStatement(stmt);
  marker(CORVANE_TYPE_INTEGER, 4);
  s->StatementText = static_cast<char*>(CliMemAlloc(8));
  std::strcpy(s->StatementText, "INSERT");
  s->BulkInsertActive = 1;
  s->BulkBatchRows = 3;
  int32_t value = 5;
  SQLLEN length = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                             &length),
            SQL_SUCCESS);
  SQLUSMALLINT status = 99;
  SQLULEN processed = 0;
  s->Ipd->ArrayStatusPtr = &status;
  s->Ipd->RowsProcessedPtr = &processed;
  for (int32_t pending = 1; pending <= 2; ++pending) {
    EXPECT_EQ(ExecuteCore(area(), s), 0) << area()->Message;
    EXPECT_EQ(s->BulkRowsPending, pending);
    EXPECT_EQ(status, SQL_PARAM_DIAG_UNAVAILABLE);
    EXPECT_EQ(processed, 1u);
    // The sets wait in their rows: the first keeps 5, the second gets 6.
    const auto* rows = static_cast<int32_t*>(s->ParamSqlda->sqlvar[1].sqldata);
    EXPECT_EQ(rows[0], 5);
    EXPECT_EQ(nullIndicator(0), 0);
    EXPECT_EQ(rows[pending - 1], pending == 1 ? 5 : 6);
    value = 6;
  }
  EXPECT_GE(s->ParamSqlda->sqlrows, 3);  // sized for the batch
  EXPECT_EQ(ExecuteCore(area(), s), -1);
  EXPECT_EQ(s->BulkRowsPending, 0);
  EXPECT_EQ(status, SQL_PARAM_ERROR);
  s->Ipd->ArrayStatusPtr = nullptr;
  s->Ipd->RowsProcessedPtr = nullptr;
  s->BulkInsertActive = 0;
}

// The bulk-text mode on a CHAR area: the texts by the IPD's SQL type.
TEST_F(ParamTest, BulkTextForms) {
  OdbcStatement* s = AsStatement(stmt);
  s->BulkText = 1;
  AsConnection(dbc)->Netinfo.Timezone = -5;
  struct Case {
    const char* name;
    int32_t sqlType;
    int32_t precision, scale;
    int32_t cType;
    std::string value;
    SQLLEN length;
    std::string expected;  // the text, or the SQLSTATE with the message
    const char* message = nullptr;
  };
  const std::vector<Case> cases = {
      {"DATE", SQL_TYPE_DATE, 0, 0, SQL_C_TYPE_DATE, bytesOf(kDate), 0,
       "+2024"
       "0229"},
      {"TIME with the zone", SQL_TYPE_TIME, 0, 0, SQL_C_CHAR, "13:45:07", SQL_NTS,
       "134507000000-0500"},
      {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 0, 0, SQL_C_TYPE_TIMESTAMP, bytesOf(kStamp), 0,
       "+20240229134507123456-0500"},
      {"INTEGER", SQL_INTEGER, 0, 0, SQL_C_CHAR, "  42", SQL_NTS, "42"},
      {"INTEGER 2147483648", SQL_INTEGER, 0, 0, SQL_C_SBIGINT, bytesOf(int64_t(2147483648)), 0,
       err("HY000"), "Value out of range"},
      {"INTEGER -2147483648", SQL_INTEGER, 0, 0, SQL_C_SLONG, bytesOf(int32_t(INT32_MIN)), 0,
       err("HY000"), "Value out of range"},
      {"BIGINT negative", SQL_BIGINT, 0, 0, SQL_C_SLONG, bytesOf(int32_t(-1)), 0, err("HY000"),
       "Value out of range"},
      {"no integer", SQL_SMALLINT, 0, 0, SQL_C_CHAR, "x", SQL_NTS, err("HY000"),
       "Unable to convert integer value"},
      {"DECIMAL", SQL_DECIMAL, 6, 2, SQL_C_CHAR, "-1234.5", SQL_NTS, "-1234.5"},
      {"DECIMAL too many digits", SQL_DECIMAL, 6, 2, SQL_C_CHAR, "12345.67", SQL_NTS, err("HY000"),
       "Value out of range"},
      {"REAL too small", SQL_REAL, 0, 0, SQL_C_DOUBLE, bytesOf(1e-40), 0, err("HY000"),
       "Value out of range"},
      {"exponent limit", SQL_DOUBLE, 0, 0, SQL_C_DOUBLE, bytesOf(1e200), 0, err("22003"),
       "Exponent of floating point value exceeds 123"},
      {"too long", SQL_VARCHAR, 0, 0, SQL_C_CHAR, std::string(40, 'a'), SQL_NTS, err("22026")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    marker(CORVANE_TYPE_CHAR, 32);
    DescRecord* i = DescRecordPeek(s->Ipd, 1);
    i->ConciseType = c.sqlType;
    i->Precision = c.precision;
    i->Scale = c.scale;
    SQLRETURN rc = convert(c.cType, c.value, c.length);
    if (c.expected.rfind("ERR ", 0) == 0) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(err(area()->SqlState), c.expected);
      if (c.message) {
        EXPECT_STREQ(area()->Message, c.message);
      }
      continue;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << area()->Message;
    EXPECT_EQ(value(), padded(c.expected, 32, '\0'));
  }
  // A NULL is the 127 marker and zeros; a marker that is not CHAR fails.
  marker(CORVANE_TYPE_CHAR, 4);
  EXPECT_EQ(convert(SQL_C_SLONG, bytesOf(int32_t(1)), SQL_NULL_DATA), SQL_SUCCESS);
  EXPECT_EQ(value(), std::string("\x7f\0\0\0", 4));
  EXPECT_EQ(nullIndicator(), -1);
  marker(CORVANE_TYPE_INTEGER, 4);
  EXPECT_EQ(convert(SQL_C_SLONG, bytesOf(int32_t(1)), 0), SQL_ERROR);
  EXPECT_EQ(state(), "HY000");
}

// The bulk-text mode's loops over column-wise rows give what the general
// rules give (row-wise binding takes those): bytes, indicators and
// failures value by value, and the same bytes for many rows in one call.
TEST_F(ParamTest, BulkTextColumnsAsTheGeneralRules) {
  OdbcStatement* s = AsStatement(stmt);
  s->BulkText = 1;
  struct Case {
    const char* name;
    int32_t cType, sqlType, width;
    SQLULEN columnSize;
    size_t element;
    std::vector<std::string> values;
    std::vector<SQLLEN> lengths;
  };
  std::vector<double> doubles = {0.0, -0.0, 1.0, -1.5, 0.1, 19.99, 1e-12, 9.999999999999999e-13,
                                 1e15, 999999999999999.9, 9999999999999999.0, 1e16, 1e42, 1e43,
                                 1e123, 9.999999999999999e123, 1e124, -1e-123, 1e-124, 5e-324,
                                 1.7976931348623157e308, 1234567890123456.5, 0.30000000000000004,
                                 std::nan(""), INFINITY};
  // Just above these powers of ten the printed digits parse to another
  // double, which prints one decade lower.
  for (double p : {1e23, 1e-98, 1e-124}) {
    doubles.push_back(std::nextafter(p, INFINITY));
    doubles.push_back(std::nextafter(std::nextafter(p, INFINITY), INFINITY));
  }
  uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    // Mantissas over decimal exponents -14 .. 44, prices, and any bit pattern.
    uint64_t bits = (next() & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 - 47 + next() % 195) << 52);
    double v;
    std::memcpy(&v, &bits, 8);
    doubles.push_back(v);
    doubles.push_back(double(int64_t(next() % 20000001) - 10000000) / 100);
    if (i % 4 == 0) {
      bits = next();
      std::memcpy(&v, &bits, 8);
      doubles.push_back(v);
    }
  }
  // Integers and binary fractions whose exact decimal form is short, up to
  // 16 digits and down to 2^-27, and their neighbours.
  for (double v : {0.25, -0.75, 3.0, 1e15, 9007199254740992.0, 9999999999999998.0,
                   1e16 + 2, 123456.125, 0x1p-27, 0x1p-28, 3 * 0x1p-27, 1.0 / 1024})
    for (double w : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)})
      doubles.push_back(w);
  for (int i = 0; i < 5000; ++i) {
    doubles.push_back(double(int64_t(next() % 4000000001) - 2000000000) * 0.25);
    doubles.push_back(std::ldexp(double(next() % (uint64_t(1) << 53)), int(next() % 90) - 60));
  }
  std::vector<std::string> doubleBytes;
  for (double v : doubles) doubleBytes.push_back(bytesOf(v));
  auto slongs = [](std::initializer_list<int32_t> v) {
    std::vector<std::string> out;
    for (int32_t x : v) out.push_back(bytesOf(x));
    return out;
  };
  auto text = [](const std::string& t) { return padded(t, 12, '\0'); };
  // A text of `element` bytes: the text, its zero, then bytes that are not zero.
  auto ended = [](size_t length, size_t element) {
    std::string t;
    for (size_t i = 0; i < length && i < element; ++i) t += char('a' + i % 26);
    if (t.size() < element) t += '\0';
    return t + std::string(element - t.size(), 'Z');
  };
  auto endedTexts = [&ended](size_t element) {
    std::vector<std::string> out;
    for (size_t length : {0, 1, 15, 16, 17, 19, 20, 21, 23, 31, 32})
      if (length <= element) out.push_back(ended(length, element));
    return out;
  };
  std::vector<std::string> bigints;
  for (int64_t v = 1; v <= INT64_MAX / 10; v *= 10)
    for (int64_t w : {v - 1, v, v + 7, -v}) bigints.push_back(bytesOf(w));
  bigints.push_back(bytesOf(INT64_MAX));
  const std::vector<Case> cases = {
      {"SLONG into INTEGER", SQL_C_SLONG, SQL_INTEGER, 11, 0, 4,
       slongs({0, -1, 42, INT32_MAX, -INT32_MAX, INT32_MIN, 7}), {0, 0, 0, 0, 0, 0, SQL_NULL_DATA}},
      {"SLONG into INTEGER, every length of digits", SQL_C_SLONG, SQL_INTEGER, 11, 0, 4,
       slongs({9, 10, 99, 12345678, 99999999, 100000000, -99999999, -100000000, 1000000000,
               -1000000000, -7}),
       std::vector<SQLLEN>(11, 0)},
      {"SBIGINT into BIGINT, every length of digits", SQL_C_SBIGINT, SQL_BIGINT, 20, 0, 8, bigints,
       std::vector<SQLLEN>(bigints.size(), 0)},
      {"SBIGINT into a BIGINT of 9", SQL_C_SBIGINT, SQL_BIGINT, 9, 0, 8, bigints,
       std::vector<SQLLEN>(bigints.size(), 0)},
      {"SLONG into SMALLINT", SQL_C_SLONG, SQL_SMALLINT, 6, 0, 4,
       slongs({32767, -32768, 32768, -32769}), {0, 0, 0, 0}},
      {"SLONG into BIGINT", SQL_C_SLONG, SQL_BIGINT, 20, 0, 4, slongs({5, -1, INT32_MIN}),
       {0, 0, SQL_NTS}},
      {"SBIGINT into BIGINT, narrow column", SQL_C_SBIGINT, SQL_BIGINT, 4, 0, 8,
       {bytesOf(int64_t(9999)), bytesOf(int64_t(10000)), bytesOf(INT64_MAX)}, {0, 0, 0}},
      {"SBIGINT into INTEGER", SQL_C_SBIGINT, SQL_INTEGER, 11, 0, 8,
       {bytesOf(int64_t(2147483647)), bytesOf(int64_t(2147483648))}, {0, 0}},
      {"DOUBLE into DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE, 22, 0, 8, doubleBytes,
       std::vector<SQLLEN>(doubleBytes.size(), 0)},
      {"DOUBLE into a narrow DOUBLE column", SQL_C_DOUBLE, SQL_DOUBLE, 12, 0, 8,
       {bytesOf(1.25), bytesOf(-3e-7)}, {0, 0}},
      {"CHAR into VARCHAR", SQL_C_CHAR, SQL_VARCHAR, 8, 0, 12,
       {text("abc"), text("abcdefgh"), text("abcdefghi"), text("ab"), text("x"), text(""),
        text("q")},
       {SQL_NTS, SQL_NTS, SQL_NTS, 6, 1, 0, -5}},
      {"CHAR into CHAR, cut by the column size", SQL_C_CHAR, SQL_CHAR, 8, 5, 12,
       {text("abcdefghij"), text("ab"), text("")}, {SQL_NTS, 2, SQL_NULL_DATA}},
      {"CHAR of 21 into VARCHAR(20)", SQL_C_CHAR, SQL_VARCHAR, 20, 20, 21, endedTexts(21),
       std::vector<SQLLEN>(endedTexts(21).size(), SQL_NTS)},
      {"CHAR of 24 into CHAR of 16", SQL_C_CHAR, SQL_CHAR, 16, 0, 24, endedTexts(24),
       std::vector<SQLLEN>(endedTexts(24).size(), SQL_NTS)},
      {"CHAR of 32 into VARCHAR of 32", SQL_C_CHAR, SQL_VARCHAR, 32, 0, 32, endedTexts(32),
       std::vector<SQLLEN>(endedTexts(32).size(), SQL_NTS)},
      {"CHAR of 20 into VARCHAR of 17", SQL_C_CHAR, SQL_VARCHAR, 17, 0, 20, endedTexts(20),
       {SQL_NTS, 1, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NULL_DATA, SQL_NTS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = int32_t(c.values.size());
    size_t lengthAt = (c.element + 7) & ~size_t(7), stride = lengthAt + 8;
    std::vector<std::string> outcomes[2];
    for (int pass = 0; pass < 2; ++pass) {
      std::string columns, rows(stride * size_t(n), '\0');
      std::vector<SQLLEN> lengths = c.lengths;
      for (int32_t i = 0; i < n; ++i) {
        columns += c.values[size_t(i)];
        std::memcpy(&rows[stride * size_t(i)], c.values[size_t(i)].data(), c.element);
        std::memcpy(&rows[stride * size_t(i) + lengthAt], &lengths[size_t(i)], sizeof(SQLLEN));
      }
      marker(CORVANE_TYPE_CHAR, c.width, n);
      DescRecordPeek(s->Ipd, 1)->ConciseType = c.sqlType;
      bool rowWise = pass == 1;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQLSMALLINT(c.cType), SQLSMALLINT(c.sqlType),
                                 c.columnSize, 0, rowWise ? rows.data() : columns.data(),
                                 SQLLEN(c.element),
                                 rowWise ? reinterpret_cast<SQLLEN*>(&rows[lengthAt]) : lengths.data()),
                SQL_SUCCESS);
      s->CurrentApd->ArraySize = n;
      s->CurrentApd->BindType = rowWise ? SQLULEN(stride) : 0;
      for (int32_t i = 0; i < n; ++i) {
        DiagReset(area());
        SQLRETURN rc = ConvertParameterToServer(area(), s, 1, i, i, 1);
        outcomes[pass].push_back(rc == SQL_SUCCESS ? value(i) + char('0' - nullIndicator(i))
                                                   : err(area()->SqlState) + area()->Message);
      }
      if (!rowWise) continue;
      // The rows that convert, column-wise in one call.
      std::string good;
      std::vector<SQLLEN> goodLengths;
      std::vector<std::string> expected;
      for (int32_t i = 0; i < n; ++i) {
        if (outcomes[1][size_t(i)].rfind("ERR ", 0) == 0) continue;
        good += c.values[size_t(i)];
        goodLengths.push_back(c.lengths[size_t(i)]);
        expected.push_back(outcomes[1][size_t(i)]);
      }
      auto m = int32_t(expected.size());
      marker(CORVANE_TYPE_CHAR, c.width, m);
      DescRecordPeek(s->Ipd, 1)->ConciseType = c.sqlType;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQLSMALLINT(c.cType), SQLSMALLINT(c.sqlType),
                                 c.columnSize, 0, good.data(), SQLLEN(c.element), goodLengths.data()),
                SQL_SUCCESS);
      s->CurrentApd->ArraySize = m;
      s->CurrentApd->BindType = 0;
      DiagReset(area());
      ASSERT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, m), SQL_SUCCESS) << area()->Message;
      for (int32_t i = 0; i < m; ++i)
        ASSERT_EQ(value(i) + char('0' - nullIndicator(i)), expected[size_t(i)]) << i;
      // Bound without a length array, where that means the same.
      bool text = c.cType == SQL_C_CHAR;
      if (std::any_of(goodLengths.begin(), goodLengths.end(), [text](SQLLEN l) {
            return l != SQL_NTS && (text || l != 0);
          }))
        continue;
      marker(CORVANE_TYPE_CHAR, c.width, m);
      DescRecordPeek(s->Ipd, 1)->ConciseType = c.sqlType;
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQLSMALLINT(c.cType), SQLSMALLINT(c.sqlType),
                                 c.columnSize, 0, good.data(), SQLLEN(c.element), nullptr),
                SQL_SUCCESS);
      s->CurrentApd->ArraySize = m;
      DiagReset(area());
      ASSERT_EQ(ConvertParameterToServer(area(), s, 1, 0, 0, m), SQL_SUCCESS) << area()->Message;
      for (int32_t i = 0; i < m; ++i)
        ASSERT_EQ(value(i) + char('0' - nullIndicator(i)), expected[size_t(i)]) << i;
    }
    ASSERT_EQ(outcomes[0].size(), outcomes[1].size());
    for (size_t i = 0; i < outcomes[0].size(); ++i) ASSERT_EQ(outcomes[0][i], outcomes[1][i]) << i;
  }
  s->CurrentApd->BindType = 0;
}

}  // namespace

namespace {

// The exponent form of the bulk texts against printf's own, over edge values
// and random bit patterns of both widths.
TEST(FormatExponent, WritesWhatPrintfWrites) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.25, 1e-300, 5e-324, 1.7976931348623157e308,
                                123456789012345678.0, 0.1, 2.5e-1, 9.9999999999999999e22,
                                1.0000000000000005, 3.4028234663852886e38, 1.1754943508222875e-38,
                                std::nan(""), INFINITY, -INFINITY};
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double v;
    std::memcpy(&v, &state, 8);
    values.push_back(v);
    values.push_back(double(int64_t(state % 2000000001) - 1000000000) * 0.25);
    // Decimal exponents -14 .. 44, where the 16 digits come from integers.
    uint64_t bits = (state & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 - 47 + state % 195) << 52);
    std::memcpy(&v, &bits, 8);
    values.push_back(v);
    values.push_back(double(int64_t(state % 20000001) - 10000000) / 100);
  }
  // Ties at the sixteenth digit and the edges of the powers of ten.
  for (double v : {1234567890123456.5, 1234567890123457.5, 0.5, 2.5e-13, 1e15, 1e16, 1e42, 1e43,
                   9999999999999999.0, 99999999999999995.0, 999999999999999.94, 1e-12,
                   9.9999999999999995e-13}) {
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, INFINITY));
  }
  for (double v : values) {
    for (auto [width, precision] : {std::pair{22, 15}, std::pair{13, 6}}) {
      char expected[512], got[512];
      int n = std::snprintf(expected, sizeof expected, "%*.*e", width, precision, v);
      ASSERT_EQ(FormatExponent(got, sizeof got, width, precision, v), n) << expected;
      ASSERT_STREQ(got, expected);
    }
  }
}

}  // namespace

}  // namespace param_test
