// Jobs and the job queue: the base of every job (the IRuxJob properties),
// the generic refresh, add and remove jobs of the catalog collections,
// descriptions, and CRuxJobs, a connection's queue with its worker pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "explorer/kernel/ruxenum.h"

class CRuxJob : public ComObjectRoot, public ComDispatchTable<CRuxJob, IRuxJob> {
 public:
  CRuxJob(RuxJobType type, LONG complexity, LONG priority = 5)
      : m_complexity(complexity), m_priority(priority), m_type(type) {}
  virtual ~CRuxJob();
  static std::pair<const DispMember*, size_t> DispatchMembers();

  HRESULT get_Description(IXString** out) override;
  HRESULT get_Type(RuxJobType* out) override;
  HRESULT get_Timeout(LONG* out) override;
  HRESULT get_State(IXString** out) override;
  HRESULT get_Statements(IXString** out) override;
  HRESULT get_Completed(LONG* out) override;
  HRESULT get_Executing(VARIANT_BOOL* out) override;
  HRESULT get_Complexity(LONG* out) override;
  HRESULT get_Priority(LONG* out) override;
  HRESULT put_Priority(LONG priority) override;
  HRESULT Cancel() override;
  // Runs Work, keeping its result; the job runs once.
  HRESULT Execute() override;

  // The result its work routine answered (E_ABORT once cancelled before it
  // ran, S_OK before). The kernel's own waiters read it after the wait.
  HRESULT Result() const { return m_result.load(); }
  bool Cancelled() const { return m_cancelled.load(); }
  // Its work ran to the end, or it was cancelled.
  bool Ended() const { return m_cancelled.load() || m_done.load(); }
  // Sets the job's own text (taking the reference).
  void SetDescription(IXString* text);

 protected:
  virtual HRESULT Work() = 0;
  std::atomic<LONG> m_completed{0};

 private:
  std::atomic<VARIANT_BOOL> m_executing{VARIANT_FALSE};
  LONG m_complexity;
  std::atomic<LONG> m_priority;
  RuxJobType m_type;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_ran{false};
  std::atomic<bool> m_done{false};
  std::atomic<HRESULT> m_result{S_OK};
  std::mutex m_lock;  // the description
  IXString* m_description = nullptr;
};

// The interface table of a job class T (derived from CRuxJob): IRuxJob,
// IDispatch and the kernel's own mark of its jobs.
const IID& RuxKernelJobIid();
template <class T>
const ComInterfaceEntry* RuxJobInterfaces() {
  static const ComInterfaceEntry rows[] = {
      ComEntry<T, IRuxJob>(IID_IRuxJob),
      ComEntry<T, IDispatch>(IID_IDispatch),
      {&RuxKernelJobIid(), [](void* o) -> void* { return static_cast<IRuxJob*>(static_cast<T*>(o)); }},
      {nullptr, nullptr}};
  return rows;
}

// A job's text from string resource `id` of the resource module: its
// three tab-separated parts prefix, default and suffix give prefix + name
// + suffix (the default without a name), cut at 1,023 characters; null
// when the resource is missing.
IXString* RuxJobDescription(UINT id, IXString* name);

// ---------------------------------------------------------------- the queue

// What the picker reads of a job.
struct RuxJobInfo {
  RuxJobType type;
  LONG priority;
  LONG complexity;
};
constexpr LONG RUX_JOB_BUDGET = 10;
constexpr int RUX_IDLE_POLLS = 128;
constexpr DWORD RUX_IDLE_MILLIS = 256;

// Whether the head of the pending list (sorted by priority) may start
// beside the running jobs (oldest first): nothing starts while the oldest
// running job alters; an altering head waits while a reader runs; the
// complexity budget holds unless nothing runs.
bool RuxMayStart(const std::vector<RuxJobInfo>& running, const RuxJobInfo& head, LONG runningComplexity);
// One idle poll of a worker: true when it should leave (its idle count
// passed 128 and it is not the last); the last one starts counting again.
bool RuxIdlePoll(int* idle, LONG workers, LONG minimum);

// A connection's job queue. Workers are detached threads, each holding a
// reference on the queue; up to 2 x processors + 2 of them (or the maximum
// given), one started by each Add until then; a worker leaves at its 129th
// idle poll unless it is the last. Waiting callers and idle workers are
// woken by the queue's changes (no polling steps); the results and the
// order of events are those of the polling design.
class CRuxJobs : public CRuxEnum<CRuxJobs, IRuxJobs> {
 public:
  CRuxJobs();
  ~CRuxJobs() override;
  static const IID& CollectionIid() { return IID_IRuxJobs; }
  static std::pair<const DispMember*, size_t> DispatchMembers();

  HRESULT get_Item(LONG index, IRuxJob** out) override;
  HRESULT get_Count(LONG* out) override;
  HRESULT Add(IRuxJob* job) override;
  HRESULT Remove(VARIANT item) override;
  HRESULT Clear() override;
  HRESULT WaitForJobCompletion(IRuxJob* job, LONG milliseconds) override;

  // Stops the queue: Add fails from now on, pending jobs are dropped, and
  // the call returns once every worker left (running jobs finish first).
  void Shutdown();
  void SetMaxWorkers(LONG n) { m_maxWorkers = n; }
  LONG WorkerCount() const;

  // Tests: how idle workers wait (null: for work, up to the time given).
  static void SetIdleWait(void (*wait)(DWORD millis));

 private:
  struct Entry {
    ComPtr<IRuxJob> job;
    RuxJobType type;
    LONG complexity;
  };
  static void WorkerMain(CRuxJobs* queue);
  void StartWorker();
  bool Pick(Entry* out);
  void Finish(const Entry& e);
  bool InAllList(IRuxJob* job);
  void IdleWait(DWORD millis);

  std::atomic<bool> m_running{true};
  std::vector<Entry> m_pending, m_active;  // m_active: the running list, oldest first
  LONG m_runningComplexity = 0;
  LONG m_workers = 0;
  LONG m_maxWorkers;
  std::vector<std::thread::id> m_workerIds;
  std::condition_variable_any m_changed;
};
using CRuxJobsObject = ComObject<CRuxJobs, ComAtomicCount>;

// A new queue, one reference.
HRESULT RuxNewJobs(CRuxJobsObject** out);
