// The engine bridge: every call of the SQL layer into the engine's relation,
// column and domain layers goes through an al_ wrapper of the same name,
// which opens an engine transaction when a relation-layer data call needs
// one, checks for a cancel, hands the statement time-out to the engine and
// charges the call to it, traces and times the call, and turns every engine
// failure into a diagnostics condition and an exception. A caller sees a
// usable result or no return.
#pragma once

#include <atomic>
#include <cstddef>
#include <cinttypes>
#include <cstdint>
#include <functional>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"

// ---- Calls up ------------------------------------------------------------------
// What the bridge asks of the layers above it: the dictionary, the DDL, the
// session layer, the remote connections and the dispatch's transaction end.
// The server's start-up fills the table, tests fill it with their doubles;
// the bridge never names those layers. Each entry is named after the call it
// stands for (declared in its owner's header).
struct alServices {
  // Dictionary: the id of the domain schema.name, or -1 when there is none;
  // whether the schema exists.
  int64_t (*ddDomainIdByName)(envblock* env, const char* schema, const char* name);
  bool (*ddSchemaExists)(envblock* env, const char* name);
  void (*ddlRelExclusiveUse)(envblock* env);             // ddl/ddl.h
  void (*xStopBggc)(envblock* env, int64_t bRaise);     // psm/psm.h
  void (*xCheckRestartBggc)(envblock* env);              // psm/psm.h
  void (*rmtTransPrep)(envblock* env);                   // exec/qep/rmt.h
  void (*rmtTransEnd)(envblock* env, int64_t bCommit);  // exec/qep/rmt.h
  void (*rmtDisconnect)(envblock* env);                  // exec/qep/rmt.h
  // Commits (0 or a negative code) or rolls back the user's transaction on
  // the SQL side, for the query descriptor qd (-1 none).
  int64_t (*internal_xcommit)(envblock* env, int64_t qd);
  void (*internal_xrollbak)(envblock* env, int64_t qd);
};
// Installs the table (kept by address, every entry set); null restores the
// defaults: no domain and no schema, no exclusive use, no collector and no
// remote connection to serve, and a transaction end that raises -1
// "internal_xcommit not set up" on commit and does nothing on rollback.
void alSetServices(const alServices* services);
const alServices& alUp();

// Wall-clock time of a call: whole seconds and milliseconds.
struct alTime {
  int64_t sec;
  int64_t msec;
};

// Resource usage snapshot of the calling thread.
struct alTimeval {
  int32_t tv_sec;
  int32_t tv_usec;
};
struct alRusage {
  alTimeval ru_utime;  // user CPU time
  alTimeval ru_stime;  // system CPU time
  int32_t ru_inblock;  // blocks read
  int32_t ru_oublock;  // blocks written
};

// Clock of the frame; tests install their own (null restores the real one).
using alClockFn = void (*)(alTime* out);
void alSetClock(alClockFn fn);
void alGetTime(alTime* out);
// The calling thread's usage (getrusage of the thread).
void alGetRusage(alRusage* out);

// ---- Frame operations ----------------------------------------------------

// Adds the milliseconds since start to the user's lCorvaneTime.
void al_corvane_time(envblock* env, const alTime* start);
// Result line: "<-" with the engine connection when conn is set, else "<<"
// with the user number; elapsed, CPU and block counts since start/usage.
void al_trace_ret(envblock* env, const alTime* start, const alRusage* usage, int64_t result, int conn);
// Switches the column layer's time-out off and charges the whole seconds
// since start to lTimeout; raises T0803 when it is used up.
void al_check_duration(envblock* env, const alTime* start);
// Raises P0400 when the connection manager asked to cancel the statement.
void al_check_cancel(envblock* env);
// From another thread, once the thread's iUserState asks for a cancel or
// kill: stops the engine's long loops in the data call the thread is inside
// (they end with the engine's stop code, which the call's second cancel check
// turns into P0400). False when no data call was in progress (the next
// wrapper's check honours the cancel). Never blocks on the request.
bool al_interrupt(ThreadInfo* t);
// Raises the engine error exception (-169) with the text.
void al_corvane_error(envblock* env, const char* text);
// A negative code is recorded ("T" or "S" SQLSTATE) and raised; a positive
// one is written as an information line; the code is returned.
int64_t al_check_retcode(envblock* env, int64_t code, const char* name);
// The arithmetic and string codes of expressions raise their own
// SQLSTATE; other codes go to al_check_retcode.
int64_t al_check_exprcode(envblock* env, int64_t code, const char* name);
// Raises when the identifier carries an error.
EID al_check_entity(envblock* env, EID id, const char* name);
// Prepare or commit failed: ends the transaction and raises 40001.
void al_forced_rollback(envblock* env, int64_t code);

