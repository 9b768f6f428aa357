// The schema of a statement and the right to create in it, apart from the
// CREATE TABLE unit so that callers outside the table DDL (the bulk load)
// link these alone.
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/ddl/table/tabcommon.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"

using namespace ddltab;

// Resolves a schema name to its id and owner and decides whether the current user may create in
// it. The lookup upper-cases the caller's buffer in place, raises when the schema is missing, and
// copies the ids out before unpinning the cached object. The privilege check builds on it:
// security off, sysman or ownership passes at once, otherwise the grants to kPublic and then to
// the user are consulted.
void ddlQuerySchemaId(envblock* envptr, int64_t* plSchId, char* pcName, int64_t* plAuthId) {
  StringUpper(pcName);
  ddSchema* s = ddLookupSchemaByName(envptr, pcName);
  if (!s) {
    setToken(envptr, pcName, 143);
    diagAddCond(envptr, SQLSTATE_CANNOT_OPEN, kDiagSchema, -1, pcName, nullptr, -1, nullptr);
    raise(envptr, -280, "Schema not found");
  }
  *plSchId = s->lSchemaId;
  if (plAuthId) *plAuthId = s->lAuthId;
  caUnpin(envptr, s, false);
}

bool ddlCheckPrivOnSchema(envblock* envptr, char* pszSchemaName, int64_t* plSchemaId) {
  int64_t schemaId = 0, owner = 0;
  ddlQuerySchemaId(envptr, &schemaId, pszSchemaName, &owner);
  if (plSchemaId) *plSchemaId = schemaId;
  const int64_t user = envptr->xactive ? envptr->xactive->userID : -1;
  if (envptr->secuoff || envptr->sysman || user == owner) return true;
  bool granted = false;
  const int64_t saved = envptr->sysman;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        // The privilege lookups run with sysman set; the last callback restores the old value,
        // without which later checks in the session would pass at once.
        envptr->sysman = 1;
        for (int64_t who : {kPublic, user}) {
          ddPriv* p = ddLookupPriv(envptr, semSchemaObj, who, schemaId, 0);
          if (!p) continue;
          granted = (p->lPrivMask & ddPRIV_OWNER) != 0;
          caUnpin(envptr, p, false);
          if (granted) break;
        }
      },
      excNoHandler, [&](excStatus_t&) { envptr->sysman = saved; });
  return granted;
}
