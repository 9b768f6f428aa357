/*
 * Drives semFunctionResult, which gives a SQL operator or function its result type, with
 * hand-built operands, and checks the type returned, the error raised and the words written to the
 * output node. A test describes operands as Arg values and the expected outcome as a Case;
 * FuncRules::check builds a node and a semResult_t for each operand through make, calls the rule
 * and compares. Operands, nodes, host-variable slots and output live in the fixture and stay
 * readable until the next check, so expectations on res_, nodes_ or hostvars_ must directly follow
 * the check they belong to.
 */
#include "server/jastrel/sem/tree/semfunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/sem/tests/sem_type_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/lib/wdbu/xpicture.h"

namespace {


// One operand as a test describes it.
struct Arg {
  char kind;  // 'c' column, 'm' open marker, 'k' constant, 'n' NULL literal
  WdbDataType type;
  int64_t value;
  const char* text;  // decimal digits of a DECIMAL constant, or a character constant's text
};
Arg Col(WdbDataType t) { return {'c', t, 0, nullptr}; }
// The result type is undeterminedT, as is the type in the node that make builds, so the rule has
// to find a type from the other operand or from its own default.
Arg Mark() { return {'m', undeterminedT, 0, nullptr}; }
// A marker whose result already carries a type (from the client's descriptors).
Arg TypedMark(WdbDataType t) { return {'m', t, 0, nullptr}; }
Arg Int(int64_t v) { return {'k', integerT, v, nullptr}; }
Arg Small(int64_t v) { return {'k', smallintT, v, nullptr}; }
// The value travels as text and make parses it into a CNUM, so a fraction such as "1.5" for D(2,
// 1) reaches the rule exactly.
Arg Dec(WdbDataType t, const char* digits) { return {'k', t, 0, digits}; }
// The length in the type comes from the text without its terminator: "word" becomes C(4),
// "mm/dd/yyyy" becomes C(10).
Arg Str(const char* s) { return {'k', C(static_cast<int>(std::strlen(s))), 0, s}; }
Arg Null() { return {'n', nullT, 0, nullptr}; }

// What a refused case must raise. Many errors share a sqlstate and code, -11 above all, so the
// message is what tells most of them apart.
struct Err {
  const char* sqlstate;
  int64_t code;
  const char* message;
  // Defaults to -1; the blob errors set 0 explicitly, and check compares this field too.
  int64_t objid = -1;
};
const Err kNumeric{"22500", -11, "argument of function must be numeric"};
const Err kIntegral{"22500", -11, "argument of function must be integral"};
const Err kCertain{"22500", -11, "argument of function must be certain type"};
const Err kWrong{"22500", -11, "argument of function is wrong type"};
const Err kHostVars{"22500", -243, "cannot compare or combine host variables"};
const Err kHostNull{"22500", -243, "cannot use host variables in NULL or LIKE predicates"};
const Err kBlobCompare{"22500", -11, "blob datatype cannot be compared to any other type (including itself)", 0};
const Err kTooLong{"22501", -60, "character string too long"};
const Err kPicture{"22500", -11, "invalid picture string"};
const Err kIncomparable{"22500", -11, "a comparison has operands with incomparable data types"};
const Err kInappropriate{"22500", -11, "an arithmetic operation has operands with inappropriate data types"};

// One call of the rule with its outcome. At most three args fit, because r, res_ and nodes_ have
// three slots each. The case only points to its Err, so an Err local to a test must outlive the
// check.
struct Case {
  XLONG op;
  std::vector<Arg> args;
  WdbDataType want;  // when no error
  // Null means the rule must succeed. When it is set, check looks at the error alone and ignores
  // want and words, which is why refused cases put 0 in want.
  const Err* error;
  // Pairs of word index and expected value in out_; words not named here are not checked.
  std::vector<std::pair<int, XLONG>> words;  // words of the output node
};

class FuncRules : public TypeRuleTest {
 public:
  void SetUp() override {
    TypeRuleTest::SetUp();
    // Done after the base SetUp, which has to prepare the environment that env() hands out.
    info_.envptr = env();
    // The rule reaches the marker slots through info_, so a type it settles for a marker can be
    // read back from hostvars_.
    info_.arpHostVars = hostvars_;
  }
  // Builds the operands, runs the rule and checks it against the case.
  void check(const Case& c) {
    // Table cases all fail at the same lines of check; the trace adds the operator code that
    // identifies the row.
    SCOPED_TRACE(testing::Message() << "op " << c.op << " with " << c.args.size() << " operands");
    // Operands a case leaves out stay null, so op 1169, with no args, passes three null pointers.
    semResult_t* r[3] = {};
    int markers = 0;
    std::memset(nodes_, 0, sizeof nodes_);
    // Each marker owns three words and its type is the first of them: marker 0 uses hostvars_[0],
    // marker 1 hostvars_[3]. Twelve words hold four markers, more than three operands can need.
    for (int i = 0; i < 12; ++i) hostvars_[i] = i % 3 == 0 ? undeterminedT : -1;
    for (size_t k = 0; k < c.args.size(); ++k) r[k] = make(static_cast<int>(k), c.args[k], &markers);
    // A pattern rather than zeros, so that a word the rule failed to write cannot pass for a real
    // 0, and a word it must leave alone can be tested as 0x5A5A5A5A5A5A5A5A.
    std::memset(out_, 0x5A, sizeof out_);
    WdbDataType got = 0;
    // The call goes through run, which captures a raised error in e; got then keeps its initial 0.
    Raised e = run([&] { got = semFunctionResult(env(), c.op, out_, &info_, r[0], r[1], r[2]); });
    if (c.error) {
      EXPECT_EQ(e.message, c.error->message);
      EXPECT_EQ(e.code, c.error->code);
      EXPECT_TRUE(e.cond);
      EXPECT_EQ(e.sqlstate, c.error->sqlstate);
      EXPECT_EQ(e.objid, c.error->objid);
      return;
    }
    EXPECT_EQ(e.code, 0) << e.message;
    EXPECT_EQ(got, c.want) << std::hex << got << " wanted " << c.want;
    for (auto [w, v] : c.words) EXPECT_EQ(out_[w], v) << "word " << w;
  }
  // Fills slot k of nodes_ and res_ and returns the result pointing at its node. The node starts
  // zeroed by check, so only the words a kind needs are set.
  semResult_t* make(int k, const Arg& a, int* markers) {
    XLONG* n = nodes_[k];
    res_[k] = semResult_t{a.type, 0, n};
    switch (a.kind) {
      case 'c':
        n[0] = semTAG_COLUMN_REF;
        res_[k].sFlags = semRESULT_COLUMN;
        break;
      case 'm':
        n[0] = semTAG_HOSTVAR;
        // The node stays undetermined even for a TypedMark, whose type appears only in res_[k].
        // That lets tests show that the rule goes by the node and not just by the result.
        n[semHOSTVAR_type] = undeterminedT;
        // Counts markers, not operands: in {Col, Mark} the marker is operand 1 but has sequence 0,
        // so its type lands in hostvars_[0].
        n[semHOSTVAR_sequence] = (*markers)++;
        res_[k].sFlags = semRESULT_OPENMARKER | semRESULT_SCALAR;
        break;
      // Constants and the NULL literal share this branch; a NULL is a constant node of type nullT
      // with value 0.
      default: {
        n[0] = semTAG_PCON;
        n[semPCON_type] = a.type;
        res_[k].sFlags = semRESULT_SCALAR | semRESULT_KNOWN;
        // Tested before the plain text case, since a decimal constant carries text as well but
        // must be stored as a CNUM, not as characters.
        if (TypeType(a.type) == decimalT) {
          EXPECT_EQ(asc2ctml(reinterpret_cast<CNUM*>(&n[semPCON_value]), a.text), 0u);
        } else if (a.text) {
          // Copies the terminator too, so the text has to fit in the words left after
          // semPCON_value; "mm/dd/yyyy" takes 11 bytes.
          std::memcpy(&n[semPCON_value], a.text, std::strlen(a.text) + 1);
        } else {
          n[semPCON_value] = a.value;
        }
      }
    }
    return &res_[k];
  }
  semExprInfo info_{};
  XLONG hostvars_[12];
  XLONG nodes_[3][16];
  semResult_t res_[3];
  XLONG out_[8];
};

// Runs the cases in order on one fixture. Afterwards res_, nodes_ and hostvars_ hold only the last
// case, so rows that need a look at retyped operands use check directly.
void runAll(FuncRules* t, std::initializer_list<Case> cases) {
  for (const Case& c : cases) t->check(c);
}

TEST_F(FuncRules, NullLiteralEndsEveryRuleButIsNull) {
  // NULL is looked at before operand types and markers. Op 1174 refuses an integerT first operand
  // with kCertain elsewhere, yet gives nullT here, and {Null, Mark} raises no host-variable error.
  for (XLONG op : {5, 11, 51, 54, 71, 1079, 1142, 1174, 1200, 5701, 5722, 1075, 1141}) {
    check({op, {Col(integerT), Null()}, nullT, nullptr, {}});
    check({op, {Null(), Mark()}, nullT, nullptr, {}});
  }
  // IS NULL compares with its NULL operand: a blob column passes, a marker does not.
  check({1, {Col(C(5)), Null()}, booleanT, nullptr, {}});
  // The column is not retyped towards nullT.
  EXPECT_EQ(res_[0].stype, C(5));
  check({2, {Mark(), Null()}, 0, &kHostNull, {}});
}

TEST_F(FuncRules, TwoMarkersRefusedButForConcatAndDatePicture) {
  // The third operand is there for codes such as 1210 that take three; its known type does not
  // help the two markers.
  for (XLONG op : {5, 8, 1056, 51, 53, 1075, 1144, 1210, 1078, 5687})
    check({op, {Mark(), Mark(), Col(C(3))}, 0, &kHostVars, {}});
  // A host-variable node counts as open whatever its result says.
  check({5, {TypedMark(integerT), Mark()}, 0, &kHostVars, {}});
  // Both results carry a type, but both nodes are still undetermined, so the pair is refused like
  // two plain markers.
  check({51, {TypedMark(integerT), TypedMark(smallintT)}, 0, &kHostVars, {}});
  // With nothing to go by, each side is given length 128, and the result length is their sum, 128
  // + 128 = 256.
  check({1079, {Mark(), Mark()}, V(256), nullptr, {{3, characterT}, {4, 256}}});
  // A settled marker type is recorded in three places that must agree: the operand's result, its
  // node and its host-variable slot. The two sides differ here, V first and C second, so a swap
  // would show.
  EXPECT_EQ(res_[0].stype, V(128));
  EXPECT_EQ(res_[1].stype, C(128));
  EXPECT_EQ(static_cast<WdbDataType>(nodes_[0][semHOSTVAR_type]), V(128));
  EXPECT_EQ(static_cast<WdbDataType>(nodes_[1][semHOSTVAR_type]), C(128));
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), V(128));
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[3]), C(128));
  // Both operands, value and picture, become C(26); word 3 keeps the type of the first.
  check({1141, {Mark(), Mark()}, dateT, nullptr, {{3, C(26)}}});
  EXPECT_EQ(res_[0].stype, C(26));
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[3]), C(26));
}

