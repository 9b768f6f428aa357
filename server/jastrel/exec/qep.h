// The stored plan's records: the entries of the blob header, the mapped
// header and node header, the node kinds, and the run-time plan handle of
// one query descriptor. One definition for the plan generator, the
// optimizer's blob assembly, the routine compiler, the mapper and the
// executors; the word stream, the size rules and the opcode helpers are in
// exec/qep/format/qepfmt.h, the kinds' records in exec/qeprec.h. Of the
// mapping routines declared at the end, qepMapTree is the format library's;
// the others, traversal and statistics belong to the executor library
// (jastrel_qep, exec/qep/README.md).
//
// A blob is a run of little-endian 8-byte words:
//   [0, hdr)        header: lQepId, lVersion, lThrSize, lDataSegment,
//                   lDataSegSize, sNins, sNins x qepInt, sNouts,
//                   sNouts x qepInt, sNmaps, sNmasks, sNmaps x qepMap,
//                   sNmasks x qepMask (both counts before either list)
//   [hdr, data)     code segment: the plan nodes, root first
//   [data, +size)   data segment: constants and expression trees
//   16 bytes        slack
// hdr = qepHeaderSize(...); data = lDataSegment. A node starts with its
// opcode and the thread offset of its statistics record; a child word holds
// the child's offset from the blob start (0: no child). Thread memory is not
// stored, only its size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

static_assert(std::endian::native == std::endian::little, "plan blobs are read and written in place");

// ---- Stored entries of the header ---------------------------------------------

// One input or output value of a plan: its SQL type code (32 bits in the
// word), the size of its value slot and the slot's thread-memory offset. An
// output at an offset below 1 is a constant in the data segment at the
// negated offset.
struct qepInt {
  int64_t lDatatype;
  int64_t lSize;
  int64_t lOffset;
};
static_assert(sizeof(qepInt) == 24 && offsetof(qepInt, lDatatype) == 0 && offsetof(qepInt, lSize) == 8 &&
              offsetof(qepInt, lOffset) == 16);

// One column symbol of the statement; four zero words for a column with an
// outer reference. At every execution start lAttId goes to thread memory at
// lAttOff. lRelId 0 marks an empty entry.
struct qepMap {
  int64_t lFlag;    // the column symbol's flags; the mapper tests 0x2 and 0x4
  uint64_t lRelId;  // engine relation id
  uint64_t lAttId;  // engine attribute id
  int64_t lAttOff;  // thread offset of the column's attribute word
};
static_assert(sizeof(qepMap) == 32 && offsetof(qepMap, lFlag) == 0 && offsetof(qepMap, lRelId) == 8 &&
              offsetof(qepMap, lAttId) == 16 && offsetof(qepMap, lAttOff) == 24);

// One table of the statement; two zero words for a table the optimizer left
// out. At every execution start lRelId (the whole relation as the initial
// selection) goes to thread memory at lSelOff.
struct qepMask {
  uint64_t lRelId;
  int64_t lSelOff;
};
static_assert(sizeof(qepMask) == 16 && offsetof(qepMask, lRelId) == 0 && offsetof(qepMask, lSelOff) == 8);

// ---- Constants of the format --------------------------------------------------

constexpr int64_t QEP_VERSION = 1;
constexpr int64_t QEP_TRANSIENT_ID = -1;  // lQepId of a plan that is mapped once and freed
constexpr int64_t QEP_HDR_BASE_SIZE = 72;  // the nine count and size words of an empty header
constexpr int64_t QEP_BLOB_SLACK = 16;     // bytes after the data segment; never read
constexpr int64_t QEP_STATS_SIZE = 104;    // a node's statistics record in thread memory
// Thread memory starts with the address of the plan handle, so no slot is at
// offset 0 and 0 in a node word means "none". Then one value slot per host
// variable, shared words of duplicate tables and predicates, the tables'
// selection words and the columns' attribute words, then per node as it is
// emitted its statistics record, its state object and further words.
constexpr int64_t QEP_THRMEM_HANDLE = 0;
constexpr int64_t QEP_THRMEM_FIRST_SLOT = 8;

