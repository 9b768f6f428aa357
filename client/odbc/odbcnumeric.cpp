// SQL_NUMERIC_STRUCT arithmetic (text to the 128-bit magnitude and back),
// the C type sizes and the ASCII digit copy that the parameter conversion
// shares. The magnitude is computed with the compiler's 128-bit integers:
// no lookup tables, so nothing to build once between threads.
#include <cctype>
#include <cstring>

#include "client/odbc/odbcdriver.h"

namespace {

using u128 = unsigned __int128;
// Every 38-digit number fits 128 bits, since 10^38 - 1 is below 2^128 (about 3.4 * 10^38); 39
// digits may not.
constexpr int32_t kMaxNumericDigits = 38;

// The lowest byte comes first, so the loop starts at byte 15: 0x39, 0x30 and zeros give 0x3039,
// 12345.
u128 loadMagnitude(const uint8_t bytes[16]) {
  u128 v = 0;
  for (int32_t i = 15; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

}  // namespace

// ConvertParameterToServer takes this size as the element width when the descriptor gives no octet
// length; 0 means no fixed size and leaves the descriptor's own value in force.
int32_t CTypeSize(int32_t cType) {
  switch (cType) {
    case SQL_C_NUMERIC:
      return int32_t(sizeof(SQL_NUMERIC_STRUCT));
    case SQL_C_FLOAT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      return 4;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return 8;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
      return 6;
    case SQL_C_TYPE_TIMESTAMP:
      return int32_t(sizeof(SQL_TIMESTAMP_STRUCT));
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 2;
    default:
      return 0;
  }
}

// Returns the characters copied, up to the first zero unit, or -1 once 22003 is posted.
int32_t CopyAsciiDigits(DiagArea* area, int32_t number, char* buffer, int32_t size,
                        const void* source, int32_t sourceBytes, int32_t unit, bool terminate) {
  auto* src = static_cast<const uint8_t*>(source);
  int32_t limit = terminate ? size - 1 : size;
  int32_t units = unit == 2 ? sourceBytes / 2 : sourceBytes;
  int32_t count = 0;
  while (count < limit && count < units) {
    uint32_t c = unit == 2 ? uint32_t(src[2 * count] | src[2 * count + 1] << 8) : src[count];
    if (c == 0) break;
    // The whole unit is tested as well as its low byte: U+0130 ends in 0x30 and would otherwise
    // pass as '0'.
    if ((c & 0xFF) > 126 || c > 0xFF) {
      DiagPost(area, kState22003, nullptr, nullptr, number);
      return -1;
    }
    buffer[count++] = char(c);
  }
  // Without `terminate` a full buffer gets no zero, so callers must rely on the count.
  if (count < size) buffer[count] = 0;
  return count;
}

// Expects nothing but '0' to '9', at most 38 of them. "300" gives the bytes 0x2C, 0x01, then
// zeros.
void DecimalTextToBinary128(const char* digits, int32_t count, uint8_t out[16]) {
  u128 v = 0;
  for (int32_t i = 0; i < count; ++i) v = v * 10 + u128(digits[i] - '0');
  for (int32_t i = 0; i < 16; ++i) out[i] = uint8_t(v >> (8 * i));
}

// `out` needs 39 bytes: 38 digits and the zero.
void Binary128ToDecimalText(const uint8_t value[16], char* out) {
  u128 v = loadMagnitude(value);
  char reversed[40];
  int32_t n = 0;
  while (v != 0 && n < 40) {
    reversed[n++] = char('0' + int32_t(v % 10));
    v /= 10;
  }
  if (n == 0 || n > kMaxNumericDigits) {
    std::strcpy(out, "0");
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  out[n] = 0;
}

void NumericStructFromText(SQL_NUMERIC_STRUCT* out, int32_t precision, int32_t scale,
                           const char* text) {
  if (scale != 0) scale = scale < -127 ? -127 : scale > 127 ? 127 : scale;
  // Neither given means no limit was asked for; a scale left at 0 would end "1.5" at its point.
  if (scale == 0 && precision == 0) scale = 127;
  if (precision <= 0 || precision >= 128) precision = 127;
  // The short path below writes eight bytes of val and relies on the rest being zero.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  const char* p = text ? text : "";
  while (*p == ' ') ++p;
  out->sign = *p == '-' ? 0 : 1;

  char digits[256];
  int32_t n = 0, fraction = 0;
  bool inFraction = false;
  for (int32_t i = 0; i < 255 && p[i]; ++i) {
    char c = p[i];
    if (c == '.') {
      if (scale <= 0 || inFraction) break;
      inFraction = true;
      continue;
    }
    if (c < '0' || c > '9') continue;
    if (inFraction) {
      if (fraction >= scale) break;  // further digits are dropped, not rounded
      ++fraction;
    }
    // The fraction is counted before this skip, so "0.05" keeps the digit 5 with scale 2.
    if (n == 0 && c == '0') continue;  // a leading zero carries nothing
    digits[n++] = c;
  }
  while (fraction > 0 && n > 0 && digits[n - 1] == '0') --n, --fraction;
  if (n == 0) {
    out->precision = 1;
    out->scale = 0;
    return;
  }
  int32_t finalScale = fraction;
  // Dropping low digits lowers the scale by as many: "123.45" at precision 4 becomes 1234 with
  // scale 1.
  if (n > precision) {
    finalScale -= n - precision;
    n = precision;
  }
  // More than the struct holds: the leading digits stay, as for precision.
  if (n > kMaxNumericDigits) {
    finalScale -= n - kMaxNumericDigits;
    n = kMaxNumericDigits;
  }
  // A negative scale is turned back into integer zeros while there is room; a 40-digit integer
  // already fills all 38 places and keeps scale -2.
  while (finalScale < 0 && n < kMaxNumericDigits) {
    digits[n++] = '0';
    ++finalScale;
  }
  if (finalScale < -127) finalScale = -127;
  out->precision = SQLCHAR(n);
  out->scale = SQLSCHAR(finalScale);
  // Eighteen digits stay below 2^63, so 64-bit parsing is enough.
  if (n <= 18) {
    digits[n] = 0;
    int64_t v = 0;
    CliParseInt64(&v, digits);
    for (int32_t i = 0; i < 8; ++i) out->val[i] = SQLCHAR(uint64_t(v) >> (8 * i));
  } else {
    DecimalTextToBinary128(digits, n, out->val);
  }
}

// A positive `scale` overrides the struct's. With the struct's own scale the longest text takes
// 170 bytes, zero included: sign, 38 digits, 128 zeros and ".0".
void NumericStructToText(char* buffer, const SQL_NUMERIC_STRUCT* value, int32_t scale) {
  if (scale <= 0) scale = value->scale;
  char digits[48];
  Binary128ToDecimalText(value->val, digits);
  int32_t count = int32_t(std::strlen(digits));
  char* w = buffer;
  if (value->sign == 0) *w++ = '-';
  // Digits "5" at scale 3 need two filler zeros: "0.005".
  if (scale > 0 && scale >= count) {
    *w++ = '0';
    *w++ = '.';
    for (int32_t i = 0; i < scale - count; ++i) *w++ = '0';
    std::memcpy(w, digits, size_t(count));
    w += count;
  } else if (scale > 0) {
    // "12345" at scale 2 splits into "123" and "45".
    std::memcpy(w, digits, size_t(count - scale));
    w += count - scale;
    *w++ = '.';
    std::memcpy(w, digits + count - scale, size_t(scale));
    w += scale;
  } else {
    // "12" at scale -3 becomes "12000.0"; a zero gets no extra zeros and stays "0.0".
    std::memcpy(w, digits, size_t(count));
    w += count;
    // A negative scale stands for trailing zeros of the integer.
    for (int32_t i = 0; i < -scale && !(count == 1 && digits[0] == '0'); ++i) *w++ = '0';
    *w++ = '.';
    *w++ = '0';
  }
  *w = 0;
}
