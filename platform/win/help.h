// HTML help. There is no compiled-help viewer on Linux: HtmlHelpA hands
// (file, command, topic) to a help service. The default service opens the
// product's HTML help next to the named file, "<folder>/<name>/index.html"
// for the contents and ".../<topic>.html" for a topic, with the desktop's
// opener (xdg-open) started without a shell; tests install a recorder.
#pragma once

#include "platform/afx/afxstr.h"
#include "platform/win/winmsg.h"

// HH_DISPLAY_TOPIC: data is the topic's path inside the help (a const
// char*, "/page.htm"; null: the contents).
constexpr UINT HH_DISPLAY_TOPIC = 0x0000, HH_DISPLAY_TOC = 0x0001, HH_HELP_CONTEXT = 0x000F;

class CHtmlHelpServiceA {
 public:
  virtual bool Show(HWND caller, const char* file, UINT command, DWORD_PTR data) = 0;

 protected:
  ~CHtmlHelpServiceA() = default;
};

// Returns the previous service; null installs the default.
CHtmlHelpServiceA* AfxSetHtmlHelpService(CHtmlHelpServiceA* service);
HWND HtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data);
// The page the default service opens for a help file and command; empty when
// the command has no page or a topic's path would leave the help's folder.
CString AfxHtmlHelpPage(const char* file, UINT command, DWORD_PTR data);
