// The group-by node over the real engine: a table of 2,000 rows, g holding
// 1,000 values (7i mod 1000), h = i mod 3, v = i mod 2, w = i mod 5 and
// k = i mod 30; grouped by every linearize code, by three columns with a
// result attribute, with a refine limit, and pressed to a selection of the
// first 500 tuples (each of another g). The bridge's call lines show which
// engine path ran. Under ThreadSanitizer the table is 600 rows (g of 300
// values, a selection of 150): its rows, inserted one by one, are the tests'
// time there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tst/harness/tsan_size.h"
#include "server/jastrel/exec/qep/tests/qep_inttable.h"
#include "server/jastrel/psm/psm.h"

namespace qepngrp_engine_test {
namespace {

constexpr int64_t kRows = tsan_size<int64_t>(2000, 600);
constexpr int64_t kValues = kRows / 2;  // of g, each twice
constexpr int64_t kSelected = kValues / 2;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class GrpEngine : public qep_test::IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    std::vector<Row> rows;
    for (int64_t i = 0; i < kRows; i++) rows.push_back({(7 * i) % kValues, i % 3, i % 2, i % 5, i % 30});
    table(5, rows);
  }
  void TearDown() override {
    x_PressGroupBy = 1;
    IntTableEngine::TearDown();
  }
  AID g() const { return atts_[0]; }
  // A group node over the attributes, the selection sel.
  qepNode* group(QepKit& kit, const std::vector<AID>& atts, int64_t flags, uint64_t sel, bool resultAtt = false) {
    const auto n = static_cast<int64_t>(atts.size());
    qepNode* node = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + n * sizeof(qepNgroup)));
    qepNgrpso* r = node->op.pstNgrpso;
    r->sNgrps = n;
    r->lThread = kit.state(33, n);
    r->AggFlags = flags;
    r->lResltCidOff = kit.word();
    r->lResltAttOff = resultAtt ? kit.word() : 0;
    r->lSelOff = kit.word(sel);
    for (int64_t i = 0; i < n; i++) r->astNgrp()[i] = {0, 0, kit.word(atts[static_cast<size_t>(i)]), 0, nullptr};
    return node;
  }
};

TEST_F(GrpEngine, OneColumnGroupsOnEveryLinearizePathWithoutTheAssertion) {
  struct Case {
    int64_t flags;
    bool direct;            // the group build, no refine
    const char* linearize;  // the code of the linearize after the refine
  };
  const Case cases[] = {
      {0x4, false, "0x80)"},  // 0x80 alone: refined and linearized as any column
      {0x4 | 0x8, true, nullptr},
      {0x4 | 0x8 | 0x1, true, nullptr},
      {0x4 | 0x8 | 0x2, true, nullptr},  // a COUNT in the block: the same groups
      {0x4 | 0x2, false, "0x80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    QepKit kit;
    qepNode* node = group(kit, {g()}, c.flags, rel_);
    trace(0x80);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        trace(0);
                        const CID G = word(run, node->op.pstNgrpso->lResltCidOff);
                        if (c.direct)
                          EXPECT_EQ(al_col_info(&env_, G, 37), kValues);
                        else
                          EXPECT_TRUE(groupsBy(G, g(), kValues));
                      }),
              "");
    EXPECT_EQ(calls("col_map").size(), c.direct ? 0u : 1u);
    const auto linear = calls("col_linearize");
    ASSERT_EQ(linear.size(), c.linearize ? 1u : 0u);
    if (c.linearize) {
      EXPECT_TRUE(endsWith(linear[0], c.linearize)) << linear[0];
    }
    const auto marks = calls("col_assign1");
    EXPECT_EQ(calls("col_promote").size(), c.direct ? 1u : 0u);
    EXPECT_EQ(calls("col_assign").size(), c.direct ? 1u : 0u);
    if (c.direct) {
      ASSERT_EQ(marks.size(), c.flags & 0x1 ? 2u : 1u);
      EXPECT_TRUE(endsWith(marks[0], ", 132, 1)")) << marks[0];
      EXPECT_TRUE(endsWith(calls("col_promote")[0], ", 0x15)"));
    }
  }
}

