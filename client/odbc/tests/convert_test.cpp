// Fetched values into C buffers: the fetch matrix cell by cell, truncation,
// ranges, NULLs, bind offsets and both binding orientations, and the
// SQL_NUMERIC_STRUCT routines against GMP.
#include <gmp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"

namespace {

// Copies the object's raw bytes, so two values compare equal only if every byte does. That suits
// the ODBC structs used here because they have no padding: SQL_NUMERIC_STRUCT is 3 + 16 = 19 bytes
// and SQL_TIMESTAMP_STRUCT is 6 * 2 + 4 = 16.
template <typename T>
std::string bytesOf(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Builds little-endian UTF-16 by putting a zero byte after each input byte, so it is right for
// ASCII only. "42" becomes the four bytes '4', 0, '2', 0.
std::string wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, 0};
  return out;
}

// The sign follows ODBC: 1 is positive, 0 is negative. The magnitude goes into val lowest byte
// first, so 12345 (0x3039) gives val[0] = 0x39 and val[1] = 0x30. A uint64_t reaches only the
// first 8 of the 16 bytes; the rest stay zero from the initializer.
SQL_NUMERIC_STRUCT numeric(int precision, int scale, int sign, uint64_t magnitude) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = SQLCHAR(precision);
  n.scale = SQLSCHAR(scale);
  n.sign = SQLCHAR(sign);
  for (int i = 0; i < 8; ++i) n.val[i] = SQLCHAR(magnitude >> (8 * i));
  return n;
}

// A statement holding a described result area of one visible column (entry
// 0 is the bookmark column), its rows filled by the test.
class ConvertTest : public OdbcSessionTest {
 protected:
  // Expected date and time texts in the tests are in ISO form, such as "2024-01-15
  // 10:20:30.987654", so the pictures are set before each test. The base SetUp has to run first
  // because dbc comes from it.
  void SetUp() override {
    OdbcSessionTest::SetUp();
    SetPictures(dbc, "iso");
  }
  // A fresh result of entries (type, sqllen) and `rows` rows, every value 0.
  void result(const std::vector<std::pair<int32_t, int32_t>>& columns, int32_t rows = 1) {
    OdbcStatement* s = AsStatement(stmt);
    // The old area and its descriptor records go first, the application's bindings in CurrentArd
    // included. A test must therefore call result() before it binds a column, and bind again after
    // each new result().
    SqldaFree(s->ResultSqlda, true);
    DescRecordsFreeFrom(s->Ird, 0);
    DescRecordsFreeFrom(s->CurrentArd, 0);
    // One entry more than the visible columns, since entry 0 is the bookmark; the first pair lands
    // in entry 1. Column numbers in row(), indicator() and convert() are thus the ODBC numbers,
    // counted from 1.
    sqlda* a = SqldaNew(int32_t(columns.size()) + 1);
    a->sqld = a->sqln;
    a->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
    a->sqlvar[0].sqllen = 4;
    for (size_t i = 0; i < columns.size(); ++i) {
      a->sqlvar[i + 1].sqltype = columns[i].first;
      a->sqlvar[i + 1].sqllen = columns[i].second;
      std::snprintf(a->sqlvar[i + 1].sqlname, 129, "C%zu", i + 1);
    }
    s->ResultSqlda = a;
    // An unknown type is described and sized as INTEGER, then put back.
    std::vector<int32_t> real;
    for (int32_t i = 0; i < a->sqld; ++i) {
      real.push_back(a->sqlvar[i].sqltype);
      int32_t ignored = 0;
      // SqldaSetRowCapacity refuses a type it does not know with HY004, so an unknown type has to
      // be masked while the area is described and sized. The real type returns below, so that the
      // conversion itself is what meets it.
      if (!SqlTypeOfServerType(real.back(), &ignored)) a->sqlvar[i].sqltype = CORVANE_TYPE_INTEGER;
    }
    ASSERT_EQ(IrdFromSqlda(area(), s, s->Ird, a), 0);
    ASSERT_EQ(SqldaSetRowCapacity(area(), a, rows), 0);
    for (int32_t i = 0; i < a->sqld; ++i) a->sqlvar[i].sqltype = real[size_t(i)];
    // ConvertColumnToC takes its source rows from CurrentRow on and stops at the rows held.
    // Starting at 0 with every row held makes source row 0 the first one converted.
    s->RowsHeld = rows;
    s->RowsFetched = rows;
    s->CurrentRow = 0;
  }
  // Rows of one column lie back to back at a fixed stride. In a VARCHAR(10) column the stride is
  // 16, so row 2 starts at byte 32. The stride depends on the type and sqllen now in the entry.
  uint8_t* row(int32_t column, int32_t u) {
    const sqlvar& v = AsStatement(stmt)->ResultSqlda->sqlvar[column];
    return static_cast<uint8_t*>(v.sqldata) + int64_t(u) * SqldaRowWidth(v.sqltype, v.sqllen);
  }
  // Indicators are kept apart from the data, one for each row, so setting -1 makes a row NULL
  // while its data bytes stay as they were.
  int32_t& indicator(int32_t column, int32_t u) {
    return AsStatement(stmt)->ResultSqlda->sqlvar[column].sqlind[u];
  }
  // T must be exactly the stored type, because sizeof v decides how many bytes are written. This
  // is why callers cast, as in int32_t(77) for an INTEGER column.
  template <typename T>
  void put(int32_t column, int32_t u, T v) {
    std::memcpy(row(column, u), &v, sizeof v);
  }
  // Stored form of a variable-length value: a 4-byte length, then the bytes with no terminator.
  // The bytes must fit the column's sqllen, as nothing here checks it. A shorter value over a
  // longer one leaves old bytes behind, which the length excludes.
  void putVar(int32_t column, int32_t u, const std::string& bytes) {
    auto n = int32_t(bytes.size());
    std::memcpy(row(column, u), &n, 4);
    std::memcpy(row(column, u) + 4, bytes.data(), bytes.size());
  }
  void putText(int32_t column, int32_t u, const std::string& text) {
    std::memcpy(row(column, u), text.data(), text.size());
  }
  DiagArea* area() { return &AsStatement(stmt)->Header.Diag; }
  // `first` is the bound row in the application's buffers, not the source row; the source row
  // comes from CurrentRow. The diagnostics are cleared beforehand so that state() reports this
  // call alone and is empty when nothing was posted.
  SQLRETURN convert(int32_t column = 1, int32_t first = 0, int32_t rows = 1) {
    DiagReset(area());
    return ConvertColumnToC(area(), AsStatement(stmt), column, first, rows);
  }
  std::string state() { return area()->SqlState; }
};

// One value through one C type into a 64-byte buffer filled with 0x5A.
struct Converted {
  SQLRETURN rc;
  std::string state;
  std::string bytes;  // the buffer up to the last byte written
  SQLLEN length;
};

