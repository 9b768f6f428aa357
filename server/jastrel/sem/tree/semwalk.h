// The one traversal of parse and semantic trees: the walker finds each
// node's children from the descriptor table and calls back before and/or
// after them; the callback's answer steers the descent.
#pragma once

#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/envblock.h"

enum semOrder_t : XLONG {
  semPreOrder = 0,
  semPostOrder = 1,
};

enum semWalkDir_t : XLONG {
  semStopDescent = 0,        // no children, no post-order visit
  semContinue = 1,
  semRevisit = 2,            // children, then a post-order visit
  semStopTraversal = 3,      // as semContinue
  semTraversePostOrder = 4,  // as semContinue
  semTraversePreOrder = 5,   // as semContinue
  semSkip = 6,               // children reported with this node's parent and link
};

// pcLink is the link word in the parent that leads to the node: null at the
// root and for array elements. A callback may rewrite the node and any link
// word the walk has not read yet.
using USER_WALK_FUN = semWalkDir_t (*)(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent,
                                       XLONG* pcLink, semOrder_t eMode, void* pInfo);

// In based and absolute mode the first word of pInfo is the base added to
// every link word. Mob is not consulted. A node without its type's fixed
// tag raises the SQL error -213 ("0A000"); the walk's own inconsistencies
// are fatal.
void semWalkTree(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo,
                 semOrder_t eMode, semPtrType_t ePtrs, MOB Mob);

// The same for compaction and swizzling, which also walk the semantic-form
// aggregate symbol list of each query block.
void semWalkTreeWithAggrList(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo,
                             semOrder_t eMode, semPtrType_t ePtrs);
