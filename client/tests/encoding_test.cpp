#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/tests/support_helpers.h"

namespace {

struct Outputs {
  int32_t result, written, consumed, terminated;
};

Outputs convert(void* dst, int32_t dstSize, int32_t dstKind, const std::string& src, int32_t srcKind,
                int32_t mode, bool askConsumed = false) {
  Outputs o{};
  o.result = CliConvertEncoding(nullptr, dst, dstSize, &o.written, dstKind, src.data(),
                                static_cast<int32_t>(src.size()), askConsumed ? &o.consumed : nullptr,
                                srcKind, &o.terminated, mode);
  return o;
}

TEST(Encoding, ConversionTable) {
  LocaleScope utf8("C.UTF-8");
  struct Case {
    const char* name;
    std::string src;
    int32_t srcKind, dstKind, dstSize, mode;
    int32_t result, written, terminated;
    std::string bytes;  // expected destination prefix (result bytes)
  } cases[] = {
      {"ansi to utf16, mode 2, no room for terminator", "abc", 2, 3, 6, 2, -2, 6, 0, "a\0b\0c\0"},
      {"ansi to utf16, mode 1", "abc", 2, 3, 6, 1, 6, 6, 0, std::string("a\0b\0c\0", 6)},
      {"ansi to utf16, mode 0", "abc", 2, 3, 6, 0, 6, 6, 0, std::string("a\0b\0c\0", 6)},
      {"ansi to utf16, mode 1 with room", "abc", 2, 3, 8, 1, 8, 8, 1, std::string("a\0b\0c\0\0\0", 8)},
      {"same kind one byte short", "abcd", 1, 1, 3, 0, -2, 4, 0, ""},
      {"same kind, mode 2 short by terminator", "abcd", 1, 1, 4, 2, -2, 4, 0, "abcd"},
      {"utf8 to utf16 pair", "\xF0\x9F\x98\x80", 1, 3, 4, 0, 4, 4, 0, std::string("\x3D\xD8\x00\xDE", 4)},
      {"utf16 pair to utf8", std::string("\x3D\xD8\x00\xDE", 4), 3, 1, 8, 1, 5, 5, 1,
       std::string("\xF0\x9F\x98\x80\0", 5)},
      {"unpaired high surrogate", std::string("a\0\x3D\xD8", 4), 3, 1, 8, 0, -1, 0, 0, ""},
      {"lone low surrogate", std::string("\x00\xDC", 2), 3, 1, 8, 0, -1, 0, 0, ""},
      {"overlong quote", "\xC0\xA7", 1, 3, 8, 0, -1, 0, 0, ""},
      {"encoded surrogate", "\xED\xA0\x80", 1, 3, 8, 0, -1, 0, 0, ""},
      {"lead without continuation", "\xC3(", 1, 3, 8, 0, -1, 0, 0, ""},
      {"above 0x10FFFF", "\xF4\x90\x80\x80", 1, 3, 8, 0, -1, 0, 0, ""},
      {"truncated sequence", "\xE2\x82", 1, 3, 8, 0, -1, 0, 0, ""},
      {"empty source, mode 2", "", 1, 3, 8, 2, 2, 2, 1, std::string("\0\0", 2)},
      {"empty source, mode 2, no room", "", 1, 3, 1, 2, -2, 0, 0, ""},
      {"empty source, mode 0", "", 1, 1, 8, 0, 0, 0, 0, ""},
      {"text too long counts what is needed", "h\xC3\xA9llo", 1, 3, 4, 1, -2, 12, 0, ""},
  };
  for (const Case& c : cases) {
    char dst[16];
    std::memset(dst, 0x7F, sizeof dst);
    Outputs o = convert(dst, c.dstSize, c.dstKind, c.src, c.srcKind, c.mode);
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.written, c.written) << c.name;
    EXPECT_EQ(o.terminated, c.terminated) << c.name;
    if (o.result > 0) {
      EXPECT_EQ(std::string(dst, static_cast<size_t>(o.result)), c.bytes) << c.name;
    }
  }
  // Same kind that does not fit leaves the destination untouched.
  char dst[3] = {'x', 'x', 'x'};
  convert(dst, 3, 1, "abcd", 1, 0);
  EXPECT_EQ(std::string(dst, 3), "xxx");
}

