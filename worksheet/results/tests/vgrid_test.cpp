// The virtual grid without a display: layout, visible ranges, cell
// rectangles and scrolling over a fake owner's sizes; the selection object
// as a table; mouse sequences; keys and copying; paint on a recording DC.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win/win.h"
#include "worksheet/results/vgrid.h"

namespace {

// The owner: fixed widths and heights (and a record of the rows asked).
struct Owner {
  int width = 50, height = 17;
  std::set<int> rowsAsked;
};
int OwnerWidth(void* c, int) { return static_cast<Owner*>(c)->width; }
int OwnerHeight(void* c, int row) {
  auto* o = static_cast<Owner*>(c);
  o->rowsAsked.insert(row);
  return o->height;
}

LRESULT g_keyAnswer = 0;
std::vector<UINT> g_codes;
VirtualGridSelection* g_copied = nullptr;
int g_contextMenus = 0;

LRESULT CALLBACK GridParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(lParam);
    g_codes.push_back(h->code);
    if (h->code == VGN_COPY) g_copied = *reinterpret_cast<VirtualGridSelection* const*>(h + 1);
    if (h->code == NM_KEYDOWN) return g_keyAnswer;
    return 0;
  }
  if (message == WM_CONTEXTMENU) ++g_contextMenus;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void RegisterGridClasses() {
  static bool once = [] {
    AfxWinInit();
    WNDCLASSEXA wc;
    VirtualGridFillClass(&wc);
    if (RegisterClassExA(&wc) == 0) return false;
    VirtualGridFillBaseClass(&wc);
    if (RegisterClassExA(&wc) == 0) return false;
    WNDCLASSEXA p{};
    p.cbSize = sizeof p;
    p.lpfnWndProc = &GridParentProc;
    p.lpszClassName = "GridTestParent";
    return RegisterClassExA(&p) != 0;
  }();
  ASSERT_TRUE(once);
}

