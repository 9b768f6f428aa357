// The group-by node over the fake engine: the press decision by table of
// settings and scripted counts, the pipelined groups' order, the group
// member's decision, the last column built from the selection and looked up
// through a foreign key, the row source, and the plan faults.
#include <algorithm>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace qepngrp_test {
namespace {

constexpr uint64_t kSel = 600, kSelCol = 610, kFk = 620, kFkCol = 630;
constexpr uint64_t kDom = 900, kDomCol = 1000;
constexpr ARG kTranslatable = 183;
constexpr uint64_t att(int64_t i) { return 700 + static_cast<uint64_t>(i); }
constexpr uint64_t col(int64_t i) { return 800 + static_cast<uint64_t>(i); }

// Group children: each notes its fetch in the engine's call list.
void child(envblock*, qepSo* so) {
  if (so->sOp == QEPFETCH) fakeNote("child" + std::to_string(so->pstCurNode->op.pstNcdso->lResltAtt), {});
}

class Grp : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    qepSetExecutor(QEP_OP_CDSTAR, child);
    prime();
  }
  // The fake engine's answers for the slots' objects; and a fresh start of
  // the recorded calls.
  void prime() {
    mark_ = fakeCalls().size();
    // Every created object gets ids of its own.
    fakeOnCall([this](const std::string& name) {
      if (name == "rel_create_att_and_info" || name == "rel_create_sel_and_info") {
        next_++;
        fakeSetPair(5000 + next_, 6000 + next_);
      }
    });
    for (int64_t i = 0; i < 4; i++) {
      fakeSetRelInfo(att(i), WHAT_ATT_REL_COLS, static_cast<int64_t>(col(i)));
      fakeSetRelInfo(att(i), WHAT_ATT_REL_DOMS, kDom);
    }
    fakeSetRelInfo(kDom, WHAT_DOM_REL_COLS, kDomCol);
    fakeSetDomInfo(kDomCol, kTranslatable, 0);
    fakeSetRelInfo(kSel, WHAT_SEL_MASK, kSelCol);
    fakeSetRelInfo(kFk, WHAT_ATT_REL_COLS, kFkCol);
  }
  void TearDown() override {
    x_PressGroupBy = 1;
    x_lRuntimeOptimizations = 0xf;
    x_CpuCount = 1;
    QepTest::TearDown();
  }
  qepNode* group(int64_t n, int64_t flags, bool sel = true) {
    qepNode* node = kit_.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + n * sizeof(qepNgroup)));
    qepNgrpso* r = node->op.pstNgrpso;
    r->sNgrps = n;
    r->lThread = kit_.state(33, n);
    r->AggFlags = flags;
    r->lResltCidOff = kit_.word();
    r->lSelOff = sel ? kit_.word(kSel) : 0;
    for (int64_t i = 0; i < n; i++) r->astNgrp()[i] = {0, 0, kit_.word(att(i)), 0, nullptr};
    return node;
  }
  qepNode* leaf(int64_t mark) {
    qepNode* n = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    n->op.pstNcdso->lResltAtt = mark;
    return n;
  }
  template <class F>
  void runPlan(qepNode* root, F&& checks) {
    runKitPlan(kit_, root, checks);
  }
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  // The calls of name since prime.
  std::vector<const FakeCall*> calls(const std::string& name) const {
    std::vector<const FakeCall*> out;
    for (size_t i = mark_; i < fakeCalls().size(); i++)
      if (fakeCalls()[i].name == name) out.push_back(&fakeCalls()[i]);
    return out;
  }
  // The names since prime among those of keep, in order.
  std::vector<std::string> names(const std::vector<std::string>& keep) const {
    std::vector<std::string> out;
    for (size_t i = mark_; i < fakeCalls().size(); i++)
      for (const std::string& k : keep)
        if (fakeCalls()[i].name == k) out.push_back(k);
    return out;
  }
  QepKit kit_;
  int64_t next_ = 0;
  size_t mark_ = 0;
};