TEST_F(FuncRules, Predicates) {
  // LIKE is not symmetric about markers: op 11 refuses one as its first operand with kCertain,
  // while a marker as the pattern is accepted in the next test. Blob operands raise kBlobCompare
  // for 5, 8 and 11, but op 19 accepts binaryT. Row 1193 puts the bad type second to show that
  // both operands are tested.
  runAll(this, {
      {5, {Col(integerT), Col(D(10, 2))}, booleanT, nullptr, {}},
      {26, {Col(dateT), Col(V(10))}, 0, &kIncomparable, {}},
      {8, {Col(binaryT), Col(binaryT)}, 0, &kBlobCompare, {}},
      {5, {Col(C(3)), Col(varbinaryT)}, 0, &kBlobCompare, {}},
      {1, {Col(integerT), Null()}, booleanT, nullptr, {}},
      {11, {Mark(), Col(C(5))}, 0, &kCertain, {}},
      {11, {Col(binaryT), Col(C(5))}, 0, &kBlobCompare, {}},
      {13, {Col(V(5)), Col(C(9))}, booleanT, nullptr, {}},
      {19, {Col(binaryT), Col(C(9))}, booleanT, nullptr, {}},
      {20, {Col(B(8)), Col(C(9))}, 0, &kCertain, {}},
      {1125, {Col(booleanT)}, booleanT, nullptr, {}},
      {1125, {Col(integerT)}, 0, &kCertain, {}},
      {1029, {Col(booleanT), Col(booleanT)}, booleanT, nullptr, {}},
      {1193, {Col(booleanT), Col(integerT)}, 0, &kCertain, {}},
  });
}

