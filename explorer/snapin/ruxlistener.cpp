// The kernel event sink and the node filter.
#include "explorer/snapin/ruxlistener.h"

namespace {

// The node notification of a kernel dispid; 0 for none.
UINT eventCode(DISPID member) {
  switch (member) {
    case DISPID_RUX_ONCHILDADDED: return RUX_EVENT_CHILD_ADDED;
    case DISPID_RUX_ONCHILDREMOVED: return RUX_EVENT_CHILD_REMOVED;
    case DISPID_RUX_ONOBJECTCHANGED: return RUX_EVENT_OBJECT_CHANGED;
    case DISPID_RUX_ONOBJECTSTATUSCHANGED: return RUX_EVENT_STATUS_CHANGED;
    case 10: return RUX_EVENT_COMMIT;
    case 11: return RUX_EVENT_ROLLBACK;
    case 12: return RUX_EVENT_CONNECTION_LOSS;
    default: return 0;
  }
}

}  // namespace

const ComInterfaceEntry* CRuxListener::Interfaces() {
  // The event interfaces are answered with the IDispatch pointer, because events arrive through
  // Invoke. The table is static, so the returned pointer stays valid, and the null row ends it.
  static const ComInterfaceEntry rows[] = {ComEntry<CRuxListener, IDispatch>(IID_IDispatch),
                                           ComEntry<CRuxListener, IDispatch>(DIID__IRuxCollectionEvents),
                                           ComEntry<CRuxListener, IDispatch>(DIID__IRuxObjectEvents),
                                           ComEntry<CRuxListener, IDispatch>(DIID__IRuxConnectionEvents),
                                           {nullptr, nullptr}};
  return rows;
}

HRESULT RuxNewListener(CRuxListenerObject** out) { return CRuxListenerObject::New(nullptr, nullptr, out); }

CRuxListener::~CRuxListener() { Unadvise(); }

HRESULT CRuxListener::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

// The target is copied under the lock and used after it is released, so the local reference keeps
// the node alive even if Unadvise runs meanwhile. An event that finds no target is dropped with
// S_OK.
HRESULT CRuxListener::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  UINT code = eventCode(member);
  if (code == 0) return DISP_E_MEMBERNOTFOUND;
  ComPtr<IXNode> target;
  {
    std::lock_guard<std::mutex> g(m_lock);
    target = m_target;
  }
  if (!target) return S_OK;
  IDispatch* child = nullptr;
  if (code == RUX_EVENT_CHILD_ADDED || code == RUX_EVENT_CHILD_REMOVED) {
    // DISPPARAMS holds its arguments in reverse, so the first one is at cArgs - 1: with two
    // arguments, rgvarg[1].
    if (params != nullptr && params->cArgs >= 1 && params->rgvarg[params->cArgs - 1].vt == VT_DISPATCH)
      child = params->rgvarg[params->cArgs - 1].pdispVal;
    // The caller's argument is borrowed for the length of this call, so the event carries its own
    // reference. If posting fails nobody receives it, and it is released below.
    if (child != nullptr) child->AddRef();  // the receiver's
  }
  if (FAILED(MmcXPostNodeEvent(target.get(), code, 0, reinterpret_cast<LPARAM>(child))) && child != nullptr)
    child->Release();
  return S_OK;
}

// One source, target and cookie are kept, so a listener serves one connection at a time; call
// Unadvise before advising again.
HRESULT CRuxListener::Advise(const IID& events, IUnknown* source, IXNode* target) {
  if (source == nullptr || target == nullptr) return E_POINTER;
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(events, point.out());
  // The target first: an event fired during the advice finds it.
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_target = ComPtr<IXNode>(target);
  }
  DWORD cookie = 0;
  // Called without m_lock: an event fired from inside the advice enters Invoke, which takes the
  // same non-recursive mutex.
  if (SUCCEEDED(hr)) hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  std::lock_guard<std::mutex> g(m_lock);
  if (FAILED(hr)) {
    m_target = ComPtr<IXNode>();
    return hr;
  }
  m_events = events;
  m_source = ComPtr<IUnknown>(source);
  m_cookie = cookie;
  return S_OK;
}

// The state is moved out under the lock, so of two concurrent calls just one gets the source and
// cookie. A repeated call finds no source and still returns S_OK.
HRESULT CRuxListener::Unadvise() {
  ComPtr<IUnknown> source;
  ComPtr<IXNode> target;
  DWORD cookie;
  IID events;
  {
    std::lock_guard<std::mutex> g(m_lock);
    source = std::move(m_source);
    target = std::move(m_target);
    cookie = std::exchange(m_cookie, static_cast<DWORD>(-1));
    events = m_events;
  }
  // Outside the lock: the kernel may be firing into Invoke.
  if (source && cookie != static_cast<DWORD>(-1)) {
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(source->QueryInterface(IID_IConnectionPointContainer, container.outVoid())) &&
        SUCCEEDED(container->FindConnectionPoint(events, point.out())))
      point->Unadvise(cookie);
  }
  return S_OK;
}

// Both objects are asked for m_iid and the resulting pointers compared, so equal content in
// different objects is no match. S_FALSE is a success code: test the result against S_OK, not with
// SUCCEEDED.
HRESULT CRuxFilter::Match(IXNode* candidate) {
  if (m_element == nullptr || candidate == nullptr) return S_FALSE;
  ComPtr<IUnknown> element, shown;
  if (FAILED(m_element->QueryInterface(m_iid, element.outVoid()))) return S_FALSE;
  if (FAILED(candidate->QueryInterface(m_iid, shown.outVoid()))) return S_FALSE;
  return element.get() == shown.get() ? S_OK : S_FALSE;
}
