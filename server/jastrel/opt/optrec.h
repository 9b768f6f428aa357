// The optimizer's records: the plan-building state of one statement, the
// join-order optimizer's state, the table array, the plan tree's nodes with
// their cost profile and the records hung on each kind of node. Records
// only: the driver, the predicate manager, the cost model and the plan
// generator read and fill them field by field. The symbol tables that the
// compacted tree hands over (semCST_t, semQST_t, optAST_t) are
// sem/semtree.h's. Everything of one statement lives in its memory object
// (mobMemSrc) or the call heap and is never freed one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/psm/psmseg.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

using TIN = int64_t;     // table instance number
using CSN = int64_t;     // column symbol number
using QSN = int64_t;     // query block number; -1 for the outermost block
using PREDID = int64_t;  // predicate identifier

constexpr int64_t SEM_MAX_TAB_REFS = 512;

// Table instances 0 to 511: bit t % 64 of word t / 64. A value, never shared.
struct TABLESET {
  uint64_t aWords[SEM_MAX_TAB_REFS / 64];
};
static_assert(sizeof(TABLESET) == 64);

// Estimated cost of a node and everything below it.
struct COST_t {
  double dExpectedTime;  // what plans are compared by
  float fRows;
  int64_t ulColCount;
  int64_t sTabCount;
};

enum optNodeType : int64_t {
  TABLE_SCAN = 1,
  MERGE_JOIN = 2,
  FILTER = 3,
  GROUP_NODE = 4,
  UNION_NODE = 5,
  INTERSECT = 6,
  DIFFRNCE = 7,
  SUBQUERY = 8,
  QUERY_SEP = 9,
  INSERT_NODE = 10,
  DELETE_NODE = 11,
  UPDATE_NODE = 12,
  COR2QL = 13,
  CORRESTR = 14,
  CORLOGOP = 15,
  optOPTIMIZER_ONLY = 100,  // kinds from here on live only in the optimizer and plan generator
  optNESTED_LINK = 101,
  optREMOTE_LINK = 102,
  optMAT_JOIN = 103,
};

// One node of the optimizer's plan tree. Child 0 is the main input; a
// MERGE_JOIN's child 1 is its right input. A node always has room for one
// child pointer.
struct QEP_t {
  optNodeType eOpType;
  void* Data;  // the kind's record (TableInfo_t for a TABLE_SCAN, ...)
  COST_t stCost;
  int32_t bCosted;
  int32_t bPreGroupOp;
  int64_t nChilds;
  QEP_t* apstChildNodes[1];  // nChilds entries
};

// A correlated table instance, listed by the plan generator.
struct stCorrTin {
  int64_t sTin;
  stCorrTin* pstNext;
};

// Bits of TableInfo_t::sFlags.
constexpr int64_t META_OUTERJOIN = 0x02;
constexpr int64_t USED_IN_SEM_META = 0x08;
constexpr int64_t NESTEDTABLE = 0x10;
constexpr int64_t REMOTE_LINK = 0x20;

// Bits of TableInfo_t::sDirectives by directive kind.
constexpr int64_t OPT_DIRECTIVE_KIND1 = 0x01;
constexpr int64_t OPT_DIRECTIVE_KIND2 = 0x08;
constexpr int64_t OPT_DIRECTIVE_JOIN_ORDER = 0x10;
constexpr int64_t semHINT_JOIN_ORDER = 2011;

// One entry of the table array, indexed by table instance number; all zero
// for an instance no block references.
struct TableInfo_t {
  union {
    int64_t TableId;  // a table
    TIN* aTins;       // a meta table's members
  } u;
  int64_t LocId;
  TIN sTin;
  int64_t sTinCount;  // 1, or the members of a meta table
  int64_t sNumCols;   // column symbols of the instance (a meta table: its members' sum)
  CSN csnStart;
  CSN RidCsn;  // -1: none
  QSN Qsn;
  QEP_t* pstAccess;  // TABLE_SCAN, the FILTER right above it, or a link node
  void* pvData;      // MetaTabInfo_t of a meta or nested table, the remote definition of a remote table
  int64_t lRecBufOff;
  int64_t lRecLength;
  int64_t nRestrictions;
  int64_t sFlags;
  int64_t sDirectives;
  int64_t lSelOff;
  int64_t lCurSel;
  int64_t lMetaAttOff;
  int64_t lFkAttOff;
  int64_t sJoin;
  int64_t lJoinAttOff;
  int64_t lPressAttOff;
  stCorrTin* pstCorrTin;
};

