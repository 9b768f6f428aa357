// The executors' thread records: the per-execution state each node keeps in
// the plan's thread memory at its record's lThread, inside the state object
// the plan generator reserved for it. Every field is one 8-byte word, in
// the order the executors document; each record is checked against the
// state object's size (qepStateObjSize) for any column count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/util/except.h"
#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/lib/cosi/cosi.h"

// ---- 22 result rows ---------------------------------------------------------------

struct qepN2QLColto {
  uint64_t* plAtt;  // the column's attribute slot
  uint64_t* plSel;  // its selector slot; null when the column has none
  char* pcBuf;      // the column's area of the row buffer: identifiers, then values
  char* pcBuffer;   // the column's result slot
};
static_assert(sizeof(qepN2QLColto) == 32);

struct qepN2QLto {
  int64_t sState;     // QEP_N2QL_OPENING, _RAN, _CLOSED; 0 when cleared
  int64_t sFlags;     // QEP_N2QL_NO_BLOCK
  uint64_t lIterSel;  // the iterator selector, from the first refill until close
  uint64_t BlockCnt;  // blocks read since open
  uint64_t lRecNum;   // 1-based number of the next row to deliver
  uint64_t lNumRecs;  // rows of the result
  uint64_t lBuffInd;  // buffer position of the next row; lBuffRecs: spent
  uint64_t lBuffRecs;  // rows per block
  char* pcBuf;         // the row buffer (C heap)
  uint64_t* plTemp;    // the temporary relation's slot, or null
  qepN2QLColto* astCols() { return reinterpret_cast<qepN2QLColto*>(this + 1); }
};
static_assert(sizeof(qepN2QLto) == 80 && offsetof(qepN2QLto, lIterSel) == 16 && offsetof(qepN2QLto, lRecNum) == 32 &&
              offsetof(qepN2QLto, lBuffRecs) == 56 && offsetof(qepN2QLto, plTemp) == 72);
constexpr int64_t qepN2QLtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepN2QLto) + n * sizeof(qepN2QLColto)); }
static_assert(qepN2QLtoSize(0) <= qepStateObjSize(13, 0) && qepN2QLtoSize(1) <= qepStateObjSize(13, 1) &&
              qepN2QLtoSize(1000) <= qepStateObjSize(13, 1000));

constexpr int64_t QEP_N2QL_OPENING = 1;  // the sub-plan is being opened
constexpr int64_t QEP_N2QL_RAN = 2;      // the sub-plan ran
constexpr int64_t QEP_N2QL_CLOSED = 3;   // the sub-plan was closed
// The buffer's rows are not a block at the recorded position (after a
// one-row refill): no position is served from it until the next refill.
constexpr int64_t QEP_N2QL_NO_BLOCK = 0x1;

// Rows per block for a row of rowSize bytes and a result of lNumRecs rows:
// 1 with a large binary column; else about 512 KiB of rows when that is
// more than 9999 rows, otherwise up to 10000 rows within 64 MiB; never more
// than the result, never less than 1.
uint64_t qepN2QLBlockRows(uint64_t rowSize, uint64_t lNumRecs, bool bBinary);
// Rows per block from the fourth 10000-row block on: 64 MiB of rows, at
// most 2147483647 and the result's rows, at least 1.
uint64_t qepN2QLGrowRows(uint64_t rowSize, uint64_t lNumRecs);
// A column's bytes per row in the buffer: its identifier and its value slot,
// raised to a multiple of 8.
uint64_t qepN2QLColRowSize(const qepN2QLColso& col);

// Where the row buffer comes from (malloc); tests put a failing one in
// place. Null restores malloc.
using qepAllocFn = void* (*)(size_t size);
void qepN2QLSetAlloc(qepAllocFn fn);

// Fills one column's block: Num identifiers through the iterator column Sel
// from the attribute's column Cid, then the values from its domain's column
// DomCid (a large binary value length first, its bytes on the call heap).
void qepDomBufferFill(envblock* env, const qepN2QLColso* pstScol, qepN2QLColto* pstTcol, uint64_t DomCid, uint64_t Cid, uint64_t Sel,
                      uint32_t Num);

// ---- 37 projection ----------------------------------------------------------------

struct qepNqryColto {
  uint64_t* plAtt;     // the column's attribute slot
  uint64_t* plSel;     // its selector slot; null when the column has none
  char* pcBuffer;      // a single-valued column's value slot
  const char* pcExpr;  // its expression, evaluated at fetch
  uint64_t* plConAtt;  // its temporary attribute's slot
};
static_assert(sizeof(qepNqryColto) == 40);

struct qepNqryto {
  uint64_t lNumRecs;   // rows of the block
  uint64_t lSelRel;    // a temporary selector
  uint64_t* plQryRid;  // the block's temporary relation slot, or null
  char* pcConvBuff;    // the conversion buffer of single-valued columns
  qepNqryColto* astCols() { return reinterpret_cast<qepNqryColto*>(this + 1); }
};
static_assert(sizeof(qepNqryto) == 32);
constexpr int64_t qepNqrytoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNqryto) + n * sizeof(qepNqryColto)); }
static_assert(qepNqrytoSize(0) <= qepStateObjSize(37, 0) && qepNqrytoSize(1) <= qepStateObjSize(37, 1) &&
              qepNqrytoSize(1000) <= qepStateObjSize(37, 1000));

// Bits of qepNqryColso::sFlags.
constexpr int64_t QEP_QRYCOL_SINGLE = 0x1;   // one value for every row
constexpr int64_t QEP_QRYCOL_HOSTVAR = 0x4;  // the value is in thread memory
constexpr int64_t QEP_QRYCOL_EXPR = 0x8;     // the value is an expression evaluated at fetch
constexpr int64_t QEP_QRYCOL_DOMAIN = 0x40;  // a domain query's column
// A grouping node whose groups are pipelined (qepNgrpso::AggFlags).
constexpr int64_t QEP_GRP_PIPELINED = 0x10;

// Function codes of a domain query's column (its lExprOff).
constexpr int64_t QEP_DOM_COUNT = 1102;
constexpr int64_t QEP_DOM_MAX = 1103;
constexpr int64_t QEP_DOM_MIN = 1104;
constexpr int64_t QEP_DOM_VALUE = 1121;

// Builds domain column i of a domain query (COUNT, MIN, MAX or VALUE over
// its domain) into its attribute, at fetch.
void qepBuildDomainAttr(envblock* env, qepNqryso* pstSnqryso, qepNqryto* pstTnqryso, int64_t i);
// Runs the columns' computing nodes with the current action, in column
// order. Whether they could run on worker threads is decided (only during a
// fetch, not for a catalog plan, not in a statement block, not inside a
// parallel section, with more than one processor and at least two such
// nodes); until the workers are built they always run here, one after the
// other, with the same results. Answers that decision.
bool qepMthreadProject(envblock* env, qepSo* so, qepNqryso* pstSnqryso);

// ---- 23 restriction ---------------------------------------------------------------

struct qepNrto {
  uint64_t* plAtt;      // the column's attribute slot
  uint64_t* plColSel;   // the input selector slot, or a zero word when there is none
  uint64_t lRelId;      // this execution's temporary relation
  uint64_t lSelRel;     // the result selector made by this execution
  uint64_t lSelCid;     // its column
  uint64_t lDomValsCid;  // the column of found domain values
  uint64_t* plSel;      // the result slot
  uint64_t* plDuplSel;  // the duplicate slot, or null
  int64_t sState;       // QEP_NR_OPEN, QEP_NR_RAN
  VALS* pstVals;        // the value list handed to the engine (x_SessHeap), or null
};
static_assert(sizeof(qepNrto) == 80 && offsetof(qepNrto, lSelRel) == 24 && offsetof(qepNrto, plSel) == 48 &&
              offsetof(qepNrto, pstVals) == 72);
static_assert(sizeof(qepNrto) <= qepStateObjSize(14, 0));

