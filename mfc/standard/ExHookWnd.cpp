#include "mfc/standard/ExHookWnd.h"

// Its run-time class names CWnd as the base, though it is no window.
IMPLEMENT_DYNAMIC(CExHookWnd, CWnd)

namespace {
constexpr UINT kSpyTimer = 1;
}  // namespace

// The procedure of every hooked window. The thread's record of the message
// is set for the call, so CWnd::Default and CExHookWnd::Default inside a
// hook continue with this message, and put back afterwards.
LRESULT CExHookWndMap::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  AfxCurrentMessageScope record(hwnd, message, wParam, lParam);
  CExHookWndMap& map = GetHookMap();
  CExHookWnd* head = map.Lookup(hwnd);
  if (head == nullptr) return AfxWndProc(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The window ends: its hooks go without their help, then its own
    // procedure sees the message.
    WNDPROC previous = head->m_pOldWndProc;
    map.RemoveAll(hwnd);
    return CallWindowProc(previous, hwnd, message, wParam, lParam);
  }
  return head->WindowProc(message, wParam, lParam);
}

CExHookWnd::CExHookWnd() = default;

CExHookWnd::~CExHookWnd() {
  if (m_pWndHooked != nullptr) UnhookWindow();
}

BOOL CExHookWnd::HookWindow(CWnd* wnd) {
  RemoveSpy();
  if (m_pWndHooked != nullptr) UnhookWindow();
  if (wnd == nullptr) return TRUE;
  if (wnd->GetSafeHwnd() == nullptr) return FALSE;
  CExHookWndMap::GetHookMap().Add(wnd->GetSafeHwnd(), this);
  m_pWndHooked = wnd;
  return TRUE;
}

void CExHookWnd::UnhookWindow() {
  RemoveSpy();
  if (m_pWndHooked != nullptr) CExHookWndMap::GetHookMap().Remove(this);
  m_pOldWndProc = nullptr;
  m_pWndHooked = nullptr;
  m_pNext = nullptr;
}

LRESULT CExHookWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pWndHooked == nullptr) return 0;
  if (m_nSpyTimer != 0 &&
      ((message == WM_TIMER && wParam == m_nSpyTimer) || (message == WM_MOUSEMOVE && !m_bMouseOver)))
    CheckMousePos();
  if (m_pNext != nullptr) return m_pNext->WindowProc(message, wParam, lParam);
  return CallWindowProc(m_pOldWndProc, m_pWndHooked->GetSafeHwnd(), message, wParam, lParam);
}

LRESULT CExHookWnd::Default() {
  MSG m = AfxGetCurrentMessage();
  return WindowProc(m.message, m.wParam, m.lParam);
}

BOOL CExHookWnd::InstallSpy() {
  if (m_pWndHooked == nullptr) return FALSE;
  m_nSpyTimer = static_cast<UINT>(m_pWndHooked->SetTimer(kSpyTimer, 100));
  return m_nSpyTimer != 0;
}

void CExHookWnd::RemoveSpy() {
  if (m_nSpyTimer != 0 && m_pWndHooked != nullptr && m_pWndHooked->GetSafeHwnd() != nullptr)
    m_pWndHooked->KillTimer(m_nSpyTimer);
  m_nSpyTimer = 0;
  m_bMouseOver = FALSE;
}

void CExHookWnd::CheckMousePos() {
  if (m_pWndHooked == nullptr) return;
  CPoint cursor;
  GetCursorPos(&cursor);
  BOOL over = CWnd::WindowFromPoint(cursor) == m_pWndHooked;
  if (over == m_bMouseOver) return;
  m_bMouseOver = over;
  m_pWndHooked->PostMessage(over ? EXHWM_MOUSEENTER : EXHWM_MOUSELEAVE, 0, 0);
}

// --- CExHookWndMap ------------------------------------------------------------

CExHookWndMap& CExHookWndMap::GetHookMap() {
  static CExHookWndMap map;
  return map;
}

CExHookWnd* CExHookWndMap::Lookup(HWND hwnd) const {
  void* hook = nullptr;
  return CMapPtrToPtr::Lookup(hwnd, hook) ? static_cast<CExHookWnd*>(hook) : nullptr;
}

void CExHookWndMap::Add(HWND hwnd, CExHookWnd* hook) {
  CExHookWnd* head = Lookup(hwnd);
  hook->m_pNext = head;
  SetAt(hwnd, hook);
  if (head != nullptr)
    hook->m_pOldWndProc = head->m_pOldWndProc;
  else
    hook->m_pOldWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&HookProc)));
}

void CExHookWndMap::Remove(CExHookWnd* hook) {
  HWND hwnd = hook->m_pWndHooked->GetSafeHwnd();
  CExHookWnd* head = Lookup(hwnd);
  if (head == nullptr) return;
  if (head == hook) {
    if (hook->m_pNext != nullptr) {
      SetAt(hwnd, hook->m_pNext);
    } else {
      RemoveKey(hwnd);
      if (CWnd::IsWindow(hwnd)) SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_pOldWndProc));
    }
    return;
  }
  for (CExHookWnd* h = head; h->m_pNext != nullptr; h = h->m_pNext)
    if (h->m_pNext == hook) {
      h->m_pNext = hook->m_pNext;
      return;
    }
}

void CExHookWndMap::RemoveAll(HWND hwnd) {
  while (CExHookWnd* head = Lookup(hwnd)) head->UnhookWindow();
}
