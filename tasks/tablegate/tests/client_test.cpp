// The client over unixODBC's driver manager and the product's driver,
// against a corvaned of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "tasks/tablegate/tablegate.h"

namespace {

// Gathers the client's progress output in one string, so that a test can compare wording and order
// together.
class LogLines : public CTextStreamA {
 public:
  using CTextStreamA::AddString;
  // Overriding one AddString would hide the base class's other overloads; the using line above
  // keeps them callable.
  bool AddString(const CString& text) override {
    text_ += text.str();
    return true;
  }
  std::string text_;
};

// The server is shared by the tests of this suite, so tables that one test creates, such as
// S.KEEP, remain for those that run later. Tests should look for the names they need and not count
// the whole catalogue.
class Client : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<e2e::OdbcServer>();
    std::string why;
    ASSERT_TRUE(server_->start(VORNODBC_PATH, &why)) << why;
    CDBClient client(&g_DBManager);
    ASSERT_TRUE(client.Open(Login(), false, nullptr));
    // The order matters: the schema comes before its objects, T1 before the view that reads it,
    // and the domain before the table that uses it.
    for (const char* sql : {"CREATE SCHEMA S", "CREATE TABLE S.T1 (A CHAR(10) NOT NULL, B DECIMAL(12,2), C DATE)",
                            "CREATE VIEW S.V1 AS SELECT A FROM S.T1", "CREATE DOMAIN S.MONEY DECIMAL(9,3)",
                            "CREATE TABLE S.T2 (X S.MONEY, Y VARCHAR(20))"}) {
      CString error;
      ASSERT_TRUE(client.ExecuteSQL(sql, &error, false)) << sql << ": " << error.str();
    }
  }
  static void TearDownTestSuite() {
    server_.reset();
  }
  // Names the driver directly and leaves m_strServer empty, so these logins do not depend on a
  // configured data source.
  static CDBConnectInfo Login() {
    CDBConnectInfo info;
    info.m_strDriver = VORNODBC_PATH;
    info.m_strConnection = "CORVANE";
    info.m_strDatabase = "corvane";
    info.m_strUser = "DBA";
    return info;
  }
  static std::unique_ptr<e2e::OdbcServer> server_;
};
std::unique_ptr<e2e::OdbcServer> Client::server_;

// Follows one client through its states: open without a catalogue, opened again with one, closed,
// and reset.
TEST_F(Client, OpensWithoutAndWithTheCatalogue) {
  CDBClient client(&g_DBManager);
  LogLines log;
  ASSERT_TRUE(client.Open(Login(), false, &log));
  EXPECT_TRUE(client.IsOpen());
  // A catalogue that was not asked for is null, not an empty map, so callers must check before
  // using it.
  EXPECT_EQ(client.GetSchemas(), nullptr);
  EXPECT_EQ(client.GetTables(), nullptr);
  EXPECT_EQ(log.text_, "Connecting...OK\n");

  log.text_.clear();
  ASSERT_TRUE(client.Open(Login(), true, &log));
  // The log fixes the reading order as well: schemas, tables, types, then domains.
  EXPECT_EQ(log.text_,
            "Connecting...OK\nReading schemas...OK\nReading tables...OK\nReading type information...OK\n"
            "Reading domains...OK\n");
  ASSERT_NE(client.GetSchemas(), nullptr);
  EXPECT_TRUE(client.GetSchemas()->IsExistSchema("S"));
  EXPECT_EQ(client.GetSchemas()->GetDefaultSchemaNameForUser(), "DBA");
  EXPECT_TRUE(g_arrSystemSchema.IsSystemSchema("SYSTEM"));
  EXPECT_EQ(client.GetConnectInfo(), Login());
  // The engine's date type under its ODBC 2 code, as the engine's own list has it.
  EXPECT_TRUE(client.GetTypeInfos()->IsTypeSupport(9));
  // 91 is the code ODBC 3 gives the same date type; seeing it would mean that the environment did
  // not ask for ODBC 2 behaviour.
  EXPECT_FALSE(client.GetTypeInfos()->IsTypeSupport(91));

  EXPECT_TRUE(client.Close(false));
  EXPECT_FALSE(client.IsOpen());
  // Close(false) ends the connection but keeps the catalogue already read; Reset then drops both
  // the catalogue and the login details.
  EXPECT_NE(client.GetTables(), nullptr);
  EXPECT_TRUE(client.Reset());
  EXPECT_EQ(client.GetTables(), nullptr);
  EXPECT_EQ(client.GetConnectInfo(), CDBConnectInfo());
}

