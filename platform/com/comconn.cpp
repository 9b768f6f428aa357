// Connection points and their container.
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/comimpl.h"

ComConnectionPoint::~ComConnectionPoint() {
  for (CONNECTDATA& c : m_sinks) ComRelease(c.pUnk);
}

HRESULT ComConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint)) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IConnectionPoint*>(this);
  return S_OK;
}

HRESULT ComConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = m_iid;
  return S_OK;
}

HRESULT ComConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  m_container->AddRef();
  *container = m_container;
  return S_OK;
}

HRESULT ComConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie != nullptr) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  void* held = nullptr;
  if (FAILED(sink->QueryInterface(m_iid, &held))) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> g(m_lock);
  try {
    m_sinks.push_back(CONNECTDATA{static_cast<IUnknown*>(held), m_nextCookie});
  } catch (const std::bad_alloc&) {
    static_cast<IUnknown*>(held)->Release();
    return E_OUTOFMEMORY;
  }
  *cookie = m_nextCookie++;
  return S_OK;
}

HRESULT ComConnectionPoint::Unadvise(DWORD cookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
      if (it->dwCookie == cookie) {
        sink = it->pUnk;
        m_sinks.erase(it);
        break;
      }
    }
  }
  if (sink == nullptr) return CONNECT_E_NOCONNECTION;
  sink->Release();  // outside the lock: the sink's end may call back
  return S_OK;
}

HRESULT ComConnectionPoint::EnumConnections(IEnumConnections** e) {
  std::lock_guard<std::mutex> g(m_lock);
  return ComCreateConnectionEnum(m_sinks.data(), ULONG(m_sinks.size()), e);
}

std::vector<ComPtr<IUnknown>> ComConnectionPoint::Sinks() const {
  std::vector<ComPtr<IUnknown>> sinks;
  std::lock_guard<std::mutex> g(m_lock);
  sinks.reserve(m_sinks.size());
  for (const CONNECTDATA& c : m_sinks) sinks.emplace_back(c.pUnk);
  return sinks;
}

void ComConnectionPoint::FireDispatchEvent(DISPID dispid) const {
  for (const ComPtr<IUnknown>& sink : Sinks()) {
    ComPtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(IID_IDispatch, dispatch.outVoid()))) continue;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  }
}

HRESULT ComConnectionPoints::EnumConnectionPoints(IEnumConnectionPoints** e) {
  std::vector<IConnectionPoint*> points;
  try {
    for (const auto& p : m_points) points.push_back(p.get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return ComCreateConnectionPointEnum(points.data(), ULONG(points.size()), e);
}

HRESULT ComConnectionPoints::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = ConnectionPoint(iid);
  if (*point == nullptr) return CONNECT_E_NOCONNECTION;
  (*point)->AddRef();
  return S_OK;
}

ComConnectionPoint* ComConnectionPoints::AddConnectionPoint(const IID& iid) {
  m_points.push_back(std::make_unique<ComConnectionPoint>(this, iid));
  return m_points.back().get();
}

ComConnectionPoint* ComConnectionPoints::ConnectionPoint(const IID& iid) const {
  for (const auto& p : m_points)
    if (IsEqualIID(p->Iid(), iid)) return p.get();
  return nullptr;
}
