// Atomic::String: one table per operation, its quirks among the cases.
#include <functional>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

class AtomicStringTest : public AtomicTest {};

// Not a String, and equal to nothing but itself.
class StandIn : public Object {};

TEST_F(AtomicStringTest, Factories) {
  EXPECT_EQ(String::FromWide(nullptr), nullptr);
  EXPECT_EQ(String::FromStatic(nullptr), nullptr);
  EXPECT_EQ(String::FromAnsi(nullptr), nullptr);
  EXPECT_EQ(String::FromUTF8(nullptr), nullptr);
  EXPECT_EQ(String::FromUCS4(nullptr), nullptr);
  EXPECT_EQ(U(String::FromWide(u"abcdef", 3)), u"abc");
  EXPECT_EQ(U(String::FromAnsi("x\xC3\xA9y", 3)), u"x\u00E9");
  EXPECT_EQ(U(String::FromUTF8("\xE2\x82\xAC")), u"\u20AC");
  const uint32_t cps[] = {'a', 0x1F600, 'b', 0, 'c'};
  EXPECT_EQ(U(String::FromUCS4(cps)), u"a\U0001F600b");
  EXPECT_EQ(U(String::FromUCS4(cps, 2)), u"a\U0001F600");
  EXPECT_EQ(U(String::FromUCS4(cps, 5)), u"a\U0001F600b");  // the zero ends it

  // A literal refers to its text; an owned String copies.
  static const char16_t literal[] = u"lit";
  String* lit = String::FromStatic(literal);
  EXPECT_EQ(lit->GetChars(), literal);
  String* owned = String::FromWide(literal);
  EXPECT_NE(owned->GetChars(), literal);
  EXPECT_EQ(GetChars(nullptr), nullptr);

  String* a = S(u"ab");
  String* b = S(u"cd");
  EXPECT_EQ(U(String::Concat(a, b)), u"abcd");
  EXPECT_EQ(U(String::Concat(a, b, a, b, a, static_cast<String*>(nullptr))), u"abcdabcdab");
  EXPECT_EQ(U(String::Concat(a, nullptr)), u"ab");
}

TEST_F(AtomicStringTest, ObjectOperations) {
  String* abc = S(u"abc");
  EXPECT_EQ(abc->HashCode(), 96354u);
  EXPECT_EQ(S(u"")->HashCode(), 0u);
  EXPECT_EQ(abc->ToString(), abc);
  StandIn other;
  EXPECT_FALSE(abc->Equals(static_cast<Object*>(&other)));
  EXPECT_FALSE(abc->Equals(static_cast<Object*>(nullptr)));
  EXPECT_TRUE(abc->Equals(static_cast<Object*>(S(u"abc"))));
  EXPECT_TRUE(abc->Equals(static_cast<Object*>(abc)));
  auto* copy = static_cast<String*>(abc->Clone());
  EXPECT_NE(copy, abc);
  EXPECT_EQ(U(copy), u"abc");
  auto* empty = static_cast<String*>(S(u"")->Clone());
  EXPECT_EQ(empty->Length(), 0u);
  // Object's own defaults.
  EXPECT_TRUE(other.Equals(&other));
  EXPECT_EQ(other.Clone(), nullptr);
  EXPECT_EQ(other.HashCode(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&other)));
  std::string address = std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&other)));
  EXPECT_EQ(U(other.ToString()), std::u16string(address.begin(), address.end()));
}

TEST_F(AtomicStringTest, Substring) {
  struct Case {
    const char16_t* text;
    uint32_t begin, end;
    const char16_t* result;  // null: raises
  } cases[] = {
      {u"", 0, WholeText, nullptr},  // begin = length, even on an empty String
      {u"abcd", 2, 2, u""},
      {u"abcd", 1, 5, nullptr},
      {u"abcd", 4, WholeText, nullptr},
      {u"abcd", 1, WholeText, u"bcd"},
      {u"abcd", 0, 4, u"abcd"},
      {u"abcd", 1, 3, u"bc"},
      {u"abcd", 3, 1, nullptr},
  };
  for (const Case& k : cases) {
    String* s = S(k.text);
    if (k.result == nullptr) {
      auto* e = Thrown<StringIndexOutOfBoundsException>([&] { s->Substring(k.begin, k.end); });
      ASSERT_NE(e, nullptr) << k.begin << " " << k.end;
      EXPECT_EQ(e->GetCode(), 0u);
      EXPECT_EQ(e->GetMessage(), nullptr);
      EXPECT_TRUE(e->GetSourceFile()->EndsWith(u"String.cpp"));
    } else {
      EXPECT_EQ(U(s->Substring(k.begin, k.end)), k.result);
    }
  }
}

