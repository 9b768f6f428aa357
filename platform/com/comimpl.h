// Helpers to implement objects: reference counting with a per-class table
// of interfaces and aggregation (ComObject), dispatch by a table of members,
// connection points, enumerators, and the memory stream, storage and
// property bag of persistence.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/comsrv.h"

// ---------------------------------------------------------------- objects

// One row of a class's interface table: the identifier and the cast from
// the object to that interface.
struct ComInterfaceEntry {
  const IID* iid;
  void* (*cast)(void* object);
};

template <class T, class I>
constexpr ComInterfaceEntry ComEntry(const IID& iid) {
  return ComInterfaceEntry{&iid, [](void* object) -> void* { return static_cast<I*>(static_cast<T*>(object)); }};
}

// The base of a class implemented with ComObject: its interfaces are pure
// in it; ComObject<T> gives them their IUnknown. The class lists its
// interfaces in `static const ComInterfaceEntry* Interfaces()` (ending with
// a null row; IUnknown is answered by the object's inner unknown) and may
// define FinalConstruct (a failure ends the creation) and FinalRelease, and
// QueryOther, asked for an interface the table lacks (a new object of its
// own, for a class whose answer is made per query).
class ComObjectRoot {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  HRESULT QueryOther(REFIID, void**) { return E_NOINTERFACE; }

 protected:
  // The controlling unknown: the outer one when aggregated, else the object's own.
  IUnknown* ControllingUnknown() const { return m_controlling; }
  ComModule* Module() const { return m_module; }

 private:
  template <class, class>
  friend class ComObject;
  IUnknown* m_controlling = nullptr;
  ComModule* m_module = nullptr;
};

// Counts: plain for objects used on the thread that made them, atomic for
// the classes that say "both".
struct ComPlainCount {
  ULONG n = 0;
  ULONG Up() { return ++n; }
  ULONG Down() { return --n; }
};
struct ComAtomicCount {
  std::atomic<ULONG> n{0};
  ULONG Up() { return n.fetch_add(1) + 1; }
  ULONG Down() { return n.fetch_sub(1) - 1; }
};

// An object of class T. Its inner, non-delegating unknown counts and
// answers from the table and is the object's IUnknown; every interface's
// IUnknown goes to the controlling unknown: the inner one alone, the outer
// one when aggregated (the outer keeps the inner). The object holds its
// module's lock while it lives.
template <class T, class Count = ComPlainCount>
class ComObject final : public T {
 public:
  template <class... A>
  explicit ComObject(ComModule* module, IUnknown* outer, A&&... args) : T(std::forward<A>(args)...) {
    m_inner.self = this;
    this->m_module = module;
    this->m_controlling = outer != nullptr ? outer : &m_inner;
    if (module != nullptr) module->Lock();
  }
  ~ComObject() {
    if (this->m_module != nullptr) this->m_module->Unlock();
  }

  // The interface iid of a new object (E_POINTER, CLASS_E_NOAGGREGATION
  // for an outer unknown with another iid, E_OUTOFMEMORY, the class's
  // FinalConstruct failure, E_NOINTERFACE).
  template <class... A>
  static HRESULT Create(ComModule* module, IUnknown* outer, REFIID iid, void** object, A&&... args) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComObject* made = nullptr;
    HRESULT hr = New(module, outer, &made, std::forward<A>(args)...);
    if (FAILED(hr)) return hr;
    hr = made->m_inner.QueryInterface(iid, object);
    made->m_inner.Release();
    return hr;
  }

  // A new object held once by *made (through its inner unknown).
  template <class... A>
  static HRESULT New(ComModule* module, IUnknown* outer, ComObject** made, A&&... args) {
    *made = nullptr;
    ComObject* obj;
    try {
      obj = std::make_unique<ComObject>(module, outer, std::forward<A>(args)...).release();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    obj->m_inner.count.Up();
    HRESULT hr = obj->FinalConstruct();
    if (FAILED(hr)) {
      obj->m_inner.count.Down();
      std::unique_ptr<ComObject> owner(obj);
      return hr;
    }
    *made = obj;
    return S_OK;
  }
  // The creator of an object table row.
  static HRESULT Creator(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
    return Create(module, outer, iid, object);
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return this->m_controlling->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return this->m_controlling->AddRef(); }
  ULONG Release() override { return this->m_controlling->Release(); }

  // The inner unknown (what an outer object keeps).
  IUnknown* Inner() { return &m_inner; }

 private:
  struct InnerUnknown final : IUnknown {
    ComObject* self = nullptr;
    Count count;
    HRESULT QueryInterface(REFIID iid, void** object) override {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      T* t = static_cast<T*>(self);
      if (IsEqualIID(iid, IID_IUnknown)) {  // the object's identity, alone or aggregated
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
      }
      for (const ComInterfaceEntry* row = T::Interfaces(); row->iid != nullptr; ++row) {
        if (IsEqualIID(*row->iid, iid)) {
          IUnknown* u = static_cast<IUnknown*>(row->cast(t));
          u->AddRef();
          *object = u;
          return S_OK;
        }
      }
      return t->QueryOther(iid, object);
    }
    ULONG AddRef() override { return count.Up(); }
    ULONG Release() override {
      ULONG n = count.Down();
      if (n == 0) {
        self->FinalRelease();
        std::unique_ptr<ComObject> owner(self);
      }
      return n;
    }
  };
  InnerUnknown m_inner;
};

