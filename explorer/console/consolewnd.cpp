/*
 * Draws the console host's state in a window and turns mouse and command messages into host calls.
 * Create builds the controls, moves the host's result pane into the window and opens the branches
 * down to the selection. After that the pattern is the same for a click, a toggle, a menu choice
 * or a toolbar button: change the host or the set of open branches, then call Refresh, which
 * rebuilds the controls from the host. m_rows ties the two sides together, since a list row number
 * means the scope item at that index, and it holds only until the next Refresh.
 */
#include "explorer/console/consolewnd.h"

#include "platform/win/menu.h"
#include "platform/win/win32.h"

namespace {

constexpr UINT kTreeId = 100, kResultsId = 101, kStatusId = 102;
// Toolbar buttons and context-menu items carry their command above these.
constexpr UINT kButtonBase = 0x7000, kMenuBase = 0x8000;

// Counts the steps up to the console root, whose id is 0: an item directly under the root gives 0,
// its child 1. An unknown id also gives 0.
int depthOf(ConsoleHost* host, HSCOPEITEM id) {
  int d = 0;
  for (ScopeNode* n = host->Tree().Find(id); n != nullptr && n->parent != 0; n = host->Tree().Find(n->parent)) ++d;
  return d;
}

}  // namespace

ConsoleWindow::~ConsoleWindow() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

BOOL ConsoleWindow::Create(const char* title, int width, int height) {
  if (!CreateEx(0, nullptr, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 40, 40 + width, 40 + height), nullptr,
                0))
    return FALSE;
  CRect r;
  GetClientRect(&r);
  m_tree.CreateEx(0, "SysListView32", "",
                  WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER,
                  CRect(0, kToolbarHeight, kTreeWidth, r.bottom), this, kTreeId);
  m_tree.InsertColumn(0, "", LVCFMT_LEFT, kTreeWidth - 4);
  m_results.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                     CRect(kTreeWidth, kToolbarHeight, r.right, r.bottom), this, kResultsId);
  m_status.CreateEx(0, "msctls_statusbar32", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, r.right, 20), this, kStatusId);
  m_host->Pane().Attach(this, PaneRect());
  // The branches down to the selection are open; the selection's view
  // is made anew inside the window.
  if (HSCOPEITEM selected = m_host->Selected(); selected != 0) {
    // Opens the ancestors only, not the selection itself: with A/B/C selected, B and then A are
    // added and C stays closed.
    for (ScopeNode* n = m_host->Tree().Find(selected); n != nullptr && n->parent != 0; n = m_host->Tree().Find(n->parent))
      m_open.insert(n->parent);
    m_host->Select(selected);
  }
  Layout();
  Refresh();
  return TRUE;
}

CRect ConsoleWindow::PaneRect() const {
  CRect r;
  GetClientRect(&r);
  // The status bar takes its height off only once it exists.
  int bottom = r.bottom - (m_status.GetSafeHwnd() != nullptr ? CStatusBarCtrl::BarHeight() : 0);
  // Keeps the pane at least one pixel wide and high: with a client width of 150 the right edge
  // becomes 221, not 150.
  return CRect(kTreeWidth, kToolbarHeight, std::max<int>(kTreeWidth + 1, r.right), std::max<int>(kToolbarHeight + 1, bottom));
}

void ConsoleWindow::Layout() {
  // WM_SIZE can arrive while the top-level window is still being created, before there are child
  // controls to move.
  if (m_tree.GetSafeHwnd() == nullptr) return;
  CRect pane = PaneRect();
  m_tree.MoveWindow(CRect(0, kToolbarHeight, kTreeWidth, pane.bottom));
  m_results.MoveWindow(pane);
  m_host->Pane().Place(pane);
  int x = 4;
  for (auto& b : m_buttons) {
    CRect br;
    // Only the width is used, so it does not matter that this rectangle is in screen coordinates.
    b->GetWindowRect(&br);
    b->MoveWindow(CRect(x, 2, x + br.Width(), kToolbarHeight - 2));
    x += br.Width() + 4;
  }
}

