// ENABLE and DISABLE of a table's constraints. The cascade rules keep a
// foreign key enabled only while the key it references is.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/cons/ddlconsutil.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr int64_t kByTypeDesc = 1492;  // Name, Enabled: keys before their foreign keys
constexpr int64_t kByTypeAsc = 1493;
constexpr int64_t kIdByName = 1466;
constexpr int64_t kEnabledOf = 1522;
constexpr int64_t kTypeEnforce = 1530;
constexpr int64_t kRefOfFk = 2845;
constexpr int64_t kFksOfKey = 2850;
constexpr int64_t kTableOf = 1525;
constexpr int64_t kNameOf = 1495;
constexpr int64_t kSetEnabled = 1540;
constexpr ARG kEnable = 92, kDisable = 93, kImmediate = 98;
constexpr int64_t kTableObject = 10;

// What one ENABLE statement enabled, in order; undo: an error followed a
// successful enabling.
struct EnableLog {
  bool undo = false;
  std::vector<std::pair<int64_t, std::string>> enabled;  // table id, name
};

[[noreturn]] void consError(envblock* env, int64_t TableId, const char* sqlstate, int64_t code, const char* text) {
  diagAddCond(env, sqlstate, kTableObject, TableId, nullptr, nullptr, -1, nullptr);
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

// Ends a multi-row query left before its last row.
void endQuery(envblock* env, QUERYH h) {
  catUp().qepQdFreeQep(env, h->lSlot, 0);
  hpFree(env, x_CallHeap, h->pastColInfo);
  hpFree(env, x_CallHeap, h);
}

int64_t constraintId(envblock* env, int64_t TableId, const char* name) {
  int64_t id = -1;
  if (catRunQuery(env, kIdByName, 2, integerT, &TableId, 8, characterT | static_cast<WdbDataType>(strlen(name)), name,
                  1, integerT, &id, 8) == 0)
    return -1;
  return id;
}

char enabledOf(envblock* env, int64_t consId) {
  char en[2] = {};
  catRunQuery(env, kEnabledOf, 1, integerT, &consId, 8, 1, characterT | 1, en);
  return en[0];
}

int64_t singleInt(envblock* env, int64_t queryId, int64_t id) {
  int64_t out = 0;
  catRunQuery(env, queryId, 1, integerT, &id, 8, 1, integerT, &out, 8);
  return out;
}

std::string nameOf(envblock* env, int64_t consId) {
  char raw[129] = {}, name[129];
  catRunQuery(env, kNameOf, 1, integerT, &consId, 8, 1, varcharT | 128, raw);
  ddlCatalogName(name, raw);
  return name;
}

void setEnabled(envblock* env, int64_t consId, const char* value) {
  catRunQuery(env, kSetEnabled, 2, characterT | 1, value, integerT, &consId, 8);
}

bool isKey(const char* type) { return strcmp(type, "PK") == 0 || strcmp(type, "UK") == 0; }

void ddlEnableConstr(envblock* env, int64_t TableId, const char* pszConstrName, int64_t Behavior, EnableLog* pbUndo);
void ddlDisableConstr(envblock* env, int64_t TableId, const char* pszConstrName, int64_t Behavior, bool bNoError);

// Runs f; an error of the error kind ends the caller's open query first.
template <class F>
void guarded(envblock* env, QUERYH open, F&& f) {
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { f(); },
      [&](excStatus_t& s) {
        if (s.peType->eType == excERROR) endQuery(env, open);
      },
      excNoFinally);
}

void ddlCatchEnableConstr(envblock* env, int64_t TableId, const char* name, int64_t Behavior, EnableLog* pbUndo,
                          QUERYH open) {
  guarded(env, open, [&] { ddlEnableConstr(env, TableId, name, Behavior, pbUndo); });
}

void ddlCatchDisableConstr(envblock* env, int64_t TableId, const char* name, int64_t Behavior, bool bNoError,
                           QUERYH open) {
  guarded(env, open, [&] { ddlDisableConstr(env, TableId, name, Behavior, bNoError); });
}

void typeOf(envblock* env, int64_t consId, char* type, int64_t* enforce) {
  char raw[3] = {};
  catRunQuery(env, kTypeEnforce, 1, integerT, &consId, 8, 2, characterT | 2, raw, integerT, enforce, 8);
  memcpy(type, raw, 3);
  trim(type);
}

void ddlEnableConstr(envblock* env, int64_t TableId, const char* pszConstrName, int64_t Behavior, EnableLog* pbUndo) {
  const int64_t consId = constraintId(env, TableId, pszConstrName);
  if (consId < 0) consError(env, TableId, SQLSTATE_NO_SUCH_CONSTRAINT, -280, "constraint not found");
  if (enabledOf(env, consId) != 'N')
    consError(env, TableId, SQLSTATE_CONSTRAINT_NOT_DISABLED, -280, "constraint not disabled");
  char type[3];
  int64_t enforce = 0;
  typeOf(env, consId, type, &enforce);
  if (strcmp(type, "FK") == 0 && enabledOf(env, singleInt(env, kRefOfFk, consId)) != 'Y')
    consError(env, TableId, SQLSTATE_REFERENCED_KEY_DISABLED, -218, "ref key not enabled");
  if (strcmp(type, "CK") != 0) {
    alOutsideStatement(env, [&] { al_rel_set_key(env, static_cast<KID>(enforce), kEnable, kImmediate); });
  } else {
    const int64_t plan[2] = {enforce, ddlCurrentLocation(env)};
    if (ddUp().qepEvalChk(env, plan) > 0)
      consError(env, TableId, SQLSTATE_CHECK_VIOLATED, -144, "Check constraint violated");
  }
  setEnabled(env, consId, "Y");
  pbUndo->undo = true;
  pbUndo->enabled.emplace_back(TableId, pszConstrName);
  if (Behavior != WDBCASCADE || !isKey(type)) return;
  int64_t fk = 0, key = consId;
  QUERYH q = catRunQueryMultRows(env, kFksOfKey, 1, integerT, &key, 8, 1, integerT, &fk, 8);
  while (q && catGetNextRow(env, q)) {
    const int64_t table = singleInt(env, kTableOf, fk);
    const std::string name = nameOf(env, fk);
    ddlCatchEnableConstr(env, table, name.c_str(), Behavior, pbUndo, q);
  }
}

