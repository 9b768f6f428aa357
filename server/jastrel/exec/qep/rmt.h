// Remote connections of a session (server-to-server), unit qepnremote: the
// session's list of open connections, the cycle check, the two commit
// phases over them and the disconnection. Every call on a connection is an
// in-process engine call (server/comm/memres) on an area naming server 3.
// rmtLookupLink belongs to the semantic rewriting. The remote-table node
// (below) is the unit qepnremote; the bridge's and the dictionary's tests
// link their own stand-ins (both lie below this library).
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

#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xsem.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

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

// ---- The remote-table plan node (opcode 49, qepnremote.cpp) ----------------------
// The node's run-time record in the plan's thread memory, inside the state
// object of qepStateObjSize(49, n). Open clears it and creates the three
// relations; run loads the whole remote result into lRid; close ends a worker
// still running, frees the buffers, ends a remote query still open (an
// interrupted load) and removes the relations. An exception leaves all of it
// to the close.
struct qepNremoteColto {
  uint64_t* plAtt;    // the column's attribute cell
  uint64_t* plSel;    // the column's selector cell
  char* pcFetchBuff;  // 8-byte indicator area, then the fetched value
  uint32_t ValSize;   // the column fast load's widths
  uint32_t TokSize;
  CID DomCid;         // the column fast load's work column
  DID Dom;            // the domain loaded into (a pseudo-domain replaced)
};
struct qepNremoteto {
  RID lRid;        // the result relation
  SID lSelRel;     // its selector relation
  RID TempRel;     // work columns of the column fast load
  const char* pcSqlQuery;
  char* pcFetchBuff;  // the entries the node does not read land here
  EngApiCA stCA;      // copy of the connection's area
  sqlda* pstDA;       // the remote result's descriptor (x_CallHeap)
  int64_t iQd;        // the remote query; -1 none
  RPAIRS* pPairs;
  int64_t lBuffCount;  // rows per load buffer
  int64_t BuffSize;    // a column fast-load buffer's bytes
  char* pcLoadBuff_0;  // one block: set 1's buffer follows
  char* pcLoadBuff_1;
  VALS** ppVals_0;  // one block: the pointers of both sets, then the arrays
  VALS** ppVals_1;
  envblock* envptr;  // the node thread's context, copied by the worker
  int64_t lRet;      // the worker's last load (written before it posts)
  int64_t iState;    // 0, 1: the set the node fills; 3: end (written before a post)
  EVENTHANDLE hStartEvent;  // non-zero: a worker exists
  EVENTHANDLE hFinishEvent;
  THREADHANDLE hThread;
  CID col, sel, dom;  // the column fast load's pending load
  VALS* p_Vals;
  qepNremoteColto* astCols() { return reinterpret_cast<qepNremoteColto*>(this + 1); }
};
static_assert(sizeof(qepNremoteColto) == 48);
constexpr int64_t qepNremotetoSize(int64_t n) {
  return static_cast<int64_t>(sizeof(qepNremoteto) + static_cast<size_t>(n) * sizeof(qepNremoteColto));
}
static_assert(qepNremotetoSize(1) <= qepStateObjSize(49, 1) && qepNremotetoSize(1000) <= qepStateObjSize(49, 1000));

// The node's entry (action 1 open, 2 run, 3 close). The executor table
// reaches it through qepSetRemoteNode, which the program's start-up installs.
void qepNremote(envblock* env, qepSo* so);

// Returns only when a value of the remote type src (a local type code, made
// by rmtConvertType) may be loaded into the local type tgt. domain: the
// column-export descriptor's domain entry of the column, or null (its
// quasi-binary bit, sqlflags & 1, then counts as clear). Refused: "22500"
// and -11 "a remote datatype does not match a local datatype".
void rmtCheckTypeCompat(envblock* env, WdbDataType src, WdbDataType tgt, const sqlvar* domain);