// Bytes of a node's state object in thread memory by state kind (the node's
// opcode, or 10 to 15 for the data-change roots, the result node,
// restrictions and logical operators) and the node's counts: n its columns,
// keys or tables, m the join's carried instances or the union's projection
// items, s the union's branches, v the inserted or updated values. -1 for a
// kind that has no state object. The executors check their thread records
// against it.
constexpr int64_t qepStateObjSize(int64_t kind, int64_t n, int64_t m = 0, int64_t s = 0, int64_t v = 0) {
  switch (kind) {
    case 10: return 24 * v + 120;
    case 11: return 48;
    case 12: return 24 * v + 128;
    case 13: return 32 * n + 112;
    case 14: return 80;
    case 15: return 8 * n + 24;
    case 26: return 16 * (2 * n + m + 5);
    case 27: return 48 * n + 16;
    case 28: return 104;
    case 30: return 56;
    case 32: return 56;
    case 33: return 8 * n + 64;
    case 34: return 40 * n + 24;
    case 35: return 48;
    case 36: return 16 * n + 24;
    case 37: return 40 * n + 72;
    case 38: return 16 * (n + 1);
    case 39: return 88 * s + 16 * m * (s + 1) + 24;
    case 40: return 48;
    case 41: return 32 * n + 40;
    case 42: return 24 * n + 32;
    case 43: return 32 * n + 48;
    case 44: return 56;
    case 48: return 16 * n + 8;
    case 49: return 48 * n + 504;
    case 50: return 16;
    case 51: return 24 * n + 16;
    default: return -1;
  }
}

// ---- Node kinds -----------------------------------------------------------------

// One row per kind in qep/qepnodes.def.
#define QEP_NODE(kind, opcode, ...) constexpr int64_t QEP_OP_##kind = opcode;
#include "server/jastrel/exec/qep/qepnodes.def"
constexpr int64_t QEP_NUM_OPCODES = 0
#define QEP_NODE(...) +1
#include "server/jastrel/exec/qep/qepnodes.def"
    ;
// Query roots have opcodes up to here; above 256 are data-change roots, which
// run at open and close at once.
constexpr int64_t QEP_LAST_QUERY_OPCODE = 255;
constexpr int64_t QEP_FIRST_CHANGE_OPCODE = 257;

// ---- Mapped records ---------------------------------------------------------------

// The kinds' mapped records (query nodes and data-change nodes).
#define QEP_NODE(kind, opcode, name, record, ...) struct record;
#include "server/jastrel/exec/qep/qepnodes.def"

// Mapped header. The lists are arrays in Mob, null when their count is 0.
struct qepHdr {
  int64_t lQepId;        // plan id; QEP_TRANSIENT_ID for a transient plan
  int64_t lVersion;      // QEP_VERSION
  int64_t lThrSize;      // bytes of thread memory one execution needs
  int64_t lDataSegment;  // offset of the data segment from the blob start
  char* pcDataSegment;   // the executor's copy of the data segment
  MOB Mob;               // owns every mapped record of the plan
  int64_t sNins;
  int64_t sNouts;
  qepInt* plstIns;
  qepInt* plstOuts;
  int64_t sNmaps;
  int64_t sNmasks;
  qepMap* plstMaps;
  qepMask* plstMasks;
};

// A mapped plan node; op is the kind's record, chosen by sOpcode. A node
// referenced from two places is mapped twice.
struct qepNode {
  int64_t sOpcode;
  int64_t lStatsOffset;  // thread offset of the node's statistics record
  union {
#define QEP_NODE(kind, opcode, name, record, member, ...) record* member;
#include "server/jastrel/exec/qep/qepnodes.def"
  } op;
};

// What QepAction does with a descriptor's plan.
constexpr int64_t QEP_OPEN = 1;
constexpr int64_t QEP_EXECUTE = 2;  // execute or fetch; sets the request's row count
constexpr int64_t QEP_CLOSE = 3;

// ---- Run-time plan handle -----------------------------------------------------------

// Operations of a traversal (qepSo::sOp).
constexpr int64_t QEPSTART = 1;  // open
constexpr int64_t QEPFETCH = 2;  // fetch or run
constexpr int64_t QEPCLOSE = 3;
constexpr int64_t QEPTRAVR = 4;  // the join node running its traverse child

// States the root executor sets (qepSo::sState); 0 when mapped. Data-change
// executors use further values.
constexpr int64_t QEP_STATE_NOROW = 1;  // no further row
constexpr int64_t QEP_STATE_ROW = 2;    // positioned on a row
constexpr int64_t QEP_STATE_OPENED = 3;
constexpr int64_t QEP_STATE_CLOSED = 4;

// Fetch orientations (qepSo::sOrientation).
constexpr int64_t QEP_FETCH_NEXT = 0;
constexpr int64_t QEP_FETCH_CURRENT = 1;
constexpr int64_t QEP_FETCH_FIRST = 4;
constexpr int64_t QEP_FETCH_DIRECT = 5;  // the row lRecOff

