// Arithmetic, rounding and the integer functions: the edge cases, then a
// differential run against exact GMP integers on random operands.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/math/cnum.h"
#include "engine/math/nint.h"
#include "engine/math/tests/oracle.h"

using oracle::B;
using oracle::Bytes;
using oracle::C;
using oracle::encode;
using oracle::Exact;
using oracle::hex;
using oracle::to_exact;

namespace {

// The working buffer is 48 bytes, as everywhere in these tests, and the value comes back as a byte
// string. With extendf at 0 an operation keeps 26 base-100 digits, with 1 it keeps 40.
Bytes P(const std::string& text, int extendf = 0) {
  CNUM n[48];
  xasc2ctml(n, text.c_str(), extendf);
  return B(n);
}
// Null is the form with no bytes at all, distinct from zero, which is the single byte 0x80.
const Bytes NUL;

using Op2 = MSTAT (*)(CNUM*, const CNUM*, const CNUM*);

// The status is compared whole, not bit by bit, so a row also fails when an extra flag is raised.
struct Case2 {
  Op2 op;
  const char* name;
  Bytes x, y;
  Bytes want;
  MSTAT st;
};

// Runs the operation twice, once into a fresh buffer and once with the result over the first
// operand, and expects the same bytes and status both times. Only x is overwritten; y stays apart
// in both runs.
MSTAT run2(Op2 op, const Bytes& x, const Bytes& y, Bytes* out) {
  CNUM z[48];
  // Filling with 0xAA means the result has to write its own end byte; a stale zero in the buffer
  // can't end the number for it.
  memset(z, 0xAA, sizeof z);
  MSTAT st = op(z, C(x), C(y));
  *out = B(z);
  // the result may be written over an operand
  CNUM xz[48];
  // The extra byte carries the terminating zero. The form holds no length, so without it the
  // reader would run on into uninitialised bytes.
  memcpy(xz, x.c_str(), x.size() + 1);
  MSTAT st2 = op(xz, xz, C(y));
  EXPECT_EQ(B(xz), *out);
  EXPECT_EQ(st2, st);
  return st;
}

TEST(CnumArith, EdgeCases) {
  // A positive digit d is stored as d + 14, so 0x71 (113) is 99. With 0xFE, one below the 0xFF of
  // infinity, as first byte, this is the largest finite value in 26 digits, just under 1E124.
  Bytes big = Bytes(1, (char)0xFE) + Bytes(26, (char)0x71);
  // Fifty 3s are 25 base-100 digits, not 26: in 1/3 the units place counts among the 26 kept
  // although its digit is zero. 5/3 has a nonzero units digit and so shows 1 plus 25 pairs.
  Bytes third = P("0." + std::string(50, '3'));
  // Statuses add up from flags: 1 undefined, 2 overflow, 4 underflow, 8 digits cut, 16 division by
  // zero, so 5/0 is 16 + 2 = 18 and 0/0 is 16 + 1 = 17. 1E-52 lies 26 base-100 places below 1 and
  // drops out, while 1E-50 lies 25 below and stays. An infinity meeting 0 in a sum, or 1 in a
  // product or as divisor, passes through with status 0; other finite partners give 2.
  std::vector<Case2> cases = {
      {cadd, "1+1e-52", P("1"), P("1E-52"), P("1"), 8},
      {cadd, "1+1e-50", P("1"), P("1E-50"), P("1." + std::string(49, '0') + "1"), 0},
      {cadd, "max+max", big, big, P("INF"), 2},
      {csub, "1.01e-126-1e-126", P("1.01E-126"), P("1E-126"), P("0"), 4},
      {cadd, "0+inf", P("0"), P("INF"), P("INF"), 0},
      {cadd, "1+inf", P("1"), P("INF"), P("INF"), 2},
      {cadd, "inf+1", P("INF"), P("1"), P("INF"), 2},
      {csub, "inf-inf", P("INF"), P("INF"), NUL, 1},
      {cadd, "inf+inf", P("INF"), P("INF"), P("INF"), 2},
      {cadd, "null+1", NUL, P("1"), NUL, 1},
      {cadd, "x+(-x)", P("-12.5"), P("12.5"), P("0"), 0},
      {cadd, "99.99+0.01", P("99.99"), P("0.01"), P("100"), 0},
      {csub, "100-0.01", P("100"), P("0.01"), P("99.99"), 0},
      {csub, "1-1e-60", P("1"), P("1E-60"), P("1"), 8},
      {cdiv, "5/0", P("5"), P("0"), P("INF"), 18},
      {cdiv, "-5/0", P("-5"), P("0"), P("-INF"), 18},
      {cdiv, "0/0", P("0"), P("0"), NUL, 17},
      {cdiv, "inf/0", P("INF"), P("0"), NUL, 17},
      {cdiv, "1/3", P("1"), P("3"), third, 8},
      {cdiv, "5/3", P("5"), P("3"), P("1." + std::string(50, '6')), 8},
      {cdiv, "1/4", P("1"), P("4"), P("0.25"), 0},
      {cdiv, "inf/1", P("INF"), P("1"), P("INF"), 0},
      {cdiv, "inf/inf", P("INF"), P("-INF"), NUL, 1},
      {cdiv, "inf/-2", P("INF"), P("-2"), P("-INF"), 2},
      {cdiv, "2/inf", P("2"), P("INF"), P("0"), 4},
      {cdiv, "1e120/1e-10", P("1E120"), P("1E-10"), P("INF"), 2},
      {cdiv, "1e-120/1e10", P("1E-120"), P("1E10"), P("0"), 4},
      {cdiv, "7/100", P("7"), P("100"), P("0.07"), 0},
      {cmul, "0*inf", P("0"), P("INF"), NUL, 1},
      {cmul, "1*inf", P("1"), P("INF"), P("INF"), 0},
      {cmul, "2*inf", P("2"), P("INF"), P("INF"), 2},
      {cmul, "-2*inf", P("-2"), P("INF"), P("-INF"), 2},
      {cmul, "0*5", P("0"), P("5"), P("0"), 0},
      {cmul, "1e100*1e30", P("1E100"), P("1E30"), P("INF"), 2},
      {cmul, "-1e-100*1e-30", P("-1E-100"), P("1E-30"), P("0"), 4},
      {cmul, "100*x", P("100"), P("-1.5"), P("-150"), 0},
      {cmul, "third*3", third, P("3"), P("0." + std::string(50, '9')), 0},
  };
  for (const auto& c : cases) {
    Bytes out;
    MSTAT st = run2(c.op, c.x, c.y, &out);
    EXPECT_EQ(hex(out), hex(c.want)) << c.name;
    EXPECT_EQ(st, c.st) << c.name;
  }
  CNUM z[48];
  // Negating an infinity flips its sign yet still reports 2. Zero has no signed form, so its
  // negation must stay the single byte 80.
  EXPECT_EQ(cneg(z, C(NUL)), 1u);
  EXPECT_EQ(cneg(z, C(P("INF"))), 2u);
  EXPECT_EQ(B(z), P("-INF"));
  EXPECT_EQ(cneg(z, C(P("0"))), 0u);
  EXPECT_EQ(hex(B(z)), "80");
}

// Small whole numbers take a short path both ways: every form it writes is
// the text reading's, every form it reads comes back with the general
// reading's value and status, and the malformed ones it must leave alone
// still answer null.
TEST(CnumArith, SmallIntegersBothWays) {
  // The run from 0 to 20000 covers every value of one or two base-100 digits and the start of the
  // three-digit ones. The extra values have trailing zero digits, sit on both sides of 99999999,
  // where a fifth digit begins, or are the largest 32-bit integer, which the ctml2bin check below
  // still has to accept.
  std::vector<int64_t> values;
  for (int64_t v = 0; v <= 20000; v++) values.push_back(v);
  for (int64_t v : {99990000LL, 99999999LL, 100000000LL, 100000001LL, 12340000LL, 1000000LL, 2147483647LL})
    values.push_back(v);
  CNUM z[48];
  for (int64_t v : values) {
    slb2ctml(z, v);
    ASSERT_EQ(hex(B(z)), hex(P(std::to_string(v)))) << v;
    // Presetting to -1, which is not among the values, exposes a reader that reports success
    // without storing anything.
    int64_t back = -1;
    ASSERT_EQ(ctml2slb(&back, z), 0u) << v;
    ASSERT_EQ(back, v);
    int32_t b32 = -1;
    ASSERT_EQ(ctml2bin(&b32, z), 0u) << v;
    ASSERT_EQ(b32, v);
    uint32_t u32 = 0;
    ASSERT_EQ(ctml2uin(&u32, z), 0u) << v;
    ASSERT_EQ(u32, static_cast<uint64_t>(v));
  }
  // Raw bytes are given because malformed forms are wanted as well. For a positive number the
  // first byte is 0xC0 plus the count of base-100 digits before the point: {0xC2, 0x0F, 0x10} is 1
  // * 100 + 2 = 102, while the same digits after 0xC1 are 1.02.
  struct Case {
    std::vector<int> bytes;
    MSTAT st;
    int64_t value;  // when read
  } cases[] = {
      {{0xC1, 0x0F}, 0, 1},
      {{0xC3, 0x0F}, 0, 10000},                  // trailing zero digits implied
      {{0xC2, 0x0F, 0x10}, 0, 102},
      {{0xC1, 0x0F, 0x10}, MS_CUT, 1},           // 1.02
      {{0xC4, 0x71, 0x71, 0x71, 0x71}, 0, 99999999},
      {{0xC5, 0x0F}, 0, 100000000},              // beyond the short path
      {{0xC2, 0x0E, 0x0F}, MS_UNDEF, -7},        // a leading zero digit
      {{0xC1, 0x0E}, MS_UNDEF, -7},              // a trailing zero digit
      {{0xC2, 0x0F, 0x0E}, MS_UNDEF, -7},
      {{0xC1, 0x72}, MS_UNDEF, -7},              // not a digit
      {{0xC1, 0x0D}, MS_UNDEF, -7},
      {{0xC2}, MS_UNDEF, -7},                    // no digits
      {{0x80, 0x0F}, MS_UNDEF, -7},              // zero with digits
      {{0x80}, 0, 0},
      {{0xC0, 0x0F}, MS_CUT, 0},                 // 0.01
  };
  for (const Case& c : cases) {
    // The array starts all zero, so whatever bytes a case copies in are already terminated.
    CNUM n[48] = {};
    for (size_t i = 0; i < c.bytes.size(); i++) n[i] = static_cast<CNUM>(c.bytes[i]);
    // The preset -7 is also the expected value of the refused rows: an undefined form must leave
    // the target untouched, whereas a cut one stores the truncated value, 1 for 1.02.
    int64_t x = -7;
    EXPECT_EQ(ctml2slb(&x, n), c.st) << hex(B(n));
    EXPECT_EQ(x, c.value) << hex(B(n));
  }
}

// The exact reading agrees with its definition (read without a status and
// written back the same) on whole numbers of every size and sign and on the
// forms the short path must not take for exact.
TEST(CnumArith, ExactIntegerReading) {
  // Well-formed and malformed bytes are mixed on purpose. {0xD0, 0x0F} is 100^15 = 1E30, far past
  // 64 bits, and the last two are infinity and null.
  std::vector<std::vector<int>> forms = {
      {0x80},       {0x80, 0x0F},       {0xC1, 0x0F},       {0xC3, 0x0F},       {0xC2, 0x0F, 0x10},
      {0xC1, 0x0F, 0x10}, {0xC4, 0x71, 0x71, 0x71, 0x71}, {0xC5, 0x0F}, {0xC2, 0x0E, 0x0F}, {0xC1, 0x0E},
      {0xC2, 0x0F, 0x0E}, {0xC1, 0x72},   {0xC2},             {0xC0, 0x0F},       {0xC5, 0x0F, 0x0E},
      {0xD0, 0x0F},       {0xFF},         {0x00},
  };
  CNUM z[48];
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{99}, int64_t{-100}, int64_t{99999999},
                    int64_t{100000000}, int64_t{-123456789012}, INT64_MAX, INT64_MIN, INT64_MIN + 1}) {
    slb2ctml(z, v);
    // strlen finds the end because neither the first byte nor a digit byte of a written number is
    // zero.
    forms.emplace_back(z, z + std::strlen(reinterpret_cast<const char*>(z)));
  }
  // These must be refused for different reasons: a fraction is cut on reading, and 1E19 and
  // 12345678901234567890 exceed INT64_MAX.
  for (const char* t : {"1.5", "-0.25", "1E19", "-1E19", "12345678901234567890", "7E-30"}) {
    const Bytes b = P(t);
    forms.emplace_back(b.begin(), b.end());
  }
  for (const auto& f : forms) {
    CNUM n[48] = {};
    for (size_t i = 0; i < f.size(); i++) n[i] = static_cast<CNUM>(f[i]);
    int64_t want = 0;
    bool exact = ctml2slb(&want, n) == 0;
    if (exact) {
      slb2ctml(z, want);
      // Comparing the rewritten bytes catches a form that reads without a status but is not the
      // one the writer produces; such a form does not count as exact.
      exact = std::strcmp(reinterpret_cast<const char*>(z), reinterpret_cast<const char*>(n)) == 0;
    }
    int64_t x = -7;
    EXPECT_EQ(ctml2slb_exact(&x, n), exact) << hex(B(n));
    // When the reading is not exact the target must keep its preset -7, so a caller can fall back
    // without having lost its value.
    EXPECT_EQ(x, exact ? want : -7) << hex(B(n));
  }
}

