/*
 * Creates the main window's menu and toolbar buttons, grid, cell box, text box and status bar, and
 * keeps them in step with the CChildView it owns. A key, a menu choice or a button click ends in
 * RunCommand, which stores the editor's text, passes the command on and normally calls Refresh to
 * copy the view's state back into the controls. Clicks in the grid go through SelectFromGrid and
 * the cell edit methods into the data view. m_nShownPane tells what the text box has held since
 * the last Refresh, and the text methods go by it.
 */
#include "loadsim/lsframe.h"

#include <algorithm>
#include <cstdio>

#include "loadsim/lsdlgwnd.h"
#include "loadsim/lstext.h"
#include "loadsim/pending.h"
#include "platform/win/filedlg.h"
#include "platform/win/help.h"

namespace {

constexpr UINT kSeparator = 0;

// One entry of a menu or of the toolbar. Since kSeparator and kRecentPopup share the command field
// with real ids, a command numbered 0 or 1 could not be listed.
struct MenuItem {
  UINT command;  // 0: separator; kRecentPopup: the recent files
  const char* text;
};
constexpr UINT kRecentPopup = 1;

// The order must match the list in BuildMenus: the index of a title picks the popup that ShowMenu
// opens.
constexpr const char* kMenuTitles[CMainFrame::kTitles] = {"&File", "&Edit", "&View", "&Help"};
// The text after the tab is only shown to the user. The keys themselves work through
// kAccelerators, so a shortcut has to be changed in both places.
constexpr MenuItem kFile[] = {{ID_FILE_NEW, "&New\tCtrl+N"},
                              {ID_FILE_OPEN, "&Open\tCtrl+O"},
                              {ID_FILE_SAVE_SCRIPT, "&Save\tCtrl+S"},
                              {ID_FILE_SAVE_SCRIPT_AS, "&Save As"},
                              {ID_FILE_CLOSE, "&Close\tCtrl+F4"},
                              {kSeparator, nullptr},
                              {ID_EXTRACT_TO, "Extract Data &To"},
                              {ID_SAVE_DATA_AS, "Save Data &As"},
                              {kSeparator, nullptr},
                              {kRecentPopup, "&Recent Files"},
                              {kSeparator, nullptr},
                              {ID_APP_EXIT, "E&xit"}};
constexpr MenuItem kEdit[] = {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
                              {ID_EDIT_REDO, "&Redo\tCtrl+Y"},
                              {ID_DELETE, "&Delete\tDel"},
                              {kSeparator, nullptr},
                              {ID_FIND, "&Find\tCtrl+F"}};
constexpr MenuItem kView[] = {{ID_VIEW_TABLE, "Table"},
                              {ID_VIEW_RECORD, "Record"},
                              {ID_SPEC_FILE, "Spec File\tCtrl+E"},
                              {ID_VIEW_ASCII, "ASCII"},
                              {ID_VIEW_HEX, "Hexadecimal"},
                              {kSeparator, nullptr},
                              {ID_FIRST_ERROR, "First Error\tF4"},
                              {ID_NEXT_ERROR, "Next Error\tShift+F4"},
                              {ID_FIRST_REJECTED, "First Rejected\tF5"},
                              {ID_NEXT_REJECTED, "Next Rejected\tShift+F5"},
                              {ID_GO_TO, "&Go To\tCtrl+G"},
                              {kSeparator, nullptr},
                              {ID_OPTIONS, "&Options\tCtrl+F7"}};
constexpr MenuItem kHelp[] = {{ID_APP_ABOUT, "&About"}, {ID_CONTENTS, "&Contents\tF1"}};

// The toolbar's groups, kSeparator between them; the label is the
// prompt's tooltip part.
constexpr MenuItem kButtons[] = {
    {ID_FILE_NEW, "New"},          {ID_FILE_OPEN, "Open"},
    {ID_FILE_SAVE_SCRIPT, "Save"}, {kSeparator, nullptr},
    {ID_HOME, "Home"},             {ID_END, "End"},
    {ID_PAGE_DOWN, "Page Down"},   {ID_PAGE_UP, "Page Up"},
    {kSeparator, nullptr},         {ID_FIRST_ERROR, "First Error"},
    {ID_NEXT_ERROR, "Next Error"}, {ID_FIRST_REJECTED, "First Rejected"},
    {ID_NEXT_REJECTED, "Next Rejected"}, {kSeparator, nullptr},
    {ID_DELETE, "Delete"},         {ID_EDIT_UNDO, "Undo"},
    {ID_EDIT_REDO, "Redo"},        {ID_FIND, "Find"},
    {kSeparator, nullptr},         {ID_VIEW_TABLE, "Table"},
    {ID_VIEW_RECORD, "Record"},    {ID_SPEC_FILE, "Spec File"},
    {ID_VIEW_ASCII, "ASCII"},      {ID_VIEW_HEX, "Hexadecimal"},
    {kSeparator, nullptr},         {ID_TOGGLE_NULLIF, "NullIf"},
    {ID_TOGGLE_MISSINGIF, "MissingIf"}, {ID_TOGGLE_PICTURE, "Picture"},
    {ID_TOGGLE_SKIPIF, "SkipIf"},  {ID_TOGGLE_BLANKS, "Leading blanks"}};

// The accelerators (the key with Control, with Shift).
struct Accelerator {
  // A virtual key code, compared with wParam of WM_KEYDOWN. For letters that is the capital's
  // ASCII code, whether or not Shift is held.
  int key;
  bool ctrl, shift;
  UINT command;
};
constexpr int kF3 = 0x72, kF5 = 0x74, kF7 = 0x76, kF9 = 0x78;
constexpr Accelerator kAccelerators[] = {
    {'N', true, false, ID_FILE_NEW},         {'O', true, false, ID_FILE_OPEN},
    {'S', true, false, ID_FILE_SAVE_SCRIPT}, {VK_F4, true, false, ID_FILE_CLOSE},
    {'Z', true, false, ID_EDIT_UNDO},        {'Y', true, false, ID_EDIT_REDO},
    {VK_DELETE, true, false, ID_DELETE},     {'F', true, false, ID_FIND},
    {'E', true, false, ID_SPEC_FILE},        {VK_F4, false, false, ID_FIRST_ERROR},
    {VK_F4, false, true, ID_NEXT_ERROR},     {kF5, false, false, ID_FIRST_REJECTED},
    {kF5, false, true, ID_NEXT_REJECTED},    {'G', true, false, ID_GO_TO},
    {kF7, true, false, ID_OPTIONS},          {VK_F1, false, false, ID_CONTENTS},
    {kF9, false, false, ID_DISPLAY_MODE},     {kF3, false, false, ID_FIND_NEXT}};

// The high bit of GetKeyState means the key is held down; the low bit is the toggle state, which
// must not count. The state is the one that goes with the message being handled, so a slow command
// does not mix up the modifiers.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The hexadecimal pane's dump: per 16 bytes the offset, the bytes and
// their printable characters ('.' for the others).
std::string HexDump(const std::string& bytes) {
  std::string out;
  char cell[16];
  // With 18 bytes the second row starts with 00000010, has two bytes and then fourteen blanks of
  // three characters, the width of " %02X". The blanks keep the characters of a short last row
  // under those of the full rows.
  for (size_t at = 0; at < bytes.size(); at += 16) {
    snprintf(cell, sizeof cell, "%08zX ", at);
    out += cell;
    std::string chars;
    for (size_t i = at; i < at + 16; ++i) {
      if (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        snprintf(cell, sizeof cell, " %02X", b);
        out += cell;
        chars += b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
      } else {
        out += "   ";
      }
    }
    // A multi-line EDIT control breaks lines at a carriage return with a line feed; a line feed
    // alone would not start a new row.
    out += "  " + chars + "\r\n";
  }
  return out;
}

// The find dialog: the text, the choices, Find Next (IDOK) and Cancel.
constexpr UINT kFindWhat = 1152, kFindCase = 1041, kFindUp = 1056, kFindDown = 1057;
constexpr DWORD kTab = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The order matters. The label comes right before the edit box, so Alt+N moves the focus there.
// WS_GROUP on Up opens the radio group, Down joins it, and WS_GROUP on Find Next closes it, which
// lets the automatic radio buttons clear each other.
const AfxDlgItem kFindItems[] = {
    {"STATIC", "Fi&nd what:", 0xFFFF, 6, 9, 40, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kFindWhat, 48, 7, 128, 12, kTab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "Match &case", kFindCase, 6, 28, 60, 10, kTab | BS_AUTOCHECKBOX, 0},
    {"BUTTON", "&Up", kFindUp, 80, 28, 30, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "&Down", kFindDown, 112, 28, 36, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0},
    {"BUTTON", "&Find Next", IDOK, 182, 6, 50, 14, kTab | BS_DEFPUSHBUTTON | WS_GROUP, 0},
    {"BUTTON", "Cancel", IDCANCEL, 182, 24, 50, 14, kTab, 0},
};
const AfxDlgTemplate kFindTemplate = {"Find", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 0, 238, 44,
                                      "MS Sans Serif", 8, kFindItems, static_cast<int>(std::size(kFindItems))};

// Find Next asks the frame; Cancel and closing hide the dialog, the frame
// forgets it at the next Ctrl+F.
class FindTextDialog final : public CDialog {
 public:
  // Keeps a plain pointer: the frame owns the dialog through m_pFind and so outlives it.
  explicit FindTextDialog(CMainFrame* frame) : m_pFrame(frame) {}

