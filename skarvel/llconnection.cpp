#include "skarvel/llconnection.h"

#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/encrypt/wdbencrypt.h"
#include "skarvel/logger.h"
#include "skarvel/loginrelay.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"
#include "skarvel/oddb.h"
#include "skarvel/procstart.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarsapi.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"

SockCon ShutdownSockCon;
ConApiFn ConApiDispatch = ConSkarApi;

namespace {

llLink* ConHead = nullptr;
Con* ConTail = nullptr;
MutexSlot ConListMutex;
MutexSlot ConAddMutex;
std::atomic<int> ConLocksReady{0};
int ConIdCounter = 0;
std::atomic<int> ConApiOnly{0};
std::atomic<int> threadsRunning{0};

// The cleaner thread, woken early only by the layer's end. Plain pthread
// objects: a process may exit while the thread waits.
pthread_mutex_t cleanerLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cleanerWake = PTHREAD_COND_INITIALIZER;
bool cleanerRunning = false;
bool cleanerStop = false;

// Waits on the cleaner's condition (its lock held) at most `seconds`.
void cleanerWait(int seconds) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_cond_timedwait(&cleanerWake, &cleanerLock, &until);
}

constexpr int kHello = 20;
constexpr int kAnswer = 36;

void initLocks() {
  if (ConLocksReady.exchange(1)) return;
  MutexCreate(&ConListMutex);
  MutexCreate(&ConAddMutex);
}

// A random receipt, non-zero and 31 bits, that no live connection holds;
// the caller holds the list mutex.
int newCancelKey() {
  for (;;) {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) continue;
    int key = static_cast<int>(v & 0x7FFFFFFFu);
    if (key != 0 && !ConFindByCancelKey(key)) return key;
  }
}

void freeCredentials(Con* c) {
  for (char** t : {&c->User, &c->User2, &c->Domain, &c->Extra, &c->Passwd, &c->Passwd2, &c->NewPasswd,
                   &c->LoginDatabase})
    LoginFreeSecret(t);
  c->PasswdLen = c->Passwd2Len = c->NewPasswdLen = 0;
}

// The record is freed (its thread is gone); the caller holds the list mutex.
void freeRecord(Con* c) {
  ConRemoveThis(c);
  MutexClose(&c->ConMutex);
  if (c == ConTail) ConTail = reinterpret_cast<Con*>(c->link.Prev);
  llRemoveLink(&ConHead, llOf(c));
}

bool garbage(const Con* c, time_t now) {
  return !c->ThreadActive && c->MarkedForFree && now - c->EndTime > cvt->Object2GarbageDelay;
}

bool clientIsLoopbackBound(const std::string& adapter) {
  unsigned a, b, cc, d;
  char tail;
  return std::sscanf(adapter.c_str(), "%u.%u.%u.%u%c", &a, &b, &cc, &d, &tail) == 4 && a == 127;
}

// Where the message loop goes next.
enum class Next { Read, Logout, Abnormal, End };

void writeDisconnection(Con* c, MsgCon* msg, const char* format) {
  char text[1024];
  std::snprintf(text, sizeof text, format, c->User ? c->User : "", c->ClientHostName, c->ClientIP, c->ClientPort);
  SessFakeStatement(c->pSess, SQL_LOGOUT, -1, text, "");
  SessEndFakeStatement(c->pSess, msg, nullptr);
}

// The reply of a login refused before any session: clear logins are not
// taken from beyond the loopback.
void refuseClearLogin(MsgCon* msg) {
  char text[320];
  std::snprintf(text, sizeof text, "Logging into Server '%.255s' requires security on at user node.", cvt->Connection);
  MsgCreateServerRetOkEx(msg, text, nullptr, -162);
}

}  // namespace

void ConListLock() { MUTEX_LOCK(&ConListMutex); }
void ConListUnlock() { MUTEX_UNLOCK(&ConListMutex); }
Con* ConListNext(const Con* c) {
  llLink* l = c ? c->link.Next : ConHead;
  return reinterpret_cast<Con*>(l);
}
int ConThreadsRunning() { return threadsRunning.load(); }

int ConListCount() {
  ConListLock();
  int n = 0;
  for (llLink* l = ConHead; l; l = l->Next) ++n;
  ConListUnlock();
  return n;
}

Con* ConFindByCancelKey(int key) {
  for (llLink* l = ConHead; l; l = l->Next) {
    Con* c = reinterpret_cast<Con*>(l);
    if (c->ThreadActive && c->CancelKey == key) return c;
  }
  return nullptr;
}

