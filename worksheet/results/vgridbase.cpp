// The base layer: state, layout, scroll ranges and pages, double-buffered
// painting through the cell painter, hit testing, the messages.
#include <cstdio>
#include <cstring>

#include "worksheet/results/vgridstate.h"

namespace vgrid {

namespace {

// Keeps one VirtualGridState per window and turns its counts, size callbacks and first visible
// indices into a picture. BaseProc creates the state at WM_CREATE, and the setter messages change
// it. Redraw marks the back buffer stale, the next WM_PAINT has Repaint fill it through the cell
// painter, and later paints merely copy from it. UpdateScroll keeps the scroll bars and the first
// visible column and row in agreement, so it has to run after a change to sizes, counts or the
// window.
int DefaultWidth(void*, int) { return 100; }
int DefaultHeight(void* context, int) { return static_cast<VirtualGridState*>(context)->defaultRowHeight; }

// Scrolled items that fit wholly after the fixed ones from the first
// visible; when the rest all fit, the positions from it to the range's end.
template <class Size>
UINT Page(uint32_t fixedCount, uint32_t count, uint32_t first, int room, Size size) {
  // With one fixed column, ten columns of 100 and room for 450, starting at column 1, the fixed
  // one takes 100 and three more reach 400, so the page is 3.
  int used = 0;
  for (uint32_t i = 0; i < fixedCount && i < count; ++i) used += size(i);
  UINT fit = 0;
  // Brings the start into the scrolled items, so a position left over from a larger grid still
  // counts from the last item.
  first = std::min(std::max(first, fixedCount), count > fixedCount ? count - 1 : fixedCount);
  uint32_t i = first;
  for (; i < count; ++i) {
    used += size(i);
    if (used > room) return fit;
    ++fit;
  }
  // The bar's highest position is its maximum minus the page plus one. With the maximum set to
  // count, this page makes that equal to first, so scrolling stops where the last item is wholly
  // in view.
  return count - first + 1;
}

}  // namespace

// Null until WM_CREATE has stored the state and again from WM_NCDESTROY on; callers test for that.
VirtualGridState* StateOf(HWND hwnd) { return reinterpret_cast<VirtualGridState*>(GetWindowLongPtrA(hwnd, 0)); }

int Width(VirtualGridState& s, uint32_t column) {
  return s.widthProc(s.widthContext, static_cast<int>(column));
}
int Height(VirtualGridState& s, uint32_t row) { return s.heightProc(s.heightContext, static_cast<int>(row)); }

void UpdateScroll(HWND hwnd, VirtualGridState& s) {
  // Twice at most: a position the bar clamped gives the page anew.
  for (int pass = 0; pass < 2; ++pass) {
  UINT hPage = Page(s.fixedColumns, s.columns, s.firstColumn, s.width, [&](uint32_t c) { return Width(s, c); });
  UINT vPage = Page(s.fixedRows, s.rows, s.firstRow, s.height, [&](uint32_t r) { return Height(s, r); });
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, static_cast<int>(s.fixedColumns),
               static_cast<int>(s.columns), hPage, static_cast<int>(std::max(s.firstColumn, s.fixedColumns)), 0};
  SCROLLINFO v{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, static_cast<int>(s.fixedRows),
               static_cast<int>(s.rows), vPage, static_cast<int>(std::max(s.firstRow, s.fixedRows)), 0};
  // SetScrollInfo returns the position after clamping, which is the one the grid must adopt. A
  // first column of 0 with one fixed column becomes 1 here.
  uint32_t column = static_cast<uint32_t>(SetScrollInfo(hwnd, SB_HORZ, &h, TRUE));
  uint32_t row = static_cast<uint32_t>(SetScrollInfo(hwnd, SB_VERT, &v, TRUE));
  if (column == s.firstColumn && row == s.firstRow) return;
  s.firstColumn = column, s.firstRow = row;
  Redraw(hwnd, s);
  }
}

// Sets the flag as well as invalidating: without it WM_PAINT would copy the old picture back.
void Redraw(HWND hwnd, VirtualGridState& s) {
  s.dirty = 1;
  InvalidateRect(hwnd, nullptr, FALSE);
}

void BasePainter(const VirtualGridCellPaint* p) {
  CDC* dc = AfxDCOf(p->dc);
  // Leaves the cell's left and top pixel in the window colour, which shows as a grid line.
  CRect r(p->cell.left + 1, p->cell.top + 1, p->cell.right, p->cell.bottom);
  dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  char text[32];
  snprintf(text, sizeof text, "%i:%i", p->column, p->row);
  TextOutA(p->dc, r.left, r.top, text, static_cast<int>(strlen(text)));
}

