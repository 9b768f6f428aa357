// The library's way to unixODBC's installer: the one mutex under which the
// process-wide configuration mode is set and restored, the wide texts, the
// installer's last error and the section list of a mode's odbc.ini.
#pragma once

#include <odbcinst.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/zephrin/OdbcConfig/OdbcConfig.h"

namespace Atomic::OdbcConfig::Installer {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the installer's wide texts are UTF-16");

inline const SQLWCHAR* W(const char16_t* text) { return reinterpret_cast<const SQLWCHAR*>(text); }
inline const SQLWCHAR* W(const String* text) { return text != nullptr ? W(text->GetChars()) : nullptr; }

// The file name every call passes: the configuration mode picks the file.
inline constexpr char16_t kOdbcIni[] = u"ODBC.INI";

std::recursive_mutex& Lock();

// Holds the library's mutex, remembers the configuration mode, sets mode,
// and restores the remembered one when it ends.
class Mode {
 public:
  explicit Mode(uint16_t mode);
  ~Mode();
  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;
  void Set(uint16_t mode);

 private:
  std::lock_guard<std::recursive_mutex> m_held;
  UWORD m_saved = ODBC_BOTH_DSN;
  bool m_restore;
};

// The installer's first error since its last call began: its code (0 when
// none) and a new String of its text (null when none).
String* LastError(uint32_t* code);

// The section names of the current mode's file, in file order.
std::vector<std::u16string> SectionNames();

// One value of the current mode's file read with a buffer of capacity
// units; false when the installer gave no text.
bool ReadValue(const char16_t* section, const char16_t* key, std::u16string* out, uint32_t capacity);

}  // namespace Atomic::OdbcConfig::Installer
