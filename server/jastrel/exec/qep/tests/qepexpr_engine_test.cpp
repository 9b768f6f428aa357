// The column-expression node and the row pipeline over the real engine: a
// fresh database, a table of a INTEGER (1, 2, NULL, 5) and s CHAR (ab,
// " x ", NULL, Hi); computed columns read back value by value.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace qepexpr_engine_test {
namespace {

// Checks computed columns end to end by writing entity pairs into a real table and reading every
// result back as text. The fixture builds the table and a second relation, and each result
// attribute is created in that second one. One path opens and fetches a single expression node,
// the other gives a row function to the pipeline directly; both expect tuple order, with "NULL"
// where the source has no value.
constexpr ARG kIntegers = 164, kCharacters = 169;
constexpr ARG kValueList = 273, kInsertValues = 466;
constexpr int64_t kRows = 4;
constexpr WdbDataType kChar8 = characterT | 8;

using qep_test::charSlot;
using qep_test::doubleSlot;
std::string intSlot(int64_t v) { return qep_test::intSlot(false, v); }

// The row function of the pipeline test: the text in capitals.
int64_t upper(envblock*, void*, const char* const* texts, char* slot) {
  // The input must be a terminated text because strlen runs without a null check, so a NULL row
  // has to be settled before this call. The output gets no terminator: the returned length alone
  // tells the caller where it ends.
  const size_t n = strlen(texts[0]);
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values, for
  // which its behaviour is undefined.
  for (size_t i = 0; i < n; i++) slot[i] = static_cast<char>(toupper(static_cast<unsigned char>(texts[0][i])));
  return static_cast<int64_t>(n);
}

class ExprEngine : public qep_test::QepEngineTest {
 protected:
  void SetUp() override {
    QepEngineTest::SetUp();
    ASSERT_EQ(failure([&] {
                const DID ints = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
                const DID chars = al_rel_create_dom(&env_, kCharacters, REL_CREATE_SQL);
                const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
                a_ = al_rel_create_att(&env_, rel, ints, REL_ATT_NORMAL);
                s_ = al_rel_create_att(&env_, rel, chars, REL_ATT_NORMAL);
                const char* texts[kRows] = {"ab", " x ", nullptr, "Hi"};
                const int64_t ints4[kRows] = {1, 2, 0, 5};
                for (int64_t r = 0; r < kRows; r++) {
                  // The missing text decides for both columns: row 3 is inserted as entity 0
                  // twice, and its 0 in ints4 is only a placeholder that is never converted.
                  const bool null = texts[r] == nullptr;
                  insert(null ? 0 : entity(a_, integerT, intSlot(ints4[r])), null ? 0 : entity(s_, kChar8, charSlot(kChar8, texts[r])));
                }
                result_ = qep_rel_create_rel(&env_, 49);
              }),
              "");
  }
  // The value's entity in the attribute's domain.
  EID entity(AID att, WdbDataType type, const std::string& slot) {
    char text[64] = {};
    const int64_t n = utlQlVal2N(&env_, type, text, slot.data());
    const DID dom = al_rel_info(&env_, att, WHAT_ATT_REL_DOMS);
    // The value points into the local buffer, so it may be used only until this method returns.
    VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
    return al_dom_ent1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &val);
  }
  void insert(EID a, EID s) {
    // Whole 64-bit words give the record its alignment, and the size is rounded up to them: 49
    // bytes would take (49 + 7) / 8 = 7 words.
    std::vector<uint64_t> bytes((rpairs_size(2) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    // The count must agree with the two pairs the buffer was sized for.
    p->argc = 2;
    p->what = kValueList;
    p->pairs[0] = RPAIR{a_, a, 0, 0, 0, 0};
    p->pairs[1] = RPAIR{s_, s, 0, 0, 0, 0};
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }
  // The attribute's values by tuple, "NULL" for none.
  std::vector<std::string> values(AID att) { return columnTexts(att, kRows); }
  // One node over column att (and a constant second parameter when slot is
  // set): open, fetch, the result attribute's values, close.
  std::vector<std::string> compute(int64_t oper, int64_t type, uint64_t dom, AID att, int64_t ctype = 0,
                                   const std::string& slot = "") {
    QepKit kit;
    const int64_t n = slot.empty() ? 1 : 2;
    qepNode* node = exprNode(kit, oper, type, dom, n, result_);
    qepNexprso* r = node->op.pstNexprso;
    r->astParams()[0] = {0, 0, 0, kit.word(att), nullptr};
    if (n == 2) r->astParams()[1] = {QEP_EXPR_CONSTANT, kit.constant(ctype, slot), ctype, 0, nullptr};
    QepRun run(&env_, kit, node);
    std::vector<std::string> got;
    EXPECT_EQ(failure([&] {
                run.open();
                run.so()->sOp = QEPFETCH;
                // Opening has already walked the plan, so the current node is set back to the root
                // before the fetch pass starts.
                run.so()->pstCurNode = run.so()->pstRoot;
                qepTraverse(&env_, run.so());
                uint64_t res;
                // The node leaves the id of its result attribute in the run's thread area; it is
                // copied out and read before the plan is closed.
                memcpy(&res, run.thr() + r->lResltAttOff, 8);
                got = values(res);
              }),
              "");
    // Close has its own check, so it runs even when opening or fetching raised.
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
    return got;
  }
  AID a_ = 0, s_ = 0;
  RID result_ = 0;
};

TEST_F(ExprEngine, EngineExpressionsGiveTheValuesSqlGives) {
  using V = std::vector<std::string>;
  // Adding 1 to 1, 2, NULL and 5 gives 2, 3, NULL and 6.
  EXPECT_EQ(compute(578, integerT, TEMP_DOM_INTEGER, a_, integerT, intSlot(1)), (V{"2", "3", "NULL", "6"}));
  // The number domain keeps canonical texts; the scale is the delivery's.
  EXPECT_EQ(compute(580, decimalT | (10 << 8) | 2, TEMP_DOM_NUMSTR, a_, double_floatT, doubleSlot(2.5)),
            (V{"2.5", "5", "NULL", "12.5"}));
  // Character values are stored without their trailing blanks.
  EXPECT_EQ(compute(576, kChar8, TEMP_DOM_NATIVE, s_), (V{"AB", " X", "NULL", "HI"}));
  // Here the blank is the second parameter and goes from both ends, so " x " becomes "x", while
  // the capitals above keep the leading blank.
  EXPECT_EQ(compute(597, kChar8, TEMP_DOM_NATIVE, s_, characterT | 1, charSlot(characterT | 1, " ")),
            (V{"ab", "x", "NULL", "Hi"}));
}

TEST_F(ExprEngine, ThePipelineLoadsRealRows) {
  std::vector<std::string> got;
  ASSERT_EQ(failure([&] {
              const AID res = qep_rel_create_att(&env_, result_, TEMP_DOM_NATIVE, REL_ATT_NORMAL);
              // The pipeline wants columns, so the id is followed from the attribute to its domain
              // and on to that domain's column.
              const CID sdom = qep_rel_info(&env_, qep_rel_info(&env_, s_, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
              const qepRowCol col{qep_rel_info(&env_, s_, WHAT_ATT_REL_COLS), sdom, static_cast<uint64_t>(utlGetDispSize(kChar8))};
              const CID dst = qep_rel_info(&env_, res, WHAT_ATT_REL_COLS);
              const CID ddom = qep_rel_info(&env_, qep_rel_info(&env_, res, WHAT_ATT_REL_DOMS), WHAT_DOM_REL_COLS);
              qepRowRun(&env_, qepRowJob{&col, 1, 0, dst, ddom, 16, 0, false, false, upper, nullptr});
              got = values(res);
            }),
            "");
  EXPECT_EQ(got, (std::vector<std::string>{"AB", " X", "NULL", "HI"}));
}

}  // namespace
}  // namespace qepexpr_engine_test
