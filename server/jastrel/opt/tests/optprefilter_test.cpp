// Filtering joins, join filter placement and prefilters over statements of
// tables with declared keys and set row counts, planned by the real
// optimizer and cost model (join selectivities set as a key meeting a
// foreign key: the dictionary double keeps no column statistics).
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/tests/optsemi_fixture.h"

namespace {

using namespace semi;

class OptFilterJoin : public SemiCatalog {
 protected:
  // EXISTS over FACT (1e8 rows) and NOKEY (1e6 rows), the subquery's block
  // prepared and its plan built as @ joined to (FACT join NOKEY).
  static constexpr const char* kExists =
      "select d.id from dim d where exists (select n.a from fact f, nokey n where f.did = d.id and f.v = n.id)";
  QEP_t* existsPlan(const char* sql = kExists, int64_t switches = kDefault) {
    tables_[kFact]->lCard = 100000000;
    tables_[kNoKey]->lCard = 1000000;
    build(sql, switches);
    statistics(0.1);
    prepareSub(0);
    JoinPlan* jp = b_->tree(b_->leaf(atTable()), b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kNoKey))));
    return BuildPlan(&env_, jp, info_, b_->st().mobMemSrc, b_->st().mobMemSrc, nullptr);
  }
  QEP_t* access(TIN t) { return b_->st().astTables[t].pstAccess; }
  MOB mob() { return b_->st().mobMemSrc; }
  // The semijoin somewhere below n whose filtered child scans t, or none.
  static QEP_t* semiOver(QEP_t* n, TIN t) {
    if (!n) return nullptr;
    if (n->eOpType == MERGE_JOIN && (mi(n)->sFlags & qepSEMIJOIN) && scanTin(n->apstChildNodes[1]) == t) return n;
    for (int64_t i = 0; i < n->nChilds; i++)
      if (QEP_t* s = semiOver(n->apstChildNodes[i], t)) return s;
    return nullptr;
  }
};

// Nothing is visited with PREFILTER clear, nor for a plan below 0.1 without
// bit 0x200: a node that would fault if read stands for the plan.
TEST_F(OptFilterJoin, PrefilterGates) {
  build("select f.v from fact f, dim d where f.did = d.id");
  QEP_t* bogus = b_->node(MERGE_JOIN, nullptr, {nullptr, nullptr});
  bogus->bCosted = 1;
  const struct {
    int64_t switches;
    double time;
  } cases[] = {{kDefault & ~kPrefilter, 5.0}, {kDefault, 0.05}, {kDefault & ~kPrefilter, 0.05}};
  for (const auto& c : cases) {
    x_lJoinOptimizations = c.switches;
    bogus->stCost.dExpectedTime = c.time;
    EXPECT_FALSE(::OptPrefilter(&env_, mob(), info_, q_, bogus)) << c.switches << " " << c.time;
  }
}

