/*
 * Draws a double chevron button and turns pointer position, timers and balloon messages into
 * clicks for its parent. SpringProc dispatches the messages, and its helpers keep what they share
 * in window properties, so no control state sits in globals. paint records whether it drew the
 * control lit, and the mouse and poll handlers read that record to decide on a repaint. A hover
 * click and a balloon time-out both end as a posted WM_LBUTTONUP, whose handler is the one place
 * that notifies the parent. The balloon record is allocated on first use and freed on WM_DESTROY.
 */
#include "explorer/kernel/ui/spring.h"

#include <cstdlib>
#include <cstring>

#include "platform/win/tooltip.h"

namespace {

constexpr char kDrawState[] = "SpringDrawState", kHoverCount[] = "SpringHoverCount",
               kFlashCount[] = "SpringFlashCount", kBalloonInfo[] = "SpringBalloonInfo";

// GetPropA gives null for a property that was never set, so an unset count or state reads as 0.
intptr_t intProp(HWND hwnd, const char* name) { return reinterpret_cast<intptr_t>(GetPropA(hwnd, name)); }
void setIntProp(HWND hwnd, const char* name, intptr_t value) {
  SetPropA(hwnd, name, reinterpret_cast<HANDLE>(value));
}

DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }
void setStyle(HWND hwnd, DWORD style) { SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style)); }

