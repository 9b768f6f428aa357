// The diagnostics area; see diagmng.h.
#include "server/jastrel/util/diagmng.h"

#include <cctype>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xstring.h"

namespace {

// With this all-null table as the starting value, the readers pointer is not null, so callers test
// just the member they need.
constexpr diagServices kNoReaders{};
std::atomic<const diagServices*> readers{&kNoReaders};
std::atomic<const diagRecorder*> recorder{nullptr};

// Null both without a user and for a user without an area; callers treat the two alike.
diagHeader* area(envblock* env) { return env->xactive ? env->xactive->pstDiag : nullptr; }

using Text = char* diagCond::*;
// Clearing and freeing both walk this table, so a text field of diagCond left out of it would keep
// a stale pointer and leak its block.
constexpr Text kTexts[] = {
    &diagCond::pszMessageText,   &diagCond::pszConstraintSchema, &diagCond::pszConstraintName,
    &diagCond::pszDomainSchema,  &diagCond::pszDomainName,       &diagCond::pszTriggerSchema,
    &diagCond::pszTriggerName,   &diagCond::pszAuthorization,    &diagCond::pszSchemaName,
    &diagCond::pszTableName,     &diagCond::pszColumnName,       &diagCond::pszCursorName,
    &diagCond::pszRoutineSchema, &diagCond::pszRoutineName,      &diagCond::pszParameterName,
    &diagCond::pszDatabaseName,
};
static_assert(std::size(kTexts) == 16);

// Copies at most room - 1 characters of s and a NUL into out; the length.
size_t copyCut(char* out, size_t room, const char* s) {
  // room counts the NUL and must be at least 1, since room - 1 would wrap at 0.
  const size_t len = strnlen(s, room - 1);
  memcpy(out, s, len);
  out[len] = '\0';
  return len;
}

// A session-heap copy of at most 128 characters (longer for a message).
char* newText(envblock* env, const char* s, size_t room = DIAG_TEXT_SIZE) {
  // The block takes the full room whatever the length of s, so a one-letter name still uses 129
  // bytes.
  auto* p = static_cast<char*>(hpAlloc(env, x_SessHeap, static_cast<int64_t>(room)));
  copyCut(p, room, s);
  return p;
}

// Clears a record but its link, field by field: a block clear of the
// record costs more than the stores.
void clearCond(diagCond* c) {
  // pstNext stays as diagStart linked it: the records are reused in place and the chain is not
  // rebuilt.
  c->sConditionNumber = 0;
  memset(c->acReturnedSqlstate, 0, sizeof c->acReturnedSqlstate);
  for (Text t : kTexts) c->*t = nullptr;
  c->lMessageLength = 0;
}

template <size_t... I>
bool anyText(const diagCond* c, std::index_sequence<I...>) {
  // The fold uses | rather than ||, so the sixteen pointers are combined without a branch for each
  // and the usual record without texts costs one test.
  return ((c->*kTexts[I] != nullptr) | ...);
}

// Frees the texts of the recorded conditions and clears them, keeping the
// chain. Most requests end with one condition and no text.
void freeConditions(envblock* env, diagHeader* d) {
  // The walk is bounded by sNumber, which is left unchanged here. The caller must then reset the
  // header or drop the area, and must not zero sNumber first, or the texts would be lost.
  diagCond* c = d->pstFirstCond;
  for (int64_t i = 0; i < d->sNumber && c; i++, c = c->pstNext) {
    if (anyText(c, std::make_index_sequence<std::size(kTexts)>{}))
      for (Text t : kTexts)
        if (c->*t) hpFree(env, x_SessHeap, c->*t);
    clearCond(c);
  }
}

// What diagAddCondition's arguments carry.
struct Args {
  // Points at the record's own padded copy of the state, not at the caller's string, so readers
  // get a terminated value even when the caller passed null.
  const char* sqlstate;
  int64_t objid;
  const char* objname;
  const char* schema;
  int64_t optid;
  const char* text;
};

void set(envblock* env, diagCond* c, Text field, const char* s, bool upper = false) {
  // The first writer wins. This gives the order of precedence in diagAddCondition (caller's name,
  // then id reader, then default) and keeps a block already stored from being lost.
  if (!s || c->*field) return;
  c->*field = newText(env, s);
  if (upper) StringUpper(c->*field);
}

// The names only an identifier gives, through the installed readers.
void columnIds(envblock* env, diagCond* c, const Args& a) {
  auto fn = diagCurrentServices().tableNames;
  // The reader is skipped when the caller has already named column, table and schema.
  if (!fn || (c->pszColumnName && c->pszTableName && c->pszSchemaName)) return;
  char column[DIAG_TEXT_SIZE] = "", table[DIAG_TEXT_SIZE] = "", schema[DIAG_TEXT_SIZE] = "";
  // optid is the column number here; -1 or another value below 1 is passed as 0, which asks for
  // the table's names without a column.
  if (!fn(env, a.objid, a.optid > 0 ? a.optid : 0, column, table, schema)) return;
  if (column[0]) set(env, c, &diagCond::pszColumnName, column);
  if (table[0]) set(env, c, &diagCond::pszTableName, table);
  if (schema[0]) set(env, c, &diagCond::pszSchemaName, schema);
}
void constraintIds(envblock* env, diagCond* c, const Args& a) {
  auto fn = diagCurrentServices().getConstName;
  // The row for constraints has no default, so the name stays null when neither the caller nor the
  // reader gives one.
  if (c->pszConstraintName || !fn) return;
  char name[DIAG_TEXT_SIZE] = "";
  fn(env, a.objid, a.optid, a.sqlstate, name, sizeof name);
  if (name[0]) set(env, c, &diagCond::pszConstraintName, name);
}
void schemaIds(envblock* env, diagCond* c, const Args& a) {
  set(env, c, &diagCond::pszSchemaName, a.objname);
  // The schema argument was stored before this function ran, so objname counts only without it,
  // and the id is looked up only when both were null.
  auto fn = diagCurrentServices().schemaName;
  if (c->pszSchemaName || !fn) return;
  char schema[DIAG_TEXT_SIZE] = "";
  if (fn(env, a.objid, schema) && schema[0]) set(env, c, &diagCond::pszSchemaName, schema);
}
void tableIds(envblock* env, diagCond* c, const Args& a) {
  auto fn = diagCurrentServices().tableNames;
  // A caller that gives the schema is taken at its word. Without one, the dictionary's table name
  // replaces the caller's.
  if (a.schema || !fn) return;
  char table[DIAG_TEXT_SIZE] = "", schema[DIAG_TEXT_SIZE] = "";
  if (!fn(env, a.objid, 0, nullptr, table, schema)) return;
  // The dictionary's entry names both.
  if (c->pszTableName) hpFree(env, x_SessHeap, c->pszTableName);
  // set() refuses a filled field, so the pointer must be cleared for the new name to go in; this
  // also drops the reference to the freed block.
  c->pszTableName = nullptr;
  set(env, c, &diagCond::pszTableName, table[0] ? table : a.objname);
  if (schema[0]) set(env, c, &diagCond::pszSchemaName, schema);
}

// One row per object type: where the object, schema and optional names go,
// what the id readers add, the defaults of what stays empty, and whether
// the optional name follows the message.
struct TypeRow {
  // name receives objname, schema the schema argument and opt the optional text. A null member
  // pointer means the type has no such field and the argument is not stored as a name.
  Text name;
  bool upper;
  Text schema;
  Text opt;
  void (*ids)(envblock* env, diagCond* c, const Args& a);
  // Applied last, to fields still null; unused entries have a null field and are skipped.
  struct Default {
    Text field;
    const char* text;
  } defaults[3];
  bool appends;
};
using C = diagCond;
// Indexed directly by the object type, so the order of the rows must follow the numbers of
// diagObjectTypes.
constexpr TypeRow kTypes[12] = {
    /* 0 Authorization */ {&C::pszAuthorization, true, nullptr, nullptr, nullptr,
                           {{&C::pszAuthorization, "<Authorization>"}}, false},
    /* 1 Column */
    {&C::pszColumnName, false, &C::pszSchemaName, &C::pszTableName, columnIds,
     {{&C::pszColumnName, "<Column>"}, {&C::pszTableName, "<Table>"}, {&C::pszSchemaName, "<Schema>"}}, false},
    /* 2 Constraint */ {&C::pszConstraintName, false, nullptr, nullptr, constraintIds, {}, false},
    /* 3 Cursor */ {&C::pszCursorName, false, nullptr, nullptr, nullptr, {{&C::pszCursorName, "<Cursor>"}}, false},
    /* 4 Database */
    {&C::pszDatabaseName, false, nullptr, nullptr, nullptr, {{&C::pszDatabaseName, "<Database>"}}, true},
    /* 5 Domain */
    {&C::pszDomainName, true, &C::pszDomainSchema, nullptr, nullptr,
     {{&C::pszDomainName, "<Domain>"}, {&C::pszDomainSchema, "<Domain Schema>"}}, false},
    /* 6 Message */ {nullptr, false, nullptr, nullptr, nullptr, {}, true},
    /* 7 Parameter */
    {&C::pszRoutineName, false, &C::pszRoutineSchema, &C::pszParameterName, nullptr,
     {{&C::pszRoutineSchema, "<Schema>"}, {&C::pszRoutineName, "<Routine>"}, {&C::pszParameterName, "UNKNOWN"}},
     true},
    /* 8 Routine */
    {&C::pszRoutineName, false, &C::pszRoutineSchema, nullptr, nullptr,
     {{&C::pszRoutineSchema, "<Schema>"}, {&C::pszRoutineName, "<Routine>"}}, true},
    /* 9 Schema */
    {nullptr, false, &C::pszSchemaName, nullptr, schemaIds, {{&C::pszSchemaName, "UNKNOWN"}}, false},
    /* 10 Table */
    {&C::pszTableName, false, &C::pszSchemaName, nullptr, tableIds,
     {{&C::pszSchemaName, "<Schema>"}, {&C::pszTableName, "<Table>"}}, false},
    /* 11 Trigger */ {&C::pszTriggerName, false, nullptr, nullptr, nullptr, {{&C::pszTriggerName, "UNKNOWN"}}, false},
};

// An SQLSTATE's first five characters as the little-endian bytes of a word,
// NUL-padded: equal words, equal texts.
constexpr uint64_t stateWord(const char* s) {
  // "42000" gives 0x3030303234: '4' (0x34) lies in the lowest byte. The upper three bytes stay 0,
  // which supplies the terminator when six bytes of the word are copied into a record.
  uint64_t v = 0;
  for (size_t i = 0; i < 5 && s[i]; i++) v |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
  return v;
}
// Copying the word with memcpy yields the characters in order only where the lowest byte is stored
// first.
static_assert(std::endian::native == std::endian::little);
// Six bytes take in the NUL, so other must be a full five-character state with its terminator.
bool sameState(const char (&state)[6], const char* other) { return memcmp(state, other, 6) == 0; }

// The message of an SQLSTATE into out (DIAG_TEXT_SIZE bytes): at most 80
// characters, blanks trimmed; its length.
size_t lookupMessage(envblock* env, const char (&sqlstate)[6], char* out) {
  // A fixed text avoids the reader altogether. Besides the bootstrap case this holds for states
  // beginning with S or T, except the one state of each letter that has its own catalog message.
  const char* fixed = nullptr;
  auto fn = diagCurrentServices().lookupMessage;
  if ((env->lFlagsMask & 0x1) || !fn)
    fixed = DIAG_BOOTSTRAP_TEXT;
  else if (sqlstate[0] == 'S' && !sameState(sqlstate, SQLSTATE_RELATION_REFUSED))
    fixed = "Relation subsystem error";
  else if (sqlstate[0] == 'T' && !sameState(sqlstate, SQLSTATE_TIMED_OUT))
    fixed = "Column subsystem error";
  if (fixed) return copyCut(out, DIAG_TEXT_SIZE, fixed);
  out[0] = '\0';
  fn(env, sqlstate, out, DIAG_TEXT_SIZE);
  // The reader was offered 129 bytes, so the cut at 80 characters is made here, before the blanks
  // are trimmed.
  out[DIAG_MSG_LEN] = '\0';
  // ttrim with the length kept.
  auto n = static_cast<size_t>(trim(out));
  size_t lead = 0;
  while (lead < n && xisspace(static_cast<unsigned char>(out[lead]))) lead++;
  // The extra byte moves the NUL along: for "  ab" n is 4 and lead 2, three bytes move and the
  // length returned is 2.
  if (lead) memmove(out, out + lead, n - lead + 1);
  return n - lead;
}

struct KindRow {
  int64_t kind;
  const char* text;
  int64_t code;
};
// Searched from the start by kind, so the order of rows carries no meaning. The text and code go
// into the header; a kind without a row is recorded as "UNSUPPORTED" with code 0.
constexpr KindRow kKinds[] = {
    {303, "UNION", 2},           {333, "WDB_ALL", 3},
    {352, "GRANT", 48},          {353, "REVOKE", 32},
    {1059, "CRVIEW", 84},        {1064, "CRDATABS", 22},
    {1072, "PCOMMIT", 11},       {1073, "PROLLBACK", 28},
    {1090, "CRSYNONYM", 34},     {1091, "DROPDB", 38},
    {1092, "DROPSYN", 35},       {1100, "DROPVIEW", 36},
    {1103, "SETCOMMIT", 30},     {2010, "CREATETABLE", 77},
    {2012, "DROPTABLE", 32},     {2014, "QUERY", 1},
    {2015, "PINSERT", 50},       {2016, "PUPDATE", 7},
    {2017, "PDELETE", 6},        {2022, "CRNEWTAB", 10},
    {2026, "PALTER", 33},        {2033, "PINSERTSEL", 5},
    {2047, "CRLIKETAB", 8},      {-1, "SYNTAXERROR", 0},
    {2060, "WDB_CREATE_ALIAS", 36}, {2064, "WDB_DROP_ALIAS", 37},
    {2080, "PCREATETRIGGER", 80},   {2081, "PALTERTRIGGER", 24},
    {2082, "PDROPTRIGGER", 34},     {2090, "ALTERSESSION", 12},
    {2091, "PPROCEDUREDECL", 16},   {2092, "PFUNCTIONDECL", 17},
    {2097, "PCALL", 7},             {2099, "PCOMPILE", 18},
    {2112, "PDROPROUTINE", 30},     {2150, "PCREATESCHEMA", 64},
    {2161, "P_RECOMPILE_ROUTINE", 21}, {2213, "PCREATEAUTH", 42},
    {2214, "PCREATEDOMAIN", 23},    {2229, "DROPSCHEMA", 31},
    {2230, "DROPDOMAIN", 27},       {2231, "DROPAUTHORIZATION", 47},
    {2239, "PCREATEBLOBFILE", 45},  {2241, "PDROPBLOBFILE", 46},
    {2251, "PALTERAUTH", 43},       {2502, "PSHUTDOWN", 40},
    {2504, "PCONNECT_DATABASE", 13}, {2508, "PSET_SCHEMA", 39},
    {2509, "START_TRANSACTION", -1},
};

}  // namespace