class MatrixTest : public ConvertTest {
 protected:
  // Binds column 1 to a local buffer, which is gone once run() returns, while the binding remains.
  // A test that then calls convert() directly must first bind again or drop the records.
  // bufferLength may be smaller than 64 to force a cut, but not larger.
  Converted run(int32_t cType, int64_t bufferLength = 64) {
    std::vector<uint8_t> buffer(64, 0x5A);
    SQLLEN length = 12345;
    EXPECT_EQ(SQLBindCol(stmt, 1, SQLSMALLINT(cType), buffer.data(), bufferLength, &length),
              SQL_SUCCESS);
    Converted c;
    c.rc = convert();
    c.state = state();
    // Finds the last written byte by skipping fill bytes from the end. An untouched buffer gives
    // an empty string. A value whose own last bytes are 0x5A would lose them, so code that needs
    // the full width pads `bytes` with 0x5A again.
    size_t end = buffer.size();
    while (end > 0 && buffer[end - 1] == 0x5A) --end;
    c.bytes.assign(reinterpret_cast<const char*>(buffer.data()), end);
    c.length = length;
    return c;
  }
};

// One conversion to check. An empty `state` means success, and then bytes and length must match
// exactly. A non-empty `state` means the call must fail with it, and the bytes and length given in
// that cell are not compared.
struct Cell {
  const char* name;
  int32_t serverType;
  int32_t sqllen;
  std::string value;  // the row's bytes as stored
  int32_t cType;
  std::string bytes;  // expected buffer
  SQLLEN length;
  const char* state;
};

std::string i16(int16_t v) { return bytesOf(v); }
std::string i32(int32_t v) { return bytesOf(v); }
std::string i64(int64_t v) { return bytesOf(v); }
std::string f64(double v) { return bytesOf(v); }
std::string f32(float v) { return bytesOf(v); }
// Same stored layout as putVar writes, but as a string, so that a table cell can hold it. A
// literal argument ends at its first NUL because it passes through a const char*.
std::string var(const std::string& s) { return i32(int32_t(s.size())) + s; }
// DATE and TIME are stored as three 4-byte integers, TIMESTAMP as seven with microseconds last.
// This differs from the 2-byte fields of the ODBC structs built by date(), time() and stamp().
std::string ints(std::initializer_list<int32_t> v) {
  std::string out;
  for (int32_t x : v) out += i32(x);
  return out;
}
std::string date(int y, int m, int d) {
  return bytesOf(SQL_DATE_STRUCT{SQLSMALLINT(y), SQLUSMALLINT(m), SQLUSMALLINT(d)});
}
std::string time(int h, int m, int s) {
  return bytesOf(SQL_TIME_STRUCT{SQLUSMALLINT(h), SQLUSMALLINT(m), SQLUSMALLINT(s)});
}
std::string stamp(int y, int mo, int d, int h, int mi, int s, uint32_t ns) {
  return bytesOf(SQL_TIMESTAMP_STRUCT{SQLSMALLINT(y), SQLUSMALLINT(mo), SQLUSMALLINT(d),
                                      SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(s), ns});
}
// Adds the terminator that the conversion writes but does not count: z("42") is three bytes, with
// an expected length of 2. wz() adds two zero bytes, so wz("-42") is eight bytes with length 6.
std::string z(const std::string& s) { return s + std::string(1, '\0'); }
std::string wz(const std::string& s) { return wide(s) + std::string(2, '\0'); }

// 7 * 4 = 28 bytes, as the column's sqllen says. The 987654 microseconds become 987654000
// nanoseconds in the C struct. These constants must stay above kCells, which copies them: objects
// in one file are initialized in the order they are defined.
const std::string kStamp = ints({2024, 1, 15, 10, 20, 30, 987654});
// The fraction is a 64-bit count of picoseconds: 987654321012 / 1000 gives 987654321 nanoseconds
// in the struct, with the last three digits dropped. As text only six digits remain, .987654. The
// size is 6 * 4 + 8 = 32 bytes.
const std::string kQel = ints({2024, 1, 15, 10, 20, 30}) + i64(987654321012);
// DECIMAL is stored as NUL-terminated text, and its sqllen packs precision * 256 + scale. Into
// SQL_C_NUMERIC, -12.50 gives magnitude 125 with scale 1, because trailing zeros of the fraction
// are dropped.
const std::string kDecimal = std::string("-12.50") + std::string(1, '\0');  // DECIMAL(5,2): 7 bytes