struct Grid {
  HWND parent = nullptr, h = nullptr;
  Owner owner;
  Grid(int width, int height, uint32_t columns, uint32_t rows, const char* cls = kVirtualGridExClass,
       DWORD style = 0) {
    RegisterGridClasses();
    parent = CreateWindowExA(0, "GridTestParent", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    h = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, parent,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(5)), nullptr, nullptr);
    Send(VGM_SETCOLWIDTHPROC, reinterpret_cast<WPARAM>(&OwnerWidth), reinterpret_cast<LPARAM>(&owner));
    Send(VGM_SETROWHEIGHTPROC, reinterpret_cast<WPARAM>(&OwnerHeight), reinterpret_cast<LPARAM>(&owner));
    Send(VGM_SETSIZE, columns, rows);
    g_codes.clear();
  }
  ~Grid() {
    DestroyWindow(parent);
    while (AfxPumpMessages() > 0) {
    }
  }
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return SendMessageA(h, m, w, l); }
  std::vector<uint32_t> Visible() const {
    std::vector<uint32_t> v(4);
    Send(VGM_GETVISIBLERANGE, reinterpret_cast<WPARAM>(v.data()));
    return v;
  }
  RECT Cell(uint32_t c, uint32_t r) const {
    uint32_t cell[2] = {c, r};
    RECT out(9, 9, 9, 9);
    Send(VGM_GETCELLRECT, reinterpret_cast<WPARAM>(cell), reinterpret_cast<LPARAM>(&out));
    return out;
  }
  VirtualGridSelection* Selection() const {
    // Copying hands the selection object to the parent.
    Send(WM_COPY);
    return g_copied;
  }
  void Click(int x, int y, WPARAM keys = 0) const {
    Send(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    Send(WM_LBUTTONUP, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  bool IsSelected(uint32_t c, uint32_t r) const {
    VirtualGridSelection* s = Selection();
    return s->ops->isSelected(s, c, r) != 0;
  }
  // The back buffer's drawing of one repaint.
  std::vector<CRecordingDC::Call> Paint() const {
    std::vector<CRecordingDC::Call> calls;
    VirtualGridRecordPainting(&calls);
    CRecordingDC dc;
    Send(VGM_REDRAW);
    CWnd::FromHandle(h)->PaintTo(dc);
    VirtualGridRecordPainting(nullptr);
    return calls;
  }
};

TEST(VirtualGrid, VisibleRangesCellRectanglesAndEnsureVisible) {
  Grid g(220, 190, 10, 50);
  g.Send(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 3));
  g.Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 20));
  // Columns: 0 (fixed) at 0, 3 at 50, ..., 6 crosses 220; rows: 0 at 0, 20 at 17, ..., 30 crosses 190.
  EXPECT_EQ(g.Visible(), (std::vector<uint32_t>{3, 20, 6, 30}));
  EXPECT_EQ(g.Cell(4, 21), RECT(100, 34, 149, 50));
  EXPECT_EQ(g.Cell(0, 0), RECT(0, 0, 49, 16));
  EXPECT_EQ(g.Cell(1, 5), RECT(0, 0, 0, 0));  // scrolled away
  EXPECT_EQ(g.Cell(9, 40), RECT(0, 0, 0, 0));
  // Everything fits: the counts.
  g.Send(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1));
  g.Send(VGM_SETSIZE, 3, 5);
  // The rows shrank under the scroll position: it stays as far as it can.
  EXPECT_EQ(g.Visible(), (std::vector<uint32_t>{1, 4, 3, 5}));
  // Ensure a column visible: scrolled right until its right edge is inside.
  g.Send(VGM_SETSIZE, 10, 50);
  g.Send(VGM_ENSURECOLVISIBLE, 1, 5);  // not on screen: nothing
  EXPECT_EQ(g.Visible()[0], 1u);
  g.Send(VGM_ENSURECOLVISIBLE, 1, 4);  // its right edge at 250: one column
  EXPECT_EQ(g.Visible()[0], 2u);
  g.Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1));
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 4), 50);
  EXPECT_EQ(g.Send(VGM_GETROWHEIGHT, 4), 17);
  // First column 2 now: 0 | 2 at 50 | 3 at 100 | 4 at 150; rows from 1.
  VirtualGridHitTest hit{120, 40, 0, 0, 0, 0, 0, 0, 0, 0};
  g.Send(VGM_HITTEST, reinterpret_cast<WPARAM>(&hit));
  EXPECT_EQ(hit.column, 3);
  EXPECT_EQ(hit.row, 2);
  EXPECT_EQ(hit.cellX, 20);
  EXPECT_EQ(hit.toRight, -30);
  EXPECT_EQ(hit.cellY, 6);
  EXPECT_EQ(hit.toBottom, -11);
  EXPECT_EQ(hit.fixedColumn, 0);
  VirtualGridHitTest header{10, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  g.Send(VGM_HITTEST, reinterpret_cast<WPARAM>(&header));
  EXPECT_EQ(header.fixedColumn, 1);
  EXPECT_EQ(header.fixedRow, 1);
  VirtualGridHitTest past{210, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  g.Send(VGM_SETSIZE, 5, 50);  // columns 0, 2, 3, 4 end at 200
  g.Send(VGM_HITTEST, reinterpret_cast<WPARAM>(&past));
  EXPECT_EQ(past.column, -1);
}

TEST(VirtualGrid, TheLastScrollPositionShowsTheLastRowsAndAnEmptyBand) {
  Grid g(300, 187, 3, 101);  // 100 data rows, room for 10 under the header
  g.Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 500));
  EXPECT_EQ(g.Visible()[1], 92u);
  EXPECT_EQ(g.Visible()[3], 101u);  // everything from 92 fits
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(g.h, SB_VERT, &si);
  EXPECT_EQ(si.nPos, 92);
  EXPECT_EQ(si.nPage, 10u);
  g.Send(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(g.Visible()[1], 92u);  // no further
  // A paint asks only for the rows on screen.
  g.owner.rowsAsked.clear();
  auto calls = g.Paint();
  EXPECT_EQ(*g.owner.rowsAsked.begin(), 0);
  EXPECT_EQ(*g.owner.rowsAsked.rbegin(), 100);
  for (int r : g.owner.rowsAsked) EXPECT_TRUE(r == 0 || r >= 92) << r;
  // The band below row 100 (y 153 to 170) stays the window's colour.
  int cellsBelow = 0;
  for (const auto& c : calls)
    if (c.op == "text" && c.rect.top >= 170) ++cellsBelow;
  EXPECT_EQ(cellsBelow, 0);
  g.Send(WM_VSCROLL, SB_PAGEUP);
  EXPECT_EQ(g.Visible()[1], 82u);
}

