// The CASE node over the real engine with restrictions as its conditions
// and a column expression as a value subtree: a table of (a, b) INTEGER,
// CASE results read back tuple by tuple.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace qep_test {
namespace {

using Values = std::vector<std::optional<int64_t>>;
constexpr auto N = std::nullopt;

// One branch: the condition a > gt (none for the ELSE) and a constant
// value (nullopt: NULL) or, with column >= 0, that table column, or with
// plusOne that column + 1 computed by a column-expression subtree.
struct Arm {
  std::optional<int64_t> gt;
  std::optional<int64_t> value;
  int column = -1;
  bool plusOne = false;
};

class CaseEngine : public IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    // Tuples 1 to 6 of (a, b).
    table(2, {{20, 1}, {5, 2}, {-3, 3}, {N, 4}, {0, 5}, {11, 6}});
    ASSERT_EQ(failure([&] { scratchRel_ = qep_rel_create_rel(&env_, 49); }), "");
  }
  qepNode* greater(QepKit& kit, int64_t v) {
    qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = QEP_NR_GT;
    r->lThread = kit.state(14, 0);
    r->lAttOff = kit.word(atts_[0]);
    r->lResSel = kit.word();
    r->sNumVals = 1;
    r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, kit.constant(integerT, intSlot(false, v))};
    return node;
  }
  qepNode* caseNode(QepKit& kit, const std::vector<Arm>& arms, DID resultDom, SID driving) {
    const auto n = static_cast<int64_t>(arms.size());
    qepNode* node = kit.ncase(n, resultDom);
    qepNcaseso* s = node->op.pstNcaseso;
    s->lSelOff = driving ? kit.word(driving) : 0;
    s->lAttOff = kit.word(atts_[0]);
    for (int64_t i = 0; i < n; i++) {
      const Arm& a = arms[static_cast<size_t>(i)];
      qepNcasewhenso& w = s->astWhens()[i];
      if (a.gt) {
        w.pstWhen = greater(kit, *a.gt);
        w.lWhenSelOff = w.pstWhen->op.pstNrso->lResSel;
      }
      w.lType = integerT;
      if (a.plusOne) {
        // Computed for the branch's rows only: its selection is the
        // expression selection.
        w.pstNode = kit.node(QEP_OP_EXPR, static_cast<int64_t>(sizeof(qepNexprso) + 2 * sizeof(qepNexprparamso)));
        qepNexprso* e = w.pstNode->op.pstNexprso;
        e->sNParams = 2;
        e->lThread = kit.state(42, 2);
        e->lOper = 578;
        e->lResltType = integerT;
        e->lResltDomId = TEMP_DOM_INTEGER;
        e->lResltAttOff = kit.word();
        e->lSelOff = s->lExprSelOff;
        e->lRidOff = kit.word(scratchRel_);
        e->astParams()[0] = {0, 0, 0, kit.word(atts_[static_cast<size_t>(a.column)]), nullptr};
        e->astParams()[1] = {QEP_EXPR_CONSTANT, kit.constant(integerT, intSlot(false, 1)), integerT, 0, nullptr};
        w.lAttOff = e->lResltAttOff;
      } else if (a.column >= 0) {
        w.lAttOff = kit.word(atts_[static_cast<size_t>(a.column)]);
      } else {
        w.sFlag = 1;
        w.lOffset = kit.constant(integerT, intSlot(!a.value, a.value.value_or(0)));
      }
    }
    return node;
  }
  // The CASE's result for tuples 1 to 6.
  Values results(const std::vector<Arm>& arms, DID resultDom, SID driving = 0) {
    QepKit kit;
    qepNode* n = caseNode(kit, arms, resultDom, driving);
    Values got;
    EXPECT_EQ(runOnce(kit, n, [&](QepRun& run) {
                const AID att = word(run, n->op.pstNcaseso->lResltAttOff);
                for (TID t = 1; t <= 6; t++) got.push_back(value(att, t));
              }),
              "");
    return got;
  }
  DID tableDomain() { return qep_rel_info(&env_, atts_[0], WHAT_ATT_REL_DOMS); }
  RID scratchRel_ = 0;  // the block's relation of computed columns
};

