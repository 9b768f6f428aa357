// The connection table: one slot `CmUser` per connection thread or in-process
// session, with its query-descriptor map and packet buffers, the lookups over
// the table, the registration of a logged-in user, and the sending of whole
// packets on a slot's socket.
//
// Locks: `x_hCmListSem` (the table lock) guards the table array, its length,
// slot occupancy and the slots' identity (receipt, protocol, user and node
// names); each slot's `hMutexThisCmUser` guards its sends, its identity, its
// governor counters and its map. Both are recursive. Order: the table lock
// before a slot's lock, the table lock before `x_hEngineControlSem`; debug
// builds end the process when a thread breaks it. Identity fields are written
// holding the table lock and then the slot's lock, so a reader holding either
// sees them whole.
//
// The engine thread pool (below) runs the requests: a connection thread or an
// in-process caller hands a request to an engine thread and waits on its
// slot's `answer`; the engine thread maps the query descriptors, calls the
// dispatch and wakes the slot. `x_hEngineControlSem` guards pool membership;
// a free thread is taken by one atomic step of its `iState`, the assignment
// is written under the entry's mutex.
//
// Functions that take `bHaveSem` take and release the table lock themselves
// when it is 0 and expect the caller to hold it when it is 1.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "server/comm/wire/cmwire.h"
#include "server/jastrel/util/envblock.h"
#include "server/lib/cosi/cosi.h"
#include "common/trace/wdbtrace.h"

struct EngineThreadControl;  // an engine thread of the pool

// ---------------------------------------------------------------- codes and sizes
constexpr int64_t CM_RC_MEMORY = -255;       // memory failure
constexpr int64_t CM_RC_TOO_MANY_QDS = -22;  // the query-descriptor map is full
constexpr int64_t CM_RC_SOCKET = -950;       // result of SockTcpEH

constexpr int64_t CM_TABLE_STEP = 5;          // slots added or removed at once
constexpr int64_t CM_QDMAP_STEP = 10;         // map entries added or removed at once
constexpr int64_t CM_QDMAP_LIMIT = 9998;      // the map never grows beyond this
constexpr int64_t CM_RECV_BASE = 262144;      // receive buffer at creation and reset
constexpr int64_t CM_SEND_BASE = 8192;        // send buffer at creation and reset
constexpr int64_t CM_BUFFER_ROUND = 1024;     // grown buffers are multiples of this
constexpr uint32_t CM_RECEIPT_MASK = 0x1FFFFFFF;  // receipts match on these bits
constexpr int64_t CM_PROTOCOL_TCP = 8;
constexpr int64_t CM_NO_SOCKET = -1;
constexpr int64_t CM_PRIORITY_MAX = 8;        // characters of a priority name
constexpr int64_t CM_PROTOCOL_INPROCESS = 128;  // protocol of an in-process session
constexpr int64_t CM_RC_INVALID_RECEIPT = -95;
constexpr int64_t CM_RC_EVENT = -349;         // an engine thread's event could not be created
constexpr int64_t CM_RC_THREAD = -271;        // an engine thread could not be started
constexpr int32_t CM_NO_QUERY = 10000;        // descriptor of a request without a query
constexpr int32_t CM_QD_LAST = 9999;          // descriptors are 0 to this
constexpr int64_t CM_ENGINE_WAITING = 2;      // ThreadInfo::iState
constexpr int64_t CM_ENGINE_BUSY = 3;
constexpr size_t CM_CACHE_LINE = 64;          // padding between fields written by different threads

// ---------------------------------------------------------------- records
struct packetbuffer_t {
  uint8_t* pbyAddr;  // the bytes; null before creation
  int64_t ulLen;     // bytes in use
  int64_t ulMax;     // capacity
};

// One entry per client query descriptor (its index).
struct CmQdMap {
  int64_t ulQdFetches;           // fetches counted for the governor
  int64_t ulBulkFetchWidthList;  // width given by the latest block fetch
  int64_t iEngineQd;             // the server-wide engine query descriptor
  int32_t bOccupied;
};

// A signal with one waiter, reset when the wait takes it: the waiter watches
// it for a few microseconds, then sleeps in the kernel; a post makes a system
// call only when the waiter sleeps. The hand-off's two crossings use it.
struct CmPark {
  std::atomic<uint32_t> word{0};  // 0 nothing, 1 posted, 2 the waiter sleeps
};
// True when the waiter slept and was woken.
bool CmParkPost(CmPark* pstPark);
// Returns once a post came (taking it); spins at most ulSpinMicros first.
void CmParkWait(CmPark* pstPark, uint32_t ulSpinMicros);

// A connection slot. Its address never changes while it exists: other threads
// keep `CmUser*`. The atomic fields are read by other threads without the
// table lock (listener, governor, cancel): they load relaxed and store
// release, through CmGet/CmSet.
struct CmUser {
  std::atomic<int32_t> bOccupied{0};  // 1: a connection thread or in-process session has the slot
  std::atomic<int32_t> bIssuedLogoff{0};  // the client logged off by request
  std::atomic<int32_t> bInUse{0};     // a TCP client is connected to the slot's thread
  int32_t bForcedExclusive = 0;
  int32_t bBetterNotices = 0;
  int64_t iArrayIndex = 0;            // never changes
  int64_t ulProtocol = 0;             // 8 for TCP
  std::atomic<int64_t> ulSession{0};  // socket; -1 none; 0 in-process session
  // Written by the connection thread at each hand-off: a cache line's
  // padding keeps it apart from the receipt the engine thread reads.
  std::atomic<EngineThreadControl*> pstEngThreadControl{nullptr};
  char acLinePad1[CM_CACHE_LINE] = {};
  int64_t lReceipt = 0;               // 0: nobody logged in
  int64_t lTimeLoggedIn = 0;          // seconds since 1970
  // Governor counters (seconds since 1970 and counts), written by the engine
  // thread at every request while the governor runs: padded apart from the
  // identity the connection thread reads at each hand-off.
  char acLinePad2[CM_CACHE_LINE] = {};
  int64_t lTimeQueryStart = 0, lTimeQueryEnd = 0, lTimeInEngineTotal = 0, lTotalApiCalls = 0,
          lTimeLastScheduled = 0, lTotalFetches = 0;
  char acLinePad3[CM_CACHE_LINE] = {};
  // Wall milliseconds (CmTickMs) at the receipt of the latest packet, and the
  // time the latest request took until its reply was sent.
  uint32_t tUserStart = 0, tUserDelta = 0;
  char acPriority[CM_PRIORITY_MAX + 1] = {};
  int64_t Priority = 0;               // not used
  int64_t PriorityIdx = 0;            // 0 not looked up, -1 unknown, n row of the limit table
  int64_t GovernorKillCode = 0;       // always 0
  char acUserName[129] = {};
  char acNodeName[32] = {};
  int64_t usNumQdMaps = 0;
  CmQdMap* pastQdMap = nullptr;
  int32_t bPacketBuffersInitialized = 0;
  packetbuffer_t packetRecv = {};
  packetbuffer_t packetSend = {};
  int64_t ulRecvPacketLen = 0;
  EVENTHANDLE hEventThisCmUser = 0;   // auto-reset
  MUTEXHANDLE hMutexThisCmUser = 0;   // recursive
  char acSecurityToken[17] = {};
  int64_t cClientVersion = 0;         // protocol version of the hello
  int64_t sClientV1 = 0, sClientV2 = 0, sClientV3 = 0, sClientV4 = 0;
  void* pSSL = nullptr;               // the TLS session, or null
  // Bytes of the packets that followed the latest received one in its first
  // read: they start the next receive (kept apart, as the decode writes
  // into the receive buffer behind the packet).
  packetbuffer_t packetLeftOver = {};
  CmPark answer;  // posted by the engine thread once it gave the slot back
  // The connection's guards, set again for each connection by
  // CmRegisterSession; the counters are the connection thread's own.
  char acPeerAddress[48] = {};        // the client's IP address as text; "" for a local socket or in process
  int64_t lPeerOwner = -1;            // OS user owning the client's end on this host (CmPeerOwner); -1 unknown
  uint32_t tNotLoggedInSince = 0;     // CmTickMs when the connection last was without a login
  int32_t lFailedLogins = 0;          // failed logins on this connection
  int32_t lRefusedCancels = 0;        // cancels answered as of an unknown receipt
  std::atomic<int32_t> bCloseAfterReply{0};  // the connection ends once its reply is sent
};

