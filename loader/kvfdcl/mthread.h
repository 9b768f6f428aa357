// The three-stage pipeline under the block coders: one "CodecIn" thread fills
// input buffers in sequence, nExe "CodecExe" threads turn them into output
// buffers in parallel, one "CodecOut" thread (or the owner) consumes the
// outputs strictly in input order. What the stages do is the subclass's.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>

#include "loader/base/base.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

class CVData {
 public:
  virtual ~CVData() = default;
  virtual int32_t Size() const = 0;
};

class CMultithreadObj {
 public:
  static constexpr int32_t kEndSeq = 2147483647;  // an end item
  static constexpr int32_t kMaxExe = 5;

  struct CDataInfo {
    CVData* in;
    CVData* out;
    int32_t seq;
    bool failed;  // Execute failed or was skipped after a failure: never consumed
  };
  struct ExeRecord {
    CMultithreadObj* owner;
    int32_t thread;
    int32_t index;
  };

  CMultithreadObj();
  virtual ~CMultithreadObj();
  CMultithreadObj(const CMultithreadObj&) = delete;
  CMultithreadObj& operator=(const CMultithreadObj&) = delete;

  virtual CVData* AllocData() = 0;
  virtual void FreeData(CVData* buffer) = 0;
  virtual void* CreateWorker() = 0;
  virtual int32_t ReleaseWorker(void* worker) = 0;
  virtual bool InPut(CVData* in) = 0;
  virtual bool Execute(void* worker, CVData* in, CVData* out) = 0;
  virtual bool OutPut(CVData* out) = 0;
  virtual bool OnStart() { return true; }
  virtual bool OnStop() { return true; }
  virtual void InLoop();
  virtual void ExeLoop(int32_t index);
  virtual void OutLoop();
  virtual void Wait();

  // n <= 0: min(processors, 5) Exe threads; n + 2 buffer pairs.
  bool SetThreads(int32_t n) { return SetThreadsFor(n, GetProcessorCount()); }
  bool SetThreadsFor(int32_t n, int32_t processors);
  bool AllocBuffers(int32_t nBuffers, int32_t nExe);
  void FreeBuffers();
  bool Run(bool ownOutThread, int32_t interval);
  CDataInfo* TakePending(int32_t seq);

  int32_t Status() const { return m_Status; }
  int32_t BufferCount() const { return m_nBuffers; }
  int32_t ExeCount() const { return m_nExe; }
  // Set by the Out stage once a pair could not be consumed; nothing is
  // consumed after it.
  bool OutFailed() const { return m_OutFailed; }
  int32_t PendedTotal() const { return m_PendedTotal; }  // pairs that waited for their turn

 protected:
  // Failures the stages could not hand over as a result.
  int32_t m_Status = 0;  // 0 normal end, -2 a null item in the coded queue, -3 OnStop failed

 private:
  void HandleCoded(CDataInfo* pair, int32_t* markers);

  int32_t m_nBuffers = 0;
  int32_t m_nExe = 0;
  std::unique_ptr<CDataInfo[]> m_pPairs;
  CThreadMan m_Threads;
  CThreadMan m_OutThread;
  CLFFifo m_Free;
  CLFFifo m_Filled;
  CLFFifo m_Coded;
  TList<CDataInfo*> m_Pending{10, "pended blocks"};
  std::unique_ptr<ExeRecord[]> m_pExe;
  int32_t m_OutThreadNo = 0;
  int32_t m_NextSeq = 0;
  int32_t m_ExpectedSeq = 0;
  int32_t m_Interval = 0;
  CCritSect m_ProgressLock;
  CKVFProgress m_Progress;
  bool m_OutFailed = false;
  int32_t m_PendedTotal = 0;
};

}  // namespace loader
