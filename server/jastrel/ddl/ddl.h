// DDL for databases, schemas and privileges: what other layers use so far.
// The DDL defines these; until it is built, the engine bridge's testing
// library stands in (the dictionary's for IsSchemaSystem and ddlPopulateCache).
#pragma once

#include "server/jastrel/util/envblock.h"

// When the request's user holds its database in exclusive use (dblock of the
// database descriptor is the user number plus 1): sets the user's isolation
// code to 1001, lets background garbage collection restart and clears
// dblock. Otherwise nothing.
void ddlRelExclusiveUse(envblock* env);

// True for the schema names "SYSTEM", "PUBLIC" and "DBA" (exact comparison).
bool IsSchemaSystem(const char* name);
// At database open: inserts into x_DDCache, each flush-protected, the
// database's seed marker (key: its location id, 0xFFFFFFFF for 0), the six
// boot domains of schema SYSTEM, the system schema and the core system
// tables; a second open finds the marker and inserts nothing.
void ddlPopulateCache(envblock* env, int64_t dbIndex);
