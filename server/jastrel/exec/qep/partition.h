// Partitioned tables: what the DDL calls of the distributed layer.
#pragma once

#include <cstdint>
#include <string>

#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/chunk.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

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

// The data changes whose target is partitioned (the statement front end,
// with the analysed statement pcRoot and its partition): each member gets
// the statement rewritten for it, under its own schema and name (a remote
// member: its remote-table description's; both empty: "0A000" -64 "A
// partitioned ... table name was not found."), and the request's row count
// becomes the members' total. A statement not fully distributed or not
// expressible for a member is refused ("0A000" -64) before any text runs.
// A failed DELETE or UPDATE undoes the local members' changes to the
// statement's start; what remote members changed stays in their sessions.
// Failures raise -169 "Partitioned Insert Select error", "Partitioned
// Delete error" or "Partitioned Update error". 1.
// INSERT INTO "s"."t" [(columns)] <the member's branch of the query>.
int64_t XApiPartitionInsSel(envblock* env, char* pcRoot, int64_t partition);
// DELETE FROM "s"."t" WHERE <condition>; none: "0A000" -64 "A partitioned
// delete table query has no where clause.".
int64_t XApiPartitionDelete(envblock* env, char* pcRoot, int64_t partition);
// UPDATE "s"."t" SET <list> [FROM <tables>] [WHERE <condition>].
int64_t XApiPartitionUpdate(envblock* env, char* pcRoot, int64_t partition);

// The clause builders of the data changes. Each returns a text of the call
// heap (the caller frees it) or null when the statement cannot be
// expressed for the member fed.
// The member's column list "("A", "B") " of INSERT ... SELECT (table: the
// member's table id and location); null when the statement named none.
char* BuildIntoList(envblock* env, char* pcStmt, const int64_t* table);
// The condition without WHERE. bDelete: the target's columns are first
// marked to be written pszTable."column", and a statement without a
// condition raises "0A000" -64 "A partitioned delete table query has no
// where clause."; pszTable must live until the texts are built.
char* BuildWhereClause(envblock* env, char* pcStmt, semFedInfo* pstFedInfo, char* pszTable, bool bDelete);
// The SET list without SET, the target's columns marked as for a DELETE;
// the names from the member's table (table: id and location).
char* BuildSetClause(envblock* env, char* pcStmt, semFedInfo* pstFedInfo, char* pszTable, const int64_t* table);
// The FROM list of an UPDATE that reads other tables, without FROM: each
// partitioned table's member for this member, then the remote or
// dimension tables ("s"."t" X001); any other table gives null.
char* BuildFromClause(envblock* env, char* pcStmt, semFedInfo* pstFedInfo);
// The target instance of an UPDATE those two find (null: none), its
// columns marked as BuildSetClause marks them: the same for every member
// (the marks name pszTable, whose text the caller sets per member), and
// finding it may read the catalog, so the command finds it once and builds
// each member's clauses over it with these forms.
XLONG* PartitionUpdateTarget(envblock* env, char* pcStmt, semFedInfo* pstFedInfo, char* pszTable);
char* BuildSetClause(envblock* env, char* pcStmt, const XLONG* target, semFedInfo* pstFedInfo, const int64_t* table);
char* BuildFromClause(envblock* env, char* pcStmt, const XLONG* target, semFedInfo* pstFedInfo);
// The member's whole UPDATE text over that target, as the command sends it:
// "UPDATE "schema"."name" SET <list>", " FROM <tables>" when the statement
// has a subject table, " WHERE <condition>" when it has one (the clauses
// as the three builders write them, the list first); null when any of them
// cannot be written.
char* BuildUpdateText(envblock* env, char* pcStmt, const XLONG* target, semFedInfo* pstFedInfo, const int64_t* table,
                      const std::string& schema, const std::string& name);
// The schema and name a table of the statement has on the member's server;
// false when it cannot be reached there.
bool CheckBuildRemoteName(envblock* env, XLONG* pcTable, semFedInfo* pstFedInfo, std::string* schema,
                          std::string* name);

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