 protected:
  // The base class is not called, so the dialog stays open after a search and the button can be
  // pressed again for the next match.
  void OnOK() override { m_pFrame->FindFromDialog(); }
  void OnCancel() override { ShowWindow(SW_HIDE); }

 private:
  CMainFrame* m_pFrame;
};

}  // namespace

CMainFrame::CMainFrame() {}

CMainFrame::~CMainFrame() {
  // The find dialog belongs to this window, so it goes first, while its parent still exists.
  m_pFind.reset();
  // After Close the window is already gone and this is skipped. Otherwise it is destroyed here,
  // while the members that WindowProc uses are still alive.
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

// Builds the window in an order that matters: the frame first, since the text measuring and the
// children follow it, then the view with its hooks, then the controls, and the command line last.
// Returns FALSE when the frame or the grid can't be made.
BOOL CMainFrame::Create(int width, int height, int argc, const char* const* argv) {
  if (!CreateEx(0, nullptr, "Vorn Load Simulator", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                CRect(40, 40, 40 + width, 40 + height), nullptr, 0))
    return FALSE;
  // The view reads the settings as it is made; the grid shows about a
  // screen of rows.
  const int rowHeight = std::max<int>(AfxGetTextExtent("x").cy + 4, 12);
  // The rows that fit between the toolbar and the status bar, at least one even in a tiny window.
  // With 340 pixels left and rows of 17 it is 20.
  const int gridRows = std::max(1, (height - kMenuHeight - kToolbarHeight - CStatusBarCtrl::BarHeight()) / rowHeight);
  m_pView = std::make_unique<CChildView>(GetSystemMetrics(SM_CYSCREEN) / rowHeight, gridRows);
  // This hook and the next return an empty string when the user cancels, so the view can tell that
  // no path was chosen.
  m_pView->askOpenPath = [this] {
    CFileDialog d(TRUE, "tyld", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                  "Load scripts (*.tyld)|*.tyld|All Files (*.*)|*.*||", this);
    return d.DoModal() == IDOK ? d.GetPathName().str() : std::string();
  };
  m_pView->askSaveScriptPath = [this](const std::string& initial) {
    CFileDialog d(FALSE, "tyld", initial.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                  "Load scripts (*.tyld)|*.tyld|All Files (*.*)|*.*||", this);
    return d.DoModal() == IDOK ? d.GetPathName().str() : std::string();
  };
  ConnectDialogWindows(*m_pView, this);
  CRect r;
  GetClientRect(&r);
  if (!m_Grid.Create(CRect(0, kMenuHeight + kToolbarHeight, r.right, r.bottom), this, kGridId)) return FALSE;
  // Row 0 and column 0 are fixed as headers. The data view numbers its rows and columns the same
  // way, so data starts at 1 in both and no index needs converting.
  m_Grid.SetFixedRowCount(1);
  m_Grid.SetFixedColCount(1);
  // Created hidden and read-only, over the strip that Layout keeps free above the grid. Refresh
  // shows it with the data pane, and ShowCellEdit sets whether it takes typing.
  m_CellEdit.CreateEx(0, "EDIT", "", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY,
                      CRect(0, kMenuHeight + kToolbarHeight, r.right, kMenuHeight + kToolbarHeight + kCellEditHeight), this,
                      kCellEditId);
  // One box serves the script editor, the ASCII view and the hexadecimal view in turn. It starts
  // hidden, as Refresh decides which pane is seen.
  m_Text.CreateEx(0, "EDIT", "", WS_CHILD | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                  CRect(0, kMenuHeight + kToolbarHeight, r.right, r.bottom), this, kTextId);
  // The control uses the font without owning it, so the font is a member that lives on after this
  // method. If it can't be made, the box keeps its default font.
  if (m_FixedFont.CreatePointFont(100, "Monospace")) m_Text.SetFont(&m_FixedFont);
  m_Status.CreateEx(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, r.right, 20), this, kStatusId);
  // The message pane, then panes wide enough for their longest texts.
  int parts[4];
  int right = r.right;
  const char* widest[] = {"Selected 9999999999 : 9999999999", "Row 9999999999", "Mode FLAT"};
  // Works from the right edge inwards, the widest text first. For a client width of 800 and panes
  // of 190, 100 and 70, the right edges become 610 for pane 2, 510 for pane 1 and 440 for the
  // message pane.
  for (int i = 3; i >= 1; --i) {
    parts[i] = right;
    right -= AfxGetTextExtent(widest[3 - i]).cx + 8;
  }
  parts[0] = right;
  // For SB_SETPARTS, -1 lets the last pane run to the right border, so it follows when the window
  // is resized.
  parts[3] = -1;
  m_Status.SendMessage(SB_SETPARTS, 4, reinterpret_cast<LPARAM>(parts));
  BuildMenus();
  int x = 2;
  for (int i = 0; i < kTitles; ++i) {
    auto b = std::make_unique<CButton>();
    const int w = AfxGetTextExtent(kMenuTitles[i]).cx + 16;
    // The id is the base plus the index, so a click on the third title arrives in WindowProc as
    // base + 2 and opens popup 2.
    b->CreateEx(0, "BUTTON", kMenuTitles[i], WS_CHILD | WS_VISIBLE, CRect(x, 1, x + w, kMenuHeight - 1), this,
                kMenuTitleBase + static_cast<UINT>(i));
    x += w + 2;
    m_MenuTitles.push_back(std::move(b));
  }
  x = 2;
  for (const MenuItem& m : kButtons) {
    if (m.command == kSeparator) {
      x += 8;
      continue;
    }
    auto b = std::make_unique<CButton>();
    const int w = AfxGetTextExtent(m.text).cx + 12;
    // The button's control id is the command itself. A click therefore reaches RunCommand like a
    // menu choice, and Refresh can ask the view about the button by its id.
    b->CreateEx(0, "BUTTON", m.text, WS_CHILD | WS_VISIBLE, CRect(x, kMenuHeight + 1, x + w, kMenuHeight + kToolbarHeight - 1),
                this, m.command);
    x += w + 2;
    m_Toolbar.push_back(std::move(b));
  }
  Layout();
  // Runs after the hooks and controls are in place, because opening may need them; the Refresh
  // below then shows the result.
  m_pView->OpenFromCommandLine(argc, argv);
  Refresh();
  return TRUE;
}

