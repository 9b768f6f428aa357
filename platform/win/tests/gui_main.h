// What GoogleTest programs that open real windows share: their main (the Qt
// back end on the main thread; no display is a failure), a host frame to put
// controls in, and a screenshot check.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "platform/win/qtwin.h"
#include "platform/win/win.h"
#include "platform/win/win32.h"

inline int AfxGuiTestMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}

// Registers the class `className` (each test its own: classes outlive the
// test) and opens a visible captioned frame of it at (40, 40); null when
// either fails.
inline HWND AfxGuiTestFrame(const char* className, const char* title, int cx, int cy,
                            WNDPROC proc = &DefWindowProcA) {
  WNDCLASSEXA host{};
  host.cbSize = sizeof host;
  host.lpfnWndProc = proc;
  host.lpszClassName = className;
  if (RegisterClassExA(&host) == 0) return nullptr;
  return CreateWindowExA(0, className, title, WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, cx, cy, nullptr, nullptr,
                         nullptr, nullptr);
}

// Grabs `hwnd` to `path` (relative: the build folder, where CTest runs) and
// checks that a file of more than a header's size landed.
inline ::testing::AssertionResult AfxGuiTestShot(HWND hwnd, const char* path) {
  if (!AfxQtGrab(CWnd::FromHandle(hwnd), path)) return ::testing::AssertionFailure() << "no grab of " << path;
  struct stat st;
  if (stat(path, &st) != 0) return ::testing::AssertionFailure() << path << " not written";
  if (st.st_size <= 100) return ::testing::AssertionFailure() << path << " is " << st.st_size << " bytes";
  return ::testing::AssertionSuccess();
}
