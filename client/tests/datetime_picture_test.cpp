/*
 * Checks date and time pictures, patterns such as dd.mm.yyyy that say how a date or time is
 * written as text and read back. A preset name, a section of corvane.ini or a literal pattern is
 * compiled into a picture struct, which then drives formatting and parsing; a null picture stands
 * for yyyy-mm-dd or HH:mm:ss. Setting a date or time picture returns a width or a negative error.
 * Tables cover single rules, while loops send many dates and times through and compare the outcome
 * with the input or with printf.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/library/support/clipicture.h"
#include "client/tests/support_helpers.h"

namespace {

class Pictures : public testing::Test {
 protected:
  void SetUp() override { CliConfigCacheReset(); }
  void TearDown() override { CliConfigCacheReset(); }
  void settings(const std::string& ini) {
    std::ofstream(dir.file("corvane.ini"), std::ios::binary) << ini;
  }
  std::string corvane() const { return "SUPPORT: " + dir.path(); }
  // Set before a test body runs, because accented preset names are converted to the codeset in
  // force.
  LocaleScope utf8{"C.UTF-8"};
  TempDir dir;
};

std::string format(const CliDatePicture* picture, CliDate date) {
  char out[kCliDateTextSize] = "junk";
  CliDateFormat(out, picture, &date);
  return out;
}

std::string parsed(const CliDatePicture* picture, const char* text) {
  // Starts at -1 so that a refusal has to clear the fields: "dirty" means the parser said no but
  // left year or month other than 0.
  CliDate d{-1, -1, -1};
  if (!CliDateParse(&d, picture, text)) return d.year == 0 && d.month == 0 ? "refused" : "dirty";
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.year, d.month, d.day);
  return out;
}

TEST_F(Pictures, DateSettings) {
  settings(
      "[PICTURE my]\nREGION=fr\nMONTH3=Mar\n"
      "[PICTURE bad]\nREGION=xx\n"
      "[PICTURE pivot]\nREGION=iso\nPIVOTYEAR=101\n"
      "[PICTURE plain]\nDATEPICTURE=dd mmm yyyy\n");
  EnvScope env("CORVANE", corvane().c_str());
  // The width counts each part at its widest: m/d/yyyy is 2+1+2+1+4 = 10. A section may start from
  // a region and change single names, so my has French days but Mar as its third month.
  struct Case {
    const char* setting;
    int32_t result;
    const char* picture;
    int32_t kind;
    const char* day1;
    const char* month3;
  } cases[] = {
      {"us", 10, "m/d/yyyy", 2, "Sunday", "March"},
      {"iso", 10, "yyyy-mm-dd", 1, "Sunday", "March"},
      {"", 10, "yyyy-mm-dd", 1, "Sunday", "March"},
      {nullptr, 10, "yyyy-mm-dd", 1, "Sunday", "March"},
      {"  DE ", 10, "dd.mm.yyyy", 7, "Sonntag", "M\xc3\xa4rz"},
      {"dd-mm-yy", 8, "dd-mm-yy", 0, "Sunday", "March"},
      {"my", 10, "dd/mm/yyyy", 3, "dimanche", "Mar"},
      {"bad", -106, "", 0, "", ""},
      {"pivot", -106, "yyyy-mm-dd", 0, "", ""},
      {"plain", 11, "dd mmm yyyy", 0, "Sunday", "March"},
      {"hh", -2, "yyyy-mm-dd", 1, "Sunday", "March"},  // no such section: a bad picture
      {"dd!mm", -2, "yyyy-mm-dd", 1, "Sunday", "March"},
      {"%d", -201, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(none)");
    CliDatePicture p;
    EXPECT_EQ(CliDatePictureSet(&p, c.setting), c.result);
    // Rows that fail with an empty day1 have nothing more to compare. The rows hh and dd!mm fail
    // too but go on: after -2 the picture must hold the iso defaults.
    if (c.result < 0 && c.day1[0] == '\0') continue;
    EXPECT_STREQ(p.picture, c.picture);
    if (c.result == -106) continue;
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.pivotYear, 50);
    EXPECT_STREQ(p.day[0], c.day1);
    EXPECT_STREQ(p.month[2], c.month3);
  }
  // Without CORVANE a name that is no preset has an empty REGION.
  EnvScope unset("CORVANE", nullptr);
  EXPECT_EQ(CliDatePictureSet(nullptr, "hh"), -106);
}

TEST_F(Pictures, AccentedNamesFollowTheCodeset) {
  CliDatePicture p;
  CliDatePictureSet(&p, "fr");
  EXPECT_STREQ(p.month[1], "f\xc3\xa9vrier");
  EXPECT_STREQ(p.month[7], "ao\xc3\xbbt");
  EXPECT_EQ(format(&p, {2024, 8, 15}), "15/08/2024");
  // Compiling swaps the pattern and keeps the French names. Short names are cut by characters, not
  // bytes: the three of août take four bytes in UTF-8.
  CliDatePictureCompile(&p, "www d mmm");
  EXPECT_EQ(format(&p, {2024, 8, 15}), "jeu 15 ao\xc3\xbb");  // three characters
  {
    // ASCII has no é or ä, so each turns into a single blank, although it takes two bytes in
    // UTF-8.
    LocaleScope ascii("C");
    CliDatePictureSet(&p, "fr");
    EXPECT_STREQ(p.month[11], "d cembre");
    CliDatePictureSet(&p, "de");
    EXPECT_STREQ(p.month[2], "M rz");
  }
}

TEST_F(Pictures, SystemPresetsReadTheLocale) {
  EnvScope all("LC_ALL", "C.UTF-8");
  CliDatePicture d;
  EXPECT_EQ(CliDatePictureSet(&d, "system"), 8);
  EXPECT_STREQ(d.picture, "mm/dd/yy");
  EXPECT_STREQ(d.day[0], "Sunday");
  CliTimePicture t;
  EXPECT_EQ(CliTimePictureSet(&t, "system"), 8);
  EXPECT_STREQ(t.picture, "HH:mm:ss");
  CliDecimalPicture n;
  EXPECT_EQ(CliDecimalPictureSet(&n, "system"), 0);
  EXPECT_STREQ(n.decimalSymbol, ".");
  EXPECT_STREQ(n.groupingSymbol, "");
  EXPECT_EQ(n.groupSize, 0);
  EXPECT_EQ(n.trailingZeros, 1);
}

TEST_F(Pictures, DateParse) {
  CliDatePicture dmy, yday, names, up;
  CliDatePictureSet(&dmy, "dd/mm/yy");
  CliDatePictureSet(&yday, "ddd yyyy");
  CliDatePictureSet(&names, "wwww, d mmmm yyyy");
  CliDatePictureSet(&up, "WWW dd MMM yy");
  // Two-digit years turn at the default pivot 50: 49 is 2049, 50 is 1950. Other text may follow
  // the date after a blank, but not directly. Day 60 is 29 February in 2024 (31+29) but 1 March in
  // 2023. September 1752 jumps from the 2nd to the 14th, so the 10th is refused, the 14th is day
  // 247 and the year has no day 356.
  struct Case {
    const CliDatePicture* picture;
    const char* text;
    const char* date;
  } cases[] = {
      {&dmy, "01/02/49", "2049-02-01"},
      {&dmy, "01/02/50", "1950-02-01"},
      {&dmy, "01/02", "refused"},
      {&dmy, "01/02/", "refused"},
      {nullptr, "2024-02-30", "refused"},
      {nullptr, "2024-1-05", "refused"},
      {nullptr, "2024-01-05 10:30:00", "2024-01-05"},
      {nullptr, "2024-01-05x", "refused"},
      {nullptr, "1752-09-10", "refused"},
      {&yday, "060 2024", "2024-02-29"},
      {&yday, "060 2023", "2023-03-01"},
      {&yday, "366 2024", "2024-12-31"},
      {&yday, "366 2023", "refused"},
      {&yday, "247 1752", "1752-09-14"},
      {&yday, "356 1752", "refused"},
      {&names, "tuesday, 6 JUNE 2017", "2017-06-06"},
      {&names, "Tuesday, 6 Juno 2017", "refused"},
      {&up, "TUE 06 JUN 17", "2017-06-06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed(c.picture, c.text), c.date);
  }
}

TEST_F(Pictures, DateFormatAndCalendar) {
  CliDatePicture p;
  CliDatePictureSet(&p, "wwww, d mmmm yyyy");
  EXPECT_EQ(p.width, 9 + 2 + 2 + 1 + 9 + 1 + 4);
  EXPECT_EQ(format(&p, {2017, 6, 6}), "Tuesday, 6 June 2017");
  CliDatePictureSet(&p, "WWW dd MMM yy");
  EXPECT_EQ(format(&p, {2017, 6, 6}), "TUE 06 JUN 17");
  // ww counts weekdays from Sunday as 1, so this Tuesday prints 3, while CliDateDayOfWeek counts
  // from 0 and returns 2 for a Tuesday. %_ prints nothing between its neighbours.
  CliDatePictureSet(&p, "dddd ww %_y");
  EXPECT_EQ(format(&p, {2024, 12, 31}), "36631 3 2024");  // ddd, then d
  EXPECT_EQ(format(&p, {2023, 2, 29}), "");
  EXPECT_EQ(format(nullptr, CliDate{987, 6, 5}), "0987-06-05");

  // 2 and 14 September 1752 are neighbours: weekdays 3 and 4, year days 246 and 247. A day inside
  // the gap gives -1 for both.
  struct Day {
    CliDate date;
    int32_t weekday, yearday;
  } days[] = {{{1984, 1, 1}, 0, 1},   {{2017, 6, 6}, 2, 157},  {{1752, 9, 14}, 4, 247},
              {{1752, 9, 2}, 3, 246}, {{2000, 2, 29}, 2, 60},  {{1, 1, 1}, 6, 1},
              {{1752, 9, 5}, -1, -1}, {{1752, 12, 31}, 0, 355}};
  for (const Day& d : days) {
    SCOPED_TRACE(format(static_cast<const CliDatePicture*>(nullptr), d.date));
    EXPECT_EQ(CliDateDayOfWeek(d.date.year, d.date.month, d.date.day), d.weekday);
    EXPECT_EQ(CliDateDayOfYear(d.date.year, d.date.month, d.date.day), d.yearday);
  }

  // 79 characters are still accepted and 80 give -401. Replacing ten characters by ten keeps the
  // length.
  std::string seventyNine(79, '-');
  seventyNine.replace(0, 10, "yyyy-mm-dd");
  EXPECT_EQ(CliDatePictureSet(&p, seventyNine.c_str()), 79);
  EXPECT_EQ(CliDatePictureSet(&p, (seventyNine + "-").c_str()), -401);
}

TEST_F(Pictures, EveryDayReadsBack) {
  CliDatePicture yday, names;
  CliDatePictureSet(&yday, "ddd yyyy");
  CliDatePictureSet(&names, "fr");
  // The French names set this width: 8 for mercredi, 9 for septembre.
  ASSERT_EQ(CliDatePictureCompile(&names, "wwww, d mmmm yyyy"), 8 + 2 + 2 + 1 + 9 + 1 + 4);
  // Both are leap years, and 1752 adds the gap in September. Dates that do not exist are skipped
  // below.
  for (int32_t year : {1752, 2024}) {
    for (int32_t m = 1; m <= 12; ++m) {
      for (int32_t d = 1; d <= 31; ++d) {
        if (!CliDateIsValid(year, m, d)) continue;
        for (const CliDatePicture* p : {&yday, &names}) {
          std::string text = format(p, {year, m, d});
          CliDate back{};
          ASSERT_EQ(CliDateParse(&back, p, text.c_str()), 1) << text;
          ASSERT_EQ(back.year * 10000 + back.month * 100 + back.day, year * 10000 + m * 100 + d)
              << text;
        }
      }
    }
  }
}

// Numbers are written by hand, not by printf; printf is the model.
TEST_F(Pictures, NumbersMatchPrintf) {
  std::mt19937_64 random(53);
  char got[32], want[32];
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 0 to 63 bits yields short numbers as well as long ones.
    int64_t value = static_cast<int64_t>(random()) >> (random() % 64);
    if (i % 2) value = -value;
    // The extremes are put in after the negation, since -INT64_MIN would overflow. Rounds 0 and 1
    // take the lowest value, 2 and 3 the highest.
    if (i < 4) value = i < 2 ? INT64_MIN : INT64_MAX;
    int32_t width = static_cast<int32_t>(random() % 25);
    std::snprintf(want, sizeof want, "%0*" PRId64, width, value);
    ASSERT_EQ(CliPicNumber(got, value, width) - got, static_cast<long>(std::strlen(want)));
    ASSERT_STREQ(got, want) << width;
  }
  struct Fixed {
    const char* picture;
    const char* format;  // printf's, over the picture's year, month and day
    int order;           // 0: y m d, 1: m d y, 2: d m y
  } fixed[] = {{"yyyy-mm-dd", "%04d-%02d-%02d", 0},
               {"m/d/yyyy", "%d/%d/%04d", 1},
               {"dd/mm/yyyy", "%02d/%02d/%04d", 2},
               {"dd.mm.yyyy", "%02d.%02d.%04d", 2}};
  for (const Fixed& f : fixed) {
    CliDatePicture p;
    CliDatePictureSet(&p, f.picture);
    for (int32_t year : {1, 987, 1752, 2024, 9999})
      for (int32_t m = 1; m <= 12; ++m)
        for (int32_t d = 1; d <= 31; ++d) {
          if (!CliDateIsValid(year, m, d)) continue;
          // a, b and c follow the order in which the format prints them: 5 March 2024 with order 1
          // gives 3, 5, 2024.
          int32_t a = f.order == 0 ? year : f.order == 1 ? m : d;
          int32_t b = f.order == 0 ? m : f.order == 1 ? d : m;
          int32_t c = f.order == 0 ? d : year;
          std::snprintf(want, sizeof want, f.format, a, b, c);
          ASSERT_EQ(format(&p, {year, m, d}), want) << f.picture;
        }
  }
  char time[kCliTimeTextSize];
  // 7 shares no factor with 60, so every value of the seconds field turns up without trying all
  // 86400. For example, 3661 is 1 hour, 61 % 60 = 1 minute and 1 second.
  for (int32_t second = 0; second < 86400; second += 7) {
    CliTimeOfDay t{second / 3600, second / 60 % 60, second % 60};
    std::snprintf(want, sizeof want, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    CliTimeFormat(time, nullptr, &t);
    ASSERT_STREQ(time, want);
  }
}

TEST_F(Pictures, DateTextForm) {
  CliDatePicture p;
  CliDatePictureSet(&p, "de");
  char text[2048];
  int32_t n = CliDatePictureText(text, &p);
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)) + 1);
  EXPECT_EQ(std::string(text).substr(0, 60),
            "DatePicture='dd.mm.yyyy';PivotYear=50;Day1='Sonntag';Day2='M");
  CliDatePicture back;
  EXPECT_EQ(CliDatePictureFromText(&back, text), 10);
  // This compares whole arrays, so both ways of building the picture must leave the same bytes
  // even behind the end of a string.
  EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
  EXPECT_EQ(CliDatePictureFromText(&back, "dd.mm.yy"), 8);  // a bare picture
  EXPECT_STREQ(back.month[0], "January");
  // Parts left out take their iso values: only the pivot is given, yet the picture is yyyy-mm-dd
  // with width 10.
  EXPECT_EQ(CliDatePictureFromText(&back, "PivotYear=30"), 10);
  EXPECT_STREQ(back.picture, "yyyy-mm-dd");
  EXPECT_EQ(back.pivotYear, 30);
  n = CliDatePictureText(text, nullptr);
  EXPECT_EQ(CliDatePictureText(nullptr, nullptr), n);
  EXPECT_EQ(std::string(text).substr(0, 38), "DatePicture='yyyy-mm-dd';PivotYear=50;");
}

std::string format(const CliTimePicture* picture, CliTimeOfDay time) {
  char out[kCliTimeTextSize] = "junk";
  CliTimeFormat(out, picture, &time);
  return out;
}

std::string parsed(const CliTimePicture* picture, const char* text) {
  CliTimeOfDay t{-1, -1, -1};
  if (!CliTimeParse(&t, picture, text)) return t.hour == 0 ? "refused" : "dirty";
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return out;
}

TEST_F(Pictures, TimeCompile) {
  // An am in the setting, or a 12 at its end, selects the twelve-hour clock; tt only adds the
  // marker, and hours still run to 23. Without am or 12, hh is stored as HH. Twelve-hour values
  // run from 0 to 11, so 12:30 and 0:30 both print 00.30.
  struct Case {
    const char* setting;
    int32_t width;
    const char* compiled;
    int32_t isDefault;
    CliTimeOfDay time;
    const char* text;
  } cases[] = {
      {"iso", 8, "HH:mm:ss", 1, {13, 5, 9}, "13:05:09"},
      {"us", 8, "H:mm:ss", 0, {7, 5, 9}, "7:05:09"},
      {"hh:mm:ss am", 11, "hh:mm:ss tt", 0, {13, 5, 9}, "01:05:09 pm"},
      {"hh:mm:ss", 8, "HH:mm:ss", 1, {13, 5, 9}, "13:05:09"},
      {"hh.mm 12", 5, "hh.mm", 0, {12, 30, 0}, "00.30"},
      {"hh.mm 12", 5, "hh.mm", 0, {0, 30, 0}, "00.30"},
      {"HH:mm:ss  24", 8, "HH:mm:ss", 1, {23, 59, 59}, "23:59:59"},
      {"am hh:mm", 8, "tt hh:mm", 0, {22, 30, 0}, "pm 10:30"},
      {"tt HH:mm", 8, "tt HH:mm", 0, {10, 30, 0}, "am 10:30"},
      {"T h%_m", 8, "T H%_m", 0, {15, 7, 0}, "P 157"},
      {"HH!mm", -402, "", 0, {}, ""},
      {"%x", -201, "", 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    CliTimePicture p;
    ASSERT_EQ(CliTimePictureSet(&p, c.setting), c.width);
    if (c.width < 0) continue;
    EXPECT_STREQ(p.picture, c.compiled);
    EXPECT_EQ(p.isDefault, c.isDefault);
    EXPECT_EQ(format(&p, c.time), c.text);
  }
  CliTimePicture p;
  std::string eighty(80, ':');
  eighty.replace(0, 2, "HH");
  EXPECT_EQ(CliTimePictureSet(&p, eighty.c_str()), -402);
  // The limit is on the picture's characters, not on its width: these 79 pass with a width of 80,
  // because the lone H counts 2.
  EXPECT_EQ(CliTimePictureSet(&p, eighty.substr(1).c_str()), 2 + 78);
  EXPECT_EQ(format(static_cast<const CliTimePicture*>(nullptr), CliTimeOfDay{24, 0, 0}), "");
}

TEST_F(Pictures, TimeParse) {
  CliTimePicture iso, pm, plain, hm;
  CliTimePictureSet(&iso, "iso");
  CliTimePictureSet(&pm, "am hh:mm");
  CliTimePictureSet(&plain, "tt hh:mm");
  CliTimePictureSet(&hm, "H:mm");
  // pm was set with am, so PM 10:30 becomes 22:30 and hour 12 is refused. plain was set with tt,
  // so its marker is read but does not change the hour.
  struct Case {
    const CliTimePicture* picture;
    const char* text;
    const char* time;
  } cases[] = {
      {&iso, "10:30:00", "10:30:00"},  {&iso, "10:30:00 +01", "10:30:00"},
      {&iso, "10:30:00.5", "refused"}, {&iso, "10:30", "refused"},
      {&iso, "24:00:00", "refused"},   {nullptr, "23:59:59", "23:59:59"},
      {&pm, "PM 10:30", "22:30:00"},   {&pm, "am 10:30", "10:30:00"},
      {&pm, "pm 12:30", "refused"},    {&plain, "PM 10:30", "10:30:00"},
      {&hm, "7:05", "07:05:00"},       {&hm, "7:5", "refused"},
      {&hm, "7", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed(c.picture, c.text), c.time);
  }
}

TEST_F(Pictures, EveryMinuteReadsBack) {
  // Of these only hh:mm am uses the twelve-hour clock, and its marker must carry the half of the
  // day: minute 0 prints 00:00 am, minute 720 prints 00:00 pm. A picture ending in 12 has no
  // marker and could not read back.
  for (const char* setting : {"hh:mm tt", "hh:mm am", "hh:mm:ss TT", "h.m t"}) {
    CliTimePicture p;
    ASSERT_GT(CliTimePictureSet(&p, setting), 0);
    for (int32_t minute = 0; minute < 24 * 60; ++minute) {
      CliTimeOfDay t{minute / 60, minute % 60, 0};
      std::string text = format(&p, t);
      CliTimeOfDay back{};
      ASSERT_EQ(CliTimeParse(&back, &p, text.c_str()), 1) << setting << " " << text;
      ASSERT_EQ(back.hour * 60 + back.minute, minute) << setting << " " << text;
    }
  }
}

TEST_F(Pictures, TimeTextForm) {
  char text[256];
  EXPECT_EQ(CliTimePictureText(text, nullptr), 40);
  EXPECT_STREQ(text, "TimePicture='HH:mm:ss';AM='AM';PM='PM';");
  CliTimePicture p;
  // The marker counts at its widest: 5 for vorm. against 2 for PM, which is not given and keeps
  // its default.
  EXPECT_EQ(CliTimePictureFromText(&p, "TimePicture='hh:mm am';AM='vorm.';"), 2 + 1 + 2 + 1 + 5);
  EXPECT_STREQ(p.am, "vorm.");
  EXPECT_STREQ(p.pm, "PM");
  EXPECT_STREQ(p.picture, "hh:mm tt");
  EXPECT_EQ(CliTimePictureFromText(&p, "H:mm"), 5);
  EXPECT_STREQ(p.picture, "H:mm");
  EXPECT_STREQ(p.am, "AM");
}

}  // namespace

namespace {

TEST(PictureClock, LocalDatesAndTimesRoundTrip) {
  EXPECT_EQ(CliDatePictureWidth(nullptr), 10);
  EXPECT_EQ(CliTimePictureWidth(nullptr), 8);
  for (CliDate d : {CliDate{1970, 1, 1}, CliDate{2024, 2, 29}, CliDate{2024, 3, 31},
                    CliDate{2038, 1, 20}}) {
    CliDate back{};
    CliDateFromMicroseconds(&back, CliDateToMicroseconds(&d));
    EXPECT_EQ(back.year * 10000 + back.month * 100 + back.day,
              d.year * 10000 + d.month * 100 + d.day);
  }
  CliTimeOfDay t{13, 5, 9}, back{};
  // 999999 microseconds more still belong to the same second, so the fraction must be cut, not
  // rounded up.
  CliTimeFromMicroseconds(&back, CliTimeToMicroseconds(&t) + 999999);
  EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second, 13 * 3600 + 5 * 60 + 9);
  CliDate today{}, parsed{};
  CliDateToday(&today);
  EXPECT_EQ(CliDateParse(&parsed, nullptr, nullptr), 1);  // no text: today
  EXPECT_EQ(parsed.year * 10000 + parsed.month * 100 + parsed.day,
            today.year * 10000 + today.month * 100 + today.day);
}

}  // namespace
