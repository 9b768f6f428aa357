// The control base and the container: a control of the system derives from
// CAxControl<T>, lists its properties by dispid, and is activated in place
// as a child window of its container (CAxContainerWnd), which offers it
// every key first. Only the members the controls' Parts use are live; the
// interfaces are ours.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ax/ax.h"
#include "platform/win/wnd.h"

// ---------------------------------------------------------------- interfaces

constexpr IID AxInterfaceId(uint8_t nn) {
  return COM_GUID(0xC0B50A00, 0x4158, 0x4158, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, nn);
}
inline constexpr IID IID_IOleClientSite = AxInterfaceId(0x01);
inline constexpr IID IID_IOleWindow = AxInterfaceId(0x02);
inline constexpr IID IID_IOleInPlaceSite = AxInterfaceId(0x03);
inline constexpr IID IID_IOleControlSite = AxInterfaceId(0x04);
inline constexpr IID IID_IOleObject = AxInterfaceId(0x05);
inline constexpr IID IID_IOleInPlaceObject = AxInterfaceId(0x06);
inline constexpr IID IID_IOleInPlaceActiveObject = AxInterfaceId(0x07);
inline constexpr IID IID_IOleControl = AxInterfaceId(0x08);
inline constexpr IID IID_IViewObject = AxInterfaceId(0x09);
inline constexpr IID IID_IQuickActivate = AxInterfaceId(0x0A);
inline constexpr IID IID_IViewObject2 = AxInterfaceId(0x0B);
inline constexpr IID IID_IViewObjectEx = AxInterfaceId(0x0C);
inline constexpr IID IID_IOleInPlaceObjectWindowless = AxInterfaceId(0x0D);
inline constexpr IID IID_ISpecifyPropertyPages = AxInterfaceId(0x0E);

constexpr LONG OLEIVERB_UIACTIVATE = -4, OLEIVERB_INPLACEACTIVATE = -5;
constexpr DISPID DISPID_AX_WINDOW = -515;
constexpr DWORD VIEWSTATUS_OPAQUE = 1, VIEWSTATUS_SOLIDBKGND = 2;
constexpr DWORD HITRESULT_OUTSIDE = 0, HITRESULT_HIT = 3;
constexpr DWORD TYMED_NULL = 0;

struct IOleClientSite : IUnknown {
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT ShowObject() = 0;
};
struct IOleWindow : IUnknown {
  virtual HRESULT GetWindow(HWND* window) = 0;
};
struct IOleInPlaceSite : IOleWindow {
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // The control's position and clip in the site window's client coordinates.
  virtual HRESULT GetWindowContext(CRect* position, CRect* clip) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
};
struct IOleControlSite : IUnknown {
  // The container's turn at a key the control did not take (modifiers:
  // 1 Shift, 2 Ctrl, 4 Alt).
  virtual HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) = 0;
  virtual HRESULT OnFocus(BOOL focus) = 0;
};
struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  // OLEIVERB_INPLACEACTIVATE / OLEIVERB_UIACTIVATE: the control's window as
  // a child of the site's window in the rectangle.
  virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, const CRect* rect) = 0;
  // HIMETRIC (0.01 mm).
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* extent) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* extent) = 0;
  virtual HRESULT Close(DWORD option) = 0;
};
struct IOleInPlaceObject : IOleWindow {
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(const CRect* position, const CRect* clip) = 0;
};
// Messages for a control without a window of its own; ours have one, and
// a message given here goes to it.
struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
  // S_OK with the window's answer; S_FALSE when the control has no window.
  virtual HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IUnknown** target) = 0;
};
struct IOleInPlaceActiveObject : IOleWindow {
  // S_OK: the control took the key; S_FALSE: it goes on to the focused window.
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};
struct IOleControl : IUnknown {
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};

