// The import's loader script and DDL texts byte for byte, the relation
// checks, the refusal of input that would change what the texts do, and
// the generated scripts read by the loader's own script driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "loader/script/script.h"
#include "tasks/flatimporttask/tests/ffimport_fixtures.h"
#include "tasks/taskcore/testing/fakedriver.h"

namespace {

// The script of the unchanged two-column fixture, with plain LF line ends; texts that carry CR LF
// are compared with a converted copy. Delimiters are written as escapes, so the comma stands as a
// backslash and a comma, and the record end as \x0D\x0A.
const char kGoldenScript[] =
    "IMPORT\n"
    "\t@\"/data/in.csv\"\n"
    "{\n"
    "\n"
    "RECORD\n"
    "{\n"
    "\tColumn0 * \\,\n"
    "\tColumn1 * \\x0D\\x0A\n"
    "}\n"
    "\n"
    "TABLE \"T\"\n"
    "{\n"
    "\tColumn0 Column0\n"
    "\tColumn1 Column1\n"
    "}\n"
    "\n"
    "}\n";

using TYLDTest = FFImportTest;

// A function that returns a value cannot use an ASSERT macro, so a refused script is recorded as a
// failure and the caller goes on with whatever out holds.
std::string Script(CFFImportTask& t, bool allSourceFields = false, bool firstRow = false) {
  CString out;
  EXPECT_TRUE(t.GetTYLDScriptEx(out, allSourceFields, firstRow));
  return out.str();
}

// The newest entry is the list's tail. The empty list is tested first, and its empty result makes
// a search for an expected name fail with a readable message.
std::string LastError(CFFImportTask& t) {
  CErrorList& list = t.GetErrors().GetErrorList();
  return list.IsEmpty() ? std::string() : list.GetTail().GetMsg().str();
}

// Follows one script through its outlets: the direct text, the stored copy, the description and
// the file. InitTYLDScript has to come before the getters, which read what it stored.
TEST_F(TYLDTest, TwoDelimitedColumnsGiveTheScriptLineByLine) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  EXPECT_EQ(Script(t), kGoldenScript);
  // The run's script is stored; the description shows it.
  ASSERT_TRUE(t.InitTYLDScript(true));
  EXPECT_EQ(t.GetTYLDScript(), kGoldenScript);
  EXPECT_EQ(t.GetTYLDScriptForGUI(), kGoldenScript);
  // The heading is joined before the replacement, so its line end becomes CR LF along with those
  // of the script.
  CString expected = CString("Tyld script:\n") + kGoldenScript;
  expected.Replace("\n", "\r\n");
  EXPECT_EQ(t.GetLongDescription(), expected);
  // Written to a file with CR LF line ends; a folder that is not there is
  // shown in a box.
  const std::string path = registry_.dir() + "/task.tyld";
  ASSERT_TRUE(t.StoreTYLDScriptToFile(path.c_str()));
  // Read in binary so that no line-end translation can come between the bytes in the file and the
  // comparison.
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CString crlf = kGoldenScript;
  crlf.Replace("\n", "\r\n");
  EXPECT_EQ(written, crlf.str());
  // The failed store shows one box but adds nothing to Reports(), which the last line still
  // expects to be zero.
  EXPECT_FALSE(t.StoreTYLDScriptToFile((registry_.dir() + "/missing/task.tyld").c_str()));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(Reports(), 0);
}

