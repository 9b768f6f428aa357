// Compaction into the optimizer form: the statement's symbol lists become
// dense tables in the output memory object, table instances are renumbered
// and listed in the table information table. Expressions are copied into
// the output memory object, each one contiguous block behind its header;
// the query skeleton stays where it is and is changed in place.
#pragma once

#include "server/jastrel/sem/tree/semwalk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

constexpr XLONG SEM_MAX_COL_REFS = 8192;

// Compaction context.
struct semCopyInfo {
  MOB ImageStack;
  MOB OutputMob;
  envblock* envptr;
  semCST_t* astCST;  // the column symbol table once built
  XLONG bSelfNode;
  XLONG nCST;  // records of astCST: the bound of column symbol numbers
  char* pcRootImage;  // the image of a walk's root, which has no parent to link it
};

// The statement from its root block; sets semQUERY_bOptimizerForm. Returns
// pcRoot.
char* semCompactTree(envblock* envptr, char* pcRoot, MOB Mob);
// One expression or condition, without a column symbol table. Returns the
// image of a root expression header (contiguous with its nodes), else pcRoot.
char* semCompactExpression(envblock* envptr, char* pcRoot, MOB Mob);
// The walker callback; pInfo is a semCopyInfo.
semWalkDir_t semCompact(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                        semOrder_t eMode, void* pInfo);
// Links an image into its parent: the parent's image (the top of the stack)
// or, with an empty stack, the skeleton node itself; pushes it when asked.
void semLinkImageToParent(envblock* envptr, char* pcImage, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                          bool bPush, MOB ImageStack, MOB OutputMob);
// Numbers the statement's aggregates from 0 and builds their table
// (semQUERY_rpAST), compacting expression arguments.
optAST_t* semConvertAST(envblock* envptr, char* pcQuery, semCopyInfo* pInfo);
// Compacts every sub-query block of the query symbol table.
void semCompactSubqueries(envblock* envptr, char* pcQuery, semCopyInfo* pInfo);
// Numbers the sub-query blocks of the root's query symbol list from 0 and
// builds their table (semQUERY_rpQST, an offset from the root).
semQST_t* semConvertQST(envblock* envptr, char* pcQuery, semCopyInfo* pInfo);
// Numbers the referenced column symbols and the stored tables, builds the
// column symbol table (semQUERY_rpCST) and the table information table.
semCST_t* semConvertCST(envblock* envptr, char* pcQuery, MOB Mob);
