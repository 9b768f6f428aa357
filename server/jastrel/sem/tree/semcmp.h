// Structural equality of expressions and conditions, node kind by node
// kind: GROUP BY matching, aggregate reuse, duplicate predicates and common
// sub-expressions rest on it. Nothing is allocated in the trees or changed.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"

// 0 when the two are the same, 1 when they differ. With a column symbol
// table columns compare by the column they denote, without one by symbol
// number. Based and absolute links are taken as addresses: such trees are
// compared where they were built.
XLONG semExprTreeCompare(envblock* envptr, const char* pcExpr1, const char* pcExpr2, semPtrType_t ePtrs,
                         const semCST_t* astColSymTab);
XLONG semExprCompare(envblock* envptr, const char* pcExpr1, const char* pcExpr2, semPtrType_t ePtrs);
// A hash of an expression's top levels (relative links) that two
// expressions equal under semExprCompare share: tags, the column a column
// node ends its chain in, a constant's type and value bytes. Work bounded
// by the top levels and their constants, whatever the expression's size.
uint64_t semExprHash(const char* pcExpr);
XLONG semPredCompare(envblock* envptr, const char* pcExpr1, const char* pcExpr2, const semCST_t* astColSymTab);