void ConInitConnection() {
  TRACE_IN("ConInitConnection() Start:");
  SockStartup();
  InitSession();
  InitQuery();
  InitStatement();
  InitDBInstance();
  ShutdownSockCon = SockCon{};
  initLocks();
  pthread_mutex_lock(&cleanerLock);
  cleanerStop = false;
  if (!cleanerRunning) cleanerRunning = ThreadCreate(ConManageCleaners, nullptr) == 0;
  pthread_mutex_unlock(&cleanerLock);
  TRACE_OUT("ConInitConnection() End:");
}

void ConEndConnections() {
  pthread_mutex_lock(&cleanerLock);
  cleanerStop = true;
  pthread_cond_broadcast(&cleanerWake);
  for (int i = 0; i < 10 && cleanerRunning; ++i) cleanerWait(1);
  pthread_mutex_unlock(&cleanerLock);
  if (!ConLocksReady) return;
  for (int i = 0; i < 1000 && threadsRunning > 0; ++i) {
    ConListLock();
    for (llLink* l = ConHead; l; l = l->Next) {
      Con* c = reinterpret_cast<Con*>(l);
      if (c->ThreadActive && c->Sock.Socket >= 0) shutdown(c->Sock.Socket, SHUT_RDWR);
    }
    ConListUnlock();
    usleep(10 * 1000);
  }
  SessFreeAll();
  QueryFreeAll();
  StFreeAll();
  MUTEX_LOCK(&ConAddMutex);
  ConListLock();
  for (llLink* l = ConHead; l;) {
    Con* c = reinterpret_cast<Con*>(l);
    l = l->Next;
    if (!c->ThreadActive) freeRecord(c);
  }
  ConListUnlock();
  MUTEX_UNLOCK(&ConAddMutex);
}

Con* ConGetNew(int socket) {
  TRACE_IN("ConGetNew(Socket = %d) Start:", socket);
  auto* c = static_cast<Con*>(std::calloc(1, sizeof(Con)));
  if (!c) {
    TRACE_OUT("ConGetNew() End: pCon = (nil)");
    return nullptr;
  }
  initLocks();
  MutexCreate(&c->ConMutex);
  MUTEX_LOCK(&ConAddMutex);
  c->ConId = ++ConIdCounter;
  c->Sock.Socket = socket;
  c->CreationTime = SkarNow();
  c->LastActivityTime = c->CreationTime;
  c->ThreadActive = 1;
  c->Privilege = -1;
  ++threadsRunning;
  ConListLock();
  c->CancelKey = newCancelKey();
  if (ConTail)
    llInsertAfter(llOf(ConTail), llOf(c));
  else
    llAddLink(&ConHead, llOf(c));
  ConTail = c;
  ConListUnlock();
  MUTEX_UNLOCK(&ConAddMutex);
  TRACE_OUT("ConGetNew() End: pCon = %p", static_cast<void*>(c));
  return c;
}

void ConDiscard(Con* c) {
  ConMarkForFree(c);
  ConListLock();
  c->EndTime = SkarNow();
  SockCloseSock(&c->Sock);
  c->ThreadActive = 0;
  ConListUnlock();
  --threadsRunning;
}

void ConSetApiOnly() { ConApiOnly = 1; }
int ConApiOnlySet() { return ConApiOnly.load(); }

void ConSetClientInfo(Con* c, int mgmtPort, int nodeId, int nodeIdent) {
  c->ClientMgmtPort = mgmtPort;
  c->ClientNodeId = nodeId;
  c->ClientNodeIdent = nodeIdent;
}

void ConMarkForFree(Con* c) {
  c->pSess = nullptr;
  c->MarkedForFree = 1;
}

void ConRemoveThis(Con* c) { freeCredentials(c); }

int ConAttachDBInstance(Con* c, MsgCon* msg) {
  const char* db = msg->Command == 55 && msg->ClientMsgQv.pcString1 ? msg->ClientMsgQv.pcString1 : "";
  if (strcasecmp(db, cvt->DatabaseName) != 0) c->pDBInstance = DBInstanceGetDBInstance(c, db, msg);
  return 0;
}

