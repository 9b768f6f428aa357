// The connection table, its slots, their query-descriptor maps and packet
// buffers, and the server-wide state the connection manager shares.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/cmentry.h"
#include "server/comm/memres/memres.h"
#include "server/comm/memres/memres.h"

// Holds the server's connection slots in an array that grows and shrinks by CM_TABLE_STEP, and
// carries a session from slot assignment through registration to logout and server shutdown. A
// connection takes a free slot, gets its packet buffers, is registered with its socket and then
// with its user; logging out sets the receipt back to 0. The table lock guards the array and the
// searches through it, a slot's lock guards that slot's maps and buffers, and a thread needing
// both takes the table lock first. Both are taken again by a thread that already holds them, so
// they must be re-entrant. Exclusive use and shutdown log sessions out in rounds and wait between
// rounds without the table lock.
CmUser** x_papstCmUser = nullptr;
// The length of x_papstCmUser, changed only under the table lock and only by CM_TABLE_STEP, apart
// from the test reset. Entries below it point to built slots.
int64_t g_iMaxNumUsersInCmUserChunks = 0;
// While this is 1, the logout that leaves no occupied slot with a receipt posts
// x_hEventServerExit, provided x_ShutdownSocket is CM_NO_SOCKET.
std::atomic<int32_t> x_bShutDownOnLastDisconnect{0};
std::atomic<int64_t> x_ShutdownSocket{CM_NO_SOCKET};
// Any value but 0 makes CmGetExclusive refuse.
std::atomic<int64_t> x_iCmShutDownType{0};
// Claimed with an atomic exchange, so of two concurrent requests for exclusive use only one goes
// on.
std::atomic<int32_t> x_bProcessingExclusiveUse{0};
EVENTHANDLE x_hEventServerExit = 0;
MUTEXHANDLE x_hCmListSem = 0;
MUTEXHANDLE x_hEngineControlSem = 0;
std::atomic<uint64_t> x_ulGeneralTraceLevel{WDBTRACE_ERRS};
// The pause between two logout rounds in milliseconds, read afresh for each pause.
std::atomic<int64_t> x_lLogoutRoundMs{1000};

void CmResetSocketStateForTest();  // socket.cpp
void CmResetConnectionStateForTest();  // xsrvproc.cpp

