// The database object and the report run without a server: connection
// strings, the log lists, the task rows a selection yields and a run whose
// first step fails.
#include <gtest/gtest.h>

#include "reports/quillmar/htmlreport.h"
#include "reports/quillmar/quillmar.h"
#include "reports/quillmar/testing/answeringboxes.h"

namespace {

TEST(QuillmarDatabaseTest, TheDataSourceNameIsReadFromTheCompletedString) {
  struct Case {
    const char* completed;
    bool found;
    const char* name;
    const char* safe;
  } cases[] = {
      {"DSN=Sales DB/2023;DATABASE=x;UID=dba;", true, "Sales DB/2023", "Sales_DB_2023"},
      {"DATABASE=DEMO;UID=dba;", true, "DEMO", "DEMO"},
      {"dsn=a:b*c?d\"e<f>g|h\\i;", true, "a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
      {"UID=dba;PWD=;", false, "", ""},
      {"DSN=unterminated", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(ClassCorvaneDatabase::DsnOfConnectionString(c.completed, &name), c.found) << c.completed;
    if (c.found) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(ClassCorvaneDatabase::SafeDsn(name), c.safe);
    }
  }
}

TEST(QuillmarDatabaseTest, TheLogListsKeepTheirLimitAndErrorsAlone) {
  ClassCorvaneDatabase db;
  CQuillmarList log, errors;
  db.m_pListViewErrors = &errors;
  db.WriteToLog("lost", "Error", "the driver's text");
  ASSERT_EQ(errors.rows.size(), 1u);
  EXPECT_EQ(errors.rows[0][2], "lost");
  EXPECT_EQ(errors.rows[0][3], "the driver's text");
  db.m_pListViewLog = &log;
  db.m_iMaxLogEntries = 3;
  for (int i = 0; i < 4; ++i) db.WriteToLog("m" + std::to_string(i), "Information", "x");
  ASSERT_EQ(log.rows.size(), 4u);  // more than 3 only before the next entry
  db.WriteToLog("fifth", "SQL", "");
  ASSERT_EQ(log.rows.size(), 1u);
  EXPECT_EQ(log.rows[0], (std::vector<std::string>{"SQL", "fifth"}));
  EXPECT_EQ(errors.rows.size(), 1u);
  EXPECT_FALSE(db.Disconnect());
  EXPECT_EQ(log.rows.back()[1], "Attempted to disconnect from no datasource :)");
  // Statements without a connection fail with their values and an entry each.
  EXPECT_EQ(db.ExecuteSQLCountStatement("select count(*) from SYSTEM.TABLES;"), -1);
  VARIANT v = db.ExecuteSimpleSQLQuery("select 1 from SYSTEM.TABLES;");
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 0);
  EXPECT_FALSE(db.ExecuteSQLStatement("commit work;"));
  EXPECT_EQ(errors.rows.size(), 4u);
  EXPECT_EQ(errors.rows[3][2], "Failed to execute SQL: \"commit work;\"");
  EXPECT_EQ(db.m_State, 0);
}

TEST(QuillmarTextTest, NamesAndTimesAsStatementsWriteThem) {
  EXPECT_EQ(ClassQuillmar::Literal("O'Brien's"), "O''Brien''s");
  EXPECT_EQ(ClassQuillmar::Identifier("a\"b"), "\"a\"\"b\"");
  VARIANT t;
  VariantInit(&t);
  t.vt = VT_BSTR;
  t.bstrVal = AfxBstrFromUtf8("2017-06-06 06:50:02.000000");
  EXPECT_EQ(ClassQuillmar::TimestampLiteral(t), "'2017-06-06-06.50.02'");
  VariantClear(&t);
  t.vt = VT_NULL;
  EXPECT_EQ(ClassQuillmar::TimestampLiteral(t), "null");
}

// Users, tables and views as asked; the schema's domain folder stays empty.
TEST(QuillmarHtmlTest, ValuesAreEscapedAndWrittenInTheCodePage) {
  EXPECT_EQ(HtmlEscape("a<b&c \"d\">"), "a&lt;b&amp;c &quot;d&quot;&gt;");
  EXPECT_EQ(Windows1252FromUtf8("gr\u00fc\u00df \u00b7\u00b7 \u20ac\U0001F600."), "gr\xFC\xDF \xB7\xB7 ??.");
  EXPECT_EQ(QuillmarFolderAddress().find(' '), std::string::npos);
  EXPECT_NE(QuillmarFolderAddress().substr(0, 1), "/");
}

TEST(QuillmarHtmlTest, AnIndexThatCannotBeWrittenIsShownAndNoPageFollows) {
  ClassCorvaneDatabase db;
  CQuillmarList log;
  db.m_pListViewLog = &log;
  quillmar_testing::AnsweringBoxes boxes(IDOK);
  EXPECT_FALSE(GenerateHTMLReport(db, "/nonexistent-folder/r.htm"));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].substr(0, 6), "Error|");
  EXPECT_TRUE(log.rows.empty());
}

