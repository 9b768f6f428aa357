// CREATE TABLE AS SELECT through the tests' dispatch, with the plan layer's
// double receiving the INSERT the analysed query becomes; the text fill;
// and the two steps of the tables of CREATE SCHEMA on CREATE TABLE texts
// parsed one by one. The real parser, analysis, dictionary and constraint
// DDL over the catalog's double and the fake engine.
#include <deque>
#include <string>
#include <vector>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/table/testing/plan.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"

namespace {

using namespace table_test;

// Ids of the source rows, all below kNewTable (900), so a filter on the new table's id does not
// pick them up.
constexpr int64_t kSrc = 800, kDomain = 150, kDomainBlob = 151;

// Adds to CrTable a source table whose two columns differ in one point: A takes its type and
// default from a domain, B has none. The tests can then tell which projections carry a domain
// over. ddlPlanReset gives each test an empty plan record, which it may load with a failure before
// running a statement.
class CrSelect : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    ddlPlanReset();
    // Domain S.D7 of INTEGER with the default 7; table S.SRC (A over it, B INTEGER).
    std::string blob(offsetof(ddlColDefault, acData), '\0');
    ddlColDefault def{};
    def.shTag = 1043;
    def.shDefLen = 1;
    // Copies only the header, since blob is still offsetof(acData) bytes long here. The text goes
    // on after it, and shDefLen = 1 has to match the single character "7".
    memcpy(blob.data(), &def, blob.size());
    blob += "7";
    catFakeTable("blobs").push_back(row("blobs", {{"BlobId", catFakeInt(kDomainBlob)},
                                                  {"BlobSize", catFakeInt(static_cast<int64_t>(blob.size()))},
                                                  {"BlobData", catFakeBytes(blob)}}));
    addDomain("D7", kDomain, kSchemaS, {{"Datatype", catFakeInt(2)}, {"Length", catFakeInt(4)},
                                        {"Default", catFakeInt(kDomainBlob)},
                                        {"DefaultSize", catFakeInt(static_cast<int64_t>(blob.size()))}});
    addTable("SRC", kSrc, kSchemaS, "B");
    addColumn(kSrc, 1, "A", 2, 4, 0, kDomain);
    // -2 names no domain of the catalog, so a column made from B has to get its type's default
    // domain instead.
    addColumn(kSrc, 2, "B", 2, 4, 0, -2);
  }
  // Runs the text through the dispatch and hands back its code: 10009 for CREATE TABLE AS SELECT,
  // 10010 for DROP TABLE, a negative one for a refusal.
  int64_t sql(const std::string& text) { return ddUp().ProcCmd(&env_, text.c_str()); }
  static std::vector<CatFakeRow> columnsOf(int64_t id) {
    auto rows = rowsWhere("columns", "TableId", id);
    // Sorted by column number so that a test may read cols[0] as column 1, whatever order the rows
    // were written in.
    std::sort(rows.begin(), rows.end(),
              [](const CatFakeRow& a, const CatFakeRow& b) { return intAt("columns", a, "ColNo") < intAt("columns", b, "ColNo"); });
    return rows;
  }
};

