#include "server/jastrel/exec/psm/rtndiag.h"

#include <cstring>
#include <string>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr bool FALSE = false;  // the text of the consistency check
constexpr int64_t kTraceRoutines = 0x80000;

rtnDiag* area(envblock* env) { return env->xactive ? env->xactive->pstRtnDiag : nullptr; }

bool tracing() { return !xSuppressTrace && (xTraceLevel & kTraceRoutines); }

// The calling thread's changes to an area (rtnDiagMark).
thread_local rtnDiagMarks marks{};
void changed(bool clear = false) {
  marks.changes++;
  if (clear) marks.clears++;
}

void link_from_runerr(envblock* env, void* desc, errSqlstate* rec) {
  rtnLinkInArea(env, static_cast<rtnCond*>(desc), rec);
}

void set_function(rtnDiag* rd, const char* text, int64_t code) {
  if (rd->lCommandFunctionCode == code && strncmp(rd->acCommandFunction, text, sizeof rd->acCommandFunction) == 0)
    return;
  changed();
  memset(rd->acCommandFunction, 0, sizeof rd->acCommandFunction);
  memcpy(rd->acCommandFunction, text, strnlen(text, sizeof rd->acCommandFunction - 1));
  rd->lCommandFunctionCode = code;
}

// Appends a condition with the dictionary's record of the code; the record
// is copied and unpinned before anything can raise.
void append_success(envblock* env, int64_t code) {
  errSqlstate* cached = ddGetSqlstateFromSqlcode(env, code);
  const errSqlstate rec = *cached;
  caUnpin(env, cached, false);
  rtnLinkInArea(env, rtnNewCond(env), &rec);
}

// The item's slot into its target's type; a value the target cannot hold
// is a run-time error.
void convert(envblock* env, const char* slot, int64_t from, char* dest, int64_t type) {
  XASSERT(rtnDiagTargetType(type));
  const int64_t before = env->error;
  env->error = 0;
  utlConvertInto(env, slot, from, dest, type);
  const int64_t e = env->error;
  env->error = before;
  if (e == 4) excJump(env->exceptions, excRunErr(env, -439, nullptr, "numeric overflow"));
  if (e) excJump(env->exceptions, excRunErr(env, -435, nullptr, "invalid number"));
}

void write_int(envblock* env, char* dest, int64_t type, int64_t value) {
  char slot[16];
  rtnPutWord(slot, 0);
  rtnPutWord(slot + 8, value);
  convert(env, slot, integerT, dest, type);
}

// A text (null: the empty one) as a CHAR slot of its length, converted.
void write_text(envblock* env, char* dest, int64_t type, const char* text, size_t max) {
  const size_t n = text ? strnlen(text, max) : 0;
  std::string slot(8 + n + 1, '\0');
  if (n) memcpy(slot.data() + 8, text, n);
  convert(env, slot.data(), characterT | static_cast<int64_t>(n), dest, type);
}

constexpr size_t kNoLimit = SIZE_MAX;

void trace_pair(envblock* env, int64_t i, int64_t off, int64_t tag) {
  XTracePrintf(env, "\n  Offset %d - %d", static_cast<int>(i), static_cast<int>(off));
  XTracePrintf(env, " Tag %d", static_cast<int>(tag));
}

}  // namespace

void rtnGlobalAlloc(envblock* /*env*/) { excSetRtnLinker(link_from_runerr); }
void rtnGlobalFree(envblock* /*env*/) { excSetRtnLinker(nullptr); }

void rtnDiagSetup(envblock* env) {
  userctrl* u = env->xactive;
  XASSERT(u && !u->pstRtnDiag);
  MOB mob = mobInstantiate(env, RTN_DIAG_SIZE, RTN_DIAG_INCREMENT, x_SessHeap);
  auto* rd = static_cast<rtnDiag*>(mobAlloc(env, mob, RTN_DIAG_SIZE));
  XASSERT(mobVirtualAddr(env, mob, rd) == 0);
  memset(rd, 0, sizeof *rd);
  rd->acMore[0] = 'N';
  rd->mobDiag = mob;
  u->pstRtnDiag = rd;
  changed(true);
}

void rtnDiagFree(envblock* env) {
  rtnDiag* rd = area(env);
  if (!rd) return;
  // The area lives in the memory object it names: detach, then free.
  MOB mob = rd->mobDiag;
  env->xactive->pstRtnDiag = nullptr;
  changed(true);
  if (mob) mobFree(env, mob, false);
}

void rtnClearDiag(envblock* env) {
  rtnDiag* rd = area(env);
  if (!rd) return;
  MOB mob = rd->mobDiag;
  // Conditions, their texts and any condition made but never linked go.
  if (mobVirtualSize(mob) > RTN_DIAG_SIZE) mobReset(env, mob, RTN_DIAG_SIZE);
  memset(rd, 0, sizeof *rd);
  rd->mobDiag = mob;
  rd->acMore[0] = 'N';
  changed(true);
}

