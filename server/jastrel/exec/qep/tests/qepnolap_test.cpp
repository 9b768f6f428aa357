// The window-function node through the plan kit over the fake engine: the
// engine call each function code makes (the argument record, the linearize
// code, the source and the result domain), the whole selection as one
// partition, an empty partition column, aggregates over whole partitions,
// the defaults of LEAD and LAG, the frame bound, and close.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/qepnolap.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"
#include "server/jastrel/exec/qep/tests/qep_fakecalls.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"

namespace qep_test {
namespace qepnolap_test {
namespace {

// Runs a window node over an engine that records its calls and checks the exact arguments each
// function code leads to. fresh() resets the fake, gives it fixed answers about the source, the
// selection and the domains, and installs a small leaf in place of the partition child. windNode()
// turns a Shape into a plan, and the tests open, fetch and close it. Ids of created objects are
// predictable, so a test can follow a temporary from the call that makes it to the call that uses
// it.
constexpr RID kRid = 300;
constexpr ARG kTranslatable = 183;
// The source attribute, its column and domain; the source selection.
constexpr AID kSrcAtt = 700;
constexpr CID kSrcCol = 701;
constexpr DID kSrcDom = 910;
constexpr CID kSrcDomCol = 911;
constexpr SID kSel = 620;
constexpr CID kSelCol = 621;
// The result domain; the partition column the child leaves.
constexpr DID kResDom = 950;
constexpr CID kResDomCol = 951, kPartCol = 840;

// A leaf (a count node) stands for the partition child: at open it writes
// its record's lDomId into the word at lResltAtt, as the group node makes
// its column at open.
void partitionLeaf(envblock*, qepSo* so) {
  const qepNcdso* r = so->pstCurNode->op.pstNcdso;
  // Acts at open and ignores other actions. windNode() puts kPartCol into lDomId, so the field
  // carries a column here and not a domain.
  if (so->sOp == QEPSTART) memcpy(so->pcThrmem + r->lResltAtt, &r->lDomId, 8);
}

// The defaults include a partition child and a selection, so {1025} alone is a partitioned call
// over kSel. num becomes OlapNum, which is a tile count or an offset depending on the code.
struct Shape {
  int64_t code;
  int64_t num = 0;
  bool partition = true;
  bool sel = true;
  int64_t contFlag = 0;  // LEAD and LAG: 1 constant, 2 host variable, 4 tree
  std::string contSlot = {};
};

using Calls = std::vector<std::vector<uint64_t>>;

// Besides the call log, the fixture keeps copies of the records that the calls merely point to:
// caps_ for col_olap and entered_ for the values given to dom_ent1.
class Wind : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    fresh();
  }
  void TearDown() override {
    // fresh() replaces the executor of the count node, and this puts the regular ones back so that
    // later tests don't run the leaf.
    qepResetExecutors();
    QepTest::TearDown();
  }
  // New attributes are 5000, 5010, ... (columns one above): the result
  // attribute at open (unless the code keeps the source's domain), then
  // the run's.
  void fresh() {
    kit_ = QepKit();
    // Comes before the answers below, since a reset would wipe them. It also drops queued ids that
    // an earlier case left unused.
    fakeReset();
    caps_.clear();
    entered_.clear();
    qepSetExecutor(QEP_OP_CDSTAR, partitionLeaf);
    next_ = 5000;
    fakeNumberObjects(&next_, [this](const std::string& name) {
      const FakeCall& c = fakeCalls().back();
      // Copied during the call, because the argument is a pointer to a record that need not
      // outlast it.
      if (name == "col_olap") caps_.push_back(*reinterpret_cast<const CAP*>(c.args[5]));
      if (name == "dom_ent1") {
        const auto* v = reinterpret_cast<const VAL*>(c.args[2]);
        entered_.emplace_back(reinterpret_cast<const char*>(v->val), v->len);
      }
    });
    fakeQueue("rel_create_rel", kRid);
    fakeSetRelInfo(kSrcAtt, WHAT_ATT_REL_COLS, kSrcCol);
    fakeSetRelInfo(kSrcAtt, WHAT_ATT_REL_DOMS, kSrcDom);
    fakeSetRelInfo(kSrcDom, WHAT_DOM_REL_COLS, kSrcDomCol);
    fakeSetDomInfo(kSrcDomCol, kTranslatable, 0);
    fakeSetRelInfo(kResDom, WHAT_DOM_REL_COLS, kResDomCol);
    fakeSetRelInfo(kSel, WHAT_SEL_MASK, kSelCol);
    // Covers the ten ids 5000 to 5090. The fake reports kResDom for them whatever domain they were
    // created over, so the tests read the domain from the arguments of the creating call.
    for (uint64_t id = 5000; id < 5100; id += 10) {
      fakeSetRelInfo(id, WHAT_ATT_REL_COLS, static_cast<int64_t>(id + 1));
      fakeSetRelInfo(id, WHAT_ATT_REL_DOMS, kResDom);
    }
  }
  qepNode* windNode(const Shape& w) {
    qepNode* n = kit_.node(QEP_OP_WIND, sizeof(qepNwindso));
    qepNwindso* s = n->op.pstNwindso;
    s->lThread = kit_.state(QEP_OP_WIND, 0);
    s->lOper = w.code;
    s->OlapNum = w.num;
    s->lDomId = kResDom;
    s->lResltAttOff = kit_.word();
    s->lPartnCidOff = kit_.word();
    s->lSourceAttOff = kit_.word(kSrcAtt);
    // Offset 0 stands for no selection, in which case the node has to work out the tuples from the
    // source.
    s->lSourceSelOff = w.sel ? kit_.word(kSel) : 0;
    if (w.partition) {
      s->pstPartn = kit_.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
      // The leaf writes into the very word the window node reads its partition column from.
      s->pstPartn->op.pstNcdso->lResltAtt = s->lPartnCidOff;
      s->pstPartn->op.pstNcdso->lDomId = kPartCol;
    }
    s->ContFlag = w.contFlag;
    s->lContType = integerT;
    if (w.contFlag == 1) s->lContOff = kit_.constant(integerT, w.contSlot);
    if (w.contFlag == 2) s->lContOff = kit_.hostVar(integerT, w.contSlot);
    if (w.contFlag == 4) s->lContOff = onePlusTwo(&env_, kit_);
    return n;
  }
  static uint64_t word(const QepRun& run, int64_t off) {
    uint64_t v;
    memcpy(&v, run.thr() + off, 8);
    return v;
  }
  QepKit kit_;
  uint64_t next_ = 5000;
  std::vector<CAP> caps_;
  std::vector<std::string> entered_;
};

TEST_F(Wind, TheFunctionTableDrivesTheWindowCall) {
  // linear is the code handed to col_linearize, cap the expected argument record, and source says
  // whether the source column and its domain are passed or 0 in their place.
  struct Row {
    const char* what;
    Shape shape;
    uint64_t linear;
    CAP cap;
    bool source;
    bool keeps;  // the result over the source's domain, made at the run
  };
  constexpr int32_t n = 7;  // the longest partition (key 49)
  // The same num lands in different fields: NTILE(4) sets tilecnt to 4, LAG(v, 2) sets offset to
  // 2. A running frame reaches back by the longest partition, so with 7 rows its lower bound is -7
  // and its upper bound 0.
  const Row rows[] = {
      {"ROW_NUMBER", {1025}, 0x80, {1025, 0, 0, 0, {289, 0, 0}}, false, false},
      {"RANK", {1027}, 0x80, {1027, 0, 0, 0, {289, 0, 0}}, false, false},
      {"NTILE(4)", {1030, 4}, 0x80, {1030, 4, 0, 0, {289, 0, 0}}, false, false},
      {"running COUNT(*)", {1031}, 0x90, {1031, 0, 0, 0, {290, -n, 0}}, false, false},
      {"running SUM", {1035}, 0x90, {1035, 0, 0, 0, {290, -n, 0}}, true, false},
      {"running MIN", {1033}, 0x90, {1033, 0, 0, 0, {290, -n, 0}}, true, true},
      {"LAG(v, 2) without a default", {1039, 2}, 0x90, {1039, 0, 2, 0, {289, 0, 0}}, true, true},
      {"LEAD(v, 1) without a default", {1040, 1}, 0x90, {1040, 0, 1, 0, {289, 0, 0}}, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    fakeSetInfo(kPartCol, 49, n);
    qepNode* node = windNode(r.shape);
    // The result is 5000 whether it is made at open or at the run, because it is the first
    // attribute created either way.
    runKitPlan(kit_, node, [&](QepRun& run) { EXPECT_EQ(word(run, node->op.pstNwindso->lResltAttOff), 5000u); });
    EXPECT_EQ(fakeArgs("col_linearize"), (Calls{{kPartCol, r.linear}}));
    const Calls created = fakeArgs("rel_create_att_and_info");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0][2], r.keeps ? kSrcDom : kResDom);
    const uint64_t ddom = r.keeps ? kSrcDomCol : kResDomCol;
    const uint64_t src = r.source ? kSrcCol : 0, sdom = r.source ? kSrcDomCol : 0;
    const Calls olap = fakeArgs("col_olap");
    ASSERT_EQ(olap.size(), 1u);
    // The sixth argument is the pointer to the record, which has no fixed value; its contents are
    // checked from the copy below.
    EXPECT_EQ(std::vector<uint64_t>(olap[0].begin(), olap[0].begin() + 5), (std::vector<uint64_t>{5001, ddom, src, kPartCol, sdom}));
    ASSERT_EQ(caps_.size(), 1u);
    const CAP& c = caps_[0];
    EXPECT_EQ(c.olapop, r.cap.olapop);
    EXPECT_EQ(c.tilecnt, r.cap.tilecnt);
    EXPECT_EQ(c.offset, r.cap.offset);
    EXPECT_EQ(c.defval, 0u);
    EXPECT_EQ(c.wframe.mode, r.cap.wframe.mode);
    EXPECT_EQ(c.wframe.lower, r.cap.wframe.lower);
    EXPECT_EQ(c.wframe.upper, r.cap.wframe.upper);
    // Only a frame of rows and an offset read the longest partition.
    const bool longest = r.cap.wframe.mode == 290 || r.cap.offset != 0;
    // Searches the logged col_info calls for key 49 on the partition column. ROW_NUMBER, RANK and
    // NTILE must do without that read.
    bool read = false;
    for (const auto& a : fakeArgs("col_info")) read |= a[0] == kPartCol && a[1] == 49;
    EXPECT_EQ(read, longest);
  }
}