TEST_F(FuncRules, ComparisonsRetypeTheirOperands) {
  check({5, {Col(C(20)), Col(V(10))}, booleanT, nullptr, {}});
  // Both sides move to one common type: the V form of the two, with the larger length, 20 rather
  // than 10.
  EXPECT_EQ(res_[0].stype, V(20));
  EXPECT_EQ(res_[1].stype, V(20));
  // The blob error wins; the marker is not given the blob type.
  check({7, {Col(varbinaryT), Mark()}, 0, &kBlobCompare, {}});
  check({7, {Mark(), Col(D(7, 2))}, booleanT, nullptr, {}});
  EXPECT_EQ(res_[0].stype, D(7, 2));
  EXPECT_EQ(static_cast<WdbDataType>(nodes_[0][semHOSTVAR_type]), D(7, 2));
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), D(7, 2));
  // A marker as the pattern of LIKE takes the first operand's comparison
  // type; the first operand keeps its own.
  check({11, {Col(C(12)), Mark()}, booleanT, nullptr, {}});
  EXPECT_EQ(res_[0].stype, C(12));
  EXPECT_EQ(res_[1].stype, C(12));
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), C(12));
  check({13, {Col(C(4)), Col(V(9))}, booleanT, nullptr, {}});
  // Unlike the equality above, which turned C(20) into V(20), this LIKE leaves its first operand
  // alone.
  EXPECT_EQ(res_[0].stype, C(4));
  // LIKE of a binary string brings it to the common type.
  check({12, {Col(B(4)), Col(V(9))}, booleanT, nullptr, {}});
  EXPECT_EQ(res_[0].stype, V(9));
  // A marker flagged open is refused by IS NULL.
  check({1, {Mark(), Null()}, 0, &kHostNull, {}});
}

