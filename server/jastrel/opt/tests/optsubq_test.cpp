// Subquery and semijoin nodes over statements analysed and compacted against
// the analysis tests' catalog, optimized by the real optimizer and emitted
// whole; every node is read back through the executors' mapper (golden
// dump), the semijoins over merges made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;


class OptSubq : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    savedRuntime_ = x_lRuntimeOptimizations.load();
  }
  void TearDown() override {
    b_.reset();
    x_lRuntimeOptimizations = savedRuntime_;
    QueryCatalog::TearDown();
  }
  PlanBuild& build(const std::string& sql, bool flat = false) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    q_ = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q_, sem_.Mob);
    if (flat) planFlattenWhere(&env_, sem_.Mob, q_);
    b_ = std::make_unique<PlanBuild>(&env_, q_);
    return *b_;
  }
  QEP_t* optimize(const std::string& sql, bool flat = false) {
    build(sql, flat);
    info_ = InitOptimizer(&env_, &b_->st(), q_);
    return OptimizeQuery(&env_, info_, q_, b_->st().mobMemSrc);
  }
  // Analysis asks IN and the quantified comparisons as EXISTS: the subquery
  // predicate of the statement made the comparison of orders.id with the
  // subquery by quantifier and operator (the entry's quantifier sQuant).
  void quantified(int64_t sQuant, int64_t quant, int64_t op) {
    optPlanInfo_t& st = b_->st();
    CSN id = -1;
    for (CSN c = 0; c < st.nColumns && id < 0; c++)
      if (st.astColSymTab[c].shInstanceNum == 0 && st.astColSymTab[c].sColId == 1) id = c;
    ASSERT_GE(id, 0);
    auto* n = static_cast<XLONG*>(mobAlloc(&env_, st.mobMemSrc, 12 * sizeof(XLONG)));
    std::memset(n, 0, 12 * sizeof(XLONG));
    n[0] = semTAG_PREDSUBQUERY;
    n[semPREDEXPR_rpLeftExpr] = 6 * 8;
    n[semPREDSUBQUERY_rpSubQueryRef] = 8 * 8;
    n[semPREDEXPR_op] = op;
    n[semPREDSUBQUERY_quantifier] = quant;
    n[6] = semTAG_PCOL;
    n[7] = id;
    n[8] = 2200;
    n[9] = 0;
    st.astSubQTab[0].quantifier = sQuant;
    int replaced = 0;
    for (PREDID p = 0; p < pmGetNumPreds(st.Predmgr); p++) {
      semPredicate* e = pmGetPredicate(st.Predmgr, p);
      const XLONG tag = word(e->pcExpr, 0);
      if (tag != semTAG_OPT_PREDEXISTS && tag != semTAG_NOT) continue;
      e->pcExpr = reinterpret_cast<char*>(n);
      replaced++;
    }
    ASSERT_EQ(replaced, 1);
  }
  // Optimized and emitted whole; the code offsets of the members of opcode op.
  std::vector<int64_t> emit(const std::string& sql, int64_t op, bool flat = false,
                            const std::vector<int64_t>& asked = {}) {
    QEP_t* plan = nullptr;
    Analysis r = attempt([&] { plan = optimize(sql, flat); });
    EXPECT_FALSE(r.raised) << sql << ": " << r.message;
    if (asked.size() == 3) quantified(asked[0], asked[1], asked[2]);
    r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_FALSE(r.raised) << sql << ": " << r.message;
    if (r.raised) return {};
    return emitted(op);
  }
  // The code offsets of the emitted members of opcode op.
  std::vector<int64_t> emitted(int64_t op) {
    std::vector<int64_t> offs;
    int64_t off = b_->st().lHdrSize;
    for (const optSegMem_t* m = b_->st().Code.pstHead; m; off += m->lDataLength, m = m->pstNextMember)
      if (m->lType == op) offs.push_back(off);
    return offs;
  }
  static std::string line(qepNsubso* s) {
    auto L = [](int64_t v) { return static_cast<long long>(v); };
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "sub outr %lld flag 0x%llx qbsub %s res %lld left %s/%lld/%lld subnode %s expr %s/%lld/%lld op %lld "
                  "quant %lld meta %lld fk %lld groupcid %lld press %lld dstgrp %lld\n",
                  L(s->sNOutr), static_cast<unsigned long long>(s->sFlag), s->pstQbsub ? "node" : "-", L(s->lResSel),
                  s->pstLnode ? "node" : "-", L(s->lLeftAtt), L(s->lLeftSel), s->pstSubnode ? "qry" : "-",
                  s->pstExprnode ? "node" : "-", L(s->lSubAtt), L(s->lSubSel), L(s->lCompOp), L(s->lQuant),
                  L(s->lSubMetaAtt), L(s->lSubFkAtt), L(s->lSubGroupCid), L(s->lPressAttOff), L(s->lDstGrpCidOff));
    std::string out = buf;
    for (int64_t i = 0; i < s->sNOutr; i++) {
      const qepNSubOuterso& o = s->astOuters()[i];
      std::snprintf(buf, sizeof buf, "  outer %lld/%lld %s/%lld/%lld\n", L(o.lInnerAtt), L(o.lInnerSel),
                    o.pstOuterSub ? "node" : "-", L(o.lOuterAtt), L(o.lOuterSel));
      out += buf;
    }
    return out;
  }
  char* q_ = nullptr;
  std::unique_ptr<PlanBuild> b_;
  OptimizerInfo_t* info_ = nullptr;
  int64_t savedRuntime_ = 0;
};

