// Predicate simplification: constant nodes, constant folding, the normal
// form of arithmetic operator nodes and the merging of nested ones, and the
// pass that runs them over every comparison of every WHERE and HAVING
// clause. Nothing here recurses: the per-predicate walks keep heap frames
// (their own over comparisons and arithmetic, the walker's below any other
// node), and an expression's type is read from its root node, which
// analysis and arithCreateBinary type.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::linked;
using semoptint::setLink;

// These codes double as node tags. isArith accepts the whole range 51 to 54, so the four must stay
// contiguous.
constexpr XLONG kPlus = 51, kMinus = 52, kTimes = 53, kDivide = 54;
constexpr int64_t kTraceBit = 0x2000;
constexpr XLONG kEq = 5, kLt = 7;


// Marked noreturn because callers rely on it: arithFlipBinaryOp, for one, returns nothing after
// the call.
[[noreturn]] void internalError(envblock* env, const char* text) { excRaiseError(env, -213, text); }

bool tracing() { return XTraced(kTraceBit); }

bool isConst(const XLONG* n) { return n && n[0] == semTAG_PCON; }
bool isNullConst(const XLONG* n) { return isConst(n) && n[semPCON_isnull] != 0; }
bool isArith(const XLONG* n) { return n && n[0] >= kPlus && n[0] <= kDivide; }
bool additive(XLONG op) { return op == kPlus || op == kMinus; }
XLONG* leftOf(const XLONG* n) { return linked(n, semBINARY_FUNC_rpLeft); }
XLONG* rightOf(const XLONG* n) { return linked(n, semBINARY_FUNC_rpRight); }
WdbDataType typeOf(const XLONG* n) { return static_cast<WdbDataType>(n[semPCON_type]); }

bool isIntegerType(WdbDataType t) { return t == unsignedT || t == smallintT || t == integerT; }
// nullT is not among these, so a node whose type arithGetExprType cannot tell fails the numeric
// tests and keeps its place in the tree.
bool isNumericType(WdbDataType t) {
  return isIntegerType(t) || t == floatT || t == double_floatT || TypeType(t) == decimalT;
}

// The value classes.
constexpr int64_t kZero = 5, kOne = 6, kNegative = 7;

// The INTEGER zero and one as value slots (null flag, 8-byte value): the
// classes are the same as with constant nodes made per call.
struct alignas(8) IntSlot {
  int64_t isNull;
  int64_t value;
  int64_t pad[3];
};
constexpr IntSlot kZeroSlot{0, 0, {}}, kOneSlot{0, 1, {}};

}  // namespace

// ---- Constant nodes ---------------------------------------------------------------

namespace {

// A decimal value rounded into the type; false on a rounding error (its code in *status).
bool roundDecimal(CNUM* out, const CNUM* in, WdbDataType type, bool bOne, MSTAT* status) {
  // With precision equal to scale there is no digit before the point, so a one would not fit. For
  // precision 5 and scale 5 the one is therefore rounded with 6 and 5, while other values keep 5
  // and 5.
  const int p = semDecPrecision(type), s = semDecScale(type);
  if (p == 0) {  // approximate: the digits are its own
    memcpy(out, in, CNUM_LEN);
    *status = 0;
    return true;
  }
  *status = cround(out, in, bOne && p == s ? p + 1 : p, s);
  return *status == 0;
}

XLONG* newConstant(envblock* envptr, WdbDataType type, bool bNull, MOB Mob) {
  // Rounds the size up to whole 8-byte words: 41 bytes become 48, and 48 stay 48.
  const XLONG bytes = (semPconSize(type) + 7) & ~XLONG{7};
  auto* c = static_cast<XLONG*>(mobAlloc(envptr, Mob, bytes));
  // Zeroed first because the narrow types fill just part of the value slot, SMALLINT two bytes of
  // it, and a null constant fills none.
  memset(c, 0, static_cast<size_t>(bytes));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  c[semPCON_isnull] = bNull ? 1 : 0;
  return c;
}

[[noreturn]] void unknownType(envblock* envptr, WdbDataType type) {
  if (tracing()) XTracePrintf(envptr, "arithMakeConstNode(): unknown data type %lu\n", static_cast<unsigned long>(type));
  internalError(envptr, "arithMakeConstNode(): unknown data type");
}

// A decimal constant from a decimal value, rounded into its type.
XLONG* decimalConstant(envblock* envptr, const CNUM* value, bool bOne, WdbDataType type, MOB Mob) {
  CNUM rounded[CNUM_LEN] = {};
  MSTAT st = 0;
  // The node is allocated after rounding has succeeded. A failed rounding raises an error, so
  // callers get a non-null node and need no test.
  if (!roundDecimal(rounded, value, type, bOne, &st)) {
    if (tracing()) XTracePrintf(envptr, "arithMakeConstNode(): cround() error %lu\n", static_cast<unsigned long>(st));
    internalError(envptr, "arithMakeConstNode(): cround() error");
  }
  XLONG* c = newConstant(envptr, type, false, Mob);
  memcpy(&c[semPCON_value], rounded, CNUM_LEN);
  return c;
}

}  // namespace

// What pValue must point at depends on the type: four bytes for INTEGER, two for SMALLINT, eight
// for UNSIGNED and double, four for float, and for a decimal either an int32_t of 1 or -1 or a
// full CNUM_LEN value. With bNull set it is not read and may be null. Unsuitable types raise an
// error, so a return means success.
bool arithMakeConstNode(envblock* envptr, XLONG** ppcNode, const void* pValue, bool bNull, WdbDataType type,
                        MOB Mob) {
  const bool numeric = isNumericType(type);
  if (!numeric) unknownType(envptr, type);
  if (bNull) {
    *ppcNode = newConstant(envptr, type, true, Mob);
    return true;
  }
  if (TypeType(type) == decimalT) {
    // The 32-bit integers 1 and -1 stand for the decimal one and minus one.
    int32_t i32 = 0;
    // Just four bytes are read at first, because the caller may have passed a plain int32_t. The
    // full CNUM_LEN is copied after this test has ruled that out.
    memcpy(&i32, pValue, sizeof i32);
    if (i32 == 1 || i32 == -1) {
      CNUM one[CNUM_LEN] = {};
      bin2ctml(one, i32);
      *ppcNode = decimalConstant(envptr, one, true, type, Mob);
      return true;
    }
    CNUM v[CNUM_LEN];
    memcpy(v, pValue, CNUM_LEN);
    *ppcNode = decimalConstant(envptr, v, false, type, Mob);
    return true;
  }
  XLONG* c = newConstant(envptr, type, false, Mob);
  // INTEGER comes in as four bytes but is stored sign-extended in eight, which is the width
  // integerValue reads back. Copying four bytes alone would turn -5 into a large positive number
  // there.
  if (type == integerT) {
    int32_t v = 0;
    memcpy(&v, pValue, sizeof v);
    const int64_t wide = v;
    memcpy(&c[semPCON_value], &wide, sizeof wide);
  } else {
    const size_t size = type == unsignedT || type == double_floatT ? 8 : type == smallintT ? 2 : 4;
    memcpy(&c[semPCON_value], pValue, size);
  }
  *ppcNode = c;
  return true;
}

