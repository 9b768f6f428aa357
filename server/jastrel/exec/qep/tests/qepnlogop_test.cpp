// The boolean-operator node over the fake engine, its operands real
// restrictions: the conjunction's short circuits and needed maps, the
// combination rule and its order, the member's decision, open and close.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_test {
namespace qepnlogop_test {
namespace {

// Operand k restricts the column at attribute 700 + k (column 800 + k,
// domain 900 + k with column 1000 + k) within input 600 + k (column
// 610 + k).
constexpr uint64_t kAtt = 700, kAttCol = 800, kAttDom = 900, kDomCol = 1000, kInSel = 600, kInCol = 610;

std::vector<int64_t> visits;
void visit(envblock*, qepSo* so) { visits.push_back(so->sOp); }

class Logop : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  void TearDown() override {
    std::atomic_ref<int64_t>(x_CpuCount).store(1);
    x_lRuntimeOptimizations.store(0xf);
    env_.bInStmtBlock = 0;
    QepTest::TearDown();
  }
  // A new plan and fake engine: each new selector or attribute is 5000,
  // 5010, ... with its column one above.
  void fresh() {
    kit_ = QepKit();
    fakeReset();
    visits.clear();
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    next_ = 5000;
    fakeNumberObjects(&next_);
    for (uint64_t k = 0; k < 4; k++) {
      fakeSetRelInfo(kAtt + k, 306, kAttCol + k);
      fakeSetRelInfo(kAtt + k, 308, kAttDom + k);
      fakeSetRelInfo(kAttDom + k, 258, kDomCol + k);
      fakeSetRelInfo(kInSel + k, 353, kInCol + k);
      fakeSetDomInfo(kDomCol + k, 183, 0);  // indexed: no translation
    }
  }
  // Restriction k: column k = 7 within input k.
  qepNode* restr(uint64_t k, int64_t dupl = 0) {
    qepNode* node = kit_.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = QEP_NR_EQ;
    r->lThread = kit_.state(14, 0);
    r->lAttOff = kit_.word(kAtt + k);
    r->lResSel = kit_.word();
    r->lSelOff = kit_.word(kInSel + k);
    r->lDuplSel = dupl;
    r->sNumVals = 1;
    std::string slot(16, '\0');
    const int64_t seven = 7;
    memcpy(slot.data() + 8, &seven, 8);
    r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit_.constant(integerT, slot)};
    return node;
  }
  // The operator over the operands (flags: the needed-map bits).
  qepNode* logop(int64_t oper, const std::vector<qepNode*>& subs, const std::vector<int64_t>& flags = {}) {
    const auto n = static_cast<int64_t>(subs.size());
    qepNode* node = kit_.node(QEP_OP_LOGOP, static_cast<int64_t>(sizeof(qepNlogso) + n * sizeof(qepNlogsubso)));
    qepNlogso* s = node->op.pstNlogso;
    s->lThread = kit_.state(15, n);
    s->lOper = oper;
    s->sNsubs = n;
    s->lResSelOff = kit_.word();
    for (int64_t i = 0; i < n; i++) {
      const auto at = static_cast<size_t>(i);
      s->astExprSubs()[i] = {at < flags.size() ? flags[at] : 0, subs[at], subs[at]->op.pstNrso->lResSel};
    }
    return node;
  }
  static void empty(uint64_t k) { fakeSetInfo(kInCol + k, 34, 17); }
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  static uint64_t result(const QepRun& run, qepNode* n) { return word(run, n->op.pstNlogso->lResSelOff); }
  static uint64_t selOf(const QepRun& run, qepNode* restriction) { return word(run, restriction->op.pstNrso->lResSel); }
  // Engine calls naming the id among their arguments.
  static int64_t callsNaming(uint64_t id) {
    return std::count_if(fakeCalls().begin(), fakeCalls().end(), [&](const FakeCall& c) {
      return std::find(c.args.begin(), c.args.end(), id) != c.args.end();
    });
  }
  QepKit kit_;
  uint64_t next_ = 5000;
};

