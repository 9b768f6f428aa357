/*
 * Runs the windowed life of a control and the window that hosts it. The container creates or takes
 * a control, gives it a CAxSite and asks for UI activation; the control then makes its own child
 * window inside the container and reports back through the site. Keys and size changes flow from
 * the container to the control only while it is active. Property puts mark the control dirty and
 * tell the sinks, and a successful load, or a save that asks for it, clears that mark. A site must
 * be set before activation.
 */
#include "platform/ax/axcontrol.h"

// ---------------------------------------------------------------- the control

LRESULT CAxControlWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The control hears of the focus first, so UI activation and the move to a child have happened
  // before the base class handles the message.
  if (message == WM_SETFOCUS) m_control->OnWindowFocus();
  return CWnd::WindowProc(message, wParam, lParam);
}

CAxControlCore::CAxControlCore() { OleSetSysColorHook(&GetSysColor); }

CAxControlCore::~CAxControlCore() {
  // The derived class is already gone here, so its overrides can no longer run; Deactivate is the
  // path that calls OnDestroyControl.
  if (m_window) m_window->DestroyWindow();
}

// Asks, applies, then tells. If the second of two sinks answers S_FALSE, the first has been asked,
// but nothing is applied, the dirty flag stays as it was and no OnChanged goes out. S_FALSE passes
// SUCCEEDED, so a caller that cares about a refusal must compare with S_OK.
HRESULT CAxControlCore::PutProperty(DISPID dispid, bool notify, bool skipWhileFrozen,
                                    const std::function<void()>& apply) {
  bool tell = notify && !(skipWhileFrozen && Frozen());
  std::vector<ComPtr<IUnknown>> sinks;
  // Taken once, so both rounds speak to the same sinks. The list stays empty when there is nothing
  // to tell, which turns both loops into no-ops while the put itself still runs.
  if (tell && m_notifyPoint != nullptr) sinks = m_notifyPoint->Sinks();
  for (const ComPtr<IUnknown>& s : sinks)
    if (static_cast<IPropertyNotifySink*>(s.get())->OnRequestEdit(dispid) == S_FALSE) return S_FALSE;
  apply();
  m_dirty = true;
  for (const ComPtr<IUnknown>& s : sinks) static_cast<IPropertyNotifySink*>(s.get())->OnChanged(dispid);
  // Not tied to `tell`: the view and the data sinks hear of the change even while events are
  // frozen.
  FireViewChange();
  SendOnDataChange();
  return S_OK;
}

void CAxControlCore::FireViewChange() {
  if (m_window) {
    m_window->Invalidate();
  } else if (m_viewSink) {
    ComPtr<IAdviseSink> sink = m_viewSink;  // held: the sink may drop its advice
    sink->OnViewChange(DVASPECT_CONTENT, -1);
  }
}

void CAxControlCore::SendOnDataChange() {
  // A copy: a sink may advise or unadvise while it is told.
  std::vector<std::pair<DWORD, ComPtr<IAdviseSink>>> sinks = m_dataSinks;
  for (auto& [cookie, sink] : sinks) {
    FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
    STGMEDIUM medium{TYMED_NULL, nullptr, nullptr};
    sink->OnDataChange(&format, &medium);
  }
}

HRESULT CAxControlCore::DataAdvise(IUnknown* sink, DWORD* cookie) {
  // The cookie is zeroed before the query, so a sink without IAdviseSink leaves the caller with 0,
  // which is never the first cookie given out. Cookies count up and a removed one is not handed
  // out again: after 1 and 2, dropping 1 makes the next one 3.
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  ComPtr<IAdviseSink> advise;
  HRESULT hr = sink->QueryInterface(IID_IAdviseSink, advise.outVoid());
  if (FAILED(hr)) return hr;
  *cookie = m_nextDataCookie++;
  m_dataSinks.emplace_back(*cookie, std::move(advise));
  return S_OK;
}

