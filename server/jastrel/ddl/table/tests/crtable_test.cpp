// CREATE TABLE: the engine relation, the catalog rows, NOT NULL keys,
// defaults, the statement unit and its undo, the catalog's own tables.
#include <string>
#include <vector>

#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace table_test;

// One column for each path: a primary key, a named NOT NULL, a default, and one with nothing
// attached.
constexpr const char* kExample =
    "CREATE TABLE s.t (id INTEGER PRIMARY KEY, name VARCHAR(20) CONSTRAINT nn_name NOT NULL, "
    "qty DECIMAL(9,2) DEFAULT 0, note CHAR(5))";

// Follows one statement through the catalog rows, the engine calls and the statement unit. The
// queued ids link them: attributes 1001 to 1004 reappear as Storeno, keys 3001 and 3002 as
// EnforceId.
TEST_F(CrTable, RowsKeysDefaultsAndOneUnit) {
  ASSERT_EQ(create(kExample), 10006) << last_.text;
  auto tables = rowsWhere("tables", "TableId", kNewTable);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(textAt("tables", tables[0], "Name"), "T");
  EXPECT_EQ(intAt("tables", tables[0], "SchemaId"), kSchemaS);
  EXPECT_EQ(textAt("tables", tables[0], "Type"), "B");
  EXPECT_EQ(intAt("tables", tables[0], "TupleSize"), 0);
  EXPECT_EQ(intAt("tables", tables[0], "Creator"), 42);

  struct Col {
    const char* name;
    int64_t colNo, storeno, type, length, scale;
  };
  // For DECIMAL(9,2) Length holds the precision 9 and Scale the 2. The rows are compared by
  // position, so the columns must also have been written in the order of their numbers.
  const std::vector<Col> want = {{"ID", 1, 1001, 2, 8, 0},
                                 {"NAME", 2, 1002, 9, 20, 0},
                                 {"QTY", 3, 1003, 8, 9, 2},
                                 {"NOTE", 4, 1004, 6, 5, 0}};
  auto cols = rowsWhere("columns", "TableId", kNewTable);
  ASSERT_EQ(cols.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(textAt("columns", cols[i], "Name"), want[i].name);
    EXPECT_EQ(intAt("columns", cols[i], "ColNo"), want[i].colNo);
    EXPECT_EQ(intAt("columns", cols[i], "Storeno"), want[i].storeno);
    EXPECT_EQ(intAt("columns", cols[i], "Datatype"), want[i].type);
    EXPECT_EQ(intAt("columns", cols[i], "Length"), want[i].length);
    EXPECT_EQ(intAt("columns", cols[i], "Scale"), want[i].scale);
    EXPECT_EQ(intAt("columns", cols[i], "Creator"), 42);
  }

  // One NOT NULL constraint, for the named column only; the primary key.
  auto cons = rowsWhere("constraints", "TableId", kNewTable);
  ASSERT_EQ(cons.size(), 2u);
  EXPECT_EQ(textAt("constraints", cons[0], "Name"), "NN_NAME");
  EXPECT_EQ(textAt("constraints", cons[0], "Type"), "NN");
  // NOT NULL takes the first queued key and the primary key the second, so these two ids also fix
  // the order in which the keys are made.
  EXPECT_EQ(intAt("constraints", cons[0], "EnforceId"), 3001);
  EXPECT_EQ(intAt("constraints", cons[0], "SchemaId"), kSchemaS);
  EXPECT_EQ(textAt("constraints", cons[1], "Type"), "PK");
  EXPECT_EQ(intAt("constraints", cons[1], "EnforceId"), 3002);
  auto nnCols = rowsWhere("constraintcols", "ConstraintId", intAt("constraints", cons[0], "ConstraintId"));
  ASSERT_EQ(nnCols.size(), 1u);
  EXPECT_EQ(intAt("constraintcols", nnCols[0], "ColNo"), 2);
  // A NOT NULL constraint has no key order, so its column row leaves KeySeq null.
  EXPECT_TRUE(cell("constraintcols", nnCols[0], "KeySeq").null);

  const auto keys = calls("rel_create_key");
  ASSERT_EQ(keys.size(), 2u);
  // The first argument is left out of the comparison. In the rest the two keys differ in one
  // number only, 80 for NOT NULL and 82 for the primary key.
  EXPECT_EQ(std::vector<uint64_t>(keys[0].begin() + 1, keys[0].end()), (std::vector<uint64_t>{80, 85, 86, 0, 0}));
  EXPECT_EQ(std::vector<uint64_t>(keys[1].begin() + 1, keys[1].end()), (std::vector<uint64_t>{82, 85, 86, 0, 0}));
  EXPECT_EQ(calls("rel_set_key"), (std::vector<std::vector<uint64_t>>{{3001, 92, 98}, {3002, 92, 98}}));

  // The default of qty: its blob, its row, the attribute's engine default.
  auto defaults = rowsWhere("defaults", "TableId", kNewTable);
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(intAt("defaults", defaults[0], "ColNo"), 3);
  auto blobs = rowsWhere("blobs", "BlobId", intAt("defaults", defaults[0], "Expr"));
  ASSERT_EQ(blobs.size(), 1u);
  const std::string data = cell("blobs", blobs[0], "BlobData").s;
  ASSERT_GE(data.size(), 32u);
  ddlColDefault head{};
  // Only the first 24 bytes are needed for the tag and the length. The blob as a whole is 32 bytes
  // plus the text, and its actual size, BlobSize and ExprSize must agree: a default one character
  // long gives 33 in all three.
  memcpy(&head, data.data(), 24);
  EXPECT_EQ(head.shTag, 1043);
  EXPECT_EQ(static_cast<int64_t>(data.size()), head.shDefLen + 32);
  EXPECT_EQ(intAt("blobs", blobs[0], "BlobSize"), head.shDefLen + 32);
  EXPECT_EQ(intAt("defaults", defaults[0], "ExprSize"), head.shDefLen + 32);
  const auto ent = calls("dom_ent1");
  ASSERT_EQ(ent.size(), 1u);
  EXPECT_EQ(ent[0][1], 194u);
  const auto alter = calls("rel_alter");
  ASSERT_EQ(alter.size(), 1u);
  // 1003 is the attribute of QTY, the only column with a default, so no other attribute is
  // altered.
  EXPECT_EQ(alter[0][0], 1003u);
  EXPECT_EQ(alter[0][1], 536u);

  EXPECT_EQ(calls("rel_create_rel"), (std::vector<std::vector<uint64_t>>{{51}}));
  for (const auto& a : calls("rel_create_att")) {
    EXPECT_EQ(a[0], static_cast<uint64_t>(kNewTable));
    EXPECT_EQ(a[2], 65u);
  }
  // The unit has to open before the relation is made and close after the last key, so that ending
  // it as undone would cover all of them.
  EXPECT_EQ(sequence({"rel_begin_statement", "rel_create_rel", "rel_create_key", "rel_end_statement"}),
            (std::vector<std::string>{"rel_begin_statement", "rel_create_rel", "rel_create_key", "rel_create_key",
                                      "rel_end_statement"}));
  EXPECT_EQ(unitEnds(), (std::vector<uint64_t>{497}));
  EXPECT_EQ(env_.bInStmtBlock, 0);
  expectClean();
}

