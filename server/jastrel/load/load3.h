// The three-phase bulk load: command 41 opens the load of one base table, 42
// brings a block of one domain's distinct values, 43 a block of one column's
// tokens (or value-coded integers), 44 completes the columns and builds the
// indexes, 47 ends the load with commit. Blocks are collected in the slots of
// a fill set and handed a set at a time to the load's single load thread,
// which loads the slots of a set in one engine call while the connection
// fills the other set. A database close with a load open rolls it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

struct LoadGlobals3;

// One table column of the load, in load order (the named columns first).
struct LoadColInfo3 {
  AID ulAttr;
  int64_t ulFldLen;    // text width (the row-wise load's table)
  int64_t siSqlType;   // user type code
  int64_t siSqlLen;    // user length; decimals: precision << 8 | scale
  int64_t siNullable;  // 1 when the column accepts NULL
  EID Default;         // entity of the default, 0 for none
  DID lDomainId;
  int64_t lCollation;  // the domain's collation when above 0, else 0
  AID ulDomAttr;       // the domain's map attribute in ulDomRel, shared per domain
  CID lDomAttrCid;     // the map attribute's column
  CID lDomCid;         // the domain's own column
  int64_t lVtype;      // the domain's value type code (dom_info 178)
  int64_t lColNo;      // the column's number in the table, from 1
  int32_t bColumnLoading;  // tokens loaded since the domain's map was last filled
  int32_t bDomainSkipped;  // 1 while no values of the domain arrived in this pass
  int64_t nValues;         // domain values loaded (counted on the slot's column)
  uint64_t CurrentRow;     // rows of this column loaded in the current pass
};

// Value array kinds of the slots: QBD values, domain values (texts, or the
// engine's own decimals of a date/time domain), tokens.
constexpr uint32_t LOAD3_VALS_QBD = 257;
constexpr uint32_t LOAD3_VALS_DOMAIN = 258;
constexpr uint32_t LOAD3_VALS_DECIMALS = 260;
constexpr uint32_t LOAD3_VALS_TOKENS = 264;

// Slot states.
constexpr int64_t LOAD3_SLOT_FREE = -1;
constexpr int64_t LOAD3_SLOT_VALUES = 1;
constexpr int64_t LOAD3_SLOT_TOKENS = 2;

// One block: its copied values (pcBuff) and their value array.
struct LoadSlotInfo3 {
  int64_t iLoadState;  // 0 or -1 free, 1 domain values, 2 tokens (or QBD values)
  LoadColInfo3* pstInfo;
  size_t iBuffSize;
  char* pcBuff;
  size_t iValBuffSize;
  VALS* pstVals;
  SID ulSelector;     // the token slot's tuples, made by the load thread
  SID ulNewSelector;  // tuples newly allocated for the token slot
};

// One slot set; a load has two that swap roles at each hand-over.
struct LoadThreadInfo3 {
  int64_t iLoadState;  // not used (0)
  LoadSlotInfo3* pSlots;
  int64_t nCurrentSlot;  // slots in use, from slot 0 upwards
  int64_t nSlots;
  char szError[144];  // text of the last engine load of this set
  int64_t lRet;       // result of that load; 0 good
};

// Load states.
constexpr int64_t LOAD3_BEGUN = 0;
constexpr int64_t LOAD3_INDEXED = 3;
constexpr int64_t LOAD3_BLOCKS = 4;
constexpr int64_t LOAD3_FAILED = 5;

