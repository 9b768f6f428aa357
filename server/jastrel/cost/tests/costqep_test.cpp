// Node costs, the join step, predicate application with sub-query
// recosting, and expression costs, with exact single and double arithmetic.
#include <limits>

#include "server/jastrel/cost/tests/cost_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

using namespace cost_test;

// Checks plan costing on hand-built plans: each test installs tables or predicates with given
// figures, costs a node and compares rows, times and counts with values worked out by hand.
// Comparisons are exact, so expected values repeat the mix of single and double arithmetic, and
// the order of additions matters. Plan nodes marked bCosted act as inputs with a fixed profile,
// while nodes from qep are costed by CostPlan. The predicate manager must be filled before a plan
// that refers to its predicates is costed.
constexpr float kTau = 0.001f;
constexpr float k11 = 11.0f * kTau;  // 0.011000001
// Written as a float literal and then widened; the double literal 0.00356 would differ in its last
// digits and fail the exact comparisons.
constexpr double kScan = 0.00356f;   // 3.56 tau widened

class Cost : public CostFixture {
 protected:
  // The record is copied into storage owned by the fixture, so the plan node's data pointer
  // outlives this call. Id 0 stands for the correlation table, whose columns start at symbol
  // start.
  TableInfo_t* base(int64_t id, TIN tin = 0, CSN start = 0) {
    TableInfo_t t{};
    t.u.TableId = id;
    t.sTin = tin;
    t.csnStart = start;
    return rec(t);
  }
  // The node keeps a pointer into the key vector. keys_ is a deque because its push_back leaves
  // earlier elements in place, so the keys of older merges stay valid. An index of -1 means no
  // prefiltered side.
  MergeInfo_t* merge(std::vector<PREDID> keys, int64_t flags = 0) {
    keys_.push_back(keys);
    MergeInfo_t m{};
    m.sNumKeys = static_cast<int64_t>(keys.size());
    m.aPredIds = keys_.back().data();
    m.sFlags = flags;
    m.sPrefilteredIndex = -1;
    return rec(m);
  }
  void cost(QEP_t* n) { CostPlan(&env_, &pm_, sqt_.data(), n); }
  std::deque<std::vector<PREDID>> keys_;
  // Indexed by sub-query number; a test puts a plan's address into pcPlan before costing a
  // predicate that lists that sub-query.
  std::vector<semQST_t> sqt_ = std::vector<semQST_t>(4);
};

// A million rows in ten columns cost one fixed scan time, 0.00356 as a float, and the same time is
// used for the join index scan further down. An unknown table id must raise a data error.
TEST_F(Cost, TableScans) {
  table(kTable, 10, 1000000);
  table(201, 3, 0, "T", 79);
  manager({}, {});
  QEP_t* scan = qep(TABLE_SCAN, base(kTable));
  cost(scan);
  EXPECT_EQ(scan->stCost.dExpectedTime, 0.0035600000992417336);
  EXPECT_EQ(scan->stCost.fRows, 1e6f);
  EXPECT_EQ(scan->stCost.ulColCount, 10);
  EXPECT_EQ(scan->stCost.sTabCount, 1);
  EXPECT_EQ(scan->bCosted, 1);
  QEP_t* empty = qep(TABLE_SCAN, base(201));
  cost(empty);
  EXPECT_EQ(empty->stCost.fRows, 1.0f);  // no rows: raised to one
  EXPECT_EQ(dataError([&] { cost(qep(TABLE_SCAN, base(4242))); }), "bad table id in costing table scan");
  expectClean();
}

