#include "explorer/kernel/ruxenum.h"

#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "explorer/kernel/ruxobject.h"

// ---------------------------------------------------------------- names and events

char16_t RuxUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

bool RuxSameName(const char16_t* a, size_t an, const char16_t* b, size_t bn) {
  if (an != bn) return false;
  for (size_t i = 0; i < an; ++i)
    if (RuxUpper(a[i]) != RuxUpper(b[i])) return false;
  return true;
}

std::u16string RuxQuoteLiteral(const std::u16string& text) {
  std::u16string out = u"'";
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  out += u'\'';
  return out;
}

void RuxFireEvent(const ComConnectionPoint* point, DISPID dispid, IDispatch* child) {
  if (point == nullptr) return;
  for (const ComPtr<IUnknown>& sink : point->Sinks()) {
    ComPtr<IDispatch> d;
    if (FAILED(sink->QueryInterface(IID_IDispatch, d.outVoid()))) continue;
    VARIANT arg;
    VariantInit(&arg);
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    if (child != nullptr) {
      arg.vt = VT_DISPATCH;
      arg.pdispVal = child;
      child->AddRef();
      params.rgvarg = &arg;
      params.cArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    d->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    VariantClear(&arg);
  }
}

namespace {

IDispatch* asDispatch(IUnknown* item) {
  IDispatch* d = nullptr;
  if (item != nullptr) item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  return d;
}

// The children of a collection as a snapshot (each held once).
std::vector<ComPtr<IUnknown>> snapshot(CRuxEnumCore& c) {
  std::lock_guard<std::recursive_mutex> g(c.Lock());
  std::vector<ComPtr<IUnknown>> out;
  for (LONG i = 0; i < c.Children().Count(); ++i) out.emplace_back(c.Children().At(i));
  return out;
}

template <class Call>
void forEachMaintainer(CRuxEnumCore& c, Call call) {
  for (const ComPtr<IUnknown>& child : snapshot(c)) {
    ComPtr<IRuxObjectMaintainer> m;
    if (SUCCEEDED(child->QueryInterface(IID_IRuxObjectMaintainer, m.outVoid()))) call(m.get());
  }
}

}  // namespace

LONG RuxObjectIdOf(IUnknown* child) {
  ComPtr<IRuxDatabaseObject> o;
  LONG id = 0;
  if (child != nullptr && SUCCEEDED(child->QueryInterface(IID_IRuxDatabaseObject, o.outVoid()))) o->get_ObjectID(&id);
  return id;
}

RuxObjectStatus RuxStatusOf(IUnknown* child) {
  ComPtr<IRuxDatabaseObject> o;
  RuxObjectStatus s = RuxObjectStatusUnknown;
  if (child != nullptr && SUCCEEDED(child->QueryInterface(IID_IRuxDatabaseObject, o.outVoid())))
    o->get_ObjectStatus(&s);
  return s;
}

// ---------------------------------------------------------------- CRuxEnumCore

bool CRuxEnumCore::Loaded() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_loaded;
}

void CRuxEnumCore::SetLoaded(bool loaded) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_loaded = loaded;
}

void CRuxEnumCore::FireChildAdded(IUnknown* child) const {
  IDispatch* d = asDispatch(child);
  RuxFireEvent(m_events, DISPID_RUX_ONCHILDADDED, d);
  if (d != nullptr) d->Release();
}

void CRuxEnumCore::FireChildRemoved(IUnknown* child) const {
  IDispatch* d = asDispatch(child);
  RuxFireEvent(m_events, DISPID_RUX_ONCHILDREMOVED, d);
  if (d != nullptr) d->Release();
}

