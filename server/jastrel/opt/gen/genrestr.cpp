// Restriction and range nodes: one predicate comparing a column (or a value
// produced as one) with scalars, a list or a range (against another column:
// gencolcomp.cpp).
#include <cstring>
#include <utility>
#include <vector>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

using opt::linked;
using opt::word;

namespace {

// Turns one predicate into a single QEP_OP_RESTR node in the code segment. EmitNrestr sorts a
// comparison's operands into column, scalar and late operand; EmitNcnscomp then gathers the values
// and final flags, while EmitNrange does both jobs for a range. These paths end in writeRestr, and
// a comparison of two columns goes to EmitNcolcomp instead. The column reference must exist before
// the node is written, because its words are copied in. While a reference is made, the plan's map
// list is set aside so that the flag reflects that reference alone.
constexpr int64_t kWord = 8;
constexpr int64_t kRestrState = CORRESTR;
constexpr int64_t kStaticScope = 0x1, kComparedWithColumn = 0x4;  // subquery node information
constexpr int64_t kComparedScalar = 0x80;                          // the reference's flag

// Value entry kinds.
constexpr int64_t kValConst = 1, kValVar = 2, kValExpr = 4;
// Restriction flags.
constexpr int64_t kNotFlag = 0x10, kNotAmong = 0x20, kLateFirst = 0x40;
// Range flags.
constexpr int64_t kRangeEmpty = 0x1, kLowIncl = 0x4, kOnlyHigh = 0x8, kHighIncl = 0x40, kOnlyLow = 0x80;

// One value entry, written to the node as three words in this order. What lOffset refers to
// depends on the kind in sFlag: an emitted constant, a variable's slot or an emitted expression.
struct Value {
  int64_t sFlag;
  int64_t lOffset;
  int64_t lDataType;
};

// The two late tags are scalar tags as well, so in EmitNrestr a late left operand starts out as
// both pcCont and pcHost.
bool isScalar(int64_t tag) {
  return tag == semTAG_PCON || tag == semTAG_SPEC || tag == semTAG_HOSTVAR || tag == semTAG_SCALAR;
}
bool isLate(int64_t tag) { return tag == semTAG_HOSTVAR || tag == semTAG_SCALAR; }

// The operand node behind a PSM_EXPR wrapper (the node itself otherwise).
char* bodyOf(char* n) { return n && word(n, 0) == semTAG_PSM_EXPR ? linked(n, semPSM_EXPR_rpExpr) : n; }

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

Value variable(const optPlanInfo_t* st, int64_t seq) {
  // Three words per variable: sequence 2 has its type at word 6 and its offset at word 8. Nothing
  // is emitted here.
  const auto* vars = reinterpret_cast<const int64_t*>(st->astVarSymTab);
  return {kValVar, vars[3 * seq + 2], vars[3 * seq]};
}

// A constant's value slot in the data segment; a LIKE pattern is rewritten
// in the copy, so the tree keeps its text for a second emission.
Value constant(envblock* env, optPlanInfo_t* st, const char* cont, int64_t escape, bool like) {
  const int64_t type = word(cont, semPCON_type);
  const int64_t size = qepValueSlotSize(type);
  // The image starts at the null indicator word, and the value's bytes follow it.
  const char* image = cont + semPCON_isnull * kWord;
  // An image of one word has no room for text behind the indicator, so even a LIKE operand is then
  // emitted as it stands.
  if (!like || size <= kWord) return {kValConst, EmitConstant(env, st, image, size), type};
  // The extra zero byte ends the text even when it fills the whole slot, so strlen below stays
  // inside the copy.
  std::vector<char> copy(static_cast<size_t>(size) + 1, '\0');
  memcpy(copy.data(), image, static_cast<size_t>(size));
  char* text = copy.data() + kWord;
  const auto cap = static_cast<size_t>(WdbTypeLength(static_cast<WdbDataType>(type)));
  // Measured before the rewrite and bounded by the type's length, since a full fixed-length text
  // need not end in a NUL.
  const size_t before = strnlen(text, cap);
  MapSearchStr(env, text, static_cast<char>(escape));
  // A dropped escape shortens the text: the freed tail becomes padding,
  // which the value's engine text leaves out, not NULs that would end
  // up inside the pattern.
  if (TypeType(static_cast<WdbDataType>(type)) == characterT) {
    // If the rewrite shortens 10 bytes to 9, one blank goes to position 9. The subtraction is
    // unsigned, so it relies on the rewritten text being no longer than the old one.
    const size_t after = strlen(text);
    memset(text + after, ' ', before - after);
  }
  return {kValConst, EmitConstant(env, st, copy.data(), size), type};
}

// The entry of one scalar operand.
Value scalar(envblock* env, optPlanInfo_t* st, char* n, int64_t escape, bool like) {
  // Escape and like matter to constants only. An expression takes its type from word 2 of its
  // node, a variable from the symbol table.
  switch (word(n, 0)) {
    case semTAG_PCON:
      return constant(env, st, n, escape, like);
    case semTAG_HOSTVAR:
      return variable(st, word(n, semHOSTVAR_sequence));
    case semTAG_SPEC:
    case semTAG_SCALAR:
      return {kValExpr, EmitExprTree(env, st, n), word(n, 2)};
    default:
      XCHECK(env, false && "semIS_SCALAR(lTag)");
      return {};
  }
}

// Writes a restriction node over col with the given values.
int64_t writeRestr(envblock* env, optPlanInfo_t* st, const optNcol& col, const std::vector<Value>& vals,
                   int64_t lOper, int64_t sFlag, int64_t* plSelOff, int64_t lSubOff, const optPredInfo_t* pstPreds) {
  const auto n = static_cast<int64_t>(vals.size());
  // Twelve fixed words plus three per value: one value takes 15 words or 120 bytes, two take 144.
  const int64_t size = (12 + 3 * n) * kWord;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_RESTR;
  m->lDataLength = size;
  // The member is inserted first and filled afterwards through m, so the offset to return is
  // already known here.
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_RESTR;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = n;
  *w++ = EmitStateObj(env, st, kRestrState, {.n = n});
  *w++ = lSubOff;
  *w++ = col.lAtt;
  *w++ = col.lSel;
  *w++ = col.lSub;
  for (const Value& v : vals) {
    *w++ = v.sFlag;
    *w++ = v.lOffset;
    *w++ = v.lDataType;
  }
  *w++ = lOper;
  *w++ = sFlag;
  // A caller that passes plSelOff gets a selection word of its own, newly reserved in thread
  // storage; otherwise the node names the column's existing selection word.
  if (plSelOff) {
    *plSelOff = newWord(env, st);
    *w++ = *plSelOff;
  } else {
    *w++ = col.lSel;
  }
  *w++ = pstPreds ? pstPreds->DuplSelOff : 0;
  // Catches a word added to or dropped from the sequence above without a matching change to the
  // size formula.
  XCHECK(env, reinterpret_cast<char*>(w) - m->aData == size);
  return off;
}

// The compared column when no column is involved: the block's first column
// symbol, or the first of the set's instance.
void anyColumn(envblock* env, optPlanInfo_t* st, const optPredInfo_t* pstPreds, optNcol* col) {
  int64_t csn = word(st->pcSem, semQUERY_firstCSN);
  // An sTin of -1 means no particular instance is asked for. Otherwise the column must belong to
  // that instance, and the substitute gets one more reference counted because this node now uses
  // it.
  if (pstPreds && pstPreds->sTin != -1 && st->astColSymTab[csn].shInstanceNum != pstPreds->sTin) {
    csn = st->astTables[pstPreds->sTin].csnStart;
    st->astColSymTab[csn].sRefs++;
  }
  // The list is emptied so that only the maps made for this reference are judged; CheckMapList is
  // handed the earlier list.
  optColMap* saved = st->pstMapList;
  st->pstMapList = nullptr;
  // In a grouped block the column has to be fetched as a per-group value rather than straight from
  // its table.
  if (st->bMapGroupCols && (st->pcGroup || word(st->pcSem, semQUERY_bHasGroups))) {
    optGroupValue(env, st, 0, semTAG_PCOL, csn, nullptr, st->astColSymTab[csn].stype, col);
  } else {
    optGetMapColRef(env, st, csn, col);
  }
  col->sFlag = CheckMapList(env, st, saved);
}

// The reference of a column operand, its flag from the maps it made.
void columnSide(envblock* env, optPlanInfo_t* st, char* pcExpr, optNcol* col) {
  optColMap* saved = st->pstMapList;
  st->pstMapList = nullptr;
  GetNcol(env, st, pcExpr, col);
  col->sFlag = CheckMapList(env, st, saved);
}

// The condition is recorded before the jump, and control does not come back to EmitNrestr.
[[noreturn]] void hostVarsCompared(envblock* env) {
  const char* text = "Comparing host variables not supported";
  diagAddCond(env, SQLSTATE_NOT_IMPLEMENTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}

// The node information of a static scalar subquery operand, or null.
SubQNodeInfo_t* staticScalar(optPlanInfo_t* st, char* body) {
  // Word 1 of the node indexes the subquery table. The result points into the plan itself, so a
  // flag set through it by EmitNrestr stays on the subquery node.
  if (word(body, 0) != semTAG_OPT_SCALARSUBQ) return nullptr;
  auto* plan = reinterpret_cast<QEP_t*>(st->astSubQTab[word(body, 1)].pcPlan);
  if (!plan || plan->eOpType != SUBQUERY || !plan->Data) return nullptr;
  auto* i = static_cast<SubQNodeInfo_t*>(plan->Data);
  return (i->sFlags & kStaticScope) ? i : nullptr;
}

}  // namespace

// Gives other emitters a scalar's entry with no escape and no LIKE treatment, so constant text
// goes out unchanged.
void optScalarOperand(envblock* env, optPlanInfo_t* st, char* pcNode, int64_t* plKind, int64_t* plOffset,
                      int64_t* plType) {
  const Value v = scalar(env, st, pcNode, 0, false);
  *plKind = v.sFlag;
  *plOffset = v.lOffset;
  *plType = v.lDataType;
}

int64_t EmitNcnscomp(envblock* env, optPlanInfo_t* st, int64_t lOper, optNcol* pstCol, char* pcHost, char* pcCont,
                     int64_t* plSelOff, int64_t lSubOff, char* pcExpr, optPredInfo_t* pstPreds) {
  // One tree word with two uses: the escape character for LIKE, and a number added to the operator
  // code for optCMP_SPELL.
  const int64_t escape = word(pcExpr, semPREDEXPR_kindOfJoin);
  const bool like = lOper == PMATCH || lOper == PNMATCH;
  // True when the late operand faces another scalar or a list. It then becomes the first value,
  // ahead of those it is compared with, and kLateFirst marks that layout.
  const bool lateFirst = pcHost && pcHost != pcCont;
  std::vector<Value> vals;
  if (lateFirst) vals.push_back(scalar(env, st, pcHost, 0, false));
  if (word(pcExpr, 0) == semTAG_PREDINLIST) {
    // Elements are chained through word 1. A PROJVAR element carries its variable's sequence
    // itself; the others hold their operand in word 2, possibly wrapped.
    for (char* e = pcCont; e; e = linked(e, 1)) {
      if (word(e, 0) == semTAG_PROJVAR) {
        vals.push_back(variable(st, word(e, semPROJVAR_sequence)));
        continue;
      }
      vals.push_back(scalar(env, st, bodyOf(linked(e, 2)), 0, false));
    }
  } else {
    vals.push_back(scalar(env, st, pcCont, escape, like));
  }
  int64_t bNot = 0;
  int64_t code = MapNCompOp(lOper, &bNot);
  int64_t flag = 0;
  // MapNCompOp reports a negation apart from the code; for the three text search codes it is
  // recorded under a different bit.
  if (bNot) flag = (code == optCMP_SOUND || code == optCMP_SPELL || code == optCMP_TEXT) ? kNotAmong : kNotFlag;
  flag |= pstCol->sFlag;
  if (code == optCMP_SPELL) {
    // A value of 3 gives optCMP_SPELL + 2, while 0 and 1 leave the code alone.
    if (escape > 1) code = optCMP_SPELL + escape - 1;
  } else if (code == optCMP_LIKE || code == optCMP_NOTLIKE) {
    // The escape goes into the second byte and the low byte keeps the flags: a backslash (0x5C)
    // with kNotFlag gives 0x5C10. The unsigned cast keeps a character above 0x7F from spreading
    // into higher bits.
    flag = (flag & 0xFF) | (static_cast<int64_t>(static_cast<uint8_t>(escape)) << 8);
  }
  if (lateFirst) flag |= kLateFirst;
  return writeRestr(env, st, *pstCol, vals, code, flag, plSelOff, lSubOff, pstPreds);
}

int64_t EmitNrange(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plOffset, int64_t lSubOff,
                   optPredInfo_t* pstPreds) {
  XCHECK(env, word(pcExpr, 0) == semTAG_PREDRANGE && "lTag == PREDRANGE");
  optNcol col{};
  optColMap* saved = st->pstMapList;
  st->pstMapList = nullptr;
  optGetMapColRef(env, st, word(pcExpr, semPREDRANGE_csn), &col);
  col.sFlag = CheckMapList(env, st, saved);

  char* lo = bodyOf(linked(pcExpr, semPREDRANGE_rpLoValue));
  char* hi = bodyOf(linked(pcExpr, semPREDRANGE_rpHiValue));
  const int64_t f = word(pcExpr, semPREDRANGE_flags);
  std::vector<char*> bounds;
  int64_t code = 0;
  // This compares node pointers, not values: both ends link to the same operand, so the range is
  // an equality with one value.
  if (lo == hi) {
    code = optCMP_EQ;
    bounds = {lo};
  } else if (f & kOnlyHigh) {
    code = (f & kHighIncl) ? optCMP_LE : optCMP_LT;
    bounds = {hi};
  } else if (f & kOnlyLow) {
    code = (f & kLowIncl) ? optCMP_GE : optCMP_GT;
    bounds = {lo};
  } else {
    const bool li = (f & kLowIncl) != 0, hiIncl = (f & kHighIncl) != 0;
    // The low end's operator comes first in the code, matching the order of the bounds. Flags 0x44
    // give LE_LE, 0x04 gives LE_LT and 0x40 gives LT_LE.
    code = li ? (hiIncl ? optCMP_LE_LE : optCMP_LE_LT) : (hiIncl ? optCMP_LT_LE : optCMP_LT_LT);
    bounds = {lo, hi};
  }
  XCHECK(env, code != 0 && "lOper != 0");
  // An empty range keeps its bounds as values and changes only the operator, so the node has its
  // usual layout.
  if (f & kRangeEmpty) code = optCMP_FALSE;
  std::vector<Value> vals;
  for (char* b : bounds) {
    // Bounds must be constants; a variable or expression is not accepted in a range.
    XCHECK(env, word(b, 0) == semTAG_PCON);
    vals.push_back(constant(env, st, b, 0, false));
  }
  return writeRestr(env, st, col, vals, code, col.sFlag, plOffset, lSubOff, pstPreds);
}

int64_t EmitNrestr(envblock* env, optPlanInfo_t* st, char* pcExpr, int64_t* plOffset, int64_t lSubOff,
                   optPredInfo_t* pstPreds) {
  // Points at the operator inside the tree, so flipping and folding below change the predicate
  // itself. Read it again after each such step.
  auto* op = reinterpret_cast<XLONG*>(pcExpr) + semPREDEXPR_op;
  const int64_t w4 = word(pcExpr, semPREDEXPR_kindOfJoin);
  const bool inList = word(pcExpr, 0) == semTAG_PREDINLIST;
  char* leftW = linked(pcExpr, semPREDEXPR_rpLeftExpr);
  char* left = bodyOf(leftW);
  char* rightW = linked(pcExpr, semPREDEXPR_rpRightExpr);
  // For a list the right side is the chain of elements and has no operand tag, hence the 0 for
  // rTag.
  char* right = inList ? rightW : bodyOf(rightW);
  const int64_t lTag = word(left, 0);
  const int64_t rTag = inList ? 0 : word(right, 0);

  // Which side is the scalar side, which the late operand.
  char* pcCont = isScalar(lTag) ? left : nullptr;
  char* pcHost = isLate(lTag) ? left : nullptr;
  if (inList || isScalar(rTag)) {
    const bool rLate = !inList && isLate(rTag);
    if (rLate) {
      if (!pcHost) {
        pcHost = right;
      } else if (lTag == semTAG_HOSTVAR && rTag == semTAG_HOSTVAR) {
        hostVarsCompared(env);
      }
    }
    if (!pcCont) {
      pcCont = right;
    } else if (pcCont == pcHost) {
      // The left operand is late, so it stays pcHost and the right side supplies the values. The
      // operator already reads in that order.
      pcCont = right;
    } else if (rLate) {
      // A constant faces a late right operand, which will be written first: 5 < ? has to become ?
      // > 5.
      FlipOperator(op);
    } else {
      *op = expTwoConstRelopFolding(env, *op, leftW, rightW, w4) == 1 ? optCMP_TRUE : optCMP_FALSE;
      // Two operands that are not late are folded to TRUE or FALSE; the right side is still passed
      // on to fill the value entries.
      pcCont = right;
    }
  }
  const int64_t lOper = *op;

  optNcol col{};
  // No column takes part in these cases, but the node has column words to fill, so anyColumn picks
  // one.
  if (lOper == optCMP_TRUE || lOper == optCMP_FALSE || (pcHost && pcHost != pcCont)) {
    anyColumn(env, st, pstPreds, &col);
    return EmitNcnscomp(env, st, lOper, &col, pcHost, pcCont, plOffset, lSubOff, pcExpr, pstPreds);
  }
  if (pcCont) {
    char* colSide = leftW;
    // With the scalar on the left the comparison is turned round: 5 < c is emitted as c > 5, with
    // the column taken from the right.
    if (pcCont == left) {
      FlipOperator(op);
      colSide = rightW;
    }
    XCHECK(env, (!pcHost || pcHost == pcCont) && "pcHost == pcCont");
    columnSide(env, st, colSide, &col);
    return EmitNcnscomp(env, st, *op, &col, pcHost, pcCont, plOffset, lSubOff, pcExpr, pstPreds);
  }
  // A static scalar subquery is read on the right; there the subquery node
  // is told that it is compared with a column.
  if (staticScalar(st, left)) {
    FlipOperator(op);
    std::swap(leftW, rightW);
    std::swap(left, right);
  }
  optNcol rcol{};
  columnSide(env, st, leftW, &col);
  int64_t compared = 0;
  if (SubQNodeInfo_t* i = staticScalar(st, right)) {
    i->sFlags |= kComparedWithColumn;
    compared = kComparedScalar;
  }
  columnSide(env, st, rightW, &rcol);
  // Added only now because columnSide overwrites sFlag.
  rcol.sFlag |= compared;
  return EmitNcolcomp(env, st, *op, &col, &rcol, plOffset, lSubOff, pstPreds);
}
