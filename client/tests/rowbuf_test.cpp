// Row arrays of multi-row areas, their accessors, the conversion of served
// values and QELFETCH text rows, fetch-block sizing and COMMAND function codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

// A multi-row area that gives its arrays back.
struct Rows {
  // The trailing () zeroes the whole area, so each sqldata and sqlind is null until
  // CliRowBufferAlloc fills them. sqln is set here but sqld stays 0; the tests that store QELFETCH
  // rows set it themselves.
  explicit Rows(std::initializer_list<std::pair<int32_t, int32_t>> columns) {
    bytes.reset(new uint8_t[SQLDASIZE(static_cast<int32_t>(columns.size()))]());
    area = reinterpret_cast<sqlda*>(bytes.get());
    area->sqln = static_cast<int32_t>(columns.size());
    int i = 0;
    for (auto [type, len] : columns) {
      area->sqlvar[i].sqltype = type;
      area->sqlvar[i].sqllen = len;
      ++i;
    }
  }
  // Frees whatever the sqln entries hold at that moment. A test that copies an entry into another
  // Rows must null the pointers in one of the two, or both destructors would free the same arrays.
  ~Rows() {
    for (int i = 0; i < area->sqln; ++i) {
      CliMemFree(area->sqlvar[i].sqldata);
      CliMemFree(area->sqlvar[i].sqlind);
    }
  }
  sqlvar* operator[](int i) { return &area->sqlvar[i]; }
  // Owns the storage; area is a typed view into it and is not freed on its own.
  std::unique_ptr<uint8_t[]> bytes;
  sqlda* area;
};

TEST(RowBuffer, ElementSizesAndAllocation) {
  // The VARCHAR element is larger than its 4-byte length prefix plus 10 characters (14), so rows
  // are stepped by element size, not by sqllen. A DECIMAL sqllen is precision * 256 + scale: 5,2
  // takes five digits, a sign and a point, so 7 bytes; with scale 5 a leading zero joins them, as
  // in "-0.12345", so 8.
  EXPECT_EQ(CliRowElementSize(CORVANE_TYPE_VARCHAR, 10), 16);
  EXPECT_EQ(CliRowElementSize(CORVANE_TYPE_DECIMAL, 5 * 256 + 2), 7);
  EXPECT_EQ(CliRowElementSize(CORVANE_TYPE_DECIMAL, 5 * 256 + 5), 8);
  EXPECT_EQ(CliRowElementSize(CORVANE_TYPE_TIMESTAMP, 0), 28);
  EXPECT_EQ(CliRowElementSize(5, 4), -1);
  Rows r({{CORVANE_TYPE_INTEGER, 4}, {CORVANE_TYPE_NULL, 0}, {CORVANE_TYPE_CHAR, 8}});
  engapica ca{};
  ASSERT_EQ(CliRowBufferAlloc(&ca, r.area, 3), 0);
  EXPECT_EQ(r.area->sqlrows, 3);
  EXPECT_NE(r[0]->sqldata, nullptr);
  EXPECT_EQ(r[1]->sqldata, nullptr);  // nothing for a NULL column
  ASSERT_EQ(CliRowBufferAlloc(&ca, r.area, 5), 0);  // the old arrays are replaced
  Rows bad({{CORVANE_TYPE_INTEGER, 4}, {5, 4}});
  EXPECT_EQ(CliRowBufferAlloc(&ca, bad.area, 2), -10000);
  // Columns count from 0 in this message: the refused type 5 is the second entry.
  EXPECT_STREQ(ca.szError, "Internal error: invalid datatype (column 1)");
  EXPECT_EQ(CliRowBufferAlloc(&ca, nullptr, 2), 0);
}

