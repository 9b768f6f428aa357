// The installer's mutex, configuration mode, errors and reads.
#include "client/zephrin/OdbcConfig/Installer.h"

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

String* LastError(uint32_t* code) {
  DWORD number = 0;
  SQLWCHAR text[SQL_MAX_MESSAGE_LENGTH + 1] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerErrorW(1, &number, text, SQL_MAX_MESSAGE_LENGTH, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    *code = 0;
    return nullptr;
  }
  *code = number;
  if (length > SQL_MAX_MESSAGE_LENGTH) length = SQL_MAX_MESSAGE_LENGTH;
  return String::FromWide(reinterpret_cast<const char16_t*>(text), length);
}

std::vector<std::u16string> SectionNames() {
  // The list comes as names ended by zeros in one buffer, cut when it does
  // not fit: grown until the answer leaves room.
  std::vector<std::u16string> names;
  for (int size = 4096; size <= (1 << 22); size *= 4) {
    std::u16string buffer(static_cast<size_t>(size), u'\0');
    int n = SQLGetPrivateProfileStringW(nullptr, nullptr, W(u""), reinterpret_cast<SQLWCHAR*>(buffer.data()), size,
                                        W(kOdbcIni));
    if (n <= 0) return names;
    if (n >= size - 2) continue;
    for (size_t start = 0; start < static_cast<size_t>(n);) {
      size_t end = buffer.find(u'\0', start);
      if (end == std::u16string::npos || end > static_cast<size_t>(n)) end = static_cast<size_t>(n);
      if (end > start) names.push_back(buffer.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  return names;
}

bool ReadValue(const char16_t* section, const char16_t* key, std::u16string* out, uint32_t capacity) {
  std::u16string buffer(capacity, u'\0');
  int n = SQLGetPrivateProfileStringW(W(section), W(key), W(u""), reinterpret_cast<SQLWCHAR*>(buffer.data()),
                                      static_cast<int>(capacity), W(kOdbcIni));
  if (n <= 0) return false;
  buffer[capacity - 1] = 0;
  out->assign(buffer.c_str());
  return !out->empty();
}

}  // namespace Atomic::OdbcConfig::Installer
