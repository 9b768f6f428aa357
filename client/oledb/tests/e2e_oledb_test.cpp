// corvoledb against a real corvaned of the e2e harness, as a user runs it:
// the provider registered into a registry of the test's own and created by
// its ProgID; DDL, DML, parameters, queries and schema rowsets; failures
// with their records; the trace without secrets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

// The members are static, so one server and one registration serve the whole suite, and what a
// test leaves in the database is there for the tests after it. Each test therefore makes tables
// under names of its own.
class OleDbE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters. The server is built on the folder, and registry_ must be set before the
    // first corvoledb call, because environment() passes it on to the program.
    folder_ = new e2e::ServerFolder();
    server_ = new e2e::Server(*folder_);
    std::string why;
    ASSERT_TRUE(server_->start(&why)) << why;
    registry_ = folder_->path() + "/registry";
    // This reaches only code in the test's own process, such as e2e::Session. The corvoledb runs
    // get the same value through environment() instead.
    setenv("CORVANE", folder_->corvaneVariable().c_str(), 1);  // the test's own sessions
    std::string out;
    ASSERT_EQ(corvoledb({"--register"}, &out), 0) << out;
  }
  static void TearDownTestSuite() {
    // The server goes first because it was built on a reference to the folder.
    delete server_;
    delete folder_;
  }
  static std::vector<std::string> environment(const std::string& password = "") {
    return {"CORVANE=" + folder_->corvaneVariable(), "CORVANE_REGISTRY=" + registry_,
            "CORVOLEDB_PASSWORD=" + password};
  }
  // Returns the program's exit status: the tests expect 0 for success, 1 for a failed statement or
  // session and 2 for wrong usage. Emptying out first lets a test reuse one string without
  // matching the text of an earlier run.
  static int corvoledb(const std::vector<std::string>& args, std::string* out, const std::string& password = "") {
    out->clear();
    return e2e::RunProgram(CORVOLEDB_PATH, args, "", environment(password), out, 120);
  }
  static bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
  static e2e::ServerFolder* folder_;
  static e2e::Server* server_;
  static std::string registry_;
};

e2e::ServerFolder* OleDbE2e::folder_ = nullptr;
e2e::Server* OleDbE2e::server_ = nullptr;
std::string OleDbE2e::registry_;

TEST_F(OleDbE2e, ScriptsRunAndAreCommitted) {
  std::string out;
  // The -p values belong to the -e that follows them and fill its question marks in order. The
  // four before the second INSERT make row 2, and the last I4:2 selects that same row.
  int status = corvoledb({"-e", "CREATE TABLE e (i INTEGER, s VARCHAR(20), d DECIMAL(10,2), t TIMESTAMP)",
                          "-e", "INSERT INTO e VALUES (1, 'one', 1.50, {ts '2024-02-29 12:30:00'})",
                          "-p", "I4:2", "-p", "STR:two", "-p", "NUMERIC:-2.25", "-p", "DBTIMESTAMP:2024-03-01T00:00:00.000001",
                          "-e", "INSERT INTO e VALUES (?, ?, ?, ?)",
                          "-e", "SELECT * FROM e ORDER BY i",
                          "-p", "I4:2", "-e", "SELECT s FROM e WHERE i = ?"},
                         &out);
  EXPECT_EQ(status, 0) << out;
  // CREATE reports 0 rows and each INSERT 1. A timestamp without a fraction prints none, while one
  // microsecond prints as .000001.
  EXPECT_EQ(out,
            "0 row(s) affected.\n1 row(s) affected.\n1 row(s) affected.\n"
            "I\tS\tD\tT\n1\tone\t1.50\t2024-02-29 12:30:00\n2\ttwo\t-2.25\t2024-03-01 00:00:00.000001\n"
            "s\ntwo\n");  // a prepared query's column as the text writes it
  // Another program sees both rows: committed.
  e2e::Session other;
  ASSERT_EQ(other.login("DBA", ""), 0);
  EXPECT_EQ(e2e::Rows(other.run("SELECT i, s FROM e ORDER BY i")), "1|one;2|two");
}

TEST_F(OleDbE2e, SchemaRowsets) {
  std::string out;
  ASSERT_EQ(corvoledb({"-e", "CREATE TABLE f (i INTEGER, s VARCHAR(20), d DECIMAL(10,2), t TIMESTAMP)", "-e",
                       "CREATE VIEW fv AS SELECT i FROM f"},
                      &out),
            0)
      << out;
  ASSERT_EQ(corvoledb({"--schema", "tables", "PUBLIC"}, &out), 0) << out;
  EXPECT_TRUE(has(out, "TABLE_CATALOG\tTABLE_SCHEMA\tTABLE_NAME\tTABLE_TYPE\t")) << out;
  // Names written without quotes are stored in upper case, so f and fv are looked for as F and FV.
  // The catalog column is NULL.
  EXPECT_TRUE(has(out, "NULL\tPUBLIC\tF\tTABLE\t")) << out;
  EXPECT_TRUE(has(out, "NULL\tPUBLIC\tFV\tVIEW\t")) << out;
  // The dash leaves the first restriction open, so only the table name F narrows the rows.
  ASSERT_EQ(corvoledb({"--schema", "columns", "-", "F"}, &out), 0) << out;
  // DATA_TYPE (12th), NUMERIC_PRECISION (16th) and NUMERIC_SCALE (17th) of the four rows.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    // getline yields an empty field between two tabs but none after a tab that ends the line, so
    // the positions used below hold even where earlier fields are empty.
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  // One heading line and one line for each of the four columns of f. The check is fatal because
  // the code below indexes into the rows.
  ASSERT_EQ(rows.size(), 5u) << out;
  ASSERT_GE(rows[0].size(), 17u);
  EXPECT_EQ(rows[0][11], "DATA_TYPE");
  std::vector<std::string> types;
  for (size_t r = 1; r < rows.size(); ++r) types.push_back(rows[r][11]);
  // These are the OLE DB type numbers of DBTYPE_I4, DBTYPE_STR, DBTYPE_NUMERIC and
  // DBTYPE_DBTIMESTAMP, in the order in which f declares its columns.
  EXPECT_EQ(types, (std::vector<std::string>{"3", "129", "131", "135"}));
  // Row 0 is the heading, so row 3 is the third column, d DECIMAL(10,2), with precision 10 and
  // scale 2.
  EXPECT_EQ(rows[3][3], "D");
  EXPECT_EQ(rows[3][15], "10");
  EXPECT_EQ(rows[3][16], "2");
  ASSERT_EQ(corvoledb({"--schema", "types", "131"}, &out), 0) << out;
  EXPECT_TRUE(has(out, "\nDECIMAL()\t131\t31\t")) << out;
}

