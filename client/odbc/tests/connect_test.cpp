// Connecting: the settings record read from arguments, connection string,
// data source and section "default"; the value checks; the copy into the
// connection; the out connection string.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/odbc/tests/odbc_helpers.h"

namespace {

// A temporary ODBC.INI (user data sources) and system folder for the
// installer; the environment points at them for the test's life.
class SettingsTest : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("odbc_settings_test." + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "sys");
    std::ofstream(folder / "odbc.ini") << "[default]\n"
                                          "HOST=fallback.example\n"
                                          "MAXSTATEMENTS=9\n"
                                          "[Sales]\n"
                                          "CONNECTION=sales\n"
                                          "DATABASE=salesdb\n"
                                          "UID=dsnuser\n"
                                          "PWD=dsnsecret\n"
                                          "ACCESSMODE=readonly\n"
                                          "[Bare]\n"
                                          "DATABASE=baredb\n";
    std::ofstream(folder / "sys" / "odbc.ini") << "";
    std::ofstream(folder / "sys" / "odbcinst.ini") << "";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", (folder / "sys").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    OdbcTest::TearDown();
  }
  DiagArea* area() { return &AsConnection(dbc)->Header.Diag; }
  int32_t read(const char* string, OdbcConnectInfo* info, const char* dsn = nullptr,
               const char* user = nullptr, const char* password = nullptr) {
    DiagReset(area());
    return ReadConnectSettings(area(), AsConnection(dbc), string, SQL_NTS, dsn, SQL_NTS, user,
                               SQL_NTS, password, SQL_NTS, info);
  }
  std::string message() { return area()->Message; }
  std::string state() { return area()->SqlState; }
  std::filesystem::path folder;
};