// A named NOT NULL together with a default opens no unit, although it writes a constraint; a
// check, a unique key or a primary key does.
TEST_F(CrTable, StatementUnitOnlyForKeysAndChecks) {
  const struct {
    const char* sql;
    size_t begins;
  } cases[] = {
      {"create table s.plain (a int, b int constraint b_nn not null default 3)", 0},
      {"create table s.chk (a int check (a > 0))", 1},
      {"create table s.uk (a int unique)", 1},
  };
  int64_t rel = 901;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Clears the recorded calls and the queued ids alike, so the ids have to be queued again
    // before the statement runs.
    fakeReset();
    catFakeEngineCall("rel_allocate");
    queueIds(rel++);
    EXPECT_EQ(create(c.sql), 10006) << last_.text;
    EXPECT_EQ(calls("rel_begin_statement").size(), c.begins);
    EXPECT_EQ(unitEnds(), c.begins ? std::vector<uint64_t>{497} : std::vector<uint64_t>{});
  }
  // Inside an open unit none is begun.
  fakeReset();
  queueIds(950);
  // Stands for a caller's open unit. The statement must neither begin nor end one of its own and
  // must leave the flag at 1, since closing the unit is up to the caller.
  env_.bInStmtBlock = 1;
  EXPECT_EQ(create("create table s.inner (a int primary key)"), 10006);
  EXPECT_TRUE(calls("rel_begin_statement").empty());
  EXPECT_TRUE(calls("rel_end_statement").empty());
  EXPECT_EQ(env_.bInStmtBlock, 1);
  env_.bInStmtBlock = 0;
}

