// Code-page conversions (ANSI is UTF-8): exact bytes, counts and terminators,
// failures as exceptions, single characters; the strict decoder against
// glibc's iconv.
#include <iconv.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

// Checks conversions between UTF-16, narrow text and UCS-4, along with the character, case,
// trimming and copying helpers, by comparing exact results. The tests run in the private
// environment that AtomicTest opens, and its end returns the blocks a test leaves behind.
// Converters given a null output allocate one, which the tests hand back with Free, while strings
// made by S stay until TearDown. Failures are caught through Thrown, and the last test sets
// String::FromUTF8 against iconv on generated bytes.
class AtomicCharTest : public AtomicTest {};

TEST_F(AtomicCharTest, WholeTextConvertsTheTerminatorAndAllocates) {
  const char16_t* text = u"a\u00E9\u20AC\U0001F600";
  // WholeText measures up to the terminator and counts it: 11 bytes here, and 6 units on the way
  // back, since U+1F600 takes 4 bytes but 2 UTF-16 units.
  uint32_t n = WideToAnsiLength(text, WholeText);
  EXPECT_EQ(n, 1u + 2 + 3 + 4 + 1);
  char* ansi = WideToAnsi(text, WholeText, nullptr, 0);
  EXPECT_STREQ(ansi, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(AnsiToWideLength(ansi, WholeText), 6u);
  char16_t* wide = AnsiToWide(ansi, WholeText, nullptr, 0);
  EXPECT_EQ(std::u16string(wide), std::u16string(text));
  Free(wide);
  Free(ansi);
}

TEST_F(AtomicCharTest, ExplicitCountsAddNoTerminator) {
  // The x filler shows which units a conversion leaves alone: three are written, and the fourth
  // must still be x because no terminator follows.
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(AnsiToWideLength("abcdef", 3), 3u);
  AnsiToWide("abcdef", 3, out, 4);
  EXPECT_EQ(std::u16string(out, 4), u"abcx");
  char bytes[4] = {'x', 'x', 'x', 'x'};
  // The count is in source units, so 1 covers the accented letter and leaves out z, though the
  // result takes 2 bytes.
  WideToUtf8(u"\u00E9z", 1, bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "\xC3\xA9xx");
  // An allocated result of an explicit count is terminated by its spare unit.
  char16_t* two = Utf8ToWide("abc", 2, nullptr, 0);
  EXPECT_EQ(std::u16string(two), u"ab");
  Free(two);
  // Count 0 converts nothing.
  EXPECT_EQ(WideToAnsiLength(u"abc", 0), 0u);
}

TEST_F(AtomicCharTest, NarrowToNarrowAndUcs4) {
  char* copy = Utf8ToAnsi("x\xC3\xA9", WholeText, nullptr, 0);
  EXPECT_STREQ(copy, "x\xC3\xA9");
  uint32_t* cps = AnsiToUcs4("a\xF0\x9F\x98\x80", WholeText, nullptr, 0);
  EXPECT_EQ(cps[0], 0x61u);
  EXPECT_EQ(cps[1], 0x1F600u);
  EXPECT_EQ(cps[2], 0u);
  const uint32_t ascii[] = {'a', 'b', 0};
  EXPECT_EQ(Ucs4ToAnsiLength(ascii, WholeText), 3u);
  const uint32_t mixed[] = {'a', 0xE9, 0x1F600, 0};
  // Lengths follow the encoded form, not the number of code points: four entries with the
  // terminator give 8 bytes.
  EXPECT_EQ(Ucs4ToAnsiLength(mixed, WholeText), 1u + 2 + 4 + 1);
  char* back = Ucs4ToAnsi(mixed, WholeText, nullptr, 0);
  EXPECT_STREQ(back, "a\xC3\xA9\xF0\x9F\x98\x80");
  Free(back);
  Free(cps);
  Free(copy);
}

// Malformed input in either direction gives code 1113, an output that is too small gives 122. The
// message tells which direction failed.
TEST_F(AtomicCharTest, FailuresRaiseWithTheSystemFunctionsName) {
  struct Case {
    std::function<void()> call;
    uint32_t code;
    const char16_t* message;
  } cases[] = {
      {[] { AnsiToWideLength("a\xE9z", WholeText); }, 1113, u"MultiByteToWideChar"},
      {[] { String::FromAnsi("\xC0\x80"); }, 1113, u"MultiByteToWideChar"},  // overlong
      {[] { String::FromUTF8("\xED\xA0\x80"); }, 1113, u"MultiByteToWideChar"},  // a surrogate
      {[] { Utf8ToWide("\xF4\x90\x80\x80", WholeText, nullptr, 0); }, 1113, u"MultiByteToWideChar"},
      {[] { WideToAnsi(u"a\xD800z", WholeText, nullptr, 0); }, 1113, u"WideCharToMultiByte"},
      {[] { WideToUtf8Length(u"\xDC00", WholeText); }, 1113, u"WideCharToMultiByte"},
      {[] {
         char small[2];
         // The text needs 4 bytes with its terminator and gets 2, so the call raises instead of
         // cutting the text short.
         WideToAnsi(u"abc", WholeText, small, 2);
       },
       122, u"WideCharToMultiByte"},
  };
  for (const Case& k : cases) {
    Exception* e = Thrown<Exception>(k.call);
    // Thrown gives null when nothing was raised, so the test must stop here before e is used.
    ASSERT_NE(e, nullptr);
    // Thrown would also accept a class derived from Exception; comparing typeid demands exactly
    // the base class.
    EXPECT_EQ(typeid(*e), typeid(Exception));
    EXPECT_EQ(e->GetCode(), k.code);
    EXPECT_EQ(U(e->GetMessage()), k.message);
    EXPECT_NE(e->GetSourceFile(), nullptr);
    EXPECT_GT(e->GetLine(), 0u);
  }
}

// In the table, the literal is split before "A" because the hex escape \x82 would otherwise take
// the A as one more digit.
TEST_F(AtomicCharTest, SingleCharacters) {
  struct Case {
    const char* text;
    int32_t c;
    uint32_t advance;
  } cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xE2\x82", -1, 2},   // cut short by the terminator
      {"\xE2\x82" "A", -1, 3},
      {"\x80", -1, 1},
      {"\xE9", -1, 1},
      {"", 0, 1},
  };
  for (const Case& k : cases) {
    const char* p = k.text;
    EXPECT_EQ(DecodeAnsiChar(&p), k.c) << k.text;
    // The pointer moves on failure too, so a loop over bad text still makes progress. A sequence
    // cut by the terminator stops on it (advance 2), but an empty text steps over it (advance 1),
    // so a loop must end on the result 0 before it reads again.
    EXPECT_EQ(static_cast<uint32_t>(p - k.text), k.advance) << k.text;
  }
  char buf[8];
  EXPECT_EQ(EncodeAnsiChar(0x20AC, buf, 8), 3u);
  EXPECT_EQ(std::string(buf, 3), "\xE2\x82\xAC");
  EXPECT_EQ(EncodeAnsiChar(0xD800, buf, 8), 1u);  // no conversion: a question mark
  EXPECT_EQ(buf[0], '?');
  EXPECT_EQ(EncodeAnsiChar(0x20AC, buf, 2), 1u);  // no room
  EXPECT_EQ(buf[0], '?');

  EXPECT_EQ(CountAnsiChars("a\xC3\xA9\xE2\x82\xAC"), 3u);
  // The limit is in bytes: 2 takes in the a and 0xC3 alone.
  EXPECT_EQ(CountAnsiChars("a\xC3\xA9\xE2\x82\xAC", 2), 2u);  // a lead byte last counts once
  EXPECT_EQ(CountAnsiChars(""), 0u);

  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(u"abc"));
  EXPECT_FALSE(IsAscii(u"\u00E9"));
  EXPECT_FALSE(IsAscii("\xC3\xA9"));
  // 0x80 is the first value outside ASCII, and 0x7F below is the last one inside.
  const uint32_t big[] = {0x80, 0};
  EXPECT_FALSE(IsAscii(big));
  EXPECT_TRUE(IsAscii(S(u"x\x7F")));
}

