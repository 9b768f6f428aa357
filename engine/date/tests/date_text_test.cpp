// Canonical texts, field arrays and the byte form of composed values.
#include <cstring>
#include <random>
#include <vector>

#include "engine/date/tests/dtest.h"

using namespace dtest;

namespace {

// Checks the text forms of datetimes, zones and intervals, the decimals behind them and the field
// arrays between the two. Tables of hand-worked cases pin both directions: asc2dt and asc2dtv read
// texts, while dt2asc and dtv2asc write them, and each row gives the status and the exact result.
// Random tests with fixed seeds then read texts and write them back, or compare asc2dt with the
// longer way through dat_compose_dt and dat_change_tz. Datetimes with a zone are kept in UTC
// beside the zone, so the expected decimals differ from the local time in the text.
TEST(DateText, ReadDatetimes) {
  // The decimal is yyyymmddhhmmss, with hour 99 marking a date without a time. A negative year
  // counts the rest upwards from it: -0001-12-31 is -1 * 10^10 + 1231990000 = -8768010000. A zone
  // is hhmmss, so 12:00 at -0530 is stored as 173000 with zone -53000.
  struct {
    const char* text;
    DTSTAT st;
    UINT dtc;
    const char* dt;  // decimal texts of the results ("" null)
    const char* tz;
  } cases[] = {
      {"+20240131", 0, 3, "20240131990000", ""},
      {"235959000000", 0, 10, "235959", ""},
      {"+20240131120000000000+0100", 0, 7, "20240131110000", "10000"},
      {"120000000000-0530", 0, 11, "173000", "-53000"},
      {"-00011231", 0, 3, "-8768010000", ""},
      {"+20240131235959000123", 0, 6, "20240131235959.000123", ""},
      {"20240131", 1, 0, "", ""},                   // a date without its sign
      {"+2024013", 1, 0, "", ""},                   // one day digit
      {"+20240131 120000000000", 1, 0, "", ""},     // a blank
      {"1200000000", 1, 0, "", ""},                 // short fraction
      {"1200000000000", 1, 0, "", ""},              // left over
      {"1259000000", 1, 0, "", ""},                 // no seconds
      {"120000000", 1, 0, "", ""},
      {"+20240131+0100", 1, 0, "", ""},             // a zone but no time
      {"+0530", 1, 0, "", ""},                      // a zone alone
      {"", 1, 0, "", ""},
      {"+2024AB31", 1, 0, "", ""},
  };
  for (auto& c : cases) {
    CNUM dt[48], tz[48];
    // The fill and the 99 below make an untouched result visible: a refused text must still leave
    // both decimals null and dtc 0.
    memset(dt, 0xAA, sizeof dt), memset(tz, 0xAA, sizeof tz);
    UINT dtc = 99;
    EXPECT_EQ(asc2dt(dt, tz, &dtc, c.text, 4), c.st) << c.text;
    EXPECT_EQ(dtc, c.dtc) << c.text;
    EXPECT_EQ(hex(B(dt)), hex(N(c.dt))) << c.text;
    EXPECT_EQ(hex(B(tz)), hex(N(c.tz))) << c.text;
  }
  CNUM dt[48], tz[48];
  UINT dtc;
  EXPECT_EQ(asc2dt(nullptr, tz, &dtc, "+20240131", 4), 1u);
  EXPECT_EQ(asc2dt(dt, tz, &dtc, nullptr, 4), 1u);
  // Calendar 5 is out of range, so even a good text is refused and dt comes back null.
  EXPECT_EQ(asc2dt(dt, tz, &dtc, "+20240131", 5), 1u);
  EXPECT_EQ(dt[0], 0);
}

TEST(DateText, WriteDatetimes) {
  // A zone is laid out as days and hhmmss, so 4010000 is 4 days and 1 hour, or 97 hours. Added to
  // 11:00 on January 31 it gives 12:00 on February 4 with +9700. One at 4040000 makes 100 hours,
  // which two digits can't show, and is refused with an empty text.
  struct {
    const char* dt;
    const char* tz;
    DTSTAT st;
    const char* text;
  } cases[] = {
      {"20240131990000", "", 0, "+20240131"},
      {"20240131235959.000123", "", 0, "+20240131235959000123"},
      {"20240131110000", "10000", 0, "+20240131120000000000+0100"},
      {"173000", "-53000", 0, "120000000000-0530"},
      {"-8768010000", "", 0, "-00011231"},
      {"99991231235959", "", 0, "+99991231235959000000"},
      {"-9999989898010000", "", 0, "-9999990101"},  // a six-digit year is written longer
      {"20240131110000", "4010000", 0, "+20240204120000000000+9700"},
      {"20240131110000", "4040000", 1, ""},  // a zone of 100 hours has no text
      {"20240131110000", "-4040000", 1, ""},
      {"1E16", "", 4, ""},
      {"", "", 1, ""},
  };
  for (auto& c : cases) {
    char out[40];
    memset(out, 'x', sizeof out);
    Bytes dt = N(c.dt), tz = N(c.tz);
    // A null zone goes in as a null pointer, which asks for a text without a zone.
    EXPECT_EQ(dt2asc(out, C(dt), c.tz[0] ? C(tz) : nullptr, 4), c.st) << c.dt;
    EXPECT_STREQ(out, c.text) << c.dt;
  }
  EXPECT_EQ(dt2asc(nullptr, C(N("1")), nullptr, 4), 1u);
}

TEST(DateText, Intervals) {
  // An interval is days * 10^6 + hhmmss with the microseconds as fraction, and the sign covers the
  // whole: "-1 020304500000" is -1020304.5. The day digits may be missing, which counts as 0, but
  // the sign, the single blank and all twelve time digits are required.
  struct {
    const char* text;
    DTSTAT st;
    const char* v;
  } cases[] = {
      {"+5 013000000000", 0, "5013000"},
      {"-0 000000500000", 0, "-0.5"},
      {"+ 000000000000", 0, "0"},
      {"-1 020304500000", 0, "-1020304.5"},
      {"+99999999 235959999999", 0, "99999999235959.999999"},
      {"+100000000 000000000000", 4, ""},  // more days than an interval holds
      {"+5 240000000000", 1, ""},
      {"+5 006000000000", 1, ""},
      {"+5 000060000000", 1, ""},
      {"+5 13000000000", 1, ""},
      {"5 013000000000", 1, ""},
      {"+5  013000000000", 1, ""},
      {"+5 013000000000 ", 1, ""},
      {"+5", 1, ""},
      {"", 1, ""},
  };
  for (auto& c : cases) {
    CNUM v[48];
    memset(v, 0xAA, sizeof v);
    EXPECT_EQ(asc2dtv(v, c.text), c.st) << c.text;
    EXPECT_EQ(hex(B(v)), hex(N(c.v))) << c.text;
  }
  // A day count far beyond 64 bits must end in status 4 and a null result, not in a wrapped
  // number.
  std::string big = "+" + std::string(1000, '9') + " 000000000000";
  CNUM v[48];
  EXPECT_EQ(asc2dtv(v, big.c_str()), 4u);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(asc2dtv(nullptr, "+1 000000000000"), 1u);
  EXPECT_EQ(asc2dtv(v, nullptr), 1u);
  char out[40];
  // Zero is written with a plus sign, and "-0" appears only where the time part makes the value
  // negative.
  for (const char* t : {"+5 013000000000", "-0 000000500000", "+0 000000000000", "-1 020304500000"}) {
    EXPECT_EQ(dtv2asc(out, C(IV(t))), 0u);
    EXPECT_STREQ(out, t);
  }
  // Hour 24 is no time of day, so 240000 is refused as an interval and the text is left empty.
  EXPECT_EQ(dtv2asc(out, C(N("240000"))), 1u);
  EXPECT_STREQ(out, "");
}

// Composed values byte for byte against hand-checked decimals.
TEST(DateText, ByteFixtures) {
  EXPECT_EQ(hex(DT("+20240131")), "C7 22 26 0F 2D 71");
  EXPECT_EQ(hex(DT("-00011231")), "3B 1A 2D 71");
  EXPECT_EQ(hex(DT("+20240131235959000123")), "C7 22 26 0F 2D 25 49 49 0E 0F 25");
  EXPECT_EQ(hex(N("-53000")), "3D 6C 54");
  CNUM dt[48], tz[48];
  UINT dtc;
  // Here the zone comes out of asc2dt itself and must match, byte for byte, the decimal that N
  // builds from "-53000" above.
  asc2dt(dt, tz, &dtc, "120000000000-0530", 4);
  EXPECT_EQ(hex(B(tz)), "3D 6C 54");
  EXPECT_EQ(hex(IV("-0 000000500000")), "40 40");
  EXPECT_EQ(hex(IV("-1 020304500000")), "3C 70 6F 6E 6D 40");
}

TEST(DateText, FieldArrays) {
  // The elements are year, month, day, hour, minute, second, microsecond, zone hours and zone
  // minutes. A 666 in the last one means that there is no zone.
  int a[9];
  EXPECT_EQ(dat_parse_dt(a, C(N("-8768010000")), nullptr), 0u);
  EXPECT_EQ(std::vector<int>(a, a + 9), (std::vector<int>{-1, 12, 31, 99, 0, 0, 0, 0, 666}));
  // A decimal out of range clears the fields but keeps the 666 mark.
  EXPECT_EQ(dat_parse_dt(a, C(N("1E16")), nullptr), 4u);
  EXPECT_EQ(std::vector<int>(a, a + 9), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 666}));
  // Without a datetime the status is 1, yet the zone is still split: -1023000 is 1 day, 2 hours
  // and 30 minutes, giving -26 and -30. Both parts carry the sign.
  EXPECT_EQ(dat_parse_dt(a, nullptr, C(N("-1023000"))), 1u);
  EXPECT_EQ(a[7], -26);
  EXPECT_EQ(a[8], -30);
  // the leap second: kept only at the end of June and December
  int f[9] = {2024, 12, 31, 23, 59, 60, 0, 0, 666};
  CNUM v[48], z[48];
  dat_compose_dt(v, z, f);
  EXPECT_EQ(text_of(B(v)), " 20241231235959");
  // Second 60 at noon in January stays in the decimal as 120060, and dat_parse_dt reads it back as
  // 59. At 23:59:60 on December 31, above, composing already gives 59.
  int g[9] = {2024, 1, 31, 12, 0, 60, 0, 0, 666};
  dat_compose_dt(v, z, g);
  EXPECT_EQ(text_of(B(v)), " 20240131120060");
  dat_parse_dt(a, v, nullptr);
  EXPECT_EQ(a[5], 59);
  // The elements are days, hours, minutes, seconds and microseconds. Cleaning carries between them
  // until all share one sign: 1 day and -1 hour become 23 hours, and -1 second with 500000
  // microseconds becomes -500000 microseconds.
  struct {
    std::vector<int> in, out;
  } clean[] = {
      {{1, -1, 0, 0, 0}, {0, 23, 0, 0, 0}},
      {{0, 0, 0, 59, 1000000}, {0, 0, 1, 0, 0}},
      {{0, 0, 0, -1, 500000}, {0, 0, 0, 0, -500000}},
      // no 64-bit overflow: 2^31 − 1 days of microseconds
      {{2147483647, 23, 59, 59, 999999}, {2147483647, 23, 59, 59, 999999}},
  };
  for (auto& c : clean) {
    // The array is cleaned in place, so the row's input is copied first.
    std::vector<int> v2 = c.in;
    dat_clean_dtv_array(v2.data());
    EXPECT_EQ(v2, c.out);
  }
}

