// Table sets, the plan hash, plan nodes and join components, and the plan
// dump and explain plan, over statements analysed and compacted against the
// analysis tests' catalog (their predicate manager, selectivities and
// costs are the real ones); plans are made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;

// Order and grouping of the list do not matter: {511, 200, 64, 63, 0} gives the same set as {0,
// 63, 64, 200, 511}. Each number must be below SEM_MAX_TAB_REFS, since TablesetSetTable aborts on
// 512. TablesetInit comes first so that the result holds the listed tables and nothing else.
TABLESET set(std::vector<int64_t> tables) {
  TABLESET s;
  TablesetInit(&s);
  for (int64_t t : tables) TablesetSetTable(&s, t);
  return s;
}

// A temporary set's address, for the length of the expression.
const TABLESET* at(const TABLESET& s) { return &s; }

// Reads the set back one table at a time through TablesetIsIn, so the result is in ascending order
// and the expected vectors must be written sorted.
std::vector<int64_t> members(const TABLESET& s) {
  std::vector<int64_t> v;
  for (int64_t t = 0; t < SEM_MAX_TAB_REFS; t++)
    if (TablesetIsIn(&s, t)) v.push_back(t);
  return v;
}

// The explain plan's and the plan dump's fixed lines around a plan.
const std::string kExplainHead =
    "\n\n" + std::string(89, '#') + "\n##### Explain Plan #####\n"
    "                                                            | Estimated  |  Estimated  |\n"
    "Operation                                                   |    Cost    |     Rows    |\n" +
    std::string(88, '-') + "\n";
// The closing line is 89 characters wide like the opening one, while the rule under the headings
// has 88 dashes. The comparisons are exact, so the widths must stay different.
const std::string kExplainFoot = std::string(89, '#') + "\n\n";
// These headings appear only when a dump is given the statement's state and info; without them the
// dump goes straight to its Query heading.
const std::string kDumpHead =
    "\n##### Dump of optimizer plan #####\n\n Tables in Plan\n ---------------\n"
    "         Name,   TableId,    LocId,      Tin, TinCount,   NumCol, csnStart,      Qsn,   Other \n"
    " " + std::string(94, '=') + "\n";
const std::string kDumpFoot = "##### end of optimizer plan #####\n\n";

// ---- Table sets --------------------------------------------------------------------

TEST(Tableset, EveryOperation) {
  using V = std::vector<int64_t>;
  // The members sit on word borders: 63 is the top bit of the first 64-bit word, 64 the lowest bit
  // of the second, and 511 the last table a set can hold. An operation that skips a word or
  // mishandles the sign bit shows up here.
  const TABLESET a = set({0, 63, 64, 200, 511}), b = set({63, 100, 511}), e = set({});
  // Each lambda works on its own d, so a and b stay unchanged for the later rows. The "into a
  // source" rows pass d as both destination and operand, which requires each word to be read
  // before it is overwritten. The "clear" row also clears table 5, which is not in the set, and
  // expects no effect.
  const struct {
    const char* what;
    TABLESET got;
    V want;
  } sets[] = {
      {"union", [&] { TABLESET d; TablesetUnion(&d, &a, &b); return d; }(), {0, 63, 64, 100, 200, 511}},
      {"diff", [&] { TABLESET d; TablesetDiff(&d, &a, &b); return d; }(), {0, 64, 200}},
      {"union into a source", [&] { TABLESET d = a; TablesetUnion(&d, &d, &b); return d; }(), {0, 63, 64, 100, 200, 511}},
      {"diff into a source", [&] { TABLESET d = b; TablesetDiff(&d, &d, &a); return d; }(), {100}},
      {"copy", [&] { TABLESET d = e; TablesetCopy(&d, &b); return d; }(), {63, 100, 511}},
      {"clear", [&] { TABLESET d = a; TablesetClrTable(&d, 63); TablesetClrTable(&d, 5); return d; }(), {0, 64, 200, 511}},
  };
  for (const auto& s : sets) EXPECT_EQ(members(s.got), s.want) << s.what;

  // TablesetNotSubset answers 1 when the first set has a table the second lacks: a has 0, 64 and
  // 200, which b does not. The empty set is a subset of every set, itself included, so those rows
  // expect 0.
  const struct {
    const char* what;
    int64_t got, want;
  } answers[] = {
      {"a intersects b", TablesetIntersect(&a, &b), 1},
      {"a intersects empty", TablesetIntersect(&a, &e), 0},
      {"empty intersects a", TablesetIntersect(&e, &a), 0},
      {"disjoint", TablesetIntersect(&b, at(set({0, 64}))), 0},
      {"a not subset of b", TablesetNotSubset(&a, &b), 1},
      {"empty not subset of a", TablesetNotSubset(&e, &a), 0},
      {"empty not subset of empty", TablesetNotSubset(&e, &e), 0},
      {"subset", TablesetNotSubset(at(set({63, 511})), &b), 0},
      {"a equals a copy", TablesetEq(&a, at(set({511, 200, 64, 63, 0}))), 1},
      {"a equals b", TablesetEq(&a, &b), 0},
      {"not empty", TablesetNotEmpty(&b), 1},
      {"empty", TablesetNotEmpty(&e), 0},
      {"card", TablesetCard(&a), 5},
      {"card of empty", TablesetCard(&e), 0},
      {"511 in", TablesetIsIn(&a, 511), 1},
      {"1 in", TablesetIsIn(&a, 1), 0},
  };
  for (const auto& q : answers) EXPECT_EQ(q.got, q.want) << q.what;

  // Filling all 512 positions makes the count cover every bit of every word, sign bits included.
  TABLESET full;
  TablesetInit(&full);
  for (int64_t t = 0; t < SEM_MAX_TAB_REFS; t++) TablesetSetTable(&full, t);
  EXPECT_EQ(TablesetCard(&full), 512);
  // The death statement runs in a child process, so the last check sees the parent's s, which must
  // still equal b.
  TABLESET s = b;
  EXPECT_DEATH(TablesetSetTable(&s, 512), "i < SEM_MAX_TAB_REFS");
  EXPECT_EQ(members(s), (V{63, 100, 511}));
}