// ---- Argument dumps (under trace bit 0x8) --------------------------------

void al_dumpVALS(envblock* env, const VALS* vals);
void al_dumpCEX(envblock* env, const CEX* src, ARG exprop);
// Attribute pairs; bAll adds the index attributes, instances and codes.
void al_dumpRPAIRS(envblock* env, const RPAIRS* pairs, BOOL bAll);
// A join condition: each list of pairs in the full form.
void al_dumpMTJCOND(envblock* env, const MTJCOND* cond);

// ---- Column and domain wrappers --------------------------------------------
// Each takes the engine operation's arguments (al_col_sample without the
// sampling method, the multi calls without the callback) and answers its
// result; the member table colwrap.def lists the frame steps of each.

#define AL_DECLARE_CODE int
#define AL_DECLARE_IDENT EID
#define AL_UNPAREN(...) __VA_ARGS__
// "env" and the parameters, which may be none.
#define AL_ENV_PARAMS(...) envblock* env __VA_OPT__(, ) __VA_ARGS__
#define AL_ENV_PARAMS_OF(params) AL_ENV_PARAMS params
#define AL_DECLARE(name, kind, params, eargs, fmt, fargs, flags, dump, check) \
  AL_DECLARE_##kind al_##name(envblock* env, AL_UNPAREN params);
#include "server/jastrel/util/corvane/colwrap.def"
AL_COL_MEMBERS(AL_DECLARE)
#undef AL_DECLARE

// ---- Relation-layer wrappers -------------------------------------------------
// Each takes the engine operation's arguments and answers its result; the
// member table relwrap.def lists the frame steps of each. al_rel_end_statement
// also takes the statement kind that a constraint conflict is reported with;
// al_rel_ndx_info asks rel_info about a join index; al_rel_update_index passes
// mode 0; al_rel_end_parallel passes the user's engine connection.

#define AL_DECLARE_REL(name, op, kind, params, names, fmt, fargs, flags, dump, check) \
  AL_DECLARE_##kind al_##name(AL_ENV_PARAMS_OF(params));
#include "server/jastrel/util/corvane/relwrap.def"
AL_REL_MEMBERS(AL_DECLARE_REL)
#undef AL_DECLARE_REL

// Begins an engine transaction for the user with its isolation code (1001 to
// 1009; pub_gen 0 = the newest public generation). A refused transaction
// leaves the user with one of code 1001 and raises the refusal.
void al_rel_create_tran(envblock* env, GID pub_gen, int64_t xtype);
// Prepares and commits (type 1 prepare only, 2 commit without prepare); how
// 209 plain or 211 keep the generation as saved. Every x_CommitGC-th plain
// commit collects public generations. A failed prepare or commit is rolled
// back and raises 40001 "Forced Rollback"; a refused rollback raises its own
// refusal and leaves the transaction open.
EID al_rel_commit(envblock* env, ARG how, ARG type);
// Rolls back to the savepoint (0: the whole transaction); a refusal raises.
// trncor is left to the caller.
int al_rel_rollback(envblock* env, GID sp);
// The column layer's consistency report of a domain: what 1 the full check,
// 2 the value trie, anything else none. -1 (and a line on standard error)
// when the domain does not exist, else 0.
int db_dom_check(envblock* env, DID dom, ARG what);
// The statement kind a DDL statement unit ends with (al_rel_end_statement's
// second code): the one a constraint conflict is reported with.
inline constexpr ARG alDdlStatementKind = 277;
// The engine sets a key, and removes an object the statement did not make,
// only outside a statement: inside an open statement unit (bInStmtBlock)
// the unit is ended, kept, around op and begun again after it on every way
// out; otherwise op just runs.
void alOutsideStatement(envblock* envptr, const std::function<void()>& op);

