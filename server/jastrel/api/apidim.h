// The dimension-table copies of a query descriptor: prepared after the local
// plan is mapped when the statement refers to dimension tables, run in place
// of the plain run when the descriptor has dimension records, ended at
// release. Until the dimension tables exist (api/pending.cpp) a descriptor
// never has dimension records: Prep and Exec raise "0A000" -64, Qend
// answers 1.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct sqlda;

void XApiDimensionPrep(envblock* env, const char* text, char* pcRoot, int64_t qd);
void XApiDimensionExec(envblock* env, int64_t qd, sqlda* pstSqlda);
// 1 when every copy ended well, else the first negative result; never raises.
int64_t XApiDimensionQend(envblock* env, int64_t qd);

// Runs the statement text on every connection holding one of the DimCount
// copies of dimension table TableId; 1 when all ran. A failure adds its
// condition and raises ("Q0300", "Q0200"). Until dimension tables exist a
// placeholder (ddl/table/pending.cpp) raises "0A000" -64; no copy exists
// before then.
int64_t XApiDimensionCommand(envblock* env, int64_t TableId, int64_t DimCount, const char* pszCmd);
