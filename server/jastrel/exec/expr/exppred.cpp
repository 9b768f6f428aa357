// Predicate evaluation value by value: AND, OR and NOT in three-valued logic
// over comparisons and ranges, their operands, and the folding of a
// comparison between two constants.
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/sqlstate.h"

namespace {

// The flags say, for each bound, whether it is missing and whether it is inclusive. For example
// 0x44 tests low <= x <= high, 0 tests low < x < high, and 0x88 has no bounds at all.
constexpr int64_t RANGE_LOW_INCLUSIVE = 0x4, RANGE_NO_LOW = 0x8, RANGE_HIGH_INCLUSIVE = 0x40, RANGE_NO_HIGH = 0x80;

// Copies the word out with memcpy, so the tree may be a plain byte buffer without alignment or
// aliasing demands.
int64_t word(const char* node, int64_t i) {
  int64_t v;
  memcpy(&v, node + 8 * i, 8);
  return v;
}

const char* linked(const char* node, XLONG w) {
  return static_cast<const char*>(semLinkTarget(node, w, semRelativePtr, nullptr));
}

// The tag is word 0 of a node; these two tags mark the elements of a constant list.
bool is_projection(const char* node) {
  const int64_t tag = word(node, 0);
  return tag == semTAG_PROJCON || tag == semTAG_PROJEXPR;
}

// A value fetched for a predicate; the type stays 0 when the node gives none.
struct Operand {
  const char* slot = nullptr;
  int64_t type = 0;
};

// expProcessValue leaves its outputs alone for a node it does not know, so the null slot set by
// Operand's initialiser is what makes the assert catch such a node.
Operand fetch(envblock* env, const char* node, void* thread) {
  Operand o;
  expProcessValue(env, node, thread, &o.slot, &o.type);
  XASSERT(o.slot != nullptr);
  return o;
}

// Compares the column with the low bound, then with the high one, and returns the truth value of
// the comparison that decided.
int64_t range(envblock* env, const char* node, void* thread) {
  // The column's slot is known only to the executor that maps the plan.
  if (word(node, semPREDRANGE_dataType) != -1)
    semTypeError(env, SQLSTATE_NOT_SUPPORTED, -64, "column reference in a value expression");
  const Operand column = fetch(env, linked(node, semPREDRANGE_rpCol), thread);
  const int64_t flags = word(node, semPREDRANGE_flags);
  const char* low = linked(node, semPREDRANGE_rpLoValue);
  const char* high = linked(node, semPREDRANGE_rpHiValue);
  // Remains 1 when both bounds are missing, so an open range is true once the column has been
  // fetched.
  int64_t result = 1;
  if (!(flags & RANGE_NO_LOW)) {
    const Operand bound = fetch(env, low, thread);
    // Both links leading to one node mean a single value: the range is then an equality test, and
    // the inclusive flags do not count.
    const bool single = low == high;
    const int64_t op = single ? EQCOMP : (flags & RANGE_LOW_INCLUSIVE) ? GECOMP : GTCOMP;
    result = expFldComp(env, column.slot, op, bound.slot, column.type, bound.type, 0);
    // Any result but 1 settles the range, so the high bound is fetched only after the low one has
    // held. For 3 < x with x = 2 the high value is never evaluated.
    if (result != 1 || single) return result;
  }
  if (flags & RANGE_NO_HIGH) return result;
  const Operand bound = fetch(env, high, thread);
  const int64_t op = (flags & RANGE_HIGH_INCLUSIVE) ? LECOMP : LTCOMP;
  return expFldComp(env, column.slot, op, bound.slot, column.type, bound.type, 0);
}

// Declared noreturn, which rests on semTypeError not coming back.
[[noreturn]] void type_mismatch(envblock* env) { semTypeError(env, SQLSTATE_BAD_PICTURE, -11, "type mismatch"); }

// The operator is part of the check, as the same two types may be compatible for one comparison
// and not for another.
void check_types(envblock* env, const Operand& a, const Operand& b, int64_t op) {
  if (!CheckCompatibility(env, static_cast<WdbDataType>(a.type), static_cast<WdbDataType>(b.type), op))
    type_mismatch(env);
}

}  // namespace

// Truth values are 1 for true, 0 and 3 for false, 2 for unknown and a negative number for an
// error. False and errors win over unknown: 2 AND 0 gives 0, 2 AND 1 gives 2.
int64_t expTruthAnd(int64_t left, int64_t right) {
  const auto stops = [](int64_t r) { return r == 0 || r == 3 || r < 0; };
  // The left side is looked at first, so for 3 AND 0 the result is 3, and a false left side hides
  // an error on the right.
  if (stops(left)) return left;
  if (stops(right)) return right;
  return left == 2 || right == 2 ? 2 : 1;
}

