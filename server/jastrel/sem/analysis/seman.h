// Expression analysis: a parse expression into a typed expression of the
// semantic tree, with constant folding, and the rules other subsystems call
// (operand compatibility, assignability).
#pragma once

#include <cstdint>

#include "server/jastrel/sem/analysis/psmcall.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/chunk.h"

struct ddColumn;
struct ddlColDefault;

// Analyses the parse expression pcExpr (reached as semEXPR, links based on
// pstExprInfo->pcCommonSpace) and returns its result record, still on the
// result stack; sOrigType receives its type before the result is assigned
// to pColumn (a target or profile column, or null).
semResult_t* semProcessExpr(envblock* envptr, char* pcExpr, semExprInfo* pstExprInfo, ddColumn* pColumn,
                            WdbDataType* sOrigType);
// The two walks' callbacks: CASE conditions before the descent, one check
// per node kind after it. pstDataInfo is the semExprInfo.
semWalkDir_t semProcessCasePreds(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                 XLONG* pcLink, semOrder_t eMode, void* pstDataInfo);
semWalkDir_t semCheckExpr(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                          XLONG* pcLink, semOrder_t eMode, void* pstDataInfo);
// The two-operand check over the top two records (bSwitch: the left one on
// top); returns the node built, or the constant or wrapper that replaced it.
XLONG* semCheckBinaryFunction(const XLONG* pcNode, semExprInfo* pstExprInfo, bool bSwitch);
// A value of type right may be assigned to a target of type left.
bool semIsAssignmentCompatible(envblock* envptr, WdbDataType left, WdbDataType right);
// Checks and adjusts the result for the column: a NULL into a NOT NULL
// column with a default becomes the default, a profile column (sFlags 0x10)
// takes the common type and its default domain, a marker takes the type.
void semAssignResultToColumn(envblock* envptr, ddColumn* pColumn, semResult_t* pstExpr, semExprInfo* pstExprInfo,
                             MOB Mob);
// The column's default as a constant in Mob (null: the call heap), its
// record in pstDefaultResult; pstDefault null reads it from the catalog.
void semSetDefaultValue(envblock* envptr, MOB Mob, ddColumn* pColumn, semResult_t* pstDefaultResult,
                        const ddlColDefault* pstDefault);

// ---- Query blocks -------------------------------------------------------------
// A SELECT over named tables, the subject table of a data change, its FROM
// list, select list and column references, analysed into the semantic tree.
// Clauses whose analysis is not built yet raise "0A000" (-64) naming them.

struct sqlda;
struct ddColumnsOfTable;
struct semVSTNode_t;

// Turns the parse block pstParseTree->pcRoot into a semQUERY node of the
// semantic tree pstSemanticTree (relative links; pcRoot 0 before the first
// block). apProjProfile: the columns the result must match, null-ended, or
// null. pstSqlda: the descriptor of the statement's markers, or null.
// pstVarSymTab: a routine's variable list (semVSTNode_t), or for the first
// block of a derived table the enclosing statement's host-variable table, or
// null. pcParent: the enclosing block of a sub-query, or null.
XLONG* semPsmQuery(envblock* envptr, semTreeInfo* pstParseTree, ddColumn** apProjProfile, const sqlda* pstSqlda,
                   void* pstVarSymTab, XLONG* pcParent, semTreeInfo* pstSemanticTree);
// The block's first projection node (pcProjNode null) or the one after it.
XLONG* semGetNextProjNode(envblock* envptr, const XLONG* pcQuery, const XLONG* pcProjNode);

// Host-variable tables: nHostVars three-word semVARIABLE entries in Mob.
XLONG* semBuildVarTable(envblock* envptr, int64_t nHostVars, MOB Mob);
XLONG* semBuildHostVarTable(envblock* envptr, const sqlda* pstSqlda, int64_t nHostVars, MOB Mob);