// Builds the constant 1 or -1 in the given type; a sign of zero counts as positive. Each type gets
// its own binary form, since the value slot carries no conversion of its own.
bool arithMakeSignedOne(envblock* envptr, XLONG** ppcNode, int sign, WdbDataType type, MOB Mob) {
  const int32_t i = sign < 0 ? -1 : 1;
  if (TypeType(type) == decimalT) {
    CNUM one[CNUM_LEN] = {};
    bin2ctml(one, i);
    *ppcNode = decimalConstant(envptr, one, true, type, Mob);
    return true;
  }
  // UNSIGNED has no minus one, so asking for it raises an error. arithNormalizeBinary tests for
  // that type before it calls.
  if (!isNumericType(type) || (type == unsignedT && sign < 0)) unknownType(envptr, type);
  XLONG* c = newConstant(envptr, type, false, Mob);
  void* v = &c[semPCON_value];
  if (type == smallintT) {
    const auto x = static_cast<int16_t>(i);
    memcpy(v, &x, sizeof x);
  } else if (type == floatT) {
    const auto x = static_cast<float>(i);
    memcpy(v, &x, sizeof x);
  } else if (type == double_floatT) {
    const double x = i;
    memcpy(v, &x, sizeof x);
  } else {
    const int64_t x = i;  // INTEGER sign-extended, UNSIGNED one
    memcpy(v, &x, sizeof x);
  }
  *ppcNode = c;
  return true;
}

// Sorts a constant into one of the value classes by comparing it with INTEGER slots, so one
// routine serves the numeric types. Zero means no class: a non-constant, a null constant, or a
// value such as 5. A constant -3 fails both equality tests, is below zero and gives kNegative.
int64_t arithCheckValue(envblock* envptr, const XLONG* pcNode, MOB /*Mob*/) {
  if (!isConst(pcNode) || pcNode[semPCON_isnull]) return 0;
  const char* slot = constantSlot(pcNode);
  const int64_t type = pcNode[semPCON_type];
  auto holds = [&](XLONG op, const IntSlot& k) {
    // Just a result of 1 counts as true; whatever else the comparison returns leaves the value
    // outside that class.
    return expFldComp(envptr, slot, op, reinterpret_cast<const char*>(&k), type, integerT, 0) == 1;
  };
  if (holds(kEq, kZeroSlot)) return kZero;
  if (holds(kEq, kOneSlot)) return kOne;
  if (holds(kLt, kZeroSlot)) return kNegative;
  return 0;
}

// ---- Types -------------------------------------------------------------------------

bool arithCheckDataType(envblock* /*envptr*/, WdbDataType type, bool precf, bool nonintf, bool exactf) {
  // Each flag adds one demand to being numeric: precf turns away decimals of more than 16 digits,
  // nonintf turns away integers, and exactf turns away floats and decimals of precision 0. With
  // all flags false this is the plain numeric test.
  if (!isNumericType(type)) return false;
  const bool dec = TypeType(type) == decimalT;
  // Looks at decimals alone, so UNSIGNED passes precf although arithFindPrecision gives it 19
  // digits. The null pInfo is no problem, because a decimal type returns before pInfo is used.
  if (precf && dec && arithFindPrecision(type, nullptr) > 16) return false;
  if (nonintf && isIntegerType(type)) return false;
  if (exactf && !isIntegerType(type) && !(dec && semDecPrecision(type) != 0)) return false;
  return true;
}

// Gives the number of decimal digits a type counts for, the measure by which arithCheckCompatible
// compares types. nullT counts 0 and so fits into anything.
int64_t arithFindPrecision(WdbDataType type, semOptimizeInfo* pInfo) {
  switch (type) {
    case nullT: return 0;
    case unsignedT: return 19;
    case smallintT: return 5;
    case integerT: return 10;
    case floatT: return 8;
    case double_floatT: return 16;
    default: break;
  }
  // A decimal of precision 0 keeps its digit count in the scale: precision 10 and scale 2 give 10,
  // precision 0 and scale 16 give 16.
  if (TypeType(type) == decimalT) return semDecPrecision(type) ? semDecPrecision(type) : semDecScale(type);
  envblock* env = pInfo ? pInfo->envptr : nullptr;
  const auto cls = static_cast<unsigned long>(type >= 0x10000000 ? TypeType(type) : type);
  if (env && tracing()) XTracePrintf(env, "arithFindPrecision() unknown node type %lu\n", cls);
  if (!env) XASSERT(!"arithFindPrecision(): unknown node type");
  internalError(env, "arithFindPrecision(): unknown node type\n");
}

// True when type2 counts at least as many digits as type1. INTEGER to double holds, 16 against 10,
// while UNSIGNED to double does not, 16 against 19. The scale plays no part in it.
bool arithCheckCompatible(WdbDataType type1, WdbDataType type2, semOptimizeInfo* pInfo) {
  return arithFindPrecision(type2, pInfo) >= arithFindPrecision(type1, pInfo);
}

WdbDataType arithGetExprType(const XLONG* n, semOptimizeInfo* /*pInfo*/) {
  // Analysis writes every node's result type where its kind keeps it; an
  // operator of another family keeps none here and counts as not numeric.
  if (!n) return nullT;
  switch (n[0]) {
    case semTAG_PCON:
    case semTAG_PSM_EXPR: return typeOf(n);
    case semTAG_PCOL: return static_cast<WdbDataType>(n[semPCOL_type]);
    case semTAG_CSL: return static_cast<WdbDataType>(reinterpret_cast<const semCSTNode_t*>(n)->stype);
    case semTAG_SCALARSUBQ: return static_cast<WdbDataType>(n[semSCALARSUBQ_type]);
    case semTAG_CASE: return static_cast<WdbDataType>(n[case_expr_dataType]);
    case semTAG_PAGG: return static_cast<WdbDataType>(n[semAGGRLIST_resultType]);
    case semTAG_PROJCOL:
    case semTAG_PROJEXPR:
    case semTAG_PROJAGG:
    case semTAG_PROJEXPR_AGG:
      return static_cast<WdbDataType>(n[semPROJNODE_type]);
    // A reference has no type of its own here; it takes that of the column it links to.
    case semTAG_METAREF: return arithGetExprType(linked(n, semMETAREF_rpCol), nullptr);
    case semTAG_SCALAR: return static_cast<WdbDataType>(n[2]);
    default: break;
  }
  // The result type sits in the operator node itself, so deep expressions are typed without
  // visiting their operands.
  if (isArith(n)) return static_cast<WdbDataType>(n[semBINARY_FUNC_origType1]);
  return nullT;
}

namespace {
bool numericNode(const XLONG* n) { return isNumericType(arithGetExprType(n, nullptr)); }
}  // namespace

// ---- Operator nodes ------------------------------------------------------------------

