// A task loaded from a project reopens its destination database through
// the product's driver (one server for the program) and checks and
// corrects itself against it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "tasks/flatimporttask/tests/ffimport_fixtures.h"

namespace {

// The driver manager reads where its settings are once per process, when
// the first task makes the ODBC environment: they are laid before any test.
class OdbcPlaces final : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = new e2e::ServerFolder;
    e2e::LayOdbcSettings(*folder, VORNODBC_PATH);
    setenv("ODBCSYSINI", folder->path().c_str(), 1);
    setenv("ODBCINI", (folder->path() + "/odbc.ini").c_str(), 1);
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
  }
  void TearDown() override { delete folder; }
  e2e::ServerFolder* folder = nullptr;
};
OdbcPlaces* const g_places = static_cast<OdbcPlaces*>(::testing::AddGlobalTestEnvironment(new OdbcPlaces));

class LoadCheckTest : public FFImportTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new e2e::Server(*g_places->folder);
    std::string why;
    started_ = server_->start(&why);
    if (!started_) {
      fprintf(stderr, "server: %s\n", why.c_str());
      return;
    }
    Sql("CREATE SCHEMA LOADS");
  }
  static void TearDownTestSuite() {
    if (started_) server_->stop(SIGTERM);
    delete server_;
  }
  void SetUp() override { ASSERT_TRUE(started_); }

  static CDBConnectInfo Login() {
    CDBConnectInfo login;
    login.m_strServer = "corvane";
    login.m_strUser = "DBA";
    return login;
  }
  static void Sql(const char* statement) {
    CDBClient client(&g_DBManager);
    ASSERT_TRUE(client.Open(Login(), false, nullptr));
    CString error;
    EXPECT_TRUE(client.ExecuteSQL(statement, &error, false)) << statement << ": " << error.str();
    client.Close(true);
  }
  // A task over LOADS.<table> of two CHAR(1024) columns, its relations and
  // destination as the database gives them.
  static void BuildTableTask(CFFImportTask& t, const char* table) {
    BuildTwoColumnTask(t);
    t.GetTableD().SetSchemaName("LOADS");
    t.GetTableD().SetName(table);
    t.GetDBConnectInfoD() = Login();
    ASSERT_TRUE(t.GetDBClientD()->Open(Login(), true, nullptr));
    ASSERT_TRUE(t.CheckDestinationTable());
    ASSERT_TRUE(t.IsDestTableExist());
    t.GetDBClientD()->Close(true);
  }

  static e2e::Server* server_;
  static bool started_;
};

e2e::Server* LoadCheckTest::server_ = nullptr;
bool LoadCheckTest::started_ = false;

TEST_F(LoadCheckTest, ADroppedSchemaBecomesTheDefaultOne) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  t.GetTableD().SetSchemaName("GONE");
  t.GetDBConnectInfoD() = Login();
  CollectingStream log;
  std::unique_ptr<CFFImportTask> u = LoadImportTask(StoreTask(&t), 18, &log);
  ASSERT_NE(u, nullptr);
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(Login(), true, nullptr));
  const CString fallback = client.GetSchemas()->GetDefaultSchemaNameForUser();
  client.Close(true);
  ASSERT_FALSE(fallback.IsEmpty());
  EXPECT_EQ(u->GetTableD().GetSchemaName(), fallback);
  EXPECT_NE(log.text.find(StringFormat(GetFFImportMsg(38), "GONE", "GONE", fallback.GetString()).str()),
            std::string::npos)
      << log.text;
  EXPECT_NE(log.text.find("Check task...OK\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Close Source DB [" + u->GetDBConnectInfoD().GetDBName().str() + "]...OK\n"),
            std::string::npos)
      << log.text;
  EXPECT_TRUE(u->IsValid());
  EXPECT_FALSE(u->IsDestTableExist());
  EXPECT_FALSE(u->GetDBClientD()->IsOpen());
  EXPECT_NE(u->GetTYLDScript().Find("TABLE \"" + fallback + "\".\"T\"\n"), -1) << u->GetTYLDScript().str();
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoadCheckTest, AChangedTableGivesNewRelationsAndAnInvalidTask) {
  Sql("CREATE TABLE LOADS.CHANGED (Column0 CHAR(1024), Column1 CHAR(1024))");
  CFFImportTask t;
  BuildTableTask(t, "CHANGED");
  const Bytes bytes = StoreTask(&t);
  Sql("DROP TABLE LOADS.CHANGED");
  Sql("CREATE TABLE LOADS.CHANGED (Column0 CHAR(1024), Column1 CHAR(1024), C3 CHAR(10))");
  CollectingStream log;
  std::unique_ptr<CFFImportTask> u = LoadImportTask(bytes, 18, &log);
  ASSERT_NE(u, nullptr);
  EXPECT_NE(log.text.find("The structure of the Destination Table"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Check task...FAILED\n"), std::string::npos) << log.text;
  EXPECT_FALSE(u->IsValid());
  CValidState state;
  u->GetValidState(state);
  EXPECT_NE(state.GetReason().Find("has changed"), -1);
  // The new columns are kept, every one related again by position.
  ASSERT_EQ(u->GetTableDFullInfo().m_arrColumns.GetSize(), 3);
  EXPECT_EQ(u->GetTableDFullInfo().m_arrColumns[2].m_strName, "C3");
  ASSERT_EQ(u->GetColumnRelates().GetSize(), 3);
  EXPECT_TRUE(u->GetColumnRelates()[2] == CColumnRelate(0, 2));
  EXPECT_TRUE(u->IsDestTableExist());
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoadCheckTest, ATableWhoseColumnsCannotBeReadFailsTheCheck) {
  Sql("CREATE TABLE LOADS.UNREAD (Column0 CHAR(1024), Column1 CHAR(1024))");
  CFFImportTask t;
  BuildTableTask(t, "UNREAD");
  // The catalogue read, the connection gone: the columns cannot be read.
  ASSERT_TRUE(t.GetDBClientD()->Open(Login(), true, nullptr));
  t.GetDBClientD()->Close(false);
  CollectingStream log;
  EXPECT_FALSE(t.VerifyAndCorrectStateAfterLoad(&log));
  EXPECT_FALSE(t.IsValid());
  EXPECT_EQ(t.GetState(), TO_STATE_CHOOSE_DESTINATION);
  EXPECT_FALSE(t.GetTableD().GetValidState().IsValid());
  CValidState state;
  t.GetValidState(state);
  EXPECT_FALSE(state.GetReason().IsEmpty());
  EXPECT_EQ(log.text, state.GetReason().str());
  t.GetDBClientD()->Close(true);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoadCheckTest, ADatabaseThatCannotBeOpenedMarksTheTask) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  t.GetDBConnectInfoD().m_strServer = "nosuchsource";
  t.GetDBConnectInfoD().m_strDatabase = "DB1";
  std::unique_ptr<CFFImportTask> u = LoadImportTask(StoreTask(&t));
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(u->IsValid());
  CValidState state;
  u->GetValidState(state);
  EXPECT_EQ(state.GetReason().Find("Can't open source DB [DB1]\nReason:\n"), 0) << state.GetReason().str();
  EXPECT_EQ(Reports(), 0);
}

}  // namespace