constexpr int64_t QEP_NR_OPEN = 1;  // opened
constexpr int64_t QEP_NR_RAN = 2;   // a full execution (short cuts leave QEP_NR_OPEN)
// The duplicate slot while nothing is saved in it.
constexpr uint64_t QEP_NR_NOTHING_SAVED = 0x7fffffffffffffffull;

// Bits of qepNrso::sFlag.
constexpr int64_t QEP_NR_NEEDED_MAP = 0x1;  // run pstNode even when cut short
constexpr int64_t QEP_NR_NEGATE = 0x10;     // input rows minus the matching rows
constexpr int64_t QEP_NR_NOT_AMONG = 0x20;  // rows whose non-null value is not among the found values
constexpr int64_t QEP_NR_TWO_VALUES = 0x40;  // both operands are values: decided once
// The escape character of LIKE.
constexpr char qepNrEscape(int64_t sFlag) { return static_cast<char>((sFlag >> 8) & 0xFF); }

// Bits of qepNrvals::sFlag.
constexpr int64_t QEP_NRV_CONSTANT = 1;  // in the data segment
constexpr int64_t QEP_NRV_HOSTVAR = 2;   // in thread memory
constexpr int64_t QEP_NRV_EXPR = 4;      // an expression in the data segment, evaluated at fetch

// Predicate codes of qepNrso::lOper.
constexpr int64_t QEP_NR_TRUE = 3, QEP_NR_FALSE = 4, QEP_NR_TEXT = 19;
constexpr int64_t QEP_NR_EQ = 1281, QEP_NR_NE = 1282, QEP_NR_LE = 1283, QEP_NR_LT = 1284, QEP_NR_GT = 1285,
                  QEP_NR_GE = 1286, QEP_NR_IN = 1287, QEP_NR_NOTIN = 1288, QEP_NR_LIKE = 1294,
                  QEP_NR_NOTLIKE = 1295, QEP_NR_SOUND = 1296, QEP_NR_MATCH = 1297, QEP_NR_SPELL_LAST = 1306;

// What the node does with an operator: the single-value comparison when both
// operands are values (0: none; with a NULL right value nullCmp), whether a
// NULL value is accepted and which rows it stands for (existence kind).
struct qepNrOper {
  int64_t lOper;
  int64_t cmp;
  int64_t nullCmp;
  bool bAcceptsNull;
  int64_t nullExist;
};
// The operator's row; null for a code the node passes to the engine as it
// comes (the ranges 1289 to 1292 among them).
const qepNrOper* qepNrOperInfo(int64_t lOper);
// Whether a column of domain value type vtype (163 natural numbers of at most
// 18 digits, 164 integers of at most 9) must be translated into a decimal
// domain to be searched for the n values of types[] with engine texts
// texts[] (lengths lens[]).
bool qepNrMustTranslate(int64_t vtype, int64_t n, const int64_t* types, const char* const* texts, const uint64_t* lens);

// ---- 24 boolean operator -----------------------------------------------------------

struct qepNlogto {
  uint64_t lSelRel;  // the result selector made by the last combination, or 0
  uint64_t lSelCid;  // its column
  // [sNsubs + 1]: the operands' selector slots in order, then the result slot.
  uint64_t** aplSel() { return reinterpret_cast<uint64_t**>(this + 1); }
};
static_assert(sizeof(qepNlogto) == 16);
constexpr int64_t qepNlogtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNlogto) + (n + 1) * sizeof(uint64_t*)); }
static_assert(qepNlogtoSize(2) == qepStateObjSize(15, 2) && qepNlogtoSize(1000) == qepStateObjSize(15, 1000));

// qepNlogso::lOper: the set operations; any other code goes to the engine as
// it comes.
constexpr int64_t QEP_LOGOP_AND = 81, QEP_LOGOP_OR = 82, QEP_LOGOP_MINUS = 83;
// Bit of qepNlogsubso::sFlags: the operand runs even when a conjunction is
// cut short.
constexpr int64_t QEP_LOGSUB_NEEDED_MAP = 0x1;

// Runs the operands of a boolean operator (fetch only). Whether they could
// run on worker threads is decided (a fetch, not a catalog plan, not in a
// statement block, runtime optimization bit 2, x_CpuCount at least the
// running workers and the operand count); until the workers are built they
// always run here, one after the other: a conjunction skips the operands
// after an empty one except the needed maps. Answers that decision.
bool qepMthreadLogopSub(envblock* env, qepSo* so, qepNlogso* pstSnlogso, qepNlogto* pstTnlogso);

// ---- 30 column comparison -----------------------------------------------------------

struct qepNcolcmpto {
  uint64_t* plCol1Att;   // the first column's attribute slot
  uint64_t* plCol2Att;   // the second column's
  uint64_t* plSel;       // the input selector slot, or null
  uint64_t lSelRid;      // the node's temporary relation (open to close)
  uint64_t lSelTmpSid;   // the result selector of the last execution, or 0
  uint64_t* plResSel;    // the result slot
  uint64_t* plDuplSel;   // the duplicate slot, or null
};
static_assert(sizeof(qepNcolcmpto) == 56 && offsetof(qepNcolcmpto, lSelRid) == 24 &&
              offsetof(qepNcolcmpto, plDuplSel) == 48);
static_assert(sizeof(qepNcolcmpto) == qepStateObjSize(30, 0));

// Bits of qepNColcmpso::sFlag1 and sFlag2.
constexpr int64_t QEP_CC_NEEDED_MAP = 0x1;  // both: the column's sub-plan runs even when cut short
constexpr int64_t QEP_CC_NEGATE = 0x10;     // sFlag1: input rows minus the matching rows
constexpr int64_t QEP_CC_SET = 0x80;        // sFlag2: compare with the second column's set of values

// ---- 277 insert ---------------------------------------------------------------------

struct qepNinsColto {
  char* pcVal;         // VALUES: the value's slot (thread memory or data segment)
  uint64_t* plValAtt;  // source query: the value attribute's slot, or null
  uint64_t* plValSel;  // its selector slot, or null (all tuples)
};
static_assert(sizeof(qepNinsColto) == 24);

struct qepTrigto;
struct qepNinsto {
  uint64_t lTmpSel;      // a selector of the source query's run, removed at close
  uint64_t lSelRel;      // the assignment selector: the source tuples that become rows
  uint64_t lXlatRid;     // relation of rounded and translated values; made on first need
  uint64_t* plTemp;      // the node's temporary relation slot, or null
  int64_t lInsertRows;   // rows to insert
  char* pcBuf;           // engine text of one VALUES value (x_SessHeap)
  char* pcExprBuf;       // an evaluated VALUES expression (x_SessHeap)
  RPAIRS* pstAeps;       // the assignment's pairs (x_SessHeap)
  qepTrigto* pstTrigto;  // trigger lists; no plan builds them
  void* pastCCto;        // foreign keys, parent keys and unique keys at run time:
  void* pastPCto;        // carried in the record, not acted on
  void* pastUniqto;
  qepNinsColto* astCols() { return reinterpret_cast<qepNinsColto*>(this + 1); }
};
static_assert(sizeof(qepNinsto) == 96 && offsetof(qepNinsto, lInsertRows) == 32 && offsetof(qepNinsto, pstAeps) == 56 &&
              offsetof(qepNinsto, pastUniqto) == 88);
constexpr int64_t qepNinstoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNinsto) + n * sizeof(qepNinsColto)); }
static_assert(qepNinstoSize(0) <= qepStateObjSize(10, 0, 0, 0, 0) && qepNinstoSize(1) <= qepStateObjSize(10, 0, 0, 0, 1) &&
              qepNinstoSize(1000) <= qepStateObjSize(10, 0, 0, 0, 1000));

