// ALTER TABLE and RENAME TABLE through the tests' statement dispatch over a
// table made by CREATE TABLE: the refusals of the frame and the actions, ADD
// COLUMN with and without a default, keys, checks and constraints added, the
// append mode, ENABLE and DISABLE, the epilogue and the exclusive use; DROP
// COLUMN (refusals, renumbering, CASCADE), DROP CONSTRAINT, RENAME COLUMN,
// renumbering, RENAME TABLE. The fake
// engine records the calls and answers the row count per test.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/jastrel/ddl/table/testing/altdoubles.h"
#include "server/jastrel/ddl/table/testing/dropdoubles.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/xsem.h"

namespace {

using namespace table_test;

// kT is the table that SetUp creates as s.t. kMask is an arbitrary handle that rows() gives the
// fake engine, chosen here so that a test can recognise it again among the recorded call
// arguments.
constexpr int64_t kT = kNewTable, kMask = 77;

// Each test starts with s.t (a, b) just created and counted as empty. A test sets the row count
// with rows(), runs one statement with alter(), then reads through since() and ran() what that
// statement made the engine and the catalog do. Row contents play no part: the fakes work from the
// count and from the catalog rows.
class AltTable : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    // SetUp runs before each test but the mutex is global, so the flag lets it be opened once per
    // process.
    static std::once_flag opened;
    std::call_once(opened, [&] { XSemMutexOpen(&env_, &x_DbDescMutex, mtxDbDesc); });
    // One session has the database open, which is what lets ADD CONSTRAINT take exclusive use.
    // Setting it here undoes the 2 that AddConstraintTakesAndGivesBackExclusiveUse puts in.
    x_dbdesc[env_.curdb].opennum = 1;
    user_.pvTempPool = TempPoolInitialize(&env_);  // the default's selection
    dropDoublesReset();
    altDoubles() = AltDoubles{};
    const std::vector<WdbDataType> i1{integerT};
    // Query 5330 writes the text "now" into Altered for the given table and returns the number of
    // rows changed. The tests take ran(5330) as the sign that a statement got as far as its
    // epilogue, so a refused statement must not run it.
    catFakeDefine(5330, {i1, {}, true, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           for (CatFakeRow& r : catFakeTable("tables"))
                             if (cell("tables", r, "TableId").i == in[0].i) {
                               // Rows of the fake catalog are plain vectors, so a write needs the
                               // column's position looked up by name.
                               r[static_cast<size_t>(catColumnIndex(catTableDef("tables"), "Altered"))] =
                                   catFakeBytes("now");
                               n++;
                             }
                           return CatFakeResult{{}, n};
                         }});
    // Nothing is changed and zero rows are reported. The tests only ask whether the query ran.
    catFakeDefine(4730, {i1, {}, true, [](envblock*, const CatFakeRow&) { return CatFakeResult{{}, 0}; }});
    // Returns the names of the table's primary keys. No row means that a primary key may still be
    // added; a row supplies the name reported with -284, such as PK_K. The type is trimmed before
    // the comparison so that padding does not hide a match.
    catFakeDefine(1505, {i1, {characterT | 129}, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& r : catFakeTable("constraints"))
                             if (cell("constraints", r, "TableId").i == in[0].i &&
                                 rtrim(cell("constraints", r, "Type").s) == "PK")
                               res.rows.push_back({cell("constraints", r, "Name")});
                           return res;
                         }});
    // What the constraint DDL reads to enable and disable.
    const WdbDataType kChar1 = characterT | 1, kName = varcharT | 128;
    // updateRows takes the columns to set first and the columns to match second, and the
    // parameters follow that order: the new Enabled value, then the constraint's id.
    catFakeDefine(1540, {{kChar1, integerT}, {}, true, updateRows("constraints", {"Enabled"}, {"ConstraintId"})});
    catFakeDefine(1466, {{integerT, kName}, i1, false, select("constraints", {"TableId", "Name"}, {"ConstraintId"})});
    // The next two queries walk the same rows in opposite directions: 2845 goes from a foreign key
    // to the key it references, 2850 from a key to the foreign keys that reference it.
    catFakeDefine(2845, {i1, i1, false, select("foreignkeys", {"constraintId"}, {"refConstraintId"})});
    catFakeDefine(2850, {i1, i1, false, select("foreignkeys", {"refConstraintId"}, {"constraintId"})});
    for (const int64_t q : {1492, 1493})
      catFakeDefine(q, {i1, {kName, kChar1}, false, [](envblock*, const CatFakeRow& in) {
                          CatFakeResult res;  // one key: the order does not matter
                          for (const CatFakeRow& c : catFakeTable("constraints"))
                            if (same(cell("constraints", c, "TableId"), in[0]))
                              res.rows.push_back({cell("constraints", c, "Name"), cell("constraints", c, "Enabled")});
                          return res;
                        }});
    // Constraint kinds as the catalog's column holds them (two characters).
    catFakeDefine(1530, {i1, {characterT | 2, integerT}, false,
                         select("constraints", {"ConstraintId"}, {"Type", "EnforceId"})});
    // A fatal failure here keeps the test body from running on a missing table. Success codes
    // differ by statement: 10006 for CREATE TABLE, 10005 for ALTER TABLE and 10012 for RENAME
    // TABLE.
    ASSERT_EQ(create("CREATE TABLE s.t (a INTEGER, b INTEGER)"), 10006) << last_.text;
    rows(0);
  }
  // Undone in the reverse order of SetUp: the pool was made after the base fixture was ready, so
  // it goes before the base is taken down.
  void TearDown() override {
    TempPoolDestroy(&env_);
    CrTable::TearDown();
  }
  // The fake engine's row count of t.
  static void rows(int64_t n) {
    // The count is reached in two steps. Item 276 of the table gives the mask 77, and item 39 of
    // that mask gives n. Both must be set, since a count stored under the table's own id would not
    // be found this way.
    fakeSetRelInfo(kT, 276, kMask);
    fakeSetInfo(kMask, 39, n);
  }
  // The statement's completion code or raised code; the calls since it began.
  int64_t alter(const std::string& sql) {
    // Both marks are taken before the dispatch, so since() and ran() cover the latest statement
    // alone. Whatever a test wants to know about a statement has to be read before it calls
    // alter() again.
    mark_ = fakeCalls().size();
    runsMark_ = catFakeRunIds().size();
    const int64_t rc = ddlTestDispatch(&env_, sql.c_str());
    return rc;
  }
  // Returns the argument lists of the calls with this name in call order, so size() counts the
  // calls and back() is the last one.
  std::vector<std::vector<uint64_t>> since(const std::string& name) const {
    std::vector<std::vector<uint64_t>> out;
    const auto& all = fakeCalls();
    for (size_t i = mark_; i < all.size(); i++)
      if (all[i].name == name) out.push_back(all[i].args);
    return out;
  }
  // Searches only the query ids recorded after the mark; a query that an earlier statement ran
  // does not count.
  bool ran(int64_t query) const {
    const auto& ids = catFakeRunIds();
    return std::find(ids.begin() + static_cast<std::ptrdiff_t>(runsMark_), ids.end(), query) != ids.end();
  }
  static std::vector<CatFakeRow> columnsOfT() { return rowsWhere("columns", "TableId", kT); }
  // Needs the table's row to exist, as it reads the first match. A null time comes back as the
  // empty text.
  static std::string altered() {
    const auto rows = rowsWhere("tables", "TableId", kT);
    const CatFakeValue& v = cell("tables", rows[0], "Altered");
    return v.null ? "" : v.s;
  }
  // Until the first alter() both are 0, and since() and ran() would look from the start of the
  // records, SetUp's CREATE TABLE included.
  size_t mark_ = 0, runsMark_ = 0;
};