// Commits with garbage collection: every x_CommitGC-th plain commit (0 never);
// x_CommitGC_Cnt counts under the database mutex. x_StartTransact_Cnt is the
// activity counter the background collector waits on (5 per commit, 1 per
// rollback) until it reaches x_StartTransact_Num.
extern int64_t x_CommitGC;
extern int64_t x_CommitGC_Cnt;
extern std::atomic<int64_t> x_StartTransact_Cnt;
extern int64_t x_StartTransact_Num;
// The catalog generation: raised under the database mutex by each commit of
// a transaction that changed the catalog, before its publication, and read
// under it by each begin. A begin that finds it moved since the user's
// dictionary cache was last current (or owes a flush: the user's own
// catalog-changing transaction ended) flushes that cache; otherwise the
// cache, filled at the same catalog, is kept. The begin also counts the
// user's transactions (ulDictTran), so cached row counts and statistics are
// read again once in each.
extern std::atomic<uint64_t> x_CatalogGen;
// Marks the user's open (or next) transaction as changing the catalog.
void utlNoteCatalogWrite(envblock* env);
// Sets x_CommitGC; values outside 0 to 1000000 count as 0.
void alSetCommitGC(int64_t n);
// x_CommitGC from the connection section's "CommitGC" (start-up).
void alReadCommitGC();

// The waits of the retry loops (4000 ms per attempt); tests install their own
// (null restores WdbSleep).
using alSleepFn = void (*)(uint64_t ms);
void alSetSleep(alSleepFn fn);
// The installed hook, or null while the real sleep is in force.
alSleepFn alSleepHook();

// ---- Engine start, mount, attach and detach -------------------------------------
// Control calls (">>" head line, trace bit 0x2); none opens a transaction or
// checks cancel or time-out.

// Starts the engine; a failure raises.
int al_rel_startup(envblock* env);
// Stops the engine and answers its code unchecked; a failure other than "not
// started" (-10103, -109) is traced whatever the trace switches say.
int al_rel_shutdown(envblock* env);
// Ends the server process with status after flushing standard output, the
// trace and standard error; no exit handlers run.
[[noreturn]] void exitProcess(int status);
// Mounts the database at path. A failure ends the process with the exit code
// of the failure (50 to 57, else 255) after its trace line. On success the
// request's database gets its mutex (x_dbdesc[curdb].pMutex).
int al_rel_mount(envblock* env, const char* path, ARG how);
// Finishes a pending load, stops the background collector, collects at level
// how on a temporary connection (within REL_DISMOUNT_GC_SECONDS: what is not
// done by then is left marked for a later pass), closes the database mutex
// and dismounts. A
// failure ends the process with the code's low byte as its exit status (255
// when that byte is 0).
int al_rel_dismount(envblock* env, ARG how);
// Gives the calling thread an engine connection and answers its number: tran
// 0 a new one, which becomes the user's hCtx; otherwise a worker connection
// in the transaction of the user's connection. No free connection raises
// -388 "Attach Failure" with the hard-error text HARD_ERR_MSG_X388; no
// memory the engine's cache can spare for one raises the same with
// HARD_ERR_MSG_NOMEMORY (a later attach may pass once sessions end).
int al_rel_attach(envblock* env, XID tran);
// Detaches the calling thread's connection; hCtx is left to the caller.
int al_rel_detach(envblock* env);
// Stops the background collector, then the engine at once; the code is
// answered unchecked and a failure traced.
int al_rel_crash(envblock* env);