// False 3 survives only when both sides are 3; 3 OR 0 gives the plain 0. True wins over unknown,
// so 2 OR 1 gives 1.
int64_t expTruthOr(int64_t left, int64_t right) {
  if (left == 3 && right == 3) return 3;
  if (left == 1 || right == 1) return 1;
  // Unknown OR false is unknown, whichever false (0 or 3) it is.
  const auto is_false = [](int64_t r) { return r == 0 || r == 3; };
  if ((left == 2 && (is_false(right) || right == 2)) || (right == 2 && is_false(left))) return 2;
  return 0;
}

// Unknown and errors pass through unchanged; both kinds of false, 0 and 3, become 1.
int64_t expTruthNot(int64_t value) {
  if (value < 0 || value == 2) return value;
  return value == 1 ? 0 : 1;
}

// Finds the slot and type of a value node, computing it first if it is an expression. The outputs
// are not set for other tags and the return value is 0 in all cases, so callers must preset the
// outputs and look at them or at the error field.
int expProcessValue(envblock* envptr, const char* pcTree, void* pcThreadStObj, const char** ppcResult,
                    int64_t* plType) {
  switch (word(pcTree, 0)) {
    case semTAG_PSM_EXPR:
    case semTAG_CAST: {
      // Keeps the low 32 bits of the word, so that nothing stored above them gets into the type.
      const int64_t type = static_cast<uint32_t>(word(pcTree, semPSM_EXPR_dataType));
      // Over the rows of a plan the buffer emission reserved is reused, so
      // the call heap does not grow with each evaluation.
      char* slot = pcThreadStObj
                       ? static_cast<char*>(pcThreadStObj) + word(pcTree, optPSM_EXPR_resOffset)
                       : static_cast<char*>(hpAlloc(envptr, x_CallHeap, static_cast<uint64_t>(expSlotSize(type))));
      // Must run before the slot is handed out, since it is what fills it.
      expEvalExpression(envptr, pcTree, slot, pcThreadStObj);
      *ppcResult = slot;
      *plType = type;
      break;
    }
    case semTAG_OPT_SUBQUERYREF:
      XASSERT(pcThreadStObj != nullptr);
      *ppcResult = static_cast<const char*>(pcThreadStObj) + word(pcTree, semSUBQUERYREF_rpResult);
      *plType = word(pcTree, semSUBQUERYREF_type);
      break;
    case semTAG_PCON:
      *ppcResult = pcTree + 8 * semPCON_isnull;
      *plType = word(pcTree, semPCON_type);
      break;
    default:
      break;
  }
  return 0;
}

// Fetches the left operand and then the right one, through the links in words 1 and 2. An error is
// not reported by the return value; expProcessBoolean checks the environment after the call.
int expCalcExprs(envblock* envptr, const char* pcExpr, const char** ppcItem1, int64_t* plType1,
                 const char** ppcItem2, int64_t* plType2, void* pcThreadStObj) {
  expProcessValue(envptr, linked(pcExpr, 1), pcThreadStObj, ppcItem1, plType1);
  expProcessValue(envptr, linked(pcExpr, 2), pcThreadStObj, ppcItem2, plType2);
  return 0;
}