namespace {

// Stands in for calloc when set. Its memory is released with std::free and used as zero-filled, so
// a hook has to provide both.
CmAllocFn g_alloc = nullptr;

void* cmAlloc(size_t size) {
  if (g_alloc) return g_alloc(size);
  return std::calloc(1, size);
}

// Relaxed order is enough because the level is a lone value that publishes no other data.
uint64_t traceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

// The error bit is added to the level as well, so the message does not depend on the level
// currently set.
void memoryFailure(const char* where, const char* what) {
  WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", where, "%s: Memory failure.", what);
}

// ---------------------------------------------------------------- lock order
#ifndef NDEBUG
thread_local int t_tableHeld = 0;
// These counters hold the nesting depth per thread, so the order check sees only what the calling
// thread itself holds.
thread_local int t_slotsHeld = 0;
thread_local int t_engineHeld = 0;

[[noreturn]] void lockOrderBroken(const char* what) {
  std::fprintf(stderr, "Connection table lock order broken: %s\n", what);
  std::abort();
}
#endif

// An abandoned mutex counts as taken. On any other failure the process ends, because the lock
// functions return nothing and their callers would go on to change shared state without the lock.
void request(MUTEXHANDLE h, const char* what) {
  XOSRET rc = WdbMutexRequest(h, WDB_INFINITE);
  if (rc != COSI_OK && rc != COSI_ABANDONED) {
    std::fprintf(stderr, "Connection manager: %s cannot be taken (%lld)\n", what, static_cast<long long>(rc));
    std::abort();
  }
}

// ---------------------------------------------------------------- slots
bool receiptsMatch(int64_t a, int64_t b) { return ((a ^ b) & CM_RECEIPT_MASK) == 0; }

// Truncates to size - 1 and fills the rest with zeros, so the result is terminated and no old text
// remains. The source needs no terminator within inMax: ten characters into an 8-byte field give n
// = 7 and one zero byte. A null source gives an empty text; size must be at least 1.
void copyText(char* out, size_t size, const char* in, size_t inMax) {
  size_t n = in ? strnlen(in, inMax) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(out, in, n);
  std::memset(out + n, 0, size - n);
}

void freeBuffer(packetbuffer_t& b) {
  std::free(b.pbyAddr);
  b = {};
}

// Also takes a half-built slot from createSlot, which is why the handles are tested before
// closing. The memory came from cmAlloc and construct_at, so the destructor is run by hand and
// std::free follows; delete would not match.
void destroySlot(CmUser* p) {
  freeBuffer(p->packetRecv);
  freeBuffer(p->packetSend);
  freeBuffer(p->packetLeftOver);
  p->bPacketBuffersInitialized = 0;
  std::free(p->pastQdMap);
  p->pastQdMap = nullptr;
  p->usNumQdMaps = 0;
  if (p->hEventThisCmUser) WdbEventClose(&p->hEventThisCmUser);
  if (p->hMutexThisCmUser) WdbMutexClose(&p->hMutexThisCmUser);
  std::destroy_at(p);
  std::free(p);
}

// A new free slot at index i, or null after the trace.
CmUser* createSlot(int64_t i) {
  void* mem = cmAlloc(sizeof(CmUser));
  if (!mem) {
    memoryFailure("IncreaseUsers", "CmUser");
    return nullptr;
  }
  CmUser* p = std::construct_at(static_cast<CmUser*>(mem));
  p->iArrayIndex = i;
  CmSet(p->ulSession, CM_NO_SOCKET);
  if (WdbEventCreate(&p->hEventThisCmUser, nullptr, false) != COSI_OK) {
    memoryFailure("IncreaseUsers", "User Event");
    destroySlot(p);
    return nullptr;
  }
  // The mutex has to exist before IncreaseQdMaps and SetCmUserToNeutral below, since both take the
  // slot's lock.
  if (WdbMutexCreate(&p->hMutexThisCmUser, nullptr, false) != COSI_OK) {
    memoryFailure("IncreaseUsers", "User Mutex");
    destroySlot(p);
    return nullptr;
  }
  if (IncreaseQdMaps(p) != 1) {
    destroySlot(p);
    return nullptr;
  }
  SetCmUserToNeutral(p);
  return p;
}

// Under the table lock. All 5 slots or none: a failure leaves the table as
// it was.
int64_t IncreaseUsers() {
  int64_t oldLen = g_iMaxNumUsersInCmUserChunks;
  int64_t newLen = oldLen + CM_TABLE_STEP;
  // The new array is filled beside the old one and put in place only when its slots are built.
  // With a step of 5 and 10 slots, entries 10 to 14 are created first and then the ten old
  // pointers are copied. The slots themselves stay where they are, so CmUser pointers held
  // elsewhere remain good.
  auto** arr = static_cast<CmUser**>(cmAlloc(static_cast<size_t>(newLen) * sizeof(CmUser*)));
  if (!arr) {
    memoryFailure("IncreaseUsers", "New Array");
    return CM_RC_MEMORY;
  }
  for (int64_t i = oldLen; i < newLen; ++i) {
    arr[i] = createSlot(i);
    if (arr[i]) continue;
    for (int64_t k = oldLen; k < i; ++k) destroySlot(arr[k]);
    std::free(arr);
    return CM_RC_MEMORY;
  }
  if (oldLen) std::memcpy(arr, x_papstCmUser, static_cast<size_t>(oldLen) * sizeof(CmUser*));
  std::free(x_papstCmUser);
  x_papstCmUser = arr;
  g_iMaxNumUsersInCmUserChunks = newLen;
  return 1;
}

// Under the table lock: the last 5 slots go. A shorter array that cannot be
// had keeps the old one, but the length still drops so that freed slots are
// never visited again.
void DecreaseCmList() {
  int64_t oldLen = g_iMaxNumUsersInCmUserChunks;
  if (oldLen < CM_TABLE_STEP) return;
  int64_t newLen = oldLen - CM_TABLE_STEP;
  // The slots are freed before a shorter array is asked for, so shrinking succeeds even without
  // memory. Their entries are set to null because the old array may stay in use.
  for (int64_t i = newLen; i < oldLen; ++i) {
    destroySlot(x_papstCmUser[i]);
    x_papstCmUser[i] = nullptr;
  }
  if (newLen == 0) {
    std::free(x_papstCmUser);
    x_papstCmUser = nullptr;
  } else if (auto** arr = static_cast<CmUser**>(cmAlloc(static_cast<size_t>(newLen) * sizeof(CmUser*)))) {
    std::memcpy(arr, x_papstCmUser, static_cast<size_t>(newLen) * sizeof(CmUser*));
    std::free(x_papstCmUser);
    x_papstCmUser = arr;
  } else {
    memoryFailure("DecreaseUsers", "New Array");
  }
  g_iMaxNumUsersInCmUserChunks = newLen;
}

// Resizes the map to n entries, the first min(old, n) kept: false on memory failure.
bool resizeQdMap(CmUser* p, int64_t n, const char* where) {
  CmQdMap* map = nullptr;
  if (n > 0) {
    map = static_cast<CmQdMap*>(cmAlloc(static_cast<size_t>(n) * sizeof(CmQdMap)));
    if (!map) {
      memoryFailure(where, "QD Map");
      return false;
    }
    int64_t keep = n < p->usNumQdMaps ? n : p->usNumQdMaps;
    if (keep > 0) std::memcpy(map, p->pastQdMap, static_cast<size_t>(keep) * sizeof(CmQdMap));
  }
  std::free(p->pastQdMap);
  p->pastQdMap = map;
  p->usNumQdMaps = n;
  return true;
}

// A zero-filled buffer of `size` bytes into b, or false after the trace.
bool createBuffer(packetbuffer_t& b, int64_t size, const char* where, const char* what) {
  auto* bytes = static_cast<uint8_t*>(cmAlloc(static_cast<size_t>(size)));
  if (!bytes) {
    memoryFailure(where, what);
    return false;
  }
  std::free(b.pbyAddr);
  b.pbyAddr = bytes;
  b.ulLen = 0;
  b.ulMax = size;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- locks
void CmListLock() {
#ifndef NDEBUG
  // Only the outermost request is checked. A thread already holding the table lock may ask again
  // while it holds a slot's lock, as this cannot block; asking for it first at that point could
  // deadlock with a thread taking the two in the proper order.
  if (t_tableHeld == 0 && t_slotsHeld > 0) lockOrderBroken("the table lock requested holding a slot's lock");
  if (t_tableHeld == 0 && t_engineHeld > 0)
    lockOrderBroken("the table lock requested holding the engine-control lock");
#endif
  request(x_hCmListSem, "the table lock");
#ifndef NDEBUG
  ++t_tableHeld;
#endif
}

void CmListUnlock() {
#ifndef NDEBUG
  --t_tableHeld;
#endif
  WdbMutexClear(x_hCmListSem);
}

// May be nested on one thread: ZeroCmUser holds this lock while IncreaseQdMaps and DecreaseQdMaps
// take it again.
void CmUserLock(CmUser* pstCmUser) {
  request(pstCmUser->hMutexThisCmUser, "a slot's lock");
#ifndef NDEBUG
  ++t_slotsHeld;
#endif
}

void CmUserUnlock(CmUser* pstCmUser) {
#ifndef NDEBUG
  --t_slotsHeld;
#endif
  WdbMutexClear(pstCmUser->hMutexThisCmUser);
}

// May be requested while holding the table lock, but a thread that has only this one must not go
// on to request the table lock.
void CmEngineControlLock() {
  request(x_hEngineControlSem, "the engine-control lock");
#ifndef NDEBUG
  ++t_engineHeld;
#endif
}

void CmEngineControlUnlock() {
#ifndef NDEBUG
  --t_engineHeld;
#endif
  WdbMutexClear(x_hEngineControlSem);
}

void CmSetAllocHook(CmAllocFn fn) { g_alloc = fn; }
void* CmAllocate(size_t size) { return cmAlloc(size); }

void CmResetServerStateForTest() {
  // The table goes first, because DestroyCmList still needs the table lock that is closed below.
  if (x_papstCmUser && x_hCmListSem) DestroyCmList();
  if (x_hEventServerExit) WdbEventClose(&x_hEventServerExit);
  if (x_hCmListSem) WdbMutexClose(&x_hCmListSem);
  if (x_hEngineControlSem) WdbMutexClose(&x_hEngineControlSem);
  x_papstCmUser = nullptr;
  g_iMaxNumUsersInCmUserChunks = 0;
  x_bShutDownOnLastDisconnect = 0;
  x_ShutdownSocket = CM_NO_SOCKET;
  x_iCmShutDownType = 0;
  x_bProcessingExclusiveUse = 0;
  x_ulGeneralTraceLevel = WDBTRACE_ERRS;
  x_lLogoutRoundMs = 1000;
  g_alloc = nullptr;
  CmResetConnectionStateForTest();
  CmResetSocketStateForTest();
  CmResetGovernorForTest();
}

// ---------------------------------------------------------------- table and lookup
int64_t CreateCmUserList() {
  // The in-process interface runs its requests through this table.
  MemresSetEngineEntry(EngineApiCall);
  CmListGuard g;
  return IncreaseUsers() < 0 ? CM_RC_MEMORY : 1;
}

void DestroyCmList() {
  CmListGuard g;
  while (g_iMaxNumUsersInCmUserChunks > 0) DecreaseCmList();
}

// bHaveSem tells that the caller already holds the table lock. The pointer outlasts the lock
// because slots are freed only by DestroyCmList; the slot may be free, as occupancy is not tested.
// On failure *ppstCmUser is left as it was.
int32_t GetCmUserById(CmUser** ppstCmUser, int64_t iId, int32_t bHaveSem) {
  CmListGuardUnless g(bHaveSem);
  if (iId < 0 || iId >= g_iMaxNumUsersInCmUserChunks) return 0;
  *ppstCmUser = x_papstCmUser[iId];
  return 1;
}

int32_t GetCmUserByReceipt(CmUser** ppstCmUser, int64_t lReceipt, int32_t bHaveSem) {
  // A neutral slot has receipt 0, so without this test a zero receipt would match the first unused
  // slot.
  if ((lReceipt & CM_RECEIPT_MASK) == 0) return 0;
  CmListGuardUnless g(bHaveSem);
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    if (!receiptsMatch(x_papstCmUser[i]->lReceipt, lReceipt)) continue;
    *ppstCmUser = x_papstCmUser[i];
    return 1;
  }
  return 0;
}

// Finds a slot that is taken but has no client in use on it, and leaves it unchanged.
int32_t GetCmUserNotInUseByProtocol(CmUser** ppstCmUser, int64_t ulProtocol) {
  CmListGuard g;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    CmUser* p = x_papstCmUser[i];
    if (!CmGet(p->bOccupied) || p->ulProtocol != ulProtocol || CmGet(p->bInUse)) continue;
    *ppstCmUser = p;
    return 1;
  }
  return 0;
}