HRESULT CRuxEnumCore::ItemCore(VARIANT* index, IDispatch** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index == nullptr) return E_INVALIDARG;
  if (index->vt == VT_UI4) {
    LONG id = static_cast<LONG>(index->ulVal);
    IUnknown* found = nullptr;
    {
      std::lock_guard<std::recursive_mutex> g(m_lock);
      for (LONG i = 0; i < m_children.Count() && found == nullptr; ++i)
        if (RuxObjectIdOf(m_children.At(i)) == id) m_children.Item(i, &found);
    }
    VariantClear(index);
    index->vt = VT_I4;
    index->lVal = id;
    if (found == nullptr) return E_FAIL;
    *out = asDispatch(found);
    found->Release();
    return *out != nullptr ? S_OK : E_FAIL;
  }
  if (!Loaded()) RefreshForLoad();
  VARIANT number, text;
  VariantInit(&number);
  VariantInit(&text);
  bool isNumber = SUCCEEDED(VariantChangeType(&number, index, 0, VT_I4));
  bool isText = !isNumber && SUCCEEDED(VariantChangeType(&text, index, 0, VT_BSTR));
  VariantClear(&text);
  if (!isNumber && !isText) return E_INVALIDARG;
  LONG position = -1;
  IUnknown* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (index->vt == VT_BSTR) {
      const char16_t* name = index->bstrVal != nullptr ? index->bstrVal : u"";
      size_t n = SysStringLen(index->bstrVal);
      for (LONG i = 0; i < m_children.Count() && found == nullptr; ++i) {
        ComPtr<IRuxDatabaseObject> o;
        ComPtr<IXString> childName;
        LPOLESTR w = nullptr;
        if (FAILED(m_children.At(i)->QueryInterface(IID_IRuxDatabaseObject, o.outVoid())) ||
            FAILED(o->get_ObjectName(childName.out())) || FAILED(childName->GetUnicodeString(&w)))
          continue;
        size_t wn = 0;
        while (w[wn] != 0) ++wn;
        if (RuxSameName(name, n, w, wn)) {
          m_children.Item(i, &found);
          position = i;
        }
      }
    } else if (isNumber) {
      m_children.Item(number.lVal, &found);
    }
  }
  if (found == nullptr) return DISP_E_BADINDEX;
  if (position >= 0) {
    VariantClear(index);
    index->vt = VT_I4;
    index->lVal = position;
  }
  *out = asDispatch(found);
  found->Release();
  return *out != nullptr ? S_OK : DISP_E_BADINDEX;
}

HRESULT CRuxEnumCore::ItemAt(LONG index, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  IUnknown* item = nullptr;
  HRESULT hr = m_children.Item(index, &item);
  if (FAILED(hr)) return hr;
  hr = item->QueryInterface(iid, out);
  item->Release();
  return hr;
}

HRESULT CRuxEnumCore::CountCore(LONG* out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_loaded) return E_FAIL;
  *out = m_children.Count();
  return S_OK;
}

HRESULT CRuxEnumCore::NewEnumCore(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!Loaded()) RefreshForLoad();
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_children.NewEnum(out);
}

// ---------------------------------------------------------------- CRuxDatabaseEnumCore

CRuxDatabaseEnumCore::~CRuxDatabaseEnumCore() {
  for (JobSlot& s : m_slots) ComRelease(s.job);
}

HRESULT CRuxDatabaseEnumCore::QueueJob(IRuxJob* job) {
  ComPtr<IRuxJobs> jobs;
  HRESULT hr = GetJobs(jobs.out());
  if (FAILED(hr)) return hr;
  return jobs->Add(job);
}

HRESULT CRuxDatabaseEnumCore::WaitJob(IRuxJob* job) {
  ComPtr<IRuxJobs> jobs;
  HRESULT hr = GetJobs(jobs.out());
  if (FAILED(hr)) return hr;
  return jobs->WaitForJobCompletion(job, -1);
}

void CRuxDatabaseEnumCore::WaitForSlotJob(Slot slot) {
  for (;;) {
    ComPtr<IRuxJob> job;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      JobSlot& s = m_slots[slot];
      if (s.Empty()) return;
      if (s.job != nullptr) job = ComPtr<IRuxJob>(s.job);
    }
    if (!job) {
      std::this_thread::sleep_for(std::chrono::milliseconds(64));  // a job is being made
      continue;
    }
    WaitJob(job.get());
    if (!RuxJobEnded(job.get())) {
      // Not queued yet: its maker is between the slot and the queue.
      std::this_thread::yield();
      continue;
    }
    // One that never ran (dropped by Clear) leaves its slot here.
    ClearSlot(slot, job.get());
    return;
  }
}

void CRuxDatabaseEnumCore::BeginRefresh() {
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      if (m_slots[RefreshSlot].Empty()) {
        m_slots[RefreshSlot].placeholder = true;
        return;
      }
    }
    WaitForSlotJob(RefreshSlot);
  }
}

void CRuxDatabaseEnumCore::ClearSlot(Slot slot, IRuxJob* job) {
  IRuxJob* gone = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    JobSlot& s = m_slots[slot];
    if (job == nullptr || s.job == job) {
      gone = s.job;
      s.job = nullptr;
      s.placeholder = false;
    }
  }
  if (gone != nullptr) gone->Release();
}

