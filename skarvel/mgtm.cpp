#include "skarvel/mgtm.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/oddb.h"
#include "skarvel/procmgmt.h"
#include "skarvel/skarapi.h"
#include "skarvel/sem.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

void start(StrMsg* answer, int version) {
  StrMsgFree(answer);
  StrMsgSetBufferEx(answer, 0, nullptr, version);
}

void addVersion(StrMsg* m, int v) {
  StrMsgAddInt(m, v == -1 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(v) >> 16));
  StrMsgAddInt(m, v == -1 ? 0 : v & 0xFFFF);
}

void addStats(StrMsg* m, int version, const Stats& live) {
  Stats copy;
  {
    MutexGuard hold(&cvt->StatsMutex);
    copy = live;
  }
  MgtmSerialiseStats(version, &copy, m);
}

// Pieces joined as the text lists are: a piece already in the text is left
// out; the last character (a comma) goes, and the first (a blank) when the
// pieces begin with one.
struct PieceList {
  std::string text;
  void add(const std::string& piece) {
    if (text.find(piece) == std::string::npos) text += piece;
  }
  std::string joined(bool leadingBlank) const {
    std::string t = text;
    if (!t.empty()) t.pop_back();
    if (leadingBlank && !t.empty()) t.erase(0, 1);
    return t;
  }
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string boundUsersText() {
  MutexGuard hold(&cvt->BoundUsersMutex);
  std::string out;
  for (const BoundUser* b = cvt->BoundUsers; b; b = b->Next) {
    if (!out.empty()) out += ", ";
    out += b->IsContext ? std::string("(") + b->Name + ")" : std::string(b->Name);
  }
  return out;
}

// The manager record's groups, each written from `minVersion` on.
struct Group {
  int minVersion;
  void (*write)(StrMsg* m, int v);
};
constexpr Group kManagerGroups[] = {
    {0, [](StrMsg* m, int v) { StrMsgAddDate(m, cvt->StartTime, v); }},
    {0, [](StrMsg* m, int) {
       for (const char* f : {cvt->IniFile, cvt->LogFile, cvt->TraceFile, cvt->CstatFile, cvt->StatFile})
         StrMsgAddString(m, f);
     }},
    {0, [](StrMsg* m, int) {
       for (int p : {cvt->Port, cvt->MgmtPort, cvt->StartPort}) StrMsgAddInt(m, p);
     }},
    {0, [](StrMsg* m, int) {
       for (int n : {cvt->NbSvr, SessGetSessionCount(), cvt->NbClass, cvt->NbSubClass, cvt->NbNode, cvt->Pid})
         StrMsgAddInt(m, n);
     }},
    {0, [](StrMsg* m, int) {
       for (const char* t : {cvt->Connection, cvt->DatabaseName, cvt->PrimaryDB, cvt->DatabasePath, cvt->HostName})
         StrMsgAddString(m, t);
     }},
    {0, [](StrMsg* m, int) {
       for (int n : {cvt->TraceLevel.load(), cvt->StatType.load(), cvt->StatInterval, cvt->FetchTimeOut,
                     cvt->FetchExclusiveTimeOut, cvt->StartupNbRetry, cvt->StartupTimeRetry})
         StrMsgAddInt(m, n);
     }},
    {0, [](StrMsg* m, int) { addVersion(m, cvt->Version); }},
    {0, [](StrMsg* m, int) {
       for (int n : {cvt->RunMode, cvt->Status.load(), cvt->CorvanedUpdateId, SessGetNextSessionId() - 1})
         StrMsgAddInt(m, n);
     }},
    {0, [](StrMsg* m, int) {
       StrMsgAddString(m, cvt->SupportDir);
       StrMsgAddString(m, cvt->Section);
     }},
    {0, [](StrMsg* m, int) {
       char* user = SessGetUpdateLockUser();
       StrMsgAddString(m, user ? user : "");
       std::free(user);
     }},
    {7, [](StrMsg* m, int) {
       StrMsgAddString(m, boundUsersText().c_str());
       StrMsgAddInt(m, cvt->BoundUserExclusiveTimeOut);
     }},
    {0, [](StrMsg* m, int v) { addStats(m, v, cvt->Stats); }},
};

bool sessionInCall(const Sess* s, const ExecTx* e) { return s && (s->InGetExec || s->pLoadExec == e); }

// The server record's groups; `ctx` carries the slot and the selector.
struct ServerCtx {
  int slot;
  int selector;
};
struct ServerGroup {
  int minVersion;
  int maxVersion;  // written below this version only (0: no bound)
  void (*write)(StrMsg* m, int v, const ServerCtx& c);
};

void serverDatabase(StrMsg* m, int, const ServerCtx& c) {
  const Svrlst& s = cvt->Svrlst[c.slot];
  OddbInstanceView i;
  if (!s.IsOddb || !OddbInstanceGet(s.pDBInstance, &i)) {
    StrMsgAddString(m, cvt->DatabaseName);
    for (int k = 0; k < 6; ++k) StrMsgAddInt(m, 0);
    StrMsgAddString(m, "");
    StrMsgAddString(m, "");
    return;
  }
  StrMsgAddString(m, (i.SecondName.empty() ? i.DatabaseName : i.DatabaseName + " (" + i.SecondName + ")").c_str());
  StrMsgAddInt(m, 1);
  StrMsgAddInt(m, i.Updatable);
  StrMsgAddInt(m, i.Shared);
  StrMsgAddInt(m, i.KeepAlive);
  int left = 0;
  if (i.KeepAlive) {
    left = i.KeepAliveTimeOut;
    if (!i.Creating) left = static_cast<int>(i.KeepAliveTimeOut + i.LastUse - SkarNow());
    if (left < 0) left = 0;
  }
  StrMsgAddInt(m, left);
  StrMsgAddInt(m, i.Creating);
  StrMsgAddString(m, i.DatabasePath.c_str());
  PieceList users;
  char piece[300];
  for (const auto& [user, number] : i.Attached) {
    std::snprintf(piece, sizeof piece, " %s (%d),", user.c_str(), number);
    users.add(upper(piece));
  }
  StrMsgAddString(m, users.joined(true).c_str());
}

void serverState(StrMsg* m, int v, const ServerCtx& c) {
  const Svrlst& s = cvt->Svrlst[c.slot];
  if (v < 3) {
    StrMsgAddInt(m, s.Svr_Status);
    StrMsgAddInt(m, s.Ses_id);
    return;
  }
  const bool update = c.slot == cvt->CorvanedUpdateId;
  int state = -1, session = 0;
  for (const ExecTx* e = s.ExecList; e && state == -1; e = e->next) {
    if (sessionInCall(e->pSess, e)) {
      state = SVR_BUSY;
      session = e->pSess->SessionId;
    }
  }
  if (state == -1) {
    state = s.SvrExecFetch > 0 ? SVR_FETCH : update ? SVR_MASTER : s.Svr_Status.load();
    session = update ? 0 : s.Ses_id;
  }
  StrMsgAddInt(m, update ? 1 : 0);
  StrMsgAddInt(m, state);
  StrMsgAddInt(m, session);
}

std::string shownUpper(const Sess* s) { return upper(SessShownUser(s, 1)); }

void serverBound(StrMsg* m, int v, const ServerCtx& c) {
  const Svrlst& s = cvt->Svrlst[c.slot];
  PieceList users;
  for (const Sess* b = s.BoundSessList; b; b = b->pNextBoundSess) users.add(" " + shownUpper(b) + ",");
  StrMsgAddString(m, users.joined(true).c_str());
  StrMsg records;
  StrMsgInit(&records);
  StrMsgSetBufferEx(&records, 0, nullptr, StrMsgDefaultVersion);
  int count = 0;
  for (Sess* b = s.BoundSessList; b; b = b->pNextBoundSess) {
    const bool group = c.selector == 0 || (!s.CommittedNpList && b->NbChangesCommitted > 0);
    if (group && b->pOldestQuery && b->pOldestQuery->pSt)
      count += StSerialiseRecord(v, b->pOldestQuery->pSt, 0, b->NbChangesCommitted, &records, 0);
  }
  if (c.selector != 0)
    for (St* st = s.CommittedNpList; st; st = st->pNextChange) count += StSerialiseRecord(v, st, 0, 0, &records, 0);
  StrMsgAddInt(m, count);
  StrMsgAppendMsg(m, &records);
  StrMsgFree(&records);
}

const char* nodeName(int node) { return node >= 0 && node < kMaxNodes ? cvt->Nodelst[node].NodeName : ""; }

constexpr ServerGroup kServerGroups[] = {
    {0, 0, [](StrMsg* m, int, const ServerCtx& c) {
       const Svrlst& s = cvt->Svrlst[c.slot];
       StrMsgAddInt(m, s.Svr_Id);
       StrMsgAddInt(m, s.ProcessId);
       StrMsgAddInt(m, s.ClassId);
       StrMsgAddString(m, s.ClassId >= 0 && s.ClassId < kMaxClasses ? cvt->Classlst[s.ClassId].ClassName : "");
     }},
    {8, 0, serverDatabase},
    {0, 0, [](StrMsg* m, int, const ServerCtx& c) {
       const Svrlst& s = cvt->Svrlst[c.slot];
       StrMsgAddInt(m, s.NodeId);
       StrMsgAddInt(m, s.Port);
       StrMsgAddInt(m, s.Cache);
     }},
    {2, 0, [](StrMsg* m, int, const ServerCtx& c) {
       const int k = cvt->Svrlst[c.slot].SubClassId;
       StrMsgAddInt(m, k >= 0 && k < kMaxSubClasses ? cvt->SubClasslst[k].CacheCurrent.load() : 0);
     }},
    {0, 0, serverState},
    {0, 2, [](StrMsg* m, int v, const ServerCtx& c) { StrMsgAddDate(m, cvt->Svrlst[c.slot].AllocTime, v); }},
    {0, 0, [](StrMsg* m, int, const ServerCtx& c) {
       const Svrlst& s = cvt->Svrlst[c.slot];
       StrMsgAddInt(m, s.MaxDeltaFileSize);
       StrMsgAddInt(m, s.MaxDeltaFileRatio);
       StrMsgAddString(m, s.DeltaPath);
       StrMsgAddString(m, nodeName(s.NodeId));
       StrMsgAddInt(m, s.StatType);
       StrMsgAddInt(m, s.RescheduleTimeOut);
       StrMsgAddInt(m, s.SvrExecFetch);
     }},
    {0, 0, [](StrMsg* m, int, const ServerCtx& c) { addVersion(m, cvt->Svrlst[c.slot].Svr_Version); }},
    {0, 0, [](StrMsg* m, int v, const ServerCtx& c) {
       const Svrlst& s = cvt->Svrlst[c.slot];
       StrMsgAddDate(m, s.StartTime, v);
       StrMsgAddDate(m, s.AllocTime, v);
       StrMsgAddDate(m, s.LastFecth, v);
     }},
    {7, 0, serverBound},
    {0, 0, [](StrMsg* m, int v, const ServerCtx& c) { addStats(m, v, cvt->Svrlst[c.slot].Stats); }},
};

// A list: the count of `counted` entries, then the records `write` made.
template <typename Each>
void list(int version, StrMsg* answer, Each each) {
  start(answer, version);
  StrMsg records;
  StrMsgInit(&records);
  StrMsgSetBufferEx(&records, 0, nullptr, version);
  const int count = each(&records);
  StrMsgAddInt(answer, count);
  StrMsgAppendMsg(answer, &records);
  StrMsgFree(&records);
}

void nodeRecord(int v, const Nodelst& n, StrMsg* m) {
  StrMsgAddInt(m, n.NodeId);
  StrMsgAddString(m, n.Host);
  if (v >= 9) {
    for (int x : {n.OddbGroupsOn, n.NbOddb, n.ODDBMaxServer, n.OddbCacheUsed, n.ODDBMaxCache}) StrMsgAddInt(m, x);
    StrMsgAddString(m, n.AgentBanner ? n.AgentBanner : "");
  }
  if (v >= 2) StrMsgAddString(m, n.NodeName);
  StrMsgAddString(m, n.DatabasePath);
  StrMsgAddInt(m, n.Port);
  StrMsgAddInt(m, n.NodeState);
  StrMsgAddInt(m, n.NbSvr);
  StrMsgAddDate(m, 0, v);
  addStats(m, v, n.Stats);
}

void classRecord(int v, const Classlst& c, StrMsg* m) {
  StrMsgAddInt(m, c.ClassId);
  StrMsgAddString(m, c.ClassName);
  StrMsgAddInt(m, c.IsUpdateClass);
  StrMsgAddInt(m, c.NbSvr);
  StrMsgAddInt(m, c.StatType);
  addStats(m, v, c.Stats);
}

void subClassRecord(int v, const SubClasslst& k, StrMsg* m) {
  for (int x : {k.ClassId, k.NodeId, k.SvrType, k.SubClassId, k.NumberOfEngines, k.NbSvr, k.MaxDeltaFileSize,
                k.MaxDeltaFileRatio, k.Cache, k.SubClassState, k.RescheduleTimeOut})
    StrMsgAddInt(m, x);
  StrMsgAddString(m, k.DeltaPath);
  StrMsgAddInt(m, k.StatType);
  if (v >= 9) StrMsgAddInt(m, k.IsODDB);
  addStats(m, v, k.Stats);
}

// Counted over the whole table, then written in table order until the
// count is reached.
template <typename Entry, size_t N, typename Defined, typename Write>
int writeDefined(Entry (&table)[N], Defined defined, Write write) {
  int count = 0;
  for (const Entry& e : table) count += defined(e) ? 1 : 0;
  int written = 0;
  for (const Entry& e : table) {
    if (written == count) break;
    if (!defined(e)) continue;
    write(e);
    ++written;
  }
  return count;
}

}  // namespace

