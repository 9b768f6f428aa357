// HAVING conjuncts without aggregates moved to the WHERE clause, in a
// grouping block only.
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semwalk.h"

using semoptint::isRange;
using semoptint::linked;
using semoptint::newNode;
using semoptint::setLink;

namespace {


struct HasAggInfo {
  envblock* envptr;
  bool bHasCol;
  bool bHasAgg;
};

struct MetaRefInfo {
  envblock* envptr;
  XLONG* pcFrom;
  MOB Mob;
};

}  // namespace

semWalkDir_t ExprHasAgg(char* /*pcNode*/, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                        XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<HasAggInfo*>(pInfo);
  if (eType == semCSL) s->bHasCol = true;
  if (eType == semASL) s->bHasAgg = true;
  return s->bHasAgg ? semStopDescent : semContinue;
}

bool semExprHasAgg(envblock* envptr, XLONG* pcPred) {
  HasAggInfo s{envptr, false, false};
  semWalkTree(envptr, reinterpret_cast<char*>(pcPred), semBOOLEANOP, ExprHasAgg, &s, semPreOrder, semRelativePtr,
              nullptr);
  return s.bHasAgg || !s.bHasCol;
}

semWalkDir_t AddExprMetaRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                             XLONG* pcLink, semOrder_t /*eMode*/, void* pInfo) {
  // A column already under a meta reference keeps it.
  if (eType != semCSL || eParent == semMETAREF || !pcParent || !pcLink) return semContinue;
  auto* s = static_cast<MetaRefInfo*>(pInfo);
  const auto* col = reinterpret_cast<const semCSTNode_t*>(pcNode);
  for (XLONG* t = s->pcFrom; t; t = linked(t, semTABLE_next)) {
    if (t[semTABLE_tin] != col->shInstanceNum) continue;
    if (XLONG* meta = linked(t, semTABLE_rpMetaRef)) {
      XLONG* m = newNode(s->envptr, s->Mob, semMETAREF_Size);
      m[semMETAREF_tag] = semTAG_METAREF;
      setLink(m, semMETAREF_rpCol, pcNode);
      setLink(m, semMETAREF_rpTable, meta);
      *pcLink = semLinkWord(pcParent, m, semRelativePtr, nullptr);
    }
    break;
  }
  return semContinue;
}

void semAddExprMetaRefs(envblock* envptr, XLONG* pcWhere, XLONG* pcFrom, MOB Mob) {
  MetaRefInfo s{envptr, pcFrom, Mob};
  semWalkTree(envptr, reinterpret_cast<char*>(pcWhere), semBOOLEANOP, AddExprMetaRefs, &s, semPreOrder,
              semRelativePtr, nullptr);
}


void semHavingToWhere(envblock* envptr, XLONG* pcQuery, MOB Mob) {
  // Only a grouping block: without GROUP BY the block is one group even over
  // no rows, and a HAVING that removes it must still leave the aggregates of
  // an empty group to nobody; moving its conjuncts would turn them into
  // aggregates over no rows.
  XLONG* having = linked(pcQuery, semQUERY_rpHaving);
  if (!having || pcQuery[semQUERY_rpGroupBy] == 0) return;
  NodeInfo_t* list = buildNodeList(envptr, having, nullptr, Mob, 1);
  NodeInfo_t* kept = nullptr;
  NodeInfo_t* keptTail = nullptr;
  NodeInfo_t* moved = nullptr;
  for (NodeInfo_t* e = list; e;) {
    NodeInfo_t* next = e->TopLevelNext;
    if (!isRange(e) && semExprHasAgg(envptr, e->left)) {
      e->TopLevelNext = nullptr;
      (keptTail ? keptTail->TopLevelNext : kept) = e;
      keptTail = e;
    } else {
      e->TopLevelNext = moved;
      moved = e;
    }
    e = next;
  }
  if (moved) {
    XLONG* pred = semRebuildNodeList(envptr, moved, Mob);
    semAddExprMetaRefs(envptr, pred, linked(pcQuery, semQUERY_rpFrom), Mob);
    if (XLONG* where = linked(pcQuery, semQUERY_rpWhere)) {
      XLONG* both = newNode(envptr, Mob, semPANDN_rpFirst + 2);
      both[semPANDN_tag] = semTAG_AND;
      both[semPANDN_nItems] = 2;
      setLink(both, semPANDN_rpFirst, where);
      setLink(both, semPANDN_rpFirst + 1, pred);
      pred = both;
    }
    setLink(pcQuery, semQUERY_rpWhere, pred);
    setLink(pcQuery, semQUERY_rpHaving, semRebuildNodeList(envptr, kept, Mob));
  }
}
