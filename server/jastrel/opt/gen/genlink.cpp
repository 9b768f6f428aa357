// Link nodes over derived tables: the derived query emitted as a block of
// its own, each result column carried into the words the enclosing block
// reads the derived table through. Remote nodes: the SQL text sent over the
// server-to-server connection, a fetch buffer, and where each fetched
// column goes.
#include <cinttypes>
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;

namespace {


constexpr int64_t kTextStatement = 679;  // a remote statement kept as its text
constexpr int64_t kFetchBuffer = 4071;
constexpr int64_t kTraceRemote = 0x1;

[[noreturn]] void cannotExpress(envblock* env) {
  const char* msg = "the remote part of the query cannot be expressed as SQL text";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 0, 0, nullptr, nullptr, 0, msg);
  excJump(env->exceptions, excError(env, -64, msg));
  __builtin_unreachable();
}


}  // namespace

void optHandOverBlockArrays(optPlanInfo_t* st) {
  st->pastExprCols = nullptr;
  st->palPressAttOff = nullptr;
  st->pastGrpByCols = nullptr;
  st->pDupExprCols = nullptr;
}

void optFreeBlockArrays(envblock* env, optPlanInfo_t* st) {
  for (void* p : {static_cast<void*>(st->pastExprCols), static_cast<void*>(st->palPressAttOff),
                  static_cast<void*>(st->pastGrpByCols), static_cast<void*>(st->pDupExprCols)})
    if (p) hpFree(env, x_CallHeap, p);
  optHandOverBlockArrays(st);
}

int64_t ProcessLink(envblock* env, optPlanInfo_t* st, QEP_t* pstChild, NestTabLinkInfo_t* pstLink) {
  // A derived table neither reads nor leaves the enclosing block's state,
  // nor inherits its grouping.
  optPlanInfo_t kept{};
  SavePlanInfo(&kept, st);
  const TIN keptOuter = st->sOuterGroupTin;
  st->sOuterGroupTin = -1;
  optHandOverBlockArrays(st);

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
    XCHECK(env, item != nullptr && "0");
    if (item) optResultItemKind(item, col.sColId - 1, &flags, &index);
    XCHECK(env, flags != 0 && "0");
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
  XCHECK(env, reinterpret_cast<char*>(w) - node.m->aData == size);
  optFreeBlockArrays(env, st);
  SavePlanInfo(st, &kept);
  st->sOuterGroupTin = keptOuter;
  return node.off;
}

int64_t ProcessRemote(envblock* env, optPlanInfo_t* st, RemoteLinkInfo_t* pstRemote) {
  // The text first: a generation that fails leaves no node behind.
  char* def = pstRemote->pcRemoteDef;
  const bool given = opt::word(def, 0) == kTextStatement;
  char* generated = nullptr;
  if (!given) {
    semFedInfo fed{pstRemote->lSrvType, pstRemote->ConnId, -1, -1};
    generated = semBuildSqlStr(env, reinterpret_cast<XLONG*>(def), &fed, false);
  }
  const char* text = given ? linked(def, semQUERY_pszText) : generated;
  // The generator gives no text for a part it cannot express (an ORDER BY
  // without FETCH FIRST, say): the statement fails, the server goes on.
  if (!text) cannotExpress(env);
  if ((xTraceLevel & kTraceRemote) && !xSuppressTrace)
    XTraceStmtPrintf(env, "Compiling Remote Table: %" PRId64 "\n    %s\n", pstRemote->TableId[0], text);
  const int64_t sql = EmitConstant(env, st, text, static_cast<int64_t>(strlen(text)) + 1);
  if (generated) hpFree(env, x_CallHeap, generated);

  const int64_t n = pstRemote->sCsnNum > 0 ? pstRemote->sCsnNum : 1;
  const int64_t size = 56 * n + 56;
  const optNode node = optBeginNode(env, st, QEP_OP_REMOTE, size);
  int64_t* w = node.pw;
  *w++ = n;
  *w++ = EmitStateObj(env, st, QEP_OP_REMOTE, {.n = n});
  *w++ = sql;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kFetchBuffer);
  *w++ = pstRemote->ConnId;
  for (int64_t i = 0; i < n; i++) {
    int64_t csn = 0;
    if (pstRemote->sCsnNum > 0) {
      csn = pstRemote->aCSNs[i];
    } else {
      // Read for COUNT(*) only: the table's first column stands for its rows.
      csn = st->astTables[pstRemote->sTin].csnStart;
      st->astColSymTab[csn].sColId = 1;
      st->astColSymTab[csn].sRefs++;
    }
    const semCST_t& col = st->astColSymTab[csn];
    optNcol ref{};
    optGetMapColRef(env, st, csn, &ref);
    *w++ = ref.lAtt;
    *w++ = ref.lSel;
    *w++ = ref.lDomId;
    *w++ = col.stype;
    *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, qepValueSlotSize(col.stype) + 2);
    *w++ = utlGetDispSize(static_cast<WdbDataType>(col.stype));
    *w++ = col.sColId;
  }
  XCHECK(env, reinterpret_cast<char*>(w) - node.m->aData == size);
  return node.off;
}