// Takes the lowest free slot, growing the table and searching again when there is none. Both 0 and
// 1 mean success: 0 when the packet buffers were created just now, 1 when the slot still had them
// from an earlier use.
int64_t AssignFreeCmListEntry(CmUser** ppstCmUser) {
  CmListGuard g;
  CmUser* p = nullptr;
  for (;;) {
    for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks && !p; ++i)
      if (!CmGet(x_papstCmUser[i]->bOccupied)) p = x_papstCmUser[i];
    if (p) break;
    if (IncreaseUsers() < 0) return CM_RC_MEMORY;
  }
  int64_t rc = 1;
  if (!p->bPacketBuffersInitialized) {
    rc = CreatePacketBuffers(p);
    // The slot is not yet marked occupied here, so after a failure it simply remains free.
    if (rc < 0) return CM_RC_MEMORY;
  }
  // Marked under the same hold of the table lock as the search, so two threads cannot be given one
  // slot.
  CmSet(p->bOccupied, 1);
  *ppstCmUser = p;
  return rc;
}

// Counts connected slots whether or not they have a receipt, while CheckForUsers goes by the
// receipt and ignores bInUse.
int64_t CmNumRegisteredUsers() {
  CmListGuard g;
  int64_t n = 0;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i)
    if (CmGet(x_papstCmUser[i]->bOccupied) && CmGet(x_papstCmUser[i]->bInUse)) ++n;
  return n;
}

