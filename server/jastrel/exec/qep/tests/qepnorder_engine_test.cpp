// The order-by, select-distinct and sample nodes over the real engine: a
// table of 100 rows, g = 37i mod 10 (NULL when i mod 11 is 0), v = 7919i
// mod 50, h = i mod 3, b = i mod 2 (tuple i + 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"

namespace qepnorder_engine_test {
namespace {

// Builds order, distinct and sample plan nodes by hand, runs them against a real engine table and
// compares the relations and columns they leave with results worked out beside them. The fixture
// loads the table in SetUp, and its builders lay out a node whose thread-memory words carry
// attributes and selections in and results out, so a test reads the same words after the run.
// Where the engine calls matter too, a test switches the trace on just before the run and off as
// the first step of its checks, which keeps its own engine calls out of the counts.
constexpr int64_t kRows = 100;

// Ten of the 100 rows are NULL, one in each class of i mod 10, which leaves nine rows for each
// value 0 to 9: g = 0 comes from i = 10, 20 and so on to 90, since i = 0 is NULL.
std::optional<int64_t> gOf(int64_t i) { return i % 11 == 0 ? std::nullopt : std::optional<int64_t>((37 * i) % 10); }
// 7919 mod 50 is 19, which shares no factor with 50, so v takes each value 0 to 49 twice, at i and
// i + 50. g repeats there too: i = 1 and i = 51 both give g = 7 and v = 19, a tie on both keys.
int64_t vOf(int64_t i) { return (7919 * i) % 50; }

class ShapeEngine : public qep_test::IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    std::vector<Row> rows;
    for (int64_t i = 0; i < kRows; i++) rows.push_back({gOf(i), vOf(i), i % 3, i % 2});
    table(4, rows);
  }
  // Each key is an attribute and a direction: 113 ascending with NULLs first, 114 ascending with
  // NULLs last, 115 descending with NULLs first, 116 descending with NULLs last. The node's size
  // must count the key records, which lie behind its fixed part. The slot word is both input and
  // output: it starts as 0 or as an existing partition column and holds the order after the run.
  qepNode* order(QepKit& kit, const std::vector<std::pair<AID, int64_t>>& keys, uint64_t sel, int64_t refineOp = 100,
                 uint64_t slot = 0) {
    const auto n = static_cast<int64_t>(keys.size());
    qepNode* node = kit.node(QEP_OP_ORDER, static_cast<int64_t>(sizeof(qepNorderso) + n * sizeof(qepNorderColso)));
    qepNorderso* r = node->op.pstNorderso;
    r->lThread = kit.state(38, n);
    r->sNCols = n;
    r->lGrpOrderOff = kit.word(slot);
    r->lRefineOp = refineOp;
    for (int64_t i = 0; i < n; i++) {
      const auto& [att, dir] = keys[static_cast<size_t>(i)];
      r->astCol()[i] = {nullptr, kit.word(att), kit.word(sel), dir};
    }
    return node;
  }
  // Takes offsets of attribute words, not attributes, so that a test can give two columns the same
  // word and can read afterwards which attribute the node put there.
  qepNode* distinct(QepKit& kit, const std::vector<int64_t>& attOffs, uint64_t sel, int64_t flag = 0) {
    const auto n = static_cast<int64_t>(attOffs.size());
    qepNode* node = kit.node(QEP_OP_SELDST, static_cast<int64_t>(sizeof(qepNseldstso) + n * sizeof(qepNsdstColso)));
    qepNseldstso* r = node->op.pstNseldstso;
    r->lThread = kit.state(36, n);
    r->sNCols = n;
    r->sFlag = flag;
    for (int64_t i = 0; i < n; i++) r->astCol()[i] = {attOffs[static_cast<size_t>(i)], kit.word(sel)};
    return node;
  }
  // Both columns start from the same selection but in words of their own, so a test can see that
  // the node updates each of them. A den of 0 makes num a row count; otherwise num / den is a
  // fraction.
  qepNode* sample(QepKit& kit, uint64_t sel, int64_t flag, int64_t num, int64_t den) {
    qepNode* node = kit.node(QEP_OP_SAMPLE, static_cast<int64_t>(sizeof(qepNsampleso) + 2 * sizeof(qepNsampleColso)));
    qepNsampleso* r = node->op.pstNsampleso;
    r->lThread = kit.state(48, 2);
    r->sNCols = 2;
    r->sFlag = flag;
    r->lNum = num;
    r->lDen = den;
    r->astCols()[0] = {kit.word(atts_[0]), kit.word(sel)};
    r->astCols()[1] = {kit.word(atts_[1]), kit.word(sel)};
    return node;
  }
  // The attribute's entities in the order the order column gives
  // (composed through it, 98), position by position.
  std::vector<EID> inOrder(CID order, AID att) {
    // The composed column needs an attribute to live in, so each call makes a relation for it.
    // Position p of the result is the entity at the tuple that the order puts at p; a position the
    // order leaves empty reads as 0, the same as a NULL.
    const RID rel = qep_rel_create_rel(&env_, 49);
    const CID composed = qep_rel_info(&env_, qep_rel_create_att(&env_, rel, 0, 65), WHAT_ATT_REL_COLS);
    al_col_map(&env_, composed, order, qep_rel_info(&env_, att, WHAT_ATT_REL_COLS), 0, 98);
    return entries(composed, kRows);
  }
  // The attribute's entities at the tuples, in that order.
  std::vector<EID> at(const std::vector<TID>& tuples, AID att) {
    std::vector<EID> out;
    for (TID t : tuples) out.push_back(al_col_ent1(&env_, qep_rel_info(&env_, att, WHAT_ATT_REL_COLS), t));
    return out;
  }
};

