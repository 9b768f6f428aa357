// The router's engine side: choosing a server slot by class (the five
// finders), connecting to its engine as a client of type 3 (hello, TLS in
// the TLS server role, the engine's token), relaying a request and its
// replies (streamed fetches, automatic diagnostics), sharing and releasing
// engine connections, the fail reasons of lost engines, and the fetch
// holds of slots.
//
// Locks: the requested class's `ClassMutex` is held through a whole choice
// (a higher class's only tried); slot states, `Ses_id`, `LastFecth`,
// `SvrExecFetch` and a slot's executor list change under the slot mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "skarvel/skarvel.h"

struct Con;
struct MsgCon;
struct Sess;

// Transaction types of a request.
constexpr int TX_QUERY = 0;
constexpr int TX_UPDATE = 1;
constexpr int TX_LOAD = 2;
constexpr int TX_SESSION = 3;

// Fail reasons: recycled or stopped, ended unexpectedly, node stopped,
// taken for update-exclusive mode, on-demand instance stopped.
constexpr int FAIL_RECYCLED = 1;
constexpr int FAIL_ENDED = 2;
constexpr int FAIL_NODE = 3;
constexpr int FAIL_EXCLUSIVE = 4;
constexpr int FAIL_ODDB = 5;

struct ExecTx {
  int StaticExecutor;
  int UsageCount;
  int svrid;
  int SessionId;
  int ServerType;
  SockCon Sock;  // -1 none, -2 closed because the client went away
  int HelloTls;  // the engine's answer: byte 16 = 1
  int HelloFlag17b1;
  int Hello13b40;
  int Hello17b0;
  int TxType;
  char Token[16];
  int ClientComVersion;
  uint8_t ClientVersion[8];  // hello bytes 2..9 as the client sent them
  int HasClientVersion;
  int ClientIsSSL;
  SockCon ClientSockCon;  // socket 0: not watched
  Sess* pSess;
  ExecTx* next;
  std::atomic<int> FailReason;
  MsgCon* pSavedLogin;
  int IsV3Login;
  int HasServerRcp;
  int ServerRcp;
  int64_t CreationTime;  // milliseconds
  int64_t ConnectedTime;
  int64_t RequestStartTime;
  int64_t ReplyTime;
  int BiggerMark;
  int NbBigger;
  int ConnectSec;
  int SetupSec;
  int ExecSec;
  int EarlierConnectSec;
  int EarlierSetupSec;
  int EarlierExecSec;
  int EngineEnded;  // the engine side was ended (unlinked, slot given back)
};

// Engine choice. `cancel` may be null; `npu` is 0, 1 (non-persistent
// change user) or 2 (private context).
int SERVID_OBTAIN(int cls, int sessid, const std::atomic<int>* cancel, int npu);
// Gives the slot back and recomputes its state (nothing for -1, slots
// outside the table and the update engine).
void SERVID_FREE(int slot, int sessid);
// `cls` when a running engine of that class exists, else -1.
int SERVID_VALID(int cls);
// The connected socket (the slot in `*slot`, -1 to obtain one), or -1.
int CONNECT_TO_CORVANED(int cls, int* slot, int sessid, const std::atomic<int>* cancel, int npu);
int servid_find_FreeServer(int cls);  // -99: no engine running
int servid_find_LastUsedServer(int cls);
int servid_find_LockByBoundServer(int cls);
int servid_find_PrivateUpdatemode(int cls);
int SERVID_FIND_FETCHMODE(int cls);

// Executors.
ExecTx* ExecutorGetTx(Con* c, int txType, ExecTx* prev, int npu, int bound);
// `local`: the local address to connect from (network order, 0 any).
ExecTx* ExecutorGetHardTx(int slot, int version, uint32_t local = 0);
ExecTx* ExecutorGetConnectedTx(Sess* s, int txType, int npu, int bound);
ExecTx* ExecutorGetBiggerConnectedTx(ExecTx* prev);
// The hello exchange on a connected socket: the token, or null.
const char* ExecutorGetToken(ExecTx* ex);
// The reply's length, or -1.
int ExecutorSendReceive(ExecTx* ex, MsgCon* msg);
int ExecutorCheckForServerState(ExecTx* ex, MsgCon* msg);
int ExecutorUseTx(ExecTx* ex);
// The executor while it has holders, else null.
ExecTx* ExecutorFreeTxEx(ExecTx* ex, int isClose, int keepAlive);
ExecTx* ExecutorFreeTx(ExecTx* ex);
int ExecutorSetServerRcp(ExecTx* ex, int receipt);
int ExecutorGetTimeOut(const ExecTx* ex);
void ExecutorMarkServerEx(int slot, int reason, ExecTx* keep);
void ExecutorMarkServer(int slot, int reason);
void ExecutorUpdateFetchTime(ExecTx* ex, int initial);
void ExecutorEndFetch(ExecTx* ex, int forExec);
void ExecutorKillServer(ExecTx* ex);
void ExecutorSetSetupTime(ExecTx* ex);
void ExecutorResetTimes(ExecTx* ex);
// The router error of a fail reason.
int ExecutorFailError(int reason);
// 1 and the newest `LastActivity` of the slot's executors' sessions, or 0
// when none has a session (the slot mutex is taken).
int ExecutorNewestSessionActivity(int slot, time_t* newest);
// Whole seconds between two millisecond stamps, as the statistics count them.
int ExecutorSeconds(int64_t from, int64_t to);
