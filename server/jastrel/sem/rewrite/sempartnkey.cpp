// Partition keys: whether a block joins a partitioned view on its partition
// columns (catalog query 5597), so that the join can run member by member.
#include <cstddef>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/heap.h"

using semoptint::colOf;
using semoptint::isRange;
using semoptint::linked;

namespace {
constexpr int64_t kPartitionColsQuery = 5597;
constexpr XLONG kNullEq = 24;

// A partition column of the view at position colno (query 5597).
bool isPartitionColumn(envblock* env, int64_t view, int64_t colno) {
  // The query takes its parameters by address, so both arguments are copied into locals.
  int64_t v = view, c = colno, partition = 0;
  // Only the call's return value decides; what it stores in partition is not read.
  return catRunQuery(env, kPartitionColsQuery, 2, static_cast<unsigned>(integerT), &v, 8,
                     static_cast<unsigned>(integerT), &c, 8, 1, static_cast<unsigned>(integerT), &partition, 8) != 0;
}
}  // namespace

// True when the expression, bare or inside one PSM wrapper, is a column that resolves to a
// partition column of the view or of the nested table in pcMeta. A null expression gives false.
bool CheckPartnKeyCol(envblock* envptr, XLONG* pcExpr, int64_t ViewId, int64_t tin, XLONG* pcMeta) {
  XLONG* e = pcExpr && pcExpr[0] == semTAG_PSM_EXPR ? linked(pcExpr, semPSM_EXPR_rpExpr) : pcExpr;
  if (!e || e[0] != semTAG_CSL) return false;
  // Follows the outer links to their end, since the instance and column id tested below must be
  // those of the last column. A METAREF on the way is replaced by the column it refers to.
  for (XLONG* outer = linked(e, offsetof(semCSTNode_t, rpOuterCol) / 8); outer;
       outer = linked(e, offsetof(semCSTNode_t, rpOuterCol) / 8)) {
    e = outer[0] == semTAG_METAREF ? linked(outer, semMETAREF_rpCol) : outer;
    if (!e || e[0] != semTAG_CSL) return false;
  }
  const auto* col = colOf(e);
  int64_t view = 0;
  // With tin 3, a column of instance 3 is looked up in ViewId. One of instance 5 needs a nested
  // table pcMeta whose tin is 5; otherwise view stays 0 and no query runs.
  if (col->shInstanceNum == tin)
    view = ViewId;
  else if (pcMeta && col->shInstanceNum == pcMeta[semMETATABLE_tin] && pcMeta[0] == semTAG_NESTEDTABLE)
    view = linked(pcMeta, semNESTEDTABLE_rpQuery)[semQUERY_subjectTableId];
  return view > 0 && isPartitionColumn(envptr, view, col->sColId);
}

// One top-level conjunct with a partition column on both sides is enough.
bool CheckPartnJoin(envblock* envptr, int64_t ViewId, int64_t tin, XLONG* pcMeta, XLONG* pcQuery) {
  XLONG* where = linked(pcQuery, semQUERY_rpWhere);
  if (!where) return false;
  MOB scratch = mobInstantiate(envptr, 0x3000, 1536, x_CallHeap);
  // Frees the scratch heap on every return, including those inside the loop that still walks the
  // list built with it.
  struct Release {
    envblock* env;
    MOB mob;
    ~Release() { mobFree(env, mob, false); }
  } release{envptr, scratch};
  XLONG* master = linked(pcQuery, semQUERY_rpMaster);
  if (!master) master = pcQuery;
  for (NodeInfo_t* e = buildNodeList(envptr, where, nullptr, scratch, 1); e; e = e->TopLevelNext) {
    if (isRange(e) || e->left[0] != semTAG_PREDEXPR) continue;
    const XLONG op = e->left[semPREDEXPR_op];
    if (op != EQCOMP && op != kNullEq) continue;
    if (op == kNullEq) {
      const XLONG* first = linked(pcQuery, semQUERY_rpFrom);
      const XLONG firstTin = first ? first[semTABLE_tin] : -1;
      int64_t count = 0;
      for (auto* c = reinterpret_cast<semCSTNode_t*>(linked(master, semQUERY_rpCSL)); c;
           c = colOf(linked(reinterpret_cast<XLONG*>(c), offsetof(semCSTNode_t, rpNext) / 8))) {
        if (c->shInstanceNum != firstTin || !(c->lFlag & 0x80) || c->iNumRef > 1) continue;
        ++count;
        c = colOf(linked(reinterpret_cast<XLONG*>(c), offsetof(semCSTNode_t, rpNext) / 8));
        if (!c) break;
      }
      // This ends the whole check, so later conjuncts are not tried, while an earlier match has
      // already returned true.
      if (count > 1) return false;
    }
    if (CheckPartnKeyCol(envptr, linked(e->left, semPREDEXPR_rpLeftExpr), ViewId, tin, pcMeta) &&
        CheckPartnKeyCol(envptr, linked(e->left, semPREDEXPR_rpRightExpr), ViewId, tin, pcMeta))
      return true;
  }
  return false;
}
