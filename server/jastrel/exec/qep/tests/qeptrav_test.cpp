// Traversal: the statistics record of every step, nested calls through the
// executor table, and the row counts of the statistics.
#include <cstring>
#include <ctime>
#include <vector>

#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace qeptrav_test {
namespace {

using bridge_test::Raised;

// Thread memory is 232 bytes: 8 in front, since offset 0 is refused as a record's place, two
// records of 104 bytes, and 16 to spare. The root's record runs from 8 to 112 and the leaf's from
// 112 to 216, so neither overlaps the other.
constexpr int64_t kThr = 8 + 2 * 104 + 16;
constexpr int64_t kRootStats = 8;
constexpr int64_t kLeafStats = 112;

// Drives qepTraverse over a two-node plan: a fetch of the root stamps the root's start, runs its
// executor, which traverses the leaf, and stamps the root's finish after that. The executors are
// fakes that log each call, and the clock is the test's own, so times can be checked to the
// millisecond.
class QepTrav : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    hdr_.lQepId = QEP_TRANSIENT_ID;
    hdr_.lThrSize = kThr;
    root_ = node(QEP_OP_N2QL, kRootStats);
    leaf_ = node(QEP_OP_CDSTAR, kLeafStats);
    so_.pstHdr = &hdr_;
    so_.pstRoot = root_;
    so_.pcThrmem = reinterpret_cast<char*>(thrmem_.data());
    qepFakeRecordAll();
    // The root runs its leaf as an executor does.
    qepFakeOnExecute(QEP_OP_N2QL, [this](envblock* env, qepSo* so) {
      // qepTraverse takes its node from pstCurNode, so a parent points it at the child for the
      // nested call and puts itself back before returning.
      qepNode* self = so->pstCurNode;
      so->pstCurNode = leaf_;
      qepTraverse(env, so);
      so->pstCurNode = self;
    });
    // The leaf alone moves the clock, by 5 ms for each operation of whatever kind, opens and
    // closes included.
    qepFakeOnExecute(QEP_OP_CDSTAR, [](envblock*, qepSo*) { bridge_test::advance(5); });
  }
  qepNode* node(int64_t op, int64_t stats) {
    auto* n = static_cast<qepNode*>(arena_.alloc(sizeof(qepNode)));
    n->sOpcode = op;
    n->lStatsOffset = stats;
    return n;
  }
  qepNstatsto& stats(int64_t off) { return *reinterpret_cast<qepNstatsto*>(so_.pcThrmem + off); }
  // Sets the node and the operation anew each time, because a raise in the leaf jumps over the
  // root's line that restores pstCurNode.
  Raised step(int64_t op, qepNode* at = nullptr) {
    so_.pstCurNode = at ? at : root_;
    so_.sOp = op;
    return run([&] { qepTraverse(&env_, &so_); });
  }
  // Statistics wanted, a plan executing, and the leaf counting column 9.
  void wantRows() {
    // Rows are counted only when statistics are wanted and bit 0x8 is set. The source {0, 9,
    // false} means no selection, column 9 and no group, which reads info 36 of that column.
    bExplainPlan = 1;
    env_.shUseNewEngine |= 0x8;
    qepSetRowSource(QEP_OP_CDSTAR, [](envblock*, qepSo*, qepNode*) { return qepRowSource{0, 9, false}; });
  }
  QepTestArena arena_;
  qepHdr hdr_{};
  qepSo so_{};
  std::vector<int64_t> thrmem_ = std::vector<int64_t>(kThr / 8, 0);
  qepNode* root_ = nullptr;
  qepNode* leaf_ = nullptr;
};

TEST_F(QepTrav, NoCurrentNodeTouchesNothing) {
  memset(so_.pcThrmem, 0xab, kThr);
  const std::vector<int64_t> before = thrmem_;
  so_.pstCurNode = nullptr;
  for (int64_t op : {QEPSTART, QEPFETCH, QEPCLOSE}) {
    so_.sOp = op;
    ASSERT_FALSE(run([&] { qepTraverse(&env_, &so_); }).raised);
  }
  EXPECT_EQ(thrmem_, before);
  EXPECT_TRUE(qepFakeCalls().empty());
  EXPECT_EQ(bridge_test::clock_reads, 0);
}

