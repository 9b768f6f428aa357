// Session commands and background garbage collection: what other layers use
// so far. The session layer defines these; until it is built, the engine
// bridge's testing library stands in.
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/util/envblock.h"

// The session's EXPLAIN setting: non-zero while plans are explained (node
// statistics are wanted and the plan listing is written at close).
extern int64_t bExplainPlan;

// Stops background garbage collection and the background join-index
// maintenance, waiting until their threads have ended. With bRaise 0 it
// returns quietly when no collector runs.
void xStopBggc(envblock* env, int64_t bRaise);
// Restarts background garbage collection when the database's configuration
// asks for it.
void xCheckRestartBggc(envblock* env);

// "JoinOptimizations": the process-wide switch word of the optimizer and the
// rewrites (bit 0x40 the self-semijoin rewrite, 0x2000 the aggregate-query
// split, ...). ALTER SESSION of any session may change it while statements
// are compiled: readers load it once per statement, relaxed.
inline std::atomic<int64_t> x_lJoinOptimizations{0x657b};
