// The library's window classes and how its dialogs reach the GUI thread.
#include <strings.h>

#include <algorithm>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "platform/win/dc.h"
#include "platform/win/dlg.h"
#include "platform/win/gdi.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

namespace {

constexpr UINT kProgressRun = WM_USER + 8;
constexpr UINT_PTR kProgressTimer = 0;
constexpr char kProgressDc[] = "CoolProgressHDC", kProgressBitmap[] = "CoolProgressHBMP",
               kProgressFactor[] = "CoolProgressFactor";

COLORREF lighten(COLORREF c, int by) {
  auto up = [by](int v) { return std::min(255, v + by); };
  return RGB(up(c & 0xFF), up((c >> 8) & 0xFF), up((c >> 16) & 0xFF));
}

void dropPattern(HWND hwnd) {
  delete static_cast<CDC*>(RemovePropA(hwnd, kProgressDc));
  delete static_cast<CBitmap*>(RemovePropA(hwnd, kProgressBitmap));
}

// The banded pattern (the layer has no gradient fill): sixteen shades of the
// selection colour lightened by 0 to 150 and back, bands of a 32nd of the
// width, the rest of the strip in the first shade.
void paintPattern(HWND hwnd, int w, int h) {
  dropPattern(hwnd);
  if (w <= 0 || h <= 0) return;
  auto* bitmap = new CBitmap;
  if (!bitmap->CreateBitmap(w, h, 1, 32, nullptr)) {
    delete bitmap;
    return;
  }
  auto* dc = new CDC;
  dc->CreateCompatibleDC(nullptr);
  dc->SelectObject(bitmap);
  COLORREF base = GetSysColor(COLOR_HIGHLIGHT);
  int band = w / 32, x = 0;
  auto fill = [&](int shade, int right) {
    dc->FillSolidRect(CRect(x, 0, right, h), lighten(base, 10 * shade));
    x = right;
  };
  for (int i = 0; i < 16; ++i) fill(i, x + band);
  for (int i = 15; i >= 1; --i) fill(i, x + band);
  fill(0, w);
  SetPropA(hwnd, kProgressDc, dc);
  SetPropA(hwnd, kProgressBitmap, bitmap);
}

// The progress control: the pattern scrolls left 4 pixels every 55 ms while
// it runs (WM_USER+8 with wParam 1; 0 stops it where it is).
LRESULT CALLBACK progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      paintPattern(hwnd, LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case kProgressRun:
      if (wParam != 0) SetTimer(hwnd, kProgressTimer, 55, nullptr);
      else KillTimer(hwnd, kProgressTimer);
      return 0;
    case WM_TIMER: {
      RECT r;
      GetClientRect(hwnd, &r);
      auto at = reinterpret_cast<intptr_t>(GetPropA(hwnd, kProgressFactor)) + 4;
      if (r.right > 0 && at >= r.right) at -= r.right;
      SetPropA(hwnd, kProgressFactor, reinterpret_cast<HANDLE>(at));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_ERASEBKGND: return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      auto* pattern = static_cast<CDC*>(GetPropA(hwnd, kProgressDc));
      if (pattern != nullptr) {
        RECT r;
        GetClientRect(hwnd, &r);
        int w = r.right, h = r.bottom;
        auto f = static_cast<int>(reinterpret_cast<intptr_t>(GetPropA(hwnd, kProgressFactor)));
        CDC* dc = AfxDCOf(hdc);
        dc->BitBlt(0, 0, w - f, h, pattern, f, 0, SRCCOPY);
        if (f > 0) dc->BitBlt(w - f, 0, f, h, pattern, 0, 0, SRCCOPY);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(hwnd, kProgressTimer);
      dropPattern(hwnd);
      RemovePropA(hwnd, kProgressFactor);
      return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The chevron: a strip with an arrow (style bits 0-1: 0 down, 1 up, 2 left,
// 3 right); a click tells the parent WM_COMMAND (its id, code 0).
LRESULT CALLBACK chevronProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: SetCapture(hwnd); return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      PostMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), 0), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      int dy = (GetWindowLongA(hwnd, GWL_STYLE) & 3) == 1 ? -2 : 2;  // up or down
      MoveToEx(dc, cx - 4, cy - dy, nullptr);
      LineTo(dc, cx, cy + dy);
      LineTo(dc, cx + 4, cy - dy);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The classes stand while the library is loaded; ended by the exit handlers
// (before the window layer's class table) or at unload.
struct SetupWindowClasses {
  SetupWindowClasses() { VornSetup::RegisterWindowClasses(); }
  ~SetupWindowClasses() { VornSetup::UnregisterWindowClasses(); }
};
const SetupWindowClasses kSetupWindowClasses;

}  // namespace

namespace VornSetup {

void RegisterWindowClasses() {
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = progressProc;
  c.hInstance = static_cast<HINSTANCE>(LibraryInstance());
  c.lpszClassName = kProgressClass;
  RegisterClassExA(&c);
  c.lpfnWndProc = chevronProc;
  c.lpszClassName = kChevronClass;
  RegisterClassExA(&c);
}

void UnregisterWindowClasses() {
  UnregisterClassA(kProgressClass, static_cast<HINSTANCE>(LibraryInstance()));
  UnregisterClassA(kChevronClass, static_cast<HINSTANCE>(LibraryInstance()));
}

int InsertSorted(void* box, const std::string& text) {
  auto h = static_cast<HWND>(box);
  int count = static_cast<int>(SendMessageA(h, CB_GETCOUNT, 0, 0));
  int at = 0;
  char item[1024];
  for (; at < count; ++at) {
    SendMessageA(h, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item));
    if (strcasecmp(item, text.c_str()) > 0) break;
  }
  return static_cast<int>(SendMessageA(h, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.c_str())));
}

bool DialogsCanRun() { return AfxIsGuiLoopInstalled() || CDialog::HasModalHook(); }

void RunOnGuiThread(const std::function<void()>& task) {
  if (AfxIsGuiThread()) task();
  else AfxCallOnGuiThread(task);
}

}  // namespace VornSetup
