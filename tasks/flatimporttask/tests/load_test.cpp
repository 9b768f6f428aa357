// A task loaded from a project reopens its destination database through
// the product's driver (one server for the program) and checks and
// corrects itself against it; a task's run loads its files with the real
// loader under the real break helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server/comm/tests/e2e/e2e_server.h"
#include "tasks/flatimporttask/FFImportTaskRun.h"
#include "tasks/flatimporttask/tests/ffimport_fixtures.h"
#include "tasks/taskcore/tests/host/taskhost.h"

namespace {

// The driver manager reads where its settings are once per process, when
// the first task makes the ODBC environment: they are laid before any test.
class OdbcPlaces final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Lives until TearDown, because the server is built on it and the variables below point into
    // it.
    folder = new e2e::ServerFolder;
    e2e::LayOdbcSettings(*folder, VORNODBC_PATH);
    setenv("ODBCSYSINI", folder->path().c_str(), 1);
    setenv("ODBCINI", (folder->path() + "/odbc.ini").c_str(), 1);
    setenv("CORVANE", folder->corvaneVariable().c_str(), 1);
    // The run finds the helper through PATH.
    const std::string helper = CORVLOADBREAKHELPER;
    // The helper's folder goes ahead of the old PATH: for /x/bin/helper that is "/x/bin:" and the
    // rest. The whole value is kept so that a test that changes PATH can put it back.
    path = helper.substr(0, helper.rfind('/')) + ":" + (getenv("PATH") ? getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
  }
  void TearDown() override {
    // A server that failed to start is only deleted. The server goes before the folder it was
    // built on.
    if (server != nullptr && started) server->stop(SIGTERM);
    delete server;
    delete folder;
  }
  // The one server of the program, started by the first suite needing it.
  bool StartServer() {
    // A later call returns the outcome of the first attempt, so a failed start is not tried again.
    if (server != nullptr) return started;
    server = new e2e::Server(*folder);
    std::string why;
    started = server->start(&why);
    if (!started) fprintf(stderr, "server: %s\n", why.c_str());
    return started;
  }
  e2e::ServerFolder* folder = nullptr;
  e2e::Server* server = nullptr;
  bool started = false;
  std::string path;
};
// The test library owns the environment and deletes it; this pointer only gives the suites access.
// Registration during static initialisation comes before any test runs.
OdbcPlaces* const g_places = static_cast<OdbcPlaces*>(::testing::AddGlobalTestEnvironment(new OdbcPlaces));

class LoadCheckTest : public FFImportTest {
 protected:
  static void SetUpTestSuite() {
    // The schema is made along with the server; with a server already there, it is not created a
    // second time.
    if (g_places->server != nullptr) return;
    if (g_places->StartServer()) Sql("CREATE SCHEMA LOADS");
  }
  // Without a server each test ends here with a plain failure instead of a string of connection
  // errors.
  void SetUp() override { ASSERT_TRUE(g_places->started); }

