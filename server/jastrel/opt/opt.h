// The query optimizer's entry as the catalog queries use it. The optimizer
// completes this header; until it exists the catalog's test double defines
// it.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// Optimizes the analysed statement and generates its stored plan blob with
// the plan id; the blob comes from the call heap, its size goes to *size.
char* GenerateQEP(envblock* env, MOB semtree, int64_t qepid, int64_t* size, int64_t mode);
