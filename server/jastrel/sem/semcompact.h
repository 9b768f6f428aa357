// Compaction into the optimizer form: the statement's symbol lists become
// dense tables in the output memory object, table instances are renumbered
// and listed in the table information table. Built so far: the query and
// column symbol tables.
#pragma once

#include "server/jastrel/sem/semtree.h"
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
};

// Numbers the sub-query blocks of the root's query symbol list from 0 and
// builds their table (semQUERY_rpQST, an offset from the root).
semQST_t* semConvertQST(envblock* envptr, char* pcQuery, semCopyInfo* pInfo);
// Numbers the referenced column symbols and the stored tables, builds the
// column symbol table (semQUERY_rpCST) and the table information table.
semCST_t* semConvertCST(envblock* envptr, char* pcQuery, MOB Mob);
