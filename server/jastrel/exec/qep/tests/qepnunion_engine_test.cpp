// The union node over the real engine: branches are projections of a table
// of 6 rows (a = 10i, b = i mod 3, tuple i + 1) over tuple ranges, each run
// on a thread of its own and appended to the union's result relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_inttable.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

using Values = std::vector<std::optional<int64_t>>;

// Counts start attempts, including a refused one. It is atomic because a union nested as a branch
// can start threads from a branch's own thread.
std::atomic<int> starts{0};
// The zero-based attempt to refuse. With -1 nothing is refused, since the count starts at 0 and
// goes up.
std::atomic<int> failAt{-1};
// The thread-start hook that SetUp installs. fetch_add gives the count before this attempt, so
// failAt 1 refuses the second one: it returns the error without creating a thread, yet starts
// still reads 2. Other attempts pass unchanged to the real start function.
XOSRET recordingStart(THREADHANDLE* h, WDBTHREADENTRY fn, uint64_t stack, void* pv, void* arg, const char* name) {
  if (starts.fetch_add(1) == failAt.load()) return -10041;
  return WdbNamedThreadBegin(h, fn, stack, pv, arg, name);
}

// Fixture for union plans: unite builds the node, distinct and order build optional tails that the
// test must hang on it, and run executes it and collects the rows. The table's two columns are
// atts_[0] and atts_[1].
class Union : public qep_test::IntTableEngine {
 protected:
  void SetUp() override {
    IntTableEngine::SetUp();
    std::vector<Row> rows;
    for (int64_t i = 0; i < 6; i++) rows.push_back({i * 10, i % 3});
    table(2, rows);
    starts = 0;
    failAt = -1;
    qepParaSetStart(recordingStart);
  }
  // The start hook, the statement-block flag and the join limit are put back here because single
  // tests change them; this happens while env_ and user_ are still set up.
  void TearDown() override {
    qepParaSetStart(nullptr);
    env_.bInStmtBlock = 0;
    user_.JoinLimit = 0;
    IntTableEngine::TearDown();
  }
  // A union of the branches (each a projection or a union, with ncols
  // columns), its result columns over dom.
  static qepNode* unite(QepKit& kit, const std::vector<qepNode*>& subs, uint64_t dom = TEMP_DOM_INTEGER) {
    const auto s = static_cast<int64_t>(subs.size());
    // The first branch fixes the column count, so the other branches must have at least as many
    // columns.
    const int64_t m = cols(subs[0]);
    qepNode* node = kit.node(QEP_OP_UNION, static_cast<int64_t>(sizeof(qepNunionso) + s * sizeof(qepNode*)));
    qepNunionso* r = node->op.pstNunionso;
    r->lThread = kit.buffer(qepStateObjSize(QEP_OP_UNION, 0, m, s));
    r->sNSubs = s;
    r->sNCols = m;
    // The descriptors must outlive this call because the node keeps a bare pointer to them. A
    // deque does not move its existing elements when it grows at the end, so nodes built earlier
    // keep valid arrays, which nested unions rely on.
    colsOf_.emplace_back();
    std::vector<qepNunionColso>& c = colsOf_.back();
    for (int64_t b = 0; b < s; b++) {
      r->astSubs()[b] = subs[static_cast<size_t>(b)];
      for (int64_t j = 0; j < m; j++) c.push_back(slotsOf(subs[static_cast<size_t>(b)], j));
    }
    // Result columns follow the branch columns: column j of branch b is at b * m + j, result
    // column j at s * m + j. With 2 branches of 2 columns, entries 0 to 3 are the branches' and 4
    // and 5 the result's.
    for (int64_t j = 0; j < m; j++) c.push_back({0, dom, kit.word(), kit.word()});
    // Taken after the last push_back, since growing the vector may move its storage.
    r->pstCols = c.data();
    return node;
  }
  static int64_t cols(qepNode* n) { return n->sOpcode == QEP_OP_UNION ? n->op.pstNunionso->sNCols : n->op.pstNqryso->sNCols; }
  // The column's attribute and selection offsets, as the parent reads them.
  static qepNunionColso slotsOf(qepNode* n, int64_t j) {
    // A nested union is read through its own result entries, which lie behind all its branch
    // entries; a projection has its offsets in its column array.
    if (n->sOpcode == QEP_OP_UNION) {
      const qepNunionso* u = n->op.pstNunionso;
      const qepNunionColso& r = u->pstCols[u->sNSubs * u->sNCols + j];
      return {0, 0, r.lAttOff, r.lSelOff};
    }
    const qepNqryColso& c = n->op.pstNqryso->astCols()[j];
    return {0, 0, c.lAttOff, c.lSelOff};
  }
  // Builds the duplicate-removing tail over all result columns of u, reading the union's result
  // slots and not those of a branch. The caller must store it in pstSelDst.
  qepNode* distinct(QepKit& kit, qepNode* u) {
    const qepNunionso* r = u->op.pstNunionso;
    const int64_t m = r->sNCols;
    qepNode* node = kit.node(QEP_OP_SELDST, static_cast<int64_t>(sizeof(qepNseldstso) + m * sizeof(qepNsdstColso)));
    qepNseldstso* d = node->op.pstNseldstso;
    d->lThread = kit.state(36, m);
    d->sNCols = m;
    for (int64_t j = 0; j < m; j++) d->astCol()[j] = {r->pstCols[r->sNSubs * m + j].lAttOff, r->pstCols[r->sNSubs * m + j].lSelOff};
    return node;
  }
  // Builds the ordering tail with the first result column as its one key, however many columns the
  // union has. The caller must store it in pstOrderby.
  qepNode* order(QepKit& kit, qepNode* u) {
    const qepNunionso* r = u->op.pstNunionso;
    qepNode* node = kit.node(QEP_OP_ORDER, static_cast<int64_t>(sizeof(qepNorderso) + sizeof(qepNorderColso)));
    qepNorderso* o = node->op.pstNorderso;
    o->lThread = kit.state(38, 1);
    o->sNCols = 1;
    o->lGrpOrderOff = kit.word();
    o->lRefineOp = 100;
    const qepNunionColso& c = r->pstCols[r->sNSubs * r->sNCols];
    o->astCol()[0] = {nullptr, c.lAttOff, c.lSelOff, 113};
    return node;
  }
  // Runs the union once: its rows, and the result's rows as sorted tuples
  // of values (selected tuples only).
  struct Result {
    std::string failure;
    // Stays -1 unless the callback in run is reached, so it can't be taken for an empty result.
    int64_t rows = -1;
    std::vector<Values> tuples;
  };
  Result run(QepKit& kit, qepNode* u) {
    Result out;
    const qepNunionso* r = u->op.pstNunionso;
    out.failure = runOnce(kit, u, [&](QepRun& done) {
      out.rows = env_.rows;
      const qepNunionColso* res = r->pstCols + r->sNSubs * r->sNCols;
      // The first result column's selection is used for the whole row: tuple t names the same row
      // in all result columns.
      const SID sel = word(done, res[0].lSelOff);
      const AID first = word(done, res[0].lAttOff);
      const auto n = static_cast<TID>(al_col_info(&env_, qep_rel_info(&env_, first, WHAT_ATT_REL_COLS), 36));
      // A selection of 0 means no restriction, so tuples 1 to n are listed instead.
      const std::vector<TID> at = sel ? tuples(sel, static_cast<int64_t>(n)) : [&] {
        std::vector<TID> all;
        for (TID t = 1; t <= n; t++) all.push_back(t);
        return all;
      }();
      for (TID t : at) {
        Values v;
        for (int64_t j = 0; j < r->sNCols; j++) v.push_back(value(word(done, res[j].lAttOff), t));
        out.tuples.push_back(v);
      }
      // Branches on separate threads may append in any order, so sorting makes the comparison
      // independent of timing.
      std::sort(out.tuples.begin(), out.tuples.end());
    });
    return out;
  }
  static inline std::deque<std::vector<qepNunionColso>> colsOf_;
};