int32_t CheckForUsers() {
  CmListGuard g;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i)
    if (CmGet(x_papstCmUser[i]->bOccupied) && x_papstCmUser[i]->lReceipt != 0) return 1;
  return 0;
}

int64_t CmUserAtNodeRegistered(const mpasswd* pstPass, int64_t* plReceipt, int32_t bHaveSem) {
  const char* user = pstPass->username ? pstPass->username : "";
  // One byte longer than the field, so a node name that fills it without a terminator can still be
  // compared as a string.
  char node[sizeof pstPass->nodename + 1];
  copyText(node, sizeof node, pstPass->nodename, sizeof pstPass->nodename);
  CmListGuardUnless g(bHaveSem);
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    const CmUser* p = x_papstCmUser[i];
    if (!CmGet(p->bOccupied) || p->lReceipt == 0) continue;
    if (strcasecmp(p->acUserName, user) != 0 || strcasecmp(p->acNodeName, node) != 0) continue;
    *plReceipt = p->lReceipt;
    return 1;
  }
  return 0;
}

// Logs out other slots still holding this socket number under the same protocol; the system hands
// out a closed socket's number again, so an older slot can carry it. The result is 0 with or
// without a match.
int64_t CmIsSessionRegistered(int64_t ulSession, int64_t ulProtocol, int64_t iThisIndex) {
  // Slots without a socket (-1) or of in-process sessions (0) share those values.
  if (ulSession <= 0) return 0;
  CmListLock();
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    CmUser* p = x_papstCmUser[i];
    if (i == iThisIndex || !CmGet(p->bOccupied) || CmGet(p->bIssuedLogoff)) continue;
    if (CmGet(p->ulSession) != ulSession || p->ulProtocol != ulProtocol) continue;
    CosiEH(0, "CMSessionRegistered");
    // Slots never move or go before shutdown, so the scan goes on after the logout.
    CmListUnlock();
    CmLogoutSession(p);
    CmListLock();
  }
  CmListUnlock();
  return 0;
}