TEST(RowBuffer, Accessors) {
  Rows r({{CORVANE_TYPE_CHAR, 6}, {CORVANE_TYPE_VARCHAR, 4}, {CORVANE_TYPE_CHAR, 10}, {CORVANE_TYPE_BIGINT, 8},
          {CORVANE_TYPE_SMALLINT, 2}, {CORVANE_TYPE_DOUBLE, 8}});
  engapica ca{};
  ASSERT_EQ(CliRowBufferAlloc(&ca, r.area, 2), 0);
  char text[64];
  CliColumnSetText(r[0], 1, "ab");
  // Row 1 starts 1 * 6 bytes into the array. The text is padded with blanks up to sqllen, and
  // CliColumnGetText takes them off again.
  EXPECT_EQ(std::string(static_cast<char*>(r[0]->sqldata) + 6, 6), "ab    ");
  EXPECT_STREQ(CliColumnGetText(r[0], 1, text), "ab");
  CliColumnSetText(r[1], 0, "toolong");
  EXPECT_STREQ(CliColumnGetText(r[1], 0, text), "tool");  // cut to sqllen
  // CHAR into VARCHAR and back, up to the first zero byte.
  std::memcpy(static_cast<char*>(r[0]->sqldata), "xy\0zzz", 6);
  // The memcpy bypasses the setters, so the indicator is cleared by hand to make row 0 count as a
  // value.
  r[0]->sqlind[0] = 0;
  CliColumnCopy(r[2], 0, r[0]);
  EXPECT_EQ(r[2]->sqlind[0], 0);
  EXPECT_STREQ(CliColumnGetText(r[2], 0, text), "xy");
  CliColumnSetText(r[1], 1, "tool");
  // Copies four characters over "ab    ". The two blanks expected below were left by the earlier
  // CliColumnSetText on this row, so the check depends on that call coming first.
  CliColumnCopy(r[0], 1, r[1]);
  EXPECT_EQ(std::string(static_cast<char*>(r[0]->sqldata) + 6, 6), "tool  ");  // only the stored length is written
  CliColumnSetNull(r[1], 0);
  CliColumnCopy(r[2], 0, r[1]);
  EXPECT_EQ(CliColumnGetIndicator(r[2], 0), -1);
  EXPECT_STREQ(CliColumnGetText(r[2], 0, text), "");
  // Numbers.
  CliColumnSetInt(r[3], 0, (int64_t{5} << 32) | 7);
  // The stored value is 5 * 2^32 + 7 and just the low 32 bits come back; the whole BIGINT has to
  // be read from sqldata.
  EXPECT_EQ(CliColumnGetInt(r[3], 0), 7);
  CliColumnSetInt(r[4], 1, -3);
  EXPECT_EQ(CliColumnGetInt(r[4], 1), -3);
  CliColumnSetDouble(r[5], 0, 2.5);
  double d = 0;
  std::memcpy(&d, r[5]->sqldata, 8);
  EXPECT_EQ(d, 2.5);
  // A stored -1 would read the same, so the result alone does not reveal a wrong type.
  EXPECT_EQ(CliColumnGetInt(r[5], 0), -1);  // not an integer type
  CliColumnSetText(r[3], 1, "7");            // not a text type: NULL
  EXPECT_EQ(CliColumnGetIndicator(r[3], 1), -1);
  sqlvar bare{};
  bare.sqltype = CORVANE_TYPE_INTEGER;
  CliColumnSetInt(&bare, 0, 1);  // no arrays: nothing happens
  EXPECT_EQ(CliColumnGetIndicator(&bare, 0), -1);
}

}  // namespace

namespace {

class Convert : public ::testing::Test {
 protected:
  // Dates and decimals are turned into text through the session's pictures, so these are set
  // before each test; a failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_GE(CliDatePictureSet(&session->stDatePicture, ""), 0);
    ASSERT_GE(CliTimePictureSet(&session->stTimePicture, ""), 0);
    ASSERT_GE(CliDecimalPictureSet(&session->stDecimalPicture, ""), 0);
  }
  // One value of `source` (row 0) into a fresh target entry of type/len.
  int32_t convert(Rows& source, int32_t type, int32_t len, std::string* out) {
    // The target frees its arrays on return, so the caller gets a copy of the raw element, with
    // any length prefix, padding and zero bytes. The copy is made even when the conversion fails,
    // so out means something only when the result is 0.
    Rows target({{type, len}});
    EXPECT_EQ(CliRowBufferAlloc(&ca, target.area, 1), 0);
    // Cleared so that the error text and state read afterwards come from this conversion and not
    // from an earlier one.
    ca = engapica{};
    // The 3 is the column number that the messages report as "(column 3)"; it need not match the
    // entry's place in the area.
    int32_t rc = CliColumnConvert(&ca, session.get(), target[0], 0, source[0], 0, 3, 1, 0);
    int64_t size = CliRowElementSize(type, len);
    out->assign(static_cast<const char*>(target[0]->sqldata), static_cast<size_t>(size));
    return rc;
  }
  std::unique_ptr<CliSession> session = std::make_unique<CliSession>();
  engapica ca{};
};

