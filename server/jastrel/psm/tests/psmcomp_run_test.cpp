// Compiled routines run on the routine executor: analysed chunks of the
// analysis's golden file compiled, registered in the routine cache's double
// and called with their parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/exec/psm/crs.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/psm/testing/psmfakes.h"
#include "server/jastrel/exec/psm/testing/psmplan.h"
#include "server/jastrel/exec/psm/testing/rtntrees.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/opt/testing/optdeps.h"
#include "server/jastrel/psm/psmcomp.h"
#include "server/jastrel/psm/testing/psmcompfakes.h"
#include "server/jastrel/sem/tests/routine_fake.h"

namespace {

using Words = std::vector<int64_t>;

// The chunks of the golden file's first routine:
//   CREATE PROCEDURE p (INOUT n INTEGER) blk: BEGIN DECLARE i, j INTEGER
//   DEFAULT 0; l1: LOOP ... IF :i > 3 THEN LEAVE l1; ELSEIF :i = 2 THEN
//   LEAVE BLK; ... END LOOP L1; WHILE :j < 10 DO SET j = :j + 1; END WHILE;
//   REPEAT SET n = :n - 1; UNTIL :n < 0 END REPEAT; ... END Blk
struct First {
  std::vector<Words> chunks;
  Words vst;
};

First firstRoutine() {
  std::ifstream f(std::string(SEM_GOLDEN_DIR) + "/routine_statements.txt");
  First out;
  std::string line;
  Words* into = nullptr;
  int routines = 0;
  while (std::getline(f, line)) {
    if (line.rfind("routine: ", 0) == 0 && ++routines > 1) break;
    if (line.rfind("chunk ", 0) == 0) {
      out.chunks.emplace_back();
      into = &out.chunks.back();
    } else if (line == "vst:") {
      into = &out.vst;
    } else if (into && line.rfind("routine", 0) != 0) {
      std::istringstream in(line);
      int64_t w = 0;
      while (in >> w) into->push_back(w);
    }
  }
  return out;
}

void readSqlstate(envblock* env, int64_t code, errSqlstate* out) {
  errSqlstate* r = ddGetSqlstateFromSqlcode(env, code);
  *out = *r;
  caUnpin(env, r, false);
}

class Run : public qep_test::QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s", tmp_.path().c_str());
    psmFakeStart(&env_);
    rtnGlobalAlloc(&env_);
    excSetSqlstateReader(readSqlstate);
    optStoredExecutables().clear();
    first_ = firstRoutine();
  }
  void TearDown() override {
    psmSetQepBuilder(nullptr);
    crsCloseCursors(&env_, &user_.stCursorInfo, 0);
    if (user_.stCursorInfo.Mob) mobFree(&env_, user_.stCursorInfo.Mob, false);
    user_.stCursorInfo = crsCursorInfo{};
    rtnDiagFree(&env_);
    rtnGlobalFree(&env_);
    excSetSqlstateReader(nullptr);
    psmFakeStop(&env_);
    x_startup.tmppath[0] = '\0';
    QepTest::TearDown();
  }
  // Compiles the chunks over the first routine's variables and registers the blob.
  void compile(const std::vector<Words>& chunks) {
    psmFakeVst(&env_, first_.vst);
    EXPECT_EQ(attempt([&] { psmCodeGenerator(&env_, psmFakeChunks(&env_, chunks)); }), "");
    ASSERT_FALSE(optStoredExecutables().empty());
    psmFakePutBlob(&env_, optStoredExecutables().back().blob);
  }
  // Calls routine 7001 with n and returns n afterwards.
  int64_t call(int64_t n) {
    alignas(8) char mem[16] = {};
    setInt(mem, n);
    rtnPent entry = intAt(0);
    rtnParms parms{1, mem, &entry};
    int64_t rc = 0;
    EXPECT_EQ(attempt([&] { rc = rtnCallRoutine(&env_, 7001, &parms, nullptr); }), "");
    EXPECT_EQ(rc, 1);
    return valueAt(mem);
  }
  // What f raised, or "".
  template <class F>
  std::string attempt(F&& f) {
    std::string raised;
    excStatus_t st{};
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& e) {
          raised = e.peType->acMessage;
          e.peType = nullptr;
        },
        excNoFinally);
    return raised;
  }
  const Words& chunk(size_t k) { return first_.chunks.at(k); }
  TempDir tmp_;
  First first_;
};

