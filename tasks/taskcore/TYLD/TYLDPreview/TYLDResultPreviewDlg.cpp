/*
 * Shows the rows a loader script yields in a grid, with the emulator's status below and a button
 * that opens or closes a window with the script text. SetRegistry and SetData must come before the
 * dialog opens, because OnInitDialog restores the window's place, fills the grid and ends the
 * dialog if that fails. The grid and the script window draw on the same settings object, which is
 * held by pointer and must outlive the dialog. OnSizeWorking lays out the controls, and a timer
 * keeps the script button in step with its window. OnDestroy saves the window's place.
 */
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewDlg.h"

#include <algorithm>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

constexpr char kUnit[] = "TYLD/TYLDPreview/TYLDResultPreviewDlg";
constexpr UINT kGridId = 27196, kLabelId = 27232, kIconId = 27249, kStatusId = 27172, kScriptId = 27119,
               kSizeBoxId = 27200;

// The grid's place is an "EXGRID" window, which the grid takes over: same
// rectangle, identifier and place in the tab order.
const AfxDlgItem kItems[] = {
    {"EXGRID", "", kGridId, 5, 5, 310, 140, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0},
    {"STATIC", "TYLD Emulator:", kLabelId, 5, 150, 60, 8, WS_CHILD | WS_VISIBLE, 0},
    {"STATIC", "", kIconId, 68, 148, 10, 10, WS_CHILD | WS_VISIBLE | SS_ICON, 0},
    {"RICHEDIT", "", kStatusId, 5, 160, 310, 30,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0},
    {"BUTTON", "&Help", IDHELP, 5, 198, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    {"BUTTON", "&TYLD Script", kScriptId, 135, 198, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0},
    {"BUTTON", "&Close", IDCANCEL, 265, 198, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};
const AfxDlgTemplate kTemplate = {"TYLD script result preview", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                  WS_EX_CONTEXTHELP, 0, 0, 320, 217, "MS Sans Serif", 8, kItems,
                                  static_cast<int>(std::size(kItems))};
// The number must match the one the constructor passes to CDlgWithHelp; likewise 27103 below is
// what OnInitDialog loads as the status icon.
const AfxResource kTemplateRes(GetTaskcoreInstance(), RT_DIALOG, 27120, &kTemplate);
// The library's icon (the layer's art).
const char kTaskcoreIcon[] = "T";
const AfxResource kIconRes(GetTaskcoreInstance(), RT_ICON, 27103, kTaskcoreIcon);

// The path without trailing blanks, tabs, line breaks and separators.
CString TrimmedPath(const CString& path) {
  CString p = path;
  p.TrimRight(" \t\r\n\\/");
  return p;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTYLDResultPreviewDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_TYLD_UPDATE_COMMANDS, OnUpdateCommands)
  ON_BN_CLICKED(kScriptId, OnScriptButton)
  ON_UPDATE_COMMAND_UI(kScriptId, OnUpdateScriptButton)
END_MESSAGE_MAP()

CTYLDResultPreviewDlg::CTYLDResultPreviewDlg(CWnd* parent) : CDlgWithHelp(27120, parent) {
  CExBaseGrid::RegisterClass();
}

CTYLDResultPreviewDlg::~CTYLDResultPreviewDlg() {
  // OnDestroy normally closes the script window and resets the pointer; this covers a dialog
  // object that goes with the window still open.
  if (m_pScriptDlg != nullptr && m_pScriptDlg->GetSafeHwnd() != nullptr) m_pScriptDlg->CloseDlg();
}

bool CTYLDResultPreviewDlg::SetRegistry(const CString& path) {
  m_strRegistry = path;
  return true;
}

CString CTYLDResultPreviewDlg::GetRegistryKey() const {
  return m_strRegistry.IsEmpty() ? CString() : TrimmedPath(m_strRegistry) + "\\TYLDResultPreview";
}

bool CTYLDResultPreviewDlg::SetSourceLineMaxCount(int maximum) { return m_ctrlGrid.SetSourceLineMaxCount(maximum, true); }

bool CTYLDResultPreviewDlg::SetData(CTYLDEmulatorSettingsI* settings) {
  if (settings == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_pSettings = settings;
  return m_ctrlGrid.SetData(settings, true);
}

// The grid and the size box are not bound here: OnInitDialog attaches them itself, so until then
// they have no window.
void CTYLDResultPreviewDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kLabelId, m_ctrlLabel);
  DDX_Control(dx, kIconId, m_ctrlStatusIcon);
  DDX_Control(dx, kStatusId, m_ctrlStatus);
  DDX_Control(dx, IDHELP, m_btnHelp);
  DDX_Control(dx, kScriptId, m_btnScript);
  DDX_Control(dx, IDCANCEL, m_btnClose);
}

BOOL CTYLDResultPreviewDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  // Read first but applied by MoveWindow further down, after the grid has been filled.
  IORegistry(true);
  SetTimer(1, 200);
  ModifyStyleEx(0, WS_EX_DLGMODALFRAME);

  CString section;
  section.Format(GetTaskcoreMsg(95), m_pSettings != nullptr && m_pSettings->IsRecordSection() ? "RECORD" : "TABLE");
  SetWindowText(GetTaskcoreMsg(94) + section);
  m_ctrlStatus.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  m_ctrlStatusIcon.SetIcon(LoadIcon(GetTaskcoreInstance(), 27103));

  // Takes over the template's placeholder window as the grid. Without it there is nothing to show,
  // so the dialog ends at once.
  if (!m_sizeBox.Create(WS_VISIBLE, this, kSizeBoxId) || !m_ctrlGrid.SubclassDlgItem(kGridId, this)) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ctrlGrid.ModifyStyle(WS_BORDER, 0);
  m_ctrlGrid.ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_STATICEDGE);
  m_ctrlGrid.SetDrawMethod(1, FALSE);
  m_ctrlGrid.SetDrawLines(1, FALSE);
  m_ctrlGrid.SetListMode(TRUE, FALSE);
  LOGFONT lf{};
  CFont* font = GetFont() != nullptr ? GetFont() : AfxGetStockFont(DEFAULT_GUI_FONT);
  if (font != nullptr && font->GetLogFont(&lf) != 0) m_ctrlGrid.SetFont(lf, FALSE);

  if (m_pSettings != nullptr && m_ctrlGrid.UpdateCtrl()) {
    // Row 0 and column 0 are left out of the selection, so more than one row is needed. With 4
    // columns it covers columns 1 to 3 of row 1.
    if (m_ctrlGrid.GetRowCount() > 1)
      m_ctrlGrid.SetSelectedRange(CExCellRange(1, 1, 1, m_ctrlGrid.GetColCount() - 1), FALSE);
    m_strStatus = m_ctrlGrid.GetStatusStr();
    m_ctrlStatus.SetText(m_strStatus);
    m_ctrlStatusIcon.ShowWindow(m_ctrlGrid.IsStatusValid() ? SW_HIDE : SW_SHOW);
    MoveWindow(m_rectWindow, TRUE);
    // MoveWindow sends no size message when the size stays the same, so the layout is run
    // explicitly; -1 means the current client size.
    OnSizeWorking(-1, -1);
    return TRUE;
  }
  // An invalid status is a problem the user can read about, shown inside message 96. Missing
  // settings, or a failure with a valid status, is reported as an internal error. Both end the
  // dialog.
  if (m_pSettings != nullptr && !m_ctrlGrid.IsStatusValid()) {
    CString text;
    text.Format(GetTaskcoreMsg(96), m_ctrlGrid.GetStatusStr().GetString());
    CMessageBox::Show(text, MB_ICONERROR, this);
  } else {
    ST_INTERNAL_ERROR(kUnit);
  }
  EndDialog(IDCANCEL);
  return TRUE;
}

