// The grid's state and the layout both layers share (not for owners).
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "worksheet/results/vgrid.h"

struct VirtualGridState {
  uint32_t columns = 2, rows = 2, fixedColumns = 0, fixedRows = 1;
  uint32_t firstColumn = 0, firstRow = 0;  // first visible scrolled ones: the scroll positions
  CDC memory;                              // the back buffer's DC
  std::unique_ptr<CBitmap> bitmap;
  HFONT font = nullptr;
  uint32_t dirty = 1;
  VirtualGridCellPainter painter = nullptr;
  void* painterContext = nullptr;
  VirtualGridSizeProc widthProc = nullptr;
  void* widthContext = nullptr;
  VirtualGridSizeProc heightProc = nullptr;
  void* heightContext = nullptr;
  VirtualGridTipProc rowTip = nullptr, columnTip = nullptr;
  void* rowTipContext = nullptr;
  void* columnTipContext = nullptr;
  int defaultRowHeight = 17;
  int width = 0, height = 0;  // the client area
  // The extended layer's.
  bool extended = false;
  HCURSOR sizing = nullptr;
  std::vector<uint32_t> widths;
  uint32_t resizing = kVgNone;
  int resizeLeft = 0;
  VirtualGridSelection* selection = nullptr;
  uint32_t dragMode = 0;  // 0 none, 1 cells, 2 columns, 3 rows
  uint32_t drag[4] = {};  // anchor column, anchor row, current column, current row
  VirtualGridCellPainter content = nullptr;
  void* contentContext = nullptr;
  VirtualGridCellTextProc text = nullptr;
  void* textContext = nullptr;
  char textBuffer[32] = {};
};

namespace vgrid {

VirtualGridState* StateOf(HWND hwnd);
int Width(VirtualGridState& s, uint32_t column);
int Height(VirtualGridState& s, uint32_t row);
// The visible columns (fixed, then scrolled from the first visible, until
// past the right edge): f(column, left, right).
template <class F>
void EachColumn(VirtualGridState& s, F f) {
  int x = 0;
  for (uint32_t c = 0; c < s.fixedColumns && c < s.columns && x < s.width; ++c) {
    int w = Width(s, c);
    f(c, x, x + w);
    x += w;
  }
  for (uint32_t c = std::max(s.firstColumn, s.fixedColumns); c < s.columns && x < s.width; ++c) {
    int w = Width(s, c);
    f(c, x, x + w);
    x += w;
  }
}
template <class F>
void EachRow(VirtualGridState& s, F f) {
  int y = 0;
  for (uint32_t r = 0; r < s.fixedRows && r < s.rows && y < s.height; ++r) {
    int h = Height(s, r);
    f(r, y, y + h);
    y += h;
  }
  for (uint32_t r = std::max(s.firstRow, s.fixedRows); r < s.rows && y < s.height; ++r) {
    int h = Height(s, r);
    f(r, y, y + h);
    y += h;
  }
}
void HitTest(VirtualGridState& s, VirtualGridHitTest* hit);
void UpdateScroll(HWND hwnd, VirtualGridState& s);
void Redraw(HWND hwnd, VirtualGridState& s);
// The base window procedure; the extended one handles its own first.
LRESULT BaseProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void BasePainter(const VirtualGridCellPaint* paint);
LRESULT Notify(HWND hwnd, UINT code, void* record, size_t size);

}  // namespace vgrid
