// The report wizard's database object and report run against a real
// corvaned, through unixODBC and the product's driver; the driver's login
// window is the scripted stand-in of the setup library. One server for the
// program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/odbc/tests/fakesetup/fakesetup.h"
#include "client/odbc/vornlogin.h"
#include "reports/quillmar/htmlreport.h"
#include "reports/quillmar/quillmar.h"
#include "reports/quillmar/testing/answeringboxes.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

e2e::OdbcServer* gServer = nullptr;
FakeSetupScript* gScript = nullptr;

class QuillmarE2e : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gServer = new e2e::OdbcServer();
    std::string why;
    ASSERT_TRUE(gServer->start(VORNODBC_PATH, &why)) << why;
    // The driver's entry names the login window's library.
    std::ofstream(gServer->folder().path() + "/odbcinst.ini", std::ios::app) << "SETUP=" FAKE_SETUP_LIBRARY "\n";
    void* setup = dlopen(FAKE_SETUP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(setup, nullptr) << dlerror();
    gScript = reinterpret_cast<FakeSetupControlFn>(dlsym(setup, "FakeSetupControl"))();
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(gScript, nullptr);
    *gScript = FakeSetupScript{};
    // The user picks the data source, then gives the user and password.
    FakeSetupQuery source;
    source.message = kLoginDataSource;
    source.text = "corvane";
    gScript->queries = {source};
    gScript->tries = {"DSN=corvane;UID=DBA;PWD="};
    db.m_pListViewLog = &log;
    db.m_pListViewErrors = &errors;
  }
  void TearDown() override { db.Disconnect(); }
  static std::string File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string Text(const std::string& query) {
    VARIANT v = db.ExecuteSimpleSQLQuery(query);
    VARIANT t;
    VariantInit(&t);
    std::string s = SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)) ? AfxUtf8FromBstr(t.bstrVal).GetString() : "?";
    VariantClear(&v);
    VariantClear(&t);
    return s;
  }

  ClassCorvaneDatabase db;
  CQuillmarList log, errors;
};

TEST_F(QuillmarE2e, TheLoginWindowConnectsAndStatementsReportTheirOutcome) {
  ASSERT_TRUE(db.Connect("", "")) << db.m_szLastError << " calls " << gScript->calls;
  EXPECT_EQ(gScript->calls, 1);
  EXPECT_EQ(db.m_szCurrentDSN, "corvane");
  EXPECT_EQ(db.m_State, 2);
  EXPECT_EQ(log.rows.front()[1], "Attempting connection with a datasource");
  EXPECT_EQ(log.rows.back()[1], "Connected to \"corvane\"");
  // A second connect leaves the first usable.
  EXPECT_FALSE(db.Connect("", ""));
  EXPECT_EQ(db.m_szLastError, "already connected");
  ASSERT_EQ(errors.rows.size(), 1u);
  EXPECT_EQ(errors.rows[0][3], "n/a");
  EXPECT_EQ(db.m_State, 2);
  EXPECT_TRUE(db.ExecuteSQLStatement("create table QMT (K integer, V varchar(20));"));
  // A NULL count is -1 without an entry; a failing one is -1 with one.
  EXPECT_EQ(db.ExecuteSQLCountStatement("select max(K) from QMT;"), -1);
  EXPECT_EQ(errors.rows.size(), 1u);
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from NO_SUCH_TABLE;"), -1);
  ASSERT_EQ(errors.rows.size(), 2u);
  EXPECT_EQ(errors.rows[1][2], "Failed to execute SQL: \"select count(*) from NO_SUCH_TABLE;\"");
  EXPECT_FALSE(errors.rows[1][3].empty());
  // A query without rows gives 0 and a warning.
  EXPECT_EQ(Text("select V from QMT;"), "0");
  EXPECT_EQ(log.rows.back(), (std::vector<std::string>{"Warning", "The last SQL Query did not return any results... returned 0"}));
  EXPECT_TRUE(db.ExecuteSQLStatement("insert into QMT values (7, 'O''Brien');"));
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from QMT;"), 1);
  EXPECT_EQ(Text("select V from QMT;"), "O'Brien");
  CAdoRecordset rs;
  ASSERT_TRUE(db.OpenRecordSet(rs, "select K, V from QMT;"));
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.FieldIndex("v"), 1);
  EXPECT_EQ(rs.ActualSize(1), 7);
  rs.Close();
  EXPECT_TRUE(db.ExecuteSQLStatement("drop table QMT;"));
  EXPECT_TRUE(db.Disconnect());
  EXPECT_EQ(log.rows.back()[1], "Successfully disconnected from \"corvane\"");
  EXPECT_EQ(db.m_State, 0);
}

