// Link nodes over derived tables: the derived query emitted as a block of
// its own, each result column carried into the words the enclosing block
// reads the derived table through.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;

namespace {

// The per-block arrays a block emission replaces: the derived query gets
// none of the enclosing block's, and its own are freed after the link.
void handOver(optPlanInfo_t* st) {
  st->pastExprCols = nullptr;
  st->palPressAttOff = nullptr;
  st->pastGrpByCols = nullptr;
  st->pDupExprCols = nullptr;
}

void freeArrays(envblock* env, optPlanInfo_t* st) {
  for (void* p : {static_cast<void*>(st->pastExprCols), static_cast<void*>(st->palPressAttOff),
                  static_cast<void*>(st->pastGrpByCols), static_cast<void*>(st->pDupExprCols)})
    if (p) hpFree(env, x_CallHeap, p);
  handOver(st);
}

}  // namespace

int64_t ProcessLink(envblock* env, optPlanInfo_t* st, QEP_t* pstChild, NestTabLinkInfo_t* pstLink) {
  // A derived table neither reads nor leaves the enclosing block's state,
  // nor inherits its grouping.
  optPlanInfo_t kept{};
  SavePlanInfo(&kept, st);
  const TIN keptOuter = st->sOuterGroupTin;
  st->sOuterGroupTin = -1;
  handOver(st);

  const TableInfo_t& t = st->astTables[pstLink->sTin];
  const auto* meta = static_cast<const MetaTabInfo_t*>(t.pvData);
  char* pcSem = pstLink->pcQuery;
  const int64_t n = pstLink->sNumCols;
  const int64_t size = 48 * n + 48;
  const optNode node = optBeginNode(env, st, QEP_OP_LINK, size);
  int64_t* w = node.pw;
  *w++ = n;
  *w++ = EmitStateObj(env, st, QEP_OP_LINK, {.n = n});
  const int64_t state = st->lCompileState;
  char* u = linked(pcSem, semQUERY_rpUnionExpr);
  *w++ = u ? EmitNunion(env, st, pstChild, u, pcSem) : EmitNqry(env, st, pstChild, pcSem, 0);
  st->lCompileState = state;
  *w++ = meta ? meta->lDuplOff : 0;

  char* proj = meta && meta->pcProjList ? meta->pcProjList
                                        : (u ? linked(u, semUNION_rpProj) : linked(pcSem, semQUERY_rpProj));
  for (int64_t i = 0; i < n; i++) {
    const int64_t csn = t.csnStart + i;
    semCST_t& col = st->astColSymTab[csn];
    char* item = reinterpret_cast<char*>(GetProjItem(reinterpret_cast<const XLONG*>(proj), col.sColId));
    int64_t flags = 0;
    int64_t index = 0;
    XASSERT(item != nullptr && "0");
    if (item) optResultItemKind(item, col.sColId - 1, &flags, &index);
    XASSERT(flags != 0 && "0");
    optNcol from{};
    if (item) GetNProjCol(env, st, opt::word(item, semPROJNODE_tag), index, &from, 0);
    col.sRefs++;
    optNcol view{};
    optGetMapColRef(env, st, csn, &view);
    *w++ = flags;
    *w++ = from.lAtt;
    *w++ = from.lSel;
    *w++ = view.lAtt;
    *w++ = view.lSel;
    *w++ = view.lDomId;
  }
  XASSERT(reinterpret_cast<char*>(w) - node.m->aData == size);
  freeArrays(env, st);
  SavePlanInfo(st, &kept);
  st->sOuterGroupTin = keptOuter;
  return node.off;
}
