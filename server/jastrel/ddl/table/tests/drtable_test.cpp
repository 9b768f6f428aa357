// DROP TABLE through the tests' statement dispatch: a table made by CREATE
// TABLE (primary key, named NOT NULL, default) with dependants planted in the
// catalog's double; the fake engine records the removals and the nested
// DROP statements reach the dispatch.
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/ddl/table/testing/dropdoubles.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace table_test;

// The planted objects take fixed ids, so a row or engine call that remains can be traced to its
// owner. kT is the id the fixture expects CREATE TABLE to give s.t.
constexpr int64_t kT = kNewTable, kU = 960, kUfk = 961, kUfkKey = 4001, kView = 950, kRoutine = 970, kPlan = 980;

// The nested statements the dispatch received (DROP VIEW, then run, and DROP
// SNAPSHOT TABLE, which has no entry yet), with the system flag.
struct Nested {
  std::string text;
  int64_t sysman;
};
// One static list is shared by both recorders and the tests. It outlives each test, so SetUp has
// to clear it.
std::vector<Nested>& nested() {
  static std::vector<Nested> n;
  return n;
}
// The statement is noted but not run, so the snapshot's rows stay in the catalog and the test that
// uses it removes them itself.
int64_t recordNested(envblock* env, CHUNK, const char* text) {
  nested().push_back({text, env->sysman});
  return 1;
}
// DROP VIEW recorded, then run.
int64_t recordAndDropView(envblock* env, CHUNK chunks, const char* text) {
  // Text and flag are taken before the drop runs, so they show the state in which the statement
  // arrived.
  nested().push_back({text, env->sysman});
  return ddlDropView(env, chunks);
}