void diagSetServices(const diagServices* services) {
  // The release store pairs with the acquire load in diagCurrentServices, so a thread that sees
  // the new pointer also sees the table filled in before it. The table must outlive its use.
  readers.store(services ? services : &kNoReaders, std::memory_order_release);
}
const diagServices& diagCurrentServices() { return *readers.load(std::memory_order_acquire); }
void diagSetRecorder(const diagRecorder* r) { recorder.store(r, std::memory_order_release); }
const diagRecorder* diagCurrentRecorder() { return recorder.load(std::memory_order_acquire); }

void diagAddCondition(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                      const char* schema, int64_t optid, const char* text) {
  diagHeader* d = area(env);
  if (!d) return;
  // Despite its name pstLastCond is the next free record, not the last one used; it is null once
  // the chain is used up.
  diagCond* c = d->pstLastCond;
  if (!c) {
    memcpy(d->acMore, "Y", 2);
    return;
  }
  // The record is claimed before the readers run. If one of them raises, the names already stored
  // are still counted by sNumber and the next reset frees them.
  d->sNumber++;
  d->pstLastCond = c->pstNext;
  clearCond(c);
  c->sConditionNumber = d->sNumber;
  // Gathered in a register and stored whole: byte stores read back as a
  // word stall the load.
  const uint64_t state = stateWord(sqlstate ? sqlstate : "");
  // Copies the five characters and the zero byte after them out of the eight-byte word.
  memcpy(c->acReturnedSqlstate, &state, sizeof c->acReturnedSqlstate);
  const Args a{c->acReturnedSqlstate, objid, objname, schema, optid, text};
  // For this state objname points into the statement and text is the statement itself, so neither
  // may be stored as a name.
  const bool syntax = state == stateWord(SQLSTATE_SYNTAX_OR_ACCESS);

  const TypeRow* row = objtype >= 0 && objtype < 12 ? &kTypes[objtype] : nullptr;
  // A routine condition with the timed-out state gets no names, no defaults and no appended text,
  // just the state and its message.
  if (row && (objtype != diagObjectTypes::Routine || state != stateWord(SQLSTATE_TIMED_OUT))) {
    if (row->name && !syntax) set(env, c, row->name, objname, row->upper);
    if (row->schema) set(env, c, row->schema, schema);
    if (row->opt && !syntax) set(env, c, row->opt, text);
    if (row->ids) row->ids(env, c, a);
    for (const auto& def : row->defaults)
      if (def.field && !(c->*def.field)) set(env, c, def.field, def.text);
  } else {
    // A null row also keeps the optional text from being appended further down.
    row = nullptr;
  }

  if (syntax) {
    const char* stmt = text ? text : "";
    const int64_t len = static_cast<int64_t>(strlen(stmt));
    int64_t end = len;
    // objname serves as a position only if it lies within the statement, its end included;
    // otherwise the whole statement counts as read.
    if (objname && objname >= stmt && objname <= stmt + len) end = objname - stmt;
    const std::string m = diagBuildSyntaxErrorMessage(env, stmt, end);
    // Unlike other messages this one is not cut at 128 characters: the block grows with the
    // message and 129 bytes is just the minimum.
    c->pszMessageText = newText(env, m.c_str(), std::max(m.size() + 1, DIAG_TEXT_SIZE));
    c->lMessageLength = static_cast<int64_t>(strlen(c->pszMessageText));
  } else {
    // An optional name follows the message after a newline, the whole cut
    // at 128 characters.
    char msg[DIAG_TEXT_SIZE];
    // The lookup may raise, so it runs on a local buffer before the heap block is taken; a raise
    // here leaves no block without an owner.
    size_t len = lookupMessage(env, c->acReturnedSqlstate, msg);
    auto* m = static_cast<char*>(hpAlloc(env, x_SessHeap, static_cast<int64_t>(DIAG_TEXT_SIZE)));
    memcpy(m, msg, len + 1);
    c->pszMessageText = m;
    // A violated key's name and columns follow its table's message.
    const bool appends =
        row && (row->appends || (objtype == diagObjectTypes::Table && state == stateWord(SQLSTATE_UNIQUE_VIOLATED)));
    // There must be room for the newline. With an 80-character message the newline is character 81
    // and copyCut gets 48 bytes, so 47 characters of text fit and the total is 128.
    if (appends && text && len < DIAG_TEXT_SIZE - 1) {
      m[len++] = '\n';
      len += copyCut(m + len, DIAG_TEXT_SIZE - len, text);
    }
    // A name the analysis found in no table of the statement: said so on
    // the line after the Part's two, when it fits whole.
    // A value its column cannot take: the column's type (errvl2) after the
    // Part's lines.
    if (objtype == diagObjectTypes::Column && state == stateWord(SQLSTATE_BAD_PICTURE) && env->errvl2[0]) {
      // Added whole or not at all, so the type is not cut in the middle.
      const std::string takes = std::string("\n  The column takes ") + env->errvl2 + " values.";
      if (len + takes.size() < DIAG_TEXT_SIZE) len += copyCut(m + len, DIAG_TEXT_SIZE - len, takes.c_str());
    }
    static constexpr char kNoSuchColumn[] = "\n  No table of the statement has a column of this name.";
    // sizeof counts the NUL, hence <= here where the test on takes.size() needs <.
    if (strcmp(c->acReturnedSqlstate, SQLSTATE_BAD_VALUE_USE) == 0 && text && strncmp(text, "  FIELD: ", 9) == 0 &&
        len + sizeof kNoSuchColumn <= DIAG_TEXT_SIZE)
      len += copyCut(m + len, DIAG_TEXT_SIZE - len, kNoSuchColumn);
    c->lMessageLength = static_cast<int64_t>(len);
  }
}

