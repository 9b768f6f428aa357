// Checked number parsing and the fixed layout of floating-point text.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/library/clisupport.h"

int32_t CliParseInt64(int64_t* value, const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  // strtoll leaves errno alone on success, hence the reset to 0 before it. Text after the digits
  // is accepted: "42abc" gives 42.
  if (errno == ERANGE || errno == EINVAL || end == text) return 0;
  if (value) *value = v;
  return 1;
}

int32_t CliParseDouble(double* value, const char* text) {
  if (!text) return 0;
  while (*text == ' ') ++text;
  if (*text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // No digits at all is no number either ("abc" is not 0).
  if (end == text) return 0;
  // Refuses values too small to represent, such as "1e-400", while a true "0.0" passes because
  // errno stays 0. A tiny result that is not zero is kept.
  if (v == 0.0 && (errno == ERANGE || errno == EINVAL)) return 0;
  if (v == HUGE_VAL || v == -HUGE_VAL) return 0;
  if (value) *value = v;
  return 1;
}

// Rewrites scientific text in place, so the buffer must hold width + 1 bytes. Surplus fraction
// digits are cut, not rounded.
int32_t CliNormalizeFloatText(char* text, int32_t width, int32_t precision, int32_t mode) {
  if (!text || width < 0) return 0;
  if (width == 0) {
    text[0] = '\0';
    return 1;
  }
  char expSign = '+';
  int32_t exponent = 0;
  char* e = std::strpbrk(text, "eE");
  if (e) {
    if (e[1] != '-' && e[1] != '+') return 0;
    expSign = e[1];
    int32_t digits = 0;
    const char* p = e + 2;
    // Stops after four digits, which is enough to detect and refuse an exponent of more than three
    // and keeps the sum small.
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
      exponent = exponent * 10 + (*p - '0');
      ++p, ++digits;
    }
    if (digits < 1 || digits > 3 || *p != '\0') return 0;
  }
  bool twoDigits = mode == 1 && exponent < 100;
  // Sign, digit, point, "e", exponent sign and two or three exponent digits take 7 or 8 places;
  // the rest is for the fraction. With width 12, mode 1 and precision 3, "-1.23456e+05" leaves 5
  // places, shows 3 and becomes "-1.234e+05".
  int32_t available = width - (twoDigits ? 7 : 8);
  if (available < 0 || available > 30) return 0;

  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  char lead = *p++;
  // Exactly one digit may stand before the point, so "12.5" is refused.
  if (*p != '\0' && *p != 'e' && *p != 'E' && *p != '.') return 0;
  // The digits are copied aside because the output overwrites the same buffer; the zeros pad a
  // short fraction.
  char fraction[31];
  std::memset(fraction, '0', 30);
  fraction[30] = '\0';
  if (*p == '.') {
    ++p;
    int32_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      if (n < 30) fraction[n++] = *p;
      ++p;
    }
    if (*p != '\0' && *p != 'e' && *p != 'E') return 0;
  }
  int32_t shown = precision < available ? precision : available;
  char* w = text;
  *w++ = negative ? '-' : ' ';
  *w++ = lead;
  if (shown >= 1) {
    *w++ = '.';
    std::memcpy(w, fraction, static_cast<size_t>(shown));
    w += shown;
  }
  *w++ = 'e';
  *w++ = expSign;
  if (!twoDigits) *w++ = static_cast<char>('0' + exponent / 100);
  *w++ = static_cast<char>('0' + exponent / 10 % 10);
  *w++ = static_cast<char>('0' + exponent % 10);
  *w = '\0';
  return 1;
}
