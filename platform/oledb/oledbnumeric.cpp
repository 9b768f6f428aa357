/*
 * Turns a 16-byte magnitude and a scale into decimal text with integer arithmetic alone, so no
 * digit is rounded. UInt128ToDecimal produces the bare digits; NumericToText calls it, then adds
 * the sign and places the point.
 */
#include "platform/oledb/oledbnumeric.h"

#include <cstring>
#include <cstdio>

int UInt128ToDecimal(const BYTE magnitude[16], char* text) {
  // Exact digits in chunks of 19 (each fits 64 bits), most significant first.
  unsigned __int128 m = 0;
  for (int i = 15; i >= 0; --i) m = m << 8 | magnitude[i];
  constexpr uint64_t kChunk = 10000000000000000000ull;  // 10^19
  // Three chunks suffice: a 128-bit value has at most 39 digits, and three chunks hold 57.
  uint64_t chunks[3];
  int n = 0;
  do {
    chunks[n++] = uint64_t(m % kChunk);
    m /= kChunk;
  } while (m != 0);
  char buf[64];
  int len = snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(chunks[n - 1]));
  // Lower chunks are padded to 19 digits; without that, 10^19 would print as 10.
  for (int k = n - 2; k >= 0; --k)
    len += snprintf(buf + len, sizeof buf - size_t(len), "%019llu", static_cast<unsigned long long>(chunks[k]));
  if (len > 38 || (len == 1 && buf[0] == '0')) {
    text[0] = '0';
    text[1] = 0;
    return 1;
  }
  memcpy(text, buf, size_t(len) + 1);
  return len;
}

int NumericToText(const DB_NUMERIC& value, int scale, char* text) {
  if (scale <= 0) scale = value.scale;
  char digits[66];
  int d = UInt128ToDecimal(value.val, digits);
  int n = 0;
  if (value.sign == 0) text[n++] = '-';
  // Digits 123 at scale 5 give 0.00123: two zeros fill the gap.
  if (scale >= d) {
    text[n++] = '0';
    text[n++] = '.';
    for (int i = 0; i < scale - d; ++i) text[n++] = '0';
    memcpy(text + n, digits, size_t(d));
    n += d;
  } else if (scale == 0) {
    memcpy(text + n, digits, size_t(d));
    n += d;
    text[n++] = '.';
    text[n++] = '0';
  } else {
    // Digits 12345 at scale 2 split into 123 and 45.
    memcpy(text + n, digits, size_t(d - scale));
    n += d - scale;
    text[n++] = '.';
    memcpy(text + n, digits + d - scale, size_t(scale));
    n += scale;
  }
  text[n] = 0;
  return n;
}
