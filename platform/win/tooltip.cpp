#include "platform/win/tooltip.h"

#include <algorithm>
#include <atomic>

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CBalloonTip, CWnd)

namespace {

class Silent final : public CToolTipServiceA {
 public:
  void Show(CPoint, const CString&) override {}
  void Hide() override {}
};
Silent g_silent;
std::atomic<CToolTipServiceA*> g_tips{&g_silent};
constexpr UINT_PTR kTimer = 1;

}  // namespace

CToolTipServiceA* AfxSetToolTipService(CToolTipServiceA* service) {
  return g_tips.exchange(service != nullptr ? service : &g_silent);
}

CToolTipCtrl::~CToolTipCtrl() { HideTip(); }

BOOL CToolTipCtrl::Create(CWnd* owner, DWORD) {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return FALSE;
  m_bNoPeer = true;
  return CreateEx(0, "tooltips_class32", "", WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0);
}

CToolTipCtrl::Tool* CToolTipCtrl::Find(HWND wnd, UINT_PTR id) {
  for (Tool& t : m_tools)
    if (t.wnd == wnd && t.id == id) return &t;
  return nullptr;
}

const CToolTipCtrl::Tool* CToolTipCtrl::Find(HWND wnd, UINT_PTR id) const {
  return const_cast<CToolTipCtrl*>(this)->Find(wnd, id);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text, const CRect* rect, UINT_PTR id) {
  if (m_hWnd == nullptr || wnd == nullptr || wnd->GetSafeHwnd() == nullptr) return FALSE;
  Tool t{wnd->GetSafeHwnd(), id, rect != nullptr ? *rect : CRect(), rect == nullptr, text != nullptr ? text : ""};
  if (Tool* old = Find(t.wnd, id)) *old = t;
  else m_tools.push_back(t);
  return TRUE;
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  if (wnd == nullptr) return;
  for (size_t i = 0; i < m_tools.size(); ++i)
    if (m_tools[i].wnd == wnd->GetSafeHwnd() && m_tools[i].id == id) {
      if (m_nUnder == static_cast<int>(i)) HideTip(), m_nUnder = -1;
      else if (m_nUnder > static_cast<int>(i)) --m_nUnder;
      m_tools.erase(m_tools.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* wnd, UINT_PTR id) {
  if (wnd == nullptr) return;
  Tool* t = Find(wnd->GetSafeHwnd(), id);
  if (t == nullptr) return;
  t->text = text != nullptr ? text : "";
  // A shown tip of this tool shows the new text.
  if (m_bShown && m_nUnder >= 0 && &m_tools[static_cast<size_t>(m_nUnder)] == t) {
    m_strShown = t->text;
    g_tips.load()->Show(m_ptLast, m_strShown);
  }
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, const CRect& rect) {
  if (wnd == nullptr) return;
  if (Tool* t = Find(wnd->GetSafeHwnd(), id)) t->rect = rect, t->wholeClient = false;
}

BOOL CToolTipCtrl::GetToolText(CWnd* wnd, UINT_PTR id, CString& text) const {
  const Tool* t = wnd != nullptr ? Find(wnd->GetSafeHwnd(), id) : nullptr;
  if (t == nullptr) return FALSE;
  text = t->text;
  return TRUE;
}

void CToolTipCtrl::Activate(BOOL activate) {
  m_bActive = activate;
  if (!activate) {
    // Active again, the tip waits for the pointer to rest anew.
    m_nUnder = -1;
    HideTip();
    if (m_hWnd != nullptr) KillTimer(kTimer);
  }
}

void CToolTipCtrl::HideTip() {
  if (m_bShown) g_tips.load()->Hide();
  m_bShown = false;
  m_strShown = "";
}

void CToolTipCtrl::RelayEvent(const MSG* msg) {
  if (msg == nullptr || m_hWnd == nullptr) return;
  switch (msg->message) {
    case WM_MOUSEMOVE: {
      CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(msg->lParam))),
               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(msg->lParam))));
      int under = -1;
      CWnd* wnd = CWnd::FromHandle(msg->hwnd);
      for (size_t i = 0; wnd != nullptr && i < m_tools.size(); ++i) {
        const Tool& t = m_tools[i];
        if (t.wnd != msg->hwnd) continue;
        CRect r = t.rect;
        if (t.wholeClient) wnd->GetClientRect(&r);
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
          under = static_cast<int>(i);
          break;
        }
      }
      if (wnd != nullptr) wnd->ClientToScreen(&p);
      m_ptLast = p;
      if (under == m_nUnder) return;
      HideTip();
      m_nUnder = under;
      if (under >= 0 && m_bActive) SetTimer(kTimer, kInitialDelay);
      else KillTimer(kTimer);
      return;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_KEYDOWN: case WM_KEYUP:
    case WM_CHAR:
      HideTip();
      KillTimer(kTimer);
      return;
    default:
      return;
  }
}

