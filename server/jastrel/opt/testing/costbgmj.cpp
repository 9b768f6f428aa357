// The recording start of a background join-index refresh, in an object of
// its own: a test that links the executor resolves the name there first and
// never pulls this one beside it.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/testing/costneighbours.h"

void xStartBgmj(envblock*, uint64_t JoinId) { costNeighbours().bgmjStarts.push_back(JoinId); }
