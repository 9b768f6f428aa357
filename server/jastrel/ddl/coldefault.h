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

// A column description of the DDL: the fields read so far.
struct ddlColDesc {
  int64_t shLen;
  int64_t shScale;
};

// The type number (the numbering of utlUserToEngType) of a data type name,
// recognised by its beginning without regard to case. Any other name adds
// "0A000" (kind Column) and raises -64: "Unsupported type" for BOOLEAN,
// else "Unknown type".
int64_t ddlGetInternalType(envblock* envptr, const char* pszTypeName, int64_t lLength, ddlColDesc* pstColDesc,
                           const char* pszTableName);
