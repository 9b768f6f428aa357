// Packed decimals: byte fixtures, texts, the integer and double conversions,
// worked arithmetic cases and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "server/lib/wdbu/xdecimal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pins the packed decimal routines to tables of worked cases. Many operands enter as text through
// dec and results leave through str, so those cases rest on the library's own text conversion; the
// comparisons of hex output tie it to actual bytes. Return codes differ by routine: arithmetic and
// length changes give the sign of the result, the integer and text readers give 1, and xftodec,
// xdectos and Ndectos give 0.
std::string hex(const uint8_t* b, int n) {
  std::string s;
  char t[4];
  for (int i = 0; i < n; i++) {
    snprintf(t, sizeof t, "%02X", b[i]);
    s += t;
  }
  return s;
}

// A packed decimal read from text; fails the test when refused.
Bytes dec(const char* text, int p, int s) {
  Bytes b(p / 2 + 1);
  EXPECT_EQ(xstodec(text, xdeclen(p, s), b.data()), 1) << text;
  return b;
}

std::string str(const uint8_t* d, int p, int s) {
  char t[XDEC_MAXPREC + 4];
  EXPECT_EQ(xdectos(d, xdeclen(p, s), t), 0);
  return t;
}

// The integer is stored as a value, so its digits move up by the scale: 999 at (4,1) becomes 9990
// and packs as 09990C, the even precision leaving a zero in front. 1000 at the same size would
// need five digits and is refused, as are a precision of 140 and a scale above the precision.
TEST(XDecimal, IntegerFixtures) {
  struct Case {
    int64_t v;
    int p, s;
    int rc;
    const char* bytes;
  } cases[] = {
      {42, 4, 0, 1, "00042C"},
      {-12345, 5, 2, XDEC_FAIL, ""},
      {-123, 5, 2, 1, "12300D"},
      {0, 3, 1, 1, "000C"},
      {7, 1, 0, 1, "7C"},
      {54321, 4, 0, XDEC_FAIL, ""},
      {1000, 4, 1, XDEC_FAIL, ""},
      {999, 4, 1, 1, "09990C"},
      {std::numeric_limits<int64_t>::min(), 19, 0, 1, "9223372036854775808D"},
      {std::numeric_limits<int64_t>::max(), 19, 0, 1, "9223372036854775807C"},
      {1, 140, 0, XDEC_FAIL, ""},
      {1, 3, 4, XDEC_FAIL, ""},
  };
  for (const Case& c : cases) {
    uint8_t out[80];
    memset(out, 0xEE, sizeof out);
    ASSERT_EQ(xl64todec(c.v, xdeclen(c.p, c.s), out), c.rc) << c.v;
    if (c.rc == 1) {
      int n = c.p / 2 + 1;
      EXPECT_EQ(hex(out, n), c.bytes) << c.v;
      // The packed length is p / 2 + 1 bytes; the next one must be untouched.
      EXPECT_EQ(out[n], 0xEE);
    }
  }
  // -123.45 from text: sign nibble D after the five digits.
  EXPECT_EQ(hex(dec("-123.45", 5, 2).data(), 3), "12345D");
  uint8_t out[11];
  // Twenty digits could hold 2^63, yet xul64todec refuses it; xultodec then gets the value one
  // lower, INT64_MAX, and takes it.
  EXPECT_EQ(xul64todec(1ULL << 63, xdeclen(20, 0), out), XDEC_FAIL);
  EXPECT_EQ(xultodec((1ULL << 63) - 1, xdeclen(20, 0), out), 1);
  EXPECT_EQ(hex(out, 11), "009223372036854775807C");
}

