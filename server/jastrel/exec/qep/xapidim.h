// The copies of a dimension table: a statement on it prepared, run and
// ended on every copy beside the local plan, ALTER/RENAME/DROP TABLE's
// command on every copy, and the row-wise loads of REFRESH DIMENSION and a
// remote INSERT ... SELECT. Every operation starts one thread per copy
// (ddlThreadStart, 131072 bytes, named after its routine) in record order;
// the first that does not start adds "Q0300" (no more start); every started
// one is joined; the first failing copy adds "Q0200" with its error text
// and each failing copy is traced.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

// After the local plan of an analysed statement on a dimension table is
// mapped into qd: DimCount records from the session heap hung on qd, each
// connected to its copy (system.dimensions) and given the statement text
// to prepare (RemoteQd its result, -1 until then). Any failure releases qd
// as a client release (which ends the prepared copies' queries) and raises
// (-169 "Dimension Prepare error" for a copy's failure; a connection's own
// error).
void XApiDimensionPrep(envblock* env, const char* text, char* pcRoot, int64_t qd);
// Runs every copy's query with pstSqlda (none: an empty area) while the
// local plan runs here; a local error (its conditions kept) or a copy's
// raises -169 "Dimension Execute error" after every copy is joined. The
// row count is the local one.
void XApiDimensionExec(envblock* env, int64_t qd, sqlda* pstSqlda);
// Ends every copy's query (also RemoteQd -1), frees the records and clears
// pDimArgs and DimCount. 1, -10 after a start failure, else the first
// negative copy result; never raises.
int64_t XApiDimensionQend(envblock* env, int64_t qd);

// Runs the command text on every connection holding one of the DimCount
// copies of dimension table TableId; 1 when all ran (also with no copies).
// A failure raises -169 "Dimension Command error". The table DDL reaches it
// through the dictionary's service table.
int64_t XApiDimensionCommand(envblock* env, int64_t TableId, int64_t DimCount, const char* pszCmd);

// INSERT ... SELECT into a remote table (the statement front end's, for an
// analysed tree whose target carries the remote mark): the select runs
// here, its rows go to the remote table through the remote server's
// row-wise load (one copy, no delete). 0; raises the first failure after
// ending the remote load (when begun) and the local queries. A remote
// index or commit that fails when all else succeeded raises -169
// "Dimension Load Index error".
int64_t XApiLinkedInsSel(envblock* env, char* pcRoot, MOB mob);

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
  uint64_t lRowsSent;      // rows the copy took since its load began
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
// "Dimension Load Data error". Loadindex ends every load (index, commit;
// a load that took no rows is only ended, its server's refusal to index
// nothing is no failure, and committed) and never raises: 1, 0 with no copies, -10 after a thread start failure,
// else the first negative copy result.
void XApiDimLoadbegin(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, const char* pszName,
                      sqlda* pstSqlda, bool bDeleteFlag);
void XApiDimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda, int64_t qd);
int64_t XApiDimLoadindex(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs);
// One block (pstSqlda->sqlabc rows) to every copy.
void DimLoaddata(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda);
// The copies' thread routines, each given one record.
void* mthreadDimensionPrep(void* pvArgs);
void* mthreadDimensionExec(void* pvArgs);
void* mthreadDimensionQend(void* pvArgs);
void* mthreadDimensionCommand(void* pvArgs);
void* mthreadDimLoadbegin(void* pvArgs);
void* mthreadDimLoaddata(void* pvArgs);
void* mthreadDimLoadindex(void* pvArgs);
// The block preparation's parts: rows per block for a row of rowWidth
// display bytes (at most buffered, at least 1); one field of width bytes
// of WdbDataType type made into its load form in place.
uint64_t dimLoadBlockRows(uint64_t rowWidth, uint64_t buffered);
void dimLoadPrepareField(char* field, uint64_t width, int64_t type, bool isNull);
