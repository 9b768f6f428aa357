// Expression analysis: the two walks, the result stack, the dispatch of
// node kinds, the comparison predicate, folding and the wrapper nodes.
#include <cstring>
#include <unordered_set>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

constexpr int64_t kRecord = sizeof(semResult_t);

}  // namespace

// ---- Errors -------------------------------------------------------------------

void semExprError(envblock* envptr, const char* sqlstate, int64_t code, const char* message) {
  semTypeError(envptr, sqlstate, code, message);
}

// Records a condition without text, since the message goes into the exception alone. Control does
// not come back: excTerminate stands behind the jump, so callers may rely on the code after the
// call not running.
void semPlainError(envblock* envptr, const char* sqlstate, int64_t objkind, int64_t code, const char* message) {
  diagAddCond(envptr, sqlstate, objkind, -1, nullptr, nullptr, -1, nullptr);
  excJump(envptr->exceptions, excError(envptr, code, message));
  excTerminate(nullptr, nullptr);
}

// Like semPlainError, but no condition is added to the diagnostics area; a caller that wants one
// must add it before the call.
void semBareError(envblock* envptr, int64_t code, const char* message) {
  excJump(envptr->exceptions, excError(envptr, code, message));
  excTerminate(nullptr, nullptr);
}

// ---- Result stack -----------------------------------------------------------

int64_t semResultCount(const semExprInfo* info) { return mobVirtualSize(info->ResultStack) / kRecord; }

// Counts from the top, where the last pushed record is 0. With three records, k = 0 reads at
// offset 2 * kRecord and k = 2 at offset 0. A k outside the stack trips the assertion.
semResult_t* semTopResult(semExprInfo* info, int64_t k) {
  int64_t n = semResultCount(info);
  XASSERT(k >= 0 && k < n);
  return static_cast<semResult_t*>(mobPtr(info->envptr, info->ResultStack, (n - 1 - k) * kRecord));
}

semResult_t* semPushResult(semExprInfo* info, WdbDataType type, int64_t flags, XLONG* expr) {
  // Records are 8-byte multiples: each lies whole in one block and the
  // virtual space stays dense.
  auto* r = static_cast<semResult_t*>(mobAlloc(info->envptr, info->ResultStack, kRecord));
  r->stype = type;
  r->sFlags = flags;
  r->pcExpr = expr;
  return r;
}

// Cuts the stack back by n records. Pointers to those records must not be used afterwards, while
// the expression nodes they named were allocated from info->Mob and are not part of this stack.
void semPopResults(semExprInfo* info, int64_t n) {
  int64_t size = mobVirtualSize(info->ResultStack);
  XASSERT(n >= 0 && n * kRecord <= size);
  mobReset(info->envptr, info->ResultStack, size - n * kRecord);
}

// ---- Nodes ------------------------------------------------------------------

XLONG* semNewNodeBytes(semExprInfo* info, int64_t bytes) {
  auto* n = static_cast<XLONG*>(mobAlloc(info->envptr, info->Mob, bytes));
  memset(n, 0, static_cast<size_t>(bytes));
  return n;
}

// Node sizes are given in words of 8 bytes, and every word starts as zero, so an unset link reads
// as null.
XLONG* semNewNode(semExprInfo* info, int64_t words) { return semNewNodeBytes(info, words * 8); }

// Links in the semantic tree are relative and need no base address. Those in the parse tree are
// based on the common space and must be read with semParseLink instead.
void semSetLink(XLONG* node, XLONG word, const void* target) {
  node[word] = semLinkWord(node, target, semRelativePtr, nullptr);
}

const XLONG* semParseLink(const semExprInfo* info, const XLONG* node, XLONG word) {
  return static_cast<const XLONG*>(semLinkTarget(node, word, semBasedPtr, info->pcCommonSpace));
}

// These nodes do not vary from row to row, but only semTAG_PCON has a value that can be folded
// now. Null is not constant-like, so a missing operand prevents both folding and wrapping.
bool semIsConstLike(const XLONG* n) {
  if (!n) return false;
  return n[0] == semTAG_PCON || n[0] == semTAG_SPEC || n[0] == semTAG_HOSTVAR || n[0] == semOP_SCALAR;
}

XLONG* semNullConstant(semExprInfo* info) {
  XLONG* c = semNewNodeBytes(info, semPconSize(nullT));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = nullT;
  c[semPCON_isnull] = 1;
  return c;
}

