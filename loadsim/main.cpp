// corvloadsim: no argument, or the path of a script to open.
#include <cstdio>

#include "loadsim/lsframe.h"
#include "platform/win/qtwin.h"
#include "platform/win/win32.h"

// Runs the message loop until GetMessageA returns zero or less. The inner block destroys the frame
// before AfxQtStop runs. The exit code is 2 without a display, 1 when the window fails, else 0.
int main(int argc, char** argv) {
  if (!AfxQtStart(argc, argv)) {
    fputs("corvloadsim: no display\n", stderr);
    return 2;
  }
  int rc = 0;
  {
    CMainFrame frame;
    if (!frame.Create(900, 600, argc, argv)) {
      rc = 1;
    } else {
      AfxSetMainWnd(&frame);
      frame.SetQuitOnClose(true);
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      AfxSetMainWnd(nullptr);
    }
  }
  AfxQtStop();
  return rc;
}
