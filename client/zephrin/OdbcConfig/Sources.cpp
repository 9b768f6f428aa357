// The list of data sources, and the registry functions' stand-ins over the
// sections of the user's and the system's odbc.ini.
#include <cstring>
#include <string>

#include "client/zephrin/OdbcConfig/Installer.h"

namespace Atomic::OdbcConfig {

namespace {

// Names that would not fit the registry's buffers are passed over: 128
// units or more, a driver description of 256 bytes or more.
constexpr size_t kNameUnits = 128;
constexpr size_t kDriverBytes = 256;

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  return Codec::CompareIgnoreCase(a.c_str(), b.c_str(), static_cast<uint32_t>(a.size())) == 0;
}

size_t Utf8Bytes(const std::u16string& text) {
  String* s = String::FromWide(text.c_str(), static_cast<uint32_t>(text.size()));
  char* narrow = s->ToUTF8();
  size_t n = std::strlen(narrow);
  Free(narrow);
  delete s;
  return n;
}

// Each data source of the mode's file that a list shows: its name and
// driver description, in file order; unixODBC's own section is none.
template <class F>
void EachSource(uint16_t mode, bool allDrivers, F&& f) {
  Installer::Mode held(mode);
  for (const std::u16string& name : Installer::SectionNames()) {
    if (name.size() >= kNameUnits || SameName(name, u"ODBC")) continue;
    std::u16string driver;
    Installer::ReadValue(name.c_str(), u"Driver", &driver, 2 * kDriverBytes);
    if (Utf8Bytes(driver) >= kDriverBytes) continue;
    if (!allDrivers && !SameName(driver, kDriverDescription)) continue;
    f(name, driver);
  }
}

uint16_t FileMode(uint16_t mode) { return mode == kModeUser ? kModeUser : kModeSystem; }

}  // namespace

Sources::Sources(bool allDrivers) : m_allDrivers(allDrivers) { Reload(); }

Sources::~Sources() { Clear(); }

uint32_t Sources::Count() { return m_names[0].Size() + m_names[1].Size() + m_names[2].Size(); }

bool Sources::Find(uint32_t index, uint32_t* mode, uint32_t* at) {
  for (uint32_t m = 0; m < 3; m++) {
    if (index < m_names[m].Size()) {
      *mode = m;
      *at = index;
      return true;
    }
    index -= m_names[m].Size();
  }
  return false;
}

const String* Sources::NameAt(uint32_t index) {
  uint32_t m, at;
  return Find(index, &m, &at) ? m_names[m].Get(at) : nullptr;
}

const String* Sources::DriverAt(uint32_t index) {
  uint32_t m, at;
  return Find(index, &m, &at) ? m_drivers[m].Get(at) : nullptr;
}

uint16_t Sources::ModeAt(uint32_t index) {
  uint32_t m, at;
  return Find(index, &m, &at) ? static_cast<uint16_t>(m) : 0;
}

void Sources::Add(uint16_t mode, const String* name, const String* driver) {
  if (mode > 2 || name == nullptr) return;
  m_names[mode].Add(String::FromWide(name->GetChars()));
  m_drivers[mode].Add(String::FromWide(driver != nullptr ? driver->GetChars() : u""));
}

void Sources::Clear() {
  for (uint32_t m = 0; m < 3; m++) {
    for (uint32_t i = 0; i < m_names[m].Size(); i++) delete m_names[m].Get(i);
    for (uint32_t i = 0; i < m_drivers[m].Size(); i++) delete m_drivers[m].Get(i);
    m_names[m].Clear();
    m_drivers[m].Clear();
  }
}

void Sources::Reload() {
  Clear();
  for (uint16_t mode : {kModeSystem, kModeUser}) {
    EachSource(mode, m_allDrivers, [&](const std::u16string& name, const std::u16string& driver) {
      m_names[mode].Add(String::FromWide(name.c_str(), static_cast<uint32_t>(name.size())));
      m_drivers[mode].Add(String::FromWide(driver.c_str(), static_cast<uint32_t>(driver.size())));
    });
  }
}

bool Sources::RemoveSource(uint16_t mode, const String* name, uint32_t* errorCode) {
  bool ok;
  uint32_t code = 0;
  {
    Installer::Mode held(mode);
    ok = SQLRemoveDSNFromIni(Installer::U8(name)) != 0;
    if (!ok) delete Installer::LastError(&code);
  }
  if (errorCode != nullptr) *errorCode = code;
  Reload();
  return ok;
}

const String* Sources::FindUsingConnection(const String* connection, Source* skip) {
  if (connection == nullptr) return nullptr;
  const String* skipName = skip != nullptr ? skip->GetDSN() : nullptr;
  for (uint32_t i = 0; i < Count(); i++) {
    const String* name = NameAt(i);
    uint16_t mode = ModeAt(i);
    if (skipName != nullptr && mode == skip->GetMode() && name->EqualsIgnoreCase(skipName)) continue;
    Source source(mode, name);
    const String* uses = source.GetConnection();
    if (uses != nullptr && uses->EqualsIgnoreCase(connection)) return name;
  }
  return nullptr;
}

bool Sources::RenameConnection(const String* oldName, const String* newName) {
  if (oldName == nullptr) return true;
  for (uint32_t i = 0; i < Count(); i++) {
    Source source(ModeAt(i), NameAt(i));
    const String* uses = source.GetConnection();
    if (uses == nullptr || !uses->EqualsIgnoreCase(oldName)) continue;
    source.SetConnection(newName);
    if (!source.Save()) return false;
  }
  return true;
}

int32_t Sources::ModeOf(const String* name) {
  if (name == nullptr) return -1;
  std::u16string wanted(name->GetChars());
  int32_t found = -1;
  for (uint16_t mode : {kModeSystem, kModeUser}) {
    EachSource(mode, m_allDrivers, [&](const std::u16string& n, const std::u16string&) {
      if (SameName(n, wanted)) found = mode;
    });
  }
  return found;
}

bool OpenSourceKey(uint16_t mode, const String* name) {
  if (name == nullptr) return false;
  // Mode 0 writes the user's file and reads both: a name in either is taken.
  if (mode == kModeBoth) return OpenSourceKey(kModeUser, name) || OpenSourceKey(kModeSystem, name);
  std::u16string wanted(name->GetChars());
  Installer::Mode held(FileMode(mode));
  for (const std::u16string& section : Installer::SectionNames()) {
    if (SameName(section, wanted)) return true;
  }
  return false;
}

bool ReadSourceDriver(uint16_t mode, const String* name, char16_t* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return false;
  buffer[0] = 0;
  if (name == nullptr) return false;
  std::u16string driver;
  {
    Installer::Mode held(FileMode(mode));
    if (!Installer::ReadValue(name->GetChars(), u"Driver", &driver, capacity)) return false;
  }
  size_t n = driver.size() < capacity ? driver.size() : capacity - 1;
  std::memcpy(buffer, driver.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return true;
}

String* GetSourceDriver(uint16_t mode, const String* name) {
  char16_t buffer[256];
  if (mode != kModeBoth) return ReadSourceDriver(mode, name, buffer, 256) ? String::FromWide(buffer) : nullptr;
  if (ReadSourceDriver(kModeSystem, name, buffer, 256) || ReadSourceDriver(kModeUser, name, buffer, 256)) {
    return String::FromWide(buffer);
  }
  return nullptr;
}

}  // namespace Atomic::OdbcConfig
