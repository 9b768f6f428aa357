// The shared parse entry: a statement text into chunks of an in-memory
// chunk source, with the user's current schema kept across the parse.
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

int64_t SaveSchemaParse(envblock* env, char* text, parsecb* pcb) {
  // The parser may switch the schema (a SET SCHEMA inside a routine body);
  // the session's schema must come out as it went in.
  char saved[sizeof env->xactive->achCurrentSqlid] = {};
  if (env->xactive) memcpy(saved, env->xactive->achCurrentSqlid, sizeof saved);
  int64_t kind = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { kind = xparser(env, text, pcb); }, excNoHandler,
      [&](excStatus_t&) {
        if (env->xactive) memcpy(env->xactive->achCurrentSqlid, saved, sizeof saved);
      });
  return kind;
}

char* apiParseBegin(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb) {
  *chunks = memCreateChunkSource(env, nullptr, nullptr, 1);
  *pcb = parsecb{};
  pcb->Mob = mobInstantiate(env, 4000, 2000, x_CallHeap);
  pcb->Headings = mobInstantiate(env, 400, 200, x_CallHeap);
  pcb->Chunkmgr = *chunks;
  env->error = 0;
  env->shUseNewEngine = 3;
  // The parse points into the text: a copy of the request's lifetime.
  const size_t n = strlen(sql) + 1;
  auto* text = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(n)));
  memcpy(text, sql, n);
  pcb->cmdstr = text;
  return text;
}

char* apiCompactHeadings(envblock* env, MOB headings) {
  mobPutChar(env, headings, '\0');
  return static_cast<char*>(mobCompact(env, headings, 0));
}

int64_t ParseSQL(envblock* env, const char* sql, CHUNK* chunks, parsecb* pcb) {
  parsecb local{};
  if (!pcb) pcb = &local;
  char* text = apiParseBegin(env, sql, chunks, pcb);
  env->cols = 0;
  return SaveSchemaParse(env, text, pcb);
}

int64_t CheckSyntax(envblock* env, const char* sql) {
  CHUNK chunks = nullptr;
  parsecb pcb{};
  int64_t kind = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { kind = ParseSQL(env, sql, &chunks, &pcb); }, excNoHandler,
      [&](excStatus_t&) {
        if (pcb.Headings) mobFree(env, pcb.Headings, false);
        if (pcb.Mob) mobFree(env, pcb.Mob, false);
        if (chunks) memDestroyChunkSource(env, chunks);
      });
  return kind < 0 ? kind : 0;
}
