// Date, time and timestamp pictures, their caches, and timestamp arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/tsan_size.h"
#include "loader/base/base.h"

using namespace loader;

namespace {

std::string Convert(const std::string& text, const std::string& picture) {
  // The full result has 26 characters. The start text shows up if a call reports success without
  // writing.
  char out[32] = "unset";
  if (!ConvertTimestampText(text.data(), static_cast<int>(text.size()), picture.data(),
                            static_cast<int>(picture.size()), out))
    return "refused";
  return out;
}

// The caches are the process's: each test starts with them empty, whatever
// ran before it in the same process.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    DatePicCache().Clear();
    TimePicCache().Clear();
    TimeStampPicCache().Clear();
  }
};

TEST_F(Pictures, ConvertTimestampText) {
  struct Case {
    const char* text;
    const char* picture;
    const char* out;
  };
  // The fraction is read as a count of microseconds, not as a decimal fraction: 5 under N gives
  // 000005 and 123 under NNN gives 000123. Three N need three digits, so 12 is refused. Month
  // names match in either case.
  const Case cases[] = {
      {"2017-06-12 21:10:26.5", "yyyy-mm-dd HH:MM:SS.N", "2017-06-12-21.10.26.000005"},
      {"21:10:26 12.06.2017", "HH:MM:SS dd.mm.yyyy", "2017-06-12-21.10.26.000000"},
      {"1.6.2017 08:00:00", "d.m.yyyy HH:MM:SS", "2017-06-01-08.00.00.000000"},
      {"12.06.2017 21:10:26.123", "dd.mm.yyyy HH:MM:SS.NNN", "2017-06-12-21.10.26.000123"},
      {"12.06.2017 21:10:26.12", "dd.mm.yyyy HH:MM:SS.NNN", "refused"},
      {"12 june 2017 21:10:26", "dd mmmm yyyy HH:MM:SS", "2017-06-12-21.10.26.000000"},
      {"12 SEPTEMBER 2017 21:10:26", "dd mmmm yyyy HH:MM:SS", "2017-09-12-21.10.26.000000"},
      {"12 Smarch 2017 21:10:26", "dd mmmm yyyy HH:MM:SS", "refused"},
      {"2017-06-12 21:10:26", "-yyyy-mm-dd HH:MM:SS", "refused"},  // begins with a literal
      {"2017-06-12 21:10:26", "yyyy-mm-dd", "refused"},           // no time part
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.text, c.picture), c.out) << c.text;
  std::string longText(160, '1');
  EXPECT_EQ(Convert(longText, "yyyy-mm-dd HH:MM:SS"), "refused");
}

TEST_F(Pictures, CompiledTimestampPictureParts) {
  TS_PICT_DESC d;
  ASSERT_TRUE(CompileTimestampPicture(&d, "d.m.yyyy HH:MM:SS"));
  EXPECT_TRUE(d.dateFirst);
  // A single d or m takes one or two digits, so the length of the date text is not fixed.
  EXPECT_TRUE(d.dateVariable);
  EXPECT_EQ(d.gap, 1);
  EXPECT_STREQ(d.datePicture, "d.m.yyyy");
  // The capital MM for minutes is turned into the mm that time pictures use.
  EXPECT_STREQ(d.timePicture, "HH:mm:ss");
  EXPECT_EQ(d.dateGroups, 3);
  // The same descriptor is compiled again, so nothing of the first picture may remain in it.
  ASSERT_TRUE(CompileTimestampPicture(&d, "HH:MM:SS.NNN dd.mm.yyyy"));
  EXPECT_FALSE(d.dateFirst);
  EXPECT_EQ(d.fractionDigits, 3);
  EXPECT_STREQ(d.fractionSeparator, ".");
  EXPECT_STREQ(d.timePicture, "HH:mm:ss");
  EXPECT_EQ(Convert("21:10:26.5 12.06.2017", "HH:MM:SS.N dd.mm.yyyy"),
            "2017-06-12-21.10.26.000005");
  PictureGroup g[4];
  EXPECT_EQ(SplitPictureGroups("dd, mmmm yyyy", g), 4);
  EXPECT_EQ(g[1].fieldLength, 1);  // the blank is a field of its own
}