// A value read as digits over a power of 100 and shifted back gives its
// own bytes; digits past 64 bits, infinities and nulls are not read.
TEST(CnumArith, ScaledReadingAndShift) {
  // The value is m / 100^f. In 12345.678 the fraction fills two base-100 digits, 67 and 80, so m
  // is 123456780 and f is 2. 92233720368547758.09 would need m = 9223372036854775809, two above
  // INT64_MAX, and is refused although its whole part fits.
  struct {
    const char* text;
    bool read;
    int64_t m;
    int f;
  } cases[] = {
      {"0", true, 0, 0},           {"100", true, 100, 0},          {"1.5", true, 150, 1},
      {"-0.25", true, -25, 1},     {"12345.678", true, 123456780, 2}, {"7E-30", true, 7, 15},
      {"1E18", true, 1000000000000000000, 0}, {"-9223372036854775808", true, INT64_MIN, 0},
      {"9223372036854775807", true, INT64_MAX, 0}, {"9223372036854775808", false, 0, 0},
      {"92233720368547758.09", false, 0, 0},   {"-0.0000000001", true, -1, 5},
      {"1E19", false, 0, 0},       {"INF", false, 0, 0},            {"-INF", false, 0, 0},
  };
  CNUM z[48];
  for (const auto& c : cases) {
    int64_t m = -7;
    int f = -7;
    ASSERT_EQ(ctml2scaled(&m, &f, C(P(c.text))), c.read) << c.text;
    // For a refused text only the return value is checked; m and f are left out of the comparison.
    if (!c.read) continue;
    EXPECT_EQ(m, c.m) << c.text;
    EXPECT_EQ(f, c.f) << c.text;
    slb2ctml(z, m);
    // The shift divides by 100^f in place, so result and operand share a buffer here. The bytes
    // must match the text reading's, which also rules out leftover zero digits.
    EXPECT_EQ(cshift100(z, z, f), 0u) << c.text;
    EXPECT_EQ(B(z), P(c.text)) << c.text;
  }
  int64_t m = 0;
  int f = 0;
  EXPECT_FALSE(ctml2scaled(&m, &f, C(NUL)));
  // Past the form's smallest exponent the shift gives zero.
  slb2ctml(z, 5);
  // 5 / 100^70 is 5E-140, and the result must be a plain zero with the underflow flag, not a
  // wrapped first byte.
  EXPECT_EQ(cshift100(z, z, 70), MS_UNDERFLOW);
  EXPECT_EQ(B(z), P("0"));
}

