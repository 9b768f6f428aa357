// Helpers shared by the date, time and decimal pictures.
#include "client/library/support/clipicture.h"

#include <cstring>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What a picture setting holds: nothing, a single name, or a picture.
struct CliPicSetting {
  enum Kind { kEmpty, kName, kPicture } kind;
  char name[kCliTokenTextSize];
};

// The first token decides; a token error is returned.
int32_t CliPicReadSetting(const char* setting, CliPicSetting* out) {
  out->kind = CliPicSetting::kPicture;
  out->name[0] = '\0';
  if (!setting) {
    out->kind = CliPicSetting::kEmpty;
    return 0;
  }
  int32_t pos = 0;
  char token[kCliTokenTextSize];
  int32_t kind = CliSqlNextToken(token, setting, &pos);
  if (kind < 0) return kind;
  if (kind == kCliTokenEnd) {
    out->kind = CliPicSetting::kEmpty;
    return 0;
  }
  if (kind != kCliTokenIdentifier && kind != kCliTokenQuotedIdentifier) return 0;
  char rest[kCliTokenTextSize];
  int32_t after = pos;
  if (CliSqlNextToken(rest, setting, &after) != kCliTokenEnd || setting[after - 1] == ';') return 0;
  out->kind = CliPicSetting::kName;
  std::memcpy(out->name, token, std::strlen(token) + 1);
  return 0;
}

}  // namespace

void CliPicCopy(char* out, const char* text, int32_t size) {
  int32_t n = CliStrnLen(text, size - 1);
  std::memcpy(out, text, static_cast<size_t>(n));
  out[n] = '\0';
}

char* CliPicNumberAny(char* out, int64_t value, int32_t width) {
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (u >= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * u, 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (value < 0) {
    *out++ = '-';
    --width;
  }
  for (int32_t i = static_cast<int32_t>(end - p); i < width; ++i) *out++ = '0';
  while (p < end) *out++ = *p++;
  *out = '\0';
  return out;
}

bool CliPicNameEqual(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (asciiLower(*a) != asciiLower(*b)) return false;
  return *a == *b;
}

bool CliPicPrefixEqual(const char* text, const char* name, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (text[i] == '\0' || asciiLower(text[i]) != asciiLower(name[i])) return false;
  return true;
}

int32_t CliPicPrefixBytes(const char* name, int32_t characters) {
  int32_t length = static_cast<int32_t>(std::strlen(name));
  if (!CliCodesetIsUtf8()) return length < characters ? length : characters;
  int32_t p = 0;
  for (int32_t c = 0; c < characters && p < length; ++c) {
    ++p;
    while (p < length && (static_cast<unsigned char>(name[p]) & 0xC0) == 0x80) ++p;
  }
  return p;
}

int32_t CliPicLookup(char* out, const char* section, const char* key) {
  int32_t r = CliConfigGetString(out, section, key);
  if (r != -103) return r;
  char path[kCliPathSize];
  char scratch[kCliIniArgSize];
  if (CliIniPathGet(path, 1) >= 0 &&
      CliIniLookupV(scratch, sizeof scratch, path, section, key, 1) == -104)
    return -104;
  return r;
}

int32_t CliPicReadKey(char* slot, int32_t size, const char* section, const char* key) {
  char value[kCliIniArgSize];
  int32_t r = CliPicLookup(value, section, key);
  if (r == -104) return 0;
  if (r < 0) return r;
  CliPicCopy(slot, value, size);
  return 1;
}

int32_t CliPicResolve(const char* setting, void* record, CliPicApply apply, std::string* section) {
  section->clear();
  CliPicSetting s;
  int32_t r = CliPicReadSetting(setting, &s);
  if (r < 0) return r;
  if (s.kind == CliPicSetting::kEmpty) return apply(record, "iso") ? 1 : 0;
  if (s.kind == CliPicSetting::kPicture) return 0;
  if (apply(record, s.name)) return 1;
  std::string name = "PICTURE " + std::string(s.name);
  char value[kCliIniArgSize];
  r = CliPicLookup(value, name.c_str(), "REGION");
  if (r >= -103 && r <= -101) return 0;  // no such section: the name is a picture
  if (r < 0 && r != -104) return r;
  if (!apply(record, r == -104 ? "iso" : value)) return -106;
  *section = name;
  return 1;
}

bool CliPicFromFormat(const char* format, const CliPicConversion* table, int32_t count,
                      std::string* out) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out->push_back(*p);
      continue;
    }
    ++p;
    int32_t i = 0;
    while (i < count && table[i].letter != *p) ++i;
    if (i == count) return false;
    *out += table[i].picture;
  }
  return out->size() < kCliPictureSize;
}
