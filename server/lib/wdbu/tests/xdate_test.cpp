// Dates, times and timestamps: the calendar against std::chrono, formatting
// against strftime with reading back, the reading and formatting cases,
// packed timestamps, and a fuzz loop over every entry point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "server/lib/wdbu/xdate.h"

namespace {

namespace chr = std::chrono;

// Parses a picture into its words, from a writable copy so that a literal is never handed to
// xparsepic. The type must fit the function that later takes the words: a time picture given to
// ext_date is refused.
WdbPicture pic(const char* text, int type) {
  WdbPicture p{};
  char buf[64];
  snprintf(buf, sizeof buf, "%s", text);
  EXPECT_EQ(xparsepic(buf, type, p.w), 1) << text;
  return p;
}

// Supplies the parts of a date that a picture lacks: with "dd" the text 5 reads as 5/5/2026, and
// with "mm" the text 7 reads as 7/16/2026. Changing the instant changes those expected results.
int fixed_clock(struct timespec* ts) {
  ts->tv_sec = 1778932800;  // 2026-05-16 12:00:00 UTC
  ts->tv_nsec = 0;
  return 0;
}

// Fixes the zone and the clock, so that results depending on today are the same on each host and
// day.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noon UTC is already 17 May in a zone 13 hours ahead, so the zone is fixed along with the
    // clock. tzset makes the C library take up the new TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    xsetclock(fixed_clock);
  }
  void TearDown() override { xsetclock(nullptr); }
};

// Every day from first to last: its serial number both ways, its day of the
// year and its week day, against std::chrono.
void calendar_agrees(chr::sys_days first, chr::sys_days last) {
  const chr::sys_days origin = chr::year{1} / 1 / 1;
  for (chr::sys_days d = first; d <= last; d += chr::days{1}) {
    chr::year_month_day ymd{d};
    int16_t date[3] = {(int16_t)(int)ymd.year(), (int16_t)(unsigned)ymd.month(), (int16_t)(unsigned)ymd.day()};
    // 1 January of year 1 has serial number 1, hence the added 1; 0 is left to mean no date.
    const int64_t n = (d - origin).count() + 1;
    ASSERT_EQ(xdttol(date, nullptr), n) << date[0] << "-" << date[1] << "-" << date[2];
    int16_t back[3];
    xltod(n, back);
    ASSERT_TRUE(back[0] == date[0] && back[1] == date[1] && back[2] == date[2]) << n;
    int doy = (int)(d - chr::sys_days{ymd.year() / 1 / 1}).count() + 1;
    // ISO counts Monday as 1 to Sunday as 7, while calweek counts Monday as 0 to Sunday as 6.
    int wd = (int)chr::weekday{d}.iso_encoding() - 1;
    int m, dd;
    ASSERT_EQ(WdbMonthDay(date[0], &m, &dd, doy), 0);
    ASSERT_TRUE(m == date[1] && dd == date[2]);
    // jdate and calweek take a year below 100 as a two-digit year, so the plain comparison starts
    // at 100.
    if (date[0] >= 100) {
      ASSERT_EQ(jdate(date[1], date[2], date[0]), doy);
      ASSERT_EQ(calweek(doy, 0, date[0]), wd);
    }
    // The two functions place short years differently. calweek puts 0 to 99 in 1900 to 1999, so 20
    // means 1920 here.
    if (date[0] >= 1900 && date[0] <= 1999) { ASSERT_EQ(calweek(doy, 0, date[0] - 1900), wd); }
    // jdate puts 51 to 99 in the 1900s and 0 to 50 in the 2000s, so 20 means 2020 here.
    if ((date[0] >= 1951 && date[0] <= 2050)) { ASSERT_EQ(jdate(date[1], date[2], date[0] % 100), doy); }
  }
}