void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                 const char* schema, int64_t optid, const char* text) {
  // Without an area the recorder is not told either.
  if (!area(env)) return;
  if (const diagRecorder* r = diagCurrentRecorder()) r->addCond(env, sqlstate, objtype, objid, objname, schema, optid, text);
  const diagServices& s = diagCurrentServices();
  // Without an exception chain there is no frame that could give the lock back after a raise, so
  // the condition is recorded directly.
  if (!env->exceptions) {
    diagAddCondition(env, sqlstate, objtype, objid, objname, schema, optid, text);
    return;
  }
  if (s.paraGetSem) s.paraGetSem(env);
  excStatus_t st;
  // The lock is released in the frame's last callable, so that a reader raising inside
  // diagAddCondition does not leave it held.
  excTry(
      env->exceptions, st, [&] { diagAddCondition(env, sqlstate, objtype, objid, objname, schema, optid, text); },
      excNoHandler,
      [&](excStatus_t&) {
        if (s.paraRelSem) s.paraRelSem(env);
      });
}

void excRaiseState(envblock* env, const char* sqlstate, int64_t code, const char* text) {
  // The condition must be recorded first, because excRaiseError does not return. Kind Message has
  // no name fields, so text just follows the message after a newline.
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
  excRaiseError(env, code, text);
}