TEST_F(FuncRules, Arithmetic) {
  // For D(10, 2) and D(5, 3) the larger of 10 - 2 and 5 - 3 is 8; one more for a carry plus the
  // larger scale 3 gives D(12, 3). Dividing smallintT by integerT keeps smallintT as long as no
  // division scale is set.
  runAll(this, {
      {51, {Col(D(10, 2)), Col(D(5, 3))}, D(12, 3), nullptr, {{3, D(12, 3)}}},
      {54, {Col(smallintT), Col(integerT)}, smallintT, nullptr, {{3, smallintT}}},
      {52, {Col(dateT), Col(dateT)}, intervalDaysT, nullptr, {{3, intervalDaysT}}},
      {51, {Col(C(3)), Col(integerT)}, 0,
       &kInappropriate, {}},
  });
  // The marker first takes the column's D(5, 1); the product then adds both numbers, 5 + 5 and 1 +
  // 1, giving D(10, 2).
  check({53, {Mark(), Col(D(5, 1))}, D(10, 2), nullptr, {{3, D(10, 2)}}});
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), D(5, 1));
  EXPECT_EQ(static_cast<WdbDataType>(nodes_[0][semHOSTVAR_type]), D(5, 1));
  check({51, {Col(floatT), Mark()}, floatT, nullptr, {}});
  EXPECT_EQ(res_[1].stype, floatT);
  // Set last, because the table above expects the same division to give smallintT. With scale 4
  // the five digits of smallintT grow to 5 + 4, hence D(9, 4).
  x_iIntDivScale = 4;
  check({54, {Col(smallintT), Col(integerT)}, D(9, 4), nullptr, {{3, D(9, 4)}}});
}

TEST_F(FuncRules, Conversions) {
  // The rows test just outside the range: 0 and 51 for op 1201, and 60 for op 1206.
  const Err kPrecision{"22003", -178, "precision needs to be between 1 and 50"};
  // The upper bound is the precision itself: with precision 5, scale 6 is refused and scale 5
  // accepted.
  const Err kScale{"22003", -179, "scale needs to be between 0 and precision"};
  // For op 1144 the first operand picks the family the second must match: {integerT, C(3)} raises
  // kNumeric, {C(3), integerT} raises kCertain. Its integerT and D(5, 2) give 10 + 1 + 2 = 13, so
  // D(13, 2). Op 1158 doubles the length, 7 to 14, and stores 14 + 1 in word 2. Op 1142 sizes the
  // text for a sign: five digits of smallintT need C(6).
  runAll(this, {
      {71, {Col(smallintT)}, D(5, 0), nullptr, {{2, smallintT}}},
      {71, {Col(floatT)}, D(15, 0), nullptr, {{2, floatT}}},
      {71, {Col(unsignedT)}, D(19, 0), nullptr, {}},
      {71, {Col(dateT)}, 0, &kWrong, {}},
      {1201, {Col(integerT), Int(51)}, 0, &kPrecision, {}},
      {1201, {Col(integerT), Int(0)}, 0, &kPrecision, {}},
      {1201, {Col(integerT), Int(12)}, D(12, 0), nullptr, {{3, integerT}}},
      {1202, {Col(integerT), Int(5), Int(6)}, 0, &kScale, {}},
      {1202, {Col(V(9)), Int(5), Small(5)}, D(5, 5), nullptr, {{4, V(9)}}},
      {1202, {Col(binaryT), Int(5), Int(2)}, 0, &kWrong, {}},
      {72, {Col(integerT)}, double_floatT, nullptr, {{2, integerT}}},
      {1206, {Col(integerT), Int(20)}, A(20), nullptr, {{3, integerT}}},
      {1206, {Col(integerT), Int(60)}, 0, &kPrecision, {}},
      {72, {Col(intervalDaysT)}, 0, &kWrong, {}},
      {73, {Col(intervalYMT)}, integerT, nullptr, {{2, intervalYMT}}},
      {73, {Col(intervalMicroT)}, 0, &kWrong, {}},
      {73, {Col(timeT)}, 0, &kWrong, {}},
      {74, {Col(C(8))}, timeT, nullptr, {{2, C(8)}}},
      {74, {Col(timestampT)}, timeT, nullptr, {}},
      {74, {Col(dateT)}, 0, &kWrong, {}},
      {87, {Col(timeT)}, 0, &kWrong, {}},
      {87, {Col(dateT)}, 0, &kWrong, {}},
      {87, {Col(V(26))}, timestampT, nullptr, {{2, V(26)}}},
      {75, {Col(dateT), Col(C(8))}, timestampT, nullptr, {{3, dateT}, {4, C(8)}}},
      {75, {Col(timeT), Col(timeT)}, 0, &kCertain, {}},
      {1143, {Col(C(10))}, dateT, nullptr, {{2, C(10)}}},
      {1143, {Col(timeT)}, 0, &kWrong, {}},
      {1141, {Col(C(10)), Str("mm/dd/yyyy")}, dateT, nullptr, {{3, C(10)}}},
      {1141, {Col(C(10)), Str("yyy")}, 0, &kPicture, {}},
      {1142, {Col(D(10, 2))}, C(13), nullptr, {{2, D(10, 2)}, {3, 13}}},
      {1142, {Col(D(2, 0))}, C(5), nullptr, {}},
      {1142, {Col(D(20, 0))}, C(22), nullptr, {}},
      {1142, {Col(A(20))}, C(28), nullptr, {}},
      {1142, {Col(dateT)}, C(10), nullptr, {}},
      {1142, {Col(timeT)}, C(8), nullptr, {}},
      {1142, {Col(timestampT)}, C(26), nullptr, {}},
      {1142, {Col(unsignedT)}, C(20), nullptr, {}},
      {1142, {Col(smallintT)}, C(6), nullptr, {}},
      {1142, {Col(integerT)}, C(11), nullptr, {}},
      {1142, {Col(floatT)}, C(13), nullptr, {}},
      {1142, {Col(double_floatT)}, C(22), nullptr, {}},
      {1142, {Col(intervalDaysT)}, C(14), nullptr, {}},
      {1142, {Col(binaryT)}, 0, &kWrong, {}},
      {1142, {Col(booleanT)}, 0, &kWrong, {}},
      {1188, {Col(dateT), Str("mm/dd/yyyy")}, C(10), nullptr, {{3, dateT}, {4, 10}}},
      {1188, {Col(integerT), Str("mm/dd/yyyy")}, 0, &kWrong, {}},
      {1188, {Col(dateT), Str("yyy")}, 0, &kPicture, {}},
      {1158, {Col(C(7))}, C(14), nullptr, {{2, 15}, {3, C(7)}, {4, 7}}},
      {1144, {Col(integerT), Col(D(5, 2))}, D(13, 2), nullptr, {}},
      {1144, {Col(intervalDaysT), Col(intervalDaysT)}, 0, &kNumeric, {}},
      {1144, {Col(integerT), Col(C(3))}, 0, &kNumeric, {}},
      {1144, {Col(C(3)), Col(V(9))}, V(9), nullptr, {}},
      {1144, {Col(C(3)), Col(C(2))}, C(3), nullptr, {}},
      {1144, {Col(C(3)), Col(integerT)}, 0, &kCertain, {}},
      {1144, {Col(dateT), Col(dateT)}, dateT, nullptr, {}},
      {1144, {Col(dateT), Col(timeT)}, 0, &kCertain, {}},
      {1144, {Col(booleanT), Col(booleanT)}, 0, &kWrong, {}},
      {1207, {Col(V(3))}, V(3), nullptr, {{2, V(3)}}},
  });
}

