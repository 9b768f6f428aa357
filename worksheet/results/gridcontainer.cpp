// The grid container: bands, layout, scrolling, splitters, focus and the
// binding of each grid to its statement.
#include "worksheet/results/gridcontainer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/afx/afxmem.h"
#include "platform/win/wnd.h"
#include "worksheet/editor/splitter.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/sxbatch.h"

namespace {

// Stacks child grids and splitters inside one scrolling window. A record held as a window property
// carries the band edges, scroll offset and current grid, and a second kind of record ties each
// grid to its statement. Adding a grid appends an edge and lays everything out again; sizing,
// scrolling and splitter moves end in the same layout step. Subclassed grids report focus upward,
// and a copy uses the same cell function that is given to the grid. The classes must be registered
// before a container is created.
constexpr char kContainerProp[] = "SqlGridContainerInternalData";
constexpr char kGridProp[] = "SqlGridInternalData";
constexpr int kLine = 10;
constexpr int kMaxBand = 200;

// Allocated in WM_CREATE and freed in WM_NCDESTROY; the window property is its owner.
struct Container {
  HWND hwnd = nullptr;
  int32_t scroll = 0;
  int32_t count = 0;
  // Holds count + 1 rising edges in content coordinates, each including the splitter's height.
  // With {0, 90, 297}, grid 2 covers y 90 to 290 and its splitter 290 to 297.
  std::vector<int32_t> bottoms{0};
  HWND current = nullptr;
};

// Owned by the grid's window property and freed when the grid is destroyed. The statement is only
// borrowed.
struct Binding {
  const SxStatement* statement = nullptr;
  // Backs the row-number text returned by CellText, so that text lasts only until the next row
  // number is asked of the same grid.
  char number[40] = {};
  WNDPROC previous = nullptr;
};

Container* Of(HWND hwnd) { return hwnd != nullptr ? static_cast<Container*>(GetPropA(hwnd, kContainerProp)) : nullptr; }
Binding* BindingOf(HWND grid) { return static_cast<Binding*>(GetPropA(grid, kGridProp)); }

HWND Child(HWND parent, int id) {
  CWnd* w = CWnd::FromHandle(parent)->GetDlgItem(id);
  return w != nullptr ? w->GetSafeHwnd() : nullptr;
}

// Grid coordinates are one ahead of the statement's in both directions: cell (3, 5) reads
// statement column 2, row 4. Row 0 gives labels, column 0 gives row numbers, and the corner stays
// empty, as does a cell whose text comes back null.
void CellText(void* context, int column, int row, const char** text, int* length) {
  auto* b = static_cast<Binding*>(context);
  *text = "", *length = 0;
  if (column == 0 && row == 0) return;
  if (row == 0) {
    const char* label = SxColumnLabel(b->statement, column - 1);
    if (label != nullptr) *text = label, *length = static_cast<int>(strlen(label));
    return;
  }
  if (column == 0) {
    *length = snprintf(b->number, sizeof b->number, "%d", row);
    *text = b->number;
    return;
  }
  uint32_t n = 0;
  const char* cell = SxCellText(b->statement, column - 1, static_cast<uint32_t>(row - 1), &n);
  if (cell != nullptr) *text = cell, *length = static_cast<int>(n);
}

void SetRange(Container& c) {
  // Only the range is set here; the page size is left to Layout, which must follow so that the
  // position is checked against both.
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, c.bottoms.back(), 0, 0, 0};
  SetScrollInfo(c.hwnd, SB_VERT, &si, TRUE);
}

void Layout(Container& c) {
  RECT client;
  GetClientRect(c.hwnd, &client);
  if (c.count >= 2) {
    // Windows may pull the position back when the page grows, so the position is read again
    // afterwards and the offset follows it. Range 297 with page 150 allows at most 297 - 149 =
    // 148.
    SCROLLINFO si{sizeof si, SIF_PAGE, 0, 0, static_cast<UINT>(std::max<LONG>(0, client.bottom)), 0, 0};
    SetScrollInfo(c.hwnd, SB_VERT, &si, TRUE);
    SCROLLINFO now{sizeof now, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(c.hwnd, SB_VERT, &now);
    if (now.nPos != c.scroll) {
      c.scroll = now.nPos;
      InvalidateRect(c.hwnd, nullptr, TRUE);
    }
  } else {
    c.scroll = 0;
  }
  for (int i = 1; i <= c.count; ++i) {
    // A number whose grid could not be created has no child window and is skipped; its edges still
    // count.
    if (HWND grid = Child(c.hwnd, i)) {
      // A lone grid fills the client area and ignores its band; the edges take effect from the
      // second grid on.
      if (c.count == 1) MoveWindow(grid, 0, 0, client.right, client.bottom, TRUE);
      else
        MoveWindow(grid, 0, c.bottoms[i - 1] - c.scroll, client.right,
                   c.bottoms[i] - c.bottoms[i - 1] - kGridSplitterHeight, TRUE);
    }
    if (HWND splitter = Child(c.hwnd, kGridSplitterBase + i))
      MoveWindow(splitter, 0, c.bottoms[i] - c.scroll - kGridSplitterHeight, client.right, kGridSplitterHeight, TRUE);
  }
}

void MakeSplitter(Container& c, int number) {
  CreateWindowExA(0, kSplitterClassName, "Splitter", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SPLS_3DEDGE, 0, 0, 10,
                  kGridSplitterHeight, c.hwnd,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(kGridSplitterBase + number)), nullptr, nullptr);
}

