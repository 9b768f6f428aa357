// The semijoin and subquery nodes over the fake engine: the engine codes a
// universal comparison is computed with after its children narrowed the
// inner side, the semijoin member's decisions, the subquery's order of
// children with the outer references copied in, the meta slot marked at
// open, and a subquery of neither form.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace qepnsemi_test {
namespace {

using Calls = std::vector<std::vector<uint64_t>>;
// Outer attribute 1000 (column 1001), inner 2000 (column 2001) over domain
// 900 (column 901); the inner selection on entry 610 (column 611), the
// child's 620 (column 621).
constexpr uint64_t kOuter = 1000, kInner = 2000, kDom = 900, kDomCol = 901, kEntrySel = 610, kNarrowSel = 620;

// Per visit of a recording leaf: its statistics offset, the action and the
// word at the watched offset; on a fetch a leaf may write one word.
struct Visit {
  int64_t stats;
  int64_t sOp;
  uint64_t watched;
};
std::vector<Visit> visits;
std::mutex visitsMutex;  // the sides may run on worker threads
int64_t watchOff = 0, writeOff = 0;
uint64_t writeValue = 0;
void visit(envblock*, qepSo* so) {
  uint64_t w = 0;
  if (watchOff) memcpy(&w, so->pcThrmem + watchOff, 8);
  {
    std::lock_guard<std::mutex> g(visitsMutex);
    visits.push_back({so->pstCurNode->lStatsOffset, so->sOp, w});
  }
  if (writeOff && so->sOp == QEPFETCH) memcpy(so->pcThrmem + writeOff, &writeValue, 8);
}

class SemiFake : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  void fresh() {
    kit_ = QepKit();
    fakeReset();
    visits.clear();
    watchOff = writeOff = 0;
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    next_ = 5000;
    fakeNumberObjects(&next_);
    for (uint64_t att : {kOuter, kInner}) {
      fakeSetRelInfo(att, 306, static_cast<int64_t>(att + 1));
      fakeSetRelInfo(att, 308, kDom);
    }
    fakeSetRelInfo(kDom, 258, kDomCol);
    fakeSetDomInfo(kDomCol, 183, 0);
    for (uint64_t sel : {kEntrySel, kNarrowSel}) fakeSetRelInfo(sel, 353, static_cast<int64_t>(sel + 1));
  }
  void TearDown() override {
    x_CpuCount = 1;
    qepResetExecutors();
    QepTest::TearDown();
  }
  qepNode* leaf() { return kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso)); }
  qepNode* semi(int64_t op) {
    qepNode* n = kit_.node(QEP_OP_SEMI, sizeof(qepNsemiso));
    qepNsemiso* s = n->op.pstNsemiso;
    s->lThread = kit_.state(QEP_OP_SEMI, 0);
    s->lOuterAttOff = kit_.word(kOuter);
    s->lInnerAttOff = kit_.word(kInner);
    s->lInnerSelOff = kit_.word(kEntrySel);
    s->lOp = op;
    return n;
  }
  QepKit kit_;
  uint64_t next_ = 5000;
};

