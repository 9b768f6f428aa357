// The reference errors of FROM-clause analysis, raised also by the parser's
// rewrites that resolve names before analysis.
#pragma once

#include "server/jastrel/sem/semtree.h"
#include "server/jastrel/util/envblock.h"

// A column that no table in scope has: "22014", code -9, text
// "  Field: [SCHEMA.][CORR.]NAME" in upper case. Does not return.
void semFoundFieldRefError(envblock* envptr, const tnode* pstTNode);
