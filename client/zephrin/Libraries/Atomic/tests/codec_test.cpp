// Text codec primitives: byte-for-byte forms, decoder failures, loops and
// the functions on zero-terminated texts.
#include <iconv.h>

#include <random>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;
using Bytes = std::vector<uint8_t>;

namespace {

// Pins down the low-level encoders, decoders, counters and text functions of Codec, including
// input they deliberately let through. Decoders take a pointer and a byte budget by reference and
// change both only on success, while the Peek forms take just a pointer. Fixed tables cover the
// boundaries of each encoded length, and the last test compares Utf8Encode with iconv. Several
// checks view host integers as little-endian bytes and so need a little-endian host.
class AtomicCodecTest : public AtomicTest {};

// Each pair of neighbouring rows such as 0x7FF and 0x800 marks a step in length, from 1 up to 6
// bytes. From 0x80000000 on there is no form, and the length is 0.
TEST_F(AtomicCodecTest, Utf8EncodeEveryLengthAndDecodeItBack) {
  struct Case {
    uint32_t c;
    Bytes bytes;
  } cases[] = {
      {0x41, {0x41}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0x20AC, {0xE2, 0x82, 0xAC}},
      {0xD800, {0xED, 0xA0, 0x80}},  // no surrogate check
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x80000000, {}},
      {0xFFFFFFFF, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c);
    // The filler shows that a refused code point leaves the output untouched.
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t n = Codec::Utf8Encode(k.c, out);
    EXPECT_EQ(Bytes(out, out + n), k.bytes);
    EXPECT_EQ(Codec::Utf8Length(k.c), k.bytes.size());
    if (n == 0) {
      EXPECT_EQ(out[0], 0xEE);
      continue;
    }
    const uint8_t* p = k.bytes.data();
    uint32_t budget = 10;
    // Decoding moves the pointer and lowers the budget by the same n: 0x20AC takes 3 bytes and
    // leaves 7 of 10.
    EXPECT_EQ(Codec::Utf8Decode(p, budget), k.c);
    EXPECT_EQ(p, k.bytes.data() + n);
    EXPECT_EQ(budget, 10 - n);
  }
}

// The two flags pick the decoder, with UTF-8 when neither is set. Each row ends in NoChar with
// pointer and budget as they were, so a caller can add bytes and try again from the same place.
TEST_F(AtomicCodecTest, DecodersFailWithoutConsuming) {
  struct Case {
    Bytes bytes;
    uint32_t budget;
    bool utf16be;
    bool utf16le;
  } cases[] = {
      {{0xC3}, 1, false, false},              // a two-byte lead with one byte left
      {{0x80}, 4, false, false},              // a continuation byte as lead
      {{0xFE, 0x80}, 4, false, false},
      {{0xFF}, 4, false, false},
      {{0x41}, 0, false, false},              // no budget
      {{0x3D, 0xD8, 0x00}, 3, false, true},   // half a pair
      {{0x41}, 1, false, true},               // half a unit
      {{0xD8, 0x3D, 0xDE}, 3, true, false},
  };
  for (const Case& k : cases) {
    const uint8_t* p = k.bytes.data();
    uint32_t budget = k.budget;
    uint32_t c = k.utf16le ? Codec::Utf16DecodeLE(p, budget)
                 : k.utf16be ? Codec::Utf16DecodeBE(p, budget)
                             : Codec::Utf8Decode(p, budget);
    EXPECT_EQ(c, Codec::NoChar);
    EXPECT_EQ(p, k.bytes.data());
    EXPECT_EQ(budget, k.budget);
  }
  // Continuation bits are not checked.
  Bytes loose = {0xC3, 0x41};
  // The lead gives 3 and 0x41 gives its low six bits, 1, so the result is 3 * 64 + 1 = 193.
  EXPECT_EQ(Codec::Utf8Peek(loose.data()), (3u << 6) | 1u);
}

