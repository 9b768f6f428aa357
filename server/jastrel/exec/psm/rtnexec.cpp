// Instantiation and the instruction loop of a stored routine, the guarded
// steps and the handler search.
#include "server/jastrel/exec/psm/rtnexec.h"

#include <cinttypes>
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/psm/crs.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtndiag.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr bool FALSE = false;  // the text of the consistency check
constexpr int64_t kTraceRoutines = 0x80000;

bool tracing() { return !xSuppressTrace && (xTraceLevel & kTraceRoutines); }

[[noreturn]] void raise(envblock* env, excHead* rec) {
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}
[[noreturn]] void raiseError(envblock* env, int64_t code, const char* text) { raise(env, excError(env, code, text)); }

int64_t op(const char* pc, int64_t i) { return rtnGetWord(pc + i * RTN_WORD); }

// The blob of a routine, pinned; null when the cache hands back none. A
// routine whose catalog row has no usable image raises the catalog's error
// in either form.
void* instantiate(envblock* env, int64_t id) { return ddInstRtn(env, id); }

int64_t cachedBytes(const void* obj) { return caHeaderOf(const_cast<void*>(obj))->ulDataSize; }

const char* commandOf(int64_t type) { return type == HCONTINUE ? "Continue Handler - " : "Exit Handler - "; }

// The frame of a guarded step: the body under a frame that takes run-time
// errors only. onError records the statement information; then, with
// active handlers, the error's SQLSTATE is searched and a handler that
// takes it ends the error. Every other exception passes untouched. True
// when the body completed.
template <class Body, class OnError>
bool guard(envblock* env, rtnTso* pstTso, Body&& body, OnError&& onError) {
  bool done = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        body();
        done = true;
      },
      [&](excStatus_t& s) {
        char state[6] = {};
        if (!rtnConditionState(env, s.peType, state, true)) return;
        onError();
        if (pstTso->sNact == 0) return;
        if (rtnCheckExceptions(env, pstTso, state)) s.peType = nullptr;
      },
      excNoFinally);
  return done;
}

void successSearch(envblock* env, rtnTso* pstTso) {
  if (pstTso->sNact) rtnCheckExceptions(env, pstTso, SQLSTATE_SUCCESS);
}

// The cursor record of (invocation, plan), or null.
const crsCursorTo* findCursor(envblock* env, const rtnTso* pstTso, int64_t planId) {
  if (!env->xactive) return nullptr;
  for (const crsCursorTo* p = env->xactive->stCursorInfo.stCursor.pstNext; p; p = p->pstNext)
    if (p->RoutineId == pstTso && p->QepId == planId) return p;
  return nullptr;
}

// The invocation's cursors end with it: a later state at the same address
// must not find them open.
void closeCursors(envblock* env, rtnTso* pstTso) {
  if (!env->xactive) return;
  crsCursorInfo* info = &env->xactive->stCursorInfo;
  crsCursorTo* p = info->stCursor.pstNext;
  while (p) {
    crsCursorTo* next = p->pstNext;
    if (p->RoutineId == pstTso) {
      if ((p->sState & crsOPEN) && p->Qd >= 0) {
        const int64_t qd = p->Qd;
        p->Qd = -1;
        p->sState = crsCLOSED;
        qepQdFreeQep(env, qd, 0);
      }
      crsFreeTo(env, info, p);
    }
    p = next;
  }
}

void traceInstantiation(envblock* env, const rtnTso* t) {
  XTracePrintf(env, "\nInstantiating and Running Routine Id - %" PRId64, t->lRoutineId);
  XTracePrintf(env, "\nNumber of exception Handlers - %" PRId64, t->sNexc);
}

}  // namespace

char* rtnThreadMemAlloc(envblock* env, int64_t size) {
  // Zeroed: nothing an earlier call of the session left is read.
  const int64_t n = size > 0 ? size : 1;
  char* mem = static_cast<char*>(hpAlloc(env, x_SessHeap, n));
  memset(mem, 0, static_cast<size_t>(n));
  return mem;
}
void rtnThreadMemFree(envblock* env, char* mem) {
  if (mem) hpFree(env, x_SessHeap, mem);
}

void rtnUnpin(envblock* env, rtnTso* pstTso) {
  if (!pstTso->pcBase) return;
  char* base = pstTso->pcBase;
  pstTso->pcBase = nullptr;
  caUnpin(env, base, false);
}