TEST(CnumArith, FloorCeilRoundNearest) {
  struct {
    const char* x;
    const char* floor;
    const char* ceil;
  } fc[] = {
      {"-2.5", "-3", "-2"}, {"0.3", "0", "1"},        {"-0.3", "-1", "0"},
      {"7", "7", "7"},      {"1E50", "1E50", "1E50"}, {"123.45", "123", "124"},
      {"-99.5", "-100", "-99"},
  };
  CNUM z[48];
  // A last argument of 0 asks for the floor, 1 for the ceiling. Negative values tell the two from
  // truncation: -2.5 goes to -3 and -2. The ceiling of -0.3 is plain zero.
  for (auto& c : fc) {
    EXPECT_EQ(cintpart(z, C(P(c.x)), 0), 0u);
    EXPECT_EQ(B(z), P(c.floor)) << c.x;
    EXPECT_EQ(cintpart(z, C(P(c.x)), 1), 0u);
    EXPECT_EQ(B(z), P(c.ceil)) << c.x;
  }
  EXPECT_EQ(cintpart(z, C(P("INF")), 0), 2u);
  EXPECT_EQ(cintpart(z, C(NUL), 0), 1u);

  // With w > 0, w is the total of decimal digits and p the digits after the point, leaving w - p
  // before it. 123.456 at (4, 2) needs three there and overflows. The check comes after the carry:
  // 99.95 at (3, 1) becomes 100.0 and no longer fits. With w = 0, p counts significant digits, and
  // 9.99E123 rounds up to 1E124, past the largest finite value.
  struct {
    const char* x;
    int w, p;
    const char* want;
    MSTAT st;
  } rc[] = {
      {"2.5", 5, 0, "3", 0},       {"-2.5", 5, 0, "-3", 0},      {"123.456", 4, 2, "INF", 2},
      {"-123.456", 4, 2, "-INF", 2}, {"123.456", 0, 2, "120", 0},  {"0.004", 5, 2, "0", 0},
      {"0.005", 5, 2, "0.01", 0},  {"1E-40", 5, 2, "0", 0},      {"99.95", 4, 1, "100.0", 0},
      {"99.95", 3, 1, "INF", 2},   {"1.23456", 60, 3, "1.235", 0}, {"1.5", 5, 60, "1.5", 0},
      {"9.99E123", 0, 2, "INF", 2}, {"0", 5, 2, "0", 0},
      {"1.25E-120", 0, 2, "1.3E-120", 0},  // rounded although the place is below 1E-126
      {"1.2345678901234567890123456789E-100", 0, 29, "1.2345678901234567890123456789E-100", 0},
      {"1.2345678901234567890123456789E-100", 0, 28, "1.234567890123456789012345679E-100", 0},
  };
  for (auto& c : rc) {
    EXPECT_EQ(cround(z, C(P(c.x)), c.w, c.p), c.st) << c.x << " " << c.w << "," << c.p;
    EXPECT_EQ(B(z), P(c.want)) << c.x << " " << c.w << "," << c.p;
  }
  EXPECT_EQ(cround(z, C(NUL), 5, 2), 1u);
  EXPECT_EQ(cround(z, C(P("-INF")), 5, 2), 2u);
  EXPECT_EQ(B(z), P("-INF"));

  // Here ties go to the even neighbour, unlike in cround: 2.5 gives 2, where cround gives 3.
  struct {
    const char* x;
    const char* want;
  } nc[] = {{"2.5", "2"}, {"3.5", "4"}, {"-2.5", "-2"}, {"100.7", "101"}, {"0.0051", "0"},
            {"-3.5", "-4"}, {"0.5", "0"}, {"1.5", "2"}, {"7", "7"}};
  for (auto& c : nc) {
    xnearest(z, C(P(c.x)));
    EXPECT_EQ(B(z), P(c.want)) << c.x;
  }
}

