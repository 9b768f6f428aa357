#include "skarvel/skarsapi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/loginrelay.h"
#include "skarvel/mgtm.h"
#include "skarvel/sockethelper.h"
#include "skarvel/msgcon.h"
#include "skarvel/oddb.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"
#include "skarvel/startup.h"
#include "skarvel/strmsg.h"

namespace {

constexpr int kBadArgument = -9999;

enum Need { kLogin, kAny, kAdmin };

// One request in work: the request record becomes the answer.
struct Call {
  Con* c;
  MsgCon* msg;
  StrMsg* req;
  int version;
  int fn;
  int apiOnly;
};

int arg(Call& k) { return StrMsgGetInt(k.req); }
std::string text(Call& k) { return StrMsgGetString(k.req); }
// The arguments read: the record becomes the (empty) answer.
void answerEmpty(Call& k) { StrMsgFree(k.req); }
// [value], the result being the characters of its text.
int answerInt(Call& k, int value) {
  StrMsgFree(k.req);
  return StrMsgAddInt(k.req, value);
}
// The answer started as a message of the caller's version.
void answerStart(Call& k) {
  StrMsgFree(k.req);
  StrMsgSetBufferEx(k.req, 0, nullptr, k.version);
}

bool inRange(int v, int hi) { return v >= 0 && v <= hi; }

std::string upper(const std::string& s, size_t max) {
  std::string out;
  for (char c : s) {
    if (out.size() >= max) break;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

void freeText(char** p) { LoginFreeSecret(p); }

// The agent credentials match the login's user and password.
bool agentCredentials(const char* user, const char* passwd) {
  char pw[128];
  ApiAgentPassword(pw, sizeof pw);
  const bool ok = user && passwd && !std::strcmp(user, pw) && !std::strcmp(passwd, pw);
  explicit_bzero(pw, sizeof pw);
  return ok;
}

// The password of the login's scrambled block, under `key`.
char* loginPassword(Call& k, const char* key) {
  char *passwd = nullptr, *second = nullptr, *fresh = nullptr;
  int len = 0, secondLen = 0, freshLen = 0;
  const int rc = MsgConExtractUserPasswd(k.msg, nullptr, nullptr, nullptr, nullptr, nullptr, &passwd, &len, &second,
                                         &secondLen, &fresh, &freshLen, key, k.c->SecToken);
  LoginFreeSecret(&second);
  LoginFreeSecret(&fresh);
  if (rc != 0) LoginFreeSecret(&passwd);
  return passwd;
}

// ---------------------------------------------------------------- login

int apiLogin(Call& k, int* mgmtPort, int* nodeId, int* nodeIdent) {
  Con* c = k.c;
  int result = -1;
  const std::string user = text(k);
  if (k.version < 5) {
    result = cvt->SecurityLevel != 0 ? -1 : 2;
    text(k);
  }
  *mgmtPort = arg(k);
  *nodeId = arg(k);
  *nodeIdent = arg(k);
  LoginFreeSecret(&c->User);
  c->User = strdup(user.c_str());
  if (k.version >= 5) {
    const char* s1 = k.msg->ClientMsgQv.pcString1;
    std::free(c->LoginDatabase);
    c->LoginDatabase = strdup(s1 && *s1 ? s1 : cvt->DatabaseName);
  }
  if (*mgmtPort != -1) {
    // A manager logs in as to a node agent.
    char* passwd = loginPassword(k, "SKARVELAGENT");
    result = agentCredentials(c->User, passwd) ? 2 : -1;
    freeText(&passwd);
  } else if (k.version >= 5) {
    char* passwd = loginPassword(k, cvt->Connection);
    if (cvt->Status == STATUS_BLOCK || !VersionKnown) {
      // No engine can check a password yet: status reading only, unless
      // the agent credentials are given.
      result = agentCredentials(c->User, passwd) ? 2 : 0;
      freeText(&passwd);
    } else {
      LoginFreeSecret(&c->Passwd);
      c->Passwd = passwd;
      c->PasswdLen = passwd ? static_cast<int>(std::strlen(passwd)) : 0;
      result = ApiGetPrivilege(c);
    }
  }
  StrMsgFree(k.req);
  StrMsgAddInt(k.req, result);
  StrMsgAddInt(k.req, 0);
  return result;
}

// ---------------------------------------------------------------- handlers

using Handler = int (*)(Call&);
struct Fn {
  int number;
  Need need;
  Handler run;
};


int fnShutdown(Call& k) {
  const int status = arg(k);
  answerEmpty(k);
  const int rc = MgtmShutdown(status, k.c->LoginDatabase ? k.c->LoginDatabase : cvt->DatabaseName);
  return rc;
}

int fnSetStatus(Call& k) {
  const int status = arg(k);
  answerEmpty(k);
  if (status != STATUS_NORMAL && status != STATUS_QUIESCE && status != STATUS_BLOCK && status != STATUS_SINGLE)
    return -1;
  cvt->Status = status;
  return status;
}

int fnTraceBits(Call& k) {
  const int bits = arg(k);
  answerEmpty(k);
  if (!inRange(bits, 255)) return -1;
  if (k.fn == 7)
    cvt->TraceLevel |= bits;
  else
    cvt->TraceLevel &= ~bits;
  return cvt->TraceLevel;
}

int fnSetStatType(Call& k) {
  const int type = arg(k);
  answerEmpty(k);
  if (!inRange(type, 3)) return kBadArgument;
  cvt->StatType = type;
  return type;
}

// A positive code: the status tools print a report only then.
int fnFullStatus(Call& k) {
  int selector = arg(k);
  if (selector == -1) selector = 1;
  answerStart(k);
  MgtmSerialiseAll(k.version, selector, k.c, k.req);
  return 1;
}

int fnRefresh(Call& k) {
  const int version = arg(k);
  answerEmpty(k);
  return MgtmRefresh(version);
}

int fnRollLog(Call& k) {
  const std::string kinds = text(k);
  StrMsgFree(k.req);
  return ApiRollLog(kinds.c_str(), k.req);
}

// Node functions: the node read and checked first.
template <int (*Act)(Call&, int)>
int onNode(Call& k) {
  const int node = arg(k);
  if (!inRange(node, kMaxNodes - 1)) {
    answerEmpty(k);
    return kBadArgument;
  }
  return Act(k, node);
}
template <int (*Act)(Call&, int)>
int onClass(Call& k) {
  const int cls = arg(k);
  if (!inRange(cls, kMaxClasses - 1)) {
    answerEmpty(k);
    return kBadArgument;
  }
  return Act(k, cls);
}
template <int (*Act)(Call&, int)>
int onSlot(Call& k) {  // subclasses and server slots alike
  const int n = arg(k);
  if (!inRange(n, kMaxServers - 1)) {
    answerEmpty(k);
    return kBadArgument;
  }
  return Act(k, n);
}

int nodeDefined(Call& k, int n) {
  answerEmpty(k);
  return cvt->Nodelst[n].NodeId != -1 ? 1 : 0;
}
int nodeUnsupported(Call& k, int) {
  answerEmpty(k);
  return -1;
}
int nodeConnect(Call& k, int n) {
  answerEmpty(k);
  return MgtmNodeConnect(n);
}
int nodeDisconnect(Call& k, int n) {
  answerEmpty(k);
  return MgtmNodeDisconnect(n);
}
int nodeConnectUnlessInUse(Call& k, int n) {
  answerEmpty(k);
  if (cvt->Nodelst[n].NbSvr != 0 || cvt->Nodelst[n].NodeState != NODE_STOP) return -2;
  return MgtmNodeConnect(n) == 0 ? 0 : -3;
}
int nodeStopServers(Call& k, int n) {
  answerEmpty(k);
  return ProcStopNodeServers(n);
}
int nodeState(Call& k, int n) { return answerInt(k, cvt->Nodelst[n].NodeState); }
int nodeSetState(Call& k, int n) {
  const int state = arg(k);
  answerEmpty(k);
  return MgtmSetNodeState(n, state);
}
int nodeStatType(Call& k, int n) { return answerInt(k, cvt->Nodelst[n].StatType); }
int nodeSetStatType(Call& k, int n) {
  const int type = arg(k);
  answerEmpty(k);
  if (!inRange(type, 8)) return -1;
  return cvt->Nodelst[n].StatType = type;
}
int nodeRecord(Call& k, int n) {
  StrMsgFree(k.req);
  MgtmSerialiseNode(k.version, n, k.req);
  return 0;
}
int nodeQuiesced(Call& k, int n) {
  answerEmpty(k);
  return cvt->Nodelst[n].NodeState == NODE_QUIESCE ? -2 : -1;
}

int classInUse(Call& k, int n) {
  answerEmpty(k);
  return cvt->Classlst[n].NbSvr != 0 || cvt->Classlst[n].ClassState != 0 ? -2 : -1;
}
int classState(Call& k, int n) { return answerInt(k, cvt->Classlst[n].ClassState); }
int classSetState(Call& k, int n) {
  const int state = arg(k);
  answerEmpty(k);
  return MgtmSetClassState(n, state);
}
int classStatType(Call& k, int n) { return answerInt(k, cvt->Classlst[n].StatType); }
int classSetStatType(Call& k, int n) {
  const int type = arg(k);
  answerEmpty(k);
  if (!inRange(type, 64)) return -2;
  return cvt->Classlst[n].StatType = type;
}
int classRecord(Call& k, int n) {
  StrMsgFree(k.req);
  MgtmSerialiseClass(k.version, n, k.req);
  return 0;
}

int subInUse(Call& k, int n) {
  answerEmpty(k);
  return cvt->SubClasslst[n].NbSvr != 0 || cvt->SubClasslst[n].SubClassState != 0 ? -2 : -1;
}
int subState(Call& k, int n) { return answerInt(k, cvt->SubClasslst[n].SubClassState); }
int subSetState(Call& k, int n) {
  const int state = arg(k);
  answerEmpty(k);
  return MgtmSetSubClassState(n, state);
}
int subStatType(Call& k, int n) { return answerInt(k, cvt->SubClasslst[n].StatType); }
int subSetStatType(Call& k, int n) {
  const int type = arg(k);
  answerEmpty(k);
  if (!inRange(type, 64)) return -2;
  return cvt->SubClasslst[n].StatType = type;
}
int subRecord(Call& k, int n) {
  StrMsgFree(k.req);
  MgtmSerialiseSubClass(k.version, n, k.req);
  return 0;
}
int subUnsupportedAnswer(Call& k, int) {
  answerInt(k, -1);
  return 0;
}

int fnSetSubClass(Call& k) {
  const std::string name = text(k);
  const int cache = arg(k);
  const int engines = arg(k);
  int cacheChange = 0, engineChange = 0;
  if (k.version >= 5) {
    cacheChange = arg(k);
    engineChange = arg(k);
    if (cacheChange == -1 && engineChange == -1) cacheChange = engineChange = 0;  // absent fields
  }
  answerEmpty(k);
  return MgtmSetSubClass(name.c_str(), engines, cache, cacheChange, engineChange);
}

int slotRemove(Call& k, int n) {
  answerEmpty(k);
  const int st = cvt->Svrlst[n].Svr_Status;
  if (st == -1 || st == SVR_STOP) return -2;
  return ProcRemoveServer(n);
}
int slotStatus(Call& k, int n) { return answerInt(k, cvt->Svrlst[n].Svr_Status); }
int slotSetStatus(Call& k, int n) {
  const int status = arg(k);
  answerEmpty(k);
  return MgtmSetServerStatus(n, status);
}
int slotStatType(Call& k, int n) { return answerInt(k, cvt->Svrlst[n].StatType); }
int slotSetStatType(Call& k, int n) {
  const int type = arg(k);
  answerEmpty(k);
  return cvt->Svrlst[n].StatType = type;
}
int slotRecord(Call& k, int n) {
  int selector = arg(k);
  if (selector == -1) selector = 1;
  answerStart(k);
  MgtmSerialiseServer(k.version, n, selector, k.req);
  return 0;
}

int fnServers(Call& k) {
  int selector = arg(k);
  if (selector == -1) selector = 1;
  StrMsgFree(k.req);
  MgtmSerialiseServers(k.version, selector, k.req);
  return 0;
}

int fnSessions(Call& k) {
  const int first = arg(k), last = arg(k);
  answerStart(k);
  // The count: skarkill reads a code below 1 as "session not found".
  return SessSerialiseMsg(k.version, k.req, k.c, first, last);
}

int fnKillStatement(Call& k) {
  const int id = arg(k);
  answerEmpty(k);
  if (id < 0 || static_cast<uint32_t>(id) >= StGetNextStatementId()) return 9999;
  return SessKillStatement(static_cast<uint32_t>(id), k.c);
}

int fnStatements(Call& k) {
  const int session = arg(k), first = arg(k), last = arg(k);
  int mask = arg(k), pending = arg(k);
  if (mask == -1) mask = 7;
  if (pending == -1) pending = 0;
  answerStart(k);
  StSerialiseMsg(k.version, k.req, session, k.c, static_cast<uint32_t>(first), static_cast<uint32_t>(last), mask,
                 pending);
  return 0;
}

int fnOddbList(Call& k) {
  answerStart(k);
  return DBInstanceListODDB(k.req);
}

int fnFileExists(Call& k) {
  const std::string folder = text(k), name = text(k);
  answerEmpty(k);
  const std::string path = folder.empty() ? name : folder + "/" + name;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return 1;
  std::fprintf(stderr, "Unable to open file %s\n", path.c_str());
  return -1;
}

int fnStartServer(Call& k) {
  const std::string parameters = text(k).substr(0, 2047), command = text(k).substr(0, 2047),
                    folder = text(k).substr(0, 2047);
  const int mgmtPort = arg(k), slot = arg(k);
  StrMsgFree(k.req);
  if (folder.empty())
    LogWriteF("skarvel provided an empty database: \"%s\" - %s", MaskEngineSecrets(parameters).c_str(),
              MaskEngineSecrets(command).c_str());
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  uint32_t address = 0;
  if (getpeername(k.c->Sock.Socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0) address = peer.sin_addr.s_addr;
  int processId = 0;
  uint32_t word = 0x80000000u;
  const int handle = StartServerProcess(parameters.c_str(), command.c_str(), folder.c_str(), &processId, mgmtPort, slot,
                                        address, &word);
  StrMsgAddInt(k.req, handle);
  StrMsgAddInt(k.req, processId);
  StrMsgAddInt(k.req, static_cast<int32_t>(word));
  return handle > 0 ? 1 : 0;
}

int fnReservePort(Call& k) {
  StrMsgFree(k.req);
  const int port = PortReserve(PortOwnerSelf(), cvt->Port + 1);
  StrMsgAddInt(k.req, port);
  return 0;
}

// The IPv4 address (network order) of a node's host, 0 when unknown.
uint32_t nodeAddress(int node) {
  if (node < 0 || node >= kMaxNodes) return 0;
  const char* host = cvt->Nodelst[node].Host;
  in_addr a{};
  if (inet_pton(AF_INET, host, &a) == 1) return a.s_addr;
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0;
  const uint32_t out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return out;
}

int fnEngineEnded(Call& k) {
  const int slot = arg(k), length = arg(k);
  const std::string output = text(k);
  const int restart = arg(k);
  answerEmpty(k);
  if (!inRange(slot, kMaxServers - 1) || cvt->Svrlst[slot].Svr_Id == -1) return -1;
  // Only the agent of the slot's node reports its engines' ends (node 0's
  // from this machine).
  const int node = cvt->Svrlst[slot].NodeId;
  const bool fromNode = k.c->ClientAddr == nodeAddress(node) || (node == 0 && k.c->ClientAddr == htonl(INADDR_LOOPBACK));
  if (!fromNode) return -1;
  const int n = length < 0 ? 0 : length > static_cast<int>(output.size()) ? static_cast<int>(output.size()) : length;
  ReportServerTermination(output.c_str(), n, slot);
  if (restart == 1) RESTARTCORVANED(slot);
  return 0;
}

int fnPing(Call& k) {
  const int node = arg(k), ident = arg(k);
  int result = -3;
  if (!inRange(node, kMaxNodes - 1))
    result = kBadArgument;
  else if (node == k.c->ClientNodeId && ident == k.c->ClientNodeIdent)
    result = 0;
  answerInt(k, result);
  return result;
}

int fnCheckMaster(Call& k) {
  const int node = arg(k), ident = arg(k);
  int result = -3;
  if (!inRange(node, kMaxNodes - 1))
    result = kBadArgument;
  else if (cvt->Nodelst[node].NodeState == NODE_CONNECT && cvt->Nodelst[node].NodeIdentity == ident)
    result = 0;
  answerInt(k, result);
  return result;
}

int fnKillProcess(Call& k) {
  const int handle = arg(k), pid = arg(k);
  answerEmpty(k);
  if (RemoveKilledItem(handle)) api_dokill(handle, pid, 0);
  return 0;
}

int fnOptimizer(Call& k) {
  StrMsgFree(k.req);
  StrMsgAddInt(k.req, 0);
  StrMsgAddString(k.req, "");
  StrMsgAddString(k.req, "");
  return 0;
}

int fnFreePort(Call& k) {
  const int port = arg(k);
  answerEmpty(k);
  PortFree(port);
  return 0;
}

int fnPriorityGroup(Call& k) {
  const std::string name = text(k);
  answerEmpty(k);
  k.c->PriorityGroup = 0;
  if (!cvt->OddbPriorityMode || name.empty() || !cvt->ODDBPriorityGroup[0]) return 1;
  int position = 0;
  std::string list = cvt->ODDBPriorityGroup;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find_first_of(", ", at);
    if (end == std::string::npos) end = list.size();
    if (end > at) {
      ++position;
      if (!strcasecmp(list.substr(at, end - at).c_str(), name.c_str())) {
        k.c->PriorityGroup = position;
        break;
      }
    }
    at = end + 1;
  }
  return 1;
}

int fnReserveOddbPort(Call& k) {
  const int count = arg(k), used = arg(k), cache = arg(k);
  StrMsgFree(k.req);
  const int port = OddbReserveForConnection(k.c, count, used, cache);
  StrMsgAddInt(k.req, port);
  return port;
}

int fnLogout(Call& k) {
  answerEmpty(k);
  return 0;
}

int none(Call& k) {
  answerEmpty(k);
  return -1;
}

constexpr Fn kFunctions[] = {
    {3, kAdmin, fnShutdown},
    {4, kAdmin, [](Call& k) { return answerInt(k, cvt->Status); }},
    {5, kAdmin, fnSetStatus},
    {6, kAdmin, [](Call& k) { return answerInt(k, cvt->TraceLevel); }},
    {7, kAdmin, fnTraceBits},
    {8, kAdmin, fnTraceBits},
    {9, kAdmin, [](Call& k) { return answerInt(k, cvt->StatType); }},
    {10, kAdmin, fnSetStatType},
    {11, kAny, [](Call& k) {
       StrMsgFree(k.req);
       MgtmSerialiseManager(k.version, k.req);
       return 0;
     }},
    {12, kAny, fnFullStatus},
    {13, kAdmin, fnRefresh},
    {14, kAdmin, fnRollLog},
    {50, kAny, onNode<nodeDefined>},
    {51, kAdmin, onNode<nodeUnsupported>},
    {52, kAdmin, onNode<nodeUnsupported>},
    {53, kAdmin, onNode<nodeUnsupported>},
    {54, kAdmin, onNode<nodeConnect>},
    {55, kAdmin, onNode<nodeDisconnect>},
    {56, kAdmin, onNode<nodeConnectUnlessInUse>},
    {57, kAdmin, onNode<nodeStopServers>},
    {58, kAny, onNode<nodeState>},
    {59, kAdmin, onNode<nodeSetState>},
    {60, kAny, onNode<nodeStatType>},
    {61, kAdmin, onNode<nodeSetStatType>},
    {62, kAny, onNode<nodeRecord>},
    {63, kAny, [](Call& k) {
       StrMsgFree(k.req);
       MgtmSerialiseNodes(k.version, k.req);
       return 0;
     }},
    {64, kAdmin, onNode<nodeQuiesced>},
    {65, kAdmin, none},
    {100, kAny, none},
    {102, kAdmin, none},
    {103, kAdmin, none},
    {104, kAdmin, onClass<classInUse>},
    {105, kAdmin, none},
    {106, kAny, onClass<classState>},
    {107, kAdmin, onClass<classSetState>},
    {110, kAny, onClass<classStatType>},
    {111, kAdmin, onClass<classSetStatType>},
    {112, kAny, onClass<classRecord>},
    {113, kAny, [](Call& k) {
       StrMsgFree(k.req);
       MgtmSerialiseClasses(k.version, k.req);
       return 0;
     }},
    {114, kAdmin, none},
    {115, kAdmin, none},
    {116, kAdmin, none},
    {150, kAny, none},
    {151, kAdmin, none},
    {152, kAdmin, none},
    {153, kAdmin, none},
    {154, kAdmin, onSlot<subInUse>},
    {155, kAdmin, none},
    {156, kAny, onSlot<subState>},
    {157, kAdmin, onSlot<subSetState>},
    {160, kAny, onSlot<subStatType>},
    {161, kAdmin, onSlot<subSetStatType>},
    {162, kAny, onSlot<subRecord>},
    {166, kAny, [](Call& k) {
       StrMsgFree(k.req);
       MgtmSerialiseSubClasses(k.version, k.req);
       return 0;
     }},
    {167, kAdmin, onSlot<subUnsupportedAnswer>},
    {168, kAdmin, none},
    {169, kAdmin, fnSetSubClass},
    {201, kAdmin, onSlot<slotRemove>},
    {202, kAny, onSlot<slotStatus>},
    {203, kAdmin, onSlot<slotSetStatus>},
    {204, kAny, onSlot<slotStatType>},
    {205, kAdmin, onSlot<slotSetStatType>},
    {206, kAny, onSlot<slotRecord>},
    {207, kAny, fnServers},
    {257, kAny, fnSessions},
    {300, kAny, fnKillStatement},
    {302, kAny, fnStatements},
    {303, kAny, fnOddbList},
    {350, kAdmin, fnFileExists},
    {1002, kAny, fnLogout},
    {1003, kAdmin, fnStartServer},
    {1004, kAdmin, fnReservePort},
    {1005, kLogin, fnEngineEnded},
    {1006, kAny, fnPing},
    {1007, kLogin, fnCheckMaster},
    {1008, kAdmin, fnKillProcess},
    {1010, kAdmin, fnOptimizer},
    {1011, kAdmin, fnFreePort},
    {1012, kAdmin, fnPriorityGroup},
    {1013, kAdmin, fnReserveOddbPort},
};

const Fn* findFunction(int number) {
  for (const Fn& f : kFunctions)
    if (f.number == number) return &f;
  return nullptr;
}

bool loggedIn(const Con* c) { return c->Privilege != -1 && c->Privilege != -2; }

int invalid() {
  LogWrite("S0000W Skarvel API received an invalid Request\n");
  return -1;
}

// The api-only start-up service: its section starts and the login of its
// own tools, checked with the agent credentials.
int apiOnlyDispatch(Call& k) {
  switch (k.fn) {
    case 15:
      if (k.c->Privilege != 2) {  // only after a login with the agent credentials
        answerEmpty(k);
        return -6;
      }
      return StartupStartSection(k.req);
    case 1001: {
      char* passwd = loginPassword(k, "SKARVELAGENT");
      const std::string user = text(k);
      const int privilege = agentCredentials(user.c_str(), passwd) ? 2 : -1;
      freeText(&passwd);
      StrMsgFree(k.req);
      StrMsgAddInt(k.req, privilege);
      k.c->Privilege = privilege;
      ConSetClientInfo(k.c, 0, 0, 0);
      return 0;
    }
    case 1002:
      answerEmpty(k);
      return 0;
    default:
      answerEmpty(k);
      LogWrite("S0000W Skarvel API received an invalid Request\n");
      return k.fn == -1 ? -1 : 0;
  }
}

}  // namespace

void ApiAgentPassword(char* out, size_t size) {
  std::snprintf(out, size, "48213");
  if (!CvtAllocated || !cvt || !cvt->IniFile[0]) return;
  // The start-up service's own section holds it, as skarstartup reads it.
  const std::string section = cvt->IsStartupService ? std::string("SERVICESKARVEL") : std::string("SKARVEL ") + cvt->Section;
  char value[128] = "";
  if (ProfileGetString(section.c_str(), "AGENTPASSWORD", "", value, sizeof value, cvt->IniFile) > 0)
    std::snprintf(out, size, "%s", value);
  explicit_bzero(value, sizeof value);
}

int ApiGetPrivilege(Con* c) {
  if (cvt->SecurityLevel == 0) return 2;
  MsgCon* login = MsgConNew(c->ClientComVersion, 0);
  MsgCon* query = MsgConNew(c->ClientComVersion, 0);
  int privilege = -1;
  ExecTx* ex = nullptr;
  if (login && query && MsgCreateClientApiLogin(login, 0, c->User ? c->User : "", nullptr, 0, cvt->DatabaseName,
                                                nullptr, nullptr) > 0 &&
      (ex = ExecutorGetTx(c, TX_SESSION, nullptr, 0, -1)) && SessRewriteLogin(login, c, ex->Token) == 0 &&
      ExecutorSendReceive(ex, login) > 0) {
    ExecutorSetServerRcp(ex, MsgConExtractRcp(login, 1));
    const int code = login->ServerReturnCode;
    if (code == -92) {
      privilege = -2;
    } else if (code >= 0) {
      const std::string name = upper(c->User ? c->User : "", 200);
      const int64_t word = login->ServerMsgQv.stApiCA.lTransactionActive;
      const std::string between = "," + name + ",";
      if (word == 101 || (word & 0x100)) {
        privilege = 2;
      } else if (cvt->SessionAdmin && std::strstr(cvt->SessionAdmin, between.c_str())) {
        privilege = 1;
      } else if (word == 102 || (word & 0x200)) {
        privilege = 0;
      } else if (MsgCreateClientExecCommand(query, SessDbaPrivilegeQuery(name.c_str()).c_str(), &login->ClientMsgQv) &&
                 ExecutorSendReceive(ex, query) > 0) {
        privilege = query->ServerReturnCode >= 0 && MsgConGetRSetRowCount(query) >= 1 ? 2 : 0;
      } else {
        privilege = 0;
      }
    }
  }
  if (ex) ExecutorFreeTx(ex);
  MsgConFreeThis(query);
  MsgConFreeThis(login);
  return privilege;
}

int ApiRollFile(std::atomic<int>* handle, const char* path, const char* stamp) {
  const int fd = handle->load();
  if (fd < 0 || !path || !path[0]) return -1;
  int rc = 0;
  const std::string rolled = std::string(path) + "." + stamp;
  if (rename(path, rolled.c_str()) != 0) {
    const int e = errno;
    std::printf("rename(%s,%s) errno=%i:%s\n", path, rolled.c_str(), e, std::strerror(e));
    rc = -1;
  }
  HandleLock hold;
  const int fresh = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fresh < 0) return -1;
  // The new file takes the old descriptor's number at once, with the trace
  // writers (which take no lock) held meanwhile.
  if (handle == &cvt->TraceHandle) LogTraceHold();
  if (dup3(fresh, fd, O_CLOEXEC) < 0) rc = -1;
  if (handle == &cvt->TraceHandle) LogTraceRelease();
  close(fresh);
  return rc;
}

int ApiRollLog(const char* kinds, StrMsg* answer) {
  const std::string wanted = upper(kinds ? kinds : "", 255);
  char stamp[81];
  const time_t now = std::time(nullptr);
  tm local{};
  if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local) == 0) {
    LogWrite("O3003E Could not get string from strftime()");
    StrMsgAddString(answer, "");
    return -1;
  }
  WriteIntervalStatsToFile();
  std::string letters;
  int rc = 0;
  {
    MutexGuard hold(&cvt->LogMutex);
    struct File {
      char letter;
      std::atomic<int>* handle;
      const char* path;
      void (*header)(int);
    };
    const File files[] = {
        {'L', &cvt->LogHandle, cvt->LogFile, nullptr},
        {'T', &cvt->TraceHandle, cvt->TraceFile, nullptr},
        {'C', &cvt->CstatHandle, cvt->CstatFile, WriteCstatHeader},
        {'D', &cvt->StatHandle, cvt->StatFile, WriteStatHeader},
        {'O', &cvt->OptimizerHandle, cvt->OptimizerFile, WriteOptimizerHeader},
    };
    for (const File& f : files) {
      if (!wanted.empty() && wanted.find(f.letter) == std::string::npos) continue;
      if (f.letter == 'O' && (f.handle->load() < 0 || !f.path[0])) continue;
      if (ApiRollFile(f.handle, f.path, stamp) != 0) rc = -1;
      if (f.header) f.header(1);
      letters += f.letter;
    }
  }
  LogStartupLine();
  StrMsgAddString(answer, letters.c_str());
  return rc;
}

