// A console for the enterprise manager's tests: it records the message
// boxes (text, title, style) and status texts the snap-in raises, answers
// boxes from a queue (IDOK when it is empty) and names a main window.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/mmc/mmc.h"

struct RecordedBox {
  std::u16string text, title;
  UINT style;
  bool operator==(const RecordedBox&) const = default;
};

class RecordingConsole final : public IConsole2 {
 public:
  RecordingConsole() = default;
  RecordingConsole(const RecordingConsole&) = delete;
  RecordingConsole& operator=(const RecordingConsole&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }

  HRESULT SetHeader(IHeaderCtrl2*) override { return E_NOTIMPL; }
  HRESULT SetToolbar(IToolbar*) override { return E_NOTIMPL; }
  HRESULT QueryResultView(IUnknown**) override { return E_NOTIMPL; }
  HRESULT QueryScopeImageList(IImageList**) override { return E_NOTIMPL; }
  HRESULT QueryResultImageList(IImageList**) override { return E_NOTIMPL; }
  HRESULT UpdateAllViews(IDataObject*, LPARAM, LONG) override { return E_NOTIMPL; }
  HRESULT MessageBox(LPCOLESTR text, LPCOLESTR title, UINT style, int* answer) override;
  HRESULT QueryConsoleVerb(IConsoleVerb**) override { return E_NOTIMPL; }
  HRESULT SelectScopeItem(HSCOPEITEM) override { return E_NOTIMPL; }
  HRESULT GetMainWindow(HWND* window) override;
  HRESULT NewWindow(HSCOPEITEM, DWORD) override { return E_NOTIMPL; }
  HRESULT Expand(HSCOPEITEM, BOOL) override { return E_NOTIMPL; }
  HRESULT IsTaskpadViewPreferred() override { return S_FALSE; }
  HRESULT SetStatusText(LPOLESTR text) override;

  void QueueAnswer(int answer) { m_answers.push_back(answer); }
  // Runs while each box is open (after it is recorded), as a modal loop
  // would run posted work.
  void WhileBoxOpen(std::function<void()> work) { m_whileOpen = std::move(work); }
  void SetMainWindow(HWND window) { m_main = window; }
  std::vector<RecordedBox> TakeBoxes();
  const std::vector<std::u16string>& StatusTexts() const { return m_status; }
  ULONG References() const { return m_refs; }

 private:
  ULONG m_refs = 0;
  std::deque<int> m_answers;
  std::vector<RecordedBox> m_boxes;
  std::vector<std::u16string> m_status;
  HWND m_main = nullptr;
  std::function<void()> m_whileOpen;
};
