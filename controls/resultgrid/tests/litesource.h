// SQLite's own ODBC driver as a data source of the tests: the driver and a
// DSN "sqlite" on a database file, added to the driver manager's settings
// in a folder (beside what is there).
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <string>

constexpr char kSqliteOdbcDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

inline bool SqliteOdbcInstalled() { return access(kSqliteOdbcDriver, R_OK) == 0; }

// SQLite's driver opens the installer library for each connection and
// closes it at the connection's end. The library's settings cache, on the
// heap, then loses its only root: the leak check at exit finds it under the
// library's name only when a later load (the product's driver links the
// library) mapped the library at the same place again, and as an unknown
// module, which no suppression can name, when it did not. The program
// holds the library from the first source on, so the cache stays reachable.
inline void HoldInstallerLibrary() {
  static void* held = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)held;
}

// Appends the driver to folder/odbcinst.ini and the DSN on `database` to
// folder/odbc.ini, and holds the installer library (above).
inline void AddSqliteSource(const std::string& folder, const std::string& database) {
  HoldInstallerLibrary();
  std::ofstream(folder + "/odbcinst.ini", std::ios::app) << "[SQLite3]\nDriver=" << kSqliteOdbcDriver << "\n";
  std::ofstream(folder + "/odbc.ini", std::ios::app) << "[sqlite]\nDriver=SQLite3\nDatabase=" << database << "\n";
}

// A program that loads the driver defines __lsan_default_suppressions with
// this: what the driver and the settings cache it fills keep to the exit
// (the system libraries' stacks end in them) is not ours.
constexpr char kSqliteOdbcLeaks[] = "leak:libsqlite3odbc\nleak:libodbcinst.so\n";
