// The windowless exports over the configuration model: data sources and
// server connections as the enterprise manager creates and removes them,
// corvane.ini's path, and the installer calls the dialogs make.
#include "client/odbc/vornlogin.h"
#include "client/zephrin/OdbcConfig/Installer.h"
#include "client/zephrin/SetupLibrary.h"
#include "client/zephrin/vornodbcsetup.h"

#include <cstdlib>
#include <cstring>

using namespace Atomic;
using namespace Atomic::OdbcConfig;
namespace Inst = Atomic::OdbcConfig::Installer;

namespace VornSetup {

// The installer's mode belongs to the whole process, hence the lock. It is recursive, so a caller
// that already holds it may call this. A failed query counts as both files.
uint16_t GetConfigMode() {
  std::lock_guard<std::recursive_mutex> held(Inst::Lock());
  UWORD mode = ODBC_BOTH_DSN;
  return SQLGetConfigMode(&mode) ? mode : ODBC_BOTH_DSN;
}

// The mode stays set for later installer calls in the process, so a caller that needs it only for
// a while has to put the old one back.
void SetConfigMode(uint16_t mode) {
  std::lock_guard<std::recursive_mutex> held(Inst::Lock());
  SQLSetConfigMode(mode);
}

void PostInstallerError(uint32_t code, const char16_t* message) {
  SQLPostInstallerError(code, Inst::U8(message != nullptr ? message : u""));
}

bool RemoveDsnFromIni(const char16_t* name) {
  std::lock_guard<std::recursive_mutex> held(Inst::Lock());
  return SQLRemoveDSNFromIni(Inst::U8(name));
}

bool ValidDsn(const char16_t* name) { return SQLValidDSN(Inst::U8(name)); }

// Both the user's and the system's entries are searched. A value that cannot be read gives an
// empty text, whatever the failed read left behind.
std::u16string ReadDsnDatabase(const char16_t* name) {
  Inst::Mode both(ODBC_BOTH_DSN);
  std::u16string value;
  if (!Inst::ReadValue(name, u"DATABASE", &value, 256)) value.clear();
  return value;
}

}  // namespace VornSetup

using namespace VornSetup;

bool VornSetup::RemoveRequest(const char16_t* driver, const char16_t* attributes) {
  try {
    String* text = NewString(attributes != nullptr ? attributes : u"");
    AttributeList list(text);
    delete text;
    // The name points into the list and is valid only as long as the list lives.
    const String* name = list.Get(u"DSN");
    if (name == nullptr) {
      PostInstallerError(kErrorInvalidKeywordValue, driver);
      return false;
    }
    return RemoveDsnFromIni(name->GetChars());
  } catch (Exception* e) {
    delete e;
    return false;
  }
}