TEST_F(Convert, NumbersThatDoNotFitAreRefused) {
  Rows integer({{CORVANE_TYPE_INTEGER, 4}});
  ASSERT_EQ(CliRowBufferAlloc(&ca, integer.area, 1), 0);
  CliColumnSetInt(integer[0], 0, 70000);
  std::string out;
  EXPECT_EQ(convert(integer, CORVANE_TYPE_SMALLINT, 2, &out), -10000);
  EXPECT_STREQ(ca.szError, "Numeric value out of range (column 3)");
  EXPECT_STREQ(ca.szSQLState, "22003");
  EXPECT_EQ(convert(integer, CORVANE_TYPE_BIGINT, 8, &out), 0);
  EXPECT_EQ(convert(integer, CORVANE_TYPE_CHAR, 5, &out), 0);
  EXPECT_EQ(out, "70000");
  EXPECT_EQ(convert(integer, CORVANE_TYPE_CHAR, 4, &out), -10000);  // the text would lose a digit
  EXPECT_STREQ(ca.szSQLState, "22003");
  CliColumnSetInt(integer[0], 0, -300);
  EXPECT_EQ(convert(integer, CORVANE_TYPE_SMALLINT, 2, &out), 0);
  // -300 is 0xFED4, stored low byte first as D4 FE. The uint8_t casts stop a negative char from
  // spreading its sign bits into the high byte.
  EXPECT_EQ(static_cast<int16_t>((uint8_t(out[1]) << 8) | uint8_t(out[0])), -300);

  Rows real({{CORVANE_TYPE_DOUBLE, 8}});
  ASSERT_EQ(CliRowBufferAlloc(&ca, real.area, 1), 0);
  CliColumnSetDouble(real[0], 0, 1.5);
  EXPECT_EQ(convert(real, CORVANE_TYPE_CHAR, 10, &out), -10000);  // "%22.14e" needs 20 characters
  EXPECT_STREQ(ca.szSQLState, "22003");
  // At width 20 the two leading blanks of "%22.14e" are dropped to make the number fit. At 24 they
  // are kept and two more blanks are added behind.
  EXPECT_EQ(convert(real, CORVANE_TYPE_CHAR, 20, &out), 0);
  EXPECT_EQ(out, "1.50000000000000e+00");
  EXPECT_EQ(convert(real, CORVANE_TYPE_CHAR, 24, &out), 0);
  EXPECT_EQ(out, "  1.50000000000000e+00  ");
  CliColumnSetDouble(real[0], 0, 1e300);
  // 1e300 is far above the largest float, about 3.4e38.
  EXPECT_EQ(convert(real, CORVANE_TYPE_REAL, 4, &out), -10000);
}

TEST_F(Convert, TextsNullsAndRefusals) {
  Rows text({{CORVANE_TYPE_VARCHAR, 10}});
  ASSERT_EQ(CliRowBufferAlloc(&ca, text.area, 1), 0);
  CliColumnSetText(text[0], 0, "abcdef");
  std::string out;
  EXPECT_EQ(convert(text, CORVANE_TYPE_CHAR, 4, &out), 0);
  EXPECT_EQ(out, "abcd");  // texts are still cut
  EXPECT_EQ(convert(text, CORVANE_TYPE_VARCHAR, 8, &out), 0);
  // A VARCHAR element starts with its length as four little-endian bytes, here 6, and the text
  // follows without padding in front.
  EXPECT_EQ(out.substr(0, 10), std::string("\x06\0\0\0abcdef", 10));
  EXPECT_EQ(convert(text, CORVANE_TYPE_INTEGER, 4, &out), -10000);
  EXPECT_STREQ(ca.szError, "Invalid type conversion (column 3)");
  {
    Rows negative({{CORVANE_TYPE_CHAR, 4}});
    ASSERT_EQ(CliRowBufferAlloc(&ca, negative.area, 1), 0);
    // Changed after the allocation, so the arrays exist and it is the conversion itself that has
    // to refuse the length.
    negative[0]->sqllen = -1;
    EXPECT_EQ(CliColumnConvert(&ca, session.get(), negative[0], 0, text[0], 0, 2, 1, 0), -10000);
    EXPECT_STREQ(ca.szError, "Invalid sqllen for sqltype (column 2)");
  }

  // NULL: an indicator of -1, or a refusal when the target has no indicator.
  CliColumnSetNull(text[0], 0);
  Rows target({{CORVANE_TYPE_CHAR, 4}, {CORVANE_TYPE_NULL, 0}});
  ASSERT_EQ(CliRowBufferAlloc(&ca, target.area, 1), 0);
  EXPECT_EQ(CliColumnConvert(&ca, session.get(), target[0], 0, text[0], 0, 0, 1, 0), 0);
  EXPECT_EQ(target[0]->sqlind[0], -1);
  EXPECT_EQ(CliColumnConvert(&ca, session.get(), target[1], 0, text[0], 0, 1, 1, 0), 0);  // type 0: skipped
  // The pointer is nulled after the free both to set up the refusal and to keep the Rows
  // destructor from freeing it again.
  CliMemFree(target[0]->sqlind);
  target[0]->sqlind = nullptr;
  EXPECT_EQ(CliColumnConvert(&ca, session.get(), target[0], 0, text[0], 0, 0, 1, 0), -10000);
  EXPECT_STREQ(ca.szError, "sqlind is null for NULL data (column 0)");
}

