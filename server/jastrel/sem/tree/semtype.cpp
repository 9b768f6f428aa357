/*
 * Works out the data types of expressions: the common type of a comparison, the result type of
 * arithmetic, and whether a value fits an assignment target. A type code holds its class in the
 * high bits and a length, or precision and scale, in the low ones, so most rules branch on the
 * class and then compute the digits. Arithmetic looks its class up in a table built at compile
 * time and refines that afterwards, partly by the shared setting x_iIntDivScale. A refused pair
 * normally does not return to the caller: it leaves through the exception stack of the envblock.
 */
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/math/cnum.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

int64_t x_iIntDivScale = 0;

namespace {

// Kept apart from nullT, because a refused pair must raise while an operand of type null gives a
// null result.
constexpr WdbDataType kNotAllowed = 0xFFFFFFFF;
constexpr int kOps = 4, kClasses = 14;

// Class of each arithmetic-table index.
constexpr WdbDataType kIndexClass[kClasses] = {nullT,      smallintT, integerT, floatT,     double_floatT,
                                               timeT,      dateT,     timestampT, varcharT, binaryT,
                                               characterT, intervalT, decimalT, unsignedT};
enum : int { iNULL = 0, iSMALL = 1, iINT = 2, iREAL = 3, iFLOAT = 4, iINTERVAL = 11, iDEC = 12, iUNS = 13 };

// The interval index 11 lies between the numeric ones, so one range test would wrongly take it in.
constexpr bool isNumIndex(int i) { return (i >= iSMALL && i <= iFLOAT) || i == iDEC || i == iUNS; }
constexpr bool isTemporalIndex(int i) { return i >= 5 && i <= 7; }

// Gives only the class of the result; semExprsltype adds precision, scale or qualifier. Null is
// tested first and so wins over a pair that would be refused. Among numbers a decimal wins over
// everything, even FLOAT. Otherwise SMALLINT + SMALLINT gives INTEGER, whereas a division of
// integers keeps the left operand's class, except that UNSIGNED by SMALLINT or INTEGER gives
// INTEGER.
constexpr WdbDataType arithRule(int op, int a, int b) {
  if (a == iNULL || b == iNULL) return nullT;
  if (isNumIndex(a) && isNumIndex(b)) {
    if (a == iDEC || b == iDEC) return decimalT;
    if (op == 3) {
      if (a == iREAL || a == iFLOAT || b == iREAL || b == iFLOAT) return double_floatT;
      if (a == iUNS && (b == iSMALL || b == iINT)) return integerT;
      return kIndexClass[a];
    }
    if (a == iFLOAT || b == iFLOAT) return double_floatT;
    if (a == iREAL || b == iREAL) return floatT;
    if (a == iUNS && b == iUNS) return unsignedT;
    return integerT;
  }
  bool ta = isTemporalIndex(a), tb = isTemporalIndex(b);
  bool ia = a == iINTERVAL, ib = b == iINTERVAL;
  switch (op) {
    case 0:  // OP_PLUS
      if (ta && ib) return kIndexClass[a];
      if (ia && tb) return kIndexClass[b];
      if (ia && ib) return intervalT;
      break;
    case 1:  // OP_MINUS
      // Two temporal operands must be of the same class: DATE minus DATE is an interval, DATE
      // minus TIMESTAMP is refused.
      if (ta && a == b) return intervalT;
      if (ta && ib) return kIndexClass[a];
      if (ia && ib) return intervalT;
      break;
    case 2:  // OP_TIMES
      if ((isNumIndex(a) && ib) || (ia && isNumIndex(b))) return intervalT;
      break;
    default:  // OP_DIV
      if (ia && isNumIndex(b)) return intervalT;
      break;
  }
  return kNotAllowed;
}

using RslTab = std::array<std::array<std::array<WdbDataType, kClasses>, kClasses>, kOps>;
constexpr RslTab makeRsltab() {
  RslTab t{};
  for (int op = 0; op < kOps; ++op)
    for (int a = 0; a < kClasses; ++a)
      for (int b = 0; b < kClasses; ++b) t[op][a][b] = arithRule(op, a, b);
  return t;
}
// Indexed by operator code minus 51, then by semConvrt of the left and of the right operand.
constexpr RslTab rsltab = makeRsltab();

// Raises the code without adding a condition to the diagnostics, unlike semTypeError. The
// excTerminate call keeps the noreturn promise should excJump come back.
[[noreturn]] void raiseNoCond(envblock* envptr, int64_t code, const char* message) {
  excJump(envptr->exceptions, excError(envptr, code, message));
  excTerminate(nullptr, nullptr);
}

[[noreturn]] void incomparable(envblock* envptr) {
  semTypeError(envptr, SQLSTATE_BAD_PICTURE, -11, "a comparison has operands with incomparable data types");
}

bool isIntType(WdbDataType t) { return t == smallintT || t == integerT || t == unsignedT; }
bool isNumericNotInterval(WdbDataType t) { return TypeIsNumeric(t) && TypeType(t) != intervalT; }
// Digits of a DECIMAL: its precision, or an approximate decimal's digit count.
int decDigits(WdbDataType t) { return semTypeIsApprox(t) ? semDecScale(t) : semDecPrecision(t); }

// An operand brought to a decimal for arithmetic.
struct DecView {
  bool approx;
  int p, s;  // an approximate operand's digits stand in p
};
// INTEGER becomes 10 digits with scale 0, REAL an approximate 8 digits, and DECIMAL(12,2) stays 12
// and 2. The last line reads the low bits of any other class as precision and scale, so the result
// means something only for numeric types.
DecView asDecimal(WdbDataType t) {
  if (isIntType(t)) return {false, semIntDigits(t), 0};
  if (t == floatT) return {true, 8, 0};
  if (t == double_floatT) return {true, 16, 0};
  if (semTypeIsApprox(t)) return {true, semDecScale(t), 0};
  return {false, semDecPrecision(t), semDecScale(t)};
}

int intervalQualifier(WdbDataType t) { return static_cast<int>((t >> 8) & 0xFF); }

// Equal qualifiers keep the type. Qualifier 10 combines only with itself; any other mixture widens
// to intervalMicroT.
WdbDataType addIntervals(envblock* envptr, WdbDataType s1, WdbDataType s2) {
  XASSERT(TypeType(s1) == intervalT && TypeType(s2) == intervalT);
  int q1 = intervalQualifier(s1), q2 = intervalQualifier(s2);
  if (q1 == q2) return s1;
  if (q1 == 10 || q2 == 10)
    semTypeError(envptr, SQLSTATE_BAD_PICTURE, -11, "arithmetic operation with incompatible intervals");
  return intervalMicroT;
}

}  // namespace

