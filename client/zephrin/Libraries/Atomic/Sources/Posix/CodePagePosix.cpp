// Windows code pages through glibc's iconv.
#include "client/zephrin/Libraries/Atomic/Sources/Posix/CodePagePosix.h"

#include <cerrno>
#include <cstdio>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"

namespace Atomic::Private {

// Holds two iconv descriptors for a code page, one per direction, and runs text through them in
// 256-byte chunks appended to the caller's string. Open is the way in, as the constructor is
// private, and its caller owns the result. Encode and Decode first reset their descriptor, so no
// shift state passes between calls, and both cut the output back to its old length on failure.
CodePage* CodePage::Open(uint32_t number) {
  char names[2][24];
  int count = 1;
  if (number == 65001) {
    std::snprintf(names[0], sizeof names[0], "UTF-8");
  } else {
    std::snprintf(names[0], sizeof names[0], "CP%u", number);
    std::snprintf(names[1], sizeof names[1], "WINDOWS-%u", number);
    count = 2;
  }
  for (int i = 0; i < count; i++) {
    iconv_t to = iconv_open(names[i], "UTF-16LE");
    if (to == reinterpret_cast<iconv_t>(-1)) continue;
    iconv_t from = iconv_open("UTF-16LE", names[i]);
    // Both directions must open under the same name, so the first descriptor is closed before the
    // next name is tried.
    if (from == reinterpret_cast<iconv_t>(-1)) {
      iconv_close(to);
      continue;
    }
    return new CodePage(number, to, from);
  }
  return nullptr;
}

CodePage::~CodePage() {
  iconv_close(m_to);
  iconv_close(m_from);
}

bool CodePage::Encode(const char16_t* units, size_t count, std::string& out) {
  iconv(m_to, nullptr, nullptr, nullptr, nullptr);
  size_t before = out.size();
  char* in = const_cast<char*>(reinterpret_cast<const char*>(units));
  size_t left = count * 2;
  char buffer[256];
  while (left > 0) {
    char* o = buffer;
    size_t room = sizeof buffer;
    // iconv advances in and left itself, so a full buffer (E2BIG) just means another pass: 300
    // ASCII units to a single-byte page give 256 bytes, then 44.
    size_t r = iconv(m_to, &in, &left, &o, &room);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.resize(before);
      return false;
    }
  }
  char* o = buffer;
  size_t room = sizeof buffer;
  iconv(m_to, nullptr, nullptr, &o, &room);  // a stateful code page's return to its initial state
  out.append(buffer, static_cast<size_t>(o - buffer));
  return true;
}

// For UTF-8 bytes 41 C3 this appends one unit and sets *consumed to 1; the caller must pass C3
// again together with the bytes that follow.
bool CodePage::Decode(const char* bytes, size_t count, std::u16string& out, size_t* consumed) {
  iconv(m_from, nullptr, nullptr, nullptr, nullptr);
  size_t before = out.size();
  char* in = const_cast<char*>(bytes);
  size_t left = count;
  char buffer[256];
  bool ok = true;
  while (left > 0) {
    char* o = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(m_from, &in, &left, &o, &room);
    out.append(reinterpret_cast<char16_t*>(buffer), static_cast<size_t>(o - buffer) / 2);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An incomplete character at the end is left for more bytes; a bad one fails.
      ok = errno == EINVAL;
      break;
    }
  }
  if (!ok) {
    out.resize(before);
    *consumed = 0;
    return false;
  }
  *consumed = count - left;
  return true;
}

}  // namespace Atomic::Private
