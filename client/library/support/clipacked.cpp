// Packed decimals: p digits two per byte, high nibble first, then a sign
// nibble (C positive, D negative), in p / 2 + 1 bytes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"

namespace {

constexpr int32_t kBad = -5;

int32_t precisionOf(int32_t sqllen) { return (sqllen >> 8) & 0xFF; }
int32_t scaleOf(int32_t sqllen) { return sqllen & 0xFF; }
int32_t bytesOf(int32_t precision) { return precision / 2 + 1; }

bool isSign(int32_t nibble) { return nibble >= 0xA; }

// Bytes of a packed value: up to and including the byte that carries the
// sign nibble, looking no further than `most` bytes; 0 when none does.
int32_t packedLength(const uint8_t* packed, int32_t most) {
  for (int32_t i = 0; i < most; ++i)
    if (isSign(packed[i] & 0x0F)) return i + 1;
  return 0;
}

// Writes `digits` (values 0..9, most significant first) right-aligned in
// the p / 2 + 1 bytes, with the sign nibble last.
void place(const std::string& digits, bool negative, int32_t precision, uint8_t* packed) {
  int32_t bytes = bytesOf(precision);
  int32_t nibbles = 2 * bytes;
  std::memset(packed, 0, static_cast<size_t>(bytes));
  bool zero = digits.find_first_not_of('\0') == std::string::npos;
  uint8_t sign = negative && !zero ? 0x0D : 0x0C;  // no negative zero
  packed[bytes - 1] = sign;
  int32_t at = nibbles - 2;
  for (auto it = digits.rbegin(); it != digits.rend() && at >= 0; ++it, --at) {
    uint8_t d = static_cast<uint8_t>(*it);
    packed[at / 2] |= at % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
  }
}

}  // namespace

int32_t CliDigitsToPacked(const char* digits, int32_t integerDigits, int32_t negative,
                          int32_t sqllen, uint8_t* packed) {
  int32_t p = precisionOf(sqllen), s = scaleOf(sqllen);
  int32_t keep = integerDigits + s;
  if (keep > p) return kBad;
  int32_t given = digits ? static_cast<int32_t>(std::strlen(digits)) : 0;
  std::string kept;
  if (keep >= 0) {
    kept.assign(static_cast<size_t>(keep), '\0');
    for (int32_t i = 0; i < keep && i < given; ++i) kept[static_cast<size_t>(i)] = static_cast<char>(digits[i] - '0');
    // Round half up on the first dropped digit.
    if (keep < given && digits[keep] >= '5') {
      int32_t i = keep - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == 9) kept[static_cast<size_t>(i--)] = 0;
      if (i >= 0) {
        ++kept[static_cast<size_t>(i)];
      } else {
        kept.insert(kept.begin(), '\1');
        // Counted in digits: for an even p the spare nibble would otherwise
        // take the carry and 99.995 would fit DECIMAL(4,2).
        if (static_cast<int32_t>(kept.size()) > p) return kBad;
      }
    }
  }
  place(kept, negative != 0, p, packed);
  return 1;
}

int32_t CliTextToPacked(const char* text, int32_t sqllen, uint8_t* packed) {
  if (!text) return kBad;
  bool negative = false;
  bool anyDigit = false;
  const char* c = text;
  while (*c == ' ' || *c == '$' || *c == '+' || *c == '0' || *c == '-') {
    if (*c == '-') negative = true;
    if (*c == '0') anyDigit = true;
    ++c;
  }
  std::string digits;
  int32_t integerDigits = 0;
  bool inFraction = false;
  // The whole text is read: a character beyond any length limit still
  // decides whether the text is a number.
  for (; *c; ++c) {
    if (*c >= '0' && *c <= '9') {
      anyDigit = true;
      digits.push_back(*c);
      if (!inFraction) ++integerDigits;
    } else if (*c == ' ' || *c == ',') {
    } else if (*c == '-') {
      negative = true;
      while (c[1] == ' ' || c[1] == ',' || (c[1] == '0' && digits.empty() && !inFraction)) ++c;
    } else if (*c == '.' && !inFraction) {
      inFraction = true;
    } else {
      return kBad;
    }
  }
  if (!anyDigit) return kBad;
  int32_t s = scaleOf(sqllen);
  int32_t fractionDigits = static_cast<int32_t>(digits.size()) - integerDigits;
  if (fractionDigits < s) digits.append(static_cast<size_t>(s - fractionDigits), '0');
  return CliDigitsToPacked(digits.c_str(), integerDigits, negative, sqllen, packed);
}