// A key set or an object removed inside an open unit runs between the
// unit's end (kept) and a new begin, on every way out; outside a unit it
// just runs.
TEST_F(CrTable, OutsideStatementEndsAndBeginsAnOpenUnitAroundItsOperation) {
  // Any recorded engine call would do here; this one shows where the operation falls between the
  // unit's end and the new begin.
  const auto operation = [this] { al_rel_set_key(&env_, 910, 93, 98); };
  for (const bool inUnit : {true, false}) {
    SCOPED_TRACE(inUnit);
    fakeReset();
    env_.bInStmtBlock = inUnit ? 1 : 0;
    ASSERT_FALSE(run([&] { alOutsideStatement(&env_, operation); }).raised);
    EXPECT_EQ(sequence({"rel_end_statement", "rel_set_key", "rel_begin_statement"}),
              inUnit ? (std::vector<std::string>{"rel_end_statement", "rel_set_key", "rel_begin_statement"})
                     : std::vector<std::string>{"rel_set_key"});
    // The end is the kept one, so the work done in the unit before the operation stays.
    EXPECT_EQ(unitEnds(), inUnit ? std::vector<uint64_t>{497} : std::vector<uint64_t>{});
    EXPECT_EQ(env_.bInStmtBlock, inUnit ? 1 : 0);
  }
  // The operation fails: the unit is begun again and the error travels on.
  fakeReset();
  env_.bInStmtBlock = 1;
  // The engine refuses the operation itself, after the unit has already been ended. Without the
  // new begin the caller would go on with its flag at 1 and no unit in the engine.
  fakeQueue("rel_set_key", -10701);
  EXPECT_TRUE(run([&] { alOutsideStatement(&env_, operation); }).raised);
  EXPECT_EQ(calls("rel_begin_statement").size(), 1u);
  EXPECT_EQ(env_.bInStmtBlock, 1);
  env_.bInStmtBlock = 0;
}