TEST_F(AtomicStringTest, Searches) {
  struct Case {
    const char16_t* text;
    bool last;
    uint32_t c;             // a code point, or 0 for the text below
    const char16_t* what;
    uint32_t start;
    uint32_t result;
  } cases[] = {
      {u"abc", false, 'b', nullptr, 7, WholeText},
      {u"", false, 'b', nullptr, 0, WholeText},
      {u"abcb", false, 'b', nullptr, 2, 3},
      {u"abca", true, 'a', nullptr, 1, 3},
      {u"abcd", true, 'a', nullptr, 1, WholeText},  // the match at 0 lies before the start
      {u"abca", true, 'a', nullptr, 0, 3},
      {u"abc", false, 'c', nullptr, 3, WholeText},  // a non-zero start at the end
      {u"x\u00E9y", false, 0xE9, nullptr, 0, 1},
      {u"a\U0001F600b\U0001F600", false, 0x1F600, nullptr, 0, 1},
      {u"a\U0001F600b\U0001F600", true, 0x1F600, nullptr, 0, 4},
      {u"\U0001F600", false, 0xDE00, nullptr, 0, 1},  // a unit of a pair
      {u"abab", false, 0, u"ab", 1, 2},
      {u"abab", true, 0, u"ab", 0, 2},
      {u"abc", true, 0, u"", 0, 3},
      {u"abc", false, 0, u"", 0, 0},
      {u"abc", false, 0, u"", 2, 2},
      {u"abc", false, 0, u"abcd", 0, WholeText},
      {u"", false, 0, u"", 0, 0},
  };
  for (const Case& k : cases) {
    String* s = S(k.text);
    uint32_t r = k.what == nullptr ? (k.last ? s->LastIndexOf(k.c, k.start) : s->IndexOf(k.c, k.start))
                                   : (k.last ? s->LastIndexOf(k.what, k.start) : s->IndexOf(k.what, k.start));
    EXPECT_EQ(r, k.result) << (k.last ? "last " : "") << k.c << " from " << k.start;
    if (k.what != nullptr) {
      String* w = S(k.what);
      EXPECT_EQ(k.last ? s->LastIndexOf(w, k.start) : s->IndexOf(w, k.start), k.result);
    }
  }
}

TEST_F(AtomicStringTest, PrefixSuffixAndComparisons) {
  String* s = S(u"Hello");
  EXPECT_TRUE(s->StartsWith(u"He"));
  EXPECT_TRUE(s->StartsWith(u"llo", 2));
  EXPECT_TRUE(s->StartsWith(u""));
  EXPECT_FALSE(s->StartsWith(u"", 5));  // a non-zero start at the end
  EXPECT_FALSE(s->StartsWith(u"Hello!"));
  EXPECT_TRUE(s->EndsWith(u"llo"));
  EXPECT_TRUE(s->EndsWith(S(u"")));
  EXPECT_FALSE(s->EndsWith(static_cast<const String*>(nullptr)));

  struct Case {
    const char16_t* a;
    const char16_t* b;
    int ordinal;  // sign
    int folded;
  } cases[] = {
      {u"abc", u"abc", 0, 0},    {u"abc", u"abd", -1, -1}, {u"ABC", u"abc", -1, 0},
      {u"ab", u"abc", -1, -1},   {u"b", u"ABC", 1, 1},     {u"_", u"A", 1, -1},  // A folds to a, after _
      {u"\u00C9", u"\u00E9", -1, -1},
  };
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& k : cases) {
    String* a = S(k.a);
    String* b = S(k.b);
    EXPECT_EQ(sign(a->CompareTo(b)), k.ordinal) << U(a).size();
    EXPECT_EQ(sign(a->CompareToIgnoreCase(b)), k.folded);
    EXPECT_EQ(a->Equals(static_cast<const String*>(b)), k.ordinal == 0);
    EXPECT_EQ(a->EqualsIgnoreCase(k.b), k.folded == 0);
  }
  EXPECT_FALSE(s->Equals(static_cast<const char16_t*>(nullptr)));
  EXPECT_FALSE(s->EqualsIgnoreCase(static_cast<const String*>(nullptr)));
}

TEST_F(AtomicStringTest, TrimReturnsItselfWhenNothingIsCut) {
  struct Case {
    const char16_t* text;
    bool same;
    const char16_t* result;
  } cases[] = {
      {u"x", true, u"x"},
      {u"  x\r\n", false, u"x"},
      {u"\vx", true, u"\vx"},  // vertical tab is no blank
      {u"x\f", true, u"x\f"},
      {u"", true, u""},
      {u" \t ", false, u""},
      {u"a b ", false, u"a b"},
  };
  for (const Case& k : cases) {
    String* s = S(k.text);
    String* t = s->Trim();
    EXPECT_EQ(t == s, k.same) << U(s).size();
    EXPECT_EQ(U(t), k.result);
  }
}

TEST_F(AtomicStringTest, CharactersAndReplace) {
  String* s = S(u"a\U0001F600b");
  EXPECT_EQ(s->Length(), 4u);
  EXPECT_EQ(s->CharAt(1), 0x1F600u);
  EXPECT_EQ(s->CharSize(1), 2u);
  EXPECT_EQ(s->CharAt(0), 'a');
  EXPECT_EQ(s->CharSize(3), 1u);
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { s->CharAt(4); }), nullptr);
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { s->CharSize(9); }), nullptr);
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { S(u"")->CheckIndex(0); }), nullptr);
  EXPECT_EQ(U(S(u"a_b_")->Replace('_', '*')), u"a*b*");
  EXPECT_EQ(U(S(u"aba")->Replace('a', 'a')), u"aba");
}

TEST_F(AtomicStringTest, Conversions) {
  String* s = S(u"a\u00E9\U0001F600");
  char* utf8 = s->ToUTF8();
  EXPECT_STREQ(utf8, "a\xC3\xA9\xF0\x9F\x98\x80");
  char* ansi = s->ToAnsi();
  EXPECT_STREQ(ansi, utf8);
  uint32_t* cps = s->ToUCS4();
  EXPECT_EQ(std::vector<uint32_t>(cps, cps + 4), (std::vector<uint32_t>{'a', 0xE9, 0x1F600, 0}));
  Free(cps);
  Free(ansi);
  Free(utf8);
  auto* e = Thrown<Exception>([] { S(u"\xD800")->ToUTF8(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(U(e->GetMessage()), u"WideCharToMultiByte");
}

}  // namespace