void ddlDisableConstr(envblock* env, int64_t TableId, const char* pszConstrName, int64_t Behavior, bool bNoError) {
  const int64_t consId = constraintId(env, TableId, pszConstrName);
  if (consId < 0) {
    if (bNoError) return;
    consError(env, TableId, SQLSTATE_NO_SUCH_CONSTRAINT, -280, "constraint not found");
  }
  if (enabledOf(env, consId) != 'Y') {
    if (bNoError) return;
    consError(env, TableId, SQLSTATE_CONSTRAINT_NOT_ENABLED, -280, "constraint not enabled");
  }
  char type[3];
  int64_t enforce = 0;
  typeOf(env, consId, type, &enforce);
  if (isKey(type)) {
    int64_t fk = 0, key = consId;
    QUERYH q = catRunQueryMultRows(env, kFksOfKey, 1, integerT, &key, 8, 1, integerT, &fk, 8);
    while (q && catGetNextRow(env, q)) {
      if (enabledOf(env, fk) == 'N') continue;
      if (Behavior == ddlRESTRICT) {
        endQuery(env, q);
        if (bNoError) return;
        consError(env, TableId, SQLSTATE_FOREIGN_KEY_NOT_DISABLED, -218, "foreign key not disabled");
      }
      const int64_t table = singleInt(env, kTableOf, fk);
      const std::string name = nameOf(env, fk);
      ddlCatchDisableConstr(env, table, name.c_str(), Behavior, bNoError, q);
    }
  }
  if (strcmp(type, "CK") != 0)
    alOutsideStatement(env, [&] { al_rel_set_key(env, static_cast<KID>(enforce), kDisable, kImmediate); });
  setEnabled(env, consId, "N");
}

void purgeTable(envblock* env, int64_t TableId) {
  const int64_t key[2] = {TableId, ddlCurrentLocation(env)};
  ddEradicateTableInfo(env, key);
}

// One row of query 1492 or 1493 at a time, for every row whose Enabled is
// wanted; false when there was none.
template <class F>
bool forEachWith(envblock* env, int64_t queryId, int64_t TableId, char wanted, F&& f) {
  char raw[129] = {}, en[2] = {};
  bool any = false;
  QUERYH q = catRunQueryMultRows(env, queryId, 1, integerT, &TableId, 8, 2, varcharT | 128, raw, characterT | 1, en);
  while (q && catGetNextRow(env, q)) {
    if (en[0] != wanted) continue;
    any = true;
    char name[129];
    ddlCatalogName(name, raw);
    f(name, q);
  }
  return any;
}

}  // namespace

void ddlEnableConstraints(envblock* env, int64_t TableId, char* pszConstrName, int64_t Behavior) {
  EnableLog log;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (pszConstrName) {
          StringUpper(pszConstrName);
          ddlEnableConstr(env, TableId, pszConstrName, Behavior, &log);
        } else if (!forEachWith(env, kByTypeDesc, TableId, 'N', [&](const char* name, QUERYH q) {
                     ddlCatchEnableConstr(env, TableId, name, Behavior, &log, q);
                   })) {
          consError(env, TableId, SQLSTATE_NO_DISABLED_CONSTRAINTS, -280, "no disabled constraints");
        }
        log.undo = false;
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (!log.undo) return;
        // Disable again what this statement enabled, the latest first (its
        // foreign keys before their keys), and nothing else; the error that
        // got here is the one the caller sees.
        excStatus_t inner;
        excTry(
            env->exceptions, inner,
            [&] {
              if (pszConstrName) {
                ddlDisableConstraints(env, TableId, pszConstrName, Behavior, true);
              } else {
                for (auto it = log.enabled.rbegin(); it != log.enabled.rend(); ++it)
                  ddlDisableConstr(env, it->first, it->second.c_str(), ddlRESTRICT, true);
              }
            },
            [](excStatus_t& s) { s.peType = nullptr; }, excNoFinally);
        purgeTable(env, TableId);
      });
}

void ddlDisableConstraints(envblock* env, int64_t TableId, char* pszConstrName, int64_t Behavior, bool bNoError) {
  bool undo = true;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (pszConstrName) {
          StringUpper(pszConstrName);
          ddlDisableConstr(env, TableId, pszConstrName, Behavior, bNoError);
        } else if (!forEachWith(env, kByTypeAsc, TableId, 'Y', [&](const char* name, QUERYH q) {
                     ddlCatchDisableConstr(env, TableId, name, Behavior, bNoError, q);
                   }) &&
                   !bNoError) {
          consError(env, TableId, SQLSTATE_NO_ENABLED_CONSTRAINTS, -280, "no enabled constraints");
        }
        undo = false;
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (undo) purgeTable(env, TableId);
      });
}