// Walks the predicate tree recursively and returns a truth value as expTruthAnd takes it. An
// operand that fails to evaluate comes back as a negative number.
int64_t expProcessBoolean(envblock* envptr, const char* pcExpr, void* pcThreadStObj) {
  switch (word(pcExpr, 0)) {
    case semTAG_AND: {
      int64_t result = 1;
      // Unknown does not end the loop, since a later item can still make the whole false: items 2,
      // 1, 0 give 0. False or an error ends it, and the remaining items are not evaluated. No
      // items at all gives true.
      for (int64_t i = 0; i < word(pcExpr, semPANDN_nItems) && (result == 1 || result == 2); ++i)
        result = expTruthAnd(result, expProcessBoolean(envptr, linked(pcExpr, semPANDN_rpFirst + i), pcThreadStObj));
      return result;
    }
    case semTAG_OR: {
      const int64_t left = expProcessBoolean(envptr, linked(pcExpr, 1), pcThreadStObj);
      // Only true can skip the right side. After unknown it must be evaluated, because 2 OR 1 is
      // 1.
      if (left == 1) return 1;
      return expTruthOr(left, expProcessBoolean(envptr, linked(pcExpr, 2), pcThreadStObj));
    }
    case semTAG_NOT:
      return expTruthNot(expProcessBoolean(envptr, linked(pcExpr, semPNOT_rpExpr), pcThreadStObj));
    case semTAG_PREDEXPR: {
      Operand left, right;
      expCalcExprs(envptr, pcExpr, &left.slot, &left.type, &right.slot, &right.type, pcThreadStObj);
      // Error 4 is returned as -4, which expTruthNot and expTruthAnd hand on without taking it for
      // a truth value.
      if (envptr->error) return -envptr->error;
      XASSERT(left.slot != nullptr && right.slot != nullptr);
      return expFldComp(envptr, left.slot, word(pcExpr, semPREDEXPR_op), right.slot, left.type, right.type,
                        word(pcExpr, semPREDEXPR_kindOfJoin));
    }
    case semTAG_PVCOMPV: {
      // Words 1 and 2 are the offsets of the two slots in thread memory.
      XASSERT(pcThreadStObj != nullptr);
      const char* thread = static_cast<const char*>(pcThreadStObj);
      const int64_t type = word(pcExpr, semPVCOMPV_dataType);
      // Both slots are read directly from thread memory and share the one type stored in the node,
      // so no fetch or type check is needed.
      return expFldComp(envptr, thread + word(pcExpr, semPVCOMPV_rpLeft), word(pcExpr, semPVCOMPV_op),
                        thread + word(pcExpr, semPVCOMPV_rpRight), type, type, 0);
    }
    case semTAG_PREDRANGE:
      return range(envptr, pcExpr, pcThreadStObj);
    case semTAG_TRUE:
      return 1;
    case semTAG_FALSE:
      return 0;
    case semTAG_PREDSUBQUERY:
    case semTAG_OPT_PREDEXISTS:
      semTypeError(envptr, SQLSTATE_NOT_SUPPORTED, -64, "subqueries");
    case semTAG_PREDINLIST:
      semTypeError(envptr, SQLSTATE_NOT_IMPLEMENTED, -64, "expression in constant list");
    default: {
      // The flag is false whenever this point is reached, so the assert reports a tag that no case
      // above handles.
      bool bKnownPredicate = false;
      XASSERT(bKnownPredicate);
      return 0;
    }
  }
}

// Folds a comparison while there is no thread state object, hence the null thread in each fetch.
// The answer is plain 0 or 1: unknown is folded to 0, as a WHERE clause would treat it.
int expTwoConstRelopFolding(envblock* envptr, int64_t lOper, const char* pcLnode, const char* pcRnode, int64_t lParm) {
  // A list is folded element by element whatever its first element is: a
  // list that starts with a marker is no value to fetch.
  const bool list = lOper == INCOMP || lOper == NICOMP;
  if (!list && !is_projection(pcLnode) && !is_projection(pcRnode)) {
    const Operand left = fetch(envptr, pcLnode, nullptr);
    const Operand right = fetch(envptr, pcRnode, nullptr);
    // Must precede the comparison: constants of incompatible types raise an error here and are not
    // compared.
    check_types(envptr, left, right, lOper);
    return expFldComp(envptr, left.slot, lOper, right.slot, left.type, right.type, lParm) == 1 ? 1 : 0;
  }
  XASSERT(list);
  const bool in = lOper == INCOMP;
  // The list may stand on either side. After the swap the single constant is on the left and the
  // list on the right.
  if (is_projection(pcLnode)) {
    XASSERT(word(pcRnode, 0) == semTAG_PCON);
    std::swap(pcLnode, pcRnode);
  }
  const Operand left = fetch(envptr, pcLnode, nullptr);
  // IN starts at 0 and collects hits with OR; NOT IN starts at 1 and keeps them with AND. For 5
  // NOT IN (3, 5) the result goes 1, 1, 0.
  int result = in ? 0 : 1;
  // Does not stop at the first hit, so the type of every element is checked even when the answer
  // is already settled.
  for (const char* element = pcRnode; element; element = linked(element, semPROJNODE_next)) {
    const char* expr = word(element, 0) == semTAG_PROJCON || word(element, 0) == semTAG_PROJEXPR
                           ? linked(element, semPROJEXPR_rpExpr)
                           : nullptr;
    if (!expr) semTypeError(envptr, SQLSTATE_NOT_SUPPORTED, -136, "Unsupported use of parameter marker");
    const Operand value = fetch(envptr, expr, nullptr);
    check_types(envptr, left, value, lOper);
    // Hit means the comparison came out as exactly 1. An unknown comparison therefore changes
    // nothing for IN, but turns NOT IN to 0.
    const bool hit = expFldComp(envptr, left.slot, in ? EQCOMP : NECOMP, value.slot, left.type, value.type, 0) == 1;
    result = in ? (result | hit) : (result & hit);
  }
  return result;
}
