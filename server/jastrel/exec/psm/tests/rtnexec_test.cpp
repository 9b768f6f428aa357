// The routine executor over hand-assembled blobs: real expression trees
// (variables at thread offsets) evaluated by the expression evaluator,
// statement and cursor plans of recording executors, the dictionary's
// routine cache and SQLSTATE records of the routine layer's doubles.
#include "server/jastrel/exec/psm/rtnexec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/psm/crs.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/psm/testing/psmfakes.h"
#include "server/jastrel/exec/psm/testing/psmplan.h"
#include "server/jastrel/exec/psm/testing/rtnasm.h"
#include "server/jastrel/exec/psm/testing/rtntrees.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr int64_t EQ = 5, LT = 7;

// Instruction sizes, for laying out jump targets.
constexpr int64_t ALLOC = 16, COPY = 32, EVAL = 32, SQLOP = 24, CALL = 16, RET = 8, TEST = 24, JUMP = 16,
                  ACT = 16, CRSOP = 24, GETDIAG = 24;


struct Outcome {
  bool raised = false;
  excType_t kind = excTRY;
  int64_t code = 0;
  std::string text, sqlstate;
};

void readSqlstate(envblock* env, int64_t code, errSqlstate* out) {
  errSqlstate* r = ddGetSqlstateFromSqlcode(env, code);
  *out = *r;
  caUnpin(env, r, false);
}

constexpr int64_t kFailPlan = 500;  // a statement whose run fails with failCode_
constexpr int64_t kRowPlan = 501;   // one input, one output; rows_ rows
constexpr int64_t kPlanIn = 112, kPlanOut = 128, kPlanThr = 160;


class Rtn : public qep_test::QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    psmFakeStart(&env_);
    rtnGlobalAlloc(&env_);
    expSetRoutineCall(rtnExprCall);
    excSetSqlstateReader(readSqlstate);
    for (auto [code, state] : {std::pair{-701, "22012"}, {-702, "22003"}, {-703, "42000"}})
      psmFakeSetSqlstate(code, state, "failed");
    trees_ = std::make_unique<Trees>(&env_);
    const std::string fail = psmPlanBlob(kFailPlan, QEP_OP_CDSTAR, kPlanThr, {}, {});
    const std::string row = psmPlanBlob(kRowPlan, QEP_OP_N2QL, kPlanThr, {{integerT, kSlot, kPlanIn}}, {{integerT, kSlot, kPlanOut}});
    qepFakeRegisterPlan(kFailPlan, fail.data(), static_cast<int64_t>(fail.size()), 'A');
    qepFakeRegisterPlan(kRowPlan, row.data(), static_cast<int64_t>(row.size()), 'A');
    qepFakeRecordAll();
    qepFakeOnExecute(QEP_OP_CDSTAR, [this](envblock* env, qepSo* so) {
      if (so->pstRoot->sOpcode != QEP_OP_CDSTAR || so->sOp != QEPSTART) return;
      statements_++;
      if (dropDuringStatement_) psmFakeDropBlob(env, dropDuringStatement_);
      if (failCode_) excJump(env->exceptions, excRunErr(env, failCode_, nullptr, "statement failed"));
    });
    qepFakeOnExecute(QEP_OP_N2QL, [this](envblock* env, qepSo* so) {
      if (so->sOp == QEPSTART) {
        seenAtOpen_ = valueAt(so->pcThrmem + kPlanIn);
        next_ = 0;
      } else if (so->sOp == QEPFETCH) {
        if (failCode_) excJump(env->exceptions, excRunErr(env, failCode_, nullptr, "fetch failed"));
        if (next_ == rows_) {
          so->sState = QEP_STATE_NOROW;
        } else {
          setInt(so->pcThrmem + kPlanOut, 1000 + next_++);
          so->sState = QEP_STATE_ROW;
        }
      }
    });
  }
  void TearDown() override {
    crsCloseCursors(&env_, &user_.stCursorInfo, 0);
    if (user_.stCursorInfo.Mob) mobFree(&env_, user_.stCursorInfo.Mob, false);
    user_.stCursorInfo = crsCursorInfo{};
    rtnDiagFree(&env_);
    rtnGlobalFree(&env_);
    expSetRoutineCall(nullptr);
    excSetSqlstateReader(nullptr);
    psmFakeStop(&env_);
    trees_.reset();
    QepTest::TearDown();
  }

  template <class F>
  Outcome outcome(F&& f) {
    Outcome o;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          o.raised = true;
          o.kind = s.peType->eType;
          o.text = s.peType->acMessage;
          if (o.kind == excRUNERR) {
            const errSqlstate* r = reinterpret_cast<struct excRUNERR*>(s.peType)->pstSqlstate;
            o.code = r->sqlcode;
            o.sqlstate = r->sqlstate;
          } else if (o.kind == excERROR) {
            o.code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          }
          s.peType = nullptr;
        },
        excNoFinally);
    return o;
  }
  void put(const Prog& p) { psmFakePutBlob(&env_, p.build()); }
  // Calls routine id with parameters in mem at the entries' offsets.
  Outcome call(int64_t id, char* mem = nullptr, std::vector<rtnPent> entries = {}) {
    rtnParms parms{static_cast<int64_t>(entries.size()), mem, entries.data()};
    int64_t rc = 0;
    Outcome o = outcome([&] { rc = rtnCallRoutine(&env_, id, mem ? &parms : nullptr, nullptr); });
    if (!o.raised) {
      EXPECT_EQ(rc, 1);
    }
    EXPECT_EQ(psmFakeBlobPins(&env_, id), 0) << id;
    return o;
  }
  Trees& t() { return *trees_; }

  std::unique_ptr<Trees> trees_;
  int64_t failCode_ = 0;
  int64_t statements_ = 0;
  int64_t dropDuringStatement_ = 0;  // a routine whose blob the statement takes away
  int64_t rows_ = 1;
  int64_t next_ = 0;
  int64_t seenAtOpen_ = -1;
};