TEST_F(Cost, TheCorrelationTableMultipliesItsBaseTables) {
  table(kTable, 2, 1000);
  table(201, 3, 30, "T", 79);
  // Instance 5's column entries 1..4: T1 twice, T201, an outer expression
  // (table 0); entry 5 ends the run (bit 0x800), entry 6 is another's.
  std::vector<semCST_t> cst{symbol(1, 4), symbol(1, 5), symbol(2, 5), symbol(1, 5, 201), symbol(1, 5, 0),
                            symbol(2, 5, 201), symbol(1, 6)};
  cst[4].TableId = 0;
  cst[5].lFlag = 0x800;
  manager(cst, {});
  QEP_t* corr = qep(TABLE_SCAN, base(0, 5, 1));
  cost(corr);
  // T1 has two entries but multiplies once: 1000 x 30 = 30000. The outer expression adds one
  // column and one to the table count without changing the rows, so the scan time is taken three
  // times.
  EXPECT_EQ(corr->stCost.fRows, 30000.0f);
  EXPECT_EQ(corr->stCost.ulColCount, 2 + 3 + 1);
  EXPECT_EQ(corr->stCost.sTabCount, 3);
  EXPECT_EQ(corr->stCost.dExpectedTime, static_cast<double>(3.0f * 0.00356f));
  // The manager took its own copy of the symbols, so the change has to go into cst_; the local cst
  // is no longer read. Clearing bCosted makes the node be costed again.
  cst_[3].TableId = 4242;  // a missing description
  corr->bCosted = 0;
  EXPECT_EQ(dataError([&] { cost(corr); }), "bad table id in costing table scan");
  expectClean();
}

// A page covers 131072 rows and the count is the whole quotient plus one, so 131071 rows make one
// page, 131072 make two, and zero rows still make one.
TEST_F(Cost, MapTimeAndPages) {
  EXPECT_EQ(MapTime(0), k11);
  EXPECT_EQ(static_cast<double>(MapTime(0)), 0.01100000087171793);
  EXPECT_EQ(MapTime(131071), k11);
  EXPECT_EQ(MapTime(131072), 2.0f * k11);
  EXPECT_EQ(costPages(0), 1);
  EXPECT_EQ(costPages(131072.0f * 3), 4);
  // Estimates past the integer range (an overflowing product of row counts)
  // count as the most pages, never as a wrapped negative count.
  EXPECT_EQ(costPages(std::numeric_limits<float>::infinity()), INT64_MAX);
  EXPECT_EQ(costPages(1e30f), INT64_MAX);
  // A negative page count would make the time of an infinite estimate smaller than that of a large
  // finite one.
  EXPECT_GT(MapTime(std::numeric_limits<float>::infinity()), MapTime(1e12f));
}

TEST_F(Cost, TheJoinStep) {
  PREDMGR* pm = manager({}, {known(0.001), known(0.5, 0.25), known(0.5)});
  // 1000 x 1000 on one key of 0.001: R = R1 = 1000, no inputs given.
  MergeInfo_t* one = merge({0});
  COST_t c{};
  // 1000 x 1000 x 0.001 gives 1000 rows. The merge record receives the row count too, which is
  // checked next to the cost.
  CostJoinNode(&env_, &c, pm, nullptr, 1000, nullptr, 1000, one);
  EXPECT_EQ(c.fRows, 1000.0f);
  EXPECT_EQ(one->fRows, 1000.0f);
  EXPECT_EQ(c.sTabCount, 2);
  const float term = 1.0f * 1000.0f * 1e-7f / 2.0f;  // ceil(1000 x 0.001) x 1000 x 1e-7 / 2
  // Two equal terms of 0.00005, one for each input, sum to 0.0001.
  EXPECT_EQ(c.dExpectedTime, static_cast<double>(term) + static_cast<double>(term));
  // Two keys: the second's time and the extra map time of R1.
  MergeInfo_t* two = merge({0, 1});
  COST_t c2{};
  CostJoinNode(&env_, &c2, pm, nullptr, 1000, nullptr, 1000, two);
  EXPECT_EQ(c2.fRows, 500.0f);
  // The second key halves the 1000 rows to 500. The time is 0.0001 for the join, 0.011 for one
  // more map of 1000 rows, and 0.001 + 0.25 for testing the second key over one page, about
  // 0.2621.
  const double expected2 = 2.0 * term + 1.0 * static_cast<double>(MapTime(1000)) + (static_cast<double>(kTau) + 0.25) * 1;
  EXPECT_EQ(c2.dExpectedTime, expected2);
  // A semi-join of Fg 1024, Fd 100, S 0.5, outer side not unique: min(ceil(100 x 204.8 x 0.5), 100).
  MergeInfo_t* semi = merge({2}, qepSEMIJOIN);
  COST_t s{};
  CostJoinNode(&env_, &s, pm, nullptr, 1024, nullptr, 100, semi);
  // Uncapped, 100 x 204.8 x 0.5 would be 10240 rows; a semi-join cannot deliver more than the 100
  // rows of its outer side.
  EXPECT_EQ(s.fRows, 100.0f);
  EXPECT_EQ(s.sTabCount, 1);
  EXPECT_EQ(s.dExpectedTime, static_cast<double>(1e-7f * 100.0f));
  // A prefiltered semi-join delivers its filtering rows.
  semi->sPrefilteredIndex = 0;
  // The first count is now 50, so a result of 50 can be told apart from the 100 rows of the capped
  // case.
  CostJoinNode(&env_, &s, pm, nullptr, 50, nullptr, 100, semi);
  EXPECT_EQ(s.fRows, 50.0f);
}

