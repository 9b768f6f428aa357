#include "mfc/standard/ExItemTip.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CExItemTip, CExHookWnd)

namespace {

constexpr UINT kHideTimer = 221;
constexpr const char* kClassName = "ItemTipWnd";

CPoint PointOf(LPARAM l) {
  return CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))),
                static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))));
}
LPARAM LParamOf(CPoint p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

bool TopLevelIsTopmost(CWnd* wnd) {
  return wnd != nullptr && (wnd->GetTopLevelParent()->GetExStyle() & WS_EX_TOPMOST) != 0;
}

// The screen's limit for a tip: the desktop over a topmost window, else the
// work area.
CRect ScreenLimit(CWnd* wnd) {
  CRect limit;
  if (TopLevelIsTopmost(wnd)) CWnd::GetDesktopWindow()->GetWindowRect(&limit);
  else SystemParametersInfo(SPI_GETWORKAREA, 0, &limit, 0);
  return limit;
}

}  // namespace

// --- CExItemTipWnd ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExItemTipWnd, CWnd)
  ON_WM_DESTROY()
  ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CExItemTipWnd::Create(CWnd* owner, CBrush* background) {
  m_hOwner = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  WNDCLASS wc{};
  wc.style = CS_SAVEBITS | CS_DBLCLKS;
  wc.lpfnWndProc = &AfxWndProc;
  wc.hbrBackground = background;  // null: COLOR_INFOBK, read as it paints
  wc.lpszClassName = kClassName;
  if (!AfxRegisterClass(&wc)) return FALSE;
  if (!CreateEx(WS_EX_TOOLWINDOW, kClassName, "", WS_POPUP | WS_BORDER, CRect(0, 0, 0, 0), nullptr, 0)) return FALSE;
  SetOwner(owner);
  return TRUE;
}

BOOL CExItemTipWnd::IsDescendant(CWnd* ancestor, CWnd* window) const {
  for (CWnd* w = window; w != nullptr; w = w->GetOwner())
    if (w == ancestor) return TRUE;
  return FALSE;
}

void CExItemTipWnd::Display(CRect& rect, CString text, int offset, int alignment, CFont* font, COLORREF textColour,
                            COLORREF bkColour) {
  CWnd* owner = GetTipOwner();
  CWnd* active = GetActiveWindow();
  if (m_hWnd == nullptr || owner == nullptr || active == nullptr) return;
  if (!IsDescendant(active, owner) && (owner->GetExStyle() & WS_EX_TOPMOST) == 0) return;

  CClientDC dc(this);
  CFont* oldFont = font != nullptr ? dc.SelectObject(font) : nullptr;
  CRect extent(0, 0, 0, 0);
  dc.DrawText(text, &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  if (font != nullptr) dc.SelectObject(oldFont);
  rect.right = rect.left + extent.Width() + 2 * offset + 1;
  if (rect.right <= 0) rect.OffsetRect(-rect.left, 0);
  if (extent.Height() > rect.Height()) rect.bottom = rect.top + extent.Height();

  owner->ClientToScreen(&rect);
  bool topmost = TopLevelIsTopmost(owner);
  CRect limit = ScreenLimit(owner);
  if (rect.right > limit.right) rect.OffsetRect(limit.right - rect.right, 0);
  if (rect.left < limit.left) rect.OffsetRect(limit.left - rect.left, 0);

  m_text = text;
  m_nOffset = offset;
  m_nAlignment = alignment;
  m_pFont = font;
  m_clrText = textColour;
  m_clrBk = bkColour;
  if (topmost)
    SetWindowPos(&wndTopMost, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOACTIVATE);
  else
    SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOACTIVATE | SWP_NOZORDER);
  ShowWindow(SW_SHOWNA);
  // The layer paints through WM_PAINT: the background and text are drawn
  // by Draw from what was kept here.
  Invalidate();
  m_nHideTimer = static_cast<UINT>(SetTimer(kHideTimer, 100));
}