// Every case starts from a new two-column task, changes it and searches the script for one
// fragment. The fragments take in the neighbouring lines, so they also prove absence:
// "{\n\nRECORD\n" is found only if no option line stands in between.
TEST_F(TYLDTest, OptionsDestinationsAndRecordForms) {
  struct Case {
    const char* what;
    std::function<void(CFFImportTask&)> change;
    bool allSourceFields, firstRow;
    std::string expected;  // the text between "{\n" after the files and "RECORD", or a whole line
  };
  // The written return type matters: without it the lambda would return a copy, and the cases
  // would change settings the task does not see.
  auto setup = [](CFFImportTask& t) -> CCORVLOADSettings& { return t.GetSetup(); };
  const Case cases[] = {
      {"ignore and maximum errors share a line", [](CFFImportTask& t) {
         // IGNORE brings no line end of its own, so MAXERR follows the 2 directly and RECORD comes
         // on the next line without a blank one. The driver test at the end shows that the loader
         // reads this form.
         t.GetFlatFileInfo().m_nIgnoreCount = 2;
         t.GetFlatFileInfo().m_nMaxErrors = 5;
       }, false, false, "{\n\nIGNORE 2MAXERR 5\nRECORD\n{\n"},
      {"skip, process and null", [&](CFFImportTask& t) {
         // Each option is a flag with a value beside it, and both are set here. The case further
         // down that sets the null flag alone gets no NULL line.
         setup(t).m_bSkipRows = true;
         setup(t).m_nRowsToSkip = 3;
         setup(t).m_bRowsToProcess = true;
         setup(t).m_nRowsToProcess = 10;
         setup(t).m_bNullString = true;
         setup(t).m_NullValue.Set(CString("NIL"));
       }, false, false, "{\n\nSKIP 3\nPROCESS 10\nNULL \"NIL\"\n\nRECORD\n"},
      {"the first row only: no skip or null, one row", [&](CFFImportTask& t) {
         // The same settings as in the case above, so the difference comes from firstRow alone:
         // SKIP and NULL vanish and PROCESS 10 turns into PROCESS 1.
         setup(t).m_bSkipRows = true;
         setup(t).m_nRowsToSkip = 3;
         setup(t).m_bRowsToProcess = true;
         setup(t).m_nRowsToProcess = 10;
         setup(t).m_bNullString = true;
         setup(t).m_NullValue.Set(CString("NIL"));
       }, false, true, "{\n\nPROCESS 1\n\nRECORD\n"},
      {"a null option with no text writes nothing", [&](CFFImportTask& t) { setup(t).m_bNullString = true; },
       false, false, "{\n\nRECORD\n"},
      {"KVF destination", [](CFFImportTask& t) {
         t.SetDestination(true);
         t.SetDFileName("/out/t.kvf");
       }, false, false, "{\n\nKVFFile: @\"/out/t.kvf\"\nLoad: 0\n\nRECORD\n"},
      {"KVF destination, all source fields", [](CFFImportTask& t) {
         // The same destination as above; asking for all source fields is what drops the KVFFile
         // and Load lines.
         t.SetDestination(true);
         t.SetDFileName("/out/t.kvf");
       }, true, false, "{\n\nRECORD\n"},
      {"no table name", [](CFFImportTask& t) { t.GetTableD().SetName(""); }, false, false,
       "}\n\nTABLE PREVIEW_TABLE\n{\n"},
      {"schema and name quoted", [](CFFImportTask& t) {
         // The names go into double quotes, where the bracket in a]b needs no doubling.
         t.GetTableD().SetSchemaName("S");
         t.GetTableD().SetName("a]b");
       }, false, false, "\nTABLE \"S\".\"a]b\"\n{\n"},
      {"a destination column that is no plain name", [](CFFImportTask& t) {
         // The padding counts the quotes: "my col" is 8 characters as written and Column0 is 7, so
         // Column0 gets two spaces and the quoted name one.
         t.GetTableDFullInfo().m_arrColumns[1].m_strName = "my col";
       }, false, false, "{\n\tColumn0  Column0\n\t\"my col\" Column1\n}\n"},
      {"two files in order", [](CFFImportTask& t) { t.GetFlatFileInfo().GetFileNames().Add("/data/two.csv"); },
       false, false, "IMPORT\n\t@\"/data/in.csv\"\n\t@\"/data/two.csv\"\n{\n"},
      {"fixed, relative and start-delimited fields", [](CFFImportTask& t) {
         // Without an end delimiter the first column is written by its width, 5. The second shows
         // the order of the parts: start delimiter, then the reference with its start and end,
         // then the end delimiter it kept from the fixture. m_nRefColumn is an index, and 0 is
         // written as Column0.
         CFlatFileColumns& c = t.GetFlatFileInfo().m_columns;
         c[0].m_endDelimiter.Reset();
         c[0].m_nWidth = 5;
         c[1].m_nRelative = 1;
         c[1].m_nRefColumn = 0;
         c[1].m_nStart = 1;
         c[1].m_nEnd = 3;
         c[1].m_startDelimiter.Set(CString("\""));
       }, false, false, "{\n\tColumn0 5\n\tColumn1 \\\" ( Column0:1:3 ) \\x0D\\x0A\n}\n"},
  };
  for (const Case& c : cases) {
    CFFImportTask t;
    BuildTwoColumnTask(t);
    c.change(t);
    const std::string script = Script(t, c.allSourceFields, c.firstRow);
    EXPECT_NE(script.find(c.expected), std::string::npos) << c.what << "\n" << script;
  }
  EXPECT_EQ(Reports(), 0);
}

