#include "skarvel/mgtm.h"

#include <strings.h>

#include <cctype>
#include <string>
#include <vector>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/oddb.h"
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
       const char* user = SessGetUpdateLockUser();
       StrMsgAddString(m, user ? user : "");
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
       StrMsgAddInt(m, k >= 0 && k < kMaxSubClasses ? cvt->SubClasslst[k].CacheCurrent : 0);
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
