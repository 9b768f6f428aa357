// The request dispatch: the entry of every engine API request, the command
// table, the reply fill; query descriptors, prepare, describe and execute,
// the parse entries and the input conversion (the plug-in manager is the
// system database's testing library's until its issue lands).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"
#include "common/protocol/engrequest.h"

struct parsecb;
struct semTreeInfo;
struct QueryValues;
struct EngApiCA;
struct excHead;
struct namelist;
struct sqlda;
struct sqlvar;

// ---- Request entry and dispatch ----------------------------------------------------

constexpr int64_t ENGAPI_MAX_COMMAND = EngApiLoadcolumnCmd;  // the last the command table serves
constexpr int64_t API_END_OF_DATA = 100;  // a fetch ran past the last row

// Engine notices of a reply.
constexpr int64_t NOTICE_END_OF_DATA = 1;
constexpr int64_t NOTICE_OPEN_QUERY = 2;

// Runs the request that the engine thread's record points to on the calling
// thread and stores the return code in the request's return-code field;
// answers that code. Before a successful command 5 every other command
// answers -1 and leaves the request record untouched.
int64_t xeng_wdbres(ThreadInfo* pstThisThread);
// Clears a context: curusr and curdb -1, the calling thread's id, the
// standard default-domain table. Returns 1.
int64_t xinitenv(envblock* env);
// 0 for the commands that run without a receipt (5, 6, 7, 12, 15), else 1.
int64_t XResReceiptCheck(EngApiCA* ca, int64_t cmd, QueryValues* q);
// -16 without a current database or for a negative descriptor; 0 for one
// not below maxquery; 1 when the user's descriptor bit is set; else -16.
// Defined with the database close (dcl), which ends the session's queries.
int64_t xcheckqd(envblock* env, int64_t qd);
// Fills the reply's communication area from the user's diagnostics area (or
// the hard-error text without one) and writes the audit line of commands 1,
// 2, 8, 23, 24, 25 and 61. stmt is the statement text of 23 and 25 (null
// otherwise), fetched the plan's fetched-row count for command 1 (or null).
void XResFillDiag(envblock* env, int64_t rc, int64_t cmd, QueryValues* q, const time_t* start, const char* stmt,
                  const int64_t* fetched);
