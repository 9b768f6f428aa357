// The catalog of a new database through the tests' dispatch: the real
// parser, CREATE TABLE and CREATE VIEW over the catalog's double and the
// fake engine; the two INSERT texts are recorded and their rows added by
// hand. The statements' texts, the listing of the catalog made, the
// mended failures, the errors file and the DBA password setting.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/tests/crcatalog_fixture.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/sqlstate.h"

namespace {

using namespace catalog_test;
using bridge_test::traced;

// Builds whole catalogs through the Catalog fixture and compares the rows left in the fake tables
// with lists written out by hand. The text tests need no creation: they hold the generated CREATE
// TABLE and CREATE VIEW texts against kDataModel and a list of view names. The others run the
// creation for the system database or another one and check its rows and recorded statements, or
// plant a failure and check where it stops. Order counts throughout, since entry i of CatTables is
// compared with entry i of kDataModel. The last test checks the errors file itself against the
// server's table of states.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The catalog tables as the data model writes them ("nn": NOT NULL).
const std::vector<std::pair<std::string, std::string>> kDataModel = {
    {"tables", "Name varchar(128); TableId integer; SchemaId integer; Type char; TupleSize integer; Remarks varchar(80); "
               "Creator integer; Created timestamp; Altered timestamp"},
    {"columns", "Name varchar(128); ColNo integer; Storeno integer; Datatype integer; Length integer; Scale integer; "
                "TableId integer; DomainId integer; Remarks varchar(80); Creator integer; Created timestamp; altered "
                "timestamp"},
    {"constraints", "Name varchar(128); Type char(2); ConstraintId integer; SchemaId integer; TableId integer; Enabled "
                    "char(1); EnforceId integer; Creator integer; Created timestamp"},
    {"constraintcols", "ConstraintId integer; TableId integer; ColNo integer; KeySeq integer"},
    {"catalogqeps", "QueryId integer; CatQepId integer"},
    {"blobs", "BlobId integer; BlobSize integer; BlobData blob"},
    {"defaults", "TableId integer; ColNo integer; Expr integer; ExprSize integer"},
    {"schemas", "Name varchar(128) nn; DbId integer nn; SchemaId integer nn; AuthId integer nn; Created timestamp nn"},
    {"qeps", "QepId integer nn; Type char(1); state char(1) nn; exec integer; execSize integer nn; sem integer; semSize "
             "integer nn"},
    {"qepdeps", "QepId integer nn; Type char(1) nn; objectId integer nn"},
    {"authorizations", "Name varchar(128) nn; AuthId integer nn; DefaultDb integer; DefaultSchema integer; Creator "
                       "integer; Created timestamp nn; Password blob; PasswordChange timestamp; DefaultPartn integer"},
    {"dbaprivs", "Grantor integer; Grantee integer nn; Granted timestamp nn; Grantable char(1) nn"},
    {"databases", "Name varchar(128) nn; DbId integer nn; Path varchar(255); Creator integer; Created timestamp nn"},
    {"errors", "ErrorCode smallint nn; SqlState char(5) nn; Message varchar(128) nn"},
    {"datatypes", "Datatype integer nn; Type varchar(9) nn"},
    {"functions", "RoutineId integer nn; dataType integer nn; length integer nn; scale integer nn; precision integer nn"},
    {"checktext", "ConstraintId integer nn; lineno integer nn; text varchar(80) nn"},
    {"viewdeps", "ViewId integer nn; objectId integer nn"},
    {"viewtext", "ViewID integer nn; lineNo smallint nn; Text varchar(80)"},
    {"domains", "Name varchar(128) nn; Datatype integer nn; Length integer; Scale smallint; DomainId integer nn; "
                "SchemaId integer nn; \"Default\" integer; DefaultSize integer; CheckName varchar(128); \"Check\" "
                "integer; CheckSize integer; Creator integer; Created timestamp nn; Collation integer"},
    {"schemaprivs", "Grantor integer; Grantee integer nn; schemaId integer nn; Privilege char(1) nn; Grantable char(1) "
                    "nn; Granted timestamp nn"},
    {"tabprivs", "Grantor integer; Grantee integer nn; TableId integer nn; Privilege char(1) nn; Grantable char(1) nn; "
                 "Granted timestamp nn"},
    {"colprivs", "Grantor integer; Grantee integer nn; TableId integer nn; ColNo smallint nn; Privilege char(1) nn; "
                 "Grantable char(1) nn; Granted timestamp nn"},
    {"foreignkeys", "constraintId integer nn; refConstraintId integer nn; OnUpdate char(1) nn; OnDelete char(1) nn; "
                    "updateQEPId integer nn; deleteQEPId integer nn; orphanQEPId integer nn"},
    {"routines", "Name varchar(128) nn; SchemaId integer nn; RoutineId integer nn; Type char(1) nn; state char(1); "
                 "exec integer; execSize integer; Creator integer; Created timestamp nn"},
    {"routinestmts", "RoutineId integer nn; lineno smallint nn; Text varchar(80)"},
    {"qeptext", "QepId integer nn; lineNo integer nn; Text varchar(80)"},
    {"viewsem", "ViewId integer nn; exec integer nn; execSize integer nn"},
    {"routineparms", "RoutineId integer nn; Position smallint nn; Datatype integer nn; Type char(1) nn; Length "
                     "smallint nn; Scale smallint; Precision smallint; Expr integer; ExprSize integer nn"},
    {"routdeps", "RoutineId integer nn; Type char(1) nn; objectId integer nn"},
    {"domainprivs", "Grantor integer; Grantee integer nn; DomainId integer nn; Privilege char(1) nn; Grantable char(1) "
                    "nn; Granted timestamp nn"},
    {"routineprivs", "Grantor integer; Grantee integer nn; RoutineId integer nn; Privilege char(1) nn; Grantable "
                     "char(1) nn; Granted timestamp nn"},
    {"viewcols", "viewId integer nn; VColName varchar(128) nn; VColNo integer nn; TableId integer nn; ColNo integer nn"},
    {"plugins", "PLUGINID INTEGER; INTERFACE_VERSION INTEGER; NAME VARCHAR(128); \"DESC\" VARCHAR(2048); VERSION_HIGH "
                "REAL; VERSION_LOW REAL; CAPACITIES INTEGER; OS VARCHAR(128); OS_VER_BASE REAL; OS_VER_TOP REAL; DATA "
                "BLOB; DATASIZE INTEGER; DATADATE TIMESTAMP"},
    {"pluginparams", "PLUGINID INTEGER; OBJECTID INTEGER; PARAM VARCHAR(128); PARAMVALUE VARCHAR(2048)"},
    {"connections", "Name varchar(128) nn; ConnectionId integer nn; HostName varchar(128) nn; DbName varchar(128) nn; "
                    "AuthName varchar(128) nn; Password blob nn; Created timestamp nn"},
    {"remotetabs", "TableId integer nn; ConnectionId integer nn; RemoteSchema varchar(128); RemoteTable varchar(128) nn"},
    {"joinindexes", "Name varchar(128) nn; JoinId integer nn; SchemaId integer nn; Created timestamp nn"},
    {"joindeps", "JoinId integer nn; TableId integer nn"},
    {"partitions", "ViewId integer nn; Type char(2) nn; PartitionId integer nn; Creator integer; Created timestamp nn"},
    {"partitioncols", "PartitionId integer nn; ViewId integer nn; Colno integer nn; KeySeq integer nn"},
    {"partitiontabs", "PartitionId integer nn; TableId integer nn; Value varchar(4056); PartSeq integer nn"},
    {"dimensions", "TableId integer nn; ConnectionId integer nn; RemoteSchema varchar(128); RemoteTable varchar(128) nn"},
    {"governor", "Priority varchar(128) nn; MaxNoApiCalls integer; MaxTotalTmInEng integer; MaxTmPerApi integer; "
                 "MaxIdleTime integer; MaxFetches integer; StartFreeTime time; EndFreeTime time; Remarks varchar(80)"},
};

// The CREATE TABLE text the data model's row stands for.
std::string modelText(const std::string& table, const std::string& cols) {
  // Splits the model's row at semicolons and turns each item into one column. For example, "Name
  // varchar(128) nn" becomes "Name varchar(128) not null".
  std::string out = "create table system." + table + " (";
  std::stringstream in(cols);
  std::string item;
  bool first = true;
  while (std::getline(in, item, ';')) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    // The match keeps iterators into item, so item must stay unchanged until the last use of m in
    // this round.
    std::smatch m;
    // A type is a single run of non-blank characters, so one written with a blank inside would not
    // match and is reported as a failure. An ASSERT cannot be used here, because the function
    // returns a value.
    if (!std::regex_match(item, m, std::regex("(\\S+) (\\S+)( nn)?"))) {
      ADD_FAILURE() << item;
      return "";
    }
    std::string type = lower(m[2]);
    // A bare char in the model means one character: "Type char" becomes "Type char(1)". A type
    // with its length written out, such as char(2), passes unchanged.
    if (type == "char") type = "char(1)";
    out += (first ? "" : ", ") + m[1].str() + " " + type + (m[3].matched ? " not null" : "");
    first = false;
  }
  return out + ")";
}