namespace {

// An agent's answers carry its marker and its on-demand figures in Data2:
// the master keeps them for the node; the busy flag tells a manager that
// another one is served first.
void agentAnswerBlock(const Con* c, StrMsg* block) {
  StrMsgSetBufferEx(block, 0, nullptr, StrMsgDefaultVersion);
  StrMsgAddString(block, kAgentMarker);
  const Nodelst& self = cvt->Nodelst[0];
  PortPoolLock();  // the totals' lock
  const int count = cvt->OddbCount, cacheUsed = cvt->OddbCacheUsed;
  PortPoolUnlock();
  for (int v : {cvt->OddbPriorityMode, count, self.ODDBMaxServer, cacheUsed, self.ODDBMaxCache,
                OddbOtherRequesterChosen(c)})
    StrMsgAddInt(block, v);
}

}  // namespace

int apidispatch(int apiOnly, Con* c, MsgCon* msg) {
  StrMsg req;
  StrMsgInit(&req);
  if (cvt->Status == STATUS_SHUTDOWN || cvt->Status == STATUS_PANIC) return -1;
  int fn = -1, result = 0;
  if (msg->Command == 102) {
    fn = 303;
  } else {
    int size = 0;
    void* data = MsgConGetData1(msg, &size, 0);
    if (data && size > 0) {
      StrMsgSetBuffer(&req, size, data);
      fn = static_cast<int>(MsgConGetLong1(msg, 0));
    } else {
      result = -1;
    }
  }
  // A manager's request to its agent reports its waiting on-demand starts
  // (a login's Data2 is its password).
  if (cvt->IsAgent && fn != 1001 && fn != -1) {
    int size = 0;
    const void* data2 = MsgConGetData2(msg, &size, 0);
    OddbNoteRequests(c, data2, size);
  }
  Call k{c, msg, &req, req.MsgVersion, fn, apiOnly};
  if (k.version < 1) k.version = 1;
  bool stop = false;
  if (apiOnly) {
    result = apiOnlyDispatch(k);
  } else if (fn == -1) {
    result = -1;
  } else if (fn == 303) {
    result = fnOddbList(k);
  } else if (fn == 1001) {
    if (loggedIn(c)) {
      answerEmpty(k);
      result = invalid();
    } else {
      int mgmtPort = -1, nodeId = 0, nodeIdent = 0;
      result = apiLogin(k, &mgmtPort, &nodeId, &nodeIdent);
      c->Privilege = result;
      ConSetClientInfo(c, mgmtPort, nodeId, nodeIdent);
      result = 0;
    }
  } else if (const Fn* f = findFunction(fn)) {
    if (f->need != kLogin && !loggedIn(c)) {
      answerEmpty(k);
      result = -1;
    } else if (f->need == kAdmin && c->Privilege != 2) {
      answerEmpty(k);
      result = -6;
    } else {
      result = f->run(k);
      stop = fn == 3 && result == 0;
    }
  } else {
    answerEmpty(k);
    result = invalid();
  }
  if (result == kBadArgument) LogWriteF("O2100E There has been an api call with a bad parameter api number %d", fn);
  if (result == -2) {
    StrMsgFree(&req);
    return -2;
  }
  StrMsg block;
  StrMsgInit(&block);
  if (cvt->IsAgent) agentAnswerBlock(c, &block);
  MsgCreateServerApi(msg, result, StrMsgGetBuffer(&req), StrMsgGetLength(&req),
                     cvt->IsAgent ? StrMsgGetBuffer(&block) : nullptr, cvt->IsAgent ? StrMsgGetLength(&block) : 0);
  StrMsgFree(&block);
  if (msg->ServerMsgSize == kMsgHdrSize) std::fputs("Warning: The API answer message is empty\n", stdout);
  if (stop) msg->ServerReturnCode = 10040;  // the connection loop stops the manager after the reply
  StrMsgFree(&req);
  return 0;
}