HRESULT CRuxDatabaseEnumCore::RefreshCore(bool async, IRuxJob** out) {
  if (out != nullptr) *out = nullptr;
  BeginRefresh();
  IRuxJob* job = nullptr;
  if (FAILED(RuxNewRefreshJob(this, &job))) {
    ClearSlot(RefreshSlot, nullptr);
    return E_OUTOFMEMORY;
  }
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    m_slots[RefreshSlot].job = job;
    m_slots[RefreshSlot].placeholder = false;
    job->AddRef();
  }
  HRESULT hr = QueueJob(job);
  if (FAILED(hr)) {
    ClearSlot(RefreshSlot, job);
    job->Release();
    return hr;
  }
  if (out != nullptr) {
    job->AddRef();
    *out = job;
  }
  if (!async) {
    WaitJob(job);
    ClearSlot(RefreshSlot, job);
    hr = RuxJobResult(job);
  }
  job->Release();
  return hr;
}

HRESULT CRuxDatabaseEnumCore::AddCore(BSTR name, BSTR ddl, IRuxErrors* errors) {
  VARIANT byName;
  VariantInit(&byName);
  byName.vt = VT_BSTR;
  byName.bstrVal = SysAllocStringLen(name, SysStringLen(name));
  IDispatch* found = nullptr;
  ItemCore(&byName, &found);
  if (found != nullptr) found->Release();
  VariantClear(&byName);
  for (UINT i = 0; i < SysStringLen(name); ++i) name[i] = RuxUpper(name[i]);  // the caller's string, as specified
  ComPtr<IXString> n(NewXString(name), false), d(NewXString(ddl), false);
  if (!n || !d) return E_OUTOFMEMORY;
  IRuxJob* job = nullptr;
  HRESULT hr = RuxNewAddJob(this, n.get(), d.get(), errors, &job);
  if (FAILED(hr)) return hr;
  hr = QueueJob(job);
  if (SUCCEEDED(hr)) WaitJob(job);
  job->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CRuxDatabaseEnumCore::RemoveCore(VARIANT* index, VARIANT_BOOL recursive, IRuxErrors* errors) {
  IDispatch* child = nullptr;
  HRESULT hr = ItemCore(index, &child);
  if (FAILED(hr)) return hr;
  ComPtr<IDispatch> held(child, false);
  RuxObjectStatus status = RuxStatusOf(child);
  if (status != RuxObjectStatusCommitted && status != RuxObjectStatusUncommitted) return E_FAIL;
  IRuxJob* job = nullptr;
  hr = RuxNewRemoveJob(this, child, recursive, errors, &job);
  if (FAILED(hr)) return hr;
  hr = QueueJob(job);
  if (SUCCEEDED(hr)) WaitJob(job);
  job->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CRuxDatabaseEnumCore::DoRefresh(std::atomic<LONG>* completed, IXString* nameFilter) {
  ComPtr<IRuxErrors> errors;
  if (FAILED(RuxCreatePrivateErrors(errors.out()))) return E_OUTOFMEMORY;
  CRuxArray found;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (FAILED(found.Assign(Children(), false))) return E_OUTOFMEMORY;
  }
  std::u16string query = CatalogQuery();
  if (nameFilter != nullptr) {
    LPOLESTR f = nullptr;
    if (SUCCEEDED(nameFilter->GetUnicodeString(&f))) query += RuxQuoteLiteral(f);
  }
  std::unique_ptr<RuxCatalogStatement> stmt;
  HRESULT hr = OpenCatalog(&stmt);
  if (SUCCEEDED(hr)) hr = stmt->Execute(query, ParentId());
  RuxCatalogRow row;
  bool anyRow = false;
  if (SUCCEEDED(hr)) {
    found.SetMarks(nameFilter == nullptr ? RUX_MARKS_ALL_UNMARKED : RUX_MARKS_ALL_KEPT);
    if (completed != nullptr) *completed = 50;
    // Rows find their child through an index by object id (the first child
    // of an id, as a walk would find it).
    std::unordered_map<LONG, LONG> byId;
    for (LONG i = 0; i < found.Count(); ++i) byId.emplace(RuxObjectIdOf(found.At(i)), i);
    for (;;) {
      hr = stmt->Fetch(&row);
      if (hr != S_OK) break;
      anyRow = true;
      LONG id = RowObjectId(row);
      IUnknown* child = nullptr;
      auto at = byId.find(id);
      if (at != byId.end()) {
        found.SetMarks(at->second);
        found.Item(at->second, &child);
      }
      if (child != nullptr) {
        UpdateChild(child, row);
        child->Release();
        continue;
      }
      if (SUCCEEDED(NewChild(row, nameFilter == nullptr, &child))) {
        if (SUCCEEDED(found.Add(child))) byId.emplace(id, found.Count() - 1);
        child->Release();
      }
    }
    if (hr == S_FALSE) hr = S_OK;
  }
  if (FAILED(hr)) {
    if (stmt) stmt->RecordDiagnostics(errors.get(), query);
    hr = E_FAIL;
  }
  stmt.reset();
  if (FAILED(hr) && !anyRow) {
    // Nothing was read: a transient failure changes nothing and tells nobody.
    SetLoaded(true);
    if (completed != nullptr) *completed = 100;
    return hr;
  }

  // Children the catalog no longer lists leave with their events.
  std::vector<ComPtr<IUnknown>> gone;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Children().Assign(found, true);
    for (LONG i = 0; i < Children().Count(); ++i)
      if (Children().MarkAt(i) == RUX_MARK_UNMARKED &&
          RuxStatusOf(Children().At(i)) != RuxObjectStatusGhostUncommitted)
        gone.emplace_back(Children().At(i));
  }
  for (const ComPtr<IUnknown>& child : gone) {
    ComPtr<IRuxObjectMaintainer> m;
    if (SUCCEEDED(child->QueryInterface(IID_IRuxObjectMaintainer, m.outVoid()))) m->MarkRemoved(VARIANT_TRUE);
  }
  std::vector<ComPtr<IUnknown>> added;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Children().Sweep();
    for (LONG i = 0; i < Children().Count(); ++i)
      if (Children().MarkAt(i) == RUX_MARK_NEW) added.emplace_back(Children().At(i));
  }
  for (const ComPtr<IUnknown>& child : gone) {
    FireChildRemoved(child.get());
    ComPtr<IRuxObjectMaintainer> m;
    if (SUCCEEDED(child->QueryInterface(IID_IRuxObjectMaintainer, m.outVoid()))) m->Detach();
  }
  for (const ComPtr<IUnknown>& child : added) FireChildAdded(child.get());
  if (!added.empty()) {
    std::unordered_set<IUnknown*> announced;
    for (const ComPtr<IUnknown>& child : added) announced.insert(child.get());
    std::lock_guard<std::recursive_mutex> g(Lock());
    for (LONG i = 0; i < Children().Count(); ++i)
      if (announced.count(Children().At(i)) != 0) Children().SetMarks(i);
  }
  if (completed != nullptr) *completed = 100;
  SetLoaded(true);
  return hr;
}