TEST_F(Client, TablesAreClassifiedAndFoundByName) {
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(Login(), true, nullptr));
  const CTables* tables = client.GetTables();
  ASSERT_NE(tables, nullptr);
  CTable t1, v1, sys;
  // T1 in schema S is found through lower-case names.
  ASSERT_TRUE(tables->SearchTableByFullName("s", "t1", t1));
  EXPECT_TRUE(t1.IsUserTable());
  EXPECT_EQ(t1.GetFullNameWODB(), "S.T1");
  ASSERT_TRUE(tables->SearchTableByFullName("S", "V1", v1));
  EXPECT_TRUE(v1.IsView());
  EXPECT_TRUE(v1.IsNoTable());
  ASSERT_TRUE(tables->SearchTableByFullName("SYSTEM", "TABLES", sys));
  EXPECT_TRUE(sys.IsSysTable());
  EXPECT_FALSE(tables->SearchTableByFullName("S", "T9", t1));

  // The mask takes effect when the catalogue is read again, which is why ReadCatalogue follows.
  // With the plain table bit alone, the view and the system table disappear from the map.
  client.SetTableTypeMask(CTableTypeMask(CTableTypeMask::ttTable));
  ASSERT_TRUE(client.ReadCatalogue(nullptr));
  EXPECT_TRUE(client.GetTables()->SearchTableByFullName("S", "T1", t1));
  EXPECT_FALSE(client.GetTables()->SearchTableByFullName("S", "V1", v1));
  EXPECT_FALSE(client.GetTables()->SearchTableByFullName("SYSTEM", "TABLES", sys));
}

// Compares what the server reports for each column with the statements that created the tables in
// the suite's set-up.
TEST_F(Client, TablePropertiesGiveEachColumnsType) {
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(Login(), true, nullptr));
  CTableKey key;
  ASSERT_TRUE(client.GetTables()->SearchTableByFullName("S", "T1", key));
  CTableFullInfo info;
  ASSERT_TRUE(client.GetTableProperties(key, &info));
  EXPECT_EQ(info.m_Table.GetName(), "T1");
  ASSERT_EQ(info.m_arrColumns.GetSize(), 3);
  struct Want {
    const char* name;
    short type;
    int precision, scale, nullable;
  };
  // Codes 1, 3 and 9 are CHAR, DECIMAL and DATE. The date's 10 is its length as text, yyyy-mm-dd,
  // and a nullable value of 0 means NOT NULL.
  const Want want[] = {{"A", 1, 10, 0, 0}, {"B", 3, 12, 2, 1}, {"C", 9, 10, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    const CColumnInfo& c = info.m_arrColumns[i];
    EXPECT_EQ(c.m_strName, want[i].name);
    EXPECT_EQ(c.m_nSQLType, want[i].type) << want[i].name;
    EXPECT_EQ(c.m_nPrecision, want[i].precision) << want[i].name;
    EXPECT_EQ(c.m_nScale, want[i].scale) << want[i].name;
    EXPECT_EQ(c.m_nNullable, want[i].nullable) << want[i].name;
    EXPECT_FALSE(c.IsDomain());
    CString reason;
    EXPECT_TRUE(client.IsValidColumn(c, &reason)) << reason.str();
  }
  EXPECT_EQ(CDBClient::GetFullDescColumnType(client.GetTypeInfos(), info.m_arrColumns[0], false),
            "A CHAR(10) NOT NULL");

  // A domain column carries its domain; the engine's implicit ones do not show.
  ASSERT_TRUE(client.GetTables()->SearchTableByFullName("S", "T2", key));
  ASSERT_TRUE(client.GetTableProperties(key, &info));
  // The same info object held three columns before; two now show that the call replaces its
  // content and does not append.
  ASSERT_EQ(info.m_arrColumns.GetSize(), 2);
  EXPECT_EQ(info.m_arrColumns[0].m_DomainLink, CDomainLink("S", "MONEY"));
  EXPECT_FALSE(info.m_arrColumns[1].IsDomain());
  CDomain money;
  ASSERT_TRUE(client.GetDomains()->GetItem(CDomainLink("S", "MONEY"), money));
  // The domain carries the type it was created with, DECIMAL(9,3), while the column's description
  // gives the domain's name.
  EXPECT_EQ(money.m_nSQLType, 3);
  EXPECT_EQ(money.m_nPrecision, 9);
  EXPECT_EQ(money.m_nScale, 3);
  EXPECT_EQ(CDBClient::GetFullDescColumnType(client.GetTypeInfos(), info.m_arrColumns[0], false), "X S.MONEY");

  // A key that is not in the map makes the call fail and leaves a text in the client's last error.
  EXPECT_FALSE(client.GetTableProperties(CTableKey(100000), &info));
  CString error;
  EXPECT_TRUE(client.GetLastError(error));
}

