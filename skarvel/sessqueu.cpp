// Engine choice: which server slot of a class (or a heavier one) takes a
// request, and the connection to its engine.
#include <cerrno>
#include <cstring>

#include "skarvel/executor.h"
#include "skarvel/llsession.h"
#include "skarvel/logger.h"
#include "skarvel/procmgmt.h"
#include "skarvel/sockethelper.h"

namespace {

bool sessqueuValidSlot(int n) { return n >= 0 && n < kMaxServers; }

bool updateClass(int cls) { return cls >= 0 && cls < kMaxClasses && cvt->Classlst[cls].IsUpdateClass; }

// Used, classed, not on demand, on the current version, not of the update
// class, its node reachable.
bool eligible(const Svrlst& s) {
  return s.Svr_Id != -1 && s.Svr_Type >= 0 && !s.IsOddb && s.Svr_Version == cvt->Version &&
         !updateClass(s.Svr_Type) && s.NodeId >= 0 && cvt->Nodelst[s.NodeId].CommLost != 1;
}

bool anySession(const Svrlst& s, bool (*test)(const Sess*)) {
  for (const ExecTx* e = s.ExecList; e; e = e->next)
    if (e->pSess && test(e->pSess)) return true;
  return false;
}

time_t newestActivity(const Svrlst& s) {
  time_t newest = 0;
  for (const ExecTx* e = s.ExecList; e; e = e->next)
    if (e->pSess && SessLastActivity(e->pSess) > newest) newest = SessLastActivity(e->pSess);
  return newest;
}

// One finder: which slots are candidates, their age (for the ranked ones),
// and the condition the chosen one must meet.
struct Finder {
  const char* name;
  bool (*candidate)(const Svrlst&);
  bool ranked;
  bool higherClassWins;  // a strictly higher class replaces the best whatever its age
  time_t (*age)(int slot);
  bool (*condition)(time_t age);
};

bool freeCandidate(const Svrlst& s) { return s.Svr_Status == SVR_IDLE && !s.ExecList && !s.ContextList; }
bool lastUsedCandidate(const Svrlst& s) {
  int st = s.Svr_Status;
  return (st == SVR_IDLE || st == SVR_BUSY || st == SVR_FETCH) && !s.ContextList;
}
bool boundCandidate(const Svrlst& s) { return s.Svr_Status == SVR_IDLE && !s.ExecList && s.ContextList; }
bool privateCandidate(const Svrlst& s) {
  int st = s.Svr_Status;
  return (st == SVR_BUSY || st == SVR_FETCH) && s.ExecList && !s.ContextList &&
         !anySession(s, [](const Sess* p) { return SessInGetExec(p) != 0; });
}
bool fetchCandidate(const Svrlst& s) {
  return s.Svr_Status == SVR_FETCH && !s.ContextList &&
         !anySession(s, [](const Sess* p) { return SessNbChangesPending(p) != 0; });
}

time_t lastRequest(int n) { return cvt->Svrlst[n].LastRequestTime; }
time_t boundAge(int n) { return SlotBoundContextAge(n); }
time_t sessionAge(int n) { return newestActivity(cvt->Svrlst[n]); }
time_t lastFetch(int n) { return cvt->Svrlst[n].LastFecth; }

bool always(time_t) { return true; }
bool boundOld(time_t age) { return age < SkarNow() - cvt->BoundUserExclusiveTimeOut; }
bool privateOld(time_t age) { return age < SkarNow() - cvt->PrivateUpdateExclusiveTimeOut; }
bool fetchOld(time_t age) { return age < SkarNow() - cvt->FetchExclusiveTimeOut; }

const Finder kFinders[] = {
    {"servid_find_FreeServer", freeCandidate, false, false, nullptr, always},
    {"servid_find_LastUsedServer", lastUsedCandidate, true, true, lastRequest, always},
    {"servid_find_LockByBoundServer", boundCandidate, true, false, boundAge, boundOld},
    {"servid_find_PrivateUpdatemode", privateCandidate, true, false, sessionAge, privateOld},
    {"SERVID_FIND_FETCHMODE", fetchCandidate, true, false, lastFetch, fetchOld},
};

// Marks the chosen slot busy when it still qualifies: for the requested
// class the slot is returned in any case; a higher class's is taken only
// when its class mutex is free and the slot still qualifies.
int takeSlot(const Finder& f, int n, int cls) {
  Svrlst& s = cvt->Svrlst[n];
  const bool own = s.Svr_Type == cls;
  if (!own && !MUTEX_TRYLOCK(&cvt->ClassMutex[s.Svr_Type])) return -1;
  int result = n;
  {
    MutexGuard hold(&s.SvrMutex);
    bool holds = eligible(s) && f.candidate(s) && (!f.ranked || f.condition(f.age(n)));
    if (holds && !(f.candidate == freeCandidate && s.Svr_Status == SVR_REFRESH))
      s.Svr_Status = SVR_BUSY;
    else if (!own)
      result = -1;
  }
  if (own)
    LogTrace(TRACE_CHOICE, "Make Busy A Server from ServTyp Requested: srvid: %u\n", static_cast<unsigned>(n));
  else {
    MUTEX_UNLOCK(&cvt->ClassMutex[s.Svr_Type]);
    if (result >= 0)
      LogTrace(TRACE_CHOICE, "Make Busy A Server from an Higher ServTyp than the one Requested: srvid: %u\n",
               static_cast<unsigned>(n));
  }
  return result;
}

int runFinder(const Finder& f, int cls) {
  LogTrace(TRACE_ENTRY, "%s(ServTyp = %d) Start:", f.name, cls);
  int best = -1;
  time_t bestAge = 0;
  for (int n = 0; n < kMaxServers; ++n) {
    const Svrlst& s = cvt->Svrlst[n];
    if (!eligible(s) || s.Svr_Type < cls || !f.candidate(s)) continue;
    if (best < 0) {
      best = n;
      if (f.ranked) bestAge = f.age(n);
      continue;
    }
    const int bestClass = cvt->Svrlst[best].Svr_Type;
    if (s.Svr_Type < bestClass) continue;
    if (!f.ranked) {
      best = n;
      continue;
    }
    time_t age = f.age(n);
    if (age < bestAge || (f.higherClassWins && s.Svr_Type > bestClass)) {
      best = n;
      bestAge = age;
    }
  }
  int result = -1;
  if (best >= 0 && f.condition(f.ranked ? bestAge : 0)) result = takeSlot(f, best, cls);
  LogTrace(TRACE_EXIT, "%s() End: srvid = %d", f.name, result);
  return result;
}

void traceState() {
  if (!(cvt->TraceLevel & TRACE_CHOICE)) return;
  LogTrace(TRACE_CHOICE, "debug: Server state:\n");
  for (int n = 0; n < kMaxServers; ++n) {
    const Svrlst& s = cvt->Svrlst[n];
    if (s.Svr_Id == -1) continue;
    LogTrace(TRACE_CHOICE, "ServTyp: %d, srvid: %d, Svr_Status: %d, Svr_Version: %d, cvt->Version: %d\n", s.Svr_Type,
             n, s.Svr_Status.load(), s.Svr_Version.load(), cvt->Version.load());
  }
}

bool cancelled(const std::atomic<int>* cancel) { return cancel && cancel->load(); }

}  // namespace