TEST_F(Convert, DatesAndDecimalsThroughThePictures) {
  Rows date({{CORVANE_TYPE_DATE, 12}, {CORVANE_TYPE_DECIMAL, 5 * 256 + 2}});
  ASSERT_EQ(CliRowBufferAlloc(&ca, date.area, 1), 0);
  CliDate day{2024, 2, 29};
  std::memcpy(date[0]->sqldata, &day, sizeof day);
  // Six characters go into a 7-byte element without a terminator. No setter touches the indicators
  // here, so the test also relies on freshly allocated rows not counting as NULL.
  std::memcpy(date[1]->sqldata, "-12.50", 6);
  std::string out;
  EXPECT_EQ(convert(date, CORVANE_TYPE_CHAR, 12, &out), 0);
  char expect[kCliDateTextSize];
  CliDateFormat(expect, &session->stDatePicture, &day);
  EXPECT_EQ(out.substr(0, std::strlen(expect)), expect);
  Rows decimal({{CORVANE_TYPE_DECIMAL, 5 * 256 + 2}});
  // convert() reads entry 0 of its source, so the decimal moves into a Rows of its own. That one
  // was never allocated, so nothing is lost by overwriting its entry; nulling the old pointers
  // hands over ownership.
  decimal.area->sqlvar[0] = date.area->sqlvar[1];
  date.area->sqlvar[1].sqldata = nullptr;
  date.area->sqlvar[1].sqlind = nullptr;
  EXPECT_EQ(convert(decimal, CORVANE_TYPE_CHAR, 8, &out), 0);
  EXPECT_EQ(out, "-12.50  ");
  EXPECT_EQ(convert(decimal, CORVANE_TYPE_CHAR, 3, &out), -10000);
  EXPECT_STREQ(ca.szSQLState, "22003");
  // Precision 9 with scale 2 makes an 11-byte element, so the six characters are followed by five
  // zero bytes. Precision 3 is refused below because 12.50 has four digits.
  EXPECT_EQ(convert(decimal, CORVANE_TYPE_DECIMAL, 9 * 256 + 2, &out), 0);
  EXPECT_EQ(out, std::string("-12.50\0\0\0\0\0", 11));
  EXPECT_EQ(convert(decimal, CORVANE_TYPE_DECIMAL, 3 * 256 + 2, &out), -10000);
  EXPECT_STREQ(ca.szError, "Cannot convert DECIMAL because of invalid sqllen (column 3)");
}

}  // namespace

