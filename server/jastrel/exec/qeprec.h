// The kinds' mapped node records: what the mapper reads out of a plan blob's
// node words, and what the executors and the plan dumps read. The plan
// generator writes the same fields as words, in each kind's stream order
// (exec/qep/format/qepwalk.h holds that order, once for reader and writer).
//
// Conventions:
// - Fields are signed 64-bit unless their type says otherwise: uint64_t for
//   engine identifiers (domain, attribute, relation ids), 32-bit types for
//   the fields that the stream keeps in the low half of a word, uint8_t for
//   the working byte ucTabPos (not in the stream).
// - A qepNode* field is a child: null when its stream word is 0.
// - A pointer to a record array is a separately allocated list, null when
//   its count is 0.
// - A trailing array (astCols [sNCols] and the like) is laid right behind
//   the record, exactly as many elements as the count field says, and is
//   reached through the accessor of its name.
// - Offsets named l...Off, lThread, lResSel and the like are offsets into the
//   plan's thread memory; lSqlOff, lAct and lWhen into the data segment.
//
// The executors' per-execution thread-state records (qepN2QLto ...) are not
// declared here: they live in thread memory and belong to the executors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/exec/qep.h"
// A domain id field may hold a temporary-domain code (TEMP_DOM_INTEGER ...
// TEMP_DOM_NATURAL) instead of a domain.
#include "server/jastrel/util/wdbtype.h"

// Special values of a meta attribute word instead of an attribute id.
constexpr uint64_t QEPNJ_NOT_REF = 0;
constexpr uint64_t QEPNJ_MAP_REF = 0x7FFFFFFFFFFFFFFF;
constexpr uint64_t QEPNJ_TUP_REF = 0x8000000000000000;
constexpr uint64_t QEPNJ_ATT_REF = 0x8000000000000001;

// Laid-behind arrays: the elements follow the record.
#define QEP_TRAILING(Type, name) \
  Type* name() { return reinterpret_cast<Type*>(this + 1); }

// ---- Query nodes ---------------------------------------------------------------

// 22 N2QL: delivers the result rows of a query to the client.
struct qepN2QLColso {
  int64_t sFlags;
  int64_t lDataType;  // SQL type code
  int64_t lDispSize;
  uint64_t lDomId;
  int64_t lAttOff;
  int64_t lSelOff;
  int64_t lResOff;
};
struct qepN2QLso {
  int64_t lThread;
  int64_t sNCols;
  int64_t sOrderBy;
  int64_t lTempOff;  // word of a temporary relation id
  qepNode* pstSub;
  QEP_TRAILING(qepN2QLColso, astCols)  // [sNCols]
};

// 23 restriction: compares one column with constant values.
struct qepNrvals {
  int64_t sFlag;
  int64_t lDataType;
  int64_t lOffset;
};
struct qepNrso {
  int64_t lOper;
  int64_t sFlag;
  qepNode* pstSub;
  int64_t lThread;
  int64_t lAttOff;
  int64_t lSelOff;
  qepNode* pstNode;  // computes the compared column when it is not stored
  int64_t lResSel;
  int64_t lDuplSel;  // shared with identical predicates
  int64_t sNumVals;
  QEP_TRAILING(qepNrvals, astVals)  // [sNumVals]
};

// 24 logical operator over the selections of its operands.
struct qepNlogsubso {
  int64_t sFlags;
  qepNode* pstNode;
  int64_t lSelOff;
};
struct qepNlogso {
  int64_t lThread;
  int64_t lOper;
  int64_t sNsubs;
  qepNode* pstSub;
  int64_t lResSelOff;
  qepNode* pstMultiMap;
  qepNode* pstMultiAgg;
  QEP_TRAILING(qepNlogsubso, astExprSubs)  // [sNsubs]
};

