// Opening a database: the slot choice, the mount, the session's count and
// default schema.
#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dclint.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

constexpr int64_t kQueryDefaults = 260;  // DefaultDb, DefaultSchema, DefaultPartn of an AuthId
constexpr int64_t kQueryDbName = 1630;   // Name of a DbId
constexpr WdbDataType kName = varcharT | 128;
constexpr size_t kPathMax = 129;
constexpr size_t kSchemaMax = 128;

// Placeholders that stand until dclSetServices installs real services: each one ends in
// excNotSetUp with the name of the service that was called, which is why none of them has a return
// value.
int64_t openInfoNotSetUp(envblock* env, const char*, dbdesc*, int64_t*) { excNotSetUp(env, "XOpenGetOpenInfo"); }
int64_t mountNotSetUp(envblock* env, int64_t) { excNotSetUp(env, "ddlOpenCorDatabase"); }
int64_t dismountNotSetUp(envblock* env, int64_t, const char*, int64_t) { excNotSetUp(env, "ddlCloseCorDatabase"); }
constexpr dclServices kDefaults{openInfoNotSetUp, mountNotSetUp, dismountNotSetUp};
const dclServices* installed = &kDefaults;

// Copies at most size - 1 bytes and terminates the result, so size must be at least 1. With size
// 4, "abcdef" becomes "abc". The buffers must not overlap, because memcpy does the copying.
void copyCut(char* dest, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  memcpy(dest, src, n);
  dest[n] = '\0';
}

// Strips blanks and tabs from both ends in place. The text moves down over itself, hence memmove;
// a string of blanks alone stops at its NUL with n = 0 and becomes empty.
void trim(char* s) {
  size_t start = 0;
  while (s[start] == ' ' || s[start] == '\t') start++;
  size_t n = strlen(s + start);
  while (n && (s[start + n - 1] == ' ' || s[start + n - 1] == '\t')) n--;
  memmove(s, s + start, n);
  s[n] = '\0';
}

bool mounted(const dbdesc& d) { return d.relfd != 0; }

}  // namespace

// Keeps the pointer and copies nothing, so the table passed in must outlive its use; null brings
// the placeholders back.
void dclSetServices(const dclServices* services) { installed = services ? services : &kDefaults; }
const dclServices& dclUp() { return *installed; }

DbDescLock::DbDescLock(envblock* e) : env(e) {
  XSemMutexGet(env, &x_DbDescMutex, 1);
  held = true;
}
// Clearing held first makes a second call do nothing, so a function can release early and still
// let the guard go out of scope.
void DbDescLock::release() {
  if (!held) return;
  held = false;
  XSemMutexRelease(env, &x_DbDescMutex);
}

// Finds the slot for a database name. A mounted slot of that name, compared without regard to
// case, is answered with *pbNewdb = 0; otherwise the slot given is empty and the caller must mount
// into it. The caller holds the descriptors' lock, so the choice stays valid until it is used.
int64_t xgetdbid(envblock* envptr, const char* pszLocationName, int64_t* piOpenNum, int64_t* pbNewdb) {
  const int64_t slots = x_startup.maxdbs;
  *pbNewdb = 0;
  for (int64_t i = 0; i < slots; i++) {
    if (mounted(x_dbdesc[i]) && strcasecmp(x_dbdesc[i].acLocationName, pszLocationName) == 0) {
      *piOpenNum = i;
      return 0;
    }
  }
  int64_t unmounted = -1, idle[2] = {-1, -1}, idleCount = 0;
  for (int64_t i = 0; i < slots; i++) {
    if (!mounted(x_dbdesc[i])) {
      if (unmounted < 0) unmounted = i;
    } else if (x_dbdesc[i].opennum == 0 && idleCount < 2) {
      idle[idleCount++] = i;
    }
  }
  // The later of the first two idle slots is the one to evict. With slots 0 and 1 mounted but idle
  // and slot 2 unmounted, the candidate is 1; slot 2 is refused below because a new mount goes
  // into slot 0 or 1, so slot 1 is dismounted and reused.
  const int64_t candidate = idleCount ? idle[idleCount - 1] : -1;
  *pbNewdb = 1;
  if (idleCount == 2 && unmounted > candidate) unmounted = -1;
  if (unmounted > 1) unmounted = -1;
  if (unmounted >= 0) {
    *piOpenNum = unmounted;
    return 0;
  }
  // Slot 0 is not evicted: if it is the sole idle slot, or none is idle, the open fails here.
  if (candidate <= 0) return DCL_NO_SLOT;
  const int64_t current = envptr->curdb;
  // curdb names the slot being dismounted during the call and is put back before the result is
  // looked at. xclose00 gets the descriptors' mutex again while xopen0 holds it, so that mutex has
  // to admit a nested get by its holder.
  envptr->curdb = candidate;
  const int64_t rc = xclose00(envptr, candidate, nullptr, 0);
  envptr->curdb = current;
  if (rc < 0) return DCL_NO_SLOT;
  *piOpenNum = candidate;
  return 0;
}

