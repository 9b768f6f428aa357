// Filter nodes, merge joins and their orientation, over statements analysed
// and compacted against the analysis tests' catalog: their predicate
// manager, selectivities and cost model are the real ones; access paths are
// a TABLE_SCAN per table with set costs, join trees are made by hand, and
// each plan is checked as a dump of its nodes and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/tests/plan_check.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

using opt::linked;
using opt::word;
using V = std::vector<int64_t>;

// Each test starts with build, which makes a statement's state afresh; the helpers below then read
// it through b_, so they follow the latest build. Pointers and predicate ids taken before a second
// build belong to the earlier statement and must be fetched again.
class OptJoin : public QueryCatalog {
 protected:
  // The statement's plan-building state and optimizer state; every base
  // table's access path a costed scan (1e7 rows), every subquery's plan a
  // SUBQUERY node over a costed scan of its first table.
  // flat: the WHERE clause's nested ANDs made one, so that each leaf is a
  // predicate of its own.
  PlanBuild& build(const std::string& sql, bool flat = false) {
    Analysis a = analyse(sql);
    // EXPECT and not ASSERT, because ASSERT returns from a void function and build returns a
    // reference.
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    // Flattening has to come before PlanBuild is made: the predicates are drawn from the tree as
    // it stands then, and a later change would not split them.
    if (flat) flattenWhere();
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    optPlanInfo_t& st = b_->st();
    // Cleared first, since several tests call build in a loop. The column symbols and the
    // predicate manager are then shared with b_ by pointer, so a reference count raised through
    // info_ shows up in cst() too.
    info_ = OptimizerInfo_t{};
    info_.astTables = st.astTables;
    info_.nTables = st.nTables;
    info_.nColumns = st.nColumns;
    info_.astColSymTab = st.astColSymTab;
    info_.astSQT = st.astSubQTab;
    info_.nSubqueries = st.nSubqueries;
    info_.Predmgr = st.Predmgr;
    // -1 stands for the outermost block, the value its predicates carry in their qsn as well.
    info_.qsn = -1;
    info_.firstCSN = word(q_, semQUERY_firstCSN);
    info_.astAggTab = st.astAggTab;
    // The references above the joins, as the block's optimization collects them.
    CollectTinsInPGH(&env_, &info_, q_);
    for (TIN t = 0; t < st.nTables; t++) {
      TableInfo_t& e = st.astTables[t];
      // An outer join's meta table is no stored table and gets no scan. A test that joins one sets
      // its pstAccess by hand before calling merge.
      if (e.sFlags & META_OUTERJOIN) continue;
      e.pstAccess = b_->scan(t);
      cost(e.pstAccess, 1.0, 1e7f);
    }
    // The plan is passed by address and comes back as the SUBQUERY node over the scan, so the
    // second cost call prices the new top and not the scan again. The pointer is kept as a word in
    // pcPlan, where the tests cast it back.
    for (QSN q = 0; q < st.nSubqueries; q++) {
      char* from = linked(linked(&st.astSubQTab[q], semQST_rpSubquery), semQUERY_rpFrom);
      QEP_t* plan = b_->scan(word(from, semTABLE_tin));
      cost(plan, 0.5, 100);
      PushSubQueryToQEP(&env_, st.mobMemSrc, 1, 0, &plan);
      cost(plan, 0.5, 100);
      st.astSubQTab[q].pcPlan = reinterpret_cast<XLONG>(plan);
    }
    return *b_;
  }
  void flattenWhere() { planFlattenWhere(&env_, sem_.Mob, q_); }
  static void cost(QEP_t* n, double time, float rows) {
    n->bCosted = 1;
    n->stCost.dExpectedTime = time;
    n->stCost.fRows = rows;
  }
  PREDMGR* pm() { return b_->st().Predmgr; }
  semPredicate* pred(PREDID id) { return pmGetPredicate(pm(), id); }
  semCST_t* cst() { return b_->st().astColSymTab; }
  QEP_t* access(TIN t) { return b_->st().astTables[t].pstAccess; }
  CSN csn(TIN t, int64_t col) { return GetCSN(cst(), b_->st().nColumns, col, t); }
  // A predicate's selectivity and evaluation time, as the test wants them.
  void shape(PREDID id, double sel, double time) {
    // The manager's own record is overwritten, so these figures hold until the next shape of the
    // same predicate or the next build.
    pred(id)->dSel = sel;
    pred(id)->cFlags |= pmAPPLIED;
    pred(id)->predCost.dExpectedTime = time;
  }
  // The array is indexed by the predicate's location, not by its identifier. The tests see -2 once
  // a merge has taken the predicate and 0 after RestoreCoveredInComponent.
  int64_t covered(PREDID id) { return pm()->aUncoveredPreds[pred(id)->location]; }

  // Join trees. By hand: the builders' own inputs (candidate trees, access
  // nodes), which the join-order search would otherwise choose.
  JoinPlan* leaf(TIN t) { return b_->leaf(t); }
  JoinPlan* tree(JoinPlan* l, JoinPlan* r) { return b_->tree(l, r); }
  // A negative type means that the join type is derived from the predicates; a caller that forces
  // a semijoin passes 0 itself. Both inputs are looked up by the subplans' Table, so this suits
  // leaves, while a join over another join calls BuildMergeJoin with that node directly.
  QEP_t* merge(JoinPlan* jp, std::vector<PREDID> preds, int64_t type = -1, bool force = false) {
    if (type < 0) type = optJoinType(pm(), preds.data(), static_cast<int64_t>(preds.size()));
    return BuildMergeJoin(&env_, jp, access(jp->SubplanL->Table), access(jp->SubplanR->Table),
                          preds.empty() ? nullptr : preds.data(), static_cast<int64_t>(preds.size()), type,
                          b_->st().mobMemSrc, &info_, force);
  }
  // The builder gets the input by address and may replace it. What comes back is a new FILTER over
  // the input, or the merge itself when its single predicate became the join. A tin of -1 leaves
  // the choice of the filter's table to the builder.
  QEP_t* filter(QEP_t* input, std::vector<PREDID> preds, TIN tin = -1) {
    MakeFilterNode(&env_, &info_, b_->st().mobMemSrc, nullptr, preds.data(), static_cast<int64_t>(preds.size()),
                   &input, tin);
    return input;
  }