// Each case breaks one condition and must leave nothing behind: no new attribute, no epilogue, the
// same columns on t and no lock held on the database.
TEST_F(AltTable, Refusals) {
  // The last argument is the table's type letter, and it picks the refusal expected below: N gives
  // -119, R gives -138, L gives -355 and S gives -169.
  addTable("SNAP", 401, kSchemaS, "N");
  addTable("V", 402, kSchemaS, "R");
  addTable("RMT", 403, kSchemaS, "L");
  addTable("SYS1", 404, kSchemaS, "S");
  addColumn(404, 1, "X");
  // OT has the ordinary type B, so its -91 comes from the schema it sits in and not from the kind
  // of table.
  addSchema("O", 30, 77);
  addTable("OT", 405, 30, "B");
  addColumn(405, 1, "X");
  addTable("WIDE", 406, kSchemaS, "B");
  // Fills the table to 4096 columns, so that the one added by the statement would be number 4097
  // and is refused with -61.
  for (int64_t i = 1; i <= 4096; i++) addColumn(406, i, ("C" + std::to_string(i)).c_str());
  ASSERT_EQ(create("CREATE TABLE s.k (a INTEGER CONSTRAINT pk_k PRIMARY KEY, b INTEGER)"), 10006) << last_.text;
  const struct {
    const char* sql;
    // The row count decides some cases. NOT NULL without a default fails with 1 or 2 rows, as they
    // would hold null, but is taken with 0 at the end of the test. UNIQUE DEFAULT 5 fails with 2
    // rows because both would get 5; with one row such a key can be built.
    int64_t rows;
    int64_t code;
    const char* sqlstate;
  } cases[] = {
      {"ALTER TABLE otherdb.s.t ADD COLUMN c INTEGER", 0, -288, "0H000"},
      {"ALTER TABLE s.nope ADD COLUMN c INTEGER", 0, -28, "90400"},
      {"ALTER TABLE s.snap ADD COLUMN c INTEGER", 0, -119, "90322"},
      {"ALTER TABLE s.v ADD COLUMN c INTEGER", 0, -138, "90322"},
      {"ALTER TABLE s.rmt ADD COLUMN c INTEGER", 0, -355, "Q0200"},
      {"ALTER TABLE o.ot ADD COLUMN c INTEGER", 0, -91, "54500"},
      {"ALTER TABLE s.sys1 ADD COLUMN c INTEGER", 0, -169, "90321"},
      {"ALTER TABLE s.wide ADD COLUMN c INTEGER", 0, -61, "90323"},
      {"ALTER TABLE s.t ADD COLUMN c INTEGER NOT NULL", 1, -86, "22002"},
      {"ALTER TABLE s.t ADD COLUMN c INTEGER NOT NULL", 2, -86, "22002"},
      {"ALTER TABLE s.k ADD COLUMN c INTEGER PRIMARY KEY", 0, -284, "J0300"},
      {"ALTER TABLE s.k ADD CONSTRAINT pk2 PRIMARY KEY (b)", 0, -284, "J0300"},
      {"ALTER TABLE s.t ADD COLUMN c INTEGER UNIQUE DEFAULT 5", 2, -169, "J0203"},
      {"ALTER TABLE s.t ADD CONSTRAINT u UNIQUE (zz)", 0, -280, "J0200"},
  };
  const size_t columns = columnsOfT().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    rows(c.rows);
    EXPECT_EQ(alter(c.sql), c.code);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_TRUE(since("rel_create_att").empty());
    EXPECT_FALSE(ran(5330));
    EXPECT_EQ(columnsOfT().size(), columns);
    // The lock word must be back at 0 on refusals as well, or the next case would meet a lock left
    // by this one.
    EXPECT_EQ(dbLockOf(x_dbdesc[env_.curdb]).load(), 0);
  }
  // The second primary key is named by the existing one.
  rows(0);
  EXPECT_EQ(alter("ALTER TABLE s.k ADD COLUMN c INTEGER PRIMARY KEY"), -284);
  EXPECT_EQ(standinLastCondObjname(), "PK_K");
  // The catalog build alters a system table; NOT NULL on an empty table is taken.
  env_.lFlagsMask |= ddlCATALOG_BUILD;
  // The same statement got -169 in the table above; the flag is the only difference.
  EXPECT_EQ(alter("ALTER TABLE s.sys1 ADD COLUMN c INTEGER"), 10005);
  // Cleared at once, so that the next statement runs as an ordinary request again.
  env_.lFlagsMask &= ~ddlCATALOG_BUILD;
  EXPECT_EQ(alter("ALTER TABLE s.t ADD COLUMN c INTEGER NOT NULL"), 10005);
}

