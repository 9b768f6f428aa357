// The insert node over the fake engine: the rounding table row by row, and
// the run's order of engine calls with check constraints, their flags, the
// read set of the unique keys and an empty source.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_checks.h"
#include "server/jastrel/exec/qep/tests/qep_exprs.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/testing/standin.h"

namespace qep_test {
namespace qepnins_test {
namespace {

// Checks which type pairs need rounding, then runs one-column inserts over a fake engine that
// records its calls. A test calls fresh() to drop earlier calls and link the ids again, builds a
// node with insert(), and lets runPlan() open, fetch and close it. It then compares the recorded
// calls, the session's row count, the flushed statistics and the check plans that ran. The
// statement unit is left open after a run, so tests set bInStmtBlock themselves where it matters.
constexpr int64_t dec(int64_t p, int64_t s) { return decimalT | (p << 8) | s; }
// Packed as in dec(): the precision is shifted left by 8 and the scale fills the low byte, so
// ivl(10, 2) adds 0xA02 to the type.
constexpr int64_t ivl(int64_t p, int64_t s) { return intervalT | (p << 8) | s; }

// Pins down both sides of each limit, since a pair wrongly left out would store a value the target
// type cannot hold.
TEST(RoundResultTable, EveryRowOfTheTable) {
  struct Case {
    int64_t dst, src;
    bool round;
  };
  // The limits follow from the digits. A smallint holds up to 32767, so dec(4, 0) with at most
  // 9999 fits and dec(5, 0) does not. In the other direction dec(6, 2) has 4 integer digits, too
  // few for a smallint's 5, while dec(7, 2) has enough. Between decimals, dec(10, 2) takes dec(8,
  // 2) as it is, but dec(8, 3) has a third decimal to lose and dec(12, 2) has 10 integer digits
  // against 8.
  const Case cases[] = {
      // unsigned: every source but unsigned itself
      {unsignedT, unsignedT, false}, {unsignedT, integerT, true}, {unsignedT, smallintT, true},
      {unsignedT, double_floatT, true}, {unsignedT, dec(5, 0), true}, {unsignedT, characterT | 4, true},
      {unsignedT, dateT, true},
      // smallint
      {smallintT, integerT, true}, {smallintT, unsignedT, true}, {smallintT, floatT, true},
      {smallintT, double_floatT, true}, {smallintT, smallintT, false}, {smallintT, dec(4, 0), false},
      {smallintT, dec(5, 0), true}, {smallintT, dec(3, 1), true}, {smallintT, ivl(4, 0), false},
      {smallintT, characterT | 4, false},
      // integer
      {integerT, unsignedT, true}, {integerT, floatT, true}, {integerT, double_floatT, true},
      {integerT, smallintT, false}, {integerT, integerT, false}, {integerT, dec(9, 0), false},
      {integerT, dec(10, 0), true}, {integerT, dec(5, 1), true}, {integerT, ivl(10, 0), true},
      // float
      {floatT, double_floatT, true}, {floatT, floatT, false}, {floatT, integerT, false},
      {floatT, dec(38, 0), true}, {floatT, dec(39, 2), false}, {floatT, dec(0, 9), true}, {floatT, dec(0, 8), false},
      // double
      {double_floatT, dec(0, 17), true}, {double_floatT, dec(0, 16), false}, {double_floatT, dec(38, 0), false},
      {double_floatT, floatT, false}, {double_floatT, integerT, false},
      // decimal from the fixed types: integer digits P - S, or S when P is 0
      {dec(6, 2), smallintT, true}, {dec(7, 2), smallintT, false}, {dec(0, 4), smallintT, true},
      {dec(0, 5), smallintT, false}, {dec(11, 2), integerT, true}, {dec(12, 2), integerT, false},
      {dec(20, 2), unsignedT, true}, {dec(21, 2), unsignedT, false}, {ivl(9, 0), integerT, true},
      {dec(10, 2), floatT, true}, {dec(0, 7), floatT, true}, {dec(0, 8), floatT, false},
      {dec(10, 2), double_floatT, true}, {dec(0, 15), double_floatT, true}, {dec(0, 16), double_floatT, false},
      // decimal from decimal
      {dec(10, 2), dec(12, 2), true}, {dec(10, 2), dec(8, 2), false}, {dec(10, 2), dec(8, 3), true},
      {dec(10, 2), dec(0, 2), true}, {dec(10, 2), dec(10, 2), false}, {ivl(10, 2), dec(11, 2), true},
      {dec(0, 4), dec(0, 5), true}, {dec(0, 4), dec(0, 4), false}, {dec(0, 4), dec(12, 6), false},
      // every other pair
      {characterT | 10, integerT, false}, {dec(10, 2), characterT | 4, false}, {dateT, timestampT, false},
      {varcharT | 20, characterT | 30, false},
  };
  // The trace prints the packed type codes, target first, as the arguments of RoundResult() are
  // ordered.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dst) + " <- " + std::to_string(c.src));
    EXPECT_EQ(RoundResult(c.dst, c.src), c.round);
  }
}

// Made-up ids that the fake engine links in fresh(). They only need to differ from one another, so
// that a recorded argument shows which object was meant.
constexpr uint64_t kTab = 130000, kAtt = 700, kSrcAtt = 710, kSel = 720, kDom = 900, kDomCol = 1000, kSrcCol = 810,
                   kSelCol = 820;

// A one-column insert whose check runs as a recorded call: the check plan's
// count comes from the test.
class Ninsert : public QepTest {
 protected:
  // Enables constraint 41 and registers check plan 900, the pair that insert() puts into its
  // descriptor. That 900 is a plan number and has nothing to do with kDom.
  void SetUp() override {
    QepTest::SetUp();
    ddFakeInit(&env_);
    qepStandinReset();
    qepStandinSetEnabled(41, 'Y');
    checkPlansReset();
    registerCheckPlan(900);
  }
  // A fresh fake engine that knows the attributes' domain and columns.
  void fresh() {
    // The reset also forgets the links, so they are set again each time. Tests that loop call this
    // once per pass; otherwise calls() would still return the calls of the pass before.
    fakeReset();
    // Both attributes lead to the same domain, so a source column of the same type needs no
    // translation.
    fakeSetRelInfo(kAtt, 308, kDom);
    fakeSetRelInfo(kSrcAtt, 308, kDom);
    // By code: 308 leads from an attribute to its domain, 258 from a domain to its column, 306
    // from an attribute to its column and 353 from a selection to its column.
    fakeSetRelInfo(kDom, 258, kDomCol);
    fakeSetRelInfo(kSrcAtt, 306, kSrcCol);
    fakeSetRelInfo(kSel, 353, kSelCol);
  }
  void TearDown() override {
    qepStandinReset();
    ddFakeReset(&env_);
    QepTest::TearDown();
  }
  // INSERT INTO t VALUES (7), or with a source: INSERT INTO t SELECT.
  qepNode* insert(bool source, int64_t flags, int64_t nCheck) {
    // Room for exactly one column descriptor behind the node's fixed part. nCheck may be 0 or 1,
    // as there is only one check descriptor to point to.
    qepNode* n = kit_.node(QEP_OP_INSERT, sizeof(qepNinsertso) + sizeof(qepNcolsso));
    qepNinsertso* r = n->op.pstNinsso;
    r->sFlags = flags;
    r->lThread = kit_.buffer(qepStateObjSize(10, 0, 0, 0, 1));
    r->sNvals = 1;
    r->lTabId = kTab;
    r->sNcheck = nCheck;
    r->pstTrigso = &trig_;
    check_ = {{41, 0}, 900};
    r->pastCheckDesc = nCheck ? &check_ : nullptr;
    qepNcolsso& c = r->astCols()[0];
    c.lType = integerT;
    c.lAid = kAtt;
    // The source column is an integer like the target, so no rounding takes place unless the test
    // changes lValType afterwards.
    if (source) {
      r->pstSub = kit_.node(QEP_OP_SAMPLE, sizeof(qepNsampleso));
      c.lValType = integerT;
      c.lValAttOff = kit_.word(kSrcAtt);
      c.lValSelOff = kit_.word(kSel);
    } else {
      // Null indicator 0, then the value 7, passed on as 16 raw bytes.
      int64_t slot[2] = {0, 7};
      c.lOffset = kit_.constant(integerT, std::string(reinterpret_cast<char*>(slot), 16));
    }
    return n;
  }
  bridge_test::Raised runPlan(qepNode* n) {
    bridge_test::Raised r;
    QepRun run(&env_, kit_, n);
    // Open and fetch share one guard, so an error in open leaves out the fetch.
    r = this->run([&] {
      run.open();
      run.fetch();
    });
    // Read before the close, which sets the state to closed and would hide a failed check.
    state_ = run.so()->sState;
    // Close has to succeed after a raised error too.
    EXPECT_FALSE(this->run([&] { run.close(); }).raised);
    EXPECT_TRUE(run.brokenCanaries().empty());
    return r;
  }
  // Keeps the recorded order and repeats, so comparing the result also checks the sequence of the
  // calls.
  std::vector<std::string> calls(std::initializer_list<const char*> of) {
    std::vector<std::string> out;
    for (const std::string& n : fakeCallNames())
      for (const char* o : of)
        if (n == o) out.push_back(n);
    return out;
  }
  QepKit kit_;
  qepTrigso trig_{};
  qepCheckDesc check_{};
  int64_t state_ = 0;
};

// The assignment is recorded even in the violated case: the check runs on the rows already stored,
// which is why a unit has to be open before them.
TEST_F(Ninsert, ChecksRunAfterTheAssignmentInsideAStatementUnitByTheirFlags) {
  struct Case {
    const char* what;
    int64_t flags;
    int64_t count;  // violating rows the check plan reports
    bool raised;
    bool checked;
    std::vector<std::string> calls;
  };
  // With the no-checks flag the unit still begins, because the node has a check descriptor; only
  // the check plan is left out. With 0x800 the plan runs and reports 2 rows, but nothing is
  // raised.
  const Case cases[] = {
      {"kept", 0, 0, false, true, {"rel_begin_statement", "rel_assign"}},
      {"violated", 0, 2, true, true, {"rel_begin_statement", "rel_assign"}},
      {"violation kept (0x800)", QEP_INS_KEEP_VIOLATED, 2, false, true, {"rel_begin_statement", "rel_assign"}},
      {"no checks (2)", QEP_INS_NO_CHECKS, 2, false, false, {"rel_begin_statement", "rel_assign"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    env_.bInStmtBlock = 0;
    // A stale count, so that the 1 expected after success must have been set by the run.
    env_.rows = 99;
    checkCounts()[900] = k.count;
    // The list of flushed tables grows over all the cases, so each case compares with its size
    // beforehand.
    const size_t flushed = ddFakeFlushedStats().size();
    const bridge_test::Raised r = runPlan(insert(false, k.flags, 1));
    EXPECT_EQ(calls({"rel_begin_statement", "rel_assign", "rel_end_statement"}), k.calls);
    EXPECT_EQ(checksRun().size(), k.checked ? 1u : 0u);
    // The log of check plans is not touched by fresh(), so it is emptied for the next case.
    checksRun().clear();
    EXPECT_EQ(env_.bInStmtBlock, 1) << "the driver ends the unit";
    EXPECT_EQ(r.raised, k.raised) << r.code << " " << r.text;
    if (k.raised) {
      EXPECT_EQ(r.code, -144);
      EXPECT_EQ(r.text, "Check constraint violated");
      EXPECT_EQ(standinLastCond().sqlstate, "23700");
      EXPECT_EQ(standinLastCond().objtype, 10);
      EXPECT_EQ(standinLastCond().objid, static_cast<int64_t>(kTab));
      EXPECT_EQ(state_, QEP_STATE_CHECK_FAILED);
      // The error comes before the statistics are flushed, so a failed insert leaves no entry for
      // the table.
      EXPECT_EQ(ddFakeFlushedStats().size(), flushed);
    } else {
      EXPECT_EQ(env_.rows, 1u);
      ASSERT_EQ(ddFakeFlushedStats().size(), flushed + 1);
      EXPECT_EQ(ddFakeFlushedStats().back(), static_cast<int64_t>(kTab));
    }
  }
  // No case may leave a plan slot open, including the one that raised.
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

// Two reasons for not beginning a unit: with 0 there is no check to undo for, and with 1 there is
// a check but the caller's unit is already open. The flag must come out as it went in.
TEST_F(Ninsert, WithoutChecksOrInsideABlockNoUnitBegins) {
  for (int64_t inBlock : {0, 1}) {
    fresh();
    env_.bInStmtBlock = inBlock;
    EXPECT_FALSE(runPlan(insert(false, 0, inBlock ? 1 : 0)).raised);
    EXPECT_EQ(calls({"rel_begin_statement"}).size(), 0u);
    EXPECT_EQ(env_.bInStmtBlock, inBlock);
  }
}

// With the read-set flag the table's unique keys enter the transaction's
// read set after the assignment (a second transaction inserting into the
// key then conflicts at its commit); without it nothing is recorded.
TEST_F(Ninsert, TheReadSetFlagRecordsTheUniqueKeysAfterTheAssignment) {
  // Gives the table a catalog column with id 1 on attribute kAtt. The key below names the column
  // by that id, which is how the read set arrives at kAtt.
  ddFakeAddTypedColumn(&env_, kTab, env_.curdb >= 0 ? x_dbdesc[env_.curdb].LocId : 0, "K", integerT, 1, kAtt, 3);
  qepColDesc key[1] = {};
  key[0].sColId = 1;
  qepUniqDesc unique{};
  unique.sFlags = 0x8;  // its keys go into the read set
  unique.sNkeys = 1;
  unique.pastKeyDesc = key;
  // The same unique key both times, so the flag alone makes the difference.
  for (const int64_t flags : {int64_t{0}, QEP_INS_READ_SET}) {
    SCOPED_TRACE(flags);
    fresh();
    qepNode* n = insert(false, flags, 0);
    n->op.pstNinsso->sNunique = 1;
    n->op.pstNinsso->pastUniqDesc = &unique;
    EXPECT_FALSE(runPlan(n).raised);
    EXPECT_EQ(calls({"rel_assign", "rel_readset"}), flags ? (std::vector<std::string>{"rel_assign", "rel_readset"})
                                                          : std::vector<std::string>{"rel_assign"});
    for (const FakeCall& c : fakeCalls()) {
      if (c.name == "rel_readset") {
        EXPECT_EQ(c.args.at(0), kAtt);
      }
    }
  }
}

TEST_F(Ninsert, TheTimeoutIsOnOnlyAroundTheAssignment) {
  fresh();
  env_.lTimeout = 30;
  std::vector<std::pair<std::string, int64_t>> seen;
  // The hook notes the timeout in force at each engine call. A look at the environment after the
  // run could not show when it was switched.
  fakeOnCall([&](const std::string& name) { seen.emplace_back(name, env_.lTimeout); });
  qepSetExecutor(QEP_OP_SAMPLE, [](envblock* env, qepSo* so) {
    if (so->sOp == QEPFETCH) env->rows = 5;
    // The source writes its own entry into the call list with the timeout it sees, which has to be
    // 0 both when it is opened and when it is fetched.
    fakeNote(so->sOp == QEPFETCH ? "source run" : "source", {static_cast<uint64_t>(env->lTimeout)});
  });
  EXPECT_FALSE(runPlan(insert(true, 0, 1)).raised);
  // The run's calls before and after the assignment go without it.
  int64_t checked = 0;
  for (const auto& [name, timeout] : seen) {
    if (name != "rel_assign" && name != "col_subset" && name != "rel_begin_statement") continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(timeout, name == "rel_assign" ? 30 : 0);
    checked++;
  }
  // Counting the compared calls keeps the loop from passing when the expected names never appear.
  EXPECT_EQ(checked, 4);  // with the rows' copy of a source without a permanent relation
  for (const FakeCall& c : fakeCalls()) {
    if (c.name == "source" || c.name == "source run") {
      EXPECT_EQ(c.args.at(0), 0u) << c.name;
    }
    if (c.name == "rel_assign") {
      EXPECT_EQ(c.args.at(0), 0u);
      // Arguments are recorded without the environment, so index 3 is the operation code that ends
      // the call.
      EXPECT_EQ(c.args.at(3), 465u) << "the source's tuples in one assignment";
    }
  }
  EXPECT_EQ(env_.rows, 5u);
  EXPECT_EQ(env_.lTimeout, 0) << "off for the rest of the statement";
}

// The node has a check and starts outside a unit, yet with no rows it must not even begin one.
TEST_F(Ninsert, AnEmptySourceInsertsNothingAndRunsNoCheck) {
  fresh();
  env_.bInStmtBlock = 0;
  qepSetExecutor(QEP_OP_SAMPLE, [](envblock* env, qepSo* so) {
    if (so->sOp == QEPFETCH) env->rows = 0;
  });
  const size_t flushed = ddFakeFlushedStats().size();
  // A violation is armed, so a check that ran by mistake would raise and fail the test.
  checkCounts()[900] = 1;
  EXPECT_FALSE(runPlan(insert(true, 0, 1)).raised);
  EXPECT_EQ(calls({"rel_begin_statement", "rel_assign", "col_exist", "col_subset"}).size(), 0u);
  EXPECT_TRUE(checksRun().empty());
  EXPECT_EQ(env_.rows, 0u);
  EXPECT_EQ(ddFakeFlushedStats().size(), flushed);
  EXPECT_EQ(standinLastCond().sqlstate, "");
}

// The two variants allocate different things: the expression needs its own buffer, the rounded
// source a translation relation and a selector. Both are checked while the plan is open and again
// after close.
TEST_F(Ninsert, CloseGivesBackEveryObjectAndBuffer) {
  // The bytes in use on the session heap: its current size less what is free.
  auto inUse = [] { return x_SessHeap->ulCurrentSize - static_cast<int64_t>(x_SessHeap->stats.msTotalFree); };
  for (bool source : {false, true}) {
    SCOPED_TRACE(source ? "a rounded source column" : "a VALUES expression");
    fresh();
    qepSetExecutor(QEP_OP_SAMPLE, [](envblock* env, qepSo* so) {
      if (so->sOp == QEPFETCH) env->rows = 2;
    });
    qepNode* n = insert(source, 0, 0);
    qepNinsertso* r = n->op.pstNinsso;
    r->lTempOff = kit_.word();
    qepNcolsso& c = r->astCols()[0];
    if (source) {
      c.lValType = double_floatT;  // rounded, then translated back into the column's domain
    } else {
      c.sFlags = QEP_INSCOL_EXPR;
      c.lOffset = onePlusTwo(&env_, kit_);
    }
    QepRun run(&env_, kit_, n);
    // Taken after the run object is built, so the plan's own memory is not counted as a leak.
    const int64_t before = inUse();
    // Points into the thread area, which the run object still holds after close, so the cleared
    // fields can be read there.
    const auto* t = reinterpret_cast<const qepNinsto*>(run.thr() + r->lThread);
    ASSERT_FALSE(this->run([&] {
                   run.open();
                   run.fetch();
                 }).raised);
    // Without growth here, the equal sizes after close would prove nothing.
    EXPECT_GT(inUse(), before);
    EXPECT_NE(t->pstAeps, nullptr);
    EXPECT_NE(*t->plTemp, 0u);
    EXPECT_EQ(t->lXlatRid != 0, source);
    EXPECT_EQ(t->lSelRel != 0, source);
    EXPECT_EQ(t->pcExprBuf != nullptr, !source);
    EXPECT_EQ(env_.rows, source ? 2u : 1u);
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
    EXPECT_EQ(inUse(), before);
    EXPECT_EQ(*t->plTemp, 0u);
    // The bitwise or is 0 only if all three ids are 0.
    EXPECT_EQ(t->lTmpSel | t->lSelRel | t->lXlatRid, 0u);
    EXPECT_EQ(t->pstAeps, nullptr);
    EXPECT_EQ(t->pcBuf, nullptr);
    EXPECT_EQ(t->pcExprBuf, nullptr);
    EXPECT_EQ(run.so()->sState, QEP_STATE_CLOSED);
    EXPECT_TRUE(run.brokenCanaries().empty());
  }
}

}  // namespace
}  // namespace qepnins_test
}  // namespace qep_test
