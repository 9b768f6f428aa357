// Emitters the plan generator does not have yet, each answering the SQL
// error -64 ("0A000") naming what is missing; and the optimizer's analyses
// not built yet, each answering "no change". Each goes with the issue that
// builds it.
#include <cstdio>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optint.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

void optNotBuilt(envblock* env, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "plan generation of %s is not built yet", what);
  diagAddCond(env, "0A000", 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}

// S16o.
int64_t expEmitBoolExpr(envblock* env, MOB, optQepSeg_t*, char*, char**) { optNotBuilt(env, "boolean expressions"); }
int64_t psmGetPredExprSize(envblock* env, char*) { optNotBuilt(env, "boolean expressions"); }

// S16n.
int64_t EmitNmatJoin(envblock* env, optPlanInfo_t*, JndxInfo_t*, int64_t, QEP_t**) {
  optNotBuilt(env, "materialized joins");
}

// What the merge builder and the driver call of the join analyses and
// prefilters. Q14a: no star join, no semijoin, nothing cascades, no
// prefilter (a plan without one is sound).
void IsMergeStar(envblock*, QEP_t*, QEP_t*, PREDID*, int64_t, OptimizerInfo_t*, MergeInfo_t*, bool) {}
bool IsMergeSemi(envblock*, JoinPlan*, QEP_t**, OptimizerInfo_t*, bool, bool) { return false; }
bool CascadeSemijoins(envblock*, QEP_t**, OptimizerInfo_t*) { return false; }
bool OptPrefilter(envblock*, MOB, OptimizerInfo_t*, char*, QEP_t*) { return false; }
bool OptAddPrefilter(envblock*, MOB, OptimizerInfo_t*, QEP_t*, int64_t) { return false; }
// Q14a: no join filter is placed, no post-group semijoin is found.
bool OptPlaceJoinFilter(envblock*, MOB, QEP_t**, OptimizerInfo_t*) { return false; }
void FindPostGroupSemiJoins(envblock*, OptimizerInfo_t*, TIN, TIN*, int64_t*, TIN*, PREDID*, int64_t, PREDID*, int64_t,
                            PREDID*, int64_t, PREDID*, int64_t* pnSemiJoins, char*) {
  *pnSemiJoins = 0;
}
QEP_t* AddPostGroupSemiJoins(envblock*, MOB, OptimizerInfo_t*, QEP_t* pstQEP, int64_t, TIN*, PREDID*) { return pstQEP; }
