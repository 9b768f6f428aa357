/*
 * Runs jobs on a limited pool of detached worker threads and implements the jobs themselves. Add
 * puts a job in two lists, the pending one and the collection of jobs, and tries to start a
 * worker. A worker picks the pending job with the lowest priority number if the running jobs allow
 * it and executes it; Finish then takes it out of the collection, which is what
 * WaitForJobCompletion waits for. Lock guards the lists and counters, and m_changed wakes waiters
 * and idle workers. Workers hold references to the queue, so Shutdown has to stop them before it
 * can go away.
 */
#include "explorer/kernel/ruxjobs.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "explorer/kernel/ruxenum.h"
#include "explorer/kernel/ruxmodule.h"

namespace {

// Answered by kernel jobs only: the object is a CRuxJob.
inline constexpr IID IID_RuxKernelJob =
    COM_GUID(0x6D1B3A70, 0x58C2, 0x4E0B, 0x9A, 0x41, 0x2C, 0x7E, 0x10, 0x93, 0xB4, 0x01);

// The owner's text for the job with the name of the owner's parent.
void describe(CRuxJob* job, CRuxDatabaseEnumCore* owner, CRuxDatabaseEnumCore::Slot slot) {
  UINT id = owner->JobStringId(slot);
  // Id 0 means the owner has no text for this slot; the job then keeps the general text that
  // get_Description loads.
  if (id == 0) return;
  ComPtr<IXString> parent;
  owner->GetParentName(parent.out());
  // A text that cannot be made does not stop the job, which falls back to the general text.
  // SetDescription takes over the reference.
  if (IXString* text = RuxJobDescription(id, parent.get())) job->SetDescription(text);
}

class CRuxRefreshJob : public CRuxJob {
 public:
  CRuxRefreshJob() : CRuxJob(RuxJobTypeRead, 1) {}
  static const ComInterfaceEntry* Interfaces() { return RuxJobInterfaces<CRuxRefreshJob>(); }
  HRESULT Init(CRuxDatabaseEnumCore* owner) {
    m_owner = owner;
    m_keep = ComPtr<IUnknown>(owner->Identity());
    describe(this, owner, CRuxDatabaseEnumCore::RefreshSlot);
    return S_OK;
  }

 protected:
  HRESULT Work() override {
    if (m_owner == nullptr) return E_FAIL;
    HRESULT hr = m_owner->DoRefresh(&m_completed, nullptr);
    m_owner->ClearSlot(CRuxDatabaseEnumCore::RefreshSlot, this);
    return hr;
  }

 private:
  CRuxDatabaseEnumCore* m_owner = nullptr;
  ComPtr<IUnknown> m_keep;
};

class CRuxAddJob : public CRuxJob {
 public:
  CRuxAddJob() : CRuxJob(RuxJobTypeAlter, 1) {}
  static const ComInterfaceEntry* Interfaces() { return RuxJobInterfaces<CRuxAddJob>(); }
  HRESULT Init(CRuxDatabaseEnumCore* owner, IXString* name, IXString* ddl, IRuxErrors* errors) {
    m_owner = owner;
    m_keep = ComPtr<IUnknown>(owner->Identity());
    describe(this, owner, CRuxDatabaseEnumCore::AddSlot);
    m_name = ComPtr<IXString>(name);
    m_ddl = ComPtr<IXString>(ddl);
    m_errors = ComPtr<IRuxErrors>(errors);
    // A caller without a collection gets a private one, so DoAdd has somewhere to record errors.
    // If that fails, makeJob releases the job and passes the error on.
    if (!m_errors) return RuxCreatePrivateErrors(m_errors.out());
    return S_OK;
  }

 protected:
  HRESULT Work() override {
    if (m_owner == nullptr) return E_FAIL;
    HRESULT hr = m_owner->DoAdd(m_name.get(), m_ddl.get(), m_errors.get(), &m_completed);
    m_owner->SetCommitNeeded();
    m_owner->ClearSlot(CRuxDatabaseEnumCore::AddSlot, this);
    return hr;
  }