diagHeader* diagStart(envblock* env, int64_t n) {
  userctrl* u = env->xactive;
  if (!u) return nullptr;
  n = std::max<int64_t>(n, 1);
  if (diagHeader* old = u->pstDiag) {
    // The area is detached before its parts are freed, so the user does not point at a half-freed
    // area while that goes on.
    u->pstDiag = nullptr;
    if (MOB m = old->mobDiag) {
      freeConditions(env, old);
      mobFree(env, m, false);
    }
  }
  // Header and records come from one object, so a single mobFree later releases them together; the
  // texts are separate blocks and must be freed before it.
  const int64_t size = static_cast<int64_t>(sizeof(diagHeader) + static_cast<size_t>(n) * sizeof(diagCond));
  MOB m = mobInstantiate(env, size, 4096, x_SessHeap);
  auto* h = static_cast<diagHeader*>(mobAlloc(env, m, sizeof(diagHeader)));
  *h = diagHeader{};
  h->mobDiag = m;
  // link is the place that receives the next record's address, first the header's and then the
  // previous record's pstNext. The last pstNext stays null, which diagAddCondition reads as a full
  // area.
  diagCond** link = &h->pstFirstCond;
  for (int64_t i = 0; i < n; i++) {
    auto* c = static_cast<diagCond*>(mobAlloc(env, m, sizeof(diagCond)));
    *c = diagCond{};
    *link = c;
    link = &c->pstNext;
  }
  h->pstLastCond = h->pstFirstCond;
  // Published last, when the chain is complete.
  u->pstDiag = h;
  return h;
}

