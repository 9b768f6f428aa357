// corvconsole's window over the host model: the scope tree on the left (a
// list of the open branches, indented), the result pane on the right (the
// result list, or the view the selection's component chose), the
// selection's toolbar buttons above, the status text below, the context
// menu of a tree row on a right click. Rows: a click selects, a double
// click opens or closes a branch. Closing asks the registered close hooks
// first; any of them may veto.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "explorer/console/consolehost.h"
#include "platform/win/ctrls.h"
#include "platform/win/status.h"

class ConsoleWindow : public CWnd {
 public:
  explicit ConsoleWindow(ConsoleHost* host) : m_host(host) {}
  ~ConsoleWindow() override;
  // A top-level window of width x height; the host's result pane moves in.
  BOOL Create(const char* title, int width, int height);
  // Shows the host's state anew: rows, result pane, buttons, status.
  void Refresh();
  // The tree's rows (scope items, in order) and what they show.
  const std::vector<HSCOPEITEM>& Rows() const { return m_rows; }
  std::vector<std::string> RowTexts() const;
  void ClickRow(int row);
  void ToggleRow(int row);
  // A hook answering false keeps the window open.
  using CloseHook = std::function<bool()>;
  void AddCloseHook(CloseHook hook) { m_closeHooks.push_back(std::move(hook)); }
  // The window was asked to close and every hook agreed (it is gone then).
  bool Closed() const { return m_closed; }
  // The program's window: closing it also ends the program's loop (WM_QUIT).
  void SetQuitOnClose(bool quit) { m_quitOnClose = quit; }
  CListCtrl& Tree() { return m_tree; }
  CListCtrl& Results() { return m_results; }

  static constexpr int kTreeWidth = 220, kToolbarHeight = 28;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

 private:
  void Layout();
  void ShowMenu(int row, CPoint screen);
  CRect PaneRect() const;

  ConsoleHost* m_host;
  CListCtrl m_tree, m_results;
  CStatusBarCtrl m_status;
  std::vector<std::unique_ptr<CButton>> m_buttons;
  std::vector<HSCOPEITEM> m_rows;
  std::set<HSCOPEITEM> m_open;
  std::vector<CloseHook> m_closeHooks;
  // The commands of the menu shown (snap-ins' are 32-bit; the menu numbers them).
  std::vector<LONG> m_menuCommands;
  bool m_closed = false;
  bool m_quitOnClose = false;
};
