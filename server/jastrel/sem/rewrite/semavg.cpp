// The AVG split, pass 9: AVG(x) of a block becomes SUM(x) / COUNT(x) over
// the block's own aggregates (an equal SUM reused), AVG(DISTINCT x) the
// DISTINCT forms. The division keeps a decimal of scale 50 for a decimal or
// floating average, so the item's conversion to the average's type rounds
// as the executor's own AVG does.
#include <cstdint>

#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semwalk.h"

using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;

namespace {

// Walks a query tree and, for each block reached, searches the select items and HAVING for
// averages, which are replaced in place by a division node. The tree walker stores the current
// block in pcMaster before the block's expressions are walked, and the split reads it back to
// decide which aggregates count as its own. A split needs a SUM, either found in the aggregate
// list or inserted. Without one the average stays as it was.
constexpr XLONG kDivide = 54;
constexpr WdbDataType kScale50 = 0x10000032;

// The argument record analysis would have built for x.
semResult_t argumentOf(XLONG* x) {
  semResult_t r{0, 0, x};
  // A wrapper is peeled off: its declared type is taken first, then a bare column beneath it
  // overrides that with the column's own type and sets the column flag.
  if (x && x[0] == semTAG_PSM_EXPR) {
    r.stype = static_cast<WdbDataType>(x[semPSM_EXPR_dataType]);
    XLONG* inner = linked(x, semPSM_EXPR_rpExpr);
    if (inner && inner[0] == semTAG_CSL) {
      r.stype = static_cast<WdbDataType>(reinterpret_cast<semCSTNode_t*>(inner)->stype);
      r.sFlags |= semRESULT_COLUMN;
    }
    r.pcExpr = inner;
  } else if (x && x[0] == semTAG_CSL) {
    r.stype = static_cast<WdbDataType>(reinterpret_cast<semCSTNode_t*>(x)->stype);
    r.sFlags |= semRESULT_COLUMN;
  }
  return r;
}

// Tests the top four bits or a range whose lower bound is exclusive: 0x10000006 >> 28 is 1 and
// passes, while integerT itself fails the range test.
bool scale50Division(WdbDataType t) {
  return (t >> 28) == 0x1 || (t > integerT && t <= 0x402FFFF);
}

}  // namespace

void comCheckAvgExpr(XLONG* pcAvg, XLONG* pcParent, semNodeType_t eParent, XLONG* pcLink, semOptimizeInfo* s,
                     bool bForce) {
  envblock* env = s->envptr;
  XLONG* block = s->pcMaster;
  XLONG* master = linked(block, semQUERY_rpMaster);
  // The aggregate list hangs off the master query, or off the block itself when it has no master,
  // so entries must be filtered by their owning block.
  if (!master) master = block;
  const bool distinct = pcAvg[semAGGRLIST_op] == semAVGDSTNCTFUN;
  const XLONG sumCode = distinct ? semSUMDSTNCTFUN : semSUMFUN;
  const XLONG countCode = distinct ? semCNTDSTNCTFUN : semCOUNTFUN;
  XLONG* x = linked(pcAvg, semEXPRAGGR_rpExpr);
  XLONG* sum = nullptr;
  XLONG* entry = linked(master, semQUERY_rpASL);
  for (XLONG i = 0; entry && i < master[semQUERY_nAggs]; ++i, entry = linked(entry, semAGGRLIST_next)) {
    if (linked(entry, semAGGRLIST_rpQuery) != block || entry[semAGGRLIST_parameterType] != pcAvg[semAGGRLIST_parameterType] ||
        entry[semAGGRLIST_op] != sumCode)
      continue;
    XLONG* theirs = linked(entry, semEXPRAGGR_rpExpr);
    if (theirs == x || semExprCompare(env, reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(theirs),
                                      semRelativePtr) == 0)
      sum = entry;  // the last equal one
  }
  // Without bForce only an existing SUM justifies the split; an average not forced and with no
  // equal SUM is left alone.
  if (!sum && bForce) {
    semResult_t arg = argumentOf(x);
    sum = semAn().semInsertAggSym(env, sumCode, semAn().semSumType(arg.stype), &arg, block, s->Mob);
  }
  if (!sum) return;
  // Set only past the early return, so a block whose average is kept is not marked by this call.
  block[semQUERY_AggFlags] |= 0x2;
  semResult_t arg = argumentOf(x);
  XLONG* count = semAn().semInsertAggSym(env, countCode, unsignedT, &arg, block, s->Mob);
  const auto avgType = static_cast<WdbDataType>(pcAvg[semAGGRLIST_resultType]);
  // Word 0 holds the operator, 1 and 2 the operand links and 3 the result type; the extra fields
  // start at word 3.
  XLONG* div = newNode(env, s->Mob, 3 + semGetNumOfExtraOpFields(kDivide));
  div[0] = kDivide;
  setLink(div, 1, sum);
  setLink(div, 2, count);
  div[3] = scale50Division(avgType) ? kScale50 : avgType;
  XLONG* replacement = div;
  // An average directly under a select item needs a typed wrapper, and the item is retagged to
  // hold an expression. With average type 0x10000006 the division carries 0x10000032 and the
  // wrapper 0x10000006, which is where the rounding happens. Under other parents the division is
  // linked in bare.
  if (eParent == semPROJAGG) {
    replacement = newNode(env, s->Mob, 6);
    replacement[0] = semTAG_PSM_EXPR;
    replacement[semPSM_EXPR_dataType] = avgType;
    setLink(replacement, semPSM_EXPR_rpExpr, div);
    pcParent[0] = semTAG_PROJEXPR_AGG;
  }
  arithParentConnect(env, pcParent, pcLink, replacement, nullptr);
  s->bDidAnything = true;
}