TEST(CatalogTexts, EveryTableMatchesTheDataModel) {
  // An ASSERT, because the loop counts to CatTablesCount while indexing kDataModel; a table
  // missing from the model would otherwise be read past its end.
  ASSERT_EQ(CatTablesCount, static_cast<int64_t>(kDataModel.size()));
  for (int64_t i = 0; i < CatTablesCount; i++) {
    const auto& [table, cols] = kDataModel[static_cast<size_t>(i)];
    // Both sides are lowered, since the model writes some tables, plugins among them, in capitals.
    // The spelling of names is therefore not compared here.
    EXPECT_EQ(lower(ddlCatalogTableText(i)), lower(modelText(table, cols))) << table;
  }
  // One text is compared as it stands, so that capitals, commas and blanks, which the lowered
  // comparison partly hides, are pinned down as well.
  EXPECT_EQ(ddlCatalogTableText(0),
            "CREATE TABLE system.tables (Name varchar(128), TableId integer, SchemaId integer, Type char(1), "
            "TupleSize integer, Remarks varchar(80), Creator integer, Created timestamp, Altered timestamp)");
}

TEST(CatalogTexts, TheViewsCoverEveryColumnButTheHiddenOnes) {
  const std::vector<std::string> want = {"schemas",     "tables",         "columns",     "domains",  "constraints",
                                         "constraintcols", "foreignkeys", "authorizations", "schemaprivs", "tabprivs",
                                         "colprivs",   "datatypes",      "viewtext",    "domainprivs"};
  // The loop takes the expected name by the view's index, so the counts have to agree first, and
  // the list above has to keep the order in which the views are made.
  ASSERT_EQ(ddlCatalogViewCount(), static_cast<int64_t>(want.size()));
  for (int64_t v = 0; v < ddlCatalogViewCount(); v++) {
    const std::string text = ddlCatalogViewText(v);
    const std::string& name = want[static_cast<size_t>(v)];
    EXPECT_EQ(text.rfind("CREATE VIEW public." + name + " AS SELECT ", 0), 0u) << text;
    EXPECT_NE(text.find(" FROM system." + name + " X"), std::string::npos) << text;
    if (name == "authorizations") {
      // Leaving out the first letter lets the search find both Password and password. The comma
      // keeps it from hitting passwordchange, which the view must show.
      EXPECT_EQ(text.find("assword,"), std::string::npos) << text;
      EXPECT_EQ(lower(text).find("defaultpartn"), std::string::npos) << text;
      EXPECT_NE(text.find("passwordchange"), std::string::npos) << text;
    } else {
      const CatTableDef* t = catTableDef(name.c_str());
      // Names are looked for exactly as CatTables spells them, so a view text that writes a column
      // in other capitals fails here.
      for (int64_t c = 0; c < t->count; c++) EXPECT_NE(text.find(t->cols[c].name), std::string::npos) << text;
    }
  }
}