// The destination gets two more columns, one that is not loaded and one that is computed, to show
// which of them get a line and which count for the width.
TEST_F(TYLDTest, TableSectionRowsAndWidths) {
  FakeDriver driver;  // its expression check passes
  CFFImportTask t;
  BuildTwoColumnTask(t);
  CColumnArray& d = t.GetTableDFullInfo().m_arrColumns;
  // Copies of the first column keep its type, which is why the DDL check below can expect
  // CHAR(1024) for LONGER_NAME.
  CColumnInfo wide = d[0];
  wide.m_strName = "LONGER_NAME";
  d.Add(wide);
  CColumnInfo computed = d[0];
  computed.m_strName = "C";
  d.Add(computed);
  CColumnRelateArray& r = t.GetColumnRelates();
  r.Add(CColumnRelate(-1, 2));                                  // no source, no expression: no line
  r.Add(CColumnRelate(-1, 3, false, "CONCAT(Column0, 'x')"));  // an expression as stored
  CString section;
  // LONGER_NAME has 11 characters, so names are padded to 12 columns: Column0 is followed by 5
  // spaces and C by 11.
  ASSERT_TRUE(t.GetTYLDScriptTableSection(section, false, true));
  // The unloaded column still widens the others.
  EXPECT_EQ(section.str(),
            "\tColumn0     Column0\n"
            "\tColumn1     Column1\n"
            "\tC           CONCAT(Column0, 'x')\n");
  EXPECT_EQ(driver.checkedExpression, "CONCAT(Column0, 'x')");
  // With the two flags the other way round, the source fields are paired with themselves, without
  // tab or padding, and the computed column is gone. The section is replaced, not appended to.
  ASSERT_TRUE(t.GetTYLDScriptTableSection(section, true, false));
  EXPECT_EQ(section.str(), "Column0 Column0\nColumn1 Column1\n");
  // The DDL creates the column the script does not load.
  EXPECT_NE(t.GetSQLStatementToCreateTableD(false, false).Find("LONGER_NAME CHAR(1024)"), -1);

  // A relation with neither source nor destination is an internal fault rather than a user's
  // mistake: the section text is replaced by INTERNAL ERROR and a report is made.
  r.Add(CColumnRelate(-1, -1));
  EXPECT_FALSE(t.GetTYLDScriptTableSection(section, false, true));
  EXPECT_EQ(section, "INTERNAL ERROR");
  EXPECT_EQ(Reports(), 1);
}

// A refusal has to leave both the caller's text and the stored script as they were, and the newest
// error has to name the offending text.
TEST_F(TYLDTest, InputThatWouldChangeTheScriptIsRefusedByName) {
  struct Case {
    const char* what;
    std::function<void(CFFImportTask&)> change;
    std::string named;  // in the explanation
  };
  const Case cases[] = {
      {"a double quote in a path", [](CFFImportTask& t) {
         // The quote would end the quoted file name, and the rest would then be read as script.
         t.GetFlatFileInfo().GetFileNames().Add("/data/x\" } EXECSQL {\"");
       }, "/data/x\" } EXECSQL {\""},
      {"a line feed in the null text", [](CFFImportTask& t) {
         // The flag has to be set too, since the null text is written only for a set option.
         t.GetSetup().m_bNullString = true;
         t.GetSetup().m_NullValue.Set(CString("N\n}"));
       }, "null text"},
      {"a carriage return in the KVF file name", [](CFFImportTask& t) {
         t.SetDestination(true);
         t.SetDFileName("/out/a\r.kvf");
       }, "/out/a\r.kvf"},
      {"a record name that is no column name", [](CFFImportTask& t) {
         t.GetFlatFileInfo().m_columns[1].m_nameID.SetName("b }");
       }, "Column [b }] has an invalid name"},
      {"a double quote in the table name", [](CFFImportTask& t) { t.GetTableD().SetName("T\" {"); },
       "T\" {"},
      {"a line feed in a destination column name", [](CFFImportTask& t) {
         // The explanation shows the name as it is, line feed included, between double quotes.
         t.GetTableDFullInfo().m_arrColumns[0].m_strName = "x\n}";
       }, "\"x\n}\""},
      {"an expression the script check refuses", [](CFFImportTask& t) {
         // The relation for the second column is replaced by one that has no source and carries an
         // expression, so the driver's check is asked about it.
         t.GetColumnRelates()[1] = CColumnRelate(-1, 1, false, "x } EXECSQL");
       }, "destination column [Column1]"},
  };
  for (const Case& c : cases) {
    FakeDriver driver;
    // These refusing answers count for the last case alone: the unchanged task is still accepted
    // under them by InitTYLDScript below, as it has no expression to check.
    driver.checkExprResult = 0;
    driver.checkPosition = 2;
    driver.checkLength = 1;
    CFFImportTask t;
    BuildTwoColumnTask(t);
    // A good script is stored before the change. Without it, the comparison with the golden text
    // could not show that a refusal keeps the old one.
    ASSERT_TRUE(t.InitTYLDScript(true));
    c.change(t);
    // A marker that no generated script equals, so a write to out before the refusal would show.
    CString out = "untouched";
    EXPECT_FALSE(t.GetTYLDScriptEx(out, false, false)) << c.what;
    EXPECT_EQ(out, "untouched") << c.what;
    EXPECT_FALSE(t.InitTYLDScript(true)) << c.what;
    EXPECT_EQ(t.GetTYLDScript(), kGoldenScript) << c.what;  // the stored script stays
    EXPECT_NE(LastError(t).find(c.named), std::string::npos) << c.what << ": " << LastError(t);
  }
  // Refused input goes to the error list and is not counted as a report.
  EXPECT_EQ(Reports(), 0);
}

