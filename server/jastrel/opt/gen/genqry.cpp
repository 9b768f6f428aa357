// One query block: the plan below grouping, grouping, HAVING or the part
// after grouping, one entry per result column and the trailing sub-nodes.
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;
using opt::words;

namespace {

// Builds the node for one query block and looks for grouping in its plan. EmitNqry swaps in fresh
// per-block state, emits the plan below, then grouping, then HAVING or a join above the grouping,
// and has resultItem fill one entry per result column before the trailing sub-nodes follow. The
// phases share the plan state: later ones read offsets, column references and the multi-operation
// phase left by earlier ones, so their order matters. The enclosing block's saved fields are put
// back at the end.
constexpr int64_t kWord = 8;
constexpr int64_t kQexists = 1195;
constexpr int64_t kSpecialColumn = 0x800;
constexpr int64_t kAggInPlace = 0x1;
constexpr int64_t kSemSpecialExpr = 29;
constexpr int64_t kSemSpecialRes = 25;
// A block that groups without a GROUP BY list of its own.
char* const kGroupMarker = reinterpret_cast<char*>(1);

int64_t newWord(envblock* env, optPlanInfo_t* st) { return psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord); }

// A count of 0 still allocates one element, so the result can be told from an absent array. The
// bytes are zeroed without running constructors, which suits plain data only.
template <class T>
T* cleared(envblock* env, int64_t n) {
  const int64_t bytes = (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(T));
  auto* p = static_cast<T*>(hpAlloc(env, x_CallHeap, bytes));
  memset(static_cast<void*>(p), 0, static_cast<size_t>(bytes));
  return p;
}

// The block's per-block arrays belong to the call heap until the next block
// of the statement replaces them.
template <class T>
void replace(envblock* env, T** slot, T* with) {
  // The marker is address 1 and not heap memory, so it must never reach hpFree.
  if (*slot && reinterpret_cast<char*>(*slot) != kGroupMarker) hpFree(env, x_CallHeap, *slot);
  *slot = with;
}

int64_t domainOf(envblock* env, const char* item, int64_t type) {
  const int64_t dom = word(item, semPROJNODE_domain);
  return dom ? dom : static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(type)));
}

bool groups(const optPlanInfo_t* st) { return st->pcGroup || word(st->pcSem, semQUERY_bHasGroups); }

struct Entry {
  int64_t flags = 0;
  int64_t resOff = 0;
  int64_t exprOff = 0;
  int64_t conOff = 0;
};

