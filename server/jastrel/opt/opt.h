// The query optimizer's entries as the catalog queries and the dictionary use
// them. The optimizer completes this header; until it exists the catalog's
// test double defines GenerateQEP and the dictionary's IsTableSystem.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// Optimizes the analysed statement and generates its stored plan blob with
// the plan id; the blob comes from the call heap, its size goes to *size.
char* GenerateQEP(envblock* env, MOB semtree, int64_t qepid, int64_t* size, int64_t mode);

// True when the table's description has type "S", and also when no
// description is found.
bool IsTableSystem(envblock* env, int64_t tableId, int64_t locId);