  // "tin.col" of a column symbol.
  std::string col(CSN c) {
    // For orders s as instance 0, s.id reads "0.1" and s.amount "0.3".
    return std::to_string(cst()[c].shInstanceNum) + "." + std::to_string(cst()[c].sColId);
  }
  static std::string list(const int64_t* a, int64_t n) {
    std::string s = "[";
    // A null array prints as "[]" whatever n says, so records without an ON list or predicates can
    // be shown as they are.
    for (int64_t i = 0; a && i < n; i++) s += (i ? " " : "") + std::to_string(a[i]);
    return s + "]";
  }
  // The plan as its nodes and records, one line a node.
  std::string show(const QEP_t* n, int depth = 0) {
    // Two spaces a level, with the children printed after their node. The tests compare this text
    // exactly, so a change of wording or spacing here changes their expected strings.
    std::string s(static_cast<size_t>(2 * depth), ' ');
    char buf[64];
    switch (n->eOpType) {
      case TABLE_SCAN:
        s += "SCAN " + std::to_string(static_cast<TableInfo_t*>(n->Data)->sTin);
        break;
      case SUBQUERY:
        s += "SUBQUERY scope " + std::to_string(static_cast<SubQNodeInfo_t*>(n->Data)->sFlags);
        break;
      case FILTER: {
        const auto* f = static_cast<const optPredInfo_t*>(n->Data);
        // Child 0 is the filter's input and each further child belongs to one entry of aQSNs,
        // which gives the list nChilds - 1 entries.
        s += "FILTER preds " + list(f->aPredIds, f->sPreds) + " classes " + list(f->aPredClass, f->sPreds) +
             " qsns " + list(f->aQSNs, n->nChilds - 1) + " tin " + std::to_string(f->sTin) + " flags " +
             std::to_string(f->sFlags);
        break;
      }
      case MERGE_JOIN: {
        const auto* m = static_cast<const MergeInfo_t*>(n->Data);
        snprintf(buf, sizeof buf, "MERGE flags 0x%02llx keys", static_cast<unsigned long long>(m->sFlags));
        s += buf;
        // A key prints as outer/operator/inner, so "0.3/6/1.1" is s.amount > t.id. A record
        // without operators shows "?" in that place.
        for (int64_t k = 0; k < m->sNumKeys; k++)
          s += " " + col(m->aOuterKeys[k]) + (m->pasOp ? "/" + std::to_string(m->pasOp[k]) + "/" : "/?/") +
               col(m->aInnerKeys[k]);
        // A cartesian product has one key but no predicate array, so the length is taken as 0 when
        // the array is null.
        s += " preds " + list(m->aPredIds, m->aPredIds ? m->sNumKeys : 0) + " tables " +
             std::to_string(m->OuterTable) + "/" + std::to_string(m->InnerTable) + " on " +
             list(m->aOnPreds, m->nOnIds) + " unref " + std::to_string(m->bLeftUnreferenced) +
             std::to_string(m->bRightUnreferenced);
        break;
      }
      default:
        s += "KIND " + std::to_string(n->eOpType);
    }
    s += n->bPreGroupOp ? "\n" : " postgroup\n";
    for (int64_t k = 0; k < n->nChilds; k++) s += show(n->apstChildNodes[k], depth + 1);
    return s;
  }
  // The plan state is released before the base fixture is torn down, because it was built on that
  // fixture's env_ and tree. The optimization word is a global that one test changes; without the
  // reset its 0x80 bit would carry over into later tests.
  void TearDown() override {
    b_.reset();
    x_lJoinOptimizations = 0x657b;
    QueryCatalog::TearDown();
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t info_{};
  std::vector<std::unique_ptr<JoinPlan>> trees_;
};

// ---- Filters over a cartesian product ------------------------------------------------

TEST_F(OptJoin, ARestrictionLinkingACartesianProductBecomesItsJoin) {
  // The indices follow the manager's list and not the identifiers. In the first case the
  // restriction s.amount > 5 comes first, so index 1 picks s.id = t.id, whose identifier is 0, as
  // the dump's "preds [0]" shows.
  const struct {
    const char* what;
    const char* where;
    V given;  // indices into the manager's predicates
    const char* want;
  } cases[] = {
      {"one linking predicate: no filter", "s.id = t.id and s.amount > 5", {1},
       "MERGE flags 0x00 keys 0.1/5/1.1 preds [0] tables 0/1 on [] unref 00\n"
       "  SCAN 0\n"
       "  SCAN 1\n"},
      {"two: only the first joins", "s.id = t.id and s.amount > t.id", {0, 1},
       "FILTER preds [1] classes [2] qsns [] tin 1 flags 0\n"
       "  MERGE flags 0x00 keys 0.1/5/1.1 preds [0] tables 0/1 on [] unref 00\n"
       "    SCAN 0\n"
       "    SCAN 1\n"},
      // The key pair reads outer against inner: t.id < s.amount is s.amount > t.id.
      {"written inner side first", "t.id < s.amount and s.amount > 5", {1},
       "MERGE flags 0x00 keys 0.3/6/1.1 preds [0] tables 0/1 on [] unref 00\n"
       "  SCAN 0\n"
       "  SCAN 1\n"},
      {"an expression over both sides is not taken", "s.id = s.amount + t.id and s.amount > 5", {1},
       "FILTER preds [0] classes [2] qsns [] tin 1 flags 0\n"
       "  MERGE flags 0x08 keys 0.1/5/1.1 preds [] tables 0/1 on [] unref 00\n"
       "    SCAN 0\n"
       "    SCAN 1\n"},
  };
  // The statement is built anew for each case, because taking a predicate rewrites the merge
  // record and changes the state kept in the manager.
  for (const auto& c : cases) {
    build(std::string("select s.id, t.name from orders s, customers t where ") + c.where);
    // The manager's order: restrictions first, then joins.
    std::vector<PREDID> all;
    int64_t* ids = nullptr;
    const int64_t n = GetAllPredicates(pm(), &ids, 0);
    all.assign(ids, ids + n);
    // Merged without predicates, the two scans give a cartesian product on their first columns.
    // That is the input whose placeholder key the filter may replace.
    QEP_t* cp = merge(tree(leaf(0), leaf(1)), {});
    std::vector<PREDID> given;
    for (int64_t i : c.given) given.push_back(all[static_cast<size_t>(i)]);
    QEP_t* top = filter(cp, given);
    EXPECT_EQ(show(top), c.want) << c.what;
    // This holds for both outcomes: a new filter on top, or the merge whose key has just changed.
    EXPECT_EQ(top->bCosted, 1) << c.what;
  }
}

TEST_F(OptJoin, InstancesOfAPlan) {
  build("select s.id from orders s, customers t, customers u, orders v");
  // (filter over s) joined with (t joined with u); v in a materialized join.
  auto tables = [](QEP_t* m, TIN o, TIN i) {
    static_cast<MergeInfo_t*>(m->Data)->OuterTable = o;
    static_cast<MergeInfo_t*>(m->Data)->InnerTable = i;
    return m;
  };
  QEP_t* inner = tables(b_->join(access(1), access(2), 0, 1), 1, 2);
  QEP_t* plan = tables(b_->join(b_->filter(access(0), {}), inner, 0, 1), 0, 1);
  TIN members[] = {3};
  // The record and its member array live on the test's stack and are only pointed to by the node,
  // so they have to outlast the lookups below.
  JndxInfo_t j{};
  j.nTins = 1;
  j.aTins = members;
  QEP_t* mat = b_->node(optMAT_JOIN, &j, {plan});
  // Instance 2 sits in the nested join and is still found from the top. The materialized join
  // answers for its own member 3 as well as for the tables of its child, while instance 3 is
  // unknown to the plan beneath it.
  const struct {
    TIN tin, top;
    QEP_t* node;
    bool want;
  } cases[] = {
      {0, 0, access(0), true},   {1, 0, access(0), false}, {2, 0, plan, true},    {1, 0, plan, true},
      {3, 0, plan, false},       {3, 9, mat, true},        {2, 9, mat, true},     {0, 9, b_->filter(plan, {}), true},
      {3, 9, b_->filter(mat, {}), true},
      {3, 9, b_->filter(b_->filter(mat, {}), {}), false},  // through one filter only
  };
  for (const auto& c : cases) EXPECT_EQ(IsTinInPlan(c.tin, c.top, c.node), c.want) << c.tin << " " << c.top;
}

// ---- Evaluation order ----------------------------------------------------------------

TEST_F(OptJoin, PredicatesRunByClassThenSelectivityKeepingTheirGivenOrder) {
  build("select id from orders where amount > 5 and note is null and id <> 3 and id in (1, 2) and id = 7");
  const std::vector<PREDID> leaves = b_->leafPredicates(0);
  ASSERT_EQ(leaves.size(), 5u);
  // Looks a predicate up by its node tag and, for comparisons, its operator, so the test does not
  // depend on how the manager numbered the leaves. Other tags ignore op, which is why the IN list
  // passes 0. The result is -1 when nothing matches.
  auto leafOf = [&](XLONG tag, XLONG op) {
    for (PREDID p : leaves) {
      char* e = pred(p)->pcExpr;
      if (word(e, 0) == tag && (tag != semTAG_PREDEXPR || word(e, semPREDEXPR_op) == op)) return p;
    }
    return PREDID{-1};
  };
  // Classes 2, 0, 0, 0, 2; selectivities by hand.
  const PREDID gt = leafOf(1034, 6), isNull = leafOf(1034, 1), ne = leafOf(1034, 8), in = leafOf(1067, 0),
               eq = leafOf(1034, 5);
  shape(gt, 0.1, 0.0);
  shape(isNull, 0.5, 0.0);
  shape(ne, 0.2, 0.0);
  shape(in, 0.5, 0.0);
  shape(eq, 0.1, 0.0);
  // Class 0 goes first: ne at 0.2, then isNull and in, tied at 0.5 and so left in the order given.
  // Class 2 follows with gt and eq, tied at 0.1, also as given. A sort that is not stable could
  // fail here.
  QEP_t* f = filter(access(0), {gt, isNull, ne, in, eq}, 0);
  const optPredInfo_t* info = static_cast<optPredInfo_t*>(f->Data);
  EXPECT_EQ(V(info->aPredIds, info->aPredIds + 5), (V{ne, isNull, in, gt, eq}));
  EXPECT_EQ(V(info->aPredClass, info->aPredClass + 5), (V{0, 0, 0, 2, 2}));
  EXPECT_EQ(f->bCosted, 1);
  EXPECT_EQ(f->nChilds, 1);

  // FORCE_RESTRICTION_ORDER: by identifier, and no exchange even where it
  // pays. x is the more selective of two class-2 tests but dear a row: by
  // default y runs first.
  const PREDID x = std::min(gt, eq), y = std::max(gt, eq);
  // By plain arithmetic, x first costs about 100 a row, while y first costs 0.001 + 0.1 * 100 =
  // 10.001. Since x has the lower identifier, the cheap order {y, x} and the identifier order {x,
  // y} differ and the two modes can be told apart.
  shape(x, 0.05, 100.0);
  shape(y, 0.1, 0.001);
  f = filter(access(0), {x, y}, 0);
  info = static_cast<optPredInfo_t*>(f->Data);
  EXPECT_EQ(V(info->aPredIds, info->aPredIds + 2), (V{y, x}));
  // The default bits stay on and 0x80 is added, so nothing but the ordering rule differs between
  // the two filters.
  x_lJoinOptimizations = 0x657b | 0x80;
  f = filter(access(0), {x, y}, 0);
  info = static_cast<optPredInfo_t*>(f->Data);
  EXPECT_EQ(V(info->aPredIds, info->aPredIds + 2), (V{x, y}));
  // Given in a mixed order with the class-2 tests in front, so neither keeping the input order nor
  // sorting by class would be sure to give the ascending identifiers expected.
  f = filter(access(0), {eq, gt, in, isNull, ne}, 0);
  info = static_cast<optPredInfo_t*>(f->Data);
  std::vector<PREDID> ascending = leaves;
  std::sort(ascending.begin(), ascending.end());
  EXPECT_EQ(V(info->aPredIds, info->aPredIds + 5), ascending);
  // The class array runs parallel to the identifiers, so each class must have moved along with its
  // predicate.
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(info->aPredClass[i], info->aPredIds[i] == gt || info->aPredIds[i] == eq ? 2 : 0) << i;
}

TEST_F(OptJoin, ExpensiveNeighboursChangePlacesWhenThatIsCheaper) {
  build(
      "select id from orders where amount > (select max(id) from customers) and id = (select min(id) from customers)");
  // The call fills ids with the restrictions on instance 0. The count is asserted first, as the
  // two reads below need both entries.
  int64_t* ids = nullptr;
  ASSERT_EQ(GetRestrictionsOnTab(pm(), 0, &ids, 0), 2);
  const PREDID a = ids[0], b = ids[1];
  // b is more selective but costs far more a row: running a first is cheaper.
  const struct {
    double aTime, bTime;
    V want;
  } cases[] = {{0.001, 100.0, {a, b}}, {0.001, 0.001, {b, a}}};
  // Only b's time differs between the cases. At 100 a row, a first costs 0.001 + 0.5 * 100 =
  // 50.001 against about 100 for b first. At 0.001 each, b first costs 0.0011 against 0.0015, so
  // the more selective one leads.
  for (const auto& c : cases) {
    shape(a, 0.5, c.aTime);
    shape(b, 0.1, c.bTime);
    QEP_t* f = filter(access(0), {a, b}, 0);
    const auto* info = static_cast<optPredInfo_t*>(f->Data);
    EXPECT_EQ(V(info->aPredIds, info->aPredIds + 2), c.want) << c.bTime;
    EXPECT_EQ(V(info->aPredClass, info->aPredClass + 2), (V{4, 4})) << c.bTime;
    EXPECT_EQ(f->nChilds, 1);  // scalar subqueries are no children
  }
}

TEST_F(OptJoin, SubqueriesBecomeChildrenOncePerReference) {
  build(
      "select id from orders where exists (select * from customers) or exists (select * from customers c where c.id = "
      "3)");
  int64_t* ids = nullptr;
  ASSERT_EQ(GetRestrictionsOnTab(pm(), 0, &ids, 0), 1);
  const PREDID p = ids[0];
  // Two subqueries under one OR make a single predicate of class 5 with two children. The first
  // EXISTS carries subquery number 1 and the second number 0, hence qsns [1 0], with the scans of
  // instances 1 and 3 in that same order.
  QEP_t* f = filter(access(0), {p});
  EXPECT_EQ(show(f),
            "FILTER preds [0] classes [5] qsns [1 0] tin 0 flags 0\n"
            "  SCAN 0\n"
            "  SUBQUERY scope 1\n"
            "    SCAN 1\n"
            "  SUBQUERY scope 1\n"
            "    SCAN 3\n");
  // The second EXISTS made to name the first one's subquery as well.
  char* e = pred(p)->pcExpr;
  // Word 2 of the OR node links to its second operand. The tag and the first operand's subquery
  // number are asserted before the write, so that the patch is known to land in an EXISTS node.
  char* second = linked(e, 2);
  ASSERT_EQ(word(second, 0), 2201);
  ASSERT_EQ(word(linked(e, 1), optPREDEXISTS_qsn), 1);
  opt::words(second)[optPREDEXISTS_qsn] = 1;
  f = filter(access(0), {p});
  EXPECT_EQ(f->nChilds, 3);
  EXPECT_EQ(V(static_cast<optPredInfo_t*>(f->Data)->aQSNs, static_cast<optPredInfo_t*>(f->Data)->aQSNs + 2), (V{1, 1}));
  // Children are counted by reference and not by distinct subquery: the filter still has three,
  // and the last two are the same plan node, shared and not copied.
  EXPECT_EQ(f->apstChildNodes[1], reinterpret_cast<QEP_t*>(b_->st().astSubQTab[1].pcPlan));
  EXPECT_EQ(f->apstChildNodes[2], f->apstChildNodes[1]);
}

TEST_F(OptJoin, AHavingFilterIsPostGroup) {
  build("select customer from orders group by customer having count(*) > 1");
  // The HAVING condition must be a group restriction for this test to mean anything; that class
  // accounts for both flags 1 and the "postgroup" mark in the dump.
  ASSERT_EQ(pred(0)->eClass, GROUP_RESTRICT);
  EXPECT_EQ(show(filter(access(0), {0})),
            "FILTER preds [0] classes [2] qsns [] tin 0 flags 1 postgroup\n"
            "  SCAN 0\n");
}

TEST_F(OptJoin, TheFilterInstanceIsFoundThroughOuterJoinMetaTables) {
  build("select s.id from orders s left join customers t on s.id = t.id and t.region = 'x'");
  // Instances 0 and 1 are the two tables and 2 is the meta table that stands for their outer join.
  ASSERT_TRUE(b_->st().astTables[2].sFlags & META_OUTERJOIN);
  const PREDID onT = 1;  // t.region = 'x', an ON restriction waiting for the join
  ASSERT_EQ(pred(onT)->eClass, JOIN_RESTRICT);
  const struct {
    const char* what;
    TIN given;
    ePredClass cls;
    TIN want;
  } cases[] = {
      {"its own table", -1, JOIN_RESTRICT, 1},
      {"a meta table: its first member", 2, JOIN_RESTRICT, 0},
      {"a meta table and a restriction: the restriction's table", 2, RESTRICTION, 1},
  };
  for (const auto& c : cases) {
    // The class is overwritten in place so that one predicate can be tried both ways. With the
    // meta table given, the join restriction yields the first member, 0, while the plain
    // restriction yields instance 1, which it is on.
    pred(onT)->eClass = c.cls;
    QEP_t* f = filter(access(1), {onT}, c.given);
    EXPECT_EQ(static_cast<optPredInfo_t*>(f->Data)->sTin, c.want) << c.what;
  }
}

// ---- Predicate classes ---------------------------------------------------------------

TEST_F(OptJoin, ClassesOfPredicates) {
  const struct {
    const char* what;
    const char* sql;
    bool filteringJoin;  // the first subquery's plan made a semijoin with its at-table
    int64_t want;
  } cases[] = {
      {"several subqueries",
       "select id from orders where exists (select * from customers) or exists (select * from customers)",
       false, 5},
      {"one subquery", "select id from orders where exists (select * from customers)", false, 4},
      {"one subquery that is a filtering join", "select id from orders where exists (select * from customers)", true,
       3},
      {"two columns", "select s.id from orders s, customers t where s.id < t.id", false, 2},
      {"a comparison with a constant", "select id from orders where id = 7", false, 2},
      {"a cheap one-column test", "select id from orders where note is null", false, 0},
      {"a list", "select id from orders where id in (1, 2, 3)", false, 0},
      {"a pattern", "select id from orders where note like 'a%'", false, 2},
  };
  for (const auto& c : cases) {
    build(c.sql);
    if (c.filteringJoin) {
      // Subquery 0's instances: its at-table 1, then customers 2.
      ASSERT_EQ(b_->st().astTables[1].u.TableId, 0) << c.what;
      // The scan that build stored for subquery 0 is replaced by a semijoin with the at-table on
      // its outer side. It is wrapped in a SUBQUERY node just as build does, so the classifier
      // meets the same shape of plan.
      QEP_t* j = b_->join(b_->scan(1), b_->scan(2), qepSEMIJOIN, 10);
      static_cast<MergeInfo_t*>(j->Data)->OuterTable = 1;
      static_cast<MergeInfo_t*>(j->Data)->InnerTable = 2;
      QEP_t* plan = j;
      PushSubQueryToQEP(&env_, b_->st().mobMemSrc, 1, 0, &plan);
      b_->st().astSubQTab[0].pcPlan = reinterpret_cast<XLONG>(plan);
      EXPECT_TRUE(OptSubqueryIsFilteringJoin(0, &info_));
    }
    int64_t* ids = nullptr;
    ASSERT_EQ(GetAllPredicates(pm(), &ids, 0) >= 1, true) << c.what;
    // The outermost block's predicate: the last of the manager's list holds the lowest qsn.
    PREDID p = -1;
    // The whole table is searched, since a subquery's own predicates are kept by the same manager
    // and must not be the ones classified.
    for (PREDID i = 0; i < pm()->NumPreds; i++)
      if (pred(i)->qsn == -1) p = i;
    ASSERT_GE(p, 0) << c.what;
    EXPECT_EQ(OptClassifyPred(&env_, &info_, p, pm()), c.want) << c.what;
  }
}

// Hand-made condition trees: nodes of words with relative links.
struct Tree {
  // The vector has its full size from the start and never grows, so the addresses handed out by
  // at() stay valid while further nodes are added. Unwritten words read as 0.
  std::vector<XLONG> w = std::vector<XLONG>(256, 0);
  size_t used = 0;
  // Returns the index of the node's first word and rounds the next free index up to a multiple of
  // 8. A node of 6 words at index 0 is therefore followed by one at index 8.
  size_t node(std::initializer_list<XLONG> words) {
    const size_t at = used;
    for (XLONG x : words) w[used++] = x;
    used = (used + 7) / 8 * 8;
    return at;
  }
  // A link is the distance in bytes from the start of the node that holds it, not from the link's
  // own word. From index 0 to 8 it is 64; from a parent at 16 back to a child at 8 it is -64, the
  // unsigned difference wrapping round to the negative word.
  void link(size_t from, size_t word, size_t to) { w[from + word] = static_cast<XLONG>((to - from) * 8); }
  char* at(size_t i) { return reinterpret_cast<char*>(&w[i]); }
  // The outer node is allocated first and the node it wraps after it, joined through word 4. The
  // column, constant and expression builders differ only in the tag of that inner node, which is
  // what the classifier has to look at.
  size_t column() {
    const size_t p = node({2105, 0, 0, 0, 0, 0});
    link(p, 4, node({2107, 0, 0}));
    return p;
  }
  size_t constant() {
    const size_t p = node({2105, 0, 0, 0, 0, 0});
    link(p, 4, node({1043, 0, 0}));
    return p;
  }
  size_t expression() {
    const size_t p = node({2105, 0, 0, 0, 0, 0});
    link(p, 4, node({2109, 0, 0}));
    return p;
  }
  // The operator sits in word 3 and the operands are linked from words 1 and 2. An r of 0 is no
  // null link but index 0: in the null tests it points back at the first node built, the column
  // itself.
  size_t compare(XLONG op, size_t l, size_t r) {
    const size_t p = node({1034, 0, 0, op, 0, 0});
    link(p, 1, l);
    link(p, 2, r);
    return p;
  }
  size_t range(bool single, XLONG flags) {
    // A single-value range links both bounds to the same constant node. Two bounds get a node each
    // with equal words, so it is the identity of the node that tells the two apart here.
    const size_t lo = constant(), hi = single ? lo : constant();
    const size_t p = node({2146, 0, 0, 0, 0, flags, 0});
    link(p, 3, lo);
    link(p, 4, hi);
    return p;
  }
  size_t unary(XLONG tag, size_t operand) {
    const size_t p = node({tag, 0, 0});
    // A boolean clause keeps its operand in word 2 where the other one-operand nodes use word 1.
    link(p, tag == semTAG_BOOL_EXPR ? 2 : 1, operand);
    return p;
  }
  size_t either(size_t a, size_t b) {
    const size_t p = node({1029, 0, 0});
    link(p, 1, a);
    link(p, 2, b);
    return p;
  }
  // Just the left operand is linked, with no list elements, so the class of a list is shown to
  // follow from what stands on its left.
  size_t inList(size_t left) {
    const size_t p = node({1067, 0, 0, 1056, 0, 0});
    link(p, 1, left);
    return p;
  }
};

TEST(OptClasses, OneColumnPredicates) {
  envblock env{};
  const struct {
    const char* what;
    // The lambdas capture nothing and so convert to plain function pointers, which lets each case
    // build its condition in the tree it is handed.
    size_t (*make)(Tree&);
    int64_t want;
  } cases[] = {
      {"= null of a column", [](Tree& t) { return t.compare(1, t.column(), 0); }, 0},
      {"!= of a column and a constant", [](Tree& t) { return t.compare(8, t.column(), t.constant()); }, 0},
      {"!= of an expression", [](Tree& t) { return t.compare(8, t.expression(), t.constant()); }, 2},
      {"NOT IN", [](Tree& t) { return t.compare(1057, t.column(), t.constant()); }, 0},
      {"a pattern", [](Tree& t) { return t.compare(11, t.column(), t.constant()); }, 2},
      {"not a pattern", [](Tree& t) { return t.compare(12, t.column(), t.constant()); }, 2},
      {"<", [](Tree& t) { return t.compare(7, t.column(), t.constant()); }, 2},
      {"a single-value range", [](Tree& t) { return t.range(true, 0); }, 0},
      {"a range of two bounds", [](Tree& t) { return t.range(false, 0); }, 1},
      {"a single value without a low bound", [](Tree& t) { return t.range(true, 0x08); }, 1},
      {"a single value without a high bound", [](Tree& t) { return t.range(true, 0x80); }, 1},
      {"NOT of a cheap test", [](Tree& t) { return t.unary(1125, t.compare(2, t.column(), 0)); }, 0},
      {"OR takes the dearer", [](Tree& t) { return t.either(t.range(true, 0), t.range(false, 0)); }, 1},
      {"OR of OR",
       [](Tree& t) {
         // The dear comparison sits one OR deeper than the cheap ranges, so the maximum has to be
         // carried up through both levels: 0 against max(0, 2) gives 2.
         return t.either(t.range(true, 0), t.either(t.range(true, 0), t.compare(6, t.column(), t.constant())));
       },
       2},
      {"a list of a column", [](Tree& t) { return t.inList(t.column()); }, 0},
      {"a list of an expression", [](Tree& t) { return t.inList(t.expression()); }, 2},
      {"a boolean clause around a range", [](Tree& t) { return t.unary(2108, t.range(false, 0)); }, 1},
      {"any other node", [](Tree& t) { return t.node({2201, 0}); }, 0},
  };
  for (const auto& c : cases) {
    // Each case gets an empty tree, as the comparisons written with operand 0 rely on their column
    // being at index 0.
    Tree t;
    const size_t root = c.make(t);
    EXPECT_EQ(OptClassifyOneColPred(&env, t.at(root)), c.want) << c.what;
  }
  Tree t;
  EXPECT_EQ(OptCheckForColOrConst(&env, t.at(t.column())), 1);
  EXPECT_EQ(OptCheckForColOrConst(&env, t.at(t.node({140, 0, 0, 0}))), 1);
  EXPECT_EQ(OptCheckForColOrConst(&env, t.at(t.expression())), 0);
  EXPECT_FALSE(OptMatchWithLeadingWildCard(&env, t.at(t.compare(11, t.column(), t.constant()))));
  EXPECT_FALSE(OptPredStickToTable(nullptr, 0));
  // One array is read at two lengths: the first two classes, 0 and 1, count as filtering, and the
  // third entry, 2, spoils the answer once sPreds includes it.
  int64_t classes[] = {0, 1, 2};
  optPredInfo_t f{};
  f.aPredClass = classes;
  f.sPreds = 2;
  EXPECT_TRUE(OptFilterOnlyHasFilteringPreds(&f));
  f.sPreds = 3;
  EXPECT_FALSE(OptFilterOnlyHasFilteringPreds(&f));
}

// ---- Merge joins ---------------------------------------------------------------------

TEST_F(OptJoin, JoinPredicatesGiveKeyPairsWithTheRightSubplansColumnInner) {
  // Built flat, so that the three conditions arrive as three separate join predicates.
  build("select s.id from orders s, customers t where s.id = t.id and s.amount < t.id and s.customer = t.region", true);
  int64_t* ids = nullptr;
  ASSERT_EQ(Get_Tab1_Tab2_Joins(pm(), 0, 1, &ids, 0), 3);
  const std::vector<PREDID> joins(ids, ids + 3);
  // Deliberately not in the manager's order: key k of the merge must belong to predicate k as
  // given. With {2, 0, 1}, the first pair is customer = region, then the identifiers, then amount
  // < id.
  const std::vector<PREDID> given = {joins[2], joins[0], joins[1]};
  QEP_t* m = merge(tree(leaf(0), leaf(1)), given);
  EXPECT_EQ(given, (std::vector<PREDID>{2, 0, 1}));
  EXPECT_EQ(show(m),
            "MERGE flags 0x00 keys 0.2/5/1.3 0.1/5/1.1 0.3/7/1.1 preds [2 0 1] tables 0/1 on [] unref 01\n"
            "  SCAN 0\n"
            "  SCAN 1\n");
  const auto* mi = static_cast<MergeInfo_t*>(m->Data);
  // Checked per key because outer and inner must hold for every pair, not just the first. A taken
  // predicate is also marked -2, which keeps it from being applied a second time above the join.
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(cst()[mi->aOuterKeys[k]].shInstanceNum, 0) << k;
    EXPECT_EQ(cst()[mi->aInnerKeys[k]].shInstanceNum, 1) << k;
    EXPECT_EQ(covered(given[static_cast<size_t>(k)]), -2) << k;
  }
  EXPECT_EQ(V(mi->pasOp, mi->pasOp + 3), (V{5, 5, 7}));
  EXPECT_EQ(mi->sPrefilteredIndex, -1);
  EXPECT_EQ(mi->bPreGroupJoin, 1);
  EXPECT_EQ(mi->pstColSymTab, cst());
  EXPECT_FALSE(TablesetNotEmpty(&mi->TabsWithoutDupRows));
}