bool CTYLDResultPreviewDlg::IORegistry(bool load) {
  // Without a path nothing is loaded or saved, and that counts as success.
  if (m_strRegistry.IsEmpty()) return true;
  if (!IOWindowRect(m_strRegistry, "TYLDResultPreview", m_rectWindow, load)) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return true;
}

void CTYLDResultPreviewDlg::OnDestroy() {
  KillTimer(1);
  // The rectangle has to be taken and saved now, while the window still exists.
  CRect rect;
  GetWindowRect(&rect);
  m_rectWindow = rect;
  IORegistry(false);
  if (m_pScriptDlg != nullptr && m_pScriptDlg->GetSafeHwnd() != nullptr) m_pScriptDlg->CloseDlg();
  m_pScriptDlg.reset();
  Default();
}

void CTYLDResultPreviewDlg::OnTimer(UINT_PTR id) {
  if (id == 1) PostMessage(WM_TYLD_UPDATE_COMMANDS);
}

LRESULT CTYLDResultPreviewDlg::OnUpdateCommands(WPARAM, LPARAM) {
  // Runs the ON_UPDATE_COMMAND_UI handlers, which MFC does not do for a dialog by itself.
  UpdateDialogControls(this, FALSE);
  return 0;
}

void CTYLDResultPreviewDlg::OnUpdateScriptButton(CCmdUI* cmd) {
  cmd->Enable(TRUE);
  // The pressed state is read from the window, not remembered: if the user closes the script
  // window directly, the button comes up at the next tick, about 200 ms later.
  cmd->SetCheck(m_pScriptDlg != nullptr && m_pScriptDlg->GetSafeHwnd() != nullptr &&
                        m_pScriptDlg->IsWindowVisible()
                    ? 1
                    : 0);
}

