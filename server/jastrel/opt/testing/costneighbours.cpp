// The doubles of costneighbours.h.
#include "server/jastrel/opt/testing/costneighbours.h"

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/util/except.h"

// One function-local record is shared by the installed size estimate and the tests, so what a test
// sets after a reset steers the calls that follow.
CostNeighbours& costNeighbours() {
  static CostNeighbours n;
  return n;
}

namespace {

uint64_t sizeTable(envblock* env, RemoteLinkInfo_t* pstRemote) {
  // Recorded before the failure check, so a request that raises is still listed.
  costNeighbours().sizedTables.push_back(pstRemote->TableId[0]);
  if (costNeighbours().remoteFails) excJump(env->exceptions, excError(env, -1, "remote count failed"));
  return costNeighbours().remoteRows;
}

}  // namespace

void costNeighboursReset() {
  costNeighbours() = CostNeighbours{};
  static const costRemoteServices remote{sizeTable, costDefaultRemoteServices().rmtConnect};
  costSetRemoteServices(&remote);
}
