// Thread records of the query roots: the result-row (22) and projection (37)
// nodes.
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"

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