// Releases an interface pointer and clears it.
template <class I>
void ComRelease(I*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Holds one reference on an interface.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(I* p, bool addRef = true) : m_p(p) {
    if (m_p != nullptr && addRef) m_p->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr o) {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~ComPtr() { ComRelease(m_p); }
  I* get() const { return m_p; }
  I* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For an out argument: releases what is held first.
  I** out() {
    ComRelease(m_p);
    return &m_p;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  I* detach() { return std::exchange(m_p, nullptr); }

 private:
  I* m_p = nullptr;
};

// ---------------------------------------------------------------- enumerators

// Enumerators over a copy of items: IEnumVARIANT, IEnumConnections and
// IEnumConnectionPoints. Next copies (VariantCopy, AddRef) and answers
// S_FALSE when fewer than asked remain.
HRESULT ComCreateVariantEnum(const VARIANT* items, ULONG count, IEnumVARIANT** e);
// The elements of a one-dimensional BSTR array as VT_BSTR variants.
HRESULT ComCreateVariantEnumFromArray(SAFEARRAY* array, IEnumVARIANT** e);
HRESULT ComCreateConnectionEnum(const CONNECTDATA* items, ULONG count, IEnumConnections** e);
HRESULT ComCreateConnectionPointEnum(IConnectionPoint* const* items, ULONG count, IEnumConnectionPoints** e);

// ---------------------------------------------------------------- dispatch by table

// One member of a dispatch table. `kind` is DISPATCH_PROPERTYGET,
// DISPATCH_PROPERTYPUT or DISPATCH_METHOD; the arguments are converted to
// `args` (first argument first) with VariantChangeType; the result variant
// arrives with its tag set to `result` (VT_EMPTY: none) and the member
// fills its value. An argument of type VT_VARIANT is passed as it came.
struct DispMember {
  DISPID dispid;
  const char* name;
  WORD kind;
  VARTYPE result;
  UINT argc;
  VARTYPE args[4];
  HRESULT (*call)(void* object, VARIANT* args, VARIANT* result);
};

// Calls for table rows of a class's members of one value: DispGet<&C::get_X>
// for `HRESULT get_X(V*)`, DispPut<&C::put_X> for `HRESULT put_X(V)`, V one
// of LONG (lVal), VARIANT_BOOL (boolVal) and OLE_COLOR (ulVal); the object
// is the table's class.
namespace comdisp {
template <class>
struct Member;
template <class C, class V>
struct Member<HRESULT (C::*)(V)> {
  using Class = C;
  using Value = V;
};
inline void Store(VARIANT* r, LONG v) { r->lVal = v; }
inline void Store(VARIANT* r, VARIANT_BOOL v) { r->boolVal = v; }
inline void Store(VARIANT* r, OLE_COLOR v) { r->ulVal = v; }
template <class V>
V Load(const VARIANT& a) {
  if constexpr (std::is_same_v<V, VARIANT_BOOL>) return a.boolVal;
  else if constexpr (std::is_same_v<V, OLE_COLOR>) return a.ulVal;
  else return a.lVal;
}
}  // namespace comdisp
template <auto get>
HRESULT DispGet(void* object, VARIANT*, VARIANT* result) {
  using M = comdisp::Member<decltype(get)>;
  std::remove_pointer_t<typename M::Value> v{};
  HRESULT hr = (static_cast<typename M::Class*>(object)->*get)(&v);
  comdisp::Store(result, v);
  return hr;
}
template <auto put>
HRESULT DispPut(void* object, VARIANT* args, VARIANT*) {
  using M = comdisp::Member<decltype(put)>;
  return (static_cast<typename M::Class*>(object)->*put)(comdisp::Load<typename M::Value>(args[0]));
}

// Invoke over a table: DISP_E_MEMBERNOTFOUND for a dispid or kind the
// table lacks, DISP_E_BADPARAMCOUNT for a wrong count, DISP_E_NONAMEDARGS
// for named arguments (a put takes DISPID_PROPERTYPUT only),
// DISP_E_TYPEMISMATCH (and *argError) for an argument that does not convert.
HRESULT ComDispatchInvoke(const DispMember* table, size_t count, void* object, DISPID member, WORD flags,
                          DISPPARAMS* params, VARIANT* result, UINT* argError);
// Names compare without regard to case; DISP_E_UNKNOWNNAME (and
// DISPID_UNKNOWN) for a name the table lacks.
HRESULT ComDispatchGetIDsOfNames(const DispMember* table, size_t count, LPOLESTR* names, UINT n, DISPID* ids);

// IDispatch for a class T with `static std::pair<const DispMember*, size_t> DispatchMembers()`.
template <class T, class I = IDispatch>
class ComDispatchTable : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    auto [table, count] = T::DispatchMembers();
    return ComDispatchGetIDsOfNames(table, count, names, n, ids);
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argError) override {
    auto [table, count] = T::DispatchMembers();
    return ComDispatchInvoke(table, count, static_cast<T*>(this), member, flags, params, result, argError);
  }
};