// The fraction is cut before the range check, so 2147483647.99 still fits 32 bits. The unsigned
// conversions refuse a negative number even when nothing is left of it: -0.5 gives 0 as a signed
// integer and fails as an unsigned one. xdectoul takes 9223372036854775806 but not
// 9223372036854775807, which xdectoul64 does take.
TEST(XDecimal, IntegerRanges) {
  struct Case {
    const char* text;
    int p, s;
    int rc64, rc32, rcu64, rcu;
    int64_t v;
  } cases[] = {
      {"9223372036854775807", 19, 0, 1, XDEC_FAIL, 1, XDEC_FAIL, INT64_MAX},
      {"-9223372036854775808", 19, 0, 1, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, INT64_MIN},
      {"9223372036854775808", 20, 0, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, 0},
      {"-9223372036854775809", 20, 0, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, 0},
      {"99999999999999999999", 20, 0, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, 0},
      {"2147483647.99", 12, 2, 1, 1, 1, 1, 2147483647},
      {"-2147483648.99", 12, 2, 1, 1, XDEC_FAIL, XDEC_FAIL, -2147483648LL},
      {"2147483648", 12, 0, 1, XDEC_FAIL, 1, 1, 2147483648LL},
      {"-2147483649", 12, 0, 1, XDEC_FAIL, XDEC_FAIL, XDEC_FAIL, -2147483649LL},
      {"-0.5", 3, 1, 1, 1, XDEC_FAIL, XDEC_FAIL, 0},
      {"9223372036854775806", 19, 0, 1, XDEC_FAIL, 1, 1, INT64_MAX - 1},
  };
  for (const Case& c : cases) {
    Bytes d = dec(c.text, c.p, c.s);
    int64_t l = 0, l32 = 0;
    uint64_t u = 0, u32 = 0;
    int64_t len = xdeclen(c.p, c.s);
    EXPECT_EQ(xdectol64(d.data(), len, &l), c.rc64) << c.text;
    EXPECT_EQ(xdectol(d.data(), len, &l32), c.rc32) << c.text;
    EXPECT_EQ(xdectoul64(d.data(), len, &u), c.rcu64) << c.text;
    EXPECT_EQ(xdectoul(d.data(), len, &u32), c.rcu) << c.text;
    // Values are compared for the 64-bit conversions; the other two are held to their return
    // codes.
    if (c.rc64 == 1) {
      EXPECT_EQ(l, c.v) << c.text;
    }
    if (c.rcu64 == 1) {
      EXPECT_EQ(u, (uint64_t)c.v) << c.text;
    }
  }
}