// FROM list of the block pstExprInfo->pcQuery. SubjectTable: the subject
// table's key (table, location) of an INSERT ... SELECT, else null.
void semCheckFromList(envblock* envptr, semExprInfo* pstExprInfo, const int64_t* SubjectTable);
// A named table (pcTable a parse table_name; null for the outer-reference
// table) as a new table instance of pcQuery; returns the semTABLE node.
XLONG* semAddTable(envblock* envptr, semTreeInfo* pstSemanticTree, semTreeInfo* pstParseTree, const XLONG* pcTable,
                   XLONG* pcQuery, const int64_t* SubjectTable);
// A derived table or remote statement (pcTable a parse subq_table or
// remote_table) as a new table instance of pstExprInfo->pcQuery, of which
// only pcQuery and the two trees are read. A derived table's query is
// analysed as a statement of its own in the same memory object (sharing the
// statement's host-variable table); its column-name list renames its
// projection. Returns the semTABLE node.
XLONG* semAddSubqTable(envblock* envptr, XLONG* pcTable, semExprInfo* pstExprInfo, const int64_t* SubjectTable);
// The first column (pcName null) or the named one of a 'Q' or 'Z' table
// filled into pstColumn, or null when none has that name; a name two
// projected columns carry is ambiguous ("K0500").
ddColumn* semGetSubqColumn(envblock* envptr, ddColumn* pstColumn, XLONG* pcTable, const char* pcName);
// Registers the table's first column (flag 0x80) in the block's column list.
void semAddFirstColumnToCSL(envblock* envptr, XLONG* pcTable, XLONG* pcQuery, MOB Mob);
// The block's table that already exposes the name a new reference would.
XLONG* semExposedNameAlreadyExists(envblock* envptr, XLONG* pcQuery, const char* pszCorrName,
                                   const char* pszAuthId, const char* pszTableName);
// Joined tables. pcTable: a parse joined_table; ppcTables receives the TIN
// list standing for it (null when it is a FROM item itself). Its ON
// condition is checked (semCheckJoins, a walker callback with the join's
// check record) and ANDed into the block's WHERE.
void semCheckJoinedTable(envblock* envptr, const XLONG* pcTable, semExprInfo* pstExprInfo,
                         const int64_t* SubjectTable, XLONG** ppcTables);
void semCheckJoinedComponent(envblock* envptr, const XLONG* pcTableRef, semExprInfo* pstExprInfo,
                             const int64_t* SubjectTable, XLONG** ppcTables);
semWalkDir_t semCheckJoins(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                           XLONG* pcLink, semOrder_t eMode, void* pInfo);
// A meta table over the units of pcLeftTables (lKindOfJoin 2207: an inner
// grouping) in the block's and the statement's chains; returns its
// one-element TIN list.
XLONG* semAddMetaTable(envblock* envptr, semTreeInfo* pstSemanticTree, XLONG* pcQuery, XLONG* pcLeftTables,
                       XLONG* pcRightTables, XLONG lKindOfJoin);
// Sets word rpRef of every table of the list, nested meta tables' tables
// included, to pcMetaTable; nested meta tables link it as their enclosure.
void semUpdateMetatable(XLONG* pcQuery, XLONG* pcTableList, XLONG* pcMetaTable, XLONG rpRef);
// The kind a LEFT (2205) or FULL (2208) join of a FROM item takes: INNER
// (2207) when the block's WHERE rejects the rows its null-supplying sides
// would add; the WHERE's negations are pushed down first.
XLONG semCheckOuterIsInner(envblock* envptr, semExprInfo* pstExprInfo, XLONG lKindOfJoin, XLONG* pcLeftTables,
                           XLONG* pcRightTables);