void MgtmSerialiseStats(int, const Stats* stats, StrMsg* answer) {
  for (const StatsPart* p : {&stats->Interval, &stats->Cumulative}) {
    StrMsgAddInt(answer, p->NbReq);
    StrMsgAddInt(answer, p->NbReqReschedul);
    StrMsgAddInt64(answer, static_cast<int64_t>(p->ReqErows));
    StrMsgAddInt64(answer, static_cast<int64_t>(p->ReqFrows));
    for (double d : {p->TotTimeWait, p->TotTimeExec, p->TotTimeFetch, p->MaxTimeWait, p->MaxTimeExec, p->MaxTimeFetch})
      StrMsgAddDouble(answer, d);
  }
}

void MgtmSerialiseManager(int version, StrMsg* answer) {
  start(answer, version);
  for (const Group& g : kManagerGroups)
    if (version >= g.minVersion) g.write(answer, version);
}

int MgtmSerialiseNode(int version, int node, StrMsg* answer) {
  start(answer, version);
  if (node < 0 || node >= kMaxNodes || cvt->Nodelst[node].NodeId == -1) return 0;
  nodeRecord(version, cvt->Nodelst[node], answer);
  return 1;
}

void MgtmSerialiseNodes(int version, StrMsg* answer) {
  list(version, answer, [version](StrMsg* r) {
    return writeDefined(cvt->Nodelst, [](const Nodelst& n) { return n.NodeId != -1; },
                        [&](const Nodelst& n) { nodeRecord(version, n, r); });
  });
}

