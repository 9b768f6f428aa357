// Operator and function checks of expression analysis: AND, OR, NOT,
// comparisons, arithmetic with the date-time conversions, and the built-in
// functions of none to three operands.
#include <cstring>

#include "engine/math/cnum.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/lib/wdbu/xpicture.h"

namespace {

// The range includes codes 11 to 20, which semCheckDateTime refuses for temporal operands, except
// 12 against NULL.
bool isComparison(XLONG op) { return op >= 1 && op <= 26; }
bool isInterval(WdbDataType t) { return TypeType(t) == intervalT; }
// A number that is not an interval.
bool isNumber(WdbDataType t) { return TypeIsNumeric(t) && !isInterval(t); }
bool isTemporal(WdbDataType t) { return t == timeT || t == dateT || t == timestampT; }
// Bits 8 to 15 of the type code: 0x0C00 there gives 12, which leads to semOP_LDDAYS in
// semCheckDateTime.
int qualifier(WdbDataType t) { return static_cast<int>((t >> 8) & 0xFF); }

[[noreturn]] void typeMismatch(envblock* env) { semPlainError(env, SQLSTATE_BAD_PICTURE, 6, -11, "type mismatch"); }

// Length of a date (or time) text: the session's own picture, or the
// literal's 10 (8).
int64_t textLength(envblock* env, bool date) {
  // Without a session, or with a format other than 4, the fixed lengths apply.
  const userctrl* u = env->xactive;
  if (u && (date ? u->defdate : u->deftime) == 4) return xpicsize(date ? u->datepic : u->timepic) - 1;
  return date ? 10 : 8;
}

// The text of a string constant node.
bool constantText(const XLONG* n, const char** text, int64_t* len) {
  if (!n || n[0] != semTAG_PCON) return false;
  const auto t = static_cast<WdbDataType>(n[semPCON_type]);
  // A NULL constant has no text to read, so it is turned away like a node that is no constant.
  if (!semTypeIsString(t) || n[semPCON_isnull]) return false;
  const char* v = reinterpret_cast<const char*>(&n[semPCON_value]);
  int64_t cap = semTypeLength(t);
  if (TypeType(t) == varcharT || TypeType(t) == varbinaryT) {
    int32_t l = 0;
    memcpy(&l, v, 4);
    *text = v + 4;
    *len = l < cap ? l : cap;
  } else {
    *text = v;
    *len = static_cast<int64_t>(strnlen(v, static_cast<size_t>(cap)));
  }
  return true;
}

}  // namespace

// A string constant whose text reads as a value of the temporal type; null
// when it does not.
XLONG* semConvertTextConstant(semExprInfo* info, const XLONG* constant, WdbDataType target) {
  const char* text = nullptr;
  int64_t len = 0;
  if (!isTemporal(target) || !constantText(constant, &text, &len)) return nullptr;
  char buf[96];
  // The buffer needs one byte for the terminator, so text of 96 bytes or more is treated as not
  // convertible.
  if (len >= static_cast<int64_t>(sizeof buf)) return nullptr;
  memcpy(buf, text, static_cast<size_t>(len));
  buf[len] = 0;
  alignas(8) char slot[32] = {};
  envblock* env = info->envptr;
  // The error field is cleared on both sides of the conversion, so neither an earlier error nor
  // this one leaks into the other.
  env->error = 0;
  const int64_t rc = expBindChar(env, buf, slot, target, semMakeString(characterT, len), len);
  // A text that is no value of the type refuses the operand, not the statement.
  env->error = 0;
  if (rc != 0) return nullptr;
  return semConstantFromSlot(info, target, slot);
}

