// State objects, constants, expression trees and the column-map list.
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::word;

namespace {

// Provides the building blocks that the node emitters share: reserving state objects, starting
// nodes, storing constants and expressions, and maintaining the column-map list. Results are
// handed on as segment offsets, which callers write into node words. Pruning the map list compares
// the references counted so far in pasColRef with each column's total, so those counts must be up
// to date when CheckMapList is called.
constexpr int64_t kPsmExprHead = 48;
constexpr int64_t kOpScalarHead = 32;
constexpr int64_t kSpecContSize = 24;

// A map entry is still needed while references to its column are to come,
// or always for the block's first column symbol.
bool stillNeeded(const optPlanInfo_t* st, const optColMap* m) {
  // Without a block the value is -1, which matches no column number, so only the reference count
  // decides.
  const int64_t firstCsn = st->pcSem ? word(st->pcSem, semQUERY_firstCSN) : -1;
  // With sRefs at 3, an entry whose count is 2 stays, and at 3 it goes unless it is the block's
  // first column.
  return st->pasColRef[m->sCsn] < st->astColSymTab[m->sCsn].sRefs || m->sCsn == firstCsn;
}

// Keeps the entries still needed from *pp on, frees the others; *pp ends at
// the last kept entry's next link. True when one was kept.
bool prune(envblock* env, const optPlanInfo_t* st, optColMap** pp, optColMap*** ppTail) {
  bool kept = false;
  // Walking by the address of the link lets the head and later entries be unlinked alike; after a
  // removal pp stays put, as *pp already names the following entry.
  while (*pp) {
    optColMap* m = *pp;
    if (stillNeeded(st, m)) {
      kept = true;
      pp = &m->pstNext;
    } else {
      *pp = m->pstNext;
      hpFree(env, x_CallHeap, m);
    }
  }
  *ppTail = pp;
  return kept;
}

}  // namespace

int64_t EmitStateObj(envblock* env, optPlanInfo_t* st, int64_t iType, const optStateCounts& c) {
  const int64_t size = qepStateObjSize(iType, c.n, c.m, c.s, c.v);
  XCHECK(env, size > 0);
  psmReservation r{iType, size, 0};
  psmEmitReservations(env, st->mobMemSrc, &st->Thread, &r, 1);
  return r.lOffset;
}

optNode optBeginNode(envblock* env, optPlanInfo_t* st, int64_t iOp, int64_t lSize) {
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, lSize);
  m->lType = iOp;
  m->lDataLength = lSize;
  // The two header words are written here, so pw is handed back at the third word and lSize must
  // include those 16 bytes.
  optNode n{m, psmInsertSegMember(env, &st->Code, m), reinterpret_cast<int64_t*>(m->aData)};
  *n.pw++ = iOp;
  *n.pw++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  return n;
}

int64_t EmitConstant(envblock* env, optPlanInfo_t* st, const void* pcValue, int64_t lSize) {
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, lSize);
  m->lType = SEGMEM_QEP_CONSTANT;
  m->lDataLength = lSize;
  memcpy(m->aData, pcValue, static_cast<size_t>(lSize));
  return psmInsertSegMember(env, &st->Data, m);
}

int64_t EmitExprTree(envblock* env, optPlanInfo_t* st, char* pcExprTree) {
  int64_t size = 0;
  // The tag decides where the size comes from: a scalar whose word 3 holds 16 asks for 48 bytes,
  // while a tag without a case is measured as a predicate expression.
  switch (word(pcExprTree, 0)) {
    case semTAG_PSM_EXPR:
      size = kPsmExprHead + word(pcExprTree, semPSM_EXPR_exprSize);
      break;
    case semTAG_SCALAR:
      size = kOpScalarHead + word(pcExprTree, 3);
      break;
    case semTAG_SPEC:
      size = kSpecContSize;
      break;
    default:
      size = psmGetPredExprSize(env, pcExprTree);
      break;
  }
  psmResolveInfo_t ri{};
  ri.Mob = st->mobMemSrc;
  ri.pvColumnOffsets = st->astColSymTab;
  ri.astVarSymTable = st->astVarSymTab;
  ri.astAggTable = st->astAggTab;
  ri.astSubQueryTable = st->astSubQTab;
  ri.pstCode = &st->Code;
  ri.pstData = &st->Data;
  ri.pstThread = &st->Thread;
  ri.bUseColIds = 0;
  ri.envptr = env;
  return expEmitExpr(env, pcExprTree, &ri, size);
}

// Prunes the present list, appends pstColMap at its end, then prunes the appended entries too. The
// result speaks only of the earlier entries. Appended entries may be freed here, so they must come
// from the call heap and the caller must not rely on them afterwards.
int64_t CheckMapList(envblock* env, optPlanInfo_t* st, optColMap* pstColMap) {
  optColMap** tail = nullptr;
  const bool needed = prune(env, st, &st->pstMapList, &tail);
  if (!needed) XCHECK(env, st->pstMapList == nullptr);
  *tail = pstColMap;
  optColMap** rest = nullptr;
  // Starts at the joint, so the entries already kept are not examined twice.
  prune(env, st, tail, &rest);
  return needed ? 1 : 0;
}
