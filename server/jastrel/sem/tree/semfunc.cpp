/*
 * Computes the result type of a built-in operator or function from its numeric code and up to
 * three analysed operands, and fills the extra words of its output node. semFunctionResult copies
 * the operand types into a Rule, settles NULL operands and pairs of open markers itself, then
 * picks one rule method through familyOf. That method returns the type, may give an open marker a
 * type through fix, and sets marks for operands that do not suit. checkMarks turns the marks into
 * errors once the method is done, whereas fail raises at once. A new code needs an entry in
 * familyOf, a case in its family's method and, if it has extra fields, a range in kExtra.
 */
#include "server/jastrel/sem/tree/semfunc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

// A run of operator codes, both ends included, that share one count of extra fields.
struct OpRange {
  XLONG lo, hi;
  int fields;
};

// Operators that carry extra fields; every other code carries none.
constexpr OpRange kExtra[] = {
    {1, 2, 4},       {5, 26, 4},       {1056, 1057, 4},  {1158, 1158, 3},  {1210, 1211, 3},  {75, 75, 2},
    {1078, 1079, 2}, {1117, 1117, 2},  {1122, 1122, 2},  {1142, 1142, 2},  {1174, 1174, 2},  {1188, 1188, 2},
    {1207, 1207, 2}, {51, 54, 1},      {71, 74, 1},      {87, 87, 1},      {1075, 1075, 1},  {1082, 1082, 1},
    {1087, 1087, 1}, {1126, 1126, 1},  {1135, 1136, 1},  {1141, 1141, 1},  {1143, 1143, 1},  {1162, 1162, 1},
    {1166, 1167, 1}, {1185, 1187, 1},  {1200, 1204, 1},  {1206, 1206, 1},  {5687, 5688, 1},  {5701, 5706, 1},
    {5708, 5708, 1}, {5710, 5712, 1},  {5723, 5726, 1},  {5728, 5730, 1},
};

}  // namespace

int semGetNumOfExtraOpFields(XLONG op) {
  // The ranges do not overlap, so their order has no effect on the answer: 1079 gives 2, and 1144,
  // which lies in no range, gives 0.
  for (const OpRange& r : kExtra)
    if (op >= r.lo && op <= r.hi) return r.fields;
  return 0;
}

namespace {

constexpr WdbDataType kAbsent = 2;  // an absent operand: passes the NULL test, fails every type test
// Upper limit for the lengths made by 1079, 1135, 1136, 1210 and 1211; 1174 has its own, 32766.
constexpr int64_t kMaxString = WDB_VARCHAR_DEFLEN;

// Marks the rule leaves for the operands, turned into errors after it.
struct Marks {
  // numeric and integral are requests: checkMarks tests the type operand k has after the rule, so
  // a type set by fix counts.
  bool numeric[3] = {};
  bool integral[3] = {};
  // expects and wrong are verdicts the rule has already reached; checkMarks raises them without
  // looking at the type again.
  bool expects[3] = {};
  bool wrong[3] = {};
};

bool isStrictNumeric(WdbDataType t) {
  return t == unsignedT || t == smallintT || t == integerT || t == floatT || t == double_floatT ||
         TypeType(t) == decimalT;
}
bool isIntCode(WdbDataType t) { return t == smallintT || t == integerT || t == unsignedT; }
// Digits of a decimal: the precision, or the scale where the precision is 0, as in the approximate
// form. Other types give 0, which floatOrWider turns into FLOAT.
int decDigitsOf(WdbDataType t) {
  if (TypeType(t) != decimalT) return 0;
  return semDecPrecision(t) == 0 ? semDecScale(t) : semDecPrecision(t);
}
// FLOAT, or the approximate decimal of d digits when d exceeds 16.
WdbDataType floatOrWider(int d) { return d > 16 ? semMakeApprox(d) : double_floatT; }

// Working state of one semFunctionResult call. It is filled there by an aggregate initializer, so
// the order of the fields matters. The operand and output pointers are borrowed, and a null
// operand means absent.
struct Rule {
  envblock* env;
  XLONG op;
  // May be null: the type is then computed without any node being written.
  XLONG* out;
  semExprInfo* info;
  semResult_t* res[3];
  // The types the rules test. They can differ from the operands' stype: kAbsent stands for a
  // missing operand and undeterminedT for an open host variable.
  WdbDataType t[3];
  int firstExtra;  // index of the first extra field in out
  int nExtra;
  Marks m;

