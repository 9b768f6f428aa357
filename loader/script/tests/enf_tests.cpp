// The guarded decimal layer: parse, fit, text, add and validation as byte
// tables; the parse and the rounding against exact rationals; the engine
// library's answers that the layer stands on.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "loader/script/enf.h"

namespace loader {
namespace {

// "C2 0F 25 3B" -> the decimal (NUL added).
std::vector<CNUM> Hex(const char* text) {
  // Bytes must be written as two hex digits with optional blanks between them: each step takes two
  // characters, so a lone last digit would carry p past the end of the text.
  std::vector<CNUM> out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<CNUM>(strtoul(std::string(p, 2).c_str(), nullptr, 16)));
    p += 2;
  }
  // An empty text therefore gives a lone NUL, which is how the tables below write an undefined
  // decimal.
  out.push_back(0);
  return out;
}

// Stops at the first zero byte, so x must be NUL-terminated; an undefined decimal comes out as an
// empty string.
std::string ToHex(const CNUM* x) {
  std::string s;
  // Room for a blank, two hex digits and the NUL.
  char b[4];
  for (const CNUM* p = x; *p; ++p) {
    snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", *p);
    s += b;
  }
  return s;
}

// n must not be negative: the cast to size_t would turn it into an enormous length.
std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// In the expected bytes the first is 0xC0 plus the base-100 exponent, and each digit pair follows
// as pair + 14. 123.45 is 0.012345 x 100^2, hence C2, then 01, 23, 45 as 0F, 25, 3B. For a
// negative number the first byte is subtracted from 0x100, the pairs from 0x7F and the last pair
// from 0x80, giving 3E 70 5A 45. Zero is the single byte 80, the infinities are FF and 01.
TEST(EnfFromText, TextsToBytes) {
  struct Case {
    std::string text;
    const char* bytes;
    MSTAT status;
  };
  // 26 pairs of 99; 09 and 25 pairs of 99 (51 digits kept); 1 and 10^-50.
  std::string nines52 = "DA", nines53 = "DB 17", tiny = "C1 0F";
  // 99 + 14 is 0x71. 52 digits fill the 26 pairs exactly. 53 digits start with the half pair 09
  // (0x17) and need 27 pairs, so the last pair is cut.
  for (int i = 0; i < 26; ++i) nines52 += " 71";
  for (int i = 0; i < 25; ++i) nines53 += " 71";
  // After the leading 01 come 24 zero pairs for decimals 1 to 48, then 01 for decimals 49 and 50:
  // 26 pairs, so nothing is lost.
  for (int i = 0; i < 24; ++i) tiny += " 0E";
  tiny += " 0F";
  // The table keeps pointers into nines52, nines53 and tiny, so these strings must be finished
  // before it is built and stay unchanged while it is read. The range ends at base-100 exponents
  // 62 and -62: 0.5E124 is 0.50 x 100^62 (FE), and 1E-126 is 0.01 x 100^-62 (82).
  const std::vector<Case> cases = {
      {"123.45", "C2 0F 25 3B", 0},
      {"-123.45", "3E 70 5A 45", 0},
      {"123", "C2 0F 25", 0},
      {"-123", "3E 70 5B", 0},
      {"0.5", "C0 40", 0},
      {"1", "C1 0F", 0},
      {"  -12.5e1", "3E 70 59", 0},
      {"0.005", "BF 40", 0},
      {"1.5e+1x", "C1 1D", 0},          // what follows is ignored
      {"1e 2", "C2 0F", 0},             // strtol skips blanks
      {"1e+-2", "C0 0F", 0},            // one '+' skipped, strtol takes the '-'
      {"5.", "C1 13", 0},
      {"INFINITY", "FF", MS_OVERFLOW},
      {"-INF", "01", MS_OVERFLOW},
      {"inf", "80", 0},
      {"", "", MS_UNDEF},
      {"abc", "80", 0},
      {"+", "80", 0},
      {".", "80", 0},
      {"-0.000", "80", 0},
      {"1E124", "FF", MS_OVERFLOW},
      {"-1E124", "01", MS_OVERFLOW},
      {"0.5E124", "FE 40", 0},
      {"1E-126", "82 0F", 0},
      {"1E-127", "80", MS_UNDERFLOW},
      {"0E999", "80", 0},
      {"1E2147483647", "FF", MS_OVERFLOW},
      {"1E99999999999", "FF", MS_OVERFLOW},
      {"1E-99999999999", "80", MS_UNDERFLOW},
      {Repeat('9', 52), nines52.c_str(), 0},
      {Repeat('9', 53), nines53.c_str(), MS_CUT},
      {"1." + Repeat('0', 50) + "1", "C1 0F", MS_CUT},
      {"1." + Repeat('0', 49) + "1", tiny.c_str(), 0},
      // Mantissa digits past the 200th are dropped (status 8), integer digits still counted.
      {"1" + Repeat('0', 199) + "E-150", "D9 18", 0},
      {"1" + Repeat('0', 200) + "E-150", "DA 0F", MS_CUT},
      {"1" + Repeat('0', 300) + "E-250", "DA 0F", MS_CUT},
      {"0." + Repeat('0', 250) + "7", "80", MS_CUT},
      {"4" + Repeat('0', 230) + "1E-200", "D0 36", MS_CUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    CNUM r[kEnfSize];
    // With the buffer filled with 0xAA, a byte or a terminator that the parse fails to write shows
    // up in the comparison.
    memset(r, 0xAA, sizeof r);
    EXPECT_EQ(EnfFromText(r, c.text.c_str()), c.status);
    EXPECT_EQ(ToHex(r), ToHex(Hex(c.bytes).data()));
  }
  // The marker 0x55 lets the last check tell an untouched buffer from one set to the undefined
  // value.
  CNUM r[kEnfSize] = {0x55};
  EXPECT_EQ(EnfFromText(nullptr, "1"), MS_UNDEF);
  EXPECT_EQ(EnfFromText(r, nullptr), MS_UNDEF);
  EXPECT_EQ(r[0], 0x55);  // nothing written
}

// Plain texts (digits, at most one point, up to 64 characters) give
// EnfFromText's bytes, status and length: leading and trailing zeros, a
// point first or last, more digits than the 26 pairs hold.
TEST(EnfFromText, PlainTextsAsTheGeneralScan) {
  // A fixed seed, so that each run sees the same 20000 texts.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 20000; ++round) {
    // Every fourth round may use up to 64 characters, which is past the 52 digits that fit; the
    // others stay at 12 or fewer, where points and zeros dominate.
    const int length = 1 + static_cast<int>(rng() % (round % 4 == 0 ? 64 : 12));
    std::string t(static_cast<size_t>(length), '0');
    // Zeros get an extra third of the draws, so that runs of leading and trailing zeros, which the
    // encoding drops, come up often.
    for (char& c : t) c = rng() % 3 == 0 ? '0' : static_cast<char>('0' + rng() % 10);
    // The point replaces a digit, so the length stays as drawn and there is at most one point.
    if (rng() % 3 != 0) t[rng() % t.size()] = '.';
    // A one-character text whose digit became the point has no digit left, so it is swapped for a
    // plain zero.
    if (t == ".") t = "0";
    SCOPED_TRACE(t);
    CNUM want[kEnfSize + 8] = {}, got[kEnfSize + 8] = {};
    const MSTAT ws = EnfFromText(want, t.c_str());
    // No length is -1, so a length that was not stored fails the last check.
    int32_t n = -1;
    ASSERT_EQ(EnfFromPlainText(got, t.data(), static_cast<int32_t>(t.size()), &n), ws);
    ASSERT_EQ(ToHex(got), ToHex(want));
    ASSERT_EQ(n, static_cast<int32_t>(strlen(reinterpret_cast<const char*>(want))));
  }
}

