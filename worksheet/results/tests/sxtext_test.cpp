// The statement worker's layout and text output as tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "worksheet/results/sxtext.h"

namespace {

// Sets only what a driver would report; the bind length, width and offset are left for
// SxLayoutColumns to work out.
SxColumn Column(const char* label, int16_t type, uint32_t display) {
  SxColumn c;
  c.label = label, c.sqlType = type, c.displaySize = display;
  return c;
}

TEST(SxText, BindLengthsWidthsStrideAndBlocks) {
  ResultViewSettings s{};
  // The bind length is the display size plus a terminator, rounded up to even and capped at 65536:
  // 9 gives 10, and 10 gives 12. The width is the largest of that, the label plus one and the null
  // text plus one, so "(null value)" gives 13. A truncation of 5 brings a wider column down to 6.
  struct Case {
    uint32_t display, truncate;
    const char* label;
    const char* nullValue;
    uint32_t bind, width;
  } cases[] = {
      {9, 0, "A", "", 10, 10},  {10, 0, "A", "", 12, 12},          {20, 5, "A", "", 22, 6},
      {2, 0, "LONGLABEL", "", 4, 10}, {2, 0, "A", "(null value)", 4, 13}, {200000, 0, "A", "", 65536, 65536},
  };
  for (const Case& c : cases) {
    s.TruncateCol = c.truncate;
    snprintf(s.NullValue, sizeof s.NullValue, "%s", c.nullValue);
    std::vector<SxColumn> columns{Column(c.label, kSqlInteger, c.display)};
    SxLayoutColumns(columns, s);
    EXPECT_EQ(columns[0].bindLength, c.bind) << c.display << " " << c.label;
    EXPECT_EQ(columns[0].width, c.width) << c.display << " " << c.label;
  }
  // Rows are limited by the size of a block: of the 1000 asked for, 838 fit at 10000 bytes each
  // and all fit at 100. A single row larger than a block still gives 1, never 0.
  EXPECT_EQ(SxRowsPerBlock(10000, 1000), 838u);
  EXPECT_EQ(SxRowsPerBlock(100, 1000), 1000u);
  EXPECT_EQ(SxRowsPerBlock(20000000, 10), 1u);
  s = ResultViewSettings{};
  std::vector<SxColumn> two{Column("a", kSqlInteger, 9), Column("b", 12, 5)};
  SxLayoutColumns(two, s);
  // Each column adds its bind length and four more bytes, 24 in all. The second offset is 10, not
  // 14, so the extra bytes do not lie between the columns' data.
  EXPECT_EQ(SxRowStride(two), 10u + 4 + 6 + 4);
  EXPECT_EQ(two[1].offset, 10u);
}

TEST(SxText, HeaderDashesAndRows) {
  ResultViewSettings s{};
  snprintf(s.NullValue, sizeof s.NullValue, "%s", "NULL");
  std::vector<SxColumn> columns{Column("A", kSqlInteger, 3), Column("NAME", 12, 5)};
  SxLayoutColumns(columns, s);  // widths 5 and 6
  EXPECT_EQ(SxHeaderLine(columns), "A    NAME  \r\n");
  // Each column gets one dash less than its width, then the separating blank: 4 and 5 dashes.
  EXPECT_EQ(SxDashLine(columns), "---- ----- \r\n");
  // The last column keeps its padding; CR LF take its separating blank.
  EXPECT_EQ(SxRowLine(columns, {"1", "x"}, {1, 1}, s), "   1 x    \r\n");
  // A length of -1 marks a null, and the NullValue text is printed in its place.
  EXPECT_EQ(SxRowLine(columns, {"", ""}, {-1, -1}, s), "NULL NULL \r\n");
  // Too long for the width: cut with "*"; TruncateCol 5 on 20 characters.
  s.TruncateCol = 5;
  std::vector<SxColumn> cut{Column("T", 12, 20)};
  SxLayoutColumns(cut, s);
  EXPECT_EQ(cut[0].width, 6u);
  // A width of 6 leaves five places, which hold four characters and the star.
  EXPECT_EQ(SxRowLine(cut, {"abcdefghij"}, {10}, s), "abcd*\r\n");
  // A label longer than its width: cut to width - 2 and "* ".
  std::vector<SxColumn> label{Column("LONGNAME", 12, 2)};
  s.TruncateCol = 0;
  SxLayoutColumns(label, s);
  // The layout would have widened the column to fit its label, so the width is narrowed by hand: 5
  // - 2 leaves "LON" before the star and blank.
  label[0].width = 5;
  EXPECT_EQ(SxHeaderLine(label), "LON* \r\n");
}

TEST(SxText, FloatConversionByMode) {
  ResultViewSettings s{};
  s.DecimalPrecision = 2;
  s.ExponentConversion = 1;
  // The result is as long as the input. 15.00 is padded to the seven characters of "1.5E+01",
  // while 1000000.00 has only the three of "1E6" and is cut to "10*".
  EXPECT_EQ(SxConvertFloat("1.5E+01", s), "  15.00");
  EXPECT_EQ(SxConvertFloat("1E6", s), "10*");  // wider than the value: cut at its length
  s.ExponentConversion = 3;
  EXPECT_EQ(SxConvertFloat("2.5E-1", s), "  0.25");
  s.ExponentConversion = 0;
  std::vector<SxColumn> d{Column("D", kSqlDouble, 10)};
  SxLayoutColumns(d, s);
  EXPECT_EQ(SxRowLine(d, {"1.5E+01"}, {7}, s), "    1.5E+01\r\n");  // no conversion, right-aligned
}

}  // namespace