TEST_F(QepTrav, OpenFetchesCloseAndReopen) {
  wantRows();
  // The pattern makes the open prove that it clears the fields itself instead of relying on zeroed
  // memory.
  memset(so_.pcThrmem + 8, 0xab, kThr - 8);  // whatever an earlier run left
  ASSERT_FALSE(step(QEPSTART).raised);
  for (int64_t off : {kRootStats, kLeafStats}) {
    const qepNstatsto& s = stats(off);
    EXPECT_EQ(s.sOp, QEPSTART);
    EXPECT_EQ(s.Rows, QEP_ROWS_UNKNOWN);
    EXPECT_EQ(s.bExeStarted, 0);
    EXPECT_EQ(s.bExeComplete, 0);
    EXPECT_EQ(s.stTimebStart.time, 0);
    EXPECT_EQ(s.stTimebFinish.time, 0);
    EXPECT_EQ(s.stRusageStart.ru_utime.tv_sec, 0);
    EXPECT_EQ(s.stRusageStart.ru_stime.tv_sec, 0);
    EXPECT_EQ(s.stRusageFinish.ru_utime.tv_sec, 0);
    EXPECT_EQ(s.stRusageFinish.ru_stime.tv_sec, 0);
    // Only those fields: the rest of the stamps stays as it was.
    EXPECT_EQ(s.stTimebStart.millitm, 0xabab);
    EXPECT_EQ(static_cast<uint32_t>(s.stRusageStart.ru_utime.tv_usec), 0xababababu);
  }
  EXPECT_EQ(bridge_test::clock_reads, 0);  // an open is not timed

  const int64_t t0 = bridge_test::now.sec * 1000 + bridge_test::now.msec;
  for (int fetch = 1; fetch <= 3; fetch++) {
    SCOPED_TRACE(fetch);
    // A new value before each fetch, 101, 102 and 103, shows that the count is read again each
    // time and not kept from the first.
    fakeSetInfo(9, 36, 100 + fetch);
    ASSERT_FALSE(step(QEPFETCH).raised);
    const qepNstatsto& s = stats(kLeafStats);
    EXPECT_EQ(s.sOp, QEPFETCH);
    EXPECT_EQ(s.bExeStarted, 1);
    EXPECT_EQ(s.bExeComplete, 1);
    EXPECT_EQ(s.stTimebStart.time * 1000 + s.stTimebStart.millitm, t0);  // the first fetch only
    EXPECT_EQ(s.stTimebFinish.time * 1000 + s.stTimebFinish.millitm, t0 + 5 * fetch);
    EXPECT_EQ(s.Rows, static_cast<uint64_t>(100 + fetch));
    EXPECT_GE(s.stRusageFinish.ru_utime.tv_sec, s.stRusageStart.ru_utime.tv_sec);
    // The root is timed around its child; it has no row source.
    const qepNstatsto& r = stats(kRootStats);
    EXPECT_EQ(r.stTimebStart.time * 1000 + r.stTimebStart.millitm, t0);
    EXPECT_EQ(r.stTimebFinish.time * 1000 + r.stTimebFinish.millitm, t0 + 5 * fetch);
    EXPECT_EQ(r.bExeComplete, 1);
    EXPECT_EQ(r.Rows, QEP_ROWS_UNKNOWN);
  }
  // The zone as the C library gives it for that second.
  const time_t secs = static_cast<time_t>(stats(kLeafStats).stTimebStart.time);
  tm local{};
  localtime_r(&secs, &local);
  // timezone counts minutes west of UTC and tm_gmtoff seconds east, hence the sign: 3600 gives
  // -60. A negative tm_isdst, meaning unknown, counts as no summer time.
  EXPECT_EQ(stats(kLeafStats).stTimebStart.timezone, -local.tm_gmtoff / 60);
  EXPECT_EQ(stats(kLeafStats).stTimebStart.dstflag, local.tm_isdst > 0 ? 1 : 0);

  // A close, and the join's traverse step, change the operation only.
  for (int64_t op : {QEPCLOSE, QEPTRAVR}) {
    // A copy with only sOp changed must equal the record byte for byte, so a close may neither
    // stamp a finish nor count rows again.
    qepNstatsto before = stats(kLeafStats);
    const int reads = bridge_test::clock_reads;
    ASSERT_FALSE(step(op).raised);
    before.sOp = op;
    EXPECT_EQ(memcmp(&before, &stats(kLeafStats), sizeof before), 0) << op;
    EXPECT_EQ(bridge_test::clock_reads, reads);
  }
  // A second open resets; the next fetch takes a new start.
  ASSERT_FALSE(step(QEPSTART).raised);
  EXPECT_EQ(stats(kLeafStats).Rows, QEP_ROWS_UNKNOWN);
  EXPECT_EQ(stats(kLeafStats).bExeStarted, 0);
  EXPECT_EQ(stats(kLeafStats).bExeComplete, 0);
  // The clock stands at t0 + 30 here: three fetches, the close, the traverse step and the open
  // took 5 ms each. A start left over from the first run would still read t0.
  const int64_t t1 = bridge_test::now.sec * 1000 + bridge_test::now.msec;
  ASSERT_FALSE(step(QEPFETCH).raised);
  EXPECT_EQ(stats(kLeafStats).stTimebStart.time * 1000 + stats(kLeafStats).stTimebStart.millitm, t1);

  // Every step reached the executors in nesting order.
  std::vector<std::pair<int64_t, int64_t>> seen;
  for (const QepFakeCall& c : qepFakeCalls()) seen.push_back({c.sOpcode, c.sOp});
  std::vector<std::pair<int64_t, int64_t>> want;
  for (int64_t op : {QEPSTART, QEPFETCH, QEPFETCH, QEPFETCH, QEPCLOSE, QEPTRAVR, QEPSTART, QEPFETCH}) {
    want.push_back({QEP_OP_N2QL, op});
    want.push_back({QEP_OP_CDSTAR, op});
  }
  EXPECT_EQ(seen, want);
}

