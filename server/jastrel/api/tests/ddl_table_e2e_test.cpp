// Table DDL end to end through the request entry over the real layers:
// CREATE TABLE with its catalog rows kept over a restart and its keys and
// checks enforced, views read and dropped over a restart, CREATE TABLE AS
// SELECT filled or undone, ALTER TABLE's new column and checks.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepbgmj.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace api_test;

TEST(Seed, IsMadeOnce) { EXPECT_FALSE(seedFolder().empty()); }

// The DBA logged in on the database, with its session.
class TableDdl : public RealDb {
 protected:
  void SetUp() override {
    RealDb::SetUp();
    if (HasFatalFailure()) return;
    login();
  }
  void login() {
    dba_ = server_->login("DBA", "");
    ASSERT_GE(dba_, 0) << server_->hard();
    ASSERT_GE(server_->open(dba_), 0) << server_->hard();
    s_ = std::make_unique<Session>(dba_);
  }
  void restart() {
    s_.reset();
    server_->restart();
    ASSERT_FALSE(HasFatalFailure());
    login();
  }
  // A statement's result code, and its first condition when it failed.
  std::string run(const std::string& sql) {
    const int64_t rc = s_->command(sql);
    return rc < 0 ? std::to_string(rc) + " " + s_->diag() : std::to_string(rc);
  }
  // The statements of a script, each expected to succeed.
  void runAll(const std::vector<std::string>& sqls) {
    for (const std::string& sql : sqls) ASSERT_GE(s_->command(sql), 0) << sql << ": " << s_->diag();
  }
  std::string tableId(const std::string& schema, const std::string& name) {
    const Rows r = s_->rows("SELECT T.TableId FROM system.tables T, system.schemas S WHERE T.SchemaId = S.SchemaId "
                            "AND S.Name = '" + schema + "' AND T.Name = '" + name + "'");
    return r.size() == 1 ? r[0] : "";
  }
  Rows rows(const std::string& sql) { return s_->rows(sql); }
  int64_t dba_ = -1;
  std::unique_ptr<Session> s_;
};

// The four columns' rows after a restart; the NOT NULL key and a check
// refuse their rows and leave none.
TEST_F(TableDdl, CreateTableKeepsItsRowsOverARestartAndEnforcesItsConstraints) {
  ASSERT_EQ(run("CREATE SCHEMA s"), "10066");
  EXPECT_EQ(run("CREATE TABLE s.t (id INTEGER PRIMARY KEY, name VARCHAR(20) CONSTRAINT nn_name NOT NULL, "
                "qty DECIMAL(9,2) DEFAULT 0, note CHAR(5))"),
            "10006");
  EXPECT_EQ(run("CREATE TABLE s.c (id INTEGER PRIMARY KEY, name VARCHAR(20) CONSTRAINT nn_c NOT NULL, "
                "qty DECIMAL(9,2) DEFAULT 0 CHECK (qty >= 0), note CHAR(5))"),
            "10006");
  ASSERT_GE(s_->commit(), 0);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  const std::string id = tableId("S", "T");
  ASSERT_NE(id, "");
  EXPECT_EQ(rows("SELECT ColNo, Datatype, Length, Scale FROM system.columns WHERE TableId = " + id + " ORDER BY ColNo"),
            (Rows{"1|2|8|0", "2|9|20|0", "3|8|9|2", "4|6|5|0"}));
  struct Case {
    const char* sql;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO s.t VALUES (1, NULL, 1, 'x')", "-86 22002 T: A NULL value for a column that is NOT NULL"},
      {"INSERT INTO s.t (id, name) VALUES (2, 'b')", "10007"},
      {"INSERT INTO s.t (id, name) VALUES (2, 'c')", "-18 23500 T: Unique constraint violated"},
      {"INSERT INTO s.c VALUES (1, 'a', -1, 'x')", "-144 23700"},
      {"INSERT INTO s.c VALUES (2, 'b', 0, 'y')", "10007"},
      {"UPDATE s.c SET qty = qty - 1", "-144 23700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(run(c.sql).substr(0, c.want.size()), c.want) << s_->diag();
  }
  EXPECT_EQ(rows("SELECT id, name, qty, note FROM s.t"), (Rows{"2|b|0|NULL"})) << "the default filled qty";
  EXPECT_EQ(rows("SELECT id, qty FROM s.c"), (Rows{"2|0"})) << "the refused rows left none";
}

// A table without keys or checks begins no statement unit of its own: its
// failure in the third column (a NOT NULL constraint name the first took)
// leaves no row of it behind the request.
TEST_F(TableDdl, AKeylessTableFailingInItsThirdColumnLeavesNoRow) {
  const Rows before = rows("SELECT COUNT(*) FROM system.columns");
  EXPECT_EQ(run("CREATE TABLE kl (a INTEGER CONSTRAINT taken NOT NULL, b INTEGER, c INTEGER CONSTRAINT taken NOT NULL, "
                "d INTEGER)")
                .substr(0, 9),
            "-18 J0400");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.tables WHERE Name = 'KL'"), (Rows{"0"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.columns"), before);
  EXPECT_EQ(run("SELECT * FROM kl").substr(0, 3), "-28");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("CREATE TABLE kl (a INTEGER, b INTEGER)"), "10006") << "the name is free";
}