void CRuxDatabaseEnumCore::ForgetChild(IUnknown* child) {
  if (child == nullptr) return;
  ComPtr<IUnknown> held(child);
  ComPtr<IUnknown> identity;
  child->QueryInterface(IID_IUnknown, identity.outVoid());
  {
    // Children are kept as whichever interface made them: compare identities.
    std::lock_guard<std::recursive_mutex> g(Lock());
    for (LONG i = 0; i < Children().Count(); ++i) {
      ComPtr<IUnknown> other;
      Children().At(i)->QueryInterface(IID_IUnknown, other.outVoid());
      if (other.get() == identity.get()) {
        Children().RemoveAt(i);
        break;
      }
    }
  }
  ComPtr<IRuxObjectMaintainer> m;
  if (SUCCEEDED(child->QueryInterface(IID_IRuxObjectMaintainer, m.outVoid()))) m->Detach();
}

void CRuxDatabaseEnumCore::Detach() {
  forEachMaintainer(*this, [](IRuxObjectMaintainer* m) { m->Detach(); });
  ReleaseParent();
}

void CRuxDatabaseEnumCore::CommitChildren() {
  forEachMaintainer(*this, [](IRuxObjectMaintainer* m) { m->OnCommit(); });
}

void CRuxDatabaseEnumCore::RollbackChildren() {
  forEachMaintainer(*this, [](IRuxObjectMaintainer* m) { m->OnRollback(); });
}

void CRuxDatabaseEnumCore::SortChildren() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Children().Sort([](const void* a, const void* b) {
    LONG x = RuxObjectIdOf(*static_cast<IUnknown* const*>(a)), y = RuxObjectIdOf(*static_cast<IUnknown* const*>(b));
    return x < y ? -1 : x > y ? 1 : 0;
  });
}
