// Stored routines as the dictionary calls them (through its service table;
// the parameter block is the dictionary's) and the check of a check
// constraint. The routine executor completes this header; until it exists
// the dictionary's testing library stands in for rtnCallRoutine and the
// constraint DDL's for qepEvalChk.
#pragma once

#include <cstdint>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/envblock.h"

// Reads the routine's image (ddInstRtn) and runs it with the parameter
// block, whose engine values lie in mob; 1, or -3 when there is no image.
int64_t rtnCallRoutine(envblock* env, int64_t RoutineId, rtnParms* parms, struct mobCB* mob);

// Runs the stored plan of a check constraint (QepId: plan id, location id)
// over its table: the first value of its first row (positive when stored
// rows violate the check), 0 without a row.
int64_t qepEvalChk(envblock* env, const int64_t* QepId);
