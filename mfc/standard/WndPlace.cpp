#include "mfc/standard/WndPlace.h"

#include <algorithm>
#include <mutex>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/RegItem.h"

namespace {
struct Base {
  std::mutex lock;
  CString path;
  HKEY root = nullptr;
};
Base& base() {
  static Base b;
  return b;
}
}  // namespace

bool CSimpleWnd::Create(CWnd*) {
  ST_INTERNAL_ERROR("WndA");
  return false;
}

HWND CSimpleWnd::GetSafeHwnd() const {
  ST_INTERNAL_ERROR("WndA");
  return nullptr;
}

bool CSimpleWnd::Destroy() {
  CWnd* w = CWnd::FromHandle(GetSafeHwnd());
  if (w == nullptr) {
    ST_INTERNAL_ERROR("WndA");
    return false;
  }
  return w->DestroyWindow() != FALSE;
}

bool CSimpleWnd::Show(bool show) {
  CWnd* w = CWnd::FromHandle(GetSafeHwnd());
  if (w == nullptr) {
    ST_INTERNAL_ERROR("WndA");
    return false;
  }
  w->ShowWindow(show ? SW_SHOW : SW_HIDE);
  return true;
}

bool CSimpleWnd::Move(const CRect& rect, bool repaint) {
  CWnd* w = CWnd::FromHandle(GetSafeHwnd());
  if (w == nullptr) {
    ST_INTERNAL_ERROR("WndA");
    return false;
  }
  w->MoveWindow(rect, repaint);
  return true;
}

bool CSimpleWnd::IsExistWnd() const { return GetSafeHwnd() != nullptr; }

int CWorkWnd::SimpleMoveWindows(const CWndStruct* entries, int count) {
  int ok = 1;
  for (int i = 0; i < count; ++i) {
    const CWndStruct& e = entries[i];
    CWnd* w = CWnd::FromHandle(e.hWnd);
    if (w == nullptr || !w->SetWindowPos(nullptr, e.x, e.y, e.cx, e.cy, e.nFlags)) ok = 0;
  }
  return ok;
}

int CWorkWnd::MoveWindows(const CWndStruct* entries, int count) { return SimpleMoveWindows(entries, count); }

bool CWindowsMoving::Add(CWnd* wnd, const CRect& rect) {
  if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("WindowsMoving");
    return false;
  }
  CWorkWnd::CWndStruct e;
  e.hWnd = wnd->GetSafeHwnd();
  e.x = rect.left, e.y = rect.top, e.cx = rect.Width(), e.cy = rect.Height();
  m_arrWnd.Add(e);
  return true;
}

bool CWindowsMoving::Move() {
  return m_arrWnd.GetSize() == 0 || CWorkWnd::MoveWindows(&m_arrWnd[0], static_cast<int>(m_arrWnd.GetSize())) != 0;
}

bool CWindowsMoving::StandardMove() {
  return m_arrWnd.GetSize() == 0 ||
         CWorkWnd::SimpleMoveWindows(&m_arrWnd[0], static_cast<int>(m_arrWnd.GetSize())) != 0;
}

CRect GetChildRect(CWnd* parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

bool AlignWndToScreen(CRect& rect, int mode) {
  const CRect before = rect;
  const CRect d = AfxGetScreenMetrics().desktop;
  if (rect.Height() > d.Height()) rect.bottom = rect.top + d.Height();
  if (rect.Width() > d.Width()) rect.right = rect.left + d.Width();
  auto place = [](LONG& lo, LONG& hi, LONG min, LONG max) {
    LONG size = hi - lo;
    LONG to = std::clamp(lo, min, std::max(min, max));
    lo = to, hi = to + size;
  };
  if (mode == 0) {
    LONG keep = std::min<LONG>(rect.Width(), std::max<LONG>(rect.Width() / 2, d.Width() / 5));
    place(rect.left, rect.right, d.left, d.right - keep);
    place(rect.top, rect.bottom, d.top, d.bottom - GetSystemMetrics(SM_CYCAPTION));
  } else if (mode == 1) {
    place(rect.left, rect.right, d.left, d.right - rect.Width());
    place(rect.top, rect.bottom, d.top, d.bottom - rect.Height());
  }
  return !(rect == before);
}

bool stu_SetBaseRegistryParam(const CString& path, HKEY root) {
  std::lock_guard<std::mutex> g(base().lock);
  base().path = path;
  base().root = root;
  return true;
}

CString stu_GetBaseRegistryPath() {
  std::lock_guard<std::mutex> g(base().lock);
  return base().path;
}

HKEY stu_GetBaseHKey() {
  std::lock_guard<std::mutex> g(base().lock);
  return base().root;
}

CString stu_GetPlacementRegistryPath() {
  CString path = stu_GetBaseRegistryPath();
  return path.IsEmpty() ? CString("Software\\Corvane") : path;
}

CString ReplaceNToNR(const CString& text) {
  CString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool IORectWndFromRegistry(const CString& path, CRect& rect, IOCommand command) {
  CRegItem reg(HKEY_CURRENT_USER, path);
  if (!reg.CreateKey("")) return false;
  bool ok = true;
  if (command == ioLoad) reg.GetValue("RectWnd", &rect, CRect(100, 100, 400, 400));
  else ok = reg.SetValue("RectWnd", rect) != 0;
  reg.CloseKey();
  return ok;
}

void RestorePlacement(CWnd& wnd, const CString& path, int mode) {
  CRect rect;
  // An unreadable store still gives a placed window.
  if (!IORectWndFromRegistry(path, rect, ioLoad)) rect = CRect(100, 100, 400, 400);
  AlignWndToScreen(rect, mode);
  wnd.MoveWindow(rect, TRUE);
}
