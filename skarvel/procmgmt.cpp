/*
 * Keeps a fixed table of engine slots (`cvt->Svrlst`) filled with running engines, from allocation
 * and start through recycling to release. A background loop marks stopped slots for another
 * attempt and, when `Status` becomes STATUS_REFRESH, repeats passes over the table until a pass
 * finds no candidate. Starting, stopping and marking communicate through `Svr_Status`: a slot
 * marked SVR_REFRESH is stopped and then started again in place, keeping its id. The per-node,
 * per-class and per-subclass counts follow allocation and release, not whether an engine runs.
 * `SvrlstMutex` is taken before a slot's `SvrMutex`, and stopping takes the slot lock itself, so a
 * slot is stopped after that lock is released.
 */
#include "skarvel/procmgmt.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "skarvel/executor.h"
#include "skarvel/logger.h"
#include "skarvel/procstart.h"
#include "skarvel/skarstat.h"
#include "skarvel/mgtm.h"
#include "skarvel/oddb.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"

// Neighbours not built yet (pending.cpp).
extern std::atomic<int> ServiceStopRequested;

namespace {

time_t realNow() { return std::time(nullptr); }
void realSleep(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
// Time and sleep go through these pointers so that `ProcSetClock` can replace both; code here that
// compares times or waits must use them, not the system calls.
time_t (*clockNow)() = realNow;
void (*clockSleep)(int) = realSleep;

std::atomic<int> loopRunning{0};
std::atomic<unsigned> startCounter{0};
std::atomic<int> checkCalls{0};

void storeStatus(Svrlst& s, int x) { s.Svr_Status = x; }

bool validSlot(int s) { return s >= 0 && s < kMaxServers; }
// `Status` is read once into a local so that both comparisons judge the same value even if another
// thread changes it meanwhile.
bool ending() {
  int s = cvt->Status;
  return s == STATUS_SHUTDOWN || s == STATUS_PANIC || ServiceStopRequested;
}

// The name used in log lines, node_class_id. Negative ids give empty parts, so a freed slot reads
// "__-1" instead of indexing a list with -1.
std::string slotName(const Svrlst& s) {
  const char* node = s.NodeId >= 0 ? cvt->Nodelst[s.NodeId].NodeName : "";
  const char* cls = s.ClassId >= 0 ? cvt->Classlst[s.ClassId].ClassName : "";
  return std::string(node) + "_" + cls + "_" + std::to_string(s.Svr_Id);
}

// "%ih%2im%2is" of the retry time.
std::string retryText() {
  // Worked example: 3725 seconds give 1, 62 % 60 = 2 and 5, printed as "1h 2m 5s" because minutes
  // and seconds are padded to width 2.
  int t = cvt->StartupTimeRetry;
  char text[64];
  std::snprintf(text, sizeof text, "%ih%2im%2is", t / 3600, t / 60 % 60, t % 60);
  return text;
}

bool isUpdate(const Svrlst& s) { return s.ClassId >= 0 && cvt->Classlst[s.ClassId].IsUpdateClass; }

// Node 0 is the local machine and draws from the local port pool, searching from `StartPort` or,
// when that is 0, from the port after the manager's own. Other nodes are asked through their agent
// link.
int portFor(int node) {
  int port;
  if (node == 0)
    port = PortReserve(PortOwnerSelf(), cvt->StartPort ? cvt->StartPort : cvt->Port + 1);
  else
    port = SkarApiGetPort(cvt->Nodelst[node].AgentLink);
  // Ports 1 to 5000 are moved up by 5000, so 4990 becomes 9990 while 5001 stays. Zero and negative
  // results pass unchanged, which lets `takeAnotherPort` recognise that no port was had.
  return port > 0 && port < 5001 ? port + 5000 : port;
}

std::atomic<int> startAllRunning{0};

void startAllServers(void*) {
  ThreadName("skarvel-startall");
  for (int k = 0; k < kMaxSubClasses && cvt->SubClasslst[k].SubClassId != -1 && !ending(); ++k) {
    // With a null instance `ProcAddServer` is nonzero only when the table is full. A failed engine
    // start returns 0, so the remaining engines are still tried.
    for (int n = 0; n < cvt->SubClasslst[k].NumberOfEngines && !ending(); ++n)
      if (ProcAddServer(k, nullptr) != 0) break;
  }
  // Ends the STATUS_BLOCK phase that `ProcMgmtLoop` waits on. If a shutdown began meanwhile,
  // `SETCVTSTATUS` keeps that status and this call changes nothing.
  SetCvtStatus(STATUS_NORMAL);
  // The release store pairs with the acquire load in `ProcStartAllRunning`: whoever reads 0 there
  // also sees the slots this thread filled.
  startAllRunning.store(0, std::memory_order_release);
}

// True when the executor reports no session activity for the slot, or when the newest is strictly
// older than `limit`: with a limit of 60, 60 seconds is still busy and 61 is idle.
bool idle(int slot, int limit) {
  time_t newest = 0;
  if (!ExecutorNewestSessionActivity(slot, &newest)) return true;
  return clockNow() - newest > limit;
}

// One slot of a refresh pass (server-list lock held).
void refreshSlot(int n) {
  Svrlst& s = cvt->Svrlst[n];
  {
    MutexGuard hold(&s.SvrMutex);
    int st = s.Svr_Status.load();
    // A slot left in SVR_FETCH longer than `FetchTimeOut` is recycled without looking at its
    // sessions.
    if (st == SVR_FETCH && clockNow() - s.LastFecth > cvt->FetchTimeOut) storeStatus(s, SVR_REFRESH);
    if (st == SVR_IDLE) {
      time_t newest = 0;
      // An idle engine is given up only if its bound sessions are also absent or quiet for longer
      // than `BoundUserTimeOut`; either kind of recent use keeps it running.
      bool noSessions = !BoundSessionNewestActivity(n, &newest) || clockNow() - newest > cvt->BoundUserTimeOut;
      if (idle(n, cvt->PrivateUpdateTimeOut) && noSessions) storeStatus(s, SVR_REFRESH);
    }
  }
  // The slot lock is already released here because `ProcStopServer`, reached by both paths below,
  // takes it itself.
  if (s.Svr_Status.load() != SVR_REFRESH) return;
  LogTrace(TRACE_PROCESS, "ProcMgmtLoop() cvt->Svrlst[%d], Svr_id %d is marked for REFRESH\n", n, s.Svr_Id);
  // Such a slot is stopped and stays allocated. `ProcCheckFailedServers` skips slots with
  // `StopOnRefresh`, so it is not started again from there.
  if (s.StopOnRefresh) {
    LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Stopping cvt->Svrlst[%d], Svr_id %d\n", n, s.Svr_Id);
    ExecutorMarkServer(n, 1);
    ProcStopServer(n);
    storeStatus(s, SVR_STOP);
    LogWriteF("O0402I The SkarEng %s is stopped.", slotName(s).c_str());
    return;
  }
  LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Recycling cvt->Svrlst[%d], Svr_id %d\n", n, s.Svr_Id);
  ProcRecycle(n);
}

}  // namespace

void ProcSetClock(time_t (*now)(), void (*sleepMs)(int)) {
  clockNow = now ? now : realNow;
  clockSleep = sleepMs ? sleepMs : realSleep;
}

int ProcMgmtRunning() { return loopRunning.load(); }

// The gate for changes of `Status` and `Version` under `StatusMutex`; -1 means the lock was not
// had and nothing changed. The version and the status are decided separately, so a call can store
// a new version while the old status stays.
int SETCVTSTATUS(int status, int version, int check, int update) {
  // A version packs two 16-bit halves: 0x00030007 is traced as 3.7.
  auto major = [](int v) { return static_cast<short>(static_cast<unsigned>(v) >> 16); };
  auto minor = [](int v) { return v & 0xFFFF; };
  LogTrace(TRACE_ENTRY, "SETCVTSTATUS Start: Status: %i\n", status);
  LogTrace(TRACE_PROCESS,
           "SETCVTSTATUS CurrentVersion = %d.%d VersionWanted = %d.%d, CheckForNormalState=%d, bUpdateVersion=%d\n",
           major(cvt->Version.load()), minor(cvt->Version.load()), major(version), minor(version), check, update);
  if (!MUTEX_LOCK(&cvt->StatusMutex)) return -1;
  int current = cvt->Status;
  // With `check`, the version is written only while the status is NORMAL or BLOCK; without it,
  // `update` alone decides.
  if (update && !(check && current != STATUS_NORMAL && current != STATUS_BLOCK)) cvt->Version = version;
  bool ending = current == STATUS_SHUTDOWN || current == STATUS_PANIC;
  // An ending manager cannot be brought back: SHUTDOWN may change only to PANIC, and PANIC stays.
  // With `check`, BLOCK stays too, so such a caller cannot end the start-up phase early.
  bool keep = (ending && !(current == STATUS_SHUTDOWN && status == STATUS_PANIC)) || (current == STATUS_BLOCK && check);
  if (!keep) cvt->Status = status;
  // Traced before the release: the orderly end takes the lock before it
  // closes the files.
  LogTrace(TRACE_EXIT, "SETCVTSTATUS End cvt->Version = %d cvt->Status = %d, rc: %i", cvt->Version.load(),
           cvt->Status.load(), 0);
  MUTEX_UNLOCK(&cvt->StatusMutex);
  return 0;
}

int SetCvtStatus(int status) { return SETCVTSTATUS(status, 0, 0, 0); }
int SetCvtStatusVersion(int status, int version) { return SETCVTSTATUS(status, version, 0, 1); }

// Takes the first slot whose `Svr_Id` is -1, fills it from the subclass or the on-demand instance,
// and starts its engine. The search and the claim are separate steps, so two callers running
// together could pick the same slot; the lock named in the header prevents that.
int ProcAddServer(int k, void* instance) {
  TRACE_IN("ProcAddServer(%d) Start:\n", k);
  int n = 0;
  while (n < kMaxServers && cvt->Svrlst[n].Svr_Id != -1) ++n;
  if (n == kMaxServers) return -1;
  Svrlst& s = cvt->Svrlst[n];
  SubClasslst& sub = cvt->SubClasslst[k];
  Nodelst& node = cvt->Nodelst[sub.NodeId];
  Classlst& cls = cvt->Classlst[sub.ClassId];
  s.Svr_Id = n;
  s.IsOddb = instance != nullptr;
  s.pDBInstance = instance;
  s.StartTime = clockNow();
  s.StatType = cvt->StatType;
  storeStatus(s, SVR_STARTUP);
  s.StopOnRefresh = 0;
  s.Ses_id = -1;
  s.Svr_Type = sub.SvrType;
  s.SubClassId = k;
  s.NodeId = sub.NodeId;
  s.ClassId = sub.ClassId;
  std::snprintf(s.Host, sizeof s.Host, "%s", node.Host);
  OddbInstanceView inst;
  const bool onDemand = instance && OddbInstanceGet(instance, &inst);
  // An on-demand engine uses the port its instance has already reserved; otherwise one is reserved
  // here and given back by `ProcFreeServer`.
  s.Port = static_cast<uint16_t>(onDemand && inst.Port ? inst.Port : portFor(sub.NodeId));
  StatsInit(&s.Stats);
  ++cvt->NbSvr;
  ++node.NbSvr;
  ++sub.NbSvr;
  ++cls.NbSvr;
  s.AllocTime = clockNow();
  s.Cache = onDemand ? inst.Cache : sub.Cache;
  s.MaxVMem = onDemand ? inst.MaxVMem : sub.MaxVMem;
  std::snprintf(s.DeltaPath, sizeof s.DeltaPath, "%s", onDemand ? inst.DeltaPath.c_str() : sub.DeltaPath);
  s.MaxDeltaFileRatio = onDemand ? inst.MaxDeltaFileRatio : sub.MaxDeltaFileRatio;
  s.MaxDeltaFileSize = onDemand ? inst.MaxDeltaFileSize : sub.MaxDeltaFileSize;
  s.RescheduleTimeOut = onDemand ? inst.RescheduleTimeOut : sub.RescheduleTimeOut;
  // The first slot allocated from an update class becomes the update engine and gets no reschedule
  // timeout. Later ones do not replace it until its slot is freed.
  if (cls.IsUpdateClass && cvt->CorvanedUpdateId == -1) {
    cvt->CorvanedUpdateId = n;
    s.RescheduleTimeOut = 0;
  }
  // With the node not connected the slot is still allocated, but stopped. `ProcCheckFailedServers`
  // marks a configured one for starting once the node is in NODE_CONNECT and the retry time has
  // passed.
  if (node.NodeState != NODE_CONNECT) {
    s.Svr_Version = -1;
    storeStatus(s, SVR_STOP);
  } else {
    int pid = 0;
    int handle = ProcStartWithRetry(n, &pid);
    if (handle) {
      s.hProcess = handle;
      s.ProcessId = pid;
      storeStatus(s, cls.IsUpdateClass ? SVR_MASTER : SVR_IDLE);
      node.NbErrors = 0;
    } else {
      if (instance)
        LogWriteF("O0310E Unable to start SkarEng for the ODDB \"%s\" on SubClass %s_%s", OddbSlotDatabase(n),
                  node.NodeName, cls.ClassName);
      else
        LogWriteF("O0300E Unable to start SkarEng: %s. Next attempt in %s!", slotName(s).c_str(), retryText().c_str());
      s.hProcess = 0;
      storeStatus(s, SVR_STOP);
      s.Svr_Version = -1;
      // The sixth failure without a successful start between them quiesces the node. The counter
      // is shared with `ReportServerTermination`, so unexpected ends of on-demand engines add to
      // it.
      if (++node.NbErrors > 5) {
        node.NbErrors = 0;
        node.NodeState = NODE_QUIESCE;
        LogWriteF("O0313E Multiple consecutive errors on Node: %s, reduced max servers to 0\n", node.NodeName);
      }
    }
  }
  int rc = 0;
  // A configured slot that failed stays allocated for the loop's later attempts. An on-demand one
  // is freed at once and -1 tells the caller that its instance has no engine.
  if (instance) {
    rc = n;
    if (s.Svr_Status.load() == SVR_STOP) {
      ProcFreeServer(n);
      rc = -1;
    }
  }
  TRACE_OUT("ProcAddServer() End: rc = %d\n", rc);
  return rc;
}

// Someone else holds the slot's port: the next attempt takes another. The
// ports found held stay reserved until the retries end, so that each attempt
// gets a new one; then they go back to the pool for later starts. An
// on-demand slot keeps its instance's port.
void takeAnotherPort(Svrlst& s, std::vector<int>& held) {
  if (s.IsOddb || s.NodeId < 0) return;
  // The new port is reserved while the old one is still held, so the pool cannot hand the same
  // port back. If none is had, the slot keeps its port for the next attempt.
  const int port = portFor(s.NodeId);
  if (port <= 0) return;
  LogTrace(TRACE_PROCESS, "ProcStartWithRetry() port %d in use, svrid %d moves to port %d\n", s.Port, s.Svr_Id, port);
  held.push_back(s.Port);
  s.Port = static_cast<uint16_t>(port);
}

// Example: a slot that finds 7001 and 7002 in use and starts on 7003 returns the first two here;
// 7003 stays with the slot until `ProcFreeServer`.
void freePorts(const Svrlst& s, const std::vector<int>& held) {
  for (int port : held) {
    if (s.NodeId == 0)
      PortFree(port);
    else if (s.NodeId > 0)
      SkarApiFreePort(cvt->Nodelst[s.NodeId].AgentLink, port);
  }
}

int ProcStartWithRetry(int n, int* processId) {
  Svrlst& s = cvt->Svrlst[n];
  unsigned g = ++startCounter;
  // Zero is skipped when the counter wraps, so a start never gives a slot generation 0.
  if (g == 0) g = ++startCounter;
  s.Generation = static_cast<int>(g);
  // A configured slot takes its subclass's current cache at each start, replacing the value stored
  // at allocation; an on-demand slot keeps its instance's.
  if (!s.IsOddb) s.Cache = cvt->SubClasslst[s.SubClassId].CacheCurrent;
  int handle = 0;
  int portInUse = 0;
  std::vector<int> held;
  for (int a = 0; a <= cvt->StartupNbRetry && !handle; ++a) {
    // `portInUse` still holds the previous attempt's result here, so a first retry caused only by
    // a taken port is not logged as a failure.
    if (a >= 1 && !(a == 1 && portInUse))
      LogWriteF("O0301W Failed to start SkarEng: %s: Retry attempt %i!", slotName(s).c_str(), a);
    int update = cvt->CorvanedUpdateId;
    // The update engine is waiting to be restarted and goes first, so this start gives way.
    // `StartTime` 0 makes the retry time count as already passed, and `ProcCheckFailedServers` can
    // mark the slot at its next check.
    if (update >= 0 && update != n && cvt->Svrlst[update].Svr_Status.load() == SVR_REFRESH) {
      s.StartTime = 0;
      break;
    }
    if (ending()) break;  // no engine is started once the manager ends
    portInUse = 0;
    handle = doexec(n, processId, a, &portInUse);
    if (handle) break;
    const Nodelst& node = cvt->Nodelst[s.NodeId];
    // Further attempts are pointless when the node was stopped or lost, or the slot was freed,
    // while the start was under way.
    if (node.NodeState == NODE_STOP || node.CommLost || s.Svr_Id == -1 || ending()) break;
    if (portInUse && a < cvt->StartupNbRetry) takeAnotherPort(s, held);
    // No wait follows the last attempt: with `StartupNbRetry` 2 there are three attempts and two
    // pauses.
    if (a < cvt->StartupNbRetry) clockSleep(500);
    if (ending()) break;
  }
  freePorts(s, held);
  return handle;
}

// Stops the engine but keeps the slot, its port and its counts, so it can be started again in
// place. Returns the kill's result, or 0 for an invalid slot.
int ProcStopServer(int n) {
  if (!validSlot(n)) return 0;
  Svrlst& s = cvt->Svrlst[n];
  {
    // Bindings are dropped and the slot leaves service before the kill. The lock is not held
    // during the kill itself, which may involve a remote agent; SVR_QUIESCE marks the slot
    // meanwhile.
    MutexGuard hold(&s.SvrMutex);
    ServerClearBindings(n);
    s.Ses_id = -1;
    storeStatus(s, SVR_QUIESCE);
  }
  int rc = 0;
  if (s.NodeId == 0) {
    if (RemoveKilledItem(s.hProcess)) rc = api_dokill(s.hProcess, s.ProcessId, 0);
  } else if (s.NodeId > 0) {
    rc = SkarApiKillServer(cvt->Nodelst[s.NodeId].AgentLink, s.hProcess, s.ProcessId);
  }
  MutexGuard hold(&s.SvrMutex);
  // Cleared a second time because the slot was unlocked during the kill.
  s.Ses_id = -1;
  storeStatus(s, SVR_STOP);
  return rc;
}

void ProcFreeServer(int n) {
  // A slot that is already free is left alone; otherwise the counts would be lowered twice and its
  // port released twice.
  if (!validSlot(n) || cvt->Svrlst[n].Svr_Id == -1) return;
  Svrlst& s = cvt->Svrlst[n];
  --cvt->NbSvr;
  if (s.NodeId == 0)
    PortFree(s.Port);
  else if (s.NodeId > 0)
    SkarApiFreePort(cvt->Nodelst[s.NodeId].AgentLink, s.Port);
  if (s.NodeId >= 0) --cvt->Nodelst[s.NodeId].NbSvr;
  if (s.SubClassId >= 0) --cvt->SubClasslst[s.SubClassId].NbSvr;
  if (s.ClassId >= 0) --cvt->Classlst[s.ClassId].NbSvr;
  if (cvt->CorvanedUpdateId == n) cvt->CorvanedUpdateId = -1;
  // The ids are reset only after the port and the counts above have used them.
  s.SubClassId = s.ClassId = s.NodeId = -1;
  ++s.Generation;
  storeStatus(s, SVR_STOP);
  s.pDBInstance = nullptr;
  s.IsOddb = 0;
  // Written last: -1 is what `ProcAddServer` takes for a free slot, so the rest must be reset
  // before.
  s.Svr_Id = -1;
}

int ProcRemoveServer(int n) {
  if (!validSlot(n)) return 0;
  ProcStopServer(n);
  ProcFreeServer(n);
  return 0;
}

// Both callers here hold the slot's `SvrMutex`. The generation advances with the release, so a
// value noted before no longer matches the slot.
void ServerClearBindings(int n) {
  SlotClearSessionBindings(n);
  ++cvt->Svrlst[n].Generation;
}

int ProcStopLocalServers() {
  int stopped = 0;
  for (int n = 0; n < kMaxServers; ++n) {
    const Svrlst& s = cvt->Svrlst[n];
    if (s.Svr_Id != -1 && s.NodeId == 0 && s.Svr_Status.load() >= SVR_IDLE) {
      ProcStopServer(n);
      ++stopped;
    }
  }
  return stopped;
}

// The slots stay allocated, with their ports and counts. Each is marked in the executor before its
// engine is stopped.
int ProcStopNodeServers(int node) {
  int stopped = 0;
  for (int n = 0; n < kMaxServers; ++n) {
    const Svrlst& s = cvt->Svrlst[n];
    if (s.Svr_Id != -1 && s.NodeId == node && s.Svr_Status.load() > SVR_STOP) {
      ExecutorMarkServer(n, 3);
      ProcStopServer(n);
      ++stopped;
    }
  }
  return stopped;
}

int ProcGetPort(int node) { return portFor(node); }

void ProcFreePort(int node, int port) {
  if (node == 0)
    PortFree(port);
  else
    SkarApiFreePort(cvt->Nodelst[node].AgentLink, port);
}

int ProcReservePort(int node, int count, int cacheUsed, int cache) {
  int port = node == 0 ? OddbReserveLocal(count, cacheUsed, cache)
                       : SkarApiReservePort(cvt->Nodelst[node].AgentLink, count, cacheUsed, cache);
  // Callers see one failure value: a negative answer becomes 0.
  return port < 0 ? 0 : port;
}

int ProcStartAll() {
  cvt->Status = STATUS_BLOCK;
  // Raised before the thread exists, so `ProcStartAllRunning` cannot report 0 between the creation
  // and the thread's first step.
  startAllRunning = 1;
  if (ThreadCreate(startAllServers, nullptr) == 0) return 0;
  startAllRunning = 0;
  return -1;
}

int ProcStartAllRunning() { return startAllRunning.load(std::memory_order_acquire); }

int ProcMgmtStart() {
  // Counted before the thread is created, for the same reason as `startAllRunning`; the loop
  // lowers it when it ends.
  ++loopRunning;
  if (ThreadCreate(ProcMgmtLoop, nullptr) != 0) {
    --loopRunning;
    return -1;
  }
  return 0;
}

void ProcMgmtLoop(void*) {
  ThreadName("skarvel-procmgmt");
  while (cvt->Status == STATUS_BLOCK) clockSleep(100);
  LogWrite("O0008I Skarvel Ready");
  for (;;) {
    if (ending()) {
      LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Detected Shutdown will break\n");
      break;
    }
    ProcCheckFailedServers();
    if (cvt->Status != STATUS_REFRESH) {
      clockSleep(250);
      continue;
    }
    // The pass itself puts `Status` back to NORMAL, so repetition depends on its result: engines
    // still in use are visited again every 250 ms until they can be recycled.
    while (ProcRefreshPass() && !ending()) {
      clockSleep(250);
      ProcCheckFailedServers();
    }
    clockSleep(250);
  }
  --loopRunning;
}

int ProcRefreshPass() {
  // Lowered before the scan, not after it, so that a refresh requested during the pass survives
  // and starts another one.
  if (cvt->Status == STATUS_REFRESH) SetCvtStatus(STATUS_NORMAL);
  int found = 0;
  for (int n = 0; n < kMaxServers; ++n) {
    if (ending()) {
      LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Detected Shutdown will break\n");
      break;
    }
    // Taken anew for each slot, so other users of the list can get in between two slots; a recycle
    // below runs entirely under it.
    MutexGuard hold(&cvt->SvrlstMutex);
    if (cvt->Svrlst[n].Svr_Id == -1) continue;
    int k = n;
    int update = cvt->CorvanedUpdateId;
    // While the update engine waits for its restart, it is handled in place of whichever slot the
    // scan has reached.
    if (update >= 0 && update != n && cvt->Svrlst[update].Svr_Status.load() == SVR_REFRESH) {
      LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Prioritizing Update server restart was svrid %d now svrid %d", n, update);
      k = update;
    }
    Svrlst& s = cvt->Svrlst[k];
    int st = s.Svr_Status.load();
    // `Version` -1 makes every allocated slot a candidate. Otherwise a slot qualifies when marked,
    // or when it is configured, not stopped and on another version; on-demand engines are not
    // recycled for a version change.
    bool candidate = cvt->Version == -1 || st == SVR_REFRESH ||
                     (!s.IsOddb && s.Svr_Version != cvt->Version && st != SVR_STOP);
    if (!candidate) continue;
    // Set even if the slot is too busy to recycle now; this is what makes the loop come back for
    // it.
    found = 1;
    LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Detected possible need for REFFRESH for cvt->Svrlst[%d], Svr_id %d\n", k,
             s.Svr_Id);
    if ((st == SVR_REFRESH || st == SVR_IDLE || st == SVR_FETCH) && !cvt->Nodelst[s.NodeId].CommLost) refreshSlot(k);
  }
  return found;
}

