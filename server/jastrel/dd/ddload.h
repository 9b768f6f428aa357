// The load protocol every loader follows, so that a failed load leaves
// nothing findable and the request as it was: the object created and not
// yet valid is invalidated, a database opened for the load is closed, the
// current database and the system-manager flag are restored, on every path.
#pragma once

#include <cstring>

#include <cstdint>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/util/except.h"

// One load in progress.
struct ddLoadState {
  envblock* env;
  void* pvNew = nullptr;  // created by this load and not yet validated
};

// The location id of the request's current database (0 without one).
int64_t ddCurrentLocation(envblock* env);
// Opens the database of location locId for the request: the slot opened
// (now curdb), or -1 when there is no such database or it cannot be opened.
int64_t ddOpenLocation(envblock* env, int64_t locId);
void ddCloseLocation(envblock* env, int64_t locId, int64_t opened);
// The request's own dictionary cache (a request with a user has one).
CACHEID ddUserCache(envblock* env);

// Creates the object under its first key (one pin for the caller). *isNew
// false: another request loaded it meanwhile, and it is returned unchanged.
void* ddNewObject(ddLoadState& load, CACHEID cache, int64_t size, CAOBJ kind, int64_t keySize, const void* key,
                  int64_t keyOffset, int64_t numKeys, bool* isNew);
// Marks the filled object valid: from now on it survives the load's end.
void ddValidate(ddLoadState& load, void* obj);

// Runs body(load) -> void* under the protocol. locId < 0: the object has no
// database of its own; asSystem: run the queries as a system request.
template <class Body>
void* ddLoad(envblock* env, int64_t locId, bool asSystem, Body&& body) {
  const int64_t savedDb = env->curdb;
  const int64_t savedSysman = env->sysman;
  ddLoadState load{env};
  int64_t opened = -1;
  void* result = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (locId >= 0 && locId != ddCurrentLocation(env)) {
          opened = ddOpenLocation(env, locId);
          if (opened < 0) return;
        }
        if (asSystem) env->sysman = 1;
        result = body(load);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (load.pvNew) {
          caInvalidate(env, load.pvNew);
          result = nullptr;
        }
        if (opened >= 0) ddCloseLocation(env, locId, opened);
        env->curdb = savedDb;
        env->sysman = savedSysman;
      });
  return result;
}

// Ends a multi-row catalog query after its first row.
void ddEndQuery(envblock* env, QUERYH handle);
// Copies at most 128 characters of a catalog name and removes trailing blanks.
void ddCatalogName(char* out, const char* in);
// The SQL type of a catalog type code, length and scale (a column's or a
// routine's): code 3 with a scale is a decimal of precision 0.
WdbDataType ddCatalogToEngType(envblock* env, int64_t dataType, int64_t length, int64_t scale);
// excRunErr's reader of SQLSTATE records (installed by ddGlobalAlloc).
void ddSqlstateOfCode(envblock* env, int64_t code, errSqlstate* out);
// Raises an error exception of that code and text.
[[noreturn]] inline void ddRaise(envblock* env, int64_t code, const char* text) {
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}