// The last flag chooses between one column per line, padded to the longest name, and a single
// line. Both forms come from the same columns and refill the same CDDLScript.
TEST_F(TYLDTest, CreateTableFormattedAndOnOneLine) {
  CFFImportTask t;
  t.SetDestination(true);  // the engine's own types
  t.GetTableD().SetName("T");
  CColumnArray& d = t.GetTableDFullInfo().m_arrColumns;
  CColumnInfo a;
  a.m_strName = "A";
  a.m_nSQLType = 4;
  // Zero is what writes NOT NULL. The second column leaves the member at its default and gets no
  // such text.
  a.m_nNullable = 0;
  CColumnInfo longName;
  longName.m_strName = "LONGNAME";
  longName.m_nSQLType = 1;
  longName.m_nPrecision = 20;
  d.Add(a);
  d.Add(longName);
  CDDLScript script;
  ASSERT_TRUE(t.GetSQLStatementToCreateTableD(script, true, true));
  // LONGNAME sets the width at 8, so A is followed by 8 spaces and both types start in the same
  // place.
  EXPECT_EQ(script.m_strDDL, "CREATE TABLE [T]\n(\n\tA        INTEGER NOT NULL,\n\tLONGNAME CHAR(20)\n);");
  EXPECT_EQ(script.m_arrPrepare.GetSize(), 0);
  ASSERT_TRUE(t.GetSQLStatementToCreateTableD(script, true, false));
  EXPECT_EQ(script.m_strDDL, "CREATE TABLE [T] ( A INTEGER NOT NULL, LONGNAME CHAR(20) );");

  // A schema first; names that are no identifiers bracketed and measured
  // as written.
  t.GetTableD().SetSchemaName("S");
  // d refers to the task's own array, so this renames the column in place. With its brackets [my
  // col] is 8 characters, as long as LONGNAME, and both get one space; measured without them it
  // would be 6.
  d[0].m_strName = "my col";
  // This overload joins the statements into one text, with a line feed after each, and places the
  // schema before the table that needs it.
  EXPECT_EQ(t.GetSQLStatementToCreateTableD(false, true),
            "CREATE SCHEMA S;\nCREATE TABLE [S].[T]\n(\n\t[my col] INTEGER NOT NULL,\n\tLONGNAME CHAR(20)\n);\n");
  EXPECT_EQ(t.GetSQLStatementToDeleteAllRowsTableD(), "DELETE FROM [S].[T];");
  EXPECT_EQ(Reports(), 0);
}