TEST_F(AtomicCharTest, CaseMappingWhateverTheHostLocale) {
  EXPECT_EQ(ToUpperChar('a'), uint32_t{'A'});
  EXPECT_EQ(ToUpperChar('5'), uint32_t{'5'});
  EXPECT_EQ(ToLowerChar(0xC9), 0xE9u);
  EXPECT_EQ(ToUpperChar(0x3B1), 0x391u);        // Greek alpha
  EXPECT_EQ(ToUpperChar(0x10428), 0x10400u);    // Deseret, outside the BMP
  EXPECT_EQ(ToUpperChar(0xDF), 0xDFu);          // no special casing
  EXPECT_EQ(ToUpperChar(0xD800), 0xD800u);
  EXPECT_EQ(U(ToUpperString(S(u"ab\u00E9\U00010428z"))), u"AB\u00C9\U00010400Z");
  // Characters without a mapping pass through unchanged, even a lone surrogate, which the
  // code-page converters refuse.
  EXPECT_EQ(U(ToLowerString(S(u"\u00DFX\xD800"))), u"\u00DFx\xD800");
  EXPECT_EQ(ToUpperString(nullptr), nullptr);
}

TEST_F(AtomicCharTest, SmallHelpers) {
  char three[4] = {'x', 'x', 'x', 'x'};
  // The return value is the number of units copied, without a terminator. One is written only when
  // room is left, as in the second call: 2 units of 3, then a zero.
  EXPECT_EQ(CopyBounded(three, 3, "abcde"), 3u);
  EXPECT_EQ(std::string(three, 4), "abcx");  // not terminated
  char16_t two[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(CopyBounded(two, 3, u"ab"), 2u);
  EXPECT_EQ(std::u16string(two, 4), std::u16string(u"ab\0x", 4));

  char text[] = "  x\t\n";
  // Trimming works in place: the end is cut by writing into the array, and the result points
  // inside it, here at text + 2. The text must therefore be writable, and the result is no block
  // of its own to free.
  char* start = TrimSpace(text);
  EXPECT_STREQ(start, "x");
  EXPECT_EQ(start, text + 2);
  char16_t wide[] = u"\r\vy \t";
  EXPECT_EQ(std::u16string(TrimSpace(wide)), u"\vy");  // vertical tab is no white space
  char end[] = " z  ";
  TrimSpaceEnd(end);
  EXPECT_STREQ(end, " z");

  char* copy = DuplicateWithRoom("ab", 3);
  EXPECT_STREQ(copy, "ab");
  // Two characters, a room of 3 and the terminator make 6 units, with everything behind the text
  // zeroed.
  EXPECT_EQ(std::string(copy, 6), std::string("ab\0\0\0\0", 6));
  Free(copy);
  const uint32_t cps[] = {1, 2, 0};
  uint32_t* wcopy = DuplicateWithRoom(cps, 1);
  EXPECT_EQ(wcopy[1], 2u);
  EXPECT_EQ(wcopy[3], 0u);
  Free(wcopy);
  EXPECT_EQ(DuplicateWithRoom(static_cast<const char16_t*>(nullptr), 1), nullptr);

  EXPECT_EQ(Max(3, 9, -2, MinMaxEnd), 9);
  // MinMaxEnd closes the argument list and is not compared; otherwise the minimum here would be
  // -8888. That value can't be passed as an ordinary argument.
  EXPECT_EQ(Min(5, MinMaxEnd), 5);
  EXPECT_EQ(Min(3, 9, -2, MinMaxEnd), -2);
  EXPECT_EQ(MinMaxEnd, -8888);
}

// The strict decoding is glibc's: the same bytes pass or fail, and what
// passes gives the same units. Random texts of few byte values, so that
// every short sequence and its faults occur.
TEST_F(AtomicCharTest, Utf8DecodingMatchesIconv) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  const uint8_t alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                              0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  // The fixed seed repeats the same texts on each run, so the index printed on a failure leads
  // back to its text.
  std::mt19937 rng(11);
  int valid = 0;
  for (int i = 0; i < 20000; i++) {
    std::string text;
    size_t len = 1 + rng() % 6;
    // The alphabet has no zero byte, so reading the results as zero-terminated text loses nothing.
    for (size_t k = 0; k < len; k++) text += static_cast<char>(alphabet[rng() % sizeof alphabet]);
    std::vector<char> out(64);
    char* ip = text.data();
    char* op = out.data();
    size_t il = text.size(), ol = out.size();
    // Null arguments put the descriptor back into its initial state, so a text that failed midway
    // can't affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Only -1 means failure, as iconv otherwise returns a count of irreversible conversions. A
    // sequence cut off at the end of the text fails too.
    bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    std::u16string expected(reinterpret_cast<char16_t*>(out.data()), (op - out.data()) / 2);
    Exception* e = nullptr;
    std::u16string mine;
    try {
      String* s = String::FromUTF8(text.data(), static_cast<uint32_t>(text.size()));
      mine = s->GetChars();
      delete s;
    } catch (Exception* x) {
      e = x;
    }
    ASSERT_EQ(e == nullptr, ok) << i;
    if (ok) {
      ASSERT_EQ(mine, expected);
      valid++;
      // And back to UTF-8 the same bytes, as iconv writes them.
      char* u8 = WideToUtf8(mine.c_str(), static_cast<uint32_t>(mine.size()), nullptr, 0);
      EXPECT_EQ(std::string(u8), text);
      Free(u8);
    } else {
      // Deleted at once, so that rejected texts don't pile up exceptions until TearDown.
      delete e;
    }
  }
  // Guards against an empty success: if nearly all texts were rejected, the comparison of units
  // would hardly run.
  EXPECT_GT(valid, 500);
  iconv_close(cd);
}

}  // namespace
