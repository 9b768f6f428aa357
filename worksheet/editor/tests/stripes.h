// A host window's paint for the splitter tests: vertical bands of colour,
// so that a tracking bar left behind shows.
#pragma once

#include "platform/win/win32.h"

inline void PaintStripes(HWND hwnd, int band, COLORREF (*colour)(int x)) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  for (int x = 0; x < ps.rcPaint.right; x += band) {
    RECT r(x, 0, x + band, ps.rcPaint.bottom);
    HBRUSH b = CreateSolidBrush(colour(x));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  EndPaint(hwnd, &ps);
}