// The fields keep their documented order.
static_assert(offsetof(CmUser, bOccupied) < offsetof(CmUser, bIssuedLogoff) &&
              offsetof(CmUser, bIssuedLogoff) < offsetof(CmUser, bInUse) &&
              offsetof(CmUser, bBetterNotices) < offsetof(CmUser, iArrayIndex) &&
              offsetof(CmUser, ulSession) < offsetof(CmUser, pstEngThreadControl) &&
              offsetof(CmUser, pstEngThreadControl) < offsetof(CmUser, lReceipt) &&
              offsetof(CmUser, lTotalFetches) < offsetof(CmUser, tUserStart) &&
              offsetof(CmUser, acPriority) < offsetof(CmUser, Priority) &&
              offsetof(CmUser, GovernorKillCode) < offsetof(CmUser, acUserName) &&
              offsetof(CmUser, acNodeName) < offsetof(CmUser, usNumQdMaps) &&
              offsetof(CmUser, bPacketBuffersInitialized) < offsetof(CmUser, packetRecv) &&
              offsetof(CmUser, ulRecvPacketLen) < offsetof(CmUser, hEventThisCmUser) &&
              offsetof(CmUser, hMutexThisCmUser) < offsetof(CmUser, acSecurityToken) &&
              offsetof(CmUser, sClientV4) < offsetof(CmUser, pSSL));

template <class T>
inline T CmGet(const std::atomic<T>& field) {
  return field.load(std::memory_order_relaxed);
}
template <class T, class V>
inline void CmSet(std::atomic<T>& field, V value) {
  field.store(static_cast<T>(value), std::memory_order_release);
}

// ---------------------------------------------------------------- server-wide state
// Defined in cmlist.cpp; start values in brackets.
extern CmUser** x_papstCmUser;               // the table [null]
extern int64_t g_iMaxNumUsersInCmUserChunks;  // its length [0]
extern std::atomic<int32_t> x_bShutDownOnLastDisconnect;  // [0]
extern std::atomic<int64_t> x_ShutdownSocket;             // socket of an immediate shutdown [-1]
extern std::atomic<int64_t> x_iCmShutDownType;            // pending shutdown mode [0]
extern std::atomic<int32_t> x_bProcessingExclusiveUse;    // [0]
extern EVENTHANDLE x_hEventServerExit;   // [0: not created]
extern MUTEXHANDLE x_hCmListSem;         // [0]
extern MUTEXHANDLE x_hEngineControlSem;  // [0]
extern std::atomic<uint64_t> x_ulGeneralTraceLevel;  // trace mask of the connection manager [1]
// The one-second wait after logging users out (a round at shutdown or of
// forced exclusive use, each logout of the governor), in ms [1000].
extern std::atomic<int64_t> x_lLogoutRoundMs;
// Receive and send limits of one call [32768 each]; written at network open.
extern int64_t gulMaxRecvPacketSize;
extern int64_t gulMaxSendPacketSize;

// Tests only: destroys the table and closes the handles above, puts every
// value back to its start value and the hooks to their defaults.
void CmResetServerStateForTest();

// ---------------------------------------------------------------- locks
// The table lock, a slot's lock and the engine-control lock; debug builds
// check the lock order on every request.
void CmListLock();
void CmListUnlock();
void CmUserLock(CmUser* pstCmUser);
void CmUserUnlock(CmUser* pstCmUser);
void CmEngineControlLock();
void CmEngineControlUnlock();

struct CmListGuard {
  CmListGuard() { CmListLock(); }
  ~CmListGuard() { CmListUnlock(); }
  CmListGuard(const CmListGuard&) = delete;
  CmListGuard& operator=(const CmListGuard&) = delete;
};
// Takes the table lock unless the caller holds it (bHaveSem).
struct CmListGuardUnless {
  explicit CmListGuardUnless(int32_t bHaveSem) : taken(!bHaveSem) {
    if (taken) CmListLock();
  }
  ~CmListGuardUnless() {
    if (taken) CmListUnlock();
  }
  CmListGuardUnless(const CmListGuardUnless&) = delete;
  CmListGuardUnless& operator=(const CmListGuardUnless&) = delete;
  bool taken;
};
struct CmUserGuard {
  explicit CmUserGuard(CmUser* p) : pst(p) { CmUserLock(pst); }
  ~CmUserGuard() { CmUserUnlock(pst); }
  CmUserGuard(const CmUserGuard&) = delete;
  CmUserGuard& operator=(const CmUserGuard&) = delete;
  CmUser* pst;
};

