// The indented tree drawing of the trace dumps (semantic trees, the
// optimizer's plans, the executor's plan listing): one node per line,
// written like XTracePrintf (the trace file and the standard output). The
// state is a fixed 101-byte branch string, so no dump allocates. Node lines
// carry "--+ " (or "  + " at the root), continuation lines "  | " (a node
// with children) or four blanks (a leaf).
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

constexpr int32_t DUMP_MAX_DEPTH = 100;

struct DumpInfo_t {
  const void* astColSymTab;  // the optimizer's tables; null in semantic dumps
  const void* astSQT;
  const void* Predmgr;
  char BranchString[DUMP_MAX_DEPTH + 1];  // one branch character per level
  bool LastChild;
  int32_t Depth;  // 0 at the root, at most 100
  int32_t nSubqueries;
  bool* bSubqueryPrinted;  // one flag per sub-query
};

// The root state. The plan and optimizer descriptions belong to the
// optimizer's dumps; a semantic dump passes neither.
void InitDumpStruct(envblock* envptr, DumpInfo_t* state, const void* plan, const void* opt);
// A child level of parent; false, after three TRACE ERROR lines, when the
// parent is already deeper than 99.
bool InitChildDumpStruct(envblock* envptr, DumpInfo_t* child, const DumpInfo_t* parent);
void SetLastChild(DumpInfo_t* state);
// A node line; a continuation line of a node with children; of a leaf.
// In explain mode the prefix is one blank per level, without branches.
void PrintText1(envblock* envptr, DumpInfo_t* state, bool bExplain, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void PrintTextn(envblock* envptr, DumpInfo_t* state, bool bExplain, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void PrintTextnLeaf(envblock* envptr, DumpInfo_t* state, bool bExplain, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
