// Aggregate, COUNT(*) and group nodes, HAVING, ORDER BY folded into the
// grouping, the in-place rules and the preparation of a plan part after
// grouping, over statements analysed and compacted against the analysis
// tests' catalog.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;
using opt::words;
using V = std::vector<int64_t>;

// Words of the query node: its group and HAVING children; its entries.
constexpr size_t kQrySel = 5, kQryGroup = 6, kQryHaving = 7, kQryCols = 8;
constexpr size_t kN2qlChild = 4;
// Group node words: count, flags, limit, elements of five from 7.
constexpr size_t kGCount = 2, kGCid = 4, kGFlags = 5, kGLimit = 6, kGElems = 7;
// Aggregate node words.
constexpr size_t kAOper = 3, kAAtt = 4, kADom = 5, kASrcAtt = 6, kASrcSel = 8, kAChild = 9, kAPress = 12,
                 kAMulti = 13, kAFlags = 14;
constexpr int64_t kPipelineGroups = 0x4, kFetchFirstMap = 0x8;
constexpr ARG kNoIndex = 183;

class OptGroup : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;  // the domain look-ups run in the user's transaction
  }
  void TearDown() override {
    b_.reset();
    QueryCatalog::TearDown();
  }
  PlanBuild& build(const std::string& sql) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    b_->st().stSwitches.lRuntimeOptimizations = 15;
    return *b_;
  }
  // The state as the block has it when its grouping is emitted.
  optPlanInfo_t& block(const std::string& sql) {
    PlanBuild& b = build(sql);
    const int64_t n = word(q_, semQUERY_nProjFields);
    b.prepare(q_, n);
    optPlanInfo_t& st = b.st();
    st.sOuterGroupTin = -1;
    st.palPressAttOff = static_cast<int64_t*>(hpAlloc(&env_, x_CallHeap, 8 * (n + 1)));
    memset(st.palPressAttOff, 0, static_cast<size_t>(8 * (n + 1)));
    st.lQrySelOff = 4000;
    st.pcGroup = linked(q_, semQUERY_rpGroupBy);
    st.pcOrderBy = linked(q_, semQUERY_rpOrderBy);
    st.pcFetchFirst = linked(q_, semQUERY_rpFetchFirst);
    st.stMultiInfo.QueryState = 1;
    for (int64_t i = 0; i < n; i++) words(item(i))[semPROJNODE_compiler] = i;
    return st;
  }
  // A grouping node of those estimates over a scan of instance 0. By hand:
  // the estimates decide the folding and pipelining rules under test, and
  // the cost model's are those of the dictionary double's tables.
  QEP_t* grouping(float inRows, float groups) {
    QEP_t* s = b_->scan(0);
    s->stCost.fRows = inRows;
    QEP_t* g = b_->node(GROUP_NODE, nullptr, {s});
    g->stCost.fRows = groups;
    return g;
  }
  // The HAVING filter over child.
  QEP_t* having(QEP_t* child) {
    const std::vector<PREDID> ids = b_->havingPredicates();
    QEP_t* f = b_->filter(child, ids);
    static_cast<optPredInfo_t*>(f->Data)->sFlags = PRED_IS_HAVING;
    f->bPreGroupOp = 0;
    return f;
  }
  V emit(QEP_t* plan) {
    EmitQep(&env_, &b_->st(), plan, q_);
    return code(code(b_->st().lHdrSize)[kN2qlChild]);
  }
  V code(int64_t off) { return b_->member(b_->st().Code, off); }
  char* proj() { return linked(q_, semQUERY_rpProj); }
  char* item(int64_t i) {
    char* p = proj();
    for (; i > 0; i--) p = linked(p, semPROJNODE_next);
    return p;
  }
  optAST_t& agg(int64_t i) { return b_->st().astAggTab[word(item(i), semPROJNODE_rpArg)]; }
  semCST_t& col(int64_t csn) { return b_->st().astColSymTab[csn]; }
  // The column of a stored-column aggregate at result position i.
  int64_t argCsn(int64_t i) { return agg(i).lParm; }
  std::vector<int64_t> collected() {
    std::vector<int64_t> v;
    for (const optSubList* c = b_->st().stMultiInfo.pstMultiAggs; c; c = c->pstNext) v.push_back(c->lSubOff);
    return v;
  }
  // Whether the domain of csn keeps a value index.
  void valueIndex(int64_t csn, bool keeps) {
    const auto dom = static_cast<EID>(col(csn).lDomId);
    fakeSetRelInfo(dom, WHAT_DOM_REL_COLS, 7000 + csn);
    fakeSetDomInfo(static_cast<CID>(7000 + csn), kNoIndex, keeps ? 0 : 1);
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
};