TEST_F(Wind, WithoutAPartitionColumnTheWholeSelectionIsOnePartition) {
  // The calls that must build the partition column, in the order they are made: a mask if there is
  // no selection, one value assigned under the mask, then the refining.
  struct Row {
    const char* what;
    bool sel;
    Calls exist, assign1, map;
  };
  // Temporaries 5010, 5020, 5030 after the result attribute 5000.
  const Row rows[] = {
      {"over the selection", true, {}, {{5011, kSelCol, 0, 0}}, {{5021, 5011, 0, kSelCol, 100}}},
      {"without one: every tuple of the source", false, {{5011, kSrcCol, 49}}, {{5021, 5011, 0, 0}}, {{5031, 5021, 0, 5011, 100}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    qepNode* node = windNode({.code = 1025, .partition = false, .sel = r.sel});
    // The refined column is the last temporary. Without a selection it comes one number later,
    // because the mask takes 5010 first.
    const uint64_t part = r.sel ? 5021 : 5031;
    runKitPlan(kit_, node, [&](QepRun& run) { EXPECT_EQ(word(run, node->op.pstNwindso->lPartnCidOff), part); });
    EXPECT_EQ(fakeArgs("col_exist"), r.exist);
    EXPECT_EQ(fakeArgs("col_assign1"), r.assign1) << "0 on every selected tuple";
    EXPECT_EQ(fakeArgs("col_map"), r.map) << "refined over the selection";
    EXPECT_EQ(fakeArgs("col_linearize"), (Calls{{part, 0x80}}));
    ASSERT_EQ(fakeArgs("col_olap").size(), 1u);
    EXPECT_EQ(fakeArgs("col_olap")[0][3], part);
  }
}

TEST_F(Wind, AnEmptyPartitionColumnEndsTheRunWithoutAnEngineCall) {
  // One code that would go to col_olap and one that would go to col_aggr, so both paths are seen
  // to stop early.
  for (const int64_t code : {int64_t{1025}, int64_t{777}}) {
    SCOPED_TRACE(code);
    fresh();
    // This column type marks the partition column as empty. The result attribute stays in its word
    // without having been filled.
    fakeSetInfo(kPartCol, COL_INFO_TYPE, 17);
    qepNode* node = windNode({code});
    runKitPlan(kit_, node, [&](QepRun& run) { EXPECT_EQ(word(run, node->op.pstNwindso->lResltAttOff), 5000u); });
    EXPECT_EQ(fakeCount("col_olap"), 0);
    EXPECT_EQ(fakeCount("col_aggr"), 0);
    EXPECT_EQ(fakeCount("col_linearize"), 0);
    EXPECT_EQ(fakeArgs("rel_create_att_and_info").size(), 1u) << "the result attribute made at open, nothing more";
  }
}

// Two steps: col_aggr computes one value per partition into the temporary 5010, and col_assigngrp
// copies it to the rows of that partition in the result 5000.
TEST_F(Wind, AggregatesOverWholePartitionsSpreadEachPartitionsValue) {
  struct Row {
    const char* what;
    int64_t code;
    uint64_t linear;
    std::vector<uint64_t> aggr;  // into the per-partition temporary
    bool keeps;
  };
  // COUNT(*) has no source, so code 21 reaches the engine as 769 with 0 for the source column and
  // its domain. For MIN the result is made at the run but still before the temporary, so the ids
  // are the same as for the others.
  const Row rows[] = {
      // The result 5000, the per-partition temporary 5010.
      {"SUM", 777, 0x90, {5011, kResDomCol, kSrcCol, kPartCol, kSrcDomCol, 777}, false},
      {"COUNT(*): 769 without a source", 21, 0x80, {5011, kResDomCol, 0, kPartCol, 0, 769}, false},
      {"COUNT", 772, 0x80, {5011, kResDomCol, kSrcCol, kPartCol, kSrcDomCol, 772}, false},
      // Keeping the domain: the result made at the run (5000), then 5010.
      {"MIN over the source's domain", 773, 0x90, {5011, kSrcDomCol, kSrcCol, kPartCol, kSrcDomCol, 773}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    qepNode* node = windNode({r.code});
    runKitPlan(kit_, node, [](QepRun&) {});
    EXPECT_EQ(fakeArgs("col_linearize"), (Calls{{kPartCol, r.linear}}));
    EXPECT_EQ(fakeArgs("col_aggr"), (Calls{r.aggr}));
    EXPECT_EQ(fakeArgs("col_assigngrp"), (Calls{{5001, 5011, kPartCol}}));
    const Calls created = fakeArgs("rel_create_att_and_info");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0][2], r.keeps ? kSrcDom : kResDom);
    EXPECT_EQ(created[1][2], r.keeps ? kSrcDom : kResDom) << "the temporary over the result domain";
    EXPECT_EQ(fakeCount("col_olap"), 0);
  }
}

TEST_F(Wind, TheDefaultOfLeadAndLagIsAnEntityOfTheResultDomain) {
  struct Row {
    const char* what;
    int64_t flag;
    std::string slot;
    std::vector<std::string> entered;
    EID defval;
  };
  // NULL and the constant 0 must not be confused: NULL gives entity 0 without a call, while 0 is
  // entered as the text "0" and gives the entity the engine returns, 77. The expression is 1 + 2,
  // hence "3".
  const Row rows[] = {
      {"NULL: entity 0, nothing entered", 1, intSlot(true, 0), {}, 0},
      {"a constant 0", 1, intSlot(false, 0), {"0"}, 77},
      {"a host variable", 2, intSlot(false, 7), {"7"}, 77},
      {"an expression, evaluated at open", 4, "", {"3"}, 77},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    fakeQueue("dom_ent1", 77);
    qepNode* node = windNode({.code = 1040, .num = 1, .contFlag = r.flag, .contSlot = r.slot});
    runKitPlan(kit_, node, [](QepRun&) {});
    // Compared first, since the loop below would pass without a check if nothing had been entered.
    EXPECT_EQ(entered_, r.entered);
    for (const auto& a : fakeArgs("dom_ent1")) {
      EXPECT_EQ(a[0], kSrcDomCol) << "LEAD keeps the source's domain";
      EXPECT_EQ(a[1], 194u);
    }
    ASSERT_EQ(caps_.size(), 1u);
    EXPECT_EQ(caps_[0].defval, r.defval);
  }
}

TEST_F(Wind, APartitionBeyondTheFramesBoundIsRefused) {
  struct Row {
    const char* what;
    int64_t code;
    int64_t longest;
    bool refused;
  };
  // The frame's bounds have 32 bits, so 2147483647 is the longest partition they can hold and
  // 2147483648 is one too many. The check has to be made on the 64-bit count: 2^32 cut to 32 bits
  // is 0 and would pass.
  const Row rows[] = {
      {"running SUM", 1035, 2147483648, true},
      {"LEAD", 1040, 2147483648, true},
      {"LAG: 2^32, which the frame's 32 bits would read as 0", 1039, 4294967296, true},
      {"running SUM at the bound", 1035, 2147483647, false},
      {"ROW_NUMBER never reads it", 1025, 2147483648, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fresh();
    fakeSetInfo(kPartCol, 49, r.longest);
    // The 1 is the offset LEAD and LAG need in order to read the longest partition.
    qepNode* node = windNode({r.code, 1});
    QepRun run(&env_, kit_, node);
    // Open must succeed, as the length of the partitions is looked at during the fetch.
    ASSERT_FALSE(this->run([&] { run.open(); }).raised);
    const bridge_test::Raised got = this->run([&] {
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
    });
    EXPECT_EQ(got.raised, r.refused);
    if (r.refused) {
      EXPECT_EQ(got.code, -4);
      EXPECT_EQ(standinLastCond().sqlstate, "22003");
      EXPECT_EQ(standinLastCond().text, "Window Frame has too many rows");
      EXPECT_EQ(fakeCount("col_olap"), 0);
    } else {
      EXPECT_EQ(fakeCount("col_olap"), 1);
      if (r.code == 1035) {
        // At the bound the frame reaches back by exactly the longest partition, and the negated
        // value still fits.
        EXPECT_EQ(caps_.at(0).wframe.lower, -2147483647);
      }
    }
    // Close has to work after a refused fetch too.
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  }
}

TEST_F(Wind, CloseFreesTheDefaultsBufferAndRemovesTheRelation) {
  qepNode* node = windNode({.code = 1039, .num = 1, .contFlag = 1, .contSlot = intSlot(false, 5)});
  QepRun run(&env_, kit_, node);
  // Points at the node's record in the run's thread memory, so it can be read before the run and
  // again after close.
  auto* t = reinterpret_cast<qepNwindto*>(run.thr() + node->op.pstNwindso->lThread);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 EXPECT_EQ(t->lResltRid, kRid);
                 EXPECT_NE(t->pcBuf, nullptr);
                 EXPECT_EQ(*t->plResltAtt, 0u) << "LAG keeps the source's domain: no attribute before the run";
                 run.so()->sOp = QEPFETCH;
                 run.so()->pstCurNode = run.so()->pstRoot;
                 qepTraverse(&env_, run.so());
                 run.close();
               }).raised);
  // Close must clear the id and the pointer as well as release what they named, so that the record
  // no longer refers to either.
  EXPECT_EQ(t->lResltRid, 0u);
  EXPECT_EQ(t->pcBuf, nullptr);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

}  // namespace
}  // namespace qepnolap_test
}  // namespace qep_test
