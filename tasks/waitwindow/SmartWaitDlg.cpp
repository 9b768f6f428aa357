#include "tasks/waitwindow/SmartWaitDlg.h"

#include <cmath>
#include <iterator>

#include "platform/win/win32.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const AfxDlgItem kSmartWaitDlgItems[] = {
    {"BUTTON", "Keep", CSmartWaitDlg::kKeep, 3, 3, 33, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0},
    {"STATIC", "Static", CSmartWaitDlg::kLine, 49, 3, 19, 8, WS_CHILD | SS_CENTER, 0},
    {"RICHEDIT", "", CSmartWaitDlg::kList, 3, 16, 140, 31,
     kChild | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
         ES_NOHIDESEL,
     WS_EX_STATICEDGE},
    {"msctls_progress32", "Progress1", CSmartWaitDlg::kProgress, 3, 54, 65, 9, kChild | WS_BORDER, 0},
    {"BUTTON", "Cancel", CSmartWaitDlg::kCancel, 93, 49, 50, 14, kChild | WS_TABSTOP, 0},
    {"STATIC", "Status Bar", CSmartWaitDlg::kGrip, 92, 3, 34, 8, WS_CHILD, 0},
};
const AfxDlgTemplate kSmartWaitDlgTemplate = {
    "Wait Dialog", WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, 0, 0, 146, 66,
    "MS Sans Serif", 8, kSmartWaitDlgItems, static_cast<int>(std::size(kSmartWaitDlgItems))};
const AfxResource kRes(GetWaitwindowInstance(), RT_DIALOG, CSmartWaitDlg::IDD, &kSmartWaitDlgTemplate);

constexpr DWORD kDlgLockLimit = 1000;
const char kDlgUnit[] = "SmartWaitDlg";

// Holds the dialog's mutex for a scope; false (after the internal-error
// report) when it could not be had in time.
class CDlgLock {
 public:
  explicit CDlgLock(CMutex& m) : m_lock(&m) {
    if (!m_lock.Lock(kDlgLockLimit)) ST_INTERNAL_ERROR(kDlgUnit);
  }
  bool Held() const { return m_lock.IsLocked() != FALSE; }

 private:
  CSingleLock m_lock;
};

CString OneLine(const CString& text) {
  CString s = text;
  for (int i = 0; i < s.GetLength(); ++i) {
    char c = s[i];
    if (c == '\n' || c == '\r' || c == '\t') s.SetAt(i, ' ');
  }
  return s;
}

// Shown by its own style: a hidden dialog's children report themselves
// not visible.
bool Shows(const CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }

