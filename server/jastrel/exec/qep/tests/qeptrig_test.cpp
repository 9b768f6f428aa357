// The trigger lists over the routine executor's stand-in: arrays by class,
// conditions deciding each CALL on its own, and close freeing everything.
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/util/heap.h"

namespace qep_test {
namespace {

// Lays conditions and CALL texts into a data segment, starts trigger arrays over them and checks
// which calls fire. Descriptors name their parts by offset, while started triggers hold pointers
// into data_, so everything must be placed before the triggers are started.
class Triggers : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    qepStandinReset();
    // 64 bytes stay unused at the front, so that no placed item gets offset 0, which in a
    // descriptor means no condition.
    data_.assign(64, '\0');
    hdr_.pcDataSegment = data_.data();
    so_.pstHdr = &hdr_;
    so_.pcThrmem = thr_;
  }
  void TearDown() override {
    qepStandinReset();
    QepTest::TearDown();
  }
  // A condition yielding the integer v: its data-segment offset.
  int64_t condition(int64_t v) {
    // Builds a constant node and the expression node linked to it, then copies both as one block
    // so that the distance between them is kept. The offset returned is the expression's, not the
    // start of the block.
    NodeBuilder b(&env_, 4096);
    XLONG* k = b.node(semPCON, semPconSize(integerT) / 8 + 1);
    k[semPCON_type] = integerT;
    memcpy(k + semPCON_value, &v, 8);
    XLONG* h = b.node(semPSM_EXPR);
    h[semPSM_EXPR_dataType] = integerT;
    b.link(h, semPSM_EXPR_rpExpr, k);
    const char* lo = reinterpret_cast<const char*>(k);
    const char* hi = reinterpret_cast<const char*>(h) + 8 * 16;
    return place(lo, hi - lo) + (reinterpret_cast<const char*>(h) - lo);
  }
  // A CALL instruction (its bytes are the routine executor's concern).
  int64_t call() {
    const char text[8] = "CALL";
    return place(text, sizeof text);
  }
  int64_t place(const void* p, int64_t n) {
    const auto at = static_cast<int64_t>(data_.size());
    // Sizes are rounded up to 8, 13 to 16 for instance, which keeps every offset aligned. Growing
    // may move the buffer, so hdr_ is pointed at it again.
    data_.resize(data_.size() + static_cast<size_t>((n + 7) / 8 * 8));
    memcpy(data_.data() + at, p, static_cast<size_t>(n));
    hdr_.pcDataSegment = data_.data();
    return at;
  }
  std::vector<int64_t> calledOffsets() const {
    std::vector<int64_t> out;
    for (const char* c : qepStandinCalls()) out.push_back(c - hdr_.pcDataSegment);
    return out;
  }
  std::vector<char> data_;
  qepHdr hdr_{};
  qepSo so_{};
  alignas(8) char thr_[64] = {};
};

TEST_F(Triggers, ClassesGetArraysAndConditionsDecideEachCallAlone) {
  const int64_t a1 = call(), a2 = call(), a3 = call();
  const int64_t no = condition(0), yes = condition(1);
  qepTrigDesc bs[2] = {{a1, no}, {a2, 0}};
  qepTrigDesc br[1] = {{a3, yes}};
  qepTrigso lists{2, 1, 0, 0, bs, br, nullptr, nullptr};
  qepTrigto* t = nullptr;
  // What blocks of the record and of 32 and 16 bytes take of the heap.
  const hpStats s0 = x_SessHeap->stats;
  // Measuring the same sizes first takes in whatever the heap adds to a block, so the test needs
  // no knowledge of its rounding.
  ASSERT_FALSE(run([&] {
                 for (int64_t n : {int64_t{sizeof(qepTrigto)}, int64_t{32}, int64_t{16}})
                   hpFree(&env_, x_SessHeap, hpAlloc(&env_, x_SessHeap, n));
               }).raised);
  const uint64_t expected = x_SessHeap->stats.msTotalAllocd - s0.msTotalAllocd;
  const hpStats before = x_SessHeap->stats;
  ASSERT_FALSE(run([&] {
                 t = static_cast<qepTrigto*>(hpAlloc(&env_, x_SessHeap, sizeof(qepTrigto)));
                 qepStartTriggers(&env_, lists.sNbs, lists.sNbr, lists.sNar, lists.sNas, &so_, &lists, t);
               }).raised);
  // Three blocks: the record, an array of two 16-byte entries and an array of one. The empty
  // classes allocate nothing and stay null.
  EXPECT_EQ(x_SessHeap->stats.ulNumAllocs, before.ulNumAllocs + 3);
  EXPECT_EQ(x_SessHeap->stats.msTotalAllocd - before.msTotalAllocd, expected) << "the record, 32 and 16 bytes";
  ASSERT_NE(t->pstTrigBS, nullptr);
  ASSERT_NE(t->pstTrigBR, nullptr);
  EXPECT_EQ(t->pstTrigAR, nullptr);
  EXPECT_EQ(t->pstTrigAS, nullptr);
  EXPECT_EQ(t->pstTrigBS[0].pcAct, hdr_.pcDataSegment + a1);
  EXPECT_EQ(t->pstTrigBS[0].pcWhen, hdr_.pcDataSegment + no);
  EXPECT_EQ(t->pstTrigBS[1].pcWhen, nullptr);
  EXPECT_EQ(t->pstTrigBR[0].pcWhen, hdr_.pcDataSegment + yes);

  ASSERT_FALSE(run([&] {
                 // Condition 0 skips a1 without ending the list: a2 has no condition and a3's is
                 // 1, so both are called.
                 qepExecTriggers(&env_, 2, &so_, t->pstTrigBS);  // false skips a1 only
                 qepExecTriggers(&env_, 1, &so_, t->pstTrigBR);
               }).raised);
  EXPECT_EQ(calledOffsets(), (std::vector<int64_t>{a2, a3}));

  const uint64_t freeBefore = x_SessHeap->stats.msTotalFree;
  // The close frees the record along with its arrays, so t must not be used afterwards.
  ASSERT_FALSE(run([&] { qepCloseTriggers(&env_, t); }).raised);
  EXPECT_EQ(x_SessHeap->stats.msTotalFree - freeBefore, expected) << "everything freed";
}

// Without the routine executor's entry a fired trigger raises; one its
// condition skips does not need it.
TEST_F(Triggers, AFiredTriggerWithoutTheCallEntryRaises) {
  const int64_t a1 = call(), a2 = call();
  const int64_t no = condition(0);
  qepTrigDesc d[2] = {{a1, no}, {a2, 0}};
  qepTrig trig[2] = {};
  qepStartTriggerClass(2, &so_, d, trig);
  qepSetTriggerCall(nullptr);
  // With a count of 1 only the entry whose condition is 0 is looked at; a count of 2 reaches a2,
  // which has no condition and so needs the call entry.
  EXPECT_FALSE(run([&] { qepExecTriggers(&env_, 1, &so_, trig); }).raised);
  const bridge_test::Raised r = run([&] { qepExecTriggers(&env_, 2, &so_, trig); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(r.text.find("qepTriggerCall not set up"), std::string::npos) << r.text;
  EXPECT_TRUE(qepStandinCalls().empty());
}

}  // namespace
}  // namespace qep_test
