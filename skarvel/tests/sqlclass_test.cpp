// The first-words classifier of a request's SQL text.
#include <gtest/gtest.h>

#include <string>

#include "skarvel/msgcon.h"

namespace {

// Runs each statement through the classifier on a fresh message and checks the kind, the extracted
// name and the set-current flag together, so that a name or flag wrongly set by a neighbouring
// form is caught too.
TEST(SqlClass, TheFirstWordsGiveTheKind) {
  struct Case {
    std::string sql;
    int session;
    int kind;
    const char* name;  // null: none
    int setCurrent;
  };
  const std::string longWord(120, 'w');
  // Keywords match in either case, while names keep theirs. Some forms need an exact end: "COMMIT
  // WORK NOW" is no commit, and one word after the password turns SET PASSWORD into plain ALTER
  // AUTHORIZATION. Generic forms give their third word as the name, such as "ISOLATION" for
  // SERIALIZABLE. Session 17 yields the made-up name "SESS_17".
  const Case cases[] = {
      {"select * from t", 0, SQL_SELECT, nullptr, 0},
      {"(SELECT 1)", 0, SQL_SELECT, nullptr, 0},
      {"-- note\nSELECT 1", 0, SQL_NONE, nullptr, 0},
      {"COMMIT", 0, SQL_COMMIT, nullptr, 0},
      {"commit work;", 0, SQL_COMMIT, nullptr, 0},
      {"COMMIT  WORK  ;", 0, SQL_COMMIT, nullptr, 0},
      {"COMMIT WORK NOW", 0, SQL_NONE, nullptr, 0},
      {"ROLLBACK TO SAVEPOINT S1", 0, SQL_ROLLBACK, nullptr, 0},
      {"SET UPDATE EXCLUSIVE TO USER1", 0, SQL_UPDATE_EXCLUSIVE, "USER1", 0},
      {"SET UPDATE EXCLUSIVE TO USER1 WAIT", 0, SQL_UPDATE_EXCLUSIVE_WAIT, "USER1", 0},
      {"SET UPDATE KEEP CHANGE SET CURRENT SHUTDOWN WAIT", 0, SQL_KEEP_CHANGE_SHUTDOWN_WAIT, nullptr, 1},
      {"SET UPDATE KEEP CHANGE", 0, SQL_KEEP_CHANGE, nullptr, 0},
      {"SET UPDATE KEEP CHANGE WAIT", 0, SQL_KEEP_CHANGE_WAIT, nullptr, 0},
      {"SET UPDATE KEEP CHANGE NOW", 0, SQL_NONE, nullptr, 0},
      {"SET UPDATE non-persistent to USER1", 0, SQL_NON_PERSISTENT, "USER1", 0},
      {"SET UPDATE NON-PERSISTENT", 0, SQL_NON_PERSISTENT, nullptr, 0},
      {"SET UPDATE PUBLIC", 0, SQL_UPDATE_PUBLIC, nullptr, 0},
      {"SET UPDATE REFRESH USER LIST", 0, SQL_REFRESH_USER_LIST, nullptr, 0},
      {"SET UPDATE UNBIND CONTEXT TO c1", 0, SQL_UNBIND_CONTEXT, "c1", 0},
      {"ALTER SESSION SET CONTEXT UNIQID PRIVATE", 17, SQL_SET_CONTEXT_PRIVATE, "SESS_17", 0},
      {"ALTER SESSION SET CONTEXT c2", 0, SQL_SET_CONTEXT, "c2", 0},
      {"ALTER SESSION DROP CONTEXT c3", 0, SQL_DROP_CONTEXT, "c3", 0},
      {"ALTER SESSION SET ISOLATION", 0, SQL_ALTER_SESSION, "SET", 0},
      {"ALTER AUTHORIZATION USER1 SET PASSWORD x", 0, SQL_SET_PASSWORD, nullptr, 0},
      {"ALTER AUTHORIZATION USER1 SET PASSWORD x y", 0, SQL_ALTER_AUTHORIZATION, "USER1", 0},
      {"ALTER AUTHORIZATION USER1", 0, SQL_ALTER_AUTHORIZATION, "USER1", 0},
      {"ALTER TABLE t ADD c INT", 0, SQL_ALTER, nullptr, 0},
      {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED", 0, SQL_READ_ONLY, nullptr, 0},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", 0, SQL_SET_TRANSACTION, "ISOLATION", 0},
      {"SET TRANSACTION ISOLATION LEVEL EXCLUSIVE", 0, SQL_ISOLATION_EXCLUSIVE, nullptr, 0},
      {"SET TRANSACTION TIMEOUT 5", 0, SQL_SET_TRANSACTION_TIMEOUT, nullptr, 0},
      {"SET SQLOPTIMIZER on", 0, SQL_SET_SQLOPTIMIZER, "on", 0},
      {"set schema s", 0, SQL_SET_SCHEMA, nullptr, 0},
      {"CREATE AUTHORIZATION u", 0, SQL_CREATE_AUTHORIZATION, nullptr, 0},
      {"DROP TABLE t", 0, SQL_DROP, nullptr, 0},
      {"insert into t values (1)", 0, SQL_INSERT, nullptr, 0},
      {"", 0, SQL_NONE, nullptr, 0},
  };
  for (const Case& c : cases) {
    MsgCon* m = MsgConNew(3, 0);
    // The message only borrows the case's text, so the string must outlive it and MsgConFreeThis
    // must not release it.
    m->ClientMsgQv.pcString1 = const_cast<char*>(c.sql.c_str());
    MsgConExtractAndAnalyseSqlStatement(m, c.session);
    EXPECT_EQ(m->SqlType, c.kind) << c.sql;
    EXPECT_EQ(m->KeepChangeSetCurrent, c.setCurrent) << c.sql;
    if (c.name) {
      ASSERT_NE(m->SqlObjectName, nullptr) << c.sql;
      EXPECT_STREQ(m->SqlObjectName, c.name) << c.sql;
    } else {
      EXPECT_EQ(m->SqlObjectName, nullptr) << c.sql;
    }
    // Compares pointers, not text: pSqlStr is the original start, even for "(SELECT 1)" where the
    // first word begins later.
    EXPECT_EQ(m->pSqlStr, m->ClientMsgQv.pcString1);
    MsgConFreeThis(m);
  }
}

TEST(SqlClass, TheTokenizerKeepsItsQuirks) {
  // Eight rows of 99 characters and a terminator: a ninth word is dropped, so the count stops at
  // 8.
  char t[8][100];
  EXPECT_EQ(MsgConTokenizeSql(t, "one two three four five six seven eight nine"), 8);
  EXPECT_STREQ(t[7], "eight");
  std::string longWord = std::string(120, 'w') + " more";
  // The 120 letters are cut into 99 and 20, with one lost at the cut. Three rows are filled but 2
  // is returned, so here the count does not cover the last row.
  EXPECT_EQ(MsgConTokenizeSql(t, longWord.c_str()), 2);
  EXPECT_EQ(std::string(t[0]), std::string(99, 'w'));  // stays, uncounted
  EXPECT_EQ(std::string(t[1]), std::string(20, 'w'));
  EXPECT_STREQ(t[2], "more");
  EXPECT_EQ(MsgConTokenizeSql(t, "a,b 'x' COMMIT; y"), 4);
  EXPECT_STREQ(t[0], "a,b");
  EXPECT_STREQ(t[1], "'x'");
  EXPECT_STREQ(t[2], "COMMIT;");  // inside the text the semicolon stays
  EXPECT_EQ(MsgConTokenizeSql(t, "a  ;b"), 1);  // a ";" after the blanks ends the scan
  // A semicolon that ends the text is dropped from the word, unlike the one in "COMMIT; y".
  EXPECT_EQ(MsgConTokenizeSql(t, "end;"), 1);
  EXPECT_STREQ(t[0], "end");
  // The two bytes of the accented letter and the blank after them form one gap, with no empty word
  // between. In the literal that blank also ends the hex escape, which would otherwise swallow the
  // "a" of "au".
  EXPECT_EQ(MsgConTokenizeSql(t, "caf\xc3\xa9 au lait"), 3);  // bytes above 127 separate
  EXPECT_STREQ(t[0], "caf");
}

}  // namespace
