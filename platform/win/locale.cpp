/*
 * Gathers the user's number, currency, date and time conventions and renders dates and times with
 * them. AfxGetLocaleFormats asks the installed service, or else reads the C library's locale anew
 * on each call, so nothing here is cached and a change shows at the next call. GetDateFormatA and
 * GetTimeFormatA check the SYSTEMTIME, fetch the formats, build the text and pass it to Deliver,
 * which handles the caller's buffer. The installed service and the date forms source are atomic
 * pointers that are not owned here.
 */
#include "platform/win/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <climits>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win/wnd.h"

namespace {

std::atomic<CLocaleServiceA*> g_locale{nullptr};
std::atomic<AfxDateFormsSource> g_dateForms{nullptr};

// The separator a date or time format puts between its fields.
char SeparatorOf(const char* format, char fallback) {
  for (const char* p = format; p != nullptr && *p != 0; ++p) {
    if (*p == '%') {
      // Steps over the letter after the percent sign, so "%d.%m.%Y" yields the dot and not the d.
      if (p[1] != 0) ++p;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    return c < 0x80 ? *p : fallback;
  }
  return fallback;
}

// Fits a separator into one char: empty for a missing one, wide for one of several bytes. A group
// separator that is a no-break space in UTF-8 thus becomes a plain blank.
char OneByte(const char* text, char empty, char wide) {
  if (text == nullptr || *text == 0) return empty;
  return strlen(text) == 1 && static_cast<unsigned char>(*text) < 0x80 ? *text : wide;
}

AfxLocaleFormats ReadUserLocale() {
  AfxLocaleFormats f;
  // A locale object of its own, taken from the environment, leaves the process's global locale
  // untouched. If it cannot be made, the default formats are returned.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return f;
  f.decimal = OneByte(nl_langinfo_l(RADIXCHAR, loc), '.', '.');
  f.group = OneByte(nl_langinfo_l(THOUSEP, loc), ',', ' ');
  f.time = SeparatorOf(nl_langinfo_l(T_FMT, loc), ':');
  f.date = SeparatorOf(nl_langinfo_l(D_FMT, loc), '/');
  // Grouping: the first group's size (glibc's bytes; none when absent).
  const char* g = nl_langinfo_l(GROUPING, loc);
  // CHAR_MAX and zero both mean no grouping here and give 0.
  f.grouping = g != nullptr && g[0] > 0 && g[0] != CHAR_MAX ? g[0] : 0;
  f.monDecimal = OneByte(nl_langinfo_l(MON_DECIMAL_POINT, loc), f.decimal, '.');
  f.monGroup = OneByte(nl_langinfo_l(MON_THOUSANDS_SEP, loc), f.group, ' ');
  const char* mg = nl_langinfo_l(MON_GROUPING, loc);
  f.monGrouping = mg != nullptr && mg[0] > 0 && mg[0] != CHAR_MAX ? mg[0] : f.grouping;
  char frac = *nl_langinfo_l(FRAC_DIGITS, loc);
  // CHAR_MAX marks a value the locale leaves unspecified; the default stays.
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
  // Our names start with Monday while DAY_1 is Sunday: i = 0 takes DAY_2, and i = 6 wraps to
  // DAY_1.
  for (int i = 0; i < 7; ++i) f.dayNames[i] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + (i + 1) % 7), loc);
  for (int i = 0; i < 12; ++i) f.monthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
  // glibc counts the first weekday from 1 = the week's first listed day
  // (Sunday in every shipped locale); ours counts from 0 = Monday.
  int first = *nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc);
  // 1 (Sunday) becomes 6 and 2 (Monday) becomes 0; values out of range count as Monday.
  f.firstDayOfWeek = first >= 1 && first <= 7 ? (first + 5) % 7 : 0;
  // The texts nl_langinfo_l returned belong to loc, so pointers such as d and symbol must not be
  // read after this.
  freelocale(loc);
  // Runs last, so the source can override what was read. It has no part when a locale service
  // supplies the formats.
  if (AfxDateFormsSource source = g_dateForms.load()) source(&f);
  return f;
}

// The first n characters of a UTF-8 text (the abbreviated names).
std::string Leading(const CString& text, int n) {
  std::string s(static_cast<const char*>(text));
  size_t at = 0;
  for (int i = 0; i < n && at < s.size(); ++i) {
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  }
  return s.substr(0, at);
}

// Pads with zeros but does not cut: 5 at width 2 is "05", 123 stays "123".
std::string Number(int value, int width) {
  std::string digits = std::to_string(value);
  return digits.size() < static_cast<size_t>(width) ? std::string(width - digits.size(), '0') + digits : digits;
}