int MgtmSerialiseClass(int version, int cls, StrMsg* answer) {
  start(answer, version);
  if (cls < 0 || cls >= kMaxClasses || cvt->Classlst[cls].ClassId == -1) return 0;
  classRecord(version, cvt->Classlst[cls], answer);
  return 1;
}

void MgtmSerialiseClasses(int version, StrMsg* answer) {
  list(version, answer, [version](StrMsg* r) {
    return writeDefined(cvt->Classlst, [](const Classlst& c) { return c.ClassId != -1; },
                        [&](const Classlst& c) { classRecord(version, c, r); });
  });
}

int MgtmSerialiseSubClass(int version, int subclass, StrMsg* answer) {
  start(answer, version);
  if (subclass < 0 || subclass >= kMaxSubClasses || cvt->SubClasslst[subclass].SubClassId == -1) return 0;
  subClassRecord(version, cvt->SubClasslst[subclass], answer);
  return 1;
}

void MgtmSerialiseSubClasses(int version, StrMsg* answer) {
  list(version, answer, [version](StrMsg* r) {
    return writeDefined(cvt->SubClasslst, [](const SubClasslst& k) { return k.SubClassId != -1; },
                        [&](const SubClasslst& k) { subClassRecord(version, k, r); });
  });
}

int MgtmSerialiseServer(int version, int slot, int selector, StrMsg* answer) {
  if (slot < 0 || slot >= kMaxServers) return 0;
  Svrlst& s = cvt->Svrlst[slot];
  SessListLock();
  int written = 0;
  {
    MutexGuard hold(&s.SvrMutex);
    OddbInstanceView instance;
    if (s.Svr_Id != -1 && (!s.IsOddb || OddbInstanceGet(s.pDBInstance, &instance))) {
      const ServerCtx ctx{slot, selector};
      for (const ServerGroup& g : kServerGroups)
        if (version >= g.minVersion && (g.maxVersion == 0 || version < g.maxVersion)) g.write(answer, version, ctx);
      written = 1;
    }
  }
  SessListUnlock();
  return written;
}

