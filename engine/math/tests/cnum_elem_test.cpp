// Elementary functions: the status and special-value tables, then every
// function code against MPFR on random arguments, rounded half up to 26
// digits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/math/cnum.h"
#include "engine/math/tests/oracle.h"

namespace cnum_elem_test {

using oracle::B;
using oracle::Bytes;
using oracle::C;
using oracle::hex;

namespace {

// Builds a number from decimal text with the library's own parser and returns its stored bytes.
// The parser's status is dropped, so a literal outside the range yields whatever the parser leaves
// in n. Tests that need a reference value decode these bytes again, so rounding in the parse does
// not count as an error of the function under test.
Bytes P(const std::string& text) {
  CNUM n[48];
  xasc2ctml(n, text.c_str(), 0);
  return B(n);
}
const Bytes NUL;

// 1200 bits hold about 361 decimal digits, while 26 base-100 digits hold 52. The surplus matters
// in ulps, where two nearly equal values are subtracted and the leading digits cancel, and it
// keeps the reference's own rounding far below the last digit compared.
constexpr mpfr_prec_t PREC = 1200;

// Owns one MPFR variable and frees it at scope exit, including an exit by continue. The variable
// is NaN until something is stored in it. Pass the member v around and do not copy an Mp: a copy
// would share the same limb pointer and both destructors would clear it.
struct Mp {
  mpfr_t v;
  Mp() { mpfr_init2(v, PREC); }
  ~Mp() { mpfr_clear(v); }
};

// Runs a one-argument code and returns the result bytes, with the status in *st. The buffer is
// first filled with the nonzero byte 0xAA, so a result without its terminator shows up as too long
// instead of ending on a lucky zero. The limit of 27 is one exponent byte plus 26 digit bytes.
Bytes E1(int what, const Bytes& x, MSTAT* st) {
  CNUM z[48];
  memset(z, 0xAA, sizeof z);
  *st = celem(z, C(x), what);
  EXPECT_LE(strlen((const char*)z), 27u);
  return B(z);
}

// The two-argument twin of E1, with the same fill and the same length limit. The order of x and y
// matters and depends on the code, as the rows of Case2 show.
Bytes E2(int what, const Bytes& x, const Bytes& y, MSTAT* st) {
  CNUM z[48];
  memset(z, 0xAA, sizeof z);
  *st = celem2(z, C(x), C(y), what);
  EXPECT_LE(strlen((const char*)z), 27u);
  return B(z);
}

// Fetches a library constant by number. The expectations below show which is which: 2 equals
// exp(1), 3 equals acos(-1), 4 is atan2(1, 1), 5 is asin(1) and 10 is ln 10. Comparing with these
// demands that a function returns exactly the stored constant, down to the last digit.
Bytes konst(int what) {
  CNUM z[28];
  ctmlconst(z, what);
  return B(z);
}

// One row: function code, argument text, exact result bytes and status. Status 0 is success, 1 an
// invalid or undefined result, 2 overflow, 4 underflow and 32 an unknown function code. Status and
// value are independent: ln 0 gives -INF with status 1, and a null argument gives null with status
// 0.
struct Case1 {
  int what;
  const char* x;
  Bytes want;
  MSTAT st;
};

TEST(CnumElem, SpecialValues) {
  Bytes pi = konst(3), half_pi = konst(5);
  CNUM t[28];
  // Negating the stored constant, rather than parsing a literal, gives the negative expectation
  // the same 26 digits as the positive one.
  cneg(t, C(half_pi));
  Bytes m_half_pi = B(t);
  // The exponential rows sit just outside the number range. 285.53 · 0.434294 = 124.004, so exp
  // passes 1E124 and becomes INF with status 2; -290.13 gives 10^-126.002, below 1E-126, and
  // becomes zero with status 4. Infinite arguments differ by code: exp of INF reports overflow,
  // while 10 to the INF gives INF with status 0.
  std::vector<Case1> cases = {
      {24, "1", NUL, 32},
      {-1, "1", NUL, 32},
      {1, "INF", NUL, 1},
      {0, "-INF", NUL, 1},
      {5, "INF", NUL, 1},
      {19, "", NUL, 0},
      {1, "0", P("0"), 0},
      {0, "0", P("1"), 0},
      {4, "180", P("0"), 0},
      {3, "90", P("0"), 0},
      {4, "90", P("1"), 0},
      {4, "-90", P("-1"), 0},
      {3, "-180", P("-1"), 0},
      {4, "30", P("0.5"), 0},
      {3, "60", P("0.5"), 0},
      {4, "3690", P("1"), 0},
      {5, "45", P("1"), 0},
      {5, "90", NUL, 1},
      {5, "-270", NUL, 1},
      {5, "135", P("-1"), 0},
      {11, "INF", P("90"), 0},
      {11, "-INF", P("-90"), 0},
      {8, "INF", half_pi, 0},
      {8, "-INF", m_half_pi, 0},
      {8, "0", P("0"), 0},
      {7, "1.0000000001", NUL, 1},
      {6, "-1.5", NUL, 1},
      {6, "-1", pi, 0},
      {6, "1", P("0"), 0},
      {7, "1", half_pi, 0},
      {6, "0", half_pi, 0},
      {10, "-1", P("-90"), 0},
      {9, "-1", P("180"), 0},
      {9, "0", P("90"), 0},
      {9, "0.5", P("60"), 0},
      {10, "0.5", P("30"), 0},
      {10, "INF", NUL, 1},
      // exponentials and logarithms
      {18, "1", konst(2), 0},
      {18, "0", P("1"), 0},
      {18, "285.53", P("INF"), 2},
      {18, "INF", P("INF"), 2},
      {18, "-290.13", P("0"), 4},
      {18, "-INF", P("0"), 4},
      {20, "2", P("100"), 0},
      {20, "-125", P("1E-125"), 0},
      {20, "124", P("INF"), 2},
      {20, "-127", P("0"), 4},
      {20, "-INF", P("0"), 0},
      {20, "INF", P("INF"), 0},
      {19, "1", P("0"), 0},
      {19, "0", P("-INF"), 1},
      {19, "-1", NUL, 1},
      {19, "-INF", NUL, 1},
      {19, "INF", P("INF"), 2},
      {19, "10", konst(10), 0},
      {21, "1E-126", P("-126"), 0},
      {21, "100", P("2"), 0},
      {21, "1000", P("3"), 0},
      {21, "0", P("-INF"), 1},
      {21, "-5", NUL, 1},
      // roots, factorial
      {23, "-1", NUL, 1},
      {23, "1E-126", P("1E-63"), 0},
      {23, "0", P("0"), 0},
      {23, "INF", P("INF"), 0},
      {23, "4", P("2"), 0},
      // hyperbolic
      {12, "0", P("1"), 0},
      {12, "INF", P("INF"), 0},
      {12, "-INF", P("INF"), 0},
      {12, "287", P("INF"), 2},
      {13, "1E-50", P("1E-50"), 0},
      {13, "-INF", P("-INF"), 0},
      {13, "-287", P("-INF"), 2},
      {14, "100", P("1"), 0},
      {14, "-INF", P("-1"), 0},
      {14, "1000", P("1"), 0},
      {17, "1", P("INF"), 0},
      {17, "-1", P("-INF"), 0},
      {17, "1.5", NUL, 1},
      {15, "0.5", NUL, 1},
      {15, "1", P("0"), 0},
      {15, "INF", P("INF"), 0},
      {16, "INF", P("INF"), 0},
      {16, "0", P("0"), 0},
  };
  // Value and status are checked separately, so one wrong row can report both. Comparing hex text
  // rather than raw bytes keeps a failure message readable.
  for (const auto& c : cases) {
    MSTAT st;
    Bytes got = E1(c.what, P(c.x), &st);
    EXPECT_EQ(hex(got), hex(c.want)) << "code " << c.what << " of " << c.x;
    EXPECT_EQ(st, c.st) << "code " << c.what << " of " << c.x;
  }
  // square roots from the seeds of every leading digit, 99 included
  for (const char* x : {"0.99", "9950", "0.0099", "99", "0.01", "1", "2", "98.5", "1E-125", "9.9E123"}) {
    // Here the result must equal the correctly rounded root byte for byte, with none of the
    // tolerance that the differential tests allow.
    Mp xv, r;
    oracle::to_mpfr(xv.v, P(x));
    mpfr_sqrt(r.v, xv.v, MPFR_RNDN);
    MSTAT st;
    EXPECT_EQ(hex(E1(23, P(x), &st)), hex(oracle::from_mpfr_round26(r.v))) << "sqrt " << x;
    EXPECT_EQ(st, 0u);
  }
  // sin(π) with the 26-digit π is the error of that π, about -4.2E-51
  MSTAT st;
  Bytes s = E1(1, pi, &st);
  char text[100];
  ctml2approx(text, C(s), 2);
  // The text puts the power of ten first, -051, and then the signed two-digit mantissa, -42.
  // Together they read -4.2E-51.
  EXPECT_STREQ(text, "-051-42");
  // odd and even symmetry bit for bit
  std::mt19937_64 g(3);
  for (int i = 0; i < 50; i++) {
    // Only positive arguments are drawn; cneg makes the mirrored one. Sine must change sign and
    // cosine must not, with identical digits, so reduction and rounding have to work on the
    // magnitude alone.
    Bytes x = oracle::random_number(g, 26, -3, 16, false);
    CNUM nx[48];
    cneg(nx, C(x));
    Bytes sp = E1(1, x, &st), sn = E1(1, B(nx), &st), cp = E1(0, x, &st), cn = E1(0, B(nx), &st);
    CNUM t2[48];
    cneg(t2, C(sp));
    EXPECT_EQ(sn, B(t2)) << hex(x);
    EXPECT_EQ(cp, cn) << hex(x);
  }
  // the CORDIC kernel returns arguments below 1E-31 unchanged
  CNUM out[48];
  Bytes tiny = P("1E-32");
  EXPECT_EQ(xdcordic(out, C(tiny), 0), 0u);
  EXPECT_EQ(B(out), tiny);
}

// One row for two arguments, whose roles follow the code. Codes 0 and 1 are the arc tangent of x
// over y in radians and degrees, so x is the ordinate: (0, -1) gives pi. Code 2 is the logarithm
// of y to base x: (10, 1000) gives 3. Code 3 is x to the power y, and code 4 the y-th root of x.
struct Case2 {
  int what;
  const char* x;
  const char* y;
  Bytes want;
  MSTAT st;
};

TEST(CnumElem, TwoArgumentSpecialValues) {
  Bytes pi = konst(3), half_pi = konst(5);
  CNUM t[28];
  cneg(t, C(half_pi));
  Bytes m_half_pi = B(t);
  // The root rows fix the sign rules: the cube root of -8 is -2, but its square and fourth roots
  // are null with status 1. A negative degree inverts the root, so 1E-124 with degree -2 gives
  // 1E62. Power rows that leave the range still return a value: 10^200 is INF with status 2, and
  // 1000^-87, that is 1E-261, is zero with status 4.
  std::vector<Case2> cases = {
      {12, "1", "1", NUL, 32},
      {0, "", "1", NUL, 1},
      {0, "0", "-1", pi, 0},
      {0, "0", "0", NUL, 1},
      {0, "1", "0", half_pi, 0},
      {0, "-1", "0", m_half_pi, 0},
      {0, "0", "1", P("0"), 0},
      {0, "INF", "INF", NUL, 1},  // undefined, reported
      {0, "INF", "-INF", NUL, 1},
      {0, "INF", "1", half_pi, 0},
      {0, "1", "INF", P("0"), 0},
      {0, "1", "-INF", pi, 0},
      {0, "1", "1", konst(4), 0},
      {1, "0", "-1", P("180"), 0},
      {1, "1", "0", P("90"), 0},
      {1, "-1", "0", P("-90"), 0},
      {1, "1", "1", P("45"), 0},
      {1, "-1", "-1", P("-135"), 0},
      {1, "INF", "INF", NUL, 1},
      {2, "1", "5", NUL, 1},
      {2, "10", "1", P("0"), 0},
      {2, "10", "0", P("-INF"), 1},
      {2, "10", "INF", P("INF"), 0},
      {2, "0.5", "INF", P("-INF"), 0},
      {2, "10", "1000", P("3"), 0},
      {2, "-2", "8", NUL, 1},
      {2, "2", "-8", NUL, 1},
      {3, "0", "0", P("1"), 0},
      {3, "0", "-1", NUL, 1},
      {3, "-8", "0.3333333333333333333333333", NUL, 1},
      {3, "2", "-1", P("0.5"), 0},
      {3, "2", "10", P("1024"), 0},
      {3, "-2", "3", P("-8"), 0},
      {3, "-2", "4", P("16"), 0},
      {3, "2", "INF", P("INF"), 0},
      {3, "0.5", "INF", P("0"), 0},
      {3, "INF", "2", P("INF"), 0},
      {3, "INF", "0", NUL, 1},
      {3, "1", "INF", NUL, 1},
      {3, "1", "7", P("1"), 0},
      {3, "10", "200", P("INF"), 2},
      {3, "0.001", "87.5", P("0"), 4},  // a square underflows before the product does
      {3, "1000", "-87", P("0"), 4},
      {3, "1E-125", "-1", P("1E125") /* overflows */, 2},
      {4, "-8", "3", P("-2"), 0},
      {4, "8", "3", P("2"), 0},
      {4, "-8", "2", NUL, 1},
      {4, "-8", "4", NUL, 1},
      {4, "1", "0", NUL, 1},
      {4, "1", "5", P("1"), 0},
      {4, "0", "3", P("0"), 0},
      {4, "0", "-3", NUL, 0},
      {4, "0", "INF", P("1"), 0},
      {4, "5", "INF", P("1"), 0},
      {4, "INF", "3", P("INF"), 0},
      {4, "INF", "-3", P("0"), 0},
      {4, "-INF", "3", NUL, 0},
      {4, "16", "-2", P("0.25"), 0},
      {4, "1E-124", "-2", P("1E62"), 0},
  };
  for (const auto& c : cases) {
    MSTAT st;
    Bytes got = E2(c.what, P(c.x), P(c.y), &st);
    EXPECT_EQ(hex(got), hex(c.want)) << "code " << c.what << " of " << c.x << ", " << c.y;
    EXPECT_EQ(st, c.st) << "code " << c.what << " of " << c.x << ", " << c.y;
  }
}

// ---- differential run against MPFR ----


using Ref1 = std::function<void(mpfr_t, const mpfr_t)>;
using Gen = std::function<Bytes(std::mt19937_64&)>;

// Draws a 26-digit number whose size is bounded by kmin and kmax, negative too when neg is set. A
// kmax of 0 keeps the magnitude below 1, which the inverse sine, cosine and hyperbolic tangent
// cases depend on.
Bytes gen_range(std::mt19937_64& g, int kmin, int kmax, bool neg) { return oracle::random_number(g, 26, kmin, kmax, neg); }

// Status of a correct result: overflow for an infinity, underflow for a zero
// that stands for a value too small (the reference is never exactly zero).
MSTAT range_status(const Bytes& want, const mpfr_t exact) {
  // Special values are a single byte: 0xFF for INF, 0x01 for -INF and 0x80 for zero. The cast is
  // needed because plain char may be signed, and then 0xFF and 0x80 would compare as negative
  // numbers.
  if (want.size() == 1 && ((unsigned char)want[0] == 0xFF || want[0] == 0x01)) return 2;
  // A zero counts as underflow only if the reference itself is not zero. exp(-300) is about
  // 10^-130.3, which has no representation, so its expected status is 4; an exact zero expects 0.
  if (want.size() == 1 && (unsigned char)want[0] == 0x80 && !mpfr_zero_p(exact)) return 4;
  return 0;
}

// Units of the 26th digit between got and the exact value (0 when equal).
double ulps(const Bytes& got, const mpfr_t exact) {
  Mp a, d;
  oracle::to_mpfr(a.v, got);
  mpfr_sub(d.v, a.v, exact, MPFR_RNDN);
  // Leaving here also covers the case where both values are zero, which would otherwise go on to
  // divide zero by zero.
  if (mpfr_zero_p(d.v)) return 0;
  long e;
  mpfr_get_d_2exp(&e, exact, MPFR_RNDN);
  // unit of the 26th base-100 digit ≈ |exact| · 100^-25 / (first digit)
  Mp u;
  mpfr_abs(u.v, exact, MPFR_RNDN);
  // The scale is |exact| divided by 1E52, so the answer is a signed relative error counted in
  // steps of 1E-52. For an exact value of 50 one step is 5E-51.
  mpfr_div_d(u.v, u.v, 1e52, MPFR_RNDN);
  mpfr_div(d.v, d.v, u.v, MPFR_RNDN);
  return mpfr_get_d(d.v, MPFR_RNDN);
}

// Pairs a function code with a source of arguments in its domain and the MPFR call that gives the
// true result. The name is separate from the code because a code may appear twice with different
// ranges, as sine does.
struct Fn1Case {
  int what;
  const char* name;
  Gen gen;
  Ref1 ref;
};

// Feeds up to count random arguments to one code and adds to the caller's counters: total for each
// argument tried, exact for those matching in both bytes and status. The seed depends only on the
// code, so a failure repeats on the next run. Five failures end the loop, which keeps a broken
// function from flooding the log.
void run_diff1(const Fn1Case& f, int count, int* exact, int* total) {
  std::mt19937_64 g(1000 + f.what);
  int bad = 0;
  for (int i = 0; i < count && bad < 5; i++) {
    Bytes x = f.gen(g);
    Mp xv, r;
    oracle::to_mpfr(xv.v, x);
    f.ref(r.v, xv.v);
    Bytes want = oracle::from_mpfr_round26(r.v);
    MSTAT st;
    Bytes got = E1(f.what, x, &st);
    ++*total;
    if (got == want && st == range_status(want, r.v)) {
      ++*exact;
      continue;
    }
    // away from a tie the two must agree; within a unit of the 26th digit of a
    // tie or of a cancelling reduction they may differ by that unit
    double u = got.empty() ? 1e9 : ulps(got, r.v);
    // A mismatch is tolerated only with status 0 and a small distance. The range test is written
    // as a negation so that a NaN distance fails as well. A zero returned with status 0 where
    // underflow was due is caught here too: its error is the whole value, 1E52 steps.
    if (st != 0 || !(u > -1.0 && u < 1.0)) {
      bad++;
      ADD_FAILURE() << f.name << "(" << hex(x) << ")\n got  " << hex(got) << " st " << st << "\n want " << hex(want)
                    << " (" << u << " units)";
    }
  }
}

TEST(CnumElemDiff, OneArgumentCodesAgainstMpfr) {
  // Returns a generator for the given bounds. They are captured by value because the generator is
  // stored in the table and called long after this call has returned.
  auto any = [](int kmin, int kmax, bool neg) { return [=](std::mt19937_64& g) { return gen_range(g, kmin, kmax, neg); }; };
  auto unit_open = [](std::mt19937_64& g) {  // (-1, 1)
    return gen_range(g, -8, 0, true);
  };
  // Adding a positive random number to 1 keeps the argument at or above 1, the domain of the
  // inverse hyperbolic cosine. Small draws land close to 1, where that function is near zero.
  auto above1 = [](std::mt19937_64& g) {
    Bytes x = gen_range(g, -3, 10, false);
    CNUM z[48];
    cadd(z, C(x), C(P("1")));
    return B(z);
  };
  // MPFR's functions ending in u take the number of units in a full turn, so passing 360 makes
  // them work in degrees: the cosine of 60 is then 0.5. The table's lambdas hold this helper by
  // reference, so it has to be declared before the table and outlive it.
  auto deg = [](mpfr_t r, const mpfr_t x, int (*f)(mpfr_t, const mpfr_t, unsigned long, mpfr_rnd_t)) {
    f(r, x, 360, MPFR_RNDN);
  };
  std::vector<Fn1Case> fns = {
      {0, "cos", any(-5, 2, true), [](mpfr_t r, const mpfr_t x) { mpfr_cos(r, x, MPFR_RNDN); }},
      {1, "sin", any(-5, 2, true), [](mpfr_t r, const mpfr_t x) { mpfr_sin(r, x, MPFR_RNDN); }},
      {2, "tan", any(-5, 2, true), [](mpfr_t r, const mpfr_t x) { mpfr_tan(r, x, MPFR_RNDN); }},
      {1, "sin big", any(3, 20, true), [](mpfr_t r, const mpfr_t x) { mpfr_sin(r, x, MPFR_RNDN); }},
      {3, "cosd", any(-3, 4, true), [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_cosu); }},
      {4, "sind", any(-3, 4, true), [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_sinu); }},
      {5, "tand", any(-3, 4, true), [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_tanu); }},
      {6, "acos", unit_open, [](mpfr_t r, const mpfr_t x) { mpfr_acos(r, x, MPFR_RNDN); }},
      {7, "asin", unit_open, [](mpfr_t r, const mpfr_t x) { mpfr_asin(r, x, MPFR_RNDN); }},
      {8, "atan", any(-30, 30, true), [](mpfr_t r, const mpfr_t x) { mpfr_atan(r, x, MPFR_RNDN); }},
      {9, "acosd", unit_open, [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_acosu); }},
      {10, "asind", unit_open, [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_asinu); }},
      {11, "atand", any(-30, 30, true), [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_atanu); }},
      {12, "cosh", any(-5, 2, true), [](mpfr_t r, const mpfr_t x) { mpfr_cosh(r, x, MPFR_RNDN); }},
      {13, "sinh", any(-25, 2, true), [](mpfr_t r, const mpfr_t x) { mpfr_sinh(r, x, MPFR_RNDN); }},
      {14, "tanh", any(-25, 1, true), [](mpfr_t r, const mpfr_t x) { mpfr_tanh(r, x, MPFR_RNDN); }},
      {15, "acosh", above1, [](mpfr_t r, const mpfr_t x) { mpfr_acosh(r, x, MPFR_RNDN); }},
      {16, "asinh", any(-62, 62, true), [](mpfr_t r, const mpfr_t x) { mpfr_asinh(r, x, MPFR_RNDN); }},
      {17, "atanh", unit_open, [](mpfr_t r, const mpfr_t x) { mpfr_atanh(r, x, MPFR_RNDN); }},
      {18, "exp", any(-20, 2, true), [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {19, "ln", any(-62, 62, false), [](mpfr_t r, const mpfr_t x) { mpfr_log(r, x, MPFR_RNDN); }},
      {20, "exp10", any(-20, 1, true), [](mpfr_t r, const mpfr_t x) { mpfr_exp10(r, x, MPFR_RNDN); }},
      {21, "log10", any(-62, 62, false), [](mpfr_t r, const mpfr_t x) { mpfr_log10(r, x, MPFR_RNDN); }},
      {23, "sqrt", any(-62, 62, false), [](mpfr_t r, const mpfr_t x) { mpfr_sqrt(r, x, MPFR_RNDN); }},
  };
  for (const auto& f : fns) {
    int exact = 0, total = 0;
    run_diff1(f, 120, &exact, &total);
    // nearly every result is the correctly rounded one
    EXPECT_GE(exact * 100, total * 99) << f.name << ": " << exact << " of " << total;
  }
}

