// The optimizer's initialisation, reference collection, block optimization
// and plan building over statements analysed and compacted against the
// analysis tests' catalog: the predicate manager and the cost model are the
// real ones; plans are checked as dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <pthread.h>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

V members(const TABLESET& s) {
  V v;
  for (int64_t t = 0; t < SEM_MAX_TAB_REFS; t++)
    if (TablesetIsIn(&s, t)) v.push_back(t);
  return v;
}

// What a call raised: its code, text and the condition's SQLSTATE.
struct Raised {
  bool raised = false;
  int64_t code = 0;
  std::string text;
  std::string sqlstate;
};

class OptBlock : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    // The join planner asks the engine for join indexes in the user's transaction.
    user_.trncor = 1;
  }
  // The statement's plan-building state as the driver prepares it.
  // flat: the WHERE clause's nested ANDs made one.
  PlanBuild& build(const std::string& sql, bool flat = false) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    if (flat) planFlattenWhere(&env_, sem_.Mob, q_);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    return *b_;
  }
  OptimizerInfo_t* init() { return info_ = InitOptimizer(&env_, &b_->st(), q_); }
  // InitOptimizer, then the statement's block.
  QEP_t* optimize(const std::string& sql) {
    build(sql);
    init();
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  std::string dump(QEP_t* plan) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, plan, &b_->st(), info_, q_, false);
    return testing::internal::GetCapturedStdout();
  }
  template <typename F>
  Raised run(F f) {
    Raised r;
    excStatus_t st;
    excTry(
        env_.exceptions, st, [&] { f(); },
        [&](excStatus_t& e) {
          auto* x = reinterpret_cast<struct excERROR*>(e.peType);
          r = Raised{true, x->error, x->head.acMessage, standinLastCond().sqlstate};
          e.peType = nullptr;
        },
        excNoFinally);
    return r;
  }
  TableInfo_t& table(TIN t) { return b_->st().astTables[t]; }
  PREDMGR* pm() { return b_->st().Predmgr; }
  int64_t slot(PREDID id) { return pm()->aUncoveredPreds[pmGetPredicate(pm(), id)->location]; }
  void TearDown() override {
    b_.reset();
    xTraceLevel = 0;
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t* info_ = nullptr;
};

// The plans of the main road as dumps (golden), with what each access path
// covered.
TEST_F(OptBlock, PlansOfOneBlock) {
  const struct {
    const char* sql;
    V nRestrictions;  // per table instance
  } cases[] = {
      {"select id, customer from orders where id = 5 and amount > 2", {2}},
      {"select id from orders", {0}},
      {"select o.id from orders o, customers c, gappy g where o.id = c.id and c.id = g.b", {0, 0, 0}},
      // The restriction over o and g waits for the join that brings g.
      {"select o.id from orders o, customers c, gappy g where o.id = c.id and o.id + g.b > 5", {0, 0, 0}},
      // The outer join's meta table is planned as a unit.
      {"select o.id, c.name from orders o left join customers c on o.id = c.id where o.amount > 1",
       {0, 0, 0}},
  };
  std::string all;
  for (const auto& c : cases) {
    QEP_t* plan = nullptr;
    const Raised r = run([&] { plan = optimize(c.sql); });
    ASSERT_FALSE(r.raised) << c.sql << ": " << r.code << " " << r.text;
    ASSERT_NE(plan, nullptr) << c.sql;
    all += std::string("-- ") + c.sql + "\n" + dump(plan);
    V got;
    for (TIN t = 0; t < b_->st().nTables; t++) got.push_back(table(t).nRestrictions);
    EXPECT_EQ(got, c.nRestrictions) << c.sql;
    // Everything the plan applies is covered for good.
    for (PREDID id = 0; id < pmGetNumPreds(pm()); id++) EXPECT_EQ(slot(id), -1) << c.sql << " " << id;
  }
  checkGoldenFile("optblock_plans", all);
}