// The expected order is a sort of tuple numbers, compared by the entities of both key attributes.
// Rows that tie on both keys, such as tuples 2 and 52, have the same entities and so may stand
// either way round.
TEST_F(ShapeEngine, TwoKeysOrderAsAStableSortOfTheRows) {
  QepKit kit;
  qepNode* node = order(kit, {{atts_[0], 114}, {atts_[1], 115}}, rel_);
  std::vector<TID> want(kRows);
  std::iota(want.begin(), want.end(), TID{1});
  std::stable_sort(want.begin(), want.end(), [](TID a, TID b) {
    const auto ga = gOf(static_cast<int64_t>(a) - 1), gb = gOf(static_cast<int64_t>(b) - 1);
    // Reached only when the two differ, so at most one is NULL: a NULL gb puts a first, a NULL ga
    // puts it last.
    if (ga != gb) return !gb ? true : !ga ? false : *ga < *gb;  // nulls last
    return vOf(static_cast<int64_t>(a) - 1) > vOf(static_cast<int64_t>(b) - 1);
  });
  trace(0x80);
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      trace(0);
                      // The word holds an attribute here, so its column has to be looked up before
                      // it can serve as an order.
                      const CID order = qep_rel_info(&env_, word(run, node->op.pstNorderso->lGrpOrderOff), WHAT_ATT_REL_COLS);
                      EXPECT_EQ(inOrder(order, atts_[0]), at(want, atts_[0]));
                      EXPECT_EQ(inOrder(order, atts_[1]), at(want, atts_[1]));
                    }),
            "");
  // One ranking for each key, then a single step that turns the refined ranks into positions.
  EXPECT_EQ(calls("col_order").size(), 2u);
  ASSERT_EQ(calls("col_linearize").size(), 1u);
  EXPECT_NE(calls("col_linearize")[0].find(", 0x88)"), std::string::npos);
}

