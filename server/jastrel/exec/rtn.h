// Stored routines as the dictionary calls them (through its service table;
// the parameter block is the dictionary's), the check of a check constraint
// and the cursors' copies of routine values. The routine executor
// (jastrel_execpsm, exec/psm/rtnexec.h) defines the two entry points; the
// program installs rtnCallRoutine in the dictionary's service table and the
// dictionary's tests install a double. qepEvalChk is the plan executor's
// (jastrel_qep); the constraint DDL reaches it through the dictionary's
// service table.
#pragma once

#include <cstdint>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/envblock.h"

struct qepInt;
struct qepSo;

// The state of one routine instantiation (exec/psm/rtnexec.h).
struct rtnTso;

// Instantiates routine RoutineId from the routine cache (ddInstRtn), checks
// its blob and runs it with the parameter list parms (null: none, the
// client's CALL). An entry's value is at parms->pcBase + lOffset; with
// pcBase null (the dictionary's form) at the position lOffset of mob. 1, or
// -3 when the cache hands back no blob; in the dictionary's form a routine
// without a usable image raises "0A000" -64 "system procedures are not
// built yet". Errors no handler of the routine takes unwind through it;
// the routine's pin, state, thread memory and a diagnostics area it created
// are given back on every path.
int64_t rtnCallRoutine(envblock* env, int64_t RoutineId, rtnParms* parms, struct mobCB* mob);

// Runs the call activation record at pcCurptr (routine id, n, n value
// entries whose lOffset are offsets into the caller's thread memory) for
// the calling routine pstTso, whose thread memory the offsets refer to; or,
// with pstTso null (a trigger's CALL, a stored function in an expression),
// for no calling routine with pcThread as that memory (null: the record
// must carry no entries). A run-time error of the callee is offered to the
// caller's handlers; without a caller it is raised on.
void rtnExecCall(envblock* env, rtnTso* pstTso, const char* pcCurptr, char* pcThread);

// Copies between a routine's variables and a plan's value slots, for the
// SQL statement step and the cursors. pcAct is an argument list in the
// blob (an entry count n, then n rtnPent entries); the entries pair with
// the plan's descriptors pstInt (sNint of them, the plan header's inputs
// or outputs) in order. Internal checks: n <= sNint, and each entry's
// lSize equal to its descriptor's. Each returns the position just after
// the list.
// rtnCopyIn: from routine thread memory pcRtn + entry lOffset to plan
// thread memory pcQep + descriptor lOffset.
const char* rtnCopyIn(const qepInt* pstInt, int64_t sNint, const char* pcAct, const char* pcRtn, char* pcQep);
// rtnCopyOut: to pcRtn + entry lOffset from the plan's thread memory at a
// descriptor offset above 0, else from its data segment at the negated
// offset (a constant output).
const char* rtnCopyOut(const qepInt* pstInt, int64_t sNint, const char* pcAct, char* pcRtn, const qepSo* pstQep);

// Runs the stored plan of a check constraint (QepId: plan id, location id)
// over its table: the first value of its first row (positive when stored
// rows violate the check), 0 without a row.
int64_t qepEvalChk(envblock* env, const int64_t* QepId);
