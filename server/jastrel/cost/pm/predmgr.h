// The predicate manager of one statement: every conjunct of every WHERE, ON
// and HAVING clause (sub-queries and nested tables included) as one
// classified predicate, ordered into one list with position tables, so that
// the restrictions of a table, the joins of a table pair and the post-join
// and group restrictions of a query block are a direct look-up. It also
// keeps duplicate rings, column equivalence rings from inner equi-joins, and
// the covered state plan building moves between uncovered (the predicate's
// PREDID), covered by the candidate being built (-2) and covered for good
// (-1).
//
// Everything lives in one memory object and the call heap of the request and
// is never freed one piece at a time; nothing is shared between requests and
// no lock is taken. Internal inconsistencies are assertions; user-visible
// refusals raise the SQL-layer error exception with a condition.
#pragma once

#include <cstdint>

#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

enum ePredClass : int32_t {
  RESTRICTION = 0,     // one table instance, applied at that table
  EQUI_JOIN = 1,       // a column of one instance equal to a column of another
  NON_EQUI_JOIN = 2,   // a comparison whose sides each reach one of two instances
  JOIN_RESTRICT = 3,   // waits for a join (or its outer join): post-join
  GROUP_RESTRICT = 4,  // HAVING, applied after grouping
  SEMI_JOIN = 5,       // never assigned here
};

// Kinds of join of a comparison (semPREDEXPR_kindOfJoin, JoinOnPred).
constexpr int64_t pmLEFTMATCH = 2203, pmLEFTJOIN = 2205, pmINNERJOIN = 2207, pmFULLJOIN = 2208;

// The uncovered flag of the queries' cFlags argument.
constexpr uint8_t pmUNCOVERED = 0x01;
// Bit of semPredicate::cFlags: dSel has been computed and is reused.
constexpr uint8_t pmAPPLIED = 0x01;
// Bit of colinfo::cFlags: the member is not its ring's tail.
constexpr uint8_t pmNOT_TAIL = 0x02;
// nPosition of an empty run. Positions and counts are 32-bit: a statement
// may hold any number of predicates; emptiness is read from nCount.
constexpr uint32_t pmEMPTY_POSITION = 0x7fff;

// Where one run lies in the ordered list.
struct stPositionInfo {
  uint32_t nPosition;  // pmEMPTY_POSITION while nCount is 0
  uint32_t nCount;
};

struct semPredicate {
  char* pcExpr;  // one conjunct in the compacted tree
  double dSel;
  ePredClass eClass;
  CSN hiCol;  // column through which hiTin was first reached; -1
  CSN loCol;  // the same for loTin when two or more instances; -1
  TIN hiTin;
  TIN loTin;  // -1 for one instance
  PREDID location;  // position in aAllPreds
  COST_t predCost;
  uint8_t cFlags;
  QSN qsn;
  int64_t eTypeOfJoin;  // joins: the comparison's kind of join; else 0
  int64_t eOp;          // joins: comparison code 5..10; else 0
  int64_t nPredTins;
  int64_t nSubqueries;
  TIN* pTinList;        // the manager's memory object
  QSN* pSubqueryList;   // the manager's memory object; null when nSubqueries is 0
  int32_t bHaving;
  int64_t JoinOnPred;   // kind of the join whose ON clause holds it; 0
};
using stPredicate = semPredicate;

// One column's place in its equivalence ring.
struct colinfo {
  CSN nextEquivCol;  // itself when alone
  uint8_t cFlags;    // pmNOT_TAIL on every member but one
};

// One equivalence class; the record is allocated with room for all nCols
// columns (aCols continues past its three declared slots).
struct pmEquivClass {
  pmEquivClass* pstNext;
  CSN nCols;
  CSN aCols[3];
};
using stEquivClass = pmEquivClass;