void rtnCommit(envblock* env) {
  if (tracing()) XTracePrintf(env, "\nCommit Transaction");
  const int64_t rc = alUp().internal_xcommit(env, -1);
  if (rc < 0) raiseError(env, rc, "Commit PSM failed");
}

void rtnRollback(envblock* env, int64_t lSavepoint) {
  if (lSavepoint < 0) raiseError(env, -1, "Rollback PSM failed");
  al_rel_rollback(env, static_cast<GID>(lSavepoint));
}

void rtnExcSetup(envblock* env, rtnTso* pstTso) {
  const char* base = pstTso->pcBase;
  int64_t off = RTN_EXC_FIRST;
  if (pstTso->sNexc > 0 && tracing()) XTracePrintf(env, "\nSetting Up Exception Handlers");
  for (int64_t i = 0; i < pstTso->sNexc; i++) {
    const char* e = base + off;
    rtnExc& x = pstTso->astExc[rtnGetWord(e + RTN_EXC_ID)];
    x.sState = rtnHANDLER_INACTIVE;
    x.sType = rtnGetWord(e + RTN_EXC_TYPE);
    x.sFlag = rtnGetWord(e + RTN_EXC_FLAGS_OFF);
    x.lHandOff = rtnGetWord(e + RTN_EXC_HANDLER);
    x.lScopeOff = rtnExcHasScope(x.sType) ? rtnGetWord(e + RTN_EXC_SCOPE) : 0;
    memcpy(x.caSqlstate, e + rtnExcSqlstateOff(x.sType), 5);
    x.caSqlstate[5] = '\0';
    x.lSqlcode = 0;
    if (tracing()) {
      XTracePrintf(env, "\n  Type - %" PRId64 " Flags - %" PRIx64 " Handler Offset - %" PRId64, x.sType, x.sFlag,
                   x.lHandOff);
      if (rtnExcHasScope(x.sType)) XTracePrintf(env, " Scope Offset - %" PRId64, x.lScopeOff);
    }
    off += rtnExcEntrySize(x.sType);
  }
  pstTso->lCuroff = off;
}

int64_t rtnCallRoutine(envblock* env, int64_t RoutineId, rtnParms* parms, mobCB* mob) {
  // The dictionary's form: its values in a memory object.
  void* obj = instantiate(env, RoutineId);
  if (!obj) return -3;
  char* base = static_cast<char*>(obj);
  rtnTso* tso = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        rtnCheckBlob(env, base, cachedBytes(obj), RoutineId);
        const int64_t n = rtnGetWord(base + RTN_EXC_COUNT_OFF);
        tso = static_cast<rtnTso*>(hpAlloc(env, x_SessHeap, rtnTsoSize(n)));
        memset(tso, 0, static_cast<size_t>(rtnTsoSize(n)));
        tso->lRoutineId = RoutineId;
        tso->pcBase = base;
        tso->lCuroff = RTN_EXC_FIRST;
        tso->pstParms = parms;
        tso->sNexc = n;
        tso->sState = rtnINSTANTIATED | rtnCOPYIN;
        if (tracing()) traceInstantiation(env, tso);
        if (env->xactive && !env->xactive->pstRtnDiag) {
          rtnDiagSetup(env);
          tso->sState |= rtnOWNSDIAG;
        }
        rtnExcSetup(env, tso);
        rtnExecRoutine(env, tso, rtnRUN_ROUTINE, mob);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Every way out: whatever the routine still holds goes back.
        if (!tso) {
          caUnpin(env, base, false);
          return;
        }
        closeCursors(env, tso);
        rtnUnpin(env, tso);
        rtnThreadMemFree(env, tso->pcThrmem);
        tso->pcThrmem = nullptr;
        // An error exception may have freed the area already (excError).
        if (tso->sState & rtnOWNSDIAG) rtnDiagFree(env);
        hpFree(env, x_SessHeap, tso);
      });
  return 1;
}