// Both branches project tuples 1 to 3, with first-column values 0, 10 and 20. ALL therefore gives
// 3 + 3 = 6 rows and distinct 3, with one column or two.
TEST_F(Union, AllKeepsBothBranchesRowsDistinctKeepsEachOnce) {
  struct Case {
    int64_t ncols;
    bool distinct;
    int64_t rows;
  };
  for (const Case c : {Case{1, false, 6}, Case{1, true, 3}, Case{2, false, 6}, Case{2, true, 3}}) {
    SCOPED_TRACE(testing::Message() << c.ncols << (c.distinct ? " distinct" : " all"));
    // SetUp runs once per test, not per case, so the count is cleared here.
    starts = 0;
    QepKit kit;
    std::vector<AID> cs(atts_.begin(), atts_.begin() + c.ncols);
    qepNode* u = unite(kit, {block(kit, cs, selection(1, 3)), block(kit, cs, selection(1, 3))});
    if (c.distinct) u->op.pstNunionso->pstSelDst = distinct(kit, u);
    trace(0x80);
    const Result got = run(kit, u);
    trace(0);
    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, c.rows);
    std::vector<Values> want;
    for (int64_t copy = 0; copy < (c.distinct ? 1 : 2); copy++)
      for (int64_t i = 0; i < 3; i++) want.push_back(c.ncols == 1 ? Values{i * 10} : Values{i * 10, i % 3});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got.tuples, want);
    EXPECT_EQ(starts.load(), 2) << "one thread per branch";
    EXPECT_EQ(lines("col_assign_multi("), c.ncols == 2 ? 2 : 0) << "one multi-assignment per branch";
  }
}

