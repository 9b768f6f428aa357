// Cursors of stored routines over stored plans whose nodes are recording
// executors: the row source stands for the plan's result, the routine state
// and its variables are hand-made, the activation records assembled.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/psm/crs.h"
#include "server/jastrel/exec/psm/testing/psmplan.h"
#include "server/jastrel/exec/psm/testing/rtnasm.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

using bridge_test::Raised;

constexpr int64_t kCursorPlan = 500;
constexpr int64_t kUpdatePlan = 501;
// The cursor plan's thread memory: statistics, one input slot, three
// output slots.
constexpr int64_t kIn = 112;
constexpr int64_t kOut[3] = {128, 144, 160};
constexpr int64_t kThr = 176;
constexpr int64_t kSlot = 16;  // an INTEGER value slot
// The routine's variables: v at 0, the INTO targets at 16, 32, 48, the
// FOR loop's result word at 64.
constexpr int64_t kVarIn = 0;
constexpr int64_t kVarOut[3] = {16, 32, 48};
constexpr int64_t kResult = 64;
constexpr int64_t kRtnMem = 96;

qepInt slotAt(int64_t off) { return {integerT, kSlot, off}; }
rtnPent varAt(int64_t off) { return {kSlot, off, integerT}; }

int64_t valueAt(const char* slot) {
  int64_t v;
  memcpy(&v, slot + 8, 8);
  return v;
}
void setValue(char* slot, int64_t v) {
  memset(slot, 0, 8);
  memcpy(slot + 8, &v, 8);
}


// One invocation: its state record and its variables.
struct Invocation {
  Invocation() { tso.pcThrmem = mem.data(); }
  std::vector<char> mem = std::vector<char>(kRtnMem, 0);
  rtnTso tso{};
  int64_t var(int64_t off) const { return valueAt(mem.data() + off); }
};

class Crs : public qep_test::QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    const std::string cursor =
        psmPlanBlob(kCursorPlan, QEP_OP_N2QL, kThr, {slotAt(kIn)}, {slotAt(kOut[0]), slotAt(kOut[1]), slotAt(kOut[2])});
    const std::string update = psmPlanBlob(kUpdatePlan, QEP_OP_CDSTAR, kThr, {slotAt(kIn)}, {});
    qepFakeRegisterPlan(kCursorPlan, cursor.data(), static_cast<int64_t>(cursor.size()), 'A');
    qepFakeRegisterPlan(kUpdatePlan, update.data(), static_cast<int64_t>(update.size()), 'A');
    qepFakeRecordAll();
    // The cursor's query: rows rows of three columns 100 r + c; the input
    // slot as it was at open is kept.
    qepFakeOnExecute(QEP_OP_N2QL, [this](envblock* env, qepSo* so) {
      switch (so->sOp) {
        case QEPSTART:
          if (failOpen_) excJump(env->exceptions, excError(env, -77, "open failed"));
          seenAtOpen_ = valueAt(so->pcThrmem + kIn);
          next_ = 0;
          so->sState = QEP_STATE_OPENED;
          break;
        case QEPFETCH:
          orientations_.push_back(so->sOrientation);
          if (next_ == rows_) {
            so->sState = QEP_STATE_NOROW;
            break;
          }
          for (int c = 0; c < 3; c++) setValue(so->pcThrmem + kOut[c], 100 * next_ + c);
          next_++;
          so->sState = QEP_STATE_ROW;
          break;
        case QEPCLOSE:
          closes_++;
          so->sState = QEP_STATE_CLOSED;
          break;
      }
    });
    // The positioned statement's root: what its input slot held when it ran.
    qepFakeOnExecute(QEP_OP_CDSTAR, [this](envblock*, qepSo* so) {
      if (so->sOp == QEPFETCH) positioned_.push_back({so->sOrientation, valueAt(so->pcThrmem + kIn)});
    });
  }
  void TearDown() override {
    crsCursorInfo& info = user_.stCursorInfo;
    crsCloseCursors(&env_, &info, 0);
    EXPECT_EQ(qepFakeOpenSlots(), 0);
    if (info.Mob) mobFree(&env_, info.Mob, false);
    info = crsCursorInfo{};
    QepTest::TearDown();
  }

  // A cursor activation record (kept alive by the fixture).
  const char* rec(int64_t op, int64_t operand = 0, const std::vector<rtnPent>& entries = {},
                  int64_t plan = kCursorPlan) {
    RtnAsm a(1);
    const int64_t pos = a.crsRec(plan, op, operand, entries);
    blobs_.push_back(a.build());
    return blobs_.back().data() + a.dataOff(pos);
  }
  const char* openRec() { return rec(rtnCRS_OPEN, 0, {varAt(kVarIn)}); }
  const char* fetchRec() {
    return rec(rtnCRS_FETCH, QEP_FETCH_NEXT, {varAt(kVarOut[0]), varAt(kVarOut[1]), varAt(kVarOut[2])});
  }
  const char* updateRec(int64_t op) { return rec(op, kUpdatePlan, {varAt(kVarIn)}); }

  crsCursorTo* exec(Invocation& inv, const char* act, Raised* r = nullptr) {
    crsCursorTo* to = nullptr;
    const Raised got = run([&] { to = crsExec(&env_, &inv.tso, act, kResult); });
    if (r)
      *r = got;
    else
      EXPECT_FALSE(got.raised) << got.code << " " << got.text;
    return to;
  }
  // The record of (invocation, plan) without making one.
  crsCursorTo* find(const Invocation& inv, int64_t plan = kCursorPlan) {
    for (crsCursorTo* p = user_.stCursorInfo.stCursor.pstNext; p; p = p->pstNext)
      if (p->RoutineId == &inv.tso && p->QepId == plan) return p;
    return nullptr;
  }
  int64_t closeTraversals() const { return closes_; }

  std::deque<std::string> blobs_;
  int64_t rows_ = 2;
  int64_t next_ = 0;
  int64_t closes_ = 0;
  bool failOpen_ = false;
  int64_t seenAtOpen_ = -1;
  std::vector<int64_t> orientations_;
  std::vector<std::pair<int64_t, int64_t>> positioned_;  // orientation, input
};

