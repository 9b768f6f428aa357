/*
 * Maps a data type name to its internal type number by comparing prefixes; a name that matches no
 * entry ends in a raised error, so the caller gets a valid number or no return at all.
 */
#include <cstring>

#include <strings.h>

#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

int64_t ddlGetInternalType(envblock* envptr, const char* pszTypeName, int64_t /*lLength*/,
                           ddlColDesc* pstColDesc, const char* pszTableName) {
  // TIMESTAMP before TIME: names are matched by their beginning.
  static const struct {
    const char* name;
    int64_t number;
  } kTypes[] = {{"SMALLINT", 1}, {"INTEGER", 2},  {"FLOAT", 3},    {"DATE", 4},  {"CHAR", 6},  {"TIMESTAMP", 11},
                {"TIME", 7},     {"DECIMAL", 8},  {"VARCHAR", 9},  {"REAL", 15}, {"BLOB", 23}, {"UNSIGNED", 21}};
  // The first entry that is a prefix of the name wins: "VARCHAR(20)" gives 9, while "INT" is
  // shorter than "INTEGER" and matches nothing.
  for (const auto& t : kTypes)
    if (strncasecmp(pszTypeName, t.name, strlen(t.name)) == 0) return t.number;
  const char* text = strncasecmp(pszTypeName, "BOOLEAN", 7) == 0 ? "Unsupported type" : "Unknown type";
  // The condition names the column (the table only when no column is known).
  const char* column = pstColDesc && pstColDesc->pszColName ? pstColDesc->pszColName : pszTableName;
  diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, 1, -1, column, pstColDesc ? pstColDesc->pszSchemaName : nullptr, -1,
              text);
  excJump(envptr->exceptions, excError(envptr, -64, text));
  // No value is returned on this path; control leaves through the raised error.
  excTerminate(nullptr, nullptr);
}
