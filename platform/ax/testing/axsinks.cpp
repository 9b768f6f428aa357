/*
 * Implements a sink and a site that tests hand to a control to see what it calls. Both answer
 * QueryInterface from one object with a single reference count and delete themselves when it
 * reaches zero. What they record goes into a log they do not own, so it must outlive them; a null
 * log turns recording off without changing the return values.
 */
#include "platform/ax/testing/axsinks.h"

#include <memory>

// Each cast picks the base whose method table the caller expects. IUnknown always comes from the
// same base, since COM compares those pointers to tell objects apart.
HRESULT AxScriptedSink::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyNotifySink))
    *out = static_cast<IPropertyNotifySink*>(this);
  else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, m_events))
    *out = static_cast<IDispatch*>(this);
  else if (IsEqualIID(iid, IID_IAdviseSink))
    *out = static_cast<IAdviseSink*>(this);
  if (*out == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG AxScriptedSink::Release() {
  ULONG n = --m_count;
  // The unique_ptr ends with this statement and deletes the object; from here on only the local
  // `n` may be used.
  if (n == 0) std::unique_ptr<AxScriptedSink> owner(this);
  return n;
}

HRESULT AxScriptedSink::OnChanged(DISPID id) {
  if (m_log != nullptr) m_log->push_back(m_name + " changed " + std::to_string(id));
  return S_OK;
}

// S_FALSE is how a property-notify sink forbids an edit. The request is logged either way.
HRESULT AxScriptedSink::OnRequestEdit(DISPID id) {
  if (m_log != nullptr) m_log->push_back(m_name + " request " + std::to_string(id));
  return m_refuse ? S_FALSE : S_OK;
}

HRESULT AxScriptedSink::GetTypeInfoCount(UINT* n) {
  if (n == nullptr) return E_POINTER;
  *n = 0;
  return S_OK;
}

HRESULT AxScriptedSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  if (m_log != nullptr) m_log->push_back(m_name + " event " + std::to_string(id));
  return S_OK;
}

void AxScriptedSink::OnDataChange(FORMATETC* format, STGMEDIUM* medium) {
  if (m_log == nullptr) return;
  // A tymed of 0 means the notification carried no data, only news of a change.
  bool empty = format != nullptr && medium != nullptr && medium->tymed == 0;
  m_log->push_back(m_name + (empty ? " data" : " data with a medium"));
}

void AxScriptedSink::OnViewChange(DWORD aspect, LONG) {
  if (m_log != nullptr) m_log->push_back(m_name + " view " + std::to_string(aspect));
}

// The new object starts at a count of one, which passes to the caller, who must call Release.
AxScriptedSink* AxNewScriptedSink(const std::string& name, bool refuse, const IID& events,
                                  std::vector<std::string>* log) {
  return std::make_unique<AxScriptedSink>(name, refuse, events, log).release();
}

HRESULT AxScriptedSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleControlSite))
    *out = static_cast<IOleControlSite*>(this);
  if (*out == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG AxScriptedSite::Release() {
  ULONG n = --m_count;
  if (n == 0) std::unique_ptr<AxScriptedSite> owner(this);
  return n;
}

HRESULT AxScriptedSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = m_window;
  return S_OK;
}

// Position and clip are the same rectangle, so the site itself clips nothing off the control.
HRESULT AxScriptedSite::GetWindowContext(CRect* position, CRect* clip) {
  if (position == nullptr || clip == nullptr) return E_POINTER;
  *position = m_rect;
  *clip = m_rect;
  return S_OK;
}

HRESULT AxScriptedSite::TranslateAccelerator(MSG* msg, DWORD modifiers) {
  if (m_log != nullptr && msg != nullptr)
    m_log->push_back(m_name + " key " + std::to_string(msg->message) + " " + std::to_string(msg->wParam) + " mods " +
                     std::to_string(modifiers));
  // S_OK tells the control that the site used the key, S_FALSE that the control should handle it
  // itself.
  return m_takeKeys ? S_OK : S_FALSE;
}
