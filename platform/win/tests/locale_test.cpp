// The user's formats: the currency forms derived from the monetary fields,
// an installed service, and the change notice to every window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/win/tests/doubles.h"

namespace {

// Runs the locale formats from their source to their users: the fields come from an installed
// service or from the environment, and then drive currency codes, date and time pictures and date
// parsing. Tests that install a service keep the pointer AfxSetLocaleService returns and put it
// back at the end, because the service is a local object and the setting outlives the test.
// Expected texts are exact, so each test either fixes the formats itself or skips when the
// environment lacks the locale.
TEST(Locale, CurrencyFormsFromTheMonetaryFields) {
  // The space adds 2 and a symbol after the amount adds 1, so symbol last with a space is 2 + 1 =
  // 3.
  EXPECT_EQ(AfxCurrencyPositiveCode(true, false), 0);
  EXPECT_EQ(AfxCurrencyPositiveCode(false, false), 1);
  EXPECT_EQ(AfxCurrencyPositiveCode(true, true), 2);
  EXPECT_EQ(AfxCurrencyPositiveCode(false, true), 3);
  // Every one of the 16 negative forms is reached.
  std::vector<bool> seen(16, false);
  // The sweep makes 5 * 2 * 2 = 20 calls for 16 forms, so some inputs share a code. Each code is
  // used as an index and has to stay within 0 to 15.
  for (int sign = 0; sign <= 4; ++sign)
    for (int first = 0; first < 2; ++first)
      for (int space = 0; space < 2; ++space) seen[static_cast<size_t>(AfxCurrencyNegativeCode(first, space, sign))] = true;
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(seen[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(AfxCurrencyNegativeCode(true, false, 0), 0);    // ($1.1)
  EXPECT_EQ(AfxCurrencyNegativeCode(false, true, 1), 8);    // -1.1 $
  EXPECT_EQ(AfxCurrencyNegativeCode(true, true, 4), 12);    // $ -1.1
  EXPECT_EQ(AfxCurrencyNegativeCode(true, false, 9), 1);    // unknown: sign first
}

TEST(Locale, ServiceAndChangeNotice) {
  AfxWinInit();
  struct Fixed final : CLocaleServiceA {
    AfxLocaleFormats GetFormats() override {
      AfxLocaleFormats f;
      f.decimal = ',', f.group = '.', f.currency = "EUR";
      return f;
    }
  } fixed;
  CLocaleServiceA* prev = AfxSetLocaleService(&fixed);
  EXPECT_EQ(AfxGetLocaleFormats().decimal, ',');
  EXPECT_EQ(AfxGetLocaleFormats().currency, "EUR");
  // Restored before the next read, which would otherwise still get the fixed answers.
  AfxSetLocaleService(prev);
  AfxLocaleFormats real = AfxGetLocaleFormats();  // whatever the environment says, one byte each
  EXPECT_NE(real.decimal, 0);
  EXPECT_NE(real.decimal, real.group);

  // Counts the notice and still passes it to the base class. A count of exactly 1 also rules out a
  // child being told twice, once directly and once through its parent.
  struct Counting : CWnd {
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == WM_SETTINGCHANGE) ++count;
      return CWnd::WindowProc(m, w, l);
    }
    int count = 0;
  } top, child;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "top", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  ASSERT_TRUE(child.CreateEx(0, nullptr, "", WS_CHILD, CRect(0, 0, 5, 5), &top, 1));
  AfxNotifyLocaleChanged();
  EXPECT_EQ(top.count, 1);
  EXPECT_EQ(child.count, 1);
  child.DestroyWindow();
  top.DestroyWindow();
}

TEST(Locale, ReadsTheEnvironmentsLocale) {
  const char* old = getenv("LC_ALL");
  // Copied because setenv may invalidate the text getenv returned; afterwards the old pointer
  // serves only for the null test.
  std::string saved = old != nullptr ? old : "";
  setenv("LC_ALL", "de_DE.utf8", 1);
  AfxLocaleFormats f = AfxGetLocaleFormats();
  // Put back before any check or skip can leave the test. An unset variable is unset again, not
  // set to an empty text.
  if (old != nullptr) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  if (f.decimal == '.') GTEST_SKIP() << "no de_DE.utf8 locale here";
  EXPECT_EQ(f.decimal, ',');
  EXPECT_EQ(f.group, '.');
  EXPECT_EQ(f.date, '.');
  EXPECT_EQ(f.time, ':');
  EXPECT_EQ(f.grouping, 3);
  EXPECT_EQ(f.monDecimal, ',');
  EXPECT_EQ(f.monDigits, 2);
  EXPECT_EQ(f.currency, "\xe2\x82\xac");  // the euro sign, as the locale spells it
  EXPECT_EQ(f.positiveCurrency, 3);        // 1.1 $
  EXPECT_EQ(f.negativeCurrency, 8);        // -1.1 $
  EXPECT_EQ(f.shortDate, "%d.%m.%Y");
  EXPECT_EQ(f.firstDayOfWeek, 0);  // Monday
  EXPECT_EQ(f.dayNames[0], "Montag");
  EXPECT_EQ(f.dayNames[6], "Sonntag");
  EXPECT_EQ(f.monthNames[11], "Dezember");
}

TEST(Locale, DatesFollowTheService) {
  struct Fixed final : CLocaleServiceA {
    AfxLocaleFormats GetFormats() override {
      AfxLocaleFormats f;
      f.shortDate = "%d.%m.%Y";
      return f;
    }
  } fixed;
  CLocaleServiceA* prev = AfxSetLocaleService(&fixed);
  // Day and month are both 12 or less, so only the service's picture decides their order:
  // "3.4.2025" gives month 4, where a month-first reading would give 3.
  COleDateTime d(2027, 1, 2, 0, 0, 0);
  EXPECT_EQ(d.Format(), "02.01.2027");
  EXPECT_TRUE(d.ParseDateTime("3.4.2025"));
  EXPECT_EQ(d.GetMonth(), 4);
  AfxSetLocaleService(prev);
}

}  // namespace