  semResult_t* r(int k) const { return res[k]; }
  const XLONG* node(int k) const { return res[k] ? res[k]->pcExpr : nullptr; }
  // The operand's node when it is a constant, else null.
  const XLONG* constant(int k) const {
    const XLONG* n = node(k);
    return n && n[0] == semTAG_PCON ? n : nullptr;
  }
  // Writes word i of the output node when the node has that field.
  void put(int i, XLONG v) const {
    // Writes outside the extra fields are dropped silently, which lets codes share a branch: 1167
    // has one extra field and stores word 3, while 1168 has none and the same put does nothing.
    if (out && i >= firstExtra && i < firstExtra + nExtra) out[i] = v;
  }
  // Offers a type to an open marker. t[k] follows only if the operand's stype really became that
  // type; otherwise the rule goes on with the old one.
  void fix(int k, WdbDataType type) {
    if (!res[k]) return;
    semSetTypeOfHostVar(env, type, info ? info->arpHostVars : nullptr, res[k]);
    if (res[k]->stype == type) t[k] = type;
  }
  // Callers count on this not returning: the code after a range check uses the value as being in
  // range.
  [[noreturn]] void fail(const char* state, int64_t code, const char* msg, int64_t objid = -1) const {
    semTypeError(env, state, code, msg, objid);
  }
  // An integer read from a constant operand: true when it is one.
  bool constValue(int k, int64_t* v, int64_t nullValue) const {
    // On false, *v is left untouched, so a caller's preset value survives as its default. False
    // means either no constant or a constant that is neither integer, decimal nor NULL.
    const XLONG* n = constant(k);
    if (!n) return false;
    WdbDataType ct = static_cast<WdbDataType>(n[semPCON_type]);
    const bool number = isIntCode(ct) || TypeType(ct) == decimalT;
    // A constant of type nullT is NULL by its type alone; the null flag is read just for integer
    // and decimal constants. The caller picks the number that stands for NULL.
    if (ct == nullT || (number && n[semPCON_isnull] != 0)) {
      *v = nullValue;
      return true;
    }
    // A SMALLINT is cut to its low 16 bits and sign-extended, so a word holding 0xFFFF reads as
    // -1.
    if (isIntCode(ct)) {
      *v = ct == smallintT ? static_cast<int16_t>(n[semPCON_value]) : n[semPCON_value];
      return true;
    }
    if (TypeType(ct) == decimalT) {
      int32_t x = 0;
      // A decimal constant must fit 32 bits. An undefined or overflowing conversion raises an
      // error here instead of returning false, which would pass for a value not known yet.
      if (ctml2bin(&x, reinterpret_cast<const CNUM*>(&n[semPCON_value])) & (MS_UNDEF | MS_OVERFLOW))
        fail(SQLSTATE_OUT_OF_RANGE, -4, "invalid number");
      *v = x;
      return true;
    }
    return false;  // other types fail the operand's integral test
  }
  // Text of a character constant operand.
  std::string constText(int k) const {
    const XLONG* n = constant(k);
    // The callers must already know that the operand is a constant; a column or an open marker has
    // no text to read.
    XASSERT(n != nullptr);
    WdbDataType ct = static_cast<WdbDataType>(n[semPCON_type]);
    const char* v = reinterpret_cast<const char*>(&n[semPCON_value]);
    int64_t len = semTypeLength(ct);
    // Varying types store a 4-byte length before the bytes. memcpy reads it without relying on
    // alignment, and the declared length caps it so that a larger stored count cannot run past the
    // value.
    if (TypeType(ct) == varcharT || TypeType(ct) == varbinaryT) {
      uint32_t l = 0;
      std::memcpy(&l, v, 4);
      return std::string(v + 4, std::min<int64_t>(l, len));
    }
    if (!semTypeIsString(ct)) return std::string();
    // Fixed-length text ends at its first zero byte or at the declared length, whichever comes
    // first.
    return std::string(v, strnlen(v, static_cast<size_t>(len)));
  }
  // Size less one of the text a date (kind 4) or time (7) picture makes.
  int64_t pictureLength(int k, int kind) const {
    std::string text = constText(k);
    // The parser takes a mutable, zero-terminated buffer, so it gets a copy of the text with the
    // terminator added.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    uint16_t pic[8] = {};
    if (xparsepic(buf.data(), kind, pic) < 0) fail(SQLSTATE_BAD_PICTURE, -11, "invalid picture string");
    // A size of 0 or less is refused, so the length returned below cannot be negative.
    int size = xpicsize(pic);
    if (size <= 0) fail(SQLSTATE_BAD_PICTURE, -11, "invalid picture string");
    return size - 1;
  }
  // The session's date (time) text length: its own picture's when the format is 4.
  int64_t sessionLength(bool date) const {
    const userctrl* u = env->xactive;
    // Any other format, a missing session or a picture without a positive size ends in the fixed
    // lengths below: 10 for a date, 8 for a time.
    if (u && (date ? u->defdate : u->deftime) == 4) {
      int size = xpicsize(date ? u->datepic : u->timepic);
      if (size > 0) return size - 1;
    }
    return date ? 10 : 8;
  }
  void checkMarks() const {
    // Operands are checked in order and the first failing mark raises, so a fault in operand 1
    // hides one in operand 2.
    for (int k = 0; k < 3; ++k) {
      if (m.numeric[k] && !isStrictNumeric(t[k]))
        fail(SQLSTATE_BAD_PICTURE, -11, "argument of function must be numeric");
      // Relies on the order of the type codes: whatever lies above 0x0303FFFF is not integral.
      // Several rules below use the same bound.
      if (m.integral[k] && t[k] > 0x0303FFFF) fail(SQLSTATE_BAD_PICTURE, -11, "argument of function must be integral");
      if (m.expects[k]) fail(SQLSTATE_BAD_PICTURE, -11, "argument of function must be certain type");
      if (m.wrong[k]) fail(SQLSTATE_BAD_PICTURE, -11, "argument of function is wrong type");
    }
  }
  // A NULL on either side exempts the pair. That matters for codes 1 and 2, the ones that reach a
  // rule with a NULL operand. An absent operand is not NULL, so a lone blob fails as well.
  void blobCompareTest() const {
    if (t[0] != nullT && t[1] != nullT && (semTypeIsBlob(t[0]) || semTypeIsBlob(t[1])))
      fail(SQLSTATE_BAD_PICTURE, -11, "blob datatype cannot be compared to any other type (including itself)", 0);
  }
  void hostVarTest() const {
    if (res[0] && (res[0]->sFlags & semRESULT_OPENMARKER))
      fail(SQLSTATE_BAD_PICTURE, -243, "cannot use host variables in NULL or LIKE predicates");
  }
  // The common type of operands 1 and 2, fixing an open marker with it.
  WdbDataType comparisonType() {
    // With one operand its own type is the common type. With two, at most one can be open here,
    // since semFunctionResult refuses a pair of open markers.
    WdbDataType c = t[1] == kAbsent ? t[0] : semGetComparisonType(env, t[0], t[1]);
    if (t[0] == undeterminedT)
      fix(0, c);
    else if (t[1] == undeterminedT)
      fix(1, c);
    return c;
  }

