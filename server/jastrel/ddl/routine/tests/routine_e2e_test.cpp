// CALL and RECOMPILE end to end: requests through the real dispatch over
// the real layers and engine, on a database holding a routine row as a
// converted catalog does (written by the DBA in the shape the dictionary's
// own insert gives it: state 'U', no image), since this system creates no
// routine itself. Without an image a CALL that passes its checks fails in
// the run with the dictionary's catalog error (-76); a refused one fails
// before.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"

namespace {

using namespace api_test;

constexpr int64_t kRoutine = 7001;

// The build runs this one after linking, so that the tests find the seed.
TEST(Seed, IsMadeOnce) {
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(seedFolder()) / ".." / "ready"));
}

class RoutineEndToEnd : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure()) return;
    Server& s = *server_;
    dba_ = s.login("DBA", "");
    ASSERT_GE(dba_, 0) << s.hard();
    ASSERT_GE(s.open(dba_), 0) << s.hard();
    Session admin(dba_);
    for (const char* sql : {"CREATE AUTHORIZATION alice /Pw1", "CREATE AUTHORIZATION bob /Pw2"})
      ASSERT_GE(admin.command(sql), 0) << sql << ": " << admin.diag();
    ASSERT_GE(admin.commit(), 0);
    alice_ = s.login("alice", "Pw1");
    ASSERT_GE(alice_, 0) << s.hard();
    ASSERT_GE(s.open(alice_), 0) << s.hard();
    Session alice(alice_);
    ASSERT_GE(alice.command("CREATE SCHEMA alice"), 0) << alice.diag();
    ASSERT_GE(alice.commit(), 0);
    ASSERT_GE(alice.command("SET SCHEMA alice"), 0) << alice.diag();
    bob_ = s.login("bob", "Pw2");
    ASSERT_GE(bob_, 0) << s.hard();
    ASSERT_GE(s.open(bob_), 0) << s.hard();
  }
  // Alice's procedure alice.r (alice its creator) with its creating text
  // of one 80-character line.
  void plant() {
    Session admin(dba_);
    const Rows ids = admin.rows(
        "SELECT S.SchemaId, A.AuthId FROM system.schemas S, system.authorizations A WHERE S.Name = 'ALICE' AND "
        "A.Name = 'ALICE'");
    ASSERT_EQ(ids.size(), 1u) << (ids.empty() ? "" : ids[0]);
    const size_t bar = ids[0].find('|');
    const std::string schema = ids[0].substr(0, bar), creator = ids[0].substr(bar + 1), id = std::to_string(kRoutine);
    std::string line = "CREATE PROCEDURE r () BEGIN END";
    line.resize(80, ' ');
    for (const std::string& sql :
         {"INSERT INTO system.routines VALUES ('R', " + schema + ", " + id + ", 'P', 'U', NULL, NULL, " + creator +
              ", CURRENT TIMESTAMP)",
          "INSERT INTO system.routinestmts VALUES (" + id + ", 1, '" + line + "')"})
      ASSERT_GE(admin.command(sql), 0) << sql << ": " << admin.diag();
    ASSERT_GE(admin.commit(), 0);
  }
  // A statement's outcome: its answer, or its code and first condition.
  static std::string attempt(Session& s, const std::string& sql) {
    const int64_t rc = s.command(sql);
    if (rc < 0) {
      const std::string d = std::to_string(rc) + " " + s.diag();
      s.rollback();
      return d;
    }
    s.commit();
    return std::to_string(rc);
  }
  int64_t dba_ = -1, alice_ = -1, bob_ = -1;
};

constexpr const char* kRan = "-76";  // the run reached: no image
constexpr const char* kNoRight = "-91 54500";

TEST_F(RoutineEndToEnd, CallAndRecompileCheckTheCallersRights) {
  Session alice(alice_), bob(bob_), admin(dba_);
  plant();
  if (HasFatalFailure()) return;
  struct Step {
    Session* who;
    const char* sql;
    const char* want;  // the start of the outcome
  };
  const std::vector<Step> steps = {
      {&alice, "CALL nosuch ()", "-265 54508"},
      {&alice, "CALL r (1)", "-415"},
      // The creator; alice's current schema is her own.
      {&alice, "CALL alice.r ()", kRan},
      {&alice, "CALL r ()", kRan},
      // Another user: neither EXECUTE nor the creator's rights.
      {&bob, "CALL alice.r ()", kNoRight},
      {&bob, "RECOMPILE alice.r", kNoRight},
      {&admin, "CALL alice.r ()", kRan},
      {&alice, "GRANT EXECUTE ON PROCEDURE alice.r TO bob", "10015"},
      {&bob, "CALL alice.r ()", kRan},
      {&bob, "RECOMPILE alice.r", kNoRight},
      // The creator's RECOMPILE re-creates the routine from its text: it
      // now has an image and runs.
      {&alice, "RECOMPILE alice.r", "10067"},
      {&alice, "CALL alice.r ()", "10064"},
      {&admin, "SELECT COUNT(*) FROM system.routinestmts WHERE RoutineId = 7001", "0"},
      {&admin, "SELECT Name, state FROM system.routines WHERE Name = 'R'", "R|A"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.sql);
    std::string got;
    if (strncmp(st.sql, "SELECT", 6) == 0) {
      const Rows rows = st.who->rows(st.sql);
      ASSERT_EQ(rows.size(), 1u);
      got = rows[0];
    } else {
      got = attempt(*st.who, st.sql);
    }
    EXPECT_EQ(got.substr(0, strlen(st.want)), st.want) << got;
  }
}

