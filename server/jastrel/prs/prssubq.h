// Tests over finished parse trees (links are addresses): does an expression
// or a select list hold a window expression, does an expression hold an
// aggregate. The grammar refuses misplaced aggregates and window functions
// with them.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"

// False for no expression.
bool ExprHasWindowExpr(envblock* envptr, int64_t ExprNode);
// ProjNode is a select_item node; '*' holds none.
bool ProjHasWindowExpr(envblock* envptr, int64_t ProjNode);
bool ExprHasSelFun(envblock* envptr, int64_t ExprNode);

// Rewrites the select list of the EXISTS subquery rpSubQuery in place: '*'
// becomes a single NULL, the list is cut after its first item. A GROUP BY
// on anything but columns and small constants leaves it unchanged.
void TransformExists(envblock* envptr, int64_t rpSubQuery);

// The predicate that replaces a quantified or IN comparison of rpLeftExpr
// with rpSubQuery (IN arrives as 5/ANY, NOT IN as 8/ALL): the comparison
// moves into the subquery, which is asked with EXISTS or NOT EXISTS. New
// nodes live in a memory object of the call heap until the request ends.
// Raises "0A000"/-71 for '*', more than one select item, or an aggregate
// in rpLeftExpr.
int64_t TransformSubquery(envblock* envptr, int64_t rpLeftExpr, int64_t rpSubQuery, int64_t lOperation,
                          int64_t lQuantifier);

// Walk records (based links: the base, 0, comes first) and callbacks.
struct prsAggCount {
  int64_t base;
  int64_t nAggregates;
  int64_t nCounts;  // COUNT, or an aggregate without argument
};
struct prsOuterFlags {
  int64_t base;
  envblock* envptr;
  int64_t flags;  // typesymb bits set on every column
  int64_t nColumns;
};
semWalkDir_t prsFindAggregates(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                               XLONG* pcLink, semOrder_t eMode, void* pInfo);
semWalkDir_t prsFlagOuters(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                           semOrder_t eMode, void* pInfo);