// Each case fails at a different depth: while a constraint row is added, while a check is
// compiled, and while the engine makes an attribute. All three must end the unit as undone and
// drop the cached table.
TEST_F(CrTable, FailuresUndoTheUnitAndPurgeTheTable) {
  const struct {
    const char* what;
    const char* sql;
    std::function<void()> arrange;
    int64_t code;
    const char* sqlstate;
  } cases[] = {
      {"a second constraint of the name",
       "create table s.t (a int constraint twin not null, b int constraint twin primary key)", [] {}, -18, "J0400"},
      {"a check that does not compile", "create table s.t (a int check (a > 0))",
       [] {
         ddlCompileRecord().failCode = -207;
         ddlCompileRecord().failSqlstate = "42703";
       },
       -207, "42703"},
      {"the third attribute", "create table s.t (a int primary key, b int, c int)",
       [] {
         // Replaces the ids queued by the loop with a list that breaks at the third column: 1001,
         // 1002, then -5. The engine's -5 reaches the caller as -169.
         fakeReset();
         fakeQueue("rel_create_rel", kNewTable);
         fakeQueue("rel_create_att", 1001);
         fakeQueue("rel_create_att", 1002);
         fakeQueue("rel_create_att", -5);
         for (int i = 0; i < 4; i++) fakeQueue("dom_info", 0);
       },
       -169, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakeReset();
    catFakeEngineCall("rel_allocate");
    queueIds();
    ddlCompileReset();
    // Comes after the resets and queueIds, because a case may set a failure they would clear or
    // replace the queue they fill.
    c.arrange();
    const int64_t code = create(c.sql);
    EXPECT_EQ(code, c.code);
    if (c.sqlstate) {
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    }
    EXPECT_EQ(unitEnds(), (std::vector<uint64_t>{498}));
    EXPECT_EQ(env_.bInStmtBlock, 0);
    // An object left in the cache would describe a table that was undone, and a later lookup by
    // this id would find it.
    EXPECT_FALSE(cached(kNewTable));
    // The double keeps what the engine would have undone; drop it for the next case.
    std::erase_if(catFakeTable("tables"), [](const CatFakeRow& r) { return cell("tables", r, "TableId").i == kNewTable; });
    std::erase_if(catFakeTable("columns"), [](const CatFakeRow& r) { return cell("columns", r, "TableId").i == kNewTable; });
    std::erase_if(catFakeTable("constraints"),
                  [](const CatFakeRow& r) { return cell("constraints", r, "TableId").i == kNewTable; });
    expectClean();
  }
}

// Ending the unit can itself fail. On a statement that went well so far, that failure becomes the
// statement's result.
TEST_F(CrTable, AFailedEndOfTheUnitFailsTheStatement) {
  fakeQueue("rel_end_statement", -9);
  EXPECT_EQ(create("create table s.t (a int primary key)"), -169);
  EXPECT_EQ(unitEnds(), (std::vector<uint64_t>{497}));
  // The flag is cleared even though the end failed; left at 1, it would keep the next statement
  // from beginning its own unit.
  EXPECT_EQ(env_.bInStmtBlock, 0);
  EXPECT_FALSE(cached(kNewTable));
  // On a failing statement the end's own failure is not the one raised.
  fakeReset();
  catFakeEngineCall("rel_allocate");
  queueIds(901);
  fakeQueue("rel_end_statement", -9);
  ddlCompileRecord().failCode = -207;
  // Two failures meet here, the check's -207 and the end's -9. The caller gets the first, which
  // tells why the statement failed.
  EXPECT_EQ(create("create table s.u (a int check (a > 0))"), -207);
  EXPECT_EQ(unitEnds(), (std::vector<uint64_t>{498}));
  EXPECT_EQ(env_.bInStmtBlock, 0);
  expectClean();
}

// S.P is already in the catalog before the test starts. The refusal must leave the number of
// tables rows unchanged and come before the unit and the relation, so there is nothing to undo.
TEST_F(CrTable, AnExistingTableIsRefusedBeforeAnythingIsWritten) {
  const size_t tables = catFakeTable("tables").size();
  EXPECT_EQ(create("create table s.p (a int primary key)"), -56);
  EXPECT_EQ(standinLastCond().sqlstate, "90100");
  EXPECT_STREQ(env_.errvl1, "P");
  EXPECT_EQ(catFakeTable("tables").size(), tables);
  EXPECT_TRUE(calls("rel_begin_statement").empty());
  EXPECT_TRUE(calls("rel_create_rel").empty());
}

// Shows which DomainId ddlInsertColumn stores for a descriptor's domain id. The value with only
// the top bit set becomes -3 for type 2 and -2 for types 8 and 5; 0x7fffffffffffffff becomes -2
// even for type 2. The cases ending in 6 and 7 mark a boundary: the first is replaced by -2, the
// second is stored as it is, like the ordinary id 150.
TEST_F(CrTable, DomainIdRule) {
  const struct {
    int64_t dom, type, want;
  } cases[] = {
      {static_cast<int64_t>(0x8000000000000000ULL), 2, -3},
      {static_cast<int64_t>(0x8000000000000000ULL), 8, -2},
      {static_cast<int64_t>(0x8000000000000000ULL), 5, -2},
      {static_cast<int64_t>(0x7fffffffffffffffULL), 2, -2},
      {static_cast<int64_t>(0x8000000000000006ULL), 9, -2},
      {static_cast<int64_t>(0x8000000000000007ULL), 2, static_cast<int64_t>(0x8000000000000007ULL)},
      {150, 2, 150},
  };
  ddlTabDesc t = named("S", "T");
  t.TableId = 777;
  for (const auto& c : cases) {
    ddlColDesc col{};
    col.pszColName = text("A");
    col.shColid = 1;
    col.lColType = c.type;
    col.lDomId = c.dom;
    ddlInsertColumn(&env_, &t, &col);
    // The double appends rows, so the last one is the row just inserted.
    const CatFakeRow& r = catFakeTable("columns").back();
    EXPECT_EQ(cell("columns", r, "DomainId").i, c.want) << c.dom << " " << c.type;
  }
  // The relation's attribute uses the type's default domain, the descriptor keeps the built-in id.
  ddlColDesc col{};
  col.pszColName = text("A");
  col.shColid = 1;
  col.lColType = 2;
  col.lDomId = static_cast<int64_t>(0x8000000000000000ULL);
  t.shNcols = 1;
  t.pstColDesc = &col;
  ddlCrtCorvaneTable(&env_, &t);
  EXPECT_EQ(calls("rel_create_att").back()[1], static_cast<uint64_t>(bootDomain("_INT_")));
  // The substitution is for the engine call only. With the id of _INT_ written back,
  // ddlInsertColumn would no longer see the value it turns into -3.
  EXPECT_EQ(col.lDomId, static_cast<int64_t>(0x8000000000000000ULL));
}

// While the catalog is being built its own tables have fixed ids. CONSTRAINTS skips rel_create_rel
// but still has its attributes made; TABLES makes no engine call for either.
TEST_F(CrTable, CatalogTablesDuringTheBuild) {
  env_.lFlagsMask |= ddlCATALOG_BUILD;
  env_.sysman = 1;
  // Drops the ids SetUp queued, so that the first attribute gets the one CONSTRAINTS expects, its
  // offset plus 1.
  fakeReset();
  catFakeEngineCall("rel_allocate");
  fakeQueue("rel_create_att", ddlCONSTRAINTS_AID_OFFSET + 1);
  fakeQueue("rel_create_att", ddlCONSTRAINTS_AID_OFFSET + 2);
  EXPECT_EQ(create("create table \"SYSTEM\".\"constraints\" (Name varchar(128), Type char(2))"), 10006)
      << last_.text;
  auto t = rowsWhere("tables", "TableId", ddlBOOT_CONSTRAINTS);
  ASSERT_EQ(t.size(), 1u);
  // A catalog table is recorded with type S, where an ordinary one has B.
  EXPECT_EQ(textAt("tables", t[0], "Type"), "S");
  EXPECT_TRUE(calls("rel_create_rel").empty());
  const auto atts = calls("rel_create_att");
  ASSERT_EQ(atts.size(), 2u);
  EXPECT_EQ(atts[0][0], static_cast<uint64_t>(ddlBOOT_CONSTRAINTS));
  auto cols = rowsWhere("columns", "TableId", ddlBOOT_CONSTRAINTS);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(intAt("columns", cols[1], "Storeno"), ddlCONSTRAINTS_AID_OFFSET + 2);

  // TABLES: its fixed id and no engine call; no existence check either.
  fakeReset();
  catFakeEngineCall("rel_allocate");
  EXPECT_EQ(create("create table system.tables (Name varchar(128))"), 10006) << last_.text;
  EXPECT_EQ(rowsWhere("tables", "TableId", ddlBOOT_TABLES).size(), 1u);
  EXPECT_TRUE(calls("rel_create_rel").empty());
  EXPECT_TRUE(calls("rel_create_att").empty());
  // Outside the build the same name is refused with -56.
  EXPECT_EQ(create("create table s.p (a int)"), 10006) << "no existence check while the catalog is built";
  env_.lFlagsMask &= ~ddlCATALOG_BUILD;
  env_.sysman = 0;
}

// The build tolerates a column error: the statement still reports 10006, and the trace is the only
// sign of what is missing. The two halves differ in the kind of error, any failure of a catalog
// query against a constraint name already in use.
TEST_F(CrTable, DuringTheBuildAColumnErrorEndsTheLoopAndIsTraced) {
  env_.lFlagsMask |= ddlCATALOG_BUILD;
  // The messages are checked below, so tracing has to be on before the statement runs.
  level(XTRC_INFO);
  // The second column's NOT NULL row fails its catalog query.
  catFakeOnRun([](envblock* env, int64_t id) {
    // Raises an error from inside the catalog query, with the text the trace must then carry.
    if (id == 1250) excJump(env->exceptions, excError(env, -1, "no room"));
  });
  EXPECT_EQ(create("create table s.b (a int, b int constraint b_nn not null, c int)"), 10006) << last_.text;
  // The hook would otherwise still be in place for the statements that follow.
  catFakeOnRun(nullptr);
  // The row of b is written before its constraint, so it stays although the constraint failed.
  EXPECT_EQ(rowsWhere("columns", "TableId", kNewTable).size(), 2u);  // a and b; c is not written
  EXPECT_NE(bridge_test::traced.find("catalog build: column b of S.B not inserted: no room"), std::string::npos) << bridge_test::traced;

  // A NOT NULL constraint of a name in use: its key removed and the error dropped.
  fakeReset();
  catFakeEngineCall("rel_allocate");
  queueIds(901);
  EXPECT_EQ(create("create table s.d (a int constraint dup not null, b int constraint dup not null)"), 10006)
      << last_.text;
  // The first DUP keeps its key 3001. The key of the second, 3002, was made before the name was
  // found to be taken, so it has to be removed again.
  EXPECT_EQ(calls("rel_remove"), (std::vector<std::vector<uint64_t>>{{3002, 36}}));
  EXPECT_EQ(rowsWhere("columns", "TableId", 901).size(), 2u);
  EXPECT_NE(bridge_test::traced.find("catalog build: constraint DUP of D not inserted: Duplicate constraint name"),
            std::string::npos)
      << bridge_test::traced;
  level(0);
  env_.lFlagsMask &= ~ddlCATALOG_BUILD;

  // Outside the build the same statement fails, the key removed.
  fakeReset();
  catFakeEngineCall("rel_allocate");
  queueIds(902);
  EXPECT_EQ(create("create table s.e (a int constraint twin not null, b int constraint twin not null)"), -18);
  EXPECT_EQ(standinLastCond().sqlstate, "J0400");
  EXPECT_EQ(calls("rel_remove"), (std::vector<std::vector<uint64_t>>{{3002, 36}}));
}

using CrTableDeath = CrTable;

TEST_F(CrTableDeath, AMisplacedFirstCatalogAttributeEndsTheProcess) {
  // In this style the child process runs the test afresh up to the death statement instead of
  // going on from a fork. The flags set inside that statement stay in the child, so nothing is
  // restored afterwards.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        env_.lFlagsMask |= ddlCATALOG_BUILD;
        env_.sysman = 1;
        fakeReset();
        catFakeEngineCall("rel_allocate");
        fakeQueue("rel_create_att", 2000);
        create("create table system.constraintcols (ConstraintId int)");
      },
      "ddl/crtable");
}