// ---------------------------------------------------------------- hooks
// Memory of the table, the slots, the maps and the buffers: zero-filled or
// null. Tests replace it to make an allocation fail; freed with std::free.
using CmAllocFn = void* (*)(size_t size);
void CmSetAllocHook(CmAllocFn fn);  // null: the default (calloc); also the engine thread pool's memory
// An allocation through the hook.
void* CmAllocate(size_t size);
// The plain socket write of NetworkSend (default send(2)); answers as send(2).
using CmSendFn = ssize_t (*)(int fd, const void* buf, size_t len, int flags);
void CmSetSendHook(CmSendFn fn);  // null: the default
// The TLS write on a slot's handle (the TLS library's SSL_write, bound when
// the network opens): bytes written, or 0 or less on failure.
using CmTlsWriteFn = int (*)(void* ssl, const void* buf, int num);
void CmSetTlsWrite(CmTlsWriteFn fn);

// Wall milliseconds of a monotonic clock, for tUserStart and tUserDelta
// (differences are taken modulo 2^32).
uint32_t CmTickMs();

// ---------------------------------------------------------------- table and lookup
// Creates the first 5 slots: 1, or -255 (the table stays empty).
int64_t CreateCmUserList();
// Shrinks the table by 5 slots at a time until it is empty.
void DestroyCmList();
// The slot at index iId; false when iId is negative or not below the length.
int32_t GetCmUserById(CmUser** ppstCmUser, int64_t iId, int32_t bHaveSem);
// The first slot in index order whose receipt matches in its low 29 bits
// (occupied or not). A receipt whose low 29 bits are 0 names no session and
// matches nothing (an empty slot would match it otherwise).
int32_t GetCmUserByReceipt(CmUser** ppstCmUser, int64_t lReceipt, int32_t bHaveSem);
// The first occupied slot with that protocol whose thread is not in use.
int32_t GetCmUserNotInUseByProtocol(CmUser** ppstCmUser, int64_t ulProtocol);
// Takes the first free slot, growing the table by 5 when none is free, marks
// it occupied and creates its packet buffers when it has none. 0 when the
// buffers were created here, 1 when they existed; -255 on memory failure
// (the slot taken stays free).
int64_t AssignFreeCmListEntry(CmUser** ppstCmUser);
// Slots occupied and in use.
int64_t CmNumRegisteredUsers();
// Whether any occupied slot has a receipt.
int32_t CheckForUsers();
// 1 and the receipt when an occupied slot with a receipt has the record's
// user and node name (case ignored); 0 otherwise.
int64_t CmUserAtNodeRegistered(const mpasswd* pstPass, int64_t* plReceipt, int32_t bHaveSem);
// When another occupied slot (not iThisIndex, not logged off by request)
// holds the same socket and protocol, logs that stale session out, the table
// lock released around the logout. Answers 0.
int64_t CmIsSessionRegistered(int64_t ulSession, int64_t ulProtocol, int64_t iThisIndex);

// ---------------------------------------------------------------- per slot
// Clears receipt, user name and node name.
void SetCmUserToNeutral(CmUser* pstCmUser);
// Gives the slot its socket and protocol: the peer's address (of a network
// socket) and the owner of its end (CmPeerOwner) kept, the connection's
// guards reset.
void CmRegisterSession(CmUser* pstCmUser, int64_t ulSession, int64_t ulProtocol);
// The user id that owns the client's end of TCP socket ulSession, looked up
// in the kernel's socket table (found only for a client on this host); -1
// when it is not found or the socket is none.
int64_t CmPeerOwner(int64_t ulSession);
// A peer address text (acPeerAddress) on the loopback: 127/8, ::1 or
// ::ffff:127.x.x.x.
bool CmIsLoopbackAddress(const char* acPeerAddress);
// Registers a logged-in user: governor counters cleared, receipt and protocol
// from the record, login time now, the priority name up to 8 characters
// (stopping at a NUL or blank; null: empty), PriorityIdx 0, user and node
// names. Answers 1.
int64_t CmRegisterUser(CmUser* pstCmUser, const mpasswd* pstPass, const char* ptrPriority);
// Clears priority, counters and kill code; the map back to 10 cleared entries.
void ZeroCmUser(CmUser* pstCmUser);
// Neutral; then posts x_hEventServerExit when shutdown on the last disconnect
// is set, no immediate shutdown is under way and nobody else has a receipt.
void CmDeRegisterUser(CmUser* pstCmUser);
// Ends the slot's session when it has one and deregisters it.
void CmLogoutSession(CmUser* pstCmUser);
// To a client of protocol version 3 or more with a socket: the bare header
// (its version, body 0, flags 1), under the slot lock. Result of the send, or
// 0 when nothing is sent.
int64_t SendSocketClosed(CmUser* pstCmUser);
// The map grows or shrinks by 10 entries, existing entries kept: 1; -22 when
// growing would pass 9998 entries; -255 on memory failure (map unchanged).
// Shrinking an empty map does nothing.
int64_t IncreaseQdMaps(CmUser* pstCmUser);
int64_t DecreaseQdMaps(CmUser* pstCmUser);
// Both buffers, zero-filled, at their base sizes unless they exist: 0 or -255.
int64_t CreatePacketBuffers(CmUser* pstCmUser);
// A buffer above its base size is freed and created again at it; lengths
// cleared. 0 or -255.
int64_t ResetPacketBuffers(CmUser* pstCmUser);
// Grows *ppcBuffer to at least ulNewSize (rounded up to a multiple of 1024),
// contents kept, the rest zero: 0, or -255 with the old buffer kept.
int64_t GrowBuffer(uint8_t** ppcBuffer, int64_t* pulBufferSize, int64_t ulNewSize, const char* pcFile, int iLine);

// ---------------------------------------------------------------- sending
// Sends the slot's send buffer (packetSend, ulLen bytes): bytes sent or -1.
int64_t SendPacket(CmUser* pstCmUser);
// Sends all bytes on the slot's socket (through TLS when the slot has a
// handle) holding the slot's lock, so another thread's packet never
// interleaves. A lack of buffer space halves the try while it is at least 2
// bytes; partial writes continue. Bytes sent, or -1 after SockTcpEH("send").
int64_t NetworkSend(CmUser* pstCmUser, const void* pvBytes, int64_t lLength);
// Traces the last socket error as "N300 TCP Error: <text>  <function>() =
// <code>" and answers -950.
int64_t SockTcpEH(const char* pszFunction);

