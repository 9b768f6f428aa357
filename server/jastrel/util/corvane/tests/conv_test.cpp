/*
 * Checks the conversions between the SQL layer's value slots and the engine's texts in both
 * directions, the load's text checks, and the assignments and domain translations made through
 * engine calls. The value tests fill a Slot, convert it and compare the result with fixed texts,
 * the standard library or the engine's own decimal and date routines. The assignment and
 * translation tests first script the fake engine with queued answers and info values, run one
 * function, then read the recorded calls back. Since fakeReset drops the script and the hook
 * together, a test that resets in a loop has to set both again before the next call.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/date/date.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"
#include "server/jastrel/util/testing/standin.h"

namespace bridge_test {
namespace {

// A slot of exactly the type's slot size, on the heap so that AddressSanitizer
// sees every byte past it.
struct Slot {
  explicit Slot(size_t size) : n(size), bytes(std::make_unique<char[]>(size)) { memset(bytes.get(), 0, size); }
  template <class T>
  static Slot of(T v) {
    // The value starts 8 bytes into the slot, so an int64_t makes a slot of 16 bytes and an
    // int16_t one of 10.
    Slot s(8 + sizeof(T));
    memcpy(s.value(), &v, sizeof v);
    return s;
  }
  char* get() { return bytes.get(); }
  char* value() { return bytes.get() + 8; }
  template <class T>
  T as() {
    // Copying the bytes out avoids the alignment and aliasing rules a pointer cast would run into.
    T v;
    memcpy(&v, value(), sizeof v);
    return v;
  }
  size_t n;
  std::unique_ptr<char[]> bytes;
};

// The slot size of a character or binary type: the length, the length word
// of the variable classes, the terminator of the character classes.
size_t slotSize(WdbDataType t) {
  // For example characterT | 5 takes 8 + 5 + 1 = 14 bytes, varcharT | 4 takes 8 + 4 + 4 + 1 = 17
  // and varbinaryT | 4 takes 16. A binary of length 0 is a large object, and its 16 bytes hold a
  // CapBlobData instead of data.
  const size_t len = WdbTypeLength(t);
  switch (TypeType(t)) {
    case characterT:
      return 8 + len + 1;
    case varcharT:
      return 8 + 4 + len + 1;
    case binaryT:
      return 8 + (len ? len : 16);
    default:
      return 8 + 4 + len;
  }
}

// Builds the number with the decimal library and copies its first 28 bytes, the value size used
// for decimals and intervals here. A status of MS_CUT alone is accepted; another status bit fails
// the test.
Slot decimalSlot(const char* text) {
  Slot s(8 + 28);
  CNUM n[XCNUM_LEN];
  EXPECT_EQ(asc2ctml(n, text) & ~MS_CUT, 0u) << text;
  memcpy(s.value(), n, 28);
  return s;
}

// Turns the number bytes back into text and drops the leading blanks, so two numbers can be
// compared without regard to the padding of the output.
std::string decimalOf(const char* value, int prec, int scale) {
  char out[96];
  EXPECT_EQ(ctml2asc(out, reinterpret_cast<const CNUM*>(value), prec, scale) & ~MS_CUT, 0u);
  std::string s = out;
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// Reads a later 16-bit field of a value; in a date the year is at 0, the month at 2 and the day at
// 4.
int16_t readAt16(Slot& s, size_t at) {
  int16_t v;
  memcpy(&v, s.value() + at, 2);
  return v;
}

// The precision sits above the low eight bits and the scale inside them: decimal(12, 3) adds 12 *
// 256 + 3 = 3075 to the type code.
WdbDataType decimal(int prec, int scale) { return decimalT | (prec << 8) | scale; }
WdbDataType interval(int prec, int scale = 0) { return intervalT | (prec << 8) | scale; }

class Conv : public RelBridge {
 protected:
  void SetUp() override {
    RelBridge::SetUp();
    withPool();
  }
  // The buffer is filled with a non-zero byte first, so the returned length agrees with strlen
  // only if the conversion wrote its own terminator in the right place.
  std::string toEngine(WdbDataType t, Slot& s, bool trim = true) {
    char out[128];
    memset(out, 0x55, sizeof out);
    const int64_t n = utlQlVal2Corvane(&env_, t, out, s.get(), trim);
    EXPECT_EQ(static_cast<size_t>(n), strlen(out));
    return out;
  }
  // Whether the call raised the overflow error, with its condition.
  template <class F>
  bool overflows(F&& f) {
    // Cleared so that the count of 1 expected below belongs to this call and not to an earlier
    // one. A different error also makes the function return true, but the expectations then fail
    // the test.
    diag_.sNumber = 0;
    const Raised r = run(f);
    if (!r.raised) return false;
    EXPECT_EQ(r.code, -4);
    EXPECT_EQ(r.text, "invalid number");
    EXPECT_EQ(standinLastCond().sqlstate, "22003");
    EXPECT_EQ(diag_.sNumber, 1);
    return true;
  }
  // Besides the error, a refused value must leave the caller's buffer as it was, which the text
  // put there beforehand shows.
  bool toEngineOverflows(WdbDataType t, Slot& s) {
    char out[128];
    strcpy(out, "untouched");
    const bool o = overflows([&] { utlQlVal2Corvane(&env_, t, out, s.get(), 1); });
    if (o) {
      EXPECT_STREQ(out, "untouched");
    }
    return o;
  }
  bool fromEngineOverflows(WdbDataType t, const char* text) {
    // Larger than the types passed to this helper need, as the slot's content is not looked at
    // after a refusal.
    Slot s(64);
    return overflows([&] { utlNVal2Ql(&env_, t, s.get(), text, 0); });
  }
};

TEST_F(Conv, TheEdgesOfEachType) {
  Slot i1 = Slot::of<int64_t>(-2147483648LL), i2 = Slot::of<int64_t>(2147483647), i3 = Slot::of<int64_t>(-2147483647);
  // The limits differ by direction. On the way to the engine an integer stops at -2147483647,
  // while the round-trip test further down reads -2147483648 back from a text without an error.
  EXPECT_TRUE(toEngineOverflows(integerT, i1));
  EXPECT_EQ(toEngine(integerT, i2), "2147483647");
  EXPECT_EQ(toEngine(integerT, i3), "-2147483647");
  // The largest unsigned value accepted on this way is 2^63 - 3; the next one up is already an
  // overflow.
  Slot u1 = Slot::of<uint64_t>(9223372036854775806ull), u2 = Slot::of<uint64_t>(9223372036854775805ull);
  EXPECT_TRUE(toEngineOverflows(unsignedT, u1));
  EXPECT_EQ(toEngine(unsignedT, u2), "9223372036854775805");
  // The accepted magnitudes end between 1e124 and 1e125 at the top and between 1e-124 and 1e-123
  // at the bottom, and the values on both sides of each edge are tried.
  Slot d1 = Slot::of(1e125), d2 = Slot::of(1e-124), d3 = Slot::of(1e124);
  EXPECT_TRUE(toEngineOverflows(double_floatT, d1));
  EXPECT_TRUE(toEngineOverflows(double_floatT, d2));
  EXPECT_EQ(toEngine(double_floatT, d3), " 1.00000000000000e+124");
  // A double the engine's numbers cannot hold is refused at either end,
  // whatever its sign: no value is cut to zero or to the largest number.
  for (double x : {1e300, -1e300, 1.7e308, -1.7e308, 2.2e-308, -2.2e-308, -1e125}) {
    Slot d = Slot::of(x);
    EXPECT_TRUE(toEngineOverflows(double_floatT, d)) << x;
  }
  Slot d4 = Slot::of(-9.9e123), d5 = Slot::of(1e-123);
  EXPECT_EQ(toEngine(double_floatT, d4), "-9.90000000000000e+123");
  EXPECT_EQ(toEngine(double_floatT, d5), " 1.00000000000000e-123");
  Slot f = Slot::of(3.0f);
  EXPECT_EQ(toEngine(floatT, f), "  3.00000e+00");
  Slot sm = Slot::of<int16_t>(-32768);
  EXPECT_EQ(toEngine(smallintT, sm), "-32768");  // never refused on the way in

  // The reverse of the line above: the smallest 16-bit value is refused when it comes from the
  // engine, and -32767 is the lowest one read.
  EXPECT_TRUE(fromEngineOverflows(smallintT, "-32768"));
  Slot s16 = Slot::of<int16_t>(0);
  utlNVal2Ql(&env_, smallintT, s16.get(), "-32767", 0);
  EXPECT_EQ(s16.as<int16_t>(), -32767);

  Slot date(8 + 6);
  utlNVal2Ql(&env_, dateT, date.get(), "+20230131", 0);
  EXPECT_EQ(date.as<int16_t>(), 2023);
  EXPECT_EQ(readAt16(date, 2), 1);
  EXPECT_EQ(readAt16(date, 4), 31);
  // Refused in turn: a text with no sign and year, the year zero, and a letter in the place of a
  // digit.
  EXPECT_TRUE(fromEngineOverflows(dateT, "0131"));
  EXPECT_TRUE(fromEngineOverflows(dateT, "+00000131"));
  EXPECT_TRUE(fromEngineOverflows(dateT, "+2023x131"));

  Slot ts(8 + 12);
  // A non-zero filling shows whether the conversion also clears the fields a time alone does not
  // set and the unused byte 7.
  memset(ts.value(), 0x77, 12);
  utlNVal2Ql(&env_, timestampT, ts.get(), "102030000042", 0);
  // The twelve digits split into 10, 20, 30 and 000042: hour, minute, second and microseconds,
  // with the year, month and day left at zero.
  const uint8_t wantTod[12] = {0, 0, 0, 0, 10, 20, 30, 0, 42, 0, 0, 0};
  EXPECT_EQ(memcmp(ts.value(), wantTod, 12), 0);
  utlNVal2Ql(&env_, timestampT, ts.get(), "+99991231235958999999", 0);
  // The year 9999 is 0x270f, stored low byte first as 0f 27, and 999999 microseconds are 0x0f423f,
  // stored as 3f 42 0f 00.
  const uint8_t wantLast[12] = {0x0f, 0x27, 12, 31, 23, 59, 58, 0, 0x3f, 0x42, 0x0f, 0};
  EXPECT_EQ(memcmp(ts.value(), wantLast, 12), 0);
  EXPECT_TRUE(fromEngineOverflows(timestampT, "-00011231235958999999"));
  // The engine's texts with a zone: the fields as written, the zone aside.
  utlNVal2Ql(&env_, timestampT, ts.get(), "+99991231235958999999-0530", 0);
  EXPECT_EQ(memcmp(ts.value(), wantLast, 12), 0);
  utlNVal2Ql(&env_, timestampT, ts.get(), "102030000042+0100", 0);
  EXPECT_EQ(memcmp(ts.value(), wantTod, 12), 0);
  // Eleven digits after the sign break off in the middle of the time, and the text after it has
  // the year zero; neither is read.
  EXPECT_TRUE(fromEngineOverflows(timestampT, "+20230131102"));
  EXPECT_TRUE(fromEngineOverflows(timestampT, "+00000131102030000000"));

  Slot c5(slotSize(characterT | 5));
  memset(c5.get(), 0x55, c5.n);
  utlNVal2Ql(&env_, characterT | 5, c5.get(), "ab", 0);
  // Two characters are filled up with blanks to the declared five, and the terminator follows in
  // the sixth byte.
  EXPECT_EQ(std::string(c5.value(), 6), std::string("ab   \0", 6));
  // This slot has no room for a terminator, so the conversion must stop at the declared length
  // instead of searching for a NUL.
  Slot blanks(8 + 5);
  memcpy(blanks.value(), "ab   ", 5);
  EXPECT_EQ(toEngine(characterT | 5, blanks), "ab");
  EXPECT_EQ(toEngine(characterT | 5, blanks, false), "ab   ");

  Slot iv = decimalSlot("-90061");  // one day, one hour, one minute, one second
  EXPECT_EQ(toEngine(interval(14), iv), "-1 010101000000");

  char t1[] = "  a b  ", t2[] = "   ";
  // Both functions change the text in place. The trailing blanks go first here, so the leading
  // ones are still there to be checked, and a text of blanks alone ends up empty.
  utlNtrim(t1);
  EXPECT_STREQ(t1, "  a b");
  utlLtrim(t1);
  EXPECT_STREQ(t1, "a b");
  utlLtrim(t2);
  EXPECT_STREQ(t2, "");
}

TEST_F(Conv, IntervalsByPrecision) {
  struct Case {
    int prec, scale;
    const char* value;
    const char* text;
  };
  // Precision 10 writes a plain number; 12, 14 and 20 write a signed day count, a blank and twelve
  // time digits. -3723.000042 seconds are 1 hour, 2 minutes, 3 seconds and 42 microseconds below
  // zero days: "-0 010203000042". 180000.5 seconds are 2 days (172800) and 7200.5 seconds, hence
  // "+2 020000500000".
  const Case cases[] = {
      {10, 0, "-17", "-17"},
      {10, 0, "25", "25"},
      {12, 0, "3", "+3 000000000000"},
      {12, 0, "-3", "-3 000000000000"},
      {14, 0, "90061", "+1 010101000000"},
      {14, 0, "0", "+0 000000000000"},
      {20, 6, "-3723.000042", "-0 010203000042"},
      {20, 6, "180000.5", "+2 020000500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Slot v = decimalSlot(c.value);
    EXPECT_EQ(toEngine(interval(c.prec, c.scale), v), c.text);
    Slot back(8 + 28);
    utlNVal2Ql(&env_, interval(c.prec, c.scale), back.get(), c.text, 0);
    // Precision 12 writes time digits but reads a bare number, as the "-3" below shows, so the
    // text it wrote is not compared on the way back.
    if (c.prec != 12) {
      EXPECT_EQ(decimalOf(back.value(), 30, c.scale), decimalOf(v.value(), 30, c.scale));
    }
  }
  // The day-count text is read as a number: the day count stands alone.
  Slot days(8 + 28);
  utlNVal2Ql(&env_, interval(12), days.get(), "-3", 0);
  EXPECT_EQ(decimalOf(days.value(), 12, 0), "-3");
  Slot v = decimalSlot("5");
  // A precision without a text form of its own gives an empty text, not an error.
  EXPECT_EQ(toEngine(interval(16), v), "");
  // The time part needs its full width, and the sign and blank in front of it cannot be left out.
  EXPECT_TRUE(fromEngineOverflows(interval(14), "+1 0101"));
  EXPECT_TRUE(fromEngineOverflows(interval(14), "1010101000000"));
}

TEST_F(Conv, IntegersRoundTripAgainstTheStandardConversions) {
  // The fixed seed repeats the same values in each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; i++) {
    // Cutting to 32 bits and widening again keeps each value within the integer type while it is
    // stored in a slot of 64 bits.
    const int64_t x = static_cast<int32_t>(rng());
    char want[24];
    *std::to_chars(want, want + 24, x).ptr = 0;
    // The one 32-bit value that is refused on the way to the engine, so it has no text to compare.
    if (x == INT32_MIN) continue;
    Slot s = Slot::of<int64_t>(x);
    ASSERT_EQ(toEngine(integerT, s), want);
    Slot back = Slot::of<int64_t>(0);
    utlNVal2Ql(&env_, integerT, back.get(), want, 0);
    ASSERT_EQ(back.as<int64_t>(), x);

    const int16_t h = static_cast<int16_t>(rng());
    *std::to_chars(want, want + 24, h).ptr = 0;
    Slot sh = Slot::of(h);
    ASSERT_EQ(toEngine(smallintT, sh), want);
    Slot bh = Slot::of<int16_t>(0);
    // The smallest smallint is written but not read back, so it is left out of the second half
    // only.
    if (h != INT16_MIN) {
      utlNVal2Ql(&env_, smallintT, bh.get(), want, 0);
      ASSERT_EQ(bh.as<int16_t>(), h);
    }

    // The remainder is at most 9223372036854775805, exactly the largest unsigned value the engine
    // side accepts.
    const uint64_t u = rng() % 9223372036854775806ull;
    *std::to_chars(want, want + 24, u).ptr = 0;
    Slot su = Slot::of(u);
    ASSERT_EQ(toEngine(unsignedT, su), want);
    Slot bu = Slot::of<uint64_t>(0);
    utlNVal2Ql(&env_, unsignedT, bu.get(), want, 0);
    ASSERT_EQ(bu.as<uint64_t>(), u);
  }
  // Forms outside the direct digit reading take the decimal library's way
  // and agree with it.
  struct Case {
    WdbDataType type;
    const char* text;
    int64_t value;  // INT64_MIN: an overflow
  };
  // The largest 64-bit unsigned value sets every bit and so reads as -1 through the int64_t used
  // for the comparison. One more, 18446744073709551616, no longer fits and is an overflow.
  const Case cases[] = {
      {integerT, "-2147483648", -2147483648LL}, {integerT, "2147483648", INT64_MIN},
      {integerT, "0000000000000000000042", 42}, {integerT, "99999999999999999999", INT64_MIN},
      {integerT, "", INT64_MIN},
      {unsignedT, "18446744073709551615", -1},  {unsignedT, "18446744073709551616", INT64_MIN},
      {unsignedT, "-1", INT64_MIN},             {smallintT, "32767", 32767},
      {smallintT, "40000", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value == INT64_MIN) {
      EXPECT_TRUE(fromEngineOverflows(c.type, c.text));
      continue;
    }
    Slot s(16);
    utlNVal2Ql(&env_, c.type, s.get(), c.text, 0);
    // A smallint is read at its own width, two bytes, as reading eight would take in bytes that
    // are not part of the value.
    EXPECT_EQ(c.type == smallintT ? s.as<int16_t>() : s.as<int64_t>(), c.value);
  }
}

TEST_F(Conv, DoublesAndDecimalsRoundTrip) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> exp10(-120, 120);
  for (int i = 0; i < 2000; i++) {
    const double x = mant(rng) * std::pow(10.0, exp10(rng));
    Slot s = Slot::of(x);
    char want[40];
    // The engine text has the fixed width of this format: 1e124 fills 22 characters with its blank
    // in place of a sign, and a two-digit exponent adds one more blank in front.
    snprintf(want, sizeof want, "%22.14e", x);
    const std::string text = toEngine(double_floatT, s);
    ASSERT_EQ(text, want);
    Slot back = Slot::of(0.0);
    ASSERT_EQ(utlNVal2Ql(&env_, double_floatT, back.get(), text.c_str(), 0), 1);
    // The text keeps 15 significant digits, so the value read back may differ by up to about 5e-15
    // of its size, which the tolerance covers.
    ASSERT_NEAR(back.as<double>(), x, std::fabs(x) * 1e-14) << text;

    // The remainder keeps the exponent between -36 and 36, so the value stays below 1e37 and
    // within the range of a float.
    const float f = static_cast<float>(mant(rng) * std::pow(10.0, exp10(rng) % 37));
    Slot sf = Slot::of(f);
    snprintf(want, sizeof want, "%13.5e", static_cast<double>(f));
    ASSERT_EQ(toEngine(floatT, sf), want);
  }
  Slot fl = Slot::of(0.0f);
  // A value below the smallest normal float becomes zero and counts as converted, while 3.5e38,
  // above the largest float, is an overflow.
  EXPECT_EQ(utlNVal2Ql(&env_, floatT, fl.get(), "1e-39", 0), 1);
  EXPECT_EQ(fl.as<float>(), 0.0f);
  EXPECT_TRUE(fromEngineOverflows(floatT, "3.5e38"));
  EXPECT_TRUE(fromEngineOverflows(double_floatT, "1.5x"));

  std::uniform_int_distribution<int> precs(1, 27);
  for (int i = 0; i < 500; i++) {
    const int prec = precs(rng);
    const int scale = static_cast<int>(rng() % (prec + 1));
    std::string digits;
    for (int d = 0; d < prec + 2; d++) digits += static_cast<char>('0' + rng() % 10);
    // At most prec - scale digits go before the point, and scale + 2 after it. With precision 5
    // and scale 2 that is up to three and then four digits, so the two extra ones make the
    // conversion round, and the prec + 2 digits drawn above suffice.
    const size_t whole = rng() % (prec - scale + 1);
    const std::string text = (rng() % 2 ? "-" : "") + (whole ? digits.substr(0, whole) : "0") + "." +
                             digits.substr(whole, scale + 2);
    // The expected result comes from the decimal library itself: read the text, round to the
    // precision and scale, and write it out again.
    CNUM n[XCNUM_LEN], r[XCNUM_LEN];
    asc2ctml(n, text.c_str());
    cround(r, n, prec, scale);
    char want[96];
    ctml2asc(want, r, prec, scale);
    Slot s = decimalSlot(text.c_str());
    ASSERT_EQ(toEngine(decimal(prec, scale), s), want) << text;
    Slot back(8 + 28);
    utlNVal2Ql(&env_, decimal(prec, scale), back.get(), text.c_str(), 0);
    // The number bytes are compared up to their terminator, so whatever follows it in the larger
    // work array does not count.
    ASSERT_STREQ(back.value(), reinterpret_cast<const char*>(r)) << text;
  }
  // Five digits before the point do not fit a precision of 3. Lost fraction digits are rounded
  // away above, but lost whole digits are an error.
  EXPECT_TRUE(fromEngineOverflows(decimal(3, 0), "12345"));
  EXPECT_TRUE(fromEngineOverflows(decimal(5, 2), "abc"));
}

TEST_F(Conv, DateAndTimeTextsAreTheEnginesOwn) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 500; i++) {
    // Days stop at 28 so that each drawn date exists in its month, whatever the year.
    const int16_t y = static_cast<int16_t>(1 + rng() % 9999), mo = static_cast<int16_t>(1 + rng() % 12),
                  d = static_cast<int16_t>(1 + rng() % 28);
    const uint8_t h = rng() % 24, mi = rng() % 60, se = rng() % 60;
    const int32_t us = static_cast<int32_t>(rng() % 1000000);
    const int64_t zone = static_cast<int64_t>(rng() % 25) - 12;
    Slot date(8 + 6), time(8 + 3), ts(8 + 12);
    packdate(date.value(), y, mo, d);
    const uint8_t tm[3] = {h, mi, se};
    memcpy(time.value(), tm, 3);
    // The timestamp bytes are the year in 0 and 1, then month, day, hour, minute and second, a
    // zero in byte 7 and the microseconds in 8 to 11. The year and the microseconds are copied in
    // by the next two statements.
    uint8_t t[12] = {0, 0, static_cast<uint8_t>(mo), static_cast<uint8_t>(d), h, mi, se, 0};
    memcpy(t, &y, 2);
    memcpy(t + 8, &us, 4);
    memcpy(ts.value(), t, 12);
    // Pairs each slot with the seven fields the engine's parser should report for its text. A date
    // expects 99 as its hour, not 0, because the whole array is compared.
    struct Want {
      Slot* slot;
      WdbDataType type;
      std::vector<int> fields;  // year, month, day, hour, minute, second, microsecond
    } wants[] = {{&date, dateT, {y, mo, d, 99, 0, 0, 0}},
                 {&time, timeT, {0, 0, 0, h, mi, se, 0}},
                 {&ts, timestampT, {y, mo, d, h, mi, se, us}}};
    // The fields without a zone; then the zone alone (the engine keeps the
    // time in universal time).
    for (Want& w : wants) {
      for (int64_t z : {int64_t{0}, zone}) {
        // The conversion takes the zone from the user of the request, so it is changed between two
        // conversions of the same slot.
        user_.timezone = z;
        const std::string text = toEngine(w.type, *w.slot);
        // What the layer writes a row-wise load takes.
        ASSERT_EQ(utlChkDateTimeText(w.type, text.data(), text.size()), 0) << text;
        CNUM dt[48], tz[48];
        UINT dtc = 0;
        ASSERT_EQ(asc2dt(dt, tz, &dtc, text.c_str(), 4), 0u) << text;
        int a[DT_ARRAY_LEN];
        ASSERT_EQ(dat_parse_dt(a, dt, w.type == dateT ? nullptr : tz), 0u) << text;
        std::vector<int> got(a, a + 7);
        // A time has no date of its own, so what the parser puts in those three fields is not
        // compared.
        if (w.type == timeT) got[0] = got[1] = got[2] = 0;
        // With a zone the parser's fields may be shifted, so only the zone in a[7] is checked
        // then. The first pass, with zone 0, has already compared the fields.
        if (z == 0) {
          ASSERT_EQ(got, w.fields) << text;
        } else if (w.type != dateT) {
          ASSERT_EQ(a[7], z) << text;
        }
      }
    }
    Slot back(8 + 6);
    // The user's zone is still the drawn one here, so the texts may carry it; the bytes must come
    // back unchanged all the same.
    utlNVal2Ql(&env_, dateT, back.get(), toEngine(dateT, date).c_str(), 0);
    ASSERT_EQ(memcmp(back.value(), date.value(), 6), 0);
    Slot tback(8 + 3);
    utlNVal2Ql(&env_, timeT, tback.get(), toEngine(timeT, time).c_str(), 0);
    ASSERT_EQ(memcmp(tback.value(), time.value(), 3), 0);
    Slot tsback(8 + 12);
    utlNVal2Ql(&env_, timestampT, tsback.get(), toEngine(timestampT, ts).c_str(), 0);
    ASSERT_EQ(memcmp(tsback.value(), ts.value(), 12), 0);
  }
}

// The load's check of date texts answers as the engine's reader and
// validation do, around the calendar switch, leap days and month ends, and
// for texts that are not canonical.
TEST_F(Conv, DateTextChecksAnswerAsTheEngineReads) {
  // The answer to compare with: a text counts as a date when it can be read and the result also
  // passes the validation, as reading alone does not settle whether the day exists.
  auto engineReads = [](const std::string& text) {
    CNUM dt[CNUM_LEN], tz[CNUM_LEN];
    UINT dtc = 0, kind = DTK_DATE_ANY;
    return asc2dt(dt, tz, &dtc, text.c_str(), 4) == 0 && dat_validate(&kind, dt, tz, 4) == 0;
  };
  std::vector<std::string> texts = {"", "+", "20261231", "+2026123", "+202612310", "-20261231", "+2026-1-31",
                                    "+20261231+0100", "+0000101", "+2026123a", " +20261231"};
  // Months 0 and 13 and days 0 and 32 lie just outside the calendar, so each year is tried beyond
  // both ends.
  for (int y : {1, 1600, 1700, 1751, 1752, 1753, 1800, 1900, 2000, 2023, 2024, 2100, 9999})
    for (int m = 0; m <= 13; m++)
      for (int d = 0; d <= 32; d++) {
        char t[16];
        snprintf(t, sizeof t, "+%04d%02d%02d", y, m, d);
        texts.push_back(t);
      }
  int valid = 0;
  for (const std::string& t : texts) {
    const bool reads = engineReads(t);
    valid += reads;
    EXPECT_EQ(utlChkDateTimeText(dateT, t.data(), t.size()), reads ? 0 : CORVANE_BAD_VALUE_TEXT) << t;
  }
  // Without this bound the test would also pass if both sides refused everything. Thirteen years
  // of 365 days make 4745, so 4680 leaves room for days the calendar switch drops.
  EXPECT_GT(valid, 13 * 360);  // the sweep holds the real days
}

// The load's check of number texts answers as the engine's reader does; its
// shortcut for plain decimals agrees with the reader at the shortcut's edges.
TEST_F(Conv, NumberTextChecksAnswerAsTheEngineReads) {
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {"0", true},      {"-12.50", true},  {"+7", true},  {".5", true},   {"5.", true},
      {"99999999999999999999", true},       {"-9999999999999999999", true},
      {"123456789012345678901234567890", true}, {"1.5E+10", true},     {"-2.5e-3", true},
      {"", false},      {"abc", false},    {"-", false},  {".", false},   {"+", false},
      {"x1", false},    {"--1", false},
  };
  for (const auto& c : cases) {
    const std::string t = c.text;
    CNUM n[XCNUM_LEN + 8];
    // The empty text is ruled out separately, so the comparison does not depend on what the reader
    // answers for it.
    const bool engine = !(asc2ctml(n, t.c_str()) & MS_UNDEF) && !t.empty();
    EXPECT_EQ(engine, c.reads) << t;
    // The width passed here takes in the NUL, so the number ends before the field does.
    EXPECT_EQ(utlChkNumberText(t.c_str(), t.size() + 1), c.reads ? 0 : CORVANE_BAD_VALUE_TEXT) << t;
    // The field ends at its width when no NUL comes first.
    const std::string wide = t + "9";
    // The 9 after the field catches a check that reads too far: "-" would turn into "-9" and pass
    // as a number.
    EXPECT_EQ(utlChkNumberText(wide.data(), t.size()), c.reads ? 0 : CORVANE_BAD_VALUE_TEXT) << t;
  }
}

TEST_F(Conv, NonFiniteValuesAreOverflows) {
  // NaN compares false with every limit, so a plain range test would let it through; it has to be
  // caught on its own. The texts below matter because the standard conversions accept "inf" and
  // "nan" as numbers.
  for (double x : {NAN, INFINITY, -INFINITY}) {
    Slot d = Slot::of(x), f = Slot::of(static_cast<float>(x));
    EXPECT_TRUE(toEngineOverflows(double_floatT, d));
    EXPECT_TRUE(toEngineOverflows(floatT, f));
  }
  EXPECT_TRUE(fromEngineOverflows(double_floatT, "inf"));
  EXPECT_TRUE(fromEngineOverflows(floatT, "nan"));
}

TEST_F(Conv, VariableValuesStayInsideTheirSlots) {
  const WdbDataType vc4 = varcharT | 4;
  // The slot is exactly as long as the longest value needs: four characters and their terminator
  // end at its last byte.
  Slot out(slotSize(vc4));
  utlNVal2Ql(&env_, vc4, out.get(), "abcd", 0);
  EXPECT_EQ(out.as<int32_t>(), 4);
  EXPECT_EQ(std::string(out.value() + 4, 5), std::string("abcd\0", 5));
  EXPECT_EQ(toEngine(vc4, out), "abcd");
  // One character too many is an error for this type, whereas the binary types below cut the value
  // to four bytes without one.
  EXPECT_TRUE(overflows([&] { utlNVal2Ql(&env_, vc4, out.get(), "abcde", 0); }));
  // A length word above the maximum is not read through.
  int32_t five = 5;
  memcpy(out.value(), &five, 4);
  EXPECT_TRUE(toEngineOverflows(vc4, out));

  for (WdbDataType t : {binaryT | 4, varbinaryT | 4}) {
    SCOPED_TRACE(t);
    Slot b(slotSize(t));
    utlNVal2Ql(&env_, t, b.get(), "xy", 0);
    // A fixed binary is filled up with zeros; a variable one starts with its length, 2, as four
    // bytes with the low one first.
    const std::string want = TypeType(t) == binaryT ? std::string("xy\0\0", 4) : std::string("\2\0\0\0xy", 6);
    EXPECT_EQ(std::string(b.value(), want.size()), want);
    utlNVal2Ql(&env_, t, b.get(), "wxyz!", 0);
    EXPECT_EQ(std::string(b.value() + (TypeType(t) == binaryT ? 0 : 4), 4), "wxyz");
    char text[16];
    EXPECT_EQ(utlQlVal2Corvane(&env_, t, text, b.get(), 0), 4);
    EXPECT_STREQ(text, "wxyz");
  }
  Slot vb(slotSize(varbinaryT | 4));
  // The bytes of this value start at offset 12 of a 16-byte slot, so copying nine of them would
  // run past its end. The length word has to be checked before the copy.
  int32_t nine = 9;
  memcpy(vb.value(), &nine, 4);
  EXPECT_TRUE(toEngineOverflows(varbinaryT | 4, vb));

  // Large objects: a block with its header each way.
  char bytes[] = "0123456789";
  Slot blob = Slot::of(CapBlobData{10, bytes});
  char out8[8];
  // For a large object the result is the address of a block, written into the eight bytes of the
  // output, and the returned length is 0.
  EXPECT_EQ(utlQlVal2Corvane(&env_, binaryT, out8, blob.get(), 1), 0);
  char* block;
  memcpy(&block, out8, 8);
  int64_t header;
  memcpy(&header, block, 8);
  // The length in the header counts the header too: 8 + 10 bytes.
  EXPECT_EQ(header, 18);
  EXPECT_EQ(std::string(block + 8, 10), "0123456789");
  // The other way the conversion is handed a length and the block's address in place of a text.
  const struct {
    int64_t len;
    char* block;
  } engine{18, block};
  Slot lob(slotSize(binaryT));
  utlNVal2Ql(&env_, binaryT, lob.get(), reinterpret_cast<const char*>(&engine), 0);
  const CapBlobData got = lob.as<CapBlobData>();
  EXPECT_EQ(got.liBytes, 10);
  // The value points into the block behind its header and is no copy, so the block has to outlive
  // it.
  EXPECT_EQ(got.pcData, block + 8);
  const struct {
    int64_t len;
    char* block;
  } none{0, block};
  // A length of 0 gives a null pointer, even with a valid block address beside it.
  utlNVal2Ql(&env_, binaryT, lob.get(), reinterpret_cast<const char*>(&none), 0);
  EXPECT_EQ(lob.as<CapBlobData>().pcData, nullptr);
  EXPECT_EQ(lob.as<CapBlobData>().liBytes, 0);
}

// ---- Assignment and translation ------------------------------------------------------------

constexpr AID kTarget = 70, kValue = 80;
constexpr SID kSel = 90;

class Assign : public Conv {
 protected:
  void SetUp() override {
    Conv::SetUp();
    infos();
  }
  // Gives each lookup its own number, so that a mix-up shows in the recorded arguments. For the
  // target, 306 leads to 701 and 308 to 702, whose 258 is 703; the expression call must then
  // receive 701 and 703. The value leads to 801 and 803 in the same way, and the selection to 901.
  void infos() {
    fakeSetRelInfo(kTarget, 306, 701);
    fakeSetRelInfo(kTarget, 308, 702);
    fakeSetRelInfo(702, 258, 703);
    fakeSetRelInfo(kValue, 306, 801);
    fakeSetRelInfo(kValue, 308, 802);
    fakeSetRelInfo(802, 258, 803);
    fakeSetRelInfo(kSel, 353, 901);
    // The hook runs after the call is recorded, so the last entry is the current one. Its
    // arguments 2 and 3 are addresses that may be gone once the tested function returns, which is
    // why the objects are copied here.
    fakeOnCall([this](const std::string& n) {
      if (n != "col_expr") return;
      memcpy(&seen_, reinterpret_cast<const void*>(fakeCalls().back().args.at(2)), sizeof seen_);
      memcpy(&seenSel_, reinterpret_cast<const void*>(fakeCalls().back().args.at(3)), sizeof seenSel_);
    });
  }
  // The expression and selection the engine was handed, copied during the call.
  CEX seen_{};
  VAL seenSel_{};
};

TEST_F(Assign, EachTargetTypeHasItsPrecisionScaleAndKind) {
  struct Case {
    WdbDataType type;
    uint32_t prec, scale, kind;
    bool checked;
  };
  const Case cases[] = {
      {unsignedT, 19, 0, 273, true},      {smallintT, 5, 0, 274, false},   {integerT, 10, 0, 275, false},
      {floatT, 0, 6, 273, true},          {double_floatT, 0, 15, 273, false}, {decimal(12, 3), 12, 3, 273, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fakeReset();
    infos();
    // The queued kind lets the unsigned and float assignments do without their range check, hence
    // no temporary relation below. The other types do not ask, and the next reset drops their
    // unused answer.
    fakeQueue("dom_info", c.type == unsignedT ? WDB_KIND_NATURAL : WDB_KIND_INTEGER);  // checks skipped
    utlAssignNumeric(&env_, c.type, kTarget, kValue, 0);
    const std::vector<uint64_t> a = argsOf("col_expr");
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0], 701u);
    EXPECT_EQ(a[1], 703u);
    EXPECT_EQ(a[4], 554u);
    const CEX& cex = seen_;
    EXPECT_EQ(cex.param1, c.prec);
    EXPECT_EQ(cex.param2, c.scale);
    EXPECT_EQ(cex.param3, c.kind);
    EXPECT_EQ(cex.src1.col, 801u);
    EXPECT_EQ(cex.src1.dom, 803u);
    EXPECT_EQ(countOf("dom_info"), c.checked ? 1u : 0u);
    EXPECT_EQ(countOf("rel_create_rel"), 0u);
    EXPECT_EQ(seenSel_.len, 0u);  // every tuple
    EXPECT_EQ(seenSel_.val, nullptr);
  }
  // A column expression takes the selection column's id in the length and no
  // buffer: a buffer is the value mode, which the column layer refuses here.
  fakeReset();
  infos();
  utlAssignNumeric(&env_, integerT, kTarget, kValue, kSel);
  EXPECT_EQ(seenSel_.len, 901u);
  EXPECT_EQ(seenSel_.val, nullptr);
}

TEST_F(Assign, RangeChecksUseATemporaryRelationReleasedOnEveryPath) {
  fakeQueue("rel_create_rel", 40);
  fakeSetInfo(0, 39, 0);
  utlAssignNumeric(&env_, unsignedT, kTarget, kValue, kSel);
  // The order matters: the range check has to finish before the expression that fills the target
  // is evaluated.
  EXPECT_EQ(callsOf({"col_entities", "dom_find_cc", "col_select", "col_exist", "col_setop", "col_expr"}),
            (std::vector<std::string>{"col_entities", "dom_find_cc", "col_select", "col_exist", "col_setop",
                                      "col_expr"}));
  EXPECT_EQ(argsOf("col_entities").at(1), 801u);
  EXPECT_EQ(argsOf("col_entities").at(2), 901u);
  EXPECT_EQ(argsOf("dom_find_cc").at(1), 803u);
  EXPECT_EQ(argsOf("dom_find_cc").at(3), 1286u);
  EXPECT_EQ(argsOf("col_select").at(4), 65u);  // the tuples whose value is in the range
  EXPECT_EQ(argsOf("col_exist").at(2), 50u);
  EXPECT_EQ(argsOf("col_setop").at(3), 81u);
  EXPECT_EQ(countOf("rel_create_att_and_info"), 4u);
  // The relation went back to the pool: the next one comes without the engine.
  TempPoolReset(&env_);
  fakeReset();
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_EQ(countOf("rel_create_rel"), 0u);

  // Counts that differ: an overflow, and the relation is still released.
  TempPoolReset(&env_);
  fakeReset();
  infos();
  // Two counts are compared, and 3 against 4 means that some value has no match within the range.
  fakeQueue("col_info", 3);
  fakeQueue("col_info", 4);
  std::vector<std::string> bounds;
  fakeOnCall([&](const std::string& n) {
    if (n != "dom_find_cc") return;
    const VALS* v = reinterpret_cast<const VALS*>(fakeCalls().back().args.at(4));
    // The bounds follow the VALS header as an array of argc entries. They are copied as texts
    // because the array is read during the call.
    const VAL* vals = reinterpret_cast<const VAL*>(reinterpret_cast<const char*>(v) + offsetof(VALS, u));
    for (uint32_t i = 0; i < v->argc; i++) bounds.emplace_back(reinterpret_cast<const char*>(vals[i].val), vals[i].len);
  });
  EXPECT_TRUE(overflows([&] { utlCheckFloatOverflow(&env_, kValue, 0); }));
  EXPECT_EQ(argsOf("dom_find_cc").at(3), 1289u);
  // 3.402825e38 is a float, but its six-digit text lies above the upper one.
  EXPECT_EQ(bounds, (std::vector<std::string>{" -3.40282e+38", "  3.40282e+38"}));
  // The error comes before the set operation, so the check gives up right after the counts differ.
  EXPECT_EQ(countOf("col_setop"), 0u);
  TempPoolReset(&env_);
  fakeReset();
  qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  EXPECT_EQ(countOf("rel_create_rel"), 0u);
}

TEST_F(Assign, EvaluationFailuresBecomeOverflowsButCancelsAndTimeOutsPass) {
  // An engine failure while the expression is evaluated is reported as the overflow error, after
  // one XResInitDiag call; the cases further down expect none.
  fakeQueue("col_expr", -441);
  diag_.sNumber = 3;
  EXPECT_TRUE(overflows([&] { utlAssignNumeric(&env_, integerT, kTarget, kValue, kSel); }));
  EXPECT_EQ(countOf("XResInitDiag"), 1u);
  EXPECT_EQ(argsOf("col_expr").at(3) != 0, true);

  struct Case {
    const char* name;
    std::function<void()> arm;
    const char* sqlstate;
  };
  // Each case makes the same assignment fail in another way: the user state changes during the
  // call, the engine answers its time-out code, or the clock moves 2000 ms on while lTimeout is 1.
  const Case cases[] = {
      {"cancel", [&] { fakeOnCall([&](const std::string& n) { if (n == "col_expr") thread_.iUserState = 2; }); },
       "P0400"},
      {"engine time-out", [&] { fakeQueue("col_expr", -803); }, "T0803"},
      {"statement time-out",
       [&] {
         env_.lTimeout = 1;
         fakeOnCall([&](const std::string& n) {
           if (n == "col_expr") advance(2000);
         });
       },
       "T0803"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeReset();
    infos();
    // Has to come after infos, which sets a hook of its own and would replace the one of the case.
    c.arm();
    diag_.sNumber = 0;
    const Raised r = run([&] { utlAssignNumeric(&env_, integerT, kTarget, kValue, 0); });
    EXPECT_TRUE(r.raised);
    // The cancel and the time-outs keep their own code, distinct from the -4 of an overflow.
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_EQ(countOf("XResInitDiag"), 0u);
    EXPECT_EQ(diag_.sNumber, 1);
    // The thread and the environment belong to the fixture and not to the fake engine, so they are
    // put back by hand for the next case.
    thread_.iUserState = 0;
    env_.lTimeout = 0;
  }
  // Memory failures pass as they are.
  fakeReset();
  infos();
  fakeOnCall([&](const std::string& n) {
    if (n == "col_expr") excJump(env_.exceptions, excMemory(&env_, nullptr, 64, "no memory"));
  });
  // Starts with a value other than the expected one, so the test fails if no exception arrives.
  excType_t kind = excTRY;
  excStatus_t st;
  excTry(
      &stack_, st, [&] { utlAssignNumeric(&env_, decimal(8, 2), kTarget, kValue, 0); },
      [&](excStatus_t& s) {
        kind = s.peType->eType;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(kind, excMEMORY);
  EXPECT_EQ(countOf("XResInitDiag"), 0u);
}

TEST_F(Conv, TemporaryDomainsByBuiltInId) {
  for (const WdbTempDom& d : kWdbTempDoms) {
    fakeReset();
    // The answer differs by kind, so the returned identifier shows that it came from this entry's
    // own call.
    fakeQueue("rel_create_dom", 500 + d.kind);
    EXPECT_EQ(utlTempDomCreate(&env_, d.id), 500 + d.kind);
    EXPECT_EQ(argsOf("rel_create_dom").at(0), d.kind);
  }
}

TEST_F(Conv, ABuiltInIdIsRequired) {
  // The thread-safe style starts the test anew in a separate process for each death check, which
  // also works when the test process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(utlTempDomCreate(&env_, 12345), "t != nullptr");
  // Kinds without a temporary domain of their own cannot be translated.
  for (int64_t kind : {162, 175}) {
    fakeSetRelInfo(kValue, 308, 802);
    fakeSetRelInfo(802, 258, 803);
    fakeQueue("dom_info", 1);
    fakeQueue("dom_info", kind);
    AID att = kValue;
    EXPECT_DEATH(utlChkXlateNoIndex(&env_, 40, &att, 0), "target != 0");
  }
  Slot s(32);
  EXPECT_DEATH(utlQlVal2N(&env_, booleanT, s.get(), s.get()), "convertible type");
}

TEST_F(Conv, TranslationWithoutIndexByKind) {
  for (uint32_t kind : {161u, 163u, 164u, 165u, 166u, 167u, 168u, 169u, 170u, 172u, 174u}) {
    SCOPED_TRACE(kind);
    fakeReset();
    fakeQueue("rel_create_rel", 40);
    // The relation's number is taken from the call and not assumed to be 40: one that comes from
    // the pool does not ask the engine, and the queued answer stays unused.
    const RID rel = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
    fakeSetRelInfo(kValue, 308, 802);
    fakeSetRelInfo(802, 258, 803);
    // The two answers are used in order: the first says that a translation is wanted, the second
    // gives the kind.
    fakeQueue("dom_info", 1);
    fakeQueue("dom_info", kind);
    fakeQueue("rel_create_dom", 600);
    fakeSetPair(61, 610);
    AID att = kValue;
    EXPECT_EQ(utlChkXlateNoIndex(&env_, rel, &att, kSel), 1);
    EXPECT_EQ(att, 61u);
    EXPECT_EQ(argsOf("dom_info", 0), (std::vector<uint64_t>{803, 183}));
    EXPECT_EQ(argsOf("dom_info", 1), (std::vector<uint64_t>{803, 178}));
    // A built-in domain becomes the attribute's private one: a domain of the
    // kind either way.
    EXPECT_EQ(argsOf("rel_create_dom").at(0), kind);
    EXPECT_EQ(qep_rel_info(&env_, att, 308), 600u);
    // The new attribute 61 is the target of the translation, the old one its source, and the
    // selection is passed twice.
    EXPECT_EQ(argsOf("rel_xlate"), (std::vector<uint64_t>{61, kValue, 61, kSel, kSel, 771}));
    TempPoolReset(&env_);
  }
  // No translation wanted, or no domain: nothing happens.
  fakeReset();
  fakeSetRelInfo(kValue, 308, 802);
  // An answer of 0 ends the work at once, so the attribute stays as it was and the kind is not
  // needed.
  fakeQueue("dom_info", 0);
  AID att = kValue;
  EXPECT_EQ(utlChkXlateNoIndex(&env_, 40, &att, kSel), 0);
  EXPECT_EQ(att, kValue);
  fakeSetRelInfo(kValue, 308, 0);
  EXPECT_EQ(utlChkXlateNoIndex(&env_, 40, &att, kSel), 0);
  EXPECT_EQ(countOf("rel_xlate"), 0u);
}

TEST_F(Conv, DomainTranslationReplacesTheAttributeOfTheOtherDomain) {
  constexpr AID a1 = 71, a2 = 72;
  struct Case {
    DID kept;
    bool firstReplaced;
  };
  for (Case c : {Case{802, false}, Case{902, true}}) {
    fakeReset();
    fakeQueue("rel_create_rel", 40);
    const RID rel = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
    fakeSetRelInfo(a1, 308, 802);
    fakeSetRelInfo(a2, 308, 902);
    fakeSetPair(63, 630);
    // The domain of the new attribute decides which side is replaced. With 802, the first
    // attribute's domain, the second becomes 63; with 902 the first does.
    fakeSetRelInfo(63, 308, c.kept);
    AID x = a1, y = a2;
    EXPECT_EQ(utlDomainTranslate(&env_, &x, 5, &y, 6, rel), 0);
    EXPECT_EQ(argsOf("rel_xlate"), (std::vector<uint64_t>{63, a1, a2, 5, 6, 769}));
    EXPECT_EQ(x, c.firstReplaced ? 63u : a1);
    EXPECT_EQ(y, c.firstReplaced ? a2 : 63u);
    TempPoolReset(&env_);
  }
  fakeReset();
  fakeSetRelInfo(a1, 308, 802);
  fakeSetRelInfo(a2, 308, 802);
  AID x = a1, y = a2;
  // Both attributes share domain 802, so the call succeeds without the engine and leaves both as
  // they are.
  EXPECT_EQ(utlDomainTranslate(&env_, &x, 5, &y, 6, 40), 0);
  EXPECT_EQ(countOf("rel_xlate"), 0u);
  EXPECT_EQ(x, a1);
  EXPECT_EQ(y, a2);
}

}  // namespace
}  // namespace bridge_test
