// Star joins, semijoins, the left outer joins that disappear, cascading and
// the post-group semijoins of EXISTS subqueries, over statements of tables
// with declared keys, planned by the real optimizer; plans are checked by
// their merge records and dumps.
#include <set>
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/tests/optsemi_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

using namespace semi;
using opt::word;

class OptSemi : public SemiCatalog {
 protected:
  // The table ids of a set of instances.
  std::set<int64_t> ids(const TABLESET& s) {
    std::set<int64_t> out;
    for (TIN t = 0; t < b_->st().nTables; t++)
      if (TablesetIsIn(&s, t)) out.insert(b_->st().astTables[t].u.TableId);
    return out;
  }
  // The block's state as its optimization sets it up before the join order:
  // references above the joins, every access path built.
  void prepare(const std::string& sql, int64_t switches) {
    build(sql, switches);
    info_->qsn = word(q_, semQUERY_qsn);
    info_->firstCSN = word(q_, semQUERY_firstCSN);
    CollectTinsInPGH(&env_, info_, q_);
    for (TIN t = 0; t < b_->st().nTables; t++)
      if (b_->st().astTables[t].u.TableId != 0) GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, t);
  }
  QEP_t* access(int64_t tableId) { return b_->st().astTables[tinOf(tableId)].pstAccess; }
  std::vector<PREDID> joins() {
    std::vector<PREDID> p(static_cast<size_t>(pmGetNumPreds(pm())) + 1);
    p.resize(static_cast<size_t>(GetJoinsInQuery(pm(), p.data(), -1)));
    return p;
  }
  PREDMGR* pm() { return b_->st().Predmgr; }
  QEP_t* mergeOf(JoinPlan* jp, QEP_t* l, QEP_t* r, std::vector<PREDID> preds) {
    return BuildMergeJoin(&env_, jp, l, r, preds.data(), static_cast<int64_t>(preds.size()), 0, b_->st().mobMemSrc,
                          info_, false);
  }
  // Every node below plan costed again from scratch.
  static void uncost(QEP_t* n) {
    if (!n) return;
    n->bCosted = 0;
    for (int64_t i = 0; i < n->nChilds; i++) uncost(n->apstChildNodes[i]);
  }
};