// ---------------------------------------------------------------- engine thread pool
// A pool entry; the entry and its ThreadInfo live until
// DestroyEngineThreadControl. A hand-off owns the entry once it moved iState
// from 2 to 3; the assignment (pstCmUser, the ThreadInfo's request fields)
// and its end (SignalCommThread) are written under hMutexEngineThread, which
// a cancel holds while it checks whose request runs.
struct EngineThreadControl {
  int64_t iId = 0;                    // index in the pool
  MUTEXHANDLE hMutexEngineThread = 0;
  THREADHANDLE hThread = 0;
  ThreadInfo* pstThreadInfo = nullptr;
  CmUser* pstCmUser = nullptr;        // the slot being served, or null
  int64_t lAssignedNs = 0;            // steady clock of the last hand-off (the thread's watch)
  int32_t bExcepted = 0;              // 1: not woken at shutdown
  CmPark wake;                        // a request was assigned, or the shutdown
};

// Holds the entry's hMutexEngineThread (a leaf: nothing is taken under it).
struct CmEntryGuard {
  explicit CmEntryGuard(EngineThreadControl* e) : h(e->hMutexEngineThread) { WdbMutexRequest(h, WDB_INFINITE); }
  ~CmEntryGuard() { WdbMutexClear(h); }
  CmEntryGuard(const CmEntryGuard&) = delete;
  CmEntryGuard& operator=(const CmEntryGuard&) = delete;
  MUTEXHANDLE h;
};

// Defined in threads.cpp; start values in brackets. The server program
// creates the two events at start and x_hEventEngineShutDown at shutdown
// (tests: testing/cmtesting.h).
extern EngineThreadControl** x_papstEngineThreadControl;  // the pool [null]
extern int64_t g_usMaxEngineThreadControlsInChunks;       // its length [0]
extern std::atomic<int64_t> x_lNumEngineThreads;          // threads started [0]
extern std::atomic<int64_t> x_lLimitEngineThreadsTo;      // ThreadLimit [1]
extern int64_t x_lEngineStackSize;                        // stack of every engine thread [4194304]
extern EVENTHANDLE x_hEventEngineThreadStarted;  // a new engine thread is up [0]
extern EVENTHANDLE x_hEventEngineThreadFree;     // an engine thread became free [0]
extern EVENTHANDLE x_hEventEngineShutDown;       // an engine thread has ended [0]
extern std::atomic<int32_t> x_bServerShutDownMode;  // engine threads end when woken [0]
// Engine threads waiting in a hand-off of their own (an in-process call) [0].
extern std::atomic<int64_t> x_lNestedEngineCalls;
// Hand-offs waiting for a free engine thread [0]: a thread that becomes free
// posts x_hEventEngineThreadFree only while one waits.
extern std::atomic<int64_t> x_lFreeEngineWaiters;
// The pool's entries for readers that take no lock: `*plLength` entries,
// each started. Arrays the pool outgrew stay readable until
// DestroyEngineThreadControl.
EngineThreadControl* const* CmEnginePoolView(int64_t* plLength);

// Tests only, after every engine thread has ended: frees the pool, closes
// the three events and puts the values above back to their start values.
void CmResetEnginePoolForTest();

// The engine stack size for a "Stack" value: below 1 gives 4194304, 1 to
// 1048575 gives 1048576, larger values are taken; rounded up to 4096. The
// OS layer doubles it when it starts the thread.
int64_t CmEngineStackSize(int64_t lStack);
// Reads "Stack" of the section pcServSect of corvane.ini into
// x_lEngineStackSize (traced "Engine stack size is %ld") and starts the first
// engine thread: the result of IncreaseEngineThreads.
int64_t StartEngineThreads(const char* pcServSect);
int64_t CreateEngineThreads();
// The threads the pool may hold: the limit, plus one for every engine thread
// that waits in an in-process call of its own (it holds its thread, and the
// inner request needs another).
int64_t CmEngineThreadsAllowed();
// Under x_hEngineControlSem: adds one engine thread named "EngineThread #n"
// and waits for it to come up. 1 when added; 0 when the pool already holds
// CmEngineThreadsAllowed() threads; -255, -349 or -271 on failure, traced
// "IncreaseEngineThreads" with the place.
int64_t IncreaseEngineThreads();
// The pool entry (or its ThreadInfo) of index iID; false with the trace
// "Engine Thread ID not found.  Called from file %s line %d for id %ld" when
// there is none. Takes x_hEngineControlSem unless bHaveSem.
int32_t GetEngineThreadControlById(EngineThreadControl** ppstEngineControl, int64_t iID, int32_t bHaveSem,
                                   const char* pszFile, int iLine);
int32_t GetEngineThreadInfoById(ThreadInfo** ppstThreadInfo, int64_t iID, int32_t bHaveSem, const char* pszFile,
                                int iLine);
// Frees the entries from the last to the first, shrinking the pool one entry
// at a time; a shorter array that cannot be had keeps the old one (trace
// "DecreaseEngineThreads" / "New Array"), the length still drops. Only after
// every engine thread has ended.
void DestroyEngineThreadControl();
// The calling thread's ThreadInfo when it is an engine thread, else null.
ThreadInfo* CmThisEngineThread();

// Hands the request to an engine thread and waits until it has run; the
// request's return code. Unless the command is 5, 6 or 7, the request's
// receipt must equal the slot's in all 64 bits: -95 before any engine thread
// sees it. Waits for a free thread, adding one while fewer than the limit
// run. Takes the slot's lock and the entry's mutex, never both at once, and
// x_hEngineControlSem only when no thread is free; the caller holds none.
// With space, the engine thread sees the decoded values' extents
// (ThreadInfo::plValueExtents) while it runs the request.
int64_t GiveToEngineThread(QueryValues* pstQV, CmUser* pstCmUser, const CmDecodeSpace* space = nullptr);
// The first started thread waiting for work, in index order, taken for the
// caller (iState 2 to 3 in one atomic step); 0 when every thread is busy.
// Takes no lock.
int32_t FindWaitingEngineThread(EngineThreadControl** ppstEngineThreadControl);
// Waits for the engine thread to give the slot back (the slot's `answer`).
void WaitForEngine(CmUser* pstCmUser);
// The engine thread's end of a request: under the entry's mutex its
// ThreadInfo neutral and the entry's slot cleared; then the slot's `answer`
// posted.
void SignalCommThread(EngineThreadControl* pstEngThreadControl);
// Wakes the engine thread (its `wake`): a request was assigned or, in
// shutdown mode, it is to end.
// True when it slept.
bool CmWakeEngineThread(EngineThreadControl* pstEngThreadControl);
// No slot, no request, iUserState 0; iState stays.
void SetThreadToNeutral(ThreadInfo* pstThreadInfo);
// Before the dispatch, under the slot's lock: copies tUserDelta; a client
// descriptor (0 to 9999) of an occupied entry becomes its engine descriptor,
// any other descriptor 10000 (traced "Invalid QD passed.": it must not reach
// a query of the same user under another client number).
int64_t CmMapEngineQds(ThreadInfo* pstTI, CmUser* pstCmUser);
// After the dispatch, under the slot's lock: an engine descriptor found in
// the map becomes its client index (command 1 frees the entry); a new one
// with a non-negative return code takes the lowest free index, growing the
// map by 10, and the return code becomes that index. 0, or -22 / -255 when
// the map cannot grow ("WDB Communication Manager out of memory."). Commands
// 9 and 10 then reset the slot (ZeroCmUser).
int64_t CmMapClientQds(ThreadInfo* pstTI, CmUser* pstCmUser);
// Runs the request through the dispatch on the calling thread, without a
// hand-off (a ThreadInfo of structure version -1): the connection manager's
// own requests of the governor and of forced exclusive use.
void CmRunDirect(QueryValues* pstQV);
// The request's hard-error text, cut to its 127 characters.
void CmSetHardError(QueryValues* pstQV, const char* pszText);
// Under the slot's lock, unless its socket is x_ShutdownSocket: traces
// "Dropping physical connection for node %s.", shuts the socket down and
// closes it (the slot keeps -1) and frees its TLS handle.
void DropPhysicalConnection(CmUser* pstCmUser);
// The TLS library's free of a session handle (bound when the network opens).
using CmTlsFreeFn = void (*)(void* ssl);
void CmSetTlsFree(CmTlsFreeFn fn);