 private:
  CRuxDatabaseEnumCore* m_owner = nullptr;
  ComPtr<IUnknown> m_keep;
  ComPtr<IXString> m_name, m_ddl;
  ComPtr<IRuxErrors> m_errors;
};

class CRuxRemoveJob : public CRuxJob {
 public:
  CRuxRemoveJob() : CRuxJob(RuxJobTypeAlter, 1) {}
  static const ComInterfaceEntry* Interfaces() { return RuxJobInterfaces<CRuxRemoveJob>(); }
  HRESULT Init(CRuxDatabaseEnumCore* owner, IUnknown* child, VARIANT_BOOL recursive, IRuxErrors* errors) {
    m_owner = owner;
    m_keep = ComPtr<IUnknown>(owner->Identity());
    describe(this, owner, CRuxDatabaseEnumCore::RemoveSlot);
    m_child = ComPtr<IUnknown>(child);
    m_recursive = recursive;
    m_errors = ComPtr<IRuxErrors>(errors);
    if (!m_errors) return RuxCreatePrivateErrors(m_errors.out());
    return S_OK;
  }

 protected:
  HRESULT Work() override {
    if (m_owner == nullptr) return E_FAIL;
    HRESULT hr = m_owner->DoRemove(m_child.get(), m_recursive, m_errors.get(), &m_completed);
    m_owner->SetCommitNeeded();
    m_owner->ClearSlot(CRuxDatabaseEnumCore::RemoveSlot, this);
    return hr;
  }

 private:
  CRuxDatabaseEnumCore* m_owner = nullptr;
  ComPtr<IUnknown> m_keep;
  ComPtr<IUnknown> m_child;
  VARIANT_BOOL m_recursive = VARIANT_FALSE;
  ComPtr<IRuxErrors> m_errors;
};

template <class J, class... A>
HRESULT makeJob(IRuxJob** out, A&&... init) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComObject<J, ComAtomicCount>* made = nullptr;
  if (FAILED((ComObject<J, ComAtomicCount>::New(&RuxModule(), nullptr, &made)))) return E_OUTOFMEMORY;
  HRESULT hr = made->Init(std::forward<A>(init)...);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *out = made;
  return S_OK;
}

}  // namespace

CRuxJob::~CRuxJob() { ComRelease(m_description); }

const IID& RuxKernelJobIid() { return IID_RuxKernelJob; }

std::pair<const DispMember*, size_t> CRuxJob::DispatchMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_DESCRIPTION, "Description", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         IXString* s = nullptr;
         HRESULT hr = static_cast<CRuxJob*>(o)->get_Description(&s);
         r->pdispVal = s;
         if (s == nullptr) r->vt = VT_EMPTY;
         return hr;
       }},
      {DISPID_RUX_TYPE, "Type", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         RuxJobType t;
         HRESULT hr = static_cast<CRuxJob*>(o)->get_Type(&t);
         r->lVal = t;
         return hr;
       }},
      {DISPID_RUX_TIMEOUT, "Timeout", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJob*>(o)->get_Timeout(&r->lVal); }},
      {DISPID_RUX_COMPLETED, "Completed", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJob*>(o)->get_Completed(&r->lVal); }},
      {DISPID_RUX_EXECUTING, "Executing", DISPATCH_PROPERTYGET, VT_BOOL, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJob*>(o)->get_Executing(&r->boolVal); }},
      {DISPID_RUX_COMPLEXITY, "Complexity", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJob*>(o)->get_Complexity(&r->lVal); }},
      {DISPID_RUX_PRIORITY, "Priority", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJob*>(o)->get_Priority(&r->lVal); }},
      {DISPID_RUX_PRIORITY, "Priority", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return static_cast<CRuxJob*>(o)->put_Priority(a[0].lVal); }},
      {DISPID_RUX_CANCEL, "Cancel", DISPATCH_METHOD, VT_EMPTY, 0, {},
       [](void* o, VARIANT*, VARIANT*) { return static_cast<CRuxJob*>(o)->Cancel(); }},
  };
  return {members, sizeof members / sizeof members[0]};
}