// ---- Plan hash ---------------------------------------------------------------------

class PlanHash : public testing::Test {
 protected:
  // HTSize and the length of slots_ must agree, because the hash functions index HashTab up to
  // HTSize. HashTab points into slots_, so the vector must not be resized after this. The
  // value-initialised JpInfo_t starts the search counters at zero.
  void SetUp() override {
    jp_ = std::make_unique<JpInfo_t>();
    *jp_ = JpInfo_t{};
    jp_->HTSize = 769;
    slots_.assign(769, nullptr);
    jp_->HashTab = slots_.data();
  }
  // The fixture owns the plans through unique_ptr, so their addresses stay valid as plans_ grows;
  // the hash table holds bare pointers to them.
  JoinPlan* plan(std::vector<int64_t> tables) {
    plans_.push_back(std::make_unique<JoinPlan>());
    plans_.back()->Tables = set(tables);
    return plans_.back().get();
  }
  // Scans the slots directly instead of calling HashFind, so a test can check where a plan landed
  // independently of the search. It gives -1 for a plan that is not stored. It reads slots_, not
  // HashTab, so it has no meaning while a test has another table installed.
  int32_t slotOf(const JoinPlan* p) {
    for (int32_t i = 0; i < jp_->HTSize; i++)
      if (slots_[static_cast<size_t>(i)] == p) return i;
    return -1;
  }
  envblock env_{};
  std::unique_ptr<JpInfo_t> jp_;
  std::vector<JoinPlan*> slots_;
  std::vector<std::unique_ptr<JoinPlan>> plans_;
};

// The hash adds up each word's remainder times 7, with no weight for the word's position. Tables 0
// and 64 give 1 * 7 + 1 * 7 = 14, and table 1 alone gives 2 * 7 = 14, so different sets collide
// and a lookup must compare the sets themselves.
TEST_F(PlanHash, HashesOfSets) {
  EXPECT_EQ(TablesetHash(at(set({})), 769), 0u);
  // Table 63 alone is the word INT64_MIN: its remainder is negative.
  const int64_t r = INT64_MIN % 769;
  EXPECT_LT(r, 0);
  // The negative product is converted to unsigned before the last remainder is taken, which keeps
  // the result within 0 to 768. A signed remainder could give a negative slot.
  EXPECT_EQ(TablesetHash(at(set({63})), 769), static_cast<uint64_t>(r * 7) % 769);
  EXPECT_LT(TablesetHash(at(set({63})), 769), 769u);
  EXPECT_EQ(TablesetHash(at(set({0, 64})), 769), 14u);
  EXPECT_EQ(TablesetHash(at(set({1})), 769), 14u);

  // Stores and finds the plan whose word is negative, to show that both paths use the same
  // in-range slot.
  JoinPlan* p = plan({63});
  HashStore(&env_, jp_.get(), p);
  EXPECT_EQ(slotOf(p), static_cast<int32_t>(TablesetHash(at(set({63})), 769)));
  EXPECT_EQ(HashFind(&env_, jp_.get(), &p->Tables), p);
}

// Collisions are resolved by stepping three slots at a time, so a plan never leaves the slots that
// share its hash's remainder by 3. The test follows four colliding plans through storing, deleting
// and wrapping round the end of the table.
TEST_F(PlanHash, ClustersStayInTheirResidueClassAndSurviveADelete) {
  // Table 0 of any three words: each word adds 1 * 7, so all hash to 21.
  const uint64_t h = 21;
  const std::vector<std::vector<int64_t>> same = {{0, 64, 128}, {0, 64, 192}, {0, 128, 192}, {64, 128, 192}};
  for (const auto& s : same) ASSERT_EQ(TablesetHash(at(set(s)), 769), h);
  std::vector<JoinPlan*> cluster;
  for (const auto& s : same) {
    cluster.push_back(plan(s));
    HashStore(&env_, jp_.get(), cluster.back());
  }
  // The four plans land in slots 21, 24, 27 and 30.
  for (size_t i = 0; i < cluster.size(); i++) EXPECT_EQ(slotOf(cluster[i]), static_cast<int32_t>(h + 3 * i));
  // The counters are read before any HashFind, so they reflect the four stores alone: the plans
  // passed 0, 1, 2 and 3 occupied slots, giving a longest search of 3, a sum of 6 and a count of
  // 4.
  EXPECT_EQ(jp_->LongestHS, 3);
  EXPECT_EQ(jp_->CountHS, 4);
  EXPECT_EQ(jp_->SumHS, 0 + 1 + 2 + 3);

  // Emptying slot 24 leaves a gap in the run 21, 24, 27, 30. A search that stops at an empty slot
  // would then lose the plans behind it, so the delete has to move them up.
  HashDelete(&env_, jp_.get(), cluster[1]);
  EXPECT_EQ(HashFind(&env_, jp_.get(), &cluster[1]->Tables), nullptr);
  for (size_t i : {0u, 2u, 3u}) {
    EXPECT_EQ(HashFind(&env_, jp_.get(), &cluster[i]->Tables), cluster[i]) << i;
    EXPECT_EQ(slotOf(cluster[i]) % 3, static_cast<int32_t>(h % 3)) << i;
  }
  // The plan from slot 27 has moved into the freed slot 24. The last plan is checked only for
  // being findable and within the residue class.
  EXPECT_EQ(slotOf(cluster[2]), static_cast<int32_t>(h + 3));

  // A run from the last three slots wraps to h % 3, not to (h + 3) % size;
  // a full residue class is an internal error. In 10 slots table 0 of any
  // word hashes to 7: the class is 7, 1, 4.
  jp_->HTSize = 10;
  // The small table is a local, so HashTab must be pointed back at slots_ before this test body
  // ends.
  std::vector<JoinPlan*> small(10, nullptr);
  jp_->HashTab = small.data();
  std::vector<JoinPlan*> wrap = {plan({0}), plan({64}), plan({128}), plan({192})};
  // The first plan takes slot 7. The second would go to 10, past the end, and restarts at 7 % 3 =
  // 1; the third steps on to 4.
  for (int i = 0; i < 3; i++) HashStore(&env_, jp_.get(), wrap[static_cast<size_t>(i)]);
  EXPECT_EQ(small[7], wrap[0]);
  EXPECT_EQ(small[1], wrap[1]);
  EXPECT_EQ(small[4], wrap[2]);
  // Finding the third plan means walking 7, 1, 4, so this checks that the search wraps the same
  // way as the store.
  EXPECT_EQ(HashFind(&env_, jp_.get(), &wrap[2]->Tables), wrap[2]);
  EXPECT_EQ(HashFind(&env_, jp_.get(), &wrap[0]->Tables), wrap[0]);
  // Slots 1, 4 and 7 are taken, so the fourth plan has nowhere to go although seven other slots of
  // the table are free.
  EXPECT_DEATH(HashStore(&env_, jp_.get(), wrap[3]), "bResidueClassFull");
  jp_->HashTab = slots_.data();
  jp_->HTSize = 769;
}