// 26 join.
struct qepNjTabso {
  int64_t lMetaAtt;
  int64_t lSel;
};
struct qepNjKeyso {
  qepNode* pstOSub;
  qepNode* pstISub;
  int64_t lOuterAttOff;
  int64_t lInnerAttOff;
  int64_t lOuterSelOff;  // -s: the current selection word at s of the operand's table
  int64_t lInnerSelOff;
  int64_t lOp;
};
struct qepNjso {
  int64_t lThread;
  int64_t sNtravs;
  int64_t sNOutr;
  int64_t sNKeys;
  int64_t sFlags;
  qepNode* pstLSub;
  qepNode* pstRSub;
  qepNode* pstNtrav;  // traverse child
  qepNode* pstMultiMap;
  qepNode* pstMultiAgg;
  qepNode* pstOnSub;  // ON condition
  int64_t lMetaOutrOff;
  int64_t lMetaInnrOff;
  int64_t lFkOutrOff;
  int64_t lFkInnrOff;
  int64_t lFkJoinOff;
  int64_t JoinType;
  int64_t CompoundType;
  qepNjTabso* astTables;  // sNtravs elements
  QEP_TRAILING(qepNjKeyso, astKeys)  // [sNKeys]
};

// 27 traverse (hierarchy to map).
struct qepNtrTabso {
  int64_t lJoinAttOff;
  int64_t lMetaAttOff;
  int64_t lFkAttOff;
  int64_t lSelOff;
  int64_t sFlags;
};
struct qepNtrso {
  int64_t lThread;
  int64_t sNtravs;
  qepNode* pstSub;
  int64_t lFkOffset;
  QEP_TRAILING(qepNtrTabso, astTables)  // [sNtravs]
};

// 28 subquery.
struct qepNSubOuterso {
  int64_t lInnerAtt;
  int64_t lInnerSel;
  qepNode* pstOuterSub;
  int64_t lOuterAtt;
  int64_t lOuterSel;
};
struct qepNsubso {
  int64_t sNOutr;  // outer references
  int64_t sFlag;
  int64_t lThread;
  int64_t lResSel;
  qepNode* pstQbsub;  // the query block
  qepNode* pstLnode;  // left operand
  int64_t lLeftAtt;
  int64_t lLeftSel;
  qepNode* pstSubnode;   // selector
  qepNode* pstExprnode;  // expression
  int64_t lSubAtt;
  int64_t lSubSel;
  int64_t lCompOp;
  int64_t lQuant;
  int64_t lSubMetaAtt;
  int64_t lSubFkAtt;
  int64_t lSubGroupCid;
  int64_t lPressAttOff;
  int64_t lDstGrpCidOff;
  QEP_TRAILING(qepNSubOuterso, astOuters)  // [sNOutr]
};

// 30 column comparison.
struct qepNColcmpso {
  int64_t lThread;
  qepNode* pstSub;
  int64_t lCol1AttOff;
  qepNode* pstCol1;
  int64_t lCol2AttOff;
  qepNode* pstCol2;
  uint32_t lOper;  // the low half of its word
  int64_t sFlag1;
  int64_t sFlag2;
  int64_t lSelOff;
  int64_t lResSel;
  int64_t lDuplSel;
};

// 32 aggregate.
struct qepNaggso {
  int64_t lThread;
  int64_t lFlags;  // the last word of the stream
  int64_t lOper;
  int64_t lResltAttOff;
  uint64_t lDomId;
  int64_t lSourceAttOff;
  int64_t lGroupCidOff;
  int64_t lSourceSelOff;
  int64_t lRidOff;
  int64_t lGrpPressOff;
  int64_t lPressAttOff;
  int64_t lMultiAggOff;
  qepNode* pstNode;
};

