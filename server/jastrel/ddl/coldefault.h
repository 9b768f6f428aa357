// What semantic analysis uses of the table DDL: a column's stored default as
// the DDL writes it into the catalog's default blob (data length plus 32
// bytes) and the type number of a data type name. The DDL completes both.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct ddlColDefault {
  int64_t shTag;       // 1043 literal, 1117 special register, 1129 DEFAULT alone, 1019 NULL, 2105 expression
  int64_t shSpecType;  // the special register's code (1117)
  int64_t shDefLen;    // bytes of acData
  char acData[8];      // the literal's text, or the expression node and its tree; runs on
};
static_assert(sizeof(ddlColDefault) == 32);

// One column of a table DDL statement (see ddl.h's descriptors): names
// upper case, from the call heap or the parse tree.
struct ddlColDesc {
  char* pszSchemaName;   // the table's schema
  char* pszColName;      // from a parse node as written, from the catalog upper case and trimmed
  char* pszColType;      // "SMALLINT" ... "BLOB", a domain's type text (at most 9), or " "
  char* pszNotNullName;  // null: no NOT NULL clause
  int64_t lColType;      // internal type code (1 SMALLINT ... 23 BLOB), 0 unknown
  int64_t lDomId;        // DID; -1 not yet resolved, 0 no default domain found
  int64_t shColid;       // from 1 in definition order
  int64_t shLen;         // characters, precision of DECIMAL, maximum of BLOB, else bytes
  int64_t shScale;       // scale of DECIMAL, n of FLOAT(n), else 0
  int64_t shFlag;        // ddlCOL_NOTNULL, ddlCOL_DEFAULT
  int64_t lAid;          // AID; 0 until the engine relation exists
  int64_t shKeySeq;
  ddlColDefault* pstDefaultVal;  // null: no default
};
constexpr int64_t ddlCOL_NOTNULL = 0x2;
constexpr int64_t ddlCOL_DEFAULT = 0x4;

// The type number (the numbering of utlUserToEngType) of a data type name,
// recognised by its beginning without regard to case. Any other name adds
// "0A000" (kind Column) and raises -64: "Unsupported type" for BOOLEAN,
// else "Unknown type".
int64_t ddlGetInternalType(envblock* envptr, const char* pszTypeName, int64_t lLength, ddlColDesc* pstColDesc,
                           const char* pszTableName);
