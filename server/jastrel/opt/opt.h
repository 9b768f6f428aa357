// The query optimizer's entries: plan generation for a compacted statement
// (a transient plan mapped into a query slot, a stored plan, a recompiled
// one, a catalog plan), the table array, the plan header and blob, the
// result-column descriptions; and what the dictionary asks of it. The
// records are in optrec.h. The cost model (cost/, jastrel_cost) defines
// IsTableSystem, SizeTable and GetColStats; the dictionary calls them through
// its service table (costFillDdServices).
#pragma once

#include <cstdint>

#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

struct stColStats;

// Trace bit of xTraceLevel for the optimizer's messages.
constexpr int64_t OPT_TRACE = 0x20;

// The driver: optimizes the compacted statement whose root is pcRoot (tagged
// semTAG_QUERY, SELECT_INTO, INSERT, INSERT_SELECT, UPDATE or DELETE; any
// other tag is fatal), emits the plan and returns
// the blob (call heap; *size its bytes): header, code segment, data segment,
// 16 spare bytes. qepid -1 is a transient plan; bCatalogPlan is set only for
// the catalog's own plans. A stored plan that is no catalog plan gets one
// system.qepdeps row per dependency the emitter recorded. Exceptions pass
// on after nothing was written; a data exception first gets the column
// symbol table and the sub-query (or variable) table as its extra objects.
// A statement the optimizer finds no plan for raises -213 ("0A000").
char* GenerateQEP(envblock* env, char* pcRoot, int64_t qepid, int64_t* size, int64_t bCatalogPlan);

// A transient plan mapped at once (qepMapQep with -1 and the current
// database's location); a query's slot gets its result-column descriptions,
// result count and FROM-list table ids (session heap, owned by the slot from
// then on) and env->cols the result count. Returns the slot. A failed
// mapping frees both lists again.
int64_t optBuildAndMapQep(envblock* env, char* pcRoot);
// A stored plan: new plan and blob ids (utlCorObid), the blob with catalog
// query 2, the plan row with query 3410 and the kind's letter ("Q", "I",
// "U", "D"; an INSERT with a query is "I"). Returns the plan id.
int64_t optBuildAndStoreQep(envblock* env, char* pcRoot);

// True when the table's description has type "S", and also when no
// description is found.
bool IsTableSystem(envblock* env, int64_t tableId, int64_t locId);

// Sets *card to the row count of the table's engine relation and *pages to
// its column count times *card divided by 131072, plus 1; both targets lie
// in the cached table description, whose column count it reads.
void SizeTable(envblock* env, int64_t tableId, int64_t locId, uint64_t* card, int64_t* pages);

// Fills the statistics record: the ids as given, then the selectivity of one
// value (1 / the distinct values scaled to the table's rows; 1/24 without
// counts) and the fraction of NULLs (1/12 without counts) of the column, from
// the engine's counts. Refreshes the cached description's row and page
// counts when the table's rows changed; a missing description is a warning.
// A column whose NULL and value counts are both 0 keeps the defaults.
void GetColStats(envblock* env, stColStats* stats, int64_t tableId, int64_t locId, int64_t colNo);

// Deletes the plan's dependency rows, generates the plan again from the
// analysed statement pcSem (storing its new dependencies), stores the blob
// with utlUpdateExecutable (*plQepBlobHandle: old blob id in, new out) and
// returns the plan size.
int64_t optRecompileQep(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle);

// One statement kind's plan-row letter.
char optKindLetter(int64_t rootTag);

// Optimizes one query block (or a data-change statement's query): the table
// array and predicate manager, the block, prefilters, the table-access
// update.
QEP_t* OptimizeQEP(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcQuery);
// The table array (its own call-heap memory object) and the predicate manager.
void InitQEP(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcQuery, char* pcUnion);
// The plan of a statement root by its kind, as the driver dispatches it;
// *pcResult the query's result-column list (untouched for a data change).
QEP_t* optOptimizeKind(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcRoot, char** pcResult);
// A UNION_NODE over its branches' plans (an empty branch slot stands for
// pcMaster, the statement root, which also sets up the table array).
QEP_t* OptimizeUnion(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcUnion, char* pcMaster);
// The same inside a statement already set up (a nested table's query that
// is a union): its branches share pstInfo; nodes in Mob.
QEP_t* optOptimizeUnionWith(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, char* pcUnion, char* pcMaster);
// INSERT_NODE, UPDATE_NODE, DELETE_NODE over the plan of the statement's
// query part (none for INSERT of values). The record's dictionary sets stay
// pinned for the plan generator; a raise inside releases what was pinned.
QEP_t* OptimizeInsert(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcRoot);
QEP_t* OptimizeUpdate(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcRoot);
QEP_t* OptimizeDelete(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcRoot);
// The UPDATE triggers that can fire for the nCols updated columns (no column
// list, or one of aCols), per timing; *ppstOut in the call heap.
void BuildUpdateTriggerInfoOnSet(envblock* env, const int64_t* TableId, int64_t nCols, const int64_t* aCols,
                                 ddTriggersOnTable* pstAll, TriggersOnColSet_t** ppstOut);
bool ColSetUsesTrigger(const ddTrigger* pstTrigger, int64_t nCols, const int64_t* aCols);
// Unpins the dictionary sets a data-change root still holds (each field
// cleared, so nothing goes twice); other nodes hold none.
void optReleaseChangeRecords(envblock* env, QEP_t* pstRoot);
// Records every table's access node: a TABLE_SCAN's table gets the scan, or
// the FILTER right above it; sub-query plans first, then the main plan.
void OptUpdateTableAccess(envblock* env, optPlanInfo_t* pstPlanInfo, OptimizerInfo_t* pstOptInfo, QEP_t* pstPlan);
// A restriction duplicated onto other tables (the predicate manager's
// rings) is applied first there too: for the instances 0 to T - 2 whose
// access is a filter over a scan, each duplicate of the filter's first
// predicate found later in another such filter is exchanged with that
// filter's first (bPlace); the findings go to the optimizer trace.
void CheckForDuplPredPossibilities(envblock* env, optPlanInfo_t* pstPlanInfo, bool bPlace);