HRESULT CRuxJob::get_Description(IXString** out) {
  if (out == nullptr) return E_POINTER;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_description != nullptr) {
      m_description->AddRef();
      *out = m_description;
      return S_OK;
    }
  }
  *out = LoadXString(RuxResourceModule(), 101);
  return S_OK;
}

void CRuxJob::SetDescription(IXString* text) {
  std::lock_guard<std::mutex> g(m_lock);
  ComRelease(m_description);
  m_description = text;
}

namespace {

// Common body of the simple getters. The value has its own type parameter, so nullptr and -1 can
// be passed for an IXString* and a LONG.
template <class T, class V>
HRESULT answer(T* out, V value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

HRESULT CRuxJob::get_Type(RuxJobType* out) { return answer(out, m_type); }
HRESULT CRuxJob::get_Timeout(LONG* out) { return answer(out, -1); }
HRESULT CRuxJob::get_State(IXString** out) { return answer(out, nullptr); }
HRESULT CRuxJob::get_Statements(IXString** out) { return answer(out, nullptr); }
HRESULT CRuxJob::get_Completed(LONG* out) { return answer(out, m_completed.load()); }
HRESULT CRuxJob::get_Executing(VARIANT_BOOL* out) { return answer(out, m_executing.load()); }
HRESULT CRuxJob::get_Complexity(LONG* out) { return answer(out, m_complexity); }
HRESULT CRuxJob::get_Priority(LONG* out) { return answer(out, m_priority.load()); }
HRESULT CRuxJob::put_Priority(LONG priority) {
  m_priority = priority;
  return S_OK;
}

HRESULT CRuxJob::Cancel() {
  m_cancelled = true;
  if (m_executing.load() == VARIANT_FALSE && !m_ran.load()) m_result = E_ABORT;
  return S_OK;
}

HRESULT CRuxJob::Execute() {
  m_ran = true;
  m_executing = VARIANT_TRUE;
  HRESULT hr = Work();
  m_result = hr;
  m_executing = VARIANT_FALSE;
  // Goes last, when the result is already stored, so a reader that sees the job as done can fetch
  // it.
  m_done = true;
  return hr;
}

HRESULT RuxNewRefreshJob(CRuxDatabaseEnumCore* owner, IRuxJob** out) { return makeJob<CRuxRefreshJob>(out, owner); }

HRESULT RuxNewAddJob(CRuxDatabaseEnumCore* owner, IXString* name, IXString* ddl, IRuxErrors* errors,
                     IRuxJob** out) {
  return makeJob<CRuxAddJob>(out, owner, name, ddl, errors);
}

HRESULT RuxNewRemoveJob(CRuxDatabaseEnumCore* owner, IUnknown* child, VARIANT_BOOL recursive, IRuxErrors* errors,
                        IRuxJob** out) {
  return makeJob<CRuxRemoveJob>(out, owner, child, recursive, errors);
}

bool RuxJobEnded(IRuxJob* job) {
  IRuxJob* self = nullptr;
  if (job == nullptr || FAILED(job->QueryInterface(IID_RuxKernelJob, reinterpret_cast<void**>(&self)))) return true;
  bool ended = static_cast<CRuxJob*>(self)->Ended();
  self->Release();
  return ended;
}

HRESULT RuxJobResult(IRuxJob* job) {
  IRuxJob* self = nullptr;
  if (job == nullptr || FAILED(job->QueryInterface(IID_RuxKernelJob, reinterpret_cast<void**>(&self)))) return S_OK;
  HRESULT hr = static_cast<CRuxJob*>(self)->Result();
  self->Release();
  return hr;
}

IXString* RuxJobDescription(UINT id, IXString* name) {
  ComPtr<IXString> text(LoadXString(RuxResourceModule(), id), false);
  LPOLESTR w = nullptr;
  if (!text || FAILED(text->GetUnicodeString(&w))) return nullptr;
  // Splits the text at its first two tabs into lead, default name and tail. The text "Reading",
  // tab, "the tables", tab, "now" has the parts joined as they are, so the name Sales replaces
  // "the tables" and a missing name keeps it. Spaces must be part of the text itself.
  std::u16string parts[3];
  int part = 0;
  for (const OLECHAR* p = w; *p != 0; ++p) {
    if (*p == u'\t' && part < 2) ++part;
    else parts[part] += *p;
  }
  std::u16string out = parts[0];
  LPOLESTR n = nullptr;
  if (name != nullptr && SUCCEEDED(name->GetUnicodeString(&n))) out += n;
  else out += parts[1];
  out += parts[2];
  if (out.size() > 1023) out.resize(1023);
  return NewXString(out.c_str());
}

// ---------------------------------------------------------------- the queue

bool RuxMayStart(const std::vector<RuxJobInfo>& running, const RuxJobInfo& head, LONG runningComplexity) {
  // Looking at the front is enough for read and alter jobs: an alter job starts when nothing else
  // runs and nothing starts beside it, so it is the front entry while it runs.
  if (!running.empty() && running.front().type == RuxJobTypeAlter) return false;
  if (head.type == RuxJobTypeAlter)
    for (const RuxJobInfo& r : running)
      if (r.type == RuxJobTypeRead) return false;
  // The budget applies when something is running. With 3 running and a head of 2 the sum 5 must
  // fit in RUX_JOB_BUDGET; with nothing running a job over the budget may still start, or it would
  // wait forever.
  if (!running.empty() && runningComplexity + head.complexity > RUX_JOB_BUDGET) return false;
  return true;
}

bool RuxIdlePoll(int* idle, LONG workers, LONG minimum) {
  // The count goes up first, so the first RUX_IDLE_POLLS calls answer false. The next one answers
  // true if there are more workers than the minimum; otherwise it starts the count again. With 2
  // workers and a minimum of 1 the caller may leave, with 1 worker it stays.
  if (++*idle <= RUX_IDLE_POLLS) return false;
  if (workers > minimum) return true;
  *idle = 0;
  return false;
}

namespace {

std::atomic<void (*)(DWORD)> g_idleWait{nullptr};
// The queue whose worker the current thread is (none elsewhere).
thread_local const CRuxJobs* t_workerOf = nullptr;

LONG priorityOf(IRuxJob* job) {
  LONG p = 0;
  job->get_Priority(&p);
  return p;
}

}  // namespace

void CRuxJobs::SetIdleWait(void (*wait)(DWORD)) { g_idleWait.store(wait); }

CRuxJobs::CRuxJobs() {
  // hardware_concurrency may answer 0 when the number is unknown; that counts as 1. The limit is
  // then 4 workers, and with 8 hardware threads it is 18.
  unsigned n = std::thread::hardware_concurrency();
  m_maxWorkers = 2 * static_cast<LONG>(n == 0 ? 1 : n) + 2;
  SetLoaded(true);  // the all list is the collection's content from the start
}

CRuxJobs::~CRuxJobs() {
  if (m_running.load()) Shutdown();
}

std::pair<const DispMember*, size_t> CRuxJobs::DispatchMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_ITEM, "Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_DISPATCH, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT* r) {
         IRuxJob* job = nullptr;
         HRESULT hr = static_cast<CRuxJobs*>(o)->get_Item(a[0].lVal, &job);
         r->pdispVal = job;
         return hr;
       }},
      {DISPID_RUX_COUNT, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJobs*>(o)->get_Count(&r->lVal); }},
      {DISPID_RUX_CLEAR, "Clear", DISPATCH_METHOD, VT_EMPTY, 0, {},
       [](void* o, VARIANT*, VARIANT*) { return static_cast<CRuxJobs*>(o)->Clear(); }},
      {DISPID_NEWENUM, "_NewEnum", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_UNKNOWN, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxJobs*>(o)->NewEnumCore(&r->punkVal); }},
  };
  return {members, sizeof members / sizeof members[0]};
}

