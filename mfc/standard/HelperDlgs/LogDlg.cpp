#include "mfc/standard/HelperDlgs/LogDlg.h"

#include <algorithm>
#include <cstring>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/WndPlace.h"

namespace {

constexpr DWORD kLogEditStyle = ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL |
                                ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE;
const AfxDlgItem kLogItems[] = {
    {"BUTTON", "Close", IDOK, 269, 145, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"RICHEDIT", "", 27407, 7, 7, 312, 134, kLogEditStyle, 0},
    {"BUTTON", "&Help", IDHELP, 7, 145, 50, 14, WS_TABSTOP | WS_VISIBLE, 0},
};
const AfxDlgTemplate kLogTemplate = {"Log", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_CONTEXTHELP,
                                     0, 0, 326, 166, "MS Sans Serif", 8, kLogItems, 3};
const AfxDlgItem kRunningItems[] = {
    {"RICHEDIT", "", 27402, 0, 0, 185, 94, kLogEditStyle | ES_NOHIDESEL, 0},
};
const AfxDlgTemplate kRunningTemplate = {nullptr, WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 0, 0, 186, 95,
                                         "MS Sans Serif", 8, kRunningItems, 1};
const char kLogIcon[] = "L";
const AfxResource kLogDlgRes1(GetStandardInstance(), RT_DIALOG, 27401, &kLogTemplate);
const AfxResource kLogDlgRes2(GetStandardInstance(), RT_DIALOG, 27402, &kRunningTemplate);
const AfxResource kRes3(GetStandardInstance(), RT_ICON, 27400, kLogIcon);

}  // namespace

// --- CLogDlg --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLogDlg, CDlgWithHelp)
  ON_WM_SIZE()
END_MESSAGE_MAP()

bool CLogDlg::OpenDlg(bool show, CWnd* parent) {
  if (!Create(27401, parent)) {
    ST_INTERNAL_ERROR("HelperDlgs/LogDlg");
    return false;
  }
  ShowWindow(show ? SW_SHOWNORMAL : SW_HIDE);
  return true;
}

bool CLogDlg::CloseDlg() {
  if (GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("HelperDlgs/LogDlg");
    return false;
  }
  SendMessage(WM_CLOSE);
  DestroyWindow();
  return true;
}

bool CLogDlg::SetTitle(const CString& text) {
  m_strTitle = text;
  if (GetSafeHwnd() != nullptr) SetWindowText(text);
  return true;
}

bool CLogDlg::SetMainMsg(const CString& text) {
  m_strMainMsg = text;
  if (m_ctrlLog.GetSafeHwnd() != nullptr) m_ctrlLog.SetText(text);
  return true;
}

BOOL CLogDlg::DestroyWindow() {
  if (GetSafeHwnd() == nullptr) return FALSE;
  CRect rect;
  GetWindowRect(&rect);
  IORectWndFromRegistry(PlacementPath(), rect, ioSave);
  return CDialog::DestroyWindow();
}

void CLogDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_btnClose);
  DDX_Control(dx, 27407, m_ctrlLog);
}

BOOL CLogDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  SetIcon(LoadIcon(GetStandardInstance(), 27400), TRUE);
  if (!m_sizeBox.Create(WS_VISIBLE, this, 32000)) {
    ST_INTERNAL_ERROR("HelperDlgs/LogDlg");
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ctrlLog.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  SetTitle(m_strTitle);
  SetMainMsg(m_strMainMsg);
  RestorePlacement(*this, PlacementPath(), 1);
  OnSizeWorking(-1, -1);
  return TRUE;
}

void CLogDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

void CLogDlg::OnSizeWorking(int cx, int cy) {
  if (m_btnClose.GetSafeHwnd() == nullptr || m_ctrlLog.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx >= 0) client.right = cx;
  if (cy >= 0) client.bottom = cy;
  CWindowsMoving moving;
  if (m_sizeBox.GetSafeHwnd() != nullptr) {
    CSize grip = CSizeBox::GetDefaultSize();
    moving.Add(&m_sizeBox, CRect(client.right - grip.cx, client.bottom - grip.cy, client.right, client.bottom));
  }
  CRect close;
  m_btnClose.GetWindowRect(&close);
  ScreenToClient(&close);
  int w = close.Width(), h = close.Height();
  close = CRect((client.Width() - w) / 2, client.bottom - 3 - h, 0, 0);
  close.right = close.left + w, close.bottom = close.top + h;
  moving.Add(&m_btnClose, close);
  CRect log(3, 3, std::max<LONG>(6, client.right - 3), 0);
  log.bottom = std::max<LONG>(6, close.top - 3);
  moving.Add(&m_ctrlLog, log);
  moving.Move();
}

CString CLogDlg::PlacementPath() { return stu_GetPlacementRegistryPath() + "\\CLogDlg"; }

// --- CRunningLogDlg ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRunningLogDlg, CDialog)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CRunningLogDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 27402, m_ctrlLog);
}

BOOL CRunningLogDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_ctrlLog.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("HelperDlgs/RunningLogDlg");
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ctrlLog.SetOptions(ECOOP_OR, ECO_AUTOWORDSELECTION | ECO_AUTOVSCROLL | ECO_AUTOHSCROLL | ECO_NOHIDESEL | ECO_SAVESEL);
  m_ctrlLog.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

void CRunningLogDlg::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_ctrlLog.GetSafeHwnd() != nullptr) m_ctrlLog.MoveWindow(0, 0, cx, cy, TRUE);
}

bool CRunningLogDlg::HasLog() {
  if (m_ctrlLog.GetSafeHwnd() != nullptr) return true;
  ST_INTERNAL_ERROR("HelperDlgs/RunningLogDlg");
  return false;
}