// A FROM list of n instances of ONECOL.
std::string manyTables(int n) {
  std::string sql = "select t1.z from onecol t1";
  for (int i = 2; i <= n; i++) sql += ", onecol t" + std::to_string(i);
  return sql;
}

TEST_F(OptBlock, AtMost128TableInstancesJoinInOneBlock) {
  QEP_t* plan = nullptr;
  Raised r = run([&] { plan = optimize(manyTables(128)); });
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->stCost.sTabCount, 128);
  EXPECT_EQ(info_->nSemanTables, 128);
  r = run([&] { optimize(manyTables(129)); });
  EXPECT_EQ(r.code, -20);
  EXPECT_EQ(r.text, "A single query block has too many table references");
  EXPECT_EQ(r.sqlstate, "O0200");
}

TEST_F(OptBlock, BlockKindsAndTheirTableInstances) {
  // An UPDATE block never joins by foreign keys.
  build("update orders set amount = 1 where id = 2");
  init();
  EXPECT_EQ(info_->bUseFkJoins, 1);
  ASSERT_NE(OptimizeQueryOrMetaTable(&env_, b_->st().mobMemSrc, info_, q_, nullptr, 0, 0), nullptr);
  EXPECT_EQ(info_->bUseFkJoins, 0);

  // A static single-value sub-query loses its first instance, its SubqTin;
  // a correlated one keeps it; an EXISTS sub-query's leaves the join order
  // for the post-group semijoin on top.
  const struct {
    const char* sql;
    TIN subqTin;
    int64_t joined;  // instances in the sub-query's join order
  } cases[] = {
      {"select id from orders where id = (select z from onecol)", 1, 1},
      {"select id from orders where id = (select z from onecol where z = orders.amount)", -1, 2},
      {"select id from orders where exists (select z from onecol where z = orders.id)", -1, 1},
  };
  for (const auto& c : cases) {
    build(c.sql);
    ASSERT_EQ(b_->st().nSubqueries, 1) << c.sql;
    init();
    const semQST_t& e = b_->st().astSubQTab[0];
    EXPECT_EQ(e.SubqTin, c.subqTin) << c.sql;
    auto* sub = reinterpret_cast<QEP_t*>(e.pcPlan);
    ASSERT_NE(sub, nullptr) << c.sql;
    EXPECT_EQ(sub->eOpType, SUBQUERY);
    EXPECT_EQ(static_cast<SubQNodeInfo_t*>(sub->Data)->sFlags, e.flags);
    EXPECT_TRUE(sub->bCosted);
    EXPECT_EQ(sub->apstChildNodes[0]->stCost.sTabCount, c.joined) << c.sql;
    EXPECT_EQ(info_->nSemanTables, c.joined) << c.sql;
  }

  // A grouping block gets its group node on top.
  QEP_t* grouped = nullptr;
  Raised r = run([&] { grouped = optimize("select customer from orders group by customer"); });
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(grouped->eOpType, GROUP_NODE);
}

TEST_F(OptBlock, NestedTableUnderItsLinkLeavesTheStateAsItWas) {
  storeView("VD", 900, "select distinct id from orders");
  build("select id from vd where id > 3");
  init();
  TIN nested = -1;
  for (TIN t = 0; t < b_->st().nTables; t++)
    if (table(t).sFlags & NESTEDTABLE) nested = t;
  ASSERT_GE(nested, 0);
  info_->qsn = -1;
  const OptimizerInfo_t before = *info_;
  GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, nested);
  EXPECT_EQ(memcmp(&before, info_, sizeof before), 0);
  QEP_t* top = table(nested).pstAccess;
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->eOpType, FILTER);
  const auto* f = static_cast<optPredInfo_t*>(top->Data);
  ASSERT_EQ(f->sPreds, 1);
  EXPECT_EQ(slot(f->aPredIds[0]), -2);  // covered for the candidate only
  QEP_t* link = top->apstChildNodes[0];
  ASSERT_EQ(link->eOpType, optNESTED_LINK);
  const auto* l = static_cast<NestTabLinkInfo_t*>(link->Data);
  const auto* def = static_cast<MetaTabInfo_t*>(table(nested).pvData);
  EXPECT_EQ(l->sTin, nested);
  EXPECT_EQ(l->pcQuery, def->pcQuery);
  EXPECT_EQ(l->sNumCols, table(nested).sNumCols);
  EXPECT_EQ(l->pstPlan, link->apstChildNodes[0]);
  EXPECT_EQ(link->apstChildNodes[0]->eOpType, TABLE_SCAN);
  // Built once: the next call keeps it.
  GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, nested);
  EXPECT_EQ(table(nested).pstAccess, top);
}