using OptSemi = OptSubq;

// Quantified comparisons, EXISTS and scalar subqueries through the whole
// road: the node's codes and flags, its query block of one entry.
TEST_F(OptSubq, SubqueryNodesOfStatements) {
  const struct {
    const char* sql;
    int64_t flag, op, quant;
    bool plan;
    std::vector<int64_t> asked;  // the entry's quantifier, the predicate's quantifier and operator
  } cases[] = {
      {"select id from orders where id in (select id from customers)", 0x4, 65, 1056, true, {1055, 1056, 5}},
      {"select id from orders where id <> all (select id from customers)", 0x4, 66, 1056, true, {1054, 1054, 8}},
      {"select id from orders where id > any (select id from customers)", 0x2, 1313, 1055, true, {1055, 1055, 6}},
      {"select id from orders where id <= all (select id from customers)", 0x2, 1309, 1054, true, {1054, 1054, 9}},
      {"select id from orders where exists (select id from customers c where c.id = orders.id)", 0x8, 0, 0, true, {}},
      {"select id from orders where not exists (select id from customers c where c.id = orders.id)", 0x18, 0, 0,
       true, {}},
      // Always one row: nothing runs.
      {"select id from orders where exists (select count(*) from customers)", 0x8, 0, 0, false, {}},
      {"select id, (select count(*) from customers) from orders", 0x60, 0, 0, true, {}},
      {"select id from orders where amount = (select count(*) from customers c where c.id = orders.id)", 0x121, 0, 0,
       true, {}},
      // A static scalar subquery compared with a column, on either side.
      {"select id from orders where amount = (select count(*) from customers)", 0xe0, 0, 0, true, {}},
      {"select id from orders where (select count(*) from customers) < amount", 0xe0, 0, 0, true, {}},
  };
  std::string all;
  for (const auto& c : cases) {
    std::vector<int64_t> subs = emit(c.sql, QEP_OP_SUB, false, c.asked);
    ASSERT_EQ(subs.size(), 1u) << c.sql;
    qepNode* n = b_->mapBack(subs[0]);
    ASSERT_EQ(n->sOpcode, QEP_OP_SUB) << c.sql;
    qepNsubso* s = n->op.pstNsubso;
    EXPECT_EQ(s->sFlag, c.flag) << c.sql;
    EXPECT_EQ(s->lCompOp, c.op) << c.sql;
    EXPECT_EQ(s->lQuant, c.quant) << c.sql;
    EXPECT_EQ(s->pstSubnode != nullptr, c.plan) << c.sql;
    if (s->pstSubnode) {
      EXPECT_EQ(s->pstSubnode->sOpcode, QEP_OP_QRY) << c.sql;
      EXPECT_EQ(s->pstSubnode->op.pstNqryso->sNCols, 1) << c.sql;
    } else {
      EXPECT_EQ(s->lSubAtt, 0) << c.sql;
      EXPECT_EQ(s->pstExprnode, nullptr) << c.sql;
    }
    if (c.flag & 0x80) {
      // The comparison reads the subquery's value on its right, marked.
      std::vector<int64_t> cmps = emitted(QEP_OP_COLCMP);
      ASSERT_EQ(cmps.size(), 1u) << c.sql;
      qepNColcmpso* k = b_->mapBack(cmps[0])->op.pstNColcmpso;
      EXPECT_EQ(k->sFlag2 & 0x80, 0x80) << c.sql;
      EXPECT_EQ(k->lCol2AttOff, s->lResSel) << c.sql;
      EXPECT_EQ(k->lOper, std::strchr(c.sql, '<') ? 1285u : 1281u) << c.sql;  // amount > the value
    }
    if (c.flag == 0x60) {
      // The select list's second column is the node's value.
      int64_t found = 0;
      for (int64_t q : emitted(QEP_OP_QRY)) {
        qepNqryso* qry = b_->mapBack(q)->op.pstNqryso;
        if (qry->sNCols != 2) continue;
        found++;
        EXPECT_EQ(qry->astCols()[1].lAttOff, s->lResSel) << c.sql;
        ASSERT_NE(qry->astCols()[1].pstNode, nullptr) << c.sql;
        EXPECT_EQ(qry->astCols()[1].pstNode->sOpcode, QEP_OP_SUB) << c.sql;
      }
      EXPECT_EQ(found, 1) << c.sql;
    }
    all += std::string("-- ") + c.sql + "\n" + line(s);
  }
  checkGoldenFile("optsubq_nodes", all);
}

