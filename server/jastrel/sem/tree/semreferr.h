// The reference errors of FROM-clause analysis, raised also by the parser's
// rewrites that resolve names before analysis.
#pragma once

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"

// A column that no table in scope has: "22014", code -9, text
// "  Field: [SCHEMA.][CORR.]NAME" in upper case. Does not return.
[[noreturn]] void semFoundFieldRefError(envblock* envptr, const tnode* pstTNode);
// A table name that no table of the block exposes: "90400" (kind Table),
// code -34; the request's error-value text receives [schema.]table.
[[noreturn]] void semFoundTableRefError(envblock* envptr, const char* pszAuthId, const char* pszTable);
