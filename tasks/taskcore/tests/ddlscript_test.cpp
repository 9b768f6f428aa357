// The engine's type list, the loader-script name checks and the DDL script,
// the script run against a corvaned of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "server/comm/tests/e2e/e2e_server.h"
#include "tasks/tablegate/tablegate.h"
#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

TEST(CorvaneDBHelper, ElevenEngineTypesReplaceTheList) {
  CTypeInfos types;
  types.Add(CTypeInfo("OLD", 99, 1, 0, 0));
  ASSERT_TRUE(CCorvaneDBHelper::InitTypeInfos(types));
  struct Row {
    const char* name;
    short type;
    int size;
    short minScale, maxScale;
  };
  const Row rows[] = {{"CHAR", 1, 4056, 0, 0},    {"VARCHAR", 12, 4056, 0, 0},       {"INTEGER", 4, 10, 0, 0},
                      {"SMALLINT", 5, 5, 0, 0},   {"UNSIGNED", -5, 19, 0, 0},        {"DOUBLE PRECISION", 8, 14, 0, 0},
                      {"REAL", 7, 5, 0, 0},       {"DECIMAL", 3, 31, 0, 31},         {"DATE", 9, 10, 0, 0},
                      {"TIME", 10, 8, 0, 0},      {"TIMESTAMP", 11, 26, 0, 0}};
  ASSERT_EQ(types.GetCount(), 11);
  for (int i = 0; i < 11; ++i) {
    const auto& [key, t] = types.Items()[static_cast<size_t>(i)];
    EXPECT_EQ(key, static_cast<uint32_t>(i));
    EXPECT_EQ(t, CTypeInfo(rows[i].name, rows[i].type, rows[i].size, rows[i].minScale, rows[i].maxScale))
        << rows[i].name;
    EXPECT_EQ(t.m_nNullable, CTypeInfo().m_nNullable);  // the rest as a new record has it
  }
  CDomains domains;
  domains.Add(CDomain());
  EXPECT_TRUE(CCorvaneDBHelper::InitDomains(domains));
  EXPECT_TRUE(domains.IsEmpty());
}

TEST(TyldNames, ReservedWordsAreTheCatalogueLibrarys) {
  CCheckTyldKeyword keywords;
  EXPECT_TRUE(keywords.IsKeyword("select"));
  EXPECT_FALSE(keywords.IsKeyword("Orders"));
  CCheckTyldNames names;
  EXPECT_TRUE(names.IsValid("Orders_1", 128));
  EXPECT_FALSE(names.IsValid("TABLE", 128));
  EXPECT_EQ(names.m_nLastError, 3);
  CCheckTyldNames other;
  EXPECT_EQ(other.m_pCheckKeyword, names.m_pCheckKeyword);  // one checker for the module
}

TEST(DDLScript, TextOfItsParts) {
  CDDLScript script;
  EXPECT_EQ(script.GetAsText(), "\n");
  script.SetDDL("CREATE TABLE A (X INTEGER)");
  script.SetDDL("CREATE TABLE B (X INTEGER)");
  script.AddPrepareSQL("CREATE SCHEMA S");
  script.AddPrepareSQL("DROP TABLE S.B");
  EXPECT_EQ(script.GetAsText(), "CREATE SCHEMA S\nDROP TABLE S.B\nCREATE TABLE B (X INTEGER)\n");
  EXPECT_TRUE(script.Reset());
  EXPECT_EQ(script.GetAsText(), "\n");
  EXPECT_EQ(script.m_arrPrepare.GetSize(), 0);
}

TEST(DDLScript, WithoutAnOpenClientNothingRuns) {
  RecordingBoxes boxes;
  CDDLScript script;
  script.SetDDL("CREATE TABLE A (X INTEGER)");
  CString error;
  EXPECT_FALSE(script.Execute(nullptr, error, true));
  CDBClient closed(&g_DBManager);
  EXPECT_FALSE(script.Execute(&closed, error, true));
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
}

TEST(DDLScript, RunsInOrderAndAnswersWithTheMainStatement) {
  e2e::ServerFolder folder;
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  e2e::LayOdbcSettings(folder, VORNODBC_PATH);
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  setenv("ODBCINI", (folder.path() + "/odbc.ini").c_str(), 1);
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  CDBConnectInfo login;
  login.m_strServer = "corvane";
  login.m_strUser = "DBA";
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(login, false, nullptr));
  CString error;
  ASSERT_TRUE(client.ExecuteSQL("CREATE SCHEMA DS", &error, false)) << error.str();

  // The first prepare statement fails (the schema exists), the main one
  // needs the second.
  CDDLScript script;
  script.AddPrepareSQL("CREATE SCHEMA DS");
  script.AddPrepareSQL("CREATE TABLE DS.P (A INTEGER)");
  script.SetDDL("CREATE VIEW DS.V AS SELECT A FROM DS.P");
  EXPECT_TRUE(script.Execute(&client, error, true)) << error.str();
  ASSERT_TRUE(client.ReadCatalogue(nullptr));
  CTable view;
  ASSERT_TRUE(client.GetTables()->SearchTableByFullName("DS", "V", view));
  EXPECT_TRUE(view.IsView());
  CString last;
  EXPECT_FALSE(client.GetLastError(last));  // the prepare's failure is not kept

  // A failing main statement: false with the driver's text, kept as asked.
  script.Reset();
  script.SetDDL("CREATE TABLE DS.P (A INTEGER)");
  EXPECT_FALSE(script.Execute(&client, error, true));
  EXPECT_NE(error.Find("[Corvane ODBC Driver]"), -1) << error.str();
  ASSERT_TRUE(client.GetLastError(last));
  EXPECT_EQ(last, error);
  client.Close(true);
  server.stop(SIGTERM);
}

}  // namespace
