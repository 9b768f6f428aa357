// Date arithmetic: the edge cases, the mended faults, and differential runs
// against <chrono> time points and year_month.
#include <chrono>
#include <cstring>
#include <random>

#include "engine/date/tests/dtest.h"
#include "engine/tst/harness/harness.h"

using namespace dtest;
namespace chr = std::chrono;

namespace {

// Runs dat_arith against fixed answers and against <chrono>, comparing statuses and canonical
// texts. The code in what picks the operation: 0 and 1 add an interval to a datetime or subtract
// it, 2 takes the difference of two datetimes, 3 and 4 add and subtract intervals, 5 and 6
// multiply and divide one, 7 and 8 add and subtract months. The destination is filled with 0xAA
// before the call, so a result that was never written does not pass for an empty one.
Bytes arith(const Bytes& a, const Bytes& b, UINT what, DTSTAT* st, UINT cal = 4) {
  CNUM z[48];
  memset(z, 0xAA, sizeof z);
  *st = dat_arith(z, C(a), C(b), what, cal);
  return B(z);
}

TEST(DateArith, EdgeCases) {
  // The rows fix the rules at the edges. A day step jumps the switch-over gap, from 1752-09-02 to
  // 1752-09-14 in calendar 4. A month step that finds no such day falls back to the month's end,
  // so 31 January 2024 gives 29 February. A time of day wraps at midnight and ignores whole days:
  // 23:30 plus 1 day 1 hour is 00:30.
  struct {
    Bytes a, b;
    UINT what, cal;
    DTSTAT st;
    Bytes want;
  } cases[] = {
      {DT("+20240131"), IV("+1 000000000000"), 0, 4, 0, DT("+20240201")},
      {DT("+20240229233000000000"), IV("+0 010000000000"), 0, 4, 0, DT("+20240301003000000000")},
      {DT("+15821004", 1), IV("+1 000000000000"), 0, 1, 0, DT("+15821015", 1)},
      {DT("+17520902"), IV("+1 000000000000"), 0, 4, 0, DT("+17520914")},
      {DT("+17520914"), IV("+1 000000000000"), 1, 4, 0, DT("+17520902")},
      {DT("233000000000"), IV("+1 010000000000"), 0, 4, 0, DT("003000000000")},
      {DT("003000000000"), IV("+0 010000000000"), 1, 4, 0, DT("233000000000")},
      {DT("+20240131"), N("1"), 7, 4, 0, DT("+20240229")},
      {DT("+20230131"), N("1"), 7, 4, 0, DT("+20230228")},
      {DT("+20240331"), N("1"), 8, 4, 0, DT("+20240229")},
      {DT("+20240115"), N("14"), 7, 4, 0, DT("+20250315")},
      {DT("+20240115"), N("13"), 8, 4, 0, DT("+20221215")},
      {DT("+20240228"), N("1"), 7, 4, 0, DT("+20240328")},
      {DT("+20240301"), DT("+20240201"), 2, 4, 0, IV("+29 000000000000")},
      {DT("+20240301000000000000"), DT("+20240229230000000000"), 2, 4, 0, IV("+0 010000000000")},
      {DT("010000000000"), DT("230000000000"), 2, 4, 0, IV("-0 220000000000")},
      {IV("+1 000000000000"), N("3"), 6, 4, 0, IV("+0 080000000000")},
      {IV("+1 000000000000"), N("1.5"), 5, 4, 0, IV("+1 120000000000")},
      {IV("-1 000000000000"), N("-1"), 5, 4, 0, IV("+1 000000000000")},
      {IV("+0 000001000000"), N("3"), 6, 4, 0, IV("+0 000000333333")},
      {IV("+0 230000000000"), IV("+0 020000000000"), 3, 4, 0, IV("+1 010000000000")},
      {IV("+1 000000000000"), IV("+0 000000500000"), 4, 4, 0, IV("+0 235959500000")},
      {DT("+99991231"), IV("+1 000000000000"), 0, 4, 4, N("")},
      {DT("+20240131200000000000"), IV("+0 000000000000"), 0, 4, 0, DT("+20240131200000000000")},
      {DT("+20240131"), N("0"), 7, 4, 0, DT("+20240131")},
  };
  for (auto& c : cases) {
    DTSTAT st;
    Bytes got = arith(c.a, c.b, c.what, &st, c.cal);
    EXPECT_EQ(st, c.st) << "what " << c.what << ": " << text_of(c.a) << ", " << text_of(c.b);
    EXPECT_EQ(text_of(got), text_of(c.want)) << "what " << c.what << ": " << text_of(c.a) << ", " << text_of(c.b);
  }
  // the zone shift: 2024-01-31 20:00:00 at −05:30 is 2024-02-01 01:30:00 UTC
  CNUM z[48];
  // The target zone is the second argument and the source zone the last. -53000 is -05:30 written
  // as packed hours, minutes and seconds.
  EXPECT_EQ(dat_change_tz(z, C(N("0")), C(DT("+20240131200000000000")), C(N("-53000")), 4), 0u);
  EXPECT_EQ(text_of(B(z)), text_of(DT("+20240201013000000000")));
  // division by zero leaves the destination as it was
  memset(z, 0xAA, sizeof z);
  EXPECT_EQ(dat_arith(z, C(IV("+1 000000000000")), C(N("0")), 6, 4), 8u);
  // Even an empty result would put a 0 into the first byte, so the surviving 0xAA shows that
  // nothing was stored.
  EXPECT_EQ(z[0], 0xAA);
}

// The faults of the contract, each refused with a status and an empty result.
TEST(DateArith, MendedFaults) {
  DTSTAT st;
  // a date moves by whole days only
  EXPECT_EQ(text_of(arith(DT("+20240131"), IV("+0 010000000000"), 0, &st)), "null");
  EXPECT_EQ(st, 1u);
  // month counts: null invalid, infinite or beyond 32 bits out of range, a
  // fraction dropped without failure
  EXPECT_EQ(text_of(arith(DT("+20240131"), N(""), 7, &st)), "null");
  EXPECT_EQ(st, 1u);
  EXPECT_EQ(text_of(arith(DT("+20240131"), N("INF"), 7, &st)), "null");
  EXPECT_EQ(st, 4u);
  EXPECT_EQ(text_of(arith(DT("+20240131"), N("1E12"), 7, &st)), "null");
  EXPECT_EQ(st, 4u);
  EXPECT_EQ(text_of(arith(DT("+20240115"), N("1.7"), 7, &st)), text_of(DT("+20240215")));
  EXPECT_EQ(st, 0u);
  // no year 0: January of 1 minus a month is December of −1, and back
  EXPECT_EQ(text_of(arith(DT("+00010115"), N("1"), 8, &st)), text_of(DT("-00011215")));
  EXPECT_EQ(st, 0u);
  EXPECT_EQ(text_of(arith(DT("-00011215"), N("1"), 7, &st)), text_of(DT("+00010115")));
  // a month that lands in a switch-over gap
  EXPECT_EQ(text_of(arith(DT("+17520805"), N("1"), 7, &st)), "null");
  // 1752-09-05 is one of the 11 missing days, 3 to 13 September. The next case lands on
  // 1582-10-05, one of the 10 missing from 5 to 14 October.
  EXPECT_EQ(st, 1u);
  EXPECT_EQ(text_of(arith(DT("+15820905", 1), N("1"), 7, &st, 1)), "null");
  EXPECT_EQ(st, 1u);
  // intervals beyond 99,999,999 days are out of range, not composed silently
  Bytes far1 = N("1500000101990000"), far2 = N("-1500009898010000");  // years 150000 and −150000
  // The two dates lie about 300,000 years apart, some 109.6 million days, which is past the limit
  // although both years fit in six digits.
  EXPECT_EQ(text_of(arith(far1, far2, 2, &st)), "null");
  EXPECT_EQ(st, 4u);
  arith(IV("+99999999 000000000000"), IV("+1 000000000000"), 3, &st);
  EXPECT_EQ(st, 4u);
  arith(IV("+99999999 000000000000"), N("2"), 5, &st);
  EXPECT_EQ(st, 4u);
  // bad code: a broken caller
  EXPECT_FATAL(arith(IV("+1 000000000000"), N("2"), 9, &st), "dat_arith\\(\\): bad what: 9");
}

// Datetime ± interval, datetime − datetime and ± months against <chrono>, in
// calendar 2 and in calendar 4 from 1753 on.
TEST(DateArith, AgainstChrono) {
  using us = chr::microseconds;
  // The fixed seed repeats the same draws on every run, so a failing case can be reproduced.
  std::mt19937_64 g(77);
  auto to_tp = [](int y, int mo, int d, int64_t tod) {
    chr::sys_days day = chr::year_month_day{chr::year{y}, chr::month{(unsigned)mo}, chr::day{(unsigned)d}};
    return chr::time_point_cast<us>(day) + us{tod};
  };
  auto text_tp = [](chr::sys_time<us> tp) {
    // Time points before 1970 are negative; floor rounds them down to the start of their day,
    // which keeps tod between 0 and one day. A truncating cast would make it negative.
    chr::sys_days day = chr::floor<chr::days>(tp);
    chr::year_month_day ymd{day};
    int64_t tod = (tp - day).count();
    char s[40];
    snprintf(s, sizeof s, "+%04d%02u%02u%02lld%02lld%02lld%06lld", (int)ymd.year(), (unsigned)ymd.month(),
             (unsigned)ymd.day(), (long long)(tod / 3600000000LL), (long long)(tod / 60000000 % 60),
             (long long)(tod / 1000000 % 60), (long long)(tod % 1000000));
    return std::string(s);
  };
  for (int i = 0; i < 3000; i++) {
    UINT cal = i % 2 ? 2 : 4;
    // The highest start years are 9752 in calendar 4 and 9000 in calendar 2. Adding 300 days or
    // 199 months stays below year 10000, so the four-digit year text holds and no sum runs into
    // the range status that EdgeCases expects after 9999-12-31.
    int y = (cal == 4 ? 1753 : 1) + (int)(g() % (cal == 4 ? 8000 : 9000));
    // Days stop at 28 so that the drawn day exists in every month; the falls to a month's end are
    // covered by EdgeCases.
    int mo = 1 + (int)(g() % 12), d = 1 + (int)(g() % 28);
    int64_t tod = (int64_t)(g() % 86400000000ULL);
    auto tp = to_tp(y, mo, d, tod);
    std::string ts = text_tp(tp);
    // ± an interval of up to 300 days
    int64_t span = (int64_t)(g() % (300ULL * 86400000000ULL));
    bool sub = g() % 2;
    char iv[48];
    snprintf(iv, sizeof iv, "+%lld %02lld%02lld%02lld%06lld", (long long)(span / 86400000000LL),
             (long long)(span / 3600000000LL % 24), (long long)(span / 60000000 % 60), (long long)(span / 1000000 % 60),
             (long long)(span % 1000000));
    auto want_tp = sub ? tp - us{span} : tp + us{span};
    // <chrono> has a year 0 and knows no switch-over, so results before year 1, or before 1753 in
    // calendar 4, cannot be compared. The skip also drops the month check of this round.
    if (chr::year_month_day{chr::floor<chr::days>(want_tp)}.year() < chr::year{cal == 4 ? 1753 : 1}) continue;
    DTSTAT st;
    Bytes got = arith(DT(ts.c_str(), cal), IV(iv), sub ? 1 : 0, &st, cal);
    ASSERT_EQ(st, 0u) << ts << (sub ? " - " : " + ") << iv;
    EXPECT_EQ(text_of(got), text_of(DT(text_tp(want_tp).c_str(), cal))) << ts << (sub ? " - " : " + ") << iv;
    // the difference gives the interval back
    Bytes diff = arith(got, DT(ts.c_str(), cal), 2, &st, cal);
    char back[48];
    dtv2asc(back, C(diff));
    std::string want_iv = iv;
    // The interval text is built with a plus sign, but after a subtraction the difference is
    // negative. A zero span keeps its plus, as dtv2asc writes a minus only when some field is
    // below zero.
    if (sub && span) want_iv[0] = '-';
    EXPECT_EQ(std::string(back), want_iv) << ts;
    // ± months: year_month arithmetic, clamped to the month's end
    int n = (int)(g() % 200);
    chr::year_month ym = chr::year{y} / chr::month{(unsigned)mo};
    ym = sub ? ym - chr::months{n} : ym + chr::months{n};
    if (ym.year() < chr::year{cal == 4 ? 1753 : 1}) continue;
    unsigned last = (unsigned)(ym / chr::last).day();
    int dd = std::min<int>(d, (int)last);
    auto mt = to_tp((int)ym.year(), (int)(unsigned)ym.month(), dd, tod);
    // The count goes in as a non-negative decimal; the direction comes from the code, 8 for back
    // and 7 for forward.
    got = arith(DT(ts.c_str(), cal), N(std::to_string(n).c_str()), sub ? 8 : 7, &st, cal);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(text_of(got), text_of(DT(text_tp(mt).c_str(), cal))) << ts << " months " << n;
  }
}

}  // namespace