// Both text pairs read back what they write: every kind, negative years,
// both zone signs.
TEST(DateText, RoundTrips) {
  std::mt19937 g(5);
  auto two = [&](int lo, int hi) { return lo + (int)(g() % (unsigned)(hi - lo + 1)); };
  for (int i = 0; i < 2000; i++) {
    char text[64];
    // Days stop at 28 so that the day exists in every month.
    int y = two(1, 9999), m = two(1, 12), d = two(1, 28);
    int kind = i % 4;
    char sign = g() % 4 ? '+' : '-';
    int zh = two(0, 14), zm = two(0, 59);
    char zsign = g() % 2 ? '+' : '-';
    if (kind == 0) snprintf(text, sizeof text, "%c%04d%02d%02d", sign, y, m, d);
    if (kind == 1)
      snprintf(text, sizeof text, "%c%04d%02d%02d%02d%02d%02d%06d", sign, y, m, d, two(0, 23), two(0, 59),
               two(0, 59), two(0, 999999));
    if (kind == 2)
      snprintf(text, sizeof text, "%c%04d%02d%02d%02d%02d%02d%06d%c%02d%02d", sign, y, m, d, two(0, 23), two(0, 59),
               two(0, 59), two(0, 999999), zsign, zh, zm);
    if (kind == 3)
      snprintf(text, sizeof text, "%02d%02d%02d%06d%c%02d%02d", two(0, 23), two(0, 59), two(0, 59), two(0, 999999),
               zsign, zh, zm);
    CNUM dt[48], tz[48];
    UINT dtc;
    ASSERT_EQ(asc2dt(dt, tz, &dtc, text, 4), 0u) << text;
    char out[40];
    ASSERT_EQ(dt2asc(out, dt, tz[0] ? tz : nullptr, 4), 0u) << text;
    std::string want = text;
    // A zero zone has no sign in its decimal, so "-0000" is written back as "+0000". The sign
    // stands five characters before the end.
    if (zh == 0 && zm == 0 && want.size() > 5 && (kind == 2 || kind == 3)) want[want.size() - 5] = '+';
    EXPECT_EQ(std::string(out), want);
  }
  for (int i = 0; i < 1000; i++) {
    char text[64];
    snprintf(text, sizeof text, "%c%u %02d%02d%02d%06d", g() % 2 ? '+' : '-', (unsigned)(g() % 100000000), two(0, 23),
             two(0, 59), two(0, 59), two(0, 999999));
    CNUM v[48];
    ASSERT_EQ(asc2dtv(v, text), 0u) << text;
    char out[40];
    dtv2asc(out, v);
    std::string want = text;
    // A first byte of 0x80 is the decimal zero, whose sign is lost, so "-0 000000000000" returns
    // with a plus.
    if (v[0] == 0x80) want[0] = '+';
    EXPECT_EQ(std::string(out), want);
  }
}