HRESULT CAxControlCore::DataUnadvise(DWORD cookie) {
  for (auto it = m_dataSinks.begin(); it != m_dataSinks.end(); ++it) {
    if (it->first == cookie) {
      // Erasing invalidates the iterator, so the loop must end here. The remaining sinks keep
      // their advise order.
      m_dataSinks.erase(it);
      return S_OK;
    }
  }
  return OLE_E_NOCONNECTION;
}

HRESULT CAxControlCore::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Without a window `*result` is left untouched; the caller has to look at the return code before
  // reading it.
  if (!m_window) return S_FALSE;
  LRESULT r = m_window->SendMessage(message, wParam, lParam);
  if (result != nullptr) *result = r;
  return S_OK;
}

HRESULT CAxControlCore::OfferKeyToSite(MSG* msg) {
  ComPtr<IOleControlSite> site;
  if (!m_site || FAILED(m_site->QueryInterface(IID_IOleControlSite, site.outVoid()))) return S_FALSE;
  // GetKeyState is negative while a key is down. Shift and Alt together give 1 | 4 = 5.
  DWORD modifiers = (GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
                    (GetKeyState(VK_MENU) < 0 ? 4 : 0);
  return site->TranslateAccelerator(msg, modifiers);
}

void CAxControlCore::Fire(DISPID dispid) {
  // Events raised while frozen are dropped, not queued for the thaw.
  if (m_eventsPoint != nullptr && !Frozen()) m_eventsPoint->FireDispatchEvent(dispid);
}

HRESULT CAxControlCore::SetSite(IOleClientSite* site) {
  m_site = ComPtr<IOleClientSite>(site);
  // Cleared first so that no in-place site of an earlier client site remains. A site without
  // IOleInPlaceSite is still accepted here; Activate is what then answers E_UNEXPECTED.
  m_inPlaceSite = ComPtr<IOleInPlaceSite>();
  if (site != nullptr) site->QueryInterface(IID_IOleInPlaceSite, m_inPlaceSite.outVoid());
  return S_OK;
}

HRESULT CAxControlCore::Activate(LONG verb, HWND parent, const CRect* rect) {
  // Both verbs share the path that makes the window; only OLEIVERB_UIACTIVATE goes on to the
  // UI-active state. A null parent or rectangle is filled in from the in-place site. When the
  // window exists already it is kept where it is, since SetRects does the moving.
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE) return E_NOTIMPL;
  if (!m_inPlaceSite) return E_UNEXPECTED;
  if (m_inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
  HWND siteWindow = parent;
  if (siteWindow == nullptr && FAILED(m_inPlaceSite->GetWindow(&siteWindow))) return E_FAIL;
  CWnd* parentWnd = CWnd::FromHandle(siteWindow);
  if (parentWnd == nullptr) return E_FAIL;
  CRect position, clip;
  if (rect != nullptr) position = *rect;
  else m_inPlaceSite->GetWindowContext(&position, &clip);
  if (!m_window) {
    m_inPlaceSite->OnInPlaceActivate();
    // Stored before CreateEx, so messages that arrive during creation already find m_window set.
    m_window = std::make_unique<CAxControlWnd>(this);
    if (!m_window->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, position,
                            parentWnd, 0)) {
      m_window.reset();
      return E_FAIL;
    }
    // The hook comes before OnResize so that children made in it exist when the first size
    // arrives.
    OnCreateControl();
    OnResize(position.Width(), position.Height());
  }
  // OnCreateControl may move the focus, and OnWindowFocus may then have reported UI activation
  // already. The flag keeps the site from hearing it twice, and it is set before the call so that
  // a nested focus change does not repeat it.
  if (verb == OLEIVERB_UIACTIVATE && !m_uiActive) {
    m_uiActive = true;
    m_inPlaceSite->OnUIActivate();
  }
  return S_OK;
}