// Every cell of the fetch matrix that converts, with a representative value.
const Cell kCells[] = {
    // SMALLINT, INTEGER, BIGINT
    {"int char", CORVANE_TYPE_INTEGER, 4, i32(42), SQL_C_CHAR, z("42"), 2, ""},
    {"int wchar", CORVANE_TYPE_INTEGER, 4, i32(-42), SQL_C_WCHAR, wz("-42"), 6, ""},
    {"smallint char", CORVANE_TYPE_SMALLINT, 2, i16(-7), SQL_C_CHAR, z("-7"), 2, ""},
    {"bigint char", CORVANE_TYPE_BIGINT, 8, i64(9000000000), SQL_C_CHAR, z("9000000000"), 10, ""},
    {"int bit", CORVANE_TYPE_INTEGER, 4, i32(42), SQL_C_BIT, "\x01", 1, ""},
    {"int bit zero", CORVANE_TYPE_SMALLINT, 2, i16(0), SQL_C_BIT, std::string(1, '\0'), 1, ""},
    {"int slong", CORVANE_TYPE_INTEGER, 4, i32(-42), SQL_C_SLONG, i32(-42), 4, ""},
    {"smallint sshort", CORVANE_TYPE_SMALLINT, 2, i16(-7), SQL_C_SSHORT, i16(-7), 2, ""},
    {"bigint sbigint", CORVANE_TYPE_BIGINT, 8, i64(9000000000), SQL_C_SBIGINT, i64(9000000000), 8,
     ""},
    {"int double", CORVANE_TYPE_INTEGER, 4, i32(42), SQL_C_DOUBLE, f64(42), 8, ""},
    {"int float", CORVANE_TYPE_INTEGER, 4, i32(42), SQL_C_FLOAT, f32(42), 4, ""},
    {"int numeric", CORVANE_TYPE_INTEGER, 4, i32(-42), SQL_C_NUMERIC,
     bytesOf(numeric(2, 0, 0, 42)), 19, ""},
    // DOUBLE, REAL
    {"double char", CORVANE_TYPE_DOUBLE, 8, f64(2.25), SQL_C_CHAR, z(" 2.25000000000000e+00"), 21,
     ""},
    {"real char", CORVANE_TYPE_REAL, 4, f32(1.5f), SQL_C_CHAR, z(" 1.50000e+00"), 12, ""},
    {"double wchar", CORVANE_TYPE_DOUBLE, 8, f64(-1e100), SQL_C_WCHAR,
     wz("-1.00000000000000e+100"), 44, ""},
    {"double bit", CORVANE_TYPE_DOUBLE, 8, f64(0.5), SQL_C_BIT, "\x01", 1, ""},
    {"double slong", CORVANE_TYPE_DOUBLE, 8, f64(2.9), SQL_C_SLONG, i32(2), 4, ""},
    {"double slong negative", CORVANE_TYPE_DOUBLE, 8, f64(-2.9), SQL_C_SLONG, i32(-2), 4, ""},
    {"real double", CORVANE_TYPE_REAL, 4, f32(1.5f), SQL_C_DOUBLE, f64(1.5), 8, ""},
    {"double float", CORVANE_TYPE_DOUBLE, 8, f64(2.25), SQL_C_FLOAT, f32(2.25f), 4, ""},
    {"double numeric", CORVANE_TYPE_DOUBLE, 8, f64(2.25), SQL_C_NUMERIC,
     bytesOf(numeric(1, 0, 1, 2)), 19, ""},
    // CHAR, VARCHAR, DECIMAL
    {"varchar char", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_CHAR, z("abc"), 3, ""},
    {"varchar wchar", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_WCHAR, wz("abc"), 6, ""},
    {"char keeps blanks", CORVANE_TYPE_CHAR, 5, "ab   ", SQL_C_CHAR, z("ab   "), 5, ""},
    {"char ends at NUL", CORVANE_TYPE_CHAR, 5, std::string("ab\0xy", 5), SQL_C_CHAR, z("ab"), 2,
     ""},
    {"decimal char", CORVANE_TYPE_DECIMAL, 5 * 256 + 2, kDecimal, SQL_C_CHAR, z("-12.50"), 6, ""},
    {"varchar binary", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_BINARY, "abc", 3, ""},
    {"varchar bit", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_BIT, "\x01", 1, ""},
    {"varchar bit zero", CORVANE_TYPE_VARCHAR, 10, var("0"), SQL_C_BIT, std::string(1, '\0'), 1,
     ""},
    {"varchar slong", CORVANE_TYPE_VARCHAR, 10, var("123"), SQL_C_SLONG, i32(123), 4, ""},
    {"varchar slong fraction", CORVANE_TYPE_VARCHAR, 10, var("12.7"), SQL_C_SLONG, i32(12), 4, ""},
    {"decimal sshort", CORVANE_TYPE_DECIMAL, 5 * 256 + 2, kDecimal, SQL_C_SSHORT, i16(-12), 2, ""},
    {"varchar double", CORVANE_TYPE_VARCHAR, 10, var("-1.5e3"), SQL_C_DOUBLE, f64(-1500), 8, ""},
    {"decimal numeric", CORVANE_TYPE_DECIMAL, 5 * 256 + 2, kDecimal, SQL_C_NUMERIC,
     bytesOf(numeric(3, 1, 0, 125)), 19, ""},
    {"varchar date", CORVANE_TYPE_VARCHAR, 20, var("2024-01-15"), SQL_C_TYPE_DATE,
     date(2024, 1, 15), 6, ""},
    {"varchar time", CORVANE_TYPE_VARCHAR, 20, var("10:20:30"), SQL_C_TYPE_TIME, time(10, 20, 30),
     6, ""},
    {"varchar timestamp", CORVANE_TYPE_VARCHAR, 30, var("2024-01-15 10:20:30.5"),
     SQL_C_TYPE_TIMESTAMP, stamp(2024, 1, 15, 10, 20, 30, 500000000), 16, ""},
    {"varchar slong not a number", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_SLONG, "", 0,
     "22018"},
    {"varchar date not a date", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_TYPE_DATE, "", 0,
     "22018"},
    {"varchar time not a time", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_TYPE_TIME, "", 0,
     "22018"},
    {"varchar timestamp not one", CORVANE_TYPE_VARCHAR, 10, var("abc"), SQL_C_TYPE_TIMESTAMP, "",
     0, "22018"},
    // DATE
    {"date char", CORVANE_TYPE_DATE, 12, ints({2024, 1, 15}), SQL_C_CHAR, z("2024-01-15"), 10, ""},
    {"date date", CORVANE_TYPE_DATE, 12, ints({2024, 1, 15}), SQL_C_TYPE_DATE, date(2024, 1, 15), 6,
     ""},
    {"date timestamp", CORVANE_TYPE_DATE, 12, ints({2024, 1, 15}), SQL_C_TYPE_TIMESTAMP,
     stamp(2024, 1, 15, 0, 0, 0, 0), 16, ""},
    // TIME (into a timestamp it carries today's date: its own test)
    {"time wchar", CORVANE_TYPE_TIME, 12, ints({10, 20, 30}), SQL_C_WCHAR, wz("10:20:30"), 16, ""},
    {"time time", CORVANE_TYPE_TIME, 12, ints({10, 20, 30}), SQL_C_TYPE_TIME, time(10, 20, 30), 6,
     ""},
    // TIMESTAMP, QELTIMESTAMP
    {"timestamp char", CORVANE_TYPE_TIMESTAMP, 28, kStamp, SQL_C_CHAR,
     z("2024-01-15 10:20:30.987654"), 26, ""},
    {"timestamp date", CORVANE_TYPE_TIMESTAMP, 28, kStamp, SQL_C_TYPE_DATE, date(2024, 1, 15), 6,
     ""},
    {"timestamp time", CORVANE_TYPE_TIMESTAMP, 28, kStamp, SQL_C_TYPE_TIME, time(10, 20, 30), 6,
     ""},
    {"timestamp timestamp", CORVANE_TYPE_TIMESTAMP, 28, kStamp, SQL_C_TYPE_TIMESTAMP,
     stamp(2024, 1, 15, 10, 20, 30, 987654000), 16, ""},
    {"qel timestamp", CORVANE_TYPE_QELTIMESTAMP, 32, kQel, SQL_C_TYPE_TIMESTAMP,
     stamp(2024, 1, 15, 10, 20, 30, 987654321), 16, ""},
    {"qel char", CORVANE_TYPE_QELTIMESTAMP, 32, kQel, SQL_C_CHAR, z("2024-01-15 10:20:30.987654"),
     26, ""},
    // VARBINARY: B1, B2
    {"varbinary char", CORVANE_TYPE_VARBINARY, 8, var("\x0a\xff"), SQL_C_CHAR, z("0aff"), 4, ""},
    {"varbinary wchar", CORVANE_TYPE_VARBINARY, 8, var("\x0a\xff"), SQL_C_WCHAR, wz("0aff"), 8, ""},
    {"varbinary binary", CORVANE_TYPE_VARBINARY, 8, var("\x0a\xff"), SQL_C_BINARY, "\x0a\xff", 2,
     ""},
};

TEST_F(MatrixTest, EveryConvertingCell) {
  for (const Cell& k : kCells) {
    SCOPED_TRACE(k.name);
    // A fresh result for each cell also clears the ARD, so no binding or leftover byte from the
    // cell before can affect this one.
    result({{k.serverType, k.sqllen}});
    // The cell's value already has the stored layout, length prefix included where the type has
    // one, so it is copied as it is instead of going through putVar.
    std::memcpy(row(1, 0), k.value.data(), k.value.size());
    Converted c = run(k.cType);
    EXPECT_EQ(c.state, k.state);
    if (k.state[0]) {
      EXPECT_EQ(c.rc, SQL_ERROR);
      continue;
    }
    EXPECT_EQ(c.rc, SQL_SUCCESS);
    EXPECT_EQ(c.bytes, k.bytes);
    EXPECT_EQ(c.length, k.length);
  }
}

