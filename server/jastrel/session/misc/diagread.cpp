// The diagnostics area's readers of the catalog, the dictionary and the
// engine, and the conversion of constraint conflicts; see misc.h.
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr int64_t kMessageOfState = 2610;
constexpr int64_t kNameOfCons = 1495;
constexpr int64_t kPrimaryKeyName = 1505;
constexpr int64_t kConsOfEnforce = 1532;
constexpr int64_t kKeyColumns = 1200;  // a constraint's column names by key order
constexpr WdbDataType kName = varcharT | 128;

int64_t location(envblock* env) { return env->curdb >= 0 && x_dbdesc ? x_dbdesc[env->curdb].LocId : 0; }

// Puts curdb and sysman back when it goes out of scope.
struct SessionDbRestore {
  envblock* env;
  int64_t curdb, sysman;
  ~SessionDbRestore() {
    env->curdb = curdb;
    env->sysman = sysman;
  }
};

void readMessage(envblock* env, const char* sqlstate, char* out, size_t size) {
  diagLookupMessage(env, sqlstate, out, size);
}

void constName(envblock* env, int64_t consId, int64_t tableId, const char* sqlstate, char* out, size_t size) {
  diagGetConstName(env, consId, tableId, sqlstate, out, size);
}

bool tableNames(envblock* env, int64_t tableId, int64_t colNo, char* column, char* table, char* schema) {
  const int64_t id[2] = {tableId, location(env)};
  if (ddTable* t = ddLookupTableById(env, id)) {
    snprintf(table, DIAG_TEXT_SIZE, "%s", t->pszName ? t->pszName : "");
    snprintf(schema, DIAG_TEXT_SIZE, "%s", t->pszSchema ? t->pszSchema : "");
    caUnpin(env, t, false);
  } else {
    return false;
  }
  if (column && colNo > 0)
    if (ddColumn* c = ddLookupColumnByNumber(env, id, colNo)) {
      snprintf(column, DIAG_TEXT_SIZE, "%.128s", c->acName);
      caUnpin(env, c, false);
    }
  return true;
}

bool schemaName(envblock* env, int64_t schemaId, char* schema) {
  ddSchema* s = ddLookupSchemaById(env, schemaId);
  if (!s) return false;
  snprintf(schema, DIAG_TEXT_SIZE, "%s", s->pszName ? s->pszName : "");
  caUnpin(env, s, false);
  return true;
}

[[noreturn]] void raise(envblock* env, const char* sqlstate, int64_t type, int64_t id, int64_t optid,
                        const char* condText, int64_t code, const char* message) {
  diagAddCond(env, sqlstate, type, id, nullptr, nullptr, optid, condText);
  excJump(env->exceptions, excError(env, code, message));
  __builtin_unreachable();
}

[[noreturn]] void conflict(envblock* env, int64_t sOpcode) { diagConflictRead(env, sOpcode); }

constexpr diagServices kReaders{readMessage, constName, tableNames, schemaName, conflict, utlParaGetSem,
                                utlParaRelSem};

}  // namespace

void diagInstallReaders() { diagSetServices(&kReaders); }

void diagLookupMessage(envblock* env, const char* sqlstate, char* out, size_t size) {
  if (!pszSystemDatabaseName) {
    snprintf(out, size, "%s", DIAG_BOOTSTRAP_TEXT);
    return;
  }
  const int64_t curdb = env->curdb, sysman = env->sysman;
  // Only an engine attachment made here is ended: a session between two
  // databases (SET DATABASE's open) keeps its own, and its transaction.
  const bool wasAttached = env->xactive && env->xactive->hCtx >= 0;
  int64_t opened = -1;
  env->sysman = 1;
  char msg[DIAG_TEXT_SIZE] = "";
  auto read = [&] {
    if (env->curdb < 0) {
      const int64_t db = ddUp().xopen0(env, pszSystemDatabaseName);
      if (db < 0) excJump(env->exceptions, excError(env, -123, "System DB Open Error"));
      opened = env->curdb;
    }
    char state[6];
    snprintf(state, sizeof state, "%s", sqlstate);
    if (!catRunQuery(env, kMessageOfState, 1, characterT | 5, state, 1, kName, msg)) {
      snprintf(env->errvl1, sizeof env->errvl1, "%s", state);
      excJump(env->exceptions, excError(env, -280, "Error message not found"));
    }
  };
  auto close = [&](excStatus_t&) {
    const SessionDbRestore restore{env, curdb, sysman};
    if (opened < 0) return;
    // The read's transaction ends with the connection it made: the engine
    // refuses to detach the only connection of an open transaction.
    if (curdb < 0 && !wasAttached && env->xactive && env->xactive->hCtx >= 0) utlDetachCorvane(env, 0);
    ddUp().xclose0(env, opened);
  };
  // The system database opened here is closed in the frame's final part,
  // not in a destructor: the detach and the close may raise themselves.
  excStatus_t st;
  if (env->exceptions) {
    excTry(env->exceptions, st, read, excNoHandler, close);
  } else {
    read();
    close(st);
  }
  msg[DIAG_MSG_LEN] = '\0';
  ttrim(msg);
  snprintf(out, size, "%s", msg);
}

