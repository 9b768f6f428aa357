// What semantic analysis uses of the DDL for privileges and remote tables.
// Compiled into jastrel_seman, below the DDL.
// Compiled into jastrel_seman until the DDL has its library.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// The privilege bit of a privilege keyword or statement tag (273 SELECT,
// 2015 INSERT, ...). Any other value fails a consistency check and gives -1.
int64_t ddlGetBitPrivFromTag(int64_t lTag);

// The semantic tree standing for a statement sent to a remote connection (a
// remote-statement table of a FROM list), built in Mob by the builder the
// start-up installs (the table DDL's semBuildRemoteTree: the analysis sits
// below the DDL). Without one: "0A000" -64, never a tree.
char* semRemoteTree(envblock* envptr, MOB Mob, const char* pszConnName, const char* pszStmt);
using semRemoteTreeBuilder = char* (*)(envblock* envptr, MOB Mob, const char* pszConnName, const char* pszStmt);
// Null restores the refusal.
void semSetRemoteTreeBuilder(semRemoteTreeBuilder builder);
