// The catalog functions and SQLGetTypeInfo: their arguments checked and
// copied into one client-library catalog request each, the result described
// like a query. The client library writes every name into its catalog SQL
// as a quoted literal, so no name or pattern can change that SQL.
#include <strings.h>

#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"
#include "client/odbc/odbcentry.h"

namespace {

// These states refuse bad integer arguments: HY097 the identifier type, HY098 the scope, HY099 the
// nullability, HY100 the index type and HY101 the accuracy.
constexpr uint32_t kStateHY097 = OdbcPack("HY097");
constexpr uint32_t kStateHY098 = OdbcPack("HY098");
constexpr uint32_t kStateHY099 = OdbcPack("HY099");
constexpr uint32_t kStateHY100 = OdbcPack("HY100");
constexpr uint32_t kStateHY101 = OdbcPack("HY101");
constexpr int32_t kNameLimit = 128;

// The registry is asked before the handle is treated as a statement, so an unknown handle yields
// null and is not dereferenced.
OdbcStatement* statementOf(SQLHSTMT handle) {
  return RegistryCheck(handle, SQL_HANDLE_STMT) ? static_cast<OdbcStatement*>(handle) : nullptr;
}

int32_t odbcVersion(const OdbcStatement* stmt) {
  // A statement without an environment is treated as ODBC 3.
  return stmt->Environment ? stmt->Environment->OdbcVersion : SQL_OV_ODBC3;
}

// A name argument on the driver's side: absent, or at most 128 bytes.
struct Name {
  // Keeps a null argument apart from an empty string: get() passes the first on as null and the
  // second as "", while empty() treats both alike.
  bool present = false;
  char text[kNameLimit + 1] = "";
  const char* get() const { return present ? text : nullptr; }
  bool empty() const { return !present || !text[0]; }
};

// The length check and the copy: HY090 for a bad length or a name over the
// limit; the copy ends at the given length or the first NUL.
bool copyName(StatementCall& call, int32_t wide, const NameIn& in, Name* out) {
  // A null name is accepted whatever its length says, and `out` stays absent.
  if (!in.text) return true;
  // SQL_NTS is the one negative length with a meaning.
  if (in.length < 0 && in.length != SQL_NTS) {
    DiagPostState(call.area(), kStateHY090);
    return false;
  }
  OdbcTextArg arg{};
  if (OdbcTextIn(&call.stmt->Header, wide, false, in.text, in.length, &arg) != SQL_SUCCESS)
    return false;
  const char* text = arg.text ? static_cast<const char*>(arg.text) : "";
  // Text that `arg` owns is measured to its NUL, because the caller's length describes the
  // original text and not the converted one.
  int64_t length = arg.owned || arg.length == SQL_NTS ? int64_t(std::strlen(text)) : arg.length;
  // The limit applies after conversion and in bytes, so a wide name of fewer than 128 characters
  // can still be refused if its narrow form is longer.
  bool fits = length <= kNameLimit;
  if (fits) {
    // At most 128 bytes are copied, which leaves the last element of the array for the NUL.
    size_t n = strnlen(text, size_t(length));
    std::memcpy(out->text, text, n);
    out->text[n] = 0;
    out->present = true;
  }
  // Released on both outcomes, which is why the refusal is posted afterwards from the saved
  // result.
  OdbcTextInRelease(&arg);
  if (!fits) DiagPostState(call.area(), kStateHY090);
  return fits;
}

// The common end of every catalog call: the statement starts over, the
// request runs and its result is described.
int32_t catalogQuery(DiagArea* area, OdbcStatement* stmt, int32_t function, uint32_t param1,
                     uint32_t param2, uint32_t param3, const Name* names, int32_t count) {
  // Ends whatever the statement held before, so a new request does not start on top of an old
  // result.
  if (StmtReset(area, stmt, kResetStatement) < 0) return -1;
  // Slots beyond `count` stay null, so the request receives six name arguments whatever the
  // function uses.
  const char* texts[6] = {};
  for (int32_t i = 0; i < count && i < 6; ++i) texts[i] = names[i].get();
  if (BridgeCatalog(area, stmt, function, param1, param2, param3, texts[0], texts[1], texts[2],
                    texts[3], texts[4], texts[5]) < 0)
    return -1;
  // Recorded once the request has succeeded; a failed request returns before this.
  stmt->CatalogFunction = function;
  if (DescribeStatement(area, stmt) < 0) {
    // The request has already opened a query, so a failed description has to close it before
    // returning.
    StmtEndQuery(area, stmt);
    return -1;
  }
  // A result set starts with row 0. The row counts are then copied to the diagnostic area as well.
  if (stmt->ResultSqlda) stmt->CurrentRow = 0;
  area->RowCount = stmt->RowCount;
  area->CursorRowCount = stmt->RowCount;
  return 0;
}

// An absent name matches nothing, not even an empty text.
bool equalsNoCase(const Name& name, const char* text) {
  return name.present && strcasecmp(name.text, text) == 0;
}

// An exact match: a longer pattern such as "%%" does not count.
bool isPercent(const Name& name) { return name.present && std::strcmp(name.text, "%") == 0; }

// The table-type bits of a list such as "'TABLE', VIEW".
uint32_t tableTypeBits(const char* list) {
  struct Kind {
    const char* name;
    uint32_t bits;
  };
  // VIEW carries three bits, 0x1000, 0x800 and 0x40, so asking for views also sets the bits of
  // LINKED TABLE and SNAPSHOT TABLE.
  static constexpr Kind kKinds[] = {{"TABLE", 0x10},           {"SYSTEM TABLE", 0x20},
                                    {"VIEW", 0x1840},          {"LOCAL TEMPORARY", 0x80},
                                    {"GLOBAL TEMPORARY", 0x100}, {"ALIAS", 0x200},
                                    {"SYNONYM", 0x400},        {"LINKED TABLE", 0x800},
                                    {"SNAPSHOT TABLE", 0x1000}};
  // Bits add up over the list: "'TABLE', VIEW" gives 0x10 | 0x1840 = 0x1850. Unknown and empty
  // items add nothing.
  uint32_t bits = 0;
  const char* p = list;
  for (;;) {
    while (*p == ' ') ++p;
    std::string item;
    if (*p == '\'') {
      ++p;
      for (;;) {
        if (!*p) return bits;  // the list ends inside a quote
        // A doubled quote is part of the item: the first is skipped and the second appended. A
        // single one ends the item.
        if (*p == '\'') {
          if (p[1] != '\'') break;
          ++p;
        }
        // Further characters are read but dropped. The longest known name has 16, so a cut item
        // cannot match by accident.
        if (item.size() < 256) item += *p;
        ++p;
      }
      // Whatever stands between the closing quote and the next comma is ignored.
      ++p;
      while (*p && *p != ',') ++p;
    } else {
      // An unquoted item runs to the comma, and its trailing blanks are removed below, so "TABLE ,
      // VIEW" still finds TABLE.
      while (*p && *p != ',') {
        if (item.size() < 256) item += *p;
        ++p;
      }
      while (!item.empty() && item.back() == ' ') item.pop_back();
    }
    for (const Kind& k : kKinds)
      if (strcasecmp(item.c_str(), k.name) == 0) bits |= k.bits;
    if (!*p) return bits;
    ++p;  // the comma
  }
}

// Decides between the four listing requests and an ordinary table search. Names are changed in
// place, so the request sees the replaced values.
int32_t tablesCore(DiagArea* area, OdbcStatement* stmt, Name* n) {
  Name& catalog = n[0];
  Name& schema = n[1];
  Name& table = n[2];
  Name& type = n[3];
  auto all = [](Name& name, const char* special) {
    if (equalsNoCase(name, special)) std::strcpy(name.text, "%");
  };
  // The special words become "%", which lets the tests below check for one spelling. The table
  // name has no such word.
  all(catalog, "SQL_ALL_CATALOGS");
  all(schema, "SQL_ALL_SCHEMAS");
  all(type, "SQL_ALL_TABLE_TYPES");
  uint32_t kind;
  // A listing is requested when one argument is "%" and the other three are absent or empty. Its
  // kinds 1 to 4 cannot collide with the table-type bits, which start at 0x10.
  if (isPercent(catalog) && schema.empty() && table.empty() && type.empty()) {
    kind = 1;
  } else if (catalog.empty() && isPercent(schema) && table.empty() && type.empty()) {
    kind = 3;
  } else if (catalog.empty() && schema.empty() && isPercent(table) && type.empty()) {
    kind = 2;
  } else if (catalog.empty() && schema.empty() && table.empty() && isPercent(type)) {
    kind = 4;
  } else {
    // With a null type argument the default list applies, giving 0x10 | 0x20 | 0x1840 = 0x1870.
    kind = tableTypeBits(type.present ? type.text : "'TABLE','SYSTEM TABLE','VIEW'");
  }
  // Three names are sent, not four, because the type list already travels as bits in `kind`.
  return catalogQuery(area, stmt, 9, kind, 0, 0, n, 3);
}

// Translates ODBC type codes into the client library's own numbers. The two numberings are
// unrelated, so a new type needs its own case; without one it falls to 0.
uint32_t serverTypeCode(int32_t sqlType) {
  switch (sqlType) {
    case SQL_ALL_TYPES: return uint32_t(-1);  // the client library's "every type"
    case SQL_CHAR: return 6;
    case SQL_DECIMAL: return 8;
    case SQL_INTEGER: return 2;
    case SQL_SMALLINT: return 1;
    case SQL_REAL: return 15;
    case SQL_DOUBLE: return 3;
    case SQL_VARCHAR: return 9;
    case SQL_TYPE_DATE: return 4;
    case SQL_TYPE_TIME: return 7;
    case SQL_TYPE_TIMESTAMP: return 11;
    case SQL_BIGINT: return 21;
    case SQL_LONGVARBINARY: return 24;
    case SQL_VARBINARY: return 23;
    case SQL_LONGVARCHAR: return 25;
    default: return 0;  // no type has it: an empty result
  }
}

// What a call checks beyond its names, before and after them.
struct Checks {
  uint32_t before = 0;  // a refusal ahead of the name checks, 0 none
  uint32_t after = 0;   // a refusal after them
};

// The shared path of the catalog functions. It validates the handle, opens the call, refuses bad
// arguments, and then runs `core` with the copied names; `core` returns 0 for success. The checks
// run in a fixed order, which decides the SQLSTATE reported when several arguments are bad.
template <typename Core>
SQLRETURN catalogCall(int32_t wide, SQLHSTMT handle, const NameIn* in, int32_t count,
                      Checks checks, Core&& core) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  // When this reports true, the call ends with an error before any argument is looked at.
  if (StatementRunPending(call.area(), stmt)) return call.finish(SQL_ERROR);
  // A refusal set here wins over a bad name length.
  if (checks.before) return call.fail(checks.before);
  // Six is the most a function passes, so `count` must not exceed it. Copying stops at the first
  // bad name, which makes its error the one reported.
  Name names[6];
  for (int32_t i = 0; i < count; ++i)
    if (!copyName(call, wide, in[i], &names[i])) return call.finish(SQL_ERROR);
  if (checks.after) return call.fail(checks.after);
  // Both descriptors stay locked while the core resets the statement and describes the new result.
  // The locks are declared after `call`, so they are released before it is destroyed.
  DescriptorLock ipd(stmt->Ipd), ird(stmt->Ird);
  return call.finish(core(call.area(), stmt, names) == 0 ? SQL_SUCCESS : SQL_ERROR);
}