TEST_F(OptSubq, CorrelatedScalarRefusals) {
  const struct {
    const char* sql;
    const char* text;
  } cases[] = {
      {"select id from orders where amount = (select distinct c.id from customers c where c.id = orders.id)",
       "There is no support for DISTINCT in correlated scalar subqueries"},
      {"select id from orders where amount = (select count(c.id) + 1 from customers c where c.id = orders.id)",
       "There is no support for expressions with COUNT in correlated scalar subqueries"},
  };
  for (const auto& c : cases) {
    QEP_t* plan = nullptr;
    Analysis r = attempt([&] { plan = optimize(c.sql); });
    ASSERT_FALSE(r.raised) << c.sql << ": " << r.message;
    const int64_t before = b_->st().Code.pstHead ? 1 : 0;
    r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_EQ(r.raised, -73) << c.sql;
    EXPECT_EQ(r.sqlstate, "0A000") << c.sql;
    EXPECT_EQ(r.text, c.text) << c.sql;
    (void)before;
    for (const optSegMem_t* m = b_->st().Code.pstHead; m; m = m->pstNextMember)
      EXPECT_NE(m->lType, QEP_OP_SUB) << c.sql;
  }
}

// An aggregate projection in an EXISTS subquery whose tree says it has no
// groups (as a block whose grouping runs after its join leaves it): its
// block is emitted, and the tree says it has groups again.
TEST_F(OptSubq, ExistsOverAnAggregateProjectionMarksGroups) {
  const char* sql = "select id from orders where exists (select count(*) from customers c where c.id = orders.id)";
  QEP_t* plan = nullptr;
  Analysis r = attempt([&] { plan = optimize(sql); });
  ASSERT_FALSE(r.raised) << r.message;
  char* sub = linked(&b_->st().astSubQTab[0], semQST_rpSubquery);
  ASSERT_EQ(word(sub, semQUERY_bHasGroups), 1);
  opt::words(sub)[semQUERY_bHasGroups] = 0;
  r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(word(sub, semQUERY_bHasGroups), 1);
  std::vector<int64_t> subs = emitted(QEP_OP_SUB);
  ASSERT_EQ(subs.size(), 1u);
  qepNsubso* s = b_->mapBack(subs[0])->op.pstNsubso;
  EXPECT_NE(s->pstSubnode, nullptr);
  EXPECT_EQ(s->sFlag & 0x8, 0x8);
  EXPECT_EQ(s->sFlag & 0x10, 0);
}

