#include "platform/win/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/win/wnd.h"

namespace {

std::atomic<CLocaleServiceA*> g_locale{nullptr};

// The separator a date or time format puts between its fields.
char SeparatorOf(const char* format, char fallback) {
  for (const char* p = format; p != nullptr && *p != 0; ++p) {
    if (*p == '%') {
      if (p[1] != 0) ++p;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    return c < 0x80 ? *p : fallback;
  }
  return fallback;
}

char OneByte(const char* text, char empty, char wide) {
  if (text == nullptr || *text == 0) return empty;
  return strlen(text) == 1 && static_cast<unsigned char>(*text) < 0x80 ? *text : wide;
}

AfxLocaleFormats ReadUserLocale() {
  AfxLocaleFormats f;
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return f;
  f.decimal = OneByte(nl_langinfo_l(RADIXCHAR, loc), '.', '.');
  f.group = OneByte(nl_langinfo_l(THOUSEP, loc), ',', ' ');
  f.time = SeparatorOf(nl_langinfo_l(T_FMT, loc), ':');
  f.date = SeparatorOf(nl_langinfo_l(D_FMT, loc), '/');
  // Grouping: the first group's size (glibc's bytes; none when absent).
  const char* g = nl_langinfo_l(GROUPING, loc);
  f.grouping = g != nullptr && g[0] > 0 && g[0] != CHAR_MAX ? g[0] : 0;
  f.monDecimal = OneByte(nl_langinfo_l(MON_DECIMAL_POINT, loc), f.decimal, '.');
  f.monGroup = OneByte(nl_langinfo_l(MON_THOUSANDS_SEP, loc), f.group, ' ');
  const char* mg = nl_langinfo_l(MON_GROUPING, loc);
  f.monGrouping = mg != nullptr && mg[0] > 0 && mg[0] != CHAR_MAX ? mg[0] : f.grouping;
  char frac = *nl_langinfo_l(FRAC_DIGITS, loc);
  if (frac != CHAR_MAX) f.monDigits = frac;
  const char* symbol = nl_langinfo_l(CURRENCY_SYMBOL, loc);
  if (symbol != nullptr && *symbol != 0) f.currency = symbol;
  auto field = [&](nl_item item, int fallback) {
    char v = *nl_langinfo_l(item, loc);
    return v == CHAR_MAX ? fallback : static_cast<int>(v);
  };
  f.positiveCurrency = AfxCurrencyPositiveCode(field(P_CS_PRECEDES, 1) != 0, field(P_SEP_BY_SPACE, 0) != 0);
  f.negativeCurrency = AfxCurrencyNegativeCode(field(N_CS_PRECEDES, 1) != 0, field(N_SEP_BY_SPACE, 0) != 0,
                                               field(N_SIGN_POSN, 1));
  const char* d = nl_langinfo_l(D_FMT, loc);
  if (d != nullptr && *d != 0) f.shortDate = d;
  for (int i = 0; i < 7; ++i) f.dayNames[i] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + (i + 1) % 7), loc);
  for (int i = 0; i < 12; ++i) f.monthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
  // glibc counts the first weekday from 1 = the week's first listed day
  // (Sunday in every shipped locale); ours counts from 0 = Monday.
  int first = *nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc);
  f.firstDayOfWeek = first >= 1 && first <= 7 ? (first + 5) % 7 : 0;
  freelocale(loc);
  return f;
}

CString ServiceShortDate() { return AfxGetLocaleFormats().shortDate; }

}  // namespace

int AfxCurrencyPositiveCode(bool symbolFirst, bool space) { return (symbolFirst ? 0 : 1) + (space ? 2 : 0); }

int AfxCurrencyNegativeCode(bool symbolFirst, bool space, int signPosition) {
  // Rows: the sign's position; columns: symbol first / after, each without
  // and with a blank.
  static const int codes[5][4] = {
      {0, 14, 4, 15},  // ($1.1) ($ 1.1) (1.1$) (1.1 $)
      {1, 9, 5, 8},    // -$1.1 -$ 1.1 -1.1$ -1.1 $
      {3, 11, 7, 10},  // $1.1- $ 1.1- 1.1$- 1.1 $-
      {1, 9, 6, 13},   // -$1.1 -$ 1.1 1.1-$ 1.1- $
      {2, 12, 7, 10},  // $-1.1 $ -1.1 1.1$- 1.1 $-
  };
  if (signPosition < 0 || signPosition > 4) signPosition = 1;
  return codes[signPosition][(symbolFirst ? 0 : 2) + (space ? 1 : 0)];
}

void AfxNotifyLocaleChanged() {
  for (CWnd* top : AfxGetTopLevelWindows()) {
    top->SendMessage(WM_SETTINGCHANGE);
    if (CWnd::IsWindow(top->GetSafeHwnd())) top->SendMessageToDescendants(WM_SETTINGCHANGE, 0, 0);
  }
}

CLocaleServiceA* AfxSetLocaleService(CLocaleServiceA* service) {
  AfxSetShortDateFormatSource(&ServiceShortDate);
  return g_locale.exchange(service);
}

AfxLocaleFormats AfxGetLocaleFormats() {
  if (CLocaleServiceA* s = g_locale.load()) return s->GetFormats();
  return ReadUserLocale();
}