// With w > 0 the result keeps p decimals and has w - p places before the point, and halves round
// away from zero. 999.995 at (5, 2) becomes 1000.00, which needs four places where three exist, so
// it turns into an infinity. With w = 0, p counts significant digits. Both zero, or p above a
// nonzero w, is refused. From p = 52 on the value is copied unrounded.
TEST(EnfFit, RoundingAndRefusals) {
  struct Case {
    const char* text;
    uint32_t w, p;
    const char* bytes;
    MSTAT status;
  };
  const Case cases[] = {
      {"0.004", 5, 2, "80", MS_CUT},
      {"0.005", 5, 2, "C0 0F", 0},
      {"-0.005", 5, 2, "40 71", 0},
      {"999.995", 5, 2, "FF", MS_OVERFLOW},
      {"-999.995", 5, 2, "01", MS_OVERFLOW},
      {"123.454", 5, 2, "C2 0F 25 3B", 0},
      {"999.994", 5, 2, "C2 17 71 71", 0},
      {"2.5", 3, 0, "C1 11", 0},
      {"-2.5", 3, 0, "3F 6F", 0},
      {"123.45", 0, 3, "C2 0F 25", 0},       // three significant digits
      {"99.96", 0, 3, "C2 0F", 0},           // 100
      {"INF", 5, 2, "FF", MS_OVERFLOW},
      {"0", 5, 2, "80", 0},
      {"", 5, 2, "", MS_UNDEF},
      {"123.454", 0, 0, "", MS_UNDEF},
      {"123.454", 3, 4, "", MS_UNDEF},
      {"123.454", 60, 55, "C2 0F 25 3B 36", 0},  // copied
      {"123.454", 60, 52, "C2 0F 25 3B 36", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " w " << c.w << " p " << c.p);
    CNUM x[kEnfSize], r[kEnfSize];
    // The parse status is not checked here, because the INF and empty rows are meant to enter the
    // fit as an infinity and as the undefined value.
    EnfFromText(x, c.text);
    EXPECT_EQ(EnfFit(r, x, c.w, c.p), c.status);
    EXPECT_EQ(ToHex(r), ToHex(Hex(c.bytes).data()));
    // The in-place call must come after the one into r, since it overwrites the source.
    EXPECT_EQ(EnfFit(x, x, c.w, c.p), c.status);  // in place
    EXPECT_EQ(ToHex(x), ToHex(r));
  }
  CNUM r[kEnfSize];
  // C1 0E holds a single zero pair, which no valid decimal has. The refusal still writes r, as the
  // undefined value.
  EXPECT_EQ(EnfFit(r, Hex("C1 0E").data(), 5, 2), MS_UNDEF);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(EnfFit(r, nullptr, 5, 2), MS_UNDEF);
  EXPECT_EQ(EnfFit(nullptr, Hex("C1 0F").data(), 5, 2), MS_UNDEF);
}

