// The cursors of stored routines. A routine's cursor instruction names a
// stored plan by id; the cursor is that plan mapped into a query descriptor
// of its own, kept in the user's cursor table (userctrl::stCursorInfo) under
// the routine invocation and the plan id, so nested and recursive
// invocations each have their own. The records (crsCursorTo, crsCursorInfo)
// are in util/envblock.h beside the per-user state that holds them.
//
// Operations (word 1 of the cursor activation record, rtnblob.h): 2 open,
// 3 fetch, 4 positioned delete, 5 positioned update, 8 close, and the FOR
// loop's 256 open, 512 fetch without an INTO list, 4096 close.
#pragma once

#include <cstdint>

#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/envblock.h"

// Bits of sState; a new record has none.
constexpr int64_t crsOPEN = 0x4;
constexpr int64_t crsCLOSED = 0x8;
constexpr int64_t crsFETCHED = 0x20;  // fetched at least once since the open
constexpr int64_t crsNO_ROW = 0x40;   // the latest fetch found no row

// Growth of the cursor table's memory object (x_SessHeap).
constexpr int64_t crsMOB_INITIAL = 1920;
constexpr int64_t crsMOB_STEP = 960;

// Runs the cursor instruction whose activation record is at pcActRec for
// the invocation pstTso (its address is the invocation's identity; its
// pcThrmem the routine's variables). lResult is the thread offset of the
// instruction's result word, written by the FOR loop's fetch only (1 a
// row came, 0 past the last row). Returns the cursor record; the caller
// reads sOp and sState for its diagnostics.
// Errors, raised as error exceptions (no routine handler sees them) before
// the record changes: -214 "Opening already opened cursor", -215 "Cursor
// operation on closed cursor" (any other operation on a record not open),
// -393 "Illegal cursor operation on unfetched cursor" (positioned delete or
// update before a fetch), -430 "Cursor operation not supported". Errors of
// mapping and running a plan pass unchanged; an open that fails frees its
// descriptor and leaves the record not open.
crsCursorTo* crsExec(envblock* env, rtnTso* pstTso, const char* pcActRec, int64_t lResult);

// The record of (RoutineId, QepId) in the table, made when there is none:
// the first released record or a new one, zeroed, at the head of the list
// in use. Creates the table's memory object on first use.
crsCursorTo* crsGetTo(envblock* env, crsCursorInfo* pCursorInfo, void* RoutineId, int64_t QepId);

// The operations; pcActRec points at word 2 of the activation record (the
// operation's own operand). crsExec has checked the record's state.
void crsOpen(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso);
// bCopy 0: the FOR loop's fetch, which has no output list.
void crsFetch(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso, bool bCopy = true);
void crsDelete(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso);
void crsUpdate(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso);
void crsClose(envblock* env, crsCursorTo* pstCrTo, const char* pcActRec, rtnTso* pstTso);

// Unlinks pstTo, which must be in the list in use (internal check), and puts
// it on the released list. Its descriptor is the caller's: close it first.
void crsFreeTo(envblock* env, crsCursorInfo* pCursorInfo, crsCursorTo* pstTo);

// Closes every open record (frees its descriptor) and moves every record in
// use to the released list. Flags is not used. The session layer calls it
// at logout, before it frees the table's memory object.
void crsCloseCursors(envblock* env, crsCursorInfo* pCursorInfo, int64_t Flags);