// 33 group.
struct qepNgroup {
  int64_t lFlags;
  int64_t lDir;
  int64_t lGrpAttOff;
  int64_t lPressAttOff;
  qepNode* pstNode;
};
struct qepNgrpso {
  int64_t sNgrps;
  int64_t lThread;
  int64_t AggFlags;
  int64_t RefineLimit;
  int64_t lResltAttOff;
  int64_t lResltCidOff;
  int64_t lSelOff;
  int64_t lGrpPressOff;
  int64_t lFkAttOff;
  QEP_TRAILING(qepNgroup, astNgrp)  // [sNgrps]
};

// 34 column map.
struct qepNmapColso {
  int64_t lAtt;
  int64_t lTupAtt;  // meta attribute
  int64_t lFkAtt;
  int64_t lSel;
  int64_t lValAtt;
  uint64_t lDomId;
};
struct qepNmapso {
  int64_t sNmaps;
  int64_t lThread;
  qepNode* pstSub;
  int64_t lMapWhat;
  int64_t lRidOff;
  int64_t lMultiMapOff;
  QEP_TRAILING(qepNmapColso, astCols)  // [sNmaps]
};

// 35 count of rows, COUNT(*).
struct qepNcdso {
  int64_t lThread;
  int64_t lResltAtt;
  uint64_t lDomId;
  int64_t lGroupCid;
  int64_t lSrcSel;
  int64_t lMetaAtt;
  int64_t lFkAtt;
  int64_t lRidOff;
  int64_t lGrpPressOff;
  int64_t lMultiAggOff;
};

// 36 select distinct.
struct qepNsdstColso {
  int64_t lAttOff;
  int64_t lSelOff;
};
struct qepNseldstso {
  int64_t lThread;
  int64_t sNCols;
  int64_t sFlag;
  int64_t lDstGrpCidOff;
  QEP_TRAILING(qepNsdstColso, astCol)  // [sNCols]
};

// 37 query: one query block.
struct qepNqryColso {
  int64_t sFlags;  // 0x1 constant, 0x4 host variable, 0x8 computed, 0x10 stored, 0x40 special
  int64_t lDataType;
  uint64_t lDomId;
  int64_t lAttOff;
  int64_t lSelOff;
  int64_t lResOff;   // constant value
  int64_t lExprOff;  // constant expression
  int64_t lConOff;   // constant attribute
  qepNode* pstNode;
};
struct qepNqryso {
  int64_t lThread;
  int64_t sNCols;
  int64_t lConvOff;  // constant buffer
  int64_t lQrySelOff;
  int64_t lQryRidOff;
  qepNode* pstSub;  // the where part
  qepNode* pstGroup;
  qepNode* pstHaving;
  qepNode* pstPostSub;  // post-group subordinate
  qepNode* pstSelDst;
  qepNode* pstSample;
  qepNode* pstOrderby;
  qepNode* pstFirst;  // fetch first
  qepNode* pstSemij;  // post-group semijoin
  qepNode* pstMultiMap;
  qepNode* pstPJoinExp;  // post-join expressions
  qepNode* pstMultiAgg;
  qepNode* pstPHaveExp;  // post-having expressions
  QEP_TRAILING(qepNqryColso, astCols)  // [sNCols]
};

// 38 order.
struct qepNorderColso {
  qepNode* pstNode;
  int64_t lColAttOff;
  int64_t lSelOff;
  int64_t lDir;
};
struct qepNorderso {
  int64_t lThread;
  int64_t sNCols;
  int64_t lGrpOrderOff;
  int64_t lRefineOp;
  int64_t RefineLimit;
  QEP_TRAILING(qepNorderColso, astCol)  // [sNCols]
};

// 39 union.
struct qepNunionColso {
  int64_t sFlags;
  uint64_t lDomId;
  int64_t lAttOff;
  int64_t lSelOff;
};
struct qepNunionso {
  int64_t lThread;
  int64_t sNSubs;  // query branches
  int64_t sNCols;
  qepNode* pstSelDst;
  qepNode* pstSample;
  qepNode* pstOrderby;
  qepNode* pstFirst;
  // (sNSubs + 1) x sNCols: branch i's columns at i x sNCols, the union's own last.
  qepNunionColso* pstCols;
  QEP_TRAILING(qepNode*, astSubs)  // [sNSubs], never null
};