// The condition is added before the jump, since nothing after excJump runs when a handler takes
// over.
void semTypeError(envblock* envptr, const char* sqlstate, int64_t code, const char* message, int64_t objid) {
  diagAddCond(envptr, sqlstate, 6, objid, nullptr, nullptr, -1, message);
  excJump(envptr->exceptions, excError(envptr, code, message));
  excTerminate(nullptr, nullptr);
}

const char* gettypeinstr(envblock* envptr, WdbDataType type) {
  switch (TypeType(type)) {
    case unsignedT: return "UNSIGNED";
    case smallintT: return "SMALLINT";
    case integerT: return "INTEGER";
    case floatT: return "REAL";
    case double_floatT: return "FLOAT";
    case timeT: return "TIME";
    case dateT: return "DATE";
    case timestampT: return "TIMESTAMP";
    case booleanT: return "BOOLEAN";
    case rowT: return "ROW";
    case cursorT: return "CURSOR";
    // Precision 0 marks an approximate decimal, whose low byte is a digit count and not a scale,
    // so it goes by the name FLOAT.
    case decimalT: return semDecPrecision(type) == 0 ? "FLOAT" : "DECIMAL";
    case intervalT: semTypeError(envptr, SQLSTATE_NOT_IMPLEMENTED, -20, "an expression results in an interval");
    case characterT: return "CHAR";
    case binaryT: return "BLOB";
    case varcharT: return "VARCHAR";
    case varbinaryT: return "BLOB";
    default: return nullptr;
  }
}

