// Predicate simplification: constants, folding, identities and the rule
// tables on hand-built trees, and whole statements through the parser,
// analysis and the rewrite driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/corvane/tests/dictionary_entries.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// The number lies apart from the catalog's tables, 10 to 23, and from the view ids 40 to 49 that
// storeCatalogViews uses. NUMS is registered for this fixture alone, so a statement over it cannot
// be analysed by a test that has only the QueryCatalog tables.
constexpr int64_t NUMS = 62;
constexpr WdbDataType kDec = semMakeDecimal(10, 2);

// There are two ways into the code under test. Hand-built nodes live in mob_ and go straight to
// one arith function together with info_. SQL text goes through analyse, which makes a new
// sem_.Mob for the statement and runs the whole driver. Both end in the same short text, made by
// text and predText, so an expected result can be read as an expression instead of as node words.
class Arith : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    // The base fixture's value 2 does no rewriting. Adding bit 1 turns it on, and where, one and
    // the golden tests here depend on that, for otherwise they would see the tree as analysis
    // built it. It must follow the base SetUp and precede the first analyse.
    flags_ = 3;
    ddFakeAddTable(&env_, "SALES", "NUMS", 'B', NUMS, 0);
    const struct {
      const char* name;
      WdbDataType type;
    } cols[] = {{"A", integerT}, {"B", integerT}, {"C", integerT}, {"D", kDec},
                {"E", kDec},     {"U", unsignedT}, {"S", smallintT}, {"F", double_floatT}};
    int64_t aid = 9100;
    // Domain ids follow the catalog's own scheme, 200 plus the top byte of the type code, and the
    // flags are the default that registerCatalog uses, so the columns look to analysis like the
    // others. The attribute ids run from 9101, clear of those registerCatalog counts up from 1001.
    for (const auto& c : cols) ddFakeAddTypedColumn(&env_, NUMS, 0, c.name, c.type, 200 + (c.type >> 24), ++aid, 0x3);
    fakeReset();
    fakeSetDictionary(bridge_test::dictionaryDomain, bridge_test::dictionarySchema);
    user_.lIsoLevel = 1001;
    // Hand-built nodes and the nodes that the rules create for them share this object, because
    // info_ carries the same mob_. The nodes are tied together by relative links, which are
    // offsets and not pointers, so a tree has to be followed with semLinked.
    mob_ = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    info_ = semOptimizeInfo{&env_, mob_, false, nullptr, nullptr};
  }
  void TearDown() override {
    // The dictionary callbacks are held outside the fixture and would outlast this test, so they
    // are taken out again.
    fakeSetDictionary(nullptr, nullptr);
    // Several tests raise the trace level and do not lower it themselves, and a failed ASSERT can
    // leave a test early. Resetting it here keeps trace lines out of the tests that follow.
    xTraceLevel = 0;
    QueryCatalog::TearDown();
  }

  // ---- Hand-built nodes
  XLONG* column(const char* name, WdbDataType type) {
    // The node is zeroed, so a hand-built column belongs to table instance 0 until a test sets
    // shInstanceNum. The name and type are whatever the caller gives and are not looked up in
    // NUMS; the caller keeps them in step with the table.
    auto* c = static_cast<semCSTNode_t*>(mobAlloc(&env_, mob_, sizeof(semCSTNode_t)));
    *c = semCSTNode_t{};
    c->tag = 2167;
    std::snprintf(c->ColName, sizeof c->ColName, "%s", name);
    c->stype = type;
    return reinterpret_cast<XLONG*>(c);
  }
  // arithMakeConstNode takes the value through an untyped pointer and reads it by the type, so the
  // variable behind the pointer must have that type's width: two bytes for SMALLINT, eight for
  // UNSIGNED, four for INTEGER. The casts give the branches of the conditional one common pointer
  // type.
  XLONG* integer(int32_t v, WdbDataType type = integerT) {
    XLONG* n = nullptr;
    const int16_t s = static_cast<int16_t>(v);
    const int64_t w = v;
    arithMakeConstNode(&env_, &n, type == smallintT ? static_cast<const void*>(&s)
                                  : type == unsignedT ? static_cast<const void*>(&w)
                                                      : static_cast<const void*>(&v),
                       false, type, mob_);
    return n;
  }
  // The text is first turned into a CNUM and then stored in the given type. The type decides the
  // digits shown later: "1.0" in DECIMAL(3,1) prints as 1.0, and "1.00" in DECIMAL(10,2) as 1.00.
  // A value with too many integer digits for its type raises -213 instead of returning a node.
  XLONG* decimal(const char* text, WdbDataType type) {
    CNUM v[CNUM_LEN] = {};
    EXPECT_EQ(asc2ctml(v, text), 0) << text;
    XLONG* n = nullptr;
    arithMakeConstNode(&env_, &n, v, false, type, mob_);
    return n;
  }
  // For floatT the value is narrowed to four bytes first; with another type the eight-byte double
  // is passed, so the only other type to use here is double_floatT.
  XLONG* real(double v, WdbDataType type) {
    XLONG* n = nullptr;
    const float f = static_cast<float>(v);
    arithMakeConstNode(&env_, &n, type == floatT ? static_cast<const void*>(&f) : static_cast<const void*>(&v), false,
                       type, mob_);
    return n;
  }
  // With the null flag set there is no value to read, so a null pointer is passed; the node still
  // carries its type, which the result type of an operator over it depends on.
  XLONG* nullOf(WdbDataType type) {
    XLONG* n = nullptr;
    arithMakeConstNode(&env_, &n, nullptr, true, type, mob_);
    return n;
  }
  // The operator codes used throughout are 51 for plus, 52 for minus, 53 for times and 54 for
  // divide. The order of arguments is operator, left, right here, but left, right, operator in
  // arithCreateBinary.
  XLONG* op(XLONG o, XLONG* l, XLONG* r) {
    XLONG* n = nullptr;
    arithCreateBinary(&n, l, r, o, &info_);
    return n;
  }
  // A holder whose word 1 links the expression, as an operand wrapper does.
  XLONG* holder(XLONG* e) {
    // A rule may replace the whole expression, and it does so by writing a new link into the word
    // of its parent. The holder plays that parent, so a test must read the result with held(h) and
    // not through the pointer it built. The 48 bytes cleared below are these same six words.
    auto* h = static_cast<XLONG*>(mobAlloc(&env_, mob_, 6 * 8));
    std::memset(h, 0, 48);
    h[0] = semTAG_PSM_EXPR;
    h[semPSM_EXPR_rpExpr] = semLinkWord(h, e, semRelativePtr, nullptr);
    return h;
  }
  static XLONG* held(const XLONG* h) { return semLinked(h, semPSM_EXPR_rpExpr); }

  // ---- Text of an expression: constants as values, operators in parentheses
  static std::string value(const XLONG* c) {
    // The null flag is tested first, since the value words of a NULL constant mean nothing. The
    // form of the text also tells types apart: floats end in E, and decimals show their full
    // scale, so 5 is an integer, 5.0 has scale 1 and 5E is a float. A type not handled below gives
    // an empty text.
    if (c[semPCON_isnull]) return "NULL";
    const auto t = static_cast<WdbDataType>(c[semPCON_type]);
    const char* v = reinterpret_cast<const char*>(&c[semPCON_value]);
    char buf[128] = {};
    if (t == integerT || t == unsignedT) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(c[semPCON_value]));
    if (t == smallintT) {
      int16_t s = 0;
      // A SMALLINT fills only the first two bytes of the value, so it is copied out by its own
      // width; the float cases below do the same with four and eight bytes.
      std::memcpy(&s, v, 2);
      std::snprintf(buf, sizeof buf, "%d", s);
    }
    if (t == floatT) {
      float f = 0;
      std::memcpy(&f, v, 4);
      std::snprintf(buf, sizeof buf, "%gE", static_cast<double>(f));
    }
    if (t == double_floatT) {
      double d = 0;
      std::memcpy(&d, v, 8);
      std::snprintf(buf, sizeof buf, "%gE", d);
    }
    if (TypeType(t) == decimalT) ctml2asc(buf, reinterpret_cast<const CNUM*>(v), 60, semDecScale(t));
    // Leading blanks in the converted number are dropped, so that the text can be compared for
    // equality.
    std::string s = buf;
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
  // Iterative: a sum of 10,000 terms prints on a small stack.
  static std::string text(const XLONG* e) {
    if (!e) return "-";
    if (e[0] == semTAG_PSM_EXPR) return text(semLinked(e, semPSM_EXPR_rpExpr));
    if (e[0] == semTAG_PCON) return value(e);
    if (e[0] == semTAG_CSL) {
      const auto* c = reinterpret_cast<const semCSTNode_t*>(e);
      // The instance number is added only on request, since most tests use one table; with it,
      // column A of the second table in FROM prints as A1.
      return std::string(c->ColName) + (showInstances ? std::to_string(c->shInstanceNum) : "");
    }
    // Whatever is not a column, a constant or one of the four operators prints as a question mark.
    // An aggregate is such a node, which is why a HAVING over max(a) shows up as "? > 3".
    if (e[0] < 51 || e[0] > 54) return "?";
    static const char* ops[] = {" + ", " - ", " * ", " / "};
    return "(" + text(semLinked(e, 1)) + ops[e[0] - 51] + text(semLinked(e, 2)) + ")";
  }
  static std::string predText(const XLONG* p) {
    // The table is indexed by the comparison code, and the codes begin at 5, hence the five empty
    // strings in front. Code 7 gives " < " and code 10 gives " >= ".
    static const char* cmp[] = {"", "", "", "", "", " = ", " > ", " < ", " <> ", " <= ", " >= "};
    if (p[0] == semTAG_PREDRANGE) {  // a comparison of a column with a constant, as range merging leaves it
      // Bit 0x08 means no lower bound and 0x80 no upper bound; 0x04 and 0x40 make the lower and
      // the upper bound inclusive. A range with 0x08 and 0x40 set and the high value 7 prints as
      // "A in (-inf, 7]". A missing bound's link is not followed.
      const XLONG f = p[semPREDRANGE_flags];
      const std::string lo = f & 0x08 ? "(-inf" : (f & 0x04 ? "[" : "(") + text(semLinked(p, semPREDRANGE_rpLoValue));
      const std::string hi = f & 0x80 ? "+inf)" : text(semLinked(p, semPREDRANGE_rpHiValue)) + (f & 0x40 ? "]" : ")");
      return text(semLinked(p, semPREDRANGE_rpCol)) + " in " + lo + ", " + hi;
    }
    // Other kinds of items show only their tag. Two different items of one kind therefore print
    // alike, and a test that uses this can check how many there are but not what they hold.
    if (p[0] != semTAG_PREDEXPR) return "pred " + std::to_string(p[0]);
    return text(semLinked(p, semPREDEXPR_rpLeftExpr)) + cmp[p[semPREDEXPR_op]] +
           text(semLinked(p, semPREDEXPR_rpRightExpr));
  }
  // The WHERE's items after the driver, as text.
  std::vector<std::string> where(const std::string& sql, bool having = false) {
    // Statement errors are reported with EXPECT and an empty list is returned, because a function
    // that returns a value cannot use ASSERT. A caller then fails a second time on the missing
    // items.
    Analysis a = analyse(sql);
    EXPECT_EQ(a.raised, 0) << sql << ": " << a.message;
    std::vector<std::string> out;
    if (!a.query) return out;
    const XLONG* w = semLinked(a.query, having ? semQUERY_rpHaving : semQUERY_rpWhere);
    if (!w) return out;
    // A single predicate hangs directly below the clause, and an AND node is there only for two
    // items or more, so both shapes have to be read. The items of an AND are links in consecutive
    // words from semPANDN_rpFirst on.
    if (w[0] != semTAG_AND) return {predText(w)};
    for (int64_t i = 0; i < w[semPANDN_nItems]; ++i) out.push_back(predText(semLinked(w, semPANDN_rpFirst + i)));
    return out;
  }
  std::string one(const std::string& sql) {
    auto v = where(sql);
    // A clause with no item, or with several, comes back as "items 0" or "items 2", which matches
    // no expected expression, so a predicate that was dropped or split fails the comparison of
    // texts.
    return v.size() == 1 ? v[0] : "items " + std::to_string(v.size());
  }

  MOB mob_ = nullptr;
  semOptimizeInfo info_{};
  // Columns printed with their table instance number.
  static inline bool showInstances = false;
};