TEST_F(Rtn, TheStateIsSizedByTheEntriesAndTheFirstInstructionFollowsThem) {
  // The same code without and with three entries (40 + 48 + 48 bytes).
  const int64_t plain = 10, three = 11;
  for (int64_t id : {plain, three}) {
    Prog p(id, t());
    if (id == three) {
      p.a.hcode({W(rtnOP_RETURN)});
      p.a.handler(HCONTINUE, rtnEXC_EXACT, "22012", AtHandler(0));
      p.a.handler(HEXIT, rtnEXC_CLASS, "22000", AtHandler(0), AtCode(0));
      p.a.handler(HUNDO, rtnEXC_EXACT, "42000", AtHandler(0), AtCode(0));
      EXPECT_EQ(p.a.codeStart(), 24 + 40 + 48 + 48);
    }
    p.a.code({W(rtnOP_ALLOC), W(kSlot)});
    p.a.code({W(rtnOP_RETURN)});
    put(p);
  }
  // What the session heap gives a block of each size: the state, the
  // thread memory and the diagnostics area are all a call takes of it.
  auto blockOf = [&](int64_t bytes) {
    const uint64_t before = x_SessHeap->stats.msTotalAllocd;
    hpFree(&env_, x_SessHeap, hpAlloc(&env_, x_SessHeap, bytes));
    return x_SessHeap->stats.msTotalAllocd - before;
  };
  uint64_t area = x_SessHeap->stats.msTotalAllocd;
  ASSERT_FALSE(outcome([&] {
                 rtnDiagSetup(&env_);
                 rtnDiagFree(&env_);
               }).raised);
  area = x_SessHeap->stats.msTotalAllocd - area;
  for (auto [id, state] : {std::pair{plain, 136}, {three, 304}}) {
    const uint64_t before = x_SessHeap->stats.msTotalAllocd;
    EXPECT_FALSE(call(id).raised);
    const uint64_t taken = x_SessHeap->stats.msTotalAllocd - before;
    EXPECT_EQ(taken, blockOf(state) + blockOf(kSlot) + area) << id;
  }

  level(0x80000);
  EXPECT_FALSE(call(three).raised);
  EXPECT_EQ(bridge_test::traced.substr(0, bridge_test::traced.find("\nExecuting")),
            "\nInstantiating and Running Routine Id - 11\nNumber of exception Handlers - 3"
            "\nSetting Up Exception Handlers"
            "\n  Type - 742 Flags - 4 Handler Offset - 192"
            "\n  Type - 743 Flags - 2 Handler Offset - 192 Scope Offset - 160"
            "\n  Type - 745 Flags - 4 Handler Offset - 192 Scope Offset - 160");
  // A client's CALL passes no list: nothing is copied in or out.
  EXPECT_EQ(bridge_test::traced.find("Copying"), std::string::npos);
  EXPECT_EQ(user_.pstRtnDiag, nullptr) << "the area it created went with it";
}