// Three keys take two refinements, one for each key after the first. Both must run as operation
// 101 (0x65 in the trace) and have a mask of their own, or a later key would be refined without
// the limit.
TEST_F(ShapeEngine, ARefineLimitIsTracedAndLimitsEveryKey) {
  QepKit kit;
  qepNode* node = order(kit, {{atts_[0], 113}, {atts_[1], 116}, {atts_[2], 113}}, rel_);
  node->op.pstNorderso->RefineLimit = 5;
  trace(0x80 | 0x8000);
  EXPECT_EQ(runOnce(kit, node, [&](QepRun&) { trace(0); }), "");
  EXPECT_NE(qep_test::engineTraced.find("Order By Refine Limit: 5 of 100\n"), std::string::npos);
  const auto maps = calls("col_map");
  ASSERT_EQ(maps.size(), 2u);
  for (const std::string& m : maps) EXPECT_NE(m.find(", 0x65)"), std::string::npos) << m;
  EXPECT_EQ(calls("col_mask").size(), 2u);
}

TEST_F(ShapeEngine, OneKeyWithARefineLimitKeepsItsFirstGroupsWhole) {
  // g has ties and nulls: the node's order column is the one the whole
  // ranking refined to its first groups gives, ties whole.
  const CID gCol = qep_rel_info(&env_, atts_[0], WHAT_ATT_REL_COLS);
  const CID gDom = qep_rel_info(&env_, qep_rel_info(&env_, atts_[0], WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
  const CID selCol = qep_rel_info(&env_, rel_, WHAT_SEL_MASK);
  for (int64_t dir : {113, 114, 115, 116}) {
    // g has 11 groups, ten values and NULL, so 11 is the limit that just takes them all and 12
    // lies beyond the last group.
    for (int64_t limit : {1, 3, 11, 12}) {
      SCOPED_TRACE(std::to_string(dir) + " limit " + std::to_string(limit));
      const bool nullsFirst = dir == 113 || dir == 115, desc = dir >= 115;
      std::vector<std::optional<int64_t>> keys;
      for (int64_t i = 0; i < kRows; i++) keys.push_back(gOf(i));
      std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        // Two NULLs must compare as equal, hence the test that just one side has a value; without
        // it the order would not be a valid one for std::sort.
        if (!a || !b) return a.has_value() != b.has_value() && (nullsFirst ? !a : !b);
        return desc ? *a > *b : *a < *b;
      });
      std::set<std::optional<int64_t>> groups;
      int64_t rows = 0;
      // Counts the rows of the first limit groups, stopping at the first key that would open one
      // more. Limit 3 gives 10 + 9 + 9 = 28 rows with NULLs first and 27 with NULLs last; limits
      // 11 and 12 give 100.
      for (const auto& k : keys) {
        if (!groups.count(k) && static_cast<int64_t>(groups.size()) == limit) break;
        groups.insert(k);
        rows++;
      }
      const RID rel = qep_rel_create_rel(&env_, 49);
      auto temp = [&] { return qep_rel_info(&env_, qep_rel_create_att(&env_, rel, 0, 65), WHAT_ATT_REL_COLS); };
      const CID ranked = temp(), refined = temp();
      // The long way to the same column: rank all rows, mask the target to the limit, map the
      // ranks into it with operation 101, then linearize. The mask has to be set before the map
      // that works under it.
      al_col_order(&env_, ranked, gCol, selCol, gDom, static_cast<ARG>(dir));
      al_col_mask(&env_, refined, static_cast<TID>(limit), static_cast<TID>(limit));
      al_col_map(&env_, refined, ranked, 0, selCol, 101);
      al_col_linearize(&env_, refined, 0x88);
      // v is read through the order because it has no NULLs, so an entity of 0 can only be a
      // position that the limit left empty.
      const std::vector<EID> want = inOrder(refined, atts_[1]);
      EXPECT_EQ(std::count_if(want.begin(), want.end(), [](EID e) { return e != 0; }), rows);
      QepKit kit;
      qepNode* node = order(kit, {{atts_[0], dir}}, rel_);
      node->op.pstNorderso->RefineLimit = limit;
      // The trace starts after the expected column is built, since that took a col_order and a
      // col_map of its own.
      trace(0x80);
      EXPECT_EQ(runOnce(kit, node,
                        [&](QepRun& run) {
                          trace(0);
                          const CID got = qep_rel_info(&env_, word(run, node->op.pstNorderso->lGrpOrderOff), WHAT_ATT_REL_COLS);
                          EXPECT_EQ(inOrder(got, atts_[1]), want);
                        }),
                "");
      // A single limited key is ranked and cut by one engine call, with neither the full ranking
      // nor a map.
      EXPECT_EQ(calls("col_order_top").size(), 1u);
      EXPECT_EQ(calls("col_order").size() + calls("col_map").size(), 0u);
    }
  }
}

