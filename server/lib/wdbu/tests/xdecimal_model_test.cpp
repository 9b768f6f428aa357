// Packed decimals against an exact model: scaled integers in GMP, rounded
// half away from zero at the result scale, with the library's -5 rules for
// the result precision, the 137-digit frame of sums and the 140-byte
// products. Random operands of every precision up to 139.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/lib/wdbu/xdecimal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the packed decimal routines with random operands, each held twice: as an exact GMP
// integer with a scale, and as packed bytes built here without the library. A case sends the bytes
// through run and the integers through model, then compares return codes and bytes, encode turning
// the exact answer into the expected image. The second test does the same for comparison, length
// change and text. Fixed seeds make a failing case come back on the next run.
struct Operand {
  int p = 0, s = 0;
  mpz_class v;  // scaled integer
  bool negzero = false;
  Bytes b;
  int64_t len() const { return xdeclen(p, s); }
};

// Zero counts as no digits, so fit accepts it even at precision 0.
int digits(const mpz_class& v) { return v == 0 ? 0 : (int)mpz_class(abs(v)).get_str().size(); }

// The packed form written independently of the library.
Bytes encode(const mpz_class& v, bool neg, int p) {
  Bytes b(p / 2 + 1, 0);
  std::string d = mpz_class(abs(v)).get_str();
  if (v == 0) d.clear();
  // Nibble index of the lowest digit: the high half of the last byte, beside the sign. For p = 5
  // it is 4, so 12345 packs as 12 34 5C; an even p leaves the first nibble zero.
  int last = 2 * (int)b.size() - 2;
  for (size_t i = 0; i < d.size(); i++) {
    int idx = last - (int)i, dig = d[d.size() - 1 - i] - '0';
    b[idx / 2] |= (uint8_t)(idx % 2 == 0 ? dig << 4 : dig);
  }
  b.back() |= neg ? 0xD : 0xC;
  return b;
}

mpz_class pow10(int k) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, k);
  return r;
}

Operand random_operand(std::mt19937_64& rng) {
  Operand o;
  o.p = (int)(rng() % 140);
  if (rng() % 4 == 0) o.p = (int)(rng() % 20);
  o.s = (int)(rng() % (o.p + 1));
  int nd = o.p == 0 ? 0 : (int)(rng() % (o.p + 1));
  if (rng() % 8 == 0) nd = 0;
  std::string d;
  for (int i = 0; i < nd; i++) d += (char)('0' + rng() % 10);
  // Base 10 is explicit because GMP's default base reads a leading 0 as octal.
  o.v = d.empty() ? mpz_class(0) : mpz_class(d, 10);
  bool neg = rng() % 2;
  if (neg) o.v = -o.v;
  // GMP has no negative zero, so the sign that was packed is kept here.
  o.negzero = neg && o.v == 0;
  o.b = encode(o.v, neg, o.p);
  return o;
}

// abs(x) / 10^k rounded half away from zero (or cut), with x's sign.
mpz_class drop(const mpz_class& x, int k, bool round) {
  if (k <= 0) return x * pow10(-k);
  mpz_class m = abs(x), q = m / pow10(k);
  // Halves go up on the magnitude: 125 with k = 1 gives 12, remainder 5, so 13; the sign comes
  // back afterwards.
  if (round && m % pow10(k) * 2 >= pow10(k)) q += 1;
  return x < 0 ? mpz_class(-q) : q;
}

struct Result {
  int rc;
  mpz_class v;
};

// What the library must store: -5 or the sign and the value.
Result fit(const mpz_class& v, int p3) {
  if (digits(v) > p3) return {XDEC_FAIL, 0};
  return {sgn(v), v};
}

enum Op { ADD, SUB, MUL, DIV };

Result model(Op op, const Operand& a, const Operand& b, int p3, int s3, bool round) {
  switch (op) {
    case ADD:
    case SUB: {
      int ws = std::max({a.s, b.s, s3});
      int ia = std::max(0, digits(a.v) - a.s), ib = std::max(0, digits(b.v) - b.s);
      // The frame must hold the longest integer part and the finest scale together: 100 integer
      // digits beside scale 38 need 138 and fail, even if the sum would fit p3.
      if (std::max(ia, ib) + ws > 137) return {XDEC_FAIL, 0};
      mpz_class x = a.v * pow10(ws - a.s), y = b.v * pow10(ws - b.s);
      return fit(drop(op == ADD ? mpz_class(x + y) : mpz_class(x - y), ws - s3, round), p3);
    }
    case MUL:
      return fit(drop(a.v * b.v, a.s + b.s - s3, true), p3);
    case DIV: {
      if (b.v == 0) return {XDEC_FAIL, 0};
      // Both scales are cleared so that n / d is the quotient at scale s3: 2 / 3 at scale 4 is
      // 20000 / 3, rounded as 40003 / 6 = 6667 and cut as 6666.
      mpz_class n = abs(a.v) * pow10(b.s + s3), d = abs(b.v) * pow10(a.s);
      mpz_class q = round ? mpz_class((2 * n + d) / (2 * d)) : mpz_class(n / d);
      if (sgn(a.v) * sgn(b.v) < 0) q = -q;
      return fit(q, p3);
    }
  }
  return {};
}

