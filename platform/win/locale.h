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
// Tells every window (top-level ones and their children) that the formats
// changed: WM_SETTINGCHANGE.
void AfxNotifyLocaleChanged();