TEST_F(OleDbE2e, FailuresPrintTheirRecords) {
  std::string out;
  // One failed statement makes the status 1 although the CREATE after it succeeds. The table g
  // made here is used again by the INSERT further down.
  EXPECT_EQ(corvoledb({"-e", "SELEC 1", "-e", "CREATE TABLE g (i INTEGER)"}, &out), 1);
  EXPECT_TRUE(has(out, "DB_E_ERRORSINCOMMAND\n  [0] 0x80040E14 [Vorn OLE DB Provider][ICommand::Execute()]:>> ")) << out;
  EXPECT_TRUE(has(out, "SELEC")) << out;  // the server's message
  EXPECT_TRUE(has(out, "0 row(s) affected.")) << out;  // the rest still ran
  // With this option the run ends at the first failure, so h is not created and no row count is
  // printed.
  EXPECT_EQ(corvoledb({"--stop-on-error", "-e", "SELEC 1", "-e", "CREATE TABLE h (i INTEGER)"}, &out), 1);
  EXPECT_FALSE(has(out, "row(s) affected")) << out;

  // The failure comes from creating the session, before the SELECT could run.
  EXPECT_EQ(corvoledb({"-e", "SELECT 1 FROM g"}, &out, "not-the-password"), 1);
  EXPECT_TRUE(has(out, "E_FAIL\n  [0] 0x80004005 [Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> "))
      << out;

  // 99999999999 fits the I8 parameter but not the INTEGER column, whose largest value is
  // 2147483647.
  EXPECT_EQ(corvoledb({"-p", "I8:99999999999", "-e", "INSERT INTO g VALUES (?)"}, &out), 1);
  EXPECT_TRUE(has(out, "DB_E_CANTCONVERTVALUE\n")) << out;
  EXPECT_TRUE(has(out, "Value out of range for Corvane type: 2.")) << out;

  // Usage errors.
  EXPECT_EQ(corvoledb({"--schema", "nosuch"}, &out), 2);
  // A parameter with no statement after it counts as wrong usage, hence 2 and not 1.
  EXPECT_EQ(corvoledb({"-p", "I4:1"}, &out), 2);
  EXPECT_EQ(corvoledb({"--help"}, &out), 0);
  EXPECT_TRUE(has(out, "usage: corvoledb")) << out;
}

// At trace level 3 oledb.trc holds the provider's lines, never a password;
// and the program released all it made: every command and rowset (which end
// their queries) destroyed, its session logged out.
TEST_F(OleDbE2e, TraceWithoutSecretsAndNothingLeft) {
  std::string out;
  ASSERT_EQ(corvoledb({"-e", "CREATE AUTHORIZATION tracer / \"Tr-55x9y8\""}, &out), 0) << out;
  std::string dir = folder_->path() + "/trace";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::string settings = e2e::ReadText(folder_->settingsFile());
  // The temporary stream closes at the end of the statement, so the section is in the file before
  // the program starts. The former settings are written back after the run because the suite
  // shares this folder.
  std::ofstream(folder_->settingsFile(), std::ios::app) << "\n[Trace]\nOLEDBTrace=3\nTraceDestination=" << dir << "\n";
  corvoledb({"--user", "TRACER", "-e", "CREATE USER u3 PASSWORD 'x9y8'", "-e", "SELECT 1 FROM public.tables", "-e",
             "SELECT 2 FROM public.tables", "--schema", "types"},
            &out, "Tr-55x9y8");
  std::ofstream(folder_->settingsFile()) << settings;
  std::string trace = e2e::ReadText(dir + "/oledb.trc");
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(has(trace, "> ICommand::Execute, enter: riid=IID_IRowset")) << trace.substr(0, 2000);
  EXPECT_TRUE(has(trace, "> ICommand::Execute, return RowsAffected=")) << trace.substr(0, 2000);
  // This text is part of both passwords used above, so a trace line holding either one would fail
  // here.
  EXPECT_FALSE(has(trace, "x9y8"));
  EXPECT_FALSE(has(trace, "Tr-55x9y8"));
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++n;
    return n;
  };
  // One command for each of the three -e statements. The three rowsets come from the two SELECTs
  // and the types schema, as the CREATE USER gives none.
  EXPECT_EQ(count("> CCommand::CCommand(), enter."), 3u);
  EXPECT_EQ(count("> CCommand::~CCommand(), return."), 3u);
  EXPECT_EQ(count("> CRowset::CRowset enter."), 3u) << out;
  EXPECT_EQ(count("> CRowset::~CRowset, return."), 3u);
  EXPECT_EQ(count("> DataSource::CloseSession, enter"), 1u);
  EXPECT_EQ(count("> CDBSession::~CDBSession(), new ref count="), 1u);
}

}  // namespace