// A view answers its rows, also after COMMIT and a restart; a table a view
// reads is not dropped, and CASCADE drops the views on it and on them.
TEST_F(TableDdl, ViewsOverARestartAndDroppedWithTheirTable) {
  runAll({"CREATE TABLE t (a INTEGER, b VARCHAR(5))", "INSERT INTO t VALUES (1, 'x')", "INSERT INTO t VALUES (2, 'y')",
          "INSERT INTO t VALUES (3, 'z')"});
  EXPECT_EQ(run("CREATE VIEW v AS SELECT a FROM t WHERE a > 1"), "10013");
  EXPECT_EQ(rows("SELECT * FROM v ORDER BY a"), (Rows{"2", "3"}));
  ASSERT_GE(s_->commit(), 0);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(rows("SELECT * FROM v ORDER BY a"), (Rows{"2", "3"}));
  runAll({"CREATE VIEW w AS SELECT a FROM v WHERE a < 3"});
  EXPECT_EQ(rows("SELECT a FROM w"), (Rows{"2"}));
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("DROP TABLE t").substr(0, 10), "-397 90310");
  ASSERT_GE(s_->rollback(), 0);
  EXPECT_EQ(run("DROP TABLE t CASCADE"), "10010");
  ASSERT_GE(s_->commit(), 0);
  for (const char* name : {"T", "V", "W"})
    EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM system.tables WHERE Name = '") + name + "'"), (Rows{"0"})) << name;
  EXPECT_EQ(run("SELECT * FROM w").substr(0, 3), "-28");
}

// CREATE TABLE AS SELECT fills the new table; one failing in its fill
// leaves neither the table nor any catalog row of it.
TEST_F(TableDdl, CreateTableAsSelectFillsOrLeavesNothing) {
  runAll({"CREATE TABLE t (a INTEGER, b VARCHAR(5))", "INSERT INTO t VALUES (1, 'x')", "INSERT INTO t VALUES (2, 'y')",
          "INSERT INTO t VALUES (3, 'z')"});
  EXPECT_EQ(run("CREATE TABLE t2 AS SELECT a, b FROM t WHERE a > 1"), "10009");
  EXPECT_EQ(s_->last().stApiCA.lRowCount, 2);
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM t2"), (Rows{"2"}));
  EXPECT_EQ(rows("SELECT a, b FROM t2 ORDER BY a"), (Rows{"2|y", "3|z"}));

  runAll({"CREATE DOMAIN d INTEGER DEFAULT 7", "CREATE TABLE td (a d)", "INSERT INTO td VALUES (4)"});
  ASSERT_GE(s_->commit(), 0);
  const Rows counts = rows("SELECT (SELECT COUNT(*) FROM system.tables), (SELECT COUNT(*) FROM system.columns), "
                           "(SELECT COUNT(*) FROM system.defaults)");
  const std::string failed = run("CREATE TABLE t3 AS SELECT a, 1 / (a - a) AS z FROM td");
  EXPECT_EQ(failed.substr(0, 1), "-") << failed;
  EXPECT_NE(failed.find("22012"), std::string::npos) << failed;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.tables WHERE Name = 'T3'"), (Rows{"0"}));
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM system.tables), (SELECT COUNT(*) FROM system.columns), "
                 "(SELECT COUNT(*) FROM system.defaults)"),
            counts);
  EXPECT_EQ(run("SELECT * FROM t3").substr(0, 3), "-28");
}