void CMainFrame::BuildMenus() {
  const std::pair<const MenuItem*, size_t> menus[kTitles] = {
      {kFile, std::size(kFile)}, {kEdit, std::size(kEdit)}, {kView, std::size(kView)}, {kHelp, std::size(kHelp)}};
  // Made before the loop, since the File popup takes its handle as a submenu.
  m_Recent.CreatePopupMenu();
  for (const auto& [items, count] : menus) {
    auto popup = std::make_unique<CMenu>();
    popup->CreatePopupMenu();
    for (size_t i = 0; i < count; ++i) {
      if (items[i].command == kSeparator) popup->AppendMenu(MF_SEPARATOR);
      else if (items[i].command == kRecentPopup)
        popup->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_Recent.GetSafeHmenu()), items[i].text);
      else popup->AppendMenu(MF_STRING, items[i].command, items[i].text);
    }
    m_Popups.push_back(std::move(popup));
  }
  RebuildRecentFiles();
}

// Empties and refills the same menu instead of making a new one, because the File popup holds its
// handle. The first entry reads "&1 " and the path, so the digit picks it from the keyboard; its
// command is what RunCommand looks up in the settings.
void CMainFrame::RebuildRecentFiles() {
  while (m_Recent.GetMenuItemCount() > 0) m_Recent.RemoveMenu(0, MF_BYPOSITION);
  const auto& recent = m_pView->Settings().recent;
  for (size_t i = 0; i < recent.size(); ++i) {
    const std::string text = "&" + std::to_string(i + 1) + " " + recent[i].path;
    m_Recent.AppendMenu(MF_STRING, recent[i].command, text.c_str());
  }
}

