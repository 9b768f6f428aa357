// Partition views through the tests' statement dispatch: CREATE over local
// tables (the view made by its own CREATE VIEW, the partition rows, the
// refusals) and ALTER TABLE applied to every partition, remote ones on the
// scripted other server, with the failure's single condition and rollback.
#include <string>
#include <vector>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/testing/altdoubles.h"
#include "server/jastrel/ddl/table/testing/dropdoubles.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xtrace.h"

namespace partition_test {

namespace {

using namespace table_test;

// Drives partition view statements through the parser and the tests' statement table, then
// compares catalog rows and nested statement texts with literal expectations. The fixture's exec
// parses one text, runs the entry whose tag matches and returns a completion or raised code;
// nested then shows what that entry ran below itself. The derived ALTER fixture plants its view,
// partition rows and connections by hand and swaps several entries for a recording one. Both
// fixtures depend on their SetUp order, since the later steps build on the two local tables and on
// the doubles being reset.
constexpr int64_t kA = 900, kB = 901, kFirstView = 910;

class Partition : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    dropDoublesReset();
    altDoubles() = AltDoubles{};
    ASSERT_EQ(exec("CREATE TABLE s.a (k INTEGER, n VARCHAR(20))", false), 10006) << last_.text;
    // The second table needs its own ids queued before its CREATE runs, so that it becomes 901 and
    // the expected partition rows can name it.
    queueIds(kB, 1101);
    ASSERT_EQ(exec("CREATE TABLE s.b (k INTEGER, n VARCHAR(20))", false), 10006) << last_.text;
    nextRel_ = kFirstView;
    // With S as the current schema, the unqualified names in the tests, such as PARTITION a,
    // resolve to s.a.
    snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "S");
    bridge_ = alUp();
    // Rollbacks go to the double, so a test can count them in altDoubles().rollbacks.
    bridge_.internal_xrollbak = altRollback;
    alSetServices(&bridge_);
  }
  void TearDown() override {
    // The services pointer refers to bridge_, a member of this fixture, so it is cleared before
    // the fixture is destroyed.
    alSetServices(nullptr);
    // Runs for tests of the base fixture as well, although only AlterPartition installs the
    // script.
    rmtScriptUninstall();
    CrTable::TearDown();
  }
  // The statement as the dispatch runs it, with the next relation id queued
  // for a view it makes: its completion code or the raised code (text in
  // last_); the texts it ran below it from statements_.
  int64_t exec(const std::string& sql, bool view = true) {
    // Pass false for a statement that makes no view through this queue, as SetUp does for its base
    // tables.
    if (view) fakeQueue("rel_create_rel", nextRel_++);
    // Remembers how many nested statements earlier calls left, so that nested() returns only those
    // of this statement.
    mark_ = ddNeighbours().statements.size();
    CHUNK chunks = nullptr;
    parsecb pcb{};
    // Stays -1 when no entry carries the parsed tag, so an undispatched statement cannot match an
    // expected completion code.
    int64_t done = -1;
    // Parsing happens inside run as well, so an error raised by the parser lands in last_ just
    // like one raised by the entry.
    last_ = run([&] {
      const int64_t kind = ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      for (const DdlTestStatement& s : ddlTestStatements())
        if (s.tag == kind) {
          s.entry(&env_, chunks, sql.c_str());
          done = s.completion;
        }
    });
    // Freed outside run so that a statement which raised releases its parse memory too.
    if (chunks) memDestroyChunkSource(&env_, chunks);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    // A raise with code 0 is reported as -1, which keeps it apart from a completion.
    return last_.raised ? (last_.code ? last_.code : -1) : done;
  }
  // The nested texts since the statement began, "sys " before one run as the system.
  std::vector<std::string> nested() const {
    std::vector<std::string> out;
    const auto& all = ddNeighbours().statements;
    for (size_t i = mark_; i < all.size(); i++) out.push_back((all[i].sysman ? "sys " : "") + all[i].text);
    return out;
  }
  // Gives -1 when no row has the name; the refusal tests use that to show that no view was left
  // behind. Stored names may be padded, hence the trim.
  static int64_t idOf(const char* name) {
    for (const CatFakeRow& r : catFakeTable("tables"))
      if (rtrim(cell("tables", r, "Name").s) == name) return cell("tables", r, "TableId").i;
    return -1;
  }
  // (table id, sequence, value or "-") of the partition's rows in order.
  static std::vector<std::string> tablesOf(int64_t partition) {
    // Table 900 placed first without a bound reads "900,1,-". The dash stands for a null value, so
    // a stored empty string would look different.
    std::vector<std::string> out;
    for (const CatFakeRow& r : rowsWhere("partitiontabs", "PartitionId", partition)) {
      const CatFakeValue& v = cell("partitiontabs", r, "Value");
      out.push_back(std::to_string(intAt("partitiontabs", r, "TableId")) + "," +
                    std::to_string(intAt("partitiontabs", r, "PartSeq")) + "," + (v.null ? "-" : rtrim(v.s)));
    }
    return out;
  }
  // The partition row of the view: its id and type.
  static std::pair<int64_t, std::string> partitionOf(int64_t view) {
    const auto rows = rowsWhere("partitions", "ViewId", view);
    // Two rows for one view count as a failure just like none: the id is -1 and the type empty.
    if (rows.size() != 1) return {-1, ""};
    return {intAt("partitions", rows[0], "PartitionId"), textAt("partitions", rows[0], "Type")};
  }
  std::string firstText() const {
    // The cast is needed because diagFirstCondition takes a non-const environment while this
    // method is const.
    const diagCond* c = diagFirstCondition(const_cast<envblock*>(&env_));
    return c && c->pszMessageText ? c->pszMessageText : "";
  }
  int64_t nextRel_ = kFirstView;
  size_t mark_ = 0;
  alServices bridge_{};
};

