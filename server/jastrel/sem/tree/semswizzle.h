// Swizzling: rewrites every link of a tree that lies in a memory object of
// several blocks as the distance in the object's virtual space, so the tree
// stays valid once the object is copied flat (mobCopy). It precedes storing
// a tree. Afterwards the tree is walked only in the copy.
#pragma once

#include "server/jastrel/sem/tree/semwalk.h"

struct semSwizzleInfo {
  MOB Mob;
  envblock* envptr;
};

// A statement's tree, walked from its root block. Nothing to do for a
// memory object of one block: relative links already are virtual distances.
void semSwizzleTree(envblock* envptr, char* pcRoot, MOB Mob);
// One expression or condition.
void semSwizzleExpression(envblock* envptr, char* pcRoot, MOB Mob);
// The walker callback; pInfo is a semSwizzleInfo. Pre-order only.
semWalkDir_t semSwizzle(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                        semOrder_t eMode, void* pInfo);
