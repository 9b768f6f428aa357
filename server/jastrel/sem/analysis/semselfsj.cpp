// The self-semijoin rewrite: EXISTS (SELECT ... FROM T b WHERE b.k = a.k AND
// b.x <> a.x [AND filter]) over the outer query's instance a of T becomes
// the grouped form ... GROUP BY b.k HAVING COUNT(DISTINCT b.x) > 1, which
// the optimizer evaluates once per key group; a nullable x also gets the
// guard a.x IS NOT NULL inside it (semselfsjnull).
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"

namespace {

constexpr XLONG kExists = 1195;

// One of these is built for each candidate block. The slots are filled predicate by predicate, a
// null slot meaning that part of the pattern has not been met; a second predicate of the same kind
// ends the candidacy.
struct semSelfSemijoinInfo {
  XLONG* pcMaster;
  XLONG* pcQuery;
  XLONG* pcNeJoin = nullptr;
  XLONG* pcEqJoin = nullptr;
  XLONG* pcFilter = nullptr;
  semCSTNode_t* pcNeCol = nullptr;
  semCSTNode_t* pcEqCol = nullptr;
  semCSTNode_t* pcNeColAt = nullptr;
  // Instance numbers, -1 until known. AtTin is set before rewrite runs; Tin and OuterTin take the
  // first instance met, and later columns must agree with them.
  XLONG AtTin = -1;
  XLONG Tin = -1;
  XLONG OuterTin = -1;
};

// Null for anything but a bare column under an expression header, so callers reject constants and
// computed values with one test.
semCSTNode_t* columnOf(XLONG* psm) {
  if (!psm || psm[0] != semTAG_PSM_EXPR) return nullptr;
  XLONG* e = semLinked(psm, semPSM_EXPR_rpExpr);
  return e && e[0] == semTAG_CSL ? reinterpret_cast<semCSTNode_t*>(e) : nullptr;
}

bool allowedOperator(XLONG op) {
  switch (op) {
    case EQCOMP: case NECOMP: case GTCOMP: case LTCOMP: case LECOMP: case GECOMP:
    case NOT_GTCOMP: case NOT_LTCOMP: case NOT_LECOMP: case NOT_GECOMP: return true;
    default: return false;
  }
}

// The match is by position: same operator, same lAid left and right. A filter b.c > b.d matches
// a.c > a.d in the outer WHERE but not a.d < a.c.
bool filtersAreEqual(semSelfSemijoinInfo* s, XLONG* m, XLONG* f) {
  if (m[0] != f[0] || m[0] != semTAG_PREDEXPR || m[semPREDEXPR_op] != f[semPREDEXPR_op]) return false;
  for (XLONG w : {semPREDEXPR_rpLeftExpr, semPREDEXPR_rpRightExpr}) {
    semCSTNode_t* mc = columnOf(semLinked(m, w));
    semCSTNode_t* fc = columnOf(semLinked(f, w));
    if (!mc || !fc) return false;
    if (s->OuterTin == -1) s->OuterTin = mc->shInstanceNum;
    if (mc->lAid != fc->lAid || mc->shInstanceNum != s->OuterTin) return false;
  }
  return true;
}

// The outer row must pass the filter too, or it would not be a member of the group being counted.
// Suppose a.x is 5 and fails the filter while the filtered group holds only 7: EXISTS is true as 7
// <> 5, yet COUNT(DISTINCT b.x) is 1. Only a top-level AND is searched, so an outer WHERE of a
// single predicate gives no match.
bool filterAppearsInMaster(semSelfSemijoinInfo* s) {
  XLONG* w = semLinked(s->pcMaster, semQUERY_rpWhere);
  if (!w || w[0] != semTAG_AND) return false;
  for (int64_t i = 0; i < w[semPANDN_nItems]; ++i)
    if (filtersAreEqual(s, semLinked(w, semPANDN_rpFirst + i), s->pcFilter)) return true;
  return false;
}

bool isCandidateBlock(const XLONG* q, const XLONG* master) {
  if (!q[semQUERY_rpProj] || !q[semQUERY_rpFrom] || !q[semQUERY_rpWhere]) return false;
  for (XLONG w : {semQUERY_rpOrderBy, semQUERY_rpHaving, semQUERY_rpGroupBy, semQUERY_rpInto, semQUERY_nAggs,
                  semQUERY_nSubqueries, semQUERY_rpTableList, semQUERY_rpVST, semQUERY_rpFetchFirst,
                  semQUERY_bHasGroups, semQUERY_bDistinct})
    if (q[w]) return false;
  // Two instances are expected: the FROM entry with obid 0, whose columns link to the outer row,
  // and the one table the sub-query reads itself.
  if (q[semQUERY_quantifier] != kExists || q[semQUERY_nTinsBlock] != 2) return false;
  if (semLinked(q, semQUERY_rpParentQuery) != master) return false;
  if (semLinked(q, semQUERY_rpFrom)[semTABLE_obid] != 0) return false;
  for (XLONG* p = semLinked(q, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next))
    if (p[semPROJNODE_tag] != semTAG_PROJCON) return false;
  return true;
}

// One predicate of the sub-query's WHERE; false ends the candidacy.
bool notePredicate(semSelfSemijoinInfo* s, XLONG* pred) {
  if (pred[0] != semTAG_PREDEXPR || !allowedOperator(pred[semPREDEXPR_op])) return false;
  const XLONG op = pred[semPREDEXPR_op];
  bool bJoin = false;
  XLONG lAid = -1;
  semCSTNode_t* own = nullptr;
  semCSTNode_t* outerRef = nullptr;
  for (XLONG w : {semPREDEXPR_rpLeftExpr, semPREDEXPR_rpRightExpr}) {
    semCSTNode_t* c = columnOf(semLinked(pred, w));
    if (!c) return false;  // constants and expressions are no part of the pattern
    const XLONG t = c->shInstanceNum;
    if (t == s->AtTin) {
      bJoin = true;
      if (!outerRef) outerRef = c;
      // Word 2 of such a column links to the outer query's own column node, which supplies the
      // real outer instance number.
      auto* outer = reinterpret_cast<semCSTNode_t*>(semLinked(reinterpret_cast<XLONG*>(c), 2));
      if (!outer || outer->tag != semTAG_CSL) return false;
      if (s->OuterTin == -1) s->OuterTin = outer->shInstanceNum;
      if (outer->shInstanceNum != s->OuterTin) return false;
    } else {
      if (s->Tin == -1) s->Tin = t;
      if (t != s->Tin) return false;
      if (!own) own = c;
    }
    if (lAid == -1) lAid = c->lAid;
    // Both sides of a join must be the same column: b.k = a.k passes, b.k = a.j does not. A filter
    // is exempt, since bJoin stays false for it.
    if (bJoin && c->lAid != lAid) return false;
  }
  if (bJoin) {
    // A join compares the sub-query's own column with the same outer one.
    if (!own || !outerRef) return false;
    if (op == NECOMP && !s->pcNeJoin) {
      s->pcNeJoin = pred;
      s->pcNeCol = own;
      s->pcNeColAt = outerRef;
      return true;
    }
    if (op == EQCOMP && !s->pcEqJoin) {
      s->pcEqJoin = pred;
      s->pcEqCol = own;
      return true;
    }
    return false;
  }
  if (s->pcFilter) return false;
  s->pcFilter = pred;
  return filterAppearsInMaster(s);
}

bool rewrite(envblock* envptr, semSelfSemijoinInfo* s, MOB Mob) {
  XLONG* q = s->pcQuery;
  XLONG* where = semLinked(q, semQUERY_rpWhere);
  if (where[0] != semTAG_AND) return false;
  const int64_t n = where[semPANDN_nItems];
  // Two conjuncts are the two joins, three add the filter; notePredicate refuses a repeated kind.
  if (n < 2 || n > 3) return false;
  for (int64_t i = 0; i < n; ++i)
    if (!notePredicate(s, semLinked(where, semPANDN_rpFirst + i))) return false;
  // All tests come before the first change to the tree, so a false return leaves the sub-query as
  // it was.
  if (!s->pcEqJoin || !s->pcNeJoin) return false;
  // For an outer row whose x is NULL every <> is unknown and EXISTS false,
  // while the grouped form would still find two distinct values: a nullable
  // x gets the guard of semSelfSemijoinNullGuard.
  const bool nullable = (s->pcNeCol->lFlag & 0x10) != 0;

  // The <> join drops out of WHERE and its node is reused as the HAVING predicate below. The
  // equality stays, tying the group to the outer row's key.
  semSetLink(where, semPANDN_rpFirst, s->pcEqJoin);
  if (s->pcFilter) semSetLink(where, semPANDN_rpFirst + 1, s->pcFilter);
  where[semPANDN_nItems] = s->pcFilter ? 2 : 1;

  auto* g = static_cast<XLONG*>(mobAlloc(envptr, Mob, semGROUPBYCOL_Size * 8));
  for (int64_t i = 0; i < semGROUPBYCOL_Size; ++i) g[i] = 0;
  semSetLink(g, semGROUPBY_rpCST, s->pcEqCol);
  g[semGROUPBY_colSpecd] = semTAG_PCOL;
  semSetLink(q, semQUERY_rpGroupBy, g);
  s->pcEqCol->lFlag |= 8;
  ++s->pcEqCol->iNumRef;

  semResult_t arg{static_cast<WdbDataType>(s->pcNeCol->stype), semRESULT_COLUMN,
                  reinterpret_cast<XLONG*>(s->pcNeCol)};
  XLONG* agg = semInsertAggSym(envptr, semCNTDSTNCTFUN, unsignedT, &arg, q, Mob);
  XLONG* one = nullptr;
  const int32_t kOne = 1;
  arithMakeConstNode(envptr, &one, &kOne, false, integerT, Mob);

  // The comparison's two expression headers are kept and only their contents swapped, turning b.x
  // <> a.x into COUNT(DISTINCT b.x) > 1. For x values 1, 1, 2 under one key the count is 2 and
  // each row has a differing partner; for 1, 1 it is 1 and none has.
  XLONG* left = semLinked(s->pcNeJoin, semPREDEXPR_rpLeftExpr);
  XLONG* right = semLinked(s->pcNeJoin, semPREDEXPR_rpRightExpr);
  XASSERT(left[0] == semTAG_PSM_EXPR && right[0] == semTAG_PSM_EXPR);
  semSetLink(left, semPSM_EXPR_rpExpr, agg);
  semSetLink(right, semPSM_EXPR_rpExpr, one);
  s->pcNeJoin[semPREDEXPR_op] = GTCOMP;
  semSetLink(q, semQUERY_rpHaving, s->pcNeJoin);

  s->pcNeCol->lFlag = (s->pcNeCol->lFlag | 4) & ~XLONG{2};
  --s->pcNeColAt->iNumRef;
  q[semQUERY_AggFlags] |= 1;
  q[semQUERY_nAggsBlock] = 1;
  if (nullable) semSelfSemijoinNullGuard(envptr, q, s->pcNeColAt, Mob);
  return true;
}

}  // namespace

bool semOptSelfSemijoin(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  XASSERT(pcQuery[semQUERY_bOptimizerForm] == 0);
  bool bDidAnything = false;
  // Only blocks whose parent is pcQuery pass isCandidateBlock; a sub-query nested deeper is
  // skipped here.
  for (XLONG* sub = semLinked(pcQuery, semQUERY_rpQSL); sub; sub = semLinked(sub, semQUERY_rpQSL)) {
    if (sub == pcQuery || !isCandidateBlock(sub, pcQuery)) continue;
    semSelfSemijoinInfo s{pcQuery, sub};
    s.AtTin = semLinked(sub, semQUERY_rpFrom)[semTABLE_tin];
    if (rewrite(envptr, &s, Mob)) bDidAnything = true;
  }
  return bDidAnything;
}
