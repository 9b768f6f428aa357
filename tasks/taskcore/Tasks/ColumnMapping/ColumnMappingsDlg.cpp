/*
 * Runs the column mapping dialog: a tab control, five child pages and an OK button that closes
 * only while the mapping is valid. SetData must come first, since OnInitDialog reads names, tabs
 * and page contents from the data. OnCheckState then refreshes two flags, one for the relations
 * and one for the loader script generated from them. A change in a page does not check at once: it
 * sets a pending flag, and a timer posts an update message that refreshes the controls and runs
 * the check. Selecting a tab refills its page from the data, so a page shows the state at its last
 * selection.
 */
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnMappingsDlg.h"

#include <algorithm>
#include <iterator>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

constexpr char kColumnMappingsDlgUnit[] = "Tasks/ColumnMapping/ColumnMappingsDlg";
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr DWORD kColumnMappingsDlgChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEtchedHorz = 0x10;
// kTimer and kUpdate are not controls: one is the timer's id, the other the message OnTimer posts.
// 32000 lies in the range from WM_USER (1024) to 32767 that a window class may use privately.
constexpr UINT kColumnMappingsDlgSourceLabel = 27244, kSource = 27184, kDestLabel = 27223, kDest = 27165, kLine = 27221, kTab = 27257,
               kResultPreview = 27120, kState = 27128, kSizeBox = 27200, kTimer = 1, kUpdate = 32000;

// Positions and sizes are in dialog units and give the starting layout; OnSizeWorking moves the
// controls afterwards. The Result Preview button has no WS_VISIBLE, so it is created hidden.
const AfxDlgItem kItems[] = {
    {"STATIC", "Source:", kColumnMappingsDlgSourceLabel, 7, 9, 42, 8, kColumnMappingsDlgChild, 0},
    {"EDIT", "", kSource, 52, 7, 432, 12, kColumnMappingsDlgChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "Destination:", kDestLabel, 7, 24, 42, 8, kColumnMappingsDlgChild, 0},
    {"EDIT", "", kDest, 52, 22, 432, 12, kColumnMappingsDlgChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "", kState, 492, 7, 31, 26, kColumnMappingsDlgChild | WS_TABSTOP | BS_OWNERDRAW, 0},
    {"STATIC", "", kLine, 7, 38, 516, 2, kColumnMappingsDlgChild | kEtchedHorz, 0},
    {"SysTabControl32", "", kTab, 7, 44, 516, 188, kColumnMappingsDlgChild | WS_TABSTOP, 0},
    {"BUTTON", "&Help", IDHELP, 7, 236, 50, 14, kColumnMappingsDlgChild | WS_TABSTOP, 0},
    {"BUTTON", "&Result Preview...", kResultPreview, 235, 236, 60, 14, WS_CHILD | WS_TABSTOP, 0},
    {"BUTTON", "OK", IDOK, 418, 236, 50, 14, kColumnMappingsDlgChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 473, 236, 50, 14, kColumnMappingsDlgChild | WS_TABSTOP, 0},
};
const AfxDlgTemplate kTemplate = {"Column Mapping", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                  WS_EX_CONTEXTHELP, 0, 0, 530, 257, "MS Sans Serif", 8, kItems,
                                  static_cast<int>(std::size(kItems))};
// The id must equal the one the constructor passes to CDlgWithHelp, which is how the dialog finds
// this template.
const AfxResource kTemplateRes(GetTaskcoreInstance(), RT_DIALOG, 27101, &kTemplate);

// A blue "OK" (C blue, D magenta).
const char* const kValidArt[14] = {
    "DDDDDDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDDDDDD", "DDCCCCDDDCCDDDDCCDDD", "DCCDDCCDDCCDDDCCDDDD",
    "DCCDDCCDDCCDDCCDDDDD", "DCCDDCCDDCCDCCDDDDDD", "DCCDDCCDDCCCCDDDDDDD", "DCCDDCCDDCCCCDDDDDDD",
    "DCCDDCCDDCCDCCDDDDDD", "DCCDDCCDDCCDDCCDDDDD", "DCCDDCCDDCCDDDCCDDDD", "DDCCCCDDDCCDDDDCCDDD",
    "DDDDDDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDDDDDD"};