// ---- Aggregate and COUNT(*) nodes -----------------------------------------------

TEST_F(OptGroup, AggregateOperatorTable) {
  const int64_t rows[][2] = {{1, 775},  {2, 772},  {3, 774},  {4, 773},  {5, 777},  {6, 779},
                             {7, 789},  {8, 788},  {9, 790},  {10, 791}, {12, 782}, {13, 781},
                             {14, 792}, {15, 783}, {16, 784}, {17, 785}, {18, 786}, {19, 787},
                             {20, 776}, {21, 21},  {22, 770}, {23, 778}, {24, 780}};
  for (const auto& r : rows) EXPECT_EQ(MapAggOperator(r[0]), r[1]) << r[0];
  EXPECT_DEATH(MapAggOperator(11), "0");
}

TEST_F(OptGroup, AggregateOnceWithItsDomain) {
  optPlanInfo_t& st = block("select sum(amount), min(customer), min(note), count(id), max(id) from orders");
  st.stMultiInfo.QueryState = 0;
  const int64_t amount = argCsn(0);
  // SUM: one node, the second reference reads the first's word.
  optNcol first{}, second{};
  GetNcol(&env_, &st, item(0), &first);
  ASSERT_NE(first.lSub, 0);
  const V n = code(first.lSub);
  ASSERT_EQ(n.size() * 8, 120u);
  EXPECT_EQ(b_->threadMember(n[2]), std::make_pair(int64_t{QEP_OP_AGGR}, int64_t{56}));
  EXPECT_EQ(n[0], QEP_OP_AGGR);
  EXPECT_EQ(n[kAOper], 777);
  EXPECT_EQ(n[kAAtt], agg(0).lAttOff);
  EXPECT_EQ(n[kASrcAtt], col(amount).lAttOff);
  EXPECT_EQ(n[kASrcSel], st.astTables[0].lCurSel);
  EXPECT_EQ(n[kAChild], 0);
  EXPECT_EQ(n[kAMulti], 0);
  EXPECT_EQ(n[10], st.lQryRidOff);
  EXPECT_EQ((V{first.lAtt, first.lDomId, first.lType, first.lSel, first.sCsn}),
            (V{agg(0).lAttOff, agg(0).lDomId, agg(0).lResultType, 0, amount}));
  GetNcol(&env_, &st, item(0), &second);
  EXPECT_EQ(second.lSub, 0);
  EXPECT_EQ(second.lAtt, first.lAtt);
  // The argument's column map heads the map list.
  ASSERT_NE(st.pstMapList, nullptr);
  EXPECT_EQ(st.pstMapList->sCsn, amount);
  // MIN keeps a domain with a value index and gives way on a no-index one;
  // SUM, COUNT take the temporary domain of their result.
  valueIndex(argCsn(1), true);
  valueIndex(argCsn(2), false);
  auto temp = [&](int64_t i) {
    return static_cast<int64_t>(utlGetDomainId(&env_, static_cast<WdbDataType>(agg(i).lResultType)));
  };
  EXPECT_EQ(n[kADom], temp(0));
  const struct {
    int64_t pos;
    int64_t dom;
  } cases[] = {{1, col(argCsn(1)).lDomId}, {2, temp(2)}, {3, temp(3)}};
  for (const auto& c : cases) {
    optNcol r{};
    GetNcol(&env_, &st, item(c.pos), &r);
    ASSERT_NE(r.lSub, 0) << c.pos;
    EXPECT_EQ(agg(c.pos).lDomId, c.dom) << c.pos;
    EXPECT_EQ(code(r.lSub)[kADom], c.dom) << c.pos;
  }
  EXPECT_NE(col(argCsn(1)).lDomId, temp(1));
  EXPECT_EQ(agg(3).lAggFun, 2);
  EXPECT_EQ(code(EmitNaggr(&env_, &st, &agg(4)))[kAOper], 774);
}