inline constexpr char HARD_ERR_MSG_X388[] = "the connection table has no available slots.";
inline constexpr char HARD_ERR_MSG_NOMEMORY[] = "the engine's cache has no memory to spare for a new connection.";
// Join size limit handed to the column layer after every attach when
// non-zero (start-up sets it from "JoinLimit").
extern int64_t x_JoinLimit;

// ---- Attachment and parallel sections ---------------------------------------------

// Attaches the user to the engine when it is not (hCtx negative).
void utlAttachCorvane(envblock* env);
// Ends the user's engine transaction (commit with bCommit, else rollback),
// flushes its caches and detaches it. Detaching runs also when the commit
// raises; the error then reaches the caller.
void utlDetachCorvane(envblock* env, int64_t bCommit);
// Flushes the request's dictionary cache, then the user's plan cache.
void utlCacheFlush(envblock* env);
// At the end of the user's transaction: flushes the plan cache, and the
// dictionary cache when the transaction changed the catalog; otherwise the
// next begin decides (x_CatalogGen).
void utlCacheTranEnd(envblock* env);
// Before the request uses the user's dictionary cache: with objects cached
// and no transaction open, begins one, so the cache is checked against the
// catalog generation (and flushed) before any of them is handed out. An
// empty cache needs no check (bDictFresh): its loaders begin the transaction
// their objects are read in.
void utlDictCacheUse(envblock* env);

// One level of parallel section: at most 32 nested (the 33rd raises -169,
// "Q0300", and changes nothing). Each successful utlBeginParallel is paired
// with one utlEndParallel by the same context, also on error paths, and
// sections close in the reverse order of opening; the outermost opener closes
// last. Closing binds the thread back to the engine connection it had when it
// opened its level.
void utlBeginParallel(envblock* env);
// The same without failing: at the limit it answers false and records
// nothing (a worker then runs its children itself).
bool utlTryBeginParallel(envblock* env);
void utlEndParallel(envblock* env);
// The section's mutex (waits without limit); no effect without a section.
void utlParaGetSem(envblock* env);
void utlParaRelSem(envblock* env);
// Workers admitted and still running; 0 without a section.
int64_t utlParaThreadCount(envblock* env);
// Admits a worker, waiting while 32 run; a finished worker retires.
void utlParaThreadBegin(envblock* env);
// Admits a worker when fewer than 32 run (true), else answers false at once;
// true without a section.
bool utlParaThreadTryBegin(envblock* env);
void utlParaThreadEnd(envblock* env);
// Waits until fewer than count workers run (1: until none does).
void utlParaThreadWait(envblock* env, int64_t count);
// A worker thread's request context, made from its owner's inside the
// owner's open section: it shares the user state (with the diagnostics area),
// pParaCtrl and curdb, and has its own thread id (WdbGetThreadId of the
// calling thread), exception stack (stack, initialised here), held-mutex
// list, flag word and parallel levels. Call it on the worker thread; the
// worker then attaches its own engine connection (al_rel_attach with the
// user's trncor) and detaches it before it ends.
void utlParaWorkerEnv(const envblock* owner, envblock* worker, excStack* stack);

// ---- Small engine utilities ----------------------------------------------------

// The engine transaction parameters of an isolation code 1001 to 1009; any
// other code is fatal.
void utlMapTranType(int64_t xtype, ARG* type, ARG* isolation, ARG* base, ARG* perm);
// A new catalog object id: 100 plus a fresh tuple of relation 130. The names
// are not used.
int64_t utlCorObid(envblock* env, const char* name, const char* schema);
// The built-in temporary domain of a type (0 for undeterminedT).
DID utlGetDomainId(envblock* env, WdbDataType type);
// The engine value kind of a type (0 for nullT).
ARG utlQlType2N(WdbDataType type);
// The display buffer size of a type: the longest text plus the terminator.
int64_t utlGetDispSize(WdbDataType type);
// The type code of a client (and catalog) type number and length; -11
// "cannot convert user type" for an unknown number, the number in errvl1.
WdbDataType utlUserToEngType(envblock* env, int64_t iUserType, int64_t iLen);
// The client (and catalog) type code of a type and its length in *length;
// -2 for a boolean.
int64_t utlEngToUserType(envblock* envptr, WdbDataType type, int64_t* length);