// The ordinary run takes the first 400-year cycle (years before 100
// among them), the two-digit year windows and the last 400 years; the
// twin every day from year 1 to 9999.
TEST_F(Dates, CalendarAgreesWithChrono) {
  calendar_agrees(chr::year{1} / 1 / 1, chr::year{400} / 12 / 31);
  calendar_agrees(chr::year{1899} / 1 / 1, chr::year{2101} / 12 / 31);
  calendar_agrees(chr::year{9600} / 1 / 1, chr::year{9999} / 12 / 31);
  int16_t zero[3];
  // Serial 0 gives year -1 with month and day 0, which cannot be mistaken for a real date.
  xltod(0, zero);
  EXPECT_TRUE(zero[0] == -1 && zero[1] == 0 && zero[2] == 0);
  int16_t mar2000[3] = {2000, 3, 1};
  // 1 January 2000 is day 730120, and the 31 days of January and 29 of February bring 1 March to
  // 730180.
  EXPECT_EQ(xdttol(mar2000, nullptr), 730180);
  // Year 4 is read as 2004, a leap year: 31 + 29 + 1 = 61.
  EXPECT_EQ(jdate(3, 1, 4), 61);
  // 1 January 1985 and day 60 of 2000, which is 29 February, are both Tuesdays.
  EXPECT_EQ(calweek(1, 1, 1985), 1);
  EXPECT_EQ(calweek(60, 2, 2000), 1);
  int m, d;
  // Day 366 does not exist in 2001, and days count from 1, so both calls must fail.
  EXPECT_EQ(WdbMonthDay(2001, &m, &d, 366), -1);
  EXPECT_EQ(WdbMonthDay(2000, &m, &d, 0), -1);
}

// Runs through 3652059 days, up to the last year the formatters accept.
TEST_F(Dates, CalendarAgreesWithChronoLong) {
  calendar_agrees(chr::year{1} / 1 / 1, chr::year{9999} / 12 / 31);
}

// Pairs a picture with the strftime format that must give the same text. twoDigitYear marks a
// picture that loses the century, so the date read back may lie in another one.
struct Form {
  const char* picture;
  const char* strf;
  bool twoDigitYear;
};

// Takes the fixed zone and clock from Dates and one Form for each run.
class DateForms : public Dates, public ::testing::WithParamInterface<Form> {};

// Every day of 1600 to 2400 is written as strftime writes it in the C
// locale and reads back to the same date.
TEST_P(DateForms, AgreeWithStrftimeAndReadBack) {
  {
    const Form& f = GetParam();
    WdbPicture p = pic(f.picture, XPIC_DATE);
    int size = xpicsize(p.w);
    std::vector<char> out(size + 8);
    chr::sys_days first = chr::year{1600} / 1 / 1, last = chr::year{2400} / 12 / 31;
    for (chr::sys_days d = first; d <= last; d += chr::days{1}) {
      chr::year_month_day ymd{d};
      int y = (int)ymd.year(), m = (int)(unsigned)ymd.month(), dd = (int)(unsigned)ymd.day();
      // strftime does not work out the week day or the day of the year, so they are filled in
      // here. Years count from 1900, months and days of the year from 0, and week days from Sunday
      // as 0.
      struct tm t {};
      t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = dd;
      t.tm_wday = (int)chr::weekday{d}.c_encoding();
      t.tm_yday = (int)(d - chr::sys_days{ymd.year() / 1 / 1}).count();
      char want[64];
      strftime(want, sizeof want, f.strf, &t);
      // The arguments go day, month, year, while the text that xinpdate writes goes month, day,
      // year.
      ASSERT_EQ(ext_date(out.data(), dd, m, y, p.w), 0);
      ASSERT_STREQ(out.data(), want) << f.picture;
      char back[16];
      ASSERT_EQ(xinpdate(back, out.data(), p.w), 0) << out.data();
      // The expected year follows the two-digit window: 1600 is written "00" and reads back as
      // 2000, while 1851 is written "51" and reads back as 1951.
      int ry = f.twoDigitYear ? (y % 100 <= 50 ? 2000 : 1900) + y % 100 : y;
      char expect[16];
      snprintf(expect, sizeof expect, "%d/%d/%04d", m, dd, ry);
      ASSERT_STREQ(back, expect) << out.data();
    }
  }
}

