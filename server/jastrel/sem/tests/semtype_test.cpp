/*
 * The rules for SQL types are pinned here: derived properties, names, the result types of
 * comparison and arithmetic, permitted assignments, client type codes, and the typing of parameter
 * markers. The tests are mostly tables whose rows go through the fixture's run(), which hands back
 * the code, state and message of a raise, or code 0. The result of the tested call is stored from
 * inside the lambda, so it counts only when nothing was raised.
 */
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/math/cnum.h"
#include "server/jastrel/sem/tests/sem_type_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

// Marks a row that must raise; it is not compared with a result type.
constexpr WdbDataType kRefused = 0xFFFFFFFF;

using TypeRules = TypeRuleTest;

TEST(TypeCodes, DerivedNotions) {
  EXPECT_EQ(TypeType(D(10, 2)), decimalT);
  EXPECT_EQ(TypeType(intervalMicroT), intervalT);
  EXPECT_EQ(TypeType(dateT), dateT);
  EXPECT_TRUE(TypeIsNumeric(unsignedT));
  // Intervals count as numeric, while times do not.
  EXPECT_TRUE(TypeIsNumeric(intervalDaysT));
  EXPECT_FALSE(TypeIsNumeric(undeterminedT));
  EXPECT_FALSE(TypeIsNumeric(timeT));
  EXPECT_TRUE(TypeIsTemporal(timeT) && TypeIsTemporal(timestampT));
  EXPECT_FALSE(TypeIsTemporal(double_floatT) || TypeIsTemporal(booleanT));
  // A decimal is integral when its scale is 0: D(4, 0) is, D(4, 1) is not.
  EXPECT_TRUE(semTypeIsIntegral(unsignedT) && semTypeIsIntegral(D(4, 0)));
  EXPECT_FALSE(semTypeIsIntegral(floatT) || semTypeIsIntegral(D(4, 1)) || semTypeIsIntegral(A(4)));
  // Decimals and intervals share the length 28.
  EXPECT_EQ(semTypeLength(D(10, 2)), 28);
  EXPECT_EQ(semTypeLength(intervalDaysT), 28);
  EXPECT_EQ(semTypeLength(timeT), 3);
  EXPECT_EQ(semTypeLength(dateT), 6);
  EXPECT_EQ(semTypeLength(timestampT), 12);
  EXPECT_EQ(semTypeLength(integerT), 8);
  EXPECT_EQ(semTypeLength(V(4056)), 4056);
  // The unsized codes alone are blobs here. B(8) is not one, although gettypeinstr names it BLOB
  // as well.
  EXPECT_TRUE(semTypeIsBlob(binaryT) && semTypeIsBlob(varbinaryT));
  EXPECT_FALSE(semTypeIsBlob(B(8)) || semTypeIsBlob(VB(8)));
}

TEST_F(TypeRules, NamesAndIndexes) {
  struct Case {
    WdbDataType t;
    const char* name;
  } cases[] = {
      {unsignedT, "UNSIGNED"}, {smallintT, "SMALLINT"}, {integerT, "INTEGER"},    {floatT, "REAL"},
      {double_floatT, "FLOAT"}, {timeT, "TIME"},        {dateT, "DATE"},          {timestampT, "TIMESTAMP"},
      {booleanT, "BOOLEAN"},   {rowT, "ROW"},           {cursorT, "CURSOR"},      {D(10, 2), "DECIMAL"},
      {A(20), "FLOAT"},        {C(3), "CHAR"},          {binaryT, "BLOB"},        {B(8), "BLOB"},
      {V(10), "VARCHAR"},      {varbinaryT, "BLOB"},    {nullT, nullptr},         {undeterminedT, nullptr},
  };
  // Null and undetermined types have no name and give a null pointer, so the result has to be
  // checked before it is used as a string.
  for (const Case& c : cases) {
    const char* got = gettypeinstr(env(), c.t);
    if (c.name)
      EXPECT_STREQ(got, c.name) << std::hex << c.t;
    else
      EXPECT_EQ(got, nullptr) << std::hex << c.t;
  }
  // An interval raises instead of returning null, with a message about expressions.
  Raised r = run([&] { gettypeinstr(env(), intervalDaysT); });
  EXPECT_EQ(r.code, -20);
  EXPECT_EQ(r.sqlstate, "50000");
  EXPECT_EQ(r.message, "an expression results in an interval");

  // The position in this array is the expected index, so a type put in the middle shifts the
  // numbers of those behind it.
  const WdbDataType byIndex[] = {nullT, smallintT, integerT,  floatT,   double_floatT, timeT,   dateT,
                                 timestampT, V(5), B(5), C(5), intervalDaysT, D(5, 1), unsignedT};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(semConvrt(byIndex[i]), i);
}

