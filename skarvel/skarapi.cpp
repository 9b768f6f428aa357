#include "skarvel/skarapi.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "skarvel/logger.h"
#include "skarvel/loginrelay.h"
#include "skarvel/mgtm.h"
#include "skarvel/msgcon.h"
#include "skarvel/oddb.h"
#include "skarvel/procmgmt.h"
#include "skarvel/skarsapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"
#include "skarvel/srvcfg.h"
#include "skarvel/strmsg.h"

namespace {

constexpr int32_t kReplyLimit = 268435456;
constexpr int kApiFailed = -1;

bool validEntry(int e) { return e >= 0 && e < kMaxAgentCons; }
bool entryOpen(int e) { return validEntry(e) && cvt->AgentCon[e].AgentInUse == e; }

void freeEntry(int e) {
  AgentCon& a = cvt->AgentCon[e];
  SockCloseSock(&a.AgentSock);
  MutexGuard hold(&a.AgentMutex);
  a.AgentInUse = -1;
}

// The tool's table goes with its last entry.
void freeToolTable() {
  if (!cvt || cvt->IsManager || cvt->IsAgent) return;
  for (const AgentCon& a : cvt->AgentCon)
    if (a.AgentInUse != -1) return;
  CvtFree();
}

// The 20-byte hello (`kind` 2 manager-agent, 3 a tool; `open` the
// SkarApiOpen form), its answer and the token (TLS started when asked).
bool hello(SockCon* con, int kind, bool open, char* token, int* swap) {
  uint8_t h[20] = {3, static_cast<uint8_t>(kind), 8, 0, 1, 0, 0xAA, 0x0D, 0, 0, 0x20, 0x4C, 1, 0, 1, 1, 0, 0, 0, 0};
  h[13] = static_cast<uint8_t>(open ? (SslEnabled ? 0x60 : 0x40) : (SslEnabled ? 0x20 : 0));
  h[17] = open ? 1 : 0;
  uint8_t answer[20];
  if (SockWriteSock(con, h, 20, 0) != 20 || SockReadPacket(con, answer, 20) != 20) return false;
  if (open && answer[15] == 2) return false;
  *swap = answer[11] != 0x4C ? 1 : 0;
  if (answer[16] == 1 && (!SslEnabled || SockSecureClientSide(con) != 0)) return false;
  if (SockReadPacket(con, token, 16) != 16) return false;
  token[16] = '\0';
  return true;
}

// The watch-dog: ten bytes 0xAA.
bool watchDog(const char* p) {
  for (int i = 0; i < 10; ++i)
    if (static_cast<uint8_t>(p[i]) != 0xAA) return false;
  return true;
}

// Marks a node stopped after its agent failed to answer: its connection
// is closed without a logout (which would wait for the silent agent again).
void nodeLost(int node) {
  Nodelst& n = cvt->Nodelst[node];
  LogWriteF("O0302W The remote agent on machine %s is not responding and will be marked as STOPPED.", n.NodeName);
  if (entryOpen(n.AgentLink)) freeEntry(n.AgentLink);  // the engines' stop then fails fast
  ProcStopNodeServers(node);
  n.NbSvr = 0;
  n.NodeState = NODE_STOP;
}

// The node whose agent entry is `entry`, or -1.
int nodeOf(int entry) {
  if (!validEntry(entry)) return -1;
  const int node = cvt->AgentCon[entry].AgentNodeId;
  return node > 0 && node < kMaxNodes ? node : -1;
}

// A call on an entry: the node's on-demand figures with it.
int agentCall(int entry, int function, StrMsg* args) {
  AgentCon& a = cvt->AgentCon[entry];
  return SkarApiCallAgent(&a.AgentSock, function, args, nodeOf(entry), entry, a.AgentSwap);
}

void addArgs(StrMsg*) {}
template <typename T, typename... Rest>
void addArgs(StrMsg* m, T first, Rest... rest) {
  if constexpr (std::is_convertible_v<T, const char*>)
    StrMsgAddString(m, first ? first : "");
  else
    StrMsgAddInt(m, static_cast<int32_t>(first));
  addArgs(m, rest...);
}

// A call with the arguments given: the result; `m` holds the answer.
template <typename... A>
int callWith(int entry, int function, StrMsg* m, A... args) {
  StrMsgInit(m);
  if (!entryOpen(entry)) return kApiFailed;
  StrMsgSetBufferEx(m, 0, nullptr, StrMsgDefaultVersion);
  addArgs(m, args...);
  return agentCall(entry, function, m);
}

// A call-back to a manager: a fresh connection, no login.
int callBack(uint32_t address, int mgmtPort, int function, StrMsg* args, int swap) {
  SockCon con;
  con.Socket = SockConnectAddr(address, static_cast<uint16_t>(mgmtPort));
  if (con.Socket < 0) {
    StrMsgFree(args);
    return kApiFailed;
  }
  char token[17];
  int peerSwap = 0;
  int rc = kApiFailed;
  if (hello(&con, 2, false, token, &peerSwap))
    rc = SkarApiCall(&con, function, args, nullptr, nullptr, 0, nullptr, -1, swap);
  else
    StrMsgFree(args);
  SockCloseSock(&con);
  return rc;
}

}  // namespace