// Bits of qepSo::sFlags.
constexpr int64_t QEP_FLAG_OPENED = 0x8;
constexpr int64_t QEP_FLAG_COLUMN_EXPORT = 0x10;
// A catalog plan (set when a catalog query is prepared): its nodes run
// without worker threads and it is never dumped.
constexpr int64_t QEP_FLAG_NO_WORKERS = 0x20;
// A subordinate thread's copy of the handle: its members never wait for an
// admission (qepParaRun).
constexpr int64_t QEP_FLAG_SUBORDINATE = 0x40;

struct namelist;  // a result column's description, built by the optimizer

// Run-time handle of one query descriptor, allocated zeroed.
struct qepSo {
  void* pQepCache;  // plan-cache entry of a stored plan, pinned while the handle lives; null when transient
  qepHdr* pstHdr;
  qepNode* pstRoot;
  qepNode* pstCurNode;  // the node the next traversal step executes
  char* pcThrmem;       // this execution's thread memory; its first word points back here
  char* pcRtnmem;       // routine memory; not set by mapping
  char* pcRtnBase;
  namelist* astSelListNames;  // result column descriptions of a query
  int64_t* astTableIds;       // table ids of the query
  int64_t nTables;
  int64_t nProjCount;  // result columns
  void* astValuelst;   // value list; cleared when the plan is mapped for a prepare
  void* pvBFetchBuff;  // block-fetch buffer
  int64_t cbBFetchBuff;
  void* dce;  // state of a column-export fetch
  int64_t sOrientation;
  int64_t lRecOff;  // row number of a direct fetch
  int64_t sOp;
  int64_t nRowsFetched;
  int64_t sState;
  int64_t sFlags;
  int64_t DimCount;  // state of a dimension query run on remote connections
  void* pDimArgs;
  void* pvLobCopies;  // fetched large objects' bytes, one copy per output (api/fetch.cpp)
  // The temporary pool's run of the latest execution (qepQdExecQep), current
  // in every action on the handle; 0: the enclosing run's (TempPoolNewRun).
  uint64_t lPoolRun;
};

// An entry of the logged-in user's plan cache: the plan id and the second
// word of the caller's id pair, and the plan mapped once for every
// descriptor opened on it.
struct qepStoredQep {
  int64_t qepid[2];
  qepHdr* pstHdr;
  qepNode* pstRoot;
};

// Reads the plan header from the blob at *pos into mob, advancing *pos.
qepHdr* qepProcHdr(envblock* env, char** pos, MOB mob);
// Maps the node at pos and every node below it into hdr->Mob; returns it.
// A damaged blob is the map failure (qepfmt.h).
qepNode* qepMapTree(envblock* env, char* pos, char* blob, qepHdr* hdr);
// The plan's thread memory for the handle: size bytes from x_SessHeap,
// cleared, word 0 the handle; qepCorMap runs on it when the plan has maps or
// masks (so->pstHdr and so->pstRoot must be set). The caller stores it in
// so->pcThrmem; qepQdFreeQep frees it.
char* qepThreadMemAlloc(envblock* env, int64_t size, qepSo* so);

// ---- Mapping, traversal and statistics (library jastrel_qep) ----------------

// Maps a plan into a new query descriptor and returns the descriptor.
// qepid[0] is the plan id (QEP_TRANSIENT_ID: pcBlob is the plan, mapped into
// a memory object of x_SessHeap; the caller may free pcBlob on return), any
// other id a stored plan, found in or mapped into the user's plan cache
// (env->xactive->pQepCache, kind ddSTORED_QEP_OBJ, keyed by the 8-byte id,
// the entry holding both words of qepid) and pinned by the descriptor;
// pcBlob is not read. Each descriptor gets thread memory of its own. Raises
// -427 when no descriptor is free, ddInstQep's -169 when the catalog cannot
// supply or recompile the plan, the map failure (qepfmt.h) for a damaged
// blob, the memory layer's error; on every failure the descriptor is freed
// and no cache entry is left behind.
int64_t qepMapQep(envblock* env, char* pcBlob, const int64_t* qepid);