// A refusal must come before the engine relation, the plan mapping and the catalog row. Two
// projected columns of one name give -55, whether the name is repeated or comes from an alias, as
// in src.a beside b AS a; a table name in use gives -56.
TEST_F(CrSelect, RefusalsBeforeAnythingIsWritten) {
  addTable("T", 801, kSchemaS, "B");
  const struct {
    const char* sql;
    int64_t code;
    const char* sqlstate;
  } cases[] = {
      {"CREATE TABLE s.n AS SELECT a, a FROM s.src", -55, "K0200"},
      {"CREATE TABLE s.n AS SELECT src.a, b AS a FROM s.src", -55, "K0200"},
      {"CREATE TABLE s.t AS SELECT a FROM s.src", -56, "90100"},
      {"CREATE TABLE s.n AS SELECT nosuch FROM s.src", -41, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Forgets the engine calls of the previous case, so the check for rel_create_rel below sees
    // this statement alone.
    fakeReset();
    const int64_t rc = sql(c.sql);
    // For an unknown column the case's -41 only selects this branch: any negative code passes, and
    // the SQLSTATE is not compared.
    if (c.code == -41) {
      EXPECT_LT(rc, 0);  // the analysis' own refusal
    } else {
      EXPECT_EQ(rc, c.code);
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    }
    EXPECT_TRUE(calls("rel_create_rel").empty());
    EXPECT_TRUE(ddlPlanRecord().maps.empty());
    EXPECT_EQ(rowsWhere("tables", "TableId", kNewTable).size(), 0u);
    expectClean();
  }
}

// A new column keeps the source's domain, and with it the default, when the projection is the
// plain column or its MIN or MAX. An addition or a SUM makes a new value: the domain becomes the
// default one of the result's type and no defaults row is written.
TEST_F(CrSelect, ColumnsFromTheProjection) {
  const struct {
    const char* query;
    const char* name;
    bool sourceDomain;  // else the default domain of its type
    bool withDefault;
  } cases[] = {
      {"SELECT MAX(a) AS m FROM s.src", "M", true, true},
      {"SELECT MIN(src.a) AS m FROM s.src", "M", true, true},
      {"SELECT a FROM s.src", "A", true, true},
      {"SELECT src.a FROM s.src", "A", true, true},
      {"SELECT a + 1 AS b FROM s.src", "B", false, false},
      {"SELECT SUM(a) AS s FROM s.src", "S", false, false},
      {"SELECT b FROM s.src", "B", false, false},
  };
  const int64_t intDomain = bootDomain("_INT_");
  int64_t rel = kNewTable;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(sql(std::string("CREATE TABLE s.n AS ") + c.query), 10009);
    const auto cols = columnsOf(rel);
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(textAt("columns", cols[0], "Name"), c.name);
    const int64_t domain = intAt("columns", cols[0], "DomainId");
    if (c.sourceDomain) {
      EXPECT_EQ(domain, kDomain);
    } else {
      // For SUM(a) the test leaves the result type open and asks only for some real domain other
      // than D7. The two cases named B must land exactly on _INT_, which is checked next.
      EXPECT_TRUE(domain != kDomain && domain > 0) << domain;
    }
    if (std::string(c.name) == "B") {
      EXPECT_EQ(domain, intDomain);
    }
    EXPECT_EQ(rowsWhere("defaults", "TableId", rel).size(), c.withDefault ? 1u : 0u);
    ASSERT_EQ(sql("DROP TABLE s.n"), 10010);
    ++rel;
    // The dropped table's id is not used again. The second case runs as relation 901 with
    // attributes from 1001 + 100 * 1 = 1101.
    queueIds(rel, 1001 + 100 * (rel - kNewTable));
  }
  expectClean();
}

// Goes below the dispatch and takes the steps by hand, parse, headings, analysis, column
// descriptors, because the flag ddlBldSelCol sets is not visible in a statement's result. An alias
// is enough to keep it false.
TEST_F(CrSelect, AnUnnamedExpressionIsReported) {
  for (auto [query, expr] : std::vector<std::pair<const char*, bool>>{{"SELECT a + 1 FROM s.src", true},
                                                                      {"SELECT a + 1 AS b FROM s.src", false},
                                                                      {"SELECT a, b FROM s.src", false}}) {
    SCOPED_TRACE(query);
    CHUNK chunks = nullptr;
    parsecb pcb{};
    MOB mob = nullptr;
    bool seen = false;
    std::string name;
    // The pointers and the flag live outside the lambda, so whatever was allocated before an error
    // is still freed below.
    const Raised r = run([&] {
      ParseSQL(&env_, query, &chunks, &pcb);
      // The headings are closed with a zero byte before they are compacted, as the result is then
      // used as a char pointer.
      mobPutChar(&env_, pcb.Headings, '\0');
      char* headings = static_cast<char*>(mobCompact(&env_, pcb.Headings, 0));
      char* q = semQuery(&env_, chunks, headings, 0, &mob, nullptr);
      // Two descriptors, because the last query projects two columns.
      ddlColDesc cols[2] = {};
      ddlBldSelCol(&env_, q, cols, &seen, 1);
      // Copied into a std::string here, since the memory objects are freed before the loop ends
      // while the name is still wanted in the failure message.
      name = cols[0].pszColName;
    });
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(seen, expr) << name;
    if (mob) mobFree(&env_, mob, false);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    if (chunks) memDestroyChunkSource(&env_, chunks);
  }
  expectClean();
}