// Covers the domain statements, which are collected in m_arrPrepare apart from the table's own
// DDL, and then the inputs for which no DDL is made.
TEST_F(TYLDTest, DomainsOncePerDomainAndRefusedSchemas) {
  CFFImportTask t;
  t.GetTableD().SetName("T");
  CCorvaneDBHelper::InitTypeInfos(t.GetTypeInfosD());
  CDomain money;
  money.m_Link = CDomainLink("S", "MONEY");
  // The domain is given a type but no precision or scale here; the (10,2) expected in its
  // statement is what the columns carry.
  money.m_nSQLType = 3;
  t.GetDomainsD().Add(money);
  CColumnArray& d = t.GetTableDFullInfo().m_arrColumns;
  for (const char* name : {"P", "Q", "R"}) {
    CColumnInfo c;
    c.m_strName = name;
    c.m_nSQLType = 3;
    c.m_nPrecision = 10;
    c.m_nScale = 2;
    // P and Q share the domain and R has the same type without it, so two links must give one
    // statement and R must spell out its type.
    if (name[0] != 'R') c.m_DomainLink = CDomainLink("S", "MONEY");
    d.Add(c);
  }
  CDDLScript script;
  ASSERT_TRUE(t.GetSQLStatementToCreateTableD(script, true, false));
  ASSERT_EQ(script.m_arrPrepare.GetSize(), 1);
  EXPECT_EQ(script.m_arrPrepare[0], "CREATE DOMAIN S.MONEY DECIMAL(10,2);");
  EXPECT_EQ(script.m_strDDL, "CREATE TABLE [T] ( P S.MONEY, Q S.MONEY, R DECIMAL(10,2) );");

  // A domain the list lacks: reported, that column's statement left out.
  d[1].m_DomainLink = CDomainLink("S", "GONE");
  ASSERT_TRUE(t.GetSQLStatementToCreateTableD(script, true, false));
  // The one entry is P's statement. The script object is reused, so the entry from the call before
  // must not be counted with it.
  EXPECT_EQ(script.m_arrPrepare.GetSize(), 1);
  EXPECT_EQ(Reports(), 1);

  // A statement separator, a space and a reserved word. The schema is refused before the domains
  // are looked at: Q still points to the missing one, yet these calls add no report.
  for (const char* schema : {"s; DROP", "a b", "TABLE"}) {
    t.GetTableD().SetSchemaName(schema);
    EXPECT_FALSE(t.GetSQLStatementToCreateTableD(script, false, false)) << schema;
    EXPECT_EQ(t.GetSQLStatementToCreateTableD(false, false), "INTERNAL ERROR");
    // The expected reason is fetched from the same name check, so the test does not depend on its
    // wording.
    CCheckDBNames names;
    names.IsValidDBName(schema, CCheckDBNames::ntSchema);
    EXPECT_NE(LastError(t).find(names.GetLastError().str()), std::string::npos) << LastError(t);
    EXPECT_NE(LastError(t).find(schema), std::string::npos);
  }
  // No columns: nothing to create.
  d.RemoveAll();
  // The bad schema is cleared so that the empty column list is the sole reason left to fail. That
  // failure makes the second report, after the one for the missing domain.
  t.GetTableD().SetSchemaName("");
  EXPECT_FALSE(t.GetSQLStatementToCreateTableD(script, false, false));
  EXPECT_EQ(Reports(), 2);
}