// Fills the reference and entry of one result item; returns the reference
// the entry's words come from.
optNcol* resultItem(envblock* env, optPlanInfo_t* st, char* item, optNcol* local, Entry* e) {
  const int64_t tag = word(item, semPROJNODE_tag);
  const int64_t arg = word(item, semPROJNODE_rpArg);
  const int64_t pos = word(item, semPROJNODE_compiler);
  const bool postJoin = word(item, semPROJNODE_postGrpJoin) != 0;
  switch (tag) {
    case semTAG_PROJEXPR: {
      optNcol* c = &st->pastExprCols[pos];
      if (optProjIsCon(reinterpret_cast<const XLONG*>(item))) {
        if (!postJoin) {
          GetNProjCol(env, st, semTAG_PROJCON, pos, c, 1);
          c->lType = word(item, semPROJNODE_type);
          c->lDomId = domainOf(env, item, c->lType);
        }
        e->exprOff = EmitExprTree(env, st, linked(item, semPROJNODE_rpArg));
        e->resOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, qepValueSlotSize(c->lType) + 2);
        // Single-valued and evaluated at fetch into its thread buffer: the
        // executor evaluates the tree only under 0x8, and without it would
        // read the value at the buffer's offset in the data segment.
        e->flags = 0x1 | 0x8;
        return c;
      }
      // An offset of 0 means no earlier phase built this expression, which is why pastExprCols is
      // cleared per block. A built one is looked up again only when the block has a grouping list
      // or marker.
      if (c->lAtt == 0) {
        const bool g = groups(st);
        if (g) {
          // Under these settings GetNcol reads base columns and CASE values per group; with
          // HAVING, columns also take the block's selection. They must be reset after the call, or
          // the next item's columns would be mapped the same way.
          st->bMapCaseExpr = 1;
          if (st->pcHaving) st->plExprSel = &st->lQrySelOff;
          st->bMapGroupCols = 1;
        }
        GetNcol(env, st, linked(item, semPROJNODE_rpArg), c);
        c->lType = word(item, semPROJNODE_type);
        if (g) {
          st->bMapCaseExpr = 0;
          st->plExprSel = nullptr;
          st->bMapGroupCols = 0;
          c->lSel = st->lQrySelOff;
        }
      } else if (st->pcGroup) {
        GetNProjCol(env, st, semTAG_PROJEXPR, pos, c, 1);
      }
      e->flags = 0x8;
      return c;
    }
    case semTAG_OPT_PROJAGG: {
      optAST_t& a = st->astAggTab[arg];
      if (st->pcGroup && a.lParmType == semTAG_PCOL && AllowInPlaceGroup(env, st, nullptr, a.lParm, false))
        a.lFlags |= kAggInPlace;
      GetNProjCol(env, st, semTAG_OPT_PROJAGG, arg, local, 1);
      e->flags = 0x8;
      return local;
    }
    case semTAG_PROJEXPR_AGG: {
      optNcol* c = &st->pastExprCols[pos];
      // The value is taken as already built; just the row selection changes, to the current one of
      // the table holding it.
      if (postJoin) {
        c->lSel = st->astTables[c->sTin].lCurSel;
      } else {
        if (st->pcHaving) st->plExprSel = &st->lQrySelOff;
        st->bMapGroupCols = 1;
        GetNcol(env, st, linked(item, semPROJNODE_rpArg), c);
        st->plExprSel = nullptr;
        st->bMapGroupCols = 0;
        c->lType = word(item, semPROJNODE_type);
        c->lSel = st->lQrySelOff;
      }
      e->flags = 0x8;
      return c;
    }
    case semTAG_OPT_PROJCOL: {
      optNcol* c = st->pcGroup ? &st->pastGrpByCols[arg] : local;
      GetNProjCol(env, st, semTAG_OPT_PROJCOL, arg, c, 1);
      e->flags = 0x10;
      if (st->astColSymTab[arg].lFlag & kSpecialColumn) {
        e->exprOff = word(st->pcSem, kSemSpecialExpr);
        e->resOff = word(st->pcSem, kSemSpecialRes);
        e->flags |= 0x40;
      }
      return c;
    }
    case semTAG_PROJCON:
    case semTAG_PROJVAR: {
      optNcol* c = &st->pastExprCols[pos];
      if (!postJoin) {
        GetNProjCol(env, st, tag, pos, c, 1);
        c->lType = word(item, semPROJNODE_type);
        c->lDomId = domainOf(env, item, c->lType);
      }
      if (tag == semTAG_PROJCON) {
        const char* con = linked(item, semPROJNODE_rpArg);
        // The constant's bytes start two words, 16 bytes, into its tree node.
        e->resOff = EmitConstant(env, st, con + 2 * kWord, qepValueSlotSize(c->lType));
        e->flags = 0x1;
      } else {
        const auto* vars = reinterpret_cast<const int64_t*>(st->astVarSymTab);
        // The variable table is read as triples of words and the third is the offset: variable 2
        // reads word 8.
        e->resOff = vars[3 * arg + 2];
        e->flags = 0x5;
      }
      return c;
    }
    default:
      return local;
  }
}

}  // namespace