TEST_F(Rtn, IfWhileAndRepeatThroughTestAndJump) {
  // IF t THEN r := 1 ELSE r := 2: the truth word t at 0, r at 8.
  Prog ifp(20, t());
  ifp.a.code({W(rtnOP_ALLOC), W(24)});
  const int64_t testAt = ifp.a.code({W(rtnOP_TEST), AtCode(ALLOC + TEST + EVAL + JUMP), W(0)});
  ifp.eval(t().value(1), 8);
  ifp.a.code({W(rtnOP_JUMP), AtCode(ALLOC + TEST + 2 * EVAL + JUMP)});
  ifp.eval(t().value(2), 8);
  ifp.a.code({W(rtnOP_RETURN)});
  std::string blob = ifp.build();
  psmFakePutBlob(&env_, blob);
  // The same with the opcode word 263: its low 8 bits are `test`.
  rtnPutWord(blob.data() + ifp.a.codeOff(testAt), 263);
  rtnPutWord(blob.data() + 8, 21);
  psmFakePutBlob(&env_, blob);
  for (int64_t id : {20, 21}) {
    for (auto [truth, r] : {std::pair{1, 1}, {0, 2}, {2, 2}, {-1, 2}, {257, 2}}) {
      alignas(8) char mem[32] = {};
      rtnPutWord(mem, truth);
      EXPECT_FALSE(call(id, mem, {{8, 0, -1}, {kSlot, 8, integerT}}).raised);
      EXPECT_EQ(valueAt(mem + 8), r) << id << " " << truth;
    }
  }

  // WHILE i < n DO s := s + i; i := i + 1: i at 0, s at 16, n at 32, the
  // truth word at 48, scratch at 56.
  Prog wp(22, t());
  wp.a.code({W(rtnOP_ALLOC), W(88)});
  wp.eval(t().compare(0, LT, 32, 56), 48, rtnWHILE);
  wp.a.code({W(rtnOP_TEST), AtCode(ALLOC + EVAL + TEST + 2 * EVAL + JUMP), W(48)});
  wp.eval(t().header(t().add(t().var(16), t().var(0))), 16);
  wp.eval(t().header(t().add(t().var(0), t().integer(1))), 0);
  wp.a.code({W(rtnOP_JUMP), AtCode(ALLOC)});
  wp.a.code({W(rtnOP_RETURN)});
  put(wp);
  // REPEAT s := s + 1 UNTIL NOT s < n: the body runs once whatever n.
  Prog rp(23, t());
  rp.a.code({W(rtnOP_ALLOC), W(88)});
  rp.eval(t().header(t().add(t().var(16), t().integer(1))), 16);
  rp.eval(t().compare(16, LT, 32, 56), 48, rtnUNTIL);
  rp.a.code({W(rtnOP_TEST), AtCode(ALLOC + 2 * EVAL + TEST + JUMP), W(48)});
  rp.a.code({W(rtnOP_JUMP), AtCode(ALLOC)});
  rp.a.code({W(rtnOP_RETURN)});
  put(rp);
  struct Case {
    int64_t id, n, i, s;
  };
  for (const Case& c : {Case{22, 0, 0, 0}, {22, 1, 1, 0}, {22, 5, 5, 10}, {23, 0, 0, 1}, {23, 3, 0, 3}}) {
    alignas(8) char mem[48];
    setInt(mem, 0);
    setInt(mem + 16, 0);
    setInt(mem + 32, c.n);
    EXPECT_FALSE(call(c.id, mem, {intAt(0), intAt(16), intAt(32)}).raised);
    EXPECT_EQ(valueAt(mem), c.i) << c.id << " " << c.n;
    EXPECT_EQ(valueAt(mem + 16), c.s) << c.id << " " << c.n;
  }
}

// A failing step of each kind between two handlers: r (at 0) collects a
// digit per step that ran: 1 before the step, 2 after it, 3 at the scope
// end (an exit's resume point), 4 and 5 the two handler bodies.
class Handlers : public Rtn {
 protected:
  enum Step { kEval, kCall, kCrsop, kSqlop };
  static constexpr int64_t kCallee = 31;
  struct Entry {
    int64_t type, flags;
    const char* sqlstate;
  };
  void SetUp() override {
    Rtn::SetUp();
    // The callee: a function whose statement fails.
    Prog f(kCallee, t());
    f.a.code({W(rtnOP_ALLOC), W(kSlot + 8)});
    f.eval(t().value(0), 0, rtnRETURN);
    f.a.code({W(rtnOP_SQLOP), AtData(f.a.qepRec(kFailPlan, {}, {})), W(kSlot)});
    f.a.code({W(rtnOP_RETURN)});
    put(f);
    for (int64_t d = 1; d <= 5; d++) digit_[d] = t().digit(0, d);
    function_ = t().function(kCallee, 16, {});
  }
  XLONG* digit_[6] = {};
  XLONG* function_ = nullptr;
  // Routine 30: activates both entries, then the step.
  void build(Step step, Entry e0, Entry e1, bool activate = true) {
    Prog p(30, t());
    const int64_t stepSize = step == kEval ? EVAL : step == kCall ? CALL : step == kCrsop ? CRSOP : SQLOP;
    const int64_t afterStep = ALLOC + 2 * ACT + EVAL + stepSize;
    const int64_t scope = afterStep + EVAL + JUMP, end = scope + EVAL;
    p.heval(digit_[4], 0);
    p.a.hcode({W(rtnOP_RETURN)});
    p.heval(digit_[5], 0);
    p.a.hcode({W(rtnOP_RETURN)});
    int64_t body = 0;
    for (const Entry& e : {e0, e1}) {
      p.a.handler(e.type, e.flags, e.sqlstate, AtHandler(body), AtCode(scope));
      body += EVAL + RET;
    }
    p.a.code({W(rtnOP_ALLOC), W(64)});
    p.a.code({W(activate ? rtnOP_ACTIVATE : rtnOP_DEACTIVATE), W(0)});
    p.a.code({W(activate ? rtnOP_ACTIVATE : rtnOP_DEACTIVATE), W(1)});
    p.eval(digit_[1], 0);
    switch (step) {
      case kEval:
        p.eval(function_, 32);
        break;
      case kCall:
        p.a.code({W(rtnOP_CALL), AtData(p.a.callRec(kCallee, {intAt(16)}))});
        break;
      case kCrsop:
        p.a.code({W(rtnOP_CRSOP), AtData(p.a.crsRec(kFailPlan, rtnCRS_OPEN, 0, {})), W(48)});
        break;
      case kSqlop:
        p.a.code({W(rtnOP_SQLOP), AtData(p.a.qepRec(kFailPlan, {}, {})), W(48)});
        break;
    }
    p.eval(digit_[2], 0);
    p.a.code({W(rtnOP_JUMP), AtCode(end)});
    p.eval(digit_[3], 0);
    p.a.code({W(rtnOP_RETURN)});
    put(p);
  }
  // r after the run from 0, or -1 when the failure left the routine.
  int64_t run(int64_t failCode, Outcome* o = nullptr) {
    failCode_ = failCode;
    alignas(8) char mem[16];
    setInt(mem, 0);
    const Outcome got = call(30, mem, {intAt(0)});
    if (o) *o = got;
    return got.raised ? -1 : valueAt(mem);
  }
};

