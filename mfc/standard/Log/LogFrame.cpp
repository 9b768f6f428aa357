#include "mfc/standard/Log/LogFrame.h"

#include "mfc/standard/MsgBox.h"

IMPLEMENT_DYNCREATE(CLogFrame, CMiniFrameWndEx)
IMPLEMENT_DYNCREATE(CLogFrame1, CMiniFrameWnd)

CLogFrame* CLog::m_pInstance = nullptr;

namespace {

constexpr DWORD kFrameStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | MFS_SYNCACTIVE;
static_assert(kFrameStyle == 0x02CC0100);

// The close box hides a visible frame and shows a hidden one.
void ToggleShown(CWnd& frame) { frame.ShowWindow(frame.IsWindowVisible() ? SW_HIDE : SW_SHOW); }

CString NumberText(int number) {
  CString s;
  s.Format("%i", number);
  return s;
}

}  // namespace

// --- CLogFrame ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLogFrame, CMiniFrameWndEx)
  ON_WM_SIZE()
  ON_WM_CREATE()
  ON_WM_CONTEXTMENU()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

bool CLogFrame::CreateFrame(CWnd* parent) {
  const char* cls = AfxRegisterWndClass(0);
  return CreateEx(0, cls, "CLogFrame", kFrameStyle, CRect(0, 0, 200, 200), parent, 0) != FALSE;
}

int CLogFrame::OnCreate(CREATESTRUCT* cs) {
  if (CMiniFrameWndEx::OnCreate(cs) == -1) return -1;
  m_pPage = std::make_unique<CRunningLogDlg>();
  if (!m_pPage->CreateDlg(this)) {
    ST_INTERNAL_ERROR("Log/LogFrame");
    m_pPage.reset();
    return -1;
  }
  m_pPage->ShowWindow(SW_SHOW);
  return 0;
}

void CLogFrame::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_pPage && m_pPage->GetSafeHwnd() != nullptr) m_pPage->MoveWindow(0, 0, cx, cy, TRUE);
}

void CLogFrame::OnClose() { ToggleShown(*this); }

BOOL CLogFrame::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  return CMiniFrameWndEx::OnCmdMsg(id, code, extra, handlerInfo);
}

bool CLogFrame::AddStr(const char* text, const char*) { return Add(text); }
bool CLogFrame::AddStr(const char* text, int) { return Add(text); }

bool CLogFrame::Add(const char* text) {
  bool ok = false;
  // Output of workers arrives here; the page belongs to the GUI thread.
  AfxCallOnGuiThread([&] {
    if (!m_pPage || m_pPage->GetSafeHwnd() == nullptr) {
      ST_INTERNAL_ERROR("Log/LogFrame");
      return;
    }
    if (!m_pPage->AddString(text)) return;
    CRichEditCtrl& log = m_pPage->GetLogCtrl();
    if (log.GetLineCount() > 1000) {
      int cut = log.LineIndex(500);
      if (cut < 0) {
        ST_INTERNAL_ERROR("Log/LogFrame");
        return;
      }
      long selStart, selEnd;
      log.GetSel(selStart, selEnd);
      log.SetReadOnly(FALSE);
      log.SetSel(0, cut);
      log.ReplaceSel("", FALSE);
      log.SetReadOnly(TRUE);
      log.SetSel(std::max<long>(0, selStart - cut), std::max<long>(0, selEnd - cut));
    }
    ok = true;
  });
  return ok;
}

bool CLogFrame::CloseFrame() {
  // The base close: the feedback when one is set, else the frame ends.
  CMiniFrameWndEx::OnClose();
  return true;
}

// --- CLogFrame1 --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLogFrame1, CMiniFrameWnd)
  ON_WM_SIZE()
  ON_WM_CREATE()
  ON_WM_CONTEXTMENU()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

bool CLogFrame1::CreateFrame(CWnd* parent) {
  const char* cls = AfxRegisterWndClass(0);
  return CreateEx(WS_EX_TOPMOST, cls, "CLogFrame1", kFrameStyle, CRect(0, 0, 200, 200), parent, 0) != FALSE;
}

int CLogFrame1::OnCreate(CREATESTRUCT* cs) {
  if (CMiniFrameWnd::OnCreate(cs) == -1) return -1;
  m_pField = std::make_unique<CRichEditCtrl>();
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                ES_MULTILINE;
  if (!m_pField->CreateEx(WS_EX_STATICEDGE, "RICHEDIT", "", style, CRect(0, 0, 10, 10), this, 32000)) {
    m_pField.reset();
    return -1;
  }
  m_pField->SetReadOnly(TRUE);
  m_pField->SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  return 0;
}

void CLogFrame1::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_pField && m_pField->GetSafeHwnd() != nullptr) m_pField->MoveWindow(0, 0, cx, cy, TRUE);
  m_nVisibleLines = cy / 15;
}

void CLogFrame1::OnClose() { ToggleShown(*this); }

BOOL CLogFrame1::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  if (!m_pField || m_pField->GetSafeHwnd() == nullptr) return FALSE;
  if (!m_pField->OnCmdMsg(id, code, extra, handlerInfo)) return FALSE;
  return CMiniFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

bool CLogFrame1::AddStr(const char* text, const char*) { return Add(text); }
bool CLogFrame1::AddStr(const char* text, int) { return Add(text); }

bool CLogFrame1::Add(const char* text) {
  bool ok = false;
  AfxCallOnGuiThread([&] {
    if (!m_pField || m_pField->GetSafeHwnd() == nullptr) {
      ST_INTERNAL_ERROR("Log/LogFrame");
      return;
    }
    m_pField->SetSel(-1, -1);
    m_pField->ReplaceSel(text, FALSE);
    m_pField->LineScroll(m_pField->GetLineCount());
    m_pField->LineScroll(-(m_nVisibleLines - 1));
    ok = true;
  });
  return ok;
}

bool CLogFrame1::CloseFrame() {
  CMiniFrameWnd::OnClose();
  return true;
}

// --- CLog --------------------------------------------------------------------------

bool CLog::Create(bool create, const char*) {
  if (!create) return true;
  // A second Create replaces the window: the old one ends first.
  Destroy();
  auto* frame = static_cast<CLogFrame*>(RUNTIME_CLASS(CLogFrame)->CreateObject());
  // A frame whose creation fails has freed itself.
  if (!frame->CreateFrame(nullptr)) return false;
  m_pInstance = frame;
  return true;
}

bool CLog::Destroy() {
  if (m_pInstance == nullptr || m_pInstance->GetSafeHwnd() == nullptr) return false;
  CLogFrame* frame = m_pInstance;
  m_pInstance = nullptr;
  frame->CloseFrame();
  return true;
}

bool CLog::Show(bool show) {
  if (m_pInstance == nullptr || m_pInstance->GetSafeHwnd() == nullptr) return false;
  m_pInstance->ShowWindow(show ? SW_SHOW : SW_HIDE);
  return true;
}

bool CLog::AddStr(const char* text, const char* second) {
  // The instance belongs to the GUI thread: looked at there, not here.
  bool ok = false;
  AfxCallOnGuiThread([&] { ok = m_pInstance != nullptr && m_pInstance->AddStr(text, second); });
  return ok;
}

bool CLog::AddStr(const char* text, int number) { return AddStr(text, NumberText(number).GetString()); }
