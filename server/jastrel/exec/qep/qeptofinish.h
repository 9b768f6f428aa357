// Thread records of a block's finishing nodes: group (33), order (38),
// select distinct (36), sample (48).
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"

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
constexpr int64_t QEP_GRP_NO_DIRECT = 0x2;    // a COUNT-kind aggregate; not read (qepngrp.cpp)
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