TEST_F(Cost, AGroupAndItsAggregates) {
  table(kTable, 1, 1000);
  // 100 distinct values in 1000 rows give each value a selectivity of 1 / 100.
  counts(1, 0, 1000, 100);  // 0.01
  PREDMGR* pm = manager({symbol(1)}, {});
  char* groupBy = tree_.node({0, 0, 2124, 0});  // column symbol 0
  optAST_t aggs[2]{};
  aggs[0].lAggFun = 2;  // COUNT of a column
  aggs[0].lParmType = semTAG_PCOL;
  aggs[1].lAggFun = 21;  // COUNT(*)
  GroupInfo_t g{};
  g.pcGroupBy = groupBy;
  g.nGroupCols = 1;
  g.nAggs = 2;
  g.pstAggTable = aggs;
  g.pstColSymTab = pm->aColSymTab;
  QEP_t* group = qep(GROUP_NODE, &g, {costed(TABLE_SCAN, base(kTable), 10, 0.5)});
  cost(group);
  // The group count from statistics, 101, exceeds the input, and a group node cannot deliver more
  // groups than the 10 rows it reads.
  EXPECT_EQ(group->stCost.fRows, 10.0f);  // min(1 + 100, 10)
  const double A = static_cast<double>(kTau) + static_cast<double>(k11) + static_cast<double>(kTau);
  // Ten rows are one page, hence the factors of 1. The sum runs 0.5 for the input, then 0.014,
  // then 0.232, about 0.746 in total.
  double t = 0.5 + (static_cast<double>(kTau) + A) * 1;
  t += (static_cast<double>(kTau) + (static_cast<double>(k11) + static_cast<double>(220.0f * kTau))) * 1;
  EXPECT_EQ(group->stCost.dExpectedTime, t);
  expectClean();
}