void MgtmSerialiseServers(int version, int selector, StrMsg* answer) {
  list(version, answer, [version, selector](StrMsg* r) {
    int count = 0;
    for (int n = 0; n < kMaxServers; ++n) count += MgtmSerialiseServer(version, n, selector, r);
    return count;
  });
}

void MgtmSerialiseAll(int version, int selector, const Con* caller, StrMsg* answer) {
  MgtmSerialiseManager(version, answer);
  StrMsg part;
  StrMsgInit(&part);
  auto append = [&](auto build) {
    build(&part);
    StrMsgAppendMsg(answer, &part);
  };
  append([version](StrMsg* p) { MgtmSerialiseNodes(version, p); });
  append([version](StrMsg* p) { MgtmSerialiseClasses(version, p); });
  append([version](StrMsg* p) { MgtmSerialiseSubClasses(version, p); });
  append([version, selector](StrMsg* p) { MgtmSerialiseServers(version, selector, p); });
  StrMsgFree(&part);
  StrMsgSetBufferEx(&part, 0, nullptr, version);
  SessSerialiseMsg(version, &part, caller, 0, 0);
  StrMsgAppendMsg(answer, &part);
  StrMsgFree(&part);
}

// ---------------------------------------------------------------- control-table operations

int MgtmNodeDisconnect(int node) {
  if (node < 0 || node >= kMaxNodes) return -1;
  Nodelst& n = cvt->Nodelst[node];
  if (n.NbSvr != 0) return -2;
  SkarApiClose(n.AgentLink);
  n.NodeState = NODE_STOP;
  return 0;
}

