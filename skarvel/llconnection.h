// Client connections of the router: one `Con` per accepted socket, served
// by a thread of its own through the hello (TLS offer, token), the login's
// credentials, the message loop with its cancel and administration
// shortcuts, and the disconnection; a cleaner thread frees ended records
// `Object2GarbageDelay` seconds after their end.
//
// Locks: the add mutex before the list mutex (`ConGetNew`, the cleaner's
// tail step); records are read by other threads under the list mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "skarvel/lllist.h"
#include "skarvel/sem.h"
#include "skarvel/skarvel.h"

struct Sess;
struct MsgCon;

struct Con {
  llLink link;
  time_t CreationTime;
  std::atomic<time_t> LastActivityTime;
  time_t EndTime;
  std::atomic<int> ThreadActive;
  std::atomic<int> MarkedForFree;
  int ConId;  // the listing number
  Sess* pSess;
  void* pDBInstance;
  Con* pNextInstanceCon;  // the next connection attached to the same instance
  SockCon Sock;
  uint32_t ClientAddr;
  int ClientPort;
  char ClientIP[20];
  char ClientHostName[100];
  int ClientMgmtPort;
  int ClientNodeId;
  int ClientNodeIdent;
  int PriorityGroup;  // 1-based in the node's on-demand priority groups, 0 none
  // In an agent, the on-demand starts its manager reported waiting with its
  // last request: their number, when the first began (this clock) and its
  // cache. Guarded by the list mutex.
  int OddbWaiting;
  time_t OddbFirstSince;
  int OddbFirstCache;
  // The login's credentials (owned; wiped when freed).
  int IsOSUser;
  char* User;
  char* User2;
  char* Domain;
  char* Extra;
  char* Passwd;
  int PasswdLen;
  char* Passwd2;
  int Passwd2Len;
  char* NewPasswd;
  int NewPasswdLen;
  char* LoginDatabase;  // of an administration login
  char SecToken[16];
  int ClientComVersion;
  uint8_t ClientVersion[9];  // hello byte 1, then bytes 2, 4, 6, 8 and 3, 5, 7, 9
  int IsSSL;
  int HelloFlag;  // bit 1 of hello byte 17
  std::atomic<int> Privilege;
  int EndedAbnormally;
  // The receipt of the login reply and of the client's cancels: random,
  // non-zero, 31 bits, unique among live connections.
  int CancelKey;
  // Accepted on a listener bound beyond the loopback: a login without TLS
  // is refused unless AllowClearLogin=1.
  int ClearLoginRefused;
  // The node agent's call bookkeeping (token of the administration call in
  // progress, its watch-dog threads), guarded by `ConMutex`; the reply of
  // an administration call is written holding it.
  uint32_t CallToken;
  int WatchDogThreads;
  MutexSlot ConMutex;
};

// The copy of the client whose SHUTDOWN was answered (socket -1 until then).
extern SockCon ShutdownSockCon;

// Starts the layer: the session, query, statement and on-demand layers, the
// list's mutexes and the cleaner thread.
void ConInitConnection();
// Ends every connection thread (their sockets shut), stops the cleaner and
// frees every record: the control table's release (tests; a running
// manager never calls it).
void ConEndConnections();
// A record for the accepted socket appended to the list, or null.
Con* ConGetNew(int socket);
// Ends a record whose thread could not be started (its socket closed).
void ConDiscard(Con* c);
// 1 when logins without TLS are refused on a listener of `adapter`: bound
// beyond the loopback, unless AllowClearLogin=1 in the connection section.
int ConClearLoginRefusedFor(const char* adapter);
void ConSetApiOnly();
int ConApiOnlySet();
void ConSetClientInfo(Con* c, int mgmtPort, int nodeId, int nodeIdent);
void ConMarkForFree(Con* c);
// Frees and clears the record's credentials.
void ConRemoveThis(Con* c);
// Command 55 naming another database than the section's attaches an
// on-demand instance. 0.
int ConAttachDBInstance(Con* c, MsgCon* msg);
// The hello, the TLS start and the token: 20, or -1 (the connection ends).
int ConPreProcessConnection(Con* c);
// Thread body serving one connection (argument: its `Con`).
void ConProcessConnection(void* con);
// One pass; the thread body that runs the cleaners every 60 seconds.
void ConCleaner();
void ConManageCleaners(void*);
// The connection whose `CancelKey` is `key` and whose thread is active, or
// null; the caller holds the list mutex (`ConListLock`).
Con* ConFindByCancelKey(int key);
void ConListLock();
void ConListUnlock();
// The record after `c` in the list (the first for null); the caller holds
// the list mutex.
Con* ConListNext(const Con* c);
// Connection threads running, and records in the list (tests).
int ConThreadsRunning();
int ConListCount();

// The administration dispatch of commands 101 and 102: filled at start-up
// (`ConSkarApi`; the agent puts its watch-dog wrapper there). 0 when the
// reply is in the container, else the connection ends without one.
using ConApiFn = int (*)(int apiOnly, Con* c, MsgCon* msg);
extern ConApiFn ConApiDispatch;
int ConSkarApi(int apiOnly, Con* c, MsgCon* msg);
