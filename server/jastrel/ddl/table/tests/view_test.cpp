// CREATE VIEW and DROP VIEW through the real parser, analysis, dictionary
// and table DDL over the catalog's double and the fake engine: the kinds,
// the columns, the rows a view leaves, its stored tree read back by the
// expansion of a later query, and the removal with either behaviour.
#include <string>
#include <vector>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/testing/dropdoubles.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

namespace view_test {

namespace {

using namespace table_test;

// Relation ids the tests expect to find again. u is given 901 through queueIds, and views take
// 910, 911 and so on, because exec queues nextView_ as the engine's answer to rel_create_rel. Keep
// kT < kU < kFirstView: the sorted dependency list in TheRowsOfAView is compared as {kT, kU, v}.
constexpr int64_t kT = kNewTable, kU = 901, kFirstView = 910;

// The nested DROP VIEW statements the dispatch received, before it ran them.
std::vector<std::string>& nestedDrops() {
  // One list lives for the whole process, so SetUp has to clear it or statements of an earlier
  // test would show up in the next.
  static std::vector<std::string> n;
  return n;
}
int64_t recordAndDrop(envblock* env, CHUNK chunks, const char* text) {
  // The text is recorded before the drop runs, so an outer statement stands ahead of the nested
  // ones its cascade issues. The cascade test compares the list in that order.
  nestedDrops().push_back(text);
  return ddlDropView(env, chunks);
}

// Base of the view tests: tables s.t and s.u exist, and exec runs one statement from text to
// completion code. The outcome stays in last_ for the assertions, and the static helpers read the
// rows of the catalog's double directly, so a test checks what was stored and not only what was
// returned.
class View : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    dropDoublesReset();
    nestedDrops().clear();
    // The row with this tag is the one DROP VIEW texts reach. Its entry is swapped for the
    // recorder, so both exec and a cascade's nested statements pass through it.
    for (DdlTestStatement& s : ddlTestStatements())
      if (s.tag == semTAG_SELECT_ITEM) s.entry = recordAndDrop;
    ASSERT_EQ(exec("CREATE TABLE s.t (a INTEGER, b INTEGER, c DECIMAL(9,2))"), 10006) << last_.text;
    // The ids must be queued before the statement that uses them, so that u becomes relation 901.
    queueIds(kU, 1101);
    ASSERT_EQ(exec("CREATE TABLE s.u (a INTEGER, b VARCHAR(20))"), 10006) << last_.text;
    nextView_ = kFirstView;
    // Clears the calls that creating t and u left behind, so later counts, such as one
    // rel_create_rel for a view, cover the test's own statements only.
    resetEngine();
  }
  // The fake engine's calls and answers cleared; the object-id sequence of
  // the catalog's double runs on (blob ids stay unique).
  static void resetEngine() {
    // The hook is set after the reset so that it is in place for the next statement. The eight
    // direct calls are made for their effect on the sequence alone, and their answers are ignored.
    fakeReset();
    fakeOnCall(catFakeEngineCall);
    for (int i = 0; i < 8; i++) catFakeEngineCall("rel_allocate");
  }
  // The statement run as the dispatch runs it: its completion code or the
  // raised code (text in last_). A CREATE VIEW gets the next relation id.
  int64_t exec(const std::string& sql) {
    // Cleared for each statement, so a value read from errvl1 afterwards was left by the latest
    // one.
    env_.errvl1[0] = '\0';
    CHUNK chunks = nullptr;
    parsecb pcb{};
    // Stays -1 when nothing is raised and no row of the statement table matches the parsed kind,
    // so an unknown statement cannot look completed.
    int64_t done = -1;
    last_ = run([&] {
      const int64_t kind = ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      // CREATE VIEW is handled apart from the table of statements because it needs two things the
      // table's entry signature has no room for: a queued relation id and the headings the parser
      // collected.
      if (kind == 1059) {
        // The counter moves on even if the statement is then refused, so ids may skip. Tests look
        // a view up with idOf instead of working its id out.
        fakeQueue("rel_create_rel", nextView_++);
        // The closing zero byte has to be added before mobCompact, because the result is handed on
        // as a plain char pointer without a length.
        mobPutChar(&env_, pcb.Headings, '\0');
        char* headings = static_cast<char*>(mobCompact(&env_, pcb.Headings, 0));
        ddlCreateView(&env_, chunks, sql.c_str(), headings);
        done = 10013;
        return;
      }
      for (const DdlTestStatement& s : ddlTestStatements())
        if (s.tag == kind) {
          s.entry(&env_, chunks, sql.c_str());
          done = s.completion;
        }
    });
    // Cleanup sits outside run because a raised condition skips the rest of the lambda. Each
    // handle starts null and is released only if the parser got as far as setting it.
    if (chunks) memDestroyChunkSource(&env_, chunks);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    // A raised condition wins over done, and one raised with code 0 is reported as -1, so a
    // failure never comes back as zero.
    return last_.raised ? (last_.code ? last_.code : -1) : done;
  }
  // The id of table or view name of schema S, or -1.
  static int64_t idOf(const char* name) {
    // Names are compared after trailing blanks are trimmed, and in the stored upper-case spelling:
    // the view written s.v is found as "V". The schema is not part of the comparison, so a name
    // should be used once per test.
    for (const CatFakeRow& r : catFakeTable("tables"))
      if (rtrim(cell("tables", r, "Name").s) == name) return cell("tables", r, "TableId").i;
    return -1;
  }
  static std::string kindOf(int64_t id) {
    // "?" stands for no row, and also for more than one, so a duplicate row cannot pass as a valid
    // kind. Otherwise the answer is the stored Type: "B" for table t, "U" or "R" for the views
    // here.
    const auto rows = rowsWhere("tables", "TableId", id);
    return rows.size() == 1 ? textAt("tables", rows[0], "Type") : "?";
  }
  static std::vector<std::string> columnNames(int64_t id) {
    std::vector<std::pair<int64_t, std::string>> cols;
    for (const CatFakeRow& r : rowsWhere("columns", "TableId", id))
      cols.emplace_back(intAt("columns", r, "ColNo"), textAt("columns", r, "Name"));
    // Sorting on the (ColNo, Name) pairs gives column order whatever order the rows were stored
    // in.
    std::sort(cols.begin(), cols.end());
    std::vector<std::string> out;
    for (auto& c : cols) out.push_back(c.second);
    return out;
  }
  static std::vector<int64_t> depsOf(int64_t view) {
    // Ids come back in row order with any duplicates kept. A caller expecting several should sort
    // them or search for the one it wants.
    std::vector<int64_t> out;
    for (const CatFakeRow& r : rowsWhere("viewdeps", "ViewId", view)) out.push_back(intAt("viewdeps", r, "objectId"));
    return out;
  }
  static size_t rowsOf(const char* table, const char* col, int64_t v) { return rowsWhere(table, col, v).size(); }
  static void add(const char* table, const Cols& cols) { catFakeTable(table).push_back(row(table, cols)); }
  // The headings of the analysed query's projection.
  std::vector<std::string> analysedHeadings(const std::string& sql) {
    // Only parses and analyses; nothing is stored. If a condition is raised the list holds what
    // was gathered up to then, often nothing, so callers print last_.text with the comparison.
    std::vector<std::string> out;
    CHUNK chunks = nullptr;
    parsecb pcb{};
    MOB mob = nullptr;
    last_ = run([&] {
      ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      mobPutChar(&env_, pcb.Headings, '\0');
      char* headings = static_cast<char*>(mobCompact(&env_, pcb.Headings, 0));
      auto* q = reinterpret_cast<XLONG*>(semQuery(&env_, chunks, headings, 4, &mob, nullptr));
      // The heading word is a byte distance from the projection node itself, hence the cast to
      // char pointer before adding it. The strings are copied into out here because the tree's
      // memory is released below.
      for (XLONG* p = semGetNextProjNode(&env_, q, nullptr); p; p = semGetNextProjNode(&env_, q, p))
        out.push_back(reinterpret_cast<const char*>(p) + p[semPROJNODE_rpszHeading]);
    });
    if (mob) mobFree(&env_, mob, false);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    if (chunks) memDestroyChunkSource(&env_, chunks);
    return out;
  }
  // The caches as after a restart: the session's dictionary dropped.
  void restartCaches() {
    // Freed and allocated again as a pair, so the session has usable but empty caches. The next
    // query must then load the view from its catalog rows and cannot lean on what CREATE VIEW left
    // in memory.
    ddUserCachesFree(&env_, &user_);
    ddUserCachesAlloc(&env_, &user_);
  }
  int64_t nextView_ = kFirstView;
};