CQuillmarNode Selection(bool users, bool tables, bool views) {
  CQuillmarNode root{"root", "Database", "", "", {}};
  CQuillmarNode userFolder{"users", "Users", "", "", {}};
  if (users) userFolder.children.push_back({"DBA", "DBA", "", "1", {}});
  CQuillmarNode schemas{"schemas", "Schemas", "", "", {}};
  CQuillmarNode sales{"schema_SALES", "SALES", "", "", {}};
  CQuillmarNode t{"SALES_tables", "Tables", "", "", {}}, v{"SALES_views", "Views", "", "", {}},
      d{"SALES_domains", "Domains", "", "", {}};
  if (tables) t.children.push_back({"SALES.ORDERS", "ORDERS", "", "", {}});
  if (views) v.children.push_back({"SALES.V", "V", "", "", {}});
  sales.children = {t, v, d};
  schemas.children.push_back(sales);
  root.children = {userFolder, schemas};
  return root;
}

TEST(QuillmarRunTest, TheSelectionDecidesTheTaskRows) {
  struct Case {
    bool users, tables, views;
    std::vector<std::string> keys;
  } cases[] = {
      {true, false, false, {"CleanEnvironment", "SetEnvironment", "UserReport"}},
      {false, true, false, {"CleanEnvironment", "SetEnvironment", "TableReport", "ColumnReport"}},
      {true, true, true, {"CleanEnvironment", "SetEnvironment", "UserReport", "TableReport", "ViewReport", "ColumnReport"}},
      {false, false, false, {"CleanEnvironment", "SetEnvironment"}},
  };
  for (const Case& c : cases) {
    ClassCorvaneDatabase db;  // not connected: the first step fails
    CQuillmarList log;
    db.m_pListViewLog = &log;
    CQuillmarNode selected = Selection(c.users, c.tables, c.views);
    CQuillmarTaskList tasks;
    ClassQuillmar q;
    q.m_pCorvaneDatabase = &db;
    q.m_pTreeViewSelected = &selected;
    q.m_pListViewTasks = &tasks;
    int32_t n = 3;
    EXPECT_TRUE(q.StartReport(n, n, n));
    EXPECT_EQ(q.m_State, 0);
    std::vector<std::string> keys;
    for (const CQuillmarTask& t : tasks.rows) keys.push_back(t.key);
    EXPECT_EQ(keys, c.keys);
    ASSERT_FALSE(tasks.rows.empty());
    EXPECT_EQ(tasks.rows[0].status, "Failed");
    EXPECT_EQ(tasks.rows[0].icon, "Error");
    EXPECT_EQ(tasks.rows[0].times.size(), 2u);
    for (size_t i = 1; i < tasks.rows.size(); ++i) {
      EXPECT_EQ(tasks.rows[i].status, "Waiting");
      EXPECT_TRUE(tasks.rows[i].times.empty());
    }
    EXPECT_EQ(tasks.rows[0].caption, "Clean report environment");
  }
}

TEST(QuillmarRunTest, ADuplicateTaskKeyEndsTheRunAndEmptiesTheList) {
  ClassCorvaneDatabase db;
  CQuillmarList log;
  db.m_pListViewLog = &log;
  CQuillmarNode selected = Selection(true, false, false);
  CQuillmarTaskList tasks;
  tasks.rows.push_back({"CleanEnvironment", "stale", "", "", "", {}});
  ClassQuillmar q;
  q.m_pCorvaneDatabase = &db;
  q.m_pTreeViewSelected = &selected;
  q.m_pListViewTasks = &tasks;
  int32_t n = 1;
  EXPECT_FALSE(q.StartReport(n, n, n));
  EXPECT_TRUE(tasks.rows.empty());
  EXPECT_EQ(log.rows.back()[1], "Failed while starting report");
  EXPECT_EQ(q.m_State, 0);
}

}  // namespace