TEST_F(Handlers, ExactBeforeClassContinueResumesExitLeavesTheScope) {
  const Entry exactC{HCONTINUE, rtnEXC_EXACT, "22012"}, classE{HEXIT, rtnEXC_CLASS, "22000"};
  const Entry exactE{HEXIT, rtnEXC_EXACT, "22012"}, classC{HCONTINUE, rtnEXC_CLASS, "22000"};
  const Entry undo{HUNDO, rtnEXC_EXACT, "22012"}, other{HCONTINUE, rtnEXC_CLASS, "42000"};
  // SQLEXCEPTION: any class but 00, 01, 02, after every class handler.
  const Entry anyE{HEXIT, rtnEXC_ANY_EXCEPTION, ""};
  struct Case {
    Entry e0, e1;
    int64_t failCode, r;
  };
  const Case cases[] = {
      {exactC, classE, 0, 12},      // success: the search for "00000" finds nothing
      {exactC, classE, -701, 142},  // exact: CONTINUE, then the step after the failing one
      {classE, exactC, -701, 152},  // the same whatever the table order (its body is the second)
      {exactC, classE, -702, 153},  // "22003": the class handler, EXIT to the scope end
      {exactE, classC, -701, 143},
      {exactE, classC, -702, 152},
      {exactC, classE, -703, -1},  // "42000": nobody takes it
      {undo, other, -701, -1},     // an UNDO handler never takes a condition
      {classC, anyE, -701, 142},    // a class goes before SQLEXCEPTION
      {anyE, classC, -701, 152},    // whatever the table order
      {classC, anyE, -703, 153},    // "42000": SQLEXCEPTION, EXIT to the scope end
      {anyE, other, -703, 152},
  };
  for (Step step : {kEval, kCall, kCrsop, kSqlop}) {
    for (const Case& c : cases) {
      build(step, c.e0, c.e1);
      Outcome o;
      EXPECT_EQ(run(c.failCode, &o), c.r) << "step " << step << " code " << c.failCode << " " << c.e0.sqlstate;
      if (c.r < 0) {
        EXPECT_EQ(o.kind, excRUNERR);
        EXPECT_EQ(o.code, c.failCode);
      }
      crsCloseCursors(&env_, &user_.stCursorInfo, 0);
    }
    // Inactive handlers take nothing.
    build(step, exactC, classE, false);
    Outcome o;
    EXPECT_EQ(run(-701, &o), -1) << step;
    EXPECT_EQ(o.sqlstate, "22012");
  }
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

TEST_F(Handlers, AnUnhandledErrorKeepsItsStatementInformation) {
  build(kEval, {HCONTINUE, rtnEXC_EXACT, "22012"}, {HEXIT, rtnEXC_CLASS, "22000"});
  // The user's area serves the routine and stays with the user.
  ASSERT_FALSE(outcome([&] { rtnDiagSetup(&env_); }).raised);
  level(0x80000);
  EXPECT_EQ(run(-703), -1);
  ASSERT_NE(user_.pstRtnDiag, nullptr);
  EXPECT_STREQ(user_.pstRtnDiag->acCommandFunction, "ASSIGNMENT");
  EXPECT_EQ(user_.pstRtnDiag->lCommandFunctionCode, 5);
  // The callee's statement had no handler: no search there; the caller
  // searched after its first eval (for "00000") and after the failing one.
  size_t searches = 0;
  for (size_t at = 0; (at = bridge_test::traced.find("Checking Exceptions", at)) != std::string::npos; at++)
    searches++;
  EXPECT_EQ(searches, 2u);
  // Without active handlers nothing is searched at all.
  build(kEval, {HCONTINUE, rtnEXC_EXACT, "22012"}, {HEXIT, rtnEXC_CLASS, "22000"}, false);
  level(0x80000);
  EXPECT_EQ(run(-703), -1);
  EXPECT_EQ(bridge_test::traced.find("Checking Exceptions"), std::string::npos);
}

TEST_F(Handlers, TheTraceOfTheStepsAndTheSearch) {
  auto has = [](const std::string& text) { return bridge_test::traced.find(text) != std::string::npos; };
  const Entry exactC{HCONTINUE, rtnEXC_EXACT, "22012"}, classE{HEXIT, rtnEXC_CLASS, "22000"};
  const std::string handlers = "Exception Being Handled Continue Handler - Offset ";
  struct Case {
    Step step;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {kCall, {"\nCall Routine: Offset of Activation Record - "}},
      {kSqlop, {"\nExec QEP: Offset of Activation Record - ", "\n  Result Code Offset - 48\n  QEPid - 500 Flags - 0 "}},
      {kCrsop, {"\nCursor Op: Offset to Qep Activation Record - ", "\n  Result Code - 48\n  Error Occurred - "}},
      {kEval, {"\n  Offset of Result - 32 Tag Value - 0", "\n  Execution Error - "}},  // the callee's lines between
  };
  for (const Case& c : cases) {
    build(c.step, exactC, classE);
    level(0x80000);
    EXPECT_EQ(run(-701), 142) << c.step;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(line)) << c.step << line;
    EXPECT_TRUE(has("\n  Checking Exceptions: " + handlers)) << c.step;
    EXPECT_TRUE(has("\nActivate Exception: \nActiviate Exception Handler:1Exception #: 1, # Active - 2"));
    crsCloseCursors(&env_, &user_.stCursorInfo, 0);
  }
}

