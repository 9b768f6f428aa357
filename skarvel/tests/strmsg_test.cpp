#include <gtest/gtest.h>

#include <string>

#include "skarvel/strmsg.h"

namespace {

std::string bytes(const StrMsg& m) {
  const char* b = StrMsgGetBuffer(&m);
  return b ? std::string(b, static_cast<size_t>(StrMsgGetLength(&m))) : std::string();
}

using namespace std::string_literals;

TEST(StrMsg, WritersAppendNulEndedFields) {
  StrMsg m;
  StrMsgInit(&m);
  EXPECT_EQ(StrMsgGetBuffer(&m), nullptr);
  EXPECT_EQ(StrMsgGetLength(&m), 0);
  EXPECT_EQ(StrMsgAddInt(&m, 5), 1);
  EXPECT_EQ(bytes(m), "9\0" "5\0"s);
  EXPECT_EQ(m.Valid, 1);
  EXPECT_EQ(StrMsgGetNumber(&m), 9);

  struct Case {
    const char* text;
    int max;
    std::string field;
  };
  for (const Case& c : {Case{"abcdef", 3, "abc"}, Case{"abcdef", 0, "abcdef"}, Case{"abcdef", -1, "abcdef"},
                        Case{nullptr, 0, ""}}) {
    StrMsg s;
    StrMsgInit(&s);
    EXPECT_EQ(StrMsgAddStringN(&s, c.text, c.max), static_cast<int>(c.field.size()));
    EXPECT_EQ(bytes(s), "9\0"s + c.field + "\0"s) << c.max;
    StrMsgFree(&s);
  }
  StrMsgFree(&m);
  EXPECT_EQ(StrMsgGetBuffer(&m), nullptr);  // freed: an empty Data block
  StrMsgAddInt64(&m, -1234567890123LL);
  StrMsgAddDouble(&m, 2.0 / 3.0);
  StrMsgAddDate(&m, 0, 9);
  StrMsgAddDate(&m, 0, 1);
  EXPECT_EQ(bytes(m), "9\0" "-1234567890123\0" "0.67\0" "0\0" "\0" "\0"s);
  StrMsgFree(&m);
  StrMsgAddDate(&m, 1000, 9);
  StrMsgSetBuffer(&m, StrMsgGetLength(&m), std::string(StrMsgGetBuffer(&m), StrMsgGetLength(&m)).data());
  StrMsgDate d;
  EXPECT_GT(StrMsgGetDate(&m, &d), 1000);
  EXPECT_EQ(std::string(d.Text).size(), 19u);  // "%Y/%m/%d %H:%M:%S"
  StrMsgFree(&m);
}

TEST(StrMsg, ReadersNeverPassTheEnd) {
  StrMsg m;
  StrMsgInit(&m);
  std::string block = "12\0" "x\0" "-7\0"s;
  ASSERT_EQ(StrMsgSetBuffer(&m, static_cast<int>(block.size()), block.data()), 1);
  EXPECT_EQ(StrMsgGetNumber(&m), 12);
  EXPECT_STREQ(StrMsgGetString(&m), "x");
  EXPECT_EQ(StrMsgGetInt(&m), -7);
  EXPECT_STREQ(StrMsgGetString(&m), "");
  EXPECT_EQ(StrMsgGetInt(&m), -1);
  EXPECT_EQ(StrMsgGetInt64(&m), 0);
  block = "\0" "a\0"s;
  StrMsgSetBuffer(&m, static_cast<int>(block.size()), block.data());
  EXPECT_EQ(StrMsgGetNumber(&m), -1);
  // No final NUL: the last field ends at the block's end.
  block = "9\0ab"s;
  StrMsgSetBuffer(&m, static_cast<int>(block.size()), block.data());
  EXPECT_STREQ(StrMsgGetString(&m), "ab");
  EXPECT_EQ(m.Position, m.Length);
  EXPECT_STREQ(StrMsgGetString(&m), "");
  StrMsgFree(&m);
}

TEST(StrMsg, AppendingAMessageSkipsItsVersion) {
  StrMsg dst, src;
  StrMsgInit(&dst);
  StrMsgInit(&src);
  EXPECT_EQ(StrMsgAppendMsg(&dst, &src), -1);  // neither started
  StrMsgAddInt(&dst, 3);
  StrMsgAddInt(&src, 1);
  StrMsgAddInt(&src, 2);
  EXPECT_EQ(StrMsgAppendMsg(&dst, &src), StrMsgGetLength(&src) - 1);
  EXPECT_EQ(bytes(dst), "9\0" "3\0" "1\0" "2\0"s);
  StrMsgFree(&dst);
  StrMsgFree(&src);
}

}  // namespace