// ---- Table array ------------------------------------------------------------------
// semQUERY_nTins zeroed entries in mobArray; the statement's column ranges,
// the block's (or the UNION's) tables and every sub-query's. Meta-table
// records come from mobStmt. More entries than instances is fatal.
void BuildTableArray(envblock* env, MOB mobArray, MOB mobStmt, char* pcQuery, char* pcUnion, semCST_t* astColSymTab,
                     int64_t nColumns, semQST_t* astSQT, int64_t nSubqueries, TableInfo_t** pastTables);
int64_t AddUnionTables(envblock* env, MOB mob, char* pcUnion, char* pcMaster, TableInfo_t* astTables);
int64_t AddQueryTables(envblock* env, MOB mob, char* pcQuery, QSN qsn, TableInfo_t* astTables);
int64_t AddTable(envblock* env, TableInfo_t* astTables, char* pcTable, QSN qsn, char* pcDirectives);
int64_t AddMetaTable(envblock* env, MOB mob, TableInfo_t* astTables, char* pcMeta, QSN qsn, char* pcDirectives);
// Bits of the directives naming the instance: kind 1 0x01, 2 0x08, 2011
// 0x10; another kind raises a data exception about the semantic tree.
int64_t FindDirectivesOnTab(envblock* env, char* pcDirectives, TIN sTin);

// ---- Plan header and blob ----------------------------------------------------------
// Once emission is over: allocates the blob (call heap, pcBlob) and writes its
// header there: the id and version of the driver's header, segment sizes
// (also set in the driver's header), the inputs (variable table: type and
// offset), the outputs (projection items: type and the offset the emitter
// recorded), one map per column symbol (zero for an outer reference) and one
// mask per table instance (zero for meta and nested tables).
void FillQepHeader(envblock* env, optPlanInfo_t* pstPlanInfo, int64_t nInputs, char* pcVarTab, int64_t nOutputs,
                   char* pcProjList);
// Header, code and data segment and 16 zero bytes in one call-heap block:
// the block FillQepHeader began (pcBlob, then null), else a new one with the
// driver's header copied.
char* BuildQepBlob(envblock* env, optPlanInfo_t* pstPlanInfo, int64_t* plSize, int64_t lHdrSize);

// ---- Result columns ------------------------------------------------------------------
// A result column's description for clients; the headings lie behind the array.
struct namelist {
  char* name;  // null: the item has no heading
  int64_t fldnum;
  int64_t type;    // client type code
  int64_t length;
  int64_t flags;   // 0x01 updatable, 0x02/0x04/0x08 the dictionary's flags 1/2/4, 0x10 not binary
  int64_t colno;
  int64_t tid;
};
// The FROM list's (table id, location id) pairs in list order (session
// heap; null for none).
int64_t* MakeTidArray(envblock* env, char* pcFrom, int64_t* pnTables);
// One description per item (session heap, one block); null for no items.
namelist* GetProjectInfo(envblock* env, char* pcProjList, int64_t nItems);
// Flags, column number and table id of the items that are plain columns.
void GetProjectFlags(envblock* env, char* pcRoot, namelist* astNames);

// ---- Table sets ----------------------------------------------------------------------
// Fixed loops over the eight words; nothing allocates. Sets are passed by
// address and a destination may be one of the sources.
inline void TablesetInit(TABLESET* s) {
  for (uint64_t& w : s->aWords) w = 0;
}
// Table 512 or above is an internal error; the set stays as it was.
inline void TablesetSetTable(TABLESET* s, int64_t i) {
  XASSERT(i < SEM_MAX_TAB_REFS);
  if (i < 0 || i >= SEM_MAX_TAB_REFS) return;
  s->aWords[i / 64] |= uint64_t{1} << (i % 64);
}
inline void TablesetClrTable(TABLESET* s, int64_t i) {
  if (i >= 0 && i < SEM_MAX_TAB_REFS) s->aWords[i / 64] &= ~(uint64_t{1} << (i % 64));
}
inline int TablesetIsIn(const TABLESET* s, int64_t i) {
  return i >= 0 && i < SEM_MAX_TAB_REFS && ((s->aWords[i / 64] >> (i % 64)) & 1) != 0;
}
inline int TablesetEq(const TABLESET* a, const TABLESET* b) {
  uint64_t d = 0;
  for (int k = 0; k < 8; k++) d |= a->aWords[k] ^ b->aWords[k];
  return d == 0;
}
inline void TablesetUnion(TABLESET* d, const TABLESET* a, const TABLESET* b) {
  for (int k = 0; k < 8; k++) d->aWords[k] = a->aWords[k] | b->aWords[k];
}
// d = a without the tables of b.
inline void TablesetDiff(TABLESET* d, const TABLESET* a, const TABLESET* b) {
  for (int k = 0; k < 8; k++) d->aWords[k] = a->aWords[k] & ~b->aWords[k];
}
// 1 when a and b share a table.
inline int TablesetIntersect(const TABLESET* a, const TABLESET* b) {
  uint64_t d = 0;
  for (int k = 0; k < 8; k++) d |= a->aWords[k] & b->aWords[k];
  return d != 0;
}
// 1 when a holds a table that b lacks.
inline int TablesetNotSubset(const TABLESET* a, const TABLESET* b) {
  uint64_t d = 0;
  for (int k = 0; k < 8; k++) d |= a->aWords[k] & ~b->aWords[k];
  return d != 0;
}
inline int TablesetNotEmpty(const TABLESET* s) {
  uint64_t d = 0;
  for (int k = 0; k < 8; k++) d |= s->aWords[k];
  return d != 0;
}
inline int64_t TablesetCard(const TABLESET* s) {
  int64_t n = 0;
  for (int k = 0; k < 8; k++) n += __builtin_popcountll(s->aWords[k]);
  return n;
}
inline void TablesetCopy(TABLESET* d, const TABLESET* s) { *d = *s; }
// " %lu " for each member, ascending, to the trace.
void TablesetPrint(envblock* env, const TABLESET* s);