// Returns null for a command without a button, such as ID_GO_TO, which has just a menu entry and a
// key.
CButton* CMainFrame::ToolbarButton(UINT command) {
  for (auto& b : m_Toolbar)
    if (static_cast<UINT>(b->GetDlgCtrlID()) == command) return b.get();
  return nullptr;
}

void CMainFrame::Layout() {
  // WM_SIZE already arrives while the frame is being created. The status bar is the last of these
  // four controls to be made, so once it has a window the others have theirs.
  if (m_Status.GetSafeHwnd() == nullptr) return;
  CRect r;
  GetClientRect(&r);
  const int top = kMenuHeight + kToolbarHeight;
  // Keeps at least one pixel for the pane in a very small window. With top at 60, a bar of 20 and
  // a client height of 70, bottom is 61 rather than 50, and the grid's top below is held to 60.
  const int bottom = std::max<int>(top + 1, r.bottom - CStatusBarCtrl::BarHeight());
  const CRect pane(0, top, std::max<int>(1, r.right), bottom);
  m_CellEdit.MoveWindow(CRect(0, top, pane.right, top + kCellEditHeight));
  m_Grid.MoveWindow(CRect(0, std::min<int>(top + kCellEditHeight, bottom - 1), pane.right, bottom));
  // The text box covers the whole pane, cell box and grid included; Refresh never shows it
  // together with them.
  m_Text.MoveWindow(pane);
  m_Status.MoveWindow(CRect(0, bottom, r.right, r.bottom));
}

