// The join node over the real engine, its result read through the
// traversal node's maps: inner joins on one, two and 33 keys, the engine's
// star forms, left and full outer joins completed after an ON sub-plan,
// one row per matching outer tuple with and without the completion, and
// keys of two domains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"
#include "server/jastrel/exec/qep/tests/qep_join.h"
#include "server/jastrel/util/heap.h"

namespace qep_test {
namespace qepnjoin_engine_test {
namespace {

using Value = std::optional<int64_t>;
using Pair = std::pair<Value, Value>;
using Pairs = std::vector<Pair>;
constexpr ARG kNumbers = 165;
const Value N = std::nullopt;

class JoinEngine : public IntTableEngine {
 protected:
  // Table A: id 1 to 5; table B: id 2, 3, 3, 7 (second columns as given).
  void SetUp() override {
    IntTableEngine::SetUp();
    table(2, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});
    a_ = atts_;
    atts_.clear();
    table(2, {{2, 20}, {3, 31}, {3, 30}, {7, 70}});
    b_ = atts_;
  }

  // The join of the key pairs, A outer and B inner, under a traversal of
  // both tables (identity meta maps, the join's foreign-key slots).
  qepNode* plan(const std::vector<AID>& outer, const std::vector<AID>& inner, int64_t joinType, int64_t compoundType) {
    join_ = builder_.join(kit_, {outer.begin(), outer.end()}, {inner.begin(), inner.end()}, 2, 1);
    qepNjso* j = join_->op.pstNjso;
    j->JoinType = joinType;
    j->CompoundType = compoundType;
    j->lFkOutrOff = kit_.word();
    j->lFkInnrOff = kit_.word();
    qepNode* trav = kit_.node(QEP_OP_TRAV, static_cast<int64_t>(sizeof(qepNtrso) + 2 * sizeof(qepNtrTabso)));
    qepNtrso* t = trav->op.pstNtrso;
    t->sNtravs = 2;
    t->lThread = kit_.state(27, 2);
    for (int64_t i = 0; i < 2; i++)
      t->astTables()[i] = {j->astTables[i].lMetaAtt, kit_.word(QEPNJ_ATT_REF), i == 0 ? j->lFkOutrOff : j->lFkInnrOff,
                           j->astTables[i].lSel, 0};
    j->pstNtrav = trav;
    return join_;
  }
  qepNode* atLeast(AID att, int64_t v, int64_t resSel, int64_t oper = QEP_NR_GE) {
    return restriction(kit_, att, v, resSel, oper);
  }
  // Opens, sets the join's meta slots, fetches once and reads the rows as
  // (outer value of valA, inner value of valB) in row order; "" or the
  // failure.
  std::string run(uint64_t metaOuter, uint64_t metaInner, AID valA, AID valB, Pairs* out) {
    QepRun run(&env_, kit_, join_);
    qepNjso* j = join_->op.pstNjso;
    qepNtrso* t = j->pstNtrav->op.pstNtrso;
    std::string failed = failure([&] {
      run.open();
      JoinBuilder::put(run.thr(), j->lMetaOutrOff, metaOuter);
      JoinBuilder::put(run.thr(), j->lMetaInnrOff, metaInner);
      heapBefore_ = inUse();
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
      EXPECT_EQ(run.so()->sOp, QEPFETCH);
      *out = rows(run, t, j->astTables[0].lSel, valA, valB);
    });
    heapAfter_ = inUse();
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    return failed;
  }
  static int64_t inUse() { return x_CallHeap->ulCurrentSize - static_cast<int64_t>(x_CallHeap->stats.msTotalFree); }
  // A table's tuple at row t: the row itself for a star side, else through
  // the foreign key (a value's entity) when the join left one, then the map.
  TID tupleAt(AID meta, AID fk, TID t) {
    if (meta == QEPNJ_ATT_REF) return t;
    const TID at = fk ? static_cast<TID>(al_col_ent1(&env_, qep_rel_info(&env_, fk, WHAT_ATT_REL_COLS), t)) : t;
    return at ? static_cast<TID>(al_col_ent1(&env_, qep_rel_info(&env_, meta, WHAT_ATT_REL_COLS), at)) : 0;
  }
  Pairs rows(const QepRun& run, qepNtrso* t, int64_t selSlot, AID valA, AID valB) {
    const AID metaA = word(run, t->astTables()[0].lMetaAttOff), metaB = word(run, t->astTables()[1].lMetaAttOff);
    const AID fkA = word(run, t->astTables()[0].lFkAttOff), fkB = word(run, t->astTables()[1].lFkAttOff);
    std::vector<TID> at;
    if (const SID sel = word(run, selSlot)) {
      const auto n = static_cast<size_t>(al_col_info(&env_, qep_rel_info(&env_, sel, WHAT_SEL_MASK), 39));
      for (TID r = 1; at.size() < n && r < 100000; r++)
        if (al_col_ent1(&env_, qep_rel_info(&env_, sel, WHAT_SEL_MASK), r)) at.push_back(r);
    } else {
      int64_t n = 0;
      for (AID m : {metaA, metaB})
        if (m != QEPNJ_ATT_REF) n = std::max<int64_t>(n, al_col_info(&env_, qep_rel_info(&env_, m, WHAT_ATT_REL_COLS), 36));
      for (TID r = 1; r <= static_cast<TID>(n); r++) at.push_back(r);
    }
    Pairs out;
    for (TID r : at) {
      const TID ta = tupleAt(metaA, metaB == QEPNJ_ATT_REF ? fkA : 0, r);
      const TID tb = tupleAt(metaB, metaA == QEPNJ_ATT_REF ? fkB : 0, r);
      out.emplace_back(ta ? value(valA, ta) : N, tb ? value(valB, tb) : N);
    }
    return out;
  }
  static Pairs sorted(Pairs p) {
    std::sort(p.begin(), p.end());
    return p;
  }

