// The in-process engine call interface: server code calls the engine API
// the way a client does, without a socket. A builder (`Setup_EngApi…`) fills
// a request record; `EngInterface` runs it on an engine thread of this server,
// or, when the communication area names server 3, on another server through
// the server-to-server client; a wrapper (`EngApi…`, one per command) joins
// the two and answers the request's return code.
//
// The caller owns a communication area `EngApiCA` for its session and sets
// `lServerId` (3: another server), `lThreadId`, `receipt` (0 before login)
// and `sBulkFlag`. One area belongs to one thread: a caller must not share
// an area between threads, nor use it in two calls at once.
//
// Builders keep no pointer to their own arguments' storage: the strings,
// areas and blocks the record points to are the caller's, kept alive by the
// caller until the call returns. The engine reads strings and never writes
// them.
#pragma once

#include <cstdint>

#include "server/jastrel/util/envblock.h"
#include "common/protocol/engrequest.h"

struct usrstat;        // user list entry, 248 bytes
struct userresources;  // per-user resources entry, 176 bytes
struct srvinfout;      // server totals, 32 bytes
struct servermemout;   // heap statistics, 64 bytes
struct stSysGovernor;  // governor table entry, 64 bytes

// Network information of a login to another server, in its current form
// (`vermark` 0xFFFFFFFF) and in the older one; they never leave the process.
struct xnetinfo {
  int64_t vermark;  // 0xFFFFFFFF
  int64_t size;     // 248
  char server[32];  // connection name of the remote server
  char thisnode[32];
  int64_t ninterrupt;
  int64_t timeout;
  int64_t rbufsize;
  int64_t protoflags;
  char homepath[130];
};
static_assert(sizeof(xnetinfo) == 248 && offsetof(xnetinfo, server) == 16 && offsetof(xnetinfo, homepath) == 112);

struct oldnetinfo {
  char server[32];
  char thisnode[32];
  int64_t ninterrupt;
  int64_t timeout;
  int64_t rbufsize;
};
static_assert(sizeof(oldnetinfo) == 88);

// A fresh request: every field zero, no query descriptor (10000 in
// `iQueryId` and `iRealQueryId`), return code -363 (no server answered yet),
// structure version 4.
void InitQueryValues(QueryValues* pstQV);

// Runs a built request for the caller's area: copies `lServerId`,
// `lThreadId`, `receipt` and `sBulkFlag` in, runs the request, and copies
// back `lServerId`, `lThreadId`, `acHardError`, `acFiller`, `sNumber`,
// `sMore`, `pszCommandFunction`, `lCommandFunctionCode`, `lRowCount` and
// `lTransactionActive` (never the receipt, the priority or the bulk flag).
// Answers the call's own result when negative, else the request's return
// code: -95 with "Invalid receipt. (Should register first)" when no
// connection slot holds the receipt (commands 5, 6 and 7 need none), -363
// while no server answered. Blocks until the request has run; an engine
// thread may call it for an inner request on a session of its own (the
// slot of the request it runs is busy).
int64_t EngInterface(EngApiCA* pstCA, QueryValues* pstQV);

// The entry that runs a request (the connection manager's EngineApiCall,
// installed when it makes its connection table; tests install their own).
// Until one is installed a call answers -101, "The in-process engine entry is
// not set up." Null removes it.
using MemresEngineEntry = int64_t (*)(QueryValues* pstQV);
void MemresSetEngineEntry(MemresEngineEntry entry);

// Makes the trace library's `EngApiSqlstates` run command 18 through this
// interface. The first `EngInterface` call does it; the program calls it at
// start. Idempotent.
void MemresInstallHooks();