TEST_F(AltTable, AddColumnWithDefaultFillsEveryRow) {
  rows(3);
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN c INTEGER DEFAULT 5"), 10005);
  const auto atts = since("rel_create_att");
  ASSERT_EQ(atts.size(), 1u);
  EXPECT_EQ(atts[0][0], static_cast<uint64_t>(kT));
  EXPECT_EQ(atts[0][2], 65u);
  const auto subsets = since("col_subset");
  ASSERT_EQ(subsets.size(), 1u);
  // The mask can only have come from item 276 of t, so this shows that the fill works on the
  // table's current rows as rows() described them.
  EXPECT_EQ(subsets[0][1], static_cast<uint64_t>(kMask));
  EXPECT_EQ(subsets[0][2], 0u);
  const auto assigns = since("rel_assign");
  // One call serves all three rows: the default is assigned to the column as a whole, not row by
  // row.
  ASSERT_EQ(assigns.size(), 1u);
  EXPECT_EQ(assigns[0].back(), 466u);
  // The new column row is number 3 on the new attribute.
  const auto cols = columnsOfT();
  // SetUp made a and b, so the added column is the third row.
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(textAt("columns", cols[2], "Name"), "C");
  EXPECT_EQ(intAt("columns", cols[2], "ColNo"), 3);
  EXPECT_EQ(intAt("columns", cols[2], "Storeno"), 1003);
  EXPECT_EQ(rowsWhere("defaults", "TableId", kT).size(), 1u);
  // Epilogue: altered time, routines marked, no copies to forward to.
  EXPECT_EQ(altered(), "now");
  EXPECT_TRUE(ran(4730));
  EXPECT_TRUE(dropDoubles().commands.empty());
  // A cached description from before the statement would lack column c, so the entry has to be
  // gone once the table is altered.
  EXPECT_FALSE(cached(kT));

  // An empty table gets no assignment; a column without default none either.
  rows(0);
  // The default is still recorded for later rows; only the fill is left out, as there is nothing
  // to fill.
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN d INTEGER DEFAULT 5"), 10005);
  EXPECT_TRUE(since("rel_assign").empty());
  rows(3);
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN e INTEGER"), 10005);
  EXPECT_TRUE(since("rel_assign").empty());
  // Numbers are handed out in the order of adding: a 1, b 2, c 3, d 4, e 5.
  EXPECT_EQ(intAt("columns", columnsOfT().back(), "ColNo"), 5);
  // A name already in use.
  EXPECT_EQ(alter("ALTER TABLE s.t ADD COLUMN a INTEGER"), -55);
  // A blob's default fills the rows too.
  rows(2);
  EXPECT_EQ(alter("ALTER TABLE s.t ADD COLUMN bl BLOB DEFAULT X'4142'"), 10005);
  EXPECT_EQ(since("rel_assign").size(), 1u);
}

TEST_F(AltTable, KeyColumnOnOneRowBuildsTheKeyInAUnit) {
  // One row is the most that a key with a constant default can bear. With two rows both would hold
  // 5, which Refusals expects to fail with -169.
  rows(1);
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN c INTEGER PRIMARY KEY DEFAULT 5"), 10005);
  // Fill and key share one statement unit, so a failure while the key is built could take the new
  // column back with it.
  EXPECT_EQ(since("rel_begin_statement").size(), 1u);
  EXPECT_EQ(since("rel_assign").size(), 1u);
  // The flag gathers over all constraint rows, so the test does not depend on their order or on
  // the primary key being the only one.
  bool pk = false;
  for (const CatFakeRow& r : rowsWhere("constraints", "TableId", kT)) pk |= textAt("constraints", r, "Type") == "PK";
  EXPECT_TRUE(pk);
  const auto ends = since("rel_end_statement");
  ASSERT_EQ(ends.size(), 1u);
  // 497 ends a unit whose work is kept; the check tests below see 498 when it is undone.
  EXPECT_EQ(ends[0][0], 497u);
}

TEST_F(AltTable, CheckViolatedByExistingRowsIsUndone) {
  rows(2);
  // The double reports one violating row whatever the condition says. No data is looked at: the
  // same condition, a > 100, passes further down once this is 0.
  altDoubles().violations = 1;
  EXPECT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT ck CHECK (a > 100)"), -144);
  EXPECT_EQ(standinLastCond().sqlstate, "23700");
  EXPECT_EQ(altDoubles().checksEvaluated.size(), 1u);
  const auto ends = since("rel_end_statement");
  ASSERT_EQ(ends.size(), 1u);
  // Exactly one end, and with 498: the unit is closed as undone and not closed a second time as
  // kept.
  EXPECT_EQ(ends[0][0], 498u);
  EXPECT_FALSE(ran(5330));
  EXPECT_EQ(dbLockOf(x_dbdesc[env_.curdb]).load(), 0);
  // A column check violated: the column goes with it.
  EXPECT_EQ(alter("ALTER TABLE s.t ADD COLUMN c INTEGER CHECK (c > 0)"), -144);
  EXPECT_EQ(since("rel_end_statement").back()[0], 498u);
  // Satisfied: kept.
  altDoubles().violations = 0;
  EXPECT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT ck2 CHECK (a > 100)"), 10005);
  EXPECT_EQ(since("rel_end_statement").back()[0], 497u);
  EXPECT_TRUE(ran(5330));
}

TEST_F(AltTable, AddConstraintTakesAndGivesBackExclusiveUse) {
  // The count alone is enough to refuse exclusive use; no second session needs to do anything.
  x_dbdesc[env_.curdb].opennum = 2;  // a second session has the database open
  EXPECT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT u UNIQUE (a)"), -382);
  EXPECT_EQ(standinLastCond().sqlstate, "0B001");
  // The refusal has to come before the key is built, as nothing would be left to clean up then.
  EXPECT_TRUE(since("rel_create_key").empty());
  x_dbdesc[env_.curdb].opennum = 1;
  ASSERT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT u UNIQUE (b)"), 10005);
  EXPECT_EQ(dbLockOf(x_dbdesc[env_.curdb]).load(), 0);
  const auto uk = rowsWhere("constraints", "TableId", kT);
  // Exactly one row, although U was tried twice: the refused attempt left none in the catalog.
  ASSERT_EQ(uk.size(), 1u);
  EXPECT_EQ(textAt("constraints", uk[0], "Name"), "U");
  EXPECT_EQ(textAt("constraints", uk[0], "Type"), "UK");
  const auto keyCols = rowsWhere("constraintcols", "ConstraintId", intAt("constraints", uk[0], "ConstraintId"));
  ASSERT_EQ(keyCols.size(), 1u);
  // The key column is stored by number, and b is column 2 of t.
  EXPECT_EQ(intAt("constraintcols", keyCols[0], "ColNo"), 2);
  // A failure gives it back too.
  EXPECT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT v UNIQUE (zz)"), -280);
  EXPECT_EQ(dbLockOf(x_dbdesc[env_.curdb]).load(), 0);
}