namespace {

// The long date and the time without seconds, as Win32 formats them: the
// English forms headless, a service's own forms and names otherwise.
TEST(Locale, DateAndTimeForms) {
  // The third field is the weekday counted from Sunday as 0, so 4 is Thursday; the day of the
  // month, 5, comes after it.
  SYSTEMTIME t = {2026, 3, 4, 5, 14, 5, 9, 0};  // Thursday, 5 March 2026, 14:05:09
  char out[128];
  // A null picture leaves the form to the flags and the service. Inside quotes a doubled quote
  // stands for one quote, so ' ''de'' ' comes out as 'de' with a space on either side.
  struct Case {
    DWORD flags;
    const char* picture;
    const char* text;
  } dates[] = {
      {DATE_LONGDATE, nullptr, "Thursday, March 5, 2026"},
      {0, "ddd dd MMM yy", "Thu 05 Mar 26"},
      {0, "d'.'M' ''de'' 'yyyy", "5.3 'de' 2026"},
  };
  struct Fixed final : CLocaleServiceA {
    AfxLocaleFormats GetFormats() override { return AfxLocaleFormats(); }
  } english;
  CLocaleServiceA* prev = AfxSetLocaleService(&english);
  for (const Case& k : dates) {
    ASSERT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, k.flags, &t, k.picture, out, sizeof out), 0) << k.text;
    EXPECT_STREQ(out, k.text);
  }
  // Dropping a part also drops its separator: "H:mm:ss" without minutes and seconds is "14", and
  // leaving out the marker takes the space before it but keeps the 12-hour reading, 02.
  Case times[] = {
      {TIME_NOSECONDS, nullptr, "2:05 PM"},
      {0, nullptr, "2:05:09 PM"},
      {TIME_FORCE24HOURFORMAT | TIME_NOSECONDS, nullptr, "14:05"},
      {TIME_NOTIMEMARKER, "hh:mm:ss tt", "02:05:09"},
      {TIME_NOMINUTESORSECONDS, "H:mm:ss", "14"},
  };
  for (const Case& k : times) {
    ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, k.flags, &t, k.picture, out, sizeof out), 0) << k.text;
    EXPECT_STREQ(out, k.text);
  }
  SYSTEMTIME midnight = {2026, 3, 4, 5, 0, 7, 0, 0};
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &midnight, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "12:07 AM");
  // The text has 23 characters, and the terminating zero makes 24.
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, nullptr, 0), 24);  // the size needed
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, out, 10), 0);     // too small
  SYSTEMTIME bad = t;
  bad.wMonth = 13;
  EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &bad, nullptr, out, sizeof out), 0);

  struct French final : CLocaleServiceA {
    AfxLocaleFormats GetFormats() override {
      AfxLocaleFormats f;
      f.longDate = "dddd d MMMM yyyy";
      f.timeForm = "HH' h 'mm";
      // Day names start at Monday while wDayOfWeek starts at Sunday, so weekday 4 reads index 3.
      // Months count from 1, so March reads index 2.
      f.dayNames[3] = "jeudi";
      f.monthNames[2] = "mars";
      return f;
    }
  } french;
  // The returned pointer, the English service, is dropped on purpose of the last restore: prev
  // still names the service from before the test.
  AfxSetLocaleService(&french);
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "jeudi 5 mars 2026");
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &t, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "14 h 05");
  AfxSetLocaleService(prev);
}

}  // namespace