namespace {

TEST_F(Convert, QelTextRows) {
  Rows buffer({{CORVANE_TYPE_INTEGER, 4}, {CORVANE_TYPE_VARCHAR, 8}, {CORVANE_TYPE_DECIMAL, 5 * 256 + 2}});
  // Rows fills in sqln but not sqld, the number of columns in use.
  buffer.area->sqld = 3;
  ASSERT_EQ(CliRowBufferAlloc(&ca, buffer.area, 4), 0);
  // Two rows of three zero-terminated fields. The last field is the digit 0, written \x30 because
  // "\00" would be read as one octal escape. The length passed leaves out the terminator that the
  // compiler adds.
  const char rows[] = "12\0abc\0-1.5\0\x7F\0\x7Fx\0\x30\0";
  ASSERT_EQ(CliQelRowsStore(&ca, session.get(), buffer.area, rows, sizeof rows - 1, 2), 0) << ca.szError;
  // The area had room for 4 rows; sqlrows now tells how many were stored.
  EXPECT_EQ(buffer.area->sqlrows, 2);
  char text[32];
  EXPECT_EQ(CliColumnGetInt(buffer[0], 0), 12);
  EXPECT_STREQ(CliColumnGetText(buffer[1], 0, text), "abc");
  // The text is brought to the column's scale of 2, so "-1.5" gains a digit and "0" in the next
  // row, 7 bytes on, becomes "0.00".
  EXPECT_EQ(std::string(static_cast<char*>(buffer[2]->sqldata), 7), std::string("-1.50\0\0", 7));
  EXPECT_EQ(CliColumnGetIndicator(buffer[0], 1), -1);  // 0x7F alone is NULL
  EXPECT_STREQ(CliColumnGetText(buffer[1], 1, text), "\x7Fx");  // 0x7F and more is a text
  EXPECT_EQ(std::string(static_cast<char*>(buffer[2]->sqldata) + 7, 4), "0.00");

  ASSERT_EQ(CliRowBufferAlloc(&ca, buffer.area, 4), 0);
  // The literal is split so that the zero byte and the digit 1 are not read together as the escape
  // \01.
  const char bad[] = "70000x\0a\0" "1\0";
  EXPECT_EQ(CliQelRowsStore(&ca, session.get(), buffer.area, bad, sizeof bad - 1, 1), -10000);
  // This message counts columns from 1, unlike the one from CliRowBufferAlloc.
  EXPECT_STREQ(ca.szError, "could not convert fixed point integer data (column 1): 70000x");
  const char wide[] = "70000\0a\0" "1\0";
  Rows small({{CORVANE_TYPE_SMALLINT, 2}});
  small.area->sqld = 1;
  ASSERT_EQ(CliRowBufferAlloc(&ca, small.area, 1), 0);
  // The length 6 passes just "70000" and its zero byte. Wrapped to 16 bits it would have been
  // stored as 4464.
  EXPECT_EQ(CliQelRowsStore(&ca, session.get(), small.area, wide, 6, 1), -10000);  // never wrapped
  // The second field has no closing zero byte and the third is absent, so the data ends in the
  // middle of a row.
  const char cut[] = "1\0ab";
  EXPECT_EQ(CliQelRowsStore(&ca, session.get(), buffer.area, cut, sizeof cut - 1, 1), -10000);
  EXPECT_STREQ(ca.szError, "Invalid packet size");
}

}  // namespace

namespace {

TEST(FetchBlock, RowsPerBlock) {
  CliSession session{};
  // With 1000 bytes, rows of 300 give 1000 / 300 = 3 per block, and a row of 5000 still gives 1. A
  // requested row count is not held to this size, but is capped at 65535; a row limit or the
  // one-row flag lowers the result.
  session.FetchBufferSize = 1000;
  engapica ca{};
  struct {
    int64_t rowSize;
    int32_t fetchRows;
    int64_t rowLimit;
    int32_t oneRow;
    int32_t code, rows;
  } cases[] = {
      {300, 0, 0, 0, 0, 3},
      {300, 0, 2, 0, 0, 2},
      {300, 100000, 0, 0, 0, 65535},
      {5000, 0, 0, 0, 0, 1},
      {300, 50, 0, 1, 0, 1},
      {int64_t{1} << 33, 0, 0, 0, -10001, 0},  // a row wider than any reply
      {8192, 65535, 0, 0, -10001, 0},           // 512 MiB of rows
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the 0 expected on failure shows that the call wrote it.
    int32_t rows = -1;
    EXPECT_EQ(CliFetchRowsPerBlock(&ca, &session, c.rowSize, c.fetchRows, c.rowLimit, c.oneRow, &rows), c.code)
        << c.rowSize;
    EXPECT_EQ(rows, c.rows) << c.rowSize;
  }
}

}  // namespace

