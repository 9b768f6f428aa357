// What the driver calls inside the optimizer and the plan generator: the
// join-order optimizer, prefilters and the materialized-join planner (the
// optimizer's testing library stands in for the last until it lands); the emitter is
// gen/genemit.h's.
#pragma once

#include <cstdint>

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
// The materialized-join planner's memory object, or none in *pMob.
void MatJInitialize(envblock* env, OptimizerInfo_t* pstOptInfo, int64_t nTables, MOB* pMob);
