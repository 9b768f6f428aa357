#include "mfc/standard/HelperDlgs/StringPreviewDlg.h"

#include <algorithm>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/WndPlace.h"

namespace {
constexpr DWORD kEditStyle = ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                             WS_TABSTOP | WS_VISIBLE;
const AfxDlgItem kStringPreviewDlgItems[] = {
    {"BUTTON", "Close", IDOK, 273, 149, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"RICHEDIT", "", 27407, 3, 3, 320, 142, kEditStyle, 0},
    {"BUTTON", "&Help", IDHELP, 3, 149, 50, 14, WS_TABSTOP | WS_VISIBLE, 0},
};
const AfxDlgTemplate kStringPreviewDlgTemplate = {"Preview", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_CONTEXTHELP,
                                  0, 0, 326, 166, "MS Sans Serif", 8, kStringPreviewDlgItems, 3};
const AfxResource kRes(GetStandardInstance(), RT_DIALOG, 27403, &kStringPreviewDlgTemplate);
}  // namespace

BEGIN_MESSAGE_MAP(CStringPreviewDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CString CStringPreviewDlg::GetPlacementPath() const {
  return (m_strRegistry.IsEmpty() ? stu_GetPlacementRegistryPath() : m_strRegistry) + "\\CStringPreviewDlg";
}

bool CStringPreviewDlg::OpenDlg(bool show, CWnd* parent) {
  // A window still open is shown again rather than made twice.
  if (GetSafeHwnd() == nullptr && !Create(27403, parent)) {
    ST_INTERNAL_ERROR("HelperDlgs/StringPreviewDlg");
    return false;
  }
  ShowWindow(show ? SW_SHOWNORMAL : SW_HIDE);
  return true;
}

bool CStringPreviewDlg::CloseDlg() {
  if (GetSafeHwnd() == nullptr) return false;
  SendMessage(WM_CLOSE);
  return true;
}

bool CStringPreviewDlg::Apply(bool title) {
  if (GetSafeHwnd() == nullptr) return true;
  if (title) {
    SetWindowText(m_strTitle);
    return true;
  }
  if (m_ctrlPreview.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("HelperDlgs/StringPreviewDlg");
    return true;
  }
  m_ctrlPreview.SetText(m_strMainMsg);
  return true;
}

bool CStringPreviewDlg::SetTitle(const CString& text) {
  m_strTitle = text;
  return Apply(true);
}

bool CStringPreviewDlg::SetMainMsg(const CString& text) {
  m_strMainMsg = text;
  return Apply(false);
}

bool CStringPreviewDlg::SetPreviewFont(CFont* font) {
  m_pFont = font;
  if (GetSafeHwnd() != nullptr && m_ctrlPreview.GetSafeHwnd() != nullptr && font != nullptr &&
      font->GetSafeHandle() != nullptr) {
    m_ctrlPreview.SetFont(font, TRUE);
    Apply(false);
  }
  return true;
}

void CStringPreviewDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDHELP, m_btnHelp);
  DDX_Control(dx, IDOK, m_btnClose);
  DDX_Control(dx, 27407, m_ctrlPreview);
}

BOOL CStringPreviewDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  SetIcon(LoadIcon(GetStandardInstance(), 27400), TRUE);
  if (m_pFont != nullptr && m_pFont->GetSafeHandle() != nullptr) m_ctrlPreview.SetFont(m_pFont, TRUE);
  if (!m_sizeBox.Create(WS_VISIBLE, this, 32000)) {
    ST_INTERNAL_ERROR("HelperDlgs/StringPreviewDlg");
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ctrlPreview.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  Apply(true);
  Apply(false);
  RestorePlacement(*this, GetPlacementPath(), 1);
  OnSizeWorking(-1, -1);
  return TRUE;
}

bool CStringPreviewDlg::StoreInfoToRegistry() {
  if (GetSafeHwnd() == nullptr) return false;
  CRect rect;
  GetWindowRect(&rect);
  return IORectWndFromRegistry(GetPlacementPath(), rect, ioSave);
}

// A modeless window that is closed ends (its placement stored first).
void CStringPreviewDlg::OnOK() {
  StoreInfoToRegistry();
  DestroyWindow();
}

void CStringPreviewDlg::OnCancel() {
  StoreInfoToRegistry();
  DestroyWindow();
}

void CStringPreviewDlg::OnClose() {
  StoreInfoToRegistry();
  Default();
}

void CStringPreviewDlg::OnDestroy() {
  StoreInfoToRegistry();
  Default();
}

void CStringPreviewDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = CPoint(200, 200);
  Default();
}

void CStringPreviewDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

void CStringPreviewDlg::OnSizeWorking(int cx, int cy) {
  if (m_btnClose.GetSafeHwnd() == nullptr || m_ctrlPreview.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx >= 0) client.right = cx;
  if (cy >= 0) client.bottom = cy;
  auto at = [&](CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
  };
  CRect edit = at(m_ctrlPreview), close = at(m_btnClose), help = at(m_btnHelp);
  int m = edit.left, top = edit.top;
  CWindowsMoving moving;
  int bottom = client.bottom - 10;
  CRect h(help.left, bottom - help.Height(), help.left + help.Width(), bottom);
  CRect c(client.right - m - close.Width(), bottom - close.Height(), client.right - m, bottom);
  moving.Add(&m_btnHelp, h);
  moving.Add(&m_btnClose, c);
  CRect e(edit.left, top, std::max<LONG>(edit.left + m, client.right - m), 0);
  e.bottom = std::max<LONG>(top + top, c.top - top);
  moving.Add(&m_ctrlPreview, e);
  if (m_sizeBox.GetSafeHwnd() != nullptr) {
    CSize grip = CSizeBox::GetDefaultSize();
    moving.Add(&m_sizeBox, CRect(client.right - grip.cx, client.bottom - grip.cy, client.right, client.bottom));
  }
  moving.Move();
}