int64_t EmitNqry(envblock* env, optPlanInfo_t* st, QEP_t* pstTree, char* pcSem, int64_t lSubContext) {
  // These four fields are restored on return, so that an enclosing block finds its own lists and
  // offsets again after a nested one.
  const optMultiInfo_t keptMulti = st->stMultiInfo;
  optColMap* const keptMaps = st->pstMapList;
  char* const keptSem = st->pcSem;
  const int64_t keptRid = st->lQryRidOff;
  st->stMultiInfo = optMultiInfo_t{};
  st->pstMapList = nullptr;
  st->pcSem = pcSem;
  st->lQryRidOff = 0;
  st->sCurQsn = word(pcSem, semQUERY_qsn);

  const int64_t nProj = word(pcSem, semQUERY_nProjFields);
  // A sub-query context yields one column whatever the select list holds, yet pastExprCols below
  // is sized by nProj.
  const int64_t n = lSubContext ? 1 : nProj;
  // Nine words per entry and 20 fixed ones: three columns make 72 * 3 + 160 = 376 bytes. A word
  // added to the node must be counted here.
  const int64_t size = 72 * n + 160;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_QRY;
  m->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_QRY;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = n;
  st->lCompileState = 1;
  *w++ = EmitStateObj(env, st, QEP_OP_QRY, {.n = n});
  *w++ = EmitNode(env, st, pstTree);
  // Raised after EmitNode, so collecting starts with the phases that follow the plan below.
  if (st->bCollectMultiOps) st->stMultiInfo.QueryState = 1;
  st->lQrySelOff = newWord(env, st);
  *w++ = st->lQrySelOff;

  st->pcFetchFirst = linked(pcSem, semQUERY_rpFetchFirst);
  st->bDistinct = word(pcSem, semQUERY_bDistinct);
  // Duplicates cannot change whether a row exists, so DISTINCT is dropped here; with a fetch
  // clause it is kept.
  if (lSubContext == kQexists && !st->pcFetchFirst) st->bDistinct = 0;
  st->pcSample = lSubContext == 0 ? linked(pcSem, semQUERY_rpWithSample) : nullptr;
  st->pcOrderBy = linked(pcSem, semQUERY_rpOrderBy);
  st->pcGroup = linked(pcSem, semQUERY_rpGroupBy);
  if (st->pcGroup || st->sOuterGroupTin != -1) {
    // Cleared so that an entry read before it is written reads zeros.
    replace(env, &st->pastGrpByCols, cleared<optNcol>(env, st->nColumns));
    // Makes later null tests see a grouped block. It is no tree node: test it, never follow it.
    if (!st->pcGroup) st->pcGroup = kGroupMarker;
  }
  st->lDstGrpCidOff = st->lGroupCidOff = st->lGrpPressOff = st->lGrpOrderOff = 0;
  replace(env, &st->pastExprCols, cleared<optNcol>(env, nProj));
  int64_t nDup = 0;
  for (char* d = linked(pcSem, semQUERY_rpExprList); d; d = linked(d, optDUPEXPR_next)) nDup++;
  // GetNcol takes a zero lAtt here as not built yet, so references must not survive from the
  // previous block.
  replace(env, &st->pDupExprCols, nDup ? cleared<optNcol>(env, nDup) : nullptr);
  replace(env, &st->palPressAttOff, cleared<int64_t>(env, nProj));

  char* proj = linked(pcSem, semQUERY_rpProj);
  st->lCompileState = 2;
  *w++ = st->pcGroup ? EmitNgroup(env, st, pstTree, proj, word(pcSem, semQUERY_AggFlags), lSubContext) : 0;
  st->lCompileState = 3;
  // Expressions from here on belong to the grouped phase; GetNcol reuses a shared one only within
  // the state that built it.
  if (st->bCollectMultiOps && groups(st)) st->stMultiInfo.QueryState = 2;
  st->lCompileState = 4;
  st->pcHaving = linked(pcSem, semQUERY_rpHaving);
  int64_t having = st->pcHaving ? EmitNhaving(env, st, pstTree) : 0;

  int64_t pos = 0;
  // Positions are fixed before any reordering, so each item keeps its own slot in pastExprCols
  // whatever order the entries are written in.
  for (char* item = proj; item && pos < n; item = linked(item, semPROJNODE_next), pos++) {
    words(item)[semPROJNODE_compiler] = pos;
    words(item)[semPROJNODE_postGrpJoin] = 0;
  }
  char* order = st->pcGroup && n > 1 ? OrderForInPlace(env, st, proj) : proj;
  bool postGroup = false;
  if (!st->pcHaving) {
    QEP_t* post = nullptr;
    OptFindPostgroup(env, st, pstTree, &post, order, n);
    if (post) {
      // State 0 stops collection: base maps emitted under the join return their own offsets, and
      // the state is not moved to the post-HAVING one below.
      st->stMultiInfo.QueryState = 0;
      having = EmitNode(env, st, post);
      // From here the result items must no longer be read as group values, so every sign that
      // groups() tests is cleared.
      st->pcGroup = nullptr;
      words(pcSem)[semQUERY_bHasGroups] = 0;
      st->sOuterGroupTin = -1;
      postGroup = true;
    }
  }
  *w++ = having;
  st->lCompileState = 5;
  if (st->stMultiInfo.QueryState == 2) st->stMultiInfo.QueryState = POSTHAVING_STATE;

  int64_t convSize = 0;
  bool special = false;
  int64_t done = 0;
  for (char* item = order; item && done < n; item = linked(item, semPROJNODE_next), done++) {
    optNcol local{};
    Entry e;
    optNcol* c = resultItem(env, st, item, &local, &e);
    special = special || (e.flags & 0x40);
    *w++ = e.flags;
    *w++ = c->lType;
    *w++ = c->lDomId;
    *w++ = c->lAtt;
    *w++ = c->lSel;
    *w++ = e.resOff;
    *w++ = e.exprOff;
    if (e.flags & 0x1) {
      // One buffer serves all such columns, so the largest wins: display sizes 11 and 20 give 22
      // bytes.
      const int64_t disp = utlGetDispSize(static_cast<WdbDataType>(c->lType)) + 2;
      if (disp > convSize) convSize = disp;
      e.conOff = newWord(env, st);
      // The entry above already holds the old offset; later readers of pastExprCols get the new
      // word instead.
      c->lAtt = e.conOff;
    }
    *w++ = e.conOff;
    *w++ = c->lSub;
  }
  XCHECK(env, done == n);
  // A list other than the tree's own came from OrderForInPlace and is released once the entries
  // are written.
  if (order && order != proj) hpFree(env, x_CallHeap, order);

  *w++ = postGroup ? EmitPostGroupJoinMap(env, st, proj, n, 0) : 0;
  *w++ = st->bDistinct ? EmitNseldst(env, st, proj, lSubContext) : 0;
  *w++ = st->pcSample ? EmitNsample(env, st, proj, 1) : 0;
  *w++ = st->pcOrderBy ? EmitNorderby(env, st, proj) : 0;
  *w++ = st->pcFetchFirst ? EmitNsample(env, st, proj, 2) : 0;
  *w++ = EmitNsemijoins(env, st, pstTree);
  const int64_t conv = convSize ? psmEmitBuffer(env, st->mobMemSrc, &st->Thread, convSize) : 0;
  *w++ = conv;
  // Every special column, not only the last one processed, reads the
  // block's temporary relation.
  if (st->lQryRidOff == 0 && (conv || special)) st->lQryRidOff = newWord(env, st);
  *w++ = st->lQryRidOff;
  *w++ = EmitNmultiOp(env, st, optMULTI_MAPS, 1);
  *w++ = EmitNmultiOp(env, st, optMULTI_EXPRS, 1);
  *w++ = EmitNmultiOp(env, st, optMULTI_AGGS, 2);
  *w++ = EmitNmultiOp(env, st, optMULTI_EXPRS, 3);

  // Restored this late because the multi-operation calls above still read this block's lists and
  // pcSem.
  st->lQryRidOff = keptRid;
  st->pcSem = keptSem;
  st->pstMapList = keptMaps;
  st->stMultiInfo = keptMulti;
  XCHECK(env, size >= reinterpret_cast<char*>(w) - reinterpret_cast<char*>(m->aData));
  return off;
}