TEST_F(PlanHash, TableSizesAndTheTrace) {
  const struct {
    int64_t tables, nodes;
    int32_t size;
  } rows[] = {{1, 4000, 1},   {2, 10, 769},     {12, 615, 769},      {12, 616, 1543}, {12, 4000, 6151},
              {20, 9831, 12289}, {20, 9832, 24593}, {20, 19674, 24593}};
  for (const auto& r : rows) EXPECT_EQ(HashTableSize(r.tables, r.nodes), r.size) << r.tables << " " << r.nodes;
  // Two million nodes ask for more than the largest size available, which is an internal error and
  // not a silently smaller table.
  EXPECT_DEATH(HashTableSize(30, 2000000), "bPoolWithinPrimes");

  traceDumpsToStandardOutput();
  // The statistics print only while this trace level is set. The second HashPrintStats below runs
  // at level 0 and must add nothing to the captured text.
  xTraceLevel = OPT_TRACE;
  jp_->LongestHS = 4;
  // The average is an integer division: 9 / 4 prints as 2.
  jp_->SumHS = 9;
  jp_->CountHS = 4;
  testing::internal::CaptureStdout();
  HashPrintStats(&env_, jp_.get());
  TablesetPrint(&env_, at(set({0, 63, 64, 511})));
  xTraceLevel = 0;
  HashPrintStats(&env_, jp_.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Longest hash search: 4, Avg HS 2\n 0  63  64  511 ");
  XTraceReset();
}

// ---- Statements --------------------------------------------------------------------

class OptDump : public QueryCatalog {
 protected:
  // Analyses the statement, compacts its tree and builds the plan state over it, in that order,
  // since PlanBuild reads the compacted tree. info_ then borrows the state's tables by pointer, so
  // it is reset and refilled on each call; plans and column numbers taken before another build()
  // belong to the earlier state.
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    info_ = OptimizerInfo_t{};
    info_.astTables = b_->st().astTables;
    info_.nTables = b_->st().nTables;
    info_.nColumns = b_->st().nColumns;
    info_.astColSymTab = b_->st().astColSymTab;
    info_.astSQT = b_->st().astSubQTab;
    info_.nSubqueries = b_->st().nSubqueries;
    info_.Predmgr = b_->st().Predmgr;
    // The dumps show this number in their heading as "Query (QSN -1)"; sub-queries count from 0.
    info_.qsn = -1;
    return *b_;
  }
  // The predicates that restrict table t alone, copied out of the array the predicate manager
  // hands back.
  std::vector<PREDID> preds(TIN t) {
    int64_t* ids = nullptr;
    const int64_t n = GetRestrictionsOnTab(b_->st().Predmgr, t, &ids, 0);
    return std::vector<PREDID>(ids, ids + n);
  }
  // The predicates that join tables a and b. Callers take the first with at(0), which throws if
  // analysis found no join, so a plan is not built on a missing id.
  std::vector<PREDID> joins(TIN a, TIN b) {
    int64_t* ids = nullptr;
    const int64_t n = Get_Tab1_Tab2_Joins(b_->st().Predmgr, a, b, &ids, 0);
    return std::vector<PREDID>(ids, ids + n);
  }
  // Takes the table first and the column second, the reverse of GetCSN's order. The result is -1
  // when the statement does not use that column of that instance.
  CSN csn(TIN t, int64_t col) { return GetCSN(b_->st().astColSymTab, b_->st().nColumns, col, t); }
  // By hand: plans with costs chosen so the printers' figures are exact
  // (the optimizer's own dumps: opt_e2e_test.cpp's suite).
  static void cost(QEP_t* n, double time, float rows) {
    // Without this flag the printers ignore the figures: joins, filters and groups print UNCOSTED
    // and tables print no row count.
    n->bCosted = 1;
    n->stCost.dExpectedTime = time;
    n->stCost.fRows = rows;
  }
  // A merge join of outer and inner on the key pairs (outer, inner, predicate).
  QEP_t* join(QEP_t* outer, QEP_t* inner, int64_t flags, std::vector<std::vector<int64_t>> keys) {
    // Each key is {outer column, inner column, predicate, operator}. The operator may be left out
    // and is then 5, which the dumps print as "="; the tests below also use 9 for "<=" and 10 for
    // ">=".
    QEP_t* j = b_->join(outer, inner, flags, 0);
    auto* m = static_cast<MergeInfo_t*>(j->Data);
    const size_t n = keys.size();
    // One block holds the four key arrays one after another, n words each. The spare word keeps
    // the request above zero bytes for a Cartesian product, which has no keys.
    auto* w = static_cast<int64_t*>(mobAlloc(&env_, b_->st().mobMemSrc, static_cast<int64_t>(8 * (4 * n + 1))));
    m->sNumKeys = static_cast<int64_t>(n);
    m->aOuterKeys = w;
    m->aInnerKeys = w + n;
    m->aPredIds = w + 2 * n;
    m->pasOp = w + 3 * n;
    for (size_t k = 0; k < n; k++) {
      m->aOuterKeys[k] = keys[k][0];
      m->aInnerKeys[k] = keys[k][1];
      m->aPredIds[k] = keys[k][2];
      m->pasOp[k] = keys[k].size() > 3 ? keys[k][3] : 5;
    }
    return j;
  }
  // Prints the plan in one of the two layouts and returns the captured text. Without withInfo the
  // dump has no table list and the joins lose their key texts; stmt is needed only where grouping
  // columns are to be named.
  std::string dump(QEP_t* plan, bool explain, bool withInfo = false, char* stmt = nullptr) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, plan, withInfo ? &b_->st() : nullptr, withInfo ? &info_ : nullptr, stmt, explain);
    return testing::internal::GetCapturedStdout();
  }
  // The plan state goes first because it was built on env_, which the base class takes down.
  // PCI_Enabled is global and is cleared here, so a test that leaves it set does not change the
  // output of the next one.
  void TearDown() override {
    b_.reset();
    PCI_Enabled = 0;
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t info_{};
};