// Changes the two records in place, one conversion per pass, until no rule applies. For
// '2024-01-15' + 5 with the default length, the first pass makes the CHAR(10) text a date, the
// second turns 5 into an interval of days, and the third finds nothing to do and returns false. A
// false result does not prove the types fit: binaryCheck still calls CheckCompatibility.
bool semCheckDateTime(semExprInfo* info, semResult_t* e1, semResult_t* e2, XLONG lop) {
  envblock* env = info->envptr;
  if (lop == 12 && e2->stype == nullT) return false;
  if ((lop >= 11 && lop <= 20) || lop == semOP_RELEVANCE) return true;
  const bool cmp = isComparison(lop);
  const bool plus = lop == semOP_PLUS, minus = lop == semOP_MINUS;
  // The loop ends because a converted operand is temporal or an interval, which no rule converts
  // again; at most two conversions happen.
  for (;;) {
    const WdbDataType t1 = e1->stype, t2 = e2->stype;
    const bool s1 = semTypeIsString(t1), s2 = semTypeIsString(t2);
    semResult_t *s = nullptr, *o = nullptr;
    // Text beside a number is read as a date or time for plus and minus when it stands on the
    // left, but only for plus when it stands on the right.
    if (s1 && ((s2 && minus) || (TypeIsNumeric(t2) && (plus || minus)) || (isTemporal(t2) && (cmp || minus)))) {
      s = e1;
      o = e2;
    } else if (s2 && ((TypeIsNumeric(t1) && plus) || (isTemporal(t1) && (cmp || minus)))) {
      s = e2;
      o = e1;
    }
    if (s) {
      // This is the length of the type, not of the text in it. Against a temporal operand it plays
      // no part; otherwise it selects the type, so a CHAR(19) is tried as a timestamp.
      const int64_t len = semTypeLength(s->stype);
      WdbDataType target = nullT;
      if (isTemporal(o->stype))
        target = o->stype;
      else if (len >= 19)
        target = timestampT;
      else if (isInterval(o->stype)) {
        switch (qualifier(o->stype)) {
          case 10: case 12: target = dateT; break;
          case 14: target = timeT; break;
          case 20: target = timestampT; break;
          default: target = o->stype; break;  // no text reads as it: refused below
        }
      } else if (len == textLength(env, true))
        target = dateT;
      else if (len == textLength(env, false))
        target = timeT;
      else
        return false;
      XLONG* c = semConvertTextConstant(info, s->pcExpr, target);
      // A column or other non-constant string ends here as well, since only constants can be
      // converted during analysis.
      if (!c) return true;
      s->stype = target;
      s->pcExpr = c;
      continue;
    }
    semResult_t *num = nullptr;
    // A number may be added to a temporal value from either side but subtracted only from the
    // right; beside an interval it may also be compared.
    if (isNumber(t1) && ((isTemporal(t2) && plus) || (isInterval(t2) && (cmp || plus || minus)))) {
      num = e1;
      o = e2;
    } else if (isNumber(t2) && ((isTemporal(t1) && (plus || minus)) || (isInterval(t1) && (cmp || plus || minus)))) {
      num = e2;
      o = e1;
    } else {
      return false;
    }
    // Beside an interval the number takes that interval's type. Beside a temporal value it counts
    // days for a date, and the time and timestamp cases each have their own unit.
    WdbDataType target = isInterval(o->stype) ? o->stype
                         : o->stype == dateT  ? intervalDaysT
                         : o->stype == timeT  ? intervalHMST
                                              : intervalMicroT;
    // A constant is evaluated into the interval type at once. A value that does not fit makes the
    // operands incompatible, and the error is cleared so that only the caller's message is raised.
    if (num->pcExpr && num->pcExpr[0] == semTAG_PCON) {
      env->error = 0;
      d_type d;
      memset(&d, 0, sizeof d);
      expCalcExpr(env, reinterpret_cast<const char*>(num->pcExpr), nullptr, &d, target);
      if (env->error) {
        env->error = 0;
        return true;
      }
      num->pcExpr = semConstantFromSlot(info, target, &d);
    } else {
      const int q = qualifier(target);
      const XLONG op = q == 10 ? semOP_LDMONTHS : q == 12 ? semOP_LDDAYS : semOP_LDSECONDS;
      XLONG* conv = semNewNode(info, 2 + semGetNumOfExtraOpFields(op));
      conv[0] = op;
      // The conversion goes inside a new scalar wrapper, so the operand still has semOP_SCALAR at
      // its root. Wrapping the wrapper instead would hide it from code that looks at the first
      // word.
      if (num->pcExpr && num->pcExpr[0] == semOP_SCALAR) {
        semSetLink(conv, 1, semLinked(num->pcExpr, 1));
        num->pcExpr = semNewScalar(info, conv, target);
        num->sFlags = semRESULT_SCALAR;
      } else {
        semSetLink(conv, 1, num->pcExpr);
        num->pcExpr = conv;
      }
    }
    num->stype = target;
  }
}