// The golden listing of a new system database's catalog.
TEST_F(Catalog, TheSystemDatabaseGetsItsWholeCatalog) {
  // The level is raised before the creation because the trace is part of the check: the text "not
  // inserted" must not turn up in it, even when the creation returns success.
  level(XTRC_INFO);
  ASSERT_GE(createCatalog(), 0) << traced;
  EXPECT_EQ(traced.find("not inserted"), std::string::npos) << traced;
  // The system procedures the dispatch runs by name, created last.
  std::vector<std::string> procs;
  for (const char* n : {"ddlCrtSynonym", "ddlDropSynonym", "ddlCrtAlias", "ddlDropAlias", "ddlDropLocation"})
    procs.push_back(std::string("CREATE PROCEDURE SYSTEM.") + n + " (IN receipt INTEGER) BEGIN END");
  EXPECT_EQ(procedures(), procs);

  // Every table, in creation order, of type 'S'; the six bootstrap ids.
  std::vector<std::string> want;
  for (int64_t i = 0; i < CatTablesCount; i++) {
    std::string n = CatTables[i].name;
    // The parser stores undelimited names in upper case, so the names from CatTables are raised
    // before the comparison.
    for (char& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    want.push_back(n);
  }
  std::vector<std::string> system, views;
  // Stays -1 if there is no PUBLIC schema row, so the views then fail the schema comparison below
  // instead of passing unnoticed.
  int64_t publicSchema = -1;
  for (const CatFakeRow& r : catFakeTable("schemas"))
    if (textAt("schemas", r, "Name") == "PUBLIC") publicSchema = intAt("schemas", r, "SchemaId");
  for (const CatFakeRow& r : catFakeTable("tables")) {
    // Schema id 2 is SYSTEM. Rows outside it must be the views of PUBLIC, so a table created in a
    // wrong schema shows up here.
    if (intAt("tables", r, "SchemaId") == 2) {
      system.push_back(textAt("tables", r, "Name"));
      EXPECT_EQ(textAt("tables", r, "Type"), "S") << system.back();
    } else {
      EXPECT_EQ(intAt("tables", r, "SchemaId"), publicSchema);
      views.push_back(textAt("tables", r, "Name"));
    }
  }
  EXPECT_EQ(system, want);
  EXPECT_EQ(system.size(), 44u);
  EXPECT_EQ(views, (std::vector<std::string>{"SCHEMAS", "TABLES", "COLUMNS", "DOMAINS", "CONSTRAINTS",
                                             "CONSTRAINTCOLS", "FOREIGNKEYS", "AUTHORIZATIONS", "SCHEMAPRIVS",
                                             "TABPRIVS", "COLPRIVS", "DATATYPES", "VIEWTEXT", "DOMAINPRIVS"}));
  // The fixture queues relations 129 to 136 first, and these six tables take the last six of them.
  // The remaining tables are numbered from 140, so a change in the order of the first creations
  // shifts these ids.
  const std::vector<std::pair<const char*, int64_t>> fixed = {{"TABLES", 131},     {"COLUMNS", 132},
                                                              {"CONSTRAINTS", 133}, {"CONSTRAINTCOLS", 134},
                                                              {"CATALOGQEPS", 135}, {"BLOBS", 136}};
  for (const auto& [name, id] : fixed) {
    bool found = false;
    for (const CatFakeRow& r : catFakeTable("tables"))
      if (textAt("tables", r, "Name") == name && intAt("tables", r, "SchemaId") == 2)
        found = intAt("tables", r, "TableId") == id;
    EXPECT_TRUE(found) << name;
  }
  // Every column of every table, numbered in order, with its type.
  for (const CatFakeRow& t : catFakeTable("tables")) {
    if (intAt("tables", t, "SchemaId") != 2) continue;
    const std::string tname = textAt("tables", t, "Name");
    const CatTableDef* def = catTableDef(tname.c_str());
    const auto cols = rowsWhere("columns", "TableId", intAt("tables", t, "TableId"));
    // Must hold before the loop, which uses the positions of the stored columns to index the
    // definition.
    ASSERT_EQ(static_cast<int64_t>(cols.size()), def->count) << tname;
    for (size_t c = 0; c < cols.size(); c++) {
      EXPECT_EQ(lower(textAt("columns", cols[c], "Name")), lower(def->cols[c].name)) << tname;
      // Column numbers start at 1, so the column at index 0 is stored as ColNo 1.
      EXPECT_EQ(intAt("columns", cols[c], "ColNo"), static_cast<int64_t>(c + 1)) << tname;
    }
  }
  // 131 is TABLES. Of its nine columns, index 5 is the sixth, Remarks, whose type 9 is the VARCHAR
  // of the datatypes rows checked further down.
  const auto tablesCols = rowsWhere("columns", "TableId", 131);
  ASSERT_EQ(tablesCols.size(), 9u);
  EXPECT_EQ(intAt("columns", tablesCols[5], "Datatype"), 9);  // REMARKS varchar(80)
  EXPECT_EQ(intAt("columns", tablesCols[5], "Length"), 80);

  // Schemas, authorizations and privileges.
  std::vector<std::string> schemas;
  int64_t publicId = -1;
  for (const CatFakeRow& r : catFakeTable("schemas")) {
    schemas.push_back(textAt("schemas", r, "Name") + " " + std::to_string(intAt("schemas", r, "AuthId")));
    if (textAt("schemas", r, "Name") == "PUBLIC") publicId = intAt("schemas", r, "SchemaId");
  }
  EXPECT_EQ(schemas, (std::vector<std::string>{"SYSTEM 1", "PUBLIC 0", "DBA 1"}));
  EXPECT_EQ(intAt("schemas", catFakeTable("schemas")[0], "SchemaId"), 2);
  EXPECT_NE(publicId, 2);
  EXPECT_EQ(names("authorizations", "Name"), (std::vector<std::string>{"PUBLIC", "DBA"}));
  EXPECT_EQ(intAt("authorizations", catFakeTable("authorizations")[1], "AuthId"), 1);
  EXPECT_TRUE(cell("authorizations", catFakeTable("authorizations")[1], "Password").null) << "no password set";
  ASSERT_EQ(catFakeTable("dbaprivs").size(), 1u);
  EXPECT_EQ(intAt("dbaprivs", catFakeTable("dbaprivs")[0], "Grantor"), 1);
  EXPECT_EQ(intAt("dbaprivs", catFakeTable("dbaprivs")[0], "Grantee"), 1);
  ASSERT_EQ(catFakeTable("schemaprivs").size(), 1u);
  const CatFakeRow& sp = catFakeTable("schemaprivs")[0];
  EXPECT_EQ(intAt("schemaprivs", sp, "Grantor"), 1);
  EXPECT_EQ(intAt("schemaprivs", sp, "Grantee"), 0);
  EXPECT_EQ(intAt("schemaprivs", sp, "schemaId"), publicId);
  // The texts are compared whole and in order. The second one carries the id that PUBLIC received
  // during this creation, so it cannot be written as a fixed text.
  EXPECT_EQ(inserts().texts, (std::vector<std::string>{
                                 "INSERT INTO system.dbaprivs VALUES(1, 1, CURRENT TIMESTAMP, 'Y')",
                                 "INSERT INTO system.schemaprivs VALUES(1, 0, " + std::to_string(publicId) +
                                     ", 'A', 'Y', CURRENT TIMESTAMP)"}));

  // Data types and the error messages, one row per line before "##".
  std::vector<std::string> types;
  for (const CatFakeRow& r : catFakeTable("datatypes"))
    types.push_back(std::to_string(intAt("datatypes", r, "Datatype")) + " " + textAt("datatypes", r, "Type"));
  EXPECT_EQ(types, (std::vector<std::string>{"1 SMALLINT", "2 INTEGER", "3 FLOAT", "4 DATE", "6 CHAR", "7 TIME",
                                             "8 DECIMAL", "9 VARCHAR", "11 TIMESTAMP", "15 REAL", "21 UNSIGNED",
                                             "23 BLOB"}));
  const std::string file = readFile(support_.file("errmap.sql"));
  // Each line before the marker counts as one row; a file of two messages followed by "##" gives
  // 2. This needs the marker to be present, and no line before it so short that the loader would
  // skip it.
  const size_t lines = static_cast<size_t>(std::count(file.begin(), file.begin() + file.find("##"), '\n'));
  ASSERT_EQ(catFakeTable("errors").size(), lines);
  for (const CatFakeRow& r : catFakeTable("errors")) {
    const std::string m = cell("errors", r, "Message").s;
    EXPECT_TRUE(m.find('\n') == std::string::npos && m.find('\r') == std::string::npos) << m;
  }
  EXPECT_TRUE(catFakeTable("databases").empty()) << "the creation's caller inserts the row";
  // createCatalog() ran with DbId 0; a different number shows that the row takes its id from info_
  // at the time of this call.
  info_.DbId = 7;
  EXPECT_EQ(ddlInsertDatabases(&env_, &info_), 0);
  ASSERT_EQ(catFakeTable("databases").size(), 1u);
  EXPECT_EQ(intAt("databases", catFakeTable("databases")[0], "DbId"), 7);
  EXPECT_EQ(textAt("databases", catFakeTable("databases")[0], "Path"), "/srv/maindb/");
  // The name was passed as maindb and is stored in upper case, while the path above is kept as
  // given.
  EXPECT_EQ(textAt("databases", catFakeTable("databases")[0], "Name"), "MAINDB");
  EXPECT_EQ(env_.defaultDomains, defaultSoupDomains);
}

TEST_F(Catalog, AnotherDatabaseGetsNoSystemDatabaseTables) {
  // A name other than the served database's, maindb, is what makes the creation leave out the
  // tables of the system database.
  ASSERT_GE(createCatalog("otherdb"), 0);
  for (const char* t : {"AUTHORIZATIONS", "DBAPRIVS", "DATABASES", "ERRORS", "GOVERNOR"})
    for (const CatFakeRow& r : catFakeTable("tables")) EXPECT_NE(textAt("tables", r, "Name"), t);
  // The 44 tables of the system database less the five named above make 39. The 14 public views
  // would have brought the count to 53, so none of them is here.
  EXPECT_EQ(catFakeTable("tables").size(), 39u);
  EXPECT_TRUE(catFakeTable("authorizations").empty());
  EXPECT_TRUE(catFakeTable("dbaprivs").empty());
  EXPECT_TRUE(catFakeTable("errors").empty());
  EXPECT_EQ(inserts().texts.size(), 1u);  // PUBLIC's schema privilege
  std::vector<std::string> schemas;
  for (const CatFakeRow& r : catFakeTable("schemas"))
    schemas.push_back(textAt("schemas", r, "Name") + " " + std::to_string(intAt("schemas", r, "AuthId")));
  // SYSTEM and DBA belong to the user who creates the database, 42 from the fixture. In the system
  // database both belong to authorization 1.
  EXPECT_EQ(schemas, (std::vector<std::string>{"SYSTEM 42", "PUBLIC 0", "DBA 42"}));
  // With no databases table in this catalog the call succeeds without inserting anything, so a
  // caller need not tell the two kinds of database apart.
  EXPECT_EQ(ddlInsertDatabases(&env_, &info_), 0);
  EXPECT_TRUE(catFakeTable("databases").empty());
}

// A seed that holds a catalog: its row brought up to date by DbId, the
// schemas touched, the bootstrap plans built in catalog mode.
TEST_F(Catalog, ASeedWithACatalogUpdatesItsDatabaseRow) {
  ASSERT_GE(createCatalog(), 0);
  info_.DbId = 7;
  ASSERT_EQ(ddlInsertDatabases(&env_, &info_), 0);
  // A writable array, since the path field is a plain character pointer, and one that lives until
  // the update has read it.
  char moved[] = "/srv/moved/";
  info_.pszDatabasePath = moved;
  // The update runs as authorization 1, the DBA of the catalog just made, and no longer as the
  // fixture's user 42.
  user_.userID = 1;
  int64_t rc = -1;
  ASSERT_FALSE(run([&] { rc = ddlUpdateSystemDatabase(&env_, &info_); }).raised);
  // The result counts the schema rows touched: SYSTEM, PUBLIC and DBA.
  EXPECT_EQ(rc, 3) << "the three schemas' creation time";
  // Still one row, so the update found the row by its id 7 and changed its path; an insert would
  // have left two.
  ASSERT_EQ(catFakeTable("databases").size(), 1u);
  EXPECT_EQ(textAt("databases", catFakeTable("databases")[0], "Path"), "/srv/moved/");
  EXPECT_EQ(intAt("databases", catFakeTable("databases")[0], "DbId"), 7);
  EXPECT_EQ(env_.lFlagsMask & ddlCATALOG_BUILD, 0);
}

// An essential row or table that fails ends the creation with its result,
// catalog mode left; nothing after it is made.
TEST_F(Catalog, AFailingEssentialStatementEndsTheCreation) {
  // One planted failure, in an INSERT or in a CREATE TABLE, with a table that must then be
  // missing. That table is the one that follows the failing table in the catalog's order, so the
  // creation has to stop at once.
  struct Case {
    const char* insert;
    const char* table;
    const char* notMade;
  };
  for (const Case& c : {Case{"system.dbaprivs", "", "DATABASES"}, Case{"system.schemaprivs", "", "TABPRIVS"},
                        Case{"", "errors", "DATATYPES"}}) {
    SCOPED_TRACE(std::string(c.insert) + c.table);
    // SetUp runs once for the whole test, so the loop itself empties the tables. Rows of the
    // previous round would otherwise still be there when the next creation starts.
    for (int64_t i = 0; i < CatTablesCount; i++) catFakeTable(CatTables[i].name).clear();
    inserts() = Inserts{};
    inserts().failOn = c.insert;
    inserts().failWith = -27;
    failingCreate = c.table;
    // The codes come from the fixture's dispatch: -18 for a refused CREATE TABLE, and the -27 set
    // above for a refused INSERT. Either must come back unchanged.
    EXPECT_EQ(createCatalog(), c.table[0] ? -18 : -27);
    for (const CatFakeRow& r : catFakeTable("tables")) EXPECT_NE(textAt("tables", r, "Name"), c.notMade);
  }
}

TEST_F(Catalog, AFailingFirstTableEndsTheProcess) {
  // In this style the child process runs the test binary anew up to the exit statement, instead of
  // going on from a fork of the parent, so it builds its own fixture first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* table : {"tables", "columns", "schemas"}) {
    failingCreate = table;
    // The creation runs only in the child, so the parent survives the exit and goes on to the next
    // table.
    EXPECT_EXIT(createCatalog(), testing::ExitedWithCode(255), "") << table;
  }
}