// A prefilter from the at-table: the join's expensive side is a copy of the
// path down to FACT, which an at-table semijoin reduces; the plan it came
// from is unchanged and shares what was not copied.
TEST_F(OptFilterJoin, PrefilterFromTheAtTable) {
  QEP_t* plan = existsPlan();
  QEP_t* top = merge(plan);
  ASSERT_NE(top, nullptr);
  // FACT's side is the left one (the predicate reads FACT first).
  ASSERT_EQ(mi(top)->InnerTable, atTable());
  QEP_t* oldTarget = top->apstChildNodes[0];
  ASSERT_EQ(oldTarget->eOpType, MERGE_JOIN);
  const int64_t factSide = scanTin(oldTarget->apstChildNodes[0]) == tinOf(kFact) ? 0 : 1;
  QEP_t* oldFact = oldTarget->apstChildNodes[factSide];
  const double before = top->stCost.dExpectedTime;
  ASSERT_TRUE(OptTreeIsComplexForPrefilter(&env_, oldTarget));

  EXPECT_TRUE(OptPrefilterJoinTree(&env_, mob(), info_, top));
  EXPECT_EQ(mi(top)->sPrefilteredIndex, 0);
  EXPECT_TRUE(top->bCosted);
  EXPECT_LT(top->stCost.dExpectedTime, before);
  QEP_t* target = top->apstChildNodes[0];
  ASSERT_NE(target, oldTarget);
  EXPECT_EQ(oldTarget->apstChildNodes[factSide], oldFact);  // the old path untouched
  EXPECT_EQ(target->apstChildNodes[1 - factSide], oldTarget->apstChildNodes[1 - factSide]);  // NOKEY's side shared
  EXPECT_NE(target->Data, oldTarget->Data);  // a copied merge has a record of its own
  QEP_t* pre = target->apstChildNodes[factSide];
  ASSERT_EQ(pre->eOpType, MERGE_JOIN);
  EXPECT_EQ(mi(pre)->sFlags, qepSEMIJOIN);
  EXPECT_EQ(pre->apstChildNodes[1], oldFact);
  EXPECT_EQ(pre->apstChildNodes[0], access(atTable()));
  EXPECT_LT(pre->stCost.fRows, oldFact->stCost.fRows);
  // Met again (a subquery's plan seen by the statement's pass): left alone.
  EXPECT_FALSE(OptPrefilterJoinTree(&env_, mob(), info_, top));

  // The whole plan's pass finds the same merge.
  QEP_t* again = existsPlan();
  EXPECT_TRUE(::OptPrefilter(&env_, mob(), info_, nullptr, again));
  EXPECT_NE(semiOver(again, tinOf(kFact)), nullptr);
  // Without PREFILTER nothing changes.
  QEP_t* off = existsPlan(kExists, kDefault & ~kPrefilter);
  EXPECT_FALSE(::OptPrefilter(&env_, mob(), info_, nullptr, off));
  EXPECT_EQ(semiOver(off, tinOf(kFact)), nullptr);
}

// An ordinary source: not within a factor 20 of the target's time, and
// without NEXT_DEV the keys stop at it; with NEXT_DEV it is used and says so.
TEST_F(OptFilterJoin, OrdinarySourcesAndNextDev) {
  const char* sql =
      "select t.a from tiny t, fact f, nokey n where f.did = t.id and f.v = n.id and t.a in (1, 2)";
  for (int64_t switches : {kDefault, kDefault | kNextDev}) {
    tables_[kFact]->lCard = 100000000;
    tables_[kNoKey]->lCard = 1000000;
    build(sql, switches);
    statistics(0.1);
    prepareTop();
    JoinPlan* jp = b_->tree(b_->leaf(tinOf(kTiny)), b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kNoKey))));
    QEP_t* top = merge(BuildPlan(&env_, jp, info_, mob(), mob(), nullptr));
    ASSERT_NE(top, nullptr);
    const int64_t ts = scanTin(top->apstChildNodes[0]) == tinOf(kTiny) ? 0 : 1;
    ASSERT_EQ(scanTin(top->apstChildNodes[ts]), tinOf(kTiny));
    // TINY's cheap filter can be copied and filters.
    ASSERT_TRUE(OptCanCopyAsFilter(&env_, tinOf(kTiny), top->apstChildNodes[ts], mob(), info_));
    EXPECT_LT(top->apstChildNodes[1 - ts]->stCost.dExpectedTime, 20 * top->apstChildNodes[ts]->stCost.dExpectedTime);
    EXPECT_FALSE(OptPrefilterJoinTree(&env_, mob(), info_, top)) << switches;

    testing::internal::CaptureStdout();
    const bool added = OptAddPrefilter(&env_, mob(), info_, top, 1 - ts);
    const std::string out = testing::internal::GetCapturedStdout();
    const bool nextDev = (switches & kNextDev) != 0;
    EXPECT_EQ(added, nextDev);
    EXPECT_EQ(out.find("Continuing prefiltering on non-@, still under development\n") != std::string::npos, nextDev);
    EXPECT_EQ(semiOver(top->apstChildNodes[1 - ts], tinOf(kFact)) != nullptr, nextDev);
  }
}

