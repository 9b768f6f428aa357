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

// unixODBC's wide installer calls cut each UTF-16 unit to one byte and
// widen each byte they read, so a non-ASCII value would be stored and read
// as something else: every text goes through its 8-bit calls as UTF-8, the
// form the driver reads. A lone surrogate is written as U+FFFD; a byte that
// is no UTF-8 is read as the code point of its value.
std::string ToUtf8(const char16_t* text);
std::u16string FromUtf8(const char* text, size_t length);

// A text for one 8-bit call; null stays null.
class U8 {
 public:
  explicit U8(const char16_t* text) : m_null(text == nullptr), m_text(ToUtf8(text)) {}
  explicit U8(const String* text) : U8(text != nullptr ? text->GetChars() : nullptr) {}
  operator const char*() const { return m_null ? nullptr : m_text.c_str(); }

 private:
  bool m_null;
  std::string m_text;
};

// The file name every call passes: the configuration mode picks the file.
inline constexpr char kOdbcIni[] = "ODBC.INI";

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
