// Stored routines as the dictionary calls them: the parameter block of a
// call and the call itself; the check of a check constraint. The routine
// executor completes this header; until it exists the dictionary's testing
// library defines rtnCallRoutine and the constraint DDL's qepEvalChk.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

// One parameter's engine value.
struct rtnPent {
  int64_t lSize;    // bytes of the engine value
  int64_t lOffset;  // its offset among the call's engine values
  int64_t Type;     // WdbDataType
};
struct rtnParms {
  int64_t sNparms;
  char* pcBase;  // null: entries are offsets into the call's memory object
  rtnPent* pstPents;
};

// Reads the routine's image (ddInstRtn) and runs it with the parameter
// block, whose engine values lie in mob; 1, or -3 when there is no image.
int64_t rtnCallRoutine(envblock* env, int64_t RoutineId, rtnParms* parms, struct mobCB* mob);

// Runs the stored plan of a check constraint (QepId: plan id, location id)
// over its table: the first value of its first row (positive when stored
// rows violate the check), 0 without a row.
int64_t qepEvalChk(envblock* env, const int64_t* QepId);
