// CREATE, REFRESH and DROP SNAPSHOT TABLE through the tests' dispatch over
// the real parser, analysis, dictionary and table DDL, on the catalog's
// double and the fake engine: the rows a snapshot leaves, the texts its fill
// and refresh hand to the dispatch (with the schema current and the
// superuser flag as each ran), the refusals, and the removal.
#include <cstdio>
#include <string>
#include <vector>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/table/testing/dropdoubles.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/util/mob.h"

namespace snapshot_test {

namespace {

using namespace table_test;

constexpr int64_t kT = kNewTable, kSchemaA = 21, kSchemaX = 22, kSchemaB = 23;

class Snapshot : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    dropDoublesReset();
    addSchema("A", kSchemaA, 42);
    addSchema("X", kSchemaX, 42);
    addSchema("B", kSchemaB, 42);
    current("S");
    user_.supper = 0;
    ASSERT_EQ(create("CREATE TABLE s.t (a INTEGER, b INTEGER)"), 10006) << last_.text;
    ids_.push_back(kT);
    // The ids queued for the first table dropped: each creation below queues its own.
    fakeReset();
    fakeOnCall(catFakeEngineCall);
    for (int i = 0; i < 8; i++) catFakeEngineCall("rel_allocate");
  }
  void current(const char* schema) {
    snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "%s", schema);
  }
  // The statement as the dispatch runs it, its text in last_ when it
  // fails; a creation gets the next relation and attribute ids.
  int64_t exec(const std::string& sql) {
    env_.errvl1[0] = '\0';
    CHUNK chunks = nullptr;
    parsecb pcb{};
    int64_t done = -1;
    last_ = run([&] {
      const int64_t kind = ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      if (kind == 2010 || kind == 1059 || kind == 1081) {
        fakeQueue("rel_create_rel", next_);
        for (int64_t i = 0; i < 8; i++) fakeQueue("rel_create_att", 1001 + 100 * (next_ - kT) + i);
        ids_.push_back(next_++);
      }
      char* headings = nullptr;
      if (kind == 1059 || kind == 1081) {
        mobPutChar(&env_, pcb.Headings, '\0');
        headings = static_cast<char*>(mobCompact(&env_, pcb.Headings, 0));
      }
      if (kind == 1059) {
        ddlCreateView(&env_, chunks, sql.c_str(), headings);
        done = 10013;
      } else if (kind == 1081) {
        ddlCreateSnapshot(&env_, chunks, sql.c_str(), headings);
        done = 10076;
      } else {
        for (const DdlTestStatement& s : ddlTestStatements())
          if (s.tag == kind) {
            s.entry(&env_, chunks, sql.c_str());
            done = s.completion;
          }
      }
    });
    if (chunks) memDestroyChunkSource(&env_, chunks);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    return last_.raised ? (last_.code ? last_.code : -1) : done;
  }
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const DdlTestChange& c : ddlTestChanges().seen) out.push_back(c.text);
    return out;
  }
  static std::string storedText(int64_t id) {
    std::vector<std::pair<int64_t, std::string>> lines;
    for (const CatFakeRow& r : rowsWhere("viewtext", "ViewID", id))
      lines.emplace_back(intAt("viewtext", r, "lineNo"), cell("viewtext", r, "Text").s);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l.second;
    return out;
  }
  static std::vector<int64_t> depsOf(int64_t view) {
    std::vector<int64_t> out;
    for (const CatFakeRow& r : rowsWhere("viewdeps", "ViewId", view)) out.push_back(intAt("viewdeps", r, "objectId"));
    return out;
  }
  static std::vector<std::string> columnNames(int64_t id) {
    auto rows = rowsWhere("columns", "TableId", id);
    std::sort(rows.begin(), rows.end(), [](const CatFakeRow& a, const CatFakeRow& b) {
      return intAt("columns", a, "ColNo") < intAt("columns", b, "ColNo");
    });
    std::vector<std::string> out;
    for (const CatFakeRow& r : rows) out.push_back(textAt("columns", r, "Name"));
    return out;
  }
  static void add(const char* table, const Cols& cols) { catFakeTable(table).push_back(row(table, cols)); }
  int64_t next_ = kT + 1;
  std::vector<int64_t> ids_;
};

