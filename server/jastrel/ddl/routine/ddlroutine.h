// The statement entries of stored routines and triggers (library
// jastrel_ddlrtn): creating routines and triggers and compiling routine files
// are refused; CALL runs a routine without arguments; RECOMPILE rebuilds a
// routine from its stored creating text; the routine drop removes its rows.
// Every entry takes the request and its chunk source (the create entries also
// the statement's text) and raises every failure on the request's exception
// stack. Routines exist only in catalogs converted from older versions.
#pragma once

#include <cstdint>

struct envblock;
struct memChunkSource;

// CREATE PROCEDURE, CREATE FUNCTION (2091, 2092, completion 10062): reads no
// chunk; raises 0A000 -64 "Functions and routines are not yet supported.".
int64_t ddlCreateRoutine(envblock* envptr, memChunkSource* Chunkmgr, const char* pszCmd);
// CREATE TRIGGER (2080, 10056): reads no chunk; raises 0A000 -64 "Triggers
// are not yet supported.".
int64_t ddlCreateTrigger(envblock* envptr, memChunkSource* Chunkmgr, const char* pszCmd);
// Compiling a routine file (2099, 10063): reads no chunk; raises 0A000 -64
// "Compiling stored procedures is not yet supported.".
int64_t cmdCompileFile(envblock* envptr, memChunkSource* Chunkmgr);

// CALL name () (2097, 10064; the schema is the current one when none is
// written): an argument list raises 0A000 -169 before the routine is looked
// up; an unknown routine raises 54508 -265; a caller who is neither a DBA
// (supper, sysman or the DBA privilege) nor the routine's creator and
// holds EXECUTE on it neither itself nor through PUBLIC raises 54500 -91
// before it runs. The routine executor's result (1, or -3 when the routine
// cannot be instantiated).
int64_t cmdCallRoutine(envblock* envptr, memChunkSource* Chunkmgr);
// RECOMPILE name (2161, 10067): for a DBA or the routine's creator (else
// 54500 -91), reads the creating text first (-169 when lines are missing,
// nothing deleted), then inside an engine statement unit (unless one is
// open) deletes the routine's rows and compiled blob and runs the text as an
// internal statement. A negative result undoes the unit and is raised, so
// the routine stays; otherwise the unit is kept, the old text lines are
// deleted and the result returned.
int64_t cmdRecompileRoutine(envblock* envptr, memChunkSource* Chunkmgr);
// The routine drop (2112, 10065): for a DBA or the routine's creator (else
// 54500 -91) deletes its system.routines and system.routinestmts rows by
// internal statements; the second's result. Parameters, dependencies,
// function rows and the compiled blob stay.
int64_t ddlDropRoutine(envblock* envptr, memChunkSource* Chunkmgr);
// The id of routine pszName of schema pszAuthId; both are trimmed and
// upper-cased in place. An unknown routine raises 54508 -265.
int64_t GetRoutineObid(envblock* envptr, char* pszName, char* pszAuthId);