// The tree is edited by hand between the parse and ddlCreateTable, so the steps depend on each
// other: the root is found and changed while the chunks are being read, and reading is ended
// before ddlCreateTable starts its own.
TEST_F(CrTable, CreateLikeTakesTheColumnsOfTheNamedTable) {
  // No grammar rule makes kind 2047: a parsed CREATE TABLE's root is turned into one.
  const std::string sql = "create table s.copy (x int)";
  CHUNK chunks = nullptr;
  parsecb pcb{};
  ASSERT_EQ(ParseSQL(&env_, sql.c_str(), &chunks, &pcb), 2010);
  memBeginReadingChunks(&env_, chunks);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  ASSERT_EQ(prsReadChunk(&env_, chunks, &buffer, &hdr), 1);
  // The pointers in the chunk count from rpBase, not from where the buffer lies now. A root stored
  // at rpBase + 64 is therefore found at buffer + 64.
  auto* root = reinterpret_cast<int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
  // Holds the table's name and then its schema. The root will point at this local array, so it has
  // to stay in scope until ddlCreateTable has returned.
  int64_t likeName[3] = {reinterpret_cast<int64_t>(text("p")), reinterpret_cast<int64_t>(text("s")), 0};
  // Written into the buffer itself, which is how the change reaches ddlCreateTable through the
  // same chunks.
  root[0] = 2047;
  root[2] = 0;
  root[3] = reinterpret_cast<int64_t>(likeName);
  memEndReadingChunks(&env_, chunks);
  const Raised r = run([&] { ddlCreateTable(&env_, chunks, sql.c_str()); });
  // Released before the assertion, which would leave the function on a failure.
  memDestroyChunkSource(&env_, chunks);
  ASSERT_FALSE(r.raised) << r.text;
  auto cols = rowsWhere("columns", "TableId", kNewTable);
  // Three columns are those of S.P; the text's own single column x must not appear.
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(textAt("columns", cols[1], "Name"), "B");
  EXPECT_EQ(intAt("columns", cols[1], "Datatype"), 8);
  EXPECT_EQ(intAt("columns", cols[1], "Length"), 9);
  EXPECT_EQ(intAt("columns", cols[1], "Scale"), 2);
  EXPECT_TRUE(calls("rel_begin_statement").empty());  // no constraints come along
  EXPECT_TRUE(rowsWhere("constraints", "TableId", kNewTable).empty());
  expectClean();
}

// The tests' dispatch must pick the right statement and also hand back its error code. The second
// CREATE has a different column, so the name alone leads to -56.
TEST_F(CrTable, TheTestDispatchRunsCreateTable) {
  EXPECT_EQ(ddUp().ProcCmd(&env_, "create table s.t (a int)"), 10006);
  EXPECT_EQ(rowsWhere("tables", "TableId", kNewTable).size(), 1u);
  EXPECT_EQ(ddUp().ProcCmd(&env_, "create table s.t (b int)"), -56);
  EXPECT_EQ(ddUp().ProcCmd(&env_, "drop view s.t"), -399);  // the view DDL's row
  EXPECT_EQ(ddUp().ProcCmd(&env_, "refresh materialized join s.t"), -1);  // no row
  // Refused statements are recorded too: one of the four succeeded, three failed.
  EXPECT_EQ(ddNeighbours().statements.size(), 4u);
}

}  // namespace
