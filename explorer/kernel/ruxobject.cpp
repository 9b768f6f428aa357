/*
 * Keeps a catalog object's name, status and parent link in step with an open transaction, then
 * settles or undoes them at its end. After InitObject, status changes go through SetStatus, which
 * fires the event and, on entering GhostCommitted, unlinks the object from its parent. One
 * recursive lock guards the fields. SetStatus and RemoveFromParentCore let go of it before they
 * call out to event sinks or the parent.
 */
#include "explorer/kernel/ruxobject.h"

CRuxDatabaseObjectCore::~CRuxDatabaseObjectCore() {
  ComRelease(m_name);
  ComRelease(m_savedName);
  ComRelease(m_parent);
}

void CRuxDatabaseObjectCore::InitObject(LONG id, IXString* name, RuxObjectStatus status, LONG creator, DATE created) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_id = id;
  // The new name is referenced before the old one is released, so passing in the name already held
  // cannot destroy it halfway.
  if (name != nullptr) name->AddRef();
  ComRelease(m_name);
  m_name = name;
  m_status = status;
  m_creator = creator;
  m_created = created;
}

// Changes the held identity and the raw core pointer together under the lock. The raw pointer
// carries no reference of its own and relies on m_parent to keep the collection alive.
void CRuxDatabaseObjectCore::SetParent(CRuxDatabaseEnumCore* parent) {
  IUnknown* held = parent != nullptr ? parent->Identity() : nullptr;
  if (held != nullptr) held->AddRef();
  IUnknown* old;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    old = m_parent;
    m_parent = held;
    m_parentCore = parent;
  }
  // Released outside the lock, since a last release can run the collection's destructor.
  if (old != nullptr) old->Release();
}

LONG CRuxDatabaseObjectCore::ObjectId() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_id;
}

RuxObjectStatus CRuxDatabaseObjectCore::Status() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_status;
}

IXString* CRuxDatabaseObjectCore::Name() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // Referenced under the lock, so a concurrent rename cannot free the name before the caller owns
  // it. The caller must release it.
  if (m_name != nullptr) m_name->AddRef();
  return m_name;
}

void CRuxDatabaseObjectCore::SetName(IXString* name) {
  if (name != nullptr) name->AddRef();
  std::lock_guard<std::recursive_mutex> g(m_lock);
  ComRelease(m_name);
  m_name = name;
}

// With committed name A, renaming to B and then to C saves A, releases B and leaves C current.
// OnCommitCore then drops A, while OnRollbackCore puts it back.
void CRuxDatabaseObjectCore::Rename(IXString* name) {
  if (name != nullptr) name->AddRef();
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_savedName == nullptr) {
    m_savedName = m_name;  // the first rename of the transaction keeps the committed name
  } else {
    ComRelease(m_name);
  }
  m_name = name;
}

void CRuxDatabaseObjectCore::SetStatus(RuxObjectStatus next) {
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Repeating the current status fires no event and does not unlink the object again.
    if (m_status == next) return;
    m_status = next;
  }
  RuxFireEvent(m_objectEvents, DISPID_RUX_ONOBJECTSTATUSCHANGED, nullptr);
  if (next == RuxObjectStatusGhostCommitted) RemoveFromParentCore();
}

HRESULT CRuxDatabaseObjectCore::MarkRemovedCore(VARIANT_BOOL committed) {
  RuxObjectStatus s = Status();
  if (s == RuxObjectStatusCommitted)
    SetStatus(committed ? RuxObjectStatusGhostCommitted : RuxObjectStatusGhostUncommitted);
  else if (s == RuxObjectStatusUncommitted)
    SetStatus(RuxObjectStatusGhostCommitted);
  return S_OK;
}

HRESULT CRuxDatabaseObjectCore::OnCommitCore() {
  RuxObjectStatus s = Status();
  if (s == RuxObjectStatusUncommitted) SetStatus(RuxObjectStatusCommitted);
  else if (s == RuxObjectStatusGhostUncommitted) SetStatus(RuxObjectStatusGhostCommitted);
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    ComRelease(m_savedName);
  }
  AfterCommit();
  return S_OK;
}

// The status event fires before the saved name is put back; AfterRollback runs last, when both are
// settled.
HRESULT CRuxDatabaseObjectCore::OnRollbackCore() {
  RuxObjectStatus s = Status();
  if (s == RuxObjectStatusUncommitted) SetStatus(RuxObjectStatusGhostCommitted);
  else if (s == RuxObjectStatusGhostUncommitted) SetStatus(RuxObjectStatusCommitted);
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_savedName != nullptr) {
      ComRelease(m_name);
      // The saved reference moves to m_name without a new AddRef, so m_savedName must be cleared
      // or the name would be released twice.
      m_name = m_savedName;
      m_savedName = nullptr;
    }
  }
  AfterRollback();
  return S_OK;
}

HRESULT CRuxDatabaseObjectCore::RemoveFromParentCore() {
  CRuxDatabaseEnumCore* parent;
  // Carries the parent's identity across the unlocked ForgetChild call, during which the object's
  // own link to the parent may be dropped.
  ComPtr<IUnknown> keep;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    parent = m_parentCore;
    keep = ComPtr<IUnknown>(m_parent);
  }
  if (parent != nullptr) parent->ForgetChild(Identity());
  return S_OK;
}

HRESULT CRuxDatabaseObjectCore::DetachCore() {
  SetParent(nullptr);
  return S_OK;
}

// The type is compared first, so equal ids of different types give False. Within one type, ids 7
// and 7 give SameObject, 7 and 9 give True.
HRESULT CRuxDatabaseObjectCore::IsComparableCore(RuxObjectType myType, IRuxDatabaseObject* other,
                                                 RuxComparableLevel* out) {
  if (other == nullptr || out == nullptr) return E_POINTER;
  RuxObjectType t = RuxObjectTypeUnknown;
  LONG id = 0;
  other->get_ObjectType(&t);
  other->get_ObjectID(&id);
  *out = t != myType ? RuxComparableLevelFalse : id == ObjectId() ? RuxComparableLevelSameObject
                                                                  : RuxComparableLevelTrue;
  return S_OK;
}

// The reference taken by Name passes to the caller; an object without a name gives null and
// E_FAIL.
HRESULT CRuxDatabaseObjectCore::NameCore(IXString** out) {
  if (out == nullptr) return E_POINTER;
  *out = Name();
  return *out != nullptr ? S_OK : E_FAIL;
}

HRESULT CRuxDatabaseObjectCore::StatusCore(RuxObjectStatus* out) {
  if (out == nullptr) return E_POINTER;
  *out = Status();
  return S_OK;
}

HRESULT CRuxDatabaseObjectCore::IdCore(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = ObjectId();
  return S_OK;
}

HRESULT CRuxDatabaseObjectCore::CreatedCore(DATE* out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  *out = m_created;
  return S_OK;
}

void CRuxDatabaseObjectCore::FireObjectChanged() const {
  RuxFireEvent(m_objectEvents, DISPID_RUX_ONOBJECTCHANGED, nullptr);
}
