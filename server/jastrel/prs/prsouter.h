// The old-style outer join: WHERE comparisons whose columns of the optional
// table are marked "(+)" become LEFT OUTER joins of the FROM list, with the
// unmarked conjuncts left in WHERE and a '*' select list spelled out table
// by table. Forms that cannot be placed unambiguously are refused with
// "0A000", object kind 6, code -64.
#pragma once

#include <cstdint>

#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// One conjunct of WHERE.
struct prsPredList {
  int64_t Type;      // 2187 or 1125 while it holds a marked column, else 0
  int64_t pcPred;    // the conjunct
  int64_t LeftTin;   // table of the unmarked columns, -1 while none
  int64_t RightTin;  // table of the marked columns, -1 while none
  prsPredList* pstNext;
};

// One FROM item, or a joined table built of entries.
struct prsTableList {
  int64_t Tins;  // table numbers covered
  int64_t aTins[16];
  int64_t* pTins;  // aTins, or an array of the rewrite's memory when Tins > 16
  int64_t Type;    // FROM item tag (129, 130, 131); 0 once consumed
  int64_t pcTabNode;
  prsTableList* pstNext;
};

// Rewrites the query block pcRoot in place; pcWith is the statement's WITH
// list (the table_ref list of its named subqueries) or 0. A block without
// a marked column in WHERE is left as it is. New nodes live in a memory
// object of the call heap until the request ends.
void TransformOuterJoinOp(envblock* envptr, int64_t pcRoot, int64_t pcWith);

bool prsHasOuterOp(envblock* envptr, int64_t pcExpr);
// The conjuncts of pcTree appended to pstPredList, in AND order; the AND
// tree is walked on the heap, however deep.
prsPredList* prsBuildPredList(envblock* envptr, int64_t pcTree, prsPredList* pstPredList, MOB Mob);
prsTableList* prsBuildTabList(envblock* envptr, int64_t pcFrom, prsTableList* pstTabList, MOB Mob);
void prsClassifyPreds(envblock* envptr, prsPredList* pstPredList, prsTableList* pstTabList, int64_t pcWith);
// Joins the tables of the classified marked predicates; new joined tables
// go to the head of the table list, which is returned.
prsTableList* prsJoinTables(envblock* envptr, prsPredList* pstPredList, prsTableList* pstTabList, parsecb* pcb);

// Table number of a column symbol, -1 when no FROM item has it.
int64_t prsResolveRef(envblock* envptr, const tnode* pstTnode, prsTableList* pstTabList, int64_t pcWith);
int64_t prsResolveTableRef(envblock* envptr, const char* pszName, const char* pszAuthId, prsTableList* pstTabList);
bool prsLookupColumn(envblock* envptr, int64_t pcTabNode, const char* pszColName, int64_t pcWith);
bool prsGetTabColumn(envblock* envptr, int64_t pcTabNode, const char* pszColName, int64_t pcWith);
bool prsGetSubqColumn(envblock* envptr, int64_t pcTabNode, const char* pszColName, int64_t pcWith);
bool prsIsAlltab(int64_t pcTable, const char* pszName);
bool TableHasTin(const prsTableList* pstTabList, int64_t Tin);

// Walk record of the classification (based links: the base, 0, first).
struct prsCheckInfo {
  char* pcCommonSpace;
  envblock* envptr;
  prsTableList* pstTabList;
  bool* pbOuterOp;  // a mark is expected
  prsPredList* pstPred;
  int64_t pcWith;
};
semWalkDir_t prsCheckOneTabRef(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo);