TEST(CnumArith, IntegerFunctions) {
  // Codes 7 to 11 are remainders that differ in how the quotient is rounded. For 7 and -3, code 7
  // floors it to -3 and leaves 7 - 9 = -2; code 8 truncates to -2 and leaves 1. Code 9 keeps the
  // remainder from going negative, and code 10 takes the nearest quotient, ties to even, so 7 by 2
  // uses 4 and leaves -1. Code 11 truncates like 8 but answers a zero divisor with null and 16.
  // Code 5 is the greatest common divisor, 6 the least common multiple.
  struct {
    int what;
    const char* x;
    const char* y;
    const char* want;  // nullptr: null
    MSTAT st;
  } c2[] = {
      {7, "7", "-3", "-2", 0},   {8, "7", "-3", "1", 0},    {9, "7", "-3", "1", 0},     {10, "7", "-3", "1", 0},
      {11, "7", "-3", "1", 0},   {7, "-7", "3", "2", 0},    {8, "-7", "3", "-1", 0},    {9, "-7", "3", "2", 0},
      {10, "-7", "3", "-1", 0},  {11, "-7", "3", "-1", 0},  {7, "-6", "3", "0", 0},     {8, "-6", "3", "0", 0},
      {9, "-6", "3", "0", 0},    {10, "-6", "3", "0", 0},   {11, "-6", "3", "0", 0},    {10, "5", "2", "1", 0},
      {10, "7", "2", "-1", 0},   {7, "1000000000000000000000000000007", "-3", "-1", 0},
      {8, "1000000000000000000000000000007", "-3", "2", 0},
      {7, "1E122", "3", "1", 0},  // exact across an exponent gap of 61
      {8, "-1E122", "7", "-2", 0},
      {7, "5", "0", "5", 0},     {8, "5", "0", "5", 0},     {9, "5", "0", nullptr, 1},  {10, "5", "0", nullptr, 1},
      {11, "5", "0", nullptr, 16}, {7, "5", "INF", nullptr, 1}, {8, "5", "INF", "5", 0}, {9, "5", "INF", "5", 0},
      {9, "-5", "INF", nullptr, 1}, {10, "-5", "INF", "-5", 0}, {11, "5", "INF", nullptr, 1},
      {7, "5.5", "2", nullptr, 1}, {7, "5", "2.5", nullptr, 1}, {7, "INF", "2", nullptr, 1},
      {7, "0", "7", "0", 0},
      {5, "1E40", "3E10", "1E10", 0}, {5, "12", "-18", "6", 0}, {5, "0", "-18", "18", 0}, {5, "-7", "-7", "7", 0},
      {5, "1.5", "3", nullptr, 1}, {5, "INF", "3", nullptr, 1},
      {6, "4", "6", "12", 0},    {6, "-4", "6", "12", 0},   {6, "0", "6", "0", 0},      {6, "2.5", "6", nullptr, 1},
      {12, "1", "2", nullptr, 32}, {0, "", "1", nullptr, 1},
  };
  CNUM z[48];
  for (auto& c : c2) {
    Bytes x = P(c.x), y = P(c.y);
    MSTAT st = celem2(z, C(x), C(y), c.what);
    EXPECT_EQ(st, c.st) << c.what << " " << c.x << " " << c.y;
    EXPECT_EQ(hex(B(z)), hex(c.want ? P(c.want) : NUL)) << c.what << " " << c.x << " " << c.y;
  }
  // Code 22 is the factorial. 83! is about 3.9E124, above the largest finite value, so 82 is the
  // last argument with a finite answer.
  struct {
    const char* x;
    MSTAT st;
  } fc[] = {{"2.5", 32}, {"-3", 1}, {"83", 2}, {"-INF", 1}, {"INF", 0}, {"", 1}};
  for (auto& c : fc) EXPECT_EQ(celem(z, C(P(c.x)), 22), c.x[0] ? c.st : 0u) << c.x;
  EXPECT_EQ(celem(z, C(P("0")), 22), 0u);
  EXPECT_EQ(B(z), P("1"));
  EXPECT_EQ(celem(z, C(P("10")), 22), 0u);
  EXPECT_EQ(B(z), P("3628800"));
  // 82! is kept to 40 digits by the table and rounded to 26 by the dispatcher
  EXPECT_EQ(celem(z, C(P("82")), 22), 0u);
  mpz_class f;
  mpz_fac_ui(f.get_mpz_t(), 82);
  mpfr_t r;
  // 2000 bits hold an integer of this size exactly, so the only rounding in the expected value is
  // the final one to 26 digits.
  mpfr_init2(r, 2000);
  oracle::to_mpfr(r, oracle::encode(1, f, 0, 40, nullptr));
  EXPECT_EQ(hex(B(z)), hex(oracle::from_mpfr_round26(r)));
  mpfr_clear(r);

  // The answer is 0 for anything that is not a finite whole number, 1 for odd and 2 for even; zero
  // counts as even.
  EXPECT_EQ(is_int_odd_even(C(P("0"))), 2);
  EXPECT_EQ(is_int_odd_even(C(P("7"))), 1);
  EXPECT_EQ(is_int_odd_even(C(P("-7"))), 1);
  EXPECT_EQ(is_int_odd_even(C(P("1E30"))), 2);
  EXPECT_EQ(is_int_odd_even(C(P("7.5"))), 0);
  EXPECT_EQ(is_int_odd_even(C(P("INF"))), 0);
  // Half and fifth both drop the fraction: 1 gives 0, 1000001 gives 500000, and a fifth of 4 gives
  // 0.
  xinthalf(z, C(P("1")));
  EXPECT_EQ(B(z), P("0"));
  xinthalf(z, C(P("1000001")));
  EXPECT_EQ(B(z), P("500000"));
  xinthalf(z, C(P("100")));
  EXPECT_EQ(B(z), P("50"));
  xinthalf(z, C(P("1E30")));
  EXPECT_EQ(B(z), P("5E29"));
  xintfifth(z, C(P("4")));
  EXPECT_EQ(B(z), P("0"));
  xintfifth(z, C(P("1E30")));
  EXPECT_EQ(B(z), P("2E29"));
}

// ---- differential run ----

struct Rng {
  // The fixed seed makes each run draw the same operands, so a reported failure can be repeated.
  std::mt19937_64 g{20261217};
  // The narrow exponent range keeps operands close enough for digits to overlap, carry and cancel;
  // the wide one brings in large gaps and results beyond the range.
  Bytes num(int maxn, bool wide) {
    if (wide) return oracle::random_number(g, maxn, -62, 62);
    return oracle::random_number(g, maxn, -3, 3);
  }
};

// The exact sum cut to maxlen digits, with the operand rules for huge gaps.
Bytes model_add(const Bytes& x, const Bytes& y, int maxlen, MSTAT* st) {
  Exact a = to_exact(x), b = to_exact(y);
  // Digit count plus the exponent of the last digit gives the number of base-100 places before the
  // point. 12.34 has two digits and e = -1, hence 1.
  long ka = (long)x.size() - 1 + a.e, kb = (long)y.size() - 1 + b.e;  // base-100 exponents
  long e = a.e < b.e ? a.e : b.e;
  // Both magnitudes are brought to the lower of the two exponents, so the powers below have
  // exponents of zero or more and the sum is an exact integer sum.
  mpz_class A = a.M, Bm = b.M;
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 100, (unsigned long)(a.e - e));
  A *= p;
  mpz_ui_pow_ui(p.get_mpz_t(), 100, (unsigned long)(b.e - e));
  Bm *= p;
  mpz_class s = a.sign * A + b.sign * Bm;
  bool xbig = abs(a.sign * A) >= abs(b.sign * Bm);
  long gap = xbig ? ka - kb : kb - ka;
  // Once the smaller operand lies maxlen or more places down, it is ignored rather than borrowed
  // from: 1 - 1E-60 is 1 with status 8, not a row of nines. The larger operand is returned as it
  // is, even with 40 digits when 26 are kept.
  if (gap >= maxlen) {
    *st = 8;
    return xbig ? x : y;
  }
  bool cut;
  int range;
  // A result out of range reports only the range status; the cut flag matters only for a finite,
  // nonzero outcome in range.
  Bytes r = encode(sgn(s), abs(s), e, maxlen, &cut, &range);
  *st = range ? range : (cut ? 8 : 0);
  return r;
}

// A single digit 1: the operations keep the other operand's digits uncut.
bool pow100(const Bytes& b) {
  if (b.size() != 2) return false;
  // The casts matter where char is signed: 0xC1 would compare as negative and a positive number
  // would be taken for a negative one. Negative digits are stored as 114 - d, so a digit 1 is 0x71
  // there and 0x0F in a positive number.
  unsigned char e = (unsigned char)b[0], d = (unsigned char)b[1];
  return e > 0x80 ? d == 0x0F : d == 0x71;
}

Bytes model_mul(const Bytes& x, const Bytes& y, int maxlen, MSTAT* st) {
  Exact a = to_exact(x), b = to_exact(y);
  // 200 is more digits than the operands used here have, so multiplying by a power of 100 is
  // modelled as a pure shift with nothing cut.
  if (pow100(x) || pow100(y)) maxlen = 200;
  bool cut;
  int range;
  Bytes r = encode(a.sign * b.sign, a.M * b.M, a.e + b.e, maxlen, &cut, &range);
  *st = range ? range : (cut ? 8 : 0);
  return r;
}