TEST_F(AltTable, AppendModeEnableAndDisable) {
  const struct {
    const char* sql;
    uint64_t code;
  } modes[] = {{"ALTER TABLE s.t ENABLE APPEND", 532}, {"ALTER TABLE s.t DISABLE APPEND", 533}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.sql);
    ASSERT_EQ(alter(m.sql), 10005);
    // Compares the whole record, so a second rel_alter or a different argument fails as well as a
    // missing call.
    EXPECT_EQ(since("rel_alter"), (std::vector<std::vector<uint64_t>>{{static_cast<uint64_t>(kT), m.code, 0}}));
  }
  ASSERT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT u UNIQUE (a)"), 10005);
  // Reads the catalog afresh at each call. Taking the first row relies on U being the only
  // constraint of t.
  const auto enabled = [] { return textAt("constraints", rowsWhere("constraints", "TableId", kT)[0], "Enabled"); };
  // The steps below alternate between N and Y so that each has to change the value; a statement
  // that did nothing would show up.
  ASSERT_EQ(alter("ALTER TABLE s.t DISABLE CONSTRAINT u"), 10005);
  EXPECT_EQ(enabled(), "N");
  ASSERT_EQ(alter("ALTER TABLE s.t ENABLE CONSTRAINTS"), 10005);
  EXPECT_EQ(enabled(), "Y");
  ASSERT_EQ(alter("ALTER TABLE s.t DISABLE CONSTRAINTS"), 10005);
  EXPECT_EQ(enabled(), "N");
  // DISABLE passes no leniency: an unknown name fails.
  EXPECT_LT(alter("ALTER TABLE s.t DISABLE CONSTRAINT nope"), 0);

}

TEST_F(AltTable, EpilogueForwardsToCopiesAndAnEmptyPartitionViewDoesNothing) {
  for (int64_t conn : {1, 2})
    catFakeTable("dimensions").push_back(
        row("dimensions", {{"TableId", catFakeInt(kT)}, {"ConnectionId", catFakeInt(conn)}}));
  const std::string sql = "ALTER TABLE s.t ENABLE APPEND";
  ASSERT_EQ(alter(sql), 10005);
  // Two copies give one command with a count of 2, not two commands: the connections are handed
  // over together.
  ASSERT_EQ(dropDoubles().commands.size(), 1u);
  EXPECT_EQ(dropDoubles().commands[0].table, kT);
  EXPECT_EQ(dropDoubles().commands[0].count, 2);
  // ALTER TABLE is forwarded in the words of the original statement. RENAME TABLE builds a new
  // text instead, as RenameTableForwardsToCopiesFirst shows.
  EXPECT_EQ(dropDoubles().commands[0].text, sql);
  EXPECT_TRUE(ran(5330));
  EXPECT_TRUE(ran(4730));

  addTable("PV", 410, kSchemaS, "U");
  catFakeTable("partitions").push_back(
      row("partitions", {{"ViewId", catFakeInt(410)}, {"PartitionId", catFakeInt(6)}}));
  // A partition view goes to its own road, which without a partition table
  // does nothing: no statement, no epilogue.
  const size_t before = ddNeighbours().statements.size();
  ASSERT_EQ(alter("ALTER TABLE s.pv ADD COLUMN c INTEGER"), 10005);
  // Query 5590 shows that the view's own path was entered. Without this check, a statement that
  // was simply ignored would pass the two that follow.
  EXPECT_TRUE(ran(5590));
  EXPECT_EQ(ddNeighbours().statements.size(), before);
  EXPECT_FALSE(ran(5330));
}

}  // namespace

namespace {

using namespace table_test;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AltForeign : public AltTable {};

TEST_F(AltForeign, ForeignKeysAddedByColumnAndByConstraint) {
  queueIds(kT + 1, 1101);
  ASSERT_EQ(create("CREATE TABLE s.p2 (id INTEGER PRIMARY KEY)"), 10006) << last_.text;
  const auto types = [] {
    std::vector<std::string> out;
    for (const CatFakeRow& r : rowsWhere("constraints", "TableId", kT)) out.push_back(textAt("constraints", r, "Type"));
    return out;
  };
  rows(2);
  // No column is named after s.p2, so the reference means the parent's primary key, id.
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN c INTEGER REFERENCES s.p2"), 10005);
  EXPECT_EQ(types(), std::vector<std::string>{"FK"});
  ASSERT_EQ(since("rel_end_statement").size(), 1u);
  EXPECT_EQ(since("rel_end_statement")[0][0], 497u);
  ASSERT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT fk_b FOREIGN KEY (b) REFERENCES s.p2"), 10005);
  EXPECT_EQ(types(), (std::vector<std::string>{"FK", "FK"}));
  EXPECT_EQ(catFakeTable("foreignkeys").size(), 2u);
  // A parent that does not exist is refused with the column's definition.
  EXPECT_EQ(alter("ALTER TABLE s.t ADD COLUMN d INTEGER REFERENCES s.nobody"), -28);
  EXPECT_EQ(standinLastCond().sqlstate, "J0101");
  // The parent is looked up before the engine is touched, so there is no attribute to remove. The
  // table keeps a, b and the c added above.
  EXPECT_TRUE(since("rel_create_att").empty());
  EXPECT_EQ(columnsOfT().size(), 3u);
}

TEST_F(AltForeign, TableExistsByNames) {
  // The query takes the table's name first and its schema second, the reverse of ddlTableExists,
  // which is called with the schema first.
  catFakeDefine(5240, {{varcharT | 128, varcharT | 128}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                         CatFakeResult res;
                         for (const CatFakeRow& s : catFakeTable("schemas"))
                           if (rtrim(cell("schemas", s, "Name").s) == rtrim(in[1].s))
                             for (const CatFakeRow& t : catFakeTable("tables"))
                               if (rtrim(cell("tables", t, "Name").s) == rtrim(in[0].s) &&
                                   same(cell("tables", t, "SchemaId"), cell("schemas", s, "SchemaId")))
                                 res.rows.push_back({cell("tables", t, "TableId")});
                         return res;
                       }});
  // Both start at -1, which is neither a table id nor the 0 expected for a missing table, so a
  // call that did not happen cannot pass.
  int64_t found = -1, missing = -1;
  ASSERT_FALSE(run([&] {
                 found = ddlTableExists(&env_, "S", "T");
                 missing = ddlTableExists(&env_, "S", "NOPE");
               }).raised);
  EXPECT_EQ(found, kT);
  // A missing table is an answer and not an error: 0 comes back and nothing is raised.
  EXPECT_EQ(missing, 0);
}

}  // namespace

