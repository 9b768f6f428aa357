// ROUND, INITCAP and the pads of the column-expression node over the real
// engine: a fresh database with a table of four rows, the node computed over
// its columns and the result read back value by value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/testing/standin.h"

namespace qepfunc_engine_test {
namespace {

// Runs one expression node per check over a small engine table and compares the texts of its
// result column, row by row. The fixture inserts the constant table afresh for each test and keeps
// the attribute ids. The compute method turns column references and constant slots into node
// parameters, then runs the node over the four rows. A run that fails yields one string with code
// and text instead of four values, so expected failures are one-element vectors.
constexpr ARG kIntegers = 164, kNumbers = 165, kDates = 166, kTimestamps = 167, kCharacters = 169;
constexpr ARG kValueList = 273, kInsertValues = 466;
constexpr int64_t kRows = 4;
constexpr WdbDataType kDec = decimalT | (12 << 8) | 3;
constexpr WdbDataType kChar4 = characterT | 4, kChar12 = characterT | 12, kVar16 = varcharT | 16;
constexpr const char* kNull = nullptr;
using V = std::vector<std::string>;

// A column of the table: its domain kind and its values as engine texts.
struct Column {
  ARG kind;
  std::vector<const char*> values;
};
// Stored by column: row r is made of values[r] of each entry, so each list needs kRows texts. A
// null pointer is inserted as no entity, while " " is a real value. The two differ going in,
// though a numeric reading of the blank in d still gives NULL.
const Column kTable[] = {
    {kNumbers, {"1.235", "15", kNull, "-2.5"}},                       // x
    {kIntegers, {"2", "-1", "1", "0"}},                              // n
    {kCharacters, {"hELLO wORLD", "o'neil-smith", kNull, " "}},      // s CHAR(12)
    {kCharacters, {"ab", "abcd", kNull, "x"}},                       // c CHAR(4)
    {kCharacters, {"ab", "abcdef", "q", "xyz"}},                     // v VARCHAR(16)
    {kCharacters, {"xy", "*", kNull, "-"}},                          // p VARCHAR(16)
    {kCharacters, {"1500000", "90", " ", "2"}},                      // d
    {kDates, {"+20040215", "+99991201", kNull, "+20001231"}},        // dt DATE
    {kTimestamps, {"+20040210123000000000+0000", "+99991231235959999999+0000", kNull, "+20000101000000000000+0000"}},  // ts
};
// Indexes both kTable and att_, so the order must match the table's entries; kCols comes last to
// give their count.
enum { X, N, S, C, VC, P, D, DT, TS, kCols };

// A parameter of the node: a column of the table, or a constant slot.
struct Param {
  int col;  // -1: constant
  int64_t type;
  std::string slot;
};
Param column(int c, int64_t type) { return {c, type, ""}; }
Param constant(int64_t type, const std::string& slot) { return {-1, type, slot}; }
Param intConst(int64_t v) { return constant(integerT, qep_test::intSlot(false, v)); }
// The length in the type is exactly that of the text: "xy" becomes characterT | 2. A wider type
// would bring blanks into the pad text.
Param charConst(const std::string& s) {
  const auto type = static_cast<int64_t>(characterT | s.size());
  return constant(type, qep_test::charSlot(type, s));
}

class FuncEngine : public qep_test::QepEngineTest {
 protected:
  void SetUp() override {
    QepEngineTest::SetUp();
    // Engine calls can raise; failure turns that into text, and the empty string means that
    // nothing was raised.
    ASSERT_EQ(failure([&] {
                const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
                for (int c = 0; c < kCols; c++) att_[c] = al_rel_create_att(&env_, rel, al_rel_create_dom(&env_, kTable[c].kind, REL_CREATE_SQL), REL_ATT_NORMAL);
                for (int64_t r = 0; r < kRows; r++) {
                  // The pair list has a variable length. Words instead of bytes keep it aligned
                  // for RPAIRS, and adding 7 before dividing by 8 rounds its byte size up.
                  std::vector<uint64_t> bytes((rpairs_size(kCols) + 7) / 8);
                  auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
                  p->argc = kCols;
                  p->what = kValueList;
                  for (int c = 0; c < kCols; c++) p->pairs[c] = RPAIR{att_[c], entity(att_[c], kTable[c].values[r]), 0, 0, 0, 0};
                  al_rel_assign(&env_, 0, 0, p, kInsertValues);
                }
                result_ = qep_rel_create_rel(&env_, 49);
              }),
              "");
  }
  // Goes from the attribute to its domain and on to that domain's column, where the text is
  // entered. A null text returns entity 0 and leaves the domain untouched.
  EID entity(AID att, const char* text) {
    if (!text) return 0;
    const DID dom = al_rel_info(&env_, att, WHAT_ATT_REL_DOMS);
    VAL val{strlen(text), reinterpret_cast<const uint8_t*>(text)};
    return al_dom_ent1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &val);
  }
  // The node's values, or the failure's code and text.
  V compute(int64_t oper, int64_t type, uint64_t dom, const std::vector<Param>& params) {
    QepKit kit;
    const auto n = static_cast<int64_t>(params.size());
    qepNode* node = exprNode(kit, oper, type, dom, n, result_);
    qepNexprso* r = node->op.pstNexprso;
    for (int64_t i = 0; i < n; i++) {
      const Param& p = params[static_cast<size_t>(i)];
      // A column parameter carries the place of a word holding its attribute id; a constant
      // carries its flag and the place of its slot. The type is the caller's claim and is not
      // checked against kTable, which lets a test read a text column as a number.
      r->astParams()[i] = p.col >= 0 ? qepNexprparamso{0, 0, p.type, kit.word(att_[p.col]), nullptr}
                                     : qepNexprparamso{QEP_EXPR_CONSTANT, kit.constant(p.type, p.slot), p.type, 0, nullptr};
    }
    return runExpr(kit, node, kRows);
  }
  AID att_[kCols] = {};
  RID result_ = 0;
};

// At scale 2, 1.235 becomes 123.5, rounds to 124 and returns as 1.24. With column n the scales are
// 2, -1, 1 and 0, so 15 gives 20 and -2.5 gives -3; the third row stays NULL because x is.
TEST_F(FuncEngine, RoundScalesRoundsAwayFromZeroAndScalesBack) {
  EXPECT_EQ(compute(1167, kDec, TEMP_DOM_NUMSTR, {column(X, kDec), intConst(2)}), (V{"1.24", "15", "NULL", "-2.5"}));
  // A negative scale rounds left of the point: 15 is 1.5 tens and gives 20, while -2.5 is a
  // quarter of a ten and gives 0, without a sign.
  EXPECT_EQ(compute(1167, kDec, TEMP_DOM_NUMSTR, {column(X, kDec), intConst(-1)}), (V{"0", "20", "NULL", "0"}));
  EXPECT_EQ(compute(1167, kDec, TEMP_DOM_NUMSTR, {column(X, kDec), intConst(0)}), (V{"1", "15", "NULL", "-3"}));
  // A column n: the scale per row.
  EXPECT_EQ(compute(1167, kDec, TEMP_DOM_NUMSTR, {column(X, kDec), column(N, integerT)}), (V{"1.24", "20", "NULL", "-3"}));
}

TEST_F(FuncEngine, FirstAndLastDayOfDatesAndTimestamps) {
  EXPECT_EQ(compute(5710, dateT, TEMP_DOM_DATETIME, {column(DT, dateT)}), (V{"+20040201", "+99991201", "NULL", "+20001201"}));
  // February 2004 ends on the 29th as a leap year, and the last day of 9999 must come back
  // unchanged.
  EXPECT_EQ(compute(5711, dateT, TEMP_DOM_DATETIME, {column(DT, dateT)}), (V{"+20040229", "+99991231", "NULL", "+20001231"}));
  EXPECT_EQ(compute(5711, dateT, TEMP_DOM_DATETIME, {column(TS, timestampT)}), (V{"+20040229", "+99991231", "NULL", "+20000131"}));
  EXPECT_EQ(compute(5710, dateT, TEMP_DOM_DATETIME, {column(N, integerT)}), V{"-64 feature temporarily not available"});
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
}

// For the input 90, years give 1080 months, hours 3 days and 18 hours, minutes 1 hour 30. For
// 1500000 seconds the result is 17 days and 31200 seconds, which is 08:40:00.
TEST_F(FuncEngine, LabeledDurationsScaleIntoTheirIntervalTypes) {
  struct Case {
    int64_t op;
    WdbDataType type;
    V want;
    uint64_t dom = TEMP_DOM_INTERVAL;
  };
  // Months are values of a domain whose entities are its values, whose
  // subset the column's entities make. Day-time intervals read back as days and HHMMSSffffff.
  const Case cases[] = {
      {77, intervalYMT, {"18000000", "1080", "NULL", "24"}, TEMP_DOM_INTEGER},
      {78, intervalYMT, {"1500000", "90", "NULL", "2"}, TEMP_DOM_INTEGER},
      {79, intervalDaysT, {"+1500000 000000000000", "+90 000000000000", "NULL", "+2 000000000000"}},
      {80, intervalHMST, {"+62500 000000000000", "+3 180000000000", "NULL", "+0 020000000000"}},
      {81, intervalHMST, {"+1041 160000000000", "+0 013000000000", "NULL", "+0 000200000000"}},
      {82, intervalMicroT, {"+17 084000000000", "+0 000130000000", "NULL", "+0 000002000000"}},
      {83, intervalMicroT, {"+0 000001500000", "+0 000000000090", "NULL", "+0 000000000002"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(compute(c.op, c.type, c.dom, {column(D, unsignedT)}), c.want);
  }
  // Words read as an unsigned number fail the whole node, so no row values come back.
  EXPECT_EQ(compute(81, intervalHMST, TEMP_DOM_INTERVAL, {column(S, unsignedT)}), V{"-4 interval overflow"});
  EXPECT_EQ(standinLastCond().sqlstate, "N0001");
}

// An apostrophe or hyphen starts no word, hence O'neil-smith with a small n and s. Letters inside
// a word are lowered, and a blank value stays a blank instead of turning NULL.
TEST_F(FuncEngine, InitcapStartsWordsOnlyAfterBlanks) {
  EXPECT_EQ(compute(5730, kChar12, TEMP_DOM_NATIVE, {column(S, kChar12)}), (V{"Hello World", "O'neil-smith", "NULL", " "}));
}

// Operation 1210 pads on the left and 1211 on the right; both cut a longer source at its right
// end. The pad text repeats and its last copy may be cut: "ab" to length 5 takes "xyx". A NULL pad
// gives NULL even when "abc" is only cut to 2, and one length of -1 fails all rows.
TEST_F(FuncEngine, PadsOverColumnsAndConstants) {
  struct Case {
    int64_t op;
    std::vector<Param> params;
    V want;
  };
  const Case cases[] = {
      {1210, {column(VC, kVar16), intConst(5), charConst("xy")}, {"xyxab", "abcde", "xyxyq", "xyxyz"}},
      {1211, {column(VC, kVar16), intConst(3), charConst("*")}, {"ab*", "abc", "q**", "xyz"}},
      // A fixed-length source counts its blanks.
      {1211, {column(C, kChar4), intConst(6), charConst("*")}, {"ab  **", "abcd**", "NULL", "x   **"}},
      {1210, {column(C, kChar4), intConst(6), charConst("*")}, {"**ab  ", "**abcd", "NULL", "**x   "}},
      // Column pad texts and lengths; a NULL in any column is NULL.
      {1210, {column(VC, kVar16), intConst(4), column(P, kVar16)}, {"xyab", "abcd", "NULL", "-xyz"}},
      {1210, {charConst("ab"), column(N, integerT), charConst("-")}, {"-4 integer string length out of range"}},
      {1211, {charConst("abc"), intConst(2), column(P, kVar16)}, {"ab", "ab", "NULL", "ab"}},
  };
  for (const Case& c : cases) {
    // Operation numbers repeat among the cases, so the expected values identify the one that
    // failed.
    SCOPED_TRACE(testing::PrintToString(c.want));
    EXPECT_EQ(compute(c.op, kVar16, TEMP_DOM_NATIVE, c.params), c.want);
  }
}

TEST_F(FuncEngine, PadFailures) {
  const std::string range = "-4 integer string length out of range";
  EXPECT_EQ(compute(1210, kVar16, TEMP_DOM_NATIVE, {column(VC, kVar16), intConst(0), charConst("x")}), V{range});
  EXPECT_EQ(standinLastCond().sqlstate, "22003");
  EXPECT_EQ(compute(1210, kVar16, TEMP_DOM_NATIVE, {column(VC, kVar16), intConst(4057), charConst("x")}), V{range});
  // In this slot the leading word 0 means not NULL and the length at byte 8 is 0, so the pad is an
  // empty text, which is an error and not a NULL result.
  EXPECT_EQ(compute(1211, kVar16, TEMP_DOM_NATIVE, {column(VC, kVar16), intConst(3), constant(varcharT | 4, std::string(16, '\0'))}),
            V{"-86 zero length string"});
  EXPECT_EQ(standinLastCond().sqlstate, "22002");
}

}  // namespace
}  // namespace qepfunc_engine_test
