// Function result rules: the typing of every operator and built-in function
// from its operands' results, and the extra operand fields an operator node
// carries behind its operand links.
#pragma once

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"

int semGetNumOfExtraOpFields(XLONG op);

// Result type of operator op over the analysed operands (null when absent).
// Checks the operand types and constant operands, gives open parameter
// markers the type their context demands (result, host-variable node and
// pstExprInfo's host-variable table), writes the operator's extra fields
// into pcOut and raises the argument errors. Comparisons and LIKE on a
// binary string change their operands' result types.
WdbDataType semFunctionResult(envblock* envptr, XLONG op, XLONG* pcOut, semExprInfo* pstExprInfo,
                              semResult_t* pstExpr1, semResult_t* pstExpr2, semResult_t* pstExpr3);