// The parse condition rejects every row where the tables' columns are NULL.
bool TravForFilterOnTabs(envblock* envptr, XLONG* pcExpr, XLONG* pcTables);
// *pbFound: the column reference names a column of a table of the list.
void semTravTinList(envblock* envptr, bool* pbFound, tnode* pstTnode, XLONG* pcTabList);
// Optimizer directives of a block (the parse chain rpDirect) as join-order
// hints naming its tables' instance numbers; nTables: the block's
// semQUERY_nTins. A directive that does not resolve is dropped.
XLONG* semChkDir(envblock* envptr, const XLONG* rpDirect, int64_t nTables, XLONG* pcFrom, MOB Mob);
XLONG* semChkTables(envblock* envptr, const XLONG* rplist, int64_t nTables, XLONG* pcFrom, XLONG elipses, MOB Mob);
XLONG* semSrchTable(envblock* envptr, const XLONG* rplist, XLONG* pcFrom);
// Rewrites the EXISTS sub-queries of pcQuery that join its table with itself
// on a key and a NOT NULL column's <> into their grouped COUNT(DISTINCT)
// form; true when one was rewritten.
bool semOptSelfSemijoin(envblock* envptr, XLONG* pcQuery, MOB Mob);
// The block's table exposed under the name (qualified by pszAuthId when
// given), or null; semResolveOuterTable searches the enclosing blocks too.
XLONG* semResolveTableRef(envblock* envptr, const char* pszName, const char* pszAuthId, XLONG* pcQuery);
XLONG* semResolveOuterTable(envblock* envptr, const char* pszName, const char* pszAuthId, XLONG* pcQuery);

// Select list of the block pstExprInfo->pcQuery: its projection list,
// semQUERY_nProjFields and semQUERY_bDistinct.
void semChkProjlist(envblock* envptr, semExprInfo* pstExprInfo, ddColumn** apProjProfile);
// One projection node of the result record (not linked); pColumn the
// profile column or null.
XLONG* semBuildProjNode(envblock* envptr, const semResult_t* pstExpr, const char* pszHeading, MOB Mob,
                        ddColumn* pColumn, WdbDataType sOrigType);

// Column references. TabId: table number, location number. The result has
// pcExpr null when the column does not exist (or the name is not found).
void semPutColumnInCSL(envblock* envptr, const int64_t* TabId, XLONG stin, const char* ColName, XLONG* pcOuterRef,
                       XLONG* pcQuery, int64_t lFlag, MOB Mob, ddColumn* pCol, semResult_t* pstExpr);
void semResolveFieldRef(envblock* envptr, tnode* pcNode, XLONG* pcQuery, int64_t lFlag, MOB Mob,
                        semResult_t* pstResult);

// ---- Conditions and sub-queries -------------------------------------------------

// Deepest nesting of a search condition's ANDs, ORs, NOTs and predicates.
constexpr int64_t semMAX_CONDITION_DEPTH = 1000;

// Pushes negations of the parse condition pcExpr down to its predicates, in
// place; pcParent holds it: its tag (1029, 1125, 1193, 2187) or, for the top
// of a condition, the holder's slot (2, 3, 4, 10). New nodes go to Mob.
// Refuses a condition nested deeper than semMAX_CONDITION_DEPTH ("54001").
void NotsProcessing(envblock* envptr, XLONG* pcExpr, bool bInvert, XLONG* pcParent, XLONG eParentType,
                    int64_t iLinkNum, MOB Mob);
// Stores the address rpToNewNode in the parent's word for that kind.
void ConnectToParent(XLONG* pcParent, XLONG eParentType, XLONG rpToNewNode, int64_t iLinkNum);
// The block's WHERE (eWhichClause query_rpWhere) or HAVING condition, after
// the join conditions already there.
void semCheckWhereHaving(envblock* envptr, semExprInfo* pstExprInfo, XLONG eWhichClause);
// Ties the sub-query pstExprInfo->pcQuery to its parent block through its
// outer-reference table.
void semAddSubqOuterTable(envblock* envptr, semExprInfo* pstExprInfo);
// One select-list expression item (or IN-list value) as a projection node
// of the block, assigned to pOutput when given (not linked).
XLONG* semCheckProjectedField(envblock* envptr, const XLONG* pcNode, ddColumn* pOutput, const char* pszHeading,
                              int64_t sFieldNum, semExprInfo* pstExprInfo);

// ---- Target lists ------------------------------------------------------------
// An INSERT's or UPDATE's target columns: the statement's INTO list (on its
// outermost block), the profile its values are checked against (in the
// semantic MOB, null-ended) and the number of targets. pTableStar: the
// target table's pinned column list.

