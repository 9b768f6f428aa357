// Nested routine calls, the parameter copies and the embedded SQL step.
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/sqlstate.h"

namespace {


[[noreturn]] void raiseError(envblock* env, int64_t code, const char* text) {
  excHead* rec = excError(env, code, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

// Where the caller's value of an entry lies.
char* location(envblock* env, const rtnParms* parms, const rtnPent& e, mobCB* mob) {
  if (parms->pcBase) return parms->pcBase + e.lOffset;
  XASSERT(mob);
  return static_cast<char*>(mobPtr(env, mob, e.lOffset));
}

// The callee's slot bytes of an entry: a NULL the dictionary passes has no
// value bytes but keeps the slot of its type.
int64_t slotBytes(const rtnPent& e) { return e.lSize > 0 ? e.lSize : expSlotSize(e.Type); }

// The caller's blob again after a nested call (it gave its pin up for the
// call), checked again: the cache may hand back another image.
void reinstantiate(envblock* env, rtnTso* pstTso) {
  void* obj = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { obj = ddInstRtn(env, pstTso->lRoutineId); },
      [&](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
  if (!obj) raiseError(env, -10, "Unable to re-instantiate calling routine");
  char* base = static_cast<char*>(obj);
  pstTso->pcBase = base;
  rtnCheckBlob(env, base, caHeaderOf(obj)->ulDataSize, pstTso->lRoutineId);
}

void traverse(envblock* env, qepSo* so, int64_t sOp) {
  so->pstCurNode = so->pstRoot;
  so->sOp = sOp;
  if (sOp == QEPSTART) so->sFlags |= QEP_FLAG_OPENED;  // the descriptor's release closes it
  qepTraverse(env, so);
}

}  // namespace

rtnParms* rtnMapParms(envblock* env, const char* pcCurptr, char* pcThread) {
  const int64_t n = rtnGetWord(pcCurptr + RTN_CALL_COUNT);
  auto* parms = static_cast<rtnParms*>(
      hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(rtnParms)) + n * RTN_PENT_SIZE));
  parms->sNparms = n;
  parms->pcBase = pcThread;
  parms->pstPents = reinterpret_cast<rtnPent*>(parms + 1);
  const char* e = pcCurptr + RTN_CALL_ENTRIES;
  for (int64_t i = 0; i < n; i++, e += RTN_PENT_SIZE)
    parms->pstPents[i] = rtnPent{rtnGetWord(e), rtnGetWord(e + 8), rtnGetWord(e + 16)};
  return parms;
}

void rtnSetParms(envblock* env, rtnTso* pstTso, mobCB* mob) {
  const rtnParms* parms = pstTso->pstParms;
  // `alloc` is the first instruction, so lCuroff still names it: its size
  // (which the checker bounded every operand by) bounds what arrives.
  const int64_t room = rtnGetWord(pstTso->pcBase + pstTso->lCuroff + RTN_WORD);
  for (int64_t i = 0, p = 0; i < parms->sNparms; i++) {
    const int64_t bytes = slotBytes(parms->pstPents[i]);
    if (p + bytes > room) raiseError(env, -13, "Routine arguments do not fit the routine");
    p = rtnArgSlotNext(p, bytes);
  }
  for (int64_t i = 0, p = 0; i < parms->sNparms; i++) {
    const rtnPent& e = parms->pstPents[i];
    const int64_t bytes = slotBytes(e);
    char* slot = pstTso->pcThrmem + p;
    if (e.lSize > 0) {
      memcpy(slot, location(env, parms, e, mob), static_cast<size_t>(e.lSize));
    } else if (bytes >= RTN_WORD) {
      rtnPutWord(slot, 1);  // NULL
    }
    p = rtnArgSlotNext(p, bytes);
  }
}

void rtnRetParms(envblock* env, rtnTso* pstTso, mobCB* mob) {
  const rtnParms* parms = pstTso->pstParms;
  int64_t p = 0;
  for (int64_t i = 0; i < parms->sNparms; i++) {
    const rtnPent& e = parms->pstPents[i];
    if (e.lSize > 0) memcpy(location(env, parms, e, mob), pstTso->pcThrmem + p, static_cast<size_t>(e.lSize));
    p = rtnArgSlotNext(p, slotBytes(e));
  }
}

void rtnExecCall(envblock* env, rtnTso* pstTso, const char* pcCurptr, char* pcThread) {
  const int64_t id = rtnGetWord(pcCurptr + RTN_CALL_ROUTINE);
  char* base = pstTso ? pstTso->pcThrmem : pcThread;
  XASSERT(base || rtnGetWord(pcCurptr + RTN_CALL_COUNT) == 0);
  rtnParms* parms = rtnMapParms(env, pcCurptr, base);
  if (pstTso) {
    // The record was read: the caller's blob may move while the callee runs.
    pstTso->sState |= rtnCALLED;
    rtnUnpin(env, pstTso);
  }
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        rtnCallRoutine(env, id, parms, nullptr);
        if (!pstTso) return;
        reinstantiate(env, pstTso);
        if (pstTso->sNact) rtnCheckExceptions(env, pstTso, SQLSTATE_SUCCESS);
      },
      [&](excStatus_t& s) {
        char state[6] = {};
        if (!pstTso || !rtnConditionState(env, s.peType, state, false)) return;
        reinstantiate(env, pstTso);
        if (pstTso->sNact && rtnCheckExceptions(env, pstTso, state)) s.peType = nullptr;
      },
      [&](excStatus_t&) {
        if (pstTso) pstTso->sState |= rtnINSTANTIATED;
        hpFree(env, x_CallHeap, parms);
      });
}

