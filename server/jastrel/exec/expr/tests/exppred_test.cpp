// Predicate evaluation over stored trees built node by node: the
// connectives, ranges, the unsupported forms, conditions as roots of
// expEvalExpression, the division-by-zero NULL, and constant folding.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/wdbtype.h"

namespace exppred_test {

namespace {

// The comparison codes shared by predicate nodes, PVCOMPV nodes and the folding calls.
constexpr int64_t EQ = 5, GT = 6, LT = 7;

// Fixture whose helpers allocate nodes from one NodeBuilder and join them with link, so a test
// writes a tree as nested calls. truth evaluates a condition, and raised turns an exception into
// its code.
class Pred : public RequestTest {
 protected:
  // The base SetUp comes first because the builder is given env_. The environment then points at
  // the members user_ and diag_, which last as long as the fixture, so a test can change a setting
  // through user_ directly.
  void SetUp() override {
    RequestTest::SetUp();
    b = std::make_unique<NodeBuilder>(&env_, 4096);
    env_.xactive = &user_;
    env_.curdb = -1;
    user_.pstDiag = &diag_;
    user_.precision = 15;
  }
  const char* c(const XLONG* n) { return reinterpret_cast<const char*>(n); }
  XLONG* pcon(int64_t type, const void* bytes, size_t size, bool isNull = false) {
    // The extra word covers a type size that is not a multiple of 8.
    XLONG* k = b->node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    k[semPCON_isnull] = isNull;
    // A NULL constant passes size 0 and no bytes, so the copy must be skipped.
    if (size) memcpy(k + semPCON_value, bytes, size);
    return k;
  }
  XLONG* integer(int64_t v) { return pcon(integerT, &v, 8); }
  XLONG* nullInt() { return pcon(integerT, nullptr, 0, true); }
  // The length travels in the type word, so no terminator is copied.
  XLONG* text(const char* s) { return pcon(characterT | static_cast<int64_t>(strlen(s)), s, strlen(s)); }
  XLONG* dec(const char* t) {
    CNUM v[XCNUM_LEN] = {};
    EXPECT_EQ(asc2ctml(v, t), 0u);
    return pcon(0x10000A02, v, 28);
  }
  XLONG* binary(int64_t op, const void* l, const void* r) {
    XLONG* f = b->node(semBINARY_FUNC, 5);
    f[0] = op;
    b->link(f, 1, l);
    b->link(f, 2, r);
    // The type is fixed, which suits the callers here: they all pass operands built by dec.
    f[semBINARY_FUNC_origType1] = 0x10000A02;
    return f;
  }
  XLONG* header(const void* e, int64_t type, int64_t resOffset = 0) {
    XLONG* h = b->node(semPSM_EXPR);
    h[semPSM_EXPR_dataType] = type;
    // The offset matters when a thread is passed, as in OperandsIntoTheirThreadBuffers, where it
    // names the slot that receives the value.
    h[optPSM_EXPR_resOffset] = resOffset;
    b->link(h, semPSM_EXPR_rpExpr, e);
    return h;
  }
  XLONG* pred(const void* l, int64_t op, const void* r, int64_t param = 0) {
    XLONG* p = b->node(semPREDEXPR);
    p[0] = semTAG_PREDEXPR;
    b->link(p, 1, l);
    b->link(p, 2, r);
    p[semPREDEXPR_op] = op;
    // In spite of the field's name, the value set here acts as the collation of a comparison.
    p[semPREDEXPR_kindOfJoin] = param;
    return p;
  }
  // A node with nothing but its tag, enough for the constant conditions and for the forms that are
  // refused.
  XLONG* tag(int64_t t) {
    XLONG* n = b->node(semPNOT);
    n[0] = t;
    return n;
  }
  XLONG* all(std::vector<const XLONG*> items) {
    // The items take consecutive words from semPANDN_rpFirst, so the node is sized by their
    // number.
    XLONG* a = b->node(semPANDN, semPANDN_rpFirst + static_cast<int64_t>(items.size()));
    a[0] = semTAG_AND;
    a[semPANDN_nItems] = static_cast<int64_t>(items.size());
    for (size_t i = 0; i < items.size(); ++i) b->link(a, semPANDN_rpFirst + static_cast<int64_t>(i), items[i]);
    return a;
  }
  XLONG* any(const XLONG* l, const XLONG* r) {
    XLONG* o = b->node(semPOR);
    o[0] = semTAG_OR;
    b->link(o, 1, l);
    b->link(o, 2, r);
    return o;
  }
  XLONG* negate(const XLONG* e) {
    XLONG* n = b->node(semPNOT);
    n[0] = semTAG_NOT;
    b->link(n, semPNOT_rpExpr, e);
    return n;
  }
  XLONG* range(const XLONG* col, const XLONG* lo, const XLONG* hi, int64_t flags) {
    XLONG* r = b->node(semPREDRANGE);
    r[0] = semTAG_PREDRANGE;
    b->link(r, semPREDRANGE_rpCol, col);
    // The -1 marks a range over an expression; Ranges puts a real type here to get the column
    // form.
    r[semPREDRANGE_dataType] = -1;
    if (lo) b->link(r, semPREDRANGE_rpLoValue, lo);
    if (hi) b->link(r, semPREDRANGE_rpHiValue, hi);
    r[semPREDRANGE_flags] = flags;
    return r;
  }
  int64_t truth(const XLONG* p, void* thread = nullptr) { return expProcessBoolean(&env_, c(p), thread); }
  // The raised code, 0 when nothing was raised.
  int64_t raised(const std::function<void()>& body) {
    int64_t code = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st, body,
        [&](excStatus_t& s) {
          // The code is reached through peType, so it has to be read before that pointer is
          // cleared.
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    return code;
  }
  userctrl user_{};
  diagHeader diag_{};
  std::unique_ptr<NodeBuilder> b;
};

TEST_F(Pred, ConnectiveTables) {
  // The trees below show 1 as true, 0 as false and 2 as unknown. The tables depend on operand
  // order: 0 AND 3 is 0, but 3 AND 0 is 3, so both orders of each pair are checked.
  const int64_t values[] = {1, 0, 2, 3, -4};
  // Rows: left; columns: right in the order of values.
  const int64_t andTable[5][5] = {
      {1, 0, 2, 3, -4}, {0, 0, 0, 0, 0}, {2, 0, 2, 3, -4}, {3, 3, 3, 3, 3}, {-4, -4, -4, -4, -4}};
  const int64_t orTable[5][5] = {
      {1, 1, 1, 1, 1}, {1, 0, 2, 0, 0}, {1, 2, 2, 2, 0}, {1, 0, 2, 3, 0}, {1, 0, 0, 0, 0}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(expTruthAnd(values[i], values[j]), andTable[i][j]) << values[i] << " AND " << values[j];
      EXPECT_EQ(expTruthOr(values[i], values[j]), orTable[i][j]) << values[i] << " OR " << values[j];
    }
  // NOT is not its own inverse for every value: 3 becomes 1, and a second NOT gives 0. Unknown and
  // -4 stay as they are.
  const int64_t notTable[5] = {0, 1, 2, 1, -4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expTruthNot(values[i]), notTable[i]) << values[i];
}

// The connectives over trees: what is evaluated, and the constants.
TEST_F(Pred, TreesOfComparisons) {
  const XLONG* yes = tag(1304);
  const XLONG* no = tag(1305);
  const XLONG* unknown = pred(nullInt(), EQ, integer(1));
  // An operand that must not run: text match raises.
  const XLONG* poison = pred(text("a"), 19, text("a"));
  EXPECT_EQ(truth(yes), 1);
  EXPECT_EQ(truth(no), 0);
  EXPECT_EQ(truth(all({yes, unknown})), 2);
  // The unknown operand does not end the evaluation but the false one does, before poison is
  // reached.
  EXPECT_EQ(truth(all({unknown, no, poison})), 0);
  EXPECT_EQ(truth(all({yes, yes})), 1);
  EXPECT_EQ(truth(any(unknown, no)), 2);
  EXPECT_EQ(truth(any(yes, poison)), 1);
  EXPECT_EQ(truth(any(no, no)), 0);
  EXPECT_EQ(truth(negate(unknown)), 2);
  EXPECT_EQ(truth(negate(no)), 1);
  // A false left side leaves the OR undecided, so poison runs. This also proves that it really
  // raises, on which the two short-circuit checks rest.
  EXPECT_EQ(raised([&] { truth(any(no, poison)); }), -64);
  // Operands through expression headers, evaluated into the call heap.
  EXPECT_EQ(truth(pred(header(binary(51, dec("1.5"), dec("2")), 0x10000A02), GT, header(integer(3), integerT))), 1);
  // The parameter is the collation code.
  EXPECT_EQ(truth(pred(text("abc"), EQ, text("ABC"), 170)), 1);
  EXPECT_EQ(truth(pred(text("abc"), EQ, text("ABC"), 0)), 0);
}

TEST_F(Pred, Ranges) {
  const XLONG* lo = integer(10);
  const XLONG* hi = integer(20);
  struct Case {
    int64_t flags;
    int64_t value;
    int64_t want;
  };
  // Every combination of the four flags at the edges and inside.
  for (int64_t flags = 0; flags < 16; ++flags) {
    // Spreads the four loop bits over the flag bits: 0x4 includes the low bound, 0x8 drops it,
    // 0x40 includes the high bound and 0x80 drops it. Loop value 5 gives 0x44, the closed range 10
    // to 20.
    const int64_t f = (flags & 1 ? 0x4 : 0) | (flags & 2 ? 0x8 : 0) | (flags & 4 ? 0x40 : 0) | (flags & 8 ? 0x80 : 0);
    for (int64_t v : {9, 10, 15, 20, 21}) {
      const bool lowOk = (f & 0x8) || v > 10 || ((f & 0x4) && v == 10);
      const bool highOk = (f & 0x80) || v < 20 || ((f & 0x40) && v == 20);
      EXPECT_EQ(truth(range(integer(v), lo, hi, f)), lowOk && highOk ? 1 : 0) << "flags " << f << " value " << v;
    }
    // With both bounds dropped nothing is compared, so even NULL is in the range; with one bound
    // left the answer is unknown.
    const bool open = (f & 0x8) && (f & 0x80);
    EXPECT_EQ(truth(range(nullInt(), lo, hi, f)), open ? 1 : 2) << "NULL under flags " << f;
  }
  // One node as both bounds: equality.
  EXPECT_EQ(truth(range(integer(10), lo, lo, 0x44)), 1);
  EXPECT_EQ(truth(range(integer(11), lo, lo, 0x44)), 0);
  // Exclusive bounds of 10 and 10 would admit nothing, yet 10 matches: when both links lead to the
  // same node, the flags for inclusion do not count.
  EXPECT_EQ(truth(range(integer(10), lo, lo, 0x00)), 1);
  // Bounds of another type: the comparison type.
  EXPECT_EQ(truth(range(integer(10), dec("9.99"), dec("10.01"), 0)), 1);
  // A column range is the executor's.
  XLONG* column = range(integer(1), lo, hi, 0);
  column[semPREDRANGE_dataType] = integerT;
  EXPECT_EQ(raised([&] { truth(column); }), -64);
  EXPECT_EQ(standinLastCond().text, "column reference in a value expression");
}

TEST_F(Pred, UnsupportedForms) {
  struct Case {
    int64_t tag;
    const char* sqlstate;
    const char* text;
  } cases[] = {{1006, "0A000", "subqueries"}, {2201, "0A000", "subqueries"}, {1067, "50000", "expression in constant list"}};
  for (const Case& k : cases) {
    // These nodes have no operands, so the refusal must rest on the tag alone.
    EXPECT_EQ(raised([&] { truth(tag(k.tag)); }), -64) << k.tag;
    EXPECT_EQ(standinLastCond().sqlstate, k.sqlstate);
    EXPECT_EQ(standinLastCond().text, k.text);
  }
}

// Host-variable slots in thread memory: PVCOMPV, and a condition as the
// root of expEvalExpression with its truth in the result word.
TEST_F(Pred, RoutineConditions) {
  alignas(8) char thread[64] = {};
  // Writes one slot, the null word at the offset and the value 8 bytes on, which is why the slots
  // lie 16 apart.
  const auto put = [&](int at, int64_t v, bool isNull = false) {
    const int64_t n = isNull;
    memcpy(thread + at, &n, 8);
    memcpy(thread + at + 8, &v, 8);
  };
  auto compare = [&](int left, int64_t op, int right) {
    XLONG* p = b->node(semPVCOMPV);
    p[0] = semTAG_PVCOMPV;
    // Left and right are byte offsets into thread memory here, not links to nodes, whatever their
    // names suggest.
    p[semPVCOMPV_rpLeft] = left;
    p[semPVCOMPV_rpRight] = right;
    p[semPVCOMPV_op] = op;
    p[semPVCOMPV_dataType] = integerT;
    return p;
  };
  const XLONG* condition = all({compare(0, GT, 16), compare(32, LT, 48)});  // a > 5 AND b < 10
  struct Case {
    int64_t a, b;
    bool bNull;
    int64_t want;
  } cases[] = {{6, 9, false, 1}, {5, 9, false, 0}, {6, 10, false, 0}, {6, 0, true, 2}};
  for (const Case& k : cases) {
    // All four slots are written again for every case, so a null word from one case cannot carry
    // over into another. In the last case 6 > 5 is true and the NULL comparison unknown, so the
    // AND gives 2.
    put(0, k.a);
    put(16, 5);
    put(32, k.b, k.bNull);
    put(48, 10);
    // Starts at -1, which is no truth value, so a result that was not stored would show. The
    // condition fills a single word, with no null word before it.
    int64_t word = -1;
    EXPECT_EQ(expEvalExpression(&env_, c(condition), reinterpret_cast<char*>(&word), thread), 0);
    EXPECT_EQ(word, k.want) << k.a << " " << k.b;
  }
}

// The thread buffer a PSM_EXPR names takes its value when there is a thread.
TEST_F(Pred, OperandsIntoTheirThreadBuffers) {
  alignas(8) char thread[64] = {};
  const XLONG* h = header(integer(42), integerT, 24);
  const char* slot = nullptr;
  int64_t type = 0;
  expProcessValue(&env_, c(h), thread, &slot, &type);
  // The returned pointer leads into the thread buffer itself, so the value is found at 24 + 8 =
  // 32.
  EXPECT_EQ(slot, thread + 24);
  EXPECT_EQ(type, integerT);
  int64_t v = 0;
  memcpy(&v, thread + 32, 8);
  EXPECT_EQ(v, 42);
}

// With lAlterDivision a quotient by zero is NULL and no error: CASE WHEN
// a/0 > 1 THEN 'x' ELSE 'y' takes the ELSE, its condition being unknown.
TEST_F(Pred, DivisionByZeroAsNullIsUnknownNotAnError) {
  user_.lAlterDivision = 1;
  const XLONG* quotient = header(binary(54, dec("1"), dec("0")), 0x10000A02);
  EXPECT_EQ(truth(pred(quotient, GT, integer(1))), 2);
  EXPECT_EQ(env_.error, 0);
  // NOT of unknown is still unknown, so negating the test does not make a division by zero true.
  EXPECT_EQ(truth(negate(pred(quotient, GT, integer(1)))), 2);
  // The same tree is evaluated again after the switch, which shows that the setting is read during
  // evaluation and not fixed when the tree is built.
  user_.lAlterDivision = 0;
  EXPECT_EQ(raised([&] { truth(pred(quotient, GT, integer(1))); }), -194);
  EXPECT_EQ(standinLastCond().sqlstate, "22012");
}

TEST_F(Pred, ConstantFolding) {
  auto list = [&](std::vector<const XLONG*> values) {
    XLONG* head = nullptr;
    XLONG* last = nullptr;
    for (const XLONG* v : values) {
      XLONG* e = b->node(semPROJCON, 9);
      e[0] = semTAG_PROJCON;
      // A null entry leaves the expression unlinked, and folding reports such an element as a
      // parameter marker.
      if (v) b->link(e, semPROJCON_rpExpr, v);
      if (last)
        b->link(last, semPROJNODE_next, e);
      else
        head = e;
      last = e;
    }
    return head;
  };
  auto fold = [&](int64_t op, const XLONG* l, const XLONG* r, int64_t parm = 0) {
    return expTwoConstRelopFolding(&env_, op, c(l), c(r), parm);
  };
  // Code 1056 is true when the value is in the list, 1057 when it is in none of the elements.
  EXPECT_EQ(fold(1056, integer(1), list({integer(2), integer(1)})), 1);
  EXPECT_EQ(fold(1056, integer(4), list({integer(2), integer(1)})), 0);
  EXPECT_EQ(fold(1057, integer(1), list({integer(2), integer(3)})), 1);
  EXPECT_EQ(fold(1057, integer(1), list({integer(1), integer(3)})), 0);
  // The list on the left is exchanged.
  EXPECT_EQ(fold(1056, list({dec("2.00"), dec("1.00")}), integer(1)), 1);
  // NULL in the list: never true.
  EXPECT_EQ(fold(1056, integer(1), list({nullInt()})), 0);
  // 1 differs from 2, but against NULL the answer is unknown, and folding reports that as 0.
  EXPECT_EQ(fold(1057, integer(1), list({nullInt(), integer(2)})), 0);
  // The first element does not match, so the search goes on to the unlinked one and raises.
  EXPECT_EQ(raised([&] { fold(1056, integer(1), list({integer(2), nullptr})); }), -136);
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(standinLastCond().text, "Unsupported use of parameter marker");
  // The plain form, through expression headers and constants alike.
  EXPECT_EQ(fold(LT, header(integer(1), integerT), integer(2)), 1);
  EXPECT_EQ(fold(EQ, text("abc"), text("ABC"), 170), 1);
  // Folding gives 0 here, where truth gives 2 for a comparison with NULL; a caller cannot tell
  // unknown from false by this result.
  EXPECT_EQ(fold(EQ, nullInt(), integer(2)), 0);
  EXPECT_EQ(raised([&] { fold(EQ, integer(1), text("1")); }), -11);
  EXPECT_EQ(standinLastCond().sqlstate, "22500");
  EXPECT_EQ(standinLastCond().text, "type mismatch");
  // The type check reaches the elements of a list too, with the same code as the plain comparison.
  EXPECT_EQ(raised([&] { fold(1056, integer(1), list({text("1")})); }), -11);
}

}  // namespace

}  // namespace exppred_test