// Bits of qepNinsertso::sFlags.
constexpr int64_t QEP_INS_NO_CHECKS = 0x2;      // check constraints are not evaluated
constexpr int64_t QEP_INS_READ_SET = 0x8;       // the unique keys go into the read set
constexpr int64_t QEP_INS_KEEP_VIOLATED = 0x800;  // a violated check is not raised
// Bits of qepNcolsso::sFlags.
constexpr int64_t QEP_INSCOL_SINGLE = 0x1;   // one value for all rows: its selection is ignored
constexpr int64_t QEP_INSCOL_HOSTVAR = 0x4;  // the VALUES value is in thread memory
constexpr int64_t QEP_INSCOL_EXPR = 0x8;     // the VALUES value is an expression tree
// sState of a plan whose insert failed a check constraint.
constexpr int64_t QEP_STATE_CHECK_FAILED = 6;

// A new attribute over dom in the translation relation *plXlatRid, which
// it makes on first need.
using qepXlatAttFn = AID (*)(envblock* env, uint64_t* plXlatRid, DID dom);
// The per-row value attribute att (selector sel, 0: all) of type lValType
// as an attribute over dom for a target column of type lType: rounded
// (utlAssignNumeric) when RoundResult says so, translated (utlDomTrans) when
// its domain is not dom; att itself when neither. New attributes come from
// newAttribute.
AID qepRoundAndTranslate(envblock* env, uint64_t* plXlatRid, qepXlatAttFn newAttribute, int64_t lType, int64_t lValType, AID att,
                         SID sel, DID dom);
// A qepXlatAttFn whose relation is made with a mask (no tuples yet): the
// engine assigns from a temporary relation's attributes only on tuples of
// its mask, which the caller allocates up to the last source tuple (removed
// with al_rel_remove).
AID qepMaskedAttribute(envblock* env, uint64_t* plXlatRid, DID dom);

// ---- 278 delete, 279 update -------------------------------------------------------

struct qepNdelto {
  uint64_t* plSel;   // the selector slot the sub-tree fills (0: every tuple)
  uint64_t* plTemp;  // the node's temporary relation slot, or null
};
static_assert(sizeof(qepNdelto) == 16 && sizeof(qepNdelto) <= qepStateObjSize(11, 0));

// A SET column at run time: the insert's column record (its value's slot,
// the per-row value's attribute and selector slots).
using qepNcolsto = qepNinsColto;
struct qepNupdto {
  uint64_t* plSel;      // the selector slot the sub-tree fills
  uint64_t* plMetaAtt;  // the meta attribute's slot, or null
  uint64_t* plFkAtt;    // the foreign-key attribute's slot, or null
  uint64_t lSelRid;     // the update selector: the target tuples
  uint64_t lXlatRid;    // relation of rounded, translated and mapped values; made on first need
  uint64_t lValSel;     // the source selector of the per-row assignment, or 0
  uint64_t* plTemp;     // the node's temporary relation slot, or null
  char* pcBuf;          // engine text of one constant (x_SessHeap)
  char* pcExprBuf;      // an evaluated constant expression (x_SessHeap)
  char* pcBlob;         // the block read from a file (malloc), or null
  RPAIRS* pstConst;     // the constant columns' pairs, what 273 (x_SessHeap)
  RPAIRS* pstFexpr;     // the per-row columns' pairs, what 272 (x_SessHeap)
  void* pastConsInfo;   // referenced keys at run time: carried, not acted on
  qepNcolsto* astCols() { return reinterpret_cast<qepNcolsto*>(this + 1); }
};
static_assert(sizeof(qepNupdto) == 104 && offsetof(qepNupdto, lSelRid) == 24 && offsetof(qepNupdto, pcBlob) == 72 &&
              offsetof(qepNupdto, pstFexpr) == 88);
constexpr int64_t qepNupdtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNupdto) + n * sizeof(qepNcolsto)); }
static_assert(qepNupdtoSize(0) <= qepStateObjSize(12, 0, 0, 0, 0) && qepNupdtoSize(1) <= qepStateObjSize(12, 0, 0, 0, 1) &&
              qepNupdtoSize(1000) <= qepStateObjSize(12, 0, 0, 0, 1000));

// Bits of qepNupdso::sFlags are the insert's (QEP_INS_NO_CHECKS,
// QEP_INS_READ_SET, QEP_INS_KEEP_VIOLATED). Bits of an update column's
// sFlags: QEP_INSCOL_HOSTVAR and QEP_INSCOL_EXPR as for VALUES, and
constexpr int64_t QEP_UPDCOL_CONST = 0x1;  // a constant value (else a per-row value)
constexpr int64_t QEP_UPDCOL_FILE = 0x20;  // the constant is a binary block naming a server file
// The largest file a file value reads: the block (bytes + 8) stays within
// 0x10000000 bytes.
constexpr int64_t QEP_FILE_MAX_BYTES = 0x10000000 - 8;
constexpr size_t QEP_FILE_NAME_MAX = 255;

// The file value's calls outside the executor: the DBA check of the
// session's user (sem/seman.h) and the file's opening (open(2) flags).
// Unset (null table or entry): nobody holds DBA rights, so every file value
// is refused; files open with open(2). Tests install recording ones.
struct qepFileServices {
  bool (*semIsDBAUser)(envblock* env, int64_t lAuthId);
  int (*open)(const char* path, int flags);
};
// Installs the table (kept by address); null restores the defaults.
void qepSetFileServices(const qepFileServices* services);

// Reads the server file named by the binary value block pcBlob (an 8-byte
// length word counting itself, then the name's bytes; relative names
// resolve against the process's working folder) into a new malloc block of
// the same layout, kept in pstTnupdso->pcBlob (a block an earlier file
// column left there is freed first; close frees the last). Fails with
// "N0001" (object type Message) and -169 "data file open failure: file name
// too long" (more than 255 bytes), "...: file name holds a NUL byte",
// "data file open failure: <system text>", "data file stat failure: ...",
// "data file size failure: larger than 268435448 bytes", "data file malloc
// failure", "data file read failure: ..." (also a file that shrinks while
// read) or "data file close failure: ..."; nothing is kept then. The caller
// has checked the session's right to read server files.
void ReadDataFromFile(envblock* envptr, qepNupdto* pstTnupdso, char* pcBlob);

// ---- Trigger lists of data change -------------------------------------------------

struct qepTrig {
  char* pcAct;   // the trigger's CALL instruction
  char* pcWhen;  // its condition, or null
};
static_assert(sizeof(qepTrig) == 16);

struct qepTrigto {
  qepTrig* pstTrigBS;  // before statement, before row, after row, after statement;
  qepTrig* pstTrigBR;  // each an array on x_SessHeap, null when the class is empty
  qepTrig* pstTrigAR;
  qepTrig* pstTrigAS;
};
static_assert(sizeof(qepTrigto) == 32);

// ---- 42 column expression ---------------------------------------------------------

// The multi-expression record of a multi-operation scope (thread memory):
// expression k has its result column at tuple k+1 of dsts, its result
// domain column at tuple k+1 of ddoms, its CEX at *srcs[k], its selection
// value at *sels[k] and its operator at exprops[k].
struct qepMultiExp {
  int64_t Cnt;   // expressions queued
  CID dsts;      // engine column of result column ids
  CID ddoms;     // engine column of result domain column ids
  CEX** srcs;
  VAL** sels;
  ARG* exprops;
};
static_assert(sizeof(qepMultiExp) == 48 && offsetof(qepMultiExp, srcs) == 24 && offsetof(qepMultiExp, exprops) == 40);

struct qepNexprparamto {
  uint64_t* plAtt;  // a column parameter's attribute word
  char* pcVal;      // a non-column parameter's value slot
  char* pcBuf;      // its engine text (x_SessHeap, open to close)
};
static_assert(sizeof(qepNexprparamto) == 24);

struct qepNexprto {
  uint64_t* plResltRid;  // the query block's result relation word
  uint64_t* plResltAtt;  // receives the result attribute
  uint64_t* plSel;       // the driving selection word, or null
  qepMultiExp* pstMultiExp;  // the enclosing multi-operation scope's queue, or null
  qepNexprparamto* astParams() { return reinterpret_cast<qepNexprparamto*>(this + 1); }
};
static_assert(sizeof(qepNexprto) == 32 && offsetof(qepNexprto, pstMultiExp) == 24);
constexpr int64_t qepNexprtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNexprto) + n * sizeof(qepNexprparamto)); }
static_assert(qepNexprtoSize(1) <= qepStateObjSize(42, 1) && qepNexprtoSize(3) <= qepStateObjSize(42, 3) &&
              qepNexprtoSize(10) <= qepStateObjSize(42, 10));