// ---------------------------------------------------------------- per slot
void SetCmUserToNeutral(CmUser* pstCmUser) {
  CmListGuard g;
  CmUserGuard u(pstCmUser);
  pstCmUser->lReceipt = 0;
  std::memset(pstCmUser->acUserName, 0, sizeof pstCmUser->acUserName);
  std::memset(pstCmUser->acNodeName, 0, sizeof pstCmUser->acNodeName);
}

void CmRegisterSession(CmUser* pstCmUser, int64_t ulSession, int64_t ulProtocol) {
  // The peer is looked up before the locks are taken, which keeps the system calls out of them.
  // For session 0, or when getpeername fails, the address stays empty.
  char peer[sizeof pstCmUser->acPeerAddress] = {};
  const int64_t owner = CmPeerOwner(ulSession);
  if (ulSession > 0) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (getpeername(static_cast<int>(ulSession), reinterpret_cast<sockaddr*>(&a), &n) == 0) {
      if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, peer, sizeof peer);
      else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, peer, sizeof peer);
    }
  }
  CmListGuard g;
  CmUserGuard u(pstCmUser);
  CmSet(pstCmUser->ulSession, ulSession);
  pstCmUser->ulProtocol = ulProtocol;
  std::memcpy(pstCmUser->acPeerAddress, peer, sizeof peer);
  pstCmUser->lPeerOwner = owner;
  pstCmUser->tNotLoggedInSince = CmTickMs();
  pstCmUser->lFailedLogins = 0;
  pstCmUser->lRefusedCancels = 0;
  CmSet(pstCmUser->bCloseAfterReply, 0);
}

// Setting the receipt here is what makes the slot count as logged in for lookups and logout
// rounds. The result is always 1.
int64_t CmRegisterUser(CmUser* pstCmUser, const mpasswd* pstPass, const char* ptrPriority) {
  CmListGuard g;
  CmUserGuard u(pstCmUser);
  CmUser* p = pstCmUser;
  p->lTimeQueryStart = p->lTimeQueryEnd = p->lTimeInEngineTotal = 0;
  p->lTotalApiCalls = p->lTimeLastScheduled = p->lTotalFetches = 0;
  p->lReceipt = pstPass->receipt;
  p->ulProtocol = pstPass->protocol;
  p->lTimeLoggedIn = static_cast<int64_t>(time(nullptr));
  std::memset(p->acPriority, 0, sizeof p->acPriority);
  // Copies up to the first blank, the end of the text or CM_PRIORITY_MAX, so "HIGH  " is stored as
  // "HIGH". A null pointer leaves the priority empty.
  for (int i = 0; ptrPriority && i < CM_PRIORITY_MAX && ptrPriority[i] && ptrPriority[i] != ' '; ++i)
    p->acPriority[i] = ptrPriority[i];
  p->PriorityIdx = 0;
  copyText(p->acUserName, sizeof p->acUserName, pstPass->username, sizeof p->acUserName);
  copyText(p->acNodeName, sizeof p->acNodeName, pstPass->nodename, sizeof pstPass->nodename);
  return 1;
}

// Brings the map back to CM_QDMAP_STEP entries and clears them: a map of three steps is shrunk
// twice, an empty one grown once. A failed resize ends its loop rather than repeating forever,
// hence the smaller count taken for the memset. Receipt, names and socket are not touched.
void ZeroCmUser(CmUser* pstCmUser) {
  CmUserGuard u(pstCmUser);
  CmUser* p = pstCmUser;
  std::memset(p->acPriority, 0, sizeof p->acPriority);
  p->PriorityIdx = 0;
  p->lTimeLoggedIn = p->lTimeQueryStart = p->lTimeQueryEnd = p->lTimeInEngineTotal = 0;
  p->lTotalApiCalls = p->lTimeLastScheduled = p->lTotalFetches = 0;
  p->GovernorKillCode = 0;
  while (p->usNumQdMaps > CM_QDMAP_STEP && DecreaseQdMaps(p) == 1) {
  }
  while (p->usNumQdMaps < CM_QDMAP_STEP && IncreaseQdMaps(p) == 1) {
  }
  int64_t n = p->usNumQdMaps < CM_QDMAP_STEP ? p->usNumQdMaps : CM_QDMAP_STEP;
  if (n > 0) std::memset(p->pastQdMap, 0, static_cast<size_t>(n) * sizeof(CmQdMap));
}

void CmDeRegisterUser(CmUser* pstCmUser) {
  // Has to come before CheckForUsers, which would otherwise still find this session's own receipt
  // and hold back the exit event.
  SetCmUserToNeutral(pstCmUser);
  if (x_bShutDownOnLastDisconnect.load() == 1 && x_ShutdownSocket.load() == CM_NO_SOCKET && !CheckForUsers())
    WdbEventPost(x_hEventServerExit);
}