// The picture "ww" writes the week day as two digits, 01 for Monday to 07 for Sunday, which
// strftime matches with a literal 0 before %u.
INSTANTIATE_TEST_SUITE_P(Pictures, DateForms,
                         ::testing::Values(Form{"mm/dd/yyyy", "%m/%d/%Y", false}, Form{"dd.mm.yy", "%d.%m.%y", true},
                                           Form{"yyyy ddd", "%Y %j", false}, Form{"mmm dd yyyy", "%b %d %Y", false},
                                           Form{"dd mmmm yyyy wwww", "%d %B %Y %A", false},
                                           Form{"ww dd/mm/yyyy", "0%u %d/%m/%Y", false}),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "dd.mm.yy" becomes "dd_mm_yy". Pictures that differ only in
                           // punctuation would clash.
                           std::string name = info.param.picture;
                           for (char& c : name)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return name;
                         });

// Writing takes the year as given, without a window: 7 is year 7 and gives "07", just as 2005
// gives "05".
TEST_F(Dates, TwoDigitYears) {
  WdbPicture p = pic("yy", XPIC_DATE);
  char out[32];
  ASSERT_EQ(ext_date(out, 1, 1, 2005, p.w), 0);
  EXPECT_STREQ(out, "05");
  ASSERT_EQ(ext_date(out, 1, 1, 7, p.w), 0);
  EXPECT_STREQ(out, "07");
}

// The reader does not hold the day against the length of the month, so 2/30/2001 passes, but day
// 366 of 2001 does not. A blank may stand before a separator but not after it. Year "00" means
// 2000, while "0000" is refused.
TEST_F(Dates, ReadingCases) {
  struct Case {
    const char* picture;
    const char* in;
    int rc;
    const char* out;
  } cases[] = {
      {"mm/dd/yyyy", "2/30/2001", 0, "2/30/2001"},
      {"mm/dd/yyyy", "13/01/2001", XDATE_BAD, ""},
      {"mm/dd/yyyy", "12/25", XDATE_NOSEP, ""},
      {"mm/dd/yyyy", "12/25/", XDATE_INCOMPLETE, ""},
      {"mm/dd/yyyy", "", 0, ""},
      {"mm/dd/yyyy", "12 /25 /99", 0, "12/25/1999"},
      {"mm/dd/yyyy", "12/ 25/1999", XDATE_BAD, ""},
      {"dd.mm.yy", "1.1.00", 0, "1/1/2000"},
      {"dd.mm.yyyy", "1.1.0000", XDATE_BAD, ""},
      {"mm/dd/yyyy", "12/25/2001x", XDATE_LEFTOVER, ""},
      {"mm/dd/yyyy", "00/25/2001", XDATE_BAD, ""},
      {"mm/dd/yyyy", "12/25/0000", XDATE_BAD, ""},
      {"dd", "5", 0, "5/5/2026"},
      {"mm", "7", 0, "7/16/2026"},
      {"yyyy ddd", "2000 366", 0, "12/31/2000"},
      {"yyyy ddd", "2001 366", XDATE_BAD, ""},
      {"mmm dd yyyy", "feb 03 1999", 0, "2/3/1999"},
      {"mmm dd yyyy", "Fbr 03 1999", XDATE_BAD, ""},
      {"dd mmmm yyyy", "03 SEPTEMBER 1999", 0, "9/3/1999"},
  };
  for (const Case& c : cases) {
    WdbPicture p = pic(c.picture, XPIC_DATE);
    // Starting from "junk" shows that empty input, which counts as success, still writes an empty
    // string.
    char out[16] = "junk";
    EXPECT_EQ(xinpdate(out, c.in, p.w), c.rc) << c.picture << " " << c.in;
    if (c.rc == 0) { EXPECT_STREQ(out, c.out) << c.picture << " " << c.in; }
  }
  // chkdate is stricter on the calendar: 29 February passes in 2000 but not in 1900. It also takes
  // the day first when the first number cannot be a month, so 25/12/2001 gives month 12 and day
  // 25.
  struct Check {
    const char* text;
    int rc, m, d, y;
  } checks[] = {
      {"2/29/2000", 0, 2, 29, 2000}, {"2/29/1900", 1, 0, 0, 0},  {"25/12/2001", 0, 12, 25, 2001},
      {"12/25", 1, 0, 0, 0},         {"1/2/3x", 1, 0, 0, 0},      {"0/1/2001", 1, 0, 0, 0},
  };
  for (const Check& c : checks) {
    int m = 0, d = 0, y = 0;
    EXPECT_EQ(chkdate(c.text, &m, &d, &y), c.rc) << c.text;
    if (c.rc == 0) { EXPECT_TRUE(m == c.m && d == c.d && y == c.y) << c.text; }
  }
}