// 40 semijoin.
struct qepNsemiso {
  int64_t lThread;
  qepNode* pstLSub;
  qepNode* pstRSub;
  qepNode* pstOSub;
  qepNode* pstISub;
  int64_t lOuterAttOff;
  int64_t lInnerAttOff;
  int64_t lOuterSelOff;
  int64_t lInnerSelOff;
  int64_t lOp;
};

// 41 link: projection of a view's fields.
struct qepNlinkColso {
  int64_t sFlags;
  int64_t lProjAtt;
  int64_t lProjSel;
  int64_t lViewAtt;
  int64_t lViewSel;
  uint64_t lViewDid;
};
struct qepNlinkso {
  int64_t lThread;
  int64_t sNCols;
  qepNode* pstSub;
  int64_t lDuplOff;  // shared by duplicate tables
  QEP_TRAILING(qepNlinkColso, astCols)  // [sNCols]
};

// 42 arithmetic expression: computes a new engine column.
struct qepNexprparamso {
  int64_t sFlag;    // parameter kind
  int64_t lOffset;  // constant
  int64_t lType;
  int64_t lAttOff;
  qepNode* pstNode;
};
struct qepNexprso {
  int64_t sNParams;
  int64_t lThread;
  int64_t lOper;
  int64_t lResltType;
  uint64_t lResltDomId;
  int64_t lResltAttOff;
  int64_t lSelOff;
  int64_t lRidOff;
  int64_t lMultiExpOff;
  QEP_TRAILING(qepNexprparamso, astParams)  // [sNParams]
};

// 43 case.
struct qepNcasewhenso {
  qepNode* pstWhen;  // condition
  int64_t lWhenSelOff;
  int64_t sFlag;
  int64_t lOffset;  // constant result
  int64_t lType;
  int64_t lAttOff;
  qepNode* pstNode;  // THEN value
};
struct qepNcaseso {
  int64_t sNum;  // WHEN branches
  int64_t lThread;
  uint64_t lResltDomId;
  int64_t lResltAttOff;
  int64_t lExprSelOff;
  int64_t lSelOff;
  int64_t lAttOff;
  qepNode* pstNode;  // case operand
  QEP_TRAILING(qepNcasewhenso, astWhens)  // [sNum]
};

// 44 window (OLAP function).
struct qepNwindso {
  int64_t lThread;
  int64_t lOper;
  int64_t OlapNum;  // tile count of NTILE
  int64_t ContFlag;
  int64_t lContType;
  int64_t lContOff;
  uint64_t lDomId;
  int64_t lResltAttOff;
  int64_t lPartnCidOff;
  qepNode* pstPartn;
  qepNode* pstOrder;
  qepNode* pstSub;
  int64_t lSourceAttOff;
  int64_t lSourceSelOff;
};

// 48 sample.
struct qepNsampleColso {
  int64_t lAttOff;
  int64_t lSelOff;
};
struct qepNsampleso {
  int64_t lThread;
  int64_t sNCols;
  int64_t sFlag;
  int64_t lNum;
  int64_t lDen;
  QEP_TRAILING(qepNsampleColso, astCols)  // [sNCols]
};

// 49 remote table.
struct qepNremoteColso {
  int64_t lAtt;
  int64_t lSel;
  uint64_t lDid;
  int64_t lType;
  int64_t lFetchOff;
  int64_t lDispSize;
  int64_t lProjNum;  // position in the remote result
};
struct qepNremoteso {
  int64_t lThread;
  int64_t sNCols;
  int64_t lSqlOff;  // the SQL text, in the data segment
  int64_t lConnId;
  int64_t lFetchOff;
  QEP_TRAILING(qepNremoteColso, astCols)  // [sNCols]
};