TEST_F(QuillmarE2e, AUserReportBuildsTheSchemaAndTheNextRunCleansIt) {
  ASSERT_TRUE(db.Connect("", "")) << db.m_szLastError;
  std::string dba = Text("select AUTHID from SYSTEM.AUTHORIZATIONS where NAME = 'DBA';");
  CQuillmarNode selected{"root", "corvane", "", "", {{"users", "Users", "", "", {{"DBA", "DBA", "", dba, {}}}}}};
  CQuillmarNode shown = selected;
  shown.children[0].children[0].key = "user_DBA";
  CQuillmarTaskList tasks;
  std::vector<std::string> scratch;
  ClassQuillmar q;
  q.m_pCorvaneDatabase = &db;
  q.m_pTreeViewSelected = &selected;
  q.m_pTreeViewProgress = &shown;
  q.m_pListViewTasks = &tasks;
  q.m_pListTemp = &scratch;
  int32_t n = 3;
  ASSERT_TRUE(q.StartReport(n, n, n));
  ASSERT_EQ(tasks.rows.size(), 3u);
  for (const CQuillmarTask& t : tasks.rows) {
    EXPECT_EQ(t.status, "Finished") << t.key;
    EXPECT_EQ(t.icon, "GreenCheck") << t.key;
    EXPECT_EQ(t.times.size(), 2u) << t.key;
  }
  EXPECT_EQ(shown.children[0].children[0].image, "usergreencheck");
  const std::string inQuillmar = "SCHEMAID = (select SCHEMAID from SYSTEM.SCHEMAS where NAME = 'QUILLMAR');";
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from SYSTEM.TABLES where NAME = 'USERS' and " + inQuillmar), 1);
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from SYSTEM.DOMAINS where " + inQuillmar), 9);
  EXPECT_EQ(Text("select USER_NAME from QUILLMAR.USERS;"), "DBA");
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from QUILLMAR.USERS where SCHEMAS_CREATED >= 0 and "
                                        "TABLES_CREATED >= 0;"),
            1);
  // The HTML report of the run: the index links all five pages; the user
  // page holds the user's records; the view and column pages their
  // headers only.
  EXPECT_TRUE(db.ExecuteSQLStatement("insert into QUILLMAR.USERS values ('a<b&\"c', '', '', null, null, 1, 2, 3, 4, "
                                     "5, 6, 7, 8, 9, 10, 11, 12, 13, 14);"));
  namespace fs = std::filesystem;
  const fs::path out = fs::temp_directory_path() / ("quillmar_html_" + std::to_string(getpid()));
  fs::create_directories(out);
  {
    quillmar_testing::AnsweringBoxes boxes(IDNO);
    EXPECT_TRUE(GenerateHTMLReport(db, (out / "r.htm").string()));
    EXPECT_TRUE(boxes.shown.empty());
  }
  const std::string index = File((out / "r.htm").string());
  EXPECT_TRUE(index.starts_with("<html>\r\n\r\n<head>\r\n")) << index.substr(0, 40);
  EXPECT_NE(index.find("<title>'corvane' Report</title>\r\n"), std::string::npos);
  for (const char* page : {"user", "table", "view", "column", "domain"})
    EXPECT_NE(index.find(std::string("<a href=\"corvane_") + page + "_report.htm\">"), std::string::npos) << page;
  const std::string users = File((out / "corvane_user_report.htm").string());
  EXPECT_NE(users.find("<td height=\"1\" width=\"160\">DBA</td>\r\n"), std::string::npos);
  EXPECT_NE(users.find("<td height=\"1\" width=\"160\">a&lt;b&amp;&quot;c</td>\r\n"), std::string::npos);
  EXPECT_NE(users.find("bgcolor=\"#C0C0C0\">"), std::string::npos);
  EXPECT_NE(users.find("bgcolor=\"#FFFFFF\">"), std::string::npos);
  EXPECT_NE(users.find("<td height=\"1\" width=\"160\" align=\"center\">14</td>\r\n</tr>"), std::string::npos);
  EXPECT_TRUE(users.ends_with("</div>\r\n</body>\r\n\r\n</html>\r\n"));
  const std::string views = File((out / "corvane_view_report.htm").string());
  EXPECT_NE(views.find("<td height=\"1\" width=\"160\">View Name</td>"), std::string::npos);
  EXPECT_EQ(views.find("bgcolor=\"#C0C0C0\""), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "corvane_domain_report.htm"));
  EXPECT_EQ(File((out / "corvane_column_report.htm").string()).find("bgcolor=#"), std::string::npos);
  fs::remove_all(out);

  // Leftovers of an interrupted domain count go with the next clean-up.
  EXPECT_TRUE(db.ExecuteSQLStatement("create domain QUILLMAR.QLMR_TEMP integer;"));
  EXPECT_TRUE(db.ExecuteSQLStatement("create table QUILLMAR.TBL_TEMP (DOMAIN_VALUES QUILLMAR.QLMR_TEMP);"));
  EXPECT_TRUE(db.ExecuteSQLStatement("commit work;"));
  ASSERT_TRUE(q.CleanEnvironment());
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from SYSTEM.SCHEMAS where NAME = 'QUILLMAR';"), 0);
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from SYSTEM.TABLES where NAME = 'TBL_TEMP';"), 0);
  EXPECT_TRUE(scratch.empty());
  // Nothing to clean: no drop runs and the step finishes.
  const size_t before = log.rows.size();
  ASSERT_TRUE(q.CleanEnvironment());
  for (size_t i = before; i < log.rows.size(); ++i) EXPECT_EQ(log.rows[i][1].find("drop "), std::string::npos);
  for (const std::vector<std::string>& e : errors.rows) ADD_FAILURE() << e[2] << " | " << e[3];
}

