// A column's stored default as the table DDL writes it into the catalog's
// default blob (data length plus 32 bytes); the DDL completes this header.
#pragma once

#include <cstdint>

struct ddlColDefault {
  int64_t shTag;       // 1043 literal, 1117 special register, 1129 DEFAULT alone, 1019 NULL, 2105 expression
  int64_t shSpecType;  // the special register's code (1117)
  int64_t shDefLen;    // bytes of acData
  char acData[8];      // the literal's text, or the expression node and its tree; runs on
};
static_assert(sizeof(ddlColDefault) == 32);