// A view is "U" when it projects plain columns of one table, with or without a simple WHERE.
// DISTINCT, GROUP BY, a computed column, a second table, UNION or a subquery in the WHERE each
// turn it into "R".
TEST_F(View, KindsByTheQuery) {
  const struct {
    const char* query;
    const char* kind;
  } cases[] = {
      {"SELECT a, b FROM s.t", "U"},
      {"SELECT t.a FROM s.t WHERE a > 1", "U"},
      {"SELECT DISTINCT a FROM s.t", "R"},
      {"SELECT a FROM s.t GROUP BY a", "R"},
      {"SELECT a FROM s.t ORDER BY a", "U"},  // the parser drops a view's ORDER BY
      {"SELECT a FROM s.t GROUP BY a HAVING a > 1", "R"},
      {"SELECT a + 1 AS a1 FROM s.t", "R"},
      {"SELECT t.a, u.b FROM s.t, s.u", "R"},
      {"SELECT a FROM s.t UNION SELECT a FROM s.u", "R"},
      {"SELECT a FROM s.t WHERE a IN (SELECT a FROM s.u)", "R"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Each case gets its own name, V1 to V10, so the views can stay in place side by side. The V
    // is upper case because idOf compares with the stored spelling.
    const std::string name = "V" + std::to_string(++n);
    ASSERT_EQ(exec("CREATE VIEW s." + name + " AS " + c.query), 10013) << last_.text;
    EXPECT_EQ(kindOf(idOf(name.c_str())), c.kind);
  }
  // The dispatch's row hands the parser's headings over.
  fakeQueue("rel_create_rel", nextView_++);
  // This goes through ProcCmd and not exec, so the relation id had to be queued by hand just
  // above. The second column can only be called A1 if the heading from the AS clause reached the
  // view code.
  EXPECT_EQ(ddUp().ProcCmd(&env_, "CREATE VIEW s.vd AS SELECT b, t.a + 1 AS a1 FROM s.t"), 10013);
  EXPECT_EQ(columnNames(idOf("VD")), (std::vector<std::string>{"B", "A1"}));
  EXPECT_EQ(kindOf(idOf("VD")), "R");
  EXPECT_EQ(ddUp().ProcCmd(&env_, "DROP VIEW s.vd"), 10014);
  EXPECT_EQ(idOf("VD"), -1);
  // An ORDER BY or a missing FROM in the analysed tree (no SQL text gives
  // either) makes the view read-only too.
  for (const XLONG word : {semQUERY_rpOrderBy, semQUERY_rpFrom}) {
    SCOPED_TRACE(word);
    const std::string name = "W" + std::to_string(word), sql = "CREATE VIEW s." + name + " AS SELECT a FROM s.t";
    CHUNK chunks = nullptr;
    parsecb pcb{};
    MOB mob = nullptr;
    fakeQueue("rel_create_rel", nextView_++);
    last_ = run([&] {
      ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      // Analysis and the check are called separately here, since the tree has to be altered
      // between them, which exec gives no chance to do.
      auto* q = reinterpret_cast<XLONG*>(semQuery(&env_, chunks, nullptr, 4, &mob, nullptr));
      // Either the FROM word is zeroed or the ORDER BY word is set to a value 8 past the WHERE
      // word. The rest of the tree stays that of a plain one-table query, which would otherwise
      // give "U".
      q[word] = word == semQUERY_rpFrom ? 0 : q[semQUERY_rpWhere] + 8;
      ddlChkView(&env_, sql.c_str(), chunks, reinterpret_cast<char*>(q));
    });
    EXPECT_FALSE(last_.raised) << last_.text;
    EXPECT_EQ(kindOf(idOf(name.c_str())), "R");
    // exec was bypassed, so the test releases the analysed tree, the parser's two buffers and the
    // chunks itself, on each turn of the loop.
    if (mob) mobFree(&env_, mob, false);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    if (chunks) memDestroyChunkSource(&env_, chunks);
  }
  expectClean();
}

// Without a written list the projected names are used and must differ, so t.a with u.a is refused
// over A. A written list replaces them and must match their number: two names for one column and
// one name for two both give -57. Only the written names are then compared, so (b, x) over a, b is
// accepted although b is also projected.
TEST_F(View, ColumnNamesProjectedOrWritten) {
  const struct {
    const char* sql;
    int64_t code;
    const char* sqlstate;
    std::vector<std::string> columns;  // success: the view's columns; failure: the condition's name
  } cases[] = {
      {"CREATE VIEW s.v AS SELECT t.a, u.b FROM s.t, s.u", 10013, "", {"A", "B"}},
      {"CREATE VIEW s.v AS SELECT t.a, u.a FROM s.t, s.u", -55, "K0200", {"A"}},
      {"CREATE VIEW s.v (x, y) AS SELECT a FROM s.t", -57, "90205", {}},
      {"CREATE VIEW s.v (x) AS SELECT a, b FROM s.t", -57, "90205", {}},
      {"CREATE VIEW s.v (x, x) AS SELECT a, b FROM s.t", -55, "K0200", {"X"}},
      {"CREATE VIEW s.v (x, Y) AS SELECT a, b FROM s.t", 10013, "", {"X", "Y"}},
      {"CREATE VIEW s.v (a, x) AS SELECT b, a FROM s.t", 10013, "", {"A", "X"}},
      {"CREATE VIEW s.v (b, x) AS SELECT a, b FROM s.t", 10013, "", {"B", "X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(exec(c.sql), c.code) << last_.text;
    if (c.code == 10013) {
      EXPECT_EQ(columnNames(idOf("V")), c.columns);
      // Drops the view again so the next case can use the same name. A refused case needs no such
      // step, as it left no row.
      ASSERT_EQ(exec("DROP VIEW s.v"), 10014) << last_.text;
    } else {
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
      if (!c.columns.empty()) {
        EXPECT_EQ(standinLastCondObjname(), c.columns[0]);
      }
      EXPECT_EQ(idOf("V"), -1);  // refused before any row
    }
    expectClean();
  }
  // More than 4096 names.
  std::string many;
  // Builds c0 to c4096, which is 4097 names. The query projects a single column, so getting -61
  // and not -57 shows that the limit is reported ahead of the mismatch in number.
  for (int i = 0; i < 4097; i++) many += (i ? ", c" : "c") + std::to_string(i);
  EXPECT_EQ(exec("CREATE VIEW s.v (" + many + ") AS SELECT a FROM s.t"), -61);
  EXPECT_EQ(standinLastCond().sqlstate, "90205");
  // The repetition check ignores case and names the first repeated column.
  ddlTabDesc d = named("S", "W");
  ddlColDesc cols[4] = {};
  const char* names[] = {"p", "Q", "r", "q"};
  // The names go through text because they are upper-cased in place, which a string literal does
  // not allow. The q at index 3 then equals the Q at index 1, and Q is the name reported.
  for (int i = 0; i < 4; i++) cols[i].pszColName = text(names[i]);
  d.shNcols = 4;
  d.pstColDesc = cols;
  EXPECT_EQ(run([&] { ddlChkProjNameRepetition(&env_, &d); }).code, -55);
  EXPECT_EQ(standinLastCondObjname(), "Q");
}

TEST_F(View, TheRowsOfAView) {
  // 161 characters: lines of 80, 80 and 1.
  const std::string head = "CREATE VIEW s.v AS SELECT a, c FROM s.t WHERE", tail = "a > 1 AND b < 2";
  const std::string sql = head + std::string(161 - head.size() - tail.size(), ' ') + tail;
  ASSERT_EQ(sql.size(), 161u);
  resetEngine();
  ASSERT_EQ(exec(sql), 10013) << last_.text;
  const int64_t v = idOf("V");
  // Holds because this is the first view of the test: the engine's answer to rel_create_rel
  // becomes the TableId.
  ASSERT_EQ(v, kFirstView);
  const auto table = rowsWhere("tables", "TableId", v);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(textAt("tables", table[0], "Type"), "U");
  EXPECT_EQ(intAt("tables", table[0], "SchemaId"), kSchemaS);
  EXPECT_EQ(intAt("tables", table[0], "Creator"), 42);
  // Columns with their types; one engine attribute each.
  const auto cols = rowsWhere("columns", "TableId", v);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(textAt("columns", cols[0], "Name"), "A");
  EXPECT_EQ(intAt("columns", cols[0], "Datatype"), 2);
  EXPECT_EQ(textAt("columns", cols[1], "Name"), "C");
  EXPECT_EQ(intAt("columns", cols[1], "Datatype"), 8);
  // A view column takes its type from the column it projects: c DECIMAL(9,2) gives datatype 8,
  // length 9 and scale 2.
  EXPECT_EQ(intAt("columns", cols[1], "Length"), 9);
  EXPECT_EQ(intAt("columns", cols[1], "Scale"), 2);
  EXPECT_EQ(calls("rel_create_rel").size(), 1u);
  const auto atts = calls("rel_create_att");
  ASSERT_EQ(atts.size(), 2u);
  for (const auto& a : atts) EXPECT_EQ(a[0], static_cast<uint64_t>(v));
  // The text in numbered lines.
  std::vector<std::pair<int64_t, std::string>> lines;
  for (const CatFakeRow& r : rowsWhere("viewtext", "ViewID", v))
    lines.emplace_back(intAt("viewtext", r, "lineNo"), cell("viewtext", r, "Text").s);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (std::pair<int64_t, std::string>{1, sql.substr(0, 80)}));
  EXPECT_EQ(lines[1], (std::pair<int64_t, std::string>{2, sql.substr(80, 80)}));
  EXPECT_EQ(lines[2], (std::pair<int64_t, std::string>{3, sql.substr(160)}));
  EXPECT_EQ(depsOf(v), std::vector<int64_t>{kT});
  // One blob, named with its size by the tree row.
  const auto sem = rowsWhere("viewsem", "ViewId", v);
  ASSERT_EQ(sem.size(), 1u);
  const auto blob = rowsWhere("blobs", "BlobId", intAt("viewsem", sem[0], "exec"));
  ASSERT_EQ(blob.size(), 1u);
  EXPECT_GT(intAt("viewsem", sem[0], "execSize"), 0);
  EXPECT_EQ(intAt("blobs", blob[0], "BlobSize"), intAt("viewsem", sem[0], "execSize"));
  // A view on the view and on u: one row per table read, one per view named.
  ASSERT_EQ(exec("CREATE VIEW s.w AS SELECT v.a, u.b FROM s.v, s.u"), 10013) << last_.text;
  // w names v and u, and v itself reads t, so t is recorded for w as well: the three ids are t, u
  // and v. They are sorted because depsOf promises no order.
  std::vector<int64_t> deps = depsOf(idOf("W"));
  std::sort(deps.begin(), deps.end());
  EXPECT_EQ(deps, (std::vector<int64_t>{kT, kU, v}));
  ASSERT_EQ(exec("CREATE VIEW s.x AS SELECT DISTINCT a FROM s.w"), 10013) << last_.text;
  deps = depsOf(idOf("X"));
  // Only the presence of w is asserted, since the ids of what w itself reads may stand beside it.
  EXPECT_NE(std::find(deps.begin(), deps.end(), idOf("W")), deps.end());
  // A later query expands the stored trees, also with the caches empty.
  restartCaches();
  // The star has to be expanded from the stored tree: v projects a and c, so b must not appear.
  // Each call overwrites last_, so the raised check further down speaks for the query on w only.
  EXPECT_EQ(analysedHeadings("SELECT * FROM s.v"), (std::vector<std::string>{"A", "C"})) << last_.text;
  restartCaches();
  EXPECT_EQ(analysedHeadings("SELECT * FROM s.w"), (std::vector<std::string>{"A", "B"})) << last_.text;
  EXPECT_FALSE(last_.raised) << last_.text;
  expectClean();
}

// Adds a view V over t, with its id in v_, and ways to make something depend on it. The members
// are public because the case tables call them through a DropView pointer, which protected access
// would not permit even inside a test.
class DropView : public View {
 public:
  void SetUp() override {
    View::SetUp();
    ASSERT_EQ(exec("CREATE VIEW s.v AS SELECT a, b FROM s.t"), 10013) << last_.text;
    v_ = idOf("V");
    // Leaves the engine's log empty, so a rel_remove found later comes from the drop under test.
    resetEngine();
  }
  void plantView() { ASSERT_EQ(exec("CREATE VIEW s.w AS SELECT a FROM s.v"), 10013) << last_.text; }
  void plantRoutine() {
    // Only the dependency row is written; no routine 970 is created. The drop is tested on what
    // the dependency table says, and plantPlan does the same for a stored plan.
    add("routdeps", {{"RoutineId", catFakeInt(970)}, {"Type", catFakeBytes("V")}, {"objectId", catFakeInt(v_)}});
  }
  void plantPlan() {
    add("qepdeps", {{"QepId", catFakeInt(980)}, {"Type", catFakeBytes("V")}, {"objectId", catFakeInt(v_)}});
  }
  // A foreign key of table u on a key of the view.
  void plantForeignKey() {
    // Constraint 990 is a unique key on the view's first column and 991 the foreign key of u that
    // refers to it. Both ids are 990 or above so that the restrict test can remove them by that
    // bound.
    addCons(990, v_, "UK", {1}, 0, "UK_V");
    addCons(991, kU, "FK", {1}, 0, "FK_U");
    addFk(991, 990, "R", "R", -1);
  }
  // Nothing of view id is left but what depends on it.
  void expectGone(int64_t id) {
    EXPECT_EQ(kindOf(id), "?");
    for (const char* t : {"columns", "tabprivs", "colprivs"}) EXPECT_EQ(rowsOf(t, "TableId", id), 0u) << t;
    EXPECT_EQ(rowsOf("viewtext", "ViewID", id), 0u);
    EXPECT_EQ(rowsOf("viewdeps", "ViewId", id), 0u);
    EXPECT_EQ(rowsOf("viewsem", "ViewId", id), 0u);
    // Looks for the removal in the engine's log, so the log must not be reset between the drop and
    // this check.
    const auto rm = calls("rel_remove");
    EXPECT_NE(std::find(rm.begin(), rm.end(), std::vector<uint64_t>{static_cast<uint64_t>(id), 33}), rm.end());
    EXPECT_FALSE(cached(id));
  }
  int64_t v_ = 0;
};

// Each case plants one kind of dependent, expects the refusal with its own text and nothing
// removed, then takes the dependent away so that the same view V serves the next case.
TEST_F(DropView, RestrictRefusesWhileAnythingDependsOnTheView) {
  const struct {
    const char* what;
    std::function<void(DropView*)> plant;
    const char* text;
  } cases[] = {
      {"a foreign key", [](DropView* f) { f->plantForeignKey(); }, "Dependent constraint is defined"},
      {"a view", [](DropView* f) { f->plantView(); }, "Dependent objects exist on this view"},
      {"a routine", [](DropView* f) { f->plantRoutine(); }, "View is referenced by routines"},
      {"a stored plan", [](DropView* f) { f->plantPlan(); }, "Referenced by qeps"},
      {"a view and a routine: the later check names it",
       [](DropView* f) {
         // With both planted, the routine's text is expected and not the view's. Changing the
         // order of the dependency checks would change the message here.
         f->plantView();
         f->plantRoutine();
       },
       "View is referenced by routines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(this);
    // The blob id is read before the attempt, to show afterwards that a refused drop kept the
    // stored tree as well as the table row.
    const int64_t blob = intAt("viewsem", rowsWhere("viewsem", "ViewId", v_)[0], "exec");
    // Comes after planting, because creating W makes engine calls of its own.
    resetEngine();
    EXPECT_EQ(exec("DROP VIEW s.v RESTRICT"), -397);
    EXPECT_EQ(last_.text, c.text);
    EXPECT_EQ(standinLastCond().sqlstate, "90314");
    EXPECT_EQ(standinLastCond().objtype, 10);
    EXPECT_TRUE(calls("rel_remove").empty());
    EXPECT_EQ(kindOf(v_), "U");
    EXPECT_EQ(rowsOf("blobs", "BlobId", blob), 1u);
    expectClean();
    // W exists only in the cases that planted a view. It has to go, or the next case would meet
    // two dependents.
    if (idOf("W") > 0) {
      ASSERT_EQ(exec("DROP VIEW s.w"), 10014) << last_.text;
    }
    for (const char* t : {"routdeps", "qepdeps", "foreignkeys"}) catFakeTable(t).clear();
    // Removes the planted keys 990 and 991 and leaves constraints with lower ids alone.
    std::erase_if(catFakeTable("constraints"), [](const CatFakeRow& r) { return cell("constraints", r, "ConstraintId").i >= 990; });
  }
}

TEST_F(DropView, OtherRefusals) {
  const struct {
    const char* sql;
    int64_t user;
    int64_t code;
    const char* sqlstate;
    const char* text;
  } cases[] = {
      {"DROP VIEW s.nope", 42, -28, "90400", "View not found"},
      {"DROP VIEW s.v CASCADE", 77, -91, "42502", "No privilege on schema"},
      {"DROP VIEW s.t", 42, -399, "90313", "Can not drop table with this command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The schema belongs to user 42, so user 77 is refused even with CASCADE. The user is set back
    // right after the statement, so the checks and the next case run as the owner.
    user_.userID = c.user;
    EXPECT_EQ(exec(c.sql), c.code);
    user_.userID = 42;
    EXPECT_EQ(last_.text, c.text);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_TRUE(calls("rel_remove").empty());
    expectClean();
  }
  // Run once more because exec clears errvl1 each time and the last case of the loop was a
  // different statement. The missing view is named in upper case.
  EXPECT_EQ(exec("DROP VIEW s.nope"), -28);
  EXPECT_STREQ(env_.errvl1, "NOPE");
  EXPECT_EQ(kindOf(v_), "U");
  EXPECT_EQ(kindOf(kT), "B");
}

// The cascade does not delete W's rows itself. It issues a DROP VIEW statement with the names
// quoted, which comes back through the dispatch and lands in nestedDrops behind the statement that
// caused it.
TEST_F(DropView, CascadeDropsTheViewsOnItByTheirOwnStatements) {
  plantView();
  const int64_t w = idOf("W");
  plantPlan();
  const int64_t blob = intAt("viewsem", rowsWhere("viewsem", "ViewId", v_)[0], "exec");
  resetEngine();
  EXPECT_EQ(exec("DROP VIEW s.v CASCADE"), 10014) << last_.text;
  EXPECT_EQ(nestedDrops(), (std::vector<std::string>{"DROP VIEW s.v CASCADE", "DROP VIEW \"S\".\"W\" CASCADE"}));
  expectGone(v_);
  expectGone(w);
  EXPECT_TRUE(rowsWhere("blobs", "BlobId", blob).empty());
  EXPECT_TRUE(catFakeTable("qepdeps").empty());
  EXPECT_EQ(rowsOf("viewdeps", "objectId", v_), 0u);
  EXPECT_EQ(kindOf(kT), "B");
  expectClean();
  // DROP TABLE ... CASCADE reaches the views on the table and the views on those.
  ASSERT_EQ(exec("CREATE VIEW s.v AS SELECT a, b FROM s.t"), 10013) << last_.text;
  plantView();
  // Both ids are read before the drop, while the names can still be found. nextView_ has moved on,
  // so they differ from the first pair, and the rel_remove calls already in the log cannot satisfy
  // expectGone for them.
  const int64_t v2 = idOf("V"), w2 = idOf("W");
  EXPECT_EQ(exec("DROP TABLE s.t"), -397);
  EXPECT_EQ(last_.text, "View is defined on the table");
  EXPECT_EQ(exec("DROP TABLE s.t CASCADE"), 10010) << last_.text;
  expectGone(v2);
  expectGone(w2);
  EXPECT_EQ(kindOf(kT), "?");
  EXPECT_TRUE(catFakeTable("viewsem").empty());
  EXPECT_TRUE(catFakeTable("viewtext").empty());
  expectClean();
}

TEST_F(DropView, APartitionViewLosesItsPartition) {
  for (const char* behaviour : {"RESTRICT", "CASCADE"}) {
    SCOPED_TRACE(behaviour);
    const bool cascade = std::string(behaviour) == "CASCADE";
    // The first round uses the view from SetUp. That round drops it, so the second has to create a
    // new one under another id.
    if (idOf("V") < 0) {
      ASSERT_EQ(exec("CREATE VIEW s.v AS SELECT a, b FROM s.t"), 10013) << last_.text;
    }
    const int64_t v = idOf("V");
    add("partitions", {{"ViewId", catFakeInt(v)}, {"PartitionId", catFakeInt(3)}});
    add("partitioncols", {{"PartitionId", catFakeInt(3)}, {"ViewId", catFakeInt(v)}});
    add("partitiontabs", {{"PartitionId", catFakeInt(3)}, {"TableId", catFakeInt(kU)}});
    add("authorizations", {{"Name", catFakeBytes("BOB")}, {"AuthId", catFakeInt(50)}, {"DefaultPartn", catFakeInt(v)}});
    add("authorizations", {{"Name", catFakeBytes("EVE")}, {"AuthId", catFakeInt(51)}, {"DefaultPartn", catFakeInt(4)}});
    // Puts the session into the partition view about to be dropped. The drop must then reset
    // PartnView to 0 and trace the exit message.
    user_.PartnView = v;
    dropDoublesReset();
    // The level is saved and put back straight after the statement. Bit 1 is added to it, not
    // assigned, so other trace bits stay as they were.
    const int64_t level = xTraceLevel;
    xTraceLevel |= 1;
    bridge_test::traced.clear();
    EXPECT_EQ(exec(std::string("DROP VIEW s.v ") + behaviour), 10014) << last_.text;
    xTraceLevel = level;
    using Drops = std::vector<std::pair<int64_t, int64_t>>;
    // Only CASCADE hands the pair (v, 3) to the partition drop. With RESTRICT the list stays
    // empty, yet the partition's rows are gone either way.
    EXPECT_EQ(dropDoubles().partitionDrops, (cascade ? Drops{{v, 3}} : Drops{}));
    for (const char* t : {"partitions", "partitioncols", "partitiontabs"}) EXPECT_EQ(rowsOf(t, "PartitionId", 3), 0u) << t;
    // DefaultPartn must be null exactly for id 50, whose default was the dropped view. Id 51
    // points at 4 and keeps it.
    for (const CatFakeRow& r : catFakeTable("authorizations"))
      EXPECT_EQ(cell("authorizations", r, "DefaultPartn").null, intAt("authorizations", r, "AuthId") == 50);
    EXPECT_EQ(user_.PartnView, 0);
    EXPECT_NE(bridge_test::traced.find("Exiting MPP Mode\n"), std::string::npos) << bridge_test::traced;
    expectGone(v);
    // The next round adds the same two rows again, so these are cleared to keep one of each.
    catFakeTable("authorizations").clear();
  }
  // DROP TABLE of a partition view runs as DROP VIEW; another session's view stays its own.
  ASSERT_EQ(exec("CREATE VIEW s.v AS SELECT a, b FROM s.t"), 10013) << last_.text;
  const int64_t v = idOf("V");
  add("partitions", {{"ViewId", catFakeInt(v)}, {"PartitionId", catFakeInt(4)}});
  user_.PartnView = 77;
  bridge_test::traced.clear();
  // Reports 10010, the code of DROP TABLE, although a view is removed. The session's 77 is not
  // this view's id, so PartnView must be left as it is.
  EXPECT_EQ(exec("DROP TABLE s.v"), 10010) << last_.text;
  EXPECT_EQ(user_.PartnView, 77);
  EXPECT_EQ(rowsOf("partitions", "PartitionId", 4), 0u);
  expectGone(v);
  user_.PartnView = 0;
}

}  // namespace

}  // namespace view_test