// Signed values, each kept once; created for as many values as are added.
struct utlUniqueSet {
  int64_t* alValues;
  int64_t nValues;
  int64_t nRoom;
};
utlUniqueSet* utlCreateUniqueSet(envblock* envptr, int64_t nValues);
// 1 when lValue was added, 0 when it was there.
int64_t utlAddToUniqueSet(envblock* envptr, utlUniqueSet* pSet, int64_t lValue);

// The SET list of an UPDATE or the column-name list of an INSERT, in
// statement order; an INSERT's other columns take their defaults or NULL
// (INTO flag 0x2), their projections the block's projection list.
int64_t semCheckSetClause(envblock* envptr, semTreeInfo* pstParseTree, semTreeInfo* pstSemanticTree,
                          ddColumnsOfTable* pTableStar, ddColumn*** papProjProfile);
// An INSERT without names: every column in order.
int64_t semCreateNamesList(envblock* envptr, semTreeInfo* pstParseTree, semTreeInfo* pstSemanticTree,
                           ddColumnsOfTable* pTableStar, ddColumn*** papProjProfile);
// INTO and projection nodes of the columns marked 'a' in acColIds (one byte
// per column): their defaults, or NULL of their type.
void semCreateDefaultLists(envblock* envptr, semTreeInfo* pstSemanticTree, const char* acColIds,
                           ddColumnsOfTable* pTableStar, XLONG** ppcFirstInto, XLONG** ppcLastInto,
                           XLONG** ppcFirstProj, XLONG** ppcLastProj);
// A column symbol for every SET column of the UPDATE block pcQuery, whose
// target is the semTABLE node pcTable.
void semAddIntoToCSL(envblock* envptr, XLONG op, const XLONG* pcTable, XLONG* pcQuery, MOB Mob);

// The INTO list of a routine's SELECT ... INTO: its variables (found in
// pstExprInfo->pVSL) in statement order, their type descriptors the profile.
int64_t semCheckIntoClause(envblock* envptr, semExprInfo* pstExprInfo, ddColumn*** papProjProfile);
// A further member of a union inside INSERT ... SELECT (pcQuery): its copy
// of the outermost block's default projections; the number of named
// columns, or the table's column count without a name list.
int64_t semCheckSetUnion(envblock* envptr, XLONG* pcQuery, semTreeInfo* pstParseTree, semTreeInfo* pstSemanticTree,
                         ddColumnsOfTable* pTableStar);

// ---- UNION ---------------------------------------------------------------------
// From the outermost block (the union's last member, analysed first).

// The union's profile, on the call heap, null-ended: one column per
// projection of the outermost block, typed by the caller's profile while it
// lasts (flags 0x21), else by the projection (0x31: type and name follow the
// members).
void semCreateUnionProfile(envblock* envptr, semTreeInfo* pstSemanticTree, ddColumn*** papProjProfile);
// Analyses the other members against the profile and returns the top union
// node (UNION 303 over each group a UNION collects, UNION ALL 333 over the
// parts above them); a member table entry 0 is the outermost block.
XLONG* semCheckUnionExpr(envblock* envptr, semTreeInfo* pstParseTree, ddColumn** apProjProfile, const sqlda* pstSqlda,
                         void* pstVarSymTab, semTreeInfo* pstSemanticTree);
// The outermost block's projections take the profile's types, domains and
// names; a constant of another type is wrapped as an expression of it.
void semSetUnionProjType(envblock* envptr, semTreeInfo* pstSemanticTree, ddColumn** apProjProfile);

// ---- Grouping, ordering, sampling and aggregates ---------------------------------

// Aggregate codes (the statistical ones are numbered between them).
constexpr XLONG semCOUNTFUN = 2, semMAXFUN = 3, semMINFUN = 4, semSUMFUN = 5, semAVGFUN = 6, semONEOFFUN = 20,
                semCOUNTALLFUN = 21, semCNTDSTNCTFUN = 22, semSUMDSTNCTFUN = 23, semAVGDSTNCTFUN = 24;
