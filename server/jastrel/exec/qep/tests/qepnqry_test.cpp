// The projection node over the fake engine: the children's order, the row
// count's column, and the single-valued columns.
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"

namespace qep_test {
namespace {

// Runs the projection node against an engine that records calls and answers from values set
// beforehand, with its children replaced by an executor that just notes its turn. The notes go to
// a list shared by the whole program, which SetUp empties, and the texts entered into domains are
// kept for each test. A test first sets the answers the node will ask for, then runs the plan and
// checks the list, the recorded calls and the row count left in the environment. The last test
// calls the member that computes the columns directly, as its result depends on settings that a
// plan run would hide.
constexpr uint64_t kAtt = 700, kAttCol = 800, kAttDom = 900, kDomCol = 1000;

std::vector<std::string> visits;
std::mutex visitsMutex;  // the member's children may run on worker threads
// Notes the fetch pass alone, so opening and closing a plan adds no entries. The group is noted by
// name because its operator record is of another type and has no mark to read.
void visit(envblock*, qepSo* so) {
  const qepNode* n = so->pstCurNode;
  if (so->sOp != QEPFETCH) return;
  std::lock_guard<std::mutex> g(visitsMutex);
  visits.push_back(n->sOpcode == QEP_OP_GRP ? "group" : std::to_string(n->op.pstNcdso->lResltAtt));
}

// A value slot is an 8-byte indicator followed by the value at offset 8; indicator 0 means a
// value, 1 means NULL.
std::string slotOf(int64_t indicator, int32_t value) {
  std::string s(16, '\0');
  memcpy(s.data(), &indicator, 8);
  memcpy(s.data() + 8, &value, 4);
  return s;
}

class Nqry : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    visits.clear();
    qepSetExecutor(QEP_OP_CDSTAR, visit);
    qepSetExecutor(QEP_OP_GRP, visit);
    // What each dom_ent1 was given, as text.
    fakeOnCall([this](const std::string& name) {
      // The recorded call is the last one when the hook runs. It keeps only an address, so the
      // text is copied now.
      if (name != "dom_ent1") return;
      const VAL* v = reinterpret_cast<const VAL*>(fakeCalls().back().args[2]);
      entered_.emplace_back(reinterpret_cast<const char*>(v->val), v->len);
    });
  }
  // The mark is stored in a field that the replaced executor reads back, so each child can be told
  // from the others in the list.
  qepNode* leaf(int64_t mark) {
    qepNode* n = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    n->op.pstNcdso->lResltAtt = mark;
    return n;
  }
  // A single-valued column over the block's temporary relation.
  void single(qepNqryColso& c, int64_t flags, int64_t resOff) {
    c.sFlags = QEP_QRYCOL_SINGLE | flags;
    c.lDataType = integerT;
    c.lDomId = TEMP_DOM_INTEGER;
    c.lAttOff = kit_.word(kAtt);
    c.lConOff = kit_.word();
    c.lResOff = resOff;
  }
  int64_t onePlusTwo() { return qep_test::onePlusTwo(&env_, kit_); }
  template <class F>
  void runPlan(qepNode* root, F&& checks) {
    runKitPlan(kit_, root, checks);
  }
  static int64_t count(const std::string& name) {
    int64_t n = 0;
    for (const FakeCall& c : fakeCalls()) n += c.name == name;
    return n;
  }
  QepKit kit_;
  std::vector<std::string> entered_;
};

