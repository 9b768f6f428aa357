// The recording xStartBgmj of costneighbours.h, in a unit of its own: a
// binary that links the executor takes the real one, and this one is never
// pulled in beside it.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/testing/costneighbours.h"

void xStartBgmj(envblock*, uint64_t JoinId) { costNeighbours().bgmjStarts.push_back(JoinId); }
