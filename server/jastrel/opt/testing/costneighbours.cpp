// The doubles of costneighbours.h.
#include "server/jastrel/opt/testing/costneighbours.h"

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/optrec.h"

CostNeighbours& costNeighbours() {
  static CostNeighbours n;
  return n;
}

void costNeighboursReset() { costNeighbours() = CostNeighbours{}; }

uint64_t rmtSizeTable(envblock*, RemoteLinkInfo_t* pstRemote) {
  costNeighbours().sizedTables.push_back(pstRemote->TableId[0]);
  return costNeighbours().remoteRows;
}

void xStartBgmj(envblock*, uint64_t JoinId) { costNeighbours().bgmjStarts.push_back(JoinId); }