int32_t CliPackedToText(const uint8_t* packed, int32_t sqllen, char* text) {
  text[0] = '\0';
  if (sqllen == 0) return 0;
  int32_t p = precisionOf(sqllen), s = scaleOf(sqllen);
  if (p < s) return kBad;
  int32_t bytes = bytesOf(p);
  int32_t sign = packed[bytes - 1] & 0x0F;
  if (sign != 0x0C && sign != 0x0D) return kBad;
  int32_t nibbles = 2 * bytes;
  // Every DECIMAL of a fetched block comes through here: no allocation.
  char digits[256];
  for (int32_t i = 0, at = nibbles - 1 - p; at < nibbles - 1; ++at, ++i) {
    int32_t d = at % 2 == 0 ? packed[at / 2] >> 4 : packed[at / 2] & 0x0F;
    if (d > 9) return kBad;
    digits[i] = static_cast<char>('0' + d);
  }
  int32_t integer = p - s;
  int32_t first = 0;
  while (first < integer && digits[first] == '0') ++first;
  bool zeroInteger = first == integer;
  char* out = text;
  if (sign == 0x0D && !(zeroInteger && s == 1 && digits[p - 1] == '0')) *out++ = '-';
  if (zeroInteger) *out++ = '0';
  std::memcpy(out, digits + first, static_cast<size_t>(integer - first));
  out += integer - first;
  if (s > 0) {
    *out++ = '.';
    std::memcpy(out, digits + integer, static_cast<size_t>(s));
    out += s;
  }
  *out = '\0';
  return 0;
}

int32_t CliDoubleToPacked(double value, int32_t sqllen, uint8_t* packed) {
  int32_t p = precisionOf(sqllen), s = scaleOf(sqllen);
  if (!std::isfinite(value) || p < s) return kBad;
  int32_t mantissaDigits = p - 1 < 15 ? p - 1 : 15;
  if (mantissaDigits < 0) mantissaDigits = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", mantissaDigits, value);
  std::string mantissa;
  const char* c = text;
  if (*c == '-') ++c;
  for (; *c && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') mantissa.push_back(static_cast<char>(*c - '0'));
  int32_t exponent = *c == 'e' ? std::atoi(c + 1) : 0;
  bool zero = value == 0.0;
  int32_t integerDigits = zero ? p - s : exponent + 1;
  if (integerDigits > p - s) return kBad;
  int32_t lead = p - s - integerDigits;
  std::string digits(static_cast<size_t>(p), '\0');
  for (int32_t k = 0; k < p; ++k) {
    int32_t m = k - lead;
    if (!zero && m >= 0 && m < static_cast<int32_t>(mantissa.size())) digits[static_cast<size_t>(k)] = mantissa[static_cast<size_t>(m)];
  }
  place(digits, value < 0, p, packed);
  return 0;
}

int32_t CliPackedAlign(uint8_t* packed, int32_t precision) {
  int32_t bytes = bytesOf(precision);
  int32_t length = packedLength(packed, bytes);
  if (length == 0) return kBad;
  int32_t added = bytes - length;
  if (added > 0) {
    std::memmove(packed + added, packed, static_cast<size_t>(length));
    std::memset(packed, 0, static_cast<size_t>(added));
  }
  return added;
}

int32_t CliPackedStrip(uint8_t* packed) {
  int32_t removed = 0;
  while (removed < 64 && packed[removed] == 0) ++removed;
  if (removed > 0) {
    int32_t length = packedLength(packed + removed, 64);
    std::memmove(packed, packed + removed, static_cast<size_t>(length));
  }
  return removed;
}

int32_t CliPackedFixZero(uint8_t* packed) {
  if ((packed[0] >> 4) == 0 && isSign(packed[0] & 0x0F)) {
    packed[0] = 0x0C;
    return 0;
  }
  return 1;
}