// Bits of qepNexprparamso::sFlag; no bit: a column computed by pstNode.
constexpr int64_t QEP_EXPR_CONSTANT = 0x1;  // value slot in the data segment
constexpr int64_t QEP_EXPR_HOSTVAR = 0x2;   // value slot in thread memory
constexpr int64_t QEP_EXPR_TREE = 0x4;      // expression tree in the data segment, evaluated at open

// A non-column value of kind sFlag (QEP_EXPR_CONSTANT: its slot at data
// segment + lOffset; QEP_EXPR_HOSTVAR: at thread memory + lOffset;
// QEP_EXPR_TREE: the tree there evaluated now, once, into a call-heap slot
// of lType) into *pcVal, and into *pcBuf an x_SessHeap buffer of lType's
// display size, which the caller frees at close.
void qepOpenValue(envblock* env, qepSo* so, int64_t sFlag, int64_t lOffset, int64_t lType, char** pcVal, char** pcBuf);
// The entity of the value slot pcVal of lType in the domain column domCol,
// entered when missing (194): 0 for NULL. The engine text is written into
// pcBuf (lType's display size); a large binary value (converted length 0)
// passes the block the buffer points to, with the length it starts with.
EID qepSlotEntity(envblock* env, int64_t lType, char* pcBuf, const char* pcVal, CID domCol);

// Operator codes the node treats itself (the rest go to the engine).
constexpr int64_t QEP_EXPR_ADD = 578, QEP_EXPR_SUB = 579, QEP_EXPR_MUL = 580, QEP_EXPR_DIV = 581;
constexpr int64_t QEP_EXPR_LTRIM = 595, QEP_EXPR_RTRIM = 596, QEP_EXPR_TRIM = 597, QEP_EXPR_CONCAT = 600;
constexpr int64_t QEP_EXPR_RELEVANCE = 601;
constexpr int64_t QEP_EXPR_GENKEY = 1080, QEP_EXPR_ENCRYPT = 1135, QEP_EXPR_DECRYPT = 1136;

// The width, fraction digits and range code of the CEX for a result of
// SQL type lResltType under operator lOper, into *out; false for a type
// outside the table (binary, boolean and the like), which the node's open
// refuses as a failed statement check.
struct qepExprParams {
  uint32_t param1, param2, param3;
};
bool qepExprResultParams(int64_t lResltType, int64_t lOper, qepExprParams* out);

// The functions the node hands an operator to (their own units). The casts
// and calendar functions get the thread record, the prepared CEX and the
// selection value; the key and encryption functions the node's records.
void expCast2Num(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s);
void expCast2Time(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expCast2TS(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expInts2Date(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expCast2Date(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp);
void expCast2Char(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, qepNexprso* s);
void expDigits(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t sType);
// One date slot (null word 0, then year, month, day as int16) from a text
// fetched as type: a timestamp text by its fixed fields; under operator 1141
// through the parsed date picture pic first; else bound as a date. A text
// that is no date adds "N0001" and raises the binder's code.
void Cor2Date(envblock* env, int64_t op, WdbDataType type, const char* text, const uint16_t* pic, char* slot);
void expCalcDuration(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp);
void expCalcDay(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t lOp);
void expRoundNum(envblock* env, qepNexprto* t, CEX* cex, VAL* sel);
void expInitcap(envblock* env, qepNexprto* t, CEX* cex, VAL* sel, int64_t sType);
void expPadString(envblock* env, qepNexprso* s, qepNexprto* t, CEX* cex, VAL* sel);
// Blank-pads the text in place to the length of a fixed-length type (its
// value bytes, WdbTypeBytes); a varying type leaves it. Str holds that
// length plus the terminator.
void CheckPadString(char* Str, WdbDataType Type);
// Builds the domain's value subset for the entities column Cid uses, with
// parallel execution off for the two engine calls (env->pParaCtrl is back
// on every way out).
void DomIndexQbd(envblock* env, CID Cid, CID DomCid);
void expGenKey(envblock* env, qepNexprso* s, qepNexprto* t);
void expNcrypt(envblock* env, qepNexprso* s, qepNexprto* t, int64_t Op);

// ---- 43 case ----------------------------------------------------------------------

struct qepNcasewhento {
  uint64_t* plWhenSel;  // the condition's selection word; null for the ELSE branch
  uint64_t* plAtt;      // a column value's attribute word
  char* pcVal;          // a non-column value's slot
  char* pcBuf;          // its engine text (x_SessHeap, open to close)
};
static_assert(sizeof(qepNcasewhento) == 32);

struct qepNcaseto {
  uint64_t lResltRid;    // the node's temporary relation, open to close
  uint64_t lWhenSid;     // the branch selection of the last fetch, until close
  uint64_t* plResltAtt;  // receives the result attribute
  uint64_t* plExprSel;   // the expression selection word the value subtrees read
  uint64_t* plSel;       // the driving selection word, or null
  uint64_t* plAtt;       // the driving attribute word, or null
  qepNcasewhento* astWhens() { return reinterpret_cast<qepNcasewhento*>(this + 1); }
};
static_assert(sizeof(qepNcaseto) == 48 && offsetof(qepNcaseto, plResltAtt) == 16 && offsetof(qepNcaseto, plAtt) == 40);
constexpr int64_t qepNcasetoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNcaseto) + n * sizeof(qepNcasewhento)); }
static_assert(qepNcasetoSize(1) <= qepStateObjSize(43, 1) && qepNcasetoSize(2) <= qepStateObjSize(43, 2) &&
              qepNcasetoSize(1000) <= qepStateObjSize(43, 1000));

// ---- 33 group ---------------------------------------------------------------------

struct qepNgrpto {
  uint64_t lResltRid;       // the temporary relation of every temporary attribute, or 0
  uint64_t lTmpCid;         // the spare column of the refine and order steps
  uint64_t* plResltAtt;     // the result attribute slot, or null
  uint64_t* plResltCid;     // the result column slot: the group numbers
  uint64_t* plSel;          // the input selection slot, or null
  uint64_t* plGrpPressSel;  // the press selection slot, or &lNoPressSel
  uint64_t* plFkAtt;        // the foreign-key attribute slot, or null
  uint64_t lNoPressSel;     // the zero a plan without a press slot reads
  uint64_t** aplGrpAtt() { return reinterpret_cast<uint64_t**>(this + 1); }  // [sNgrps]
};
static_assert(sizeof(qepNgrpto) == 64 && offsetof(qepNgrpto, plResltCid) == 24 && offsetof(qepNgrpto, plFkAtt) == 48);
constexpr int64_t qepNgrptoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNgrpto) + n * sizeof(uint64_t*)); }
static_assert(qepNgrptoSize(1) <= qepStateObjSize(33, 1) && qepNgrptoSize(1000) <= qepStateObjSize(33, 1000));

// Bits of qepNgrpso::AggFlags (QEP_GRP_PIPELINED above).
constexpr int64_t QEP_GRP_LINEAR_MARK = 0x1;  // the mark variant: linearize code | 0x90
constexpr int64_t QEP_GRP_NO_DIRECT = 0x2;    // never the direct assignment
constexpr int64_t QEP_GRP_LINEAR = 0x4;       // linearize the group numbers (0x80)
constexpr int64_t QEP_GRP_LINEAR_84 = 0x8;    // with 0x4: 0x84
// Bits of qepNgroup::lFlags.
constexpr int64_t QEP_GRPCOL_PRESSED = 0x1;   // the column may be pressed already
constexpr int64_t QEP_GRPCOL_FROM_SEL = 0x2;  // the last column is built from the selection