bool pointerOver(HWND hwnd) {
  CPoint p;
  RECT r;
  if (!GetCursorPos(&p) || !GetWindowRect(hwnd, &r)) return false;
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

SpringBalloonInfo* infoOf(HWND hwnd) { return static_cast<SpringBalloonInfo*>(GetPropA(hwnd, kBalloonInfo)); }

SpringBalloonInfo* ensureInfo(HWND hwnd) {
  SpringBalloonInfo* info = infoOf(hwnd);
  if (info == nullptr) {
    info = static_cast<SpringBalloonInfo*>(std::calloc(1, sizeof(SpringBalloonInfo)));
    if (info != nullptr) SetPropA(hwnd, kBalloonInfo, info);
  }
  return info;
}

// The slot owns its string. The old one is freed before the new one is copied, so text must not
// point into the slot.
void replaceText(char*& slot, const char* text) {
  std::free(slot);
  slot = text != nullptr ? strdup(text) : nullptr;
}

CPoint centreOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void hideBalloon(HWND hwnd) {
  if (SpringBalloonInfo* info = infoOf(hwnd); info != nullptr && info->tooltip != nullptr)
    info->tooltip->TrackActivate(FALSE);
}

void showBalloon(HWND hwnd, UINT timeout) {
  SpringBalloonInfo* info = ensureInfo(hwnd);
  if (info == nullptr) return;
  // The tooltip is made on the first show and reused afterwards. It takes the stored title, icon
  // and text here; later changes reach it through the SPRM_SET messages.
  if (info->tooltip == nullptr) {
    auto* tip = new CBalloonTip;
    if (!tip->Create(CWnd::FromHandle(hwnd))) {
      delete tip;
      return;
    }
    tip->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    tip->SetTitle(info->icon, info->title);
    tip->SetText(info->text);
    info->tooltip = tip;
  }
  info->tooltip->TrackPosition(centreOf(hwnd));
  info->tooltip->TrackActivate(TRUE);
  if (timeout != 0) SetTimer(hwnd, SPRING_TIMER_BALLOON, timeout, nullptr);
}

void freeInfo(HWND hwnd) {
  // The property goes first, so a later infoOf finds null instead of freed memory.
  auto* info = static_cast<SpringBalloonInfo*>(RemovePropA(hwnd, kBalloonInfo));
  if (info == nullptr) return;
  if (info->tooltip != nullptr) {
    info->tooltip->DestroyWindow();
    delete info->tooltip;
  }
  std::free(info->title);
  std::free(info->text);
  std::free(info);
}

void click(HWND hwnd) {
  PostMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  PostMessageA(hwnd, WM_LBUTTONUP, 0, 0);
}

void onPoll(HWND hwnd) {
  if (pointerOver(hwnd)) {
    if ((styleOf(hwnd) & SPRS_HOVERCLICK) == 0) return;
    intptr_t count = intProp(hwnd, kHoverCount);
    // Both poll timers advance this count. From 0, sixteen ticks raise it to 16 and the
    // seventeenth clicks: with fast ticks at 100 to 1600 ms and a slow one at 1000 ms, that is at
    // 1600 ms. The count then restarts, so a resting pointer clicks again after another round.
    if (count == kSpringHoverTicks) {
      click(hwnd);
      setIntProp(hwnd, kHoverCount, 0);
    } else {
      setIntProp(hwnd, kHoverCount, count + 1);
    }
    return;
  }
  // With the pointer gone the fast poll stops until a move or a size change restarts it; the slow
  // one keeps running. Unless SPRS_LIT is set, the repaint draws the control unlit, which also
  // clears the hover count.
  KillTimer(hwnd, SPRING_TIMER_HOVER);
  if (intProp(hwnd, kDrawState) == 1) InvalidateRect(hwnd, nullptr, TRUE);
}

void onFlash(HWND hwnd) {
  DWORD style = styleOf(hwnd) ^ SPRS_LIT;
  setStyle(hwnd, style);
  // Only the return to dark counts, so one flash takes two ticks: from unlit with a count of 3,
  // the style goes on, off, on, off, on, off, and the sixth tick reaches 0 and stops the timer.
  if ((style & SPRS_LIT) == 0) {
    intptr_t left = intProp(hwnd, kFlashCount) - 1;
    setIntProp(hwnd, kFlashCount, left < 0 ? 0 : left);
    if (left <= 0) KillTimer(hwnd, SPRING_TIMER_FLASH);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// One chevron pass: five pixels wide, three deep, pointing `dir`, its
// open side at (x, y) (down, up) or its column at x (left, right).
void chevron(CDC& dc, DWORD dir, int x, int y, COLORREF ink) {
  // For SPRS_DOWN, row 0 sets x and x + 4, row 1 sets x + 1 and x + 3, and row 2 sets x + 2 twice
  // as the tip.
  for (int i = 0; i < 3; ++i) {
    int a = i, b = 4 - i;  // the two pixels of row i across the five
    switch (dir) {
      case SPRS_DOWN: dc.SetPixel(x + a, y + i, ink), dc.SetPixel(x + b, y + i, ink); break;
      case SPRS_UP: dc.SetPixel(x + a, y + 2 - i, ink), dc.SetPixel(x + b, y + 2 - i, ink); break;
      case SPRS_RIGHT: dc.SetPixel(x + i, y + a, ink), dc.SetPixel(x + i, y + b, ink); break;
      default: dc.SetPixel(x + 2 - i, y + a, ink), dc.SetPixel(x + 2 - i, y + b, ink); break;
    }
  }
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  CDC& dc = *AfxDCOf(hdc);
  RECT rc;
  GetClientRect(hwnd, &rc);
  CRect r(rc);
  const DWORD style = styleOf(hwnd);
  const bool lit = pointerOver(hwnd) || (style & SPRS_LIT) != 0;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  if (lit) {
    dc.FillSolidRect(CRect(r.left, r.top, r.right, r.top + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    dc.FillSolidRect(CRect(r.left, r.top, r.left + 1, r.bottom), GetSysColor(COLOR_BTNHIGHLIGHT));
    dc.FillSolidRect(CRect(r.left, r.bottom - 1, r.right, r.bottom), GetSysColor(COLOR_BTNSHADOW));
    dc.FillSolidRect(CRect(r.right - 1, r.top, r.right, r.bottom), GetSysColor(COLOR_BTNSHADOW));
    dc.FillSolidRect(CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1),
                     dc.GetDeviceCaps(BITSPIXEL) >= 16 ? BrightenColor(face, 25) : face);
    setIntProp(hwnd, kDrawState, 1);
  } else {
    dc.FillSolidRect(r, face);
    setIntProp(hwnd, kDrawState, 0);
    setIntProp(hwnd, kHoverCount, 0);
  }
  const COLORREF ink = GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  const DWORD dir = style & SPRS_DIRECTION;
  const bool vertical = dir == SPRS_DOWN || dir == SPRS_UP;
  // Two chevrons of doubled lines fill 5 by 8 pixels: the passes start at 0, 1, 4 and 5 and each
  // is 3 deep. A control 15 pixels wide that points down has x = (15 - 5) / 2 = 5.
  const int x = vertical ? (r.Width() - 5) / 2 : (r.Width() - 8) / 2;
  const int y = vertical ? (r.Height() - 8) / 2 : (r.Height() - 5) / 2;
  for (int pass : {0, 1, 4, 5}) chevron(dc, dir, vertical ? x : x + pass, vertical ? y + pass : y, ink);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK SpringProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SetTimer(hwnd, SPRING_TIMER_HOVER, 100, nullptr);
      SetTimer(hwnd, SPRING_TIMER_POLL, 1000, nullptr);
      return 0;
    case WM_SIZE:
      SetTimer(hwnd, SPRING_TIMER_HOVER, 100, nullptr);
      return 0;
    case WM_MOUSEMOVE:
      // While the control is drawn lit the timer is left alone, because SetTimer on a running
      // timer restarts its interval and steady movement would hold back the ticks.
      if (intProp(hwnd, kDrawState) != 1) {
        InvalidateRect(hwnd, nullptr, TRUE);
        SetTimer(hwnd, SPRING_TIMER_HOVER, 100, nullptr);
      }
      return 0;
    case WM_TIMER:
      switch (wParam) {
        case SPRING_TIMER_HOVER: case SPRING_TIMER_POLL: onPoll(hwnd); break;
        case SPRING_TIMER_FLASH: onFlash(hwnd); break;
        case SPRING_TIMER_BALLOON:
          hideBalloon(hwnd);
          // An unanswered balloon counts as a click: the posted button-up makes the parent receive
          // its command.
          PostMessageA(hwnd, WM_LBUTTONUP, 0, 0);
          KillTimer(hwnd, SPRING_TIMER_BALLOON);
          break;
        default: break;
      }
      return 0;
    case WM_LBUTTONUP:
      if (HWND parent = GetParent(hwnd); parent != nullptr)
        PostMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      hideBalloon(hwnd);
      KillTimer(hwnd, SPRING_TIMER_BALLOON);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    // paint covers the whole client area in both states, so there is no background to erase first.
    case WM_ERASEBKGND:
      return 1;
    case SPRM_FLASH:
      setIntProp(hwnd, kFlashCount, static_cast<intptr_t>(wParam));
      SetTimer(hwnd, SPRING_TIMER_FLASH, static_cast<UINT>(lParam), nullptr);
      return 0;
    case SPRM_SETBALLOONTITLE: case SPRM_SETBALLOONTEXT: {
      SpringBalloonInfo* info = ensureInfo(hwnd);
      if (info == nullptr) return 0;
      const char* text = reinterpret_cast<const char*>(lParam);
      replaceText(message == SPRM_SETBALLOONTITLE ? info->title : info->text, text);
      if (info->tooltip != nullptr) {
        if (message == SPRM_SETBALLOONTITLE) info->tooltip->SetTitle(info->icon, info->title);
        else info->tooltip->SetText(info->text);
      }
      return 0;
    }
    case SPRM_SETBALLOONICON:
      if (SpringBalloonInfo* info = ensureInfo(hwnd); info != nullptr) {
        info->icon = static_cast<int>(wParam);
        if (info->tooltip != nullptr) info->tooltip->SetTitle(info->icon, info->title);
      }
      return 0;
    case SPRM_SHOWBALLOON:
      if (wParam != 0) showBalloon(hwnd, static_cast<UINT>(lParam));
      else hideBalloon(hwnd);
      return 0;
    case SPRM_MOVEBALLOON:
      if (SpringBalloonInfo* info = infoOf(hwnd); info != nullptr && info->tooltip != nullptr)
        info->tooltip->TrackPosition(centreOf(hwnd));
      return 0;
    case WM_DESTROY:
      freeInfo(hwnd);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void FillSpringClass(WNDCLASSEXA* wc) {
  if (wc == nullptr) return;
  *wc = WNDCLASSEXA{};
  wc->cbSize = sizeof *wc;
  wc->style = CS_PARENTDC;
  wc->lpfnWndProc = &SpringProc;
  wc->hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc->lpszClassName = kSpringDefaultClass;
}

COLORREF BrightenColor(COLORREF colour, int amount) {
  // Adds in int and caps before narrowing: 240 + 25 gives 265, stored as 255, where a BYTE alone
  // would wrap to 9.
  auto up = [amount](int c) { return static_cast<BYTE>(c + amount > 255 ? 255 : c + amount); };
  return RGB(up(GetRValue(colour)), up(GetGValue(colour)), up(GetBValue(colour)));
}

CBalloonTip* SpringBalloonOf(HWND spring) {
  SpringBalloonInfo* info = infoOf(spring);
  return info != nullptr ? info->tooltip : nullptr;
}
