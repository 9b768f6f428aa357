// Dimension tables through the tests' statement dispatch: the copies made on
// the scripted other servers of a partition's connections (one thread each),
// the local table, the dimension rows, the refusals and the failures of a
// thread start or of one copy; the AS form's three paths; DROP and REFRESH
// DIMENSION over the load doubles.
#include <atomic>
#include <string>
#include <vector>

#include "server/jastrel/ddl/table/tests/dimension_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/testing/standin.h"

namespace dimension_test {

namespace {


TEST_F(Dimension, ColumnDefinitionsMakeOneCopyPerConnectionAndTheRows) {
  // Only connection 8 answers the probe SELECT; 7 and 9 fail it with the fixture's prepareError
  // and therefore get the CREATE.
  rmtScript().prepares = {8};  // the copy on connection 8 is there already
  const int64_t slots = catFakeCounts().openSlots;
  ASSERT_EQ(exec("CREATE TABLE t DIMENSION OF s.v (a INTEGER)"), 10006) << last_.text;
  EXPECT_EQ(catFakeCounts().openSlots, slots) << "the connections' query is given back";
  // The remote text joins the quoted schema and table names to the column list as written:
  // DIMENSION OF is gone, and the lower-case, unquoted "a" is kept.
  const std::string create = "CREATE TABLE \"S\".\"T\" (a INTEGER)";
  EXPECT_EQ(receivedBy(7), std::vector<std::string>{create});
  EXPECT_TRUE(receivedBy(8).empty()) << "an existing copy is kept";
  EXPECT_EQ(receivedBy(9), std::vector<std::string>{create});
  // The partition has four remote tables, but two of them share connection 7, so there are three
  // connects and three probes.
  EXPECT_EQ(count("connect "), 3u);
  EXPECT_EQ(count("prepare SELECT * FROM \"S\".\"T\""), 3u);
  EXPECT_EQ(rmtScript().open, 0) << "the probe of the existing copy is ended";
  EXPECT_EQ(idOf("T"), kLocal);
  const std::string k = std::to_string(kLocal);
  // Connection 8 gets a row although nothing was created there: the rows record where a copy
  // exists, not where this statement made one.
  EXPECT_EQ(dimensionRows(), (std::vector<std::string>{k + ",7,S.T", k + ",8,S.T", k + ",9,S.T"}));
  EXPECT_EQ(dimCount("T"), 3);
}

TEST_F(Dimension, AnyCreateTableInMppModeIsADimensionAndLocalIsNot) {
  // With a default partition view in the session, a plain CREATE TABLE is replicated as though it
  // had named V in DIMENSION OF.
  user_.PartnView = kView;
  ASSERT_EQ(exec("CREATE TABLE u (b VARCHAR(4))"), 10006) << last_.text;
  for (int64_t conn : {7, 8, 9})
    EXPECT_EQ(receivedBy(conn), std::vector<std::string>{"CREATE TABLE \"S\".\"U\" (b VARCHAR(4))"}) << conn;
  EXPECT_EQ(dimCount("U"), 3);
  // Emptied so that the check below sees only what the LOCAL statement sends. The first statement
  // used up the queued id, so the second needs its own.
  rmtScript().received.clear();
  queueIds(kLocal + 1, 1301);
  ASSERT_EQ(exec("CREATE LOCAL TABLE w (b INTEGER)"), 10006) << last_.text;
  EXPECT_TRUE(rmtScript().received.empty());
  EXPECT_EQ(dimCount("W"), 0);
}

TEST_F(Dimension, TheSessionsPartitionViewWinsAndAPartitionOfLocalTablesWritesNoRow) {
  user_.PartnView = kLocalView;
  // DIMENSION OF names the remote view: the session's default is the one used.
  ASSERT_EQ(exec("CREATE TABLE t DIMENSION OF s.v (a INTEGER)"), 10006) << last_.text;
  // Had V been used, three CREATE statements would be recorded here. LV's partition lists only the
  // local s.a, which supplies no connection, so just the local table is made.
  EXPECT_TRUE(rmtScript().received.empty());
  EXPECT_EQ(idOf("T"), kLocal);
  EXPECT_TRUE(dimensionRows().empty());
  EXPECT_EQ(dimCount("T"), 0);
}

TEST_F(Dimension, AddDimensionDeclaresTheCatalogColumnsQuoted) {
  addDomain("AMOUNT", 150, kSchemaS, {{"Datatype", catFakeInt(2)}, {"Length", catFakeInt(4)}});
  addDomain("_SYS", 151, DD_BOOT_SCHEMA_ID, {{"Datatype", catFakeInt(2)}, {"Length", catFakeInt(4)}});
  addTable("W", 960, kSchemaS, "B");
  addColumn(960, 1, "D", 2, 4, 0, 150);
  addColumn(960, 2, "I", 2, 4, 0, 151);
  // Without one of the two domains, the declaration is built from type, length and scale: 8, 9, 2
  // becomes DECIMAL(9, 2), and 9, 10 becomes VARCHAR(10).
  addColumn(960, 3, "M", 8, 9, 2, -2);
  addColumn(960, 4, "V", 9, 10, 0, -2);
  // A quote inside a name has to be doubled in the generated text, otherwise it would end the
  // quoted name early.
  addColumn(960, 5, "Q\"X", 2, 4, 0, -2);
  user_.PartnView = kView;
  // This statement has no column list that could be passed on, so the CREATE for the copies is
  // rebuilt from the catalog rows planted above.
  ASSERT_EQ(exec("ALTER TABLE s.w ADD DIMENSION"), 10006) << last_.text;
  const std::string create =
      "CREATE TABLE \"S\".\"W\" (\"D\" \"AMOUNT\", \"I\" INTEGER, \"M\" DECIMAL(9, 2), \"V\" VARCHAR(10), "
      "\"Q\"\"X\" INTEGER)";
  for (int64_t conn : {7, 8, 9}) EXPECT_EQ(receivedBy(conn), std::vector<std::string>{create}) << conn;
  EXPECT_EQ(dimensionRows(), (std::vector<std::string>{"960,7,S.W", "960,8,S.W", "960,9,S.W"}));
  EXPECT_EQ(dimCount("W"), 3);
}

TEST_F(Dimension, Refusals) {
  // This row makes s.a a dimension already, which is what the fourth case runs into.
  catFakeTable("dimensions").push_back(row("dimensions", {{"TableId", catFakeInt(kLocalA)},
                                                          {"ConnectionId", catFakeInt(7)},
                                                          {"RemoteSchema", catFakeBytes("S")},
                                                          {"RemoteTable", catFakeBytes("A")}}));
  struct Case {
    const char* sql;
    int64_t code;
    const char* state;
    const char* text;  // the condition's message text, or "" for a named table
  };
  // No default partition view is set, which the first case depends on. Cases two and three share
  // -28 and 90400 but differ in the message: s.nope does not exist, while s.r0 exists but is no
  // partition view.
  const Case cases[] = {
      {"ALTER TABLE s.lv ADD DIMENSION", -64, "0A000", "This authorization does not have a default partition."},
      {"CREATE TABLE t DIMENSION OF s.nope (a INTEGER)", -28, "90400", ""},
      {"CREATE TABLE t DIMENSION OF s.r0 (a INTEGER)", -28, "90400", "Partition not found."},
      {"ALTER TABLE s.a DIMENSION OF s.v", -64, "0A000", "Table is already a dimension"},
      {"ALTER TABLE s.lv DIMENSION OF s.v", -64, "0A000", "Command not defined for partitioned tables."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(exec(c.sql), c.code) << last_.text;
    EXPECT_EQ(standinLastCond().sqlstate, c.state);
    if (*c.text) {
      EXPECT_EQ(standinLastCond().text, c.text);
    }
  }
  // last_ still holds the final case, so the raised message is compared here as well as the
  // condition's text.
  EXPECT_EQ(last_.text, "Command not defined for partitioned tables.");
  // Checked once after the loop, because a refusal at any point must leave neither a remote
  // command nor a table T behind.
  EXPECT_TRUE(rmtScript().received.empty());
  EXPECT_EQ(idOf("T"), -1);
}

std::atomic<int> starts{0};
// Lets each call through except the second. A third call would start a thread again, so a final
// count of 2 proves that the caller stopped by itself.
int64_t refuseSecond(uint64_t* h, void* (*fn)(void*), uint64_t stack, void* pv, void* arg, const char* name) {
  if (++starts == 2) return -1;
  return WdbNamedThreadBegin(h, fn, stack, pv, arg, name);
}

TEST_F(Dimension, ARefusedThreadStartStopsLaterStartsAndTheLocalTable) {
  // The counter outlives a single test run, so it has to start from 0 for the second call to be
  // the refused one.
  starts = 0;
  ddlSetThreadStart(refuseSecond);
  EXPECT_EQ(exec("CREATE TABLE t DIMENSION OF s.v (a INTEGER)"), -169);
  EXPECT_EQ(last_.text, "Create/Alter dimension error");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0300");
  // Threads are numbered from 0 in the message, so the second start is reported as Subordinate 1.
  EXPECT_EQ(standinLastCond().text, "Dimension Subordinate 1 did not start");
  EXPECT_EQ(starts.load(), 2) << "no start after the refused one";
  // The thread already started is not called back: its copy stays on connection 7 although the
  // statement fails, while the local table and the rows are not made.
  EXPECT_EQ(receivedBy(7), std::vector<std::string>{"CREATE TABLE \"S\".\"T\" (a INTEGER)"}) << "the first ran";
  EXPECT_EQ(count("prepare "), 1u);
  EXPECT_EQ(idOf("T"), -1);
  EXPECT_TRUE(dimensionRows().empty());
}

TEST_F(Dimension, AFailingCopyReportsItsServersTextAndKeepsTheOthers) {
  // Keyed by connection: the CREATE fails on 8 only, while 7 and 9 carry on.
  rmtScript().commandFails[8] = "no room on RT";
  EXPECT_EQ(exec("CREATE TABLE t DIMENSION OF s.v (a INTEGER)"), -169);
  EXPECT_EQ(last_.text, "Create/Alter dimension error");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  // Searched for rather than compared, so the condition may carry other words around the server's
  // own message.
  EXPECT_NE(standinLastCond().text.find("no room on RT"), std::string::npos) << standinLastCond().text;
  // A single command means the CREATE alone: no DROP follows it to remove the copy after the
  // failure elsewhere.
  EXPECT_EQ(receivedBy(7).size(), 1u);
  EXPECT_EQ(receivedBy(9).size(), 1u);
  // Not even 7 and 9 get a row, although their copies were made: one failed copy keeps all rows of
  // the statement from being recorded.
  EXPECT_TRUE(dimensionRows().empty());
}

// The local table's own checks fail after the copies started: every copy
// made stays, the statement fails as a dimension error with the check's
// condition.
TEST_F(Dimension, ALocalFailureWaitsForTheCopies) {
  // The current schema is S, so the unqualified name means s.a, which exists. The duplicate name
  // comes out as -169, not as its own code, but the condition keeps its SQLSTATE 90100.
  EXPECT_EQ(exec("CREATE TABLE a DIMENSION OF s.v (a INTEGER)"), -169);
  EXPECT_EQ(last_.text, "Create/Alter dimension error");
  EXPECT_EQ(standinLastCond().sqlstate, "90100");
  for (int64_t conn : {7, 8, 9}) EXPECT_EQ(receivedBy(conn).size(), 1u) << conn;
  EXPECT_TRUE(dimensionRows().empty());
}

// The AS form: pv is a UNION ALL view over s.b and s.c made a partition
// view of the remote tables on connections 7 to 9, with key column K; s.a
// has copies on those connections.
class DimensionAs : public Dimension {
 protected:
  void SetUp() override {
    Dimension::SetUp();
    // This table takes the kLocal id queued by the base set-up, which is why s.c, the view and the
    // later t each need an id queued for them.
    ASSERT_EQ(exec("CREATE TABLE s.b (g INTEGER, k INTEGER)"), 10006) << last_.text;
    queueIds(kC, 1301);
    ASSERT_EQ(exec("CREATE TABLE s.c (g INTEGER, k INTEGER)"), 10006) << last_.text;
    fakeQueue("rel_create_rel", kPv);
    ASSERT_EQ(exec("CREATE VIEW s.pv AS SELECT g, k FROM s.b UNION ALL SELECT g, k FROM s.c"), 10013) << last_.text;
    ASSERT_EQ(idOf("PV"), kPv);
    plant(kPv, kPvPartition, {920, 921, 922});
    // Colno 2 is K in the view's select list g, k. The grouping tests depend on this: K is the
    // partition key and G is not.
    catFakeTable("partitioncols").push_back(row("partitioncols", {{"PartitionId", catFakeInt(kPvPartition)},
                                                                  {"ViewId", catFakeInt(kPv)},
                                                                  {"Colno", catFakeInt(2)},
                                                                  {"KeySeq", catFakeInt(1)}}));
    for (int64_t conn : {7, 8, 9}) plantCopy(kLocalA, conn, "A");
    queueIds(kT, 1401);
    // The set-up's own statements leave records behind; they are cleared so that a test counts
    // only what its statement does.
    rmtScript().received.clear();
    dimDoublesReset();
    ddlPlanReset();
    env_.xactive->trncor = 0;  // the set-up's statements were committed
    commits = rollbacks = 0;
    // Starts as a copy of the current services, so only commit and rollback are replaced below and
    // the rest keep working.
    bridge_ = alUp();
    // Clears trncor as a commit has to, since a REFRESH is refused while it is nonzero. Only a
    // call with qd -1 is counted and answered with 0; another value gets -1.
    bridge_.internal_xcommit = [](envblock* env, int64_t qd) -> int64_t {
      env->xactive->trncor = 0;
      return qd == -1 ? ++commits, 0 : -1;
    };
    // Only counts and leaves trncor alone, so a test that needs it at 0 after a rollback has to
    // set it.
    bridge_.internal_xrollbak = [](envblock*, int64_t qd) {
      if (qd == -1) ++rollbacks;
    };
    alSetServices(&bridge_);
  }
  void TearDown() override {
    // Undone before the base tear-down, so that no pointer to this fixture's bridge_ outlasts it.
    alSetServices(nullptr);
    Dimension::TearDown();
  }
  static constexpr int64_t kC = 960, kPv = 970, kT = 980, kPvPartition = 33;
  // Static because the two lambdas capture nothing and could not reach ordinary members; SetUp
  // therefore has to zero them for each test.
  static inline int commits = 0, rollbacks = 0;
  alServices bridge_{};
};

TEST_F(DimensionAs, AQueryOverCopiesMakesEachCopyFromItsOwnText) {
  // s.a has a copy on each connection of V, so each server can run the query on its own data: it
  // gets a CREATE with AS SELECT and needs no load afterwards.
  ASSERT_EQ(exec("CREATE TABLE t DIMENSION OF s.v AS SELECT k FROM s.a"), 10009) << last_.text;
  for (int64_t conn : {7, 8, 9}) {
    const std::vector<std::string> got = receivedBy(conn);
    ASSERT_EQ(got.size(), 1u) << conn;
    // Only the start and the FROM are checked, which leaves the generated select list between them
    // free.
    EXPECT_EQ(got[0].rfind("CREATE TABLE \"S\".\"T\" AS SELECT ", 0), 0u) << got[0];
    EXPECT_NE(got[0].find(" FROM "), std::string::npos) << got[0];
  }
  // The local table is filled by the query turned into its INSERT.
  ASSERT_EQ(ddlPlanRecord().maps.size(), 1u);
  // The INSERT must aim at the table just created, whose id was queued as kT.
  EXPECT_EQ(ddlPlanRecord().maps[0].subjectTable, kT);
  EXPECT_EQ(ddlPlanRecord().runs.size(), 1u);
  EXPECT_EQ(dimensionRows().size(), 6u);  // three of s.a, three of t
  EXPECT_EQ(dimCount("T"), 3);
  EXPECT_TRUE(dimDoubles().partitionCreSels.empty());
}

TEST_F(DimensionAs, GroupingAPartitionViewByItsKeyMakesAPartitionedTable) {
  // K is the partition key of s.pv, and grouping by it selects the partition path: a single
  // create-select call instead of one copy for each connection.
  ASSERT_EQ(exec("CREATE TABLE t DIMENSION OF s.v AS SELECT k, SUM(g) AS s FROM s.pv GROUP BY k"), 10009)
      << last_.text;
  ASSERT_EQ(dimDoubles().partitionCreSels.size(), 1u);
  const DimDoubles::CreSel& c = dimDoubles().partitionCreSels[0];
  // The target is the partition of s.v, named in DIMENSION OF, not kPvPartition, which the query
  // reads from.
  EXPECT_EQ(c.partition, kPartition);
  EXPECT_EQ(c.schema, "S");
  EXPECT_EQ(c.name, "T");
  EXPECT_NE(c.query, nullptr);
  EXPECT_TRUE(rmtScript().received.empty());
  EXPECT_EQ(idOf("T"), -1) << "no local table";
}

TEST_F(DimensionAs, GroupingWithoutTheKeyCreatesLocallyThenReplicatesAndRefreshes) {
  user_.PartnView = kView;  // the nested ALTER ... ADD DIMENSION finds it
  env_.xactive->trncor = 0;
  // G is not the partition key, so the partition path is not open. The table is made and filled
  // locally, copied to the connections by a nested ALTER, and then loaded by a refresh.
  ASSERT_EQ(exec("CREATE TABLE t AS SELECT g, SUM(k) AS s FROM s.pv GROUP BY g"), 10009) << last_.text;
  EXPECT_TRUE(dimDoubles().partitionCreSels.empty());
  EXPECT_EQ(ddlPlanRecord().maps.size(), 1u) << "the local table filled";
  // The copies are declared from the local table's catalog rows, as with ADD DIMENSION: quoted
  // names, and DECIMAL(20, 0) for the sum of an INTEGER column.
  const std::string create = "CREATE TABLE \"S\".\"T\" (\"G\" INTEGER, \"S\" DECIMAL(20, 0))";
  for (int64_t conn : {7, 8, 9}) EXPECT_EQ(receivedBy(conn), std::vector<std::string>{create}) << conn;
  // The one commit also sets trncor back to 0, without which the refresh would be refused for an
  // active transaction.
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(rollbacks, 0);
  ASSERT_EQ(dimDoubles().begins.size(), 1u) << "refreshed";
  EXPECT_EQ(dimDoubles().begins[0].name, "\"S\".\"T\"");
  EXPECT_EQ(dimCount("T"), 3);
}

TEST_F(DimensionAs, TheReplicatePathFailsAsOne) {
  struct Case {
    const char* what;
    bool transaction, defaultPartition;
    const char* state;
    const char* text;
  };
  const Case cases[] = {
      {"in a transaction", true, true, "0A000",
       "No active transactions are allowed when starting CREATE SELECT with Replicate"},
      // The nested ALTER has no DIMENSION OF: only a default partition serves it.
      {"no default partition", false, false, "0A000", "This authorization does not have a default partition."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commits = rollbacks = 0;
    // A nonzero value counts as an open transaction; the 77 has no further meaning here.
    env_.xactive->trncor = c.transaction ? 77 : 0;
    user_.PartnView = c.defaultPartition ? kView : 0;
    // DISTINCT on g leaves out the key K, so it takes the same path as grouping by g.
    EXPECT_EQ(exec("CREATE TABLE t DIMENSION OF s.v AS SELECT DISTINCT g FROM s.pv"), -169);
    EXPECT_EQ(last_.text, "Create and Replicate error");
    EXPECT_EQ(standinLastCond().sqlstate, c.state);
    EXPECT_EQ(standinLastCond().text, c.text);
    EXPECT_EQ(commits, 0);
    // The first case is refused before any work, so the caller's open transaction is not rolled
    // back. The second fails after its local table was made, which takes one rollback.
    EXPECT_EQ(rollbacks, c.transaction ? 0 : 1);
    EXPECT_TRUE(rmtScript().received.empty());
    EXPECT_TRUE(dimDoubles().begins.empty());
  }
  env_.xactive->trncor = 0;
  EXPECT_EQ(ddlPlanRecord().maps.size(), 1u) << "only the second case made its local table";
}

// DROP DIMENSION and REFRESH DIMENSION over s.a with copies on 7 and 8.
class DimensionRows : public Dimension {
 protected:
  void SetUp() override {
    Dimension::SetUp();
    for (int64_t conn : {7, 8}) plantCopy(kLocalA, conn, "A");
    env_.xactive->trncor = 0;  // the set-up's statements were committed
    dimDoublesReset();
    ddlPlanReset();
    // These two settings shape the local query: one column, expected again as sqln 1, and three
    // rows, which the refresh tests see as 1, 2 and 3.
    ddlPlanRecord().describedColumns = 1;
    ddlPlanRecord().localRows = 3;
  }
};

TEST_F(DimensionRows, DropDimensionForgetsTheCopiesAndSendsNothing) {
  // This lookup brings s.a into the dictionary cache with a count of 2, so the 0 after the DROP
  // shows that the cached entry went along with the rows.
  ASSERT_EQ(dimCount("A"), 2);
  ASSERT_EQ(exec("ALTER TABLE s.a DROP DIMENSION"), 10010) << last_.text;
  EXPECT_TRUE(dimensionRows().empty());
  // The remote tables themselves stay, since no command goes out to the other servers.
  EXPECT_TRUE(rmtScript().received.empty());
  EXPECT_EQ(dimCount("A"), 0) << "the cached entry was dropped";
  // With its rows gone, s.a counts as an ordinary table. The code is the same -28 as for the
  // missing table below; only the message tells them apart.
  EXPECT_EQ(exec("ALTER TABLE s.a DROP DIMENSION"), -28);
  EXPECT_EQ(last_.text, "Table is not a dimension");
  EXPECT_EQ(standinLastCond().sqlstate, "90400");
  EXPECT_EQ(exec("ALTER TABLE s.nope DROP DIMENSION"), -28);
  EXPECT_EQ(last_.text, "View not found");
}

TEST_F(DimensionRows, RefreshSendsEveryLocalRowToEveryCopy) {
  const int64_t slots = catFakeCounts().openSlots;
  ASSERT_EQ(exec("REFRESH DIMENSION TABLE s.a"), 10005) << last_.text;
  EXPECT_EQ(catFakeCounts().openSlots, slots) << "the copies' query is given back";
  // The local table is read by one query, whose rows go to both copies, not by one query for each
  // copy.
  EXPECT_EQ(ddlPlanRecord().prepared, std::vector<std::string>{"SELECT * FROM \"S\".\"A\""});
  ASSERT_EQ(dimDoubles().begins.size(), 1u);
  const DimDoubles::Begin& b = dimDoubles().begins[0];
  EXPECT_EQ(b.conns, (std::vector<int64_t>{7, 8}));
  EXPECT_EQ(b.name, "\"S\".\"A\"");
  // The identifier is padded with blanks to eight characters.
  EXPECT_EQ(b.areaId, "SQLDA   ");
  EXPECT_EQ(b.sqln, 1);
  EXPECT_TRUE(b.deleteFlag);
  const std::vector<int64_t> all{1, 2, 3};
  // Each copy gets the full set in order; the rows are not divided between the connections.
  EXPECT_EQ(dimDoubles().rowsSent[7], all);
  EXPECT_EQ(dimDoubles().rowsSent[8], all);
  // One end call covers both loads.
  EXPECT_EQ(dimDoubles().ended, (std::vector<std::vector<int64_t>>{{7, 8}}));
  EXPECT_EQ(count("connect "), 2u);
  ASSERT_EQ(ddlPlanRecord().frees.size(), 1u) << "the local query released";
}

TEST_F(DimensionRows, AFailedSendStillEndsEveryLoad) {
  // The second data call fails at copy index 1, which is connection 8 when counted from 0.
  // Connection 7 has rows 1 and 2 by then, 8 has only row 1, and row 3 goes to neither.
  dimDoubles().failCall = "data";
  dimDoubles().failAt = 2;
  dimDoubles().failCopy = 1;
  EXPECT_EQ(exec("REFRESH DIMENSION TABLE s.a"), -169);
  EXPECT_EQ(last_.text, "Dimension Load Data error");
  EXPECT_EQ(dimDoubles().rowsSent[7], (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(dimDoubles().rowsSent[8], (std::vector<int64_t>{1}));
  // The error must not skip the clean-up: both loads are ended, the undamaged one included, and
  // the local query is released.
  EXPECT_EQ(dimDoubles().ended, (std::vector<std::vector<int64_t>>{{7, 8}}));
  EXPECT_EQ(ddlPlanRecord().frees.size(), 1u);
}

TEST_F(DimensionRows, AFailedEndOfTheLoadsIsNoSuccess) {
  // The data goes through and only the closing step answers with an error. That must still fail
  // the statement, with a message of its own, instead of giving 10005.
  dimDoubles().indexAnswer = -1;
  EXPECT_EQ(exec("REFRESH DIMENSION TABLE s.a"), -169);
  EXPECT_EQ(last_.text, "Dimension Load Index error");
}

TEST_F(DimensionRows, RefreshRefusals) {
  env_.xactive->trncor = 5;
  EXPECT_EQ(exec("REFRESH DIMENSION TABLE s.a"), -73);
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(last_.text, "No active transactions are allowed when starting a REFRESH");
  env_.xactive->trncor = 0;
  // LV exists but has no dimension rows, so it fails with a different message from the missing
  // table below.
  EXPECT_EQ(exec("REFRESH DIMENSION TABLE s.lv"), -28);
  EXPECT_EQ(last_.text, "Table is not a dimension");
  env_.xactive->trncor = 0;  // the fake engine's catalog reads open one
  EXPECT_EQ(exec("REFRESH DIMENSION TABLE s.nope"), -28);
  EXPECT_EQ(last_.text, "Table not found");
  // Covers all three refusals: each comes before the local query is prepared or a load is begun.
  EXPECT_TRUE(ddlPlanRecord().prepared.empty()) << "nothing read";
  EXPECT_TRUE(dimDoubles().begins.empty());
}

TEST_F(DimensionRows, ANameWithAQuoteIsDoubledInEveryText) {
  queueIds(kLocal + 5, 1501);
  ASSERT_EQ(exec("CREATE LOCAL TABLE s.\"Q\"\"T\" (k INTEGER)"), 10006) << last_.text;
  // The catalog holds the name with its single quote, so idOf and plantCopy take the plain form;
  // doubling belongs only to generated text.
  const int64_t id = idOf("Q\"T");
  ASSERT_GT(id, 0);
  plantCopy(id, 9, "Q\"T");
  // Catalog reads open a transaction here, and the refresh would be refused with -73 if it were
  // left open.
  env_.xactive->trncor = 0;
  ASSERT_EQ(exec("REFRESH DIMENSION TABLE s.\"Q\"\"T\""), 10005) << last_.text;
  EXPECT_EQ(ddlPlanRecord().prepared, std::vector<std::string>{"SELECT * FROM \"S\".\"Q\"\"T\""});
  EXPECT_EQ(dimDoubles().begins.at(0).name, "\"S\".\"Q\"\"T\"");
}

}  // namespace

}  // namespace dimension_test