TEST_F(Partition, RoundRobinRunsOneViewTextAndWritesItsTables) {
  ASSERT_EQ(exec("CREATE VIEW s.v (x, y) PARTITION BY ROUND ROBIN (PARTITION s.a PARTITION s.b)"), 10089)
      << last_.text;
  // No "sys " prefix is expected: the view is made with the user's own rights. Table names come
  // out folded and quoted, while the column list keeps its written case.
  EXPECT_EQ(nested(), (std::vector<std::string>{
                          "create view \"S\".\"V\" (x, y) AS select * from \"S\".\"A\" union all select * from \"S\".\"B\""}));
  const int64_t v = idOf("V");
  ASSERT_GT(v, 0);
  const auto [partition, type] = partitionOf(v);
  EXPECT_EQ(type, "RR");
  EXPECT_EQ(tablesOf(partition), (std::vector<std::string>{std::to_string(kA) + ",1,-", std::to_string(kB) + ",2,-"}));
  EXPECT_TRUE(rowsWhere("partitioncols", "PartitionId", partition).empty());
  EXPECT_EQ(intAt("partitions", rowsWhere("partitions", "ViewId", v)[0], "Creator"), 42);

  // The list without PARTITION BY is ROUND ROBIN in the order written.
  ASSERT_EQ(exec("CREATE PARTITION TABLE s.q (PARTITION s.b PARTITION s.a)"), 10089) << last_.text;
  // Table b comes first here, so the union follows the written list and not the table ids. No
  // column list was given, so none appears in the text.
  EXPECT_EQ(nested(), (std::vector<std::string>{
                          "create view \"S\".\"Q\" AS select * from \"S\".\"B\" union all select * from \"S\".\"A\""}));
  EXPECT_EQ(partitionOf(idOf("Q")).second, "RR");
  expectClean();
}