// ---- Temporary object pool ----------------------------------------------------------
// Per user (pvTempPool): temporary domains, relations with their attributes
// and selections are handed out again, emptied, once the statement that used
// them has ended, and removed from the engine at transaction boundaries.
// Creation takes the request's parallel mutex; creation type must be
// REL_CREATE_TEMPORARY and attribute type REL_ATT_NORMAL.
struct TempPool;
// Login: a new, empty pool from the session heap. Logout: frees it.
TempPool* TempPoolInitialize(envblock* env);
void TempPoolDestroy(envblock* env);
DID qep_rel_create_dom(envblock* env, ARG vtype, ARG ctype);
RID qep_rel_create_rel(envblock* env, ARG ctype);
// dom 0: no domain; a built-in temporary domain id gets a private domain of
// its kind, which the attribute keeps when it is reused.
AID qep_rel_create_att(envblock* env, RID rel, DID dom, ARG what);
SID qep_rel_create_sel(envblock* env);
// Leaves the object to the pool (or, not pooled, to the transaction's end).
int qep_rel_remove(envblock* env, EID obj, ARG kind);
// Codes 258, 306, 308 and 353 come from the pool's lookup tables when they
// hold the object; everything else from the engine.
EID qep_rel_info(envblock* env, EID obj, ARG what);
// Forgets the lookup entry of a new id (kind 34, 35 or 37).
void TempPoolResetLookup(envblock* env, EID obj, int64_t kind);
// Statement end: every pooled object is emptied and free for reuse; a pool
// grown past one memory block (outside a compound statement block) is
// removed first.
void TempPoolReset(envblock* env);
// Transaction boundary: all temporary objects of the session are removed
// from the engine and the pool is emptied.
void TempPoolRemove(envblock* env);
// Bracket a statement inside a larger unit of work: objects made after the
// save point are removed by the clear, and the outer ones are reusable again.
void TempPoolSetSave(envblock* env);
void TempPoolClear(envblock* env);
// Removes one object from the engine; failures are traced and dropped.
void utlRelRemove(envblock* env, EID obj, int64_t kind);
// A unit of work finished inside a statement (a catalog run whose plan is
// closed and whose row is copied) gives back what it took: the objects taken
// into use since the mark are emptied and free for reuse, the older ones
// stay in use. Nothing happens after the pool's chains were dropped or set
// aside since the mark (TempPoolRemove, TempPoolSetSave, TempPoolClear), or
// while the request has a parallel section open (objects then wait for the
// statement's end). Marks nest; a reset to a mark ends every later one.
struct TempPoolMark {
  uint64_t generation, stamp;
};
TempPoolMark TempPoolSetMark(envblock* env);
void TempPoolResetToMark(envblock* env, TempPoolMark mark);
// What the pool holds now (the saved chains of a save point not counted):
// objects in use in the current statement and free ones, by kind; private
// attribute domains are counted with their attributes. All 0 without a pool.
struct TempPoolCounts {
  int64_t domsInUse, domsFree, relsInUse, relsFree, attsInUse, attsFree, selsInUse, selsFree;
};
TempPoolCounts TempPoolCount(envblock* env);
// Runs of a plan: each object taken into use carries the run current then.
// Once a run's results can no longer be read (its plan closed for a
// re-execution or for good), ending it empties the objects it took and
// frees them for reuse; a relation still holding an attribute of another
// run stays in use. Objects in chains set aside by a save point wait for
// the clear. Nothing happens for run 0 or inside a parallel section.
// TempPoolNewRun gives a fresh id (0 without a pool); TempPoolSetRun,
// called outside parallel sections only, makes run current and returns the
// one it replaces.
uint64_t TempPoolNewRun(envblock* env);
uint64_t TempPoolSetRun(envblock* env, uint64_t run);
void TempPoolEndRun(envblock* env, uint64_t run);

