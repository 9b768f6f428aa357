// Constraint conflicts of the real engine, read back from its conflict
// relation into the diagnostics area, as a client sees them (command 18).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/session/misc/misc.h"

namespace {

using namespace api_test;

// Makes the engine refuse statements that break a constraint, then checks the return code and the
// condition that command 18 reports. condition() flattens the first condition into one line, and
// the tests read it straight after the refused statement, before the rollback. ReferencedKeys
// builds on this: its check() creates a parent and two children for each pair of reference clauses
// and runs a list of statements on the same committed rows. The last test calls the message reader
// itself from inside a request.
class Conflicts : public DbaDb {
 protected:
  // The first condition: "SQLSTATE|table|constraint|message".
  std::string condition() {
    ApiRequest r(18, dba_);
    // With no condition to read the result is empty, so a comparison with an expected condition
    // fails instead of following a missing pointer.
    if (r.run() <= 0) return "";
    const auto* d = static_cast<const diagHeader*>(r.q.pvData1);
    const diagCond* c = d->pstFirstCond;
    // Null names become empty fields, which is why the expected texts contain "||".
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    return std::string(c->acReturnedSqlstate, strnlen(c->acReturnedSqlstate, 6)) + "|" + text(c->pszTableName) +
           "|" + text(c->pszConstraintName) + "|" + text(c->pszMessageText);
  }
};

TEST_F(Conflicts, EachKindBecomesItsCondition) {
  Session u(dba_);
  for (const char* sql : {"CREATE TABLE cp (k INTEGER NOT NULL PRIMARY KEY, v INTEGER)",
                          "CREATE TABLE cc (x INTEGER, CONSTRAINT cc_parent FOREIGN KEY (x) REFERENCES cp (k))",
                          "CREATE TABLE cd (a INTEGER NOT NULL, b INTEGER)", "INSERT INTO cp VALUES (1, 1)",
                          "INSERT INTO cc VALUES (1)", "INSERT INTO cd VALUES (1, 1)", "INSERT INTO cd VALUES (1, 2)"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  // Each case ends in a rollback, which must undo that case alone and not the rows set up here.
  ASSERT_GE(u.commit(), 0);
  struct Case {
    const char* sql;
    int64_t rc;
    const char* condition;
  };
  // Each statement breaks one rule: key 1 is already in cp, cc's row refers to it, 5 and 7 have no
  // parent, and cd holds a = 1 twice. PK00000751 is not declared in the set-up, since cp's primary
  // key has no name there, so that expected text depends on the name the engine gives it.
  const Case cases[] = {
      {"INSERT INTO cp VALUES (1, 2)", -18, "23500|CP||Unique constraint violated\n  Key: PK00000751 (K) = (1)"},
      {"INSERT INTO cp VALUES (NULL, 2)", -86, "22002|CP||A NULL value for a column that is NOT NULL"},
      {"DELETE FROM cp", -146, "23601||CC_PARENT|Delete failed: a foreign key refers to the row"},
      {"UPDATE cc SET x = 5", -146, "23602||CC_PARENT|Update failed: a foreign key refers to the row"},
      {"INSERT INTO cc VALUES (7)", -146, "23603||CC_PARENT|Insert failed: the foreign key has no parent row"},
      {"ALTER TABLE cd ADD CONSTRAINT cd_a UNIQUE (a)", -169,
       "J0203|||Duplicate values in the proposed key\nFailed to add a proposed constraint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(u.command(c.sql), c.rc);
    EXPECT_EQ(condition(), c.condition);
    EXPECT_GE(u.rollback(), 0);
  }
  // Nothing of the refused changes is left.
  EXPECT_EQ(u.rows("SELECT k, v FROM cp"), (Rows{"1|1"}));
  EXPECT_EQ(u.rows("SELECT x FROM cc"), (Rows{"1"}));
}

// ALTER TABLE ... ADD of a foreign key equal to one the table has (same
// parent, same columns in the same order) is refused, whichever way the first
// was declared; another column or another parent is taken.
TEST_F(Conflicts, EqualForeignKeyAddedLaterIsRefused) {
  Session u(dba_);
  for (const char* sql : {"CREATE TABLE fp (k INTEGER NOT NULL PRIMARY KEY)",
                          "CREATE TABLE fq (k INTEGER NOT NULL PRIMARY KEY)",
                          "CREATE TABLE fc (x INTEGER, y INTEGER, CONSTRAINT fc_x FOREIGN KEY (x) REFERENCES fp (k))"})
    ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
  ASSERT_GE(u.commit(), 0);
  // Only the constraint's name differs from fc_x; column, parent and referenced key are the same.
  EXPECT_EQ(u.command("ALTER TABLE fc ADD CONSTRAINT fc_x2 FOREIGN KEY (x) REFERENCES fp (k)"), -284);
  EXPECT_EQ(condition().substr(0, 6), "J0100|");
  EXPECT_GE(u.rollback(), 0);
  EXPECT_GE(u.command("ALTER TABLE fc ADD CONSTRAINT fc_y FOREIGN KEY (y) REFERENCES fp (k)"), 0) << u.diag();
  // x already refers to fp, but a second foreign key on the same column is allowed when the parent
  // is another table.
  EXPECT_GE(u.command("ALTER TABLE fc ADD CONSTRAINT fc_xq FOREIGN KEY (x) REFERENCES fq (k)"), 0) << u.diag();
  ASSERT_GE(u.commit(), 0);
  // Without a column list the reference means fp's primary key k, so this equals fc_y although it
  // is written differently.
  EXPECT_EQ(u.command("ALTER TABLE fc ADD CONSTRAINT fc_y2 FOREIGN KEY (y) REFERENCES fp"), -284);
  EXPECT_GE(u.rollback(), 0);
  // Counts fc_x, fc_y and fc_xq. The query covers the whole database, so a foreign key added by
  // the fixture would change the number.
  EXPECT_EQ(u.rows("SELECT COUNT(*) FROM system.constraints WHERE Type = 'FK'"), (Rows{"3"}));
}

// A parent with two referenced keys (k, the primary key, and u, a unique
// key) or one key referenced twice: each referencing key is enforced,
// whichever key it names. Parent rows (1, 10), (2, 20), (3, 30); c1 holds 1;
// c2 holds 20 when it names u (row 2 is referenced only through the second
// key), else 2. Each statement runs on the committed rows and is undone.
struct KeyCase {
  const char* sql;
  const char* condition;  // "" when the statement succeeds
  // Rows of p are written "k|u" in the order of k; the children have one column each. For a
  // refused statement these are the committed rows.
  Rows p, c1, c2;         // the tables after the statement
};
struct KeySchema {
  const char* c1;  // the children's reference clauses
  const char* c2;
  std::vector<KeyCase> cases;
};

class ReferencedKeys : public Conflicts {
 protected:
  // Runs the cases of one schema. The tables are made anew and dropped at the end, because the
  // next schema uses the same names. A failed ASSERT leaves only this function, so the caller's
  // loop still goes on to its next schema.
  void check(const KeySchema& s) {
    SCOPED_TRACE(std::string(s.c1) + " / " + s.c2);
    Session u(dba_);
    // The order matters: p must exist before the children that refer to it, and its rows before
    // theirs.
    const std::string setup[] = {
        "CREATE TABLE p (k INTEGER NOT NULL PRIMARY KEY, u INTEGER NOT NULL, CONSTRAINT p_u UNIQUE (u))",
        std::string("CREATE TABLE c1 (x INTEGER, CONSTRAINT c1_fk FOREIGN KEY (x) ") + s.c1 + ")",
        std::string("CREATE TABLE c2 (y INTEGER, CONSTRAINT c2_fk FOREIGN KEY (y) ") + s.c2 + ")",
        "INSERT INTO p VALUES (1, 10)", "INSERT INTO p VALUES (2, 20)", "INSERT INTO p VALUES (3, 30)",
        "INSERT INTO c1 VALUES (1)",
        strstr(s.c2, "(k)") ? "INSERT INTO c2 VALUES (2)" : "INSERT INTO c2 VALUES (20)"};
    for (const std::string& sql : setup) ASSERT_GE(u.command(sql), 0) << sql << ": " << u.diag();
    ASSERT_GE(u.commit(), 0);
    for (const KeyCase& c : s.cases) {
      SCOPED_TRACE(c.sql);
      const int64_t rc = u.command(c.sql);
      if (*c.condition) {
        EXPECT_EQ(rc, -146);
        EXPECT_EQ(condition(), c.condition);
        // The rollback comes before the tables are read, so for a refused statement the rows below
        // show the state after undoing it. A successful statement is read while still uncommitted.
        EXPECT_GE(u.rollback(), 0);
      } else {
        EXPECT_GE(rc, 0) << u.diag();
      }
      EXPECT_EQ(u.rows("SELECT k, u FROM p ORDER BY k"), c.p);
      EXPECT_EQ(u.rows("SELECT x FROM c1"), c.c1);
      EXPECT_EQ(u.rows("SELECT y FROM c2"), c.c2);
      // Undoes a successful statement, so that the next case starts from the committed rows again.
      EXPECT_GE(u.rollback(), 0);
    }
    // The children go first, since their foreign keys refer to p.
    for (const char* drop : {"DROP TABLE c2", "DROP TABLE c1", "DROP TABLE p"})
      ASSERT_GE(u.command(drop), 0) << drop << ": " << u.diag();
    ASSERT_GE(u.commit(), 0);
  }
};

// The table field is empty for foreign keys, so the constraint name is what tells which child
// refused.
const char* const kDeleteC1 = "23601||C1_FK|Delete failed: a foreign key refers to the row";
const char* const kDeleteC2 = "23601||C2_FK|Delete failed: a foreign key refers to the row";
const char* const kUpdateC1 = "23602||C1_FK|Update failed: a foreign key refers to the row";
const char* const kUpdateC2 = "23602||C2_FK|Update failed: a foreign key refers to the row";
const Rows kParent = {"1|10", "2|20", "3|30"};

TEST_F(ReferencedKeys, BothKeysOfTheParentRefuseOrCascade) {
  // In the first schema row 2 is referenced only through u = 20, so deleting it or setting u to 21
  // must be refused by c2, while row 3 is free. In the second, changing 20 to 21 carries c2 along,
  // but deleting every row is still refused by c1, which has no cascade.
  const KeySchema schemas[] = {
      {"REFERENCES p (k)",
       "REFERENCES p (u) ON DELETE RESTRICT ON UPDATE RESTRICT",
       {{"DELETE FROM p WHERE k = 2", kDeleteC2, kParent, {"1"}, {"20"}},
        {"DELETE FROM p WHERE k = 1", kDeleteC1, kParent, {"1"}, {"20"}},
        {"DELETE FROM p WHERE k = 3", "", {"1|10", "2|20"}, {"1"}, {"20"}},
        {"UPDATE p SET u = 21 WHERE k = 2", kUpdateC2, kParent, {"1"}, {"20"}},
        {"UPDATE p SET k = 4 WHERE k = 1", kUpdateC1, kParent, {"1"}, {"20"}},
        {"UPDATE p SET u = 31 WHERE k = 3", "", {"1|10", "2|20", "3|31"}, {"1"}, {"20"}}}},
      {"REFERENCES p (k)",
       "REFERENCES p (u) ON DELETE CASCADE ON UPDATE CASCADE",
       {{"DELETE FROM p WHERE k = 2", "", {"1|10", "3|30"}, {"1"}, {}},
        {"UPDATE p SET u = 21 WHERE k = 2", "", {"1|10", "2|21", "3|30"}, {"1"}, {"21"}},
        {"DELETE FROM p", kDeleteC1, kParent, {"1"}, {"20"}}}},
  };
  for (const KeySchema& s : schemas) check(s);
}

TEST_F(ReferencedKeys, BothKeysOfTheParentSetNullOrActTogether) {
  // SET NULL keeps the child's row and clears its value, while CASCADE on delete removes the row.
  // In the last case (1, 10) becomes (11, 11) and (2, 20) becomes (12, 21): c1 follows k from 1 to
  // 11 and c2 follows u from 20 to 21, each by its own key.
  const KeySchema schemas[] = {
      {"REFERENCES p (k)",
       "REFERENCES p (u) ON DELETE SET NULL ON UPDATE SET NULL",
       {{"DELETE FROM p WHERE k = 2", "", {"1|10", "3|30"}, {"1"}, {"NULL"}},
        {"UPDATE p SET u = 21 WHERE k = 2", "", {"1|10", "2|21", "3|30"}, {"1"}, {"NULL"}}}},
      {"REFERENCES p (k) ON DELETE CASCADE ON UPDATE CASCADE",
       "REFERENCES p (u) ON DELETE SET NULL ON UPDATE CASCADE",
       {{"DELETE FROM p", "", {}, {}, {"NULL"}},
        {"UPDATE p SET k = 4 WHERE k = 1", "", {"2|20", "3|30", "4|10"}, {"4"}, {"20"}},
        {"UPDATE p SET k = k + 10, u = u + 1", "", {"11|11", "12|21", "13|31"}, {"11"}, {"21"}}}},
  };
  for (const KeySchema& s : schemas) check(s);
}

TEST_F(ReferencedKeys, BothReferencingKeysOfOneKeyAreEnforced) {
  // Both children refer to k here. Adding 10 to every key could cascade to c1, but c2 still holds
  // 2 and refuses the whole update. With a cascade on both, one statement moves c1 from 1 to 11
  // and c2 from 2 to 12.
  const KeySchema schemas[] = {
      {"REFERENCES p (k) ON DELETE CASCADE ON UPDATE CASCADE",
       "REFERENCES p (k)",
       {{"DELETE FROM p WHERE k = 2", kDeleteC2, kParent, {"1"}, {"2"}},
        {"UPDATE p SET k = k + 10", kUpdateC2, kParent, {"1"}, {"2"}},
        {"DELETE FROM p WHERE k = 1", "", {"2|20", "3|30"}, {}, {"2"}}}},
      {"REFERENCES p (k) ON DELETE CASCADE ON UPDATE CASCADE",
       "REFERENCES p (k) ON DELETE SET NULL ON UPDATE CASCADE",
       {{"DELETE FROM p", "", {}, {}, {"NULL"}},
        {"UPDATE p SET k = k + 10", "", {"11|10", "12|20", "13|30"}, {"11"}, {"12"}}}},
  };
  for (const KeySchema& s : schemas) check(s);
}

// Runs fn inside a request (a test handler of command 20).
std::function<void(envblock*)> gInside;
// A plain function cannot capture a test's locals, so it calls through gInside, which has to be
// set before command 20 runs: calling an empty std::function throws.
int64_t inside(envblock* env, int64_t, int64_t, QueryValues*) {
  gInside(env);
  return 0;
}

// Looks up a known and an unknown SQLSTATE, each with and without an open database, and checks
// that the session's database and sysman value are the same afterwards.
TEST_F(Conflicts, TheMessageReaderKeepsTheSessionAsItWas) {
  struct Case {
    const char* sqlstate;
    bool closed;  // no database open: the reader opens the system database
    int64_t code;
    const char* text;  // the message, or errvl1 after a raise
  };
  // ZZZZZ has no message, so the reader raises -280 and the state itself is found in errvl1.
  const Case cases[] = {
      {"23500", false, 0, "Unique constraint violated"},
      {"23500", true, 0, "Unique constraint violated"},
      {"ZZZZZ", false, -280, "ZZZZZ"},
      {"ZZZZZ", true, -280, "ZZZZZ"},
  };
  // A second session of the DBA that opens no database.
  const int64_t closed = server_->login("DBA", "");
  ASSERT_GE(closed, 0) << server_->hard();
  ApiTestHandler h(20, inside);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sqlstate) + (c.closed ? " closed" : " open"));
    // The start values make the checks fail if the handler does not run: -2 and -3 differ, sysman
    // is not 0, and hCtxAfter is not negative.
    int64_t code = 0, curdb = -2, curdbAfter = -3, sysmanAfter = -1, hCtxAfter = 0;
    std::string text;
    // Captures this pass's locals by reference, so it is set again for each case and may run only
    // during the request below.
    gInside = [&](envblock* env) {
      curdb = env->curdb;
      // Starts from 0, so that a right raised for the read and left in place would show up in
      // sysmanAfter.
      env->sysman = 0;
      char out[DIAG_TEXT_SIZE] = "";
      excStatus_t st;
      excTry(
          env->exceptions, st, [&] { diagLookupMessage(env, c.sqlstate, out, sizeof out); },
          [&](excStatus_t& s) {
            // The code is derived from peType and so must be taken before the next statement
            // clears it.
            code = XResExceptionCode(env, s.peType);
            s.peType = nullptr;
          },
          excNoFinally);
      text = code ? env->errvl1 : out;
      curdbAfter = env->curdb;
      sysmanAfter = env->sysman;
      hCtxAfter = env->xactive->hCtx;
    };
    ApiRequest r(20, c.closed ? closed : dba_);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(text, c.text);
    // Confirms the premise of the case: a session that opened no database has a negative curdb.
    EXPECT_EQ(curdb < 0, c.closed);
    EXPECT_EQ(curdbAfter, curdb);
    EXPECT_EQ(sysmanAfter, 0);
    if (c.closed) {
      EXPECT_LT(hCtxAfter, 0);  // the engine connection made for the read is gone
    }
  }
  // The session's database is still usable.
  Session u(dba_);
  EXPECT_EQ(u.rows("SELECT COUNT(*) FROM system.errors WHERE sqlState = '23500'"), (Rows{"1"}));
}

}  // namespace