// A function whose integers are fixed: the names go in order.
SQLRETURN namesCall(int32_t wide, SQLHSTMT handle, int32_t function, uint32_t param1,
                    const NameIn* in, int32_t count) {
  // The lambda may capture by reference because catalogCall runs it before returning.
  return catalogCall(wide, handle, in, count, {}, [&](DiagArea* area, OdbcStatement* stmt, Name* n) {
    return catalogQuery(area, stmt, function, param1, 0, 0, n, count);
  });
}

// ---------------------------------------------------------------- trace blocks

void traceName(const char* label, const char* sizeLabel, int32_t wide, const void* text,
               SQLSMALLINT length) {
  // Narrow text, and a null pointer of either width, goes to the trace as it came.
  if (!wide || !text) {
    TraceTextLen(label, static_cast<const char*>(text), length);
  } else {
    // The narrow copy has its own length, hence SQL_NTS for the text. The size traced afterwards
    // is still the caller's value.
    std::string narrow = TraceNarrow(text, length);
    TraceTextLen(label, narrow == kTraceConversionError ? kTraceConversionError : narrow.c_str(),
                 SQL_NTS);
  }
  TraceLength(sizeLabel, length);
}

// The labels of a function's name arguments, in order.
struct Labels {
  // Functions with fewer names leave the tail null, so the count given to traceNames must not go
  // past the labels filled in.
  const char* names[6];
};

