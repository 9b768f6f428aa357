// Value comparison: the operator routing over every supported type pair, the
// collation tables, the float tolerance, and a differential check of texts
// and numbers against plain models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

// A value slot of its type.
struct Value {
  // The type word carries the class and the details of the type: the length of a text, or for a
  // decimal the precision in bits 8 to 15 and the scale in the low byte. The default 0x10000A02 of
  // dec is thus precision 10, scale 2.
  int64_t type;
  // 8 bytes of null indicator, zero for a value that is present, then the value itself.
  std::string slot;
  // Points into this object's own string, so the Value must outlive the call that reads it. A
  // temporary passed to cmp does.
  const char* p() const { return slot.data(); }
};

// The C++ type decides how many bytes follow the indicator, so it must have the width that the
// type word stands for.
template <class T>
Value fixed(int64_t type, T v) {
  std::string s(8 + sizeof(T), '\0');
  memcpy(s.data() + 8, &v, sizeof v);
  return {type, s};
}
Value null(int64_t type) {
  // The slot has the full size of its type, with zeros where a value would be and the mark in its
  // first byte.
  std::string s(static_cast<size_t>(expSlotSize(type)), '\0');
  s[0] = 1;
  return {type, s};
}
Value i16(int16_t v) { return fixed(smallintT, v); }
Value i64(int64_t v) { return fixed(integerT, v); }
Value u64(uint64_t v) { return fixed(unsignedT, v); }
Value f32(float v) { return fixed(floatT, v); }
Value f64(double v) { return fixed(double_floatT, v); }
Value dec(const char* text, int64_t type = 0x10000A02) {
  CNUM n[XCNUM_LEN] = {}, r[XCNUM_LEN] = {};
  EXPECT_EQ(asc2ctml(n, text), 0u) << text;
  // Losing digits to the rounding is accepted, so MS_CUT is masked out; any other status fails the
  // test.
  EXPECT_EQ(cround(r, n, static_cast<int>((type >> 8) & 0xFF), static_cast<int>(type & 0xFF)) & ~MS_CUT, 0u);
  // A decimal takes 28 bytes whatever its precision, which lets values of different precision
  // share one layout.
  std::string s(8 + 28, '\0');
  memcpy(s.data() + 8, r, 28);
  return {type, s};
}
// CHAR or BINARY of the text's own length (or n, blank-padded).
Value chars(const std::string& t, int64_t cls = characterT, size_t n = 0) {
  const size_t len = std::max(n, t.size());
  std::string s(8, '\0');
  s += t + std::string(len - t.size(), ' ');
  // A CHAR slot ends in a NUL that its length does not count; a BINARY slot has none. chars("ab",
  // characterT, 6) holds "ab", four blanks and the NUL under length 6.
  if (cls == characterT) s += '\0';
  return {cls | static_cast<int64_t>(len), s};
}
// Writes a 4-byte length, the text, and zeros up to the maximum, plus a NUL's place for VARCHAR.
// The type word holds the maximum, not the current length, so t must not be longer than max.
Value varying(const std::string& t, int64_t cls = varcharT, size_t max = 40) {
  std::string s(8, '\0');
  const auto n = static_cast<int32_t>(t.size());
  s.append(reinterpret_cast<const char*>(&n), 4);
  s += t;
  s.resize(8 + 4 + max + (cls == varcharT ? 1 : 0), '\0');
  return {cls | static_cast<int64_t>(max), s};
}
Value date(int16_t y, int16_t m, int16_t d) {
  const int16_t v[3] = {y, m, d};
  std::string s(8 + 6, '\0');
  memcpy(s.data() + 8, v, 6);
  return {dateT, s};
}
Value time(uint8_t h, uint8_t m, uint8_t sec) {
  std::string s(8, '\0');
  s += static_cast<char>(h);
  s += static_cast<char>(m);
  s += static_cast<char>(sec);
  return {timeT, s};
}
// The year takes bytes 8 and 9, month to second and the pad byte take 10 to 15, and the
// microseconds start at 16. The pad can be set so that a test can show it does not count.
Value stamp(int16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t sec, int32_t us, uint8_t pad = 0) {
  std::string s(8 + 12, '\0');
  memcpy(s.data() + 8, &y, 2);
  const uint8_t b[6] = {mo, d, h, mi, sec, pad};
  memcpy(s.data() + 10, b, 6);
  memcpy(s.data() + 16, &us, 4);
  return {timestampT, s};
}