// A user's own routines: created, called for their effect, dropped.
TEST_F(RoutineEndToEnd, CreateCallAndDropProcedures) {
  Session alice(alice_), bob(bob_);
  const std::vector<std::pair<Session*, std::string>> steps = {
      {&alice, "CREATE TABLE t (k INTEGER, v VARCHAR(20))"},
      {&alice, "CREATE PROCEDURE e () BEGIN END"},
      {&alice, "CREATE PROCEDURE fill () BEGIN DECLARE i INTEGER DEFAULT 0; WHILE :i < 3 DO "
               "INSERT INTO t VALUES (:i, 'row'); SET i = :i + 1; END WHILE; END"},
      {&alice, "CALL e ()"},
      {&alice, "CALL fill ()"},
  };
  for (const auto& [who, sql] : steps) EXPECT_EQ(attempt(*who, sql).substr(0, 3), "100") << sql;
  EXPECT_EQ(alice.rows("SELECT COUNT(*), SUM(k), MAX(v) FROM t"), Rows{"3|3|row"});
  // Stored upper-cased with the creating text, as RECOMPILE reads it.
  Session admin(dba_);
  EXPECT_EQ(admin.rows("SELECT R.Name, S.lineNo FROM system.routines R, system.routinestmts S WHERE "
                       "R.RoutineId = S.RoutineId AND R.Name = 'FILL' ORDER BY 2"),
            (Rows{"FILL|1", "FILL|2"}));
  // Another user may not create in alice's schema, nor drop her routine.
  EXPECT_EQ(attempt(bob, "CREATE PROCEDURE alice.x () BEGIN END").substr(0, 10), "-169 54500");
  EXPECT_EQ(attempt(bob, "DROP PROCEDURE alice.fill").substr(0, 9), "-91 54500");
  EXPECT_EQ(attempt(alice, "RECOMPILE fill"), "10067");
  EXPECT_EQ(attempt(alice, "CALL fill ()"), "10064");
  EXPECT_EQ(alice.rows("SELECT COUNT(*) FROM t"), Rows{"6"});
  EXPECT_EQ(attempt(alice, "DROP PROCEDURE fill"), "10065");
  EXPECT_EQ(attempt(alice, "CALL fill ()").substr(0, 10), "-265 54508");
  admin.commit();
  EXPECT_EQ(admin.rows("SELECT COUNT(*) FROM system.routines WHERE Name = 'FILL'"), Rows{"0"});
  // Arguments: constants converted to the parameters' types, in order;
  // arithmetic over the routine's variables.
  for (const char* sql :
       {"CREATE TABLE u (a INTEGER, b VARCHAR(20), c DECIMAL(10,2))",
        "CREATE PROCEDURE put (IN a INTEGER, IN b VARCHAR(20), IN c DECIMAL(10,2)) BEGIN DECLARE j INTEGER "
        "DEFAULT 2; SET j = :j * :a; INSERT INTO u VALUES (:j, :b, :c); END",
        "CREATE PROCEDURE pi (IN a INTEGER) INSERT INTO u VALUES (:a, 'i', 1)", "CALL pi (5)",
        "CREATE PROCEDURE pv (IN a VARCHAR(20)) INSERT INTO u VALUES (6, :a, 1)", "CALL pv ('vv')",
        "CREATE PROCEDURE pd (IN a DECIMAL(10,2)) INSERT INTO u VALUES (7, 'd', :a)", "CALL pd (1.5)",
        "CREATE PROCEDURE pj (IN a INTEGER) BEGIN DECLARE j INTEGER DEFAULT 2; SET j = :j * :a; INSERT INTO u VALUES (:j, 'j', 1); END", "CALL pj (5)",
        "CALL put (21, 'hello', 7.5)", "CALL put (-1, 'x', 2)", "CALL put (0, '', -0.125)"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 3), "100") << sql;
  // As the same values inserted by SQL show them.
  EXPECT_GE(attempt(alice, "INSERT INTO u VALUES (99, 'sql', 7.5)"), "1");
  EXPECT_EQ(alice.rows("SELECT a, b, c FROM u ORDER BY 1"),
            (Rows{"-2|x|2", "0||-0.13", "5|i|1", "6|vv|1", "7|d|1.5", "10|j|1", "42|hello|7.5", "99|sql|7.5"}));
  EXPECT_EQ(attempt(alice, "CALL put (1, 'x')").substr(0, 10), "-169 0A000");
  EXPECT_EQ(attempt(alice, "CALL put (1, 'x', 1, 2)").substr(0, 4), "-415");
  EXPECT_EQ(attempt(alice, "CALL put (1 + 1, 'x', 1)").substr(0, 10), "-169 0A000");
  // A text of several lines with a quote in a literal, stored and read
  // back by RECOMPILE as it was written.
  for (const char* sql : {"CREATE PROCEDURE quote () BEGIN INSERT INTO u VALUES (100, 'it''s', 0); "
                          "INSERT INTO u VALUES (101, 'a,b;c', 1); END",
                          "RECOMPILE quote", "CALL quote ()"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 3), "100") << sql;
  EXPECT_EQ(alice.rows("SELECT b FROM u WHERE a >= 100 ORDER BY a"), (Rows{"it's", "a,b;c"}));
  // The name is free again.
  EXPECT_EQ(attempt(alice, "CREATE PROCEDURE fill () BEGIN END"), "10062");
}

