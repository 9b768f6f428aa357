// The query optimizer's entries as the catalog queries and the dictionary use
// them. The optimizer completes this header; until it exists the catalog's
// test double defines GenerateQEP, and the dictionary's testing library
// IsTableSystem, SizeTable and GetColStats.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

struct stColStats;

// Optimizes the analysed statement and generates its stored plan blob with
// the plan id; the blob comes from the call heap, its size goes to *size.
char* GenerateQEP(envblock* env, MOB semtree, int64_t qepid, int64_t* size, int64_t mode);

// True when the table's description has type "S", and also when no
// description is found.
bool IsTableSystem(envblock* env, int64_t tableId, int64_t locId);

// Sets *card to the row count of the table's engine relation and *pages to
// its column count times *card divided by 131072, plus 1; both targets lie
// in the cached table description, whose column count it reads.
void SizeTable(envblock* env, int64_t tableId, int64_t locId, uint64_t* card, int64_t* pages);

// Fills the statistics record: the ids as given, then the selectivity of one
// value and the fraction of NULLs of the column.
void GetColStats(envblock* env, stColStats* stats, int64_t tableId, int64_t locId, int64_t colNo);

// Deletes the plan's dependency rows, generates the plan again from the
// analysed statement pcSem (storing its new dependencies), stores the blob
// with utlUpdateExecutable (*plQepBlobHandle: old blob id in, new out) and
// returns the plan size.
int64_t optRecompileQep(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle);
