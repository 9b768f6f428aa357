// The command on a named connection over the real in-process engine call
// interface, the scripted dispatch standing for the other server and the
// catalog's double serving system.connections; the statement's chunk comes
// from the parser.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/partition.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/exec/qep/tests/rmt_fixture.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/chunk.h"

namespace {

// The other server's answers to a command text: the result, the row count
// and the error text of a failure.
struct Answer {
  int64_t rc;
  int64_t rows;
  const char* error;
};
std::map<std::string, Answer> g_texts;
std::vector<std::string> g_seen;

class Command : public Open {
 protected:
  void SetUp() override {
    Open::SetUp();
    // The member routine's call goes through the dictionary's table: the
    // real in-process interface, as the program installs it.
    services_ = ddUp();
    services_.EngApiCommand = [](EngApiCA* ca, const char* text) { return EngApiCommand(ca, text); };
    ddSetServices(&services_);
    g_texts.clear();
    g_seen.clear();
    user_.supper = 1;  // a DBA's session: the stored login is the DBA's to use
    catFakeTable("connections")
        .push_back({catFakeBytes("REMOTE1"), catFakeInt(9), catFakeBytes("other"), catFakeBytes("SALESDB"),
                    catFakeBytes("BOB"), catFakeBytes(stored("pw")),
                    catFakeBytes(std::string(reinterpret_cast<char*>(created_), 12))});
    CmUser* slot = nullptr;
    ASSERT_GE(AssignFreeCmListEntry(&slot), 0);
    mpasswd pw{};
    pw.username = const_cast<char*>("BOB");
    pw.receipt = 0x900;
    pw.protocol = CM_PROTOCOL_TCP;
    CmRegisterUser(slot, &pw, "");
    g_loginReceipt = 0x900;
    ScriptedDispatch::set(23, [](ThreadInfo* t) {
      QueryValues* q = t->pstQueryValues;
      // The statement's text as the parser cut it, blanks around it left.
      std::string text = q->pcString1 ? q->pcString1 : "";
      text.erase(0, text.find_first_not_of(' '));
      text.erase(text.find_last_not_of(' ') + 1);
      g_seen.push_back(text);
      auto it = g_texts.find(text);
      if (it == g_texts.end()) return int64_t{-1};
      const Answer a = it->second;
      q->stApiCA.lRowCount = a.rows;
      if (a.error) snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError, "%s", a.error);
      return a.rc;
    });
    ScriptedDispatch::set(1, [](ThreadInfo*) { return int64_t{0}; });
  }
  void TearDown() override {
    ddSetServices(nullptr);
    Open::TearDown();
  }
  ddServices services_{};
  // Parses sql and runs the statement.
  Raised command(const std::string& sql, int64_t* result) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    EXPECT_EQ(ParseSQL(&env_, sql.c_str(), &chunks, &pcb), 2078) << sql;
    memBeginReadingChunks(&env_, chunks);
    const Raised r = run([&] { *result = rmtExecCommand(&env_, chunks); });
    memEndReadingChunks(&env_, chunks);
    memDestroyChunkSource(&env_, chunks);
    mobFree(&env_, pcb.Mob, false);
    mobFree(&env_, pcb.Headings, false);
    return r;
  }
  std::vector<std::pair<int32_t, int64_t>> commands() {
    std::vector<std::pair<int32_t, int64_t>> out;
    for (const cmtest::DispatchCall& c : ScriptedDispatch::calls()) out.emplace_back(c.iCommand, c.iRealQueryId);
    return out;
  }
};