// A new database holds the system procedures the dispatch runs by name,
// compiled, each of one INTEGER parameter; they run.
TEST_F(RoutineEndToEnd, TheSystemProceduresAreCompiledAtCreation) {
  Session admin(dba_);
  EXPECT_EQ(admin.rows("SELECT R.Name, R.state, COUNT(*) FROM system.routines R, system.schemas S, "
                       "system.routineparms P, system.blobs B WHERE R.SchemaId = S.SchemaId AND S.Name = 'SYSTEM' "
                       "AND P.RoutineId = R.RoutineId AND B.BlobId = R.exec GROUP BY R.Name, R.state ORDER BY 1"),
            (Rows{"DDLCRTALIAS|A|1", "DDLCRTSYNONYM|A|1", "DDLDROPALIAS|A|1", "DDLDROPLOCATION|A|1",
                  "DDLDROPSYNONYM|A|1"}));
  EXPECT_EQ(attempt(admin, "CALL SYSTEM.ddlCrtSynonym (1)"), "10064");
}

// Handlers of the general conditions, run: SQLEXCEPTION takes a run-time
// error, NOT FOUND a SELECT INTO without a row, an EXIT handler leaves its
// block; a specific SQLSTATE goes before SQLEXCEPTION.
TEST_F(RoutineEndToEnd, HandlersOfGeneralConditionsRun) {
  Session alice(alice_);
  for (const char* sql : {
           "CREATE TABLE log (step INTEGER, what VARCHAR(20))",
           "CREATE PROCEDURE h (IN z INTEGER) BEGIN DECLARE r INTEGER DEFAULT 0; DECLARE v INTEGER; "
           "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET r = :r + 10; "
           "DECLARE CONTINUE HANDLER FOR NOT FOUND SET r = :r + 100; "
           "SET v = 1 / :z; INSERT INTO log VALUES (:r, 'exception'); "
           "SELECT step INTO v FROM log WHERE step = -5; INSERT INTO log VALUES (:r, 'not found'); "
           "SELECT step INTO v FROM log WHERE what = 'exception'; INSERT INTO log VALUES (:r, 'found'); END",
           "CREATE PROCEDURE x (IN z INTEGER) BEGIN DECLARE v INTEGER; "
           "b: BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION INSERT INTO log VALUES (1, 'exit'); "
           "SET v = 1 / :z; INSERT INTO log VALUES (2, 'not reached'); END b; "
           "INSERT INTO log VALUES (3, 'after'); END",
           "CALL h (0)", "CALL x (0)"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 3), "100") << sql;
  EXPECT_EQ(alice.rows("SELECT step, what FROM log ORDER BY 1, 2"),
            (Rows{"1|exit", "3|after", "10|exception", "110|found", "110|not found"}));
  // Without a handler the error ends the call.
  EXPECT_EQ(attempt(alice, "CREATE PROCEDURE n (IN z INTEGER) BEGIN DECLARE v INTEGER; SET v = 1 / :z; END"),
            "10062");
  EXPECT_EQ(attempt(alice, "CALL n (0)").substr(0, 1), "-");
}