// The third argument of ExecuteSQL decides whether a failure is also kept as the client's last
// error; the text handed back through the second is filled either way.
TEST_F(Client, StatementsReportTheDriversText) {
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(Login(), false, nullptr));
  CString error, last;
  EXPECT_FALSE(client.ExecuteSQL("SELEC x", &error, false));
  EXPECT_NE(error.Find("Syntax error"), -1) << error.str();
  // The failed statement passed false, so no last error was recorded.
  EXPECT_FALSE(client.GetLastError(last));
  EXPECT_FALSE(client.ExecuteSQL("DROP TABLE S.NOSUCH", &error, true));
  EXPECT_TRUE(client.GetLastError(last));
  EXPECT_EQ(last, error);
  // No test puts rows into T1, so this DELETE touches none. It must still succeed, and it must
  // empty the error text left by the DROP before it.
  EXPECT_TRUE(client.ExecuteSQL("DELETE FROM S.T1", &error, true));
  EXPECT_TRUE(error.IsEmpty());

  // Prepared, never run: the table stays.
  ASSERT_TRUE(client.ExecuteSQL("CREATE TABLE S.KEEP (K INTEGER)", &error, false)) << error.str();
  // DROP is valid here and would remove the table if it were executed, so finding KEEP after a
  // fresh read proves that it was just prepared.
  EXPECT_TRUE(client.ParseSQL("DROP TABLE S.KEEP", &error)) << error.str();
  EXPECT_FALSE(client.ParseSQL("SELEC x", &error));
  EXPECT_NE(error.Find("Syntax error"), -1);
  ASSERT_TRUE(client.ReadCatalogue(nullptr));
  CTable keep;
  EXPECT_TRUE(client.GetTables()->SearchTableByFullName("S", "KEEP", keep));

  client.Close(true);
  // Once closed, both calls must return false.
  EXPECT_FALSE(client.ExecuteSQL("DELETE FROM S.T1", &error, false));
  EXPECT_FALSE(client.ParseSQL("SELECT 1 FROM S.T1", &error));
}

// Takes a name with a closing bracket to the server and back: created in its quoted form, listed
// by the catalogue as plain a]b, then quoted again for the INSERT.
TEST_F(Client, BracketedNamesReachTheServer) {
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(Login(), false, nullptr));
  const CTable odd("", "S", "a]b", "TABLE");
  ASSERT_EQ(odd.GetFullNameWODBAndBrackets(), "[S].[a]]b]");
  CString error;
  ASSERT_TRUE(client.ExecuteSQL("CREATE TABLE " + odd.GetFullNameWODBAndBrackets() + " (Z INTEGER)", &error, true))
      << error.str();
  ASSERT_TRUE(client.ReadCatalogue(nullptr));
  CTableKey key;
  ASSERT_TRUE(client.GetTables()->SearchTableByFullName("S", "a]b", key));
  CTableFullInfo info;
  ASSERT_TRUE(client.GetTableProperties(key, &info));
  EXPECT_EQ(info.m_arrColumns.GetSize(), 1);
  EXPECT_TRUE(client.ExecuteSQL("INSERT INTO " + info.m_Table.GetFullNameWODBAndBrackets() + " VALUES (1)", &error,
                                true))
      << error.str();
}

TEST_F(Client, AUserNameCannotAddKeywords) {
  CDBClient client(&g_DBManager);
  CDBConnectInfo info = Login();
  // Unquoted, this user name would end at the semicolon and add a second DRIVER keyword to the
  // connection string.
  info.m_strUser = "a;DRIVER=x";
  EXPECT_FALSE(client.Open(info, false, nullptr));
  CString error;
  ASSERT_TRUE(client.GetLastError(error));
  // The driver manager kept the braced value whole and loaded the product's
  // driver, which refused the login; no driver "x" was looked for.
  EXPECT_NE(error.Find("[Corvane ODBC Driver]"), -1) << error.str();
  EXPECT_EQ(error.Find("IM00"), -1) << error.str();
}

TEST_F(Client, DataSourcesOfTheProductsDriver) {
  ASSERT_TRUE(g_DBManager.UpdateCorvaneDBList());
  const CCorvaneDBs& dbs = g_DBManager.GetCorvaneDBs();
  ASSERT_EQ(dbs.GetCount(), 1);
  // Equality covers the source's name, its CONNECTION and its DATABASE, so both settings must have
  // been read as well.
  EXPECT_EQ(dbs.Items()[0].second, CCorvaneDB("corvane", "CORVANE", "corvane"));

  CDBClient client(&g_DBManager);
  CDBConnectInfo info;
  // Just the data source and the user are given; driver, connection and database must come from
  // the source's own configuration.
  info.m_strServer = "corvane";
  info.m_strUser = "DBA";
  EXPECT_TRUE(client.Open(info, false, nullptr));
}

}  // namespace