// ---------------------------------------------------------------- the table
// One row per builder: X(name, command, (parameters), (arguments), fill,
// wrapper). The fill items say what each argument fills, with the control
// byte of each item (meanings as on the wire: 0x01/0x02 returned, 0x04 built
// by the server, 0x08/0x10 sent, 0x20 empty output areas, 0x40 multi-row):
//   MR_QD(v)          query descriptor, in iQueryId and iRealQueryId
//   MR_LONG(v)        lLong1           MR_INT(v)  iInteger1
//   MR_S1/2/3(p, c)   string 1 to 3    MR_A1/2(p, c)  descriptor area 1, 2
//   MR_D1/2(p, n, c)  data block 1, 2 of n bytes
//   MR_D1IF(p, n, c)  data block 1 when p is not null
//   MR_ROWS(d, n)     sqlabc of area d set to n
// Wrapper W: `EngApi<name>` takes the caller's area and the same parameters
// and is generated; S: written by hand (see below).
#define MEMRES_BUILDERS(X)                                                                                           \
  X(Qend, 1, (int32_t qd), (qd), MR_QD(qd), W)                                                                       \
  X(Rollbak, 2, (), (), MR_NONE, W)                                                                                  \
  X(Open, 3, (const char* dataPath, const char* schema), (dataPath, schema),                                         \
    MR_S1(dataPath, 0x18) MR_S2(schema, 0x18), W)                                                                    \
  X(Fetch, 4, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda), MR_QD(qd) MR_A1(pstSqlda, 0x33), W)                     \
  X(Gblalloc, 5, (startinfo* startup), (startup), MR_D1(startup, sizeof(startinfo), 0x18), W)                        \
  X(Getrcpt, 6, (xnetinfo* netinfo, const char* dataPath, mpasswd* passwd, int32_t tries),                           \
    (netinfo, dataPath, passwd, tries),                                                                              \
    MR_D1IF(netinfo, sizeof(xnetinfo), 0x18) MR_S1(dataPath, 0x18) MR_S2(mrUserName(passwd), 0x18)                   \
        MR_S3(passwd ? passwd->password : nullptr, 0x18) MR_LONG(passwd ? passwd->receipt : 0) MR_INT(tries),        \
    S)                                                                                                               \
  X(Gblfree, 7, (const char* keepChange), (keepChange), MR_S1(keepChange, 0x18), W)                                  \
  X(Commit, 8, (), (), MR_NONE, W)                                                                                   \
  X(Qutrcpt, 9, (int64_t receipt), (receipt), MR_LONG(receipt), W)                                                   \
  X(Enduser, 10, (int64_t receipt), (receipt), MR_LONG(receipt), S)                                                  \
  X(Allusr, 11, (usrstat* users), (users), MR_D1(users, 4960, 0x03), W)                                              \
  X(Chkpriv, 13, (const char* item, int16_t* privilege), (item, privilege),                                          \
    MR_S1(item, 0x18) MR_D1(privilege, 2, 0x18), S)                                                                  \
  X(Close, 14, (), (), MR_NONE, W)                                                                                   \
  X(Memstats, 15, (servermemout* stats), (stats), MR_D1(stats, 64, 0x1B), W)                                         \
  X(Resources, 16, (userresources* resources, uint16_t size), (resources, size), MR_D1(resources, size, 0x1B), W)    \
  X(Sinfout, 17, (srvinfout* info), (info), MR_D1(info, 32, 0x1B), W)                                                \
  X(Sqlstates, 18, (EngApiCond* pstConds), (pstConds), MR_D1(pstConds, 0, 0x07), S)                                  \
  X(Getstat, 19, (statinfo* status), (status), MR_D1(status, status->size, 0x02) MR_INT(status->size), W)            \
  X(Status, 20, (statinfo* status), (status), MR_D1(status, status->size, 0x18) MR_INT(status->size), W)             \
  X(Chgpass, 21, (mpasswd* passwd), (passwd),                                                                        \
    MR_S1(passwd->username, 0x18) MR_S2(passwd->password, 0x18) MR_LONG(passwd->receipt), W)                         \
  X(Rollfwd, 22, (const char* dataPath, const char* fwdPath, const char* fwdName), (dataPath, fwdPath, fwdName),     \
    MR_S1(dataPath, 0x18) MR_S2(fwdPath, 0x18) MR_S3(fwdName, 0x18), W)                                              \
  X(Command, 23, (const char* text), (text), MR_S1(text, 0x18), W)                                                   \
  X(Execvar, 24, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda), MR_QD(qd) MR_A1(pstSqlda, 0x18), W)                  \
  X(Prepare, 25, (const char* text), (text), MR_S1(text, 0x18), W)                                                   \
  X(Delete, 26, (int32_t qd, const char* table), (qd, table), MR_QD(qd) MR_S1(table, 0x18), W)                       \
  X(Describ, 27, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda), MR_QD(qd) MR_A1(pstSqlda, 0x12), W)                  \
  X(Movefetch, 28, (int32_t qd, sqlda* pstSqlda, int32_t flag, int64_t offset), (qd, pstSqlda, flag, offset),        \
    MR_QD(qd) MR_INT(flag) MR_LONG(offset) MR_A1(pstSqlda, 0x33), W)                                                 \
  X(Updcur, 29, (int32_t qd, const char* text, sqlda* pstSqlda), (qd, text, pstSqlda),                               \
    MR_QD(qd) MR_S1(text, 0x18) MR_A1(pstSqlda, 0x18), W)                                                            \
  X(Qname, 30, (int32_t qd, void* tablelist), (qd, tablelist), MR_QD(qd) MR_D1(tablelist, 0, 0x07), W)               \
  X(Numuser, 31, (), (), MR_NONE, W)                                                                                 \
  X(RdbaFunction, 32, (int16_t mode, const char* user, int64_t long1), (mode, user, long1),                          \
    MR_INT(mode) MR_LONG(long1) MR_S1(user, 0x18), S)                                                                \
  X(Selectinto, 33, (const char* text, sqlda* in, sqlda* out), (text, in, out),                                      \
    MR_D2(text, mrTextSize(text), 0x18) MR_A1(in, 0x18) MR_A2(out, 0x33), W)                                         \
  X(Desctable, 34, (const char* table, sqlda* out), (table, out),                                                    \
    MR_D2(table, mrTextSize(table), 0x18) MR_A2(out, 0x12), W)                                                       \
  X(Blockfetch, 35, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda),                                                   \
    MR_QD(qd) MR_LONG(pstSqlda->sqlabc) MR_A2(pstSqlda, 0x53), W)                                                    \
  X(Procedure, 36, (const char* name, sqlda* in, sqlda* out), (name, in, out),                                       \
    MR_D2(name, mrTextSize(name), 0x18) MR_A1(in, 0x18) MR_A2(out, 0x33), W)                                         \
  X(Fillgov, 37, (stSysGovernor* records, int64_t* count), (records, count),                                         \
    MR_D1(records, 128000, 0x18) MR_D2(count, 8, 0x1B), W)                                                           \
  X(Loadbegin, 38, (const char* table, sqlda* in, sqlda* out), (table, in, out),                                     \
    MR_S1(table, 0x18) MR_A1(in, 0x18) MR_A2(out, 0x12), W)                                                          \
  X(Loaddata, 39, (int64_t rows, sqlda* in, sqlda* out), (rows, in, out),                                            \
    MR_LONG(rows) MR_ROWS(in, rows) MR_A1(in, 0x58) MR_ROWS(out, rows) MR_A2(out, 0x5B), W)                          \
  X(Loadindex, 40, (), (), MR_NONE, W)                                                                               \
  X(DCDescribe, 48, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda), MR_QD(qd) MR_LONG(1) MR_A1(pstSqlda, 0x12), W)    \
  X(DCExec, 49, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda), MR_QD(qd) MR_A1(pstSqlda, 0x18), W)                   \
  X(DCValues, 50, (int32_t qd, int64_t id, sqlda* pstSqlda), (qd, id, pstSqlda),                                     \
    MR_QD(qd) MR_LONG(id) MR_A1(pstSqlda, 0x53), W)                                                                  \
  X(DCTokens, 51, (int32_t qd, int64_t id, sqlda* pstSqlda), (qd, id, pstSqlda),                                     \
    MR_QD(qd) MR_LONG(id) MR_A1(pstSqlda, 0x53), W)                                                                  \
  X(Prepvar, 52, (const char* text, sqlda* pstSqlda), (text, pstSqlda), MR_S1(text, 0x18) MR_A1(pstSqlda, 0x12), W)  \
  X(Descvar, 53, (int32_t qd, sqlda* pstSqlda), (qd, pstSqlda), MR_QD(qd) MR_A1(pstSqlda, 0x12), W)                  \
  X(Login, 55, (xnetinfo* netinfo, const char* dataPath, mpasswd* passwd), (netinfo, dataPath, passwd),              \
    MR_D1IF(netinfo, sizeof(xnetinfo), 0x18) MR_S1(dataPath, 0x18) MR_S2(mrUserName(passwd), 0x18)                   \
        MR_S3(passwd ? passwd->password : nullptr, 0x18) MR_LONG(passwd ? passwd->receipt : 0),                      \
    S)                                                                                                               \
  X(Logout, 56, (int64_t receipt), (receipt), MR_LONG(receipt), W)                                                   \
  X(PrepCommit, 60, (), (), MR_NONE, W)                                                                              \
  X(ExecCommit, 61, (), (), MR_NONE, W)                                                                              \
  X(Loadcolumn, 62, (int32_t column, int64_t rows, sqlda* in, const char* receiptText),                              \
    (column, rows, in, receiptText),                                                                                 \
    MR_INT(column) MR_LONG(rows) MR_S1(receiptText, 0x18) MR_ROWS(in, rows) MR_A1(in, 0x58), S)

