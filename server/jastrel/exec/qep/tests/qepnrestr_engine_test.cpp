// The restriction node over the real engine: a fresh database, a table
// x INTEGER holding 1, 2, NULL, 1, 3, NULL, and restrictions by table of
// operators, NULL values and values the integer domain cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/exec/qep/tests/qep_engine_fixture.h"
#include "server/jastrel/exec/qep/tests/qep_slots.h"

namespace {

// Each test fills a table through the engine's own calls, builds a single restriction node in a
// QepKit and lets expectRows open, fetch and close it. Rows are compared as tuple numbers, which
// follow the order of insertion, so changing that order changes the expected sets. Values travel
// as slots, with a NULL indicator in front and the value after it. Failures are compared as text,
// where an empty string means that nothing was raised.
constexpr ARG kIntegers = 164, kCharacters = 169;
constexpr WdbDataType kVar20 = varcharT | 20;
constexpr ARG kValueList = 273, kInsertValues = 466;

// The slot has the indicator in its first 8 bytes, left 0 for not NULL, the length in the next 4
// and the text from byte 12. For "a_b" that is 3 at byte 8 and the letters in bytes 12 to 14. The
// text must fit the 20 characters of kVar20, as nothing here cuts it.
std::string varSlot(const std::string& text) {
  std::string s(static_cast<size_t>(qepValueSlotSize(kVar20)), '\0');
  const auto n = static_cast<int32_t>(text.size());
  memcpy(s.data() + 8, &n, 4);
  memcpy(s.data() + 12, text.data(), text.size());
  return s;
}

using qep_test::doubleSlot;
using qep_test::intSlot;

class RestrEngine : public qep_test::QepEngineTest {
 protected:
  void SetUp() override {
    QepEngineTest::SetUp();
    // An assertion, because without the six rows no expected set below means anything.
    ASSERT_EQ(failure([&] {
                const DID ints = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
                rel_ = al_rel_create_rel(&env_, REL_CREATE_SQL);
                att_ = al_rel_create_att(&env_, rel_, ints, REL_ATT_NORMAL);
                // The casts give the list a single element type; a bare nullptr beside the
                // pointers would not compile.
                for (const int64_t* v : {&one, &two, static_cast<const int64_t*>(nullptr), &one, &three,
                                         static_cast<const int64_t*>(nullptr)})
                  insert(v);
              }),
              "");
  }
  void insert(const int64_t* v) { insert(att_, integerT, v ? intSlot(false, *v) : std::string()); }
  // One row of the attribute's relation; an empty slot is NULL.
  void insert(AID att, WdbDataType type, const std::string& slot) {
    // Stays 0 for a NULL row: no value is entered in the domain and the pair is stored with entity
    // 0.
    EID e = 0;
    if (!slot.empty()) {
      char text[64] = {};
      // The engine takes values as text, so the slot is converted first. Entering the text in the
      // domain's column returns the entity id that the row then refers to.
      const int64_t n = utlQlVal2N(&env_, type, text, slot.data());
      const DID dom = al_rel_info(&env_, att, WHAT_ATT_REL_DOMS);
      VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
      e = al_dom_ent1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &val);
    }
    // Words instead of bytes give the structure its alignment, and the size is rounded up to whole
    // words so that the tail fits.
    std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    p->argc = 1;
    p->what = kValueList;
    p->pairs[0] = RPAIR{att, e, 0, 0, 0, 0};
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }
  // The tuples of the result selector.
  std::set<TID> tuples(uint64_t sel) {
    std::set<TID> out;
    // A selector is read through its mask column, where a nonzero entity means that the tuple is
    // selected. Sixteen tuples are more than either table holds.
    const CID col = qep_rel_info(&env_, sel, WHAT_SEL_MASK);
    for (TID t = 1; t <= 16; t++)
      if (al_col_ent1(&env_, col, t) != 0) out.insert(t);
    return out;
  }

