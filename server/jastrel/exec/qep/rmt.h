// Remote connections of a session (server-to-server): what other layers use
// so far. The remote-table layer defines these; until it is built, the engine
// bridge's testing library stands in.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// First commit phase on every remote connection of the session; a failed
// remote prepare forces a rollback ("40001") and raises.
void rmtTransPrep(envblock* env);
// Commits (bCommit non-zero) or rolls back on every remote connection and
// ends their transactions.
void rmtTransEnd(envblock* env, int64_t bCommit);
// Logs out of and frees every remote connection of the session.
void rmtDisconnect(envblock* env);