// Draws the control into a device context (the controls of the system draw
// through their windows; the hook is theirs).
struct IViewObject : IUnknown {
  virtual HRESULT Draw(DWORD aspect, CDC* dc, const CRect* bounds) = 0;
  // One sink hears OnViewChange when the control's picture changes while it
  // has no window (with one, the window is invalidated instead).
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};
struct IViewObject2 : IViewObject {
  // The extent in HIMETRIC, as IOleObject's.
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* extent) = 0;
};
struct IViewObjectEx : IViewObject2 {
  // VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND: the window paints all of it.
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  // HITRESULT_HIT inside `bounds`, else HITRESULT_OUTSIDE.
  virtual HRESULT QueryHitPoint(DWORD aspect, const CRect* bounds, POINT location, LONG closeHint,
                                DWORD* hitResult) = 0;
};
// The property pages of a control that offers the interface (a counted
// array the caller frees with CoTaskMemFree).
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};
struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};
// The container's one call in place of SetClientSite and SetExtent.
struct IQuickActivate : IUnknown {
  virtual HRESULT QuickActivate(IOleClientSite* site, const SIZEL* extent) = 0;
};

// ---------------------------------------------------------------- the control base

class CAxControlCore;

// The control's own window: WM_CREATE and WM_SETFOCUS reach the control.
class CAxControlWnd : public CWnd {
 public:
  explicit CAxControlWnd(CAxControlCore* control) : m_control(control) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CAxControlCore* m_control;
};

// What every control shares; the template below makes it a COM object.
class CAxControlCore {
 public:
  // Installs the window layer's system colours for OleTranslateColor.
  CAxControlCore();
  virtual ~CAxControlCore();

  // A property put with the change protocol: every IPropertyNotifySink is
  // asked (OnRequestEdit; S_FALSE from one refuses: S_FALSE, nothing
  // changed), then `apply` runs, the control needs saving, every sink hears
  // OnChanged, the view changes (FireViewChange) and every data-advise sink
  // hears OnDataChange. With skipWhileFrozen the two property-sink rounds
  // are left out while events are frozen.
  HRESULT PutProperty(DISPID dispid, bool notify, bool skipWhileFrozen, const std::function<void()>& apply);
  // In place: the window is invalidated; else the view's advise sink hears
  // OnViewChange(DVASPECT_CONTENT, -1).
  void FireViewChange();
  // OnDataChange to every data-advise sink in advise order, with no data
  // (TYMED_NULL).
  void SendOnDataChange();
  // An event to every sink of the events point, in connection order.
  void Fire(DISPID dispid);
  bool Frozen() const { return m_frozen > 0; }
  bool Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = false; }
  CWnd* Window() const { return m_window.get(); }
  bool UIActive() const { return m_uiActive; }

  // ---- the control's hooks
  // After the control's window is made (every in-place activation), and
  // before it ends (deactivation; its children end with it).
  virtual void OnCreateControl() {}
  virtual void OnDestroyControl() {}
  virtual void OnResize(int /*width*/, int /*height*/) {}
  virtual void OnDraw(CDC* /*dc*/, const CRect& /*bounds*/) {}
  // Gives the focus to the control's own child.
  virtual void FocusChild() {}
  // The control's first look at a key: S_OK takes it.
  virtual HRESULT OnKey(MSG*) { return S_FALSE; }
  // The standard turn of a key: the container's control site's
  // TranslateAccelerator with the Shift, Ctrl and Alt state (1, 2, 4);
  // S_FALSE without such a site.
  HRESULT OfferKeyToSite(MSG* msg);
  virtual void ResetProperties() {}
  // The stock Window property's handle: the control's window unless the
  // control names one of its children.
  virtual HWND StockWindow() const { return m_window ? m_window->GetSafeHwnd() : nullptr; }
  virtual const AxPersistEntry* PersistList(size_t* count) = 0;
  virtual IDispatch* ControlDispatch() = 0;

  // ---- what the COM interfaces run
  HRESULT SetSite(IOleClientSite* site);
  HRESULT Activate(LONG verb, HWND parent, const CRect* rect);
  HRESULT Deactivate();
  HRESULT SetRects(const CRect* position);
  HRESULT Freeze(BOOL freeze);
  HRESULT Key(MSG* msg) { return OnKey(msg); }
  HRESULT SaveTo(IStream* stream, BOOL clearDirty);
  HRESULT LoadFrom(IStream* stream);
  HRESULT SaveToBag(IPropertyBag* bag, BOOL clearDirty);
  HRESULT LoadFromBag(IPropertyBag* bag);
  HRESULT SaveToStorage(IStorage* storage, BOOL clearDirty);
  HRESULT LoadFromStorage(IStorage* storage);
  HRESULT InitNew();
  // IDataObject's advice: the sink must answer IAdviseSink (else
  // E_NOINTERFACE); cookies from 1. OLE_E_NOCONNECTION (0x80040004) for an
  // unknown cookie.
  HRESULT DataAdvise(IUnknown* sink, DWORD* cookie);
  HRESULT DataUnadvise(DWORD cookie);
  HRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void OnWindowFocus();
  SIZEL m_extent{5080, 5080};

 protected:
  ComConnectionPoint* m_notifyPoint = nullptr;
  ComConnectionPoint* m_eventsPoint = nullptr;
  ComPtr<IOleClientSite> m_site;
  ComPtr<IOleInPlaceSite> m_inPlaceSite;
  std::unique_ptr<CAxControlWnd> m_window;
  std::vector<std::pair<DWORD, ComPtr<IAdviseSink>>> m_dataSinks;
  DWORD m_nextDataCookie = 1;
  ComPtr<IAdviseSink> m_viewSink;
  DWORD m_viewAspects = 0, m_viewFlags = 0;
  int m_frozen = 0;
  bool m_dirty = false;
  bool m_uiActive = false;
};

