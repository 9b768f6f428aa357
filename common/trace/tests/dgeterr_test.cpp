// Client error texts of failed requests to another server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/protocol/engrequest.h"

namespace {

EngApiCond g_cond;
// What the fake request returns; a negative value makes it fail.
int64_t g_rc;

// Answers command 18 from g_cond and g_rc. The failure branch empties the hard error, so the
// message then ends after the code, its period and two blanks.
int64_t fake_sqlstates(EngApiCA* ca, EngApiCond* conds) {
  if (g_rc < 0) {
    snprintf(ca->acHardError, sizeof ca->acHardError, "%s", "");
    return g_rc;
  }
  conds[0] = g_cond;
  return g_rc;
}

// Texts not given are empty rather than null, so the cases exercise the empty side of the optional
// parts.
EngApiCond cond(const char* state, const char* text) {
  EngApiCond c{};
  const char* e = "";
  c.pcReturnedSqlstate = state;
  c.pszMessageText = text;
  c.pszConstraintSchema = c.pszConstraintName = c.pszDomainSchema = c.pszDomainName = e;
  c.pszTriggerSchema = c.pszTriggerName = c.pszAuthorization = c.pszSchemaName = c.pszTableName = e;
  c.pszColumnName = c.pszCursorName = c.pszRoutineSchema = c.pszRoutineName = e;
  c.pszParameterName = c.pszDatabaseName = e;
  return c;
}

std::string run(EngApiCA& ca, int64_t rc) {
  char msg[1024];
  // Filler without a NUL, so a message lacking its terminator would come back with Q's behind it.
  memset(msg, 'Q', sizeof msg);
  EXPECT_EQ(x_dgeterr(&ca, rc, msg), 1);
  return msg;
}

class DgetErr : public ::testing::Test {
 protected:
  void SetUp() override {
    EngApiSqlstatesSetHook(fake_sqlstates);
    g_rc = 0;
  }
  // The hook is process-wide; left in place it would also answer DgetErrAlone.
  void TearDown() override { EngApiSqlstatesSetHook(nullptr); }
};

TEST_F(DgetErr, Messages) {
  EngApiCA ca{};
  // Without conditions only the code, even a positive one.
  EXPECT_EQ(run(ca, 7), "Error code 7.");
  // The hard error wins over conditions.
  ca.sNumber = 1;
  g_cond = cond("42000", "bad");
  snprintf(ca.acHardError, sizeof ca.acHardError, "remote is down");
  EXPECT_EQ(run(ca, -16), "Error code -16.  remote is down");
  // Otherwise the hard error would win again and no case would reach its condition.
  ca.acHardError[0] = 0;

  struct Case {
    void (*set)(EngApiCond&);
    const char* want;
  } cases[] = {
      {[](EngApiCond&) {}, "Error state 42000.  bad"},
      {[](EngApiCond& c) { c.pszSchemaName = "S"; }, "Error state 42000.  bad  Schema: S"},
      {[](EngApiCond& c) { c.pszSchemaName = "S", c.pszTableName = "T"; }, "Error state 42000.  bad  Table: S.T"},
      {[](EngApiCond& c) { c.pszConstraintName = "PK"; }, "Error state 42000.  bad  Constraint: .PK"},
      {[](EngApiCond& c) {
         c.pszDomainSchema = "D", c.pszTriggerName = "TR", c.pszAuthorization = "BOB", c.pszColumnName = "C",
         c.pszCursorName = "CU", c.pszRoutineSchema = "R", c.pszParameterName = "P";
       },
       "Error state 42000.  bad  Domain: D.  Trigger: .TR  Authorization: BOB  Column: C  Cursor: CU  Routine: R."
       "  Parameter: P"},
  };
  for (const Case& c : cases) {
    // Rebuilt each time so that no case inherits names from the one before.
    g_cond = cond("42000", "bad");
    c.set(g_cond);
    EXPECT_EQ(run(ca, -1), c.want);
  }
  // A failed diagnostics request gives its own code.
  g_rc = -363;
  // -1 was passed in, yet the failed request's -363 is what shows.
  EXPECT_EQ(run(ca, -1), "Error code -363.  ");
}

// A process without the engine call interface does not serve command 18.
TEST(DgetErrAlone, WithoutTheCallInterfaceTheRequestIsNotServed) {
  EngApiCA ca{};
  ca.sNumber = 2;
  EXPECT_EQ(EngApiSqlstates(&ca, nullptr), -101);
  // Two conditions are announced but no hook is there to fetch them, so -101 replaces -16.
  EXPECT_EQ(run(ca, -16), "Error code -101.  ");
}

TEST_F(DgetErr, LongAndUnterminatedRemoteTexts) {
  EngApiCA ca{};
  ca.sNumber = 1;
  // The fixed start of the message takes 20 characters, so 1003 of these 2000 fit and the table
  // part finds no room.
  std::string text(2000, 'm');
  g_cond = cond("42000", text.c_str());
  g_cond.pszTableName = "T";
  g_cond.pszSchemaName = "S";
  std::string msg = run(ca, -1);
  EXPECT_EQ(msg.size(), 1023u);
  EXPECT_EQ(msg.substr(0, 19), "Error state 42000. ");
  EXPECT_EQ(msg.find("Table"), std::string::npos);
  // A part that fits still comes after a long first line.
  std::string near(990, 'n');
  // 20 + 990 = 1010: the 41-character table part would make 1051 and is dropped, while the
  // 11-character column part ends at 1021.
  g_cond = cond("42000", near.c_str());
  g_cond.pszColumnName = "C";
  g_cond.pszTableName = "T";
  std::string schema(30, 's');
  g_cond.pszSchemaName = schema.c_str();
  msg = run(ca, -1);
  EXPECT_LE(msg.size(), 1023u);
  EXPECT_NE(msg.find("  Column: C"), std::string::npos);
  // The hard error may fill all 128 bytes without a terminator.
  memset(ca.acHardError, 'h', sizeof ca.acHardError);
  // sNumber is still 1, but the condition is not consulted.
  msg = run(ca, -5);
  EXPECT_EQ(msg, "Error code -5.  " + std::string(128, 'h'));
}

}  // namespace