// The block's top join by the keys declared and the switches; a join on a
// column without a key (NOKEY's distinct IDs included) is no star join and
// claims no table free of duplicates.
TEST_F(OptSemi, StarAndSemiJoinsOfTwoTables) {
  const int64_t noSemi = kDefault & ~kFindSemi;
  const struct {
    const char* sql;
    int64_t switches;
    int64_t flags;  // of the top merge; -1: no merge left
    std::set<int64_t> noDups;
    int64_t left;  // the left child's table (a semijoin's filtering one)
  } cases[] = {
      {"select f.v from fact f, nokey n where f.did = n.id", noSemi, 0, {}, kFact},
      {"select f.v from fact f, nokey n where f.did = n.id", kDefault, 0, {}, kFact},
      {"select f.v from fact f, dim d where f.did = d.id", noSemi, 0x20, {kFact}, kFact},
      // DIM.ID is unique: FACT's rows are not duplicated, DIM only filters.
      {"select f.v from fact f, dim d where f.did = d.id", kDefault, 0x10, {kFact}, kDim},
      // Duplicates do not matter under DISTINCT: no key needed.
      {"select distinct f.v from fact f, nokey n where f.did = n.id", kDefault, 0x10, {}, kNoKey},
      // Both columns needed above: an inner star join.
      {"select f.v, d.a from fact f, dim d where f.did = d.id", kDefault, 0x20, {kFact}, kFact},
      // A left outer join on DIM's key with nothing of DIM needed disappears.
      {"select f.v from fact f left join dim d on f.did = d.id", kDefault, -1, {}, 0},
      {"select f.v from fact f left join dim d on f.did = d.id", noSemi, 0x22, {kFact}, kFact},
      {"select f.v from fact f left join nokey n on f.did = n.id", kDefault, 0x02, {}, kFact},
      {"select f.v from fact f full join dim d on f.did = d.id", kDefault, 0x24, {kFact}, kFact},
      {"select f.v from fact f full join nokey n on f.did = n.id", kDefault, 0x04, {}, kFact},
  };
  for (const auto& c : cases) {
    QEP_t* plan = nullptr;
    const std::string trace = traced(c.sql, c.switches, &plan);
    ASSERT_NE(plan, nullptr) << c.sql;
    // The plan generator takes every kind.
    const Analysis r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_FALSE(r.raised) << c.sql << ": " << r.message;
    QEP_t* m = merge(plan);
    const bool gone = trace.find("0 Left outer join 1 can potentially disappear, since semijoin (needs qep surgery)\n") !=
                      std::string::npos;
    EXPECT_EQ(gone, c.flags == -1) << c.sql;
    EXPECT_EQ(trace.find("Outer join semijoin potential, requires execution mod.\n") != std::string::npos,
              c.sql == std::string(cases[9].sql))
        << c.sql;
    if (c.flags == -1) {
      EXPECT_EQ(m, nullptr) << c.sql << dump(plan);
      EXPECT_EQ(scanTin(plan), tinOf(kFact)) << c.sql;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.sql;
    EXPECT_EQ(mi(m)->sFlags, c.flags) << c.sql << dump(plan);
    EXPECT_EQ(ids(mi(m)->TabsWithoutDupRows), c.noDups) << c.sql;
    EXPECT_EQ(scanTin(m->apstChildNodes[0]), tinOf(c.left)) << c.sql << dump(plan);
  }
}

// Merges built by hand: the orientation of a semijoin, the first key of a
// two-key join deciding the star, a forced semijoin.
TEST_F(OptSemi, OrientationKeysAndForcedSemijoins) {
  // DIM's side is unreferenced either way; written DIM first it stays left,
  // written FACT first it is flipped to the left.
  const struct {
    const char* sql;
    bool dimFirst;
  } sides[] = {{"select f.v from fact f, dim d where d.id = f.did", true},
               {"select f.v from fact f, dim d where f.did = d.id", false}};
  for (const auto& side : sides) {
    const char* sql = side.sql;
    prepare(sql, kDefault);
    const bool dimFirst = side.dimFirst;
    JoinPlan* jp = dimFirst ? b_->tree(b_->leaf(tinOf(kDim)), b_->leaf(tinOf(kFact)))
                            : b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kDim)));
    QEP_t* l = dimFirst ? access(kDim) : access(kFact);
    QEP_t* r = dimFirst ? access(kFact) : access(kDim);
    QEP_t* m = mergeOf(jp, l, r, joins());
    EXPECT_EQ(mi(m)->sFlags, 0x10) << sql;
    EXPECT_EQ(m->apstChildNodes[0], access(kDim)) << sql;
    EXPECT_EQ(jp->SubplanL->Table, tinOf(kDim)) << sql;
    EXPECT_EQ(mi(m)->OuterTable, tinOf(kDim)) << sql;
    EXPECT_EQ(m->bCosted, 0) << sql;
  }

  // Two keys: the first pair decides the star, uniqueness counts every pair.
  prepare("select f.v, d.a from fact f, dim d where f.did = d.id and f.v = d.a", kDefault);
  std::vector<PREDID> p = joins();
  ASSERT_EQ(p.size(), 2u);
  const PREDID onKey = pmGetPredicate(pm(), p[0])->hiCol == info_->astTables[tinOf(kDim)].csnStart ||
                               pmGetPredicate(pm(), p[0])->loCol == info_->astTables[tinOf(kDim)].csnStart
                           ? p[0]
                           : p[1];
  const PREDID other = onKey == p[0] ? p[1] : p[0];
  for (bool keyFirst : {true, false}) {
    RestoreCoveredInComponent(pm());
    JoinPlan* jp = b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kDim)));
    QEP_t* m = mergeOf(jp, access(kFact), access(kDim), keyFirst ? std::vector<PREDID>{onKey, other}
                                                                  : std::vector<PREDID>{other, onKey});
    EXPECT_EQ(mi(m)->sFlags, keyFirst ? 0x20 : 0x00) << keyFirst;
    EXPECT_EQ(mi(m)->bRightUnique, 1) << keyFirst;
    EXPECT_EQ(mi(m)->bLeftUnique, 0) << keyFirst;
    EXPECT_EQ(ids(mi(m)->TabsWithoutDupRows), std::set<int64_t>{kFact}) << keyFirst;
  }

  // Forced: a semijoin with FINDSEMIJOIN clear, never a star join.
  prepare("select f.v, d.a from fact f, dim d where f.did = d.id", 0);
  PREDID j = joins()[0];
  QEP_t* s = BuildSemiJoinFromTins(&env_, tinOf(kFact), tinOf(kDim), access(kFact), access(kDim), &j, 1, 0,
                                   b_->st().mobMemSrc, info_);
  EXPECT_EQ(mi(s)->sFlags, 0x10);
  EXPECT_EQ(s->apstChildNodes[0], access(kDim));
  EXPECT_EQ(mi(s)->bRightUnique, 0);
  EXPECT_EQ(mi(s)->bLeftUnique, 1);
  EXPECT_TRUE(s->bCosted);
  EXPECT_EQ(mi(s)->bPreGroupJoin, 1);
  // Without it, the same merge stays a star join.
  RestoreCoveredInComponent(pm());
  QEP_t* plain = mergeOf(b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kDim))), access(kFact), access(kDim), {j});
  EXPECT_EQ(mi(plain)->sFlags, 0x20);
}