int ConPreProcessConnection(Con* c) {
  TRACE_IN("ConPreProcessConnection(pCon = %p) Start:", static_cast<void*>(c));
  SockSetSockopt(&c->Sock);
  uint16_t port = 0;
  SockGetPeerInfo(c->ClientIP, c->ClientHostName, &port, &c->ClientAddr, c->Sock.Socket);
  c->ClientPort = port;
  uint8_t hello[kHello];
  if (SockReadPacket(&c->Sock, hello, kHello) != kHello) {
    TRACE_OUT("ConPreProcessConnection() End: rc = -1");
    return -1;
  }
  c->ClientComVersion = hello[0];
  c->ClientVersion[0] = hello[1];
  for (int i = 0; i < 4; ++i) {
    c->ClientVersion[1 + i] = hello[2 + 2 * i];
    c->ClientVersion[5 + i] = hello[3 + 2 * i];
  }
  const bool asksTls = hello[16] == 1;
  c->HelloFlag = (hello[17] >> 1) & 1;
  bool refuse = !(hello[0] >= 1 && hello[0] <= 3 && hello[14] == 1 && hello[15] == 1);

  uint8_t answer[kAnswer] = {};
  answer[0] = refuse ? 255 : hello[0];
  answer[1] = 2;
  const uint16_t version[4] = {8, 1, 3498, 0};
  for (int i = 0; i < 4; ++i) {
    answer[2 + 2 * i] = static_cast<uint8_t>(version[i]);
    answer[3 + 2 * i] = static_cast<uint8_t>(version[i] >> 8);
  }
  answer[10] = 0x20;
  answer[11] = 'L';
  answer[12] = 1;
  uint8_t features = 0x40;
  if (cvt->RunMode == RUNMODE_ODDB) features |= 0x01;
  if (hello[1] == 3 && (hello[2] | (hello[3] << 8)) >= 7) features |= 0x08;
  int size = kAnswer;
  if (!refuse) {
    if (SslEnabled) {
      features |= 0x20;
      if ((asksTls || cvt->SSLFeature || cvt->PCIFeature) && cvt->SslClientCtx) {
        c->IsSSL = 1;
        size = kHello;
        if (!(hello[13] & 0x20)) {
          LogWrite("O0501I Client connection refused. Server required SSL communication. Client does not support SSL.");
          refuse = true;
        }
      }
    } else if (asksTls) {
      LogWrite("O0500I Client connection refused. Client requested SSL communication. No support for SSL.");
      refuse = true;
    }
  }
  answer[13] = features;
  answer[14] = answer[15] = 1;
  answer[16] = c->IsSSL ? 1 : 0;
  answer[17] = 1;
  WdbGenSecToken(c->SecToken, WDB_TOKEN_LEN);
  if (size == kAnswer) std::memcpy(answer + kHello, c->SecToken, WDB_TOKEN_LEN);
  int rc = -1;
  if (SockWriteSock(&c->Sock, answer, size, 0) == size && !refuse) {
    if (!c->IsSSL) {
      rc = kHello;
    } else if (SockSecureServerSide(&c->Sock) == 0 &&
               SockWriteSock(&c->Sock, c->SecToken, WDB_TOKEN_LEN, 0) == WDB_TOKEN_LEN) {
      rc = kHello;
    }
  }
  TRACE_OUT("ConPreProcessConnection() End: rc = %d", rc);
  return rc;
}