TEST_F(Partition, RangeBoundsAndKeys) {
  ASSERT_EQ(exec("CREATE VIEW s.r PARTITION BY RANGE (k) (PARTITION a VALUES LESS THAN 'O''Neil' PARTITION b)"), 10089)
      << last_.text;
  const auto [partition, type] = partitionOf(idOf("R"));
  EXPECT_EQ(type, "RA");
  // The doubled quote of the literal is stored as a single one, O'Neil, and the last partition,
  // which has no bound, gets a null value.
  EXPECT_EQ(tablesOf(partition),
            (std::vector<std::string>{std::to_string(kA) + ",1,O'Neil", std::to_string(kB) + ",2,-"}));
  const auto keys = rowsWhere("partitioncols", "PartitionId", partition);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(intAt("partitioncols", keys[0], "Colno"), 1);
  EXPECT_EQ(intAt("partitioncols", keys[0], "KeySeq"), 1);

  ASSERT_EQ(exec("CREATE VIEW s.h PARTITION BY HASH (n, k) (PARTITION a PARTITION b)"), 10089) << last_.text;
  std::vector<std::pair<int64_t, int64_t>> hashKeys;
  for (const CatFakeRow& r : rowsWhere("partitioncols", "PartitionId", partitionOf(idOf("H")).first))
    hashKeys.emplace_back(intAt("partitioncols", r, "KeySeq"), intAt("partitioncols", r, "Colno"));
  // Pairs are key sequence and column number: HASH (n, k) makes n, column 2, the first key and k,
  // column 1, the second.
  EXPECT_EQ(hashKeys, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 1}}));
  expectClean();
}

// The list refusals come before any text runs; the key refusals after the
// view was made, which is dropped again.
TEST_F(Partition, Refusals) {
  const struct {
    const char* sql;
    const char* text;
    bool viewRan;
  } cases[] = {
      {"CREATE VIEW s.v PARTITION BY RANGE (k) (PARTITION a PARTITION b)", "a range specification is missing", false},
      {"CREATE VIEW s.v PARTITION BY RANGE (k) (PARTITION a VALUES LESS THAN '1' PARTITION b VALUES LESS THAN '2')",
       "the last partition has a range", false},
      {"CREATE VIEW s.v PARTITION BY HASH (k) (PARTITION a VALUES LESS THAN '1' PARTITION b)",
       "a range specification is not valid for this partition type", false},
      {"CREATE VIEW s.v PARTITION BY ROUND ROBIN (PARTITION s.a PARTITION S.A)", "a duplicate partition table exists",
       false},
      {"CREATE VIEW s.v PARTITION BY HASH (k, K) (PARTITION a PARTITION b)", "a duplicate key column exists", true},
      {"CREATE VIEW s.v PARTITION BY HASH (zz) (PARTITION a PARTITION b)", "a key column was not found", true},
  };
  // Names are compared after case folding, so s.a with S.A and k with K both count as duplicates.
  // Every case shares one code and one sqlstate; the message text and viewRan tell them apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(exec(c.sql), -20);
    EXPECT_EQ(last_.text, c.text) << (nested().empty() ? "" : nested()[0]);
    EXPECT_EQ(standinLastCond().sqlstate, "90250");
    if (c.viewRan) {
      // Asserted before nested()[1] is read. The first text is the CREATE VIEW, the second the
      // cleanup, which runs as the system.
      ASSERT_EQ(nested().size(), 2u);
      EXPECT_EQ(nested()[1], "sys drop view \"S\".\"V\"");
    } else {
      EXPECT_TRUE(nested().empty());
    }
    EXPECT_EQ(idOf("V"), -1);
  }
  // A failed view text fails the statement with its own conditions.
  EXPECT_EQ(exec("CREATE VIEW s.v PARTITION BY ROUND ROBIN (PARTITION s.a PARTITION s.nope)"), -20);
  EXPECT_EQ(last_.text, "create partition create view failed");
  // Only the CREATE VIEW ran: it made no view, so no drop follows it.
  EXPECT_EQ(nested().size(), 1u);
}

// A list of column definitions in place of PARTITION entries takes another path: the statement is
// handed on exactly as written, and no view text runs here. The completion code is the same 10089.
TEST_F(Partition, ColumnDefinitionsGoToTheDistributedCreate) {
  const std::string sql = "CREATE PARTITION TABLE s.p (k INTEGER, n INTEGER)";
  ASSERT_EQ(exec(sql), 10089) << last_.text;
  ASSERT_EQ(dropDoubles().partitionCreates.size(), 1u);
  EXPECT_EQ(dropDoubles().partitionCreates[0].text, sql);
  EXPECT_TRUE(nested().empty());
}