Bytes model_div(const Bytes& x, const Bytes& y, int maxlen, MSTAT* st) {
  Exact a = to_exact(x), b = to_exact(y);
  // The divisor is plus or minus 100^(ky - 1), with ky its places before the point, so dividing
  // only lowers the exponent and keeps all digits. If the shifted value is out of range, the
  // general division below settles value and status.
  if (pow100(y)) {
    int range;
    Bytes r = encode(a.sign * b.sign, a.M, a.e - (long)(y.size() - 1 + b.e) + 1, 200, nullptr, &range);
    if (!range) {
      *st = 0;
      return r;
    }
  }
  long kx = (long)x.size() - 1 + a.e, ky = (long)y.size() - 1 + b.e;
  // kq is the number of places the quotient can have before the point, and its first digit may be
  // zero. For 1/3 it is 1, so Q is floor(100^25 / 3), which is 25 digits of 33.
  long kq = kx - ky + 1;
  // Q = floor(|x/y| · 100^(maxlen − kq))
  long sh = maxlen - kq + a.e - b.e;
  mpz_class num = a.M, den = b.M, p;
  // The exponents cancel out of sh, leaving maxlen - 1 minus x's digit count plus y's. A 40-digit
  // x over a one-digit y at 26 kept digits gives 25 - 40 + 1 = -14; then the divisor is scaled up
  // instead, since a power cannot take a negative exponent.
  mpz_ui_pow_ui(p.get_mpz_t(), 100, (unsigned long)(sh >= 0 ? sh : -sh));
  if (sh >= 0)
    num *= p;
  else
    den *= p;
  mpz_class q, r;
  // The remainder decides the status: nonzero means digits were lost, so 8 is reported even if the
  // kept digits end in zeros.
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  int range;
  Bytes res = encode(a.sign * b.sign, q, kq - maxlen, maxlen, nullptr, &range);
  *st = range ? range : (r != 0 ? 8 : 0);
  return res;
}

TEST(CnumDiff, FourOperationsAgainstExactIntegers) {
  Rng rng;
  int bad = 0;
  for (int i = 0; i < 6000 && bad < 10; i++) {
    int extendf = i % 3 == 0 ? 1 : 0;
    int maxlen = extendf ? 40 : 26;
    bool wide = i % 4 == 0;
    // normal precision also meets 40-digit operands (the function code's)
    int opd = (!extendf && i % 5 == 1) ? 40 : maxlen;
    Bytes x = rng.num(opd, wide), y = rng.num(opd, wide);
    // When i is a multiple of both 7 and 11, y becomes x first and is then negated, so addition
    // has to cancel to exactly zero.
    if (i % 7 == 0) y = x;  // equal magnitudes and exact cancellations
    if (i % 11 == 0) {
      CNUM t[48];
      xcneg(t, C(x));
      y = B(t);
    }
    CNUM z[48];
    struct {
      const char* name;
      MSTAT (*op)(CNUM*, const CNUM*, const CNUM*, int);
      Bytes (*model)(const Bytes&, const Bytes&, int, MSTAT*);
      bool neg_y;
    } ops[] = {{"add", xcadd, model_add, false},
               {"sub", xcsub, model_add, true},
               {"mul", xcmul, model_mul, false},
               {"div", xcdiv, model_div, false}};
    for (auto& o : ops) {
      // There is no model for subtraction: the operation gets y itself, while the addition model
      // gets -y.
      Bytes yy = y;
      if (o.neg_y) {
        CNUM t[48];
        xcneg(t, C(y));
        yy = B(t);
      }
      MSTAT st = o.op(z, C(x), C(y), extendf);
      MSTAT want_st;
      Bytes want = o.model(x, yy, maxlen, &want_st);
      if (B(z) != want || st != want_st) {
        bad++;
        ADD_FAILURE() << o.name << " ext=" << extendf << "\n x=" << hex(x) << "\n y=" << hex(y)
                      << "\n got  " << hex(B(z)) << " st " << st << "\n want " << hex(want) << " st " << want_st;
      }
    }
  }
}

// These two pin down the subtract flag of add_digits, so the digit path has the same signature as
// xcadd and xcsub and fits the same table.
MSTAT add_by_digits(CNUM* z, const CNUM* x, const CNUM* y, int extendf) { return add_digits(z, x, y, false, extendf); }
MSTAT sub_by_digits(CNUM* z, const CNUM* x, const CNUM* y, int extendf) { return add_digits(z, x, y, true, extendf); }

// The short paths of the four operations (digit bytes, whole integers in
// limbs, quotients in binary) against their digit paths, on operands of
// every length and gap, many short enough for the short paths (up to 16
// digits) and some just longer, near the exponent limits too; exact
// quotients among them.
TEST(CnumDiff, ShortPathAgainstDigitPath) {
  std::mt19937_64 g(7);
  int bad = 0;
  for (int i = 0; i < 20000 && bad < 10; i++) {
    int extendf = i % 3 == 0 ? 1 : 0;
    // Lengths from 1 to 18 fall on both sides of the 16-digit limit; every fourth round allows up
    // to 40 digits.
    int maxn = i % 4 == 0 ? 40 : 1 + (int)(g() % 18);
    int kspan = i % 5 == 0 ? 62 : 6;
    Bytes x = oracle::random_number(g, maxn, -kspan, kspan), y = oracle::random_number(g, maxn, -kspan, kspan);
    if (i % 9 == 0) y = x;
    if (i % 9 == 4) {  // x a multiple of y: the quotient is exact
      CNUM t[48];
      // The product replaces x only when it came out with status 0. If digits were cut or the
      // range was left, x would not be a true multiple of y, so the random x stays.
      if (xcmul(t, C(y), C(oracle::random_number(g, 6, -3, 3)), 1) == 0) x = B(t);
    }
    CNUM want[48], got[48];
    struct {
      const char* name;
      MSTAT (*op)(CNUM*, const CNUM*, const CNUM*, int);
      MSTAT (*digits)(CNUM*, const CNUM*, const CNUM*, int);
    } ops[] = {
        {"add", xcadd, add_by_digits},
        {"sub", xcsub, sub_by_digits},
        {"mul", xcmul, mul_digits},
        {"div", xcdiv, div_digits},
    };
    for (auto& o : ops) {
      MSTAT st = o.op(got, C(x), C(y), extendf);
      MSTAT want_st = o.digits(want, C(x), C(y), extendf);
      if (B(got) != B(want) || st != want_st) {
        bad++;
        ADD_FAILURE() << o.name << " ext=" << extendf << "\n x=" << hex(x) << "\n y=" << hex(y) << "\n got  "
                      << hex(B(got)) << " st " << st << "\n want " << hex(B(want)) << " st " << want_st;
      }
    }
  }
}

