// Partitioned tables: what the DDL calls of the distributed layer.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/chunk.h"
#include "server/lib/cosi/cosi.h"
#include "server/lib/trace/engapi.h"

// Drops every table of partition PartitionId of view ViewId (DROP TABLE ...
// CASCADE of each member). Until partitioned tables exist a placeholder
// (ddl/table/pending.cpp) raises "0A000" -64; no partition view exists
// before then.
int64_t XApiPartitionDrop(envblock* env, int64_t ViewId, int64_t PartitionId);

// CREATE PARTITION TABLE with column definitions (kind 2021 whose
// definition is not a partition list): the tables made on each connection
// of the partition view, their local remote-table definitions, then the
// view through the partition-list form. pcRoot is the statement's root,
// pszQuery its text; 1, failures raised. Until partitioned tables exist a
// placeholder (ddl/table/pending.cpp) raises "0A000" -64.
int64_t XApiPartitionCreate(envblock* env, char* pcRoot, const char* pszQuery);

// CREATE TABLE ... DIMENSION OF v AS query over a partition view, grouping
// by its key or not at all: table pszSchema.pszName made as a partitioned
// table whose pieces each connection of partition PartnId computes from its
// share of the analysed query pcQuery; failures raised. Until partitioned
// tables exist a placeholder (ddl/table/pending.cpp) raises "0A000"
// -64.
int64_t XApiPartitionCreSel(envblock* env, char* pcQuery, int64_t PartnId, const char* pszSchema, const char* pszName);

// The per-member record of one command on remote or local members (and of
// the command on a named connection). stCA is the member's session area,
// filled by rmtConnect; the thread's engine call writes its results there.
struct partition_cmd_info {
  int64_t TableId;         // the member's table (or its local remote-table entry)
  int64_t ConnId;          // the member's connection; -1 for a local member
  EngApiCA stCA;           // the member's remote session
  char* pcSqlStr;          // owned; null until built
  THREADHANDLE hThread;    // 0 when no thread was started
  int64_t ThreadRet;       // the remote call's result; negative is an error
  char acSqlErrMsg[1024];  // error text of a failed remote call
  uint64_t Rows;           // the remote row count
};

// Thread routine (also called directly) over one partition_cmd_info:
// EngApiCommand of pcSqlStr on stCA into ThreadRet; a negative result puts
// the area's error text into acSqlErrMsg, any other the area's row count
// into Rows. It touches no other element.
void* mthreadPartitionCmd(void* pvInfo);

// The statement that runs a command text on a named connection (kind
// 2078): the root holds the text and the connection name. The connection
// is opened on first use; the request's row count becomes the remote one.
// A remote query identifier (0 to 9999) is ended there at once and answers
// 10090; a remote 10040 answers 10000; other results above 9999 pass as
// they are. No connection of that name: "62400" -280; a remote failure:
// "Q0200" -169 with the remote text.
int64_t rmtExecCommand(envblock* env, CHUNK Chunkmgr);