int64_t SendSocketClosed(CmUser* pstCmUser) {
  CmUserGuard u(pstCmUser);
  // Clients below version 3, in-process sessions (0) and slots without a socket (-1) get no
  // message, and that counts as success.
  if (pstCmUser->cClientVersion < 3 || CmGet(pstCmUser->ulSession) <= 0) return 0;
  xmsghdr_t h{static_cast<int16_t>(pstCmUser->cClientVersion), 0, 1};
  uint8_t bytes[ENGAPI_HEADER_SIZE];
  xmsghdr_encode(&h, bytes);
  return NetworkSend(pstCmUser, bytes, ENGAPI_HEADER_SIZE);
}

int64_t IncreaseQdMaps(CmUser* pstCmUser) {
  CmUserGuard u(pstCmUser);
  int64_t n = pstCmUser->usNumQdMaps + CM_QDMAP_STEP;
  // Tested before allocating, so at the limit the map stays as it is and the caller gets a code
  // distinct from lack of memory.
  if (n > CM_QDMAP_LIMIT) return CM_RC_TOO_MANY_QDS;
  if (!resizeQdMap(pstCmUser, n, "IncreaseQdMaps")) return CM_RC_MEMORY;
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "CmList", "Increasing QDs to %d for node name %s.",
           static_cast<int>(n), pstCmUser->acNodeName);
  return 1;
}

int64_t DecreaseQdMaps(CmUser* pstCmUser) {
  CmUserGuard u(pstCmUser);
  if (pstCmUser->usNumQdMaps == 0) return 1;
  int64_t n = pstCmUser->usNumQdMaps - CM_QDMAP_STEP;
  // Keeps a map smaller than one step from giving a negative count; it goes to 0 instead.
  if (n < 0) n = 0;
  if (!resizeQdMap(pstCmUser, n, "DecreaseQdMaps")) return CM_RC_MEMORY;
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "CmList", "Decreasing QDs to %d for node name %s.",
           static_cast<int>(n), pstCmUser->acNodeName);
  return 1;
}

int64_t CreatePacketBuffers(CmUser* pstCmUser) {
  CmUserGuard u(pstCmUser);
  CmUser* p = pstCmUser;
  if (p->bPacketBuffersInitialized) return 0;
  if (!createBuffer(p->packetRecv, CM_RECV_BASE, "CreatePacketBuffers", "Recv Buffer")) return CM_RC_MEMORY;
  if (!createBuffer(p->packetSend, CM_SEND_BASE, "CreatePacketBuffers", "Send Buffer")) {
    // Both buffers or neither: the flag stays 0, so a later call starts over from the beginning.
    freeBuffer(p->packetRecv);
    return CM_RC_MEMORY;
  }
  p->bPacketBuffersInitialized = 1;
  return 0;
}

// Gives back the memory of buffers grown beyond their base size and empties them for the next use.
// The left-over buffer keeps its memory and loses only its contents.
int64_t ResetPacketBuffers(CmUser* pstCmUser) {
  CmUserGuard u(pstCmUser);
  CmUser* p = pstCmUser;
  if (!p->bPacketBuffersInitialized) return CreatePacketBuffers(p);
  int64_t rc = 0;
  // A buffer that cannot be had at its base size keeps its larger one.
  if (p->packetRecv.ulMax > CM_RECV_BASE &&
      !createBuffer(p->packetRecv, CM_RECV_BASE, "ResetPacketBuffers", "Recv Buffer"))
    rc = CM_RC_MEMORY;
  if (p->packetSend.ulMax > CM_SEND_BASE &&
      !createBuffer(p->packetSend, CM_SEND_BASE, "ResetPacketBuffers", "Send Buffer"))
    rc = CM_RC_MEMORY;
  p->packetRecv.ulLen = 0;
  p->packetSend.ulLen = 0;
  p->packetLeftOver.ulLen = 0;
  return rc;
}

