// What semantic analysis uses of the DDL for privileges and remote tables.
// Compiled into jastrel_seman until the DDL has its library.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// The privilege bit of a privilege keyword or statement tag (273 SELECT,
// 2015 INSERT, ...). Any other value fails a consistency check and gives -1.
int64_t ddlGetBitPrivFromTag(int64_t lTag);

// The semantic tree standing for a statement sent to a remote connection
// (a remote-statement table of a FROM list), built in Mob. Until the
// remote-table DDL builds it: "0A000" (-64), never a tree.
char* semBuildRemoteTree(envblock* envptr, MOB Mob, const char* pszConnName, const char* pszStmt);