// ALTER over two remote partitions (connections 7 and 8) and one local
// table: the nested statements are recorded and answered as done.
class AlterPartition : public Partition {
 protected:
  void SetUp() override {
    Partition::SetUp();
    rmtScriptInstall();
    // The second name is padded with blanks; the expected texts hold "D", so the ALTER has to trim
    // it before quoting.
    for (int64_t conn : {7, 8})
      catFakeTable("connections").push_back(row("connections", {{"Name", catFakeBytes(conn == 7 ? "C" : "D    ")},
                                                                {"ConnectionId", catFakeInt(conn)}}));
    addTable("RA", 920, kSchemaS, "L");
    addTable("RB", 921, kSchemaS, "L");
    addRemote(920, 7, "RS", "RT");
    addRemote(921, 8, "RS2", "RT2");
    addTable("V", kView, kSchemaS, "U");
    addColumn(kView, 1, "K");
    addColumn(kView, 2, "N", 9, 20);
    // Two remote tables come first and the local one last, all with empty values, which
    // plantPartition turns into rows without a bound.
    plantPartition(kView, 30, "RR", {920, 921, kA}, {"", "", ""});
    // The tests' own ALTER goes through the same table, so recorded receives it too and has to
    // tell it from the nested ones.
    for (DdlTestStatement& s : ddlTestStatements())
      if (s.tag == semTAG_SELECT_ITEM || s.tag == 2012 || s.tag == 2023 || s.tag == 2021 || s.tag == 2026)
        s.entry = recorded;
    // Drops what creating the base tables recorded.
    ddNeighbours().statements.clear();
    // The new view gets 941, not 940, so that a default view left on the old id shows up.
    recreatedAs() = kView + 1;
    failCreate() = false;
  }
  static constexpr int64_t kView = 940;
  // recorded is a plain function pointer in the statement table and cannot reach the fixture, so
  // its settings live in function statics. They outlast a test, which is why SetUp sets them
  // again.
  static int64_t& recreatedAs() {
    static int64_t id = 0;
    return id;
  }
  static bool& failCreate() {
    static bool fail = false;
    return fail;
  }
  // The view's drop removes its row, its CREATE plants the new one; the
  // other nested statements only succeed (the test's own ALTER runs).
  static int64_t recorded(envblock* env, CHUNK chunks, const char* text) {
    const std::string t = text;
    // The tests write s.v unquoted, whereas nested texts quote their names, as in ALTER TABLE
    // "S"."A", so this prefix picks out only the outer statement.
    if (t.rfind("ALTER TABLE s.v", 0) == 0) return ddlAlterTable(env, chunks, text);
    if (t.rfind("DROP VIEW", 0) == 0) {
      auto& tables = catFakeTable("tables");
      std::erase_if(tables, [](const CatFakeRow& r) { return rtrim(dd_test::at("tables", r, "Name").s) == "V"; });
      const int64_t key[2] = {kView, 0};
      // The table information kept for the old view goes together with its row, so a later lookup
      // does not find it.
      ddEradicateTableInfo(env, key);
      if (env->xactive->PartnView == kView) env->xactive->PartnView = 0;  // as DROP VIEW leaves MPP mode
    }
    if (t.rfind("CREATE VIEW", 0) == 0) {
      // Raises after the drop has already taken effect, the point at which the session's partition
      // view is 0.
      if (failCreate()) excJump(env->exceptions, excError(env, -61, "view failed"));
      addTable("V", recreatedAs(), kSchemaS, "U");
    }
    return 1;
  }
  // Sequence numbers start at 1 in the order of tables. values needs an entry for each table; an
  // empty one leaves the Value column out of the row.
  static void plantPartition(int64_t view, int64_t partition, const char* type, const std::vector<int64_t>& tables,
                             const std::vector<std::string>& values) {
    catFakeTable("partitions").push_back(row("partitions", {{"ViewId", catFakeInt(view)},
                                                            {"PartitionId", catFakeInt(partition)},
                                                            {"Type", catFakeBytes(type)}}));
    for (size_t i = 0; i < tables.size(); i++) {
      Cols c{{"PartitionId", catFakeInt(partition)}, {"TableId", catFakeInt(tables[i])},
             {"PartSeq", catFakeInt(static_cast<int64_t>(i) + 1)}};
      if (!values[i].empty()) c["Value"] = catFakeBytes(values[i]);
      catFakeTable("partitiontabs").push_back(row("partitiontabs", c));
    }
  }
  static void addUser(int64_t auth, int64_t partn) {
    catFakeTable("authorizations")
        .push_back(row("authorizations", {{"AuthId", catFakeInt(auth)}, {"DefaultPartn", catFakeInt(partn)}}));
  }
  // The user must have been added first, because the first row found is read without a check.
  static int64_t defaultOf(int64_t auth) {
    return intAt("authorizations", rowsWhere("authorizations", "AuthId", auth)[0], "DefaultPartn");
  }
};