// With w > 0 the text has w + 2 characters, one for the sign and one for the point, or w + 1 when
// p is 0: 1.5 at (6, 2) is four blanks and 1.50. With w = 0 and p > 0 it is p significant digits
// in exponent form. With both zero the form depends on the size: 1E79 is written out, 1E100 is
// not. Infinities are padded or cut to the same width, so (2, 0) leaves just -IN.
TEST(EnfToText, Layouts) {
  struct Case {
    const char* text;
    uint32_t w, p;
    const char* out;
    MSTAT status;
  };
  const Case cases[] = {
      {"1.5", 6, 2, "    1.50", 0},
      {"-1.5", 6, 2, "   -1.50", 0},
      {"123", 10, 0, "        123", 0},
      {"-123", 3, 0, "-123", 0},
      {"123.45", 0, 0, " 123.45", 0},
      {"-0.05", 0, 0, "-0.05", 0},
      {"1E100", 0, 0, " 1E+100", 0},
      {"0.0000000123", 0, 0, " 1.23E-008", 0},
      {"0.000001", 0, 0, " 0.000001", 0},
      {"1E79", 0, 0, " 1" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000"
                     "0000000000" "000000000", 0},
      {"120", 0, 0, " 120", 0},
      {"0", 0, 0, " 0", 0},
      {"123.45", 0, 3, " 1.23E+002", 0},
      {"-0.5", 0, 1, "-5E-001", 0},
      {"1", 0, 4, " 1.000E+000", 0},
      {"98765.4", 4, 1, "+INF  ", MS_OVERFLOW},
      {"-98765.4", 2, 0, "-IN", MS_OVERFLOW},
      {"INF", 0, 0, "+INF", MS_OVERFLOW},
      {"-INF", 0, 2, "-INF     ", MS_OVERFLOW},
      {"-0.004", 5, 2, "  -0.00", 0},
      {"0", 5, 2, "   0.00", 0},
      {"0.05", 5, 3, "  0.050", 0},
      {"0.00051", 6, 4, "  0.0005", 0},
      {"1200", 6, 1, "  1200.0", 0},
      {"12.3456", 6, 2, "   12.35", 0},
      {"", 5, 2, "", MS_UNDEF},
      {"1", 2, 3, "", MS_UNDEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " w " << c.w << " p " << c.p);
    CNUM x[kEnfSize];
    EnfFromText(x, c.text);
    char out[128];
    // The Z fill makes a text without its NUL, or one character too long, fail the string
    // comparison.
    memset(out, 'Z', sizeof out);
    EXPECT_EQ(EnfToTextChecked(out, x, c.w, c.p), c.status);
    EXPECT_STREQ(out, c.out);
  }
  // Starting from a non-empty text proves that the refusal itself empties the output.
  char out[128] = "x";
  EXPECT_EQ(EnfToTextChecked(out, Hex("C2 0E 0F").data(), 0, 0), MS_UNDEF);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(EnfToTextChecked(nullptr, Hex("C1 0F").data(), 0, 0), MS_UNDEF);
  // More digit bytes than any decimal holds: refused, not copied.
  std::vector<CNUM> huge(1, 0xC1);
  huge.insert(huge.end(), 60, 0x0F);
  huge.push_back(0);
  EXPECT_EQ(EnfToText(out, huge.data(), 0, 0), MS_UNDEF);
  EXPECT_STREQ(out, "");
  // An unrounded copy wider than its layout is written as its infinity.
  CNUM big[kEnfSize];
  // 1E100 has 101 digits before the point and (90, 85) leaves room for five. The text is still 90
  // + 2 characters wide.
  EnfFromText(big, "1E100");
  EXPECT_EQ(EnfToText(out, big, 90, 85), MS_OVERFLOW);
  EXPECT_EQ(strlen(out), 92u);
}

