// Windows code pages through glibc's iconv.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>

namespace Atomic::Private {

// Converters between UTF-16LE and one code page; one user at a time.
class CodePage {
 public:
  // "CP<n>", else "WINDOWS-<n>"; 65001 is "UTF-8". Null when iconv knows none.
  static CodePage* Open(uint32_t number);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  uint32_t Number() const { return m_number; }
  // The units' bytes appended to out; false (out as it was) when one of them
  // has no form in the code page.
  bool Encode(const char16_t* units, size_t count, std::string& out);
  // The bytes' units appended to out; false (out as it was) when they do not
  // decode; *consumed the bytes of whole characters decoded.
  bool Decode(const char* bytes, size_t count, std::u16string& out, size_t* consumed);

 private:
  CodePage(uint32_t number, iconv_t to, iconv_t from) : m_number(number), m_to(to), m_from(from) {}
  uint32_t m_number;
  iconv_t m_to;    // UTF-16LE to the code page
  iconv_t m_from;  // the code page to UTF-16LE
};

}  // namespace Atomic::Private