void arithCreateBinary(XLONG** ppcNode, XLONG* pcLeft, XLONG* pcRight, XLONG op, semOptimizeInfo* pInfo) {
  // The result type comes from semExprsltype, the same rule the rewrites use to compare the old
  // shape with the new. The node is allocated from pInfo's pool, so pInfo must not be null.
  const WdbDataType r = semExprsltype(pInfo->envptr, arithGetExprType(pcLeft, pInfo), arithGetExprType(pcRight, pInfo), op);
  // Three words hold the tag and the two links; the operator's extra fields follow. They are
  // zeroed below, and of these just origType1 is then set.
  const int64_t words = 3 + semGetNumOfExtraOpFields(op);
  auto* n = static_cast<XLONG*>(mobAlloc(pInfo->envptr, pInfo->Mob, words * 8));
  memset(n, 0, static_cast<size_t>(words * 8));
  n[0] = op;
  setLink(n, semBINARY_FUNC_rpLeft, pcLeft);
  setLink(n, semBINARY_FUNC_rpRight, pcRight);
  n[semBINARY_FUNC_origType1] = r;
  *ppcNode = n;
}

// Maps each operator to its inverse, so applying it twice gives the first operator back. Any other
// code raises an error.
XLONG arithFlipBinaryOp(envblock* envptr, XLONG op) {
  switch (op) {
    case kPlus: return kMinus;
    case kMinus: return kPlus;
    case kTimes: return kDivide;
    case kDivide: return kTimes;
    default:
      if (tracing()) XTracePrintf(envptr, "arithFlipBinaryOp(): bad op %lu\n", static_cast<unsigned long>(op));
      internalError(envptr, "arithFlipBinaryOp(): bad op");
  }
}

// Puts pcNew in a node's place by rewriting the parent's link word, which must lie inside pcParent
// because the link is stored relative to it. A null pcNew clears the link. Without a parent or
// link nothing changes: the result is false, or an error when pInfo is null as well.
bool arithParentConnect(envblock* envptr, XLONG* pcParent, XLONG* pcLink, XLONG* pcNew, semOptimizeInfo* pInfo) {
  if (pcParent && pcLink) {
    *pcLink = pcNew ? semLinkWord(pcParent, pcNew, semRelativePtr, nullptr) : 0;
    if (pInfo) pInfo->bDidAnything = true;
    return true;
  }
  if (!pInfo) internalError(envptr, "arithParentConnect(): could not connect node");
  return false;
}

// ---- Folding -------------------------------------------------------------------------

namespace {

// The wider type an overflowing fold is evaluated in again, or nullT.
WdbDataType widerType(WdbDataType t) {
  // The steps run SMALLINT, INTEGER, decimal of 50 digits, double, and then nullT; UNSIGNED joins
  // at the decimal. No step leads back, so the retry loop in arithCombineConstants ends.
  if (t == smallintT) return integerT;
  if (t == integerT || t == unsignedT) return semMakeDecimal(50, 0);
  if (TypeType(t) == decimalT) return double_floatT;
  return nullT;
}

// An integer constant's value.
__int128 integerValue(const XLONG* c) {
  // The caller must have checked that this is a non-null integer constant. 128 bits hold the whole
  // UNSIGNED range and negative INTEGER values alike, so both kinds can be mixed in one
  // calculation.
  const auto t = typeOf(c);
  if (t == smallintT) {
    int16_t v = 0;
    memcpy(&v, &c[semPCON_value], sizeof v);
    return v;
  }
  if (t == unsignedT) {
    uint64_t v = 0;
    memcpy(&v, &c[semPCON_value], sizeof v);
    return v;
  }
  // INTEGER is read at its full eight bytes, relying on the sign-extended form that the constant
  // makers store.
  int64_t v = 0;
  memcpy(&v, &c[semPCON_value], sizeof v);
  return v;
}

// The fold of two integer constants whose exact result lies in the range of
// the result type, without the evaluator (the same value it would give);
// null for anything else, which the evaluator then folds.
XLONG* integerFold(envblock* env, const XLONG* c1, const XLONG* c2, XLONG op, WdbDataType n, MOB Mob) {
  if (!isIntegerType(typeOf(c1)) || !isIntegerType(typeOf(c2)) || !isIntegerType(n)) return nullptr;
  if (c1[semPCON_isnull] || c2[semPCON_isnull]) return nullptr;
  const __int128 a = integerValue(c1), b = integerValue(c2);
  __int128 r = 0;
  // Division does not get here, as arithCombineConstants turns it away first; what is neither
  // times nor plus is therefore minus. Even 128 bits can overflow: the largest UNSIGNED value
  // squared is close to 2 to the 128th.
  if (op == kTimes ? __builtin_mul_overflow(a, b, &r) : op == kPlus ? __builtin_add_overflow(a, b, &r)
                                                                    : __builtin_sub_overflow(a, b, &r))
    return nullptr;
  // The evaluator's ranges are symmetric: the most negative word is no value.
  const __int128 lo = n == smallintT ? -INT16_MAX : n == integerT ? -INT32_MAX : 0;
  const __int128 hi = n == smallintT ? INT16_MAX : n == integerT ? INT32_MAX : static_cast<__int128>(UINT64_MAX);
  // A result outside the type is not an error here. With a SMALLINT result type, 200 * 200 is
  // 40000, above 32767, so null is returned and the evaluator takes over with its wider types.
  if (r < lo || r > hi) return nullptr;
  XLONG* c = newConstant(env, n, false, Mob);
  if (n == smallintT) {
    const auto v = static_cast<int16_t>(r);
    memcpy(&c[semPCON_value], &v, sizeof v);
  } else if (n == unsignedT) {
    const auto v = static_cast<uint64_t>(r);
    memcpy(&c[semPCON_value], &v, sizeof v);
  } else {
    // Stored in eight bytes, as the other INTEGER constants are.
    const auto v = static_cast<int64_t>(r);
    memcpy(&c[semPCON_value], &v, sizeof v);
  }
  return c;
}

}  // namespace