TEST_F(QepTrav, ExecutorThatRaisesLeavesTheRecordStarted) {
  wantRows();
  ASSERT_FALSE(step(QEPSTART).raised);
  // The raise jumps out of the leaf's executor and of both qepTraverse calls, so nothing after the
  // executor runs at either level: the start flags stand, while completion, finish time and rows
  // keep what the open set.
  qepFakeOnExecute(QEP_OP_CDSTAR, [](envblock* env, qepSo*) {
    excJump(env->exceptions, excError(env, -5, "leaf failed"));
  });
  const Raised r = step(QEPFETCH);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -5);
  for (int64_t off : {kRootStats, kLeafStats}) {
    EXPECT_EQ(stats(off).bExeStarted, 1) << off;
    EXPECT_EQ(stats(off).bExeComplete, 0) << off;
    EXPECT_EQ(stats(off).Rows, QEP_ROWS_UNKNOWN) << off;
    EXPECT_EQ(stats(off).stTimebFinish.time, 0) << off;
  }
}

// Without bExplainPlan or plan tracing the started and complete flags are still kept, but the
// clock and the column's information are left alone, even though a row source is installed and a
// plan executes.
TEST_F(QepTrav, RowsStayUnknownWhenStatisticsAreNotWanted) {
  qepSetRowSource(QEP_OP_CDSTAR, [](envblock*, qepSo*, qepNode*) { return qepRowSource{0, 9, false}; });
  fakeSetInfo(9, 36, 5);
  env_.shUseNewEngine |= 0x8;
  ASSERT_FALSE(step(QEPSTART).raised);
  for (int i = 0; i < 3; i++) {
    ASSERT_FALSE(step(QEPFETCH).raised);
    EXPECT_EQ(stats(kLeafStats).Rows, QEP_ROWS_UNKNOWN);
    EXPECT_EQ(stats(kLeafStats).bExeStarted, 1);
    EXPECT_EQ(stats(kLeafStats).bExeComplete, 1);
  }
  EXPECT_EQ(bridge_test::clock_reads, 0);  // nobody reads the times
  for (const FakeCall& c : fakeCalls()) EXPECT_NE(c.name, "col_info");
}