TEST_F(CrSelect, TheQueryBecomesTheInsert) {
  // Starts from 0 so that both halves show: the INSERT is mapped with the system flag at 1, and
  // the caller gets its 0 back afterwards.
  env_.sysman = 0;
  ASSERT_EQ(sql("CREATE TABLE s.n AS SELECT b, a AS c FROM s.src WHERE b > 1"), 10009);
  ASSERT_EQ(ddlPlanRecord().maps.size(), 1u);
  const DdlPlanRecord::Insert& ins = ddlPlanRecord().maps[0];
  EXPECT_EQ(ins.tag, 2033);
  EXPECT_EQ(ins.subjectTable, kNewTable);
  EXPECT_EQ(ins.subjectLoc, 0);
  EXPECT_EQ(ins.projNames, 0);
  EXPECT_EQ(ins.sysman, 1);
  // The third and fourth numbers of each entry tie a projected value to its target: B goes to
  // column 1 with attribute 1001, C to column 2 with attribute 1002. They follow the order of the
  // select list, not that of the source table, where A comes first.
  EXPECT_EQ(ins.into, (std::vector<std::array<int64_t, 6>>{{2194, 1, 1, 1001, 1, -1}, {2194, 0, 2, 1002, 1, -1}}));
  EXPECT_EQ(ddlPlanRecord().runs, std::vector<int64_t>{11});
  // The slot that was run, 11, is also the one released, exactly once.
  EXPECT_EQ(ddlPlanRecord().frees, (std::vector<std::pair<int64_t, int64_t>>{{11, 1}}));
  EXPECT_EQ(env_.sysman, 0);
  const auto cols = columnsOf(kNewTable);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(textAt("columns", cols[0], "Name"), "B");
  EXPECT_EQ(textAt("columns", cols[1], "Name"), "C");
  EXPECT_EQ(textAt("tables", rowsWhere("tables", "TableId", kNewTable)[0], "Type"), "B");
  expectClean();
}