TEST_F(ShapeEngine, RefiningAnExistingOrderStoresTheRefinedColumn) {
  // The partition column of h, as a group node leaves it.
  CID parts = 0;
  ASSERT_EQ(failure([&] {
              const RID rel = qep_rel_create_rel(&env_, 49);
              parts = qep_rel_info(&env_, qep_rel_create_att(&env_, rel, 0, 65), WHAT_ATT_REL_COLS);
              al_col_map(&env_, parts, qep_rel_info(&env_, atts_[2], WHAT_ATT_REL_COLS), 0, qep_rel_info(&env_, rel_, WHAT_SEL_MASK), 100);
            }),
            "");
  QepKit kit;
  // Operation 102 with a filled slot refines the given partitions by v instead of ranking from
  // nothing.
  qepNode* node = order(kit, {{atts_[1], 113}}, rel_, 102, parts);
  trace(0x80);
  EXPECT_EQ(runOnce(kit, node,
                    [&](QepRun& run) {
                      trace(0);
                      // The slot holds a column itself here, not an attribute as after a plain
                      // order, so it is used without a lookup.
                      const CID refined = word(run, node->op.pstNorderso->lGrpOrderOff);
                      EXPECT_NE(refined, parts);
                      EXPECT_EQ(al_col_info(&env_, refined, 37), 3);  // the partitions, refined inside
                    }),
            "");
  const auto maps = calls("col_map");
  ASSERT_EQ(maps.size(), 1u);
  // The blanks and commas around the number make it match as a whole argument, so column 12 is not
  // found inside 112. 0x66 is operation 102.
  EXPECT_NE(maps[0].find(", " + std::to_string(parts) + ", "), std::string::npos) << maps[0];
  EXPECT_NE(maps[0].find(", 0x66)"), std::string::npos) << maps[0];
  EXPECT_TRUE(calls("col_linearize").empty());
}

// The second selection, tuples 2 to 11, is i = 1 to 10, where 37i mod 10 runs through ten
// different values and none is NULL. That separates a NULL the table has from a NULL the selection
// has.
TEST_F(ShapeEngine, OneDistinctColumnAddsARowForASelectedNull) {
  struct Case {
    const char* what;
    TID from, upTo;  // the selection
    bool nullRow;
  };
  // Tuples 1 and 12 hold NULL; 2 to 11 hold every value of g once.
  const Case cases[] = {{"every tuple", 1, kRows, true}, {"nulls outside the selection", 2, 11, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SID sel = 0;
    ASSERT_EQ(failure([&] { sel = selection(c.from, c.upTo); }), "");
    QepKit kit;
    const int64_t attOff = kit.word(atts_[0]);
    qepNode* node = distinct(kit, {attOff}, sel);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        const SID out = word(run, node->op.pstNseldstso->astCol()[0].lSelOff);
                        const AID att = word(run, attOff);
                        // The node replaces the attribute in the word with one of its result, so
                        // the values must be read through the new one.
                        EXPECT_NE(att, atts_[0]);
                        const size_t n = c.nullRow ? 11 : 10;
                        // The bound of 20 lies above the 11 rows expected, which leaves room for a
                        // surplus row to show.
                        const std::vector<TID> rows = tuples(out, 20);
                        ASSERT_EQ(rows.size(), n);
                        std::set<std::optional<int64_t>> got;
                        for (TID t : rows) got.insert(value(att, t));
                        EXPECT_EQ(got.size(), n);
                        EXPECT_EQ(got.count(std::nullopt), c.nullRow ? 1u : 0u);
                        if (c.nullRow) {
                          // The ten values take tuples 1 to 10 and the NULL row comes behind them.
                          EXPECT_EQ(value(att, 11), std::nullopt);
                        }
                      }),
              "");
  }
}

