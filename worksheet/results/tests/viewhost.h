// The result view's test host: a window that keeps the view's
// notifications, and the view made as its child without a display.
#pragma once

#include <string>
#include <vector>

#include "platform/win/ctrls.h"
#include "platform/win/win.h"
#include "worksheet/results/resultview.h"

namespace viewhost {

// Constructing a View registers two window classes, opens a popup host and creates the result view
// as its child with control id 11. HostProc turns each WM_NOTIFY reaching the host into a Note in
// g_notes, while tests drive the view through Send and read its panes directly. The list is shared
// by the whole process and emptied by each constructor, so a second View also discards the notes
// of the first.
struct Note {
  UINT code;
  ResultViewProgress progress;
  ResultViewBatchSummary done;
  LRESULT stateDuringDone;
};
inline std::vector<Note> g_notes;

inline LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const ResultViewNotify*>(lParam);
    Note note{n->hdr.code, {}, {}, -1};
    if (n->hdr.code == SRVN_PROGRESS) note.progress = *static_cast<const ResultViewProgress*>(n->data);
    if (n->hdr.code == SRVN_DONE) {
      note.done = *static_cast<const ResultViewBatchSummary*>(n->data);
      // Asked while the view is still inside its own notification, so this is the state it reports
      // at that moment; -1 stays for other codes.
      note.stateDuringDone = SendMessageA(n->hdr.hwndFrom, SRVM_GETSTATE, 0, 0);
    }
    g_notes.push_back(note);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct View {
  HWND host = nullptr, h = nullptr;
  View() {
    AfxWinInit();
    // A class name can be registered only once, so the result is kept for later Views.
    static bool registered = [] {
      WNDCLASSEXA wc;
      ResultViewFillClass(&wc);
      if (RegisterClassExA(&wc) == 0) return false;
      WNDCLASSEXA host{};
      host.cbSize = sizeof host;
      host.lpfnWndProc = &HostProc;
      host.lpszClassName = "ResultViewTestHost";
      return RegisterClassExA(&host) != 0;
    }();
    EXPECT_TRUE(registered);
    host = CreateWindowExA(0, "ResultViewTestHost", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    h = CreateWindowExA(0, kResultViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 300, host,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(11)), nullptr, nullptr);
    // Drops whatever arrived during creation.
    g_notes.clear();
  }
  ~View() {
    DestroyWindow(host);
    while (AfxPumpMessages() > 0) {
    }
  }
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return SendMessageA(h, m, w, l); }
  HWND Pane(int id) const { return CWnd::FromHandle(h)->GetDlgItem(id)->GetSafeHwnd(); }
  std::vector<std::string> Tabs() const {
    std::vector<std::string> out;
    CTabCtrl* t = static_cast<CTabCtrl*>(CWnd::FromHandle(Pane(kRvTabs)));
    for (int i = 0; i < t->GetItemCount(); ++i) out.push_back(t->GetItemText(i).str());
    return out;
  }
  int Selected() const { return static_cast<int>(SendMessageA(Pane(kRvTabs), TCM_GETCURSEL, 0, 0)); }
  std::string HistoryText(int row, int column) const {
    char text[256] = {};
    // Column goes in as the subitem; the row travels in wParam. Text beyond 255 characters is cut.
    LVITEM item{0, 0, column, 0, 0, text, sizeof text, 0, 0};
    SendMessageA(Pane(kRvHistory), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
};

}  // namespace viewhost