// The leading parameter joined to a row's own: (first, p1, p2 …).
#define MR_UNPAREN(...) __VA_ARGS__
#define MR_JOIN_(first, ...) first __VA_OPT__(, __VA_ARGS__)
#define MR_JOIN(first, list) MR_JOIN_(first, MR_UNPAREN list)

// Builders: `Setup_EngApi<name>(pstQV, parameters)` starts from a fresh
// request and fills it as its row says.
#define MR_DECLARE_BUILDER(name, cmd, params, args, fill, wrap) void Setup_EngApi##name(MR_JOIN(QueryValues* pstQV, params));
MEMRES_BUILDERS(MR_DECLARE_BUILDER)
#undef MR_DECLARE_BUILDER

// Generated wrappers: `EngApi<name>(pstCA, parameters)`, the builder's
// request run by `EngInterface`.
#define MR_DECLARE_W(name, params) int64_t EngApi##name(MR_JOIN(EngApiCA* pstCA, params));
#define MR_DECLARE_S(name, params)
#define MR_DECLARE_WRAPPER(name, cmd, params, args, fill, wrap) MR_DECLARE_##wrap(name, params)
MEMRES_BUILDERS(MR_DECLARE_WRAPPER)
#undef MR_DECLARE_WRAPPER
#undef MR_DECLARE_W
#undef MR_DECLARE_S

