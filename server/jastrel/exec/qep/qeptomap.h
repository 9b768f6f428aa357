// Thread records of the column-carrying nodes: traversal (27), map (34),
// link (41).
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/exec/qep/qeptofinish.h"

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
// rows of col; at most the rows of its tuple mapping tup (0: none), which
// bound the batch's work (a few tuples mapped into a large column).
uint64_t qepMapRowHint(envblock* env, CID sel, CID col, CID tup);
constexpr uint64_t QEP_MAP_ROW_HINT_FLOOR = 0x40000;

// Makes projection node pstNode show the results of the identical
// projection node pstDupl that already ran: per column the attribute,
// selector and (single-valued) temporary attribute slots, the row count,
// and envblock.rows. The column counts must agree (asserted).
void qepDuplQuery(envblock* env, qepSo* so, qepNode* pstNode, qepNode* pstDupl);
