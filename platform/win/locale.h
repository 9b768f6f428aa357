// The user's formats of numbers, dates and times, as the controls show them.
// Every separator is one byte: one that is not a single ASCII character is
// shown as a blank (group separator) or taken as "." (decimal separator).
// The real service reads glibc's data of the locale the environment names
// (newlocale, nl_langinfo_l; never the process-wide setlocale); tests
// install their own.
#pragma once

#include "platform/afx/afx.h"

struct AfxLocaleFormats {
  char decimal = '.';
  char group = ',';
  char time = ':';
  char date = '/';
  // Numbers: digits a group (0: none), a 0 before a lone fraction, the
  // fraction digits, the negative form (0 "(1.1)", 1 "-1.1", 2 "- 1.1",
  // 3 "1.1-", 4 "1.1 -").
  int grouping = 3;
  bool leadingZero = true;
  int digits = 2;
  int negativeNumber = 1;
  // Money: separators, grouping and digits, the symbol, the positive form
  // (0 "$1.1", 1 "1.1$", 2 "$ 1.1", 3 "1.1 $") and the negative form
  // (0 to 15, as AfxCurrencyNegativeCode derives them).
  char monDecimal = '.';
  char monGroup = ',';
  int monGrouping = 3;
  int monDigits = 2;
  CString currency = "$";
  int positiveCurrency = 0;
  int negativeCurrency = 0;
  // Dates: the short form (strftime: %d, %m, %y or %Y and separators; what
  // COleDateTime::Format and ParseDateTime use), the first day of the week
  // (0 = Monday ... 6 = Sunday) and the long day names (Monday first) and
  // month names (January first).
  CString shortDate = "%m/%d/%Y";
  int firstDayOfWeek = 6;
  CString dayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  CString monthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
  // The long date form and the time form (Windows pictures: d dd ddd dddd,
  // M MM MMM MMMM, y yy yyyy, h hh H HH, m mm, s ss, t tt, 'quoted text'),
  // which GetDateFormatA and GetTimeFormatA read, with the day-half texts.
  // glibc has no long date: the GUI back end's forms when one is started
  // (AfxSetDateFormsSource; Qt's long date and short time forms), else
  // these English ones.
  CString longDate = "dddd, MMMM d, yyyy";
  CString timeForm = "h:mm:ss tt";
  CString am = "AM";
  CString pm = "PM";
};

// The forms of the monetary fields: the symbol before the number or not, a
// blank between them or not, and the sign's position (0 parentheses, 1
// before all, 2 after all, 3 just before the symbol, 4 just after it).
int AfxCurrencyPositiveCode(bool symbolFirst, bool space);
int AfxCurrencyNegativeCode(bool symbolFirst, bool space, int signPosition);

class CLocaleServiceA {
 public:
  virtual AfxLocaleFormats GetFormats() = 0;

 protected:
  ~CLocaleServiceA() = default;
};

// Returns the previous service; null installs the real one. Either way the
// short date form of COleDateTime follows the service.
CLocaleServiceA* AfxSetLocaleService(CLocaleServiceA* service);
AfxLocaleFormats AfxGetLocaleFormats();
// Where the long date form, the time form and the day-half texts come
// from when the service reads the environment's locale (null: the English
// forms). The Qt back end sets its locale's forms while it runs.
using AfxDateFormsSource = void (*)(AfxLocaleFormats* formats);
void AfxSetDateFormsSource(AfxDateFormsSource source);

// Win32's date and time formatting for the user's locale (the service's
// formats): a picture, or null for the form the flags name. The count of
// bytes written with the terminator, or needed when size is 0; 0 when the
// buffer is too small or the date is not valid.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008
int GetDateFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* date, const char* picture, char* out, int size);
int GetTimeFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size);

// Tells every window (top-level ones and their children) that the formats
// changed: WM_SETTINGCHANGE.
void AfxNotifyLocaleChanged();
