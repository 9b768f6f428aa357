// Session commands and background garbage collection: what other layers use
// so far. The session layer defines these; until it is built, the engine
// bridge's testing library stands in.
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/util/envblock.h"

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
// The optimizer's other switches, read the same way: the join enumeration
// switch, join-index use (0 to 2), run-time optimization bits (2 parallel
// sub-queries, 4 pipelined groups, 8 first-rows map, 1 pressed grouping),
// pressed grouping (0 to 2) and the explain-plan flag (non-zero while plans
// are explained: node statistics are wanted and the plan listing is written
// at close).
inline std::atomic<int64_t> x_bIDP{1};
inline std::atomic<int64_t> x_UseJoinIndexes{1};
inline std::atomic<int64_t> x_lRuntimeOptimizations{0xf};
inline std::atomic<int64_t> x_PressGroupBy{1};
inline std::atomic<int64_t> bExplainPlan{0};