// ---- Plan hash ----------------------------------------------------------------------
// One plan per table set in pJp->HashTab (HTSize slots). Probes step by 3
// and wrap into their residue class modulo 3. A run that comes back to its
// first slot (a full class) is an internal error.
constexpr int32_t HASH_FIND = 1;
constexpr int32_t HASH_STORE = 2;
constexpr int32_t HASH_DELETE = 3;
uint64_t TablesetHash(const TABLESET* s, int32_t HTSize);
// Mode 1 answers the plan stored under *pTables, or none; 2 stores pPlan
// under its Tables (the caller removed any plan of that set first); 3
// removes the entry of pPlan's Tables and stores the rest of its cluster
// again. Each call adds its probe run to the statistics.
JoinPlan* Hash(envblock* env, JpInfo_t* pJp, int32_t mode, const TABLESET* pTables, JoinPlan* pPlan);
JoinPlan* HashFind(envblock* env, JpInfo_t* pJp, const TABLESET* pTables);
void HashStore(envblock* env, JpInfo_t* pJp, JoinPlan* pPlan);
void HashDelete(envblock* env, JpInfo_t* pJp, JoinPlan* pPlan);
// Slots for a search of nTables tables over a pool of nNodes plans: 1 for
// one table, else the first listed prime at least nNodes * 100 / 80 (a
// larger need is an internal error).
int32_t HashTableSize(int64_t nTables, int64_t nNodes);
// "Longest hash search: %d, Avg HS %d\n" from the statistics, to the trace.
void HashPrintStats(envblock* env, const JpInfo_t* pJp);

// ---- Plan nodes and components ---------------------------------------------------------
// A node of kind etype in mob (the call heap without one) with room for
// max(nChildren, 1) children: nChilds nChildren, cost zero, bCosted 0,
// bPreGroupOp 1. Data and the children are the caller's to set.
QEP_t* CreateNode(envblock* env, MOB mob, optNodeType etype, int64_t nChildren);
// The symbol of column ColId of instance tin, or -1 (the table's entries
// are ordered by instance; the scan ends past tin's).
CSN GetCSN(const semCST_t* astColSymTab, int64_t nColumns, int64_t ColId, TIN tin);
// Reorders aTins into the connected components of the block's join graph
// (depth first from each component's first table, neighbours in their
// given order) and answers their number; *pasBoundaries (call heap,
// nTables + 1 entries, the caller frees them) holds each component's first
// position and finally nTables. qsn does not change the answer.
int64_t FindComponents(envblock* env, OptimizerInfo_t* pstInfo, TIN* aTins, int64_t nTables, int64_t** pasBoundaries,
                       QSN qsn);
// Moves the tables joined to the one at nCurrent (and, recursively, theirs)
// right behind it; answers how many it placed.
int64_t FindConnections(PREDMGR* PredMgr, int64_t nCurrent, int64_t nTables, TIN* aTins);

// ---- Grouping ------------------------------------------------------------------------
// The column a GROUP BY element names: its symbol, or through a position the
// projection item's when that is a plain column; -1 for anything else.
CSN optGroupingByCol(const XLONG* pcGroupBy, const XLONG* pcProjList);
// (optgrouping.cpp) The grouping stage of the block pcStmt over *ppstQEP
// (replaced by the new top): redundant and duplicate GROUP BY and ORDER BY
// elements leave the tree, the rest are ordered by estimated distinct
// values, a group node (below the top join when allowed) and a filter of
// the uncovered HAVING restrictions (aGroupPreds is room for them) go on
// top. Without HAVING restrictions left the block's HAVING is cleared.
void ProcessGroups(envblock* env, MOB Mob, char* pcStmt, OptimizerInfo_t* pstInfo, QEP_t** ppstQEP,
                   PREDID* aGroupPreds);
// A GROUP_NODE over *ppstQEP (which receives it) grouping by the list.
void MakeGroupNode(envblock* env, MOB Mob, optAST_t* astAggTable, int64_t nAggrs, char* pcGroupList, char* pcProjList,
                   semCST_t* astColSymTab, QEP_t** ppstQEP);
// Reorders the block's GROUP BY list by ascending estimated distinct values,
// stably; answers its first element.
char* CheckGroupingOrder(envblock* env, char* pcStmt, OptimizerInfo_t* pstInfo);
// Grouping below the top merge join pstQEP: true when the group node went
// below it (the stage then makes none of its own).
bool ProcessGroupsPushGBPastJoin(envblock* env, MOB Mob, char* pcStmt, OptimizerInfo_t* pstInfo, QEP_t* pstQEP,
                                 int64_t nGroups);
// (optequiv.cpp) Redirects the block's post-join restrictions from columns of
// tables not needed above the joins to columns joined to them by inner
// simple equi-joins.
void OptReplaceEquivCols(envblock* env, OptimizerInfo_t* pstInfo);
// Per column symbol (nColumns entries) the column its restrictions move to,
// -1 for none.
void OptFindEquivalentCols(envblock* env, CSN* aEquivCols, OptimizerInfo_t* pstInfo);
// Adds the table instances below pstQEP (scans, joins, filters, groups,
// materialized joins).
void OptCollectTinInQep(envblock* env, TABLESET* TabsInQep, QEP_t* pstQEP);

