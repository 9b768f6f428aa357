// A fixture connection for the error tests: SQLite's ODBC driver on a file
// of the test's own. No Windows type is named here (see ruxodbc.h).
#pragma once

#include <string>

namespace ruxtest {

class OdbcFixture {
 public:
  OdbcFixture();
  ~OdbcFixture();
  OdbcFixture(const OdbcFixture&) = delete;
  OdbcFixture& operator=(const OdbcFixture&) = delete;

  // Connects with the connection string; false on a failure, whose
  // diagnostics stay on Connection().
  bool Connect(const std::u16string& how);
  // Runs a statement that fails; its handle keeps the diagnostics (freed
  // with the fixture).
  void* FailStatement(const std::u16string& sql);
  void* Connection() const { return m_dbc; }

 private:
  void* m_env = nullptr;
  void* m_dbc = nullptr;
  void* m_stmt = nullptr;
  bool m_connected = false;
};

}  // namespace ruxtest
