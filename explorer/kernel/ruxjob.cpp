/*
 * Gives jobs their common state and builds the refresh, add and remove jobs of a catalog
 * collection. A factory makes the object and Init stores the owner and the arguments; later
 * Execute calls the class's Work, which hands the real task to the owner, clears the owner's slot
 * and returns a result that Execute keeps. RuxJobResult reads that result back from an IRuxJob
 * pointer. State that other threads may read during the run is atomic, and the description has its
 * own lock.
 */
#include "explorer/kernel/ruxjob.h"

#include "explorer/kernel/ruxenum.h"
#include "explorer/kernel/ruxmodule.h"

namespace {

// Answered by kernel jobs only: the object is a CRuxJob.
inline constexpr IID IID_RuxKernelJob =
    COM_GUID(0x6D1B3A70, 0x58C2, 0x4E0B, 0x9A, 0x41, 0x2C, 0x7E, 0x10, 0x93, 0xB4, 0x01);

class CRuxRefreshJob : public CRuxJob {
 public:
  CRuxRefreshJob() : CRuxJob(RuxJobTypeRead, 1) {}
  static const ComInterfaceEntry* Interfaces() { return RuxJobInterfaces<CRuxRefreshJob>(); }
  HRESULT Init(CRuxDatabaseEnumCore* owner) {
    m_owner = owner;
    // m_owner is a plain pointer, so this reference to the owner's identity is what keeps it alive
    // until the job is destroyed.
    m_keep = ComPtr<IUnknown>(owner->Identity());
    return S_OK;
  }

 protected:
  HRESULT Work() override {
    if (m_owner == nullptr) return E_FAIL;
    HRESULT hr = m_owner->DoRefresh(&m_completed, nullptr);
    // Comes after DoRefresh, so the slot is not freed while the refresh is still running.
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
    m_name = ComPtr<IXString>(name);
    m_ddl = ComPtr<IXString>(ddl);
    m_errors = ComPtr<IRuxErrors>(errors);
    // DoAdd gets a collection even when the caller gave none. If it cannot be made, Init fails and
    // makeJob drops the job.
    if (!m_errors) return RuxCreatePrivateErrors(m_errors.out());
    return S_OK;
  }

 protected:
  HRESULT Work() override {
    if (m_owner == nullptr) return E_FAIL;
    HRESULT hr = m_owner->DoAdd(m_name.get(), m_ddl.get(), m_errors.get(), &m_completed);
    // Done whatever DoAdd answered: hr is kept aside and returned unchanged.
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

// Makes a job of class J and passes the remaining arguments to its Init. The output is null on
// failure; on success the caller owns the one reference that New gave.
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

// State, Statements and Execute have no row here, so they are reached through the IRuxJob
// interface and not by name.
std::pair<const DispMember*, size_t> CRuxJob::DispatchMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_DESCRIPTION, "Description", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         IXString* s = nullptr;
         HRESULT hr = static_cast<CRuxJob*>(o)->get_Description(&s);
         r->pdispVal = s;
         // Without a text the result is Empty instead of an object variant that holds null.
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

// Answers the job's own text, or resource string 101 if none was set. The reference is added under
// the lock, since SetDescription could otherwise release the text between the read and the AddRef.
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

// The caller gives up its reference and must not release the text afterwards.
void CRuxJob::SetDescription(IXString* text) {
  std::lock_guard<std::mutex> g(m_lock);
  ComRelease(m_description);
  m_description = text;
}

HRESULT CRuxJob::get_Type(RuxJobType* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_type;
  return S_OK;
}
// Fixed at -1; no timeout is stored.
HRESULT CRuxJob::get_Timeout(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = -1;
  return S_OK;
}
HRESULT CRuxJob::get_State(IXString** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return S_OK;
}
// Shares get_State's answer: S_OK with a null string.
HRESULT CRuxJob::get_Statements(IXString** out) { return get_State(out); }
// The owner's work routine gets the address of m_completed and may advance it on the thread that
// runs the job, hence the atomic read.
HRESULT CRuxJob::get_Completed(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_completed.load();
  return S_OK;
}
HRESULT CRuxJob::get_Executing(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_executing.load();
  return S_OK;
}
HRESULT CRuxJob::get_Complexity(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_complexity;
  return S_OK;
}
HRESULT CRuxJob::get_Priority(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_priority.load();
  return S_OK;
}
HRESULT CRuxJob::put_Priority(LONG priority) {
  m_priority = priority;
  return S_OK;
}

// Does not interrupt a Work under way; it raises the flag that Cancelled() reads.
HRESULT CRuxJob::Cancel() {
  m_cancelled = true;
  // E_ABORT is recorded for a job that has not started. m_ran stays true after the run, so
  // cancelling a finished job leaves its real result, for example S_OK, untouched.
  if (m_executing.load() == VARIANT_FALSE && !m_ran.load()) m_result = E_ABORT;
  return S_OK;
}

// m_ran goes up before m_executing, and the result is stored before m_executing goes down, so
// after a run whoever reads Executing as false finds the final result.
HRESULT CRuxJob::Execute() {
  m_ran = true;
  m_executing = VARIANT_TRUE;
  HRESULT hr = Work();
  m_result = hr;
  m_executing = VARIANT_FALSE;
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

HRESULT RuxJobResult(IRuxJob* job) {
  IRuxJob* self = nullptr;
  // The interface table of a kernel job returns its IRuxJob pointer for this id, which makes the
  // cast down to CRuxJob valid.
  if (job == nullptr || FAILED(job->QueryInterface(IID_RuxKernelJob, reinterpret_cast<void**>(&self)))) return S_OK;
  HRESULT hr = static_cast<CRuxJob*>(self)->Result();
  self->Release();
  return hr;
}