TEST_F(OptGroup, CollectedAggregatesCountStarFirst) {
  optPlanInfo_t& st = block("select sum(amount), count(*), max(id) from orders where amount > 1 group by note");
  const int64_t amount = argCsn(0);
  ASSERT_GT(col(amount).sRefs, 1);
  agg(0).lFlags = 0x1;  // in place, but its column is read twice
  for (int64_t i = 0; i < 3; i++) {
    optNcol r{};
    GetNcol(&env_, &st, item(i), &r);
    EXPECT_EQ(r.lSub, 0) << i;
  }
  EXPECT_EQ(agg(0).lFlags, 0);
  const std::vector<int64_t> list = collected();
  ASSERT_EQ(list.size(), 3u);
  const V count = code(list[0]);
  ASSERT_EQ(count.size() * 8, 96u);
  EXPECT_EQ(count[0], QEP_OP_CDSTAR);
  EXPECT_EQ(code(list[1])[kAOper], 777);
  EXPECT_EQ(code(list[2])[kAOper], 774);
  EXPECT_EQ(code(list[1])[kAFlags], 0);
  const int64_t area = st.stMultiInfo.lMultiAggOff;
  EXPECT_EQ(b_->threadMember(area).second, 104);
  EXPECT_EQ(code(list[1])[kAMulti], area);
  EXPECT_EQ(code(list[2])[kAMulti], area);
  // COUNT(*) counts the first column's instance through its selection.
  const int64_t f = word(q_, semQUERY_firstCSN);
  const TableInfo_t& t = st.astTables[col(f).shInstanceNum];
  EXPECT_EQ(V(count.begin() + 3, count.end()),
            (V{agg(1).lAttOff, static_cast<int64_t>(utlGetDomainId(&env_, static_cast<WdbDataType>(agg(1).lResultType))),
               st.lGroupCidOff, t.lCurSel, t.lMetaAttOff,
               t.lFkAttOff, st.lQryRidOff, st.lGrpPressOff, area}));
  EXPECT_EQ(agg(1).lParmOffset, f);
  // The block's aggregate multi-operation node, in that order.
  const V multi = code(EmitNmultiOp(&env_, &st, optMULTI_AGGS, 2));
  ASSERT_EQ(multi.size() * 8, 80u);
  EXPECT_EQ(V(multi.begin() + 2, multi.end()), (V{3, 0, multi[4], optMULTI_AGGS, area, list[0], list[1], list[2]}));
}

TEST_F(OptGroup, RestrictionsReadGroupedColumnsPerGroup) {
  // A compared column, and no column at all (the block's first column):
  // either is read through its per-group value, one aggregate node.
  for (const char* where : {"id = 5", ":h = 5"}) {
    optPlanInfo_t& st = block(std::string("select id from orders where ") + where + " group by id");
    st.stMultiInfo.QueryState = 0;
    st.bMapGroupCols = 1;
    int64_t* ids = nullptr;
    ASSERT_EQ(GetRestrictionsOnTab(st.Predmgr, 0, &ids, 0), 1);
    // By hand: the filter emitted alone inside an open group scope.
    const V r = code(EmitNode(&env_, &st, b_->filter(b_->scan(0), {ids[0]})));
    ASSERT_EQ(r[0], QEP_OP_RESTR) << where;
    const int64_t id = word(q_, semQUERY_firstCSN);
    EXPECT_NE(col(id).lMapGrpAtt, -1) << where;
    EXPECT_EQ(r[5], col(id).lMapGrpAtt) << where;
    const V a = code(r[7]);
    ASSERT_EQ(a.size(), 15u) << where;
    EXPECT_EQ((V{a[0], a[kAOper], a[kAAtt], a[kASrcAtt]}), (V{QEP_OP_AGGR, 775, r[5], col(id).lAttOff})) << where;
  }
}

// ---- The group node -------------------------------------------------------------

