// Scripted sinks for the control tests: a property-notify sink that
// accepts or refuses every edit and is also an events sink of one
// interface and an advise sink; it records "<name> request <dispid>",
// "<name> changed <dispid>", "<name> event <dispid>", "<name> data" and
// "<name> view <aspect>" into a log.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/ax/axcontrol.h"
#include "platform/com/com.h"

class AxScriptedSink final : public IPropertyNotifySink, public IDispatch, public IAdviseSink {
 public:
  AxScriptedSink(std::string name, bool refuse, const IID& events, std::vector<std::string>* log)
      : m_name(std::move(name)), m_refuse(refuse), m_events(events), m_log(log) {}
  // IUnknown (one count for all): IPropertyNotifySink, IDispatch, the
  // events interface and IAdviseSink.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override;
  HRESULT OnChanged(DISPID id) override;
  HRESULT OnRequestEdit(DISPID id) override;
  HRESULT GetTypeInfoCount(UINT* n) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
  void OnDataChange(FORMATETC* format, STGMEDIUM* medium) override;
  void OnViewChange(DWORD aspect, LONG index) override;

 private:
  std::string m_name;
  bool m_refuse;
  IID m_events;
  std::vector<std::string>* m_log;
  std::atomic<ULONG> m_count{1};
};

// A sink with one reference.
AxScriptedSink* AxNewScriptedSink(const std::string& name, bool refuse, const IID& events,
                                  std::vector<std::string>* log);

// A scripted site for a control without a container: client, in-place and
// control site over a given window and rectangle. Its control site takes
// every key when `takeKeys` is set and records "<name> key <message>
// <virtual key> mods <modifiers>" into the log.
class AxScriptedSite final : public IOleClientSite, public IOleInPlaceSite, public IOleControlSite {
 public:
  AxScriptedSite(std::string name, HWND window, const CRect& rect, bool takeKeys, std::vector<std::string>* log)
      : m_name(std::move(name)), m_window(window), m_rect(rect), m_takeKeys(takeKeys), m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override;
  HRESULT SaveObject() override { return S_OK; }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT GetWindow(HWND* window) override;
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT OnUIActivate() override { return S_OK; }
  HRESULT GetWindowContext(CRect* position, CRect* clip) override;
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
  HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) override;
  HRESULT OnFocus(BOOL) override { return S_OK; }

 private:
  std::string m_name;
  HWND m_window;
  CRect m_rect;
  bool m_takeKeys;
  std::vector<std::string>* m_log;
  std::atomic<ULONG> m_count{1};
};