CRect ChildRect(CWnd* parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSmartWaitDlg, CDialog)
  ON_MESSAGE(kMsgList, OnListRequest)
  ON_MESSAGE(kMsgShow, OnShowRequest)
  ON_MESSAGE(kMsgHide, OnHideRequest)
  ON_MESSAGE(kMsgProgress, OnProgressRequest)
  ON_MESSAGE(kMsgApply, OnApplyRequest)
  ON_MESSAGE(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
  ON_WM_CLOSE()
  ON_WM_ACTIVATE()
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_BN_CLICKED(kKeep, OnKeepClicked)
  ON_BN_CLICKED(kCancel, OnCancelClicked)
  ON_UPDATE_COMMAND_UI(kCancel, OnUpdateCancel)
END_MESSAGE_MAP()

CSmartWaitDlg::CSmartWaitDlg() : CDialog(IDD, nullptr) {}

CSmartWaitDlg::~CSmartWaitDlg() = default;

int CSmartWaitDlg::ProgressToPosition(double fraction) {
  if (std::isnan(fraction) || fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  return static_cast<int>(fraction * 1000000.0);
}

bool CSmartWaitDlg::WaitReady(DWORD milliseconds) {
  std::unique_lock<std::mutex> g(m_readyLock);
  return m_readyCv.wait_for(g, std::chrono::milliseconds(milliseconds), [&] { return m_bReady; });
}

// --- requests (any thread) ---

bool CSmartWaitDlg::QueueMessage(const CString& text) {
  HWND h = m_hPosted.load();
  if (h == nullptr) return false;
  CDlgLock lock(m_mutex);
  if (!lock.Held()) return false;
  if (IsListMode()) m_strPending += text;
  else m_strPending = text;
  m_bPending = true;
  return PostMessageA(h, kMsgList, 1, 0) != FALSE;
}

bool CSmartWaitDlg::QueueClear() {
  HWND h = m_hPosted.load();
  if (h == nullptr) return false;
  CDlgLock lock(m_mutex);
  if (!lock.Held()) return false;
  m_strPending.Empty();
  m_bPending = false;
  return PostMessageA(h, kMsgList, 0, 0) != FALSE;
}

bool CSmartWaitDlg::QueryWindowRect(CRect& rect) {
  HWND h = m_hPosted.load();
  if (h == nullptr) return false;
  // The rectangle is the window's: read on its thread, before the lock
  // (a request handled there meanwhile may hold it).
  CRect now;
  bool read = false;
  AfxCallOnGuiThread([&] {
    if (CWnd::IsWindow(h)) GetWindowRect(&now), read = true;
  });
  CDlgLock lock(m_mutex);
  if (!lock.Held()) return false;
  if (read) m_rcWindow = now;
  rect = m_rcWindow;
  return true;
}

bool CSmartWaitDlg::QueueSettings(const CWaitwindowData& data) {
  HWND h = m_hPosted.load();
  if (h == nullptr) return false;
  {
    CDlgLock lock(m_mutex);
    if (!lock.Held()) return false;
    m_Data = data;
  }
  PostProgress(data.m_dProgress);
  return PostMessageA(h, kMsgApply, 0, 0) != FALSE;
}

bool CSmartWaitDlg::PostProgress(double fraction) {
  HWND h = m_hPosted.load();
  if (h == nullptr) return false;
  return PostMessageA(h, kMsgProgress, static_cast<WPARAM>(ProgressToPosition(fraction)), 0) != FALSE;
}

bool CSmartWaitDlg::RequestShow() {
  HWND h = m_hPosted.load();
  if (h == nullptr || m_bClosing.load()) return false;
  m_bShowAllowed = true;
  return PostMessageA(h, kMsgShow, 0, 0) != FALSE;
}

bool CSmartWaitDlg::RequestHide() {
  HWND h = m_hPosted.load();
  if (h == nullptr || m_bClosing.load()) return false;
  return PostMessageA(h, kMsgHide, 0, 0) != FALSE;
}

bool CSmartWaitDlg::RequestClose() {
  HWND h = m_hPosted.load();
  if (h == nullptr || m_bClosing.exchange(true)) return false;
  return PostMessageA(h, WM_CLOSE, 0, 0) != FALSE;
}

// --- the window's thread ---

BOOL CSmartWaitDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText("CSmartWaitDlg");
  m_btnKeep.SubclassDlgItem(kKeep, this);
  m_ctrlLine.SubclassDlgItem(kLine, this);
  m_ctrlList.SubclassDlgItem(kList, this);
  m_ctrlProgress.SubclassDlgItem(kProgress, this);
  m_btnCancel.SubclassDlgItem(kCancel, this);
  m_ctrlProgress.SetRange32(0, 1000000);
  m_ctrlList.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  m_rcKeep = ChildRect(this, m_btnKeep);
  m_rcList = ChildRect(this, m_ctrlList);
  m_rcProgress = ChildRect(this, m_ctrlProgress);
  m_rcCancel = ChildRect(this, m_btnCancel);
  if (CWnd* placeholder = GetDlgItem(kGrip)) placeholder->DestroyWindow();
  if (!m_ctrlGrip.Create(WS_CHILD | WS_VISIBLE, this, kGrip)) {
    ST_INTERNAL_ERROR(kDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_hPosted = m_hWnd;
  {
    std::lock_guard<std::mutex> g(m_readyLock);
    m_bReady = true;
  }
  m_readyCv.notify_all();
  return TRUE;
}

BOOL CSmartWaitDlg::PreTranslateMessage(MSG* msg) {
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP;
  if (key && (!m_bShown || msg->wParam == VK_ESCAPE)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CSmartWaitDlg::OnApplyRequest(WPARAM, LPARAM) {
  CDlgLock lock(m_mutex);
  if (!lock.Held()) return 0;
  if (!m_Data.m_strTitle.IsEmpty()) SetWindowText(m_Data.m_strTitle);
  const bool list = IsListMode();
  m_ctrlList.ShowWindow(list ? SW_SHOW : SW_HIDE);
  m_ctrlGrip.ShowWindow(list ? SW_SHOW : SW_HIDE);
  m_ctrlLine.ShowWindow(list ? SW_HIDE : SW_SHOW);
  if (list) ModifyStyle(DS_MODALFRAME, WS_THICKFRAME, SWP_FRAMECHANGED);
  else ModifyStyle(WS_THICKFRAME, DS_MODALFRAME, SWP_FRAMECHANGED);
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  CRect r;
  if (IsWindowVisible()) {
    GetWindowRect(&r);
  } else {
    r = m_Data.m_rcWindow.IsRectEmpty() ? m_rcWindow : m_Data.m_rcWindow;
  }
  AlignWndToScreen(r, 0);
  m_rcWindow = r;
  if (!r.IsRectEmpty()) MoveWindow(r);
  const bool keep = (m_Data.m_dwControls & CWaitwindowData::kKeep) != 0;
  m_bKeep = keep;
  m_btnKeep.SetCheck(m_Data.m_bKeepChecked != 0 ? BST_CHECKED : BST_UNCHECKED);
  m_btnKeep.ShowWindow(keep ? SW_SHOW : SW_HIDE);
  bool cancel = (m_Data.m_dwControls & CWaitwindowData::kCancel) != 0;
  if (cancel && m_Data.m_pCancelFeedBack == nullptr) {
    ST_INTERNAL_ERROR(kDlgUnit);
    cancel = false;
  }
  m_btnCancel.ShowWindow(cancel ? SW_SHOW : SW_HIDE);
  m_ctrlProgress.ShowWindow((m_Data.m_dwControls & CWaitwindowData::kProgress) != 0 ? SW_SHOW : SW_HIDE);
  Layout();
  return 0;
}

LRESULT CSmartWaitDlg::OnShowRequest(WPARAM, LPARAM) {
  if (m_bClosing.load()) return 0;
  ModifyStyle(WS_SYSMENU, 0);
  if (m_bShown) return 0;
  CDlgLock lock(m_mutex);
  if (!lock.Held()) return 0;
  SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetTimer(kTimer, kTimerPeriod, nullptr);
  m_bHideRequested = false;
  m_bShown = true;
  if (!m_rcWindow.IsRectEmpty()) MoveWindow(m_rcWindow);
  ShowWindow(SW_SHOWNA);
  Layout();
  return 0;
}

bool CSmartWaitDlg::MayHideNow() {
  if (!IsListMode()) return true;
  return m_btnKeep.GetCheck() != BST_CHECKED && CWnd::GetActiveWindow() != this;
}

LRESULT CSmartWaitDlg::OnHideRequest(WPARAM, LPARAM) {
  if (m_bClosing.load()) return 0;
  m_bHideRequested = true;
  if (MayHideNow()) HideWindow();
  else ModifyStyle(0, WS_SYSMENU);
  return 0;
}

void CSmartWaitDlg::HideWindow() {
  CDlgLock lock(m_mutex);
  if (!lock.Held()) return;
  KillTimer(kTimer);
  m_bShown = false;
  GetWindowRect(&m_rcWindow);
  // Parked off the screen: the next show moves it back.
  MoveWindow(CRect(-m_rcWindow.Width(), -m_rcWindow.Height(), 0, 0));
  ShowWindow(SW_HIDE);
}

LRESULT CSmartWaitDlg::OnProgressRequest(WPARAM wParam, LPARAM) {
  m_ctrlProgress.SetPos(static_cast<int>(wParam));
  return 0;
}

LRESULT CSmartWaitDlg::OnListRequest(WPARAM wParam, LPARAM) {
  CDlgLock lock(m_mutex);
  if (!lock.Held() || m_ctrlList.m_hWnd == nullptr) return 0;
  if (wParam == 0) {
    m_ctrlList.SetSel(0, -1);
    m_ctrlList.ReplaceSel("");
    m_ctrlLine.SetWindowText("");
    m_bListScrolled = false;
    return 0;
  }
  // Messages queued together were shown by the first of their requests.
  if (!m_bPending) return 0;
  m_bPending = false;
  if (!IsListMode()) {
    m_ctrlLine.SetWindowText(OneLine(m_strPending));
    m_strPending.Empty();
    return 0;
  }
  const UINT scroll = ECO_AUTOVSCROLL | ECO_AUTOHSCROLL;
  if (m_bListScrolled) m_ctrlList.SetOptions(ECOOP_AND, ~scroll);
  long start = 0, end = 0;
  m_ctrlList.GetSel(start, end);
  const bool atEnd = m_ctrlList.LineFromChar(end) >= m_ctrlList.GetLineCount() - 1;
  CString text = ReplaceNToNR(m_strPending) + "\r\n";
  // Our rich edit keeps each line break as one character, so the whole
  // length is where the text shown so far (ending with the last update's
  // break) ends: the new text goes there.
  m_ctrlList.SetSel(m_ctrlList.GetTextLength(), -1);
  m_ctrlList.ReplaceSel(text);
  if (atEnd) {
    m_ctrlList.ScrollToEnd();
    m_ctrlList.SetSel(-1, -1);
    m_ctrlList.SetSel(m_ctrlList.GetTextLength(), m_ctrlList.GetTextLength());
  } else {
    m_ctrlList.SetSel(start, end);
  }
  if (m_bListScrolled) m_ctrlList.SetOptions(ECOOP_OR, scroll);
  if (m_ctrlList.GetFirstVisibleLine() > 0) m_bListScrolled = true;
  m_strPending.Empty();
  return 0;
}

void CSmartWaitDlg::OnClose() {
  if (m_bClosing.load()) {
    m_hPosted = nullptr;
    KillTimer(kTimer);
    DestroyWindow();
    return;
  }
  HideWindow();
}

CWnd* CSmartWaitDlg::GetOwnerWindow() const { return CWnd::FromHandle(m_Data.m_hOwner); }

void CSmartWaitDlg::OnActivate(UINT state, CWnd*, BOOL) {
  if (state == WA_INACTIVE) {
    if (m_bShown && m_bHideRequested && m_btnKeep.GetCheck() != BST_CHECKED) HideWindow();
    return;
  }
  if (CWnd* owner = GetOwnerWindow()) {
    owner->SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void CSmartWaitDlg::UpdateZOrder() {
  CWnd* owner = GetOwnerWindow();
  if (owner == nullptr) return;
  CWnd* front = CWnd::GetActiveWindow();
  // Another program's window in front may cover it; else it stays on top.
  if (front != owner && front != this) {
    SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else {
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void CSmartWaitDlg::OnTimer(UINT_PTR id) {
  if (id != kTimer) return;
  UpdateDialogControls(this, FALSE);
  UpdateZOrder();
}

LRESULT CSmartWaitDlg::OnWindowPosChanging(WPARAM, LPARAM lParam) {
  auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
  if (pos != nullptr && !m_bShowAllowed.load()) pos->flags &= ~SWP_SHOWWINDOW;
  return 0;
}

void CSmartWaitDlg::OnSize(UINT, int, int) { Layout(); }

void CSmartWaitDlg::OnKeepClicked() { m_bKeep = m_btnKeep.GetCheck() == BST_CHECKED; }

void CSmartWaitDlg::OnCancelClicked() {
  if (m_Data.m_pCancelFeedBack == nullptr) {
    ST_INTERNAL_ERROR(kDlgUnit);
    return;
  }
  m_Data.m_pCancelFeedBack->OnCancel();
}

void CSmartWaitDlg::OnUpdateCancel(CCmdUI* cmd) { cmd->Enable(!m_bHideRequested); }

void CSmartWaitDlg::Layout() {
  if (m_hWnd == nullptr || m_ctrlGrip.m_hWnd == nullptr) return;
  CRect c;
  GetClientRect(&c);
  const bool cancel = Shows(m_btnCancel);
  const bool progress = Shows(m_ctrlProgress);
  const bool keep = Shows(m_btnKeep);
  CWindowsMoving moves;
  CRect rc;
  if (cancel) {
    const int w = m_rcCancel.Width(), h = m_rcCancel.Height();
    const int right = progress ? c.right - kMargin : c.left + (c.Width() + w) / 2;
    rc = CRect(right - w, c.bottom - kMargin - h, right, c.bottom - kMargin);
    moves.Add(&m_btnCancel, rc);
  }
  CRect rp;
  if (progress) {
    const int h = cancel ? rc.Height() : m_rcProgress.Height();
    const int right = cancel ? rc.left - 1 : c.right - kMargin;
    rp = CRect(c.left + kMargin, c.bottom - kMargin - h, right, c.bottom - kMargin);
    moves.Add(&m_ctrlProgress, rp);
  }
  CRect area(c.left, keep ? ChildRect(this, m_btnKeep).bottom + 2 : c.top, c.right, c.bottom);
  if (progress) area.bottom = rp.top - 2;
  else if (cancel) area.bottom = rc.top - 5;
  moves.Add(&m_ctrlList, area);
  moves.Add(&m_ctrlLine, area);
  const int gw = CSizeBox::GetDefaultWidth(), gh = CSizeBox::GetDefaultHeight();
  CRect rg(c.right - gw, c.bottom - gh, c.right, c.bottom);
  if (!cancel && !progress) rg.OffsetRect(-1, -1);
  moves.Add(&m_ctrlGrip, rg);
  moves.Move();
}