// A TIME into a timestamp carries today's date; the ARD's precision cuts a
// timestamp's text fraction.
TEST_F(MatrixTest, TimeIntoTimestampAndTimestampPrecision) {
  result({{CORVANE_TYPE_TIME, 12}});
  // The source has no date, so the conversion must supply one; the time fields pass through and
  // the nanoseconds are 0.
  std::memcpy(row(1, 0), ints({10, 20, 30}).data(), 12);
  CliDate today{};
  CliDateToday(&today);
  Converted c = run(SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(c.bytes, stamp(today.year, today.month, today.day, 10, 20, 30, 0));

  result({{CORVANE_TYPE_TIMESTAMP, 28}});
  std::memcpy(row(1, 0), kStamp.data(), kStamp.size());
  char text[40] = "";
  SQLLEN length = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  // result() freed the ARD records, so the record exists only once SQLBindCol has made it.
  // Precision 3 cuts .987654 to .987 without rounding, and the length is 19 + 1 + 3 = 23. Unlike a
  // cut caused by a short buffer, the length counts only the digits kept.
  DescRecordPeek(AsStatement(stmt)->CurrentArd, 1)->Precision = 3;
  EXPECT_EQ(convert(), SQL_SUCCESS);
  EXPECT_STREQ(text, "2024-01-15 10:20:30.987");
  EXPECT_EQ(length, 23);
}

// The dashes of the matrix: 22500 "Unsupported conversion", nothing written.
TEST_F(MatrixTest, DashesAreUnsupported) {
  struct Row {
    int32_t type, sqllen;
    std::string value;
    std::vector<int32_t> dashes;
  };
  // One C type stands for each numeric family: bit, tiny and long integers, floating point and
  // numeric. A pair that can convert must not be listed, which is why TIMESTAMP gets only
  // `numbers` and binary, and DATE leaves out the date and timestamp targets.
  const std::vector<int32_t> numbers = {SQL_C_BIT,   SQL_C_STINYINT, SQL_C_SLONG,
                                        SQL_C_DOUBLE, SQL_C_NUMERIC};
  const std::vector<int32_t> datetimes = {SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP};
  // Takes the first list by value, so it can append to its own copy and return it while the shared
  // lists above stay unchanged.
  auto join = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Row rows[] = {
      {CORVANE_TYPE_INTEGER, 4, i32(1), join({SQL_C_BINARY}, datetimes)},
      {CORVANE_TYPE_DOUBLE, 8, f64(1), join({SQL_C_BINARY}, datetimes)},
      {CORVANE_TYPE_DATE, 12, ints({2024, 1, 15}), join({SQL_C_BINARY, SQL_C_TYPE_TIME}, numbers)},
      {CORVANE_TYPE_TIME, 12, ints({1, 2, 3}), join({SQL_C_BINARY, SQL_C_TYPE_DATE}, numbers)},
      {CORVANE_TYPE_TIMESTAMP, 28, kStamp, join({SQL_C_BINARY}, numbers)},
      {CORVANE_TYPE_VARBINARY, 8, var("\x01"), join(numbers, datetimes)},
  };
  for (const Row& r : rows) {
    for (int32_t cType : r.dashes) {
      SCOPED_TRACE(std::to_string(r.type) + " into " + std::to_string(cType));
      result({{r.type, r.sqllen}});
      std::memcpy(row(1, 0), r.value.data(), r.value.size());
      Converted c = run(cType);
      EXPECT_EQ(c.rc, SQL_ERROR);
      EXPECT_EQ(c.state, "22500");
      EXPECT_NE(DiagMessage(SQL_HANDLE_STMT, stmt).find("Unsupported conversion"), std::string::npos);
      // Empty bytes mean that the 0x5A fill is intact: the pair is refused before anything reaches
      // the application's buffer.
      EXPECT_EQ(c.bytes, "");
    }
  }
}

// NULL: the NULL type and a NULL row give the indicator -1 and leave the
// buffer alone; without an indicator a data pointer fails with 22002.
TEST_F(MatrixTest, NullValues) {
  for (int32_t type : {CORVANE_TYPE_NULL, CORVANE_TYPE_INTEGER, CORVANE_TYPE_VARCHAR,
                       CORVANE_TYPE_TIMESTAMP, CORVANE_TYPE_CLOB}) {
    SCOPED_TRACE(type);
    // The one sqllen of 8 serves every type, TIMESTAMP included, because the row is NULL and the
    // test neither stores nor expects a value.
    result({{type, 8}});
    indicator(1, 0) = -1;
    Converted c = run(SQL_C_CHAR);
    EXPECT_EQ(c.rc, SQL_SUCCESS);
    EXPECT_EQ(c.length, SQL_NULL_DATA);
    EXPECT_EQ(c.bytes, "");
    // With a data pointer but nowhere to store SQL_NULL_DATA, the application could not learn that
    // the value is NULL, so the call must fail instead of leaving the buffer unexplained.
    char buffer[8];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_SUCCESS);
    EXPECT_EQ(convert(), SQL_ERROR);
    EXPECT_EQ(state(), "22002");
    // Without a data pointer and an indicator the column counts as unbound, so a NULL row is no
    // error.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(convert(), SQL_SUCCESS);
  }
}