// The benchmark's statement: 50 correlated EXISTS, one node and block each.
TEST_F(OptSubq, FiftyCorrelatedExists) {
  std::string sql = "select id from orders where";
  for (int i = 1; i <= 50; ++i) {
    const std::string s = "s" + std::to_string(i);
    sql += std::string(i > 1 ? " and" : "") + " exists (select " + s + ".name from customers " + s + " where " + s +
           ".id = orders.id)";
  }
  std::vector<int64_t> subs = emit(sql, QEP_OP_SUB);
  ASSERT_EQ(subs.size(), 50u);
  for (int64_t off : subs) {
    qepNsubso* s = b_->mapBack(off)->op.pstNsubso;
    EXPECT_EQ(s->sFlag, 0x8);
    EXPECT_EQ(s->sNOutr, 1);
    ASSERT_NE(s->pstSubnode, nullptr);
    EXPECT_EQ(s->pstSubnode->sOpcode, QEP_OP_QRY);
  }
}

// The semijoin node over a merge made by hand: filtering customers c (the
// first child, restricted), filtered orders o; the key predicate's operator
// set per case (the merge agrees), table 4 for the node's code.
TEST_F(OptSemi, OperatorsSidesAndPhases) {
  const struct {
    const char* sql;
    int64_t flags, op, lOp, written;  // written: the merge's operator afterwards
    bool pre, having;
  } cases[] = {
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 5, 65, 5, true, false},
      {"select o.id from orders o, customers c where o.amount > c.id and c.name = 'x'", 0x10, 6, 1313, 6, true, false},
      {"select o.id from orders o, customers c where o.amount < c.id and c.name = 'x'", 0x10, 7, 1312, 7, true, false},
      {"select o.id from orders o, customers c where o.amount <> c.id and c.name = 'x'", 0x10, 8, 1282, 8, true,
       false},
      {"select o.id from orders o, customers c where o.amount <= c.id and c.name = 'x'", 0x10, 9, 1310, 9, true,
       false},
      {"select o.id from orders o, customers c where o.amount >= c.id and c.name = 'x'", 0x10, 10, 1315, 10, true,
       false},
      // The NOT forms, set on the predicate.
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 21, 66, 21, true, false},
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 22, 1309, 22, true,
       false},
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 23, 1316, 23, true,
       false},
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 24, 1281, 24, true,
       false},
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 25, 1314, 25, true,
       false},
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 26, 1311, 26, true,
       false},
      // Written filtering side first: exchanged and reversed.
      {"select o.id from orders o, customers c where c.id < o.amount and c.name = 'x'", 0x10, 7, 1313, 6, true, false},
      // An outer semijoin writes 0 whatever its operator.
      {"select o.id from orders o, customers c where o.amount > c.id and c.name = 'x'", 0x14, 6, 0, 6, true, false},
      // A cartesian semijoin: the merge's columns under equality, code 0.
      {"select o.id from orders o, customers c where c.name = 'x'", 0x18, 5, 0, 5, true, false},
      // After grouping: no filtering input; with HAVING the block's selection.
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 5, 65, 5, false, false},
      {"select o.id from orders o, customers c where o.amount = c.id and c.name = 'x'", 0x10, 5, 65, 5, false, true},
  };
  for (const auto& c : cases) {
    PlanBuild& b = build(c.sql);
    optPlanInfo_t& st = b.st();
    b.prepare(q_, 1);
    st.lCompileState = c.pre ? 1 : 5;
    if (c.having) {
      st.pcHaving = q_;
      st.lQrySelOff = 2048;
    }
    int64_t* rids = nullptr;
    const int64_t nr = GetRestrictionsOnTab(st.Predmgr, 1, &rids, 0);
    std::vector<PREDID> restr(rids, rids + nr);
    PREDID key = -1;
    for (PREDID p = 0; p < pmGetNumPreds(st.Predmgr); p++)
      if (pmGetPredicate(st.Predmgr, p)->nPredTins == 2) key = p;
    // By hand: the optimizer makes no semijoin merge yet.
    QEP_t* j = b.join(b.filter(b.scan(1), restr), b.scan(0), c.flags, 10);
    auto* m = static_cast<MergeInfo_t*>(j->Data);
    m->bPreGroupJoin = c.pre;
    j->bPreGroupOp = c.pre;
    m->sNumKeys = 1;
    auto* keys = static_cast<CSN*>(mobAlloc(&env_, st.mobMemSrc, 2 * sizeof(CSN)));
    auto* ops = static_cast<int64_t*>(mobAlloc(&env_, st.mobMemSrc, sizeof(int64_t)));
    auto* ids = static_cast<PREDID*>(mobAlloc(&env_, st.mobMemSrc, sizeof(PREDID)));
    CSN cid = -1, oamount = -1;
    for (CSN k = 0; k < st.nColumns; k++) {
      const semCST_t& col = st.astColSymTab[k];
      if (col.shInstanceNum == 1 && col.sColId == 1) cid = k;
      if (col.shInstanceNum == 0 && col.sColId == 3) oamount = k;
    }
    keys[0] = cid;
    keys[1] = oamount;
    m->aOuterKeys = &keys[0];
    m->aInnerKeys = &keys[1];
    m->pasOp = ops;
    if (c.flags & qepCARTESIAN) {
      ops[0] = 5;
    } else {
      ASSERT_GE(key, 0) << c.sql;
      ids[0] = key;
      m->aPredIds = ids;
      char* e = pmGetPredicate(st.Predmgr, key)->pcExpr;
      if (c.op > 10) opt::words(e)[semPREDEXPR_op] = c.op;
      ops[0] = word(e, semPREDEXPR_op);
    }
    const int64_t off = EmitNsemi(&env_, &st, j);
    EXPECT_EQ(ops[0], c.written) << c.sql << " " << c.op;
    qepNode* n = b.mapBack(off);
    ASSERT_EQ(n->sOpcode, QEP_OP_SEMI);
    qepNsemiso* r = n->op.pstNsemiso;
    EXPECT_EQ(r->lOp, c.lOp) << c.sql << " " << c.op;
    EXPECT_EQ(r->pstLSub != nullptr, c.pre) << c.sql;
    EXPECT_EQ(r->pstRSub, nullptr) << c.sql;  // a scan
    EXPECT_EQ(r->lOuterAttOff, st.astColSymTab[cid].lAttOff) << c.sql;
    EXPECT_EQ(r->lInnerAttOff, st.astColSymTab[oamount].lAttOff) << c.sql;
    EXPECT_EQ(r->lInnerSelOff, st.astTables[0].lCurSel) << c.sql;
    // A cartesian semijoin's keys are the columns' mapped references.
    if (!(c.flags & qepCARTESIAN)) {
      EXPECT_EQ(r->lOuterSelOff, c.having ? 2048 : st.astTables[1].lCurSel) << c.sql;
    }
    EXPECT_NE(r->lThread, 0);
  }
}