// Only the class is compared, so lengths and precisions don't matter. BOOLEAN, ROW, CURSOR and
// varying binary have no entry in kIndexClass and end in the assertion.
int semConvrt(WdbDataType stype) {
  WdbDataType c = TypeType(stype);
  for (int i = 0; i < kClasses; ++i)
    if (kIndexClass[i] == c) return i;
  bool bMappedClass = false;
  XASSERT(bMappedClass);
  return 0;
}

// Null and open operands are settled first; after that the class of the left operand picks the
// branch, and each branch must itself deal with every class on the right. Two nulls give nullT.
WdbDataType semGetComparisonType(envblock* envptr, WdbDataType stype1, WdbDataType stype2) {
  if (stype2 == nullT) return stype1;
  if (stype1 == nullT) return stype2;
  if (stype1 == undeterminedT || stype2 == undeterminedT) {
    WdbDataType t = stype1 == undeterminedT ? stype2 : stype1;
    WdbDataType c = TypeType(t);
    // The open operand takes the other side's type. A binary type with a length is taken as
    // character of that length, while the bare binaryT code, a blob, stays as it is.
    if (isNumericNotInterval(t) || c == intervalT || TypeIsTemporal(t) || t == binaryT) return t;
    if (c == varcharT || c == varbinaryT) return semMakeString(varcharT, semTypeLength(t));
    if (c == characterT || c == binaryT) return semMakeString(characterT, semTypeLength(t));
    // BOOLEAN, ROW, CURSOR or a second open marker: refused below.
  }
  WdbDataType c1 = TypeType(stype1), c2 = TypeType(stype2);
  if (TypeIsTemporal(stype1)) {
    if (stype2 == stype1 || c2 == characterT) return stype1;
    incomparable(envptr);
  }
  if (isIntType(stype1)) {
    int d = semIntDigits(stype1);
    if (semTypeIsApprox(stype2)) return semMakeApprox(std::max(d, semDecScale(stype2)));
    if (c2 == decimalT) {
      int p2 = semDecPrecision(stype2), s2 = semDecScale(stype2);
      // Room is kept for the integer digits of both sides. INTEGER with DECIMAL(8,2) gives p = 2 +
      // max(10, 6) = 12, so DECIMAL(12,2). Past 50 digits the decimals give way: UNSIGNED with
      // DECIMAL(50,40) would need 59 and becomes DECIMAL(50,31).
      int p = s2 + std::max(d, p2 - s2);
      return p > 50 ? semMakeDecimal(50, 50 - d) : semMakeDecimal(p, s2);
    }
    if ((stype1 == unsignedT) != (stype2 == unsignedT) && isIntType(stype2)) return semMakeDecimal(19, 0);
    // The higher type code wins, so this result rests on the numeric order of the codes.
    if (isNumericNotInterval(stype2)) return std::max(stype1, stype2);
    incomparable(envptr);
  }
  if (stype1 == floatT || stype1 == double_floatT) {
    int e = stype1 == floatT ? 8 : 16;
    // REAL with DECIMAL(12,2) gives an approximate decimal of max(12, 8) = 12 digits.
    if (c2 == decimalT) return semMakeApprox(std::max(decDigits(stype2), e));
    if (stype2 == double_floatT) return double_floatT;
    if (isNumericNotInterval(stype2)) return stype1;
    incomparable(envptr);
  }
  if (c1 == decimalT) {
    bool a1 = semTypeIsApprox(stype1);
    int d1 = decDigits(stype1);
    if (stype2 == floatT || stype2 == double_floatT) return semMakeApprox(std::max(d1, stype2 == floatT ? 8 : 16));
    if (semTypeIsApprox(stype2)) return semMakeApprox(std::max(d1, semDecScale(stype2)));
    if (!isIntType(stype2) && c2 != decimalT) incomparable(envptr);
    DecView v2 = asDecimal(stype2);
    if (a1) return semMakeApprox(std::max(d1, v2.p));
    int p1 = semDecPrecision(stype1), s1 = semDecScale(stype1);
    // DECIMAL(10,2) with DECIMAL(8,4) needs 8 integer digits and 4 decimals, hence DECIMAL(12,4).
    // When the sum passes 50 the decimals are cut and the integer digits kept: DECIMAL(50,10) with
    // DECIMAL(40,30) gives DECIMAL(50,10).
    int i = std::max(p1 - s1, v2.p - v2.s), s = std::max(s1, v2.s);
    int p = std::min(i + s, 50);
    return semMakeDecimal(p, p - i);
  }
  if (c1 == intervalT) {
    // The whole code must match, so intervals with different qualifiers are not comparable.
    if (stype2 == stype1) return stype1;
    incomparable(envptr);
  }
  if (c1 == characterT || c1 == varcharT) {
    if (TypeIsTemporal(stype2)) return stype2;
    if (!semTypeIsString(stype2)) incomparable(envptr);
    // The longer length is taken, so neither operand has to be cut for the comparison.
    int64_t len = std::max(semTypeLength(stype1), semTypeLength(stype2));
    if (semTypeIsBlob(stype2)) return semMakeString(binaryT, len);
    return semMakeString(c2 == varcharT || c2 == varbinaryT ? varcharT : characterT, len);
  }
  if (c1 == binaryT || c1 == varbinaryT) {
    if (!semTypeIsString(stype2)) incomparable(envptr);
    int64_t len = std::max(semTypeLength(stype1), semTypeLength(stype2));
    if (semTypeIsBlob(stype1)) return semMakeString(binaryT, len);
    return semMakeString(c2 == varcharT || c2 == varbinaryT ? varcharT : characterT, len);
  }
  incomparable(envptr);
}