// Rows and columns are searched independently, so a point beside all columns can still report a
// row; InHeader relies on this. For a column spanning 100 to 250, x = 120 gives cellX 20 and
// toRight -130.
void HitTest(VirtualGridState& s, VirtualGridHitTest* hit) {
  hit->column = hit->row = -1;
  hit->fixedColumn = hit->fixedRow = 0;
  hit->cellX = hit->cellY = hit->toRight = hit->toBottom = 0;
  EachRow(s, [&](uint32_t r, int top, int bottom) {
    // The first match wins, and the bottom edge belongs to the next row.
    if (hit->row >= 0 || hit->y < top || hit->y >= bottom) return;
    hit->row = static_cast<int32_t>(r);
    hit->cellY = hit->y - top;
    hit->toBottom = hit->cellY - (bottom - top);
    hit->fixedRow = r < s.fixedRows;
  });
  EachColumn(s, [&](uint32_t c, int left, int right) {
    if (hit->column >= 0 || hit->x < left || hit->x >= right) return;
    hit->column = static_cast<int32_t>(c);
    hit->cellX = hit->x - left;
    hit->toRight = hit->cellX - (right - left);
    hit->fixedColumn = c < s.fixedColumns;
  });
}

// The record must begin with its NMHDR, because it is filled in through that pointer. The send is
// synchronous, so callers may pass a local record, and the parent's answer is returned.
LRESULT Notify(HWND hwnd, UINT code, void* record, size_t size) {
  auto* header = static_cast<NMHDR*>(record);
  (void)size;
  header->hwndFrom = hwnd;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header->code = code;
  return SendMessageA(GetParent(hwnd), WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(record));
}

namespace {

std::vector<CRecordingDC::Call>* g_sink = nullptr;  // GUI thread

void Repaint(HWND hwnd, VirtualGridState& s) {
  // Tests: the back buffer painted through a recording DC.
  std::unique_ptr<CRecordingDC> recording;
  CDC* dc = &s.memory;
  if (g_sink != nullptr) {
    recording = std::make_unique<CRecordingDC>();
    recording->CreateCompatibleDC(nullptr);
    recording->SelectObject(s.bitmap.get());
    recording->SelectObject(reinterpret_cast<CFont*>(s.font));
    recording->SetBkMode(TRANSPARENT);
    dc = recording.get();
  }
  // Clears the whole buffer first, so the space beyond the last column and row shows the window
  // colour and nothing of the previous picture remains.
  dc->FillSolidRect(CRect(0, 0, s.width, s.height), GetSysColor(COLOR_WINDOW));
  EachRow(s, [&](uint32_t r, int top, int bottom) {
    EachColumn(s, [&](uint32_t c, int left, int right) {
      VirtualGridCellPaint p{s.painterContext, hwnd, AfxHandleOf(dc), RECT(left, top, right, bottom),
                             static_cast<int>(c), static_cast<int>(r), &s};
      s.painter(&p);
    });
  });
  if (recording) {
    // The bitmap belongs to the grid and outlives this temporary DC, so it is selected out before
    // the DC is destroyed.
    recording->SelectObject(static_cast<CBitmap*>(nullptr));
    g_sink->insert(g_sink->end(), recording->calls.begin(), recording->calls.end());
  }
  s.dirty = 0;
}

void OnSize(HWND hwnd, VirtualGridState& s) {
  RECT client;
  GetClientRect(hwnd, &client);
  s.width = client.right, s.height = client.bottom;
  s.bitmap = std::make_unique<CBitmap>();
  // A collapsed window has no width or height, yet painting still needs a real bitmap, hence at
  // least one pixel each way.
  s.bitmap->CreateBitmap(std::max(1, s.width), std::max(1, s.height), 1, 32, nullptr);
  s.memory.SelectObject(s.bitmap.get());
  s.memory.SelectObject(reinterpret_cast<CFont*>(s.font));
  s.memory.SetBkMode(TRANSPARENT);
  // Needed even when no position moves, since UpdateScroll redraws only on a changed position and
  // the new bitmap is still unpainted.
  Redraw(hwnd, s);
  UpdateScroll(hwnd, s);
}

// Serves both bars, as the horizontal codes share their values with the vertical ones. The wanted
// position may lie outside the range: SetScrollInfo clamps it and its answer is what counts. If 15
// is asked for and the highest position is 12, first becomes 12.
void OnScroll(HWND hwnd, VirtualGridState& s, int bar, WPARAM wParam) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &si);
  int pos = si.nPos;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: --pos; break;
    case SB_LINEDOWN: ++pos; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: pos = HIWORD(wParam); break;
    default: return;
  }
  SCROLLINFO set{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  auto now = static_cast<uint32_t>(SetScrollInfo(hwnd, bar, &set, TRUE));
  uint32_t& first = bar == SB_HORZ ? s.firstColumn : s.firstRow;
  if (now != first) {
    first = now;
    Redraw(hwnd, s);
  }
  // The page depends on the sizes of the items now in view, so it is worked out again from the new
  // start.
  UpdateScroll(hwnd, s);
}

}  // namespace