// The linearize code of AggFlags: 0, 0x80, 0x84, 0x90 or 0x94.
constexpr int64_t qepGrpLinearOp(int64_t AggFlags) {
  if (!(AggFlags & QEP_GRP_LINEAR)) return 0;
  int64_t op = 0x80;
  if (AggFlags & QEP_GRP_LINEAR_84) op |= 0x04;
  if (AggFlags & QEP_GRP_LINEAR_MARK) op |= 0x90;
  return op;
}
// Whether one group column may be assigned as group numbers directly: only
// with a code the engine's group build takes (0x04 or 0x10 set); with 0x80
// alone the column is refined and linearized like any other.
constexpr bool qepGrpDirectCode(int64_t LinearOp) { return (LinearOp & 0x14) != 0; }
// Assigns the single group column Src into Dst as group numbers, the
// linearize request carried by a temporary selection's tuples 0x84 and 0x90.
void qepColAssignGroup(envblock* env, CID Dst, CID Src, int64_t LinearOp);
// Whether col may stand for its press through selection sel: a plain
// column with values exactly at tuples 1 to n, n the tuples sel selects,
// and sel itself tuples 1 to n. A column of the unpressed tuple space may
// hold as many tuples (a join's mapped column at 1 and 3 of 2, an outer
// join's at 1 to 3 where 1, 3 and 4 are selected), so only where the two
// spaces are one does the shape tell.
bool qepColPressedTo(envblock* env, CID col, CID sel);
// Runs the group columns' nodes with the current action, in entry order;
// nothing during a fetch of pipelined groups (the node runs them itself).
// Whether worker threads could run them is decided (as for the projection,
// with a node on at least two entries and the groups not pipelined); until
// they are built they run here. Answers that decision.
bool qepMthreadGrpSub(envblock* env, qepSo* so, qepNgrpso* pstSngrpso);

// ---- 38 order ---------------------------------------------------------------------

struct qepNorderColto {
  uint64_t* plColAtt;  // the key's attribute slot
  uint64_t* plSel;     // its selection slot
};
struct qepNorderto {
  uint64_t lRid;             // the temporary relation, or 0
  uint64_t* plGrpOrderAtt;   // the order attribute slot
  qepNorderColto* astCol() { return reinterpret_cast<qepNorderColto*>(this + 1); }
};
static_assert(sizeof(qepNorderColto) == 16 && sizeof(qepNorderto) == 16);
constexpr int64_t qepNordertoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNorderto) + n * sizeof(qepNorderColto)); }
static_assert(qepNordertoSize(1) <= qepStateObjSize(38, 1) && qepNordertoSize(1000) <= qepStateObjSize(38, 1000));

// Map codes of the order-by and group nodes.
constexpr int64_t QEP_MAP_VCOMPOSE = 98, QEP_MAP_REFINE = 100, QEP_MAP_LIMREFINE = 101, QEP_MAP_REFINE_ORDER = 102;

// ---- 36 select distinct -----------------------------------------------------------

struct qepNsdstColto {
  uint64_t* plAtt;  // the column's attribute slot
  uint64_t* plSel;  // its selection slot
};
struct qepNseldstto {
  uint64_t lRid;         // the temporary relation, or 0
  uint64_t lSelRid;      // the output selection, or 0
  uint64_t* plDstGrpCid;  // the published group-number column slot, or null
  qepNsdstColto* astCol() { return reinterpret_cast<qepNsdstColto*>(this + 1); }
};
static_assert(sizeof(qepNsdstColto) == 16 && sizeof(qepNseldstto) == 24);
constexpr int64_t qepNseldsttoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNseldstto) + n * sizeof(qepNsdstColto)); }
static_assert(qepNseldsttoSize(1) <= qepStateObjSize(36, 1) && qepNseldsttoSize(1000) <= qepStateObjSize(36, 1000));

// Bits of qepNseldstso::sFlag.
constexpr int64_t QEP_SDST_ONE_ROW = 0x2;  // every item constant: at most one row
constexpr int64_t QEP_SDST_MULTI = 0x4;    // always the many-column method

// ---- 48 sample --------------------------------------------------------------------

struct qepNsampleColto {
  uint64_t* plAtt;  // the column's attribute slot
  uint64_t* plSel;  // its selection slot
};
struct qepNsampleto {
  uint64_t lResultRel;  // the output selection, or 0
  qepNsampleColto* astCols() { return reinterpret_cast<qepNsampleColto*>(this + 1); }
};
static_assert(sizeof(qepNsampleColto) == 16 && sizeof(qepNsampleto) == 8);
constexpr int64_t qepNsampletoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNsampleto) + n * sizeof(qepNsampleColto)); }
static_assert(qepNsampletoSize(1) <= qepStateObjSize(48, 1) && qepNsampletoSize(1000) <= qepStateObjSize(48, 1000));

// Bits of qepNsampleso::sFlag.
constexpr int64_t QEP_SAMPLE_RANDOM = 0x1;   // SAMPLE: a random fraction; clear: FETCH FIRST
constexpr int64_t QEP_SAMPLE_NO_SEL = 0x4;   // the incoming selection is ignored
// Rows FETCH FIRST keeps of n (n > 0): lNum, or with a denominator n times
// the fraction, truncated; at least 1, at most n.
uint64_t qepSampleRows(uint64_t n, int64_t lNum, int64_t lDen);

// ---- 26 join ----------------------------------------------------------------------

struct qepNjKeyto {
  uint64_t* plOuterAtt;  // the key's outer attribute slot
  uint64_t* plInnerAtt;  // its inner attribute slot
  uint64_t* plOuterSel;  // the outer selector slot (the absolute offset)
  uint64_t* plInnerSel;  // the inner selector slot
};
struct qepNjTabto {
  uint64_t* plMetaAtt;  // the table's meta attribute slot
  uint64_t* plSel;      // its selector slot
};
struct qepNjto {
  uint64_t lRid;        // translated keys and a one-key join's meta attributes, open to close
  uint64_t lMetaRel;    // meta attributes of multi-key and compound joins, or 0
  uint64_t lSelRel;     // the compound selector of compacted rows, or 0
  uint64_t lJSid;       // the join selector of the last fetch, or 0
  uint64_t* plMetaOutrAtt;
  uint64_t* plMetaInnrAtt;
  uint64_t* plFkOutrAtt;  // null without the slot
  uint64_t* plFkInnrAtt;  // null without the slot
  uint64_t* plFkJoinAtt;  // null without the slot
  qepNjTabto* astTables;  // [sNtravs], right after the keys
  qepNjKeyto* astKeys() { return reinterpret_cast<qepNjKeyto*>(this + 1); }  // [sNKeys]
};
static_assert(sizeof(qepNjKeyto) == 32 && sizeof(qepNjTabto) == 16 && sizeof(qepNjto) == 80 &&
              offsetof(qepNjto, plMetaOutrAtt) == 32 && offsetof(qepNjto, astTables) == 72);
constexpr int64_t qepNjtoSize(int64_t keys, int64_t tables) {
  return static_cast<int64_t>(sizeof(qepNjto) + keys * sizeof(qepNjKeyto) + tables * sizeof(qepNjTabto));
}
static_assert(qepNjtoSize(1, 2) == qepStateObjSize(26, 1, 2) && qepNjtoSize(33, 1000) == qepStateObjSize(26, 33, 1000));

// Join types (JoinType, CompoundType) and the engine's result forms.
constexpr int64_t QEP_JOIN_INNER = 513, QEP_JOIN_LEFT = 514, QEP_JOIN_RIGHT = 515, QEP_JOIN_FULL = 516,
                  QEP_JOIN_SINGLE = 517, REL_JOIN_CP = 518;
constexpr int64_t QEP_JOIN_HOW_ANY = 545, QEP_JOIN_HOW_INNER_TUP = 546, QEP_JOIN_HOW_OUTER_TUP = 547,
                  QEP_JOIN_HOW_COMPLETE = 548;
