// Text codec primitives.
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"

#include <cstring>
#include <type_traits>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"

namespace Atomic::Codec {

uint32_t Utf8Length(uint32_t c) {
  if (c <= 0x7F) return 1;
  if (c <= 0x7FF) return 2;
  if (c <= 0xFFFF) return 3;
  if (c <= 0x1FFFFF) return 4;
  if (c <= 0x3FFFFFF) return 5;
  if (c <= 0x7FFFFFFF) return 6;
  return 0;
}

uint32_t Utf8Encode(uint32_t c, uint8_t* out) {
  uint32_t n = Utf8Length(c);
  if (n == 0) return 0;
  if (n == 1) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  static constexpr uint8_t lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (uint32_t i = n - 1; i > 0; i--) {
    out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<uint8_t>(lead[n] | c);
  return n;
}

uint32_t Utf8Decode(const uint8_t*& position, uint32_t& budget) {
  if (budget == 0) return NoChar;
  uint8_t b = position[0];
  uint32_t n;
  uint32_t value;
  if (b < 0x80) {
    position += 1;
    budget -= 1;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, value = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, value = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, value = b & 0x07;
  } else if ((b & 0xFC) == 0xF8) {
    n = 5, value = b & 0x03;
  } else if ((b & 0xFE) == 0xFC) {
    n = 6, value = b & 0x01;
  } else {
    return NoChar;
  }
  if (budget < n) return NoChar;
  for (uint32_t i = 1; i < n; i++) value = value << 6 | (position[i] & 0x3F);
  position += n;
  budget -= n;
  return value;
}

uint32_t Utf8Peek(const uint8_t* position) {
  uint32_t budget = 8;
  return Utf8Decode(position, budget);
}

namespace {

// The units of c: one, or the pair of 28-bit arithmetic the decoders undo.
uint32_t Units(uint32_t c, uint16_t* units) {
  if (c < 0x10000) {
    units[0] = static_cast<uint16_t>(c);
    return 1;
  }
  uint32_t d = c - 0x10000;
  units[0] = static_cast<uint16_t>(0xD800 | ((d & 0xFFC00) >> 10));
  units[1] = static_cast<uint16_t>(0xDC00 | (d & 0x3FF));
  return 2;
}

uint32_t Utf16Decode(const uint8_t*& position, uint32_t& budget, uint16_t (*read)(const uint8_t*)) {
  if (budget < 2) return NoChar;
  uint32_t u = read(position);
  if (u < 0xD800 || u > 0xDFFF) {
    position += 2;
    budget -= 2;
    return u;
  }
  if (budget < 4) return NoChar;
  uint32_t v = read(position + 2);
  position += 4;
  budget -= 4;
  return ((u & 0x3FF) << 10 | (v & 0x3FF)) + 0x10000;
}

}  // namespace

uint32_t Utf16EncodeLE(uint32_t c, uint8_t* out) {
  uint16_t units[2];
  uint32_t n = Units(c, units);
  for (uint32_t i = 0; i < n; i++) {
    out[2 * i] = static_cast<uint8_t>(units[i]);
    out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  return n;
}

uint32_t Utf16EncodeBE(uint32_t c, uint8_t* out) {
  uint16_t units[2];
  uint32_t n = Units(c, units);
  for (uint32_t i = 0; i < n; i++) {
    out[2 * i] = static_cast<uint8_t>(units[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(units[i]);
  }
  return n;
}

uint32_t Utf16Encode(uint32_t c, char16_t* out) {
  uint16_t units[2];
  uint32_t n = Units(c, units);
  for (uint32_t i = 0; i < n; i++) out[i] = static_cast<char16_t>(units[i]);
  return n;
}

uint32_t Utf16Units(uint32_t c) { return c < 0x10000 ? 1 : 2; }

uint32_t Utf16DecodeLE(const uint8_t*& position, uint32_t& budget) { return Utf16Decode(position, budget, Read16LE); }
uint32_t Utf16DecodeBE(const uint8_t*& position, uint32_t& budget) { return Utf16Decode(position, budget, Read16BE); }

uint32_t Utf16PeekLE(const uint8_t* position) {
  uint32_t budget = 8;
  return Utf16DecodeLE(position, budget);
}

uint32_t Utf16PeekBE(const uint8_t* position) {
  uint32_t budget = 8;
  return Utf16DecodeBE(position, budget);
}

uint32_t Ucs4Length(const uint32_t* text) {
  uint32_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

uint32_t WideLength(const char16_t* text) {
  uint32_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

uint32_t NarrowLength(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }

uint32_t ResolveUcs4Count(const uint32_t* text, uint32_t count) {
  return count != 0xFFFFFFFF ? count : Ucs4Length(text);
}

uint32_t Ucs4Utf8Bytes(const uint32_t* text, uint32_t count) {
  count = ResolveUcs4Count(text, count);
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < count; i++) bytes += Utf8Length(text[i]);
  return bytes;
}

uint32_t Ucs4Utf16Units(const uint32_t* text, uint32_t count) {
  count = ResolveUcs4Count(text, count);
  uint32_t units = 0;
  for (uint32_t i = 0; i < count; i++) units += Utf16Units(text[i]);
  return units;
}

char16_t* Ucs4ToUtf16(const uint32_t* text, uint32_t count, char16_t* out, uint32_t size) {
  if (out == nullptr) {
    uint32_t units = 0;
    for (uint32_t i = 0; i < count && text[i] != 0; i++) units += Utf16Units(text[i]);
    size = units + 1;
    out = static_cast<char16_t*>(AllocatePlain(static_cast<size_t>(size) * 2));
  }
  if (size == 0) return out;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count && text[i] != 0; i++) {
    if (at + Utf16Units(text[i]) > size - 1) break;
    at += Utf16Encode(text[i], out + at);
  }
  out[at] = 0;
  return out;
}

namespace {

uint32_t UnitCount(const char16_t* text, uint32_t count) { return count != 0xFFFFFFFF ? count : WideLength(text); }

}  // namespace

uint32_t Utf16CodePoints(const char16_t* text, uint32_t count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t budget = UnitCount(text, count) * 2;
  uint32_t n = 0;
  while (budget > 0 && Utf16DecodeLE(p, budget) != NoChar) n++;
  // A high surrogate in the last unit counts as a character of its own.
  return budget > 0 ? n + 1 : n;
}

uint32_t* Utf16ToUcs4(const char16_t* text, uint32_t count, uint32_t* out, uint32_t size) {
  uint32_t units = count != 0xFFFFFFFF ? count : WideLength(text) + 1;
  if (out == nullptr) {
    size = Utf16CodePoints(text, units) + 1;
    out = static_cast<uint32_t*>(AllocatePlain(static_cast<size_t>(size) * 4));
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t budget = units * 2;
  uint32_t n = 0;
  while (budget > 0 && n < size) {
    uint32_t c = Utf16DecodeLE(p, budget);
    if (c == NoChar) {
      // A lone high surrogate at the end: taken as it stands.
      c = Read16LE(p);
      p += 2;
      budget -= 2;
    }
    out[n++] = c;
  }
  if (n < size) out[n] = 0;
  return out;
}

namespace {

uint32_t CountUtf16(const uint8_t* text, uint32_t budget, bool stopAtZero,
                    uint32_t (*decode)(const uint8_t*&, uint32_t&)) {
  uint32_t n = 0;
  while (budget >= 2) {
    if (stopAtZero && text[0] == 0 && text[1] == 0) break;
    // A surrogate whose partner would be the terminator is a character of
    // its own: the pair is never read across the end.
    uint32_t u = decode == Utf16DecodeLE ? Read16LE(text) : Read16BE(text);
    if (u >= 0xD800 && u <= 0xDFFF && budget >= 4 && text[2] == 0 && text[3] == 0) {
      n++;
      break;
    }
    if (decode(text, budget) == NoChar) break;
    n++;
  }
  return n;
}

}  // namespace

uint32_t CountUtf16LE(const uint8_t* text) { return CountUtf16(text, 0xFFFFFFFE, true, Utf16DecodeLE); }
uint32_t CountUtf16BE(const uint8_t* text) { return CountUtf16(text, 0xFFFFFFFE, true, Utf16DecodeBE); }
uint32_t CountUtf16LE(const uint8_t* text, uint32_t bytes) { return CountUtf16(text, bytes, true, Utf16DecodeLE); }
uint32_t CountUtf16BE(const uint8_t* text, uint32_t bytes) { return CountUtf16(text, bytes, true, Utf16DecodeBE); }

uint32_t CountUtf16Host(const char16_t* text) {
  return CountUtf16LE(reinterpret_cast<const uint8_t*>(text), WideLength(text) * 2);
}

uint32_t CountUtf8(const uint8_t* text, uint32_t bytes) {
  uint32_t n = 0;
  while (bytes > 0 && text[0] != 0) {
    if (Utf8Decode(text, bytes) == NoChar) break;
    n++;
  }
  return n;
}

uint32_t CountUtf8(const uint8_t* text) {
  return CountUtf8(text, NarrowLength(reinterpret_cast<const char*>(text)));
}

uint32_t Hash(const char* text) {
  uint32_t h = 0;
  for (; *text != 0; text++) h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
  return h;
}

uint32_t Hash(const char16_t* text) {
  uint32_t h = 0;
  for (; *text != 0; text++) h = h * 31 + *text;
  return h;
}

uint32_t Hash(const uint32_t* text) {
  uint32_t h = 0;
  for (; *text != 0; text++) h = h * 31 + *text;
  return h;
}

namespace {

template <class C>
size_t Len(const C* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

template <class C>
const C* Last(const C* s, const C* t) {
  size_t ls = Len(s), lt = Len(t);
  if (lt > ls) return nullptr;
  for (size_t i = ls - lt + 1; i-- > 0;) {
    if (std::memcmp(s + i, t, lt * sizeof(C)) == 0) return s + i;
  }
  return nullptr;
}

template <class C>
bool Starts(const C* s, const C* t) {
  size_t ls = Len(s), lt = Len(t);
  return lt <= ls && std::memcmp(s, t, lt * sizeof(C)) == 0;
}

template <class C>
bool Ends(const C* s, const C* t) {
  size_t ls = Len(s), lt = Len(t);
  return lt <= ls && std::memcmp(s + ls - lt, t, lt * sizeof(C)) == 0;
}

template <class C>
uint32_t Fold(C c) {
  uint32_t u = static_cast<uint32_t>(static_cast<typename std::make_unsigned<C>::type>(c));
  return u >= 'A' && u <= 'Z' ? u + 32 : u;
}

template <class C>
int CompareFold(const C* a, const C* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint32_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

template <class C>
void Rev(C* text) {
  size_t n = Len(text);
  for (size_t i = 0; i < n / 2; i++) {
    C c = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = c;
  }
}

}  // namespace

const char* LastOccurrence(const char* s, const char* t) { return Last(s, t); }
const char16_t* LastOccurrence(const char16_t* s, const char16_t* t) { return Last(s, t); }
bool StartsWith(const char* s, const char* t) { return Starts(s, t); }
bool StartsWith(const char16_t* s, const char16_t* t) { return Starts(s, t); }
bool EndsWith(const char* s, const char* t) { return Ends(s, t); }
bool EndsWith(const char16_t* s, const char16_t* t) { return Ends(s, t); }

bool StartsWithIgnoreCase(const char* s, const char* t) {
  size_t lt = Len(t);
  return lt <= Len(s) && CompareFold(s, t, lt) == 0;
}

bool StartsWithIgnoreCase(const char16_t* s, const char16_t* t) {
  size_t lt = Len(t);
  return lt <= Len(s) && CompareFold(s, t, lt) == 0;
}

bool EndsWithIgnoreCase(const char* s, const char* t) {
  size_t ls = Len(s), lt = Len(t);
  return lt <= ls && CompareFold(s + ls - lt, t, lt) == 0;
}

bool EndsWithIgnoreCase(const char16_t* s, const char16_t* t) {
  size_t ls = Len(s), lt = Len(t);
  return lt <= ls && CompareFold(s + ls - lt, t, lt) == 0;
}

uint32_t FindUnits(const char16_t* s, uint32_t n, const char16_t* t, uint32_t tn, uint32_t start, bool last) {
  if (start != 0 && start >= n) return 0xFFFFFFFF;
  if (tn > n - start) return 0xFFFFFFFF;
  if (!last) {
    if (tn == 0) return start;
    const char16_t first = t[0];
    const size_t rest = static_cast<size_t>(tn - 1) * 2;
    for (uint32_t i = start, end = n - tn; i <= end; i++) {
      if (s[i] == first && std::memcmp(s + i + 1, t + 1, rest) == 0) return i;
    }
    return 0xFFFFFFFF;
  }
  for (uint32_t i = n - tn + 1; i-- > start;) {
    if (std::memcmp(s + i, t, static_cast<size_t>(tn) * 2) == 0) return i;
  }
  return 0xFFFFFFFF;
}

void Reverse(char* text) { Rev(text); }
void Reverse(char16_t* text) { Rev(text); }

int CompareIgnoreCase(const char* a, const char* b, size_t n) { return CompareFold(a, b, n); }
int CompareIgnoreCase(const char16_t* a, const char16_t* b, size_t n) { return CompareFold(a, b, n); }

}  // namespace Atomic::Codec