// 50 multi-operation: maps, expressions or aggregates in one engine call.
struct qepNmultiOpso {
  int64_t NSubs;
  int64_t NDupExp;
  int64_t lThread;
  int64_t MultiOp;  // 1 map, 2 expression, 3 aggregate
  int64_t MultiOff;
  qepNode** ppDupExp;  // NDupExp children
  QEP_TRAILING(qepNode*, pstSub)  // [NSubs]
};

// 51 materialized join (join index).
struct qepNjndxTabso {
  int64_t lMetaAttOff;
  int64_t lSelOff;
  uint64_t MetaAtt;
  int64_t lFkAttOff;
  qepNode* pstSub;
};
struct qepNjndxso {
  int64_t sNTabs;
  int64_t lThread;
  uint64_t JoinId;  // relation id of the join index
  QEP_TRAILING(qepNjndxTabso, astMetas)  // [sNTabs]
};

// ---- Data-change nodes and their descriptors --------------------------------------
// Fields a stream does not supply are the executor's working fields and start 0.

// One target column with its new value.
struct qepNcolsso {
  // Without a source subplan, 0x4: the value at lOffset is in thread memory (a
  // parameter); without it, a constant in the data segment.
  int64_t sFlags;
  uint64_t lDomId;
  int64_t lType;  // SQL type of the target
  uint64_t lAid;
  int64_t lOffset;
  int64_t lValType;  // SQL type of the value
  int64_t lValAttOff;
  int64_t lValSelOff;
  qepNode* pstNode;  // computes the value
};

// One constraint or key column.
struct qepColDesc {
  int64_t sFlags;
  int64_t lDest;
  int64_t lOffset;
  int64_t lOldset;
  int64_t lSize;
  int64_t lType;
  int64_t sColId;
};

// A foreign key for which the table is the parent: plan ids of its ON DELETE
// and ON UPDATE actions and of its orphan check.
struct qepFk {
  int64_t OnDelQepId;
  int64_t OnUpdQepId;
  int64_t OrphanQepId;
  int64_t ConstraintId;
};

// A foreign key of the insert target (the child).
struct qepChildDesc {
  int64_t sFlags;
  int64_t lCCId;
  int64_t PIdxId;
  int64_t sNCC;
  uint8_t ucTabPos;
  qepColDesc* pastConstraintDesc;  // sNCC
};

// A dependent key.
struct qepDepDesc {
  int64_t lDelQep;
  int64_t lUpdQep;
  int64_t lDepId;
  int64_t lDepIdxId;
  uint8_t ucTabPos;
  int64_t sFlags;
};

// A key of the insert target that others reference.
struct qepParentDesc {
  int64_t sFlags;
  int64_t lPCId;
  int64_t sNPC;
  qepColDesc* pastConstraintDesc;  // sNPC
  int64_t sNdeps;
  qepDepDesc* pastDeps;  // sNdeps
};

struct qepCheckDesc {
  int64_t CheckId[2];  // the constraint's id pair; the stream holds the first word
  int64_t QepId;       // the check's plan
};

struct qepUniqDesc {
  int64_t sFlags;
  int64_t ConstraintId;
  int64_t QepId;  // the uniqueness check's plan
  int64_t sNkeys;
  qepColDesc* pastKeyDesc;  // sNkeys
};

struct qepParentCol {
  int32_t bIsColInTheKey;  // the low half of its word
  int64_t shColPos;        // position of the column in the key
};

// An update of a referenced key.
struct qepParent {
  int64_t OnUpdQepId;
  int64_t ChildConstraintId;
  int64_t usActionFlag;  // column words follow in the stream with 0x20 or 0x40
  qepParentCol* pstCol;  // one per SET column, in every case
};
constexpr int64_t QEP_PARENT_COLS_FOLLOW = 0x20 | 0x40;