// Rebuilds the grid from the data view's current page. Without a data view just the empty header
// cell remains.
void CMainFrame::ShowPage() {
  CFFEdWnd* d = m_pView->DataView();
  m_Grid.EmptyDataCells();
  if (d == nullptr) {
    m_Grid.SetRowCount(1);
    m_Grid.SetColCount(1);
    return;
  }
  // The headers set the number of columns, with a minimum of one for the fixed column. A row with
  // more cells is cut in the loop below: with 5 headers, 7 cells show as 5.
  const int cols = static_cast<int>(std::max<size_t>(1, d->headers.size()));
  m_Grid.SetColCount(cols);
  m_Grid.SetRowCount(static_cast<int>(std::max<size_t>(1, d->grid.size())));
  for (int c = 1; c < cols; ++c) m_Grid.SetLeftText(0, c, d->headers[static_cast<size_t>(c)].c_str(), FALSE);
  // Starts at 1 because row 0 of the grid holds the headers.
  for (size_t r = 1; r < d->grid.size(); ++r) {
    const CFFEdWnd::GridRow& row = d->grid[r];
    const COLORREF colour = row.kind == CFFEdWnd::kError      ? kErrorColour
                            : row.kind == CFFEdWnd::kRejected ? kRejectedColour
                                                              : CLR_NONE;
    for (size_t c = 0; c < row.cells.size() && c < static_cast<size_t>(cols); ++c)
      m_Grid.SetCell(static_cast<int>(r), static_cast<int>(c), new CExTextCell(row.cells[c].c_str(), c == 0 ? ETXT_RIGHT : ETXT_LEFT, colour), FALSE);
  }
  // The view's selection, or its current row, is the grid's selection.
  if (d->selFirst >= 1 && d->selLast < m_Grid.GetRowCount())
    m_Grid.SetSelectedRange(CExCellRange(d->selFirst, 1, d->selLast, cols - 1));
  else if (d->HasCurrentRow())
    m_Grid.SetSelectedRange(CExCellRange(d->currentRow, std::max(1, d->currentCol), d->currentRow, std::max(1, d->currentCol)));
  // Short values and headers get room to be read.
  m_Grid.AutoSizeAllCols();
  // Must follow the automatic sizing, which would otherwise set the narrow columns back below the
  // minimum.
  for (int c = 0; c < cols; ++c) m_Grid.SetColWidth(c, std::max(m_Grid.GetColWidth(c), kMinColumnWidth));
  m_Grid.Invalidate();
}

