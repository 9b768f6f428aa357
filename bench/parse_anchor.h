// The parse anchor of the front-end benchmarks: xparser of a text with a
// fresh control block and chunk source, everything freed after the call.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

inline void parseAnchorOnce(envblock* env, const char* sql) {
  CHUNK chunks = memCreateChunkSource(env, nullptr, nullptr, 1);
  parsecb pcb{};
  pcb.Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb.Chunkmgr = chunks;
  char text[256];  // the parser works on a writable copy, as ProcCmd's
  snprintf(text, sizeof text, "%s", sql);
  pcb.cmdstr = text;
  benchmark::DoNotOptimize(xparser(env, text, &pcb));
  mobFree(env, pcb.Headings, false);
  mobFree(env, pcb.Mob, false);
  memDestroyChunkSource(env, chunks);
  hpFreeAll(env, x_CallHeap);
}
