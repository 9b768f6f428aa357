/*
 * Trims, classifies, compares and quotes text and reverses the bytes of integers without
 * consulting the locale, so only ASCII letters have case. The comparison functions all end in
 * padded_compare, with xstrncmp picking the byte mapping for the type: case-folded, exact or
 * through a rank table. The trimming and case functions change their NUL-terminated buffer in
 * place.
 */
#include "server/jastrel/util/xstring.h"

#include <cstdio>
#include <cstring>

bool xisspace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool xisdigit(int c) { return c >= '0' && c <= '9'; }
bool xisupper(int c) { return c >= 'A' && c <= 'Z'; }
bool xislower(int c) { return c >= 'a' && c <= 'z'; }
bool xisalpha(int c) { return xisupper(c) || xislower(c); }
int xtoupper(int c) { return xislower(c) ? c - 'a' + 'A' : c; }
int xtolower(int c) { return xisupper(c) ? c - 'A' + 'a' : c; }

int64_t trim(char* p) {
  size_t n = strlen(p);
  while (n > 0 && xisspace(static_cast<unsigned char>(p[n - 1]))) n--;
  p[n] = '\0';
  return static_cast<int64_t>(n);
}

void ltrim(char* p) {
  size_t i = 0;
  while (p[i] && xisspace(static_cast<unsigned char>(p[i]))) i++;
  // Source and target overlap, hence memmove; the extra byte carries the closing NUL along.
  if (i > 0) memmove(p, p + i, strlen(p + i) + 1);
}

void ttrim(char* p) {
  trim(p);
  ltrim(p);
}

char* StringUpper(char* pcString) {
  for (char* p = pcString; *p; p++) *p = static_cast<char>(xtoupper(static_cast<unsigned char>(*p)));
  return pcString;
}

char* StringLower(char* pcString) {
  for (char* p = pcString; *p; p++) *p = static_cast<char>(xtolower(static_cast<unsigned char>(*p)));
  return pcString;
}

bool iswdbchar(int c) { return c == '#' || c == '$' || c == '%' || c == '&' || c == '{' || c == '}'; }

bool isnamech0(int c, int /*compatflg*/) { return xisalpha(c) || xisdigit(c) || c == '_' || iswdbchar(c); }

char* ltoa_r(int32_t m, char* s, int /*p*/) {
  // The longest result, -2147483648, has 11 characters, so 12 bytes hold it with its NUL.
  snprintf(s, 12, "%d", m);
  return s;
}

namespace {

// Blank-padded comparison with each byte mapped through `key`.
template <class Key>
int padded_compare(const char* s1, const char* s2, int64_t n, Key key) {
  int64_t i = 0;
  for (;; i++) {
    if (n > 0 && i == n) return 0;
    unsigned char c1 = static_cast<unsigned char>(s1[i]);
    unsigned char c2 = static_cast<unsigned char>(s2[i]);
    if (c1 == 0 || c2 == 0) break;
    int k1 = key(c1), k2 = key(c2);
    if (k1 != k2) return k1 < k2 ? -1 : 1;
  }
  if (s1[i] == 0 && s2[i] == 0) return 0;
  // One string has ended; the two are still equal if what is left of the other, up to n, is all
  // blanks. "ab" against "ab c" gives -1, but with n = 3 only the blank is looked at and the
  // result is 0.
  const char* rest = s1[i] == 0 ? s2 : s1;
  for (int64_t j = i; rest[j] && !(n > 0 && j == n); j++)
    if (rest[j] != ' ') return s1[i] == 0 ? -1 : 1;
  return 0;
}

}  // namespace

int xstrncmp(const char* str1, const char* str2, int type, const int8_t* rank, int64_t n) {
  switch (type) {
    case XSTR_NOCASE: return padded_compare(str1, str2, n, [](unsigned char c) { return xtolower(c); });
    case XSTR_EXACT: return padded_compare(str1, str2, n, [](unsigned char c) { return int{c}; });
    case XSTR_RANK:
    case XSTR_RANK2:
      // Without a rank table the rank types fall back to plain byte order. With one, the unsigned
      // byte is the index, so the table must cover 256 entries.
      if (!rank) return padded_compare(str1, str2, n, [](unsigned char c) { return int{c}; });
      return padded_compare(str1, str2, n, [rank](unsigned char c) { return int{rank[c]}; });
    default: return 0;
  }
}

int xstrcmp(const char* str1, const char* str2, int type, const int8_t* rank) {
  return xstrncmp(str1, str2, type, rank, 0);
}

int strcmpsp(const char* s1, const char* s2) { return xstrncmp(s1, s2, XSTR_EXACT, nullptr, 0); }
int strncmpsp(const char* s1, const char* s2, int64_t n) { return xstrncmp(s1, s2, XSTR_EXACT, nullptr, n); }
int stricmpsp(const char* s1, const char* s2) { return xstrncmp(s1, s2, XSTR_NOCASE, nullptr, 0); }
int strncmpisp(const char* s1, const char* s2, int64_t n) { return xstrncmp(s1, s2, XSTR_NOCASE, nullptr, n); }

uint16_t swapShort(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t swapLong(uint32_t v) { return __builtin_bswap32(v); }
uint32_t swapInt(uint32_t v) { return __builtin_bswap32(v); }

// The text must not be a view into out, because reserve can move that buffer. With a double quote,
// a"b is appended as "a""b".
void xAppendQuoted(std::string& out, std::string_view text, char quote) {
  out.reserve(out.size() + text.size() + 2);
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
}

std::string xQuote(std::string_view text, char quote) {
  std::string out;
  xAppendQuoted(out, text, quote);
  return out;
}
