#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/enf.h"
#include "loader/script/expr.h"

namespace rowbuffer_tests {

using namespace loader;

DATA_DESC Desc(int32_t type, bool nullable, int32_t precision, int32_t scale, int32_t width, uint32_t last = 0) {
  DATA_DESC d{};
  strcpy(d.name, "C1");
  d.alignment = AlignmentClassOfType(type);
  d.width = static_cast<uint16_t>(width);
  d.precision = static_cast<uint16_t>((precision << 8) | scale | (nullable ? 0x8000 : 0));
  d.reserved2 = last;
  return d;
}

std::string Encoded(const char* number) {
  CNUM v[kEncodedTextSize] = {};
  EnfFromText(v, number);
  return std::string(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), kEncodedTextSize));
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CliDatePictureSet(&l_.m_DatePicture, "dd.mm.yyyy"), 0);
    ASSERT_GE(CliTimePictureSet(&l_.m_TimePicture, "hh:mm:ss"), 0);
    l_.m_pSession = std::make_unique<LoaderSession>();
    l_.m_pSession->open = true;
    l_.m_pSession->net.Timezone = 1;
    BindWireSession(l_);
  }
  void TearDown() override { l_.m_pSession->open = false; }
  CDataLoader l_;
};

TEST_F(Convert, CheckRecordFromTheDescriptor) {
  RowColumn c = RowColumnOf(Desc(kSqlDecimal, true, 12, 3, 16, 7), kSqlDecimal, 16, 99);
  EXPECT_EQ(c.check.typeClass, 4u);
  EXPECT_TRUE(c.check.nullable);
  EXPECT_EQ(c.check.limit, 12);
  EXPECT_EQ(c.check.scale, 3);
  EXPECT_EQ(c.check.lastWord, 7u);
  EXPECT_EQ(c.name, "C1");
  RowColumn t = RowColumnOf(Desc(kSqlChar, false, 44, 0, 10), kSqlChar, 10, 8);
  EXPECT_EQ(t.check.typeClass, 1u);
  EXPECT_FALSE(t.check.nullable);
  EXPECT_EQ(t.check.limit, 8);  // the target's length
  EXPECT_EQ(t.check.scale, 0);
}