// An unknown server type fails the column with HY004; a C type outside the
// list for a text source with HY003; an unbound column writes nothing; a
// missing IRD record or column gives 07009.
TEST_F(MatrixTest, RefusedColumns) {
  result({{99, 4}});
  EXPECT_EQ(run(SQL_C_SLONG).state, "HY004");
  result({{CORVANE_TYPE_VARCHAR, 8}});
  putVar(1, 0, "1");
  // The record is filled by hand so that a C type outside the list reaches the conversion without
  // passing through SQLBindCol. Setting State marks the record as bound; an unbound column would
  // succeed without looking at its C type.
  DescRecord* r = DescRecordGet(AsStatement(stmt)->CurrentArd, 1);
  DescRecordSetCType(r, 1234);
  r->State = kRecordBound;
  EXPECT_EQ(convert(), SQL_ERROR);
  EXPECT_EQ(state(), "HY003");
  DescRecordsFreeFrom(AsStatement(stmt)->CurrentArd, 0);
  EXPECT_EQ(convert(), SQL_SUCCESS);
  EXPECT_EQ(state(), "");
  // Column 2 lies past the single visible column. No column is bound at this point, so the number
  // is checked even when there is nothing to write.
  EXPECT_EQ(convert(2), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  EXPECT_NE(DiagMessage(SQL_HANDLE_STMT, stmt).find("Invalid column number"), std::string::npos);
  // Removes the description but leaves the result area in place, which separates this error from
  // the wrong column number above.
  DescRecordFree(AsStatement(stmt)->Ird, 1);
  EXPECT_EQ(convert(1), SQL_ERROR);
  EXPECT_NE(DiagMessage(SQL_HANDLE_STMT, stmt).find("Error in IRD record 1"), std::string::npos);
}

// SQL_C_DEFAULT resolves from the column's SQL type.
TEST_F(MatrixTest, DefaultCType) {
  result({{CORVANE_TYPE_INTEGER, 4}});
  put(1, 0, int32_t(77));
  Converted c = run(SQL_C_DEFAULT);
  EXPECT_EQ(c.bytes, i32(77));
  EXPECT_EQ(c.length, 4);
}

// ---------------------------------------------------------------- truncation

TEST_F(MatrixTest, TruncatedTextIsTerminatedWithItsFullLength) {
  result({{CORVANE_TYPE_VARCHAR, 10}});
  putVar(1, 0, "abc");
  // Sizes are in bytes and include the terminator: "abc" needs 4 as char and 8 as UTF-16. Binary
  // has no terminator, so 3 bytes are enough and a cut one is filled completely. The length is
  // that of the whole value in every case, which tells the application how much it missed.
  struct Case {
    int32_t cType;
    int64_t buffer;
    std::string bytes;
    SQLLEN length;
    const char* state;
  } cases[] = {
      {SQL_C_CHAR, 2, z("a"), 3, "01004"},
      {SQL_C_CHAR, 4, z("abc"), 3, ""},
      {SQL_C_CHAR, 3, z("ab"), 3, "01004"},
      {SQL_C_WCHAR, 4, wz("a"), 6, "01004"},
      {SQL_C_WCHAR, 8, wz("abc"), 6, ""},
      {SQL_C_BINARY, 2, "ab", 3, "01004"},
      {SQL_C_BINARY, 3, "abc", 3, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.cType) + "/" + std::to_string(k.buffer));
    Converted c = run(k.cType, k.buffer);
    // The conversion reports a cut through state 01004 alone, while its return code stays
    // SQL_SUCCESS.
    EXPECT_EQ(c.rc, SQL_SUCCESS);
    EXPECT_EQ(c.bytes, k.bytes);
    EXPECT_EQ(c.length, k.length);
    EXPECT_EQ(c.state, k.state);
  }
  // The same rule for a number's text.
  result({{CORVANE_TYPE_INTEGER, 4}});
  put(1, 0, int32_t(12345));
  Converted c = run(SQL_C_CHAR, 3);
  EXPECT_EQ(c.bytes, z("12"));
  EXPECT_EQ(c.length, 5);
  EXPECT_EQ(c.state, "01004");
  // And for hexadecimal text of bytes.
  result({{CORVANE_TYPE_VARBINARY, 8}});
  putVar(1, 0, "\x01\x02\x03");
  // Four bytes could hold three hex digits and a terminator, but a source byte is never split:
  // only "01" is written. The length is 6, two digits for each of the three bytes.
  c = run(SQL_C_CHAR, 4);
  EXPECT_EQ(c.bytes, z("01"));
  EXPECT_EQ(c.length, 6);
  EXPECT_EQ(c.state, "01004");
}

// A UTF-8 session: a cut never splits a character; UTF-16 output counts bytes.
TEST_F(MatrixTest, Utf8TextIntoWideAndCutAtACharacter) {
  AsConnection(dbc)->Netinfo.bUTF8 = 1;
  result({{CORVANE_TYPE_VARCHAR, 10}});
  // Four UTF-8 bytes but three characters; the middle one, U+00E9, becomes the single unit E9 00.
  // With its terminator the text needs 8 bytes. A 6-byte buffer holds two characters and the
  // terminator, and the reported length is 3 * 2 = 6.
  putVar(1, 0, "a\xc3\xa9z");
  Converted c = run(SQL_C_WCHAR, 6);
  EXPECT_EQ(c.bytes, std::string("a\0\xe9\0\0\0", 6));
  EXPECT_EQ(c.length, 6);
  EXPECT_EQ(c.state, "01004");
  c = run(SQL_C_WCHAR, 8);
  EXPECT_EQ(c.bytes, std::string("a\0\xe9\0z\0\0\0", 8));
  EXPECT_EQ(c.state, "");
}

// ---------------------------------------------------------------- ranges

TEST_F(MatrixTest, IntegerRangesAtBothEnds) {
  // `low` and `high` are the extreme values that must pass. For SQL_C_UBIGINT the top is INT64_MAX
  // and not UINT64_MAX, because the source column is a signed BIGINT.
  struct Case {
    int32_t cType;
    int64_t low, high;
    int32_t width;
  } cases[] = {
      {SQL_C_STINYINT, INT8_MIN, INT8_MAX, 1},  {SQL_C_UTINYINT, 0, UINT8_MAX, 1},
      {SQL_C_SSHORT, INT16_MIN, INT16_MAX, 2},  {SQL_C_USHORT, 0, UINT16_MAX, 2},
      {SQL_C_SLONG, INT32_MIN, INT32_MAX, 4},   {SQL_C_ULONG, 0, UINT32_MAX, 4},
      {SQL_C_SBIGINT, INT64_MIN, INT64_MAX, 8}, {SQL_C_UBIGINT, 0, INT64_MAX, 8},
  };
  result({{CORVANE_TYPE_BIGINT, 8}});
  for (const Case& k : cases) {
    for (int64_t v : {k.low, k.high}) {
      SCOPED_TRACE(std::to_string(k.cType) + " " + std::to_string(v));
      put(1, 0, v);
      Converted c = run(k.cType);
      EXPECT_EQ(c.rc, SQL_SUCCESS);
      EXPECT_EQ(c.length, k.width);
      EXPECT_EQ(c.bytes.size() <= size_t(k.width), true);
      int64_t back = 0;
      // Puts back any 0x5A bytes that run() took for fill, so that the full width can be read.
      std::string full = c.bytes + std::string(size_t(k.width) - c.bytes.size(), '\x5a');
      std::memcpy(&back, full.data(), size_t(k.width));
      if (k.width < 8) {
        bool isSigned = k.low < 0;
        // The bytes land at the low end of `back`, so a narrow signed value still lacks its sign
        // bits. For width 1 the shift is 56: 0x80 moves to the top and comes back as -128. An
        // unsigned value is shifted as uint64_t and stays 128.
        int shift = 64 - 8 * k.width;
        back = isSigned ? (back << shift) >> shift : int64_t(uint64_t(back) << shift >> shift);
      }
      EXPECT_EQ(back, v);
    }
    // SQL_C_SBIGINT covers every value of the source, so nothing lies past its ends. Leaving here
    // also keeps k.low - 1 below from overflowing at INT64_MIN.
    if (k.cType == SQL_C_SBIGINT) continue;
    // One step past each end must fail. INT64_MAX + 1 would overflow, so for SQL_C_UBIGINT the
    // second value is -1 again.
    for (int64_t v : {k.low - 1, k.high == INT64_MAX ? -1 : k.high + 1}) {
      SCOPED_TRACE(std::to_string(k.cType) + " past " + std::to_string(v));
      put(1, 0, v);
      Converted c = run(k.cType);
      EXPECT_EQ(c.rc, SQL_ERROR);
      EXPECT_EQ(c.state, "22003");
      EXPECT_EQ(c.bytes, "");
    }
  }
  // INTEGER 300 into a tiny integer is out of range, not its low byte.
  result({{CORVANE_TYPE_INTEGER, 4}});
  put(1, 0, int32_t(300));
  EXPECT_EQ(run(SQL_C_STINYINT).state, "22003");
}