TEST_F(Grp, PressesBySettingAndByTheCountsAndSizesRule) {
  struct Case {
    const char* what;
    int64_t press, opts;
    int64_t selCard, colCard, selBytes;  // keys 39 and 35 of the selection, 36 of the column
    bool presses;
  };
  const Case cases[] = {
      {"PRESSGROUPBY 2 presses a small selection", 2, 0xf, 10, 100, 1, true},
      {"PRESSGROUPBY 2, an empty selection", 2, 0xf, 0, 100, 1, false},
      {"PRESSGROUPBY off", 0, 0xe, 100, 100, 1000, false},
      {"the session's bit clear", 2, 0xe, 100, 100, 1000, false},
      {"1: every tuple, below 2 x the bytes", 1, 0xf, 100, 100, 51, true},
      {"1: every tuple, at 2 x the bytes", 1, 0xf, 100, 100, 50, false},
      {"1: fewer tuples than the column", 1, 0xf, 50, 100, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit_ = QepKit();
    prime();
    x_PressGroupBy = c.press;
    x_lRuntimeOptimizations = c.opts;
    fakeSetInfo(kSelCol, 39, c.selCard);
    fakeSetInfo(kSelCol, 35, c.selBytes);
    fakeSetInfo(col(0), 36, c.colCard);
    qepNode* node = group(2, QEP_GRP_NO_DIRECT);
    qepNgrpso* r = node->op.pstNgrpso;
    r->lGrpPressOff = kit_.word(77);
    r->astNgrp()[0].lPressAttOff = kit_.word(78);
    level(0x8000);
    env_.shUseNewEngine |= 0x8;
    runPlan(node, [&](QepRun& run) {
      EXPECT_EQ(word(run, r->lGrpPressOff), c.presses ? kSel : 0);
      const uint64_t pressed = word(run, r->astNgrp()[0].lPressAttOff);
      EXPECT_EQ(pressed != 0, c.presses);
      EXPECT_EQ(calls("col_assign_multi").size(), c.presses ? 1u : 0u);
      const auto masks = calls("col_mask");
      ASSERT_EQ(masks.size(), c.presses ? 1u : 0u);
      if (c.presses) {
        EXPECT_EQ(masks[0]->args[1], 1u);
        EXPECT_EQ(masks[0]->args[2], static_cast<uint64_t>(c.selCard));
        // Both columns refined through the mask, not the selection.
        const auto maps = calls("col_map");
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0]->args[3], masks[0]->args[0]);
      }
    });
    env_.shUseNewEngine &= ~int64_t{0x8};
    if (c.selCard && (c.opts & 1) && c.press) {
      EXPECT_NE(bridge_test::traced.find(c.presses ? "Press Groups (" : "No Press ("), std::string::npos) << bridge_test::traced;
    }
  }
}

// A pipelined group runs its children itself, in entry order, before its
// columns are combined (the composite key asked first, the refinement
// after when the engine does not take it), as the group member runs them
// for the others.
TEST_F(Grp, GroupsRunTheirChildrenBeforeTheColumnsCombine) {
  for (bool pipelined : {true, false}) {
    SCOPED_TRACE(pipelined);
    kit_ = QepKit();
    prime();
    qepNode* node = group(3, QEP_GRP_NO_DIRECT | (pipelined ? QEP_GRP_PIPELINED : 0));
    for (int64_t i = 0; i < 3; i++) node->op.pstNgrpso->astNgrp()[i].pstNode = leaf(i);
    level(0x8000);
    runPlan(node, [](QepRun&) {});
    const std::vector<std::string> order{"child0", "child1", "child2", "col_map", "col_map"};
    EXPECT_EQ(names({"child0", "child1", "child2", "col_map"}), order);
    EXPECT_EQ(bridge_test::traced.find("Pipeline Groups\n") != std::string::npos, pipelined);
  }
}