namespace {

XLONG* unaryCheck(semExprInfo* info, XLONG op);

// The two-operand check with the operation given.
XLONG* binaryCheck(semExprInfo* info, XLONG op, bool bSwitch) {
  envblock* env = info->envptr;
  semResult_t* below = semTopResult(info, 1);
  semResult_t* top = semTopResult(info, 0);
  semResult_t* left = bSwitch ? top : below;
  semResult_t* right = bSwitch ? below : top;
  // With a date or timestamp on the left the second operand is dropped and the unary conversion
  // does the work. A marker in the dropped place still receives a type, CHAR(26), and after a
  // switch the date must first be moved to the record that survives.
  if (op == semOP_DATEPIC && (left->stype == dateT || left->stype == timestampT)) {
    if (right->stype == undeterminedT) semSetTypeOfHostVar(env, semMakeString(characterT, 26), info->arpHostVars, right);
    if (bSwitch) *below = *top;
    semPopResults(info, 1);
    return unaryCheck(info, semOP_DATE1);
  }
  const auto temporalOrInterval = [](WdbDataType t) { return isTemporal(t) || isInterval(t); };
  if (temporalOrInterval(left->stype) || temporalOrInterval(right->stype) ||
      ((semTypeIsString(left->stype) || semTypeIsString(right->stype)) && (op == semOP_PLUS || op == semOP_MINUS))) {
    // This runs before the compatibility test because it may replace the types and nodes that the
    // test and the result type rely on.
    if (semCheckDateTime(info, left, right, op)) typeMismatch(env);
  }
  if (!CheckCompatibility(env, left->stype, right->stype, op)) typeMismatch(env);
  const int64_t extra = semGetNumOfExtraOpFields(op);
  // A comparison becomes a six-word predicate node afterwards.
  int64_t words = 3 + extra;
  if (isComparison(op) && words < semPREDEXPR_Size) words = semPREDEXPR_Size;
  XLONG* node = semNewNode(info, words);
  node[0] = op;
  WdbDataType r = semFunctionResult(env, op, node, info, left, right, nullptr);
  if (isComparison(op)) {
    // Comparison operands are wrapped in nodes that carry their type. semCheckNVL later reads that
    // type from the left wrapper.
    semSetLink(node, 1, semWrapInPsmExpr(env, info->Mob, left));
    semSetLink(node, 2, semWrapInPsmExpr(env, info->Mob, right));
  } else {
    semSetLink(node, 1, left->pcExpr);
    semSetLink(node, 2, right->pcExpr);
  }
  // The lower record is both an operand and the place for the result, so the fold works from
  // copies.
  semResult_t leftCopy = *left, rightCopy = *right;
  semResult_t* ops[2] = {&leftCopy, &rightCopy};
  const semOperandLink links[2] = {{node, 1}, {node, 2}};
  semFoldOrMark(info, node, ops, links, 2, r, below, true);
  semPopResults(info, 1);
  return semTopResult(info, 0)->pcExpr;
}

// A conversion into the type the operand already has.
bool unchanged(XLONG op, WdbDataType t) {
  switch (op) {
    case semOP_DATE1: return t == dateT;
    case 74: return t == timeT;
    case 87: return t == timestampT;
    case 73: return t < floatT;
    case 72: return t == floatT || t == double_floatT;
    case 1142: return semTypeIsString(t) && !semTypeIsBlob(t);
    default: return false;
  }
}

XLONG* unaryCheck(semExprInfo* info, XLONG op) {
  envblock* env = info->envptr;
  semResult_t* arg = semTopResult(info, 0);
  if (unchanged(op, arg->stype)) return arg->pcExpr;
  XLONG* node = semNewNode(info, 2 + semGetNumOfExtraOpFields(op));
  node[0] = op;
  // A marker gives no operand type to choose a result from, so it is refused for every operation
  // but DATE1.
  if (arg->stype == undeterminedT && op != semOP_DATE1)
    semExprError(env, SQLSTATE_BAD_PICTURE, -11, "Unary function of a host variable is not supported");
  WdbDataType r = semFunctionResult(env, op, node, info, arg, nullptr, nullptr);
  semSetLink(node, 1, arg->pcExpr);
  semResult_t copy = *arg;
  semResult_t* ops[1] = {&copy};
  const semOperandLink links[1] = {{node, 1}};
  semFoldOrMark(info, node, ops, links, 1, r, arg, false);
  return arg->pcExpr;
}

}  // namespace

XLONG* semCheckBinaryFunction(const XLONG* pcNode, semExprInfo* pstExprInfo, bool bSwitch) {
  XLONG op = pcNode[0];
  // The parse node of a comparison has a common tag, and the real operator is in a separate word.
  if (op == 2187) op = pcNode[predicate_op];  // a comparison predicate
  return binaryCheck(pstExprInfo, op, bSwitch);
}

