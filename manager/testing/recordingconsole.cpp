/*
 * Keeps what the snap-in shows in lists and answers at once, so tests run without a user. Boxes
 * stay listed until TakeBoxes empties the list; status texts accumulate.
 */
#include "manager/testing/recordingconsole.h"

#include <utility>

HRESULT RecordingConsole::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConsole2) {
    *out = static_cast<IConsole2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT RecordingConsole::MessageBox(LPCOLESTR text, LPCOLESTR title, UINT style, int* answer) {
  m_boxes.push_back(RecordedBox{text != nullptr ? text : u"", title != nullptr ? title : u"", style});
  // Runs after the box is recorded and before the answer is chosen, so the work can inspect the
  // box or queue its answer.
  if (m_whileOpen) m_whileOpen();
  int a = IDOK;
  if (!m_answers.empty()) {
    a = m_answers.front();
    m_answers.pop_front();
  }
  if (answer != nullptr) *answer = a;
  return S_OK;
}

HRESULT RecordingConsole::GetMainWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = m_main;
  return m_main != nullptr ? S_OK : E_FAIL;
}

HRESULT RecordingConsole::SetStatusText(LPOLESTR text) {
  m_status.emplace_back(text != nullptr ? text : u"");
  return S_OK;
}

std::vector<RecordedBox> RecordingConsole::TakeBoxes() { return std::exchange(m_boxes, {}); }
