// The library's window classes and how its dialogs reach the GUI thread.
#include <strings.h>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "platform/win/dlg.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

namespace {

constexpr UINT kProgressRun = WM_USER + 8;
constexpr UINT_PTR kProgressTimer = 1;
constexpr int kProgressBlock = 40, kProgressStep = 8;

// The progress control: WM_USER+8 with wParam 1 starts the animation, 0
// stops it; a block runs along the strip while it goes.
LRESULT CALLBACK progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kProgressRun:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, wParam != 0 ? 1 : 0);
      if (wParam != 0) SetTimer(hwnd, kProgressTimer, 40, nullptr);
      else KillTimer(hwnd, kProgressTimer);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_TIMER: {
      LONG_PTR at = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
      RECT r;
      GetClientRect(hwnd, &r);
      if (at != 0) SetWindowLongPtrA(hwnd, GWLP_USERDATA, at + kProgressStep > r.right + kProgressBlock ? 1 : at + kProgressStep);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      LONG_PTR at = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
      if (at != 0) {
        RECT block{static_cast<LONG>(at) - kProgressBlock, r.top, static_cast<LONG>(at), r.bottom};
        HBRUSH brush = CreateSolidBrush(RGB(0x1F, 0x5F, 0xBF));
        FillRect(dc, &block, brush);
        DeleteObject(brush);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY: KillTimer(hwnd, kProgressTimer); return 0;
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