// Each test starts from s.t, made by a real CREATE TABLE. The plant helpers then write dependants
// straight into the catalog's double, drop() parses and runs the statement, and expectGone()
// checks catalog, engine calls and cache together.
class DropTable : public CrTable {
 public:
  void SetUp() override {
    CrTable::SetUp();
    // The catalog queries of the dependent materialized joins.
    const std::vector<WdbDataType> i1{integerT};
    // Query 465 finds the joins of a table, while 470 and 475 each delete a join's rows from one
    // of the two tables. A join is therefore gone from both only if both deletes ran.
    catFakeDefine(465, {i1, i1, false, select("joindeps", {"TableId"}, {"JoinId"})});
    catFakeDefine(470, {i1, {}, true, deleteRows("joinindexes", {"JoinId"})});
    catFakeDefine(475, {i1, {}, true, deleteRows("joindeps", {"JoinId"})});
    dropDoublesReset();
    nested().clear();
    // The two entries are replaced by tag. The view statement still removes its view, so a cascade
    // can go on to its end; the other one is merely noted.
    for (DdlTestStatement& s : ddlTestStatements()) {
      if (s.tag == semTAG_SELECT_ITEM) s.entry = recordAndDropView;
      if (s.tag == 1083) s.entry = recordNested;
    }
    ASSERT_EQ(create("CREATE TABLE s.t (id INTEGER PRIMARY KEY, name VARCHAR(20) CONSTRAINT nn_name NOT NULL, "
                     "qty DECIMAL(9,2) DEFAULT 0)"),
              10006)
        << last_.text;
    // This takes the row at index 1 of t's two constraint rows as the primary key, so it depends
    // on the order in which CREATE TABLE stores them.
    pk_ = intAt("constraints", rowsWhere("constraints", "TableId", kT)[1], "ConstraintId");
    // The two grant rows give the privilege checks in expectGone something to find if the drop
    // leaves them behind.
    catFakeTable("tabprivs").push_back(row("tabprivs", {{"TableId", catFakeInt(kT)}, {"Grantee", catFakeInt(5)}}));
    catFakeTable("colprivs").push_back(row("colprivs", {{"TableId", catFakeInt(kT)}, {"Grantee", catFakeInt(5)}}));
    // Forgets the engine calls made by CREATE TABLE, so later checks see those of the drop.
    fakeReset();
  }
  // The statement's result: 10010 or the raised code (its text in last_).
  int64_t drop(const char* sql) {
    fakeReset();
    // Declared outside the lambda because a raise leaves the lambda early, and the chunk source
    // still has to be destroyed afterwards.
    CHUNK chunks = nullptr;
    parsecb pcb{};
    last_ = run([&] {
      EXPECT_EQ(ParseSQL(&env_, sql, &chunks, &pcb), 2012) << sql;
      ddlDropTable(&env_, chunks, sql);
    });
    if (chunks) memDestroyChunkSource(&env_, chunks);
    // A raise with code -397 gives -397, and a raise with code 0 gives -1, so no raise can be
    // mistaken for the 10010 of a finished drop.
    return last_.raised ? (last_.code ? last_.code : -1) : 10010;
  }
  static void add(const char* table, const Cols& cols) { catFakeTable(table).push_back(row(table, cols)); }
  static void blob(int64_t id) { add("blobs", {{"BlobId", catFakeInt(id)}, {"BlobSize", catFakeInt(1)}}); }
  static bool hasBlob(int64_t id) { return !rowsWhere("blobs", "BlobId", id).empty(); }
  // Table U whose foreign key references t's primary key.
  void plantForeignKey() {
    // The key needs three parts: U with its column, the constraint row carrying engine key 4001,
    // and the foreignkeys row that ties it to pk_.
    addTable("U", kU, kSchemaS, "B");
    addColumn(kU, 1, "PID");
    addCons(kUfk, kU, "FK", {1}, kUfkKey, "FK_U");
    // addCons has just appended its row, so back() is the new constraint. Nothing else may be
    // added to the table between the two statements.
    catFakeTable("constraints").back()[static_cast<size_t>(catColumnIndex(catTableDef("constraints"), "SchemaId"))] =
        catFakeInt(kSchemaS);
    addFk(kUfk, pk_, "R", "R", -1);
  }
  void plantView(const char* name = "V") {
    // The tables row supplies the name and type from which the nested DROP is built, and the
    // viewdeps row is what ties the view to t.
    addTable(name, kView, kSchemaS, "R");
    add("viewdeps", {{"ViewId", catFakeInt(kView)}, {"objectId", catFakeInt(kT)}});
  }
  // A routine depending on t with the kind, its blob and rows.
  void plantRoutine(const char* kind) {
    // The routine's exec column points at this blob, so a complete removal has to take the blob as
    // well as the rows.
    blob(9701);
    add("routines", {{"Name", catFakeBytes("R1")}, {"SchemaId", catFakeInt(kSchemaS)}, {"RoutineId", catFakeInt(kRoutine)},
                     {"state", catFakeBytes("A")}, {"exec", catFakeInt(9701)}});
    // The kind decides the outcome under RESTRICT: "T" makes the drop refuse, while "C" lets it
    // pass and the routine is marked instead.
    add("routdeps", {{"RoutineId", catFakeInt(kRoutine)}, {"Type", catFakeBytes(kind)}, {"objectId", catFakeInt(kT)}});
    // One row in each table shows up a removal that skips one of them.
    for (const char* t : {"functions", "routineparms", "routineprivs", "routinestmts"})
      add(t, {{"RoutineId", catFakeInt(kRoutine)}});
  }
  // A stored plan depending on t with the kind, its two blobs, text and rows.
  void plantPlan(const char* kind) {
    // A plan owns two blobs, one through exec and one through sem, and both have to go with it.
    blob(9801);
    blob(9802);
    add("qeps", {{"QepId", catFakeInt(kPlan)}, {"Type", catFakeBytes("U")}, {"state", catFakeBytes("A")},
                 {"exec", catFakeInt(9801)}, {"sem", catFakeInt(9802)}});
    add("qeptext", {{"QepId", catFakeInt(kPlan)}, {"lineNo", catFakeInt(1)}});
    add("qepdeps", {{"QepId", catFakeInt(kPlan)}, {"Type", catFakeBytes(kind)}, {"objectId", catFakeInt(kT)}});
  }
  // Each entry holds the arguments of one rel_remove call, the object's id first, for example
  // {4001, 36} for U's foreign key.
  static std::vector<std::vector<uint64_t>> removals() { return calls("rel_remove"); }
  // Nothing of t is left in the catalog, the engine or the caches.
  void expectGone(int64_t defaultBlob) {
    // The caller passes the default's blob id because it must be read before the drop, which
    // deletes the defaults row that holds it.
    for (const char* table : {"tables", "columns", "constraints", "constraintcols", "defaults", "tabprivs", "colprivs",
                              "remotetabs", "dimensions"})
      EXPECT_TRUE(rowsWhere(table, "TableId", kT).empty()) << table;
    EXPECT_TRUE(rowsWhere("viewdeps", "objectId", kT).empty());
    EXPECT_FALSE(hasBlob(defaultBlob));
    const auto rm = removals();
    // The removals are looked up one by one, not compared as a whole list, since a cascade adds
    // those of the dependants and their order is not checked here.
    for (std::vector<uint64_t> want : {std::vector<uint64_t>{3001, 36}, {3002, 36}, {kT, 33}})
      EXPECT_NE(std::find(rm.begin(), rm.end(), want), rm.end()) << want[0];
    EXPECT_FALSE(cached(kT));
    expectClean();
  }
  // Call this before the drop: it indexes the first defaults row of t, which has to exist.
  int64_t defaultBlob() { return intAt("defaults", rowsWhere("defaults", "TableId", kT)[0], "Expr"); }
  // ConstraintId of t's primary key, set in SetUp and used as the parent of planted foreign keys.
  int64_t pk_ = 0;
};