// ---------------------------------------------------------------- the network
// The listening socket, its listener thread ("SocketListen") and the
// connection threads ("SocketProcess", one per slot, reused), the hello and
// the receive of a connection.
constexpr int64_t CM_HELLO_SIZE = 20;          // the client's hello
constexpr int64_t CM_HELLO_REPLY_SIZE = 36;    // the server's answer, the token at 20
constexpr uint8_t CM_REFUSE_HELLO = 255;       // the single byte of a refused hello
constexpr uint8_t CM_REFUSE_BUSY = 254;        // no connection thread free
constexpr int64_t CM_HELLO_WAIT_MS = 10000;    // each receive of the hello; the TLS start
constexpr int64_t CM_RECV_SLICE_MS = 4000;     // slices of the wait for a packet
constexpr int64_t CM_RECV_SPARE = 65536;       // room beyond a packet the buffer grows to
constexpr int64_t CM_PACKET_LIMIT = 268435456;    // the largest packet of a logged-in slot
constexpr int64_t CM_PACKET_LIMIT_LOGIN = 1048576;  // before the login
constexpr int64_t CM_RECV_REFUSED = -2;        // ReceivePacket: the header's length is refused
constexpr int32_t CM_EXIT_BIND = 20;           // exit code: the port cannot be bound
constexpr int64_t CM_BIND_RETRIES = 30;        // retries under CORVANE_BIND_AGAIN
constexpr int64_t CM_ACCEPT_FAILURES = 32;     // the listener leaves after one more in a row

// Stack of the listener and connection threads (the OS layer doubles it).
// A connection thread runs the TLS hand-shake and the decode and reply of
// every request; see the README for the measured depth.
extern int64_t x_lRecvStackSize;  // [262144]

// Opens the listening socket of the connection section of sconfig->servename
// (BindAll, Host, Port or PN; section "tcpip": RecvBuffSize, SendBuffSize),
// binds it (exit code 20 when the port stays taken), loads the TLS context
// (ServerCert, ServerKey) and listens. 0, or a negative code with nothing
// left open. protocolflags selects nothing.
int64_t open_network(int64_t protocolflags, const srvconfig* sconfig);
// Checks the TLS requirement (SSL setting or PCI mode without a context:
// "Failed to load or initialize SSL library.", -1) and starts the listener:
// 1. A listener thread that cannot start ends the process (exit code -1).
int64_t start_network(int64_t protocolflags);
// Tells the listener to leave at its next accept: 0.
int64_t stop_network(int64_t protocolflags);
// Stops accepting (the listening socket is shut down, so a listener blocked
// in accept leaves at once, and joined), wakes the connections, then waits
// until every connection thread has logged its user out and ended
// (WaitCommThreadExit); frees the TLS context. 1.
int64_t close_network(int64_t protocolflags, const srvconfig* sconfig);

// The halves of the wrappers above.
int64_t SocketStartUp(const srvconfig* sconfig);
int64_t SocketThreadStart();
int64_t SocketThreadStop();
// Sets the shutdown flag, shuts the listening socket down, joins the
// listener, closes the socket and the hand-over event, and shuts down the
// sockets of connected slots (not x_ShutdownSocket).
void SocketShutDown();
// Frees the TLS context once no connection thread runs.
void CmFreeTlsContext();

// The port the listening socket is bound to (a Port of 0 binds a free one),
// or -1 when the network is not open.
int64_t CmListeningPort();

// The hello on the slot's accepted socket, holding the slot's lock: 0 when
// accepted (reply sent, TLS started when agreed, token in the slot), -1 when
// refused (the byte 255 sent) or failed (nothing sent).
int64_t NegotiateCommunication(CmUser* pstCmUser);
// One whole packet into the slot's receive buffer: its length in
// ulRecvPacketLen, the bytes in the buffer in packetRecv.ulLen (one byte
// beyond them always free). 0 when done; -1 when the connection closed,
// failed or the slot's socket was taken away; -255 when the buffer could
// not grow; CM_RECV_REFUSED for a length outside the fixed part and the
// slot's limit (traced "Invalid packet length %ld").
int64_t ReceivePacket(CmUser* pstCmUser);
// Options of the listening socket (accepted sockets inherit them):
// SO_REUSEADDR, TCP_NODELAY, SO_KEEPALIVE, the buffer sizes of "tcpip".
void SetSocketOptions(int iSocket);
// Shuts the socket down, closes it and sets it to -1; -1 is left alone.
void SocketClose(int* piSocket);
// Frees the TLS handle when there is one, then SocketClose.
void SockTcpDropConnection(int* piSocket, void** ppSSL);
// Traces "Function Failed: %s = %d. " and answers the code.
int64_t CosiEH(int64_t lCode, const char* pszFunction);
// Traces the settings file's error text for the item ("X3 INI Error: ...").
void IniFileEH(int64_t lCode, const char* pszFile, const char* pszSection, const char* pszItem);