// The table supplies the class, then the branches below fill in digits for decimals and qualifiers
// for intervals. Open types must be settled beforehand, for instance by semSetTypeOfHostVar.
WdbDataType semExprsltype(envblock* envptr, WdbDataType stype1, WdbDataType stype2, XLONG op) {
  XASSERT(stype1 != undeterminedT && stype2 != undeterminedT);
  XASSERT(op >= 51 && op <= 54);
  const int o = static_cast<int>(op - 51);
  WdbDataType base = rsltab[o][semConvrt(stype1)][semConvrt(stype2)];
  if (base == kNotAllowed)
    semTypeError(envptr, SQLSTATE_BAD_PICTURE, -11,
                 "an arithmetic operation has operands with inappropriate data types");
  if (base == nullT) return nullT;

  // Computed for any operand, even a date, but read only where the result is numeric and the view
  // therefore valid.
  DecView left = asDecimal(stype1);  // the left operand as step 6 reads it
  if (base == decimalT) {
    DecView v1 = left, v2 = asDecimal(stype2);
    if (v1.approx || v2.approx) {
      // One approximate operand makes the result approximate. REAL with DECIMAL(12,2) has 12
      // digits and fits FLOAT; REAL with DECIMAL(20,0) needs 20 and becomes an approximate
      // decimal.
      int digits = std::max(v1.p, v2.p);
      return digits <= 16 ? double_floatT : semMakeApprox(digits);
    }
    int i = 0, p = 0;
    switch (o) {
      case 0:
      case 1:
        // The added 1 is the carry digit. DECIMAL(10,2) + DECIMAL(8,4) gives i = max(8, 4) + 1 = 9
        // and p = 4 + 9 = 13, so DECIMAL(13,4).
        i = std::min(std::max(v1.p - v1.s, v2.p - v2.s) + 1, 50);
        p = std::min(std::max(v1.s, v2.s) + i, 50);
        break;
      case 2:
        // DECIMAL(10,2) * DECIMAL(8,4) gives i = 8 + 4 = 12 and p = 18, so the scale is 6, the sum
        // of both scales.
        i = std::min((v1.p - v1.s) + (v2.p - v2.s), 50);
        p = std::min(v1.p + v2.p, 50);
        // Applies only when the limit of 50 has cost decimals. DECIMAL(40,10) * DECIMAL(30,10) has
        // i = 50 and p = 50, which leaves scale 0; with a setting of 6, i drops to 44 and the
        // result is DECIMAL(50,6), paid for in integer digits.
        if (x_iIntDivScale != 0 && p - i < v1.s + v2.s && p - i < x_iIntDivScale)
          i = p - static_cast<int>(x_iIntDivScale);
        break;
      default:
        // DECIMAL(10,2) / DECIMAL(8,4) gives i = 4 + 8 = 12 and p = 10 + 8 = 18, so DECIMAL(18,6).
        i = std::min(v2.s + (v1.p - v1.s), 50);
        p = std::min(v1.p + 2 * v2.s, 50);
        break;
    }
    base = semMakeDecimal(p, p - i);
  } else if (base == intervalT) {
    switch (o) {
      case 0: return addIntervals(envptr, stype1, stype2);
      case 1:
        // Testing the left type is enough: the table lets a temporal value be subtracted only from
        // one of its own class.
        if (stype1 == dateT) return intervalDaysT;
        if (stype1 == timeT) return intervalHMST;
        if (stype1 == timestampT) return intervalMicroT;
        return addIntervals(envptr, stype1, stype2);
      case 2: return TypeType(stype1) == intervalT ? stype1 : stype2;
      default: XASSERT(TypeType(stype1) == intervalT && TypeIsNumeric(stype2)); return stype1;
    }
  } else if (TypeIsTemporal(base)) {
    WdbDataType iv = TypeType(stype1) == intervalT ? stype1 : stype2;
    XASSERT(TypeType(iv) == intervalT);
    int q = intervalQualifier(iv);
    // A date takes only intervals with qualifier 12 or 10, a time only 14. A timestamp takes any.
    if ((base == dateT && q != 12 && q != 10) || (base == timeT && q != 14))
      semTypeError(envptr, SQLSTATE_BAD_PICTURE, -11,
                   "an arithmetic operation with a date or time has an invalid interval");
    return base;
  }
  if (base != unsignedT && base != smallintT && base != integerT && TypeType(base) != decimalT) return base;
  if (o != 3 || x_iIntDivScale == 0) return base;

  // A division under "IntegerDivisionScale" keeps that many decimals.
  const int setting = static_cast<int>(x_iIntDivScale);
  // With a setting of 4, INTEGER / INTEGER gives scale 4 and precision 14. DECIMAL(45,2) with a
  // setting of 10 would need 55 digits, so it becomes DECIMAL(50,5). If the cut takes the scale
  // below the left operand's own, as for DECIMAL(45,8) at the same setting, the result is FLOAT.
  int scale = std::max(setting, left.s);  // an integer left operand has scale 0
  int precision = scale + left.p;
  if (precision > 50) {
    scale -= precision - 50;
    precision = 50;
    if (scale < left.s) scale = 0;
  }
  if (scale <= 0) return double_floatT;
  return semMakeDecimal(precision, scale);
}

