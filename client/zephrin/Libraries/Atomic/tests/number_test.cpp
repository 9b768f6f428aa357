// Number and character wrappers: parsers, formatters, the wrappers' virtual
// operations, character classes (against libxml2's XML 1.0 tables).
#include <libxml/chvalid.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

class AtomicNumberTest : public AtomicTest {};

TEST_F(AtomicNumberTest, IntegerParsers) {
  struct Case {
    const char16_t* text;
    uint32_t radix;
    int kind;  // 0 Integer::Parse, 1 ParseUnsigned, 2 Long::Parse, 3 Long::ParseUnsigned
    bool raises;
    int64_t value;
  } cases[] = {
      {u"  -17", 10, 0, false, -17},
      {u"+5", 10, 0, true, 0},
      {u"ff", 16, 0, false, 255},
      {u"FF", 16, 0, false, 255},
      {u"zZ", 36, 0, false, 35 * 36 + 35},
      {u"9", 8, 0, true, 0},
      {u"78", 8, 0, false, 7},
      {u"-1", 10, 1, true, 0},
      {u"4294967297", 10, 0, false, 1},  // wraps
      {u"4294967295", 10, 1, false, 4294967295},
      {u"12ab", 10, 0, false, 12},
      {u" \t\r\n42 ", 10, 0, false, 42},
      {u"\v42", 10, 0, true, 0},  // vertical tab is no blank
      {u"-", 10, 0, true, 0},
      {u"", 10, 0, true, 0},
      {u"- 5", 10, 0, true, 0},
      {u"-9223372036854775808", 10, 2, false, std::numeric_limits<int64_t>::min()},
      {u"18446744073709551617", 10, 3, false, 1},
      {u"7fffffffffffffff", 16, 2, false, std::numeric_limits<int64_t>::max()},
      {u"-2147483648", 10, 0, false, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& k : cases) {
    String* text = S(k.text);
    std::function<int64_t()> parse[] = {
        [&] { return int64_t{Integer::Parse(text, k.radix)}; },
        [&] { return int64_t{Integer::ParseUnsigned(text, k.radix)}; },
        [&] { return Long::Parse(text, k.radix); },
        [&] { return static_cast<int64_t>(Long::ParseUnsigned(text, k.radix)); },
    };
    if (k.raises) {
      auto* e = Thrown<NumberFormatException>([&] { parse[k.kind](); });
      ASSERT_NE(e, nullptr) << U(text).size();
      EXPECT_EQ(e->GetCode(), 0u);
      EXPECT_EQ(e->GetMessage(), nullptr);
    } else {
      EXPECT_EQ(parse[k.kind](), k.value);
    }
  }
  EXPECT_NE(Thrown<NumberFormatException>([] { Integer::Parse(nullptr); }), nullptr);
}

TEST_F(AtomicNumberTest, IntegerFormatters) {
  struct Case {
    String* text;
    const char16_t* expected;
  } cases[] = {
      {Integer::ToString(-5, 10, 4, u'0'), u"-005"},
      {Integer::ToString(5, 10, -3, u' '), u"5  "},
      {Integer::ToString(255, 16, 0, u'0'), u"FF"},
      {Integer::ToString(5, 1, 0, u'0'), u"101"},  // radix 2
      {Integer::ToString(255, 99, 0, u'0'), u"FF"},  // radix 16
      {Integer::ToString(0), u"0"},
      {Integer::ToString(std::numeric_limits<int32_t>::min()), u"-2147483648"},
      {Integer::ToString(-5, 10, -4, u'*'), u"-5**"},
      {Integer::ToString(12345, 10, 3, u'0'), u"12345"},  // never cut
      {Integer::ToStringUnsigned(4294967295u), u"4294967295"},
      {Integer::ToStringUnsigned(10, 2, 8, u'0'), u"00001010"},
      {Long::ToString(std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
      {Long::ToStringUnsigned(std::numeric_limits<uint64_t>::max(), 16), u"FFFFFFFFFFFFFFFF"},
  };
  for (const Case& k : cases) EXPECT_EQ(U(k.text), k.expected);
}

TEST_F(AtomicNumberTest, DoubleTextInTheCNumericRules) {
  // A host's German decimal comma changes nothing.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = before != nullptr ? before : "C";
  bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct Case {
    double value;
    int32_t width;
    char16_t fill;
    const char16_t* text;
  } cases[] = {
      {-1.5, 10, u' ', u"- 1.500000"},
      {2.0, 0, u'0', u"2.000000"},
      {1.5, 10, u'0', u"001.500000"},
      {0.00000051, 0, u'0', u"0.000001"},
      {-0.25, 3, u'0', u"-0.250000"},
      {1e300, 0, u'0', nullptr},
  };
  for (const Case& k : cases) {
    String* s = Double::ToString(k.value, k.width, k.fill);
    if (k.text != nullptr) EXPECT_EQ(U(s), k.text);
  }
  EXPECT_EQ(Double::ToString(1e300)->Length(), 60u);  // at most 60 characters
  EXPECT_EQ(Double::Parse(S(u"  1.25e2xyz")), 125.0);
  EXPECT_EQ(Double::Parse(u"-0.5"), -0.5);
  EXPECT_EQ(Double::Parse(S(u"abc")), 0.0);
  EXPECT_EQ(Double::Parse(S(u"1,5")), 1.0);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed; the C-locale cases ran";
}

TEST_F(AtomicNumberTest, WrappersVirtualOperations) {
  Double d29(2.9), dm29(-2.9), big(1e20), nan(std::nan(""));
  EXPECT_EQ(U(d29.ToString()), u"2");
  EXPECT_EQ(d29.IntValue(), 2);
  EXPECT_EQ(d29.LongValue(), 2);
  EXPECT_EQ(dm29.IntValue(), -2);
  EXPECT_EQ(big.IntValue(), std::numeric_limits<int32_t>::min());  // the indefinite value
  EXPECT_EQ(big.LongValue(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(nan.IntValue(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Float(1.5f).IntValue(), 1);
  EXPECT_EQ(U(Float(1.5f).ToString()), u"1");
  EXPECT_FLOAT_EQ(Double(0.1).FloatValue(), 0.1f);

  Byte b(-2);
  Short sh(-300);
  Integer i(70000);
  Long l(0x100000005LL);
  EXPECT_EQ(b.IntValue(), -2);
  EXPECT_EQ(b.ShortValue(), -2);
  EXPECT_EQ(sh.ByteValue(), static_cast<int8_t>(-300));
  EXPECT_EQ(i.ShortValue(), static_cast<int16_t>(70000));
  EXPECT_EQ(i.HashCode(), 70000u);
  EXPECT_EQ(l.IntValue(), 5);
  EXPECT_EQ(l.HashCode(), 5u);
  EXPECT_EQ(U(l.ToString()), u"4294967301");
  EXPECT_EQ(U(i.ToString()), u"70000");
  EXPECT_DOUBLE_EQ(l.DoubleValue(), 4294967301.0);

  Integer i2(70000), i3(1);
  Short sh2(-300);
  Long l2(0x100000005LL);
  EXPECT_TRUE(i.Equals(&i2));
  EXPECT_FALSE(i.Equals(&i3));
  EXPECT_FALSE(i.Equals(&l2));
  EXPECT_FALSE(sh.Equals(&sh2));  // identity only
  EXPECT_TRUE(sh.Equals(&sh));
  EXPECT_TRUE(l.Equals(&l2));
  EXPECT_FALSE(i.Equals(nullptr));

  Boolean t(true), t2(true), f(false);
  EXPECT_TRUE(t.BooleanValue());
  EXPECT_TRUE(t.Equals(&t2));
  EXPECT_FALSE(t.Equals(&f));
  EXPECT_EQ(t.HashCode(), 1u);
  EXPECT_EQ(f.HashCode(), 0u);
  EXPECT_EQ(t.Clone(), nullptr);
  Character c(0x1F600), c2(0x1F600);
  EXPECT_EQ(c.CharValue(), 0x1F600u);
  EXPECT_EQ(c.HashCode(), 0x1F600u);
  EXPECT_FALSE(c.Equals(&c2));
  std::string address = std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&c)));
  EXPECT_EQ(U(c.ToString()), std::u16string(address.begin(), address.end()));
}

TEST_F(AtomicNumberTest, CharacterClasses) {
  struct Case {
    uint32_t c;
    bool letter, digit, space;
  } cases[] = {
      {0x3105, false, false, false}, {0x4E00, false, false, false}, {0xAC00, false, false, false},
      {0x00D7, false, false, false}, {0x00D8, true, false, false},  {0x30FA, true, false, false},
      {'7', false, true, false},     {0x0669, false, true, false},  {11, false, false, false},
      {12, false, false, false},     {9, false, false, true},       {32, false, false, true},
      {0x1F600, false, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Character::IsLetter(k.c), k.letter) << std::hex << k.c;
    EXPECT_EQ(Character::IsDigit(k.c), k.digit) << std::hex << k.c;
    EXPECT_EQ(Character::IsLetterOrDigit(k.c), k.letter || k.digit);
    EXPECT_EQ(Character::IsWhitespace(k.c), k.space);
  }
  const char16_t pair[] = {0xD835, 0xDC00, 0};  // U+1D400, no XML 1.0 letter
  EXPECT_FALSE(Character::IsLetter(pair));
  EXPECT_TRUE(Character::IsLetter(u"\u00D8x"));
  EXPECT_TRUE(Character::IsDigit(u"5"));
  EXPECT_TRUE(Character::IsWhitespace(u"\t"));
}

// Every code point of the BMP against libxml2's tables of the same
// productions (its BaseChar has the two ranges this library leaves out).
TEST_F(AtomicNumberTest, CharacterClassesMatchLibxml2) {
  for (uint32_t c = 0; c < 0x10000; c++) {
    bool base = xmlIsBaseChar(c) && !(c >= 0x3105 && c <= 0x312C) && !(c >= 0xAC00 && c <= 0xD7A3);
    ASSERT_EQ(Character::IsLetter(c), base) << std::hex << c;
    ASSERT_EQ(Character::IsDigit(c), xmlIsDigit(c) != 0) << std::hex << c;
  }
}

}  // namespace
