// Materialized joins over statements of tables with declared keys: FACT.DID
// references DIM.ID through a foreign key whose engine key has a join index
// (the fake engine answers the index's information), planned by the real
// optimizer; then the join-index node the plan generator emits.
#include <functional>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/tests/optsemi_fixture.h"
#include "server/jastrel/util/heap.h"

namespace {

using namespace semi;

constexpr EID kEnforce = 900, kFkIndex = 950, kIndexAtt = 777;
// What the fake engine's search answers.
constexpr EID kOtherIndex = 1;
constexpr ARG kNdxOfKey = 343, kNdxOutdated = 280, kNdxAttribute = 284;

class OptMatJ : public SemiCatalog {
 protected:
  void SetUp() override {
    SemiCatalog::SetUp();
    savedUse_ = x_UseJoinIndexes.load();
    // DIM's key (column 1) is referenced by FACT's column 2 (DID).
    ddFakeAddParentConstraints(&env_, kDim, 0, {{1, {1}, {{10, 0, 0, 0, 0, kFact, 0, kEnforce, {2}}}}});
    fakeSetRelInfo(kEnforce, kNdxOfKey, kFkIndex);
    fakeSetRelInfo(kFkIndex, kNdxAttribute, kIndexAtt);
    fakeSetRelInfo(kFkIndex, kNdxOutdated, 0);  // the fake's answers outlive a test
  }
  void TearDown() override {
    x_UseJoinIndexes = savedUse_;
    fakeOnFill(nullptr);
    SemiCatalog::TearDown();
  }
  // The block's plan with USEJOININDEXES use; bFkJoins 0 as for an UPDATE.
  QEP_t* plan(const std::string& sql, int64_t use, bool bFkJoins = true, int64_t switches = kDefault) {
    x_UseJoinIndexes = use;
    build(sql, switches);
    if (!b_) return nullptr;
    info_->bUseFkJoins = bFkJoins ? 1 : 0;
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  // The first materialized join of the plan (through every node kind).
  static QEP_t* matJoin(QEP_t* n) {
    if (!n) return nullptr;
    if (n->eOpType == optMAT_JOIN) return n;
    for (int64_t i = 0; i < n->nChilds; i++)
      if (QEP_t* m = matJoin(n->apstChildNodes[i])) return m;
    return nullptr;
  }
  static JndxInfo_t* jndx(QEP_t* n) { return static_cast<JndxInfo_t*>(n->Data); }
  // The engine's search covers every pair it is given (both sides new).
  static void everyPairCovered() {
    fakeOnFill([](const std::string& name, const std::vector<uint64_t>&, void* buf) {
      if (name != "rel_find_index") return;
      auto* cond = static_cast<MTJCOND*>(buf);
      for (uint32_t s = 0; s < cond->argc; s++) {
        RPAIRS* c = cond->rpairs[s];
        c->lndxatt = 801 + 2 * s;
        c->rndxatt = 802 + 2 * s;
        for (ARG i = 0; i < c->argc; i++) c->pairs[i].flag = 1;
      }
    });
  }
  int64_t savedUse_ = 1;
};

// The decision table of the foreign-key index: 1 replaces only an index
// that is up to date and a cheaper plan, 2 any index that exists, 0 never.
TEST_F(OptMatJ, ForeignKeyIndexBySwitchAndState) {
  const std::string sql = "select f.v, d.a from fact f, dim d where f.did = d.id";
  QEP_t* merge = plan(sql, 0);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(matJoin(merge), nullptr);
  const double mergeCost = merge->stCost.dExpectedTime;

  QEP_t* forced = plan(sql, 2);
  QEP_t* m = matJoin(forced);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(jndx(m)->JoinId, kFkIndex);
  ASSERT_EQ(jndx(m)->nTins, 2);
  ASSERT_EQ(m->nChilds, 2);
  // The referencing side (FACT) is represented by the index's selector.
  for (int64_t i = 0; i < 2; i++) {
    const TIN t = jndx(m)->aTins[i];
    EXPECT_EQ(jndx(m)->aMetas[i], t == tinOf(kFact) ? QEPNJ_ATT_REF : kIndexAtt);
    EXPECT_EQ(scanTin(m->apstChildNodes[i]), t);
  }
  EXPECT_EQ(jndx(m)->nJoinPreds, 1);
  EXPECT_EQ(jndx(m)->bBreak, 1);
  EXPECT_EQ(jndx(m)->pstMergePlan->eOpType, MERGE_JOIN);
  const double matCost = forced->stCost.dExpectedTime;

  // 1: the cheaper plan wins.
  QEP_t* chosen = plan(sql, 1);
  EXPECT_EQ(matJoin(chosen) != nullptr, matCost < mergeCost) << matCost << " against " << mergeCost;
  // The bit of the join optimizations off: never.
  EXPECT_EQ(matJoin(plan(sql, 2, true, kDefault & ~0x4000)), nullptr);
  // An outdated index: not even with 2 (and no general index either).
  fakeSetRelInfo(kFkIndex, kNdxOutdated, 1);
  EXPECT_EQ(matJoin(plan(sql, 2)), nullptr);
  EXPECT_EQ(matJoin(plan(sql, 1)), nullptr);
  // Every lookup of the constraint set was released.
  EXPECT_EQ(ddFakePins(), 0);
}

// Without foreign-key indexes (an UPDATE's) the engine's search still
// applies; what it does not cover stays as it was.
TEST_F(OptMatJ, GeneralSearchWithoutForeignKeys) {
  const std::string sql = "select f.v, d.a from fact f, dim d where f.did = d.id";
  // No pair covered by the engine's answer: nothing replaced.
  EXPECT_EQ(matJoin(plan(sql, 2, false)), nullptr);
  everyPairCovered();
  QEP_t* m = matJoin(plan(sql, 2, false));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(jndx(m)->JoinId, kOtherIndex);
  EXPECT_EQ(jndx(m)->aMetas[0], 801u);
  EXPECT_EQ(jndx(m)->aMetas[1], 802u);
  EXPECT_EQ(ddFakePins(), 0);
}

// An expression key: an inner join keeps it as the residual filter over the
// index; a left outer join is not replaced. ON restrictions and Cartesian
// products never are.
TEST_F(OptMatJ, ResidualsAndUnsuitableJoins) {
  const std::string inner = "select f.v, d.a from fact f, dim d where f.did = d.id and f.w + 1 = d.b";
  QEP_t* top = plan(inner, 2);
  QEP_t* m = matJoin(top);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(jndx(m)->JoinId, kFkIndex);
  EXPECT_EQ(jndx(m)->nJoinPreds, 1);
  EXPECT_EQ(jndx(m)->bBreak, 0);  // the residual is a join predicate, no restriction
  // The filter right above the node applies the expression predicate.
  QEP_t* f = top;
  while (f && !(f->eOpType == FILTER && f->apstChildNodes[0] == m)) f = f->nChilds ? f->apstChildNodes[0] : nullptr;
  ASSERT_NE(f, nullptr);
  const auto* preds = static_cast<optPredInfo_t*>(f->Data);
  ASSERT_EQ(preds->sPreds, 1);
  EXPECT_NE(preds->aPredIds[0], jndx(m)->aJoinPreds[0]);

  everyPairCovered();
  const char* never[] = {
      "select f.v, d.a from fact f left join dim d on f.did = d.id and f.w + 1 = d.b",
      "select f.v, d.a from fact f left join dim d on f.did = d.id and d.a = 5",
      "select f.v, d.a from fact f, dim d",
  };
  for (const char* sql : never) {
    everyPairCovered();
    EXPECT_EQ(matJoin(plan(sql, 2)), nullptr) << sql;
  }
  EXPECT_EQ(ddFakePins(), 0);
}

// The foreign-key search looks at the top join only; the general search at
// the whole tree (here it covers both joins in one index of three tables).
TEST_F(OptMatJ, ForeignKeyModeSeesTheTopJoinOnly) {
  ddFakeAddParentConstraints(&env_, kTiny, 0, {});
  const std::string sql =
      "select f.v, d.a, t.a from fact f, dim d, tiny t where f.did = d.id and f.w = t.id";
  build(sql, kDefault);
  ASSERT_TRUE(b_);
  prepareTop();
  // (FACT join DIM) join TINY: the top join is not the foreign key's.
  JoinPlan* tree = b_->tree(b_->tree(b_->leaf(tinOf(kFact)), b_->leaf(tinOf(kDim))), b_->leaf(tinOf(kTiny)));
  x_UseJoinIndexes = 2;
  auto built = [&] {
    info_->nPredicates = 0;
    RestoreCoveredInComponent(info_->Predmgr);
    return BuildPlan(&env_, tree, info_, b_->st().mobMemSrc, b_->st().mobMemSrc, nullptr);
  };
  MOB work = nullptr;
  MatJInitialize(&env_, info_, 3, &work);
  ASSERT_NE(work, nullptr);
  QEP_t* p = built();
  QEP_t* top = merge(p);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(BuildMatJPlanJNode(&env_, &top, info_, b_->st().mobMemSrc, b_->st().mobMemSrc, work, true), 0);
  // The general search over the same tree: one index for all three.
  everyPairCovered();
  EXPECT_EQ(BuildMatJPlanJNode(&env_, &top, info_, b_->st().mobMemSrc, b_->st().mobMemSrc, work, false), 1);
  ASSERT_EQ(top->eOpType, optMAT_JOIN);
  EXPECT_EQ(jndx(top)->nTins, 3);
  mobFree(&env_, work, false);
  EXPECT_EQ(ddFakePins(), 0);
}

// One table, or materialized joins off: no memory object.
TEST_F(OptMatJ, MemoryObjectOnlyForJoins) {
  build("select f.v, d.a from fact f, dim d where f.did = d.id");
  ASSERT_TRUE(b_);
  MOB m = reinterpret_cast<MOB>(1);
  MatJInitialize(&env_, info_, 1, &m);
  EXPECT_EQ(m, nullptr);
  info_->bUseMatJoins = 0;
  MatJInitialize(&env_, info_, 2, &m);
  EXPECT_EQ(m, nullptr);
  info_->bUseMatJoins = 1;
  MatJInitialize(&env_, info_, 2, &m);
  ASSERT_NE(m, nullptr);
  const int64_t p = pmGetNumPreds(info_->Predmgr);
  MOB same = mobInstantiate(&env_, (2 + 14 * p + 2) * 8, 88 * p, x_CallHeap);
  EXPECT_EQ(m->TotalAllocd, same->TotalAllocd);
  EXPECT_EQ(m->MinAlloc, same->MinAlloc);
  EXPECT_EQ(m->memorySource, static_cast<void*>(x_CallHeap));
  mobFree(&env_, same, false);
  mobFree(&env_, m, false);
}

// Node 51 over two instances: its words, its state object, and both
// instances reading one selection word and one correlation chain after it.
TEST_F(OptMatJ, EmitsTheJoinIndexNode) {
  QEP_t* top = plan("select f.v, d.a from fact f, dim d where f.did = d.id", 2);
  QEP_t* m = matJoin(top);
  ASSERT_NE(m, nullptr);
  optPlanInfo_t& st = b_->st();
  b_->prepare(q_, 2);
  JndxInfo_t* j = jndx(m);
  const TIN t0 = j->aTins[0], t1 = j->aTins[1];
  const int64_t sel0 = st.astTables[t0].lCurSel, sel1 = st.astTables[t1].lCurSel;
  const int64_t join0 = st.astTables[t0].sJoin, join1 = st.astTables[t1].sJoin;
  const int64_t off = EmitNmatJoin(&env_, &st, j, m->nChilds, m->apstChildNodes);
  const std::vector<int64_t> w = b_->member(st.Code, off);
  ASSERT_EQ(w.size(), 15u);  // 120 bytes
  EXPECT_EQ(w[0], QEP_OP_JNDX);
  EXPECT_EQ(w[2], 2);
  EXPECT_EQ(b_->threadMember(w[3]).second, 64);
  EXPECT_EQ(w[4], static_cast<int64_t>(kFkIndex));
  const int64_t sels[] = {sel0, sel1};
  const TIN tins[] = {t0, t1};
  for (int i = 0; i < 2; i++) {
    const int64_t* e = &w[5 + 5 * i];
    const TableInfo_t& t = st.astTables[tins[i]];
    EXPECT_EQ(e[0], 0);  // a scan emits no node
    EXPECT_EQ(e[1], t.lMetaAttOff);
    EXPECT_EQ(e[2], sels[i]);
    EXPECT_EQ(static_cast<uint64_t>(e[3]), j->aMetas[i]);
    EXPECT_EQ(e[4], t.lFkAttOff);
    EXPECT_EQ(b_->threadMember(e[1]).second, 8);
    EXPECT_EQ(b_->threadMember(e[4]).second, 8);
  }
  EXPECT_NE(w[6], w[11]);
  EXPECT_EQ(st.astTables[t0].sJoin, join0 + 1);
  EXPECT_EQ(st.astTables[t1].sJoin, join1 + 1);
  // The join's selection is the referencing side's (FACT's).
  const int64_t shared = tinOf(kFact) == t0 ? sel0 : sel1;
  EXPECT_EQ(st.astTables[t0].lCurSel, shared);
  EXPECT_EQ(st.astTables[t1].lCurSel, shared);
  ASSERT_NE(st.astTables[t0].pstCorrTin, nullptr);
  EXPECT_EQ(st.astTables[t0].pstCorrTin, st.astTables[t1].pstCorrTin);
  int cells = 0;
  for (const stCorrTin* c = st.astTables[t0].pstCorrTin; c; c = c->pstNext) cells++;
  EXPECT_EQ(cells, 2);
  // The executors' mapper reads the same node back.
  qepNode* n = b_->mapBack(off);
  ASSERT_EQ(n->sOpcode, QEP_OP_JNDX);
  EXPECT_EQ(n->op.pstNjndxso->sNTabs, 2);
  EXPECT_EQ(n->op.pstNjndxso->JoinId, static_cast<uint64_t>(kFkIndex));
  EXPECT_EQ(n->op.pstNjndxso->astMetas()[1].MetaAtt, j->aMetas[1]);
}

}  // namespace