// The copy begins at the null indicator and runs on into the value, so slot must have that same
// layout and hold at least expSlotSize(type) bytes.
XLONG* semConstantFromSlot(semExprInfo* info, WdbDataType type, const void* slot) {
  XLONG* c = semNewNodeBytes(info, semPconSize(type));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  memcpy(&c[semPCON_isnull], slot, static_cast<size_t>(expSlotSize(type)));
  return c;
}

// Marks an expression that does not depend on a row. The type is stored beside the link, so it can
// be read without following the link.
XLONG* semNewScalar(semExprInfo* info, XLONG* expr, WdbDataType type) {
  XLONG* s = semNewNode(info, 4);
  s[0] = semOP_SCALAR;
  semSetLink(s, 1, expr);
  s[2] = type;
  return s;
}

// Takes off one wrapper only and returns any other node, or null, unchanged.
XLONG* semUnwrapScalar(XLONG* n) { return n && n[0] == semOP_SCALAR ? semLinked(n, 1) : n; }

// ---- Folding ----------------------------------------------------------------

namespace {

// The result record of a string value as a constant: the text and its NUL,
// after a 32-bit length for the varying types; a fixed-length text fills
// its length.
XLONG* stringConstant(semExprInfo* info, WdbDataType type, const d_type& d) {
  XLONG* c = semNewNodeBytes(info, semPconSize(type));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  // A null keeps its type but gets neither length nor text; the value bytes stay zero.
  if (d.lIsNull) {
    c[semPCON_isnull] = 1;
    return c;
  }
  // The text is cut to the type's length, and a negative length counts as 0. For a fixed length of
  // 5, the text "42" gives n = 2 and three blanks after it; a text of 9 bytes gives n = 5 and no
  // padding.
  int64_t cap = semTypeLength(type);
  int64_t n = d.sLength < cap ? d.sLength : cap;
  if (n < 0) n = 0;
  char* v = reinterpret_cast<char*>(&c[semPCON_value]);
  const WdbDataType cls = TypeType(type);
  if (cls == varcharT || cls == varbinaryT) {
    const auto len = static_cast<int32_t>(n);
    memcpy(v, &len, 4);
    v += 4;
  }
  // A result without a text pointer is accepted: nothing is copied, but a varying type still
  // carries the length written above.
  if (n > 0 && d.uVal.p) memcpy(v, d.uVal.p, static_cast<size_t>(n));
  // A fixed-length text shorter than its type (CHAR of a number) is
  // padded as the type pads, with blanks: a reader takes every byte.
  if (cls == characterT && n < cap) memset(v + n, ' ', static_cast<size_t>(cap - n));
  return c;
}

// The wider type an overflowing result is evaluated in again, or nullT.
WdbDataType widened(WdbDataType r) {
  if (r == smallintT) return integerT;
  if (r == integerT || r == unsignedT) return semMakeDecimal(50, 0);
  // Approximate types are left out so that the widening comes to an end. A smallint can go to
  // integer, then decimal(50,0), then an approximate type of precision 50, and after that nullT
  // stops the retries.
  if (TypeType(r) == decimalT && !semTypeIsApprox(r)) {
    int p = semDecPrecision(r);
    if (p >= 1 && p <= 16) return double_floatT;
    if (p > 16) return semMakeApprox(p);
  }
  return nullT;
}

// Extra operand fields that name a work buffer: cleared before folding,
// within the node's own words.
void clearWorkFields(XLONG* node, int64_t words) {
  XLONG word = 0;
  switch (node[0]) {
    case 1126: case 1162: case 1203:  // TRIM, LEADTRIM, TRAILTRIM
    case 1122: case 1142:             // DIGITS, CHAR
      word = 3;
      break;
    case 1078: case 1188: case 1079:  // MID, PICCHAR, CONCAT
    case 1210:                        // MID3
      word = 4;
      break;
    case 1082: case 1087: case 1135: case 1136: case 1187:  // UPPER, LOWER, ENCRYPT, DECRYPT, INITCAP
    case semTAG_GENKEY:
      word = 2;
      break;
    case 1185: case 1186:  // LPAD, RPAD
      word = 6;
      break;
    default:
      return;
  }
  // A node with fewer words than its operator suggests must not be written past its end.
  if (word < words) node[word] = 0;
}

bool isArithmetic(XLONG op) { return (op >= 51 && op <= 54) || op == 85; }

}  // namespace

