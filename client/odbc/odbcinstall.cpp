// Installation: DllRegisterServer and DllUnregisterServer enter and remove
// the driver in unixODBC's odbcinst.ini. The attribute list names files:
// this library's full path and the setup library beside it, or the bare
// file names (the loader's search path) when the folder is unknown.
#include <odbcinst.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"

namespace {

constexpr int32_t kFolderSize = 1024;
constexpr int32_t kAttributeListSize = 2080;
constexpr int32_t kSOk = 0;
constexpr int32_t kEUnexpected = int32_t(0x8000FFFFu);

OdbcInstallerCalls gInstaller{SQLInstallDriverEx, SQLRemoveDriver};

}  // namespace

OdbcInstallerCalls* OdbcInstaller() { return &gInstaller; }

void OdbcInstallerReset() { gInstaller = {SQLInstallDriverEx, SQLRemoveDriver}; }

int32_t BuildDriverAttributes(char* list, char* folder, const char* modulePath) {
  folder[0] = 0;
  std::string path = modulePath ? modulePath : "";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::string dir = path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && dir.size() <= size_t(kFolderSize)) std::snprintf(folder, kFolderSize + 1, "%s", dir.c_str());
  }
  std::string driver = folder[0] ? std::string(folder) + "/libvornodbc.so" : "libvornodbc.so";
  std::string setup = folder[0] ? std::string(folder) + "/libvornodbcsetup.so" : "libvornodbcsetup.so";
  const std::string entries[] = {"Corvane ODBC Driver", "Driver=" + driver, "Setup=" + setup,
                                 "APILevel=2",          "SQLLevel=3",      "ConnectFunctions=YYY",
                                 "DriverODBCVer=03.52"};
  size_t at = 0;
  for (const std::string& e : entries) {
    if (at + e.size() + 2 > size_t(kAttributeListSize)) return -1;
    std::memcpy(list + at, e.c_str(), e.size() + 1);
    at += e.size() + 1;
  }
  list[at] = 0;
  return int32_t(at + 1);
}

extern "C" {

int32_t DllRegisterServer() {
  char list[kAttributeListSize];
  char folder[kFolderSize + 1];
  if (BuildDriverAttributes(list, folder, OdbcModulePath()) < 0) return kEUnexpected;
  char outPath[kFolderSize] = "";
  DWORD usage = 0;
  std::lock_guard<std::mutex> held(InstallerLock());
  // unixODBC takes the path argument for the folder of the odbcinst.ini it
  // writes, not of the driver's files: none lets it use its own.
  BOOL ok = gInstaller.install ? gInstaller.install(list, nullptr, outPath, kFolderSize, nullptr,
                                                    ODBC_INSTALL_COMPLETE, &usage)
                               : 0;
  return ok ? kSOk : kEUnexpected;
}

int32_t DllUnregisterServer() {
  std::lock_guard<std::mutex> held(InstallerLock());
  if (!gInstaller.remove) return kSOk;
  DWORD previous = 0;
  for (;;) {
    DWORD usage = 0;
    BOOL ok = gInstaller.remove("Corvane ODBC Driver", 0, &usage);
    // A count of 0 means the entry is gone: asking again would only find it absent.
    if (!ok || usage == previous || usage == 0) break;
    previous = usage;
  }
  return kSOk;
}

}  // extern "C"