TEST_F(OptJoin, OperatorsReadOuterKeyAgainstInnerKey) {
  build("select s.id from orders s, customers t where s.id = t.id and t.id > s.amount");
  int64_t* ids = nullptr;
  ASSERT_EQ(Get_Tab1_Tab2_Joins(pm(), 0, 1, &ids, 0), 2);
  const std::vector<PREDID> joins(ids, ids + 2);
  // The two predicates are told apart by operator, so the test holds whichever one the manager
  // lists first.
  const PREDID eq = pred(joins[0])->eOp == 5 ? joins[0] : joins[1];
  const PREDID gt = eq == joins[0] ? joins[1] : joins[0];
  EXPECT_EQ(show(merge(tree(leaf(0), leaf(1)), {eq, gt})),
            "MERGE flags 0x00 keys 0.1/5/1.1 0.3/7/1.1 preds [" + std::to_string(eq) + " " + std::to_string(gt) +
                "] tables 0/1 on [] unref 01\n"
                "  SCAN 0\n"
                "  SCAN 1\n");
  // The mirrored operator, 7 for s.amount < t.id, lives in the merge record alone. The shared
  // predicate still reads 6, and code that uses it must look at which side its columns are on.
  EXPECT_EQ(pred(gt)->eOp, 6);  // the predicate keeps its written operator
}

