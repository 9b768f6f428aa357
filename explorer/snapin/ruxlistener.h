// Kernel listeners: the kernel fires its collection, object and connection
// events on whatever thread made the change (mostly a job worker); a
// listener posts each to the console thread as a node notification, where
// the node's listener part handles it.
//
// Event codes a node's OnNotify (then OnOtherNotify) receives, with the
// notification's param:
//   1 child added, 2 child removed: the child (IDispatch; the posted
//     reference is the receiver's to release);
//   3 object changed, 4 object status changed, 5 commit, 6 rollback,
//   7 connection lost: 0.
#pragma once

#include <mutex>

#include "explorer/kernel/ruxkernel.h"
#include "explorer/snapin/mmcx/mmcxnode.h"
#include "platform/com/comimpl.h"

constexpr UINT RUX_EVENT_CHILD_ADDED = 1, RUX_EVENT_CHILD_REMOVED = 2, RUX_EVENT_OBJECT_CHANGED = 3,
               RUX_EVENT_STATUS_CHANGED = 4, RUX_EVENT_COMMIT = 5, RUX_EVENT_ROLLBACK = 6,
               RUX_EVENT_CONNECTION_LOSS = 7;

inline constexpr CLSID CLSID_RuxMmcListener =
    COM_GUID(0xA9A6F1E1, 0x8B08, 0x4201, 0xB1, 0xE8, 0xA6, 0xFA, 0x56, 0xC2, 0x4F, 0xDD);

// The event sink of one kernel object (free-threaded count; made with
// RuxNewListener, never by class identifier). Invoke runs on the kernel's
// thread and only posts.
class CRuxListener : public ComObjectRoot, public IDispatch {
 public:
  static const ComInterfaceEntry* Interfaces();
  virtual ~CRuxListener();
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Dispids 1-4 and 10-12 post codes 1-7 to the target (the child of 1 and
  // 2 AddRef'd for it); any other DISP_E_MEMBERNOTFOUND.
  HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;
  // Advises the source's point of `events`; on failure keeps nothing.
  virtual HRESULT Advise(const IID& events, IUnknown* source, IXNode* target);
  virtual HRESULT Unadvise();

 private:
  std::mutex m_lock;
  ComPtr<IUnknown> m_source;
  ComPtr<IXNode> m_target;
  DWORD m_cookie = static_cast<DWORD>(-1);
  IID m_events{};
};
using CRuxListenerObject = ComObject<CRuxListener, ComAtomicCount>;
HRESULT RuxNewListener(CRuxListenerObject** out);

// Finds the node that shows a kernel element: the candidate node, asked
// for `iid` (a node class answers with its own kernel object), is the same
// object as the element asked for it. Lives on its user's stack.
class CRuxFilter : public IXFilter {
 public:
  CRuxFilter(IUnknown* element, const IID& iid) : m_element(element), m_iid(iid) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Match(IXNode* candidate) override;

 private:
  IUnknown* m_element;
  IID m_iid;
};

// The common part of the listener parts: the watched kernel object and
// its listener.
template <class I>
class CRuxListenerPart {
 public:
  // Keeps the object and advises a listener on it for the node; a failing
  // advice leaves the node without events. S_OK.
  HRESULT StartListening(const IID& events, I* object, IXNode* node) {
    m_watched = ComPtr<I>(object);
    CRuxListenerObject* listener = nullptr;
    if (SUCCEEDED(RuxNewListener(&listener))) {
      m_listener = ComPtr<CRuxListenerObject>(listener, false);
      m_listener->Advise(events, object, node);
    }
    return S_OK;
  }
  // Unadvises; with the flag also lets the object go.
  HRESULT StopListening(BOOL releaseObject) {
    if (m_listener) m_listener->Unadvise();
    m_listener = ComPtr<CRuxListenerObject>();
    if (releaseObject) m_watched = ComPtr<I>();
    return S_OK;
  }
  I* Watched() const { return m_watched.get(); }