rtnDiagMarks rtnDiagMark() { return marks; }

bool rtnDiagIsSuccess(envblock* env) {
  const rtnDiag* rd = area(env);
  if (!rd || rd->sNumber != 1 || rd->lRowCount != 0 || rd->lTransactionActive != 0 || rd->acMore[0] != 'N')
    return false;
  const rtnCond* c = rd->pstCond;
  return c && !c->pstNext && memcmp(c->acReturnedSqlstate, SQLSTATE_SUCCESS, 6) == 0;
}

void rtnDiagDropFirst(envblock* env) {
  rtnDiag* rd = area(env);
  if (!rd || !rd->pstCond) return;
  changed();
  rd->pstCond = rd->pstCond->pstNext;
  rd->sNumber--;
  int64_t k = 1;
  for (rtnCond* c = rd->pstCond; c; c = c->pstNext) c->sConditionNumber = k++;
  memset(rd->acCommandFunction, 0, sizeof rd->acCommandFunction);
  rd->lCommandFunctionCode = 0;
  rd->lRowCount = 0;
  rd->lTransactionActive = 0;
  rd->acMore[0] = 'N';
}

rtnCond* rtnNewCond(envblock* env) {
  rtnDiag* rd = area(env);
  if (!rd) return nullptr;
  auto* c = static_cast<rtnCond*>(mobAlloc(env, rd->mobDiag, sizeof(rtnCond)));
  memset(c, 0, sizeof *c);
  return c;
}

void rtnLinkInArea(envblock* env, rtnCond* pstCond, const errSqlstate* pstSqlstate) {
  rtnDiag* rd = area(env);
  if (!rd || !pstCond) return;
  size_t n = strnlen(pstSqlstate->text, sizeof pstSqlstate->text);
  while (n > 0 && pstSqlstate->text[n - 1] == ' ') n--;
  // The copy first: a failing allocation leaves the list as it was.
  auto* text = static_cast<char*>(mobAlloc(env, rd->mobDiag, static_cast<int64_t>(n) + 1));
  memcpy(text, pstSqlstate->text, n);
  text[n] = '\0';
  int64_t passed = 0;
  rtnCond** at = &rd->pstCond;
  while (*at) {
    passed++;
    at = &(*at)->pstNext;
  }
  pstCond->pstNext = nullptr;
  pstCond->sConditionNumber = passed + 1;
  memset(pstCond->acReturnedSqlstate, 0, sizeof pstCond->acReturnedSqlstate);
  memcpy(pstCond->acReturnedSqlstate, pstSqlstate->sqlstate, strnlen(pstSqlstate->sqlstate, 5));
  pstCond->pszMessageText = text;
  *at = pstCond;
  rd->sNumber++;
  changed();
}

void rtnSetEvalInfo(envblock* env, int64_t sTag) {
  rtnDiag* rd = area(env);
  if (!rd) return;
  XASSERT(sTag >= 0 && sTag < RTN_EVAL_TAGS);
  set_function(rd, rtnEvalFunc[sTag].Identifier, rtnEvalFunc[sTag].Code);
}

void rtnSetEvalSuccess(envblock* env, int64_t /*sTag*/) {
  if (area(env)) append_success(env, 0);
}

void rtnSetCursorInfo(envblock* env, const crsCursorTo* pstCrto) {
  rtnDiag* rd = area(env);
  if (!rd) return;
  switch (pstCrto->sOp) {
    case rtnCRS_OPEN:
      return set_function(rd, "OPEN", 53);
    case rtnCRS_FETCH:
      return set_function(rd, "FETCH", 45);
    case rtnCRS_DELETE:
      return set_function(rd, "DELETE CURSOR", 18);
    case rtnCRS_UPDATE:
      return set_function(rd, "UPDATE CURSOR", 81);
    case rtnCRS_CLOSE:
      return set_function(rd, "CLOSE CURSOR", 9);
    default:
      XASSERT(FALSE);
  }
}

void rtnSetCursorSuccess(envblock* env, const crsCursorTo* pstCrto) {
  if (!area(env)) return;
  rtnSetCursorInfo(env, pstCrto);
  const bool noRow = pstCrto->sOp == rtnCRS_FETCH && (pstCrto->sState & crsNO_ROW);
  append_success(env, noRow ? 100 : 0);
}

void rtnSetSqlopInfo(envblock* env, const qepSo* /*pstQep*/) {
  if (rtnDiag* rd = area(env)) {
    rd->lRowCount = static_cast<int64_t>(env->rows);
    changed();
  }
}

void rtnSetSqlopSuccess(envblock* env, const qepSo* pstQep) {
  if (!area(env)) return;
  rtnSetSqlopInfo(env, pstQep);
  append_success(env, 0);
}

