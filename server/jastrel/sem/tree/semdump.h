// Trace dumps of semantic trees: an indented drawing of a statement or of
// one expression, one node per line, written like XTracePrintf (the trace
// file and the standard output). Nothing is written while xSuppressTrace or
// PCI_Enabled is set; the callers test their own bit of xTraceLevel.
//
// The drawing's printers are util/treedump.h's. Every dumper takes its state
// by value, so what it does to its copy (a last child's branch turned blank)
// never reaches its parent or siblings. Numbers are printed from their low
// 32 bits, as the trace format has always shown them.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/treedump.h"
#include "server/jastrel/util/envblock.h"

// ---- Entry points ------------------------------------------------------------

// A statement from its root query node, in analysis or optimizer form, then
// an empty line.
void ShowRootNode(envblock* envptr, const char* pcTree);
// One expression subtree, then an empty line.
void ShowExprNode(envblock* envptr, const char* pcTree);

// Any expression-level node (null reads as tag 0).
void DumpSemSubtree(envblock* envptr, const char* pcTree, DumpInfo_t stDs);

// ---- Expression dumpers, one node kind each ------------------------------------
void DumpPsmExpression(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpPConstant(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpNot(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpAND(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpOR(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpPredicateExpression(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpPredicateRange(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpExists(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpScalarSubq(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpOpDate(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpTernaryFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpBinaryFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpUnaryFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpAtomicFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpValueFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpGenKey(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpCaseExpr(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpWindowExpr(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpPVCompV(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpHostVariable(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpMetaReference(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
// A column symbol list in rows under a header (leaf or children form), or
// with bSingleColumn the one symbol appended to the current line.
void DumpCSL(envblock* envptr, const semCSTNode_t* pstCST, DumpInfo_t stDs, bool bSingleColumn, bool bLeaf);
// The flag names of a column symbol, then the end of the row.
void PrintFlags(envblock* envptr, XLONG lFlag);
void PrintFlag(envblock* envptr, const char* pcFlag, bool* bFirst);
// An aggregate list with its expression arguments below, or with bSingleAggr
// the one aggregate appended to the current line.
void DumpAggregatesList(envblock* envptr, const char* pcAggrList, DumpInfo_t stDs, bool bSingleAggr);

// ---- Query blocks ---------------------------------------------------------------
void DumpQuery(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
void DumpQueryGeneralInfo(envblock* envptr, const char* pcTree, DumpInfo_t stDs);
// From pcTable along the FROM chain, or the master table list, or only it.
void DumpTable(envblock* envptr, const char* pcTable, DumpInfo_t stDs, bool bSingleTable, bool bMasterList);
void DumpProjected(envblock* envptr, const char* pcProjNode, DumpInfo_t stDs);
void DumpAggregatesTable(envblock* envptr, const optAST_t* pstAST, XLONG sNum, DumpInfo_t stDs);
void DumpCST(envblock* envptr, const semCST_t* pstCST, XLONG sNum, DumpInfo_t stDs);
void DumpVariableTable(envblock* envptr, const char* pcVariable, XLONG sVars, DumpInfo_t stDs);
void DumpQuerySymbolList(envblock* envptr, const char* pcQSL, DumpInfo_t stDs);
void DumpQuerySymbolTable(envblock* envptr, const semQST_t* astSQT, XLONG sNum, DumpInfo_t stDs);
void DumpHint(envblock* envptr, const char* pcHint, DumpInfo_t stDs);
void DumpListOfTins(envblock* envptr, const char* pcTinList, DumpInfo_t stDs);
void DumpGroupBy(envblock* envptr, const char* pcGroupBy, DumpInfo_t stDs);
void DumpOrderBy(envblock* envptr, const char* pcOrderBy, DumpInfo_t stDs);
void DumpInto(envblock* envptr, const char* pcInto, DumpInfo_t stDs);
// pcQuery is the block that holds the union: an empty member link stands for it.
void DumpUnion(envblock* envptr, const char* pcUnion, const char* pcQuery, DumpInfo_t stDs);

// ---- Name tables --------------------------------------------------------------------
// Constant texts, padded as the dumps line them up; unknown codes give
// "unknown tag!!!!" (tags) or "UNKNOWN".
const char* GetTagName(XLONG tag);
const char* GetOperationName(XLONG typeID);
const char* GetAggrName(XLONG typeID);
// Window functions take the aggregate codes too.
const char* GetOlapName(XLONG typeID);
// By the low 32 bits; decimal, interval and string codes by their family.
const char* GetDataTypeName(XLONG typeID);