semWalkDir_t comAvgSplitCheck(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                              XLONG* pcLink, semOrder_t /*eMode*/, void* pInfo) {
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  switch (eType) {
    case semAGGRLIST:
      if (n[0] == semTAG_PAGG && n[semAGGRLIST_parameterType] != 0 &&
          (n[semAGGRLIST_op] == semAVGFUN || n[semAGGRLIST_op] == semAVGDSTNCTFUN))
        comCheckAvgExpr(n, reinterpret_cast<XLONG*>(pcParent), eParent, pcLink,
                        static_cast<semOptimizeInfo*>(pInfo), n[semAGGRLIST_parameterType] == semTAG_PCOL);
      // Stops whether or not a split took place, so the walk never enters an aggregate's argument.
      return semStopDescent;
    case semPCON:
    case semCSL:
    case semHOSTVAR:
    case semPREDEXISTS:
    // Subqueries are cut off here because their aggregates would be matched against the wrong
    // block.
    case case_expr:
    case semSCALARSUBQ:
    case window_expr:
      return semStopDescent;
    default:
      return semContinue;
  }
}

void comAvgSplitQuery(XLONG* pcQuery, semOptimizeInfo* s) {
  // Both tags are accepted, since an average may be the whole item or sit inside a larger
  // expression.
  for (XLONG* p = linked(pcQuery, semQUERY_rpProj); p; p = linked(p, semPROJNODE_next))
    if (p[0] == semTAG_PROJAGG || p[0] == semTAG_PROJEXPR_AGG)
      semWalkTree(s->envptr, reinterpret_cast<char*>(p), semPROJNODE, comAvgSplitCheck, s, semPreOrder,
                  semRelativePtr, s->Mob);
  if (XLONG* having = linked(pcQuery, semQUERY_rpHaving))
    semWalkTree(s->envptr, reinterpret_cast<char*>(having), semBOOLEANOP, comAvgSplitCheck, s, semPreOrder,
                semRelativePtr, s->Mob);
}

semWalkDir_t semAvgExprSplit(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                             XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  if (eType == semSUBQUERY) return semStopDescent;
  if (eType == semQUERY || eType == semSUBQUERYEXPR || eType == semQUERY_ARG) {
    auto* s = static_cast<semOptimizeInfo*>(pInfo);
    // Nested blocks overwrite this without restoring it, which works because a block's own
    // expressions are finished before the walk descends further.
    s->pcMaster = reinterpret_cast<XLONG*>(pcNode);
    comAvgSplitQuery(s->pcMaster, s);
  }
  return semContinue;
}