// Commas, dollar signs and blanks are passed over, and a minus counts even between digits: "12-34"
// is -1234. Excess decimals round half away from zero and the rounded value must still fit, so
// 99.95 at (3,1) becomes 100.0, four digits, and is refused, while (4,1) takes it. A negative
// value that rounds to zero loses its sign.
TEST(XDecimal, Texts) {
  struct Case {
    const char* in;
    int p, s;
    const char* shortest;  // nullptr: xstodec gives -5
    const char* fixed;
  } cases[] = {
      {"100", 3, 0, "100.0", "  100"},
      {"0", 3, 1, "0.0", "  0.0"},
      {"-42", 5, 0, "-42.0", "    -42"},
      {"-0.50", 3, 2, "-0.5", "-0.50"},
      {"123.456", 7, 2, "123.46", "   123.46"},
      {"$1,234.567", 7, 2, "1234.57", "  1234.57"},
      {"  -0012", 4, 0, "-12.0", "   -12"},
      {"+$ 0012.30", 6, 3, "12.3", "  12.300"},
      {"1 234,6", 5, 0, "12346.0", "  12346"},
      {"12-34", 4, 0, "-1234.0", " -1234"},
      {"5-0,1", 3, 0, "-51.0", "  -51"},
      {"99.95", 3, 1, nullptr, nullptr},
      {"99.95", 4, 1, "100.0", " 100.0"},
      {"-99.95", 4, 1, "-100.0", "-100.0"},
      {"0.05", 2, 1, "0.1", " 0.1"},
      {"-0.04", 2, 1, "0.0", " 0.0"},
      {".5", 1, 1, "0.5", " 0.5"},
      {"-.5", 1, 1, "-0.5", "-0.5"},
      {"", 2, 0, "0.0", "   0"},
      {"12a", 5, 0, nullptr, nullptr},
      {"1.2.3", 5, 2, nullptr, nullptr},
      {"1e5", 5, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Bytes d(c.p / 2 + 1);
    int64_t len = xdeclen(c.p, c.s);
    int rc = xstodec(c.in, len, d.data());
    if (!c.shortest) {
      EXPECT_EQ(rc, XDEC_FAIL) << c.in;
      continue;
    }
    ASSERT_EQ(rc, 1) << c.in;
    char t[XDEC_MAXPREC + 4];
    // The short form drops trailing zeros but keeps one decimal, so 12.300 reads 12.3 and 100
    // reads 100.0.
    EXPECT_EQ(xdectos(d.data(), len, t), 0);
    EXPECT_STREQ(t, c.shortest) << c.in;
    // Ndectos pads on the left to a fixed width: p digits, room for a sign and a point, and one
    // more for the 0 before the point when every digit is a decimal.
    EXPECT_EQ(Ndectos(d.data(), len, t), 0);
    EXPECT_STREQ(t, c.fixed) << c.in;
    EXPECT_EQ(strlen(t), (size_t)(c.p + (c.s == c.p ? 3 : 2))) << c.in;
  }
  // 309 digits are read, 310 are not.
  std::string t309 = "1." + std::string(308, '0');
  Bytes d(3);
  EXPECT_EQ(xstodec(t309.c_str(), xdeclen(4, 2), d.data()), 1);
  EXPECT_EQ(str(d.data(), 4, 2), "1.0");
  // The limit counts digits, not value: the extra zero changes nothing in the number and is still
  // refused.
  EXPECT_EQ(xstodec((t309 + "0").c_str(), xdeclen(4, 2), d.data()), XDEC_FAIL);
  // A carry into a new leading digit.
  Bytes w = dec("9999.995", 7, 2);
  EXPECT_EQ(hex(w.data(), 4), "1000000C");
  // The length word 0 formats as empty text.
  uint8_t z = 0x0C;
  char t[8] = "x";
  EXPECT_EQ(xdectos(&z, 0, t), 0);
  EXPECT_STREQ(t, "");
}

TEST(XDecimal, Doubles) {
  struct Case {
    double v;
    int p, s;
    int rc;
    const char* text;
  } cases[] = {
      {0.1, 3, 2, 0, "0.1"},
      {1e20, 10, 0, XDEC_FAIL, ""},
      {-2.5, 3, 0, 0, "-2.0"},
      {123.456, 5, 2, 0, "123.46"},  // five digits, rounded by the formatting,
      {1e-30, 5, 2, 0, "0.0"},
      {-0.0, 5, 2, 0, "0.0"},
      {0.0, 2, 2, 0, "0.0"},
      {99999.9, 5, 0, XDEC_FAIL, ""},  // five digits round up to 100000
      {1234567890123456789.0, 30, 0, 0, "1234567890123460000.0"},
      {std::nan(""), 5, 0, XDEC_FAIL, ""},
      {INFINITY, 5, 0, XDEC_FAIL, ""},
      {-INFINITY, 5, 0, XDEC_FAIL, ""},
  };
  for (const Case& c : cases) {
    uint8_t d[71];
    ASSERT_EQ(xftodec(c.v, xdeclen(c.p, c.s), d), c.rc) << c.v;
    if (c.rc == 0) {
      EXPECT_EQ(str(d, c.p, c.s), c.text) << c.v;
      // The sign is the low half of the last byte; a result of zero must carry C, also when it
      // comes from -0.0.
      EXPECT_EQ(d[c.p / 2] & 0xF, c.text[0] == '-' ? 0xD : 0xC) << c.v;
    }
  }
  Bytes d = dec("-1234.5678", 9, 4);
  double v = 0;
  EXPECT_EQ(xdectof(d.data(), xdeclen(9, 4), &v), 1);
  EXPECT_EQ(v, -1234.5678);
  // a negative zero of every length and scale is +0.0, bit for bit, as its
  // text "0.0" reads
  for (int p = 1; p <= XDEC_MAXPREC; p++)
    for (int s : {0, p / 2, p}) {
      Bytes z(p / 2 + 1, 0);
      z.back() = 0x0D;
      // A value the conversion has to overwrite, so an untouched v cannot pass.
      v = -1;
      ASSERT_EQ(xdectof(z.data(), xdeclen(p, s), &v), 1) << p << "," << s;
      uint64_t bits;
      // -0.0 == 0.0 holds for doubles, so the bits are compared instead.
      memcpy(&bits, &v, sizeof bits);
      EXPECT_EQ(bits, 0u) << p << "," << s;
    }
}

// The return code is the sign of the stored result, not of the exact one: 0.10 - 0.14 is -0.04,
// which is stored as 0.0 at scale 1 and returns 0, while -0.05 rounds to -0.1 and returns -1.
// Overflow counts the result's decimals too: 99 * 99 = 9801 needs five digits at scale 1, so (4,1)
// fails and (5,1) works.
TEST(XDecimal, Arithmetic) {
  enum Op { ADD, SUB, MUL, DIV, ADDCUT, DIVCUT };
  struct Case {
    Op op;
    const char *a, *b;
    int p3, s3;
    int rc;
    const char* text;
  } cases[] = {
      {SUB, "0.10", "0.15", 3, 1, -1, "-0.1"},
      {SUB, "0.10", "0.14", 3, 1, 0, "0.0"},
      {SUB, "0.15", "0.10", 3, 1, 1, "0.1"},
      {ADD, "1.25", "0", 3, 1, 1, "1.3"},
      {ADD, "-1.25", "0", 3, 1, -1, "-1.3"},
      {ADDCUT, "1.25", "0", 3, 1, 1, "1.2"},
      {ADDCUT, "-1.25", "0", 3, 1, -1, "-1.2"},
      {ADD, "99.95", "0", 3, 1, XDEC_FAIL, ""},
      {ADD, "-0.00", "0.00", 3, 2, 0, "0.0"},
      {DIV, "1", "3", 5, 4, 1, "0.3333"},
      {DIV, "2", "3", 5, 4, 1, "0.6667"},
      {DIVCUT, "2", "3", 5, 4, 1, "0.6666"},
      {DIV, "-2", "3", 5, 4, -1, "-0.6667"},
      {DIV, "1", "0", 5, 4, XDEC_FAIL, ""},
      {DIV, "0", "7", 5, 4, 0, "0.0"},
      {DIV, "-0", "-7", 5, 4, 0, "0.0"},
      {DIV, "1000", "0.001", 5, 0, XDEC_FAIL, ""},
      {MUL, "1.25", "-1", 3, 1, -1, "-1.3"},
      {MUL, "0.04", "0.1", 3, 2, 0, "0.0"},
      {MUL, "0.05", "0.1", 3, 2, 1, "0.01"},
      {MUL, "-0.05", "0.1", 3, 2, -1, "-0.01"},
      {MUL, "99", "99", 4, 1, XDEC_FAIL, ""},
      {MUL, "99", "99", 5, 1, 1, "9801.0"},
  };
  for (const Case& c : cases) {
    Bytes a = dec(c.a, 9, 3), b = dec(c.b, 9, 3), r(c.p3 / 2 + 1);
    int64_t L = xdeclen(9, 3), L3 = xdeclen(c.p3, c.s3);
    int rc = 0;
    switch (c.op) {
      case ADD: rc = xdec_add(a.data(), L, b.data(), L, r.data(), L3); break;
      case SUB: rc = xdec_sub(a.data(), L, b.data(), L, r.data(), L3); break;
      case MUL: rc = xdec_mul(a.data(), L, b.data(), L, r.data(), L3); break;
      case DIV: rc = xdec_div(a.data(), L, b.data(), L, r.data(), L3); break;
      // The forms ending in 0 take a rounding flag; 0 cuts the excess decimals, so 1.25 becomes
      // 1.2 where xdec_add gives 1.3.
      case ADDCUT: rc = xdec_add0(a.data(), L, b.data(), L, r.data(), L3, 0); break;
      case DIVCUT: rc = xdec_div0(a.data(), L, b.data(), L, r.data(), L3, 0); break;
    }
    ASSERT_EQ(rc, c.rc) << c.a << " " << c.op << " " << c.b;
    if (rc != XDEC_FAIL) {
      EXPECT_EQ(str(r.data(), c.p3, c.s3), c.text) << c.a << " " << c.op << " " << c.b;
    }
  }
}

TEST(XDecimal, Comparison) {
  Bytes one1 = dec("1.0", 2, 1), one2 = dec("1.00", 3, 2), two = dec("2", 1, 0);
  EXPECT_EQ(xdec_comp(one1.data(), xdeclen(2, 1), one2.data(), xdeclen(3, 2)), 0);
  EXPECT_EQ(xdec_comp(one1.data(), xdeclen(2, 1), two.data(), xdeclen(1, 0)), -1);
  EXPECT_EQ(xdec_comp(two.data(), xdeclen(1, 0), one2.data(), xdeclen(3, 2)), 1);
  // Length 0 still has one byte, which holds the sign; it must equal a negative zero of another
  // length in either order.
  uint8_t negzero[] = {0x00, 0x0D}, poszero[] = {0x0C};
  EXPECT_EQ(xdec_comp(negzero, xdeclen(2, 1), poszero, 0), 0);
  EXPECT_EQ(xdec_comp(poszero, 0, negzero, xdeclen(2, 1)), 0);
  Bytes m = dec("-3", 1, 0), m2 = dec("-2.5", 2, 1);
  EXPECT_EQ(xdec_comp(m.data(), xdeclen(1, 0), m2.data(), xdeclen(2, 1)), -1);
  // Length change and absolute value.
  Bytes r(3);
  // -2.5 loses its decimal: rounding gives -3, and the call with flag 0 below cuts to -2. Both
  // return the sign.
  EXPECT_EQ(xdctodc(m2.data(), xdeclen(2, 1), xdeclen(4, 0), r.data()), -1);
  EXPECT_EQ(str(r.data(), 4, 0), "-3.0");
  EXPECT_EQ(xdctodc0(m2.data(), xdeclen(2, 1), xdeclen(4, 0), r.data(), 0), -1);
  EXPECT_EQ(str(r.data(), 4, 0), "-2.0");
  EXPECT_EQ(xdec_abs(m2.data(), xdeclen(2, 1)), 0);
  EXPECT_EQ(str(m2.data(), 2, 1), "2.5");
}

TEST(XDecimal, BadInput) {
  // One flaw each: a sign nibble of A, a digit nibble of A, and F in the digit half of the last
  // byte. The array good is 123.45 and fails below just through its length.
  uint8_t badsign[] = {0x12, 0x34, 0x5A};
  uint8_t baddigit[] = {0x1A, 0x34, 0x5C};
  uint8_t badlast[] = {0x12, 0x34, 0xFC};
  uint8_t good[] = {0x12, 0x34, 0x5C};
  int64_t L = xdeclen(5, 2);
  struct Input {
    const uint8_t* d;
    int64_t len;
  } bad[] = {{badsign, L}, {baddigit, L}, {badlast, L}, {good, xdeclen(5, 6)}, {good, 35840}};
  for (const Input& in : bad) {
    uint8_t out[8];
    memset(out, 0xEE, sizeof out);
    char t[8] = "xyz";
    int64_t i64;
    uint64_t u64;
    double f;
    EXPECT_EQ(xdectos(in.d, in.len, t), XDEC_FAIL);
    EXPECT_STREQ(t, "");
    // Refilled, so that the empty text is the work of Ndectos.
    strcpy(t, "xyz");
    EXPECT_EQ(Ndectos(in.d, in.len, t), XDEC_FAIL);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(xdectol64(in.d, in.len, &i64), XDEC_FAIL);
    EXPECT_EQ(xdectoul64(in.d, in.len, &u64), XDEC_FAIL);
    EXPECT_EQ(xdectof(in.d, in.len, &f), XDEC_FAIL);
    EXPECT_EQ(xdec_add(in.d, in.len, good, L, out, L), XDEC_FAIL);
    EXPECT_EQ(xdec_sub(good, L, in.d, in.len, out, L), XDEC_FAIL);
    EXPECT_EQ(xdec_mul(in.d, in.len, good, L, out, L), XDEC_FAIL);
    EXPECT_EQ(xdec_div(good, L, in.d, in.len, out, L), XDEC_FAIL);
    EXPECT_EQ(xdec_comp(in.d, in.len, good, L), XDEC_FAIL);
    EXPECT_EQ(xdctodc(in.d, in.len, L, out), XDEC_FAIL);
    // Here in.len is the result length. For the three flawed decimals it equals L, so 123.45 +
    // 123.45 succeeds and returns 1; for good it is the bad length.
    EXPECT_EQ(xdec_add(good, L, good, L, out, in.len), in.d == good ? XDEC_FAIL : 1);
    // A result at L takes bytes 0 to 2, so byte 3 must keep its fill.
    EXPECT_EQ(out[3], 0xEE);
  }
  uint8_t out[4];
  EXPECT_EQ(xl64todec(1, 35840, out), XDEC_FAIL);
  EXPECT_EQ(xftodec(1.0, 35840, out), XDEC_FAIL);
  EXPECT_EQ(xstodec("1", 35840, out), XDEC_FAIL);
  EXPECT_EQ(xstodec(nullptr, L, out), XDEC_FAIL);
  EXPECT_EQ(xdec_abs(out, 35840), XDEC_FAIL);
}

}  // namespace