diagHeader* diagPopulDiagHdr(diagHeader* h, const char* kindText, int64_t kindCode) {
  snprintf(h->acCommandFunction, sizeof h->acCommandFunction, "%s", kindText);
  h->lCommandFunctionCode = kindCode;
  // Texts are not freed here, so a caller with recorded conditions must free them first; diagInit
  // calls this just when sNumber is 0.
  h->sNumber = 0;
  memcpy(h->acMore, "N", 2);
  h->lRowCount = 0;
  h->lTransactionActive = 1;
  h->pstLastCond = h->pstFirstCond;
  return h;
}

void diagInit(envblock* env, int64_t kind) {
  userctrl* u = env->xactive;
  if (!u) return;
  if (const diagRecorder* r = diagCurrentRecorder()) r->init(env, kind);
  if (!u->pstDiag && x_SessHeap) diagStart(env, 1);
  diagHeader* d = u->pstDiag;
  // With conditions already recorded the header keeps its kind and count too, so a later call does
  // not wipe an earlier error.
  if (!d || d->sNumber > 0) return;
  const KindRow* k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindRow& r) { return r.kind == kind; });
  if (k == std::end(kKinds))
    diagPopulDiagHdr(d, "UNSUPPORTED", 0);
  else
    diagPopulDiagHdr(d, k->text, k->code);
}