// Width and height are given by hand and must match the art: 14 strings of 20 characters each.
const AfxArtBitmap kValidBitmap(20, 14, kValidArt);
const AfxResource kValidRes(GetTaskcoreInstance(), RT_BITMAP, IDB_COLUMNMAPPING_VALID, kValidBitmap.Resource());
// A red circle with a white cross (9 red, F white).
const char* const kInvalidArt[16] = {
    "DDDDD999999DDDDD", "DDD9999999999DDD", "DD999999999999DD", "D99FF999999FF99D", "D999FF9999FF999D",
    "99999FF99FF99999", "999999FFFF999999", "9999999FF9999999", "999999FFFF999999", "99999FF99FF99999",
    "D999FF9999FF999D", "D99FF999999FF99D", "DD999999999999DD", "DDD9999999999DDD", "DDDDD999999DDDDD",
    "DDDDDDDDDDDDDDDD"};
const AfxArtBitmap kInvalidBitmap(16, 16, kInvalidArt);
const AfxResource kInvalidRes(GetTaskcoreInstance(), RT_BITMAP, IDB_COLUMNMAPPING_INVALID, kInvalidBitmap.Resource());

// GetWindowRect answers in screen coordinates, while moving a child takes the parent's client
// coordinates, hence the conversion.
CRect ColumnMappingsDlgChildRect(CWnd* parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

// Ends the wait cursor on every path out.
class WaitCursor {
 public:
  explicit WaitCursor(CWnd* wnd) : m_wnd(wnd) { m_wnd->BeginWaitCursor(); }
  ~WaitCursor() { m_wnd->EndWaitCursor(); }
  // A copy would end the wait cursor a second time and upset the begin/end count.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  CWnd* m_wnd;
};

}  // namespace

// Tab order and presence depend on the data. With SQL support and an existing destination table
// the result is Column Mapping, SQL Script, Tyld Script, Result Preview. The table tab is always
// first, which matches the page OnInitDialog selects.
std::vector<CColumnMappingTab> GetColumnMappingTabs(CColumnMappingData& data) {
  std::vector<CColumnMappingTab> tabs{{"Column Mapping", cmpTable}};
  if (data.IsSQLScriptSupported()) tabs.push_back({"SQL Script", cmpSQL});
  if (!data.IsDestTableExist()) tabs.push_back({"DDL Script", cmpDDL});
  tabs.push_back({"Tyld Script", cmpTYLDScript});
  tabs.push_back({"Result Preview", cmpResultPreview});
  return tabs;
}

BEGIN_MESSAGE_MAP(CColumnMappingsDlg, CDlgWithHelp)
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_MESSAGE(kUpdate, OnIdleUpdateCmdUI)
  ON_MESSAGE(WM_COLUMNMAPPING_CHANGED, OnNeedCheckState)
  ON_UPDATE_COMMAND_UI(kState, OnUpdateState)
  ON_UPDATE_COMMAND_UI(kResultPreview, OnUpdateResultPreview)
  ON_BN_CLICKED(kState, OnButtonState)
  ON_BN_CLICKED(kResultPreview, OnResultPreview)
  ON_COMMAND(IDHELP, OnHelp)
  ON_NOTIFY(TCN_SELCHANGE, kTab, OnSelchangeTabCtrl)
END_MESSAGE_MAP()

CColumnMappingsDlg::CColumnMappingsDlg(CWnd* parent) : CDlgWithHelp(27101, parent) {}

// Pages that were never created are null and skipped, so a dialog whose start failed early is torn
// down the same way.
CColumnMappingsDlg::~CColumnMappingsDlg() {
  // The pages are children of the dialog; a window still open goes first.
  for (CWnd* page : {static_cast<CWnd*>(m_pTablePage.get()), static_cast<CWnd*>(m_pTYLDPage.get()),
                     static_cast<CWnd*>(m_pSQLPage.get()), static_cast<CWnd*>(m_pDDLPage.get()),
                     static_cast<CWnd*>(m_pPreviewPage.get())})
    if (page != nullptr && page->GetSafeHwnd() != nullptr) page->DestroyWindow();
}