  // Operand 1 of a text function: a blob is the wrong type, any other
  // non-string is expected to be CHAR.
  bool textOperand() {
    // The blob test comes first so that a blob is refused even where it would pass as a string.
    // Callers stop on false, before they derive a length from an unsuitable type.
    if (semTypeIsBlob(t[0]))
      m.wrong[0] = true;
    else if (!semTypeIsString(t[0]))
      m.expects[0] = true;
    return !m.wrong[0] && !m.expects[0];
  }

  // Each rule returns some type even after setting expects or wrong; checkMarks then raises, so
  // that type never reaches the caller.
  WdbDataType predicate();
  WdbDataType conversion();
  WdbDataType stringFunction();
  WdbDataType dateFunction();
  WdbDataType numericFunction();
  WdbDataType substringLength();
  WdbDataType gcdLcm();
};

WdbDataType Rule::predicate() {
  switch (op) {
    case 1:
    case 2:
      // Codes 1 and 2 differ from the comparisons below just by this marker test on operand 1.
      hostVarTest();
      [[fallthrough]];
    case 5: case 6: case 7: case 8: case 9: case 10:
    case 21: case 22: case 23: case 24: case 25: case 26:
    case 1056:
    case 1057: {
      blobCompareTest();
      WdbDataType c = comparisonType();
      // Both operands take the common type in place, so that the two sides leave here with the
      // same stype. The copies in t are not changed, and checkMarks reads those.
      if (res[0]) res[0]->stype = c;
      if (res[1]) res[1]->stype = c;
      return booleanT;
    }
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: {
      // Checked before the marker and blob tests: a first operand that is not a string, an untyped
      // marker included, is reported as the wrong kind of argument.
      if (!semTypeIsString(t[0])) {
        m.expects[0] = true;
        return booleanT;
      }
      hostVarTest();
      blobCompareTest();
      WdbDataType c = comparisonType();
      // For 11 and 12 a BINARY first operand is retyped to the common type; the other codes of
      // this group leave the operands' types alone.
      if ((op == 11 || op == 12) && TypeType(t[0]) == binaryT && res[0]) res[0]->stype = c;
      return booleanT;
    }
    case 19:
    case 20:
      if (!semTypeIsBlob(t[0])) m.expects[0] = true;
      return booleanT;
    case 1029:
    case 1193:
      // A second operand that is not BOOLEAN is recorded against operand 1, so either side leads
      // to the same error. The fall-through then tests operand 1 itself.
      if (t[1] != booleanT) m.expects[0] = true;
      [[fallthrough]];
    default:  // 1125
      if (t[0] != booleanT) m.expects[0] = true;
      return booleanT;
  }
}

WdbDataType Rule::conversion() {
  // A copy taken before any fix. Cases 1141 and 1143 may retype operand 1, which is why they read
  // t[0] again instead of t1.
  const WdbDataType t1 = t[0];
  const bool noValue = TypeType(t1) == intervalT || TypeIsTemporal(t1) || semTypeIsBlob(t1);
  switch (op) {
    case 71:
    case 1201:
    case 1202: {
      if (noValue) m.wrong[0] = true;
      // Default precision when none is given, chosen by the source type, with scale 0: an INTEGER
      // becomes DECIMAL(10,0), a type not listed DECIMAL(15,0).
      int64_t p = t1 == unsignedT ? 19 : t1 == integerT ? 10 : t1 == smallintT ? 5 : 15, s = 0;
      if (res[1]) {
        XASSERT(constant(1) != nullptr);
        // Precision and scale have to be constants because the result type is built from them. The
        // scale is bounded by the precision just read: with 8, scales 0 to 8 pass.
        p = semGET_INT_CONST_VAL(constant(1));
        if (p < 1 || p > 50) fail(SQLSTATE_OUT_OF_RANGE, -178, "precision needs to be between 1 and 50");
      }
      if (res[2]) {
        XASSERT(constant(2) != nullptr);
        s = semGET_INT_CONST_VAL(constant(2));
        if (s < 0 || s > p) fail(SQLSTATE_OUT_OF_RANGE, -179, "scale needs to be between 0 and precision");
      }
      // The source type goes after the operands actually given, in word 2, 3 or 4 for one, two or
      // three of them, so a fixed index would not do.
      put(firstExtra, t1);
      return semMakeDecimal(static_cast<int>(p), static_cast<int>(s));
    }
    case 72:
    case 1206: {
      if (noValue) m.wrong[0] = true;
      put(firstExtra, t1);
      if (!res[1]) return double_floatT;
      XASSERT(constant(1) != nullptr);
      int64_t n = semGET_INT_CONST_VAL(constant(1));
      if (n < 1 || n > 50) fail(SQLSTATE_OUT_OF_RANGE, -178, "precision needs to be between 1 and 50");
      return semMakeApprox(static_cast<int>(n));
    }
    case 73: {
      put(2, t1);
      // The second byte of an interval's type code tells its kinds apart; three of them are
      // accepted here and the rest are the wrong type.
      int q = static_cast<int>((t1 >> 8) & 0xFF);
      if ((TypeType(t1) == intervalT && q != 12 && q != 10 && q != 14) || TypeIsTemporal(t1) || semTypeIsBlob(t1))
        m.wrong[0] = true;
      return integerT;
    }
    case 74:
    case 87:
      put(2, t1);
      if (semTypeIsBlob(t1) || isStrictNumeric(t1) || TypeType(t1) == intervalT || t1 == dateT ||
          (op == 87 && t1 == timeT))
        m.wrong[0] = true;
      return op == 74 ? timeT : timestampT;
    case 75:
      // A DATE or text pairs with a TIME or text. The source types are stored only for a fitting
      // pair; otherwise both operands are marked.
      if ((t1 == dateT || semTypeIsString(t1)) && (t[1] == timeT || semTypeIsString(t[1]))) {
        put(3, t1);
        put(4, t[1]);
      } else {
        m.expects[0] = m.expects[1] = true;
      }
      return timestampT;
    case 1141:
    case 1143: {
      // An open marker takes the display size of a TIMESTAMP less one.
      const WdbDataType text = semMakeString(characterT, 26);
      // Both operands of 1141 may be open, so each takes its text type separately.
      // semFunctionResult exempts this code from its refusal of two open markers for that reason.
      if (t[0] == undeterminedT) fix(0, text);
      if (op == 1141) {
        // A picture that is not an open marker is measured just for the errors this raises; the
        // length is dropped, as the result is a DATE.
        if (t[1] == undeterminedT)
          fix(1, text);
        else
          pictureLength(1, 4);
      }
      put(firstExtra, t[0]);
      if (semTypeIsBlob(t[0]) || isStrictNumeric(t[0]) || TypeType(t[0]) == intervalT || t[0] == timeT)
        m.wrong[0] = true;
      return dateT;
    }
    case 1142: {
      // Room for the longest text of each type, sign included: 6 holds -32768 and 11 holds
      // -2147483648.
      int64_t L = 0;
      if (semTypeIsBlob(t1)) {
        m.wrong[0] = true;
      } else if (t1 == unsignedT) {
        L = 20;
      } else if (t1 == smallintT) {
        L = 6;
      } else if (t1 == integerT) {
        L = 11;
      } else if (t1 == floatT) {
        L = 13;
      } else if (t1 == double_floatT) {
        L = 22;
      } else if (t1 == timestampT) {
        L = 26;
      } else if (t1 == timeT || t1 == dateT) {
        L = sessionLength(t1 == dateT);
      } else if (TypeType(t1) == decimalT || TypeType(t1) == intervalT) {
        // With a precision, two more characters, or three if there is a scale, and at least 5:
        // DECIMAL(8,2) gives 11, DECIMAL(2,0) gives 4, raised to 5. With precision 0 the scale is
        // the digit count, so 20 digits give 28.
        int p = semDecPrecision(t1);
        if (p != 0)
          L = std::max(semDecScale(t1) == 0 ? p + 2 : p + 3, 5);
        else
          L = semDecScale(t1) + 8;
      } else if (semTypeIsString(t1)) {
        L = semTypeLength(t1);  // analysis keeps strings as they are; a length for callers that do not
      } else {
        m.wrong[0] = true;  // BOOLEAN and the other classes have no text form
      }
      put(2, t1);
      put(3, L);
      return semMakeString(characterT, L);
    }
    case 1188: {
      if ((t1 != dateT && t1 != timeT) || semTypeIsBlob(t1)) m.wrong[0] = true;
      int64_t L = 0;
      // An open picture has no text to measure, so the session's date length sizes both the marker
      // and the result.
      if (t[1] == undeterminedT) {
        L = sessionLength(true);
        fix(1, semMakeString(characterT, L));
      } else {
        L = pictureLength(1, t1 == timeT ? 7 : 4);
      }
      put(3, t1);
      put(4, L);
      return semMakeString(characterT, L);
    }
    case 1158: {
      // Each unit of the operand becomes two characters: a length of 10 gives CHAR(20), with 21 in
      // word 2 and 10 in word 4.
      int64_t L = semTypeLength(t1);
      put(4, L);
      put(3, t1);
      put(2, 2 * L + 1);
      return semMakeString(characterT, 2 * L);
    }
    case 1144: {
      if (TypeIsNumeric(t1)) {
        // Two numbers combine like the operands of arithmetic code 51. If the second is not
        // numeric, the mark set here raises and t1 is just a filler.
        m.numeric[0] = m.numeric[1] = true;
        if (isStrictNumeric(t1) && isStrictNumeric(t[1])) return semExprsltype(env, t1, t[1], 51);
        return t1;
      }
      if (semTypeIsString(t1)) {
        // The result must hold either operand: the longer length, and varying if either one is.
        // CHAR(5) with VARCHAR(3) gives VARCHAR(5).
        int64_t L = std::max(semTypeLength(t1), semTypeIsString(t[1]) ? semTypeLength(t[1]) : 0);
        if (!semTypeIsString(t[1])) m.expects[1] = true;
        bool varying = TypeType(t1) == varcharT || TypeType(t[1]) == varcharT;
        return semMakeString(varying ? varcharT : characterT, L);
      }
      if (!TypeIsTemporal(t1)) {
        m.wrong[0] = true;  // an open marker or a type without values to choose from
        return t1;
      }
      // Temporal operands are not converted to each other; the two types must be identical.
      if (t[1] != t1) m.expects[1] = true;
      return t1;
    }
    default:  // 1207
      put(2, t1);
      return t1;
  }
}

// Finds the smallest length that the constants among start and count prove. From a string of 10,
// start 4 leaves 7. Start 0 with count 3 begins one position early, so 2 remain. If neither is
// constant the full length stands.
WdbDataType Rule::substringLength() {
  int64_t n = semTypeLength(t[0]);
  int64_t start = 0, count = -1;
  const bool three = op == 1200;
  if (constValue(1, &start, 0)) {
    int64_t s0 = start - 1;
    int64_t c = -1;
    // A NULL or negative count is treated as no count, which leaves the rest of the string as the
    // bound.
    if (three && !constValue(2, &c, -1)) c = -1;
    if (s0 < 0) {
      if (c < 0) {
        // A start before the string without a count begins at the first character. With a count,
        // the positions before the string use part of it up; if nothing is left, s0 stays negative
        // and the length becomes 0 below.
        s0 = 0;
      } else if (s0 + c > 0) {
        c = s0 + c;
        s0 = 0;
      }
    }
    if (s0 < 0 || s0 >= n) {
      n = 0;
    } else {
      n -= s0;
      if (c >= 0) n = std::min(n, c);
    }
  } else if (three && constValue(2, &count, 0)) {
    if (count >= 0) n = std::min(n, count);
  }
  // An empty result still gets length 1, so a string type of length 0 is not made from it.
  return n == 0 ? 1 : n;
}

WdbDataType Rule::stringFunction() {
  const WdbDataType t1 = t[0], t2 = t[1];
  switch (op) {
    case 1078:
    case 1200: {
      // Raised directly rather than marked, so the blob message wins over the general ones from
      // checkMarks.
      if (semTypeIsBlob(t1)) fail(SQLSTATE_BAD_PICTURE, -11, "sub string function cannot be used on blob datatype", 0);
      if (!semTypeIsString(t1)) m.expects[0] = true;
      if (!semTypeIsIntegral(t2)) m.expects[1] = true;
      if (op == 1200 && !semTypeIsIntegral(t[2])) m.expects[2] = true;
      int64_t L = substringLength();
      put(4, L);
      return semMakeString(varcharT, L);
    }
    case 1079: {
      // Both operands may be open here too; each is then assumed to be 128 long, which makes a
      // result of 256.
      if (t[0] == undeterminedT) fix(0, semMakeString(varcharT, 128));
      if (t[1] == undeterminedT) fix(1, semMakeString(characterT, 128));
      const WdbDataType a = t[0], b = t[1];
      if (!semTypeIsString(a)) m.expects[0] = true;
      if (!semTypeIsString(b)) m.expects[1] = true;
      put(3, TypeType(a) == characterT ? a : characterT);
      int64_t L = semTypeLength(a) + semTypeLength(b);
      if (L > kMaxString) fail(SQLSTATE_STRING_TOO_LONG, -60, "character string too long");
      put(4, L);
      // Uses the order of the type codes: from varcharT upwards a type counts as varying, and one
      // varying operand makes the result varying.
      return semMakeString(a >= varcharT || b >= varcharT ? varcharT : characterT, L);
    }
    case 1082:
    case 1087:
    case 1187:
    case 5730: {
      if (!textOperand()) return t1;
      int64_t L = semTypeLength(t1);
      put(2, L);
      return semMakeString(t1 < varcharT ? characterT : varcharT, L);
    }
    case 1126:
    case 1162:
    case 1203:
      if (semTypeIsBlob(t1) || semTypeIsBlob(t2)) {
        m.wrong[0] = true;
        return t1;
      }
      if (semTypeIsString(t1) && semTypeIsString(t2)) {
        // The result is sized by operand 1 alone; operand 2 just has to be a string.
        put(3, semTypeLength(t1));
        return semMakeString(varcharT, semTypeLength(t1));
      }
      m.expects[0] = true;
      return t1;
    case 1174: {
      if (!semTypeIsString(t1)) m.expects[0] = true;
      if (t2 > 0x0303FFFF) m.expects[1] = true;
      if (m.expects[0] || m.expects[1]) return t1;
      int64_t k = 0;
      // The repeat count sizes the result type, so it must be a constant; anything else is marked
      // as the wrong type.
      if (!constValue(1, &k, 0)) {
        m.wrong[1] = true;  // the count must be known here
        return t1;
      }
      if (k < 0) fail(SQLSTATE_OUT_OF_RANGE, -20, "integer value must be positive");
      put(4, k);
      int64_t len = semTypeLength(t1);
      // Dividing first keeps the product from overflowing: for length 100 the limit is 327, and
      // 328 is refused. The check for 0 avoids a division by zero. As n stays within 32766, n + 1
      // is at most 32767.
      if (len != 0 && k > 32766 / len) fail(SQLSTATE_OUT_OF_RANGE, -53, "string size is too large");
      int64_t n = k * len;
      put(3, n + 1);
      return semMakeString(TypeType(t1) >= varcharT ? varcharT : characterT, n);
    }
    case 1210:
    case 1211: {
      if (semTypeIsBlob(t1) || semTypeIsBlob(t[2]))
        fail(SQLSTATE_BAD_PICTURE, -11, "pad functions cannot be used with the blob datatype", 0);
      if (!semTypeIsString(t1)) m.expects[0] = true;
      if (!semTypeIsIntegral(t2)) m.expects[1] = true;
      if (!semTypeIsString(t[2])) m.expects[2] = true;
      if (m.expects[0] || m.expects[1] || m.expects[2]) return t1;
      put(4, t1);
      put(5, t[2]);
      // Stays at the maximum when the length is not a constant, since constValue then leaves L
      // alone. A typed NULL constant reads as 0 and is refused by the range check.
      int64_t L = kMaxString;
      if (constValue(1, &L, 0) && (L < 1 || L > kMaxString))
        fail(SQLSTATE_OUT_OF_RANGE, -4, "integer string length out of range");
      put(6, L);
      return semMakeString(varcharT, L);
    }
    case 1175:
    case 1185:
    case 1186:
      if (!semTypeIsString(t1) || semTypeIsBlob(t1)) m.expects[0] = true;
      if (!semTypeIsString(t2) || semTypeIsBlob(t2)) m.expects[1] = true;
      return integerT;
    case 5712:
      if (t1 == binaryT)
        m.wrong[0] = true;
      else if (!semTypeIsString(t1))
        m.expects[0] = true;
      return integerT;
    case 5729:
      if (!semTypeIsString(t1)) m.expects[0] = true;
      return smallintT;
    case 5728:
      if (t1 > 0x0303FFFF) {
        m.wrong[0] = true;
      } else {
        put(2, 1);
      }
      return semMakeString(characterT, 1);
    case 1122: {
      // The digit count of an integer type, or the precision of a decimal that has one. A type for
      // which both yield 0 is refused.
      int64_t L = semIntDigits(t1);
      if (TypeType(t1) == decimalT && semDecPrecision(t1) != 0) L = semDecPrecision(t1);
      if (L == 0) m.wrong[0] = true;
      put(2, t1);
      put(3, L);
      return semMakeString(characterT, L);
    }
    case 1135:
    case 1136: {
      if (!textOperand()) return t1;
      int64_t L = semTypeLength(t1), n = 0;
      // 1135 rounds L + 4 up to a multiple of 32, adds 2 and doubles: 28 gives 68, 29 gives 132.
      // 1136 goes the other way: 68 gives 64 / 2 - 4 = 28.
      if (op == 1135)
        n = 2 * ((L + 35) / 32 * 32 + 2);
      else
        n = L < 13 ? 1 : (L - 4) / 2 - 4;
      if (n > kMaxString) fail(SQLSTATE_STRING_TOO_LONG, -60, "character string too long");
      put(2, n);
      return semMakeString(t1 < varcharT ? characterT : varcharT, n);
    }
    default:  // 1204
      if (!semTypeIsBlob(t1)) m.expects[0] = true;
      put(3, double_floatT);
      return double_floatT;
  }
}

WdbDataType Rule::dateFunction() {
  const WdbDataType t1 = t[0];
  switch (op) {
    case 56:
    case 1176:
    case 1181:
      // These three codes need a DATE on both sides; 86 joins below because it has one operand to
      // test.
      if (t[1] != dateT) m.expects[1] = true;
      [[fallthrough]];
    case 86:
      if (t1 != dateT) m.expects[0] = true;
      return smallintT;
    case 1074:
      m.integral[0] = m.integral[1] = m.integral[2] = true;
      return dateT;
    case 5701: case 5702: case 5703:
      put(2, t1);
      if (t1 != timestampT && t1 != dateT) m.wrong[0] = true;
      return integerT;
    case 5704: case 5705: case 5706:
      put(2, t1);
      if (t1 != timeT && t1 != timestampT) m.wrong[0] = true;
      return integerT;
    case 5707:
      if (t1 != timestampT) m.expects[0] = true;
      return integerT;
    case 5708:
      put(2, t1);
      // Unlike 5701 to 5703, this code takes text as well.
      if (t1 != dateT && t1 != timestampT && !semTypeIsString(t1)) m.wrong[0] = true;
      return integerT;
    case 5710:
    case 5711:
      put(2, t1);
      if (t1 != dateT && t1 != timestampT) m.expects[0] = true;
      return dateT;
    case 5715:
    case 5717:
      if (t1 != dateT) m.expects[0] = true;
      return dateT;
    case 5718: case 5719: case 5720: case 5721:
      if (t1 != dateT) m.expects[0] = true;
      return smallintT;
    case 77: case 78: case 79: case 80: case 81:
      // The count of units must be integral; the code alone decides which interval class results.
      if (!semTypeIsIntegral(t1)) m.wrong[0] = true;
      return op <= 78 ? intervalYMT : op == 79 ? intervalDaysT : intervalHMST;
    case 82:
      m.numeric[0] = true;
      // A whole number stays in the coarser interval class, while a fraction needs the one with
      // microseconds.
      return semTypeIsIntegral(t1) ? intervalHMST : intervalMicroT;
    case 83:
      m.numeric[0] = true;
      return intervalMicroT;
    default: {  // 1117: the special registers
      const XLONG* reg = node(0);
      XASSERT(reg != nullptr);
      XLONG code = reg[1];
      // Word 1 belongs to the operands, where put refuses to write, so the register's code is
      // stored directly.
      if (out) out[1] = code;
      WdbDataType type = nullT;
      switch (code) {
        case 1118: type = dateT; break;
        case 1119: type = timeT; break;
        case 1120:
        case 1189: type = semMakeString(characterT, 128); break;
        case 1121: type = timestampT; break;
        case 1123: type = semMakeDecimal(6, 0); break;
        case 1190: type = semMakeString(characterT, 31); break;
        default: {
          // A code outside the list means the caller built a bad node; the variable's name is
          // there to explain the failed assertion.
          bool bKnownRegister = false;
          XASSERT(bKnownRegister);
        }
      }
      put(2, type);
      return type;
    }
  }
}

WdbDataType Rule::gcdLcm() {
  int a = 0;
  // An approximate decimal keeps its digits in the scale, so the wider of the two sets the result:
  // 20 digits give an approximate 20, while 16 or fewer give FLOAT.
  for (int k = 0; k < 2; ++k)
    if (semTypeIsApprox(t[k])) a = std::max(a, semDecScale(t[k]));
  if (a != 0) return floatOrWider(a);
  const WdbDataType t1 = t[0], t2 = t[1];
  if (t1 == floatT || t1 == double_floatT || t2 == floatT || t2 == double_floatT) return double_floatT;
  const bool dec = TypeType(t1) == decimalT || TypeType(t2) == decimalT;
  if (op == 5688 || dec) {
    auto digits = [](WdbDataType t) {
      // Digits before the decimal point, at least 1 even when the scale takes up the whole
      // precision.
      if (TypeType(t) == decimalT) return std::max(semDecPrecision(t) - semDecScale(t), 1);
      return semIntDigits(t);
    };
    int d1 = digits(t1), d2 = digits(t2);
    // The result of 5687 is bounded by the smaller operand, that of 5688 by the product.
    // DECIMAL(10,2) and DECIMAL(5,0) have 8 and 5 whole digits, giving DECIMAL(5,0) and
    // DECIMAL(13,0), the latter capped at 50.
    return op == 5687 ? semMakeDecimal(std::min(d1, d2), 0) : semMakeDecimal(std::min(d1 + d2, 50), 0);
  }
  // Reached by 5687 with two integer types: the narrower type is enough, by the same reasoning.
  if (t1 == smallintT || t2 == smallintT) return smallintT;
  if (t1 == integerT || t2 == integerT) return integerT;
  return unsignedT;
}

WdbDataType Rule::numericFunction() {
  const WdbDataType t1 = t[0], t2 = t[1];
  WdbDataType result = nullT;
  switch (op) {
    case 1075:
      m.numeric[0] = m.numeric[1] = true;
      // Two integral operands stay INTEGER. Otherwise operand 1 alone sets the width:
      // DECIMAL(20,2) gives an approximate 20, whatever operand 2 is.
      result = t1 > 0x0303FFFF || t2 > 0x0303FFFF ? floatOrWider(decDigitsOf(t1)) : integerT;
      put(3, result);
      return result;
    case 1166:
      m.numeric[0] = m.numeric[1] = true;
      result = t1 > 0x0303FFFF || t2 > 0x0303FFFF ? double_floatT : integerT;
      put(3, result);
      return result;
    case 1167:
    case 1168:
      m.numeric[0] = true;
      if (t2 > 0x0303FFFF)
        fail(SQLSTATE_BAD_PICTURE, -11,
             op == 1167 ? "second argument of round() must be integral" : "second argument of truncate() must be integral");
      result = t1;
      // Rounding can carry into a new digit, as 99.9 becomes 100, so DECIMAL(3,1) grows to
      // DECIMAL(4,1), up to 50. 1168 cannot carry and keeps the type.
      if (op == 1167 && TypeType(t1) == decimalT)
        result = semTypeIsApprox(t1) ? floatOrWider(semDecScale(t1))
                                     : semMakeDecimal(std::min(semDecPrecision(t1) + 1, 50), semDecScale(t1));
      put(3, result);
      return result;
    case 5723:
      m.numeric[0] = true;
      put(2, t1);
      // Again relies on code order: types below floatT give UNSIGNED, the others keep their own
      // type.
      return t1 < floatT ? unsignedT : t1;
    case 5724:
    case 5725:
    case 5726:
      m.numeric[0] = true;
      result = TypeType(t1) == decimalT ? floatOrWider(decDigitsOf(t1)) : t1;
      put(2, result);
      return result;
    case 1205:
    case 5685:
    case 5686: {
      m.numeric[0] = m.numeric[1] = true;
      int d = 0;
      // Taking the larger of precision and scale covers exact and approximate decimals alike:
      // DECIMAL(20,2) with an approximate 30 gives 30.
      for (int k = 0; k < 2; ++k)
        if (TypeType(t[k]) == decimalT) d = std::max({d, semDecPrecision(t[k]), semDecScale(t[k])});
      return floatOrWider(d);
    }
    case 5689:
      m.integral[0] = true;
      m.numeric[1] = true;
      return floatOrWider(decDigitsOf(t2));
    case 5687:
    case 5688:
      m.numeric[0] = m.numeric[1] = true;
      result = gcdLcm();
      put(3, result);
      return result;
    case 1169:
      // The widest approximate type, whatever the operands are; nothing is checked.
      return semMakeApprox(50);
    case 5727:
      if (!semTypeIsIntegral(t1)) m.wrong[0] = true;
      return semMakeApprox(50);
    default:  // the elementary functions of one argument
      m.numeric[0] = true;
      return floatOrWider(decDigitsOf(t1));
  }
}

enum class Family { none, predicate, arithmetic, conversion, string, date, numeric };

// The rule methods treat their last code as the default case, so a code put in the wrong family
// would silently get that rule instead of failing.
Family familyOf(XLONG op) {
  switch (op) {
    case 1: case 2: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
    case 26: case 1056: case 1057: case 1029: case 1193: case 1125:
      return Family::predicate;
    case 51: case 52: case 53: case 54:
      return Family::arithmetic;
    case 71: case 1201: case 1202: case 72: case 1206: case 73: case 74: case 87: case 75: case 1141:
    case 1143: case 1142: case 1188: case 1158: case 1144: case 1207:
      return Family::conversion;
    case 1078: case 1200: case 1079: case 1082: case 1087: case 1187: case 5730: case 1126: case 1162:
    case 1203: case 1174: case 1210: case 1211: case 1175: case 1185: case 1186: case 5712: case 5729:
    case 5728: case 1122: case 1135: case 1136: case 1204:
      return Family::string;
    case 56: case 1176: case 1181: case 86: case 1074: case 5701: case 5702: case 5703: case 5704:
    case 5705: case 5706: case 5707: case 5708: case 5710: case 5711: case 5715: case 5717: case 5718:
    case 5719: case 5720: case 5721: case 77: case 78: case 79: case 80: case 81: case 82: case 83:
    case 1117:
      return Family::date;
    case 1075: case 1166: case 1167: case 1168: case 5723: case 5724: case 5725: case 5726: case 5709:
    case 5713: case 5714: case 5722: case 5731: case 5732: case 5733: case 5734: case 5735: case 5736:
    case 5737: case 5738: case 5739: case 5740: case 5741: case 5742: case 5743: case 5744: case 5745:
    case 5746: case 5747: case 5748: case 1205: case 5685: case 5686: case 5689: case 5687: case 5688:
    case 1169: case 5727:
      return Family::numeric;
    default:
      return Family::none;
  }
}

}  // namespace