// The pvData of a meta table or nested table.
struct MetaTabInfo_t {
  char* pcDirectives;  // the meta table's own directive list
  TIN* aTins;          // members; none for a nested table
  int64_t sNumTins;
  int64_t sProjCount;   // projected columns of a nested table's query
  char* pcProjList;     // its projection list (its UNION's when it is one)
  char* pcQuery;        // the nested query block
  int64_t DupId;
  int64_t lDuplOff;
};

// A column reference as the plan generator records it.
struct optNcol {
  int64_t lAtt;
  int64_t lDomId;
  int64_t lSel;
  int64_t lSub;
  int64_t lType;
  int64_t sTin;
  int64_t sCsn;
  int64_t sFlag;
};

struct PREDMGR;  // the predicate manager of a statement

// The join-order optimizer's state; one per statement, union branches share it.
struct OptimizerInfo_t {
  TableInfo_t* astTables;
  int64_t nTables;
  int64_t nColumns;
  int64_t nSemanTables;
  int64_t nPredicates;
  PREDID* aPredIds;
  semCST_t* astColSymTab;
  char* astVarSymTab;
  semQST_t* astSQT;
  int64_t nSubqueries;
  PREDMGR* Predmgr;
  optAST_t* astAggTab;
  int64_t sNumAggs;
  int64_t shFlags;
  QSN qsn;
  int32_t bUseMatJoins;
  int32_t bUseFkJoins;
  TABLESET RefsInPGH;
  TABLESET PreserveDupTup;
  CSN firstCSN;
  int64_t nNestLevel;  // nested tables entered around the block in hand
  // While a join-order search runs: for each of the first nPredRefs
  // predicates (call heap), the base tables its expression references and
  // the instance of a join's left operand, each filled on first use
  // (abPredRefKnown[id] bit 1 and bit 2).
  TABLESET* aPredRefs;
  int64_t nPredRefs;
  uint8_t* abPredRefKnown;
  TIN* aPredLeftTin;
};

// The fixed part of the stored plan header; the input, output, map and mask
// lists follow it (exec/qep.h's layout).
struct optQepHeader_t {
  int64_t QEPId;
  int64_t lVersion;
  int64_t lThreadMemReq;
  int64_t lDataOffset;  // the code segment's size, header included
  int64_t lDataSegSize;
};
static_assert(sizeof(optQepHeader_t) == 40 && offsetof(optQepHeader_t, lDataSegSize) == 32);

// Process-wide switches as one statement saw them when its plan was begun.
struct optSwitches_t {
  int64_t lJoinOptimizations;
  int64_t bIDP;
  int64_t UseJoinIndexes;
  int64_t lRuntimeOptimizations;
  int64_t PressGroupBy;
  int64_t bExplainPlan;
};

// A column map of the current operand (sType 34: a column symbol sCsn of
// instance sTin; 38 and 26: a projection item of tag sType at index sCsn).
// Call heap.
struct optColMap {
  int64_t sCsn;
  int64_t sTin;
  int64_t sType;
  optColMap* pstNext;
};

// One node collected for a multi-operation node (its code offset). Call heap.
struct optSubList {
  int64_t lSubOff;
  optSubList* pstNext;
};

// What a query block collects for its multi-operation nodes. QueryState: 0
// nothing, 1 after the joins, 2 maps and aggregates only (grouping, inside
// a predicate), 3 after HAVING. Each area is reserved by the first node
// collected into its list.
constexpr int64_t POSTHAVING_STATE = 3;
struct optMultiInfo_t {
  int64_t QueryState;
  int64_t lMultiMapOff;  // 40 bytes
  optSubList* pstMultiMaps;
  int64_t lPostJoinExpOff;  // 48 bytes
  optSubList* pstPostJoinExps;
  int64_t lMultiAggOff;  // 104 bytes
  optSubList* pstMultiAggs;
  int64_t lPostHaveExpOff;  // 48 bytes
  optSubList* pstPostHaveExps;
  optSubList* pstMultiAggsLast;  // the aggregate list's last cell while the list has one
};
static_assert(sizeof(optMultiInfo_t) == 80);
using optMultiInfo = optMultiInfo_t;