TEST_F(FuncRules, DateMarkersAndSessionPictures) {
  // The marker gets C(26), the length op 1142 gives a timestampT as text.
  check({1143, {Mark()}, dateT, nullptr, {{2, C(26)}}});
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), C(26));
  EXPECT_EQ(static_cast<WdbDataType>(nodes_[0][semHOSTVAR_type]), C(26));
  EXPECT_EQ(res_[0].stype, C(26));
  // A marker as picture has no text to measure, so the result takes the length of the session's
  // date picture, 10 here, and the marker is typed to match.
  check({1188, {Col(dateT), Mark()}, C(10), nullptr, {{4, 10}}});
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), C(10));
  // The session's own pictures give their text sizes.
  char date[] = "dd mmmm yyyy wwww";
  char time[] = "hh:mm:ss AM";
  ASSERT_GE(xparsepic(date, XPIC_DATE, user_.datepic), 0);
  ASSERT_GE(xparsepic(time, XPIC_TIME, user_.timepic), 0);
  user_.defdate = user_.deftime = 4;
  // Expected lengths are worked out from the parsed pictures, so this has to follow both xparsepic
  // calls; the text is one shorter than xpicsize reports.
  const int64_t dl = xpicsize(user_.datepic) - 1, tl = xpicsize(user_.timepic) - 1;
  check({1142, {Col(dateT)}, C(dl), nullptr, {{3, dl}}});
  check({1142, {Col(timeT)}, C(tl), nullptr, {{3, tl}}});
  // The first operand is a timeT, yet with a marker as picture the length is that of the date
  // picture, dl and not tl.
  check({1188, {Col(timeT), Mark()}, C(dl), nullptr, {{4, dl}}});
  EXPECT_EQ(static_cast<WdbDataType>(hostvars_[0]), C(dl));
}

