// Doubles for the routine compiler's tests (the stored blobs are
// jastrel_optdeps'): plan ids handed out in order for SQL statements and
// cursor queries, and the compiler's input files written from words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"

// Installs the plan-id double as the compiler's plan builder: ids from
// lFirst upwards; each built statement's tag is recorded.
void psmFakePlans(int64_t lFirst);
std::vector<int64_t>& psmFakePlanTags();
// An in-memory chunk source of the given chunks, each a list of words.
CHUNK psmFakeChunks(envblock* env, const std::vector<std::vector<int64_t>>& chunks);
// Writes "inmemory.vst" in the private folder: variables (type, scope,
// slot), then exception entries as their 48-byte records' words.
void psmFakeVst(envblock* env, const std::vector<int64_t>& words);
