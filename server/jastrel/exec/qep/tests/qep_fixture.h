// A request with a user, a plan cache and a diagnostics area over the
// bridge's fake engine, with the descriptors and dictionary of
// testing/qepfakes.h fresh.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace qep_test {

class QepTest : public bridge_test::Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    qepFakeReset();
    cache_ = caCreate(&env_, 1 << 20, 64 << 10, 16 << 10, 0, false);
    user_.pQepCache = cache_;
    user_.lIsoLevel = 1001;  // read-set registration starts a transaction
    user_.pvTempPool = TempPoolInitialize(&env_);
  }
  void TearDown() override {
    qepFakeSetSlotLimit(kQepFakeSlots);
    for (int64_t i = 0; i < kQepFakeSlots; i++)
      if (qepQdGet(i)) qepQdFreeQep(&env_, i, 0);
    qepFakeReset();
    TempPoolDestroy(&env_);
    user_.pQepCache = nullptr;
    caDestroy(&env_, cache_);
    bExplainPlan = 0;
    Bridge::TearDown();
  }
  // Objects in the plan cache, valid or not.
  int64_t cacheObjects() const {
    int64_t n = 0;
    for (caObjHdr* h = cache_->pstOldestObj; h; h = h->pstYoungerObj) n++;
    return n;
  }
  // Maps the plan: the descriptor, or -1 with the raise in r.
  int64_t map(char* blob, int64_t id, bridge_test::Raised* r = nullptr) {
    int64_t qd = -1;
    const int64_t ids[2] = {id, 77};
    bridge_test::Raised got = run([&] { qd = qepMapQep(&env_, blob, ids); });
    if (r) {
      *r = got;
    } else {
      EXPECT_FALSE(got.raised) << got.text;
    }
    return got.raised ? -1 : qd;
  }
  qepSo* so(int64_t qd) const { return qepQdGet(qd); }
  // Runs the kit's plan under root: open, between, one fetch from the root,
  // checks, close, nothing raised; canaries intact.
  template <class F>
  void runKitPlan(QepKit& kit, qepNode* root, F&& checks) {
    runKitPlan(kit, root, [](QepRun&) {}, checks);
  }
  template <class B, class F>
  void runKitPlan(QepKit& kit, qepNode* root, B&& between, F&& checks) {
    QepRun run(&env_, kit, root);
    ASSERT_FALSE(this->run([&] {
                   run.open();
                   between(run);
                   run.so()->sOp = QEPFETCH;
                   run.so()->pstCurNode = run.so()->pstRoot;
                   qepTraverse(&env_, run.so());
                   checks(run);
                   run.close();
                 }).raised)
        << standinLastCond().text;
    EXPECT_TRUE(run.brokenCanaries().empty());
  }
  // Runs the kit's plan under root (open, one fetch from the root) and
  // answers what it raised; then closes it.
  bridge_test::Raised raisedByKitPlan(QepKit& kit, qepNode* root) {
    QepRun run(&env_, kit, root);
    const bridge_test::Raised r = this->run([&] {
      run.open();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
    });
    this->run([&] { run.close(); });
    return r;
  }
  // A failed check of the statement's own plan: the internal error, with
  // the condition's text.
  static void expectPlanCheck(const bridge_test::Raised& r, const std::string& condition) {
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -213);
    EXPECT_NE(r.text.find(condition), std::string::npos) << r.text;
  }
  CACHEID cache_ = nullptr;
};

// A count-of-rows leaf: opcode 35, its statistics at stats, its thread
// record at thread.
inline std::vector<int64_t> leafWords(int64_t stats, int64_t thread = 0) {
  return {QEP_OP_CDSTAR, stats, 0, thread, 0, 0};
}

}  // namespace qep_test