// Folds c1 op1 c2 into a new constant, provided the result type loses no digits. With e null the
// fold stands alone; otherwise the caller is regrouping c1 op1 (c2 op2 e), and the types of both
// groupings are compared. On false, *ppcNew is untouched and the tree is as before, so a caller
// can simply give up the rewrite.
bool arithCombineConstants(XLONG** ppcNew, XLONG* c1, XLONG* c2, XLONG* e, XLONG op1, XLONG op2,
                           semOptimizeInfo* pInfo) {
  envblock* env = pInfo->envptr;
  if (!isConst(c1) || !isConst(c2)) internalError(env, "arithCombineConstants(): not given constants");
  // Refusing division here is why the rule tables hold no rewrite that would need a quotient of
  // two constants.
  if (op1 == kDivide) return false;
  const WdbDataType t1 = typeOf(c1), t2 = typeOf(c2);
  WdbDataType n = semExprsltype(env, t1, t2, op1);
  if (!e) {
    if (!arithCheckCompatible(t1, n, pInfo) || !arithCheckCompatible(t2, n, pInfo)) return false;
    // Two constants within 16 digits must not yield a type beyond them: if two 10-digit decimals
    // have a 20-digit product type, the fold is refused.
    if (arithCheckDataType(env, t1, true, false, false) && arithCheckDataType(env, t2, true, false, false) &&
        !arithCheckDataType(env, n, true, false, false))
      return false;
  } else {
    const WdbDataType te = arithGetExprType(e, pInfo);
    if (!isNumericType(te)) return false;
    // o is the type of the expression as it was grouped before, k the type after regrouping. The
    // rewrite may keep or add digits but not lose any.
    const WdbDataType o = semExprsltype(env, t1, semExprsltype(env, t2, te, op2), op1);
    const WdbDataType k = semExprsltype(env, n, te, op2);
    if (!arithCheckCompatible(o, k, pInfo)) return false;
    // For plus and minus the folded constant must also fit the digits of the expression it is
    // combined with.
    if (additive(op1) && !arithCheckCompatible(n, te, pInfo)) return false;
    if (arithCheckDataType(env, o, true, false, false) && !arithCheckDataType(env, n, true, false, false)) return false;
  }

  // The quick path for integers; it leaves env->error alone and needs no scratch node.
  if (XLONG* c = integerFold(env, c1, c2, op1, n, pInfo->Mob)) {
    *ppcNew = c;
    return true;
  }
  XLONG* scratch = nullptr;
  // This node exists to be evaluated and is not linked into the statement's tree.
  arithCreateBinary(&scratch, c1, c2, op1, pInfo);
  // A refused fold leaves the request's error as it found it.
  const int64_t before = env->error;
  d_type d;
  int64_t status = 0;
  for (;;) {
    // The result type is set anew in each round, since widening changes n. With INTEGER the first
    // round runs as INTEGER, and a status of 4 leads to a second one as a 50-digit decimal.
    scratch[semBINARY_FUNC_origType1] = n;
    memset(&d, 0, sizeof d);
    env->error = 0;
    expCalcExpr(env, reinterpret_cast<const char*>(scratch), nullptr, &d, n);
    status = env->error;
    // A status other than 4 ends the loop, be it success or an error that a wider type would not
    // cure.
    if (status != 4) break;
    const WdbDataType w = widerType(n);
    if (w == nullT) break;
    n = w;
  }
  // Restored on success as well as on failure, because the loop cleared the field for its own use.
  env->error = before;
  if (status != 0) return false;
  if (d.lIsNull) return arithMakeConstNode(env, ppcNew, nullptr, true, n, pInfo->Mob);
  // Goes straight to decimalConstant: arithMakeConstNode would first test the leading bytes
  // against the integers 1 and -1.
  if (TypeType(n) == decimalT) {
    *ppcNew = decimalConstant(env, d.uVal.dec, false, n, pInfo->Mob);
    return true;
  }
  if (n == integerT) {
    // The evaluation's slot is already the 8-byte form.
    XLONG* c = newConstant(env, n, false, pInfo->Mob);
    memcpy(&c[semPCON_value], &d.uVal, 8);
    *ppcNew = c;
    return true;
  }
  // What remains is SMALLINT, UNSIGNED, float or double, whose evaluated value has the layout
  // arithMakeConstNode expects.
  return arithMakeConstNode(env, ppcNew, &d.uVal, false, n, pInfo->Mob);
}

// ---- Identities --------------------------------------------------------------------------

void arithCheckSpecials(XLONG* pcNode, semNodeType_t eType, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo) {
  if (eType != semBINARY_FUNC || !isArith(pcNode)) return;
  envblock* env = pInfo->envptr;
  const XLONG op = pcNode[0];
  XLONG* l = leftOf(pcNode);
  XLONG* r = rightOf(pcNode);
  const int64_t lc = isConst(l) ? arithCheckValue(env, l, pInfo->Mob) : 0;
  const int64_t rc = isConst(r) ? arithCheckValue(env, r, pInfo->Mob) : 0;
  XLONG* by = nullptr;
  // 0 + e and 1 * e become e; the lines below do the same for e + 0, e * 1 and e / 1. There is no
  // case for e - 0, which arithNormalizeBinary turns into a sum first where the types allow it.
  if ((op == kPlus && lc == kZero) || (op == kTimes && lc == kOne)) by = r;
  if (op == kPlus && rc == kZero) by = l;
  if ((op == kTimes || op == kDivide) && rc == kOne) by = l;
  if (op == kTimes && isConst(l) && isConst(r) && (lc == kZero || rc == kZero)) by = lc == kZero ? l : r;
  if (op == kDivide && isConst(l) && isConst(r) && lc == kZero) by = l;
  // The node is replaced through its parent's link and not changed itself. If there is no parent,
  // the identity is left unapplied.
  if (by) arithParentConnect(env, pcParent, pcLink, by, pInfo);
}

// ---- Normal form of one operator node ---------------------------------------------------------

void arithNormalizeBinary(XLONG* n, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* s) {
  // Brings an operator node with one constant operand into the form the rule tables expect,
  // constant on the left. Two constants are folded at once, e + 5 becomes 5 + e, and e - 5 becomes
  // -5 + e where the types permit.
  envblock* env = s->envptr;
  const XLONG op = n[0];
  // A division keeps its operand order, since swapping would change its value; the tables have
  // separate rules for a constant dividend and a constant divisor.
  if (op != kPlus && op != kMinus && op != kTimes) return;
  XLONG* l = leftOf(n);
  XLONG* r = rightOf(n);
  if (!isConst(l) && !isConst(r)) return;
  // A null or non-numeric constant on either side leaves the node alone.
  for (const XLONG* c : {l, r})
    if (isConst(c) && (isNullConst(c) || !arithCheckDataType(env, typeOf(c), false, false, false))) return;
  if (isConst(l) && isConst(r)) {
    XLONG* folded = nullptr;
    // When the fold is refused the node stays as it is, and arithColopsReduce tries it again
    // later.
    if (arithCombineConstants(&folded, l, r, nullptr, op, 0, s)) arithParentConnect(env, pcParent, pcLink, folded, s);
    return;
  }
  if (isConst(r)) {
    if (op == kPlus || op == kTimes) {
      // Both links were read before the first is overwritten, so the swap needs no extra copy.
      setLink(n, semBINARY_FUNC_rpLeft, r);
      setLink(n, semBINARY_FUNC_rpRight, l);
      s->bDidAnything = true;
    } else {
      WdbDataType t = typeOf(r);
      // A decimal with precision equal to scale cannot hold minus one, so one place is moved
      // before the point: precision 5 and scale 5 become 5 and 4.
      if (TypeType(t) == decimalT && semDecPrecision(t) != 0 && semDecPrecision(t) == semDecScale(t))
        t = semMakeDecimal(semDecPrecision(t), semDecScale(t) - 1);
      const WdbDataType x = arithGetExprType(l, s);
      // UNSIGNED is left out because arithMakeSignedOne raises an error for its minus one.
      if (t != unsignedT && isNumericType(t) && isNumericType(x)) {
        XLONG* minusOne = nullptr;
        arithMakeSignedOne(env, &minusOne, -1, t, s->Mob);
        XLONG* folded = nullptr;
        if (arithCombineConstants(&folded, minusOne, r, nullptr, kTimes, 0, s)) {
          // Compares the type of e - c with that of (-c) + e, using the folded constant's real
          // type, which evaluation may have widened.
          const WdbDataType o = semExprsltype(env, x, typeOf(r), kMinus);
          const WdbDataType k = semExprsltype(env, typeOf(folded), x, kPlus);
          if (arithCheckCompatible(o, k, s)) {
            // The node is written to once all checks have passed. A refused change leaves e - c in
            // place, which is why the tables also have rules for that shape.
            n[0] = kPlus;
            setLink(n, semBINARY_FUNC_rpLeft, folded);
            setLink(n, semBINARY_FUNC_rpRight, l);
            s->bDidAnything = true;
          }
        }
      }
    }
  }
  // Runs last, on the new form, so an e - 0 rewritten to 0 + e is reduced to e in the same visit.
  arithCheckSpecials(n, semBINARY_FUNC, pcParent, pcLink, s);
}

