// The semijoin node over the real engine: the inner rows each comparison
// code keeps against the outer values (NULL among them, an empty outer
// side, one or two distinct values), after a child narrowed the inner
// side, within an outer selection; NOT IN against a subquery's NULL and
// against a list's NULL side by side; the row source and what close
// removes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace qep_test {
namespace qepnsemi_engine_test {
namespace {

using Value = std::optional<int64_t>;
const Value N = std::nullopt;
// Inner tuples 1 to 6 hold 1, 2, 3, NULL, 7, 9.
const std::set<TID> kAll{1, 2, 3, 4, 5, 6};

class SemiEngine : public IntTableEngine {
 protected:
  // The semijoin of code op: outer values, and the inner table's; a child
  // restricting the inner side to x >= narrow when narrow is set; the
  // outer side restricted to its tuples 1 to outerUpTo when that is set.
  struct Shape {
    std::vector<Value> outer;
    int64_t op;
    std::optional<int64_t> narrow = std::nullopt;
    TID outerUpTo = 0;
  };
  qepNode* plan(QepKit& kit, const Shape& k) {
    std::vector<Row> rows;
    for (const Value& v : k.outer) rows.push_back({v});
    atts_.clear();
    table(1, rows);
    const AID outer = atts_.back();
    atts_.clear();
    table(1, {{1}, {2}, {3}, {N}, {7}, {9}});
    inner_ = atts_.back();
    qepNode* node = kit.node(QEP_OP_SEMI, static_cast<int64_t>(sizeof(qepNsemiso)));
    qepNsemiso* s = node->op.pstNsemiso;
    s->lThread = kit.state(QEP_OP_SEMI, 0);
    s->lOuterAttOff = kit.word(outer);
    s->lInnerAttOff = kit.word(inner_);
    s->lInnerSelOff = kit.word();
    s->lOp = k.op;
    if (k.outerUpTo) s->lOuterSelOff = kit.word(selection(1, k.outerUpTo));
    if (k.narrow) s->pstRSub = restriction(kit, inner_, *k.narrow, s->lInnerSelOff);
    return node;
  }
  // The inner rows the slot stands for after one fetch (0: every row).
  std::set<TID> kept(QepKit& kit, qepNode* node, const char* fails = nullptr) {
    std::set<TID> got;
    const std::string failed = runOnce(kit, node, [&](QepRun& run) {
      const SID sel = word(run, node->op.pstNsemiso->lInnerSelOff);
      if (!sel) {
        got = kAll;
        return;
      }
      for (TID t : tuples(sel, 6)) got.insert(t);
    });
    EXPECT_EQ(failed, fails ? fails : "");
    return got;
  }
  AID inner_ = 0;
};

TEST_F(SemiEngine, EachCodeKeepsTheInnerRowsSqlKeeps) {
  struct Case {
    const char* what;
    Shape shape;
    std::set<TID> rows;
  };
  const Case cases[] = {
      {"NOT IN {1, NULL}", {{1, N}, QEP_SEMI_NOTIN}, {}},
      {"NOT IN {1, NULL} after x >= 3: the entry rows less the narrowed", {{1, N}, QEP_SEMI_NOTIN, 3}, {1, 2, 4}},
      {"NOT IN {1, NULL} within outer tuple 1", {{1, N}, QEP_SEMI_NOTIN, std::nullopt, 1}, {2, 3, 5, 6}},
      {"NOT IN {}", {{}, QEP_SEMI_NOTIN}, kAll},
      {"NOT IN {1, 3, 3}", {{1, 3, 3}, QEP_SEMI_NOTIN}, {2, 5, 6}},
      {"NOT IN {1, 3} after x >= 3", {{1, 3}, QEP_SEMI_NOTIN, 3}, {1, 2, 4, 5, 6}},
      {"IN {}", {{}, QEP_SEMI_IN}, {}},
      {"IN {1, NULL}", {{1, N}, QEP_SEMI_IN}, {1}},
      {"IN {9, 2} after x >= 3", {{9, 2}, QEP_SEMI_IN, 3}, {6}},
      {"EXISTS over no outer row", {{}, QEP_SEMI_EXISTS}, {}},
      {"EXISTS over a NULL", {{N}, QEP_SEMI_EXISTS}, kAll},
      {"= ALL {3, 3}", {{3, 3}, QEP_SEMI_EQ_ALL}, {3}},
      {"= ALL {3, 7}", {{3, 7}, QEP_SEMI_EQ_ALL}, {}},
      {"= ALL {}", {{}, QEP_SEMI_EQ_ALL}, kAll},
      {"= ALL {3, NULL}", {{3, N}, QEP_SEMI_EQ_ALL}, {}},
      {"<> ANY {3}", {{3}, QEP_SEMI_NE_ANY}, {1, 2, 5, 6}},
      {"<> ANY {3, 7}", {{3, 7}, QEP_SEMI_NE_ANY}, {1, 2, 3, 5, 6}},
      {"<> ANY {3, NULL}", {{3, N}, QEP_SEMI_NE_ANY}, {1, 2, 5, 6}},
      {"<> ANY {NULL, NULL}", {{N, N}, QEP_SEMI_NE_ANY}, {}},
      {"<> ANY {}", {{}, QEP_SEMI_NE_ANY}, {}},
      {"< ANY {3, 7}", {{3, 7}, 1312}, {1, 2, 3}},
      {"> ALL {3, 7}", {{3, 7}, 1314}, {6}},
      {"> ALL {3, 7} after x >= 3", {{3, 7}, 1314, 3}, {1, 2, 4, 6}},
      {">= ALL {3, NULL}", {{3, N}, 1316}, {}},
      {"< ALL {}", {{}, 1311}, kAll},
      {"> ANY {}", {{}, 1313}, {}},
      {"<= ALL {3, 7}", {{3, 7}, 1309}, {1, 2, 3}},
      {">= ANY {3, 7}", {{3, 7}, 1315}, {3, 5, 6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QepKit kit;
    EXPECT_EQ(kept(kit, plan(kit, k.shape)), k.rows);
  }
}

TEST_F(SemiEngine, NotInAgainstANullAgreesWithTheRestrictionsList) {
  // x NOT IN (SELECT y ...) with a NULL among the y.
  QepKit kit;
  EXPECT_EQ(kept(kit, plan(kit, {{1, N}, QEP_SEMI_NOTIN})), std::set<TID>{});
  // x NOT IN (1, NULL) as a list.
  QepKit list;
  qepNode* node = list.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + 2 * sizeof(qepNrvals)));
  qepNrso* r = node->op.pstNrso;
  r->lOper = QEP_NR_NOTIN;
  r->sFlag = QEP_NR_NOT_AMONG;
  r->lThread = list.state(14, 0);
  r->lAttOff = list.word(inner_);
  r->lResSel = list.word();
  r->sNumVals = 2;
  r->astVals()[0] = {QEP_NRV_CONSTANT, integerT, list.constant(integerT, intSlot(false, 1))};
  r->astVals()[1] = {QEP_NRV_HOSTVAR, integerT, list.hostVar(integerT, intSlot(true, 0))};
  std::vector<TID> got{99};
  EXPECT_EQ(runOnce(list, node, [&](QepRun& run) { got = tuples(word(run, r->lResSel), 6); }), "");
  EXPECT_EQ(got, std::vector<TID>{});
}

TEST_F(SemiEngine, ARefetchOverItsOwnResultAndTheRowSource) {
  // The slot still holds the first fetch's result on the second: the
  // second restricts that one further and counts its rows.
  QepKit kit;
  qepNode* node = plan(kit, {{1, 3}, QEP_SEMI_NOTIN});
  QepRun run(&env_, kit, node);
  EXPECT_EQ(failure([&] {
    run.open();
    for (int i = 0; i < 2; i++) {
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
    }
    EXPECT_EQ(tuples(word(run, node->op.pstNsemiso->lInnerSelOff), 6), (std::vector<TID>{2, 5, 6}));
    const auto* t = reinterpret_cast<const qepNsemito*>(run.thr() + node->op.pstNsemiso->lThread);
    xTraceLevel = QEP_TRACE_PLANS;
    env_.shUseNewEngine |= 0x8;
    EXPECT_EQ(qepStatsCalcRows(&env_, run.so(), node), 3u);
    env_.shUseNewEngine &= ~0x8;
    xTraceLevel = 0;
    run.close();
    EXPECT_EQ(t->lRid, 0u);
    EXPECT_EQ(t->lSelRel, 0u);
    EXPECT_TRUE(run.brokenCanaries().empty());
  }),
            "");
}

}  // namespace
}  // namespace qepnsemi_engine_test
}  // namespace qep_test
