// What the semantic phase calls of semantic rewriting (library
// jastrel_semopt, semopt.h). semrewrite.cpp holds stand-ins for what is not
// built yet: expression matching changes nothing, the constant builder knows
// the integral types, the partition lookup is an internal error.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/semtree.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"

// Rewrites the analysed query in place, in Mob, links kept relative: the
// passes in their fixed order over the whole statement.
void semOpt(envblock* envptr, XLONG* pcQuery, MOB Mob);
// Expression matching over the compacted tree, in place.
void semOptExpressionMatch(envblock* envptr, char* pcRoot, MOB Mob);
// A constant node of the type holding value (NULL when bNull) in Mob, its
// address in *ppcNode; false when the type is not built.
bool arithMakeConstNode(envblock* envptr, XLONG** ppcNode, int64_t value, bool bNull, WdbDataType type, MOB Mob);
// The table node the union member iUnion of the meta table reads.
XLONG* semGetPartitionTable(XLONG* pcMetaTable, int64_t iUnion);
