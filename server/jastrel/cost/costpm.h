// What the predicate manager asks of the cost model while it creates a
// statement's manager (handed in by the caller as pmCostFns): the two
// functions that read the manager back. Only these two, so that neither side includes the other's
// internals.
#pragma once

#include <cstdint>

#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/util/envblock.h"

// The selectivity of the manager's predicate PredId, between 0 and 1,
// computed once (bit 0x01 of its cFlags).
double GetPredicateSelectivity(envblock* envptr, PREDMGR* PredMgr, PREDID PredId);
// The cost of evaluating pcExpr once on one row into *pstCost (zeroed
// first; sTabCount 2 for a join predicate).
void cosCostExpr(envblock* envptr, char* pcExpr, COST_t* pstCost, bool bIsJoin);
