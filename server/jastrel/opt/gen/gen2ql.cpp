// The result-row node of a query: its sub-plan and one entry per result
// column.
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;
using opt::words;

// Inserts the node into the code segment first, then fills its words through w as the sub-plan and
// the column references are emitted; returns the node's offset.
int64_t EmitN2QL(envblock* env, optPlanInfo_t* st, QEP_t* pstTree, char* pcSem) {
  char* pcUnion = linked(pcSem, semQUERY_rpUnionExpr);
  // Under a union the column list is the union's own, but the count n still comes from the query.
  char* proj = pcUnion ? linked(pcUnion, semUNION_rpProj) : linked(pcSem, semQUERY_rpProj);
  const int64_t n = word(pcSem, semQUERY_nProjFields);
  // Five leading and two closing words take 56 bytes, and each column adds seven words: three
  // columns give 224.
  const int64_t size = 56 * n + 56;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_N2QL;
  m->lDataLength = size;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_N2QL;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = n;
  *w++ = EmitStateObj(env, st, COR2QL, {.n = n});
  // Emitting the sub-plan may change the compile state, so the columns are emitted under the value
  // saved here.
  const int64_t state = st->lCompileState;
  *w++ = pcUnion ? EmitNunion(env, st, pstTree, pcUnion, pcSem) : EmitNqry(env, st, pstTree, pcSem, 0);
  st->lCompileState = state;
  int64_t i = 0;
  for (char* item = proj; item && i < n; item = linked(item, semPROJNODE_next), i++) {
    int64_t flags = 0;
    int64_t index = 0;
    optResultItemKind(item, i, &flags, &index);
    optNcol col{};
    GetNProjCol(env, st, word(item, semPROJNODE_tag), index, &col, 0);
    const auto type = static_cast<WdbDataType>(col.lType);
    // Zero means the reference brought no domain, so the type's own is used.
    if (col.lDomId == 0) col.lDomId = static_cast<int64_t>(utlGetDomainId(env, type));
    *w++ = flags;
    *w++ = col.lType;
    *w++ = utlGetDispSize(type);
    *w++ = col.lDomId;
    *w++ = col.lAtt;
    *w++ = col.lSel;
    const int64_t res = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, qepValueSlotSize(col.lType) + 2);
    *w++ = res;
    // The tree item keeps its result buffer's offset, so it can be found from the projection list.
    words(item)[semPROJNODE_compiler] = res;
  }
  // The loop stops at n, so a list that is too short trips this.
  XCHECK(env, i == n);
  *w++ = st->pcOrderBy ? 1 : 0;
  *w++ = st->lQryRidOff;
  XCHECK(env, reinterpret_cast<char*>(w) - reinterpret_cast<char*>(m->aData) == size);
  return off;
}
