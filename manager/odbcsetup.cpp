// The ODBC setup library's link.
#include "manager/odbcsetup.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "manager/cem.h"
#include "platform/lang/lang.h"

namespace {

// Loads the ODBC setup library at run time and uses its entry points to add, replace and remove
// connection definitions and data sources. LoadSetupLibrary must succeed first, because the
// operations return failure while no handle is held. Requests are built as "KEY=value" strings
// joined by semicolons, and an answer of 0 means success. Removal by database works the other way
// round: it reads the library's list, picks entries by parsing their separated fields, then calls
// the single-item removals.
constexpr char16_t kSeparator = 0x7F;
constexpr char16_t kDriverName[] = u"Corvane ODBC Driver";
constexpr char16_t kManagedPrefix[] = u"Created by VORN Enterprise Manager";
constexpr uint32_t kAlreadyExists = 18;

// Guards g_library, the file name that the next load will use.
std::mutex g_libraryLock;
std::string g_library;

std::u16string number(int32_t value) { return AfxUtf16FromUtf8(std::to_string(value)); }

// Folds ASCII letters alone, so other characters must match exactly.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool startsNoCase(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

void showLoadProblem(const char16_t* format, const std::u16string& name) {
  std::u16string text = format;
  // The format must contain "%s": without it, find returns npos and replace throws.
  text.replace(text.find(u"%s"), 2, name);
  ShowMessageBox(text.c_str(), u"Error", MB_ICONSTOP);
}

}  // namespace

std::u16string MakeDsnName(const std::u16string& connection, const std::u16string& instance) {
  return u"dsn://" + connection + u"/" + instance;
}

// Skips n separators, then needs one more to close the field. Writing | for the separator, "a|b|"
// with n = 1 starts at 2, ends at 3 and gives "b", while "a|b" gives false. On failure the output
// is left untouched.
bool GetSourceField(const std::u16string& entry, int n, std::u16string* field) {
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    size_t at = entry.find(kSeparator, start);
    if (at == std::u16string::npos) return false;
    start = at + 1;
  }
  size_t end = entry.find(kSeparator, start);
  if (end == std::u16string::npos || end == start) return false;
  *field = entry.substr(start, end - start);
  return true;
}

bool IsManagedDataSource(const std::u16string& entry, const std::u16string& host, const std::u16string& database) {
  std::u16string name, description;
  if (!GetSourceField(entry, 0, &name) || !GetSourceField(entry, 1, &description)) return false;
  if (!startsNoCase(name, host) || !startsNoCase(description, kManagedPrefix)) return false;
  // The search starts just past the prefix, an offset known to exist because the prefix test has
  // already checked the length. The database name is compared with case.
  return description.find(u"DB: " + database, std::char_traits<char16_t>::length(kManagedPrefix)) != std::u16string::npos;
}

void CemSetOdbcSetupLibrary(const std::string& file) {
  std::lock_guard<std::mutex> g(g_libraryLock);
  // A link that is already loaded keeps its library; the new name counts from its next load.
  g_library = file;
}

OdbcSetupLink::~OdbcSetupLink() { UnloadSetupLibrary(); }

bool OdbcSetupLink::LoadSetupLibrary() {
  if (m_library != nullptr) return true;
  std::string file;
  {
    // The name is copied so the lock is not held during dlopen or while a message box is open.
    std::lock_guard<std::mutex> g(g_libraryLock);
    file = g_library.empty() ? "libvornodbcsetup.so" : g_library;
  }
  const std::u16string name = AfxUtf16FromUtf8(file);
  // RTLD_NOW resolves the library's undefined symbols here, so an unresolved one fails the load
  // instead of a later call.
  m_library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_library == nullptr) {
    showLoadProblem(u"Cannot load %s.\nDSN will not be updated.", name);
    return false;
  }
  m_configDsn = reinterpret_cast<ConfigDSNIndirectWFn>(dlsym(m_library, "ConfigDSNIndirectW"));
  m_configConnection = reinterpret_cast<ConfigConnectionIndirectWFn>(dlsym(m_library, "ConfigConnectionIndirectW"));
  m_sourcesInit = reinterpret_cast<CorvaneSourcesInitFn>(dlsym(m_library, "CorvaneSourcesInit"));
  m_sources = reinterpret_cast<CorvaneSourcesWFn>(dlsym(m_library, "CorvaneSourcesW"));
  m_sourcesFree = reinterpret_cast<CorvaneSourcesFreeFn>(dlsym(m_library, "CorvaneSourcesFree"));
  if (m_configDsn == nullptr || m_configConnection == nullptr || m_sourcesInit == nullptr || m_sources == nullptr ||
      m_sourcesFree == nullptr) {
    // A partial set of entries is given up entirely. Loaded() tests just the handle, so keeping it
    // would let operations call null pointers.
    UnloadSetupLibrary();
    showLoadProblem(u"Invalid version of %s.\nDSN will not be updated.", name);
    return false;
  }
  return true;
}

