// String utilities: copies, bounded copies, UTF-8 <-> UTF-16 and the thread id.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

namespace talvo_detail {

std::string vformat(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

bool utf8ToUtf16(const char* text, std::u16string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    int more = 0;
    if (c < 0x80) {
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F, more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F, more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07, more = 3;
    } else {
      out.clear();
      return false;
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        out.clear();
        return false;
      }
      c = (c << 6) | (*p & 0x3F);
    }
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.clear();
      return false;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

bool utf16ToUtf8(const char16_t* text, size_t units, std::string& out) {
  out.clear();
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.clear();
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace talvo_detail

namespace {

size_t wideLength(const TalvoWChar* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The longest prefix of a UTF-8 text of at most limit bytes that ends on a
// whole character.
size_t wholeUtf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The same for UTF-16: a high surrogate is not left without its partner.
size_t wholeUtf16Prefix(const std::u16string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return n;
}

char* narrowOf(const std::string& text, size_t limit) {
  size_t n = wholeUtf8Prefix(text, limit);
  auto* copy = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(copy, text.data(), n);
  copy[n] = '\0';
  return copy;
}

TalvoWChar* wideOf(const std::u16string& text) {
  auto* copy = static_cast<TalvoWChar*>(std::malloc((text.size() + 1) * sizeof(TalvoWChar)));
  std::memcpy(copy, text.data(), text.size() * sizeof(TalvoWChar));
  copy[text.size()] = 0;
  return copy;
}

}  // namespace

void jEnsureNoSlash(char* dest, const char* src) {
  size_t n = std::strlen(src);
  std::memmove(dest, src, n + 1);
  if (n > 0 && (dest[n - 1] == '/' || dest[n - 1] == '\\')) dest[n - 1] = '\0';
}

char* jGetCopy(const char* text) { return narrowOf(text, std::strlen(text)); }

char* jGetCopy(const TalvoWChar* text) {
  size_t units = wideLength(text);
  std::string narrow;
  talvo_detail::utf16ToUtf8(text, units, narrow);
  return narrowOf(narrow, units);
}

TalvoWChar* jGetWCopy(const char* text) {
  std::u16string wide;
  talvo_detail::utf8ToUtf16(text, wide);
  return wideOf(wide);
}

TalvoWChar* jGetWCopy(const TalvoWChar* text) { return wideOf(std::u16string(text, wideLength(text))); }

void jFreeCopy(char* copy) { std::free(copy); }
void jFreeCopy(TalvoWChar* copy) { std::free(copy); }

void jSafeCopy(char* dest, const char* src, int size) {
  size_t n = wholeUtf8Prefix(src, static_cast<size_t>(size - 1));
  std::memmove(dest, src, n);
  dest[n] = '\0';
}

void jSafeCopy(char* dest, const TalvoWChar* src, int size) {
  std::string narrow;
  talvo_detail::utf16ToUtf8(src, wideLength(src), narrow);
  size_t n = wholeUtf8Prefix(narrow, static_cast<size_t>(size - 1));
  std::memcpy(dest, narrow.data(), n);
  dest[n] = '\0';
}

void jSafeCopy(TalvoWChar* dest, const char* src, int size) {
  std::u16string wide;
  talvo_detail::utf8ToUtf16(src, wide);
  size_t n = wholeUtf16Prefix(wide, static_cast<size_t>(size - 1));
  std::memcpy(dest, wide.data(), n * sizeof(TalvoWChar));
  dest[n] = 0;
}

void jSafeCopy(TalvoWChar* dest, const TalvoWChar* src, int size) {
  std::u16string wide(src, wideLength(src));
  size_t n = wholeUtf16Prefix(wide, static_cast<size_t>(size - 1));
  std::memmove(dest, wide.data(), n * sizeof(TalvoWChar));
  dest[n] = 0;
}

uint32_t jGetCurThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