TEST_F(Rtn, ActivationCountsOnlyChangesAndCursorErrorsPassEveryHandler) {
  // Activating twice (as re-entering a block left by LEAVE does), then
  // deactivating once, leaves no handler active.
  Prog p(33, t());
  p.a.hcode({W(rtnOP_RETURN)});
  p.a.handler(HCONTINUE, rtnEXC_CLASS, "0H000", AtHandler(0));
  p.a.code({W(rtnOP_ALLOC), W(32)});
  for (int64_t code : {rtnOP_ACTIVATE, rtnOP_ACTIVATE, rtnOP_DEACTIVATE, rtnOP_DEACTIVATE, rtnOP_ACTIVATE})
    p.a.code({W(code), W(0)});
  // A fetch of a cursor never opened: an error exception, not a condition.
  p.a.code({W(rtnOP_CRSOP), AtData(p.a.crsRec(kRowPlan, rtnCRS_FETCH, QEP_FETCH_NEXT, {})), W(16)});
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  level(0x80000);
  const Outcome o = call(33);
  EXPECT_EQ(o.kind, excERROR);
  EXPECT_EQ(o.code, -215);
  std::vector<std::string> counts;
  for (size_t at = 0; (at = bridge_test::traced.find("# Active - ", at)) != std::string::npos; at++)
    counts.push_back(bridge_test::traced.substr(at + 11, 1));
  EXPECT_EQ(counts, (std::vector<std::string>{"1", "1", "0", "0", "1"}));
  EXPECT_EQ(bridge_test::traced.find("Checking Exceptions"), std::string::npos);
}

TEST_F(Rtn, TheAreaDescribesTheLatestStepAndNoRowIsSearchedAsSuccess) {
  ASSERT_FALSE(outcome([&] { rtnDiagSetup(&env_); }).raised);
  auto conditions = [&] {
    std::string s;
    for (const rtnCond* c = user_.pstRtnDiag->pstCond; c; c = c->pstNext) s += std::string(c->acReturnedSqlstate) + " ";
    return s;
  };
  auto seed = [&] {
    rtnClearDiag(&env_);
    errSqlstate rec{7, "01234", "seeded"};
    rtnLinkInArea(&env_, rtnNewCond(&env_), &rec);
  };
  for (auto [tag, after] : {std::pair{rtnDIAGCOND, "01234 "}, {rtnSET, "00000 "}, {rtnIF, "00000 "}}) {
    Prog p(34 + tag, t());
    p.a.code({W(rtnOP_ALLOC), W(kSlot)});
    p.eval(t().value(1), 0, tag);
    p.a.code({W(rtnOP_RETURN)});
    put(p);
    seed();
    EXPECT_FALSE(call(34 + tag).raised);
    EXPECT_EQ(conditions(), after) << tag;
    EXPECT_STREQ(user_.pstRtnDiag->acCommandFunction, tag == rtnDIAGCOND ? "" : rtnEvalFunc[tag].Identifier);
  }
  // A fetch past the last row: code 100's condition, and a handler for its
  // class is not run (the search is for "00000").
  Prog p(50, t());
  p.heval(t().value(9), 0);
  p.a.hcode({W(rtnOP_RETURN)});
  p.a.handler(HCONTINUE, rtnEXC_CLASS, "02000", AtHandler(0));
  p.a.code({W(rtnOP_ALLOC), W(48)});
  p.a.code({W(rtnOP_ACTIVATE), W(0)});
  p.a.code({W(rtnOP_CRSOP), AtData(p.a.crsRec(kRowPlan, rtnCRS_OPEN, 0, {intAt(16)})), W(32)});
  p.a.code({W(rtnOP_CRSOP), AtData(p.a.crsRec(kRowPlan, rtnCRS_FETCH, QEP_FETCH_NEXT, {intAt(0)})), W(32)});
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  rows_ = 0;
  alignas(8) char mem[32];
  setInt(mem, 5);
  setInt(mem + 16, 0);
  EXPECT_FALSE(call(50, mem, {intAt(0), intAt(16)}).raised);
  EXPECT_EQ(valueAt(mem), 5);
  EXPECT_EQ(conditions(), "02000 ");
  EXPECT_STREQ(user_.pstRtnDiag->acCommandFunction, "FETCH");
  EXPECT_EQ(qepFakeOpenSlots(), 0) << "the invocation's cursor closed with it";
}

