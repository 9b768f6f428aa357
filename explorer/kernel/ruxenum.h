// The collection machinery of every kernel collection: the core that keeps
// the children, the loaded flag, the lock and the events (CRuxEnumCore),
// the catalog collections' core with their job slots, refresh, add and
// remove (CRuxDatabaseEnumCore), and the COM templates a collection type
// derives from (CRuxEnum, CRuxDatabaseEnum).
//
// Locks: one recursive mutex per collection guards the children, the
// loaded flag and the job slots; it is never held while a job runs, a
// catalog query runs or an event is fired.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "explorer/kernel/ruxarray.h"
#include "explorer/kernel/ruxcatalog.h"

class CRuxDatabaseEnumCore;

// The generic jobs of a catalog collection: each holds the owner (its
// identity AddRef'd), takes its description from the owner's string for
// the job (the parent's name in it), and calls the owner's work routine;
// alter jobs then mark the connection's commit as needed; the owner's
// matching slot is cleared at the end.
HRESULT RuxNewRefreshJob(CRuxDatabaseEnumCore* owner, IRuxJob** out);
HRESULT RuxNewAddJob(CRuxDatabaseEnumCore* owner, IXString* name, IXString* ddl, IRuxErrors* errors,
                     IRuxJob** out);
HRESULT RuxNewRemoveJob(CRuxDatabaseEnumCore* owner, IUnknown* child, VARIANT_BOOL recursive, IRuxErrors* errors,
                        IRuxJob** out);
// The kept result of a job made here (S_OK for another object).
HRESULT RuxJobResult(IRuxJob* job);
// Whether a job made here has run or was cancelled (true for another object).
bool RuxJobEnded(IRuxJob* job);

// A private error collection for a job or a refresh that was given none.
HRESULT RuxCreatePrivateErrors(IRuxErrors** out);


// Calls Invoke(dispid) on every sink of the point in connection order,
// outside any lock, with the child (when given) as one VT_DISPATCH
// argument holding an extra reference; results are ignored.
void RuxFireEvent(const ComConnectionPoint* point, DISPID dispid, IDispatch* child);

class CRuxEnumCore {
 public:
  CRuxEnumCore() = default;
  virtual ~CRuxEnumCore() = default;
  CRuxEnumCore(const CRuxEnumCore&) = delete;
  CRuxEnumCore& operator=(const CRuxEnumCore&) = delete;

  // Item: a VT_UI4 index is an object id (no refresh; E_FAIL when none,
  // the caller's variant becomes VT_I4 with the id); otherwise a refresh
  // first while not loaded, then a VT_BSTR index is a name (first match
  // without regard to case; the caller's variant becomes VT_I4 with the
  // position) and any other a position. DISP_E_BADINDEX and null when
  // nothing answers; E_INVALIDARG for an index that is neither number nor text.
  HRESULT ItemCore(VARIANT* index, IDispatch** out);
  // E_FAIL while not loaded.
  HRESULT CountCore(LONG* out);
  // The child at a position as the interface iid (no refresh).
  HRESULT ItemAt(LONG index, REFIID iid, void** out);
  // A refresh first while not loaded; an enumerator over a copy.
  HRESULT NewEnumCore(IUnknown** out);

  // The collection's identity (its controlling unknown).
  virtual IUnknown* Identity() = 0;
  // A synchronous refresh (a collection filled by construction has none).
  virtual HRESULT RefreshForLoad() { return S_OK; }

  void FireChildAdded(IUnknown* child) const;
  void FireChildRemoved(IUnknown* child) const;

  std::recursive_mutex& Lock() const { return m_lock; }
  bool Loaded() const;
  void SetLoaded(bool loaded);
  // The children; only under Lock().
  CRuxArray& Children() { return m_children; }

 protected:
  ComConnectionPoint* m_events = nullptr;

 private:
  mutable std::recursive_mutex m_lock;
  CRuxArray m_children;
  bool m_loaded = false;
};

class CRuxDatabaseEnumCore : public CRuxEnumCore {
 public:
  enum Slot { RefreshSlot, AddSlot, RemoveSlot };

  ~CRuxDatabaseEnumCore() override;

  // The refresh core: waits for a refresh already queued or running, then
  // queues its own; hands the job out when asked; synchronous: the job's
  // own result after the wait, asynchronous: S_OK once queued.
  HRESULT RefreshCore(bool async, IRuxJob** out);
  // Add: the name looked up (a refresh first while not loaded), upper-cased
  // in the caller's string, the add job queued and waited for. S_OK; the
  // queue's error when the job could not be queued.
  HRESULT AddCore(BSTR name, BSTR ddl, IRuxErrors* errors);
  // Remove: the child found by Item (its failure as is), E_FAIL unless it
  // is Committed or Uncommitted, the remove job queued and waited for. S_OK;
  // the queue's error when the job could not be queued.
  HRESULT RemoveCore(VARIANT* index, VARIANT_BOOL recursive, IRuxErrors* errors);

