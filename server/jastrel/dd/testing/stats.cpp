// The doubles of the table sizes and column statistics; see neighbours.h.
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"

namespace {

// Logs the table and location pair in sized, then answers with the same card and pages for any
// table, so a test sets both before the call.
void SizeTable(envblock* /*env*/, int64_t tableId, int64_t locId, uint64_t* card, int64_t* pages) {
  DdNeighbours& n = ddNeighbours();
  n.sized.emplace_back(tableId, locId);
  *card = n.card;
  *pages = n.pages;
}

void GetColStats(envblock* /*env*/, stColStats* stats, int64_t tableId, int64_t locId, int64_t colNo) {
  DdNeighbours& n = ddNeighbours();
  n.statsCalls++;
  stats->TableID = tableId;
  stats->ColID = colNo;
  stats->LocID = locId;
  stats->dSelOfVal = n.selOfVal;
  stats->dSelOfNul = n.selOfNul;
}

}  // namespace

// Replaces these two entries and leaves the table's other services as they were.
void ddStatsDoubles(ddServices* t) {
  t->SizeTable = SizeTable;
  t->GetColStats = GetColStats;
}