TEST_F(Pictures, DatesAndTimes) {
  int y = 0, m = 0, d = 0;
  // The text does not fit the given picture, yet another picture matches it. The stricter call
  // below refuses the same text.
  EXPECT_EQ(ParseDateAnyPicture("yyyy/mm/dd", "12.06.2017", &y, &m, &d), 1);
  // Packs the three values into one number, so a single check covers them.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20170612);
  EXPECT_EQ(ParseDateWithPicture("yyyy/mm/dd", "12.06.2017", &y, &m, &d), 0);
  int h, mi, s;
  EXPECT_EQ(ParseTimeAnyPicture("HH-mm", "21.10.26", &h, &mi, &s), 1);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 211026);
  char buf[kCliDateTextSize];
  EXPECT_STREQ(FormatDateWithPicture("dd.mm.yyyy", buf, 2017, 6, 12), "12.06.2017");
  // The picture is valid but the day does not exist, which gives null.
  EXPECT_EQ(FormatDateWithPicture("dd.mm.yyyy", buf, 2017, 2, 30), nullptr);
  EXPECT_STREQ(FormatDateWithPicture(nullptr, buf, 2017, 6, 12), "2017-06-12");
  EXPECT_STREQ(FormatTimeWithPicture("HH.mm.ss", buf, 21, 10, 26), "21.10.26");
  EXPECT_FALSE(IsValidDatePicture("qqq"));
  EXPECT_TRUE(IsValidTimePicture("HH:mm"));
  char p[16];
  // Keeps the last digits when the number is too long and fills with zeros when it is too short.
  EXPECT_STREQ(FormatPaddedNumber(p, 2, 9876), "76");
  EXPECT_STREQ(FormatPaddedNumber(p, 3, 7), "007");
}

