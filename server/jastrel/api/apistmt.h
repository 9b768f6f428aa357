// Statement handlers the statement front end calls whose owners declare
// them nowhere else. Each takes the parsed statement's chunk source (and
// the text where named) and raises on failure.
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