// Operand shapes the random run meets rarely, against the digit path: a
// binary divisor just below, at and above 2^64 and at the 16-digit limit,
// dividends of sixteen 99s, quotients with a zero first digit, exact and
// cut at the last kept digit, exponents at the range's ends.
TEST(CnumDiff, ShortPathEdgeShapes) {
  // The first three are 2^64 - 1, 2^64 and 2^64 + 1, the next is 2^63, and 4294967296 is 2^32.
  // Each text is paired with each, itself included, so quotients of exactly 1 come up too.
  const char* texts[] = {"18446744073709551615", "18446744073709551616", "18446744073709551617",
                         "9223372036854775808", "99999999999999999999999999999999", "-1E32",
                         "0.99999999999999999999999999999999", "1.0000000000000000000000000000001",
                         "3", "7", "-99", "0.01", "12345678901234567890123456789012E-64", "1E123", "-1E-124",
                         "4294967296", "999999999999999", "0.3333333333333333333333333333333333"};
  int bad = 0;
  for (const char* tx : texts)
    for (const char* ty : texts)
      for (int extendf = 0; extendf <= 1; extendf++) {
        Bytes x = P(tx, 1), y = P(ty, 1);
        CNUM want[48], got[48];
        struct {
          const char* name;
          MSTAT (*op)(CNUM*, const CNUM*, const CNUM*, int);
          MSTAT (*digits)(CNUM*, const CNUM*, const CNUM*, int);
        } ops[] = {{"mul", xcmul, mul_digits}, {"div", xcdiv, div_digits}};
        for (auto& o : ops) {
          MSTAT st = o.op(got, C(x), C(y), extendf), want_st = o.digits(want, C(x), C(y), extendf);
          // The counter rises only on a mismatch, because the left side is tested first. Unlike
          // the random runs, all pairs are still computed after ten failures; only the messages
          // stop.
          if ((B(got) != B(want) || st != want_st) && bad++ < 10)
            ADD_FAILURE() << o.name << " ext=" << extendf << " " << tx << " by " << ty << "\n got  " << hex(B(got))
                          << " st " << st << "\n want " << hex(B(want)) << " st " << want_st;
        }
      }
}

// The short product reads an operand's digit bytes in one load where that
// stays on the operand's page: operands that end at the last byte before an
// unreadable page, of every length (and null, zero and the infinities, which
// have no digits), multiplied both ways, against the same operands elsewhere.
TEST(CnumDiff, ShortProductAtPageEnd) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  void* m = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  // The second page is made unreadable, so a load that reaches even one byte beyond the operand
  // faults at once instead of reading harmless neighbours.
  ASSERT_EQ(mprotect((char*)m + page, page, PROT_NONE), 0);
  std::mt19937_64 g(5);
  std::vector<Bytes> values = {P("0"), P("INF"), P("-INF"), NUL, P("1"), P("-1")};
  for (int n = 1; n <= 18; n++)
    for (int t = 0; t < 3; t++) values.push_back(oracle::random_number(g, n, -4, 4));
  int bad = 0;
  for (const Bytes& v : values) {
    // The operand is placed so that its terminating zero is the last readable byte; a null is just
    // that zero.
    CNUM* x = (CNUM*)m + page - v.size() - 1;
    memcpy(x, v.c_str(), v.size() + 1);
    for (int i = 0; i < 8; i++) {
      const Bytes y = oracle::random_number(g, 1 + (int)(g() % 16), -4, 4);
      for (int extendf = 0; extendf <= 1; extendf++)
        for (int swap = 0; swap <= 1; swap++) {
          CNUM got[48], want[48];
          MSTAT st = swap ? xcmul(got, C(y), x, extendf) : xcmul(got, x, C(y), extendf);
          // The reference is the same function on the same values held in ordinary strings, so a
          // difference can only come from where the operand lies.
          MSTAT want_st = swap ? xcmul(want, C(y), C(v), extendf) : xcmul(want, C(v), C(y), extendf);
          if ((B(got) != B(want) || st != want_st) && bad++ < 10)
            ADD_FAILURE() << "x=" << hex(v) << " y=" << hex(y) << " ext=" << extendf << "\n got  " << hex(B(got))
                          << " st " << st << "\n want " << hex(B(want)) << " st " << want_st;
        }
    }
  }
  munmap(m, 2 * page);
}

// Damaged operands: the short path's reading of the bytes refuses exactly
// what the digit path refuses. Valid values with one byte changed (to a
// byte out of range, a zero first or last digit, an extra byte) and random
// bytes after a finite first byte.
TEST(CnumDiff, ShortPathRefusesWhatDigitPathRefuses) {
  // A negative value's last digit may be zero: alone, it is a zero that
  // divides as zero does (it once sent the divisor's limb count below zero).
  const Bytes negZero("\x3F\x72", 2), five = P("5");
  CNUM z[48];
  // The result is plus infinity although the divisor's first byte is that of a negative number: a
  // zero's sign does not count.
  EXPECT_EQ(cdiv(z, C(five), C(negZero)), MS_DIVZERO | MS_OVERFLOW);
  EXPECT_EQ(B(z), Bytes(1, '\xFF'));
  EXPECT_EQ(cdiv(z, C(negZero), C(negZero)), MS_DIVZERO | MS_UNDEF);
  EXPECT_EQ(B(z), NUL);
  // A zero dividend must come back as the single byte 0x80, not as a copy of its own odd bytes.
  EXPECT_EQ(cdiv(z, C(negZero), C(five)), 0u);
  EXPECT_EQ(B(z), Bytes(1, '\x80'));

  std::mt19937_64 g(11);
  // Rounds with i % 4 equal to 0 or 1 replace one byte, 2 also appends one, and 3 fills everything
  // after the first byte at random. The first byte is never touched, so the value stays finite in
  // form, and zero bytes are not used, since one would end the number early.
  auto damaged = [&](int i) {
    Bytes v = oracle::random_number(g, 1 + (int)(g() % 41), -8, 8);
    if (i % 4 == 3) {
      v.resize(1 + g() % 45);
      for (size_t j = 1; j < v.size(); j++) v[j] = (char)(1 + g() % 255);
    } else if (v.size() > 1) {
      // The size test above keeps this modulus from being zero when the value is a lone first
      // byte.
      size_t at = 1 + g() % (v.size() - 1);
      // The choices crowd the edges of the digit range: 14 is a zero digit and 113 a 99 in a
      // positive number, 114 is a zero digit in a negative one, and 13 and 115 lie just outside.
      static const unsigned char kBytes[] = {1, 13, 14, 15, 113, 114, 115, 127, 128, 200, 255};
      v[at] = (char)kBytes[g() % sizeof kBytes];
      if (i % 4 == 2) v += (char)(14 + g() % 100);
    }
    return v;
  };
  int bad = 0;
  for (int i = 0; i < 20000 && bad < 10; i++) {
    // Every third round damages both operands, the second with the next kind of damage. The swap
    // after it puts the damaged one on either side, which matters for subtraction and division.
    Bytes x = damaged(i), y = i % 3 ? oracle::random_number(g, 20, -4, 4) : damaged(i + 1);
    if (i % 2) std::swap(x, y);
    CNUM want[48], got[48];
    using Op = MSTAT (*)(CNUM*, const CNUM*, const CNUM*, int);
    struct {
      const char* name;
      Op op, digits;
    } ops[] = {
        {"add", xcadd, add_by_digits}, {"sub", xcsub, sub_by_digits}, {"mul", xcmul, mul_digits}, {"div", xcdiv, div_digits}};
    for (auto& [name, op, digits] : ops) {
      MSTAT st = op(got, C(x), C(y), 0);
      MSTAT want_st = digits(want, C(x), C(y), 0);
      if (B(got) != B(want) || st != want_st) {
        bad++;
        ADD_FAILURE() << name << "\n x=" << hex(x) << "\n y=" << hex(y) << "\n got  " << hex(B(got)) << " st " << st
                      << "\n want " << hex(B(want)) << " st " << want_st;
      }
    }
  }
}