std::vector<std::string> ConsoleWindow::RowTexts() const {
  std::vector<std::string> out;
  for (int i = 0; i < const_cast<CListCtrl&>(m_tree).GetItemCount(); ++i)
    out.push_back(const_cast<CListCtrl&>(m_tree).GetItemText(i, 0).str());
  return out;
}

void ConsoleWindow::Refresh() {
  if (m_tree.GetSafeHwnd() == nullptr) return;
  // The tree: pre-order through the open branches.
  m_rows.clear();
  // The list and m_rows are emptied and refilled in step; ClickRow, ToggleRow and ShowMenu rely on
  // equal indexes.
  m_tree.DeleteAllItems();
  std::function<void(HSCOPEITEM)> walk = [&](HSCOPEITEM id) {
    ScopeNode* n = m_host->Tree().Find(id);
    if (n == nullptr) return;
    for (HSCOPEITEM c : n->children) {
      ScopeNode* child = m_host->Tree().Find(c);
      if (child == nullptr) continue;
      const bool open = m_open.count(c) != 0;
      // An item that was never expanded counts as a branch, because its children are not known
      // yet; it loses the "+" if expanding and closing it shows that it has none.
      const bool branch = !child->children.empty() || !child->expanded;
      // Three spaces per level, then a two-character mark: a closed branch one level below a top
      // item reads "   + Name".
      std::string text(static_cast<size_t>(depthOf(m_host, c)) * 3, ' ');
      text += open ? "- " : branch ? "+ " : "  ";
      text += AfxUtf8FromUtf16(m_host->TextOf(c));
      int row = m_tree.InsertItem(m_tree.GetItemCount(), text.c_str());
      if (c == m_host->Selected()) m_tree.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      m_rows.push_back(c);
      // A closed branch hides its descendants but leaves their ids in m_open, so reopening it
      // brings back the inner branches as they were.
      if (open) walk(c);
    }
  };
  // The walk lists children only, so the console root itself gets no row.
  walk(0);
  // The result pane: the list, unless the component chose another view.
  const bool list = m_host->Pane().Choice().kind == ResultViewKind::List;
  m_results.ShowWindow(list ? SW_SHOWNA : SW_HIDE);
  if (CWnd* pane = m_host->Pane().Window(); pane != nullptr) pane->ShowWindow(list ? SW_HIDE : SW_SHOWNA);
  while (m_results.GetColumnCount() > 0) m_results.DeleteColumn(0);
  m_results.DeleteAllItems();
  if (list && m_host->Selected() != 0) {
    std::vector<std::vector<std::u16string>> rows = m_host->ResultRows();
    // Row 0 holds the column titles, so the items start at row 1.
    for (size_t c = 0; !rows.empty() && c < rows[0].size(); ++c)
      m_results.InsertColumn(static_cast<int>(c), AfxUtf8FromUtf16(rows[0][c]).c_str(), LVCFMT_LEFT, 140);
    for (size_t r = 1; r < rows.size(); ++r) {
      int row = m_results.InsertItem(m_results.GetItemCount(), AfxUtf8FromUtf16(rows[r][0]).c_str());
      for (size_t c = 1; c < rows[r].size(); ++c)
        m_results.SetItemText(row, static_cast<int>(c), AfxUtf8FromUtf16(rows[r][c]).c_str());
    }
  }
  // The toolbar: a push button per button of the selection's toolbars.
  for (auto& b : m_buttons) b->DestroyWindow();
  m_buttons.clear();
  for (const ToolbarButton& t : m_host->Buttons()) {
    if (t.type == TBSTYLE_SEP_MMC) continue;
    std::string label = AfxUtf8FromUtf16(t.text.empty() ? t.tip : t.text);
    auto b = std::make_unique<CButton>();
    // The text width plus 16, but at least 60: a 30-pixel label gives 60, a 50-pixel one 66.
    int w = std::max<int>(60, AfxGetTextExtent(CString(label)).cx + 16);
    b->CreateEx(0, "BUTTON", label.c_str(), WS_CHILD | WS_VISIBLE | ((t.state & ENABLED) ? 0 : WS_DISABLED),
                CRect(0, 2, w, kToolbarHeight - 2), this, kButtonBase + static_cast<UINT>(t.command));
    m_buttons.push_back(std::move(b));
  }
  std::string status = AfxUtf8FromUtf16(m_host->Status());
  m_status.SendMessage(SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(status.c_str()));
  // The new buttons were all created at x = 0; Layout sets them side by side.
  Layout();
  Invalidate();
}