// With an AM or PM mark the hour 0 is refused. 12:30 AM reads as 0:30:0, but 12:00 AM exactly
// reads as 24:0:0, the end of the day. Hour 24 allows no minutes, so 24:01 fails.
TEST_F(Dates, Times) {
  struct Read {
    const char* picture;
    const char* in;
    int rc;
    const char* out;
  } reads[] = {
      {"hh:mm", "12:30 PM", 0, "12:30:0"}, {"hh:mm", "12:30 AM", 0, "0:30:0"},
      {"hh:mm", "12:00 AM", 0, "24:0:0"},  {"hh:mm", "0:30 AM", XDATE_BADTIME, ""},
      {"hh:mm", "24:01", XDATE_BADTIME, ""}, {"hh:mm", "1:30 pm", 0, "13:30:0"},
      {"hh:mm", "0:30 pm", XDATE_BADTIME, ""}, {"hh:mm", "25:00", XDATE_BADTIME, ""},
      {"hh:mm", "10:60", XDATE_BADTIME, ""}, {"hh:mm", "10-30", XDATE_NOSEP, ""},
      {"hh:mm", "10:30x", XDATE_LEFTOVER, ""}, {"hh:mm:ss", "1:2:3", 0, "1:2:3"},
      {"hh:mm:ss", "1:2:60", XDATE_BADTIME, ""}, {"hh", "10 AM", XDATE_LEFTOVER, ""},
      {"hh:mm:ss AM", "11:15:00 PM", 0, "23:15:0"}, {"hh:mm", "", 0, ""},
  };
  for (const Read& c : reads) {
    WdbPicture p = pic(c.picture, XPIC_TIME);
    char out[16] = "junk";
    EXPECT_EQ(xinptime(out, c.in, p.w), c.rc) << c.picture << " " << c.in;
    if (c.rc == 0) { EXPECT_STREQ(out, c.out) << c.picture << " " << c.in; }
  }
  // Each row is written and then read back. The mark keeps the letter case and place it has in the
  // picture, and it switches the hour to twelve-hour form: 0:30 is "12:30 AM" with it and "00:30"
  // without.
  struct Write {
    const char* picture;
    int h, m, s;
    const char* out;
    const char* back;
  } writes[] = {
      {"hh:mm AM", 0, 30, 0, "12:30 AM", "0:30:0"},
      {"hh:mm", 0, 30, 0, "00:30", "0:30:0"},
      {"hh:mm am", 0, 30, 0, "12:30 am", "0:30:0"},
      {"am hh:mm", 0, 30, 0, "am 12:30", "0:30:0"},
      {"hh:mm:ss AM 12", 23, 5, 9, "11:05:09 PM", "23:5:9"},
      {"hh:mm:ss AM 12", 24, 0, 0, "12:00:00 AM", "24:0:0"},
      {"h:m:s", 7, 5, 3, "7:5:3", "7:5:3"},
      {"hh:mm:ss", 24, 0, 0, "24:00:00", "24:0:0"},
  };
  for (const Write& c : writes) {
    WdbPicture p = pic(c.picture, XPIC_TIME);
    char out[16];
    ASSERT_EQ(ext_time(out, c.h, c.m, c.s, p.w), 0) << c.picture;
    EXPECT_STREQ(out, c.out) << c.picture;
    char back[16];
    EXPECT_EQ(xinptime(back, out, p.w), 0) << out;
    EXPECT_STREQ(back, c.back) << out;
  }
  // Seconds may be left out but minutes may not, and 24:00 passes where 24:00:01 does not.
  struct Check {
    const char* text;
    int rc;
  } checks[] = {{"24:00", 0}, {"24:00:01", 1}, {"23:59:59", 0}, {"12", 1}, {"12:60", 1}, {"1:2:3:4", 1}, {"1-2", 1}};
  for (const Check& c : checks) EXPECT_EQ(chktime(c.text, nullptr), c.rc) << c.text;
}