// Rounds the new size up to a multiple of CM_BUFFER_ROUND: if that were 1024, a request for 2500
// would give (2500 + 1023) / 1024 = 3 blocks, or 3072 bytes. The whole old buffer is copied, as
// its used length is not known here. On failure buffer and size are unchanged; on success pointers
// into the old buffer are dead.
int64_t GrowBuffer(uint8_t** ppcBuffer, int64_t* pulBufferSize, int64_t ulNewSize, const char* pcFile, int iLine) {
  if (*pulBufferSize >= ulNewSize) return 0;
  // Above this limit the rounding would overflow, so such a size is treated as a memory failure.
  constexpr int64_t kMax = INT64_MAX - CM_BUFFER_ROUND;
  auto* bytes = ulNewSize <= kMax ? static_cast<uint8_t*>(cmAlloc(static_cast<size_t>(
                                        (ulNewSize + CM_BUFFER_ROUND - 1) / CM_BUFFER_ROUND * CM_BUFFER_ROUND)))
                                  : nullptr;
  if (!bytes) {
    WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "GrowBuffer",
             "Buffer: Memory failure. (%s:%d)", pcFile ? pcFile : "", iLine);
    return CM_RC_MEMORY;
  }
  if (*ppcBuffer && *pulBufferSize > 0) std::memcpy(bytes, *ppcBuffer, static_cast<size_t>(*pulBufferSize));
  std::free(*ppcBuffer);
  *ppcBuffer = bytes;
  *pulBufferSize = (ulNewSize + CM_BUFFER_ROUND - 1) / CM_BUFFER_ROUND * CM_BUFFER_ROUND;
  return 0;
}

// ---------------------------------------------------------------- logouts
void CmLogoutSession(CmUser* pstCmUser) {
  int64_t lReceipt = 0;
  {
    CmListGuard g;
    lReceipt = pstCmUser->lReceipt;
  }
  if (lReceipt != 0) {
    WdbEventReset(pstCmUser->hEventThisCmUser);
    EngApiCA ca{};
    ca.receipt = lReceipt;
    ca.lThreadId = pstCmUser->iArrayIndex;
    EngApiEnduser(&ca, lReceipt);
  }
  CmDeRegisterUser(pstCmUser);
}

// Only sets the logout going, by notifying the engine and dropping the connection; it does not
// wait for the session to end. Callers that need it gone have to wait and look again. An unknown
// receipt is ignored.
void CmLogoutUser(int64_t lReceipt, int32_t bHaveSem) {
  CmListGuardUnless g(bHaveSem);
  CmUser* p = nullptr;
  if (!GetCmUserByReceipt(&p, lReceipt, 1)) return;
  NotifyEngineOfKillMode(3, p);
  DropPhysicalConnection(p);
}

namespace {

// One round: every slot but `except` with a receipt (and, when `inUseOnly`,
// a connected client) logged out. Whether anybody was.
bool logoutRound(const CmUser* except, bool inUseOnly) {
  bool any = false;
  CmListGuard g;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    CmUser* p = x_papstCmUser[i];
    if (p == except || !CmGet(p->bOccupied) || p->lReceipt == 0) continue;
    if (inUseOnly && !CmGet(p->bInUse)) continue;
    CmLogoutUser(p->lReceipt, 1);
    any = true;
  }
  return any;
}

// To be called without the table lock, since ending sessions need it in SetCmUserToNeutral.
void roundWait() { WdbSleep(static_cast<uint64_t>(x_lLogoutRoundMs.load())); }

// Keeps a text that is already there, so the first error wins. Copies size - 1 bytes whatever the
// text's length, so the source must be at least that long.
void copyIfEmpty(char* to, const char* from, size_t size) {
  if (to[0] == 0) {
    std::memcpy(to, from, size - 1);
    to[size - 1] = 0;
  }
}

}  // namespace

namespace {

// A request of the requester's session run directly on this thread.
int64_t runForRequester(QueryValues* q, const QueryValues* pstFor, int64_t lSlot) {
  q->stApiCA.receipt = pstFor->stApiCA.receipt;
  q->stApiCA.lThreadId = lSlot;
  CmRunDirect(q);
  return q->iReturnCode;
}

void failWith(QueryValues* q, int64_t rc, const char* pszText) {
  CmSetHardError(q, pszText);
  q->iReturnCode = static_cast<int32_t>(rc);
}

}  // namespace

