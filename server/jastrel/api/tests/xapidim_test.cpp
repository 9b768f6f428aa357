#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/jastrel/api/apidim.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

// A field as the result buffer holds it, prepared in place.
std::string prepared(const char* text, size_t width, int64_t type, bool isNull) {
  std::string field(width, '\xEE');
  memcpy(field.data(), text, std::min(strlen(text) + 1, width));
  dimLoadPrepareField(field.data(), width, type, isNull);
  return field;
}

TEST(DimLoadBlock, FieldsTakeTheLoadFormInPlace) {
  struct Case {
    const char* text;
    size_t width;
    int64_t type;
    bool isNull;
    std::string want;
  };
  const Case cases[] = {
      {"1.5", 16, floatT, false, std::string("  1.50000e+00") + std::string(3, '\0')},
      {"-0.125", 24, double_floatT, false, std::string(" -1.25000000000000e-01") + std::string(2, '\0')},
      {"7", 12, integerT, false, std::string("7") + std::string(11, '\0')},
      {"abc", 4, static_cast<int64_t>(varcharT | 3), false, std::string("abc") + std::string(1, '\0')},
      // The text's last byte is always 0, also when it filled the field.
      {"abcd", 4, static_cast<int64_t>(characterT | 4), false, std::string("abc") + std::string(1, '\0')},
  };
  for (const Case& c : cases) EXPECT_EQ(prepared(c.text, c.width, c.type, c.isNull), c.want) << c.text;
  // A NULL: only the first byte is set.
  const std::string null = prepared("", 4, double_floatT, true);
  EXPECT_EQ(null[0], '\x7F');
  EXPECT_EQ(null.substr(1), std::string(3, '\xEE'));
}

TEST(DimLoadBlock, RowsPerBlockStayWithin8MiB) {
  EXPECT_EQ(dimLoadBlockRows(100, 1000), 1000u);
  EXPECT_EQ(dimLoadBlockRows(1000, 1000000), 8388u);
  EXPECT_EQ(dimLoadBlockRows(8388609, 5), 1u) << "a row wider than a block is still sent alone";
}

}  // namespace
