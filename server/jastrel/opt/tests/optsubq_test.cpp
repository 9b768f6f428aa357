// Subquery and semijoin nodes over statements analysed and compacted against
// the analysis tests' catalog, optimized by the real optimizer and emitted
// whole; every node is read back through the executors' mapper (golden
// dump), the semijoins over merges made by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/pm/predmgr.h"

namespace {

using opt::linked;
using opt::word;

struct Raised {
  bool raised = false;
  int64_t code = 0;
  std::string text;
  std::string sqlstate;
};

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
    n[0] = optTAG_PREDIN;
    n[semPREDEXPR_rpLeftExpr] = 6 * 8;
    n[semPREDSUBQUERY_rpSubQueryRef] = 8 * 8;
    n[semPREDEXPR_op] = op;
    n[semPREDSUBQUERY_quantifier] = quant;
    n[6] = optTAG_PCOL;
    n[7] = id;
    n[8] = 2200;
    n[9] = 0;
    st.astSubQTab[0].quantifier = sQuant;
    int replaced = 0;
    for (PREDID p = 0; p < pmGetNumPreds(st.Predmgr); p++) {
      semPredicate* e = pmGetPredicate(st.Predmgr, p);
      const XLONG tag = word(e->pcExpr, 0);
      if (tag != optTAG_PREDEXISTS && tag != optTAG_PNOT) continue;
      e->pcExpr = reinterpret_cast<char*>(n);
      replaced++;
    }
    ASSERT_EQ(replaced, 1);
  }
  // Optimized and emitted whole; the code offsets of the members of opcode op.
  std::vector<int64_t> emit(const std::string& sql, int64_t op, bool flat = false,
                            const std::vector<int64_t>& asked = {}) {
    QEP_t* plan = nullptr;
    Raised r = run([&] { plan = optimize(sql, flat); });
    EXPECT_FALSE(r.raised) << sql << ": " << r.text;
    if (asked.size() == 3) quantified(asked[0], asked[1], asked[2]);
    r = run([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_FALSE(r.raised) << sql << ": " << r.text;
    std::vector<int64_t> offs;
    if (r.raised) return offs;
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
    Raised r = run([&] { plan = optimize(c.sql); });
    ASSERT_FALSE(r.raised) << c.sql << ": " << r.text;
    const int64_t before = b_->st().Code.pstHead ? 1 : 0;
    r = run([&] { EmitQep(&env_, &b_->st(), plan, q_); });
    EXPECT_EQ(r.code, -73) << c.sql;
    EXPECT_EQ(r.sqlstate, "0A000") << c.sql;
    EXPECT_EQ(r.text, c.text) << c.sql;
    (void)before;
    for (const optSegMem_t* m = b_->st().Code.pstHead; m; m = m->pstNextMember)
      EXPECT_NE(m->lType, QEP_OP_SUB) << c.sql;
  }
}

}  // namespace