void rtnExecRoutine(envblock* env, rtnTso* pstTso, int64_t sFlags, mobCB* mob) {
  int64_t off = pstTso->lCuroff;
  for (;;) {
    const char* base = pstTso->pcBase;
    const char* pc = base + off;
    const int64_t code = rtnOpcodeOf(rtnGetWord(pc));
    env->error = 0;
    const bool tr = tracing();
    switch (code) {
      case rtnOP_ALLOC: {
        const int64_t size = op(pc, 1);
        const bool copy = (pstTso->sState & rtnCOPYIN) && pstTso->pstParms;
        if (tr) {
          XTracePrintf(env, "\nExecuting Routine\n");
          XTracePrintf(env, "\nAllocating Thread memory - size:%" PRId64, size);
          XTracePrintf(env, "\nAllocating Memory: Size = %" PRId64, size);
          if (copy) XTracePrintf(env, " Copying Parameters");
        }
        pstTso->pcThrmem = rtnThreadMemAlloc(env, size);
        if (copy) rtnSetParms(env, pstTso, mob);
        off += 2 * RTN_WORD;
        break;
      }
      case rtnOP_COPY: {
        const int64_t dst = op(pc, 1), src = op(pc, 2), n = op(pc, 3);
        if (tr) {
          XTracePrintf(env, "\nMemcopy: Offsets ");
          XTracePrintf(env, "Destination  - %" PRId64 " ", dst);
          XTracePrintf(env, "Source - %" PRId64 " ", src);
          XTracePrintf(env, "Size - %" PRId64 " ", n);
        }
        memmove(pstTso->pcThrmem + dst, pstTso->pcThrmem + src, static_cast<size_t>(n));
        off += 4 * RTN_WORD;
        break;
      }
      case rtnOP_EVAL: {
        const int64_t tree = op(pc, 1), result = op(pc, 2), tag = op(pc, 3);
        if (tr) {
          XTracePrintf(env, "\nEvaluate Expression: ");
          XTracePrintf(env, "Offset of Expression Tree - %" PRId64, tree);
          XTracePrintf(env, "\n  Offset of Result - %" PRId64, result);
          XTracePrintf(env, " Tag Value - %" PRId64, tag);
        }
        pstTso->lCuroff = off + 4 * RTN_WORD;
        rtnEvalExpr(env, pstTso, base + tree, result, tag);
        off = pstTso->lCuroff;
        break;
      }
      case rtnOP_SQLOP: {
        const int64_t rec = op(pc, 1);
        if (tr) {
          XTracePrintf(env, "\nExec QEP: ");
          XTracePrintf(env, "Offset of Activation Record - %" PRId64, rec);
          XTracePrintf(env, "\n  Result Code Offset - %" PRId64, op(pc, 2));
          XTracePrintf(env, "\n  QEPid - %" PRId64 " ", rtnGetWord(base + rec + RTN_QEP_PLAN));
          XTracePrintf(env, "Flags - %" PRIx64 " ", rtnGetWord(base + rec + RTN_QEP_CLOSE));
        }
        pstTso->lCuroff = off + 3 * RTN_WORD;
        rtnExecQep(env, pstTso, base + rec);
        off = pstTso->lCuroff;
        break;
      }
      case rtnOP_CALL: {
        const int64_t rec = op(pc, 1);
        if (tr) {
          XTracePrintf(env, "\nCall Routine: ");
          XTracePrintf(env, "Offset of Activation Record - %" PRId64, rec);
        }
        pstTso->lCuroff = off + 2 * RTN_WORD;
        rtnExecCall(env, pstTso, base + rec, nullptr);
        off = pstTso->lCuroff;
        break;
      }
      case rtnOP_RETURN:
        if (tr) XTracePrintf(env, "\nReturn: ");
        if (sFlags == rtnRUN_HANDLER) return;
        if (pstTso->pstParms) rtnRetParms(env, pstTso, mob);
        rtnUnpin(env, pstTso);
        rtnThreadMemFree(env, pstTso->pcThrmem);
        pstTso->pcThrmem = nullptr;
        pstTso->sState |= rtnRETURNED;
        pstTso->lCuroff = off;
        return;
      case rtnOP_TEST: {
        const int64_t target = op(pc, 1), truth = op(pc, 2);
        const bool yes = rtnGetWord(pstTso->pcThrmem + truth) == 1;
        if (tr) {
          XTracePrintf(env, "\nTest & Jump: ");
          XTracePrintf(env, "\nTest and Jump:");
          XTracePrintf(env, "Jump Offset - %" PRId64 " ", target);
          XTracePrintf(env, "Test Ofset - %" PRId64, truth);
          XTracePrintf(env, yes ? "\n  Continuing - TRUE " : "\n  Jumping - NOT TRUE");
        }
        off = yes ? off + 3 * RTN_WORD : target;
        break;
      }
      case rtnOP_JUMP:
        if (tr) {
          XTracePrintf(env, "\nJump");
          XTracePrintf(env, " Offset - %" PRId64, op(pc, 1));
        }
        off = op(pc, 1);
        break;
      case rtnOP_COMMIT:
        rtnCommit(env);
        off += RTN_WORD;
        break;
      case rtnOP_ROLLBACK:
        if (tr) XTracePrintf(env, "\nRollback Transaction");
        rtnRollback(env, -1);
        off += RTN_WORD;
        break;
      case rtnOP_CRSOP: {
        const int64_t rec = op(pc, 1), result = op(pc, 2);
        if (tr) {
          XTracePrintf(env, "\nCursor Op: ");
          XTracePrintf(env, "Offset to Qep Activation Record - %" PRId64, rec);
          XTracePrintf(env, "\n  Result Code - %" PRId64, result);
        }
        pstTso->lCuroff = off + 3 * RTN_WORD;
        rtnExecCursor(env, pstTso, base + rec, result);
        off = pstTso->lCuroff;
        break;
      }
      case rtnOP_ACTIVATE:
      case rtnOP_DEACTIVATE: {
        const bool on = code == rtnOP_ACTIVATE;
        const int64_t id = op(pc, 1);
        rtnExc& x = pstTso->astExc[id];
        const int64_t want = on ? rtnHANDLER_ACTIVE : rtnHANDLER_INACTIVE;
        // Only a change of state counts: a LEAVE skips a block's
        // deactivations, and re-entering it activates again.
        if (x.sState != want) {
          x.sState = want;
          pstTso->sNact += on ? 1 : -1;
        }
        if (tr) {
          XTracePrintf(env, on ? "\nActivate Exception: " : "\nDeactivate Exception: ");
          XTracePrintf(env, on ? "\nActiviate Exception Handler:%" PRId64 : "\nDeactivate Exception Handler:%" PRId64,
                       id);
          XTracePrintf(env, "Exception #: %" PRId64 ", # Active - %" PRId64, id, pstTso->sNact);
        }
        off += 2 * RTN_WORD;
        break;
      }
      case rtnOP_GETDIAG:
        if (tr) {
          XTracePrintf(env, "\nGet Diagnostic: ");
          XTracePrintf(env, "Offset Activation Record - %" PRId64 ", Flags - %" PRIx64, op(pc, 1), op(pc, 2));
        }
        rtnDiagnostics(env, pstTso, base + op(pc, 1), op(pc, 2));
        off += 3 * RTN_WORD;
        break;
      default:
        XASSERT(FALSE);
        return;
    }
  }
}