// ---- Plan nodes and components --------------------------------------------------------

TEST_F(OptDump, NodesAreMadeAlike) {
  PlanBuild& b = build("select id from orders");
  // The same checks run for nodes from a memory object and, with a null one, from the call heap.
  for (MOB mob : {b.st().mobMemSrc, static_cast<MOB>(nullptr)}) {
    QEP_t* none = CreateNode(&env_, mob, FILTER, 0);
    EXPECT_EQ(none->eOpType, FILTER);
    EXPECT_EQ(none->nChilds, 0);
    EXPECT_EQ(none->apstChildNodes[0], nullptr);  // the one slot every node has
    EXPECT_EQ(none->bCosted, 0);
    EXPECT_EQ(none->bPreGroupOp, 1);
    EXPECT_EQ(none->stCost.dExpectedTime, 0.0);
    EXPECT_EQ(none->stCost.fRows, 0.0f);
    EXPECT_EQ(none->stCost.ulColCount, 0);
    EXPECT_EQ(none->stCost.sTabCount, 0);
    QEP_t* three = CreateNode(&env_, mob, UNION_NODE, 3);
    EXPECT_EQ(three->nChilds, 3);
    // Writing all three slots checks that the node was allocated with room for its children,
    // beyond the one slot every node has.
    for (int i = 0; i < 3; i++) three->apstChildNodes[i] = none;
    // Heap nodes have to be freed one by one; those from the memory object go with it.
    if (!mob) {
      hpFree(&env_, x_CallHeap, none);
      hpFree(&env_, x_CallHeap, three);
    }
  }
}

TEST_F(OptDump, ColumnSymbolsOfAnInstance) {
  PlanBuild& b = build("select o.amount, o.id, c.name from orders o, customers c");
  const semCST_t* cst = b.st().astColSymTab;
  // The calls name table and column: AMOUNT is column 3 and ID column 1 of instance 0, NAME column
  // 2 of instance 1. The entries must lead back to the same numbers.
  const CSN amount = csn(0, 3), id = csn(0, 1), name = csn(1, 2);
  ASSERT_GE(amount, 0);
  ASSERT_GE(id, 0);
  ASSERT_GE(name, 0);
  EXPECT_EQ(cst[amount].sColId, 3);
  EXPECT_EQ(cst[id].shInstanceNum, 0);
  EXPECT_EQ(cst[name].shInstanceNum, 1);
  EXPECT_EQ(cst[name].sColId, 2);
  EXPECT_EQ(csn(0, 2), -1);  // CUSTOMER of o is not used
  EXPECT_EQ(csn(1, 1), -1);
  EXPECT_EQ(csn(2, 1), -1);  // no such instance
}

TEST_F(OptDump, ComponentsOfTheJoinGraph) {
  // Analysis keeps a nested AND as one conjunct: two join predicates a block.
  const struct {
    const char* from;
    const char* where;
    std::vector<TIN> order;
    std::vector<int64_t> bounds;
  } rows[] = {
      {"orders a, orders b, orders c, orders d", "a.id = b.id and d.id = a.id", {0, 1, 3, 2}, {0, 3, 4}},
      {"orders a, orders b, orders c, orders d", "b.id = c.id", {0, 1, 2, 3}, {0, 1, 3, 4}},
      {"orders a, orders b, orders c, orders d", "a.id = d.id and d.id = c.id", {0, 3, 2, 1}, {0, 3, 4}},
      {"orders a, orders b, orders c", "a.id = c.id and c.id = b.id", {0, 2, 1}, {0, 3}},
      {"orders a, orders b, orders c", "b.id = c.id and a.id = c.id", {0, 2, 1}, {0, 3}},
      {"orders a", "a.id = 1", {0}, {0, 1}},
  };
  // FindComponents reorders the tables in place so that each connected group is contiguous, and
  // component i runs from bounds[i] up to bounds[i + 1]. In the first row a reaches b and d while
  // c has no join, so the order is 0, 1, 3, 2 with bounds 0, 3, 4. A comparison with a constant,
  // as in the last row, links nothing.
  for (const auto& r : rows) {
    build(std::string("select a.id from ") + r.from + " where " + r.where);
    std::vector<TIN> tins(r.order.size());
    for (size_t i = 0; i < tins.size(); i++) tins[i] = static_cast<TIN>(i);
    int64_t* bounds = nullptr;
    const int64_t n = FindComponents(&env_, &info_, tins.data(), static_cast<int64_t>(tins.size()), &bounds, -1);
    EXPECT_EQ(tins, r.order) << r.where;
    // With n components there are n + 1 bounds, the last being the number of tables.
    EXPECT_EQ(std::vector<int64_t>(bounds, bounds + n + 1), r.bounds) << r.where;
    // The bounds come from the call heap and belong to the caller.
    hpFree(&env_, x_CallHeap, bounds);
  }
}

