// The query optimizer proper, not built yet: plan generation of a statement
// answers "0A000" -64 naming what is missing. Programs link this library;
// tests link the optimizer's double (testing/optfake.cpp) in its place.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/optint.h"

// Q13b.
OptimizerInfo_t* InitOptimizer(envblock* env, optPlanInfo_t*, char*) { optNotBuilt(env, "query optimization"); }
QEP_t* OptimizeQuery(envblock* env, OptimizerInfo_t*, char*, MOB) { optNotBuilt(env, "query optimization"); }
// Q14c.
QEP_t* OptimizeUnion(envblock* env, optPlanInfo_t*, char*, char*) { optNotBuilt(env, "UNION optimization"); }
QEP_t* OptimizeInsert(envblock* env, optPlanInfo_t*, char*) { optNotBuilt(env, "INSERT optimization"); }
QEP_t* OptimizeUpdate(envblock* env, optPlanInfo_t*, char*) { optNotBuilt(env, "UPDATE optimization"); }
QEP_t* OptimizeDelete(envblock* env, optPlanInfo_t*, char*) { optNotBuilt(env, "DELETE optimization"); }
// What the cost model asks of layers not built yet (the plan dump's filter
// costs link it): S22h, S18y.
uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t*) { optNotBuilt(env, "remote table sizes"); }
void xStartBgmj(envblock* env, uint64_t) { optNotBuilt(env, "join index maintenance"); }