void CExItemTipWnd::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  COLORREF bk = m_clrBk;
  if (bk == static_cast<COLORREF>(-1)) {
    WNDCLASS wc{};
    auto* brush = AfxGetRegisteredClass(kClassName, &wc) ? static_cast<CBrush*>(wc.hbrBackground) : nullptr;
    bk = brush != nullptr && !brush->m_null ? brush->m_colour : GetSysColor(COLOR_INFOBK);
  }
  dc.FillSolidRect(client, bk);
  dc.FrameRect(client, GetSysColor(COLOR_WINDOWTEXT));
  CFont* oldFont = m_pFont != nullptr ? dc.SelectObject(m_pFont) : nullptr;
  COLORREF oldColour = dc.GetTextColor();
  if (m_clrText != static_cast<COLORREF>(-1)) dc.SetTextColor(m_clrText);
  int oldMode = dc.SetBkMode(TRANSPARENT);
  // The text's rectangle is the window's (screen) shrunk by the offset, so
  // it starts offset pixels from the window's edge, border included.
  CRect text;
  GetWindowRect(&text);
  text.DeflateRect(m_nOffset, 0);
  ScreenToClient(&text);
  dc.DrawText(m_text, text, static_cast<UINT>(m_nAlignment) | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldColour);
  if (m_pFont != nullptr) dc.SelectObject(oldFont);
}

void CExItemTipWnd::Hide(MSG* msg, CWnd* target) {
  if (m_nHideTimer != 0) KillTimer(m_nHideTimer);
  m_nHideTimer = 0;
  if (m_hWnd != nullptr) ShowWindow(SW_HIDE);
  if (msg == nullptr) return;
  CWnd* to = target != nullptr ? target : GetTipOwner();
  if (to != nullptr && IsWindow(to->GetSafeHwnd())) to->PostMessage(msg->message, msg->wParam, msg->lParam);
}

BOOL CExItemTipWnd::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd != m_hWnd) return CWnd::PreTranslateMessage(msg);
  CWnd* owner = GetTipOwner();
  CWnd* keyTarget = owner;
  while (keyTarget != nullptr && (keyTarget->GetStyle() & WS_CHILD) != 0 && keyTarget->GetParent() != nullptr)
    keyTarget = keyTarget->GetParent();
  UINT message = msg->message;
  if (message == WM_MOUSEMOVE || (message == WM_TIMER && msg->wParam == kHideTimer)) {
    CPoint cursor;
    GetCursorPos(&cursor);
    CRect mine;
    GetWindowRect(&mine);
    if (IsWindowVisible() && mine.PtInRect(cursor)) return FALSE;
    if (message == WM_TIMER) {
      Hide();
      return TRUE;
    }
  }
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    Hide(msg, keyTarget);
    return FALSE;
  }
  if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
    CPoint screen = PointOf(msg->lParam);
    ClientToScreen(&screen);
    CWnd* target = WindowFromPoint(screen);
    if (target == nullptr || target == this) target = owner;
    if (target == nullptr) return FALSE;
    MSG out = *msg;
    LRESULT hit = target->SendMessage(WM_NCHITTEST, 0, LParamOf(screen));
    if (hit == HTCLIENT) {
      CPoint client = screen;
      target->ScreenToClient(&client);
      out.lParam = LParamOf(client);
    } else {
      out.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
      out.wParam = static_cast<WPARAM>(hit);
      out.lParam = LParamOf(screen);
    }
    Hide(&out, target);
    return FALSE;
  }
  return CWnd::PreTranslateMessage(msg);
}

void CExItemTipWnd::OnTimer(UINT_PTR id) {
  // The layer sends timers without a message loop's pre-translation: the
  // hide timer takes that path here.
  if (id != kHideTimer) return;
  MSG m{m_hWnd, WM_TIMER, id, 0};
  PreTranslateMessage(&m);
}

void CExItemTipWnd::OnDestroy() {
  if (m_nHideTimer != 0) KillTimer(m_nHideTimer);
  m_nHideTimer = 0;
}

// --- CExItemTip ----------------------------------------------------------------

CExItemTip::CExItemTip() { Reset(); }