TEST_F(DropTable, RestrictRefusesWhileAnythingDependsBeforeChangingAnything) {
  const struct {
    const char* what;
    const char* sql;
    // Planting is kept as a function so that each case adds its dependant just before its own
    // drop. Built together, the dependants would hide one another.
    std::function<void(DropTable*)> plant;
    const char* text;
    // Expected objtype of the condition: 6 for the materialized join, whose condition text is
    // compared too, and 10 for the others.
    int64_t objtype;
  } cases[] = {
      {"a foreign key of another table", "DROP TABLE s.t", [](DropTable* f) { f->plantForeignKey(); },
       "Dependent constraint is defined", 10},
      {"a view", "DROP TABLE s.t RESTRICT", [](DropTable* f) { f->plantView(); }, "View is defined on the table", 10},
      {"a materialized join", "drop table s.t",
       [](DropTable*) { add("joindeps", {{"JoinId", catFakeInt(5)}, {"TableId", catFakeInt(kT)}}); },
       "A materialized join is defined on the table", 6},
      {"a routine", "DROP TABLE s.t RESTRICT", [](DropTable* f) { f->plantRoutine("T"); }, "Referenced by routines", 10},
      {"a stored plan", "DROP TABLE s.t", [](DropTable* f) { f->plantPlan("T"); }, "Referenced by qeps", 10},
  };
  // All cases share one fixture, which works because a refused drop must leave t in place for the
  // next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted before planting. The foreign key case adds a constraint row of its own, so the later
    // check asks for at least this many.
    const auto before = catFakeTable("constraints").size();
    c.plant(this);
    EXPECT_EQ(drop(c.sql), -397);
    EXPECT_EQ(last_.text, c.text);
    EXPECT_EQ(standinLastCond().sqlstate, "90310");
    EXPECT_EQ(standinLastCond().objtype, c.objtype);
    if (c.objtype == 6) {
      EXPECT_EQ(standinLastCond().text, c.text);
    }
    // A refusal has to come before the first engine removal, so the list must be empty.
    EXPECT_TRUE(removals().empty());
    EXPECT_EQ(rowsWhere("tables", "TableId", kT).size(), 1u);
    EXPECT_GE(catFakeTable("constraints").size(), before);
    expectClean();
    // The next case starts from t alone.
    std::erase_if(catFakeTable("foreignkeys"), [](const CatFakeRow&) { return true; });
    // Clearing the dependency rows is enough to release t. The routine's own rows stay, yet the
    // plan case that follows reports qeps and not routines.
    for (const char* table : {"viewdeps", "joindeps", "routdeps", "qepdeps"}) catFakeTable(table).clear();
    // Removes U and V, and keeps t and the fixture's parent table.
    std::erase_if(catFakeTable("tables"), [](const CatFakeRow& r) { return cell("tables", r, "TableId").i != kT &&
                                                                           cell("tables", r, "TableId").i != kTableP; });
  }
}