// The marks 1 to 13 follow the expected order, and the group alone moves: straight behind the
// subquery when it is pipelined, or behind the join expressions (mark 3) when it is not.
TEST_F(Nqry, APipelinedGroupRunsBeforeTheMultiMapAndJoinExpressionsAnyOtherAfter) {
  for (int64_t flags : {QEP_GRP_PIPELINED, int64_t{0}}) {
    // Each round needs a kit without the nodes and words of the round before.
    kit_ = QepKit();
    visits.clear();
    qepNode* q = kit_.nqry(1);
    qepNqryso* r = q->op.pstNqryso;
    r->pstSub = leaf(1);
    r->pstGroup = kit_.node(QEP_OP_GRP, sizeof(qepNgrpso));
    r->pstGroup->op.pstNgrpso->AggFlags = flags;
    r->pstMultiMap = leaf(2);
    r->pstPJoinExp = leaf(3);
    r->pstMultiAgg = leaf(4);
    r->pstHaving = leaf(5);
    r->pstPHaveExp = leaf(6);
    r->astCols()[0].pstNode = leaf(7);
    r->pstPostSub = leaf(8);
    r->pstSelDst = leaf(9);
    r->pstSample = leaf(10);
    r->pstOrderby = leaf(11);
    r->pstFirst = leaf(12);
    r->pstSemij = leaf(13);
    r->astCols()[0].lAttOff = kit_.word(kAtt);
    fakeSetRelInfo(kAtt, 306, kAttCol);
    runPlan(q, [](QepRun&) {});
    const std::vector<std::string> early{"1", "group", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
    const std::vector<std::string> late{"1", "2", "3", "group", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
    EXPECT_EQ(visits, flags ? early : late);
  }
}

// Four columns take their value from a constant, a host variable, an expression and a NULL
// constant. With no ordinary column among them, the row count of 4 comes from the attribute of the
// last.
TEST_F(Nqry, SingleValuedColumnsCountOnTheLastAndReadBackOnEveryRow) {
  qepNode* q = kit_.nqry(4);
  qepNqryso* r = q->op.pstNqryso;
  r->lConvOff = kit_.buffer(64);
  r->lQryRidOff = kit_.word();
  qepNqryColso* c = r->astCols();
  single(c[0], 0, kit_.constant(integerT, slotOf(0, 5)));
  single(c[1], QEP_QRYCOL_HOSTVAR, kit_.hostVar(integerT, slotOf(0, 42)));
  single(c[2], QEP_QRYCOL_EXPR, kit_.buffer(qepValueSlotSize(integerT) + 2));
  c[2].lExprOff = onePlusTwo();
  single(c[3], 0, kit_.constant(integerT, slotOf(1, 0)));  // NULL
  fakeSetRelInfo(kAtt, 306, kAttCol);
  fakeSetRelInfo(1, 306, 1);
  fakeSetRelInfo(1, 308, kAttDom);
  fakeSetRelInfo(kAttDom, 258, kDomCol);
  // The row count the node will find for the column.
  fakeSetInfo(kAttCol, 36, 4);
  runPlan(q, [&](QepRun&) {
    EXPECT_EQ(env_.rows, 4u);
    // Three texts for four columns: the NULL is never entered into a domain, yet it is still
    // assigned, as 0.
    EXPECT_EQ(entered_, (std::vector<std::string>{"5", "42", "3"}));
    std::vector<uint64_t> assigned;
    for (const FakeCall& call : fakeCalls())
      if (call.name == "col_assign1") {
        EXPECT_EQ(call.args[2], 0u) << "every row of the row selector";
        assigned.push_back(call.args[3]);
      }
    EXPECT_EQ(assigned, (std::vector<uint64_t>{1, 1, 1, 0})) << "a NULL is identifier 0";
    EXPECT_EQ(count("col_exist"), 1);
  });
}

TEST_F(Nqry, AnEmptyBlockCountsNoRowsAndFillsNoSingleValuedColumn) {
  qepNode* q = kit_.nqry(2);
  qepNqryso* r = q->op.pstNqryso;
  r->lConvOff = kit_.buffer(64);
  r->lQryRidOff = kit_.word();
  single(r->astCols()[0], 0, kit_.constant(integerT, slotOf(0, 5)));
  r->astCols()[1].lAttOff = kit_.word(kAtt);
  r->astCols()[1].lDataType = integerT;
  fakeSetRelInfo(kAtt, 306, kAttCol);
  // A stale count that the run must overwrite with 0, so a node that leaves the field alone is
  // noticed.
  env_.rows = 99;
  runPlan(q, [&](QepRun&) {
    EXPECT_EQ(env_.rows, 0u);
    EXPECT_EQ(count("col_assign1"), 0);
    EXPECT_EQ(count("dom_ent1"), 0);
  });
}

// The first column and the third have a node to compute and the second has none. Workers are used
// only with several processors, in a fetch, without the flag that forbids them and outside a
// statement block; each refused case changes one of these.
TEST_F(Nqry, TheProjectionMemberDecidesAndRunsEveryComputingNode) {
  qepNode* q = kit_.nqry(3);
  qepNqryso* r = q->op.pstNqryso;
  r->astCols()[0].pstNode = leaf(1);
  r->astCols()[2].pstNode = leaf(2);
  std::vector<int64_t> thr(static_cast<size_t>(kit_.thrSize() / 8), 0);
  qepHdr hdr{};
  hdr.lThrSize = kit_.thrSize();
  qepSo so{};
  so.pstHdr = &hdr;
  so.pcThrmem = reinterpret_cast<char*>(thr.data());
  so.sOp = QEPFETCH;
  so.pstCurNode = q;
  const int64_t saved = x_CpuCount;
  struct Case {
    int64_t cpus, sOp, flags;
    bool block;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{4, QEPFETCH, 0, false, true},
                                         {1, QEPFETCH, 0, false, false},
                                         {4, QEPSTART, 0, false, false},
                                         {4, QEPFETCH, QEP_FLAG_NO_WORKERS, false, false},
                                         {4, QEPFETCH, 0, true, false}}) {
    x_CpuCount = c.cpus;
    so.sOp = c.sOp;
    so.sFlags = c.flags;
    env_.bInStmtBlock = c.block;
    visits.clear();
    bool got = false;
    ASSERT_FALSE(run([&] { got = qepMthreadProject(&env_, &so, r); }).raised);
    EXPECT_EQ(got, c.want) << c.cpus << " " << c.sOp;
    // The nodes must have run whether or not workers were used. The executor notes nothing at
    // QEPSTART, so only fetches are compared.
    if (c.sOp == QEPFETCH) {
      std::sort(visits.begin(), visits.end());  // on workers in any order
      EXPECT_EQ(visits, (std::vector<std::string>{"1", "2"}));
    }
    // The member moves through its children and has to leave the current node as it found it.
    EXPECT_EQ(so.pstCurNode, q);
  }
  // With one node left there is nothing to share out, even where the settings allow workers.
  r->astCols()[2].pstNode = nullptr;
  x_CpuCount = 4;
  so.sFlags = 0;
  env_.bInStmtBlock = 0;
  EXPECT_FALSE(qepMthreadProject(&env_, &so, r)) << "one computing node";
  // The processor count is global to the program, so later tests depend on its being put back.
  x_CpuCount = saved;
}

}  // namespace
}  // namespace qep_test
