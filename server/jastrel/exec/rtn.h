// Stored routines as the dictionary calls them (through its service table;
// the parameter block is the dictionary's), the check of a check constraint
// and the state of one routine instantiation. The routine executor completes
// this header; until it exists the dictionary's testing library stands in
// for rtnCallRoutine. qepEvalChk is the plan executor's (jastrel_qep); the
// constraint DDL reaches it through the dictionary's service table.
#pragma once

#include <cstdint>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/envblock.h"

struct qepInt;
struct qepSo;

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

// Reads the routine's image (ddInstRtn) and runs it with the parameter
// block, whose engine values lie in mob; 1, or -3 when there is no image.
int64_t rtnCallRoutine(envblock* env, int64_t RoutineId, rtnParms* parms, struct mobCB* mob);

// Runs the call activation record at pcCurptr for the calling routine
// pstTso, or for none when it is null (a trigger's CALL).
void rtnExecCall(envblock* env, rtnTso* pstTso, char* pcCurptr);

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