TEST(EnfAddAndValidate, Table) {
  // The sum is written over x, so each of these cases also covers a result that shares storage
  // with its first operand.
  auto add = [](const char* a, const char* b, MSTAT* st) {
    CNUM x[kEnfSize], y[kEnfSize];
    EnfFromText(x, a);
    EnfFromText(y, b);
    *st = EnfAdd(x, x, y);
    return ToHex(x);
  };
  MSTAT st;
  EXPECT_EQ(add("INF", "-INF", &st), "");
  EXPECT_EQ(st, MS_UNDEF);
  EXPECT_EQ(add("INF", "5", &st), "FF");
  EXPECT_EQ(st, MS_OVERFLOW);
  EXPECT_EQ(add("123.45", "0", &st), "C2 0F 25 3B");
  EXPECT_EQ(st, 0u);
  EXPECT_EQ(add("0", "-123.45", &st), "3E 70 5A 45");
  EXPECT_EQ(add("1", "1", &st), "C1 10");
  EXPECT_EQ(add("0.5", "-0.5", &st), "80");
  // 0x55 again serves as a marker: a refused operand must leave the undefined value in r, not the
  // old byte.
  CNUM r[kEnfSize] = {0x55};
  EXPECT_EQ(EnfAdd(r, Hex("C1 0E").data(), Hex("C1 0F").data()), MS_UNDEF);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(EnfAdd(nullptr, Hex("C1 0F").data(), Hex("C1 0F").data()), MS_UNDEF);

  // faults is a set of bits, 0 for a valid value. Among them: 2 for a first byte with no digits, 8
  // for an exponent out of range (0x81 would be -63), 0x10 for digits after an infinity, 0x80 for
  // a leading zero pair. For negatives the zero pair is 71, not 0E, as in 3E 71 70.
  struct V {
    const char* bytes;
    int faults;
  };
  const V cases[] = {{"", 0},           {"01", 0},          {"80", 0},       {"FF", 0},
                     {"42", 2},         {"80 0F", 0},       {"C1 0E", 0x40}, {"C2 0E 0F", 0x80},
                     {"81 0F", 8},      {"7F 0F", 8},       {"FF 0F", 0x10}, {"01 71", 0x10},
                     {"C1 05 0F", 0x20}, {"C1 72", 0x40},   {"3E 72", 0},    {"3E 73", 0x40},
                     {"3E 71 70", 0x80}, {"C2 0F 25 3B", 0}};
  for (const V& v : cases) {
    SCOPED_TRACE(v.bytes);
    EXPECT_EQ(ENF_Validate(Hex(v.bytes).data()), v.faults);
  }
  // One pair more than the 26 a decimal may hold. The check below looks at bit 4 alone and leaves
  // other bits open.
  std::vector<CNUM> long27(1, 0xC1);
  long27.insert(long27.end(), 27, 0x0F);
  long27.push_back(0);
  EXPECT_EQ(ENF_Validate(long27.data()) & 4, 4);
  EXPECT_EQ(ENF_Validate(nullptr), 1);
}

