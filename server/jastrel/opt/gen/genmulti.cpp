// Multi-operation nodes: the collected maps, expressions or aggregates of a
// block (with its shared sub-expressions of the same phase) as one node.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

// Gathers one phase's queued sub-nodes into a single node. Op and State pick the list and its
// shared area, the node is sized from the counts, then filled with the offsets of matching shared
// expressions followed by the queued ones. The list is consumed, and 0 comes back when there is
// nothing to gather.
int64_t EmitNmultiOp(envblock* env, optPlanInfo_t* st, int64_t Op, int64_t State) {
  optMultiInfo_t& mi = st->stMultiInfo;
  optSubList** list = nullptr;
  int64_t area = 0;
  if (Op == optMULTI_MAPS) {
    list = &mi.pstMultiMaps;
    area = mi.lMultiMapOff;
  } else if (Op == optMULTI_AGGS) {
    list = &mi.pstMultiAggs;
    area = mi.lMultiAggOff;
  } else if (State == 1) {
    list = &mi.pstPostJoinExps;
    area = mi.lPostJoinExpOff;
  } else {
    list = &mi.pstPostHaveExps;
    area = mi.lPostHaveExpOff;
  }
  int64_t n = 0;
  for (const optSubList* c = *list; c; c = c->pstNext) n++;
  char* dups = (Op != optMULTI_MAPS && st->pcSem) ? linked(st->pcSem, semQUERY_rpExprList) : nullptr;
  int64_t d = 0;
  for (char* e = dups; e; e = linked(e, optDUPEXPR_next))
    if (word(e, optDUPEXPR_state) == State) d++;
  if (n == 0 && d == 0) return 0;

  // Seven header words plus one per sub-node: three maps and no shared expressions make 10 words,
  // 80 bytes.
  const int64_t lNodeSize = (n + d + 7) * 8;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, lNodeSize);
  m->lType = QEP_OP_MULTI;
  m->lDataLength = lNodeSize;
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_MULTI;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = n;
  *w++ = d;
  *w++ = EmitStateObj(env, st, QEP_OP_MULTI, {});
  *w++ = Op;
  *w++ = area;
  int64_t k = 0;
  // k advances on entries of other states too, because pDupExprCols is indexed by position in the
  // whole list.
  for (char* e = dups; e; e = linked(e, optDUPEXPR_next), k++)
    if (word(e, optDUPEXPR_state) == State) *w++ = st->pDupExprCols[k].lSub;
  while (optSubList* c = *list) {
    *w++ = c->lSubOff;
    *list = c->pstNext;
    // The head was moved on before this free, so the loop ends with an empty list.
    hpFree(env, x_CallHeap, c);
  }
  XCHECK(env, lNodeSize >= reinterpret_cast<char*>(w) - m->aData);
  return off;
}