// Two keys, the first from the at-table, the second from an ordinary table
// (refused without NEXT_DEV): the first key's prefilter stays, the merge is
// costed again and records the prefiltered child.
TEST_F(OptFilterJoin, TwoKeysTheSecondRefused) {
  const char* sql =
      "select d.id from dim d where exists (select n.a from fact f, nokey n, tiny t "
      "where f.did = d.id and f.v = n.id and t.id = d.a and f.w = t.a)";
  tables_[kFact]->lCard = 100000000;
  tables_[kNoKey]->lCard = 1000000;
  build(sql, kDefault);
  statistics(0.1);
  const TIN at = atTable(), t = tinOf(kTiny), f = tinOf(kFact), n = tinOf(kNoKey);
  // The at-table's predicate the more selective: the first key.
  PREDID* run = nullptr;
  ASSERT_EQ(Get_Tab1_Tab2_Joins(b_->st().Predmgr, f, at, &run, 0), 1);
  pmGetPredicate(b_->st().Predmgr, run[0])->dSel = 1e-9;
  prepareSub(0);
  JoinPlan* source = b_->tree(b_->leaf(at), b_->leaf(t));
  JoinPlan* jp = b_->tree(source, b_->tree(b_->leaf(f), b_->leaf(n)));
  QEP_t* top = merge(BuildPlan(&env_, jp, info_, mob(), mob(), nullptr));
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(mi(top)->sNumKeys, 2);
  // The source side (the at-table's) is the one holding the first key's @.
  const int64_t src = mi(top)->OuterTable == at ? 0 : 1;
  ASSERT_EQ(src == 0 ? mi(top)->OuterTable : mi(top)->InnerTable, at) << dump(top);
  const CSN key1 = src == 0 ? mi(top)->aOuterKeys[1] : mi(top)->aInnerKeys[1];
  ASSERT_EQ(b_->st().astColSymTab[key1].shInstanceNum, t);
  ASSERT_TRUE(OptCanCopyAsFilter(&env_, t, top->apstChildNodes[src], mob(), info_));

  EXPECT_TRUE(OptPrefilterJoinTree(&env_, mob(), info_, top));
  EXPECT_EQ(mi(top)->sPrefilteredIndex, 1 - src);
  EXPECT_TRUE(top->bCosted);
  QEP_t* pre = semiOver(top->apstChildNodes[1 - src], f);
  ASSERT_NE(pre, nullptr) << dump(top);
  EXPECT_EQ(pre->apstChildNodes[0], access(at));  // the at-table's, not TINY's
}

// Which joins filter, and which child they reduce.
TEST_F(OptFilterJoin, FilteringJoins) {
  build("select f.v from fact f, dim d where f.did = d.id");
  const struct {
    int64_t flags;
    int32_t leftUnique, rightUnique;
    float left, right, join;
    int64_t switches;
    int64_t index;  // -1: not filtering
  } cases[] = {
      {qepSEMIJOIN, 0, 0, 10, 10, 10, kDefault, 1},
      {qepSTARJOIN, 1, 0, 1000, 100000, 1000, kDefault, 1},    // the right side cut 100 times
      {qepSTARJOIN, 0, 1, 100000, 1000, 1000, kDefault, 0},
      {qepSTARJOIN, 1, 0, 1000, 5000, 1000, kDefault & ~kWide, -1},  // by less than 10
      {qepSTARJOIN, 1, 0, 1000, 5000, 1000, kDefault | kWide, 1},
      {0, 0, 0, 1000, 5000, 1000, kDefault | kWide, 0},
      {0, 0, 1, 1000, 5000, 1000, kDefault | kWide, 0},
      {0, 1, 1, 1000, 5000, 1000, kDefault | kWide, 0},
      {0, 1, 1, 5000, 1000, 1000, kDefault | kWide, 1},
      {qepMATCH, 1, 0, 1000, 100000, 1000, kDefault | kWide, -1},
      {qepOUTERPRESERVED, 1, 0, 1000, 100000, 1000, kDefault | kWide, -1},
      {qepFULLOUTER, 1, 0, 1000, 100000, 1000, kDefault | kWide, -1},
      {qepCARTESIAN | qepSEMIJOIN, 0, 0, 10, 10, 10, kDefault | kWide, -1},
  };
  for (const auto& c : cases) {
    x_lJoinOptimizations = c.switches;
    QEP_t* l = b_->scan(tinOf(kDim));
    QEP_t* r = b_->scan(tinOf(kFact));
    l->stCost.fRows = c.left;
    r->stCost.fRows = c.right;
    QEP_t* j = b_->join(l, r, c.flags, c.join);
    mi(j)->bLeftUnique = c.leftUnique;
    mi(j)->bRightUnique = c.rightUnique;
    int64_t index = -1;
    const bool filtering = OptJoinIsFiltering(j, mi(j), &index);
    EXPECT_EQ(filtering ? index : -1, c.index) << c.flags << " " << c.left << " " << c.right;
  }
}

