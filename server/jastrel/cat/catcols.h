// Column sets of the catalog tables of schema SYSTEM, in creation order of
// their columns: the one definition the catalog queries, the catalog's test
// double and the creation of the catalog share.
#pragma once

#include <cstdint>

#include "server/jastrel/util/wdbtype.h"

struct CatColumnDef {
  const char* name;
  WdbDataType type;  // char(n) and varchar(n) carry n; a blob is the bare binaryT
  bool nullable;
};

struct CatTableDef {
  const char* name;  // without the schema, lower case
  const CatColumnDef* cols;
  int64_t count;
};

extern const CatTableDef CatTables[];
extern const int64_t CatTablesCount;

// The table of a name (no schema, any case), or null.
const CatTableDef* catTableDef(const char* name);
// The index of a column (any case), or -1.
int64_t catColumnIndex(const CatTableDef* table, const char* column);