// ALTER TABLE: a new column's default fills the old rows; a check the rows
// violate is refused and leaves the table taking such rows.
TEST_F(TableDdl, AlterTableAddsAColumnWithItsDefaultAndRefusesAViolatedCheck) {
  runAll({"CREATE TABLE t (a INTEGER, b VARCHAR(5))", "INSERT INTO t VALUES (1, 'x')", "INSERT INTO t VALUES (2, 'y')"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 5"), "10005");
  EXPECT_EQ(rows("SELECT a, c FROM t ORDER BY a"), (Rows{"1|5", "2|5"}));
  EXPECT_EQ(run("INSERT INTO t (a) VALUES (3)"), "10007");
  EXPECT_EQ(rows("SELECT c FROM t WHERE a = 3"), (Rows{"5"}));
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("ALTER TABLE t ADD CONSTRAINT ck CHECK (a > 100)").substr(0, 10), "-144 23700");
  ASSERT_GE(s_->rollback(), 0);
  EXPECT_EQ(run("INSERT INTO t VALUES (1, 'z', 6)"), "10007");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM t WHERE a = 1"), (Rows{"2"}));
  // A check the rows meet holds for later rows, also once a later ALTER
  // has marked its plan for recompiling.
  EXPECT_EQ(run("ALTER TABLE t ADD CONSTRAINT pos CHECK (a > 0)"), "10005");
  EXPECT_EQ(run("INSERT INTO t (a) VALUES (-1)").substr(0, 10), "-144 23700");
  EXPECT_EQ(run("ALTER TABLE t ADD COLUMN e INTEGER"), "10005");
  EXPECT_EQ(run("INSERT INTO t (a) VALUES (-2)").substr(0, 10), "-144 23700");
  EXPECT_EQ(run("ALTER TABLE t DISABLE CONSTRAINT pos"), "10005");
  EXPECT_EQ(run("ALTER TABLE t ENABLE CONSTRAINT pos"), "10005") << "its marked plan compiled again";
  EXPECT_EQ(run("INSERT INTO t (a, e) VALUES (7, 8)"), "10007");
  EXPECT_EQ(rows("SELECT a, c, e FROM t WHERE a > 2 ORDER BY a"), (Rows{"3|5|NULL", "7|5|8"}));
}

// Partition views over local tables: the rows of every partition through
// the view, the partition rows, an ALTER that reaches every partition and
// makes the view again, and the drops.
TEST_F(TableDdl, PartitionViewsOverLocalTablesAreReadAlteredAndDropped) {
  auto idOf = [&](const char* name) {
    const Rows r = rows(std::string("SELECT TableId FROM system.tables WHERE Name = '") + name + "'");
    return r.size() == 1 ? r[0] : std::string();
  };
  runAll({"CREATE TABLE pa (k INTEGER, n VARCHAR(10))", "CREATE TABLE pb (k INTEGER, n VARCHAR(10))",
          "INSERT INTO pa VALUES (1, 'O''Neil')", "INSERT INTO pb VALUES (20, 'b')", "INSERT INTO pb VALUES (30, 'c')"});
  ASSERT_EQ(run("CREATE VIEW rr PARTITION BY ROUND ROBIN (PARTITION pa PARTITION pb)"), "10089");
  ASSERT_EQ(run("CREATE PARTITION TABLE rg (x, y) PARTITION BY RANGE (x) "
                "(PARTITION pa VALUES LESS THAN 'O''Neil' PARTITION pb)"),
            "10089");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM rr"), (Rows{"3"}));
  EXPECT_EQ(rows("SELECT x, y FROM rg ORDER BY x"), (Rows{"1|O'Neil", "20|b", "30|c"}));
  const std::string rg = idOf("RG");
  ASSERT_NE(rg, "");
  EXPECT_EQ(rows("SELECT P.Type, T.PartSeq, T.Value FROM system.partitions P, system.partitiontabs T WHERE "
                 "P.PartitionId = T.PartitionId AND P.ViewId = " + rg + " ORDER BY T.PartSeq"),
            (Rows{"RA|1|O'Neil", "RA|2|NULL"}));
  EXPECT_EQ(rows("SELECT C.Colno, C.KeySeq FROM system.partitions P, system.partitioncols C WHERE "
                 "P.PartitionId = C.PartitionId AND P.ViewId = " + rg),
            (Rows{"1|1"}));
  EXPECT_EQ(run("CREATE VIEW rx PARTITION BY HASH (k) (PARTITION pa VALUES LESS THAN '1' PARTITION pb)").substr(0, 9),
            "-20 90250");
  EXPECT_EQ(run("CREATE VIEW rx PARTITION BY HASH (k, K) (PARTITION pa PARTITION pb)").substr(0, 9), "-20 90250");
  EXPECT_EQ(idOf("RX"), "") << "the view made before the key's refusal is gone";

  ASSERT_GE(s_->commit(), 0);
  const std::string rr = idOf("RR");
  EXPECT_EQ(run("ALTER TABLE rr ADD COLUMN c INTEGER"), "10005");
  EXPECT_EQ(rows("SELECT COUNT(c) FROM pa"), (Rows{"0"})) << "every partition has the column";
  EXPECT_EQ(rows("SELECT COUNT(c) FROM pb"), (Rows{"0"}));
  EXPECT_EQ(run("INSERT INTO pb VALUES (40, 'd', 4)"), "10007");
  EXPECT_EQ(rows("SELECT k, c FROM rr WHERE c IS NOT NULL"), (Rows{"40|4"})) << "the view made again has it";
  const std::string again = idOf("RR");
  EXPECT_NE(again, rr);
  EXPECT_EQ(rows("SELECT Type FROM system.partitions WHERE ViewId = " + again), (Rows{"RR"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.partitions WHERE ViewId = " + rr), (Rows{"0"}));
  ASSERT_GE(s_->commit(), 0);

  EXPECT_EQ(run("DROP VIEW rr"), "10014");
  EXPECT_EQ(run("DROP VIEW rg"), "10014");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.partitions"), (Rows{"0"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.partitiontabs"), (Rows{"0"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM pb"), (Rows{"3"})) << "the tables stay";
}

// A check's plan compiled again after a rename and a restart still counts
// the renamed table's rows, not those of a new table under the old name.
TEST_F(TableDdl, ARenamedTablesCheckKeepsToItsTable) {
  runAll({"CREATE TABLE rt (a INTEGER, CONSTRAINT cka CHECK (a > 0))", "INSERT INTO rt VALUES (1)",
          "RENAME TABLE rt TO ru", "CREATE TABLE rt (a INTEGER)", "INSERT INTO rt VALUES (-5)",
          "ALTER TABLE ru DISABLE CONSTRAINT cka"});
  ASSERT_GE(s_->commit(), 0);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(run("ALTER TABLE ru ENABLE CONSTRAINT cka"), "10005");
  EXPECT_EQ(run("INSERT INTO ru VALUES (-1)").substr(0, 10), "-144 23700");
  EXPECT_EQ(run("INSERT INTO rt VALUES (-2)"), "10007");
}

// A column a check names is not renamed (the check could never be compiled
// again); another column is, and the check still holds.
TEST_F(TableDdl, ARenameOfAColumnACheckNamesIsRefused) {
  runAll({"CREATE TABLE rc (a INTEGER, b INTEGER, CONSTRAINT cka CHECK (a > 0))", "INSERT INTO rc VALUES (1, 1)"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("ALTER TABLE rc RENAME COLUMN a TO x"), "-397 K0305 RC: A check constraint uses the column");
  EXPECT_EQ(rows("SELECT a FROM rc"), (Rows{"1"})) << "the refused rename undone";
  EXPECT_EQ(run("ALTER TABLE rc RENAME COLUMN b TO y"), "10005");
  ASSERT_GE(s_->commit(), 0);
  restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(run("INSERT INTO rc (a, y) VALUES (-1, 2)").substr(0, 10), "-144 23700");
  EXPECT_EQ(run("INSERT INTO rc (a, y) VALUES (2, 2)"), "10007");
  EXPECT_EQ(rows("SELECT a, y FROM rc ORDER BY a"), (Rows{"1|1", "2|2"}));
}

// A DATE column's stored default is read back by an INSERT as today's date.
TEST_F(TableDdl, ADateDefaultIsTodayOnInsert) {
  runAll({"CREATE TABLE dd (k INTEGER, d DATE DEFAULT CURRENT DATE)", "INSERT INTO dd (k) VALUES (1)"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM dd WHERE d = CURRENT DATE"), (Rows{"1"}));
  char today[16];
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(today, sizeof today, "%m/%d/%Y", &local);
  EXPECT_EQ(rows("SELECT d FROM dd"), (Rows{today}));
}

// A snapshot keeps its rows until REFRESH runs its stored query again: the
// query's own text (the table's name holds "select"), over two stored lines
// the first ending in blanks, its names resolved in the schema current at
// its creation; an empty result empties it; DROP removes every row of it,
// and so does DROP TABLE ... CASCADE of the table it reads.
TEST_F(TableDdl, ASnapshotIsFilledRefreshedAndDropped) {
  runAll({"CREATE SCHEMA sa", "CREATE SCHEMA sb", "SET SCHEMA sa", "CREATE TABLE t (a INTEGER, b VARCHAR(5))",
          "INSERT INTO t VALUES (1, 'x')", "INSERT INTO t VALUES (2, 'y')", "CREATE TABLE sb.t (a INTEGER, b VARCHAR(5))"});
  std::string query = "SELECT a, b FROM t WHERE a > 0";
  query.resize(80, ' ');
  query += "AND b <> 'q'";
  EXPECT_EQ(run("CREATE SNAPSHOT TABLE sb.myselection AS " + query), "10076");
  EXPECT_EQ(rows("SELECT a, b FROM sb.myselection ORDER BY a"), (Rows{"1|x", "2|y"}));
  const std::string id = tableId("SB", "MYSELECTION");
  EXPECT_EQ(rows("SELECT Type FROM system.tables WHERE TableId = " + id), (Rows{"N"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.viewtext WHERE ViewId = " + id), (Rows{"2"}));
  runAll({"INSERT INTO t VALUES (3, 'z')", "SET SCHEMA sb"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM myselection"), (Rows{"2"})) << "unchanged until refreshed";
  EXPECT_EQ(run("REFRESH SNAPSHOT TABLE myselection"), "10078");
  EXPECT_EQ(rows("SELECT a FROM myselection ORDER BY a"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM t"), (Rows{"0"})) << "sb is current again";
  runAll({"DELETE FROM sa.t"});
  EXPECT_EQ(run("REFRESH SNAPSHOT TABLE sb.myselection"), "10078");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM myselection"), (Rows{"0"}));
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("DROP SNAPSHOT TABLE myselection"), "10077");
  ASSERT_GE(s_->commit(), 0);
  for (const char* t : {"tables", "columns", "viewtext", "viewdeps", "viewsem"}) {
    const std::string key = std::string(t) == "viewtext" || std::string(t) == "viewdeps" || std::string(t) == "viewsem"
                                ? "ViewId"
                                : "TableId";
    EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM system.") + t + " WHERE " + key + " = " + id), (Rows{"0"})) << t;
  }
  EXPECT_EQ(run("SELECT * FROM myselection").substr(0, 3), "-28");
  // A snapshot goes with its table's CASCADE, and holds its RESTRICT drop.
  EXPECT_EQ(run("CREATE SNAPSHOT TABLE again AS SELECT a FROM sa.t"), "10076");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("DROP TABLE sa.t").substr(0, 10), "-397 90310");
  ASSERT_GE(s_->rollback(), 0);
  EXPECT_EQ(run("DROP TABLE sa.t CASCADE"), "10010");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.tables WHERE Name = 'AGAIN'"), (Rows{"0"}));
  // Dropping a column they read with CASCADE drops a snapshot and a view
  // whole.
  runAll({"CREATE TABLE sa.u (a INTEGER, b INTEGER)", "INSERT INTO sa.u VALUES (1, 2)",
          "CREATE SNAPSHOT TABLE sb.onu AS SELECT a, b FROM sa.u", "CREATE VIEW sa.vu AS SELECT b FROM sa.u"});
  ASSERT_GE(s_->commit(), 0);
  const std::string onu = tableId("SB", "ONU");
  EXPECT_EQ(run("ALTER TABLE sa.u DROP COLUMN b CASCADE"), "10005");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.columns WHERE TableId = " + onu), (Rows{"0"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM system.viewsem WHERE ViewId = " + onu), (Rows{"0"}));
  EXPECT_EQ(run("SELECT * FROM sb.onu").substr(0, 3), "-28");
  EXPECT_EQ(run("SELECT * FROM sa.vu").substr(0, 3), "-28");
  EXPECT_EQ(rows("SELECT a FROM sa.u"), (Rows{"1"}));
}

}  // namespace

// Materialized joins: created over two tables, refreshed after changes,
// dropped by name or with a table they join, with their catalog rows.
class MatJoin : public TableDdl {
 protected:
  Rows joins() { return rows("SELECT Name FROM system.joinindexes ORDER BY Name"); }
  Rows depsOf(const std::string& name) {
    return rows("SELECT D.TableId FROM system.joindeps D, system.joinindexes J WHERE D.JoinId = J.JoinId AND "
                "J.Name = '" + name + "' ORDER BY D.TableId");
  }
};

TEST_F(MatJoin, CreateRefreshAndDropThroughTheRequestEntry) {
  runAll({"CREATE TABLE dept (id INTEGER PRIMARY KEY, name VARCHAR(20))",
          "CREATE TABLE emp (id INTEGER PRIMARY KEY, dept INTEGER REFERENCES dept (id), pay INTEGER)",
          "INSERT INTO dept VALUES (1, 'a')", "INSERT INTO dept VALUES (2, 'b')",
          "INSERT INTO emp VALUES (10, 1, 5)", "INSERT INTO emp VALUES (11, 2, 6)"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ed FROM emp JOIN dept ON emp.dept = dept.id"), "10086");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(joins(), (Rows{"ED"}));
  const Rows deps = depsOf("ED");
  EXPECT_EQ(deps.size(), 2u);
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ed FROM emp JOIN dept ON emp.dept = dept.id"),
            "-18 63401: Unique constraint violated");
  // The name is checked before the join is analysed.
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ed FROM emp JOIN nosuch ON emp.dept = nosuch.id").substr(0, 9), "-18 63401");
  runAll({"INSERT INTO emp VALUES (12, 1, 7)"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("REFRESH MATERIALIZED JOIN ed"), "10088");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("DROP MATERIALIZED JOIN ed"), "10087");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(joins(), Rows{});
  EXPECT_EQ(depsOf("ED"), Rows{});
  EXPECT_EQ(run("DROP MATERIALIZED JOIN ed").substr(0, 10), "-280 63400");
  EXPECT_EQ(run("REFRESH MATERIALIZED JOIN nope").substr(0, 10), "-280 63400");

  // A joined table is dropped only with its dependants, the join with them.
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ed2 FROM emp JOIN dept ON emp.dept = dept.id"), "10086");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("DROP TABLE emp").substr(0, 10), "-397 90310");
  EXPECT_EQ(run("DROP TABLE emp CASCADE"), "10010");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(joins(), Rows{});
  EXPECT_EQ(depsOf("ED2"), Rows{});
}

// Three tables give three dependency rows, a table joined twice one; the
// refusals of the statement and of the plan.
TEST_F(MatJoin, ThreeTablesAndTheRefusals) {
  runAll({"CREATE TABLE a (x INTEGER, y INTEGER)", "CREATE TABLE b (x INTEGER, y INTEGER)",
          "CREATE TABLE c (x INTEGER, y INTEGER)", "INSERT INTO a VALUES (1, 2)", "INSERT INTO b VALUES (1, 3)",
          "INSERT INTO c VALUES (3, 4)"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN abc FROM (a JOIN b ON a.x = b.x) JOIN c ON c.x = b.y"), "10086");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(depsOf("ABC").size(), 3u);
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ab2 FROM a JOIN b ON b.x < a.x AND a.y = b.y"), "10086");
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(depsOf("AB2").size(), 2u);
  struct Case {
    const char* sql;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"CREATE MATERIALIZED JOIN r FROM a JOIN b ON a.x = b.x AND a.x = a.y", "-20 K0500"},
      {"CREATE MATERIALIZED JOIN r FROM a JOIN system.tables t ON a.x = t.TableId", "-64 0A000"},
      {"CREATE MATERIALIZED JOIN r FROM a JOIN nosuch n ON a.x = n.x", "-28 90400"},
      {"CREATE MATERIALIZED JOIN r FROM a JOIN b ON a.x = b.x OR a.y = b.y", "-20 42000"},
      {"CREATE MATERIALIZED JOIN lj FROM a LEFT JOIN b ON a.x = b.x", "10086"},
  };
  for (const Case& c : cases) {
    const std::string got = run(c.sql);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.sql << ": " << got;
  }
  EXPECT_EQ(joins(), (Rows{"AB2", "ABC", "LJ"}));

  // With the development switch a restriction's prefilter may put a
  // semi-join copy into the plan: refused as the restriction is, and the
  // process goes on. The switches are the process's: set back.
  ASSERT_EQ(run("ALTER SESSION SET NEXT_DEV = 1"), "10059");
  EXPECT_EQ(run("ALTER SESSION SET PREFILTER = 1"), "10059");
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN nd FROM (a JOIN b ON a.x = b.x) JOIN c ON c.x = b.y AND c.x = c.y")
                .substr(0, 9),
            "-20 K0500");
  EXPECT_EQ(run("ALTER SESSION SET PREFILTER = 0"), "10059");
  EXPECT_EQ(run("ALTER SESSION SET NEXT_DEV = 0"), "10059");
  EXPECT_EQ(joins(), (Rows{"AB2", "ABC", "LJ"}));

  // A column of a joined table is dropped only with the table's joins.
  EXPECT_EQ(run("ALTER TABLE c DROP COLUMN y").substr(0, 10), "-397 K0302");
  const std::string altered = run("ALTER TABLE c DROP COLUMN y CASCADE");
  EXPECT_EQ(altered.substr(0, 1), "1") << altered;
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(joins(), (Rows{"AB2", "LJ"}));
  EXPECT_EQ(depsOf("ABC"), Rows{});
}

// A join that a foreign key's join index covers: the same rows from the
// join and from the join index's node that USEJOININDEXES 2 forces (its
// plan as the optimizer's trace dumps it).
TEST_F(MatJoin, TheJoinsSelectPlansTheJoinIndex) {
  runAll({"CREATE TABLE dept (id INTEGER PRIMARY KEY, name VARCHAR(20))",
          "CREATE TABLE emp (id INTEGER PRIMARY KEY, dept INTEGER REFERENCES dept (id), pay INTEGER)",
          "INSERT INTO dept VALUES (1, 'a')", "INSERT INTO dept VALUES (2, 'b')",
          "INSERT INTO emp VALUES (10, 1, 5)", "INSERT INTO emp VALUES (11, 2, 6)"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ed FROM emp JOIN dept ON emp.dept = dept.id"), "10086");
  ASSERT_GE(s_->commit(), 0);
  const std::string join = "SELECT emp.pay, dept.name FROM emp, dept WHERE emp.dept = dept.id ORDER BY emp.pay";
  EXPECT_EQ(rows(join), (Rows{"5|a", "6|b"}));
  ASSERT_EQ(run("ALTER SESSION SET USEJOININDEXES = 2"), "10059");
  xTraceLevel = 0x20;  // the optimizer's trace
  testing::internal::CaptureStdout();
  const Rows ran = rows(join);
  const std::string trace = testing::internal::GetCapturedStdout();
  xTraceLevel = 0;
  EXPECT_EQ(run("ALTER SESSION SET USEJOININDEXES = 1"), "10059");
  const size_t at = trace.find("-- Final Query Plan --");
  ASSERT_NE(at, std::string::npos) << trace;  // the switch is set back above
  // The key's generated name depends on the catalog's object ids.
  const std::string plan =
      std::regex_replace(trace.substr(at, trace.find(">>>> End", at) - at), std::regex("FK[0-9]{8}"), "FK<id>");
  EXPECT_EQ(plan,
            "-- Final Query Plan --\n"
            "\n"
            "##### Dump of optimizer plan #####\n"
            " Query \n"
            " ======\n"
            "  + Matjoin: FK<id>, EMP(FK), DEPT Cost: 0.021680, Rows: 2\n"
            "  |--+ Pred: \"DEPT\" = \"ID\"\n"
            "  |--+ EMP, Table 195 (TIN 0)        Rows: 2\n"
            "  \\--+ DEPT, Table 154 (TIN 1)        Rows: 2\n"
            "##### end of optimizer plan #####\n"
            "\n");
  EXPECT_EQ(ran, (Rows{"5|a", "6|b"}));
}

// Background refreshes over the real engine, each in a transaction of its
// own: an index out of date is brought up to date and committed; one that
// does not exist fails, is rolled back, and only the info line tells.
TEST_F(MatJoin, BackgroundRefreshesCommitOrRollBackTheirOwnTransaction) {
  runAll({"CREATE TABLE dept (id INTEGER PRIMARY KEY, name VARCHAR(20))", "CREATE TABLE emp (id INTEGER, dept INTEGER)",
          "INSERT INTO dept VALUES (1, 'a')", "INSERT INTO emp VALUES (10, 1)"});
  ASSERT_GE(s_->commit(), 0);
  EXPECT_EQ(run("CREATE MATERIALIZED JOIN ed FROM emp JOIN dept ON emp.dept = dept.id"), "10086");
  ASSERT_GE(s_->commit(), 0);
  runAll({"INSERT INTO emp VALUES (11, 1)"});
  ASSERT_GE(s_->commit(), 0);
  const Rows ids = rows("SELECT JoinId FROM system.joinindexes WHERE Name = 'ED'");
  ASSERT_EQ(ids.size(), 1u);
  const uint64_t joinId = std::stoull(ids[0]);
  envblock env;
  xinitenv(&env);
  excStack_t stack;
  excStackInit(&stack, &env);
  auto allFree = [&] {
    qepReceiptLock lock(&env);
    for (const MjThreadInfo& m : g_hMjThreads)
      if (m.JoinId) return false;
    return true;
  };
  auto refreshed = [&](uint64_t id) {
    xTraceLevel = 0x8000;
    testing::internal::CaptureStdout();
    xStartBgmj(&env, id);
    for (int i = 0; i < 10000 && !allFree(); i++) WdbSleep(1);
    const std::string trace = testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    EXPECT_TRUE(allFree());
    const size_t at = trace.find("Background MJ Ending With Status: ");
    return at == std::string::npos ? std::string("no line: " + trace) : trace.substr(at + 34, trace.find('\n', at) - at - 34);
  };
  EXPECT_EQ(refreshed(joinId), "0");
  const std::string failed = refreshed(joinId + 100000);
  EXPECT_EQ(failed.substr(0, 1), "-") << failed;
  xStopBgmj(&env);  // nothing runs: at once
  ASSERT_EQ(run("ALTER SESSION SET USEJOININDEXES = 2"), "10059");
  const Rows joined = rows("SELECT emp.id, dept.name FROM emp, dept WHERE emp.dept = dept.id ORDER BY emp.id");
  EXPECT_EQ(run("ALTER SESSION SET USEJOININDEXES = 1"), "10059");
  EXPECT_EQ(joined, (Rows{"10|a", "11|a"}));
}