// Sample node of WITH SAMPLE OF (tag 1041) and FETCH FIRST (2139): count n,
// factor m of IN m (0 without).
constexpr XLONG semSAMPLE_tag = 0, semSAMPLE_num = 1, semSAMPLE_den = 2, semSAMPLE_Size = 3;

// Positions of the grouped select-list columns, ascending, each once.
struct semGroupedField {
  int64_t sFieldNo;
  semGroupedField* pstNext;
};
// A GROUP BY (grpord 0) or ORDER BY (1) clause of the block as its list of
// semGROUPBY nodes; GROUP BY adds its positions to *ppstGroupedFields.
XLONG* semChkGrpOdr(envblock* envptr, const XLONG* rpClause, XLONG* rpSelectList, XLONG* pcQuery, MOB Mob,
                    int64_t grpord, semGroupedField** ppstGroupedFields);
semGroupedField* semGroupByFieldNo(envblock* envptr, semGroupedField* pstGroupedFields, int64_t sFieldNo, MOB Mob);
// The grouping rules over the select list and over the HAVING condition.
void semCheckProjForGroupby(envblock* envptr, XLONG* pcQuery, semGroupedField* pstGroupedFields);
void semCheckHavingForGroupby(envblock* envptr, XLONG* pcQuery);
// A projection expression holding a window function.
bool semProjHasOlapWindow(envblock* envptr, const XLONG* pcProj);
// The sample node of a WITH SAMPLE OF or FETCH FIRST parse clause.
XLONG* semChkSample(envblock* envptr, const XLONG* rpClause, XLONG* pcQuery, MOB Mob);
// The block's symbol of the aggregate (reused when the block has an equal
// one), new ones at the head of the statement's list.
XLONG* semInsertAggSym(envblock* envptr, XLONG functype, WdbDataType rtype, semResult_t* pstExpr, XLONG* pcQuery,
                       MOB Mob);
// Result types of SUM and AVG over an argument type.
WdbDataType semSumType(WdbDataType t);
WdbDataType semAvgType(WdbDataType t);
// The checks of an aggregate (sel_fun) and a window function (window_expr)
// node; the result is left on the stack.
void semCheckAggregate(const XLONG* pcNode, semExprInfo* pstExprInfo);
void semFakeAggOfConst(envblock* envptr, semResult_t* pstExpr, semExprInfo* pstExprInfo, XLONG sop,
                       WdbDataType srtype);
void semCheckWindow(const XLONG* pcNode, semExprInfo* pstExprInfo, semNodeType_t eParent);

// ---- Domain queries ----------------------------------------------------------

// SELECT DOMAIN VALUES, COUNT, MIN or MAX of the parse statement pcRoot
// (tag 2079): the domain looked up by its upper-cased name, its USAGE right
// checked unless sysman (the request's saved value) or security is off, and
// a one-column block over the pseudo table "_$" built as the statement's
// outermost block. The request's sysman is 1 on return.
XLONG* semDomainQuery(envblock* envptr, XLONG* pcRoot, semTreeInfo* pstSemanticTree, int64_t sysman);

// ---- Privilege checks ----------------------------------------------------------
// Rights are the dictionary's masks (ddPRIV_*); object kinds semDBObjectTypes.

// The current user holds one of the rights lPrivType on the table lTableId of
// the current database (sObjectType semTableObj) or on its column sColumnSeq
// (semColumnObj; 0 any column): as its schema's owner, as authorization 1,
// through the schema's records (OWNER or a right asked), for a column through
// the table's, then through the object's own; PUBLIC's records count for
// everyone. Raises "90400" or "70400" when the table or its schema is missing.
bool semFindPriv(envblock* envptr, int64_t lPrivType, int64_t sObjectType, int64_t lTableId, int64_t sColumnSeq);
// The right on a data change's target (else on each target column), then
// SELECT on every table and column the analysed statement reads; "54500"
// (-91) at the first refusal. sysman is 1 while it runs and restored after.
void semCheckPrivileges(envblock* envptr, semTreeInfo* pstSemanticTree);
// The walker callback of the read check; pInfo is the request context.
semWalkDir_t semCheckQueryPrivs(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                XLONG* pcLink, semOrder_t eMode, void* pInfo);
// The authorization holds DBA.
bool semIsDBAUser(envblock* envptr, int64_t lAuthId);