// The column page from rows the column statistics would write: a column
// with 3 lowest, 1 highest and 2 most frequent values, and in a second
// table a column whose values are all NULL.
TEST_F(QuillmarE2e, TheColumnPageSpreadsEachColumnsListsOverItsRows) {
  ASSERT_TRUE(db.Connect("", "")) << db.m_szLastError;
  ClassQuillmar q;
  q.m_pCorvaneDatabase = &db;
  bool no = false, yes = true;
  ASSERT_TRUE(q.CleanEnvironment());
  ASSERT_TRUE(q.SetEnvironment(no, yes, no, no));
  for (const char* sql :
       {"insert into QUILLMAR.COLUMNS values ('T1', 'K', 1, 'INTEGER', 'INTEGER', 9, 0, 12.5, 0, 'S');",
        "insert into QUILLMAR.COLUMNS values ('T2', 'N', 1, 'VARCHAR', 'VARCHAR', 0, 4, null, 1, 'S');",
        "insert into QUILLMAR.COLUMN_MIN values (0, 0, '1', 2);", "insert into QUILLMAR.COLUMN_MIN values (0, 1, '2', 1);",
        "insert into QUILLMAR.COLUMN_MIN values (0, 2, 'a<b', 1);", "insert into QUILLMAR.COLUMN_MAX values (0, 0, '9', 1);",
        "insert into QUILLMAR.COLUMN_FREQ values (0, 0, '1', 2);", "insert into QUILLMAR.COLUMN_FREQ values (0, 1, '5', 2);",
        "commit work;"})
    ASSERT_TRUE(db.ExecuteSQLStatement(sql)) << sql << ": " << db.m_szLastError;
  namespace fs = std::filesystem;
  const fs::path out = fs::temp_directory_path() / ("quillmar_columns_" + std::to_string(getpid()));
  fs::create_directories(out);
  {
    quillmar_testing::AnsweringBoxes boxes(IDNO);
    EXPECT_TRUE(GenerateHTMLReport(db, (out / "c.htm").string()));
    EXPECT_TRUE(boxes.shown.empty());
  }
  const std::string page = File((out / "corvane_column_report.htm").string());
  fs::remove_all(out);
  // The rows: their name cells in order, and their colours.
  std::vector<std::string> names, colours;
  for (size_t at = page.find("<td height=\"1\" width=\"200\">"); at != std::string::npos;
       at = page.find("<td height=\"1\" width=\"200\">", at + 1))
    names.push_back(page.substr(at + 27, page.find("</td>", at) - at - 27));
  for (size_t at = page.find("bgcolor=#"); at != std::string::npos; at = page.find("bgcolor=#", at + 1))
    colours.push_back(page.substr(at + 8, 7));
  const std::string grey = "<font color=\"#646464\">";
  EXPECT_EQ(names, (std::vector<std::string>{"Column Name", "T1.K", grey + "T1.K\xB7\xB7\xB7</font>",
                                             grey + "T1.K\xB7\xB7\xB7</font>", "T2.N"}));
  EXPECT_EQ(colours, (std::vector<std::string>{"#C0C0C0", "#C0C0C0", "#C0C0C0", "#FFFFFF"}));
  const std::string entry = "<td height=\"1\" width=\"15\" align=\"center\"><font style=\"font-family: Tahoma; font-size: 6pt\"><b>";
  const std::string centred = "<td height=\"1\" width=\"160\" align=\"center\">";
  // The second row: the second lowest and most frequent values, no highest.
  EXPECT_NE(page.find(entry + "2</b></font></td>\r\n" + centred + "2</td>\r\n" + centred + "1</td>\r\n" + entry +
                      "</b></font></td>\r\n" + centred + "</td>\r\n" + centred + "</td>\r\n" + entry +
                      "2</b></font></td>\r\n" + centred + "5</td>\r\n"),
            std::string::npos);
  EXPECT_NE(page.find(centred + "a&lt;b</td>"), std::string::npos);
  // The all-NULL column: entry 1, "NULL" and its NULL count per list; N/A.
  EXPECT_NE(page.find(entry + "1</b></font></td>\r\n" + centred + "NULL</td>\r\n" + centred + "4</td>\r\n"),
            std::string::npos);
  EXPECT_NE(page.find(centred + "N/A</td>\r\n</tr>"), std::string::npos);
  EXPECT_NE(page.find(centred + "12.5"), std::string::npos);
  for (const std::vector<std::string>& e : errors.rows) ADD_FAILURE() << e[2] << " | " << e[3];
  EXPECT_TRUE(q.CleanEnvironment());
}