HRESULT CAxControlCore::Deactivate() {
  m_uiActive = false;
  if (!m_window) return S_OK;
  // The hook must run while the window and its children still exist. The site is told last, once
  // the window is gone; a second call finds no window and returns S_OK without telling anyone.
  OnDestroyControl();
  m_window->DestroyWindow();
  m_window.reset();
  if (m_inPlaceSite) m_inPlaceSite->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT CAxControlCore::SetRects(const CRect* position) {
  if (position == nullptr) return E_POINTER;
  if (!m_window) return E_UNEXPECTED;
  m_window->MoveWindow(*position, TRUE);
  // Called directly because CAxControlWnd passes no WM_SIZE on to the control.
  OnResize(position->Width(), position->Height());
  return S_OK;
}

HRESULT CAxControlCore::Freeze(BOOL freeze) {
  // Freezes nest: after two freezes and one thaw the count is 1 and events stay frozen. A surplus
  // thaw stops at 0, so it cannot cancel a later freeze.
  if (freeze) ++m_frozen;
  else if (m_frozen > 0) --m_frozen;
  return S_OK;
}

void CAxControlCore::OnWindowFocus() {
  if (!m_window) return;
  if (!m_uiActive && m_inPlaceSite) {
    m_uiActive = true;
    m_inPlaceSite->OnUIActivate();
  }
  // The focus goes on to the control's child unless it is in one already.
  CWnd* focus = CWnd::GetFocus();
  // Climbs from the focused window and returns only if m_window is a true ancestor of it. With the
  // focus on m_window itself the second test fails, the climb runs out and FocusChild is called.
  for (CWnd* w = focus; w != nullptr; w = w->GetParent())
    if (w == m_window.get() && w != focus) return;
  FocusChild();
}

// Saves or loads through the control's list; a save clears the
// needs-save flag when asked, a load always.
template <class Medium, class Call>
HRESULT persist(CAxControlCore* c, Medium* medium, bool clearDirty, Call call) {
  size_t n = 0;
  const AxPersistEntry* list = c->PersistList(&n);
  HRESULT hr = call(c->ControlDispatch(), list, n, medium);
  // Cleared after the call, because the puts of a load may set the flag again through PutProperty.
  // A failed save leaves the control dirty.
  if (SUCCEEDED(hr) && clearDirty) c->ClearDirty();
  return hr;
}

HRESULT CAxControlCore::SaveTo(IStream* stream, BOOL clearDirty) {
  return persist(this, stream, clearDirty != FALSE, [&](IDispatch* d, const AxPersistEntry* l, size_t n, IStream* s) {
    return AxSaveToStream(d, l, n, m_extent, s);
  });
}

HRESULT CAxControlCore::LoadFrom(IStream* stream) {
  return persist(this, stream, true, [&](IDispatch* d, const AxPersistEntry* l, size_t n, IStream* s) {
    return AxLoadFromStream(d, l, n, s, &m_extent);
  });
}

HRESULT CAxControlCore::SaveToBag(IPropertyBag* bag, BOOL clearDirty) {
  return persist(this, bag, clearDirty != FALSE, [&](IDispatch* d, const AxPersistEntry* l, size_t n, IPropertyBag* b) {
    return AxSaveToBag(d, l, n, m_extent, b);
  });
}

HRESULT CAxControlCore::LoadFromBag(IPropertyBag* bag) {
  return persist(this, bag, true, [&](IDispatch* d, const AxPersistEntry* l, size_t n, IPropertyBag* b) {
    return AxLoadFromBag(d, l, n, b, &m_extent);
  });
}

HRESULT CAxControlCore::SaveToStorage(IStorage* storage, BOOL clearDirty) {
  return persist(this, storage, clearDirty != FALSE, [&](IDispatch* d, const AxPersistEntry* l, size_t n, IStorage* s) {
    return AxSaveToStorage(d, l, n, m_extent, s);
  });
}

HRESULT CAxControlCore::LoadFromStorage(IStorage* storage) {
  return persist(this, storage, true, [&](IDispatch* d, const AxPersistEntry* l, size_t n, IStorage* s) {
    return AxLoadFromStorage(d, l, n, s, &m_extent);
  });
}

HRESULT CAxControlCore::InitNew() {
  ResetProperties();
  // In HIMETRIC, 5080 is 50.8 mm, or 2 inches, each way.
  m_extent = SIZEL{5080, 5080};
  // Last, since ResetProperties may itself go through PutProperty and set the flag.
  m_dirty = false;
  return S_OK;
}

// ---------------------------------------------------------------- the container's site

class CAxSite : public ComObjectRoot, public IOleClientSite, public IOleInPlaceSite, public IOleControlSite {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CAxSite, IOleClientSite>(IID_IOleClientSite),
                                             ComEntry<CAxSite, IOleInPlaceSite>(IID_IOleInPlaceSite),
                                             ComEntry<CAxSite, IOleWindow>(IID_IOleWindow),
                                             ComEntry<CAxSite, IOleControlSite>(IID_IOleControlSite),
                                             {nullptr, nullptr}};
    return rows;
  }
  // An uncounted back pointer. The site is reference-counted and can outlive the container, whose
  // destructor sets this to null; GetWindow then fails and CanInPlaceActivate refuses.
  CAxContainerWnd* owner = nullptr;
  HRESULT SaveObject() override { return S_OK; }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    return *window != nullptr ? S_OK : E_FAIL;
  }
  // S_FALSE is a success code, so Activate compares with S_OK to notice the refusal.
  HRESULT CanInPlaceActivate() override { return owner != nullptr ? S_OK : S_FALSE; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT OnUIActivate() override { return S_OK; }
  HRESULT GetWindowContext(CRect* position, CRect* clip) override {
    if (owner == nullptr || position == nullptr || clip == nullptr) return E_FAIL;
    owner->GetClientRect(position);
    *clip = *position;
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
  // The container takes no key of its own.
  HRESULT TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  HRESULT OnFocus(BOOL) override { return S_OK; }
};
using CAxSiteObject = ComObject<CAxSite>;

CAxContainerWnd::CAxContainerWnd() {
  CAxSiteObject* site = nullptr;
  if (SUCCEEDED(CAxSiteObject::New(nullptr, nullptr, &site))) {
    site->owner = this;
    m_site = site;
    // The cast picks one of several IUnknown bases; without it the conversion is ambiguous.
    // m_siteRef holds the reference, while m_site is the plain typed pointer to the same object.
    // If creation fails, m_site stays null and AttachControl returns E_POINTER.
    m_siteRef = ComPtr<IUnknown>(static_cast<IOleClientSite*>(site), false);
  }
}

CAxContainerWnd::~CAxContainerWnd() {
  // Deactivation comes first, while the site still has its owner and the control still has its
  // site. The control may live on through other references, so it is then told to let go of the
  // site.
  Deactivate();
  if (m_site != nullptr) m_site->owner = nullptr;
  ComPtr<IOleObject> object;
  if (m_control && SUCCEEDED(m_control->QueryInterface(IID_IOleObject, object.outVoid()))) object->SetClientSite(nullptr);
}

HRESULT CAxContainerWnd::CreateControl(REFCLSID clsid) {
  ComPtr<IUnknown> control;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control.outVoid());
  return SUCCEEDED(hr) ? AttachControl(control.get()) : hr;
}

