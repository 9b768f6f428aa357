// Query-block analysis inside: block and table navigation shared by the
// FROM list, the select list and column references.
#pragma once

#include <cstdint>
#include <vector>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semutl.h"

constexpr int64_t semMAX_TINS = 512;  // table instances of one statement

// Frames of the request's exception stack kept free for the analysis of one
// query block below the point where a nested block is begun: a block begun
// with fewer free frames is refused with "54001" (blocks nest through
// derived tables, WITH elements and sub-queries, each costing frames).
constexpr int64_t semBLOCK_FRAME_RESERVE = 48;
// Bytes of the thread's stack kept free the same way (a request thread's
// stack is 256 KiB; each nested block's analysis takes a few KiB of it).
constexpr int64_t semBLOCK_STACK_RESERVE = 32 * 1024;
// Refuses the block when the request's exception stack or the thread's
// stack could not hold its analysis ("54001", -213).
void semCheckBlockDepth(envblock* envptr);

// Restores the request's sysman on every way out of a scope, without an
// exception frame of its own.
struct semSysmanRestore {
  explicit semSysmanRestore(envblock* e) : env(e), saved(e->sysman) {}
  ~semSysmanRestore() { env->sysman = saved; }
  semSysmanRestore(const semSysmanRestore&) = delete;
  semSysmanRestore& operator=(const semSysmanRestore&) = delete;
  envblock* env;
  int64_t saved;
};

// Parse-tree words are addresses.
inline XLONG* semParseWord(const XLONG* node, XLONG word) { return reinterpret_cast<XLONG*>(node[word]); }
inline const char* semParseText(const XLONG* node, XLONG word) { return reinterpret_cast<const char*>(node[word]); }

// The statement's outermost block: a block's master link, 0 in the block itself.
inline XLONG* semMasterOf(XLONG* pcQuery) {
  XLONG* m = semLinked(pcQuery, semQUERY_rpMaster);
  return m ? m : pcQuery;
}
inline const char* semTableText(const XLONG* t, XLONG word) {
  return static_cast<const char*>(semLinkTarget(t, word, semRelativePtr, nullptr));
}
// The block's outer-reference table: its first table when it has a parent.
inline XLONG* semOuterRefTable(XLONG* pcQuery) {
  return pcQuery[semQUERY_rpParentQuery] ? semLinked(pcQuery, semQUERY_rpFrom) : nullptr;
}
// Every column of a derived or remote-statement table, in position order.
int64_t semSubqColumns(envblock* envptr, XLONG* pcTable, std::vector<ddColumn>& cols);
// A NUL-terminated copy of text in Mob.
char* semCopyText(envblock* envptr, MOB Mob, const char* text);
// "0A000", kind Message, code -64: the construct is not analysed yet.
[[noreturn]] void semNotAnalysedYet(envblock* envptr, const char* what);
// The current database's location number.
int64_t semCurrentLocation(envblock* envptr);
// The pinned column list of a table (key: table number, location number);
// a table without columns is a catalog inconsistency, raised with nothing
// left pinned.
ddColumnsOfTable* semTableColumns(envblock* envptr, const int64_t* key);
// The description a column symbol of a derived table (lFlag 0x100) or a view
// (0x200) hands to its outer references, in desc; null for other symbols.
ddColumn* semOuterColumnDesc(const semCSTNode_t* sym, int64_t lAid, ddColumn* desc);
// Resolves a column reference of an expression onto the result stack.
void semCheckField(tnode* pcNode, semExprInfo* pstExprInfo);
// A union's ORDER BY names result columns by position only ("50501").
void semCheckUnionOrderBy(envblock* envptr, const XLONG* pcRoot);
// Makes cond the block's WHERE, or the first operand of a new AND over the
// WHERE already there.
void semAndIntoWhere(semExprInfo* pstExprInfo, XLONG* cond);