TEST_F(Cost, ExistsAndNotExistsFromTheirRecostedPlans) {
  table(kTable, 1, 1000);
  // Sub-query 0: a group (one row) over the correlation table; sub-query 1
  // over a base table of 5000 rows.
  QEP_t* corr = costed(TABLE_SCAN, base(0, 1), 1);
  GroupInfo_t g{};
  // A group without grouping columns delivers one row. plan0 is left uncosted here because the
  // predicate call below recosts it for the outer rows.
  QEP_t* plan0 = qep(SUBQUERY, nullptr, {qep(GROUP_NODE, &g, {corr})});
  QEP_t* plan1 = qep(SUBQUERY, nullptr, {costed(TABLE_SCAN, base(kTable), 5000)});
  sqt_[0].pcPlan = reinterpret_cast<XLONG>(plan0);
  sqt_[1].pcPlan = reinterpret_cast<XLONG>(plan1);
  cost(plan1);
  // The predicates keep the addresses of these numbers, so they must live until the last costing
  // call.
  QSN q0 = 0, q1 = 1;
  semPredicate exists = pred(tree_.exists(0));
  exists.nSubqueries = 1;
  exists.pSubqueryList = &q0;
  semPredicate notExists = pred(tree_.notOf(tree_.wrap(tree_.exists(1))));
  notExists.nSubqueries = 1;
  notExists.pSubqueryList = &q1;
  PREDMGR* pm = manager({}, {exists, notExists});
  COST_t c{0.0, 1000.0f, 0, 1};
  // With 1000 outer rows the selectivity becomes 0.001, which leaves one row. It is written into
  // the manager's predicate, not into the local exists.
  EXPECT_TRUE(CostRowsAndRecostSubqsInPred(&env_, pm, sqt_.data(), 0, &c));
  EXPECT_EQ(corr->stCost.fRows, 1000.0f);  // recosted for the outer rows
  EXPECT_EQ(c.fRows, 1.0f);
  EXPECT_EQ(pm->aPredInfoTable[0].dSel, static_cast<double>(0.001f));
  EXPECT_EQ(c.dExpectedTime, plan0->stCost.dExpectedTime);  // the plan's time, a predicate cost of 0
  COST_t n{0.0, 1000.0f, 0, 1};
  // The sub-query's 5000 rows outnumber the 1000 outer rows, and the negated test ends at one row.
  CostRowsAndRecostSubqsInPred(&env_, pm, sqt_.data(), 1, &n);
  EXPECT_EQ(n.fRows, 1.0f);
  expectClean();
}

TEST_F(Cost, ACorrelatedSubqueryRecostedForItsOuterRows) {
  table(kTable, 1, 1000);
  PREDMGR* pm = manager({}, {known(0.01), known(0.5, 0.002), known(0.5)});
  QEP_t* corr = costed(TABLE_SCAN, base(0, 1), 1);
  // The correlation table starts with one row, so the first costing gives 1 x 1000 x 0.01 = 10
  // join rows; the recosting below must replace that figure.
  QEP_t* join = qep(MERGE_JOIN, merge({0}), {corr, costed(TABLE_SCAN, base(kTable), 1000)});
  PREDID inner = 2;
  optPredInfo_t f{};
  f.aPredIds = &inner;
  f.sPreds = 1;
  QEP_t* filter = qep(FILTER, &f, {join});
  QEP_t* plan = qep(SUBQUERY, nullptr, {filter});
  cost(plan);
  EXPECT_EQ(join->stCost.fRows, 10.0f);
  sqt_[0].pcPlan = reinterpret_cast<XLONG>(plan);
  QSN q0 = 0;
  // The sub-query is attached to the manager's own entry, after the first costing. That entry
  // already has its selectivity, so the sub-query affects the time but not the 0.5.
  pm->aPredInfoTable[1].nSubqueries = 1;
  pm->aPredInfoTable[1].pSubqueryList = &q0;
  COST_t c{0.0, 0.0f, 0, 1};
  PREDID outer = 1;
  // The outer row count comes in as the last argument; the rows in c start at 0 and are set by the
  // call.
  EXPECT_TRUE(CostFilterRowsAndSubQueries(&env_, pm, sqt_.data(), &c, &outer, 1, 5000));
  EXPECT_EQ(corr->stCost.fRows, 5000.0f);
  EXPECT_EQ(join->stCost.fRows, 50000.0f);  // ceil(5000 x 1000 x 0.01)
  EXPECT_EQ(filter->stCost.fRows, 25000.0f);
  EXPECT_EQ(plan->stCost.fRows, 25000.0f);
  EXPECT_EQ(c.fRows, 2500.0f);  // ceil(5000 x 0.5)
  // 5000 rows are one page, so the predicate's own 0.002 is added once on top of the plan's time.
  EXPECT_EQ(c.dExpectedTime, plan->stCost.dExpectedTime + 1 * 0.002);
  expectClean();
}