  static CDBConnectInfo Login() {
    CDBConnectInfo login;
    login.m_strServer = "corvane";
    login.m_strUser = "DBA";
    return login;
  }
  // Runs one statement over a connection of its own, leaving the client of the task under test
  // alone. A failed assertion leaves only this helper; the calling test goes on with the failure
  // recorded.
  static void Sql(const char* statement) {
    CDBClient client(&g_DBManager);
    ASSERT_TRUE(client.Open(Login(), false, nullptr));
    CString error;
    EXPECT_TRUE(client.ExecuteSQL(statement, &error, false)) << statement << ": " << error.str();
    client.Close(true);
  }
  // The login with the names the loader connects with.
  static CDBConnectInfo RunLogin() {
    CDBConnectInfo login = Login();
    login.m_strConnection = "CORVANE";
    login.m_strDatabase = "corvane";
    return login;
  }
  // The table's rows, each "a,b;" with blanks cut.
  static std::string Rows(const char* table) {
    CDBClient client(&g_DBManager);
    EXPECT_TRUE(client.Open(Login(), false, nullptr));
    CStringArray columns;
    std::vector<CStringArray> rows;
    bool more = false;
    CString error;
    // Ordered by the first column, so the result does not depend on the order in which the loader
    // inserted the rows. At most 100 rows are fetched.
    EXPECT_TRUE(client.FetchRows((std::string("SELECT * FROM ") + table + " ORDER BY 1").c_str(), 100, &columns,
                                 &rows, &more, &error))
        << error.str();
    client.Close(true);
    std::string text;
    for (const CStringArray& r : rows) {
      // CHAR columns come back padded with blanks to their full width, so each value is trimmed
      // before it is joined.
      for (INT_PTR i = 0; i < r.GetSize(); ++i) text += (i ? "," : "") + std::string(CString(r[i]).TrimRight().str());
      text += ";";
    }
    return text;
  }
  // A task over LOADS.<table> of two CHAR(1024) columns, its relations and
  // destination as the database gives them.
  static void BuildTableTask(CFFImportTask& t, const char* table) {
    BuildTwoColumnTask(t);
    t.GetTableD().SetSchemaName("LOADS");
    t.GetTableD().SetName(table);
    t.GetDBConnectInfoD() = Login();
    // The task's own client must be open for the check to read the table's columns, and the login
    // and table name must be set before that.
    ASSERT_TRUE(t.GetDBClientD()->Open(Login(), true, nullptr));
    ASSERT_TRUE(t.CheckDestinationTable());
    ASSERT_TRUE(t.IsDestTableExist());
    // Closed again, so a load or run under test has to open its connection itself.
    t.GetDBClientD()->Close(true);
  }

};

