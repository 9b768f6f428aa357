// The materialized-join node over the fake engine: the index rows narrowed
// table by table with the two selectors taking turns, the star form, the
// slots every table is handed, and the member's decisions with its info
// line.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace qepnjndx_test {
namespace {

using Calls = std::vector<std::vector<uint64_t>>;
// The index 700 (mask column 701); table i's meta attribute 1000 (i + 1),
// column one above; the sub-plans' selections 610 and 630 (columns 611,
// 631), table 1's selector 620 (621).
constexpr uint64_t kJoin = 700, kJoinMask = 701;
// Table 0 gets 1000, table 1 gets 2000 and table 2 gets 3000, with columns 1001, 2001 and 3001, so
// an argument in a recorded call shows its table at once.
constexpr uint64_t meta(int64_t i) { return 1000 * static_cast<uint64_t>(i + 1); }
constexpr uint64_t kSel[] = {610, 620, 630};

// Atomic because the sub-plans may run on several threads at once.
std::atomic<int> visits{0};
void leafVisit(envblock*, qepSo*) { visits++; }

// Builds join nodes whose sub-plans merely count their visits. Their results are taken from preset
// selections, so the recorded engine calls can be compared argument by argument.
class JndxFake : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fakeReset();
    visits = 0;
    qepSetExecutor(QEP_OP_CDSTAR, leafVisit);
    // New objects take their ids from next_, in steps of 10 with the column one above: 5000 with
    // 5001, then 5010 with 5011. The fake holds a pointer, so a test restarts the numbering by
    // setting the member.
    fakeNumberObjects(&next_);
    fakeSetRelInfo(kJoin, 353, kJoinMask);
    for (int64_t i = 0; i < 3; i++) {
      fakeSetRelInfo(meta(i), 306, static_cast<int64_t>(meta(i) + 1));
      fakeSetRelInfo(kSel[i], 353, static_cast<int64_t>(kSel[i] + 1));
    }
  }
  // The processor count and the trace level are globals that a test may have left changed when it
  // failed.
  void TearDown() override {
    x_CpuCount = 1;
    xTraceLevel = 0;
    qepResetExecutors();
    QepTest::TearDown();
  }
  // Tables with the given meta attributes; those marked take a sub-plan.
  qepNode* jndx(const std::vector<uint64_t>& metas, const std::vector<bool>& subs) {
    // Both lists must have the same length, at most 3, since kSel has three entries.
    const auto n = static_cast<int64_t>(metas.size());
    qepNode* node = kit_.node(QEP_OP_JNDX, static_cast<int64_t>(sizeof(qepNjndxso) + n * sizeof(qepNjndxTabso)));
    qepNjndxso* s = node->op.pstNjndxso;
    s->sNTabs = n;
    s->lThread = kit_.state(QEP_OP_JNDX, n);
    s->JoinId = kJoin;
    // 77 and 88 are fillers that the run has to overwrite. The selection word begins as the
    // sub-plan's own selection and ends as the node's result.
    for (int64_t i = 0; i < n; i++)
      s->astMetas()[i] = {kit_.word(77), kit_.word(kSel[i]), metas[i], kit_.word(88),
                          subs[i] ? kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso)) : nullptr};
    return node;
  }
  static uint64_t at(QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  QepKit kit_;
  uint64_t next_ = 5000;
};

// The second select reads column 5001, which the first one filled from the index mask, and writes
// 5011. Table 1 has no sub-plan and causes no select, yet its slot receives the final selector
// 5010 like the others.
TEST_F(JndxFake, ThreeTablesTwoRestrictedNarrowTheIndexInTableOrder) {
  qepNode* n = jndx({meta(0), meta(1), meta(2)}, {true, false, true});
  qepNjndxso* s = n->op.pstNjndxso;
  // SelTmp 5000 (column 5001) and SelRel 5010 (5011) by creation.
  runKitPlan(kit_, n, [&](QepRun& run) {
    for (int64_t i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(at(run, s->astMetas()[i].lMetaAttOff), meta(i));
      EXPECT_EQ(at(run, s->astMetas()[i].lSelOff), 5010u);
      EXPECT_EQ(at(run, s->astMetas()[i].lFkAttOff), 0u);
    }
  });
  EXPECT_EQ(fakeArgs("col_select"), (Calls{{5001, meta(0) + 1, kJoinMask, 611, 65}, {5011, meta(2) + 1, 5001, 631, 65}}));
  EXPECT_EQ(fakeCount("rel_update_index"), 0);
}