// The open three-phase load of a connection (userctrl::p3Phaze).
struct LoadGlobals3 {
  bool bContinue;   // the load thread runs while set (under hLoadMutex)
  bool bMustIndex;  // blocks arrived since the last successful index phase
  int64_t hCtx;     // the connection's engine context while the thread holds it; -1 otherwise
  int64_t curusr;   // user slot that began the load
  int64_t TableId[2];
  RID ulRel;
  RID ulDomRel;  // one map attribute per distinct domain; 0 until the first hand-over
  int64_t nMulti;  // slots per set
  int64_t lNumCols;
  LoadColInfo3* pstLoadInfo;
  LoadThreadInfo3* pstFillThreadInfo;  // filled by the connection
  LoadThreadInfo3* pstLoadThreadInfo;  // handed to the load thread
  SID MasterSelector;  // tuples allocated in the current pass; 0 none
  CID MasterSelectorCID;
  uint64_t RowCount;  // tuples allocated in the current pass
  int64_t iLoadState;
  THREADHANDLE hLoadThread;  // 0 when none runs
  EVENTHANDLE hLoadEvent;    // connection -> thread: a set is ready, or stop
  MUTEXHANDLE hLoadMutex;    // the hand-over and the thread's engine work
  int64_t LoadCount;         // sets handed over and not yet loaded (0 or 1)
  EVENTHANDLE hReadyEvent;   // thread -> connection: waiting for work
  void* Domains;
  void* DomainIDs;
  void* DomainLengths;
  int64_t bCheckTokens;
  int64_t lTotalCount;
  // Per column (load order): values sent for its domain since the domain's
  // map was last emptied, counted on the domain's first column; a token
  // above it names no value.
  int64_t* plSentValues;
  // Per column: the domain's map served tokens since it was last filled (the
  // connection's view of bColumnLoading, which the thread owns).
  int32_t* pbTokensSent;
  // The code of the index phase that failed (state 5): the end then rolls back.
  int64_t lIndexRc;
  // The block being placed went into a slot set.
  bool bBlockTaken;
  // The thread was stopped within a pass (XApi3PhazeReclaim): the next
  // hand-over starts one without the start check of a fresh pass.
  bool bReclaimed;
};

// ---- Slot sets and the load thread ------------------------------------------------------

// A set of nSlots free slots into *set. 0, or -10.
int64_t InitThreadInfo(LoadThreadInfo3** set, int64_t nSlots);
// Frees every slot's buffers, the slots and the set (null: nothing). 0.
int64_t FreeThreadInfo(LoadThreadInfo3* set, int64_t nSlots);
// Hands the fill set to the load thread (env->xactive->p3Phaze), creating the
// domain maps at the first hand-over and starting the thread when none runs
// (the connection's engine context then moves into hCtx). 0 for an empty
// fill set; a failure of the set handed over before is answered with its
// text in errvl1 and the sets stay as they are. -16 when a column still has
// rows or values of an earlier pass, -292 (text in errvl1), -10.
int64_t MultiLoad(envblock* env);
// The load thread's start routine (arg: the LoadGlobals3).
void* AsyncLoad(void* arg);
// Stops the load thread: 0 when none runs; else the last set's result (its
// text in errvl1), and the engine context is the connection's again.
int64_t WaitLoadThread(envblock* env);
// The engine objects of a domain slot: the map column and the domain column.
// A map that served tokens since it was last filled is emptied first and
// bColumnLoading cleared on every column sharing it. 0 or -292 (text in err,
// 144 bytes).
int64_t SetupDomainData(envblock* env, LoadGlobals3* g, char* err, LoadSlotInfo3* slot, CID* mapCol, CID* domCol);
// The engine objects of a token slot of n values: tuples allocated behind the
// pass's rows when it has fewer than CurrentRow + n, the slot's selection of
// master positions CurrentRow + 1 to CurrentRow + n, the load column and the
// domain column (the map column for tokens). 0 or -292 (text in err).
int64_t SetupColumnData(envblock* env, LoadGlobals3* g, char* err, LoadSlotInfo3* slot, CID* col, CID* domCol,
                        CID* selCol);
// Removes a token slot's new selector (when not the master) and its
// selector; both become 0. 0 or -292 (text in err).
int64_t CleanupColumnData(envblock* env, LoadGlobals3* g, char* err, SID* selector, SID* newSelector);
// The load column of attribute attr and its domain's column. 0 or -292.
int64_t GetLoadColids(envblock* env, char* err, RID rel, AID attr, CID* col, CID* domCol);

// ---- Commands --------------------------------------------------------------------------