// Also used by functions that take three names, which stop before ColumnName.
constexpr Labels kTableLabels = {{"CatalogName", "SchemaName", "TableName", "ColumnName"}};
constexpr Labels kTypeLabels = {{"CatalogName", "SchemaName", "TableName", "TypeName"}};
constexpr Labels kProcedureLabels = {{"CatalogName", "SchemaName", "ProcedureName", "ColumnName"}};
constexpr Labels kKeyLabels = {{"PKCatalogName", "PKSchemaName", "PKTableName", "FKCatalogName",
                                "FKSchemaName", "FKTableName"}};

constexpr TraceName kRowIdentifiers[] = {{SQL_BEST_ROWID, "SQL_BEST_ROWID"},
                                         {SQL_ROWVER, "SQL_BEST_ROWVER"}};
constexpr TraceName kScopes[] = {{SQL_SCOPE_CURROW, "SQL_SCOPE_CURROW"},
                                 {SQL_SCOPE_TRANSACTION, "SQL_SCOPE_TRANSACTION"},
                                 {SQL_SCOPE_SESSION, "SQL_SCOPE_SESSION"}};
constexpr TraceName kNullables[] = {{SQL_NO_NULLS, "SQL_NO_NULLS"}, {SQL_NULLABLE, "SQL_NULLABLE"}};
constexpr TraceName kIndexTypes[] = {{SQL_INDEX_UNIQUE, "SQL_INDEX_UNIQUE"},
                                     {SQL_INDEX_ALL, "SQL_INDEX_ALL"}};
