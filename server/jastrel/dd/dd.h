// Data dictionary: cached descriptions of tables, columns, schemas and
// domains. Every description a lookup returns is pinned in the dictionary
// cache; the caller releases it with caUnpin on every path, errors included.
//
// Only the fields and lookups the SQL layer reads so far are declared. The
// definitions come from the dictionary; until it exists, tests link the fake
// in testing/.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// Table-type letters of ddTable::cType.
constexpr char ddTABLE_BASE = 'B';
constexpr char ddTABLE_VIEW_READONLY = 'R';
constexpr char ddTABLE_VIEW_UPDATABLE = 'U';
constexpr char ddTABLE_DERIVED = 'Q';
constexpr char ddTABLE_SYSTEM = 'S';
constexpr char ddTABLE_REMOTE = 'L';
constexpr char ddTABLE_SNAPSHOT = 'N';
constexpr char ddTABLE_REMOTE_STMT = 'Z';

struct ddTable {
  int64_t Obid[2];  // table number, location number
  char* pszName;
  char* pszSchema;
  char cType;
  int64_t DimCount;
};

// sFlags bits.
constexpr int64_t ddCOL_NULLABLE = 0x1;
constexpr int64_t ddCOL_VIEWCOL = 0x40;  // set by analysis on its own descriptions
constexpr int64_t ddCOL_BASECOL = 0x80;

struct ddColumn {
  int64_t lDomainId;
  int64_t lAid;
  int64_t stype;
  int64_t sFlags;
  int64_t TableId[3];  // column number from 1, table number, location number
  char acName[136];    // 128 characters and NUL, padded to the word
};

// Trims and upper-cases schema and name in place. dbName null means the
// request's current database; a database name that names none raises -288
// "reference to invalid Database". Null when there is no such table.
ddTable* ddLookupTableByName(envblock* env, const char* dbName, char* schema, char* name);
// tableId: table number, location number. Null when there is no such table.
ddTable* ddLookupTableById(envblock* env, const int64_t* tableId);
// tableId: table number, location number. Trims and upper-cases name in
// place. Null when the table has no such column.
ddColumn* ddLookupColumnByName(envblock* env, const int64_t* tableId, char* name);
// tableId: table number, location number; sColNo from 1. Null when no
// column has that number (a dropped column leaves a gap).
ddColumn* ddLookupColumnByNumber(envblock* env, const int64_t* tableId, int64_t sColNo);

// All columns of a table (the table star), in ascending column number; the
// column records belong to the list and are pinned with it.
struct ddColumnsOfTable {
  int64_t TableId[2];  // table number, location number
  int64_t sColCount;
  ddColumn** apstColumn;
};
// tableId: table number, location number. Null when the table is unknown.
ddColumnsOfTable* ddLookupColumnsOfTable(envblock* env, const int64_t* tableId);
// The first column of the list whose name equals pszName without regard to
// case, its position from 0 in *psInd; null and -1 when there is none.
// Nothing is pinned beyond the list.
ddColumn* ddFindColumnInTableStar(envblock* env, ddColumnsOfTable* pTableStar, const char* pszName, int64_t* psInd);

struct ddSchema {
  int64_t lSchemaId;
  char* pszName;
  int64_t lAuthId;  // the owner
};

struct ddDomain {
  int64_t DomId;  // the engine domain
  char* pszName;
  char* pszSchemaName;
};

// The key is the name as given (no trimming or case change). Null when there
// is no such schema.
ddSchema* ddLookupSchemaByName(envblock* env, const char* pszName);
// Trims and upper-cases copies of the schema and domain names (the caller's
// strings stay as they are). pszDbName null means the request's current
// database. Null when there is no such domain.
ddDomain* ddLookupDomainByName(envblock* env, const char* pszDbName, const char* pszSchemaName,
                               const char* pszDomName);
