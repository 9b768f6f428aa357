// The base of every catalog object: the common properties, the status
// model driven through IRuxObjectMaintainer, the saved name of an open
// rename, and the object events (CRuxDatabaseObjectCore and the COM
// template CRuxDatabaseObject a type derives from).
//
// Status transitions (every change fires OnObjectStatusChanged; entering
// GhostCommitted also calls RemoveFromParent):
//   MarkRemoved(TRUE):  Committed, Uncommitted -> GhostCommitted
//   MarkRemoved(FALSE): Committed -> GhostUncommitted, Uncommitted -> GhostCommitted
//   OnCommit:   Uncommitted -> Committed, GhostUncommitted -> GhostCommitted
//   OnRollback: Uncommitted -> GhostCommitted, GhostUncommitted -> Committed
// Unknown and GhostCommitted never change.
#pragma once

#include <mutex>

#include "explorer/kernel/ruxenum.h"

class CRuxDatabaseObjectCore {
 public:
  virtual ~CRuxDatabaseObjectCore();

  // Initial state (no events).
  void InitObject(LONG id, IXString* name, RuxObjectStatus status, LONG creator, DATE created);
  // The parent collection (held) and its core.
  void SetParent(CRuxDatabaseEnumCore* parent);
  CRuxDatabaseEnumCore* ParentCore() const { return m_parentCore; }

  LONG ObjectId() const;
  RuxObjectStatus Status() const;
  // The name (AddRef'd; null when none).
  IXString* Name() const;
  // An uncommitted rename: the old name is kept until commit or rollback.
  void Rename(IXString* name);
  void SetName(IXString* name);

  // The maintainer's status operations.
  HRESULT MarkRemovedCore(VARIANT_BOOL committed);
  HRESULT OnCommitCore();
  HRESULT OnRollbackCore();
  // Default: the parent forgets the object.
  virtual HRESULT RemoveFromParentCore();
  // Default: lets the parent go.
  virtual HRESULT DetachCore();
  // Per-type work after a commit or a rollback (the child collections).
  virtual void AfterCommit() {}
  virtual void AfterRollback() {}

  HRESULT IsComparableCore(RuxObjectType myType, IRuxDatabaseObject* other, RuxComparableLevel* out);
  HRESULT NameCore(IXString** out);
  HRESULT StatusCore(RuxObjectStatus* out);
  HRESULT IdCore(LONG* out);
  HRESULT CreatedCore(DATE* out);

  void FireObjectChanged() const;
  virtual IUnknown* Identity() = 0;

 protected:
  std::recursive_mutex& Lock() const { return m_lock; }
  ComConnectionPoint* m_objectEvents = nullptr;
  LONG m_creator = 0;

 private:
  void SetStatus(RuxObjectStatus next);

  mutable std::recursive_mutex m_lock;
  LONG m_id = 0;
  DATE m_created = 0;
  IXString* m_name = nullptr;
  IXString* m_savedName = nullptr;
  RuxObjectStatus m_status = RuxObjectStatusUnknown;
  CRuxDatabaseEnumCore* m_parentCore = nullptr;
  IUnknown* m_parent = nullptr;  // the parent collection's identity, held
};

// T: the object class (T::ObjectIid(), T::Type()); I: its dual interface,
// derived from IRuxDatabaseObject. T supplies DataSource, Connection,
// Creator and GetDefinition.
template <class T, class I>
class CRuxDatabaseObject : public ComObjectRoot,
                           public ComDispatchTable<T, I>,
                           public IRuxObjectMaintainer,
                           public ComConnectionPoints,
                           public CRuxDatabaseObjectCore {
 public:
  CRuxDatabaseObject() { m_objectEvents = AddConnectionPoint(DIID__IRuxObjectEvents); }
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<T, I>(T::ObjectIid()),
        ComEntry<T, IRuxDatabaseObject>(IID_IRuxDatabaseObject),
        ComEntry<T, IDispatch>(IID_IDispatch),
        ComEntry<T, IRuxObjectMaintainer>(IID_IRuxObjectMaintainer),
        ComEntry<T, IConnectionPointContainer>(IID_IConnectionPointContainer),
        {nullptr, nullptr}};
    return rows;
  }
  IUnknown* Identity() override { return static_cast<IRuxObjectMaintainer*>(this); }

  HRESULT get_Created(DATE* out) override { return CreatedCore(out); }
  HRESULT get_ObjectName(IXString** out) override { return NameCore(out); }
  HRESULT get_ObjectID(LONG* out) override { return IdCore(out); }
  HRESULT get_ObjectType(RuxObjectType* out) override {
    if (out == nullptr) return E_POINTER;
    *out = T::Type();
    return S_OK;
  }
  HRESULT get_ObjectStatus(RuxObjectStatus* out) override { return StatusCore(out); }
  HRESULT IsComparable(IRuxDatabaseObject* other, RuxComparableLevel* out) override {
    return IsComparableCore(T::Type(), other, out);
  }

  HRESULT RemoveFromParent() override { return RemoveFromParentCore(); }
  HRESULT MarkRemoved(VARIANT_BOOL committed) override { return MarkRemovedCore(committed); }
  HRESULT Detach() override { return DetachCore(); }
  HRESULT OnCommit() override { return OnCommitCore(); }
  HRESULT OnRollback() override { return OnRollbackCore(); }
};

// The dispatch members every catalog object shares.
template <class T>
std::pair<const DispMember*, size_t> RuxObjectMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_OBJECTNAME, "ObjectName", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         IXString* name = nullptr;
         HRESULT hr = static_cast<T*>(o)->get_ObjectName(&name);
         r->pdispVal = name;
         return hr;
       }},
      {DISPID_RUX_OBJECTID, "ObjectID", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<T*>(o)->get_ObjectID(&r->lVal); }},
      {DISPID_RUX_OBJECTTYPE, "ObjectType", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         RuxObjectType t;
         HRESULT hr = static_cast<T*>(o)->get_ObjectType(&t);
         r->lVal = t;
         return hr;
       }},
      {DISPID_RUX_OBJECTSTATUS, "ObjectStatus", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         RuxObjectStatus s;
         HRESULT hr = static_cast<T*>(o)->get_ObjectStatus(&s);
         r->lVal = s;
         return hr;
       }},
  };
  return {members, sizeof members / sizeof members[0]};
}