TEST_F(Catalog, TheConfiguredDbaPasswordIsStoredEnciphered) {
  // Replaces the ini file written by SetUp, which has the section but no password. It has to
  // happen before the creation, which reads the setting.
  writeFile(support_.file("corvane.ini"), "[Database maindb]\nDbaPassword=s3cret-Pw\n");
  level(XTRC_INFO);
  ASSERT_GE(createCatalog(), 0);
  const CatFakeRow& dba = catFakeTable("authorizations")[1];
  const CatFakeValue& pw = cell("authorizations", dba, "Password");
  const CatFakeValue& changed = cell("authorizations", dba, "PasswordChange");
  // Row 1 is the DBA, as PUBLIC's row is inserted first. The column is null when no password is
  // configured.
  ASSERT_FALSE(pw.null);
  // The cipher gets these bytes as a bare pointer without a length, so the size is checked before
  // they are used.
  ASSERT_EQ(changed.s.size(), 12u);
  char want[XSEC_STORED_PASSWORD + 1];
  XSecEncryptPassword("s3cret-Pw", want, reinterpret_cast<const uint8_t*>(changed.s.data()));
  EXPECT_EQ(pw.s, std::string(want, XSEC_STORED_PASSWORD));
  // Only means something with the trace level raised before the creation, as done above.
  EXPECT_EQ(traced.find("s3cret"), std::string::npos);
  EXPECT_TRUE(cell("authorizations", catFakeTable("authorizations")[0], "Password").null) << "PUBLIC has none";
}