HRESULT CAxContainerWnd::CreateControl(ComModule& classes, REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = classes.GetClassObject(clsid, IID_IClassFactory, factory.outVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> control;
  hr = factory->CreateInstance(nullptr, IID_IUnknown, control.outVoid());
  return SUCCEEDED(hr) ? AttachControl(control.get()) : hr;
}

HRESULT CAxContainerWnd::AttachControl(IUnknown* control) {
  if (control == nullptr || m_site == nullptr) return E_POINTER;
  ComPtr<IOleObject> object;
  if (FAILED(control->QueryInterface(IID_IOleObject, object.outVoid()))) return E_NOINTERFACE;
  // Kept only after the IOleObject check, so a refused object does not replace the current
  // control.
  m_control = ComPtr<IUnknown>(control);
  return object->SetClientSite(static_cast<IOleClientSite*>(m_site));
}

HRESULT CAxContainerWnd::Activate() {
  ComPtr<IOleObject> object;
  if (!m_control || FAILED(m_control->QueryInterface(IID_IOleObject, object.outVoid()))) return E_UNEXPECTED;
  CRect client;
  GetClientRect(&client);
  HRESULT hr = object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(m_site), 0, GetSafeHwnd(),
                              &client);
  // This flag gates Deactivate, key forwarding and resizing, so a failed activation leaves all
  // three idle.
  m_active = SUCCEEDED(hr);
  return hr;
}