TEST_F(Logop, AConjunctionStopsAtItsFirstEmptyOperandExceptForNeededMaps) {
  struct Case {
    const char* what;
    int64_t thirdFlags;
    const char* lines;
  };
  const Case cases[] = {
      {"third skipped", 0, "Short Circuit Restriction Selector Empty\nShort Circuit Boolean Selector Empty\n"},
      {"third a needed map", QEP_LOGSUB_NEEDED_MAP,
       "Short Circuit Restriction Selector Empty\nShort Circuit Subordinate Has Needed Map\n"
       "Short Circuit Boolean Selector Empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    level(0x8000);
    empty(1);
    qepNode* a = restr(0);
    qepNode* b = restr(1);
    qepNode* third = restr(2);
    qepNode* n = logop(QEP_LOGOP_AND, {a, b, third}, {0, 0, c.thirdFlags});
    runKitPlan(kit_, n, [&](QepRun& run) {
      EXPECT_EQ(result(run, n), kInSel + 1) << "the empty operand's selector";
      EXPECT_EQ(fakeCount("rel_create_sel_and_info"), c.thirdFlags ? 2 : 1) << "the operator makes no selector";
      EXPECT_EQ(callsNaming(kAtt + 2) > 0, c.thirdFlags != 0);
      EXPECT_EQ(fakeCount("col_setop") + fakeCount("col_subset"), 0);
      EXPECT_NE(selOf(run, a), 0u);
    });
    EXPECT_EQ(bridge_test::traced, c.lines);
  }
}

TEST_F(Logop, ADisjunctionRunsEveryOperandAndUnitesThem) {
  level(0x8000);
  empty(0);
  qepNode* a = restr(0);
  qepNode* b = restr(1);
  qepNode* n = logop(QEP_LOGOP_OR, {a, b});
  runKitPlan(kit_, n, [&](QepRun& run) {
    EXPECT_EQ(selOf(run, a), kInSel);
    const uint64_t bSel = selOf(run, b);
    ASSERT_NE(bSel, 0u);
    const uint64_t res = result(run, n);
    EXPECT_NE(res, kInSel);
    EXPECT_EQ(fakeArgs("col_setop"), (std::vector<std::vector<uint64_t>>{{res + 1, kInCol, bSel + 1, 82}}));
    const auto* t = reinterpret_cast<const qepNlogto*>(run.thr() + n->op.pstNlogso->lThread);
    EXPECT_EQ(t->lSelRel, res);
    EXPECT_EQ(t->lSelCid, res + 1);
  });
  EXPECT_EQ(bridge_test::traced, "Short Circuit Restriction Selector Empty\n");
}

TEST_F(Logop, OperandsCombineLeftToRightAndTheSameSelectorTwiceIsCopied) {
  struct Case {
    const char* what;
    int64_t oper;
    bool same;  // the second operand shares the first's duplicate slot
    int64_t n;
  };
  const Case cases[] = {
      {"AND of two", 81, false, 2}, {"AND of an operand with itself", 81, true, 2}, {"OR with itself", 82, true, 2},
      {"difference with itself", 83, true, 2}, {"AND of four", 81, false, 4}, {"engine code 84", 84, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const int64_t dupl = c.same ? kit_.word() : 0;
    std::vector<qepNode*> subs;
    for (int64_t k = 0; k < c.n; k++) subs.push_back(restr(static_cast<uint64_t>(k), k < 2 ? dupl : 0));
    qepNode* n = logop(c.oper, subs);
    runKitPlan(kit_, n, [&](QepRun& run) {
      const uint64_t res = result(run, n);
      std::vector<uint64_t> cols;
      for (qepNode* s : subs) cols.push_back(selOf(run, s) + 1);
      const auto oper = static_cast<uint64_t>(c.oper);
      std::vector<std::vector<uint64_t>> setops;
      if (c.same && c.oper != 83) {
        EXPECT_EQ(cols[0], cols[1]);
        EXPECT_EQ(fakeArgs("col_subset"), (std::vector<std::vector<uint64_t>>{{res + 1, cols[0], 0}}));
      } else {
        EXPECT_EQ(fakeCount("col_subset"), 0);
        setops.push_back({res + 1, cols[0], cols[1], oper});
      }
      for (size_t i = 2; i < cols.size(); i++) setops.push_back({res + 1, cols[i], res + 1, oper});
      EXPECT_EQ(fakeArgs("col_setop"), setops);
    });
  }
}

TEST_F(Logop, SubPlansRunOnEveryActionAndCloseGivesTheResultBack) {
  qepNode* a = restr(0);
  qepNode* b = restr(1);
  qepNode* n = logop(QEP_LOGOP_AND, {a, b});
  qepNlogso* s = n->op.pstNlogso;
  s->pstSub = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
  s->pstMultiMap = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
  s->pstMultiAgg = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
  uint64_t res = 0;
  qepNlogto* t = nullptr;
  QepRun run(&env_, kit_, n);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 t = reinterpret_cast<qepNlogto*>(run.thr() + s->lThread);
                 EXPECT_EQ(t->aplSel()[0], reinterpret_cast<uint64_t*>(run.thr() + a->op.pstNrso->lResSel));
                 EXPECT_EQ(t->aplSel()[1], reinterpret_cast<uint64_t*>(run.thr() + b->op.pstNrso->lResSel));
                 EXPECT_EQ(t->aplSel()[2], reinterpret_cast<uint64_t*>(run.thr() + s->lResSelOff));
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
                 res = result(run, n);
                 run.close();
               }).raised);
  EXPECT_EQ(visits, (std::vector<int64_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_NE(res, 0u);
  EXPECT_EQ(t->lSelRel, 0u) << "given back";
  EXPECT_EQ(t->lSelCid, 0u);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

TEST_F(Logop, OnWorkersEveryOperandRunsSeriallyTheShortCircuitSkips) {
  struct Case {
    const char* what;
    int64_t cpus;
    int64_t opts;
    bool catalog;
    bool block;
    bool parallel;
  };
  const Case cases[] = {
      {"enough processors", 3, 0xf, false, false, true},
      {"exactly the operands", 3, 0x2, false, false, true},
      {"fewer processors than operands", 2, 0xf, false, false, false},
      {"bit 2 off", 8, 0xd, false, false, false},
      {"catalog plan", 8, 0xf, true, false, false},
      {"statement block", 8, 0xf, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    level(0x8000);
    std::atomic_ref<int64_t>(x_CpuCount).store(c.cpus);
    x_lRuntimeOptimizations.store(c.opts);
    env_.bInStmtBlock = c.block;
    empty(0);
    qepNode* n = logop(QEP_LOGOP_AND, {restr(0), restr(1), restr(2)});
    QepRun run(&env_, kit_, n);
    if (c.catalog) run.so()->sFlags |= QEP_FLAG_NO_WORKERS;
    ASSERT_FALSE(this->run([&] {
                   run.open();
                   run.so()->sOp = QEPFETCH;
                   run.so()->pstCurNode = run.so()->pstRoot;
                   qepTraverse(&env_, run.so());
                   run.close();
                 }).raised);
    const std::string line = c.parallel ? "qepPARALOGOP Num: 3  Subs: 3\n" : "";
    EXPECT_EQ(bridge_test::traced,
              line + "Short Circuit Restriction Selector Empty\nShort Circuit Boolean Selector Empty\n");
    if (c.parallel)
      EXPECT_GT(callsNaming(kAtt + 1) * callsNaming(kAtt + 2), 0) << "every operand ran on its worker";
    else
      EXPECT_EQ(callsNaming(kAtt + 1) + callsNaming(kAtt + 2), 0) << "skipped after the empty one";
    env_.bInStmtBlock = 0;
  }
}

}  // namespace
}  // namespace qepnlogop_test
}  // namespace qep_test
