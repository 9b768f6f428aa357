// Atomic::StringBuffer and the String operations built on it.
#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

// Checks StringBuffer's appends, searches, deletions and trims, then the Replace and Remove
// operations of String. Tests build buffers from literals, change them in place and compare the
// result through T, which reads the ToString text. That text ends at the first zero unit, so
// Length is checked apart where the unit count matters. Positions and lengths count UTF-16 units,
// while characters outside the 16-bit range are passed and returned as whole code points.
class AtomicStringBufferTest : public AtomicTest {
 protected:
  static std::u16string T(StringBuffer& b) { return U(b.ToString()); }
};

TEST_F(AtomicStringBufferTest, AppendsAndQueries) {
  StringBuffer empty;
  EXPECT_EQ(T(empty), u"");
  EXPECT_EQ(empty.Length(), 0u);

  StringBuffer b;
  // One code point is stored as a surrogate pair: Length is 2, yet CharAt(0) joins both units into
  // 0x1F600. Index 2 equals the length and so raises.
  b.Append(U'\U0001F600');
  EXPECT_EQ(b.Length(), 2u);
  EXPECT_EQ(b.CharAt(0), 0x1F600u);
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { b.CharAt(2); }), nullptr);

  StringBuffer n;
  n.Append(int32_t{-7})->Append(uint32_t{7});
  EXPECT_EQ(T(n), u"-77");
  // Numbers join without separators: "-1", "18446744073709551615", "1.500000" and "0.250000"
  // follow the earlier "-77". Both floating types print six decimals.
  n.Append(int64_t{-1})->Append(uint64_t{18446744073709551615u})->Append(1.5)->Append(0.25f);
  EXPECT_EQ(T(n), u"-77-1184467440737095516151.5000000.250000");

  StringBuffer texts(S(u"s"));
  // The range 2 to 4 excludes its end, so "abcdef" gives "cd".
  texts.Append(S(u"abcdef"), 2, 4)->Append(u"w\U0001F600", WholeText)->Append("\xC3\xA9")->AppendUtf8("\xE2\x82\xAC");
  texts.AppendAscii("a", 1)->AppendAcp("\xC3\xA9", WholeText)->Append('!')->Append(u'?');
  // With WholeText the zero element ends the text and is not appended; only 'u' arrives.
  const uint32_t cps[] = {'u', 0};
  texts.Append(cps, WholeText);
  EXPECT_EQ(T(texts), u"scdw\U0001F600\u00E9\u20ACa\u00E9!?u");
  // A start equal to the length raises here, even though nothing would be left to copy.
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { texts.Append(S(u"ab"), 2, WholeText); }), nullptr);
  texts.Append(S(u""));  // whole: never raises
  Integer seven(7);
  StringBuffer fromObject(static_cast<Object*>(&seven));
  EXPECT_EQ(T(fromObject), u"7");
  // The typed number picks the constructor that takes a size, so the buffer starts empty instead
  // of holding the text "100".
  StringBuffer reserved(uint32_t{100});
  EXPECT_EQ(reserved.Length(), 0u);
  EXPECT_EQ(reserved.WriteByteOrderMark(), 0u);
  reserved.Close();
  reserved.Append('x');  // still writable
  EXPECT_EQ(T(reserved), u"x");

  StringBuffer zero;
  zero.Append(U'a')->Append(U'\0')->Append(U'b');
  EXPECT_EQ(zero.Length(), 3u);
  EXPECT_EQ(T(zero), u"a");  // ToString stops at the zero unit
}

TEST_F(AtomicStringBufferTest, SearchesDeletionsAndTrims) {
  StringBuffer abc(S(u"abc"));
  // A start beyond the end is no error: the search reports WholeText, the value for "not found".
  EXPECT_EQ(abc.IndexOf('c', 5), WholeText);
  EXPECT_EQ(abc.IndexOf('c'), 2u);
  EXPECT_EQ(abc.IndexOf(S(u"bc")), 1u);
  EXPECT_EQ(abc.LastIndexOf(S(u"")), 3u);
  // Units are x at 0, a pair at 1 and 2, y at 3 and a pair at 4 and 5. A search from 2 starts
  // inside the first pair and must find 4.
  StringBuffer pairs(S(u"x\U0001F600y\U0001F600"));
  EXPECT_EQ(pairs.LastIndexOf(0x1F600), 4u);
  EXPECT_EQ(pairs.IndexOf(0x1F600, 2), 4u);
  // Deleting at the end changes nothing, and an oversized second argument is cut to the text's
  // end.
  abc.Delete(3, 1);
  EXPECT_EQ(T(abc), u"abc");
  abc.Delete(1, 100);
  EXPECT_EQ(T(abc), u"a");
  abc.Clear();
  EXPECT_EQ(abc.Length(), 0u);
  abc.Append(S(u"new"));
  EXPECT_EQ(T(abc), u"new");

  struct Case {
    const char16_t* text;
    int which;  // 0 TrimLeft, 1 TrimRight, 2 Trim
    const char16_t* result;
  } cases[] = {
      {u"ab  ", 1, u"ab"}, {u"\t\nx", 0, u"x"}, {u"   ", 2, u""}, {u" \ra b\n ", 2, u"a b"}, {u"\vx ", 0, u"\vx "},
  };
  // The table shows which units count as blanks: space, tab, line feed and carriage return go, a
  // vertical tab stays, and so do blanks inside the text.
  for (const Case& k : cases) {
    StringBuffer b(S(k.text));
    (k.which == 0 ? b.TrimLeft() : k.which == 1 ? b.TrimRight() : b.Trim());
    EXPECT_EQ(T(b), k.result);
  }
}

TEST_F(AtomicStringBufferTest, StringReplaceAndRemove) {
  struct Case {
    const char16_t* text;
    const char16_t* from;
    const char16_t* to;
    const char16_t* result;
  } texts[] = {
      {u"abab", u"ab", u"x", u"xx"},
      {u"cab", u"ab", u"x", u"cx"},
      {u"aaa", u"aa", u"b", u"ba"},  // left to right, without overlapping
      {u"xyz", u"q", u"r", u"xyz"},
      {u"a.b.c", u".", u"::", u"a::b::c"},
      {u"abc", u"", u"z", u"abc"},  // the empty text: nothing to replace
  };
  for (const Case& k : texts) EXPECT_EQ(U(S(k.text)->Replace(S(k.from), S(k.to))), k.result);
  // An empty receiver raises for the text overload, while the code point overload below returns an
  // empty text.
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { S(u"")->Replace(S(u"a"), S(u"b")); }), nullptr);

  EXPECT_EQ(U(S(u"a\u00E9b\u00E9")->Replace(0xE9, 0xFC)), u"a\u00FCb\u00FC");
  // Replacing may change the unit count: a pair shrinks to one unit here, and one unit grows to a
  // pair in the next check.
  EXPECT_EQ(U(S(u"x\U0001F600y")->Replace(0x1F600, 'z')), u"xzy");
  EXPECT_EQ(U(S(u"xy")->Replace('y', 0x1F600)), u"x\U0001F600");
  EXPECT_EQ(U(S(u"")->Replace(0xE9, 'e')), u"");
  EXPECT_EQ(U(S(u"a-b-")->Remove('-')), u"ab");
  EXPECT_EQ(U(S(u"\U0001F600a\U0001F600")->Remove('a')), u"\U0001F600\U0001F600");
  EXPECT_EQ(U(S(u"\U0001F600a\U0001F600")->Remove(0x1F600)), u"a");
}

}  // namespace