TEST(EnfIntegers, ToIntFromIntAndTheEngineCalls) {
  struct Case {
    const char* text;
    MSTAT status;
    int32_t value;
  };
  // The fraction is dropped toward zero and reported as a cut, so -12.5 gives -12. A value outside
  // 32 bits gives 0 with an overflow status.
  const Case cases[] = {{"", MS_UNDEF, 0},          {"0", 0, 0},
                        {"12.5", MS_CUT, 12},       {"-12.5", MS_CUT, -12},
                        {"0.5", MS_CUT, 0},         {"3e9", MS_OVERFLOW, 0},
                        {"INF", MS_OVERFLOW, 0},    {"2147483647", 0, INT32_MAX},
                        {"-2147483648", 0, INT32_MIN}, {"2147483648", MS_OVERFLOW, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CNUM x[kEnfSize];
    EnfFromText(x, c.text);
    // Starting at 77 shows that the zeros expected on failure are really written.
    int32_t v = 77;
    EXPECT_EQ(EnfToInt(&v, x), c.status);
    EXPECT_EQ(v, c.value);
  }
  int32_t v = 77;
  EXPECT_EQ(EnfToInt(&v, Hex("C1 0E").data()), MS_UNDEF);
  EXPECT_EQ(v, 0);

  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{INT32_MIN}, int64_t{INT32_MAX},
                    INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(n);
    CNUM a[kEnfSize], b[kEnfSize];
    // The parsed text of n is the reference, so the integer conversion must give the same bytes as
    // the parse, at both ends of the 64-bit range too.
    EnfFromText(b, std::to_string(n).c_str());
    EXPECT_EQ(EnfFromInt64(a, n), 0u);
    EXPECT_EQ(ToHex(a), ToHex(b));
    int64_t back = 0;
    EXPECT_EQ(EnfToInt64(&back, a), 0u);
    EXPECT_EQ(back, n);
    // The 32-bit calls take only the values that fit. a is written again by EnfFromInt before
    // toInt reads it.
    if (n >= INT32_MIN && n <= INT32_MAX) {
      EXPECT_EQ(EnfFromInt(a, static_cast<int32_t>(n)), 0u);
      EXPECT_EQ(ToHex(a), ToHex(b));
      EXPECT_EQ(CNx100::toInt(a), n);
    }
  }
  // The message goes to standard output, so the capture must start before the call and be fetched
  // after it. 7.5 still yields 7; rc=8 is the cut status.
  testing::internal::CaptureStdout();
  CNUM half[kEnfSize];
  EnfFromText(half, "7.5");
  EXPECT_EQ(CNx100::toInt(half), 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ncornum CNx100::toInt() Conversion error, rc=8\n");

  // The engine's operations as the layer relies on them.
  struct Add {
    const char* x;
    const char* y;
    const char* bytes;
    MSTAT status;
  };
  const std::string nines = Repeat('9', 52);
  const Add adds[] = {
      {"", "1", "", MS_UNDEF},
      {"0", "-7", &"3E 70 59 00"[9], 0},  // placeholder replaced below
  };
  (void)adds;
  // 10^51 + 1 is the pair 10, 24 zero pairs and 01. Adding 11.5 makes the last pair 12 (0x1A), and
  // the .5 would need a 27th pair, so it is dropped, not rounded up.
  std::string cut = "DA 18";
  for (int i = 0; i < 24; ++i) cut += " 0E";
  cut += " 1A";
  struct AddText {
    std::string x, y;
    const char* bytes;
    MSTAT status;
  };
  const std::vector<AddText> addTexts = {
      {"", "1", "", MS_UNDEF},
      {"0", "-7", "3F 6B", 0},
      {"INF", "-5", "FF", MS_OVERFLOW},
      {"-INF", "INF", "", MS_UNDEF},
      {"1" + Repeat('0', 50) + "1", "11.5", cut.c_str(), MS_CUT},  // cut toward zero
      {"1E40", "1E-40", "D5 0F", MS_CUT},            // wholly below the precision
      {"-1E40", "1E-40", "2B 71", MS_CUT},
      {"9.9E123", "1E123", "FF", MS_OVERFLOW},       // 10^124 and beyond
      {"2E-126", "-1.5E-126", "80", MS_UNDERFLOW},   // below 10^-126
      {"12.5", "-12.5", "80", 0},
      {"1", "0.01", "C1 0F 0F", 0},
  };
  for (const AddText& a : addTexts) {
    SCOPED_TRACE(a.x.substr(0, 20) + " + " + a.y);
    CNUM x[kEnfSize], y[kEnfSize], r[48];
    EnfFromText(x, a.x.c_str());
    EnfFromText(y, a.y.c_str());
    EXPECT_EQ(xcadd(r, x, y, 0), a.status);
    EXPECT_EQ(ToHex(r), ToHex(Hex(a.bytes).data()));
  }
  CNUM r[kEnfSize];
  EXPECT_EQ(cneg(r, Hex("").data()), MS_UNDEF);
  EXPECT_EQ(ToHex(r), "");
  EXPECT_EQ(cneg(r, Hex("FF").data()), MS_OVERFLOW);
  EXPECT_EQ(ToHex(r), "01");
  EXPECT_EQ(cneg(r, Hex("80").data()), 0u);
  EXPECT_EQ(ToHex(r), "80");
  EXPECT_EQ(cneg(r, Hex("C2 0F 25 3B").data()), 0u);
  EXPECT_EQ(ToHex(r), "3E 70 5A 45");
  EXPECT_EQ(bin2ctml(r, 0), 0u);
  EXPECT_EQ(ToHex(r), "80");
  // 5 marks an untouched result through the failing calls; the cut of 0.5 further down is the
  // first call that stores something.
  int32_t i = 5;
  EXPECT_EQ(ctml2bin(&i, Hex("").data()), MS_UNDEF);
  EXPECT_EQ(i, 5);  // untouched
  EXPECT_EQ(ctml2bin(&i, Hex("01").data()), MS_OVERFLOW);
  EXPECT_EQ(i, 5);  // an infinity leaves the result as it was (EnfToInt clears it first)
  EXPECT_EQ(ctml2bin(&i, Hex("C6 0F").data()), MS_OVERFLOW);  // 10^10: untouched as well
  EXPECT_EQ(i, 5);
  EXPECT_EQ(ctml2bin(&i, Hex("C0 40").data()), MS_CUT);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(ctml2bin(&i, Hex("C1 0F").data()), 0u);
  EXPECT_EQ(i, 1);
}

// --------------------------------------------------------- exact rationals
mpq_class Pow10(long e) {
  // The power function takes an unsigned exponent, so a negative one is computed as the
  // reciprocal: Pow10(-2) is 1/100.
  mpz_class z;
  mpz_ui_pow_ui(z.get_mpz_t(), 10, static_cast<unsigned long>(e < 0 ? -e : e));
  return e < 0 ? mpq_class(1, z) : mpq_class(z, 1);
}

// The value of a decimal (its magnitude's bytes, then the sign).
mpq_class ValueOf(const CNUM* x) {
  // Zero has no digit pairs. x must be defined and finite, as the infinities have no value here.
  if (x[0] == 0x80) return 0;
  CNUM m[48];
  const bool negative = x[0] < 0x80;
  // Negating first gives the positive form, in which every pair byte is the pair plus 14.
  if (negative) {
    cneg(m, x);
  } else {
    memcpy(m, x, strlen(reinterpret_cast<const char*>(x)) + 1);
  }
  mpz_class digits = 0;
  int n = 0;
  // C2 0F 25 3B collects the digits 012345 with n = 3; the scale is then 10^(4 - 6), which gives
  // 123.45.
  for (const CNUM* p = m + 1; *p; ++p, ++n) digits = digits * 100 + (*p - 14);
  mpq_class v = mpq_class(digits) * Pow10(2L * (m[0] - 0xC0) - 2L * n);
  v.canonicalize();
  // Negating a GMP number yields an expression object, so it is wrapped to give both branches one
  // type.
  return negative ? mpq_class(-v) : v;
}

// Base-100 exponent k of a nonzero magnitude: 100^(k-1) <= v < 100^k.
long Base100Exponent(const mpq_class& v) {
  // v must be above zero, as zero would never leave the second loop. 123.45 is divided to 1.2345
  // and then 0.012345, so k is 2.
  long k = 0;
  mpq_class hundred(100);
  mpq_class t = v;
  while (t >= 1) {
    t /= hundred;
    ++k;
  }
  while (t < mpq_class(1, 100)) {
    t *= hundred;
    --k;
  }
  return k;
}

// Rounds toward negative infinity. The callers pass magnitudes, for which that is the same as
// cutting.
mpz_class Floor(const mpq_class& q) {
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return r;
}

struct RandomText {
  std::string text;
  mpq_class value;
};

RandomText MakeText(std::mt19937_64& rng) {
  RandomText r;
  std::uniform_int_distribution<int> d(0, 9), len(0, 70), coin(0, 3);
  const bool negative = coin(rng) == 0;
  if (negative) r.text += '-';
  std::string integer, fraction;
  // Usually short (up to 19 and 9 digits), sometimes up to 69 on each side. Together that stays
  // below the 200 digits the parse reads, so the model needs no rule for that limit.
  const int ni = len(rng) % (coin(rng) ? 20 : 70), nf = len(rng) % (coin(rng) ? 10 : 70);
  for (int i = 0; i < ni; ++i) integer += static_cast<char>('0' + (coin(rng) == 0 ? 0 : d(rng)));
  // Nines are favoured in the fraction because they make a rounding carry run through many digits.
  for (int i = 0; i < nf; ++i) fraction += static_cast<char>('0' + (coin(rng) == 0 ? 9 : d(rng)));
  if (integer.empty() && fraction.empty()) integer = "1";
  r.text += integer;
  if (!fraction.empty() || coin(rng) == 0) r.text += "." + fraction;
  long e = 0;
  if (coin(rng) == 0) {
    // The exponents reach past both ends of the range, so overflow and underflow occur as well.
    e = std::uniform_int_distribution<long>(-140, 140)(rng);
    r.text += (coin(rng) ? "e" : "E") + std::to_string(e);
  }
  // The base must be given: without it GMP would read a leading zero as octal.
  mpz_class m(integer + fraction == "" ? "0" : integer + fraction, 10);
  r.value = mpq_class(m) * Pow10(e - static_cast<long>(fraction.size()));
  r.value.canonicalize();
  if (negative) r.value = -r.value;
  return r;
}

// Setting the variable to the seed printed in a failure's trace repeats that run; otherwise each
// run draws new numbers.
uint64_t Seed() {
  const char* s = getenv("CORVANE_SEED");
  return s ? strtoull(s, nullptr, 10) : std::random_device{}();
}

TEST(EnfDifferential, ParseRoundAndOrderAgainstRationals) {
  const uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "CORVANE_SEED=" << seed);
  std::mt19937_64 rng(seed);
  struct Kept {
    std::vector<CNUM> bytes;
    mpq_class value;
  };
  std::vector<Kept> kept;
  for (int round = 0; round < 10000; ++round) {
    const RandomText t = MakeText(rng);
    SCOPED_TRACE(t.text);
    CNUM x[kEnfSize];
    const MSTAT st = EnfFromText(x, t.text.c_str());
    // The model: truncation toward zero to 26 base-100 digits.
    mpq_class want = 0;
    MSTAT wantStatus = 0;
    const mpq_class mag = abs(t.value);
    if (mag != 0) {
      const long k = Base100Exponent(mag);
      if (k > 62) {
        wantStatus = MS_OVERFLOW;
      } else if (k < -62) {
        wantStatus = MS_UNDERFLOW;
      } else {
        // Multiplying by 100^(26 - k) puts exactly the 26 kept pairs before the point, so the
        // floor cuts the rest. The sign is applied afterwards, which makes the cut go toward zero
        // for negatives too.
        const mpq_class scale = Pow10(2 * (26 - k));
        want = mpq_class(Floor(mag * scale)) / scale;
        if (want != mag) wantStatus = MS_CUT;
        if (t.value < 0) want = -want;
      }
    }
    ASSERT_EQ(st, wantStatus);
    if (wantStatus == MS_OVERFLOW) {
      ASSERT_EQ(x[0], t.value < 0 ? 0x01 : 0xFF);
      continue;
    }
    ASSERT_EQ(ENF_Validate(x), 0);
    ASSERT_EQ(ValueOf(x), want);

    // Rounding half away from zero at a (w, p).
    const uint32_t w = std::uniform_int_distribution<uint32_t>(0, 79)(rng);
    const uint32_t p = w == 0 ? std::uniform_int_distribution<uint32_t>(1, 79)(rng)
                              : std::uniform_int_distribution<uint32_t>(0, w)(rng);
    CNUM r[kEnfSize];
    const MSTAT rs = EnfRound(r, x, w, p);
    // From p = 52 on EnfFit copies without rounding, so the two agree only below that.
    if (p < 52) {
      CNUM fit[kEnfSize];
      ASSERT_EQ(EnfFit(fit, x, w, p), rs);
      ASSERT_EQ(ToHex(fit), ToHex(r));
    }
    const mpq_class a = abs(want);
    if (a == 0) {
      ASSERT_EQ(rs, 0u);
      ASSERT_EQ(r[0], 0x80);
    } else {
      long shift = static_cast<long>(p);
      bool truncate = false;
      if (w == 0) {
        // h places the value in [0.1, 1) x 10^h: 123.45 has h = 3. Keeping p = 2 digits then means
        // a shift of -1, and 12.345 + 0.5 is floored to 12, giving 120.
        long h = 0;  // decimal exponent
        for (mpq_class q = a; q >= 1; q /= 10) ++h;
        for (mpq_class q = a; q < mpq_class(1, 10); q *= 10) --h;
        shift = static_cast<long>(p) - h;
        const long hr = h - static_cast<long>(p);  // decimal exponent of the half unit
        // Turns the half unit's decimal exponent into a base-100 one, rounded up. Below -62 the
        // half unit cannot be encoded and the digits are cut: hr = -125 gives -62 and still
        // rounds, hr = -126 gives -63 and does not.
        truncate = (hr >= 0 ? (hr + 1) / 2 : -((-hr) / 2)) < -62;
      }
      const mpq_class scaled = a * Pow10(shift);
      const mpz_class n = truncate ? Floor(scaled) : Floor(scaled + mpq_class(1, 2));
      mpq_class rounded = mpq_class(n) / Pow10(shift);
      rounded.canonicalize();
      // A nonzero value that rounds to nothing is reported as a cut, while digits lost in an
      // ordinary rounding leave status 0.
      if (w > 0 && n == 0) {
        ASSERT_EQ(rs, MS_CUT);
        ASSERT_EQ(r[0], 0x80);
      } else if (w > 0 && rounded >= Pow10(static_cast<long>(w) - static_cast<long>(p))) {
        ASSERT_EQ(rs, MS_OVERFLOW);
        ASSERT_EQ(r[0], want < 0 ? 0x01 : 0xFF);
      } else {
        ASSERT_EQ(rs, 0u) << "w " << w << " p " << p;
        ASSERT_EQ(ValueOf(r), want < 0 ? mpq_class(-rounded) : rounded) << "w " << w << " p " << p;
      }
    }
    if (kept.size() < 2000) {
      Kept k;
      // The NUL is kept because the order below depends on it: 1 is C1 0F 00 and sorts before
      // 1.01, C1 0F 0F.
      k.bytes.assign(x, x + strlen(reinterpret_cast<const char*>(x)) + 1);
      k.value = want;
      kept.push_back(std::move(k));
    }
  }
  // Encodings sort like the numbers, as unsigned bytes with the NUL.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.value < b.value; });
  for (size_t i = 1; i < kept.size(); ++i) {
    const auto& a = kept[i - 1].bytes;
    const auto& b = kept[i].bytes;
    const int c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    // Equal numbers must have identical bytes, so a value may have just one encoding.
    if (kept[i - 1].value == kept[i].value) {
      EXPECT_EQ(a, b);
    } else {
      EXPECT_LT(c, 0) << ToHex(a.data()) << " / " << ToHex(b.data());
    }
  }
}

}  // namespace
}  // namespace loader
