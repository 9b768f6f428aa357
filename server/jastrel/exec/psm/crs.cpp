// The cursors of stored routines: the per-user cursor table and the cursor
// instruction's operations over query descriptors of their own.
#include "server/jastrel/exec/psm/crs.h"

#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtncopy.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

namespace {

// The operation a code runs: the FOR loop's codes run as open, fetch and
// close; 0 for a code that is no operation.
int64_t baseOp(int64_t op) {
  switch (op) {
    case rtnCRS_OPEN:
    case rtnCRS_FOR_OPEN:
      return rtnCRS_OPEN;
    case rtnCRS_FETCH:
    case rtnCRS_FOR_FETCH:
      return rtnCRS_FETCH;
    case rtnCRS_DELETE:
    case rtnCRS_UPDATE:
      return op;
    case rtnCRS_CLOSE:
    case rtnCRS_FOR_CLOSE:
      return rtnCRS_CLOSE;
    default:
      return 0;
  }
}

// Maps the stored plan into a new descriptor; the cursor's activation
// record carries only the plan id.
int64_t mapPlan(envblock* env, int64_t planId) {
  const int64_t ids[2] = {planId, 0};
  return qepMapQep(env, nullptr, ids);
}

void traverse(envblock* env, qepSo* so, int64_t sOp) {
  so->pstCurNode = so->pstRoot;
  so->sOp = sOp;
  if (sOp == QEPSTART) so->sFlags |= QEP_FLAG_OPENED;  // the descriptor's release closes it
  qepTraverse(env, so);
}

// Inputs first: the root's sub-plan reads its host variables at open.
void openWithInputs(envblock* env, qepSo* so, const char* pcInputs, rtnTso* pstTso) {
  so->pcRtnmem = pstTso->pcThrmem;
  so->pcRtnBase = pstTso->pcBase;
  rtnCopyIn(so->pstHdr->plstIns, so->pstHdr->sNins, pcInputs, pstTso->pcThrmem, so->pcThrmem);
  traverse(env, so, QEPSTART);
}

// Positioned delete and update: the plan at word 0 of the operand, with its
// inputs after it, mapped, opened, run on the current row and freed.
void runPositioned(envblock* env, const char* pcActRec, rtnTso* pstTso) {
  const int64_t qd = mapPlan(env, rtnGetWord(pcActRec));
  qepSo* so = qepQdGet(qd);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        openWithInputs(env, so, pcActRec + RTN_WORD, pstTso);
        so->sOrientation = QEP_FETCH_CURRENT;
        traverse(env, so, QEPFETCH);
      },
      excNoHandler, [&](excStatus_t&) { qepQdFreeQep(env, qd, 0); });
}

crsCursorTo* findTo(const crsCursorInfo* pCursorInfo, const void* RoutineId, int64_t QepId) {
  for (crsCursorTo* p = pCursorInfo->stCursor.pstNext; p; p = p->pstNext)
    if (p->RoutineId == RoutineId && p->QepId == QepId) return p;
  return nullptr;
}

// One fetch; bCopy false: the FOR loop's, which has no output list.
inline void fetchRow(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso, bool bCopy) {
  qepSo* so = pstCrTo->pstQep;
  so->sOrientation = bCopy ? rtnGetWord(pcActRec) : QEP_FETCH_NEXT;
  traverse(env, so, QEPFETCH);
  if (so->sState == QEP_STATE_NOROW) {
    pstCrTo->sState |= crsNO_ROW | crsFETCHED;
    return;
  }
  pstCrTo->sState = (pstCrTo->sState & ~crsNO_ROW) | crsFETCHED;
  if (!bCopy) return;
  const char* outs = pcActRec + RTN_WORD;
  const qepHdr* h = so->pstHdr;
  if (pstCrTo->pcOutsChecked == outs) {
    rtnCopyOutPlain16(h->plstOuts, outs, pstTso->pcThrmem, so->pcThrmem);
    return;
  }
  rtnCheckList(h->plstOuts, h->sNouts, outs);
  rtnCopyOutList(h->plstOuts, outs, pstTso->pcThrmem, so);
  if (rtnListPlain16(h->plstOuts, outs)) pstCrTo->pcOutsChecked = outs;
}

void markClosed(crsCursorTo* pstCrTo) {
  pstCrTo->Qd = -1;
  pstCrTo->sState = (pstCrTo->sState & ~(crsOPEN | crsFETCHED | crsNO_ROW)) | crsCLOSED;
}

}  // namespace

crsCursorTo* crsGetTo(envblock* env, crsCursorInfo* pCursorInfo, void* RoutineId, int64_t QepId) {
  if (crsCursorTo* p = findTo(pCursorInfo, RoutineId, QepId)) return p;
  if (!pCursorInfo->Mob) pCursorInfo->Mob = mobInstantiate(env, crsMOB_INITIAL, crsMOB_STEP, x_SessHeap);
  crsCursorTo* to = pCursorInfo->pstUnused;
  if (to)
    pCursorInfo->pstUnused = to->pstNext;
  else
    to = static_cast<crsCursorTo*>(mobAlloc(env, pCursorInfo->Mob, sizeof(crsCursorTo)));
  *to = crsCursorTo{};
  to->QepId = QepId;
  to->Qd = -1;  // no descriptor: 0 is a valid one
  to->RoutineId = RoutineId;
  to->pstNext = pCursorInfo->stCursor.pstNext;
  pCursorInfo->stCursor.pstNext = to;
  return to;
}

