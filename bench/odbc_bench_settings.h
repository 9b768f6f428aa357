// The settings of the ODBC benchmarks that reach the client tests' fake
// peer: corvane.ini naming it, odbc.ini with the data source "Bench" and an
// installer folder, for the object's life.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <cstring>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"

struct OdbcBenchSettings {
  // corvaneExtra follows the connection's lines, dsnExtra the data source's;
  // odbcinst is the installer's driver list.
  OdbcBenchSettings(const char* name, int port, const std::string& corvaneExtra = "",
                    const std::string& dsnExtra = "", const std::string& odbcinst = "") {
    folder = std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "sys");
    std::ofstream(folder / "corvane.ini") << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << port << "\n"
                                          << corvaneExtra;
    std::ofstream(folder / "odbc.ini") << "[Bench]\nDriver=Corvane\nCONNECTION=main\n"
                                          "DATABASE=sales\nUID=bob\nPWD=pw-Bench1\n"
                                       << dsnExtra;
    std::ofstream(folder / "sys" / "odbcinst.ini") << odbcinst;
    setenv("CORVANE", ("SUPPORT: " + folder.string()).c_str(), 1);
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", (folder / "sys").c_str(), 1);
    CliConfigCacheReset();
  }
  ~OdbcBenchSettings() {
    unsetenv("CORVANE");
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
    CliConfigCacheReset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  OdbcBenchSettings(const OdbcBenchSettings&) = delete;
  OdbcBenchSettings& operator=(const OdbcBenchSettings&) = delete;
  std::filesystem::path folder;
};

// The data source's login as the client library's own caller makes it: 0
// or the receipt.
inline uint32_t OdbcBenchLogin() {
  NETINFO n{};
  std::strcpy(n.szConnection, "main");
  std::strcpy(n.szCatalog, "sales");
  std::strcpy(n.szUID, "bob");
  std::strcpy(n.szPWD, "pw-Bench1");
  engapica ca{};
  int32_t cancel = 0;
  return EngApiLogin(&ca, &n, 120, &cancel) < 0 ? 0 : ca.Receipt;
}