// The pointer is kept, not owned, so the data must outlive the dialog. Init runs on every call.
// Null is reported and leaves an earlier pointer in place.
bool CColumnMappingsDlg::SetData(CColumnMappingData* data) {
  if (data == nullptr) {
    ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
    return false;
  }
  m_pData = data;
  m_pData->Init();
  return true;
}

void CColumnMappingsDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_btnOK);
  DDX_Control(dx, IDHELP, m_btnHelp);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
  DDX_Control(dx, kLine, m_ctrlLine);
  DDX_Control(dx, kSource, m_editSource);
  DDX_Control(dx, kDest, m_editDestination);
  DDX_Control(dx, kResultPreview, m_btnResultPreview);
  DDX_Control(dx, kTab, m_ctrlTab);
  DDX_Text(dx, kDest, m_strDestination);
  DDX_Text(dx, kSource, m_strSource);
}

BOOL CColumnMappingsDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  // Loads the saved rectangle now; the MoveWindow near the end applies it once all controls exist.
  IORegistry(true);
  // Five ticks a second. DestroyWindow stops the timer, also after a failed start.
  SetTimer(kTimer, 200, nullptr);
  // EndDialog inside OnInitDialog closes the dialog before the user can work with it; every failed
  // step below leaves through here.
  auto fail = [this]() {
    ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  };
  if (!IsValidPointers()) return fail();
  ModifyStyleEx(0, WS_EX_DLGMODALFRAME, SWP_FRAMECHANGED);
  if (!m_sizeBox.Create(WS_VISIBLE, this, kSizeBox)) return fail();
  m_pStateButton = std::make_unique<CExBitmapButton>();
  if (!m_pStateButton->SubclassDlgItem(kState, this)) return fail();
  m_pStateButton->SetTrackLook(TRUE);
  // Forces OnUpdateState to load a picture on its first call, whatever validity it last showed.
  m_bStateBitmapsLoaded = false;
  m_bRelatesValid = false;
  m_strSource = m_pData->GetSourceName();
  m_strDestination = m_pData->GetDestinationName();
  if (!InsertTabs() || !CreatePages()) return fail();
  SelectPage(cmpTable, false);
  // The table page does not depend on the validity flags, so it can be selected before this first
  // check. The script and preview pages do, and the flags are ready before the user can reach
  // them.
  OnCheckState();
  UpdateData(FALSE);
  MoveWindow(m_rectWindow, TRUE);
  // Negative sizes mean "use the current client area". The explicit call is needed because
  // MoveWindow sends no WM_SIZE when the size does not change.
  OnSizeWorking(-1, -1);
  return TRUE;
}

bool CColumnMappingsDlg::InsertTabs() {
  if (m_ctrlTab.GetSafeHwnd() == nullptr) return false;
  int at = 0;
  for (const CColumnMappingTab& tab : GetColumnMappingTabs(*m_pData)) {
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    CString text = tab.m_pszText;
    item.pszText = const_cast<char*>(text.GetString());
    // The page id travels with the tab because indexes shift: DDL Script is tab 2 with SQL support
    // and tab 1 without it.
    item.lParam = tab.m_nPageID;
    // The control answers the index it used, or -1 on failure; anything but the expected one stops
    // the dialog from opening.
    if (static_cast<int>(m_ctrlTab.SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item))) != at)
      return false;
    ++at;
  }
  return true;
}

// The page area is the tab control without its row of tabs, less 3 pixels on each side. With the
// control's top at 70 and the first tab's bottom at 22, the page starts at 70 + 22 + 3 = 95.
CRect CColumnMappingsDlg::PageRect() {
  CRect rect = ColumnMappingsDlgChildRect(this, m_ctrlTab);
  CRect first;
  if (m_ctrlTab.GetItemRect(0, &first)) rect.top += first.bottom;
  rect.DeflateRect(3, 3);
  return rect;
}