// Finds the group node of this block's plan, or null. The search ends at sub-queries and nested
// links, so grouping beneath them is not reported.
QEP_t* OptFindGroup(envblock* env, optPlanInfo_t* st, QEP_t* n) {
  switch (n->eOpType) {
    case SUBQUERY:
    case optNESTED_LINK:
      return nullptr;
    case TABLE_SCAN:
    case MERGE_JOIN:
    case FILTER:
    case GROUP_NODE:
    case UNION_NODE:
    case optREMOTE_LINK:
    case optMAT_JOIN:
      break;
    default:
      excJump(env->exceptions, excData(env, nullptr, trcOptimizerPlan,
                                       "EmitNode: Corrupted node or previous has bad ptr.", nullptr, nullptr, nullptr));
  }
  const int64_t children = n->eOpType == FILTER ? (n->nChilds > 0 ? 1 : 0) : n->nChilds;
  QEP_t* found = nullptr;
  for (int64_t i = 0; i < children; i++) {
    QEP_t* g = OptFindGroup(env, st, n->apstChildNodes[i]);
    if (!g) continue;
    // The loop goes on after a hit to check that only a union has groups on several branches; the
    // first one found is returned.
    XCHECK(env, !found || n->eOpType == UNION_NODE);
    if (!found) found = g;
  }
  if (n->eOpType == TABLE_SCAN || n->eOpType == GROUP_NODE) XCHECK(env, !found);
  return n->eOpType == GROUP_NODE ? n : found;
}

// Looks for a node above the grouping: for a plain join over a group node it hands back the join,
// for a bare group node null.
void OptFindPostgroup(envblock* env, optPlanInfo_t* st, QEP_t* n, QEP_t** ppstPostGroup, char* pcInPlaceList,
                      int64_t nElems) {
  *ppstPostGroup = nullptr;
  while (n->eOpType == SUBQUERY) n = n->apstChildNodes[0];
  if (n->eOpType == UNION_NODE) return;
  if (n->eOpType == MERGE_JOIN && (static_cast<MergeInfo_t*>(n->Data)->sFlags & qepSEMIJOIN)) return;
  QEP_t* g = OptFindGroup(env, st, n);
  if (!g || g == n) return;
  optPreparePostgroup(env, st, pcInPlaceList, nElems);
  *ppstPostGroup = n;
}

// Only a semi-join at the root, below any sub-query nodes, gets a node here, and not one marked as
// joined before grouping.
int64_t EmitNsemijoins(envblock* env, optPlanInfo_t* st, QEP_t* n) {
  while (n && n->eOpType == SUBQUERY) n = n->nChilds > 0 ? n->apstChildNodes[0] : nullptr;
  if (!n || n->eOpType != MERGE_JOIN) return 0;
  const auto* merge = static_cast<const MergeInfo_t*>(n->Data);
  if (!(merge->sFlags & qepSEMIJOIN) || merge->bPreGroupJoin) return 0;
  return EmitNsemi(env, st, n);
}
