// Partitioned tables: what the DDL calls of the distributed layer.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/chunk.h"
#include "server/lib/cosi/cosi.h"
#include "server/lib/trace/engapi.h"

// The partitioned commands. Each builds one text per member of the
// partition (system.partitiontabs in PartSeq order; a member without a
// remote-table row is local), runs the remote members' texts in parallel,
// one thread per member (ddlThreadStart, "mthreadPartitionCmd", 131072
// bytes) over its connection (the dictionary's rmtConnect), and the local
// ones in order through CmdExec once every thread started; every started
// thread is joined before a result is read. A thread that does not start
// adds "Q0300" and no further one starts (local texts are then not run); the
// first failing local text ends the local ones; the first failing remote
// member (in member order) adds "Q0200" with its text and later results are
// neither examined nor counted. Any of these raises -169 with the command's
// message. Every name written between double quotes has its inner double
// quotes doubled. The table DDL reaches the three through the dictionary's
// service table (ddUp()).

// CREATE PARTITION TABLE with column definitions (kind 2021 whose clause is
// not a partition list), pcRoot the statement's root, pszQuery its text: a
// table "S"."T" on each remote member's server, "S"."T_<position>" for each
// local member, a link "S"."T_<connection>" WITH CONNECTION for each remote
// one, then the partition view statement naming them all, run locally.
// Refusals: no default partition view ("0A000" -64), no partition for it
// ("90400" -28), a range clause ("90250" -20). Failures raise -169
// "Partitioned Create error". 1.
int64_t XApiPartitionCreate(envblock* env, char* pcRoot, const char* pszQuery);

// A table pszSchema.pszName made partitioned from the analysed query
// pcQuery over partition PartnId's view: each member's table from the
// query's text for it, the clause from BuildPartitionBy. A query that is not
// fully distributed is refused before any text runs; a member whose text
// cannot be generated: "0A000" -64 with the generator's reason. The
// request's row count becomes the members' total. Failures raise -169
// "Partitioned Create Select error". 1.
int64_t XApiPartitionCreSel(envblock* env, char* pcQuery, int64_t PartnId, const char* pszSchema, const char* pszName);

// Drops every member of partition PartitionId of view ViewId: each remote
// member's table on its server (remote names), then locally, for every
// member in order, DROP TABLE ... CASCADE of its local name. A remote
// member that fails leaves "Q0200" and the command ends without an error;
// a local failure raises -169 "Partitioned Drop error\n". 1.
int64_t XApiPartitionDrop(envblock* env, int64_t ViewId, int64_t PartitionId);

// The PARTITION BY clause of a table made from query pcQuery into *out:
// "PARTITION BY HASH ("K", ...)" over the projected partitioning columns of
// the view (plain columns, MAX, MIN or ONEOF of one), else "PARTITION BY
// ROUND ROBIN".
void BuildPartitionBy(envblock* env, char* pcQuery, std::string* out);

// Returns only when query pcQuery (rewritten here on a memory object of its
// own) reads one partitioned table (or one remote table; for INSERT ...
// SELECT also a dimension table) without a condition or union at its top;
// else raises "0A000" -64 "A partitioned table query could not be fully
// distributed.".
void CheckQueryFullyPartn(envblock* env, char* pcQuery);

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
// the dictionary's EngApiCommand of pcSqlStr on stCA into ThreadRet; a negative result puts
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