TEST_F(Cost, RemoteTables) {
  table(kTable, 2, 0);  // a description without rows yet
  manager({}, {});
  char* passThrough = tree_.node({679});
  RemoteLinkInfo_t r{};
  r.pcRemoteDef = passThrough;
  r.sCsnNum = 3;
  QEP_t* pass = qep(optREMOTE_LINK, &r);
  cost(pass);
  // A pass-through query has no table to size, so a fixed 10000 rows is assumed and no remote
  // count is asked for. Its time is 2 x 0.5 + 0.00356 = 1.00356.
  EXPECT_EQ(pass->stCost.fRows, 10000.0f);
  EXPECT_EQ(pass->stCost.dExpectedTime, static_cast<double>(2.0f * 0.5f + 0.00356f * 1.0f));
  EXPECT_EQ(pass->stCost.ulColCount, 3);
  EXPECT_TRUE(costNeighbours().sizedTables.empty());

  // The dictionary holds zero rows for this table, which makes the costing ask the remote side and
  // get this number.
  costNeighbours().remoteRows = 7000000;
  RemoteLinkInfo_t t{};
  t.pcRemoteDef = tree_.node({9});
  t.TableId[0] = kTable;
  t.sCsnNum = 2;
  QEP_t* tab = qep(optREMOTE_LINK, &t);
  cost(tab);
  EXPECT_EQ(costNeighbours().sizedTables, std::vector<int64_t>{kTable});
  EXPECT_EQ(tab->stCost.fRows, 7e6f);
  // Two columns of 7000000 rows: 14000000 / 131072 is 106 in whole numbers, plus one makes 107
  // pages. The time is then 214 x 0.5 + 0.00356 x 107, about 107.38.
  const uint64_t pages = 2 * 7000000 / 131072 + 1;
  EXPECT_EQ(tab->stCost.dExpectedTime,
            static_cast<double>(static_cast<float>(2 * pages) * 0.5f + 0.00356f * static_cast<float>(pages)));
  const int64_t id[2] = {kTable, 0};
  ddTable* d = ddLookupTableById(&env_, id);
  EXPECT_EQ(d->lCard, 7000000u);  // kept for the next costing
  // The lookup pins the description, so the test has to release it before expectClean.
  caUnpin(&env_, d, false);
  t.TableId[0] = 4242;
  tab->bCosted = 0;
  EXPECT_EQ(dataError([&] { cost(tab); }), "bad table id in costing remote table");
  expectClean();
  // A remote count that fails leaves no description pinned.
  table(203, 1, 0, "T", 81);
  costNeighbours().remoteFails = true;
  t.TableId[0] = 203;
  Raised failed = run([&] { cost(tab); });
  EXPECT_TRUE(failed.raised);
  EXPECT_EQ(failed.text, "remote count failed");
  expectClean();
}