// Decides what becomes of a checked operator node. With a varying operand it stays as it is, with
// constants alone it is evaluated now, and otherwise it is wrapped as a scalar for run time. ops
// and links describe the same n operands in the same order. With n = 0 nothing speaks against
// folding, so the node is evaluated.
void semFoldOrMark(semExprInfo* info, XLONG* node, semResult_t* const* ops, const semOperandLink* links, int n,
                   WdbDataType r, semResult_t* out, bool bRetry) {
  envblock* env = info->envptr;
  bool allConst = true, allLike = true;
  for (int i = 0; i < n; ++i) {
    const XLONG* t = semLinked(links[i].holder, links[i].word);
    if (!semIsConstLike(t)) allLike = false;
    if (!t || t[0] != semTAG_PCON) allConst = false;
  }
  out->stype = r;
  if (!allLike) {
    // The flags of all operands are combined, then PLAIN is removed, because the result is now a
    // computed value and no longer a bare operand.
    int64_t flags = n ? ops[0]->sFlags : 0;
    for (int i = 1; i < n; ++i) flags = semCombineFlags(flags, ops[i]->sFlags);
    out->sFlags = flags & ~semRESULT_PLAIN;
    out->pcExpr = node;
    return;
  }
  if (allConst) {
    if (semTypeIsString(r))
      clearWorkFields(node, node[0] == semTAG_GENKEY ? semGENKEY_WORDS
                                                     : 1 + (n > 1 ? n : 1) + semGetNumOfExtraOpFields(node[0]));
    // Runs again only after the type was widened. Each pass starts with a cleared error and an
    // empty result, so nothing of a failed attempt reaches the constant.
    for (;;) {
      env->error = 0;
      d_type d;
      memset(&d, 0, sizeof d);
      expCalcExpr(env, reinterpret_cast<const char*>(node), nullptr, &d, r);
      const int64_t status = env->error;
      if (status == 0) {
        // The two kinds of result are stored differently: a string is copied through the pointer
        // in d, any other value straight out of d.
        XLONG* c = semTypeIsString(r) ? stringConstant(info, r, d) : semConstantFromSlot(info, r, &d);
        out->stype = r;
        // A null result is still a scalar leaf, but it does not get the KNOWN flag.
        out->sFlags = semRESULT_SCALAR | semRESULT_LEAF | (d.lIsNull ? 0 : semRESULT_KNOWN);
        out->pcExpr = c;
        return;
      }
      if (status == EXP_NOT_EVALUATED) {
        env->error = 0;
        break;  // kept for run time, wrapped below
      }
      // An overflow is retried in a wider type only when the caller allows it. For smallint 30000
      // + 30000 the result 60000 does not fit, so the node is evaluated again as integer. If no
      // wider type is left, the error still in env->error is reported.
      if (bRetry && status == 4) {
        WdbDataType w = widened(r);
        if (w == nullT) expCalcError(env);
        r = w;
        out->stype = r;
        // The arithmetic node carries the result type in an extra field as well; it has to follow
        // the widening, or the node and the requested type would disagree.
        if (isArithmetic(node[0]) && semGetNumOfExtraOpFields(node[0]) > 0) node[semBINARY_FUNC_origType1] = r;
        continue;
      }
      if (bRetry && status == 194) {
        env->error = 0;
        const userctrl* u = env->xactive;
        // Division by zero is an error unless the session has lAlterDivision set; without a
        // session it is an error too. With the setting, the result is a typed null flagged
        // DIVZERO, so later steps can tell it from an ordinary null.
        if (!u || u->lAlterDivision == 0)
          semPlainError(env, SQLSTATE_DIVISION_BY_ZERO, -1, -194, "expression evaluation error");
        XLONG* c = semNewNodeBytes(info, semPconSize(r));
        c[semPCON_tag] = semTAG_PCON;
        c[semPCON_type] = r;
        c[semPCON_isnull] = 1;
        out->stype = r;
        out->sFlags = semRESULT_DIVZERO | semRESULT_SCALAR | semRESULT_LEAF;
        out->pcExpr = c;
        return;
      }
      expCalcError(env);
      env->error = 0;
      break;
    }
  }
  // Operand wrappers are removed so that one wrapper covers the whole expression: scalar(a) + b
  // becomes scalar(a + b), not a scalar inside another.
  for (int i = 0; i < n; ++i) {
    XLONG* t = semLinked(links[i].holder, links[i].word);
    if (t && t[0] == semOP_SCALAR) semSetLink(links[i].holder, links[i].word, semLinked(t, 1));
  }
  out->stype = r;
  out->sFlags = semRESULT_SCALAR;
  out->pcExpr = semNewScalar(info, node, r);
}