TEST_F(MatrixTest, DoubleAndTextRanges) {
  result({{CORVANE_TYPE_DOUBLE, 8}});
  // The limits apply after the fraction is dropped: 255.9 fits an unsigned byte as 255, and -0.5
  // becomes 0, but 256.0 and -1.0 fail. INT64_MAX has no exact double and rounds up to 2^63, which
  // must be refused; 9223372036854774784 is the largest double below it. The same holds for 2^64
  // and 18446744073709549568.
  struct Case {
    double value;
    int32_t cType;
    const char* state;
  } cases[] = {{1e20, SQL_C_SLONG, "22003"},
               {-1e20, SQL_C_SBIGINT, "22003"},
               {9223372036854775808.0, SQL_C_SBIGINT, "22003"},
               {9223372036854774784.0, SQL_C_SBIGINT, ""},
               {18446744073709549568.0, SQL_C_UBIGINT, ""},
               {18446744073709551616.0, SQL_C_UBIGINT, "22003"},
               {-0.5, SQL_C_UBIGINT, ""},
               {-1.0, SQL_C_UBIGINT, "22003"},
               {std::nan(""), SQL_C_SLONG, "22003"},
               {1e300, SQL_C_FLOAT, "22003"},
               {255.9, SQL_C_UTINYINT, ""},
               {256.0, SQL_C_UTINYINT, "22003"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.value) + " into " + std::to_string(k.cType));
    put(1, 0, k.value);
    EXPECT_EQ(run(k.cType).state, k.state);
  }
  // A value above INT64_MAX shows that the unsigned target does not go through a signed 64-bit
  // integer; only the state was checked for it in the loop.
  put(1, 0, 18446744073709549568.0);
  Converted c = run(SQL_C_UBIGINT);
  uint64_t u = 0;
  std::memcpy(&u, c.bytes.append(8 - c.bytes.size(), '\x5a').data(), 8);
  EXPECT_EQ(u, 18446744073709549568ull);

  result({{CORVANE_TYPE_VARCHAR, 30}});
  // Text that is no number, the empty text included, gives 22018. A number too large for the
  // target gives 22003: 1e999 exceeds double, 1e39 exceeds float, and 9223372036854775808 is one
  // more than INT64_MAX.
  struct TextCase {
    const char* text;
    int32_t cType;
    const char* state;
  } texts[] = {{"abc", SQL_C_DOUBLE, "22018"},
               {"", SQL_C_DOUBLE, "22018"},
               {"1e999", SQL_C_DOUBLE, "22003"},
               {"1e39", SQL_C_FLOAT, "22003"},
               {"abc", SQL_C_SLONG, "22018"},
               {"9223372036854775808", SQL_C_SBIGINT, "22003"},
               {"-129", SQL_C_STINYINT, "22003"},
               {"-128", SQL_C_STINYINT, ""}};
  for (const TextCase& k : texts) {
    SCOPED_TRACE(k.text);
    putVar(1, 0, k.text);
    EXPECT_EQ(run(k.cType).state, k.state);
  }
}

// ---------------------------------------------------------------- binding layouts

// Three rows column-wise, row-wise and through a bind offset.
TEST_F(MatrixTest, ColumnWiseRowWiseAndOffsets) {
  result({{CORVANE_TYPE_INTEGER, 4}, {CORVANE_TYPE_VARCHAR, 8}}, 3);
  for (int32_t u = 0; u < 3; ++u) {
    put(1, u, int32_t(10 + u));
    // Row u holds u + 1 equal letters: "a", "bb", "ccc". Differing lengths and letters expose a
    // wrong stride or a wrong source row.
    putVar(2, u, std::string(size_t(u + 1), char('a' + u)));
  }
  // Row 1 still holds 11 as data, so code that ignored the indicator would deliver 11.
  indicator(1, 1) = -1;
  // Column-wise, 3 rows from bound row 0.
  int32_t numbers[3] = {};
  char texts[3][6] = {};
  SQLLEN numberLengths[3] = {}, textLengths[3] = {};
  // The buffer length 0 has no effect for a fixed-size type: the step between rows is the size of
  // the C type, 4 bytes. For the text column below, the step is the bound buffer length, 6.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, numbers, 0, numberLengths), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, texts, 6, textLengths), SQL_SUCCESS);
  EXPECT_EQ(convert(1, 0, 3), SQL_SUCCESS);
  EXPECT_EQ(convert(2, 0, 3), SQL_SUCCESS);
  EXPECT_EQ(numbers[0], 10);
  EXPECT_EQ(numbers[2], 12);
  EXPECT_EQ(numberLengths[0], 4);
  EXPECT_EQ(numberLengths[1], SQL_NULL_DATA);
  EXPECT_STREQ(texts[0], "a");
  EXPECT_STREQ(texts[1], "bb");
  EXPECT_STREQ(texts[2], "ccc");
  EXPECT_EQ(textLengths[2], 3);
  // Column-wise from bound row 1; a NULL row keeps its buffer.
  int32_t shifted[4] = {-5, -5, -5, -5};
  SQLLEN shiftedLengths[4] = {};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, shifted, 0, shiftedLengths), SQL_SUCCESS);
  EXPECT_EQ(convert(1, 1, 3), SQL_SUCCESS);
  EXPECT_EQ(shifted[0], -5);
  EXPECT_EQ(shifted[1], 10);
  EXPECT_EQ(shifted[2], -5);
  EXPECT_EQ(shiftedLengths[2], SQL_NULL_DATA);
  EXPECT_EQ(shifted[3], 12);
  EXPECT_EQ(shiftedLengths[3], 4);
  // Cut texts in a rowset: each terminated with its full length, one 01004.
  char narrow[3][3] = {};
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, narrow, 3, textLengths), SQL_SUCCESS);
  EXPECT_EQ(convert(2, 0, 3), SQL_SUCCESS);
  EXPECT_EQ(state(), "01004");
  EXPECT_STREQ(narrow[0], "a");
  EXPECT_STREQ(narrow[2], "cc");
  EXPECT_EQ(textLengths[2], 3);

  // Row-wise: one struct per row, and an offset that moves every address.
  struct Row {
    int32_t number;
    SQLLEN numberLength;
    char text[6];
    SQLLEN textLength;
  };
  Row rows[4] = {};
  // An offset of one struct sends the three source rows to rows[1] to rows[3], which is why the
  // array has four elements and rows[0] must stay zero.
  SQLLEN offset = sizeof(Row);
  OdbcDescriptor* ard = AsStatement(stmt)->CurrentArd;
  // A bind type other than column-wise is the distance in bytes between rows, for data and lengths
  // alike. sizeof(Row) includes the padding, so each step lands on the same member of the next
  // struct.
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
  // The descriptor keeps the address, not the value. Setting offset to 0 further down therefore
  // takes effect on the next conversion without a new bind, and the variable must outlive its use.
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].number, 0, &rows[0].numberLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].text, 6, &rows[0].textLength), SQL_SUCCESS);
  EXPECT_EQ(convert(1, 0, 3), SQL_SUCCESS);
  EXPECT_EQ(convert(2, 0, 3), SQL_SUCCESS);
  EXPECT_EQ(rows[0].number, 0);
  EXPECT_EQ(rows[1].number, 10);
  EXPECT_EQ(rows[2].numberLength, SQL_NULL_DATA);
  EXPECT_EQ(rows[3].number, 12);
  EXPECT_STREQ(rows[3].text, "ccc");
  EXPECT_EQ(rows[3].textLength, 3);
  // From source row 1 into bound row 0 (CurrentRow moved), past the rows held.
  AsStatement(stmt)->CurrentRow = 2;
  offset = 0;
  EXPECT_EQ(convert(1, 0, 2), SQL_NO_DATA);
  EXPECT_EQ(rows[0].number, 12);
}

