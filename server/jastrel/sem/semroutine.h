// Routine body analysis inside the analysis library: the statement checks
// the driver (semSemanticChk, seman.h) dispatches to, and the pieces the
// routine statements share. Every check runs on the request's engine thread
// between two resets of the statement memory object (the header's Mob),
// which each check fills from its start: the chunk a statement writes is
// the object's first bytes.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/seman.h"
#include "server/jastrel/sem/semsym.h"
#include "server/jastrel/sem/semtree.h"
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

// The statements of the routine body proper (blocks, loops, conditionals,
// assignments, declarations, cursors, calls; conditions, handlers and
// diagnostics), by the tag of the chunk's root.
void semChkRoutineStmt(envblock* envptr, SemanHdr* pstSemHdr, semTreeInfo* pstParseTree,
                       semEXTNode_t** pstExceptTab, semDiagVar** pstDiagVars, XLONG* pshFlag, bool bError);