// Runs the command's handler inside an exception frame; raised exceptions
// become return codes (XResExceptionCode), a foreign C++ exception -213.
int64_t XResProcessFunction(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// The command's name, or "NONE".
const char* GetFuncNameByNum(int64_t cmd);
// Command 32: checks the caller's rights and resolves the target user.
int64_t XRdbaClientOperation(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 18: the conditions of the previous command in data block 1.
int64_t internal_sqlstates(envblock* env, QueryValues* q);
// The return code of a raised exception record: memory -10, SQL its code,
// data -213, error its code, catalog -76 (table name into errvl1, row id into
// errvl2), run-time its SQLSTATE record's code. Shared by every front end
// that turns exceptions into codes.
int64_t XResExceptionCode(envblock* env, const excHead* rec);
// Whether command 5 has succeeded and command 7 not run since.
bool XResGlobalAllocated();

// Logged-in users (guarded by x_ReceiptMutex; defined by the session layer).
extern int64_t x_usernum;

// ---- Query descriptors: exec/qep/qepqd.h ---------------------------------------------

// ---- Prepare, describe, execute ---------------------------------------------------
// Parses (ParseSQL), checks the load state, kind and read-only isolation,
// analyses with host variables and maps the plan into a new descriptor;
// describes the parameters into pstSqlda when given. The descriptor; sets
// nofhostvars and cols for the reply.
int64_t new_internal_WdbPrepareVar(envblock* env, const char* sql, sqlda* pstSqlda);
// nofhostvars the plan's input count; with an SQLDA, sqld that count and up
// to sqln entries typed from the inputs (an untyped input 2), no data, no
// name. 0.
int64_t new_internal_xdescparams(envblock* env, int64_t qd, sqlda* pstSqlda);
// sqld the result columns (0 for a data change); up to sqln entries with
// type, length, flags, the name after the last "." and the data marker
// 0xFFFF for a column with an output. The column count.
int64_t new_internal_xdescrib(envblock* env, int64_t qd, sqlda* pstSqlda);
// The result column list and its count (0 for a data change).
int64_t new_internal_xfldname(envblock* env, int64_t qd, namelist** names);
// "schema.table" of each table of the plan (session heap; null for a table
// no longer found); the count.
int64_t new_internal_xqname(envblock* env, int64_t qd, char*** names);
// Converts the SQLDA's entries into the plan's input slots and runs it: the
// descriptor for a query, 10001 delete, 10002 update, 10007 insert, 10008
// insert from a query. Raises -267 ("0H000") for too few entries, -11
// ("22500" "type mismatch") for a failed conversion.
int64_t new_internal_xexecvar(envblock* env, int64_t qd, sqlda* pstSqlda, int64_t network);

// ---- Fetch ---------------------------------------------------------------------------
// Orientations are QEP_FETCH_NEXT, _CURRENT (only past the last row does it
// restart from the first), _FIRST and _DIRECT (row, 1-based). A descriptor
// that never ran, is closed or holds a data change is not positioned.

// Positions the plan; 1 when on a row, else 0.
int64_t new_internal_xnext(envblock* env, int64_t qd);
int64_t new_internal_xfirst(envblock* env, int64_t qd);
int64_t new_internal_xcurrent(envblock* env, int64_t qd);
int64_t new_internal_xdirect(envblock* env, int64_t qd, int64_t row);
// The current row's values of count outputs, each by its fldnum: the client
// type code (0 and length 0 for NULL; a large object 23 of length 16, its
// data the {length, pointer} pair), the length and a pointer into the plan's
// memory (valid until the next fetch). Counts the row. 1, or -30 for an
// output number outside the plan's outputs.
int64_t new_internal_xgetrec(envblock* env, int64_t qd, int64_t count, values* list);
// Frees the copies of large objects the descriptor's fetches made (qepQdFreeQep,
// through qepQdServices).
void apiFreeLobCopies(envblock* env, qepSo* so);
// Installs the dispatch's share of release (qepQdSetServices): the large
// object copies, the dimension copies. At start-up and at a fetch's first copy.
void apiFillQdServices();
// Positions (orientation as above) and converts the row into the SQLDA's
// entries; sqld becomes the projected column count. The value list is built
// on the first fetch and kept in the handle; *list (when given) receives it.
// 0 with a row, 100 without, -234 for another orientation, or the
// conversion's code.
int64_t new_xfetch(envblock* env, int64_t qd, sqlda* pstSqlda, int64_t orientation, values** list, int64_t row,
                   int64_t network);
// Positions and hands the raw values of the first count result columns to
// an internal caller: 1 with a row, 0 without, or the code of a raised
// error (traced "User error: %s").
int64_t new_internal_xmoveget(envblock* env, int64_t slot, int64_t orientation, int64_t count, values* row);
// Converts min(sqln, count) values into the entries' client types (the
// table in fetchconv.cpp): 0; -188 for NULL without an indicator, -12 for a
// pair the table refuses, -52 for a wrong sqllen, -4 for an overflow, -11
// for an unknown value type. Network: a varchar's length word is 2 bytes.
int64_t XFetchFillSqlda(envblock* env, sqlda* pstSqlda, const values* list, int64_t count, int64_t network);

// ---- Direct commands -------------------------------------------------------------------
// SELECT ... INTO: prepares and runs the text with the inputs and fetches one
// row into the outputs; 0, 100 without a row, -811 when a second follows.
// The descriptor is released on every path.
int64_t XApiSelectIntoCmd(envblock* env, const char* text, sqlda* in, sqlda* out, int64_t network);
// Describes the columns of the table the first entry of tableSqlda names
// (cut to 257 characters; one name or schema.name, each plain or
// double-quoted): the column count. Another text is refused with "42000"
// before anything runs; the query runs with the session's rights.
int64_t XApiDescribeTable(envblock* env, sqlda* tableSqlda, sqlda* describeSqlda);
// Fetches up to sqlabc rows into per-entry arrays of a buffer the handle
// keeps: sqlabc the rows delivered; 200 when the end was reached, else 0
// or the fetch's negative code.
int64_t XApiBlockFetch(envblock* env, int64_t qd, sqlda* pstSqlda);

// Super fetch: the result streamed as texts, each followed by a zero byte,
// in buffers of 32 MiB whose first 10 bytes stay free for the owner's
// packet header. The callback runs on the writer thread with the bytes
// filled (the 10 included); a negative answer stops the stream.
using SUPERFETCH_CALLBACK = int64_t (*)(void* caller, int64_t qd, int64_t bytes, char* buffer);
constexpr int64_t SUPERFETCH_HEADER = 10;
constexpr int64_t SUPERFETCH_BUFFER = 33554432;
struct SUPERFETCH_BLOCK {
  char* Buffer1;
  int64_t cbBuffer1;
  int64_t Position1;
  char* Buffer2;
  int64_t cbBuffer2;
  int64_t Position2;
  char** pCurrentReadBuffer;  // filled by the fetching thread
  int64_t* pCurrentReadSize;
  int64_t* pCurrentReadPosition;
  char** pCurrentWriteBuffer;  // handed to the callback by the writer
  int64_t* pCurrentWriteSize;
  int64_t* pCurrentWritePosition;
  void* caller;
  int64_t qd;
  uint64_t hEventRead;   // a buffer is ready, or the writer must stop
  uint64_t hEventWrite;  // the writer is free
  uint64_t hThread;
  SUPERFETCH_CALLBACK Function;
  int64_t bContinue;  // 1 while streaming; the callback's stop clears it
  int64_t bStop;      // the clean-up ends the writer
};
// maxRows > 0 limits the rows; nullText (null: the byte 127) stands for
// NULL. 0 when the stream ended, was stopped or cancelled; -1 for an
// exception of a fetch, -10 or -50 for allocation failures, or the fetch's
// negative code.
int64_t XApiSuperFetch(envblock* env, int64_t qd, int64_t maxRows, const char* nullText, void* caller,
                       SUPERFETCH_CALLBACK fn);
// The writer thread's body.
void* XApiSuperFetchWrite(void* block);
// Where the super fetch's buffers come from (malloc; null restores it).
using apiAllocFn = void* (*)(size_t size);
void XApiSuperFetchSetAlloc(apiAllocFn fn);

// ---- Catalog function (command 59) ----------------------------------------------------
// Data block 1 of command 59: the function (1 to 11), 1 when the strings
// are exact names (else patterns), three arguments, then the six strings
// (each may be null): catalog, schema, table, column; for foreign keys
// strings 1 to 3 name the primary key's table and 4 to 6 the foreign key's.
struct CatalogInfo {
  int32_t Function;
  int32_t bMetadata;
  int32_t iParam1;
  int32_t iParam2;
  int32_t iParam3;
  int32_t Padding;
  const char* szParam1;
  const char* szParam2;
  const char* szParam3;
  const char* szParam4;
  const char* szParam5;
  const char* szParam6;
};
// Builds the function's statement over the catalog views of schema
// "system" (the session's system-manager right) or "public" and runs it
// with the session's rights: the query descriptor or the statement's
// code. A missing exact name, an unknown type or function raise -267.
int64_t CorvaneCatalog(envblock* envptr, const CatalogInfo* pCatalogInfo);
// The statement text alone: 0, or -267 with *error its message.
int64_t CorvaneCatalogText(const CatalogInfo* info, bool dba, std::string* out, const char** error);
// One string (its first 128 characters; null counts as empty) as the
// condition suffix of its column: false for an empty exact name. The
// string is always one literal with its quotes doubled; in pattern mode
// the suffix is upper-cased and wildcards make it a LIKE.
bool CorvanePattern(std::string* szOut, const char* szIn, int32_t bMetadata);
// A table-type mask as "IN (...)" of the table kinds: 'B' tables (0x10),
// 'S' system tables (0x20), 'R','U' views (0x40); 2 means all, no kind
// bit means tables, a list without those three kinds is ('x').
void CorvaneTableTypes(std::string* szTypes, int32_t iTypes);

// ---- Parse entries ---------------------------------------------------------------------
// Parses a statement into chunks in *chunks (a new in-memory chunk source)
// with the parse's memory objects in pcb (or a local one when null; the
// projection names in Headings): clears error and cols, shUseNewEngine 3.
// The statement kind; a refused text raises.
int64_t ParseSQL(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb);
// Runs the parser with the user's current schema kept and restored, also
// when the parse raises (which then passes on). The statement kind.
int64_t SaveSchemaParse(envblock* env, char* text, parsecb* pcb);
// 0, or the parser's negative result (command 54).
int64_t CheckSyntax(envblock* env, const char* sql);
// Parses and analyses a statement (host variables allowed) outside the
// session's descriptors; its compacted semantic form goes into *out (root
// first).
void apiParseAndSem(envblock* env, const char* sql, sqlda* pstSqlda, MOB* out);
// Parses and analyses the text with system rights and stores its plan; the
// stored plan's id, its text stored as the plan's analysed statement.
// Check constraints compile their violation queries here.
int64_t apiCompileQep(envblock* env, const char* sql);
// The dictionary's recompilation of a stored plan marked by DDL: pcSem is
// the text apiCompileQep stored, analysed again with system rights and
// compiled into plan qepId (optRecompileQep); the new plan size.
int64_t apiRecompileQep(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle);

// ---- Input conversion -------------------------------------------------------------------
// One SQLDA entry into an input slot (8-byte null flag, then the value) of
// the target type; network: a varchar's length word is 2 bytes and binary
// data follow their length. 0, -35 for a bad length (negative, a varchar's
// own length above sqllen, an entry shorter than its fixed type), -58 when
// the value does not convert; an unknown client type raises -11 "cannot
// convert user type". A value of a character target (not binary or varbinary) is followed
// by a NUL, which the value-slot rule (expSlotSize) has room for.
int64_t utlConvertHost(envblock* env, const sqlvar* var, char* dest, WdbDataType target, int64_t network);
// A bare host value of srcType into a bare value of destType (integers
// read as their signed 64-bit value): 0, or -58 when the pair or the value
// is outside the conversion table.
int64_t utlHostConvertInto(envblock* env, const void* src, uint32_t srcType, void* dest, uint32_t destType);

// ---- The statement front end (command 23) ----------------------------------------------
// Completion codes of command 23 above the descriptors (the statement table
// in front.cpp has one per statement kind).
constexpr int64_t API_DONE_INSERT = 10007;
constexpr int64_t API_DONE_COMMIT = 10020;
constexpr int64_t API_DONE_ROLLBACK = 10021;
constexpr int64_t API_DONE_SETCOMMIT = 10028;
// A commit that reported a snapshot version (with NOTICE_OPEN_QUERY's).
constexpr int64_t NOTICE_SNAPSHOT = 8;

// Parses one statement text and runs it by its kind: a query's descriptor
// (0 to 9999, open for fetching), a completion code above 9999, or the
// negative code of any failure (never raises for an exception of the SQL
// layer). Refused: outside the read-only kinds under isolation 1003/1004
// ("25006" -164), while a bulk load runs unless the session loads, the
// statement is ALTER SESSION or the request flags carry 0x40/0x80 ("0A000"
// -169), a kind without a handler ("50000" -64). A DDL, privilege or routine
// statement runs in an engine statement unit (unless one is open) that is
// undone when it fails.
int64_t ProcCmd(envblock* env, const char* cmdstr);
// Analyses, maps and runs a query or data change of the chunks (kind, the
// parse tree's heading list, the text): the descriptor. A data-change plan
// and a plan whose run failed are released; in explain-only mode a query
// is mapped, not run (its first fetch finds no row).
int64_t xnewengine_query(envblock* env, CHUNK chunks, int64_t kind, semTreeInfo* tree, const char* text);
// Explain-only mode of the server: plans are shown, not run (defined by the
// session layer).
extern int64_t bExplainPlanOnly;

// Commits the user's transaction (type 3, COMMIT and command 8: remote
// prepare, the engine's prepare and commit, reason 209; 2, command 61: phase
// two, commit without prepare; 1 is refused with -40 without committing):
// the user without transaction mark, exclusive use given up, caches flushed,
// the remote transactions ended; the load state back to isolation 1001. With
// "PVDB:" in CORVANE the snapshot version is taken, or the next update file
// made after a committed transaction, and, with "PVDB:4"/"PVDB:5" and
// "MASTER:1", reported: "Snapshot: M.m" on standard error, in the reply's
// acFiller when the minor is not 0, the long argument M << 16 | m and notice
// 8 (NOTICE_SNAPSHOT). 0, or -40 for a raised error, which also leaves no
// transaction mark; qd (-1 none) only marks a commit the system generated.
int64_t internal_xexecCommit(envblock* env, int64_t qd, int64_t type);
int64_t internal_xcommit(envblock* env, int64_t qd);  // type 3
// Phase one (command 60): remote prepare and engine prepare only. 0 or -40.
int64_t internal_xprepCommit(envblock* env);
// Rolls the user's transaction back with the same clean-ups (command 2,
// ROLLBACK); a session with a default partition view takes its stored one
// again (catalog query 260, traced under bit 1). 0 (also without a
// database) or -40.
int64_t internal_xrollbak(envblock* env, int64_t qd);
// The COMMIT statement of the chunks: internal_xcommit's result.
int64_t compact_xcommit(envblock* env, CHUNK chunks);
// SET COMMIT ON/OFF: the session's autocom 1/0 (the server never commits by
// itself). 1.
int64_t new_xsetcomit(envblock* env, CHUNK chunks);

struct ddServices;
struct alServices;
// The entries of this library in the dictionary's table (ProcCmd, the
// explain-only switch, utlHostConvertInto) and the bridge's (the
// transaction end); the program's start-up installs them.
void apiFillDdServices(ddServices* services);
void apiFillAlServices(alServices* services);