// The entry pointers are cleared with the handle because they point into the library. Calling this
// again with nothing loaded has no effect.
void OdbcSetupLink::UnloadSetupLibrary() {
  if (m_library != nullptr) dlclose(m_library);
  m_library = nullptr;
  m_configDsn = nullptr;
  m_configConnection = nullptr;
  m_sourcesInit = nullptr;
  m_sources = nullptr;
  m_sourcesFree = nullptr;
}

bool OdbcSetupLink::AddConnectionDefinition(const std::u16string& connection, const std::u16string& host, int32_t port) {
  if (!Loaded()) return false;
  // For BOX, box1 and 1972 this gives "CONNECTION=BOX;HOST=box1;PORT=1972".
  const std::u16string attributes = u"CONNECTION=" + connection + u";HOST=" + host + u";PORT=" + number(port);
  if (m_configConnection(1, attributes.c_str()) == 0) return true;
  ShowSystemError(0);
  return false;
}

bool OdbcSetupLink::RemoveConnectionDefinition(const std::u16string& connection) {
  if (!Loaded()) return false;
  const std::u16string attributes = u"CONNECTION=" + connection;
  // Code 3 removes where code 1 adds; m_configDsn is called with the same pair.
  if (m_configConnection(3, attributes.c_str()) == 0) return true;
  ShowSystemError(0);
  return false;
}

// Returns the library's raw code and shows nothing, so UpdateInstanceDataSource can tell an
// existing name from a real failure. The caller must have checked Loaded(), since the entry
// pointer is used unchecked.
uint32_t OdbcSetupLink::AddSource(const std::u16string& name, const std::u16string& connection,
                                  const std::u16string& database, int32_t port, const std::u16string& user) {
  // For example, "USER on BOX listening on port 1972".
  const std::u16string description = database + u" on " + connection + u" listening on port " + number(port);
  const std::u16string attributes = u"DSN=" + name + u";Description=" + description + u";Connection=" + connection +
                                    u";ConnectionType=Corvane3;Database=" + database + u";UID=" + user + u";";
  return m_configDsn(1, kDriverName, attributes.c_str());
}

bool OdbcSetupLink::AddDataSource(const std::u16string& name, const std::u16string& connection,
                                  const std::u16string& database, int32_t port, const std::u16string& user) {
  if (!Loaded()) return false;
  if (AddSource(name, connection, database, port, user) == 0) return true;
  ShowSystemError(0);
  return false;
}

bool OdbcSetupLink::RemoveDataSource(const std::u16string& name) {
  if (!Loaded()) return false;
  const std::u16string attributes = u"DSN=" + name + u";";
  if (m_configDsn(3, kDriverName, attributes.c_str()) == 0) return true;
  ShowSystemError(0);
  return false;
}

bool OdbcSetupLink::UpdateInstanceDataSource(const std::u16string& host, const std::u16string& instance,
                                             const std::u16string& connection, int32_t port,
                                             const std::u16string& user) {
  // The data source refers to the connection by name, so the definition is made first and a
  // failure there ends the update.
  if (!Loaded() || !AddConnectionDefinition(connection, host, port)) return false;
  const std::u16string name = MakeDsnName(connection, instance);
  uint32_t result = AddSource(name, connection, instance, port, user);
  // The library refuses to add a name it has: the data source is brought up
  // to date instead (an instance seen again, a dialog confirmed twice).
  if (result == kAlreadyExists) {
    const std::u16string attributes = u"DSN=" + name + u";";
    // Adding is retried only after a successful removal. Otherwise result still holds
    // kAlreadyExists and the error is shown below.
    if (m_configDsn(3, kDriverName, attributes.c_str()) == 0) result = AddSource(name, connection, instance, port, user);
  }
  if (result == 0) return true;
  ShowSystemError(0);
  return false;
}

int OdbcSetupLink::RemoveDatabaseDataSources(const std::u16string& host, const std::u16string& database) {
  if (!Loaded()) return -1;
  void* list = m_sourcesInit(kSourcesNoOrigin | kSourcesNoServerType | kSourcesNoDatabase);
  if (list == nullptr) {
    ShowSystemError(0);
    return -1;
  }
  // The whole list first: removing while it is walked would change it.
  std::vector<std::u16string> managed;
  std::vector<char16_t> buffer(1024);
  while (m_sources(list, buffer.data(), static_cast<int32_t>(buffer.size())) != 0) {
    // Ends the text within the buffer even if an entry filled it completely.
    buffer.back() = 0;
    std::u16string entry(buffer.data());
    if (IsManagedDataSource(entry, host, database)) managed.push_back(entry);
  }
  // The list is released before the removals begin; the copied entries are all that the loop below
  // needs.
  m_sourcesFree(list);
  int removed = 0;
  for (const std::u16string& entry : managed) {
    std::u16string name, connection;
    // Cannot fail here, because IsManagedDataSource accepted the entry after reading the same
    // field.
    GetSourceField(entry, 0, &name);
    // An entry without a connection field still loses its data source.
    if (GetSourceField(entry, 2, &connection)) RemoveConnectionDefinition(connection);
    RemoveDataSource(name);
    ++removed;
  }
  return removed;
}