HRESULT CRuxJobs::get_Item(LONG index, IRuxJob** out) { return ItemAt(index, IID_IRuxJob, reinterpret_cast<void**>(out)); }

HRESULT CRuxJobs::get_Count(LONG* out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(Lock());
  *out = Children().Count();
  return S_OK;
}

HRESULT CRuxJobs::Add(IRuxJob* job) {
  if (!m_running.load()) return E_FAIL;
  if (job == nullptr) return E_INVALIDARG;
  Entry e{ComPtr<IRuxJob>(job), RuxJobTypeRead, 1};
  job->get_Type(&e.type);
  job->get_Complexity(&e.complexity);
  {
    // Both lists change under one lock, so a new job enters both or neither. If the collection
    // refuses it, the pending entry is taken back.
    std::lock_guard<std::recursive_mutex> g(Lock());
    try {
      m_pending.push_back(e);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (FAILED(Children().Add(job))) {
      m_pending.pop_back();
      return E_OUTOFMEMORY;
    }
  }
  FireChildAdded(job);
  StartWorker();
  m_changed.notify_all();
  std::this_thread::yield();
  return S_OK;
}

HRESULT CRuxJobs::Remove(VARIANT) { return E_NOTIMPL; }

// Drops the pending jobs one at a time and leaves running ones alone. Taking a job out before
// Cancel means no worker can pick it any more, so it ends with E_ABORT. Cancel is called without
// the lock.
HRESULT CRuxJobs::Clear() {
  for (;;) {
    ComPtr<IRuxJob> job;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      if (m_pending.empty()) break;
      job = m_pending.front().job;
      m_pending.erase(m_pending.begin());
      Children().Remove(job.get());
    }
    job->Cancel();
  }
  m_changed.notify_all();
  return S_OK;
}

