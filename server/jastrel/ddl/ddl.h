// DDL for databases, schemas and privileges: what other layers use so far.
// The DDL defines these; until it is built, the engine bridge's testing
// library stands in.
#pragma once

#include "server/jastrel/util/envblock.h"

// When the request's user holds its database in exclusive use (dblock of the
// database descriptor is the user number plus 1): sets the user's isolation
// code to 1001, lets background garbage collection restart and clears
// dblock. Otherwise nothing.
void ddlRelExclusiveUse(envblock* env);