TEST_F(Cost, UnionsNestedLinksAndPassThroughNodes) {
  manager({}, {});
  // This is 2 to the power 48, the cap on a union's rows. Two inputs of that size would add up to
  // twice as much.
  constexpr float kCap = 281474976710656.0f;
  UnionInfo_t u{};
  u.sProjItems = 3;
  QEP_t* un = qep(UNION_NODE, &u, {costed(TABLE_SCAN, nullptr, kCap, 1.0), costed(TABLE_SCAN, nullptr, kCap, 2.0)});
  cost(un);
  EXPECT_EQ(un->stCost.fRows, kCap);
  // 2^48 / 2^17 + 1 = 2147483649 pages, more than a 32-bit count can hold, so this also checks
  // that pages are counted in 64 bits.
  const int64_t pages = static_cast<int64_t>(kCap / 131072.0f) + 1;
  EXPECT_EQ(un->stCost.dExpectedTime, 3.0 + static_cast<double>(static_cast<float>(3 * pages) * k11));
  EXPECT_EQ(un->stCost.ulColCount, 3);

  NestTabLinkInfo_t l{};
  l.sNumCols = 4;
  QEP_t* nest = qep(optNESTED_LINK, &l, {costed(TABLE_SCAN, nullptr, 200000, 1.0, 3)});
  cost(nest);
  // 200000 rows make two pages, mapped for each of the four columns: 1.0 + 8 x 0.011 = 1.088. The
  // child's three tables collapse into one.
  EXPECT_EQ(nest->stCost.dExpectedTime, 1.0 + static_cast<double>(static_cast<float>(4 * 2) * k11));
  EXPECT_EQ(nest->stCost.sTabCount, 1);
  EXPECT_EQ(nest->stCost.ulColCount, 4);

  // An insert node passes its child's rows and time on unchanged, while the sub-query node below
  // adds a fixed 1.3.
  QEP_t* eval = qep(INSERT_NODE, nullptr, {costed(TABLE_SCAN, nullptr, 7, 0.25)});
  cost(eval);
  EXPECT_EQ(eval->stCost.fRows, 7.0f);
  EXPECT_EQ(eval->stCost.dExpectedTime, 0.25);
  QEP_t* sub = qep(SUBQUERY, nullptr, {costed(TABLE_SCAN, nullptr, 7, 0.25)});
  cost(sub);
  EXPECT_EQ(sub->stCost.dExpectedTime, 0.25 + static_cast<double>(1300.0f * kTau));
}

TEST_F(Cost, AnOutOfDateJoinIndexAddsItsUpdateCost) {
  table(kTable, 2, 1000000);
  // The merge plan: a filter letting 1 of 10^6 rows through, joined on one key.
  PREDMGR* pm = manager({symbol(1, 0), symbol(2, 0), symbol(1, 1), symbol(2, 1)}, {known(1e-6), known(1e-6)});
  TableInfo_t tables[2]{};
  tables[0].csnStart = 0;
  tables[1].csnStart = 2;
  TIN tins[2] = {0, 1};
  uint64_t metas[2] = {0, 0};
  // Builds a new plan for each case, because nodes costed for the first index would keep their
  // profile in the second.
  auto build = [&](JndxInfo_t* j) {
    QEP_t* a = costed(TABLE_SCAN, base(kTable), 1e6f, kScan);
    QEP_t* b = costed(TABLE_SCAN, base(kTable), 1e6f, kScan);
    optPredInfo_t one{};
    one.aPredIds = rec<PREDID>(1);
    one.sPreds = 1;
    QEP_t* filtered = qep(FILTER, rec(one), {a});
    *j = JndxInfo_t{};
    j->pstMergePlan = qep(MERGE_JOIN, merge({0}), {filtered, b});
    j->JoinId = 9;
    j->astTables = tables;
    j->nTins = 2;
    j->aTins = tins;
    j->aMetas = metas;
    return qep(optMAT_JOIN, j);
  };
  fakeSetRelInfo(9, 281, 1000);
  JndxInfo_t fresh{};
  QEP_t* current = build(&fresh);
  cost(current);
  EXPECT_EQ(current->stCost.fRows, 1000.0f);
  EXPECT_EQ(current->stCost.ulColCount, 4);
  EXPECT_EQ(current->stCost.sTabCount, 2);
  // One map of 1000 rows for each of the two instances plus one scan: 0.011 + 0.011 + 0.00356 =
  // 0.02556. The merge plan adds nothing while the index is current.
  EXPECT_EQ(current->stCost.dExpectedTime,
            static_cast<double>(MapTime(1000)) + MapTime(1000) + static_cast<double>(1.0f * 0.00356f));
  EXPECT_TRUE(costNeighbours().bgmjStarts.empty());

  fakeSetRelInfo(9, 280, 1);  // out of date
  JndxInfo_t stale{};
  QEP_t* outdated = build(&stale);
  cost(outdated);
  // The update cost joins the filter's input: 10^6 x 10^6 rows.
  QEP_t* a = costed(TABLE_SCAN, base(kTable), 1e6f, kScan);
  QEP_t* b = costed(TABLE_SCAN, base(kTable), 1e6f, kScan);
  COST_t u{};
  // The zero counts are placeholders: the rows come from the two input nodes, 10^6 each, as if the
  // filter were absent.
  CostJoinNode(&env_, &u, pm, a, 0, b, 0, merge({0}));
  // Makes sure the update join is far dearer than the filtered merge plan, so the sum checked next
  // cannot be met by adding the plan's time.
  ASSERT_GT(u.dExpectedTime, 3.0 * stale.pstMergePlan->stCost.dExpectedTime);
  EXPECT_EQ(outdated->stCost.dExpectedTime, current->stCost.dExpectedTime + u.dExpectedTime);
  EXPECT_EQ(costNeighbours().bgmjStarts, std::vector<uint64_t>{9});
  // The merge plan's children keep their own profiles.
  EXPECT_EQ(stale.pstMergePlan->apstChildNodes[0]->stCost.fRows, 1.0f);
  expectClean();
}

