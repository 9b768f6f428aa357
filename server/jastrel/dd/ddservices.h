// What the dictionary asks of the layers above it: the dispatch (database open
// and close, statements run inside the server, host conversions, the table
// DDL's check plans), the DDL (system schemas, the boot objects), the optimizer
// (system tables, sizes, statistics, recompiled plans), the remote tables, the
// routine executor and the session layer's foreground collection. The server's
// start-up fills the table with those layers' entries (declared in their
// owners' headers, whose names the members carry); tests fill it with their
// doubles. The dictionary never names those layers.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"

struct EngApiCA;
struct qepDimensionArgs;
struct mobCB;
struct memChunkSource;
struct sqlda;
struct stColStats;

// One parameter's engine value of a routine call.
struct rtnPent {
  int64_t lSize;    // bytes of the engine value
  int64_t lOffset;  // its offset among the call's engine values
  int64_t Type;     // WdbDataType
};
// The parameter block of a routine call.
struct rtnParms {
  int64_t sNparms;
  char* pcBase;  // null: entries are offsets into the call's memory object
  rtnPent* pstPents;
};

struct ddServices {
  // api/api.h
  int64_t (*xopen0)(envblock* env, const char* name);
  int64_t (*xclose0)(envblock* env, int64_t dbIndex);
  int64_t (*ProcCmd)(envblock* env, const char* cmdstr);
  int64_t* bExplainPlanOnly;  // the server's explain-only switch
  int64_t (*utlHostConvertInto)(envblock* env, const void* src, uint32_t srcType, void* dest, uint32_t destType);
  // The table DDL's check constraints: a violation query's stored plan id.
  int64_t (*apiCompileQep)(envblock* env, const char* sql);
  // REFRESH DIMENSION's read of the local rows: an internal statement
  // prepared, described, executed and fetched row by row.
  int64_t (*new_internal_WdbPrepareVar)(envblock* env, const char* sql, sqlda* pstSqlda);
  int64_t (*new_internal_xdescrib)(envblock* env, int64_t qd, sqlda* pstSqlda);
  int64_t (*new_internal_xexecvar)(envblock* env, int64_t qd, sqlda* pstSqlda, int64_t network);
  int64_t (*new_internal_xnext)(envblock* env, int64_t qd);
  // ddl/ddl.h
  bool (*IsSchemaSystem)(const char* name);
  void (*ddlPopulateCache)(envblock* env, int64_t dbIndex);
  // opt/opt.h
  bool (*IsTableSystem)(envblock* env, int64_t tableId, int64_t locId);
  void (*SizeTable)(envblock* env, int64_t tableId, int64_t locId, uint64_t* card, int64_t* pages);
  void (*GetColStats)(envblock* env, stColStats* stats, int64_t tableId, int64_t locId, int64_t colNo);
  int64_t (*optRecompileQep)(envblock* env, int64_t qepId, char* pcSem, int64_t* plQepBlobHandle);
  // exec/qep/rmt.h
  int64_t (*rmtConnect)(envblock* env, EngApiCA* ca, int64_t connId);
  bool (*rmtCheckCycle)(envblock* env, EngApiCA* ca);
  void (*rmtLookupLink)(envblock* env, EngApiCA* ca, char* schema, char* name, const char* hostName,
                        const int64_t* pcTable);
  // A prepared remote query described into a new call-heap area; raises
  // "Q0200" -355 when the describe fails.
  sqlda* (*rmtDCDesc)(envblock* env, EngApiCA* ca, int32_t qd);
  // server/comm/memres/memres.h, on a remote connection's area: the
  // request's return code (the defaults answer -363, no server answered).
  int64_t (*EngApiPrepare)(EngApiCA* ca, const char* text);
  int64_t (*EngApiQend)(EngApiCA* ca, int32_t qd);
  // A statement text run on the connection (no result set kept).
  int64_t (*EngApiCommand)(EngApiCA* ca, const char* text);
  // session/security/security.h: a stored password's 128 enciphered bytes.
  void (*XSecEncryptPassword)(envblock* env, const char* pszPassword, char* out, const uint8_t* keyTs);
  // exec/rtn.h
  int64_t (*rtnCallRoutine)(envblock* env, int64_t RoutineId, rtnParms* parms, mobCB* mob);
  // psm/psmcomp.h: an analysed routine (its "sem" chunk source, destroyed
  // on every path) into its stored blob; the routine id.
  int64_t (*psmCodeGenerator)(envblock* env, memChunkSource* semChunks);
  // psm/psm.h (ALTER TABLE's renumbering)
  void (*xSyncGC)(envblock* env, int64_t level, const int64_t* relations);
  // exec/rtn.h (the constraint DDL's ENABLE of a check): the violating rows
  // the check plan {plan id, location} counts.
  int64_t (*qepEvalChk)(envblock* env, const int64_t* QepId);
  // psm/psm.h, defined by the executor (exec/qep/qepbgmj.cpp): the end of
  // the background collection stops the background join-index refreshes.
  void (*xStopBgmj)(envblock* env);
  // exec/qep/xapidim.h: REFRESH DIMENSION's loads of the copies.
  void (*XApiDimLoadbegin)(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, const char* pszName,
                           sqlda* pstSqlda, bool bDeleteFlag);
  void (*XApiDimLoaddata)(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs, sqlda* pstSqlda, int64_t qd);
  int64_t (*XApiDimLoadindex)(envblock* env, int64_t DimCount, qepDimensionArgs* pstArgs);
  // exec/qep/xapidim.h: ALTER, RENAME and DROP TABLE's command on every copy.
  int64_t (*XApiDimensionCommand)(envblock* env, int64_t TableId, int64_t DimCount, const char* pszCmd);
  // exec/qep/partition.h: the table DDL's commands over every member of a
  // partitioned table (CREATE PARTITION TABLE with column definitions, a
  // dimension from a query over a partition view, DROP VIEW ... CASCADE).
  int64_t (*XApiPartitionCreate)(envblock* env, char* pcRoot, const char* pszQuery);
  int64_t (*XApiPartitionCreSel)(envblock* env, char* pcQuery, int64_t PartnId, const char* pszSchema,
                                 const char* pszName);
  int64_t (*XApiPartitionDrop)(envblock* env, int64_t ViewId, int64_t PartitionId);
};
// Installs the table (kept by address, every entry set); null restores the
// defaults: IsSchemaSystem compares with "SYSTEM", "PUBLIC" and "DBA",
// IsTableSystem reads the table's description (true for type "S" and when
// there is none), the explain-only switch is the dictionary's own,
// xStopBgmj has nothing to stop, and every other entry raises -1 "<entry>
// not set up".
void ddSetServices(const ddServices* services);
const ddServices& ddUp();
// The defaults, for a table that replaces a few entries.
const ddServices& ddDefaultServices();