LRESULT CToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimer) {
    KillTimer(kTimer);
    if (m_bActive && m_nUnder >= 0 && m_nUnder < static_cast<int>(m_tools.size())) {
      m_strShown = m_tools[static_cast<size_t>(m_nUnder)].text;
      m_bShown = !m_strShown.IsEmpty();
      if (m_bShown) g_tips.load()->Show(m_ptLast, m_strShown);
    }
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// --- CBalloonTip --------------------------------------------------------------

namespace {

constexpr int kPad = 8, kStem = 8, kIcon = 16;

}  // namespace

BOOL CBalloonTip::Create(CWnd* owner) {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) return FALSE;
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "CorvaneBalloonTip", "", WS_POPUP,
                CRect(0, 0, 0, 0), nullptr, 0))
    return FALSE;
  SetOwner(owner);
  return TRUE;
}

void CBalloonTip::SetTitle(int icon, const char* title) {
  m_nIcon = icon;
  m_strTitle = title != nullptr ? title : "";
  Place();
}

void CBalloonTip::SetText(const char* text) {
  m_strText = text != nullptr ? text : "";
  Place();
}

void CBalloonTip::TrackPosition(CPoint screen) {
  m_ptTrack = screen;
  Place();
}

void CBalloonTip::TrackActivate(BOOL active) {
  m_bTracking = active != FALSE;
  if (m_hWnd == nullptr) return;
  Place();
  ShowWindow(m_bTracking ? SW_SHOWNA : SW_HIDE);
}

void CBalloonTip::Place() {
  if (m_hWnd == nullptr) return;
  CSize title = m_strTitle.IsEmpty() ? CSize(0, 0) : AfxGetTextExtent(m_strTitle);
  if (m_nIcon != TTI_NONE) title.cx += kIcon + 4, title.cy = std::max<int>(title.cy, kIcon);
  CSize text = AfxGetTextExtent(m_strText);
  int width = std::max(title.cx, text.cx) + 2 * kPad, height = title.cy + text.cy + 2 * kPad + kStem;
  if (title.cy != 0) height += 4;
  MoveWindow(CRect(m_ptTrack.x - kStemOffset, m_ptTrack.y, m_ptTrack.x - kStemOffset + width, m_ptTrack.y + height));
  Invalidate();
}

void CBalloonTip::Draw(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  CRect body(r.left, r.top + kStem, r.right, r.bottom);
  const COLORREF back = GetSysColor(COLOR_INFOBK), ink = GetSysColor(COLOR_INFOTEXT);
  dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  dc.FillSolidRect(body, back);
  dc.FrameRect(body, ink);
  // The stem: a triangle from the body's top edge up to the tracked point.
  CPoint stem[] = {{kStemOffset, r.top}, {kStemOffset, body.top + 1}, {kStemOffset + kStem, body.top + 1}};
  dc.Polygon(stem, 3, back);
  int y = body.top + kPad, x = body.left + kPad;
  if (m_nIcon != TTI_NONE) {
    const COLORREF disc = m_nIcon == TTI_WARNING ? RGB(230, 180, 0) : m_nIcon == TTI_ERROR ? RGB(200, 0, 0) : RGB(0, 90, 200);
    CPoint pts[] = {{x + kIcon / 2, y}, {x + kIcon, y + kIcon / 2}, {x + kIcon / 2, y + kIcon}, {x, y + kIcon / 2}};
    dc.Polygon(pts, 4, disc);
    x += kIcon + 4;
  }
  dc.SetTextColor(ink);
  if (!m_strTitle.IsEmpty() || m_nIcon != TTI_NONE) {
    CSize t = AfxGetTextExtent(m_strTitle);
    dc.DrawText(m_strTitle, CRect(x, y, body.right - kPad, y + t.cy), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    y += std::max<int>(t.cy, m_nIcon != TTI_NONE ? kIcon : 0) + 4;
  }
  dc.DrawText(m_strText, CRect(body.left + kPad, y, body.right - kPad, body.bottom - kPad), DT_LEFT | DT_NOPREFIX);
}