LRESULT BaseProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  VirtualGridState* state = StateOf(hwnd);
  if (message == WM_CREATE) {
    state = new VirtualGridState;
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
    LOGFONT lf{};
    CDC screen;
    // Eight points in pixels: at 96 dots per inch 8 * 96 / 72 rounds to 11. The negative sign asks
    // for character height, without internal leading.
    lf.lfHeight = -MulDiv(8, screen.GetDeviceCaps(LOGPIXELSY), 72);
    lf.lfWeight = FW_NORMAL;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Tahoma");
    state->font = CreateFontIndirectA(&lf);
    state->memory.CreateCompatibleDC(nullptr);
    state->memory.SelectObject(reinterpret_cast<CFont*>(state->font));
    // Measured with the font just selected, so this has to follow the SelectObject above.
    state->defaultRowHeight = state->memory.GetTextExtent("Xg").cy + 4;
    state->painter = &BasePainter;
    state->widthProc = &DefaultWidth;
    state->heightProc = &DefaultHeight;
    // DefaultHeight casts its context back to the state, so the two must be set together.
    state->heightContext = state;
    return 0;
  }
  if (state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  VirtualGridState& s = *state;
  switch (message) {
    case WM_NCDESTROY: {
      // Cleared before the state is freed, so a message arriving afterwards finds null and goes to
      // the default procedure.
      SetWindowLongPtrA(hwnd, 0, 0);
      if (s.selection != nullptr) s.selection->ops->destroy(s.selection);
      // GDI does not delete a font that is still selected into a DC, so both objects are taken out
      // first.
      s.memory.SelectObject(static_cast<CBitmap*>(nullptr));
      s.memory.SelectObject(static_cast<CFont*>(nullptr));
      if (s.font != nullptr) DeleteObject(s.font);
      delete state;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_SIZE: OnSize(hwnd, s); return 0;
    // Claims the erase as done: painting covers the client area from the buffer, and erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // There is no bitmap before the first WM_SIZE; the paint is then only validated.
      if (dc != nullptr && s.bitmap) {
        if (s.dirty != 0) {
          Repaint(hwnd, s);
          AfxDCOf(dc)->BitBlt(0, 0, s.width, s.height, &s.memory, 0, 0, SRCCOPY);
        } else {
          // Nothing changed: the part asked for, from the back buffer.
          const RECT& r = ps.rcPaint;
          AfxDCOf(dc)->BitBlt(r.left, r.top, r.Width(), r.Height(), &s.memory, r.left, r.top, SRCCOPY);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_HSCROLL: OnScroll(hwnd, s, SB_HORZ, wParam); return 0;
    case WM_VSCROLL: OnScroll(hwnd, s, SB_VERT, wParam); return 0;
    case VGM_SETFIXED:
      s.fixedColumns = static_cast<uint32_t>(wParam), s.fixedRows = static_cast<uint32_t>(lParam);
      UpdateScroll(hwnd, s);
      Redraw(hwnd, s);
      return 0;
    case VGM_SETSIZE:
      s.columns = static_cast<uint32_t>(wParam), s.rows = static_cast<uint32_t>(lParam);
      // New counts change the picture even if both scroll positions hold, so the redraw does not
      // depend on UpdateScroll.
      Redraw(hwnd, s);
      UpdateScroll(hwnd, s);
      return 0;
    // Neither size callback triggers a redraw or a scroll update; the sender follows up with
    // VGM_REDRAW and VGM_UPDATESCROLL when the sizes differ.
    case VGM_SETCOLWIDTHPROC:
      s.widthProc = wParam != 0 ? reinterpret_cast<VirtualGridSizeProc>(wParam) : &DefaultWidth;
      s.widthContext = reinterpret_cast<void*>(lParam);
      return 0;
    case VGM_SETROWHEIGHTPROC:
      s.heightProc = wParam != 0 ? reinterpret_cast<VirtualGridSizeProc>(wParam) : &DefaultHeight;
      // Falling back to the default ignores lParam, because DefaultHeight needs the state as its
      // context.
      s.heightContext = wParam != 0 ? reinterpret_cast<void*>(lParam) : state;
      return 0;
    case VGM_SETCELLPAINTER:
      s.painter = wParam != 0 ? reinterpret_cast<VirtualGridCellPainter>(wParam) : &BasePainter;
      s.painterContext = reinterpret_cast<void*>(lParam);
      Redraw(hwnd, s);
      return 0;
    case VGM_SETROWTIPPROC:
      s.rowTip = reinterpret_cast<VirtualGridTipProc>(wParam), s.rowTipContext = reinterpret_cast<void*>(lParam);
      return 0;
    case VGM_SETCOLTIPPROC:
      s.columnTip = reinterpret_cast<VirtualGridTipProc>(wParam), s.columnTipContext = reinterpret_cast<void*>(lParam);
      return 0;
    case VGM_HITTEST:
      if (wParam != 0) HitTest(s, reinterpret_cast<VirtualGridHitTest*>(wParam));
      return 0;
    case VGM_GETVISIBLERANGE: {
      auto* out = reinterpret_cast<uint32_t*>(wParam);
      if (out == nullptr) return 0;
      out[0] = std::max(s.firstColumn, s.fixedColumns), out[1] = std::max(s.firstRow, s.fixedRows);
      out[2] = s.columns, out[3] = s.rows;
      bool column = false, row = false;
      // The end is the first column cut off by the window edge, or the count if none is. If column
      // 5 spans 300 to 400 in a window 350 wide, out[2] is 5 and column 4 is the last whole one.
      EachColumn(s, [&](uint32_t c, int, int right) {
        if (!column && right > s.width) out[2] = c, column = true;
      });
      EachRow(s, [&](uint32_t r, int, int bottom) {
        if (!row && bottom > s.height) out[3] = r, row = true;
      });
      return 0;
    }
    case VGM_GETCELLRECT: {
      const auto* cell = reinterpret_cast<const uint32_t*>(wParam);
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (cell == nullptr || out == nullptr) return 0;
      *out = RECT(0, 0, 0, 0);
      int left = -1, right = 0, top = -1, bottom = 0;
      EachColumn(s, [&](uint32_t c, int l, int r) {
        if (c == cell[0]) left = l, right = r;
      });
      EachRow(s, [&](uint32_t r, int t, int b) {
        if (r == cell[1]) top = t, bottom = b;
      });
      // The answer is inclusive, unlike a painter's cell: a column laid out from 100 to 200 is
      // reported as 100 to 199. A cell not laid out leaves the rectangle empty.
      if (left >= 0 && top >= 0) *out = RECT(left, top, right - 1, bottom - 1);
      return 0;
    }
    case VGM_REDRAW:
      Redraw(hwnd, s);
      if (wParam != 0) UpdateWindow(hwnd);
      return 0;
    case VGM_UPDATESCROLL: UpdateScroll(hwnd, s); return 0;
    case VGM_GETROWHEIGHT: return Height(s, static_cast<uint32_t>(wParam));
    case VGM_GETCOLWIDTH: return Width(s, static_cast<uint32_t>(wParam));
    // Scrolls right one column at a time until the column's right edge fits. With columns of 150
    // in a window 500 wide, an edge at 700 moves to 550 and then 400. A column that is not laid
    // out at all ends the loop without scrolling.
    case VGM_ENSURECOLVISIBLE: {
      const auto column = static_cast<uint32_t>(lParam);
      for (;;) {
        int right = -1;
        EachColumn(s, [&](uint32_t c, int, int r) {
          if (c == column) right = r;
        });
        if (right < 0 || right <= s.width || s.firstColumn + 1 >= s.columns) return 0;
        OnScroll(hwnd, s, SB_HORZ, SB_LINEDOWN);
        if (s.firstColumn > column) return 0;
      }
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace vgrid

namespace {
LRESULT CALLBACK BaseWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return vgrid::BaseProc(hwnd, message, wParam, lParam);
}
}  // namespace

// The sink applies to every grid in the process and is read at each repaint, so it must outlive
// the recording.
void VirtualGridRecordPainting(std::vector<CRecordingDC::Call>* sink) { vgrid::g_sink = sink; }

// Overwrites the whole record, so a caller sets its own fields afterwards, and registers the class
// itself.
void VirtualGridFillBaseClass(WNDCLASSEXA* wc) {
  *wc = WNDCLASSEXA{};
  wc->cbSize = sizeof *wc;
  wc->style = CS_PARENTDC;
  wc->lpfnWndProc = &BaseWindowProc;
  // The state pointer: a pointer-sized word (the 32-bit record had 4 bytes).
  wc->cbWndExtra = sizeof(void*);
  wc->hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc->lpszClassName = "TccVirtualGrid";
}