// On success curdb is the slot, its opennum is one higher and the session is attached; each
// success therefore needs a matching close. On failure nothing was counted, but curdb may already
// have changed, so callers save and restore it.
int64_t xopen0(envblock* envptr, const char* path) {
  dbdesc fresh{};
  int64_t dbid = 0;
  int64_t rc = dclUp().XOpenGetOpenInfo(envptr, path, &fresh, &dbid);
  if (rc < 0) return rc;

  DbDescLock lock(envptr);
  int64_t slot = -1, isNew = 0;
  const int64_t got = xgetdbid(envptr, fresh.acLocationName, &slot, &isNew);
  if (got < 0) return got;
  dbdesc& db = x_dbdesc[slot];
  // The lock word is the holder's user number plus one, so that 0 can mean unlocked: a value of 5
  // is user 4, found in x_active[4].
  const int64_t holder = dbLockOf(db).load(std::memory_order_relaxed);
  if (!isNew && holder && holder != envptr->curusr + 1 && db.opennum > 0) {
    if (EngApiCA* ca = dclRequestArea(envptr)) {
      const userctrl* u = x_active ? &x_active[holder - 1] : nullptr;
      char text[sizeof u->achUserName + sizeof u->achNodeName + 32];
      snprintf(text, sizeof text, "Database is locked by %s@%s.", u ? u->achUserName : "", u ? u->achNodeName : "");
      copyCut(ca->acHardError, sizeof ca->acHardError, text);
    }
    lock.release();
    excRaiseError(envptr, DCL_LOCKED, "DB Is Locked");
  }
  envptr->curdb = slot;
  if (isNew) {
    fresh.relfd = 1;
    fresh.LocId = dbid;
    // The whole descriptor is overwritten below, so the slot's own mutex has to be carried over
    // into the new one.
    fresh.pMutex = db.pMutex;
    fresh.opennum = 0;
    fresh.dblock = 0;
    if (!fresh.acSystemAuthId[0]) strcpy(fresh.acSystemAuthId, "SYSTEM");
    db = fresh;
    bool failed = false;
    excStatus_t st;
    // A raise from either step and a negative return from the mount both end as failed, so the
    // slot is cleaned up in one place.
    excTry(
        envptr->exceptions, st,
        [&] {
          ddUp().ddlPopulateCache(envptr, slot);
          if (dclUp().ddlOpenCorDatabase(envptr, slot) < 0) failed = true;
        },
        [&](excStatus_t& s) {
          failed = true;
          s.peType = nullptr;
        },
        excNoFinally);
    if (failed) {
      copyCut(envptr->errvl1, sizeof envptr->errvl1, "Open");
      copyCut(envptr->errvl2, sizeof envptr->errvl2, fresh.acLocationName);
      db.relfd = 0;
      db.opennum = 0;
      db.acLocationName[0] = '\0';
      return DCL_LOCKED;
    }
  }
  if (!db.acSystemAuthId[0]) strcpy(db.acSystemAuthId, "SYSTEM");
  db.opennum++;
  lock.release();
  utlAttachCorvane(envptr);
  return rc;
}