// ---------------------------------------------------------------- SQL_NUMERIC_STRUCT

std::string toText(const SQL_NUMERIC_STRUCT& n, int scale = 0) {
  char buffer[200];
  NumericStructToText(buffer, &n, scale);
  return buffer;
}

TEST(NumericStructTest, ExamplesBothWays) {
  EXPECT_EQ(toText(numeric(1, 3, 1, 5)), "0.005");
  EXPECT_EQ(toText(numeric(1, 0, 1, 5)), "5.0");
  EXPECT_EQ(toText(numeric(3, 1, 0, 125)), "-12.5");
  EXPECT_EQ(toText(numeric(2, 0, 1, 0)), "0.0");
  EXPECT_EQ(toText(numeric(3, 0, 1, 125), 2), "1.25");
  EXPECT_EQ(toText(numeric(2, -2, 1, 12)), "1200.0");
  // precision and scale are the limits asked for, while `expected` holds what the text really
  // used. Extra fraction digits are dropped ("123.456" at scale 2 gives 12345). Whole digits past
  // the precision become zeros ("12345" at 3 gives 12300). Both limits 0 keep the text whole, and
  // text that is no number gives zero.
  struct Case {
    int precision, scale;
    const char* text;
    SQL_NUMERIC_STRUCT expected;
  } cases[] = {
      {10, 2, "123.456", numeric(5, 2, 1, 12345)},
      {10, 3, "-0.500", numeric(1, 1, 0, 5)},
      {10, 0, "42.9", numeric(2, 0, 1, 42)},
      {3, 0, "12345", numeric(5, 0, 1, 12300)},
      {10, 2, "abc", numeric(1, 0, 1, 0)},
      {10, 2, "0.000", numeric(1, 0, 1, 0)},
      {0, 0, "1.25", numeric(3, 2, 1, 125)},
      {10, 4, "  007.10", numeric(2, 1, 1, 71)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    SQL_NUMERIC_STRUCT n;
    NumericStructFromText(&n, k.precision, k.scale, k.text);
    // n starts uninitialized, so comparing all 19 bytes also proves that the routine sets the
    // unused high bytes of val.
    EXPECT_EQ(bytesOf(n), bytesOf(k.expected));
  }
  // 19 to 38 digits use all 16 bytes.
  SQL_NUMERIC_STRUCT big;
  NumericStructFromText(&big, 38, 0, "99999999999999999999999999999999999999");
  EXPECT_EQ(big.precision, 38);
  EXPECT_EQ(toText(big), "99999999999999999999999999999999999999.0");
}

std::string mpzText(const mpz_t v) {
  char* s = mpz_get_str(nullptr, 10, v);
  std::string out = s;
  // mpz_get_str allocates the string with GMP's own allocator, which a program can replace, so it
  // must be released by GMP's matching free function. That function also wants the size,
  // terminator included.
  void (*freeFunction)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freeFunction);
  freeFunction(s, std::strlen(s) + 1);
  return out;
}

// Random magnitudes of 1 to 38 digits and scales from -10 to 38, against GMP.
TEST(NumericStructTest, DifferentialAgainstGmp) {
  // Both generators have fixed seeds, so a failing iteration comes up again on the next run.
  std::mt19937_64 random(20261218);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 117);
  mpz_t m, ten, q, r, back;
  mpz_inits(m, ten, q, r, back, nullptr);
  for (int iteration = 0; iteration < 4000; ++iteration) {
    int digits = 1 + int(random() % 38);
    int scale = -10 + int(random() % 49);
    bool negative = random() % 2;
    mpz_ui_pow_ui(ten, 10, unsigned(digits));
    // Draws from 0 up to 10^digits - 1, so the magnitude may have fewer digits than n.precision
    // says and may be zero.
    mpz_urandomm(m, state, ten);
    SCOPED_TRACE(mpzText(m) + " scale " + std::to_string(scale));
    // Struct to text: the magnitude times 10^-scale, by GMP's division.
    SQL_NUMERIC_STRUCT n{};
    n.precision = SQLCHAR(digits);
    n.scale = SQLSCHAR(scale);
    n.sign = negative ? 0 : 1;
    // Order -1 with 1-byte words writes the lowest byte first, as val expects. For zero GMP writes
    // nothing, and the cleared struct already holds the right bytes. At most 38 digits always fit
    // in 16 bytes.
    mpz_export(n.val, nullptr, -1, 1, 0, 0, m);
    std::string expected = negative ? "-" : "";
    if (scale > 0) {
      mpz_ui_pow_ui(ten, 10, unsigned(scale));
      mpz_tdiv_qr(q, r, m, ten);
      std::string fraction = mpzText(r);
      // The remainder loses its leading zeros when printed, so they are put back up to the scale.
      // Magnitude 5 with scale 3 has quotient 0 and remainder 5, giving "0." + "00" + "5".
      expected += mpzText(q) + "." + std::string(size_t(scale) - fraction.size(), '0') + fraction;
    } else {
      // A zero or negative scale appends zeros to the whole part: 12 with scale -2 becomes
      // "1200.0".
      mpz_ui_pow_ui(ten, 10, unsigned(-scale));
      mpz_mul(q, m, mpz_sgn(m) ? ten : m);
      expected += mpzText(q) + ".0";
    }
    EXPECT_EQ(toText(n), expected);

    // Text to struct: a text of that value parsed with another scale s keeps
    // s fraction digits (dropped, not rounded) without trailing zeros.
    int s = -10 + int(random() % 49);
    SQL_NUMERIC_STRUCT parsed;
    NumericStructFromText(&parsed, 38, s, expected.c_str());
    // Fraction digits the text really has. The ".0" written for a scale of 0 or below counts as
    // none, since that zero would be dropped anyway.
    int textScale = scale > 0 ? scale : 0;
    int kept = s > 0 ? (s < textScale ? s : textScale) : 0;
    // value * 10^kept, truncated: m * 10^(kept - scale) for this text.
    mpz_set(q, m);
    // Example: m = 12345 with scale 3 is "12.345". For s = 2, kept is 2 and shift is -1, so m is
    // divided by 10 to 1234, which means 12.34. With scale -2 and kept 0, the shift is 2 and m is
    // multiplied by 100.
    int shift = kept - scale;
    if (shift >= 0) {
      mpz_ui_pow_ui(ten, 10, unsigned(shift));
      mpz_mul(q, q, ten);
    } else {
      mpz_ui_pow_ui(ten, 10, unsigned(-shift));
      mpz_tdiv_q(q, q, ten);
    }
    // Only zeros of the fraction are removed: 1250 with 3 kept digits becomes 125 with 2, but 1200
    // with none kept stays 1200. Zero is left out because it is divisible by 10 every time.
    while (kept > 0 && mpz_sgn(q) && mpz_divisible_ui_p(q, 10)) {
      mpz_tdiv_q_ui(q, q, 10);
      --kept;
    }
    if (!mpz_sgn(q)) kept = 0;
    mpz_import(back, 16, -1, 1, 0, 0, parsed.val);
    std::string magnitude = mpzText(q);
    // Whole parts can outgrow the struct: 38 digits with scale -10 make 48. Such values are
    // skipped here, after their struct-to-text half has been checked.
    if (magnitude.size() > 38) continue;  // more digits than the struct holds
    EXPECT_EQ(mpzText(back), magnitude) << expected << " scale " << s;
    EXPECT_EQ(parsed.scale, kept);
    EXPECT_EQ(parsed.precision, mpz_sgn(q) ? magnitude.size() : 1u);
    // The sign follows the text even when the value is zero or is cut to zero: "-0.0" still gives
    // sign 0.
    EXPECT_EQ(parsed.sign, negative ? 0 : 1);
  }
  mpz_clears(m, ten, q, r, back, nullptr);
  gmp_randclear(state);
}