// ---- Projection items and grouping columns ----------------------------------------------

TEST_F(OptDump, ProjectionItemsAndGroupingColumns) {
  // The numbers in GROUP BY are positions in the select list: 3 stands for AMOUNT and 2 for the
  // expression amount * 2.
  build("select customer, amount * 2, amount, count(*) from orders group by customer, 3, 2");
  const auto* q = reinterpret_cast<const XLONG*>(q_);
  const auto* proj = reinterpret_cast<const XLONG*>(linked(q, semQUERY_rpProj));
  // The two plain columns, items 1 and 3, carry the same tag.
  const XLONG tags[] = {2168, 2125, 2168, 2163};
  for (int i = 0; i < 4; i++) {
    ASSERT_NE(GetProjItem(proj, i + 1), nullptr) << i;
    EXPECT_EQ(GetProjItem(proj, i + 1)[0], tags[i]) << i;
  }
  // Items count from 1, so 0, a position past the end and a null list all give a null item.
  EXPECT_EQ(GetProjItem(proj, 5), nullptr);
  EXPECT_EQ(GetProjItem(proj, 0), nullptr);
  EXPECT_EQ(GetProjItem(nullptr, 1), nullptr);

  std::vector<CSN> cols;
  for (const char* e = linked(q, semQUERY_rpGroupBy); e; e = linked(e, semGROUPBY_next))
    cols.push_back(optGroupingByCol(reinterpret_cast<const XLONG*>(e), proj));
  // A position that leads to a column gives that column's symbol, so 3 becomes AMOUNT. The
  // expression at position 2 has no column symbol and gives -1.
  EXPECT_EQ(cols, (std::vector<CSN>{csn(0, 2), csn(0, 3), -1}));
}

// ---- The explain plan and the plan dump ------------------------------------------------

TEST_F(OptDump, ExplainPlanOfATwoTableJoin) {
  PlanBuild& b = build("select o.id from orders o, customers c where o.id = c.id");
  QEP_t* o = b.scan(0);
  QEP_t* c = b.scan(1);
  cost(o, 0.5, 1000);
  cost(c, 0.25, 200);
  // The outer table is passed first, yet this join's printout lists the inner one, CUSTOMERS,
  // first.
  QEP_t* j = join(o, c, 0, {{csn(0, 1), csn(1, 1), joins(0, 1).at(0)}});
  cost(j, 12.125, 1500);
  // Called without the statement's info, so the line says just "Join" with no key text. Tables
  // show their rows but leave the cost column blank.
  EXPECT_EQ(dump(j, true),
            "\n\n"
            "#########################################################################################\n"
            "##### Explain Plan #####\n"
            "                                                            | Estimated  |  Estimated  |\n"
            "Operation                                                   |    Cost    |     Rows    |\n"
            "----------------------------------------------------------------------------------------\n"
            "Join                                                               12.125    1.50e+03\n"
            " Table CUSTOMERS                                                             2.00e+02\n"
            " Table ORDERS                                                                1.00e+03\n"
            "#########################################################################################\n"
            "\n");
}