// ---- The semantic phase entry ----------------------------------------------------

// The partition identifier of a statement on a remote table.
constexpr int64_t semREMOTE_PARTITION = 0x7ffffffffffffffe;

// The statement of the first chunk of Chunkmgr analysed into its semantic
// tree, in *pMob. sFlags: 1 rewrite, 2 allow host variables and skip the
// partition check, 4 the tree as built (neither compacted nor matched).
// The compacted root, or the analysed block. -10 when there is no chunk.
char* semQuery(envblock* envptr, CHUNK Chunkmgr, char* psnProjNames, int64_t sFlags, MOB* pMob,
               const sqlda* pstSqlda);
// The fixed steps of one statement tree; sysman is the same afterwards on
// every path. The analysed block.
XLONG* semBuildIntermediateTree(envblock* envptr, semTreeInfo* pstParseTree, int64_t sFlags, const sqlda* pstSqlda,
                                semTreeInfo* pstSemanticTree, void* pstVarSymTab);
// The partition identifier of a data change's target: 0 for a table, the
// remote marker, or the partition view's.
int64_t semCheckPartitionView(envblock* envptr, XLONG* pcRoot);

// ---- Stored routines -------------------------------------------------------------
// A routine's parse chunks (header, then one chunk per statement) analysed
// into two files in the engine thread's private folder, named after the
// parse source ("inmemory" for one in memory): "<name>.sem", a chunk file
// whose first chunk is the routine's block count (8 bytes) and then one
// chunk per statement, and "<name>.vst", the variable and exception arrays.
// The header registers the routine in the catalog before its body is
// analysed: the caller runs this inside the statement's transaction, so a
// failing routine's rows go with its rollback.

struct SemanHdr;
struct semVSTNode_t;
struct semEXTNode_t;

// Records of the "vst" file, native 64-bit words in slot order.
struct semVST_t {
  int64_t ltype;
  int64_t lScope;  // declaring block
  int64_t lOffset;  // slot
};
static_assert(sizeof(semVST_t) == 24);
struct semEXT_t {
  int64_t stype;
  int64_t sindex;
  int64_t lOffset;
  int64_t labelnum;
  char sqlstate[8];  // 6 characters, 2 bytes of zero padding
  int64_t sflag;
};
static_assert(sizeof(semEXT_t) == 48);

// Analyses every chunk of ParseChunkmgr and returns the semantic chunk
// source through pSemanticChunkmgr (its writing ended); 0. Each statement's
// SQL error is collected (and traced under bit 0x8000) and the next one
// analysed; when any failed, "39100" (kind routine) and -169 "Error: Unable
// to compile routine" are raised and no source is returned. Other
// exceptions pass on.
int64_t semSemanticChk(envblock* envptr, CHUNK ParseChunkmgr, CHUNK* pSemanticChunkmgr);
// Writes "<acFileName>.vst" (8 characters of the name) from the newest
// entries of both tables: 1, or 213 when the file cannot be created (the
// request's error -213, errvl1 the path).
int64_t semCreateVST(envblock* envptr, const char* acFileName, semVSTNode_t* VarSymTab_Link,
                     semEXTNode_t* ExceptTab_Link);
// Trigger header (tag 2080, links based on pcBase): refused for an ordinary
// user ("54500", -91), registers the routine "_<name>" in the trigger's
// schema (the current SQL id when unqualified), finds its table there
// ("90400", -28), refuses a WHEN clause (-64), writes the 48-byte record
// {chunktype, routine id, 0, 0, 0, 0} as the chunk; sRtype -1, TrigId set.
void semChkTriggerHdr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG chunktype,
                      XLONG* pshFlag, MOB Blobmgr);
