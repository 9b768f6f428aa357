// A block over a nested UNION ALL: the union and every member narrowed to
// the columns the block uses, the block's column symbols of that table
// renumbered to the positions left.
#include <cstddef>

#include "server/jastrel/sem/semopt.h"
#include "server/jastrel/sem/semoptint.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using semoptint::colOf;
using semoptint::eachMember;
using semoptint::isUnionNode;
using semoptint::linked;
using semoptint::nextCol;
using semoptint::nodeOf;
using semoptint::outerOf;
using semoptint::setLink;

// Cuts the columns a block never uses out of its nested UNION ALL tables. For each such table the
// entry point checks the grouping against the partitioning key, may fold the groups, gathers the
// used column symbols sorted by position, squeezes the projection lists of the union and its
// members, and finally renumbers the symbols. The order matters: squeezing reads the old positions
// from the same sColId field that the last step overwrites.
constexpr XLONG kNested = 156, kUnionAll = 333, kGroupByCol = 2107, kMetaRef = 139, kProjCol = 2124, kColumn = 2167;

struct NestedRefsInfo {
  envblock* envptr;
  MOB Mob;
  int64_t tin;
  LinkedList_t* list;
};

// Pre-order callback collecting the symbols of instance tin that the block itself refers to. It
// stops at the symbol lists, so that merely being declared does not count as a use. Sub-queries
// are not entered either; BuildColListForTin finds their correlated uses through the outer links.
semWalkDir_t FindNestedUnionRefs(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                                 XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<NestedRefsInfo*>(pInfo);
  switch (eType) {
    case semCSL:
    case semCSTNODE: {
      auto* c = reinterpret_cast<semCSTNode_t*>(pcNode);
      if (c->shInstanceNum == s->tin) {
        InsertColListRef(s->envptr, &s->list, s->Mob, c);
        // Counted on every visit, even if the list already holds the column, so iNumRef can exceed
        // one for a single list entry.
        ++c->iNumRef;
      }
      return semContinue;
    }
    case semCOLUMN_SYMBOL_LIST:
    case semQUERY_SYMBOL_LIST:
    case semSUBQUERYEXPR:
    case semUNION:
    case semNESTEDTABLE:
      return semStopDescent;
    default:
      return semContinue;
  }
}

// The columns of instance tin the block uses, itself or through correlated
// sub-queries; never empty, so that every member keeps one field.
LinkedList_t* BuildColListForTin(envblock* envptr, XLONG* pcQuery, MOB Mob, semCSTNode_t* pCSL, int64_t tin) {
  // Counts start afresh because the walk and the correlation pass below both add to them. A symbol
  // with flag 0x80 starts at 1 but does not enter the list for that alone.
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c))
    if (c->shInstanceNum == tin) c->iNumRef = (c->lFlag & 0x80) ? 1 : 0;
  NestedRefsInfo s{envptr, Mob, tin, nullptr};
  semWalkTree(envptr, reinterpret_cast<char*>(pcQuery), semQUERY, FindNestedUnionRefs, &s, semPreOrder,
              semRelativePtr, nullptr);
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c)) {
    if (!outerOf(c)) continue;
    semCSTNode_t* at = c;
    // Correlation may span several query levels, so the chain is followed to its outermost symbol,
    // stepping through a meta reference to the column behind it. Only that last symbol's instance
    // decides whether tin is used.
    while (XLONG* outer = outerOf(at)) {
      if (outer[0] == kMetaRef) outer = linked(outer, semMETAREF_rpCol);
      if (!outer) break;
      at = colOf(outer);
    }
    if (at != c && at->shInstanceNum == tin) {
      InsertColListRef(envptr, &s.list, Mob, at);
      ++at->iNumRef;
    }
  }
  auto* block = colOf(linked(pcQuery, semQUERY_rpCSLBlock));
  if (s.list) {
    // The block's own symbol link must not stay on a column about to be dropped, so it moves to
    // the lowest kept position.
    if (block && block->shInstanceNum == tin) setLink(pcQuery, semQUERY_rpCSLBlock, s.list->pcPtr);
    return s.list;
  }
  // Nothing is used, as may happen with a bare count, so one symbol is chosen to keep. The first
  // one flagged 0x80 decides: if its successor belongs to tin too, the block's symbol or else that
  // successor is taken, otherwise the flagged one itself. Without a flagged symbol the first of
  // tin serves.
  semCSTNode_t* keep = nullptr;
  semCSTNode_t* first = nullptr;
  for (semCSTNode_t* c = pCSL; c; c = nextCol(c)) {
    if (c->shInstanceNum != tin) continue;
    if (!first) first = c;
    if (!(c->lFlag & 0x80)) continue;
    semCSTNode_t* after = nextCol(c);
    if (after && after->shInstanceNum == tin)
      keep = block && block->shInstanceNum == tin ? block : after;
    else
      keep = c;
    break;
  }
  if (!keep) keep = first;
  if (keep) {
    InsertColListRef(envptr, &s.list, Mob, keep);
    ++keep->iNumRef;
  }
  return s.list;
}