TEST_F(OptDump, PlanDumpOfAFilterWithThreePredicates) {
  PlanBuild& b = build("select id from orders where amount > 5 and id < 100 and id = 7");
  QEP_t* s = b.scan(0);
  cost(s, 0.5, 1000);
  // leafPredicates gives the three comparisons singly, so each gets its own line in the dump.
  const std::vector<PREDID> p = b.leafPredicates(0);
  ASSERT_EQ(p.size(), 3u);
  QEP_t* f = b.filter(s, p);
  cost(f, 2.5, 5);
  // The filter's own 5 rows are set by hand, while the predicates' figures come from the predicate
  // manager. Each predicate shows the rows that reach it, read from the table upwards: 1000 at ID
  // = 7, then 1000 * 0.167 = 167, then 167 * 0.167, about 28.
  EXPECT_EQ(dump(f, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        2,        0,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Filter Cost: 2.500000, Rows: 5\n"
      "  |--+ Pred: \"ID\" < 100 Cost: 0.000000, Rows: 2.800000e+01\n"
      "  |--+ Pred: \"AMOUNT\" > 5 Cost: 0.000000, Rows: 1.670000e+02\n"
      "  |--+ Pred: \"ID\" = 7 Cost: 0.000000, Rows: 1.000000e+03\n"
      "  \\--+ ORDERS, Table 10 (TIN 0)        Rows: 1000\n" +
      kDumpFoot);
}

TEST_F(OptDump, MergeJoinsWithTheirKeys) {
  PlanBuild& b = build("select o.customer, c.name from orders o, customers c where o.id = c.id");
  const PREDID p = joins(0, 1).at(0);
  const CSN oid = csn(0, 1), cid = csn(1, 1);
  // Uniqueness as tested before (the engine is not asked again): C.ID only.
  for (int64_t i = 0; i < b.st().nColumns; i++) b.st().astColSymTab[i].UniqueCol = i == cid ? 1 : 0;
  // Each join gets scans of its own, so the three plans share no nodes.
  auto fresh = [&] {
    QEP_t* o = b.scan(0);
    QEP_t* c = b.scan(1);
    cost(o, 0.5, 1000);
    cost(c, 0.25, 200);
    return std::make_pair(o, c);
  };
  auto [o1, c1] = fresh();
  QEP_t* one = join(o1, c1, 0, {{oid, cid, p}});
  auto* m1 = static_cast<MergeInfo_t*>(one->Data);
  // This flag puts the "(U)" after the inner column in the key text, and a non-zero nOnIds adds
  // the "On ..." part.
  m1->bRightUnique = 1;
  m1->nOnIds = 1;
  cost(one, 3, 900);
  auto [o2, c2] = fresh();
  // Two keys switch the text to "Multi-Keys" with one line per key, the last key first. The second
  // key has predicate -1, a key with no predicate behind it. The join is never costed, so it
  // prints UNCOSTED.
  QEP_t* two = join(o2, c2, qepOUTERPRESERVED, {{oid, cid, p}, {csn(0, 2), csn(1, 2), -1, 9}});
  TablesetSetTable(&static_cast<MergeInfo_t*>(two->Data)->TabsWithoutDupRows, 1);
  // A cleared bPreGroupOp is what prints "PostGroup"; CreateNode sets it to 1.
  two->bPreGroupOp = 0;
  auto [o3, c3] = fresh();
  // The key text puts the inner column first, so operator 10 reads NAME>=CUSTOMER. NAME is not
  // marked unique in the symbol table, so its "(U)" comes from bRightUnique alone.
  QEP_t* semi = join(o3, c3, qepSEMIJOIN, {{csn(0, 2), csn(1, 2), p, 10}});
  static_cast<MergeInfo_t*>(semi->Data)->bRightUnique = 1;
  cost(semi, 1.5, 10);
  EXPECT_EQ(dump(one, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        2,        0,       -1,\n"
      "CUSTOMERS    ,       11,        0,        1,        1,        2,        2,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Join ID=ID(U) On ... Sel 0.000000 Cost: 3.000000, Rows: 900\n"
      "  |--+ CUSTOMERS, Table 11 (TIN 1)        Rows: 200\n"
      "  \\--+ ORDERS, Table 10 (TIN 0)        Rows: 1000\n" +
      kDumpFoot);
  // In the key lines the "U" follows the symbol table instead: only CSN 2, which is C.ID, was
  // marked unique above.
  EXPECT_EQ(dump(two, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        2,        0,       -1,\n"
      "CUSTOMERS    ,       11,        0,        1,        1,        2,        2,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Left outer join Multi-Keys  PostGroup  Sel 0.000000 UNCOSTED\n"
      "  | Key, (TIN 0, CSN 1) <= (Tin 1, CSN 3)\n"
      "  | Key, (TIN 0, CSN 0) = (Tin 1, CSN 2U)\n"
      "  | Tabs w/o dup rows:  1 \n"
      "  |--+ CUSTOMERS, Table 11 (TIN 1)        Rows: 200\n"
      "  \\--+ ORDERS, Table 10 (TIN 0)        Rows: 1000\n" +
      kDumpFoot);
  // A semijoin lists its outer table first, the opposite of the two joins above.
  EXPECT_EQ(dump(semi, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        2,        0,       -1,\n"
      "CUSTOMERS    ,       11,        0,        1,        1,        2,        2,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Semijoin NAME(U)>=CUSTOMER Sel 0.000000 Cost: 1.500000, Rows: 10\n"
      "  |--+ ORDERS, Table 10 (TIN 0)        Rows: 1000\n"
      "  \\--+ CUSTOMERS, Table 11 (TIN 1)        Rows: 200\n" +
      kDumpFoot);
  EXPECT_EQ(dump(semi, true, true),
      kExplainHead +
      "Semijoin NAME(U)>=CUSTOMER                                          1.500    1.00e+01\n"
      " Table ORDERS                                                                1.00e+03\n"
      " Table CUSTOMERS                                                             2.00e+02\n" +
      kExplainFoot);
}

TEST_F(OptDump, ExplainCutsALongOperationAtItsColumn) {
  PlanBuild& b = build("select o.id from orders o, customers c where o.note = "
                       "'abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz'");
  // The filter holds the comparison with a 52-letter literal, longer than either layout prints in
  // full.
  QEP_t* f = b.filter(b.scan(0), preds(0));
  cost(f->apstChildNodes[0], 0.5, 1000);
  cost(f, 1, 40);
  QEP_t* c = b.scan(1);
  cost(c, 0.25, 200);
  // No join predicate links the tables, so the product has an empty key list. Its 8000 rows match
  // the inputs, 40 * 200.
  QEP_t* j = join(f, c, qepCARTESIAN, {});
  cost(j, 9, 8000);
  // Explain cuts the predicate short with three dots so that the figures stay in their columns.
  EXPECT_EQ(dump(j, true, true),
      kExplainHead +
      "Cartesian product                                                   9.000    8.00e+03\n"
      " Table CUSTOMERS                                                             2.00e+02\n"
      " Filter                                                             1.000    4.00e+01\n"
      "  Pred: \"NOTE\" = 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn...        0.022    1.00e+03\n"
      "  Table ORDERS                                                               1.00e+03\n" +
      kExplainFoot);
  // The plan dump has its own limit: it keeps two more letters of the literal and ends in two
  // dots.
  EXPECT_EQ(dump(j, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        2,        0,       -1,\n"
      "CUSTOMERS    ,       11,        0,        1,        1,        1,        2,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Cartesian product  Cost: 9.000000, Rows: 8000\n"
      "  |--+ CUSTOMERS, Table 11 (TIN 1)        Rows: 200\n"
      "  \\--+ Filter Cost: 1.000000, Rows: 40\n"
      "     |--+ Pred: \"NOTE\" = 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnop.. Cost: 0.022000, Rows: 1.000000e+03\n"
      "     \\--+ ORDERS, Table 10 (TIN 0)        Rows: 1000\n" +
      kDumpFoot);
}

TEST_F(OptDump, GroupingTexts) {
  build("select customer, amount * 2, count(*) from orders group by customer, 2");
  // Reads b_ when it is called, so the groups made after the second build() scan that statement's
  // table.
  auto group = [&] {
    QEP_t* g = CreateNode(&env_, b_->st().mobMemSrc, GROUP_NODE, 1);
    g->apstChildNodes[0] = b_->scan(0);
    g->bPreGroupOp = 0;
    return g;
  };
  // With the statement at hand, grouping columns are printed by name and an expression as "expr.";
  // without it, as in the next call, the list stays empty and only the closing dot remains.
  std::string byColumns = dump(group(), false, true, q_);
  std::string none = dump(group(), true, true, nullptr);
  EXPECT_EQ(byColumns,
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        2,        0,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Group by: CUSTOMER, expr.   UNCOSTED\n"
      "  \\--+ ORDERS, Table 10 (TIN 0)\n" +
      kDumpFoot);
  EXPECT_EQ(none,
      kExplainHead +
      "Group by: .                                                  UNCOSTED\n"
      " Table ORDERS                                               \n" +
      kExplainFoot);
  build("select count(*) from orders");
  // An aggregate with no GROUP BY forms a single group, and the text says so.
  EXPECT_EQ(dump(group(), true, true, q_),
      kExplainHead +
      "Group by: One Group.                                         UNCOSTED\n"
      " Table ORDERS                                               \n" +
      kExplainFoot);
  // q has to be taken after the second build(), which replaced q_.
  XLONG* q = reinterpret_cast<XLONG*>(q_);
  const XLONG master = q[semQUERY_rpMaster];
  q[semQUERY_rpMaster] = 8;  // only its presence is read
  EXPECT_EQ(dump(group(), true, true, q_),
      kExplainHead +
      "Group by: @.                                                 UNCOSTED\n"
      " Table ORDERS                                               \n" +
      kExplainFoot);
  // The made-up link leads nowhere, so the original word is put back once the text is captured.
  q[semQUERY_rpMaster] = master;
}

TEST_F(OptDump, RemoteStatementKeptAsText) {
  build("select id from orders");
  // A statement kept as text: its text word links the text.
  std::vector<XLONG> textWords(8, 0);
  const char text[] = "SELECT \"X\" FROM \"R\" WHERE \"X\" = 'SECRET'";
  ASSERT_LT(sizeof text, 8 * textWords.size());
  memcpy(textWords.data(), text, sizeof text);
  XLONG def[semQUERY_pszText + 1] = {679};
  // Links in the tree are byte distances from the node that holds them, so this is the text's
  // address minus the definition's. Both buffers must stay in place while the dumps run.
  def[semQUERY_pszText] = reinterpret_cast<char*>(textWords.data()) - reinterpret_cast<char*>(def);
  CSN csns[] = {0, 2};
  RemoteLinkInfo_t r{};
  r.sTin = 0;
  r.ConnId = 3;
  r.lSrvType = 1;
  r.pcRemoteDef = reinterpret_cast<char*>(def);
  r.TableId[0] = cat::REMOTE;
  // Has to match the length of csns, since the dump lists that many symbols.
  r.sCsnNum = 2;
  r.aCSNs = csns;
  QEP_t* n = CreateNode(&env_, b_->st().mobMemSrc, optREMOTE_LINK, 0);
  // The node points at a local record, so it can be dumped only within this test.
  n->Data = &r;
  cost(n, 4, 50);
  EXPECT_EQ(dump(n, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        1,        0,       -1,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Remote op: SELECT \"X\" FROM \"R\" WHERE \"X\" = 'SECRET'Id 14 (TIN 0) Cost: 4.000000, Rows: 50\n"
      "  | \tWith connection 3 to server type 1\n"
      "  | \tLoading CSNs: 0 2\n" +
      kDumpFoot);
  // Explain keeps the operation and its figures and leaves out the connection and column lines.
  EXPECT_EQ(dump(n, true, true),
      kExplainHead +
      "Remote op: SELECT \"X\" FROM \"R\" WHERE \"X\" = 'SECRET'                 4.000    5.00e+01\n" +
      kExplainFoot);
  // With this flag on, the statement's text is withheld from both layouts, while the operation's
  // name and the column symbols still print.
  PCI_Enabled = 1;
  const std::string plain = dump(n, false, true), explain = dump(n, true, true);
  PCI_Enabled = 0;
  for (const std::string& t : {plain, explain}) {
    EXPECT_EQ(t.find("SECRET"), std::string::npos) << t;
    EXPECT_NE(t.find("Remote op: "), std::string::npos) << t;
  }
  EXPECT_NE(plain.find("Loading CSNs: 0 2\n"), std::string::npos) << plain;
}

TEST_F(OptDump, DataProtectionKeepsLiteralsOutOfPredicates) {
  PlanBuild& b = build("select * from customers where name = 'SECRET'");
  QEP_t* f = b.filter(b.scan(0), preds(0));
  cost(f->apstChildNodes[0], 0.5, 100);
  cost(f, 1, 5);
  for (int64_t pci : {0, 1}) {
    PCI_Enabled = pci;
    for (bool explain : {false, true}) {
      const std::string t = dump(f, explain, true);
      // Compares two truths, so it checks both directions: the literal must appear while the flag
      // is 0 and must be gone while it is 1. Otherwise a dump that never printed literals would
      // pass.
      EXPECT_EQ(t.find("SECRET") == std::string::npos, pci == 1) << t;
      EXPECT_NE(t.find("Pred: "), std::string::npos) << t;
      EXPECT_NE(t.find("Table "), std::string::npos) << t;
    }
  }
  // Suppression silences both layouts completely, headings included. This flag is global too, and
  // the fixture's TearDown resets only PCI_Enabled, so it is cleared here.
  xSuppressTrace = 1;
  EXPECT_EQ(dump(f, false, true) + dump(f, true, true), "");
  xSuppressTrace = 0;
}

TEST_F(OptDump, FilterSubqueriesAndBrokenPlans) {
  PlanBuild& b = build("select id from orders where id in (select id from customers)");
  const std::vector<PREDID> p = preds(0);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(pmGetPredicate(b.st().Predmgr, p[0])->nSubqueries, 1);
  // The sub-query's plan hangs on the sub-query table, not on the filter node, and the printer
  // reaches it through the predicate. CUSTOMERS is table 2 because entry 1 is the "@-table" listed
  // in the dump.
  b.st().astSubQTab[0].pcPlan = reinterpret_cast<XLONG>(b.scan(2));
  QEP_t* f = b.filter(b.scan(0), p);
  EXPECT_EQ(dump(f, false, true),
      kDumpHead +
      "ORDERS       ,       10,        0,        0,        1,        1,        0,       -1,\n"
      "      @-table,        0,        0,        1,        1,        1,        1,        0,\n"
      "CUSTOMERS    ,       11,        0,        2,        1,        1,        2,        0,\n"
      "\n"
      " Query (QSN -1)\n"
      " ===============\n"
      "  + Filter UNCOSTED\n"
      "  |--+ Filter subquery QSN: 0\n"
      "  |  \\--+ CUSTOMERS, Table 11 (TIN 2)\n"
      "  |--+ Pred: Exists QSN: 0\n"
      "  \\--+ ORDERS, Table 10 (TIN 0)\n" +
      kDumpFoot);

  // Too deep: a chain of sub-query nodes down to level 100.
  std::vector<QEP_t*> chain;
  // Each node is the only child of the one before, so chain[i] sits at level i and the 102 nodes
  // reach level 101, beyond the limit.
  for (int i = 0; i < 102; i++) {
    QEP_t* s = CreateNode(&env_, b.st().mobMemSrc, SUBQUERY, 1);
    if (!chain.empty()) chain.back()->apstChildNodes[0] = s;
    chain.push_back(s);
  }
  const std::string deep = dump(chain[0], false);
  EXPECT_NE(deep.find("**** ERROR, STRUCTURE TOO DEEP TO DUMP (DEPTH > 100)****\n"), std::string::npos);
  size_t levels = 0;
  // The search resumes one character after each hit, so every printed level is counted once.
  for (size_t at = deep.find("Subquery UNCOSTED"); at != std::string::npos; at = deep.find("Subquery UNCOSTED", at + 1))
    levels++;
  EXPECT_EQ(levels, 100u);  // levels 0 to 99
  chain[98]->apstChildNodes[0] = f;  // the filter at level 99: its sub-query would be at 101
  // The info is needed here: without the state the printer could not look up the filter's
  // sub-query.
  const std::string cut = dump(chain[0], false, true);
  EXPECT_NE(cut.find("****TRACE ERROR: can not print tree, depth of tree > 100 ****\n"), std::string::npos);

  // A kind the printer does not know and a delete with no child are both reported in the text as
  // errors. The dump still goes on to the next child and prints its closing line, so a broken plan
  // can be inspected.
  QEP_t* odd = CreateNode(&env_, b.st().mobMemSrc, INTERSECT, 0);
  QEP_t* del = CreateNode(&env_, b.st().mobMemSrc, DELETE_NODE, 0);
  QEP_t* u = CreateNode(&env_, b.st().mobMemSrc, UNION_NODE, 2);
  u->apstChildNodes[0] = odd;
  u->apstChildNodes[1] = del;
  EXPECT_EQ(dump(u, false),
      "\n"
      "##### Dump of optimizer plan #####\n"
      " Query \n"
      " ======\n"
      "  + Union UNCOSTED\n"
      "  |--+ **** ERROR **** eNodeType: 6\n"
      "  \\--+ Delete UNCOSTED\n"
      "**** ERROR ****\n" +
      kDumpFoot);
}

TEST_F(OptDump, TableArrayWithEveryFlag) {
  build("select id from orders");
  TIN members[] = {0, 1};
  TableInfo_t t[6] = {};
  const int64_t ids[] = {cat::ORDERS, 0, cat::CUSTOMERS, cat::WIDE, cat::REMOTE, 0};
  // One entry for each flag, one with none and one with two. The last, with two flags and id 0,
  // prints as "@-table" with no flag text.
  const int64_t flags[] = {0, META_OUTERJOIN, USED_IN_SEM_META, NESTEDTABLE, REMOTE_LINK, META_OUTERJOIN | NESTEDTABLE};
  for (int i = 0; i < 6; i++) {
    t[i].u.TableId = ids[i];
    t[i].sTin = i;
    t[i].sTinCount = 1;
    t[i].sNumCols = i + 1;
    t[i].csnStart = 2 * i;
    t[i].Qsn = i < 3 ? -1 : 0;
    t[i].sFlags = flags[i];
  }
  // This entry stands for a group of tables, so it has a member list instead of a table id.
  // sTinCount gives the length of that list, and both members are printed after the flag.
  t[1].u.aTins = members;
  t[1].sTinCount = 2;
  testing::internal::CaptureStdout();
  optDumpTableInfo(&env_, t, 6, false);
  // The last argument selects the short form, which keeps only the name and table id columns.
  optDumpTableInfo(&env_, t, 6, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
      "         Name,   TableId,    LocId,      Tin, TinCount,   NumCol, csnStart,      Qsn,   Other \n"
      " ==============================================================================================\n"
      "ORDERS       ,       10,        0,        0,        1,        1,        0,       -1,\n"
      "nested-table ,         ,        0,        1,        2,        2,        2,       -1, META_OUTERJOIN 0, 1,\n"
      "CUSTOMERS    ,       11,        0,        2,        1,        3,        4,       -1, USED_IN_SEM_META\n"
      "WIDE         ,       19,        0,        3,        1,        4,        6,        0, NESTEDTABLE\n"
      "REMOTE       ,       14,        0,        4,        1,        5,        8,        0, REMOTE_LINK\n"
      "      @-table,        0,        0,        5,        1,        6,       10,        0,\n"
      "\n"
      "         Name,   TableId,\n"
      " ========================\n"
      "ORDERS       ,       10,\n"
      "nested-table ,         ,\n"
      "CUSTOMERS    ,       11,\n"
      "WIDE         ,       19,\n"
      "REMOTE       ,       14,\n"
      "      @-table,        0,\n"
      "\n");
}

}  // namespace