TEST_F(AlterPartition, RemoteFirstThenLocalTextsAndTheUsersMoved) {
  addUser(50, kView);
  addUser(51, 3);
  user_.PartnView = kView;
  const int64_t level = xTraceLevel;
  xTraceLevel |= 1;
  bridge_test::traced.clear();
  const int64_t rc = exec("ALTER TABLE s.v ADD COLUMN c INTEGER");
  const std::string trace = bridge_test::traced;
  // Restored before the first assertion, which would otherwise leave tracing on when it returns
  // early.
  xTraceLevel = level;
  ASSERT_EQ(rc, 10005) << last_.text;
  // The remote texts before the local ones, the session back in MPP mode.
  const size_t remote = trace.find("    ALTER TABLE \"RS2\".\"RT2\" ADD COLUMN c INTEGER\n");
  const size_t drop = trace.find("    DROP VIEW \"S\".\"V\"\n");
  EXPECT_EQ(trace.find("Alter Partition Table\n"), 0u) << trace;
  // A missing remote text gives npos and fails here, but a missing drop would pass as the largest
  // value, so the next check rules that out.
  EXPECT_LT(remote, drop) << trace;
  EXPECT_NE(drop, std::string::npos) << trace;
  EXPECT_NE(trace.find("Re-entering MPP Mode\nDefault Partition View: 941\n"), std::string::npos) << trace;
  // Both connections are opened before the first command is sent, so neither remote table is
  // altered until both are reachable.
  EXPECT_EQ(rmtScript().received,
            (std::vector<std::string>{"connect 7", "connect 8", "command 7 ALTER TABLE \"RS\".\"RT\" ADD COLUMN c INTEGER",
                                      "command 8 ALTER TABLE \"RS2\".\"RT2\" ADD COLUMN c INTEGER"}));
  // The view goes first and returns last. Each remote partition's local entry is dropped and
  // created again over its connection, while the local table gets the ALTER itself, with the
  // action text as written.
  EXPECT_EQ(nested(), (std::vector<std::string>{
                          "sys DROP VIEW \"S\".\"V\"",
                          "sys DROP TABLE \"S\".\"RA\"",
                          "sys CREATE TABLE \"S\".\"RA\" WITH CONNECTION \"C\" FOR \"RS\".\"RT\"",
                          "sys DROP TABLE \"S\".\"RB\"",
                          "sys CREATE TABLE \"S\".\"RB\" WITH CONNECTION \"D\" FOR \"RS2\".\"RT2\"",
                          "sys ALTER TABLE \"S\".\"A\" ADD COLUMN c INTEGER",
                          "sys CREATE VIEW \"S\".\"V\" PARTITION BY ROUND ROBIN ( PARTITION \"S\".\"RA\" PARTITION "
                          "\"S\".\"RB\" PARTITION \"S\".\"A\")",
                      }));
  // Only users whose default was the old view move, here 50 from 940 to 941; user 51 keeps 3.
  EXPECT_EQ(defaultOf(50), kView + 1);
  EXPECT_EQ(defaultOf(51), 3);
  EXPECT_EQ(user_.PartnView, kView + 1);
  EXPECT_TRUE(altDoubles().rollbacks.empty());
}