namespace {

using namespace table_test;

// The catalog queries of the dropping and renaming actions over the fake's
// tables, the foreground collection and the rollback recorded.
class AltDrop : public AltTable {
 protected:
  // The base creates t first; the queries defined here serve the drop and rename statements that
  // the tests run afterwards.
  void SetUp() override {
    AltTable::SetUp();
    const std::vector<WdbDataType> i1{integerT}, i2{integerT, integerT};
    const WdbDataType kName = varcharT | 128;
    catFakeDefine(1010, {i2, {}, true, deleteRows("columns", {"TableId", "ColNo"})});
    // The four tables that hold a column number per row. All must move together, or a default, key
    // column or privilege would end up on its neighbour.
    const struct {
      int64_t query;
      const char* table;
    } renumbered[] = {{1110, "columns"}, {2050, "defaults"}, {1320, "constraintcols"}, {920, "colprivs"}};
    // The table's name is copied into the lambda because the lambda runs long after the loop
    // variable r is gone.
    for (const auto& r : renumbered)
      catFakeDefine(r.query, {i2, {}, true, [table = r.table](envblock*, const CatFakeRow& in) {
                                int64_t n = 0;
                                const auto at = static_cast<size_t>(catColumnIndex(catTableDef(table), "ColNo"));
                                for (CatFakeRow& row : catFakeTable(table))
                                  if (same(cell(table, row, "TableId"), in[0]) && row[at].i > in[1].i) {
                                    // Rows above the dropped number move down by one: after column
                                    // 2 of 4 goes, 3 becomes 2 and 4 becomes 3. A row on the
                                    // dropped number itself is left as it is, so it has to be
                                    // deleted beforehand or it would share number 2 with its
                                    // successor.
                                    row[at].i--;
                                    n++;
                                  }
                                return CatFakeResult{{}, n};
                              }});
    // Name appears twice, as the value to set and as part of the match: the parameters are the new
    // name, the table and the old name.
    catFakeDefine(1130, {{kName, integerT, kName}, {}, true, updateRows("columns", {"Name"}, {"TableId", "Name"})});
    catFakeDefine(1290, {i2, i1, false, select("constraintcols", {"TableId", "ColNo"}, {"ConstraintId"})});
    // Counts the columns of one constraint. For U2 on columns 1 and 2 it answers 2, the case in
    // which DROP COLUMN is refused with K0300; a key on the dropped column alone goes with it.
    catFakeDefine(1310, {i2, i1, false, [](envblock*, const CatFakeRow& in) {
                           return count(select("constraintcols", {"TableId", "ConstraintId"}, {"ColNo"}), in);
                         }});
    // Foreign keys on a constraint of the table that holds the column (colno, table).
    catFakeDefine(1240, {i2, i1, false, [](envblock*, const CatFakeRow& in) {
                           return CatFakeResult{{{catFakeInt(static_cast<int64_t>(fksOnColumn(in[1], in[0], false).size()))}}};
                         }});
    // Unlike 1240, this takes the table first and the column second, returns the foreign keys' ids
    // instead of their number, and looks at primary and unique keys only.
    catFakeDefine(2830, {i2, i1, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (int64_t fk : fksOnColumn(in[0], in[1], true)) res.rows.push_back({catFakeInt(fk)});
                           return res;
                         }});
    // The second result column is the constant S, the schema of t. The constraint's name is
    // compared as it stands, without trimming.
    catFakeDefine(1450, {{integerT, kName}, {characterT | 3, characterT | 129, characterT | 129, integerT}, false,
                         [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& c : catFakeTable("constraints"))
                             if (same(cell("constraints", c, "TableId"), in[0]) && same(cell("constraints", c, "Name"), in[1]))
                               res.rows.push_back({cell("constraints", c, "Type"), catFakeBytes("S"),
                                                   cell("constraints", c, "Name"), cell("constraints", c, "ConstraintId")});
                           return res;
                         }});
    // The query has one parameter, the object's id; the type T is added here to fill the second
    // match column.
    catFakeDefine(3250, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           return count(select("qepdeps", {"objectId", "Type"}, {"QepId"}), {in[0], catFakeBytes("T")});
                         }});
    catFakeDefine(5350, {{kName, integerT}, {}, true, updateRows("tables", {"Name"}, {"TableId"})});
    catFakeDefine(5360, {i2, {}, true, updateRows("tables", {"TupleSize"}, {"TableId"})});
    // Matches on the table alone, so the rows of all its copies get the new remote name at once.
    catFakeDefine(740, {{kName, integerT}, {}, true, updateRows("dimensions", {"RemoteTable"}, {"TableId"})});
    catFakeDefine(2046, {i2, i1, false, select("defaults", {"TableId", "ColNo"}, {"Expr"})});
    catFakeDefine(2048, {i2, {}, true, deleteRows("defaults", {"TableId", "ColNo"})});
    catFakeDefine(825, {i2, {}, true, deleteRows("colprivs", {"TableId", "ColNo"})});
    catFakeDefine(5210, {i1, {}, true, deleteRows("tables", {"TableId"})});
    // Starts from a copy of the table in force and replaces one entry, so that the other services
    // go on working as the base fixture set them. The copy is a member because its address is
    // passed on and must stay valid after SetUp.
    services_ = ddUp();
    services_.xSyncGC = altSyncGC;
    ddSetServices(&services_);
    bridge_ = alUp();
    bridge_.internal_xrollbak = altRollback;
    alSetServices(&bridge_);
  }
  void TearDown() override {
    // bridge_ goes away with the fixture, so the pointer to it is withdrawn first.
    alSetServices(nullptr);
    AltTable::TearDown();
  }
  // Turns a select into a count: the result is always one row with one number, and no match gives
  // 0 rather than an empty result.
  static CatFakeResult count(const CatFakeRows& rows, const CatFakeRow& in) {
    return CatFakeResult{{{catFakeInt(static_cast<int64_t>(rows(nullptr, in).rows.size()))}}};
  }
  // The foreign keys referencing a constraint of the table whose columns
  // include colNo (only primary and unique keys when keysOnly).
  static std::vector<int64_t> fksOnColumn(const CatFakeValue& table, const CatFakeValue& colNo, bool keysOnly) {
    std::vector<int64_t> out;
    for (const CatFakeRow& cc : catFakeTable("constraintcols")) {
      if (!same(cell("constraintcols", cc, "TableId"), table) || !same(cell("constraintcols", cc, "ColNo"), colNo))
        continue;
      const CatFakeValue& key = cell("constraintcols", cc, "ConstraintId");
      // A foreign key may be found through any constraint holding the column; this step narrows
      // that to PK and UK. A constraint id without a row in constraints counts as no key.
      if (keysOnly) {
        bool isKey = false;
        for (const CatFakeRow& c : catFakeTable("constraints"))
          if (same(cell("constraints", c, "ConstraintId"), key)) {
            const std::string type = rtrim(cell("constraints", c, "Type").s);
            isKey = type == "PK" || type == "UK";
          }
        if (!isKey) continue;
      }
      // What is collected is the id of the referencing constraint, not of the key it points to.
      for (const CatFakeRow& f : catFakeTable("foreignkeys"))
        if (same(cell("foreignkeys", f, "refConstraintId"), key)) out.push_back(cell("foreignkeys", f, "constraintId").i);
    }
    return out;
  }
  static void plant(const char* table, Cols cols) { catFakeTable(table).push_back(row(table, cols)); }
  // The dependency names the table and no column. That is why a view holds the drop of b even when
  // it does not use b.
  static void view(int64_t id) {
    addTable("VW", id, kSchemaS, "R");
    plant("viewdeps", {{"ViewId", catFakeInt(id)}, {"objectId", catFakeInt(kT)}});
  }
  // A key of t on its column colNo referenced by a foreign key of table 999.
  static void referencedKey(const char* type, int64_t colNo, const char* name = "K") {
    // Fixed numbers for the tests to look for: the key is constraint 901 with enforcement id 61,
    // the foreign key is 902 with 62. Only constraint rows are planted for table 999, no row in
    // tables.
    addCons(901, kT, type, {colNo}, 61, name);
    addCons(902, 999, "FK", {1}, 62, "FK1");
    addFk(902, 901, "R", "R", -1);
  }
  std::vector<std::vector<uint64_t>> removed() const { return since("rel_remove"); }
  // The length is checked first because the recorded calls may have fewer than two arguments. In
  // these tests code 34 goes with a column's Storeno and 36 with a constraint's EnforceId.
  static bool removedObject(const std::vector<std::vector<uint64_t>>& calls, uint64_t object, uint64_t code) {
    for (const auto& c : calls)
      if (c.size() >= 2 && c[0] == object && c[1] == code) return true;
    return false;
  }
  // Sorted by number, since the fake keeps rows in the order of insertion. Each entry joins name
  // and number, so a fresh t reads A1, B2 and a wrong renumbering shows in the text.
  static std::vector<std::string> columnNames() {
    auto cols = columnsOfT();
    std::sort(cols.begin(), cols.end(),
              [](const CatFakeRow& a, const CatFakeRow& b) { return intAt("columns", a, "ColNo") < intAt("columns", b, "ColNo"); });
    std::vector<std::string> out;
    for (const CatFakeRow& c : cols) out.push_back(textAt("columns", c, "Name") + std::to_string(intAt("columns", c, "ColNo")));
    return out;
  }
  static std::vector<int64_t> colNosOf(const char* table) {
    std::vector<int64_t> out;
    for (const CatFakeRow& r : rowsWhere(table, "TableId", kT)) out.push_back(intAt(table, r, "ColNo"));
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool constraintExists(int64_t id) { return !rowsWhere("constraints", "ConstraintId", id).empty(); }
  ddServices services_{};
  alServices bridge_{};
};