TEST_F(QuillmarE2e, ViewsAreReportedFromTheCatalogAndARowSizeMustBeKnown) {
  ASSERT_TRUE(db.Connect("", "")) << db.m_szLastError;
  for (const char* sql : {"create schema QMS;", "create table QMS.\"ODD NAME\" (K integer, V varchar(20));",
                          "insert into QMS.\"ODD NAME\" values (1, 'a');",
                          "create view QMS.QMV as select K from QMS.\"ODD NAME\";", "commit work;"})
    ASSERT_TRUE(db.ExecuteSQLStatement(sql)) << sql << ": " << db.m_szLastError;
  const std::string schema = "(select SCHEMAID from SYSTEM.SCHEMAS where NAME = 'QMS')";
  const std::string table = Text("select TABLEID from SYSTEM.TABLES where NAME = 'ODD NAME' and SCHEMAID = " + schema + ";");
  const std::string view = Text("select TABLEID from SYSTEM.TABLES where NAME = 'QMV' and SCHEMAID = " + schema + ";");
  auto selection = [&](bool withTable) {
    CQuillmarNode tables{"QMS_tables", "Tables", "", "", {}};
    if (withTable) tables.children.push_back({"QMS.ODD NAME", "ODD NAME", "", table, {}});
    return CQuillmarNode{"root", "corvane", "", "", {{"schemas", "Schemas", "", "", {{"schema_QMS", "QMS", "", "", {
        tables, {"QMS_views", "Views", "", "", {{"QMS.QMV", "QMV", "", view, {}}}}, {"QMS_domains", "Domains", "", "", {}}}}}}}};
  };
  auto run = [&](const CQuillmarNode& selected, CQuillmarNode* shown) {
    CQuillmarNode copy = selected;
    CQuillmarTaskList tasks;
    ClassQuillmar q;
    q.m_pCorvaneDatabase = &db;
    q.m_pTreeViewSelected = &copy;
    q.m_pTreeViewProgress = shown;
    q.m_pListViewTasks = &tasks;
    int32_t n = 3;
    EXPECT_TRUE(q.StartReport(n, n, n));
    std::vector<std::string> states;
    for (const CQuillmarTask& t : tasks.rows) states.push_back(t.key + ":" + t.status);
    return states;
  };
  CQuillmarNode shown = selection(false);
  EXPECT_EQ(run(selection(false), &shown),
            (std::vector<std::string>{"CleanEnvironment:Finished", "SetEnvironment:Finished", "ViewReport:Finished"}));
  EXPECT_EQ(shown.Find("QMS.QMV")->image, "viewgreencheck");
  EXPECT_EQ(Text("select VIEW_NAME || ':' || REPORTED_SCHEMA || ':' || CREATOR_NAME from QUILLMAR.VIEWS;"), "QMV:QMS:DBA");
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from QUILLMAR.VIEWS where CREATED_TIMESTAMP is not null;"), 1);
  EXPECT_TRUE(errors.rows.empty());
  // This server's catalog gives no row size (TUPLESIZE is NULL): the table
  // step ends on it, and the steps after it wait.
  shown = selection(true);
  EXPECT_EQ(run(selection(true), &shown),
            (std::vector<std::string>{"CleanEnvironment:Finished", "SetEnvironment:Finished", "TableReport:Failed",
                                      "ViewReport:Waiting", "ColumnReport:Waiting"}));
  EXPECT_EQ(shown.Find("QMS.ODD NAME")->image, "bluemarker");
  ASSERT_EQ(errors.rows.size(), 1u);
  EXPECT_EQ(errors.rows[0][2], "Failed while reporting tables");
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from QUILLMAR.TABLES;"), 0);
  // The row count quotes the name: the table is found.
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from \"QMS\".\"ODD NAME\";"), 1);
  ClassQuillmar clean;
  clean.m_pCorvaneDatabase = &db;
  EXPECT_TRUE(clean.CleanEnvironment());
  for (const char* sql : {"drop view QMS.QMV;", "drop table QMS.\"ODD NAME\";", "drop schema QMS;", "commit work;"})
    EXPECT_TRUE(db.ExecuteSQLStatement(sql)) << sql;
}

}  // namespace