TEST_F(OptGroup, OrderFoldsIntoGroupingUnlessVerySelective) {
  const struct {
    const char* sql;
    float in, groups;
    bool folds;
  } cases[] = {{"select customer, id from orders group by customer, id order by id desc", 500000, 100, true},
               {"select customer, id from orders group by customer, id order by id desc", 2000000, 100, false},
               {"select customer, id, count(*) from orders group by customer, id order by 3", 500000, 100, false}};
  for (const auto& c : cases) {
    optPlanInfo_t& st = block(c.sql);
    char* before = st.pcGroup;
    const V g = code(EmitNgroup(&env_, &st, grouping(c.in, c.groups), proj(), 0, 0));
    ASSERT_EQ(g.size() * 8, 40u * 2 + 88) << c.sql;
    EXPECT_EQ(g[kGCount], 2);
    EXPECT_EQ(g[kGCid], st.lGroupCidOff);
    const int64_t firstPos = c.folds ? 2 : 1;
    EXPECT_EQ(word(st.pcGroup, semGROUPBY_projPos), firstPos) << c.sql;
    EXPECT_EQ(st.pcGroup, linked(q_, semQUERY_rpGroupBy));
    EXPECT_EQ(st.pcGroup != before, c.folds);
    // Elements: child, attribute, direction, press, flags.
    const int64_t firstCsn = word(item(firstPos - 1), semPROJNODE_rpArg);
    EXPECT_EQ(g[kGElems + 1], col(firstCsn).lAttOff);
    EXPECT_EQ(g[kGElems + 2], c.folds ? word(st.pcOrderBy, semORDERBY_ascDesc) : 0) << c.sql;
    EXPECT_EQ(g[kGElems + 3], col(firstCsn).lPressAttOff);
    EXPECT_EQ(g[kGElems + 7], 0);
    const V tail(g.end() - 4, g.end());
    EXPECT_EQ(tail, (V{st.astTables[0].lCurSel, c.folds ? st.lGrpOrderOff : 0, st.lGrpPressOff, 0})) << c.sql;
    EXPECT_EQ(st.lGrpOrderOff != 0, c.folds);
  }
  // Estimates of no groups: very selective, or not with no input either; no trap.
  EXPECT_TRUE(GroupByIsVerySelective(grouping(10, 0)));
  EXPECT_FALSE(GroupByIsVerySelective(grouping(0, 0)));
  EXPECT_FALSE(GroupByIsVerySelective(b_->scan(0)));
}

TEST_F(OptGroup, GroupingOverConstantsOnly) {
  for (int64_t context : {int64_t{0}, int64_t{1195}}) {
    optPlanInfo_t& st = block("select 5, count(*) from orders group by 1");
    st.bDistinct = 0;
    EXPECT_EQ(EmitNgroup(&env_, &st, grouping(10, 1), proj(), 0, context), 0);
    EXPECT_EQ(st.pcGroup, nullptr);
    EXPECT_EQ(word(q_, semQUERY_bHasGroups), 1);
    EXPECT_EQ(st.bDistinct, context == 0 ? 1 : 0);
  }
}

TEST_F(OptGroup, FlagsPipeliningAndLimit) {
  const std::string two = "select o.id, c.name from orders o, customers c where o.id = c.id group by o.id, c.name";
  const std::string fetch = "select customer, count(*) from orders group by customer fetch first 10 only";
  const struct {
    std::string sql;
    int64_t switches;
    bool having;
    int64_t den;
    int64_t flags, limit;
  } cases[] = {{two, 15, false, 0, 0x4 | 0x8 | 0x10, 0},
               {two, 15 & ~kPipelineGroups, false, 0, 0x4 | 0x8, 0},
               {"select count(*) from orders group by id", 15, false, 0, 0x4, 0},
               {fetch, 15, false, 0, 0x4 | 0x8, 10},
               {fetch, 15 & ~kFetchFirstMap, false, 0, 0x4 | 0x8, 0},
               {fetch, 15, false, 2, 0x4 | 0x8, 0},
               {"select customer, count(*) from orders group by customer having count(*) > 1 fetch first 10 only",
                15, true, 0, 0x4 | 0x8, 0}};
  for (const auto& c : cases) {
    optPlanInfo_t& st = block(c.sql);
    st.stSwitches.lRuntimeOptimizations = c.switches;
    if (c.den) words(st.pcFetchFirst)[2] = c.den;
    // Both instances were joined: their columns need maps, collected while
    // collection goes on and linked as the elements' children while it pauses.
    for (int64_t t = 0; t < st.nTables; t++) st.astTables[t].sJoin = 1;
    const V g = code(EmitNgroup(&env_, &st, grouping(1000, 10), proj(), 0, 0));
    EXPECT_EQ(g[kGFlags], c.flags) << c.sql << " " << c.switches;
    EXPECT_EQ(g[kGLimit], c.limit) << c.sql;
    EXPECT_EQ(st.stMultiInfo.QueryState, 1);
    const bool paused = (c.flags & 0x10) != 0;
    EXPECT_EQ(g[kGElems] != 0, paused) << c.sql;
    EXPECT_EQ(st.stMultiInfo.pstMultiMaps == nullptr, paused) << c.sql;
  }
}

// ---- In place and the processing order ------------------------------------------