CExItemTip::~CExItemTip() {
  if (m_wndTip.GetSafeHwnd() != nullptr) m_wndTip.DestroyWindow();
}

BOOL CExItemTip::Attach(CWnd* wnd, ITEMTIPCALLBACK callback) {
  HookWindow(wnd);
  m_pListCtrl = dynamic_cast<CListCtrl*>(wnd);
  m_pfnCallback = callback;
  if (m_wndTip.GetSafeHwnd() == nullptr && wnd != nullptr) m_wndTip.Create(wnd, nullptr);
  return TRUE;
}

void CExItemTip::Detach() {
  UnhookWindow();
  m_pListCtrl = nullptr;
  m_pfnCallback = nullptr;
}

void CExItemTip::Reset() {
  m_pTextFont = nullptr;
  m_clrText = static_cast<COLORREF>(-1);
  m_clrBackground = static_cast<COLORREF>(-1);
  m_nOffset = 6;
}

LRESULT CExItemTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE && wParam == 0 && m_pWndHooked != nullptr) OnMouseMove(PointOf(lParam));
  return CExHookWnd::WindowProc(message, wParam, lParam);
}

void CExItemTip::OnMouseMove(CPoint point) {
  CWnd* wnd = m_pWndHooked;
  HWND hwnd = wnd->GetSafeHwnd();
  // Cleared first: an owner answering ITEMTIP_SHOW without a text shows an
  // empty tip, not what the buffer held.
  NEEDITEMTIPINFO info{};
  info.pt = point;
  info.row = -1;
  info.col = -1;
  info.nTextMax = static_cast<int32_t>(sizeof info.szText);
  info.nOffset = m_nOffset;
  info.pFont = m_pTextFont != nullptr ? m_pTextFont : reinterpret_cast<CFont*>(wnd->SendMessage(WM_GETFONT));
  info.clrText = m_clrText;
  if (info.clrText == static_cast<COLORREF>(-1) && m_pListCtrl != nullptr)
    info.clrText = static_cast<COLORREF>(m_pListCtrl->SendMessage(LVM_GETTEXTCOLOR));
  info.clrBackground = m_clrBackground;
  info.nAlignment = 0;
  info.nResult = ITEMTIP_SHOW;
  NeedItemTip(&info);
  if (m_pfnCallback != nullptr)
    m_pfnCallback(reinterpret_cast<long>(this), reinterpret_cast<long>(&info));
  else if (CWnd::IsWindow(hwnd))
    wnd->SendMessage(EXITM_NEEDITEMTIP, 0, reinterpret_cast<LPARAM>(&info));
  info.szText[sizeof info.szText - 1] = '\0';
  if (info.nResult != ITEMTIP_SHOW || !CWnd::IsWindow(hwnd)) return;
  CRect rect = info.rectItem;
  m_wndTip.Display(rect, info.szText, info.nOffset, info.nAlignment, info.pFont, info.clrText, info.clrBackground);
}

int CExItemTip::GetRealColumn(int position) const {
  CHeaderCtrl* header = m_pListCtrl->GetHeaderCtrl();
  if (header == nullptr) return -1;
  for (int i = 0; i < header->GetItemCount(); ++i) {
    HDITEM item{};
    item.mask = HDI_ORDER;
    if (header->SendMessage(HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) &&
        item.iOrder == position)
      return i;
  }
  return -1;
}

