// Atomic::String.
#include <cstdarg>
#include <cstring>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStringBuffer.h"

namespace Atomic {

namespace {

const char16_t kEmpty[1] = {0};

bool IsBlank(char16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }

}  // namespace

String::~String() = default;

String* String::CreateOwned(uint32_t units) {
  void* block = AllocatePlain(sizeof(String) + (static_cast<size_t>(units) + 1) * 2);
  String* s = new (block) String();
  char16_t* chars = reinterpret_cast<char16_t*>(s + 1);
  chars[0] = 0;
  s->m_chars = chars;
  return s;
}

String* String::ToString() { return this; }

bool String::Equals(Object* other) {
  if (other == this) return true;
  if (other == nullptr) return false;
  auto* s = dynamic_cast<String*>(other);
  return s != nullptr && Equals(static_cast<const String*>(s));
}

Object* String::Clone() {
  if (m_chars[0] == 0) return FromStatic(kEmpty);
  return FromWide(m_chars, WholeText);
}

uint32_t String::HashCode() { return Codec::Hash(m_chars); }

String* String::FromWide(const char16_t* text, uint32_t count) {
  if (text == nullptr) return nullptr;
  if (count == WholeText) {
    uint32_t n = Codec::WideLength(text);
    String* s = CreateOwned(n);
    std::memcpy(s->OwnedChars(), text, (static_cast<size_t>(n) + 1) * 2);
    return s;
  }
  String* s = CreateOwned(count);
  std::memcpy(s->OwnedChars(), text, static_cast<size_t>(count) * 2);
  s->OwnedChars()[count] = 0;
  return s;
}

String* String::FromStatic(const char16_t* text) {
  if (text == nullptr) return nullptr;
  String* s = new (AllocatePlain(sizeof(String))) String();
  s->m_chars = text;
  return s;
}

String* String::FromAnsi(const char* text) { return text == nullptr ? nullptr : FromAnsi(text, WholeText); }

String* String::FromAnsi(const char* text, uint32_t count) {
  if (text == nullptr) return nullptr;
  uint32_t n = AnsiToWideLength(text, count);
  String* s = CreateOwned(n);
  try {
    AnsiToWide(text, count, s->OwnedChars(), n);
  } catch (...) {
    delete s;
    throw;
  }
  s->OwnedChars()[n] = 0;
  return s;
}

String* String::FromUTF8(const char* text, uint32_t count) {
  if (text == nullptr) return nullptr;
  uint32_t n = Utf8ToWideLength(text, count);
  String* s = CreateOwned(n);
  try {
    Utf8ToWide(text, count, s->OwnedChars(), n);
  } catch (...) {
    delete s;
    throw;
  }
  s->OwnedChars()[n] = 0;
  return s;
}

String* String::FromUCS4(const uint32_t* text) { return text == nullptr ? nullptr : FromUCS4(text, WholeText); }

String* String::FromUCS4(const uint32_t* text, uint32_t count) {
  if (text == nullptr) return nullptr;
  uint32_t units = 0;
  for (uint32_t i = 0; i < count && text[i] != 0; i++) units += Codec::Utf16Units(text[i]);
  String* s = CreateOwned(units);
  Codec::Ucs4ToUtf16(text, count, s->OwnedChars(), units + 1);
  return s;
}

String* String::Concat(const String* first, const String* second) { return Concat(first, second, nullptr); }

String* String::Concat(const String* first, const String* second, const String* third, ...) {
  // The parts, the list after the second read only when the third is given.
  const String* fixed[3] = {first, second, third};
  size_t total = 0;
  uint32_t extra = 0;
  for (const String* p : fixed) total += p != nullptr ? p->Length() : 0;
  if (third != nullptr) {
    va_list ap;
    va_start(ap, third);
    while (const String* p = va_arg(ap, const String*)) {
      total += p->Length();
      extra++;
    }
    va_end(ap);
  }
  String* s = CreateOwned(static_cast<uint32_t>(total + 2));
  char16_t* out = s->OwnedChars();
  auto append = [&out](const String* p) {
    if (p == nullptr) return;
    uint32_t n = p->Length();
    std::memcpy(out, p->m_chars, static_cast<size_t>(n) * 2);
    out += n;
  };
  for (const String* p : fixed) append(p);
  if (extra > 0) {
    va_list ap;
    va_start(ap, third);
    for (uint32_t i = 0; i < extra; i++) append(va_arg(ap, const String*));
    va_end(ap);
  }
  *out = 0;
  return s;
}

uint32_t String::Length() const { return Codec::WideLength(m_chars); }

void String::CheckIndex(uint32_t i) const {
  if (i >= Length()) throw new StringIndexOutOfBoundsException(THROW_AT, nullptr);
}

uint32_t String::CharAt(uint32_t i) const {
  CheckIndex(i);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m_chars + i);
  uint32_t budget = (Length() - i) * 2;
  uint32_t c = Codec::Utf16DecodeLE(p, budget);
  return c != Codec::NoChar ? c : m_chars[i];
}