void rtnExprCall(envblock* env, void* pvCallingRoutine, const char* pcCallRecord, void* pvThreadBase) {
  rtnExecCall(env, static_cast<rtnTso*>(pvCallingRoutine), pcCallRecord, static_cast<char*>(pvThreadBase));
}

void rtnExecQep(envblock* env, rtnTso* pstTso, const char* pcAct) {
  rtnClearDiag(env);
  const int64_t ids[2] = {rtnGetWord(pcAct + RTN_QEP_PLAN), 0};
  const int64_t qd = qepMapQep(env, nullptr, ids);
  qepSo* so = qepQdGet(qd);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        so->pcRtnmem = pstTso->pcThrmem;
        so->pcRtnBase = pstTso->pcBase;
        const char* outs = rtnCopyIn(so->pstHdr->plstIns, so->pstHdr->sNins, pcAct + RTN_QEP_NINS,
                                     pstTso->pcThrmem, so->pcThrmem);
        // 194: a savepoint without a checkpoint (the engine refuses any other
        // code but 193).
        const auto sp = static_cast<int64_t>(al_rel_create_sp(env, 194));
        bool done = false;
        excStatus_t run;
        excTry(
            env->exceptions, run,
            [&] {
              traverse(env, so, QEPSTART);
              so->sOrientation = QEP_FETCH_FIRST;
              traverse(env, so, QEPFETCH);
              done = true;
            },
            [&](excStatus_t& s) {
              char state[6] = {};
              if (!rtnConditionState(env, s.peType, state, true)) return;
              rtnRollback(env, sp);
              rtnSetSqlopInfo(env, so);
              if (pstTso->sNact && rtnCheckExceptions(env, pstTso, state)) s.peType = nullptr;
            },
            excNoFinally);
        if (!done) return;
        // The INTO targets hold the row before any handler sees the statement.
        if (so->sState == QEP_STATE_ROW)
          rtnCopyOut(so->pstHdr->plstOuts, so->pstHdr->sNouts, outs, pstTso->pcThrmem, so);
        rtnSetSqlopSuccess(env, so);
        // A statement with INTO targets that found no row is NOT FOUND to
        // the handlers.
        const bool noData = so->pstHdr->sNouts > 0 && so->sState != QEP_STATE_ROW;
        if (pstTso->sNact) rtnCheckExceptions(env, pstTso, noData ? SQLSTATE_NO_DATA : SQLSTATE_SUCCESS);
      },
      excNoHandler, [&](excStatus_t&) { qepQdFreeQep(env, qd, 0); });
}