TEST_F(Command, TheRemoteResultBecomesTheStatementsAndItsRowCountTheRequests) {
  g_texts["update t set a = 1"] = {0, 12, nullptr};
  g_texts["select a from t"] = {4, 0, nullptr};
  g_texts["shutdown"] = {10040, 0, nullptr};
  g_texts["commit work"] = {10010, 0, nullptr};
  struct Case {
    const char* sql;
    int64_t result;
    uint64_t rows;
  };
  for (const Case& c : {Case{"execute :: update t set a = 1 :: with connection Remote1", 10090, 12},
                        Case{"execute :: select a from t :: with connection remote1", 10090, 0},
                        Case{"execute :: shutdown :: with connection REMOTE1", 10000, 0},
                        Case{"execute :: commit work :: with connection Remote1", 10010, 0}}) {
    SCOPED_TRACE(c.sql);
    int64_t result = 0;
    env_.rows = 99;
    const Raised r = command(c.sql, &result);
    ASSERT_FALSE(r.raised) << r.text << " [" << (g_seen.empty() ? "" : g_seen.back()) << "]";
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(env_.rows, c.rows);
  }
  // One login for the four statements; each text reached the other server
  // as typed, and the query it answered was ended there.
  EXPECT_EQ(g_logins.size(), 1u);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"update t set a = 1", "select a from t", "shutdown", "commit work"}));
  std::vector<int32_t> ends;
  for (const auto& [cmd, qd] : commands())
    if (cmd == 1) ends.push_back(qd);
  EXPECT_EQ(ends.size(), 2u);
}

TEST_F(Command, AnUnknownNameAndARemoteFailureAreRefused) {
  g_texts["drop table t"] = {-51, 0, "no such table"};
  int64_t result = 0;
  // A plain session names no connection, known or not; nothing is looked up.
  user_.supper = 0;
  for (const char* name : {"remote1", "nowhere"}) {
    Raised plain = command(std::string("execute :: drop table t :: with connection ") + name, &result);
    EXPECT_TRUE(plain.raised) << name;
    EXPECT_EQ(plain.code, -91) << name;
    EXPECT_EQ(standinLastCond().sqlstate, "54500") << name;
    EXPECT_EQ(standinLastCond().text, std::string(name) == "nowhere" ? "NOWHERE" : "REMOTE1");
  }
  EXPECT_TRUE(g_logins.empty());
  EXPECT_TRUE(g_seen.empty());
  user_.supper = 1;
  Raised r = command("execute :: drop table t :: with connection nowhere", &result);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Connection does not exist");
  EXPECT_EQ(standinLastCond().sqlstate, "62400");
  EXPECT_EQ(standinLastCond().text, "NOWHERE");
  EXPECT_TRUE(g_logins.empty());

  r = command("execute :: drop table t :: with connection remote1", &result);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -169);
  EXPECT_NE(r.text.find("no such table"), std::string::npos) << r.text;
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_EQ(standinLastCond().text, r.text);
}

TEST_F(Command, TheMemberRoutineFillsOnlyItsResultFields) {
  g_texts["delete from t"] = {0, 7, nullptr};
  g_texts["bad"] = {-3, 5, "refused"};
  EngApiCA ca{};
  ASSERT_FALSE(run([&] { rmtConnect(&env_, &ca, 9); }).raised);
  for (const char* text : {"delete from t", "bad"}) {
    partition_cmd_info p{};
    p.TableId = 41;
    p.ConnId = 9;
    p.stCA = ca;
    p.pcSqlStr = const_cast<char*>(text);
    p.hThread = 77;
    mthreadPartitionCmd(&p);
    EXPECT_EQ(p.TableId, 41);
    EXPECT_EQ(p.ConnId, 9);
    EXPECT_EQ(p.hThread, 77u);
    if (text[0] == 'd') {
      EXPECT_EQ(p.ThreadRet, 0);
      EXPECT_EQ(p.Rows, 7u);
      EXPECT_STREQ(p.acSqlErrMsg, "");
    } else {
      EXPECT_EQ(p.ThreadRet, -3);
      EXPECT_EQ(p.Rows, 0u);
      EXPECT_NE(strstr(p.acSqlErrMsg, "refused"), nullptr) << p.acSqlErrMsg;
    }
  }
}

}  // namespace