TEST_F(Crs, FetchesCopyRowsAndAnEmptyFetchCopiesNothing) {
  Invocation inv;
  crsCursorTo* to = exec(inv, openRec());
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->sState, crsOPEN);
  EXPECT_EQ(to->sOp, rtnCRS_OPEN);
  EXPECT_EQ(qepFakeOpenSlots(), 1);
  const char* fetch = fetchRec();
  for (int64_t r = 0; r < 2; r++) {
    EXPECT_EQ(exec(inv, fetch), to);
    EXPECT_EQ(to->sState, crsOPEN | crsFETCHED);
    for (int c = 0; c < 3; c++) EXPECT_EQ(inv.var(kVarOut[c]), 100 * r + c) << r << c;
  }
  for (int c = 0; c < 3; c++) setValue(inv.mem.data() + kVarOut[c], -5);
  for (int past = 0; past < 2; past++) {
    exec(inv, fetch);
    EXPECT_EQ(to->sState, crsOPEN | crsFETCHED | crsNO_ROW);
    EXPECT_EQ(to->sOp, rtnCRS_FETCH);
    for (int c = 0; c < 3; c++) EXPECT_EQ(inv.var(kVarOut[c]), -5);
  }
  // A row after the end (the plan went back to its first row) clears the
  // no-row bit: it tells of the latest fetch.
  rows_ = 3;
  exec(inv, rec(rtnCRS_FETCH, QEP_FETCH_FIRST, {varAt(kVarOut[0])}));
  EXPECT_EQ(to->sState, crsOPEN | crsFETCHED);
  EXPECT_EQ(inv.var(kVarOut[0]), 200);
  EXPECT_EQ(orientations_, (std::vector<int64_t>{QEP_FETCH_NEXT, QEP_FETCH_NEXT, QEP_FETCH_NEXT, QEP_FETCH_NEXT,
                                                 QEP_FETCH_FIRST}));
  EXPECT_EQ(qepFakeOpenSlots(), 1);
}

