// The window-function node over the real engine, with its partition child
// (a group node) and order child (an order node refining the partition
// column): a table of 10 rows, g = i mod 3, v = 7i mod 10 (tuple i + 1;
// v is a permutation of 0 to 9).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "server/jastrel/exec/qep/qepnolap.h"
#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace qepnolap_engine_test {
namespace {

// Runs the window node with real partition and order children over a small integer table and
// compares the result of each row with a value computed in plain C++ from gOf and vOf. A test
// describes the call in a Shape; results() has window() build the plan, runs it once and reads the
// result column tuple by tuple. The expected side comes from peers() and position(), which rebuild
// the partition and its order without the engine.
constexpr int64_t kRows = 10;
int64_t gOf(int64_t i) { return i % 3; }
// 7 and 10 share no factor, so there are no ties in the order and each row has one right answer.
// Partition 0 (rows 0, 3, 6, 9) has v = 0, 1, 2, 3; partition 1 has 7, 8, 9; partition 2 has 4, 5,
// 6.
int64_t vOf(int64_t i) { return (7 * i) % 10; }

// What a test asks of the node: code becomes lOper and num becomes OlapNum. contSlot is used when
// contFlag is 1 and then holds the constant default of LEAD.
struct Shape {
  int64_t code;
  int64_t num = 0;
  bool partition = false;
  bool order = false;
  int64_t contFlag = 0;
  std::string contSlot = {};
};

class WindEngine : public qep_test::IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    std::vector<Row> rows;
    for (int64_t i = 0; i < kRows; i++) rows.push_back({gOf(i), vOf(i)});
    table(2, rows);
  }
  AID g() const { return atts_[0]; }
  AID v() const { return atts_[1]; }
  // The window node over v, with PARTITION BY g and ORDER BY v as asked,
  // its children sharing its partition word.
  qepNode* window(QepKit& kit, const Shape& w) {
    // The partition word ties the nodes together: the group node writes its column there, the
    // order node refines what it finds there, and the window node works from the outcome.
    qepNode* node = kit.node(QEP_OP_WIND, sizeof(qepNwindso));
    qepNwindso* s = node->op.pstNwindso;
    s->lThread = kit.state(QEP_OP_WIND, 0);
    s->lOper = w.code;
    s->OlapNum = w.num;
    s->lDomId = al_rel_info(&env_, v(), WHAT_ATT_REL_DOMS);
    s->lResltAttOff = kit.word();
    s->lPartnCidOff = kit.word();
    s->lSourceAttOff = kit.word(v());
    s->lSourceSelOff = kit.word(rel_);
    if (w.partition) {
      qepNode* p = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
      qepNgrpso* r = p->op.pstNgrpso;
      r->sNgrps = 1;
      r->lThread = kit.state(QEP_OP_GRP, 1);
      r->lResltCidOff = s->lPartnCidOff;
      r->lSelOff = kit.word(rel_);
      r->astNgrp()[0] = {0, 0, kit.word(g()), 0, nullptr};
      s->pstPartn = p;
    }
    if (w.order) {
      qepNode* o = kit.node(QEP_OP_ORDER, static_cast<int64_t>(sizeof(qepNorderso) + sizeof(qepNorderColso)));
      qepNorderso* r = o->op.pstNorderso;
      r->lThread = kit.state(QEP_OP_ORDER, 1);
      r->sNCols = 1;
      r->lRefineOp = QEP_MAP_REFINE_ORDER;
      r->lGrpOrderOff = s->lPartnCidOff;
      r->astCol()[0] = {nullptr, kit.word(v()), kit.word(rel_), 114};
      s->pstOrder = o;
    }
    s->ContFlag = w.contFlag;
    s->lContType = integerT;
    if (w.contFlag == 1) s->lContOff = kit.constant(integerT, w.contSlot);
    return node;
  }
  // The result per row i (tuple i + 1).
  std::vector<std::optional<int64_t>> results(const Shape& w) {
    // A kit per call lets one test run several shapes and compare them.
    QepKit kit;
    qepNode* node = window(kit, w);
    std::vector<std::optional<int64_t>> out;
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        const AID att = word(run, node->op.pstNwindso->lResltAttOff);
                        for (TID t = 1; t <= kRows; t++) out.push_back(value(att, t));
                      }),
              "");
    return out;
  }
  // Per row, its partition's rows (by g, or all) in v order.
  static std::vector<int64_t> peers(int64_t i, bool partition) {
    std::vector<int64_t> rows;
    for (int64_t j = 0; j < kRows; j++)
      if (!partition || gOf(j) == gOf(i)) rows.push_back(j);
    std::sort(rows.begin(), rows.end(), [](int64_t a, int64_t b) { return vOf(a) < vOf(b); });
    return rows;
  }
  // Counts from 0. Row i belongs to its own partition, so the search finds it: row 8 has the peers
  // 2, 5, 8 and position 2.
  static int64_t position(int64_t i, bool partition) {
    const std::vector<int64_t> p = peers(i, partition);
    return std::find(p.begin(), p.end(), i) - p.begin();
  }
};