int MgtmShutdown(int status, const char* database) {
  if (status < 0 || status > 9) return -1;
  // An agent serves no database of its own: a shutdown ends the agent.
  if (cvt->IsAgent || (database && !strcasecmp(database, cvt->DatabaseName))) {
    SetCvtStatusVersion(status, -1);
    return 0;
  }
  return DBInstanceShutdown(database);
}

int MgtmSetNodeState(int node, int state) {
  Nodelst& n = cvt->Nodelst[node];
  if ((n.NodeState == NODE_QUIESCE && state != NODE_CONNECT) || (n.NodeState == NODE_CONNECT && state != NODE_QUIESCE))
    return -2;
  n.NodeState = state;
  return state;
}

namespace {

int setObjectState(int& current, int state) {
  if ((current == 1 && state == 2) || (current == 2 && state == 1)) return -2;
  current = state;
  return state;
}

bool nodeUp(int node) { return node >= 0 && node < kMaxNodes && cvt->Nodelst[node].NodeState == NODE_CONNECT; }

const char* classNameOf(int cls) { return cls >= 0 && cls < kMaxClasses ? cvt->Classlst[cls].ClassName : ""; }

}  // namespace

int MgtmSetClassState(int cls, int state) { return setObjectState(cvt->Classlst[cls].ClassState, state); }
int MgtmSetSubClassState(int subclass, int state) {
  return setObjectState(cvt->SubClasslst[subclass].SubClassState, state);
}

