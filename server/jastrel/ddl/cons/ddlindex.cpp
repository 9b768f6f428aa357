// Catalog names and the name of a join index: a unit of its own, so that
// the optimizer's plan dump links it without the rest of the constraint DDL.
#include <cstdio>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/cons/ddlconsutil.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

namespace {
constexpr int64_t kJoinName = 462;
constexpr int64_t kFkOfJoin = 1426;
}  // namespace

void ddlCatalogName(char* out, const char* in) {
  const size_t n = strnlen(in, 128);
  memmove(out, in, n);
  out[n] = '\0';
  trim(out);
}

void ddlLookupIndexName(envblock* env, char* pName, int64_t JoinId) {
  char raw[129] = {};
  if (catRunQuery(env, kJoinName, 1, integerT, &JoinId, 8, 1, varcharT | 128, raw) == 0 &&
      catRunQuery(env, kFkOfJoin, 1, integerT, &JoinId, 8, 1, varcharT | 128, raw) == 0) {
    char text[64];
    snprintf(text, sizeof text, "Join Index: %ld", static_cast<long>(static_cast<int32_t>(JoinId & 0xFFFFFFFF)));
    excRaiseState(env, SQLSTATE_OBJECT_NOT_FOUND, -280, text);
  }
  ddlCatalogName(pName, raw);
}