void CMainFrame::Refresh() {
  // Covers calls made before Create has got as far as the status bar.
  if (m_pView == nullptr || m_Status.GetSafeHwnd() == nullptr) return;
  CChildView& v = *m_pView;
  SetWindowText(v.caption.c_str());
  const bool data = v.shown == CChildView::kData;
  // With nothing open the grid is shown too, and ShowPage leaves it empty.
  m_Grid.ShowWindow(data || v.shown == CChildView::kNone ? SW_SHOWNA : SW_HIDE);
  m_Text.ShowWindow(data || v.shown == CChildView::kNone ? SW_HIDE : SW_SHOWNA);
  m_CellEdit.ShowWindow(data ? SW_SHOWNA : SW_HIDE);
  // Skipped while a cell is being edited, as it would replace what the user has typed with the
  // stored text.
  if (data && v.DataView()->editReadOnly) ShowCellEdit();
  if (data || v.shown == CChildView::kNone) ShowPage();
  if (v.shown != m_nShownPane || v.shown == CChildView::kAscii || v.shown == CChildView::kHex) {
    const std::string dump = v.shown == CChildView::kHex ? HexDump(v.hexText) : std::string();
    const std::string* text = v.shown == CChildView::kAscii ? &v.asciiText
                              : v.shown == CChildView::kHex ? &dump
                              : v.shown == CChildView::kEditor && v.Editor() != nullptr ? &v.Editor()->text
                                                                                        : nullptr;
    m_Text.SetWindowText(text != nullptr ? text->c_str() : "");
    m_Text.SetReadOnly(v.shown != CChildView::kEditor);
  }
  // Set after the box has been filled, so that it names the pane whose text the box really holds.
  // KeepEditorText depends on this.
  m_nShownPane = v.shown;
  const std::string* panes = data && v.DataView() != nullptr ? v.DataView()->pane : v.statusPane;
  for (int i = 0; i < 4; ++i) {
    const std::string text = i == 0 && panes[0].empty() ? std::string("Ready") : panes[i];
    m_Status.SendMessage(SB_SETTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.c_str()));
  }
  for (auto& b : m_Toolbar) {
    const UINT id = static_cast<UINT>(b->GetDlgCtrlID());
    b->EnableWindow(v.IsEnabled(id));
    b->SetCheck(v.IsRadio(id) ? BST_CHECKED : BST_UNCHECKED);
  }
  RebuildRecentFiles();
  Invalidate();
}

// The editor's box holds the script while it shows; the view reads it
// before any command.
void CMainFrame::KeepEditorText() {
  // Tests the pane last drawn, not the one the view now wants: if the box held a hexadecimal dump,
  // copying it would replace the script with the dump.
  if (m_nShownPane != CChildView::kEditor || m_pView->Editor() == nullptr) return;
  CString text;
  m_Text.GetWindowText(text);
  CScriptEditDoc* e = m_pView->Editor();
  // Compares first, so that running a command on an unchanged script does not mark it as modified.
  if (text.str() != e->text) {
    e->text = text.str();
    e->modified = true;
  }
}

// A click or drag in the grid: one row is the current row, more are a
// range from the first.
void CMainFrame::SelectFromGrid() {
  CFFEdWnd* d = m_pView->DataView();
  if (d == nullptr || m_pView->shown != CChildView::kData) return;
  const CExCellRange& r = m_Grid.GetSelectedRange();
  const int first = r.GetMinRow(), last = r.GetMaxRow();
  // Row 0 is the header row and can't become the current row, so a selection that includes it is
  // ignored.
  if (first < 1 || last >= m_Grid.GetRowCount()) return;
  if (!d->editReadOnly) {
    if (first == d->editRow && r.GetMinCol() == d->editCol) return;  // the click of a double click
    // Selecting another cell drops the edit under way; typed text is kept through Enter, which
    // PreTranslateMessage turns into a commit.
    EndCellEdit(false);
  }
  const int col = std::max(1, r.GetMinCol());
  d->SetCurrentColumn(col);
  d->SelectRow(first);
  if (last > first) d->ExtendSelection(last);
  else d->ShowCell(first, col);
  Refresh();
}

void CMainFrame::ShowCellEdit() {
  CFFEdWnd* d = m_pView->DataView();
  if (d == nullptr) return;
  m_CellEdit.SetWindowText(d->editText.c_str());
  m_CellEdit.SetReadOnly(d->editReadOnly);
}

void CMainFrame::BeginCellEdit() {
  CFFEdWnd* d = m_pView->DataView();
  // BeginEdit can refuse, and then the box stays as it was and the focus does not move.
  if (d == nullptr || m_pView->shown != CChildView::kData || !d->BeginEdit()) return;
  ShowCellEdit();
  m_CellEdit.SetFocus();
}