// Each error leaves the record, its descriptor and the plan as they were.
TEST_F(Crs, StateErrorsComeBeforeAnyChange) {
  enum Prep { kNew, kOpened, kFetched, kClosed };
  struct Case {
    const char* name;
    Prep prep;
    int64_t op;
    int64_t code;
    const char* text;
  } cases[] = {
      {"fetch never opened", kNew, rtnCRS_FETCH, -215, "Cursor operation on closed cursor"},
      {"close never opened", kNew, rtnCRS_CLOSE, -215, "Cursor operation on closed cursor"},
      {"unknown never opened", kNew, 6, -215, "Cursor operation on closed cursor"},
      {"open open", kOpened, rtnCRS_OPEN, -214, "Opening already opened cursor"},
      {"for-open open", kFetched, rtnCRS_FOR_OPEN, -214, "Opening already opened cursor"},
      {"delete unfetched", kOpened, rtnCRS_DELETE, -393, "Illegal cursor operation on unfetched cursor"},
      {"update unfetched", kOpened, rtnCRS_UPDATE, -393, "Illegal cursor operation on unfetched cursor"},
      {"unknown fetched", kFetched, 6, -430, "Cursor operation not supported"},
      {"high byte", kFetched, 0x100 | rtnCRS_FETCH, -430, "Cursor operation not supported"},
      {"unknown closed", kClosed, 6, -215, "Cursor operation on closed cursor"},
      {"fetch closed", kClosed, rtnCRS_FETCH, -215, "Cursor operation on closed cursor"},
      {"update closed", kClosed, rtnCRS_UPDATE, -215, "Cursor operation on closed cursor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation inv;
    if (c.prep != kNew) exec(inv, openRec());
    if (c.prep == kFetched) exec(inv, fetchRec());
    if (c.prep == kClosed) exec(inv, rec(rtnCRS_CLOSE));
    crsCursorTo* to = find(inv);
    const crsCursorTo before = to ? *to : crsCursorTo{};
    const int64_t slots = qepFakeOpenSlots();
    const size_t calls = qepFakeCalls().size();
    const int64_t operand = c.op == rtnCRS_DELETE || c.op == rtnCRS_UPDATE ? kUpdatePlan : 0;
    Raised r;
    exec(inv, rec(c.op, operand, {}), &r);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
    to = find(inv);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->sState, before.sState);
    EXPECT_EQ(to->sOp, before.sOp);
    if (c.prep != kNew) {
      EXPECT_EQ(to->Qd, before.Qd);
    }
    EXPECT_EQ(qepFakeOpenSlots(), slots);
    EXPECT_EQ(qepFakeCalls().size(), calls);
    crsCloseCursors(&env_, &user_.stCursorInfo, 0);
  }
}

TEST_F(Crs, CloseRightAfterOpenFreesAndReopenMapsAFreshDescriptor) {
  Invocation inv;
  crsCursorTo* to = exec(inv, openRec());
  const int64_t first = to->Qd;
  ASSERT_GE(first, 0);
  exec(inv, rec(rtnCRS_CLOSE));
  EXPECT_EQ(to->sState, crsCLOSED);
  EXPECT_EQ(to->sOp, rtnCRS_CLOSE);
  EXPECT_EQ(to->Qd, -1);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
  EXPECT_EQ(closeTraversals(), 1);  // the plan was closed, not only dropped

  // Taken meanwhile, so the reopen cannot get the same descriptor back.
  int64_t other = -1;
  ASSERT_FALSE(run([&] { qepQdGetAvailSlot(&env_, &other); }).raised);
  EXPECT_EQ(other, first);
  EXPECT_EQ(exec(inv, openRec()), to);
  EXPECT_EQ(to->sState, crsOPEN);
  EXPECT_NE(to->Qd, first);
  EXPECT_EQ(qepQdGet(to->Qd)->sState, QEP_STATE_OPENED);
  exec(inv, fetchRec());
  EXPECT_EQ(inv.var(kVarOut[2]), 2);
  qepQdFreeQep(&env_, other, 0);
}