bool CRuxJobs::InAllList(IRuxJob* job) {
  LONG at;
  return Children().IndexOf(job, &at) == S_OK;
}

// Waits until the job has left the collection. S_OK says that it finished, was cleared or was not
// there, not that it succeeded; RuxJobResult tells that. E_FAIL is the timeout. Do not call it
// with the lock held: the wait gives back one level of the recursive lock, and Finish could then
// not get in.
HRESULT CRuxJobs::WaitForJobCompletion(IRuxJob* job, LONG milliseconds) {
  if (job == nullptr) return E_POINTER;
  // A worker that waited on its own queue could block the job it waits for.
  assert(t_workerOf != this);
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    LONG p = priorityOf(job);
    // Lower numbers run first, so a waited-for job moves up one step, for example from 5 to 4, and
    // not below 1.
    if (p > 1) job->put_Priority(p - 1);
  }
  // The cast makes -1 into 4294967295 milliseconds, about 49 days; 0 checks the list once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<DWORD>(milliseconds));
  std::unique_lock<std::recursive_mutex> l(Lock());
  for (;;) {
    // Tested before the deadline, so a job that finished just in time counts as done. A wake-up
    // may concern another job, hence the loop.
    if (!InAllList(job)) return S_OK;
    if (std::chrono::steady_clock::now() >= deadline) return E_FAIL;
    m_changed.wait_until(l, deadline);
  }
}

void CRuxJobs::StartWorker() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (m_workers >= m_maxWorkers) return;
  try {
    // Room is made before the thread starts, so push_back below cannot fail with a thread already
    // running.
    m_workerIds.reserve(m_workerIds.size() + 1);
    // The worker's own reference, taken before the thread can use the queue; WorkerMain releases
    // it as its last step.
    Identity()->AddRef();
    std::thread t(WorkerMain, this);
    // The id has to be read before detach, which clears it. The lock held here keeps the new
    // thread from signing off before it is counted.
    m_workerIds.push_back(t.get_id());
    t.detach();
    ++m_workers;
  } catch (const std::exception&) {
    Identity()->Release();
  }
}