namespace {

// Gives 0 or an installer error code. An add refuses a name that exists in the current mode; any
// other request loads the stored source and changes it.
uint32_t configDsnIndirect(uint16_t request, const char16_t* text) {
  String* whole = NewString(text != nullptr ? text : u"");
  AttributeList list(whole);
  delete whole;
  uint16_t mode = GetConfigMode();
  const String* name = list.Get(u"DSN");
  // Without a name nothing can be stored; a refusal, not a silent success.
  if (name == nullptr || name->Length() == 0) return kErrorInvalidKeywordValue;
  Source* source;
  if (request == kAddDsn) {
    if (OpenSourceKey(mode, name)) return kErrorCreateDsnFailed;
    source = new Source();
    source->SetMode(mode);
    source->SetDSN(name);
  } else {
    source = new Source(mode, name);
  }
  source->ApplyAttributes(&list);
  uint32_t status = 0;
  if (!source->Save()) {
    source->GetSaveError(&status);
    // A failed save may leave no code, and 0 would tell the caller that it succeeded.
    if (status == 0) status = kErrorRequestFailed;
  }
  delete source;
  return status;
}

// Gives 0 once the file is saved; an unreadable or unwritable file throws, and the exports turn
// that into a code. An add for a name that exists updates that connection.
uint32_t configConnectionIndirect(uint16_t request, const char16_t* text) {
  CorvaneIni ini;
  String* whole = NewString(text != nullptr ? text : u"");
  AttributeList list(whole);
  delete whole;
  const String* name = list.Get(u"CONNECTION");
  if (name == nullptr) return kErrorInvalidKeywordValue;
  Connections* connections = ini.GetConnections();
  Connection* found = nullptr;
  if (request == kRemoveDsn) {
    connections->Remove(name);
  } else {
    found = connections->Find(name);
    if (found == nullptr && request == kAddDsn) {
      found = new Connection_IPv4(name);
      connections->Add(found);
    }
  }
  // After a removal, or a configure request for an unknown name, found is null. The cast then
  // gives null too, the attributes are skipped, and the file is still saved.
  if (auto* ip = dynamic_cast<Connection_IPv4*>(found)) {
    if (const String* host = list.Get(u"HOST")) ip->SetHost(host);
    if (const String* port = list.Get(u"PORT")) {
      // A bad port is caught here so that the rest of the request still counts: HOST=db1;PORT=abc
      // stores the host and keeps the port.
      try {
        ip->SetPort(Integer::ParseUnsigned(port));
      } catch (NumberFormatException* e) {
        delete e;  // no digits: the port stays
      }
    }
  }
  ini.Save();
  return 0;
}

// The block comes from malloc and the caller releases it with free, as GetCorvaneIniA does. The
// length leaves out the end mark, so a text of two characters takes 6 bytes. Null means no text or
// no memory.
char16_t* copyOut(const String* text) {
  if (text == nullptr) return nullptr;
  size_t bytes = (text->Length() + 1) * sizeof(char16_t);
  auto* block = static_cast<char16_t*>(std::malloc(bytes));
  if (block != nullptr) std::memcpy(block, text->GetChars(), bytes);
  return block;
}

}  // namespace

// A removal reports any failure as the one general code, while the other requests pass on the
// installer's own. No exception leaves the exported function.
SETUP_EXPORT uint32_t ConfigDSNIndirectW(uint16_t request, const char16_t* driver, const char16_t* attributes) {
  if (request == kRemoveDsn) return RemoveRequest(driver, attributes) ? 0 : kErrorRequestFailed;
  try {
    return configDsnIndirect(request, attributes);
  } catch (Exception* e) {
    delete e;
    return kErrorRequestFailed;
  }
}

SETUP_EXPORT uint32_t ConfigDSNIndirectA(uint16_t request, const char* driver, const char* attributes) {
  // The wide copies are named variables because the pointers passed on must last through the call.
  // Null stays null and does not become an empty text.
  std::u16string d = Wide(driver), a = Wide(attributes);
  return ConfigDSNIndirectW(request, driver != nullptr ? d.c_str() : nullptr, attributes != nullptr ? a.c_str() : nullptr);
}

SETUP_EXPORT uint32_t ConfigConnectionIndirectW(uint16_t request, const char16_t* attributes) {
  try {
    return configConnectionIndirect(request, attributes);
  } catch (Exception* e) {
    delete e;  // corvane.ini unreadable (a bad Port) or not written
    return kErrorRequestFailed;
  }
}

SETUP_EXPORT uint32_t ConfigConnectionIndirectA(uint16_t request, const char* attributes) {
  std::u16string a = Wide(attributes);
  return ConfigConnectionIndirectW(request, attributes != nullptr ? a.c_str() : nullptr);
}

SETUP_EXPORT uint32_t GetStepping() { return 0; }

// Null stands both for a CORVANE without a SUPPORT folder and for an exception. The caller gets a
// copy to free, since the default path itself is kept for later calls.
SETUP_EXPORT char16_t* GetCorvaneIniW() {
  try {
    return copyOut(CorvaneIni::GetDefaultPath());
  } catch (Exception* e) {
    delete e;
    return nullptr;
  }
}

SETUP_EXPORT char* GetCorvaneIniA() {
  char16_t* wide = GetCorvaneIniW();
  if (wide == nullptr) return nullptr;
  std::string narrow = Narrow(wide);
  std::free(wide);
  // The size leaves out the end mark, so one more byte is taken and copied along with the text.
  auto* block = static_cast<char*>(std::malloc(narrow.size() + 1));
  if (block != nullptr) std::memcpy(block, narrow.c_str(), narrow.size() + 1);
  return block;
}