// ---------------------------------------------------------------- requests of a connection
// Codes and texts of the connection-level commands.
constexpr int64_t CM_RC_UNSERVED = -101;     // not a command a client may send
constexpr int64_t CM_RC_INTERNAL_RECEIPT = -162;
constexpr int64_t CM_RC_LOAD_BALANCE = -380;
constexpr int64_t CM_RC_OPEN_FAILED = -292;
constexpr int64_t CM_RC_SHUTDOWN_REFUSED = -268;
constexpr int64_t CM_RC_NO_REQUEST = -16;    // the target runs no request
constexpr int32_t CM_RC_SHUTDOWN = 10040;    // the SQL layer ran SHUTDOWN
constexpr int64_t CM_DECODE_LIMIT = 268435456;  // the receive buffer never grows past this for decoding
constexpr int64_t CM_DECODE_STEP = 262144;      // growth per try: this times the try
constexpr int16_t CM_BULK_LOAD_FLAG = 90;     // bulk flag of a marker login
constexpr int32_t CM_PASSWORD_BLOCK = 128;
constexpr int64_t CM_SHUTDOWN_NOW = 486, CM_SHUTDOWN_LAST = 529, CM_SHUTDOWN_TIMED = 276,
                  CM_SHUTDOWN_SCHEDULED = 531;
constexpr uint64_t CM_TRACE_DUMP = 0x80;      // trace bit of the request dumps

// Login notice bits (engine_notices of commands 55 and 6).
constexpr int64_t CM_NOTICE_FIXED_KEY = 0x01, CM_NOTICE_NO_BALANCE = 0x04, CM_NOTICE_OS_USER = 0x08,
                  CM_NOTICE_SECOND_USER = 0x10, CM_NOTICE_KEY_CODE = 0x20, CM_NOTICE_DOMAIN = 0x40,
                  CM_NOTICE_REALM = 0x80;

// Settings of the server the connection level reads; written by the program
// at start (tests: directly), reset by CmResetServerStateForTest.
extern char x_szConnectionName[32];          // the server's connection name [""]
extern std::atomic<int32_t> x_bPciMode;      // data-protection mode: no fixed key [0]
// The guards of connections that are not logged in, from the connection
// section at network open: LoginTimeout (seconds, 1 to 3600, else 30) is a
// connection's whole time without a login; LoginFailDelay (milliseconds, 0
// to 10000, else 250) delays the answer of each failed login and refused
// cancel; a login without TLS is refused while the listening socket is
// bound beyond the loopback, unless AllowClearLogin is 1.
extern std::atomic<int64_t> x_lLoginTimeoutMs;    // [30000]
extern std::atomic<int64_t> x_lLoginFailDelayMs;  // [250]
extern std::atomic<int32_t> x_bClearLoginRefused; // [0]
constexpr int32_t CM_LOGIN_FAILURES_MAX = 3;   // failed logins that end a connection
constexpr int32_t CM_CANCEL_REFUSALS_MAX = 3;  // refused cancels that end a connection
constexpr int64_t CM_RC_CLEAR_LOGIN = -162;    // a login without TLS where TLS is required
// Shutdown state (x_hCmListSem): count-down of a timed shutdown in ms, the
// change file of SHUTDOWN ... KEEP CHANGE (owned, or null), whether the main
// wait must restart with a new count-down.
extern int64_t x_lShutDownCountDown;         // [0]
extern char* x_pszChangeFile;                // [null]
extern std::atomic<int32_t> x_lResetTime;    // [0]
// Result of the global free of a shutdown with kept changes (the server's
// exit status; 0 before it ran) and whether the global allocation stands.
extern std::atomic<int64_t> g_lGblExit;           // [0]
extern std::atomic<int32_t> g_bGblMemoryAllocated;  // [0]

// Whether the open database is held exclusively by a session other than the
// one of this receipt (the SQL layer's database lock); bound by the program
// once the dispatch exists. Default: no session holds it.
using CmDbLockedFn = bool (*)(int64_t lReceipt);
void CmSetDbLockedHook(CmDbLockedFn fn);

// The status block of commands 19 and 20 in the client library's wire form:
// 720 bytes of 16-bit fields, the size word (720) at byte 286. Converted
// field by field into the server's statinfo and back; 16-bit fields are
// sign-extended. Other sizes are an old client's own and pass unchanged.
constexpr int32_t CM_STATUS_WIRE_SIZE = 720;
void CmStatusFromWire(const uint8_t* pbyWire, statinfo* pstStatus);
void CmStatusToWire(const statinfo* pstStatus, uint8_t* pbyWire);

// Decodes the packet in the slot's receive buffer (ulRecvPacketLen bytes
// received), runs it and leaves the reply in its send buffer (packetSend,
// ulLen its length). Answers the request's return code.
int64_t CMEngineEntry(CmUser* pstCmUser);
// Runs one decoded request (the fixed part in q, the wire state in wire)
// and packs its reply: the return code.
int64_t xprocess(CmUser* pstCmUser, int64_t iSlot, int64_t ulSession, int64_t ulProtocol, int32_t iVersion,
                 QueryValues* q, CmRequestWire* wire, CmDecodeSpace* space);