// The errors file: line ends of both kinds stripped, a short line skipped,
// the codes read, the fields cut, the rest after "##" ignored.
TEST_F(Catalog, TheErrorsFileIsLoadedLineByLine) {
  struct Case {
    std::string file;
    std::vector<std::string> rows;
  };
  // SetUp emptied the schemas table, and the CREATE TABLE texts below name the schema s.
  addSchema("S", kSchemaS, 42);
  const std::string longMessage(100, 'm');
  // In the third file "42000^-20" has only two fields and is skipped, and a fourth field after
  // Kept is dropped. In the fourth, the state 4200012 is cut to 42000 and the message of 100
  // characters to 80. Neither file has the marker, so the end of the file ends the load just as
  // well.
  const std::vector<Case> cases = {
      {"42000^-20^Syntax error\n0A000^-64^Not supported\n##\n22012^-194^after the end\n",
       {"-20 42000 Syntax error", "-64 0A000 Not supported"}},
      {"42000^-20^Syntax error\r\n0A000^-64^Not supported\r\n##\r\n", {"-20 42000 Syntax error", "-64 0A000 Not supported"}},
      {"42000^-20\nnothing here\n23000^-18^Kept^extra\n", {"-18 23000 Kept"}},
      {"4200012^5^" + longMessage + "\n", {"5 42000 " + longMessage.substr(0, 80)}},
      {"", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    catFakeTable("errors").clear();
    // Each round creates a table of its own, errs0, errs1 and so on, because only the errors rows
    // are cleared between rounds and the earlier tables are still in the catalog.
    const std::string create = "CREATE TABLE s.errs" + std::to_string(n++) + " (a integer)";
    writeFile(support_.file("errmap.sql"), c.file);
    // A value the function is not expected to return, so the check for 0 cannot pass on an rc that
    // was never assigned.
    int64_t rc = -99;
    freshEngine();
    for (int i = 0; i < 3; i++) fakeQueue("rel_create_att", 7000 + i);
    ASSERT_FALSE(run([&] { rc = ddlProcessErrorsTable(&env_, create.c_str()); }).raised);
    EXPECT_EQ(rc, 0);
    std::vector<std::string> got;
    for (const CatFakeRow& r : catFakeTable("errors"))
      got.push_back(std::to_string(cell("errors", r, "ErrorCode").i) + " " + rtrim(cell("errors", r, "SqlState").s) +
                    " " + cell("errors", r, "Message").s);
    EXPECT_EQ(got, c.rows);
  }
  // No file: no rows, no failure.
  catFakeTable("errors").clear();
  remove(support_.file("errmap.sql").c_str());
  int64_t rc = -99;
  ASSERT_FALSE(run([&] { rc = ddlProcessErrorsTable(&env_, "CREATE TABLE s.nofile (a integer)"); }).raised);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(catFakeTable("errors").empty());
}

// Every SQLSTATE the server raises has a line: each state of the table but
// those the relation layer forms from an engine code.
TEST(ErrorsFile, EverySqlstateTheServerRaisesHasALine) {
  std::set<std::string> have;
  std::istringstream file(readFile(std::string(CORVANE_SUPPORT_DIR) + "/errmap.sql"));
  // Reads as far as the marker or the end of the file, so a state listed only after "##" counts as
  // missing, in keeping with the loader.
  for (std::string line; std::getline(file, line) && line.find("##") == std::string::npos;) {
    ASSERT_LE(line.size(), 159u) << line;
    const size_t a = line.find('^'), b = line.find('^', a + 1);
    // The state must fill exactly the five characters before the first caret. In "42000^-20^Syntax
    // error" the carets are at 5 and 9, which leaves 22 - 9 - 1 = 12 characters of message.
    ASSERT_TRUE(a == 5 && b != std::string::npos) << line;
    // The loader cuts messages at 80 characters, so a longer one would lose its end in the errors
    // table.
    EXPECT_LE(line.size() - b - 1, 80u) << line;
    have.insert(line.substr(0, 5));
  }
  std::set<std::string> missing, listed;
  for (const sqlstateEntry& e : SQLSTATE_TABLE) {
    // States marked as engine ones are left out of both sets, because the relation layer forms
    // them and the file need not list them.
    if (!e.engine) listed.insert(e.state);
    if (!e.engine && !have.count(e.state)) missing.insert(std::string(e.state) + " (" + e.name + ")");
  }
  // Guards the next check: if the table were nearly empty, or most of its entries were marked as
  // engine ones, missing would be empty without proving much.
  EXPECT_GT(listed.size(), 150u);
  // The lambda is called on the spot to build the list of missing states. The streamed message is
  // evaluated only when the expectation fails.
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string s;
    for (const std::string& m : missing) s += m + "\n";
    return s;
  }();
}

}  // namespace
