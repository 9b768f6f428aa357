// Helpers of the driver's tests: handles built through the driver's own
// calls, with the states a login would leave set through the core.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "client/odbc/odbcdriver.h"

inline OdbcConnection* AsConnection(SQLHDBC h) { return static_cast<OdbcConnection*>(h); }
inline OdbcStatement* AsStatement(SQLHSTMT h) { return static_cast<OdbcStatement*>(h); }

// The receipt a login leaves; statements need it.
inline void SetSession(SQLHDBC dbc, int32_t receipt = 7) { AsConnection(dbc)->Receipt = receipt; }

// The date, time and decimal pictures a login would leave (iso dates and
// times, the named decimal preset).
inline void SetPictures(SQLHDBC dbc, const char* decimal) {
  NETINFO& n = AsConnection(dbc)->Netinfo;
  ASSERT_GT(CliDatePictureSet(&n.stDatePicture, "iso"), 0);
  ASSERT_GT(CliTimePictureSet(&n.stTimePicture, "iso"), 0);
  ASSERT_EQ(CliDecimalPictureSet(&n.stDecimalPicture, decimal), 0);
}

// The SQLSTATE of a handle's record, "" when it holds none.
inline std::string DiagState(SQLSMALLINT kind, SQLHANDLE handle) {
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLCHAR message[600];
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(kind, handle, 1, state, &native, message, sizeof message, &length);
  return SQL_SUCCEEDED(rc) ? std::string(reinterpret_cast<char*>(state)) : std::string();
}

inline std::string DiagMessage(SQLSMALLINT kind, SQLHANDLE handle) {
  SQLCHAR state[6] = "";
  SQLINTEGER native = 0;
  SQLCHAR message[2100] = "";
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(kind, handle, 1, state, &native, message, sizeof message, &length);
  return SQL_SUCCEEDED(rc) ? std::string(reinterpret_cast<char*>(message)) : std::string();
}

// An environment with one connection; freed at the end when the test left
// them freeable.
class OdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  void TearDown() override {
    if (dbc && RegistryCheck(dbc, SQL_HANDLE_DBC)) {
      while (AsConnection(dbc)->FirstStatement)
        SQLFreeHandle(SQL_HANDLE_STMT, AsConnection(dbc)->FirstStatement);
      SetSession(dbc, 0);
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }
    if (env) {
      EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
  }
  SQLHSTMT newStatement() {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    return stmt;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

// The connection in a session, with one statement and one explicit descriptor.
class OdbcSessionTest : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    SetSession(dbc);
    stmt = newStatement();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  }
  SQLHSTMT stmt = nullptr;
  SQLHDESC desc = nullptr;
};

// A temporary folder holding the installer's files (the user odbc.ini with
// `userIni`, an empty system folder "sys") and the client library's
// corvane.ini; the environment points at them while it lives.
class OdbcSettingsFolder {
 public:
  OdbcSettingsFolder(const std::string& name, const std::string& userIni);
  ~OdbcSettingsFolder();
  OdbcSettingsFolder(const OdbcSettingsFolder&) = delete;
  OdbcSettingsFolder& operator=(const OdbcSettingsFolder&) = delete;
  // corvane.ini: `extra`, then connection MAIN on the loopback at `port`
  // (none when 0).
  void settings(const std::string& extra, int port = 0);
  std::filesystem::path path;

 private:
  std::string savedCorvane_;
  bool hadCorvane_ = false;
};