// Needs m_pData and the inserted tabs, whose height PageRect measures. All five pages are created,
// even those without a tab for this data.
bool CColumnMappingsDlg::CreatePages() {
  m_pTablePage = std::make_unique<CColumnMappingTableDlg>();
  m_pTYLDPage = std::make_unique<CColumnMappingTYLDScriptDlg>();
  m_pSQLPage = std::make_unique<CColumnMappingSQLScriptDlg>();
  m_pDDLPage = std::make_unique<CColumnMappingPageDDLDlg>();
  m_pPreviewPage = std::make_unique<CColumnMappingPageResultPreviewDlg>();
  if (!m_pTablePage->SetData(m_pData) || !m_pSQLPage->SetData(m_pData)) return false;
  m_pPreviewPage->GetGridCtrl().SetSourceLineMaxCount(m_pData->GetTYLDPreviewLineMaxCount(), false);
  const CRect rect = PageRect();
  for (CColumnMappingTemplateDlg* page :
       {static_cast<CColumnMappingTemplateDlg*>(m_pTablePage.get()), static_cast<CColumnMappingTemplateDlg*>(m_pTYLDPage.get()),
        static_cast<CColumnMappingTemplateDlg*>(m_pSQLPage.get()), static_cast<CColumnMappingTemplateDlg*>(m_pDDLPage.get()),
        static_cast<CColumnMappingTemplateDlg*>(m_pPreviewPage.get())}) {
    // A page that was created but has already ended itself counts as failed too.
    if (!page->CreateDlg(this) || page->IsModalEnded()) return false;
    // Places the page directly after the tab control in the z-order. No show flag is passed;
    // SelectPage makes a page visible.
    page->SetWindowPos(&m_ctrlTab, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOACTIVATE);
  }
  return true;
}

// Null for an unknown id, and also before CreatePages has run; SelectPage reports both as an
// internal error.
CColumnMappingTemplateDlg* CColumnMappingsDlg::Page(int pageID) const {
  switch (pageID) {
    case cmpTable: return m_pTablePage.get();
    case cmpTYLDScript: return m_pTYLDPage.get();
    case cmpDDL: return m_pDDLPage.get();
    case cmpSQL: return m_pSQLPage.get();
    case cmpResultPreview: return m_pPreviewPage.get();
    default: return nullptr;
  }
}

// Fills the page, then swaps it with the current one. It does not move the tab control's
// selection, so callers see to that; hilight matters to the table page only.
bool CColumnMappingsDlg::SelectPage(int pageID, bool hilight) {
  WaitCursor wait(this);
  CColumnMappingTemplateDlg* page = Page(pageID);
  if (page == nullptr || page->GetSafeHwnd() == nullptr || m_pData == nullptr) {
    ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
    return false;
  }
  m_nCurrentPageID = pageID;
  const bool valid = IsValidState();
  switch (pageID) {
    case cmpTable:
      m_pTablePage->SetData(m_pData);
      if (hilight) m_pTablePage->HilightError();
      break;
    // While the mapping is invalid the script pages show a catalogue message instead of a script.
    case cmpTYLDScript: m_pTYLDPage->SetText(valid ? m_pData->GetTYLDScriptForGUI() : GetTaskcoreMsg(84)); break;
    case cmpDDL: m_pDDLPage->SetText(valid ? m_pData->GetSQLStatementToCreateTableD(true) : GetTaskcoreMsg(83)); break;
    case cmpSQL: m_pSQLPage->SetData(m_pData); break;
    // Only the result preview gets here, as Page() has already turned unknown ids away.
    default:
      if (valid) {
        // An empty message brings the preview back if an earlier selection had replaced it with
        // text.
        m_pPreviewPage->SetMessage(CString());
        m_pPreviewPage->RunPreview(m_pData->GetTYLDScript(), m_pData->GetTYLDScriptForGUI());
      } else {
        m_pPreviewPage->SetMessage(GetTaskcoreMsg(84));
      }
      break;
  }
  // Resizing moves the current page only, so a hidden page may have an outdated size; it takes
  // over the rectangle of the page it replaces.
  if (m_pCurrentPage != nullptr && m_pCurrentPage->GetSafeHwnd() != nullptr)
    page->MoveWindow(ColumnMappingsDlgChildRect(this, *m_pCurrentPage), FALSE);
  // The new page is shown before the old one is hidden, so the tab area is never left bare.
  // Selecting the current page again just refills it.
  page->ShowWindow(SW_SHOW);
  if (m_pCurrentPage != nullptr && m_pCurrentPage != page && m_pCurrentPage->GetSafeHwnd() != nullptr)
    m_pCurrentPage->ShowWindow(SW_HIDE);
  m_pCurrentPage = page;
  return true;
}