void ConProcessConnection(void* arg) {
  Con* c = static_cast<Con*>(arg);
  char name[32];
  std::snprintf(name, sizeof name, "skcon-%d", c->ConId);
  ThreadName(name);
  TRACE_IN("ConProcessConnection(pCon = %p) Start:", arg);
  MsgCon* msg = nullptr;
  char* packet = nullptr;
  bool lastReadOk = false;  // the last read brought a message
  bool watchesMaster = false;
  Next next = Next::End;
  int command = 0;

  if (ConPreProcessConnection(c) < 0) {
    next = Next::Abnormal;
  } else {
    int n = SockReadCorData(&c->Sock, &packet, 0, 0, kBodyLimitBeforeLogin);
    msg = MsgConNew(c->ClientComVersion, 0);
    if (n <= 0 || !msg) {
      std::free(packet);
      packet = nullptr;
      next = Next::Abnormal;
    } else {
      lastReadOk = true;
      command = MsgConSetClientMsg(msg, reinterpret_cast<uint8_t*>(packet), n, 0);
      packet = nullptr;
      next = Next::Read;
    }
  }

  while (next == Next::Read) {
    if (command == kMsgMalformed) {
      lastReadOk = false;
      next = Next::Abnormal;
      break;
    }
    bool process = true;
    if (command == 9 || command == 56) {
      next = Next::Logout;
      break;
    }
    if (ConApiOnly && command != 101 && command != 102) {
      next = Next::End;
      break;
    }
    if (command == 6 || command == 55) {
      if (c->ClearLoginRefused && !c->IsSSL) {
        refuseClearLogin(msg);
        process = false;
      } else {
        freeCredentials(c);
        if (MsgConExtractUserPasswd(msg, &c->IsOSUser, &c->User, &c->User2, &c->Domain, &c->Extra, &c->Passwd,
                                    &c->PasswdLen, &c->Passwd2, &c->Passwd2Len, &c->NewPasswd, &c->NewPasswdLen,
                                    cvt->Connection, c->SecToken) != 0) {
          next = Next::Abnormal;
          break;
        }
        if (!c->pSess) c->pSess = SessGetNew(c);
        if (!c->pSess) {
          next = Next::Abnormal;
          break;
        }
        if (cvt->Status == STATUS_BLOCK) {
          while (cvt->Status == STATUS_BLOCK) SkarSleepMs(100);
          if (cvt->Status != STATUS_NORMAL) {
            next = Next::Abnormal;
            break;
          }
        }
      }
    } else if (command == 100) {
      int receipt = static_cast<int>(MsgConGetLong1(msg, 0));
      int query = MsgConGetInt1(msg, 0);
      SessCancelQuery(receipt, query, 1);
      next = Next::End;
      break;
    } else if (command == 101 || command == 102) {
      int result = c->ClientComVersion == 1 ? 1 : ConApiDispatch(ConApiOnly, c, msg);
      if (c->ClientMgmtPort > 0) watchesMaster = true;
      if (result != 0) {
        next = Next::End;
        break;
      }
      process = false;
    }

    if (process && command == 18 && msg->ServerErrorMsg) {
      uint8_t* kept = msg->ServerErrorMsg;
      int keptSize = msg->ServerErrorMsgSize;
      msg->ServerErrorMsg = nullptr;
      msg->ServerErrorMsgSize = 0;
      MsgConSetServerMsg(msg, kept, keptSize);
      MsgConReplaceRcp(msg, msg->ClientReceipt, 1);
      MsgClearErrorMsg(msg);
    } else if (process) {
      if (!c->pSess || SessProcessMsg(c->pSess, msg) != 0) {
        next = Next::Abnormal;
        break;
      }
    }

    if (msg->ServerMsgSize == 0) {
      std::fputs("ASSERT ServerMsgSize is zero in ConProcessConnection()\n", stderr);
      next = Next::Abnormal;
      break;
    }
    if (msg->ServerMsgSize == kMsgHdrSize)
      std::fputs("ASSERT ServerMsgSize is 10 bytes (header size) in ConProcessConnection()\n", stderr);
    int written;
    {
      MutexGuard g(&c->ConMutex);
      written = SockWriteSock(&c->Sock, msg->ServerMsg, msg->ServerMsgSize, 0);
    }
    if (written != msg->ServerMsgSize) {
      next = Next::Abnormal;
      break;
    }
    const int rc = msg->ServerReturnCode;
    if ((command == 6 || command == 55) && rc < 0) {
      next = Next::Abnormal;
      break;
    }
    if ((command == 23 || command == 101) && rc == 10040) {
      if (c->pDBInstance) {
        next = Next::End;
        break;
      }
      ShutdownSockCon = c->Sock;
      SetCvtStatusVersion(STATUS_PANIC, -1);
      SkarSleepMs(1000000);
      // The orderly end closes the kept socket: this thread gives it up.
      c->Sock.Socket = -1;
      c->Sock.pSSL = nullptr;
      next = Next::End;
      break;
    }

    MsgConClear(msg);
    const int32_t limit = c->pSess ? kBodyLimitAfterLogin : kBodyLimitBeforeLogin;
    int n;
    for (;;) {
      const bool timed = watchesMaster && !cvt->NoWatchDog;
      n = SockReadCorData(&c->Sock, &packet, timed ? 60 : 0, 0, limit);
      if (n == kMsgHdrSize) {  // a watch-dog between requests
        std::free(packet);
        packet = nullptr;
        continue;
      }
      if (n != 0 || !timed) break;
      std::free(packet);
      packet = nullptr;
      if (SkarApiCheckMaster(c->ClientAddr, c->ClientMgmtPort, c->ClientNodeId, c->ClientNodeIdent) != 0) {
        n = -1;
        break;
      }
    }
    if (n <= 0) {
      std::free(packet);
      packet = nullptr;
      lastReadOk = false;
      next = Next::Abnormal;
      break;
    }
    lastReadOk = true;
    command = MsgConSetClientMsg(msg, reinterpret_cast<uint8_t*>(packet), n, 0);
    packet = nullptr;
    c->LastActivityTime = SkarNow();
  }

  if (next == Next::Logout) {
    if (c->pSess)
      writeDisconnection(c, msg,
                         command == 56 ? "--Disconnecting authorization (%s) SQL Client Host %s(%s:%d)"
                                       : "--Disconnecting authorization (V3) (%s) SQL Client Host %s(%s:%d)");
    MsgCreateServerRetOk(msg, nullptr, nullptr);
    if (msg->ServerMsg) {
      MutexGuard g(&c->ConMutex);
      SockWriteSock(&c->Sock, msg->ServerMsg, msg->ServerMsgSize, 0);
    }
  } else if (next == Next::Abnormal && c->pSess) {
    c->EndedAbnormally = 1;
    if (!msg) msg = MsgConNew(c->ClientComVersion, 0);
    if (msg) {
      if (!lastReadOk && !msg->ServerErrorMsg) MsgCreateServerError(msg, 25);
      writeDisconnection(c, msg, "--Disconnected authorization (%s) SQL Client Host %s(%s:%d)");
    }
  }

  if (cvt->IsAgent) {
    LogWrite("OA003I The connection with Skarvel server is lost...");
    std::printf("OA003I The connection with Skarvel server is lost...\n");
    OddbForgetRequester(c);  // before its ports go back: they choose the next one
    KillChildProcesses(0);
    PortFreeAll(static_cast<int>(PortOwnerSelf()));
  }
  MsgConFreeThis(msg);
  std::free(packet);
  if (c->pSess) {
    Sess* s = c->pSess;
    SessEndSess(s);
  } else {
    ConMarkForFree(c);
  }
  if (c->pDBInstance) DBInstanceEndDBInstance(c);
  ConListLock();
  c->EndTime = SkarNow();
  SockCloseSock(&c->Sock);
  c->ThreadActive = 0;
  ConListUnlock();
  TRACE_OUT("ConProcessConnection() End:");
  --threadsRunning;
}