// Command 41: q->pcString1 the table, q->pstSqlda the named columns (as the
// row-wise start reads them), q->pstSqlda2 five variables whose data become
// arrays of q->pstSqlda->sqln signed 32-bit values: domain id, user type,
// text width, scale (types 5, 8) or collation, nullable. 0, or a negative
// code with its condition; a second 41 on the connection answers -16 and
// leaves the open load as it was.
int64_t XApi3PhazeBegin(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 42: q->lLong1 the domain id, q->pstSqlda the block (sqlabc values
// of sqllen bytes in variable 0). Command 43: q->lLong1 the column position
// (from 1, load order), q->iInteger1 the QBD flag, q->pstSqlda sqlabc tokens.
// A failed block ends the load with rollback; after a failed index phase
// blocks answer -292 "load cannot continue".
int64_t XApi3PhazeDomain(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
int64_t XApi3PhazeTokens(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 44: waits for the load thread, fills the columns without rows and
// builds the indexes; a failure leaves the load in state 5.
int64_t XApi3PhazeIndex(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Command 47 (commit flag 1).
int64_t XApi3PhazeEndCmd(envblock* env, int64_t cmd, int64_t qd, QueryValues* q);
// Ends the load begun by this user slot: the index phase when blocks came
// after the last one, the registration ended by bCommit (rolled back when
// that index phase failed, which is then the answer). 0 without a load.
int64_t XApi3PhazeEnd(envblock* env, int64_t bCommit);
// Database close: the open load ends with rollback.
void XApi3PhazeChkClose(envblock* env);
// Whether this user slot has a three-phase load open.
bool XApi3PhazeOpen(envblock* env);
// Takes the engine context back from a running load thread (stopping it),
// before the connection uses the engine beside the load: a command other
// than the blocks, the index phase and the end, or a condition's message.
// The next hand-over starts a new thread; a failure of the last set stays
// for it to report.
void XApi3PhazeReclaim(envblock* env);

// One block of values (bDomain) or tokens, in chunks halved on -10.
int64_t internal_XApi3PhazeLoop(envblock* env, int64_t id, int64_t count, sqlda* data, bool bDomain, bool bQbd);
int64_t internal_XApi3PhazeDomain(envblock* env, int64_t domain, int64_t count, sqlda* data);
int64_t internal_XApi3PhazeTokens(envblock* env, int64_t column, int64_t count, sqlda* data, bool bQbd);
// Copy a chunk into a slot. 0, -10, -16, -292 (text in errvl1) or -20002,
// -20003 (tokens).
int64_t FillDomainBuffer(envblock* env, int64_t domain, int64_t count, const sqlvar* var, LoadSlotInfo3* slot);
int64_t FillTokenBuffer(envblock* env, int64_t count, const sqlvar* var, LoadSlotInfo3* slot, bool bQbd);
// The condition of a three-phase result code (under the load's mutex).
void FillLoad3Diags(envblock* env, int64_t rc);

// ---- Traced engine calls ------------------------------------------------------------------

// The unit's own wrappers: relation calls under trace bit 2, the others
// under 0x80; ld_col_load_multi dumps its arrays under bit 8. The result
// line shows the context number taken at the call line.
namespace load3 {
void ld_trace_ret(envblock* env, uint32_t who, const alTime* start, const alRusage* usage, int64_t result);
void ld_dumpVALS(envblock* env, const VALS* vals);
TID ld_rel_allocate(envblock* env, RID rel, SID sel, TID rows);
EID ld_rel_info(envblock* env, EID obj, ARG what);
RID ld_rel_create_rel(envblock* env, ARG stype);
SID ld_rel_create_sel(envblock* env);
int ld_rel_remove(envblock* env, EID obj, ARG type);
AID ld_rel_create_att(envblock* env, RID rel, DID dom, ARG what);
EID ld_dom_info(envblock* env, CID dom, ARG what);
int ld_col_setdbcnum(envblock* env, uint32_t dbcnum);
int ld_col_assign(envblock* env, CID dst, CID dsel, CID src, CID ssel);
int ld_col_assign1(envblock* env, CID col, CID sel, TID tuple, EID entity);
int ld_col_count(envblock* env, CID dst, CID src, TID start, uint32_t rows);
int ld_col_setop(envblock* env, CID dst, CID src1, CID src2, ARG setop);
EID ld_col_info(envblock* env, CID col, ARG what);
int ld_col_subset(envblock* env, CID dst, CID src, CID sel);
int ld_col_load_multi(envblock* env, CID cols, CID sels, CID doms, VALS** vals, uint64_t rows);
int ld_col_load(envblock* env, CID dst, CID sel, CID ddom, VALS* vals);
int ld_dom_load(envblock* env, CID dst, CID dom, VALS* vals);
}  // namespace load3