// Looks the tab up by page id. A page without a tab, such as the DDL for an existing table, ends
// in the internal error.
bool CColumnMappingsDlg::SelectPageAndHilightError(int pageID) {
  for (int i = 0; i < m_ctrlTab.GetItemCount(); ++i) {
    TCITEMA item{};
    item.mask = TCIF_PARAM;
    if (m_ctrlTab.SendMessage(TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) == 0) break;
    if (static_cast<int>(item.lParam) != pageID) continue;
    // SetCurSel sends no TCN_SELCHANGE, so the page has to be switched explicitly.
    m_ctrlTab.SetCurSel(i);
    return SelectPage(pageID, true);
  }
  ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
  return false;
}

void CColumnMappingsDlg::OnSelchangeTabCtrl(NMHDR*, LRESULT* result) {
  *result = 0;
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  const int sel = m_ctrlTab.GetCurSel();
  // GetCurSel answers -1 when no tab is selected.
  if (sel < 0 || m_ctrlTab.SendMessage(TCM_GETITEMA, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&item)) == 0) {
    ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
    return;
  }
  SelectPage(static_cast<int>(item.lParam), false);
}

// --- validity ------------------------------------------------------------------------------

void CColumnMappingsDlg::OnCheckState() {
  if (m_pData == nullptr) return;
  m_bRelatesValid = m_pData->CheckColumnRelates();
  // Without passing relations the script is not generated: its flag stays.
  if (!m_bRelatesValid) return;
  m_pData->InitTYLDScript();
  // Clears the text of an earlier failure, which OnStaticState would otherwise still have at hand.
  m_strCheckText.Empty();
  m_bScriptValid = m_pData->CheckTYLDScript(&m_strCheckText);
}

LRESULT CColumnMappingsDlg::OnNeedCheckState(WPARAM, LPARAM) {
  // Only marks the need: three edits between two ticks cost one check, not three.
  m_bCheckPending = true;
  return 0;
}

void CColumnMappingsDlg::OnTimer(UINT_PTR id) {
  if (id == kTimer) PostMessage(kUpdate);
}

LRESULT CColumnMappingsDlg::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  UpdateDialogControls(this, FALSE);
  // The dialog is the target here too, so the page's update requests pass through OnCmdMsg below,
  // which offers them to the page first. FALSE leaves controls without a handler enabled.
  if (m_pCurrentPage != nullptr && m_pCurrentPage->GetSafeHwnd() != nullptr) m_pCurrentPage->UpdateDialogControls(this, FALSE);
  if (m_bCheckPending) {
    // Cleared before the check, so a change reported while it runs is kept for the next tick. The
    // controls were updated above, so they show this check's result one tick later.
    m_bCheckPending = false;
    OnCheckState();
  }
  return 0;
}

BOOL CColumnMappingsDlg::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // The current page decides its own controls' state first.
  if (static_cast<UINT>(code) == CN_UPDATE_COMMAND_UI && m_pCurrentPage != nullptr &&
      m_pCurrentPage->GetSafeHwnd() != nullptr && m_pCurrentPage->OnCmdMsg(id, code, extra, handlerInfo))
    return TRUE;
  // Takes button clicks and other codes, as well as update requests the current page did not
  // handle.
  return CDlgWithHelp::OnCmdMsg(id, code, extra, handlerInfo);
}