bool CRuxJobs::Pick(Entry* out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!m_running.load() || m_pending.empty()) return false;
  if (!m_active.empty() && m_active.front().type == RuxJobTypeAlter) return false;
  // Priorities are read once into this list, because put_Priority may change them from another
  // thread while the sort compares them.
  std::vector<std::pair<LONG, size_t>> order;
  for (size_t i = 0; i < m_pending.size(); ++i) order.emplace_back(priorityOf(m_pending[i].job.get()), i);
  // Stable, so equal priorities keep their order of arrival: 5, 4, 5 becomes the second job, the
  // first, the third.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Entry> sorted;
  for (const auto& o : order) sorted.push_back(m_pending[o.second]);
  m_pending.swap(sorted);
  const Entry& head = m_pending.front();
  std::vector<RuxJobInfo> running;
  for (const Entry& r : m_active) running.push_back({r.type, 0, r.complexity});
  // Just the head is tried. If it may not start, the jobs behind it wait too, so later reads
  // cannot keep overtaking an alter job at the front.
  if (!RuxMayStart(running, {head.type, order.front().first, head.complexity}, m_runningComplexity)) return false;
  *out = head;
  // head refers into m_pending, so the erase has to come after its last use.
  m_runningComplexity += head.complexity;
  m_active.push_back(head);
  m_pending.erase(m_pending.begin());
  return true;
}

void CRuxJobs::Finish(const Entry& e) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    m_runningComplexity -= e.complexity;
    for (auto it = m_active.begin(); it != m_active.end(); ++it)
      if (it->job.get() == e.job.get()) {
        m_active.erase(it);
        break;
      }
    Children().Remove(e.job.get());
  }
  FireChildRemoved(e.job.get());
  m_changed.notify_all();
}

void CRuxJobs::IdleWait(DWORD millis) {
  if (auto wait = g_idleWait.load()) {
    wait(millis);
    return;
  }
  std::unique_lock<std::recursive_mutex> l(Lock());
  m_changed.wait_for(l, std::chrono::milliseconds(millis), [&] { return !m_running.load() || !m_pending.empty(); });
}

void CRuxJobs::WorkerMain(CRuxJobs* queue) {
  t_workerOf = queue;
  int idle = 0;
  while (queue->m_running.load()) {
    Entry e;
    if (queue->Pick(&e)) {
      e.job->Execute();  // its result is the job's own business
      queue->Finish(e);
      continue;
    }
    {
      std::lock_guard<std::recursive_mutex> g(queue->Lock());
      // m_workers is read under the lock. A worker that is alone does not leave for idleness, and
      // its reference keeps the queue alive until Shutdown.
      if (RuxIdlePoll(&idle, queue->m_workers, 1)) break;
    }
    queue->IdleWait(RUX_IDLE_MILLIS);
  }
  {
    std::lock_guard<std::recursive_mutex> g(queue->Lock());
    auto& ids = queue->m_workerIds;
    for (auto it = ids.begin(); it != ids.end(); ++it)
      if (*it == std::this_thread::get_id()) {
        ids.erase(it);
        break;
      }
    --queue->m_workers;
  }
  queue->m_changed.notify_all();
  t_workerOf = nullptr;
  // May drop the last reference and destroy the queue, so nothing may touch queue after it.
  queue->Identity()->Release();
}

void CRuxJobs::Shutdown() {
  // Goes first, so Add refuses new jobs and Pick gives none out while the pending ones are
  // cleared.
  m_running = false;
  m_changed.notify_all();
  Clear();
  std::unique_lock<std::recursive_mutex> l(Lock());
  // Running jobs are not interrupted, so this lasts until their Work returns. Called from inside a
  // job it would not end, since that job's own worker is still counted.
  m_changed.wait(l, [&] { return m_workers == 0; });
}

LONG CRuxJobs::WorkerCount() const {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return m_workers;
}

HRESULT RuxNewJobs(CRuxJobsObject** out) {
  *out = nullptr;
  return CRuxJobsObject::New(&RuxModule(), nullptr, out);
}