TEST_F(Crs, EachInvocationHasItsOwnCursor) {
  Invocation outer, inner;
  setValue(outer.mem.data() + kVarIn, 11);
  setValue(inner.mem.data() + kVarIn, 22);
  crsCursorTo* a = exec(outer, openRec());
  EXPECT_EQ(seenAtOpen_, 11);
  exec(outer, fetchRec());
  crsCursorTo* b = exec(inner, openRec());  // not -214: another invocation
  EXPECT_EQ(seenAtOpen_, 22);
  ASSERT_NE(a, b);
  EXPECT_NE(a->Qd, b->Qd);
  EXPECT_EQ(a->RoutineId, &outer.tso);
  EXPECT_EQ(b->RoutineId, &inner.tso);
  EXPECT_EQ(qepFakeOpenSlots(), 2);
  EXPECT_EQ(a->sState, crsOPEN | crsFETCHED);
  EXPECT_EQ(b->sState, crsOPEN);
  // The same invocation finds its record again.
  exec(inner, rec(rtnCRS_CLOSE));
  EXPECT_EQ(find(inner), b);
  EXPECT_EQ(b->sState, crsCLOSED);
  EXPECT_EQ(a->sState, crsOPEN | crsFETCHED);
}

TEST_F(Crs, PositionedStatementsRunTheirOwnPlan) {
  for (int64_t op : {rtnCRS_UPDATE, rtnCRS_DELETE}) {
    SCOPED_TRACE(op);
    Invocation inv;
    setValue(inv.mem.data() + kVarIn, 7);
    crsCursorTo* to = exec(inv, openRec());
    exec(inv, fetchRec());
    const crsCursorTo before = *to;
    const qepSo cursorSo = *qepQdGet(to->Qd);
    positioned_.clear();
    setValue(inv.mem.data() + kVarIn, 8);  // read when the statement runs
    EXPECT_EQ(exec(inv, updateRec(op)), to);
    EXPECT_EQ(positioned_, (std::vector<std::pair<int64_t, int64_t>>{{QEP_FETCH_CURRENT, 8}}));
    EXPECT_EQ(qepFakeOpenSlots(), 1);  // its descriptor is gone
    EXPECT_EQ(to->Qd, before.Qd);
    EXPECT_EQ(to->sState, before.sState);
    EXPECT_EQ(to->sOp, op);
    EXPECT_EQ(qepQdGet(to->Qd)->sState, cursorSo.sState);
    EXPECT_EQ(qepQdGet(to->Qd)->pcThrmem, cursorSo.pcThrmem);
    // The cursor goes on where it was.
    exec(inv, fetchRec());
    EXPECT_EQ(inv.var(kVarOut[0]), 100);
    crsCloseCursors(&env_, &user_.stCursorInfo, 0);
  }
}

TEST_F(Crs, AFailedOpenKeepsNoDescriptor) {
  struct Case {
    const char* name;
    bool failTraversal;
    int64_t plan;
    int64_t slotLimit;
    int64_t code;
  } cases[] = {
      {"traversal raises", true, kCursorPlan, kQepFakeSlots, -77},
      {"no such plan", false, 999, kQepFakeSlots, -169},
      {"no free descriptor", false, kCursorPlan, 0, -427},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation inv;
    failOpen_ = c.failTraversal;
    qepFakeSetSlotLimit(c.slotLimit);
    Raised r;
    exec(inv, rec(rtnCRS_OPEN, 0, {varAt(kVarIn)}, c.plan), &r);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(qepFakeOpenSlots(), 0);
    crsCursorTo* to = find(inv, c.plan);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->Qd, -1);
    EXPECT_FALSE(to->sState & crsOPEN);
    Raised again;
    exec(inv, rec(rtnCRS_FETCH, 0, {}, c.plan), &again);
    EXPECT_EQ(again.code, -215);
    qepFakeSetSlotLimit(kQepFakeSlots);
  }
  // The same record opens once the plan does.
  Invocation inv;
  failOpen_ = true;
  Raised r;
  exec(inv, openRec(), &r);
  failOpen_ = false;
  crsCursorTo* to = exec(inv, openRec());
  EXPECT_EQ(to->sState, crsOPEN);
  EXPECT_EQ(qepFakeOpenSlots(), 1);
}

