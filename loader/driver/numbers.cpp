// Number checks of the row conversions: a field's number text encoded as an
// engine decimal and fitted to its column.
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "loader/base/base.h"
#include "loader/driver/units.h"
#include "loader/script/enf.h"

namespace loader {

namespace {

// An integer class's range by its precision, encoded once: the ranges
// SQL INSERT accepts, SMALLINT -32767..32767, INTEGER
// -2147483647..2147483647, UNSIGNED 0..2^63-3. Outside them the server
// stores a value it cannot give back (the most negative of a width, a
// negative UNSIGNED) or a value-coded domain alters it, so a load refuses
// them as out of range.
struct Bounds {
  CNUM low[kEncodedTextSize] = {}, high[kEncodedTextSize] = {};
  Bounds(int64_t lo, int64_t hi) {
    EnfFromInt64(low, lo);
    EnfFromInt64(high, hi);
  }
};
const Bounds& IntegerBounds(int32_t precision, uint32_t typeClass) {
  static const Bounds small(-INT16_MAX, INT16_MAX), regular(-INT32_MAX, INT32_MAX), wide(0, INT64_MAX - 2);
  if (typeClass != 2) return wide;
  return precision == 10 ? regular : small;
}

}  // namespace

int32_t CheckEncodedValue(const char* text, int32_t length, const ColumnCheck& column) {
  if (static_cast<unsigned char>(text[0]) == 0x7F) return column.nullable ? 0 : 32507;
  const uint32_t c = column.typeClass;
  if (c == 1 || c == 32 || c == 64) return length > column.limit ? 32504 : 0;
  const auto* value = reinterpret_cast<const CNUM*>(text);
  CNUM fitted[kEncodedTextSize] = {};
  MSTAT st;
  if (c == 4) st = EnfFit(fitted, value, static_cast<uint32_t>(column.limit), static_cast<uint32_t>(column.scale));
  else if (c == 8) st = EnfFit(fitted, value, 0, static_cast<uint32_t>(column.limit > 0 ? column.limit : 15));
  else st = EnfFit(fitted, value, static_cast<uint32_t>(column.limit), 0);
  if (st & (MS_UNDEF | MS_OVERFLOW)) return 32505;
  if (c == 2 || c == 16) {
    const Bounds& b = IntegerBounds(column.limit, c);
    const CNUM* low = b.low;
    const CNUM* high = b.high;
    // The encoding orders as its unsigned bytes.
    const char* v = reinterpret_cast<const char*>(fitted);
    if (strcmp(v, reinterpret_cast<const char*>(low)) < 0 || strcmp(v, reinterpret_cast<const char*>(high)) > 0)
      return 32506;
  }
  return 0;
}

int32_t ConvertNumericField(const ColumnCheck& column, char* out, const char* text, int32_t* length) {
  char number[kEncodedTextSize + 1];
  int32_t n = *length < kEncodedTextSize ? *length : kEncodedTextSize;
  if (n < 0) n = 0;
  memcpy(number, text, static_cast<size_t>(n));
  number[n] = 0;
  DropExponentZeros(number);
  if (*length > kEncodedTextSize || ParseNumberText(number) == 0) return 95;
  memset(out, 0, kEncodedTextSize);
  if (EnfFromText(reinterpret_cast<CNUM*>(out), number) != 0) return 95;
  int32_t rc = CheckEncodedValue(out, 0, column);
  if (rc == 32505) return 96;
  if (rc == 32506) return 97;
  // The value the column keeps is the fitted one, rounded half away from
  // zero as SQL INSERT rounds it: every load path stores that, so 1.5 in an
  // integer column is 2 and -0.4 is 0 (not a negative the server reads as
  // out of range), wherever the text goes next.
  const uint32_t c = column.typeClass;
  if (c == 2 || c == 4 || c == 16) {
    auto* value = reinterpret_cast<CNUM*>(out);
    EnfFit(value, value, static_cast<uint32_t>(column.limit), c == 4 ? static_cast<uint32_t>(column.scale) : 0);
  }
  *length = static_cast<int32_t>(strnlen(out, kEncodedTextSize));
  return 0;
}

namespace {

// The decimal exponent of the significant-digits text EnfToText writes
// ("d.ddd" then "E", a sign and three digits).
int32_t ExponentOf(const char* text) {
  const char* e = strchr(text, 'E');
  return e ? static_cast<int32_t>(strtol(e + 1, nullptr, 10)) : 0;
}

// "d.dddE+xxx" without its blank and the mantissa's trailing zeros.
int32_t ShortExponentText(const char* text, char* out, int32_t room) {
  while (*text == ' ') ++text;
  const char* e = strchr(text, 'E');
  size_t mantissa = e ? static_cast<size_t>(e - text) : strlen(text);
  if (memchr(text, '.', mantissa)) {
    while (mantissa > 0 && text[mantissa - 1] == '0') --mantissa;
    if (mantissa > 0 && text[mantissa - 1] == '.') --mantissa;
  }
  const int n = snprintf(out, static_cast<size_t>(room), "%.*s%s", static_cast<int>(mantissa), text, e ? e : "");
  return n < 0 || n >= room ? -1 : n;
}

}  // namespace

void DropExponentZeros(char* number) {
  if (char* e = strpbrk(number, "eE")) {
    char* d = e + 1 + (e[1] == '+' || e[1] == '-');
    char* from = d;
    while (from[0] == '0' && from[1] >= '0' && from[1] <= '9') ++from;
    memmove(d, from, strlen(from) + 1);
  }
}

int32_t FitFloatText(bool single, int32_t digits, const char* text, int32_t length, char* out, int32_t room,
                     int32_t* outLength) {
  constexpr int32_t kRoom = 512;
  char number[kRoom];
  if (length < 0) length = 0;
  if (length >= kRoom) return 96;
  memcpy(number, text, static_cast<size_t>(length));
  number[length] = 0;
  DropExponentZeros(number);
  if (ParseNumberText(number) == 0) return 95;
  CNUM value[kEncodedTextSize] = {};
  const MSTAT parsed = EnfFromText(value, number);
  if (parsed & MS_UNDEF) return 95;
  if (parsed & (MS_OVERFLOW | MS_UNDERFLOW)) return 96;
  // FLOAT and DOUBLE PRECISION: the literal's 16 digits first; FLOAT(n):
  // its n digits once. Then the range SQL reads.
  if (digits < 0 || digits > 50) digits = 0;  // FLOAT(n) has 1 to 50
  const uint32_t first = single || digits == 0 ? 16 : static_cast<uint32_t>(digits);
  if (EnfFit(value, value, 0, first) & (MS_UNDEF | MS_OVERFLOW)) return 96;
  char fitted[kEncodedTextSize * 2 + 16];
  if (EnfToText(fitted, value, 0, first) != 0) return 96;
  const bool zero = strspn(fitted, " -0.") == strcspn(fitted, "E");
  const int32_t exponent = ExponentOf(fitted);
  if (!zero && (exponent < -123 || exponent > 123)) return 96;
  int32_t n = -1;
  if (single) {
    double d = strtod(fitted, nullptr);
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return 96;
    if (std::fabs(d) < FLT_MIN) d = 0;
    n = snprintf(out, static_cast<size_t>(room), "%.5e", static_cast<double>(static_cast<float>(d)));
    if (n >= room) n = -1;
  } else {
    if (digits == 0) {
      if (EnfFit(value, value, 0, 15) & (MS_UNDEF | MS_OVERFLOW)) return 96;
      if (EnfToText(fitted, value, 0, 15) != 0) return 96;
    }
    n = ShortExponentText(fitted, out, room);
  }
  if (n < 0) return 96;
  *outLength = n;
  return 0;
}

int NormalizeNumber(char* text, int length, int width) { return FitNumberText(text, length, width); }

}  // namespace loader