TEST_F(FuncRules, Strings) {
  const Err kSubstrBlob{"22500", -11, "sub string function cannot be used on blob datatype", 0};
  const Err kPadBlob{"22500", -11, "pad functions cannot be used with the blob datatype", 0};
  // Raised by op 1174 for a constant count of -1.
  const Err kPositive{"22003", -20, "integer value must be positive"};
  // Op 1174 multiplies length by count: 100 * 300 = 30000 passes, 100 * 400 = 40000 does not. The
  // concatenation limit is separate and lower, since 3000 + 2000 already raises kTooLong.
  const Err kTooLarge{"22003", -53, "string size is too large"};
  // The pad length may run from 1 to 4056, so 0 and 4057 are refused; a length known only at run
  // time gets the full 4056.
  const Err kRange{"22003", -4, "integer string length out of range"};
  // Substring lengths use constant bounds when they are known. From 3 in C(10) leaves 10 - 3 + 1 =
  // 8; start 0 with length 3 covers positions 0 to 2, of which 2 exist; start -5 or 11 leaves
  // nothing, and the length is held at 1. With an unknown start the given length, or else the
  // whole 10, is the bound. Op 1122 gives smallintT C(5), one less than op 1142.
  runAll(this, {
      {1078, {Col(C(10)), Int(3)}, V(8), nullptr, {{4, 8}}},
      {1200, {Col(C(10)), Int(3), Int(4)}, V(4), nullptr, {{4, 4}}},
      {1200, {Col(C(10)), Int(0), Int(3)}, V(2), nullptr, {}},
      {1200, {Col(C(10)), Int(-5), Int(3)}, V(1), nullptr, {}},
      {1078, {Col(C(10)), Int(11)}, V(1), nullptr, {}},
      {1078, {Col(C(10)), Col(integerT)}, V(10), nullptr, {}},
      {1200, {Col(C(10)), Col(integerT), Int(6)}, V(6), nullptr, {}},
      {1200, {Col(V(10)), Dec(D(3, 0), "2"), Dec(D(3, 0), "3")}, V(3), nullptr, {}},
      {1078, {Col(binaryT), Int(2)}, 0, &kSubstrBlob, {}},
      {1078, {Col(integerT), Int(2)}, 0, &kCertain, {}},
      {1078, {Col(C(4)), Col(floatT)}, 0, &kCertain, {}},
      {1079, {Col(C(3)), Col(C(4))}, C(7), nullptr, {{3, C(3)}, {4, 7}}},
      {1079, {Col(V(3)), Col(C(4))}, V(7), nullptr, {{3, characterT}, {4, 7}}},
      {1079, {Col(C(3000)), Col(V(2000))}, 0, &kTooLong, {}},
      {1079, {Col(C(3)), Col(integerT)}, 0, &kCertain, {}},
      {1082, {Col(C(6))}, C(6), nullptr, {{2, 6}}},
      {1087, {Col(V(6))}, V(6), nullptr, {{2, 6}}},
      {5730, {Col(binaryT)}, 0, &kWrong, {}},
      {1187, {Col(dateT)}, 0, &kCertain, {}},
      {1126, {Col(C(6)), Col(C(1))}, V(6), nullptr, {{3, 6}}},
      {1162, {Col(C(6)), Col(binaryT)}, 0, &kWrong, {}},
      {1203, {Col(C(6)), Col(integerT)}, 0, &kCertain, {}},
      {1174, {Col(C(100)), Int(300)}, C(30000), nullptr, {{3, 30001}, {4, 300}}},
      {1174, {Col(V(10)), Int(3)}, V(30), nullptr, {}},
      {1174, {Col(C(100)), Int(400)}, 0, &kTooLarge, {}},
      {1174, {Col(C(1)), Int(-1)}, 0, &kPositive, {}},
      {1174, {Col(C(1)), Col(D(5, 0))}, 0, &kCertain, {}},
      {1174, {Col(integerT), Int(2)}, 0, &kCertain, {}},
      {1174, {Col(C(1)), Col(integerT)}, 0, &kWrong, {}},  // a count known only at run time
      {1210, {Col(C(5)), Int(20), Col(C(1))}, V(20), nullptr, {{4, C(5)}, {5, C(1)}, {6, 20}}},
      {1211, {Col(C(5)), Col(integerT), Col(V(2))}, V(4056), nullptr, {{6, 4056}}},
      {1210, {Col(C(5)), Int(0), Col(C(1))}, 0, &kRange, {}},
      {1210, {Col(C(5)), Int(4057), Col(C(1))}, 0, &kRange, {}},
      {1210, {Col(C(5)), Int(3), Col(varbinaryT)}, 0, &kPadBlob, {}},
      {1210, {Col(C(5)), Int(3), Col(integerT)}, 0, &kCertain, {}},
      {1175, {Col(C(5)), Col(V(3))}, integerT, nullptr, {}},
      {1185, {Col(C(5)), Col(binaryT)}, 0, &kCertain, {}},
      {5712, {Col(binaryT)}, 0, &kWrong, {}},
      {5712, {Col(B(8))}, integerT, nullptr, {}},
      {5712, {Col(integerT)}, 0, &kCertain, {}},
      {5729, {Col(C(1))}, smallintT, nullptr, {}},
      {5728, {Col(integerT)}, C(1), nullptr, {{2, 1}}},
      {5728, {Col(floatT)}, 0, &kWrong, {}},
      {1122, {Col(smallintT)}, C(5), nullptr, {{2, smallintT}, {3, 5}}},
      {1122, {Col(D(12, 3))}, C(12), nullptr, {{3, 12}}},
      {1122, {Col(A(12))}, 0, &kWrong, {}},
      {1135, {Col(C(10))}, C(68), nullptr, {{2, 68}}},
      {1136, {Col(C(68))}, C(28), nullptr, {{2, 28}}},
      {1136, {Col(V(12))}, V(1), nullptr, {}},
      {1135, {Col(V(2100))}, 0, &kTooLong, {}},
      {1204, {Col(binaryT), Str("word")}, double_floatT, nullptr, {{3, double_floatT}}},
      {1204, {Col(C(4)), Str("word")}, 0, &kCertain, {}},
  });
}

