// The cost model: for every node of an optimizer plan tree the expected
// time of the node with everything below it and the rows it delivers (its
// COST_t, cached while bCosted is set); the selectivity of restrictions,
// ranges, IN lists, patterns and join predicates from the columns'
// statistics; the statistics themselves and the table sizes the dictionary
// caches; and whether a column is unique by its table's declared keys.
//
// Rows are single precision and times double, mixed exactly as the formulas
// below say (the library is built without contraction of multiply-adds):
// a product of a count with a time constant is formed in single precision
// and widened before it is added to a time. A page is 131072 rows; lPages(r)
// is the integer part of r / 131072 in single precision, plus 1. Row counts
// are capped at 2^48.
//
// Everything runs on the request's thread; the only shared state written is
// lCard and lPages of a cached table description (relaxed atomic stores and
// loads, so that two requests refreshing one description do not race).
// Every description and statistics record looked up is unpinned at once,
// also when an exception passes.
#pragma once

#include <cstdint>

#include "server/jastrel/cost/costpm.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/util/envblock.h"

struct EngApiCA;
struct ddServices;
struct stColStats;

// ---- Constants ---------------------------------------------------------------------
constexpr int64_t costPAGE_ROWS = 131072;
constexpr float costROW_CAP = 281474976710656.0f;  // 2^48
constexpr float costTAU = 0.001f;                  // the time unit
// Default selectivities.
constexpr double costSEL_VALUE = 1.0 / 24;   // a value of a column without statistics
constexpr double costSEL_NULL = 1.0 / 12;    // NULLs of a column without statistics
constexpr double costSEL_RANGE = 1.0 / 6;    // a range comparison, an open range
constexpr double costSEL_BOUNDS = 1.0 / 36;  // a range of two different bounds
constexpr double costSEL_EXISTS = 1.0 / 3;
constexpr double costSEL_PATTERN = 0.2;

// lPages of a row count.
int64_t costPages(float fRows);
// One page's time through a join result per page: lPages(r) x 11 tau.
float MapTime(float fRows);

// ---- Plan nodes --------------------------------------------------------------------
// Costs the node once (nothing while bCosted is set): the kind's function
// (children first when their bCosted is clear), then bCosted, and rows
// raised to 1.0. Kinds 0, INTERSECT and DIFFRNCE are never built: an
// assertion, the profile left as it is. A table without description raises
// the data exception "bad table id in costing table scan" ("... remote
// table" for a remote one).
void CostPlan(envblock* envptr, PREDMGR* Predmgr, semQST_t* astSQT, QEP_t* pstQep);

// The join step: adds the join's time to pstCost->dExpectedTime (which holds
// the inputs' times), sets pstCost->fRows and sTabCount and pstInfo->fRows.
// Either input may be null; its rows are then the ones passed and it counts
// as one table.
void CostJoinNode(envblock* envptr, COST_t* pstCost, PREDMGR* PredMgr, QEP_t* pstOuterQep, float fRowsOuter,
                  QEP_t* pstInnerQep, float fRowsInner, MergeInfo_t* pstInfo);

// The selectivities of a key list: *pdSel their product, *pdSelFirst the
// first key's (both 1.0 without keys); *pdTime (when given) gains the
// evaluation times of the keys after the first. Negative entries are skipped.
void CostCalcSel(envblock* envptr, PREDMGR* PredMgr, double* pdSel, double* pdSelFirst, double* pdTime,
                 const PREDID* aPreds, int64_t nPreds);

// Applies the predicates to fRows rows into pCost (rows, time); true when
// one of them has sub-queries (their plans are recosted for the rows).
bool CostFilterRowsAndSubQueries(envblock* envptr, PREDMGR* PredMgr, semQST_t* astSQT, COST_t* pCost,
                                 const PREDID* aPreds, int64_t nPreds, float fRows);
// One predicate's step: its sub-query plans recosted for pCost->fRows outer
// rows, the rows it lets through (an EXISTS or NOT EXISTS from its plan's
// rows, setting its dSel), its time added.
bool CostRowsAndRecostSubqsInPred(envblock* envptr, PREDMGR* PredMgr, semQST_t* astSQT, PREDID Pid, COST_t* pCost);
// The time of evaluating the predicate on fRows rows: its sub-query plans'
// times plus lPages(fRows) x its evaluation time.
double CostFilterPred(envblock* envptr, PREDMGR* PredMgr, semQST_t* astSQT, PREDID Pid, float fRows);

// ---- Selectivity -------------------------------------------------------------------
// The selectivity of a restriction (any boolean expression of the compacted
// tree; null is an internal error answering 1.0). astColSymTab may be null:
// values then count 1/24, NULLs 1/12, single-value ranges 1/24.
double GetSelectivityOfRestr(envblock* envptr, semCST_t* astColSymTab, char* pcExpr);
double GetSelectivityOfRange(envblock* envptr, semCST_t* astColSymTab, char* pcRange);
// The smallest value (bNullSel: NULL) selectivity of the expression's
// columns; 1.0 for an expression without columns with statistics.
double GetSelectivityOfExpr(envblock* envptr, semCST_t* astColSymTab, char* pcExpr, bool bNullSel);

// ---- Uniqueness --------------------------------------------------------------------
// 1 when the column alone is the key of an enabled primary or unique key of
// its table, else 0 (a column of an unindexed domain at once); cached in the
// symbol's UniqueCol for the statement. No column is scanned and no catalog
// query runs: the keys and their enabled state come from the dictionary's
// key set of the table.
int64_t CheckUniqueCSN(envblock* envptr, semCST_t* astColSymTab, CSN Csn);
// A stored column unique by CheckUniqueCSN and declared NOT NULL.
bool optColIsUniqueForGrp(envblock* envptr, semCST_t* astColSymTab, CSN sCsn);

// ---- The remote tables (exec/qep/rmt.h, above this library) -----------------------
// What the cost model and the optimizer ask of the remote-table layer: a
// remote table's estimated rows (the cost model, when the cached
// description's row count is 0) and the server type of a remote
// connection (the optimizer's remote-table node). The program's start-up
// fills the table (api/start.cpp); tests fill it with their doubles. The
// defaults raise "<entry> not set up".
struct costRemoteServices {
  uint64_t (*rmtSizeTable)(envblock* env, RemoteLinkInfo_t* pstRemote);
  int64_t (*rmtConnect)(envblock* env, EngApiCA* ca, int64_t connId);
};
// Kept by address, every entry set; null restores the defaults.
void costSetRemoteServices(const costRemoteServices* services);
const costRemoteServices& costRemote();
const costRemoteServices& costDefaultRemoteServices();

// ---- What the dictionary calls (opt/opt.h declares GetColStats, SizeTable,
// IsTableSystem) --------------------------------------------------------------------
// Sets the three entries of a dictionary service table to this library's.
void costFillDdServices(ddServices* pstServices);
