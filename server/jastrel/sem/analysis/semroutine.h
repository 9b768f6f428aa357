// Routine body analysis inside the analysis library: the statement checks
// the driver (semSemanticChk, seman.h) dispatches to, and the pieces the
// routine statements share. Every check runs on the request's engine thread
// between two resets of the statement memory object (the header's Mob),
// which each check fills from its start: the chunk a statement writes is
// the object's first bytes.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/chunk.h"

// Routine state flags (one word for the whole routine).
constexpr XLONG semRTN_IN_FOR = 0x1, semRTN_PROCEDURE = 0x4, semRTN_FUNCTION = 0x8, semRTN_CURSOR = 0x10,
                semRTN_TRIGGER = 0x40;

// One statement chunk, its tree described by pstParseTree (based links, root
// and base); writes its semantic chunk unless it is a one-word marker or a
// block node and bError says an earlier statement failed.
void semBldSemanChunk(envblock* envptr, CHUNK ParseChunkmgr, semTreeInfo* pstParseTree, SemanHdr* pstSemHdr,
                      semEXTNode_t** pstExceptTab, semDiagVar** pstDiagVars, XLONG* pshFlag,
                      semTreeInfo* pstSemanticTree, bool bError);

// Makes Blobmgr contiguous and writes its first ulChunkSize bytes as the next
// semantic chunk.
void semEmitSemanChunk(envblock* envptr, SemanHdr* pstSemHdr, MOB Blobmgr, int64_t ulChunkSize);

// An SQL statement of the routine (INSERT, UPDATE, DELETE, SELECT ... INTO)
// analysed with the routine's variables, compacted (semQUERY_TreeSize: the
// bytes the statement built) and swizzled; the root is the object's first
// node.
XLONG* semProcessQuery(envblock* envptr, SemanHdr* pstSemHdr, semTreeInfo* pstParseTree,
                       semTreeInfo* pstSemanticTree);

// One expression (rpRoot: its parse tree, links based on pcBase) analysed
// over the routine's variables; returns its expression header (tag 2105,
// the expression's type, exprSize the bytes of the nodes behind it),
// compacted and swizzled, contiguous with its nodes at the end of Blobmgr.
// sReturnType takes the expression's type.
XLONG* semChkExpr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG* pshFlag,
                  MOB Blobmgr);

// A six-word expression header (tag 2105, the other words 0) in Blobmgr.
XLONG* semBuildExprHeader(envblock* envptr, MOB Blobmgr);

// Procedure (2091) or function (2092) header: registers the routine and its
// parameters and writes the six-word header chunk.
void semChkHdr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG chunktype,
               XLONG* pshFlag, MOB Blobmgr);

// Refuses a WHEN condition (-64); never returns.
[[noreturn]] void semBuildWhenCond(envblock* envptr, const int64_t* TableId, const XLONG* pcExpr, char* pcName);
// Where a trigger's catalog rows would be written: writes nothing.
void InsertTrigger(envblock* envptr, const char* name, const char* pszAuthId, int64_t lObid, const int64_t* lTabId,
                   const char* pcWhenCond, const XLONG* rpRoot);

// Copies the header's list of nested calls into Blobmgr (the list stays
// empty in this analysis).
void semResolveRp(envblock* envptr, SemanHdr* pstSemHdr, MOB Blobmgr);
int64_t semTrace(envblock* envptr, CHUNK Chunkmgr);

// ---- Shared by the statement checks ----------------------------------------

// A parse link of a chunk: an offset from its base, 0 for none. Computed on
// integers: an in-memory chunk's base is 0 and its links are addresses.
XLONG* semRoutineNode(const char* base, XLONG link);
const char* semRoutineText(const char* base, XLONG link);
// n zeroed words of the statement's memory object.
XLONG* semRoutineWords(envblock* env, MOB mob, int64_t n);
// The data type of a parameter's, variable's or function's type node.
WdbDataType semRoutineType(envblock* env, const char* base, const XLONG* node);
// A one-word chunk holding the tag.
void semWriteMarker(envblock* env, SemanHdr* hdr, XLONG tag);
// Empties the statement memory object and zeroes its first block: a chunk
// is all a statement built, and bytes it allocated without writing (the
// padding of copied names) must not carry another statement's or the
// heap's earlier contents into the file.
void semClearStatementMemory(envblock* env, MOB mob);
// The tree of a parse chunk read from its source.
void semDescribeChunk(void* buffer, const prsChunkHdr* chunk, semTreeInfo* parse);
// A condition (IF, ELSEIF, WHILE, UNTIL) analysed as semChkExpr into its
// three-word header (tag 2108, the bytes of the nodes behind it, link).
XLONG* semChkCondition(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG* pshFlag,
                       MOB Blobmgr);
// A value assigned to a variable of descriptor pColumn (SET): analysed
// against it, then as semChkExpr.
XLONG* semChkAssignedExpr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot,
                          ddColumn* pColumn, MOB Blobmgr);

// ---- Routine statements (semstmt.cpp) ----------------------------------------

// The statements of the routine body proper, by the tag of the chunk's
// root: blocks and loops, conditionals, assignments, declarations, cursors
// and calls (here), conditions, handlers and diagnostics (semhandler.cpp).
void semBldRoutineStmt(envblock* envptr, CHUNK ParseChunkmgr, semTreeInfo* pstParseTree, SemanHdr* pstSemHdr,
                       semEXTNode_t** pstExceptTab, semDiagVar** pstDiagVars, XLONG* pshFlag,
                       semTreeInfo* pstSemanticTree, bool bError);

// A CALL statement's node, or (bHandler) a handler's call returned unwritten
// with the called routine's return type in word 4 and in sReturnType.
// rpRoot's words 1 and 2 are the routine name node and the argument list.
XLONG* semChkCall(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot, XLONG* pshFlag,
                  MOB Blobmgr, bool bHandler);

// ---- Conditions, handlers and diagnostics (semhandler.cpp) ---------------------

void semChkExcptDecl(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot,
                     semEXTNode_t** pstExceptionTab);
void semChkHndlrDecl(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot,
                     semEXTNode_t** pstExceptionTab, XLONG* pshFlag, MOB Blobmgr);
void semChkDiagDecl(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot,
                    semDiagVar** pstDiagVars);
void semChkDiagnos(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot, XLONG chunktype,
                   semDiagVar** pstDiagVars, XLONG* pshFlag, MOB Blobmgr);
// An item's variable type and name suffix; 0 and null for a code not an item.
WdbDataType semGetInfoType(XLONG ulInfo);
const char* semGetInfoString(XLONG ulInfo);

// The block the current statement declares into: the top label's number
// (0 with no block open).
XLONG semCurrentBlock(const SemanHdr* pstSemHdr);
// A relative link between two nodes of one memory object, as the written
// chunk holds it (their distance in the object's virtual space).
XLONG semVirtualLink(envblock* env, MOB mob, const void* from, const void* to);