// The table's own check plans depend on it but go with its constraints: a
// RESTRICT drop passes them, and refuses again once another plan depends.
TEST_F(DropTable, RestrictPassesTheTablesOwnCheckPlans) {
  // The check gets a plan of its own, whose id is stored in the constraint's EnforceId.
  ASSERT_EQ(create("CREATE TABLE s.c (a INTEGER CONSTRAINT ck_a CHECK (a > 0))"), 10006) << last_.text;
  int64_t table = -1, check = -1;
  // Names are cut at the first blank before comparing, so a padded "C   " matches "C". A name
  // without a blank is compared whole.
  for (const CatFakeRow& r : catFakeTable("tables"))
    if (cell("tables", r, "Name").s.substr(0, cell("tables", r, "Name").s.find(' ')) == "C")
      table = cell("tables", r, "TableId").i;
  ASSERT_GE(table, 0);
  // rfind with position 0 is a prefix test, so a type with trailing blanks still counts as a
  // check.
  for (const CatFakeRow& r : rowsWhere("constraints", "TableId", table))
    if (cell("constraints", r, "Type").s.rfind("CK", 0) == 0) check = intAt("constraints", r, "EnforceId");
  ASSERT_GT(check, 0);
  // Both rows have kind T and differ just in the plan: the first is the check's own, the second
  // belongs to something else and must hold the table.
  add("qepdeps", {{"QepId", catFakeInt(check)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(table)}});
  add("qepdeps", {{"QepId", catFakeInt(kPlan)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(table)}});
  EXPECT_EQ(drop("DROP TABLE s.c"), -397);
  EXPECT_EQ(last_.text, "Referenced by qeps");
  // With the foreign plan's row gone, the check's own row is all that still points at the table,
  // and the same statement passes.
  std::erase_if(catFakeTable("qepdeps"), [](const CatFakeRow& r) { return cell("qepdeps", r, "QepId").i == kPlan; });
  EXPECT_EQ(drop("DROP TABLE s.c"), 10010) << last_.text;
  EXPECT_TRUE(rowsWhere("tables", "TableId", table).empty());
}

