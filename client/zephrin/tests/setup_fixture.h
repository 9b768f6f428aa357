// The setup library loaded once per test program by its path, over a
// private user and system odbc.ini (ODBCINI, ODBCSYSINI) and a corvane.ini
// (CORVANE's SUPPORT) in one temporary folder: unixODBC fixes the system
// file's folder at its first use, and the library keeps corvane.ini's path
// while it is loaded. Each test starts from the files it writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/zephrin/vornodbcsetup.h"

class SetupTest : public ::testing::Test {
 public:
  static std::string Folder();

 protected:
  void SetUp() override;
  // The library's export of that name (fails the test when missing).
  template <class Fn>
  static Fn Entry(const char* name) {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  static void* Symbol(const char* name);
  static std::string PathOf(const std::string& name) { return Folder() + "/" + name; }
  static void Put(const std::string& name, const std::string& bytes);
  static std::string Read(const std::string& name);
  // The user's and the system's odbc.ini as given; the installer's cache
  // of what it read is cleared (it forgets all at any write).
  static void Files(const std::string& user, const std::string& system);
  // A value of a data source as the installer reads it in mode (1 user, 2 system).
  static std::string Value(int mode, const std::string& dsn, const std::string& key);
  static void SetMode(int mode);
  // The first error the installer holds ("" when none), and its code.
  static std::string InstallerError(uint32_t* code);
};