// ---- Merging nested operator nodes ----------------------------------------------------------

namespace {

// An operand of the rule tables: which of the four, and whether it sits in a
// divisor (below the right of some division).
enum Leaf : uint8_t { C1, C2, E1, E2 };

// Stands for (x op y), in that order; for minus and divide the order matters.
struct Side {
  Leaf x, y;
  XLONG op;
};
// A rewrite: T = (a) top (b) becomes (p) newTop (q); exactly one of p, q is
// the constant fold, the other the new node over the expressions.
struct Rule {
  // a and b are the operands of T before the rewrite, p and q those after it. isFold tells which
  // of p and q is the constant.
  Side a, b;
  XLONG top;
  Side p, q;
  XLONG newTop;
};

// Unchecked: a character other than plus, minus or star reads as division, so a typing slip in a
// rule goes unnoticed.
XLONG opOf(char ch) {
  return ch == '+' ? kPlus : ch == '-' ? kMinus : ch == '*' ? kTimes : kDivide;
}
Leaf leafOf(std::string_view t) { return t == "c1" ? C1 : t == "c2" ? C2 : t == "e1" ? E1 : E2; }
// "(x o y)" at pos.
Side sideAt(std::string_view s, size_t pos) {
  // The offsets fit "(c1 + e1)" exactly: x at 1, the operator at 4, y at 6, nine characters in
  // all.
  return Side{leafOf(s.substr(pos + 1, 2)), leafOf(s.substr(pos + 6, 2)), opOf(s[pos + 4])};
}
// "(x o y) t (z p w) > (..) t (..)", every operand two characters.
Rule parseRule(std::string_view s) {
  // The columns are fixed: the sides start at 0, 12, 24 and 36 and the top operators stand at 10
  // and 34. One blank more or less in a rule string shifts all that follows it.
  Rule r{};
  r.a = sideAt(s, 0);
  r.top = opOf(s[10]);
  r.b = sideAt(s, 12);
  r.p = sideAt(s, 24);
  r.newTop = opOf(s[34]);
  r.q = sideAt(s, 36);
  return r;
}

// The rules of two nested operator nodes whose fold is no division.
constexpr const char* kDoubleRules[] = {
    "(c1 + e1) + (c2 + e2) > (c1 + c2) + (e1 + e2)", "(c1 + e1) + (c2 - e2) > (c1 + c2) + (e1 - e2)",
    "(c1 + e1) + (e2 - c2) > (c1 - c2) + (e1 + e2)", "(c1 - e1) + (c2 + e2) > (c1 + c2) + (e2 - e1)",
    "(e1 - c1) + (c2 + e2) > (e1 + e2) + (c2 - c1)", "(c1 - e1) + (c2 - e2) > (c1 + c2) - (e1 + e2)",
    "(c1 - e1) + (e2 - c2) > (c1 - c2) + (e2 - e1)", "(e1 - c1) + (c2 - e2) > (e1 - e2) + (c2 - c1)",
    "(e1 - c1) + (e2 - c2) > (e1 + e2) - (c2 + c1)", "(c1 + e1) - (c2 + e2) > (c1 - c2) + (e1 - e2)",
    "(c1 + e1) - (c2 - e2) > (c1 - c2) + (e1 + e2)", "(c1 + e1) - (e2 - c2) > (c1 + c2) + (e1 - e2)",
    "(c1 - e1) - (c2 + e2) > (c1 - c2) - (e1 + e2)", "(e1 - c1) - (c2 + e2) > (e1 - e2) - (c2 + c1)",
    "(c1 - e1) - (c2 - e2) > (c1 - c2) + (e2 - e1)", "(c1 - e1) - (e2 - c2) > (c1 + c2) - (e2 + e1)",
    "(e1 - c1) - (c2 - e2) > (e1 + e2) - (c2 + c1)", "(e1 - c1) - (e2 - c2) > (e1 - e2) + (c2 - c1)",
    "(c1 * e1) * (c2 * e2) > (c1 * c2) * (e1 * e2)", "(c1 * e1) * (c2 / e2) > (c1 * c2) * (e1 / e2)",
    "(c1 / e1) * (c2 * e2) > (c1 * c2) * (e2 / e1)", "(c1 / e1) * (c2 / e2) > (c1 * c2) / (e1 * e2)",
    "(e1 / c1) * (e2 / c2) > (e1 * e2) / (c2 * c1)", "(c1 * e1) / (e2 / c2) > (c1 * c2) * (e1 / e2)",
    "(e1 / c1) / (c2 * e2) > (e1 / e2) / (c2 * c1)", "(c1 / e1) / (e2 / c2) > (c1 * c2) / (e2 * e1)",
    "(e1 / c1) / (c2 / e2) > (e1 * e2) / (c2 * c1)",
};
// One constant c1 and a node over c2 and e; the second side's y is unused
// where T's operand is the bare constant (written "c1").
constexpr const char* kSingleRules[] = {
    "(c1 + c1) + (c2 + e1) > (c1 + c2) + (e1 + e1)", "(c1 + c1) + (c2 - e1) > (c1 + c2) - (e1 + e1)",
    "(c1 + c1) + (e1 - c2) > (e1 + e1) + (c1 - c2)", "(c1 + c1) - (c2 + e1) > (c1 - c2) - (e1 + e1)",
    "(c1 + c1) - (c2 - e1) > (c1 - c2) + (e1 + e1)", "(c1 + c1) - (e1 - c2) > (c1 + c2) - (e1 + e1)",
    "(c1 + c1) * (c2 * e1) > (c1 * c2) * (e1 + e1)", "(c1 + c1) * (c2 / e1) > (c1 * c2) / (e1 + e1)",
    "(c1 + c1) / (e1 / c2) > (c1 * c2) / (e1 + e1)", "(c2 + e1) - (c1 + c1) > (c2 - c1) + (e1 + e1)",
    "(c2 - e1) - (c1 + c1) > (c2 - c1) - (e1 + e1)", "(e1 - c2) - (c1 + c1) > (e1 + e1) - (c2 + c1)",
    "(e1 / c2) / (c1 + c1) > (e1 + e1) / (c2 * c1)",
};

struct RuleTables {
  std::vector<Rule> dbl, single;
};
// Parsed once, on the first call; the language makes the initialization of a local static safe
// between threads. Later calls share the tables and must not change them, hence the const
// reference.
const RuleTables& ruleTables() {
  static const RuleTables t = [] {
    RuleTables r;
    for (const char* s : kDoubleRules) r.dbl.push_back(parseRule(s));
    for (const char* s : kSingleRules) r.single.push_back(parseRule(s));
    return r;
  }();
  return t;
}

// One operand is enough to look at, because a side after the rewrite is made of constants alone or
// of expressions alone.
bool isFold(const Side& s) { return s.x == C1 || s.x == C2; }

// The leaves that sit in a divisor before (T = a top b) and after (p newTop
// q), as bits by leaf. A leaf that leaves a divisor could divide by zero on
// some row before the rewrite and no longer after it.
unsigned divisorLeaves(const Side& a, XLONG top, const Side& b) {
  // A side to the right of a top division has both its leaves in a divisor; a side that is itself
  // a division has its y there. So (c1 * e1) / (e2 / c2) gives the bits of e2 and c2.
  unsigned bits = 0;
  auto side = [&](const Side& s, bool under) {
    if (under) bits |= 1u << s.x | 1u << s.y;
    if (s.op == kDivide) bits |= 1u << s.y;
  };
  side(a, false);
  side(b, top == kDivide);
  return bits;
}

// The constant of a node: its left operand when that is a constant, else its right.
bool constantLeft(const XLONG* n) { return isConst(leftOf(n)); }

// Indexed by Leaf, so a rule's letters lead straight to the operands of the node at hand.
struct Bound {
  XLONG* leaf[4] = {};
};

}  // namespace

