#include "mfc/standard/HelperDlgs/DetailsMsgDlg.h"

#include <algorithm>

#include "mfc/standard/MsgBox.h"

namespace {

const AfxDlgItem kItems[] = {
    {"BUTTON", "Button0", 27411, 5, 91, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"BUTTON", "Button1", 27409, 59, 91, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"BUTTON", "Button2", 27410, 113, 91, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"BUTTON", "&Details", 27400, 167, 91, 50, 14, BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_VISIBLE | WS_TABSTOP, 0},
    {"STATIC", "", 27404, 5, 5, 20, 20, SS_ICON | WS_VISIBLE, 0},
    {"STATIC", "Static", 27405, 40, 5, 98, 32, WS_VISIBLE, 0},
    {"RICHEDIT", "", 27401, 5, 45, 212, 37, WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_MULTILINE | WS_VISIBLE, 0},
};
const AfxDlgTemplate kTemplate = {"Caption", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 0, 222, 110,
                                  "MS Sans Serif", 8, kItems, 7};
const AfxDlgTemplate kEmpty = {nullptr, WS_CHILD, WS_EX_CONTROLPARENT, 0, 0, 186, 95, "MS Sans Serif", 8, nullptr, 0};
const AfxResource kRes1(GetStandardInstance(), RT_DIALOG, 27404, &kTemplate);
const AfxResource kRes2(GetStandardInstance(), RT_DIALOG, 27400, &kEmpty);

struct Answer {
  const char* caption;
  int result;
};
struct ButtonSet {
  Answer answers[3];
  int enter, escape;
};
const ButtonSet kSets[6] = {
    {{{"&OK", IDOK}, {nullptr, IDCANCEL}, {nullptr, -1}}, 0, 1},
    {{{"&OK", IDOK}, {"&Cancel", IDCANCEL}, {nullptr, -1}}, 0, 1},
    {{{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}, 1, -1},
    {{{"&Yes", IDYES}, {"&No", IDNO}, {"&Cancel", IDCANCEL}}, 0, 2},
    {{{"&Yes", IDYES}, {"&No", IDNO}, {nullptr, -1}}, 0, -1},
    {{{"&Retry", IDRETRY}, {"&Cancel", IDCANCEL}, {nullptr, -1}}, 0, 1},
};

HICON IconOf(UINT type) {
  if ((type & 0x30) == 0x30) return AfxLoadSysIcon(IDI_WARNING);
  if (type & 0x40) return AfxLoadSysIcon(IDI_INFORMATION);
  if (type & 0x20) return AfxLoadSysIcon(IDI_QUESTION);
  return AfxLoadSysIcon(IDI_ERROR);
}

CRect ChildRect(CWnd& parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  parent.ScreenToClient(&r);
  return r;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDetailsMsgDlg, CDialog)
  ON_BN_CLICKED(27400, OnBtDetails)
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_BN_CLICKED(27411, OnButtonMsgbox0)
  ON_BN_CLICKED(27409, OnButtonMsgbox1)
  ON_BN_CLICKED(27410, OnButtonMsgbox2)
END_MESSAGE_MAP()

CDetailsMsgDlg::CDetailsMsgDlg(const char* message, const char* details, const char* caption, UINT type,
                               CWnd* parent)
    : CDialog(27404, parent), m_strDetails(details), m_strMsg(message), m_strCaption(caption), m_nType(type) {
  m_results.SetSize(3);
  for (int i = 0; i < 3; ++i) m_results[i] = static_cast<UINT>(-1);
  m_strDetails.Replace("\n", "\r\n");
  m_strDetails.Replace("\r\r", "\r");
  if (m_strCaption.IsEmpty()) m_strCaption = "Error";
  m_hIcon = IconOf(type);
}

int CDetailsMsgDlg::GetButtonCount() const {
  switch (m_nType & 0x0F) {
    case 0: return 1;
    case 2: case 3: return 3;
    case 1: case 4: case 5: return 2;
    default: ST_INTERNAL_ERROR("HelperDlgs/detailsmsgbox"); return 2;
  }
}

void CDetailsMsgDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 27401, m_ctrlDetails);
  DDX_Control(dx, 27404, m_ctrlIcon);
  DDX_Control(dx, 27405, m_ctrlMsg);
  DDX_Control(dx, 27400, m_btnDetails);
  DDX_Text(dx, 27405, m_strMsg);
}