// Column 5001 is first filled from the other table's meta column and then combined in place with
// the star table's selection 611. Only a sub-plan on table 1 adds a select into a second selector,
// which then becomes the result.
TEST_F(JndxFake, AStarIndexTakesTheStarTablesSelectionAndTheOthersSubPlan) {
  for (bool sub : {false, true}) {
    SCOPED_TRACE(sub);
    fakeReset();
    // The numbering restarts, so both passes expect the same ids.
    next_ = 5000;
    fakeNumberObjects(&next_);
    fakeSetRelInfo(kJoin, 280, 1);  // out of date: refreshed first
    for (int64_t i = 0; i < 2; i++) fakeSetRelInfo(kSel[i], 353, static_cast<int64_t>(kSel[i] + 1));
    fakeSetRelInfo(meta(1), 306, static_cast<int64_t>(meta(1) + 1));
    kit_ = QepKit();
    qepNode* n = jndx({QEPNJ_ATT_REF, meta(1)}, {false, sub});
    qepNjndxso* s = n->op.pstNjndxso;
    // SelRel 5000 (5001) at open; with the sub-plan SelTmp 5010 (5011).
    const uint64_t result = sub ? 5010 : 5000;
    runKitPlan(kit_, n, [&](QepRun& run) {
      EXPECT_EQ(at(run, s->astMetas()[0].lMetaAttOff), QEPNJ_ATT_REF);
      EXPECT_EQ(at(run, s->astMetas()[1].lMetaAttOff), meta(1));
      for (int64_t i = 0; i < 2; i++) EXPECT_EQ(at(run, s->astMetas()[i].lSelOff), result);
    });
    EXPECT_EQ(fakeCount("rel_update_index"), 1);
    EXPECT_EQ(fakeArgs("col_exist"), (Calls{{5001, meta(1) + 1, 50}}));
    EXPECT_EQ(fakeArgs("col_setop"), (Calls{{5001, 5001, 611, 81}}));
    EXPECT_EQ(fakeArgs("col_select"), (sub ? Calls{{5011, meta(1) + 1, 5001, 621, 65}} : Calls{}));
  }
}

// Calls the member directly instead of running the whole plan, so its return value can be seen.
TEST_F(JndxFake, TheMembersDecisionsAndItsInfoLine) {
  struct Case {
    const char* what;
    int64_t cpus;
    std::vector<bool> subs;
    bool parallel;
    const char* line;
  };
  // Running in parallel takes at least two sub-plans and two processors: eight processors do not
  // help a single sub-plan. In the line, Num counts the tables and Subs those with a sub-plan, so
  // {true, false, true} gives 3 and 2.
  const Case cases[] = {
      {"two sub-plans, two processors", 2, {true, false, true}, true, "qepPARAJNDX Num: 3  Subs: 2\n"},
      {"one processor", 1, {true, true}, false, "qepPARAJNDX Num: 2  Subs: 2\n"},
      {"one sub-plan", 8, {true, false}, false, "qepPARAJNDX Num: 2  Subs: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit_ = QepKit();
    visits = 0;
    std::vector<uint64_t> metas;
    for (size_t i = 0; i < c.subs.size(); i++) metas.push_back(meta(static_cast<int64_t>(i)));
    qepNode* n = jndx(metas, c.subs);
    QepRun run(&env_, kit_, n);
    x_CpuCount = c.cpus;
    // Tracing is on only around the call, so the captured text is the info line alone.
    xTraceLevel = 0x8000;
    bridge_test::traced.clear();
    qepSo* so = run.so();
    // Sets by hand the operation and the current node that the member finds in the state.
    so->sOp = QEPFETCH;
    so->pstCurNode = so->pstRoot;
    bool parallel = false;
    EXPECT_FALSE(this->run([&] { parallel = qepMthreadJndxSub(&env_, so, so->pstRoot->op.pstNjndxso); }).raised);
    xTraceLevel = 0;
    EXPECT_EQ(parallel, c.parallel);
    EXPECT_EQ(bridge_test::traced, c.line);
    int subs = 0;
    for (bool b : c.subs) subs += b;
    // Each sub-plan is visited exactly once, whether or not the member ran them in parallel.
    EXPECT_EQ(visits, subs);
  }
}

}  // namespace
}  // namespace qepnjndx_test
}  // namespace qep_test
