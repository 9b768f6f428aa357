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

// The row-wise loads of every copy (REFRESH DIMENSION; the table DDL
// reaches them through the dictionary's service table). One thread per copy
// per call (ddlThreadStart): the first that does not start adds "Q0300";
// the first failing copy adds "Q0200" with its text. Loadbegin, with
// bDeleteFlag, empties each copy and commits, then begins its load of the
// table named pszName (quoted) with the columns of pstSqlda; a copy's
// column type other than the local one adds "22500"; failures raise -169
// "Dimension Load Begin error". Loaddata sends the rows of local query qd's
// result buffer from its current row on (the current row is the last
// fetched), in blocks of at most 8 MiB prepared in place, and moves the
// result past them; a refused row adds "22003"; failures raise -169
// "Dimension Load Data error". Loadindex ends every load (index, commit)
// and never raises: 1, 0 with no copies, -10 after a thread start failure,
// else the first negative copy result.
void XApiDimLoadbegin(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, const char* pszName,
                      sqlda* pstSqlda, bool bDeleteFlag);
void XApiDimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda, int64_t qd);
int64_t XApiDimLoadindex(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs);
// One block (pstSqlda->sqlabc rows) to every copy.
void DimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda);
// The copies' thread routines, each given one record.
void* mthreadDimLoadbegin(void* pvArgs);
void* mthreadDimLoaddata(void* pvArgs);
void* mthreadDimLoadindex(void* pvArgs);
// The block preparation's parts: rows per block for a row of rowWidth
// display bytes (at most buffered, at least 1); one field of width bytes
// of WdbDataType type made into its load form in place.
uint64_t dimLoadBlockRows(uint64_t rowWidth, uint64_t buffered);
void dimLoadPrepareField(char* field, uint64_t width, int64_t type, bool isNull);