int run(Op op, const Operand& a, const Operand& b, uint8_t* out, int64_t l3, bool round) {
  switch (op) {
    case ADD: return xdec_add0(a.b.data(), a.len(), b.b.data(), b.len(), out, l3, round);
    case SUB: return xdec_sub0(a.b.data(), a.len(), b.b.data(), b.len(), out, l3, round);
    case MUL: return xdec_mul(a.b.data(), a.len(), b.b.data(), b.len(), out, l3);
    case DIV: return xdec_div0(a.b.data(), a.len(), b.b.data(), b.len(), out, l3, round);
  }
  return 0;
}

TEST(XDecimalModel, ArithmeticAgreesWithExactIntegers) {
  std::mt19937_64 rng(20261217);
  int ok = 0;
  for (int iter = 0; iter < 20000; iter++) {
    Operand a = random_operand(rng), b = random_operand(rng);
    Op op = (Op)(iter % 4);
    // xdec_mul takes no rounding flag, and the model rounds its products regardless.
    bool round = op == MUL || rng() % 2;
    int p3 = rng() % 3 == 0 ? 139 : (int)(rng() % 140);
    int s3 = (int)(rng() % (p3 + 1));
    std::vector<uint8_t> out(72, 0xEE);
    int rc = run(op, a, b, out.data(), xdeclen(p3, s3), round);
    Result m = model(op, a, b, p3, s3, round);
    std::string what = a.v.get_str() + "/" + std::to_string(a.s) + " op" + std::to_string(op) + " " +
                       b.v.get_str() + "/" + std::to_string(b.s) + " -> " + std::to_string(p3) + "," +
                       std::to_string(s3) + (round ? " round" : " cut");
    ASSERT_EQ(rc, m.rc) << what;
    // The byte after the result must keep its fill, also when the call fails.
    EXPECT_EQ(out[p3 / 2 + 1], 0xEE) << what;
    if (rc == XDEC_FAIL) continue;
    ok++;
    // A zero result is expected with sign C, since m.v < 0 is false for it.
    Bytes want = encode(m.v, m.v < 0, p3);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << what;
  }
  EXPECT_GT(ok, 8000);  // the table is not all failures
}

TEST(XDecimalModel, CompareLengthChangeAndText) {
  std::mt19937_64 rng(7);
  for (int iter = 0; iter < 20000; iter++) {
    Operand a = random_operand(rng), b = random_operand(rng);
    if (iter % 5 == 0 && a.p < 137) {  // equal values at different scales
      // The precision grows by 3 and must stay within 139, hence the bound on a.p.
      b.p = a.p + 3;
      b.s = a.s + 2;
      b.v = a.v * 100;
      b.b = encode(b.v, a.v < 0 || a.negzero, b.p);
    }
    int ws = std::max(a.s, b.s);
    int want = sgn(mpz_class(a.v * pow10(ws - a.s) - b.v * pow10(ws - b.s)));
    ASSERT_EQ(xdec_comp(a.b.data(), a.len(), b.b.data(), b.len()), want);

    int p3 = (int)(rng() % 140), s3 = (int)(rng() % (p3 + 1));
    bool round = rng() % 2;
    std::vector<uint8_t> out(72, 0xEE);
    int rc = xdctodc0(a.b.data(), a.len(), xdeclen(p3, s3), out.data(), round);
    Operand zero;
    zero.b = {0x0C};
    // A length change is modelled as adding zero, so the 137-digit limit applies to it too.
    Result m = model(ADD, a, zero, p3, s3, round);
    ASSERT_EQ(rc, m.rc);
    if (rc != XDEC_FAIL) {
      Bytes e = encode(m.v, m.v < 0, p3);
      ASSERT_TRUE(std::equal(e.begin(), e.end(), out.begin()));
    }

    // Text there and back.
    char t[XDEC_MAXPREC + 4];
    ASSERT_EQ(xdectos(a.b.data(), a.len(), t), 0);
    if (a.p == 0) continue;
    std::vector<uint8_t> back(a.b.size());
    ASSERT_EQ(xstodec(t, a.len(), back.data()), 1) << t;
    // A negative zero comes back from text as a positive one, so a.v alone decides the sign.
    ASSERT_EQ(back, encode(a.v, a.v < 0, a.p)) << t;
    ASSERT_EQ(Ndectos(a.b.data(), a.len(), t), 0);
    ASSERT_EQ(strlen(t), (size_t)(a.p + (a.s == a.p ? 3 : 2)));
    ASSERT_EQ(xstodec(t, a.len(), back.data()), 1) << t;
    ASSERT_EQ(back, encode(a.v, a.v < 0, a.p)) << t;
  }
}

}  // namespace