// T: the control class; it lists its dispatch members (DispatchMembers),
// its persisted properties (PersistList) and its events' interface
// (EventsIid); `static constexpr bool kPropertyPages = true` makes it
// answer ISpecifyPropertyPages (with no pages). I: its dual interface
// (IDispatch when it has none); the dispatch table answers for it.
template <class T, class I = IDispatch>
class CAxControl : public ComObjectRoot,
                   public ComDispatchTable<T, I>,
                   public IOleObject,
                   public IOleInPlaceObjectWindowless,
                   public IOleInPlaceActiveObject,
                   public IOleControl,
                   public IObjectSafety,
                   public IPersistStreamInit,
                   public IPersistPropertyBag,
                   public IPersistStorage,
                   public IProvideClassInfo2,
                   public IViewObjectEx,
                   public IQuickActivate,
                   public IDataObject,
                   public ISpecifyPropertyPages,
                   public ComConnectionPoints,
                   public CAxControlCore {
 public:
  CAxControl() {
    m_notifyPoint = AddConnectionPoint(IID_IPropertyNotifySink);
    m_eventsPoint = AddConnectionPoint(T::EventsIid());
  }
  static const ComInterfaceEntry* Interfaces() {
    constexpr bool pages = requires { requires T::kPropertyPages; };
    static const ComInterfaceEntry rows[] = {
        ComEntry<T, IDispatch>(IID_IDispatch),
        ComEntry<T, IOleObject>(IID_IOleObject),
        ComEntry<T, IOleInPlaceObjectWindowless>(IID_IOleInPlaceObjectWindowless),
        ComEntry<T, IOleInPlaceObject>(IID_IOleInPlaceObject),
        {&IID_IOleWindow,
         [](void* o) -> void* { return static_cast<IOleWindow*>(static_cast<IOleInPlaceObject*>(static_cast<T*>(o))); }},
        ComEntry<T, IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject),
        ComEntry<T, IOleControl>(IID_IOleControl),
        ComEntry<T, IObjectSafety>(IID_IObjectSafety),
        ComEntry<T, IPersistStreamInit>(IID_IPersistStreamInit),
        ComEntry<T, IPersistPropertyBag>(IID_IPersistPropertyBag),
        ComEntry<T, IPersistStorage>(IID_IPersistStorage),
        {&IID_IPersist,
         [](void* o) -> void* { return static_cast<IPersist*>(static_cast<IPersistStreamInit*>(static_cast<T*>(o))); }},
        ComEntry<T, IProvideClassInfo2>(IID_IProvideClassInfo2),
        ComEntry<T, IProvideClassInfo>(IID_IProvideClassInfo),
        ComEntry<T, IViewObjectEx>(IID_IViewObjectEx),
        ComEntry<T, IViewObject2>(IID_IViewObject2),
        ComEntry<T, IViewObject>(IID_IViewObject),
        ComEntry<T, IQuickActivate>(IID_IQuickActivate),
        ComEntry<T, IDataObject>(IID_IDataObject),
        ComEntry<T, IConnectionPointContainer>(IID_IConnectionPointContainer),
        pages ? ComEntry<T, ISpecifyPropertyPages>(IID_ISpecifyPropertyPages) : ComInterfaceEntry{nullptr, nullptr},
        {nullptr, nullptr}};
    return rows;
  }
  IDispatch* ControlDispatch() override { return static_cast<ComDispatchTable<T, I>*>(this); }

  // The stock Window property (dispid -515): the control window's handle
  // as VT_I8 (handles are 64-bit here); the rest is the control's table.
  HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argError) override {
    if (member == DISPID_AX_WINDOW && (flags & DISPATCH_PROPERTYGET) != 0) {
      if (result == nullptr) return E_POINTER;
      VariantClear(result);
      result->vt = VT_I8;
      result->llVal = reinterpret_cast<intptr_t>(StockWindow());
      return S_OK;
    }
    return ComDispatchTable<T, I>::Invoke(member, iid, locale, flags, params, result, info, argError);
  }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override { return SetSite(site); }
  HRESULT GetClientSite(IOleClientSite** site) override {
    if (site == nullptr) return E_POINTER;
    *site = m_site.get();
    if (*site != nullptr) (*site)->AddRef();
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const CRect* rect) override {
    if (site != nullptr && !m_site) SetSite(site);
    return Activate(verb, parent, rect);
  }
  HRESULT SetExtent(DWORD, SIZEL* extent) override {
    if (extent == nullptr) return E_POINTER;
    m_extent = *extent;
    m_dirty = true;
    return S_OK;
  }
  HRESULT GetExtent(DWORD, SIZEL* extent) override {
    if (extent == nullptr) return E_POINTER;
    *extent = m_extent;
    return S_OK;
  }
  HRESULT Close(DWORD) override { return Deactivate(); }
  // IOleWindow (both in-place interfaces)
  HRESULT GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = m_window ? m_window->GetSafeHwnd() : nullptr;
    return *window != nullptr ? S_OK : E_FAIL;
  }
  // IOleInPlaceObject
  HRESULT InPlaceDeactivate() override { return Deactivate(); }
  HRESULT UIDeactivate() override {
    m_uiActive = false;
    return S_OK;
  }
  HRESULT SetObjectRects(const CRect* position, const CRect*) override { return SetRects(position); }
  // IOleInPlaceObjectWindowless
  HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    return WindowMessage(message, wParam, lParam, result);
  }
  HRESULT GetDropTarget(IUnknown** target) override {
    if (target == nullptr) return E_POINTER;
    *target = nullptr;
    return E_NOTIMPL;
  }
  // IOleInPlaceActiveObject
  HRESULT TranslateAccelerator(MSG* msg) override { return Key(msg); }
  // IOleControl
  HRESULT FreezeEvents(BOOL freeze) override { return Freeze(freeze); }
  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override {
    return AxGetSafetyOptions(supported, enabled);
  }
  HRESULT SetInterfaceSafetyOptions(REFIID, DWORD mask, DWORD enabled) override {
    return AxSetSafetyOptions(mask, enabled);
  }
  // IPersistStreamInit
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = T::ClassId();
    return S_OK;
  }
  HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override { return LoadFrom(stream); }
  HRESULT Save(IStream* stream, BOOL clearDirty) override { return SaveTo(stream, clearDirty); }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = 0;
    return E_NOTIMPL;
  }
  HRESULT InitNew() override { return CAxControlCore::InitNew(); }
  // IPersistPropertyBag: one value per property by name (InitNew and
  // GetClassID are IPersistStreamInit's).
  HRESULT Load(IPropertyBag* bag, IErrorLog*) override { return LoadFromBag(bag); }
  HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL) override { return SaveToBag(bag, clearDirty); }
  // IProvideClassInfo2: no type information; the events' interface.
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = T::EventsIid();
    return S_OK;
  }
  // IPersistStorage: the stream form in the storage's stream "Contents"
  // (GetClassID and IsDirty are IPersistStreamInit's).
  HRESULT InitNew(IStorage*) override { return CAxControlCore::InitNew(); }
  HRESULT Load(IStorage* storage) override { return LoadFromStorage(storage); }
  HRESULT Save(IStorage* storage, BOOL) override { return SaveToStorage(storage, TRUE); }
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }
  // IViewObject, IViewObject2 (GetExtent is IOleObject's), IViewObjectEx
  HRESULT Draw(DWORD, CDC* dc, const CRect* bounds) override {
    if (dc == nullptr || bounds == nullptr) return E_POINTER;
    OnDraw(dc, *bounds);
    return S_OK;
  }
  HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
    m_viewSink = ComPtr<IAdviseSink>(sink);
    m_viewAspects = aspects;
    m_viewFlags = flags;
    return S_OK;
  }
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
    if (aspects != nullptr) *aspects = m_viewAspects;
    if (flags != nullptr) *flags = m_viewFlags;
    if (sink != nullptr) {
      *sink = m_viewSink.get();
      if (*sink != nullptr) (*sink)->AddRef();
    }
    return S_OK;
  }
  HRESULT GetViewStatus(DWORD* status) override {
    if (status == nullptr) return E_POINTER;
    *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
  }
  HRESULT QueryHitPoint(DWORD, const CRect* bounds, POINT location, LONG, DWORD* hitResult) override {
    if (bounds == nullptr || hitResult == nullptr) return E_POINTER;
    *hitResult = bounds->PtInRect(location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
  }
  // IDataObject: only the advice is live; the control offers no format.
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown* sink, DWORD* cookie) override { return DataAdvise(sink, cookie); }
  HRESULT DUnadvise(DWORD cookie) override { return DataUnadvise(cookie); }
  HRESULT EnumDAdvise(IUnknown**) override { return E_NOTIMPL; }
  // ISpecifyPropertyPages (answered only with T::kPropertyPages): none.
  HRESULT GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    return S_OK;
  }
  // IQuickActivate: the site and the extent.
  HRESULT QuickActivate(IOleClientSite* site, const SIZEL* extent) override {
    if (extent != nullptr) m_extent = *extent;
    return SetSite(site);
  }
};