TEST_F(CaseEngine, BranchesTakeTheirRowsInOrderAndTheElseTheRest) {
  struct Row {
    const char* what;
    std::vector<Arm> arms;
    Values expected;
  };
  const Row rows[] = {
      {"WHEN a > 0 THEN 1 WHEN a > 10 THEN 2 ELSE 0: 20 gets 1",
       {{0, 1}, {10, 2}, {N, 0}},
       {1, 1, 0, 0, 0, 1}},
      {"WHEN a > 10 THEN 2 WHEN a > 0 THEN 1 ELSE 0", {{10, 2}, {0, 1}, {N, 0}}, {2, 1, 0, 0, 0, 2}},
      {"a WHEN selecting nothing leaves the later ones alone; ELSE NULL",
       {{100, 9}, {0, 1}, {N, N}},
       {1, 1, N, N, N, 1}},
      {"no WHEN holds anywhere", {{100, 9}, {N, 7}}, {7, 7, 7, 7, 7, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(results(r.arms, tableDomain()), r.expected);
  }
}

TEST_F(CaseEngine, RowsOutsideTheDrivingSelectionGetNoValueNotEvenTheElse) {
  SID driving = 0;
  ASSERT_EQ(failure([&] { driving = selection(2, 4); }), "");
  EXPECT_EQ(results({{0, 1}, {10, 2}, {N, 0}}, tableDomain(), driving), (Values{N, 1, 0, 0, N, N}));
}

TEST_F(CaseEngine, ColumnValuesAreAssignedRowByRowInTheirDomainOrTranslated) {
  // WHEN a > 0 THEN b WHEN a > -5 THEN 100 ELSE a.
  const std::vector<Arm> arms = {{0, N, 1}, {-5, 100}, {N, N, 0}};
  const Values expected = {1, 2, 100, N, 100, 6};
  {
    SCOPED_TRACE("the table's domain: assigned directly");
    trace(0x2);
    EXPECT_EQ(results(arms, tableDomain()), expected);
    trace(0);
    EXPECT_EQ(calls("rel_xlate").size(), 0u);
  }
  {
    SCOPED_TRACE("a temporary integer domain: translated");
    trace(0x2);
    EXPECT_EQ(results(arms, TEMP_DOM_INTEGER), expected);
    trace(0);
    EXPECT_EQ(calls("rel_xlate").size(), 2u) << "b, then a";
  }
}

TEST_F(CaseEngine, AValueSubtreeComputesForItsBranchsRowsThroughTheExpressionSelection) {
  // WHEN a > 10 THEN a + 1 WHEN a > -5 THEN b ELSE 0.
  const std::vector<Arm> arms = {{10, N, 0, true}, {-5, N, 1}, {N, 0}};
  QepKit kit;
  qepNode* n = caseNode(kit, arms, tableDomain(), 0);
  const int64_t exprAttOff = n->op.pstNcaseso->astWhens()[0].lAttOff;
  Values got, computed;
  EXPECT_EQ(runOnce(kit, n, [&](QepRun& run) {
              const AID att = word(run, n->op.pstNcaseso->lResltAttOff);
              const AID exprAtt = word(run, exprAttOff);
              for (TID t = 1; t <= 6; t++) {
                got.push_back(value(att, t));
                computed.push_back(value(exprAtt, t));
              }
            }),
            "");
  EXPECT_EQ(got, (Values{21, 2, 3, 0, 5, 12}));
  EXPECT_EQ(computed, (Values{21, N, N, N, N, 12})) << "only the first branch's rows";
}

}  // namespace
}  // namespace qep_test