TEST_F(WindEngine, RowNumbersWithoutPartitionByNumberTheWholeSelectionInOrder) {
  const auto got = results({.code = 1025, .order = true});
  // v runs from 0 to 9 without gaps, so the row number is v + 1: row 1 has v = 7 and gets 8.
  for (int64_t i = 0; i < kRows; i++) EXPECT_EQ(got[i], vOf(i) + 1) << i;
}

TEST_F(WindEngine, FourTilesOverTenRowsAreThreeThreeTwoTwoInOrder) {
  // Ten rows over four tiles give two each with two left over, which go to the first two tiles. So
  // v = 0 to 2 is tile 1, 3 to 5 tile 2, 6 and 7 tile 3, 8 and 9 tile 4.
  const auto got = results({.code = 1030, .num = 4, .order = true});
  std::map<int64_t, int64_t> sizes;
  for (int64_t i = 0; i < kRows; i++) {
    const int64_t v = vOf(i);
    EXPECT_EQ(got[i], v < 3 ? 1 : v < 6 ? 2 : v < 8 ? 3 : 4) << i;
    if (got[i]) sizes[*got[i]]++;
  }
  EXPECT_EQ(sizes, (std::map<int64_t, int64_t>{{1, 3}, {2, 3}, {3, 2}, {4, 2}}));
}

TEST_F(WindEngine, RowNumbersAndRunningSumsRestartInEachPartition) {
  const auto numbers = results({.code = 1025, .partition = true, .order = true});
  const auto sums = results({.code = 1035, .partition = true, .order = true});
  for (int64_t i = 0; i < kRows; i++) {
    EXPECT_EQ(numbers[i], position(i, true) + 1) << i;
    int64_t sum = 0;
    for (int64_t j : peers(i, true)) {
      // Added before this check, as a running sum includes the current row: row 5 has v = 5 after
      // a 4 and gets 9.
      sum += vOf(j);
      if (j == i) break;
    }
    EXPECT_EQ(sums[i], sum) << i;
  }
}

TEST_F(WindEngine, LeadTakesTheNextRowOfThePartitionAndTheDefaultAfterItsLast) {
  for (const bool null : {true, false}) {
    SCOPED_TRACE(null ? "a NULL default" : "the default 0");
    const auto got = results({.code = 1040, .num = 1, .partition = true, .order = true, .contFlag = 1,
                              .contSlot = qep_test::intSlot(null, 0)});
    for (int64_t i = 0; i < kRows; i++) {
      const std::vector<int64_t> p = peers(i, true);
      const size_t at = static_cast<size_t>(position(i, true));
      // Row 6 (v = 2) gets 3. Row 9 (v = 3) is the last of partition 0 and gets the default, NULL
      // or 0.
      const std::optional<int64_t> want = at + 1 < p.size() ? std::optional<int64_t>(vOf(p[at + 1])) : null ? std::nullopt : std::optional<int64_t>(0);
      EXPECT_EQ(got[i], want) << i;
    }
  }
}

// With no order there is no running frame, and a row gets the value of its whole partition: sums
// 6, 24 and 15, minima 0, 7 and 4.
TEST_F(WindEngine, AnAggregateOverWholePartitionsReachesEveryRow) {
  const auto sums = results({.code = 777, .partition = true});
  const auto mins = results({.code = 773, .partition = true});
  const auto all = results({.code = 777});
  for (int64_t i = 0; i < kRows; i++) {
    int64_t sum = 0, min = 99;
    for (int64_t j : peers(i, true)) {
      sum += vOf(j);
      min = std::min(min, vOf(j));
    }
    EXPECT_EQ(sums[i], sum) << i;
    EXPECT_EQ(mins[i], min) << i;
    EXPECT_EQ(all[i], 45) << "without PARTITION BY, the whole selection";
  }
}

}  // namespace
}  // namespace qepnolap_engine_test
