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