std::string SkarApiAgentUser() {
  char pw[128];
  ApiAgentPassword(pw, sizeof pw);
  std::string user = std::string("SKARVELAGENT_") + pw + "_AGENT";
  explicit_bzero(pw, sizeof pw);
  return user;
}

int SkarApiCall(SockCon* con, int function, StrMsg* args, StrMsg* data2Answer, const void* data2, int data2Size,
                const char* string1, int entry, int swap) {
  AgentCon* a = validEntry(entry) ? &cvt->AgentCon[entry] : nullptr;
  if (a) MUTEX_LOCK(&a->AgentMutex);
  MsgCon* c = MsgConNew(3, swap);
  int result = kApiFailed;
  if (c && MsgCreateClientApi(c, function, StrMsgGetBuffer(args), StrMsgGetLength(args), data2, data2Size, string1) &&
      SockWriteSock(con, c->ClientMsg, c->ClientMsgSize, swap) == c->ClientMsgSize) {
    const int timeout = cvt->NoWatchDog ? 0 : 10;
    bool echoFailed = false;
    char* packet = nullptr;
    int n;
    for (;;) {
      std::free(packet);
      packet = nullptr;
      n = SockReadCorData(con, &packet, timeout, swap, kReplyLimit);
      if (n != kMsgHdrSize || !packet || !watchDog(packet)) break;
      if (SockWriteSock(con, packet, kMsgHdrSize, 0) != kMsgHdrSize) echoFailed = true;
    }
    if (!echoFailed && n > 100 && packet) {
      MsgConSetServerMsg(c, reinterpret_cast<uint8_t*>(packet), n);
      packet = nullptr;
      result = static_cast<int16_t>(c->ServerReturnCode);
      if (function == 1011 && result < 0) result = kApiFailed;
    }
    std::free(packet);
  }
  StrMsgFree(args);
  if (result == -9999) {
    std::fprintf(stderr, "Error passing args to the remote function call (Skarapi) Fnct:%d\n", function);
  } else if (result != kApiFailed && c) {
    int size = 0;
    if (void* d1 = MsgConGetData1(c, &size, 1); d1 && size > 0) StrMsgSetBuffer(args, size, d1);
    if (data2Answer)
      if (void* d2 = MsgConGetData2(c, &size, 1); d2 && size > 0) StrMsgSetBuffer(data2Answer, size, d2);
  }
  MsgConFreeThis(c);
  if (a) MUTEX_UNLOCK(&a->AgentMutex);
  return result;
}

int SkarApiCallAgent(SockCon* con, int function, StrMsg* args, int node, int entry, int swap) {
  StrMsg sent, answer;
  StrMsgInit(&sent);
  StrMsgInit(&answer);
  StrMsgSetBufferEx(&sent, 0, nullptr, StrMsgDefaultVersion);
  if (cvt->RunMode == RUNMODE_ODDB)
    DBInstanceSerialiseList(&sent, function == 1013);
  else
    StrMsgAddInt(&sent, 0);
  const int result = SkarApiCall(con, function, args, &answer, StrMsgGetBuffer(&sent), StrMsgGetLength(&sent), nullptr,
                                 entry, swap);
  StrMsgFree(&sent);
  if (node > 0 && node < kMaxNodes && result >= 0 && StrMsgIsValid(&answer) &&
      !std::strcmp(StrMsgGetString(&answer), kAgentMarker)) {
    int f[6];
    for (int& v : f) v = StrMsgGetInt(&answer);
    Nodelst& n = cvt->Nodelst[node];
    AgentCon* a = validEntry(entry) ? &cvt->AgentCon[entry] : nullptr;
    if (a) MUTEX_LOCK(&a->AgentMutex);
    n.OddbGroupsOn = f[0];
    n.NbOddb = f[1];
    n.ODDBMaxServer = f[2];
    n.OddbCacheUsed = f[3];
    n.ODDBMaxCache = f[4];
    const double busy = n.ODDBMaxServer ? static_cast<double>(n.NbOddb) / n.ODDBMaxServer : n.NbOddb;
    const bool changed = busy != n.Busyness || f[5] != n.IsAvail;
    if (changed) {
      n.Busyness = busy;
      n.IsAvail = f[5];
    }
    if (a) MUTEX_UNLOCK(&a->AgentMutex);
    if (changed && f[5] == 0) OddbSignalWait();
  }
  StrMsgFree(&answer);
  return result;
}

