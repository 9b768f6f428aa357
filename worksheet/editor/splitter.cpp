// The splitter's window procedure: state in a window property, one dragging
// flag for the process, the tracking bar drawn over the parent through the
// parent's DC with R2_NOTXORPEN (drawn twice, it is gone).
#include "worksheet/editor/splitter.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

struct SplitterInternalData {
  HBITMAP pattern;  // 8 x 8 monochrome, rows 0x5555 / 0xAAAA
  HCURSOR cursor;   // IDC_SIZEWE vertical, IDC_SIZENS horizontal
  BOOL edge;        // paint the 3-D edge
  int width, height;
  int dragOffset;   // from the mouse to the bar's centre line, fixed at button-down
  int barPos;       // the bar's centre line in the parent's client coordinates
  BOOL vertical;
  HWND hwnd;
};

// One drag at a time in the process (GUI thread).
bool g_dragging = false;

SplitterInternalData* DataOf(HWND hwnd) { return static_cast<SplitterInternalData*>(GetPropA(hwnd, kSplitterProperty)); }

// The splitter's top left in its parent's client coordinates: the
// difference of the two client origins on the screen.
POINT OffsetInParent(HWND hwnd) {
  POINT mine{0, 0}, parents{0, 0};
  ClientToScreen(hwnd, &mine);
  ClientToScreen(GetParent(hwnd), &parents);
  return POINT(mine.x - parents.x, mine.y - parents.y);
}

void DrawBar(const SplitterInternalData& d) {
  HWND parent = GetParent(d.hwnd);
  HDC dc = GetDCEx(parent, nullptr, DCX_PARENTCLIP);
  if (dc == nullptr) return;
  HBRUSH brush = CreatePatternBrush(d.pattern);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  int oldMode = SetROP2(dc, R2_NOTXORPEN);
  POINT at = OffsetInParent(d.hwnd);
  RECT r = d.vertical ? RECT(d.barPos - 2, at.y - 2, d.barPos + 2, at.y + d.height + 2)
                      : RECT(-2, d.barPos - 2, d.width + 1, d.barPos + 2);
  PatBlt(dc, r.left, r.top, r.Width(), r.Height(), PATCOPY);
  SetROP2(dc, oldMode);
  SelectObject(dc, oldBrush);
  ReleaseDC(parent, dc);
  DeleteObject(brush);
}

void Create(HWND hwnd, const CREATESTRUCTA* cs) {
  // Without its record the splitter passes every message on.
  std::unique_ptr<SplitterInternalData> d;
  try {
    d = std::make_unique<SplitterInternalData>();
  } catch (const std::bad_alloc&) {
    return;
  }
  static const WORD rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  d->pattern = CreateBitmap(8, 8, 1, 1, rows);
  d->vertical = (static_cast<DWORD>(cs->style) & SPLS_VERTICAL) != 0;
  d->edge = (static_cast<DWORD>(cs->style) & SPLS_3DEDGE) != 0;
  d->cursor = LoadCursorA(nullptr, d->vertical ? IDC_SIZEWE : IDC_SIZENS);
  d->hwnd = hwnd;
  SetPropA(hwnd, kSplitterProperty, d.release());
}

void Destroy(HWND hwnd) {
  std::unique_ptr<SplitterInternalData> d(static_cast<SplitterInternalData*>(RemovePropA(hwnd, kSplitterProperty)));
  if (d) DeleteObject(d->pattern);
}

void PaintEdge(HWND hwnd, const SplitterInternalData& d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // Along the two long sides: light, highlight | shadow, dark shadow.
  static const int colours[4] = {COLOR_3DLIGHT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW};
  int across = d.vertical ? d.width : d.height;
  const int at[4] = {0, 1, across - 2, across - 1};
  for (int i = 0; i < 4; ++i) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colours[i]));
    HGDIOBJ old = SelectObject(dc, pen);
    if (d.vertical) {
      MoveToEx(dc, at[i], 0, nullptr);
      LineTo(dc, at[i], d.height);
    } else {
      MoveToEx(dc, 0, at[i], nullptr);
      LineTo(dc, d.width, at[i]);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK SplitterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    Create(hwnd, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  SplitterInternalData* d = DataOf(hwnd);
  if (d == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      Destroy(hwnd);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SIZE:
      d->width = LOWORD(static_cast<uintptr_t>(lParam));
      d->height = HIWORD(static_cast<uintptr_t>(lParam));
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_PAINT:
      if (d->edge) PaintEdge(hwnd, *d);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SETCURSOR: SetCursor(d->cursor); return 0;
    case WM_LBUTTONDOWN: {
      g_dragging = true;
      SetCapture(hwnd);
      POINT at = OffsetInParent(hwnd);
      int mouse = d->vertical ? GET_X_LPARAM(lParam) : GET_Y_LPARAM(lParam);
      d->dragOffset = d->vertical ? at.x + d->width / 2 - mouse : at.y + d->height / 2 - mouse;
      d->barPos = mouse + d->dragOffset;
      DrawBar(*d);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if ((wParam & MK_LBUTTON) == 0 || !g_dragging) return 0;
      DrawBar(*d);
      RECT client;
      GetClientRect(GetParent(hwnd), &client);
      int mouse = d->vertical ? GET_X_LPARAM(lParam) : GET_Y_LPARAM(lParam);
      d->barPos = std::min<int>(std::max(0, mouse + d->dragOffset), d->vertical ? client.right : client.bottom);
      DrawBar(*d);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!g_dragging) return 0;
      // The capture's end takes the bar away (WM_CAPTURECHANGED).
      ReleaseCapture();
      RECT client;
      HWND parent = GetParent(hwnd);
      GetClientRect(parent, &client);
      int mouse = d->vertical ? GET_X_LPARAM(lParam) : GET_Y_LPARAM(lParam);
      int limit = d->vertical ? client.Width() - 1 : client.Height();
      int pos = std::min(std::max(0, mouse + d->dragOffset), limit);
      SendMessageA(parent, SPLM_MOVED, static_cast<WPARAM>(pos), reinterpret_cast<LPARAM>(hwnd));
      g_dragging = false;
      return 0;
    }
    case WM_CAPTURECHANGED: DrawBar(*d); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void SplitterFillClass(WNDCLASSEXA* wndClass) {
  *wndClass = WNDCLASSEXA{};
  wndClass->cbSize = sizeof(WNDCLASSEXA);
  wndClass->style = CS_PARENTDC;
  wndClass->lpfnWndProc = &SplitterProc;
  wndClass->cbWndExtra = 4;
  wndClass->hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  wndClass->lpszClassName = kSplitterClassName;
}

bool SplitterIsDragging() { return g_dragging; }