// Arguments that take each threshold path of the functions.
TEST(CnumElemDiff, ThresholdPathsAgainstMpfr) {
  auto deg = [](mpfr_t r, const mpfr_t x, int (*f)(mpfr_t, const mpfr_t, unsigned long, mpfr_rnd_t)) {
    f(r, x, 360, MPFR_RNDN);
  };
  // Fixed arguments on either side of a change of behaviour. The exponential ones are the last
  // inside the range: 285.52 gives 10^123.9998, just under the overflow at 1E124, and -290.12
  // gives 10^-125.9975, just above the underflow at 1E-126. Others lie close to 1, to a pole of
  // the tangent, or are very small or very large.
  struct {
    int what;
    const char* x;
    Ref1 ref;
  } cases[] = {
      {18, "285.52", [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {18, "-285.52", [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {18, "-290.12", [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {18, "-199.99", [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {18, "123.456", [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {18, "1E-60", [](mpfr_t r, const mpfr_t x) { mpfr_exp(r, x, MPFR_RNDN); }},
      {19, "1E-125", [](mpfr_t r, const mpfr_t x) { mpfr_log(r, x, MPFR_RNDN); }},
      {19, "3.3E-122", [](mpfr_t r, const mpfr_t x) { mpfr_log(r, x, MPFR_RNDN); }},
      {19, "9.9E123", [](mpfr_t r, const mpfr_t x) { mpfr_log(r, x, MPFR_RNDN); }},
      {19, "1.0000000000000000000000001", [](mpfr_t r, const mpfr_t x) { mpfr_log(r, x, MPFR_RNDN); }},
      {19, "0.99999999999999999999", [](mpfr_t r, const mpfr_t x) { mpfr_log(r, x, MPFR_RNDN); }},
      {20, "123.99", [](mpfr_t r, const mpfr_t x) { mpfr_exp10(r, x, MPFR_RNDN); }},
      {20, "-125.5", [](mpfr_t r, const mpfr_t x) { mpfr_exp10(r, x, MPFR_RNDN); }},
      {20, "-3.25", [](mpfr_t r, const mpfr_t x) { mpfr_exp10(r, x, MPFR_RNDN); }},
      {21, "0.5", [](mpfr_t r, const mpfr_t x) { mpfr_log10(r, x, MPFR_RNDN); }},
      {12, "285", [](mpfr_t r, const mpfr_t x) { mpfr_cosh(r, x, MPFR_RNDN); }},
      {12, "-286.2", [](mpfr_t r, const mpfr_t x) { mpfr_cosh(r, x, MPFR_RNDN); }},
      {12, "1.999", [](mpfr_t r, const mpfr_t x) { mpfr_cosh(r, x, MPFR_RNDN); }},
      {13, "-286.2", [](mpfr_t r, const mpfr_t x) { mpfr_sinh(r, x, MPFR_RNDN); }},
      {13, "285.9", [](mpfr_t r, const mpfr_t x) { mpfr_sinh(r, x, MPFR_RNDN); }},
      {13, "2E-42", [](mpfr_t r, const mpfr_t x) { mpfr_sinh(r, x, MPFR_RNDN); }},
      {13, "3E-43", [](mpfr_t r, const mpfr_t x) { mpfr_sinh(r, x, MPFR_RNDN); }},
      {14, "1.5", [](mpfr_t r, const mpfr_t x) { mpfr_tanh(r, x, MPFR_RNDN); }},
      {14, "30.5", [](mpfr_t r, const mpfr_t x) { mpfr_tanh(r, x, MPFR_RNDN); }},
      {14, "-75", [](mpfr_t r, const mpfr_t x) { mpfr_tanh(r, x, MPFR_RNDN); }},
      {14, "1E-45", [](mpfr_t r, const mpfr_t x) { mpfr_tanh(r, x, MPFR_RNDN); }},
      {15, "1.0000000000000000000001", [](mpfr_t r, const mpfr_t x) { mpfr_acosh(r, x, MPFR_RNDN); }},
      {15, "50", [](mpfr_t r, const mpfr_t x) { mpfr_acosh(r, x, MPFR_RNDN); }},
      {15, "1E100", [](mpfr_t r, const mpfr_t x) { mpfr_acosh(r, x, MPFR_RNDN); }},
      {16, "1E90", [](mpfr_t r, const mpfr_t x) { mpfr_asinh(r, x, MPFR_RNDN); }},
      {16, "-3E50", [](mpfr_t r, const mpfr_t x) { mpfr_asinh(r, x, MPFR_RNDN); }},
      {16, "0.00001234", [](mpfr_t r, const mpfr_t x) { mpfr_asinh(r, x, MPFR_RNDN); }},
      {16, "1E-100", [](mpfr_t r, const mpfr_t x) { mpfr_asinh(r, x, MPFR_RNDN); }},
      {17, "0.9999999", [](mpfr_t r, const mpfr_t x) { mpfr_atanh(r, x, MPFR_RNDN); }},
      {17, "-0.99999999999999999999999999", [](mpfr_t r, const mpfr_t x) { mpfr_atanh(r, x, MPFR_RNDN); }},
      {17, "0.9974", [](mpfr_t r, const mpfr_t x) { mpfr_atanh(r, x, MPFR_RNDN); }},
      {17, "0.75", [](mpfr_t r, const mpfr_t x) { mpfr_atanh(r, x, MPFR_RNDN); }},
      {0, "1E30", [](mpfr_t r, const mpfr_t x) { mpfr_cos(r, x, MPFR_RNDN); }},
      {1, "9.87654321E120", [](mpfr_t r, const mpfr_t x) { mpfr_sin(r, x, MPFR_RNDN); }},
      {2, "1.5707963267948966192313", [](mpfr_t r, const mpfr_t x) { mpfr_tan(r, x, MPFR_RNDN); }},
      {2, "1.570796326794896619231321691639751442098584699687", [](mpfr_t r, const mpfr_t x) { mpfr_tan(r, x, MPFR_RNDN); }},
      {2, "-1.5707963267948966192313216916", [](mpfr_t r, const mpfr_t x) { mpfr_tan(r, x, MPFR_RNDN); }},
      {2, "0.785398163397448309615660845819875721049292349843776", [](mpfr_t r, const mpfr_t x) { mpfr_tan(r, x, MPFR_RNDN); }},
      {2, "1E-45", [](mpfr_t r, const mpfr_t x) { mpfr_tan(r, x, MPFR_RNDN); }},
      {8, "1E-45", [](mpfr_t r, const mpfr_t x) { mpfr_atan(r, x, MPFR_RNDN); }},
      {8, "-1E40", [](mpfr_t r, const mpfr_t x) { mpfr_atan(r, x, MPFR_RNDN); }},
      {7, "0.7071067811865475244008443621", [](mpfr_t r, const mpfr_t x) { mpfr_asin(r, x, MPFR_RNDN); }},
      {6, "0.99999999999999999999999", [](mpfr_t r, const mpfr_t x) { mpfr_acos(r, x, MPFR_RNDN); }},
      {6, "-0.5", [](mpfr_t r, const mpfr_t x) { mpfr_acos(r, x, MPFR_RNDN); }},
      {3, "1234567890123.5", [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_cosu); }},
      {4, "-1E40", [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_sinu); }},
      {4, "2E-30", [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_sinu); }},
      {5, "89.99999999", [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_tanu); }},
      {5, "-100000000000000045", [&](mpfr_t r, const mpfr_t x) { deg(r, x, mpfr_tanu); }},
      {23, "2", [](mpfr_t r, const mpfr_t x) { mpfr_sqrt(r, x, MPFR_RNDN); }},
  };
  for (auto& c : cases) {
    Bytes x = P(c.x);
    Mp xv, r;
    oracle::to_mpfr(xv.v, x);
    c.ref(r.v, xv.v);
    Bytes want = oracle::from_mpfr_round26(r.v);
    MSTAT st;
    Bytes got = E1(c.what, x, &st);
    // Equal bytes count as distance 0 without calling ulps, which would otherwise have to subtract
    // infinities when both sides overflow.
    double u = got == want ? 0 : (got.empty() ? 1e9 : ulps(got, r.v));
    EXPECT_TRUE(u > -1.0 && u < 1.0) << "code " << c.what << " of " << c.x << "\n got  " << hex(got)
                                     << "\n want " << hex(want) << " (" << u << " units)";
    // The status must match for each of these arguments; there is no share of permitted misses as
    // in the random runs.
    EXPECT_EQ(st, range_status(want, r.v)) << "code " << c.what << " of " << c.x;
  }
  // two-argument paths: tiny bases, negative roots
  struct {
    int what;
    const char* x;
    const char* y;
  } c2[] = {{3, "1E-122", "-0.5"}, {3, "3E-125", "-0.3"}, {3, "7", "-2.5"}, {3, "0.5", "123.75"},
            {4, "1E-121", "-3"}, {4, "-27", "-3"}, {4, "5", "1E-121"}, {2, "0.1", "1E-100"}};
  for (auto& c : c2) {
    Bytes x = P(c.x), y = P(c.y);
    Mp xv, yv, r;
    oracle::to_mpfr(xv.v, x);
    oracle::to_mpfr(yv.v, y);
    if (c.what == 3) {
      mpfr_pow(r.v, xv.v, yv.v, MPFR_RNDN);
    } else if (c.what == 2) {
      // Change of base: the logarithm of y to base x is ln y / ln x. For x = 0.1 and y = 1E-100
      // both logarithms are negative and the quotient is 100.
      Mp a, b;
      mpfr_log(a.v, yv.v, MPFR_RNDN);
      mpfr_log(b.v, xv.v, MPFR_RNDN);
      mpfr_div(r.v, a.v, b.v, MPFR_RNDN);
    } else {
      // The y-th root is taken as a power with exponent 1/y, which also serves negative and tiny
      // degrees. The 1E-121 root of 5 becomes 5 to the power 1E121, beyond even MPFR's exponent
      // range, so the reference is infinite.
      Mp e;
      mpfr_ui_div(e.v, 1, yv.v, MPFR_RNDN);
      if (mpfr_sgn(xv.v) < 0) {  // odd root of a negative value
        // mpfr_pow returns NaN for a negative base with a fractional exponent, so the sign is
        // taken off and put back afterwards: -27 with degree -3 becomes -(27^(-1/3)) = -1/3. This
        // holds for odd degrees only, so a new row with a negative x needs an odd y.
        mpfr_neg(xv.v, xv.v, MPFR_RNDN);
        mpfr_pow(r.v, xv.v, e.v, MPFR_RNDN);
        mpfr_neg(r.v, r.v, MPFR_RNDN);
      } else {
        mpfr_pow(r.v, xv.v, e.v, MPFR_RNDN);
      }
    }
    Bytes want = oracle::from_mpfr_round26(r.v);
    MSTAT st;
    Bytes got = E2(c.what, x, y, &st);
    double u = got == want ? 0 : (got.empty() ? 1e9 : ulps(got, r.v));
    EXPECT_TRUE(u > -1.0 && u < 1.0) << "code " << c.what << " of " << c.x << ", " << c.y << "\n got  " << hex(got)
                                     << "\n want " << hex(want) << " (" << u << " units)";
    EXPECT_EQ(st, range_status(want, r.v)) << "code " << c.what << " of " << c.x << ", " << c.y;
  }
}

TEST(CnumElemDiff, TwoArgumentCodesAgainstMpfr) {
  // One generator serves all five functions in turn. Changing a range, a count or the order of the
  // table therefore changes the arguments drawn for the functions after it.
  std::mt19937_64 g(99);
  struct {
    int what;
    const char* name;
  } fns[] = {{0, "atan2"}, {1, "atan2d"}, {2, "logb"}, {3, "pow"}, {4, "root"}};
  for (auto& f : fns) {
    int exact = 0, total = 0, bad = 0;
    for (int i = 0; i < 120 && bad < 5; i++) {
      Bytes x, y;
      Mp xv, yv, r;
      switch (f.what) {
        case 0:
        case 1:
          x = gen_range(g, -5, 5, true), y = gen_range(g, -5, 5, true);
          break;
        case 2:
          // Base and argument must both be positive for a real logarithm.
          x = gen_range(g, -5, 5, false), y = gen_range(g, -30, 30, false);
          break;
        case 3:
          // The base stays positive because the exponent is fractional in general, and a negative
          // base would then have no real power. The exponent may take either sign.
          x = gen_range(g, -2, 2, false), y = gen_range(g, -2, 1, true);
          break;
        default: {
          x = gen_range(g, -20, 20, false);
          // The remainder is 0 to 8, so the degree runs from 1 to 9 and is never zero. It has to
          // be a whole number because the reference, mpfr_rootn_ui, takes an unsigned integer; x
          // is positive, so even degrees are defined.
          int n = 1 + (int)(g() % 9);
          y = P(std::to_string(n));
          break;
        }
      }
      oracle::to_mpfr(xv.v, x);
      oracle::to_mpfr(yv.v, y);
      switch (f.what) {
        case 0: mpfr_atan2(r.v, xv.v, yv.v, MPFR_RNDN); break;
        case 1: mpfr_atan2u(r.v, xv.v, yv.v, 360, MPFR_RNDN); break;
        case 2: {
          Mp a, b;
          mpfr_log(a.v, yv.v, MPFR_RNDN);
          mpfr_log(b.v, xv.v, MPFR_RNDN);
          mpfr_div(r.v, a.v, b.v, MPFR_RNDN);
          break;
        }
        case 3: mpfr_pow(r.v, xv.v, yv.v, MPFR_RNDN); break;
        default: mpfr_rootn_ui(r.v, xv.v, mpfr_get_ui(yv.v, MPFR_RNDN), MPFR_RNDN); break;
      }
      Bytes want = oracle::from_mpfr_round26(r.v);
      MSTAT st;
      Bytes got = E2(f.what, x, y, &st);
      total++;
      // Accepts and counts results by the same rule as run_diff1: exact in bytes and status, or
      // else status 0 and a distance inside one step.
      if (got == want && st == range_status(want, r.v)) {
        exact++;
        continue;
      }
      double u = got.empty() ? 1e9 : ulps(got, r.v);
      if (st != 0 || !(u > -1.0 && u < 1.0)) {
        bad++;
        ADD_FAILURE() << f.name << "(" << hex(x) << ", " << hex(y) << ")\n got  " << hex(got) << " st " << st
                      << "\n want " << hex(want) << " (" << u << " units)";
      }
    }
    EXPECT_GE(exact * 100, total * 99) << f.name << ": " << exact << " of " << total;
  }
}

}  // namespace

namespace {

// A damaged value longer than any well-formed one is read, never overrun.
TEST(CnumDamaged, LongStringsStayInBounds) {
  // 121 bytes against the 27 of a full-length result: one exponent byte and 120 digit bytes. The
  // second string differs only in its first byte, 0x3F, which starts a negative value, so both
  // signs are exercised.
  std::string bad = std::string(1, (char)0xC1) + std::string(120, (char)0x20);
  std::string badneg = std::string(1, (char)0x3F) + std::string(120, (char)0x20);
  for (const std::string* x : {&bad, &badneg}) {
    const CNUM* v = (const CNUM*)x->c_str();
    // The 48-byte result buffer is far shorter than the input, so an operation that copied digits
    // up to the terminator would write past its end. The results themselves are not compared here;
    // the calls are made for their memory accesses.
    CNUM z[48];
    char s[200];
    cadd(z, v, v);
    csub(z, v, C(P("1")));
    cmul(z, v, C(P("1")));
    cmul(z, C(P("1")), v);
    cdiv(z, v, C(P("1")));
    cdiv(z, v, v);
    cneg(z, v);
    cround(z, v, 5, 2);
    cintpart(z, v, 1);
    ctml2asc(s, v, 0, 0);
    ctml2asc(s, v, 30, 5);
    for (int what = 0; what <= 23; what++) celem(z, v, what);
    for (int what = 0; what <= 11; what++) celem2(z, v, C(P("3")), what);
    EXPECT_GE(xc_is_invalid(v, 1), 4u);
  }
}

// Values from disk or a client may be damaged: every public entry answers the
// invalid value (null, status 1), never a wrong number or a sanitizer report.
TEST(CnumDamaged, EveryEntryGivesTheInvalidValue) {
  // Takes ints because bytes such as 0xC1 do not fit a signed char, and listing them directly in a
  // braced list of char would be a narrowing error.
  auto H = [](std::initializer_list<int> v) {
    Bytes b;
    for (int c : v) b += (char)c;
    return b;
  };
  std::vector<Bytes> bad = {
      Bytes(1, (char)0xCF) + Bytes(29, (char)0x90),  // digit bytes out of range (a 30-byte operand)
      H({0xC1, 0x0D}),                                // below the digit range
      H({0xC1, 0x72}),                                // last digit of a positive value out of range
      H({0x3F, 0x10, 0x73}),                          // last digit of a negative value out of range
      H({0xC1, 0x20, 0x05, 0x20}),                    // inner digit byte out of range
      H({0xC1, 0x0E, 0x20}),                          // leading zero digit
      H({0xC1}),                                      // exponent byte with no digits
      H({0x7F, 0x20}),                                // exponent outside the range
      H({0x81, 0x20}),
      H({0xFF, 0x20}),                                // infinity followed by digits
      H({0x80, 0x20}),                                // zero followed by digits
      Bytes(1, (char)0xC1) + Bytes(45, (char)0x20),   // more digits than any precision
  };
  // The two good operands are kept as named objects because the pointers to their bytes are used
  // throughout the loop; temporaries would be gone after this statement.
  const Bytes onev = P("1"), threev = P("3");
  const CNUM *one = C(onev), *three = C(threev);
  for (const Bytes& b : bad) {
    const CNUM* v = C(b);
    SCOPED_TRACE(hex(b));
    CNUM z[48];
    // Requires both signs of an invalid result: status 1 and an empty number in z. The operation
    // is written as the argument, so it has run and filled z before the body looks at it.
    auto expect_null = [&](MSTAT st, const char* what) {
      EXPECT_EQ(st, 1u) << what;
      EXPECT_EQ(z[0], 0) << what;
    };
    using Op = MSTAT (*)(CNUM*, const CNUM*, const CNUM*);
    for (Op op : {cadd, csub, cmul, cdiv}) {
      // The refill before each call is essential. Without it, the null left by the previous call
      // would make the check of z[0] pass even if this call wrote nothing.
      memset(z, 0xAA, sizeof z);
      expect_null(op(z, v, three), "first operand");
      memset(z, 0xAA, sizeof z);
      expect_null(op(z, three, v), "second operand");
    }
    expect_null(cneg(z, v), "cneg");
    expect_null(cintpart(z, v, 0), "cintpart");
    expect_null(cround(z, v, 10, 2), "cround");
    for (int what = 0; what <= 23; what++) {
      memset(z, 0xAA, sizeof z);
      expect_null(celem(z, v, what), "celem");
    }
    for (int what = 0; what <= 11; what++) {
      memset(z, 0xAA, sizeof z);
      expect_null(celem2(z, v, one, what), "celem2 x");
      memset(z, 0xAA, sizeof z);
      expect_null(celem2(z, three, v, what), "celem2 y");
    }
    // The value 7 is a marker: a refused conversion must leave the caller's integer as it was,
    // which is checked after the four calls.
    int32_t i32 = 7;
    uint32_t u32 = 7;
    int64_t i64 = 7;
    uint64_t u64 = 7;
    EXPECT_EQ(ctml2bin(&i32, v), 1u);
    EXPECT_EQ(ctml2uin(&u32, v), 1u);
    EXPECT_EQ(ctml2slb(&i64, v), 1u);
    EXPECT_EQ(ctml2ulb(&u64, v), 1u);
    EXPECT_TRUE(i32 == 7 && u32 == 7 && i64 == 7 && u64 == 7);
    char s[100];
    // Both text conversions must refuse the value alike, with and without explicit width
    // arguments, and leave an empty string rather than stale or partial digits.
    for (auto f : {ctml2asc, ctml2asc_bug}) {
      EXPECT_EQ(f(s, v, 0, 0), 1u);
      EXPECT_STREQ(s, "");
      EXPECT_EQ(f(s, v, 20, 5), 1u);
      EXPECT_STREQ(s, "");
    }
    EXPECT_EQ(ctml2approx(s, v, 5), 1u);
    EXPECT_STREQ(s, "");
  }
  CNUM z[48];
  // A null pointer as operand is answered like a damaged value, with status 1.
  EXPECT_EQ(cadd(z, nullptr, C(P("1"))), 1u);
  EXPECT_EQ(celem(z, nullptr, 3), 1u);
}

}  // namespace

}  // namespace cnum_elem_test