void CColumnMappingsDlg::OnUpdateState(CCmdUI* cmd) {
  const bool valid = IsValidState();
  if (m_pStateButton == nullptr || m_pStateButton->GetSafeHwnd() == nullptr) return;
  // This runs on every tick, so the pictures are loaded only when the validity has changed or none
  // is loaded yet.
  if (valid != m_bLastValidShown || !m_bStateBitmapsLoaded) {
    const UINT bitmap = valid ? IDB_COLUMNMAPPING_VALID : IDB_COLUMNMAPPING_INVALID;
    // The picture as normal, inactive and disabled image, magenta transparent.
    if (m_pStateButton->LoadBitmap(bitmap, FALSE, kMagenta) && m_pStateButton->LoadInactiveBitmap(bitmap) &&
        m_pStateButton->LoadDisabledBitmap(bitmap)) {
      // Recorded only after all three loads succeed; a failed load is tried again on the next
      // tick.
      m_bLastValidShown = valid;
      m_bStateBitmapsLoaded = true;
    } else {
      ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
    }
  }
  // The button is clickable only while something is wrong, because a click explains the fault.
  // When valid it is disabled, which is why the disabled image needs the same picture.
  cmd->Enable(!valid);
  m_pStateButton->SetTrackLook(valid);
}

void CColumnMappingsDlg::OnUpdateResultPreview(CCmdUI* cmd) { cmd->Enable(IsValidState()); }

void CColumnMappingsDlg::OnResultPreview() {
  // Tested again because the button's enabled state is refreshed only by the timer and may lag
  // behind.
  if (IsValidState() && m_pData != nullptr) m_pData->ShowTYLDResultPreview(this);
}

void CColumnMappingsDlg::OnButtonState() { OnStaticState(); }

void CColumnMappingsDlg::OnStaticState() {
  if (IsValidState()) return;
  // The relations are looked at first: when they fail the script is not checked, so m_strCheckText
  // does not describe the current fault.
  if (!m_bRelatesValid) SelectPageAndHilightError(cmpTable);
  else CMessageBox::Show(m_strCheckText, MB_ICONEXCLAMATION, this);
}

void CColumnMappingsDlg::OnOK() {
  if (IsValidState()) {
    CDlgWithHelp::OnOK();
    return;
  }
  // The general message comes first, then the specific reason: either the table page with the
  // faulty relation selected, or a second box with the script check's text.
  CMessageBox::Show(GetTaskcoreMsg(82), MB_ICONEXCLAMATION, this);
  OnStaticState();
}

void CColumnMappingsDlg::OnHelp() { OnHelpID(12); }

// --- placement and layout ----------------------------------------------------------------------

bool CColumnMappingsDlg::IORegistry(bool load) {
  // An empty registry path means the placement is not kept, which counts as success.
  if (m_strRegistry.IsEmpty()) return true;
  if (!IOWindowRect(m_strRegistry, "ColumnMappingsDlg", m_rectWindow, load)) {
    ST_INTERNAL_ERROR(kColumnMappingsDlgUnit);
    return false;
  }
  return true;
}

BOOL CColumnMappingsDlg::DestroyWindow() {
  if (GetSafeHwnd() != nullptr) {
    KillTimer(kTimer);
    // The rectangle must be read while the window still exists. A failed save is reported but does
    // not stop the window from closing.
    GetWindowRect(&m_rectWindow);
    IORegistry(false);
  }
  return CDlgWithHelp::DestroyWindow();
}

void CColumnMappingsDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  // The smallest size, in pixels, to which the user can drag the window.
  info->ptMinTrackSize = CPoint(500, 400);
  Default();
}

void CColumnMappingsDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

