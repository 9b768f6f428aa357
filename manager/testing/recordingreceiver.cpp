/*
 * Keeps one store of lines that serves both live delivery and replay: Log appends a line and then
 * sends it out, and RegisterLog sends what is stored to a listener that joins later. Each listener
 * therefore gets the stored lines in the order Log received them.
 */
#include "manager/testing/recordingreceiver.h"

#include <algorithm>

const ComInterfaceEntry* RecordingReceiver::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<RecordingReceiver, IXReceiver>(IID_IXReceiver), {nullptr, nullptr}};
  return rows;
}

HRESULT RecordingReceiver::GetName(LONG, BSTR* text) {
  if (text != nullptr) *text = nullptr;
  return E_NOTIMPL;
}

HRESULT RecordingReceiver::GetFlag(LONG, LONG* flag) {
  if (flag != nullptr) *flag = 0;
  return E_NOTIMPL;
}

HRESULT RecordingReceiver::RegisterLog(LONG action, LONG cookie, IUnknown* listener) {
  // A refused cookie returns before the push, so it leaves no entry in actions.
  if (cookie != -1) return E_NOTIMPL;
  actions.push_back(action);
  ComPtr<IMessageLog> log;
  if (listener != nullptr) listener->QueryInterface(IID_IMessageLog, log.outVoid());
  // With a null listener log stays null and matches nothing, since action 1 stores non-null logs
  // only.
  if (action == 0) {
    std::erase_if(m_listeners, [&](const ComPtr<IMessageLog>& l) { return l.get() == log.get(); });
  } else if (action == 1 && log) {
    m_listeners.push_back(log);
    for (const auto& [text, colour] : lines) {
      LONG ignored = 0;
      log->get_LineCount(&ignored);
      BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      log->AddLine(b, colour);
      SysFreeString(b);
    }
  } else if (action == 3) {
    lines.clear();
  }
  return S_OK;
}

void RecordingReceiver::Log(const std::u16string& text, COLORREF colour) {
  lines.emplace_back(text, colour);
  // Iterates over a copy, so a listener that registers or leaves during AddLine cannot invalidate
  // the loop.
  std::vector<ComPtr<IMessageLog>> listeners = m_listeners;
  for (const ComPtr<IMessageLog>& l : listeners) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    l->AddLine(b, colour);
    SysFreeString(b);
  }
}