uint32_t String::CharSize(uint32_t i) const {
  CheckIndex(i);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m_chars + i);
  uint32_t budget = (Length() - i) * 2;
  uint32_t before = budget;
  if (Codec::Utf16DecodeLE(p, budget) == Codec::NoChar) return 1;
  return (before - budget) / 2;
}

uint32_t String::SearchFrom(const char16_t* text, uint32_t textLength, uint32_t start, bool last) const {
  return Codec::FindUnits(m_chars, Length(), text, textLength, start, last);
}

uint32_t String::IndexOf(uint32_t codePoint, uint32_t start) const {
  char16_t units[2];
  uint32_t n = codePoint >= 127 ? Codec::Utf16Encode(codePoint, units) : (units[0] = static_cast<char16_t>(codePoint), 1);
  return SearchFrom(units, n, start, false);
}

uint32_t String::IndexOf(const String* text, uint32_t start) const {
  return text == nullptr ? WholeText : IndexOf(text->m_chars, start);
}

uint32_t String::IndexOf(const char16_t* text, uint32_t start) const {
  if (text == nullptr) return WholeText;
  return SearchFrom(text, Codec::WideLength(text), start, false);
}

uint32_t String::LastIndexOf(uint32_t codePoint, uint32_t start) const {
  char16_t units[2];
  uint32_t n = codePoint >= 127 ? Codec::Utf16Encode(codePoint, units) : (units[0] = static_cast<char16_t>(codePoint), 1);
  return SearchFrom(units, n, start, true);
}

uint32_t String::LastIndexOf(const String* text, uint32_t start) const {
  return text == nullptr ? WholeText : LastIndexOf(text->m_chars, start);
}

uint32_t String::LastIndexOf(const char16_t* text, uint32_t start) const {
  if (text == nullptr) return WholeText;
  return SearchFrom(text, Codec::WideLength(text), start, true);
}

bool String::StartsWith(const String* text, uint32_t start) const {
  return text != nullptr && StartsWith(text->m_chars, start);
}

bool String::StartsWith(const char16_t* text, uint32_t start) const {
  if (text == nullptr) return false;
  if (start != 0 && start >= Length()) return false;
  return Codec::StartsWith(m_chars + start, text);
}

bool String::EndsWith(const String* text) const { return text != nullptr && EndsWith(text->m_chars); }

bool String::EndsWith(const char16_t* text) const { return text != nullptr && Codec::EndsWith(m_chars, text); }

int32_t String::CompareTo(const String* other) const {
  const char16_t* a = m_chars;
  const char16_t* b = other != nullptr ? other->m_chars : kEmpty;
  for (;; a++, b++) {
    if (*a != *b) return static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
    if (*a == 0) return 0;
  }
}