TEST_F(OptBlock, RemoteTableWithoutDictionaryEntry) {
  const Raised r = run([&] { optimize("select x from remote"); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Remote table does not exist");
  EXPECT_EQ(r.sqlstate, "90400");
}

// The same restriction on two instances is applied first at both: the
// second's filter is reordered after the first's; the last instance is not
// examined.
TEST_F(OptBlock, DuplicatedRestrictionsGoFirstWhereTheyRepeat) {
  const char* sql = "select a.id from orders a, orders b where a.id = 5 and b.id = 5 and a.amount > 1 and b.amount > 1";
  const struct {
    TIN swapped;  // whose filter the test reverses first
    V idFirst;    // per instance: 1 when its filter starts with the id test
    const char* trace;
  } cases[] = {
      {1, {1, 1}, "matching dupl preds %, %, needs pushing to table\n"},
      {0, {0, 0}, "matching dupl preds %, %, needs pushing to table\n"},
      {-1, {1, 1}, "matching dupl preds %, % next to table\n"},
  };
  for (const auto& c : cases) {
    build(sql, true);
    init();
    QEP_t* plan = OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
    ASSERT_NE(plan, nullptr);
    auto filter = [&](TIN t) {
      QEP_t* a = table(t).pstAccess;
      EXPECT_EQ(a->eOpType, FILTER);
      return static_cast<optPredInfo_t*>(a->Data);
    };
    for (TIN t : {0, 1}) ASSERT_EQ(filter(t)->sPreds, 2);
    const PREDID idOf0 = filter(0)->aPredIds[0], idOf1 = filter(1)->aPredIds[0];
    ASSERT_EQ(pm()->aDuplicatePreds[idOf0], idOf1);
    if (c.swapped >= 0) {
      optPredInfo_t* f = filter(c.swapped);
      std::swap(f->aPredIds[0], f->aPredIds[1]);
      std::swap(f->aPredClass[0], f->aPredClass[1]);
    }
    xTraceLevel = OPT_TRACE;
    testing::internal::CaptureStdout();
    OptUpdateTableAccess(&env_, &b_->st(), info_, plan);
    std::string out = testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    V got{filter(0)->aPredIds[0] == idOf0, filter(1)->aPredIds[0] == idOf1};
    EXPECT_EQ(got, c.idFirst) << c.swapped;
    for (char& ch : out)
      if (ch >= '0' && ch <= '9') ch = '%';
    while (out.find("%%") != std::string::npos) out.replace(out.find("%%"), 2, "%");
    EXPECT_NE(out.find(std::string("\nBefore updated table access method\n") + c.trace), std::string::npos) << out;
    EXPECT_NE(out.find("\nAfter updated table access method\n"), std::string::npos) << out;
  }
}

// ---- Reference collection ------------------------------------------------------------

class OptRefs : public OptBlock {
 protected:
  // The block's fields as its optimization sets them, then the collection.
  void collect(char* block) {
    info_->qsn = word(block, semQUERY_qsn);
    info_->firstCSN = word(block, semQUERY_firstCSN);
    CollectTinsInPGH(&env_, info_, block);
  }
  char* subquery(QSN q) { return linked(&b_->st().astSubQTab[q], semQST_rpSubquery); }
  // The table ids of a set's instances (0 for an at-table).
  V ids(const TABLESET& s) {
    V v;
    for (int64_t t : members(s)) v.push_back(table(t).u.TableId);
    return v;
  }
  bool full(const TABLESET& s) { return TablesetCard(&s) == b_->st().nTables; }
};

TEST_F(OptRefs, ReferencesAboveTheJoinsAndDuplicateSensitivity) {
  const struct {
    const char* sql;
    V refs;         // table ids of RefsInPGH
    bool preserve;  // PreserveDupTup holds every instance (else none)
  } cases[] = {
      {"select o.id from orders o, customers c", {10}, true},
      {"select distinct o.id from orders o, customers c where o.id = c.id", {10}, false},
      {"select o.customer, max(o.amount), min(c.id) from orders o, customers c where o.id = c.id group by o.customer",
       {10, 11}, false},
      {"select o.customer, max(o.amount), sum(c.id) from orders o, customers c where o.id = c.id group by o.customer",
       {10, 11}, true},
      {"select o.id from orders o, customers c order by c.name", {10, 11}, true},
  };
  for (const auto& c : cases) {
    build(c.sql);
    init();
    collect(q_);
    EXPECT_EQ(ids(info_->RefsInPGH), c.refs) << c.sql;
    EXPECT_EQ(full(info_->PreserveDupTup), c.preserve) << c.sql;
    if (!c.preserve) {
      EXPECT_EQ(TablesetCard(&info_->PreserveDupTup), 0) << c.sql;
    }
  }

  // COUNT(*) refers to the block's first column, and counts duplicates.
  build("select count(*) from orders o, customers c");
  init();
  collect(q_);
  EXPECT_EQ(members(info_->RefsInPGH), V{b_->st().astColSymTab[word(q_, semQUERY_firstCSN)].shInstanceNum});
  EXPECT_TRUE(full(info_->PreserveDupTup));

  // An EXISTS sub-query: its at-table is referenced, its projection beyond
  // the first item is never examined, and without FETCH FIRST duplicates do
  // not matter. A second item naming ONECOL (instance 2) changes nothing.
  build("select id from orders where exists (select c.id from onecol, customers c where z = orders.id)");
  init();
  char* sub = subquery(0);
  XLONG extra[9] = {2168, 0, 0, 0, 0, integerT, 0, 0, 0};
  extra[optPROJCOL_csn] = GetCSN(b_->st().astColSymTab, b_->st().nColumns, 1, 2);
  ASSERT_GE(extra[optPROJCOL_csn], 0);
  auto* first = reinterpret_cast<XLONG*>(linked(sub, semQUERY_rpProj));
  first[semPROJNODE_next] = reinterpret_cast<char*>(extra) - reinterpret_cast<char*>(first);
  collect(sub);
  EXPECT_EQ(ids(info_->RefsInPGH), (V{0, 11}));
  EXPECT_EQ(TablesetCard(&info_->PreserveDupTup), 0);
  // The same list in the statement's block is examined whole.
  auto* outer = reinterpret_cast<XLONG*>(linked(q_, semQUERY_rpProj));
  outer[semPROJNODE_next] = reinterpret_cast<char*>(extra) - reinterpret_cast<char*>(outer);
  collect(q_);
  EXPECT_EQ(ids(info_->RefsInPGH), (V{10, 21}));
  EXPECT_TRUE(full(info_->PreserveDupTup));

  // One table instance in the statement: both sets stay as they were.
  build("select id from orders");
  init();
  TablesetSetTable(&info_->RefsInPGH, 5);
  TablesetSetTable(&info_->PreserveDupTup, 7);
  collect(q_);
  EXPECT_EQ(members(info_->RefsInPGH), V{5});
  EXPECT_EQ(members(info_->PreserveDupTup), V{7});
}

TEST_F(OptRefs, MetaTablesStandForTheirInnermostMembers) {
  build("select o.id from orders o left join customers c on o.id = c.id left join gappy g on c.id = g.b");
  init();
  TIN outer = -1;
  for (TIN t = 0; t < b_->st().nTables; t++) {
    const TableInfo_t& e = table(t);
    if (!(e.sFlags & META_OUTERJOIN)) continue;
    for (int64_t i = 0; i < e.sTinCount; i++)
      if (table(e.u.aTins[i]).sFlags & META_OUTERJOIN) outer = t;
  }
  ASSERT_GE(outer, 0);
  TABLESET s;
  TablesetInit(&s);
  CalcConstituentTables(&env_, info_, outer, &s);
  EXPECT_EQ(ids(s), (V{10, 11, 18}));
  stExpression2 e{&env_, info_, {}, 1};
  TablesetInit(&e.Objects);
  TablesetCollectBaseTablesForTable(&env_, outer, &e);
  EXPECT_EQ(ids(e.Objects), (V{10, 11, 18}));
  // A plain instance stands for itself and adds nothing as a meta table.
  TablesetInit(&s);
  CalcConstituentTables(&env_, info_, 0, &s);
  EXPECT_EQ(TablesetCard(&s), 0);
  // A side of the meta table is referenced through its member o.
  collect(q_);
  TABLESET side;
  TablesetInit(&side);
  TablesetSetTable(&side, outer);
  EXPECT_TRUE(TinsAreReferencedAbove(&env_, &side, info_));
}

TEST_F(OptRefs, UncoveredPredicatesMakeASideReferenced) {
  build("select o.id from orders o, customers c where o.amount + c.id > 3");
  init();
  collect(q_);
  ASSERT_EQ(ids(info_->RefsInPGH), V{10});
  TABLESET c;
  TablesetInit(&c);
  TablesetSetTable(&c, 1);
  EXPECT_TRUE(TinsAreReferencedAbove(&env_, &c, info_));
  PREDID* all = nullptr;
  const int64_t n = GetAllPredicates(pm(), &all, 0);
  ASSERT_EQ(n, 1);
  const PREDID p = all[0];
  SetCovered(pm(), 1, &p, false);  // provisionally: not a reference
  EXPECT_FALSE(TinsAreReferencedAbove(&env_, &c, info_));
  SetCovered(pm(), 1, &p, true);
  EXPECT_FALSE(TinsAreReferencedAbove(&env_, &c, info_));
  TABLESET o;
  TablesetInit(&o);
  TablesetSetTable(&o, 0);
  EXPECT_TRUE(TinsAreReferencedAbove(&env_, &o, info_));
}

TEST_F(OptRefs, ColumnsOfAnExpressionAndMetaColumns) {
  build("select o.id from orders o, customers c where o.amount + c.id > 3");
  init();
  const semCST_t* cst = b_->st().astColSymTab;
  const CSN ofC = GetCSN(cst, b_->st().nColumns, 1, 1);
  ASSERT_GE(ofC, 0);
  // A meta column of instance 1's column, named under meta table 7.
  XLONG meta[4] = {140, ofC, 0, 7};
  const struct {
    TIN sought;
    int32_t underMeta;
    int32_t found;
  } cases[] = {{1, 0, 1}, {7, 0, 0}, {7, 1, 1}, {1, 1, 0}};
  for (const auto& c : cases) {
    stExpression e{&env_, nullptr, cst, c.sought, 0, c.underMeta};
    IsTinInExpr(reinterpret_cast<char*>(meta), semMETACOL, nullptr, semMETACOL, nullptr, semPreOrder, &e);
    EXPECT_EQ(e.bTinInExpr, c.found) << c.sought << " " << c.underMeta;
  }
  // The predicate's two tables: the count stops at the second.
  PREDID* all = nullptr;
  ASSERT_EQ(GetAllPredicates(pm(), &all, 0), 1);
  stTablesCounter k{0, -1, cst};
  semWalkTree(&env_, pmGetPredicate(pm(), all[0])->pcExpr, semANYTHING, CountTables, &k, semPreOrder, semRelativePtr,
              nullptr);
  EXPECT_EQ(k.nTables, 2);
  EXPECT_EQ(k.sTin, 0);
  stExpression find{&env_, nullptr, cst, 1, 0, 0};
  semWalkTree(&env_, pmGetPredicate(pm(), all[0])->pcExpr, semANYTHING, IsTinInExpr, &find, semPreOrder,
              semRelativePtr, nullptr);
  EXPECT_EQ(find.bTinInExpr, 1);
}

// ---- Plan building ---------------------------------------------------------------------

class OptPlans : public OptBlock {
 protected:
  JoinPlan* leaf(TIN t) { return b_->leaf(t); }
  JoinPlan* tree(JoinPlan* l, JoinPlan* r) { return b_->tree(l, r); }
  PREDID join(TIN a, TIN b) {
    int64_t* ids = nullptr;
    EXPECT_EQ(Get_Tab1_Tab2_Joins(pm(), a, b, &ids, 0), 1);
    return ids[0];
  }
  void selectivity(PREDID id, double sel) {
    pmGetPredicate(pm(), id)->dSel = sel;
    pmGetPredicate(pm(), id)->cFlags |= pmAPPLIED;
  }
};

TEST_F(OptPlans, JoinPredicatesOfTwoSubplansInOrderMostSelectiveFirst) {
  // o 0, c 1, g 2: g joins both.
  build("select o.id from orders o, customers c, gappy g where o.id = g.b and c.id = g.b");
  init();
  const PREDID og = join(0, 2), cg = join(1, 2);
  const struct {
    double selOg, selCg;
    bool rightIsLeaf;  // ((o, c), g); else (g, (o, c))
    V want;
  } cases[] = {
      {0.5, 0.5, true, {og, cg}},   // equal: the leaves' order
      {0.5, 0.25, true, {cg, og}},  // the more selective first
      {0.5, 0.5, false, {og, cg}},
      {0.125, 0.5, false, {og, cg}},
      {0.5, 0.125, false, {cg, og}},
  };
  for (const auto& c : cases) {
    selectivity(og, c.selOg);
    selectivity(cg, c.selCg);
    JoinPlan* oc = tree(leaf(0), leaf(1));
    PREDID got[4] = {-7, -7, -7, -7};
    const int64_t n = c.rightIsLeaf ? GetPlanJoinPreds(pm(), oc, leaf(2), got) : GetPlanJoinPreds(pm(), leaf(2), oc, got);
    EXPECT_EQ(V(got, got + n), c.want) << c.selOg << " " << c.selCg << " " << c.rightIsLeaf;
    EXPECT_EQ(got[2], -7);
  }
  // Covered predicates are no longer between the subplans.
  SetCovered(pm(), 1, &og, false);
  PREDID got[2];
  EXPECT_EQ(GetPlanJoinPreds(pm(), tree(leaf(0), leaf(1)), leaf(2), got), 1);
  EXPECT_EQ(got[0], cg);
  // Restrictions of a subtree: only those whose tables all lie in it, in order.
  PREDID restrs[3] = {og, cg, join(0, 2)};
  EXPECT_EQ(GetJoinRestrs(pm(), 3, restrs, tree(leaf(1), leaf(2))), 1);
  EXPECT_EQ(restrs[0], cg);
  EXPECT_EQ(GetJoinRestrs(pm(), 3, restrs, tree(tree(leaf(0), leaf(1)), leaf(2))), 3);
}

TEST_F(OptPlans, CandidatesShareTheAccessPathsOfTheirLeaves) {
  build("select o.id from orders o, customers c, gappy g where o.id = c.id and o.amount > 1");
  init();
  info_->qsn = -1;
  PREDID ids[4];
  info_->aPredIds = ids;
  MOB build = nullptr;
  CreateTreeBufs(&env_, 24, 3, &build);
  EXPECT_EQ(build->TotalAllocd, 2 * (432 * 24 + 48 * 24 * 3));
  EXPECT_EQ(build->MinAlloc, 2 * 32 * (3 + 9) + static_cast<int64_t>(sizeof(mobHdr)));
  QEP_t* first[3];
  for (int k = 0; k < 2; k++) {
    info_->nPredicates = 0;
    JoinPlan* t = k == 0 ? tree(tree(leaf(0), leaf(1)), leaf(2)) : tree(leaf(2), tree(leaf(1), leaf(0)));
    QEP_t* plan = BuildPlan(&env_, t, info_, build, b_->st().mobMemSrc, nullptr);
    ASSERT_NE(plan, nullptr);
    EXPECT_TRUE(plan->bCosted);
    for (TIN x = 0; x < 3; x++) {
      if (k == 0) first[x] = table(x).pstAccess;
      EXPECT_EQ(table(x).pstAccess, first[x]) << k << " " << x;
    }
    EXPECT_EQ(info_->nPredicates, 1);
    RestoreCoveredInComponent(pm());
  }
  EXPECT_EQ(table(0).nRestrictions, 1);
  EXPECT_EQ(first[0]->eOpType, FILTER);
  EXPECT_EQ(first[1]->eOpType, TABLE_SCAN);
  // A single leaf is its access path, costed.
  info_->nPredicates = 0;
  EXPECT_EQ(BuildPlan(&env_, leaf(1), info_, build, b_->st().mobMemSrc, nullptr), first[1]);
  EXPECT_TRUE(first[1]->bCosted);
}

TEST_F(OptPlans, BestPlanTracedUnderTheOptimizerBit) {
  for (int64_t level : {int64_t{0}, OPT_TRACE}) {
    build("select id from orders where id = 5");
    init();
    xTraceLevel = level;
    testing::internal::CaptureStdout();
    QEP_t* plan = OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
    const std::string out = testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    ASSERT_NE(plan, nullptr);
    if (level == 0) {
      EXPECT_EQ(out, "");
    } else {
      // The join search's lines, then the best plan.
      const std::string head = "\nGreedy plan generation\n  Join Plan Initialization: n 1, kk 1, Max Total Plans to be "
                               "generated: 0\nOptimizeQuery(): Join Optimizer best plan\n";
      EXPECT_EQ(out.rfind(head + "\n##### Dump of optimizer plan #####", 0), 0u) << out;
      EXPECT_EQ(out.substr(head.size()), dump(plan));
    }
  }
}

// ---- Nested tables nested too deeply -----------------------------------------------------

class OptNesting : public OptBlock {
 protected:
  // Views V0 ... Vn, each a nested table (DISTINCT) over the one before.
  void views(int n) {
    storeView("V0", 900, "select distinct id from orders");
    for (int i = 1; i <= n; i++)
      storeView(("V" + std::to_string(i)).c_str(), 900 + i, "select distinct id from v" + std::to_string(i - 1));
  }
};

TEST_F(OptNesting, HundredLevelsPlanOnASmallStackAndOneMoreFails) {
  views(100);
  // select id from v99: 100 nested tables, optimized on a 1 MiB stack.
  build("select id from v99");
  init();
  QEP_t* plan = nullptr;
  Raised r;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  std::function<void()> job = [&] { r = run([&] { plan = OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc); }); };
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* p) -> void* {
                  (*static_cast<std::function<void()>*>(p))();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_NE(plan, nullptr);
  int levels = 0;
  for (QEP_t* n = plan; n; n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr) levels += n->eOpType == optNESTED_LINK;
  EXPECT_EQ(levels, 100);
  EXPECT_EQ(ddFakePins(), 0);

  build("select id from v100");
  init();
  r = run([&] { OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc); });
  EXPECT_EQ(r.code, -213);
  EXPECT_EQ(r.text, "Nested tables are nested too deeply");
  EXPECT_EQ(r.sqlstate, "54001");
  EXPECT_EQ(ddFakePins(), 0);
}