// ---- Comparison predicate --------------------------------------------------------

void semCheckComparison(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const XLONG op = pcNode[predicate_op];
  XLONG* node = semCheckBinaryFunction(pcNode, info, false);
  XASSERT(node != nullptr);
  node[semPREDEXPR_tag] = semTAG_PREDEXPR;
  node[semPREDEXPR_op] = op;
  // Despite its name, this word carries the escape character for operators 11 and 12 and the level
  // for 17 and 18. It is cleared first, so 0 means that neither was given.
  node[semPREDEXPR_kindOfJoin] = 0;
  node[semPREDEXPR_JoinOnPred] = 0;
  const XLONG* extra = semParseLink(info, pcNode, predicate_Escape);
  if ((op == 11 || op == 12) && extra) {
    // Only a one-character string constant: a host variable's character is
    // not known while the statement is prepared.
    // The parser keeps a quoted text as node 305 over the lexer's text (its
    // 32-bit length in front), a host variable as node 1096.
    bool one = false;
    const auto* text = extra[0] == 305 ? static_cast<const char*>(semLinkTarget(extra, 1, semBasedPtr, info->pcCommonSpace))
                                       : nullptr;
    if (text) {
      int32_t len = 0;
      memcpy(&len, text - 4, 4);
      if (len == 1) {
        one = true;
        // The character is stored with its sign: the byte 0xE9 becomes -23, so a reader has to
        // compare it as a signed char.
        node[semPREDEXPR_kindOfJoin] = static_cast<signed char>(text[0]);
      }
    }
    if (!one) semExprError(env, SQLSTATE_OPERATION_FAILED, -20, "escape symbol should be one character only");
  }
  if (op == 17 || op == 18) {
    // Starting at 0 lets one range test catch every bad case: a missing level, one that is not a
    // constant, and a constant of another type all stay at 0 and are refused.
    int64_t level = 0;
    if (extra && extra[0] == semTAG_PCON) {
      const auto t = static_cast<WdbDataType>(extra[semPCON_type]);
      if (t == smallintT) level = static_cast<int16_t>(extra[semPCON_value]);
      if (t == integerT) level = extra[semPCON_value];
    }
    if (level < 1 || level > 9) semExprError(env, SQLSTATE_OPERATION_FAILED, -20, "spelled like is not within 1 to 9");
    node[semPREDEXPR_kindOfJoin] = level;
  }
}

// ---- Shared operands --------------------------------------------------------------

namespace {
constexpr uint64_t kExpansionFactor = 16, kExpansionFloor = 32768;
}  // namespace

// Compares visits with distinct nodes, because a shared operand is walked once for every path that
// leads to it and nested sharing multiplies the paths. With 1000 distinct nodes the limit is 16 *
// 1000 + 32768 = 48768 visits. Nothing is counted unless a semExpansionScope is active.
void semCountParseVisit(envblock* envptr, const void* node) {
  semParseVisits* s = semExpansionScope::current();
  if (!s) return;
  s->visits++;
  s->seen.insert(node);
  if (s->visits > kExpansionFactor * s->seen.size() + kExpansionFloor)
    excTooComplex(envptr, "shared operands nested too deeply");
}

// ---- Dispatch and the walks ------------------------------------------------------