// What can be copied as a filter of its table, what makes a target complex.
TEST_F(OptFilterJoin, CopiesAndComplexTargets) {
  const struct {
    const char* where;
    bool copyable;  // and filtering
  } cases[] = {
      {"", false},  // a bare scan copies but filters nothing
      {" where d.a in (1, 2)", true},  // class 0
      {" where d.a <> 3 and d.b is null", true},
      {" where d.a = 3", false},  // a comparison: class 2
      {" where d.a + d.b = 3", false},
      {" where d.a in (1, 2) and d.b in (select n.a from nokey n)", false},  // a subquery last
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("select d.id from dim d") + c.where;
    build(sql, kDefault);
    const TIN d = tinOf(kDim);
    GetTabAccMethod(&env_, mob(), info_, d);
    QEP_t* a = access(d);
    EXPECT_EQ(OptCanCopyAsFilter(&env_, d, a, mob(), info_), c.copyable) << sql;
    EXPECT_EQ(OptTreeIsComplexForPrefilter(&env_, a), !c.copyable && a->eOpType == FILTER) << sql;
    QEP_t* copy = OptCopyAsFilter(&env_, d, a, mob(), info_);
    EXPECT_EQ(copy != nullptr, c.copyable) << sql;
    if (!copy) continue;
    // A new filter over the same scan, sharing the predicates.
    EXPECT_NE(copy, a) << sql;
    EXPECT_EQ(copy->Data, a->Data) << sql;
    EXPECT_EQ(copy->apstChildNodes[0], a->apstChildNodes[0]) << sql;
  }
  // The at-table's scan filters; a group node or a join is complex.
  QEP_t* plan = existsPlan();
  EXPECT_TRUE(OptCanCopyAsFilter(&env_, atTable(), access(atTable()), mob(), info_));
  EXPECT_TRUE(OptTreeIsComplexForPrefilter(&env_, plan));
  QEP_t* g = b_->node(GROUP_NODE, nullptr, {access(tinOf(kFact))});
  EXPECT_TRUE(OptTreeIsComplexForPrefilter(&env_, g));
  EXPECT_FALSE(OptTreeIsComplexForPrefilter(&env_, access(tinOf(kFact))));
}

// A prefilter semijoin that cannot reduce its target's rows is given up.
TEST_F(OptFilterJoin, PrefilterThatReducesNothing) {
  build("select d.id from dim d where exists (select o.a from one o, fact f where o.id = d.id and f.did = d.id)",
        kDefault & ~kPostGroup);
  statistics(0.1);
  prepareSub(0);
  PREDMGR* pm = b_->st().Predmgr;
  for (int64_t table : {kOne, kFact}) {
    const TIN t = tinOf(table);
    PREDID* run = nullptr;
    ASSERT_EQ(Get_Tab1_Tab2_Joins(pm, t, atTable(), &run, 0), 1);
    const int64_t slot = pm->aUncoveredPreds[pmGetPredicate(pm, run[0])->location];
    QEP_t* copy = access(t);
    AddAPrefilterSemijoin(&env_, t, atTable(), access(atTable()), &copy, run[0], mob(), info_);
    EXPECT_EQ(copy != nullptr, table == kFact) << table;
    // The chosen plan's predicate keeps its state.
    EXPECT_EQ(pm->aUncoveredPreds[pmGetPredicate(pm, run[0])->location], slot) << table;
  }
}