TEST_F(AtomicCodecTest, Utf16FormsOfAPair) {
  uint8_t le[4], be[4];
  char16_t host[2];
  // The encoders return units, not bytes: 2 here for 4 bytes. 0x1F600 - 0x10000 is 0xF600, whose
  // upper ten bits 0x3D make 0xD83D and whose lower ten bits 0x200 make 0xDE00.
  EXPECT_EQ(Codec::Utf16EncodeLE(0x1F600, le), 2u);
  EXPECT_EQ(Bytes(le, le + 4), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Codec::Utf16EncodeBE(0x1F600, be), 2u);
  EXPECT_EQ(Bytes(be, be + 4), (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(Codec::Utf16Encode(0x1F600, host), 2u);
  EXPECT_EQ(host[0], 0xD83D);
  EXPECT_EQ(host[1], 0xDE00);
  EXPECT_EQ(Codec::Utf16Encode(0x20AC, host), 1u);
  EXPECT_EQ(Codec::Utf16Units(0xFFFF), 1u);
  EXPECT_EQ(Codec::Utf16Units(0x10000), 2u);

  const uint8_t* p = le;
  uint32_t budget = 4;
  EXPECT_EQ(Codec::Utf16DecodeLE(p, budget), 0x1F600u);
  EXPECT_EQ(budget, 0u);
  EXPECT_EQ(Codec::Utf16PeekBE(be), 0x1F600u);
  // The second unit is not checked: a high surrogate then 'A'.
  uint8_t odd[4] = {0x3D, 0xD8, 0x41, 0x00};
  // 0xD83D gives 0x3D, so the result is 0xF400 + 0x41 + 0x10000 = 0x1F441.
  EXPECT_EQ(Codec::Utf16PeekLE(odd), ((0xD83Du & 0x3FF) << 10 | 0x41) + 0x10000);
}

TEST_F(AtomicCodecTest, ByteOrder) {
  uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(Codec::Read16LE(b), 0x3412);
  EXPECT_EQ(Codec::Read16BE(b), 0x1234);
  EXPECT_EQ(Codec::Read32LE(b), 0x78563412u);
  EXPECT_EQ(Codec::Read32BE(b), 0x12345678u);
  // The swapped result is what a little-endian host gives; the Read functions above take bytes in
  // a stated order instead.
  EXPECT_EQ(Codec::ToBE16(0x1234), 0x3412);
  EXPECT_EQ(Codec::ToBE32(0x12345678), 0x78563412u);
  EXPECT_EQ(Codec::Low16(0x12345678), 0x5678);
}

TEST_F(AtomicCodecTest, CountsAndConversions) {
  const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(Codec::Utf16CodePoints(pair, WholeText), 2u);
  EXPECT_EQ(Codec::CountUtf16Host(pair), 2u);
  EXPECT_EQ(Codec::CountUtf16LE(reinterpret_cast<const uint8_t*>(pair)), 2u);
  // The limit is in bytes: 4 covers the a and the high surrogate, and a pair cut by the limit is
  // not counted. The next case differs, as there the terminator follows the surrogate.
  EXPECT_EQ(Codec::CountUtf16LE(reinterpret_cast<const uint8_t*>(pair), 4), 1u);
  // A high surrogate right before the terminator is one character, and the
  // count stops there.
  const char16_t cut[] = {u'a', 0xD83D, 0, u'b', 0};
  EXPECT_EQ(Codec::CountUtf16LE(reinterpret_cast<const uint8_t*>(cut)), 2u);

  const uint32_t cps[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0};
  EXPECT_EQ(Codec::Ucs4Length(cps), 4u);
  EXPECT_EQ(Codec::ResolveUcs4Count(cps, 2), 2u);
  EXPECT_EQ(Codec::ResolveUcs4Count(cps, WholeText), 4u);
  // These counts leave the terminator out, unlike WideToAnsiLength with WholeText: 10 bytes here,
  // and 5 units below because the last code point needs a pair.
  EXPECT_EQ(Codec::Ucs4Utf8Bytes(cps, WholeText), 1u + 2 + 3 + 4);
  EXPECT_EQ(Codec::Ucs4Utf16Units(cps, WholeText), 5u);

  char16_t* wide = Codec::Ucs4ToUtf16(cps, WholeText, nullptr, 0);
  EXPECT_EQ(std::u16string(wide), (std::u16string{0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  uint32_t* back = Codec::Utf16ToUcs4(wide, WholeText, nullptr, 0);
  // The fifth entry compared is the terminator.
  EXPECT_EQ(std::vector<uint32_t>(back, back + 5), std::vector<uint32_t>(cps, cps + 5));
  Free(back);
  // A small output keeps what fits whole and terminates.
  char16_t small[4];
  // Three characters and the terminator fill the 4 units, so the pair is dropped whole. Nothing is
  // raised, in contrast to WideToAnsi with a small output.
  Codec::Ucs4ToUtf16(cps, WholeText, small, 4);
  EXPECT_EQ(std::u16string(small), (std::u16string{0x41, 0xE9, 0x20AC}));
  Free(wide);

  const uint8_t utf8[] = {0x61, 0xE2, 0x82, 0xAC, 0xC3, 0};
  EXPECT_EQ(Codec::CountUtf8(utf8), 2u);  // the cut sequence ends the count
  EXPECT_EQ(Codec::CountUtf8(utf8, 1), 1u);
}

TEST_F(AtomicCodecTest, FunctionsOnTexts) {
  // Each step multiplies by 31 and adds the next unit: (97 * 31 + 98) * 31 + 99 = 96354. ASCII
  // text thus hashes alike in all three widths.
  EXPECT_EQ(Codec::Hash("abc"), 96354u);
  EXPECT_EQ(Codec::Hash(u"abc"), 96354u);
  const uint32_t abc[] = {'a', 'b', 'c', 0};
  EXPECT_EQ(Codec::Hash(abc), 96354u);
  // Narrow bytes are signed: 0x80 adds -128.
  EXPECT_EQ(Codec::Hash("\x80"), static_cast<uint32_t>(-128));
  // The wide unit is unsigned, so the same value gives another hash than the narrow byte above.
  // Hashes of different widths can't be mixed beyond ASCII.
  EXPECT_EQ(Codec::Hash(u"\x80"), 128u);

  const char* abab = "abab";
  EXPECT_EQ(Codec::LastOccurrence(abab, "ab"), abab + 2);
  const char* s = "abc";
  // An empty text is found at the very end, on the terminator.
  EXPECT_EQ(Codec::LastOccurrence(s, ""), s + 3);
  EXPECT_EQ(Codec::LastOccurrence(s, "abcd"), nullptr);
  EXPECT_EQ(Codec::LastOccurrence(s, "x"), nullptr);
  const char16_t* w = u"abab";
  EXPECT_EQ(Codec::LastOccurrence(w, u"ab"), w + 2);

  EXPECT_TRUE(Codec::EndsWith("abc", "bc"));
  EXPECT_TRUE(Codec::StartsWith("abc", "ab"));
  EXPECT_FALSE(Codec::EndsWith("ab", "abc"));
  EXPECT_FALSE(Codec::StartsWith(u"ab", u"abc"));
  EXPECT_TRUE(Codec::StartsWithIgnoreCase("ABC", "ab"));
  EXPECT_TRUE(Codec::EndsWithIgnoreCase(u"xABC", u"bc"));
  EXPECT_FALSE(Codec::StartsWithIgnoreCase(u"\u00C9", u"\u00E9"));  // A to Z only

  // Reversal happens in place and needs a writable array; the odd length here keeps its middle
  // character, the even one below has none.
  char digits[] = "321";
  Codec::Reverse(digits);
  EXPECT_STREQ(digits, "123");
  char16_t even[] = u"ab";
  Codec::Reverse(even);
  EXPECT_EQ(std::u16string(even), u"ba");
}

// The encoder against glibc's iconv over every range it shares with
// UTF-8 as iconv knows it (up to U+10FFFF, no surrogates).
TEST_F(AtomicCodecTest, Utf8EncodeMatchesIconv) {
  iconv_t cd = iconv_open("UTF-8", "UCS-4LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; i++) {
    // The first 0x800 rounds walk through all one-byte and two-byte code points, zero included;
    // the rest draw at random up to 0x10FFFF.
    uint32_t c = i < 0x800 ? static_cast<uint32_t>(i) : rng() % 0x110000;
    // iconv refuses surrogates, while Utf8Encode writes them as three bytes, so the two can't be
    // compared there.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    uint8_t mine[8];
    uint32_t n = Codec::Utf8Encode(c, mine);
    char in[4];
    // The bytes are copied in host order, which matches UCS-4LE only on a little-endian host.
    std::memcpy(in, &c, 4);
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 4, ol = 8;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    // iconv has moved op behind its last byte, so the range from out to op is exactly what it
    // wrote.
    ASSERT_EQ(Bytes(mine, mine + n), Bytes(out, op)) << c;
  }
  iconv_close(cd);
}

}  // namespace
