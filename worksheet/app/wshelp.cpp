// Help through the HTML help control loaded at run time.
#include "worksheet/app/wshelp.h"

#include "platform/win/help.h"
#include "worksheet/app/wsmessages.h"

namespace {

// Process-wide, GUI thread: the loaded control, the failure flag, the entry.
HMODULE g_module = nullptr;
bool g_failed = false;
using HtmlHelpEntry = HWND (*)(HWND, const char*, UINT, DWORD_PTR);
HtmlHelpEntry g_entry = nullptr;

}  // namespace

bool FindHtmlHelpControl(char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
  return false;
}

HWND ShowHtmlHelp(HWND owner, const char* file, UINT command, DWORD_PTR data) {
  if (g_module == nullptr) {
    if (g_failed) return nullptr;
    char path[260];
    if (FindHtmlHelpControl(path)) g_module = LoadLibraryA(path);
    if (g_module == nullptr) g_module = LoadLibraryA("hhctrl.ocx");
    if (g_module == nullptr) {
      g_failed = true;
      return nullptr;
    }
  }
  if (g_entry == nullptr) {
    g_entry = reinterpret_cast<HtmlHelpEntry>(GetProcAddress(g_module, MAKEINTRESOURCE(14)));
    if (g_entry == nullptr) {
      g_failed = true;
      return nullptr;
    }
  }
  return g_entry(owner, file, command, data);
}

void ShowWorksheetHelp(HWND owner) {
  const char* file = GetString(WorksheetModule(), 95);
  ShowHtmlHelp(owner, file != nullptr ? file : "CORVWORKSHEET.CHM", HH_DISPLAY_TOC, 0);
}

void ForgetHtmlHelpControl() {
  g_module = nullptr;
  g_failed = false;
  g_entry = nullptr;
}