void ConsoleWindow::ClickRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return;
  m_host->Select(m_rows[static_cast<size_t>(row)]);
  Refresh();
}

void ConsoleWindow::ToggleRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return;
  HSCOPEITEM id = m_rows[static_cast<size_t>(row)];
  // erase returns 0 for a branch that was not open, and only then is the item expanded and opened;
  // otherwise the erase has already closed it.
  if (!m_open.erase(id)) {
    m_host->Expand(id);
    m_open.insert(id);
  }
  Refresh();
}

void ConsoleWindow::ShowMenu(int row, CPoint screen) {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) return;
  HSCOPEITEM id = m_rows[static_cast<size_t>(row)];
  CMenu menu;
  menu.CreatePopupMenu();
  m_menuCommands.clear();
  for (const MenuEntry& e : m_host->Menu(id)) {
    UINT flags = MF_STRING | ((e.flags & MF_GRAYED) ? MF_GRAYED : 0);
    // The id is taken from the size before the push, so the third entry gets 0x8002 and finds its
    // command at index 2.
    menu.AppendMenu(flags, kMenuBase + m_menuCommands.size(), AfxUtf8FromUtf16(e.name).c_str());
    m_menuCommands.push_back(e.command);
  }
  if (m_menuCommands.empty()) return;
  UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD, screen.x, screen.y, this));
  // A dismissed menu returns 0, which falls below kMenuBase and runs nothing.
  if (chosen >= kMenuBase && chosen - kMenuBase < m_menuCommands.size()) {
    m_host->Command(id, m_menuCommands[chosen - kMenuBase]);
    Refresh();
  }
}

BOOL ConsoleWindow::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // Claims the ids of the menu built last, so command routing sees them as handled; ShowMenu
  // itself runs the chosen command.
  if (id >= kMenuBase && id - kMenuBase < m_menuCommands.size()) return TRUE;
  return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT ConsoleWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      break;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      if (h != nullptr && h->idFrom == kTreeId) {
        const auto* a = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        // iItem is -1 for a click outside the rows; the row methods ignore it.
        if (h->code == NM_CLICK) ClickRow(a->iItem);
        else if (h->code == NM_DBLCLK) ToggleRow(a->iItem);
        else if (h->code == NM_RCLICK) {
          CPoint p;
          GetCursorPos(&p);
          ShowMenu(a->iItem, p);
        }
        return 0;
      }
      break;
    }
    case WM_COMMAND:
      // Button ids run from 0x7000 up to 0x7FFF, below the menu's: id 0x7005 is toolbar command 5.
      if (LOWORD(wParam) >= kButtonBase && LOWORD(wParam) < kMenuBase) {
        m_host->Button(static_cast<int>(LOWORD(wParam) - kButtonBase));
        Refresh();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Hooks run in the order they were added, and the first refusal stops the loop, so later
      // ones are not asked.
      for (const CloseHook& hook : m_closeHooks)
        if (!hook()) return 0;
      // Set before DestroyWindow, so Closed() already answers true while the window is being torn
      // down.
      m_closed = true;
      DestroyWindow();
      if (m_quitOnClose) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
