// Scripted sinks for the control tests: a property-notify sink that
// accepts or refuses every edit and is also an events sink of one
// interface and an advise sink; it records "<name> request <dispid>",
// "<name> changed <dispid>", "<name> event <dispid>", "<name> data" and
// "<name> view <aspect>" into a log.
#pragma once

#include <atomic>
#include <string>
#include <vector>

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