namespace {

TEST(CommandFunction, KindsAndTransactionEnds) {
  CliSession session{};
  engapica ca{};
  struct {
    int32_t command, code, columns, function;
  } cases[] = {{23, 10001, 0, 4}, {23, 10009, 0, 13}, {23, 0, 3, 1}, {23, 0, 0, 0}, {23, 10072, 0, 10},
               {25, 10001, 0, 0}, {23, -5, 0, 0}};
  for (const auto& c : cases) {
    // An input as well: with code 0, the column count decides between function 1 (columns present)
    // and 0.
    ca.nColumns = c.columns;
    EXPECT_EQ(CliCommandFunction(&ca, &session, c.command, c.code, 0), c.function) << c.code;
    EXPECT_EQ(ca.Function, c.function);
  }
  // Code 10021 clears this flag unless the last argument is 1. The keeping call has to run first,
  // since afterwards the flag would be 0 either way.
  session.bUncommitted = 1;
  EXPECT_EQ(CliCommandFunction(&ca, &session, 23, 10021, 1), 21);
  EXPECT_EQ(session.bUncommitted, 1);  // kept on request
  EXPECT_EQ(CliCommandFunction(&ca, &session, 23, 10021, 0), 21);
  EXPECT_EQ(session.bUncommitted, 0);
}

}  // namespace

namespace {

// Numbers into CHAR read exactly as printf writes them ("%d", "%22.14e", "%12.5e").
TEST_F(Convert, NumberTextsMatchPrintf) {
  Rows real({{CORVANE_TYPE_DOUBLE, 8}, {CORVANE_TYPE_REAL, 4}, {CORVANE_TYPE_BIGINT, 8}});
  ASSERT_EQ(CliRowBufferAlloc(&ca, real.area, 1), 0);
  const double values[] = {0.0, -0.0, 1.5, -17.25, 1e300, -2.5e-300, 123456789.123456789, 1.0 / 3,
                           HUGE_VAL, -HUGE_VAL, NAN, 4.9e-324};
  for (double v : values) {
    CliColumnSetDouble(real[0], 0, v);
    CliColumnSetDouble(real[1], 0, v);
    // 1e300, the infinities and NAN become -1, because casting them to int64_t would be undefined.
    CliColumnSetInt(real[2], 0, static_cast<int64_t>(std::isfinite(v) && std::fabs(v) < 9e18 ? v * 1000 : -1));
    char expect[64];
    std::string out;
    std::snprintf(expect, sizeof expect, "%22.14e", v);
    ASSERT_EQ(convert(real, CORVANE_TYPE_CHAR, 22, &out), 0);
    // The longest text, "-2.50000000000000e-300", fills the 22 characters exactly. The min keeps
    // the unsigned subtraction from going below zero.
    EXPECT_EQ(out, std::string(expect) + std::string(22 - std::min<size_t>(22, std::strlen(expect)), ' ')) << v;
    float f = static_cast<float>(v);
    std::snprintf(expect, sizeof expect, "%12.5e", static_cast<double>(f));
    Rows single({{CORVANE_TYPE_REAL, 4}});
    // Borrows the arrays of real, since convert() reads entry 0. The pointers are nulled at the
    // end of each pass so that real alone frees them.
    single.area->sqlvar[0] = real.area->sqlvar[1];
    ASSERT_EQ(convert(single, CORVANE_TYPE_CHAR, 12, &out), 0) << v;
    EXPECT_EQ(out, std::string(expect) + std::string(12 - std::min<size_t>(12, std::strlen(expect)), ' ')) << v;
    single.area->sqlvar[0] = real.area->sqlvar[2];
    int64_t whole = 0;
    // Reads all 64 bits; 123456789.123456789 * 1000 is already too large for the 32 that
    // CliColumnGetInt returns.
    std::memcpy(&whole, real.area->sqlvar[2].sqldata, 8);
    std::snprintf(expect, sizeof expect, "%lld", static_cast<long long>(whole));
    // 20 characters hold any int64_t, the lowest one with its sign included.
    ASSERT_EQ(convert(single, CORVANE_TYPE_CHAR, 20, &out), 0);
    EXPECT_EQ(out.substr(0, std::strlen(expect)), expect);
    single.area->sqlvar[0].sqldata = nullptr;
    single.area->sqlvar[0].sqlind = nullptr;
  }
}

}  // namespace