UINT CRunningLogDlg::PauseScrolling() {
  if (!m_bScrolled) return 0;
  UINT paused = m_ctrlLog.GetOptions() & (ECO_AUTOVSCROLL | ECO_AUTOHSCROLL);
  m_ctrlLog.SetOptions(ECOOP_AND, ~(ECO_AUTOVSCROLL | ECO_AUTOHSCROLL));
  return paused;
}

void CRunningLogDlg::ResumeScrolling(UINT paused) {
  if (paused != 0) m_ctrlLog.SetOptions(ECOOP_OR, paused);
  if (m_ctrlLog.GetFirstVisibleLine() > 0) m_bScrolled = true;
}

bool CRunningLogDlg::AddString(const char* text) {
  if (!HasLog()) return false;
  CRichEditCtrl& log = m_ctrlLog;
  UINT paused = PauseScrolling();
  long selStart, selEnd;
  log.GetSel(selStart, selEnd);
  bool follow = log.LineFromChar(static_cast<int>(selStart)) == log.GetLineCount() - 1;
  auto put = [&](int insert, const char* from, size_t count) {
    log.SetSel(insert == -1 ? log.GetTextLength() : insert, -1);
    log.ReplaceSel(std::string(from, count).c_str(), FALSE);
  };
  int insert = m_nPendingInsert;
  m_nPendingInsert = -1;
  size_t n = text ? strlen(text) : 0;
  size_t pieceStart = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\n' && m_bLastCR) insert = -1;
    if (c == '\r' || c == '\b') {
      if (!m_bLastCR) put(insert, text + pieceStart, i - pieceStart);
      int lastLine = log.LineIndex(log.GetLineCount() - 1);
      if (c == '\r') insert = lastLine;
      else insert = std::max(insert == -1 ? log.GetTextLength() - 1 : insert - 1, lastLine);
      pieceStart = i + 1;
    }
    m_bLastCR = c == '\r';
  }
  if (pieceStart == n && m_bLastCR && n > 0) m_nPendingInsert = insert;  // keep the line until text comes
  else put(insert, text + pieceStart, n - pieceStart);
  if (follow) {
    log.ScrollToEnd();
    log.SetSel(-1, -1);
  } else {
    log.SetSel(selStart, selEnd);
  }
  ResumeScrolling(paused);
  return true;
}

bool CRunningLogDlg::ReplaceLines(int first, int last, const char* text) {
  if (first == -1 && last == -1) return AddString(text);
  if (!HasLog()) return false;
  CRichEditCtrl& log = m_ctrlLog;
  UINT paused = PauseScrolling();
  long selStart, selEnd;
  log.GetSel(selStart, selEnd);
  int start = first == -1 ? 0 : std::max(0, log.LineIndex(first));
  int end = last == -1 ? start : log.LineIndex(last);
  if (end < start) end = last >= log.GetLineCount() ? log.GetTextLength() : start;
  log.SetSel(start, end);
  log.ReplaceSel(text, FALSE);
  long caret, unused;
  log.GetSel(caret, unused);
  int shift = static_cast<int>(caret) - end;
  long a = IntFromPos(CorrectPosition(PosFromInt(static_cast<int>(selStart)), start, shift));
  long b = IntFromPos(CorrectPosition(PosFromInt(static_cast<int>(selEnd)), start, shift));
  log.SetSel(a, b);
  ResumeScrolling(paused);
  return true;
}

bool CRunningLogDlg::Reset() {
  if (HasLog()) m_ctrlLog.SetText("");
  m_bLastCR = m_bScrolled = false;
  m_nPendingInsert = -1;
  return true;
}

POSITION CRunningLogDlg::GetLinePosition(int line) {
  return HasLog() ? PosFromInt(m_ctrlLog.LineIndex(line)) : PosFromInt(-1);
}

int CRunningLogDlg::GetLineNumber(POSITION position) {
  if (IntFromPos(position) == -1 || !HasLog()) return -1;
  return m_ctrlLog.LineFromChar(IntFromPos(position));
}

bool CRunningLogDlg::GetCurrentPosition(POSITION& position) {
  if (!HasLog()) return false;
  position = PosFromInt(m_ctrlLog.GetTextLength());
  return true;
}

bool CRunningLogDlg::SetCurrentPosition(POSITION position) {
  if (!HasLog()) return false;
  int pos = IntFromPos(position);
  if (pos == -1) {
    m_ctrlLog.SetSel(-1, -1);
    return true;
  }
  int line = m_ctrlLog.LineFromChar(pos);
  int start = m_ctrlLog.LineIndex(line);
  m_ctrlLog.SetSel(start, start + m_ctrlLog.LineLength(line));
  while (line < m_ctrlLog.GetFirstVisibleLine()) m_ctrlLog.LineScroll(-1);
  return true;
}

bool CRunningLogDlg::Store(CFile* file) {
  if (!HasLog() || file == nullptr) return false;
  constexpr int kPiece = 4096;
  try {
    for (int at = 0; at < m_ctrlLog.GetTextLength(); at += kPiece) {
      CString piece = ReplaceNToNR(m_ctrlLog.GetTextRange(at, at + kPiece));
      file->Write(piece.GetString(), static_cast<UINT>(piece.GetLength()));
    }
  } catch (CFileException* e) {
    e->Delete();
    return false;
  }
  return true;
}

POSITION CRunningLogDlg::CorrectPosition(POSITION position, int start, int delta) {
  int pos = IntFromPos(position);
  if (pos <= start) return position;
  if (delta > 0) return PosFromInt(pos + delta);
  if (pos < start - delta) return PosFromInt(start);
  return PosFromInt(pos + delta);
}