TEST_F(OptGroup, InPlaceRules) {
  const struct {
    const char* sql;
    bool pipelined;
    bool allowed;
  } cases[] = {{"select id, sum(id * 2) from orders group by id", false, false},
               {"select id, sum(amount) from orders group by id", false, true},
               {"select id, case when id > 1 then 1 else 0 end from orders group by id", false, false},
               {"select id, case when id > 1 then 1 else 0 end from orders group by id", true, false},
               {"select id + 1 from orders group by id", false, true},
               {"select id + 1 from orders group by id", true, false},
               {"select id, sum(amount) + 1 from orders group by id", false, true},
               {"select id, sum(amount * id) + 1 from orders group by id", false, false},
               {"select id from orders group by id having sum(id + 1) > 3", false, false},
               {"select id from orders group by id having sum(amount) > 3", false, true}};
  for (const auto& c : cases) {
    optPlanInfo_t& st = block(c.sql);
    const int64_t id = word(st.pcGroup, semGROUPBY_colSpecd) == 2124
                           ? word(st.pcGroup, semGROUPBY_csn)
                           : word(GetProjItem(reinterpret_cast<XLONG*>(proj()), word(st.pcGroup, semGROUPBY_projPos)),
                                  semPROJNODE_rpArg);
    EXPECT_EQ(AllowInPlaceGroup(&env_, &st, proj(), id, c.pipelined), c.allowed) << c.sql << " " << c.pipelined;
  }
}

TEST_F(OptGroup, InPlaceProcessingOrder) {
  optPlanInfo_t& st = block("select 5, sum(amount), id, sum(amount * 2), id + 1 from orders group by id");
  // The copies: computed items, stored ones, constants; each by its position.
  char* copy = OrderForInPlace(&env_, &st, proj());
  V positions;
  for (char* c = copy; c;) {
    positions.push_back(word(c, semPROJNODE_compiler));
    char* orig = item(positions.back());
    const int64_t tag = word(c, semPROJNODE_tag);
    if (tag == semTAG_PROJEXPR || tag == semTAG_PROJEXPR_AGG || tag == semTAG_PROJCON)
      EXPECT_EQ(linked(c, semPROJNODE_rpArg), linked(orig, semPROJNODE_rpArg)) << positions.back();
    else
      EXPECT_EQ(word(c, semPROJNODE_rpArg), word(orig, semPROJNODE_rpArg)) << positions.back();
    c = linked(c, semPROJNODE_next);
  }
  hpFree(&env_, x_CallHeap, copy);
  EXPECT_EQ(positions, (V{3, 4, 1, 2, 0}));
  build("select 5, sum(amount), id, sum(amount * 2), id + 1 from orders group by id");
  const V qry = emit(grouping(100, 10));
  // The query node's entries in that order: aggregate, expression, aggregate, column, constant.
  V flags;
  for (size_t i = 0; i < 5; i++) flags.push_back(qry[kQryCols + 9 * i]);
  EXPECT_EQ(flags, (V{0x8, 0x8, 0x8, 0x10, 0x1}));
  EXPECT_EQ(qry[kQryCols + 3], agg(3).lAttOff);
  EXPECT_EQ(qry[kQryCols + 9 * 2 + 3], agg(1).lAttOff);
}

// ---- Whole blocks ---------------------------------------------------------------

TEST_F(OptGroup, GroupedBlockWithHaving) {
  build("select customer, sum(amount), count(*) from orders group by customer "
        "having sum(amount) > 10 and count(*) > 1 and max(id) < 5");
  const V qry = emit(having(grouping(1000, 10)));
  const optPlanInfo_t& st = b_->st();
  const V g = code(qry[kQryGroup]);
  ASSERT_EQ(g[0], QEP_OP_GRP);
  EXPECT_EQ(g[kGCount], 1);
  // HAVING: one AND node of three operands into the block's selection.
  const V h = code(qry[kQryHaving]);
  ASSERT_EQ(h[0], QEP_OP_LOGOP);
  EXPECT_EQ(h[2], 3);
  EXPECT_EQ(h[4], 81);
  V sels;
  for (size_t i = 0; i < 3; i++) sels.push_back(h[6 + 3 * i + 2]);
  EXPECT_NE(sels[0], sels[1]);
  EXPECT_NE(sels[1], sels[2]);
  EXPECT_EQ(h[6 + 9], qry[kQrySel]);
  EXPECT_EQ(h[6 + 9], st.lQrySelOff);
  // Each aggregate once: the result columns (COUNT(*), the column, SUM in
  // the in-place order) read the words HAVING's nodes write.
  EXPECT_EQ(qry[kQryCols + 3], agg(2).lAttOff);
  EXPECT_EQ(qry[kQryCols + 9], 0x10);
  EXPECT_EQ(qry[kQryCols + 18 + 3], agg(1).lAttOff);
  // Collected into the block's aggregate node: COUNT(*) first.
  const V multi = code(qry[qry.size() - 2]);
  ASSERT_EQ(multi[0], QEP_OP_MULTI);
  EXPECT_EQ(multi[5], optMULTI_AGGS);
  EXPECT_EQ(code(multi[7])[0], QEP_OP_CDSTAR);
}

