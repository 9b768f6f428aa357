// The double of optRecompileQep; see recompile.h.
#include "server/jastrel/dd/testing/recompile.h"

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/util/except.h"

namespace {

int64_t recompile(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle) {
  DdNeighbours& n = ddNeighbours();
  n.recompiled.push_back(qepId);
  n.sems.emplace_back(pcSem);
  const int64_t FullId[2] = {qepId, 0};
  // Old dependencies go before the new ones are inserted, and before the forced failure, which
  // therefore strikes after they were removed.
  depRemoveDeps(env, FullId, depALL);
  if (n.recompileFails) excJump(env->exceptions, excError(env, -1, "object no longer exists"));
  for (int64_t table : n.recompileTables) {
    const int64_t dependson[2] = {table, 0};
    depInsertSingleDep(env, qepId, dependson, depTABLE);
  }
  // 5 is the length of "PLAN2" without its terminator, and also the size answered.
  utlUpdateExecutable(env, qepId, 5, "PLAN2", true, plQepBlobHandle);
  return 5;
}

ddServices installed;

}  // namespace

void ddRecompileFakeInstall() {
  // Copying the table in force keeps doubles installed earlier, so call this after
  // ddNeighboursReset. The copy has static lifetime because ddSetServices receives its address.
  installed = ddUp();
  installed.optRecompileQep = recompile;
  ddSetServices(&installed);
}