TEST(VirtualGrid, TheSelectionObjectTable) {
  VirtualGridSelection* s = VirtualGridNewSelection();
  const VirtualGridSelectionOps& o = *s->ops;
  auto anchor = [&] {
    uint32_t c, r;
    o.getAnchor(s, &c, &r);
    return std::make_pair(c, r);
  };
  auto current = [&] {
    uint32_t c, r;
    o.getCurrent(s, &c, &r);
    return std::make_pair(c, r);
  };
  const auto none = std::make_pair(kVgNone, kVgNone);
  EXPECT_EQ(anchor(), none);
  o.addCell(s, 2, 3);
  EXPECT_EQ(anchor(), std::make_pair(2u, 3u));
  EXPECT_EQ(current(), std::make_pair(2u, 3u));
  o.addColumn(s, 5);
  EXPECT_EQ(anchor(), std::make_pair(2u, 3u));  // the first item's
  EXPECT_EQ(current(), std::make_pair(5u, kVgNone));
  o.addRow(s, 7);
  EXPECT_EQ(current(), std::make_pair(kVgNone, 7u));
  VirtualGridRect r{9, 12, 8, 10};  // stored ordered
  o.addRect(s, &r);
  EXPECT_EQ(s->items[3].a, 8u);
  EXPECT_EQ(s->items[3].b, 10u);
  EXPECT_EQ(s->capacity, 5u);
  o.addCell(s, 0, 0);
  o.addCell(s, 1, 1);
  EXPECT_EQ(s->capacity, 10u);  // grows by 5
  struct Case {
    uint32_t c, r;
    int selected;
  } cases[] = {{2, 3, 1}, {2, 4, 0}, {5, 999, 1}, {123, 7, 1}, {8, 11, 1}, {9, 12, 1}, {10, 11, 0}, {1, 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(o.isSelected(s, c.c, c.r), c.selected) << c.c << "," << c.r;
  o.clear(s);
  EXPECT_EQ(anchor(), none);
  EXPECT_EQ(current(), none);
  o.addCell(s, 4, 4);
  o.removeLast(s);
  EXPECT_EQ(anchor(), none);
  // Bounding boxes: minima start at 0.
  VirtualGridRect box{};
  o.addColumn(s, 3);
  o.boundingBox(s, &box);
  EXPECT_EQ(box.c1, 0u);
  EXPECT_EQ(box.c2, 3u);
  EXPECT_EQ(box.r2, kVgNone);
  o.clear(s);
  o.addRow(s, 6);
  o.boundingBox(s, &box);
  EXPECT_EQ(box.r2, 6u);
  EXPECT_EQ(box.c2, kVgNone);
  VirtualGridRect all{0, 0, kVgNone, kVgNone};
  o.clear(s);
  o.addRect(s, &all);
  EXPECT_EQ(o.isSelected(s, 70, 100000), 1);
  o.destroy(s);
}

TEST(VirtualGrid, MouseSelectsCellsColumnsRowsAndRectangles) {
  Grid g(400, 300, 6, 20);
  // Cells: column 0 fixed (0-50), 1 at 50, 2 at 100 ...; row 0 fixed (0-17), 1 at 17, 2 at 34 ...
  g.Click(5, 5);  // the corner: everything, rows added later too
  g.Send(VGM_SETSIZE, 6, 500);
  EXPECT_TRUE(g.IsSelected(5, 499));
  g.Click(120, 5);  // a header cell: its column
  EXPECT_TRUE(g.IsSelected(2, 19));
  EXPECT_FALSE(g.IsSelected(3, 19));
  g.Click(20, 40);  // a fixed-column cell: its row
  EXPECT_TRUE(g.IsSelected(5, 2));
  EXPECT_FALSE(g.IsSelected(5, 3));
  g.Click(60, 20);  // cell (1, 1)
  g.Click(170, 60, MK_SHIFT);  // to (3, 3): the rectangle from the anchor
  EXPECT_TRUE(g.IsSelected(2, 2));
  EXPECT_TRUE(g.IsSelected(3, 3));
  EXPECT_FALSE(g.IsSelected(4, 3));
  // A drag from (1, 1) to (2, 4).
  g.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 20));
  EXPECT_EQ(GetCapture(), g.h);
  g.Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 80));
  g.Send(WM_LBUTTONUP, 0, MAKELPARAM(110, 80));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(g.IsSelected(2, 4));
  EXPECT_FALSE(g.IsSelected(3, 4));
  // Ctrl adds only with the style bit.
  g.Click(260, 20, MK_CONTROL);
  EXPECT_FALSE(g.IsSelected(1, 1));
  // Shift with nothing selected selects nothing new.
  g.Selection()->ops->clear(g.Selection());
  g.Click(170, 60, MK_SHIFT);
  EXPECT_EQ(g.Selection()->count, 0u);
  // Losing the focus clears the selection.
  g.Click(60, 20);
  g.Send(WM_KILLFOCUS);
  EXPECT_EQ(g.Selection()->count, 0u);
  // Resizing in the header: narrower than 0 keeps 0.
  g.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(98, 5));  // column 1's right edge at 100
  g.Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 5));
  g.Send(WM_LBUTTONUP, 0, MAKELPARAM(20, 5));
  // The owner's width callback answers, so the table is the grid's own only
  // without one: set the table and ask it.
  g.Send(VGM_SETCOLWIDTHPROC, 0, 0);
  g.Send(VGM_SETCOLWIDTH, 3, -7);
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 3), 0);
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 4), 150);
}