// Exact rounding model: half away from zero at 10^-p (w > 0) or at p
// significant digits (w = 0).
Bytes model_round(const Bytes& x, int w, int p, MSTAT* st) {
  Exact a = to_exact(x);
  *st = 0;
  if (a.sign == 0) return x;
  // Working on the magnitude turns rounding half up into rounding half away from zero; the sign is
  // put back at the end.
  mpq_class v = abs(oracle::to_rational(x));
  long e10 = (long)a.M.get_str().size() + 2 * a.e;  // value = 0.D × 10^e10
  // For 123.456, M is 1234560 with e = -2, so e10 is 7 - 4 = 3. Two significant digits then mean
  // place 2 - 3 = -1, rounding at the tens, which gives 120.
  long place = w > 0 ? p : p - e10;  // round at 10^-place
  mpz_class t10;
  mpz_ui_pow_ui(t10.get_mpz_t(), 10, (unsigned long)(place < 0 ? -place : place));
  mpq_class scaled = v;
  if (place >= 0)
    scaled *= t10;
  else
    scaled /= t10;
  // Adding a half and taking the floor rounds exactly, since everything is rational: 12.3456
  // becomes 12 and 999.5 becomes 1000.
  mpq_class h = scaled + mpq_class(1, 2);
  mpz_class R;
  mpz_fdiv_q(R.get_mpz_t(), h.get_num_mpz_t(), h.get_den_mpz_t());
  // Everything rounded away gives the one zero form, also for a negative x, with status 0.
  if (R == 0) return Bytes(1, (char)0x80);
  if (w > 0) {
    // integer digits of R·10^-place
    long nd = (long)R.get_str().size() - place;
    // The count uses the rounded value, so a carry is included: 99.95 with p = 1 gives R = 1000
    // and 4 - 1 = 3 digits before the point, which fits w = 4 but not w = 3.
    if (nd > w - p) {
      *st = 2;
      return Bytes(1, (char)(a.sign < 0 ? 0x01 : 0xFF));
    }
  }
  // R·10^-place as M·100^e
  long pl = place;
  // A base-100 exponent covers two decimal places, so the place must be even: 1235 at place 3
  // becomes 12350 at place 4. Testing for nonzero matters because an odd negative place leaves -1.
  if (pl % 2 != 0) {
    R *= 10;
    pl += 1;
  }
  int range;
  Bytes r = encode(a.sign, R, -pl / 2, 200, nullptr, &range);
  if (range) *st = range;
  return r;
}

TEST(CnumDiff, RoundingAgainstExactRationals) {
  Rng rng;
  int bad = 0;
  for (int i = 0; i < 4000 && bad < 10; i++) {
    Bytes x = rng.num(26, i % 3 == 0);
    int w = rng.g() % 3 == 0 ? 0 : (int)(rng.g() % 60);
    int p = (int)(rng.g() % 55);
    // The model needs w to be at least p when w is set, so that w - p is not negative. The next
    // line avoids asking for zero significant digits.
    if (w > 0 && w < p) std::swap(w, p);
    if (w == 0 && p == 0) p = 1;
    CNUM z[48];
    MSTAT st = cround(z, C(x), w, p);
    MSTAT want_st;
    // From p = 52 on the value is expected back unchanged with status 0, whatever w is. The model
    // is not called then, so the wanted status has to be set separately on the next line.
    Bytes want = p >= 52 ? x : model_round(x, w, p, &want_st);
    if (p >= 52) want_st = 0;
    if (B(z) != want || st != want_st) {
      bad++;
      ADD_FAILURE() << "round w=" << w << " p=" << p << "\n x=" << hex(x) << "\n got  " << hex(B(z)) << " st "
                    << st << "\n want " << hex(want) << " st " << want_st;
    }
  }
}

Bytes random_int(Rng& rng, int maxn, int maxk) {
  Bytes x = oracle::random_number(rng.g, maxn, 1, maxk);
  // make it an integer: drop the digits behind the units position
  CNUM z[48];
  xintpart(z, C(x), 0);
  // Zero is replaced because the result also serves as a modulus, and GMP cannot divide by zero.
  if (z[0] == 0x80) return P("7");
  return B(z);
}

// The argument must be a whole number: its last digit's exponent is then zero or more, and the
// cast to unsigned long keeps it intact.
mpz_class as_mpz(const Bytes& b) {
  Exact a = to_exact(b);
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 100, (unsigned long)a.e);
  return a.sign * a.M * p;
}

// Digits beyond maxlen are cut without notice, so callers with longer integers pass 40.
Bytes from_mpz(const mpz_class& v, int maxlen = 26) { return encode(sgn(v), abs(v), 0, maxlen, nullptr); }

TEST(CnumDiff, GcdLcmModAgainstGmp) {
  Rng rng;
  int bad = 0;
  for (int i = 0; i < 3000 && bad < 10; i++) {
    bool wide = i % 3 == 0;
    Bytes x = random_int(rng, 26, wide ? 62 : 12);
    Bytes m = random_int(rng, wide ? 26 : 8, wide ? 40 : 10);
    if (i % 5 == 0) {  // a shared factor
      CNUM t[48];
      Bytes f = random_int(rng, 4, 4);
      // The factor is taken only if the product is exact, separately for x and m. Either way both
      // remain whole numbers.
      if (cmul(t, C(x), C(f)) == 0) x = B(t);
      if (cmul(t, C(m), C(f)) == 0) m = B(t);
    }
    mpz_class X = as_mpz(x), M = as_mpz(m);
    CNUM z[48];
    // modulo in the five styles
    for (int style = 0; style < 5; style++) {
      mpz_class r;
      if (style == 0) {
        mpz_fdiv_r(r.get_mpz_t(), X.get_mpz_t(), M.get_mpz_t());
      } else if (style == 1 || style == 4) {
        mpz_tdiv_r(r.get_mpz_t(), X.get_mpz_t(), M.get_mpz_t());
      } else if (style == 2) {
        mpz_tdiv_r(r.get_mpz_t(), X.get_mpz_t(), M.get_mpz_t());
        // The truncated remainder has the sign of X; adding |M| once moves a negative one into 0
        // to |M| - 1.
        if (r < 0) r += abs(M);
      } else {
        mpq_class v(X, M);
        // Normalising makes the denominator positive even for a negative M, which the floor and
        // the comparisons with one half rely on.
        v.canonicalize();
        mpz_class fl;
        mpz_fdiv_q(fl.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
        mpq_class d = v - mpq_class(fl);
        mpz_class q = fl;
        if (d > mpq_class(1, 2) || (d == mpq_class(1, 2) && mpz_odd_p(fl.get_mpz_t()))) q = fl + 1;
        r = X - M * q;
      }
      // a remainder longer than 40 digits is cut there, then rounded to 26
      bool cut = false;
      Bytes r40 = encode(sgn(r), abs(r), 0, 40, &cut);
      mpfr_t f;
      mpfr_init2(f, 2000);
      oracle::to_mpfr(f, r40);
      Bytes want = oracle::from_mpfr_round26(f);
      mpfr_clear(f);
      MSTAT st = celem2(z, C(x), C(m), 7 + style);
      // Only the cut at 40 digits shows in the status; the later rounding to 26 goes unreported.
      if (B(z) != want || st != (cut ? 8u : 0u)) {
        bad++;
        ADD_FAILURE() << "mod style " << style << "\n x=" << X.get_str() << "\n m=" << M.get_str() << "\n got "
                      << hex(B(z)) << " st " << st << "\n want " << r.get_str();
      }
    }
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), X.get_mpz_t(), M.get_mpz_t());
    MSTAT st = celem2(z, C(x), C(m), 5);
    if (B(z) != from_mpz(g) || st != 0) {
      bad++;
      ADD_FAILURE() << "gcd\n x=" << X.get_str() << "\n m=" << M.get_str() << "\n got " << hex(B(z)) << " st "
                    << st << "\n want " << g.get_str();
    }
    // lcm: the product is kept to 40 digits, the dispatcher rounds to 26
    mpz_class l;
    mpz_lcm(l.get_mpz_t(), X.get_mpz_t(), M.get_mpz_t());
    Bytes l40 = from_mpz(l, 40);
    Bytes want;
    MSTAT want_st = 0;
    int range;
    // This call is made only for its range status, as l40 above was built without one.
    encode(1, l, 0, 40, nullptr, &range);
    if (range == 2) {
      want = P("INF");
      want_st = 2;
    } else {
      CNUM t[48];
      xctml2ctml(t, C(l40));
      want = B(t);
    }
    st = celem2(z, C(x), C(m), 6);
    if (B(z) != want || st != want_st) {
      bad++;
      ADD_FAILURE() << "lcm\n x=" << X.get_str() << "\n m=" << M.get_str() << "\n got " << hex(B(z)) << " st "
                    << st << "\n want " << hex(want) << " st " << want_st;
    }
  }
}

