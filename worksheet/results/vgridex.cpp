// The extended layer: the width table, the header and selection look, the
// content painter and cell texts, mouse and keyboard selection, column
// resizing, auto-scrolling, copying.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "worksheet/results/vgridstate.h"

using namespace vgrid;

namespace {

// Adds selection, headers and resizable columns on top of the base grid. ExtendedProc lets
// BaseProc build the state at WM_CREATE, replaces its painter and callbacks, and later passes down
// the messages it does not handle. ExtendedPainter draws a cell's background and lines, then calls
// the content painter, which by default asks the text callback. A button press starts either a
// column resize or a selection drag, moves carry it on, and EndDrag closes it, with the mode kept
// in the window's state in between.
struct Pens {
  HPEN highlight, shadow, face;
};
// Made once per process (drawing objects every grid shares).
const Pens& ThePens() {
  static Pens pens;
  static std::once_flag made;
  // The colours are those in force at the first call. The pens are shared by all grids, so no
  // caller may delete one.
  std::call_once(made, [] {
    pens.highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    pens.shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    pens.face = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  });
  return pens;
}

// LineTo leaves out its end point, so callers pass a cell's exclusive right or bottom and the line
// ends on the last pixel. The previous pen is put back for the next drawing.
void LineOf(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
}

int TableWidth(void* context, int column) {
  auto& s = *static_cast<VirtualGridState*>(context);
  if (column < 0) return 0;
  // Even reading a width can grow the table: asking an empty one for column 5 makes six entries of
  // 150.
  if (static_cast<size_t>(column) >= s.widths.size()) s.widths.resize(static_cast<size_t>(column) + 1, 150);
  return static_cast<int>(s.widths[static_cast<size_t>(column)]);
}

// The text lives in a buffer of the state, so it holds only until the next call for the same grid.
void DefaultText(void* context, int column, int row, const char** text, int* length) {
  auto& s = *static_cast<VirtualGridState*>(context);
  *length = snprintf(s.textBuffer, sizeof s.textBuffer, "%i:%i", column, row);
  *text = s.textBuffer;
}

void DefaultContent(const VirtualGridCellPaint* p) {
  VirtualGridState& s = *p->state;
  const char* text = nullptr;
  int length = 0;
  s.text(s.textContext, p->column, p->row, &text, &length);
  // A negative length is the callback's way of saying there is no content, which is hatched to
  // differ from an empty text.
  if (length < 0) {
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(128, 128, 128));
    FillRect(p->dc, &p->cell, hatch);
    DeleteObject(hatch);
    return;
  }
  CRect r(p->cell.left + 5, p->cell.top, p->cell.right - 3, p->cell.bottom - 1);
  // Text is taken by its length, so the callback need not terminate it, though drawing ends at an
  // embedded zero. Ampersands appear as they are, and text that is too long ends in an ellipsis.
  AfxDCOf(p->dc)->DrawText(CString(std::string(text != nullptr ? text : "", static_cast<size_t>(length)).c_str()), r,
                           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_WORD_ELLIPSIS);
}

bool Selected(const VirtualGridState& s, int column, int row) {
  return s.selection != nullptr &&
         s.selection->ops->isSelected(s.selection, static_cast<uint32_t>(column), static_cast<uint32_t>(row)) != 0;
}

