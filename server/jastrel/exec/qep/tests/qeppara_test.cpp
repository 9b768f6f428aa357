// The subordinate-thread runner over the fake engine: when the projection
// member goes parallel, every member's messages, the join limit, errors
// turned into results, and a nested member that finds no admission free.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/diagmng.h"

namespace qep_test {
namespace {

// Guards ran, which children on several threads append to. The tests read it without the lock once
// the section has ended and no child is running.
std::mutex logMutex;
std::vector<int64_t> ran;  // the children's marks, as they ran
// Marks of leaves start at 1, so 0 means that no child raises; cancelMark works the same way.
std::atomic<int64_t> raiseMark{0};
std::atomic<int64_t> cancelMark{0};
// Stands in for a sub-tree. It notes its mark first, so a child that then raises or honours a
// cancel still shows up in ran.
void child(envblock* env, qepSo* so) {
  // The result attribute field merely carries the mark that leaf() stored there.
  const int64_t mark = so->pstCurNode->op.pstNcdso->lResltAtt;
  {
    // The inner block releases the lock before either of the raises below can leave the function.
    std::lock_guard<std::mutex> g(logMutex);
    ran.push_back(mark);
  }
  if (mark == cancelMark.load()) al_check_cancel(env);  // as its next engine call would
  if (mark == raiseMark.load()) {
    // The condition is added before the jump, so that the detailed text is still there once the
    // parent has turned the error into its own.
    diagAddCond(env, "0A000", 6, -1, nullptr, nullptr, -1, "child failed");
    excHead* rec = excError(env, -64, "child failed");
    excJump(env->exceptions, rec);
  }
}

std::atomic<int> starts{0};
// Index of the start that is to fail, counted from 0; -1 lets them all succeed.
std::atomic<int> failAt{-1};
XOSRET recordingStart(THREADHANDLE* h, WDBTHREADENTRY fn, uint64_t stack, void* pv, void* arg, const char* name) {
  // fetch_add returns the count before this start, so failAt 1 refuses the second one and leaves
  // starts at 2.
  if (starts.fetch_add(1) == failAt.load()) return -10041;
  return WdbNamedThreadBegin(h, fn, stack, pv, arg, name);
}

// Runs the real thread runner with marked leaves as children. Build the nodes first and call
// handle() after them, because it sizes the thread segment from what the kit has handed out by
// then.
class Para : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    ran.clear();
    raiseMark = 0;
    cancelMark = 0;
    starts = 0;
    failAt = -1;
    cpus_ = x_CpuCount;
    qepSetExecutor(QEP_OP_CDSTAR, child);
    qepParaSetStart(recordingStart);
  }
  void TearDown() override {
    qepParaSetStart(nullptr);
    // The processor count is global and decides whether the projection goes parallel, so each test
    // must leave it as it was.
    std::atomic_ref<int64_t>(x_CpuCount).store(cpus_);
    user_.JoinLimit = 0;
    xTraceLevel = 0;
    QepTest::TearDown();
  }
  qepNode* leaf(int64_t mark) {
    qepNode* n = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    n->op.pstNcdso->lResltAtt = mark;
    return n;
  }
  // A handle over the kit's thread segment, positioned on node for a fetch.
  qepSo* handle(qepNode* node) {
    // A fresh zeroed segment in 8-byte words; the handle points into the vector, so a further call
    // to handle() invalidates the earlier address.
    thr_.assign(static_cast<size_t>(kit_.thrSize() / 8), 0);
    hdr_.lThrSize = kit_.thrSize();
    so_ = qepSo{};
    so_.pstHdr = &hdr_;
    so_.pcThrmem = reinterpret_cast<char*>(thr_.data());
    so_.sOp = QEPFETCH;
    so_.pstCurNode = node;
    return &so_;
  }
  // Children on different threads finish in no fixed order, so the marks are compared sorted.
  std::vector<int64_t> sortedRan() {
    std::vector<int64_t> v = ran;
    std::sort(v.begin(), v.end());
    return v;
  }
  QepKit kit_;
  qepHdr hdr_{};
  qepSo so_{};
  std::vector<int64_t> thr_;
  int64_t cpus_ = 0;
};