// Texts with a zone go to UTC from the fields read, not through the decimal
// and dat_change_tz: every field of random texts (hour 99 and second 60,
// out-of-range months and days, negative years, zones up to 99:99 either
// way and zero), all calendars, against composing and dat_change_tz.
TEST(DateText, ZonedTextsAsComposeThenChangeZone) {
  static const CNUM zero[2] = {0x80, 0};
  std::mt19937 g(73);
  // One value in eight is drawn from 0 to 99 whatever the limits, which brings in month 0, day 45
  // or hour 99.
  auto field = [&](int lo, int hi) { return g() % 8 == 0 ? (int)(g() % 100) : lo + (int)(g() % (hi - lo + 1)); };
  for (int i = 0; i < 200000; i++) {
    const bool date = g() % 4 != 0;
    // Two thirds of the years lie in 1500 to 1899, around both calendar switch-overs, and a fifth
    // of the dates are negative. Without a date the first three fields stay 0.
    int f[DT_ARRAY_LEN] = {date ? (int)(g() % 3 == 0 ? g() % 10000 : 1500 + g() % 400) * (g() % 5 == 0 ? -1 : 1) : 0,
                           date ? field(1, 12) : 0, date ? field(1, 31) : 0, field(0, 23), field(0, 59),
                           g() % 50 == 0 ? 60 : field(0, 59), (int)(g() % 1000000), field(0, 14), field(0, 59)};
    if (g() % 10 == 0) f[7] = f[8] = 0;
    if (date && g() % 20 == 0) f[1] = 6, f[2] = 30, f[3] = 23, f[4] = 59, f[5] = 60;
    if (date && f[0] == 0) f[0] = 1;
    const bool zneg = g() % 2;
    char text[48];
    char* q = text;
    if (date) q += snprintf(q, 16, "%c%04d%02d%02d", f[0] < 0 ? '-' : '+', f[0] < 0 ? -f[0] : f[0], f[1], f[2]);
    snprintf(q, 32, "%02d%02d%02d%06d%c%02d%02d", f[3], f[4], f[5], f[6], zneg ? '-' : '+', f[7], f[8]);
    // The fields are negated only after the text is printed, since the text has one sign in front
    // of both zone parts while the array signs each.
    if (zneg) f[7] = -f[7], f[8] = -f[8];
    const UINT cal = g() % 5;
    CNUM dt[CNUM_LEN], tz[CNUM_LEN], want_dt[CNUM_LEN], want_tz[CNUM_LEN];
    UINT dtc = 99;
    const DTSTAT st = asc2dt(dt, tz, &dtc, text, cal);
    // The expected result takes the long way: compose the local fields, then move the value from
    // its own zone to zone zero.
    DTSTAT want = dat_compose_dt(want_dt, want_tz, f);
    UINT want_dtc = date ? DTK_TS_TZ : DTK_TIME_TZ;
    if (want) {
      want_dt[0] = want_tz[0] = 0, want_dtc = 0;
    } else {
      want = dat_change_tz(want_dt, zero, want_dt, want_tz, cal);
      // A null from dat_change_tz means that the text as a whole is refused, so the zone and the
      // kind are cleared with it.
      if (!want_dt[0]) want |= DT_INVALID, want_tz[0] = 0, want_dtc = 0;
    }
    ASSERT_EQ(st, want) << text << " cal " << cal;
    ASSERT_EQ(dtc, want_dtc) << text;
    ASSERT_STREQ((const char*)dt, (const char*)want_dt) << text << " cal " << cal;
    ASSERT_STREQ((const char*)tz, (const char*)want_tz) << text;
  }
}

}  // namespace
