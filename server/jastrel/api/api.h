// Query slots, plan actions and internal statements of the request dispatch,
// as the catalog queries use them. The dispatch completes this header; until
// it exists the catalog's test double defines these names (ParseSQL:
// prs/testing/parsesql.cpp; the plug-in manager: the system database's
// testing library).
#pragma once

#include <cstdint>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

struct parsecb;

// Runs the request that the engine thread's record points to and stores the
// return code in the request's return-code field; answers that code.
int64_t xeng_wdbres(ThreadInfo* pstThisThread);

// Takes a free server-wide query slot; raises when none is free.
void apiGetAvailSlot(envblock* env, int64_t* slot);
// Ends the slot's query: closes its plan, frees its thread memory and unpins
// its plan-cache object.
void apiFreeQep(envblock* env, int64_t slot, int64_t client);

// The actions (QEP_OPEN, QEP_EXECUTE, QEP_CLOSE) are the executor's (exec/qep.h).
// Runs the slot's plan from its root.
int64_t QepAction(envblock* env, int64_t slot, int64_t action);

// Parses and analyses a statement; its semantic form goes into *out.
void apiParseAndSem(envblock* env, const char* sql, void* unused, MOB* out);

// Parses a statement into chunks in *chunks (a new in-memory chunk source)
// with the parse's memory objects in pcb (the projection names in
// Headings); the statement kind. A refused text raises.
int64_t ParseSQL(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb);

// The row values of internal statements (values) are the catalog's (cat/cat.h).
// Internal statements: prepare (returns a slot), execute (sets the request's
// row count), fetch the next row into count values (positive when a row came).
int64_t new_internal_WdbPrepareVar(envblock* env, const char* sql, void* unused);
int64_t new_internal_xexecvar(envblock* env, int64_t slot, void* unused, int64_t flags);
int64_t new_internal_xmoveget(envblock* env, int64_t slot, int64_t orientation, int64_t count, values* row);

// The plug-in manager: started once, then the plug-ins stored in the system
// database loaded.
void WexiManagerInit();
void WexiDbInit(envblock* env);

// Opens the database (a name or a folder path) for the current user and makes
// it the request's current database (curdb): negative on failure (-2 when it
// cannot be opened at all); raises when another user holds it exclusively.
int64_t xopen0(envblock* env, const char* name);
// Lowers the current user's count of the open database slot dbIndex; -15
// when the request has no current database.
int64_t xclose0(envblock* env, int64_t dbIndex);

// Parses and runs one statement text inside the current request and turns
// any error of it into its result code.
int64_t ProcCmd(envblock* env, const char* cmdstr);
// Explain-only mode of the server: plans are shown, not run.
extern int64_t bExplainPlanOnly;
// Converts the value at src of type srcType into a value of type destType
// at dest (bare values, no NULL header); negative when it cannot (-58 for a
// negative number into an unsigned type).
int64_t utlHostConvertInto(envblock* env, const void* src, uint32_t srcType, void* dest, uint32_t destType);