// NOT EXISTS over a subquery whose plan starts with a semijoin on a NOT
// operator: the NOT is absorbed, the operator becomes the complementary NOT
// form in the merge and in the predicate.
TEST_F(OptSubq, LeadingSemijoinAbsorbsNotExists) {
  const char* sql = "select id from orders where not exists (select id from customers c where c.id = orders.id)";
  QEP_t* plan = nullptr;
  Analysis r = attempt([&] { plan = optimize(sql); });
  ASSERT_FALSE(r.raised) << r.message;
  QEP_t* j = reinterpret_cast<QEP_t*>(b_->st().astSubQTab[0].pcPlan);
  while (j && j->eOpType != MERGE_JOIN) j = j->nChilds > 0 ? j->apstChildNodes[0] : nullptr;
  ASSERT_NE(j, nullptr);
  auto* m = static_cast<MergeInfo_t*>(j->Data);
  ASSERT_EQ(m->sNumKeys, 1);
  m->sFlags |= qepSEMIJOIN;
  char* e = pmGetPredicate(b_->st().Predmgr, m->aPredIds[0])->pcExpr;
  opt::words(e)[semPREDEXPR_op] = 21;
  m->pasOp[0] = 21;
  r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(m->pasOp[0], 24);
  EXPECT_EQ(word(e, semPREDEXPR_op), 24);
  int64_t subs = 0, semis = 0;
  int64_t off = b_->st().lHdrSize;
  for (const optSegMem_t* s = b_->st().Code.pstHead; s; off += s->lDataLength, s = s->pstNextMember) {
    if (s->lType == QEP_OP_SUB) {
      subs++;
      EXPECT_EQ(b_->mapBack(off)->op.pstNsubso->sFlag, 0x8);
    }
    if (s->lType == QEP_OP_SEMI) {
      semis++;
      EXPECT_EQ(b_->mapBack(off)->op.pstNsemiso->lOp, 1281);
    }
  }
  EXPECT_EQ(subs, 1);
  EXPECT_EQ(semis, 1);
}

