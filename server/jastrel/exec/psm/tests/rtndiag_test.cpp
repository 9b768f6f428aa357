/*
 * Checks a routine's diagnostics area: how statement and condition items get into it, how GET
 * DIAGNOSTICS reads them out, and how clearing and freeing leave it. Each test sets up the area,
 * fills it through the executor's own calls or by linking conditions directly, and then runs an
 * assembled GET DIAGNOSTICS record against a byte buffer that stands for thread memory. The
 * accessors read the buffer back as slots, an 8-byte indicator followed by the value. Because the
 * buffer starts out filled with a known pattern, the tests can also show which bytes were left
 * alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "engine/tst/harness/harness.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/psm/testing/rtnasm.h"
#include "server/jastrel/exec/psm/tests/psm_fixture.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kVarchar10 = varcharT | 10;
constexpr int64_t kVarchar128 = varcharT | 128;
constexpr int64_t kChar5 = characterT | 5;
constexpr int64_t kChar80 = characterT | 80;
// Being nonzero, an indicator that was never written also fails the accessors' check for 0.
constexpr unsigned char kFill = 0xAB;

// excRunErr's reader of SQLSTATE records over the dictionary's double.
void sqlstate_reader(envblock* env, int64_t code, errSqlstate* out) {
  errSqlstate* r = ddGetSqlstateFromSqlcode(env, code);
  *out = *r;
  // The record belongs to the cache, so it is copied out before the pin is given back.
  caUnpin(env, r, false);
}

class Diag : public PsmTest {
 protected:
  static constexpr int64_t kThread = 1024;
  void SetUp() override {
    PsmTest::SetUp();
    excSetSqlstateReader(sqlstate_reader);
    thread_.assign(kThread, static_cast<char>(kFill));
    // pcThrmem points into the vector's buffer, so thread_ must not be resized after this.
    tso_.pcThrmem = thread_.data();
  }
  void TearDown() override {
    // The hook is set without an env, so it would outlast this fixture if it were not cleared.
    excSetSqlstateReader(nullptr);
    PsmTest::TearDown();
  }
  rtnDiag* area() { return user_.pstRtnDiag; }

  // Runs one GET DIAGNOSTICS over a checked blob holding its record;
  // the raised record, or null.
  excHead* getDiag(int64_t form, int64_t condSlot, const std::vector<RtnAsm::Item>& items) {
    RtnAsm a(42);
    const int64_t rec = a.diagRec(form, condSlot, items);
    a.code({W(rtnOP_ALLOC), W(kThread)});
    a.code({W(rtnOP_GETDIAG), AtData(rec), W(form)});
    a.code({W(rtnOP_RETURN)});
    blob_ = a.build();
    // The check runs outside raised(), so an error in the assembled blob is not mistaken for one
    // from the statement.
    rtnCheckBlob(&env_, blob_.data(), static_cast<int64_t>(blob_.size()), 42);
    // The record is run directly: the ALLOC, GETDIAG and RETURN instructions make a complete blob
    // for the check but are not executed here.
    return raised([&] { rtnDiagnostics(&env_, &tso_, blob_.data() + a.dataOff(rec), form); });
  }
  void setCondNumber(int64_t at, bool null, int64_t k) {
    // The value is written even for a NULL, so a test can pair a valid number with a set
    // indicator.
    rtnPutWord(thread_.data() + at, null ? 1 : 0);
    rtnPutWord(thread_.data() + at + 8, k);
  }
  int64_t intAt(int64_t at) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(rtnGetWord(thread_.data() + at), 0) << "indicator at " << at;
    return rtnGetWord(thread_.data() + at + 8);
  }
  // A varchar slot is the indicator, a 4-byte length, the text and a NUL. For "ASSIGNMENT" at 16
  // the length is at 24, the text at 28 to 37 and the NUL at 38.
  std::string varcharAt(int64_t at) {
    EXPECT_EQ(rtnGetWord(thread_.data() + at), 0) << "indicator at " << at;
    uint32_t n;
    memcpy(&n, thread_.data() + at + 8, 4);
    EXPECT_EQ(thread_[static_cast<size_t>(at + 12 + n)], '\0');
    return std::string(thread_.data() + at + 12, n);
  }
  // A fixed-length slot has no length field, so the caller gives it, and the result keeps its
  // blank padding.
  std::string charAt(int64_t at, size_t len) {
    EXPECT_EQ(rtnGetWord(thread_.data() + at), 0) << "indicator at " << at;
    EXPECT_EQ(thread_[static_cast<size_t>(at) + 8 + len], '\0');
    return std::string(thread_.data() + at + 8, len);
  }
  // The range is half open. The cast matters where char is signed, as the fill byte would then
  // compare as a negative number.
  bool untouched(int64_t from, int64_t to) {
    for (int64_t i = from; i < to; i++)
      if (static_cast<unsigned char>(thread_[static_cast<size_t>(i)]) != kFill) return false;
    return true;
  }
  void append(int64_t code, const char* sqlstate, const char* text) {
    psmFakeSetSqlstate(code, sqlstate, text);
    // Only the state and text are filled in; sqlcode stays 0 whatever code is. The record lives
    // just for this call, while the tests read the text later from the area.
    errSqlstate r{};
    snprintf(r.sqlstate, sizeof r.sqlstate, "%s", sqlstate);
    snprintf(r.text, sizeof r.text, "%s", text);
    rtnLinkInArea(&env_, rtnNewCond(&env_), &r);
  }

  // Filled once per test, not per statement, so condition numbers can be stored before getDiag
  // runs and results of several statements can be read together.
  std::vector<char> thread_;
  rtnTso tso_{};
  std::string blob_;
};

TEST_F(Diag, AreaComesFromTheSessionHeapAndOutlivesTheCallHeap) {
  rtnDiagSetup(&env_);
  rtnDiag* rd = area();
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(rd->mobDiag->memorySource, x_SessHeap);
  EXPECT_EQ(static_cast<void*>(rd), mobPtr(&env_, rd->mobDiag, 0));  // the first block
  EXPECT_STREQ(rd->acMore, "N");
  EXPECT_EQ(rd->sNumber, 0);
  EXPECT_EQ(rd->pstCond, nullptr);
  EXPECT_EQ(rd->acCommandFunction[0], '\0');
  // The request ends: its call heap goes, the area stays usable (ASan).
  hpFreeAll(&env_, x_CallHeap);
  for (int i = 0; i < 40; i++) append(0, "00000", "Successful completion");
  EXPECT_EQ(area()->sNumber, 40);
  rtnDiagFree(&env_);
  EXPECT_EQ(user_.pstRtnDiag, nullptr);
  // Nothing allocated for this user is left in the session heap.
  EXPECT_EQ(x_SessHeap->astUserList[kUser + 1].pstFirstAlloc, nullptr);
  rtnDiagFree(&env_);  // nothing left to free
}

TEST_F(Diag, AfterASuccessfulSet) {
  rtnDiagSetup(&env_);
  rtnClearDiag(&env_);
  rtnSetEvalInfo(&env_, rtnSET);
  rtnSetEvalSuccess(&env_, rtnSET);
  // The success record was read through the dictionary cache and its pin has been returned.
  EXPECT_EQ(psmFakeSqlstatePins(&env_, 0), 0);
  // Targets must not overlap: the varchar at 16 takes 8 + 4 + 128 + 1 = 141 bytes and ends before
  // 157, so the next slot can start at 160.
  ASSERT_EQ(getDiag(rtnSTATEMENT, 0,
                    {{0, tok::XNUMBER, integerT}, {16, tok::XCOMMAND_FUNCTION, kVarchar128}, {160, tok::XCOMMAND_FUNCTION_CODE, integerT}}),
            nullptr);
  EXPECT_EQ(intAt(0), 1);
  EXPECT_EQ(varcharAt(16), "ASSIGNMENT");
  EXPECT_EQ(intAt(160), 5);
  // The condition number is itself read from a thread slot, here the one at 200.
  setCondNumber(200, false, 1);
  ASSERT_EQ(getDiag(rtnCONDITION, 200,
                    {{300, tok::XRETURNED_SQLSTATE, kChar5}, {320, tok::XCONDITION_NUMBER, integerT},
                     {340, tok::XMESSAGE_TEXT, kVarchar128}}),
            nullptr);
  EXPECT_EQ(charAt(300, 5), "00000");
  EXPECT_EQ(intAt(320), 1);
  EXPECT_EQ(varcharAt(340), "Successful completion");
}

TEST_F(Diag, CursorOperationsAndAFetchPastTheEnd) {
  rtnDiagSetup(&env_);
  struct Row {
    int64_t op;
    int64_t state;
    const char* function;
    int64_t code;
    const char* sqlstate;
  };
  // The no-row state gives "02000" only for a fetch; a delete with the same state still reports
  // success.
  const Row rows[] = {{rtnCRS_OPEN, crsOPEN, "OPEN", 53, "00000"},
                      {rtnCRS_FETCH, crsOPEN | crsFETCHED, "FETCH", 45, "00000"},
                      {rtnCRS_FETCH, crsOPEN | crsFETCHED | crsNO_ROW, "FETCH", 45, "02000"},
                      {rtnCRS_DELETE, crsOPEN | crsFETCHED | crsNO_ROW, "DELETE CURSOR", 18, "00000"},
                      {rtnCRS_UPDATE, crsOPEN | crsFETCHED, "UPDATE CURSOR", 81, "00000"},
                      {rtnCRS_CLOSE, crsCLOSED, "CLOSE CURSOR", 9, "00000"}};
  for (const Row& r : rows) {
    crsCursorTo c{};
    c.sOp = r.op;
    c.sState = r.state;
    // Without the clear, conditions would pile up and the count below would not stay at 1.
    rtnClearDiag(&env_);
    rtnSetCursorSuccess(&env_, &c);
    ASSERT_EQ(area()->sNumber, 1);
    EXPECT_STREQ(area()->acCommandFunction, r.function);
    EXPECT_EQ(area()->lCommandFunctionCode, r.code);
    EXPECT_STREQ(area()->pstCond->acReturnedSqlstate, r.sqlstate) << r.function;
  }
  // The last row is the close, so the area now holds its success text.
  EXPECT_STREQ(area()->pstCond->pszMessageText, "Successful completion");
  EXPECT_EQ(psmFakeSqlstatePins(&env_, 100), 0);
  crsCursorTo bad{};
  bad.sOp = 7;
  EXPECT_FATAL(rtnSetCursorInfo(&env_, &bad), "Assertion failure: \\(FALSE\\)");
}

TEST_F(Diag, ClearResetsEveryStatementItem) {
  rtnDiagSetup(&env_);
  // A nonzero count, so that the 0 read after the clear proves a reset.
  env_.rows = 42;
  rtnSetEvalInfo(&env_, rtnCALLPARAM);
  rtnSetSqlopSuccess(&env_, nullptr);
  append(-5, "22012", "division by zero");
  EXPECT_EQ(area()->lRowCount, 42);
  EXPECT_EQ(area()->sNumber, 2);
  const int64_t grown = mobVirtualSize(area()->mobDiag);
  rtnClearDiag(&env_);
  // Clearing also gives back the memory the conditions took, not just the counters.
  EXPECT_LT(mobVirtualSize(area()->mobDiag), grown);
  ASSERT_EQ(getDiag(rtnSTATEMENT, 0,
                    {{0, tok::XMORE, kChar5}, {32, tok::XTRANSACTION_ACTIVE, integerT}, {64, tok::XROW_COUNT, integerT},
                     {96, tok::XNUMBER, integerT}, {128, tok::XCOMMAND_FUNCTION, kVarchar10}, {160, tok::XCOMMAND_FUNCTION_CODE, integerT},
                     {192, tok::XTRANSACTIONS_COMMITTED, integerT}, {224, tok::XTRANSACTIONS_ROLLED_BACK, kChar5}}),
            nullptr);
  EXPECT_EQ(charAt(0, 5), "N    ");
  EXPECT_EQ(intAt(32), 0);
  EXPECT_EQ(intAt(64), 0);
  EXPECT_EQ(intAt(96), 0);
  EXPECT_EQ(varcharAt(128), "");
  EXPECT_EQ(intAt(160), 0);
  // No value: NULL, and nothing behind the indicator written.
  EXPECT_NE(rtnGetWord(thread_.data() + 192), 0);
  EXPECT_NE(rtnGetWord(thread_.data() + 224), 0);
  // The indicator at 224 ends at 232; the five characters and their NUL would have filled 232 to
  // 237.
  EXPECT_TRUE(untouched(232, 232 + 6));
}

TEST_F(Diag, ConditionNumbersOutsideTheListAreRunTimeErrors) {
  rtnDiagSetup(&env_);
  append(0, "00000", "one");
  append(0, "01000", "two");
  struct Row {
    bool null;
    int64_t k;
  };
  // Two conditions exist, so only 1 and 2 are valid. The NULL row carries 1 to show that the
  // indicator decides before the value does.
  for (const Row& r : {Row{false, 0}, Row{true, 1}, Row{false, 3}, Row{false, -1}, Row{false, INT64_MAX}}) {
    setCondNumber(0, r.null, r.k);
    excHead* h = getDiag(rtnCONDITION, 0, {{32, tok::XCONDITION_NUMBER, integerT}});
    ASSERT_NE(h, nullptr) << r.k;
    // Fatal, because the cast below is valid only for a run-time error record.
    ASSERT_EQ(h->eType, excRUNERR);
    EXPECT_STREQ(h->acMessage, "Invalid condition number");
    EXPECT_EQ(reinterpret_cast<struct excRUNERR*>(h)->pstSqlstate->sqlcode, -666);
    // This error adds no condition of its own, and the target keeps even its indicator unwritten.
    EXPECT_EQ(area()->sNumber, 2);
    EXPECT_TRUE(untouched(32, 48));
  }
  setCondNumber(0, false, 2);
  ASSERT_EQ(getDiag(rtnCONDITION, 0, {{32, tok::XCONDITION_NUMBER, integerT}, {64, tok::XMESSAGE_TEXT, kVarchar10}}), nullptr);
  EXPECT_EQ(intAt(32), 2);
  EXPECT_EQ(varcharAt(64), "two");
}

TEST_F(Diag, MessageTexts) {
  rtnDiagSetup(&env_);
  // Three sorts of text: empty, a null pointer, and one with trailing blanks, which count neither
  // in the length nor in the text (12 characters become 9).
  append(-1, "HY000", "");
  append(-2, "HY000", "absent");
  area()->pstCond->pstNext->pszMessageText = nullptr;
  append(-3, "42000", "bad value   ");
  struct Row {
    int64_t k;
    int64_t length;
    const char* text;
  };
  for (const Row& r : {Row{1, 0, ""}, Row{2, 0, ""}, Row{3, 9, "bad value"}}) {
    setCondNumber(0, false, r.k);
    ASSERT_EQ(getDiag(rtnCONDITION, 0, {{32, tok::XMESSAGE_LENGTH, integerT}, {64, tok::XMESSAGE_TEXT, kVarchar128}}), nullptr);
    EXPECT_EQ(intAt(32), r.length) << r.k;
    EXPECT_EQ(varcharAt(64), r.text) << r.k;
  }
  // Names nobody set read as empty texts.
  ASSERT_EQ(getDiag(rtnCONDITION, 0, {{32, tok::XTABLE_NAME, kChar5}, {64, tok::XROUTINE_NAME, kVarchar10}}), nullptr);
  EXPECT_EQ(charAt(32, 5), "     ");
  EXPECT_EQ(varcharAt(64), "");
}

// Items converted into their targets' types: never past the slot.
TEST_F(Diag, ItemsFitTheirTargets) {
  rtnDiagSetup(&env_);
  const std::string sixty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  ASSERT_EQ(sixty.size(), 60u);
  append(-9, "22001", sixty.c_str());
  // Seven more conditions bring the count to 8, which is read back below as a SMALLINT.
  for (int i = 0; i < 7; i++) append(0, "00000", "ok");
  setCondNumber(0, false, 1);
  ASSERT_EQ(getDiag(rtnCONDITION, 0,
                    {{32, tok::XMESSAGE_TEXT, kVarchar10}, {64, tok::XMESSAGE_TEXT, kChar80}, {200, tok::XMESSAGE_LENGTH, smallintT},
                     {240, tok::XRETURNED_SQLSTATE, kVarchar10}, {280, tok::XCONDITION_NUMBER, decimalT | 0x0502},
                     {340, tok::XMESSAGE_LENGTH, kChar5}, {380, tok::XMESSAGE_LENGTH, double_floatT}}),
            nullptr);
  EXPECT_EQ(varcharAt(32), sixty.substr(0, 10));
  // The text is cut to 10 characters, so the slot ends at 32 + 8 + 4 + 10 + 1 = 55 and the bytes
  // from there to 64 keep the fill.
  EXPECT_TRUE(untouched(32 + 8 + 4 + 10 + 1, 64));
  EXPECT_EQ(charAt(64, 80), sixty + std::string(20, ' '));
  EXPECT_TRUE(untouched(64 + 8 + 81, 200));
  EXPECT_EQ(rtnGetWord(thread_.data() + 200), 0);
  int16_t s;
  memcpy(&s, thread_.data() + 208, 2);
  EXPECT_EQ(s, 60);
  EXPECT_TRUE(untouched(210, 240));
  EXPECT_EQ(varcharAt(240), "22001");
  EXPECT_EQ(rtnGetWord(thread_.data() + 280), 0);
  int64_t one = 0;
  // The decimal follows its indicator at 288 and is converted back to an integer for the
  // comparison.
  EXPECT_EQ(ctml2slb(&one, reinterpret_cast<const CNUM*>(thread_.data() + 288)), 0u);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(charAt(340, 5), "60   ");
  double d;
  memcpy(&d, thread_.data() + 388, sizeof d);
  EXPECT_EQ(d, 60.0);
  ASSERT_EQ(getDiag(rtnSTATEMENT, 0, {{400, tok::XNUMBER, smallintT}}), nullptr);
  memcpy(&s, thread_.data() + 408, 2);
  EXPECT_EQ(s, 8);
  // A number that a SMALLINT cannot hold is a run-time error.
  area()->sNumber = 40000;
  excHead* h = getDiag(rtnSTATEMENT, 0, {{400, tok::XNUMBER, smallintT}});
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->eType, excRUNERR);
  area()->sNumber = 8;
}

TEST_F(Diag, RunTimeErrorsAppendTheirCondition) {
  rtnDiagSetup(&env_);
  append(0, "00000", "first");
  psmFakeSetSqlstate(-204, "42704", "undefined name   ");
  excRunErr(&env_, -204, rtnNewCond(&env_), "undefined");
  // With no condition passed, the error is built but nothing is appended, so the count below is 2
  // and not 3.
  excRunErr(&env_, -204, nullptr, "no condition given");
  ASSERT_EQ(area()->sNumber, 2);
  const rtnCond* c = area()->pstCond->pstNext;
  EXPECT_EQ(c->sConditionNumber, 2);
  EXPECT_STREQ(c->acReturnedSqlstate, "42704");
  // The text comes from the SQLSTATE record with its trailing blanks removed, not from the message
  // given to excRunErr.
  EXPECT_STREQ(c->pszMessageText, "undefined name");
  EXPECT_EQ(c->pstNext, nullptr);
  EXPECT_EQ(psmFakeSqlstatePins(&env_, -204), 0);
  // Without an area nothing is appended and nothing breaks.
  rtnDiagFree(&env_);
  excRunErr(&env_, -204, rtnNewCond(&env_), "no area");
  rtnSetEvalInfo(&env_, rtnIF);
  rtnSetEvalSuccess(&env_, rtnIF);
  // Recording a step does not create an area where there is none.
  EXPECT_EQ(user_.pstRtnDiag, nullptr);
}

TEST_F(Diag, TraceLinesUnderTheRoutineSwitch) {
  rtnDiagSetup(&env_);
  append(0, "00000", "x");
  const int64_t level = xTraceLevel;
  // Raised only after the append, so that the captured output holds just the two statements'
  // lines.
  xTraceLevel = 0x80000;
  setCondNumber(0, false, 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(getDiag(rtnSTATEMENT, 0, {{32, tok::XNUMBER, integerT}, {64, tok::XROW_COUNT, integerT}}), nullptr);
  ASSERT_EQ(getDiag(rtnCONDITION, 0, {{96, tok::XCONDITION_NUMBER, integerT}}), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  xTraceLevel = level;
  // Each item is traced as its index, target offset and numeric tag; the condition form also shows
  // the offset of the condition number's slot, here 0.
  EXPECT_EQ(out,
            "\n  Statement: # Tags - 2 \n  Offset 0 - 32 Tag 718\n  Offset 1 - 64 Tag 722"
            "\n  Condition:  Condition Offset - 0 # Tags = 1\n  Offset 0 - 96 Tag 726");
}

}  // namespace
