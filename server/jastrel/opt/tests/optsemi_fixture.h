// Statements over four tables with declared keys and set row counts,
// analysed and compacted against the analysis tests' catalog and optimized
// by the real optimizer, predicate manager and cost model:
//   DIM(ID key NOT NULL, A, B unique key allowing NULLs)   1,000 rows
//   FACT(ID key NOT NULL, DID, V, W)                     100,000 rows
//   NOKEY(ID NOT NULL, A): distinct IDs but no key         1,000 rows
//   TINY(ID key NOT NULL, A)                                   10 rows
//   ONE(ID key NOT NULL, A)                                     1 row
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace semi {

constexpr int64_t kDim = 710, kFact = 711, kNoKey = 712, kTiny = 713, kOne = 714;
constexpr int64_t kDefault = 0x657b;
constexpr int64_t kFirstAid = 7100;  // DIM.ID is kFirstAid + 1, and so on in order
constexpr ARG kNoIndex = 183;
constexpr int64_t kDomain = 10000, kDomainCol = 20000;
constexpr int64_t kFindSemi = 0x2, kPrefilter = 0x8, kPush = 0x20, kWide = 0x200, kNextDev = 0x8000, kPostGroup = 0x1;

class SemiCatalog : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    // The uniqueness test's and the emitters' domain look-ups run in the
    // user's transaction; every domain is indexed unless a test says not.
    user_.trncor = 1;
    int64_t aid = kFirstAid;
    auto table = [&](int64_t t, const char* name, uint64_t rows) {
      (tables_[t] = ddFakeAddTable(&env_, "SALES", name, 'B', t, 0))->lCard = rows;
    };
    // Attribute a's engine domain kDomain + a, whose domain column is
    // kDomainCol + a, indexed.
    auto col = [&](int64_t t, const char* name, int64_t flags) {
      ddFakeAddTypedColumn(&env_, t, 0, name, integerT, 200 + (integerT >> 24), ++aid, flags);
      fakeSetRelInfo(static_cast<EID>(aid), 308, kDomain + aid);
      fakeSetRelInfo(static_cast<EID>(kDomain + aid), 258, kDomainCol + aid);
      fakeSetDomInfo(static_cast<CID>(kDomainCol + aid), kNoIndex, 0);
    };
    table(kDim, "DIM", 1000);
    col(kDim, "ID", 0x2);
    col(kDim, "A", 0x3);
    col(kDim, "B", 0x3);
    ddFakeAddUniqConstraints(&env_, kDim, 0, {{1, 0, {1}}, {2, 0, {3}}});
    table(kFact, "FACT", 100000);
    col(kFact, "ID", 0x2);
    col(kFact, "DID", 0x3);
    col(kFact, "V", 0x3);
    col(kFact, "W", 0x3);
    ddFakeAddUniqConstraints(&env_, kFact, 0, {{3, 0, {1}}});
    table(kNoKey, "NOKEY", 1000);
    col(kNoKey, "ID", 0x2);
    col(kNoKey, "A", 0x3);
    table(kTiny, "TINY", 10);
    col(kTiny, "ID", 0x2);
    col(kTiny, "A", 0x3);
    ddFakeAddUniqConstraints(&env_, kTiny, 0, {{4, 0, {1}}});
    table(kOne, "ONE", 1);
    col(kOne, "ID", 0x2);
    col(kOne, "A", 0x3);
    ddFakeAddUniqConstraints(&env_, kOne, 0, {{5, 0, {1}}});
    saved_ = x_lJoinOptimizations.load();
  }
  void TearDown() override {
    b_.reset();
    xTraceLevel = 0;
    x_lJoinOptimizations = saved_;
    QueryCatalog::TearDown();
  }
  // The statement's state and the optimizer's, as the driver prepares them.
  // sel >= 0: statistics(sel) before the subqueries are optimized.
  void build(const std::string& sql, int64_t switches = kDefault, double sel = -1) {
    x_lJoinOptimizations = switches;
    Analysis a = analyse(sql);
    ASSERT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    planFlattenWhere(&env_, sem_.Mob, q_);
    auto* qst = reinterpret_cast<semQST_t*>(opt::linked(q_, semQUERY_rpQST));
    for (int64_t i = 0; i < opt::word(q_, semQUERY_nSubqueries); i++)
      planFlattenWhere(&env_, sem_.Mob, opt::linked(&qst[i], semQST_rpSubquery));
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    // The real uniqueness test, not the builder's cache of the key sets.
    for (int64_t c = 0; c < b_->st().nColumns; c++) b_->st().astColSymTab[c].UniqueCol = -1;
    if (sel >= 0) statistics(sel);
    info_ = InitOptimizer(&env_, &b_->st(), q_);
  }
  // The block's plan (the prefilters not applied).
  QEP_t* optimize(const std::string& sql, int64_t switches = kDefault, double sel = -1) {
    build(sql, switches, sel);
    if (!b_) return nullptr;
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  // The same under the optimizer trace; the trace's text.
  std::string traced(const std::string& sql, int64_t switches, QEP_t** plan) {
    xTraceLevel = OPT_TRACE;
    testing::internal::CaptureStdout();
    *plan = optimize(sql, switches);
    std::string out = testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    return out;
  }
  std::string dump(QEP_t* plan) {
    testing::internal::CaptureStdout();
    optDumpOptimizerPlan(&env_, plan, &b_->st(), info_, q_, false);
    return testing::internal::GetCapturedStdout();
  }
  TIN tinOf(int64_t tableId) {
    for (TIN t = 0; t < b_->st().nTables; t++)
      if (!(b_->st().astTables[t].sFlags & (META_OUTERJOIN | NESTEDTABLE)) && b_->st().astTables[t].u.TableId == tableId)
        return t;
    return -1;
  }
  TIN atTable() {
    for (TIN t = 0; t < b_->st().nTables; t++)
      if (!(b_->st().astTables[t].sFlags & (META_OUTERJOIN | NESTEDTABLE)) && b_->st().astTables[t].u.TableId == 0 &&
          b_->st().astTables[t].sNumCols > 0)
        return t;
    return -1;
  }
  // The first merge below the node through filters, groups and subquery nodes.
  static QEP_t* merge(QEP_t* n) {
    while (n && n->eOpType != MERGE_JOIN) n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr;
    return n;
  }
  static MergeInfo_t* mi(QEP_t* n) { return static_cast<MergeInfo_t*>(n->Data); }
  static TIN scanTin(QEP_t* n) {
    while (n && n->eOpType == FILTER) n = n->apstChildNodes[0];
    return n && n->eOpType == TABLE_SCAN ? static_cast<TableInfo_t*>(n->Data)->sTin : -2;
  }
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }
  // The block state of subquery q (its references above the joins, its
  // tables' access paths, its join predicates uncovered again after the
  // subquery's own optimization), as its optimization sets it up before
  // the join order; the block's root.
  char* prepareSub(QSN q) {
    char* block = opt::linked(&b_->st().astSubQTab[q], semQST_rpSubquery);
    PREDMGR* pm = b_->st().Predmgr;
    for (PREDID pos = pm->lastRestrictionPred; pos < pm->lastJoinPred; pos++)
      if (pmGetPredicate(pm, pm->aAllPreds[pos])->qsn == q) pm->aUncoveredPreds[pos] = pm->aAllPreds[pos];
    info_->qsn = q;
    info_->firstCSN = opt::word(block, semQUERY_firstCSN);
    CollectTinsInPGH(&env_, info_, block);
    for (TIN t = 0; t < b_->st().nTables; t++)
      if (b_->st().astTables[t].Qsn == q && !(b_->st().astTables[t].sFlags & META_OUTERJOIN))
        GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, t);
    joinRoom();
    return block;
  }
  // The same for the statement's own block.
  void prepareTop() {
    info_->qsn = -1;
    info_->firstCSN = opt::word(q_, semQUERY_firstCSN);
    CollectTinsInPGH(&env_, info_, q_);
    for (TIN t = 0; t < b_->st().nTables; t++)
      if (b_->st().astTables[t].Qsn == -1 && b_->st().astTables[t].u.TableId != 0)
        GetTabAccMethod(&env_, b_->st().mobMemSrc, info_, t);
    joinRoom();
  }
  // Where plan building keeps the join predicates of each merge.
  void joinRoom() {
    const int64_t n = pmGetNumPreds(b_->st().Predmgr) + 1;
    info_->aPredIds = static_cast<PREDID*>(mobAlloc(&env_, b_->st().mobMemSrc, 8 * n));
    info_->nPredicates = 0;
  }
  // The dictionary double keeps no column statistics: each join predicate
  // gets the selectivity of a key joined to a foreign key (one over the
  // larger table's rows), each restriction sel.
  void statistics(double sel) {
    PREDMGR* pm = b_->st().Predmgr;
    auto rows = [&](TIN t) -> double {
      const TableInfo_t& e = b_->st().astTables[t];
      if (e.u.TableId == 0) return 1000.0;  // the at-table stands for DIM
      const auto it = tables_.find(e.u.TableId);
      return it == tables_.end() ? 1000.0 : static_cast<double>(it->second->lCard);
    };
    for (PREDID id = 0; id < pm->NumPreds; id++) {
      semPredicate* p = pmGetPredicate(pm, id);
      p->cFlags |= pmAPPLIED;
      p->dSel = p->nPredTins == 2 ? 1.0 / std::max(rows(p->hiTin), rows(p->loTin)) : sel;
    }
  }
  // The subquery's plan below its SUBQUERY node.
  QEP_t* subPlan(QSN q = 0) {
    auto* s = reinterpret_cast<QEP_t*>(b_->st().astSubQTab[q].pcPlan);
    return s && s->eOpType == SUBQUERY ? s->apstChildNodes[0] : s;
  }
  std::map<int64_t, ddTable*> tables_;
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t* info_ = nullptr;
  int64_t saved_ = 0;
};

}  // namespace semi
