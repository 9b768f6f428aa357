// Semantic rewriting: the passes over an analysed statement tree, the walk
// record they share, and the node lists into which a block's WHERE or HAVING
// clause is flattened (range entries per column, general entries), factored
// and rebuilt. Every node made here comes from the statement's tree MOB and
// is linked by relative links; lists and scratch nodes are never freed one
// by one. Analysis calls the entries of semrewrite.h; rewriting calls
// analysis through semAn() (below) and reads its headers of data.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semwalk.h"

struct EngApiCA;
struct ddColumn;
struct semViewInfo;
struct sqlda;

// What rewriting calls of analysis (jastrel_seman, declared in seman.h,
// semqueryint.h, semremote.h, semremoteint.h, semrewrite.h and semview.h;
// members carry their names). Analysis links this library and calls it, so
// the calls back go through this table: every program linking analysis
// installs analysis' own when it starts (sem/semanup.cpp, an object each
// program links). Without it an entry raises -1 "<entry> not set up" (the
// three without a request fail an assertion).
struct semAnalysisServices {
  XLONG* (*semBuildIntermediateTree)(envblock* envptr, semTreeInfo* pstParseTree, int64_t sFlags,
                                     const sqlda* pstSqlda, semTreeInfo* pstSemanticTree, void* pstVarSymTab);
  XLONG* (*semPsmQuery)(envblock* envptr, semTreeInfo* pstParseTree, ddColumn** apProjProfile,
                        const sqlda* pstSqlda, void* pstVarSymTab, XLONG* pcParent, semTreeInfo* pstSemanticTree);
  XLONG* (*semAddTable)(envblock* envptr, semTreeInfo* pstSemanticTree, semTreeInfo* pstParseTree,
                        const XLONG* pcTable, XLONG* pcQuery, const int64_t* SubjectTable);
  void (*semPutColumnInCSL)(envblock* envptr, const int64_t* TabId, XLONG stin, const char* ColName,
                            XLONG* pcOuterRef, XLONG* pcQuery, int64_t lFlag, MOB Mob, ddColumn* pCol,
                            semResult_t* pstExpr);
  XLONG* (*semInsertAggSym)(envblock* envptr, XLONG functype, WdbDataType rtype, semResult_t* pstExpr,
                            XLONG* pcQuery, MOB Mob);
  WdbDataType (*semSumType)(WdbDataType t);
  char* (*semCopyText)(envblock* envptr, MOB Mob, const char* text);
  void (*semAppendQuoted)(std::string& out, const char* text, char q);
  int64_t (*semAllExpr2String)(envblock* envptr, MOB Mob, semFedInfo* pstFedInfo, const char* pcExpr);
  char* (*semBuildSubQStr)(envblock* envptr, XLONG* pcQuery, semFedInfo* pstFedInfo);
  char* (*semGetViewDefn)(envblock* envptr, const int64_t* ViewObid, MOB Mob);
  bool (*semViewPartition)(envblock* envptr, int64_t view, int64_t* partition);
  bool (*CheckPartnDimension)(envblock* envptr, int64_t ViewId, int64_t NestedId);
  XLONG* (*semGetPartitionTable)(XLONG* pcMetaTable, int64_t iUnion);
  void (*AddMobStr)(envblock* envptr, MOB Mob, const char* text);
  void (*IntegrateView)(envblock* envptr, MOB Mob, XLONG* pcQuery, XLONG* pcView, XLONG nIncr,
                        semCSTNode_t** ppstLastCol);
  XLONG* (*CreateMetaForView)(envblock* envptr, XLONG* pcQuery, XLONG* pcTable, semViewInfo* pInfo);
  void (*ReplaceViewTable)(XLONG* pcMaster, XLONG* pcTable, XLONG* pcNested);
  std::string (*semTableAlias)(int64_t tin);
};
// Installs the table (kept by address); null restores the defaults.
void semOptSetAnalysis(const semAnalysisServices* services);
const semAnalysisServices& semAn();

// The walk record of every pass that semOpt starts (the walker's user data).
struct semOptimizeInfo {
  envblock* envptr;
  MOB Mob;
  bool bDidAnything;     // ORed results of the block rewrites; read by no pass after them
  semCSTNode_t* pCSL;    // the root block's first column symbol, or null
  XLONG* pcMaster;       // the block the root's master link names, the root itself when none
};

// One entry of a node list. A range entry is a column compared with a
// constant (stype semPCON, sop the code with the column on the left, left the
// column symbol node, right the constant node); the other comparisons of the
// same column hang from the group's head through subLinkNext, never on the
// top-level chain. A general entry (stype semPREDEXPR) is one whole predicate
// in left. lMark is scratch of one factoring step.
struct NodeInfo_t {
  int64_t stype;
  int64_t sop;
  XLONG* left;
  XLONG* right;
  NodeInfo_t* TopLevelNext;
  NodeInfo_t* subLinkNext;
  int64_t lMark;
};

