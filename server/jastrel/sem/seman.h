// Expression analysis: a parse expression into a typed expression of the
// semantic tree, with constant folding, and the rules other subsystems call
// (operand compatibility, assignability).
#pragma once

#include <cstdint>

#include "server/jastrel/sem/psmcall.h"
#include "server/jastrel/sem/semtype.h"
#include "server/jastrel/sem/semwalk.h"

struct ddColumn;

// Analyses the parse expression pcExpr (reached as semEXPR, links based on
// pstExprInfo->pcCommonSpace) and returns its result record, still on the
// result stack; sOrigType receives its type. A target column is not
// assigned yet: pColumn must be null.
semResult_t* semProcessExpr(envblock* envptr, char* pcExpr, semExprInfo* pstExprInfo, ddColumn* pColumn,
                            WdbDataType* sOrigType);
// The two walks' callbacks: CASE conditions before the descent, one check
// per node kind after it. pstDataInfo is the semExprInfo.
semWalkDir_t semProcessCasePreds(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                 XLONG* pcLink, semOrder_t eMode, void* pstDataInfo);
semWalkDir_t semCheckExpr(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                          XLONG* pcLink, semOrder_t eMode, void* pstDataInfo);
// A new expression wrapper (semPSM_EXPR) of the result in Mob.
XLONG* semWrapInPsmExpr(envblock* envptr, MOB Mob, const semResult_t* pstExpr);
// The two-operand check over the top two records (bSwitch: the left one on
// top); returns the node built, or the constant or wrapper that replaced it.
XLONG* semCheckBinaryFunction(const XLONG* pcNode, semExprInfo* pstExprInfo, bool bSwitch);
// Operands of the two types may be combined by lOp; raises the blob error.
bool CheckCompatibility(envblock* envptr, WdbDataType sType_1, WdbDataType sType_2, XLONG lOp);
// A value of type right may be assigned to a target of type left.
bool semIsAssignmentCompatible(envblock* envptr, WdbDataType left, WdbDataType right);