// A key column counts as unique only on a side that does not duplicate its
// table's rows: below, DIM meets many FACT rows, so its key on the left of
// the join with NOKEY proves nothing, and the join keeps every side's
// duplicates.
TEST_F(OptSemi, AKeyCountsUniqueOnlyOnASideWithoutItsDuplicates) {
  prepare("select f.v, n.a from fact f, dim d, nokey n where f.did = d.id and n.id = d.id", kDefault);
  const auto joining = [&](int64_t table) {
    for (PREDID p : joins()) {
      const stPredicate* pr = pmGetPredicate(pm(), p);
      if (b_->st().astTables[pr->hiTin].u.TableId == table || b_->st().astTables[pr->loTin].u.TableId == table)
        return p;
    }
    ADD_FAILURE() << "no join of " << table;
    return PREDID{0};
  };
  const PREDID factDim = joining(kFact), noKeyDim = joining(kNoKey);
  JoinPlan* lower = b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kDim)));
  QEP_t* inner = mergeOf(lower, access(kFact), access(kDim), {factDim});
  EXPECT_EQ(mi(inner)->bRightUnique, 1);
  EXPECT_EQ(ids(mi(inner)->TabsWithoutDupRows), std::set<int64_t>{kFact});
  QEP_t* top = mergeOf(b_->tree(lower, b_->leaf(tinOf(kNoKey))), inner, access(kNoKey), {noKeyDim});
  EXPECT_EQ(mi(top)->bLeftUnique, 0);
  EXPECT_EQ(mi(top)->bRightUnique, 0);
  EXPECT_EQ(mi(top)->sFlags & 0x20, 0) << "no star join";
  EXPECT_EQ(ids(mi(top)->TabsWithoutDupRows), std::set<int64_t>{});
}