TEST_F(Cost, ExpressionCosts) {
  Tree& t = tree_;
  // Widened from float once, so the sums below add in double. Their order follows the accumulation
  // of costs and must be kept for exact equality.
  const double c11 = k11, c6 = 6.0f * kTau, c15 = 15.0f * kTau, c100 = 0.1f, c1100 = 1.1f, c1300 = 1300.0f * kTau;
  struct Case {
    const char* what;
    char* expr;
    bool join;
    double time;
  };
  // Comparing two columns adds 1.1 unless it is costed as a join: 0.011 + 1.1 + 0.011 + 0.011 =
  // 1.133 against 0.033. An AND of three charges 0.018 for itself and 0.022 for each comparison,
  // 0.084 in all.
  const Case cases[] = {
      {"col = 5", t.cmp(5, t.col(0), t.con()), false, c11 + c11},
      {"a = b", t.cmp(5, t.col(0), t.col(1)), false, c11 + c1100 + c11 + c11},
      {"a = b as a join", t.cmp(5, t.col(0), t.col(1)), true, c11 + c11 + c11},
      {"col LIKE 'x'", t.cmp(11, t.col(0), t.con()), false, c11 + c100 + c11},
      {"NOT col = 5", t.notOf(t.cmp(5, t.col(0), t.con())), false, c6 + c11 + c11},
      {"a OR b", t.orOf(t.cmp(5, t.col(0), t.con()), t.cmp(5, t.col(0), t.con())), false, c6 + c11 + c11 + c11 + c11},
      {"AND of three", t.andN({t.cmp(5, t.col(0), t.con()), t.cmp(5, t.col(0), t.con()), t.cmp(5, t.col(0), t.con())}),
       false, static_cast<double>(3.0f * 6.0f * kTau) + c11 + c11 + c11 + c11 + c11 + c11},
      {"a range", t.range(0, 0, false), false, c15},
      {"EXISTS", t.exists(0), false, c1300},
  };
  for (const Case& c : cases) {
    // Starts from non-zero values to show that the call replaces the profile instead of adding to
    // it: rows end at 0 and the tables at 2 for a join, else 0.
    COST_t cost{1.0, 5.0f, 3, 7};
    cosCostExpr(&env_, c.expr, &cost, c.join);
    EXPECT_EQ(cost.dExpectedTime, c.time) << c.what;
    EXPECT_EQ(cost.fRows, 0.0f);
    EXPECT_EQ(cost.sTabCount, c.join ? 2 : 0) << c.what;
  }
}

}  // namespace