// ---- Plan dumps ----------------------------------------------------------------------
// The dump state of an optimizer plan: the printers' root state with the
// column symbol table, sub-query table, predicate manager and sub-query count
// of the plan-building state (else of the optimizer state), and one
// bSubqueryPrinted flag per sub-query from the call heap (the caller frees
// it there).
void optInitDumpStruct(envblock* env, DumpInfo_t* state, const optPlanInfo_t* pstPlanInfo,
                       const OptimizerInfo_t* pstOptInfo);
// The plan below pstPlan as the plan dump (bExplain false: tables, node
// texts, costs, selectivities, join keys) or the explain plan (operation,
// cost and rows in fixed columns). pcStmt is the plan's query block, or
// none. Nothing is written while xSuppressTrace is set; while PCI_Enabled is
// set no statement text (predicates, remote statements) is written.
void optDumpOptimizerPlan(envblock* env, QEP_t* pstPlan, const optPlanInfo_t* pstPlanInfo,
                          const OptimizerInfo_t* pstOptInfo, char* pcStmt, bool bExplain);
// The table array as a table (names, ids; the plan dump adds the numbers and flags).
void optDumpTableInfo(envblock* env, const TableInfo_t* astTables, int64_t nTables, bool bExplain);

// ---- Filter nodes --------------------------------------------------------------------
// A FILTER of the nPreds (at least one) predicates aPreds over *ppstQEP, which
// receives the new top node; aPreds is copied, never kept. Over a cartesian
// MERGE_JOIN the first predicate comparing its two sides becomes the join's
// predicate instead (no filter when it was the only one). Evaluation order:
// ascending class (OptClassifyPred), then selectivity, stably, then a
// cost-based exchange of neighbours of class 2 and above; with
// FORCE_RESTRICTION_ORDER (0x80 of the statement's join optimizations)
// ascending identifier and no exchange. The subqueries the predicates
// reference (each reference once, in order) are children 1 to n. The node
// and its records are in Mob; StaticMob, when given, is where OptPrefilter
// may rebuild the subqueries' plans. sTin -1 derives the filter's instance
// from the first predicate (outer-join meta tables to their member).
void MakeFilterNode(envblock* env, OptimizerInfo_t* pstInfo, MOB Mob, MOB StaticMob, const PREDID* aPreds,
                    int64_t nPreds, QEP_t** ppstQEP, TIN sTin);
// The class of a predicate: 5 several subqueries, 4 one that is no
// filtering join, 3 one that is, 2 two different columns, else
// OptClassifyOneColPred of its expression.
int64_t OptClassifyPred(envblock* env, OptimizerInfo_t* pstInfo, PREDID Pid, PREDMGR* PredMgr);
// Exchanges entries i and i + 1 of both arrays.
void MakeFilterSwapPreds(PREDID* aPreds, int64_t* aPredClass, int64_t i);
// Turns the cartesian merge pstMerge (flag 0x08) into a join on *aPred when
// that predicate compares (5 to 10) an operand using only the tables of one
// child with one using only the other's; the merge is costed again. The
// operator of the key pair reads outer key against inner key.
bool IsRestrOverCPJoin(envblock* env, OptimizerInfo_t* pstInfo, PREDID* aPred, QEP_t* pstMerge);
// True when Tin is TopLevel or lies in the plan (through one FILTER, the
// children of joins and materialized joins).
bool IsTinInPlan(TIN Tin, TIN TopLevel, QEP_t* pstNode);
// The walk state collecting the subquery numbers of an expression.
struct SubQueries_t {
  envblock* envptr;
  MOB mobQsnArray;  // QSNs, 8 bytes each
  QSN qsn;          // not used by the collection
  int64_t nCount;
};
// Walk callback (pInfo a SubQueries_t): appends the number of every
// optPREDEXISTS and optSUBQUERYREF (not optSCALARSUBQ) node.
semWalkDir_t GetSubQueryRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                             semOrder_t eMode, void* pInfo);
// A SUBQUERY node of scope lType (1 static, 2 correlated) over *ppstQEP,
// which receives it; lContext (the quantifier) is not recorded.
void PushSubQueryToQEP(envblock* env, MOB Mob, int64_t lType, int64_t lContext, QEP_t** ppstQEP);

// ---- Predicate classes ------------------------------------------------------------------
// 1 when the expression (below an optional PSM_EXPR) is a column, a meta
// column or a constant.
int64_t OptCheckForColOrConst(envblock* env, char* pcExpr);
// Always false: no pattern counts as led by a wildcard.
bool OptMatchWithLeadingWildCard(envblock* env, char* pcExpr);
// 0 a cheap one-column test, 1 a range or pattern, 2 anything dearer.
int64_t OptClassifyOneColPred(envblock* env, char* pcExpr);
// True when subquery qsn's plan is a join with an at-table that is a
// semijoin, or a star join unique on the other side.
bool OptSubqueryIsFilteringJoin(QSN qsn, OptimizerInfo_t* pstInfo);
// Always false: no predicate is tied to its table's place in a filter.
bool OptPredStickToTable(PREDMGR* PredMgr, PREDID pid);
// True when the filter's last predicate is of class 0 or 1.
bool OptFilterOnlyHasFilteringPreds(const optPredInfo_t* pstPredInfo);

// ---- Merge joins ---------------------------------------------------------------------------
// Key flags of a join (sKeyFlags): 0x01 left match, 0x02 left outer, 0x04
// full outer, 0 inner; 0x08 adds qepSTARJOIN in optInitMergeInfo.
// The join of the two subplans of pstJoinPlan (oriented: the left one holds
// the first join predicate's left operand): one key pair per join
// predicate, or a cartesian product; the join predicates and, unless the
// semijoin is forced, the tree's ON restrictions are covered for the
// candidate (-2); the tree's unreferenced flags are set. aJoinPreds may be
// null when nJoinPreds is 0. Inconsistencies are internal assertions.
QEP_t* BuildMergeJoin(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstLeftQEP, QEP_t* pstRightQEP,
                      const PREDID* aJoinPreds, int64_t nJoinPreds, int64_t sJoinType, MOB Mob,
                      OptimizerInfo_t* pstInfo, bool bForceSemijoin);