int SkarApiOpen(const char* name, const char* user, const char* login, const char* password, int* privilege,
                const char* key, bool* answered) {
  *privilege = -1;
  if (answered) *answered = false;
  const bool agent = user && SkarApiAgentUser() == user;
  std::string host;
  int port = 0, node = 0;
  if (agent) {
    if (!CvtAllocated || !cvt) return -1;
    for (int n = 1; n < kMaxNodes && cvt->Nodelst[n].NodeId != -1 && !node; ++n)
      if (!strcasecmp(cvt->Nodelst[n].NodeName, name)) node = n;
    if (!node) return -1;
    host = cvt->Nodelst[node].Host;
    port = cvt->Nodelst[node].Port;
  } else {
    unsigned p = 0;
    char h[256] = "";
    if (!GetConnectionItem(name, "PORT:%u", &p) || p == 0 || p > 65535) {
      std::fputs("The parameter PORT is not found.\n", stderr);
      return -1;
    }
    if (!GetConnectionItem(name, "HOST:%s", h) || !h[0]) {
      std::fputs("The parameter HOST is not found.\n", stderr);
      return -1;
    }
    port = static_cast<int>(p);
    host = h;
    if (!CvtAllocated || !cvt) {
      if (CvtAlloc() != 0) return -1;
      cvt->IsManager = 0;
      cvt->IsApiClient = 1;
      cvt->NoWatchDog = 1;  // a tool waits for its reply
      SockInitSSL();
    }
  }
  int e = -1;
  for (int i = 0; i < kMaxAgentCons && e == -1; ++i) {
    AgentCon& a = cvt->AgentCon[i];
    MutexGuard hold(&a.AgentMutex);
    if (a.AgentInUse == -1) {
      a.AgentInUse = i;
      e = i;
    }
  }
  if (e == -1) {
    freeToolTable();
    return -1;
  }
  AgentCon& a = cvt->AgentCon[e];
  a.AgentNodeId = node;
  a.AgentSock.Socket = SockConnect(host.c_str(), static_cast<uint16_t>(port));
  char token[17];
  if (a.AgentSock.Socket < 0 || !hello(&a.AgentSock, agent ? 2 : 3, true, token, &a.AgentSwap)) {
    freeEntry(e);
    freeToolTable();
    return -1;
  }
  StrMsg args;
  StrMsgInit(&args);
  StrMsgSetBufferEx(&args, 0, nullptr, StrMsgDefaultVersion);
  StrMsgAddString(&args, login ? login : "");
  if (cvt->IsManager) {
    StrMsgAddInt(&args, cvt->MgmtPort);
    StrMsgAddInt(&args, node);
    StrMsgAddInt(&args, node ? ++cvt->Nodelst[node].NodeIdentity : 0);
    StrMsgAddString(&args, cvt->ODDBPriorityGroup);
  }
  uint8_t block[kLoginBlock];
  const int n = MsgConEncryptBlock(block, 3, a.AgentSwap, password ? password : "", key ? key : agent ? "SKARVELAGENT" : name,
                                   token, 1);
  StrMsg data2;
  StrMsgInit(&data2);
  int rc = n == kLoginBlock ? SkarApiCall(&a.AgentSock, 1001, &args, &data2, block, kLoginBlock, user, e, a.AgentSwap)
                            : kApiFailed;
  explicit_bzero(block, sizeof block);
  if (rc != kApiFailed) {
    if (answered) *answered = true;
    *privilege = StrMsgGetInt(&args);
    // A refusal is read before an agent's answer becomes its optimizer flag.
    if (*privilege == -1 || *privilege == -2)
      rc = kApiFailed;
    else if (agent)
      *privilege = StrMsgGetInt(&args) == 1 ? 1 : 0;
  }
  if (rc != kApiFailed && node && StrMsgIsValid(&data2)) {
    const char* banner = StrMsgGetString(&data2);
    if (banner[0]) {
      std::free(cvt->Nodelst[node].AgentBanner);
      cvt->Nodelst[node].AgentBanner = strdup(banner);
    }
  }
  StrMsgFree(&args);
  StrMsgFree(&data2);
  if (rc == kApiFailed) {
    freeEntry(e);
    freeToolTable();
    return -1;
  }
  return e;
}