// The plan-building state of one statement, on the driver's stack, zeroed.
struct optPlanInfo_t {
  optQepHeader_t* pstHeader;  // id and version; the header proper is written into pcBlob
  char* pcBlob;               // the blob FillQepHeader began and BuildQepBlob completes; else null
  int64_t lHdrSize;
  int64_t nVariables;
  int64_t nColumns;
  int64_t nTables;
  int64_t nSubqueries;
  TableInfo_t* astTables;
  optQepSeg_t Code;
  optQepSeg_t Data;
  optQepSeg_t Thread;
  PREDMGR* Predmgr;
  semCST_t* astColSymTab;
  char* astVarSymTab;
  optAST_t* astAggTab;
  semQST_t* astSubQTab;
  optNcol* pastExprCols;
  int64_t* palPressAttOff;
  optNcol* pastGrpByCols;
  optNcol* pDupExprCols;
  MOB mobMemSrc;
  MOB mobDepends;  // depElement list of a stored plan; null otherwise
  int64_t sDepCount;
  // The plan generator's state while it emits one query block.
  QSN sCurQsn;
  int64_t lQryRidOff;
  int64_t lQrySelOff;
  int64_t lDstGrpCidOff;
  int64_t lGroupCidOff;
  int64_t lGrpPressOff;
  int64_t lGrpOrderOff;
  char* pcHaving;
  char* pcGroup;
  char* pcSample;
  char* pcOrderBy;
  char* pcFetchFirst;
  int64_t bDistinct;
  optColMap* pstMapList;
  int64_t* pasColRef;  // [nColumns]
  int64_t* pasColMap;  // [nColumns]
  TIN sOuterGroupTin;
  int64_t bMapGroupCols;
  char* pcSem;
  int64_t* plExprSel;
  int64_t bMapCaseExpr;
  // The first column symbol (plus one; 0 for none) of the operator whose
  // operands are being built: a CASE without columns among them stands on
  // its rows, not on the block's first table's.
  int64_t lCaseDriveCsn;
  // The in-place rules' look at a HAVING: the HAVING last looked at, and
  // whether it holds an aggregate over an expression.
  char* pcInPlaceHaving;
  int64_t bHavingExprAggs;
  // While a SUM's or AVG's arithmetic argument is emitted: its expression
  // nodes stay the aggregate's children, none deferred to a batch.
  int64_t bSumArgument;
  optMultiInfo_t stMultiInfo;
  int64_t lCompileState;
  int32_t bCollectMultiOps;
  int32_t bUseMatJoins;
  optSwitches_t stSwitches;
};

// ---- Records of the other node kinds ---------------------------------------------

// MERGE_JOIN. Key pair k (k < sNumKeys) joins aOuterKeys[k] of child 0
// with aInnerKeys[k] of child 1 by operator pasOp[k] (5 "=" ... 10 ">=").
struct MergeInfo_t {
  int64_t sNumKeys;  // join predicates; 1 for a cartesian product
  int64_t sFlags;    // qepMATCH ... qepSTARJOIN below
  CSN* aOuterKeys;
  CSN* aInnerKeys;
  PREDID* aPredIds;  // the join predicate of each key pair; null for a cartesian product
  int64_t* pasOp;
  TIN OuterTable;  // the instances of the first keys
  TIN InnerTable;
  semCST_t* pstColSymTab;
  float fRows;                // the join's rows as last costed
  int32_t sPrefilteredIndex;  // -1, or the child (0, 1) a prefilter reduced
  int32_t bPreGroupJoin;      // runs before the block's grouping
  int32_t bLeftUnique;        // the left (right) key column is unique in its table
  int32_t bRightUnique;
  int32_t bLeftUnreferenced;  // no table of that side is needed above the join
  int32_t bRightUnreferenced;
  TABLESET TabsWithoutDupRows;  // instances whose rows the join does not duplicate
  int64_t nOnIds;               // the ON restrictions, most selective first
  PREDID* aOnPreds;
};
constexpr int64_t qepMATCH = 0x01;
constexpr int64_t qepOUTERPRESERVED = 0x02;
constexpr int64_t qepFULLOUTER = 0x04;
constexpr int64_t qepCARTESIAN = 0x08;
constexpr int64_t qepSEMIJOIN = 0x10;
constexpr int64_t qepSTARJOIN = 0x20;
using optMergeInfo = MergeInfo_t;