crsCursorTo* crsExec(envblock* env, rtnTso* pstTso, const char* pcActRec, int64_t lResult) {
  const int64_t QepId = rtnGetWord(pcActRec + RTN_CRS_PLAN);
  const int64_t op = rtnGetWord(pcActRec + RTN_CRS_OP);
  crsCursorInfo* info = &env->xactive->stCursorInfo;
  // The search inline for the common hit; crsGetTo makes the record on a miss.
  crsCursorTo* to = findTo(info, pstTso, QepId);
  // A routine's loop runs this: the fetch of an open cursor, no other check.
  if (op == rtnCRS_FETCH && to && (to->sState & crsOPEN)) [[likely]] {
    to->sOp = rtnCRS_FETCH;
    fetchRow(env, to, pcActRec + 2 * RTN_WORD, pstTso, true);
    return to;
  }
  if (!to) to = crsGetTo(env, info, pstTso, QepId);
  const int64_t base = baseOp(op);
  if (base == rtnCRS_OPEN) {
    if (to->sState & crsOPEN) excRaiseError(env, -214, "Opening already opened cursor");
  } else if (!(to->sState & crsOPEN)) {
    excRaiseError(env, -215, "Cursor operation on closed cursor");
  } else if ((base == rtnCRS_DELETE || base == rtnCRS_UPDATE) && !(to->sState & crsFETCHED)) {
    excRaiseError(env, -393, "Illegal cursor operation on unfetched cursor");
  }
  if (base == 0) excRaiseError(env, -430, "Cursor operation not supported");
  // The diagnostics name the statement: a FOR loop's step is an open, fetch or close.
  to->sOp = base;
  const char* operand = pcActRec + 2 * RTN_WORD;
  switch (base) {
    case rtnCRS_OPEN:
      crsOpen(env, to, operand, pstTso);
      break;
    case rtnCRS_FETCH:
      if (op == rtnCRS_FOR_FETCH) {
        // No orientation word and no INTO list: the loop tests the result word.
        crsFetch(env, to, nullptr, pstTso, false);
        rtnPutWord(pstTso->pcThrmem + lResult, (to->sState & crsNO_ROW) ? 0 : 1);
      } else {
        crsFetch(env, to, operand, pstTso);
      }
      break;
    case rtnCRS_DELETE:
      crsDelete(env, to, operand, pstTso);
      break;
    case rtnCRS_UPDATE:
      crsUpdate(env, to, operand, pstTso);
      break;
    default:
      crsClose(env, to, operand, pstTso);
      break;
  }
  return to;
}

void crsOpen(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso) {
  const int64_t qd = mapPlan(env, pstCrTo->QepId);
  pstCrTo->Qd = qd;
  pstCrTo->pstQep = qepQdGet(qd);
  pstCrTo->pcOutsChecked = nullptr;  // a new descriptor: its plan may have been reloaded
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { openWithInputs(env, qepQdGet(qd), pcActRec, pstTso); },
      [&](excStatus_t&) {
        // A failed open keeps no descriptor; the failure goes on.
        pstCrTo->Qd = -1;
        qepQdFreeQep(env, qd, 0);
      },
      excNoFinally);
  pstCrTo->sState = crsOPEN;
}

void crsFetch(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso, bool bCopy) {
  fetchRow(env, pstCrTo, pcActRec, pstTso, bCopy);
}

void crsDelete(envblock* env, crsCursorTo* /*pstCrTo*/, const char* pcActRec, rtnTso* pstTso) {
  runPositioned(env, pcActRec, pstTso);
}

void crsUpdate(envblock* env, crsCursorTo* /*pstCrTo*/, const char* pcActRec, rtnTso* pstTso) {
  runPositioned(env, pcActRec, pstTso);
}

void crsClose(envblock* env, crsCursorTo* pstCrTo, const char* /*pcActRec*/, rtnTso* /*pstTso*/) {
  const int64_t qd = pstCrTo->Qd;
  markClosed(pstCrTo);
  qepQdFreeQep(env, qd, 0);
}

void crsFreeTo(envblock* /*env*/, crsCursorInfo* pCursorInfo, crsCursorTo* pstTo) {
  crsCursorTo* pstCurTo = &pCursorInfo->stCursor;
  while (pstCurTo->pstNext && pstCurTo->pstNext != pstTo) pstCurTo = pstCurTo->pstNext;
  XASSERT(pstCurTo->pstNext == pstTo);
  pstCurTo->pstNext = pstTo->pstNext;
  pstTo->pstNext = pCursorInfo->pstUnused;
  pCursorInfo->pstUnused = pstTo;
}

void crsCloseCursors(envblock* env, crsCursorInfo* pCursorInfo, int64_t /*Flags*/) {
  crsCursorTo* first = pCursorInfo->stCursor.pstNext;
  if (!first) return;
  crsCursorTo* last = nullptr;
  for (crsCursorTo* p = first; p; p = p->pstNext) {
    // A released record keeps no descriptor: nothing else would free it.
    if (p->sState & crsOPEN) {
      const int64_t qd = p->Qd;
      markClosed(p);
      qepQdFreeQep(env, qd, 0);
    }
    last = p;
  }
  last->pstNext = pCursorInfo->pstUnused;
  pCursorInfo->pstUnused = first;
  pCursorInfo->stCursor.pstNext = nullptr;
}
