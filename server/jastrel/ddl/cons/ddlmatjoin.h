// The steps of CREATE MATERIALIZED JOIN below the statement, for the
// statement unit and its tests. Not a public header.
#pragma once

#include <cstdint>

#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// The join's upper-cased name and schema (the user's current one when the
// statement names none), in buffers of 129.
struct ddlMatName {
  char schema[129];
  char name[129];
};
// The root node of the statement's chunk (the reading begun again).
const int64_t* ddlMatStatementRoot(envblock* env, CHUNK chunks);
ddlMatName ddlMatNameOf(envblock* env, const int64_t* nameNode);
// Adds the condition (Message 6, ids 0) and raises code with text.
[[noreturn]] void ddlMatRefuse(envblock* env, const char* state, int64_t code, const char* text);
// The schema's id once the user's right on it is checked ("42502" -91);
// an existing name in it gives "63401" -18.
int64_t ddlMatJoinChkCatalog(envblock* env, ddlMatName& m);
// Query 450 for the join, then 455 for each table in list order.
void ddlMatJoinInsCatalog(envblock* env, int64_t SchemaId, char* acMatName, int64_t nDeps, const int64_t* aDepTabs,
                          int64_t JoinId);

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