// A unique key allowing NULLs is unique, yet not for grouping; a key on an
// unindexed domain is not unique.
TEST_F(OptSemi, UniquenessForJoinsAndForGrouping) {
  build("select d.id, d.a, d.b, n.id from dim d, nokey n");
  semCST_t* cst = b_->st().astColSymTab;
  const struct {
    int64_t table, col, unique;
    bool forGrouping;
  } cases[] = {{kDim, 1, 1, true}, {kDim, 2, 0, false}, {kDim, 3, 1, false}, {kNoKey, 1, 0, false}};
  for (const auto& c : cases) {
    CSN csn = -1;
    for (CSN i = 0; i < b_->st().nColumns; i++)
      if (cst[i].TableId == c.table && cst[i].sColId == c.col) csn = i;
    ASSERT_GE(csn, 0);
    EXPECT_EQ(CheckUniqueCSN(&env_, cst, csn), c.unique) << c.table << "." << c.col;
    EXPECT_EQ(optColIsUniqueForGrp(&env_, cst, csn), c.forGrouping) << c.table << "." << c.col;
  }
  // DIM.ID's key on a domain without index: not unique, no star join.
  fakeSetDomInfo(static_cast<CID>(kDomainCol + kFirstAid + 1), kNoIndex, 1);
  QEP_t* plan = optimize("select f.v, d.a from fact f, dim d where f.did = d.id");
  ASSERT_NE(merge(plan), nullptr);
  EXPECT_EQ(mi(merge(plan))->sFlags, 0);
  EXPECT_EQ(ids(mi(merge(plan))->TabsWithoutDupRows), std::set<int64_t>{});
}

// A semijoin cascades into its filtering side and recosts what changed; a
// forced one does not.
TEST_F(OptSemi, CascadingIntoTheFilteringSide) {
  for (bool forced : {false, true}) {
    const char* sql = "select distinct f.v from fact f, dim d, tiny t where f.did = d.id and d.a = t.id";
    prepare(sql, kDefault & ~kFindSemi);
    // The filtering side joined while semijoins are off: an inner join.
    JoinPlan* low = b_->tree(b_->leaf(tinOf(kDim)), b_->leaf(tinOf(kTiny)));
    std::vector<PREDID> p = joins();
    const PREDID dt = pmGetPredicate(pm(), p[0])->pTinList[0] == tinOf(kFact) ||
                              pmGetPredicate(pm(), p[0])->pTinList[1] == tinOf(kFact)
                          ? p[1]
                          : p[0];
    const PREDID fd = dt == p[0] ? p[1] : p[0];
    if (!BuildPlanCheckLeftAndRight(&env_, low, &dt, info_)) std::swap(low->SubplanL, low->SubplanR);
    QEP_t* lowPlan = mergeOf(low, access(b_->st().astTables[low->SubplanL->Table].u.TableId),
                             access(b_->st().astTables[low->SubplanR->Table].u.TableId), {dt});
    ASSERT_EQ(mi(lowPlan)->sFlags & 0x10, 0);
    x_lJoinOptimizations = kDefault;
    QEP_t* top;
    if (forced) {
      PREDID j = fd;
      top = BuildSemiJoinFromTins(&env_, tinOf(kFact), tinOf(kDim), access(kFact), lowPlan, &j, 1, 0,
                                  b_->st().mobMemSrc, info_);
    } else {
      JoinPlan* jp = b_->tree(b_->leaf(tinOf(kFact)), low);
      top = mergeOf(jp, access(kFact), lowPlan, {fd});
    }
    ASSERT_EQ(mi(top)->sFlags, 0x10) << forced;
    QEP_t* filtering = top->apstChildNodes[0];
    EXPECT_EQ(filtering, lowPlan) << forced;
    EXPECT_EQ(mi(filtering)->sFlags & 0x10, forced ? 0 : 0x10) << forced;
    if (forced) continue;
    // The tiny table filters DIM now, and the profile is the fresh one's.
    EXPECT_EQ(scanTin(filtering->apstChildNodes[0]), tinOf(kTiny));
    CostPlan(&env_, pm(), info_->astSQT, top);
    const COST_t had = filtering->stCost;
    uncost(filtering);
    CostPlan(&env_, pm(), info_->astSQT, filtering);
    EXPECT_EQ(filtering->stCost.dExpectedTime, had.dExpectedTime);
    EXPECT_EQ(filtering->stCost.fRows, had.fRows);
  }
}