TEST_F(FuncRules, Dates) {
  // Scale decides some interval rows: op 82 turns integerT into intervalHMST but D(6, 3) into
  // intervalMicroT, and op 80 refuses D(4, 1). Op 1074 wants true integer types, so even D(2, 0)
  // is refused, while op 79 accepts D(4, 0).
  runAll(this, {
      {56, {Col(dateT), Col(dateT)}, smallintT, nullptr, {}},
      {1176, {Col(dateT), Col(timestampT)}, 0, &kCertain, {}},
      {86, {Col(timeT)}, 0, &kCertain, {}},
      {1074, {Col(integerT), Col(smallintT), Col(D(2, 0))}, 0, &kIntegral, {}},
      {1074, {Col(integerT), Col(smallintT), Col(unsignedT)}, dateT, nullptr, {}},
      {5701, {Col(timestampT)}, integerT, nullptr, {{2, timestampT}}},
      {5703, {Col(timeT)}, 0, &kWrong, {}},
      {5704, {Col(timeT)}, integerT, nullptr, {{2, timeT}}},
      {5706, {Col(dateT)}, 0, &kWrong, {}},
      {5707, {Col(dateT)}, 0, &kCertain, {}},
      {5708, {Col(V(10))}, integerT, nullptr, {{2, V(10)}}},
      {5708, {Col(timeT)}, 0, &kWrong, {}},
      {5711, {Col(timestampT)}, dateT, nullptr, {{2, timestampT}}},
      {5710, {Col(timeT)}, 0, &kCertain, {}},
      {5717, {Col(timestampT)}, 0, &kCertain, {}},
      {5719, {Col(dateT)}, smallintT, nullptr, {}},
      {77, {Col(integerT)}, intervalYMT, nullptr, {}},
      {79, {Col(D(4, 0))}, intervalDaysT, nullptr, {}},
      {81, {Col(smallintT)}, intervalHMST, nullptr, {}},
      {80, {Col(D(4, 1))}, 0, &kWrong, {}},
      {82, {Col(integerT)}, intervalHMST, nullptr, {}},
      {82, {Col(D(6, 3))}, intervalMicroT, nullptr, {}},
      {83, {Col(C(3))}, 0, &kNumeric, {}},
  });
  // Special registers: the code moves to the output node's word 1.
  struct Reg {
    XLONG code;
    WdbDataType type;
  } regs[] = {{1118, dateT},   {1119, timeT},      {1120, C(128)}, {1189, C(128)},
              {1121, timestampT}, {1123, D(6, 0)}, {1190, C(31)}};
  for (const Reg& g : regs) {
    std::memset(nodes_, 0, sizeof nodes_);
    // The operand is typed booleanT, which matches no expected type, so the result type can only
    // come from the register code in the node.
    semResult_t reg{booleanT, 0, nodes_[0]};
    nodes_[0][0] = semTAG_SPEC;
    nodes_[0][1] = g.code;
    // Called without run, as no error is expected; out_ is not refilled between registers, so the
    // loop relies on words 1 and 2 being written each time.
    WdbDataType got = semFunctionResult(env(), 1117, out_, &info_, &reg, nullptr, nullptr);
    EXPECT_EQ(got, g.type) << g.code;
    EXPECT_EQ(out_[1], g.code);
    EXPECT_EQ(out_[2], static_cast<XLONG>(g.type));
  }
}