TEST_F(AltDrop, DropColumnRefusals) {
  addTable("ONE", 420, kSchemaS, "B");
  addColumn(420, 1, "A");
  // One character more than the 128 that the catalog's name columns hold.
  const std::string longName(129, 'x');
  const struct {
    const char* what;
    std::string sql;
    // Run inside the loop, after the tables have been saved, so that one case's rows do not reach
    // the next.
    std::function<void()> plant;
    int64_t code;
    const char* sqlstate;
  } cases[] = {
      {"only column", "ALTER TABLE s.one DROP COLUMN a", [] {}, -169, "K0310"},
      {"unknown", "ALTER TABLE s.t DROP COLUMN zz", [] {}, -280, "K0400"},
      {"two-column key", "ALTER TABLE s.t DROP COLUMN a", [] { addCons(901, kT, "UK", {1, 2}, 61, "U2"); }, -28, "K0300"},
      {"foreign key", "ALTER TABLE s.t DROP COLUMN a", [] { referencedKey("UK", 1); }, -397, "K0301"},
      {"view not using it", "ALTER TABLE s.t DROP COLUMN b", [] { view(950); }, -397, "K0302"},
      {"materialized join", "ALTER TABLE s.t DROP COLUMN b",
       [] { plant("joindeps", {{"JoinId", catFakeInt(8)}, {"TableId", catFakeInt(kT)}}); }, -397, "K0302"},
      {"routine", "ALTER TABLE s.t DROP COLUMN b",
       [] { plant("routdeps", {{"RoutineId", catFakeInt(5)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(kT)}}); },
       -28, "K0303"},
      {"stored plan", "ALTER TABLE s.t DROP COLUMN b",
       [] { plant("qepdeps", {{"QepId", catFakeInt(7)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(kT)}}); },
       -28, "K0304"},
      {"the table's check on the column", "ALTER TABLE s.t DROP COLUMN b",
       [] {
         // The check's EnforceId is 7 and so is the plan's QepId, which makes the plan the check's
         // own. Here the check is on b, the column being dropped, and the drop is refused; with
         // the check on column 1 the same plan does not hold it.
         addCons(903, kT, "CK", {2}, 7, "CKB");
         plant("qepdeps", {{"QepId", catFakeInt(7)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(kT)}});
       },
       -28, "K0304"},
  };
  // The tables that the cases write to, through addCons, addFk, view and plant; each is put back
  // after its case. A new case that plants rows elsewhere needs its table added here.
  const char* planted[] = {"constraints", "constraintcols", "foreignkeys", "viewdeps", "joindeps", "routdeps", "qepdeps", "tables"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<CatFakeRow>> saved;
    for (const char* t : planted) saved.push_back(catFakeTable(t));
    c.plant();
    EXPECT_EQ(alter(c.sql), c.code);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_TRUE(removed().empty());
    EXPECT_EQ(columnNames(), (std::vector<std::string>{"A1", "B2"}));
    EXPECT_FALSE(ran(5330));
    for (size_t i = 0; i < saved.size(); i++) catFakeTable(planted[i]) = saved[i];
  }
  // The parser refuses a longer name first: the entry itself checks too.
  const Raised tooLong = run([&] {
    char schema[] = "S", name[] = "T";
    ddTable* cached = ddLookupTableByName(&env_, x_dbdesc[env_.curdb].acLocationName, schema, name);
    // Copied while the entry is still pinned and unpinned before the call, which is expected to
    // raise and would otherwise leave the pin behind.
    ddTable copy = *cached;
    caUnpin(&env_, cached, false);
    ddlAltDropColumn(&env_, &copy, longName.c_str(), 2050);
  });
  EXPECT_EQ(tooLong.code, -60);
  EXPECT_EQ(standinLastCond().sqlstate, "42000");
}