// Restarts the engine in its own slot. Here it is called with the server-list lock held and the
// slot lock free.
void ProcRecycle(int n) {
  Svrlst& s = cvt->Svrlst[n];
  // The wait for the next attempt after a failure counts from this moment, unless
  // `ProcStartWithRetry` sets it to 0.
  s.StartTime = clockNow();
  ExecutorMarkServer(n, 1);
  ProcStopServer(n);
  if (cvt->StartupDelay) {
    LogTrace(TRACE_PROCESS, "ProcRecycle() Sleeping between the Kill/waitpid() and the fork/exec for %d ms",
             cvt->StartupDelay);
    clockSleep(cvt->StartupDelay);
  }
  int pid = 0;
  int handle = ProcStartWithRetry(n, &pid);
  if (handle) {
    LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Recycled cvt->Svrlst[%d], Svr_id %d\n", n, s.Svr_Id);
    s.hProcess = handle;
    s.ProcessId = pid;
    storeStatus(s, isUpdate(s) ? SVR_MASTER : SVR_IDLE);
  } else {
    LogTrace(TRACE_PROCESS, "ProcMgmtLoop() Recycle FAILED cvt->Svrlst[%d], Svr_id %d\n", n, s.Svr_Id);
    // SVR_STOP with the slot still allocated is the state `ProcCheckFailedServers` looks for.
    storeStatus(s, SVR_STOP);
    LogWriteF("O0202E Unable to restart SkarEng: %s. Next attempt in %s!", slotName(s).c_str(), retryText().c_str());
  }
}