  // The catalog refresh every type shares: the type's query (the name
  // filter appended as a literal), rows matched to children by object id,
  // children the catalog no longer lists removed with their events, new
  // ones added with theirs. A statement that fails before the first row
  // leaves children and statuses as they were, fires nothing, and answers
  // E_FAIL; one that fails while fetching keeps what was fetched.
  virtual HRESULT DoRefresh(std::atomic<LONG>* completed, IXString* nameFilter);
  virtual HRESULT DoAdd(IXString* name, IXString* ddl, IRuxErrors* errors, std::atomic<LONG>* completed) = 0;
  virtual HRESULT DoRemove(IUnknown* child, VARIANT_BOOL recursive, IRuxErrors* errors,
                           std::atomic<LONG>* completed) = 0;

  // Removes a child (under the lock), then detaches it.
  void ForgetChild(IUnknown* child);
  // Detaches every child, then lets the parent go.
  void Detach();
  void CommitChildren();
  void RollbackChildren();
  // Ascending object id.
  void SortChildren();

  // Releases and clears a slot when it holds this job (a job's end).
  void ClearSlot(Slot slot, IRuxJob* job);

  // ---- per type
  // The connection's job queue.
  virtual HRESULT GetJobs(IRuxJobs** out) = 0;
  // Alter jobs: the connection's IsCommitNeeded becomes TRUE.
  virtual void SetCommitNeeded() = 0;
  virtual HRESULT GetParentName(IXString** out) = 0;
  // The statement layer of the connection.
  virtual HRESULT OpenCatalog(std::unique_ptr<RuxCatalogStatement>* out) = 0;
  virtual std::u16string CatalogQuery() = 0;
  virtual LONG ParentId() = 0;
  // A new child from a row, Committed or Uncommitted, with one reference.
  virtual HRESULT NewChild(const RuxCatalogRow& row, bool committed, IUnknown** out) = 0;
  // An existing child brought up to date from its row.
  virtual void UpdateChild(IUnknown* child, const RuxCatalogRow& row) = 0;
  // The object id of a row.
  virtual LONG RowObjectId(const RuxCatalogRow& row) = 0;
  // Releases the parent (the end of Detach).
  virtual void ReleaseParent() = 0;
  // The string resource of the slot's job description (0: none).
  virtual UINT JobStringId(Slot) { return 0; }

  HRESULT RefreshForLoad() override { return RefreshCore(false, nullptr); }

 protected:
  HRESULT QueueJob(IRuxJob* job);
  HRESULT WaitJob(IRuxJob* job);

 private:
  // Places the placeholder into the refresh slot, waiting while another
  // refresh holds it.
  void BeginRefresh();
  // Waits while the slot holds a job or the placeholder.
  void WaitForSlotJob(Slot slot);

  struct JobSlot {
    IRuxJob* job = nullptr;
    bool placeholder = false;
    bool Empty() const { return job == nullptr && !placeholder; }
  };
  JobSlot m_slots[3];
};

// The object id and status of a child (0 / Unknown when it answers none).
LONG RuxObjectIdOf(IUnknown* child);
RuxObjectStatus RuxStatusOf(IUnknown* child);

// ---------------------------------------------------------------- COM templates

// T: the collection class; I: its dual interface; T provides
// `static const IID& CollectionIid()` and DispatchMembers (or takes
// RuxCollectionMembers<T>()).
template <class T, class I, class Core = CRuxEnumCore>
class CRuxEnum : public ComObjectRoot,
                 public ComDispatchTable<T, I>,
                 public IRuxCollection,
                 public IProvideClassInfo2,
                 public ComConnectionPoints,
                 public Core {
 public:
  CRuxEnum() { this->m_events = this->AddConnectionPoint(DIID__IRuxCollectionEvents); }

  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<T, I>(T::CollectionIid()),
        ComEntry<T, IDispatch>(IID_IDispatch),
        ComEntry<T, IRuxCollection>(IID_IRuxCollection),
        ComEntry<T, IProvideClassInfo2>(IID_IProvideClassInfo2),
        ComEntry<T, IProvideClassInfo>(IID_IProvideClassInfo),
        ComEntry<T, IConnectionPointContainer>(IID_IConnectionPointContainer),
        {nullptr, nullptr}};
    return rows;
  }

  IUnknown* Identity() override { return static_cast<IRuxCollection*>(this); }
  HRESULT get__NewEnum(IUnknown** out) override { return this->NewEnumCore(out); }
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = DIID__IRuxCollectionEvents;
    return S_OK;
  }
};

template <class T, class I>
using CRuxDatabaseEnum = CRuxEnum<T, I, CRuxDatabaseEnumCore>;

// The dispatch members every collection shares: Item (a VARIANT), Count,
// Refresh (a VARIANT_BOOL), _NewEnum.
template <class T>
std::pair<const DispMember*, size_t> RuxCollectionMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_ITEM, "Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_DISPATCH, 1, {VT_VARIANT},
       [](void* o, VARIANT* a, VARIANT* r) { return static_cast<T*>(o)->ItemCore(&a[0], &r->pdispVal); }},
      {DISPID_RUX_COUNT, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<T*>(o)->CountCore(&r->lVal); }},
      {DISPID_RUX_REFRESH, "Refresh", DISPATCH_METHOD, VT_EMPTY, 1, {VT_BOOL},
       [](void* o, VARIANT* a, VARIANT*) { return static_cast<T*>(o)->Refresh(a[0].boolVal); }},
      {DISPID_NEWENUM, "_NewEnum", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_UNKNOWN, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<T*>(o)->NewEnumCore(&r->punkVal); }},
  };
  return {members, sizeof members / sizeof members[0]};
}