// With the processor count forced to 1, two branches still take two threads. Inside a statement
// block the same plan starts none and gives the same rows.
TEST_F(Union, BranchesRunOnThreadsWhateverTheProcessorsButInOrderInAStatementBlock) {
  const int64_t cpus = x_CpuCount;
  for (const bool block : {false, true}) {
    SCOPED_TRACE(block);
    starts = 0;
    std::atomic_ref<int64_t>(x_CpuCount).store(1);
    env_.bInStmtBlock = block;
    QepKit kit;
    // The loop variable block hides the fixture's method of that name, hence this->.
    qepNode* u = unite(kit, {this->block(kit, {atts_[0]}, selection(1, 2)), this->block(kit, {atts_[0]}, selection(4, 6))});
    const Result got = run(kit, u);
    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(got.tuples, (std::vector<Values>{{0}, {10}, {30}, {40}, {50}}));
    EXPECT_EQ(starts.load(), block ? 0 : 2);
  }
  std::atomic_ref<int64_t>(x_CpuCount).store(cpus);
}

// Selections of 4 and 3 rows overlap in tuples 3 and 4, and the ordering alone keeps both copies:
// 7 rows. In the empty case both tails are attached, yet the trace must show no ordering or
// linearizing.
TEST_F(Union, NoRowsSkipsTheTailsAndAnOrderAloneKeepsTheCount) {
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty);
    QepKit kit;
    const SID none = qep_rel_create_sel(&env_);
    qepNode* u = unite(kit, {block(kit, {atts_[0]}, empty ? none : selection(1, 4)), block(kit, {atts_[0]}, empty ? none : selection(3, 5))});
    u->op.pstNunionso->pstOrderby = order(kit, u);
    if (empty) u->op.pstNunionso->pstSelDst = distinct(kit, u);
    trace(0x80);
    const Result got = run(kit, u);
    trace(0);
    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(got.rows, empty ? 0 : 7);
    EXPECT_EQ(lines("col_order("), empty ? 0 : 1);
    EXPECT_EQ(lines("col_linearize("), empty ? 0 : 1);
  }
}

TEST_F(Union, ADecimalBranchIntoIntegersIsAssignedNumerically) {
  const DID dec = utlTempDomCreate(&env_, TEMP_DOM_NUMSTR);
  const RID rel = qep_rel_create_rel(&env_, 49);
  const AID att = qep_rel_create_att(&env_, rel, dec, 65);
  const std::string text = "2.6";
  // v points into text, which must stay alive until the value has been entered in the domain.
  VAL v{text.size(), reinterpret_cast<const uint8_t*>(text.data())};
  al_col_assign1(&env_, qep_rel_info(&env_, att, WHAT_ATT_REL_COLS), 0, 1,
                 al_dom_ent1(&env_, qep_rel_info(&env_, dec, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &v));
  QepKit kit;
  qepNode* u = unite(kit, {block(kit, {att}, selection(1, 1)), block(kit, {atts_[0]}, selection(2, 2))});
  trace(0x80);
  const Result got = run(kit, u);
  trace(0);
  ASSERT_EQ(got.failure, "");
  // 2.6 is rounded to 3 on its way into the integer result column; 10 is tuple 2 of the integer
  // branch.
  EXPECT_EQ(got.tuples, (std::vector<Values>{{3}, {10}}));
}

TEST_F(Union, TheSecondOfThreeStartsFailsAfterTheFirstEnded) {
  // Attempt 0 succeeds and attempt 1 is refused, so the failure names subordinate 1 and the count
  // stops at 2.
  failAt = 1;
  QepKit kit;
  qepNode* u = unite(kit, {block(kit, {atts_[0]}, selection(1, 1)), block(kit, {atts_[0]}, selection(2, 2)),
                           block(kit, {atts_[0]}, selection(3, 3))});
  const Result got = run(kit, u);
  EXPECT_EQ(got.failure, "-169 Union Subordinate 1 did not start");
  EXPECT_EQ(starts.load(), 2) << "the third never started";
}

TEST_F(Union, JoinLimitReachesEveryBranchsAttachment) {
  user_.JoinLimit = 70000;
  QepKit kit;
  qepNode* u = unite(kit, {block(kit, {atts_[0]}, selection(1, 1)), block(kit, {atts_[0]}, selection(2, 2))});
  trace(0x80);
  const Result got = run(kit, u);
  trace(0);
  ASSERT_EQ(got.failure, "");
  // One trace line per branch: the limit set on the user must reach both branch attachments.
  EXPECT_EQ(lines("col_join_lim("), 2);
}

// A UNION ALL of 33 branches each a UNION of two: more subordinates than
// admissions, nested; a branch that finds none free runs its own branches.
TEST_F(Union, ThirtyThreeNestedUnionsComplete) {
  QepKit kit;
  std::vector<qepNode*> inner;
  for (int64_t i = 0; i < 33; i++)
    inner.push_back(unite(kit, {block(kit, {atts_[0]}, selection(1, 2)), block(kit, {atts_[0]}, selection(5, 6))}));
  const Result got = run(kit, unite(kit, inner));
  ASSERT_EQ(got.failure, "");
  // An inner union yields 2 + 2 = 4 rows, so the outer one must count 132 whichever branches got a
  // thread.
  EXPECT_EQ(got.rows, 33 * 4);
}

}  // namespace