// A Windows date or time picture applied to t: runs of one letter are the
// fields, text in single quotes ('' is one quote) stays as it is.
std::string ApplyPicture(const std::string& picture, const SYSTEMTIME& t, const AfxLocaleFormats& f) {
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    if (c == '\'') {
      // Copies up to the closing quote, or to the end if there is none. "h 'o''clock'" at 3 gives
      // "3 o'clock".
      for (++i; i < picture.size(); ++i) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            out += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        out += picture[i];
      }
      continue;
    }
    size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    const CString& half = t.wHour < 12 ? f.am : f.pm;
    switch (c) {
      case 'd':
        // SYSTEMTIME counts days from Sunday = 0 and the names start with Monday, so Sunday maps
        // to (0 + 6) % 7 = 6.
        if (n >= 4) out += static_cast<const char*>(f.dayNames[(t.wDayOfWeek + 6) % 7]);
        else if (n == 3) out += Leading(f.dayNames[(t.wDayOfWeek + 6) % 7], 3);
        else out += Number(t.wDay, static_cast<int>(n));
        break;
      case 'M':
        if (n >= 4) out += static_cast<const char*>(f.monthNames[(t.wMonth + 11) % 12]);
        else if (n == 3) out += Leading(f.monthNames[(t.wMonth + 11) % 12], 3);
        else out += Number(t.wMonth, static_cast<int>(n));
        break;
      case 'y':
        // For 2005, y gives 5, yy gives 05, and three or more give 2005.
        if (n == 1) out += std::to_string(t.wYear % 100);
        else if (n == 2) out += Number(t.wYear % 100, 2);
        else out += Number(t.wYear, 4);
        break;
      case 'h': out += Number(hour12, n >= 2 ? 2 : 1); break;
      case 'H': out += Number(t.wHour, n >= 2 ? 2 : 1); break;
      case 'm': out += Number(t.wMinute, n >= 2 ? 2 : 1); break;
      case 's': out += Number(t.wSecond, n >= 2 ? 2 : 1); break;
      case 't': out += n >= 2 ? std::string(static_cast<const char*>(half)) : Leading(half, 1); break;
      default: out.append(n, c); break;
    }
    i += n;
  }
  return out;
}

// A time picture without the fields flags drop, and the separators before them.
std::string DropTimeFields(const std::string& picture, DWORD flags) {
  std::string keep;
  auto dropped = [&](char c) {
    return ((flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) && c == 's') ||
           ((flags & TIME_NOMINUTESORSECONDS) && c == 'm') || ((flags & TIME_NOTIMEMARKER) && c == 't');
  };
  for (size_t i = 0; i < picture.size(); ++i) {
    char c = picture[i];
    if (!dropped(c)) {
      keep += c;
      continue;
    }
    // The separator before a dropped field goes with it (for a day-half
    // marker, the blank before it).
    while (!keep.empty() && !isalpha(static_cast<unsigned char>(keep.back())) && keep.back() != '\'') keep.pop_back();
  }
  return keep;
}

// Size 0 asks for the length, terminator included: "12:30" needs 6. A buffer that is too small
// gets nothing written and the result is 0.
int Deliver(const std::string& text, char* out, int size) {
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (out == nullptr || size < needed) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return needed;
}

// Also guards the callers' arithmetic and name lookups, which rely on these ranges. The weekday is
// taken as given, not worked out from the date.
bool Valid(const SYSTEMTIME* t) {
  return t != nullptr && t->wMonth >= 1 && t->wMonth <= 12 && t->wDay >= 1 && t->wDay <= 31 && t->wDayOfWeek <= 6 &&
         t->wHour <= 23 && t->wMinute <= 59 && t->wSecond <= 59;
}

CString ServiceShortDate() { return AfxGetLocaleFormats().shortDate; }

}  // namespace

// Gives 0 for $1.1, 1 for 1.1$, 2 for $ 1.1 and 3 for 1.1 $.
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
  // Sign position 1 with the symbol after the number and a blank reads row 1, column 2 + 1, which
  // is 8: -1.1 $.
  return codes[signPosition][(symbolFirst ? 0 : 2) + (space ? 1 : 0)];
}

void AfxNotifyLocaleChanged() {
  for (CWnd* top : AfxGetTopLevelWindows()) {
    top->SendMessage(WM_SETTINGCHANGE);
    // The handler may have ended the window, so it is checked again before its children are told.
    if (CWnd::IsWindow(top->GetSafeHwnd())) top->SendMessageToDescendants(WM_SETTINGCHANGE, 0, 0);
  }
}

void AfxSetDateFormsSource(AfxDateFormsSource source) { g_dateForms.store(source); }

int GetDateFormatA(DWORD, DWORD flags, const SYSTEMTIME* date, const char* picture, char* out, int size) {
  if (!Valid(date)) return 0;
  AfxLocaleFormats f = AfxGetLocaleFormats();
  // A picture from the caller wins over DATE_LONGDATE.
  if (picture == nullptr && !(flags & DATE_LONGDATE)) {
    // The short form is a strftime format.
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0; its weekday starts at Sunday = 0, as in
    // SYSTEMTIME.
    t.tm_year = date->wYear - 1900;
    t.tm_mon = date->wMonth - 1;
    t.tm_mday = date->wDay;
    t.tm_wday = date->wDayOfWeek;
    char buffer[128];
    size_t n = strftime(buffer, sizeof buffer, f.shortDate, &t);
    return Deliver(std::string(buffer, n), out, size);
  }
  return Deliver(ApplyPicture(picture != nullptr ? picture : static_cast<const char*>(f.longDate), *date, f), out, size);
}

int GetTimeFormatA(DWORD, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size) {
  if (!Valid(time)) return 0;
  AfxLocaleFormats f = AfxGetLocaleFormats();
  std::string form = picture != nullptr ? picture : static_cast<const char*>(f.timeForm);
  if (flags & TIME_FORCE24HOURFORMAT) {
    for (char& c : form) {
      if (c == 'h') c = 'H';
    }
    // A 24-hour time needs no day half: "h:mm tt" becomes "H:mm", and 15:05 prints as 15:05.
    flags |= TIME_NOTIMEMARKER;
  }
  return Deliver(ApplyPicture(DropTimeFields(form, flags), *time, f), out, size);
}

CLocaleServiceA* AfxSetLocaleService(CLocaleServiceA* service) {
  // Registered even for a null service, since ServiceShortDate goes through AfxGetLocaleFormats
  // and so follows whichever source is in force.
  AfxSetShortDateFormatSource(&ServiceShortDate);
  return g_locale.exchange(service);
}

AfxLocaleFormats AfxGetLocaleFormats() {
  if (CLocaleServiceA* s = g_locale.load()) return s->GetFormats();
  return ReadUserLocale();
}