// ---------------------------------------------------------------- the container

class CAxSite;

// A window that hosts one control: its client site, in-place site and
// control site; it activates the control in its client area, resizes it
// with itself and offers it every key first.
class CAxContainerWnd : public CWnd {
 public:
  CAxContainerWnd();
  ~CAxContainerWnd() override;

  // Creates the control by class identifier (the process's class table,
  // then the registry), from a class of a module's own table (a class
  // linked into the program: no registry), or takes one made elsewhere.
  HRESULT CreateControl(REFCLSID clsid);
  HRESULT CreateControl(ComModule& classes, REFCLSID clsid);
  HRESULT AttachControl(IUnknown* control);
  // In-place and UI activation in the container's client area.
  HRESULT Activate();
  HRESULT Deactivate();
  IUnknown* Control() const { return m_control.get(); }
  HRESULT FreezeEvents(BOOL freeze);
  // Connects a sink to the control's point of that interface.
  HRESULT Connect(REFIID iid, IUnknown* sink, DWORD* cookie);
  // The control's IPersistStreamInit, or its IPersistPropertyBag.
  HRESULT Save(IStream* stream);
  HRESULT Load(IStream* stream);
  HRESULT SaveToBag(IPropertyBag* bag);
  HRESULT LoadFromBag(IPropertyBag* bag);

  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  ComPtr<IUnknown> m_control;
  ComPtr<IUnknown> m_siteRef;
  CAxSite* m_site = nullptr;
  bool m_active = false;
};
