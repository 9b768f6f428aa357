// The installer's mutex, configuration mode, errors and reads.
#include "client/zephrin/OdbcConfig/Installer.h"

#include <cstring>

namespace Atomic::OdbcConfig::Installer {

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

Mode::Mode(uint16_t mode) : m_held(Lock()), m_restore(SQLGetConfigMode(&m_saved) != 0) { Set(mode); }

Mode::~Mode() {
  if (m_restore) SQLSetConfigMode(m_saved);
}

void Mode::Set(uint16_t mode) { SQLSetConfigMode(mode); }

std::string ToUtf8(const char16_t* text) {
  std::string out;
  for (size_t i = 0; text != nullptr && text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(const char* text, size_t length) {
  std::u16string out;
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    uint32_t c = b[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool whole = n > 0 && i + n <= length;
    for (size_t k = 1; whole && k < n; ++k) whole = (b[i + k] & 0xC0) == 0x80;
    if (whole && n > 1) {
      c &= 0x7F >> n;
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (b[i + k] & 0x3F);
      static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      whole = c >= kLeast[n] && c <= 0x10FFFF && !(c >= 0xD800 && c < 0xE000);
    }
    if (!whole) {
      c = b[i];
      n = 1;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

String* LastError(uint32_t* code) {
  DWORD number = 0;
  char text[SQL_MAX_MESSAGE_LENGTH + 1] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &number, text, SQL_MAX_MESSAGE_LENGTH, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    *code = 0;
    return nullptr;
  }
  *code = number;
  std::u16string wide = FromUtf8(text, strnlen(text, SQL_MAX_MESSAGE_LENGTH));
  return String::FromWide(wide.c_str());
}

std::vector<std::u16string> SectionNames() {
  // The list comes as names ended by zeros in one buffer, cut when it does
  // not fit: grown until the answer leaves room.
  std::vector<std::u16string> names;
  for (int size = 4096; size <= (1 << 22); size *= 4) {
    std::string buffer(static_cast<size_t>(size), '\0');
    int n = SQLGetPrivateProfileString(nullptr, nullptr, "", buffer.data(), size, kOdbcIni);
    if (n <= 0) return names;
    if (n >= size - 2) continue;
    for (size_t start = 0; start < static_cast<size_t>(n);) {
      size_t end = buffer.find('\0', start);
      if (end == std::string::npos || end > static_cast<size_t>(n)) end = static_cast<size_t>(n);
      if (end > start) names.push_back(FromUtf8(buffer.data() + start, end - start));
      start = end + 1;
    }
    return names;
  }
  return names;
}

bool ReadValue(const char16_t* section, const char16_t* key, std::u16string* out, uint32_t capacity) {
  // capacity units of UTF-16 need up to three bytes each in UTF-8.
  std::string buffer(capacity * 3 + 1, '\0');
  int n = SQLGetPrivateProfileString(U8(section), U8(key), "", buffer.data(), static_cast<int>(buffer.size()),
                                     kOdbcIni);
  if (n <= 0) return false;
  std::u16string wide = FromUtf8(buffer.data(), strnlen(buffer.data(), buffer.size()));
  if (wide.size() >= capacity) wide.resize(capacity - 1);
  out->assign(wide);
  return !out->empty();
}

}  // namespace Atomic::OdbcConfig::Installer
