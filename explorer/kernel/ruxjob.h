// Jobs: the base of every job (the IRuxJob properties) and the generic
// refresh, add and remove jobs of the catalog collections. The queue that
// runs them is the connection's IRuxJobs.
#pragma once

#include <atomic>
#include <mutex>

#include "explorer/kernel/ruxkernel.h"

class CRuxDatabaseEnumCore;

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

// The generic jobs of a catalog collection: each holds the owner (its
// identity AddRef'd) and calls the owner's work routine; alter jobs then
// mark the connection's commit as needed; the owner's matching slot is
// cleared at the end.
HRESULT RuxNewRefreshJob(CRuxDatabaseEnumCore* owner, IRuxJob** out);
HRESULT RuxNewAddJob(CRuxDatabaseEnumCore* owner, IXString* name, IXString* ddl, IRuxErrors* errors,
                     IRuxJob** out);
HRESULT RuxNewRemoveJob(CRuxDatabaseEnumCore* owner, IUnknown* child, VARIANT_BOOL recursive, IRuxErrors* errors,
                        IRuxJob** out);
// The kept result of a job made here (S_OK for another object).
HRESULT RuxJobResult(IRuxJob* job);

// A private error collection for a job or a refresh that was given none.
HRESULT RuxCreatePrivateErrors(IRuxErrors** out);