TEST_F(OptJoin, AKeyOfAnOuterJoinMemberInTheRightSubplanIsInner) {
  build("select u.id from customers u, orders s left join customers t on s.id = t.id where u.id = t.id");
  ASSERT_TRUE(b_->st().astTables[3].sFlags & META_OUTERJOIN);
  const PREDID p = 0;  // u.id = t.id: its hiCol is t's
  ASSERT_EQ(cst()[pred(p)->hiCol].shInstanceNum, 2);
  // The meta table's access: a merge of its members.
  QEP_t* inner = b_->join(access(1), access(2), qepOUTERPRESERVED, 100);
  cost(inner, 2.0, 100);
  b_->st().astTables[3].pstAccess = inner;
  // The right subplan is the meta table 3, yet the record names 2: the inner table is the member
  // that owns the key column. The nested record shows 0/0 because its tables were not set by hand.
  EXPECT_EQ(show(merge(tree(leaf(0), leaf(3)), {p})),
            "MERGE flags 0x00 keys 0.1/5/2.1 preds [0] tables 0/2 on [] unref 00\n"
            "  SCAN 0\n"
            "  MERGE flags 0x02 keys preds [] tables 0/0 on [] unref 00\n"
            "    SCAN 1\n"
            "    SCAN 2\n");
}