// ---- Load state and small engine utilities ----------------------------------------------

// The server-wide load session; negative while the server is not in load mode.
extern int64_t x_hLoadCtxGlobal;
// Load mode ends by itself when the last loader leaves while this is on.
extern int64_t x_lDomIndex;
// Before every engine transaction: enters or leaves load mode, and makes the
// kind 1009 while load mode is on.
void utlChkForLoading(envblock* env, int64_t* xtype);
int64_t utlServerIsLoading(envblock* env);
// Ends load mode.
void utlChkLoadFinish(envblock* env);
// Registers a relation as being loaded by the user, waiting (4000 ms steps,
// ended by a cancel) while another user's load has it; 0, or -10 out of
// memory. The same user's registrations are counted.
int64_t utlLoadRegisterRid(envblock* env, RID rid);
// Commits (bCommit) or rolls back the load's transaction, then drops one
// registration; answers the commit's result.
int64_t utlLoadDeRegisterRid(envblock* env, RID rid, int64_t bCommit);
// The registry's allocator; tests install their own (null restores malloc).
using alAllocFn = void* (*)(size_t size);
void alSetLoadAlloc(alAllocFn fn);
// Drops every registration of the request's user (detach).
void utlLoadDropUser(envblock* env);
// Indexes a column twice; the first result unless the second failed.
int64_t utlColIndex(envblock* env, CID col);
// Indexes freshly loaded columns; 0 or a negative code (-805 for no rows).
int64_t utlInitialIndex(envblock* env, int64_t ncols, const CID* cols, uint64_t rows);
// Collects garbage at the level, then on each listed relation (zero
// terminated, or null); 0 or the first negative engine code.
int64_t utlCollectGarbage(envblock* env, ARG level, const RID* rids);
// Trace dump of a column's values (a diagnostic aid).
void utlDispCol(envblock* env, CID domcol, CID col, CID sel);
// Prints the relation layer's profile to the trace.
void al_rel_disp_prof(envblock* env);

// ---- Values between SQL and the engine --------------------------------------------------
// A slot is the 8-byte null flag and then the value; neither direction reads
// or writes the flag. A value that does not fit raises 22003 "invalid number"
// (exception -4, ThrowOverflowError); an unsupported type is fatal.