void CExItemTip::NeedItemTip(LPNEEDITEMTIPINFO info) {
  CListCtrl* list = m_pListCtrl;
  if (list == nullptr || (list->GetStyle() & LVS_TYPEMASK) != LVS_REPORT) {
    info->nResult = ITEMTIP_NOTREPORTVIEW;
    return;
  }
  CPoint pt = info->pt;
  // The rows on the page, the partly shown one at the bottom included.
  int top = static_cast<int>(list->SendMessage(LVM_GETTOPINDEX));
  int last = std::min(top + static_cast<int>(list->SendMessage(LVM_GETCOUNTPERPAGE)), list->GetItemCount() - 1);
  auto boundsOf = [&](int r, CRect* rect) {
    rect->left = LVIR_BOUNDS;
    return list->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(rect)) != 0;
  };
  CRect bounds;
  int row = -1;
  top = std::max(top, 0);
  // Rows of a report list are equally high and do not overlap: the row the
  // top row's height points at is tried first, the walk stays for others.
  if (top <= last && boundsOf(top, &bounds) && bounds.Height() > 0 && pt.y >= bounds.top) {
    int guess = top + static_cast<int>((pt.y - bounds.top) / bounds.Height());
    if (guess <= last && boundsOf(guess, &bounds) && bounds.PtInRect(pt)) row = guess;
  }
  for (int r = top; row < 0 && r <= last; ++r)
    if (boundsOf(r, &bounds) && bounds.PtInRect(pt)) row = r;
  if (row < 0) {
    info->nResult = ITEMTIP_NOITEM;
    return;
  }
  // Columns in display order, each from the previous one's right edge.
  CHeaderCtrl* header = list->GetHeaderCtrl();
  int columns = header != nullptr ? header->GetItemCount() : 0;
  int col = -1;
  CRect rect;
  int x = bounds.left;
  for (int pos = 0; pos < columns && col < 0; ++pos) {
    int c = GetRealColumn(pos);
    if (c < 0) break;
    int width = static_cast<int>(list->SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c)));
    CRect cell(x, bounds.top, x + width, bounds.bottom);
    if (cell.PtInRect(pt)) {
      col = c;
      rect = cell;
    }
    x += width;
  }
  if (col < 0) {
    info->nResult = ITEMTIP_NOITEM;
    return;
  }
  info->row = row;
  info->col = col;
  int margin = info->nOffset;
  if (col == 0) {
    rect.left = LVIR_LABEL;
    list->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    rect.InflateRect(1, 0);
    if (!rect.PtInRect(pt)) {
      info->nResult = ITEMTIP_NOTONTEXT;
      return;
    }
    margin = info->nOffset / 2;
  }
  rect.DeflateRect(margin, 0);

  CString text = list->GetItemText(row, col);
  if (text.IsEmpty()) {
    info->nResult = ITEMTIP_NOTNEEDED;
    return;
  }
  size_t room = info->nTextMax > 0 ? static_cast<size_t>(info->nTextMax) - 1 : 0;
  room = std::min(room, sizeof info->szText - 1);
  size_t n = std::min(room, static_cast<size_t>(text.GetLength()));
  std::memcpy(info->szText, text.GetString(), n);
  info->szText[n] = '\0';

  CClientDC dc(list);
  CFont* oldFont = info->pFont != nullptr ? dc.SelectObject(info->pFont) : nullptr;
  CRect extent(0, 0, 0, 0);
  dc.DrawText(text, &extent, DT_CALCRECT | DT_SINGLELINE);
  if (info->pFont != nullptr) dc.SelectObject(oldFont);
  int w = extent.Width();

  LVCOLUMN column{};
  column.mask = LVCF_FMT;
  list->SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&column));
  int textLeft = rect.left, textRight = rect.left + w;
  info->nAlignment = 0;
  if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) {
    textRight = rect.right;
    textLeft = rect.right - w;
    info->nAlignment = 2;
  } else if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) {
    int middle = (rect.left + rect.right) / 2;
    textLeft = middle - w / 2;
    textRight = middle + w / 2;
    info->nAlignment = 1;
  }

  CRect client;
  list->GetClientRect(&client);
  CRect screen = rect;
  list->ClientToScreen(&screen);
  CRect limit = ScreenLimit(list);
  if (w <= rect.Width() && textLeft >= client.left && textRight <= client.right && screen.left >= limit.left &&
      screen.right <= limit.right) {
    info->nResult = ITEMTIP_NOTNEEDED;
    return;
  }
  if (w > rect.Width()) rect.right = rect.left + w;
  rect.InflateRect(margin, 0);
  info->rectItem = CRect(rect.left, rect.top, rect.left + std::min<LONG>(rect.Width(), w), rect.bottom);
  info->nOffset = margin;
  info->nResult = ITEMTIP_SHOW;
}
