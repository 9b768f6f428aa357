// The routine executor: instantiation of a routine from the routine cache,
// the instruction loop, the guarded steps with their condition handlers,
// nested calls, embedded SQL statements, commit and rollback. The entry
// points (rtnCallRoutine, rtnExecCall) are declared in exec/rtn.h for their
// users; this header holds the executor's own steps for its tests and the
// cursor layer.
//
// Settled points:
//  - Expressions stored in a blob are evaluated with the routine's thread
//    memory as the thread-state object: the compiler resolves variable,
//    parameter and result offsets against it.
//  - A parameter entry's location is pcBase + lOffset; with pcBase null it
//    is the position lOffset in the memory object the dictionary passes
//    to rtnCallRoutine. A call's parameter list has the caller's thread
//    memory as pcBase; argument i lands at the callee's slot i
//    (rtnArgSlotNext), the result slot of a function at offset 0.
//  - Activating an active handler or deactivating an inactive one changes
//    nothing; the handler search looks at sNexc entries at most.
//  - A chosen UNDO handler does not take its condition: it is raised on.
//  - Cache pins, thread memory, the routine state and a diagnostics area
//    the instantiation created are given back on every way out.
#pragma once

#include <cstdint>

#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/envblock.h"

struct mobCB;

// Handler state of one exception entry in an instantiation.
struct rtnExc {
  int64_t sState;     // 1 active, 2 inactive
  int64_t sType;      // 742, 743 or 745
  int64_t sFlag;      // 0x2 class match, 0x4 exact match
  int64_t lHandOff;   // blob offset of the handler body
  int64_t lScopeOff;  // blob offset of the scope end (743 and 745)
  char caSqlstate[6];
  int64_t lSqlcode;   // declared; not set
};
static_assert(sizeof(rtnExc) == 56);

// State of one routine instantiation (session heap, sizeof(rtnTso) plus
// one rtnExc per exception entry).
struct rtnTso {
  int64_t lRoutineId;
  char* pcBase;       // the blob in the routine cache
  int64_t lCuroff;    // blob offset of the next instruction when control leaves the loop
  char* pcThrmem;     // the instantiation's thread memory
  rtnParms* pstParms; // the caller's parameter list, or null
  int64_t sState;     // 0x1 instantiated, 0x2 called another, 0x4 returned, 0x8 copy in, 0x10 created the area
  int64_t sNparms;
  void* plstCrso;
  int64_t sNact;      // active handlers
  int64_t sNexc;      // exception entries
  rtnExc astExc[1];   // sNexc of them, indexed by entry Id
};
static_assert(sizeof(rtnTso) == 136);

// Bits of rtnTso::sState.
constexpr int64_t rtnINSTANTIATED = 0x1;
constexpr int64_t rtnCALLED = 0x2;
constexpr int64_t rtnRETURNED = 0x4;
constexpr int64_t rtnCOPYIN = 0x8;
constexpr int64_t rtnOWNSDIAG = 0x10;

// Handler states.
constexpr int64_t rtnHANDLER_ACTIVE = 1;
constexpr int64_t rtnHANDLER_INACTIVE = 2;

// sFlags of the loop: a routine run, a handler body's run.
constexpr int64_t rtnRUN_ROUTINE = 0;
constexpr int64_t rtnRUN_HANDLER = 742;

// Bytes of the routine state of a routine with n exception entries: the
// record (with room for one entry) and n entries more.
constexpr int64_t rtnTsoSize(int64_t n) {
  return static_cast<int64_t>(sizeof(rtnTso)) + n * static_cast<int64_t>(sizeof(rtnExc));
}
static_assert(rtnTsoSize(0) == 136 && rtnTsoSize(3) == 304);

// The instruction loop from pstTso->lCuroff until a `return`: in a routine
// run (sFlags 0) that return copies the parameters back, releases the pin
// and the thread memory; in a handler run (742) it only ends the loop. mob
// is the dictionary's memory object of the parameter values, or null.
void rtnExecRoutine(envblock* env, rtnTso* pstTso, int64_t sFlags, mobCB* mob = nullptr);

// Reads the blob's exception entries into the handler states (inactive)
// and leaves lCuroff at the first instruction.
void rtnExcSetup(envblock* env, rtnTso* pstTso);

// The handler search for a five-character SQLSTATE: an active exact
// handler is chosen at once, else the last active class handler. A
// CONTINUE handler runs and execution resumes where lCuroff was; an EXIT
// handler runs and execution resumes at its scope end. True when a handler
// took the condition (never for UNDO, which is traced and raised on).
bool rtnCheckExceptions(envblock* env, rtnTso* pstTso, const char* pcSqlstate);
// Whether a routine's handlers may take exception e, with its SQLSTATE in
// state: a run-time error, and an SQL error of a statement or expression
// (its code's SQLSTATE); not the cursor layer's state errors, which belong
// to the request. With bLink an SQL error's condition (its code's SQLSTATE
// and text) is appended to the user's routine area, as a run-time error's
// own is when it is raised; a nested call's step passes false, its
// callee's step having appended it.
bool rtnConditionState(envblock* env, const struct excHead* e, char state[6], bool bLink);

// The guarded evaluation of the tree pcTree into pstTso's thread memory at
// lResult, for the statement sTag (0 to 10).
void rtnEvalExpr(envblock* env, rtnTso* pstTso, const char* pcTree, int64_t lResult, int64_t sTag);

// The guarded SQL statement of the QEP activation record pcAct: its plan
// mapped into a query descriptor of its own, the inputs copied in, under a
// savepoint opened and run (orientation 4); a run-time error rolls back to
// the savepoint and is offered to the handlers; the outputs are copied out
// when the plan delivered a row. The descriptor is freed on every path.
void rtnExecQep(envblock* env, rtnTso* pstTso, const char* pcAct);

// The guarded cursor operation of the cursor activation record pcAct.
void rtnExecCursor(envblock* env, rtnTso* pstTso, const char* pcAct, int64_t lResult);

// The parameter list of the call activation record pcCurptr (from the call
// heap; hpFree gives it back) with pcThread as its base.
rtnParms* rtnMapParms(envblock* env, const char* pcCurptr, char* pcThread);
// Copies the parameters into the callee's thread memory (at `alloc`) and
// back to the caller's locations (at `return`). An argument that does not
// fit the callee's thread memory raises -13 "Routine arguments do not fit
// the routine" before anything is copied.
void rtnSetParms(envblock* env, rtnTso* pstTso, mobCB* mob);
void rtnRetParms(envblock* env, rtnTso* pstTso, mobCB* mob);

// Thread memory of an instantiation: size bytes of the session heap, not
// cleared.
char* rtnThreadMemAlloc(envblock* env, int64_t size);
void rtnThreadMemFree(envblock* env, char* mem);

// Commits the transaction (internal_xcommit without a query descriptor); a
// negative result raises that code, "Commit PSM failed".
void rtnCommit(envblock* env);
// Rolls back to the savepoint lSavepoint; a negative one (the `rollback`
// instruction) raises -1 "Rollback PSM failed": a routine never rolls its
// transaction back.
void rtnRollback(envblock* env, int64_t lSavepoint);
// Releases the routine's cache pin, if it holds one (pcBase becomes null).
void rtnUnpin(envblock* env, rtnTso* pstTso);

// The evaluator's stored-function call (expSetRoutineCall): rtnExecCall
// without a calling routine, the evaluation's thread-state object as the
// base of the call record's offsets. The program's start installs it
// (apiInstallServices); tests install it themselves.
void rtnExprCall(envblock* env, void* pvCallingRoutine, const char* pcCallRecord, void* pvThreadBase);