// FILTER: the predicates in evaluation order with their classes (0 to 5),
// and the subqueries they reference, whose plans are children 1 to n.
struct optPredInfo_t {
  int64_t sFlags;  // PRED_IS_HAVING: grouping restrictions, above the grouping
  PREDID* aPredIds;
  int64_t sPreds;
  int64_t* aPredClass;  // parallel to aPredIds; null for a filter made by hand
  char* pcExpr;         // the one boolean expression when sPreds is 0
  QSN* aQSNs;           // [nChilds - 1]; null when no subquery
  TIN sTin = -1;        // the instance the set restricts; -1 none
  float fSubqueriesCost;
  int64_t DuplSelOff;  // selection word shared with identical restrictions; 0 none
};
constexpr int64_t PRED_IS_HAVING = 0x1;
struct SubQNodeInfo_t {
  int64_t sFlags;  // the scope: 1 static, 2 correlated
};

// GROUP_NODE.
struct GroupInfo_t {
  char* pcQuery;
  char* pcGroupBy;
  char* pcHaving;
  int64_t nGroupCols;
  CSN* aGroupCsns;
  int64_t nAggs;
  int64_t lFlags;
  TABLESET Tables;
  // What the cost model reads: nGroupCols elements of pcGroupBy, nAggs
  // entries of pstAggTable.
  optAST_t* pstAggTable;
  semCST_t* pstColSymTab;
  char* pcProjList;
};

// UNION_NODE: its children are the plans of apcSubOrds, in branch order.
struct UnionInfo_t {
  int64_t sFlags;      // 5 UNION (duplicates removed), 6 UNION ALL
  int64_t sProjItems;  // result columns of the first block branch; 0 when every branch is a union
  char* pcProjList;    // the union's projection list
  int64_t sSubs;       // branches
  char** apcSubOrds;   // [sSubs]: a query block or a nested union each
};
// The data-change nodes' records (statement memory object, zeroed at
// creation). Each dictionary description is pinned when present and is the
// plan generator's to release: it unpins it and clears the field, so a
// caller's clean-up releases only what is still set. Update's trigger
// subset lives in the call heap and is no pin.
struct ddUniqConstraintsOnTable;
struct ddChildConstraintsOnTable;
struct ddParentConstraintsOnTable;
struct ddCheckConstraintsOnTable;
struct ddTriggersOnTable;
struct ddTrigger;
// INSERT_NODE; its child is the source query's plan, or none for VALUES.
struct InsertInfo_t {
  int64_t TableId;
  int64_t LocationId;
  char* pcInsertValues;  // one projection node per target column
  char* pcInsertCols;    // semINTO nodes, in step with the values
  int64_t sNumInsertValues;
  int64_t sInconsistFlags;
  ddUniqConstraintsOnTable* pstUniqConstInfo;
  ddChildConstraintsOnTable* astChildConstInfo;    // the target's foreign keys
  ddParentConstraintsOnTable* astParentConstInfo;  // the target's referenced keys
  ddCheckConstraintsOnTable* astCheckConst;
  ddTriggersOnTable* astTriggers;
};
// DELETE_NODE; its child selects the rows.
struct DeleteInfo_t {
  TableInfo_t* pstTable;
  ddUniqConstraintsOnTable* pstUniqConstInfo;
  ddChildConstraintsOnTable* astChildConstInfo;
  ddParentConstraintsOnTable* astParentConstInfo;
  ddTriggersOnTable* astTriggers;
  int64_t LocationId;
  int64_t sInconsistFlags;
};
// The triggers that can fire for an UPDATE's SET columns, by timing.
struct TriggersOnColSet_t {
  int64_t NumBefStmt;
  ddTrigger** apstBefStmt;
  int64_t NumBefRow;
  ddTrigger** apstBefRow;
  int64_t NumAftRow;
  ddTrigger** apstAftRow;
  int64_t NumAftStmt;
  ddTrigger** apstAftStmt;
};
// UPDATE_NODE; its child selects the rows.
struct UpdateInfo_t {
  int64_t LocationId;
  TableInfo_t* pstTable;
  char* pcUpdateValues;   // one projection node per SET column
  char* pcUpdateColumns;  // semINTO nodes (column number, attribute, flags)
  int64_t sNumUpdateValues;
  int64_t sInconsistFlags;
  ddUniqConstraintsOnTable* pstUniqConstInfo;
  ddChildConstraintsOnTable* astChildConstInfo;
  ddParentConstraintsOnTable* astParentConstInfo;
  int64_t sNumCheckExprs;
  ddCheckConstraintsOnTable* astCheckConst;
  ddTriggersOnTable* astAllTriggers;
  TriggersOnColSet_t* astTriggers;
};