TEST_F(SemiFake, AUniversalCodeAfterNarrowingIsItsCounterpartComplementedAgainstTheEntry) {
  // Objects by creation: the result selector 5000 (column 5001), the
  // distinct outer values 5010 (5011), the outer nulls 5020 (5021), then
  // the compared domain values 5030 (5031), then the narrowed side's null
  // rows (5031, or 5041 after domain values), which the complement keeps out.
  constexpr uint64_t R = 5001, E = 5011, V = 5031, Z = 5031, Zv = 5041;
  struct Case {
    int64_t op;
    bool narrowed;
    int64_t distinct;
    Calls selects, domSelects, setops;
  };
  const Case cases[] = {
      {QEP_SEMI_NOTIN, true, 2, {{R, kInner + 1, kNarrowSel + 1, E, 65}}, {},
       {{Z, Z, kNarrowSel + 1, 81}, {R, R, Z, 82}, {R, kEntrySel + 1, R, 83}}},
      {QEP_SEMI_NOTIN, false, 2, {{R, kInner + 1, kEntrySel + 1, E, 66}}, {}, {}},
      {QEP_SEMI_EQ_ALL, true, 1, {{R, kInner + 1, kNarrowSel + 1, E, 66}}, {},
       {{Z, Z, kNarrowSel + 1, 81}, {R, R, Z, 82}, {R, kEntrySel + 1, R, 83}}},
      {1314, true, 2, {{R, kInner + 1, kNarrowSel + 1, V, 65}}, {{V, kDomCol, E, 1310}},
       {{Zv, Zv, kNarrowSel + 1, 81}, {R, R, Zv, 82}, {R, kEntrySel + 1, R, 83}}},
      {1316, false, 2, {{R, kInner + 1, kEntrySel + 1, V, 65}}, {{V, kDomCol, E, 1316}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + (c.narrowed ? " narrowed" : ""));
    fresh();
    qepNode* n = semi(c.op);
    n->op.pstNsemiso->pstRSub = leaf();
    if (c.narrowed) {
      writeOff = n->op.pstNsemiso->lInnerSelOff;
      writeValue = kNarrowSel;
    }
    fakeSetInfo(R, 34, 17);
    fakeSetInfo(5021, 34, 17);  // no outer null
    fakeSetInfo(E, 39, c.distinct);
    runKitPlan(kit_, n, [&](QepRun& run) {
      uint64_t sel;
      memcpy(&sel, run.thr() + n->op.pstNsemiso->lInnerSelOff, 8);
      EXPECT_EQ(sel, 5000u);
    });
    EXPECT_EQ(fakeArgs("col_select"), c.selects);
    EXPECT_EQ(fakeArgs("dom_select_cc"), c.domSelects);
    EXPECT_EQ(fakeArgs("col_setop"), c.setops);
  }
}

TEST_F(SemiFake, TheMembersDecisions) {
  struct Case {
    const char* what;
    int64_t cpus;
    bool left, right;
    int64_t op, flags;
    bool parallel;
  };
  const Case cases[] = {
      {"both sides, two processors", 2, true, true, QEPFETCH, 0, true},
      {"one processor", 1, true, true, QEPFETCH, 0, false},
      {"one side", 8, false, true, QEPFETCH, 0, false},
      {"not a fetch", 8, true, true, QEPSTART, 0, false},
      {"a catalog plan", 8, true, true, QEPFETCH, QEP_FLAG_NO_WORKERS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    qepNode* n = semi(QEP_SEMI_IN);
    if (c.left) n->op.pstNsemiso->pstLSub = leaf();
    if (c.right) n->op.pstNsemiso->pstRSub = leaf();
    QepRun run(&env_, kit_, n);
    x_CpuCount = c.cpus;
    qepSo* so = run.so();
    so->sOp = c.op;
    so->sFlags |= c.flags;
    so->pstCurNode = so->pstRoot;
    bool parallel = false;
    EXPECT_FALSE(this->run([&] { parallel = qepMthreadSemiSub(&env_, so, so->pstRoot->op.pstNsemiso); }).raised);
    EXPECT_EQ(parallel, c.parallel);
    EXPECT_EQ(static_cast<int64_t>(visits.size()), (c.left ? 1 : 0) + (c.right ? 1 : 0)) << "every child ran once, on workers or serially";
    so->sFlags &= ~c.flags;
  }
}

class SubFake : public SemiFake {
 protected:
  // A scalar, correlated subquery with two outer references (the second
  // without an outer selector) and every child a leaf.
  qepNode* sub(int64_t flags) {
    qepNode* n = kit_.node(QEP_OP_SUB, static_cast<int64_t>(sizeof(qepNsubso) + 2 * sizeof(qepNSubOuterso)));
    qepNsubso* s = n->op.pstNsubso;
    s->sFlag = flags;
    s->lThread = kit_.state(QEP_OP_SUB, 0);
    s->lResSel = kit_.word();
    s->lLeftAtt = kit_.word(kOuter);
    s->lLeftSel = kit_.word();
    s->lSubAtt = kit_.word(kInner);
    s->lSubSel = kit_.word();
    s->lSubMetaAtt = kit_.word(7);
    s->sNOutr = 2;
    s->astOuters()[0] = {kit_.word(), kit_.word(), leaf(), kit_.word(kOuter), kit_.word(kEntrySel)};
    s->astOuters()[1] = {kit_.word(), kit_.word(99), leaf(), kit_.word(kInner), 0};
    s->pstQbsub = leaf();
    s->pstSubnode = leaf();
    s->pstExprnode = leaf();
    s->pstLnode = leaf();
    return n;
  }
};

TEST_F(SubFake, ChildrenRunInOrderWithTheOuterReferencesCopiedInOnAFetch) {
  qepNode* n = sub(QEP_SUB_SCALAR);
  qepNsubso* s = n->op.pstNsubso;
  watchOff = s->lSubMetaAtt;
  runKitPlan(kit_, n, [&](QepRun& run) {
    auto at = [&](int64_t off) {
      uint64_t v;
      memcpy(&v, run.thr() + off, 8);
      return v;
    };
    EXPECT_EQ(at(s->astOuters()[0].lInnerAtt), kOuter);
    EXPECT_EQ(at(s->astOuters()[0].lInnerSel), kEntrySel);
    EXPECT_EQ(at(s->astOuters()[1].lInnerAtt), kInner);
    EXPECT_EQ(at(s->astOuters()[1].lInnerSel), 0u) << "no outer selector: none";
  });
  const std::vector<int64_t> order{s->pstQbsub->lStatsOffset,  s->astOuters()[0].pstOuterSub->lStatsOffset,
                                   s->astOuters()[1].pstOuterSub->lStatsOffset, s->pstSubnode->lStatsOffset,
                                   s->pstExprnode->lStatsOffset, s->pstLnode->lStatsOffset};
  for (int64_t op : {QEPSTART, QEPFETCH, QEPCLOSE}) {
    SCOPED_TRACE(op);
    std::vector<int64_t> got;
    for (const Visit& v : visits)
      if (v.sOp == op) got.push_back(v.stats);
    if (op == QEPCLOSE) got.resize(order.size());  // freeing the descriptor closes once more
    EXPECT_EQ(got, order);
  }
  for (const Visit& v : visits)
    if (v.sOp == QEPFETCH) {
      EXPECT_EQ(v.watched, QEPNJ_TUP_REF) << "the meta slot marked at open";
    }
}

TEST_F(SubFake, ASubqueryOfNeitherFormFailsTheStatement) {
  qepNode* n = sub(QEP_SUB_NEGATED);
  expectPlanCheck(raisedByKitPlan(kit_, n), "invalid subquery flag");
}

}  // namespace
}  // namespace qepnsemi_test
}  // namespace qep_test