// The table exists in full by the time the fill runs, so a failure there has to take back the
// engine relation, the catalog rows, the default blobs and the cached dictionary objects. MAX(a)
// is in the query because it brings a default along, giving the cleanup a blob to remove.
TEST_F(CrSelect, AFailedFillRemovesTheTableAndEveryRowItWrote) {
  ddlPlanRecord().failCode = -802;
  EXPECT_EQ(sql("CREATE TABLE s.n AS SELECT MAX(a) AS m, MIN(b) AS mb FROM s.src"), -802);
  EXPECT_EQ(standinLastCond().sqlstate, "22012");
  const auto rm = calls("rel_remove");
  EXPECT_NE(std::find(rm.begin(), rm.end(), std::vector<uint64_t>{kNewTable, 33}), rm.end());
  for (const char* t : {"tables", "columns", "defaults", "constraints"})
    EXPECT_TRUE(rowsWhere(t, "TableId", kNewTable).empty()) << t;
  // No default record is left in a blob but the domain's own.
  for (const CatFakeRow& b : catFakeTable("blobs")) {
    const std::string& data = cell("blobs", b, "BlobData").s;
    int64_t tag = 0;
    // A blob shorter than eight bytes cannot hold a tag; its tag stays 0.
    if (data.size() >= 8) memcpy(&tag, data.data(), 8);
    EXPECT_TRUE(tag != semTAG_PCON || cell("blobs", b, "BlobId").i == kDomainBlob);
  }
  // The whole table must be empty: the domain's own default is referred to from the domain's row,
  // not from here.
  EXPECT_TRUE(catFakeTable("defaults").empty());
  EXPECT_FALSE(cached(kNewTable));
  // Mapping succeeded and only the run failed, so the slot is still released.
  EXPECT_EQ(ddlPlanRecord().frees, (std::vector<std::pair<int64_t, int64_t>>{{11, 1}}));
  expectClean();
  // A refused mapping: the system flag back, the table gone, no slot to free.
  queueIds(901, 1101);
  // A fresh record drops the first failure's code together with its maps and frees, so the counts
  // below belong to the second statement.
  ddlPlanRecord() = DdlPlanRecord{};
  ddlPlanRecord().mapFailCode = -213;
  env_.sysman = 0;
  EXPECT_EQ(sql("CREATE TABLE s.n AS SELECT MAX(a) AS m, MIN(b) AS mb FROM s.src"), -213);
  EXPECT_EQ(ddlPlanRecord().maps.size(), 1u);
  EXPECT_EQ(ddlPlanRecord().maps[0].sysman, 1);
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_TRUE(ddlPlanRecord().frees.empty());
  EXPECT_TRUE(rowsWhere("tables", "TableId", 901).empty());
  EXPECT_TRUE(catFakeTable("defaults").empty());
  EXPECT_FALSE(cached(901));
  expectClean();
  // The same statement goes through once the fill works.
  queueIds(902, 1201);
  // The name S.N is free again after two failures; a tables row left behind would end this in -56.
  EXPECT_EQ(sql("CREATE TABLE s.n AS SELECT MAX(a) AS m, MIN(b) AS mb FROM s.src"), 10009);
}

// ddlPopulate builds the INSERT as text from the descriptor's names and appends the query. The
// statement goes to a replaced dispatch that records it and returns a chosen answer.
TEST_F(CrSelect, TheTextFill) {
  const char* stmt = "select * from y";  // the query's own text, used whole
  std::vector<std::string> ran;
  int64_t answer = 1;
  // Captures locals by reference, so this dispatch is valid only while the test body runs.
  ddNeighbours().dispatch = [&](envblock*, const char* text) {
    ran.push_back(text);
    return answer;
  };
  ddlTabDesc d = named("S", "T");
  ddlColDesc cols[2] = {};
  cols[0].pszColName = text("A");
  cols[1].pszColName = text("B");
  d.pstColDesc = cols;
  d.shNcols = 2;
  EXPECT_FALSE(run([&] { ddlPopulate(&env_, stmt, &d); }).raised);
  cols[1].pszColName = text("Q\"X");
  // The dispatch's -5 does not reach the caller; it becomes -61 with its own text and SQLSTATE.
  answer = -5;
  const Raised r = run([&] { ddlPopulate(&env_, stmt, &d); });
  EXPECT_EQ(r.code, -61);
  EXPECT_EQ(r.text, "insert failed");
  EXPECT_EQ(standinLastCond().sqlstate, "50111");
  // Names are quoted, and a quote inside a name is doubled: Q"X is written as "Q""X".
  EXPECT_EQ(ran, (std::vector<std::string>{"insert into \"S\".\"T\" (\"A\",\"B\") select * from y",
                                           "insert into \"S\".\"T\" (\"A\",\"Q\"\"X\") select * from y"}));
  EXPECT_EQ(ddNeighbours().statements.back().sysman, 1);
  // The position counts from 0, case is ignored and no word boundary is needed, so xSeLeCt matches
  // at 1. In SELSELECT the attempt at 0 breaks off after SEL, and the search must still find the
  // match at 3.
  for (auto [textIn, at] : std::vector<std::pair<const char*, int64_t>>{{"create snapshot table x as select * from y", 27}, {"xSeLeCt", 1}, {"SELSELECT", 3}})
    EXPECT_EQ(ddlMatch(textIn, "SELECT"), at) << textIn;
}

