// What the units of the table DDL share: raising a condition, the error
// token, call-heap copies. Not a public header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"

namespace ddltab {

constexpr int64_t kNameMax = 128;
// Object kinds of a diagnostics condition.
constexpr int64_t kDiagColumn = 1, kDiagDatabase = 4, kDiagSchema = 9, kDiagTable = 10;
constexpr int64_t kPublic = 0;

[[noreturn]] inline void raise(envblock* env, int64_t code, const char* text) {
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

inline void setToken(envblock* env, const char* text, size_t max = ERRVL_LEN) {
  snprintf(env->errvl1, sizeof env->errvl1, "%.*s", static_cast<int>(max), text ? text : "");
}

inline char* heapCopy(envblock* env, const char* text, size_t max) {
  const size_t n = strnlen(text, max);
  auto* out = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(n) + 1));
  memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

// A zeroed array of n records from the call heap.
template <class T>
T* heapArray(envblock* env, int64_t n) {
  const int64_t size = (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(T));
  auto* p = static_cast<T*>(hpAlloc(env, x_CallHeap, size));
  memset(static_cast<void*>(p), 0, static_cast<size_t>(size));
  return p;
}

// The root node of the statement's first chunk (the reading phase begun
// again); a source without one is an internal fault of the unit named.
inline const int64_t* statementRoot(envblock* env, memChunkSource* chunks, const char* unit) {
  memBeginReadingChunks(env, chunks);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(env, chunks, &buffer, &hdr) != 1) excAssertFail("iretval == 1", unit, __LINE__);
  return reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
}

inline int64_t currentLocation(envblock* env) { return env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0; }

[[noreturn]] inline void tableError(envblock* env, const ddlTabDesc* d, const char* sqlstate, int64_t code,
                                    const char* text) {
  diagAddCond(env, sqlstate, kDiagTable, d->TableId, d->pszTableName, d->pszSchemaName, -1, nullptr);
  raise(env, code, text);
}

// A condition naming a column of the table (its name upper-cased when upper),
// then the error.
[[noreturn]] inline void columnError(envblock* env, const ddlTabDesc* d, const char* column, int64_t colNo,
                                     bool upper, const char* sqlstate, int64_t code, const char* text) {
  char name[kNameMax + 1];
  snprintf(name, sizeof name, "%s", column ? column : "");
  if (upper) StringUpper(name);
  diagAddCond(env, sqlstate, kDiagColumn, d->TableId, name, d->pszSchemaName, colNo, nullptr);
  raise(env, code, text);
}

// ALTER TABLE's and RENAME TABLE's refusals naming the table, or a message.
[[noreturn]] inline void tableRefusal(envblock* env, const ddTable* t, const char* state, int64_t code,
                                      const char* text) {
  diagAddCond(env, state, kDiagTable, t->Obid[0], t->pszName, t->pszSchema, -1, nullptr);
  raise(env, code, text);
}
[[noreturn]] inline void messageRefusal(envblock* env, const char* state, int64_t id, int64_t code,
                                        const char* text) {
  diagAddCond(env, state, 6, id, nullptr, nullptr, id, text);
  raise(env, code, text);
}
bool isSystem(envblock* env, const ddTable* t);
// The cache holding the table's dictionary objects.
CACHEID cacheOf(envblock* env, const ddTable* t);
// The table's rows by its row mask (al_rel_info 276, al_col_info 39): no
// statement text, no scan.
int64_t rowCount(envblock* env, const ddTable* t);

// "S"."T" for a generated statement: each name quoted, inner quotes doubled.
inline std::string quotedName(const char* schema, const char* name) {
  return xQuote(schema ? schema : "", '"') + "." + xQuote(name ? name : "", '"');
}

// 'text' for a generated statement: a string literal, inner quotes doubled.
inline std::string quotedLiteral(const char* text) { return xQuote(text ? text : "", '\''); }

// A column name for a generated statement: as written when it is a plain
// identifier (a letter, then letters, digits or '_'), else delimited.
inline std::string columnInText(const char* name) {
  const std::string n(name ? name : "");
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  bool plain = !n.empty() && letter(n[0]);
  for (char c : n) plain = plain && (letter(c) || (c >= '0' && c <= '9') || c == '_');
  return plain ? n : xQuote(n, '"');
}

// A data change keyed by one integer.
inline void byId(envblock* env, int64_t query, int64_t id) { catRunQuery(env, query, 1, integerT, &id, 8); }