// A filtering join goes below a filter's expensive predicates when that is
// cheaper: between them and the cheap ones, or wholly below the filter; a
// filter of cheap predicates is never split.
TEST_F(OptFilterJoin, JoinFilterPlacement) {
  const char* sub = "select f.v from fact f, dim d where f.did = d.id and f.v = 3 and f.w in (select n.a from nokey n)";
  const char* cheap = "select f.v from fact f, dim d where f.did = d.id and f.v = 3 and f.w > 5";
  const char* dear = "select f.v from fact f, dim d where f.did = d.id and f.w in (select n.a from nokey n)";
  const struct {
    const char* sql;
    int64_t switches;
    int64_t above;  // predicates of the filter over the join; 0: none
    int64_t below;  // predicates of the filter under it; 0: none
  } cases[] = {
      {sub, kDefault, 1, 1},        {sub, kDefault & ~kPush, 0, 2}, {cheap, kDefault, 0, 2},
      {dear, kDefault, 1, 0},       {dear, kDefault & ~kPush, 0, 1},
  };
  for (const auto& c : cases) {
    QEP_t* plan = nullptr;
    const std::string trace = traced(c.sql, c.switches, &plan);
    ASSERT_NE(plan, nullptr) << c.sql;
    QEP_t* m = merge(plan);
    ASSERT_NE(m, nullptr) << c.sql;
    ASSERT_EQ(mi(m)->sFlags, qepSEMIJOIN) << c.sql << dump(plan);
    QEP_t* over = plan != m && plan->eOpType == FILTER ? plan : nullptr;
    QEP_t* under = m->apstChildNodes[1]->eOpType == FILTER ? m->apstChildNodes[1] : nullptr;
    EXPECT_EQ(over ? static_cast<optPredInfo_t*>(over->Data)->sPreds : 0, c.above) << c.sql << dump(plan);
    EXPECT_EQ(under ? static_cast<optPredInfo_t*>(under->Data)->sPreds : 0, c.below) << c.sql << dump(plan);
    EXPECT_EQ(trace.find("Optimizer moving filtering join past expensive (cost before ") != std::string::npos,
              c.above > 0)
        << c.sql;
    if (over) {
      EXPECT_GE(static_cast<optPredInfo_t*>(over->Data)->aPredClass[0], 3) << c.sql;
      EXPECT_TRUE(over->bCosted) << c.sql;
    }
    const Analysis r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_FALSE(r.raised) << c.sql << ": " << r.message;
  }
}

// A subquery predicate of one table goes above a join that cuts that
// table's rows when the subquery costs more than the join saves: it then
// runs for the join's rows. Not with PUSH_SEMISTARS_INTO_FILTERS clear.
TEST_F(OptFilterJoin, SubqueryPredicatesLiftedPastAReducingJoin) {
  const char* sql =
      "select f.v from fact f, nokey n where f.w = n.a and n.id = 3 and exists (select t.a from tiny t where t.a = f.v)";
  for (const int64_t switches : {kDefault, kDefault & ~kPush}) {
    QEP_t* plan = nullptr;
    const std::string trace = traced(sql, switches, &plan);
    ASSERT_NE(plan, nullptr);
    const bool lifted = switches == kDefault;
    EXPECT_EQ(trace.find("Optimizer lifting expensive predicates past join (cost before ") != std::string::npos, lifted)
        << dump(plan);
    // The subquery predicate over the join, or in the filter of FACT's scan.
    QEP_t* m = merge(plan);
    ASSERT_NE(m, nullptr) << dump(plan);
    QEP_t* over = nullptr;
    for (QEP_t* n = plan; n && n != m; n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr)
      if (n->eOpType == FILTER) over = n;
    EXPECT_EQ(over != nullptr, lifted) << dump(plan);
    if (over) {
      const auto* pi = static_cast<optPredInfo_t*>(over->Data);
      EXPECT_GE(pi->aPredClass[pi->sPreds - 1], 3) << dump(plan);
      EXPECT_TRUE(over->bCosted);
    }
    for (int64_t i = 0; i < m->nChilds; i++) {
      QEP_t* c = m->apstChildNodes[i];
      if (c->eOpType != FILTER || scanTin(c->apstChildNodes[0]) != tinOf(kFact)) continue;
      const auto* pi = static_cast<optPredInfo_t*>(c->Data);
      EXPECT_EQ(pi->aPredClass[pi->sPreds - 1] >= 3, !lifted) << dump(plan);
    }
    const Analysis r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_FALSE(r.raised) << r.message;
  }
}

