// Conversions between UTF-16, ANSI (UTF-8 here), UTF-8 and UCS-4.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <locale.h>
#include <wctype.h>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"

namespace Atomic {

namespace {

// Invalid means the text cannot be converted, Small that the output buffer is too short. Raise
// turns them into different error codes.
enum class Outcome { Ok, Invalid, Small };

// File and line are passed down from the public functions, where THROW_AT fills both parameters,
// so the exception names the conversion that was called and not this helper.
[[noreturn]] void Raise(Outcome outcome, const char16_t* function, const char* file, uint32_t line) {
  uint32_t code = outcome == Outcome::Small ? Error_InsufficientBuffer : Error_NoUnicodeTranslation;
  throw new Exception(code, file, line, String::FromStatic(function), FormatArg_End);
}

// The length of the UTF-8 sequence a lead byte announces (1 for anything
// that starts none).
uint32_t SequenceLength(uint8_t b) {
  // Only the bit pattern is looked at, so 0xC0 announces 2 although no valid character starts with
  // it. Callers use the result to step through text; whether the bytes are valid is for
  // DecodeStrict to say.
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// One strict UTF-8 character of at most avail bytes: its length, or 0.
uint32_t DecodeStrict(const uint8_t* s, size_t avail, uint32_t* cp) {
  // The first byte is read without a test, so avail must be at least 1. cp is written only on
  // success.
  uint8_t b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  uint32_t n;
  uint32_t value;
  uint32_t min;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0xF5 and up would lie above
  // 0x10FFFF, so the ranges leave them out.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, value = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, value = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, value = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (avail < n) return 0;
  for (uint32_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits. E2 82 AC starts with 2, becomes 2 * 64 + 2 = 130, then
    // 130 * 64 + 44 = 8364, which is U+20AC.
    value = value << 6 | (s[i] & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates, such as ED
  // A0 80 for U+D800, are not characters of their own.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return n;
}

// UTF-8 bytes into units (out null: only counted).
Outcome Utf8Units(const char* text, size_t bytes, char16_t* out, size_t capacity, size_t* produced) {
  // Measuring and filling share this one loop, so a buffer of the measured size always fits. On
  // failure produced is left alone, though out may already hold the characters before the failure.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  size_t units = 0;
  for (size_t i = 0; i < bytes;) {
    if (s[i] < 0x80) {
      if (out != nullptr) {
        if (units >= capacity) return Outcome::Small;
        out[units] = s[i];
      }
      units++;
      i++;
      continue;
    }
    uint32_t cp;
    uint32_t n = DecodeStrict(s + i, bytes - i, &cp);
    if (n == 0) return Outcome::Invalid;
    uint32_t need = Codec::Utf16Units(cp);
    if (out != nullptr) {
      // Room is checked for the whole character before any of it is written, so a surrogate pair
      // is not split at the end of the buffer.
      if (units + need > capacity) return Outcome::Small;
      Codec::Utf16Encode(cp, out + units);
    }
    units += need;
    i += n;
  }
  *produced = units;
  return Outcome::Ok;
}

// Units into UTF-8 bytes (out null: only counted). A lone surrogate fails.
Outcome UnitsUtf8(const char16_t* text, size_t units, char* out, size_t capacity, size_t* produced) {
  size_t bytes = 0;
  for (size_t i = 0; i < units;) {
    uint32_t cp = text[i];
    if (cp < 0x80) {
      if (out != nullptr) {
        if (bytes >= capacity) return Outcome::Small;
        out[bytes] = static_cast<char>(cp);
      }
      bytes++;
      i++;
      continue;
    }
    size_t used = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // The bound is tested first, so a high surrogate in the last place fails without a read past
      // the text.
      if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return Outcome::Invalid;
      // Each half carries ten bits: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and adding
      // 0x10000 makes U+1F600.
      cp = ((cp & 0x3FF) << 10 | (text[i + 1] & 0x3FF)) + 0x10000;
      used = 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      // A low surrogate is met here only without its high half, as a proper pair is consumed in
      // one step.
      return Outcome::Invalid;
    }
    // The length is known only once the character is encoded, so it goes to a scratch array and is
    // copied after the capacity check.
    uint8_t encoded[6];
    uint32_t n = Codec::Utf8Encode(cp, encoded);
    if (out != nullptr) {
      if (bytes + n > capacity) return Outcome::Small;
      std::memcpy(out + bytes, encoded, n);
    }
    bytes += n;
    i += used;
  }
  *produced = bytes;
  return Outcome::Ok;
}

// WholeText counts the terminator as part of the text, so it is converted too: "abc" is 4. An
// explicit count is taken as it is, zeros inside included, and no terminator is added to it.
size_t NarrowCount(const char* text, uint32_t count) {
  return count == WholeText ? std::strlen(text) + 1 : count;
}

size_t WideCount(const char16_t* text, uint32_t count) {
  return count == WholeText ? Codec::WideLength(text) + 1 : count;
}

uint32_t ToWideLength(const char* text, uint32_t count, const char* file, uint32_t line) {
  if (text == nullptr) return 0;
  size_t produced = 0;
  Outcome o = Utf8Units(text, NarrowCount(text, count), nullptr, 0, &produced);
  if (o != Outcome::Ok) Raise(o, u"MultiByteToWideChar", file, line);
  return static_cast<uint32_t>(produced);
}

// With a buffer from the caller, size is its capacity in units, and the output ends in a zero only
// if the converted text did. Without one, size is ignored and the caller gets a new block to
// release. Null text returns buffer unchanged, which may be null.
char16_t* ToWide(const char* text, uint32_t count, char16_t* buffer, uint32_t size, const char* file, uint32_t line) {
  if (text == nullptr) return buffer;
  if (buffer == nullptr) {
    size = ToWideLength(text, count, file, line);
    // One unit beyond the measured size holds a terminator, so the block is terminated even when
    // an explicit count left out the one in the text.
    buffer = static_cast<char16_t*>(AllocatePlain((static_cast<size_t>(size) + 1) * 2));
    buffer[size] = 0;
  }
  size_t produced = 0;
  Outcome o = Utf8Units(text, NarrowCount(text, count), buffer, size, &produced);
  if (o != Outcome::Ok) Raise(o, u"MultiByteToWideChar", file, line);
  return buffer;
}

uint32_t FromWideLength(const char16_t* text, uint32_t count, const char* file, uint32_t line) {
  if (text == nullptr) return 0;
  size_t produced = 0;
  Outcome o = UnitsUtf8(text, WideCount(text, count), nullptr, 0, &produced);
  if (o != Outcome::Ok) Raise(o, u"WideCharToMultiByte", file, line);
  return static_cast<uint32_t>(produced);
}

// The mirror of ToWide, with size in bytes. A lone surrogate raises and is not replaced.
char* FromWide(const char16_t* text, uint32_t count, char* buffer, uint32_t size, const char* file, uint32_t line) {
  if (text == nullptr) return buffer;
  if (buffer == nullptr) {
    size = FromWideLength(text, count, file, line);
    buffer = static_cast<char*>(AllocatePlain(static_cast<size_t>(size) + 1));
    buffer[size] = 0;
  }
  size_t produced = 0;
  Outcome o = UnitsUtf8(text, WideCount(text, count), buffer, size, &produced);
  if (o != Outcome::Ok) Raise(o, u"WideCharToMultiByte", file, line);
  return buffer;
}

// The UTF-16 copy the narrow-to-narrow conversions go through.
std::vector<char16_t> WideCopy(const char* text, uint32_t count) {
  std::vector<char16_t> wide(ToWideLength(text, count, THROW_AT));
  // An empty vector may give a null data(), which ToWide would take as a request to allocate a
  // block that nobody here frees.
  if (!wide.empty()) ToWide(text, count, wide.data(), static_cast<uint32_t>(wide.size()), THROW_AT);
  return wide;
}

}  // namespace

// ANSI is UTF-8 on this platform, so the Ansi and Utf8 pairs run the same code. Each passes its
// own THROW_AT.
uint32_t WideToAnsiLength(const char16_t* text, uint32_t count) { return FromWideLength(text, count, THROW_AT); }
char* WideToAnsi(const char16_t* text, uint32_t count, char* buffer, uint32_t size) {
  return FromWide(text, count, buffer, size, THROW_AT);
}
uint32_t WideToUtf8Length(const char16_t* text, uint32_t count) { return FromWideLength(text, count, THROW_AT); }
char* WideToUtf8(const char16_t* text, uint32_t count, char* buffer, uint32_t size) {
  return FromWide(text, count, buffer, size, THROW_AT);
}
uint32_t Utf8ToWideLength(const char* text, uint32_t count) { return ToWideLength(text, count, THROW_AT); }
char16_t* Utf8ToWide(const char* text, uint32_t count, char16_t* buffer, uint32_t size) {
  return ToWide(text, count, buffer, size, THROW_AT);
}
uint32_t AnsiToWideLength(const char* text, uint32_t count) { return ToWideLength(text, count, THROW_AT); }
char16_t* AnsiToWide(const char* text, uint32_t count, char16_t* buffer, uint32_t size) {
  return ToWide(text, count, buffer, size, THROW_AT);
}

// Both encodings are the same here, but the way through UTF-16 still checks the text, so invalid
// bytes raise. The vector already holds the terminator for WholeText, which is why its size is
// passed as an explicit count.
uint32_t Utf8ToAnsiLength(const char* text, uint32_t count) {
  std::vector<char16_t> wide = WideCopy(text, count);
  return wide.empty() ? 0 : FromWideLength(wide.data(), static_cast<uint32_t>(wide.size()), THROW_AT);
}

char* Utf8ToAnsi(const char* text, uint32_t count, char* buffer, uint32_t size) {
  std::vector<char16_t> wide = WideCopy(text, count);
  if (wide.empty()) {
    // Null text or a count of 0 gives a new empty string here, where WideToAnsi returns null for
    // null text. A buffer from the caller is returned untouched.
    if (buffer == nullptr) buffer = static_cast<char*>(AllocatePlain(1)), buffer[0] = 0;
    return buffer;
  }
  return FromWide(wide.data(), static_cast<uint32_t>(wide.size()), buffer, size, THROW_AT);
}

uint32_t AnsiToUtf8Length(const char* text, uint32_t count) { return Utf8ToAnsiLength(text, count); }
char* AnsiToUtf8(const char* text, uint32_t count, char* buffer, uint32_t size) {
  return Utf8ToAnsi(text, count, buffer, size);
}

uint32_t* AnsiToUcs4(const char* text, uint32_t count, uint32_t* buffer, uint32_t size) {
  std::vector<char16_t> wide = WideCopy(text, count);
  if (wide.empty()) {
    // Four bytes hold the single zero that ends an empty UCS-4 text.
    if (buffer == nullptr) buffer = static_cast<uint32_t*>(AllocatePlain(4)), buffer[0] = 0;
    return buffer;
  }
  return Codec::Utf16ToUcs4(wide.data(), static_cast<uint32_t>(wide.size()), buffer, size);
}

uint32_t Ucs4ToAnsiLength(const uint32_t* text, uint32_t count) {
  if (text == nullptr) return 0;
  uint32_t n = count == WholeText ? Codec::Ucs4Length(text) + 1 : count;
  bool ascii = true;
  for (uint32_t i = 0; i < n && ascii; i++) ascii = text[i] <= 127;
  // Pure ASCII takes one byte per character, so the count is the answer without converting
  // anything.
  if (ascii) return n;
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < n; i++) {
    char16_t units[2];
    uint32_t u = Codec::Utf16Encode(text[i], units);
    bytes += FromWideLength(units, u, THROW_AT);
  }
  return bytes;
}

char* Ucs4ToAnsi(const uint32_t* text, uint32_t count, char* buffer, uint32_t size) {
  if (text == nullptr) return buffer;
  if (buffer == nullptr) {
    size = Ucs4ToAnsiLength(text, count);
    buffer = static_cast<char*>(AllocatePlain(static_cast<size_t>(size) + 1));
    buffer[size] = 0;
  }
  uint32_t n = count == WholeText ? Codec::Ucs4Length(text) + 1 : count;
  uint32_t at = 0;
  for (uint32_t i = 0; i < n; i++) {
    char16_t units[2];
    uint32_t u = Codec::Utf16Encode(text[i], units);
    uint32_t bytes = FromWideLength(units, u, THROW_AT);
    // at does not pass size, because each step is checked before it is added, so the subtraction
    // cannot wrap.
    if (bytes > size - at) Raise(Outcome::Small, u"WideCharToMultiByte", THROW_AT);
    FromWide(units, u, buffer + at, size - at, THROW_AT);
    at += bytes;
  }
  return buffer;
}

// The cursor moves by at least one byte even when the result is -1, so a loop over bad text still
// ends. At the terminator the result is 0 and the cursor steps past it, so the caller must stop
// there.
int32_t DecodeAnsiChar(const char** cursor) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
  uint32_t n = SequenceLength(p[0]);
  uint32_t read = 1;
  while (read < n && p[read] != 0) read++;
  *cursor += read;
  uint32_t cp;
  // Reading stops at a zero byte, so a sequence cut short, such as E2 82 before the terminator,
  // has read = 2 and gives -1 with the cursor on the terminator.
  if (DecodeStrict(p, read, &cp) != read) return -1;
  return static_cast<int32_t>(cp);
}

uint32_t EncodeAnsiChar(uint32_t codePoint, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  char16_t units[2];
  uint32_t u = Codec::Utf16Encode(codePoint, units);
  size_t bytes = 0;
  // A question mark stands in both for a code that cannot be encoded and for one that does not fit
  // in size. The capacity check comes before the copy, so no partial character is left. No
  // terminator is written.
  if (UnitsUtf8(units, u, buffer, size, &bytes) != Outcome::Ok) {
    buffer[0] = '?';
    return 1;
  }
  return static_cast<uint32_t>(bytes);
}

uint32_t CountAnsiChars(const char* text) { return CountAnsiChars(text, WholeText); }

// Characters are counted by their lead bytes without checking them: C3 A9 61 gives 2. A stray
// following byte counts as one, and so does a sequence cut off by the limit or by a zero.
uint32_t CountAnsiChars(const char* text, uint32_t bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t chars = 0;
  uint32_t i = 0;
  while (i < bytes && p[i] != 0) {
    uint32_t n = SequenceLength(p[i]);
    i++;
    for (uint32_t k = 1; k < n && i < bytes && p[i] != 0; k++) i++;
    chars++;
  }
  return chars;
}

// Null counts as ASCII in this overload only; those taking raw text read it at once.
bool IsAscii(const String* text) { return text == nullptr || IsAscii(text->GetChars()); }

bool IsAscii(const char* text) {
  for (; *text != 0; text++) {
    // char may be signed, and a byte such as 0xC3 would then be negative and pass the comparison
    // without the cast.
    if (static_cast<uint8_t>(*text) > 127) return false;
  }
  return true;
}

bool IsAscii(const char16_t* text) {
  for (; *text != 0; text++) {
    if (*text > 127) return false;
  }
  return true;
}

bool IsAscii(const uint32_t* text) {
  for (; *text != 0; text++) {
    if (*text > 127) return false;
  }
  return true;
}

namespace {

// Freed when the module ends: a copy of the library in a shared object
// that is unloaded must not leave its locale behind.
struct CaseLocaleHolder {
  // A fixed locale keeps case mapping independent of the one the process has set. newlocale gives
  // null where "C.UTF-8" is not installed, and MapCase has a fallback for that.
  locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ~CaseLocaleHolder() {
    if (locale != static_cast<locale_t>(nullptr)) freelocale(locale);
  }
};

locale_t CaseLocale() {
  static CaseLocaleHolder holder;
  return holder.locale;
}

uint32_t MapCase(uint32_t c, bool upper) {
  // Surrogates and values above 0x10FFFF are no characters and come back unchanged, before the
  // locale is asked.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  locale_t l = CaseLocale();
  if (l == static_cast<locale_t>(nullptr)) {
    // Without the locale only A to Z and a to z are mapped; the two cases lie 32 apart.
    if (upper && c >= 'a' && c <= 'z') return c - 32;
    if (!upper && c >= 'A' && c <= 'Z') return c + 32;
    return c;
  }
  // One code point maps to exactly one, so a sharp s cannot become "SS".
  wint_t m = upper ? towupper_l(static_cast<wint_t>(c), l) : towlower_l(static_cast<wint_t>(c), l);
  return static_cast<uint32_t>(m);
}

String* MapString(const String* text, bool upper) {
  if (text == nullptr) return nullptr;
  const char16_t* p = text->GetChars();
  uint32_t n = text->Length();
  std::u16string out;
  out.reserve(n);
  for (uint32_t i = 0; i < n;) {
    uint32_t c = p[i];
    uint32_t used = 1;
    // A pair is joined before mapping, because letters outside the basic plane have case as well
    // and their halves mean nothing alone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      c = ((c & 0x3FF) << 10 | (p[i + 1] & 0x3FF)) + 0x10000;
      used = 2;
    }
    char16_t units[2];
    // Utf16Encode runs while the arguments are evaluated, so units is filled by the time append
    // reads it.
    out.append(units, Codec::Utf16Encode(MapCase(c, upper), units));
    i += used;
  }
  return String::FromWide(out.c_str(), static_cast<uint32_t>(out.size()));
}

// The result is the number of units before the terminator, or n when the text was cut. "abc" gives
// 3 for both n = 3 and n = 4, but only the second copy is terminated: a result below n is the
// proof of a terminator.
template <class C>
uint32_t Copy(C* destination, uint32_t n, const C* source) {
  uint32_t i = 0;
  for (; i < n; i++) {
    destination[i] = source[i];
    if (source[i] == 0) return i;
  }
  return i;
}

template <class C>
bool IsSpace(C c) {
  return c == 32 || c == 13 || c == 10 || c == 9;
}

// Works in place by overwriting the trailing blanks with zeros, so the text must be writable.
template <class C>
void CutEnd(C* text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  while (n > 0 && IsSpace(text[n - 1])) text[--n] = 0;
}

// The result may point into the middle of text, so the caller must keep the original pointer to
// free the block. A text of blanks only is emptied by CutEnd and comes back at its start.
template <class C>
C* Trim(C* text) {
  CutEnd(text);
  while (IsSpace(*text)) text++;
  return text;
}

template <class C>
C* Duplicate(const C* text, uint32_t extra) {
  if (text == nullptr) return nullptr;
  size_t n = 0;
  while (text[n] != 0) n++;
  // "ab" with extra 3 gives 2 + 1 + 3 = 6 units. The added ones are zeroed, so the copy stays
  // terminated while text is appended within the extra room.
  size_t units = n + 1 + extra;
  auto* copy = static_cast<C*>(Allocate(units * sizeof(C)));
  std::memcpy(copy, text, (n + 1) * sizeof(C));
  std::memset(copy + n + 1, 0, extra * sizeof(C));
  return copy;
}

}  // namespace