TEST_F(Grp, TheGroupMemberRunsItsChildrenOnWorkersOrInEntryOrder) {
  struct Case {
    const char* what;
    int64_t cpus, flags, stmtBlock, aggFlags;
    bool parallel;
    std::vector<std::string> fetched;
  };
  const std::vector<std::string> all{"child0", "child2"};
  const Case cases[] = {
      {"two nodes, four processors", 4, 0, 0, 0, true, all},
      {"one processor", 1, 0, 0, 0, false, all},
      {"a catalog plan", 4, QEP_FLAG_NO_WORKERS, 0, 0, false, all},
      {"a statement block", 4, 0, 1, 0, false, all},
      {"pipelined: the node runs them", 4, 0, 0, QEP_GRP_PIPELINED, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit_ = QepKit();
    qepNode* node = group(3, c.aggFlags);
    node->op.pstNgrpso->astNgrp()[0].pstNode = leaf(0);
    node->op.pstNgrpso->astNgrp()[2].pstNode = leaf(2);
    QepRun run(&env_, kit_, node);
    ASSERT_FALSE(this->run([&] { run.open(); }).raised);
    mark_ = fakeCalls().size();
    x_CpuCount = c.cpus;
    env_.bInStmtBlock = c.stmtBlock;
    run.so()->sFlags |= c.flags;
    run.so()->sOp = QEPFETCH;
    run.so()->pstCurNode = node;
    level(0x8000);
    bool parallel = false;
    ASSERT_FALSE(this->run([&] { parallel = qepMthreadGrpSub(&env_, run.so(), node->op.pstNgrpso); }).raised);
    EXPECT_EQ(parallel, c.parallel);
    std::vector<std::string> fetched = names({"child0", "child1", "child2"});
    if (c.parallel) std::sort(fetched.begin(), fetched.end());  // workers end in any order
    EXPECT_EQ(fetched, c.fetched);
    if (c.parallel) {
      EXPECT_EQ(bridge_test::traced, "qepPARAGRPS Num: 3  Subs: 2\n");
    }
    env_.bInStmtBlock = 0;
    x_CpuCount = 1;
    run.so()->sFlags &= ~c.flags;
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  }
}

TEST_F(Grp, TheSelectionColumnAndTheForeignKeyLookupLeaveTheSlotAsRemembered) {
  fakeSetInfo(kSelCol, 34, 18);
  qepNode* node = group(2, QEP_GRP_NO_DIRECT);
  qepNgrpso* r = node->op.pstNgrpso;
  r->astNgrp()[1].lFlags = QEP_GRPCOL_FROM_SEL;
  r->lFkAttOff = kit_.word(kFk);
  runPlan(node, [&](QepRun& run) {
    const uint64_t built = word(run, r->astNgrp()[1].lGrpAttOff);
    EXPECT_NE(built, att(1));
    // The selection's column assigned through its restriction into the
    // built attribute's column; then composed through the key.
    const auto subsets = calls("col_subset"), assigns = calls("col_assign"), maps = calls("col_map");
    ASSERT_EQ(subsets.size(), 1u);
    ASSERT_EQ(assigns.size(), 1u);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(subsets[0]->args[1], kSelCol);
    EXPECT_EQ(subsets[0]->args[2], 0u);
    EXPECT_EQ(assigns[0]->args[1], subsets[0]->args[0]);
    EXPECT_EQ(assigns[0]->args[2], kSelCol);
    const uint64_t builtCol = assigns[0]->args[0];
    EXPECT_EQ(maps[0]->args[1], kFkCol);
    EXPECT_EQ(maps[0]->args[2], builtCol);
    EXPECT_EQ(maps[0]->args[4], 98u);
    // The refine read the composed column, not the built one.
    EXPECT_EQ(maps[1]->args[1], col(0));
    EXPECT_EQ(maps[1]->args[2], maps[0]->args[0]);
  });
}

// A column stands for its press through a selection of n tuples only when
// it holds tuples 1 to n and the selection is tuples 1 to n: a join's mapped
// column has as many tuples at the selected ones, an outer join's at 1 to n
// where others are selected.
TEST_F(Grp, AColumnIsPressedOnlyWhenItsTuplesAndTheSelectionAreOneToN) {
  struct Case {
    const char* what;
    int64_t kind, rows, last, selLast;
    bool pressed;
  };
  const Case cases[] = {
      {"tuples 1 to 5", 20, 5, 5, 5, true},
      {"five tuples up to 7", 20, 5, 7, 5, false},
      {"four tuples", 20, 4, 4, 5, false},
      {"another kind", 19, 5, 5, 5, false},
      {"tuples 1 to 5, five selected up to 6", 20, 5, 5, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakeSetInfo(col(0), 34, c.kind);
    fakeSetInfo(col(0), 36, c.rows);
    fakeSetInfo(col(0), 41, c.last);
    fakeSetInfo(col(1), 39, 5);
    fakeSetInfo(col(1), 41, c.selLast);
    EXPECT_EQ(qepColPressedTo(&env_, col(0), col(1)), c.pressed);
  }
}

TEST_F(Grp, TheRowSourceIsTheResultColumnCountedAsGroups) {
  qepNode* node = group(1, QEP_GRP_NO_DIRECT);
  runPlan(node, [&](QepRun& run) {
    const uint64_t G = word(run, node->op.pstNgrpso->lResltCidOff);
    fakeSetInfo(G, 37, 42);
    bExplainPlan = 1;
    env_.shUseNewEngine |= 0x8;
    uint64_t rows = 0;
    ASSERT_FALSE(this->run([&] { rows = qepStatsCalcRows(&env_, run.so(), node); }).raised);
    EXPECT_EQ(rows, 42u);
    bExplainPlan = 0;
    env_.shUseNewEngine &= ~int64_t{0x8};
  });
}

TEST_F(Grp, PlanFaultsFailTheStatement) {
  for (int64_t code : {0x80, 0x82, 0x92})
    expectPlanCheck(run([&] { qepColAssignGroup(&env_, 1, 2, code); }), "LinearOp != COL_LINEAR_NOP");
  qepNode* node = group(1, 0, false);
  node->op.pstNgrpso->astNgrp()[0].lFlags = QEP_GRPCOL_FROM_SEL;
  expectPlanCheck(raisedByKitPlan(kit_, node), "lSelCid");
}

}  // namespace
}  // namespace qepngrp_test
}  // namespace qep_test
