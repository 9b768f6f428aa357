// The grid container "SqlGridContainerClass": the result view's Grid pane.
// It shows each result set of the last run as its own extended virtual
// grid bound to the finished statement, stacked top to bottom with a
// horizontal splitter under each once there are two, scrolled as a whole
// by its own vertical scroll bar; it copies a grid's selection to the
// clipboard as TAB-separated lines. User-interface thread only: the
// statements a grid reads are finished and no longer written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win32.h"
#include "worksheet/results/sxworker.h"
#include "worksheet/results/vgrid.h"

// lParam: the grid that got the focus, or 0 when one lost it. The container
// makes a grid current and sends SRVM_CHILDFOCUS (itself, or 0) to its parent.
constexpr UINT SGCM_GRIDFOCUS = 1224;
constexpr char kGridContainerClass[] = "SqlGridContainerClass";
// Child ids: grids 1 .. count, the splitter under grid i 500 + i.
constexpr int kGridSplitterBase = 500;
constexpr int kGridSplitterHeight = 7;

// Registers "TccVirtualGridEx", "TccSplitterControl" (class style 0) and the
// container's class; a second registration is harmless.
void GridContainerRegister();
// The container, child `id` of `view`, sized to the view's client area (its
// scroll bar hidden). Its data lives until the window ends.
HWND GridContainerCreate(HWND view, int id);
// Destroys every grid and splitter; no grids, the scroll bar hidden.
void GridContainerClear(HWND container);
// A grid for a finished statement with a result set; it becomes current.
// The statement must outlive the grid (the view clears the container
// before it lets the batch go).
void GridContainerAdd(HWND container, const SxStatement* statement);
// The current grid: the last created or the last focused (null: none).
HWND GridContainerCurrent(HWND container);
// The content y below each grid's band: entry 0 is 0 (empty when no container).
std::vector<int32_t> GridContainerBottoms(HWND container);

// The rectangle a copy takes, in grid cells (columns and rows of the grid,
// the row-number column 0 and the label row 0 included).
struct GridCopyRect {
  int c1, r1, c2, r2;
};
// The rectangle of a selection over a grid of `columns` x `rows` (row 0 the
// labels): a selected label cell chooses the consecutively selected
// columns from the first one over every data row; otherwise the first
// selected cell from row 1 in row-major order, extended right and then
// down while selected. False when nothing is selected.
bool GridCopyRectangle(const VirtualGridSelection* selection, int columns, int rows, GridCopyRect* rect);
// The label row of the rectangle's columns, then each of its rows: cells
// by the cell text function, TAB between them, CR LF after each line.
std::string GridCopyText(const GridCopyRect& rect, VirtualGridCellTextProc text, void* context);
