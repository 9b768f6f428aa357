// The diagnostics area's readers of the catalog, the dictionary and the
// engine, and the conversion of constraint conflicts; see misc.h.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/lib/wdbu/xdate.h"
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

// Runs fn; a failure inside it (an exception, the conditions it added) is
// dropped and answers false: what it was to add is left out, and the
// violation being reported stays the first condition.
template <class Fn>
bool quietly(envblock* env, Fn&& fn) {
  diagHeader* area = env->xactive ? env->xactive->pstDiag : nullptr;
  const int64_t kept = area ? area->sNumber : 0;
  diagCond* next = area ? area->pstLastCond : nullptr;
  char more[2] = {};
  if (area) memcpy(more, area->acMore, sizeof more);
  bool ok = true;
  excStatus_t st;
  excTry(env->exceptions, st, fn,
         [&](excStatus_t& failed) {
           ok = false;
           failed.peType = nullptr;
           if (area) {
             area->sNumber = kept;
             area->pstLastCond = next;
             memcpy(area->acMore, more, sizeof more);
           }
         },
         excNoFinally);
  return ok;
}

// Characters of a text shown whole in a key's value; a longer one is cut
// there (at a character's start) and marked "...".
constexpr size_t kValueChars = 20, kShortValueChars = 8;
// The key line's room: the message and the line share 128 characters.
constexpr size_t kKeyLineRoom = DIAG_TEXT_SIZE - 1 - sizeof "Unique constraint violated";

// A character value as a string literal: its first `chars` characters
// (UTF-8), marked "..." when there were more or the engine's text was cut.
std::string stringLiteral(const RPU_CONFLICT_VALUE& v, size_t chars) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(v.text[i]); };
  size_t len = v.len;
  if (v.cut) {
    // The engine's cut may split the last character: its bytes go.
    size_t lead = len;
    while (lead > 0 && (byte(lead - 1) & 0xC0) == 0x80) lead--;
    if (lead > 0 && byte(lead - 1) >= 0xC0) {
      const size_t need = byte(lead - 1) >= 0xF0 ? 4 : byte(lead - 1) >= 0xE0 ? 3 : 2;
      if (len - (lead - 1) < need) len = lead - 1;
    }
  }
  size_t end = 0;
  for (size_t n = 0; end < len && n < chars; n++)
    for (end++; end < len && (byte(end) & 0xC0) == 0x80;) end++;
  return xQuote(std::string_view(v.text, end), '\'') + (v.cut || end < len ? "..." : "");
}

// A noted value of a column of the type as an SQL literal a user could
// write for it; empty for a type it is not shown for. May raise (a text
// the type does not read).
std::string literal(envblock* env, WdbDataType type, const RPU_CONFLICT_VALUE& v, size_t chars) {
  if (v.null) return "NULL";
  const std::string text(v.text, v.len);
  switch (TypeType(type)) {
    case characterT:
    case varcharT:
      return stringLiteral(v, chars);
    case unsignedT:
    case smallintT:
    case integerT:
    case decimalT:
    case floatT:
    case double_floatT:
      if (v.cut || text.empty() || text.find_first_not_of("+-.0123456789Ee") != std::string::npos) return "";
      return text[0] == '+' ? text.substr(1) : text;
    case dateT:
    case timeT:
    case timestampT: {
      if (v.cut) return "";
      char slot[WDB_SLOT_VALUE + 16] = {};
      utlNVal2Ql(env, type, slot, text.c_str(), 0);
      char out[32] = {};
      const char* value = slot + WDB_SLOT_VALUE;
      if (type == dateT) xdttochar(env, value, out, 2);
      else if (type == timeT) xtmtochar(env, value, out, 3);
      else ext_ts(out, reinterpret_cast<const uint8_t*>(value), nullptr);
      return xQuote(out, '\'');
    }
    default:
      return "";
  }
}

// " = (v1, v2)": the value the engine noted for key enforceId, each column
// (the key's, by key order, in table tableId) as a literal; empty when the
// engine noted none, its attributes are not the columns', or a column's
// type is not shown. Texts are cut to fit the line after `line` chars.
std::string keyValue(envblock* env, int64_t enforceId, int64_t tableId, const std::vector<std::string>& columns,
                     size_t line) {
  const auto noted = [&](size_t i, RPU_CONFLICT_VALUE* out) {
    return static_cast<size_t>(
        al_rel_conflict_value(env, static_cast<KID>(enforceId), static_cast<uint32_t>(i), out));
  };
  const size_t n = noted(0, nullptr);
  if (n == 0 || n != columns.size()) return "";
  std::vector<RPU_CONFLICT_VALUE> values(n);
  std::vector<WdbDataType> types(n);
  const int64_t id[2] = {tableId, location(env)};
  for (size_t i = 0; i < n; i++) {
    if (noted(i, &values[i]) != n) return "";
    char name[DIAG_TEXT_SIZE];
    snprintf(name, sizeof name, "%s", columns[i].c_str());
    ddColumn* c = ddLookupColumnByName(env, id, name);
    if (!c) return "";
    const bool same = static_cast<AID>(c->lAid) == values[i].att;
    types[i] = static_cast<WdbDataType>(c->stype);
    caUnpin(env, c, false);
    if (!same) return "";
  }
  for (const size_t chars : {kValueChars, kShortValueChars}) {
    std::string out = " = (";
    for (size_t i = 0; i < n; i++) {
      const std::string l = literal(env, types[i], values[i], chars);
      if (l.empty()) return "";
      out += (i ? ", " : "") + l;
    }
    out += ")";
    if (line + out.size() <= kKeyLineRoom) return out;
  }
  return "";
}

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
    // The key by its name and columns, on a line of the message's own,
    // then the value found twice; a catalog that cannot tell the key leaves
    // the line out, an engine or catalog that cannot tell the value the
    // value.
    std::string key;
    std::vector<std::string> columns;
    if (!quietly(env, [&] {
          char name[DIAG_TEXT_SIZE] = "";
          diagGetConstName(env, consId, tableId, SQLSTATE_UNIQUE_VIOLATED, name, sizeof name);
          std::string line = std::string("  Key: ") + name + " (";
          char column[DIAG_TEXT_SIZE] = "";
          if (QUERYH h = catRunQueryMultRows(env, kKeyColumns, 1, integerT, &consId, 8, 1, kName, column)) {
            while (catGetNextRow(env, h)) {
              ttrim(column);
              line += std::string(columns.empty() ? "" : ", ") + column;
              columns.emplace_back(column);
            }
          }
          key = line + ")";
        }))
      key.clear();
    std::string value;
    if (!key.empty() && !quietly(env, [&] { value = keyValue(env, enforceId, tableId, columns, key.size()); }))
      value.clear();
    key += value;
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
