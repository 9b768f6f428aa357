// What the driver calls inside the optimizer and the plan generator: the
// join-order optimizer, prefilters and the materialized-join planner
// (gen/optmatj.cpp); the emitter is gen/genemit.h's.
#pragma once

#include <cstdint>

#include "engine/rpu2/rpu.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// The join-order optimizer's state in the statement's memory object; it
// optimizes every sub-query first.
OptimizerInfo_t* InitOptimizer(envblock* env, optPlanInfo_t* pstPlanInfo, char* pcQuery);
// The plan of one query block, built in mob.
QEP_t* OptimizeQuery(envblock* env, OptimizerInfo_t* pstOptInfo, char* pcQuery, MOB mob);
// (optprefilter.cpp) Prefilters below pstQep (pcStmt its query block),
// bottom up, copies in Mob; true when anything below changed (then
// recosted). Nothing with PREFILTER (0x8) clear, nor for a plan below 0.1
// without 0x200.
bool OptPrefilter(envblock* env, MOB Mob, OptimizerInfo_t* pstOptInfo, char* pcStmt, QEP_t* pstQep);
// The materialized-join planner's memory object in *pMob: none without
// bUseMatJoins or for fewer than two tables; else from the call heap,
// (nTables + 14 p + 2) * 8 bytes growing by 88 p, p the statement's
// predicates. The join planner resets it after each candidate and frees it.
void MatJInitialize(envblock* env, OptimizerInfo_t* pstOptInfo, int64_t nTables, MOB* pMob);
// Tests look at each block's table array as its join order is chosen
// (null: nobody looks).
using optTableArrayHook = void (*)(TableInfo_t* astTables, int64_t nTables);
void optSetTableArrayHook(optTableArrayHook hook);
// The candidate plan with its top join (or a top filter's join) answered
// from a join index where one covers it: first a foreign key's index, then
// any the engine finds, each attempt over the plan as the last one left it.
// The attempt works in JndxMob; an accepted node and its record are in Mob.
// Never raises for an unsuitable plan, a missing or outdated index or a
// dearer result: the plan is then returned as it was.
QEP_t* BuildMatJPlan(envblock* env, QEP_t* pstPlan, OptimizerInfo_t* pstInfo, MOB Mob, MOB StaticMob, MOB JndxMob);
// One attempt over the join *ppstPlan: foreign-key indexes (bPkfkIndexes,
// the top join only) or any (the whole join tree). 1 when *ppstPlan was
// replaced, by a materialized join or a filter of the predicates the index
// cannot answer over one; accepted with bit 0x4000 of x_lJoinOptimizations
// and either x_UseJoinIndexes 2 or a strictly lower expected time.
int BuildMatJPlanJNode(envblock* env, QEP_t** ppstPlan, OptimizerInfo_t* pstInfo, MOB Mob, MOB StaticMob,
                       MOB JndxMob, bool bPkfkIndexes);
// The foreign-key join index that covers the one plain condition of pJoins
// (equality pairs by column number, left table as parent first), its
// covered pairs flagged and its sides' attributes set; 0 when none, when
// bUseFkJoins is 0 or the index is outdated. The constraint set is released
// on every path.
int64_t matFindFkJoins(envblock* env, OptimizerInfo_t* pstInfo, MTJCOND* pJoins);