LRESULT CALLBACK GridProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Binding* b = BindingOf(hwnd);
  // Without a binding there is no saved procedure to call, so the message gets default handling.
  if (b == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  // Taken out now because the WM_DESTROY branch frees the binding before it makes its last call.
  WNDPROC previous = b->previous;
  switch (message) {
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      // The grid handles the focus change first, so the container hears of it only once the grid's
      // own state is up to date.
      LRESULT r = CallWindowProcA(previous, hwnd, message, wParam, lParam);
      SendMessageA(GetParent(hwnd), SGCM_GRIDFOCUS, 0, message == WM_SETFOCUS ? reinterpret_cast<LPARAM>(hwnd) : 0);
      return r;
    }
    case WM_DESTROY:
      // The grid's own procedure again, then the binding freed.
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      delete static_cast<Binding*>(RemovePropA(hwnd, kGridProp));
      return CallWindowProcA(previous, hwnd, message, wParam, lParam);
    default: return CallWindowProcA(previous, hwnd, message, wParam, lParam);
  }
}

void Copy(HWND grid, const VirtualGridSelection* selection) {
  Binding* b = BindingOf(grid);
  if (b == nullptr || selection == nullptr) return;
  GridCopyRect rect{};
  // One more column for the row numbers and one more row for the labels, to match the size given
  // to the grid.
  int columns = SxColumnCount(b->statement) + 1, rows = static_cast<int>(b->statement->rows) + 1;
  if (!GridCopyRectangle(selection, columns, rows, &rect)) return;
  std::string text = GridCopyText(rect, &CellText, b);
  // The extra byte holds the terminating zero that CF_TEXT needs. The block is movable because the
  // clipboard requires that.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (block == nullptr) return;
  if (void* p = GlobalLock(block)) {
    memcpy(p, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
  }
  if (OpenClipboard(grid) == FALSE) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  // On success the system owns the block and it must not be freed here; only a refusal leaves it
  // with this function.
  if (SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block);
  CloseClipboard();
}

void OnSplitterMoved(Container& c, int position, HWND splitter) {
  if (c.count < 2 || position <= 0) return;
  int i = GetDlgCtrlID(splitter) - kGridSplitterBase;
  if (i < 1 || i > c.count) return;
  // The position is relative to the visible area, so the scroll offset turns it into a content y.
  // The lower limit leaves room for the splitter itself, so the grid above can shrink to zero
  // height but not below.
  int32_t bottom = std::max(c.scroll + position, c.bottoms[static_cast<size_t>(i - 1)] + kGridSplitterHeight);
  int32_t delta = bottom - c.bottoms[static_cast<size_t>(i)];
  // Later edges move by the same amount, which keeps the heights of the grids below. Moving
  // splitter 1 to 120 with offset 0 turns {0, 90, 297} into {0, 120, 327}.
  for (size_t j = static_cast<size_t>(i); j < c.bottoms.size(); ++j) c.bottoms[j] += delta;
  SetRange(c);
  Layout(c);
}

void OnScroll(Container& c, WPARAM wParam) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(c.hwnd, SB_VERT, &si);
  int pos = si.nPos;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: pos -= kLine; break;
    case SB_LINEDOWN: pos += kLine; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    // The track position is read from SCROLLINFO because the message itself carries only 16 bits.
    // Other codes, thumb tracking among them, return without moving anything.
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    default: return;
  }
  // The position may lie outside the range here; Windows clamps it, and Layout reads the clamped
  // value back.
  SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(c.hwnd, SB_VERT, &set, TRUE);
  Layout(c);
}

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* c = new (std::nothrow) Container;
    if (c == nullptr) return -1;
    c->hwnd = hwnd;
    SetPropA(hwnd, kContainerProp, c);
    return 0;
  }
  Container* pc = Of(hwnd);
  // Messages that arrive before WM_CREATE find no record yet and get default handling.
  if (pc == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  Container& c = *pc;
  switch (message) {
    // Children are destroyed before this message, so focus reports they send while closing still
    // find the record.
    case WM_NCDESTROY:
      delete static_cast<Container*>(RemovePropA(hwnd, kContainerProp));
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SIZE: Layout(c); return 0;
    case WM_SETFOCUS:
      if (c.current != nullptr) SetFocus(c.current);
      return 0;
    case WM_VSCROLL: OnScroll(c, wParam); return 0;
    case WM_COPY:
      if (c.current != nullptr) SendMessageA(c.current, WM_COPY, 0, 0);
      return 0;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lParam);
      if (n != nullptr && n->code == VGN_COPY)
        Copy(n->hwndFrom, reinterpret_cast<const VirtualGridCopyNotify*>(lParam)->selection);
      return 0;
    }
    case SGCM_GRIDFOCUS:
      // A loss of focus leaves the current grid as it is, so WM_COPY and a later WM_SETFOCUS still
      // have a target.
      if (lParam != 0) c.current = reinterpret_cast<HWND>(lParam);
      SendMessageA(GetParent(hwnd), SRVM_CHILDFOCUS, 0, lParam != 0 ? reinterpret_cast<LPARAM>(hwnd) : 0);
      return 0;
    case SPLM_MOVED: OnSplitterMoved(c, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<HWND>(lParam)); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void GridContainerRegister() {
  WNDCLASSEXA wc;
  VirtualGridFillClass(&wc);
  RegisterClassExA(&wc);
  SplitterFillClass(&wc);
  wc.style = 0;
  RegisterClassExA(&wc);
  wc = WNDCLASSEXA{};
  wc.cbSize = sizeof wc;
  wc.style = CS_PARENTDC;
  wc.lpfnWndProc = &ContainerProc;
  wc.cbWndExtra = 4;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = kGridContainerClass;
  RegisterClassExA(&wc);
}

