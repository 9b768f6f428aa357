/*
 * Implements a byte string over std::string, together with locale-aware ordering, lookup of
 * numbered texts and conversion between UTF-8 and UTF-16. Left and Right cut through Mid, and both
 * formatting calls go through FormatV. Two process-wide tables, each behind its own mutex, hold
 * the collation locale and the texts that AfxStringResources objects enter and LoadString reads.
 * The conversions at the end keep no state and replace malformed input instead of failing.
 */
#include "platform/afx/afxstr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>
#include <vector>
#include <map>
#include <mutex>
#include <new>

#include "platform/afx/afxexc.h"

// An index equal to the length is refused too, so the terminating zero is out of reach here and in
// SetAt.
char CString::GetAt(int i) const {
  if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
  return m_s[static_cast<size_t>(i)];
}

void CString::SetAt(int i, char ch) {
  if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
  m_s[static_cast<size_t>(i)] = ch;
}

// strcmp stops at the first zero byte, so bytes after an embedded zero play no part; null compares
// as an empty string.
int CString::Compare(const char* s) const {
  int r = strcmp(m_s.c_str(), s ? s : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CString::CompareNoCase(const char* s) const {
  int r = strcasecmp(m_s.c_str(), s ? s : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

namespace {

// The collation locale: made from the environment on first use. A replaced
// one is kept (reachable) since another thread may still collate with it.
struct Collation {
  std::mutex lock;
  locale_t current = nullptr;
  std::vector<locale_t> retired;
  ~Collation() {
    for (locale_t l : retired) freelocale(l);
    if (current != nullptr) freelocale(current);
  }
};
Collation& collation() {
  static Collation c;
  return c;
}
locale_t CollationLocale() {
  Collation& c = collation();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.current == nullptr) {
    // LC_CTYPE is loaded as well as LC_COLLATE because Folded passes the same handle to
    // towlower_l.
    c.current = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    // An environment that names a locale the system lacks falls back to "C".
    if (c.current == nullptr) c.current = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }
  return c.current;
}

// UTF-8 to wide characters (a malformed byte stands for itself), each
// case-folded.
std::wstring Folded(const char* s, locale_t loc) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p != 0) {
    wchar_t c = *p;
    // The lead byte tells how many continuation bytes follow. For C3 A9, extra is 1, the mask 0x1F
    // leaves 3, and 3 << 6 | 0x29 gives U+00E9.
    int extra = *p >= 0xF8 ? 0 : *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    if (extra > 0) {
      wchar_t v = *p & (0x3F >> extra);
      int i = 1;
      // The terminating zero is no continuation byte, so a sequence cut off at the end stops the
      // loop before it reads past the string.
      for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i) v = (v << 6) | (p[i] & 0x3F);
      if (i > extra) {
        c = v;
        p += extra;
      }
    }
    out.push_back(static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc)));
    ++p;
  }
  return out;
}

int Sign(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

}  // namespace

bool AfxSetCollationLocale(const char* name) {
  // Made before the lock is taken and before anything changes, so a failure leaves the current
  // locale in place.
  locale_t next = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name != nullptr ? name : "", static_cast<locale_t>(nullptr));
  if (next == nullptr) return false;
  Collation& c = collation();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.current != nullptr) c.retired.push_back(c.current);
  c.current = next;
  return true;
}

int CString::Collate(const char* s) const { return Sign(strcoll_l(m_s.c_str(), s ? s : "", CollationLocale())); }