TEST(Encoding, ConsumedStopsAtWhatFitsAndCountingNeedsNoBuffer) {
  LocaleScope utf8("C.UTF-8");
  char dst[4];
  Outputs o = convert(dst, 4, 3, "abc", 1, 0, true);
  EXPECT_EQ(o.result, 4);
  EXPECT_EQ(o.consumed, 2);
  o = convert(nullptr, 0, 3, "h\xC3\xA9llo", 1, 1);
  EXPECT_EQ(o.result, 12);
  EXPECT_EQ(o.terminated, 1);
  int32_t limit = 2, written = 0;
  EXPECT_EQ(CliConvertEncoding(&limit, dst, 4, &written, 1, "\xC3\xA9xyz", -1, nullptr, 1, nullptr, 0), 3);
  EXPECT_EQ(limit, 2);
}

TEST(Encoding, CodesetKindsFollowTheLocale) {
  {
    LocaleScope utf8("C.UTF-8");
    EXPECT_EQ(CliResolveEncoding(2), 1);
    EXPECT_EQ(CliResolveEncoding(4), 1);
    EXPECT_EQ(CliResolveEncoding(5), 1);
  }
  LocaleScope ascii("C");
  EXPECT_EQ(CliResolveEncoding(2), 2);
  EXPECT_EQ(CliResolveEncoding(5), 2);
  EXPECT_EQ(CliResolveEncoding(3), 3);
  EXPECT_EQ(CliResolveEncoding(9), 0);
  // ASCII holds "ab" but not e-acute, either way.
  char dst[16];
  Outputs o = convert(dst, sizeof dst, 2, "ab", 1, 1);
  EXPECT_EQ(o.result, 3);
  EXPECT_STREQ(dst, "ab");
  EXPECT_EQ(convert(dst, sizeof dst, 2, "\xC3\xA9", 1, 1).result, -1);
  EXPECT_EQ(convert(dst, sizeof dst, 3, "a\xE9", 2, 1).result, -1);
  o = convert(dst, sizeof dst, 3, "ab", 2, 1);
  EXPECT_EQ(o.result, 6);
}

TEST(Encoding, EncodeCodepoint) {
  struct Case {
    int32_t kind, size, cp, result;
  } cases[] = {
      {1, 4, 0x41, 1}, {1, 4, 0xE9, 2}, {1, 4, 0x20AC, 3}, {1, 4, 0x1F600, 4}, {1, 3, 0x1F600, -2},
      {1, 4, 0x110000, -1}, {1, 4, -1, -1}, {1, 4, 0, 0}, {3, 4, 0x1F600, 4}, {3, 1, 0x41, -2},
  };
  for (const Case& c : cases) {
    char buf[8];
    int32_t pos = 0;
    EXPECT_EQ(CliEncodeCodepoint(c.kind, buf, c.size, &pos, c.cp), c.result) << c.cp;
    EXPECT_EQ(pos, c.result > 0 ? c.result : 0);
  }
}

TEST(Encoding, StringHelpers) {
  EXPECT_EQ(CliStrLen(nullptr), 0);
  EXPECT_EQ(CliStrLenEncoded("a\0b\0\0\0", 3), 2);
  EXPECT_EQ(CliStrnLenEncoded("a\0b\0c\0\0\0", 4, 3), 2);
  EXPECT_EQ(CliStrnLen("abcdef", 3), 3);
  char text[] = "MiXed";
  EXPECT_STREQ(CliStrLower(text), "mixed");
  EXPECT_STREQ(CliStrUpper(text), "MIXED");
  char padded[] = "ab  \t  ";
  CliTrimTrailingBlanks(padded, 7);
  EXPECT_STREQ(padded, "ab  \t");
}

}  // namespace