void semCheckUnaryFunction(const XLONG* pcNode, semExprInfo* info) { unaryCheck(info, pcNode[0]); }

// The first item lies deepest and collects type and flags while the others are popped. With three
// items, the top record goes to link 2, the next to link 1, and the deepest is linked last and
// becomes the result.
void semCheckNaryExpression(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const int64_t n = pcNode[semPANDN_nItems];
  XASSERT(n > 0);
  XLONG* node = semNewNode(info, semPANDN_rpFirst + n);
  node[semPANDN_tag] = semTAG_AND;
  node[semPANDN_nItems] = n;
  semResult_t* first = semTopResult(info, n - 1);
  for (int64_t k = n - 1; k >= 1; --k) {
    semResult_t* item = semTopResult(info, 0);
    first->stype = semFunctionResult(env, semTAG_AND, node, info, first, item, nullptr);
    first->sFlags = semCombineFlags(first->sFlags, item->sFlags);
    semSetLink(node, semPANDN_rpFirst + k, item->pcExpr);
    semPopResults(info, 1);
    // Each pop lowers the depth of the first item by one, so it is looked up again.
    first = semTopResult(info, k - 1);
  }
  semSetLink(node, semPANDN_rpFirst, first->pcExpr);
  first->sFlags &= ~semRESULT_PLAIN;
  first->pcExpr = node;
}

// The operands lie in order with the first deepest. The result replaces that record, and the two
// above it are popped.
void semCheckTernaryFunction(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const XLONG op = pcNode[0];
  semResult_t* p1 = semTopResult(info, 2);
  semResult_t* p2 = semTopResult(info, 1);
  semResult_t* p3 = semTopResult(info, 0);
  XLONG* node = semNewNode(info, 4 + semGetNumOfExtraOpFields(op));
  node[0] = op;
  WdbDataType r = semFunctionResult(env, op, node, info, p1, p2, p3);
  semSetLink(node, 1, p1->pcExpr);
  semSetLink(node, 2, p2->pcExpr);
  semSetLink(node, 3, p3->pcExpr);
  semResult_t c1 = *p1, c2 = *p2, c3 = *p3;
  semResult_t* ops[3] = {&c1, &c2, &c3};
  const semOperandLink links[3] = {{node, 1}, {node, 2}, {node, 3}};
  semFoldOrMark(info, node, ops, links, 3, r, p1, false);
  semPopResults(info, 2);
}

// There is no operand on the stack, so a record is pushed with the parse node standing in for one,
// which gives semFunctionResult something to work on. Type, node and flags are all replaced before
// the function returns.
void semCheckAtomicFunction(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const XLONG op = pcNode[0];
  semResult_t* rec = semPushResult(info, undeterminedT, 0, const_cast<XLONG*>(pcNode));
  XLONG* node = semNewNode(info, 1 + semGetNumOfExtraOpFields(op));
  node[0] = op;
  semResult_t operand = *rec;
  WdbDataType r = semFunctionResult(env, op, node, info, &operand, nullptr, nullptr);
  rec = semTopResult(info, 0);
  rec->stype = r;
  // PI is turned into a constant here, with a null word of 0 before the number. It is marked
  // scalar, which the other functions of this kind are not.
  if (op == semOP_PI) {
    alignas(8) char slot[8 + CNUM_LEN] = {};
    ctmlconst(reinterpret_cast<CNUM*>(slot + 8), 3);
    rec->pcExpr = semConstantFromSlot(info, r, slot);
    rec->sFlags = semRESULT_SCALAR | semRESULT_KNOWN | semRESULT_LEAF;
    return;
  }
  rec->pcExpr = node;
  rec->sFlags = semRESULT_KNOWN | semRESULT_LEAF;
}

// An expression list is reduced pairwise. While an element has a successor, its record on top is
// the left operand and the result beneath it the right one, hence the switch.
void semCheckValueFunction(const XLONG* pcNode, semExprInfo* info, semNodeType_t eType) {
  if (eType == semVALUE_FUNC) {
    binaryCheck(info, semOP_VALUE, false);
    return;
  }
  if (semParseLink(info, pcNode, semEXPRLIST_next)) {
    binaryCheck(info, semOP_VALUE, true);
    return;
  }
  // The last element has nothing to combine with: it is only put into a list node, and its type
  // and flags stay as they were.
  semResult_t* elem = semTopResult(info, 0);
  XLONG* list = semNewNode(info, semEXPRLIST_Size);
  semSetLink(list, semEXPRLIST_rpExpr, elem->pcExpr);
  elem->pcExpr = list;
}