constexpr TraceName kAccuracies[] = {{SQL_QUICK, "SQL_QUICK"}, {SQL_ENSURE, "SQL_ENSURE"}};

// The array size is deduced, so a table can grow without a separate count to keep in step.
template <size_t N>
void traceNamed(const char* label, const TraceName (&names)[N], int64_t code) {
  TraceNamedIn(label, names, int32_t(N), code);
}

void traceNames(const Labels& labels, int32_t wide, const NameIn* in, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // The length is traced under the argument's label with "Size" added, for example
    // "TableNameSize".
    std::string size = std::string(labels.names[i]) + "Size";
    traceName(labels.names[i], size.c_str(), wide, in[i].text, in[i].length);
  }
}

// A traced call: the entry block (handle, then `more`), the call, the
// return block.
template <typename More, typename Call>
SQLRETURN traced(const char* name, SQLHSTMT stmt, More&& more, Call&& call) {
  // The arguments are traced before the handle is checked, so a call with an invalid handle
  // appears in the trace too.
  TraceBlock([&] {
    TraceEntryHeader(name);
    TracePointer("hstmt", stmt);
    more();
    TraceBlankLine();
  });
  // The call runs between the two blocks, not inside either of them.
  SQLRETURN rc = call();
  TraceBlock([&] {
    TraceReturnHeader(name);
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

SQLRETURN entryNames(const char* name, const Labels& labels, int32_t wide, SQLHSTMT stmt,
                     int32_t function, uint32_t param1, const NameIn* in, int32_t count) {
  // Tracing and execution share the same names and count. The narrow and wide forms are traced
  // under one function name.
  return traced(
      name, stmt, [&] { traceNames(labels, wide, in, count); },
      [&] { return namesCall(wide, stmt, function, param1, in, count); });
}

}  // namespace

// Dispatches by enumerator to the functions that need no integer arguments. The caller's array
// must hold as many names as the case passes on, from three to six. The function numbers, labels
// and counts are repeated in the exports below, so a change to one belongs in both.
SQLRETURN entryCatalogNames(CatalogNames which, int32_t wide, SQLHSTMT stmt, const NameIn* in) {
  switch (which) {
    case CatalogNames::ColumnPrivileges:
      return entryNames("SQLColumnPrivileges", kTableLabels, wide, stmt, 1, 0, in, 4);
    case CatalogNames::PrimaryKeys:
      return entryNames("SQLPrimaryKeys", kTableLabels, wide, stmt, 4, 0, in, 3);
    case CatalogNames::TablePrivileges:
      return entryNames("SQLTablePrivileges", kTableLabels, wide, stmt, 8, 0, in, 3);
    case CatalogNames::Procedures:
      return entryNames("SQLProcedures", kProcedureLabels, wide, stmt, 6, 0, in, 3);
    case CatalogNames::ProcedureColumns:
      return entryNames("SQLProcedureColumns", kProcedureLabels, wide, stmt, 7, 0, in, 4);
    case CatalogNames::ForeignKeys:
      return entryNames("SQLForeignKeys", kKeyLabels, wide, stmt, 3, 0, in, 6);
  }
  // Reached for a value outside the enumeration; nothing has been traced or run by then.
  return SQL_ERROR;
}

SQLRETURN entryTables(int32_t wide, SQLHSTMT stmt, const NameIn* in) {
  return traced(
      "SQLTables", stmt, [&] { traceNames(kTypeLabels, wide, in, 4); },
      [&] {
        // The four names arrive in order: catalog, schema, table, type list.
        return catalogCall(wide, stmt, in, 4, {}, [](DiagArea* area, OdbcStatement* s, Name* n) {
          return tablesCore(area, s, n);
        });
      });
}

SQLRETURN entryColumns(int32_t wide, SQLHSTMT handle, const NameIn* in) {
  // The version is needed before the common path checks the handle, so an invalid one is tolerated
  // here and given the ODBC 3 default. The call still goes on, is traced, and ends in
  // SQL_INVALID_HANDLE.
  OdbcStatement* stmt = statementOf(handle);
  uint32_t version = stmt ? uint32_t(odbcVersion(stmt)) : SQL_OV_ODBC3;
  return entryNames("SQLColumns", kTableLabels, wide, handle, 2, version, in, 4);
}

SQLRETURN entryStatistics(int32_t wide, SQLHSTMT stmt, const NameIn* in, SQLUSMALLINT unique,
                          SQLUSMALLINT reserved) {
  return traced(
      "SQLStatistics", stmt,
      [&] {
        traceNames(kTableLabels, wide, in, 3);
        traceNamed("IndexType", kIndexTypes, unique);
        traceNamed("Accuracy", kAccuracies, reserved);
      },
      [&] {
        Checks checks;
        // Both arguments accept 0 and 1. If both are out of range the index type is reported, and
        // a bad name comes ahead of either.
        if (unique > 1) checks.after = kStateHY100;
        else if (reserved > 1) checks.after = kStateHY101;
        return catalogCall(wide, stmt, in, 3, checks, [&](DiagArea* area, OdbcStatement* s, Name* n) {
          // The client library's codes differ from ODBC's: 2 for all indexes and 1 for unique
          // ones, then 3 for SQL_ENSURE and 4 for SQL_QUICK.
          uint32_t which = unique == SQL_INDEX_ALL ? 2 : 1;
          uint32_t accuracy = reserved == SQL_ENSURE ? 3 : 4;
          // The connection's bReturnStatistics setting goes along as the third integer.
          return catalogQuery(area, s, 5, which, accuracy,
                              uint32_t(s->Connection->bReturnStatistics), n, 3);
        });
      });
}

SQLRETURN entrySpecialColumns(int32_t wide, SQLHSTMT stmt, SQLUSMALLINT identifier,
                              const NameIn* in, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  return traced(
      "SQLSpecialColumns", stmt,
      [&] {
        traceNamed("RowIdentifier", kRowIdentifiers, identifier);
        traceNames(kTableLabels, wide, in, 3);
        traceNamed("Scope", kScopes, scope);
        traceNamed("Nullable", kNullables, nullable);
      },
      [&] {
        Checks checks;
        // Checked ahead of the names, unlike the scope and nullability, so HY097 is reported even
        // when a name is bad as well.
        if (identifier != SQL_BEST_ROWID && identifier != SQL_ROWVER) checks.before = kStateHY097;
        // The scope is tested first, so HY098 wins when both are out of range. This also bounds
        // the shift below, since the core runs only after these checks have passed.
        if (scope > SQL_SCOPE_SESSION) checks.after = kStateHY098;
        else if (nullable > SQL_NULLABLE) checks.after = kStateHY099;
        return catalogCall(wide, stmt, in, 3, checks, [&](DiagArea* area, OdbcStatement* s, Name* n) {
          // One word holds the three choices: the identifier as 1 or 2, the scope as 16, 32 or 64,
          // and nullability as 256 or 512. SQL_BEST_ROWID with SQL_SCOPE_SESSION and SQL_NULLABLE
          // gives 1 | 64 | 512 = 577.
          uint32_t bits = uint32_t(identifier) | (16u << scope) | (nullable ? 512u : 256u);
          return catalogQuery(area, s, 11, bits, uint32_t(odbcVersion(s)), 0, n, 3);
        });
      });
}

SQLRETURN entryTypeInfo(SQLHSTMT stmt, SQLSMALLINT dataType) {
  return traced(
      "SQLGetTypeInfo", stmt, [&] { TraceSqlTypeName("Type", dataType); },
      [&] {
        // There are no names, so the null array is never read and the wide flag has no effect.
        return catalogCall(0, stmt, nullptr, 0, {}, [&](DiagArea* area, OdbcStatement* s, Name* n) {
          int32_t type = MapSqlTypeOdbc2(s, dataType);
          // An unknown type becomes a number that no case of serverTypeCode has, so the
          // application gets an empty result instead of an error. SQL_ALL_TYPES is exempt because
          // it is a request for the whole list.
          if (type != SQL_ALL_TYPES && !IsValidSqlType(type)) type = -10000;
          return catalogQuery(area, s, 10, serverTypeCode(type), uint32_t(odbcVersion(s)), 0, n, 0);
        });
      });
}

// ---------------------------------------------------------------- exports

#define NAMES3(T) \
  T* CatalogName, SQLSMALLINT NameLength1, T* SchemaName, SQLSMALLINT NameLength2, T* TableName, \
      SQLSMALLINT NameLength3
// The fourth name is a column name or a type list, depending on the function.
#define NAMES4(T) NAMES3(T), T* FourthName, SQLSMALLINT NameLength4
// These expand to the parameter names declared by the NAMES macros, so they work only inside
// functions declared with them, and the order must match.
#define IN3 {CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}
#define IN4 IN3, {FourthName, NameLength4}

// The exports gather their arguments into a local array and pass 0 for narrow text or 1 for wide.
// The array lives on the stack, which is enough because the call finishes before the export
// returns.
SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, NAMES4(SQLCHAR)) {
  const NameIn in[] = {IN4};
  return entryTables(0, StatementHandle, in);
}
SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, NAMES4(SQLWCHAR)) {
  const NameIn in[] = {IN4};
  return entryTables(1, StatementHandle, in);
}
// Goes through entryColumns rather than entryNames directly, because the request needs the
// application's ODBC version.
SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, NAMES4(SQLCHAR)) {
  const NameIn in[] = {IN4};
  return entryColumns(0, StatementHandle, in);
}
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, NAMES4(SQLWCHAR)) {
  const NameIn in[] = {IN4};
  return entryColumns(1, StatementHandle, in);
}
SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT StatementHandle, NAMES4(SQLCHAR)) {
  const NameIn in[] = {IN4};
  return entryNames("SQLColumnPrivileges", kTableLabels, 0, StatementHandle, 1, 0, in, 4);
}
SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT StatementHandle, NAMES4(SQLWCHAR)) {
  const NameIn in[] = {IN4};
  return entryNames("SQLColumnPrivileges", kTableLabels, 1, StatementHandle, 1, 0, in, 4);
}
// The table is identified by three names; there is no column argument.
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT StatementHandle, NAMES3(SQLCHAR)) {
  const NameIn in[] = {IN3};
  return entryNames("SQLPrimaryKeys", kTableLabels, 0, StatementHandle, 4, 0, in, 3);
}
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, NAMES3(SQLWCHAR)) {
  const NameIn in[] = {IN3};
  return entryNames("SQLPrimaryKeys", kTableLabels, 1, StatementHandle, 4, 0, in, 3);
}
SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT StatementHandle, NAMES3(SQLCHAR)) {
  const NameIn in[] = {IN3};
  return entryNames("SQLTablePrivileges", kTableLabels, 0, StatementHandle, 8, 0, in, 3);
}
SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT StatementHandle, NAMES3(SQLWCHAR)) {
  const NameIn in[] = {IN3};
  return entryNames("SQLTablePrivileges", kTableLabels, 1, StatementHandle, 8, 0, in, 3);
}
SQLRETURN SQL_API SQLProcedures(SQLHSTMT StatementHandle, NAMES3(SQLCHAR)) {
  const NameIn in[] = {IN3};
  return entryNames("SQLProcedures", kProcedureLabels, 0, StatementHandle, 6, 0, in, 3);
}
SQLRETURN SQL_API SQLProceduresW(SQLHSTMT StatementHandle, NAMES3(SQLWCHAR)) {
  const NameIn in[] = {IN3};
  return entryNames("SQLProcedures", kProcedureLabels, 1, StatementHandle, 6, 0, in, 3);
}
// The fourth name is the column name, traced under the last of the procedure labels.
SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT StatementHandle, NAMES4(SQLCHAR)) {
  const NameIn in[] = {IN4};
  return entryNames("SQLProcedureColumns", kProcedureLabels, 0, StatementHandle, 7, 0, in, 4);
}
SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT StatementHandle, NAMES4(SQLWCHAR)) {
  const NameIn in[] = {IN4};
  return entryNames("SQLProcedureColumns", kProcedureLabels, 1, StatementHandle, 7, 0, in, 4);
}
SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, NAMES3(SQLCHAR), SQLUSMALLINT Unique,
                                SQLUSMALLINT Reserved) {
  const NameIn in[] = {IN3};
  return entryStatistics(0, StatementHandle, in, Unique, Reserved);
}
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, NAMES3(SQLWCHAR), SQLUSMALLINT Unique,
                                 SQLUSMALLINT Reserved) {
  const NameIn in[] = {IN3};
  return entryStatistics(1, StatementHandle, in, Unique, Reserved);
}
// The identifier type stands before the names in the ODBC signature, while scope and nullability
// follow them.
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                    NAMES3(SQLCHAR), SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
  const NameIn in[] = {IN3};
  return entrySpecialColumns(0, StatementHandle, IdentifierType, in, Scope, Nullable);
}
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                     NAMES3(SQLWCHAR), SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
  const NameIn in[] = {IN3};
  return entrySpecialColumns(1, StatementHandle, IdentifierType, in, Scope, Nullable);
}
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT StatementHandle, SQLCHAR* PKCatalogName,
                                 SQLSMALLINT NameLength1, SQLCHAR* PKSchemaName,
                                 SQLSMALLINT NameLength2, SQLCHAR* PKTableName,
                                 SQLSMALLINT NameLength3, SQLCHAR* FKCatalogName,
                                 SQLSMALLINT NameLength4, SQLCHAR* FKSchemaName,
                                 SQLSMALLINT NameLength5, SQLCHAR* FKTableName,
                                 SQLSMALLINT NameLength6) {
  // Primary-key names come first and foreign-key names second. The order must match kKeyLabels and
  // the order in which the request takes its six names.
  const NameIn in[] = {{PKCatalogName, NameLength1}, {PKSchemaName, NameLength2},
                       {PKTableName, NameLength3},   {FKCatalogName, NameLength4},
                       {FKSchemaName, NameLength5},  {FKTableName, NameLength6}};
  return entryNames("SQLForeignKeys", kKeyLabels, 0, StatementHandle, 3, 0, in, 6);
}
SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR* PKCatalogName,
                                  SQLSMALLINT NameLength1, SQLWCHAR* PKSchemaName,
                                  SQLSMALLINT NameLength2, SQLWCHAR* PKTableName,
                                  SQLSMALLINT NameLength3, SQLWCHAR* FKCatalogName,
                                  SQLSMALLINT NameLength4, SQLWCHAR* FKSchemaName,
                                  SQLSMALLINT NameLength5, SQLWCHAR* FKTableName,
                                  SQLSMALLINT NameLength6) {
  const NameIn in[] = {{PKCatalogName, NameLength1}, {PKSchemaName, NameLength2},
                       {PKTableName, NameLength3},   {FKCatalogName, NameLength4},
                       {FKSchemaName, NameLength5},  {FKTableName, NameLength6}};
  return entryNames("SQLForeignKeys", kKeyLabels, 1, StatementHandle, 3, 0, in, 6);
}
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  return entryTypeInfo(StatementHandle, DataType);
}
// There is no text argument, so both forms run the same code.
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  return entryTypeInfo(StatementHandle, DataType);
}