// The key columns (one block of 2 x max(n, 1) in Mob: outer half, inner
// half); answers max(nJoinPreds, 1). A cartesian product takes the first
// column symbol of each side's leftmost referenced table and adds one to
// each symbol's sRefs.
int64_t GetMJKeys(envblock* env, JoinPlan* pstJoinPlan, const PREDID* aJoinPreds, int64_t nJoinPreds, MOB Mob,
                  OptimizerInfo_t* pstInfo, CSN** pashOuterKeys, CSN** pashInnerKeys);
// The merge node over outer (child 0) and inner (child 1) with its record
// (optInitMergeInfo); a cartesian product with ON restrictions takes its
// outer-join kind from the first one's comparison. Then the star and
// semijoin analyses, which may replace the node.
QEP_t* MakeMergeNode(envblock* env, MOB Mob, JoinPlan* pstJoinPlan, QEP_t* pstOuter, QEP_t* pstInner,
                     CSN* ashLeftKeys, CSN* ashRightKeys, int64_t nKeys, int64_t sKeyFlags, PREDID* aPreds,
                     OptimizerInfo_t* pstInfo, int64_t* pasOp, bool bForceSemijoin, int64_t nOnIds,
                     PREDID* aOnPreds);
// The join type of the first join predicate: 1 LEFTMATCH, 2 LEFTJOIN, 4
// FULLJOIN, 0 otherwise (2204 and 2206 are internal errors).
int64_t optJoinType(PREDMGR* PredMgr, const PREDID* aJoinPreds, int64_t nJoinPreds);
// The merge record in Mob: keys, predicates and operators as given (kept,
// not copied), kind from the key flags, the first keys' instances, the
// tree's unreferenced flags, sPrefilteredIndex -1, bPreGroupJoin 1.
MergeInfo_t* optInitMergeInfo(envblock* env, MOB Mob, JoinPlan* pstJoinPlan, CSN* ashLeftKeys, CSN* ashRightKeys,
                              int64_t nKeys, int64_t sKeyFlags, PREDID* aPreds, OptimizerInfo_t* pstInfo,
                              int64_t* pasOp, int64_t nOnIds, PREDID* aOnPreds);
// Moves to the front of aPreds, in order, the restrictions of one instance
// of the tree's Tables that come from an ON clause; answers their number.
int64_t GetOnRestrs(PREDMGR* PredMgr, int64_t nPreds, PREDID* aPreds, JoinPlan* pstJoinPlan);
// The key column of one side of a cartesian product: the first column
// symbol of its leftmost referenced table (outer-join meta tables to their
// first member). An instance without column symbols raises -213 ("0A000").
CSN GetCPColRef(envblock* env, JoinPlan* pstPlan, OptimizerInfo_t* pstInfo);
// Tin is in Tables, or is one of their instances or a member (recursively)
// of one of their outer-join meta tables.
bool IsTinPlanElem(const TABLESET* Tables, TIN Tin, const TableInfo_t* astTables);
bool IsTinElem(TIN tin, const TableInfo_t* pstTable, const TableInfo_t* astTables);
// True when every predicate (none -1) of two instances is, below an
// optional boolean clause, an "=" (or with bNequalsOk "!=") comparison of
// two columns or meta columns; false for no array, true for none.
bool IsRestrSimpleEquiJoin(OptimizerInfo_t* pstInfo, int64_t nJoinPreds, const PREDID* aJoins, bool bNequalsOk);

// ---- Join orientation -----------------------------------------------------------------------
// False when the first join predicate's left operand lies in the right
// subtree (the subplans must be swapped); true without predicates.
bool BuildPlanCheckLeftAndRight(envblock* env, JoinPlan* pstJoinPlan, const PREDID* aJoinPreds,
                                OptimizerInfo_t* pstInfo);
// Swaps the subplans and the tree's sides when the check says so.
void BuildPlanCheckAndSwapLeftAndRight(envblock* env, JoinPlan* pstJoinPlan, QEP_t** ppstLeftQEP,
                                       QEP_t** ppstRightQEP, const PREDID* aJoinPreds, OptimizerInfo_t* pstInfo);
// Exchanges the sides of the join tree and of the merge node given (either
// may be null). An outer-preserving or match merge is never flipped.
void JoinNodeFlipChildren(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstMerge, OptimizerInfo_t* pstInfo,
                          MergeInfo_t* pstMergeInfo);
// Consistency checks of a built merge (internal assertions).
void BuildPlanAssertLeftAndRight(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstMergeQEP, OptimizerInfo_t* pstInfo);
void BuildPlanAssertQepTabs(envblock* env, QEP_t* pstQEP, const TABLESET* Tables, const TABLESET* OtherSideTables);

// ---- Star joins and semijoins (optsemi.cpp) ---------------------------------------------
// Uniqueness is that of declared, enabled keys (CheckUniqueCSN), so every
// decision here stays right when rows are added later.
// The tables of the plan whose rows appear at most once in its result: a
// scan's table, a semijoin's filtered side's, a join's TabsWithoutDupRows,
// a filter's input's.
void FindTabsWithoutDupRows(envblock* env, QEP_t* pstPlan, TABLESET* Tables);
// For each of the first nJoins key pairs, the left (then right) key when
// its instance is an ordinary base table of TabsWDL (TabsWDR) and the column
// is unique: sets *pbLeftUnique (*pbRightUnique) when given. True when any
// key qualified.
bool MergeArgIsUnique(envblock* env, int32_t* pbLeftUnique, int32_t* pbRightUnique, const TABLESET* TabsWDL,
                      const TABLESET* TabsWDR, OptimizerInfo_t* pstInfo, MergeInfo_t* pstMergeInfo, int64_t nJoins);