TEST_F(Pictures, TheOldestPictureIsEvicted) {
  // Date pictures differing in their separators.
  auto pic = [](int i) {
    // The dashes count i % 30 and the slashes i / 30, so no two values of i give the same picture.
    // 0 gives dd-mm/yyyy and 31 gives dd--mm//yyyy.
    return "dd" + std::string(static_cast<size_t>(i % 30 + 1), '-') + "mm" +
           std::string(static_cast<size_t>(i / 30 + 1), '/') + "yyyy";
  };
  DATEPIC out;
  int32_t before = DatePicCache().Count();
  ASSERT_EQ(before, 0);
  const DATEPIC* first = DatePicCache().Lookup(pic(0).c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(DatePicCache().Lookup(pic(0).c_str()), first);  // a hit
  // Together with picture 0 this makes 1,024 entries, which fills the cache without evicting.
  for (int i = 1; i < 1024; ++i) ASSERT_NE(GetCompiledDatePicture(pic(i).c_str(), &out), nullptr);
  EXPECT_EQ(DatePicCache().Lookup(pic(0).c_str()), first);
  ASSERT_NE(DatePicCache().Lookup(pic(1024).c_str()), nullptr);  // the 1,025th
  EXPECT_EQ(DatePicCache().Count(), 1024);
  const DATEPIC* again = DatePicCache().Lookup(pic(0).c_str());
  // Picture 0 was hit just before the cache overflowed and still had to go, so age counts from the
  // entry and not from the last use.
  EXPECT_NE(again, first);  // compiled anew
}

TEST_F(Pictures, ThreadsThroughManyPicturesAgreeWithOneThread) {
  // 2,000 distinct pictures: more than a cache holds, so threads evict too
  // (in one round on four threads under ThreadSanitizer, where each round
  // and each pair of threads is as racy).
  const char seps[] = {'.', '-', '/'};
  std::vector<std::pair<std::string, std::string>> work;  // picture, text
  for (int i = 0; i < 2000; ++i) {
    // The counts of both separators repeat after 900 pictures. The character changes there, which
    // keeps all 2,000 distinct.
    std::string a(static_cast<size_t>(1 + i % 30), seps[(i / 900) % 3]);
    std::string b(static_cast<size_t>(1 + (i / 30) % 30), '.');
    std::string pic = "dd" + a + "mm" + b + "yyyy HH:MM:SS.NNN";
    char date[16];
    // Days stop at 28, so each date is valid in its month. For i = 1999 this gives day 12, month 8
    // and year 2099.
    int day = 1 + i % 28, month = 1 + i % 12, year = 1900 + i % 200;
    snprintf(date, sizeof date, "%02d", day);
    std::string text = date + a;
    snprintf(date, sizeof date, "%02d", month);
    text += date + b;
    snprintf(date, sizeof date, "%04d", year);
    text += std::string(date) + " 12:34:56." + std::to_string(100 + i % 900);
    work.emplace_back(pic, text);
  }
  // Computed on one thread before the others start, and only read after that.
  std::vector<std::string> expect;
  for (auto& w : work) expect.push_back(Convert(w.second, w.first));
  EXPECT_EQ(expect[0], "1900-01-01-12.34.56.000100");
  EXPECT_EQ(expect[1999], "2099-08-12-12.34.56.000299");
  EXPECT_EQ(std::count(expect.begin(), expect.end(), "refused"), 0);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < tsan_size(8, 4); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < tsan_size(3, 1); ++round)
        for (size_t i = 0; i < work.size(); ++i) {
          // 7 shares no factor with 2,000, so each thread visits each picture once per round. The
          // offset of 131 makes the threads start at different places.
          size_t k = (i * 7 + static_cast<size_t>(t) * 131) % work.size();
          if (Convert(work[k].second, work[k].first) != expect[k]) ++mismatches;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

std::string Adjust(const char* text, int32_t days, int32_t hours, int32_t minutes,
                   int32_t seconds, int32_t micros) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s", text);
  // The buffer is both input and output, and a null picture stands for the standard form.
  return AdjustTimestamp(nullptr, buf, days, hours, minutes, seconds, micros) ? buf : "null";
}

void AdjustTable() {
  struct Case {
    const char* text;
    int32_t d, h, mi, s, us;
    const char* out;
  };
  // One microsecond can carry through to the year. 30,000 days are refused although the sum would
  // fall in 2099, so the amount itself is limited. An adjustment of zero still checks the text,
  // which is why February 30 gives null. On 2017-03-26 at 02.30 Berlin clocks skip the hour, and
  // the result must not follow them.
  const Case cases[] = {
      {"2017-06-12-21.10.26.999999", 0, 0, 0, 0, 1, "2017-06-12-21.10.27.000000"},
      {"2017-06-12-21.10.26.000000", 0, 0, 0, 0, -1, "2017-06-12-21.10.25.999999"},
      {"2017-12-31-23.59.59.999999", 0, 0, 0, 0, 1, "2018-01-01-00.00.00.000000"},
      {"2017-06-12-21.10.26.000000", 1, 0, 0, 0, 0, "2017-06-13-21.10.26.000000"},
      {"2017-03-25-12.00.00.000000", 1, 0, 0, 0, 0, "2017-03-26-12.00.00.000000"},
      {"2017-03-26-01.30.00.000000", 0, 1, 0, 0, 0, "2017-03-26-02.30.00.000000"},
      {"2000-03-01-00.00.00.000000", -1, 0, 0, 0, 0, "2000-02-29-00.00.00.000000"},
      {"2017-06-12-21.10.26.000000", 30000, 0, 0, 0, 0, "null"},
      {"2039-12-31-00.00.00.000000", 1, 0, 0, 0, 0, "2040-01-01-00.00.00.000000"},
      {"9999-12-31-23.59.59.999998", 0, 0, 0, 0, 1, "9999-12-31-23.59.59.999999"},
      {"9999-12-31-23.59.59.999999", 0, 0, 0, 0, 1, "null"},
      {"1753-01-01-00.00.00.000000", 0, 0, 0, -1, 0, "null"},
      {"1700-01-01-00.00.00.000000", 0, 0, 0, 1, 0, "null"},
      {"1969-12-31-23.59.59.000000", 0, 0, 0, 1, 0, "1970-01-01-00.00.00.000000"},
      {"2017-06-12-21.10.26.123456", 0, 0, 0, 0, 0, "2017-06-12-21.10.26.123456"},
      {"2017-02-30-00.00.00.000000", 0, 0, 0, 0, 0, "null"},
      {"2017-02-30-00.00.00.000000", 1, 0, 0, 0, 0, "null"},
      {"2017-13-45-25.61.61.000000", 1, 0, 0, 0, 0, "null"},
      {"2017-06-1x-21.10.26.000000", 1, 0, 0, 0, 0, "null"},
      {"2017-06-12-21.10.26.000000", 0, 0, -60, 0, 0, "2017-06-12-20.10.26.000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Adjust(c.text, c.d, c.h, c.mi, c.s, c.us), c.out) << c.text;
}

TEST_F(Pictures, AdjustTimestampIsTheSameInEveryZone) {
  const char* old = getenv("TZ");
  // Copied before the first setenv, which may overwrite the text behind old. Afterwards old serves
  // only to tell set from unset.
  std::string saved = old ? old : "";
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    setenv("TZ", zone, 1);
    // Makes the C library read the changed TZ.
    tzset();
    SCOPED_TRACE(zone);
    AdjustTable();
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(Pictures, TimestampPictureFields) {
  int y, m, d, h, mi, s, f;
  EXPECT_EQ(ParseTimestampPicture(nullptr, "2017-06-12-21.10.26.000123", &y, &m, &d, &h, &mi, &s,
                                  &f),
            1);
  EXPECT_EQ(f, 123);
  char buf[32];
  // An empty picture also means the standard form, with the year filled to four digits.
  EXPECT_STREQ(FormatTimestampPicture("", buf, 7, 6, 5, 4, 3, 2, 1), "0007-06-05-04.03.02.000001");
  // Without a picture the fraction is required.
  EXPECT_EQ(ParseTimestampPicture(nullptr, "2017-06-12-21.10.26", &y, &m, &d, &h, &mi, &s, &f), 0);
}

}  // namespace