// An id of 0 or more takes precedence over the name; with a negative id, a null or empty name
// means PUBLIC.
void XOpenSetSchema(envblock* envptr, const char* pszSchema, int64_t lSchemaId) {
  ddSchema* s = nullptr;
  char name[kSchemaMax + 1];
  if (lSchemaId >= 0) {
    s = ddLookupSchemaById(envptr, lSchemaId);
    if (!s) snprintf(name, sizeof name, "%" PRId64, lSchemaId);
  } else {
    copyCut(name, sizeof name, pszSchema && *pszSchema ? pszSchema : "PUBLIC");
    // The lookup takes its key as given, so the name must be upper-cased beforehand.
    for (char* p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    s = ddLookupSchemaByName(envptr, name);
  }
  if (!s) {
    diagAddCond(envptr, SQLSTATE_CANNOT_OPEN, diagObjectTypes::Schema, -1, name, nullptr, -1, nullptr);
    excRaiseError(envptr, -280, "no such schema");
  }
  copyCut(envptr->xactive->achCurrentSqlid, sizeof envptr->xactive->achCurrentSqlid, s->pszName);
  // The name is copied out first, because the description must not be used once its pin is gone.
  caUnpin(envptr, s, false);
}

namespace {

// keepAttached: an attachment made here stays for the caller's open that
// follows at once, unless this fails.
void defaults(envblock* envptr, char* pszDbName, int64_t* plSchemaId, bool keepAttached) {
  userctrl* u = envptr->xactive;
  const int64_t current = envptr->curdb;
  // A session that is attached already keeps its engine context (and its
  // transaction): only an attachment made here is undone here.
  const bool wasAttached = u->hCtx >= 0;
  int64_t opened = -1;
  bool ok = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        if (xopen0(envptr, pszSystemDatabaseName ? pszSystemDatabaseName : "") < 0) {
          copyCut(envptr->errvl1, sizeof envptr->errvl1, x_syspth ? x_syspth : "");
          excRaiseError(envptr, -123, "System DB Open Error");
        }
        opened = envptr->curdb;
        int64_t authId = u->userID, dbId = -1, schemaId = -1, partn = -1;
        if (!catRunQuery(envptr, kQueryDefaults, 1, integerT, &authId, 8, 3, integerT, &dbId, 8, integerT,
                         &schemaId, 8, integerT, &partn, 8)) {
          snprintf(envptr->errvl1, sizeof envptr->errvl1, "AuthId: %ld", static_cast<long>(authId));
          excRaiseError(envptr, -280, "no such authid");
        }
        *plSchemaId = schemaId;
        // An empty name on entry asks for the user's default database; a name already given is
        // left alone.
        if (!pszDbName[0]) {
          if (dbId < 0) {
            copyCut(envptr->errvl1, sizeof envptr->errvl1, "DbId: <NULL>");
            excRaiseError(envptr, -280, "no default database");
          }
          char name[kSchemaMax + 1] = "";
          if (!catRunQuery(envptr, kQueryDbName, 1, integerT, &dbId, 8, 1, kName, name)) {
            snprintf(envptr->errvl1, sizeof envptr->errvl1, "DbId: %ld", static_cast<long>(dbId));
            excRaiseError(envptr, -280, "no such database");
          }
          trim(name);
          copyCut(pszDbName, DCL_DBNAME_SIZE, name);
        }
        if (partn > 0) {
          u->PartnView = partn;
          if (xTraceLevel & 1) {
            XTracePrintf(envptr, "Entering MPP Mode\n");
            XTracePrintf(envptr, "Default Partition View: %ld\n", static_cast<long>(partn));
          }
        }
        ok = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // opened stays -1 if xopen0 failed, and then there is no count to take back.
        if (opened >= 0) {
          if (!wasAttached && (!keepAttached || !ok)) utlDetachCorvane(envptr, 0);
          // This must precede the restore of curdb: on a first open current is negative, and
          // xclose0 would then return without lowering the count.
          xclose0(envptr, opened);
        }
        envptr->curdb = current;
      });
}

}  // namespace

void XOpenGetDefaults(envblock* envptr, char* pszDbName, int64_t* plSchemaId) {
  defaults(envptr, pszDbName, plSchemaId, false);
}

int64_t internal_xopen(envblock* envptr, const char* path, const char* pszSchema) {
  userctrl* u = envptr->xactive;
  const int64_t previous = envptr->curdb;
  const int64_t sysman = envptr->sysman;
  envptr->sysman = 1;
  bool opened = false, ok = false;
  const bool wasAttached = u->hCtx >= 0;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        char name[kPathMax + 1];
        copyCut(name, sizeof name, path ? path : "");
        trim(name);
        int64_t schemaId = -1;
        defaults(envptr, name, &schemaId, true);
        // A schema named by the caller overrides the user's default, and -1 makes XOpenSetSchema
        // go by the name.
        if (pszSchema && *pszSchema) schemaId = -1;
        if (previous < 0) envptr->error = 0;
        // xopen0 holds mtxDbDesc across the slot choice and the mount; the
        // session's own fields are its engine thread's, and the schema's
        // catalog reads stay outside the table lock.
        const int64_t rc = xopen0(envptr, name);
        if (rc < 0) {
          diagAddCond(envptr, SQLSTATE_OPEN_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1, nullptr);
          excRaiseError(envptr, rc, "Failed to Open database");
        }
        const int64_t slot = envptr->curdb;
        if (previous >= 0) {
          // The session counts its own opens: the slot keeps one open for it.
          DbDescLock lock(envptr);
          // Takes back the count xopen0 just added. After two opens of the same database by one
          // session, opennum has gone up by 1 and timesopen is 2, so the first plain close merely
          // lowers timesopen and the second one closes.
          xclose0(envptr, slot);
          if (slot != previous) {
            envptr->curdb = previous;
            excRaiseError(envptr, DCL_OTHER_DATABASE, "Failed to Open database");
          }
          u->timesopen++;
        } else {
          // Set before the schema lookup, so that an unknown schema still gets the open undone
          // below.
          opened = true;
          u->timesopen = 1;
          u->dbid = slot;
          copyCut(u->auditor.acLocationName, sizeof u->auditor.acLocationName, x_dbdesc[slot].acLocationName);
          XOpenSetSchema(envptr, pszSchema, schemaId);
        }
        ok = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Runs while curdb is still the new slot, which internal_xclose needs; timesopen is 1, so
        // that one call closes fully. The other branch drops an attachment that defaults left for
        // an open that then failed.
        if (!ok && opened) internal_xclose(envptr, 0);
        else if (!ok && !wasAttached && u->hCtx >= 0) utlDetachCorvane(envptr, 0);
        envptr->sysman = sysman;
        if (!ok) {
          envptr->curdb = previous;
          u->dbid = previous;
        }
      });
  return 1;
}