void SkarApiDrop(int entry) {
  if (!CvtAllocated || !cvt || !entryOpen(entry)) return;
  freeEntry(entry);
  freeToolTable();
}

void SkarApiClose(int entry) {
  if (!CvtAllocated || !cvt || !entryOpen(entry)) return;
  AgentCon& a = cvt->AgentCon[entry];
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
  SkarApiCall(&a.AgentSock, 1002, &m, nullptr, nullptr, 0, nullptr, entry, a.AgentSwap);
  StrMsgFree(&m);
  freeEntry(entry);
  freeToolTable();
}

int SkarApiStartServer(int entry, const char* parameters, const char* commandLine, const char* databasePath,
                       int* processId, int mgmtPort, int slot, uint32_t* result) {
  *result = 0x80000000u;
  *processId = 0;
  const int node = nodeOf(entry);
  int handle = 0;
  StrMsg m;
  int rc = kApiFailed;
  if (entryOpen(entry)) rc = callWith(entry, 1003, &m, parameters, commandLine, databasePath, mgmtPort, slot);
  else StrMsgInit(&m);
  if (rc == kApiFailed) {
    StrMsgFree(&m);
    if (node > 0) nodeLost(node);
    return 0;
  }
  handle = StrMsgGetInt(&m);
  *processId = StrMsgGetInt(&m);
  *result = static_cast<uint32_t>(StrMsgGetInt(&m));
  StrMsgFree(&m);
  return handle;
}

int SkarApiReservePort(int entry, int count, int cacheUsed, int cache) {
  StrMsg m;
  int rc = callWith(entry, 1013, &m, count, cacheUsed, cache);
  if (rc != kApiFailed) rc = StrMsgGetInt(&m);
  StrMsgFree(&m);
  return rc;
}

int SkarApiGetPort(int entry) {
  StrMsg m;
  int rc = callWith(entry, 1004, &m);
  if (rc != kApiFailed) rc = StrMsgGetInt(&m) & 0xFFFF;
  StrMsgFree(&m);
  return rc;
}

int SkarApiSetPriorityGroup(int entry, const char* group) {
  StrMsg m;
  int rc = callWith(entry, 1012, &m, group);
  if (rc != kApiFailed) rc = StrMsgGetInt(&m) & 0xFFFF;
  StrMsgFree(&m);
  return rc;
}

void SkarApiFreePort(int entry, int port) {
  StrMsg m;
  callWith(entry, 1011, &m, port);
  StrMsgFree(&m);
}

int SkarApiKillServer(int entry, int hProcess, int processId) {
  StrMsg m;
  const int rc = callWith(entry, 1008, &m, hProcess, processId);
  StrMsgFree(&m);
  return rc;
}

int SkarApiFileExists(int entry, const char* folder, const char* file) {
  StrMsg m;
  const int rc = callWith(entry, 350, &m, folder, file);
  StrMsgFree(&m);
  return rc;
}

int SkarApiPing(int entry) {
  const int node = nodeOf(entry);
  if (!entryOpen(entry)) {
    if (node > 0 && cvt->Nodelst[node].NodeState == NODE_CONNECT) nodeLost(node);
    return kApiFailed;
  }
  StrMsg m;
  const int rc = callWith(entry, 1006, &m, node, node > 0 ? cvt->Nodelst[node].NodeIdentity : 0);
  StrMsgFree(&m);
  if (rc == kApiFailed && node > 0) nodeLost(node);
  return rc;
}