// A materialized join's statement (no projection list: every table is
// needed above its joins) with a restriction holds no semijoin, prefilters
// on, unless NEXT_DEV.
TEST_F(OptFilterJoin, MaterializedJoinStatementHoldsNoSemijoin) {
  tables_[kFact]->lCard = 100000000;
  const char* sql = "select f.v from fact f, dim d, nokey n where f.did = d.id and f.v = n.id and d.a = 5";
  build(sql, kDefault | kPrefilter);
  ASSERT_NE(b_, nullptr);
  opt::words(q_)[semQUERY_rpProj] = 0;
  info_ = InitOptimizer(&env_, &b_->st(), q_);
  statistics(0.1);
  QEP_t* plan = OptimizeQuery(&env_, info_, q_, mob());
  ASSERT_NE(plan, nullptr);
  ::OptPrefilter(&env_, mob(), info_, q_, plan);
  std::vector<QEP_t*> work{plan};
  while (!work.empty()) {
    QEP_t* n = work.back();
    work.pop_back();
    if (!n) continue;
    if (n->eOpType == MERGE_JOIN) {
      EXPECT_EQ(mi(n)->sFlags & qepSEMIJOIN, 0) << dump(plan);
    }
    for (int64_t i = 0; i < n->nChilds; i++) work.push_back(n->apstChildNodes[i]);
  }
}

// A prefiltered subquery plan (the at-table's scan in two places) is
// emitted: one semijoin node, the statement's code complete.
TEST_F(OptFilterJoin, PrefilteredPlanIsEmitted) {
  tables_[kFact]->lCard = 100000000;
  tables_[kNoKey]->lCard = 1000000;
  QEP_t* plan = optimize(kExists, kDefault & ~kPostGroup, 0.1);
  ASSERT_NE(plan, nullptr);
  // The subquery's plan in the order a prefilter pays for.
  prepareSub(0);
  JoinPlan* jp = b_->tree(b_->leaf(atTable()), b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kNoKey))));
  QEP_t* sub = BuildPlan(&env_, jp, info_, mob(), mob(), nullptr);
  FixCoveredInComponent(b_->st().Predmgr);
  ASSERT_TRUE(OptPrefilterJoinTree(&env_, mob(), info_, merge(sub)));
  auto* node = reinterpret_cast<QEP_t*>(b_->st().astSubQTab[0].pcPlan);
  node->apstChildNodes[0] = sub;
  node->bCosted = plan->bCosted = 0;
  info_->qsn = -1;
  CostPlan(&env_, b_->st().Predmgr, info_->astSQT, plan);
  Analysis r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
  ASSERT_FALSE(r.raised) << r.message;
  int64_t semis = 0, joins = 0;
  for (const optSegMem_t* m = b_->st().Code.pstHead; m; m = m->pstNextMember) {
    semis += m->lType == QEP_OP_SEMI;
    joins += m->lType == QEP_OP_JOIN;
  }
  EXPECT_EQ(semis, 1);
  EXPECT_EQ(joins, 2);
}

}  // namespace