 protected:
  ComPtr<I> m_watched;
  ComPtr<CRuxListenerObject> m_listener;
};

// A container node over a kernel collection (T derives from
// CMmcXNodeContainer or below). The node's OnOtherNotify calls OnEvent
// with (code, value, the posted element, the element's interface).
template <class T, class I>
class CRuxCollectionListener : public CRuxListenerPart<I> {
 public:
  virtual HRESULT Start(I* collection) {
    return this->StartListening(DIID__IRuxCollectionEvents, collection, static_cast<IXNode*>(static_cast<T*>(this)));
  }
  virtual HRESULT Stop(BOOL releaseObject) { return this->StopListening(releaseObject); }
  // A node for a kernel element (the node class's).
  virtual HRESULT CreateChildNode(IDispatch* element, IXNode** node) = 0;
  // Added: a node for the element unless the container was never expanded
  // (its first expansion lists it) or a child shows it already. Removed:
  // the child that shows it goes. The element's posted reference is
  // released. S_OK.
  virtual HRESULT OnEvent(UINT code, LPARAM, IDispatch* element, const IID& elementIid) {
    T* node = static_cast<T*>(this);
    CRuxFilter filter(element, elementIid);
    if (code == RUX_EVENT_CHILD_ADDED && node->IsNeverExpanded() == S_FALSE) {
      ComPtr<IXNode> shown;
      if (node->Mark(&filter, shown.out()) != S_OK) {
        ComPtr<IXNode> made;
        if (SUCCEEDED(CreateChildNode(element, made.out())) && made) {
          node->AddChild(made.get());
          node->UpdateResultLists();
        }
      }
    } else if (code == RUX_EVENT_CHILD_REMOVED) {
      ComPtr<IXNode> shown;
      if (node->Mark(&filter, shown.out()) == S_OK) {
        node->RemoveChild(shown.get());
        node->UpdateResultLists();
      }
    }
    if (element != nullptr && (code == RUX_EVENT_CHILD_ADDED || code == RUX_EVENT_CHILD_REMOVED)) element->Release();
    return S_OK;
  }

 protected:
  CRuxCollectionListener() = default;
  ~CRuxCollectionListener() = default;
};

// A node over one kernel object (I derives from IRuxDatabaseObject): a
// change updates its scope item; a ghost-committed object leaves its
// parent node.
template <class T, class I>
class CRuxElementListener : public CRuxListenerPart<I> {
 public:
  virtual HRESULT Start(I* object) {
    return this->StartListening(DIID__IRuxObjectEvents, object, static_cast<IXNode*>(static_cast<T*>(this)));
  }
  virtual HRESULT Stop(BOOL releaseObject) { return this->StopListening(releaseObject); }
  virtual HRESULT OnEvent(UINT code, LPARAM, IDispatch*, const IID&) {
    IXNode* node = static_cast<IXNode*>(static_cast<T*>(this));
    if (code != RUX_EVENT_OBJECT_CHANGED && code != RUX_EVENT_STATUS_CHANGED) return S_OK;
    node->UpdateScopeItem();
    if (code != RUX_EVENT_STATUS_CHANGED || !this->m_watched) return S_OK;
    RuxObjectStatus status = RuxObjectStatusUnknown;
    if (SUCCEEDED(this->m_watched->get_ObjectStatus(&status)) && status == RuxObjectStatusGhostCommitted) {
      ComPtr<IXNode> keep(node);  // the parent's release may be the last
      ComPtr<IXNode> parent;
      if (SUCCEEDED(node->GetParent(parent.out())) && parent) parent->RemoveChild(node);
    }
    return S_OK;
  }

 protected:
  CRuxElementListener() = default;
  ~CRuxElementListener() = default;
};

// A node over a kernel connection: its events (codes 3-7) go to the node's
// OnOtherNotify as they are.
template <class T, class I>
class CRuxConnectionListener : public CRuxListenerPart<I> {
 public:
  virtual HRESULT Start(I* connection) {
    return this->StartListening(DIID__IRuxConnectionEvents, connection, static_cast<IXNode*>(static_cast<T*>(this)));
  }
  virtual HRESULT Stop(BOOL releaseObject) { return this->StopListening(releaseObject); }

 protected:
  CRuxConnectionListener() = default;
  ~CRuxConnectionListener() = default;
};