// Joined statements through the optimizer and emission: every join node of
// the plan mapped back by the executors' mapper, as a dump (golden).
TEST_F(OptBlock, JoinedStatementsEmitJoinNodes) {
  const char* sqls[] = {
      "select o.id, c.name from orders o, customers c where o.id = c.id",
      "select o.id from orders o, customers c, gappy g where o.id = c.id and c.id = g.b",
      "select o.id from orders o, customers c where c.id < o.amount and o.amount > 2",
      "select o.id, c.name from orders o, customers c",
      "select o.id, c.name from orders o left join customers c on o.id = c.id where o.amount > 1",
  };
  std::string all;
  for (const char* sql : sqls) {
    QEP_t* plan = nullptr;
    Raised r = run([&] { plan = optimize(sql); });
    ASSERT_FALSE(r.raised) << sql << ": " << r.text;
    r = run([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    ASSERT_FALSE(r.raised) << sql << ": " << r.text;
    all += std::string("-- ") + sql + "\n";
    int64_t off = b_->st().lHdrSize;
    for (const optSegMem_t* m = b_->st().Code.pstHead; m; off += m->lDataLength, m = m->pstNextMember) {
      if (m->lType != QEP_OP_JOIN) continue;
      qepNode* n = b_->mapBack(off);
      ASSERT_EQ(n->sOpcode, QEP_OP_JOIN);
      qepNjso* j = n->op.pstNjso;
      char line[400];
      std::snprintf(line, sizeof line,
                    "join @%lld travs %lld outr %lld keys %lld flags %lld types %lld/%lld outer %s inner %s on %s multi %s/%s "
                    "meta %lld/%lld fk %lld/%lld/%lld trav %s\n",
                    static_cast<long long>(off), static_cast<long long>(j->sNtravs),
                    static_cast<long long>(j->sNOutr), static_cast<long long>(j->sNKeys),
                    static_cast<long long>(j->sFlags), static_cast<long long>(j->JoinType),
                    static_cast<long long>(j->CompoundType), j->pstLSub ? "node" : "-", j->pstRSub ? "node" : "-",
                    j->pstOnSub ? "node" : "-", j->pstMultiMap ? "node" : "-", j->pstMultiAgg ? "node" : "-",
                    static_cast<long long>(j->lMetaOutrOff),
                    static_cast<long long>(j->lMetaInnrOff), static_cast<long long>(j->lFkOutrOff),
                    static_cast<long long>(j->lFkInnrOff), static_cast<long long>(j->lFkJoinOff),
                    j->pstNtrav ? std::to_string(j->pstNtrav->op.pstNtrso->sNtravs).c_str() : "-");
      all += line;
      for (int64_t k = 0; k < j->sNKeys; k++) {
        const qepNjKeyso& key = j->astKeys()[k];
        std::snprintf(line, sizeof line, "  key %lld %lld/%lld op %lld sel %lld/%lld subs %s/%s\n",
                      static_cast<long long>(k), static_cast<long long>(key.lOuterAttOff),
                      static_cast<long long>(key.lInnerAttOff), static_cast<long long>(key.lOp),
                      static_cast<long long>(key.lOuterSelOff), static_cast<long long>(key.lInnerSelOff),
                      key.pstOSub ? "node" : "-", key.pstISub ? "node" : "-");
        all += line;
      }
      for (int64_t t = 0; t < j->sNtravs; t++)
        all += "  carried " + std::to_string(j->astTables[t].lMetaAtt) + "/" + std::to_string(j->astTables[t].lSel) +
               "\n";
    }
  }
  checkGoldenFile("optblock_joins", all);
}

}  // namespace