void diagGetConstName(envblock* env, int64_t consId, int64_t tableId, const char* sqlstate, char* out,
                      size_t size) {
  char name[DIAG_TEXT_SIZE] = "";
  const bool primary =
      strcmp(sqlstate, SQLSTATE_PRIMARY_KEY_VIOLATED) == 0 || strcmp(sqlstate, SQLSTATE_PRIMARY_KEY_VIOLATED_2) == 0;
  int64_t id = primary ? tableId : consId;
  if (id != 0) catRunQuery(env, primary ? kPrimaryKeyName : kNameOfCons, 1, integerT, &id, 8, 1, kName, name);
  ttrim(name);
  snprintf(out, size, "%s", name);
}

void diagConflictRead(envblock* env, int64_t sOpcode) {
  // The first conflict of a known type in the conflict relation's rows.
  const EID rel = al_rel_info(env, 0, 387);
  const CID types = al_rel_info(env, al_rel_info(env, 0, 390), 306);
  const CID enforce = al_rel_info(env, al_rel_info(env, 0, 388), 306);
  const CID mask = al_rel_info(env, rel, 276);
  const int64_t rows = static_cast<int64_t>(al_col_info(env, mask, 39));
  int64_t kind = 0, enforceId = 0;
  for (int64_t row = 1; row <= rows && !kind; row++) {
    const int64_t t = static_cast<int64_t>(al_col_ent1(env, types, static_cast<TID>(row)));
    if (t == 489 || t == 490 || t == 491) {
      kind = t;
      enforceId = static_cast<int64_t>(al_col_ent1(env, enforce, static_cast<TID>(row)));
    }
  }
  constexpr int64_t kMessage = diagObjectTypes::Message;
  if (!kind) {
    const char* t = "An integrity constraint was violated";
    raise(env, SQLSTATE_OPERATION_FAILED, kMessage, 0, 0, t, -169, t);
  }
  if (sOpcode == 2026) {
    const char* t = "Failed to add a proposed constraint";
    if (kind == 490)
      raise(env, SQLSTATE_NULL_IN_PRIMARY_KEY, kMessage, 0, 0, t, -86, "NULL values in proposed primary key");
    if (kind == 491)
      raise(env, SQLSTATE_DUPLICATE_KEY_VALUES, kMessage, 0, 0, t, -169, "Duplicate values in proposed key");
    raise(env, SQLSTATE_ROWS_VIOLATE_FOREIGN_KEY, kMessage, 0, 0, t, -169,
          "Existing rows would violate the fk constraint");
  }
  int64_t consId = 0, tableId = 0;
  char type[3] = "";
  if (!catRunQuery(env, kConsOfEnforce, 1, integerT, &enforceId, 8, 3, integerT, &consId, 8, characterT | 2, type,
                   integerT, &tableId, 8)) {
    const char* t = "An integrity constraint with an unknown key was violated";
    raise(env, SQLSTATE_OPERATION_FAILED, kMessage, 0, 0, t, -169, t);
  }
  const std::string ct(type, strnlen(type, 2));
  if (ct == "NN" || (ct == "PK" && kind == 490))
    raise(env, SQLSTATE_NULL_IN_NOT_NULL, diagObjectTypes::Table, tableId, -1, nullptr, -86,
          "Attempt to insert NULL into not NULL field");
  if (ct == "PK" || ct == "UK") {
    // The key by its name and columns, on a line of the message's own; a
    // catalog that cannot tell them leaves the line out.
    std::string key;
    diagHeader* area = env->xactive ? env->xactive->pstDiag : nullptr;
    const int64_t kept = area ? area->sNumber : 0;
    diagCond* next = area ? area->pstLastCond : nullptr;
    char more[2] = {};
    if (area) memcpy(more, area->acMore, sizeof more);
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          char name[DIAG_TEXT_SIZE] = "";
          diagGetConstName(env, consId, tableId, SQLSTATE_UNIQUE_VIOLATED, name, sizeof name);
          std::string line = std::string("  Key: ") + name + " (";
          char column[DIAG_TEXT_SIZE] = "";
          int64_t n = 0;
          if (QUERYH h = catRunQueryMultRows(env, kKeyColumns, 1, integerT, &consId, 8, 1, kName, column)) {
            while (catGetNextRow(env, h)) {
              ttrim(column);
              line += std::string(n++ ? ", " : "") + column;
            }
          }
          key = line + ")";
        },
        [&](excStatus_t& failed) {
          // Its conditions go too: the violation stays the first.
          key.clear();
          failed.peType = nullptr;
          if (area) {
            area->sNumber = kept;
            area->pstLastCond = next;
            memcpy(area->acMore, more, sizeof more);
          }
        },
        excNoFinally);
    raise(env, SQLSTATE_UNIQUE_VIOLATED, diagObjectTypes::Table, tableId, 0, key.empty() ? nullptr : key.c_str(), -18,
          "Unique constraint violated");
  }
  if (ct == "FK") {
    const int64_t c = diagObjectTypes::Constraint;
    if (sOpcode == 278)
      raise(env, SQLSTATE_DELETE_REFERENCED, c, consId, tableId, nullptr, -146,
            "delete failed - foreign key violation");
    if (sOpcode == 279)
      raise(env, SQLSTATE_UPDATE_REFERENCED, c, consId, tableId, nullptr, -146,
            "update failed - foreign key violation");
    if (sOpcode == 277)
      raise(env, SQLSTATE_NO_PARENT_ROW, c, consId, tableId, nullptr, -146, "insert failed - foreign key violation");
    excJump(env->exceptions, excError(env, -146, "foreign key violation"));
  }
  const char* t = "An integrity constraint with an unknown type was violated";
  raise(env, SQLSTATE_OPERATION_FAILED, kMessage, 0, 0, t, -169, t);
}
