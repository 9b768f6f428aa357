/*
 * Checks how expression trees are evaluated and how the results, errors and nulls reach the
 * caller. The fixture builds constant and operator nodes by hand, and the tests pass them to the
 * evaluator, which fills a result record or a slot made of an 8-byte null word followed by the
 * value. The request block and session record are shared by all steps of a test: failures appear
 * in the request's error field, so tests clear it before calls whose outcome they check afresh,
 * and session settings steer date formats and division by zero. Later tests cover text and date
 * conversion, slot-to-slot conversion and the diagnostics record.
 */
#include "server/jastrel/exec/expr/expeval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xpicture.h"

namespace expeval_test {
namespace {

// The low byte is the scale and the byte above it the precision: 0x0A is 10 and 0x02 is 2. The
// other decimal literals read the same way, so 0x10000A04 is DECIMAL(10,4).
constexpr int64_t kDec102 = 0x10000A02;  // DECIMAL(10,2)

// Joins a request, a session record and a node builder, so that a test can write an expression as
// nested calls. The operand helpers return nodes owned by the builder's storage, to be used while
// the fixture lives.
class Eval : public RequestTest {
 public:
  void SetUp() override {
    RequestTest::SetUp();
    // The base SetUp has to run first, because the builder is made over the request block. The
    // session and its diagnostics are members of the fixture, so each test starts with both
    // zeroed.
    b = std::make_unique<NodeBuilder>(&env_);
    env_.xactive = &user_;
    user_.pstDiag = &diag_;
  }
  // Builds a constant node from raw bytes. The bytes must already have the layout that the type
  // calls for and must fit the size the type declares, since the node's length is computed from
  // the type and not from the size passed.
  XLONG* pcon(int64_t type, const void* bytes, size_t size, bool isNull = false) {
    // The byte size is turned into 8-byte words, with one word added so that a remainder of the
    // division still has room.
    XLONG* k = b->node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    k[semPCON_isnull] = isNull;
    // A null constant passes size 0 and leaves the value words as the builder made them.
    if (size) memcpy(k + semPCON_value, bytes, size);
    return k;
  }
  // The default type is DECIMAL(20,6), but the digits are stored as parsed, so a test can supply
  // more places than the type names, as the 41-place operands below do.
  XLONG* dec(const char* text, int64_t type = 0x10000000 | (20 << 8) | 6) {
    CNUM v[XCNUM_LEN] = {};
    EXPECT_EQ(asc2ctml(v, text), 0u) << text;
    return pcon(type, v, CNUM_LEN);
  }
  XLONG* integer(int64_t v) { return pcon(integerT, &v, 8); }
  // A fixed text carries its length in the low bits of its type, so "ab " is a character type of
  // length 3 and its trailing blank is part of the value.
  XLONG* chars(const char* s) { return pcon(characterT | static_cast<int64_t>(strlen(s)), s, strlen(s)); }
  // A varying text is stored as a 4-byte length and then the characters, under a declared maximum
  // of 40. The text passed must therefore not exceed 40 characters.
  XLONG* varchar(const char* s) {
    std::string v(4, '\0');
    int32_t n = static_cast<int32_t>(strlen(s));
    memcpy(v.data(), &n, 4);
    v += s;
    return pcon(varcharT | 40, v.data(), v.size());
  }
  // A two-operand node whose word 3 holds the type that selects its arithmetic.
  XLONG* binary(int64_t op, const void* l, const void* r, int64_t arithType) {
    XLONG* f = b->node(semBINARY_FUNC, 5);
    f[0] = op;
    b->link(f, 1, l);
    b->link(f, 2, r);
    f[semBINARY_FUNC_origType1] = arithType;
    return f;
  }
  // Wraps an expression the way expEvalExpression expects it: the header holds the target type,
  // and the expression below it is converted into that type.
  XLONG* header(const void* e, int64_t type) {
    XLONG* h = b->node(semPSM_EXPR);
    h[semPSM_EXPR_dataType] = type;
    b->link(h, semPSM_EXPR_rpExpr, e);
    return h;
  }
  // The text is right-aligned to the precision, plus one place for the sign and one for the point
  // when there is a scale. That is why 3.75 as DECIMAL(10,2) is expected with eight leading
  // blanks.
  std::string text(const d_type& r, int prec, int scale) {
    char t[64] = "";
    EXPECT_EQ(expCtml2asc(t, r.uVal.dec, prec, scale), CTMLOK);
    return t;
  }
  // The raised record's code and text, or 0 when nothing was raised.
  int64_t raised(const std::function<void()>& body, std::string* message = nullptr) {
    int64_t code = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st, body,
        [&](excStatus_t& s) {
          // Other kinds of exception leave the code at 0. The code and the text are read before
          // the record's pointer is cleared, as they cannot be reached through it afterwards.
          if (s.eType == excERROR) {
            code = reinterpret_cast<struct excERROR*>(s.peType)->error;
            if (message) *message = s.peType->acMessage;
            s.peType = nullptr;
          }
        },
        [](excStatus_t&) {});
    return code;
  }
  userctrl user_{};
  diagHeader diag_{};
  std::unique_ptr<NodeBuilder> b;
};

// Arithmetic into each numeric result type, the edges of each conversion.
TEST_F(Eval, ArithmeticIntoEveryNumericType) {
  const XLONG* zero = dec("0");
  struct Case {
    const char* what;
    const char* x;
    int64_t op;
    const char* y;
    int64_t resultType;
    int64_t error;
    double want;  // as a double, compared exactly; decimals by text
    const char* text;
  } cases[] = {
      {"32767.4 into SMALLINT", "32767.4", 51, "0", smallintT, 0, 32767, nullptr},
      {"32767.5 into SMALLINT", "32767.5", 51, "0", smallintT, 4, 0, nullptr},
      {"-32767 into SMALLINT", "-32767", 51, "0", smallintT, 0, -32767, nullptr},
      {"-32768 into SMALLINT", "-32768", 51, "0", smallintT, 4, 0, nullptr},
      {"2147483647 into INTEGER", "2147483646", 51, "1", integerT, 0, 2147483647, nullptr},
      {"2147483648 into INTEGER", "2147483647", 51, "1", integerT, 4, 0, nullptr},
      {"-2147483648 into INTEGER", "-2147483647", 52, "1", integerT, 4, 0, nullptr},
      {"-2147483647 into INTEGER", "-2147483646", 52, "1", integerT, 0, -2147483647, nullptr},
      {"2.5 rounds away from zero into INTEGER", "5", 54, "2", integerT, 0, 3, nullptr},
      {"a tiny decimal into REAL", "0.00000000000000000000000000000000000000001", 51, "0", floatT, 0, 0.0, nullptr},
      {"a tiny decimal into FLOAT", "0.00000000000000000000000000000000000000001", 51, "0", double_floatT, 0, 1e-41,
       nullptr},
      {"3.5e38 into REAL", "350000000000000000000000000000000000000", 51, "0", floatT, 4, 0, nullptr},
      {"1.5 into REAL", "1.5", 51, "0", floatT, 0, 1.5, nullptr},
      {"exact sum", "1.25", 51, "2.5", kDec102, 0, 0, "        3.75"},
      {"product rounded half away", "1.005", 53, "3", kDec102, 0, 0, "        3.02"},
      {"negative product rounded half away", "-1.005", 53, "3", kDec102, 0, 0, "       -3.02"},
      {"quotient", "10", 54, "3", 0x10000A04, 0, 0, "      3.3333"},
      {"difference beyond the precision", "99999999.99", 51, "0.01", kDec102, 4, 0, nullptr},
      {"integer division toward zero", "-7", 85, "2", kDec102, 0, 0, "       -3.00"},
      {"UNSIGNED beyond 32 bits", "4294967296", 51, "1", unsignedT, 0, 4294967297.0, nullptr},
      {"UNSIGNED of a negative number", "-1", 51, "0", unsignedT, 267, 0, nullptr},
      {"division by zero", "1", 54, "0", kDec102, 194, 0, nullptr},
  };
  // Some traces: 1.005 * 3 is 3.015, which goes to 3.02, and its negative to -3.02. 99999999.99 +
  // 0.01 is 100000000.00, nine digits before the point where DECIMAL(10,2) has eight, hence error
  // 4. -7 divided by 2 under operator 85 is -3, not -4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.error = 0;
    d_type r;
    // The record is filled with a pattern so that a null flag or type the evaluator failed to set
    // would not pass by being zero already.
    memset(&r, 0x5A, sizeof r);
    // The arithmetic type stays DECIMAL(10,2) in all cases while the result type varies, so the
    // limits seen are those of the conversion into the result.
    expCalcExpr(&env_, reinterpret_cast<char*>(binary(c.op, dec(c.x), dec(c.y), kDec102)), nullptr, &r,
                c.resultType);
    EXPECT_EQ(env_.error, c.error);
    // After an error the record's content is not looked at.
    if (c.error) continue;
    EXPECT_EQ(r.lIsNull, 0);
    EXPECT_EQ(r.sType, c.resultType);
    switch (c.resultType) {
      case smallintT:
        EXPECT_EQ(r.uVal.si, c.want);
        break;
      case integerT:
        EXPECT_EQ(r.uVal.li, c.want);
        break;
      case unsignedT:
        EXPECT_EQ(static_cast<double>(r.uVal.ul), c.want);
        break;
      case floatT:
        EXPECT_EQ(r.uVal.sfl, static_cast<float>(c.want));
        break;
      case double_floatT:
        EXPECT_DOUBLE_EQ(r.uVal.fl, c.want);
        break;
      default:
        EXPECT_EQ(text(r, static_cast<int>((c.resultType >> 8) & 0xFF), static_cast<int>(c.resultType & 0xFF)),
                  c.text);
        break;
    }
  }
  (void)zero;
}