const diagCond* diagFirstCondition(envblock* env) {
  diagHeader* d = area(env);
  // The first record exists even in an empty area, so the count decides. The record stays owned by
  // the area, and its texts last until the next reset or diagStart.
  return d && d->sNumber > 0 ? d->pstFirstCond : nullptr;
}

void diagConflict(envblock* env, int64_t sOpcode) {
  // The installed reader raises by itself; the line after it covers the case without one.
  if (auto fn = diagCurrentServices().conflict) fn(env, sOpcode);
  excNotSetUp(env, "diagConflict");
}

namespace {

// Leaves the texts alone, so it may follow freeConditions or run on an area whose sNumber is 0.
void resetHeader(diagHeader* d) {
  d->acMore[0] = '\0';
  d->acCommandFunction[0] = '\0';
  d->lCommandFunctionCode = 0;
  d->lRowCount = 0;
  d->sNumber = 0;
  d->lTransactionActive = 0;
  d->pstLastCond = d->pstFirstCond;
}

// The reset with a recorder, a lock or conditions to free.
[[gnu::noinline]] void resetFull(envblock* env, diagHeader* d, const diagRecorder* r, const diagServices& s) {
  if (r) r->resInit(env);
  if (s.paraGetSem) s.paraGetSem(env);
  // Must come before resetHeader, which zeroes the count the walk depends on.
  if (d->sNumber > 0) freeConditions(env, d);
  resetHeader(d);
  if (s.paraRelSem) s.paraRelSem(env);
}

}  // namespace