TEST_F(Run, TheWholeRoutineLeavesItsBlockBeforeTheRepeat) {
  ASSERT_EQ(first_.chunks.size(), 25u);
  compile(first_.chunks);
  // i reaches 2 in the loop and LEAVE BLK ends the routine: n untouched
  // (the REPEAT would have counted it below zero).
  EXPECT_EQ(call(7), 7);
  EXPECT_EQ(call(-4), -4);
}

TEST_F(Run, WhileAndRepeat) {
  // WHILE :j < 10 DO SET j = :j + 1; END WHILE; then SET n = :j + 1.
  Words setN = chunk(15);
  ASSERT_EQ(setN[0], 2103);
  ASSERT_EQ(setN[5], 1);  // the target j
  setN[5] = 0;            // n
  const std::vector<Words> whileThenSet = {chunk(0), chunk(1), chunk(2), chunk(3), chunk(14), chunk(15), chunk(16), setN};
  compile(whileThenSet);
  EXPECT_EQ(call(0), 11);
  // The WHILE tests first: with j already 10 the body runs 0 times.
  Words setJ10 = chunk(15);  // SET j = :j + 1 before the loop, nine times
  std::vector<Words> skip = {chunk(0), chunk(1), chunk(2), chunk(3)};
  for (int k = 0; k < 10; k++) skip.push_back(setJ10);
  for (size_t k : {14, 15, 16}) skip.push_back(chunk(k));
  skip.push_back(setN);
  compile(skip);
  EXPECT_EQ(call(0), 11);
  // REPEAT SET n = :n - 1; UNTIL :n < 0: down to -1, and once when n < 0 already.
  compile({chunk(0), chunk(1), chunk(2), chunk(17), chunk(18), chunk(19)});
  EXPECT_EQ(call(3), -1);
  EXPECT_EQ(call(-5), -6);
}

// FOR over a cursor of three rows (a recording executor's plan) with the
// body SET n = :n - 1: three iterations. The cursor variable is a fifth
// variable of the cursor type; the cursor's query is a plain node the plan
// double takes.
TEST_F(Run, ForLoopOverACursorOfThreeRows) {
  constexpr int64_t kPlan = 640;
  const std::string plan = psmPlanBlob(kPlan, QEP_OP_N2QL, 160, {}, {});
  qepFakeRegisterPlan(kPlan, plan.data(), static_cast<int64_t>(plan.size()), 'A');
  qepFakeRecordAll();
  int64_t rows = 3, next = 0;
  qepFakeOnExecute(QEP_OP_N2QL, [&](envblock*, qepSo* so) {
    if (so->sOp == QEPSTART) next = 0;
    if (so->sOp == QEPFETCH) so->sState = next++ < rows ? QEP_STATE_ROW : QEP_STATE_NOROW;
  });
  psmFakePlans(kPlan);
  // Five variables: the four of the routine and the cursor.
  Words vst = first_.vst;
  ASSERT_EQ(vst[0], 4);
  vst[0] = 5;
  vst.insert(vst.begin() + 1 + 12, {0x7000000, 0, 4});
  first_.vst = vst;
  const Words forChunk = {2117, 4, 0, 32, 2014, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  compile({chunk(0), chunk(1), chunk(2), forChunk, chunk(18), {2118, 3}});
  EXPECT_EQ(psmFakePlanTags(), Words{2014});
  EXPECT_EQ(call(10), 7);
  rows = 0;
  EXPECT_EQ(call(10), 10);
}

// The stored routine's listing, from the routine cache.
TEST_F(Run, ListingOfAStoredRoutine) {
  fakeRoutinesReset();
  const int64_t id = fakeRoutine("SALES", "p", -1, {});
  compile({chunk(0), {2091, id, 0, 0, 0, 0}, {1072}});
  xTraceLevel = PSM_TRACE_MEMBERS;
  bridge_test::traced.clear();
  EXPECT_EQ(attempt([&] { psmDumpStoredPsm(&env_, "P", "SALES"); }), "");
  const std::string out = bridge_test::traced;
  xTraceLevel = 0;
  fakeRoutinesReset();
  EXPECT_NE(out.find("Routine ID: " + std::to_string(id) + "\nSize of routine: 80\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[  40]: commit \n[  48]: return \n"), std::string::npos) << out;
  EXPECT_EQ(psmFakeBlobPins(&env_, id), 0);
}

}  // namespace