// Over simple equi-joins: the keys' uniqueness, TabsWithoutDupRows, and
// unless forced qepSTARJOIN (one key unique on either side, or of several
// keys the first pair alone).
void IsMergeStar(envblock* env, QEP_t* pstLeftQEP, QEP_t* pstRightQEP, PREDID* aJoinPreds, int64_t nJoins,
                 OptimizerInfo_t* pstInfo, MergeInfo_t* pstMergeInfo, bool bForceSemijoin);
// True when the merge in *ppstMerge became a semijoin (uncosted, the
// unreferenced side flipped to the left, filtering place). Forced: marked
// at once. With FINDSEMIJOIN (0x2): a side whose rows stay free of
// duplicates (a unique other key, no table of it in PreserveDupTup, or
// cascading) filtered by an unreferenced side; a left outer join whose
// right side only could filter is replaced by its left child (false).
// Full outer, match and multi-key joins never become one.
bool IsMergeSemi(envblock* env, JoinPlan* pstJoinPlan, QEP_t** ppstMerge, OptimizerInfo_t* pstInfo,
                 bool bAreCascading, bool bForceSemijoin);
// Below a filtering side (through filters): each merge that can, becomes a
// semijoin, recursively; a table's access path is never changed. True when
// a node changed; the slot's nodes are recosted then.
bool CascadeSemijoins(envblock* env, QEP_t** ppstQEP, OptimizerInfo_t* pstInfo);
// False for a covered predicate; else whether Tin is among its instances.
bool FindTinInPredicate(PREDMGR* PredMgr, PREDID PredID, TIN Tin);
// Whether the comparison PredID has Tin alone on one side and not on the
// other; *pOuterTin its other instance. Records its operator in eOp.
bool IsRestrSemiJoin(envblock* env, OptimizerInfo_t* pstInfo, PREDID PredID, TIN Tin, TIN* pOuterTin);
// Whether an element of the GROUP BY list (columns, positions of columns or
// expressions; constants skipped) references Tin.
bool IsTinInGroupBy(envblock* env, OptimizerInfo_t* pstInfo, TIN Tin, char* pcGroupBy, char* pcStmt);
// Appends (Tin, OuterTin, PredID) to the semijoin lists and takes Tin out of aTins.
void FillSemiJoin(TIN Tin, TIN* aTins, int64_t* pnTables, TIN* aSemiTins, PREDID* aSemiPreds, PREDID PredID,
                  int64_t* pnSemiJoins, TIN OuterTin);
// An EXISTS block's at-table Tin linked to the rest by at most one
// predicate (which must join two columns) and not grouped on: taken out of
// aTins into the semijoin lists, its predicate covered for good and its
// tables (or the outer instance's) added to RefsInPGH.
void FindPostGroupSemiJoins(envblock* env, OptimizerInfo_t* pstInfo, TIN Tin, TIN* aTins, int64_t* pnTables,
                            TIN* aSemiTins, PREDID* aSemiPreds, int64_t nJoins, PREDID* aJoinPreds,
                            int64_t nPostJoins, PREDID* aPostJoinPreds, int64_t nGroupRestrs, PREDID* aGroupPreds,
                            int64_t* pnSemiJoins, char* pcStmt);
// The block's plan as the filtering side of a post-group semijoin of each
// listed table (its access path filtered), last first; a cartesian one
// without a predicate. Answers the new top, costed.
QEP_t* AddPostGroupSemiJoins(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, QEP_t* pstQEP, int64_t nSemiJoins,
                             TIN* aSemiTins, PREDID* aSemiPreds);
// A forced semijoin (filtering left, filtered right), costed; bOldSJ makes
// it post-group (bPreGroupJoin and bPreGroupOp clear). No predicate (none,
// or the first -1) makes it cartesian.
QEP_t* BuildSemiJoin(envblock* env, JoinPlan* pstJoinPlan, QEP_t* pstFilteredQEP, QEP_t* pstFilteringQEP,
                     PREDID* aJoinPreds, int64_t nJoinPreds, int64_t sJoinType, MOB Mob, OptimizerInfo_t* pstInfo,
                     bool bOldSJ);
// The same over a two-leaf join tree of the two instances (Mob), pre-group.
QEP_t* BuildSemiJoinFromTins(envblock* env, TIN FilteredTin, TIN FilteringTin, QEP_t* pstFilteredQEP,
                             QEP_t* pstFilteringQEP, PREDID* aJoinPreds, int64_t nJoinPreds, int64_t sJoinType,
                             MOB Mob, OptimizerInfo_t* pstInfo);
// (optblock.cpp) True when a projection, grouping, HAVING or uncovered predicate needs a
// column of the tables.
bool TinsAreReferencedAbove(envblock* env, const TABLESET* Tables, OptimizerInfo_t* pstInfo);
// The base tables each predicate's expression references, into
// aRefs[0 .. NumPreds) (what TinsAreReferencedAbove keeps in
// pstInfo->aPredRefs, one predicate at a time, while a join-order search
// has set it).
void CollectPredRefs(envblock* env, OptimizerInfo_t* pstInfo, TABLESET* aRefs);

