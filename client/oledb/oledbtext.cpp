// Wide text and the OEM code page (the client library's encoding kind 4).
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "client/oledb/oledbprovider.h"

namespace {

// Converts between UTF-16 and OEM text, into new memory or into a caller's buffer, and cuts long
// texts at character borders. Each conversion first measures with needed, then runs convert into a
// space known to be large enough. Results in new memory come from malloc and are released with
// free.
constexpr int32_t kUtf16 = 3;
constexpr int32_t kOem = 4;

// Bytes of the converted text with its terminator; -1 when it does not convert.
int32_t needed(int32_t toKind, const void* text, int32_t fromKind) {
  int32_t n = CliConvertEncoding(nullptr, nullptr, 0, nullptr, toKind, text, -1, nullptr, fromKind, nullptr, 2);
  return n > 0 ? n : -1;
}

bool convert(int32_t toKind, void* buffer, int32_t size, const void* text, int32_t fromKind) {
  int32_t n = CliConvertEncoding(nullptr, buffer, size, nullptr, toKind, text, -1, nullptr, fromKind, nullptr, 2);
  return n > 0;
}

// Counts UTF-16 units, so a character stored as a surrogate pair counts as two.
size_t wideLength(const OLECHAR* w) {
  size_t n = 0;
  while (w[n] != 0) ++n;
  return n;
}

}  // namespace

// Returns the length of the wide input in units, not the bytes of the result, or -1 on failure
// with *result null. Null input is treated as empty text.
int32_t WideToOemAlloc(const OLECHAR* wide, char** result) {
  *result = nullptr;
  if (wide == nullptr) wide = u"";
  int32_t n = needed(kOem, wide, kUtf16);
  if (n < 0) return -1;
  char* text = static_cast<char*>(malloc(size_t(n)));
  if (text == nullptr || !convert(kOem, text, n, wide, kUtf16)) {
    free(text);
    return -1;
  }
  *result = text;
  return int32_t(wideLength(wide));
}

int32_t OemToWideAlloc(const char* text, OLECHAR** result) {
  *result = nullptr;
  if (text == nullptr) text = "";
  int32_t n = needed(kUtf16, text, kOem);
  if (n < 0) return -1;
  auto* wide = static_cast<OLECHAR*>(malloc(size_t(n)));
  if (wide == nullptr || !convert(kUtf16, wide, n, text, kOem)) {
    free(wide);
    return -1;
  }
  *result = wide;
  return int32_t(wideLength(wide));
}

bool OemToWide(const char* text, OLECHAR* buffer, size_t units) {
  if (units == 0) return false;
  buffer[0] = 0;
  if (text == nullptr) return true;
  int32_t n = needed(kUtf16, text, kOem);
  // needed reports bytes, terminator included, and a unit has two: a buffer of 10 units takes up
  // to 20 bytes, that is 9 units of text.
  if (n < 0 || size_t(n) > units * 2) return false;
  if (convert(kUtf16, buffer, n, text, kOem)) return true;
  buffer[0] = 0;
  return false;
}

// All or nothing: a text that does not fit leaves an empty buffer and returns false. Null succeeds
// as empty text.
bool WideToOem(const OLECHAR* wide, char* buffer, size_t bytes) {
  if (bytes == 0) return false;
  buffer[0] = 0;
  if (wide == nullptr) return true;
  int32_t n = needed(kOem, wide, kUtf16);
  if (n < 0 || size_t(n) > bytes) return false;
  if (convert(kOem, buffer, n, wide, kUtf16)) return true;
  buffer[0] = 0;
  return false;
}

size_t WholeCharacterPrefix(const char* text, size_t length, size_t max) {
  if (length <= max) return length;
  mbstate_t st{};
  size_t keep = 0;
  while (keep < max) {
    size_t step = mbrlen(text + keep, length - keep, &st);
    // mbrlen reports an invalid or incomplete sequence as a huge size_t, and 0 for a null byte.
    // Both advance by one byte, so the loop always ends.
    if (step == 0 || step > length - keep) step = 1;
    // A character that would cross the limit is left out whole: a one-byte and a two-byte
    // character with max 2 keep 1 byte.
    if (keep + step > max) break;
    keep += step;
  }
  return keep;
}

void CopyTextCut(char* buffer, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = text != nullptr ? strlen(text) : 0;
  // One byte is reserved for the terminator. Null text has length 0, which returns before the
  // pointer is read.
  n = WholeCharacterPrefix(text, n, size - 1);
  if (n > 0) memcpy(buffer, text, n);
  buffer[n] = 0;
}