// What counts is the number of columns with a sub-tree, not the number of columns: five with one
// computed stay serial. Serial or parallel, the same children must have run by the time the call
// returns.
TEST_F(Para, TheProjectionGoesParallelOnlyWithTwoComputedColumnsAndProcessors) {
  struct Case {
    const char* what;
    int64_t cols, computed, cpus;
    const char* line;  // the info trace
    int starts;
  };
  const Case cases[] = {
      {"one computed column", 1, 1, 4, "qepPARAPROJ Num: 1  Subs: 1\n", 0},
      {"five columns, one computed", 5, 1, 4, "qepPARAPROJ Num: 5  Subs: 1\n", 0},
      {"three computed", 3, 3, 4, "qepPARAPROJ Num: 3  Subs: 3\n", 3},
      {"one processor", 3, 3, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ran.clear();
    starts = 0;
    fakeReset();
    qepNode* q = kit_.nqry(c.cols);
    // Columns beyond the computed ones get no node, and so no child.
    for (int64_t i = 0; i < c.computed; i++) q->op.pstNqryso->astCols()[i].pstNode = leaf(i + 1);
    std::atomic_ref<int64_t>(x_CpuCount).store(c.cpus);
    xTraceLevel = 0x8000;
    bridge_test::traced.clear();
    bool parallel = false;
    ASSERT_FALSE(run([&] { parallel = qepMthreadProject(&env_, handle(q), q->op.pstNqryso); }).raised);
    xTraceLevel = 0;
    // With one processor the trace stays empty, so that case is settled before the counts are
    // reported.
    EXPECT_EQ(bridge_test::traced, c.line);
    EXPECT_EQ(parallel, c.starts > 0);
    EXPECT_EQ(starts.load(), c.starts);
    std::vector<int64_t> want;
    for (int64_t i = 1; i <= c.computed; i++) want.push_back(i);
    EXPECT_EQ(sortedRan(), want) << "the same children, wherever they ran";
    EXPECT_EQ(fakeCount("rel_attach_parallel"), c.starts) << "each subordinate attached to the user's transaction";
    EXPECT_EQ(fakeCount("rel_detach"), c.starts) << "and detached";
    EXPECT_EQ(so_.pstCurNode, q);
    EXPECT_EQ(env_.pParaCtrl, nullptr) << "the section closed";
  }
}

TEST_F(Para, ASubordinatesErrorIsTheParentsResultAndItsConditionStays) {
  qepNode* q = kit_.nqry(3);
  for (int64_t i = 0; i < 3; i++) q->op.pstNqryso->astCols()[i].pstNode = leaf(i + 1);
  std::atomic_ref<int64_t>(x_CpuCount).store(4);
  raiseMark = 2;
  // The parent raises its own code, -169, and the child's -64 survives only in the text.
  const bridge_test::Raised r = run([&] { qepMthreadProject(&env_, handle(q), q->op.pstNqryso); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "Projection Subordinate Error (-64)");
  EXPECT_EQ(standinLastCond().text, "child failed");
  EXPECT_EQ(sortedRan(), (std::vector<int64_t>{1, 2, 3})) << "the others ran to their end";
  EXPECT_EQ(fakeCount("rel_detach"), 3);
}

// A cancel one member honours is the section's end, as the cancel, with its
// siblings' work done; so is a cancel that came while no member looked.
TEST_F(Para, ACancelAMemberHonoursEndsTheSectionAsTheCancel) {
  qepNode* q = kit_.nqry(3);
  for (int64_t i = 0; i < 3; i++) q->op.pstNqryso->astCols()[i].pstNode = leaf(i + 1);
  std::atomic_ref<int64_t>(x_CpuCount).store(4);
  ThreadInfo thread;
  env_.pstThisThread = &thread;
  // With 2 the second child looks for the cancel itself. With 0 no leaf matches, so the runner has
  // to notice the cancel at the end of the section.
  for (const int64_t looking : {2, 0}) {
    SCOPED_TRACE(looking);
    ran.clear();
    cancelMark = looking;
    // 2 is the pending cancel; honouring it sets the state back to 1, so it has to be set again
    // for each round.
    thread.iUserState.store(2);
    const bridge_test::Raised r = run([&] { qepMthreadProject(&env_, handle(q), q->op.pstNqryso); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, "Statement Canceled");
    EXPECT_EQ(standinLastCond().sqlstate, "P0400");
    EXPECT_EQ(thread.iUserState.load(), 1) << "honoured";
    EXPECT_EQ(sortedRan(), (std::vector<int64_t>{1, 2, 3}));
  }
  // Without a cancel the section ends as before.
  cancelMark = 0;
  ASSERT_FALSE(run([&] { qepMthreadProject(&env_, handle(q), q->op.pstNqryso); }).raised);
  // The thread record is a local variable, so the pointer to it must go before the test returns.
  env_.pstThisThread = nullptr;
}

// Every member's kind word, the second of three starts failing; and the
// join limit only for the join and union members.
TEST_F(Para, EveryMemberReportsAFailedStartAndOnlyJoinsAndUnionsGetTheJoinLimit) {
  const struct {
    qepParaKind kind;
    const char* word;
    bool limit;
  } members[] = {{QEP_PARA_PROJ, "Projection", false}, {QEP_PARA_LOGOP, "Logop", false}, {QEP_PARA_JOIN, "Join", true},
                 {QEP_PARA_KEYS, "Join", true},        {QEP_PARA_SEMI, "Semi", false},   {QEP_PARA_GRPS, "Grouping", false},
                 {QEP_PARA_UNION, "Union", true},      {QEP_PARA_JNDX, "Jndx", false}};
  qepNode* nodes[] = {leaf(1), leaf(2), leaf(3)};
  for (const auto& m : members) {
    SCOPED_TRACE(m.word);
    EXPECT_STREQ(qepParaMemberOf(m.kind).pszKind, m.word);
    ran.clear();
    starts = 0;
    failAt = 1;
    // Start 0 succeeds, start 1 fails and start 2 is never tried, so child 1 alone has run. The
    // number in the message counts from 0.
    const bridge_test::Raised r = run([&] { qepParaRunNodes(&env_, handle(nodes[0]), m.kind, nodes, 3); });
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, std::string(m.word) + " Subordinate 1 did not start");
    EXPECT_EQ(standinLastCond().sqlstate, "Q0300");
    EXPECT_EQ(standinLastCond().text, r.text);
    EXPECT_EQ(starts.load(), 2) << "no start after the failed one";
    EXPECT_EQ(ran, (std::vector<int64_t>{1})) << "the first awaited";

    failAt = -1;
    for (const int64_t limit : {0, 70000}) {
      fakeReset();
      user_.JoinLimit = limit;
      ASSERT_FALSE(run([&] { qepParaRunNodes(&env_, handle(nodes[0]), m.kind, nodes, 3); }).raised);
      // One call for each of the three children, and none if the limit is 0 or the member is not
      // given it.
      EXPECT_EQ(fakeCount("col_join_lim"), m.limit && limit ? 3 : 0) << limit;
    }
    user_.JoinLimit = 0;
  }
}

// All 32 admissions held (as by subordinates waiting in nested sections):
// a member on a subordinate runs its children itself instead of waiting;
// the request's own thread would wait.
TEST_F(Para, ANestedMemberFindingNoAdmissionRunsItsChildrenItself) {
  qepNode* nodes[] = {leaf(1), leaf(2)};
  utlBeginParallel(&env_);
  // Takes all the admissions on this thread, so none can come free during the test; a member that
  // waited for one would hang.
  for (int i = 0; i < 32; i++) utlParaThreadBegin(&env_);
  qepSo* so = handle(nodes[0]);
  so->sFlags |= QEP_FLAG_SUBORDINATE;
  ASSERT_FALSE(run([&] { qepParaRunNodes(&env_, so, QEP_PARA_JOIN, nodes, 2); }).raised);
  EXPECT_EQ(starts.load(), 0);
  // Run inline, the children keep the order of the nodes, so no sorting is needed here.
  EXPECT_EQ(ran, (std::vector<int64_t>{1, 2}));
  raiseMark = 2;
  const bridge_test::Raised r = run([&] { qepParaRunNodes(&env_, so, QEP_PARA_SEMI, nodes, 2); });
  EXPECT_EQ(r.text, "Semi Subordinate Error (-64)") << "an inline child reports as a subordinate does";
  // The inline path, even with an error in it, neither takes nor gives back an admission. The 32
  // are returned below before the section is closed.
  EXPECT_EQ(utlParaThreadCount(&env_), 32);
  for (int i = 0; i < 32; i++) utlParaThreadEnd(&env_);
  utlEndParallel(&env_);
}

}  // namespace
}  // namespace qep_test