// The kinds seen here are 0 for no remark, 1 for an error, 2 for a warning and 3 for a warning the
// user accepted. Only kind 1 makes the check return false.
TEST_F(TYLDTest, RelationStatuses) {
  CFFImportTask t;
  t.SetDestination(true);
  BuildTwoColumnTask(t);
  CFFImportTask::CColumnRelateStatus status;
  EXPECT_TRUE(t.CheckColumnRelates(&status));
  EXPECT_EQ(status.m_nKind, 0);
  CString text;
  // False means there is nothing to explain; the text is then OK.
  EXPECT_FALSE(t.GetExplanationAboutColumnRelate(&t.GetColumnRelates()[0], text));
  EXPECT_EQ(text, "OK");

  // Differing types warn, with or without the accepted flag; the check holds.
  CColumnArray& d = t.GetTableDFullInfo().m_arrColumns;
  // The source columns are CHAR, type 1, so type 4 on the destination makes the pair differ.
  d[1].m_nSQLType = 4;
  t.GetColumnRelates()[1].m_bWarningAccepted = true;
  EXPECT_TRUE(t.CheckColumnRelates(&status));
  EXPECT_EQ(status.m_nKind, 3);
  EXPECT_FALSE(status.m_bSource);
  EXPECT_EQ(status.m_strExplanation, GetFFImportMsg(54));
  t.GetColumnRelates()[1].m_bWarningAccepted = false;
  // A new object, so the kind left by the call before cannot pass for this result.
  CFFImportTask::CColumnRelateStatus fresh;
  EXPECT_TRUE(t.CheckColumnRelates(&fresh));
  EXPECT_EQ(fresh.m_nKind, 2);
  d[1].m_nSQLType = 1;

  // Errors, each on the side at fault.
  struct Case {
    const char* what;
    std::function<void(CFFImportTask&)> change;
    bool source;
    std::string explanation;
  };
  // Each explanation is the start of the expected text. Relations are counted from one in the
  // messages, so index 1 is reported as relation 2, and source and destination names are both
  // compared without regard to case.
  const Case cases[] = {
      {"two source names equal but for case",
       [](CFFImportTask& t) { t.GetFlatFileInfo().m_columns[1].m_nameID.SetName("column0"); }, true,
       "The source table has at least two equal Column Names [Column0]."},
      {"a source name the loader cannot use",
       [](CFFImportTask& t) { t.GetFlatFileInfo().m_columns[0].m_nameID.SetName("1st"); }, true,
       "Source Table/Query has an invalid column. Column [1st] has an invalid name ("},
      {"repeated destination names",
       [](CFFImportTask& t) { t.GetTableDFullInfo().m_arrColumns[1].m_strName = "COLUMN0"; }, false,
       "The destination column names are repeated.\nDouble-click the Destination column to rename."},
      {"an unsupported destination type",
       [](CFFImportTask& t) { t.GetTableDFullInfo().m_arrColumns[0].m_nSQLType = 99; }, false, "Column 'Column0'"},
      {"a relation without a destination column",
       [](CFFImportTask& t) { t.GetColumnRelates()[1].m_nDestination = -1; }, false,
       "The column relation 2 has no destination column."},
      {"a destination beyond the table",
       [](CFFImportTask& t) { t.GetColumnRelates()[0].m_nDestination = 7; }, false,
       "The column relation 1 has no destination column."},
  };
  for (const Case& c : cases) {
    CFFImportTask u;
    u.SetDestination(true);
    BuildTwoColumnTask(u);
    c.change(u);
    CFFImportTask::CColumnRelateStatus s;
    EXPECT_FALSE(u.CheckColumnRelates(&s)) << c.what;
    EXPECT_EQ(s.m_nKind, 1) << c.what;
    EXPECT_EQ(s.m_bSource, c.source) << c.what;
    // Searching backwards from position 0 can match only at the start, which leaves the rest of
    // the message, such as the reason in parentheses, open.
    EXPECT_EQ(s.m_strExplanation.str().rfind(c.explanation, 0), 0u) << c.what << ": " << s.m_strExplanation.str();
  }

  // Equal source names fail every relation that uses either of them.
  CFFImportTask u;
  u.SetDestination(true);
  BuildTwoColumnTask(u);
  u.GetFlatFileInfo().m_columns[0].m_nameID.SetName("a");
  u.GetFlatFileInfo().m_columns[1].m_nameID.SetName("A");
  // Each relation is explained with its own column's spelling, a for the first and A for the
  // second. True here means there is something to explain.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(u.GetExplanationAboutColumnRelate(&u.GetColumnRelates()[i], text));
    EXPECT_EQ(text, StringFormat(GetFFImportMsg(61), i == 0 ? "a" : "A"));
  }
  // A missing status object is refused and gives the one report of this test; the failed checks
  // above made none.
  EXPECT_FALSE(t.CheckColumnRelates(nullptr));
  EXPECT_EQ(Reports(), 1);
}

// Text fields have no type of their own, so the source is presented as a table of nullable
// CHAR(1024) columns, with -1 for the scale.
TEST_F(TYLDTest, SourceColumnsAsATable) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  CTableFullInfoWAlias source;
  ASSERT_TRUE(t.GetTableSFullInfo(&source));
  ASSERT_EQ(source.m_arrColumns.GetSize(), 2);
  const CColumnInfoWAlias& c = source.m_arrColumns[1];
  EXPECT_EQ(c.m_strName, "Column1");
  EXPECT_EQ(std::make_tuple(c.m_nSQLType, c.m_nPrecision, c.m_nScale, c.m_nNullable, c.IsDomain()),
            std::make_tuple(short{1}, 1024, -1, 1, false));
  EXPECT_EQ(t.GetSourceStrType(&c), "CHAR(1024)");
  EXPECT_EQ(t.GetSourceColumnTypeDescription(&c), "Column1 CHAR(1024) NULL");
  // A new table's destination columns are the source's.
  EXPECT_TRUE(t.GetTableDFullInfo().m_arrColumns[1].IsEqualODBCInfo(c));
  CColumnInfo integer;
  // An integer column is none that this source describes, so the type text is INTERNAL ERROR and a
  // report is made; the null table below makes the second.
  integer.m_nSQLType = 4;
  EXPECT_EQ(t.GetSourceStrType(&integer), "INTERNAL ERROR");
  EXPECT_FALSE(t.GetTableSFullInfo(nullptr));
  EXPECT_EQ(Reports(), 2);
}