// An accepted pair returns from its branch. Whatever leaves the chain of branches is refused at
// the end, with the wording the branch has put in refusal.
void semAssigntype(envblock* envptr, WdbDataType stype1, WdbDataType stype2) {
  const WdbDataType c1 = TypeType(stype1), c2 = TypeType(stype2);
  const char* refusal = "cannot be assigned";
  if (TypeIsTemporal(stype1)) {
    if (stype2 == stype1 || c2 == characterT) return;
  } else if (stype1 == integerT) {
    if (stype2 == smallintT || stype2 == integerT) return;
    refusal = "cannot assign to integer";
  } else if (stype1 == smallintT) {
    if (stype2 == smallintT) return;
    refusal = "cannot assign to smallint";
  } else if (stype1 == unsignedT) {
    if (isIntType(stype2)) return;
    refusal = "cannot assign to unsigned";
  } else if (stype1 == floatT || stype1 == double_floatT) {
    if (isNumericNotInterval(stype2)) return;
  } else if (c1 == decimalT && !semTypeIsApprox(stype1)) {
    // Approximate values fit an exact target: rounding and overflow are the
    // evaluator's at run time.
    if (stype2 == floatT || stype2 == double_floatT || semTypeIsApprox(stype2)) return;
    if (isIntType(stype2) || c2 == decimalT) {
      // The source's scale and total digits are each checked against the target. INTEGER brings 10
      // digits, so a DECIMAL(8,2) target raises a precision overflow.
      DecView v = asDecimal(stype2);
      if (semDecScale(stype1) < v.s) raiseNoCond(envptr, -4, "scale overflow");
      if (semDecPrecision(stype1) < v.p) raiseNoCond(envptr, -4, "precision overflow");
      return;
    }
  } else if (c1 == decimalT) {
    int n = semDecScale(stype1);
    if (isIntType(stype2)) return;
    if (stype2 == floatT || stype2 == double_floatT || semTypeIsApprox(stype2)) {
      // An approximate target must have as many digits as the source: 8 for REAL, 16 for FLOAT,
      // the digit count of an approximate decimal. Integers are accepted above without this check.
      int need = stype2 == floatT ? 8 : stype2 == double_floatT ? 16 : semDecScale(stype2);
      if (n < need) raiseNoCond(envptr, -4, "precision overflow");
      return;
    }
  } else if (c1 == intervalT) {
    if (c2 == intervalT) return;
  } else if (c1 == binaryT || c1 == varbinaryT) {
    if (c2 == c1) return;
  } else if (c1 == characterT || c1 == varcharT) {
    if (TypeIsTemporal(stype2)) return;
    if (c2 == characterT || c2 == varcharT) {
      // Lengths are compared as declared, so CHAR(20) into VARCHAR(10) raises even if the value at
      // run time would be short.
      if (semTypeLength(stype2) > semTypeLength(stype1)) raiseNoCond(envptr, -59, "char len overflow");
      return;
    }
  } else {
    // BOOLEAN, ROW and CURSOR targets end here, with a code of their own rather than the usual
    // refusal.
    raiseNoCond(envptr, -213, "need more type case in semAssigntype");
  }
  raiseNoCond(envptr, -11, refusal);
}

