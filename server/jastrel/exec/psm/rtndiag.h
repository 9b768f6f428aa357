// The user's routine diagnostics area: what the latest statement of a
// running stored routine did (command function and code, row count) and
// the conditions it left; the recorders the routine executor calls around
// its steps, and GET DIAGNOSTICS, which reads the area into routine
// variables.
//
// The area (rtnDiag, envblock.h) is the first block of its own memory object
// from the session heap, hung off the user state as pstRtnDiag. Conditions
// and their texts live in the same memory object. The instantiation that
// created it frees it when it ends (rtnDiagFree); an error exception
// (excError) detaches and frees it too; logout clears it. One area per
// user, touched only by the thread running that user's request.
#pragma once

#include <cstdint>

#include "server/jastrel/exec/psm/crs.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"

struct qepSo;

// One condition (128 bytes, in the area's memory object). Texts are
// zero-terminated, null when absent.
struct rtnCond {
  int64_t sConditionNumber;  // position in the list, from 1
  char acReturnedSqlstate[6];
  char* pszConstraintSchema;
  char* pszConstraintName;
  char* pszTriggerSchema;
  char* pszTriggerName;
  char* pszSchemaName;
  char* pszTableName;
  char* pszColumnName;
  char* pszCursorName;
  char* pszRoutineSchema;
  char* pszRoutineName;
  char* pszMessageText;
  int64_t lMessageLength;  // declared; MESSAGE_LENGTH is computed from the text
  char* pszParameterName;
  rtnCond* pstNext;
};
static_assert(sizeof(rtnCond) == 128);
static_assert(offsetof(rtnCond, acReturnedSqlstate) == 8 && offsetof(rtnCond, pszConstraintSchema) == 16 &&
              offsetof(rtnCond, pszMessageText) == 96 && offsetof(rtnCond, lMessageLength) == 104 &&
              offsetof(rtnCond, pszParameterName) == 112 && offsetof(rtnCond, pstNext) == 120);

constexpr int64_t RTN_DIAG_SIZE = 184;       // the area, first block of its memory object
constexpr int64_t RTN_DIAG_INCREMENT = 128;  // growth of that memory object

// Installs rtnLinkInArea as excRunErr's linker; rtnGlobalFree removes it.
// The server's global allocation calls the pair; tests do too.
void rtnGlobalAlloc(envblock* env);
void rtnGlobalFree(envblock* env);

// Creates the user's area (the user must have none): a memory object of
// 184 bytes growing by 128 from the session heap, the area zeroed with
// acMore "N". Raises excMEMORY when the heap is exhausted.
void rtnDiagSetup(envblock* env);
// Detaches the user's area and frees its memory object; nothing without one.
void rtnDiagFree(envblock* env);
// Empties the area, if the user has one: conditions and texts dropped (the
// memory object cut back to the area), every field zeroed but mobDiag,
// acMore "N".
void rtnClearDiag(envblock* env);
// What the calling thread has changed of routine areas through this unit,
// as two counters that only grow: every change, and the clears among them
// (rtnDiagSetup, rtnDiagFree and rtnClearDiag). The executor compares them
// around a step to learn whether the step touched the area.
struct rtnDiagMarks {
  uint64_t changes;
  uint64_t clears;
};
rtnDiagMarks rtnDiagMark();
// Whether the user's area holds what a successful statement leaves: one
// condition, "00000", no row count.
bool rtnDiagIsSuccess(envblock* env);
// Drops the first condition (the later ones renumbered from 1) and empties
// the statement fields: the area as if it had been cleared before the
// later conditions came. Nothing without an area or a condition.
void rtnDiagDropFirst(envblock* env);
// A new zeroed condition in the area's memory object, or null when the user
// has no area.
rtnCond* rtnNewCond(envblock* env);
// Appends pstCond (allocated in the area's memory object) as the last
// condition: numbered, the record's SQLSTATE copied, its text copied into
// the memory object without trailing blanks, sNumber counted. Nothing when
// the user has no area. excRunErr calls it through its linker.
void rtnLinkInArea(envblock* env, rtnCond* pstCond, const errSqlstate* pstSqlstate);

// Recorders (each does nothing when the user has no area):
// the command function of an evaluation tag (0 to 10);
void rtnSetEvalInfo(envblock* env, int64_t sTag);
// a success condition (the SQLSTATE record of code 0);
void rtnSetEvalSuccess(envblock* env, int64_t sTag);
// the command function of the cursor's latest operation (2 "OPEN" 53,
// 3 "FETCH" 45, 4 "DELETE CURSOR" 18, 5 "UPDATE CURSOR" 81, 8 "CLOSE
// CURSOR" 9; any other is an internal inconsistency);
void rtnSetCursorInfo(envblock* env, const crsCursorTo* pstCrto);
// that, and a condition of code 100 after a fetch that found no row
// (crsNO_ROW), else of code 0;
void rtnSetCursorSuccess(envblock* env, const crsCursorTo* pstCrto);
// the request's row count (env->rows);
void rtnSetSqlopInfo(envblock* env, const qepSo* pstQep);
// that, and a success condition.
void rtnSetSqlopSuccess(envblock* env, const qepSo* pstQep);
// The SQLSTATE records come from the dictionary (ddGetSqlstateFromSqlcode),
// pinned only while they are copied.

// GET DIAGNOSTICS on the diagnostics activation record pcAct (in the blob,
// checked by rtnCheckBlob) with form sFlags (rtnSTATEMENT or rtnCONDITION),
// writing into pstTso's thread memory. The condition form reads the
// condition number from its slot: NULL, below 1 or above sNumber raises the
// run-time error -666 "Invalid condition number" (no condition appended).
// Each item is converted into its target's type: a text cut to a CHAR or
// VARCHAR target's length (CHAR blank-padded, VARCHAR with its length
// word), so the slot is never overrun; items 723 and 724 write NULL. A form
// other than 1 or 2 is an internal inconsistency. The user must have an
// area (the executor creates it at instantiation).
void rtnDiagnostics(envblock* env, rtnTso* pstTso, const char* pcAct, int64_t sFlags);
// One statement item (sTag) into the slot pcDest of SQL type lType.
void rtnStmtInfoItem(envblock* env, char* pcDest, int64_t sTag, int64_t lType);
// One condition item of pstCond into the slot pcDest of SQL type lType.
void rtnCondInfoItem(envblock* env, const rtnCond* pstCond, char* pcDest, int64_t sTag, int64_t lType);
