// Thread records of aggregation: aggregate (32), count star (35),
// multi-operation (50).
#pragma once

#include <vector>

#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/exec/qep/qeptomap.h"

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

// Aggregate codes (qepNaggso::lOper) are the engine's (COL_AGG_..., engine/cpu2/cpu.h).
// Codes whose result keeps the source's domain.
constexpr bool qepAggKeepsDomain(int64_t code) { return code >= COL_AGG_MIN && code <= COL_AGG_ONE_OF; }
// Codes whose empty result without grouping is the count "0" (else null).
constexpr bool qepAggCounts(int64_t code) {
  return code == COL_AGG_COUNT_ROWS || code == COL_AGG_COUNT_DISTINCT || code == COL_AGG_COUNT;
}
// Bit of qepNaggso::lFlags: the source column may be pressed already.
constexpr int64_t QEP_AGG_MAY_BE_PRESSED = 0x1;
// qepNmultiOpso::MultiOp.
constexpr int64_t QEP_MULTI_MAP = 1, QEP_MULTI_EXP = 2, QEP_MULTI_AGG = 3;

// A SUM or AVG gathered into a multi-aggregate whose argument the engine
// evaluates inside the sum (col_aggr_expr), the argument's column never
// made: the expression's nodes as the engine takes them (their literals'
// texts in the expression nodes' buffers, open to close), its result
// domain, the aggregate's result, group and code, and the aggregate node,
// whose child makes the column where the engine does not take the sum.
struct qepAggExpr {
  std::vector<AGGREXNODE> nodes;
  CID dom = 0;
  CID dst = 0, ddom = 0, grp = 0;
  CID press = 0;  // the selection the column would be pressed to (0: none)
  ARG code = 0;
  CID noGrp = 0;
  qepNode* node = nullptr;
};
// The multi-aggregate's expression sums, kept in front of its NoGrpCids
// from open to close and emptied at each run with its counters.
std::vector<qepAggExpr>& qepMultiAggExprs(qepMultiAgg* ma);
// The sum of e: by the engine, else its column made by the aggregate's
// child and aggregated as the node would have (errors raised as always).
void qepAggExprRun(envblock* env, qepSo* so, const qepAggExpr& e);

// Appends one aggregate (result, result domain, source, group and source
// domain columns, code; noGrp the result column when it has no grouping)
// as tuple Cnt + 1 of the record's argument columns.
void qepMultiAggAppend(envblock* env, qepMultiAgg* ma, CID dst, CID ddom, CID src, CID grp, CID sdom, ARG code, CID noGrp);
// Without grouping an empty result column gets tuple 1: the entity of "0"
// in the domain column ddom for the counting codes, else null.
void qepAggCompleteEmpty(envblock* env, CID dst, CID ddom, int64_t code);
// Before a multi-operation's aggregates run: when their group column is
// one the group node left unbuilt, they are taken straight from its key
// (true: done), the expression sums exprs among them, or the group column
// is built now (false).
bool qepGrpAggrKeyed(envblock* env, qepMultiAgg* ma, const std::vector<qepAggExpr>& exprs);
