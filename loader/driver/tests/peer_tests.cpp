// EXECSQL through the loader's core against the scripted server: the
// statement texts it sends, the alternate text when a row changed nothing,
// a failing alternate text, commit or rollback.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "loader/driver/driver.h"
#include "loader/driver/testing/peer.h"
#include "loader/driver/units.h"

namespace peer_tests {

using namespace loader;
using loader::testing::CommandReply;
using loader::testing::ErrorReply;
using loader::testing::ScriptedServer;

class ScriptedExecSql : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadpeerXXXXXX";
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::ofstream("in.txt") << "1,a\n2,b\n3,c\n4,d\n5,e\n";
  }
  void TearDown() override {
    // Leave the folder before removing it: in a deleted current folder the next test's
    // current_path() would throw.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // One EXECSQL run over in.txt; its status, console text in *err.
  int32_t Run(bool commit, std::string* err) {
    CDataLoader l;
    l.m_ConnectionName = "main";
    l.m_DatabaseName = "db";
    snprintf(l.m_UserName, sizeof l.m_UserName, "%s", "bob");
    l.m_bBatch = true;
    l.m_bCommit = commit;
    l.m_op_code = A_EXECSQL;
    l.m_ScriptText =
        "EXECSQL @in.txt { RECORD {\n fk * ,\n fv * \\n\n}\n"
        "UPSERT UPDATE u SET v = 'fv' WHERE k = fk; ALTERNATESQL INSERT INTO u VALUES (fk, 'fv'); }";
    ::testing::internal::CaptureStderr();
    int32_t status = ParseLoaderScript(l);
    l.m_nBufferSize = 4096;
    l.m_pInputBuffer = static_cast<char*>(malloc(4097));
    if (l.m_nProcessRows < 0) l.m_nProcessRows = INT64_MAX - 1;
    // Each step runs only while status is 0, so the first failure is what Run returns. The logout
    // and CloseInput run either way.
    if (status == 0) status = OpenInput(l);
    if (status == 0) status = TYLD_EngApiLogin(l);
    if (status == 0) status = ExecSql(l);
    TYLD_EngApiLogout(l);
    // Taken before CloseInput; a parse that left no inputs gives 0.
    rejects_ = l.m_Inputs.empty() ? 0 : l.m_Inputs[0].nRejected;
    CloseInput(l);
    *err = ::testing::internal::GetCapturedStderr();
    return status;
  }
  std::string Bad() {
    std::ifstream in("in.BAD");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  std::filesystem::path old_;
  int64_t rejects_ = 0;
};

// Row 3 changes nothing: its INSERT runs. Row 4's INSERT fails: message 72
// with both texts, the row rejected; -c commits, otherwise rolls back.
TEST_F(ScriptedExecSql, AlternateTextRejectsAndTheEnd) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    std::vector<std::string> sent;
    std::string err;
    int32_t status;
    {
      ScriptedServer server(dir_, {
          {EngApiCommandCmd, "UPDATE u SET v = 'c' WHERE k = 3", CommandReply(0)},
          {EngApiCommandCmd, "UPDATE u SET v = 'd' WHERE k = 4", CommandReply(0)},
          {EngApiCommandCmd, "INSERT INTO u VALUES (4, 'd')", ErrorReply(EngApiCommandCmd, -101, "no room left")},
          {EngApiCommandCmd, "", CommandReply(1)},
      });
      status = Run(commit, &err);
      server.peer().finish();
      sent = server.Commands();
      bool committed = false, rolledBack = false;
      for (const FakePacket& p : server.peer().packets) {
        committed = committed || p.command == EngApiCommitCmd;
        rolledBack = rolledBack || p.command == EngApiRollbakCmd;
      }
      EXPECT_EQ(committed, commit);
      EXPECT_EQ(rolledBack, !commit);
    }
    EXPECT_EQ(status, 72) << err;
    // Seven texts for five rows: rows 1, 2 and 5 need one each, rows 3 and 4 the UPDATE and then
    // the INSERT. The record "4,d" puts 4 for fk and d for fv. Row 5 is still sent after row 4 has
    // failed.
    const std::vector<std::string> rows = {
        "UPDATE u SET v = 'a' WHERE k = 1", "UPDATE u SET v = 'b' WHERE k = 2", "UPDATE u SET v = 'c' WHERE k = 3",
        "INSERT INTO u VALUES (3, 'c')",    "UPDATE u SET v = 'd' WHERE k = 4", "INSERT INTO u VALUES (4, 'd')",
        "UPDATE u SET v = 'e' WHERE k = 5"};
    // Only the last seven commands are compared, so others may come before them. With fewer than
    // seven, the iterator below would start before begin().
    ASSERT_GE(sent.size(), rows.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - static_cast<long>(rows.size()), sent.end()), rows);
    EXPECT_NE(err.find("EXECSQL error with row 4\nno room left\nINSERT INTO u VALUES (4, 'd')\n"), std::string::npos)
        << err;
    // The record as read, not its SQL text. The second pass finds one line too, so it does not add
    // to the first pass's file.
    EXPECT_EQ(Bad(), "4,d\n");
    // A rollback undoes the good rows as well, so all five count as rejected, though in.BAD still
    // holds only row 4.
    EXPECT_EQ(rejects_, commit ? 1 : 5);
  }
}

}  // namespace peer_tests