extern "C" {
// The A names are aliases, so each shares the address and code of its narrow export. An alias
// needs its target defined in the same translation unit, which ties these declarations to the
// definitions above.
SQLRETURN SQL_API SQLTablesA(SQLHSTMT, NAMES4(SQLCHAR)) __attribute__((alias("SQLTables")));
SQLRETURN SQL_API SQLColumnsA(SQLHSTMT, NAMES4(SQLCHAR)) __attribute__((alias("SQLColumns")));
SQLRETURN SQL_API SQLColumnPrivilegesA(SQLHSTMT, NAMES4(SQLCHAR))
    __attribute__((alias("SQLColumnPrivileges")));
SQLRETURN SQL_API SQLPrimaryKeysA(SQLHSTMT, NAMES3(SQLCHAR))
    __attribute__((alias("SQLPrimaryKeys")));
SQLRETURN SQL_API SQLTablePrivilegesA(SQLHSTMT, NAMES3(SQLCHAR))
    __attribute__((alias("SQLTablePrivileges")));
SQLRETURN SQL_API SQLProceduresA(SQLHSTMT, NAMES3(SQLCHAR)) __attribute__((alias("SQLProcedures")));
SQLRETURN SQL_API SQLProcedureColumnsA(SQLHSTMT, NAMES4(SQLCHAR))
    __attribute__((alias("SQLProcedureColumns")));
SQLRETURN SQL_API SQLStatisticsA(SQLHSTMT, NAMES3(SQLCHAR), SQLUSMALLINT, SQLUSMALLINT)
    __attribute__((alias("SQLStatistics")));
SQLRETURN SQL_API SQLSpecialColumnsA(SQLHSTMT, SQLUSMALLINT, NAMES3(SQLCHAR), SQLUSMALLINT,
                                     SQLUSMALLINT) __attribute__((alias("SQLSpecialColumns")));
SQLRETURN SQL_API SQLForeignKeysA(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                  SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                  SQLCHAR*, SQLSMALLINT) __attribute__((alias("SQLForeignKeys")));
SQLRETURN SQL_API SQLGetTypeInfoA(SQLHSTMT, SQLSMALLINT) __attribute__((alias("SQLGetTypeInfo")));
}  // extern "C"