// Keeps the listed positions of one projection list; a positional group
// entry behind a dropped field moves up with its field. The fields kept.
XLONG SqueezeProjList(XLONG* pcHolder, XLONG word, XLONG* pcGroupList, const LinkedList_t* pstList) {
  XLONG* p = linked(pcHolder, word);
  XLONG pos = 1, k = 0;
  XLONG* last = nullptr;
  for (const LinkedList_t* e = pstList; e && p; e = e->next) {
    ++k;
    const XLONG want = static_cast<const semCSTNode_t*>(e->pcPtr)->sColId;
    while (p && pos < want) {
      // Entries were already lowered for earlier drops, so they compare with k, not pos. In the
      // example a group entry 4 becomes 3 when a goes (k = 1) and 2 when c goes (k = 2).
      for (XLONG* g = pcGroupList; g; g = linked(g, semGROUPBY_next))
        if (g[semGROUPBY_colSpecd] != kGroupByCol && g[semGROUPBY_projPos] > k) --g[semGROUPBY_projPos];
      p = linked(p, semPROJNODE_next);
      ++pos;
    }
    if (!p) break;
    if (last)
      setLink(last, semPROJNODE_next, p);
    else if (pos > 1)
      setLink(pcHolder, word, p);
    last = p;
    p = linked(p, semPROJNODE_next);
    ++pos;
  }
  // Fields behind the last wanted one are cut off together; no kept group position lies beyond
  // them.
  if (last) last[semPROJNODE_next] = 0;
  return k;
}

// Narrows the union and its members to the listed columns; true when a
// member's projection became shorter.
bool semOptUnionAll(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, LinkedList_t* pstList, MOB Mob) {
  // The union's own list has no group entries to adjust. Its shortening is not reported; only that
  // of a member is.
  SqueezeProjList(pcUnion, semUNION_rpProj, nullptr, pstList);
  bool narrowed = false;
  eachMember(pcUnion, pcQuery, [&](XLONG* m, XLONG) {
    if (isUnionNode(m)) {
      if (m[semUNION_op] != kUnionAll) assert_warn("GET_TAG(pcSubOrd) != UNION");
      // A union within the union has the same column positions, so the same list applies
      // unchanged.
      if (semOptUnionAll(envptr, m, pcQuery, pstList, Mob)) narrowed = true;
      return true;
    }
    const XLONG kept = SqueezeProjList(m, semQUERY_rpProj, linked(m, semQUERY_rpGroupBy), pstList);
    if (kept < m[semQUERY_nProjFields]) {
      m[semQUERY_nProjFields] = kept;
      narrowed = true;
    }
    return true;
  });
  return narrowed;
}

}  // namespace

bool ChkDistinctPartn(envblock* envptr, semCSTNode_t* pCol, XLONG* pcNestQuery) {
  const int64_t view = pcNestQuery[semQUERY_subjectTableId];
  return pCol && view != 0 && CheckPartnKeyCol(envptr, nodeOf(pCol), view, pCol->shInstanceNum, nullptr);
}

