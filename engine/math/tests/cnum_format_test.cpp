// Byte form, parser, formatters and integer conversions against hand-checked
// bytes and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/math/cnum.h"
#include "engine/math/tests/oracle.h"

using oracle::B;
using oracle::Bytes;
using oracle::C;
using oracle::hex;

namespace {

// Parses text through xasc2ctml and returns the bytes it left, handing back the status only when
// st is given. The 48 elements leave room for an extended result of one exponent byte, 40 digit
// bytes and the terminator.
Bytes P(const char* text, MSTAT* st = nullptr, int extendf = 0) {
  CNUM n[48];
  // No zero byte remains after this fill, so the empty result expected for rejected text proves
  // that the parser itself wrote the terminator.
  memset(n, 0xAA, sizeof n);
  MSTAT s = xasc2ctml(n, text, extendf);
  if (st) *st = s;
  return B(n);
}

// Takes ints because a braced 0xC1 would be a narrowing error in a list of signed char.
Bytes H(std::initializer_list<int> v) {
  Bytes b;
  for (int c : v) b += (char)c;
  return b;
}

struct ParseCase {
  // Text after a number is ignored, so "12abc" gives 12, but an E with no digits behind it makes
  // the parser refuse the whole text.
  const char* text;
  Bytes bytes;
  // The tests expect 0 for an exact result, 1 for refused or empty input, 2 for infinity or
  // overflow, 4 for underflow to zero and 8 when nonzero digits were lost.
  MSTAT st;
};

// The expected bytes are base 100. The first is 0xC0 plus a power of 100, then comes each pair of
// decimal digits plus 14, with the point in front of the first pair. 12.34 is 0.1234 × 100^1, so
// C1, 12 + 14 = 1A, 34 + 14 = 30. 0.001 is 0.10 × 100^-1, so BF 18. Zero is the lone byte 80 and
// plus infinity the lone byte FF.
TEST(CnumParse, BytesAndStatus) {
  // Negative values are mirrored: the first byte is 256 minus the positive one, a pair is 113
  // minus its value, and the last pair is 114 minus its value. -12.34 gives 100 - C1 = 3F in hex,
  // 113 - 12 = 65 and 114 - 34 = 50.
  std::vector<ParseCase> cases = {
      {"  -0012.3400", H({0x3F, 0x65, 0x50}), 0},
      {"12.34", H({0xC1, 0x1A, 0x30}), 0},
      {"0.000", H({0x80}), 0},
      {"-0", H({0x80}), 0},
      {"1", H({0xC1, 0x0F}), 0},
      {"-1", H({0x3F, 0x71}), 0},
      {"-1.01", H({0x3F, 0x70, 0x71}), 0},
      {"100", H({0xC2, 0x0F}), 0},
      {"0.5", H({0xC0, 0x40}), 0},
      {".5", H({0xC0, 0x40}), 0},
      {"12.", H({0xC1, 0x1A}), 0},
      {"12abc", H({0xC1, 0x1A}), 0},
      {"0.001", H({0xBF, 0x18}), 0},
      {"1E-126", H({0x82, 0x0F}), 0},
      {"1E125", H({0xFF}), 2},
      {"-1E125", H({0x01}), 2},
      {"1E4000", H({0xFF}), 2},
      {"1E-127", H({0x80}), 4},
      {"1E0001", H({0xC1, 0x18}), 0},   // leading exponent zeros do not count
      {"1E-0001", H({0xC0, 0x18}), 0},
      {"1e+002", H({0xC2, 0x0F}), 0},
      {"INF", H({0xFF}), 2},
      {"+INF", H({0xFF}), 2},
      {"-INF", H({0x01}), 2},
      {"INFINITY", Bytes(), 1},
      {"inf", Bytes(), 1},
      {"", Bytes(), 1},
      {"   ", Bytes(), 1},
      {"-", Bytes(), 1},
      {".", Bytes(), 1},
      {"E5", Bytes(), 1},
      {"5E", Bytes(), 1},
      {"5E+", Bytes(), 1},
      // a point followed directly by an exponent keeps the exponent
      {"565.E-8", H({0xBE, 0x13, 0x4F}), 0},
      {"12.E5", H({0xC4, 0x0F, 0x22}), 0},
      {"-12.e5", H({0x3C, 0x70, 0x5E}), 0},
      {"8587350420.E+125", H({0xFF}), 2},
      {"1.E", Bytes(), 1},
      {".E5", Bytes(), 1},
      {"1.E+", Bytes(), 1},
  };
  for (const auto& c : cases) {
    MSTAT st = 99;
    Bytes b = P(c.text, &st);
    EXPECT_EQ(hex(b), hex(c.bytes)) << c.text;
    EXPECT_EQ(st, c.st) << c.text;
  }
}

TEST(CnumParse, DigitsCutOnlyWhenNonZeroDropped) {
  MSTAT st;
  // With the first digit right behind the point, 52 digits fill exactly 26 pairs. A number like
  // 1.23 has its 1 alone in the first pair and would have room for only 51 digits.
  const char* d52 = "0.1234567890123456789012345678901234567890123456789012";
  Bytes b = P(d52, &st);
  // One exponent byte plus 26 pairs.
  EXPECT_EQ(b.size(), 27u);
  EXPECT_EQ(st, 0u);  // exactly 52 significant digits are exact
  std::string d53 = std::string(d52) + "9";
  EXPECT_EQ(P(d53.c_str(), &st), b);  // cut, not rounded
  EXPECT_EQ(st, 8u);
  // Dropped zeros change nothing in the value, so the status must stay 0.
  std::string d54 = std::string(d52) + "00";
  EXPECT_EQ(P(d54.c_str(), &st), b);
  EXPECT_EQ(st, 0u);
  // a long text of digits is read without overrun
  std::string longtext = "1." + std::string(5000, '0') + "1";
  // The final 1 lies far beyond the 26th pair. It is cut, the zeros before it are stripped, and
  // status 8 is the only trace it leaves.
  b = P(longtext.c_str(), &st);
  EXPECT_EQ(hex(b), "C1 0F");
  EXPECT_EQ(st, 8u);
  // extended precision keeps 40 digits
  std::string d80 = "0." + std::string(80, '7');
  b = P(d80.c_str(), &st, 1);
  // 80 decimal digits make 40 pairs, plus the exponent byte.
  EXPECT_EQ(b.size(), 41u);
  EXPECT_EQ(st, 0u);
}

TEST(CnumOrder, ByteOrderIsNumericOrder) {
  std::vector<const char*> texts = {"-INF", "-1E120", "-1.01", "-1", "-0.5", "-1E-126", "0",
                                    "1E-126", "0.5", "1", "1.01", "1.0101", "99", "1E120", "INF"};
  std::vector<Bytes> v;
  for (auto t : texts) v.push_back(P(t));
  for (size_t i = 1; i < v.size(); i++)
    EXPECT_LT(strcmp(v[i - 1].c_str(), v[i].c_str()), 0) << texts[i - 1] << " < " << texts[i];
  // random finite values sort like their values
  std::mt19937_64 g(7);
  std::vector<Bytes> r;
  for (int i = 0; i < 400; i++) r.push_back(oracle::random_number(g, 26, -62, 62));
  auto byval = r;
  // The sort sees only bytes. The loop below then checks the neighbours numerically, which covers
  // the whole order.
  std::sort(r.begin(), r.end(), [](const Bytes& a, const Bytes& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
  mpfr_t x, y;
  // 52 decimal digits need about 173 bits, so 2000 bits keep different values apart after
  // conversion.
  mpfr_init2(x, 2000), mpfr_init2(y, 2000);
  for (size_t i = 1; i < r.size(); i++) {
    oracle::to_mpfr(x, r[i - 1]);
    oracle::to_mpfr(y, r[i]);
    // Equal neighbours are allowed, as the random values may repeat.
    EXPECT_LE(mpfr_cmp(x, y), 0);
  }
  mpfr_clear(x), mpfr_clear(y);
}

TEST(CnumConst, Table) {
  CNUM z[28];
  struct {
    int what;
    const char* text;
  } cases[] = {
      {0, "1E-126"},
      {2, "2.7182818284590452353602874713526624977572470936999600"},
      {3, "3.14159265358979323846264338327950288419716939937511"},
      {11, "0.0174532925199432957692369076848861271344287188854173"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ctmlconst(z, c.what), 0u);
    EXPECT_EQ(hex(B(z)), hex(P(c.text))) << c.what;
  }
  EXPECT_EQ(ctmlconst(z, 1), 0u);
  // Index 1 is the largest finite value: first byte FE, then 26 pairs of 99, each stored as 113 =
  // 0x71.
  EXPECT_EQ(B(z), Bytes(1, (char)0xFE) + Bytes(26, (char)0x71));
  // Marks the output so that the rejected index 13 can be seen to leave it untouched.
  z[0] = 0x42;
  EXPECT_EQ(ctmlconst(z, 13), 1u);
  EXPECT_EQ(z[0], 0x42);
  EXPECT_EQ(ctmlconst(z, -1), 1u);
}

struct FmtCase {
  const char* value;
  // The pair selects the layout. w = 0 with p = 0 is the free format, w = 0 with p > 0 is
  // scientific with p significant digits, and w > 0 is fixed with p fraction digits and w - p
  // integer digits. p above w is refused with status 1.
  int w, p;
  const char* text;
  MSTAT st;
};

TEST(CnumFormat, Texts) {
  // Fixed texts are padded to w + 2 characters, or w + 1 when p is 0. Rounding comes before the
  // sign and the fit are decided: -0.04 with one fraction digit becomes 0.0 without a minus, and
  // 99.96 in 4,1 becomes 100.0, whose three integer digits just fit. 123.456 in 4,2 has room for
  // two integer digits and turns into infinity.
  std::vector<FmtCase> cases = {
      {"1234.5", 8, 2, "   1234.50", 0},
      {"1234.5", 0, 3, " 1.23E+003", 0},
      {"1234.5", 0, 0, " 1234.5", 0},
      {"-1234.5", 8, 2, "  -1234.50", 0},
      {"-0.00012", 0, 0, "-0.00012", 0},
      {"1E-7", 0, 0, " 0.0000001", 0},
      {"1E-8", 0, 0, " 1E-008", 0},
      {"-1.5E-8", 0, 0, "-1.5E-008", 0},
      {"1E81", 0, 0, " 1E+081", 0},
      {"0", 0, 0, " 0", 0},
      {"0", 5, 0, "     0", 0},
      {"0", 5, 2, "   0.00", 0},
      {"0", 0, 3, " 0.00E+000", 0},
      {"0", 0, 1, " 0E+000", 0},
      {"120", 0, 1, " 1E+002", 0},
      {"0.05", 4, 1, "   0.1", 0},
      {"-0.04", 4, 1, "   0.0", 0},
      {"0.25", 4, 3, " 0.250", 0},
      {"99.96", 4, 1, " 100.0", 0},
      {"12", 2, 3, "", 1},
      {"INF", 5, 2, "+INF   ", 2},
      {"-INF", 5, 0, "-INF  ", 2},
      {"INF", 0, 0, "+INF", 2},
      {"INF", 2, 0, "+IN", 2},
      {"-INF", 1, 0, "-I", 2},
      {"INF", 0, 2, "+INF     ", 2},
      {"123.456", 4, 2, "+INF  ", 2},
      {"0.5", 4, 4, " .5000", 0},  // no room for " 0.5000" in w + 3 bytes
      {"-0.5", 4, 4, "-.5000", 0},
      {"0.5", 5, 4, " 0.5000", 0},
  };
  for (const auto& c : cases) {
    if (!c.text) continue;
    char s[200];
    Bytes v = P(c.value);
    MSTAT st = ctml2asc(s, C(v), c.w, c.p);
    EXPECT_STREQ(s, c.text) << c.value << " " << c.w << "," << c.p;
    EXPECT_EQ(st, c.st) << c.value << " " << c.w << "," << c.p;
  }
  char s[200];
  // A number whose first byte is the terminator is the null value: status 1 and an empty text.
  CNUM null[1] = {0};
  EXPECT_EQ(ctml2asc(s, null, 5, 2), 1u);
  EXPECT_STREQ(s, "");
  // free format: 80 integer digits are written out
  Bytes big = P("1E79");
  ctml2asc(s, C(big), 0, 0);
  EXPECT_EQ(std::string(s), " 1" + std::string(79, '0'));
  // the largest value in the free format
  CNUM mx[28];
  ctmlconst(mx, 1);
  ctml2asc(s, mx, 0, 0);
  // The digits stand for 0.99… × 100^62, which is 9.99… × 10^123.
  EXPECT_EQ(std::string(s), " 9." + std::string(51, '9') + "E+123");
}

// The free format and the scientific form with every digit read back as the
// same bytes.
TEST(CnumFormat, TextsReadBackExactly) {
  std::mt19937_64 g(11);
  for (int i = 0; i < 3000; i++) {
    Bytes x = oracle::random_number(g, 26, -62, 62);
    char s[200];
    ASSERT_EQ(ctml2asc(s, C(x), 0, 0), 0u);
    MSTAT st;
    EXPECT_EQ(hex(P(s, &st)), hex(x)) << s;
    EXPECT_EQ(st, 0u) << s;
    // 52 significant digits are as many as 26 pairs can hold, so this form drops nothing.
    ASSERT_EQ(ctml2asc(s, C(x), 0, 52), 0u);
    EXPECT_EQ(hex(P(s, &st)), hex(x)) << s;
    // Sign, point and the five characters of the exponent add 7 to the 52 digits, and the
    // terminator makes p + 8.
    EXPECT_EQ(strlen(s), 52u + 7u) << s;  // fits the p + 8 bytes callers give
  }
}

// The fixed text by a model built on exact rationals: round half away from
// zero at 10^-p, then sign, integer digits (none below 1 when w = p), point
// and p digits, padded on the left to w + 2 (w + 1 without fraction digits).
std::string fixed_model(const Bytes& x, int w, int p) {
  oracle::Exact a = oracle::to_exact(x);
  mpq_class v = abs(oracle::to_rational(x));
  mpz_class t;
  mpz_ui_pow_ui(t.get_mpz_t(), 10, (unsigned long)p);
  v *= t;
  // Adding one half to the magnitude and taking the floor rounds half away from zero. For 0.05
  // with p = 1, v is 0.5, the sum is 1 and R = 1, so the text reads 0.1.
  v += mpq_class(1, 2);
  mpz_class R;
  mpz_fdiv_q(R.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  mpz_class ip = R / t, fp = R % t;
  std::string ids = ip.get_str();
  int width = p > 0 ? w + 2 : w + 1;
  std::string want;
  // get_str gives "0" for a zero integer part, one character that would not fit when w = p. The ip
  // != 0 test keeps such values from counting as overflow, because their zero is not written.
  if ((int)ids.size() > w - p && ip != 0) {
    want = a.sign < 0 ? "-INF" : "+INF";
    if (width < 4) want.resize((size_t)width);  // cut to the width
  } else {
    // R == 0 means the value rounded to zero, which carries no minus.
    want.assign(1, (R == 0 || a.sign > 0) ? ' ' : '-');
    if (w > p) want.append(ids);
    if (p > 0) {
      std::string fs = fp.get_str();
      want.push_back('.');
      // fp has lost its leading zeros as an integer: for .05 it is 5 and needs one zero put back.
      want.append((size_t)p - fs.size(), '0');
      want.append(fs);
    }
    // The subtraction cannot wrap: sign, at most w - p integer digits, point and p digits never
    // exceed width, and with w = p the integer digits are absent.
    want = std::string((size_t)width - want.size(), ' ') + want;
  }
  // Only an infinity is still short here, and it is padded on the right, unlike numbers.
  if (want.size() < (size_t)width) want += std::string((size_t)width - want.size(), ' ');
  return want;
}

TEST(CnumFormat, FixedTextsAgainstExactModel) {
  std::mt19937_64 g(12);
  for (int i = 0; i < 3000; i++) {
    Bytes x = oracle::random_number(g, 26, -10, 12);
    int w = 1 + (int)(g() % 40);
    // p runs from 0 to w inclusive, so the layout without integer digits is drawn too.
    int p = (int)(g() % (uint64_t)(w + 1));
    std::string want = fixed_model(x, w, p);
    char s[200];
    MSTAT st = ctml2asc(s, C(x), w, p);
    ASSERT_EQ(std::string(s), want) << hex(x) << " w=" << w << " p=" << p;
    ASSERT_EQ(st, want[1] == 'I' ? 2u : 0u);
  }
}

// w = p: a value below 1 is written without the "0" before the point, into
// exactly the w + 3 bytes callers give; a value that rounds to 1 is the
// infinity. Every scale, against hand-checked texts and the exact model.
TEST(CnumFormat, WidthEqualToScale) {
  using Fmt = MSTAT (*)(char*, const CNUM*, int, int);
  // strnlen bounds the read, so a missing terminator shows up as a wrong text and not as a read
  // past the buffer.
  auto run = [](Fmt f, const Bytes& x, int p, std::string* text) {
    std::vector<char> buf((size_t)p + 3);  // heap: the sanitizers see every byte past it
    MSTAT st = f(buf.data(), C(x), p, p);
    *text = std::string(buf.data(), strnlen(buf.data(), buf.size()));
    return st;
  };
  // With w = p there is no room for an integer digit, so rounding up to 1 overflows: 0.99995 at p
  // = 4 becomes 1.0000 and gives infinity, while 0.99994999 stays at .9999. At p = 1 only three
  // characters fit, which cuts the infinity to "+IN".
  struct {
    const char* v;
    int p;
    const char* text;
    MSTAT st;
  } cases[] = {
      {"0", 4, " .0000", 0},       {"9.4E-15", 4, " .0000", 0}, {"0.5", 4, " .5000", 0},
      {"0.99995", 4, "+INF  ", 2}, {"-0.99995", 4, "-INF  ", 2}, {"-0.25", 4, "-.2500", 0},
      {"0.9999", 4, " .9999", 0},  {"-0.9999", 4, "-.9999", 0},  {"0.99994999", 4, " .9999", 0},
      {"-0.00004", 4, " .0000", 0}, {"1", 4, "+INF  ", 2},      {"0.1234", 4, " .1234", 0},
      {"0.5", 1, " .5", 0},        {"0.95", 1, "+IN", 2},       {"0", 1, " .0", 0},
      {"-0.25", 2, "-.25", 0},     {"0.005", 2, " .01", 0},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(run(ctml2asc, P(c.v), c.p, &text), c.st) << c.v << " p=" << c.p;
    EXPECT_EQ(text, c.text) << c.v << " p=" << c.p;
    // the old variant writes the same text, its infinity unpadded
    MSTAT st = run(ctml2asc_bug, P(c.v), c.p, &text);
    EXPECT_EQ(st, c.st) << c.v << " p=" << c.p;
    if (st == 0) {
      EXPECT_EQ(text, c.text) << c.v << " p=" << c.p;
    }
  }
  for (int p = 1; p <= 52; p++) {
    // p nines are the largest fraction that fits. A further 5 rounds them up to 1, a further 4 is
    // dropped.
    std::string nines(p, '9');
    std::vector<std::string> values = {"0", "9.4E-15", "0.5", "0.99995", "-0.25", "0." + nines, "-0." + nines,
                                       "0." + nines + "5", "-0." + nines + "5", "0." + nines + "4"};
    for (const std::string& v : values) {
      Bytes x = P(v.c_str());
      // The model works from the parsed bytes, not from the text. At p = 52 the parser already
      // cuts the 53rd digit, so the trailing 5 no longer rounds up, and both sides still agree.
      std::string want = fixed_model(x, p, p), text;
      EXPECT_EQ(run(ctml2asc, x, p, &text), want[1] == 'I' ? 2u : 0u) << v << " p=" << p;
      EXPECT_EQ(text, want) << v << " p=" << p;
    }
    std::string text;
    run(ctml2asc, P(("0." + nines).c_str()), p, &text);
    EXPECT_EQ(text, " ." + nines);
  }
}

// Scientific texts against the same kind of model: p significant digits.
TEST(CnumFormat, ScientificTextsAgainstExactModel) {
  std::mt19937_64 g(13);
  for (int i = 0; i < 3000; i++) {
    Bytes x = oracle::random_number(g, 26, -62, 61);
    int p = 1 + (int)(g() % 51);
    oracle::Exact a = oracle::to_exact(x);
    std::string ds = a.M.get_str();
    // M is an integer scaled by 100^e, so M = 1234 with e = -1 gives 4 - 2 = 2, that is 0.1234 ×
    // 10^2.
    long e10 = (long)ds.size() + 2 * a.e;  // value = 0.ds × 10^e10
    // R = round(|x| · 10^(p − e10)) = round(M · 10^(p − len))
    long sh = p - (long)ds.size();
    mpz_class t, R;
    mpz_ui_pow_ui(t.get_mpz_t(), 10, (unsigned long)(sh < 0 ? -sh : sh));
    // No digit is dropped here, so multiplying by the power of ten just appends zeros and needs no
    // rounding.
    if (sh >= 0) {
      R = a.M * t;
    } else {
      mpq_class v(a.M, t);
      v += mpq_class(1, 2);
      mpz_fdiv_q(R.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
    }
    std::string rs = R.get_str();
    // M = 999 with p = 2 gives round(99.9) = 100. Cutting that to "10" and raising the exponent
    // keeps the value.
    if ((int)rs.size() > p) {  // carried into a new digit
      rs.resize((size_t)p);
      e10++;
    }
    std::string want = a.sign < 0 ? "-" : " ";
    want += rs[0];
    if (p > 1) {
      want.push_back('.');
      want.append(rs, 1, std::string::npos);
    }
    char ex[32];
    // The exponent is e10 - 1 because the first digit stands before the point: 0.1234 × 10^2 is
    // written 1.234E+001.
    snprintf(ex, sizeof ex, "E%c%03ld", e10 - 1 < 0 ? '-' : '+', e10 - 1 < 0 ? 1 - e10 : e10 - 1);
    want += ex;
    char s[200];
    EXPECT_EQ(ctml2asc(s, C(x), 0, p), 0u);
    ASSERT_EQ(std::string(s), want) << hex(x) << " p=" << p;
  }
}

// Both formatters into heap buffers of exactly the size callers give: w + 3
// bytes fixed, p + 8 scientific, 82 free (also for 40-digit values).
TEST(CnumFormat, ExactSizeBuffers) {
  using Fmt = MSTAT (*)(char*, const CNUM*, int, int);
  std::mt19937_64 g(14);
  auto check = [](Fmt f, const Bytes& x, int w, int p) {
    size_t size = w > 0 ? (size_t)w + 3 : p > 0 ? (size_t)p + 8 : 82;
    std::vector<char> buf(size);
    f(buf.data(), C(x), w, p);
    // The terminator must lie inside the buffer. A failed ASSERT leaves only this lambda, so the
    // remaining combinations still run.
    ASSERT_LT(strnlen(buf.data(), size), size) << hex(x) << " w=" << w << " p=" << p;
  };
  // Picked for the edges: 999.5 can gain a digit by rounding, -0.00001 can round to zero, and the
  // infinities have to be cut to small widths.
  std::vector<Bytes> xs = {P("0.5"), P("-0.5"), P("0"), P("INF"), P("-INF"), P("999.5"), P("-0.00001")};
  for (int i = 0; i < 300; i++) xs.push_back(oracle::random_number(g, 26, -62, 62));
  for (const Bytes& x : xs)
    for (Fmt f : {ctml2asc, ctml2asc_bug}) {
      check(f, x, 0, 0);
      for (int p = 0; p <= 12; p++) {
        if (p > 0) check(f, x, 0, p);
        // Starts at w = p, where no integer digit fits. With p = 0 it starts at 1, since w = 0
        // would select the free format.
        for (int w = p > 0 ? p : 1; w <= p + 2; w++) check(f, x, w, p);
      }
    }
  // free format of extended values: rounded until the text fits 82 bytes
  auto PX = [](const std::string& t) { return P(t.c_str(), nullptr, 1); };
  std::vector<Bytes> ext = {PX("1." + std::string(79, '7') + "E-100"), PX("-0.0000" + std::string(80, '9')),
                            PX("0.00000" + std::string(80, '4')), PX(std::string(78, '9') + ".95")};
  for (int i = 0; i < 300; i++) ext.push_back(oracle::random_number(g, 40, -62, 62));
  for (const Bytes& x : ext)
    for (Fmt f : {ctml2asc, ctml2asc_bug}) check(f, x, 0, 0);
  char s[82];
  ctml2asc(s, C(ext[0]), 0, 0);
  // Three leading characters, 72 sevens, the rounded 8 and five exponent characters make 81, plus
  // the terminator 82.
  EXPECT_EQ(std::string(s), " 1." + std::string(72, '7') + "8E-100");
  ctml2asc(s, C(ext[3]), 0, 0);
  // Written in full this would take 82 characters and a terminator, one byte too many. Rounding
  // away the last digit carries through all the nines to 10^78.
  EXPECT_EQ(std::string(s), " 1" + std::string(78, '0'));
}

TEST(CnumFormat, OldVariantAndApprox) {
  char s[200];
  EXPECT_EQ(ctml2asc_bug(s, C(P("1234.5")), 8, 2), 0u);
  // Eight characters, where ctml2asc pads the same call to ten.
  EXPECT_STREQ(s, " 1234.50");
  EXPECT_EQ(ctml2asc_bug(s, C(P("-INF")), 8, 2), 2u);
  EXPECT_STREQ(s, "-INF");
  EXPECT_EQ(ctml2asc_bug(nullptr, C(P("1")), 8, 2), 1u);
  // never past the w + 3 bytes of a fixed text
  EXPECT_EQ(ctml2asc_bug(s, C(P("INF")), 1, 0), 2u);
  EXPECT_STREQ(s, "+IN");
  EXPECT_EQ(ctml2asc_bug(s, C(P("0.95")), 1, 1), 2u);
  EXPECT_STREQ(s, "+IN");
  EXPECT_EQ(ctml2asc_bug(s, C(P("0.5")), 1, 1), 0u);
  EXPECT_STREQ(s, " .5");
  // The text is a signed three-digit power of ten of the first digit, then the signed digits
  // without a point. w is the number of significant digits, rounded or filled with zeros, and 0
  // writes them as they are: 456.78 is 4.5678 × 10^2, so w = 3 gives +002+457. 9.99 with w = 2
  // rounds to 10, and the carry raises the exponent from 0 to 1.
  struct {
    const char* v;
    int w;
    const char* text;
    MSTAT st;
  } cases[] = {
      {"456.78", 5, "+002+45678", 0},
      {"456.78", 3, "+002+457", 0},
      {"456.78", 0, "+002+45678", 0},
      {"-0.0456", 4, "-002-4560", 0},
      {"0", 3, "+000+000", 0},
      {"INF", 3, "+INF", 0},
      {"-INF", 3, "-INF", 0},
      {"9.99", 2, "+001+10", 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ctml2approx(s, C(P(c.v)), c.w), c.st) << c.v;
    EXPECT_STREQ(s, c.text) << c.v;
  }
  CNUM null[1] = {0};
  EXPECT_EQ(ctml2approx(s, null, 3), 1u);
  EXPECT_STREQ(s, "");
}

TEST(CnumInt, ToNumber) {
  CNUM z[28];
  bin2ctml(z, 0);
  EXPECT_EQ(hex(B(z)), "80");
  // Written as a subtraction because 2147483648 does not fit an int. This value has no positive
  // counterpart in 32 bits, so a conversion that negates it in int would overflow.
  bin2ctml(z, -2147483647 - 1);
  EXPECT_EQ(B(z), P("-2147483648"));
  bin2ctml(z, 1000000);
  // 1000000 is 0.01 × 100^4, so a single pair remains and no zero pairs follow.
  EXPECT_EQ(hex(B(z)), "C4 0F");
  uin2ctml(z, 4294967295u);
  EXPECT_EQ(B(z), P("4294967295"));
  slb2ctml(z, INT64_MIN);
  EXPECT_EQ(B(z), P("-9223372036854775808"));
  ulb2ctml(z, UINT64_MAX);
  EXPECT_EQ(B(z), P("18446744073709551615"));
}

TEST(CnumInt, FromNumber) {
  // Outputs are preset to 7, so an expected 7 means the failed conversion left the target alone.
  // Fractions are cut toward zero with status 8, as -2.7 gives -2. The range is checked before the
  // cut: -2147483648.1 overflows 32 bits although its integer part would fit.
  struct {
    const char* v;
    int64_t want32;
    MSTAT st32;
    int64_t want64;
    MSTAT st64;
  } s[] = {
      {"2147483648", 7, 2, 2147483648, 0},
      {"2147483647.5", 7, 2, 2147483647, 8},
      {"-2147483648", -2147483647 - 1, 0, -2147483648LL, 0},
      {"-2147483648.1", 7, 2, -2147483648LL, 8},
      {"0.99", 0, 8, 0, 8},
      {"-2.7", -2, 8, -2, 8},
      {"1E10", 7, 2, 10000000000LL, 0},
      {"0", 0, 0, 0, 0},
      {"9223372036854775808", 7, 2, 7, 2},
      {"-9223372036854775808", 7, 2, INT64_MIN, 0},
      {"INF", 7, 2, 7, 2},
      {"-INF", 7, 2, 7, 2},
  };
  for (auto& c : s) {
    int32_t x = 7;
    int64_t y = 7;
    EXPECT_EQ(ctml2bin(&x, C(P(c.v))), c.st32) << c.v;
    EXPECT_EQ(x, c.want32) << c.v;
    EXPECT_EQ(ctml2slb(&y, C(P(c.v))), c.st64) << c.v;
    EXPECT_EQ(y, c.want64) << c.v;
  }
  CNUM null[1] = {0};
  int32_t x = 7;
  EXPECT_EQ(ctml2bin(&x, null), 1u);
  uint32_t u = 7;
  // A negative value for an unsigned target is refused with status 1, not reported as overflow
  // with 2, and u keeps its 7.
  EXPECT_EQ(ctml2uin(&u, C(P("-1"))), 1u);
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(ctml2uin(&u, C(P("-INF"))), 1u);
  EXPECT_EQ(ctml2uin(&u, C(P("4294967296"))), 2u);
  // The fraction alone puts this above the limit, so it counts as overflow and is not cut to
  // 4294967295.
  EXPECT_EQ(ctml2uin(&u, C(P("4294967295.9"))), 2u);
  EXPECT_EQ(ctml2uin(&u, C(P("4294967295"))), 0u);
  EXPECT_EQ(u, 4294967295u);
  uint64_t ul = 7;
  EXPECT_EQ(ctml2ulb(&ul, C(P("18446744073709551615"))), 0u);
  EXPECT_EQ(ul, UINT64_MAX);
  EXPECT_EQ(ctml2ulb(&ul, C(P("18446744073709551616"))), 2u);
  EXPECT_EQ(ctml2ulb(&ul, C(P("12.5"))), 8u);
  EXPECT_EQ(ul, 12u);
}

TEST(CnumPrecision, ReduceStripValidate) {
  CNUM z[48];
  // 27 digits: half up at the 27th
  std::string t27 = "1." + std::string(50, '0') + "51";
  Bytes x = P(t27.c_str(), nullptr, 1);
  xctml2ctml(z, C(x));
  EXPECT_EQ(hex(B(z)), hex(P(("1." + std::string(48, '0') + "01").c_str())));
  t27 = "1." + std::string(50, '0') + "49";
  xctml2ctml(z, C(P(t27.c_str(), nullptr, 1)));
  EXPECT_EQ(hex(B(z)), "C1 0F");
  Bytes nines = P(std::string(60, '9').c_str(), nullptr, 1);
  // 60 nines are 30 pairs, and the carry runs through all 26 kept pairs into a new leading 1.
  xctml2ctml(z, C(nines));
  EXPECT_EQ(B(z), P("1E60"));
  Bytes mn = P(("-" + std::string(60, '9')).c_str(), nullptr, 1);
  xctml2ctml(z, C(mn));
  EXPECT_EQ(B(z), P("-1E60"));
  Bytes top = Bytes(1, (char)0xFE) + Bytes(30, (char)0x71);
  xctml2ctml(z, C(top));
  // The carry out of the top pair needs a power of 100 above the largest first byte FE, so the
  // result is infinity.
  EXPECT_EQ(hex(B(z)), "FF");

  // trailing zero digits
  Bytes pz = H({0xC2, 0x0F, 0x0E, 0x0E});
  xstrip_trailing_zeros(z, C(pz));
  EXPECT_EQ(hex(B(z)), "C2 0F");
  Bytes nz = H({0x3E, 0x70, 0x71, 0x72});  // -(1.00 00) written unnormalised
  xstrip_trailing_zeros(z, C(nz));
  // While zero pairs followed, the 1 was stored as 113 - 1 = 70 in hex. Once it is the last pair
  // it must become 114 - 1 = 71.
  EXPECT_EQ(hex(B(z)), "3E 71");
  Bytes allz = H({0xC1, 0x0E});
  xstrip_trailing_zeros(z, C(allz));
  EXPECT_EQ(hex(B(z)), "80");

  struct {
    Bytes b;
    int extendf;
    // Each defect has its own bit: 2 for a first byte alone, 4 for too many pairs, 8 for first
    // byte 81, 16 for bytes after FF, 32 for a byte below the pair range, 64 for a zero pair at
    // the end, 128 for one at the start and 256 for bytes after 80. The 27 pairs that give 4 are
    // accepted with extendf set.
    uint32_t mask;
  } v[] = {
      {P("-12.34"), 0, 0},
      {Bytes(), 0, 0},
      {H({0xC1}), 0, 2},
      {Bytes(1, (char)0xC1) + Bytes(27, (char)0x20), 0, 4},
      {Bytes(1, (char)0xC1) + Bytes(27, (char)0x20), 1, 0},
      {H({0x81, 0x20}), 0, 8},
      {H({0xFF, 0x20}), 0, 16},
      {H({0xC1, 0x05, 0x20}), 0, 32},
      {H({0xC1, 0x20, 0x0E}), 0, 64},
      {H({0x3F, 0x20, 0x72}), 0, 0},
      {H({0xC1, 0x0E, 0x20}), 0, 128},
      {H({0x80, 0x20}), 0, 256},
  };
  for (auto& c : v) EXPECT_EQ(xc_is_invalid(C(c.b), c.extendf), c.mask) << hex(c.b);
  // A null pointer gives 1, whereas the empty null value in the table counts as valid.
  EXPECT_EQ(xc_is_invalid(nullptr, 0), 1u);
}

}  // namespace