void CColumnMappingsDlg::OnSizeWorking(int cx, int cy) {
  // WM_SIZE can arrive while the window is being created, before the controls are attached; there
  // is nothing to lay out then.
  if (GetSafeHwnd() == nullptr || m_editSource.GetSafeHwnd() == nullptr || m_editDestination.GetSafeHwnd() == nullptr ||
      m_pStateButton == nullptr || m_pStateButton->GetSafeHwnd() == nullptr)
    return;
  CRect client;
  GetClientRect(&client);
  const int w = cx >= 0 ? cx : client.Width(), h = cy >= 0 ? cy : client.Height();
  CWindowsMoving moving;
  const CRect state = ColumnMappingsDlgChildRect(this, *m_pStateButton);
  // The state button keeps its size and top, with its right edge 10 pixels from the border. For w
  // = 600 and a width of 46 it spans 544 to 590, and the edits end at 539.
  const CRect stateAt(w - 10 - state.Width(), state.top, w - 10, state.bottom);
  moving.Add(m_pStateButton.get(), stateAt);
  for (CEdit* edit : {&m_editSource, &m_editDestination}) {
    const CRect r = ColumnMappingsDlgChildRect(this, *edit);
    // The lower bound keeps the edit at least one pixel wide when the window is very narrow.
    moving.Add(edit, CRect(r.left, r.top, std::max<int>(r.left + 1, stateAt.left - 5), r.bottom));
  }
  const CRect line = ColumnMappingsDlgChildRect(this, m_ctrlLine);
  moving.Add(&m_ctrlLine, CRect(line.left, line.top, std::max<int>(line.left + 1, w - 10), line.bottom));
  const CRect help = ColumnMappingsDlgChildRect(this, m_btnHelp), preview = ColumnMappingsDlgChildRect(this, m_btnResultPreview),
              ok = ColumnMappingsDlgChildRect(this, m_btnOK), cancel = ColumnMappingsDlgChildRect(this, m_btnCancel);
  const int bottom = h - 10;
  moving.Add(&m_btnHelp, CRect(help.left, bottom - help.Height(), help.right, bottom));
  const int mid = w / 2;
  // Centred with its width kept: for w = 600 and a width of 91 it runs from 300 - 45 = 255 to 346.
  moving.Add(&m_btnResultPreview,
             CRect(mid - preview.Width() / 2, bottom - preview.Height(), mid - preview.Width() / 2 + preview.Width(), bottom));
  // OK is placed from this rectangle, so Cancel comes first. With w = 600 and both 75 wide, Cancel
  // spans 515 to 590 and OK 435 to 510.
  const CRect cancelAt(w - 10 - cancel.Width(), bottom - cancel.Height(), w - 10, bottom);
  moving.Add(&m_btnCancel, cancelAt);
  moving.Add(&m_btnOK, CRect(cancelAt.left - 5 - ok.Width(), bottom - ok.Height(), cancelAt.left - 5, bottom));
  // The tallest button sets the limit for the tab control. For h = 400 and buttons 23 high the row
  // starts at 367 and the tabs end at 362.
  const int buttonsTop = bottom - std::max({help.Height(), ok.Height(), cancel.Height()});
  const CRect tab = ColumnMappingsDlgChildRect(this, m_ctrlTab);
  const CRect tabAt(tab.left, tab.top, std::max<int>(tab.left + 1, w - 10), std::max<int>(tab.top + 1, buttonsTop - 5));
  moving.Add(&m_ctrlTab, tabAt);
  // Hidden pages are left alone; SelectPage gives them the current size when they are shown.
  if (m_pCurrentPage != nullptr && m_pCurrentPage->GetSafeHwnd() != nullptr) {
    CRect first;
    CRect page = tabAt;
    if (m_ctrlTab.GetItemRect(0, &first)) page.top += first.Height();
    page.DeflateRect(3, 3);
    moving.Add(m_pCurrentPage, page);
  }
  // The grip stays in the bottom right corner. It is created after the dialog's own controls, so
  // an early layout may run without it.
  if (m_sizeBox.GetSafeHwnd() != nullptr) {
    const CSize grip = CSizeBox::GetDefaultSize();
    moving.Add(&m_sizeBox, CRect(w - grip.cx, h - grip.cy, w, h));
  }
  moving.Move();
}