semWalkDir_t semProcessCasePreds(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                                 XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pstDataInfo) {
  semCountParseVisit(static_cast<semExprInfo*>(pstDataInfo)->envptr, pcNode);
  // Nothing inside a sub-query belongs to this expression.
  if (eType == basic_subquery_predicate || eType == exists_predicate) return semStopDescent;
  // NOTs in the WHEN conditions are worked into the predicates during this first walk, because the
  // second walk must already see the rewritten conditions. NotsProcessing is given the holder and
  // the link word along with the condition.
  if (eType == case_expr) {
    auto* info = static_cast<semExprInfo*>(pstDataInfo);
    const auto* n = reinterpret_cast<const XLONG*>(pcNode);
    for (auto* w = const_cast<XLONG*>(semParseLink(info, n, case_expr_rpWhenExprList)); w;
         w = const_cast<XLONG*>(semParseLink(info, w, case_when_expr_list_next)))
      NotsProcessing(info->envptr, const_cast<XLONG*>(semParseLink(info, w, case_when_expr_list_rpWhenExpr)), false,
                     w, case_when_expr_list_rpWhenExpr, 0, info->Mob);
  }
  return semContinue;
}

// Runs after the operands of a node have been visited, so their results already lie on the stack
// when the parent is checked. A handler added here has to keep that balance, as semProcessExpr
// expects exactly one result at the end.
semWalkDir_t semCheckExpr(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t eParent,
                          XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pstDataInfo) {
  auto* info = static_cast<semExprInfo*>(pstDataInfo);
  const auto* n = reinterpret_cast<const XLONG*>(pcNode);
  semCountParseVisit(info->envptr, pcNode);
  switch (eType) {
    case semPCON: semCheckConstant(n, info); break;
    case semPNOT:
    case semUNARY_FUNC: semCheckUnaryFunction(n, info); break;
    case semPANDN: semCheckNaryExpression(n, info); break;
    case semPOR:
    case semBINARY_FUNC: semCheckBinaryFunction(n, info, false); break;
    case semOP_DATE:
    case semTERNARY_FUNC: semCheckTernaryFunction(n, info); break;
    case semATOMIC_FUNC: semCheckAtomicFunction(n, info); break;
    case semVALUE_FUNC:
    case semEXPRLIST: semCheckValueFunction(n, info, eType); break;
    case null_constant: semCheckNullConstant(n, info); break;
    case predicate: semCheckComparison(n, info); break;
    case semHOSTVAR: semCheckHostVariable(n, info); break;
    case function_invocation: semCheckUserFunctionCall(n, info); break;
    case case_expr: semCheckCase(n, info); break;
    case semGENKEY_FUNC: semCheckGenkey(n, info); break;
    case field_name: semCheckField(reinterpret_cast<tnode*>(pcNode), info); break;
    case basic_subquery_predicate: semCheckSubQueryPredicate(n, info); break;
    case exists_predicate: semCheckExistsPredicate(n, info); break;
    case inlist_predicate: semCheckInListPredicate(n, info); break;
    case scalar_subquery: semCheckScalarSubq(n, info); break;
    case sel_fun:
      semCheckAggregate(n, info);
      // An aggregate in the select list makes the block a grouped one, even without a GROUP BY. A
      // projection must therefore come with a query.
      if (info->ePurpose == semProjection) info->pcQuery[semQUERY_bHasGroups] = 1;
      break;
    case window_expr: semCheckWindow(n, info, eParent); break;
    // Other node kinds push nothing and are simply walked through.
    default: break;
  }
  return semContinue;
}

// Walks the parse tree twice, first to prepare CASE conditions and then to analyse. The result
// stack has to be empty on entry. The returned record lies in that stack, so it is valid only
// until it is popped or the stack is reset.
semResult_t* semProcessExpr(envblock* envptr, char* pcExpr, semExprInfo* pstExprInfo, ddColumn* pColumn,
                            WdbDataType* sOrigType) {
  semWalkTree(envptr, pcExpr, semEXPR, semProcessCasePreds, pstExprInfo, semPreOrder, semBasedPtr,
              pstExprInfo->Mob);
  semWalkTree(envptr, pcExpr, semEXPR, semCheckExpr, pstExprInfo, semPostOrder, semBasedPtr, pstExprInfo->Mob);
  // One record must be left for the whole expression; more or fewer means that some handler did
  // not replace its operands with a single result.
  XASSERT(mobVirtualSize(pstExprInfo->ResultStack) == sizeof(semResult_t));
  semResult_t* r = semTopResult(pstExprInfo, 0);
  // The type is saved before the assignment to the column, which receives the same record and may
  // convert it.
  if (sOrigType) *sOrigType = r->stype;
  if (pColumn) semAssignResultToColumn(envptr, pColumn, r, pstExprInfo, pstExprInfo->Mob);
  return r;
}
