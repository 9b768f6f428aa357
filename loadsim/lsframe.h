// The program's main window over the main view's behaviour: a strip of
// menu titles (File, Edit, View, Help) opening the menu's pop-ups, the
// toolbar's buttons, the data page in a cell grid (rows in error and
// rejected rows in their colours), one text box for the script editor and
// the ASCII and hexadecimal panes, the cell's edit box above the grid, and
// the four-pane status bar. Every
// command and every enabling question goes to the view first; after a
// command the window shows the view's state anew. Closing runs the view's
// close sequence when a data document is open; its failure keeps the
// window.
#pragma once

#include <memory>

#include "loadsim/childview.h"
#include "mfc/standard/OxGridCtrl/OXCLLGRD.h"
#include "platform/win/ctrls.h"
#include "platform/win/dlg.h"
#include "platform/win/menu.h"
#include "platform/win/status.h"

constexpr UINT ID_APP_ABOUT = 57664, ID_APP_EXIT = 57665, ID_FIND_NEXT = 32853;

class CMainFrame : public CWnd {
 public:
  static constexpr UINT kGridId = 59648, kTextId = 59649, kCellEditId = 59650, kStatusId = 59393,
                        kMenuTitleBase = 0x7100;
  static constexpr int kMenuHeight = 22, kToolbarHeight = 26, kCellEditHeight = 22, kMinColumnWidth = 48;
  static constexpr COLORREF kErrorColour = RGB(192, 0, 0), kRejectedColour = RGB(0, 0, 192);

  CMainFrame();
  ~CMainFrame() override;
  // A top-level window of width x height; the command line's one script is
  // opened (any other count of arguments opens nothing).
  BOOL Create(int width, int height, int argc, const char* const* argv);
  // Shows the view's state: caption, the pane, the grid's page, the
  // status panes, the toolbar's enabling.
  void Refresh();
  // The menu title's pop-up, shown under its title; the chosen command runs.
  void ShowMenu(int title);

  CChildView& View() { return *m_pView; }
  CExCellGrid& Grid() { return m_Grid; }
  CEdit& TextBox() { return m_Text; }
  // The edit box above the grid: the chosen cell's text (or the whole
  // record), editable after a double click where the view allows it; Enter
  // commits, Escape cancels.
  CEdit& CellEdit() { return m_CellEdit; }
  CStatusBarCtrl& StatusBar() { return m_Status; }
  // The pop-ups of the menu strip, in title order.
  CMenu& Popup(int title) { return *m_Popups[static_cast<size_t>(title)]; }
  static constexpr int kTitles = 4;
  // The find dialog of the editor or text pane (modeless; null when none
  // is open), and its Find Next.
  CDialog* FindDialog() { return m_pFind.get(); }
  void FindFromDialog();
  // The toolbar's button of a command; null when it has none.
  CButton* ToolbarButton(UINT command);
  // The window was closed (it is gone then).
  bool Closed() const { return m_bClosed; }
  // The program's window: closing it also ends the program's loop.
  void SetQuitOnClose(bool quit) { m_bQuitOnClose = quit; }
  // Runs a command as the menu, toolbar or a key would; false when it is
  // disabled or failed.
  bool RunCommand(UINT command);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void BuildMenus();
  void RebuildRecentFiles();
  void Layout();
  void ShowPage();
  void SelectFromGrid();
  void BeginCellEdit();
  void EndCellEdit(bool commit);
  void ShowCellEdit();
  void FindNext();
  void OpenFind();
  void KeepEditorText();
  void Close();

  std::unique_ptr<CChildView> m_pView;
  CExCellGrid m_Grid;
  CEdit m_Text, m_CellEdit;
  CStatusBarCtrl m_Status;
  std::vector<std::unique_ptr<CButton>> m_MenuTitles, m_Toolbar;
  std::vector<std::unique_ptr<CMenu>> m_Popups;
  CMenu m_Recent;
  std::unique_ptr<CDialog> m_pFind;
  CFont m_FixedFont;  // the text box's: dumps and scripts line up
  CChildView::Pane m_nShownPane = CChildView::kNone;
  bool m_bClosed = false, m_bQuitOnClose = false;
};