// Writes every map's attribute id and every mask's relation id (the initial
// selection) into thread memory, and registers the columns the statement
// reads in the transaction's read set (al_rel_readset, selector 117): all
// for a query root (22), those flagged 0x2, 0x4, 0x8, 0x20 or 0x40 (a read
// clause: WHERE or ON, HAVING, GROUP BY, ORDER BY, a select list such as a
// SET value) or outside the target table for a delete or update root,
// those outside the target table for an insert root, none for any
// other root; a catalog plan (QEP_FLAG_NO_WORKERS) registers only the
// columns of relations 131 and 132 whose attribute id is
// ddlTABLES_AID_OFFSET + 1 or ddlCOLUMNS_AID_OFFSET + 1. Bit 0x1 of
// env->lFlagsMask suppresses the registration, not the writes. Runs before
// every re-execution of a plan.
void qepCorMap(envblock* env, qepSo* so, char* pcThrmem);

// A time stamp of the statistics: seconds, milliseconds, the local zone in
// minutes west of Greenwich and whether daylight saving is in force.
struct qepTimeb {
  int64_t time;
  uint16_t millitm;
  int16_t timezone;
  int16_t dstflag;
};
static_assert(sizeof(qepTimeb) == 16 && offsetof(qepTimeb, millitm) == 8 && offsetof(qepTimeb, timezone) == 10 &&
              offsetof(qepTimeb, dstflag) == 12);

// Resource use of the process: user and system time, blocks read and
// written (the bridge's alRusage layout).
struct qepTimeval {
  int32_t tv_sec;
  int32_t tv_usec;
};
struct qepRusage {
  qepTimeval ru_utime;
  qepTimeval ru_stime;
  int32_t ru_inblock;
  int32_t ru_oublock;
};
static_assert(sizeof(qepRusage) == 24 && offsetof(qepRusage, ru_stime) == 8 && offsetof(qepRusage, ru_inblock) == 16);

// Rows of a node whose count is not known.
constexpr uint64_t QEP_ROWS_UNKNOWN = 0x7FFFFFFFFFFFFFFF;

// A node's statistics record, in thread memory at the node's lStatsOffset.
// Started (bExeStarted set, bExeComplete clear) while a fetch is under way.
struct qepNstatsto {
  qepTimeb stTimebStart;    // when the first fetch of this open began
  qepTimeb stTimebFinish;   // when the latest fetch ended
  qepRusage stRusageStart;  // resource use then
  qepRusage stRusageFinish;
  int32_t bExeStarted;   // a fetch has begun since the last open
  int32_t bExeComplete;  // a fetch has completed since the last open
  uint64_t Rows;         // after the latest fetch; QEP_ROWS_UNKNOWN
  int64_t sOp;           // operation of the latest step
};
static_assert(sizeof(qepNstatsto) == QEP_STATS_SIZE && offsetof(qepNstatsto, stTimebFinish) == 16 &&
              offsetof(qepNstatsto, stRusageStart) == 32 && offsetof(qepNstatsto, stRusageFinish) == 56 &&
              offsetof(qepNstatsto, bExeStarted) == 80 && offsetof(qepNstatsto, bExeComplete) == 84 &&
              offsetof(qepNstatsto, Rows) == 88 && offsetof(qepNstatsto, sOp) == 96);

// One traversal step: operation so->sOp on node so->pstCurNode (null: does
// nothing). Keeps the node's statistics record current (QEPSTART resets it;
// QEPFETCH marks it started and complete, and while statistics are wanted
// it is timed and sets Rows from qepStatsCalcRows) and calls the
// executor of the node's opcode. Catches nothing: an executor's exception
// leaves the record started and not complete. A statistics offset outside
// thread memory is the map failure.
void qepTraverse(envblock* env, qepSo* so);

// The row count of the node's result for its statistics record, or
// QEP_ROWS_UNKNOWN: asked of the engine (al_col_info 36, 37 or 39) only while
// statistics are wanted (trace bit 0x100 and not suppressed, or
// bExplainPlan) and a plan is executing (bit 0x8 of env->shUseNewEngine).
uint64_t qepStatsCalcRows(envblock* env, qepSo* so, qepNode* pstCurNode);

// A node executor: performs so->sOp on so->pstCurNode. The executors and the
// table's test hook are declared in exec/qep/qepexec.h.
using qepExecFn = void (*)(envblock* env, qepSo* so);
// The executor of a valid opcode, null for any other.
qepExecFn qepExecutor(int64_t sOpcode);


// Starts background maintenance of the join index JoinId on a thread of its
// own ("Bgmj"); the cost model of a materialised join whose index is out
// of date calls it.
void xStartBgmj(envblock* env, uint64_t JoinId);
