// The steps of CREATE MATERIALIZED JOIN below the statement, for the
// statement unit and its tests. Not a public header.
#pragma once

#include <cstdint>

#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// Appends TabId to the aDepTabs[0..*pnDeps) when it is not there yet.
void ddlMatAddDep(int64_t* pnDeps, int64_t* aDepTabs, int64_t TabId);

// The merge joins of the plan, as ddlTravMatJoinPlan would list them.
int64_t ddlMatJoinCountMerges(const QEP_t* pstPlan);

// Walks the plan: a scan adds nothing; every merge join becomes one RPAIRS
// list (from Mob) with one pair per key predicate, appended to pJoins after
// its children's; each pair's tables go to the dependency list. A filter,
// an ON predicate, a cartesian or semi-join merge, or a list past nRoom
// gives "K0500" -20; a join column whose domain has no index "0A000" -64.
// A predicate that does not match its merge, or another node kind, fails a
// statement check (-213).
void ddlTravMatJoinPlan(envblock* env, QEP_t* pstPlan, optPlanInfo_t* pstInfo, int64_t* pnDeps, int64_t* aDepTabs,
                        MTJCOND* pJoins, uint32_t nRoom, MOB Mob);

// Builds the join index of the optimized plan: the join condition list in
// a work object on the session heap (freed before return), the dependency
// list into aDepTabs (room for the query's table instances), the engine
// call under the user's statement time limit. Returns the index id.
int64_t ddlGenMatJoinId(envblock* env, QEP_t* pstPlan, optPlanInfo_t* pstInfo, int64_t* pnDeps, int64_t* aDepTabs);
