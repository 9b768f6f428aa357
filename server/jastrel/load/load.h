// The row-wise bulk load: command 38 opens a load of one base table on the
// connection, 39 hands over blocks of rows, 40 builds the indexes and
// commits (or rolls back); a database close with a load open rolls it back.
// The column-wise load: extra connections join the load by the beginning
// connection's receipt and send whole columns (command 62), each column
// loaded by a flush thread of its own while its connection fills the other
// half of a double buffer; command 40 ends it as well.
#pragma once

#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/envblock.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

struct LoadGlobals;

// The data buffers of one half of a column-wise load's double buffer:
// buffers of LoadColumnBufferSize() bytes from WdbMalloc, allocated on
// demand; buffer 0 stays while the column loads.
struct DataBuffInfo {
  char* Buffers[64];
  char* CurrPos;  // next free byte of the current buffer
  char* CurrEnd;  // end of the current buffer
};

// One table column of a load, in load order (the named columns first, in the
// list's order, then the others in table order).
struct LoadColInfo {
  AID ulAttr;
  int64_t ulFldLen;    // text width of the column's values in a block
  int64_t siSqlType;   // user type code
  int64_t siSqlLen;    // user length; decimals: precision << 8 | scale
  int64_t siNullable;  // 1 when the column accepts NULL
  EID Default;         // entity of the default in the column's domain; 0 none (or NULL)
  LoadGlobals* pstCorLoad;
  // The column-wise load's state (zero until a column block arrives), owned
  // by the connection loading the column; the flush thread reads the half
  // it was given and writes CurrentRow, ulSelector, ThreadRet and szError
  // between the two events.
  int64_t uiNumVals;  // flush threshold; 0 while the column has no buffers
  VALS* astVals[2];
  uint64_t CurrentRow;  // rows of this column loaded into the engine
  SID ulSelector;
  EVENTHANDLE hStartEvent;   // connection -> thread: a half is ready, or stop
  EVENTHANDLE hFinishEvent;  // thread -> connection: idle
  THREADHANDLE hThread;      // 0 when none runs
  int64_t hCtx;  // the connection's engine context while the thread has it; -1: none
  int64_t iState;  // 0, 1: the half the connection fills; 2: stop
  DataBuffInfo stData[2];
  // The column's first error; read by other connections through
  // std::atomic_ref (acquire) once negative: szError is written before it
  // and never again while it is.
  int64_t ThreadRet;
  char szError[144];
  int64_t owner;  // user slot plus one of the joined connection loading the column; 0 none
};

// The open load of a connection (userctrl::p2Phaze), from a successful 38 to
// the 40 or the close that ends it.
struct LoadGlobals {
  bool bColumnLoad;
  int64_t curusr;      // user slot that began the load
  int64_t TableId[2];  // table number, location number
  RID ulRel;           // the relation loaded (TableId[0])
  int64_t iNumCols;
  LoadColInfo* pstLoadInfo;  // iNumCols records
  int64_t uiNumVals;         // row capacity of pstVals; 0: none allocated
  VALS** pstVals;            // iNumCols arrays of uiNumVals + 1 values, or null
  SID MasterSelector;
  uint64_t TotalCount;  // rows loaded so far
  ParallelCtrl* pParaCtrl;
  int64_t iNamedCols;  // columns named at the start: the most variables a block may have
  // Joined connections inside a request or a close of theirs on the load,
  // and whether its end began: both under the join mutex (loadcol.cpp).
  // The end waits until none is busy, and none enters once it began.
  int64_t busy;
  bool ending;
};
// MasterSelector and TotalCount are changed under the parallel control
// record's mutex (utlParaGetSem) once a column connection joined.

// Statuses written per row of a block.
constexpr int16_t LOAD_ROW_OK = 0;
constexpr int16_t LOAD_ROW_NULL = 2;        // NULL in a column that does not accept it
constexpr int16_t LOAD_ROW_TOO_LONG = 32505;  // numeric, date or time text wider than its column
// A date, time or timestamp text the engine cannot read (not its canonical
// form, a day that does not exist, empty): the engine's conversion error.
constexpr int16_t LOAD_ROW_BAD_VALUE = -435;
// The user type whose values are length-prefixed items.
constexpr int64_t LOAD_TYPE_LONG_BINARY = 23;