TEST_F(ShapeEngine, DistinctConstantsGiveOneRowOfANonEmptyInput) {
  // Three input rows give one row and an empty input gives none: the constant row depends on there
  // being input, not on its size. The empty case uses a selection that was created and never
  // filled.
  for (TID upTo : {TID{3}, TID{0}}) {
    SCOPED_TRACE(upTo);
    SID sel = 0;
    ASSERT_EQ(failure([&] { sel = upTo ? selection(1, upTo) : qep_rel_create_sel(&env_); }), "");
    QepKit kit;
    qepNode* node = distinct(kit, {kit.word(atts_[1])}, sel, QEP_SDST_ONE_ROW);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        EXPECT_EQ(tuples(word(run, node->op.pstNseldstso->astCol()[0].lSelOff), kRows).size(), upTo ? 1u : 0u);
                      }),
              "");
  }
}

TEST_F(ShapeEngine, ManyDistinctColumnsGiveTheDistinctCombinationsOnce) {
  struct Case {
    const char* what;
    bool shared;  // the two columns name one attribute slot
  };
  for (const Case c : {Case{"h, b", false}, Case{"h, h in one slot", true}}) {
    SCOPED_TRACE(c.what);
    QepKit kit;
    // One offset for both columns makes the node see the same word twice, as when a query names a
    // column twice.
    const int64_t hOff = kit.word(atts_[2]), bOff = c.shared ? hOff : kit.word(atts_[3]);
    qepNode* node = distinct(kit, {hOff, bOff}, rel_);
    node->op.pstNseldstso->lDstGrpCidOff = kit.word();
    trace(0x80);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        trace(0);
                        qepNseldstso* r = node->op.pstNseldstso;
                        const SID out = word(run, r->astCol()[0].lSelOff);
                        EXPECT_EQ(word(run, r->astCol()[1].lSelOff), out);
                        std::set<std::pair<std::optional<int64_t>, std::optional<int64_t>>> got;
                        const std::vector<TID> rows = tuples(out, kRows);
                        // The words are read again after the run, as the node may have put other
                        // attributes there. h and b together depend on i mod 6, which gives 6
                        // pairs; h alone gives 3 values.
                        for (TID t : rows) got.insert({value(word(run, hOff), t), value(word(run, bOff), t)});
                        const size_t n = c.shared ? 3 : 6;
                        EXPECT_EQ(rows.size(), n);
                        EXPECT_EQ(got.size(), n);
                        EXPECT_EQ(al_col_info(&env_, word(run, r->lDstGrpCidOff), 37), static_cast<int64_t>(n));
                      }),
              "");
    EXPECT_EQ(calls("col_map").size(), 1u);
    // Values are fetched once for each different word, so a shared word costs one aggregate and
    // not two.
    EXPECT_EQ(calls("col_aggr").size(), c.shared ? 1u : 2u);
  }
}