TEST_F(OptJoin, ACartesianProductJoinsTheFirstColumnsOfItsLeftmostReferencedTables) {
  build("select s.amount, t.name, u.region from orders s, customers t, customers u");
  const CSN sFirst = b_->st().astTables[0].csnStart, tFirst = b_->st().astTables[1].csnStart,
            uFirst = b_->st().astTables[2].csnStart;
  // The counts are saved beforehand because choosing a column as a key adds a reference to it in
  // the shared symbol table. Each chosen column must go up by exactly one.
  const int64_t sRefs = cst()[sFirst].sRefs, tRefs = cst()[tFirst].sRefs, uRefs = cst()[uFirst].sRefs;
  QEP_t* m = merge(tree(leaf(0), leaf(1)), {});
  EXPECT_EQ(show(m), "MERGE flags 0x08 keys " + col(sFirst) + "/5/" + col(tFirst) +
                         " preds [] tables 0/1 on [] unref 00\n  SCAN 0\n  SCAN 1\n");
  EXPECT_EQ(cst()[sFirst].sRefs, sRefs + 1);
  EXPECT_EQ(cst()[tFirst].sRefs, tRefs + 1);
  // Down the left side to its right leaf when that side's left is unreferenced.
  JoinPlan* left = tree(leaf(0), leaf(2));
  // The left operand is itself a join of 0 and 2. With its left side marked unreferenced, the
  // search passes over instance 0 and takes the first column of instance 2.
  left->bLeftUnreferenced = 1;
  CSN* outer = nullptr;
  CSN* innerKeys = nullptr;
  EXPECT_EQ(GetMJKeys(&env_, tree(left, leaf(1)), nullptr, 0, b_->st().mobMemSrc, &info_, &outer, &innerKeys), 1);
  EXPECT_EQ(outer[0], uFirst);
  EXPECT_EQ(innerKeys[0], tFirst);
  EXPECT_EQ(cst()[uFirst].sRefs, uRefs + 1);
  // An instance without column symbols: nothing to join on.
  OptimizerInfo_t none = info_;
  none.nColumns = 0;
  Analysis a = attempt([&] { GetCPColRef(&env_, leaf(0), &none); });
  EXPECT_EQ(a.raised, -213);
  EXPECT_EQ(a.sqlstate, "0A000");
}

TEST_F(OptJoin, OnRestrictionsOfTheJoin) {
  // A LEFT JOIN with a join predicate and a restriction on its inner table.
  build("select s.id from orders s left join customers t on s.id = t.id and t.region = 'x'");
  ASSERT_EQ(pred(1)->eClass, JOIN_RESTRICT);
  // The join predicate becomes the key and the restriction goes to the ON list. Both are marked
  // covered, so no filter above will test them again, which for an outer join could drop the rows
  // it preserves.
  EXPECT_EQ(show(merge(tree(leaf(0), leaf(1)), {0})),
            "MERGE flags 0x02 keys 0.1/5/1.1 preds [0] tables 0/1 on [1] unref 01\n  SCAN 0\n  SCAN 1\n");
  EXPECT_EQ(covered(0), -2);
  EXPECT_EQ(covered(1), -2);

  // Only a restriction on the inner table: a cartesian left outer join.
  build("select s.id from orders s left join customers t on t.region = 'x'");
  const CSN sFirst = b_->st().astTables[0].csnStart, tFirst = b_->st().astTables[1].csnStart;
  const std::string keys = col(sFirst) + "/5/" + col(tFirst);
  // 0x0a is the outer join's 0x02 together with the cartesian product's 0x08: the key is only the
  // pair of first columns, and the ON list holds the real condition.
  EXPECT_EQ(show(merge(tree(leaf(0), leaf(1)), {})),
            "MERGE flags 0x0a keys " + keys + " preds [] tables 0/1 on [0] unref 01\n  SCAN 0\n  SCAN 1\n");
  // Once covered it is not taken again; a forced semijoin takes none (and
  // is marked a semijoin).
  RestoreCoveredInComponent(pm());
  EXPECT_EQ(show(merge(tree(leaf(0), leaf(1)), {}, 0, true)),
            "MERGE flags 0x18 keys " + keys + " preds [] tables 0/1 on [] unref 00\n  SCAN 0\n  SCAN 1\n");
  EXPECT_EQ(covered(0), 0);

  // Outside the join tree: not attached.
  build("select s.id from orders s left join customers t on t.region = 'x', customers u");
  // The tree joins instances 0 and 3, while the ON restriction is on instance 1. It has to wait
  // for the merge that brings that instance in.
  EXPECT_EQ(static_cast<MergeInfo_t*>(merge(tree(leaf(0), leaf(3)), {})->Data)->nOnIds, 0);

  // An inner join's restriction on one table is an ordinary restriction.
  build("select s.id from orders s join customers t on s.id = t.id and t.region = 'x'");
  int64_t* ids = nullptr;
  EXPECT_EQ(GetRestrictionsOnTab(pm(), 1, &ids, 0), 1);
  EXPECT_EQ(static_cast<MergeInfo_t*>(merge(tree(leaf(0), leaf(1)), {0})->Data)->nOnIds, 0);
}

TEST_F(OptJoin, JoinTypesAndTheMergeRecordsKind) {
  build("select s.id from orders s, customers t where s.id = t.id");
  const struct {
    int64_t type, want;
  } types[] = {{2203, 1}, {2205, 2}, {2208, 4}, {2207, 0}, {0, 0}, {2300, 0}};
  const PREDID p = 0;
  for (const auto& t : types) {
    // The type is set directly in the predicate, so each value can be tried without a statement
    // that produces it.
    pred(p)->eTypeOfJoin = t.type;
    EXPECT_EQ(optJoinType(pm(), &p, 1), t.want) << t.type;
  }
  EXPECT_EQ(optJoinType(pm(), nullptr, 0), 0);
  for (int64_t bad : {2204, 2206}) {
    pred(p)->eTypeOfJoin = bad;
    // A death test runs its statement in a child process, so the abort leaves this process and its
    // state to go on with the record checks below.
    EXPECT_DEATH(optJoinType(pm(), &p, 1), "0") << bad;
  }

  CSN l[] = {csn(0, 1)}, r[] = {csn(1, 1)};
  int64_t ops[] = {5};
  PREDID preds[] = {p};
  // When several kinds are asked for, 0x01 wins over 0x04 and 0x04 over 0x02: 0x05 gives 0x01 and
  // 0x06 gives 0x04. Having no predicates adds 0x08 only to a plain join, and a key flag of 0x08
  // is stored as 0x20, so 0x09 becomes 0x21.
  const struct {
    int64_t keyFlags;
    bool withPreds;
    int64_t want;
  } kinds[] = {{0x01, true, 0x01}, {0x05, true, 0x01}, {0x04, true, 0x04}, {0x06, true, 0x04}, {0x02, true, 0x02},
               {0x00, true, 0x00}, {0x00, false, 0x08}, {0x02, false, 0x02}, {0x08, true, 0x20}, {0x09, false, 0x21}};
  JoinPlan* jp = tree(leaf(0), leaf(1));
  // Set on one side only, so that the record's two flags show whether they were copied from the
  // matching sides.
  jp->bRightUnreferenced = 1;
  for (const auto& k : kinds) {
    const MergeInfo_t* m = optInitMergeInfo(&env_, b_->st().mobMemSrc, jp, l, r, 1, k.keyFlags,
                                            k.withPreds ? preds : nullptr, &info_, ops, 0, nullptr);
    EXPECT_EQ(m->sFlags, k.want) << k.keyFlags << " " << k.withPreds;
    EXPECT_EQ(m->OuterTable, 0);
    EXPECT_EQ(m->InnerTable, 1);
    EXPECT_EQ(m->bLeftUnreferenced, 0);
    EXPECT_EQ(m->bRightUnreferenced, 1);
  }
}