HWND GridContainerCreate(HWND view, int id) {
  RECT client;
  GetClientRect(view, &client);
  HWND h = CreateWindowExA(WS_EX_CLIENTEDGE, kGridContainerClass, "",
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL, 0, 0, client.right,
                           client.bottom, view, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  // WS_VSCROLL creates the bar visible; it stays hidden until a second grid needs it.
  if (h != nullptr) CWnd::FromHandle(h)->ShowScrollBar(SB_VERT, FALSE);
  return h;
}

void GridContainerClear(HWND container) {
  Container* c = Of(container);
  if (c == nullptr) return;
  std::vector<HWND> children;
  // The handles are collected first because destroying windows would disturb the enumeration. It
  // also reports deeper descendants, hence the parent test below.
  EnumChildWindows(
      container,
      [](HWND child, LPARAM out) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(out)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  for (HWND child : children)
    if (GetParent(child) == container) DestroyWindow(child);
  // Reset only after the children are gone, since their closing messages may still use the record.
  // The edge list keeps its single 0 because later code reads its last entry.
  c->count = 0;
  c->bottoms.assign(1, 0);
  c->current = nullptr;
  c->scroll = 0;
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
  SetScrollInfo(container, SB_VERT, &si, FALSE);
  CWnd::FromHandle(container)->ShowScrollBar(SB_VERT, FALSE);
}

void GridContainerAdd(HWND container, const SxStatement* statement) {
  Container* pc = Of(container);
  if (pc == nullptr || statement == nullptr) return;
  Container& c = *pc;
  // Raised before the window is made because the new number is also the grid's child id.
  c.count += 1;
  RECT client;
  GetClientRect(container, &client);
  HWND grid = CreateWindowExA(0, kVirtualGridExClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_HSCROLL | WS_VSCROLL,
                              0, 0, client.right, client.bottom, container,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(c.count)), nullptr, nullptr);
  int32_t band = 0;
  if (grid != nullptr) {
    auto binding = std::make_unique<Binding>();
    binding->statement = statement;
    SendMessageA(grid, VGM_SETCELLTEXTPROC, reinterpret_cast<WPARAM>(&CellText), reinterpret_cast<LPARAM>(binding.get()));
    const int rows = static_cast<int>(statement->rows) + 1;
    SendMessageA(grid, VGM_SETSIZE, static_cast<WPARAM>(SxColumnCount(statement) + 1), rows);
    SendMessageA(grid, VGM_SETCOLWIDTH, 0, 36);
    // The saved procedure and the property must both be in place before GridProc is installed,
    // since GridProc depends on them. Releasing the pointer hands ownership to the property.
    binding->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(grid, GWLP_WNDPROC));
    SetPropA(grid, kGridProp, binding.release());
    SetWindowLongPtrA(grid, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GridProc));
    ShowWindow(grid, SW_SHOW);
    c.current = grid;
    // Computed in 64 bits so that a large row count cannot overflow. Five rows of 16 give 80, a
    // band of 83 and an edge 90 further down; a height of 300 is cut to 200.
    int64_t height = static_cast<int64_t>(rows) * SendMessageA(grid, VGM_GETROWHEIGHT, 0, 0);
    band = height <= kMaxBand ? static_cast<int32_t>(height) + 3 : kMaxBand;
  }
  // A grid that could not be made leaves a gap of its splitter's height.
  c.bottoms.push_back(c.bottoms.back() + band + kGridSplitterHeight);
  if (c.count >= 2) {
    // The first grid gets its splitter only now, since a lone grid has none.
    if (c.count == 2) MakeSplitter(c, 1);
    MakeSplitter(c, c.count);
    CWnd::FromHandle(container)->ShowScrollBar(SB_VERT, TRUE);
    SetRange(c);
  }
  Layout(c);
}

HWND GridContainerCurrent(HWND container) {
  Container* c = Of(container);
  return c != nullptr ? c->current : nullptr;
}

std::vector<int32_t> GridContainerBottoms(HWND container) {
  Container* c = Of(container);
  return c != nullptr ? c->bottoms : std::vector<int32_t>{};
}
