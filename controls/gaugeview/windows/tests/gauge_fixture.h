// What the graph and meter tests share: the classes registered once, a
// clock the tests move, and pixels read back from the windows' bitmaps.
#pragma once

#include <gtest/gtest.h>

#include "controls/gaugeview/windows/gaugewnd.h"
#include "platform/win/testing/testclock.h"
#include "platform/win/win.h"

namespace gaugetest {

constexpr COLORREF kGreen = 0x0000FF00, kHalfGreen = 0x00007F00, kYellow = 0x0000FFFF, kRed = 0x000000FF,
                   kBlack = 0;

using Clock = wintest::TestClock;

inline void RegisterGauges() {
  static bool once = [] {
    AfxWinInit();
    WNDCLASSEXA graph = GraphWindowClass(), meter = MeterWindowClass();
    return RegisterClassExA(&graph) != 0 && RegisterClassExA(&meter) != 0;
  }();
  ASSERT_TRUE(once);
}

// A top-level window of the class, client area width x height.
inline HWND Make(const char* className, int width, int height, DWORD exStyle = 0) {
  return CreateWindowExA(exStyle, className, "", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

inline CSize WindowSize(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return CSize(r.right - r.left, r.bottom - r.top);
}

inline COLORREF HistoryPixel(HWND graph, int x, int y) { return GraphInfoOf(graph)->historyDC.GetPixel(x, y); }

inline LRESULT Send(HWND hwnd, UINT message, LPARAM value) { return SendMessageA(hwnd, message, 0, value); }

}  // namespace gaugetest