// The loader's own script driver reads what the task generates.
class TYLDDriverTest : public FFImportTest {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ffscriptXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // sdInit's code for the script, the driver left as it was found.
  int Init(const std::string& script) {
    const std::string path = dir_ + "/s.tyld";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // sdInit opens it.
    std::ofstream(path, std::ios::binary) << script;
    loader::SD_PARAMS p{};
    p.pszFieldSeparator = "\x7F";
    p.nReadBufferSize = 1048576;
    p.nProcess = -1;
    p.nOdbcBufferRows = 1024;
    const int code = loader::sdInit(path.c_str(), &p);
    // The error text, the column count and the row have to be fetched before sdDone ends the
    // session. Assigning from c_str() cuts the buffer at its first zero byte.
    if (code == 103) {
      std::string buffer(16384, '\0');
      loader::sdGetScriptError(buffer.data());
      error_ = buffer.c_str();
    }
    if (code == 0 || code == 100) {
      int32_t n = 0;
      loader::sdGetColumns(&n);
      columns_ = n;
      row_ = loader::sdGetRow();
    }
    loader::sdDone();
    return code;
  }
  std::string dir_;
  // -1 means not read yet. Init sets these on codes 0 and 100 alone, so after another code they
  // still hold the values of an earlier call.
  int columns_ = -1, row_ = -1;
  std::string error_;
};

TEST_F(TYLDDriverTest, GeneratedScriptsParse) {
  const std::string data = dir_ + "/in.csv";
  // The script names this file, so the driver gets real rows to work with, two fields wide and
  // ended by CR LF like the fixture's record.
  std::ofstream(data, std::ios::binary) << "h0,h1\r\nx,y\r\n1,2\r\n";
  CFFImportTask t;
  BuildTwoColumnTask(t, data.c_str());
  ASSERT_TRUE(t.InitTYLDScript(true));
  EXPECT_EQ(Init(t.GetTYLDScript().str()), 0) << error_;
  EXPECT_EQ(columns_, 2);
  EXPECT_EQ(row_, 0);

  // A schema, and a destination column that is no plain name, quoted.
  t.GetTableD().SetSchemaName("S");
  t.GetTableDFullInfo().m_arrColumns[1].m_strName = "my col";
  ASSERT_TRUE(t.InitTYLDScript(true));
  EXPECT_EQ(Init(t.GetTYLDScript().str()), 0) << error_ << "\n" << t.GetTYLDScript().str();

  // The option text as generated, IGNORE and MAXERR on one line.
  t.GetFlatFileInfo().m_nIgnoreCount = 2;
  t.GetFlatFileInfo().m_nMaxErrors = 5;
  ASSERT_TRUE(t.InitTYLDScript(true));
  // Makes sure the joined form is really in the script, since otherwise the successful Init would
  // prove nothing about it.
  ASSERT_NE(t.GetTYLDScript().Find("IGNORE 2MAXERR 5\n"), -1);
  EXPECT_EQ(Init(t.GetTYLDScript().str()), 0) << error_;
  EXPECT_EQ(row_, 0);

  // A skipped header row over two files.
  t.GetFlatFileInfo().GetFileNames().Add(data.c_str());
  t.GetFlatFileInfo().m_nIgnoreCount = 1;
  t.GetFlatFileInfo().m_nMaxErrors = 0;
  ASSERT_TRUE(t.InitTYLDScript(true));
  // With this code Init leaves columns_ and row_ alone, so they are not looked at again here.
  EXPECT_EQ(Init(t.GetTYLDScript().str()), 115) << error_;
  EXPECT_EQ(Reports(), 0);
}

}  // namespace