  // Runs the plan of the restriction node (open, fetch, close): its rows,
  // or the failure.
  void expectRows(QepKit& kit, qepNode* node, const std::set<TID>& rows, const char* fails) {
    QepRun run(&env_, kit, node);
    std::set<TID> got;
    const std::string failed = failure([&] {
      run.open();
      // The fetch starts by hand: the operation is set and the current node put back on the root
      // before the plan is traversed.
      run.so()->sOp = QEPFETCH;
      run.so()->pstCurNode = run.so()->pstRoot;
      qepTraverse(&env_, run.so());
      uint64_t sel;
      // The selector is read before the close, which gives the result back. After a failed fetch
      // this line is not reached.
      memcpy(&sel, run.thr() + node->op.pstNrso->lResSel, 8);
      got = tuples(sel);
    });
    EXPECT_EQ(failed, fails ? fails : "");
    if (!fails) {
      EXPECT_EQ(got, rows);
    }
    // The close has to succeed after a failed fetch as well, or the node would keep what it had
    // created.
    EXPECT_EQ(failure([&] { run.close(); }), "");
    EXPECT_TRUE(run.brokenCanaries().empty());
  }

  static constexpr int64_t one = 1, two = 2, three = 3;
  RID rel_ = 0;
  AID att_ = 0;
};