bool rtnConditionState(envblock* env, const excHead* e, char state[6], bool bLink) {
  memset(state, 0, 6);
  if (e->eType == excRUNERR) {
    if (const errSqlstate* r = reinterpret_cast<const struct excRUNERR*>(e)->pstSqlstate) memcpy(state, r->sqlstate, 5);
    return true;
  }
  if (e->eType != excERROR) return false;
  const int64_t code = reinterpret_cast<const struct excERROR*>(e)->error;
  if (code >= 0 || code == -214 || code == -215 || code == -393 || code == -430) return false;
  // The SQLSTATE the failure recorded for the request (the evaluator's
  // "22012"), else its code's; the text the error's own.
  errSqlstate cond{code, {}, {}};
  const diagCond* first = diagFirstCondition(env);
  if (first && first->acReturnedSqlstate[0] && strcmp(first->acReturnedSqlstate, SQLSTATE_OPERATION_FAILED) != 0) {
    memcpy(cond.sqlstate, first->acReturnedSqlstate, 5);
  } else {
    errSqlstate* r = ddGetSqlstateFromSqlcode(env, code);
    memcpy(cond.sqlstate, r->sqlstate, 5);
    caUnpin(env, r, false);
  }
  snprintf(cond.text, sizeof cond.text, "%s", e->acMessage);
  memcpy(state, cond.sqlstate, 5);
  if (bLink) {
    // The error exception gave the routine area up (excError): a handler
    // that takes the error reads its condition from a new one.
    if (env->xactive && !env->xactive->pstRtnDiag) rtnDiagSetup(env);
    rtnLinkInArea(env, rtnNewCond(env), &cond);
  }
  return true;
}