// The manager record; PREDMGR* is its handle.
struct PREDMGR {
  semCST_t* aColSymTab;  // not owned
  semPredicate* aPredInfoTable;  // NumPreds records, by PREDID
  colinfo* aColConnTable;        // maxCSN entries
  PREDID* aAllPreds;             // the ordered list
  int64_t* aUncoveredPreds;      // per position: PREDID, -1 or -2
  PREDID* aDuplicatePreds;       // per PREDID: next of its duplicate ring
  PREDID NumPreds;
  PREDID lastRestrictionPred;  // restrictions: [0, lastRestrictionPred)
  PREDID lastJoinPred;         // joins: [lastRestrictionPred, lastJoinPred)
  PREDID lastPostJoinRestr;    // post-join: [lastJoinPred, lastPostJoinRestr); group: to NumPreds
  CSN maxCSN;
  TIN maxTIN;
  envblock* envptr;
  QSN nSubQueries;
  stPositionInfo* astRestrictions;  // maxTIN entries
  stPositionInfo* astJoins;         // maxTIN * (maxTIN - 1) / 2 entries, by GetIndex
  MOB mob;
  uint8_t* aMarks;       // classification scratch: maxTIN marks
  QSN* aSubqueryWork;    // classification scratch: nSubQueries entries
};
using predicate_manager = PREDMGR;

// ---- Creation ----------------------------------------------------------------------

// What creation asks of the cost model (cost/costpm.h's two functions, which
// read the manager back): handed in by the caller, so that the manager
// links nothing above it.
struct pmCostFns {
  double (*selectivity)(envblock* env, PREDMGR* pm, PREDID id);         // GetPredicateSelectivity
  void (*costExpr)(envblock* env, char* pcExpr, COST_t* cost, bool join);  // cosCostExpr
};

// Collects, classifies, sorts and indexes every predicate of the statement
// whose root query node is pcQuery (compacted, relative links); dumps the
// manager under trace bit 0x800. Raises -64 ("0A000") for an outer join's
// ON condition that compares its tables other than by a join comparison,
// -213 ("0A000") for a predicate whose query block cannot be found. Each
// predicate's selectivity and cost come from cost.
PREDMGR* CreatePredMgr(envblock* env, char* pcQuery, semCST_t* astColSymTab, optAST_t* astAggTab, semQST_t* astSQT,
                       int64_t nSubqueries, int64_t nTables, int64_t nColumns, const pmCostFns& cost);

// ---- Queries (0 for a null handle) ---------------------------------------------------
// The out pointers point into aUncoveredPreds with pmUNCOVERED in cFlags,
// into aAllPreds otherwise.

PREDID pmGetNumPreds(const PREDMGR* pm);
semCST_t* pmGetCST(const PREDMGR* pm, CSN csn);
semPredicate* pmGetPredicate(const PREDMGR* pm, PREDID id);
PREDID GetAllPredicates(PREDMGR* pm, int64_t** ppPreds, uint8_t cFlags);
PREDID GetAllRestrictions(PREDMGR* pm, int64_t** ppPreds, uint8_t cFlags);
// The run of the table's restrictions; 0 when it has none.
int64_t GetRestrictionsOnTab(PREDMGR* pm, TIN tin, int64_t** ppPreds, uint8_t cFlags);
// The restrictions of the column's table whose hiCol is csn.
int64_t GetRestrictionsOnCol(PREDMGR* pm, CSN csn, int64_t** ppPreds, uint8_t cFlags);
// Copies into aOut (room for NumPreds) the join predicates of the block.
int64_t GetJoinsInQuery(PREDMGR* pm, PREDID* aOut, QSN qsn);
// Post-join restrictions of the block; with pmUNCOVERED only uncovered ones.
int64_t GetPostJoinsInQuery(PREDMGR* pm, PREDID* aOut, QSN qsn, uint8_t cFlags);
// Group restrictions of the block; with pmUNCOVERED only uncovered ones.
int64_t GetGroupRestrInQuery(PREDMGR* pm, PREDID* aOut, QSN qsn, uint8_t cFlags);
// Join predicates between two instances; 0 for the same instance twice.
int64_t GetNumberOfJoins(PREDMGR* pm, TIN t1, TIN t2);
int64_t Get_Tab1_Tab2_Joins(PREDMGR* pm, TIN t1, TIN t2, int64_t** ppPreds, uint8_t cFlags);
// Joins between t1 and the table of csn whose column on that table is csn.
int64_t Get_Tab1_ColOfTab2_Joins(envblock* env, PREDMGR* pm, TIN t1, CSN csn, int64_t** ppPreds, uint8_t cFlags);
void GetJoinOp(PREDMGR* pm, const PREDID* aJoins, int64_t n, int64_t* aOps);
// The predicate's other column: hiCol when csn is its loCol, else loCol.
CSN GetJoinCol(PREDMGR* pm, PREDID id, CSN csn);
// Slot of the unordered pair (t1, t2), t1 != t2, among n instances; both
// below n (asserted).
int64_t GetIndex(TIN t1, TIN t2, TIN n);

