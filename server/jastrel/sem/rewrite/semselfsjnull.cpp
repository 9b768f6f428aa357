// The self-semijoin rewrite over a nullable <> column. For an outer row a
// whose x is NULL, b.x <> a.x is unknown for every b, so EXISTS (... b.k =
// a.k AND b.x <> a.x ...) is false; the grouped form alone would still find
// a key group of two distinct values. The guard a.x IS NOT NULL, a conjunct
// of the grouped sub-query over its outer reference, leaves such a row no
// group: EXISTS false, NOT EXISTS true, in any context. NULLs among the b.x
// need nothing: COUNT(DISTINCT b.x) counts the values that are not NULL,
// and a (whose x is then not NULL) stands in its own group, so more than one
// counted value is exactly some b.x other than a.x.
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"

namespace {

using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;

// Result flags of the leaves, as analysis gives them: a column reference, NULL.
constexpr int64_t kColumnLeaf = 0x22, kNullLeaf = 0x21;

}  // namespace

void semSelfSemijoinNullGuard(envblock* envptr, XLONG* pcSubquery, semCSTNode_t* pcOuterRef, MOB Mob) {
  XLONG* where = linked(pcSubquery, semQUERY_rpWhere);
  XASSERT(where && where[0] == semTAG_AND && where[semPANDN_nItems] >= 1 && where[semPANDN_nItems] <= 2);
  const XLONG bytes = (semPconSize(nullT) + 7) & ~XLONG{7};
  XLONG* null = newNode(envptr, Mob, bytes / 8);
  null[semPCON_tag] = semTAG_PCON;
  null[semPCON_type] = nullT;
  null[semPCON_isnull] = 1;
  XLONG* p = newNode(envptr, Mob, semPREDEXPR_Size);
  p[semPREDEXPR_tag] = semTAG_PREDEXPR;
  p[semPREDEXPR_op] = NULLNECOMP;
  semResult_t c{static_cast<WdbDataType>(pcOuterRef->stype), kColumnLeaf, reinterpret_cast<XLONG*>(pcOuterRef)};
  semResult_t n{nullT, kNullLeaf, null};
  semFunctionResult(envptr, NULLNECOMP, p, nullptr, &c, &n, nullptr);
  setLink(p, semPREDEXPR_rpLeftExpr, semWrapInPsmExpr(envptr, Mob, &c));
  setLink(p, semPREDEXPR_rpRightExpr, semWrapInPsmExpr(envptr, Mob, &n));
  ++pcOuterRef->iNumRef;
  // The <> join that left the WHERE made room: the guard follows the = join.
  const XLONG items = where[semPANDN_nItems];
  if (items == 2) setLink(where, semPANDN_rpFirst + 2, linked(where, semPANDN_rpFirst + 1));
  setLink(where, semPANDN_rpFirst + 1, p);
  where[semPANDN_nItems] = items + 1;
}
