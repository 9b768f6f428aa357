// A request over the real engine on a fresh database (RealEngineTest) with
// a plan cache, a temporary object pool and the descriptors of
// testing/qepfakes.h fresh; every descriptor is freed at the end.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/tests/engine_fixture.h"

namespace qep_test {

class QepEngineTest : public RealEngineTest {
 protected:
  void SetUp() override {
    RealEngineTest::SetUp();
    qepFakeReset();
    cache_ = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
    user_.pQepCache = cache_;
    user_.pvTempPool = TempPoolInitialize(&env_);
  }
  void TearDown() override {
    qepFakeSetSlotLimit(kQepFakeSlots);
    for (int64_t i = 0; i < kQepFakeSlots; i++)
      if (qepQdGet(i)) qepQdFreeQep(&env_, i, 0);
    qepFakeReset();
    user_.pQepCache = nullptr;
    if (cache_) caDestroy(&env_, cache_);
    RealEngineTest::TearDown();
  }
  // A column-expression node of n parameters (left to the caller) with its
  // result in relation rid.
  static qepNode* exprNode(QepKit& kit, int64_t oper, int64_t type, uint64_t dom, int64_t n, RID rid) {
    qepNode* node = kit.node(QEP_OP_EXPR, static_cast<int64_t>(sizeof(qepNexprso) + n * sizeof(qepNexprparamso)));
    qepNexprso* r = node->op.pstNexprso;
    r->sNParams = n;
    r->lThread = kit.state(42, n);
    r->lOper = oper;
    r->lResltType = type;
    r->lResltDomId = dom;
    r->lResltAttOff = kit.word();
    r->lRidOff = kit.word(rid);
    return node;
  }
  // The attribute's values of tuples 1 to rows as engine texts, "NULL"
  // for none.
  std::vector<std::string> columnTexts(AID att, TID rows) {
    std::vector<std::string> out;
    const CID col = qep_rel_info(&env_, att, 306);
    const CID dcol = qep_rel_info(&env_, qep_rel_info(&env_, att, 308), 258);
    for (TID t = 1; t <= rows; t++) {
      const EID e = al_col_ent1(&env_, col, t);
      if (e == 0) {
        out.emplace_back("NULL");
        continue;
      }
      char buf[256] = {};
      al_dom_val1(&env_, dcol, e, buf, sizeof buf - 1);
      out.emplace_back(buf);
    }
    return out;
  }
  // Opens, fetches and closes the node's plan: the result attribute's texts
  // of tuples 1 to rows, or the failure's code and text.
  std::vector<std::string> runExpr(QepKit& kit, qepNode* node, TID rows) {
    QepRun run(&env_, kit, node);
    std::vector<std::string> got;
    const std::string failed = failure([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
      uint64_t res;
      memcpy(&res, run.thr() + node->op.pstNexprso->lResltAttOff, 8);
      got = columnTexts(res, rows);
    });
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    return failed.empty() ? got : std::vector<std::string>{failed};
  }
  CACHEID cache_ = nullptr;
};

}  // namespace qep_test