TEST_F(OptGroup, SubqueryInHavingIsRefused) {
  build("select customer from orders group by customer having exists (select id from customers)");
  Analysis a = attempt([&] { emit(having(grouping(100, 10))); });
  EXPECT_EQ(a.raised, -73);
  EXPECT_EQ(a.sqlstate, "0A000");
  EXPECT_EQ(a.text, "The HAVING clause does not support subqueries");
}

TEST_F(OptGroup, PlanPartAfterGrouping) {
  build("select o.id, count(*), 7 from orders o, customers c where o.id = c.id group by o.id");
  // The join runs above the grouping: o's side is the grouped one.
  QEP_t* grouped = grouping(100, 10);
  grouped->bPreGroupOp = 0;
  // By hand: a join placed after the grouping, which needs a grouped sub-query from the optimizer.
  QEP_t* j = b_->join(grouped, b_->scan(1), 0, 10);
  j->bPreGroupOp = 0;
  auto* m = static_cast<MergeInfo_t*>(j->Data);
  m->bPreGroupJoin = 0;
  const optPlanInfo_t& st = b_->st();
  PREDID key = -1;
  for (PREDID id = 0; id < pmGetNumPreds(st.Predmgr); id++)
    if (pmGetPredicate(st.Predmgr, id)->nPredTins == 2) key = id;
  ASSERT_GE(key, 0);
  CSN outer[] = {GetCSN(st.astColSymTab, st.nColumns, 1, 0)}, inner[] = {GetCSN(st.astColSymTab, st.nColumns, 1, 1)};
  int64_t ops[] = {5};
  m->sNumKeys = 1;
  m->aOuterKeys = outer;
  m->aInnerKeys = inner;
  m->aPredIds = &key;
  m->pasOp = ops;
  const V qry = emit(j);
  // The join is the block's HAVING child, the post-group map its last.
  const V join = code(qry[kQryHaving]);
  ASSERT_EQ(join[0], QEP_OP_JOIN);
  EXPECT_EQ(join[5], 0x4 | 1);  // after grouping; no rows estimated: compound mode 1
  EXPECT_EQ(code(qry[kQryCols + 27])[0], QEP_OP_MAP);
  // The grouped key reads the per-group value the grouping made (no node of
  // its own, no selection of its own: o's current one, negated); the other
  // side its column.
  const semCST_t& o = st.astColSymTab[outer[0]];
  ASSERT_NE(o.lMapGrpAtt, -1);
  EXPECT_EQ(V(join.begin() + 9, join.begin() + 16),
            (V{0, 0, o.lMapGrpAtt, st.astColSymTab[inner[0]].lAttOff, 1281, -st.astTables[0].lCurSel,
               st.astTables[1].lSelOff}));
  // The block's own items, prepared through the in-place copy.
  const struct {
    int64_t tag, postGrpJoin;
  } want[] = {{semTAG_PROJEXPR_AGG, 1}, {semTAG_PROJEXPR_AGG, 1}, {word(item(2), 0), 1}};
  for (int64_t i = 0; i < 3; i++) {
    EXPECT_EQ(word(item(i), semPROJNODE_tag), want[i].tag) << i;
    EXPECT_EQ(word(item(i), semPROJNODE_postGrpJoin), want[i].postGrpJoin) << i;
  }
  EXPECT_NE(word(item(2), 0), semTAG_PROJEXPR_AGG);
  // The constant stands on the first column, a grouping column.
  const optNcol& k = b_->st().pastExprCols[2];
  EXPECT_EQ(k.sCsn, word(q_, semQUERY_firstCSN));
  EXPECT_EQ(b_->st().stMultiInfo.QueryState, 0);
}

}  // namespace