// Successive successful evaluations keep one success condition; a failing
// one after them leaves none of it behind.
TEST_F(Rtn, TheAreaAfterSuccessesAndAFailureThatAppendsNothing) {
  ASSERT_FALSE(outcome([&] { rtnDiagSetup(&env_); }).raised);
  rtnDiag* const& rd = user_.pstRtnDiag;
  // f(n): GET DIAGNOSTICS CONDITION n, which fails for 0 without touching
  // the area.
  Prog f(52, t());
  f.a.code({W(rtnOP_ALLOC), W(48)});
  f.a.code({W(rtnOP_GETDIAG), AtData(f.a.diagRec(rtnCONDITION, 16, {{32, tok::XRETURNED_SQLSTATE, characterT | 5}})),
            W(rtnCONDITION)});
  f.a.code({W(rtnOP_RETURN)});
  put(f);
  for (int64_t id : {51, 53}) {
    Prog p(id, t());
    p.a.code({W(rtnOP_ALLOC), W(64)});
    p.eval(t().value(0), 16, rtnSET);
    p.eval(t().value(0), 16, rtnIF);
    if (id == 53) p.eval(t().function(52, 32, {intAt(16)}), 48, rtnSET);
    p.a.code({W(rtnOP_RETURN)});
    put(p);
  }
  EXPECT_FALSE(call(51).raised);
  ASSERT_NE(rd, nullptr);
  ASSERT_EQ(rd->sNumber, 1);
  EXPECT_STREQ(rd->pstCond->acReturnedSqlstate, "00000");
  EXPECT_EQ(rd->pstCond->sConditionNumber, 1);
  EXPECT_EQ(rd->pstCond->pstNext, nullptr);
  EXPECT_STREQ(rd->acCommandFunction, "IF");
  EXPECT_EQ(call(53).code, -666);
  EXPECT_EQ(rd->sNumber, 0);
  EXPECT_EQ(rd->pstCond, nullptr);
  EXPECT_STREQ(rd->acCommandFunction, "ASSIGNMENT");
}

TEST_F(Rtn, NestedCallsMoveArgumentsAndResultsThroughTheSlots) {
  // SET r = f(20, 22) where f returns a + b: a call record of three entries.
  Prog f(41, t());
  f.a.code({W(rtnOP_ALLOC), W(48)});
  f.eval(t().header(t().add(t().var(16), t().var(32))), 0, rtnRETURN);
  f.a.code({W(rtnOP_RETURN)});
  put(f);
  Prog c(40, t());
  c.a.code({W(rtnOP_ALLOC), W(64)});
  c.eval(t().value(20), 16, rtnCALLPARAM);
  c.eval(t().value(22), 32, rtnCALLPARAM);
  const int64_t rec = c.a.callRec(41, {intAt(0), intAt(16), intAt(32)});
  c.a.code({W(rtnOP_CALL), AtData(rec)});
  c.a.code({W(rtnOP_RETURN)});
  std::string blob = c.build();
  EXPECT_EQ(rtnGetWord(blob.data() + c.a.dataOff(rec) + RTN_CALL_COUNT), 3);
  psmFakePutBlob(&env_, blob);
  alignas(8) char mem[16];
  setInt(mem, -1);
  EXPECT_FALSE(call(40, mem, {intAt(0)}).raised);
  EXPECT_EQ(valueAt(mem), 42);

  // Arguments of 10, 14 and 20 bytes land at 0, 16 and 32: the callee
  // copies A's 10 bytes over B's start and C's first 10 over A.
  Prog m(42, t());
  m.a.code({W(rtnOP_ALLOC), W(56)});
  m.a.code({W(rtnOP_COPY), W(16), W(0), W(10)});
  m.a.code({W(rtnOP_COPY), W(0), W(32), W(10)});
  m.a.code({W(rtnOP_RETURN)});
  put(m);
  char mem2[44];
  for (int i = 0; i < 44; i++) mem2[i] = static_cast<char>('a' + i % 26);
  const std::string a(mem2, 10), b(mem2 + 10, 14), cc(mem2 + 24, 20);
  EXPECT_FALSE(call(42, mem2, {{10, 0, characterT | 2}, {14, 10, characterT | 6}, {20, 24, characterT | 12}}).raised);
  EXPECT_EQ(std::string(mem2, 10), cc.substr(0, 10));
  EXPECT_EQ(std::string(mem2 + 10, 14), a + b.substr(10));
  EXPECT_EQ(std::string(mem2 + 24, 20), cc);

  // A caller whose blob went while its callee ran cannot go on.
  Prog g(46, t());
  g.a.code({W(rtnOP_ALLOC), W(32)});
  g.a.code({W(rtnOP_SQLOP), AtData(g.a.qepRec(kFailPlan, {}, {})), W(16)});
  g.a.code({W(rtnOP_RETURN)});
  put(g);
  Prog h(47, t());
  h.a.code({W(rtnOP_ALLOC), W(32)});
  h.a.code({W(rtnOP_CALL), AtData(h.a.callRec(46, {}))});
  h.a.code({W(rtnOP_RETURN)});
  put(h);
  dropDuringStatement_ = 47;
  const Outcome gone = call(47);
  EXPECT_EQ(gone.code, -10);
  EXPECT_EQ(gone.text, "Unable to re-instantiate calling routine");
  EXPECT_EQ(psmFakeBlobPins(&env_, 46), 0);

  // Arguments that do not fit the callee's memory are refused.
  EXPECT_EQ(call(41, mem2, {{10, 0, characterT | 2}, {14, 10, characterT | 6}, {20, 24, characterT | 12}}).code, -13);
}