TEST_F(FuncRules, Numerics) {
  // Shown by op 1167 with the constant 1.5, whose type D(2, 1) has a fraction.
  const Err kRound{"22500", -11, "second argument of round() must be integral"};
  const Err kTruncate{"22500", -11, "second argument of truncate() must be integral"};
  // Op 1167 adds a digit for the carry, D(10, 2) to D(11, 2), but stays at 50 when already there;
  // op 1168 needs none and keeps D(10, 2). Op 5687 drops the scale, 12 - 2 = 10, with a minimum of
  // 1 for D(2, 2). Op 5688 adds digits, 5 + 10 = 15 for smallintT and integerT, and caps 45 + 30
  // at 50.
  runAll(this, {
      {1075, {Col(integerT), Col(smallintT)}, integerT, nullptr, {{3, integerT}}},
      {1075, {Col(D(20, 2)), Col(integerT)}, A(20), nullptr, {{3, A(20)}}},
      {1075, {Col(integerT), Col(floatT)}, double_floatT, nullptr, {}},
      {1075, {Col(intervalDaysT), Col(integerT)}, 0, &kNumeric, {}},
      {1166, {Col(integerT), Col(D(3, 0))}, double_floatT, nullptr, {{3, double_floatT}}},
      {1166, {Col(integerT), Col(unsignedT)}, integerT, nullptr, {}},
      {1167, {Col(D(50, 2)), Int(1)}, D(50, 2), nullptr, {{3, D(50, 2)}}},
      {1167, {Col(D(10, 2)), Int(1)}, D(11, 2), nullptr, {}},
      {1167, {Col(A(30)), Int(1)}, A(30), nullptr, {}},
      {1167, {Col(A(10)), Int(1)}, double_floatT, nullptr, {}},
      {1167, {Col(floatT), Int(1)}, floatT, nullptr, {}},
      {1167, {Col(D(10, 2)), Dec(D(2, 1), "1.5")}, 0, &kRound, {}},
      {1168, {Col(D(10, 2)), Col(floatT)}, 0, &kTruncate, {}},
      // TRUNCATE has no extra field: the word behind its node stays untouched.
      {1168, {Col(D(10, 2)), Int(1)}, D(10, 2), nullptr, {{3, 0x5A5A5A5A5A5A5A5A}}},
      {1167, {Col(C(3)), Int(1)}, 0, &kNumeric, {}},
      {5723, {Col(smallintT)}, unsignedT, nullptr, {{2, smallintT}}},
      {5723, {Col(D(5, 1))}, D(5, 1), nullptr, {}},
      {5724, {Col(D(30, 1))}, A(30), nullptr, {{2, A(30)}}},
      {5725, {Col(D(10, 1))}, double_floatT, nullptr, {}},
      {5726, {Col(integerT)}, integerT, nullptr, {{2, integerT}}},
      {5722, {Mark()}, 0, &kNumeric, {}},
      {5722, {Col(integerT)}, double_floatT, nullptr, {}},
      {5709, {Col(D(40, 0))}, A(40), nullptr, {}},
      {5748, {Col(intervalDaysT)}, 0, &kNumeric, {}},
      {1205, {Col(D(10, 2)), Col(D(20, 18))}, A(20), nullptr, {}},
      {5685, {Col(integerT), Col(floatT)}, double_floatT, nullptr, {}},
      {5689, {Col(integerT), Col(D(30, 5))}, A(30), nullptr, {}},
      {5689, {Col(D(3, 1)), Col(integerT)}, 0, &kIntegral, {}},
      {5687, {Col(smallintT), Col(integerT)}, smallintT, nullptr, {{3, smallintT}}},
      {5687, {Col(integerT), Col(unsignedT)}, integerT, nullptr, {}},
      {5687, {Col(unsignedT), Col(unsignedT)}, unsignedT, nullptr, {}},
      {5688, {Col(smallintT), Col(integerT)}, D(15, 0), nullptr, {{3, D(15, 0)}}},
      {5687, {Col(D(12, 2)), Col(integerT)}, D(10, 0), nullptr, {}},
      {5688, {Col(D(45, 0)), Col(D(30, 0))}, D(50, 0), nullptr, {}},
      {5687, {Col(D(2, 2)), Col(integerT)}, D(1, 0), nullptr, {}},
      {5688, {Col(A(25)), Col(integerT)}, A(25), nullptr, {}},
      {5687, {Col(floatT), Col(integerT)}, double_floatT, nullptr, {}},
      {1169, {}, A(50), nullptr, {}},
      {5727, {Col(integerT)}, A(50), nullptr, {}},
      {5727, {Col(D(5, 1))}, 0, &kWrong, {}},
  });
}

// The marks raise in operand order, each operand's in the order numeric,
// integral, expected type, wrong type.
TEST_F(FuncRules, MarksRaiseInOrder) {
  // The floatT is numeric but not integral, and its error comes first even though the dateT
  // operands behind it are not numeric at all.
  check({1074, {Col(floatT), Col(dateT), Col(dateT)}, 0, &kIntegral, {}});
  check({75, {Col(integerT), Col(integerT)}, 0, &kCertain, {}});
  // C(2) is neither numeric nor integral; the numeric check speaks first, where D(3, 1) gets as
  // far as kIntegral for the same op.
  check({5689, {Col(integerT), Col(C(2))}, 0, &kNumeric, {}});
  // The first operand passes, so the error belongs to the dateT start position.
  check({1200, {Col(C(4)), Col(dateT), Col(integerT)}, 0, &kCertain, {}});
}

}  // namespace