void semSetTypeOfHostVar(envblock* /*envptr*/, WdbDataType stype, XLONG* arpHostVars, semResult_t* pstExpr) {
  // Only an open operand is changed, so the first type given to a marker stays and repeated calls
  // are harmless.
  if (!pstExpr || pstExpr->stype != undeterminedT) return;
  XLONG* node = pstExpr->pcExpr;
  if (node &&
      (node[0] == semTAG_HOSTVAR || node[0] == semTAG_HOSTVAR_INDICATOR || node[0] == semTAG_HOSTVAR_NUMBERED)) {
    node[semHOSTVAR_type] = stype;
    // Entries are three words long, so the variable with sequence 2 starts at word 6.
    if (arpHostVars) arpHostVars[node[semHOSTVAR_sequence] * 3 + semVARIABLE_type] = stype;
  }
  pstExpr->stype = stype;
}

// A result of 0 is ambiguous: it may be the constant 0 or a constant that could not be read as an
// integer.
int64_t semGET_INT_CONST_VAL(const XLONG* expr) {
  const WdbDataType t = static_cast<WdbDataType>(expr[semPCON_type]);
  if (t == integerT) return expr[semPCON_value];
  // Only the low 16 bits count, sign-extended; the rest of the word is ignored.
  if (t == smallintT) return static_cast<int16_t>(expr[semPCON_value]);
  if (TypeType(t) == decimalT) {
    // The conversion goes through 32 bits, so a decimal beyond that range reports overflow and
    // yields 0.
    int32_t v = 0;
    if (ctml2bin(&v, reinterpret_cast<const CNUM*>(&expr[semPCON_value])) & (MS_UNDEF | MS_OVERFLOW)) return 0;
    return v;
  }
  return 0;
}

