// The dimension-table copies of a query descriptor: prepared after the local
// plan is mapped when the statement refers to dimension tables, run in place
// of the plain run when the descriptor has dimension records, ended at
// release. Until the dimension tables exist (api/pending.cpp) a descriptor
// never has dimension records: Prep and Exec raise "0A000" -64, Qend
// answers 1.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/lib/cosi/cosi.h"
#include "server/lib/trace/engapi.h"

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

// One copy of a dimension table in an operation on all of them. For the
// loads the caller allocates DimCount zeroed records, fills ConnId and opens
// stCA with rmtConnect, passes the same array to every load call and frees
// it.
struct qepDimensionArgs {
  int64_t ConnId;
  EngApiCA stCA;
  bool bDeleteFlag;        // load begin: the copy's rows deleted first
  const char* pszQuery;    // not owned: statement text, or the load's table name
  THREADHANDLE hThread;    // 0 when none was started
  int64_t RemoteQd;        // -1 until a prepare succeeds
  sqlda* pstSqlda;         // not owned: the call's input area
  sqlda* pstOutda;         // owned by the operation that sets it
  int64_t ThreadRet;       // the copy's last result; negative is an error
  char acSqlErrMsg[1024];  // the copy server's error text
};

// The row-wise loads of every copy (REFRESH DIMENSION). Loadbegin, with
// bDeleteFlag, empties each copy and commits, then begins its load of the
// table named pszName (quoted) with the columns of pstSqlda; failures are
// raised (-169). Loaddata sends the current row of local query qd to every
// copy; failures are raised. Loadindex ends every load (index, commit) and
// never raises: 1, 0 with no copies, -10 after a thread start failure, else
// the first negative copy result. Until they exist (S22l) placeholders in
// ddl/table/pending.cpp raise "0A000" -64.
void XApiDimLoadbegin(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, const char* pszName,
                      sqlda* pstSqlda, bool bDeleteFlag);
void XApiDimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda, int64_t qd);
int64_t XApiDimLoadindex(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs);