TEST_F(AltDrop, RestrictDropsTheColumnsWholeKey) {
  ASSERT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT u UNIQUE (b)"), 10005);
  // The key's row, its enforcement id and the column's Storeno are all read before the drop, which
  // deletes the rows they come from.
  const CatFakeRow key = rowsWhere("constraints", "TableId", kT)[0];
  const int64_t enforce = intAt("constraints", key, "EnforceId");
  const int64_t aid = intAt("columns", columnsOfT()[1], "Storeno");
  ASSERT_EQ(alter("ALTER TABLE s.t DROP COLUMN b RESTRICT"), 10005);
  // RESTRICT guards against dependants. A key on b alone is part of the column and goes with it,
  // its engine object included.
  EXPECT_TRUE(removedObject(removed(), static_cast<uint64_t>(enforce), 36));
  EXPECT_TRUE(removedObject(removed(), static_cast<uint64_t>(aid), 34));
  EXPECT_FALSE(constraintExists(intAt("constraints", key, "ConstraintId")));
  EXPECT_EQ(columnNames(), std::vector<std::string>{"A1"});
  EXPECT_TRUE(ran(5330));
}

// The table's own check on another column depends on the table but goes
// with its constraint: it does not hold the drop.
TEST_F(AltDrop, TheTablesCheckOnAnotherColumnDoesNotHoldTheDrop) {
  // EnforceId 7 matches the plan's QepId below, so the plan is recognised as this check's and not
  // as a foreign one.
  addCons(903, kT, "CK", {1}, 7, "CKA");
  plant("qepdeps", {{"QepId", catFakeInt(7)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(kT)}});
  ASSERT_EQ(alter("ALTER TABLE s.t DROP COLUMN b"), 10005);
  EXPECT_EQ(columnNames(), std::vector<std::string>{"A1"});
}

TEST_F(AltDrop, DropRenumbersAndTakesTheColumnsDefaultAndPrivileges) {
  // With no rows, d can be added with both a default and UNIQUE; with several rows the shared
  // value 4 would break the key.
  rows(0);
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN c INTEGER"), 10005);
  ASSERT_EQ(alter("ALTER TABLE s.t ADD COLUMN d INTEGER DEFAULT 4 UNIQUE"), 10005);
  // Planted on b, the column to be dropped. Its row has to go rather than be renumbered, while the
  // default of d stays.
  plant("defaults", {{"TableId", catFakeInt(kT)}, {"ColNo", catFakeInt(2)}, {"Expr", catFakeInt(77)}, {"ExprSize", catFakeInt(8)}});
  for (int64_t colNo : {2, 4})
    plant("colprivs", {{"Grantee", catFakeInt(9)}, {"TableId", catFakeInt(kT)}, {"ColNo", catFakeInt(colNo)},
                       {"Privilege", catFakeBytes("U")}, {"Grantable", catFakeBytes("N")}});
  // Read before the drop, so that the check below measures the change and not a fixed size.
  const int64_t tuple = intAt("tables", rowsWhere("tables", "TableId", kT)[0], "TupleSize");
  const int64_t aid = intAt("columns", rowsWhere("columns", "Storeno", intAt("columns", columnsOfT()[1], "Storeno"))[0], "Storeno");
  ASSERT_EQ(colNosOf("defaults"), (std::vector<int64_t>{2, 4}));
  ASSERT_EQ(alter("ALTER TABLE s.t DROP COLUMN b"), 10005);
  // b was number 2, so a keeps 1, c moves from 3 to 2 and d from 4 to 3.
  EXPECT_EQ(columnNames(), (std::vector<std::string>{"A1", "C2", "D3"}));
  // Only the former column 4's default and privilege remain, now on 3.
  EXPECT_EQ(colNosOf("defaults"), std::vector<int64_t>{3});
  EXPECT_EQ(colNosOf("colprivs"), std::vector<int64_t>{3});
  // The unique key of d has to follow its column from 4 to 3, or it would name a column that no
  // longer exists.
  EXPECT_EQ(colNosOf("constraintcols"), std::vector<int64_t>{3});
  EXPECT_TRUE(ran(400));  // the dropped default's blob
  // The row becomes shorter by the slot of one integer, the type of b.
  EXPECT_EQ(intAt("tables", rowsWhere("tables", "TableId", kT)[0], "TupleSize"), tuple - expSlotSize(integerT));
  EXPECT_TRUE(removedObject(removed(), static_cast<uint64_t>(aid), 34));
}

TEST_F(AltDrop, CascadeRemovesViewsAndForeignKeysOnTheColumnsKey) {
  view(950);
  referencedKey("UK", 2);
  // Both obstacles, the view and the foreign key, are of kinds that DropColumnRefusals sees
  // refused with -397 when CASCADE is not given.
  ASSERT_EQ(alter("ALTER TABLE s.t DROP COLUMN b CASCADE"), 10005);
  EXPECT_TRUE(rowsWhere("tables", "TableId", 950).empty());
  EXPECT_FALSE(constraintExists(902));
  EXPECT_FALSE(constraintExists(901));
  // 62 belongs to the foreign key of table 999 and 61 to the key of t: the cascade removes engine
  // objects on the other table too.
  EXPECT_TRUE(removedObject(removed(), 62, 36));
  EXPECT_TRUE(removedObject(removed(), 61, 36));
  EXPECT_EQ(columnNames(), std::vector<std::string>{"A1"});
}

TEST_F(AltDrop, DropConstraint) {
  ASSERT_EQ(alter("ALTER TABLE s.t ADD CONSTRAINT ck CHECK (a > 0)"), 10005);
  ASSERT_EQ(alter("ALTER TABLE s.t DROP CONSTRAINT ck"), 10005);
  EXPECT_TRUE(rowsWhere("constraints", "TableId", kT).empty());
  // A check has no key object in the engine, so its drop must not send a removal with code 36.
  for (const auto& c : removed()) EXPECT_NE(c[1], 36u);

  EXPECT_EQ(alter("ALTER TABLE s.t DROP CONSTRAINT nope"), -146);
  EXPECT_EQ(standinLastCond().sqlstate, "90320");
  // These rows serve both statements below: the RESTRICT must leave them whole for the CASCADE to
  // remove.
  referencedKey("PK", 1, "PK_T");
  EXPECT_EQ(alter("ALTER TABLE s.t DROP CONSTRAINT pk_t RESTRICT"), -397);
  EXPECT_EQ(standinLastCond().sqlstate, "90310");
  EXPECT_TRUE(constraintExists(901));
  EXPECT_TRUE(removed().empty());
  ASSERT_EQ(alter("ALTER TABLE s.t DROP CONSTRAINT pk_t CASCADE"), 10005);
  EXPECT_FALSE(constraintExists(901));
  EXPECT_FALSE(constraintExists(902));
  EXPECT_TRUE(removedObject(removed(), 61, 36));
  EXPECT_TRUE(removedObject(removed(), 62, 36));
}