// A step over the result of another step, as a tree over markers is
// evaluated at once: an inner integer step reads as its rounded integer.
TEST_F(Eval, ArithmeticOverAnIntegerStep) {
  struct Case {
    const char* what;
    int64_t outerOp;
    const char* x;
    int64_t innerOp;
    const char* y;
    const char* z;
    int64_t outerType;
    int64_t error;
    const char* text;
  } cases[] = {
      {"0 - (3 / 2)", 52, "0", 54, "3", "2", integerT, 0, "       -2.00"},
      {"1.5 - (3 / -2)", 52, "1.5", 54, "3", "-2", kDec102, 0, "        3.50"},
      {"1.5 + (5 / 2)", 51, "1.5", 54, "5", "2", kDec102, 0, "        4.50"},
      {"2 * (6 / 4)", 53, "2", 54, "6", "4", integerT, 0, "        4.00"},
      {"0 + (2147483647 + 1)", 51, "0", 51, "2147483647", "1", kDec102, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.error = 0;
    XLONG* inner = binary(c.innerOp, dec(c.y), dec(c.z), integerT);
    XLONG* outer = binary(c.outerOp, dec(c.x), inner, c.outerType);
    d_type r;
    memset(&r, 0, sizeof r);
    expCalcExpr(&env_, reinterpret_cast<char*>(outer), nullptr, &r, kDec102);
    EXPECT_EQ(env_.error, c.error);
    if (c.error) continue;
    EXPECT_EQ(text(r, 10, 2), c.text);
  }
}

// Mixes operand types in one tree, so each constant has to be read by its own type before the
// decimal arithmetic. It also fixes what a null and an undefined decimal do to the result.
TEST_F(Eval, OperandsOfEveryNumericTypeAndNull) {
  float real = 2.5f;
  double fl = -0.125;
  int16_t small = -3;
  uint64_t big = 18446744073709551615ull;
  XLONG* ops[] = {pcon(floatT, &real, 4), pcon(double_floatT, &fl, 8), pcon(smallintT, &small, 2), integer(10)};
  d_type r;
  memset(&r, 0, sizeof r);
  // 2.5 + -0.125 + -3 + 10
  XLONG* sum = binary(51, binary(51, binary(51, ops[0], ops[1], kDec102), ops[2], kDec102), ops[3], kDec102);
  // The result has scale 3 although the steps are typed DECIMAL(10,2). The third place of 9.375
  // survives, so the steps do not cut their results to the type's scale.
  expCalcExpr(&env_, reinterpret_cast<char*>(sum), nullptr, &r, 0x10000A03);
  EXPECT_EQ(env_.error, 0);
  EXPECT_EQ(text(r, 10, 3), "       9.375");
  // This is the largest 64-bit unsigned value; read as signed it would be -1. The result type
  // 0x10001400 has precision 20, just enough for its digits.
  expCalcExpr(&env_, reinterpret_cast<char*>(binary(51, pcon(unsignedT, &big, 8), integer(0), kDec102)), nullptr, &r,
              0x10001400);
  EXPECT_EQ(text(r, 20, 0), " 18446744073709551615");
  // A NULL operand gives NULL, whatever the other.
  for (bool left : {true, false}) {
    memset(&r, 0, sizeof r);
    XLONG* null = pcon(integerT, "", 0, true);
    // The left case divides a null by 0 and still reports no error: the null decides the result
    // before the zero divisor can matter.
    expCalcExpr(&env_, reinterpret_cast<char*>(left ? binary(54, null, integer(0), kDec102)
                                                    : binary(54, integer(1), null, kDec102)),
                nullptr, &r, integerT);
    EXPECT_EQ(env_.error, 0);
    EXPECT_EQ(r.lIsNull, 1);
  }
  // An undefined decimal operand.
  CNUM undefined[CNUM_LEN] = {};
  expCalcExpr(&env_, reinterpret_cast<char*>(binary(51, pcon(kDec102, undefined, CNUM_LEN), integer(1), kDec102)),
              nullptr, &r, kDec102);
  EXPECT_EQ(env_.error, 267);
}

TEST_F(Eval, ConcatAndLoneConstants) {
  d_type r;
  memset(&r, 0, sizeof r);
  // The blank at the end of the fixed text is kept, so the result has 3 + 3 = 6 characters,
  // exactly filling the target.
  expCalcExpr(&env_, reinterpret_cast<char*>(binary(1079, chars("ab "), varchar("cde"), 0)), nullptr, &r,
              varcharT | 6);
  ASSERT_EQ(env_.error, 0);
  EXPECT_EQ(r.sLength, 6);
  EXPECT_EQ(std::string(r.uVal.p), "ab cde");
  // A varying slot is the null word (8), the length (4), the text (6) and a closing NUL (1). The
  // comparison below covers 11 bytes, from the length through the NUL.
  char slot[8 + 4 + 6 + 1];
  EXPECT_EQ(expCreateEngVal(&env_, &r, slot, varcharT | 6), 0);
  EXPECT_EQ(memcmp(slot + 8, "\x06\0\0\0ab cde", 11), 0);
  char shortSlot[8 + 4 + 4 + 1];
  EXPECT_EQ(expCreateEngVal(&env_, &r, shortSlot, varcharT | 4), 1);  // cut: a warning
  EXPECT_EQ(memcmp(shortSlot + 8, "\x04\0\0\0ab c", 9), 0);
  // A fixed target has no length word; the text is filled with blanks to the declared 8 characters
  // and then closed by a NUL.
  char padded[8 + 8 + 1];
  EXPECT_EQ(expCreateEngVal(&env_, &r, padded, characterT | 8), 0);
  EXPECT_EQ(std::string(padded + 8), "ab cde  ");

  // A number constant into an interval and into a decimal of its type.
  expCalcExpr(&env_, reinterpret_cast<char*>(integer(14)), nullptr, &r, 0x20000C00);
  EXPECT_EQ(env_.error, 0);
  EXPECT_EQ(r.sType, 0x20000C00);
  EXPECT_EQ(text(r, 12, 0), "           14");
  expCalcExpr(&env_, reinterpret_cast<char*>(dec("1.239")), nullptr, &r, 0x10000502);
  EXPECT_EQ(text(r, 5, 2), "   1.24");
  // A date constant keeps its image.
  int16_t date[3] = {2024, 2, 29};
  expCalcExpr(&env_, reinterpret_cast<char*>(pcon(dateT, date, 6)), nullptr, &r, dateT);
  EXPECT_EQ(memcmp(r.uVal.dt, date, 6), 0);
}

// Nodes this evaluator does not handle must be told apart from real failures, which is what
// EXP_NOT_EVALUATED does. The result record has to keep every byte, because a caller may still be
// holding an earlier value in it.
TEST_F(Eval, OtherOperatorsAreNotEvaluatedHere) {
  XLONG* revchar = b->node(semUNARY_FUNC, 3);
  revchar[0] = 1187;
  b->link(revchar, 1, chars("a"));
  // The operator is the one that joined texts above, but with numbers as operands it is turned
  // down as well.
  XLONG* concatOfNumbers = binary(1079, integer(1), integer(2), 0);
  // Codes only the column-expression node computes.
  XLONG* days = b->node(semUNARY_FUNC, 3);
  days[0] = 5708;
  b->link(days, 1, integer(1));
  XLONG* relevance = binary(1204, integer(1), integer(2), 0);
  for (XLONG* node : {revchar, concatOfNumbers, days, relevance}) {
    env_.error = 0;
    d_type r;
    memset(&r, 0x5A, sizeof r);
    d_type before = r;
    // The record is compared with its copy after the call, so even a null flag or type written
    // early would show.
    expCalcExpr(&env_, reinterpret_cast<char*>(node), nullptr, &r, integerT);
    EXPECT_EQ(env_.error, EXP_NOT_EVALUATED) << node[0];
    EXPECT_EQ(memcmp(&r, &before, sizeof r), 0) << "the result is left alone";
  }
}

// The evaluator reports positive codes, while the raised exception carries the negated one: error
// 4 arrives as -4. For object type 6 the specific text also becomes the condition's object name;
// codes with -1 carry the general text.
TEST_F(Eval, ErrorsAreRaisedWithTheirConditions) {
  struct Case {
    int64_t code;
    const char* sqlstate;
    int64_t objtype;
    const char* message;
  } cases[] = {
      {4, "22003", 6, "numeric overflow"},
      {86, "22002", 6, "zero length string"},
      {194, "22012", -1, "expression evaluation error"},
      {267, "22003", 6, "undefined number"},
      {421, "N0001", -1, "expression evaluation error"},
      {247, "N0001", -1, "expression evaluation error"},
  };
  for (const Case& c : cases) {
    env_.error = c.code;
    std::string message;
    EXPECT_EQ(raised([&] { expCalcError(&env_); }, &message), -c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    EXPECT_EQ(standinLastCond().objtype, c.objtype);
    if (c.objtype == 6) {
      EXPECT_EQ(standinLastCondObjname(), c.message);
    }
  }
  // With no error pending the call must return quietly, so it can follow an evaluation
  // unconditionally.
  env_.error = 0;
  EXPECT_EQ(raised([&] { expCalcError(&env_); }), 0);
}

TEST_F(Eval, StoredExpressionsAndDivisionByZero) {
  // A decimal slot is the 8-byte null word and 28 bytes of digits.
  char slot[8 + 28];
  // (1 + 2) * 3 into DECIMAL(10,2)
  XLONG* ok = header(binary(53, binary(51, integer(1), integer(2), kDec102), integer(3), kDec102), kDec102);
  EXPECT_EQ(expEvalExpression(&env_, reinterpret_cast<char*>(ok), slot, nullptr), 0);
  EXPECT_EQ(env_.error, 0);
  char t[32];
  ASSERT_EQ(expCtml2asc(t, reinterpret_cast<CNUM*>(slot + 8), 10, 2), CTMLOK);
  EXPECT_STREQ(t, "        9.00");
  // Starting from 1 makes sure that the 0 checked below was read from the slot.
  int64_t isNull = 1;
  memcpy(&isNull, slot, 8);
  EXPECT_EQ(isNull, 0);

  XLONG* byZero = header(binary(54, integer(1), integer(0), kDec102), integerT);
  // This session setting makes a division by zero yield null with no error left behind. With the
  // setting at 0 the same node raises -194 with state 22012.
  user_.lAlterDivision = 1;
  EXPECT_EQ(raised([&] { expEvalExpression(&env_, reinterpret_cast<char*>(byZero), slot, nullptr); }), 0);
  memcpy(&isNull, slot, 8);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(env_.error, 0);  // the NULL is the value, not an error
  user_.lAlterDivision = 0;
  std::string message;
  EXPECT_EQ(raised([&] { expEvalExpression(&env_, reinterpret_cast<char*>(byZero), slot, nullptr); }, &message),
            -194);
  EXPECT_EQ(standinLastCond().sqlstate, "22012");
  EXPECT_EQ(message, "expression evaluation error");

  // 32767 + 1 fits the decimal arithmetic but not the SMALLINT named in the header, so the failure
  // comes from the final conversion and is raised as -4.
  XLONG* overflow = header(binary(51, integer(32767), integer(1), kDec102), smallintT);
  EXPECT_EQ(raised([&] { expEvalExpression(&env_, reinterpret_cast<char*>(overflow), slot, nullptr); }), -4);
}

// Constants are read without evaluating an operator. The texts are compared by their length, so
// the test does not depend on a closing NUL.
TEST_F(Eval, ConstantValues) {
  d_type v;
  expGetConstVal(&env_, reinterpret_cast<char*>(integer(-9)), &v);
  EXPECT_EQ(v.lIsNull, 0);
  EXPECT_EQ(v.uVal.li, -9);
  EXPECT_EQ(v.sType, integerT);
  expGetConstVal(&env_, reinterpret_cast<char*>(pcon(integerT, "", 0, true)), &v);
  EXPECT_EQ(v.lIsNull, 1);
  expGetConstVal(&env_, reinterpret_cast<char*>(varchar("hey")), &v);
  // The length is the one stored before the characters, not the declared 40. For the fixed text
  // below it comes from the type instead.
  EXPECT_EQ(v.sLength, 3);
  EXPECT_EQ(std::string(v.uVal.p, 3), "hey");
  expGetConstVal(&env_, reinterpret_cast<char*>(chars("ab")), &v);
  EXPECT_EQ(v.sLength, 2);
  EXPECT_EQ(std::string(v.uVal.p, 2), "ab");
}

// Each size is the 8-byte null word plus the value. CHAR of 5 adds a NUL, 8 + 5 + 1 = 14, and
// VARCHAR of 5 also a length word, 8 + 4 + 5 + 1 = 18; the binary forms have no NUL, hence 13 and
// 17. A binaryT without a length is a 16-byte descriptor, 24 in all, and an unknown type gets the
// null word alone.
TEST_F(Eval, SlotSizes) {
  struct Case {
    int64_t type, size;
  } cases[] = {{smallintT, 10}, {integerT, 16}, {unsignedT, 16}, {floatT, 12}, {double_floatT, 16}, {timeT, 11},
               {dateT, 14}, {timestampT, 20}, {kDec102, 36}, {0x20000C00, 36}, {characterT | 5, 14},
               {binaryT | 5, 13}, {binaryT, 24}, {varcharT | 5, 18}, {varbinaryT | 5, 17}, {-1, 8}};
  for (const Case& c : cases) EXPECT_EQ(expSlotSize(c.type), c.size) << std::hex << c.type;
}

// Binding reports failure by its return value: 0, or -247 when the text is no valid date or time
// for the target. The null word is cleared even on failure, so a caller must go by the return code
// and not by the slot.
TEST_F(Eval, TextBoundIntoDatesAndTimes) {
  user_.pivotYear = 2000;
  struct Case {
    const char* text;
    int64_t type;
    int64_t rc;
    std::vector<unsigned char> value;
  } cases[] = {
      {"1999-12-31", dateT, 0, {0xCF, 0x07, 12, 0, 31, 0}},
      {"31.12.1999", dateT, 0, {0xCF, 0x07, 12, 0, 31, 0}},
      {"10.30.15", timeT, 0, {10, 30, 15}},
      {"1999-12-31-10.30.15.5", timestampT, 0, {0xCF, 0x07, 12, 31, 10, 30, 15, 0, 0x20, 0xA1, 0x07, 0}},
      {"abc", dateT, -247, {}},
      {" 1999-12-31", dateT, -247, {}},  // must begin with a digit
      {"2001-02-29", dateT, -247, {}},
      {"1999-12-31", timeT, -247, {}},
      {"12345", dateT, -247, {}},
  };
  // The expected bytes are little-endian: 0xCF 0x07 is 0x07CF, the year 1999. In the timestamp the
  // fraction .5 is held in microseconds, 500000 or 0x0007A120, in the last four bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    env_.error = 0;
    char slot[8 + 12];
    memset(slot, 0x7F, sizeof slot);
    EXPECT_EQ(expBindChar(&env_, c.text, slot, c.type, characterT | 40, static_cast<int64_t>(strlen(c.text))),
              c.rc);
    int64_t isNull;
    memcpy(&isNull, slot, 8);
    EXPECT_EQ(isNull, 0);  // in every case
    if (c.rc == 0) {
      EXPECT_EQ(memcmp(slot + 8, c.value.data(), c.value.size()), 0);
    }
  }
  // A varying text: its length word first.
  char varying[4 + 10];
  int32_t n = 10;
  memcpy(varying, &n, 4);
  memcpy(varying + 4, "2024-02-29", 10);
  char slot[8 + 6];
  env_.error = 0;
  EXPECT_EQ(expBindChar(&env_, varying, slot, dateT, varcharT | 20, 10), 0);
  EXPECT_EQ(memcmp(slot + 8, "\xE8\x07\x02\x00\x1D\x00", 6), 0);
  // Anything but a temporal target does nothing.
  memset(slot, 0x7F, sizeof slot);
  EXPECT_EQ(expBindChar(&env_, "12", slot, integerT, characterT | 2, 2), 0);
  EXPECT_EQ(static_cast<unsigned char>(slot[0]), 0x7F);

  // The session's own date picture reads first.
  char picture[] = "dd mmm yyyy";
  ASSERT_GE(xparsepic(picture, XPIC_DATE, user_.datepic), 0);
  // Format 4 selects the parsed picture. A text that does not fit it is then tried in the standard
  // forms, as the second call shows.
  user_.defdate = 4;
  env_.error = 0;
  EXPECT_EQ(expBindChar(&env_, "07 Mar 2024", slot, dateT, characterT | 11, 11), 0);
  EXPECT_EQ(memcmp(slot + 8, "\xE8\x07\x03\x00\x07\x00", 6), 0);
  env_.error = 0;
  EXPECT_EQ(expBindChar(&env_, "2024-03-08", slot, dateT, characterT | 10, 10), 0);  // not the picture's
  EXPECT_EQ(memcmp(slot + 8, "\xE8\x07\x03\x00\x08\x00", 6), 0);

  char timePicture[] = "hh:mm AM";
  ASSERT_GE(xparsepic(timePicture, XPIC_TIME, user_.timepic), 0);
  user_.deftime = 4;
  env_.error = 0;
  // 02:15 PM is stored on the 24-hour clock as 14, 15 and 0 seconds.
  EXPECT_EQ(expBindChar(&env_, "02:15 PM", slot, timeT, characterT | 8, 8), 0);
  EXPECT_EQ(memcmp(slot + 8, "\x0E\x0F\x00", 3), 0);

  // A text constant converted into a date, and one that is none.
  user_.defdate = 0;
  env_.error = 0;
  d_type r;
  expCalcExpr(&env_, reinterpret_cast<char*>(chars("1999-12-31")), nullptr, &r, dateT);
  EXPECT_EQ(env_.error, 0);
  EXPECT_EQ(r.uVal.dt[0], 1999);
  EXPECT_EQ(r.sType, dateT);
  // The evaluator leaves a positive 247 in the request, whereas binding the same kind of text
  // returns -247.
  expCalcExpr(&env_, reinterpret_cast<char*>(chars("soon")), nullptr, &r, dateT);
  EXPECT_EQ(env_.error, 247);
}

TEST_F(Eval, DatesAndTimesAsText) {
  int16_t date[3] = {2024, 3, 7};
  // Year 0x07E8 is 2024, and the last four bytes are 0x0001E240, that is 123456 microseconds.
  // Unlike the date value, month and day take one byte each here.
  uint8_t ts[12] = {0xE8, 0x07, 3, 7, 9, 5, 1, 0, 0x40, 0xE2, 0x01, 0};
  struct Case {
    const void* value;
    int64_t type, format;
    const char* text;
  } cases[] = {
      {date, dateT, 0, "03/07/2024"}, {date, dateT, 1, "07.03.2024"}, {date, dateT, 2, "2024-03-07"},
      {date, dateT, 3, "2024-03-07"}, {date, dateT, -1, "07.03.2024"},  // the session's format 1
      {"\x00\x05\x00", timeT, 0, "00:05 AM"}, {"\x0C\x1E\x00", timeT, 0, "12:30 PM"},
      {"\x0D\x00\x00", timeT, 0, "01:00 PM"}, {"\x18\x00\x00", timeT, 0, "12:00 AM"},
      {"\x09\x05\x01", timeT, 2, "09.05.01"}, {"\x09\x05\x01", timeT, 3, "09:05:01"},
      {"\x09\x05\x01", timeT, -1, "09:05:01"},  // the session's format 3
      {ts, timestampT, 2, "2024-03-07-09.05.01.123456"},
  };
  // The two defaults are different on purpose: format -1 must pick the one for dates or the one
  // for times according to the value's type.
  user_.defdate = 1;
  user_.deftime = 3;
  // In format 0 seconds are dropped and the hours follow their own pattern: hour 0 prints as 00
  // AM, 12 as 12 PM, 13 as 01 PM and 24 as 12 AM.
  for (const Case& c : cases) {
    char out[64] = "unchanged";
    EXPECT_EQ(expAllToChar(&env_, c.value, out, c.type, c.format), 0);
    EXPECT_STREQ(out, c.text) << c.type << " " << c.format;
  }
}

// The century-offset setting on for a test's part, off again afterwards.
struct ZevuzeDates {
  ZevuzeDates() { x_bHandleZevuzeDate.store(1, std::memory_order_relaxed); }
  ~ZevuzeDates() { x_bHandleZevuzeDate.store(0, std::memory_order_relaxed); }
};

// Seven digits have two readings. With the setting off they are a year and a day of the year:
// 2024060 is day 60, February 29, and 1920615 fails because there is no day 615. With it on they
// are a century digit, then two digits each for year, month and day: 1920615 is 1992-06-15, and
// 2024060 fails on month 40.
TEST_F(Eval, SevenDigitDatesBoundAndWritten) {
  // Returns the code and gives the date as text, or an empty text on failure, when the slot's
  // value bytes are not meaningful.
  auto bind = [&](const char* text, std::string* date) {
    char slot[8 + 6];
    memset(slot, 0x7F, sizeof slot);
    env_.error = 0;
    const int64_t rc = expBindChar(&env_, text, slot, dateT, characterT | 20, static_cast<int64_t>(strlen(text)));
    int16_t d[3];
    memcpy(d, slot + 8, 6);
    char t[32];
    snprintf(t, sizeof t, "%04d-%02d-%02d", d[0], d[1], d[2]);
    *date = rc == 0 ? t : "";
    return rc;
  };
  struct Case {
    const char* text;
    bool zevuze;
    int64_t rc;
    const char* date;
  } cases[] = {
      {"2024060", false, 0, "2024-02-29"},   {"2023366", false, 0, "2024-01-01"},
      {"1920615", false, -247, ""},          {"1920615", true, 0, "1992-06-15"},
      {"1920615   ", true, 0, "1992-06-15"}, {"2024060", true, -247, ""},  // the year-and-day form is not tried
      {"1999-12-31", true, 0, "1999-12-31"}, {"1999-12-31", false, 0, "1999-12-31"},
      {"0000615", true, -247, ""},
  };
  // Day 366 of 2023, which has 365 days, is not refused but runs over into 2024-01-01. Dates with
  // separators read the same under both settings.
  for (const Case& c : cases) {
    x_bHandleZevuzeDate.store(c.zevuze ? 1 : 0);
    std::string date;
    EXPECT_EQ(bind(c.text, &date), c.rc) << c.text << " " << c.zevuze;
    EXPECT_EQ(date, c.date) << c.text << " " << c.zevuze;
  }
  // Back to off before the first output check, which expects the ordinary session format.
  x_bHandleZevuzeDate.store(0);

  const int16_t date[3] = {1992, 6, 15};
  user_.defdate = 1;
  char out[32];
  EXPECT_EQ(expAllToChar(&env_, date, out, dateT, -1), 0);
  EXPECT_STREQ(out, "15.06.1992");
  {
    ZevuzeDates on;
    EXPECT_EQ(expAllToChar(&env_, date, out, dateT, -1), 0);
    // The seven digits are filled with blanks to ten characters, the width of the other date
    // forms, and binding that padded text gives the same date back.
    EXPECT_STREQ(out, "1920615   ");
    std::string back;
    EXPECT_EQ(bind(out, &back), 0);
    EXPECT_EQ(back, "1992-06-15");
    EXPECT_EQ(xdttochar(&env_, date, out, 0), 0);  // a fixed format stays
    EXPECT_STREQ(out, "06/15/1992");
    char picture[] = "dd mmm yyyy";
    ASSERT_GE(xparsepic(picture, XPIC_DATE, user_.datepic), 0);
    EXPECT_EQ(xdttochar(&env_, date, out, 4), 0);  // and so does the picture
    EXPECT_STREQ(out, "15 Jun 1992");
  }

  // The same through the catalog's type numbers.
  uint8_t ts[12] = {0xE8, 0x07, 3, 7, 9, 5, 1, 0, 0x40, 0xE2, 0x01, 0};
  struct Internal {
    const void* value;
    int64_t type;
    const char* text;
  } internal[] = {{date, 4, "1992-06-15"}, {"\x09\x05\x01", 7, "09:05:01"},
                  {ts, 11, "2024-03-07-09.05.01.123456"}, {date, 5, ""}};
  // A number that is no date or time type, like 5, gives an empty text and still returns 0.
  for (const Internal& c : internal) {
    strcpy(out, "unchanged");
    EXPECT_EQ(xalltochar(&env_, c.value, out, c.type, 3), 0);
    EXPECT_STREQ(out, c.text) << c.type;
  }
}

}  // namespace
}  // namespace expeval_test

