// Diagnostics of the request dispatch: what the engine bridge uses so far.
// The dispatch defines these; until it is built, the bridge's testing
// library stands in.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Reads the conflicts the relation layer recorded for the current statement,
// records the matching constraint violation (by statement kind: 277 insert,
// 278 delete, 279 update, 2026 adding a proposed key) and raises it.
[[noreturn]] void diagConflict(envblock* env, int64_t sOpcode);

// Clears the user's diagnostics area, freeing the condition texts.
void XResInitDiag(envblock* env);
