// CString: a byte string (UTF-8 wherever it meets a user interface), with the
// class library's operations. Lengths are int; the bytes may hold zeros.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/afx/afxtypes.h"

class CString {
 public:
  CString() = default;
  CString(const char* s) : m_s(s ? s : "") {}
  CString(const char* s, int len) : m_s(s, len > 0 ? static_cast<size_t>(len) : 0) {}
  CString(char ch, int repeat = 1) : m_s(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
  explicit CString(std::string s) : m_s(std::move(s)) {}
  explicit CString(std::string_view s) : m_s(s) {}

  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  const char* GetString() const { return m_s.c_str(); }
  operator const char*() const { return m_s.c_str(); }
  const std::string& str() const { return m_s; }

  char GetAt(int i) const;
  void SetAt(int i, char ch);
  char operator[](int i) const { return GetAt(i); }

  CString& operator=(const char* s) { m_s = s ? s : ""; return *this; }
  CString& operator=(char ch) { m_s.assign(1, ch); return *this; }
  CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
  CString& operator+=(const char* s) { if (s) m_s += s; return *this; }
  CString& operator+=(char ch) { m_s += ch; return *this; }
  void Append(const char* s, int len) { if (len > 0) m_s.append(s, static_cast<size_t>(len)); }

  int Compare(const char* s) const;        // strcmp order, -1/0/1
  int CompareNoCase(const char* s) const;  // ASCII case folding
  // The collation order of the user's locale (LC_COLLATE of the
  // environment, or AfxSetCollationLocale's), -1/0/1; NoCase folds the
  // case of every character (UTF-8) first.
  int Collate(const char* s) const;
  int CollateNoCase(const char* s) const;

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;

  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;
  int Replace(const char* oldText, const char* newText);
  int Replace(char oldCh, char newCh);
  int Remove(char ch);
  int Insert(int index, const char* s);
  int Delete(int index, int count = 1);

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim(const char* set);
  CString& TrimLeft(const char* set);
  CString& TrimRight(const char* set);

  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* fmt, va_list args);
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // The buffer is at least minLength long (and the string that long) until
  // ReleaseBuffer sets the length: -1 ends it at the first zero byte.
  char* GetBuffer(int minLength = 0);
  char* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void Truncate(int length);

  // Text of a string resource (see AfxRegisterStringResource); false and
  // unchanged when there is none.
  BOOL LoadString(UINT id);

 private:
  std::string m_s;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
// Collation by a named locale ("de_DE.utf8"); null: the environment's again.
// False (the order unchanged) for a locale the system lacks. Tests fix the
// order with it; no global setlocale is made.
bool AfxSetCollationLocale(const char* name);

inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }

// UTF-8 and UTF-16 (the wide texts of interfaces): an invalid sequence
// becomes U+FFFD, an unpaired surrogate `unpaired` (U+FFFD unless told).
// std::bad_alloc on a short memory.
std::u16string AfxUtf16FromUtf8(std::string_view text);
std::string AfxUtf8FromUtf16(std::u16string_view text, char32_t unpaired = 0xFFFD);

// String resources: each library enters its texts by number once when it is
// loaded (a static AfxStringResources object); CString::LoadString finds them.
// A number entered twice keeps its first text.
struct AfxStringEntry {
  UINT id;
  const char* text;
};
class AfxStringResources {
 public:
  AfxStringResources(const AfxStringEntry* entries, size_t count);
  ~AfxStringResources();
  AfxStringResources(const AfxStringResources&) = delete;
  AfxStringResources& operator=(const AfxStringResources&) = delete;

 private:
  const AfxStringEntry* m_entries;
  size_t m_count;
};