// ---- Covered state (by each predicate's location) -------------------------------------
void SetCovered(PREDMGR* pm, int64_t n, const PREDID* aPreds, bool bCovered);
void FixCoveredInComponent(PREDMGR* pm);       // every -2 becomes -1
void RestoreCoveredInComponent(PREDMGR* pm);   // every -2 becomes uncovered

// ---- Column equivalence ----------------------------------------------------------------
// Splices the rings of the two columns; nothing when already equivalent.
void AddColumnEquivalence(PREDMGR* pm, CSN csn1, CSN csn2);
// The classes of two or more columns, in a new memory object of the call
// heap; *ppList is written only when there is one.
int64_t GetEquivClasses(envblock* env, PREDMGR* pm, pmEquivClass** ppList);

// ---- Dumps (trace; nothing while xSuppressTrace is set) ----------------------------------
void DumpPredMgr(envblock* env, PREDMGR* pm);
void DumpPredIds(envblock* env, const int64_t* aIds, int64_t n);

// ---- Classification ---------------------------------------------------------------------

// The walk state of one classification.
struct pmPredInfo {
  envblock* envptr;
  CSN LoCol;
  CSN HiCol;
  TIN nTablesUsed;
  int64_t shNumComparisons;
  uint8_t* aTablesUsed;  // 'u' per marked instance
  const semCST_t* aColSymTab;
  const optAST_t* aAggTab;   // null for operand walks
  const semQST_t* aSubQTab;  // null for operand walks
  QSN* pSubqueryList;
  int64_t shNumSubqueries;
  TIN LoTin;
  TIN HiTin;
  int64_t shTableRefs;
  int32_t bNoTabCaseExpr;
  int32_t bInCaseExpr;
  CSN FirstCol;
  int64_t JoinOnPred;
  TIN nTins;   // entries of aTablesUsed
  CSN nCsns;  // entries of aColSymTab; 0 for operand walks
};
using stPredicateInfo = pmPredInfo;

// Fills and classifies one predicate of the table.
void ClassifyPredicate(envblock* env, PREDMGR* pm, PREDID id, semCST_t* aColSymTab, int64_t nTables,
                       optAST_t* aAggTab, semQST_t* aSubQTab, int64_t nSubqueries, char* pcQuery);
// Resets the state over the caller's zeroed marks (nTables bytes); the
// sub-query list comes from the call heap (none when nSubqueries is 0).
void InitPredicateInfo(envblock* env, pmPredInfo* st, uint8_t* aMarks, int64_t nTables, const semCST_t* aColSymTab,
                       const optAST_t* aAggTab, const semQST_t* aSubQTab, int64_t nSubqueries);
// The walk callback of a classification (info a pmPredInfo).
semWalkDir_t ClassPred(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                       semOrder_t eMode, void* pInfo);
