// The worksheet's help: the HTML help control found and loaded at run time
// (the window layer's stand-in for "hhctrl.ocx"), its HtmlHelpA entry
// called with the help file. A control that cannot be loaded makes help
// do nothing, now and later.
#pragma once

#include "platform/win/win32.h"

// What HtmlHelpA answers (the help window), null when the control or its
// entry is missing.
HWND ShowHtmlHelp(HWND owner, const char* file, UINT command, DWORD_PTR data);
// The registered path of the help control (260 bytes); false: the registry
// has no class root here.
bool FindHtmlHelpControl(char* buffer);
// The Help command: "CORVWORKSHEET.CHM" (string 95) at its contents.
void ShowWorksheetHelp(HWND owner);
// Tests: the process's help state back to nothing loaded, nothing failed.
void ForgetHtmlHelpControl();