TEST(VirtualGrid, ResizingAColumnInTheHeader) {
  Grid g(600, 300, 6, 20);
  g.Send(VGM_SETCOLWIDTHPROC, 0, 0);  // the grid's width table: 150 each
  // Column 1: 150-300. Right of column 2's left edge: column 1 is meant.
  g.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(302, 5));
  g.Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(180, 5));
  g.Send(WM_LBUTTONUP, 0, MAKELPARAM(180, 5));
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 1), 30);
  // Its right edge zone (176-179), then narrower than 0: 0.
  g.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(178, 5));
  g.Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(160, 5));
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 1), 10);
  g.Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 5));
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 1), 0);
  g.Send(WM_LBUTTONUP, 0, MAKELPARAM(100, 5));
  EXPECT_EQ(GetCapture(), nullptr);
  // Column 0 has nothing to its left: no resize from its left edge.
  g.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 5));
  g.Send(WM_LBUTTONUP, 0, MAKELPARAM(2, 5));
  EXPECT_EQ(g.Send(VGM_GETCOLWIDTH, 0), 150);
}

TEST(VirtualGrid, KeysReachTheParentFirstAndCtrlCCopies) {
  Grid g(300, 200, 4, 40);
  MSG m;
  g_keyAnswer = 0;
  g.Send(WM_KEYDOWN, VK_DOWN);
  ASSERT_TRUE(PeekMessageA(&m, g.h, WM_VSCROLL, WM_VSCROLL, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(SB_LINEDOWN));
  g_keyAnswer = 1;
  g.Send(WM_KEYDOWN, VK_DOWN);
  EXPECT_FALSE(PeekMessageA(&m, g.h, WM_VSCROLL, WM_VSCROLL, PM_NOREMOVE));
  g_keyAnswer = 0;
  struct HeldCtrl final : CKeyStateA {
    CKeyStateA* prev = AfxSetKeyState(this);
    ~HeldCtrl() { AfxSetKeyState(prev); }
    bool IsKeyDown(int vk) override { return vk == VK_CONTROL; }
  } ctrl;
  g_copied = nullptr;
  g.Send(WM_KEYDOWN, 'C');
  ASSERT_TRUE(PeekMessageA(&m, g.h, WM_COPY, WM_COPY, PM_REMOVE));
  DispatchMessageA(&m);
  ASSERT_NE(g_copied, nullptr);
  EXPECT_EQ(g_codes.front(), NM_KEYDOWN);
  EXPECT_EQ(g_codes.back(), VGN_COPY);
  // The right button: a click when nothing is selected, then NM_RCLICK and
  // the parent's context menu at the release.
  g_contextMenus = 0;
  g.Send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, 20));
  g.Send(WM_RBUTTONUP, 0, MAKELPARAM(60, 20));
  EXPECT_TRUE(g.IsSelected(1, 1));
  EXPECT_EQ(g_contextMenus, 1);
  // The wheel: one line a message.
  g.Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)));
  EXPECT_EQ(g.Visible()[1], 2u);
}