uint32_t ToUpperChar(uint32_t codePoint) { return MapCase(codePoint, true); }
uint32_t ToLowerChar(uint32_t codePoint) { return MapCase(codePoint, false); }
String* ToUpperString(const String* text) { return MapString(text, true); }
String* ToLowerString(const String* text) { return MapString(text, false); }

uint32_t CopyBounded(char* destination, uint32_t n, const char* source) { return Copy(destination, n, source); }
uint32_t CopyBounded(char16_t* destination, uint32_t n, const char16_t* source) {
  return Copy(destination, n, source);
}
char* TrimSpace(char* text) { return Trim(text); }
char16_t* TrimSpace(char16_t* text) { return Trim(text); }
void TrimSpaceEnd(char* text) { CutEnd(text); }
void TrimSpaceEnd(char16_t* text) { CutEnd(text); }
char* DuplicateWithRoom(const char* text, uint32_t extra) { return Duplicate(text, extra); }
char16_t* DuplicateWithRoom(const char16_t* text, uint32_t extra) { return Duplicate(text, extra); }
uint32_t* DuplicateWithRoom(const uint32_t* text, uint32_t extra) { return Duplicate(text, extra); }

// The list must end with MinMaxEnd, which therefore cannot take part as a value after the first.
// Each argument must be passed as an int32_t, since va_arg reads it as one without a check.
int32_t Min(int32_t first, ...) {
  va_list ap;
  va_start(ap, first);
  int32_t m = first;
  for (int32_t v = va_arg(ap, int32_t); v != MinMaxEnd; v = va_arg(ap, int32_t)) m = v < m ? v : m;
  va_end(ap);
  return m;
}

// The same rules for the list hold as in Min.
int32_t Max(int32_t first, ...) {
  va_list ap;
  va_start(ap, first);
  int32_t m = first;
  for (int32_t v = va_arg(ap, int32_t); v != MinMaxEnd; v = va_arg(ap, int32_t)) m = v > m ? v : m;
  va_end(ap);
  return m;
}

}  // namespace Atomic