void ProcCheckFailedServers() {
  // With the loop's 250 ms rounds, the check runs about every 7.75 seconds, plus the time the
  // rounds themselves take.
  if (++checkCalls % 31 != 0) return;
  MgtmCheckAgents();
  for (int n = 0; n < kMaxServers; ++n) {
    Svrlst& s = cvt->Svrlst[n];
    if (s.Svr_Id == -1 || s.NodeId < 0 || cvt->Nodelst[s.NodeId].NodeState != NODE_CONNECT) continue;
    if (s.Svr_Status.load() != SVR_STOP || s.StopOnRefresh) continue;
    // Strictly longer: started at 1000 with a retry time of 60, the slot is marked at 1061, not at
    // 1060.
    if (clockNow() - s.StartTime <= cvt->StartupTimeRetry) continue;
    s.Svr_Version = -1;
    storeStatus(s, SVR_REFRESH);
    // The mark alone would wait, because the loop makes passes only after seeing STATUS_REFRESH.
    SetCvtStatus(STATUS_REFRESH);
  }
}

void RESTARTCORVANED(int n) {
  LogTrace(TRACE_ENTRY, "RESTARTCORVANED Start: Servid: %i", n);
  if (!validSlot(n)) return;
  int status = cvt->Status;
  if (status == STATUS_BLOCK) {
    LogTrace(TRACE_PROCESS, "RESTARTCORVANED Detected that skarvel is in Startup-sequence. Dont touch. and return\n");
    return;
  }
  if (status == STATUS_SHUTDOWN || status == STATUS_PANIC) {
    LogTrace(TRACE_PROCESS, "RESTARTCORVANED Detected Shutdown will wait\n");
    // 99999 ms holds the caller for about 100 seconds while the manager ends.
    clockSleep(99999);
  }
  Svrlst& s = cvt->Svrlst[n];
  bool update = n == cvt->CorvanedUpdateId;
  LogTrace(TRACE_PROCESS, "RESTARTCORVANED cvt->InKeepChange = %d servid  = %d cvt->CorvanedUpdateId = %d\n",
           cvt->InKeepChange, n, cvt->CorvanedUpdateId);
  // During a keep change the loss of another engine is marked with 1 and not logged as a recovery;
  // all other cases are marked with 2.
  if (cvt->InKeepChange && !update) {
    ExecutorMarkServer(n, 1);
  } else {
    LogWriteF("O0201W Recovery of SkarEng: %s", slotName(s).c_str());
    ExecutorMarkServer(n, 2);
  }
  bool remove = s.IsOddb && OddbSlotEnded(n);
  const bool keptChange = !s.IsOddb && update && cvt->InKeepChange;
  if (keptChange) {
    // The keep change's own steps end first; its lock is never waited for
    // under a slot's (the keep change takes the slot locks after it).
    MUTEX_LOCK(&cvt->KeepChangeMutex);
    MUTEX_UNLOCK(&cvt->KeepChangeMutex);
  }
  {
    MutexGuard hold(&s.SvrMutex);
    ServerClearBindings(n);
    if (!s.IsOddb) {
      if (keptChange) {
        LogTrace(TRACE_PROCESS, "RESTARTCORVANED Update went down in a keep change\n");
        cvt->InKeepChange = 0;
        storeStatus(s, SVR_REFRESH);
      } else if (update) {
        LogTrace(TRACE_PROCESS, "RESTARTCORVANED Update went down not in a keep change - revert to last know version\n");
        LogWrite("O0204E Unexpected termination of the UPDATE SkarEng: Skarvel is recovering!!!");
        // Clears the low half: 3.7 (0x00030007) becomes 3.0 (0x00030000). Configured engines on
        // 3.7 then differ from `Version`, so the refresh passes recycle them as well.
        SETCVTSTATUS(STATUS_REFRESH, static_cast<int>(static_cast<unsigned>(cvt->Version.load()) & 0xFFFF0000u), 0, 1);
        storeStatus(s, SVR_REFRESH);
      } else {
        storeStatus(s, SVR_REFRESH);
        SETCVTSTATUS(STATUS_REFRESH, 0, 0, 0);
      }
    }
  }
  // Decided before the bindings were cleared, but carried out only now, because the removal takes
  // the slot lock again.
  if (remove) ProcRemoveServer(n);
  LogTrace(TRACE_PROCESS, "RESTARTCORVANED End");
}