void ExtendedPainter(const VirtualGridCellPaint* p) {
  VirtualGridState& s = *p->state;
  CDC* dc = AfxDCOf(p->dc);
  const RECT& c = p->cell;
  const bool fixedColumn = static_cast<uint32_t>(p->column) < s.fixedColumns;
  const bool fixedRow = static_cast<uint32_t>(p->row) < s.fixedRows;
  const bool selected = Selected(s, p->column, p->row);
  const Pens& pens = ThePens();
  if (fixedColumn || fixedRow) {
    dc->FillSolidRect(CRect(c.left, c.top, c.right, c.bottom), GetSysColor(selected ? COLOR_3DDKSHADOW : COLOR_BTNFACE));
    if (fixedColumn && fixedRow) {
      LineOf(p->dc, pens.highlight, c.left, c.top, c.right, c.top);
      LineOf(p->dc, pens.highlight, c.left, c.top, c.left, c.bottom);
    } else if (fixedRow) {
      // A dark line with a light one beside it gives the raised header look. Each cell draws only
      // its left edge, which also closes its neighbour; the last column has no neighbour and
      // closes itself below.
      LineOf(p->dc, pens.highlight, c.left + 1, c.top, c.left + 1, c.bottom);
      LineOf(p->dc, pens.shadow, c.left, c.top, c.left, c.bottom);
      LineOf(p->dc, pens.shadow, c.left, c.bottom - 1, c.right, c.bottom - 1);
      if (static_cast<uint32_t>(p->column) + 1 == s.columns)
        LineOf(p->dc, pens.shadow, c.right - 1, c.top, c.right - 1, c.bottom);
    } else {
      LineOf(p->dc, pens.highlight, c.left, c.top + 1, c.right, c.top + 1);
      LineOf(p->dc, pens.shadow, c.left, c.top, c.right, c.top);
      LineOf(p->dc, pens.shadow, c.right - 1, c.top, c.right - 1, c.bottom);
      // Same rule downwards: only the last row needs its own bottom edge.
      if (static_cast<uint32_t>(p->row) + 1 == s.rows)
        LineOf(p->dc, pens.shadow, c.left, c.bottom - 1, c.right, c.bottom - 1);
    }
  } else {
    // The lines follow the fill because it covers their pixels: for a cell from 100 to 200 the
    // fill reaches 199, where the right line goes.
    if (selected) dc->FillSolidRect(CRect(c.left + 1, c.top + 1, c.right, c.bottom), GetSysColor(COLOR_HIGHLIGHT));
    LineOf(p->dc, pens.face, c.right - 1, c.top, c.right - 1, c.bottom);
    LineOf(p->dc, pens.face, c.left, c.bottom - 1, c.right, c.bottom - 1);
  }
  if (selected) SetTextColor(p->dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  // A content painter gets its own context, while the record passed in carries the outer
  // painter's, so a copy is altered.
  VirtualGridCellPaint content = *p;
  content.context = s.contentContext;
  s.content(&content);
  // The DC is shared by all cells, so the highlight colour must not carry over to the next one.
  if (selected) SetTextColor(p->dc, GetSysColor(COLOR_WINDOWTEXT));
}

// The column a header point resizes: within 4 pixels left of a right edge,
// or 5 right of a left edge (the column to the left on screen); none for
// column 0.
uint32_t ResizeColumn(VirtualGridState& s, int x, int* left) {
  // With a column from 100 to 250, x from 246 to 249 finds it by its right edge, and 250 to 254,
  // inside the next column, finds it through previous. Either way *left becomes 100, the edge its
  // new width is measured from. It stays untouched when nothing is found.
  uint32_t found = kVgNone, previous = kVgNone;
  int previousLeft = 0;
  EachColumn(s, [&](uint32_t c, int l, int r) {
    if (found != kVgNone) return;
    if (x >= r - 4 && x < r) found = c, *left = l;
    else if (x >= l && x < l + 5 && previous != kVgNone) found = previous, *left = previousLeft;
    previous = c, previousLeft = l;
  });
  return found;
}

// Only the row of the hit is used, so the x of 0 is arbitrary.
bool InHeader(VirtualGridState& s, int y) {
  VirtualGridHitTest hit{0, y, 0, 0, 0, 0, -1, -1, 0, 0};
  HitTest(s, &hit);
  return hit.row >= 0 && hit.fixedRow != 0;
}

// The lowest bit of GetKeyState is the toggle state, as for Caps Lock; masking it leaves whether
// the key is held.
bool KeyDown(int vk) { return (static_cast<unsigned short>(GetKeyState(vk)) & ~1u) != 0; }

// Replaces an index in the fixed band by the first scrolled one in view: with one fixed column and
// column 7 leftmost, column 0 becomes 7.
void ClampToScrolled(VirtualGridState& s, uint32_t* column, uint32_t* row) {
  if (*column < s.fixedColumns) *column = std::max(s.firstColumn, s.fixedColumns);
  if (*row < s.fixedRows) *row = std::max(s.firstRow, s.fixedRows);
}

void ButtonDown(HWND hwnd, VirtualGridState& s, WPARAM keys, int x, int y) {
  int left = 0;
  // Tested before selecting, so grabbing a header edge leaves the selection alone and starts no
  // timer.
  if (InHeader(s, y)) {
    uint32_t column = ResizeColumn(s, x, &left);
    if (column != kVgNone) {
      s.resizing = column, s.resizeLeft = left;
      SetCapture(hwnd);
      return;
    }
  }
  VirtualGridHitTest hit{x, y, 0, 0, 0, 0, -1, -1, 0, 0};
  HitTest(s, &hit);
  if (hit.column < 0 || hit.row < 0) return;
  VirtualGridSelection* sel = s.selection;
  const auto column = static_cast<uint32_t>(hit.column), row = static_cast<uint32_t>(hit.row);
  if ((keys & MK_SHIFT) == 0) {
    // Adding takes both the window style and Ctrl; otherwise the click replaces the selection.
    bool add = (GetWindowLongA(hwnd, GWL_STYLE) & VGS_MULTISELECT) != 0 && (keys & MK_CONTROL) != 0;
    if (!add) sel->ops->clear(sel);
    if (hit.fixedRow != 0) {
      if (column == 0 && row == 0) {
        // The top left corner selects everything: an upper corner of kVgNone reaches to the end,
        // whatever the counts are.
        VirtualGridRect all{0, 0, kVgNone, kVgNone};
        sel->ops->addRect(sel, &all);
        s.dragMode = 1;
      } else {
        sel->ops->addColumn(sel, column);
        // The mode says what a drag may stretch: 1 a rectangle, 2 whole columns, 3 whole rows, and
        // 0 means no drag.
        s.dragMode = 2;
      }
    } else if (hit.fixedColumn != 0) {
      sel->ops->addRow(sel, row);
      s.dragMode = 3;
    } else {
      sel->ops->addCell(sel, column, row);
      s.dragMode = 1;
    }
    // The first pair is where the drag began, the second the cell reached last, which MouseMove
    // compares to spot a change.
    s.drag[0] = s.drag[2] = column, s.drag[1] = s.drag[3] = row;
  } else {
    uint32_t ac, ar;
    // Read before the clear, since the extension starts from the old selection's anchor.
    sel->ops->getAnchor(sel, &ac, &ar);
    sel->ops->clear(sel);
    if (ac == kVgNone && ar == kVgNone) {
      // Nothing was selected: nothing new either.
    } else if (ar == kVgNone) {
      // An anchor without a row stands for whole columns, so the range covers every row: anchor
      // column 2 and a click in column 5 give columns 2 to 5.
      uint32_t to = std::max(column, s.fixedColumns);
      VirtualGridRect r{std::max(ac, s.fixedColumns), 0, to, kVgNone};
      sel->ops->addRect(sel, &r);
    } else if (ac == kVgNone) {
      uint32_t to = std::max(row, s.fixedRows);
      VirtualGridRect r{0, std::max(ar, s.fixedRows), kVgNone, to};
      sel->ops->addRect(sel, &r);
    } else {
      uint32_t c = column, rr = row;
      ClampToScrolled(s, &c, &rr);
      VirtualGridRect r{ac, ar, c, rr};
      sel->ops->addRect(sel, &r);
    }
  }
  Redraw(hwnd, s);
  // Brings the keyboard here, so the arrow and copy keys reach this grid.
  SetFocus(hwnd);
  SetCapture(hwnd);
  // Ticks every 100 ms until EndDrag, so scrolling goes on while the mouse rests outside the
  // window.
  SetTimer(hwnd, 1, 100, nullptr);
}

void MouseMove(HWND hwnd, VirtualGridState& s, WPARAM keys, int x, int y) {
  if ((keys & MK_LBUTTON) == 0) return;
  if (s.resizing != kVgNone) {
    // With the left edge at 100 and the mouse at 260 the width is 160; left of the edge it stops
    // at 0.
    int width = std::max(0, x - s.resizeLeft);
    SendMessageA(hwnd, VGM_SETCOLWIDTH, s.resizing, width);
    return;
  }
  if (s.dragMode == 0) return;
  VirtualGridHitTest hit{x, y, 0, 0, 0, 0, -1, -1, 0, 0};
  HitTest(s, &hit);
  if (hit.column < 0 || hit.row < 0) return;
  auto column = static_cast<uint32_t>(hit.column), row = static_cast<uint32_t>(hit.row);
  ClampToScrolled(s, &column, &row);
  // A column drag keeps its old row and a row drag its old column, so movement along the other
  // axis counts as no change.
  uint32_t wantColumn = s.dragMode == 3 ? s.drag[2] : column, wantRow = s.dragMode == 2 ? s.drag[3] : row;
  // The timer posts moves even when the mouse is still; this keeps them from repainting.
  if (wantColumn == s.drag[2] && wantRow == s.drag[3]) return;
  s.drag[2] = wantColumn, s.drag[3] = wantRow;
  VirtualGridSelection* sel = s.selection;
  // Takes back the item added by the press or by the previous move, so a drag leaves one item and
  // those added earlier with Ctrl remain.
  sel->ops->removeLast(sel);
  VirtualGridRect r{s.drag[0], s.drag[1], s.drag[2], s.drag[3]};
  // Dragging from column 3 to 5 becomes columns 3 to 5 over all rows, matching what the press
  // selected.
  if (s.dragMode == 2) r.r1 = 0, r.r2 = kVgNone;
  if (s.dragMode == 3) r.c1 = 0, r.c2 = kVgNone;
  sel->ops->addRect(sel, &r);
  Redraw(hwnd, s);
}

void EndDrag(HWND hwnd, VirtualGridState& s) {
  // Stopped unconditionally, as a Shift click starts the timer without setting a drag mode.
  KillTimer(hwnd, 1);
  if (s.dragMode != 0 || s.resizing != kVgNone) {
    s.dragMode = 0;
    s.resizing = kVgNone;
    if (GetCapture() == hwnd) ReleaseCapture();
  }
}

void AutoScroll(HWND hwnd, VirtualGridState& s) {
  CPoint p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  // The scroll is posted ahead of the mouse move below, so the move is hit-tested against the
  // scrolled layout.
  if (p.x < 0) PostMessageA(hwnd, WM_HSCROLL, SB_LINELEFT, 0);
  else if (p.x >= s.width) PostMessageA(hwnd, WM_HSCROLL, SB_LINERIGHT, 0);
  if (p.y < 0) PostMessageA(hwnd, WM_VSCROLL, SB_LINEUP, 0);
  else if (p.y >= s.height) PostMessageA(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
  // A timer message carries no key state, so it is rebuilt here. Once the left button is up,
  // MouseMove ignores the posted move.
  WPARAM keys = (KeyDown(VK_LBUTTON) ? MK_LBUTTON : 0) | (KeyDown(VK_SHIFT) ? MK_SHIFT : 0) |
                (KeyDown(VK_CONTROL) ? MK_CONTROL : 0);
  // Negative coordinates survive the packing: -5 travels as a 16-bit word and GET_X_LPARAM reads
  // it back as -5.
  PostMessageA(hwnd, WM_MOUSEMOVE, keys, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

// The header comes first, as Notify requires.
struct KeyNotify {
  NMHDR header;
  uint32_t key;
  uint32_t data;
};

LRESULT CALLBACK ExtendedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // Has to come first: it allocates the state that the lines below change.
    BaseProc(hwnd, message, wParam, lParam);
    VirtualGridState& s = *StateOf(hwnd);
    s.extended = true;
    s.painter = &ExtendedPainter;
    s.fixedColumns = 1, s.fixedRows = 1;
    s.widthProc = &TableWidth, s.widthContext = &s;
    s.sizing = LoadCursorA(nullptr, IDC_SIZEWE);
    s.selection = VirtualGridNewSelection();
    s.content = &DefaultContent;
    s.text = &DefaultText, s.textContext = &s;
    ThePens();
    return 0;
  }
  VirtualGridState* state = StateOf(hwnd);
  if (state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  VirtualGridState& s = *state;
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case VGM_SETCOLWIDTHPROC:
      // None given: the grid's own width table again.
      s.widthProc = wParam != 0 ? reinterpret_cast<VirtualGridSizeProc>(wParam) : &TableWidth;
      s.widthContext = wParam != 0 ? reinterpret_cast<void*>(lParam) : &s;
      return 0;
    case VGM_SETCELLPAINTER:
      // Replaces only what is drawn inside a cell; ExtendedPainter stays in place and keeps the
      // headers, lines and selection colours.
      s.content = wParam != 0 ? reinterpret_cast<VirtualGridCellPainter>(wParam) : &DefaultContent;
      s.contentContext = reinterpret_cast<void*>(lParam);
      return 0;
    case VGM_SETSELECTION:
      // The grid owns its selection: it frees the old one here and the last one with the window.
      // The object passed in must therefore be a different one from the current.
      if (s.selection != nullptr) s.selection->ops->destroy(s.selection);
      s.selection = wParam != 0 ? reinterpret_cast<VirtualGridSelection*>(wParam) : VirtualGridNewSelection();
      Redraw(hwnd, s);
      return 0;
    case VGM_SETCELLTEXTPROC:
      s.text = wParam != 0 ? reinterpret_cast<VirtualGridCellTextProc>(wParam) : &DefaultText;
      s.textContext = wParam != 0 ? reinterpret_cast<void*>(lParam) : &s;
      Redraw(hwnd, s);
      return 0;
    case VGM_SETCOLWIDTH: {
      auto column = static_cast<size_t>(wParam);
      // Columns skipped over get the default of 150. The table counts only while TableWidth is the
      // width callback; a host's own callback does not consult it.
      if (column >= s.widths.size()) s.widths.resize(column + 1, 150);
      s.widths[column] = static_cast<uint32_t>(std::max<LPARAM>(0, lParam));
      Redraw(hwnd, s);
      UpdateScroll(hwnd, s);
      return 0;
    }
    case WM_SETCURSOR: {
      // The message holds no position, so the cursor is asked for. Returning TRUE keeps the sizing
      // cursor from being replaced by the default one.
      CPoint p;
      GetCursorPos(&p);
      ScreenToClient(hwnd, &p);
      int left = 0;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && InHeader(s, p.y) &&
          ResizeColumn(s, p.x, &left) != kVgNone) {
        SetCursor(s.sizing);
        return TRUE;
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_LBUTTONDOWN: ButtonDown(hwnd, s, wParam, x, y); return 0;
    case WM_MOUSEMOVE: MouseMove(hwnd, s, wParam, x, y); return 0;
    case WM_LBUTTONUP: EndDrag(hwnd, s); return 0;
    case WM_RBUTTONDOWN: {
      uint32_t ac, ar;
      s.selection->ops->getAnchor(s.selection, &ac, &ar);
      // An existing selection is kept for the context menu; with none, the cell under the mouse is
      // selected. Shift is removed because it would extend from an anchor. The count is read
      // directly, so a replacement selection has to maintain that field too.
      if (s.selection->count == 0) ButtonDown(hwnd, s, wParam & ~static_cast<WPARAM>(MK_SHIFT), x, y);
      return 0;
    }
    case WM_RBUTTONUP: {
      NMHDR header{};
      Notify(hwnd, NM_RCLICK, &header, sizeof header);
      EndDrag(hwnd, s);
      SendMessageA(GetParent(hwnd), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 0;
    }
    case WM_TIMER:
      if (wParam == 1) AutoScroll(hwnd, s);
      return 0;
    case WM_MOUSEWHEEL: {
      int steps = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam))) / 120;
      SendMessageA(hwnd, WM_VSCROLL, steps >= 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      return 0;
    }
    case WM_KILLFOCUS:
      // The selection lasts only while the grid has the focus.
      s.selection->ops->clear(s.selection);
      Redraw(hwnd, s);
      return 0;
    case WM_KEYDOWN: {
      KeyNotify n{{}, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)};
      // The parent sees the key first, and a nonzero answer stops the grid from acting on it.
      if (Notify(hwnd, NM_KEYDOWN, &n, sizeof n) != 0) return 0;
      switch (wParam) {
        // Keys scroll the view and leave the selection as it is.
        case VK_PRIOR: PostMessageA(hwnd, WM_VSCROLL, SB_PAGEUP, 0); break;
        case VK_NEXT: PostMessageA(hwnd, WM_VSCROLL, SB_PAGEDOWN, 0); break;
        case VK_UP: PostMessageA(hwnd, WM_VSCROLL, SB_LINEUP, 0); break;
        case VK_DOWN: PostMessageA(hwnd, WM_VSCROLL, SB_LINEDOWN, 0); break;
        case VK_LEFT: PostMessageA(hwnd, WM_HSCROLL, SB_LINELEFT, 0); break;
        case VK_RIGHT: PostMessageA(hwnd, WM_HSCROLL, SB_LINERIGHT, 0); break;
        case VK_INSERT: case 'C':
          if (KeyDown(VK_CONTROL)) PostMessageA(hwnd, WM_COPY, 0, 0);
          break;
        default: break;
      }
      return 0;
    }
    case WM_COPY: {
      // The grid puts nothing on the clipboard itself; the parent does the copying during this
      // call.
      VirtualGridCopyNotify n{{}, s.selection};
      Notify(hwnd, VGN_COPY, &n, sizeof n);
      return 0;
    }
    default: return BaseProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void VirtualGridFillClass(WNDCLASSEXA* wc) {
  // The base record supplies style and cursor. Both procedures read the state pointer from offset
  // 0 of the extra bytes, so anything added there must come after it.
  VirtualGridFillBaseClass(wc);
  wc->lpfnWndProc = &ExtendedProc;
  wc->cbWndExtra = 8;
  wc->lpszClassName = kVirtualGridExClass;
}