// A function: created, called in a routine; a query's call of it is
// refused (no column operation runs a stored function), as is CALL; dropped.
TEST_F(RoutineEndToEnd, AFunctionRunsInARoutine) {
  Session alice(alice_);
  for (const char* sql : {"CREATE TABLE n (k INTEGER)", "INSERT INTO n VALUES (4)",
                          "CREATE FUNCTION twice (IN a INTEGER) RETURNS INTEGER RETURN :a * 2"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 1), "1") << sql;
  EXPECT_EQ(attempt(alice, "SELECT twice(k) + 1 FROM n").substr(0, 9), "-64 0A000");
  EXPECT_EQ(attempt(alice, "SELECT k FROM n WHERE twice(k) = 8").substr(0, 9), "-64 0A000");
  // A variable argument and an expression argument.
  for (const char* sql : {"CREATE PROCEDURE use (IN a INTEGER) BEGIN DECLARE r INTEGER; SET r = twice(:a) + 1; "
                          "INSERT INTO n VALUES (:r); SET r = twice(:a + 1); INSERT INTO n VALUES (:r); END",
                          "CALL use (10)"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 3), "100") << sql;
  EXPECT_EQ(alice.rows("SELECT k FROM n ORDER BY 1"), (Rows{"4", "21", "22"}));
  EXPECT_EQ(attempt(alice, "CALL twice (1)").substr(0, 10), "-169 0A000");
  EXPECT_EQ(attempt(alice, "DROP FUNCTION twice"), "10065");
}

// IF with ELSE, simple CASE with two WHENs and no ELSE (each WHEN and
// none), REPEAT and LOOP with LEAVE, run.
TEST_F(RoutineEndToEnd, CompoundStatementsRun) {
  Session alice(alice_);
  for (const char* sql : {
           "CREATE TABLE c (a INTEGER, what VARCHAR(10))",
           "CREATE PROCEDURE pick (IN a INTEGER) BEGIN DECLARE n INTEGER DEFAULT 0; "
           "IF :a > 1 THEN INSERT INTO c VALUES (:a, 'big'); ELSE INSERT INTO c VALUES (:a, 'small'); END IF; "
           "CASE :a WHEN 1 THEN INSERT INTO c VALUES (:a, 'one'); WHEN 2 THEN INSERT INTO c VALUES (:a, 'two'); "
           "END CASE; REPEAT SET n = :n + 1; UNTIL :n >= :a END REPEAT; INSERT INTO c VALUES (:n, 'repeat'); "
           "l: LOOP SET n = :n + 10; IF :n > 25 THEN LEAVE l; END IF; END LOOP l; "
           "INSERT INTO c VALUES (:n, 'loop'); END",
           "CALL pick (1)", "CALL pick (2)", "CALL pick (3)"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 3), "100") << sql;
  EXPECT_EQ(alice.rows("SELECT a, what FROM c ORDER BY 1, 2"),
            (Rows{"1|one", "1|repeat", "1|small", "2|big", "2|repeat", "2|two", "3|big", "3|repeat", "31|loop",
                  "32|loop", "33|loop"}));
}

// GET DIAGNOSTICS in a handler: the failing step's condition, read into
// the diagnostics area's items.
TEST_F(RoutineEndToEnd, GetDiagnosticsReadsTheHandledCondition) {
  Session alice(alice_);
  for (const char* sql : {
           "CREATE TABLE g (n INTEGER, m VARCHAR(200))",
           "CREATE PROCEDURE gd (IN z INTEGER) BEGIN DECLARE v INTEGER; DECLARE d DIAGNOSTICS; "
           "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION GET DIAGNOSTICS EXCEPTION 1 d.MESSAGE_TEXT, d.RETURNED_SQLSTATE; "
           "SET v = 1 / :z; INSERT INTO g VALUES (1, :d.RETURNED_SQLSTATE); INSERT INTO g VALUES (2, :d.MESSAGE_TEXT); END",
           "CALL gd (0)"})
    EXPECT_EQ(attempt(alice, sql).substr(0, 3), "100") << sql;
  EXPECT_EQ(alice.rows("SELECT n, m FROM g ORDER BY 1"), (Rows{"1|22012", "2|expression evaluation error"}));
}

// CREATE SCHEMA with a procedure among its elements.
TEST_F(RoutineEndToEnd, ASchemaElementIsAProcedure) {
  Session admin(dba_);
  EXPECT_EQ(attempt(admin, "CREATE SCHEMA s2 CREATE TABLE x (a INTEGER) "
                           "CREATE PROCEDURE px () INSERT INTO s2.x VALUES (7)").substr(0, 3), "100");
  EXPECT_EQ(attempt(admin, "CALL s2.px ()"), "10064");
  EXPECT_EQ(admin.rows("SELECT a FROM s2.x"), Rows{"7"});
}

}  // namespace