TEST_F(Crs, AnEntrySizeOtherThanThePlansIsAnInternalFault) {
  Invocation inv;
  const char* bad = rec(rtnCRS_OPEN, 0, {{8, kVarIn, integerT}});
  EXPECT_DEATH(exec(inv, bad), "lSize == pstInt->lSize");
  const char* tooMany = rec(rtnCRS_OPEN, 0, {varAt(kVarIn), varAt(kVarIn)});
  EXPECT_DEATH(exec(inv, tooMany), "n <= sNint");
  // A fetch checks each new list, also after another list passed.
  exec(inv, openRec());
  exec(inv, fetchRec());
  const char* badFetch = rec(rtnCRS_FETCH, QEP_FETCH_NEXT, {varAt(kVarOut[0]), {8, kVarOut[1], integerT}});
  EXPECT_DEATH(exec(inv, badFetch), "lSize == pstInt->lSize");
  const char* tooManyOuts = rec(rtnCRS_FETCH, QEP_FETCH_NEXT,
                                {varAt(kVarOut[0]), varAt(kVarOut[1]), varAt(kVarOut[2]), varAt(kVarIn)});
  EXPECT_DEATH(exec(inv, tooManyOuts), "n <= sNint");
}

// Slots other than a number's 16 bytes, on every fetch of the list.
TEST_F(Crs, AWideOutputSlotIsCopiedWholeOnEveryFetch) {
  constexpr int64_t kWidePlan = 502;
  const std::string wide =
      psmPlanBlob(kWidePlan, QEP_OP_N2QL, kThr, {slotAt(kIn)}, {slotAt(kOut[0]), {varcharT, 32, kOut[1]}});
  qepFakeRegisterPlan(kWidePlan, wide.data(), static_cast<int64_t>(wide.size()), 'A');
  Invocation inv;
  exec(inv, rec(rtnCRS_OPEN, 0, {varAt(kVarIn)}, kWidePlan));
  const char* fetch = rec(rtnCRS_FETCH, QEP_FETCH_NEXT, {varAt(kVarOut[0]), {32, kVarOut[1], varcharT}}, kWidePlan);
  for (int64_t r = 0; r < 2; r++) {
    exec(inv, fetch);
    // The executor's third value lies in the second half of the wide slot.
    for (int c = 0; c < 3; c++) EXPECT_EQ(inv.var(kVarOut[c]), 100 * r + c) << r << c;
  }
}

TEST_F(Crs, ClosingTheCursorsFreesOpenDescriptorsAndReleasesEveryRecord) {
  Invocation a, b, c;
  crsCursorTo* ra = exec(a, openRec());
  crsCursorTo* rb = exec(b, openRec());
  exec(b, fetchRec());
  crsCursorTo* rc = exec(c, openRec());
  exec(c, rec(rtnCRS_CLOSE));
  EXPECT_EQ(qepFakeOpenSlots(), 2);
  const int64_t closes = closeTraversals();
  crsCursorInfo& info = user_.stCursorInfo;
  crsCloseCursors(&env_, &info, 0);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
  EXPECT_EQ(closeTraversals(), closes + 2);
  EXPECT_EQ(info.stCursor.pstNext, nullptr);
  std::vector<crsCursorTo*> released;
  for (crsCursorTo* p = info.pstUnused; p; p = p->pstNext) released.push_back(p);
  EXPECT_EQ(released.size(), 3u);
  for (crsCursorTo* r : {ra, rb, rc}) {
    EXPECT_EQ(r->sState & (crsOPEN | crsFETCHED), 0);
    EXPECT_EQ(r->Qd, -1);
  }
  // Released records are taken again, zeroed, before new ones.
  Invocation d;
  crsCursorTo* rd = crsGetTo(&env_, &info, &d.tso, 42);
  EXPECT_EQ(rd, released[0]);
  EXPECT_EQ(rd->sState, 0);
  EXPECT_EQ(rd->QepId, 42);
  EXPECT_EQ(rd->RoutineId, &d.tso);
  EXPECT_EQ(info.stCursor.pstNext, rd);
}

TEST_F(Crs, FreeingARecordUnlinksItOnly) {
  crsCursorInfo& info = user_.stCursorInfo;
  Invocation inv;
  crsCursorTo* r1 = crsGetTo(&env_, &info, &inv.tso, 1);
  crsCursorTo* r2 = crsGetTo(&env_, &info, &inv.tso, 2);
  crsCursorTo* r3 = crsGetTo(&env_, &info, &inv.tso, 3);
  EXPECT_EQ(r1->Qd, -1);
  EXPECT_EQ(crsGetTo(&env_, &info, &inv.tso, 2), r2);
  crsFreeTo(&env_, &info, r2);  // in the middle: list 3, 1
  EXPECT_EQ(info.stCursor.pstNext, r3);
  EXPECT_EQ(r3->pstNext, r1);
  EXPECT_EQ(r1->pstNext, nullptr);
  EXPECT_EQ(info.pstUnused, r2);
  EXPECT_DEATH(crsFreeTo(&env_, &info, r2), "pstCurTo->pstNext == pstTo");
  EXPECT_EQ(crsGetTo(&env_, &info, &inv.tso, 4), r2);
}