// Tells whether T has the shape (a) op (b) with a constant in both operands, which
// arithDoubleBinary takes for granted. It changes nothing.
bool arithCheckBinary2(XLONG* t, semOptimizeInfo* s) {
  if (!isArith(t)) return false;
  XLONG* a = leftOf(t);
  XLONG* b = rightOf(t);
  if (!isArith(a) || !isArith(b)) return false;
  XLONG* ops[4] = {leftOf(a), rightOf(a), leftOf(b), rightOf(b)};
  if (!isConst(ops[0]) && !isConst(ops[1])) return false;
  if (!isConst(ops[2]) && !isConst(ops[3])) return false;
  for (XLONG* o : ops) {
    // Regrouping is limited to numeric operands, and a null constant is not moved.
    if (isNullConst(o) || !numericNode(o)) return false;
  }
  // Plus and minus may be mixed with each other, and so may times and divide, but a sum of
  // products cannot be regrouped.
  if (additive(t[0]) != additive(a[0]) || additive(t[0]) != additive(b[0])) return false;
  // Where a division takes part, integer constants are refused. With quotients cut to whole
  // numbers, 5 * (3 / 2) would give 5 and (5 * 3) / 2 would give 7.
  if (t[0] == kDivide || a[0] == kDivide || b[0] == kDivide)
    for (XLONG* o : ops)
      if (isConst(o) && !arithCheckDataType(s->envptr, typeOf(o), false, true, false)) return false;
  return true;
}

namespace {

// Whether every leaf that leaves a divisor under the rule may: a constant
// unless it is zero, an expression never.
bool divisorsKept(const Rule& r, const Bound& v, semOptimizeInfo* s) {
  const unsigned before = divisorLeaves(r.a, r.top, r.b), after = divisorLeaves(r.p, r.newTop, r.q);
  // For (c1 * e1) / (e2 / c2) the divisors hold e2 and c2 before and e2 alone after, so c2 leaves
  // and has to be nonzero.
  const unsigned leaving = before & ~after;
  for (int k = 0; k < 4; ++k) {
    if (!(leaving & (1u << k))) continue;
    // An expression's value is not known here. (e1 / c1) / (c2 / e2) is refused on this ground,
    // since e2 would leave the divisor.
    if (k == E1 || k == E2) return false;
    if (arithCheckValue(s->envptr, v.leaf[k], s->Mob) == kZero) return false;
  }
  return true;
}

}  // namespace

// Merges two nested nodes and leaves T in place, so the parent's link stays valid. Example: (5 +
// a) - (3 - b) matches (c1 + e1) - (c2 - e2) and becomes 2 + (a + b). Call it after
// arithCheckBinary2 has returned true.
bool arithDoubleBinary(XLONG* t, semOptimizeInfo* s) {
  envblock* env = s->envptr;
  XLONG* a = leftOf(t);
  XLONG* b = rightOf(t);
  // If both operands of a side are constants, the left one is the constant and the right one plays
  // the expression's part.
  const bool aLeft = constantLeft(a), bLeft = constantLeft(b);
  const Side sa{aLeft ? C1 : E1, aLeft ? E1 : C1, a[0]};
  const Side sb{bLeft ? C2 : E2, bLeft ? E2 : C2, b[0]};
  const Rule* rule = nullptr;
  // The loop runs to the end without a break; each shape stands in the table once, so at most one
  // rule matches.
  for (const Rule& r : ruleTables().dbl)
    if (r.a.x == sa.x && r.a.op == sa.op && r.b.x == sb.x && r.b.op == sb.op && r.top == t[0]) rule = &r;
  // Some shapes have no rule: (c1 / e1) / (c2 / e2) would need the quotient c1 / c2, which cannot
  // be folded.
  if (!rule) return false;
  Bound v;
  v.leaf[C1] = aLeft ? leftOf(a) : rightOf(a);
  v.leaf[E1] = aLeft ? rightOf(a) : leftOf(a);
  v.leaf[C2] = bLeft ? leftOf(b) : rightOf(b);
  v.leaf[E2] = bLeft ? rightOf(b) : leftOf(b);
  if (!divisorsKept(*rule, v, s)) return false;
  const Side& fold = isFold(rule->p) ? rule->p : rule->q;
  const Side& expr = isFold(rule->p) ? rule->q : rule->p;
  XLONG* folded = nullptr;
  // The operands go in the order the rule gives. For (c2 - c1) that is c2 first, and swapping them
  // would flip the sign.
  if (!arithCombineConstants(&folded, v.leaf[fold.x], v.leaf[fold.y], nullptr, fold.op, 0, s)) return false;
  const WdbDataType te1 = arithGetExprType(v.leaf[E1], s), te2 = arithGetExprType(v.leaf[E2], s);
  if (!isNumericType(te1) || !isNumericType(te2)) return false;
  const WdbDataType o = semExprsltype(env, semExprsltype(env, typeOf(v.leaf[C1]), te1, a[0]),
                                      semExprsltype(env, typeOf(v.leaf[C2]), te2, b[0]), t[0]);
  // Uses the type of the constant as folded, not as predicted, because the fold may have moved to
  // a wider type.
  const WdbDataType k = semExprsltype(env, typeOf(folded), semExprsltype(env, te1, te2, expr.op), rule->newTop);
  if (!arithCheckCompatible(o, k, s)) return false;
  if (additive(fold.op) && (!arithCheckCompatible(typeOf(folded), te1, s) || !arithCheckCompatible(typeOf(folded), te2, s)))
    return false;
  XLONG* inner = nullptr;
  // All refusals lie above this line, so T is either rewritten completely or not at all.
  arithCreateBinary(&inner, v.leaf[expr.x], v.leaf[expr.y], expr.op, s);
  const bool foldFirst = isFold(rule->p);
  setLink(t, semBINARY_FUNC_rpLeft, foldFirst ? folded : inner);
  setLink(t, semBINARY_FUNC_rpRight, foldFirst ? inner : folded);
  // The operator changes last, after it has served the rule search and the type check. origType1
  // is left alone, so the parent still sees T with its earlier type.
  t[0] = rule->newTop;
  s->bDidAnything = true;
  return true;
}