namespace expeval_test {
namespace {

// The function must not be inlined, so that its buffer occupies stack space that the next call
// will reuse, and the buffer is volatile so that the stores are not dropped as unused.
[[gnu::noinline]] void fillStack(unsigned char v) {
  volatile unsigned char b[4096];
  for (auto& x : b) x = v;
}

// Slot to slot and slot to result record, and the float texts that keep
// every digit of a double.
TEST_F(Eval, SlotConversions) {
  alignas(8) char from[64] = {}, to[64] = {};
  d_type r;
  // Setting the first byte makes the little-endian null word 1. A null source is reported both by
  // the return value 1 and in the record.
  from[0] = 1;
  EXPECT_EQ(expConvertVal(&env_, from, integerT, kDec102, &r), 1);
  EXPECT_EQ(r.lIsNull, 1);
  memset(from, 0, sizeof from);
  const int64_t seven = 7;
  memcpy(from + 8, &seven, 8);
  EXPECT_EQ(utlConvertInto(&env_, from, integerT, to, 0x10000502), 0);
  EXPECT_EQ(env_.error, 0);
  char t[48];
  EXPECT_EQ(expCtml2asc(t, reinterpret_cast<const CNUM*>(to + 8), 5, 2), CTMLOK);
  EXPECT_STREQ(t, "   7.00");
  // A decimal slot holds no bytes of the stack: the same conversion over
  // differently filled stacks writes the same bytes (plans store them).
  std::string slots[2];
  for (int k = 0; k < 2; k++) {
    fillStack(k ? 0xA5 : 0x3C);
    memset(to, 0, sizeof to);
    EXPECT_EQ(utlConvertInto(&env_, from, integerT, to, 0x10001300), 0);
    // Takes the whole decimal slot, 8 + 28 bytes, including digits that the value 7 does not need.
    slots[k].assign(to, 36);
  }
  EXPECT_EQ(slots[0], slots[1]);
  // Equal types: the slot's bytes.
  memset(to, 0x5A, sizeof to);
  EXPECT_EQ(utlConvertInto(&env_, from, integerT, to, integerT), 0);
  EXPECT_EQ(memcmp(from, to, 16), 0);

  // In a constant node the null word is directly followed by the value, so the address of the null
  // word can be passed as a slot.
  const XLONG* big = dec("32767.4");
  EXPECT_EQ(utlConvertInto(&env_, reinterpret_cast<const char*>(big + semPCON_isnull), big[semPCON_type], to,
                           smallintT),
            0);
  int16_t s = 0;
  memcpy(&s, to + 8, 2);
  EXPECT_EQ(s, 32767);

  const XLONG* abc = chars("abc");
  const char* abcSlot = reinterpret_cast<const char*>(abc + semPCON_isnull);
  memset(to, 0x5A, sizeof to);
  EXPECT_EQ(utlConvertInto(&env_, abcSlot, abc[semPCON_type], to, characterT | 5), 0);
  EXPECT_EQ(std::string(to + 8, 6), std::string("abc  \0", 6));
  memset(to, 0x5A, sizeof to);
  // Cutting "abc" to two characters returns 1 as a warning, while the request's error stays 0. The
  // stored length is that of the cut text.
  EXPECT_EQ(utlConvertInto(&env_, abcSlot, abc[semPCON_type], to, varcharT | 2), 1);
  int32_t n = 0;
  memcpy(&n, to + 8, 4);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::string(to + 12, 3), std::string("ab\0", 3));
  EXPECT_EQ(env_.error, 0);
  // Into a large object: its descriptor counts the text's bytes.
  memset(to, 0x5A, sizeof to);
  EXPECT_EQ(utlConvertInto(&env_, abcSlot, abc[semPCON_type], to, binaryT), 0);
  int64_t bytes = 0;
  const char* at = nullptr;
  memcpy(&bytes, to + 8, 8);
  memcpy(&at, to + 16, 8);
  EXPECT_EQ(bytes, 3);
  // The descriptor points into the source slot and the text is not copied, so the source must stay
  // in place as long as the target is used.
  EXPECT_EQ(at, abcSlot + 8);