struct qepTrigDesc {
  int64_t lAct;   // data-segment offset of the trigger action
  int64_t lWhen;  // data-segment offset of its condition; 0: none
};

// The trigger lists: before statement, before row, after row, after statement.
struct qepTrigso {
  int64_t sNbs;
  int64_t sNbr;
  int64_t sNar;
  int64_t sNas;
  qepTrigDesc* pstBS;
  qepTrigDesc* pstBR;
  qepTrigDesc* pstAR;
  qepTrigDesc* pstAS;
};

// 277 insert; the whole record starts zeroed.
struct qepNinsertso {
  int64_t sFlags;
  int64_t lThread;
  int64_t sNvals;  // target columns
  int64_t sNchild;
  int64_t sNparent;
  int64_t sNcheck;
  int64_t sNunique;
  int64_t sNtrigs;  // all four trigger lists
  int64_t lTabId;
  int64_t lLocId;
  int64_t lTempOff;
  qepFk* pastFk;             // sNchild; only OrphanQepId is stored
  qepNode* pstSub;           // the source subplan; null for INSERT ... VALUES
  qepTrigso* pstTrigso;      // always present
  qepChildDesc* pastChildDesc;    // sNchild
  qepParentDesc* pastParentDesc;  // sNparent
  qepCheckDesc* pastCheckDesc;    // sNcheck
  qepUniqDesc* pastUniqDesc;      // sNunique
  QEP_TRAILING(qepNcolsso, astCols)  // [sNvals]
};

// 278 delete.
struct qepNdelso {
  int64_t sFlags;  // 0 in a mapped plan
  int64_t lThread;
  uint64_t lRelId;
  int64_t lSelOff;  // the rows to delete
  int64_t lTempOff;
  qepNode* pstNode;  // selects the rows
  int64_t shNChildren;
  QEP_TRAILING(qepFk, astFk)  // [shNChildren]
};

// 279 update.
struct qepNupdso {
  qepNode* pstNode;  // selects the rows
  int64_t lThread;
  int64_t sNcols;   // SET columns
  int64_t sNconst;  // constant sets
  int64_t sNfexpr;  // sets from expressions
  int64_t lTempOff;
  int64_t lSelOff;
  int64_t lMetaAttOff;
  int64_t lFkAttOff;
  uint64_t lTableId;
  int64_t sNunique;
  int64_t sNcheck;
  int64_t sNchild;
  int64_t sNparent;
  int32_t bAreAllKeysUpdated;     // the low half of its word
  int32_t bAreAllKeysSetToConst;  // the low half of its word
  int64_t sFlags;
  qepFk* pastFk;  // sNchild; ConstraintId and OrphanQepId are stored
  qepParent* pastChild;           // sNparent
  qepCheckDesc* pastCheckDesc;    // sNcheck
  qepUniqDesc* pastUniqDesc;      // sNunique
  QEP_TRAILING(qepNcolsso, astCols)  // [sNcols]
};

#undef QEP_TRAILING

// Records are whole words, so a trailing array behind one is word-aligned.
static_assert(sizeof(qepN2QLso) % 8 == 0 && sizeof(qepNjso) % 8 == 0 && sizeof(qepNunionso) % 8 == 0 &&
              sizeof(qepNmultiOpso) % 8 == 0 && sizeof(qepNinsertso) % 8 == 0 && sizeof(qepNupdso) % 8 == 0);
static_assert(sizeof(qepNColcmpso) == 12 * 8 && offsetof(qepNColcmpso, sFlag1) == 7 * 8);
static_assert(sizeof(qepParentCol) == 16 && offsetof(qepParentCol, shColPos) == 8);
static_assert(offsetof(qepNupdso, bAreAllKeysSetToConst) == 14 * 8 + 4 && offsetof(qepNupdso, sFlags) == 15 * 8);
static_assert(sizeof(qepChildDesc) == 6 * 8 && sizeof(qepDepDesc) == 6 * 8);