TEST_F(ShapeEngine, FetchFirstCutsTheSelectionAndSampleDrawsAFraction) {
  struct Case {
    const char* what;
    TID upTo;  // the input selection 1..upTo; 0: empty
    int64_t flag, num, den;
    size_t rows;  // in the output; 99: the slots unchanged
  };
  // Of 40 rows, 1/1000 is 0.04 and is raised to one row, 1/10 is 4, and 500 is cut to the 40 there
  // are.
  const Case cases[] = {
      {"FETCH FIRST 5", 40, 0, 5, 0, 5},
      {"a fraction that comes to 0 rows", 40, 0, 1, 1000, 1},
      {"a tenth", 40, 0, 1, 10, 4},
      {"more rows than the input", 40, 0, 500, 0, 40},
      {"an empty input", 0, 0, 5, 0, 99},
      {"SAMPLE 1/10", 40, QEP_SAMPLE_RANDOM, 1, 10, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SID sel = 0;
    ASSERT_EQ(failure([&] { sel = c.upTo ? selection(1, c.upTo) : qep_rel_create_sel(&env_); }), "");
    QepKit kit;
    qepNode* node = sample(kit, sel, c.flag, c.num, c.den);
    trace(0x80);
    EXPECT_EQ(runOnce(kit, node,
                      [&](QepRun& run) {
                        trace(0);
                        qepNsampleso* r = node->op.pstNsampleso;
                        const SID out = word(run, r->astCols()[0].lSelOff);
                        EXPECT_EQ(word(run, r->astCols()[1].lSelOff), out);
                        // 99 and 98 are marks, not row counts: 99 expects the selection word
                        // untouched, 98 a random draw whose size is only bounded. The other cases
                        // expect just the first tuples, 1 to rows.
                        if (c.rows == 99) {
                          EXPECT_EQ(out, sel);
                        } else if (c.rows != 98) {
                          std::vector<TID> want(c.rows);
                          std::iota(want.begin(), want.end(), TID{1});
                          EXPECT_EQ(tuples(out, kRows), want);
                        } else {
                          EXPECT_LE(tuples(out, kRows).size(), static_cast<size_t>(c.upTo));
                        }
                      }),
              "");
    if (c.flag & QEP_SAMPLE_RANDOM) {
      const auto draws = calls("col_sample");
      ASSERT_EQ(draws.size(), 1u);
      // The fraction reaches the engine as its two numbers, not as a row count worked out from 40
      // rows.
      EXPECT_NE(draws[0].find(", 1, 10)"), std::string::npos) << draws[0];
    }
  }
}


// Opens, fetches and closes each node by hand, because the words have to be looked at between the
// fetch and the close, where runOnce gives no chance to compare them.
TEST_F(ShapeEngine, CloseGivesBackEveryNodesRelationAndSelections) {
  QepKit kit;
  qepNode* o = order(kit, {{atts_[1], 113}}, rel_);
  qepNode* d = distinct(kit, {kit.word(atts_[2])}, rel_);
  qepNode* f = sample(kit, rel_, 0, 5, 0);
  qepNode* g = kit.node(QEP_OP_GRP, static_cast<int64_t>(sizeof(qepNgrpso) + sizeof(qepNgroup)));
  g->op.pstNgrpso->sNgrps = 1;
  g->op.pstNgrpso->lThread = kit.state(33, 1);
  g->op.pstNgrpso->AggFlags = 0x4;
  g->op.pstNgrpso->lResltCidOff = kit.word();
  g->op.pstNgrpso->astNgrp()[0] = {0, 0, kit.word(atts_[2]), 0, nullptr};
  for (qepNode* node : {o, d, f, g}) {
    SCOPED_TRACE(node->sOpcode);
    QepRun run(&env_, kit, node);
    // The node's record words: relation and selection.
    const int64_t thread = node->sOpcode == QEP_OP_ORDER    ? node->op.pstNorderso->lThread
                           : node->sOpcode == QEP_OP_SELDST ? node->op.pstNseldstso->lThread
                           : node->sOpcode == QEP_OP_GRP    ? node->op.pstNgrpso->lThread
                                                            : node->op.pstNsampleso->lThread;
    // A distinct node is checked for two words at the start of its state, the others for one.
    const int64_t held = node->sOpcode == QEP_OP_SELDST ? 2 : 1;
    ASSERT_EQ(failure([&] {
                run.open();
                run.so()->sOp = QEPFETCH;
                run.so()->pstCurNode = run.so()->pstRoot;
                qepTraverse(&env_, run.so());
              }),
              "");
    // The words must be filled before the close, or finding them 0 afterwards would prove nothing.
    for (int64_t w = 0; w < held; w++) EXPECT_NE(word(run, thread + 8 * w), 0u) << w;
    ASSERT_EQ(failure([&] { run.close(); }), "");
    for (int64_t w = 0; w < held; w++) EXPECT_EQ(word(run, thread + 8 * w), 0u) << w;
    EXPECT_TRUE(run.brokenCanaries().empty());
  }
}

}  // namespace
}  // namespace qepnorder_engine_test