namespace {
// Operators the compatibility rule names.
constexpr XLONG kOpPlus = 51, kOpMinus = 52, kOpConcat = 1079, kOpDatePic = 1141, kOpRelevance = 1204;
bool is_interval(WdbDataType t) { return TypeType(t) == intervalT; }
bool is_temporal(WdbDataType t) { return t == timeT || t == dateT || t == timestampT; }
}  // namespace

// Returns false for an ordinary mismatch and leaves the error to the caller; only blobs raise
// here. Open and null types pass before the blob test, so a blob beside an open marker is
// accepted.
bool CheckCompatibility(envblock* envptr, WdbDataType sType_1, WdbDataType sType_2, XLONG lOp) {
  if (sType_1 == undeterminedT || sType_1 == nullT || sType_2 == undeterminedT || sType_2 == nullT || lOp == 1 ||
      lOp == 2)
    return true;
  // The blob has to be the left operand; on the right of a text match it raises below.
  if (semTypeIsBlob(sType_1) && (lOp == 19 || lOp == 20 || lOp == kOpRelevance)) return true;
  if (semTypeIsBlob(sType_1) || semTypeIsBlob(sType_2))
    semTypeError(envptr, SQLSTATE_BAD_PICTURE, -11,
                 "blob datatype cannot be compared to any other type (including itself)");
  // TypeIsNumeric counts INTERVAL too, so an interval beside a number passes for every operator.
  if (TypeIsNumeric(sType_1) && TypeIsNumeric(sType_2)) return true;
  const bool s1 = semTypeIsString(sType_1), s2 = semTypeIsString(sType_2);
  if (s1 && s2 &&
      ((lOp >= 5 && lOp <= 26) || lOp == 1056 || lOp == 1057 || lOp == kOpConcat || lOp == 1126 ||
       lOp == kOpDatePic || lOp == 1162 || lOp == 1175 || lOp == 1203))
    return true;
  if (s1 &&
      (sType_2 == unsignedT || sType_2 == smallintT || sType_2 == integerT || TypeType(sType_2) == decimalT ||
       is_interval(sType_2)) &&
      (lOp == 1078 || lOp == 1201 || lOp == 1206))
    return true;
  const bool t1 = is_temporal(sType_1), t2 = is_temporal(sType_2);
  if (((s1 && t2) || (t1 && s2) || (t1 && t2)) && ((lOp >= 5 && lOp <= 10) || (lOp >= 21 && lOp <= 26) || lOp == 1188))
    return true;
  if (((t1 && is_interval(sType_2)) || (is_interval(sType_1) && t2)) && lOp == kOpPlus) return true;
  // Subtraction is not symmetric: a date minus an interval passes, an interval minus a date does
  // not.
  if (lOp == kOpMinus && ((t1 && is_interval(sType_2)) || (t1 && sType_1 == sType_2))) return true;
  // Equal types pass under any operator, except two strings, which must have matched the operator
  // list above.
  return sType_1 == sType_2 && !(s1 && s2);
}
