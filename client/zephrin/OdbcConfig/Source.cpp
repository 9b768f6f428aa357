// One data source: loaded from, and saved to, a mode's odbc.ini through the
// installer.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client/zephrin/OdbcConfig/Installer.h"

namespace Atomic::OdbcConfig {

namespace {

using Installer::U8;

constexpr const char16_t* kLoadOrder[] = {u"Description", u"DATABASE",   u"UID",
                                          u"ROLE",        u"PWD",        u"Connection",
                                          u"AutoCommit",  u"AutoRefresh", u"UseRegionalSettings",
                                          u"PROMPTROLE",  u"UTF8Data"};
constexpr const char16_t* kSaveOrder[] = {u"Description", u"Connection", u"DATABASE",
                                          u"UID",         u"ROLE",       u"PWD",
                                          u"AutoCommit",  u"AutoRefresh", u"UseRegionalSettings",
                                          u"PROMPTROLE",  u"UTF8Data"};
constexpr const char16_t* kTransferable[] = {u"Description", u"DATABASE",   u"UID",        u"ROLE",
                                             u"PWD",         u"Connection", u"AutoCommit", u"AutoRefresh",
                                             u"PROMPTROLE",  u"UTF8Data"};

constexpr uint32_t kValueUnits = 256;

constexpr char16_t kSystemPassword[] =
    u"A password cannot be stored in a system data source, because every user can read its file. Leave the "
    u"password empty or use a user data source.";

// The user's odbc.ini as the installer names it in mode 1.
std::string UserFile() {
  if (const char* named = getenv("ODBCINI"); named != nullptr && *named != 0) return named;
  const char* home = getenv("HOME");
  if (home == nullptr || *home == 0) {
    struct passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return home != nullptr ? std::string(home) + "/.odbc.ini" : std::string();
}

// Only the owner reads a user file that holds a password.
void KeepPrivate() {
  std::string path = UserFile();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_uid != geteuid()) return;
  if ((st.st_mode & 077) != 0) chmod(path.c_str(), st.st_mode & 07700);
}

}  // namespace

Source::Source() : m_empty(String::FromStatic(u"")) { m_attributes.Put(u"Driver", kDriverDescription); }

Source::Source(uint16_t mode, const String* name)
    : m_mode(mode), m_storedMode(mode), m_empty(String::FromStatic(u"")) {
  if (name != nullptr && name->Length() > 0) {
    Load(mode, name);
  } else {
    m_attributes.Put(u"Driver", kDriverDescription);
  }
}

Source::~Source() {
  delete m_empty;
  delete m_error;
}

void Source::Load(uint16_t mode, const String* name) {
  Installer::Mode held(mode);
  m_attributes.Clear();
  m_attributes.Put(u"DSN", name);
  m_attributes.Put(u"Driver", kDriverDescription);
  for (const char16_t* key : kLoadOrder) {
    std::u16string value;
    if (Installer::ReadValue(name->GetChars(), key, &value, kValueUnits)) m_attributes.Put(key, value.c_str());
  }
  m_attributes.Put(u"DSN_ORIGIN", name);
  m_mode = mode;
  m_storedMode = mode;
}

const String* Source::GetSaveError(uint32_t* code) const {
  if (code != nullptr) *code = m_errorCode;
  return m_error;
}

bool Source::Fail() {
  delete m_error;
  m_error = Installer::LastError(&m_errorCode);
  if (m_errorCode == 0) m_errorCode = ODBC_ERROR_REQUEST_FAILED;
  return false;
}

void Source::Refuse(uint32_t code, const char16_t* text) {
  delete m_error;
  m_error = String::FromWide(text);
  m_errorCode = code;
}

bool Source::Save() {
  delete m_error;
  m_error = nullptr;
  m_errorCode = 0;
  if (!m_changed) return true;
  const String* name = GetDSN();
  if (name == nullptr) return false;
  const String* password = GetPWD();
  if (m_mode == kModeSystem && password != nullptr && password->Length() > 0) {
    Refuse(ODBC_ERROR_REQUEST_FAILED, kSystemPassword);
    return false;
  }
  // The names as Strings of their own: the attribute list may replace them.
  String* dsn = String::FromWide(name->GetChars());
  const String* originNow = GetDSNOrigin();
  String* origin = originNow != nullptr ? String::FromWide(originNow->GetChars()) : nullptr;
  const String* driver = GetDriver();
  Installer::Mode held(m_mode);
  auto writeValues = [&] {
    for (const char16_t* key : kSaveOrder) {
      if (!SQLWritePrivateProfileString(U8(dsn), U8(key), U8(m_attributes.Get(key)), Installer::kOdbcIni)) {
        return false;
      }
    }
    return true;
  };
  bool ok = true;
  bool moved = origin != nullptr && (!origin->Equals(static_cast<const String*>(dsn)) || m_storedMode != m_mode);
  if (moved) {
    OnRename(origin, dsn);
    if (m_storedMode == m_mode && origin->EqualsIgnoreCase(dsn)) {
      // The installer finds sections ignoring case: a new entry written first
      // would be the one the removal of the old name takes away.
      ok = SQLRemoveDSNFromIni(U8(origin)) && SQLWriteDSNToIni(U8(dsn), U8(driver)) && writeValues();
      if (!ok) Fail();
    } else {
      // The new entry whole first, the old one removed last: a failure on
      // the way keeps the data source where it was.
      bool wrote = SQLWriteDSNToIni(U8(dsn), U8(driver));
      ok = wrote && writeValues();
      if (!ok) {
        Fail();
        if (wrote) SQLRemoveDSNFromIni(U8(dsn));
      } else {
        held.Set(m_storedMode);
        ok = SQLRemoveDSNFromIni(U8(origin));
        if (!ok) Fail();
      }
    }
    if (ok) {
      m_attributes.Put(u"DSN_ORIGIN", dsn);
      m_storedMode = m_mode;
    }
  } else {
    ok = (origin != nullptr || SQLWriteDSNToIni(U8(dsn), U8(driver))) && writeValues();
    if (!ok) Fail();
  }
  // In mode 0 the installer writes the user's file too.
  if (ok && m_mode != kModeSystem && password != nullptr && password->Length() > 0) KeepPrivate();
  delete dsn;
  delete origin;
  return ok;
}

const String* Source::GetDescription() {
  const String* d = m_attributes.Get(u"Description");
  return d != nullptr ? d : m_empty;
}

uint32_t Source::GetAutoRefresh() {
  const String* v = m_attributes.Get(u"AutoRefresh");
  if (v == nullptr) return 0;
  if (v->Equals(u"1")) return 1;
  if (v->Equals(u"2")) return 2;
  return 0;
}

void Source::SetAutoRefresh(uint32_t refresh) {
  Set(u"AutoRefresh", refresh == 1 ? u"1" : refresh == 2 ? u"2" : nullptr);
}

void Source::SetMode(uint16_t mode) {
  m_mode = mode;
  m_changed = true;
}

void Source::OnRename(const String*, const String*) {}

bool Source::IsSame(Source* other) {
  if (other == nullptr) return false;
  const String* mine = GetDSN();
  const String* theirs = other->GetDSN();
  return mine != nullptr && theirs != nullptr && m_mode == other->m_mode && mine->EqualsIgnoreCase(theirs);
}

void Source::ApplyAttributes(AttributeList* attributes) {
  for (const char16_t* key : kTransferable) {
    if (const String* value = attributes->Get(key)) Set(key, value);
  }
}

void Source::SetAttributes(const String* text) {
  AttributeList list(text);
  ApplyAttributes(&list);
}

void Source::GetAttributes(AttributeList* attributes) {
  for (const char16_t* key : kTransferable) {
    if (const String* value = m_attributes.Get(key)) attributes->Put(key, value);
  }
}

bool Source::ParseBoolean(const String* text, bool defaultValue) {
  if (text == nullptr) return defaultValue;
  for (const char16_t* t : {u"true", u"yes", u"on", u"1"}) {
    if (text->EqualsIgnoreCase(t)) return true;
  }
  for (const char16_t* f : {u"false", u"no", u"off", u"0"}) {
    if (text->EqualsIgnoreCase(f)) return false;
  }
  return defaultValue;
}

void Source::Set(const char16_t* key, Ini::Text value) {
  m_attributes.Put(key, value);
  m_changed = true;
}

}  // namespace Atomic::OdbcConfig