// Tells whether T is two constants, or one constant and an operator node that itself has a
// constant operand. It has to hold before arithSingleBinary is called.
bool arithCheckBinary1(XLONG* t, semOptimizeInfo* s) {
  if (!isArith(t)) return false;
  XLONG* l = leftOf(t);
  XLONG* r = rightOf(t);
  if ((!isConst(l) && !isArith(l)) || (!isConst(r) && !isArith(r))) return false;
  if (!isConst(l) && !isConst(r)) return false;
  if (!numericNode(l) || !numericNode(r)) return false;
  // Two constants skip the checks below, a null one included; arithCombineConstants decides
  // whether they can be folded.
  if (isConst(l) && isConst(r)) return true;
  XLONG* c0 = isConst(l) ? l : r;
  XLONG* b = isConst(l) ? r : l;
  if (isNullConst(c0)) return false;
  XLONG* b1 = leftOf(b);
  XLONG* b2 = rightOf(b);
  if (!isConst(b1) && !isConst(b2)) return false;
  if (isNullConst(b1) || isNullConst(b2)) return false;
  if (!numericNode(c0) || !numericNode(b1) || !numericNode(b2)) return false;
  if (additive(t[0]) != additive(b[0])) return false;
  // Stricter than in arithCheckBinary2: the expression must be a non-integer too, not just the
  // constants.
  if (t[0] == kDivide || b[0] == kDivide)
    for (XLONG* o : {c0, b1, b2})
      if (!arithCheckDataType(s->envptr, arithGetExprType(o, s), false, true, false)) return false;
  return true;
}

// Pulls two constants together across one nested node. Example: 5 - (e - 3) matches (c1 + c1) -
// (e1 - c2) and becomes 8 - e. Two plain constants are folded instead, and the result takes T's
// place in the parent.
bool arithSingleBinary(XLONG* t, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* s) {
  envblock* env = s->envptr;
  XLONG* l = leftOf(t);
  XLONG* r = rightOf(t);
  if (isConst(l) && isConst(r)) {
    XLONG* folded = nullptr;
    if (!arithCombineConstants(&folded, l, r, nullptr, t[0], 0, s)) return false;
    arithParentConnect(env, pcParent, pcLink, folded, s);
    return true;
  }
  const bool constLeft = isConst(l);
  XLONG* b = constLeft ? r : l;
  const bool cInB = constantLeft(b);
  // T's operand sides as the table writes them: the bare constant is (c1 + c1).
  const Side bare{C1, C1, kPlus};
  // The sides are built in the table's own notation so that they can be compared field by field.
  // The bare constant takes the side on which it stands in T.
  const Side sb{cInB ? C2 : E1, cInB ? E1 : C2, b[0]};
  const Side sa = constLeft ? bare : sb;
  const Side sbb = constLeft ? sb : bare;
  const Rule* rule = nullptr;
  for (const Rule& ru : ruleTables().single)
    if (ru.a.x == sa.x && ru.a.op == sa.op && ru.b.x == sbb.x && ru.b.op == sbb.op && ru.top == t[0]) rule = &ru;
  // With the bare constant on the right the table covers minus and divide alone, as normalization
  // has moved the constant of a sum or product to the left.
  if (!rule) return false;
  Bound v;
  v.leaf[C1] = constLeft ? l : r;
  v.leaf[C2] = cInB ? leftOf(b) : rightOf(b);
  v.leaf[E1] = cInB ? rightOf(b) : leftOf(b);
  // The bare constant's pseudo-side puts no leaf in a divisor but under T.
  {
    auto leaves = [](const Side& x, XLONG top, const Side& y, bool xBare, bool yBare) {
      unsigned bits = 0;
      auto side = [&](const Side& sd, bool under, bool isBare) {
        // The plus in the bare side is mere notation, so its operator is not looked at and its one
        // leaf is counted once.
        if (isBare) {
          if (under) bits |= 1u << sd.x;
          return;
        }
        if (under) bits |= 1u << sd.x | 1u << sd.y;
        if (sd.op == kDivide) bits |= 1u << sd.y;
      };
      side(x, false, xBare);
      side(y, top == kDivide, yBare);
      return bits;
    };
    const bool pFold = isFold(rule->p);
    const unsigned before = leaves(rule->a, rule->top, rule->b, constLeft, !constLeft);
    // After the rewrite the side that is not the fold is the bare expression, so the bare flags
    // follow pFold.
    const unsigned after = leaves(rule->p, rule->newTop, rule->q, !pFold, pFold);
    // For c1 / (e1 / c2) the divisors hold e1 and c2 before and e1 alone after; c2 leaves and must
    // not be zero.
    const unsigned leaving = before & ~after;
    if (leaving & (1u << E1)) return false;
    for (Leaf k : {C1, C2})
      if ((leaving & (1u << k)) && arithCheckValue(env, v.leaf[k], s->Mob) == kZero) return false;
  }
  const Side& fold = isFold(rule->p) ? rule->p : rule->q;
  // The operator that ties the expression in, needed for the type comparison: the nested node's
  // when the bare constant is on the left, T's own when it is on the right.
  const XLONG op2 = constLeft ? b[0] : t[0];
  XLONG* folded = nullptr;
  if (!arithCombineConstants(&folded, v.leaf[fold.x], v.leaf[fold.y], v.leaf[E1], fold.op, op2, s)) return false;
  const bool foldFirst = isFold(rule->p);
  // The expression is linked directly and the nested node drops out, so unlike arithDoubleBinary
  // this needs no new operator node.
  setLink(t, semBINARY_FUNC_rpLeft, foldFirst ? folded : v.leaf[E1]);
  setLink(t, semBINARY_FUNC_rpRight, foldFirst ? v.leaf[E1] : folded);
  t[0] = rule->newTop;
  s->bDidAnything = true;
  return true;
}

// Tries the merge of two nested nodes first and then the single form on whatever T has become,
// since the first can leave a shape that the second reduces further.
void arithColopsBinary(XLONG* t, semNodeType_t eType, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* s) {
  bool changed = false;
  if (arithCheckBinary2(t, s) && arithDoubleBinary(t, s)) changed = true;
  if (arithCheckBinary1(t, s)) {
    // A fold of two constants replaces T in its parent: T itself is gone.
    const bool replaces = isConst(leftOf(t)) && isConst(rightOf(t));
    if (arithSingleBinary(t, pcParent, pcLink, s)) {
      // Going on would run the identities on the detached T, and they could overwrite the parent's
      // link to the new constant.
      if (replaces) return;
      changed = true;
    }
  }
  // An unchanged node had its identities checked during normalization. After a change new ones can
  // appear: -3 + (3 + e) becomes 0 + e and then e.
  if (changed) arithCheckSpecials(t, eType, pcParent, pcLink, s);
}

// ---- The pass ------------------------------------------------------------------------------

semWalkDir_t arithColopsNormalize(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t /*eParent*/,
                                  XLONG* pcLink, semOrder_t eMode, void* pInfo) {
  // The way down just asks for a second visit, so the work is done bottom-up, with operands
  // already normalized when their parent is reached. Sub-query expressions are not entered.
  if (eMode == semPreOrder) return eType == semSUBQUERYEXPR ? semStopDescent : semRevisit;
  auto* s = static_cast<semOptimizeInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (eType == semPREDEXPR && n[0] == semTAG_PREDEXPR) {
    const XLONG op = n[semPREDEXPR_op];
    // Comparisons with other operator codes keep their form, though the arithmetic below them is
    // still normalized.
    if (op == 5 || op == 6 || op == 7 || op == 9 || op == 10)
      arithNormalizeCompNode(n, reinterpret_cast<XLONG*>(pcParent), pcLink, s);
  } else if (eType == semBINARY_FUNC && isArith(n)) {
    arithNormalizeBinary(n, reinterpret_cast<XLONG*>(pcParent), pcLink, s);
  }
  return semContinue;
}