TEST(VirtualGrid, PaintDrawsTextsHeadersSelectionAndTheBaseLook) {
  Grid g(160, 60, 3, 3);
  g.Click(60, 20);  // cell (1, 1) selected
  auto calls = g.Paint();
  std::vector<std::string> texts;
  for (const auto& c : calls)
    if (c.op == "text") texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"0:0", "1:0", "2:0", "0:1", "1:1", "2:1", "0:2", "1:2", "2:2"}));
  bool highlight = false, gridLine = false, headerFace = false;
  for (const auto& c : calls) {
    if (c.op == "fill" && c.rect == CRect(51, 18, 100, 34)) highlight = c.colour == GetSysColor(COLOR_HIGHLIGHT);
    if (c.op == "lineto" && c.colour == GetSysColor(COLOR_BTNFACE)) gridLine = true;
    if (c.op == "fill" && c.rect == CRect(50, 0, 100, 17)) headerFace = c.colour == GetSysColor(COLOR_BTNFACE);
    if (c.op == "text" && c.text == "1:1") EXPECT_EQ(c.colour, GetSysColor(COLOR_HIGHLIGHTTEXT));
    if (c.op == "text" && c.text == "2:1") {
      EXPECT_EQ(c.colour, GetSysColor(COLOR_WINDOWTEXT));
      EXPECT_EQ(c.rect, CRect(105, 17, 147, 33));  // inset 5 left, 3 right, 1 bottom
      EXPECT_NE(c.format & DT_WORD_ELLIPSIS, 0u);
    }
  }
  EXPECT_TRUE(highlight);
  EXPECT_TRUE(gridLine);
  EXPECT_TRUE(headerFace);
  // No content: a grey backward hatch.
  g.Send(VGM_SETCELLTEXTPROC, reinterpret_cast<WPARAM>(+[](void*, int, int, const char** t, int* n) {
           *t = nullptr;
           *n = -1;
         }),
         0);
  bool hatch = false;
  for (const auto& c : g.Paint()) hatch = hatch || (c.op == "patblt" && c.brush == AFX_BRUSH_HATCH);
  EXPECT_TRUE(hatch);
  // A grid of the base record paints with the base painter.
  Grid base(160, 60, 2, 2, "TccVirtualGrid");
  calls = base.Paint();
  std::vector<std::string> baseTexts;
  for (const auto& c : calls)
    if (c.op == "exttext") baseTexts.push_back(c.text);
  EXPECT_EQ(baseTexts, (std::vector<std::string>{"0:0", "1:0", "0:1", "1:1"}));
}

TEST(VirtualGrid, ADragOutsideScrollsOnTheTimer) {
  struct TestClock final : CClockA {
    CClockA* prev = AfxSetClock(this);
    ~TestClock() { AfxSetClock(prev); }
    int32_t Ticks() override { return now; }
    int32_t now = 1000;
  } clock;
  Grid g(300, 200, 4, 100);
  g.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 20));
  POINT below(60, 260);
  ClientToScreen(g.h, &below);
  AfxSetCursorPos(CPoint(below.x, below.y));
  clock.now += 100;
  AfxRunDueTimers();
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, g.h, WM_VSCROLL, WM_VSCROLL, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(SB_LINEDOWN));
  EXPECT_FALSE(PeekMessageA(&m, g.h, WM_HSCROLL, WM_HSCROLL, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&m, g.h, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 260);
  g.Send(WM_LBUTTONUP, 0, MAKELPARAM(60, 260));
  clock.now += 500;
  AfxRunDueTimers();
  EXPECT_FALSE(PeekMessageA(&m, g.h, WM_VSCROLL, WM_VSCROLL, PM_NOREMOVE));  // the timer stopped
}

TEST(VirtualGrid, ManyGridsShareThePens) {
  for (int i = 0; i < 5; ++i) {
    Grid g(100, 100, 3, 3);
    g.Paint();
  }
}

}  // namespace