// ---- OR factoring and range merge (semorfactor.cpp, semrangemerge.cpp) ------------
// Adds the conjuncts of pcTree to the list and returns its head. OrFlag 1
// factors the conjuncts common to both branches of each OR out of it; 2 turns
// the range groups inside ORs into range predicates. An OR's inner ORs are
// handled first; the tree's links are not changed (a rewritten OR is a new
// node in its entry). Works on the heap, not on the thread's stack.
NodeInfo_t* buildNodeList(envblock* envptr, XLONG* pcTree, NodeInfo_t* pstNodesList, MOB Mob, int64_t OrFlag);
// Appends a general entry; a range entry joins its column's group right
// behind the head, or opens a group at the end. Returns the head.
NodeInfo_t* addNewNode(NodeInfo_t* pstNodesList, NodeInfo_t* pstNewNode);
// The OR *ppcTree rewritten: *ppcTree becomes the OR itself when nothing
// changed, a new OR, or null when a branch is left empty (its conjuncts then
// all stand in the outer list). Factored conjuncts join pstNodesList, whose
// head is returned.
NodeInfo_t* semFactorOrNode(envblock* envptr, XLONG** ppcTree, NodeInfo_t* pstNodesList, MOB Mob, int64_t OrFlag);
// One predicate for the list: null when empty, the predicate itself for one,
// else an AND of them in list order. A range group's members become
// comparisons with the column on the left.
XLONG* semRebuildNodeList(envblock* envptr, NodeInfo_t* pstNodeList, MOB Mob);
// Fills the fresh range predicate pcPredRange (value links zero) from the
// range group that starts at pstNode: its bounds merged (flag 0x01 when the
// members contradict), converted to one comparison type. 0.
int64_t MergeRangePred(envblock* envptr, NodeInfo_t* pstNode, XLONG* pcPredRange, MOB Mob);

// ---- HAVING to WHERE (semhaving.cpp) --------------------------------------------
// HAVING conjuncts without aggregates move to WHERE when the block groups.
void semHavingToWhere(envblock* envptr, XLONG* pcQuery, MOB Mob);
// The predicate names an aggregate, or neither a column nor an aggregate.
bool semExprHasAgg(envblock* envptr, XLONG* pcPred);
semWalkDir_t ExprHasAgg(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                        semOrder_t eMode, void* pInfo);
// Puts a meta reference over each column of the predicate whose table in the
// FROM list starting at pcFrom belongs to a meta table, as analysis does in
// WHERE clauses.
void semAddExprMetaRefs(envblock* envptr, XLONG* pcWhere, XLONG* pcFrom, MOB Mob);
semWalkDir_t AddExprMetaRefs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                             XLONG* pcLink, semOrder_t eMode, void* pInfo);
// ---- WHERE as an AND (semwhereand.cpp) -------------------------------------------
// The WHERE clause of every block of the query symbol list that starts at
// pcQuery becomes an AND node (one item for a lone predicate).
void semOptQSL(envblock* envptr, XLONG* pcQuery, MOB Mob);
// Its walk callback; user data a semOptSubQSemInfo.
struct semOptSubQSemInfo {
  envblock* envptr;
  MOB Mob;
};
semWalkDir_t semOptSubQSem(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                           semOrder_t eMode, void* pInfo);