// The tables of CREATE SCHEMA: each text parsed and kept, marked, then the steps.
class SchemaTables : public CrTable {
 protected:
  // Text, chunks and descriptor stay together because the second step works from the descriptor
  // the first one filled.
  struct Element {
    std::string text;
    CHUNK chunks;
    ddlTabDesc desc{};
  };
  Element& element(const std::string& sql) {
    elements_.push_back({sql, nullptr});
    // The text is parsed from its stored copy, and callers keep the returned reference while
    // adding more elements. That relies on elements_ being a deque: push_back leaves references to
    // its elements valid, which a vector would not do on growing.
    Element& e = elements_.back();
    parsecb pcb{};
    ParseSQL(&env_, e.text.c_str(), &e.chunks, &pcb);
    chunks_.push_back(e.chunks);
    // Has to run before the table step; without this marking a reference to a table not yet
    // defined is refused, as the dispatch shows with -28.
    ddlWalkSchemaTab(&env_, e.chunks);
    return e;
  }
  // The table step with the next relation and attribute ids.
  Raised tableStep(Element& e) {
    // The first call queues relation 901 with attributes from 1101. SetUp has queued 900 before
    // that, so tests read the id a table really got from desc.TableId.
    queueIds(nextRel_, 1001 + 100 * (nextRel_ - kNewTable));
    nextRel_++;
    return run([&] { ddlCreateSchemaTab(&env_, e.chunks, e.text.c_str(), &e.desc); });
  }
  Raised referentialStep(Element& e) {
    return run([&] { ddlCreateSchemaTabRI(&env_, &e.desc); });
  }
  static std::vector<std::string> constraintTypes(int64_t table) {
    std::vector<std::string> out;
    for (const CatFakeRow& r : rowsWhere("constraints", "TableId", table)) out.push_back(textAt("constraints", r, "Type"));
    // Sorted, so FK comes before PK whatever order the rows were written in.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::deque<Element> elements_;
  int64_t nextRel_ = kNewTable + 1;
};

TEST_F(SchemaTables, AForeignKeyToATableDefinedLater) {
  // Outside CREATE SCHEMA the first statement fails at once.
  EXPECT_EQ(ddUp().ProcCmd(&env_, "CREATE TABLE s.a (id INTEGER PRIMARY KEY, bid INTEGER REFERENCES s.b)"), -28);
  EXPECT_EQ(standinLastCond().sqlstate, "J0101");
  Element& a = element("CREATE TABLE s.a (id INTEGER PRIMARY KEY, bid INTEGER REFERENCES s.b)");
  Element& b = element("CREATE TABLE s.b (id INTEGER PRIMARY KEY)");
  Raised r = tableStep(a);
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_NE(a.desc.pstFkeyDesc, nullptr);
  // 1 stands here until the referenced table is known; the referential step puts the real id in
  // its place. Until then the constraint has no catalog row, only the primary key has.
  EXPECT_EQ(a.desc.pstFkeyDesc->ptabid, 1);
  EXPECT_EQ(constraintTypes(a.desc.TableId), std::vector<std::string>{"PK"});
  ASSERT_FALSE((r = tableStep(b)).raised) << r.text;
  // Runs only after every table step, since S.B must exist with its primary key for this reference
  // to resolve.
  ASSERT_FALSE((r = referentialStep(a)).raised) << r.text;
  ASSERT_FALSE((r = referentialStep(b)).raised) << r.text;
  EXPECT_EQ(constraintTypes(a.desc.TableId), (std::vector<std::string>{"FK", "PK"}));
  EXPECT_EQ(a.desc.pstFkeyDesc->ptabid, b.desc.TableId);
  const auto bPk = rowsWhere("constraints", "TableId", b.desc.TableId);
  ASSERT_EQ(bPk.size(), 1u);
  ASSERT_EQ(catFakeTable("foreignkeys").size(), 1u);
  // The reference names no column, so it has to resolve to the primary key constraint of S.B.
  EXPECT_EQ(cell("foreignkeys", catFakeTable("foreignkeys")[0], "refConstraintId").i,
            intAt("constraints", bPk[0], "ConstraintId"));
  expectClean();
}

// Both tables pass the table step, and the error appears only in the second one. PP is given a
// primary key so that the second case fails for its repeated foreign key over x and not for a
// missing target.
TEST_F(SchemaTables, WhatTheReferentialStepRefuses) {
  addTable("PP", 850, kSchemaS, "B");
  addColumn(850, 1, "ID");
  addCons(851, 850, "PK", {1}, 3999, "PK_PP");
  const struct {
    const char* sql;
    const char* sqlstate;
  } cases[] = {
      {"CREATE TABLE s.e (x INTEGER REFERENCES s.nobody)", "J0101"},
      {"CREATE TABLE s.f (x INTEGER, FOREIGN KEY (x) REFERENCES s.pp, FOREIGN KEY (x) REFERENCES s.pp)", "J0100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Element& e = element(c.sql);
    Raised r = tableStep(e);
    ASSERT_FALSE(r.raised) << r.text;
    EXPECT_EQ(rowsWhere("tables", "TableId", e.desc.TableId).size(), 1u);
    r = referentialStep(e);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate) << r.text;
    EXPECT_TRUE(constraintTypes(e.desc.TableId).empty());
    // After a refusal the table's dictionary objects must be out of the cache, or a later lookup
    // would see the state from before the failed step.
    EXPECT_FALSE(cached(e.desc.TableId));
    expectClean();
  }
}

TEST_F(SchemaTables, ChecksAndSelfReferences) {
  Element& g = element("CREATE TABLE s.g (x INTEGER CHECK (x > 0))");
  Raised r = tableStep(g);
  ASSERT_FALSE(r.raised) << r.text;
  // The check is neither compiled nor recorded in the table step; the referential step does both.
  EXPECT_TRUE(ddlCompileRecord().texts.empty());
  EXPECT_TRUE(constraintTypes(g.desc.TableId).empty());
  ASSERT_FALSE((r = referentialStep(g)).raised) << r.text;
  EXPECT_EQ(ddlCompileRecord().texts.size(), 1u);
  EXPECT_EQ(constraintTypes(g.desc.TableId), std::vector<std::string>{"CK"});
  // A table referring to itself takes its own primary key in the table step.
  Element& h = element("CREATE TABLE s.h (id INTEGER PRIMARY KEY, up INTEGER REFERENCES s.h)");
  ASSERT_FALSE((r = tableStep(h)).raised) << r.text;
  ASSERT_NE(h.desc.pstFkeyDesc, nullptr);
  ASSERT_NE(h.desc.pstFkeyDesc->pstUKey, nullptr);
  // Compared without regard to case, as the test does not depend on how the key column's name is
  // spelled in the descriptor.
  EXPECT_EQ(strcasecmp(h.desc.pstFkeyDesc->pstUKey->pszColName, "ID"), 0);
  ASSERT_FALSE((r = referentialStep(h)).raised) << r.text;
  EXPECT_EQ(constraintTypes(h.desc.TableId), (std::vector<std::string>{"FK", "PK"}));
  EXPECT_EQ(h.desc.pstFkeyDesc->ptabid, h.desc.TableId);
  expectClean();
}

}  // namespace