TEST_F(Rtn, TheDictionarysFormAndTheEvaluatorsHook) {
  // The dictionary's list: positions in its memory object, pcBase null; an
  // entry of size 0 is a NULL, which the callee sees as NULL.
  Prog p(43, t());
  p.a.code({W(rtnOP_ALLOC), W(48)});
  p.eval(t().header(t().add(t().var(0), t().integer(1))), 0);
  p.a.code({W(rtnOP_COPY), W(32), W(16), W(8)});  // the NULL's indicator into the third
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  MOB values = mobInstantiate(&env_, 256, 256, x_CallHeap);
  char* v0 = static_cast<char*>(mobAlloc(&env_, values, kSlot));
  char* v2 = static_cast<char*>(mobAlloc(&env_, values, kSlot));
  setInt(v0, 77);
  setInt(v2, 5);
  rtnPent e[3] = {intAt(0), {0, kSlot, integerT}, intAt(kSlot)};
  rtnParms parms{3, nullptr, e};
  ASSERT_FALSE(outcome([&] { rtnCallRoutine(&env_, 43, &parms, values); }).raised);
  EXPECT_EQ(valueAt(v0), 78);
  EXPECT_EQ(rtnGetWord(v2), 1) << "NULL";
  // A routine without its image reports the catalog's error, called with
  // arguments or without.
  psmFakeNoImage(44);
  EXPECT_EQ(outcome([&] { rtnCallRoutine(&env_, 44, &parms, values); }).kind, excCATALOG);
  EXPECT_EQ(call(44).kind, excCATALOG);
  mobFree(&env_, values, false);

  // The evaluator's call writes nothing but the record's slots of the plan
  // memory it passes.
  Prog f(45, t());
  f.a.code({W(rtnOP_ALLOC), W(32)});
  f.eval(t().header(t().op(53, t().var(16), t().integer(2))), 0, rtnRETURN);
  f.a.code({W(rtnOP_RETURN)});
  put(f);
  alignas(8) char plan[128];
  memset(plan, 0x5A, sizeof plan);
  setInt(plan + 32, 21);
  const std::string before(plan, sizeof plan);
  int64_t rec[2 + 6] = {45, 2, kSlot, 64, integerT, kSlot, 32, integerT};
  ASSERT_FALSE(outcome([&] { rtnExprCall(&env_, nullptr, reinterpret_cast<const char*>(rec), plan); }).raised);
  EXPECT_EQ(valueAt(plan + 64), 42);
  EXPECT_EQ(std::string(plan, 64) + std::string(plan + 80, 48), before.substr(0, 64) + before.substr(80));
  EXPECT_EQ(psmFakeBlobPins(&env_, 45), 0);
}

TEST_F(Rtn, EmbeddedStatementsRunUnderASavepointAndFreeTheirDescriptor) {
  Prog p(60, t());
  p.heval(t().value(7), 16);
  p.a.hcode({W(rtnOP_RETURN)});
  p.a.handler(HCONTINUE, rtnEXC_CLASS, "22000", AtHandler(0));
  p.a.code({W(rtnOP_ALLOC), W(48)});
  p.a.code({W(rtnOP_ACTIVATE), W(0)});
  p.a.code({W(rtnOP_SQLOP), AtData(p.a.qepRec(kRowPlan, {intAt(0)}, {intAt(16)})), W(32)});
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  struct Case {
    int64_t failCode, rows, out;
    bool rolledBack;
  };
  for (const Case& c : {Case{0, 1, 1000, false}, {0, 0, -1, false}, {-701, 1, 7, true}}) {
    failCode_ = c.failCode;
    rows_ = c.rows;
    fakeReset();
    alignas(8) char mem[32];
    setInt(mem, 99);
    setInt(mem + 16, -1);
    EXPECT_FALSE(call(60, mem, {intAt(0), intAt(16)}).raised) << c.failCode;
    EXPECT_EQ(seenAtOpen_, 99);
    EXPECT_EQ(valueAt(mem + 16), c.out) << c.failCode << " " << c.rows;
    const std::vector<std::string> names = fakeCallNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "rel_create_sp"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "rel_rollback") != names.end(), c.rolledBack) << c.failCode;
    EXPECT_EQ(qepFakeOpenSlots(), 0);
  }
}

TEST_F(Rtn, FailingCallsGiveBackWhatTheyTook) {
  // A statement and a cursor left open, then the failure.
  Prog p(70, t());
  p.a.code({W(rtnOP_ALLOC), W(64)});
  p.a.code({W(rtnOP_CRSOP), AtData(p.a.crsRec(kRowPlan, rtnCRS_OPEN, 0, {intAt(0)})), W(32)});
  p.a.code({W(rtnOP_SQLOP), AtData(p.a.qepRec(kFailPlan, {}, {})), W(32)});
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  auto inUse = [&] { return x_SessHeap->ulCurrentSize - static_cast<int64_t>(x_SessHeap->stats.msTotalFree); };
  failCode_ = -703;
  alignas(8) char mem[16];
  setInt(mem, 1);
  EXPECT_EQ(call(70, mem, {intAt(0)}).code, -703);  // the heap's and the cursor table's first growth
  const int64_t start = inUse();
  for (int i = 0; i < 100; i++) ASSERT_EQ(call(70, mem, {intAt(0)}).code, -703);
  EXPECT_EQ(inUse(), start);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
  EXPECT_EQ(psmFakeBlobPins(&env_, 70), 0);
  EXPECT_EQ(user_.pstRtnDiag, nullptr);
  EXPECT_EQ(statements_, 101);
}