// (type, nullable, precision or target length, scale, width, column length,
// layout, value) -> code, stored bytes, cut, warning 122.
TEST_F(Convert, ValuesByClass) {
  const std::string null(1, kNullMarker);
  struct Case {
    int32_t type;
    bool nullable;
    int32_t limit, scale, width, length;
    bool columnLayout;
    std::string value;
    int32_t code;
    std::string stored;
    bool cut;
    int32_t rounded;
  } cases[] = {
      // Nulls: the marker or an empty value; refused where none is allowed.
      {kSqlInteger, true, 10, 0, 12, 12, false, null, 0, null, false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, false, "", 0, null, false, -1},
      {kSqlInteger, false, 10, 0, 12, 12, false, "", 94, "", false, -1},
      {kSqlChar, true, 8, 0, 8, 8, false, "   ", 0, null, false, -1},
      {kSqlChar, false, 8, 0, 8, 8, false, null, 94, "", false, -1},
      {kSqlBinary, true, 8, 0, 12, 8, false, null, 0, U32(0), false, -1},
      {kSqlDate, false, 10, 0, 10, 10, false, "", 94, "", false, -1},
      // Numbers: fitted first, then checked by precision and range.
      {kSqlInteger, true, 10, 0, 12, 12, false, "42", 0, "42", false, -1},
      {kSqlInteger, true, 5, 0, 12, 12, false, "+000042", 0, "42", false, -1},
      {kSqlInteger, true, 5, 0, 12, 12, false, "1234567", 96, "", false, -1},
      {kSqlSmallint, true, 5, 0, 12, 12, false, "40000", 97, "", false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, false, "4x", 95, "", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, false, "12.345", 0, "12.345", false, 3},
      {kSqlDecimal, true, 6, 2, 10, 10, false, "12.5", 0, "12.5", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, false, "12345.6", 96, "", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "12.5", 0, Encoded("12.5"), false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "1234567", 96, "", false, -1},
      {kSqlBigint, true, 19, 0, 24, 24, true, "-7", 0, Encoded("-7"), false, -1},
      // Character values: trimmed, cut to the column, NUL and limit refused.
      {kSqlChar, true, 8, 0, 8, 8, false, "abc  ", 0, "abc", false, -1},
      {kSqlChar, true, 8, 0, 6, 6, false, "abcdefghij", 0, "abcdef", true, -1},
      {kSqlChar, true, 4, 0, 8, 8, false, "abcdef", 75, "", false, -1},
      {kSqlChar, true, 8, 0, 8, 8, false, std::string("a\0b", 3), 76, "", false, -1},
      // Binary: a 4-byte length, cut to the column, the limit refused.
      {kSqlBinary, true, 8, 0, 12, 8, false, "xyz", 0, U32(3) + "xyz", false, -1},
      {kSqlBinary, true, 8, 0, 12, 6, false, "abcdefgh", 0, U32(6) + "abcdef", true, -1},
      {kSqlBinary, true, 4, 0, 12, 8, false, "abcdef", 98, "", false, -1},
      // Dates and times to the wire; the calendar gap is refused like a bad date.
      {kSqlDate, true, 10, 0, 10, 10, false, "31.01.2024 ", 0, "+20240131", false, -1},
      {kSqlDate, true, 10, 0, 10, 10, false, "2024-01-31", 89, "", false, -1},
      {kSqlDate, true, 10, 0, 10, 10, false, "10.09.1752", 89, "", false, -1},
      {kSqlDate, false, 10, 0, 10, 10, false, "10.09.1752", 89, "", false, -1},
      {kSqlTime, true, 17, 0, 17, 17, false, "23:59:59", 0, "235959000000+0100", false, -1},
  };
  const uint8_t* trim = nullptr;
  uint8_t blanks[256] = {};
  blanks[' '] = 1;
  trim = blanks;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value + " type " + std::to_string(k.type));
    bool numeric = k.type != kSqlChar && k.type != kSqlBinary && k.type != kSqlDate && k.type != kSqlTime;
    DATA_DESC d = Desc(k.type, k.nullable, numeric ? k.limit : 44, k.scale, k.width);
    RowColumn c = RowColumnOf(d, k.type, k.length, numeric ? 0 : k.limit);
    std::string slot(static_cast<size_t>(k.width), '\x55');
    ValueResult r;
    int32_t code =
        ConvertColumnValue(c, k.columnLayout, k.value.data(), static_cast<int32_t>(k.value.size()), trim, slot.data(), &r);
    ASSERT_EQ(code, k.code);
    if (code != 0) continue;
    EXPECT_EQ(slot.substr(0, static_cast<size_t>(r.stored)), k.stored);
    EXPECT_EQ(slot.find_first_not_of('\0', static_cast<size_t>(r.stored)), std::string::npos);  // zero-filled
    EXPECT_EQ(r.cut, k.cut);
    if (k.cut) EXPECT_EQ(r.fullLength, static_cast<int32_t>(k.value.size()));
    EXPECT_EQ(r.roundedFrom, k.rounded);
  }
}

TEST_F(Convert, ValueCodedColumnGetsTheShiftedInteger) {
  RowColumn c = RowColumnOf(Desc(kSqlInteger, true, 10, 0, 12, 1), kSqlInteger, 12, 0);
  char slot[12];
  ValueResult r;
  ASSERT_EQ(ConvertColumnValue(c, true, "5", 1, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0x80000005u));
  ASSERT_EQ(ConvertColumnValue(c, true, "-1", 2, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0x7FFFFFFFu));
  const char null = kNullMarker;
  ASSERT_EQ(ConvertColumnValue(c, true, &null, 1, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0));
  // The row layout keeps the text.
  ASSERT_EQ(ConvertColumnValue(c, false, "5", 1, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 1), "5");
}

}  // namespace rowbuffer_tests