// ---- Constants ------------------------------------------------------------------------

TEST_F(Arith, ConstantLayoutsAndValueClasses) {
  XLONG* i = integer(-5);
  EXPECT_EQ(i[semPCON_value], -5);  // sign-extended to 8 bytes
  XLONG* d = nullptr;
  const int32_t one = 1;
  ASSERT_TRUE(arithMakeConstNode(&env_, &d, &one, false, semMakeDecimal(2, 2), mob_));
  EXPECT_EQ(d[semPCON_type], semMakeDecimal(2, 2));
  EXPECT_EQ(value(d), "1.00");
  XLONG* m = nullptr;
  ASSERT_TRUE(arithMakeSignedOne(&env_, &m, -1, semMakeDecimal(3, 3), mob_));
  EXPECT_EQ(value(m), "-1.000");
  EXPECT_EQ(nullOf(integerT)[semPCON_isnull], 1);

  // The classes are 5 for zero, 6 for one, 7 for a negative value and 0 for nothing special. NULL
  // has to give 0: were it taken for a zero, x + NULL would be reduced to x. The same classes hold
  // across integer, decimal and float types, and a column or a null pointer is accepted and gives
  // 0.
  const struct {
    XLONG* node;
    int64_t want;
  } cases[] = {
      {decimal("-0.5", semMakeDecimal(3, 1)), 7}, {decimal("1.0", semMakeDecimal(3, 1)), 6},
      {integer(0), 5},                            {integer(2), 0},
      {nullOf(integerT), 0},                      {real(1.0, floatT), 6},
      {real(-2.5, double_floatT), 7},             {integer(0, smallintT), 5},
      {column("A", integerT), 0},                 {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(arithCheckValue(&env_, c.node, mob_), c.want) << (c.node ? text(c.node) : "-");
}

TEST_F(Arith, ConstantErrorsRaiseWithTheirTraceLines) {
  traceDumpsToStandardOutput();
  xTraceLevel = 0x2000;
  // Runs fn and returns the error code, the message and the trace output. The capture must end on
  // every path, as only one can be open at a time; the handler takes the exception, so control
  // reaches the return whether or not fn raised. Code 0 means nothing was raised, -1 an error of
  // another kind.
  auto raised = [&](auto fn) {
    std::string text;
    int64_t code = 0;
    testing::internal::CaptureStdout();
    excStatus_t st{};
    excTry(
        &stack_, st, [&] { fn(); },
        [&](excStatus_t& s) {
          code = s.eType == excERROR ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
          text = s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    return std::make_tuple(code, text, testing::internal::GetCapturedStdout());
  };
  XLONG* n = nullptr;
  const int32_t v = 1;
  // A date has no constant layout here. The message names only the function and the problem, while
  // the trace line adds the type number, so the two are checked apart.
  auto [c1, t1, o1] = raised([&] { arithMakeConstNode(&env_, &n, &v, false, dateT, mob_); });
  EXPECT_EQ(c1, -213);
  EXPECT_EQ(t1, "arithMakeConstNode(): unknown data type");
  EXPECT_NE(o1.find("arithMakeConstNode(): unknown data type " + std::to_string(dateT) + "\n"), std::string::npos) << o1;
  // 123.45 does not fit DECIMAL(3,2).
  CNUM big[CNUM_LEN] = {};
  asc2ctml(big, "123.45");
  auto [c2, t2, o2] = raised([&] { arithMakeConstNode(&env_, &n, big, false, semMakeDecimal(3, 2), mob_); });
  EXPECT_EQ(c2, -213);
  EXPECT_EQ(t2, "arithMakeConstNode(): cround() error");
  EXPECT_NE(o2.find("arithMakeConstNode(): cround() error "), std::string::npos) << o2;
  auto [c3, t3, o3] = raised([&] { arithFlipBinaryOp(&env_, 85); });
  EXPECT_EQ(c3, -213);
  EXPECT_EQ(o3, "arithFlipBinaryOp(): bad op 85\n");
  // The type passed in includes length 4, but the trace is expected to show characterT alone: the
  // length is taken off before the type is reported. The message ends in a line break, which is
  // part of the expected text.
  auto [c4, t4, o4] = raised([&] { arithFindPrecision(characterT | 4, &info_); });
  EXPECT_EQ(c4, -213);
  EXPECT_EQ(t4, "arithFindPrecision(): unknown node type\n");
  EXPECT_EQ(o4, "arithFindPrecision() unknown node type " + std::to_string(characterT) + "\n");
  XLONG* x = column("A", integerT);
  // With no parent and no holder given there is nowhere to hang the node. Without info the call
  // raises; with info the same call, made below, returns false and raises nothing, so a caller
  // that passes info has to test the result.
  auto [c5, t5, o5] = raised([&] { arithParentConnect(&env_, nullptr, nullptr, x, nullptr); });
  EXPECT_EQ(c5, -213);
  EXPECT_EQ(t5, "arithParentConnect(): could not connect node");
  EXPECT_FALSE(arithParentConnect(&env_, nullptr, nullptr, x, &info_));
  EXPECT_EQ(arithFlipBinaryOp(&env_, 51), 52);
  EXPECT_EQ(arithFlipBinaryOp(&env_, 54), 53);
}

// ---- Folding ---------------------------------------------------------------------------

TEST_F(Arith, FoldsWidensAndRefuses) {
  struct Case {
    XLONG* c1;
    XLONG op;
    XLONG* c2;
    const char* want;  // value, or "-" for no fold
    WdbDataType type;
  };
  // 30000 + 30000 goes past SMALLINT's 32767, but the sum of two SMALLINTs is INTEGER and holds
  // it. 2147483647 * 4 is 8589934588, too large for INTEGER, so the fold moves to DECIMAL(50,0).
  // For decimals the digits add up: DECIMAL(2,1) times DECIMAL(3,2) gives DECIMAL(5,3), and 1.5 *
  // 2.25 = 3.375 keeps its three places.
  const Case cases[] = {
      {integer(2), 51, integer(3), "5", integerT},
      {integer(1), 54, integer(2), "-", nullT},  // a division never folds
      {integer(2), 54, integer(0), "-", nullT},
      {integer(30000, smallintT), 51, integer(30000, smallintT), "60000", integerT},
      {integer(2147483647), 53, integer(4), "8589934588", semMakeDecimal(50, 0)},
      {integer(-2147483647 - 1), 52, integer(1), "-2147483649", semMakeDecimal(50, 0)},
      {decimal("1.5", semMakeDecimal(2, 1)), 53, decimal("2.25", semMakeDecimal(3, 2)), "3.375", semMakeDecimal(5, 3)},
      {real(1e300, double_floatT), 53, real(1e300, double_floatT), "-", nullT},  // FLOAT overflows: abandoned
      // FLOAT keeps 16 digits: an UNSIGNED constant would lose some.
      {real(2.0, double_floatT), 51, integer(3, unsignedT), "-", nullT},
      // Constants of at most 16 digits whose sum would have more.
      {decimal("1", semMakeDecimal(16, 0)), 51, decimal("2", semMakeDecimal(16, 0)), "-", nullT},
  };
  for (const Case& c : cases) {
    // A fold evaluates the constants and may set the request's error on the way. The 7 stands for
    // an error that was there before; starting from zero, the check below could not tell a
    // restored error from one that was cleared.
    env_.error = 7;
    XLONG* n = nullptr;
    const bool folded = arithCombineConstants(&n, c.c1, c.c2, nullptr, c.op, 0, &info_);
    EXPECT_EQ(env_.error, 7) << "the request's error is put back";
    if (std::string(c.want) == "-") {
      EXPECT_FALSE(folded) << text(c.c1) << " " << c.op << " " << text(c.c2);
      continue;
    }
    ASSERT_TRUE(folded) << text(c.c1) << " " << c.op << " " << text(c.c2);
    EXPECT_EQ(value(n), c.want);
    EXPECT_EQ(n[semPCON_type], c.type) << value(n);
  }
  // A decimal overflow is tried in FLOAT.
  XLONG* big = decimal("9999999999999999999999999999999999999999", semMakeDecimal(40, 0));
  XLONG* n = nullptr;
  // The product of two 40-digit numbers is beyond the decimal type. The test accepts a refusal as
  // well; only when a constant is made must it be a double.
  if (arithCombineConstants(&n, big, big, nullptr, 53, 0, &info_)) {
    EXPECT_EQ(n[semPCON_type], double_floatT);
  }
}

// Integer folds made without the evaluator agree with it: the same value
// and type, and the evaluator's overflow still widens.
TEST_F(Arith, IntegerFoldsAgreeWithTheEvaluator) {
  const struct {
    int64_t v;
    WdbDataType t;
  } vals[] = {{-32768, smallintT}, {-1, smallintT},  {32767, smallintT},        {0, integerT},
              {7, integerT},       {-7, integerT},   {2147483647, integerT},    {-2147483647 - 1, integerT},
              {0, unsignedT},      {1, unsignedT},   {static_cast<int64_t>(1ull << 63), unsignedT},
              {-1, unsignedT}};  // 2^64 - 1
  // Makes the constant through a variable of the type's own width. The UNSIGNED values are bit
  // patterns kept in int64_t, so -1 arrives as 2^64 - 1 and 1ull << 63 as 2^63.
  auto make = [&](int64_t v, WdbDataType t) {
    XLONG* c = nullptr;
    if (t == integerT) {
      const auto i = static_cast<int32_t>(v);
      arithMakeConstNode(&env_, &c, &i, false, t, mob_);
    } else if (t == smallintT) {
      const auto i = static_cast<int16_t>(v);
      arithMakeConstNode(&env_, &c, &i, false, t, mob_);
    } else {
      arithMakeConstNode(&env_, &c, &v, false, t, mob_);
    }
    return c;
  };
  int compared = 0;
  for (const auto& a : vals)
    for (const auto& b : vals)
      for (XLONG o : {XLONG{51}, XLONG{52}, XLONG{53}}) {
        XLONG* c1 = make(a.v, a.t);
        XLONG* c2 = make(b.v, b.t);
        XLONG* folded = nullptr;
        // A refused fold leaves nothing to compare and is passed over; the count at the end makes
        // sure that the refusals do not empty the test.
        if (!arithCombineConstants(&folded, c1, c2, nullptr, o, 0, &info_)) continue;
        const WdbDataType n = semExprsltype(&env_, a.t, b.t, o);
        // The same two constants are put under an operator node and evaluated in the type that the
        // type rules give for the operation. That is the value a row would get if the fold had not
        // taken place, so the two must agree bit for bit.
        XLONG* scratch = op(o, c1, c2);
        d_type d{};
        env_.error = 0;
        expCalcExpr(&env_, reinterpret_cast<const char*>(scratch), nullptr, &d, n);
        const int64_t err = env_.error;
        env_.error = 0;
        const std::string what = value(c1) + " " + std::to_string(o) + " " + value(c2);
        // Error 4 is the evaluator's overflow, as for 2147483647 + 7 in INTEGER. The fold went
        // through all the same, so it must have chosen a type other than the one that overflowed.
        if (err == 4) {
          EXPECT_NE(folded[semPCON_type], n) << what;
          continue;
        }
        ASSERT_EQ(err, 0) << what;
        EXPECT_EQ(folded[semPCON_type], n) << what;
        // Only the value bytes are compared: expSlotSize counts eight bytes more than the value,
        // and these are taken off.
        EXPECT_EQ(std::memcmp(&folded[semPCON_value], &d.uVal, static_cast<size_t>(expSlotSize(n) - 8)), 0) << what;
        ++compared;
      }
  // There are 12 * 12 * 3 = 432 combinations, and those refused or widened are not counted. The
  // bound fails the test if a change makes nearly all of them fall out.
  EXPECT_GT(compared, 100);
}

// x + 0, 0 + x, x * 1, 1 * x, x / 1 are x; x - 0, 0 * x and 1 / x stay;
// two constants with a zero product are the zero.
TEST_F(Arith, Identities) {
  XLONG* x = column("A", integerT);
  struct Case {
    XLONG* node;
    std::string want;
  };
  // 0 * A has to stay because it is NULL when A is NULL, where a constant 0 would not be. Two
  // constants have no such row, so 0 * 5 becomes 0. A decimal 1.00 counts as a one like the
  // integer does.
  const Case cases[] = {
      {op(51, x, integer(0)), "A"},      {op(51, integer(0), x), "A"},
      {op(53, x, integer(1)), "A"},      {op(53, integer(1), x), "A"},
      {op(54, x, integer(1)), "A"},      {op(53, x, decimal("1.00", kDec)), "A"},
      {op(52, x, integer(0)), "(A - 0)"}, {op(53, integer(0), x), "(0 * A)"},
      {op(54, integer(1), x), "(1 / A)"}, {op(53, integer(0), integer(5)), "0"},
      {op(53, integer(5), integer(0)), "0"}, {op(54, integer(0), integer(5)), "0"},
      {op(51, x, nullOf(integerT)), "(A + NULL)"},
  };
  for (const Case& c : cases) {
    XLONG* h = holder(c.node);
    const std::string before = text(c.node);
    // The function gets the node, its kind, the holder and the word in the holder that links the
    // node. A reduction to x has no operator node left to rewrite, so it takes effect through that
    // word.
    arithCheckSpecials(c.node, semBINARY_FUNC, h, &h[semPSM_EXPR_rpExpr], &info_);
    EXPECT_EQ(text(held(h)), c.want) << before;
  }
}

// ---- The rule tables --------------------------------------------------------------------

// Every form of two nested operator nodes, with INTEGER and with DECIMAL
// constants and columns. "=" means unchanged.
TEST_F(Arith, DoubleBinaryTable) {
  struct Case {
    const char* form;
    const char* integers;
    const char* decimals;
  };
  // c1 = 2, c2 = 3 (2.0 and 3.0 as decimals); e1 = A, e2 = B (D and E).
  const Case cases[] = {
      {"(c1 + e1) + (c2 + e2)", "(5 + (A + B))", "(5.0 + (D + E))"},
      {"(c1 + e1) + (c2 - e2)", "(5 + (A - B))", "(5.0 + (D - E))"},
      {"(c1 + e1) + (e2 - c2)", "(-1 + (A + B))", "(-1.0 + (D + E))"},
      {"(c1 - e1) + (c2 + e2)", "(5 + (B - A))", "(5.0 + (E - D))"},
      {"(e1 - c1) + (c2 + e2)", "((A + B) + 1)", "((D + E) + 1.0)"},
      {"(c1 - e1) + (c2 - e2)", "(5 - (A + B))", "(5.0 - (D + E))"},
      {"(c1 - e1) + (e2 - c2)", "(-1 + (B - A))", "(-1.0 + (E - D))"},
      {"(e1 - c1) + (c2 - e2)", "((A - B) + 1)", "((D - E) + 1.0)"},
      {"(e1 - c1) + (e2 - c2)", "((A + B) - 5)", "((D + E) - 5.0)"},
      {"(c1 + e1) - (c2 + e2)", "(-1 + (A - B))", "(-1.0 + (D - E))"},
      {"(c1 + e1) - (c2 - e2)", "(-1 + (A + B))", "(-1.0 + (D + E))"},
      {"(c1 + e1) - (e2 - c2)", "(5 + (A - B))", "(5.0 + (D - E))"},
      {"(c1 - e1) - (c2 + e2)", "(-1 - (A + B))", "(-1.0 - (D + E))"},
      {"(e1 - c1) - (c2 + e2)", "((A - B) - 5)", "((D - E) - 5.0)"},
      {"(c1 - e1) - (c2 - e2)", "(-1 + (B - A))", "(-1.0 + (E - D))"},
      {"(c1 - e1) - (e2 - c2)", "(5 - (B + A))", "(5.0 - (E + D))"},
      {"(e1 - c1) - (c2 - e2)", "((A + B) - 5)", "((D + E) - 5.0)"},
      {"(e1 - c1) - (e2 - c2)", "((A - B) + 1)", "((D - E) + 1.0)"},
      {"(c1 * e1) * (c2 * e2)", "(6 * (A * B))", "(6.00 * (D * E))"},
      {"(c1 * e1) * (c2 / e2)", "=", "(6.00 * (D / E))"},
      {"(c1 / e1) * (c2 * e2)", "=", "(6.00 * (E / D))"},
      {"(c1 / e1) * (c2 / e2)", "=", "(6.00 / (D * E))"},
      {"(e1 / c1) * (e2 / c2)", "=", "((D * E) / 6.00)"},
      {"(c1 * e1) / (e2 / c2)", "=", "(6.00 * (D / E))"},
      {"(e1 / c1) / (c2 * e2)", "=", "((D / E) / 6.00)"},
      {"(c1 / e1) / (e2 / c2)", "=", "(6.00 / (E * D))"},
      // e2 would stop dividing: a row with e2 zero would get a value.
      {"(e1 / c1) / (c2 / e2)", "=", "="},
      // The fold would be a division.
      {"(c1 * e1) * (e2 / c2)", "=", "="}, {"(e1 / c1) * (c2 * e2)", "=", "="},
      {"(c1 / e1) * (e2 / c2)", "=", "="}, {"(e1 / c1) * (c2 / e2)", "=", "="},
      {"(c1 * e1) / (c2 * e2)", "=", "="}, {"(c1 * e1) / (c2 / e2)", "=", "="},
      {"(c1 / e1) / (c2 * e2)", "=", "="}, {"(c1 / e1) / (c2 / e2)", "=", "="},
      {"(e1 / c1) / (e2 / c2)", "=", "="},
  };
  // The form is read by fixed positions: operands at 1, 6, 13 and 18, operators at 4, 10 and 16.
  // Names must stay two characters long and be set off by single blanks, or the wrong characters
  // are taken as operators; an unknown operator character is read as a divide.
  auto build = [&](const std::string& f, bool dec) {
    auto leaf = [&](const std::string& t) -> XLONG* {
      if (t == "c1") return dec ? decimal("2.0", semMakeDecimal(2, 1)) : integer(2);
      if (t == "c2") return dec ? decimal("3.0", semMakeDecimal(2, 1)) : integer(3);
      return t == "e1" ? column(dec ? "D" : "A", dec ? kDec : integerT) : column(dec ? "E" : "B", dec ? kDec : integerT);
    };
    auto opc = [](char ch) -> XLONG { return ch == '+' ? 51 : ch == '-' ? 52 : ch == '*' ? 53 : 54; };
    XLONG* a = op(opc(f[4]), leaf(f.substr(1, 2)), leaf(f.substr(6, 2)));
    XLONG* b = op(opc(f[16]), leaf(f.substr(13, 2)), leaf(f.substr(18, 2)));
    return op(opc(f[10]), a, b);
  };
  for (const Case& c : cases) {
    for (bool dec : {false, true}) {
      XLONG* t = build(c.form, dec);
      XLONG* h = holder(t);
      const std::string before = text(t);
      // info_ is shared by the whole test and the rules only report a change in it, so the flag is
      // cleared before each run; otherwise the first rewrite would make the later unchanged cases
      // look changed.
      info_.bDidAnything = false;
      // arithCheckBinary2 decides whether the node has the shape that arithDoubleBinary expects,
      // so it must come first. The rewrite gets no holder and changes the top node in place. For
      // example, (2 - A) - (B - 3) is 2 - A - B + 3, which becomes 5 - (B + A).
      if (arithCheckBinary2(t, &info_)) arithDoubleBinary(t, &info_);
      const std::string want = dec ? c.decimals : c.integers;
      EXPECT_EQ(text(held(h)), want == "=" ? before : want) << c.form << (dec ? " decimal" : " integer");
      EXPECT_EQ(info_.bDidAnything, want != "=") << c.form;
    }
  }
}

// One constant beside a node with a constant; the identities follow a rewrite.
TEST_F(Arith, SingleBinaryTable) {
  struct Case {
    const char* form;  // T with c1, c2 and e
    const char* integers;
    const char* decimals;
  };
  // c1 = 6, c2 = 2 (6.0 and 2.0); e = A (D). With decimals a sum's fold
  // is refused: c1 + (c2 + e) has one digit more than (c1 + c2) + e.
  const Case cases[] = {
      {"c1 + (c2 + e)", "(8 + A)", "="},           {"c1 + (c2 - e)", "(8 - A)", "="},
      {"c1 + (e - c2)", "(A + 4)", "="},           {"c1 - (c2 + e)", "(4 - A)", "="},
      {"c1 - (c2 - e)", "(4 + A)", "="},           {"c1 - (e - c2)", "(8 - A)", "="},
      {"c1 * (c2 * e)", "(12 * A)", "(12.00 * D)"}, {"c1 * (c2 / e)", "=", "(12.00 / D)"},
      {"c1 / (e / c2)", "=", "(12.00 / D)"},       {"(c2 + e) - c1", "(-4 + A)", "="},
      {"(c2 - e) - c1", "(-4 - A)", "="},          {"(e - c2) - c1", "(A - 8)", "="},
      {"(e / c2) / c1", "=", "(D / 12.00)"},
      {"c1 * (e / c2)", "=", "="},                 {"c1 / (c2 * e)", "=", "="},
      {"c1 / (c2 / e)", "=", "="},                 {"(c2 * e) / c1", "=", "="},
      {"(c2 / e) / c1", "=", "="},                 {"c1 + (c2 * e)", "=", "="},
  };
  auto build = [&](std::string f, bool dec) {
    auto c1 = [&] { return dec ? decimal("6.0", semMakeDecimal(2, 1)) : integer(6); };
    auto c2 = [&] { return dec ? decimal("2.0", semMakeDecimal(2, 1)) : integer(2); };
    auto e = [&] { return column(dec ? "D" : "A", dec ? kDec : integerT); };
    auto opc = [](char ch) -> XLONG { return ch == '+' ? 51 : ch == '-' ? 52 : ch == '*' ? 53 : 54; };
    // The operand is told by single characters: a c after the parenthesis means that the constant
    // is on the left, and a 2 before the closing one that it is on the right. So "(e - c2)" gives
    // e, minus, c2.
    auto inner = [&](const std::string& s) {  // "(x o y)"
      XLONG* l = s[1] == 'c' ? c2() : e();
      XLONG* r = s[s.size() - 2] == '2' ? c2() : e();
      return op(opc(s[s.find(' ') + 1]), l, r);
    };
    // The outer constant may stand on either side. If the form starts with c, the operator is at
    // position 3 and the inner node begins at 5; otherwise the inner node ends at the first
    // closing parenthesis and the operator comes two characters later.
    if (f[0] == 'c') return op(opc(f[3]), c1(), inner(f.substr(5)));
    const size_t close = f.find(')');
    return op(opc(f[close + 2]), inner(f.substr(0, close + 1)), c1());
  };
  for (const Case& c : cases) {
    for (bool dec : {false, true}) {
      XLONG* t = build(c.form, dec);
      XLONG* h = holder(t);
      const std::string before = text(t);
      // Unlike the rule for two nested nodes, this one takes the holder and the word in it, since
      // an identity applied after the rewrite can replace the top node. Traced for 6 + (A - 2):
      // the constants give 6 - 2 = 4, and the result is A + 4.
      arithColopsBinary(t, semBINARY_FUNC, h, &h[semPSM_EXPR_rpExpr], &info_);
      const std::string want = dec ? c.decimals : c.integers;
      EXPECT_EQ(text(held(h)), want == "=" ? before : want) << c.form << (dec ? " decimal" : " integer");
    }
  }
  // A zero constant that would leave its divisor keeps the node.
  XLONG* t = op(54, decimal("6.0", semMakeDecimal(2, 1)), op(54, column("D", kDec), decimal("0.0", semMakeDecimal(2, 1))));
  XLONG* h = holder(t);
  // Merging would give (6.0 * 0.0) / D, that is 0.00 / D, and a row that has to fail on the
  // division by zero would get a value.
  arithColopsBinary(t, semBINARY_FUNC, h, &h[semPSM_EXPR_rpExpr], &info_);
  EXPECT_EQ(text(held(h)), "(6.0 / (D / 0.0))");
}

// ---- Statements -------------------------------------------------------------------------

TEST_F(Arith, StatementCases) {
  struct Case {
    const char* where;
    const char* want;
  };
  // A constant moves to the left of a plus or times, and minus a constant becomes plus its
  // negative; that is how a - 1 - 1 - 1 collapses into -3 + A, and why (a + 1) - 1 reaches 0 + A
  // and then A. 3000000000 does not fit INTEGER and, being UNSIGNED, cannot be negated, so that
  // minus stays. a / 1 also stays in a statement, although arithCheckSpecials alone reduces it.
  const Case cases[] = {
      {"a + 3 > c", "(3 + A) > C"},
      {"a * 2 > c", "(2 * A) > C"},
      {"a - 3 > c", "(-3 + A) > C"},
      {"u - 3 > c", "(-3 + U) > C"},
      {"a - 3000000000 > c", "(A - 3000000000) > C"},
      {"a / 2 > c", "(A / 2) > C"},
      {"(2 + a) + (3 + b) > c", "(5 + (A + B)) > C"},
      {"(a - 1) + (b - 2) > c", "(-3 + (A + B)) > C"},
      {"(d / 2.0) * (e / 4.0) > c", "((D * E) / 8.00) > C"},
      {"(a / 2) * (b / 4) > c", "((A / 2) * (B / 4)) > C"},
      {"6.0 / (d / 2.0) > c", "(12.00 / D) > C"},
      {"6 / (d / 2.0) > c", "(6 / (D / 2.0)) > C"},
      {"2 + (3 * a) > c", "(2 + (3 * A)) > C"},
      {"a + 0 > c", "A > C"},
      {"1 * a > c", "A > C"},
      {"a - 0 > c", "A > C"},  // 0 + a after the normal form
      {"0 * a > c", "(0 * A) > C"},
      {"a / 1 > c", "(A / 1) > C"},
      {"c < 6.0 / (d / 0.0)", "C < (6.0 / (D / 0.0))"},
      {"a + 1 <> c - 1", "(1 + A) <> (-1 + C)"},
      {"a - 1 - 1 - 1 > c", "(-3 + A) > C"},
      {"(a + 1) - 1 > c", "A > C"},
      {"s - 1 > c", "(-1 + S) > C"},
      {"f - 1.5 > c", "(-1.50 + F) > C"},
  };
  for (const Case& c : cases) EXPECT_EQ(one(std::string("select a from nums where ") + c.where), c.want) << c.where;
}

// A block with only a HAVING clause has it simplified; a sub-query inside a
// comparison is not entered by that comparison's walks, and IN lists,
// EXISTS and ranges are not simplified.
TEST_F(Arith, ClausesAndBlocks) {
  // The 2 moves over to the other constant, 1 + 2 = 3. The left side is an aggregate and not a
  // column, so the result stays a comparison and does not turn into a range.
  EXPECT_EQ(where("select c from nums group by c having max(a) - 2 > 1", true),
            (std::vector<std::string>{"? > 3"}));
  // The inner block is simplified at its own visit.
  Analysis a = analyse("select a from nums where a - 1 > (select max(b) from nums where b - 2 > 3)");
  ASSERT_NE(a.query, nullptr) << a.message;
  std::string all = dump(a.query);
  // With rewriting on, minus a constant turns into plus a negative one, and these statements
  // subtract nothing else. A minus left in the dump therefore means that some block was not
  // simplified.
  EXPECT_EQ(all.find("OP_MINUS"), std::string::npos) << all;
  // Nested sub-queries, in WHERE, HAVING and the select list, each simplified once.
  xTraceLevel = 0x2000;
  testing::internal::CaptureStdout();
  Analysis nest = analyse(
      "select a, (select max(b) from nums n4 where n4.b - 5 > 0) from nums where exists (select b from nums n2 where "
      "n2.b - 1 > 0 and exists (select c from nums n3 where n3.c - 2 > 0 and n3.a in (select a from nums n5 "
      "where n5.a - 3 > 0))) group by a having max(b) > (select min(c) from nums n6 where n6.c - 4 > 0)");
  // The capture is ended here, before dump, which opens one of its own.
  const std::string trace = testing::internal::GetCapturedStdout();
  xTraceLevel = 0;
  ASSERT_NE(nest.query, nullptr) << nest.message;
  all = dump(nest.query);
  EXPECT_EQ(all.find("OP_MINUS"), std::string::npos) << all;
  size_t befores = 0;
  for (size_t p = trace.find("before simplification"); p != std::string::npos; p = trace.find("before simplification", p + 1))
    ++befores;
  // The seven are the comparisons on n4.b, n2.b, n3.c, n5.a and n6.c, the one in HAVING, and the
  // comparison made from the IN. A higher count would mean that an outer block's walk went into a
  // sub-query that is also visited by itself.
  EXPECT_EQ(befores, 7u) << trace;  // each comparison once (the IN became one)
  // The members of a union, at the top and in a sub-query.
  for (const char* u : {"select a from nums where a - 1 > 0 union select b from nums where b - 2 > 0",
                        "select a from nums where a in (select b from nums where b - 1 > 0 union select c from nums "
                        "where c - 2 > 0)",
                        "select x.c from (select a, c from nums where a - 1 > 0) x where x.c - 3 > 0"}) {
    Analysis un = analyse(u);
    ASSERT_NE(un.query, nullptr) << u << ": " << un.message;
    all = dump(un.query);
    EXPECT_EQ(all.find("OP_MINUS"), std::string::npos) << u << "\n" << all;
  }
  // Arithmetic below a function or a CASE is simplified too.
  Analysis f = analyse("select a from nums where abs(a - 3) > c and case when b > 0 then b - 4 else 0 end < c");
  ASSERT_NE(f.query, nullptr) << f.message;
  all = dump(f.query);
  EXPECT_NE(all.find("Value: -3"), std::string::npos) << all;
  EXPECT_NE(all.find("Value: -4"), std::string::npos) << all;
  EXPECT_EQ(all.find("OP_MINUS"), std::string::npos) << all;
  Analysis in = analyse("select a from nums where a + 1 in (2, 3) and exists (select b from nums where b - 2 > 1)");
  ASSERT_NE(in.query, nullptr) << in.message;
  all = dump(in.query);
  // The plus can only come from a + 1 on the left of the IN list, which is left as written. The
  // sub-query's b - 2 > 1 is simplified at its own visit, so no minus remains.
  EXPECT_NE(all.find("OP_PLUS"), std::string::npos) << all;
  EXPECT_EQ(all.find("OP_MINUS"), std::string::npos) << all;
}

// The tables of every catalog test: these statements join the fuzz corpus.
TEST_F(Arith, Goldens) {
  // The flag in each pair asks for the compacted tree as well. The statements use only tables of
  // the shared catalog, because the fuzz reads them back from the golden file and analyses them
  // without NUMS. With CORVANE_GOLDEN_UPDATE set, the file is written and nothing is compared.
  checkGoldenFile("rewrite_arith", goldens({
      {"select id from orders where id - 3 > amount and (2 + id) + (3 + id) < 20", true},
      {"select id from orders where (amount / 2.0) * (amount / 4.0) > 1 or id * 1 = 2 + 3", false},
      {"select id from orders where amount < 6.0 / (amount / 0.0)", false},
      {"select id from orders where id <> id - 1 - 1 - 1 and id + 0 >= 1 * id", false},
      {"select id from orders where id - 1 > (select max(id) - 2 from customers where id + 1 > 2)", false},
      {"select customer from orders group by customer having max(amount) - 1.5 > 2", false},
  }));
}

TEST_F(Arith, TraceBannersOnlyAfterAChange) {
  xTraceLevel = 0x2000;
  testing::internal::CaptureStdout();
  where("select a from nums where a + 1 > c and b > c");
  const std::string out = testing::internal::GetCapturedStdout();
  xTraceLevel = 0;
  const std::string stars = "*******************************************\n";
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
  };
  // The banner is matched with its lines of stars, so only whole banners count. Both comparisons
  // get one before the work, but only a + 1 > c changes, to (1 + A) > C; b > c has nothing to
  // rewrite and must not print a second one.
  EXPECT_EQ(count(stars + "* semPREDEXPR - before simplification     *\n" + stars), 2u) << out;
  EXPECT_EQ(count(stars + "* semPREDEXPR - after simplification      *\n" + stars), 1u) << out;
  checkGoldenFile("rewrite_arith_trace", out);
}

// 10,000 subtractions of 1 on a request thread's stack become one constant
// and one addition; a long sum without constants passes unchanged.
TEST_F(Arith, LongSumsOnASmallStack) {
  const int n = 10000;
  // With <> the parts of a comparison are not moved from one side to the other, so the long
  // expression stays on the right, where the checks below look for it. An ordering comparison
  // would have its constant carried across.
  std::string sub = "select a from nums where c <> a";
  for (int k = 0; k < n; ++k) sub += " - 1";
  std::string sum = "select a from nums where c <> a";
  for (int k = 0; k < n; ++k) sum += k % 2 ? " + a" : " + b";
  onSmallStack([&] {
    Analysis a = analyse(sub);
    ASSERT_NE(a.query, nullptr) << a.message;
    const XLONG* w = semLinked(a.query, semQUERY_rpWhere);
    // The comparison may hang directly below the clause or be the first item of an AND; both
    // shapes are accepted.
    const XLONG* p = w[0] == semTAG_AND ? semLinked(w, semPANDN_rpFirst) : w;
    const XLONG* r = semLinked(semLinked(p, semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr);
    // What must be left is one plus with the constant -10000 on its left and the column on its
    // right, the normal form that also turns a - 3 into -3 + A.
    ASSERT_EQ(r[0], 51);
    EXPECT_EQ(value(semLinked(r, 1)), "-10000");
    EXPECT_EQ(semLinked(r, 2)[0], 2167);
    Analysis b = analyse(sum);
    ASSERT_NE(b.query, nullptr) << b.message;
    const XLONG* w2 = semLinked(b.query, semQUERY_rpWhere);
    const XLONG* p2 = w2[0] == semTAG_AND ? semLinked(w2, semPANDN_rpFirst) : w2;
    // The sum leans to the left, so following word 1 from one plus to the next passes the n
    // operators and ends at the first column. Counting from 1 gives n + 1 = 10001 terms, so
    // neither a lost term nor a regrouped tree goes unseen.
    int terms = 1;
    for (const XLONG* e = semLinked(semLinked(p2, semPREDEXPR_rpRightExpr), semPSM_EXPR_rpExpr); e[0] == 51;
         e = semLinked(e, 1))
      ++terms;
    EXPECT_EQ(terms, n + 1);
  });
}

// ---- Comparisons ----------------------------------------------------------------------

// Constants gathered on one side, mirrored for a negative factor; the rules
// whose fold would be a division, and a zero divisor that would stop
// dividing, leave the comparison as written.
TEST_F(Arith, ComparisonNormalisation) {
  struct Case {
    const char* where;
    const char* want;
  };
  // Constants are carried over by the opposite operation. 2 - a < 5 - b becomes -A < 3 - B, and
  // with the signs turned the comparison is mirrored: A > (-3 + B). d / -2.0 > 3.0 is multiplied
  // by -2.0 and mirrored too, giving D below -6.00. 0.5 * d = e / 2.0 yields the factor 0.5 * 2.0
  // = 1.00, which then drops out. d * 2.0 = 6.0 would need a division and stays. A column against
  // one constant ends as a range.
  const Case cases[] = {
      {"a < b + 3", "(-3 + A) < B"},
      {"a = b - 3000000000", "(3000000000 + A) = B"},  // an UNSIGNED constant
      {"a = 3000000000 + b", "A = (3000000000 + B)"},  // no minus one for UNSIGNED
      {"d < e / -2.0", "(-2.0 * D) > E"},
      {"d <= e / 4.0", "(4.0 * D) <= E"},
      {"a + 5 > 5", "A in (0, +inf)"},
      {"f + 5 > 5", "(5 + F) > 5"},  // a zero against an inexact type
      {"10 - a >= 3", "A in (-inf, 7]"},
      {"3 <= 10 - a", "A in (-inf, 7]"},
      {"a - 3 < 4", "A in (-inf, 7)"},
      {"4 > a + 1", "A in (-inf, 3)"},
      {"d / 2.0 > 3.0", "D in (6.00, +inf)"},
      {"d / -2.0 > 3.0", "D in (-inf, -6.00)"},
      {"3.0 > d / -2.0", "D in (-6.00, +inf)"},
      {"d / 2.0 <= e / -4.0", "(-4.0 * D) >= (2.0 * E)"},
      {"2 - a < 5 - b", "A > (-3 + B)"},
      {"2 - a < 2 - b", "A > B"},
      {"a + 2 = b + 2", "A = B"},
      {"a + 7 = b + 2", "(5 + A) = B"},
      {"7 - a = b + 2", "(5 - A) = B"},
      {"a + 1 > 9 - b", "A > (8 - B)"},
      {"2.0 * d = e / 4.0", "(8.00 * D) = E"},
      {"0.5 * d = e / 2.0", "D = E"},
      {"2.0 / d = e / 4.0", "(8.00 / D) = E"},
      {"d / 4.0 = 2.0 * e", "D = (8.00 * E)"},
      {"d / 4.0 < 2.0 / e", "D < (8.00 / E)"},
      {"2 * a > 6", "(2 * A) > 6"},
      {"d * 2.0 = 6.0", "(2.0 * D) = 6.0"},
      {"2.0 * d = 3.0 * e", "(2.0 * D) = (3.0 * E)"},
      {"2.0 / d = 3.0 / e", "(2.0 / D) = (3.0 / E)"},
      {"a <> b + 3", "A <> (3 + B)"},
      // A divisor of zero keeps dividing.
      {"d > e / 0.0", "D > (E / 0.0)"},
      {"d / 0.0 > 5.0", "(D / 0.0) > 5.0"},
      {"d / 2.0 <= e / 0.0", "(D / 2.0) <= (E / 0.0)"},
      {"2.0 * d = e / 0.0", "(2.0 * D) = (E / 0.0)"},
      {"5.0 < d / 0.0", "5.0 < (D / 0.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(one(std::string("select a from nums where ") + c.where), c.want) << c.where;
}

// Parts over one table instance moved so that each side refers to as few
// as possible; nothing leaves a multiplicative side.
TEST_F(Arith, JoinComparisonSeparation) {
  struct Case {
    const char* where;
    const char* want;
  };
  // The digit is the table's place in FROM: x is 0, y is 1, z is 2. In x.a + y.b > x.c + y.a, x.c
  // goes left and y.b right, both with their sign changed, so each side refers to one table. A
  // comparison over x alone gains nothing and stays, and so do <> and the case with the FLOAT
  // column.
  const Case cases[] = {
      {"x.a + y.b > x.c + y.a", "(A0 - C0) > (A1 - B1)"},
      {"x.a + y.b = z.c", "A0 = (C2 - B1)"},
      {"x.a + y.b > x.c", "B1 > (C0 - A0)"},
      {"x.a - y.b > x.c", "(A0 - C0) > B1"},
      {"x.c < x.a + y.b", "(C0 - A0) < B1"},
      {"x.a + y.b > x.c - y.a", "(A0 + B1) > (C0 - A1)"},
      {"x.d * y.e < x.e + y.d", "(D0 * E1) < (E0 + D1)"},
      {"x.d + y.e = x.e * y.d", "(D0 + E1) = (E0 * D1)"},
      {"x.d * y.e = x.e * y.d", "(D0 * E1) = (E0 * D1)"},
      {"x.d / y.e = x.e / y.d", "(D0 / E1) = (E0 / D1)"},
      {"x.a * y.b = x.c", "(A0 * B1) = C0"},
      {"x.a + x.b > x.c", "(A0 + B0) > C0"},
      {"x.f + y.a > x.a", "(F0 + A1) > A0"},
      {"x.a + y.b <> x.c + y.a", "(A0 + B1) <> (C0 + A1)"},
  };
  // The flag is static and TearDown does not reset it, so it must be put back below; otherwise
  // later tests would print A0 for A. The loop uses EXPECT, which does not return, so the reset is
  // reached after a failed case too.
  showInstances = true;
  for (const Case& c : cases)
    EXPECT_EQ(one(std::string("select x.a from nums x, nums y, nums z where ") + c.where), c.want) << c.where;
  showInstances = false;
}

// The forms through compaction: an equi-join reaches the compacted tree with
// a bare column on each side; repeated and mirrored conjuncts go. These
// statements join the fuzz corpus.
TEST_F(Arith, ComparisonGoldens) {
  checkGoldenFile("rewrite_compare", goldens({
      {"select o.id from orders o, customers c where o.id + 1 = c.id + 1", true},
      {"select o.id from orders o, customers c where o.id + c.id > o.id * 2 + c.id", true},
      {"select o.id from orders o, orders p where o.amount + p.amount = o.amount - 2.50", false},
      {"select id from orders where amount < amount / -2.0 and 10 - id >= 3 and amount / 2.0 <= amount / -4.0", false},
      {"select id from orders where amount > amount / 0.0 or amount / 0.0 > 5.0", false},
      {"select o.id from orders o, orders p where o.amount * p.amount = p.amount * o.amount", false},
      {"select id from orders where id < amount and amount > id and id + 1 = 2 and amount > id", false},
  }));
}

// Mirroring a code outside the comparisons raises; a table instance beyond
// the set's range leaves the comparison alone.
TEST_F(Arith, ComparisonInternals) {
  traceDumpsToStandardOutput();
  xTraceLevel = 0x2000;
  // A comparison given as bare words, with the operator in word 3. Code 11 is the first one past
  // the comparisons, which run from 5 to 10.
  XLONG pred[6] = {1034, 0, 0, 11, 0, 0};
  std::string text;
  int64_t code = 0;
  testing::internal::CaptureStdout();
  excStatus_t st{};
  excTry(
      &stack_, st, [&] { arithFlipCompOp(&env_, pred); },
      [&](excStatus_t& s) {
        code = s.eType == excERROR ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
        text = s.peType->acMessage;
        s.peType = nullptr;
      },
      excNoFinally);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, -213);
  EXPECT_EQ(text, "arithFlipCompOp(): bad comp type");
  EXPECT_EQ(out, "arithFlipCompOp(): bad comp type 11\n");
  // Indexed by the operator, with zeros for the codes below 5. Mirroring means that the operands
  // change places, not that the comparison is negated: = and <> stay themselves, < and > swap (7
  // and 6), and so do <= and >= (9 and 10).
  const XLONG want[] = {0, 0, 0, 0, 0, 5, 7, 6, 8, 10, 9};
  for (XLONG op = 5; op <= 10; ++op) {
    pred[3] = op;
    EXPECT_EQ(arithFlipCompOp(&env_, pred), want[op]);
  }
  std::bitset<512> set;
  XLONG* a = column("A", integerT);
  XLONG* b = column("B", integerT);
  // The set has 512 places, so 511 is the last instance it can hold. Column a keeps instance 0
  // from its zeroed node, which makes two members. With 512 the function must return false and not
  // set a bit outside the set.
  reinterpret_cast<semCSTNode_t*>(b)->shInstanceNum = 511;
  EXPECT_TRUE(arithFindInstances(&env_, op(51, a, b), &set));
  EXPECT_EQ(set.count(), 2u);
  reinterpret_cast<semCSTNode_t*>(b)->shInstanceNum = 512;
  EXPECT_FALSE(arithFindInstances(&env_, op(51, a, b), &set));
}

// ---- Duplicate conjuncts ---------------------------------------------------------------

// Pass 8 keeps the first of equal conjuncts and drops a mirrored comparison;
// other kinds of items and OR branches are not looked at.
TEST_F(Arith, DuplicateConjuncts) {
  struct Case {
    const char* where;
    std::vector<std::string> want;
  };
  // The mirror of a < b is b > a, so b < a is a different condition and both stay. a * 2 < b and b
  // > 2 * a are found equal because both sides already have their constants in front when
  // conjuncts are compared. Two equal ORs both stay, shown by tag 1029. Where one goes, the first
  // in the text is kept, in its own form and place.
  const Case cases[] = {
      {"a = b and c = b and a = b", {"A = B", "C = B"}},
      {"a = b and b = a", {"A = B"}},
      {"a <> b and b <> a", {"A <> B"}},
      {"a < b and b > a", {"A < B"}},
      {"a <= b and b >= a", {"A <= B"}},
      {"a < b and a > b", {"A < B", "A > B"}},
      {"a < b and b < a", {"A < B", "B < A"}},
      {"a = b and a = b and a = b", {"A = B"}},
      {"c > 1 and a = b and b = a and c > 1", {"C in (1, +inf)", "A = B"}},
      {"(a = b or c = b) and (a = b or c = b)", {"pred 1029", "pred 1029"}},
      {"a + b > c and c < a + b", {"(A + B) > C"}},
      {"a * 2 < b and b > 2 * a and b > a * 3", {"(2 * A) < B", "B > (3 * A)"}},
      {"a in (1, 2) and a in (1, 2) and a in (2, 1)", {"pred 1067"}},
  };
  for (const Case& c : cases) {
    auto got = where(std::string("select a from nums where ") + c.where);
    EXPECT_EQ(got, c.want) << c.where;
  }
  EXPECT_EQ(where("select a from nums where a = b"), (std::vector<std::string>{"A = B"}));
  EXPECT_TRUE(where("select a from nums").empty());
  // Inside an OR branch nothing is dropped.
  Analysis o = analyse("select a from nums where c = 1 or (a = b and b = a)");
  ASSERT_NE(o.query, nullptr) << o.message;
  const std::string all = dump(o.query);
  size_t eq = 0;
  for (size_t p = all.find("EQCOMP"); p != std::string::npos; p = all.find("EQCOMP", p + 1)) ++eq;
  // At least two are asked for, not exactly two, since the dump may show c = 1 as an equality as
  // well.
  EXPECT_GE(eq, 2u) << all;
  // A sub-query's block, and a derived table's, lose theirs at their own visit.
  for (const char* q : {"select a from nums where exists (select b from nums n2 where n2.b = n2.c and n2.c = n2.b)",
                        "select x.b from (select b, c from nums where b = c and c = b) x"}) {
    traceDumpsToStandardOutput();
    xTraceLevel = 0x2000;
    testing::internal::CaptureStdout();
    Analysis sq = analyse(q);
    const std::string out = testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    ASSERT_NE(sq.query, nullptr) << sq.message;
    // The number of dropped conjuncts is read from the trace because the sub-query's clause is not
    // within reach of where, which reads only the top block.
    EXPECT_NE(out.find("EliminateDupANDs(): num dups: 1\n"), std::string::npos) << q << "\n" << out;
  }
}

TEST_F(Arith, DuplicateConjunctTrace) {
  traceDumpsToStandardOutput();
  xTraceLevel = 0x2000;
  testing::internal::CaptureStdout();
  where("select a from nums where a < b and c = a and b > a and a = c");
  const std::string out = testing::internal::GetCapturedStdout();
  xTraceLevel = 0;
  // The trace begins with the simplification of the comparisons. The golden takes only the part
  // from this banner on; the position found is that of the title, so the search goes back from it
  // to the line of stars that opens the banner. Two are dropped: b > a mirrors a < b, and a = c
  // mirrors c = a.
  const size_t from = out.find("* semPANDN - before predicate elimination *");
  ASSERT_NE(from, std::string::npos) << out;
  EXPECT_NE(out.find("EliminateDupANDs(): num dups: 2\n"), std::string::npos) << out;
  checkGoldenFile("rewrite_dupand_trace", out.substr(out.rfind("*******************************************\n", from)));
}

// 40,000 conjuncts, a tenth of them mirrored pairs: only items whose hashes
// agree are compared, and one scratch comparison serves every pair.
TEST_F(Arith, ManyConjunctsWithMirroredPairs) {
  std::string sql = "select a from nums where ";
  const int groups = 400, per = 100;
  for (int g = 0; g < groups; ++g) {
    sql += g ? " and (" : "(";
    for (int k = 0; k < per; ++k) {
      const int n = g * per + k;
      sql += k ? " and " : "";
      // Every tenth condition mirrors the one before it: for n = 19 it is b > a * 18, after a * 18
      // < b for n = 18. A group holds 100 conditions, so such a pair stands within one pair of
      // parentheses.
      sql += n % 10 == 9 ? "b > a * " + std::to_string(n - 1) : "a * " + std::to_string(n) + " < b";
    }
    sql += ")";
  }
  auto got = where(sql);
  // Of 400 * 100 = 40000 conditions 4000 are mirrors, so 36000 must be left. The count also shows
  // that the groups in parentheses end up as items of a single AND, since where counts only the
  // items of the top one.
  EXPECT_EQ(got.size(), size_t(groups * per - groups * per / 10));
}

}  // namespace