// Second walk over a comparison. It counts on arithColopsNormalize having finished the whole
// comparison, because the rule tables do not list shapes such as e + c.
semWalkDir_t arithColopsReduce(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t /*eParent*/,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo) {
  if (eMode == semPreOrder) return eType == semSUBQUERYEXPR ? semStopDescent : semRevisit;
  auto* s = static_cast<semOptimizeInfo*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  if (eType == semPREDEXPR && n[0] == semTAG_PREDEXPR) {
    // The operands were visited before this, so the comparison routines see sides that are already
    // reduced.
    arithColopsCompNode(n, reinterpret_cast<XLONG*>(pcParent), pcLink, s);
    arithCompExprs(n, reinterpret_cast<XLONG*>(pcParent), pcLink, s);
  } else if (eType == semBINARY_FUNC && isArith(n)) {
    arithColopsBinary(n, eType, reinterpret_cast<XLONG*>(pcParent), pcLink, s);
  }
  return semContinue;
}

namespace {
void banner(envblock* env, const char* middle) {
  XTracePrintf(env, "*******************************************\n");
  XTracePrintf(env, "%s", middle);
  XTracePrintf(env, "*******************************************\n");
}
}  // namespace

namespace {

// One of the two walks of a comparison, bottom-up, left to right, calling
// fn's post-order visit on each node as the walker would. Comparisons,
// operand wrappers and arithmetic nodes are walked here with heap frames;
// leaves have nothing to do; any other node (a function, a CASE, a scalar
// sub-query) is handed to the walker with fn, which stops at sub-queries.
void walkComparison(semOptimizeInfo* s, XLONG* pred, USER_WALK_FUN fn) {
  struct Frame {
    // parent and link are what arithParentConnect needs to replace the node. expanded tells the
    // first sight of a node, when its operands are pushed, from the second, when fn is called.
    XLONG* node;
    XLONG* parent;
    XLONG* link;
    bool expanded;
  };
  std::vector<Frame> stack;
  // The comparison has no parent or link here, so arithParentConnect cannot replace the comparison
  // node itself.
  stack.push_back({pred, nullptr, nullptr, false});
  while (!stack.empty()) {
    Frame& f = stack.back();
    XLONG* n = f.node;
    const XLONG tag = n[0];
    const bool own = tag == semTAG_PREDEXPR || tag == semTAG_PSM_EXPR || isArith(n);
    if (own && !f.expanded) {
      // Set before the pushes: they can reallocate the vector, after which f no longer refers to
      // the frame. n is a copy of the pointer and stays valid.
      f.expanded = true;
      // The right link is read first: a left operand's rewrite touches only its own link.
      auto push = [&](XLONG w) {
        // An absent operand is skipped. The link word's address goes into the frame so that the
        // operand can be replaced in place.
        if (XLONG* c = linked(n, w)) stack.push_back({c, n, &n[w], false});
      };
      if (tag == semTAG_PSM_EXPR) {
        push(semPSM_EXPR_rpExpr);
      } else {
        // Word 2, the right operand, is pushed first, so the left one lies on top and is finished
        // before it.
        push(2);
        push(1);
      }
      continue;
    }
    // Copied before the pop, which destroys the frame that f refers to.
    const Frame done = f;
    stack.pop_back();
    if (own) {
      // A wrapper is not reported to fn, but a node below it can still be replaced, as the link in
      // its frame is the wrapper's own word.
      if (tag != semTAG_PSM_EXPR)
        fn(reinterpret_cast<char*>(n), tag == semTAG_PREDEXPR ? semPREDEXPR : semBINARY_FUNC,
           reinterpret_cast<char*>(done.parent), no_type, done.link, semPostOrder, s);
      continue;
    }
    switch (tag) {
      case semTAG_PCON:
      case semTAG_CSL:
      case semTAG_PCOL:
      case semTAG_METAREF:
      case semTAG_HOSTVAR:
      case semTAG_HOSTVAR_INDICATOR:
      case semTAG_HOSTVAR_NUMBERED:
      case semTAG_QUERY:
      case semTAG_INSERT:
      case semTAG_UPDATE:
      case semTAG_DELETE:
      case semTAG_INSERT_SELECT:
      case semTAG_SELECT_INTO:
      case semTAG_QUERY_SHAPED:
      case semTAG_NESTED_QUERY:
        continue;  // a leaf, or a block (never entered)
      default:
        semWalkTree(s->envptr, reinterpret_cast<char*>(n), semEXPR2, fn, s, semPreOrder, semRelativePtr, nullptr);
    }
  }
}

}  // namespace

// Visitor for the nodes of a clause. It descends through everything up to a comparison, simplifies
// that in two walks and stops there, since the walks have covered the operands.
semWalkDir_t semOptPredicate(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                             XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  // A sub-query's block is simplified at its own visit.
  if (eType == semSUBQUERYEXPR) return semStopDescent;
  if (eType != semPREDEXPR || reinterpret_cast<XLONG*>(pcNode)[0] != semTAG_PREDEXPR) return semContinue;
  auto* s = static_cast<semOptimizeInfo*>(pInfo);
  envblock* env = s->envptr;
  if (tracing()) {
    banner(env, "* semPREDEXPR - before simplification     *\n");
    ShowExprNode(env, pcNode);
  }
  // Reset for each comparison, so the second trace appears when this comparison changed and not
  // because an earlier one did.
  s->bDidAnything = false;
  // The order is fixed: the first walk moves constants to the left and turns differences into
  // sums, and the second matches the result against the rule tables.
  walkComparison(s, reinterpret_cast<XLONG*>(pcNode), arithColopsNormalize);
  walkComparison(s, reinterpret_cast<XLONG*>(pcNode), arithColopsReduce);
  if (tracing() && s->bDidAnything) {
    banner(env, "* semPREDEXPR - after simplification      *\n");
    ShowExprNode(env, pcNode);
  }
  return semStopDescent;
}

void semOptArith(semOptimizeInfo* s, XLONG* pcQuery) {
  for (XLONG word : {XLONG{semQUERY_rpWhere}, XLONG{semQUERY_rpHaving}}) {
    // A block without this clause has a zero link word, and there is nothing to walk.
    if (!pcQuery[word]) continue;
    semWalkTree(s->envptr, reinterpret_cast<char*>(linked(pcQuery, word)), semBOOLEANOP, semOptPredicate, s,
                semPreOrder, semRelativePtr, nullptr);
  }
}

semWalkDir_t semOptimizeArith(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                              XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  // A sub-query block is handled here as well, before the return below stops the walk at it.
  if (eType == semQUERY || eType == semSUBQUERY || eType == semQUERY_ARG)
    semOptArith(static_cast<semOptimizeInfo*>(pInfo), reinterpret_cast<XLONG*>(pcNode));
  // A condition's sub-query blocks come through the query symbol list; its
  // comparisons were walked by the block's own visit.
  return eType == semSUBQUERY || eType == semBOOLEANOP ? semStopDescent : semContinue;
}
