// Remote connections of a session (server-to-server), unit qepnremote: the
// session's list of open connections, the cycle check, the two commit
// phases over them and the disconnection. Every call on a connection is an
// in-process engine call (server/comm/memres) on an area naming server 3.
// rmtLookupLink belongs to the semantic rewriting, rmtSizeTable to the
// remote-table node; the bridge's and the dictionary's tests link their own
// stand-ins (both lie below this library).
//
// The commit path calls the phases in this order, each only while the
// session's transaction flag trncor is set (the disconnection always):
// 1. Commit (type 3): rmtTransPrep; local commit type 3; trncor cleared,
//    exclusive use released, caches flushed; rmtTransEnd(commit).
// 2. Prepare-commit (command 60): rmtTransPrep; local commit type 1 only.
// 3. Execute-commit (command 61, type 2): local commit type 2; trncor
//    cleared, release, flush; rmtTransEnd(commit) -- no second prepare.
// 4. Rollback: local rollback; trncor cleared, release, flush;
//    rmtTransEnd(rollback).
// 5. Detach (utlDetachCorvane): with a transaction, rmtTransPrep and a type-3
//    commit (or a local rollback), trncor cleared, flush,
//    rmtTransEnd(flag); then, with an engine context, rmtDisconnect before
//    the engine detach.
// The phases and the disconnection run on the session's own engine thread
// and use the stored areas without taking the connections' mutexes.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/xsem.h"
#include "server/lib/trace/engapi.h"

struct xnetinfo;

// One open connection of a session, on the session heap x_SessHeap; the
// list head is userctrl::pRemoteConnect, new entries go to the head. The
// stored area's pszPriority (and that of every copy rmtConnect hands out)
// is the record's own address.
struct RemoteConnect {
  WdbEngMutex_t mtxConnection;  // serialises the calls on the connection
  int64_t ConnectId;            // ConnectionId of the catalog row
  EngApiCA stCA;                // the login's area
  int64_t lServerType;          // 1: a server of this kind
  char acServer[32];            // the trimmed HostName, at most 31 characters
  RemoteConnect* pstNext;
};

// First commit phase: command 60 on every connection in list order. The
// first refusal adds "40001", rolls the whole transaction back (the
// bridge's internal_xrollbak, query -1, which ends the remote ones too) and
// raises -156 "Forced Rollback"; later connections are not asked.
void rmtTransPrep(envblock* env);
// Second phase: commit (bCommit non-zero, command 61) or rollback (2) on
// every connection in list order. A connection that fails is traced (bit
// 0x8000, not while the data-protection library is on), logged out and
// dropped at once; the walk goes on. Never raises; a failed remote commit
// adds a warning condition "01000" so it is never silent.
void rmtTransEnd(envblock* env, int64_t bCommit);
// Logs out of and frees every connection of the session, head first;
// pRemoteConnect is null after it.
void rmtDisconnect(envblock* env);
// The session's connection for connection id connId, opened on first use:
// reads its system.connections row (query 505), deciphers the stored
// password into a buffer wiped after the login, and logs in as the row's
// user on server 3. Fills *ca with a copy of the connection's area and
// answers the remote server's type. No row: "62400" and -280 "Connection
// does not exist"; a failed login: "08006" and -355 with the remote text.
int64_t rmtConnect(envblock* env, EngApiCA* ca, int64_t connId);
// True when the session was opened by the server the connection leads to:
// its node name is "[origin]..." and origin equals the connection's server
// name ignoring case.
bool rmtCheckCycle(envblock* env, EngApiCA* ca);
// A negative result of a call on ca: "Q0200" with the call's error text and
// -355 with the text, raised. Else nothing.
void rmtCheckRet(envblock* env, EngApiCA* ca, int64_t rc);

// The calls remote-table code makes on a connection, ca a copy that
// rmtConnect filled. Each takes the connection's mutex (no time limit,
// re-entrant for its holder), so two threads never interleave requests on
// one connection while different connections run in parallel; traces the
// call and its result under bit 0x400 (the text of a prepare only while
// PCI_Enabled is 0; a fetch never); and returns the engine call's result.
// The four column-export calls pass a negative result to rmtCheckRet, so
// they never return one.
struct sqlda;
constexpr int64_t XTRC_REMOTE = 0x400;
int64_t rmtEngApiPrepare(envblock* env, EngApiCA* ca, const char* text);
int64_t rmtEngApiDescrib(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda);
int64_t rmtEngApiExecvar(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda);
int64_t rmtEngApiFetch(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda);
int64_t rmtEngApiQend(envblock* env, EngApiCA* ca, int32_t qd);
int64_t rmtEngApiDCDescribe(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda);
int64_t rmtEngApiDCExec(envblock* env, EngApiCA* ca, int32_t qd, sqlda* pstSqlda);
int64_t rmtEngApiDCValues(envblock* env, EngApiCA* ca, int32_t qd, int64_t domainKey, sqlda* pstSqlda);
int64_t rmtEngApiDCTokens(envblock* env, EngApiCA* ca, int32_t qd, int64_t column, sqlda* pstSqlda);

// Tests: the login rmtConnect makes (null: EngApiLogin), so that a test sees
// the area and the records it passes.
using rmtLoginFn = int64_t (*)(EngApiCA* ca, xnetinfo* netinfo, const char* dbName, mpasswd* passwd);
void rmtSetLoginForTest(rmtLoginFn fn);
// Asks the server at the other end for its remote table that points at
// hostName and at the schema and name of the table node pcTable; fills schema
// and name (129 bytes each) with that table's names there, or leaves them
// unchanged. A failed remote call adds "Q0200" and raises -355.
void rmtLookupLink(envblock* env, EngApiCA* ca, char* schema, char* name, const char* hostName,
                   const int64_t* pcTable);

// The described remote query qd on ca, asking first for the column export.
// Programs link a "0A000" -64 placeholder until the remote-table node lands.
sqlda* rmtDCDesc(envblock* env, EngApiCA* ca, int32_t qd);

struct RemoteLinkInfo_t;
// The remote table's estimated rows: a COUNT(*) on the remote server scaled
// by its restrictions' selectivity. The cost model asks it when the cached
// description's row count is 0.
uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t* pstRemote);
