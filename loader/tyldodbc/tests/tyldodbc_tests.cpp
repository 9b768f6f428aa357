// The ODBC import library through unixODBC's driver manager, with the
// project's ODBC driver as the data source and the fake peer as its server:
// an ODBCIMPORT script parses and its rows arrive through the script driver.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/odbc/tests/peer_fixture.h"
#include "loader/script/script.h"

using namespace loader;

namespace {

// Runs import scripts against the library under test with everything it reads from disk confined
// to a temporary folder. SetUp writes the driver manager's ini files, points the environment at
// them and enters the folder; TearDown reverses this even when SetUp skipped or stopped early. One
// test starts a scripted peer, publishes its port through Point and pulls rows with sdInit,
// sdGetRow and sdDone. The other parses through CScript directly, with standard input that is no
// terminal.
class OdbcImport : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the driver manager is not built with the thread sanitizer";
#endif
    // The process id keeps test processes that run at the same time in separate folders.
    folder = std::filesystem::temp_directory_path() / ("tyldodbc_test." + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "sys");
    std::ofstream(folder / "sys" / "odbcinst.ini") << "[Corvane]\nDriver=" << VORNODBC_LIBRARY << "\n";
    std::ofstream(folder / "sys" / "odbc.ini") << "";
    std::ofstream(folder / "odbc.ini") << "[Peer]\nDriver=Corvane\nCONNECTION=main\nDATABASE=sales\nUID=bob\n"
                                          "PWD=pw-Distinct9\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", (folder / "sys").c_str(), 1);
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    SetOdbcLibraryPath(TYLDODBC_LIBRARY);
    ClearScriptText();
  }
  void TearDown() override {
    sdDone();
    SetOdbcLibraryPath(nullptr);
    // The buffer is still empty if SetUp skipped or failed before getcwd, so there is nowhere to
    // return to. Going back comes before remove_all, which deletes the folder the test was working
    // in.
    if (old[0]) {
      EXPECT_EQ(chdir(old), 0);
    }
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
    unsetenv("CORVANE");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Needs a constructed peer, whose port goes into the file, and must run before the script
  // connects.
  void Point(const FakePeer& peer) {
    std::ofstream(folder / "corvane.ini") << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer.port() << "\n";
    setenv("CORVANE", ("SUPPORT: " + folder.string()).c_str(), 1);
  }
  std::filesystem::path folder;
  char old[4096] = {};
};

TEST_F(OdbcImport, RowsThroughTheDriverManager) {
  // The peer's rule holds the keyword in lower case although the script writes SELECT; the rest
  // keeps its spelling.
  const char* text = "select id, name FROM people";
  std::vector<Served> columns = {integers("ID", 41, 4), texts("NAME", 20, {"Ada", "Grace\nHopper", "", "Linus"})};
  std::vector<FakeRule> rules = LoginLogout();
  rules.push_back({kCommand, text, StatementReply(kCommand, 5, 0, 2, 4)});
  rules.push_back({kDescribe, "", Columns({columns[0].column, columns[1].column})});
  rules.push_back({EngApiBlockfetchCmd, "", rowsReply(columns)});
  rules.push_back({kQend, "", Qend()});
  FakePeer peer({Responding(rules)});
  Point(peer);
  std::ofstream("s.ctl") << "ODBCIMPORT { DSNSTR {DSN=Peer} SELECT id, name FROM people;\nTABLE t { i INT(ID) n NAME }\n}";
  SD_PARAMS p{};
  p.pszFieldSeparator = "\x7F";
  p.nReadBufferSize = 1 << 16;
  p.nProcess = -1;
  p.nOdbcBufferRows = 100;
  p.nColumnMode = 1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(sdInit("s.ctl", &p), 0) << testing::internal::GetCapturedStderr();
  int32_t n = 0;
  SD_COLUMN* c = sdGetColumns(&n);
  ASSERT_EQ(n, 2);
  std::vector<std::string> rows;
  for (int r = sdGetRow(); r == 0; r = sdGetRow())
    rows.push_back(std::string(c[0].pData, static_cast<size_t>(c[0].nLength)) + "|" +
                   std::string(c[1].pData, static_cast<size_t>(c[1].nLength)));
  // The loop already consumed the first nonzero status; asking once more must still give 109.
  EXPECT_EQ(sdGetRow(), 109);
  sdDone();
  const std::string errors = testing::internal::GetCapturedStderr();
  // The row whose text holds a line feed is dropped and named.
  EXPECT_EQ(rows, (std::vector<std::string>{"41|Ada", "43|", "44|Linus"}));
  // The count includes dropped rows: Ada is row 1, so the name with the line feed is row 2.
  EXPECT_NE(errors.find("Row 2 dropped"), std::string::npos) << errors;
  peer.finish();
  for (const FakePacket& packet : peer.packets) EXPECT_FALSE(packet.unexpected) << packet.command << " " << packet.text;
}

TEST_F(OdbcImport, NoTerminalAndNoConnectionText) {
  // Interactive login reads no DSN text; without a terminal the connect
  // fails and says to run in batch mode.
  int saved = dup(STDIN_FILENO);
  // /dev/null is not a terminal, so the library's isatty check fails instead of waiting for input.
  int none = open("/dev/null", O_RDONLY);
  ASSERT_GE(none, 0);
  dup2(none, STDIN_FILENO);
  close(none);
  const std::string script = "ODBCIMPORT { DSNSTR {DSN=Peer} SELECT a FROM t;\nTABLE t { x a }\n}";
  CScript s("\x7F", false);
  s.SetInteractiveOdbcLogin(true);
  testing::internal::CaptureStderr();
  // Parsing already makes the connection, so the failed connect surfaces here, before a row is
  // requested.
  EXPECT_NE(s.StartScriptParsing(script.data(), static_cast<int64_t>(script.size())), kParseOk);
  const std::string errors = testing::internal::GetCapturedStderr();
  dup2(saved, STDIN_FILENO);
  close(saved);
  // The script object carries the short error, while the advice on batch mode goes to stderr.
  EXPECT_STREQ(s.GetErrorText(), "TYLDERROR 0032. ODBC driver connection error.\n");
  EXPECT_NE(errors.find("batch mode (-b)"), std::string::npos) << errors;
}

}  // namespace
