#include "loader/kvfdcl/mthread.h"

#include <stdio.h>

#include <algorithm>

namespace loader {

namespace {

constexpr size_t kInStack = 65536;
constexpr size_t kExeStack = 65536;
constexpr size_t kOutStack = 131072;

void InEntry(void* arg) { static_cast<CMultithreadObj*>(arg)->InLoop(); }
void ExeEntry(void* arg) {
  auto* rec = static_cast<CMultithreadObj::ExeRecord*>(arg);
  rec->owner->ExeLoop(rec->index);
}
void OutEntry(void* arg) { static_cast<CMultithreadObj*>(arg)->OutLoop(); }

}  // namespace

CMultithreadObj::CMultithreadObj() = default;

CMultithreadObj::~CMultithreadObj() = default;

bool CMultithreadObj::SetThreadsFor(int32_t n, int32_t processors) {
  if (n <= 0) n = std::clamp(processors, 1, kMaxExe);
  KVF_Printf(3, "\nThreads Model: 1In->%dExe->1Out; %d buffers * %dKb\n", n, n + 2, 1024);
  return AllocBuffers(n + 2, n);
}

bool CMultithreadObj::AllocBuffers(int32_t nBuffers, int32_t nExe) {
  m_nBuffers = nBuffers;
  m_nExe = nExe;
  m_pPairs = std::make_unique<CDataInfo[]>(static_cast<size_t>(nBuffers));
  for (int32_t i = 0; i < nBuffers; ++i) {
    CVData* in = AllocData();
    CVData* out = AllocData();
    m_pPairs[i] = CDataInfo{in, out, 0, false};
  }
  m_pExe = std::make_unique<ExeRecord[]>(static_cast<size_t>(nExe));
  for (int32_t i = 0; i < nExe; ++i) m_pExe[i] = ExeRecord{this, 0, i};
  m_NextSeq = m_ExpectedSeq = 0;
  m_Free.Alloc(nBuffers + 1);
  m_Filled.Alloc(nBuffers + 1);
  m_Coded.Alloc(nBuffers + 1);
  return true;
}

void CMultithreadObj::FreeBuffers() {
  m_pExe.reset();
  m_nExe = 0;
  for (int32_t i = m_nBuffers; i > 0; --i) {
    FreeData(m_pPairs[i - 1].out);
    FreeData(m_pPairs[i - 1].in);
  }
  m_pPairs.reset();
  m_nBuffers = 0;
  m_NextSeq = m_ExpectedSeq = 0;
}

bool CMultithreadObj::Run(bool ownOutThread, int32_t interval) {
  m_Free.Reset();
  m_Filled.Reset();
  m_Coded.Reset();
  m_Pending.RemoveAll();
  m_Pending.Pool().FreeAll();
  bool closed = false;
  for (int32_t i = 0; i < m_nBuffers; ++i) {
    m_pPairs[i].seq = 0;
    m_pPairs[i].failed = false;
    m_Free.Put(&m_pPairs[i], closed);
  }
  m_NextSeq = m_ExpectedSeq = 0;
  m_Status = 0;
  m_OutFailed = false;
  m_PendedTotal = 0;
  m_OutThreadNo = 0;
  m_Progress.Reset();
  if (!OnStart()) return false;
  if (!m_Threads.Start(InEntry, this, "CodecIn", kInStack)) PrintFatal("%s", "Cannot start CodecIn");
  YieldThread();
  for (int32_t i = 0; i < m_nExe; ++i) {
    m_pExe[i].thread = m_Threads.Start(ExeEntry, &m_pExe[i], "CodecExe", kExeStack);
    if (!m_pExe[i].thread) PrintFatal("%s", "Cannot start CodecExe");
  }
  if (ownOutThread) {
    m_Interval = interval;
    m_OutThreadNo = m_OutThread.Start(OutEntry, this, "CodecOut", kOutStack);
    if (!m_OutThreadNo) PrintFatal("%s", "Cannot start CodecOut");
  } else {
    m_Interval = 0;
  }
  return true;
}

void CMultithreadObj::InLoop() {
  bool ended = false, closed = false;
  for (int32_t sent = 0; sent < m_nExe;) {
    auto* pair = static_cast<CDataInfo*>(m_Free.Get(closed));
    if (!ended && InPut(pair->in)) {
      pair->seq = m_NextSeq;
      m_Progress.AddBytes(pair->in->Size(), 0);
    } else {
      ended = true;
      pair->seq = kEndSeq;
      ++sent;
    }
    pair->failed = false;
    m_Filled.Put(pair, closed);
    ++m_NextSeq;
  }
}

void CMultithreadObj::ExeLoop(int32_t index) {
  (void)index;
  void* worker = CreateWorker();
  bool failed = false, closed = false;
  while (true) {
    auto* pair = static_cast<CDataInfo*>(m_Filled.Get(closed));
    bool end = pair->seq == kEndSeq;
    // After a failure the thread still passes every pair on, so the Out
    // stage sees each sequence number and this thread's end item.
    if (!end && (failed || !Execute(worker, pair->in, pair->out))) {
      failed = true;
      pair->failed = true;
    }
    m_Coded.Put(pair, closed);
    if (end) break;
  }
  ReleaseWorker(worker);
}

void CMultithreadObj::HandleCoded(CDataInfo* pair, int32_t* markers) {
  bool closed = false;
  while (pair) {
    if (m_Pending.Count() == m_nBuffers - 1)
      KVF_Printf(4, "\nWarning: The count of pended blocks = %d.\n", m_nBuffers - 1);
    if (pair->seq == kEndSeq) {
      ++*markers;
    } else if (pair->seq != m_ExpectedSeq) {
      m_Pending.AddHead(pair);
      ++m_PendedTotal;
      if (m_Pending.Count() == m_nBuffers) {
        KVF_Printf(1, "\nExpected %d, Received %d", m_ExpectedSeq, pair->seq);
        KVF_Printf(1, "%s", ", Pended Counts:\t");
        for (auto* n = m_Pending.Head(); n; n = n->next) KVF_Printf(1, "%d ", n->item->seq);
        KVF_Printf(1, "%s", "\n");
        PrintFatal("The count of pended blocks = %d.", m_nBuffers);
      }
      return;
    } else {
      // A block that was not coded or not consumed leaves a hole: nothing
      // after it is consumed, but every pair is still taken so all stages end.
      if (pair->failed) m_OutFailed = true;
      if (!m_OutFailed) {
        m_Progress.AddBytes(0, pair->out->Size());
        if (!OutPut(pair->out)) m_OutFailed = true;
      }
      ++m_ExpectedSeq;
    }
    m_Free.Put(pair, closed);
    pair = TakePending(m_ExpectedSeq);
  }
}

void CMultithreadObj::OutLoop() {
  int32_t markers = 0;
  bool closed = false;
  while (markers < m_nExe) {
    auto* pair = static_cast<CDataInfo*>(m_Coded.Get(closed));
    if (!pair) {
      PrintError("%s", "Enforcement OutLoop termination");
      m_Status = -2;
      return;
    }
    HandleCoded(pair, &markers);
  }
  m_Threads.WaitForAll();
  if (OnStop() && !m_OutFailed) {
    m_Status = 0;
  } else {
    if (!m_OutFailed) PrintError("%s", "OnStop() return false");
    m_Status = -3;
  }
}

CMultithreadObj::CDataInfo* CMultithreadObj::TakePending(int32_t seq) {
  for (auto* n = m_Pending.Head(); n; n = n->next)
    if (n->item->seq == seq) {
      CDataInfo* pair = n->item;
      m_Pending.Remove(n);
      return pair;
    }
  return nullptr;
}

void CMultithreadObj::Wait() {
  auto line = [this](const char* end) {
    CCritSectGuard g(m_ProgressLock);
    m_Progress.MarkTime();
    printf("\r");
    m_Progress.Print();
    printf("  %s", end);
    fflush(stdout);
  };
  if (GetKVFVerbose() >= 2 && m_OutThreadNo) {
    while (m_OutThread.CountRunning() > 0) {
      SleepTicks(static_cast<uint32_t>(std::max(m_Interval, 1)));
      if (m_OutThread.CountRunning() > 0) line("");
    }
    line("\n");
  }
  m_OutThread.WaitForAll();
}

}  // namespace loader