// EXISTS subqueries: the at-table leaves the join order for a post-group
// semijoin on top of the subquery's plan when one predicate links it.
TEST_F(OptSemi, PostGroupSemijoinsOfExists) {
  const struct {
    const char* sql;
    int64_t switches;
    int64_t flags;  // of the post-group semijoin; 0: none
    bool cascaded;  // the join below it became a semijoin
  } cases[] = {
      {"select d.id from dim d where exists (select * from fact f where f.did = d.id)", kDefault, 0x10, false},
      {"select d.id from dim d where exists (select * from fact f where f.did = d.id and f.v = d.a)", kDefault, 0,
       false},
      {"select d.id from dim d where exists (select * from fact f where f.did = d.id)", kDefault & ~kPostGroup, 0,
       false},
      // Grouped on its own columns: a group exists exactly when rows do.
      {"select d.id from dim d where exists (select f.v from fact f where f.did = d.id group by f.v)", kDefault, 0x10,
       false},
      // The link in HAVING: the semijoin runs over the groups.
      {"select d.id from dim d where exists (select f.did from fact f group by f.did having f.did = d.id)", kDefault,
       0x10, false},
      // Aggregates alone make a row for every at-table row.
      {"select d.id from dim d where exists (select max(f.v) from fact f where f.did = d.id)", kDefault, 0, false},
      // No predicate on the at-table: a cartesian semijoin.
      {"select d.id from dim d where exists (select d.a from fact f where f.v > 3)", kDefault, 0x18, false},
      {"select d.id from dim d where exists (select d.a from fact f)", kDefault, 0x18, false},
      {"select d.id from dim d where exists (select * from fact f, nokey n where f.did = d.id and f.v = n.id)",
       kDefault, 0x10, true},
      {"select d.id from dim d where exists (select * from fact f, nokey n where f.did = d.id and f.v = n.id "
       "fetch first 1 only)",
       kDefault, 0x10, false},
  };
  for (const auto& c : cases) {
    QEP_t* plan = optimize(c.sql, c.switches);
    ASSERT_NE(plan, nullptr) << c.sql;
    QEP_t* sub = subPlan();
    ASSERT_NE(sub, nullptr) << c.sql;
    const Analysis r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_FALSE(r.raised) << c.sql << ": " << r.message;
    const bool post = sub->eOpType == MERGE_JOIN && !mi(sub)->bPreGroupJoin;
    EXPECT_EQ(post ? mi(sub)->sFlags : 0, c.flags) << c.sql << dump(plan);
    // The at-table is filtered at the end, or stays in the join order.
    TABLESET below{};
    OptCollectTinInQep(&env_, &below, post ? sub->apstChildNodes[0] : sub);
    EXPECT_EQ(TablesetIsIn(&below, atTable()) != 0, !post) << c.sql;
    if (!post) continue;
    EXPECT_EQ(sub->bPreGroupOp, 0) << c.sql;
    EXPECT_EQ(scanTin(sub->apstChildNodes[1]), atTable()) << c.sql;
    QEP_t* join = merge(sub->apstChildNodes[0]);
    EXPECT_EQ(join && (mi(join)->sFlags & qepSEMIJOIN), c.cascaded) << c.sql << dump(plan);
  }
}

// The GROUP BY test of the post-group semijoin (analysis refuses an outer
// column there, so one element is rewritten): elements by position and by
// column find their table.
TEST_F(OptSemi, GroupingOnTheAtTable) {
  build("select d.id from dim d where exists (select f.v from fact f where f.did = d.id group by f.v, 1)");
  char* block = opt::linked(&b_->st().astSubQTab[0], semQST_rpSubquery);
  char* groupBy = opt::linked(block, semQUERY_rpGroupBy);
  ASSERT_NE(groupBy, nullptr);
  const TIN at = atTable(), f = tinOf(kFact);
  EXPECT_TRUE(IsTinInGroupBy(&env_, info_, f, groupBy, block));
  EXPECT_FALSE(IsTinInGroupBy(&env_, info_, at, groupBy, block));
  // The first element (by position) made a column element of the at-table.
  opt::words(groupBy)[semGROUPBY_colSpecd] = semTAG_PROJCOL;
  opt::words(groupBy)[semGROUPBY_csn] = b_->st().astTables[at].csnStart;
  EXPECT_TRUE(IsTinInGroupBy(&env_, info_, at, groupBy, block));
}

}  // namespace