int MgtmSetServerStatus(int slot, int status) {
  Svrlst& s = cvt->Svrlst[slot];
  const int current = s.Svr_Status;
  if (current == -1 || current == SVR_STOP) return -2;
  for (int refused : {-1, SVR_STOP, SVR_BUSY, SVR_STARTUP, SVR_REFRESH, SVR_CRASH})
    if (status == refused) return -2;
  if (status == SVR_IDLE && current == SVR_BUSY) return -3;
  s.Svr_Status = status;
  return status;
}

int MgtmRefresh(int version) {
  if (version < -1) return -1;
  const int before = cvt->Version;
  for (Nodelst& n : cvt->Nodelst) {
    if (n.NodeId == -1) break;
    if (n.NodeState == NODE_QUIESCE) n.NodeState = NODE_CONNECT;
  }
  for (Svrlst& s : cvt->Svrlst) {
    if (s.Svr_Id == -1) break;
    if (s.IsOddb) continue;
    MutexGuard hold(&s.SvrMutex);
    s.Svr_Version = -1;
    if (nodeUp(s.NodeId) && s.Svr_Status == SVR_STOP && !s.StopOnRefresh) s.Svr_Status = SVR_REFRESH;
  }
  const int wanted = version == -1 ? -1 : static_cast<int>(static_cast<uint32_t>(version) << 16);
  SetCvtStatusVersion(STATUS_REFRESH, wanted);
  const int update = cvt->CorvanedUpdateId;
  if (update >= 0 && cvt->Svrlst[update].Svr_Version != wanted) {
    cvt->Svrlst[update].Svr_Status = SVR_REFRESH;
    SetCvtStatus(STATUS_REFRESH);
    while (cvt->Svrlst[update].Svr_Status == SVR_REFRESH && cvt->Status != STATUS_SHUTDOWN &&
           cvt->Status != STATUS_PANIC)
      SkarSleepMs(250);
  }
  for (int i = 0; i < 361 && cvt->Status != STATUS_NORMAL; ++i) SkarSleepMs(1000);
  if (cvt->Status == STATUS_NORMAL) SkarSleepMs(1000);
  const int now = cvt->Version;
  LogWriteF("O0404I SkarRefresh requested version %d.0. Previous version was: %d.%d New version is : %d.0.", version,
            before == -1 ? -1 : static_cast<int>(static_cast<uint32_t>(before) >> 16), before == -1 ? 0 : before & 0xFFFF,
            now == -1 ? -1 : static_cast<int>(static_cast<uint32_t>(now) >> 16));
  return 0;
}