TEST_F(SettingsTest, PrecedenceArgumentStringDataSourceDefault) {
  OdbcConnectInfo info;
  ASSERT_EQ(read("DSN=Sales;DATABASE=fromstring;UID=", &info, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(info.szDSN, "Sales");
  EXPECT_STREQ(info.szCatalog, "fromstring");   // string over data source
  EXPECT_STREQ(info.szConnection, "sales");     // data source
  EXPECT_STREQ(info.szHost, "fallback.example");  // section "default"
  EXPECT_EQ(info.MaximumStatements, 9);
  EXPECT_STREQ(info.szUID, "");  // empty in the string: no fall-back
  EXPECT_STREQ(info.szPassword, "dsnsecret");
  EXPECT_EQ(info.bPasswordProvided, 1);
  EXPECT_EQ(info.Transaction.ReadOnly, 1);
  EXPECT_STREQ(info.szODBCFile, "ODBC.INI");
  EXPECT_STREQ(info.szInstallationFile, "ODBCINST.INI");

  // Arguments win and are not looked up again, even empty.
  ASSERT_EQ(read("UID=s;PWD=t", &info, "Sales", "arguser", ""), 0);
  EXPECT_STREQ(info.szUID, "arguser");
  EXPECT_STREQ(info.szPassword, "");
  EXPECT_EQ(info.bPasswordProvided, 0);

  // Without a data source the section "default" still fills missing keys.
  ASSERT_EQ(read("DATABASE=x", &info), 0);
  EXPECT_STREQ(info.szDSN, "");
  EXPECT_STREQ(info.szHost, "fallback.example");
  EXPECT_EQ(info.bPasswordProvided, 0);
  ASSERT_EQ(read("DSN=Bare;PWD=", &info), 0);
  EXPECT_EQ(info.bPasswordProvided, 1);  // an empty PWD counts
  EXPECT_STREQ(info.szCatalog, "baredb");
}

TEST_F(SettingsTest, KeywordValuesAndTheirChecks) {
  struct Case {
    const char* string;
    int32_t result;
    const char* message;  // IM008 text when refused
  } cases[] = {
      {"ACCESSMODE=0;AUTOCOMMIT=1", 0, nullptr},
      {"ACCESSMODE=readonly", 0, nullptr},
      {"ACCESSMODE=2", -1, "Wrong value for ACCESSMODE"},
      {"AUTOCOMMIT=yes", -1, "Wrong value for AUTOCOMMIT"},
      {"AUTOREFRESH=3", -1, "Wrong value for AUTOREFRESH"},
      {"BULKINSERT=2", -1, "Wrong value for BULKINSERT"},
      {"BULKINSERTDELAY=-5", 0, nullptr},
      {"BULKINSERT=1;BULKINSERTDELAY=-5", -1, "Wrong value for BULKINSERTDELAY"},
      {"RETURNSTATISTICS=TRUE", 0, nullptr},
      {"RETURNSTATISTICS=yes", -1, "Wrong value for RETURNSTATISTICS"},
      {"RETURNDOMAINCOLUMNS=true", -1, "Wrong value for RETURNDOMAINCOLUMNS"},
      {"MAXROWSALERT=-1", -1, "Wrong value for MAXROWSALERT"},
      {"MAXSTATEMENTS=1x", -1, "Wrong value for MAXSTATEMENTS"},
      {"ENABLETIMEOUT=2", -1, "Wrong value for ENABLETIMEOUT"},
      {"PROMPTROLE=yes", -1, "Wrong value for PROMPTROLE"},
      {"NOPROMPT=true", -1, "Wrong value for NOPROMPT"},
      {"UTF8DATA=Yes", 0, nullptr},
      {"UTF8DATA=2", -1, "Wrong value for UTF8DATA"},
      {"SSL=true", -1, "Wrong value for SSL"},
      {"CORVANEAPP=7", 0, nullptr},
      // The checks run in their order: the first refused value is named.
      {"SSL=x;ACCESSMODE=x", -1, "Wrong value for ACCESSMODE"},
      {"NOPROMPT=x;ENABLETIMEOUT=x", -1, "Wrong value for ENABLETIMEOUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.string);
    OdbcConnectInfo info;
    EXPECT_EQ(read(c.string, &info), c.result);
    if (c.message) {
      EXPECT_EQ(state(), "IM008");
      EXPECT_EQ(message(), c.message);
    } else {
      EXPECT_EQ(state(), "");
    }
  }
  OdbcConnectInfo info;
  ASSERT_EQ(read("ACCESSMODE=1;AUTOCOMMIT=1;PORT=12ab;UTF8DATA=yes;AUTOREFRESH=2", &info), 0);
  EXPECT_EQ(info.Transaction.ReadOnly, 1);
  EXPECT_EQ(info.Transaction.AutoCommit, 1);
  EXPECT_EQ(info.Transaction.AutoRefresh, 3);
  EXPECT_EQ(info.Port, 12);
  EXPECT_EQ(info.bUTF8Data, 1);
  ASSERT_EQ(read("PORT=ab;BULKINSERT=1;BULKINSERTDELAY=250;MAXROWSALERT=5000000000", &info), 0);
  EXPECT_EQ(info.Port, 0);
  EXPECT_EQ(info.BulkInsertDelay, 250);
  EXPECT_EQ(info.Transaction.MaxRowsAlert, 5000000000);
  // Defaults from the connection's requested attributes (autocommit off,
  // read-write, serializable).
  ASSERT_EQ(read("", &info), 0);
  EXPECT_EQ(info.Transaction.AutoCommit, 2);
  EXPECT_EQ(info.Transaction.ReadOnly, 2);
  EXPECT_EQ(info.Transaction.Isolation, 5);
}

TEST_F(SettingsTest, MalformedStringsNameTheKey) {
  OdbcConnectInfo info;
  EXPECT_EQ(read("DATABASE='open", &info), -1);
  EXPECT_EQ(state(), "IM015");
  EXPECT_NE(message().find("Invalid value in configuration settings"), std::string::npos);
  // The key named is the one being read when the fault was met: DSN comes first.
  EXPECT_NE(message().find(": 'DSN'"), std::string::npos) << message();
  EXPECT_EQ(read("UID='open", &info, "Sales"), -1);
  EXPECT_NE(message().find(": 'UID'"), std::string::npos) << message();
  EXPECT_EQ(read("UID x", &info), -1);
  EXPECT_EQ(state(), "IM015");
  EXPECT_NE(message().find("Syntax error in configuration settings"), std::string::npos);
  // Quotes keep a semicolon, braces are plain characters.
  ASSERT_EQ(read("DATABASE='a;b';CONNECTION={x y}", &info), 0);
  EXPECT_STREQ(info.szCatalog, "a;b");
  EXPECT_STREQ(info.szConnection, "{x y}");
}

TEST_F(SettingsTest, RoleMoveAndApply) {
  OdbcConnectInfo info;
  ASSERT_EQ(read("CORVANEAPP=1;PROMPTROLE=1;UID=x;CONNECTION=c;DATABASE=d", &info), 0);
  EXPECT_STREQ(info.szUID, "");
  EXPECT_STREQ(info.szRole, "x");
  OdbcConnection* c = AsConnection(dbc);
  std::strcpy(c->Netinfo.szDatePicture, "YYYY-MM-DD");
  std::strcpy(c->Netinfo.szMoneyPicture, "gone");
  ASSERT_EQ(ApplyConnectSettings(area(), c, &info), 0);
  EXPECT_STREQ(c->Netinfo.szUID, "_me_");
  EXPECT_STREQ(c->Netinfo.szUID2, "x");
  EXPECT_STREQ(c->Netinfo.szDatePicture, "YYYY-MM-DD");
  EXPECT_STREQ(c->Netinfo.szMoneyPicture, "");
  EXPECT_EQ(c->MaximumStatements, 9);
  // Without CORVANEAPP the user stays.
  ASSERT_EQ(read("PROMPTROLE=1;UID=x;ROLE=", &info), 0);
  EXPECT_STREQ(info.szUID, "x");
  EXPECT_STREQ(info.szRole, "");
}

TEST_F(SettingsTest, OutConnectionStrings) {
  OdbcConnection* c = AsConnection(dbc);
  char out[kOutConnectionSize];
  struct Case {
    const char* in;
    int32_t role;
    int32_t promptRole;
    const char* out;
  } cases[] = {
      {"DSN=Sales", 0, 0, "DSN=Sales;CONNECTION=sales;DATABASE=salesdb;UID=dsnuser;PWD=dsnsecret;"},
      {"DATABASE=d;PWD=", 0, 0, "DRIVER={Corvane ODBC Driver};CONNECTION=?;DATABASE=d;UID=?;PWD=;"},
      {"DSN=Bare;SSL=1;ROLE=boss;UID=u", 1, 1,
       "DSN=Bare;CONNECTION=?;SSL=1;DATABASE=baredb;UID=u;ROLE=boss;PROMPTROLE=1;PWD=;"},
      {"DSN=Bare;ROLE=boss;UID=u", 0, 0, "DSN=Bare;CONNECTION=?;DATABASE=baredb;UID=u;PWD=;"},
      // Values that would not read back as they stand are quoted.
      {"DSN=Bare;UID=u;PWD='p;w''d';DATABASE=\"it's\"", 0, 0,
       "DSN=Bare;CONNECTION=?;DATABASE='it''s';UID=u;PWD='p;w''d';"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    OdbcConnectInfo info;
    ASSERT_EQ(read(k.in, &info), 0);
    ASSERT_EQ(ApplyConnectSettings(area(), c, &info), 0);
    BuildOutConnectionString(out, c, k.role, k.promptRole);
    EXPECT_STREQ(out, k.out);
    // The out string reads back to the same values.
    OdbcConnectInfo again;
    ASSERT_EQ(read(out, &again), 0);
    EXPECT_STREQ(again.szPassword, info.szPassword);
    EXPECT_STREQ(again.szCatalog, info.szCatalog);
  }
  OdbcConnectInfo info;
  ASSERT_EQ(read("DSN=Sales;ROLE=r;PROMPTROLE=1;CORVANEAPP=1", &info), 0);
  BuildLoginWindowString(out, &info);
  EXPECT_STREQ(out, "DSN=Sales;DATABASE=salesdb;UID=dsnuser;ROLE=r;PROMPTROLE=1;PWD=dsnsecret;"
                    "CORVANEAPP=1;");
}

}  // namespace