// A cursor a routine leaves open is closed when the routine returns: its
// descriptor is freed and its record waits for reuse, so calls after the
// first take nothing more. The table lives in the session heap, which the
// logout frees whole (as the request entry does): nothing of the user stays.
TEST_F(Rtn, CursorsLeftOpenAtTheReturnAreClosedAndTheLogoutFreesTheirTable) {
  Prog p(71, t());
  p.a.code({W(rtnOP_ALLOC), W(64)});
  p.a.code({W(rtnOP_CRSOP), AtData(p.a.crsRec(kRowPlan, rtnCRS_OPEN, 0, {intAt(0)})), W(32)});
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  auto inUse = [&] { return x_SessHeap->ulCurrentSize - static_cast<int64_t>(x_SessHeap->stats.msTotalFree); };
  alignas(8) char mem[16];
  setInt(mem, 1);
  const int64_t before = inUse();
  ASSERT_FALSE(call(71, mem, {intAt(0)}).raised);  // the cursor table's first growth
  EXPECT_EQ(qepFakeOpenSlots(), 0);
  EXPECT_EQ(user_.stCursorInfo.stCursor.pstNext, nullptr);
  ASSERT_NE(user_.stCursorInfo.pstUnused, nullptr);
  EXPECT_EQ(user_.stCursorInfo.pstUnused->Qd, -1);
  const int64_t start = inUse();
  EXPECT_GT(start, before);
  for (int i = 0; i < 100; i++) ASSERT_FALSE(call(71, mem, {intAt(0)}).raised);
  EXPECT_EQ(inUse(), start);
  EXPECT_EQ(qepFakeOpenSlots(), 0);
  // The logout's free; the next login clears the user record.
  rtnDiagFree(&env_);
  TempPoolDestroy(&env_);
  hpFreeAll(&env_, x_SessHeap);
  user_.stCursorInfo = crsCursorInfo{};
  EXPECT_EQ(x_SessHeap->astUserList[kUser + 1].pstFirstAlloc, nullptr);
  EXPECT_LT(inUse(), before);
}

int64_t g_commit = 0;
TEST_F(Rtn, CommitAndRollback) {
  static alServices services = alUp();
  services.internal_xcommit = [](envblock*, int64_t qd) { return qd == -1 ? g_commit : -999; };
  alSetServices(&services);
  Prog p(80, t());
  p.a.code({W(rtnOP_ALLOC), W(kSlot)});
  p.a.code({W(rtnOP_COMMIT)});
  p.eval(t().value(1), 0);
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  Prog r(81, t());
  r.a.code({W(rtnOP_ALLOC), W(kSlot)});
  r.a.code({W(rtnOP_ROLLBACK)});
  r.a.code({W(rtnOP_RETURN)});
  put(r);
  alignas(8) char mem[16];
  setInt(mem, 0);
  g_commit = 0;
  EXPECT_FALSE(call(80, mem, {intAt(0)}).raised);
  EXPECT_EQ(valueAt(mem), 1);
  g_commit = -40;
  Outcome o = call(80);
  EXPECT_EQ(o.code, -40);
  EXPECT_EQ(o.text, "Commit PSM failed");
  o = call(81);
  EXPECT_EQ(o.code, -1);
  EXPECT_EQ(o.text, "Rollback PSM failed");
  alSetServices(nullptr);
}

TEST_F(Rtn, TheTraceOfTheLoop) {
  Prog p(90, t());
  p.a.code({W(rtnOP_ALLOC), W(32)});
  p.a.code({W(rtnOP_COPY), W(16), W(0), W(8)});
  p.a.code({W(rtnOP_TEST), AtCode(ALLOC + COPY + TEST + JUMP), W(16)});
  p.a.code({W(rtnOP_JUMP), AtCode(ALLOC + COPY + TEST + JUMP)});
  p.eval(t().value(3), 0, rtnIF);
  p.a.code({W(rtnOP_GETDIAG), AtData(p.a.diagRec(rtnSTATEMENT, 0, {})), W(rtnSTATEMENT)});
  p.a.code({W(rtnOP_RETURN)});
  put(p);
  alignas(8) char mem[8] = {};
  level(0x80000);
  EXPECT_FALSE(call(90, mem, {{8, 0, -1}}).raised);
  const int64_t jumpAt = p.a.codeOff(ALLOC + COPY + TEST + JUMP);
  const int64_t tree = rtnGetWord(p.build().data() + jumpAt + 8);
  const int64_t diag = rtnGetWord(p.build().data() + jumpAt + EVAL + 8);
  std::string expected =
      "\nInstantiating and Running Routine Id - 90\nNumber of exception Handlers - 0"
      "\nExecuting Routine\n\nAllocating Thread memory - size:32\nAllocating Memory: Size = 32 Copying Parameters"
      "\nMemcopy: Offsets Destination  - 16 Source - 0 Size - 8 "
      "\nTest & Jump: \nTest and Jump:Jump Offset - " + std::to_string(jumpAt) + " Test Ofset - 16\n  Jumping - NOT TRUE"
      "\nEvaluate Expression: Offset of Expression Tree - " + std::to_string(tree) +
      "\n  Offset of Result - 0 Tag Value - 1\n  Expression Evaluated Successfully"
      "\nGet Diagnostic: Offset Activation Record - " + std::to_string(diag) + ", Flags - 1";
  EXPECT_EQ(bridge_test::traced.substr(0, expected.size()), expected);
  EXPECT_EQ(bridge_test::traced.substr(bridge_test::traced.size() - 9), "\nReturn: ");
  (void)EQ;
  (void)GETDIAG;
}

}  // namespace