int MgtmSetSubClass(const char* name, int engines, int cache, int cacheChange, int engineChange) {
  for (Svrlst& s : cvt->Svrlst) {
    if (s.Svr_Id == -1) break;
    MutexGuard hold(&s.SvrMutex);
    if (s.IsOddb && nodeUp(s.NodeId) && s.Svr_Status == SVR_STOP && !s.StopOnRefresh) s.Svr_Status = SVR_REFRESH;
  }
  const std::string text = name ? name : "";
  const size_t blank = text.find(' ');
  int found = -1;
  for (int k = 0; k < kMaxSubClasses && found == -1; ++k) {
    const SubClasslst& sc = cvt->SubClasslst[k];
    if (sc.SubClassId == -1 || sc.ClassId < 0 || sc.ClassId >= kMaxClasses) continue;
    if (blank == std::string::npos) {
      if (sc.NodeId == 0 && !strcasecmp(text.c_str(), classNameOf(sc.ClassId))) found = k;
    } else if (sc.NodeId > 0 && sc.NodeId < kMaxNodes) {
      const char* node = cvt->Nodelst[sc.NodeId].NodeName;
      const size_t len = std::strlen(node);
      if (len && !strncasecmp(text.c_str(), node, len) && !strcasecmp(text.c_str() + blank + 1, classNameOf(sc.ClassId)))
        found = k;
    }
  }
  if (found == -1) return -3;
  SubClasslst& sc = cvt->SubClasslst[found];
  int newCache = cacheChange ? sc.CacheCurrent + cacheChange : cache;
  if ((cacheChange && newCache < 0) || newCache < -1) return -5;
  if (newCache == -1) newCache = sc.CacheCurrent;
  int count = engineChange ? sc.ConfiguredEngines + engineChange : engines;
  if ((engineChange && count < 0) || count < -1) return -4;
  if (count == -1) count = sc.ConfiguredEngines;
  const int update = cvt->CorvanedUpdateId;
  if (update >= 0 && cvt->Svrlst[update].SubClassId == found && count != 1) return -4;
  if (count < 0 || cvt->NbSvr - sc.NumberOfEngines + count > kMaxServers) return -4;
  const bool cacheChanged = newCache != sc.CacheCurrent;
  if (cacheChanged)
    LogWriteF("O0400I The Cache parameter for SubClass %s is changed from %d to %d.", name ? name : "(NULL)",
              sc.CacheCurrent.load(), newCache);
  if (count != sc.ConfiguredEngines)
    LogWriteF("O0401I The number of active Server for SubClass %s is changed from %d to %d.", name ? name : "(NULL)",
              sc.ConfiguredEngines, count);
  sc.ConfiguredEngines = count;
  sc.CacheCurrent = newCache;
  while (sc.NumberOfEngines < count) {
    MutexGuard hold(&cvt->SvrlstMutex);
    if (ProcAddServer(found, nullptr) != 0) break;
    ++sc.NumberOfEngines;
  }
  int excess = sc.NumberOfEngines - count;
  for (int n = 0; n < kMaxServers; ++n) {
    Svrlst& s = cvt->Svrlst[n];
    if (s.Svr_Id == -1 || s.SubClassId != found || s.IsOddb) continue;
    MutexGuard hold(&s.SvrMutex);
    if (excess > 0) {
      s.StopOnRefresh = 1;
      s.Svr_Version = -1;
      --excess;
    } else {
      s.StopOnRefresh = 0;
      if (s.Svr_Status == SVR_STOP && nodeUp(s.NodeId)) {
        s.Svr_Status = SVR_REFRESH;
        LogWriteF("O0403I The SkarEng %s_%s_%i is starting.", cvt->Nodelst[s.NodeId].NodeName, classNameOf(s.ClassId),
                  s.Svr_Id);
      }
    }
    if (cacheChanged && n != update) s.Svr_Version = -1;
  }
  SetCvtStatus(STATUS_REFRESH);
  return 0;
}