void ConCleaner() {
  if (!ConLocksReady) return;
  TRACE_IN("ConCleaner() Start:");
  const time_t now = SkarNow();
  ConListLock();
  for (llLink* l = ConHead; l && l != llOf(ConTail);) {
    Con* c = reinterpret_cast<Con*>(l);
    l = l->Next;
    if (garbage(c, now)) freeRecord(c);
  }
  ConListUnlock();
  MUTEX_LOCK(&ConAddMutex);
  ConListLock();
  if (ConTail && garbage(ConTail, now)) freeRecord(ConTail);
  ConListUnlock();
  MUTEX_UNLOCK(&ConAddMutex);
  TRACE_OUT("ConCleaner() End:");
}

void ConManageCleaners(void*) {
  ThreadName("skarvel-clean");
  pthread_mutex_lock(&cleanerLock);
  for (;;) {
    timespec from{}, at{};
    clock_gettime(CLOCK_MONOTONIC, &from);
    at = from;
    while (!cleanerStop && at.tv_sec - from.tv_sec < 60) {
      cleanerWait(60);
      clock_gettime(CLOCK_MONOTONIC, &at);
    }
    if (cleanerStop || !CvtAllocated || cvt->Status == STATUS_SHUTDOWN || cvt->Status == STATUS_PANIC) break;
    pthread_mutex_unlock(&cleanerLock);
    LogTrace(TRACE_DETAIL, "ConManageCleaners() Going in Cleaning loop\n");
    ConCleaner();
    SessCleaner();
    QueryCleaner();
    StCleaner();
    DBInstanceCleaner();
    pthread_mutex_lock(&cleanerLock);
  }
  LogTrace(TRACE_PROCESS, "ConManageCleaners Detected Shutdown will break\n");
  cleanerRunning = false;
  pthread_cond_broadcast(&cleanerWake);
  pthread_mutex_unlock(&cleanerLock);
}

int ConSkarApi(int apiOnly, Con* c, MsgCon* msg) {
  int rc = apidispatch(apiOnly, c, msg);
  return rc;
}

int ConClearLoginRefusedFor(const char* adapter) {
  if (clientIsLoopbackBound(adapter)) return 0;
  char value[64] = "";
  std::string section = std::string("Connection ") + cvt->Connection;
  ProfileGetString(section.c_str(), "AllowClearLogin", "", value, sizeof value, cvt->IniFile);
  return std::atoi(value) == 1 ? 0 : 1;
}
