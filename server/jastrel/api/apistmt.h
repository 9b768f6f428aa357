// Statement handlers the statement front end calls whose owners are not
// built yet. Each takes the parsed statement's chunk source (and the text,
// the compacted heading list or the parse tree where named), raises on
// failure, and has a placeholder in api/pending.cpp ("50000" -64 "Function
// not implemented") until its issue builds it, moves the declaration into
// its own header and deletes the placeholder.
#pragma once

#include <cstdint>

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

struct semTreeInfo;

// Partitioned tables.
int64_t ddlCreatePartition(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery);