constexpr int64_t QEP_JOIN_NORMAL = 529, QEP_JOIN_STAR_LEFT = 530, QEP_JOIN_STAR_RIGHT = 531,
                  QEP_JOIN_STAR_LEFT_DELAYED = 532, QEP_JOIN_STAR_RIGHT_DELAYED = 533;
// Bit of qepNjso::sFlags: a join after grouping (traced only).
constexpr int64_t QEP_JOIN_POST_GROUPING = 0x4;

// True with an ON sub-plan and a statement join other than inner, or with
// several keys and a meta slot holding QEPNJ_TUP_REF: the node completes the
// engine's inner join itself.
bool qepNeedsCompoundJoinPostProcess(const qepNjso* pstSnjso, const qepNjto* pstTnjso);
// Makes the meta attributes, runs the one engine join over pstPairs and
// leaves the join selector in *plSemiSid and lJSid; the meta slots then hold
// the attributes or QEPNJ_ATT_REF for a side the join selector stands for.
// The engine's -806 is "P0300" -169 "join intermediate too large".
void qepNJoinMetas(envblock* env, qepNjso* pstSnjso, qepNjto* pstTnjso, RPAIRS* pstPairs, uint64_t* plSemiSid);
// Compacts an inner join's result into dense meta columns and appends the
// unmatched tuples of the preserved side(s) (one row per outer tuple for
// 517); the attributes and selectors are the last key's.
void CompoundJoin(envblock* env, qepSo* pstQep, qepNjso* pstSnjso, qepNjto* pstTnjso, AID lOuterAtt, AID lInnerAtt,
                  SID lOuterSel, SID lInnerSel);
// Run the join's two sides (left, then right) and its key sub-plans (per
// key outer, then inner) with the current action. Whether worker threads
// could run them is decided (a fetch, not a catalog plan, not in a statement
// block, both sides, or two or more key sub-plans, present, x_CpuCount at
// least the running workers and 2); until the workers are built they run
// here, one after the other. Each answers that decision.
bool qepMthreadJoinSub(envblock* env, qepSo* so, qepNjso* pstSnjso);
bool qepMthreadKeySub(envblock* env, qepSo* so, qepNjso* pstSnjso);

// ---- 28 subquery, 40 semijoin ------------------------------------------------------

// Bits of qepNsubso::sFlag.
constexpr int64_t QEP_SUB_GROUPED = 0x1, QEP_SUB_EXISTS = 0x8, QEP_SUB_NEGATED = 0x10, QEP_SUB_SCALAR = 0x20,
                  QEP_SUB_UNCORRELATED = 0x40, QEP_SUB_ONE_LEFT_ROW = 0x80, QEP_SUB_EMPTY_IS_ZERO = 0x100,
                  QEP_SUB_DST_GROUPS = 0x200;
struct qepNsubto {
  uint64_t lRid;     // temporary columns of the fetches, open to close
  uint64_t lSelRel;  // the EXISTS result selector, or 0
  uint64_t lSelCid;  // its column; in the scalar form the result attribute
  uint64_t* plResSel;
  uint64_t* plLeftAtt;
  uint64_t* plLeftSel;
  uint64_t* plSubAtt;
  uint64_t* plSubSel;
  uint64_t* plSubMetaAtt;
  uint64_t* plSubFkAtt;  // null without the slot
  uint64_t* plSubGroupCid;
  uint64_t* plPressAtt;  // null without the slot
  uint64_t* plDstGrpCid;
};
static_assert(sizeof(qepNsubto) == 104 && offsetof(qepNsubto, plResSel) == 24 && offsetof(qepNsubto, plDstGrpCid) == 96);
static_assert(sizeof(qepNsubto) == qepStateObjSize(28, 0, 0));

// The subquery's two fetch forms: the outer rows with (or, negated,
// without) a subquery row as lSelRel, and one value per outer row as the
// attribute lSelCid. A scalar subquery with two rows for one outer row is
// "21000" -4 "cardinality violation".
void qepNExistSub(envblock* env, qepSo* pstQep, qepNsubso* pstSnsubso, qepNsubto* pstTnsubso);
void qepNSingleSub(envblock* env, qepSo* pstQep, qepNsubso* pstSnsubso, qepNsubto* pstTnsubso);

// Comparison codes of the semijoin besides those of al_dom_select_cc.
constexpr int64_t QEP_SEMI_EXISTS = 0, QEP_SEMI_IN = 65, QEP_SEMI_NOTIN = 66, QEP_SEMI_EQ_ALL = 1281,
                  QEP_SEMI_NE_ANY = 1282;
struct qepNsemito {
  uint64_t lRid;     // translated keys and intermediate columns, open to close
  uint64_t lSelRel;  // the result selector
  uint64_t* plOuterAtt;
  uint64_t* plInnerAtt;
  uint64_t* plOuterSel;  // null without the slot
  uint64_t* plInnerSel;
};
static_assert(sizeof(qepNsemito) == 48 && offsetof(qepNsemito, plOuterAtt) == 16 && sizeof(qepNsemito) == qepStateObjSize(40, 0, 0));
// Runs the semijoin's two sides (left, then right) with the current
// action; answers whether worker threads could run them (as the join's
// sides decide). Until the workers are built they run here in turn.
bool qepMthreadSemiSub(envblock* env, qepSo* so, qepNsemiso* pstSnsemiso);

// ---- 27 traversal, 34 map, 41 link ----------------------------------------------------

// The value-composition map code: dst[t] = ecol[tcol[t]].
constexpr int64_t COL_MAP_VCOMPOSE = QEP_MAP_VCOMPOSE;
// The projection node's opcode, as the link node's duplicate check names it.
constexpr int64_t NQRY = QEP_OP_QRY;

// Pending value compositions of one batch: tuple i+1 of each column holds
// the destination, tuple-mapping, value and selection column of
// composition i (thread memory when a multi-operation shares it).
struct qepMultiMap {
  int32_t Cnt;  // compositions so far; the low half of its word
  CID dsts;
  CID tcols;
  CID ecols;
  CID sels;
};
static_assert(sizeof(qepMultiMap) == 40 && offsetof(qepMultiMap, dsts) == 8 && offsetof(qepMultiMap, sels) == 32);

struct qepNtrTabto {
  uint64_t* plJoinAtt;  // the table's join-map slot
  uint64_t* plMetaAtt;  // its meta-map slot
  uint64_t* plFkAtt;    // its foreign-key slot, or null
  uint64_t* plSel;      // its selector slot, or null
  uint64_t lCurMetaAtt;  // the meta map met first in this execution; 0: not yet taken
  uint64_t lCurFkAtt;    // the foreign key met first; 0: not yet taken
};
static_assert(sizeof(qepNtrTabto) == 48);
struct qepNtrto {
  uint64_t lRid;      // the temporary relation of the composed maps, open to close
  uint64_t* plNewFk;  // the new foreign-key slot, or null
  qepNtrTabto* astTables() { return reinterpret_cast<qepNtrTabto*>(this + 1); }
};
static_assert(sizeof(qepNtrto) == 16);
constexpr int64_t qepNtrtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNtrto) + n * sizeof(qepNtrTabto)); }
static_assert(qepNtrtoSize(1) <= qepStateObjSize(27, 1) && qepNtrtoSize(1000) <= qepStateObjSize(27, 1000));
// Bit of qepNtrTabso::sFlags: the join map is the table's meta map itself.
constexpr int64_t QEP_TRAV_JOIN_IS_META = 0x4;