void CTYLDResultPreviewDlg::OnScriptButton() {
  // A visible script window makes this click a close. One that exists but is hidden falls through,
  // is closed below and replaced by a new one.
  if (m_pScriptDlg != nullptr && m_pScriptDlg->GetSafeHwnd() != nullptr && m_pScriptDlg->IsWindowVisible()) {
    m_pScriptDlg->CloseDlg();
    m_pScriptDlg.reset();
    return;
  }
  CString script;
  if (m_pSettings == nullptr || !m_pSettings->GetShownScript(script)) ST_INTERNAL_ERROR(kUnit);
  if (m_pScriptDlg != nullptr && m_pScriptDlg->GetSafeHwnd() != nullptr) m_pScriptDlg->CloseDlg();
  m_pScriptDlg = std::make_unique<CStringPreviewDlg>();
  m_pScriptDlg->SetPreviewFont(GetPreviewFont());
  m_pScriptDlg->SetRegistry(TrimmedPath(m_strRegistry) + "\\TYLDResultPreview");
  m_pScriptDlg->SetTitle("TYLD-script...");
  m_pScriptDlg->SetMainMsg(script);
  m_pScriptDlg->OpenDlg(true, this);
}

void CTYLDResultPreviewDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = CPoint(300, 200);
  Default();
}

void CTYLDResultPreviewDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

void CTYLDResultPreviewDlg::OnSizeWorking(int cx, int cy) {
  // Size messages can arrive while the dialog is being created, before the controls are attached.
  if (m_btnClose.GetSafeHwnd() == nullptr || m_ctrlGrid.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx >= 0) client.right = cx;
  if (cy >= 0) client.bottom = cy;
  auto size = [](CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    return CSize(r.Width(), r.Height());
  };
  // Controls keep their present sizes, apart from the grid and the status box's width, so these
  // are read before anything moves.
  const CSize help = size(m_btnHelp), script = size(m_btnScript), close = size(m_btnClose);
  const CSize label = size(m_ctrlLabel), icon = size(m_ctrlStatusIcon), status = size(m_ctrlStatus);
  CWindowsMoving moving;
  const int bottom = client.bottom - 10;
  const int buttonTop = bottom - close.cy;
  moving.Add(&m_btnHelp, CRect(5, bottom - help.cy, 5 + help.cx, bottom));
  moving.Add(&m_btnClose, CRect(client.right - 5 - close.cx, buttonTop, client.right - 5, bottom));
  // Centre of the gap between Help and Close, not of the window. With a width of 500 and both 80
  // wide it is (85 + 415) / 2 = 250, so a script button 80 wide runs from 210 to 290.
  const int mid = (5 + help.cx + client.right - 5 - close.cx) / 2;
  moving.Add(&m_btnScript, CRect(mid - script.cx / 2, bottom - script.cy, mid - script.cx / 2 + script.cx, bottom));
  const int statusBottom = buttonTop - 5;
  const int statusTop = statusBottom - status.cy;
  moving.Add(&m_ctrlStatus, CRect(5, statusTop, std::max<int>(6, client.right - 5), statusBottom));
  const int lineHeight = std::max<int>(label.cy, icon.cy);
  const int labelTop = statusTop - 2 - lineHeight;
  moving.Add(&m_ctrlLabel, CRect(5, labelTop, 5 + label.cx, labelTop + label.cy));
  moving.Add(&m_ctrlStatusIcon, CRect(5 + label.cx + 3, labelTop, 5 + label.cx + 3 + icon.cx, labelTop + icon.cy));
  // The lower bound of 6 keeps the right and bottom edges past the left and top ones at 5, however
  // small the window gets.
  moving.Add(&m_ctrlGrid, CRect(5, 5, std::max<int>(6, client.right - 5), std::max<int>(6, labelTop - 3)));
  if (m_sizeBox.GetSafeHwnd() != nullptr) {
    const CSize grip = CSizeBox::GetDefaultSize();
    moving.Add(&m_sizeBox, CRect(client.right - grip.cx, client.bottom - grip.cy, client.right, client.bottom));
  }
  moving.Move();
}
