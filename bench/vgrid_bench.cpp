// The virtual grid: one full repaint of a 1024 x 768 client over 1,000,000
// rows x 20 columns (callbacks answering from an index), against a hand
// loop making the same DrawText calls into the same memory DC; and a hit
// test at the bottom right against std::upper_bound over prefix sums of
// the visible rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "worksheet/results/vgrid.h"

namespace {

// Paints and hit-tests a grid window beside plain code doing the same work. MakeGrid hands Width,
// Height and Text to the window as callbacks; the hand loop calls Text and the prefix sums call
// Width and Height, so both sides see cells of 90 x 17. Window class and strings are made once per
// process, while each grid benchmark destroys its own window.
struct Data {
  std::vector<std::string> texts;
  Data() {
    texts.resize(20);
    for (int c = 0; c < 20; ++c) texts[static_cast<size_t>(c)] = "value of column " + std::to_string(c);
  }
};
Data& TheData() {
  static Data d;
  return d;
}
int Width(void*, int) { return 90; }
int Height(void*, int) { return 17; }
// Ignores the row, and column 20 wraps to the text of column 0. The pointer stays valid after the
// return because the strings are static and don't change once built.
void Text(void*, int column, int, const char** text, int* length) {
  const std::string& s = TheData().texts[static_cast<size_t>(column) % 20];
  *text = s.c_str();
  *length = static_cast<int>(s.size());
}

// A 1024 x 768 memory DC.
struct Pixels {
  CDC dc;
  CBitmap bitmap;
  Pixels() {
    bitmap.CreateBitmap(1024, 768, 1, 32, nullptr);
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
  }
  // Takes the bitmap out of the DC while both still exist: bitmap, declared last, is destroyed
  // first. The cast chooses the CBitmap overload for null.
  ~Pixels() { dc.SelectObject(static_cast<CBitmap*>(nullptr)); }
};

HWND MakeGrid() {
  static bool registered = [] {
    AfxWinInit();
    WNDCLASSEXA wc;
    VirtualGridFillClass(&wc);
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
  HWND h = CreateWindowExA(0, kVirtualGridExClass, "", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
  SendMessageA(h, VGM_SETCOLWIDTHPROC, reinterpret_cast<WPARAM>(&Width), 0);
  SendMessageA(h, VGM_SETROWHEIGHTPROC, reinterpret_cast<WPARAM>(&Height), 0);
  SendMessageA(h, VGM_SETCELLTEXTPROC, reinterpret_cast<WPARAM>(&Text), 0);
  SendMessageA(h, VGM_SETSIZE, 21, 1000001);
  // The thumb position is the upper 16 bits of wParam, so 65535 is the limit. The hand loop starts
  // at the same number.
  SendMessageA(h, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40000), 0);
  return h;
}

void BM_GridFullRepaint(benchmark::State& state) {
  HWND h = MakeGrid();
  Pixels screen;
  for (auto _ : state) {
    SendMessageA(h, VGM_REDRAW, 0, 0);
    CWnd::FromHandle(h)->PaintTo(screen.dc);
  }
  DestroyWindow(h);
}
BENCHMARK(BM_GridFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_HandLoopDrawText(benchmark::State& state) {
  Pixels back, screen;
  CDC& memory = back.dc;
  for (auto _ : state) {
    memory.FillSolidRect(CRect(0, 0, 1024, 768), RGB(255, 255, 255));
    // The last y is 765 and the last x 990: 46 rows by 12 columns, 552 DrawText calls. The steps
    // repeat what Height and Width return and must change with them.
    for (int y = 0, row = 40000; y < 768; y += 17, ++row)
      for (int x = 0, c = 0; x < 1024; x += 90, ++c) {
        const char* text = nullptr;
        int length = 0;
        Text(nullptr, c, row, &text, &length);
        memory.DrawText(CString(std::string(text, static_cast<size_t>(length)).c_str()), CRect(x + 5, y, x + 87, y + 16),
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_WORD_ELLIPSIS);
      }
    screen.dc.BitBlt(0, 0, 1024, 768, &memory, 0, 0, SRCCOPY);
  }
}
BENCHMARK(BM_HandLoopDrawText)->Unit(benchmark::kMicrosecond);

void BM_GridHitTestBottomRight(benchmark::State& state) {
  HWND h = MakeGrid();
  for (auto _ : state) {
    VirtualGridHitTest hit{1020, 760, 0, 0, 0, 0, 0, 0, 0, 0};
    SendMessageA(h, VGM_HITTEST, reinterpret_cast<WPARAM>(&hit), 0);
    benchmark::DoNotOptimize(hit.row);
  }
  DestroyWindow(h);
}
BENCHMARK(BM_GridHitTestBottomRight);

void BM_UpperBoundOverPrefixSums(benchmark::State& state) {
  for (auto _ : state) {
    // The prefix sums of the visible rows and columns, then the searches.
    int rows[64], columns[64];
    int n = 0, m = 0;
    for (int y = 0; y < 768 && n < 64; ++n) {
      y += Height(nullptr, n);
      rows[n] = y;
    }
    for (int x = 0; x < 1024 && m < 64; ++m) {
      x += Width(nullptr, m);
      columns[m] = x;
    }
    // Finds the first cell ending beyond the point: 760 lies between 748 and 765, so row 44; 1020
    // between 990 and 1080, so column 11.
    int row = static_cast<int>(std::upper_bound(rows, rows + n, 760) - rows);
    int column = static_cast<int>(std::upper_bound(columns, columns + m, 1020) - columns);
    benchmark::DoNotOptimize(row + column);
  }
}
BENCHMARK(BM_UpperBoundOverPrefixSums);

}  // namespace