bool rtnCheckExceptions(envblock* env, rtnTso* pstTso, const char* pcSqlstate) {
  const bool tr = tracing();
  if (tr) XTracePrintf(env, "\n  Checking Exceptions: ");
  int64_t chosen = -1, candidate = -1, general = -1, seen = 0;
  const bool exception = memcmp(pcSqlstate, "00", 2) != 0 && memcmp(pcSqlstate, "01", 2) != 0 &&
                         memcmp(pcSqlstate, "02", 2) != 0;
  for (int64_t i = 0; i < pstTso->sNexc && seen < pstTso->sNact; i++) {
    const rtnExc& x = pstTso->astExc[i];
    if (x.sState != rtnHANDLER_ACTIVE) continue;
    seen++;
    if ((x.sFlag & rtnEXC_EXACT) && memcmp(x.caSqlstate, pcSqlstate, 5) == 0) {
      chosen = i;
      break;
    }
    if ((x.sFlag & rtnEXC_CLASS) && memcmp(x.caSqlstate, pcSqlstate, 2) == 0) candidate = i;
    if ((x.sFlag & rtnEXC_ANY_EXCEPTION) && exception) general = i;
  }
  if (chosen < 0) chosen = candidate >= 0 ? candidate : general;
  if (chosen < 0) return false;
  const rtnExc& x = pstTso->astExc[chosen];
  if (x.sType == HUNDO) {
    // No rollback to undo with: the condition stays the caller's.
    if (tr) XTracePrintf(env, "Undo Handler - not run, condition raised on");
    return false;
  }
  // A condition a handler takes is the routine's, not the request's: the
  // reply must not carry it.
  XResInitDiag(env);
  if (tr) {
    XTracePrintf(env, "Exception Being Handled ");
    XTracePrintf(env, "%s", commandOf(x.sType));
    XTracePrintf(env, "Offset %" PRId64, x.lHandOff);
  }
  const int64_t resume = x.sType == HCONTINUE ? pstTso->lCuroff : x.lScopeOff;
  pstTso->lCuroff = x.lHandOff;
  rtnExecRoutine(env, pstTso, rtnRUN_HANDLER);
  pstTso->lCuroff = resume;
  return true;
}

void rtnEvalExpr(envblock* env, rtnTso* pstTso, const char* pcTree, int64_t lResult, int64_t sTag) {
  const bool keepArea = rtnEvalFunc[sTag].Code == RTN_GETDIAG_FUNCTION_CODE;
  // After a successful statement the clear and the new success condition
  // would give the area back as it is, but for the command function: the
  // clear waits and happens only if the step leaves the area otherwise.
  const bool steady = !keepArea && rtnDiagIsSuccess(env);
  const rtnDiagMarks before = rtnDiagMark();
  if (!keepArea && !steady) rtnClearDiag(env);
  // The clear the step went without, unless one came meanwhile.
  auto settle = [&] {
    if (steady && rtnDiagMark().clears == before.clears) rtnDiagDropFirst(env);
  };
  const bool done = guard(
      env, pstTso, [&] { expEvalExpression(env, pcTree, pstTso->pcThrmem + lResult, pstTso->pcThrmem); },
      [&] {
        settle();
        if (tracing()) XTracePrintf(env, "\n  Execution Error - %" PRId64, env->error);
        rtnSetEvalInfo(env, sTag);
      });
  if (!done) return;
  if (tracing()) XTracePrintf(env, "\n  Expression Evaluated Successfully");
  if (steady && rtnDiagMark().changes == before.changes) {
    rtnSetEvalInfo(env, sTag);
  } else if (!keepArea) {
    settle();
    rtnSetEvalInfo(env, sTag);
    rtnSetEvalSuccess(env, sTag);
  }
  successSearch(env, pstTso);
}

void rtnExecCursor(envblock* env, rtnTso* pstTso, const char* pcAct, int64_t lResult) {
  rtnClearDiag(env);
  const crsCursorTo* to = nullptr;
  const bool done = guard(
      env, pstTso, [&] { to = crsExec(env, pstTso, pcAct, lResult); },
      [&] {
        if (tracing()) XTracePrintf(env, "\n  Error Occurred - %" PRId64, env->error);
        if (const crsCursorTo* c = findCursor(env, pstTso, rtnGetWord(pcAct + RTN_CRS_PLAN)))
          rtnSetCursorInfo(env, c);
      });
  if (!done) return;
  if (tracing()) XTracePrintf(env, "\n  Successful Execution");
  rtnSetCursorSuccess(env, to);
  successSearch(env, pstTso);
}
