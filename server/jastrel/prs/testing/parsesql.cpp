/*
 * Gives a test a fresh parse block, chunk source and cleared error, then runs xparser on a private
 * copy of the text. The hook runs before any of these are touched.
 */
#include "server/jastrel/prs/testing/parsesql.h"

#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

std::function<void(envblock*)>& parseSqlHook() {
  // Lives as long as the process, so a hook left set also runs in later tests.
  static std::function<void(envblock*)> hook;
  return hook;
}

int64_t ParseSQL(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb) {
  if (parseSqlHook()) parseSqlHook()(env);
  *chunks = memCreateChunkSource(env, nullptr, nullptr, 1);
  *pcb = parsecb{};
  pcb->Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb->Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb->Chunkmgr = *chunks;
  env->error = 0;
  env->shUseNewEngine = 3;
  const size_t n = strlen(sql) + 1;
  char* text = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(n)));  // the parse points into it
  memcpy(text, sql, n);
  return xparser(env, text, pcb);
}
