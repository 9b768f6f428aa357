// What the semantic phase calls of semantic rewriting (library
// jastrel_semopt, semopt.h), and the partition lookup of semrewrite.cpp.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"

// Rewrites the analysed query in place, in Mob, links kept relative: the
// passes in their fixed order over the whole statement.
void semOpt(envblock* envptr, XLONG* pcQuery, MOB Mob);
// Expression matching over the compacted tree, in place.
void semOptExpressionMatch(envblock* envptr, char* pcRoot, MOB Mob);
// A constant node of a numeric type in Mob, its address in *ppcNode; NULL
// when bNull (pValue unread). pValue holds the value in the type's width: a
// 32-bit integer for INTEGER (kept sign-extended to 8 bytes), 2 bytes for
// SMALLINT, 8 for UNSIGNED and FLOAT, a 4-byte float for REAL, the engine's
// decimal form for a decimal, where the 32-bit integers 1 and -1 stand for
// the decimal one and minus one (DECIMAL(p,p) holds them too). A decimal is
// rounded into its type. True; any other type, or a rounding error, raises
// -213 (trace lines under bit 0x2000).
bool arithMakeConstNode(envblock* envptr, XLONG** ppcNode, const void* pValue, bool bNull, WdbDataType type,
                        MOB Mob);
// The self-semijoin rewrite of a nullable <> column (semselfsjnull.cpp):
// the grouped sub-query's WHERE (the = join, then the filter, if any, in an
// AND with room for one more item) gets "a.x IS NOT NULL" over pcOuterRef,
// the sub-query's outer-reference column of the <> join, after the = join.
void semSelfSemijoinNullGuard(envblock* envptr, XLONG* pcSubquery, semCSTNode_t* pcOuterRef, MOB Mob);
// The table node the union member iUnion (from 0) of the meta table reads:
// its only FROM table. None past the members, or for a member that is no
// query block (a union nested in the union).
XLONG* semGetPartitionTable(XLONG* pcMetaTable, int64_t iUnion);