// A new temporary domain, from the pool, of a built-in domain id's kind;
// any other id is fatal.
DID utlTempDomCreate(envblock* env, DID dom);
// The slot's value as engine text into out (at least the type's display
// size, utlGetDispSize); its length. Character values lose their trailing
// blanks.
int64_t utlQlVal2N(envblock* env, WdbDataType type, char* out, const char* in);
// The same, trailing blanks removed only with bTrim. A large object
// (binary or varbinary of length 0) becomes a call-heap block (an 8-byte
// header with the byte count plus 8, then the bytes) whose address is
// written to out; the result is then 0. Non-finite floats and doubles, and
// varchar or varbinary lengths above the type's maximum, are overflows.
int64_t utlQlVal2Corvane(envblock* env, WdbDataType type, char* out, const char* in, int64_t bTrim);
// Engine text (NUL-terminated; for a large object a 64-bit length and the
// block's address) into the slot at out, which holds the type's slot size;
// nothing is written past it. 0, or for float and double the double
// reader's result (1). bEncrypt is 0 from every caller.
int utlNVal2Ql(envblock* env, WdbDataType type, char* out, const char* in, int64_t bEncrypt);
// 0 when the engine reads the text (the field's bytes up to its first NUL,
// at most width) as a value
// of the date, time or timestamp type: its canonical form ("+yyyymmdd",
// "hhmmssffffff" with an optional zone "+hhmm", a timestamp both) with
// fields that exist. Otherwise, an empty text included, the engine's
// conversion error CORVANE_BAD_VALUE_TEXT: the engine itself would store
// such a text as NULL.
constexpr int64_t CORVANE_BAD_VALUE_TEXT = -435;
int64_t utlChkDateTimeText(WdbDataType type, const char* field, size_t width);
// 0 when the engine reads the text (the field's bytes up to its first NUL,
// at most width) as a number; otherwise, an empty text included,
// CORVANE_BAD_VALUE_TEXT: the engine would store it as NULL.
int64_t utlChkNumberText(const char* field, size_t width);
// Adds "22003" and raises -4 "invalid number".
[[noreturn]] void ThrowOverflowError(envblock* env);
// Assigns the value attribute's selected values (vsel 0: all) to the target
// attribute through the engine with the numeric type's precision, scale and
// range. Evaluation failures become the overflow error (the diagnostics
// area cleared); a cancel, a time-out and a memory failure pass unchanged.
void utlAssignNumeric(envblock* env, WdbDataType type, AID tatt, AID vatt, SID vsel);
// Range checks of the assignment: negative values for unsigned, values
// beyond the six-digit float texts for float; skipped for NATURAL and
// INTEGER domains respectively.
void utlCheckUnsignedOverflow(envblock* env, AID vatt, SID vsel);
void utlCheckFloatOverflow(envblock* env, AID vatt, SID vsel);
// When the attribute's domain asks for it (domain information 183),
// translates its selected values into a new attribute of rel over a
// temporary domain of the same kind, which replaces *att; 1 then, else 0.
int64_t utlChkXlateNoIndex(envblock* env, RID rel, AID* att, SID sel);
// Brings two attributes with different domains into one domain: a new
// attribute of rel replaces the one whose domain the engine did not keep. 0.
int64_t utlDomainTranslate(envblock* env, AID* att1, SID sel1, AID* att2, SID sel2, RID rel);
// Translates the attribute's selected values into the target attribute's
// domain; the target replaces *att. 0.
int64_t utlDomTrans(envblock* env, AID* att, SID sel, AID target);
// Removes trailing blanks; removes leading blanks, moving the rest to the front.
void utlNtrim(char* text);
void utlLtrim(char* text);

// The member table as data (tests walk it).
constexpr unsigned AL_C = 1;      // cancel check, time-out handed over
constexpr unsigned AL_D = 2;      // duration check and second cancel check
constexpr unsigned AL_ENT = 4;    // result statistics line of the destination
constexpr unsigned AL_CTL = 8;    // control call (">>" head line)
constexpr unsigned AL_MULTI = 16;  // multi call: -901 resolved through the units
constexpr unsigned AL_T = 32;      // transaction opened when the user has none
constexpr unsigned AL_R = 64;      // relation-layer time-out bracket
constexpr unsigned AL_J = 128;     // time-out handed to the column layer (a join)
enum alDump {
  DUMP_NONE, DUMP_VALS, DUMP_VAL, DUMP_QUERY, DUMP_EXPR, DUMP_UNITS,
  DUMP_PAIRS,       // attribute pairs, short form
  DUMP_PAIRS_FULL,  // attribute pairs, full form
  DUMP_COND,        // join condition, before the call
  DUMP_COND_AFTER,  // join condition, after the call
  DUMP_LOAD,        // pairs, then each pair's value array
};
enum alCheck { CHECK_NONE, CHECK_CODE, CHECK_IDENT, CHECK_EXPR, CHECK_NEGATIVE };
struct alMember {
  const char* name;
  const char* headfmt;
  unsigned flags;
  alDump dump;
  alCheck check;
};
extern const alMember al_col_members[];
extern const int al_col_member_count;

struct alRelMember {
  const char* wrapper;  // without the al_ prefix
  const char* name;     // the engine operation, as traced
  const char* headfmt;
  unsigned flags;
  alDump dump;
  alCheck check;
};
extern const alRelMember al_rel_members[];
extern const int al_rel_member_count;