void rtnStmtInfoItem(envblock* env, char* pcDest, int64_t sTag, int64_t lType) {
  rtnDiag none{};
  none.acMore[0] = 'N';
  const rtnDiag* rd = area(env) ? area(env) : &none;
  switch (sTag) {
    case tok::XNUMBER:
      return write_int(env, pcDest, lType, rd->sNumber);
    case tok::XMORE:
      return write_text(env, pcDest, lType, rd->acMore, sizeof rd->acMore);
    case tok::XCOMMAND_FUNCTION:
      return write_text(env, pcDest, lType, rd->acCommandFunction, sizeof rd->acCommandFunction);
    case tok::XCOMMAND_FUNCTION_CODE:
      return write_int(env, pcDest, lType, rd->lCommandFunctionCode);
    case tok::XROW_COUNT:
      return write_int(env, pcDest, lType, rd->lRowCount);
    case tok::XTRANSACTION_ACTIVE:
      return write_int(env, pcDest, lType, rd->lTransactionActive);
    case tok::XTRANSACTIONS_COMMITTED:
    case tok::XTRANSACTIONS_ROLLED_BACK:
      rtnPutWord(pcDest, 1);  // no value
      return;
    default:
      rtnPutWord(pcDest, 0);
      XASSERT(FALSE);
  }
}

void rtnCondInfoItem(envblock* env, const rtnCond* c, char* pcDest, int64_t sTag, int64_t lType) {
  const char* text = nullptr;
  switch (sTag) {
    case tok::XCONDITION_NUMBER:
      return write_int(env, pcDest, lType, c->sConditionNumber);
    case tok::XMESSAGE_LENGTH:
      return write_int(env, pcDest, lType, c->pszMessageText ? static_cast<int64_t>(strlen(c->pszMessageText)) : 0);
    case tok::XRETURNED_SQLSTATE:
      return write_text(env, pcDest, lType, c->acReturnedSqlstate, sizeof c->acReturnedSqlstate);
    case tok::XSCHEMA_NAME: text = c->pszSchemaName; break;
    case tok::XTABLE_NAME: text = c->pszTableName; break;
    case tok::XCOLUMN_NAME: text = c->pszColumnName; break;
    case tok::XCURSOR_NAME: text = c->pszCursorName; break;
    case tok::XMESSAGE_TEXT: text = c->pszMessageText; break;
    case tok::XCONSTRAINT_SCHEMA: text = c->pszConstraintSchema; break;
    case tok::XCONSTRAINT_NAME: text = c->pszConstraintName; break;
    case tok::XTRIGGER_SCHEMA: text = c->pszTriggerSchema; break;
    case tok::XTRIGGER_NAME: text = c->pszTriggerName; break;
    case tok::XROUTINE_SCHEMA: text = c->pszRoutineSchema; break;
    case tok::XROUTINE_NAME: text = c->pszRoutineName; break;
    case tok::XPARAMETER_NAME: text = c->pszParameterName; break;
    default:
      rtnPutWord(pcDest, 0);
      XASSERT(FALSE);
      return;
  }
  write_text(env, pcDest, lType, text, kNoLimit);
}

void rtnDiagnostics(envblock* env, rtnTso* pstTso, const char* pcAct, int64_t sFlags) {
  XASSERT(sFlags == rtnSTATEMENT || sFlags == rtnCONDITION);
  char* thr = pstTso->pcThrmem;
  const bool trace = tracing();
  const char* p = pcAct;
  const rtnCond* cond = nullptr;
  if (sFlags == rtnCONDITION) {
    const int64_t slot = rtnGetWord(p);
    p += RTN_WORD;
    const int64_t k = rtnGetWord(thr + slot + 8);
    const rtnDiag* rd = area(env);
    if (rtnGetWord(thr + slot) != 0 || !rd || k < 1 || k > rd->sNumber)
      excJump(env->exceptions, excRunErr(env, -666, nullptr, "Invalid condition number"));
    cond = rd->pstCond;
    for (int64_t i = 1; i < k && cond; i++) cond = cond->pstNext;
    XASSERT(cond);
    if (trace) {
      XTracePrintf(env, "\n  Condition: ");
      XTracePrintf(env, " Condition Offset - %d", static_cast<int>(slot));
    }
  }
  const int64_t n = rtnGetWord(p);
  p += RTN_WORD;
  if (trace) {
    if (sFlags == rtnSTATEMENT) {
      XTracePrintf(env, "\n  Statement: ");
      XTracePrintf(env, "# Tags - %d ", static_cast<int>(n));
    } else {
      XTracePrintf(env, " # Tags = %d", static_cast<int>(n));
    }
  }
  for (int64_t i = 0; i < n; i++, p += RTN_DIAG_ITEM_SIZE) {
    const int64_t off = rtnGetWord(p + RTN_DIAG_ITEM_TARGET);
    const int64_t tag = rtnGetWord(p + RTN_DIAG_ITEM_CODE);
    const int64_t type = rtnGetWord(p + RTN_DIAG_ITEM_TYPE);
    if (trace) trace_pair(env, i, off, tag);
    if (cond)
      rtnCondInfoItem(env, cond, thr + off, tag, type);
    else
      rtnStmtInfoItem(env, thr + off, tag, type);
  }
}