// ---------------------------------------------------------------- connection points

// One connection point of a container object: sinks in connection order,
// cookies from 1. Its reference counts are the container's. Its sink list
// has a lock of its own, so free-threaded objects advise and fire from any
// thread; no sink is called or released under it.
class ComConnectionPoint final : public IConnectionPoint {
 public:
  ComConnectionPoint(IConnectionPointContainer* container, const IID& iid) : m_container(container), m_iid(iid) {}
  ~ComConnectionPoint();
  ComConnectionPoint(const ComConnectionPoint&) = delete;
  ComConnectionPoint& operator=(const ComConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return m_container->AddRef(); }
  ULONG Release() override { return m_container->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // The sink's interface of this point (CONNECT_E_CANNOTCONNECT without it).
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** e) override;

  const IID& Iid() const { return m_iid; }
  // The sinks in connection order (each as this point's interface), held
  // for the call so that a sink may unadvise while it is called.
  std::vector<ComPtr<IUnknown>> Sinks() const;
  // Calls Invoke(dispid, no arguments, locale 0x0400) on every IDispatch
  // sink in connection order.
  void FireDispatchEvent(DISPID dispid) const;

 private:
  IConnectionPointContainer* m_container;
  IID m_iid;
  mutable std::mutex m_lock;
  std::vector<CONNECTDATA> m_sinks;
  DWORD m_nextCookie = 1;
};

// IConnectionPointContainer over the object's points, made in its constructor.
class ComConnectionPoints : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** e) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

 protected:
  ComConnectionPoint* AddConnectionPoint(const IID& iid);
  ComConnectionPoint* ConnectionPoint(const IID& iid) const;

 private:
  std::vector<std::unique_ptr<ComConnectionPoint>> m_points;
};

// ---------------------------------------------------------------- persistence pieces

// A stream over memory: its own bytes when `memory` is null, else the
// movable block's (platform/afx/afxmem.h), which grows as it is written and
// is freed with the last stream over it when deleteOnRelease. Read, Write,
// Seek, SetSize, Stat, Clone (sharing the bytes).
extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);
// A storage in memory holding named streams (CreateStream, OpenStream,
// DestroyElement, Stat): a stream opened again sees the bytes written.
HRESULT ComCreateMemoryStorage(IStorage** storage);
// A property bag over variants in the order first written; names compare
// without regard to case. Read of a missing name: E_INVALIDARG; a read into
// a variant with a tag converts to that tag.
HRESULT ComCreatePropertyBag(IPropertyBag** bag);