// pcOut may be null. The operands are not read-only: an open marker may be given a type, and
// comparisons overwrite stype on both sides.
WdbDataType semFunctionResult(envblock* envptr, XLONG op, XLONG* pcOut, semExprInfo* pstExprInfo,
                              semResult_t* pstExpr1, semResult_t* pstExpr2, semResult_t* pstExpr3) {
  Rule rule{envptr, op, pcOut, pstExprInfo, {pstExpr1, pstExpr2, pstExpr3}, {}, 0, 0, {}};
  int nOperands = 0;
  for (int k = 0; k < 3; ++k) {
    semResult_t* e = rule.res[k];
    if (!e) {
      rule.t[k] = kAbsent;
      continue;
    }
    // The position of the last operand present, not a count, so a gap before it still reserves its
    // word in the node.
    nOperands = k + 1;
    // A client's host variable is typed by the operation; a routine's
    // variable (analysed over the routine's symbol table) has its declared
    // type.
    rule.t[k] = e->pcExpr && e->pcExpr[0] == semTAG_HOSTVAR && !(pstExprInfo && pstExprInfo->pVSL) ? undeterminedT
                                                                                                : e->stype;
  }
  // Word 0 and the operand words come first. One operand word is reserved even when there is none,
  // so the extra fields start at 2 for none or one operand, 3 for two and 4 for three.
  rule.firstExtra = 1 + std::max(nOperands, 1);
  rule.nExtra = semGetNumOfExtraOpFields(op);

  // A NULL operand makes the result NULL before any rule runs, so no type is checked and no extra
  // field is written. Codes 1 and 2 go on, because their rule returns BOOLEAN for NULL too.
  if (op != 1 && op != 2)
    for (WdbDataType t : rule.t)
      if (t == nullT) return nullT;
  // Two open markers offer no type to derive one from the other. 1079 and 1141 have default types
  // of their own.
  if (rule.t[0] == undeterminedT && rule.t[1] == undeterminedT && op != 1079 && op != 1141)
    rule.fail(SQLSTATE_BAD_PICTURE, -243, "cannot compare or combine host variables");

  WdbDataType result = nullT;
  switch (familyOf(op)) {
    case Family::predicate: result = rule.predicate(); break;
    case Family::arithmetic:
      if (rule.t[0] == undeterminedT)
        rule.fix(0, pstExpr2 ? pstExpr2->stype : rule.t[1]);
      else if (rule.t[1] == undeterminedT)
        rule.fix(1, pstExpr1->stype);
      // Reads stype from the operands instead of rule.t, since that is where fix leaves the type
      // of a marker. Operand 1 must be present for these codes.
      result = semExprsltype(envptr, pstExpr1->stype, pstExpr2 ? pstExpr2->stype : kAbsent, op);
      rule.put(3, result);
      break;
    case Family::conversion: result = rule.conversion(); break;
    case Family::string: result = rule.stringFunction(); break;
    case Family::date: result = rule.dateFunction(); break;
    case Family::numeric: result = rule.numericFunction(); break;
    case Family::none: {
      bool bOperatorHasRule = false;
      XASSERT(bOperatorHasRule);
      return nullT;
    }
  }
  // Has to follow the rule, because the numeric and integral marks are judged on types that fix
  // may just have set.
  rule.checkMarks();
  return result;
}