int servid_find_FreeServer(int cls) {
  traceState();
  int running = 0;
  for (const Svrlst& s : cvt->Svrlst)
    if (s.Svr_Id != -1 && s.Svr_Type >= cls && !s.IsOddb && s.Svr_Status != SVR_STOP) ++running;
  int n = runFinder(kFinders[0], cls);
  if (n >= 0) return n;
  if (running == 0) {
    LogTrace(TRACE_CHOICE, "No Server Running\n");
    return -99;
  }
  const int u = cvt->CorvanedUpdateId;
  if (running == 1 && sessqueuValidSlot(u) && cvt->Svrlst[u].Svr_Status != SVR_STOP) {
    LogTrace(TRACE_CHOICE, "Only the Update Server Available, svrid: %i\n", u);
    return u;
  }
  return -1;
}
int servid_find_LastUsedServer(int cls) { return runFinder(kFinders[1], cls); }
int servid_find_LockByBoundServer(int cls) { return runFinder(kFinders[2], cls); }
int servid_find_PrivateUpdatemode(int cls) { return runFinder(kFinders[3], cls); }
int SERVID_FIND_FETCHMODE(int cls) { return runFinder(kFinders[4], cls); }

int SERVID_OBTAIN(int cls, int sessid, const std::atomic<int>* cancel, int npu) {
  if (cls < 0 || cls >= kMaxClasses || !MUTEX_LOCK(&cvt->ClassMutex[cls])) return -1;
  LogTrace(TRACE_CHOICE, "SERVID_OBTAIN sessid: %i\n", sessid);
  int slot = -1;
  for (int attempt = 0;;) {
    if (cancelled(cancel)) break;
    slot = servid_find_FreeServer(cls);
    if (slot == -99) {
      slot = -1;
      break;
    }
    if (slot >= 0) break;
    if (++attempt < 16 && !cvt->ShareServer) {
      SkarSleepMs(250);
      continue;
    }
    if (cvt->ShareServer) slot = servid_find_LastUsedServer(cls);
    if (slot < 0 && npu != 2) slot = servid_find_LockByBoundServer(cls);
    if (slot < 0 && cvt->RunMode == RUNMODE_PRIVATEUPDATE) slot = servid_find_PrivateUpdatemode(cls);
    if (slot < 0) slot = SERVID_FIND_FETCHMODE(cls);
    if (slot >= 0) break;
    --attempt;
    SkarSleepMs(250);
  }
  if (slot >= 0) {
    MutexGuard hold(&cvt->Svrlst[slot].SvrMutex);
    cvt->Svrlst[slot].Ses_id = sessid;
  }
  MUTEX_UNLOCK(&cvt->ClassMutex[cls]);
  return slot;
}