TEST_F(QepTrav, RowCountRule) {
  // Both are static because the row source is a lambda without captures; source is what it hands
  // out, and asked counts how often the rule consulted it.
  static qepRowSource source;
  static int asked;
  qepSetRowSource(QEP_OP_CDSTAR, [](envblock*, qepSo*, qepNode*) {
    asked++;
    return source;
  });
  // Each kind of information gets its own value, so a result tells which one was read: 360 with no
  // selection, 370 for a group, 390 with a selection.
  fakeSetInfo(9, 36, 360);
  fakeSetInfo(9, 37, 370);
  fakeSetInfo(9, 39, 390);
  // As a selection this value counts as none, and as a column it gives no rows; kSpecial - 2 is
  // still an ordinary selection.
  constexpr uint64_t kSpecial = 0x8000000000000000;
  struct Case {
    const char* what;
    int64_t trace;
    int64_t suppress;
    int64_t explain;
    int64_t engineBits;
    qepRowSource src;
    int64_t opcode;
    uint64_t rows;
    // Whether the row source is consulted at all: with nothing wanted or no plan executing the
    // rule must stop before it, while a missing column is known only from its answer.
    bool asks;
  };
  const Case cases[] = {
      {"nothing wanted", 0, 0, 0, 0x8, {4, 9, false}, QEP_OP_CDSTAR, QEP_ROWS_UNKNOWN, false},
      {"tracing plans", 0x100, 0, 0, 0x8, {4, 9, false}, QEP_OP_CDSTAR, 390, true},
      {"tracing plans, suppressed", 0x100, 1, 0, 0x8, {4, 9, false}, QEP_OP_CDSTAR, QEP_ROWS_UNKNOWN, false},
      {"explained although suppressed", 0, 1, 1, 0x8, {4, 9, false}, QEP_OP_CDSTAR, 390, true},
      {"no plan executing", 0x100, 0, 1, 0x1, {4, 9, false}, QEP_OP_CDSTAR, QEP_ROWS_UNKNOWN, false},
      {"no selection: the column", 0, 0, 1, 0x8, {0, 9, false}, QEP_OP_CDSTAR, 360, true},
      {"special selection: the column", 0, 0, 1, 0x8, {kSpecial, 9, false}, QEP_OP_CDSTAR, 360, true},
      {"largest valid selection", 0, 0, 1, 0x8, {kSpecial - 2, 9, false}, QEP_OP_CDSTAR, 390, true},
      {"group without selection", 0, 0, 1, 0x8, {0, 9, true}, QEP_OP_CDSTAR, 370, true},
      {"group with a selection", 0, 0, 1, 0x8, {4, 9, true}, QEP_OP_CDSTAR, 370, true},
      {"no column", 0, 0, 1, 0x8, {4, 0, false}, QEP_OP_CDSTAR, QEP_ROWS_UNKNOWN, true},
      {"special column", 0, 0, 1, 0x8, {4, kSpecial, false}, QEP_OP_CDSTAR, QEP_ROWS_UNKNOWN, true},
      {"a kind without a source", 0, 0, 1, 0x8, {4, 9, false}, QEP_OP_N2QL, QEP_ROWS_UNKNOWN, false},
  };
  // Every switch is set anew for each case, so no case leans on the one before. The group flag
  // beats the selection: {4, 9, true} reads info 37 and gives 370, not 390.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    level(c.trace);
    xSuppressTrace = c.suppress;
    bExplainPlan = c.explain;
    env_.shUseNewEngine = c.engineBits;
    source = c.src;
    asked = 0;
    qepNode* n = node(c.opcode, kLeafStats);
    uint64_t got = 0;
    ASSERT_FALSE(run([&] { got = qepStatsCalcRows(&env_, &so_, n); }).raised);
    EXPECT_EQ(got, c.rows);
    EXPECT_EQ(asked > 0, c.asks);
  }
  xSuppressTrace = 0;
}

TEST_F(QepTrav, EveryOpcodeReachesItsExecutor) {
  // The fixture's root action would traverse the leaf as well and add a call to the log, which has
  // to hold one per node.
  qepFakeOnExecute(QEP_OP_N2QL, nullptr);
  std::vector<qepNode*> nodes;
  for (const qepOpcodeEntry& e : qepOpcodeTable) nodes.push_back(node(e.sOpcode, kLeafStats));
  for (qepNode* n : nodes) ASSERT_FALSE(step(QEPFETCH, n).raised) << n->sOpcode;
  ASSERT_EQ(qepFakeCalls().size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); i++) {
    EXPECT_EQ(qepFakeCalls()[i].node, nodes[i]);
    EXPECT_EQ(qepFakeCalls()[i].sOp, QEPFETCH);
  }
  qepResetExecutors();
  for (qepNode* n : nodes) {
    SCOPED_TRACE(n->sOpcode);
    EXPECT_NE(qepExecutor(n->sOpcode), nullptr);
    if (n->sOpcode != QEP_OP_REMOTE) continue;
    // The remote-table node's entry runs what the program installs.
    const Raised r = step(QEPSTART, n);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "qepNremote not set up");
    static qepNode* reached = nullptr;
    qepSetRemoteNode([](envblock*, qepSo* so) { reached = so->pstCurNode; });
    EXPECT_FALSE(step(QEPSTART, n).raised);
    EXPECT_EQ(reached, n);
    qepSetRemoteNode(nullptr);
  }
  for (int64_t bad : {0, 25, 256, 280, -1}) EXPECT_EQ(qepExecutor(bad), nullptr) << bad;
}