// Leading subquery tests side by side (PARALLELSUBQ): one AND node over
// them, its own scope, then the rest; with the switch off a chain; a
// single leading one never wrapped.
TEST_F(OptSubq, LeadingSubqueryTestsGrouped) {
  const std::string two =
      "select id from orders where not exists (select id from customers c where c.id = orders.id) and "
      "not exists (select id from customers d where d.name = orders.note) and amount > 1";
  const std::string one =
      "select id from orders where not exists (select id from customers c where c.id = orders.id) and amount > 1";
  const struct {
    std::string sql;
    int64_t runtime;
    std::vector<int64_t> chain;  // the opcodes from the last node down its inputs
  } cases[] = {
      {two, 0xf, {QEP_OP_RESTR, QEP_OP_LOGOP}},
      {two, 0xd, {QEP_OP_RESTR, QEP_OP_SUB, QEP_OP_SUB}},
      {one, 0xf, {QEP_OP_RESTR, QEP_OP_SUB}},
  };
  for (const auto& c : cases) {
    x_lRuntimeOptimizations = c.runtime;
    QEP_t* plan = nullptr;
    Analysis r = attempt([&] { plan = optimize(c.sql, true); });
    ASSERT_FALSE(r.raised) << r.message;
    // The subquery tests first.
    QEP_t* f = plan;
    while (f && f->eOpType != FILTER) f = f->nChilds > 0 ? f->apstChildNodes[0] : nullptr;
    ASSERT_NE(f, nullptr) << c.sql;
    auto* p = static_cast<optPredInfo_t*>(f->Data);
    std::stable_partition(p->aPredIds, p->aPredIds + p->sPreds, [&](PREDID id) {
      return word(pmGetPredicate(b_->st().Predmgr, id)->pcExpr, 0) == semTAG_NOT;
    });
    b_->st().stSwitches.lRuntimeOptimizations = c.runtime;
    r = attempt([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    ASSERT_FALSE(r.raised) << r.message;
    // The restriction on amount is the filter's last node.
    int64_t off = b_->st().lHdrSize, last = -1;
    for (const optSegMem_t* s = b_->st().Code.pstHead; s; off += s->lDataLength, s = s->pstNextMember)
      if (s->lType == QEP_OP_RESTR) last = off;
    ASSERT_GE(last, 0) << c.sql;
    std::vector<int64_t> chain;
    qepNode* n = b_->mapBack(last);
    while (n) {
      chain.push_back(n->sOpcode);
      if (n->sOpcode == QEP_OP_RESTR) n = n->op.pstNrso->pstSub;
      else if (n->sOpcode == QEP_OP_SUB) n = n->op.pstNsubso->pstQbsub;
      else if (n->sOpcode == QEP_OP_LOGOP) {
        qepNlogso* l = n->op.pstNlogso;
        EXPECT_EQ(l->lOper, 81) << c.sql;
        EXPECT_EQ(l->sNsubs, 2) << c.sql;
        for (int64_t i = 0; i < l->sNsubs; i++) {
          ASSERT_NE(l->astExprSubs()[i].pstNode, nullptr) << c.sql;
          EXPECT_EQ(l->astExprSubs()[i].pstNode->sOpcode, QEP_OP_SUB) << c.sql;
        }
        EXPECT_EQ(l->lResSelOff, b_->st().astTables[0].lCurSel) << c.sql;
        n = l->pstSub;
      } else {
        n = nullptr;
      }
    }
    EXPECT_EQ(chain, c.chain) << c.sql;
  }
}

}  // namespace