// The stored text and the fill start at the query's own first token; the
// rows of a snapshot and the superuser flag around its fill.
TEST_F(Snapshot, CreateStoresTheQueryAsWrittenAndFillsFromIt) {
  // The fill names the columns as the descriptors hold them: the headings
  // or the written names (matched ignoring case).
  const struct {
    const char* sql;
    const char* table;
    const char* text;
    std::vector<std::string> columns;
    const char* fill;
    std::vector<int64_t> deps = {kT};
  } cases[] = {
      {"CREATE SNAPSHOT TABLE myselection AS SELECT a FROM t", "MYSELECTION", "SELECT a FROM t", {"A"}, "\"a\""},
      {"CREATE SNAPSHOT TABLE s AS select a from t", "S", "select a from t", {"A"}, "\"a\""},
      {"create snapshot table s.n (x, y) as select a, b from t", "N", "select a, b from t", {"X", "Y"}, "\"x\",\"y\""},
      {"CREATE SNAPSHOT TABLE \"a select\" AS SELECT b AS \"selected\" FROM s.t", "A SELECT",
       "SELECT b AS \"selected\" FROM s.t", {"SELECTED"}, "\"selected\""},
      // A union's items are numbered; each table instance is a dependency.
      {"CREATE SNAPSHOT TABLE un AS SELECT a FROM t UNION SELECT b FROM t", "UN",
       "SELECT a FROM t UNION SELECT b FROM t", {"1"}, "\"1\"", {kT, kT}},
      {"CREATE SNAPSHOT TABLE pq AS ( SELECT a FROM t)", "PQ", "( SELECT a FROM t)", {"A"}, "\"a\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ddlTestChanges() = DdlTestChanges{};
    ASSERT_EQ(exec(c.sql), 10076) << last_.text;
    const int64_t id = ids_.back();
    const auto rows = rowsWhere("tables", "TableId", id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(textAt("tables", rows[0], "Type"), "N");
    EXPECT_EQ(textAt("tables", rows[0], "Name"), c.table);
    EXPECT_EQ(columnNames(id), c.columns);
    EXPECT_EQ(storedText(id), c.text);
    EXPECT_EQ(depsOf(id), c.deps);
    const auto sem = rowsWhere("viewsem", "ViewId", id);
    ASSERT_EQ(sem.size(), 1u);
    EXPECT_EQ(intAt("viewsem", sem[0], "exec"), kSchemaS);
    EXPECT_EQ(intAt("viewsem", sem[0], "execSize"), 42);
    ASSERT_EQ(ddlTestChanges().seen.size(), 1u);
    EXPECT_EQ(ddlTestChanges().seen[0].text,
              "insert into \"S\".\"" + std::string(c.table) + "\" (" + c.fill + ") " + c.text);
    EXPECT_EQ(ddlTestChanges().seen[0].supper, 1);
    EXPECT_EQ(user_.supper, 0);
  }
  expectClean();
}

TEST_F(Snapshot, AFailingFillRaisesAndPutsTheFlagBack) {
  ddlTestChanges().failAt = 1;
  EXPECT_EQ(exec("CREATE SNAPSHOT TABLE s.f AS SELECT a FROM s.t"), -61);
  EXPECT_EQ(last_.text, "insert failed");
  EXPECT_EQ(standinLastCond().sqlstate, "50111");
  EXPECT_EQ(user_.supper, 0);
  user_.supper = 1;  // a superuser stays one
  ddlTestChanges().failAt = 2;
  EXPECT_EQ(exec("CREATE SNAPSHOT TABLE s.g AS SELECT a FROM s.t"), -61);
  EXPECT_EQ(user_.supper, 1);
  expectClean();
}

// Created while A was current, refreshed from B: both statements run with A
// current; B is current again afterwards, after a failure too. With A gone
// the session's schema is used.
TEST_F(Snapshot, RefreshRunsUnderTheSchemaOfItsCreation) {
  ASSERT_EQ(exec("CREATE TABLE a.t (a INTEGER)"), 10006) << last_.text;
  ASSERT_EQ(exec("CREATE TABLE b.t (a INTEGER)"), 10006) << last_.text;
  current("A");
  ASSERT_EQ(exec("CREATE SNAPSHOT TABLE x.snap AS SELECT a FROM t"), 10076) << last_.text;
  const int64_t snap = ids_.back();
  EXPECT_EQ(depsOf(snap), (std::vector<int64_t>{ids_[ids_.size() - 3]}));
  current("B");
  ddlTestChanges() = DdlTestChanges{};
  ASSERT_EQ(exec("REFRESH SNAPSHOT TABLE x.snap"), 10078) << last_.text;
  ASSERT_EQ(texts(), (std::vector<std::string>{"delete from \"X\".\"SNAP\"", "insert into \"X\".\"SNAP\" SELECT a FROM t"}));
  for (const DdlTestChange& c : ddlTestChanges().seen) {
    EXPECT_EQ(c.schema, "A") << c.text;
    EXPECT_EQ(c.supper, 1) << c.text;
  }
  EXPECT_STREQ(user_.achCurrentSqlid, "B");
  EXPECT_EQ(user_.supper, 0);

  ddlTestChanges() = DdlTestChanges{};
  ddlTestChanges().failAt = 2;
  EXPECT_EQ(exec("REFRESH SNAPSHOT TABLE x.snap"), -61);
  EXPECT_EQ(texts().size(), 2u);
  EXPECT_STREQ(user_.achCurrentSqlid, "B");
  EXPECT_EQ(user_.supper, 0);

  // Schema A dropped: the query's names resolve in the session's schema.
  auto& schemas = catFakeTable("schemas");
  schemas.erase(std::remove_if(schemas.begin(), schemas.end(),
                               [](const CatFakeRow& r) { return cell("schemas", r, "SchemaId").i == kSchemaA; }),
                schemas.end());
  ddlTestChanges() = DdlTestChanges{};
  ASSERT_EQ(exec("REFRESH SNAPSHOT TABLE x.snap"), 10078) << last_.text;
  ASSERT_EQ(ddlTestChanges().seen.size(), 2u);
  EXPECT_EQ(ddlTestChanges().seen[1].schema, "B");
  EXPECT_STREQ(user_.achCurrentSqlid, "B");
  expectClean();
}

// A stored text of 400 lines (over the 32,768 bytes a fixed buffer held) is
// sent whole.
TEST_F(Snapshot, ALongStoredTextIsSentWhole) {
  std::string query = "SELECT a FROM s.t WHERE a IN (0";
  for (int i = 1; query.size() < 400 * 80 - 10; i++) query += ", " + std::to_string(i % 100000);
  query += ")";
  query.resize(400 * 80, ' ');
  ASSERT_EQ(exec("CREATE SNAPSHOT TABLE s.big AS " + query), 10076) << last_.text;
  const int64_t id = ids_.back();
  EXPECT_EQ(rowsWhere("viewtext", "ViewID", id).size(), 400u);
  ddlTestChanges() = DdlTestChanges{};
  ASSERT_EQ(exec("REFRESH SNAPSHOT TABLE s.big"), 10078) << last_.text;
  ASSERT_EQ(ddlTestChanges().seen.size(), 2u);
  EXPECT_EQ(ddlTestChanges().seen[1].text, "insert into \"S\".\"BIG\" " + query);
}

TEST_F(Snapshot, Refusals) {
  ASSERT_EQ(exec("CREATE VIEW s.v AS SELECT a FROM s.t"), 10013) << last_.text;
  ASSERT_EQ(exec("CREATE SNAPSHOT TABLE s.n AS SELECT a FROM s.t"), 10076) << last_.text;
  const struct {
    const char* sql;
    int64_t user;
    int64_t code;
    const char* sqlstate;
    const char* text;
  } cases[] = {
      {"REFRESH SNAPSHOT TABLE s.v", 42, -399, "90317", "Cannot refresh a view"},
      {"REFRESH SNAPSHOT TABLE s.t", 42, -138, "90317", "Table is not a snapshot table"},
      {"REFRESH SNAPSHOT TABLE s.nosuch", 42, -28, "90400", "Table not found"},
      {"REFRESH SNAPSHOT TABLE s.n", 43, -91, "42502", "No privilege on schema"},
      {"DROP SNAPSHOT TABLE s.v", 42, -399, "90315", "Can not drop table with this command"},
      {"DROP SNAPSHOT TABLE s.t", 42, -138, "90315", "Can not drop view with this command"},
      {"DROP SNAPSHOT TABLE s.nosuch", 42, -28, "90400", "Snapshot table not found"},
      {"DROP SNAPSHOT TABLE s.n CASCADE", 43, -91, "42502", "No privilege on schema"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ddlTestChanges() = DdlTestChanges{};
    user_.userID = c.user;
    EXPECT_EQ(exec(c.sql), c.code);
    user_.userID = 42;
    EXPECT_EQ(last_.text, c.text);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_TRUE(ddlTestChanges().seen.empty());
  }
  EXPECT_EQ(rowsWhere("tables", "TableId", ids_.back()).size(), 1u);
  expectClean();
}

// A user who may refresh in the schema but not read the base table fails in
// the analysis of the stored query, and nothing is deleted.
TEST_F(Snapshot, RefreshChecksTheRefreshingUsersRightsBeforeDeleting) {
  ASSERT_EQ(exec("CREATE TABLE x.base (a INTEGER)"), 10006) << last_.text;
  ASSERT_EQ(exec("CREATE SNAPSHOT TABLE s.n AS SELECT a FROM x.base"), 10076) << last_.text;
  addPriv(kSchemaS, 43, "A");
  user_.userID = 43;
  ddlTestChanges() = DdlTestChanges{};
  const int64_t rc = exec("REFRESH SNAPSHOT TABLE s.n");
  const std::string state = standinLastCond().sqlstate;
  user_.userID = 42;
  EXPECT_EQ(rc, -91);
  EXPECT_EQ(last_.text, "privilege not found") << "the analysis', not the schema check's";
  EXPECT_EQ(state, "54500");
  EXPECT_TRUE(ddlTestChanges().seen.empty());
  EXPECT_EQ(user_.supper, 0);
  // The owner refreshes it.
  EXPECT_EQ(exec("REFRESH SNAPSHOT TABLE s.n"), 10078) << last_.text;
  EXPECT_EQ(ddlTestChanges().seen.size(), 2u);
  expectClean();
}

TEST_F(Snapshot, DropWithEitherBehaviour) {
  ASSERT_EQ(exec("CREATE SNAPSHOT TABLE s.n AS SELECT a FROM s.t"), 10076) << last_.text;
  const int64_t snap = ids_.back();
  // RESTRICT: the first dependant found names the refusal.
  const struct {
    const char* table;
    Cols row;
    const char* text;
  } dependants[] = {
      {"routdeps", {{"RoutineId", catFakeInt(70)}, {"objectId", catFakeInt(snap)}, {"Type", catFakeBytes("T")}},
       "Referenced by routines"},
      {"qepdeps", {{"QepId", catFakeInt(71)}, {"objectId", catFakeInt(snap)}, {"Type", catFakeBytes("T")}},
       "Referenced by qeps"},
  };
  for (const auto& d : dependants) {
    SCOPED_TRACE(d.text);
    add(d.table, d.row);
    EXPECT_EQ(exec("DROP SNAPSHOT TABLE s.n RESTRICT"), -397);
    EXPECT_EQ(last_.text, d.text);
    EXPECT_EQ(standinLastCond().sqlstate, "90310");
    catFakeTable(d.table).clear();
  }
  ASSERT_EQ(exec("CREATE VIEW s.v AS SELECT a FROM s.n"), 10013) << last_.text;
  EXPECT_EQ(exec("DROP SNAPSHOT TABLE s.n"), -397);
  EXPECT_EQ(last_.text, "Referenced by view");
  EXPECT_EQ(rowsWhere("tables", "TableId", snap).size(), 1u);

  // A blob whose id happens to be the stored schema id is not the snapshot's.
  add("blobs", {{"BlobId", catFakeInt(kSchemaS)}, {"BlobSize", catFakeInt(1)}, {"BlobData", catFakeBytes("x")}});
  ddNeighbours().statements.clear();
  ASSERT_EQ(exec("DROP SNAPSHOT TABLE s.n CASCADE"), 10077) << last_.text;
  ASSERT_EQ(ddNeighbours().statements.size(), 1u);
  EXPECT_EQ(ddNeighbours().statements[0].text, "DROP VIEW \"S\".\"V\" CASCADE");
  for (const char* t : {"tables", "columns"}) EXPECT_TRUE(rowsWhere(t, "TableId", snap).empty()) << t;
  EXPECT_TRUE(rowsWhere("tables", "TableId", ids_.back()).empty()) << "the view";
  EXPECT_TRUE(rowsWhere("viewtext", "ViewID", snap).empty());
  EXPECT_TRUE(rowsWhere("viewdeps", "ViewId", snap).empty());
  EXPECT_TRUE(rowsWhere("viewdeps", "objectId", snap).empty());
  EXPECT_TRUE(rowsWhere("viewsem", "ViewId", snap).empty());
  EXPECT_EQ(rowsWhere("blobs", "BlobId", kSchemaS).size(), 1u);
  EXPECT_FALSE(cached(snap));
  EXPECT_EQ(exec("REFRESH SNAPSHOT TABLE s.n"), -28);
  expectClean();
}

}  // namespace

}  // namespace snapshot_test
