// The shell's services procedure-style programs call: opening a document or
// an address with the desktop's opener (xdg-open, started without a shell,
// reaped aside; the target is its one argument, never taken for an option).
// Tests install an opener service that records.
#pragma once

#include <string>

#include "platform/win/win32.h"

class COpenerServiceA {
 public:
  // Whether the opener could be started for the target.
  virtual bool Open(const std::string& target) = 0;

 protected:
  ~COpenerServiceA() = default;
};
// Returns the previous service; null installs the default (xdg-open).
COpenerServiceA* AfxSetOpenerService(COpenerServiceA* service);
// The installed service's answer for the target.
bool AfxOpenWithDesktop(const std::string& target);

constexpr int SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31;
// Verb "open" (or null) only: the file (a path or an address) goes to the
// opener; parameters and folder are not used. Above 32 when it started;
// SE_ERR_FNF for no file, SE_ERR_NOASSOC for another verb or an opener
// that did not start.
HINSTANCE ShellExecuteA(HWND hwnd, const char* verb, const char* file, const char* parameters, const char* folder,
                        int show);

// --- the notification area ---------------------------------------------------------

// Icons of the notification area, keyed by window and number. The layer
// keeps each icon's callback message, icon and tip; a tray service shows
// them (under Qt a QSystemTrayIcon each; headless none, and the icons are
// only kept). A press on a shown icon posts its callback message to its
// window: wParam the number, lParam the mouse message (WM_RBUTTONUP for the
// context request, WM_LBUTTONDBLCLK, WM_LBUTTONUP).
constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char16_t szTip[128];  // WCHAR: UTF-16
};
// NIM_ADD: FALSE for a key already there, no live window, or a tray
// service that has no notification area; NIM_MODIFY changes what uFlags
// names (FALSE for an unknown key); NIM_DELETE: FALSE for an unknown key.
// Any thread; the service is called on the GUI thread.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

class CTrayServiceA {
 public:
  // Shows or updates an icon; false when there is no notification area.
  virtual bool Show(HWND hwnd, UINT id, HICON icon, const CString& tip) = 0;
  virtual void Remove(HWND hwnd, UINT id) = 0;

 protected:
  ~CTrayServiceA() = default;
};
// Returns the previous service; null: none (headless).
CTrayServiceA* AfxSetTrayService(CTrayServiceA* service);
// A press on an icon, from the service: its callback message posted.
void AfxNotifyTrayEvent(HWND hwnd, UINT id, UINT mouseMessage);
// What the layer keeps of an icon; false when there is none.
struct AfxTrayIcon {
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::u16string tip;
};
bool AfxGetTrayIcon(HWND hwnd, UINT id, AfxTrayIcon* icon);