// Makes the requester the only session: optionally opens the database, logs out everybody else
// until at most one connected slot is left, then starts an exclusive transaction. Failures are
// reported in pstQueryValues. Sessions already logged out stay so even if the transaction then
// fails.
void CmGetExclusive(QueryValues* pstQueryValues) {
  QueryValues* q = pstQueryValues;
  if (x_bProcessingExclusiveUse.exchange(1)) {
    failWith(q, CM_RC_EXCLUSIVE, "Exclusive use already in progress");
    return;
  }
  // Left set, the flag would make the listener refuse every connection.
  struct Clear {
    ~Clear() { x_bProcessingExclusiveUse = 0; }
  } clear;
  CmUser* me = nullptr;
  {
    CmListGuard g;
    if (x_iCmShutDownType.load() != 0) {
      failWith(q, CM_RC_EXCLUSIVE, "Shutdown already activated");
      return;
    }
    if (!GetCmUserByReceipt(&me, q->stApiCA.receipt, 1) || !CmGet(me->bOccupied)) {
      failWith(q, CM_RC_INVALID_RECEIPT, "Invalid receipt. (Should register first)");
      return;
    }
    WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "CmList", "Get Exclusive Processing by node %s",
             me->acNodeName);
  }
  // The dispatch runs without the table lock: it may wait on other
  // sessions, whose logouts take it.
  const bool open = q->iInteger1 == 3;
  if (open) {
    QueryValues o;
    Setup_EngApiOpen(&o, sconfig.acDbName, "");
    if (runForRequester(&o, q, me->iArrayIndex) < 0) {
      failWith(q, o.iReturnCode, o.stApiCA.acHardError);
      return;
    }
  }
  for (;;) {
    bool any = false;
    {
      CmListGuard g;
      for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
        CmUser* p = x_papstCmUser[i];
        if (p == me || !CmGet(p->bOccupied) || p->lReceipt == 0) continue;
        WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "CmList", "Get Exclusive LogoutUser for node %s.",
                 p->acNodeName);
        // Sent before CmLogoutUser, which drops the connection the message has to travel over.
        SendSocketClosed(p);
        CmLogoutUser(p->lReceipt, 1);
        any = true;
      }
    }
    if (any) roundWait();
    // Counted again after the pause because logouts finish on their own time. The limit is 1, not
    // 0, as the requester's own slot may be counted.
    if (CmNumRegisteredUsers() <= 1) break;
  }
  QueryValues c;
  Setup_EngApiCommand(&c, "START TRANSACTION ISOLATION LEVEL EXCLUSIVE");
  const int64_t rc = runForRequester(&c, q, me->iArrayIndex);
  WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", "CmList", "Get Exclusive SET ISO Returned %d.",
           static_cast<int>(rc));
  if (rc < 0) {
    failWith(q, rc, c.stApiCA.acHardError);
    // Closes only what this request opened; a database the session had open before stays open.
    if (open) {
      QueryValues cl;
      Setup_EngApiClose(&cl);
      runForRequester(&cl, q, me->iArrayIndex);
    }
    return;
  }
  // Reached only when the exclusive transaction has started.
  me->bForcedExclusive = 1;
}

void ShutdownKeepChange(CmUser* pstThisUser, EngApiCA* pstCA) {
  {
    CmListGuard g;
    // Comes before the logouts, so that new TCP clients do not take the place of those being
    // logged out.
    stop_network(CM_PROTOCOL_TCP);
  }
  do {
    // Slots with a receipt but no connected client are logged out too, which WaitCommThreadExit
    // leaves out.
    if (logoutRound(pstThisUser, false)) roundWait();
  } while (CmNumRegisteredUsers() > 1);

  int64_t lReceipt = 0;
  {
    CmListGuard g;
    lReceipt = pstThisUser->lReceipt;
  }
  EngApiCA own{};
  own.receipt = lReceipt;
  own.lThreadId = pstThisUser->iArrayIndex;
  // The requester's own session ends last of the sessions and before EngApiGblfree, so the
  // engine's global state is not released under it.
  EngApiEnduser(&own, lReceipt);
  own.lThreadId = 0;
  char* pszChangeFile = nullptr;
  {
    CmListGuard g;
    pszChangeFile = x_pszChangeFile;
  }
  EngApiCA gbl{};
  g_lGblExit = EngApiGblfree(&gbl, pszChangeFile);
  g_bGblMemoryAllocated = 0;
  // The requester's area receives the texts of the global release only where it has none of its
  // own.
  copyIfEmpty(reinterpret_cast<char*>(pstCA->acFiller), reinterpret_cast<const char*>(gbl.acFiller),
              sizeof pstCA->acFiller);
  copyIfEmpty(pstCA->acHardError, gbl.acHardError, sizeof pstCA->acHardError);
}

void WaitCommThreadExit() {
  // Cleared first, so that the logouts below do not post the server's exit event through
  // CmDeRegisterUser.
  x_bShutDownOnLastDisconnect = 0;
  while (CmNumRegisteredUsers() > 0) {
    if (logoutRound(nullptr, true)) roundWait();
    else break;
  }
  {
    CmListGuard g;
    // Wakes threads waiting on their slot's event, so that they can finish and free the slot the
    // loop below waits for.
    for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i)
      if (CmGet(x_papstCmUser[i]->bOccupied)) WdbEventPost(x_papstCmUser[i]->hEventThisCmUser);
  }
  // Goes through the slots until GetCmUserById finds no further index. The table lock is taken
  // only for the lookup and not while sleeping, since a thread on its way out may need it.
  for (int64_t i = 0;; ++i) {
    CmUser* p = nullptr;
    if (!GetCmUserById(&p, i, 0)) break;
    // Acquire: the thread that freed the slot touched it last.
    while (p->bOccupied.load(std::memory_order_acquire)) WdbSleep(1000);
  }
}