// Must run before `RESTARTCORVANED` for the same end: that call can clear `InKeepChange` and free
// the slot, and the choice of message depends on both.
int ReportServerTermination(const char* text, int length, int n) {
  if (!validSlot(n)) return 0;
  Svrlst& s = cvt->Svrlst[n];
  // A zero or negative length gives an empty output, and the heading is still logged.
  std::string output(text, static_cast<size_t>(length > 0 ? length : 0));
  std::string message;
  char head[1024];
  const char* node = s.NodeId >= 0 ? cvt->Nodelst[s.NodeId].NodeName : "";
  const char* cls = s.ClassId >= 0 ? cvt->Classlst[s.ClassId].ClassName : "";
  bool quiesce = false;
  const char* request = nullptr;
  // Tested first, so that a shutdown a client asked for is not counted as an error of the node.
  if (s.IsOddb && OddbSlotShutdownText(n, &request)) {
    std::snprintf(head, sizeof head, "O0309I Termination of the ODDB SkarEng %s on shutdown <%s> with the following output:\n",
                  slotName(s).c_str(), request ? request : "");
  } else if (s.IsOddb) {
    std::snprintf(head, sizeof head,
                  "O0311E Unexpected termination of the ODDB SkarEng for the ODDB \"%s\" on SubClass %s_%s with the "
                  "following output:\n",
                  OddbSlotDatabase(n), node, cls);
    Nodelst& nd = cvt->Nodelst[s.NodeId];
    // The same limit of six as in `ProcAddServer`, which also sets the counter back to 0 after a
    // successful start.
    if (++nd.NbErrors >= 6) {
      nd.NbErrors = 0;
      nd.ODDBMaxServer = 0;
      nd.NodeState = NODE_QUIESCE;
      quiesce = true;
    }
  } else if (n == cvt->CorvanedUpdateId && cvt->InKeepChange) {
    std::snprintf(head, sizeof head,
                  "O0308I Termination of the Update SkarEng on the Keep Change %s with the following output:\n",
                  slotName(s).c_str());
  } else {
    std::snprintf(head, sizeof head, "O0304E Unexpected termination of SkarEng %s with the following output:\n",
                  slotName(s).c_str());
  }
  // Only the heading is bounded by the 1024-byte buffer; the engine's output is appended whole.
  message = head + output;
  LogWrite(message.c_str());
  if (quiesce) LogWriteF("O0313E Multiple consecutive errors on Node: %s, reduced max servers to 0\n", node);
  return 0;
}