TEST_F(OptJoin, SimpleEquiJoins) {
  build("select s.id from orders s, customers t, customers u where s.id = t.id + u.id and s.id = t.id + 1");
  // With two predicates, numbered 0 and 1, finding one gives the other as 1 minus it.
  const PREDID threeTables = pred(0)->nPredTins == 3 ? 0 : 1, expression = 1 - threeTables;
  EXPECT_FALSE(IsRestrSimpleEquiJoin(&info_, 1, &threeTables, true));
  EXPECT_FALSE(IsRestrSimpleEquiJoin(&info_, 1, &expression, true));
  build("select s.id from orders s, customers t where s.id = t.id and s.id <> t.id");
  const PREDID eq = pred(0)->eOp == 5 ? 0 : 1, ne = 1 - eq, minus = -1;
  const PREDID both[] = {eq, ne};
  // A null array is refused, while an empty list with an array passes. One != is enough to spoil a
  // list unless it is allowed, and an identifier of -1 names no predicate and is refused.
  const struct {
    const char* what;
    int64_t n;
    const PREDID* preds;
    bool nequalsOk, want;
  } cases[] = {
      {"no array", 0, nullptr, true, false},  {"no predicates", 0, &eq, false, true},
      {"=", 1, &eq, false, true},             {"!=", 1, &ne, false, false},
      {"!= allowed", 1, &ne, true, true},     {"= and !=", 2, both, false, false},
      {"= and != allowed", 2, both, true, true}, {"-1", 1, &minus, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRestrSimpleEquiJoin(&info_, c.n, c.preds, c.nequalsOk), c.want) << c.what;
  build("select s.id from orders s, customers t where s.id < t.id");
  const PREDID lt = 0;
  // Allowing != does not let other comparisons through: < is refused even then.
  EXPECT_FALSE(IsRestrSimpleEquiJoin(&info_, 1, &lt, true));
}

// ---- Orientation ---------------------------------------------------------------------

TEST_F(OptJoin, SubplansAreSwappedWhenTheFirstPredicateStartsOnTheRight) {
  const struct {
    const char* where;
    bool swapped;
  } cases[] = {{"", false}, {" where s.id = t.id", false}, {" where t.id = s.id", true}};
  for (const auto& c : cases) {
    build(std::string("select s.id from orders s, customers t") + c.where);
    JoinPlan* l = leaf(0);
    JoinPlan* r = leaf(1);
    JoinPlan* jp = tree(l, r);
    // Only the left flag is set, so the test can follow it to the other side when the operands
    // change places.
    jp->bLeftUnreferenced = 1;
    QEP_t* left = access(0);
    QEP_t* right = access(1);
    const PREDID p = 0;
    const PREDID* preds = *c.where ? &p : nullptr;
    // Asked before the swap, because the swap turns jp round and the answer would then be
    // different.
    EXPECT_EQ(BuildPlanCheckLeftAndRight(&env_, jp, preds, &info_), !c.swapped) << c.where;
    // The tree's operands, the two access paths and the unreferenced flags have to move together;
    // if one stayed behind, the merge would read one table's key from the other's scan. Without a
    // predicate there is nothing to orient by and all stay.
    BuildPlanCheckAndSwapLeftAndRight(&env_, jp, &left, &right, preds, &info_);
    EXPECT_EQ(left, c.swapped ? access(1) : access(0)) << c.where;
    EXPECT_EQ(right, c.swapped ? access(0) : access(1)) << c.where;
    EXPECT_EQ(jp->SubplanL, c.swapped ? r : l) << c.where;
    EXPECT_EQ(jp->bLeftUnreferenced, c.swapped ? 0 : 1) << c.where;
    EXPECT_EQ(jp->bRightUnreferenced, c.swapped ? 1 : 0) << c.where;
    if (!*c.where) continue;
    // Oriented, the merge's first key is the left operand's.
    QEP_t* m = BuildMergeJoin(&env_, jp, left, right, &p, 1, 0, b_->st().mobMemSrc, &info_, false);
    EXPECT_EQ(static_cast<MergeInfo_t*>(m->Data)->OuterTable, c.swapped ? 1 : 0) << c.where;
    // The check raises an error on a mismatch, so returning is the whole result.
    BuildPlanAssertLeftAndRight(&env_, jp, m, &info_);
  }
}

// A merge asked with its subplans in the predicate's reverse order orients
// them itself: the first key is the left operand's, on the outer side.
TEST_F(OptJoin, AMergeOfUnorientedSubplansOrientsThem) {
  build("select s.id from orders s, customers t where t.id = s.id");
  JoinPlan* jp = tree(leaf(0), leaf(1));
  const PREDID p = 0;
  // The access paths are handed over in the tree's order, 0 then 1, and come out as children in
  // the opposite one. Since jp is turned too, a caller must not rely on the sides it had before
  // the call.
  QEP_t* m = BuildMergeJoin(&env_, jp, access(0), access(1), &p, 1, 0, b_->st().mobMemSrc, &info_, false);
  const auto* mi = static_cast<MergeInfo_t*>(m->Data);
  EXPECT_EQ(mi->OuterTable, 1);
  EXPECT_EQ(mi->InnerTable, 0);
  EXPECT_EQ(m->apstChildNodes[0], access(1));
  EXPECT_EQ(m->apstChildNodes[1], access(0));
  EXPECT_EQ(jp->SubplanL->Table, 1);
  BuildPlanAssertLeftAndRight(&env_, jp, m, &info_);
}

TEST_F(OptJoin, FlippingAMergeTwiceRestoresIt) {
  build("select s.id from orders s, customers t where s.id = t.id");
  JoinPlan* jp = tree(leaf(0), leaf(1));
  QEP_t* m = merge(jp, {0});
  auto* mi = static_cast<MergeInfo_t*>(m->Data);
  // The flags are set on one side only; equal flags on both sides would hide a flip that forgot to
  // exchange them.
  mi->bLeftUnique = 1;
  mi->bRightUnreferenced = 1;
  jp->bRightUnreferenced = 1;
  // A copy by value taken before the first flip. The later memcmp covers the record's own bytes,
  // so the arrays it refers to are compared by address and not by content.
  const MergeInfo_t before = *mi;
  QEP_t* const c0 = m->apstChildNodes[0];
  JoinPlan* const l = jp->SubplanL;
  JoinNodeFlipChildren(&env_, jp, m, &info_, nullptr);
  // Keys, table numbers and unreferenced marks have all changed sides, while the operator stays 5,
  // equality being its own mirror image.
  EXPECT_EQ(show(m), "MERGE flags 0x00 keys 1.1/5/0.1 preds [0] tables 1/0 on [] unref 10\n  SCAN 1\n  SCAN 0\n");
  EXPECT_EQ(mi->bRightUnique, 1);
  EXPECT_EQ(jp->SubplanR, l);
  EXPECT_EQ(jp->bLeftUnreferenced, 1);
  JoinNodeFlipChildren(&env_, jp, m, &info_, mi);
  EXPECT_EQ(std::memcmp(&before, mi, sizeof before), 0);
  EXPECT_EQ(m->apstChildNodes[0], c0);
  EXPECT_EQ(jp->SubplanL, l);
  EXPECT_EQ(jp->bRightUnreferenced, 1);
  // The preserved side of an outer or match join stays on the left.
  for (int64_t kind : {qepOUTERPRESERVED, qepMATCH}) {
    // Only the record's kind is changed; the flip must then leave children, table numbers and tree
    // untouched, since changing sides would preserve the wrong one.
    mi->sFlags = kind;
    JoinNodeFlipChildren(&env_, jp, m, &info_, nullptr);
    EXPECT_EQ(m->apstChildNodes[0], c0) << kind;
    EXPECT_EQ(mi->OuterTable, 0) << kind;
    EXPECT_EQ(jp->SubplanL, l) << kind;
  }
}

TEST_F(OptJoin, TheConsistencyChecksAcceptAtTablesAndCatchCrossedSides) {
  build("select id from orders o where exists (select * from customers c where c.id = o.id)");
  // The subquery's instances: its at-table 1 and customers 2.
  ASSERT_EQ(b_->st().astTables[1].u.TableId, 0);
  JoinPlan* jp = tree(leaf(1), leaf(2));
  QEP_t* m = b_->join(access(1), access(2), 0, 10);
  auto* mi = static_cast<MergeInfo_t*>(m->Data);
  // Both keys are columns of instance 2, so whichever side the at-table is on has a key that is
  // not its own. That is the mismatch the check has to let pass.
  CSN outer[] = {csn(2, 1)}, inner[] = {csn(2, 1)};
  PREDID preds[] = {0};
  mi->sNumKeys = 1;
  mi->aOuterKeys = outer;
  mi->aInnerKeys = inner;
  mi->aPredIds = preds;
  mi->OuterTable = 1;  // an at-table: either key is accepted
  mi->InnerTable = 2;
  BuildPlanAssertLeftAndRight(&env_, jp, m, &info_);
  mi->OuterTable = 2;
  mi->InnerTable = 1;
  outer[0] = csn(2, 1);
  // Without a join tree, the check has the merge record alone to go by.
  BuildPlanAssertLeftAndRight(&env_, nullptr, m, &info_);
  // No at-table and the key of the other side: an internal error.
  build("select s.id from orders s, customers t where s.id = t.id");
  QEP_t* j = merge(tree(leaf(0), leaf(1)), {0});
  // The outer key still belongs to instance 0, so the record now contradicts itself.
  static_cast<MergeInfo_t*>(j->Data)->OuterTable = 1;
  std::string r = planCheckRaised(&env_, [&] { BuildPlanAssertLeftAndRight(&env_, nullptr, j, &info_); });
  EXPECT_TRUE(isPlanCheck(r, "OuterTable")) << r;
  // Put back, so that the next call gets past the test of the table numbers and reaches the one on
  // the children.
  static_cast<MergeInfo_t*>(j->Data)->OuterTable = 0;
  // A child scanning a table of the other side.
  JoinPlan* crossed = tree(leaf(1), leaf(0));
  r = planCheckRaised(&env_, [&] { BuildPlanAssertLeftAndRight(&env_, crossed, j, &info_); });
  EXPECT_TRUE(isPlanCheck(r, "!TablesetIsIn(OtherSideTables")) << r;
  TABLESET right;
  TablesetInit(&right);
  TablesetSetTable(&right, 1);
  // The scan of instance 0 now lies beneath a filter and must still be noticed: the side is said
  // to hold 1, the other side holds 0.
  QEP_t* f = filter(access(0), {0}, 0);
  r = planCheckRaised(&env_, [&] { BuildPlanAssertQepTabs(&env_, f, &right, &crossed->SubplanR->Tables); });
  EXPECT_TRUE(isPlanCheck(r, "!TablesetIsIn(OtherSideTables")) << r;
}

// ---- Join nodes ----------------------------------------------------------------------

// Join node words (after opcode and statistics).
constexpr size_t kJTravs = 2, kJOutr = 3, kJKeys = 4, kJFlags = 5, kJThread = 6, kJLSub = 7, kJRSub = 8, kJKey = 9;

// For tests that emit a join node. The order is build, then the plan by merge or filter, then
// ready, then EmitNjoin, which changes the table entries as it goes.
class OptNjoin : public OptJoin {
 protected:
  // The plan-building state as the block has it when its joins are emitted.
  void ready() {
    b_->prepare(q_, word(q_, semQUERY_nProjFields));
    b_->st().lCompileState = 1;
    env_.xactive = &user_;
    // Reset for each build; a test that wants another value has to set it after ready.
    user_.CompoundJoin = 0;
  }
  PREDID joinPred() {
    for (PREDID id = 0; id < pmGetNumPreds(pm()); id++)
      if (pred(id)->nPredTins == 2) return id;
    return -1;
  }
  TableInfo_t& tab(TIN t) { return b_->st().astTables[t]; }
  // Reads back the emitted node at this offset as plain words, so the layout is checked apart from
  // the structures the executors map onto it.
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  static MergeInfo_t* mi(QEP_t* j) { return static_cast<MergeInfo_t*>(j->Data); }
  // Follows the chain of instances that are read together. A test sees it grow as instances are
  // joined.
  V group(TIN t) {
    V v;
    for (const stCorrTin* c = tab(t).pstCorrTin; c; c = c->pstNext) v.push_back(c->sTin);
    return v;
  }
  // The words after the key pairs of a node of n keys.
  static V tail(const V& w, int64_t n) { return V(w.begin() + static_cast<long>(kJKey + 7 * n), w.end()); }
};

TEST_F(OptNjoin, FirstJoinOfTwoFreshInstances) {
  build("select s.id, t.name from orders s, customers t where s.id = t.id");
  QEP_t* j = merge(tree(leaf(0), leaf(1)), {joinPred()});
  ready();
  const optPlanInfo_t& st = b_->st();
  // Copies and not references: emitting gives the instances new offsets and a new selection, and
  // the key must hold the values from before.
  const TableInfo_t s0 = tab(0), t0 = tab(1);
  ASSERT_EQ(s0.lMetaAttOff, 0);
  const int64_t off = EmitNjoin(&env_, &b_->st(), j);
  const V w = code(off);
  ASSERT_EQ(w.size() * 8, 224u);  // 20 fixed words, 7 of the key, one reserved
  EXPECT_EQ(w[0], QEP_OP_JOIN);
  EXPECT_EQ(V(w.begin() + kJTravs, w.begin() + kJKey), (V{0, 0, 1, 1, w[kJThread], 0, 0}));
  // 112 bytes are 16 * (2 + 0 + 5) with no instance carried along. The join that carries one has
  // 16 more.
  EXPECT_EQ(b_->threadMember(w[kJThread]), std::make_pair(int64_t{QEP_OP_JOIN}, int64_t{112}));
  const semCST_t& sid = cst()[csn(0, 1)];
  const semCST_t& tid = cst()[csn(1, 1)];
  // The two leading zeros are where expression nodes would be linked; plain columns need none.
  // After them come the attribute words, the operator and each side's selection.
  EXPECT_EQ(V(w.begin() + kJKey, w.begin() + kJKey + 7),
            (V{0, 0, sid.lAttOff, tid.lAttOff, 1281, s0.lCurSel, t0.lCurSel}));
  // No ON chain, no multi-operations; new meta and foreign-key words.
  const V words = tail(w, 1);
  EXPECT_EQ(V(words.begin(), words.begin() + 3), (V{0, 0, 0}));
  EXPECT_EQ(words[3], tab(0).lMetaAttOff);
  EXPECT_EQ(words[4], tab(1).lMetaAttOff);
  EXPECT_EQ(V(words.begin() + 5, words.begin() + 7), (V{513, 513}));
  EXPECT_EQ(words[7], tab(0).lFkAttOff);
  EXPECT_EQ(words[8], tab(1).lFkAttOff);
  EXPECT_EQ(words[10], 0);  // no traverse node
  // Five words are newly reserved, of 8 bytes each. They are compared pairwise because two uses
  // sharing one word would overwrite each other at run time.
  V made = {words[3], words[4], words[7], words[8], words[9]};
  for (size_t i = 0; i < made.size(); i++) {
    EXPECT_EQ(b_->threadMember(made[i]).second, 8) << i;
    for (size_t k = 0; k < i; k++) EXPECT_NE(made[i], made[k]);
  }
  EXPECT_EQ(tab(0).sJoin, 1);
  EXPECT_EQ(tab(1).sJoin, 1);
  // The inner instance is read through the outer one's words from now on.
  EXPECT_EQ(group(0), (V{0, 1}));
  EXPECT_EQ(tab(1).pstCorrTin, tab(0).pstCorrTin);
  // The inner instance takes over the selection the outer one already had, so the comparison is
  // with the copy made before emitting.
  EXPECT_EQ(tab(1).lCurSel, s0.lCurSel);
  EXPECT_EQ(tab(1).lJoinAttOff, tab(0).lJoinAttOff);

  // The executors' mapper reads the record meant.
  qepNjso* r = b_->mapBack(off)->op.pstNjso;
  EXPECT_EQ(r->sNtravs, 0);
  EXPECT_EQ(r->sNKeys, 1);
  EXPECT_EQ(r->sFlags, 1);
  EXPECT_EQ(r->lThread, w[kJThread]);
  EXPECT_EQ(r->pstLSub, nullptr);
  EXPECT_EQ(r->pstNtrav, nullptr);
  EXPECT_EQ(r->astKeys()[0].lOuterAttOff, sid.lAttOff);
  EXPECT_EQ(r->astKeys()[0].lInnerSelOff, t0.lCurSel);
  EXPECT_EQ(r->astKeys()[0].lOp, 1281);
  EXPECT_EQ(r->lMetaOutrOff, words[3]);
  EXPECT_EQ(r->JoinType, 513);
  EXPECT_EQ(r->lFkInnrOff, words[8]);
  EXPECT_EQ(r->lFkJoinOff, words[9]);
  (void)st;
}

TEST_F(OptNjoin, KeyWrittenInnerFirstIsReversed) {
  // The merge builder stores the oriented operator (6); a merge record that
  // keeps the written one (7) is given the oriented one back.
  for (int64_t preset : {6, 7}) {
    build(std::string("select s.id, t.name from orders s, customers t where t.id < s.amount and s.amount > ") +
          std::to_string(preset));
    // The restriction linking a cartesian product becomes its join.
    QEP_t* j = filter(merge(tree(leaf(0), leaf(1)), {}), {joinPred()});
    ASSERT_EQ(show(j),
              "MERGE flags 0x00 keys 0.3/6/1.1 preds [0] tables 0/1 on [] unref 00\n"
              "  SCAN 0\n"
              "  SCAN 1\n");
    // The record's operator is set by hand to the oriented and then to the written form. In both
    // runs the node has to come out as s.amount > t.id.
    mi(j)->pasOp[0] = preset;
    ready();
    const V w = code(EmitNjoin(&env_, &b_->st(), j));
    EXPECT_EQ(w[kJKey + 2], cst()[csn(0, 3)].lAttOff) << preset;
    EXPECT_EQ(w[kJKey + 3], cst()[csn(1, 1)].lAttOff) << preset;
    EXPECT_EQ(w[kJKey + 4], 1285) << preset;
    EXPECT_EQ(mi(j)->pasOp[0], 6) << preset;
  }
}

TEST_F(OptNjoin, JoinTypesOfMergeFlags) {
  // The cartesian bit 0x8 decides the join type alone and leaves the compound type to the
  // remaining bits. Among those, 0x1 goes before 0x4 and 0x4 before 0x2; 0x10 and 0x20 have no
  // effect.
  const struct {
    int64_t flags, join, compound;
  } cases[] = {{0x2 | 0x8, 518, 514}, {0x1, 517, 517},        {0x4 | 0x8, 518, 516}, {0x8, 518, 518},
               {0x0, 513, 513},       {0x1 | 0x4 | 0x2, 517, 517}, {0x4 | 0x2, 516, 516}, {0x2, 514, 514},
               {0x10 | 0x20, 513, 513}, {0x1 | 0x8, 518, 517}};
  for (const auto& c : cases) {
    int64_t join = 0, compound = 0;
    MapJoinType(c.flags, &join, &compound);
    EXPECT_EQ(join, c.join) << c.flags;
    EXPECT_EQ(compound, c.compound) << c.flags;
  }
}

TEST_F(OptNjoin, CartesianProductKeysAndCompoundModes) {
  // A cartesian product's key is the merge's columns under equality; the
  // predicate manager is not asked (the merge names no predicate).
  const struct {
    int64_t equigen;
    float rows;
    bool preGroup;
    int64_t extraFlags, flags, join, compound;
  } cases[] = {
      {1, 3.0f, true, 0, 1, 518, 518},  {2, 1.0f, true, 0, 2, 518, 518},   {0, 3.0f, true, 0, 2, 518, 518},
      {0, 2.0f, true, 0, 1, 518, 518},  {0, 2.0f, false, 0, 5, 518, 518},  {1, 9.0f, true, 0x2, 1, 518, 514},
      {7, 9.0f, true, 0x4, 2, 518, 516},
  };
  for (const auto& c : cases) {
    build("select s.id, t.name from orders s, customers t");
    QEP_t* j = merge(tree(leaf(0), leaf(1)), {});
    ASSERT_EQ(mi(j)->aPredIds, nullptr);
    mi(j)->sFlags |= c.extraFlags;
    mi(j)->fRows = c.rows;
    mi(j)->bPreGroupJoin = c.preGroup ? 1 : 0;
    ready();
    // Set after ready, which puts it back to 0.
    user_.CompoundJoin = c.equigen;
    const TableInfo_t s0 = tab(0), t0 = tab(1);
    const V w = code(EmitNjoin(&env_, &b_->st(), j));
    EXPECT_EQ(w[kJFlags], c.flags) << c.equigen << " " << c.rows;
    // A cartesian product's key uses the columns' base attribute words, where a key from a
    // predicate uses lAttOff.
    EXPECT_EQ(V(w.begin() + kJKey, w.begin() + kJKey + 7),
              (V{0, 0, cst()[mi(j)->aOuterKeys[0]].lBaseAttOff, cst()[mi(j)->aInnerKeys[0]].lBaseAttOff, 1281,
                 s0.lCurSel, t0.lCurSel}));
    const V t = tail(w, 1);
    EXPECT_EQ(V(t.begin() + 5, t.begin() + 7), (V{c.join, c.compound}));
  }
}

TEST_F(OptNjoin, ThirdInstanceCarriesTheGroupAlong) {
  build("select s.id from orders s, customers t, orders u where s.id = t.id and t.id = u.id");
  PREDID st01 = -1, st12 = -1;
  // The two joins are recognised by whether instance 2 takes part, so their numbering does not
  // matter.
  for (PREDID id = 0; id < pmGetNumPreds(pm()); id++) {
    if (pred(id)->nPredTins != 2) continue;
    (pred(id)->loTin == 2 || pred(id)->hiTin == 2 ? st12 : st01) = id;
  }
  ASSERT_GE(st01, 0);
  ASSERT_GE(st12, 0);
  JoinPlan* first = tree(leaf(0), leaf(1));
  QEP_t* j1 = merge(first, {st01});
  JoinPlan* second = tree(first, leaf(2));
  PREDID keys[] = {st12};
  // The left input is the first join's node. The merge helper would look for a single table's
  // access path there, so the builder is called directly.
  QEP_t* j2 = BuildMergeJoin(&env_, second, j1, access(2), keys, 1, optJoinType(pm(), keys, 1),
                             b_->st().mobMemSrc, &info_, false);
  const TIN O = cst()[mi(j2)->aOuterKeys[0]].shInstanceNum;
  ASSERT_EQ(O, 1);
  ready();
  const int64_t off = EmitNjoin(&env_, &b_->st(), j2);
  // The size is 168 bytes of fixed words, 56 for one key of seven words and 16 for the carried
  // pair, 240 in all.
  const V w = code(off);
  // s is carried (from t's group); t, joined before, is traversed as well
  // but not counted.
  ASSERT_EQ(w.size() * 8, 168u + 56 + 16);
  // Emitting the upper join also emitted the lower one, which is now linked as the left child
  // instead of a bare table.
  EXPECT_EQ(code(w[kJLSub])[0], QEP_OP_JOIN);
  EXPECT_EQ(V(w.begin() + kJTravs, w.begin() + kJFlags), (V{1, 1, 1}));
  EXPECT_EQ(b_->threadMember(w[kJThread]).second, 16 * (2 + 1 + 5));
  const V t = tail(w, 1);
  // An instance joined before already has a join word, and that serves as its meta word; only the
  // new instance u gets a fresh one.
  EXPECT_EQ(t[3], tab(1).lJoinAttOff);  // t's meta word: its join word
  EXPECT_NE(t[3], 0);
  EXPECT_EQ(t[4], tab(2).lMetaAttOff);
  EXPECT_EQ(t[7], 0);  // t has its foreign-key word
  EXPECT_NE(t[8], 0);
  // The traverse node has two entries of five words starting at word 6: s first, then t at word
  // 11. The join's own count stays at 1, so the two numbers must not be taken for each other.
  const V trav = code(t[10]);
  ASSERT_EQ(trav[0], QEP_OP_TRAV);
  EXPECT_EQ(trav[2], 2);
  EXPECT_EQ(trav[5], t[9]);
  EXPECT_EQ(trav[6], tab(0).lJoinAttOff);
  EXPECT_EQ(trav[6 + 5], t[3]);
  // The carried pair: s's join word and current selection.
  EXPECT_EQ(V(t.begin() + 11, t.begin() + 13), (V{tab(0).lJoinAttOff, tab(0).lCurSel}));
  // The counter rises for each instance a join touches, carried ones included: s and t have been
  // through two joins, u through one.
  EXPECT_EQ(tab(0).sJoin, 2);
  EXPECT_EQ(tab(1).sJoin, 2);
  EXPECT_EQ(tab(2).sJoin, 1);
  EXPECT_EQ(group(2), (V{0, 1, 2}));
  EXPECT_EQ(tab(2).lCurSel, tab(1).lCurSel);
  qepNjso* r = b_->mapBack(off)->op.pstNjso;
  ASSERT_EQ(r->sNtravs, 1);
  EXPECT_EQ(r->astTables[0].lMetaAtt, tab(0).lJoinAttOff);
  ASSERT_NE(r->pstNtrav, nullptr);
  EXPECT_EQ(r->pstLSub->sOpcode, QEP_OP_JOIN);
}

TEST_F(OptNjoin, OnConditionsChainOnTheInnerInstance) {
  build("select s.id, t.name from orders s, customers t where s.id = t.id and t.name = 'x' and t.id > 3", true);
  int64_t* ids = nullptr;
  ASSERT_EQ(GetRestrictionsOnTab(pm(), 1, &ids, 0), 2);
  PREDID on[] = {ids[0], ids[1]};
  QEP_t* j = merge(tree(leaf(0), leaf(1)), {joinPred()});
  // The statement is an inner join, whose conditions would not go to an ON list by themselves, so
  // the list is put into the record by hand.
  mi(j)->nOnIds = 2;
  mi(j)->aOnPreds = on;
  ready();
  // Saved before emitting, because the join gives the inner instance the outer one's selection and
  // the ON conditions must still read the earlier one.
  const int64_t tSel = tab(1).lCurSel;
  const V w = code(EmitNjoin(&env_, &b_->st(), j));
  const V last = code(tail(w, 1)[0]);
  ASSERT_EQ(last[0], QEP_OP_RESTR);
  // The join points at the last condition, and word 4 of each leads back to the one before. The
  // first of the list ends the chain with 0.
  const V first = code(last[4]);
  ASSERT_EQ(first[0], QEP_OP_RESTR);
  EXPECT_EQ(first[4], 0);
  EXPECT_EQ(first[6], tSel);  // the inner instance's selection, before the groups merged
  EXPECT_EQ(last[6], tSel);
  // In the ON list's order, one per condition.
  V atts = {first[5], last[5]};
  std::sort(atts.begin(), atts.end());
  V want = {cst()[csn(1, 1)].lAttOff, cst()[csn(1, 2)].lAttOff};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(atts, want);
  EXPECT_EQ(first[5], cst()[pred(on[0])->hiCol].lAttOff);
}

TEST_F(OptNjoin, InternalChecks) {
  build("select s.id, t.name from orders s, customers t where s.id = t.id");
  QEP_t* j = merge(tree(leaf(0), leaf(1)), {joinPred()});
  ready();
  // A key operator the merge does not name.
  mi(j)->pasOp[0] = 9;
  std::string r = planCheckRaised(&env_, [&] { EmitNjoin(&env_, &b_->st(), j); });
  EXPECT_TRUE(isPlanCheck(r, "pasOp")) << r;
  mi(j)->pasOp[0] = 5;
  // A join after grouping while the block has a HAVING clause.
  mi(j)->bPreGroupJoin = 0;
  // Only its being set matters, so the query's address serves. This and the operator are put back
  // after use, as each fault would otherwise hide the check that follows.
  b_->st().pcHaving = q_;
  r = planCheckRaised(&env_, [&] { EmitNjoin(&env_, &b_->st(), j); });
  EXPECT_TRUE(isPlanCheck(r, "HAVING")) << r;
  b_->st().pcHaving = nullptr;
  // The compile state out of range.
  b_->st().lCompileState = 6;
  r = planCheckRaised(&env_, [&] { EmitNjoin(&env_, &b_->st(), j); });
  EXPECT_TRUE(isPlanCheck(r, "lCompileState")) << r;
}

TEST_F(OptNjoin, ExpressionKeyThroughItsExpressionNode) {
  build("select s.id, t.name from orders s, customers t where t.id + 1 = s.amount and s.amount > 5");
  // The expression t.id + 1 stays on one side, so the filter builder may make it the join's key,
  // unlike an expression over both tables, which stays in a filter.
  QEP_t* j = filter(merge(tree(leaf(0), leaf(1)), {}), {joinPred()});
  ASSERT_EQ(j->eOpType, MERGE_JOIN);
  ready();
  const V w = code(EmitNjoin(&env_, &b_->st(), j));
  // Written inner side first: the outer key is s.amount, the inner one the
  // value of t.id + 1 from its expression node, under equality.
  EXPECT_EQ(w[kJKey], 0);
  ASSERT_NE(w[kJKey + 1], 0);
  const V expr = code(w[kJKey + 1]);
  ASSERT_EQ(expr[0], QEP_OP_EXPR);
  EXPECT_EQ(w[kJKey + 2], cst()[csn(0, 3)].lAttOff);
  // The key must read the word that holds the computed sum; t.id's own word would join on the
  // value without the 1.
  EXPECT_NE(w[kJKey + 3], cst()[csn(1, 1)].lAttOff);
  EXPECT_EQ(w[kJKey + 4], 1281);
  EXPECT_EQ(mi(j)->pasOp[0], 5);
}

}  // namespace