class Compare : public RequestTest {
 protected:
  // Links a user with a diagnostics area into the environment and sets the float precision to 15.
  // With curdb at -1 no database is current, so its sort sequence plays no part unless a test
  // selects one.
  void SetUp() override {
    RequestTest::SetUp();
    env_.xactive = &user_;
    user_.pstDiag = &diag_;
    user_.precision = 15;
    env_.curdb = -1;
  }
  // Returns 1 for true, 0 for false and 2 for unknown. The function under test takes both slots
  // before both types.
  int cmp(const Value& a, int64_t op, const Value& b, int64_t param = 0) {
    return expFldComp(&env_, a.p(), op, b.p(), a.type, b.type, param);
  }
  // The raised code and SQLSTATE, 0 when nothing was raised.
  int64_t raised(const std::function<void()>& body) {
    // Stays 0 if the body ends without raising; otherwise the handler copies the code out of the
    // error record.
    int64_t code = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st, body,
        [&](excStatus_t& s) {
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    return code;
  }
  userctrl user_{};
  diagHeader diag_{};
};

// The numbers are those of the comparator codes; adding 16 gives the negated form, so 21 is "not
// equal" and 26 "not greater or equal".
constexpr int64_t EQ = 5, GT = 6, LT = 7, NE = 8, LE = 9, GE = 10;

// One row per case: every type pair of the comparison table and the edges
// of each rule.
TEST_F(Compare, EveryTypePairAndRule) {
  struct Case {
    const char* what;
    Value a;
    int64_t op;
    Value b;
    // A collation code for comparisons of text, the escape character for LIKE, 0 where neither
    // applies.
    int64_t param;
    int want;
  };
  // 0xFF against 0x01 shows whether bytes are taken as unsigned; as signed chars 0xFF would be -1
  // and come first.
  const std::string ff(1, '\xFF'), one(1, '\x01');
  // Rows pair the classes in both orders, since the routing depends on which operand comes first.
  // The first row would fail if unsigned values were read as signed, because 0x8000000000000000
  // would then be negative. The rows with 21 and 26 show that a negated comparison with NULL is
  // true, while the plain ones give 2.
  const Case cases[] = {
      {"unsigned beyond the signed range", u64(0x8000000000000000ull), GT, u64(1), 0, 1},
      {"smallint", i16(-3), LT, i16(2), 0, 1},
      {"integer", i64(-5000000000), LT, i64(7), 0, 1},
      {"real", f32(1.5f), GT, f32(1.25f), 0, 1},
      {"double", f64(-2.0), LE, f64(-2.0), 0, 1},
      {"time by hour first", time(10, 0, 0), GT, time(9, 59, 59), 0, 1},
      {"date by year first", date(2023, 12, 31), LT, date(2024, 1, 1), 0, 1},
      {"negative years", date(-1, 5, 5), LT, date(1, 1, 1), 0, 1},
      {"timestamp fraction", stamp(2024, 2, 29, 12, 0, 0, 5), GT, stamp(2024, 2, 29, 12, 0, 0, 4), 0, 1},
      {"timestamp pad byte ignored", stamp(2024, 2, 29, 12, 0, 0, 5, 9), EQ, stamp(2024, 2, 29, 12, 0, 0, 5, 1), 0,
       1},
      {"decimal by value", dec("-1.50"), LT, dec("-1.25"), 0, 1},
      {"decimal of another precision", dec("2.5", 0x10000301), EQ, dec("2.50"), 0, 1},
      {"interval", dec("12", 0x20000A00), GT, dec("3", 0x20000A00), 0, 1},
      {"char = char with trailing blanks", chars("ab"), EQ, chars("ab   "), 0, 1},
      {"char with trailing blanks = char", chars("ab   "), EQ, chars("ab"), 0, 1},
      {"varchar = varchar with blanks", varying("ab"), EQ, varying("ab   "), 0, 1},
      {"varchar with blanks = varchar", varying("ab   "), EQ, varying("ab"), 0, 1},
      {"char = varchar", chars("ab", characterT, 6), EQ, varying("ab"), 0, 1},
      {"varchar = char", varying("ab "), EQ, chars("ab"), 0, 1},
      {"'ab' < 'ab x'", chars("ab"), LT, chars("ab x"), 0, 1},
      {"'ab x' > 'ab'", varying("ab x"), GT, varying("ab"), 0, 1},
      {"collation 170 folds case", chars("abc"), EQ, chars("ABC"), 170, 1},
      {"collation 171 'a' below 'A'", chars("a"), LT, chars("A"), 171, 1},
      {"collation 172 e acute", chars("\xE9"), EQ, chars("\xC9"), 172, 1},
      {"no collation: identity", chars("abc"), NE, chars("ABC"), 0, 1},
      {"char = binary", chars("ab"), EQ, chars("ab ", binaryT), 0, 1},
      {"binary unsigned", chars(ff, binaryT), GT, chars(one, binaryT), 0, 1},
      {"binary = char", chars("ab", binaryT), EQ, chars("ab"), 0, 1},
      {"binary vs varbinary", chars(ff, binaryT), GT, varying(one, varbinaryT), 0, 1},
      {"binary vs varchar", chars("b", binaryT), GT, varying("a"), 0, 1},
      {"varchar vs binary", varying("a"), LT, chars("b", binaryT), 0, 1},
      {"varbinary vs varbinary", varying(ff, varbinaryT), GT, varying(one, varbinaryT), 0, 1},
      {"varbinary vs varchar", varying("ab", varbinaryT), EQ, varying("ab"), 0, 1},
      {"varbinary vs binary", varying(one, varbinaryT), LT, chars(ff, binaryT), 0, 1},
      {"varbinary vs char", varying("ab", varbinaryT), EQ, chars("ab  "), 0, 1},
      {"integer 1 = decimal 1.0", i64(1), EQ, dec("1.0"), 0, 1},
      {"smallint vs integer", i16(7), LT, i64(70000), 0, 1},
      {"unsigned vs integer", u64(3), GT, i64(-1), 0, 1},
      {"decimal vs integer", dec("2.01"), GT, i64(2), 0, 1},
      {"double vs decimal", f64(0.5), EQ, dec("0.50"), 0, 1},
      {"NULL = NULL unknown", null(integerT), EQ, null(integerT), 0, 2},
      {"NULL < 1 unknown", null(integerT), LT, i64(1), 0, 2},
      {"1 = NULL unknown", i64(1), EQ, null(integerT), 0, 2},
      {"NULL under NOT_EQCOMP", null(integerT), 21, i64(1), 0, 1},
      {"NULL under NOT_GECOMP", i64(1), 26, null(integerT), 0, 1},
      {"IS NULL of NULL", null(characterT | 4), 1, i64(0), 0, 1},
      {"IS NULL of a value", i64(0), 1, i64(0), 0, 0},
      {"IS NOT NULL of NULL", null(integerT), 2, i64(0), 0, 0},
      {"IS NOT NULL of a value", chars("x"), 2, i64(0), 0, 1},
      {"LIKE", chars("abcd"), 11, chars("a%d"), 0, 1},
      {"LIKE over varchar", varying("abcd"), 11, varying("a_c%"), 0, 1},
      {"NOT LIKE", chars("abcd"), 12, chars("b%"), 0, 1},
      {"LIKE with escape", chars("a%b"), 11, chars("a!%b"), '!', 1},
      {"LIKE with escape, no match", chars("axb"), 11, chars("a!%b"), '!', 0},
      {"LIKE NULL", null(characterT | 3), 11, chars("a%"), 0, 2},
  };
  // The label is printed on failure, and the remaining rows still run.
  for (const Case& c : cases) EXPECT_EQ(cmp(c.a, c.op, c.b, c.param), c.want) << c.what;
}

// Each operator and its negation over the three orders.
TEST_F(Compare, OperatorTable) {
  const Value lo = i64(1), hi = i64(2);
  struct Case {
    int64_t op;
    // The results for 1 against 2, 1 against 1, and 2 against 1. Without NULLs a negated code
    // gives the exact opposite: GT has 0, 0, 1 and code 22 has 1, 1, 0.
    int below, equal, above;
  } cases[] = {{EQ, 0, 1, 0}, {GT, 0, 0, 1}, {LT, 1, 0, 0}, {NE, 1, 0, 1}, {LE, 1, 1, 0}, {GE, 0, 1, 1},
               {21, 1, 0, 1}, {22, 1, 1, 0}, {23, 0, 1, 1}, {24, 0, 1, 0}, {25, 0, 0, 1}, {26, 1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(cmp(lo, c.op, hi), c.below) << c.op;
    EXPECT_EQ(cmp(lo, c.op, lo), c.equal) << c.op;
    EXPECT_EQ(cmp(hi, c.op, lo), c.above) << c.op;
  }
}

TEST_F(Compare, FloatTolerance) {
  // The session's precision sets how close two doubles must be to count as equal: with 2, 1.004
  // equals 1.0 and 1.02 does not. The rows with 0, -4 and 99 cover settings at or beyond the ends:
  // 0 and -4 still take 1.5 for 1.0, while 99 tells 1 + 1e-15 from 1.
  struct Case {
    int64_t precision;
    double a, b;
    int equal;
  } cases[] = {{2, 1.004, 1.0, 1}, {2, 1.02, 1.0, 0}, {15, 1.0 + 1e-15, 1.0, 0}, {15, 0.25, 0.25, 1},
               {0, 1.5, 1.0, 1},   {11, 1.0 + 1e-13, 1.0, 1}, {-4, 1.5, 1.0, 1}, {99, 1.0 + 1e-15, 1.0, 0}};
  for (const Case& c : cases) {
    // Changed in the user record between calls, so the comparison has to read it afresh each time.
    user_.precision = c.precision;
    EXPECT_EQ(cmp(f64(c.a), EQ, f64(c.b)), c.equal) << c.precision << " " << c.a;
  }
  // REAL in single precision: 1 + 1e-7 is a float of its own, 1 + 1e-9 is not.
  struct Real {
    int64_t precision;
    float a, b;
    int equal;
  } reals[] = {{2, 1.004f, 1.0f, 1}, {2, 1.02f, 1.0f, 0}, {15, 1.0f + 1.2e-7f, 1.0f, 0}, {15, 1.0f + 1e-9f, 1.0f, 1},
               {6, 1.0f + 2.4e-7f, 1.0f, 1}};
  for (const Real& r : reals) {
    user_.precision = r.precision;
    EXPECT_EQ(cmp(f32(r.a), EQ, f32(r.b)), r.equal) << "real " << r.precision << " " << r.a;
  }
  // Outside the tolerance the order is the values'.
  user_.precision = 2;
  EXPECT_EQ(cmp(f64(1.02), GT, f64(1.0)), 1);
  EXPECT_EQ(cmp(f32(0.98f), LT, f32(1.0f)), 1);
}

TEST_F(Compare, DatabaseSortSequence) {
  // Makes the first database descriptor current, so that its sort sequence and table come into
  // play.
  env_.curdb = 0;
  for (int i = 0; i < 256; ++i) x_dbdesc[0].abSortArray[i] = static_cast<uint8_t>(i);
  // The table is the identity except that 0xE9 ranks as 'e' (0x65). That puts it below 'z' (0x7A),
  // while its plain byte value is above, so the result shows which rule was used.
  x_dbdesc[0].abSortArray[0xE9] = 'e';
  // Sequences 0 and 1 compare bytes by their unsigned values.
  for (int64_t sequence : {0, 1}) {
    x_dbdesc[0].iSortSequence = sequence;
    EXPECT_EQ(cmp(chars("\xE9"), GT, chars("z"), 0), 1);
    EXPECT_EQ(cmp(chars("\xE9"), GT, chars("z"), 169), 1);
  }
  // A table of the database's own is taken for any code but 170 to 174.
  x_dbdesc[0].iSortSequence = 2;
  EXPECT_EQ(cmp(chars("\xE9"), LT, chars("z"), 0), 1);
  // Code 171 keeps its built-in table, in which 'a' (0x3D) is below 'A' (0x79); the database's
  // table would order them the other way round, 0x61 above 0x41.
  EXPECT_EQ(cmp(chars("a"), LT, chars("A"), 171), 1);
  // The descriptor is global, so it is emptied again for the tests that follow.
  x_dbdesc[0] = dbdesc{};
  env_.curdb = -1;
}

// strtab4 is strtab3 with small letters ranked as capitals; entries of the
// other tables as listed.
TEST_F(Compare, CollationTables) {
  const uint8_t* t3 = expRankTable(&env_, 171);
  const uint8_t* t4 = expRankTable(&env_, 172);
  for (int c = 0; c < 256; ++c) {
    // Small letters lie 0x20 above their capitals in Latin-1. 0xF7 is the division sign, whose
    // partner 0xD7 is the multiplication sign, and 0xFF has no capital at 0xDF, so neither is
    // folded.
    const bool lower = (c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
    EXPECT_EQ(t4[c], lower ? t3[c - 0x20] : t3[c]) << c;
  }
  // Picks bytes at the edges of the rules: code 170 folds 'a' to 'z' but neither '{' just after
  // them nor 0xE9, and code 0 returns the byte itself. Under 171 the blank ranks 0x01 while byte
  // 0x01 ranks 0xC0, so ranks do not follow byte values.
  struct Entry {
    int64_t code;
    int byte, rank;
  } entries[] = {{170, 'a', 'A'}, {170, 'z', 'Z'}, {170, 0xE9, 0xE9}, {170, '{', '{'}, {171, 0x00, 0x00},
                 {171, 0x01, 0xC0}, {171, ' ', 0x01}, {171, 'A', 0x79}, {171, 'a', 0x3D}, {171, 0xFF, 0x77},
                 {171, 0xD7, 0xB7}, {172, 'a', 0x79}, {172, 0xF7, 0xB6}, {173, 'A', 0x5A}, {173, 'a', 0x3B},
                 {173, 0xFF, 0x30}, {173, '0', 0x31}, {174, 'a', 0x5A}, {174, 'A', 0x5A}, {174, 0xE9, 0x61},
                 {174, 0xFF, 0x30}, {174, 0x7F, 0x98}, {0, 0xE9, 0xE9}};
  for (const Entry& e : entries) EXPECT_EQ(expRankTable(&env_, e.code)[e.byte], e.rank) << e.code << " " << e.byte;
}

// Texts against a model: trailing blanks dropped, then ranks in order, a
// proper prefix first.
TEST_F(Compare, TextsAgainstAModel) {
  std::mt19937 rng(17);
  // Every byte here ranks above the blank in every table; the rule of the
  // common part then agrees with dropping trailing blanks.
  const std::string alphabet = std::string("aAbz ") + "\xE9\xC9\xFF";
  auto randomText = [&] {
    // Lengths run from 0 to 4, so empty texts and texts made up of blanks turn up among the draws.
    std::string s(rng() % 5, ' ');
    for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    return s;
  };
  auto model = [](std::string a, std::string b, const uint8_t* rank) {
    while (!a.empty() && a.back() == ' ') a.pop_back();
    while (!b.empty() && b.back() == ' ') b.pop_back();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      const uint8_t x = rank[static_cast<uint8_t>(a[i])], y = rank[static_cast<uint8_t>(b[i])];
      if (x != y) return x < y ? -1 : 1;
    }
    // Reached when the common part ranks the same: "a" is below "ab", and "a " equals "a" because
    // the blank is already gone.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  };
  const int64_t codes[] = {0, 170, 171, 172, 173, 174};
  for (int i = 0; i < 3000; ++i) {
    const std::string x = randomText(), y = randomText();
    const int64_t code = codes[rng() % 6];
    // A CHAR on the right is padded to at least 3 characters, so many pairs differ only in
    // trailing blanks.
    const Value a = rng() % 2 ? chars(x) : varying(x), b = rng() % 2 ? chars(y, characterT, 3) : varying(y);
    const int o = model(x, y, expRankTable(&env_, code));
    // The model uses the evaluator's own rank table, so this checks how ranks are applied; the
    // values in the tables are checked in the test above.
    ASSERT_EQ(cmp(a, EQ, b, code), o == 0) << "'" << x << "' '" << y << "' " << code;
    ASSERT_EQ(cmp(a, LT, b, code), o < 0) << "'" << x << "' '" << y << "' " << code;
    ASSERT_EQ(cmp(a, GE, b, code), o >= 0) << "'" << x << "' '" << y << "' " << code;
    // Bytes under the same rule, their own values the ranks.
    const Value bx = chars(x, binaryT), by = varying(y, varbinaryT);
    ASSERT_EQ(cmp(bx, GT, by), model(x, y, expRankTable(&env_, 0)) > 0) << "'" << x << "' '" << y << "'";
  }
}

// Numbers of different types against their exact values in hundredths.
TEST_F(Compare, NumbersAgainstAModel) {
  std::mt19937 rng(5);
  // Builds one number as one of six types: smallint, integer, unsigned, decimals of scale 2 and 4,
  // and double.
  auto as = [](int64_t hundredths, int kind) -> Value {
    char text[32];
    // The sign is written separately because the division would lose it: -5 has the whole part 0
    // and must become "-0.05".
    snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "", static_cast<long long>(std::llabs(hundredths) / 100),
             static_cast<long long>(std::llabs(hundredths) % 100));
    switch (kind) {
      case 0: return i16(static_cast<int16_t>(hundredths / 100));
      case 1: return i64(hundredths / 100);
      case 2: return u64(static_cast<uint64_t>(hundredths / 100));
      case 3: return dec(text);
      case 4: return dec(text, 0x10001404);
      default: return f64(static_cast<double>(hundredths) / 100);
    }
  };
  const int64_t ops[] = {EQ, GT, LT, NE, LE, GE};
  for (int i = 0; i < 3000; ++i) {
    const int ka = static_cast<int>(rng() % 6), kb = static_cast<int>(rng() % 6);
    auto draw = [&](int kind) {
      int64_t v = static_cast<int64_t>(rng() % 801) - 400;
      // Dropping the remainder rounds toward zero, -250 to -200, so an integer slot holds exactly
      // the number the model compares.
      if (kind <= 2) v -= v % 100;  // whole numbers
      // An unsigned slot cannot hold a negative number, so the sign is turned.
      if (kind == 2 && v < 0) v = -v;
      return v;
    };
    const int64_t x = draw(ka), y = draw(kb);
    const int64_t op = ops[rng() % 6];
    // The expected answer comes from the integers in hundredths, free of rounding. A double of
    // 1.10 is not exact, yet it has to equal the decimal 1.10 here.
    const bool want = op == EQ ? x == y : op == GT ? x > y : op == LT ? x < y : op == NE ? x != y : op == LE ? x <= y : x >= y;
    ASSERT_EQ(cmp(as(x, ka), op, as(y, kb)), want ? 1 : 0) << x << " (" << ka << ") op " << op << " " << y << " (" << kb << ")";
    // Converting between the types must not leave an error behind, even where the answer is right.
    ASSERT_EQ(env_.error, 0);
  }
}

TEST_F(Compare, TextMatchRaisesWithoutTheEngine) {
  for (int64_t op : {19, 20}) {
    // Codes 19 and 20 must raise instead of returning a result; the state and text are then read
    // from the last condition recorded.
    EXPECT_EQ(raised([&] { cmp(chars("a"), op, chars("a")); }), -64);
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    EXPECT_EQ(standinLastCond().text, "text match is not supported for single values");
  }
}

TEST_F(Compare, TypePairOutsideTheTableFailsTheCheck) {
  // Runs each death test in a freshly started process, which does not depend on threads that may
  // already exist in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is matched against what the dying process prints, so renaming the check in
  // the evaluator means changing it here too.
  EXPECT_DEATH(cmp(date(2024, 1, 1), EQ, time(1, 2, 3)), "bKnownTypePair");
  EXPECT_DEATH(cmp(chars("a"), EQ, date(2024, 1, 1)), "bKnownTypePair");
  // Both types are supported here; it is comparator code 3 that has no meaning for the evaluator.
  EXPECT_DEATH(cmp(i64(1), 3, i64(1)), "bKnownComparator");
}

}  // namespace