TEST_F(GrpEngine, ThreeColumnsKeepTheResultAttributeOnTheResultColumn) {
  QepKit kit;
  qepNode* node = group(kit, {atts_[1], atts_[2], atts_[3]}, 0x4 | 0x8, rel_, true);
  node->op.pstNgrpso->astNgrp()[0].lDir = 114;
  node->op.pstNgrpso->astNgrp()[2].lDir = 115;
  const qepNgrpso* r = node->op.pstNgrpso;
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      const CID G = word(run, r->lResltCidOff);
                      EXPECT_EQ(qep_rel_info(&env_, word(run, r->lResltAttOff), WHAT_ATT_REL_COLS), G);
                      EXPECT_TRUE(groupsBy(G, atts_[4], 30));
                    }),
            "");
}

TEST_F(GrpEngine, ARefineLimitMakesEveryRefineLimited) {
  QepKit kit;
  qepNode* node = group(kit, {atts_[1], atts_[2], atts_[3]}, 0x4, rel_);
  node->op.pstNgrpso->RefineLimit = 4;
  trace(0x80 | 0x8000);
  EXPECT_EQ(runOnce(kit, node, [&](QepRun&) { trace(0); }), "");
  const auto maps = calls("col_map");
  ASSERT_EQ(maps.size(), 2u);
  for (const std::string& m : maps) EXPECT_TRUE(endsWith(m, ", 0x65)")) << m;
  const auto masks = calls("col_mask");
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_TRUE(endsWith(masks[0], ", 4, 4)")) << masks[0];
  EXPECT_NE(qep_test::engineTraced.find("Group By Refine Limit: 4\n"), std::string::npos);
}

TEST_F(GrpEngine, PressedGroupsNumberOnlyTheSelectedTuples) {
  for (int64_t n : {1, 2}) {
    SCOPED_TRACE(n);
    x_PressGroupBy = 2;
    SID sel = 0;
    ASSERT_EQ(failure([&] { sel = selection(1, kSelected); }), "");
    QepKit kit;
    qepNode* node = group(kit, n == 1 ? std::vector<AID>{g()} : std::vector<AID>{g(), atts_[1]}, 0x4 | 0x8, sel);
    qepNgrpso* r = node->op.pstNgrpso;
    r->lGrpPressOff = kit.word();
    for (int64_t i = 0; i < n; i++) r->astNgrp()[i].lPressAttOff = kit.word();
    trace(0x80);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        trace(0);
                        EXPECT_EQ(word(run, r->lGrpPressOff), sel);
                        const AID pressed = word(run, r->astNgrp()[0].lPressAttOff);
                        EXPECT_NE(pressed, g());
                        EXPECT_EQ(al_col_info(&env_, qep_rel_info(&env_, pressed, WHAT_ATT_REL_COLS), 36), kSelected);
                        EXPECT_EQ(al_col_info(&env_, word(run, r->lResltCidOff), 37), kSelected);
                      }),
              "");
    // One key: its press, then the group build of the pressed column.
    EXPECT_EQ(calls(n == 1 ? "col_assign" : "col_assign_multi").size(), n == 1 ? 2u : 1u);
  }
}


// The column built from the selection names each selected tuple: with it
// last, every selected tuple is a group of its own.
TEST_F(GrpEngine, ALastColumnBuiltFromTheSelectionGroupsEachSelectedTuple) {
  SID sel = 0;
  ASSERT_EQ(failure([&] { sel = selection(1, kSelected); }), "");
  QepKit kit;
  qepNode* node = group(kit, {atts_[1], 0}, 0x4, sel);
  qepNgrpso* r = node->op.pstNgrpso;
  r->astNgrp()[1].lFlags = QEP_GRPCOL_FROM_SEL;
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      EXPECT_NE(word(run, r->astNgrp()[1].lGrpAttOff), 0u);
                      EXPECT_EQ(al_col_info(&env_, word(run, r->lResltCidOff), 37), kSelected);
                    }),
            "");
}

}  // namespace
}  // namespace qepngrp_engine_test