  // Small and many-digit decimals into FLOAT and REAL.
  struct Case {
    const char* text;
    double want;
  } cases[] = {{"0.00000000000000000001", 1e-20}, {"0.00000000012345678901234", 1.2345678901234e-10},
               {"-0.000000000000000000000000000000123456789012345", -1.23456789012345e-31}};
  // The source type has scale 0x32, 50 places, which covers the longest text with its 45. The
  // FLOAT may differ from the expected value by at most the gap to the next double, and the REAL
  // must be exactly the nearest float.
  for (const Case& c : cases) {
    CNUM v[XCNUM_LEN] = {};
    ASSERT_EQ(asc2ctml(v, c.text), 0u) << c.text;
    std::string slot(8 + 28, '\0');
    memcpy(slot.data() + 8, v, 28);
    ASSERT_EQ(utlConvertInto(&env_, slot.data(), 0x10000032, to, double_floatT), 0);
    double d = 0;
    memcpy(&d, to + 8, 8);
    EXPECT_LE(std::fabs(d - c.want), std::nextafter(std::fabs(c.want), INFINITY) - std::fabs(c.want)) << c.text;
    ASSERT_EQ(utlConvertInto(&env_, slot.data(), 0x10000032, to, floatT), 0);
    float f = 0;
    memcpy(&f, to + 8, 4);
    EXPECT_EQ(f, static_cast<float>(c.want)) << c.text;
    EXPECT_EQ(env_.error, 0);
  }
}

// A record of the routine diagnostics area's memory object, null without one.
TEST_F(Eval, DiagnosticsRecord) {
  EXPECT_EQ(expDiagExpr(&env_), nullptr);
  rtnDiag area{};
  // Without an area the call above returned null; with this memory object in place it returns a
  // record whose first 128 bytes are zero.
  area.mobDiag = mobInstantiate(&env_, 512, 512, x_CallHeap);
  user_.pstRtnDiag = &area;
  auto* rec = static_cast<unsigned char*>(expDiagExpr(&env_));
  ASSERT_NE(rec, nullptr);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(rec[i], 0) << i;
  rec[183] = 1;  // all 184 bytes are the caller's
  // The area is a local of this test, so the session must stop pointing to it before it goes out
  // of scope.
  user_.pstRtnDiag = nullptr;
}

}  // namespace
}  // namespace expeval_test