// optNESTED_LINK: the nested table's own plan.
struct NestTabLinkInfo_t {
  TIN sTin;
  char* pcQuery;
  QEP_t* pstPlan;
  int64_t sNumCols;
};

// optREMOTE_LINK: a table reached over a server-to-server connection.
struct RemoteLinkInfo_t {
  TIN sTin;
  int64_t ConnId;
  char* pcRemoteDef;  // the remote definition in the tree
  int64_t nRestrictions;
  PREDID* aRestrictions;
  int64_t lCard;  // cached row estimate; 0 until known
  int64_t TableId[2];  // the remote table's description: table id, location id
  int64_t sCsnNum;     // its columns
  CSN* aCSNs;          // [sCsnNum]: the column symbols loaded
  int64_t lSrvType;    // the remote server's type
};

// optMAT_JOIN.
struct JndxInfo_t {
  QEP_t* pstMergePlan;
  int64_t bBreak;
  uint64_t JoinId;  // engine id of the join index
  TableInfo_t* astTables;
  int64_t nTins;
  TIN* aTins;
  uint64_t* aMetas;  // per instance QEPNJ_NOT_REF ... QEPNJ_ATT_REF (exec/qeprec.h)
  int64_t nJoinPreds;
  PREDID* aJoinPreds;
};

// ---- Join-order search ---------------------------------------------------------

// One candidate join tree over a table set, in the search's node pool.
struct JoinPlan {
  JoinPlan* Next;
  JoinPlan* Prev;
  JoinPlan* SubplanL;  // none for a leaf
  JoinPlan* SubplanR;
  TABLESET Tables;     // the plan hash's key
  TIN Table;           // a leaf's instance, -1 otherwise
  int32_t IT;          // iteration that made it: leaves 1, list heads -1, free nodes 0
  double IgnoredCost;
  double ActualCost;
  int32_t bLeftUnreferenced;
  int32_t bRightUnreferenced;
};

constexpr int32_t JP_MAX_UNITS = 128;

// The state of one pass of the join-order search, with its plan hash:
// HTSize slots (call heap), each empty or one plan keyed by its Tables.
struct JpInfo_t {
  JoinPlan PList[JP_MAX_UNITS];  // list i: the kept plans of i units
  JoinPlan* FirstOld[JP_MAX_UNITS];
  JoinPlan Avail;  // the free list's head: nodes freed, taken before the fresh ones
  int32_t kk;
  int32_t n;
  int32_t TableCount;
  int64_t nComponents;
  TABLESET* aComponents;
  JoinPlan** HashTab;
  int32_t HTSize;
  int32_t LongestHS;  // probe statistics for the trace
  int32_t SumHS;
  int32_t CountHS;
  OptimizerInfo_t* pstInfo;
  JoinPlan* JPMem;
  int64_t JPNodeCount;
  int64_t lFreshNode;  // the pool's nodes from here on were never used
  MOB BuildMob;
  MOB Mob;
  MOB JndxMob;
  float MaxCost;
  int32_t Greedy;
};

// ---- Expression emission ---------------------------------------------------------

// What resolving a stored expression tree's references reads and where it
// reserves: the variable table (three words per entry: type, scope or
// number, the slot's thread offset), the aggregate and subquery tables
// (either may be null when the caller has none), the column table and the
// segments. pcTreeBase and lTreeOffset are set by expEmitExpr.
struct psmResolveInfo_t {
  MOB Mob;
  void* pvColumnOffsets;
  char* astVarSymTable;
  optAST_t* astAggTable;
  semQST_t* astSubQueryTable;
  optQepSeg_t* pstCode;
  optQepSeg_t* pstData;
  optQepSeg_t* pstThread;
  char* pcTreeBase;
  int64_t lTreeOffset;
  int64_t bUseColIds;  // always 0: column references read -1
  envblock* envptr;
};
