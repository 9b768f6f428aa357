#include "platform/win/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstring>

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
  freelocale(loc);
  return f;
}

}  // namespace

CLocaleServiceA* AfxSetLocaleService(CLocaleServiceA* service) { return g_locale.exchange(service); }

AfxLocaleFormats AfxGetLocaleFormats() {
  if (CLocaleServiceA* s = g_locale.load()) return s->GetFormats();
  return ReadUserLocale();
}