// The connection-level commands, on the connection thread. Each answers
// the request's return code.
// xLogin (55 and the older 6) never accepts the internal receipt from the
// network: a command 6 whose long argument has its low 29 bits answers -162,
// whatever Security says; a command 6 with any long argument but 0, the
// internal login marker or a live receipt of the same user answers -95 (the
// client's 0x43565243 among them). An older login ends another session of
// its name and node only once it succeeded; a column-load login (a live
// receipt of the same user) ends none.
int64_t xLogin(CmUser* pstCmUser, EngApiCA* pstCA, QueryValues* q, int64_t ulSession, int64_t ulProtocol);
int64_t xLogout(CmUser* pstCmUser, EngApiCA* pstCA, QueryValues* q);
// A cancel is served only on the cancel path: from a connection without a
// login whose peer address is the target session's, or from the session
// itself; any other answers as for an unknown receipt (-95), after the same
// walk of the whole table and LoginFailDelay, marks nothing, and counts as
// refused: the third refusal ends the connection (pstCanceller null: the
// in-process caller, served). While the mark stands, the interrupt hook is
// given again every 50 ms, for at most 1.5 s.
int64_t xCancel(QueryValues* q, CmUser* pstCanceller = nullptr);
// The callback of a streamed fetch (command 58), of the SQL layer's
// SUPERFETCH_CALLBACK form (api.h), called on its writer thread: the
// buffer's first 10 bytes take a header (version the query id, body
// lLength - 10, flags 2) and the whole buffer goes to the slot (pvCmUser).
// The send's result; a negative one stops the stream.
int64_t xSuperFetch(void* pvCmUser, int64_t lQueryId, int64_t lLength, char* pcBuffer);
// Acts on the mode of a SHUTDOWN the request ran (x_iCmShutDownType).
void CheckForServerShutDown(CmUser* pstCmUser, QueryValues* q, EngApiCA* pstCA);
// Under x_hEngineControlSem, marks the slot's running request for halt (2)
// or kill (3) in its engine thread's iUserState: 0 when marked; -16 when the
// slot runs no request; -1 when the request cannot be cancelled (traced
// "Ignoring attempt to cancel non-DML execution."). The table lock, when
// held, is taken before. Once marked, the interrupt hook is called for the
// engine thread (after x_hEngineControlSem is let go), whose ThreadInfo goes
// to *ppstMarked when asked for.
int64_t NotifyEngineOfKillMode(int32_t iKillMode, CmUser* pstCmUser, ThreadInfo** ppstMarked = nullptr);
// Stops the engine work of an engine thread whose request was just marked
// for halt or kill; true when the thread was inside an engine call. Bound
// by the program (the SQL layer's al_interrupt); default none: the
// request's own cancel checks, between its engine calls, honour the mark.
using CmInterruptFn = bool (*)(ThreadInfo* pstThreadInfo);
void CmSetInterruptHook(CmInterruptFn fn);
// The follow-up of a successful administration request (command 32), on
// the engine thread: 1 logs the target receipt (lLong1) out, 2 halts its
// running request; 3 and 4 answer -64 "Function not implemented" until
// the governor puts forced exclusive use there; other values do nothing.
void ProcessRdbaFunctions(QueryValues* q);

// ---------------------------------------------------------------- logouts
// The slot with this receipt: its running request is told to stop (kill
// mode 3) and its connection dropped; the session ends when its connection
// thread sees the connection fail (CmLogoutSession). Nothing when no slot
// holds the receipt.
void CmLogoutUser(int64_t lReceipt, int32_t bHaveSem);
// Immediate shutdown that keeps the pending changes, on the caller's
// connection thread: every other user logged out (rounds with a one-second
// wait), the caller's user ended, the global free with x_pszChangeFile
// (its result the exit status g_lGblExit, the allocation flag cleared) and
// its texts copied into the caller's area where the caller's are empty.
void ShutdownKeepChange(CmUser* pstThisUser, EngApiCA* pstCA);
// The last step of closing the network: shutdown on last disconnect
// cleared, every registered slot logged out (rounds with a one-second
// wait), every occupied slot's event posted, then each slot waited for in
// one-second steps until it is free.
void WaitCommThreadExit();

// ---------------------------------------------------------------- the server program
// `corvaned CONNECTION DATABASE [option value] [-recompile]`: checks its
// command line, reads its settings, brings the layers up in order, waits on
// x_hEventServerExit and takes everything down in order. The process exit
// status: the global free's result after a normal stop, else the code of the
// failed start (a start that never reached the main wait is -1, written
// "Exit code -1: <text>" on standard error as well as to the trace).
int wdbserve_main(int argc, char** argv);

constexpr int64_t CM_WAIT_FOREVER = 4294967295;  // x_lShutDownCountDown without end
constexpr int64_t CM_RC_BAD_TIME = -116;         // parseinttimestr: no ':' where one is needed
constexpr int32_t CM_EXIT_USAGE = 1, CM_EXIT_NO_CONNECTION = 10, CM_EXIT_NO_DATABASE = 11,
                  CM_EXIT_NO_DBPATH = 13, CM_EXIT_DBPATH_LONG = 14, CM_EXIT_THREAD = 55, CM_EXIT_TMPPATH = -301,
                  CM_EXIT_START = -1;
constexpr int CM_START_SESSION_OK = 10;         // LoadBalanceInit's success
// The engine attaches at most this many connections: a larger MaxUsers
// refuses the start ("MaxUsers %d is more than the engine serves: ...").
constexpr int64_t CM_ENGINE_CONNECTIONS = 127;

// The program's state besides the network's (wdbserve.cpp); start values in
// brackets, set again by each wdbserve_main.
extern srvconfig sconfig;                        // the settings of this run
extern std::atomic<int32_t> x_bCompileAll;       // -recompile [0]
extern int64_t x_uiMajor, x_uiMinor;             // snapshot to open [4294967295, 0]
extern std::atomic<int32_t> x_bGovernorLoaded;   // [0]
extern std::atomic<int32_t> x_bLoadBalanceActive;  // the start-up session succeeded [0]
extern std::atomic<int32_t> x_bLDAP_Mode;        // logins use a directory [0]
extern char x_szInstallPlugIn[1025];             // full path of -install's file [""]

// Whether the text's first len characters are 1 to 5 decimal digits not
// above 65536 (compared digit by digit at 5 digits).
bool IsValidUInt(const char* pszText, size_t len);
// "major[.minor]", each part valid as above; the minor 0 when absent. 0, or
// -1 for an invalid text.
int64_t parseSnapshot(const char* pszText, int64_t* puiMajor, int64_t* puiMinor);

// The time of day of a scheduled shutdown.
struct cmtm {
  int64_t tm_hour, tm_min, tm_sec;
};
// "h:m:s": blanks skipped around each part, each part one or two digits (a
// missing number counts 0, so "h:m:" leaves the seconds out), parts split by
// ':'; a missing ':' or anything else is -116. Values are not range-checked.
// 0 when valid.
int64_t parseinttimestr(const char* pszText, cmtm* pstTime);
// The local time of day (through the clock hook) and seconds since midnight.
void cmtime(cmtm* pstTime);
int64_t xtmtol(const cmtm* pstTime);
// The local time the program reads; null puts localtime_r(time()) back.
using CmClockFn = void (*)(struct tm* pstLocal);
void CmSetClockHook(CmClockFn fn);
// Seconds since 1970 through the same hook: time(2), or the hook's local
// time made back into seconds.
int64_t CmNow();
// Reads "shutdown" of the connection section: a time later today sets
// x_iCmShutDownType to 531 and x_lShutDownCountDown to the milliseconds
// until it; any other text schedules nothing.
void ReadShutdownInfo(const char* pcServSect);

// The settings of the two sections into *pstConfig (servename and acDbName
// already set): 0, or the exit code of a missing or unusable setting (13,
// 14, -301) with its text written to standard error.
int64_t srvsysinit(const char* pcServSect, const char* pcDbSect, srvconfig* pstConfig);
// ThreadLimit of the section: 1 to lMaxUsers, else lMaxUsers / 4 + 1.
int64_t CmReadThreadLimit(const char* pcServSect, int64_t lMaxUsers);