  std::vector<AID> a_, b_;
  QepKit kit_;
  JoinBuilder builder_;
  qepNode* join_ = nullptr;
  int64_t heapBefore_ = 0, heapAfter_ = 0;
};

TEST_F(JoinEngine, AnInnerJoinOnIdPairsEveryMatchInEveryResultForm) {
  // Materialized meta columns (548), and star forms allowed (545): the same
  // rows.
  for (uint64_t slot : {QEPNJ_TUP_REF, QEPNJ_MAP_REF}) {
    SCOPED_TRACE(slot == QEPNJ_TUP_REF ? "materialized" : "star allowed");
    kit_ = QepKit();
    builder_ = JoinBuilder();
    plan({a_[0]}, {b_[0]}, QEP_JOIN_INNER, QEP_JOIN_INNER);
    Pairs got;
    trace(0x8000);
    env_.shUseNewEngine = 0x8;
    ASSERT_EQ(run(slot, slot, a_[0], b_[0], &got), "");
    env_.shUseNewEngine = 0;
    trace(0);
    EXPECT_EQ(lines(slot == QEPNJ_TUP_REF ? "Normal Join\n" : "Star Join"), 1) << engineTraced;
    EXPECT_EQ(sorted(got), (Pairs{{2, 2}, {3, 3}, {3, 3}}));
  }
}

TEST_F(JoinEngine, TwoKeysAndThirtyThreeKeysMeetInOneJoin) {
  for (uint64_t slot : {QEPNJ_TUP_REF, QEPNJ_MAP_REF}) {
    SCOPED_TRACE(slot == QEPNJ_TUP_REF ? "completed" : "not completed");
    kit_ = QepKit();
    builder_ = JoinBuilder();
    plan({a_[0], a_[1]}, {b_[0], b_[1]}, QEP_JOIN_INNER, QEP_JOIN_INNER);
    Pairs got;
    ASSERT_EQ(run(slot, slot, a_[1], b_[1], &got), "");
    EXPECT_EQ(sorted(got), (Pairs{{20, 20}, {30, 30}}));
  }
  // A table of 33 columns joined to a copy of itself: each row only with
  // its copy (rows differ in the last column only).
  std::vector<Row> rows;
  for (int64_t r = 0; r < 4; r++) {
    Row row(33, 1);
    row[32] = r;
    rows.push_back(row);
  }
  atts_.clear();
  table(33, rows);
  const std::vector<AID> t = atts_;
  atts_.clear();
  table(33, rows);
  const std::vector<AID> copy = atts_;
  kit_ = QepKit();
  builder_ = JoinBuilder();
  plan(t, copy, QEP_JOIN_INNER, QEP_JOIN_INNER);
  Pairs got;
  trace(0x2);
  ASSERT_EQ(run(QEPNJ_MAP_REF, QEPNJ_MAP_REF, t[32], copy[32], &got), "");
  trace(0);
  EXPECT_EQ(lines(" rel_join("), 1) << "one engine join for all keys";
  EXPECT_EQ(sorted(got), (Pairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(heapAfter_, heapBefore_) << "the heap pair list freed";
}

TEST_F(JoinEngine, ALeftJoinWhoseOnSubPlanMatchesNothingKeepsEveryOuterTupleOnce) {
  plan({a_[0]}, {b_[0]}, QEP_JOIN_LEFT, QEP_JOIN_LEFT);
  qepNjso* j = join_->op.pstNjso;
  j->pstOnSub = atLeast(b_[0], 100, j->astKeys()[0].lInnerSelOff);
  Pairs got;
  ASSERT_EQ(run(QEPNJ_MAP_REF, QEPNJ_MAP_REF, a_[0], b_[0], &got), "");
  EXPECT_EQ(sorted(got), (Pairs{{1, N}, {2, N}, {3, N}, {4, N}, {5, N}}));
}

TEST_F(JoinEngine, AFullJoinAppendsTheUnmatchedOuterThenTheUnmatchedInnerTuples) {
  // ON b.c2 >= 30: the matches (3, 3) twice over b's 31 and 30; then A's
  // 1, 2, 4, 5; then B's 2 (c2 20, no partner under ON) and 7.
  plan({a_[0]}, {b_[0]}, QEP_JOIN_FULL, QEP_JOIN_FULL);
  qepNjso* j = join_->op.pstNjso;
  j->pstOnSub = atLeast(b_[1], 30, j->astKeys()[0].lInnerSelOff);
  Pairs got;
  ASSERT_EQ(run(QEPNJ_MAP_REF, QEPNJ_MAP_REF, a_[0], b_[0], &got), "");
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(sorted(Pairs(got.begin(), got.begin() + 2)), (Pairs{{3, 3}, {3, 3}}));
  EXPECT_EQ(sorted(Pairs(got.begin() + 2, got.begin() + 6)), (Pairs{{1, N}, {2, N}, {4, N}, {5, N}}));
  EXPECT_EQ(sorted(Pairs(got.begin() + 6, got.end())), (Pairs{{N, 2}, {N, 7}}));
}

TEST_F(JoinEngine, OneRowPerMatchingOuterTupleByTheCompletionAsByTheEngine) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "an always-true ON sub-plan: completed" : "no ON sub-plan: the engine's");
    kit_ = QepKit();
    builder_ = JoinBuilder();
    plan({a_[0]}, {b_[0]}, QEP_JOIN_SINGLE, QEP_JOIN_SINGLE);
    qepNjso* j = join_->op.pstNjso;
    if (on) j->pstOnSub = atLeast(b_[0], 0, j->astKeys()[0].lInnerSelOff);
    Pairs got;
    ASSERT_EQ(run(QEPNJ_TUP_REF, QEPNJ_TUP_REF, a_[0], b_[0], &got), "");
    EXPECT_EQ(sorted(got), (Pairs{{2, 2}, {3, 3}}));
  }
}

TEST_F(JoinEngine, KeysOfAnIntegerAndADecimalColumnMeetInOneDomain) {
  AID dec = 0;
  ASSERT_EQ(failure([&] {
              const DID nums = al_rel_create_dom(&env_, kNumbers, REL_CREATE_SQL);
              const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
              dec = al_rel_create_att(&env_, rel, nums, REL_ATT_NORMAL);
              std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
              auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
              p->argc = 1;
              p->what = kValueList;
              for (int64_t v : {3, 5, 6}) {
                p->pairs[0] = RPAIR{dec, entity(dec, v), 0, 0, 0, 0};
                al_rel_assign(&env_, 0, 0, p, kInsertValues);
              }
            }),
            "");
  plan({a_[0]}, {dec}, QEP_JOIN_INNER, QEP_JOIN_INNER);
  trace(0x2);
  Pairs got;
  ASSERT_EQ(run(QEPNJ_TUP_REF, QEPNJ_TUP_REF, a_[0], dec, &got), "");
  trace(0);
  EXPECT_GE(lines("rel_xlate("), 1);
  EXPECT_EQ(sorted(got), (Pairs{{3, 3}, {5, 5}}));
}

}  // namespace
}  // namespace qepnjoin_engine_test
}  // namespace qep_test