TEST_F(LoadCheckTest, ADroppedSchemaBecomesTheDefaultOne) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  // No test creates this schema, so the loaded task refers to one the server does not know.
  t.GetTableD().SetSchemaName("GONE");
  t.GetDBConnectInfoD() = Login();
  CollectingStream log;
  std::unique_ptr<CFFImportTask> u = LoadImportTask(StoreTask(&t), 18, &log);
  ASSERT_NE(u, nullptr);
  CDBClient client(&g_DBManager);
  ASSERT_TRUE(client.Open(Login(), true, nullptr));
  // The expected schema is asked of the server, so the test does not depend on which one the user
  // gets by default.
  const CString fallback = client.GetSchemas()->GetDefaultSchemaNameForUser();
  client.Close(true);
  ASSERT_FALSE(fallback.IsEmpty());
  EXPECT_EQ(u->GetTableD().GetSchemaName(), fallback);
  // Message 38 takes three values here: the lost schema twice, then its replacement.
  EXPECT_NE(log.text.find(StringFormat(GetFFImportMsg(38), "GONE", "GONE", fallback.GetString()).str()),
            std::string::npos)
      << log.text;
  EXPECT_NE(log.text.find("Check task...OK\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Close Source DB [" + u->GetDBConnectInfoD().GetDBName().str() + "]...OK\n"),
            std::string::npos)
      << log.text;
  EXPECT_TRUE(u->IsValid());
  // The default schema holds no table T, yet the task stays valid, since a run can create the
  // table.
  EXPECT_FALSE(u->IsDestTableExist());
  EXPECT_FALSE(u->GetDBClientD()->IsOpen());
  // The stored script still named the old schema, so loading must have written it anew.
  EXPECT_NE(u->GetTYLDScript().Find("TABLE \"" + fallback + "\".\"T\"\n"), -1) << u->GetTYLDScript().str();
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoadCheckTest, AChangedTableGivesNewRelationsAndAnInvalidTask) {
  Sql("CREATE TABLE LOADS.CHANGED (Column0 CHAR(1024), Column1 CHAR(1024))");
  CFFImportTask t;
  BuildTableTask(t, "CHANGED");
  // Stored while the table has two columns. The table is then replaced by one with three, so the
  // stored description no longer fits when it is loaded.
  const Bytes bytes = StoreTask(&t);
  Sql("DROP TABLE LOADS.CHANGED");
  Sql("CREATE TABLE LOADS.CHANGED (Column0 CHAR(1024), Column1 CHAR(1024), C3 CHAR(10))");
  CollectingStream log;
  std::unique_ptr<CFFImportTask> u = LoadImportTask(bytes, 18, &log);
  ASSERT_NE(u, nullptr);
  EXPECT_NE(log.text.find("The structure of the Destination Table"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Check task...FAILED\n"), std::string::npos) << log.text;
  // The task is corrected to the new structure but left invalid, so the change does not pass
  // unnoticed.
  EXPECT_FALSE(u->IsValid());
  CValidState state;
  u->GetValidState(state);
  EXPECT_NE(state.GetReason().Find("has changed"), -1);
  // The new columns are kept, every one related again by position.
  ASSERT_EQ(u->GetTableDFullInfo().m_arrColumns.GetSize(), 3);
  EXPECT_EQ(u->GetTableDFullInfo().m_arrColumns[2].m_strName, "C3");
  ASSERT_EQ(u->GetColumnRelates().GetSize(), 3);
  // There are only two source columns, so the third destination column, index 2, is paired with
  // source column 0.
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
  // The task falls back to the step of choosing a destination, and the table carries an invalid
  // state of its own.
  EXPECT_EQ(t.GetState(), TO_STATE_CHOOSE_DESTINATION);
  EXPECT_FALSE(t.GetTableD().GetValidState().IsValid());
  CValidState state;
  t.GetValidState(state);
  EXPECT_FALSE(state.GetReason().IsEmpty());
  // The log holds the reason and nothing else, so both places tell the same story.
  EXPECT_EQ(log.text, state.GetReason().str());
  t.GetDBClientD()->Close(true);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoadCheckTest, ADatabaseThatCannotBeOpenedMarksTheTask) {
  CFFImportTask t;
  BuildTwoColumnTask(t);
  // No data source has this name, so opening fails in the driver manager before any server is
  // reached.
  t.GetDBConnectInfoD().m_strServer = "nosuchsource";
  t.GetDBConnectInfoD().m_strDatabase = "DB1";
  std::unique_ptr<CFFImportTask> u = LoadImportTask(StoreTask(&t));
  // A database that cannot be opened does not fail the load: the object comes back, and the
  // failure is kept in its state.
  ASSERT_NE(u, nullptr);
  EXPECT_FALSE(u->IsValid());
  CValidState state;
  u->GetValidState(state);
  // Only the start is compared; what follows is the text of the failed connection.
  EXPECT_EQ(state.GetReason().Find("Can't open source DB [DB1]\nReason:\n"), 0) << state.GetReason().str();
  EXPECT_EQ(Reports(), 0);
}


// A run's places: an output folder below a temporary folder, the library
// settings naming the loader, the options a host hands the run.
class RunPlaces {
 public:
  explicit RunPlaces(const std::string& loader) {
    char tmpl[] = "/tmp/ffrunXXXXXX";
    // mkdtemp writes the finished name into the array itself, which is why it is a writable buffer
    // and not a literal.
    if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    settings.SetFileNameOfCORVLOAD(loader.c_str());
    // Works from the outside in: the base folder, then the project's folder, then one folder for
    // each task below it.
    files.SetBaseFolder(dir.c_str());
    files.CheckBaseFolder();
    files.SetProjectName("P");
    files.CreateProjectFolder();
    files.SetFlagCreateFolderForTask(true);
    files.ResetPrefixes();
    files.KeepCurrentFolder();
    // The options only point at the members here, so this object must outlive every run started
    // with it.
    options.m_pFileManager = &files;
    options.m_pHostValue1 = &settings;
  }
  ~RunPlaces() {
    std::error_code ec;
    // With an error code the removal reports a failure instead of throwing, which a destructor
    // must not do.
    std::filesystem::remove_all(dir, ec);
  }
  // Runs the task's run on this thread; the run log as one text.
  std::string Run(CFFImportTask& t, CHostSink* sink = nullptr) {
    CHostSink own;
    // A caller passes its own sink when it has to read the log while the run is still going.
    CHostSink& s = sink != nullptr ? *sink : own;
    CTaskRunI* run = t.GetRunInterface();
    run->SetAddOptions(&options);
    // Returns when the run is over. Results are then read from the task's run interface, which the
    // tests fetch again.
    EXPECT_TRUE(run->Start(s));
    return Text(s);
  }
  static std::string Text(CHostSink& sink) {
    std::string text;
    // Joined without separators, so the tests can search for text that spans several messages.
    for (const CTaskMsg& m : sink.Messages()) text += m.m_strText.str();
    return text;
  }
  std::string TaskFolder() const { return files.GetTaskNameFolder().str(); }
  std::string dir;
  CFileManager files;
  CSetupTaskcore settings;
  CTaskRunAddOptions options;
};

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// Binary, so CR LF ends stay visible to the checks. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A loader of the test's own (a shell script), for the paths the real one
// cannot be made to take on demand: it prints its arguments and CORVANE,
// runs the body with $log the file after -e, and ends with the code.
std::string FakeLoader(const std::string& dir, const std::string& body, int code) {
  const std::string path = dir + "/fakeload.sh";
  // The loop remembers the previous argument, so with "-b -e /t/a.log" log becomes /t/a.log. Core
  // dumps are turned off because a shell ended by QUIT could leave one in the folder.
  WriteFile(path, "#!/bin/sh\nulimit -c 0\nlog=''; prev=''\n"
                  "for a in \"$@\"; do [ \"$prev\" = -e ] && log=$a; prev=$a; done\n"
                  "echo \"args: $*\"\necho \"env: $CORVANE\"\n" +
                      body + "\nexit " + std::to_string(code) + "\n");
  // A newly written file has no execute permission, and the run starts this one as a program.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// A compressed-column-file task over one small file (no database).
void BuildKVFTask(CFFImportTask& t, const std::string& input) {
  BuildTwoColumnTask(t, input.c_str());
  t.SetName("Orders");
  t.SetDestination(true);
  t.SetDFileName("out.kvf");
  // Built last, because the script is made from the names and the destination set above.
  ASSERT_TRUE(t.InitTYLDScript(true));
}

class ImportRunTest : public FFImportTest {};

TEST_F(ImportRunTest, ExitCodesDecideTheResult) {
  // Codes 0, 3 and 4 count as success. Code 5 is partial when a reject file exists and a failure
  // when none does; with code 6 a reject file does not help.
  const struct {
    int code;
    bool rejects;  // the loader writes a reject file in its folder
    TResultState result;
    bool abnormal;
  } cases[] = {{0, false, OK, false},     {3, false, OK, false},    {4, false, OK, false},
               {5, false, FAILED, true},  {5, true, PARTIAL, false}, {6, true, FAILED, true},
               {1, false, FAILED, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.rejects ? " with rejects" : ""));
    // Made without a loader name first, because the script has to be written into the folder this
    // object creates.
    RunPlaces places("");
    // The relative name puts in.BAD in the loader's working folder; it takes its base name from
    // the input in.csv.
    const std::string body = c.rejects ? "echo loaded; echo 'x,b' > in.BAD" : "echo loaded";
    places.settings.SetFileNameOfCORVLOAD(FakeLoader(places.dir, body, c.code).c_str());
    CFFImportTask t;
    BuildKVFTask(t, places.dir + "/in.csv");
    const std::string log = places.Run(t);
    CTaskRunI* run = t.GetRunInterface();
    EXPECT_EQ(run->GetResultState(), c.result) << log;
    EXPECT_EQ(run->GetRunningState(), DONE);
    // Message 15 marks an abnormal end and must be absent otherwise. It is converted first because
    // the run log uses CR LF.
    EXPECT_EQ(log.find(CTaskLogNToRN::ConvertString(GetFFImportMsg(15)).str()) != std::string::npos, c.abnormal) << log;
    // The loader's output reached the run log, with CR LF ends.
    EXPECT_NE(log.find("loaded\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("----- Start task \"" + t.GetName().str()), std::string::npos) << log;
    EXPECT_NE(log.find("Finish task \"" + t.GetName().str() + "\" - " +
                       CTaskRunI::StateToStr(c.result).str() + "\r\n\r\n"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(Reports(), 0);
}

// Without a database the loader learns the table from the DDL file named in
// its environment, and logs in with the placeholder login.
TEST_F(ImportRunTest, AKVFRunNamesItsDDLInTheEnvironment) {
  RunPlaces places("");
  places.settings.SetFileNameOfCORVLOAD(FakeLoader(places.dir, "", 0).c_str());
  // Kept to show that the DDL entry reaches only the loader: after the run the test's own variable
  // must be as it was.
  const std::string before = getenv("CORVANE");
  CFFImportTask t;
  BuildKVFTask(t, places.dir + "/in.csv");
  const std::string log = places.Run(t);
  const std::string ddl = places.files.GetDDLFileName().str();
  EXPECT_NE(log.find("env: " + before + " DDL:\"" + ddl + "\"\r\n"), std::string::npos) << log;
  EXPECT_EQ(getenv("CORVANE"), before);
  EXPECT_NE(log.find(" DUMMY DUMMY DUMMY/DUMMY " + places.files.GetTYLDFileName().str() + "\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Execute corvload: \"" + places.settings.GetFileNameOfCORVLOAD().str() + "\" -b"),
            std::string::npos)
      << log;
  // With a file as destination there is no table to create or to empty.
  EXPECT_EQ(log.find("Create Table"), std::string::npos) << log;
  EXPECT_EQ(log.find("Deleting all rows"), std::string::npos) << log;
  // Both scripts written with their headings and CR LF ends.
  const std::string tyld = ReadFile(places.files.GetTYLDFileName().str());
  // At position 0, so nothing precedes the heading; the script itself follows with its line feeds
  // turned into CR LF.
  EXPECT_EQ(tyld.find(places.files.GetTitleTYLDScript().str()), 0u);
  EXPECT_NE(tyld.find(ReplaceNToNR(t.GetTYLDScript()).str()), std::string::npos);
  EXPECT_NE(ReadFile(ddl).find("CREATE TABLE"), std::string::npos);
  // No log written by this loader: the main log says so; no reject file.
  const CCORVLOADResultFiles& r = dynamic_cast<CFFImportTaskRun*>(t.GetRunInterface())->GetResultFiles();
  EXPECT_EQ(r.m_Log.GetData(), GetFFImportMsg(37));
  // One entry for the one input file, even though no reject file was written; its text then says
  // so.
  ASSERT_EQ(r.m_Rejects.GetSize(), 1);
  EXPECT_EQ(r.m_Rejects[0].GetData(), GetFFImportMsg(34));
  EXPECT_EQ(t.GetRunInterface()->GetResultState(), OK);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(ImportRunTest, ALongLoaderLogIsCutAfter101Lines) {
  RunPlaces places("");
  places.settings.SetFileNameOfCORVLOAD(
      FakeLoader(places.dir, "i=1; while [ $i -le 150 ]; do echo \"line $i\" >> \"$log\"; i=$((i+1)); done", 0)
          .c_str());
  CFFImportTask t;
  BuildKVFTask(t, places.dir + "/in.csv");
  places.Run(t);
  const CCORVLOADResultFiles& r = dynamic_cast<CFFImportTaskRun*>(t.GetRunInterface())->GetResultFiles();
  const std::string text = r.m_Log.GetData().str();
  EXPECT_EQ(Count(text, "line "), 101u);
  EXPECT_NE(text.find("line 101\n\nThe output exceeded 100 lines. See \"" + r.m_Log.GetFileName().str()), std::string::npos)
      << text;
  EXPECT_EQ(text.find("line 102"), std::string::npos);
}

TEST_F(ImportRunTest, AStopWhileTheLoaderRunsCancels) {
  RunPlaces places("");
  // The script loops until a QUIT arrives and then ends with 9. The sleeps are short because a
  // shell runs its trap only after the current command has finished.
  places.settings.SetFileNameOfCORVLOAD(
      FakeLoader(places.dir, "trap 'exit 9' QUIT\necho waiting\nwhile :; do sleep 0.05; done", 0).c_str());
  CFFImportTask t;
  BuildKVFTask(t, places.dir + "/in.csv");
  CHostSink sink;
  CTaskRunI* run = t.GetRunInterface();
  std::thread runner([&] { places.Run(t, &sink); });
  // Waits up to 1000 times 5 ms, about 5 seconds, for the loader's first output, so that the stop
  // meets a running loader and not one about to start.
  for (int i = 0; i < 1000 && RunPlaces::Text(sink).find("waiting") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(run->Stop());
  // The result and the full log are read only after the run's thread has ended.
  runner.join();
  const std::string log = RunPlaces::Text(sink);
  EXPECT_EQ(run->GetResultState(), CANCELED) << log;
  EXPECT_EQ(run->GetResultDescription(), GetFFImportMsg(35));
  const std::string end = "\r\n" + CTaskLogNToRN::ConvertString(GetFFImportMsg(35) + GetFFImportMsg(16)).str() +
                          "Finish task \"" + t.GetName().str() + "\" - CANCELED\r\n\r\n";
  // Compares just the tail. The min keeps the start in range: a log shorter than the expected end
  // is compared whole and fails, instead of substr throwing.
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end) << log;
  EXPECT_EQ(Reports(), 0);
}

TEST_F(ImportRunTest, AMissingHelperFailsTheTransfer) {
  RunPlaces places("");
  places.settings.SetFileNameOfCORVLOAD(FakeLoader(places.dir, "", 0).c_str());
  CFFImportTask t;
  BuildKVFTask(t, places.dir + "/in.csv");
  // Only the test's folder is searched now, and it holds no helper. The loader is named by its
  // full path and does not depend on this.
  setenv("PATH", places.dir.c_str(), 1);
  const std::string log = places.Run(t);
  // Put back before any check, so the tests that follow find the helper again whatever happens
  // here.
  setenv("PATH", g_places->path.c_str(), 1);
  CTaskRunI* run = t.GetRunInterface();
  EXPECT_EQ(run->GetResultState(), FAILED);
  EXPECT_EQ(run->GetResultDescription(), GetFFImportMsg(15));
  EXPECT_NE(log.find("The file 'corvloadbreakhelper' was not found.\r\n\r\n" +
                     CTaskLogNToRN::ConvertString(GetFFImportMsg(15) + GetFFImportMsg(16)).str()),
            std::string::npos)
      << log;
  // The loader never got as far as writing a log, so its page shows the text for a missing one.
  EXPECT_EQ(dynamic_cast<CFFImportTaskRun*>(run)->GetResultFiles().m_Log.GetData(), GetFFImportMsg(37));
  EXPECT_EQ(Reports(), 0);
}


// The real loader into the program's server.
TEST_F(LoadCheckTest, ARunCreatesTheTableAndLoadsIt) {
  RunPlaces places(CORVLOAD_PROGRAM);
  // The comma and CR LF are the end delimiters of the two columns that BuildTwoColumnTask
  // describes.
  WriteFile(places.dir + "/in.csv", "a,b\r\nc,d\r\ne,f\r\n");
  CFFImportTask t;
  BuildTwoColumnTask(t, (places.dir + "/in.csv").c_str());
  t.SetName("New rows");
  t.GetTableD().SetSchemaName("LOADS");
  t.GetTableD().SetName("RUNNEW");
  // The run hands this login to the loader, which needs the connection and database names besides
  // the server and user.
  t.GetDBConnectInfoD() = RunLogin();
  // The table is not looked up first, so the run finds none and creates it from the two columns.
  ASSERT_TRUE(t.InitTYLDScript(true));
  const std::string log = places.Run(t);
  CTaskRunI* run = t.GetRunInterface();
  EXPECT_EQ(run->GetResultState(), OK) << log << run->GetResultDescription().str();
  // Read back over a separate connection, which shows that the loaded rows are committed.
  EXPECT_EQ(Rows("LOADS.RUNNEW"), "a,b;c,d;e,f;") << log;
  for (const char* line : {"Create Table LOADS.RUNNEW\r\n", "Connection to DB [corvane]...OK\r\n",
                           "CREATE TABLE [LOADS].[RUNNEW] ( Column0 CHAR(1024), Column1 CHAR(1024) );\r\n\" ...OK\r\n", "Transfer Table LOADS.RUNNEW\r\n",
                           "Transfer Table - COMPLETE\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The login's password never reaches the log; the kept files stay.
  EXPECT_NE(log.find("Execute corvload: \"" CORVLOAD_PROGRAM "\" -b"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(places.files.GetTYLDFileName().str()));
  EXPECT_TRUE(std::filesystem::exists(places.files.GetLogFileName().str()));
  const CCORVLOADResultFiles& r = dynamic_cast<CFFImportTaskRun*>(run)->GetResultFiles();
  EXPECT_FALSE(r.m_Log.GetData().IsEmpty());
  // Message 37 stands in for a log that was never written, so this shows the real one was read.
  EXPECT_NE(r.m_Log.GetData(), GetFFImportMsg(37));
  EXPECT_NE(r.m_Timing.GetData(), StringFormat(GetFFImportMsg(27), r.m_Timing.GetFileName().GetString()));
  // The run must not leave the task's connection open.
  EXPECT_FALSE(t.GetDBClientD()->IsOpen());
  EXPECT_EQ(Reports(), 0);
}

// A row the server refuses: the loader ends with 5 and leaves the reject
// file; the run is partial and its reject page holds the row.
TEST_F(LoadCheckTest, ARejectedRowMakesThePartialRunAndItsRejectPage) {
  Sql("CREATE TABLE LOADS.RUNBAD (Column0 INTEGER, Column1 CHAR(10))");
  RunPlaces places(CORVLOAD_PROGRAM);
  // The x in the second row cannot become an INTEGER; the rows around it are good.
  WriteFile(places.dir + "/in.csv", "1,a\r\nx,b\r\n2,c\r\n");
  CFFImportTask t;
  BuildTableTask(t, "RUNBAD");
  t.SetName("Bad rows");
  // BuildTableTask leaves a fixed input path and the plain login in the task. Both are replaced
  // before the script is built, so that it names the file that exists.
  t.GetFlatFileInfo().GetFileNames().SetAt(0, (places.dir + "/in.csv").c_str());
  t.GetDBConnectInfoD() = RunLogin();
  ASSERT_TRUE(t.InitTYLDScript(true));
  const std::string log = places.Run(t);
  CTaskRunI* run = t.GetRunInterface();
  EXPECT_EQ(run->GetResultState(), PARTIAL) << log << run->GetResultDescription().str();
  // The rows before and after the refused one are both loaded: a reject neither stops the load nor
  // undoes it.
  EXPECT_EQ(Rows("LOADS.RUNBAD"), "1,a;2,c;") << log;
  const CCORVLOADResultFiles& r = dynamic_cast<CFFImportTaskRun*>(run)->GetResultFiles();
  ASSERT_EQ(r.m_Rejects.GetSize(), 1);
  EXPECT_NE(r.m_Rejects[0].GetData().Find("x,b"), -1) << r.m_Rejects[0].GetData().str() << log;
  EXPECT_EQ(Reports(), 0);
}

// Without kept result files the run removes its files and its folder;
// each run of an existing table without append empties it first.
TEST_F(LoadCheckTest, ARunEmptiesAnExistingTableAndKeepsNothing) {
  Sql("CREATE TABLE LOADS.RUNOLD (Column0 CHAR(1024), Column1 CHAR(1024))");
  // A row that must be gone after the first pass, which shows that the table really is emptied.
  Sql("INSERT INTO LOADS.RUNOLD VALUES ('old', 'row')");
  RunPlaces places(CORVLOAD_PROGRAM);
  WriteFile(places.dir + "/in.csv", "x,y\r\n");
  CFFImportTask t;
  BuildTableTask(t, "RUNOLD");
  t.SetName("Old rows");
  t.GetFlatFileInfo().GetFileNames().SetAt(0, (places.dir + "/in.csv").c_str());
  t.GetDBConnectInfoD() = RunLogin();
  t.GetSetup().m_bAppend = false;
  t.GetSetup().m_bResultFiles = false;
  ASSERT_TRUE(t.InitTYLDScript(true));
  // The second pass finds the row of the first. Without emptying, the table would hold "x,y;x,y;".
  // It also has to make the task folder again, since the first pass removed it.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::string log = places.Run(t);
    EXPECT_EQ(t.GetRunInterface()->GetResultState(), OK) << log;
    EXPECT_EQ(Rows("LOADS.RUNOLD"), "x,y;") << log;
    // The table exists already, so it is emptied and not created.
    EXPECT_EQ(log.find("Create Table"), std::string::npos) << log;
    EXPECT_NE(log.find("Deleting all rows in table LOADS.RUNOLD\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Execute SQL: \"DELETE FROM"), std::string::npos) << log;
    EXPECT_NE(log.find("Deleting folder \"" + places.TaskFolder() + "\"...OK\r\n"), std::string::npos) << log;
    // The message alone would not prove it, so the folder itself is checked.
    EXPECT_FALSE(std::filesystem::exists(places.TaskFolder()));
    // The texts were read before the files went.
    const CCORVLOADResultFiles& r = dynamic_cast<CFFImportTaskRun*>(t.GetRunInterface())->GetResultFiles();
    EXPECT_NE(r.m_Log.GetData(), GetFFImportMsg(37));
  }
  EXPECT_EQ(Reports(), 0);
}

}  // namespace
