// The virtual grid: an owner-data grid window that holds no cell data. The
// owner answers through C callbacks (function and context) how wide each
// column is, how high each row is and what each cell shows; the grid lays
// out only what is visible, scrolls, paints double-buffered, hit-tests and
// selects. Two layers: the base record (cells, scrolling, one cell
// painter) and the extended class "TccVirtualGridEx" (selection object,
// column widths in a table with resizing in the header, header and
// selection look, a cell-text callback, mouse and keyboard selection).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/win32.h"

constexpr UINT VGM_SETFIXED = 1034, VGM_SETSIZE = 1035, VGM_SETCOLWIDTHPROC = 1036, VGM_SETROWHEIGHTPROC = 1037,
               VGM_SETCELLPAINTER = 1039, VGM_SETROWTIPPROC = 1040, VGM_SETCOLTIPPROC = 1041, VGM_HITTEST = 1042,
               VGM_GETVISIBLERANGE = 1043, VGM_GETCELLRECT = 1044, VGM_REDRAW = 1045, VGM_UPDATESCROLL = 1046,
               VGM_GETROWHEIGHT = 1047, VGM_GETCOLWIDTH = 1048, VGM_ENSURECOLVISIBLE = 1049,
               VGM_SETSELECTION = 1124, VGM_SETCELLTEXTPROC = 1125, VGM_SETCOLWIDTH = 1126;
constexpr UINT VGN_COPY = 256;
// NM_RCLICK is the window layer's (winmsg.h).
constexpr UINT NM_KEYDOWN = static_cast<UINT>(-15);
// Style bit: Ctrl adds to the selection instead of replacing it.
constexpr DWORD VGS_MULTISELECT = 0x100;
constexpr char kVirtualGridExClass[] = "TccVirtualGridEx";

struct VirtualGridState;

// One cell handed to a painter; right and bottom one past the last pixel.
struct VirtualGridCellPaint {
  void* context;
  HWND grid;
  HDC dc;
  RECT cell;
  int column, row;
  VirtualGridState* state;
};
using VirtualGridCellPainter = void (*)(const VirtualGridCellPaint* paint);
using VirtualGridSizeProc = int (*)(void* context, int index);
using VirtualGridTipProc = void (*)(void* context, int index, char* text, int size);
// The text of a cell (pointer and length); a length of -1: no content.
using VirtualGridCellTextProc = void (*)(void* context, int column, int row, const char** text, int* length);

struct VirtualGridHitTest {
  int32_t x, y;                  // in: client point
  int32_t cellX, cellY;          // out: within the cell
  int32_t toRight, toBottom;     // out: x - width, y - height (negative)
  int32_t column, row;           // out: -1 none
  int32_t fixedColumn, fixedRow;  // out: 0/1
};

// The selection: a replaceable object, a table of eleven operations then
// its data. Items are {kind, four u32}: 1 cell (column, row), 2 column, 3
// row, 4 rectangle (c1, r1, c2, r2 ordered; -1 as an upper corner reaches
// to the end). Anchor and current cell: -1 none.
struct VirtualGridSelection;
struct VirtualGridRect {
  uint32_t c1, r1, c2, r2;
};
struct VirtualGridSelectionOps {
  void (*destroy)(VirtualGridSelection* s);
  void (*addCell)(VirtualGridSelection* s, uint32_t column, uint32_t row);
  void (*addColumn)(VirtualGridSelection* s, uint32_t column);
  void (*addRow)(VirtualGridSelection* s, uint32_t row);
  void (*addRect)(VirtualGridSelection* s, const VirtualGridRect* rect);
  int (*isSelected)(const VirtualGridSelection* s, uint32_t column, uint32_t row);
  void (*removeLast)(VirtualGridSelection* s);
  void (*clear)(VirtualGridSelection* s);
  void (*boundingBox)(const VirtualGridSelection* s, VirtualGridRect* box);
  void (*getAnchor)(const VirtualGridSelection* s, uint32_t* column, uint32_t* row);
  void (*getCurrent)(const VirtualGridSelection* s, uint32_t* column, uint32_t* row);
};
constexpr uint32_t kVgCell = 1, kVgColumn = 2, kVgRow = 3, kVgRect = 4, kVgNone = 0xFFFFFFFF;
struct VirtualGridItem {
  uint32_t kind, a, b, c, d;
};
struct VirtualGridSelection {
  const VirtualGridSelectionOps* ops;
  VirtualGridItem* items;
  uint32_t capacity;  // grows by 5 items
  uint32_t count;
  uint32_t anchorColumn, anchorRow, currentColumn, currentRow;
};
// VGN_COPY's record: the grid's selection, which the parent copies.
struct VirtualGridCopyNotify {
  NMHDR header;
  VirtualGridSelection* selection;
};

// The default selection object (destroy frees it).
VirtualGridSelection* VirtualGridNewSelection();

// The class records hosts register: the base one (named "TccVirtualGrid",
// 4 window-extra bytes) and the extended class (8 bytes).
void VirtualGridFillBaseClass(WNDCLASSEXA* wc);
void VirtualGridFillClass(WNDCLASSEXA* wc);

// Tests: while set, the back buffer is painted through a recording DC whose
// calls are appended to *sink. Null ends it.
void VirtualGridRecordPainting(std::vector<CRecordingDC::Call>* sink);