TEST_F(AltDrop, RenameColumn) {
  EXPECT_EQ(alter("ALTER TABLE s.t RENAME COLUMN zz TO y"), -280);
  EXPECT_EQ(standinLastCond().sqlstate, "K0400");
  EXPECT_EQ(alter("ALTER TABLE s.t RENAME COLUMN a TO b"), -55);
  EXPECT_EQ(standinLastCond().sqlstate, "K0200");
  // The error names the new name, which is taken, and not the column being renamed.
  EXPECT_EQ(standinLastCondObjname(), "B");
  ASSERT_EQ(alter("ALTER TABLE s.t RENAME COLUMN a TO z"), 10005);
  // Only the name changes; the column keeps its number.
  EXPECT_EQ(columnNames(), (std::vector<std::string>{"Z1", "B2"}));
}

TEST_F(AltDrop, Renumber) {
  // Set before the first attempt, so that its refusal comes from the open transaction and not from
  // an empty table. The two refusals share code and state, and only the set-up tells them apart.
  rows(3);
  user_.trncor = 5;
  EXPECT_EQ(alter("ALTER TABLE s.t EXECUTE RENUMBER"), -169);
  EXPECT_EQ(standinLastCond().sqlstate, "0H000");
  // A refused request must not roll back the transaction that the user has open.
  EXPECT_EQ(altDoubles().rollbacks.size(), 0u);
  EXPECT_FALSE(ran(5330));
  user_.trncor = 0;
  // With no transaction open, the empty table is now the only reason left to refuse.
  rows(0);
  EXPECT_EQ(alter("ALTER TABLE s.t EXECUTE RENUMBER"), -169);
  EXPECT_EQ(standinLastCond().sqlstate, "0H000");
  EXPECT_TRUE(altDoubles().syncGcs.empty());
  rows(3);
  user_.trncor = 0;  // the request's catalog work began one: a new request
  ASSERT_EQ(alter("ALTER TABLE s.t EXECUTE RENUMBER"), 10005) << standinLastCond().text;
  EXPECT_EQ(altDoubles().rollbacks, std::vector<int64_t>{-1});
  ASSERT_EQ(altDoubles().syncGcs.size(), 1u);
  // One rollback had been recorded when the collection was called, which proves the order:
  // rollback first, then collection.
  EXPECT_EQ(altDoubles().rollbacksAtSyncGc, 1u);
  EXPECT_EQ(altDoubles().syncGcs[0].level, 17);
  // The collection is asked for t alone, not for the whole database.
  EXPECT_EQ(altDoubles().syncGcs[0].relations, std::vector<int64_t>{kT});
  // The collection's refusal passes through.
  altDoubles().syncGcCode = -169;
  user_.trncor = 0;
  EXPECT_EQ(alter("ALTER TABLE s.t EXECUTE RENUMBER"), -169);
}

TEST_F(AltDrop, RenameTableRefusals) {
  addTable("TAKEN", 421, kSchemaS, "B");
  addColumn(421, 1, "X");
  addTable("SYS1", 404, kSchemaS, "S");
  addColumn(404, 1, "X");
  addSchema("O", 30, 77);
  addTable("OT", 405, 30, "B");
  addColumn(405, 1, "X");
  const struct {
    const char* sql;
    bool withView;
    int64_t code;
    const char* sqlstate;
    // The object that the error must name. It is the new name when that is taken, and the table to
    // be renamed in the other cases.
    const char* named;
  } cases[] = {
      {"RENAME TABLE s.t TO taken", false, -56, "90332", "TAKEN"},
      {"RENAME TABLE s.t TO u", true, -397, "90331", "T"},
      {"RENAME TABLE s.sys1 TO u", false, -124, "90330", "SYS1"},
      {"RENAME TABLE o.ot TO u", false, -91, "54500", "OT"},
      {"RENAME TABLE otherdb.s.t TO u", false, -288, "0H000", "T"},
      {"RENAME TABLE s.nope TO u", false, -28, "90400", "NOPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Only viewdeps is saved and put back. The tables row that view() adds stays, but no case uses
    // the name VW.
    const auto views = catFakeTable("viewdeps");
    if (c.withView) view(950);
    EXPECT_EQ(alter(c.sql), c.code);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_EQ(standinLastCondObjname(), c.named);
    EXPECT_FALSE(ran(5350));
    catFakeTable("viewdeps") = views;
  }
  EXPECT_EQ(textAt("tables", rowsWhere("tables", "TableId", kT)[0], "Name"), "T");
}

TEST_F(AltDrop, RenameTableForwardsToCopiesFirst) {
  for (int64_t conn : {1, 2})
    plant("dimensions", {{"TableId", catFakeInt(kT)}, {"ConnectionId", catFakeInt(conn)}, {"RemoteTable", catFakeBytes("T")}});
  bool forwardedBeforeRename = false;
  // The hook sees each catalog query as it runs. When the rename itself, 5350, comes up, the
  // command to the copies must already have been sent; checking after the statement could not tell
  // the order.
  catFakeOnRun([&](envblock*, int64_t q) {
    if (q == 5350) forwardedBeforeRename = dropDoubles().commands.size() == 1;
  });
  ASSERT_EQ(alter("RENAME TABLE s.t TO u"), 10012);
  catFakeOnRun(nullptr);
  ASSERT_EQ(dropDoubles().commands.size(), 1u);
  // The old name is sent as the catalog holds it, the new one as the user typed it. Since both are
  // quoted, the copies end up with a lower-case u while the local table becomes U.
  EXPECT_EQ(dropDoubles().commands[0].text, "RENAME TABLE \"S\".\"T\" \"u\"");
  EXPECT_EQ(dropDoubles().commands[0].count, 2);
  EXPECT_TRUE(forwardedBeforeRename);
  const CatFakeRow t = rowsWhere("tables", "TableId", kT)[0];
  EXPECT_EQ(textAt("tables", t, "Name"), "U");
  EXPECT_EQ(intAt("tables", t, "SchemaId"), kSchemaS);
  // The catalog has to remember the name the copies really carry, the lower-case u, or later
  // commands would address a table that is not there.
  for (const CatFakeRow& d : rowsWhere("dimensions", "TableId", kT)) EXPECT_EQ(textAt("dimensions", d, "RemoteTable"), "u");
  EXPECT_FALSE(cached(kT));
  // A view nothing depends on is renamed too.
  addTable("V", 402, kSchemaS, "R");
  addColumn(402, 1, "X");
  EXPECT_EQ(alter("RENAME TABLE s.v TO w"), 10012);
}

}  // namespace