// ---- Reference collection --------------------------------------------------------------
// The walk states of the collection callbacks (the caller fills them,
// semWalkTree passes them as pInfo, the caller reads the result).
struct stTablesCounter {
  int64_t nTables;  // 0 none yet, 1 one table, 2 more than one
  TIN sTin;         // the first table found; -1 before
  const semCST_t* astColSymTab;
};
struct stExpression {
  envblock* envptr;
  const optAST_t* astAggTab;
  const semCST_t* astColSymTab;
  TIN sTin;                       // the instance looked for
  int32_t bTinInExpr;             // result
  int32_t bClassifyUnderMetaTab;  // a meta column counts for its meta table
};
struct stExpression2 {
  envblock* envptr;
  OptimizerInfo_t* pstInfo;
  TABLESET Objects;     // result
  int32_t bReturnTins;  // 1: base tables of instances; 0: column numbers
};
// The block's FROM instances, then its meta tables, members of meta tables
// skipped; answers their number.
int64_t FindTables(char* pcStmt, const TableInfo_t* astTables, TIN* aTins);
// A static sub-query (flags 1) records Tin as its SubqTin and loses it from
// aTins; a correlated one keeps it.
void FindCorrelation(envblock* env, TIN Tin, TIN* aTins, int64_t* pnTables, semQST_t* astSQT, QSN qsn);
// Adds the members of an outer-join meta table to Tables, meta members
// expanded recursively; nothing for any other instance.
void CalcConstituentTables(envblock* env, OptimizerInfo_t* pstInfo, TIN Tin, TABLESET* Tables);
void SetAllTables(envblock* env, TABLESET* tables, int64_t n);
void TablesetCollectBaseTablesForTable(envblock* env, TIN table, stExpression2* pstExpr);
void TablesetCollectBaseTablesForCol(envblock* env, CSN col, stExpression2* pstExpr);
// Walk callbacks (pre-order, optimizer form).
semWalkDir_t CountTables(char* pcTree, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                         semOrder_t eMode, void* pInfo);
semWalkDir_t IsTinInExpr(char* pcTree, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                         semOrder_t eMode, void* pInfo);
semWalkDir_t CollectObjsInNode(char* pcTree, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t CollectTinsInNode(char* pcTree, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo);
// A constant, a niladic special value or a column-free scalar, below an
// optional PSM_EXPR.
bool optExprIsCon(char* pcExpr);
// One GROUP BY or ORDER BY element's base tables into pstExpr->Objects; a
// malformed element is fatal.
void CollectTinsInOneGroupOrOrder(envblock* env, char* pcCurrent, semNodeType_t eType, stExpression2* pstExpr,
                                  char* pcStmt);
// RefsInPGH and PreserveDupTup of the block pcStmt; nothing for a statement
// of at most one table instance.
void CollectTinsInPGH(envblock* env, OptimizerInfo_t* pstInfo, char* pcStmt);

// ---- Query blocks and plan building -------------------------------------------------------
// At most this many instances join in one block ("O0200" -20 beyond).
constexpr int64_t OPT_MAX_BLOCK_TINS = 128;
// At most this many nested tables inside one another ("54001" -213 beyond).
constexpr int64_t OPT_MAX_NESTED_TABLES = 100;
// One query block (pcStmt) or one outer-join meta table (pstMetaTabDef with
// MetaTin and the qsn of the block holding it) into a costed plan, or none.
QEP_t* OptimizeQueryOrMetaTable(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, char* pcStmt,
                                MetaTabInfo_t* pstMetaTabDef, TIN MetaTin, QSN qsn);
// The call-heap memory object of candidate plans: 432 nTables + 48 nTables
// nPreds bytes, growing by 32 (nPreds + 9).
void CreateTreeBufs(envblock* env, int64_t nTables, int64_t nPreds, MOB* pMob_1);
// Builds the instance's access path once (pstAccess): a scan, a meta or
// nested table's plan, or a remote link, each under a filter of the
// instance's uncovered restrictions.
void GetTabAccMethod(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TIN Tin);
void GetSingleTabAccess(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TableInfo_t* pstTable);
// The optimizer state is the same, byte for byte, afterwards.
void GetMetaTabAccess(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TableInfo_t* pstTable, TIN Tin);
// A table without a dictionary entry raises "90400" -280; rmtConnect's
// errors pass on.
void GetRemoteTabAccess(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, TableInfo_t* pstTable);
// The costed plan of one candidate join tree: shared access paths at the
// leaves, a merge join per inner node, and the post-join restrictions of
// the subtree in a filter above it (covered for the candidate).
QEP_t* BuildPlan(envblock* env, JoinPlan* pstJoinPlan, OptimizerInfo_t* pstInfo, MOB Mob, MOB AccessMob,
                 MOB JndxMob);
// The uncovered join predicates between two subplans into aJoinPreds, most
// selective first (stable); answers their number.
int64_t GetPlanJoinPreds(PREDMGR* PredMgr, JoinPlan* pstLeftPlan, JoinPlan* pstRightPlan, PREDID* aJoinPreds);
int64_t GetPlanTabPreds(PREDMGR* PredMgr, TIN tin, JoinPlan* pstPlan, PREDID* aJoinPreds);
// Keeps, in order and at the front, the restrictions whose instances all lie
// in the tree; answers how many.
int64_t GetJoinRestrs(PREDMGR* PredMgr, int64_t nPreds, PREDID* aPreds, JoinPlan* pstJoinPlan);
// The nested table's link node over *ppstQEP, under a filter of its
// uncovered restrictions (covered for the candidate).
void MakeMetaLinkNode(envblock* env, OptimizerInfo_t* pstInfo, MOB Mob, MetaTabInfo_t* pstMetaTabDef, TIN MetaTin,
                      QEP_t** ppstQEP);

// ---- Join order (optjorder.cpp) ----------------------------------------------------------
// The cheapest plan found for joining the n instances: a greedy pass (when
// x_bIDP) for a cost bound, then iterative dynamic programming; the IDP plan
// wins ties. *pBestMob (from CreateTreeBufs) is on return the memory object
// holding the plan (possibly exchanged for the greedy pass's; the other is
// freed). The predicates' candidate marks are the returned plan's. None
// when no plan was found. Deterministic: ties keep the plan met first.
QEP_t* OptChooseJoinPlan(envblock* env, OptimizerInfo_t* pstInfo, MOB Mob, MOB* pBestMob, TIN* aTins, int64_t n);
// P a leaf of table t, or the join of l and r (IT 1, flags 0, links kept).
void MakeJoinPlanLeaf(JoinPlan* p, TIN t);
void MakeJoinPlan(JoinPlan* p, JoinPlan* l, JoinPlan* r);
// C(n, k) (r = r * (n - i + 1) / i); INT64_MAX when it exceeds that.
int64_t Choose(int64_t n, int64_t k);
// The trace's estimate of the plans a search of N tables (T instances in
// the statement) with block size kk makes.
uint64_t JoinPlanEstimate(int64_t N, int64_t T, int64_t kk);
// What the searches of this thread did, for tests and the benchmark (the
// caller resets it).
struct JpStats_t {
  int64_t nSearches;     // OptChooseJoinPlan calls
  int64_t nGreedyPlans;  // greedy passes that found a plan
  int64_t nIterations;   // iterations of every pass
  int64_t nPlans;        // candidate plans made
  int64_t nBuilds;       // candidate builds (BuildPlan calls)
  int64_t nSkipped;      // candidates known to be ignored products, not built
  int64_t nHurries;      // hurry-ups
  int32_t lastKK;        // the last IDP pass's block size once sized (0: no IDP pass)
  int32_t lastKKEnd;     // ... and at its end
  int32_t bGreedyWon;    // the last search returned the greedy plan
};
JpStats_t& optJoinStats();

// ---- Filtering joins and prefilters (optprefilter.cpp) --------------------------------------
// Switches (x_lJoinOptimizations): 0x20 PUSH_SEMISTARS_INTO_FILTERS, 0x8
// PREFILTER, 0x200 wider filtering joins and cheap plans prefiltered too,
// 0x8000 NEXT_DEV sources other than an at-table.
// Whether the costed merge reduces one child (*pFilteredIndex): a semijoin
// its right; a unique left (right) key over a right (left) child of more
// than 10 times the join's rows; with 0x200 any other inner join.
bool OptJoinIsFiltering(QEP_t* pstPlan, MergeInfo_t* pstMergeInfo, int64_t* pFilteredIndex);
// With 0x20: a pre-group filtering merge whose filtered child is a filter
// with a trailing run of expensive predicates goes below them (the first
// split the cost model favours); *ppstPlan becomes the filter above. The
// old filter is not changed.
bool OptPlaceJoinFilter(envblock* env, MOB Mob, QEP_t** ppstPlan, OptimizerInfo_t* pstInfo);
// With 0x20: a pre-group inner or star join, or a semijoin from its right
// (kept) side, whose child is a filter with a trailing run of subquery
// predicates (class 3 and above) takes them above itself when the cost model
// favours running the subqueries for the join's rows (the first best
// split); *ppstPlan becomes the filter above. The old filter is not changed.
bool OptLiftExpensiveFilter(envblock* env, MOB Mob, QEP_t** ppstPlan, OptimizerInfo_t* pstInfo);
// With a copy in *ppstQepCopy: a new uncosted node of pstQep's kind with
// its children, child Index the copy (a merge gets a copy of its record,
// other kinds share theirs); the new node in *ppstQepCopy.
void OptCopyNode(envblock* env, MOB Mob, QEP_t* pstQep, QEP_t** ppstQepCopy, int64_t Index);
// Whether the part of plan S holding TinS can be copied as a filter of TinS
// (a scan, a filter of cheap predicates over it, single-key inner, semi- or
// star joins of such), whether that copy filters (an at-table scan, a cheap
// filter, a semijoin of filtering copies), and with a slot, the copy.
void OptCopyAsFilterHelper(envblock* env, QEP_t** ppstQepOpSCopy, bool* pbIsFiltering, bool* pbCanCopy, TIN TinS,
                           QEP_t* pstQepOpS, MOB Mob, OptimizerInfo_t* pstInfo);
QEP_t* OptCopyAsFilter(envblock* env, TIN TinS, QEP_t* pstQepOpS, MOB Mob, OptimizerInfo_t* pstInfo);
bool OptCanCopyAsFilter(envblock* env, TIN TinS, QEP_t* pstQepOpS, MOB Mob, OptimizerInfo_t* pstInfo);
// *ppstQepCopy (a target's scan or filter copy) under a semijoin filtered
// by the source's copy on JoinPreds; none when that reduces no rows.
void AddAPrefilterSemijoin(envblock* env, TIN TinT, TIN TinS, QEP_t* pstQepOpS, QEP_t** ppstQepCopy,
                           PREDID JoinPreds, MOB Mob, OptimizerInfo_t* pstInfo);
// A copy of target plan pstQep with TinT prefiltered (only the path to it
// copied), or none; none too when it costs more than dRefCost.
void OptFindTableAndPrefilter(envblock* env, TIN TinT, TIN TinS, QEP_t* pstQep, QEP_t* pstQepOpS, PREDID JoinPreds,
                              MOB Mob, OptimizerInfo_t* pstInfo, QEP_t** ppstQepPF, double dRefCost);
// A target worth prefiltering: below cheap filters, an expensive filter, a
// group node or a join.
bool OptTreeIsComplexForPrefilter(envblock* env, QEP_t* pstQep);
// Child IndexT of the merge prefiltered by the other child, key by key,
// where the copy is cheaper; a source that is no at-table only with
// NEXT_DEV (without it the keys stop there). True when any key installed
// one (the merge is then recosted; the caller marks sPrefilteredIndex).
bool OptAddPrefilter(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, QEP_t* pstQep, int64_t IndexT);
// One merge: the target child by the at-table or a factor 20 of expected
// times, prefiltered when complex; sPrefilteredIndex set. A merge
// prefiltered once is left alone.
bool OptPrefilterJoinTree(envblock* env, MOB Mob, OptimizerInfo_t* pstInfo, QEP_t* pstQep);
