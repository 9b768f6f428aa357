#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"

CVT* cvt = nullptr;
std::atomic<int> CvtAllocated{0};
std::atomic<int> Exiting{0};

namespace {

// Never destroyed at exit: threads still running then read the table (a
// process ends by exit() from its termination routine); CvtFree frees it.
std::unique_ptr<CVT>& owner() {
  static std::unique_ptr<CVT>& table = *new std::unique_ptr<CVT>;
  return table;
}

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
    StatsInit(&n.Stats);
  }
  for (int k = 0; k < kMaxClasses; ++k) {
    t->Classlst[k].ClassId = -1;
    StatsInit(&t->Classlst[k].Stats);
    MutexCreate(&t->ClassMutex[k]);
  }
  for (SubClasslst& s : t->SubClasslst) {
    s.ClassId = s.NodeId = s.SvrType = s.SubClassId = -1;
    StatsInit(&s.Stats);
  }
  for (Svrlst& s : t->Svrlst) {
    s.Svr_Id = s.SubClassId = s.ClassId = s.NodeId = -1;
    StatsInit(&s.Stats);
    MutexCreate(&s.SvrMutex);
  }
  for (MutexSlot* m : {&t->StatsMutex, &t->StatusMutex, &t->LogMutex, &t->BoundUsersMutex, &t->SvrlstMutex,
                       &t->KeepChangeMutex, &t->SqlOptimizerMutex})
    MutexCreate(m);
  t->TraceLevel = 0;
  StatsInit(&t->Stats);
  owner() = std::move(table);
  cvt = t;
  CvtAllocated = 1;
  PortPoolInit();
  ConInitConnection();
  TRACE_OUT("CvtAlloc() End: rc = 0\n");
  return 0;
}

void CvtFree() {
  if (cvt) {
    ConEndConnections();
    for (int n = 0; n < kMaxServers; ++n) SlotFreeContexts(n);
  }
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