// Does nothing unless an edit is under way, so it can be called for Enter or Escape at any time.
void CMainFrame::EndCellEdit(bool commit) {
  CFFEdWnd* d = m_pView->DataView();
  if (d == nullptr || d->editReadOnly) return;
  if (commit) {
    CString text;
    m_CellEdit.GetWindowText(text);
    d->CommitEdit(text.str());
  } else {
    d->CancelEdit();
  }
  // Gives the focus back to the grid, so further keys no longer go to the box.
  m_Grid.SetFocus();
  Refresh();
}

// The selection of the text box, the text it shows and where the pane's
// searches go: the editor's up or down, with or without case; the text
// view's down only, never round to the top.
void CMainFrame::FindNext() {
  int start = 0, end = 0;
  m_Text.GetSel(start, end);
  CString shown;
  m_Text.GetWindowText(shown);
  const std::string text = shown.str();
  TextMatch m;
  if (m_nShownPane == CChildView::kEditor) m = EditorFindNext(text, start, end);
  else if (end > start)
    m = TextViewFind(text, text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), end, false, false);
  if (m.found) m_Text.SetSel(m.start, m.end);
  else MessageBeep(MB_ICONEXCLAMATION);
}

// Makes a new dialog at each call, which also clears the choices of the last one. The search text
// is taken from the selection, if there is one.
void CMainFrame::OpenFind() {
  if (m_pFind) m_pFind->DestroyWindow();
  m_pFind = std::make_unique<FindTextDialog>(this);
  if (!m_pFind->CreateIndirect(&kFindTemplate, this)) {
    // Leaves m_pFind null, which FindFromDialog tests, instead of an object without a window.
    m_pFind.reset();
    return;
  }
  int start = 0, end = 0;
  m_Text.GetSel(start, end);
  CString shown;
  m_Text.GetWindowText(shown);
  if (end > start) {
    const std::string selected = shown.str().substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    m_pFind->GetDlgItem(kFindWhat)->SetWindowText(selected.c_str());
  }
  m_pFind->GetDlgItem(kFindDown)->SendMessage(BM_SETCHECK, BST_CHECKED);
  // The text view searches down only.
  const bool editor = m_nShownPane == CChildView::kEditor;
  m_pFind->GetDlgItem(kFindUp)->ShowWindow(editor ? SW_SHOWNA : SW_HIDE);
  m_pFind->GetDlgItem(kFindDown)->ShowWindow(editor ? SW_SHOWNA : SW_HIDE);
  m_pFind->ShowWindow(SW_SHOW);
}

void CMainFrame::FindFromDialog() {
  if (!m_pFind) return;
  CString what;
  m_pFind->GetDlgItem(kFindWhat)->GetWindowText(what);
  const bool matchCase = m_pFind->GetDlgItem(kFindCase)->SendMessage(BM_GETCHECK) == BST_CHECKED;
  // Down is whatever is not Up. In the text views both buttons are hidden and Down is preset, and
  // that search takes no direction.
  const bool down = m_pFind->GetDlgItem(kFindUp)->SendMessage(BM_GETCHECK) != BST_CHECKED;
  int start = 0, end = 0;
  m_Text.GetSel(start, end);
  CString shown;
  m_Text.GetWindowText(shown);
  TextMatch m;
  if (!what.str().empty()) {
    m = m_nShownPane == CChildView::kEditor ? EditorFind(shown.str(), what.str(), start, end, down, matchCase)
                                            : TextViewFind(shown.str(), what.str(), end, matchCase, false);
  }
  if (m.found) m_Text.SetSel(m.start, m.end);
  else MessageBeep(MB_ICONEXCLAMATION);
}