// One matching group column is enough, since further columns only split the groups more finely. A
// positional entry is looked up in the projection and counts only if that field is a plain column.
bool IsGroupByPartnKey(envblock* envptr, XLONG* pcQuery, XLONG* pcNestQuery) {
  for (XLONG* g = linked(pcQuery, semQUERY_rpGroupBy); g; g = linked(g, semGROUPBY_next)) {
    XLONG* col = nullptr;
    if (g[semGROUPBY_colSpecd] == kGroupByCol) {
      col = linked(g, semGROUPBY_rpCST);
    } else if (XLONG* f = GetProjItem(linked(pcQuery, semQUERY_rpProj), g[semGROUPBY_projPos]);
               f && f[semPROJNODE_tag] == kProjCol) {
      col = linked(f, semPROJNODE_rpArg);
    }
    if (col && col[0] == kColumn && ChkDistinctPartn(envptr, colOf(col), pcNestQuery)) return true;
  }
  return false;
}

// Keeps the list ascending by sColId without duplicates: inserting 5, 2, 5 leaves 2, 5.
// SqueezeProjList relies on this order. Only sColId is compared, so a list must hold symbols of
// one instance.
void InsertColListRef(envblock* envptr, LinkedList_t** ppList, MOB Mob, semCSTNode_t* pCol) {
  LinkedList_t** at = ppList;
  while (*at && static_cast<semCSTNode_t*>((*at)->pcPtr)->sColId < pCol->sColId) at = &(*at)->next;
  if (*at && static_cast<semCSTNode_t*>((*at)->pcPtr)->sColId == pCol->sColId) return;
  auto* e = static_cast<LinkedList_t*>(mobAlloc(envptr, Mob, sizeof(LinkedList_t)));
  e->pcPtr = pCol;
  e->next = *at;
  *at = e;
}

bool semOptNestedUnionAll(envblock* envptr, XLONG* pcQuery, MOB Mob, semCSTNode_t* pCSL) {
  if (!pcQuery[semQUERY_rpProj]) return false;
  bool narrowed = false;
  for (XLONG* meta = linked(pcQuery, semQUERY_rpFirstMetaTable); meta; meta = linked(meta, semMETATABLE_next)) {
    if (meta[0] != kNested) continue;
    const int64_t tin = meta[semMETATABLE_tin];
    XLONG* nest = linked(meta, semNESTEDTABLE_rpQuery);
    XLONG* un = nest ? linked(nest, semQUERY_rpUnionExpr) : nullptr;
    if (!un || !semChkUnionAll(envptr, un, nest)) continue;
    if (XTraced(0x1) && !PCI_Enabled)
      XTracePrintf(envptr, "MPP Sem QSN %ld Optimize Nested Table With TIN: %ld\n",
                   static_cast<long>(pcQuery[semQUERY_qsn]), static_cast<long>(tin));
    // Settled before the fold, which takes the answer as an argument.
    const bool byPartnKey = IsGroupByPartnKey(envptr, pcQuery, nest);
    const bool folded = pcQuery[semQUERY_nTinsBlock] == 1 && !pcQuery[semQUERY_rpWhere] &&
                        FoldGroupsToNestedUnions(envptr, Mob, pcQuery, un, nest, pCSL, tin, byPartnKey);
    LinkedList_t* list = BuildColListForTin(envptr, pcQuery, Mob, pCSL, tin);
    // Dropped only after the list is built, so that the walk still meets the columns named in the
    // grouping.
    if (byPartnKey && folded) pcQuery[semQUERY_rpGroupBy] = 0;
    if (semOptUnionAll(envptr, un, nest, list, Mob)) narrowed = true;
    XLONG id = 0;
    // Old positions are no longer needed once all members are squeezed: symbols at 2, 5, 7 become
    // 1, 2, 3.
    for (LinkedList_t* e = list; e; e = e->next) static_cast<semCSTNode_t*>(e->pcPtr)->sColId = ++id;
  }
  return narrowed;
}
