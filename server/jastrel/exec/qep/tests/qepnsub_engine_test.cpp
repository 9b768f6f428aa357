// The subquery node over the real engine: scalar subqueries without and
// with correlation (one value per left row, the empty value, two values
// for one left row, an empty left side, a grouped subquery's pressed meta
// map), EXISTS and NOT EXISTS, the result slots, and what close removes.
// The subquery's plan is stood for by a leaf that fills its slots on a
// fetch, as the plan's join machinery would.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"
#include "server/jastrel/util/testing/standin.h"

namespace qep_test {
namespace qepnsub_engine_test {
namespace {

using Value = std::optional<int64_t>;
using Values = std::vector<Value>;
const Value N = std::nullopt;
constexpr ARG kRefine = 100, kLinearizeGroups = 132;

// Slot words the leaf writes on a fetch.
std::vector<std::pair<int64_t, uint64_t>> fills;
void fillSlots(envblock*, qepSo* so) {
  if (so->sOp != QEPFETCH) return;
  for (const auto& [off, v] : fills) memcpy(so->pcThrmem + off, &v, 8);
}

class SubEngine : public IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    fills.clear();
    qepSetExecutor(QEP_OP_CDSTAR, fillSlots);
    table(1, {{1}, {2}, {3}, {4}});
    left_ = atts_.back();
  }
  void TearDown() override {
    qepResetExecutors();
    IntTableEngine::TearDown();
  }
  // A column without domain naming per tuple the tuple given (0: none).
  AID map(const std::vector<TID>& to) {
    AID att = 0;
    EXPECT_EQ(failure([&] {
                att = qep_rel_create_att(&env_, qep_rel_create_rel(&env_, 49), 0, REL_ATT_NORMAL);
                const CID col = qep_rel_info(&env_, att, WHAT_ATT_REL_COLS);
                for (size_t i = 0; i < to.size(); i++) al_col_assign1(&env_, col, 0, static_cast<TID>(i + 1), to[i]);
              }),
              "");
    return att;
  }
  // The subquery node of the flags over subquery values; correlated
  // through meta (per subquery row its left row) unless meta is empty.
  qepNode* plan(QepKit& kit, int64_t flags, const Values& values, const std::vector<TID>& meta) {
    std::vector<Row> rows;
    for (const Value& v : values) rows.push_back({v});
    atts_.clear();
    table(1, rows);
    const AID sub = atts_.back();
    qepNode* node = kit.node(QEP_OP_SUB, static_cast<int64_t>(sizeof(qepNsubso) + sizeof(qepNSubOuterso)));
    qepNsubso* s = node->op.pstNsubso;
    s->sFlag = flags;
    s->lThread = kit.state(QEP_OP_SUB, 0);
    s->lResSel = kit.word();
    s->lLeftAtt = kit.word(left_);
    s->lLeftSel = kit.word();
    s->lSubAtt = kit.word(sub);
    s->lSubSel = kit.word();
    s->sNOutr = 1;
    s->astOuters()[0] = {kit.word(), kit.word(), nullptr, s->lLeftAtt, s->lLeftSel};
    s->pstSubnode = kit.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    if (!meta.empty()) {
      s->lSubMetaAtt = kit.word();
      fills.emplace_back(s->lSubMetaAtt, map(meta));
    }
    return node;
  }
  // One fetch: the result attribute's values of the four left rows, or the
  // failure.
  Values scalar(QepKit& kit, qepNode* node, const char* fails = nullptr) {
    Values got;
    const std::string failed = runOnce(kit, node, [&](QepRun& run) {
      const AID res = word(run, node->op.pstNsubso->lResSel);
      const auto last = static_cast<TID>(al_col_info(&env_, qep_rel_info(&env_, res, WHAT_ATT_REL_COLS), 41));
      for (TID t = 1; t <= 4; t++) got.push_back(t <= last ? value(res, t) : N);
    });
    EXPECT_EQ(failed, fails ? fails : "");
    return got;
  }
  AID left_ = 0;
};

TEST_F(SubEngine, ScalarSubqueriesGiveEachLeftRowItsValue) {
  struct Case {
    const char* what;
    int64_t flags;
    Values values;
    std::vector<TID> meta;  // empty: uncorrelated
    Values rows;
    const char* fails;
  };
  constexpr int64_t U = QEP_SUB_SCALAR | QEP_SUB_UNCORRELATED, C = QEP_SUB_SCALAR, Z = QEP_SUB_EMPTY_IS_ZERO;
  const Case cases[] = {
      {"uncorrelated, two rows", U, {5, 6}, {}, {}, "-4 cardinality violation"},
      {"uncorrelated, no row", U, {}, {}, {N, N, N, N}, nullptr},
      {"uncorrelated, no row, counting", U | Z, {}, {}, {0, 0, 0, 0}, nullptr},
      {"uncorrelated, one row", U, {5}, {}, {5, 5, 5, 5}, nullptr},
      {"correlated, in left-row order", C, {10, 30}, {1, 3}, {10, N, 30, N}, nullptr},
      {"correlated, out of order, counting", C | Z, {30, 10, 40}, {3, 1, 4}, {10, 0, 30, 40}, nullptr},
      {"correlated, left row 2 twice", C, {20, 30, 21}, {2, 3, 2}, {}, "-4 cardinality violation"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QepKit kit;
    EXPECT_EQ(scalar(kit, plan(kit, k.flags, k.values, k.meta), k.fails), k.rows);
    if (k.fails) {
      EXPECT_EQ(standinLastCond().sqlstate, "21000");
    }
  }
}

TEST_F(SubEngine, OneSubqueryRowReachesLeftRowsOfTheSameSelection) {
  // Left rows and subquery rows are one selection (tuple 2 of the left
  // table serves as both).
  QepKit kit;
  qepNode* node = plan(kit, QEP_SUB_SCALAR | QEP_SUB_UNCORRELATED, {}, {});
  qepNsubso* s = node->op.pstNsubso;
  const SID both = selection(2, 2);
  fills.emplace_back(s->lLeftSel, both);
  fills.emplace_back(s->lSubSel, both);
  fills.emplace_back(s->lSubAtt, left_);
  s->pstQbsub = kit.node(QEP_OP_CDSTAR, sizeof(qepNcdso));  // fills the left selector before the outer reference copies it
  s->pstSubnode = nullptr;
  EXPECT_EQ(scalar(kit, node), (Values{N, 2, N, N}));
}

TEST_F(SubEngine, AnEmptyLeftSideDoesNothing) {
  for (const Values& values : {Values{}, Values{7, 8}}) {
    SCOPED_TRACE(values.size());
    QepKit kit;
    qepNode* node = plan(kit, QEP_SUB_SCALAR, values, values.empty() ? std::vector<TID>{0} : std::vector<TID>{1, 1});
    qepNsubso* s = node->op.pstNsubso;
    SID none = 0;
    ASSERT_EQ(failure([&] {
                none = qep_rel_create_sel(&env_);
                al_col_exist(&env_, qep_rel_info(&env_, none, WHAT_SEL_MASK), qep_rel_info(&env_, left_, WHAT_ATT_REL_COLS), 51);
              }),
              "");
    fills.emplace_back(s->lLeftSel, none);
    s->pstQbsub = kit.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    if (values.empty()) fills.emplace_back(s->lSubSel, none);
    const std::string failed = runOnce(kit, node, [&](QepRun& run) {
      const CID res = qep_rel_info(&env_, word(run, s->lResSel), WHAT_ATT_REL_COLS);
      EXPECT_EQ(al_col_info(&env_, res, 39), 0);
    });
    EXPECT_EQ(failed, "");
  }
}

TEST_F(SubEngine, AGroupedSubqueryUsesThePressedMetaMap) {
  // Four subquery rows in two groups (left rows 1 and 3), one value per
  // group; the meta slot itself names other rows.
  QepKit kit;
  qepNode* node = plan(kit, QEP_SUB_SCALAR | QEP_SUB_GROUPED, {11, 33}, {2, 2, 4, 4});
  qepNsubso* s = node->op.pstNsubso;
  const AID pressed = map({1, 1, 3, 3});
  CID groups = 0;
  ASSERT_EQ(failure([&] {
              groups = qep_rel_info(&env_, qep_rel_create_att(&env_, qep_rel_create_rel(&env_, 49), 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
              al_col_map(&env_, groups, qep_rel_info(&env_, pressed, WHAT_ATT_REL_COLS), 0, 0, kRefine);
              al_col_linearize(&env_, groups, kLinearizeGroups);
            }),
            "");
  s->lPressAttOff = kit.word(pressed);
  s->lSubGroupCid = kit.word(groups);
  EXPECT_EQ(scalar(kit, node), (Values{11, N, 33, N}));
}

TEST_F(SubEngine, ExistsAndNotExistsSelectTheLeftRows) {
  struct Case {
    const char* what;
    int64_t flags;
    bool toLeftSlot;  // lResSel 0
    std::vector<TID> meta;
    std::vector<TID> rows;
  };
  constexpr int64_t E = QEP_SUB_EXISTS;
  const Case cases[] = {
      {"EXISTS", E, false, {3, 1, 3}, {1, 3}},
      {"NOT EXISTS, no left selector", E | QEP_SUB_NEGATED, false, {3, 1, 3}, {2, 4}},
      {"NOT EXISTS into the left selector slot", E | QEP_SUB_NEGATED, true, {2}, {1, 3, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QepKit kit;
    qepNode* node = plan(kit, k.flags, Values(k.meta.size(), 1), k.meta);
    qepNsubso* s = node->op.pstNsubso;
    const int64_t out = k.toLeftSlot ? s->lLeftSel : s->lResSel;
    if (k.toLeftSlot) s->lResSel = 0;
    std::vector<TID> got;
    QepRun run(&env_, kit, node);
    EXPECT_EQ(failure([&] {
                run.open();
                run.so()->sOp = QEPFETCH;
                run.so()->pstCurNode = run.so()->pstRoot;
                qepTraverse(&env_, run.so());
                got = tuples(word(run, out), 4);
                run.close();
              }),
              "");
    EXPECT_EQ(got, k.rows);
    const auto* t = reinterpret_cast<const qepNsubto*>(run.thr() + s->lThread);
    EXPECT_EQ(t->lRid, 0u);
    EXPECT_EQ(t->lSelRel, 0u);
    EXPECT_TRUE(run.brokenCanaries().empty());
  }
}

TEST_F(SubEngine, UncorrelatedExistsCopiesTheFirstOuterReference) {
  // The outer reference's inner selector, as the subquery's plan left it,
  // or every row of its attribute's column.
  for (bool withSel : {true, false}) {
    SCOPED_TRACE(withSel);
    QepKit kit;
    qepNode* node = plan(kit, QEP_SUB_EXISTS, {}, {});
    qepNsubso* s = node->op.pstNsubso;
    if (withSel) fills.emplace_back(s->astOuters()[0].lInnerSel, selection(2, 3));
    std::vector<TID> got;
    EXPECT_EQ(runOnce(kit, node, [&](QepRun& run) { got = tuples(word(run, s->lResSel), 4); }), "");
    EXPECT_EQ(got, withSel ? (std::vector<TID>{2, 3}) : (std::vector<TID>{1, 2, 3, 4}));
    fills.clear();
  }
}

}  // namespace
}  // namespace qepnsub_engine_test
}  // namespace qep_test