// A null type yields to the other operand. The order of operands matters: a VARCHAR before a date
// compares as a date, a date before a VARCHAR is refused. Two undetermined operands are refused
// because neither gives a type.
TEST_F(TypeRules, ComparisonTypes) {
  // Decimals keep the larger integer part and the larger scale: D(10, 2) with D(5, 3) has 8 and 3
  // digits, giving D(11, 3). Integers count as 5, 10 or 19 digits for smallint, integer and
  // unsigned. Beyond 50 digits the scale gives way: integer with D(50, 45) would need 55, so the
  // scale drops to 50 - 10 = 40, and for unsigned to 50 - 19 = 31.
  struct Case {
    // Two character operands take the class of the second and the longer length: C(20) with V(10)
    // gives V(20), the reverse C(20). An unsized binary takes the length of its partner, so C(3)
    // with binaryT gives B(3).
    WdbDataType t1, t2, want;
  } cases[] = {
      {nullT, V(7), V(7)},
      {D(3, 1), nullT, D(3, 1)},
      {nullT, undeterminedT, undeterminedT},
      {smallintT, unsignedT, D(19, 0)},
      {unsignedT, integerT, D(19, 0)},
      {unsignedT, unsignedT, unsignedT},
      {smallintT, integerT, integerT},
      {integerT, floatT, floatT},
      {integerT, double_floatT, double_floatT},
      {integerT, D(45, 5), D(45, 5)},
      {integerT, D(50, 45), D(50, 40)},
      {smallintT, D(50, 48), D(50, 45)},
      {unsignedT, D(50, 45), D(50, 31)},
      {integerT, A(20), A(20)},
      {integerT, A(4), A(10)},
      {integerT, intervalDaysT, kRefused},
      {integerT, C(5), kRefused},
      {D(10, 2), floatT, A(10)},
      {D(3, 1), floatT, A(8)},
      {double_floatT, D(5, 0), A(16)},
      {floatT, A(30), A(30)},
      {floatT, double_floatT, double_floatT},
      {double_floatT, integerT, double_floatT},
      {floatT, dateT, kRefused},
      {A(20), integerT, A(20)},
      {A(5), D(12, 2), A(12)},
      {D(12, 2), A(20), A(20)},
      {D(10, 2), D(5, 3), D(11, 3)},
      {D(10, 2), integerT, D(12, 2)},
      {D(50, 40), D(50, 0), D(50, 0)},
      {D(10, 2), intervalDaysT, kRefused},
      {D(10, 2), C(4), kRefused},
      {dateT, C(10), dateT},
      {C(10), dateT, dateT},
      {dateT, V(10), kRefused},
      {V(10), dateT, dateT},
      {dateT, timestampT, kRefused},
      {timeT, timeT, timeT},
      {C(20), V(10), V(20)},
      {V(10), C(20), C(20)},
      {C(3), binaryT, B(3)},
      {V(3), varbinaryT, B(3)},
      {C(3), VB(9), V(9)},
      {C(3), integerT, kRefused},
      {binaryT, C(40), B(40)},
      {B(4), V(2), V(4)},
      {B(4), C(6), C(6)},
      {VB(4), dateT, kRefused},
      {intervalDaysT, intervalDaysT, intervalDaysT},
      {intervalDaysT, intervalHMST, kRefused},
      {undeterminedT, VB(8), V(8)},
      {VB(8), undeterminedT, V(8)},
      {undeterminedT, binaryT, binaryT},
      {undeterminedT, B(6), C(6)},
      {undeterminedT, D(7, 2), D(7, 2)},
      {intervalYMT, undeterminedT, intervalYMT},
      {undeterminedT, timeT, timeT},
      {undeterminedT, undeterminedT, kRefused},
      {undeterminedT, booleanT, kRefused},
      {booleanT, booleanT, kRefused},
      {rowT, integerT, kRefused},
  };
  for (const Case& c : cases) {
    // A raise skips the assignment, so got then stays 0; the refused rows do not look at it.
    WdbDataType got = 0;
    Raised r = run([&] { got = semGetComparisonType(env(), c.t1, c.t2); });
    SCOPED_TRACE(testing::Message() << std::hex << c.t1 << " vs " << c.t2);
    if (c.want == kRefused) {
      EXPECT_EQ(r.code, -11);
      EXPECT_EQ(r.sqlstate, "22500");
      EXPECT_EQ(r.objid, -1);
      EXPECT_EQ(r.message, "a comparison has operands with incomparable data types");
    } else {
      EXPECT_EQ(r.code, 0) << r.message;
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST_F(TypeRules, ArithmeticTypes) {
  // The three refusals share code -11 and state 22500, so the message is what tells them apart.
  const char* kInappropriate = "an arithmetic operation has operands with inappropriate data types";
  const char* kIntervals = "arithmetic operation with incompatible intervals";
  const char* kTemporal = "an arithmetic operation with a date or time has an invalid interval";
  // For op 51 and 52 a decimal result has one digit more than the larger integer part and scale
  // need: D(10, 2) with D(5, 3) gives 8 + 3 + 1, so D(12, 3). Op 53 adds precisions and scales,
  // giving D(15, 5). At the limit of 50 the scale is cut: two D(50, 10) would need 51 digits and
  // give D(50, 9).
  struct Case {
    // With a scale of 4, op 54 gives the left operand's digits plus the larger of 4 and its own
    // scale: integer gives 10 + 4, so D(14, 4), and D(10, 6) gives D(16, 6). Past 50 digits the
    // scale shrinks, so D(48, 2) gives D(50, 2). For D(49, 3) one place would remain, fewer than
    // its own three, and the result is double_floatT.
    int scale;
    // Date and time rows depend on the side: an interval may come before a date for op 51 but not
    // for 52, and a number may come before an interval for 53 but not for 54. Day and time
    // intervals combine to intervalMicroT; year-month intervals mix with neither.
    WdbDataType t1, t2;
    XLONG op;
    // At scale 0, op 54 on smallint and integer keeps the left type, while op 51 on two smallints
    // widens to integer.
    WdbDataType want;
    const char* error;
  } cases[] = {
      {0, nullT, integerT, 54, nullT, nullptr},
      {0, V(3), nullT, 51, nullT, nullptr},
      {4, nullT, integerT, 54, nullT, nullptr},
      {0, D(10, 2), D(5, 3), 51, D(12, 3), nullptr},
      {0, D(10, 2), D(5, 3), 52, D(12, 3), nullptr},
      {0, D(10, 2), D(5, 3), 53, D(15, 5), nullptr},
      {0, D(10, 2), D(5, 3), 54, D(16, 5), nullptr},
      {0, D(40, 0), D(20, 10), 53, D(50, 0), nullptr},
      {0, D(50, 10), D(50, 10), 51, D(50, 9), nullptr},
      {0, D(45, 0), D(10, 8), 54, D(50, 0), nullptr},
      {0, integerT, floatT, 51, floatT, nullptr},
      {0, integerT, D(20, 2), 51, D(21, 2), nullptr},
      {0, floatT, D(20, 0), 51, A(20), nullptr},
      {0, floatT, D(12, 0), 51, double_floatT, nullptr},
      {0, A(30), smallintT, 53, A(30), nullptr},
      {0, smallintT, smallintT, 51, integerT, nullptr},
      {0, unsignedT, unsignedT, 53, unsignedT, nullptr},
      {0, unsignedT, integerT, 51, integerT, nullptr},
      {0, floatT, integerT, 53, floatT, nullptr},
      {0, floatT, double_floatT, 52, double_floatT, nullptr},
      {0, smallintT, integerT, 54, smallintT, nullptr},
      {0, integerT, unsignedT, 54, integerT, nullptr},
      {0, unsignedT, smallintT, 54, integerT, nullptr},
      {0, unsignedT, unsignedT, 54, unsignedT, nullptr},
      {0, integerT, floatT, 54, double_floatT, nullptr},
      {4, smallintT, integerT, 54, D(9, 4), nullptr},
      {4, integerT, integerT, 54, D(14, 4), nullptr},
      {4, unsignedT, unsignedT, 54, D(23, 4), nullptr},
      {4, D(10, 2), D(5, 3), 54, D(14, 4), nullptr},
      {4, D(10, 6), integerT, 54, D(16, 6), nullptr},
      {4, D(48, 2), integerT, 54, D(50, 2), nullptr},
      {4, D(49, 3), integerT, 54, double_floatT, nullptr},
      {40, integerT, integerT, 54, D(50, 40), nullptr},
      {45, unsignedT, smallintT, 54, D(50, 31), nullptr},
      {4, integerT, floatT, 54, double_floatT, nullptr},
      {4, integerT, integerT, 53, integerT, nullptr},
      {4, D(10, 2), D(5, 0), 53, D(15, 2), nullptr},
      {4, D(40, 5), D(20, 5), 53, D(50, 4), nullptr},
      {0, D(40, 5), D(20, 5), 53, D(50, 0), nullptr},
      {4, D(10, 0), D(5, 0), 53, D(15, 0), nullptr},
      {4, D(10, 3), D(5, 3), 53, D(15, 6), nullptr},
      {0, dateT, dateT, 52, intervalDaysT, nullptr},
      {0, timeT, timeT, 52, intervalHMST, nullptr},
      {0, timestampT, timestampT, 52, intervalMicroT, nullptr},
      {0, dateT, intervalDaysT, 51, dateT, nullptr},
      {0, intervalYMT, dateT, 51, dateT, nullptr},
      {0, dateT, intervalYMT, 52, dateT, nullptr},
      {0, dateT, intervalHMST, 51, kRefused, kTemporal},
      {0, timeT, intervalDaysT, 51, kRefused, kTemporal},
      {0, timeT, intervalHMST, 52, timeT, nullptr},
      {0, timestampT, intervalYMT, 51, timestampT, nullptr},
      {0, timestampT, intervalMicroT, 52, timestampT, nullptr},
      {0, intervalDaysT, intervalDaysT, 51, intervalDaysT, nullptr},
      {0, intervalDaysT, intervalHMST, 51, intervalMicroT, nullptr},
      {0, intervalDaysT, intervalYMT, 52, kRefused, kIntervals},
      {0, intervalYMT, intervalHMST, 51, kRefused, kIntervals},
      {0, integerT, intervalDaysT, 53, intervalDaysT, nullptr},
      {0, intervalHMST, D(5, 2), 53, intervalHMST, nullptr},
      {0, intervalHMST, smallintT, 54, intervalHMST, nullptr},
      {0, intervalDaysT, intervalDaysT, 53, kRefused, kInappropriate},
      {0, integerT, intervalDaysT, 54, kRefused, kInappropriate},
      {0, intervalDaysT, intervalDaysT, 54, kRefused, kInappropriate},
      {0, intervalDaysT, dateT, 52, kRefused, kInappropriate},
      {0, dateT, timeT, 52, kRefused, kInappropriate},
      {0, dateT, timestampT, 51, kRefused, kInappropriate},
      {0, dateT, integerT, 51, kRefused, kInappropriate},
  };
  for (const Case& c : cases) {
    // The scale is a global and not an argument, so it is set for each row, the zero rows
    // included. The last rows use 0, which is what the loop leaves behind.
    x_iIntDivScale = c.scale;
    WdbDataType got = 0;
    Raised r = run([&] { got = semExprsltype(env(), c.t1, c.t2, c.op); });
    SCOPED_TRACE(testing::Message() << std::hex << c.t1 << " op " << std::dec << c.op << " " << std::hex << c.t2
                                    << " scale " << std::dec << c.scale);
    // The message decides which way a row is checked, so a refused row needs its text as well as
    // kRefused.
    if (c.error) {
      EXPECT_EQ(r.code, -11);
      EXPECT_EQ(r.sqlstate, "22500");
      EXPECT_EQ(r.message, c.error);
    } else {
      EXPECT_EQ(r.code, 0) << r.message;
      EXPECT_EQ(got, c.want);
    }
  }
}

// Every pair of a string class with a numeric class is refused, in both
// orders and for every operator.
TEST_F(TypeRules, ArithmeticRefusesStringsWithNumbers) {
  const WdbDataType strings[] = {C(4), V(4), B(4), binaryT};
  const WdbDataType numbers[] = {smallintT, integerT, unsignedT, floatT, double_floatT, D(5, 2), A(20), intervalDaysT};
  // Four operators, four string types, eight numeric types and two orders make 256 calls; the
  // interval stands among the numeric types.
  for (XLONG op = 51; op <= 54; ++op)
    for (WdbDataType s : strings)
      for (WdbDataType n : numbers)
        for (int order = 0; order < 2; ++order) {
          Raised r = run([&] { order ? semExprsltype(env(), n, s, op) : semExprsltype(env(), s, n, op); });
          EXPECT_EQ(r.message, "an arithmetic operation has operands with inappropriate data types")
              << op << " " << std::hex << s << " " << n;
        }
}

TEST_F(TypeRules, Assignments) {
  // A decimal target needs room on both sides of the point. D(5, 2) has three integer digits, so
  // an integer with ten overflows the precision, as does D(6, 2) with four; D(6, 3) has three
  // integer digits but overflows the scale. A float or double value passes without this check.
  struct Case {
    // The target comes first, and the pairs are not symmetric: unsigned accepts integer, but
    // integer refuses unsigned.
    WdbDataType target, value;
    int64_t code;
    const char* message;
  } cases[] = {
      {dateT, dateT, 0, nullptr},
      {dateT, C(10), 0, nullptr},
      {dateT, V(10), -11, "cannot be assigned"},
      {timeT, dateT, -11, "cannot be assigned"},
      {integerT, smallintT, 0, nullptr},
      {integerT, unsignedT, -11, "cannot assign to integer"},
      {smallintT, smallintT, 0, nullptr},
      {smallintT, integerT, -11, "cannot assign to smallint"},
      {unsignedT, integerT, 0, nullptr},
      {unsignedT, floatT, -11, "cannot assign to unsigned"},
      {floatT, D(40, 2), 0, nullptr},
      {double_floatT, unsignedT, 0, nullptr},
      {floatT, C(3), -11, "cannot be assigned"},
      {D(10, 0), integerT, 0, nullptr},
      {D(5, 2), integerT, -4, "precision overflow"},
      {D(5, 2), D(6, 3), -4, "scale overflow"},
      {D(5, 2), D(5, 2), 0, nullptr},
      {D(5, 2), D(6, 2), -4, "precision overflow"},
      {D(20, 0), unsignedT, 0, nullptr},
      {D(5, 2), floatT, 0, nullptr},
      {D(5, 2), double_floatT, 0, nullptr},
      {D(5, 2), C(4), -11, "cannot be assigned"},
      {D(5, 2), dateT, -11, "cannot be assigned"},
      {A(8), floatT, 0, nullptr},
      {A(8), double_floatT, -4, "precision overflow"},
      {A(16), double_floatT, 0, nullptr},
      {A(8), A(8), 0, nullptr},
      {A(8), A(9), -4, "precision overflow"},
      {A(3), unsignedT, 0, nullptr},
      {A(30), D(5, 0), -11, "cannot be assigned"},
      {intervalDaysT, intervalHMST, 0, nullptr},
      {intervalDaysT, integerT, -11, "cannot be assigned"},
      {binaryT, B(20), 0, nullptr},
      {VB(3), B(2), -11, "cannot be assigned"},
      {C(10), timestampT, 0, nullptr},
      {C(10), V(10), 0, nullptr},
      {V(10), C(11), -59, "char len overflow"},
      {C(10), B(2), -11, "cannot be assigned"},
      {booleanT, booleanT, -213, "need more type case in semAssigntype"},
      {undeterminedT, integerT, -213, "need more type case in semAssigntype"},
      {nullT, integerT, -213, "need more type case in semAssigntype"},
  };
  for (const Case& c : cases) {
    Raised r = run([&] { semAssigntype(env(), c.target, c.value); });
    SCOPED_TRACE(testing::Message() << std::hex << c.target << " := " << c.value);
    EXPECT_EQ(r.code, c.code);
    // A permitted assignment leaves the message empty, so success and failure go through the same
    // comparison.
    EXPECT_EQ(r.message, c.message ? c.message : "");
    if (r.cond) {
      EXPECT_EQ(r.sqlstate, "0H000");  // no condition of their own
    }
  }
}

TEST_F(TypeRules, ClientTypes) {
  struct Case {
    // The length matters for some codes only. For 8 it packs two numbers, 0x0A02 being precision
    // 10 in the high byte and scale 2 in the low one; for 6, 9 and 23 it is the length itself; for
    // 10 it is ignored and the result is V(4056).
    int64_t code, len;
    WdbDataType want;
  } cases[] = {
      {0, 0, nullT},        {1, 0, smallintT}, {2, 0, integerT},     {3, 0, double_floatT},  {4, 0, dateT},
      {6, 12, C(12)},       {7, 0, timeT},     {8, 0x0A02, D(10, 2)}, {9, 30, V(30)},         {10, 5, V(4056)},
      {11, 0, timestampT},  {15, 0, floatT},   {21, 0, unsignedT},   {23, 16, B(16)},
  };
  for (const Case& c : cases) EXPECT_EQ(utlUserToEngType(env(), c.code, c.len), c.want) << c.code;
  for (int64_t bad : {5, 12, 14, 16, 20, 22, 24, 1000, -1}) {
    // Filled beforehand so that the check below proves the call wrote the refused code, as decimal
    // text, into errvl1.
    std::strcpy(env_.errvl1, "stale");
    Raised r = run([&] { utlUserToEngType(env(), bad, 4); });
    EXPECT_EQ(r.code, -11) << bad;
    EXPECT_EQ(r.message, "cannot convert user type");
    EXPECT_EQ(std::string(env_.errvl1), std::to_string(bad));
  }
}

TEST_F(TypeRules, MarkersTakeTheirType) {
  XLONG* hv = b->node(semHOSTVAR);
  hv[semHOSTVAR_tag] = semTAG_HOSTVAR;
  hv[semHOSTVAR_type] = undeterminedT;
  hv[semHOSTVAR_sequence] = 1;
  // Two entries of three words each. The marker has sequence 1, so its entry starts at word 3, and
  // the first entry must stay untouched.
  XLONG table[6] = {undeterminedT, -1, -1, undeterminedT, -1, -1};
  semResult_t res{undeterminedT, semRESULT_OPENMARKER, hv};
  // One call has to change three places: the operand's result type, the marker node it points to,
  // and the marker's entry in the table.
  semSetTypeOfHostVar(env(), V(8), table, &res);
  EXPECT_EQ(res.stype, V(8));
  EXPECT_EQ(static_cast<WdbDataType>(hv[semHOSTVAR_type]), V(8));
  EXPECT_EQ(static_cast<WdbDataType>(table[3 + semVARIABLE_type]), V(8));
  EXPECT_EQ(static_cast<WdbDataType>(table[0]), undeterminedT);
  // A typed operand stays as it is.
  semSetTypeOfHostVar(env(), integerT, table, &res);
  EXPECT_EQ(res.stype, V(8));
  EXPECT_EQ(static_cast<WdbDataType>(table[3]), V(8));
}

TEST_F(TypeRules, IntegerConstants) {
  // The type stands in word 1 and the value begins at word 3. The spare words at the end make room
  // for the decimal stored there further down.
  XLONG k[8] = {1043, integerT, 0, -123456789012, 0, 0, 0, 0};
  EXPECT_EQ(semGET_INT_CONST_VAL(k), -123456789012);
  k[semPCON_type] = smallintT;
  // The low 16 bits of 0x1FFFF are 0xFFFF, which is -1 as a signed value.
  k[semPCON_value] = 0x1FFFF;  // only the 16-bit value counts
  EXPECT_EQ(semGET_INT_CONST_VAL(k), -1);
  k[semPCON_type] = D(5, 2);
  // A decimal constant holds its number in the node itself, starting at the value word, so it is
  // written in place.
  CNUM* n = reinterpret_cast<CNUM*>(&k[semPCON_value]);
  ASSERT_EQ(asc2ctml(n, "-42"), 0u);
  EXPECT_EQ(semGET_INT_CONST_VAL(k), -42);
  ASSERT_EQ(asc2ctml(n, "99999999999999"), 0u);  // beyond 32 bits: the conversion fails
  // A failed conversion gives 0, as does a constant that is not a number, so callers cannot tell
  // these from a real zero.
  EXPECT_EQ(semGET_INT_CONST_VAL(k), 0);
  k[semPCON_type] = C(4);
  EXPECT_EQ(semGET_INT_CONST_VAL(k), 0);
}

}  // namespace