// ---- The driver (semanopt.cpp) ----------------------------------------------------
// One query block: HAVING conjuncts without aggregates move to WHERE when
// the block groups; the WHERE becomes one AND of range predicates and the
// other conjuncts. False when the block ends without a WHERE clause.
bool semOptQueryBlock(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob);
// The driver's own pass callbacks (user data the walk record): each rewrites
// a block reached as semQUERY, semSUBQUERYEXPR or semQUERY_ARG and skips the
// second visit of a sub-query through the query symbol list.
semWalkDir_t semOptimizeQueryBlocks(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                    XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t semOptimizeNestedUnionAll(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                       XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t semOptimizeLinkedTables(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                     XLONG* pcLink, semOrder_t eMode, void* pInfo);

// ---- Push-down into nested tables (sempushdown.cpp, semmovecheck.cpp) ---------
// A WHERE conjunct of a block that reads only one of its nested tables (a
// derived table or view kept nested, a partitioned view's UNION ALL) moves
// into that table's query, written in terms of what the query projects.
// Moved entries leave *ppstNodesList.
void semOptNestedTableQuerys(envblock* envptr, XLONG* pcQuery, NodeInfo_t** ppstNodesList, MOB Mob);
// The predicate reads only columns of instance tin, holds no host variable
// and no ON condition of an outer join, and each of its sub-queries could
// be written again as text; their number is added to *pnSubQueries.
// ViewId -1 when the caller has none.
bool semIsOneTabPred(envblock* envptr, int64_t tin, XLONG* pcPred, int64_t* pnSubQueries, int64_t ViewId);
semWalkDir_t IsOneTabPred(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                          semOrder_t eMode, void* pInfo);
// Every block of the nested query (each member of pcUnion, a zero slot
// meaning pcQuery) projects nothing a moved predicate may not be written
// over: no host variable, sub-query, window function or (unless bAllowNull,
// and never of a binary type) NULL; with sub-queries in the predicate, only
// plain columns of a block without grouping and meta tables.
bool semQueryProjectionsAreOK(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, int64_t nSubQueries, bool bAllowNull);
semWalkDir_t QueryProjIsOK(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                           semOrder_t eMode, void* pInfo);
// Walk callback of the partition test of a sub-query that a predicate
// moving into the view ViewId holds; user data { envptr, ViewId, tin, bRet }.
semWalkDir_t ChkSubqPartnKeys(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                              XLONG* pcLink, semOrder_t eMode, void* pInfo);
// A UNION ALL whose members (nested UNION ALLs followed, a zero slot
// meaning the holder pcQuery) have no ORDER BY, grouping or DISTINCT.
bool semChkUnionAll(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery);
// Re-creating a sub-query of a moved predicate inside the nested block:
// its correlated columns retargeted to the nested block's own table and
// column names (so its text names them), and the block with the blocks
// below it taken out of the statement's symbol lists.
void semSetTabRefNames(envblock* envptr, XLONG* pcSubQuery, XLONG* pcQuery, MOB Mob);
void UnlinkSubFromQSL(XLONG* pcMaster, XLONG* pcSubQuery);
// The sub-query text analysed as a sub-query of pcQuery, its WHERE an AND.
XLONG* semSubQSem(envblock* envptr, const char* pszQuery, XLONG* pcQuery, MOB Mob);
// The block limits its rows: a FETCH FIRST or sample clause on it or on any
// block of its union. Such a block receives no predicate from outside,
// which would pick other rows than the limit picks.
bool semBlockLimitsRows(const XLONG* pcQuery);
// The expression rewritten for the nested block pcQuery: a reference to one
// of its output columns becomes a copy of what it projects. Flags: 1 inside
// a projected expression, 2 for its WHERE clause (own columns of tables in
// a meta table get meta references), 4 for its HAVING clause. Nodes that do
// not change are shared. Works on the heap, not on the thread's stack.
XLONG* semInnerProjExpand(envblock* envptr, XLONG* pcExpr, XLONG* pcQuery, int64_t Flags, MOB Mob,
                          semFedInfo* pstFedInfo);
// The new AND for pcQuery's clause rpClause (semQUERY_rpWhere or
// semQUERY_rpHaving): the present clause's items, shared, then each entry
// of the list expanded (a range group's members one comparison each).
XLONG* semBoolExprForInnerQuery(envblock* envptr, XLONG* pcQuery, NodeInfo_t* pstNodesList, int64_t rpClause, MOB Mob,
                                semFedInfo* pstFedInfo);
// The list's predicates into pcQuery's receiving clause (HAVING of a
// grouping block, else WHERE), or each into every member of pcUnion.
void semOptNestedQuery(envblock* envptr, XLONG* pcUnion, XLONG* pcQuery, NodeInfo_t* pstNodesList, MOB Mob,
                       int64_t ViewId);

// ---- Statements parsed outside the one being compiled (semreparse.cpp) ----------
// Parses one SQL text into a parse tree (based links, the headings behind
// it); the tree, the text and the headings live in pstParseTree->Mob,
// which the caller frees. An empty text raises -10 "no command!".
void rmtParse(envblock* envptr, const char* pszQuery, semTreeInfo* pstParseTree);
// The text parsed and analysed (not rewritten) into Mob; the parse is freed.
XLONG* rmtParseAndSem(envblock* envptr, const char* pszQuery, MOB Mob);

// ---- Partition keys (sempartnkey.cpp) -----------------------------------------------
// The block's WHERE has a top-level equality between partition key columns
// of the view ViewId (instance tin) and of the nested table pcMeta; false
// without a WHERE.
bool CheckPartnJoin(envblock* envptr, int64_t ViewId, int64_t tin, XLONG* pcMeta, XLONG* pcQuery);
// The operand is a column (behind one wrapper; outer columns and meta
// references followed) that is a partition key column of its view: ViewId
// for instance tin, pcMeta's view for pcMeta's instance (catalog query 5597).
bool CheckPartnKeyCol(envblock* envptr, XLONG* pcExpr, int64_t ViewId, int64_t tin, XLONG* pcMeta);

// ---- The rewrites of the other passes -------------------------------------
// Walk callbacks (user data the walk record) and per-block rewrites that the
// driver calls. Those not built yet change nothing.
semWalkDir_t semOptimizeArith(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                              XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t semOptimizePreds(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                              XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t semAvgExprSplit(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                             XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t semOptTpchQ1(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                          semOrder_t eMode, void* pInfo);
// Step 1 of the per-block rewrite: the block's first partitioned view (a
// flat UNION ALL, catalog query 5580, nothing picking its rows) receives
// the views partitioned alike and joined to it on partition keys and the
// plain tables without a meta reference (a sub-query block keeps its first
// table); an UPDATE with a projection list is left alone.
void semOptJoinToNested(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob);
// The WHERE clause to store for the block's new AND node.
XLONG* semPullOutFilters(envblock* envptr, XLONG* pcAnd, MOB Mob);
bool semOptNestedUnionAll(envblock* envptr, XLONG* pcQuery, MOB Mob, semCSTNode_t* pCSL);
// Pass 7 on one block: every linked table ('L') gets its remote query in
// semTABLE_rpViewTree; for it and every remote statement table ('Z') the
// remote query takes the joined tables of the same remote server, the
// block's one-table conjuncts it can be sent and, for a single-table block,
// the whole block, and is narrowed to the columns the block reads, whose
// list (LinkedList_t, column symbol then next) semQUERY_rpInto links.
void semOptLinkedTables(envblock* envptr, XLONG* pcQuery, XLONG* pcMaster, MOB Mob);
// The remote server a linked table's connection leads to, reached only
// through this hook (the remote connections lie above rewriting): opens
// the session's connection at prepare time with its stored credentials
// and answers the server type. Unset (null restores it): -1 "rmtConnect
// not set up". The program's start-up installs exec/qep/rmt.h's.
using semRmtConnectFn = int64_t (*)(envblock* env, EngApiCA* ca, int64_t connId);
void semSetRemoteConnect(semRmtConnectFn fn);

// ---- Predicate simplification (semarith.cpp) --------------------------------
// Pass 2 on a block reached as semQUERY, semSUBQUERY (not descended) or
// semQUERY_ARG: each comparison of its WHERE, then its HAVING clause, has
// its constant arithmetic folded and its operator nodes normalised and
// merged, in place in the walk record's MOB. bDidAnything tells whether the
// last comparison changed. Under bit 0x2000 of xTraceLevel each comparison
// is dumped before, and again after when it changed.
void semOptArith(semOptimizeInfo* pInfo, XLONG* pcQuery);
semWalkDir_t semOptPredicate(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                             XLONG* pcLink, semOrder_t eMode, void* pInfo);
// The two bottom-up walks over one comparison (sub-queries not entered).
semWalkDir_t arithColopsNormalize(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                  XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t arithColopsReduce(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo);
// Writes into the parent's link word pcLink the relative link of pcNew (0
// for none) and marks the walk record changed. False when parent or link is
// missing; without a walk record that raises -213 "arithParentConnect():
// could not connect node".
bool arithParentConnect(envblock* envptr, XLONG* pcParent, XLONG* pcLink, XLONG* pcNew, semOptimizeInfo* pInfo);
// Comparison normalisation and join comparison separation, on a comparison
// whose operands the walks have simplified.
void arithNormalizeCompNode(XLONG* pcPred, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);
void arithColopsCompNode(XLONG* pcPred, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);
void arithCompExprs(XLONG* pcPred, XLONG* pcParent, XLONG* pcLink, semOptimizeInfo* pInfo);

// What the driver calls for those rewrites, in pass order. The table starts
// as the routines above; tests put their own routines in to watch the passes
// and put it back with semOptResetPasses.
struct semOptPasses_t {
  USER_WALK_FUN pfnArith;  // pass 2
  void (*pfnJoinToNested)(envblock*, XLONG*, XLONG*, MOB);
  void (*pfnNestedTableQuerys)(envblock*, XLONG*, NodeInfo_t**, MOB);
  XLONG* (*pfnPullOutFilters)(envblock*, XLONG*, MOB);
  bool (*pfnNestedUnionAll)(envblock*, XLONG*, MOB, semCSTNode_t*);  // pass 6, per block
  void (*pfnLinkedTables)(envblock*, XLONG*, XLONG*, MOB);           // pass 7, per block
  USER_WALK_FUN pfnPreds;                                             // pass 8
  USER_WALK_FUN pfnAvgSplit;                                          // pass 9
  USER_WALK_FUN pfnTpchQ1;                                            // pass 10, under bit 0x2000
};
extern semOptPasses_t x_semOptPasses;
void semOptResetPasses();