CSize CDetailsMsgDlg::CalcCtrlMsgSize(CWnd& control) {
  CSize t = AfxGetTextExtent("T");
  int limit = GetSystemMetrics(SM_CXFULLSCREEN) * 2 / 3;
  int width = 20 * t.cx, lines = 1;
  auto* edit = dynamic_cast<CRichEditCtrl*>(&control);
  CString text = edit ? edit->GetText() : control.GetWindowText();
  int start = 0;
  for (;;) {
    int end = text.Find('\n', start);
    CString line = text.Mid(start, (end < 0 ? text.GetLength() : end) - start);
    line.Remove('\r');
    int w = AfxGetTextExtent(line).cx;
    for (int rest = w; rest > limit; rest -= limit) ++lines;
    width = std::max(width, std::min(w, limit));
    if (end < 0) break;
    ++lines;
    start = end + 1;
  }
  CSize frame = control.GetFrameExtra();
  return CSize(width + frame.cx, (lines + 1) * t.cy + frame.cy);
}

BOOL CDetailsMsgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_strCaption);
  m_ctrlIcon.SetIcon(m_hIcon);
  m_ctrlDetails.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  m_ctrlDetails.SetText(m_strDetails);
  if (!m_sizeBox.Create(WS_VISIBLE, this, 32000)) {
    ST_INTERNAL_ERROR("HelperDlgs/detailsmsgbox");
    EndDialog(IDCANCEL);
    return TRUE;
  }
  ModifyStyleEx(0, WS_EX_DLGMODALFRAME);
  const UINT ids[3] = {27411, 27409, 27410};
  UINT set = m_nType & 0x0F;
  if (set > 5) ST_INTERNAL_ERROR("HelperDlgs/detailsmsgbox");
  for (int i = 0; i < 3; ++i) {
    m_btn[i].SubclassDlgItem(ids[i], this);
    if (set > 5) continue;
    const Answer& a = kSets[set].answers[i];
    m_results[i] = static_cast<UINT>(a.result);
    if (a.caption != nullptr) m_btn[i].SetWindowText(a.caption);
    else m_btn[i].ShowWindow(SW_HIDE);
  }
  if (set <= 5) m_nEnter = kSets[set].enter, m_nEscape = kSets[set].escape;

  CRect icon = ChildRect(*this, m_ctrlIcon);
  m_mx = icon.left, m_my = icon.top;
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  m_szFrameExtra = CSize(window.Width() - client.Width(), window.Height() - client.Height());

  CSize msgSize = CalcCtrlMsgSize(m_ctrlMsg);
  CSize detailsSize = CalcCtrlMsgSize(m_ctrlDetails);
  detailsSize.cy = std::max<LONG>(42, std::min<LONG>(detailsSize.cy, GetSystemMetrics(SM_CYFULLSCREEN) / 2));
  CRect msg = ChildRect(*this, m_ctrlMsg);
  msg.right = msg.left + msgSize.cx, msg.bottom = msg.top + msgSize.cy;
  m_ctrlMsg.MoveWindow(msg, TRUE);

  CRect button = ChildRect(*this, m_btn[0]);
  int pitch = button.Width() + m_mx;
  int folded = std::max<int>((GetButtonCount() + 1) * pitch + m_mx, msg.right);
  m_szFolded.cx = m_mx + folded;
  int detailsTop = std::max(icon.bottom, msg.bottom) + m_my;
  CRect details = ChildRect(*this, m_ctrlDetails);
  // Below the lower of icon and message, where the layout puts it, so it
  // gets its whole computed height when unfolded.
  details = CRect(details.left, detailsTop, msg.right, detailsTop + detailsSize.cy);
  m_ctrlDetails.MoveWindow(details, TRUE);
  m_szFolded.cy = detailsTop + button.Height() + m_my;
  m_szUnfolded.cx = m_mx + std::max<int>(folded, details.right);
  m_szUnfolded.cy = details.bottom + 2 * m_my + button.Height();
  m_szMinTrack = CSize(m_szUnfolded.cx, std::min<LONG>(m_szUnfolded.cy, m_szFolded.cy + 4 * button.Height()));

  OnBtDetails();
  if (m_nEscape == -1) ModifyStyle(WS_SYSMENU, 0);
  return TRUE;
}

