// A taskpad receiver standing in for an instance node's message log in the
// log control's tests: it stores lines and keeps the listeners of its log
// registration as the instance node does (action 1 appends a listener and
// replays every stored line to it, oldest first, each after the getter;
// action 0 removes it; action 3 empties the log; only cookie -1 is
// answered). It records the registrations it gets.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "manager/logctl.h"

class RecordingReceiver : public ComObjectRoot, public IXReceiver {
 public:
  static const ComInterfaceEntry* Interfaces();
  HRESULT GetName(LONG, BSTR* text) override;
  HRESULT OnClick(LONG) override { return E_NOTIMPL; }
  HRESULT GetFlag(LONG, LONG* flag) override;
  HRESULT RegisterLog(LONG action, LONG cookie, IUnknown* listener) override;
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }

  // A line of the node: stored, and sent to every listener.
  void Log(const std::u16string& text, COLORREF colour);
  // "<action>" per registration, in order.
  std::vector<LONG> actions;
  std::vector<std::pair<std::u16string, COLORREF>> lines;
  size_t Listeners() const { return m_listeners.size(); }

 private:
  std::vector<ComPtr<IMessageLog>> m_listeners;
};
using RecordingReceiverObject = ComObject<RecordingReceiver>;