// The table-name node of a DROP into the descriptor: names upper case (as
// CREATE stores them), the current schema by default; a database other than
// the open one is refused.
inline void dropTargetNames(envblock* env, const int64_t* table, ddlTabDesc* d) {
  auto* name = reinterpret_cast<char*>(table[0]);
  auto* schema = reinterpret_cast<char*>(table[1]);
  auto* database = reinterpret_cast<char*>(table[2]);
  if (database && (!d->pszDatabaseName || xstrcmp(database, d->pszDatabaseName, XSTR_NOCASE, nullptr) != 0)) {
    StringUpper(database);
    diagAddCond(env, SQLSTATE_OTHER_DATABASE, kDiagDatabase, -1, database, nullptr, -1, nullptr);
    raise(env, -288, "can't reference a different database");
  }
  d->pszTableName = StringUpper(name);
  if (!schema) schema = heapCopy(env, env->xactive ? env->xactive->achCurrentSqlid : "", kNameMax);
  d->pszSchemaName = StringUpper(schema);
}

// A column's client type code, length and scale from an SQL type: a decimal's
// or interval's precision and scale bytes of the type code (FLOAT(n), client
// type 3 with a scale byte, keeps the converted length), else the converted
// length and scale 0.
inline void setColumnType(envblock* env, WdbDataType type, ddlColDesc* d) {
  int64_t length = 0;
  d->lColType = utlEngToUserType(env, type, &length);
  const WdbDataType cls = TypeType(type);
  if (cls == decimalT || cls == intervalT) {
    d->shLen = (type >> 8) & 0xFF;
    d->shScale = type & 0xFF;
    if (d->lColType == 3 && d->shScale != 0) d->shLen = length;
  } else {
    d->shLen = length;
    d->shScale = 0;
  }
}

// The domain's default, when it has one, as the column's: a call-heap copy
// (the domain's object is released by the caller), bit ddlCOL_DEFAULT set.
inline void takeDomainDefault(envblock* env, const ddDomain* d, ddlColDesc* col) {
  if (!d->pstDefaultVal) return;
  const int64_t size = std::max<int64_t>(static_cast<int64_t>(sizeof(ddlColDefault)),
                                         static_cast<int64_t>(offsetof(ddlColDefault, acData)) +
                                             d->pstDefaultVal->shDefLen);
  auto* copy = static_cast<ddlColDefault*>(hpAlloc(env, x_CallHeap, size));
  memcpy(static_cast<void*>(copy), d->pstDefaultVal, static_cast<size_t>(size));
  col->pstDefaultVal = copy;
  col->shFlag |= ddlCOL_DEFAULT;
}

// The domain an attribute is created over: a built-in id stands for the
// default domain of the column's type (crtable.cpp).
DID engineDomain(envblock* env, const ddlColDesc* col);
// The catalog's DomainId of a column: -2 a built-in domain, -3 the built-in
// numeric one of a type other than DECIMAL or an interval.
int64_t catalogDomainId(const ddlColDesc* col);
// Removes the table's cached dictionary objects (not the fixed catalog
// tables').
void dropCachedTable(envblock* env, int64_t tableId);
// The same for a caller holding the numbers of the table's columns in the
// catalog now: no column list is loaded to find them.
void dropCachedTable(envblock* env, int64_t tableId, const int64_t* colNos, int64_t count);

// Everything the catalog step of a created table wrote (relation, cached
// objects, table, column, default and constraint rows), removed again.
void removeTable(envblock* env, int64_t id);

// What a check's plan text puts before the condition.
inline constexpr char kViolationWhere[] = " where  NOT (";

// The stored plan text of each check constraint of the table that has one
// (the query counting the rows where NOT (condition) holds).
struct CheckPlanText {
  int64_t consId, plan, blob;
  std::string text;
};
std::vector<CheckPlanText> checkPlanTexts(envblock* env, const int64_t* TableId);

// The statement's table (slot 1 of the root, a dimension statement's):
// name and schema upper-cased in place, the current schema by default.
inline void statementTableNames(envblock* env, const int64_t* root, std::string* schema, std::string* name) {
  const auto* table = reinterpret_cast<const int64_t*>(root[1]);
  auto* n = reinterpret_cast<char*>(table[0]);
  auto* s = reinterpret_cast<char*>(table[1]);
  *name = n ? StringUpper(n) : "";
  if (s) {
    *schema = StringUpper(s);
    return;
  }
  *schema = env->xactive ? env->xactive->achCurrentSqlid : "";
  for (char& c : *schema)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// A table's id, copy count and column count; false when it is missing.
struct TableFacts {
  int64_t id = 0, dims = 0, cols = 0;
};
inline bool tableFacts(envblock* env, std::string schema, std::string name, TableFacts* out) {
  ddTable* t = ddLookupTableByName(env, nullptr, schema.data(), name.data());
  if (!t) return false;
  *out = {t->Obid[0], t->DimCount, t->sColCount};
  caUnpin(env, t, false);
  return true;
}

}  // namespace ddltab
