// Row arrays of multi-row areas and the single-value accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

// A multi-row area that gives its arrays back.
struct Rows {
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
  ~Rows() {
    for (int i = 0; i < area->sqln; ++i) {
      CliMemFree(area->sqlvar[i].sqldata);
      CliMemFree(area->sqlvar[i].sqlind);
    }
  }
  sqlvar* operator[](int i) { return &area->sqlvar[i]; }
  std::unique_ptr<uint8_t[]> bytes;
  sqlda* area;
};

TEST(RowBuffer, ElementSizesAndAllocation) {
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
  EXPECT_EQ(std::string(static_cast<char*>(r[0]->sqldata) + 6, 6), "ab    ");
  EXPECT_STREQ(CliColumnGetText(r[0], 1, text), "ab");
  CliColumnSetText(r[1], 0, "toolong");
  EXPECT_STREQ(CliColumnGetText(r[1], 0, text), "tool");  // cut to sqllen
  // CHAR into VARCHAR and back, up to the first zero byte.
  std::memcpy(static_cast<char*>(r[0]->sqldata), "xy\0zzz", 6);
  r[0]->sqlind[0] = 0;
  CliColumnCopy(r[2], 0, r[0]);
  EXPECT_EQ(r[2]->sqlind[0], 0);
  EXPECT_STREQ(CliColumnGetText(r[2], 0, text), "xy");
  CliColumnSetText(r[1], 1, "tool");
  CliColumnCopy(r[0], 1, r[1]);
  EXPECT_EQ(std::string(static_cast<char*>(r[0]->sqldata) + 6, 6), "tool  ");  // only the stored length is written
  CliColumnSetNull(r[1], 0);
  CliColumnCopy(r[2], 0, r[1]);
  EXPECT_EQ(CliColumnGetIndicator(r[2], 0), -1);
  EXPECT_STREQ(CliColumnGetText(r[2], 0, text), "");
  // Numbers.
  CliColumnSetInt(r[3], 0, (int64_t{5} << 32) | 7);
  EXPECT_EQ(CliColumnGetInt(r[3], 0), 7);
  CliColumnSetInt(r[4], 1, -3);
  EXPECT_EQ(CliColumnGetInt(r[4], 1), -3);
  CliColumnSetDouble(r[5], 0, 2.5);
  double d = 0;
  std::memcpy(&d, r[5]->sqldata, 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(CliColumnGetInt(r[5], 0), -1);  // not an integer type
  CliColumnSetText(r[3], 1, "7");            // not a text type: NULL
  EXPECT_EQ(CliColumnGetIndicator(r[3], 1), -1);
  sqlvar bare{};
  bare.sqltype = CORVANE_TYPE_INTEGER;
  CliColumnSetInt(&bare, 0, 1);  // no arrays: nothing happens
  EXPECT_EQ(CliColumnGetIndicator(&bare, 0), -1);
}

}  // namespace