int32_t String::CompareToIgnoreCase(const String* other) const {
  return Codec::CompareIgnoreCase(m_chars, other != nullptr ? other->m_chars : kEmpty);
}

bool String::Equals(const String* text) const { return text != nullptr && Equals(text->m_chars); }

bool String::Equals(const char16_t* text) const {
  if (text == nullptr) return false;
  const char16_t* a = m_chars;
  for (; *a == *text; a++, text++) {
    if (*a == 0) return true;
  }
  return false;
}

bool String::EqualsIgnoreCase(const String* text) const { return text != nullptr && EqualsIgnoreCase(text->m_chars); }

bool String::EqualsIgnoreCase(const char16_t* text) const {
  return text != nullptr && Codec::CompareIgnoreCase(m_chars, text) == 0;
}

String* String::Substring(uint32_t begin, uint32_t end) const {
  uint32_t n = Length();
  if (end == WholeText) end = n;
  CheckIndex(begin);
  if (end != begin) CheckIndex(end - 1);
  // A begin past the end is a caller's error, refused as an index out of range.
  if (begin > end) throw new StringIndexOutOfBoundsException(THROW_AT, nullptr);
  if (end == n) return FromWide(m_chars + begin, WholeText);
  return FromWide(m_chars + begin, end - begin);
}

String* String::Trim() {
  uint32_t n = Length();
  if (n == 0 || (!IsBlank(m_chars[0]) && !IsBlank(m_chars[n - 1]))) return this;
  uint32_t b = 0;
  while (b < n && IsBlank(m_chars[b])) b++;
  uint32_t e = n;
  while (e > b && IsBlank(m_chars[e - 1])) e--;
  return FromWide(m_chars + b, e - b);
}

String* String::Replace(uint32_t oldChar, uint32_t newChar) const {
  if (oldChar < 128 && newChar < 128) {
    String* s = FromWide(m_chars, WholeText);
    for (char16_t* p = s->OwnedChars(); *p != 0; p++) {
      if (*p == oldChar) *p = static_cast<char16_t>(newChar);
    }
    return s;
  }
  StringBuffer buffer;
  uint32_t step = Codec::Utf16Units(oldChar);
  uint32_t p = 0;
  for (uint32_t at = IndexOf(oldChar, 0); at != WholeText; at = IndexOf(oldChar, p)) {
    buffer.Append(m_chars + p, at - p);
    buffer.Append(static_cast<char32_t>(newChar));
    p = at + step;
    if (p >= Length()) break;
  }
  if (p < Length()) buffer.Append(m_chars + p, WholeText);
  return buffer.ToString();
}

String* String::Replace(const String* oldText, const String* newText) const {
  uint32_t oldLength = oldText != nullptr ? oldText->Length() : 0;
  // Replacing the empty text would never move on: the text stays as it is.
  if (oldLength == 0) return FromWide(m_chars, WholeText);
  StringBuffer buffer;
  uint32_t p = 0;
  do {
    uint32_t at = IndexOf(oldText, p);
    String* part = Substring(p, at);
    buffer.Append(part);
    delete part;
    if (at == WholeText) break;
    buffer.Append(newText);
    p = at + oldLength;
  } while (p < Length());
  return buffer.ToString();
}

String* String::Remove(uint32_t codePoint) const {
  StringBuffer buffer;
  uint32_t n = Length();
  // By characters: a pair is looked at once, from its first unit.
  for (uint32_t i = 0; i < n; i += CharSize(i)) {
    uint32_t c = CharAt(i);
    if (c != codePoint) buffer.Append(static_cast<char32_t>(c));
  }
  return buffer.ToString();
}

char* String::ToUTF8() const { return WideToUtf8(m_chars, WholeText, nullptr, 0); }

char* String::ToAnsi() const { return WideToAnsi(m_chars, WholeText, nullptr, 0); }

uint32_t* String::ToUCS4() const { return Codec::Utf16ToUcs4(m_chars, WholeText, nullptr, 0); }

}  // namespace Atomic