bool CMainFrame::RunCommand(UINT command) {
  KeepEditorText();
  bool done = false;
  const bool textPane = m_nShownPane == CChildView::kEditor || m_nShownPane == CChildView::kAscii ||
                        m_nShownPane == CChildView::kHex;
  // The frame answers the find commands itself when the text box is showing, because the selection
  // lives in the box. For the grid they go on to the view.
  if ((command == ID_FIND || command == ID_FIND_NEXT) && textPane) {
    if (command == ID_FIND) OpenFind();
    else FindNext();
    return true;
  }
  if (command == ID_CONTENTS) {
    HtmlHelpA(GetSafeHwnd(), m_pView->Settings().helpPath.c_str(), HH_DISPLAY_TOC, 0);
    return true;
  }
  if (command == ID_APP_ABOUT) {
    // Disabled while the About window shows, so the frame takes no mouse or keyboard input
    // meanwhile.
    EnableWindow(FALSE);
    ShowAboutWindow(this, "About Vorn Load Simulator", AboutText());
    EnableWindow(TRUE);
    done = true;
  } else if (command == ID_APP_EXIT) {
    Close();
    // Returns without a Refresh, as Close may have destroyed the window.
    return true;
  } else if (m_pView->Settings().FindCommand(command) != nullptr) {
    done = m_pView->OpenRecent(command);
  } else {
    done = m_pView->OnCommand(command);
  }
  // A command may have led to the window being closed, and then there are no controls to refresh.
  if (GetSafeHwnd() != nullptr) Refresh();
  return done;
}

void CMainFrame::ShowMenu(int title) {
  if (title < 0 || title >= kTitles) return;
  CRect r;
  m_MenuTitles[static_cast<size_t>(title)]->GetWindowRect(&r);
  // With TPM_RETURNCMD the choice comes back as the result and no WM_COMMAND is sent, so it has to
  // be run here. Zero means the menu was dismissed.
  const UINT chosen = static_cast<UINT>(Popup(title).TrackPopupMenu(TPM_RETURNCMD, r.left, r.bottom, this));
  if (chosen != 0) RunCommand(chosen);
}

// Saves the editor's text into the document before CloseSequence, which can stop the closing; the
// frame then stays open and is redrawn.
void CMainFrame::Close() {
  KeepEditorText();
  if (m_pView->DataView() != nullptr && !m_pView->CloseSequence()) {
    Refresh();
    return;
  }
  m_pFind.reset();
  m_bClosed = true;
  // Copied before DestroyWindow so that no member is read after it. Just a frame with this flag
  // set ends the message loop.
  const bool quit = m_bQuitOnClose;
  DestroyWindow();
  if (quit) PostQuitMessage(0);
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  const bool known = m_pView != nullptr && (m_pView->IsEnabled(id) || m_pView->Settings().FindCommand(id) != nullptr ||
                                            id == ID_APP_ABOUT || id == ID_APP_EXIT);
  if (code == static_cast<int>(CN_UPDATE_COMMAND_UI) && extra != nullptr && m_pView != nullptr) {
    auto* ui = static_cast<CCmdUI*>(extra);
    ui->Enable(id == ID_APP_ABOUT || id == ID_APP_EXIT || m_pView->IsEnabled(id));
    if (m_pView->IsRadio(id)) ui->SetCheck(1);
    return TRUE;
  }
  // With handlerInfo set, the caller asks whether the command has a handler; nothing may be run
  // here.
  if (code == static_cast<int>(CN_COMMAND) && handlerInfo != nullptr) return known;
  return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // Comes before the accelerators and takes both keys away from the EDIT control: Enter commits
  // the cell, Escape cancels it.
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_CellEdit.GetSafeHwnd() &&
      (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    EndCellEdit(msg->wParam == VK_RETURN);
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN) {
    // Both modifiers must match exactly, which keeps F4, Shift+F4 and Ctrl+F4 apart. Ctrl+Shift+S
    // matches no entry and goes on as an ordinary key.
    const bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    for (const Accelerator& a : kAccelerators)
      if (a.key == static_cast<int>(msg->wParam) && a.ctrl == ctrl && a.shift == shift) {
        RunCommand(a.command);
        return TRUE;
      }
  }
  return CWnd::PreTranslateMessage(msg);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      break;
    case WM_CLOSE:
      Close();
      // The default handling would destroy the window even if Close had decided to keep it open.
      return 0;
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam);
      if (id >= kMenuTitleBase && id < kMenuTitleBase + kTitles) {
        ShowMenu(static_cast<int>(id - kMenuTitleBase));
        return 0;
      }
      if (id == kGridId && HIWORD(wParam) == 0) {
        SelectFromGrid();
        return 0;
      }
      if (id == kGridId && HIWORD(wParam) == 5) {
        BeginCellEdit();
        return 0;
      }
      // A control's notice other than a button's click is no command.
      if (id == kTextId || id == kGridId || id == kCellEditId || (lParam != 0 && HIWORD(wParam) != BN_CLICKED)) break;
      RunCommand(id);
      return 0;
    }
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