// The described remote query qd on ca, asking first for the column export:
// no result columns, a one-entry descriptor with sqln 0; otherwise 2n
// entries, "SQLDC00 " when the remote server offers its export (sqln = the
// columns, names cut at their first double quote), else a plain describe
// with sqln = the columns. On x_CallHeap; a refused call raises "Q0200" -355.
sqlda* rmtDCDesc(envblock* env, EngApiCA* ca, int32_t qd);
// A descriptor of n entries on x_CallHeap: "SQLDA   ", sqlabc 48 n + 32 (80
// for none), sqln n, sqld 0, each entry's name an empty 129-byte area
// behind the entries.
sqlda* rmtAllocDa(envblock* env, int64_t n);
// Loads the remote result of the node's prepared query t->iQd into t->lRid
// by fetching rows, ends the remote query, and indexes the result once.
void rmtFetchLoad(envblock* env, qepNremoteso* s, qepNremoteto* t);
// The fetch load's worker (thread "rmtLoad"): arg is the run-time record.
void* rmtLoadThread(void* arg);
// The column fast load, for a describe marked "SQLDC00 ": for each domain
// group of the result its values, then each member's tokens (quasi-binary
// groups first, from their entities alone), loaded into t->lRid. Whole-
// result mode (0 < rows < 67,104,864 / row size): one buffer of rows x row
// size, each step's loads made by one multi-column load on this thread.
// Streaming: a buffer of 67,104,864 bytes on this thread and another on the
// worker "rmtFastLoad" (about 128 MiB per node), each block loaded on the
// worker while the next arrives. The request's time-out is off for the
// engine calls and checked after every block ("T0803" -169); on every path
// the worker is ended, the arrays and buffers freed, what was loaded is
// indexed and the time-out restored. Ends the remote query on success.
void rmtDCFastLoad(envblock* env, qepNremoteso* s, qepNremoteto* t);
// Prepares the node's columns for the fast load (type check with the
// domain entry, pseudo-domains, attributes, TokSize and ValSize; a group's
// columns share its first column's Dom); answers the row size. A remote
// entry outside the descriptor: "Q0200" -355.
int64_t rmtDCInitLoad(envblock* env, qepNremoteso* s, qepNremoteto* t);
// The fast load's worker (thread "rmtFastLoad"): arg is the run-time record.
// Frees its buffer pcLoadBuff_1 and every array it is handed.
void* rmtFastLoadThread(void* arg);
// Waits for the worker's load, ends the worker and its parallel work, then
// checks the load ("dom_load" or "col_load"). Nothing without a worker.
void rmtCheckEndThread(envblock* env, qepNremoteto* t);
// The result's indexes: the relation index over the node columns' columns
// (relIndex), the domain indexes of their distinct Dom (domIndex). The
// first non-zero result, or 0.
int64_t rmtLoadIndex(envblock* env, qepNremoteso* s, qepNremoteto* t, bool relIndex, bool domIndex, uint64_t rows);
// System memory of size bytes; none: "Q0200" -10 "Not enough heap memory".
void* rmtMalloc(envblock* env, int64_t size);
// The fetched decimal of the fetch buffer (its value 8 bytes in, packed
// with the type's precision and scale) rewritten in place as the engine's
// 28-byte number rounded to them; 0, or -58 when it cannot be read.
int64_t rmtDecToCent(envblock* env, WdbDataType type, char* fetchBuff);

struct RemoteLinkInfo_t;
// The remote table's estimated rows. A grouped remote query: 1 + 24 per
// grouping item times its HAVING's selectivity, no remote call. Otherwise
// the product of a COUNT(*) per table of its FROM list on the remote server
// (names quoted as identifiers), at most 2^48, times its WHERE's
// selectivity, rounded up. The counts go straight to the engine call
// interface (no connection mutex, no trace); a failure ends the open query
// and raises "Q0200" -355 with the remote text. The cost model asks it when
// the cached description's row count is 0.
uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t* pstRemote);