TEST_F(DropTable, OtherRefusals) {
  // The last argument is the table type. S, R and N lead to the system table, view and snapshot
  // refusals below.
  addTable("SYS1", 990, kSchemaS, "S");
  addTable("V", kView, kSchemaS, "R");
  addTable("SNAP", 991, kSchemaS, "N");
  const struct {
    const char* sql;
    // Runs after the user is reset, so a case can change the user for itself alone.
    std::function<void()> arrange;
    int64_t code;
    const char* sqlstate;
    const char* text;
  } cases[] = {
      {"DROP TABLE s.nope", [] {}, -28, "90400", "Table not found"},
      {"DROP TABLE s.t", [this] { user_.userID = 77; }, -91, "42502", "No privilege on schema"},
      {"DROP TABLE s.sys1", [] {}, -124, "90311", "Can not drop system table"},
      {"DROP TABLE s.v", [] {}, -138, "90312", "Cannot drop because table is a view"},
      {"DROP TABLE s.snap CASCADE", [] {}, -119, "90312", "Cannot drop because table is a snapshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Undoes the user 77 of the privilege case. Otherwise the cases after it could fail on rights
    // and not reach their own refusal.
    user_.userID = 42;
    c.arrange();
    EXPECT_EQ(drop(c.sql), c.code);
    EXPECT_EQ(last_.text, c.text);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_TRUE(removals().empty());
    expectClean();
  }
  user_.userID = 42;
  EXPECT_EQ(standinLastCond().sqlstate, "90312");
  // A partition view goes to DROP VIEW with the same statement.
  add("partitions", {{"ViewId", catFakeInt(kView)}, {"PartitionId", catFakeInt(3)}});
  // The same statement gave -138 in the table above. The added partitions row is the one
  // difference that lets it through.
  EXPECT_EQ(drop("DROP TABLE s.v"), 10010);
  EXPECT_TRUE(rowsWhere("tables", "TableId", kView).empty());
  EXPECT_TRUE(rowsWhere("partitions", "PartitionId", 3).empty());
  EXPECT_TRUE(dropDoubles().partitionDrops.empty());  // RESTRICT leaves the partition's tables
  EXPECT_EQ(rowsWhere("tables", "TableId", kT).size(), 1u);
}

TEST_F(DropTable, CascadeRemovesTheDependantsFirst) {
  plantView();
  plantForeignKey();
  plantPlan("T");
  plantRoutine("T");
  // A materialized join over T, with its rows and its engine index 77.
  add("joinindexes", {{"JoinId", catFakeInt(77)}});
  add("joindeps", {{"JoinId", catFakeInt(77)}, {"TableId", catFakeInt(kT)}});
  // Read now, because after the drop no defaults row is left to lead to the blob.
  const int64_t blobOfDefault = defaultBlob();
  // Shows that the blob exists beforehand, so its absence in expectGone is the work of the drop.
  ASSERT_TRUE(hasBlob(blobOfDefault));
  EXPECT_EQ(drop("DROP TABLE s.t CASCADE"), 10010) << last_.text;
  // The view is the one dependant dropped by a dispatched statement. The key, plan, routine and
  // join are removed without one.
  ASSERT_EQ(nested().size(), 1u);
  EXPECT_EQ(nested()[0].text, "DROP VIEW \"S\".\"V\" CASCADE");
  // The nested drop runs with the system flag set.
  EXPECT_EQ(nested()[0].sysman, 1);
  // U stays without its foreign key or the key's engine object.
  EXPECT_EQ(rowsWhere("tables", "TableId", kU).size(), 1u);
  EXPECT_TRUE(rowsWhere("constraints", "ConstraintId", kUfk).empty());
  EXPECT_TRUE(rowsWhere("constraintcols", "ConstraintId", kUfk).empty());
  EXPECT_TRUE(rowsWhere("foreignkeys", "constraintId", kUfk).empty());
  const auto rm = removals();
  // The engine object of U's key is separate from its catalog rows and needs its own removal.
  EXPECT_NE(std::find(rm.begin(), rm.end(), std::vector<uint64_t>{kUfkKey, 36}), rm.end());
  // The plan and the routine with every row of theirs.
  EXPECT_FALSE(hasBlob(9801));
  EXPECT_FALSE(hasBlob(9802));
  EXPECT_FALSE(hasBlob(9701));
  for (const char* table : {"qeps", "qeptext", "qepdeps"}) EXPECT_TRUE(rowsWhere(table, "QepId", kPlan).empty()) << table;
  for (const char* table : {"routines", "functions", "routineprivs", "routinestmts", "routineparms", "routdeps"})
    EXPECT_TRUE(rowsWhere(table, "RoutineId", kRoutine).empty()) << table;
  // The join goes with its rows and its index.
  EXPECT_TRUE(rowsWhere("joinindexes", "JoinId", 77).empty());
  EXPECT_TRUE(rowsWhere("joindeps", "JoinId", 77).empty());
  EXPECT_NE(std::find(rm.begin(), rm.end(), std::vector<uint64_t>{77, 33}), rm.end());
  expectGone(blobOfDefault);
  // A second drop gets the code for a table that is not found, so the first left nothing to
  // resolve the name to.
  EXPECT_EQ(drop("DROP TABLE s.t"), -28);
}

// A routine dropped with the table leaves no image in the routine cache
// that a session could still run.
TEST_F(DropTable, CascadeTakesTheRoutinesOutOfTheRoutineCache) {
  plantRoutine("T");
  // x_RoutineCache is global, so the pointer is kept and put back once the test's own cache is
  // destroyed.
  CACHEID kept = x_RoutineCache;
  x_RoutineCache = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
  ASSERT_NE(x_RoutineCache, nullptr);
  // The cache key is the RoutineId by itself, and its size is passed along with it.
  int64_t rid = kRoutine, status = 0;
  void* image = caNew(&env_, x_RoutineCache, 16, ddROUTINE_BLOB_OBJ, sizeof rid, &rid, 0, &status, 1);
  ASSERT_NE(image, nullptr);
  // The entry is validated and its pin released, so the drop meets an idle image that a session
  // could pick up.
  caValidate(&env_, image, 0);
  caUnpin(&env_, image, false);
  // Finding the image first proves that the null result after the drop comes from the drop.
  ASSERT_NE(caLookup(&env_, x_RoutineCache, sizeof rid, &rid, ddROUTINE_BLOB_OBJ, caNOPIN), nullptr);
  EXPECT_EQ(drop("DROP TABLE s.t CASCADE"), 10010);
  EXPECT_EQ(caLookup(&env_, x_RoutineCache, sizeof rid, &rid, ddROUTINE_BLOB_OBJ, caNOPIN), nullptr);
  caDestroy(&env_, x_RoutineCache);
  x_RoutineCache = kept;
}

TEST_F(DropTable, RestrictMarksWhatDependsOnAConstraintOfTheTable) {
  // Kind C is a dependency on a constraint. It does not stop RESTRICT, but the routine may no
  // longer be valid afterwards.
  plantRoutine("C");
  const int64_t blobOfDefault = defaultBlob();
  // The two counts are added because the test asks that at least one of these queries runs, not
  // which one.
  const int64_t marks = runsOf(3480) + runsOf(3470);
  // This test does not go through drop(), so the engine calls have to be cleared here.
  fakeReset();
  EXPECT_EQ(ddUp().ProcCmd(&env_, "DROP TABLE s.t"), 10010);  // the dispatch's row
  const auto routines = rowsWhere("routines", "RoutineId", kRoutine);
  ASSERT_EQ(routines.size(), 1u);
  // The routine was planted with state A. It survives the drop and changes to R.
  EXPECT_EQ(textAt("routines", routines[0], "state"), "R");
  EXPECT_GT(runsOf(3480) + runsOf(3470), marks);
  EXPECT_TRUE(nested().empty());
  EXPECT_EQ(runsOf(470), 0);  // RESTRICT removes no join
  expectGone(blobOfDefault);
}

TEST_F(DropTable, ATableReferencingItselfIsNotHeldByItsOwnKey) {
  // The same key as in plantForeignKey, but owned by t, so t is both child and parent.
  addCons(kUfk, kT, "FK", {1}, kUfkKey, "FK_SELF");
  addFk(kUfk, pk_, "R", "R", -1);
  // Without a keyword the drop acts as RESTRICT, yet it passes here because the key that
  // references t goes with t.
  EXPECT_EQ(drop("DROP TABLE s.t"), 10010);
  EXPECT_TRUE(rowsWhere("foreignkeys", "constraintId", kUfk).empty());
  const auto rm = removals();
  EXPECT_NE(std::find(rm.begin(), rm.end(), std::vector<uint64_t>{kUfkKey, 36}), rm.end());
}

TEST_F(DropTable, DependantsAreDroppedByQuotedStatements) {
  const struct {
    const char* name;
    const char* type;
    // A quote inside a name is doubled, so A"B becomes "A""B" in the statement. The type picks the
    // verb: R gives DROP VIEW, N gives DROP SNAPSHOT TABLE.
    const char* want;
  } cases[] = {
      {"A\"B", "R", "DROP VIEW \"S\".\"A\"\"B\" CASCADE"},
      {"SN", "N", "DROP SNAPSHOT TABLE \"S\".\"SN\" CASCADE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    nested().clear();
    // Both cases use the id kView, so the row of the earlier one has to go first.
    std::erase_if(catFakeTable("tables"), [](const CatFakeRow& r) { return cell("tables", r, "TableId").i == kView; });
    catFakeTable("viewdeps").clear();
    addTable(c.name, kView, kSchemaS, c.type);
    add("viewdeps", {{"ViewId", catFakeInt(kView)}, {"objectId", catFakeInt(kT)}});
    // Called directly so that t itself survives and serves the next case.
    ddlDelDepViews(&env_, kT);
    ASSERT_EQ(nested().size(), 1u);
    EXPECT_EQ(nested()[0].text, c.want);
    // The id is used again with another name and type, so table information kept for this case
    // must not answer for the next.
    const int64_t key[2] = {kView, 0};
    ddEradicateTableInfo(&env_, key);
  }
  // A remote table on t is dropped by its own DROP TABLE.
  catFakeTable("viewdeps").clear();
  addTable("R", 992, kSchemaS, "L");
  addColumn(992, 1, "X");
  // The same dependant is listed twice, so the cascade must also cope with a row whose table it
  // has already dropped.
  add("viewdeps", {{"ViewId", catFakeInt(992)}, {"objectId", catFakeInt(kT)}});
  add("viewdeps", {{"ViewId", catFakeInt(992)}, {"objectId", catFakeInt(kT)}});
  EXPECT_EQ(drop("DROP TABLE s.t CASCADE"), 10010);
  EXPECT_TRUE(rowsWhere("tables", "TableId", 992).empty());
  const auto rm = removals();
  EXPECT_NE(std::find(rm.begin(), rm.end(), std::vector<uint64_t>{992, 33}), rm.end());
  expectClean();
}

TEST_F(DropTable, DimensionCopiesGetTheDrop) {
  // Two rows for two connections lead to one command with count 2, not to two commands.
  for (int64_t conn : {1, 2}) add("dimensions", {{"TableId", catFakeInt(kT)}, {"ConnectionId", catFakeInt(conn)}});
  EXPECT_EQ(drop("DROP TABLE s.t CASCADE"), 10010);
  ASSERT_EQ(dropDoubles().commands.size(), 1u);
  EXPECT_EQ(dropDoubles().commands[0].table, kT);
  EXPECT_EQ(dropDoubles().commands[0].count, 2);
  EXPECT_EQ(dropDoubles().commands[0].text, "DROP TABLE \"S\".\"T\" CASCADE");
  EXPECT_TRUE(rowsWhere("dimensions", "TableId", kT).empty());
  // RESTRICT sends the text without the word; a system table forwards nothing.
  for (const char type : {'B', 'S'}) {
    // The descriptor is built by hand and handed to ddlDeleteTableCatalog, so the type can be
    // varied without creating a table.
    ddlTabDesc d = named("S", "T2");
    d.TableId = 905;
    d.cType = type;
    for (int64_t conn : {1, 2}) add("dimensions", {{"TableId", catFakeInt(905)}, {"ConnectionId", catFakeInt(conn)}});
    // Forgets the command of the preceding drop, so the size checks below count this call alone.
    dropDoublesReset();
    ddlDeleteTableCatalog(&env_, &d, 2050);
    if (type == 'S') {
      EXPECT_TRUE(dropDoubles().commands.empty());
      continue;
    }
    ASSERT_EQ(dropDoubles().commands.size(), 1u);
    EXPECT_EQ(dropDoubles().commands[0].text, "DROP TABLE \"S\".\"T2\"");
    EXPECT_TRUE(rowsWhere("dimensions", "TableId", 905).empty());
  }
}

TEST_F(DropTable, AFailingDimensionCommandIsTracedAndLeftAsAWarning) {
  for (int64_t conn : {1, 2}) add("dimensions", {{"TableId", catFakeInt(kT)}, {"ConnectionId", catFakeInt(conn)}});
  // Makes the double fail the command. The drop must still finish with 10010, since the copies are
  // not allowed to hold it.
  dropDoubles().failSqlstate = "Q0300";
  dropDoubles().failText = "copy server down";
  const int64_t level = xTraceLevel;
  // Turns on the info bit so that the message is traced. The old level is put back before the
  // first ASSERT, which could leave the test early.
  xTraceLevel |= XTRC_INFO;
  bridge_test::traced.clear();
  EXPECT_EQ(drop("DROP TABLE s.t CASCADE"), 10010);
  xTraceLevel = level;
  const std::string prefix = "Dimension Command Error: ";
  const auto at = bridge_test::traced.find(prefix);
  ASSERT_NE(at, std::string::npos) << bridge_test::traced;
  // Takes the rest of the line after the prefix. With the prefix at 0, 25 characters long, and the
  // newline at 40, it copies 15 characters from position 25.
  const std::string text = bridge_test::traced.substr(at + prefix.size(), bridge_test::traced.find('\n', at) - at - prefix.size());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(standinLastCond().sqlstate, "01000");
  EXPECT_EQ(standinLastCond().objtype, 6);
  // The warning carries the same text as the trace line.
  EXPECT_EQ(standinLastCond().text, text);
  EXPECT_TRUE(rowsWhere("tables", "TableId", kT).empty());
  EXPECT_TRUE(rowsWhere("dimensions", "TableId", kT).empty());
  // Suppressed tracing prints nothing; the warning stays.
  bridge_test::traced.clear();
  xSuppressTrace = 1;
  // DimCommand is called directly because t has already been dropped.
  DimCommand(&env_, kT, 2, "DROP TABLE \"S\".\"T\"");
  xSuppressTrace = 0;
  EXPECT_EQ(bridge_test::traced.find(prefix), std::string::npos);
  EXPECT_EQ(standinLastCond().sqlstate, "01000");
}

TEST_F(DropTable, DeletingAForeignKeyDropsTheParentsCachedSet) {
  plantForeignKey();
  // Load the referenced table's parent set into the cache.
  const int64_t key[2] = {kT, 0};
  ddParentConstraintsOnTable* parents = ddLookupParentConstraintsOnTable(&env_, key);
  ASSERT_NE(parents, nullptr);
  // Releases the pin of the lookup, so the entry is idle when the constraint is deleted.
  caUnpin(&env_, parents, false);
  ASSERT_NE(caLookup(&env_, user_.pDictCache, 16, key, ddCONSTRAINT_RIPARENT_OBJ, caNOPIN), nullptr);
  // The deleted key belongs to U, but the cached set is stored under its parent t. Left there, it
  // would still list a key that is gone.
  ddlDelConstraint(&env_, "FK", kUfk);
  EXPECT_EQ(caLookup(&env_, user_.pDictCache, 16, key, ddCONSTRAINT_RIPARENT_OBJ, caNOPIN), nullptr);
  EXPECT_TRUE(rowsWhere("foreignkeys", "constraintId", kUfk).empty());
  EXPECT_TRUE(rowsWhere("constraints", "ConstraintId", kUfk).empty());
  EXPECT_TRUE(rowsWhere("constraintcols", "ConstraintId", kUfk).empty());
  // The parent's primary key is not touched.
  EXPECT_EQ(rowsWhere("constraints", "ConstraintId", pk_).size(), 1u);
  expectClean();
}

}  // namespace

namespace {

using namespace table_test;

TEST_F(DropTable, DependencyQueriesAndOneKeysForeignKeys) {
  plantForeignKey();
  plantRoutine("T");
  plantPlan("V");
  const struct {
    const char* what;
    // The calls run while the array is built, before anything is deleted. The key query gives 1
    // for a match, the other two give the dependant's id, and -1 means none. A constraint id of 0
    // stands for every key of the table.
    int64_t got, want;
  } cases[] = {
      {"a foreign key on the primary key", ddlQueryDependentFKeys(&env_, kT, pk_), 1},
      {"on any key of t", ddlQueryDependentFKeys(&env_, kT, 0), 1},
      {"on another key", ddlQueryDependentFKeys(&env_, kT, pk_ + 1000), -1},
      {"on U's keys", ddlQueryDependentFKeys(&env_, kU, 0), -1},
      {"a routine of kind T", ddlQueryRoutdeps(&env_, kT, 'T'), kRoutine},
      {"no routine of kind C", ddlQueryRoutdeps(&env_, kT, 'C'), -1},
      {"a plan of kind V", ddlQueryQepdeps(&env_, kT, 'V'), kPlan},
      {"no plan of kind T", ddlQueryQepdeps(&env_, kT, 'T'), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The foreign keys of one key go with their engine keys; t keeps its own.
  fakeReset();
  // A constraint id that no foreign key references must leave U's key alone.
  ddlDelDepConstraints(&env_, kT, pk_ + 1000);
  EXPECT_EQ(rowsWhere("foreignkeys", "constraintId", kUfk).size(), 1u);
  ddlDelDepConstraints(&env_, kT, pk_);
  EXPECT_TRUE(rowsWhere("foreignkeys", "constraintId", kUfk).empty());
  EXPECT_TRUE(rowsWhere("constraints", "ConstraintId", kUfk).empty());
  // The whole list is compared here: one removal, U's key, and none for t's own keys.
  EXPECT_EQ(removals(), (std::vector<std::vector<uint64_t>>{{kUfkKey, 36}}));
  EXPECT_EQ(rowsWhere("constraints", "TableId", kT).size(), 2u);
  // The plans of kind V go with their blobs; the routine stays.
  ddlDelDepQeps(&env_, kT, 'V');
  EXPECT_FALSE(hasBlob(9801));
  EXPECT_FALSE(hasBlob(9802));
  EXPECT_TRUE(rowsWhere("qeps", "QepId", kPlan).empty());
  // The plan and the routine both depend on t, so this shows that the deletion of plans stays with
  // plans.
  EXPECT_EQ(rowsWhere("routines", "RoutineId", kRoutine).size(), 1u);
  expectClean();
}

}  // namespace