// The server-wide events (exit, engine thread started and free, governor
// wake-up) and the two table mutexes: 0 or -1; the destroy calls 1.
extern EVENTHANDLE x_hEventGovWakeUp;  // the governor's start hand-shake and stop request [0]
int64_t XCreateOSEventSems();
int64_t XCreateOSMutexSems();
int64_t XDestroyOSEventSems();
int64_t XDestroyOSMutexSems();
// Wakes and ends each engine thread in shutdown mode (one at a time, each
// waited for) and frees the pool.
void CmEndEngineThreads();
// CmEndEngineThreads, then frees the connection table.
void ServerShutdown();

// The start-up session: logs in in process as PUBLIC with the internal
// receipt, reads the security modes off the reply's bulk flag, opens the
// database (the first open mounts it, and on first start creates it), runs
// the background garbage collection StartBGGC asks for, and always gives the
// receipt back. 10 on success, 0 on failure.
int64_t LoadBalanceInit(const char* pcDbSect);
// The admission check of a login: 1 admits (this server has no rules).
int64_t LoadBalanceServer();
int64_t LoadBalanceTerm();

// ---------------------------------------------------------------- the governor
// One row of SYSTEM.GOVERNOR as the governor keeps it: times in seconds,
// 0 no limit; the free window in seconds since local midnight, equal values
// none.
struct EngineUsageControl {
  char acPriority[CM_PRIORITY_MAX + 1];  // empty for an empty or blank-led name
  int64_t lMaxTotalApiCalls;  // requests since login
  int64_t lMaxTotalInEngine;  // seconds in the engine since login
  int64_t lMaxQueryInEngine;  // seconds of one request
  int64_t lFreeStart, lFreeEnd;
  int64_t lMaxHaltQueries;    // always 1; not read
  int64_t lMaxIdleTime;       // seconds since the start of the latest request
  int64_t lMaxFetches;        // fetches per query descriptor
};

// The limit table (governor.cpp; start values in brackets). Its rows never
// change once published and are read without a lock (the requests'
// bookkeeping): a table taken out of use (the governor's end) stays
// allocated until the engine threads have ended. Null while no table with
// rows is loaded.
extern std::atomic<EngineUsageControl*> x_pastEUC;  // [null]
extern std::atomic<int64_t> lNumEUCs;               // its rows [0]
extern std::atomic<int32_t> lLoadAttempted;         // the single load was tried [0]
extern std::atomic<int32_t> lGovernorLoaded;        // and did not fail [0]
extern std::atomic<int32_t> x_bGovShutDown;         // the governor is asked to stop [0]
extern EVENTHANDLE x_hEventGovShutDown;             // the governor has stopped [0]

// Whether a limit table is loaded (the requests' bookkeeping runs then).
bool CmGovernorTableLoaded();
// Security 0 or GovernorCycle 0: -1, nothing started. Else starts the
// thread "Governor", waits until it has loaded its table, sets
// x_bGovernorLoaded and answers its handle; -1 when it cannot start. x_hEventGovShutDown is made here, so a
// governor that ends by itself (no rows) can post it.
int64_t startGovernor();
// The stop sequence's step while x_bGovernorLoaded: asks the governor to
// stop and waits for it.
void CmStopGovernor();
// Reads SYSTEM.GOVERNOR (command 37, run directly on this thread, under an
// in-process receipt of PUBLIC with the internal receipt) into a table the
// caller frees, null when the fill gave no rows: the fill's return code, or
// -255 when its 128000-byte buffer cannot be had.
int64_t LoadSystemUsageControl(EngineUsageControl** px_pastEUC, int64_t* plNumEUCs);
// LoadSystemUsageControl into x_pastEUC.
int64_t LoadDefaultUsageControl();
// Publishes the rows as the table (taken over; null or 0 rows: no table),
// taking an earlier one out of use.
void CmSetGovernorTable(EngineUsageControl* pastRows, int64_t lRows);
// Frees the tables taken out of use: only once no engine thread runs.
void CmFreeRetiredGovernorTables();
// 1 + the index of the first row of that name (case ignored); -1 without.
int64_t GetPriorityIdx(const char* acPriority);
// True for a negative or unknown row; false for a row without a free
// window; else whether the local time of day lies in the window, both ends
// included (a window starting after its end is never free).
int32_t XGovIsFreeTime(int64_t iPriority);
// The limit test of row `priority` for the slot, whose lock the caller
// holds: 1 allowed, 0 not, the reason (1 time per request, 2 total time,
// 3 request count, 5 idle) in *pIReason.
int64_t IsUserStillAllowed(int32_t InEngine, int64_t priority, const CmUser* pstCmUser, int64_t* pIReason);
// After a request, while a table is loaded: -358 "Governor error maximum
// fetch count reached." (the slot's fetch count reset) when the slot's row
// limits fetches outside its free window and the count passed it; else 0.
int64_t XGovCheckLimits(ThreadInfo* pstThisThread, CmUser* pstCmUser);
// The bookkeeping after a request (slot lock taken): end time, engine time,
// request count; a fetch answered 100 takes its count back, a block fetch
// adds its rows by the recorded width. Answers 1.
int64_t XLogGovernorStatistics(CmUser* pstCmUser, ThreadInfo* pstThisThread);
// The bookkeeping before a request, the caller holding the slot's lock:
// the three times now; the client descriptor's entry: execute and end clear
// its count and width, a fetch counts, a block fetch records its width.
void GovernorBookkeepBefore(ThreadInfo* pstTI, CmUser* pstCmUser);
// Tests only: the table freed, the flags back to their start values, the
// stop event closed.
void CmResetGovernorForTest();

// ---------------------------------------------------------------- forced exclusive use
constexpr int64_t CM_RC_EXCLUSIVE = -268;  // exclusive use refused (in progress, shutdown pending)
// Administration request 32 with mode 3 or 4 (iInteger1), on the engine
// thread running it: every other user logged out (rounds with the one-second
// wait, new connections refused meanwhile), then "START TRANSACTION
// ISOLATION LEVEL EXCLUSIVE" run directly for the requester; mode 3 opens
// the configured database first and closes it again when the transaction
// fails. Success sets the requester's bForcedExclusive. Fails the request
// with -268 "Exclusive use already in progress" or "Shutdown already
// activated", -95 when the requester's slot is not found, or the open's or
// the transaction's result.
void CmGetExclusive(QueryValues* pstQueryValues);