TEST_F(QepTrav, StatisticsOutsideThreadMemoryAreTheMapFailure) {
  // A record needs an offset above 0, a multiple of 8, and 104 bytes before the end of thread
  // memory: 136 would end at 240, past 232, while 128 below ends exactly there.
  for (int64_t off : {int64_t{0}, int64_t{12}, kThr - 104 + 8, int64_t{-8}}) {
    SCOPED_TRACE(off);
    leaf_->lStatsOffset = off;
    const Raised r = step(QEPFETCH, leaf_);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, "QEP map failure. Try -recompile.");
  }
  EXPECT_TRUE(qepFakeCalls().empty());
  leaf_->lStatsOffset = kThr - 104;
  EXPECT_FALSE(step(QEPFETCH, leaf_).raised);
  // Thread memory too small for any record: no offset fits.
  hdr_.lThrSize = 64;
  // 64 - 104 is negative: a limit computed unsigned would wrap round and let offset 8 through.
  leaf_->lStatsOffset = 8;
  EXPECT_EQ(step(QEPFETCH, leaf_).code, -169);
  hdr_.lThrSize = kThr;
}

TEST_F(QepTrav, MappedPlanRunsFromItsRootAndClosesWhenFreed) {
  QepTestHeader h;
  h.lThrSize = kThr;
  QepTestBlob b(h);
  // The root takes seven words, so the leaf begins 56 bytes after it. The root's fifth word holds
  // that offset, which mapping turns into the pstSub the executor below follows.
  const int64_t leafAt = b.nextOffset() + 7 * 8;
  b.words({QEP_OP_N2QL, kRootStats, 0, 0, leafAt, 0, 0});
  b.words({QEP_OP_CDSTAR, kLeafStats, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const int64_t qd = map(b.finish(), QEP_TRANSIENT_ID);
  ASSERT_GE(qd, 0);
  qepSo* s = so(qd);
  // The mapped child, not the fixture's leaf.
  qepFakeOnExecute(QEP_OP_N2QL, [](envblock* env, qepSo* so) {
    qepNode* self = so->pstCurNode;
    so->pstCurNode = self->op.pstN2qlso->pstSub;
    qepTraverse(env, so);
    so->pstCurNode = self;
  });
  ASSERT_FALSE(run([&] {
                 QepAction(&env_, qd, QEP_OPEN);
                 QepAction(&env_, qd, QEP_EXECUTE);
               }).raised);
  const auto* leafStats = reinterpret_cast<qepNstatsto*>(s->pcThrmem + kLeafStats);
  EXPECT_EQ(leafStats->sOp, QEPFETCH);
  EXPECT_EQ(leafStats->bExeComplete, 1);
  EXPECT_EQ(s->sFlags & QEP_FLAG_OPENED, QEP_FLAG_OPENED);
  // Taken before the free, after which the plan's memory may not be read; only the address is
  // compared later.
  const qepNode* mappedLeaf = s->pstRoot->op.pstN2qlso->pstSub;
  qepQdFreeQep(&env_, qd, 0);  // closes the opened plan
  // Open, fetch and close each reach the root and then the leaf: calls 0 and 1 are the open, 2 and
  // 3 the fetch, 4 and 5 the close that freeing adds.
  ASSERT_EQ(qepFakeCalls().size(), 6u);
  EXPECT_EQ(qepFakeCalls()[3].node, mappedLeaf);
  EXPECT_EQ(qepFakeCalls()[4].sOp, QEPCLOSE);
  EXPECT_EQ(qepFakeCalls()[5].sOp, QEPCLOSE);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

}  // namespace
}  // namespace qeptrav_test
}  // namespace qep_test
