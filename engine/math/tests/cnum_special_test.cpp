// The functions near their zeros, poles and 1 against MPFR: ln and log10
// within 1E-40 of 1, sine, cosine and tangent close to kπ/2 for k up to 10^6.
// Every result must lie within one unit of its 26th digit of the exact value.
// Built twice: a small seeded run in the suite, a large one under `long`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "engine/math/cnum.h"
#include "engine/math/tests/oracle.h"

namespace cnum_special_test {

using oracle::B;
using oracle::Bytes;
using oracle::C;
using oracle::hex;

namespace {

#ifdef CNUM_SPECIAL_LONG
constexpr int COUNT = 20000;
#define NEAR_SPECIAL CnumNearSpecialLong
#else
constexpr int COUNT = 150;
#define NEAR_SPECIAL CnumNearSpecial
#endif

constexpr mpfr_prec_t PREC = 1400;

struct Mp {
  mpfr_t v;
  Mp() { mpfr_init2(v, PREC); }
  ~Mp() { mpfr_clear(v); }
};

// got − exact in units of the 26th base-100 digit of exact.
double units(const Bytes& got, const mpfr_t exact) {
  Mp a, d, u;
  oracle::to_mpfr(a.v, got);
  mpfr_sub(d.v, a.v, exact, MPFR_RNDN);
  if (mpfr_zero_p(d.v)) return 0;
  // the unit: 100^(k − 26) for exact in [100^(k−1), 100^k)
  mpfr_abs(u.v, exact, MPFR_RNDN);
  long k = 0;
  Mp t;
  mpfr_set(t.v, u.v, MPFR_RNDN);
  while (mpfr_cmp_ui(t.v, 1) >= 0) mpfr_div_ui(t.v, t.v, 100, MPFR_RNDN), k++;
  while (mpfr_cmp_d(t.v, 0.01) < 0) mpfr_mul_ui(t.v, t.v, 100, MPFR_RNDN), k--;
  mpfr_set_ui(u.v, 100, MPFR_RNDN);
  mpfr_pow_si(u.v, u.v, k - 26, MPFR_RNDN);
  mpfr_div(d.v, d.v, u.v, MPFR_RNDN);
  return mpfr_get_d(d.v, MPFR_RNDN);
}

// r rounded to a 26-digit value (its bytes).
Bytes round26(const mpfr_t r) { return oracle::from_mpfr_round26(r); }

void expect_close(int what, const Bytes& x, const mpfr_t exact, const char* name, int* bad) {
  CNUM z[48];
  MSTAT st = celem(z, C(x), what);
  double u = z[0] ? units(B(z), exact) : 1e9;
  if (st != 0 || !(u > -1.0 && u < 1.0)) {
    if (++*bad <= 5)
      ADD_FAILURE() << name << "(" << hex(x) << ")\n got " << hex(B(z)) << " st " << st << "\n want "
                    << hex(round26(exact)) << " (" << u << " units)";
  }
}

// sin, cos and tan of x against MPFR.
void expect_trig(const Bytes& x, int* bad) {
  Mp xv, r;
  oracle::to_mpfr(xv.v, x);
  mpfr_sin(r.v, xv.v, MPFR_RNDN);
  expect_close(1, x, r.v, "sin", bad);
  mpfr_cos(r.v, xv.v, MPFR_RNDN);
  expect_close(0, x, r.v, "cos", bad);
  mpfr_tan(r.v, xv.v, MPFR_RNDN);
  expect_close(2, x, r.v, "tan", bad);
}

void run_log_near_one(int count, uint64_t seed) {
  std::mt19937_64 g(seed);
  int bad = 0;
  for (int i = 0; i < count; i++) {
    // 1 ± δ with δ from 1E-51 to 1E-1
    Bytes d = oracle::random_number(g, 26, -25, 0, false);
    CNUM x[48];
    CNUM one[4] = {0xC1, 0x0F, 0};
    (g() % 2 ? cadd : csub)(x, one, C(d));
    if (x[0] == 0x80) continue;
    Mp xv, r;
    oracle::to_mpfr(xv.v, B(x));
    mpfr_log(r.v, xv.v, MPFR_RNDN);
    expect_close(19, B(x), r.v, "ln", &bad);
    mpfr_log10(r.v, xv.v, MPFR_RNDN);
    expect_close(21, B(x), r.v, "log10", &bad);
  }
}

void run_trig_near_half_pi(int count, uint64_t seed) {
  std::mt19937_64 g(seed);
  int bad = 0;
  Mp halfpi;
  mpfr_const_pi(halfpi.v, MPFR_RNDN);
  mpfr_div_ui(halfpi.v, halfpi.v, 2, MPFR_RNDN);
  for (int i = 0; i < count; i++) {
    // the 26-digit neighbour of kπ/2, moved by up to 1E-30
    unsigned long k = 1 + g() % 1000000;
    if (i % 4 == 0) k = 1 + g() % 8;
    Mp v;
    mpfr_mul_ui(v.v, halfpi.v, k, MPFR_RNDN);
    Bytes x = round26(v.v);
    if (g() % 2) {
      Bytes d = oracle::random_number(g, 26, -40, -15, true);
      CNUM s[48];
      cadd(s, C(x), C(d));
      x = B(s);
    }
    if (g() % 2) {
      CNUM s[48];
      cneg(s, C(x));
      x = B(s);
    }
    expect_trig(x, &bad);
  }
}

bool wanted() {
#ifdef CNUM_SPECIAL_LONG
  const char* on = getenv("CORVANE_LONG");
  return on && *on;
#else
  return true;
#endif
}

TEST(NEAR_SPECIAL, LogarithmsNearOne) {
  if (!wanted()) GTEST_SKIP() << "set CORVANE_LONG=1";
  run_log_near_one(COUNT, 71);
}

TEST(NEAR_SPECIAL, TrigonometryNearMultiplesOfHalfPi) {
  if (!wanted()) GTEST_SKIP() << "set CORVANE_LONG=1";
  run_trig_near_half_pi(COUNT, 72);
}

// Large arguments anywhere, reduced with enough digits of π.
TEST(NEAR_SPECIAL, HugeArguments) {
  if (!wanted()) GTEST_SKIP() << "set CORVANE_LONG=1";
  std::mt19937_64 g(73);
  int bad = 0;
  for (int i = 0; i < COUNT; i++) {
    expect_trig(oracle::random_number(g, 26, 3, 62, true), &bad);
  }
}

}  // namespace

}  // namespace cnum_special_test