TEST_F(RestrEngine, OperatorsAndNullsSelectWhatSqlSelects) {
  struct Value {
    bool host;
    int64_t type;
    std::string slot;
  };
  struct Case {
    const char* what;
    int64_t oper;
    int64_t flag;
    std::vector<Value> values;
    std::set<TID> rows;  // tuples 1..6 hold 1, 2, NULL, 1, 3, NULL
    const char* fails;
    bool input;  // the table's relation id as input
  };
  // NULL comes in through a host variable, with its indicator set; the value behind it is not
  // meant to count.
  const Value null{true, integerT, intSlot(true, 0)};
  auto c = [](int64_t v) { return Value{false, integerT, intSlot(false, v)}; };
  // Three cases are easily confused. NOT x = 1 takes the matches 1 and 4 from all rows, so the
  // NULL rows 3 and 6 remain: 2, 3, 5, 6. NOT IN (1) leaves the NULL rows out: 2, 5. NOT IN with a
  // NULL in its list selects nothing, while IN just passes over the NULL. For 2.5 no integer is
  // equal, but the 3 in tuple 5 is greater.
  const Case cases[] = {
      {"x = 1", QEP_NR_EQ, 0, {c(1)}, {1, 4}, nullptr, false},
      {"x < 2", QEP_NR_LT, 0, {c(2)}, {1, 4}, nullptr, false},
      {"x >= 2 over the table's mask", QEP_NR_GE, 0, {c(2)}, {2, 5}, nullptr, true},
      {"x = ? NULL", QEP_NR_EQ, 0, {null}, {3, 6}, nullptr, false},
      {"x <> ? NULL", QEP_NR_NE, 0, {null}, {1, 2, 4, 5}, nullptr, false},
      {"x < ? NULL", QEP_NR_LT, 0, {null}, {}, "-86 bad NULL Pred op", false},
      {"x <= ? NULL", QEP_NR_LE, 0, {null}, {3, 6}, nullptr, false},
      {"x >= ? NULL", QEP_NR_GE, 0, {null}, {3, 6}, nullptr, false},
      {"x IN (1, 3)", QEP_NR_IN, 0, {c(1), c(3)}, {1, 4, 5}, nullptr, false},
      {"x IN (1, NULL)", QEP_NR_IN, 0, {c(1), null}, {1, 4}, nullptr, false},
      {"x NOT IN (1) (bit 5)", QEP_NR_IN, QEP_NR_NOT_AMONG, {c(1)}, {2, 5}, nullptr, false},
      {"x NOT IN (1, 3)", QEP_NR_NOTIN, 0, {c(1), c(3)}, {2}, nullptr, false},
      {"x NOT IN (1, NULL)", QEP_NR_NOTIN, QEP_NR_NOT_AMONG, {c(1), null}, {}, nullptr, false},
      {"NOT x = 1", QEP_NR_EQ, QEP_NR_NEGATE, {c(1)}, {2, 3, 5, 6}, nullptr, false},
      {"x = 2.5", QEP_NR_EQ, 0, {{false, double_floatT, doubleSlot(2.5)}}, {}, nullptr, false},
      {"x > 2.5", QEP_NR_GT, 0, {{false, double_floatT, doubleSlot(2.5)}}, {5}, nullptr, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QepKit kit;
    const auto n = static_cast<int64_t>(k.values.size());
    // The value entries lie directly behind the fixed part of the node, so its size has to include
    // all n of them.
    qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + n * sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = k.oper;
    r->sFlag = k.flag;
    r->lThread = kit.state(14, 0);
    r->lAttOff = kit.word(att_);
    r->lResSel = kit.word();
    // Without an input the offset stays unset and the node works on the whole column.
    if (k.input) r->lSelOff = kit.word(rel_);
    r->sNumVals = n;
    for (int64_t i = 0; i < n; i++) {
      const Value& v = k.values[static_cast<size_t>(i)];
      // Host values and constants live in different areas, so the kind stored in the entry has to
      // agree with where the offset came from.
      const int64_t off = v.host ? kit.hostVar(v.type, v.slot) : kit.constant(v.type, v.slot);
      r->astVals()[i] = {v.host ? QEP_NRV_HOSTVAR : QEP_NRV_CONSTANT, v.type, off};
    }
    expectRows(kit, node, k.rows, k.fails);
  }
}

TEST_F(RestrEngine, LikePatternsFromHostValuesMatchWithTheirEscape) {
  AID name = 0;
  ASSERT_EQ(failure([&] {
              const DID chars = al_rel_create_dom(&env_, kCharacters, REL_CREATE_SQL);
              const RID rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
              name = al_rel_create_att(&env_, rel, chars, REL_ATT_NORMAL);
              // The NULL is tuple 4 and shows up in no expected set, not even for NOT LIKE.
              for (const char* v : {"a_b", "axb", "abc", static_cast<const char*>(nullptr), "cab"})
                insert(name, kVar20, v ? varSlot(v) : std::string());
            }),
            "");
  struct Case {
    int64_t oper;
    const char* pattern;
    std::set<TID> rows;  // a_b, axb, abc, NULL, cab
    const char* fails;
  };
  // With the escape, a\_b matches only the literal a_b; without it the underscore also lets axb
  // in. An escape before an ordinary character fails with -20, and the message is the pattern from
  // that character on, here "xb".
  const Case cases[] = {
      {QEP_NR_LIKE, "a\\_b", {1}, nullptr},
      {QEP_NR_LIKE, "a_b", {1, 2}, nullptr},
      {QEP_NR_LIKE, "a%", {1, 2, 3}, nullptr},
      {QEP_NR_LIKE, "%b", {1, 2, 5}, nullptr},
      {QEP_NR_NOTLIKE, "a%", {5}, nullptr},
      {QEP_NR_LIKE, "a\\xb", {}, "-20 xb"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pattern);
    QepKit kit;
    qepNode* node = kit.node(QEP_OP_RESTR, static_cast<int64_t>(sizeof(qepNrso) + sizeof(qepNrvals)));
    qepNrso* r = node->op.pstNrso;
    r->lOper = k.oper;
    // The escape character travels in the second byte of the flag word, above the flag bits.
    r->sFlag = '\\' << 8;
    r->lThread = kit.state(14, 0);
    r->lAttOff = kit.word(name);
    r->lResSel = kit.word();
    r->sNumVals = 1;
    r->astVals()[0] = {QEP_NRV_HOSTVAR, kVar20, kit.hostVar(kVar20, varSlot(k.pattern))};
    expectRows(kit, node, k.rows, k.fails);
  }
}

}  // namespace