// Command 38: q->pcString1 the table name, q->pstSqlda the column names
// (each variable's sqlname; when that is unset or empty, as in a request
// decoded from the wire, its CHAR value up to the first NUL, within sqllen
// and the value's decoded extent), q->pstSqlda2 as many variables, which
// receive each named column's user type and length, and its name where the
// variable has a name buffer. >= 0: extra connections a column-wise load may
// use; negative code with its condition. A second 38 while a load is open
// answers -16 and leaves that load as it was.
int64_t XApiLoadBegin(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 39: q->lLong1 rows N, q->pstSqlda the block (variable c: the c-th
// column in load order, N values column-major), q->pstSqlda2 variable 0: N
// 16-bit statuses, written here. When env->pstThisThread->plValueExtents
// holds the decoder's extents, every walk is checked against them first. A
// block that does not match the load (more variables than named columns,
// negative N, a short status area, values past their extent) answers -54
// ("M0100") and loads nothing. A failed block keeps the load and the rows
// already loaded.
int64_t XApiLoadData(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 40 (commit flag 1): indexes and commits; always ends the load, and
// rolls it back on failure.
int64_t XApiLoadIndex(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// The end of a load with the commit flag given (0: roll back).
int64_t LoadEnd(envblock* env, int64_t bCommit);
// Database close: the load begun by this user slot is ended with rollback (a
// transaction is begun first when none is open).
void XApiLoadChkClose(envblock* env);
// Whether this user slot has a row-wise (or column-wise) load open.
bool XApiLoadOpen(envblock* env);
// Database close of a connection that joined a column-wise load and has
// not left it (its client died): the column it loads is stopped and marked
// failed (the load can only be rolled back), its engine connection ended
// and the load's database, transaction and record forgotten, so the close
// has nothing of its own to close. When the load's end already began, waits
// until the end has done the same for it. True when it was such a member.
bool XApiLoadLeaveJoined(envblock* env);

// ---- Column-wise load --------------------------------------------------------------

// Command 62 on an extra connection: q->pcString1 the beginning connection's
// receipt (decimal), q->iInteger1 the column's position (from 1, load
// order), q->lLong1 N, q->pstSqlda one variable of N values in the block
// forms of command 39 (type 23 items, else sqllen-byte NUL-ended texts, 0x7F
// NULL). A connection without a load record joins through SetupParallel
// (-16, or -91 "54500" for another user). N > 0 copies the values into the
// column's current half, flushing full halves to its flush thread; N = 0
// ends the column (last flush, thread stopped, index built; "No rows
// loaded" -16 when the load has none) and the connection leaves the load.
// A block fails with "Detected - <text>" (the failed column's code) once any
// column failed; a NULL in a NOT NULL column (-292 "not-nullable column must
// not be NULL (Column <attr>)"), an unreadable number, date or time text
// (-435), a binary value too long for a buffer (-292 "value does not fit a
// load buffer (Column <attr>)"), a block past the decoder's extents or of a
// bad position (-54 "M0100") fail the block. Every failure but "Detected" is
// recorded in the column, so the load ends with rollback; after any failure
// the connection leaves the load. On the connection that began the load: -16,
// the load unchanged.
int64_t XApiLoadColumn(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Values per buffer half of a column: 1048576, or for wide types (decimals
// of precision above 7, types 3, 11, 21, others longer than 5) the larger
// of that and LOADCOUNT / CPU count.
int64_t SelectValCount(const LoadColInfo* c);
// Hands the column's current half to its flush thread (started at the first
// flush with the connection's engine context, which the connection then
// lacks), after the thread finished the previous half. 0, or the thread's
// error (text in errvl1): the thread is then stopped and the context given
// back. -10 when no thread can be started.
int64_t FlushLoadColumn(envblock* env, int64_t column);
// The flush thread's start routine (arg: the LoadColInfo).
void* FlushColumnThread(void* arg);
// The logged-in user whose receipt agrees with the decimal text in its low
// 29 bits; null for a missing text or 0 bits.
userctrl* LoadColUser(const char* receipt);
// Joins the connection to the load of the user named by receipt: its
// database, transaction and load record, the load's parallel control record
// (made at the first join), one more admitted parallel thread (waiting while
// 32 run) and an engine connection in that transaction. Null when there is
// no such load; a user of another authorization id is refused with "54500"
// and *refusal = -91, nothing taken over.
LoadGlobals* SetupParallel(envblock* env, const char* receipt, int64_t* refusal = nullptr);
// Bytes of one data buffer (16 MiB); tests make it smaller (0 restores it).
uint64_t LoadColumnBufferSize();
void LoadSetColumnBufferSize(uint64_t bytes);
// With false the connection loads each half itself instead of its flush
// thread (the benchmark's reference); true by default.
void LoadSetColumnThreads(bool on);

// Splits a table name into schema and table (buffers of 129 characters):
// the first '.' outside double quotes; no schema part gives the current
// authorization id. 0, or -28 with "90400" for unbalanced quotes.
int64_t FindLoadNames(envblock* env, char* schema, char* table, const char* name);
// Ends a quoted name before its closing quote (trailing blanks and tabs
// dropped) and makes each pair of quotes one. 0, or -28 with "90400".
int64_t FixLoadName(envblock* env, char* name);
// The entity of the column's default in its domain: 0 without a default or
// for a NULL default, 2^63 - 1 (or an engine error entity) on failure.
EID LoadSetDefaultValue(envblock* env, ddColumn* col);
// Assigns entity to every tuple of the target column that the selection
// column selects. 0, or -292 with the text in errvl1.
int64_t FillEmptyColumn(envblock* env, CID target, CID selcol, EID entity);
// Hands the value arrays to the engine's row load when the first holds a
// value; >= 0, -10, -112 or -292 (text in errvl1).
int64_t FlushLoadData(envblock* env, LoadColInfo* cols);
// Adds the condition of a load result code that has one.
void FillLoadDiags(envblock* env, int64_t rc);

// Engine calls with their call line under trace bit 0x400 (the calling
// thread's engine connection; ld_col_setdbcnum shows the number given).
TID ld_rel_allocate(envblock* env, RID rel, SID sel, TID rows);
EID ld_rel_info(envblock* env, EID obj, ARG what);
SID ld_rel_create_sel(envblock* env);
int ld_rel_remove(envblock* env, EID obj, ARG type);
int ld_col_count(envblock* env, CID dst, CID src, TID start, uint32_t rows);
int ld_col_setop(envblock* env, CID dst, CID src1, CID src2, ARG setop);
int ld_col_subset(envblock* env, CID dst, CID src, CID sel);
int ld_col_load(envblock* env, CID dst, CID sel, CID ddom, VALS* vals);
int ld_col_index(envblock* env, CID col);
int ld_col_setdbcnum(envblock* env, uint32_t dbcnum);