HRESULT CAxContainerWnd::Deactivate() {
  if (!m_active || !m_control) return S_OK;
  // Cleared before the control is called, so a key or WM_SIZE that arrives during the teardown is
  // not forwarded to it.
  m_active = false;
  ComPtr<IOleInPlaceObject> inPlace;
  if (FAILED(m_control->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()))) return E_FAIL;
  return inPlace->InPlaceDeactivate();
}

HRESULT CAxContainerWnd::FreezeEvents(BOOL freeze) {
  ComPtr<IOleControl> control;
  if (!m_control || FAILED(m_control->QueryInterface(IID_IOleControl, control.outVoid()))) return E_UNEXPECTED;
  return control->FreezeEvents(freeze);
}

HRESULT CAxContainerWnd::Connect(REFIID iid, IUnknown* sink, DWORD* cookie) {
  ComPtr<IConnectionPointContainer> points;
  ComPtr<IConnectionPoint> point;
  // Any missing step gives the same code; once the point is found, Advise's own result is
  // returned.
  if (!m_control || FAILED(m_control->QueryInterface(IID_IConnectionPointContainer, points.outVoid())) ||
      FAILED(points->FindConnectionPoint(iid, point.out())))
    return CONNECT_E_CANNOTCONNECT;
  return point->Advise(sink, cookie);
}

HRESULT CAxContainerWnd::Save(IStream* stream) {
  ComPtr<IPersistStreamInit> persist;
  if (!m_control || FAILED(m_control->QueryInterface(IID_IPersistStreamInit, persist.outVoid()))) return E_UNEXPECTED;
  return persist->Save(stream, TRUE);
}

HRESULT CAxContainerWnd::Load(IStream* stream) {
  ComPtr<IPersistStreamInit> persist;
  if (!m_control || FAILED(m_control->QueryInterface(IID_IPersistStreamInit, persist.outVoid()))) return E_UNEXPECTED;
  return persist->Load(stream);
}

HRESULT CAxContainerWnd::SaveToBag(IPropertyBag* bag) {
  ComPtr<IPersistPropertyBag> persist;
  if (!m_control || FAILED(m_control->QueryInterface(IID_IPersistPropertyBag, persist.outVoid()))) return E_UNEXPECTED;
  // The first TRUE clears the needs-save flag after a successful save; CAxControl ignores the
  // second.
  return persist->Save(bag, TRUE, TRUE);
}

HRESULT CAxContainerWnd::LoadFromBag(IPropertyBag* bag) {
  ComPtr<IPersistPropertyBag> persist;
  if (!m_control || FAILED(m_control->QueryInterface(IID_IPersistPropertyBag, persist.outVoid()))) return E_UNEXPECTED;
  return persist->Load(bag, nullptr);
}

BOOL CAxContainerWnd::PreTranslateMessage(MSG* msg) {
  // Alt combinations arrive as WM_SYSKEYDOWN and so are not offered here. Only an exact S_OK stops
  // the message, because S_FALSE means the control passed on the key.
  if (m_active && m_control && msg != nullptr &&
      (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR)) {
    ComPtr<IOleInPlaceActiveObject> active;
    if (SUCCEEDED(m_control->QueryInterface(IID_IOleInPlaceActiveObject, active.outVoid())) &&
        active->TranslateAccelerator(msg) == S_OK)
      return TRUE;  // the control took it
  }
  return CWnd::PreTranslateMessage(msg);
}

LRESULT CAxContainerWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base class runs first, then the new client area is handed on. For a client area of 300 by
  // 200 a CAxControl gets the rectangle (0, 0, 300, 200) and OnResize(300, 200).
  LRESULT r = CWnd::WindowProc(message, wParam, lParam);
  if (message == WM_SIZE && m_active && m_control) {
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(m_control->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()))) {
      CRect client;
      GetClientRect(&client);
      inPlace->SetObjectRects(&client, &client);
    }
  }
  return r;
}