TEST_F(AlterPartition, KeysAndBoundsAreQuotedInTheNewView) {
  // Replaces the planted round robin partition with a range one over two local tables.
  catFakeTable("partitions").clear();
  catFakeTable("partitiontabs").clear();
  plantPartition(kView, 30, "RA", {kA, kB}, {"O'Neil", ""});
  catFakeTable("partitioncols").push_back(row("partitioncols", {{"PartitionId", catFakeInt(30)},
                                                                {"ViewId", catFakeInt(kView)},
                                                                {"Colno", catFakeInt(2)}, {"KeySeq", catFakeInt(1)}}));
  ASSERT_EQ(exec("ALTER TABLE s.v DROP COLUMN n"), 10005) << last_.text;
  ASSERT_FALSE(nested().empty());
  // Column number 2 is written back as the name N, and the stored bound O'Neil has its quote
  // doubled again to form a valid literal.
  EXPECT_EQ(nested().back(), "sys CREATE VIEW \"S\".\"V\" PARTITION BY RANGE (N) ( PARTITION \"S\".\"A\" VALUES LESS "
                             "THAN 'O''Neil' PARTITION \"S\".\"B\")");
  EXPECT_TRUE(rmtScript().received.empty());
  expectClean();
}

TEST_F(AlterPartition, ASecondRemoteFailureLeavesOneConditionAndRollsBack) {
  user_.pstDiag = nullptr;
  diagStart(&env_, 16);
  user_.PartnView = kView;
  // The first remote table is altered and the second refuses, so there is work to undo on the
  // other server.
  rmtScript().failCommandAt = 2;
  rmtScript().commandError = "no such table RT2";
  EXPECT_EQ(exec("ALTER TABLE s.v ADD COLUMN c INTEGER"), -355);
  EXPECT_EQ(user_.pstDiag->sNumber, 1);
  EXPECT_STREQ(user_.pstDiag->pstFirstCond->acReturnedSqlstate, "40001");
  const std::string text = firstText();
  const std::string tail = "Error code -1.  no such table RT2";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  // One rollback is recorded even though nothing local had run.
  EXPECT_EQ(altDoubles().rollbacks, (std::vector<int64_t>{-1}));
  EXPECT_EQ(user_.PartnView, kView);
  EXPECT_TRUE(nested().empty()) << "nothing local ran";

  // A failure after the view's drop left MPP mode: the session is back on it.
  rmtScript().failCommandAt = 0;
  failCreate() = true;
  EXPECT_EQ(exec("ALTER TABLE s.v ADD COLUMN c INTEGER"), -169);
  EXPECT_EQ(last_.text, "Create view partition failure");
  // recorded set this to 0 at the drop, so the value 940 shows that the failure path put it back.
  EXPECT_EQ(user_.PartnView, kView);
  // Still one condition: the second failure replaces the first instead of adding to it.
  EXPECT_EQ(user_.pstDiag->sNumber, 1);
  EXPECT_STREQ(user_.pstDiag->pstFirstCond->acReturnedSqlstate, "40001");
  // The list grows across both statements, so the second entry belongs to this failure.
  EXPECT_EQ(altDoubles().rollbacks, (std::vector<int64_t>{-1, -1}));
}

// A user who may read another user's table made the view over it; its own
// ALTER TABLE would be refused, so the view's is, before anything is sent.
TEST_F(AlterPartition, AnotherUsersLocalTableIsNotAlteredThroughTheView) {
  addSchema("O", 30, 77);
  addTable("T", 960, 30, "B");
  addColumn(960, 1, "K");
  // Placed fourth, after three partitions the user may alter, so the refusal shows that the whole
  // list is checked before the first connection.
  catFakeTable("partitiontabs").push_back(row("partitiontabs", {{"PartitionId", catFakeInt(30)},
                                                                {"TableId", catFakeInt(960)},
                                                                {"PartSeq", catFakeInt(4)}}));
  EXPECT_EQ(exec("ALTER TABLE s.v ADD COLUMN c INTEGER"), -91);
  EXPECT_EQ(last_.text, "User doesn't have the privileges for ALTER TABLE ");
  EXPECT_EQ(standinLastCond().sqlstate, "54500");
  EXPECT_EQ(standinLastCondObjname(), "T");
  EXPECT_TRUE(rmtScript().received.empty());
  EXPECT_TRUE(nested().empty());
  // Nothing had been changed, so no rollback is asked for.
  EXPECT_TRUE(altDoubles().rollbacks.empty());
  expectClean();
}

}  // namespace

}  // namespace partition_test
