// The library's window classes and how its dialogs reach the GUI thread.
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

}  // namespace

namespace VornSetup {

void RegisterWindowClasses() {
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = progressProc;
  c.hInstance = static_cast<HINSTANCE>(LibraryInstance());
  c.lpszClassName = kProgressClass;
  RegisterClassExA(&c);
}

void UnregisterWindowClasses() { UnregisterClassA(kProgressClass, static_cast<HINSTANCE>(LibraryInstance())); }

bool DialogsCanRun() { return AfxIsGuiLoopInstalled() || CDialog::HasModalHook(); }

void RunOnGuiThread(const std::function<void()>& task) {
  if (AfxIsGuiThread()) task();
  else AfxCallOnGuiThread(task);
}

}  // namespace VornSetup