TEST_F(Crs, ForLoopOperations) {
  Invocation inv;
  crsCursorTo* to = exec(inv, rec(rtnCRS_FOR_OPEN, 0, {varAt(kVarIn)}));
  EXPECT_EQ(to->sState, crsOPEN);
  EXPECT_EQ(to->sOp, rtnCRS_OPEN);
  const char* next = rec(rtnCRS_FOR_FETCH);
  std::vector<int64_t> results;
  for (int i = 0; i < 3; i++) {
    rtnPutWord(inv.mem.data() + kResult, -9);
    exec(inv, next);
    results.push_back(rtnGetWord(inv.mem.data() + kResult));
  }
  EXPECT_EQ(results, (std::vector<int64_t>{1, 1, 0}));
  EXPECT_EQ(to->sState, crsOPEN | crsFETCHED | crsNO_ROW);
  EXPECT_EQ(to->sOp, rtnCRS_FETCH);
  for (int c = 0; c < 3; c++) EXPECT_EQ(inv.var(kVarOut[c]), 0);  // no INTO list
  EXPECT_EQ(orientations_, (std::vector<int64_t>{QEP_FETCH_NEXT, QEP_FETCH_NEXT, QEP_FETCH_NEXT}));
  // Other operations leave the result word alone.
  rtnPutWord(inv.mem.data() + kResult, -9);
  exec(inv, fetchRec());
  exec(inv, rec(rtnCRS_FOR_CLOSE));
  EXPECT_EQ(rtnGetWord(inv.mem.data() + kResult), -9);
  EXPECT_EQ(to->sState, crsCLOSED);
  EXPECT_EQ(to->sOp, rtnCRS_CLOSE);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

// The copies alone: the positions they return, and outputs that are
// constants of the data segment (offset 0 and below).
TEST(RtnCopy, CopiesPairEntriesWithDescriptors) {
  alignas(8) char data[48] = {};
  setValue(data, 5);
  setValue(data + 16, 6);
  alignas(8) char thr[64] = {};
  setValue(thr + 32, 7);
  qepHdr hdr{};
  hdr.pcDataSegment = data;
  qepSo so{};
  so.pstHdr = &hdr;
  so.pcThrmem = thr;
  const qepInt outs[] = {slotAt(0), slotAt(-16), slotAt(32)};
  // A list of three entries and a word after it.
  RtnAsm a(1);
  const int64_t pos = a.crsRec(1, rtnCRS_OPEN, 0, {varAt(40), varAt(24), varAt(8)});
  a.dataWords({12345});
  const std::string blob = a.build();
  const char* list = blob.data() + a.dataOff(pos) + 16;
  alignas(8) char rtn[64] = {};
  const char* after = rtnCopyOut(outs, 3, list, rtn, &so);
  EXPECT_EQ(after, list + 8 + 3 * RTN_PENT_SIZE);
  EXPECT_EQ(rtnGetWord(after), 12345);
  EXPECT_EQ(valueAt(rtn + 40), 5);
  EXPECT_EQ(valueAt(rtn + 24), 6);
  EXPECT_EQ(valueAt(rtn + 8), 7);

  // In: each routine variable to its descriptor's slot; fewer entries than
  // descriptors copy only theirs.
  alignas(8) char plan[64] = {};
  const qepInt ins[] = {slotAt(8), slotAt(40)};
  RtnAsm b(1);
  const int64_t one = b.crsRec(1, rtnCRS_OPEN, 0, {varAt(24)});
  const std::string blob2 = b.build();
  const char* list2 = blob2.data() + b.dataOff(one) + 16;
  EXPECT_EQ(rtnCopyIn(ins, 2, list2, rtn, plan), list2 + 8 + RTN_PENT_SIZE);
  EXPECT_EQ(valueAt(plan + 8), 6);
  EXPECT_EQ(valueAt(plan + 40), 0);
}

}  // namespace
