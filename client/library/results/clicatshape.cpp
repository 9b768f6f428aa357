// The ODBC result shapes of catalog statements: the client-side descriptor
// of each shaped kind and the rewriting of every fetched block into it.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"

namespace {

struct ShapeColumn {
  const char* name;
  int32_t type;
  int32_t length;
};

constexpr ShapeColumn kColumnPrivileges[] = {
    {"TABLE_CAT", CORVANE_TYPE_VARCHAR, 128}, {"TABLE_SCHEM", CORVANE_TYPE_VARCHAR, 128},
    {"TABLE_NAME", CORVANE_TYPE_VARCHAR, 128}, {"COLUMN_NAME", CORVANE_TYPE_VARCHAR, 128},
    {"GRANTOR", CORVANE_TYPE_VARCHAR, 128},   {"GRANTEE", CORVANE_TYPE_VARCHAR, 128},
    {"PRIVILEGE", CORVANE_TYPE_VARCHAR, 128}, {"IS_GRANTABLE", CORVANE_TYPE_VARCHAR, 3}};
constexpr ShapeColumn kTablePrivileges[] = {
    {"TABLE_CAT", CORVANE_TYPE_VARCHAR, 128}, {"TABLE_SCHEM", CORVANE_TYPE_VARCHAR, 128},
    {"TABLE_NAME", CORVANE_TYPE_VARCHAR, 128}, {"GRANTOR", CORVANE_TYPE_VARCHAR, 128},
    {"GRANTEE", CORVANE_TYPE_VARCHAR, 128},   {"PRIVILEGE", CORVANE_TYPE_VARCHAR, 128},
    {"IS_GRANTABLE", CORVANE_TYPE_VARCHAR, 3}};
constexpr ShapeColumn kTables[] = {{"TABLE_CAT", CORVANE_TYPE_VARCHAR, 128},
                                   {"TABLE_SCHEM", CORVANE_TYPE_VARCHAR, 128},
                                   {"TABLE_NAME", CORVANE_TYPE_VARCHAR, 128},
                                   {"TABLE_TYPE", CORVANE_TYPE_VARCHAR, 128},
                                   {"REMARKS", CORVANE_TYPE_VARCHAR, 254}};

// The views of the public catalog schema, each quoted.
constexpr const char* kPublicCatalogViews =
    "'AUTHORIZATIONS','COLPRIVS','COLUMNS','CONSTRAINTS','CONSTRAINTCOLS','DATATYPES','DOMAINPRIVS','DOMAINS',"
    "'FOREIGNKEYS','SCHEMAPRIVS','SCHEMAS','TABLES','TABPRIVS','VIEWTEXT'";

bool shapeOf(int32_t kind, const ShapeColumn** columns, int32_t* count) {
  switch (kind) {
    case 1: *columns = kColumnPrivileges; *count = 8; return true;
    case 8: *columns = kTablePrivileges; *count = 7; return true;
    case 9: *columns = kTables; *count = 5; return true;
    default: return false;
  }
}

int32_t rawColumn(const sqlda* raw, const char* name) {
  for (int32_t i = 0; i < raw->sqln && i < raw->sqld; ++i)
    if (strcasecmp(raw->sqlvar[i].sqlname, name) == 0) return i;
  return -1;
}

char firstLetter(const sqlda* raw, int32_t column, int32_t row) {
  if (column < 0) return 0;
  char text[1025];
  CliColumnGetText(&raw->sqlvar[column], row, text);
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

void setTextOrNull(sqlvar* entry, int32_t row, const char* text) {
  if (text) CliColumnSetText(entry, row, text); else CliColumnSetNull(entry, row);
}

void privilegeRow(const sqlda* raw, sqlda* shaped, int32_t row, int32_t copied) {
  for (int32_t i = 0; i < copied; ++i) CliColumnCopy(&shaped->sqlvar[i], row, &raw->sqlvar[i]);
  CliColumnSetNull(&shaped->sqlvar[copied], row);
  int32_t grantee = rawColumn(raw, "GRANTEE");
  if (grantee >= 0) CliColumnCopy(&shaped->sqlvar[copied + 1], row, &raw->sqlvar[grantee]);
  else CliColumnSetNull(&shaped->sqlvar[copied + 1], row);
  const char* privilege = nullptr;
  switch (firstLetter(raw, rawColumn(raw, "PRIVILEGE"), row)) {
    case 'S': privilege = "SELECT"; break;
    case 'I': privilege = "INSERT"; break;
    case 'U': privilege = "UPDATE"; break;
    case 'D': privilege = "DELETE"; break;
    case 'R': privilege = "REFERENCES"; break;
    default: break;
  }
  setTextOrNull(&shaped->sqlvar[copied + 2], row, privilege);
  char grantable = firstLetter(raw, rawColumn(raw, "IS_GRANTABLE"), row);
  setTextOrNull(&shaped->sqlvar[copied + 3], row, grantable == 'Y' ? "YES" : grantable == 'N' ? "NO" : nullptr);
}

void tableRow(const CliStatement* statement, const sqlda* raw, sqlda* shaped, int32_t row) {
  for (int32_t i : {0, 1, 2, 4})
    if (i < raw->sqld) CliColumnCopy(&shaped->sqlvar[i], row, &raw->sqlvar[i]);
  int32_t typeColumn = rawColumn(raw, "TABLE_TYPE");
  char kind = 0;
  if (typeColumn >= 0 && CliColumnGetIndicator(&raw->sqlvar[typeColumn], row) == 0) {
    char text[1025];
    CliColumnGetText(&raw->sqlvar[typeColumn], row, text);
    kind = text[0];
  }
  const char* type = "UNKNOWN";
  switch (kind) {
    case 'B': type = "TABLE"; break;
    case 'L': type = "LINKED TABLE"; break;
    case 'N': type = "SNAPSHOT TABLE"; break;
    case 'R': case 'U': type = "VIEW"; break;
    case 'S': type = "SYSTEM TABLE"; break;
    default: break;
  }
  if ((kind == 'r' || kind == 'u') && statement->CatalogParameter == 0) {
    // A lower-case view of the public schema is a catalog view or an ordinary view.
    char schema[1025];
    char name[1025];
    CliColumnGetText(&raw->sqlvar[1], row, schema);
    CliColumnGetText(&raw->sqlvar[2], row, name);
    char quoted[1100];
    std::snprintf(quoted, sizeof quoted, "'%s'", name);
    type = std::strcmp(schema, "PUBLIC") == 0 && name[0] && std::strstr(kPublicCatalogViews, quoted)
               ? "SYSTEM TABLE"
               : "VIEW";
  } else if (kind == 'r' || kind == 'u') {
    type = "VIEW";
  }
  CliColumnSetText(&shaped->sqlvar[3], row, type);
}

}  // namespace

int32_t CliCatalogResultSqlda(engapica* ca, CliSession*, CliStatement* statement) {
  CliSqldaFree(statement->Catalog, 1);
  statement->Catalog = nullptr;
  const ShapeColumn* columns = nullptr;
  int32_t count = 0;
  if (!shapeOf(statement->CatalogKind, &columns, &count)) return 0;
  sqlda* area = CliSqldaAlloc(count);
  if (!area) {
    CliSessionMessageSet(ca, "Memory allocation error");
    return -10001;
  }
  area->sqld = count;
  for (int32_t i = 0; i < count; ++i) {
    std::snprintf(area->sqlvar[i].sqlname, sizeof area->sqlvar[i].sqlname, "%s", columns[i].name);
    area->sqlvar[i].sqltype = columns[i].type;
    area->sqlvar[i].sqllen = columns[i].length;
  }
  statement->Catalog = area;
  return 0;
}

int32_t CliCatalogShape(engapica* ca, CliSession*, CliStatement* statement) {
  sqlda* raw = statement->Output;
  sqlda* shaped = statement->Catalog;
  if (!statement->CatalogKind || !raw || !shaped) return 0;
  int32_t rows = statement->RowsInBuffer;
  int32_t result = CliRowBufferAlloc(ca, shaped, rows > 0 ? rows : 1);
  if (result < 0) return result;
  if (raw->sqld < (statement->CatalogKind == 8 ? 3 : 4)) {
    CliSessionMessageSet(ca, "Internal catalog error");
    return -10000;
  }
  for (int32_t row = 0; row < rows; ++row) {
    switch (statement->CatalogKind) {
      case 1: privilegeRow(raw, shaped, row, 4); break;
      case 8: privilegeRow(raw, shaped, row, 3); break;
      case 9: tableRow(statement, raw, shaped, row); break;
      default: break;
    }
  }
  return 0;
}
