// Sound, regular-expression and spelling matches of single values over the
// fake engine: the codes handed to the domain search, the empty selection,
// and the temporary relation released when the engine fails; date and
// interval arithmetic through the engine's expression operation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/tests/rel_fixture.h"

namespace {

using bridge_test::RelBridge;

// Builds a character value as the comparison reads it: eight header bytes, then the text and a
// closing zero byte. The header is left at zero here, and a 1 in its first byte marks the value as
// null.
std::string charSlot(const std::string& t) {
  std::string s(8, '\0');
  return s + t + '\0';
}

// Runs single-value comparisons against the recording engine, with a pool of temporary relations
// in place. Tests queue engine answers, run the match and then read the recorded calls. They end
// by asking whether the relation went back to the pool.
class EngineMatch : public RelBridge {
 protected:
  void SetUp() override {
    RelBridge::SetUp();
    withPool();
  }
  int match(const std::string& text, int64_t op, const std::string& pattern, int64_t param = 0) {
    const std::string a = charSlot(text), b = charSlot(pattern);
    // The text length travels in the low bits of the type, so "smith" is passed as characterT | 5.
    return expFldComp(&env_, a.data(), op, b.data(), characterT | static_cast<int64_t>(text.size()),
                      characterT | static_cast<int64_t>(pattern.size()), param);
  }
  // The pool holds the relation again: the next one costs no engine call.
  bool relationReleased() {
    // This wipes the recorded calls, so any check on them has to come before it.
    TempPoolReset(&env_);
    fakeReset();
    qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
    return countOf("rel_create_rel") == 0;
  }
};

TEST_F(EngineMatch, CodesAndResults) {
  struct Case {
    int64_t op, param, code;
    bool empty;
    // Operators come in pairs that share an engine code and differ in sense: 13 is true when
    // something was selected, 14 when nothing was. For 17 and 18 the code is 1297 plus the
    // parameter, so parameter 2 gives 1299.
    int want;
  } cases[] = {{13, 0, 1296, false, 1}, {14, 0, 1296, false, 0}, {15, 0, 1297, false, 1}, {16, 0, 1297, true, 1},
               {17, 2, 1299, false, 1}, {18, 3, 1300, true, 1},  {13, 0, 1296, true, 0},  {17, 1, 1298, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    TempPoolReset(&env_);
    fakeReset();
    std::string pattern;
    // The search values are examined while the engine call is still running, and the pattern is
    // copied out, because the recorded argument is just an address in the caller's memory.
    fakeOnCall([&](const std::string& n) {
      if (n != "dom_find_cc") return;
      const auto* v = reinterpret_cast<const VALS*>(fakeCalls().back().args.at(4));
      EXPECT_EQ(v->argc, 1u);
      EXPECT_EQ(v->arytype, 257u);
      pattern.assign(reinterpret_cast<const char*>(v->u.vals[0].val), v->u.vals[0].len);
    });
    // A queued 17 from col_info is how the engine reports an empty selection. It is not an error,
    // and the match still returns a result.
    if (c.empty) fakeQueue("col_info", 17);
    EXPECT_EQ(match("smith", c.op, "smyth", c.param), c.want);
    EXPECT_EQ(argsOf("dom_find_cc").at(3), static_cast<uint64_t>(c.code));
    EXPECT_EQ(pattern, "smyth");
    EXPECT_EQ(argsOf("col_select").at(4), 65u);
    EXPECT_EQ(argsOf("col_info").at(1), 34u);
    // The filtered list fixes the order as well as the presence of the calls: the value must be
    // stored in the relation before the search runs, and the selection must exist before its size
    // is asked for.
    EXPECT_EQ(callsOf({"dom_ent1", "col_assign1", "col_entities", "dom_find_cc", "col_select", "col_info"}),
              (std::vector<std::string>{"dom_ent1", "col_assign1", "col_entities", "dom_find_cc", "col_select",
                                        "col_info"}));
    EXPECT_EQ(argsOf("dom_ent1").at(1), 194u);
    // The callback holds references to this round's locals and has to go before they do.
    fakeOnCall(nullptr);
    EXPECT_TRUE(relationReleased());
  }
  // NULL on either side: unknown, no engine work.
  fakeReset();
  // The null flag is set by hand in the first header byte. The result 2 is distinct from both
  // false (0) and true (1).
  std::string nul(8 + 4, '\0');
  nul[0] = 1;
  const std::string b = charSlot("abc");
  EXPECT_EQ(expFldComp(&env_, nul.data(), 13, b.data(), characterT | 3, characterT | 3, 0), 2);
  EXPECT_EQ(countOf("dom_find_cc"), 0u);
}

TEST_F(EngineMatch, EngineFailureReleasesTheRelationAndIsRaised) {
  // The failure comes after the relation is in use, which is the point where it could be left
  // behind. The error must leave the comparison as a raise, and col_info must not be reached.
  fakeQueue("col_select", -441);
  const bridge_test::Raised r = run([&] { match("smith", 15, "sm.*"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(countOf("col_info"), 0u);
  EXPECT_TRUE(relationReleased());
}

TEST_F(EngineMatch, TextMatchMakesNoEngineObjects) {
  for (int64_t op : {19, 20}) {
    fakeReset();
    const bridge_test::Raised r = run([&] { match("a", op, "a"); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -64);
    EXPECT_EQ(r.text, "text match is not supported for single values");
    // Adding the counts lets one check show that the operator was refused before anything was
    // created that would need releasing.
    EXPECT_EQ(countOf("rel_create_rel") + countOf("dom_find_cc") + countOf("rel_create_att_and_info"), 0u);
  }
}

// DATE + an interval of days: two constant sources in engine form, the
// engine's answer text read back as the date.
TEST_F(EngineMatch, DateArithmeticThroughTheEngine) {
  NodeBuilder b(&env_, 4096);
  auto pcon = [&](int64_t type, const void* bytes, size_t size) {
    // The constant's byte size is turned into eight-byte words, with one more word so that a
    // remainder still has room.
    XLONG* k = b.node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    memcpy(k + semPCON_value, bytes, size);
    return k;
  };
  const int16_t date[3] = {2024, 1, 31};
  CNUM days[XCNUM_LEN] = {};
  ASSERT_EQ(bin2ctml(days, 1), 0u);
  XLONG* plus = b.node(semBINARY_FUNC, 5);
  plus[0] = 51;
  b.link(plus, 1, pcon(dateT, date, 6));
  b.link(plus, 2, pcon(0x20000C00, days, CNUM_LEN));
  plus[semBINARY_FUNC_origType1] = dateT;

  fakeReset();
  // The fake does no arithmetic and hands back this text whatever it is sent. The test therefore
  // proves two separate things: what goes to the engine, and how its answer becomes a date.
  fakeSetValue("+20240201");
  CEX seen{};
  std::string texts[2];
  // Starts at a value other than the expected 0, so the check below cannot pass unless the
  // callback ran.
  uint64_t dst = 99, operation = 0;
  fakeOnCall([&](const std::string& n) {
    if (n != "col_expr") return;
    const FakeCall& call = fakeCalls().back();
    dst = call.args.at(0);
    operation = call.args.at(4);
    seen = *reinterpret_cast<const CEX*>(call.args.at(2));
    // The source texts are copied during the call. The structure saved above holds just their
    // addresses, which need not outlive it.
    texts[0].assign(reinterpret_cast<const char*>(seen.src1.val.val), seen.src1.val.len);
    texts[1].assign(reinterpret_cast<const char*>(seen.src2.val.val), seen.src2.val.len);
  });
  d_type r;
  memset(&r, 0, sizeof r);
  const bridge_test::Raised ok = run([&] { expCalcExpr(&env_, reinterpret_cast<char*>(plus), nullptr, &r, dateT); });
  ASSERT_FALSE(ok.raised) << ok.text;
  EXPECT_EQ(env_.error, 0);
  EXPECT_EQ(dst, 0u);
  EXPECT_EQ(operation, 578u);
  EXPECT_EQ(seen.param1, 0u);
  EXPECT_EQ(seen.param2, 20u);
  EXPECT_EQ(seen.param3, 273u);
  EXPECT_EQ(seen.src1.col, 0u);
  EXPECT_EQ(seen.src1.dom, 166u);
  EXPECT_EQ(seen.src2.col, 0u);
  EXPECT_EQ(seen.src2.dom, 168u);
  // Dates reach the engine as a sign and eight digits, year first.
  EXPECT_EQ(texts[0], "+20240131");
  EXPECT_EQ(r.uVal.dt[0], 2024);
  EXPECT_EQ(r.uVal.dt[1], 2);
  EXPECT_EQ(r.uVal.dt[2], 1);

  // Subtraction and division (also integer division) pick their operations.
  for (auto [code, want] : {std::pair<int64_t, uint64_t>{52, 579}, {53, 580}, {54, 581}, {85, 581}}) {
    // The same node is evaluated again with another function code, and the callback still in place
    // picks up the new operation. Codes 54 and 85 share 581.
    plus[0] = code;
    expCalcExpr(&env_, reinterpret_cast<char*>(plus), nullptr, &r, dateT);
    EXPECT_EQ(operation, want) << code;
  }
  plus[0] = 51;

  fakeOnCall(nullptr);
  // A negative engine status must be raised rather than stored as a date.
  fakeQueue("col_expr", -425);
  const bridge_test::Raised failed =
      run([&] { expCalcExpr(&env_, reinterpret_cast<char*>(plus), nullptr, &r, dateT); });
  EXPECT_TRUE(failed.raised);
  EXPECT_LT(failed.code, 0);
}

// UPPER and LOWER: one engine call per value, parameters (length, 0, 0) and
// one constant source; LASTDAY through the date arithmetic.
TEST_F(EngineMatch, CaseAndLastDayThroughTheEngine) {
  NodeBuilder b(&env_, 4096);
  auto pcon = [&](int64_t type, const void* bytes, size_t size) {
    XLONG* k = b.node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    memcpy(k + semPCON_value, bytes, size);
    return k;
  };
  auto unary = [&](int64_t code, const XLONG* arg) {
    XLONG* f = b.node(semUNARY_FUNC, 4);
    f[0] = code;
    b.link(f, 1, arg);
    return f;
  };
  // The two rows differ in the function code, the operation and the canned answer, and the
  // remaining expectations hold for both.
  for (auto [code, operation, answer] : {std::tuple<int64_t, uint64_t, const char*>{1082, 576, "ABC"},
                                         {1087, 577, "abc"}}) {
    fakeReset();
    fakeSetValue(answer);
    CEX seen{};
    std::string source;
    uint64_t op = 0, dst = 99, capacity = 0;
    fakeOnCall([&](const std::string& n) {
      if (n != "col_expr") return;
      const FakeCall& call = fakeCalls().back();
      dst = call.args.at(0);
      op = call.args.at(4);
      seen = *reinterpret_cast<const CEX*>(call.args.at(2));
      source.assign(reinterpret_cast<const char*>(seen.src1.val.val), seen.src1.val.len);
      // Room offered for the answer, read from the output value during the call: three characters
      // plus one more byte.
      capacity = reinterpret_cast<const VAL*>(call.args.at(3))->len;
    });
    d_type r;
    memset(&r, 0, sizeof r);
    const bridge_test::Raised ok = run([&] {
      expCalcExpr(&env_, reinterpret_cast<char*>(unary(code, pcon(characterT | 3, "aBc", 3))), nullptr, &r,
                  characterT | 3);
    });
    // Cleared before the assertion, which may leave the test early while the callback still refers
    // to locals of this round.
    fakeOnCall(nullptr);
    ASSERT_FALSE(ok.raised) << ok.text;
    EXPECT_EQ(env_.error, 0);
    EXPECT_EQ(countOf("col_expr"), 1u);
    EXPECT_EQ(op, operation);
    EXPECT_EQ(dst, 0u);
    EXPECT_EQ(seen.param1, 3u);
    EXPECT_EQ(seen.param2, 0u);
    EXPECT_EQ(seen.param3, 0u);
    EXPECT_EQ(seen.src1.col, 0u);
    EXPECT_EQ(seen.src1.dom, static_cast<uint64_t>(utlQlType2N(characterT | 3)));
    // A null pointer marks the second source as absent, since a case change takes one operand.
    EXPECT_EQ(seen.src2.val.val, nullptr);
    EXPECT_EQ(source, "aBc");
    EXPECT_EQ(capacity, 4u);
    // The result is read by its stored length and not up to a zero byte.
    EXPECT_EQ(std::string(r.uVal.p, static_cast<size_t>(r.sLength)), answer);
  }

  // LASTDAY(2024-02-10): 2024-03-01 minus one day.
  fakeReset();
  fakeSetValue("+20240229");
  std::string first;
  uint64_t op = 0;
  fakeOnCall([&](const std::string& n) {
    if (n != "col_expr") return;
    const FakeCall& call = fakeCalls().back();
    op = call.args.at(4);
    const auto* cex = reinterpret_cast<const CEX*>(call.args.at(2));
    first.assign(reinterpret_cast<const char*>(cex->src1.val.val), cex->src1.val.len);
    // The second source must be typed as a day interval, or the engine would be asked to subtract
    // something other than days.
    EXPECT_EQ(cex->src2.dom, static_cast<uint64_t>(utlQlType2N(intervalDaysT)));
  });
  const int16_t date[3] = {2024, 2, 10};
  d_type r;
  memset(&r, 0, sizeof r);
  const bridge_test::Raised ok =
      run([&] { expCalcExpr(&env_, reinterpret_cast<char*>(unary(5711, pcon(dateT, date, 6))), nullptr, &r, dateT); });
  fakeOnCall(nullptr);
  ASSERT_FALSE(ok.raised) << ok.text;
  // 579 is the subtraction seen in the arithmetic test. The month's length is never looked up: the
  // first of the next month goes out as +20240301, and taking a day off leaves the leap day to the
  // engine.
  EXPECT_EQ(op, 579u);
  EXPECT_EQ(first, "+20240301");
  EXPECT_EQ(r.uVal.dt[0], 2024);
  EXPECT_EQ(r.uVal.dt[1], 2);
  EXPECT_EQ(r.uVal.dt[2], 29);
}

}  // namespace
