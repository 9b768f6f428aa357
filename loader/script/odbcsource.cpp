// The ODBC source of ODBCIMPORT: DSN files through the registry or the
// file-DSN folder, and the import library that reads the query's rows.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>

#include "client/library/clisupport.h"
#include "loader/script/script.h"
#include "loader/script/sources.h"
#include "platform/registry/registry.h"

namespace loader {
namespace {

// Finds the file behind a DSN name and runs the import library through seven function pointers.
// LoadOdbcLibrary opens the library once, fills the pointers in the order of this table and marks
// the state loaded. The thin call functions at the end fetch their pointer by its position here,
// so a name that moves in the table must move in them too. The handle, the pointers and the state
// are shared in g_Odbc, and until loading has succeeded the call functions do nothing and return 0
// or null.
const char* const kExports[7] = {"TYLDODBC_Connect",     "TYLDODBC_GetColsNumb", "TYLDODBC_GetColInfo",
                                 "TYLDODBC_ImportInit",  "TYLDODBC_ImportBuffer", "TYLDODBC_ImportDone",
                                 "TYLDODBC_Disconnect"};

struct OdbcLibrary {
  std::mutex lock;
  std::string path;  // the tests' location
  bool pathSet = false;
  void* handle = nullptr;
  // procs[i] belongs to kExports[i]. After a failed load some may be filled, which is why Proc
  // looks at state and not at the pointer alone.
  void* procs[7] = {};
  int state = 0;  // 0 not tried, 1 loaded
};
OdbcLibrary g_Odbc;

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// odbcinst.ini's FileDSNPath of its [ODBC] section.
std::string FileDsnFolder() {
  const char* sys = getenv("ODBCSYSINI");
  std::ifstream in(std::string(sys && *sys ? sys : "/etc") + "/odbcinst.ini");
  std::string line;
  bool section = false;
  auto trim = [](std::string t) {
    size_t b = t.find_first_not_of(" \t\r\n");
    size_t e = t.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  };
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      section = StrICmp(line.c_str(), "[ODBC]") == 0;
      continue;
    }
    // The line is split at its first '=', so a value may hold further ones.
    size_t eq = line.find('=');
    if (section && eq != std::string::npos && StrICmp(trim(line.substr(0, eq)).c_str(), "FileDSNPath") == 0)
      return trim(line.substr(eq + 1));
  }
  return "/etc/ODBCDataSources";
}

}  // namespace

// A name with a slash is taken as a path and nothing else is tried. Otherwise the registry value
// of that name comes first, and the file-DSN folder second. An empty result means that no regular
// file was found.
std::string ResolveDsnFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return IsFile(name) ? name : std::string();
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char data[PATH_MAX + 1] = {};
    DWORD type = 0, size = PATH_MAX;
    LONG rc = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // The size may count a closing zero byte, so the text ends at the first zero or at size,
      // whichever comes first.
      std::string path(data, strnlen(data, size));
      if (IsFile(path)) return path;
    }
  }
  // "sales" becomes "sales.dsn", while "sales.v2" has a dot and stays as it is.
  std::string file = name.find('.') == std::string::npos ? name + ".dsn" : name;
  std::string path = FileDsnFolder() + "/" + file;
  return IsFile(path) ? path : std::string();
}

// Drops the loaded library, so the next LoadOdbcLibrary starts over with the new path. Null goes
// back to the usual search.
void SetOdbcLibraryPath(const char* path) {
  std::lock_guard<std::mutex> hold(g_Odbc.lock);
  g_Odbc.pathSet = path != nullptr;
  g_Odbc.path = path ? path : "";
  if (g_Odbc.handle) CliLibraryClose(g_Odbc.handle);
  g_Odbc.handle = nullptr;
  g_Odbc.state = 0;
  for (void*& p : g_Odbc.procs) p = nullptr;
}

const char* OdbcExportName(int index) { return index >= 0 && index < 7 ? kExports[index] : ""; }

// Returns 1 when loaded, -1 when the library could not be opened, and 0 when an export is missing,
// with its index in outIndex.
int LoadOdbcLibrary(int* outIndex) {
  std::lock_guard<std::mutex> hold(g_Odbc.lock);
  *outIndex = -1;
  if (g_Odbc.state == 1) return 1;
  if (!g_Odbc.handle) {
    if (g_Odbc.pathSet) {
      g_Odbc.handle = CliLibraryOpen(g_Odbc.path.c_str());
    } else {
      // Next to the running program first, as the program's folder is
      // searched first where scripts come from.
      char exe[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        dir.resize(dir.rfind('/') + 1);
        if (IsFile(dir + "tyldodbc64.so")) g_Odbc.handle = CliLibraryOpen((dir + "tyldodbc64.dll").c_str());
      }
      if (!g_Odbc.handle) g_Odbc.handle = CliLibraryOpen("tyldodbc64.dll");
    }
    if (!g_Odbc.handle) return -1;
  }
  // When an export is missing the handle stays open and the state stays 0, so a later call looks
  // the names up again without opening the library a second time.
  for (int i = 0; i < 7; ++i) {
    g_Odbc.procs[i] = CliLibraryGetProc(g_Odbc.handle, kExports[i]);
    if (!g_Odbc.procs[i]) {
      *outIndex = i;
      return 0;
    }
  }
  g_Odbc.state = 1;
  return 1;
}

namespace {
template <typename Fn>
Fn Proc(int i) {
  return g_Odbc.state == 1 ? reinterpret_cast<Fn>(g_Odbc.procs[i]) : nullptr;
}
}  // namespace

int OdbcConnect(const char* connection, const char* statement, int prompt) {
  auto fn = Proc<TYLDODBC_ConnectFn>(0);
  return fn ? fn(connection, statement, prompt) : 0;
}
int OdbcColumnCount() {
  auto fn = Proc<TYLDODBC_GetColsNumbFn>(1);
  return fn ? fn() : 0;
}
const char* OdbcColumnName(int i) {
  auto fn = Proc<TYLDODBC_GetColInfoFn>(2);
  return fn ? fn(i) : nullptr;
}
int CallTYLDODBC_ImportInit(int32_t bufferSize, const char* nullIndicator, int32_t length) {
  auto fn = Proc<TYLDODBC_ImportInitFn>(3);
  return fn ? fn(bufferSize, nullIndicator, length) : 0;
}
int32_t CallTYLDODBC_ImportBuffer(char* buffer, int32_t size, int32_t capacity) {
  auto fn = Proc<TYLDODBC_ImportBufferFn>(4);
  return fn ? fn(buffer, size, capacity) : 0;
}
void CallTYLDODBC_ImportDone() {
  if (auto fn = Proc<TYLDODBC_ImportDoneFn>(5)) fn();
}
void CallTYLDODBC_Disconnect() {
  if (auto fn = Proc<TYLDODBC_DisconnectFn>(6)) fn();
}

}  // namespace loader