TEST_F(Dates, Timestamps) {
  uint8_t ts[12];
  ASSERT_EQ(packts(ts, 2001, 2, 3, 4, 5, 6, 7), 0);
  // The year 2001 is 0x07D1, low byte first. Month, day, hour, minute and second take one byte
  // each, then comes a zero pad byte and the microseconds in four bytes.
  const uint8_t golden[12] = {0xD1, 0x07, 2, 3, 4, 5, 6, 0, 7, 0, 0, 0};  // little-endian host
  EXPECT_EQ(memcmp(ts, golden, 12), 0);
  int16_t y, mo, d;
  int64_t h, mi, s, us;
  unpackts(ts, &y, &mo, &d, &h, &mi, &s, &us);
  EXPECT_TRUE(y == 2001 && mo == 2 && d == 3 && h == 4 && mi == 5 && s == 6 && us == 7);
  // The text has 26 characters, and the last byte is for the terminator.
  char text[27];
  ASSERT_EQ(ext_ts(text, ts, nullptr), 0);
  EXPECT_STREQ(text, "2001-02-03-04.05.06.000007");
  struct Case {
    const char* in;
    int rc;
    int32_t micro;
  } cases[] = {
      {"2001-02-03-04.05.06.7", 0, 700000},     {"2001-02-03-04.05.06.000123", 0, 123},
      {"2001-02-03-04.05.06.87654321", 0, 876543}, {" 2001 - 02 - 03 - 04 . 05 . 06 ", 0, 0},
      {"2001-02-03-24.00.00", 0, 0},            {"2001-02-03-24.00.00.1", XDATE_BADTIME, 0},
      {"", XDATE_INCOMPLETE, 0},                {"0-02-03-04.05.06", XDATE_INCOMPLETE, 0},
      {"2001/02-03-04.05.06", XDATE_NOSEP, 0},  {"2001-13-03-04.05.06", XDATE_BAD, 0},
      {"2001-02-32-04.05.06", XDATE_BAD, 0},    {"2001-02-03.04.05.06", XDATE_NOSEP, 0},
      {"2001-02-03-25.05.06", XDATE_BADTIME, 0}, {"2001-02-03-04.60.06", XDATE_BADTIME, 0},
      {"2001-02-03-04:05.06", XDATE_NOSEP, 0},  {"2001-02-03-04.05.06x", XDATE_LEFTOVER, 0},
  };
  for (const Case& c : cases) {
    uint8_t out[12];
    ASSERT_EQ(xinpts(out, c.in, nullptr), c.rc) << c.in;
    if (c.rc == 0) {
      WdbTimestamp t;
      // Copying the bytes avoids reading a struct through a byte array that may not be aligned for
      // it.
      memcpy(&t, out, 12);
      EXPECT_EQ(t.micro, c.micro) << c.in;
      EXPECT_EQ(t.pad, 0);
    }
  }
  // Fields out of range from a client never reach the text.
  packts(ts, 10000, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(ext_ts(text, ts, nullptr), XDATE_BAD);
  EXPECT_STREQ(text, "");
  // One above the largest microsecond count, 999999; packts stores it and ext_ts refuses it.
  packts(ts, 2001, 1, 1, 0, 0, 0, 1000000);
  EXPECT_EQ(ext_ts(text, ts, nullptr), XDATE_BADTIME);
}

TEST_F(Dates, FormattersRefuseWhatTheyCannotWrite) {
  WdbPicture p = pic("dd mmmm yyyy", XPIC_DATE);
  char out[64];
  // Month 13 has no name to write, and the year 10000 below does not fit four digits.
  EXPECT_EQ(ext_date(out, 1, 13, 2001, p.w), XDATE_BAD);
  EXPECT_EQ(ext_date(out, 1, 1, 10000, p.w), XDATE_BAD);
  EXPECT_STREQ(out, "");
  WdbPicture t = pic("hh:mm", XPIC_TIME);
  EXPECT_EQ(ext_time(out, 25, 0, 0, t.w), XDATE_BADTIME);
  // A time picture given to the date formatter is an error of the picture, with a code different
  // from that of a bad date.
  EXPECT_EQ(ext_date(out, 1, 1, 2001, t.w), XPIC_BADDATETIME);
  // Three separators in a picture with only an hour: more than its width.
  uint16_t bad[8] = {XPIC_TIME, 2 | ':' << 8, 1 | ':' << 8, ':' << 8, 2 << 8, 4 | 3 << 8, 0, 0};
  EXPECT_EQ(ext_time(out, 1, 0, 0, bad), XPIC_BADDATETIME);
}

// Feeds random text, picture words and field values to the parser, formatters and readers. Return
// codes are ignored; what counts is that the filler bytes behind each result stay untouched.
TEST_F(Dates, FuzzNeverWritesBeyondTheWidth) {
  // The fixed seed repeats the same sequence, so a reported iteration number can be reproduced.
  std::mt19937_64 rng(99);
  auto text = [&](size_t max) {
    std::string s(rng() % max, 0);
    const char alpha[] = "dmywhsaApPM0123456789 /:.-,$+z9er'=\"E#x";
    // Three characters in four come from letters and signs used in pictures and values, so that
    // input gets deeper than the first check. The others are 1 to 255, never 0, which would end
    // the text early.
    for (char& c : s) c = rng() % 4 ? alpha[rng() % (sizeof alpha - 1)] : (char)(rng() % 255 + 1);
    return s;
  };
  for (int iter = 0; iter < 30000; iter++) {
    std::string s = text(24);
    uint16_t w[8];
    int type = std::vector<int>{1, 2, 4, 7, 11, 6}[rng() % 6];
    xparsepic(s.data(), type, w);
    // Random words of a date, time or timestamp picture.
    for (uint16_t& x : w) x = (uint16_t)rng();
    // A random kind would rarely be one the functions know, so the first word is set after the
    // others.
    w[0] = std::vector<uint16_t>{4, 7, 11, 2}[rng() % 4];
    int size = xpicsize(w);
    std::vector<char> out(64 + 16, '\x77');
    // The formatters run only when xpicsize gives a width. The bound of 64 leaves at least 16
    // filler bytes behind the text.
    if (size > 0 && w[0] != 2) {
      ASSERT_LE(size, 64);
      // The ranges reach past both ends of what is valid: days -4 to 35, months -2 to 13, years
      // -100 to 11899.
      int d = (int)(rng() % 40) - 4, m = (int)(rng() % 16) - 2, y = (int)(rng() % 12000) - 100;
      int h = (int)(rng() % 30) - 2, mi = (int)(rng() % 70) - 2, sec = (int)(rng() % 70) - 2;
      if (w[0] == XPIC_DATE) ext_date(out.data(), d, m, y, w);
      if (w[0] == XPIC_TIME) ext_time(out.data(), h, mi, sec, w);
      if (w[0] == XPIC_TIMESTAMP) {
        uint8_t ts[12];
        for (uint8_t& b : ts) b = (uint8_t)rng();
        ext_ts(out.data(), ts, w);
      }
      // The width counts the terminator, so the byte at index size must already be untouched.
      for (int k = size; k < (int)out.size(); k++) ASSERT_EQ(out[k], '\x77') << iter;
    }
    std::string in = text(32);
    // Ten characters such as 12/31/9999 and the terminator make 11. The readers also receive words
    // of other kinds than their own and must keep to the same limit.
    std::vector<char> r(11 + 16, '\x77');
    WdbInpDate(r.data(), in.c_str(), w, &x_config3);
    for (int k = 11; k < (int)r.size(); k++) ASSERT_EQ(r[k], '\x77');
    // Eight characters such as 23:59:59 and the terminator make 9.
    std::vector<char> rt(9 + 16, '\x77');
    xinptime(rt.data(), in.c_str(), w);
    for (int k = 9; k < (int)rt.size(); k++) ASSERT_EQ(rt[k], '\x77');
    uint8_t ts[12 + 4];
    memset(ts, 0x77, sizeof ts);
    xinpts(ts, in.c_str(), w);
    for (int k = 12; k < 16; k++) ASSERT_EQ(ts[k], 0x77);
  }
}

}  // namespace