struct qepNmapColto {
  uint64_t* plAtt;     // the source attribute's slot
  uint64_t* plTupAtt;  // the tuple mapping's slot
  uint64_t* plFkAtt;   // the foreign key's slot, or null
  uint64_t* plSel;     // the selection's slot, or null
  uint64_t* plValAtt;  // receives the result attribute
};
static_assert(sizeof(qepNmapColto) == 40);
struct qepNmapto {
  uint64_t lMulti;          // the node's own batch relation, run to close; or 0
  uint64_t* plResltRid;     // the slot of the relation that owns the results
  qepMultiMap* pstMultiMap;  // a multi-operation's shared record, or null
  qepNmapColto* astCols() { return reinterpret_cast<qepNmapColto*>(this + 1); }
};
static_assert(sizeof(qepNmapto) == 24);
constexpr int64_t qepNmaptoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNmapto) + n * sizeof(qepNmapColto)); }
static_assert(qepNmaptoSize(1) <= qepStateObjSize(34, 1) && qepNmaptoSize(1000) <= qepStateObjSize(34, 1000));
// Tuple-mapping slot markers: not delivered yet, and identity (the source
// attribute is the result).
constexpr uint64_t QEP_MAP_NOT_DELIVERED = QEPNJ_MAP_REF;
constexpr uint64_t QEP_MAP_IDENTITY = QEPNJ_ATT_REF;

struct qepNlinkColto {
  uint64_t* plProjAtt;  // the nested block's attribute slot
  uint64_t* plProjSel;  // its selector slot, or null
  uint64_t* plViewAtt;  // receives the materialized attribute
  uint64_t* plViewSel;  // receives the link relation's selector
};
static_assert(sizeof(qepNlinkColto) == 32);
struct qepNlinkto {
  uint64_t lRid;      // the link relation (made directly, not pooled), open to close
  uint64_t lSelRel;   // the selector of its rows
  uint64_t lRows;     // rows materialized by the last fetch
  uint64_t lMulti;    // the work columns' relation with two or more columns, or 0
  qepNode** ppDup;    // the duplicate slot, or null
  qepNlinkColto* astCols() { return reinterpret_cast<qepNlinkColto*>(this + 1); }
};
static_assert(sizeof(qepNlinkto) == 40 && offsetof(qepNlinkto, ppDup) == 32);
constexpr int64_t qepNlinktoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNlinkto) + n * sizeof(qepNlinkColto)); }
static_assert(qepNlinktoSize(1) <= qepStateObjSize(41, 1) && qepNlinktoSize(1000) <= qepStateObjSize(41, 1000));
// Bit of qepNlinkColso::sFlags: the projected column is read whole.
constexpr int64_t QEP_LINK_WHOLE = 0x1;

// A batch of value compositions in mm: four argument columns made as
// attributes over no domain of rel, Cnt 0.
void qepMultiMapInit(envblock* env, qepMultiMap* mm, RID rel);
// Appends one composition (dst[t] = ecol[tcol[t]] over sel, 0 for all) as
// tuple Cnt + 1 of the argument columns.
void qepMultiMapAppend(envblock* env, qepMultiMap* mm, CID dst, CID tcol, CID ecol, CID sel);
// Runs the pending compositions: one alone (read back from tuple 1), more
// in one parallel engine call with rows as the row hint, raised to
// QEP_MAP_ROW_HINT_FLOOR. Nothing when none is pending.
void qepMultiMapRun(envblock* env, const qepMultiMap* mm, uint64_t rows);
// The row hint of a batch: the selected tuples of sel, or without one the
// rows of col.
uint64_t qepMapRowHint(envblock* env, CID sel, CID col);
constexpr uint64_t QEP_MAP_ROW_HINT_FLOOR = 0x40000;

// Makes projection node pstNode show the results of the identical
// projection node pstDupl that already ran: per column the attribute,
// selector and (single-valued) temporary attribute slots, the row count,
// and envblock.rows. The column counts must agree (asserted).
void qepDuplQuery(envblock* env, qepSo* so, qepNode* pstNode, qepNode* pstDupl);

// ---- 32 aggregate, 35 count star, 50 multi-operation ------------------------------

// Pending press assignments and aggregates of one multi-operation: tuple
// i+1 of each argument column holds the argument of entry i; aggrops and
// NoGrpCids are x_SessHeap arrays of the node's member count, open to close.
struct qepMultiAgg {
  int32_t PressCnt;  // press assignments so far; the low half of its word
  CID PressDsts;
  CID PressDsels;
  CID PressSrcs;
  CID PressSsels;
  int32_t Cnt;  // aggregates so far; the low half of its word
  CID dsts;
  CID ddoms;
  CID srcs;
  CID grps;
  CID sdoms;
  ARG* aggrops;
  CID* NoGrpCids;  // entry i: its result column when it has no grouping, else 0
};
static_assert(sizeof(qepMultiAgg) == 104 && offsetof(qepMultiAgg, PressDsts) == 8 && offsetof(qepMultiAgg, Cnt) == 40 &&
              offsetof(qepMultiAgg, dsts) == 48 && offsetof(qepMultiAgg, aggrops) == 88 && offsetof(qepMultiAgg, NoGrpCids) == 96);
static_assert(sizeof(CEX) == 112 && sizeof(VAL) == 16);

struct qepNaggto {
  uint64_t* plResltAtt;     // the result attribute slot
  uint64_t* plSourceAtt;    // the source attribute slot
  uint64_t* plGroupCid;     // the group-number column slot; without grouping the source selection slot, or null
  uint64_t* plResltRid;     // the slot of the relation owning the node's attributes
  uint64_t* plGrpPressSel;  // the press selection slot, or null
  uint64_t* plPressAtt;     // the pressed source attribute slot, or null
  qepMultiAgg* pstMultiAgg;  // the multi-operation's record, or null
};
static_assert(sizeof(qepNaggto) == 56 && offsetof(qepNaggto, plResltRid) == 24 && offsetof(qepNaggto, pstMultiAgg) == 48);
static_assert(sizeof(qepNaggto) == qepStateObjSize(32, 0));

struct qepNcdto {
  uint64_t* plResltAtt;     // the result attribute slot
  uint64_t* plResltRid;     // the slot of the relation owning the node's attributes
  uint64_t* plMetaAtt;      // the counted attribute's slot, or null
  uint64_t* plFkAtt;        // the foreign-key attribute slot, or null
  uint64_t* plGrpPressSel;  // the press selection slot, or null
  qepMultiAgg* pstMultiAgg;  // the multi-operation's record, or null
};
static_assert(sizeof(qepNcdto) == 48 && offsetof(qepNcdto, pstMultiAgg) == 40);
static_assert(sizeof(qepNcdto) == qepStateObjSize(35, 0));

struct qepNmultiOpto {
  uint64_t lRid;  // the argument columns' relation, open to close; or 0
  union {
    qepMultiMap* pstMultiMap;
    qepMultiExp* pstMultiExp;
    qepMultiAgg* pstMultiAgg;
  } Op;
};
static_assert(sizeof(qepNmultiOpto) == 16 && sizeof(qepNmultiOpto) == qepStateObjSize(50, 0));

// Aggregate codes (qepNaggso::lOper) the nodes treat themselves.
constexpr int64_t QEP_AGG_COUNT_ROWS = 769, QEP_AGG_COUNT_DISTINCT = 770, QEP_AGG_COUNT = 772;
constexpr int64_t QEP_AGG_MIN = 773, QEP_AGG_MAX = 774, QEP_AGG_FIRST = 775, QEP_AGG_ONE_OF = 776, QEP_AGG_SUM = 777;
// Codes whose result keeps the source's domain.
constexpr bool qepAggKeepsDomain(int64_t code) { return code >= QEP_AGG_MIN && code <= QEP_AGG_ONE_OF; }
// Codes whose empty result without grouping is the count "0" (else null).
constexpr bool qepAggCounts(int64_t code) {
  return code == QEP_AGG_COUNT_ROWS || code == QEP_AGG_COUNT_DISTINCT || code == QEP_AGG_COUNT;
}
// Bit of qepNaggso::lFlags: the source column may be pressed already.
constexpr int64_t QEP_AGG_MAY_BE_PRESSED = 0x1;
// qepNmultiOpso::MultiOp.
constexpr int64_t QEP_MULTI_MAP = 1, QEP_MULTI_EXP = 2, QEP_MULTI_AGG = 3;