int SkarApiSqlOptimizer(const char* text, char** rewritten, char** message) {
  *rewritten = *message = nullptr;
  const int node = cvt->SqlOptimizerNodeId;
  auto lost = [node] {
    Nodelst& n = cvt->Nodelst[node];
    if (entryOpen(n.AgentLink)) freeEntry(n.AgentLink);
    LogWriteF("O0302W The remote agent on machine %s is not responding and will be marked as STOPPED.", n.NodeName);
    n.IsSqlOptimizer = 0;
    n.NodeState = NODE_STOP;
    cvt->SqlOptimizerNodeId = 0;
    return -1;
  };
  if (node <= 0 || node >= kMaxNodes) return -1;
  Nodelst& n = cvt->Nodelst[node];
  if (!n.IsSqlOptimizer || !entryOpen(n.AgentLink)) return n.NodeState == NODE_CONNECT ? lost() : -1;
  MutexGuard hold(&cvt->SqlOptimizerMutex);
  StrMsg m;
  int rc = callWith(n.AgentLink, 1010, &m, text);
  if (rc == kApiFailed) {
    StrMsgFree(&m);
    return lost();
  }
  rc = StrMsgGetInt(&m);
  *rewritten = strdup(StrMsgGetString(&m));
  *message = strdup(StrMsgGetString(&m));
  StrMsgFree(&m);
  return rc;
}

void SkarApiReportEnd(uint32_t address, int mgmtPort, int slot, const char* text, int started) {
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
  addArgs(&m, slot, text ? static_cast<int>(std::strlen(text)) : 0, text, started);
  callBack(address, mgmtPort, 1005, &m, 0);
  StrMsgFree(&m);
}

int SkarApiCheckMaster(uint32_t address, int port, int nodeId, int nodeIdent, int swap) {
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, StrMsgDefaultVersion);
  addArgs(&m, nodeId, nodeIdent, 1007);
  const int rc = callBack(address, port, 1007, &m, swap);
  StrMsgFree(&m);
  return rc;
}

// ---------------------------------------------------------------- the manager's side of its agents

int MgtmNodeConnect(int node) {
  if (node < 0 || node >= kMaxNodes) return -1;
  Nodelst& n = cvt->Nodelst[node];
  if (n.NodeId == -1 || n.NodeState != NODE_STOP) return -1;
  char pw[128];
  ApiAgentPassword(pw, sizeof pw);
  int privilege = -1;
  const int e = SkarApiOpen(n.NodeName, SkarApiAgentUser().c_str(), pw, pw, &privilege);
  explicit_bzero(pw, sizeof pw);
  if (e < 0) {
    if (cvt->SqlOptimizerNodeId == node) cvt->SqlOptimizerNodeId = 0;
    n.IsSqlOptimizer = 0;
    n.NodeState = NODE_STOP;
    return -1;
  }
  n.IsSqlOptimizer = privilege == 1 ? 1 : 0;
  if (n.IsSqlOptimizer) cvt->SqlOptimizerNodeId = node;
  n.IsAvail = 1;
  n.Busyness = 0;
  SkarApiSetPriorityGroup(e, cvt->ODDBPriorityGroup);
  n.NodeState = NODE_CONNECT;
  n.AgentLink = e;
  n.CommLost = 0;
  return 0;
}

void MgtmCheckAgents() {
  if (cvt->Nodelst[1].NodeId == -1) return;
  for (int node = 1; node < kMaxNodes && cvt->Nodelst[node].NodeId != -1; ++node) {
    Nodelst& n = cvt->Nodelst[node];
    if (n.NodeState == NODE_STOP) {
      if (MgtmNodeConnect(node) != 0) continue;
      LogWriteF("O0303W The remote agent on machine %s is now responding and will be restarted.", n.NodeName);
      for (Svrlst& s : cvt->Svrlst) {
        if (s.Svr_Id == -1) break;
        if (s.NodeId != node || s.StopOnRefresh) continue;
        const int port = ProcGetPort(node);
        MutexGuard hold(&s.SvrMutex);
        if (port > 0) s.Port = static_cast<uint16_t>(port);
        s.Svr_Version = -1;
        s.Svr_Status = SVR_REFRESH;
      }
      SetCvtStatus(STATUS_REFRESH);
    } else if (!n.IsSqlOptimizer) {
      MutexGuard hold(&cvt->SvrlstMutex);
      if (!cvt->NoWatchDog) SkarApiPing(n.AgentLink);
      n.CommLost = 0;
    }
  }
}