void CDetailsMsgDlg::OnBtDetails() {
  bool ticked = m_btnDetails.GetCheck() == BST_CHECKED;
  // The frame first: the client keeps the planned size under either frame.
  if (ticked) ModifyStyle(0, WS_THICKFRAME);
  else ModifyStyle(WS_THICKFRAME, 0);
  CSize extra = GetFrameExtra();
  CSize size = ticked ? m_szUnfolded : m_szFolded;
  CRect rect;
  GetWindowRect(&rect);
  rect.right = rect.left + size.cx + extra.cx;
  rect.bottom = rect.top + size.cy + extra.cy;
  AlignWndToScreen(rect, 0);
  m_ctrlDetails.ShowWindow(ticked ? SW_SHOW : SW_HIDE);
  m_sizeBox.ShowWindow(ticked ? SW_SHOW : SW_HIDE);
  MoveWindow(rect, TRUE);
}

void CDetailsMsgDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (m_btnDetails.GetSafeHwnd() != nullptr && m_btnDetails.GetCheck() == BST_CHECKED)
    info->ptMinTrackSize = CPoint(m_szMinTrack.cx, m_szMinTrack.cy);
  Default();
}

void CDetailsMsgDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

void CDetailsMsgDlg::OnSizeWorking(int cx, int cy) {
  if (m_btn[0].GetSafeHwnd() == nullptr || m_sizeBox.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx >= 0) client.right = cx;
  if (cy >= 0) client.bottom = cy;
  CWindowsMoving moving;
  CSize grip = CSizeBox::GetDefaultSize();
  moving.Add(&m_sizeBox, CRect(client.right - grip.cx, client.bottom - grip.cy, client.right, client.bottom));
  CRect toggle = ChildRect(*this, m_btnDetails);
  CRect t(client.right - m_mx - toggle.Width(), client.bottom - m_my - toggle.Height(), client.right - m_mx,
          client.bottom - m_my);
  moving.Add(&m_btnDetails, t);
  CRect button = ChildRect(*this, m_btn[0]);
  int pitch = button.Width() + m_mx;
  int total = GetButtonCount() * pitch - m_mx;
  int x = (client.Width() - 2 * m_mx - total) / 2;
  if (x + total > t.left - m_mx) x = t.left - m_mx - total;
  int top = client.bottom - m_my - button.Height();
  for (CButton& b : m_btn) {
    moving.Add(&b, CRect(x, top, x + button.Width(), top + button.Height()));
    x += button.Width() + m_mx;
  }
  CRect icon = ChildRect(*this, m_ctrlIcon), msg = ChildRect(*this, m_ctrlMsg);
  moving.Add(&m_ctrlDetails, CRect(m_mx, std::max(icon.bottom, msg.bottom) + m_my, client.right - m_mx, top - m_my));
  moving.Move();
}

void CDetailsMsgDlg::OnOK() {
  if (m_nEnter != -1) EndDialog(static_cast<int>(m_results.GetAt(m_nEnter)));
}

void CDetailsMsgDlg::OnCancel() {
  if (m_nEscape != -1) EndDialog(static_cast<int>(m_results.GetAt(m_nEscape)));
}

int DetailsMsgBox(const char* message, const char* details, const char* caption, UINT type) {
  CDetailsMsgDlg dlg(message, details, caption, type, nullptr);
  return static_cast<int>(CMsgBoxOwner::DoModal(&dlg));
}