// Appends one aggregate (result, result domain, source, group and source
// domain columns, code; noGrp the result column when it has no grouping)
// as tuple Cnt + 1 of the record's argument columns.
void qepMultiAggAppend(envblock* env, qepMultiAgg* ma, CID dst, CID ddom, CID src, CID grp, CID sdom, ARG code, CID noGrp);
// Without grouping an empty result column gets tuple 1: the entity of "0"
// in the domain column ddom for the counting codes, else null.
void qepAggCompleteEmpty(envblock* env, CID dst, CID ddom, int64_t code);

// ---- Shared by the executors ------------------------------------------------------

// Plans are traced: bit 0x100 and traces not suppressed.
bool qepPlanTraced();
// Writes line as an info trace: bit 0x8000, traces not suppressed, not in
// PCI mode.
void qepInfoLine(envblock* env, const char* line);
// A child that runs although its parent was cut short: announced ("Short
// Circuit Subordinate Has Needed Map"), then run with the current action.
void qepRunNeededMap(envblock* env, qepSo* so, qepNode* child);
// Runs child as the current node with the current action, then makes self
// current again (also when the child raises). A null child does nothing.
void qepRunChild(envblock* env, qepSo* so, qepNode* child);
// One action of the current node: before (its sub-nodes), the entry dump
// when plans are traced, then act; on every way out the node is current
// again and, after an entry dump, the exit dump is written.
template <class Before, class Act>
void qepNodeAction(envblock* env, qepSo* so, Before&& before, Act&& act) {
  qepNode* self = so->pstCurNode;
  const bool traced = qepPlanTraced();
  bool entered = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        before();
        if (traced) {
          qepDumpQep(env, so, true);
          entered = true;
        }
        act();
      },
      [](excStatus_t&) {},
      [&](excStatus_t&) {
        so->pstCurNode = self;
        if (entered) qepDumpQep(env, so, false);
      });
}

// The delete and update nodes' action: the row-selecting sub-tree child
// runs first with the node's action, at open with the statement time-out
// off (after prepare, the node's work before it; the time-out is back on
// every way out); then act(action).
template <class Prepare, class Act>
void qepChangeNodeAction(envblock* env, qepSo* so, qepNode* child, Prepare&& prepare, Act&& act) {
  const int64_t op = so->sOp;
  qepNodeAction(
      env, so,
      [&] {
        if (op != QEPSTART) {
          qepRunChild(env, so, child);
          return;
        }
        const int64_t saved = env->lTimeout;
        env->lTimeout = 0;
        excStatus_t st;
        excTry(
            env->exceptions, st,
            [&] {
              prepare();
              qepRunChild(env, so, child);
            },
            excNoHandler, [&](excStatus_t&) { env->lTimeout = saved; });
      },
      [&] { act(op); });
}
// Runs f with the statement time-out at saved; off again every way out.
template <class F>
void qepWithTimeout(envblock* env, int64_t saved, F&& f) {
  env->lTimeout = saved;
  excStatus_t st;
  excTry(env->exceptions, st, [&] { f(); }, excNoHandler, [&](excStatus_t&) { env->lTimeout = 0; });
}

// ---- Subordinate threads of plan nodes (qeppara.cpp) -----------------------------

// The members of the family: one row each in qepParaMemberOf.
enum qepParaKind : int32_t {
  QEP_PARA_PROJ,
  QEP_PARA_LOGOP,
  QEP_PARA_JOIN,
  QEP_PARA_KEYS,
  QEP_PARA_SEMI,
  QEP_PARA_GRPS,
  QEP_PARA_UNION,
  QEP_PARA_JNDX,
  QEP_PARA_KINDS
};
struct qepParaMember {
  const char* pszTag;     // info trace tag ("qepPARAPROJ"); null for the union
  const char* pszKind;    // the messages' kind word ("Projection")
  const char* pszThread;  // thread name
  uint64_t ulStack;       // stack asked for
  bool bJoinLimit;        // the subordinate's attachment gets userctrl.JoinLimit
};
const qepParaMember& qepParaMemberOf(qepParaKind kind);

// A subordinate's work: runs on its thread with its own context and its own
// copy of the plan handle, attached to the user's engine transaction.
using qepParaWork = void (*)(envblock* env, qepSo* so, void* pvArg);
// One subordinate's record (mthread_project_info and its kin).
struct qepParaSub {
  envblock* envptr;
  qepSo* pstQep;
  void* pvArg;  // the child node, or the member's own record
  THREADHANDLE hThread;
  int64_t ThreadRet;  // 0, or the negative code it ended with
};
static_assert(sizeof(qepParaSub) == 40);
// Called by the parent after the waits, record by record (the union keeps
// handle and result in its branch records).
using qepParaDone = void (*)(void* pvArg, const qepParaSub& sub);

// Runs work(args[i]) for every i < n, each on a subordinate thread of kind's
// member inside one parallel section, waits for all of them in order and
// then fails with "Q0300" and error -169 "<Kind> Subordinate <i> did not
// start" (a start failed: no more started) or error -169 "<Kind>
// Subordinate Error (<code>)" (the first failed record). A subordinate's
// exception never leaves its thread. The parent's context being a
// subordinate's (so is a subordinate's copy), a child that finds all
// admissions taken runs on the caller's thread instead of waiting for one.
void qepParaRun(envblock* env, qepSo* so, qepParaKind kind, int64_t n, void* const* args, qepParaWork work,
                qepParaDone done = nullptr);
// Traverses the present nodes (null entries skipped) on subordinates.
void qepParaRunNodes(envblock* env, qepSo* so, qepParaKind kind, qepNode* const* nodes, int64_t n);
// Test hook: the thread start the runner calls (null: WdbNamedThreadBegin).
using qepParaStartFn = XOSRET (*)(THREADHANDLE* phThread, WDBTHREADENTRY pfnStart, uint64_t ulStackSize, void* pvStack,
                                  void* pvArg, const char* pszName);
void qepParaSetStart(qepParaStartFn fn);

// ---- 39 union -------------------------------------------------------------------------

struct qepNunionto;
// One branch's record, in thread memory after the column slots.
struct qepNunionSubto {
  envblock* envptr;  // the union's request context
  qepSo* pstQep;
  int64_t sNSubIndex;
  qepNunionso* pstSnunionso;
  qepNunionto* pstTnunionso;
  uint64_t lSelRel;    // the branch's reserved tuples of the result
  uint64_t lMulti;     // relation of the multi-assignment argument columns
  uint64_t lXlateRid;  // relation of converted columns
  uint64_t lIterRid;   // an all-tuples selection of a column
  THREADHANDLE hThread;
  int64_t lThreadRet;
};
static_assert(sizeof(qepNunionSubto) == 88 && offsetof(qepNunionSubto, hThread) == 72);
struct qepNunionColto {
  uint64_t* plAtt;
  uint64_t* plSel;
};
struct qepNunionto {
  uint64_t lNumRecs;    // rows appended so far
  uint64_t lResultRid;  // the result relation, open to close
  qepNunionSubto* pstSubs;
  // (sNSubs + 1) x sNCols, in the order of qepNunionso::pstCols.
  qepNunionColto* astCols() { return reinterpret_cast<qepNunionColto*>(this + 1); }
};
static_assert(sizeof(qepNunionto) == 24);
constexpr int64_t qepNuniontoSize(int64_t subs, int64_t cols) {
  return static_cast<int64_t>(sizeof(qepNunionto) + (subs + 1) * cols * sizeof(qepNunionColto) + subs * sizeof(qepNunionSubto));
}
static_assert(qepNuniontoSize(2, 3) == qepStateObjSize(39, 0, 3, 2) && qepNuniontoSize(33, 1) == qepStateObjSize(39, 0, 1, 33));
// Reserves n new tuples of the result relation into the branch's lSelRel
// under the request's parallel mutex (released also on failure) and counts
// them into lNumRecs.
void UnionAllocate(envblock* env, qepNunionSubto* pstSub, qepNunionto* pstTnunionso, uint64_t n);
// Runs one branch with the current action and appends its rows; the
// branch's temporary objects are removed on every way out.
void ProcessUnionSubordinate(envblock* env, qepSo* so, qepNunionSubto* pstSub);