void SERVID_FREE(int slot, int sessid) {
  (void)sessid;
  if (!sessqueuValidSlot(slot) || slot == cvt->CorvanedUpdateId) return;
  Svrlst& s = cvt->Svrlst[slot];
  MutexGuard hold(&s.SvrMutex);
  LogTrace(TRACE_CHOICE, "Try to Make FREE: srvid: %u, Svrlst.Ses_id: %i, Svr_status: %i, Ses_id: %i\n",
           static_cast<unsigned>(slot), s.Ses_id, s.Svr_Status.load(), sessid);
  const int st = s.Svr_Status;
  const ExecTx* first = s.ExecList;
  if (s.SvrExecFetch == 0 && !first) {
    s.Ses_id = -1;
    s.LastFecth = 0;
    if (st != SVR_REFRESH && st != SVR_STOP) s.Svr_Status = SVR_IDLE;
  } else if (st == SVR_REFRESH || st == SVR_STOP) {
    s.Ses_id = -1;
  } else {
    if (s.SvrExecFetch == 0) {
      s.Svr_Status = SVR_BUSY;
      s.LastFecth = 0;
    } else {
      s.Svr_Status = SVR_FETCH;
    }
    s.Ses_id = first ? first->SessionId : -1;
  }
  LogTrace(TRACE_CHOICE, "Try to Make FREE After: srvid: %u, SVrlst.Ses_id: %i, Svr_status: %i, Ses_id: %i\n",
           static_cast<unsigned>(slot), s.Ses_id, s.Svr_Status.load(), sessid);
}

int SERVID_VALID(int cls) {
  for (const Svrlst& s : cvt->Svrlst) {
    if (s.Svr_Id == -1 || s.Svr_Type != cls || updateClass(s.Svr_Type)) continue;
    int st = s.Svr_Status;
    if (st != SVR_STOP && st != -1) return cls;
  }
  return -1;
}

int CONNECT_TO_CORVANED(int cls, int* slot, int sessid, const std::atomic<int>* cancel, int npu) {
  const int given = *slot;
  for (;;) {
    if (cvt->Status == STATUS_SHUTDOWN || cvt->Status == STATUS_PANIC || cancelled(cancel)) return -1;
    if (given >= 0) {
      while (cvt->Svrlst[given].Svr_Status == SVR_REFRESH && !cancelled(cancel) && cvt->Status != STATUS_PANIC)
        SkarSleepMs(250);
      if (cancelled(cancel)) return -1;
      *slot = given;
    } else {
      *slot = SERVID_OBTAIN(cls, sessid, cancel, npu);
      LogTrace(TRACE_DETAIL, "Connect Client with servid1: %i \n", *slot);
      if (*slot < 0) return -1;
    }
    Svrlst& s = cvt->Svrlst[*slot];
    const char* host = s.NodeId == 0 ? "127.0.0.1" : s.Host;
    int sock = SockConnect(host, s.Port);
    if (sock >= 0) return sock;
    const int error = errno;
    LogWriteF("O0206E SockConnect(SkarEngId = %d, Port = %d) return %d, errno = %d:%s", s.Svr_Id, s.Port, sock, error,
              std::strerror(error));
    SERVID_FREE(*slot, sessid);
    RESTARTCORVANED(*slot);
    if (s.NodeId > 0) cvt->Nodelst[s.NodeId].CommLost = 1;
    LogWriteF("O0203E Communication lost between SkarEng: %s_%s_%i and Skarvel, retrying...",
              s.NodeId >= 0 ? cvt->Nodelst[s.NodeId].NodeName : "",
              s.ClassId >= 0 ? cvt->Classlst[s.ClassId].ClassName : "", s.Svr_Id);
    *slot = given;
  }
}