// n! for every n the table holds: exact to 66!, cut to 40 digits from 67!,
// rounded half up to 26 by the dispatcher.
TEST(CnumDiff, FactorialAgainstGmp) {
  for (int n = 0; n <= 82; n++) {
    mpz_class f;
    mpz_fac_ui(f.get_mpz_t(), (unsigned long)n);
    bool cut = false;
    Bytes f40 = encode(1, f, 0, 40, &cut);
    // This checks the model's own digits: from 67! on, the value no longer fits 40 base-100 digits
    // even with trailing zeros left out.
    EXPECT_EQ(cut, n >= 67) << n;
    mpfr_t r;
    mpfr_init2(r, 2000);
    oracle::to_mpfr(r, f40);
    Bytes want = oracle::from_mpfr_round26(r);
    mpfr_clear(r);
    CNUM z[48], x[48];
    bin2ctml(x, n);
    EXPECT_EQ(celem(z, x, 22), 0u);
    EXPECT_EQ(hex(B(z)), hex(want)) << n;
  }
}

TEST(CnumDiff, FloorCeilAgainstGmp) {
  Rng rng;
  for (int i = 0; i < 2000; i++) {
    Bytes x = rng.num(26, i % 2 == 0);
    mpq_class v = oracle::to_rational(x);
    mpz_class fl, ce;
    mpz_fdiv_q(fl.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    mpz_cdiv_q(ce.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    CNUM z[48];
    EXPECT_EQ(cintpart(z, C(x), 0), 0u);
    // The expected integer is allowed 40 digits, so the model itself cuts nothing from a 26-digit
    // operand.
    ASSERT_EQ(hex(B(z)), hex(from_mpz(fl, 40))) << hex(x);
    EXPECT_EQ(cintpart(z, C(x), 1), 0u);
    ASSERT_EQ(hex(B(z)), hex(from_mpz(ce, 40))) << hex(x);
  }
}

}  // namespace

namespace {

TEST(CnumDiff, NearestReduceAndIntegersAgainstGmp) {
  Rng rng;
  for (int i = 0; i < 3000; i++) {
    CNUM z[48];
    // nearest integer, ties to even
    Bytes x = rng.num(26, false);
    mpq_class v = oracle::to_rational(x);
    mpz_class fl;
    mpz_fdiv_q(fl.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    mpq_class d = v - mpq_class(fl);
    mpz_class q = fl;
    // The fraction d is measured from the floor, so negative ties work as well: -2.5 has floor -3
    // and d = 1/2, and as -3 is odd the answer is -2; -3.5 has floor -4, which is even, and stays
    // there.
    if (d > mpq_class(1, 2) || (d == mpq_class(1, 2) && mpz_odd_p(fl.get_mpz_t()))) q = fl + 1;
    xnearest(z, C(x));
    ASSERT_EQ(hex(B(z)), hex(from_mpz(q, 40))) << hex(x);

    // 40 digits to 26, half up
    Bytes x40 = oracle::random_number(rng.g, 40, -62, 62);
    mpfr_t f;
    mpfr_init2(f, 2000);
    oracle::to_mpfr(f, x40);
    Bytes want = oracle::from_mpfr_round26(f);
    mpfr_clear(f);
    // Rounding to 26 digits reports nothing, so the status is 0 even when digits were dropped.
    EXPECT_EQ(xctml2ctml(z, C(x40)), 0u);
    ASSERT_EQ(hex(B(z)), hex(want)) << hex(x40);

    // 64-bit integers both ways
    int64_t s = (int64_t)rng.g();
    // Shifting by a random amount spreads the values over all sizes; unshifted 64-bit draws are
    // nearly all close to full length.
    if (i % 3 == 0) s >>= (rng.g() % 63);
    slb2ctml(z, s);
    int64_t back = 0;
    EXPECT_EQ(ctml2slb(&back, z), 0u);
    ASSERT_EQ(back, s);
    mpz_class sz;
    mpz_set_si(sz.get_mpz_t(), s);
    ASSERT_EQ(B(z), from_mpz(sz));
    uint64_t u = rng.g() >> (rng.g() % 64), ub = 0;
    ulb2ctml(z, u);
    EXPECT_EQ(ctml2ulb(&ub, z), 0u);
    ASSERT_EQ(ub, u);
    // a number to a 32-bit integer: truncation toward zero, bound, fraction
    Bytes y = oracle::random_number(rng.g, 8, -1, 6);
    mpq_class yv = oracle::to_rational(y);
    mpz_class tr;
    mpz_tdiv_q(tr.get_mpz_t(), yv.get_num_mpz_t(), yv.get_den_mpz_t());
    int32_t r32 = 77;
    MSTAT st = ctml2bin(&r32, C(y));
    // The bound is tested on the value before truncation, so 2147483647.5 overflows although its
    // whole part would fit. The lower limit is built by subtraction to keep the literal within
    // int.
    if (yv > 2147483647 || yv < mpq_class(-2147483647) - 1) {
      EXPECT_EQ(st, 2u) << hex(y);
      // An overflow must leave the target at its preset 77; a dropped fraction, by contrast,
      // stores the truncated value and reports 8.
      EXPECT_EQ(r32, 77);
    } else {
      EXPECT_EQ(st, mpq_class(tr) == yv ? 0u : 8u) << hex(y);
      EXPECT_EQ(r32, tr.get_si()) << hex(y);
    }
  }
}

}  // namespace