// ---------------------------------------------------------------- by hand
// Log in (6: with the tries count; 55: to another server). The network
// information's `server` is upper-cased in place first; no user name sends
// "PUBLIC". After the call the new receipt (the reply's long argument) is
// in `passwd->receipt` and `pstCA->receipt`, and `pstCA->sBulkFlag` holds
// the reply's (the server's security modes).
int64_t EngApiGetrcpt(EngApiCA* pstCA, xnetinfo* netinfo, const char* dataPath, mpasswd* passwd, int32_t tries);
int64_t EngApiLogin(EngApiCA* pstCA, xnetinfo* netinfo, const char* dataPath, mpasswd* passwd);
// Ends the user of the receipt; the receipt goes into the area first.
int64_t EngApiEnduser(EngApiCA* pstCA, int64_t receipt);
// The privilege word travels as a 2-byte block held for the call.
int64_t EngApiChkpriv(EngApiCA* pstCA, const char* item, int16_t privilege);
// `long2` is not used.
int64_t EngApiRdbaFunction(EngApiCA* pstCA, int16_t mode, const char* user, int64_t long1, int64_t long2);
// The receipt travels as the decimal text of its low 32 bits, signed.
int64_t EngApiLoadcolumn(EngApiCA* pstCA, int32_t column, int64_t rows, sqlda* in, int64_t receipt);
// `EngApiSqlstates` (command 18) is the trace library's name
// (common/protocol/engrequest.h); this interface serves it once its hook is
// installed (`MemresInstallHooks`): `pstConds` holds `pstCA->sNumber`
// conditions, which the engine fills; answers the dispatch's code.
