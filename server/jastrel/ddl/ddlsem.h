// What semantic analysis uses of the DDL for privileges (the nested remote
// statement's tree comes through ddServices' semBuildRemoteTree).
// Compiled into jastrel_seman until the DDL has its library.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// The privilege bit of a privilege keyword or statement tag (273 SELECT,
// 2015 INSERT, ...). Any other value fails a consistency check and gives -1.
int64_t ddlGetBitPrivFromTag(int64_t lTag);