// The locale is fetched once, so folding and comparing agree even if another thread switches it in
// between.
int CString::CollateNoCase(const char* s) const {
  locale_t loc = CollationLocale();
  return Sign(wcscoll_l(Folded(m_s.c_str(), loc).c_str(), Folded(s ? s : "", loc).c_str(), loc));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // The start is clamped first because the limit for count depends on it. Mid(4, 10) of "abcdef"
  // gives first 4, count 2 and "ef"; a negative start becomes 0 without shortening count.
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = m_s.find(ch, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
  // Unlike the search for a character, a start equal to the length is allowed: an empty sub is
  // found there.
  if (start < 0 || start > GetLength() || sub == nullptr) return -1;
  size_t p = m_s.find(sub, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
  size_t p = m_s.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
  size_t p = m_s.find_first_of(set ? set : "");
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

// Builds the result in a separate string while searching the old one, so inserted text is not
// searched again: replacing "a" by "aa" in "aba" gives "aabaa" and returns 2. Both arguments may
// point into this string, which stays unchanged until the swap.
int CString::Replace(const char* oldText, const char* newText) {
  if (oldText == nullptr || *oldText == 0) return 0;
  std::string_view from(oldText), to(newText ? newText : "");
  std::string out;
  int n = 0;
  size_t pos = 0;
  for (size_t hit; (hit = m_s.find(from, pos)) != std::string::npos; pos = hit + from.size(), ++n) {
    out.append(m_s, pos, hit - pos);
    out += to;
  }
  if (n) {
    out.append(m_s, pos);
    m_s.swap(out);
  }
  return n;
}

int CString::Replace(char oldCh, char newCh) {
  int n = 0;
  for (char& c : m_s)
    if (c == oldCh) c = newCh, ++n;
  return n;
}

int CString::Remove(char ch) {
  size_t before = m_s.size();
  std::erase(m_s, ch);
  return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, const char* s) {
  // A negative index inserts at the front, one past the end appends.
  index = std::clamp(index, 0, GetLength());
  m_s.insert(static_cast<size_t>(index), s ? s : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  // An index outside the string deletes nothing, while a count that runs past the end is cut short
  // by erase.
  if (index >= 0 && index < GetLength() && count > 0)
    m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

CString& CString::MakeUpper() {
  // The cast keeps bytes above 0x7F from becoming negative arguments, for which toupper is
  // undefined.
  for (char& c : m_s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_s.begin(), m_s.end());
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::TrimLeft() { return TrimLeft(" \t\r\n\v\f"); }
CString& CString::TrimRight() { return TrimRight(" \t\r\n\v\f"); }
CString& CString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

CString& CString::TrimLeft(const char* set) {
  size_t p = m_s.find_first_not_of(set ? set : "");
  // npos means that no byte lies outside the set, so the whole string goes. With a null set p is 0
  // for a non-empty string and nothing is removed.
  m_s.erase(0, p == std::string::npos ? m_s.size() : p);
  return *this;
}

CString& CString::TrimRight(const char* set) {
  size_t p = m_s.find_last_not_of(set ? set : "");
  // p is the last byte to keep: for "ab" and two spaces it is 1, and the cut starts at 2.
  m_s.erase(p == std::string::npos ? 0 : p + 1);
  return *this;
}

void CString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CString::FormatV(const char* fmt, va_list args) {
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // writing pass.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    m_s.clear();
    return;
  }
  // vsnprintf also writes a terminating zero, hence the extra byte, cut off afterwards. Writing to
  // a separate string lets an argument point into this one.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  m_s.swap(out);
}

void CString::AppendFormat(const char* fmt, ...) {
  // Formatting into tail first keeps the present text valid as an argument; if formatting fails,
  // tail is empty and nothing is appended.
  CString tail;
  va_list args;
  va_start(args, fmt);
  tail.FormatV(fmt, args);
  va_end(args);
  m_s += tail.m_s;
}

char* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) {
    try {
      // The added bytes are zeros, so if the caller writes nothing, ReleaseBuffer() finds the old
      // end again (or an earlier embedded zero).
      m_s.resize(static_cast<size_t>(minLength));
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
  }
  return m_s.data();
}

char* CString::GetBufferSetLength(int length) {
  try {
    m_s.resize(static_cast<size_t>(std::max(length, 0)));
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
  // The search is bounded by the size, so a buffer filled without a zero keeps its full length. An
  // explicit length can shorten the string but not extend it.
  if (newLength < 0) newLength = static_cast<int>(strnlen(m_s.data(), m_s.size()));
  m_s.resize(std::min(static_cast<size_t>(newLength), m_s.size()));
}

void CString::Truncate(int length) {
  if (length >= 0 && length < GetLength()) m_s.resize(static_cast<size_t>(length));
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, const char* b) { return CString(a.str() + (b ? b : "")); }
CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.str()); }
CString operator+(const CString& a, char b) { return CString(a.str() + b); }
CString operator+(char a, const CString& b) { return CString(a + b.str()); }

namespace {

struct StringTable {
  std::mutex lock;
  // Each number maps to its text and the object that entered it. The text is held by pointer and
  // must outlive the entry.
  std::map<UINT, std::pair<const char*, const AfxStringResources*>> texts;
};

StringTable& string_table() {
  static StringTable table;
  return table;
}

}  // namespace

AfxStringResources::AfxStringResources(const AfxStringEntry* entries, size_t count)
    : m_entries(entries), m_count(count) {
  StringTable& t = string_table();
  std::lock_guard<std::mutex> g(t.lock);
  // emplace leaves an existing number alone, so the first text and its owner stay.
  for (size_t i = 0; i < count; ++i) t.texts.emplace(entries[i].id, std::make_pair(entries[i].text, this));
}

AfxStringResources::~AfxStringResources() {
  StringTable& t = string_table();
  std::lock_guard<std::mutex> g(t.lock);
  for (size_t i = 0; i < m_count; ++i) {
    auto it = t.texts.find(m_entries[i].id);
    // The owner check spares a number that another object entered first.
    if (it != t.texts.end() && it->second.second == this) t.texts.erase(it);
  }
}

BOOL CString::LoadString(UINT id) {
  StringTable& t = string_table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.texts.find(id);
  if (it == t.texts.end()) return FALSE;
  // The text is copied under the lock, before its owner can withdraw the entry.
  m_s = it->second.first;
  return TRUE;
}

namespace {

// Writes one to four bytes by the size of cp: U+20AC becomes E2 82 AC. Surrogates are not filtered
// here; AfxUtf8FromUtf16 substitutes for them beforehand.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at text[*i], moving *i past it; U+FFFD for a bad sequence
// (one byte consumed), an overlong form or a surrogate.
uint32_t decodeUtf8(std::string_view text, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(*i);
  if (b0 < 0x80) {
    ++*i;
    return b0;
  }
  // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so these are
  // refused as lead bytes, like stray continuation bytes.
  int extra = b0 >= 0xC2 && b0 < 0xE0 ? 1 : b0 >= 0xE0 && b0 < 0xF0 ? 2 : b0 >= 0xF0 && b0 < 0xF5 ? 3 : -1;
  if (extra < 0) {
    ++*i;
    return 0xFFFD;
  }
  uint32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (*i + k >= text.size() || (byte(*i + k) & 0xC0) != 0x80) {
      // Stepping over just the lead byte lets decoding resume at the next one: E2 82 41 yields
      // U+FFFD twice, then "A".
      ++*i;
      return 0xFFFD;
    }
    cp = cp << 6 | (byte(*i + k) & 0x3F);
  }
  // The smallest code point that needs each length; E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
    ++*i;
    return 0xFFFD;
  }
  *i += extra + 1;
  return cp;
}

}  // namespace

std::u16string AfxUtf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = decodeUtf8(text, &i);
    if (cp >= 0x10000) {
      // Above U+FFFF the offset from 0x10000 is split into two 10-bit halves: U+1F600 leaves
      // 0xF600, giving D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string AfxUtf8FromUtf16(std::u16string_view text, char32_t unpaired) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    // A high surrogate counts as paired only if a low one follows directly; both are then joined
    // and the second skipped. Any other surrogate becomes `unpaired`.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    appendUtf8(out, u >= 0xD800 && u < 0xE000 ? unpaired : u);
  }
  return out;
}