// Runs before nearly every command: an empty area without a lock to take is
// reset inline.
void XResInitDiag(envblock* env) {
  diagHeader* d = area(env);
  if (!d) return;
  const diagRecorder* r = diagCurrentRecorder();
  const diagServices& s = diagCurrentServices();
  if (r || s.paraGetSem || s.paraRelSem || d->sNumber > 0) return resetFull(env, d, r, s);
  resetHeader(d);
}

// ---- Syntax-error messages -----------------------------------------------------------

std::string diagCleanStatement(const char* stmt, int64_t* errorEnd, int64_t* pos) {
  const size_t len = strlen(stmt);
  try {
    std::string out;
    out.reserve(len + 2);
    // The extra entry stands for the position just past the text. For "SELECT  a" the 'a' at 8
    // lands at 7 and the end at 9 moves to 8.
    std::vector<size_t> at(len + 1);  // where each input byte landed
    auto blank = [&] {
      // Drops blanks at the start and folds a run of them into one.
      if (!out.empty() && out.back() != ' ') out += ' ';
    };
    size_t i = 0;
    while (i < len) {
      at[i] = out.size();
      const char ch = stmt[i];
      if (ch == '\'' || ch == '"') {
        out += ch;
        size_t j = i + 1;
        for (; j < len; j++) {
          at[j] = out.size();
          out += stmt[j];
          if (stmt[j] == ch) {
            // A doubled quote belongs to the literal, as in 'it''s', so both characters are copied
            // and the scan goes on. An unclosed literal runs to the end of the statement.
            if (j + 1 < len && stmt[j + 1] == ch) {
              at[++j] = out.size();
              out += ch;
              continue;
            }
            break;
          }
        }
        i = std::min(j + 1, len);
      } else if (ch == '-' && i + 1 < len && stmt[i + 1] == '-') {
        size_t j = i;
        for (; j < len && stmt[j] != '\n'; j++) {
          at[j] = out.size();
          // Tabs become blanks and carriage returns vanish, but runs of blanks are kept; a dropped
          // byte still gets its position.
          if (stmt[j] == '\t')
            out += ' ';
          else if (stmt[j] != '\r')
            out += stmt[j];
        }
        i = j;
      } else if (ch == '/' && i + 1 < len && stmt[i + 1] == '*') {
        int depth = 0;
        size_t j = i;
        while (j < len) {
          at[j] = out.size();
          if (stmt[j] == '/' && j + 1 < len && stmt[j + 1] == '*') {
            depth++;
            out += "/*";
            at[++j] = out.size() - 1;
            j++;
          } else if (stmt[j] == '*' && j + 1 < len && stmt[j + 1] == '/') {
            depth--;
            out += "*/";
            at[++j] = out.size() - 1;
            j++;
            if (depth == 0) break;
          } else {
            out += stmt[j++];
          }
        }
        i = j;
      } else {
        // A carriage return leaves no blank of its own; in a CR LF pair the line feed supplies it.
        if (ch == ' ' || ch == '\t' || ch == '\n')
          blank();
        else if (ch != '\r')
          out += ch;
        i++;
      }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\r'))
      out.pop_back();
    // Taken before a ';' is added, so a position is not moved past the statement's own text.
    const size_t body = out.size();
    if (out.empty() || out.back() != ';') out += ';';
    at[len] = body;
    auto move = [&](int64_t* p) {
      if (!p) return;
      // The input is clamped to the statement, and the result to body because trimmed blanks still
      // have entries: in "a  " position 2 maps to 2 and is cut to 1.
      const size_t k = static_cast<size_t>(std::clamp<int64_t>(*p, 0, static_cast<int64_t>(len)));
      *p = static_cast<int64_t>(std::min(at[k], body));
    };
    // The positions move after the last allocation, so if memory runs out they still fit the
    // unfolded statement that is returned instead.
    move(errorEnd);
    move(pos);
    return out;
  } catch (const std::bad_alloc&) {
    return std::string(stmt);
  }
}

std::string diagBuildSyntaxErrorMessage(envblock* env, const char* stmt, int64_t errorEnd) {
  // Copies, so that both positions can be moved along with the cleaned text while env->errpos
  // stays as it was.
  int64_t e = errorEnd, p = env->errpos;
  const std::string t = diagCleanStatement(stmt, &e, &p);
  const int64_t tl = static_cast<int64_t>(t.size());
  const std::string k(env->errvl1, strnlen(env->errvl1, 167));
  const int64_t kl = static_cast<int64_t>(k.size());
  const int64_t l = std::min<int64_t>(167, tl);
  // Pieces of T, clamped to the text.
  auto piece = [&](int64_t from, int64_t count) {
    // Out-of-range requests shrink to what exists, so callers may pass tl as a count meaning "to
    // the end".
    from = std::clamp<int64_t>(from, 0, tl);
    count = std::clamp<int64_t>(count, 0, tl - from);
    return t.substr(static_cast<size_t>(from), static_cast<size_t>(count));
  };
  std::string m = "Syntax error";
  if (env->error == 0) {
    m += ": " + k;
  } else {
    m += ": '";
    const std::string rest = piece(e, tl);
    // Up to 20 characters are shown whole; longer text is cut to 18 and "...".
    const std::string tail = rest.size() < 21 ? rest : rest.substr(0, 18) + "...";
    const bool atEnd = rest.empty() || rest == ";";
    if (env->error == 177) {
      m += piece(0, 17) + "...";
      m += atEnd ? std::string(";'") : tail + "'";
      m += " - identifier too long";
    } else {
      // The token marked where it stands in T: P lies one past the
      // character after it. Counting back from P or from the end of T alone
      // dropped the character before the token where the token was the
      // final ';' or was followed by more than the ';'; the token is looked
      // for from there, then before it.
      auto at = [&](int64_t s) {
        // The comparison ignores case; an empty token or one that would run past the text does not
        // match.
        if (s < 0 || kl == 0 || s + kl > tl) return false;
        for (int64_t i = 0; i < kl; i++)
          if (std::toupper(static_cast<unsigned char>(t[static_cast<size_t>(s + i)])) !=
              std::toupper(static_cast<unsigned char>(k[static_cast<size_t>(i)])))
            return false;
        return true;
      };
      // In "SELECT a FORM t;" with FORM as token, p is 14 and s0 is 14 - 4 - 1 = 9, where FORM
      // starts. The message becomes Syntax error: 'SELECT a <FORM> t;'.
      const int64_t s0 = std::min(p - kl - 1, tl - kl);
      int64_t start = -1;
      // Goes forward as far as p first; the loop after it goes back towards the start, so the
      // nearest earlier match is taken.
      for (int64_t sx = std::max<int64_t>(s0, 0); sx <= std::min(p, tl - kl) && start < 0; sx++)
        if (at(sx)) start = sx;
      for (int64_t sx = s0 - 1; sx >= 0 && start < 0; sx--)
        if (at(sx)) start = sx;
      // The token stands nowhere in the searched range, so the mark goes to the counted position,
      // clamped to the text.
      if (start < 0) start = std::clamp<int64_t>((atEnd ? l : p) - kl - 1, 0, tl);
      const std::string after = piece(start + kl, tl);
      const bool last = after.empty() || after == ";";
      if (start < 21)
        m += piece(0, start);
      else
        m += "..." + (last ? piece(start - 20, 20) : piece(start - 18, 18));
      m += "<" + k + ">";
      if (last) {
        // The ';' is written back after the mark unless it is the marked token itself.
        m += k == ";" ? "'" : ";'";
      } else {
        // One blank is dropped because the next line adds its own.
        const std::string rest2 = after[0] == ' ' ? after.substr(1) : after;
        m += " " + (rest2.size() < 21 ? rest2 : rest2.substr(0, 18) + "...") + "'";
      }
    }
  }
  // Literals and comments may still hold tabs and line ends, so they are folded in the finished
  // message. The expected tokens are appended afterwards, which keeps their newline.
  std::string out;
  out.reserve(m.size());
  for (char ch : m) {
    if (ch == '\r') continue;
    if (ch == '\t' || ch == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += ch;
  }
  // The grammar's error names the tokens that could have come there.
  if (env->error == 20 && env->errvl2[0]) out += std::string("\n  expected: ") + env->errvl2;
  return out;
}