TEST(NumericStructTest, CopyAsciiDigitsAndSizes) {
  DiagArea area{};
  DiagInit(&area);
  char buffer[8];
  const char16_t wideDigits[] = u"12.5";
  // The source length is in bytes: four UTF-16 units of 2 bytes make 8. The result counts the
  // characters copied, without the terminator.
  EXPECT_EQ(CopyAsciiDigits(&area, 3, buffer, sizeof buffer, wideDigits, 8, 2, true), 4);
  EXPECT_STREQ(buffer, "12.5");
  EXPECT_EQ(CopyAsciiDigits(&area, 3, buffer, 3, "12345", 5, 1, true), 2);
  EXPECT_STREQ(buffer, "12");
  // A byte outside ASCII cannot be part of a number, so the copy fails with -1 and records the
  // column number passed in.
  EXPECT_EQ(CopyAsciiDigits(&area, 3, buffer, sizeof buffer, "1\xe9", 2, 1, true), -1);
  EXPECT_STREQ(area.SqlState, "22003");
  EXPECT_EQ(area.ColumnNumber, 3);
  EXPECT_EQ(CTypeSize(SQL_C_NUMERIC), 19);
  EXPECT_EQ(CTypeSize(SQL_C_TYPE_TIMESTAMP), 16);
  EXPECT_EQ(CTypeSize(SQL_C_TYPE_DATE), 6);
  EXPECT_EQ(CTypeSize(SQL_C_UBIGINT), 8);
  // Character data has no fixed size, which 0 expresses; the step between its rows must come from
  // the bound buffer length.
  EXPECT_EQ(CTypeSize(SQL_C_CHAR), 0);
}

// ---------------------------------------------------------------- result areas

TEST(SqldaTest, RowWidthsCapacityAndRebuild) {
  // A VARCHAR row is the 4-byte length plus the text, padded: 4 + 10 and 4 + 9 both give 16.
  // DECIMAL(12,2) needs 14, two bytes more than its digits. DECIMAL(5,5) needs 8, three more, as
  // scale equals precision.
  EXPECT_EQ(SqldaRowWidth(CORVANE_TYPE_VARCHAR, 10), 16);
  EXPECT_EQ(SqldaRowWidth(CORVANE_TYPE_VARCHAR, 9), 16);
  EXPECT_EQ(SqldaRowWidth(CORVANE_TYPE_DECIMAL, 12 * 256 + 2), 14);
  EXPECT_EQ(SqldaRowWidth(CORVANE_TYPE_DECIMAL, 5 * 256 + 5), 8);
  EXPECT_EQ(SqldaRowWidth(CORVANE_TYPE_QELTIMESTAMP, 32), 32);
  EXPECT_EQ(SqldaRowWidth(CORVANE_TYPE_TIMESTAMP, 28), 28);
  DiagArea area{};
  DiagInit(&area);
  sqlda* a = SqldaNew(2);
  a->sqld = 2;
  a->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
  // An unknown type makes sizing fail and names the entry by its index. Once the type is
  // corrected, the same area can be sized again.
  a->sqlvar[1].sqltype = 77;
  EXPECT_EQ(SqldaSetRowCapacity(&area, a, 4), -1);
  EXPECT_STREQ(area.SqlState, "HY004");
  EXPECT_EQ(area.ColumnNumber, 1);
  a->sqlvar[1].sqltype = CORVANE_TYPE_CHAR;
  a->sqlvar[1].sqllen = 3;
  EXPECT_EQ(SqldaSetRowCapacity(&area, a, 4), 0);
  EXPECT_EQ(a->sqlrows, 4);
  SqldaMarkAllNull(a);
  // Index 3 is the last of the four rows, so the marking has to reach the end of the indicators.
  EXPECT_EQ(a->sqlvar[1].sqlind[3], -1);
  SqldaFree(a, true);
  EXPECT_EQ(SqldaNew(-1), nullptr);
}

// A rowset of texts goes through the word-at-a-time copy: a NUL ends a
// text wherever it stands, a cut keeps the full length.
TEST_F(MatrixTest, RowsetTextsEndAtTheirFirstNul) {
  // The NULs stand at offsets 8, 11 and 2: at the start of the second group of eight bytes, inside
  // it, and inside the first. The stored lengths run past them, so stopping at the stored length
  // would give wrong results. The arrays of 5 below must match the number of values.
  const std::string values[] = {"abcdefghij", std::string("abcdefgh\0xyz", 12),
                                std::string("abcdefghijk\0mno", 15), "abc",
                                std::string("ab\0defghijklmnopq", 18)};
  const int32_t rows = int32_t(std::size(values));
  result({{CORVANE_TYPE_VARCHAR, 32}}, rows);
  for (int32_t u = 0; u < rows; ++u) putVar(1, u, values[u]);
  const char* expected[] = {"abcdefghij", "abcdefgh", "abcdefghijk", "abc", "ab"};
  char texts[5][33];
  SQLLEN lengths[5] = {};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, texts, 33, lengths), SQL_SUCCESS);
  EXPECT_EQ(convert(1, 0, rows), SQL_SUCCESS);
  EXPECT_EQ(state(), "");
  for (int32_t u = 0; u < rows; ++u) {
    EXPECT_STREQ(texts[u], expected[u]);
    // The length counts up to the NUL and not the stored length: 8 instead of 12 for the second
    // value. Ending at a NUL is no truncation, so no 01004 is posted.
    EXPECT_EQ(lengths[u], SQLLEN(std::strlen(expected[u])));
  }
  // Ten bytes leave room for nine characters. "abcdefghij" is cut and reports 10; the third value
  // reports 11, its length up to the NUL, not the stored 15. The second one, with 8 characters,
  // fits.
  char narrow[5][10];
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, narrow, 10, lengths), SQL_SUCCESS);
  EXPECT_EQ(convert(1, 0, rows), SQL_SUCCESS);
  EXPECT_EQ(state(), "01004");
  EXPECT_STREQ(narrow[0], "abcdefghi");
  EXPECT_EQ(lengths[0], 10);
  EXPECT_STREQ(narrow[1], "abcdefgh");
  EXPECT_EQ(lengths[1], 8);
  EXPECT_STREQ(narrow[2], "abcdefghi");
  EXPECT_EQ(lengths[2], 11);
  EXPECT_STREQ(narrow[4], "ab");
}

}  // namespace
