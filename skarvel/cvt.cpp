#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/procstart.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"

CVT* cvt = nullptr;
std::atomic<int> CvtAllocated{0};
std::atomic<int> Exiting{0};

namespace {

std::unique_ptr<CVT>& owner() {
  static std::unique_ptr<CVT> table;
  return table;
}

short major(int version) { return static_cast<short>(static_cast<unsigned>(version) >> 16); }
int minor(int version) { return version & 0xFFFF; }

}  // namespace

int CvtAlloc() {
  TRACE_IN("CvtAlloc() Start:\n");
  std::unique_ptr<CVT> table;
  try {
    table = std::make_unique<CVT>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  CVT* t = table.get();
  t->IsManager = 1;
  t->CorvanedUpdateId = -1;
  t->Version = -1;
  t->Status = STATUS_STOP;
  t->StartTime = std::time(nullptr);
  t->Pid = static_cast<int>(getpid());
  for (std::atomic<int>* fd : {&t->LogHandle, &t->TraceHandle, &t->CstatHandle, &t->StatHandle, &t->OptimizerHandle}) *fd = -1;
  for (AgentCon& a : t->AgentCon) {
    a.AgentInUse = -1;
    MutexCreate(&a.AgentMutex);
  }
  for (Nodelst& n : t->Nodelst) {
    n.NodeId = -1;
    n.NodeIdentity = 0;
    n.NbErrors = 0;
    StatInit(&n.Stats);
  }
  for (int k = 0; k < kMaxClasses; ++k) {
    t->Classlst[k].ClassId = -1;
    StatInit(&t->Classlst[k].Stats);
    MutexCreate(&t->ClassMutex[k]);
  }
  for (SubClasslst& s : t->SubClasslst) {
    s.ClassId = s.NodeId = s.SvrType = s.SubClassId = -1;
    StatInit(&s.Stats);
  }
  for (Svrlst& s : t->Svrlst) {
    s.Svr_Id = s.SubClassId = s.ClassId = s.NodeId = -1;
    StatInit(&s.Stats);
    MutexCreate(&s.SvrMutex);
  }
  for (MutexSlot* m : {&t->StatsMutex, &t->StatusMutex, &t->LogMutex, &t->BoundUsersMutex, &t->SvrlstMutex,
                       &t->KeepChangeMutex, &t->SqlOptimizerMutex})
    MutexCreate(m);
  t->TraceLevel = 0;
  StatInit(&t->Stats);
  owner() = std::move(table);
  cvt = t;
  CvtAllocated = 1;
  PortPoolInit();
  ConInitConnection();
  TRACE_OUT("CvtAlloc() End: rc = 0\n");
  return 0;
}

void CvtFree() {
  CvtAllocated = 0;
  CVT* t = cvt;
  cvt = nullptr;
  if (!t) return;
  for (AgentCon& a : t->AgentCon) MutexClose(&a.AgentMutex);
  for (MutexSlot& m : t->ClassMutex) MutexClose(&m);
  for (Svrlst& s : t->Svrlst) MutexClose(&s.SvrMutex);
  for (MutexSlot* m : {&t->StatsMutex, &t->StatusMutex, &t->LogMutex, &t->BoundUsersMutex, &t->SvrlstMutex,
                       &t->KeepChangeMutex, &t->SqlOptimizerMutex})
    MutexClose(m);
  for (BoundUser* u = t->BoundUsers; u;) {
    BoundUser* next = u->Next;
    std::free(u->Name);
    std::free(u);
    u = next;
  }
  for (Nodelst& n : t->Nodelst) std::free(n.AgentBanner);
  std::free(t->SessionAdmin);
  owner().reset();
}

int SETCVTSTATUS(int status, int version, int check, int update) {
  LogTrace(TRACE_ENTRY, "SETCVTSTATUS Start: Status: %i\n", status);
  LogTrace(TRACE_PROCESS,
           "SETCVTSTATUS CurrentVersion = %d.%d VersionWanted = %d.%d, CheckForNormalState=%d, bUpdateVersion=%d\n",
           major(cvt->Version.load()), minor(cvt->Version.load()), major(version), minor(version), check, update);
  if (!MUTEX_LOCK(&cvt->StatusMutex)) return -1;
  int current = cvt->Status;
  if (update && !(check && current != STATUS_NORMAL && current != STATUS_BLOCK)) cvt->Version = version;
  bool ending = current == STATUS_SHUTDOWN || current == STATUS_PANIC;
  bool keep = (ending && !(current == STATUS_SHUTDOWN && status == STATUS_PANIC)) ||
              (current == STATUS_BLOCK && check);
  if (!keep) cvt->Status = status;
  MUTEX_UNLOCK(&cvt->StatusMutex);
  LogTrace(TRACE_EXIT, "SETCVTSTATUS End cvt->Version = %d cvt->Status = %d, rc: %i", cvt->Version.load(),
           cvt->Status.load(), 0);
  return 0;
}

int SetCvtStatus(int status) { return SETCVTSTATUS(status, 0, 0, 0); }
int SetCvtStatusVersion(int status, int version) { return SETCVTSTATUS(status, version, 0, 1); }
