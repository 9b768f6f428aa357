// The base grid's selection, mouse, keys and scrolling, driven through the
// layer's input path. Rows are 20 pixels high and columns 50 wide unless a
// test says otherwise, with one fixed row and column, so cell (r, c) of an
// unscrolled grid spans x 50c..50c+50, y 20r..20r+20.
#include <gtest/gtest.h>

#include <string>

#include "mfc/standard/tests/griddriver.h"

namespace {

class InputGrid : public CExBaseGrid {
 public:
  InputGrid(int rows, int cols, int fixedRows = 1, int fixedCols = 1) : CExBaseGrid(rows, cols, fixedRows, fixedCols) {
    for (int r = 0; r < rows; ++r) SetRowHeight(r, 20);
    for (int c = 0; c < cols; ++c) SetColWidth(c, 50);
  }
  using CExBaseGrid::CorrectCellCol;
  using CExBaseGrid::CorrectCellRow;
  using CExBaseGrid::GetCellIndices;
  using CExBaseGrid::IsCellVisible;
  BOOL CopyToClipboard() override { return ++copies, TRUE; }
  void OnLastRowAppear() override { ++lastRowAppeared; }
  void SetEditTextToCell(int r, int c, const CString& t) override { stored.push_back({r, c, t.str()}); }
  CString GetEditTextFromCell(int r, int c) override {
    CString s;
    s.Format("%d/%d", r, c);
    return s;
  }
  void DrawEditText() override {}
  int copies = 0;
  int lastRowAppeared = 0;
  struct Stored {
    int row, col;
    std::string text;
  };
  std::vector<Stored> stored;
  int Pos(int bar) const { return GetScrollPos(bar); }
};

CExCellRange Rg(int a, int b, int c, int d) { return CExCellRange(a, b, c, d); }
CExCellIndices Ix(int r, int c) { return CExCellIndices(r, c); }
// The middle of cell (r, c) of an unscrolled grid.
int Mx(int c) { return 50 * c + 25; }
int My(int r) { return 20 * r + 10; }

class GridInput : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0));
  }
  void TearDown() override {
    ClipCursor(nullptr);
    host_.DestroyWindow();
    AfxPumpMessages();
  }
  void Open(InputGrid& g, int w, int h) {
    ASSERT_TRUE(g.Create(CRect(0, 0, w, h), &host_, 100, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP));
  }
  // The WM_COMMAND codes posted to the host since the last call.
  std::vector<int> Posted() {
    AfxPumpMessages();
    std::vector<int> codes;
    for (auto& [w, l] : host_.commands) {
      EXPECT_EQ(LOWORD(w), 100);
      codes.push_back(HIWORD(w));
    }
    host_.commands.clear();
    return codes;
  }
  GridHost host_;
  HeldKeys keys_;
};

TEST_F(GridInput, ClickSelectsACellAndMakesItCurrentOnRelease) {
  InputGrid g(10, 5);
  Open(g, 400, 300);
  Press(g, Mx(2), My(3));
  EXPECT_EQ(g.GetSelectedRange(), Rg(3, 2, 3, 2));
  EXPECT_EQ(g.GetMouseMode(), EXGMM_SELCELLS);
  EXPECT_EQ(CWnd::GetCapture(), &g);
  EXPECT_EQ(CWnd::GetFocus(), &g);
  Release(g, Mx(2), My(3));
  EXPECT_EQ(g.GetCurrentCell(), Ix(3, 2));
  EXPECT_EQ(g.GetMouseMode(), EXGMM_IDLE);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  EXPECT_EQ(Posted(), std::vector<int>{0});
  CWnd::AfxDispatchInput(&g, WM_LBUTTONDBLCLK, MK_LBUTTON, At(Mx(2), My(3)));
  EXPECT_EQ(Posted(), std::vector<int>{5});
  // Outside every cell: no selection change, no double-click notice.
  Press(g, 390, 290);
  EXPECT_EQ(g.GetSelectedRange(), Rg(3, 2, 3, 2));
  CWnd::AfxDispatchInput(&g, WM_LBUTTONDBLCLK, MK_LBUTTON, At(390, 290));
  Release(g, 390, 290);
  EXPECT_EQ(Posted(), std::vector<int>{0});  // the anchor is still valid
}

TEST_F(GridInput, DragSelectsTheRectangleInEveryDirection) {
  struct {
    int r0, c0, r1, c1;
    CExCellRange want;
  } cases[] = {
      {2, 1, 5, 3, Rg(2, 1, 5, 3)},  // down right
      {2, 3, 5, 1, Rg(2, 1, 5, 3)},  // down left
      {5, 1, 2, 3, Rg(2, 1, 5, 3)},  // up right
      {5, 3, 2, 1, Rg(2, 1, 5, 3)},  // up left
      {4, 2, 0, 0, Rg(4, 2, 4, 2)},  // over the headers: unchanged
  };
  for (const auto& t : cases) {
    InputGrid g(10, 5);
    Open(g, 400, 300);
    Drag(g, Mx(t.c0), My(t.r0), Mx(t.c1), My(t.r1));
    EXPECT_EQ(g.GetSelectedRange(), t.want) << t.r0 << "," << t.c0 << " to " << t.r1 << "," << t.c1;
    if (t.want.IsSingleCell() == 0) EXPECT_EQ(g.GetCurrentCell(), Ix(t.r1, t.c1));
    g.DestroyWindow();
  }
}

TEST_F(GridInput, HeaderClicksSelectRowsColumnsAndTheTable) {
  InputGrid g(10, 5);
  Open(g, 400, 300);
  // A row header, dragged down two rows.
  Drag(g, Mx(0), My(2), Mx(0), My(4));
  EXPECT_EQ(g.GetSelectedRange(), Rg(2, 0, 4, 4));
  EXPECT_EQ(g.GetCurrentCell(), Ix(4, 1));
  // A column header, dragged right.
  Drag(g, Mx(2), My(0), Mx(3), My(0));
  EXPECT_EQ(g.GetSelectedRange(), Rg(0, 2, 9, 3));
  EXPECT_EQ(g.GetCurrentCell(), Ix(1, 3));
  // The corner: the whole table; current (0, 0) on release.
  Press(g, Mx(0), My(0));
  EXPECT_EQ(g.GetMouseMode(), EXGMM_SELALL);
  MoveTo(g, Mx(3), My(3), MK_LBUTTON);
  EXPECT_EQ(g.GetSelectedRange(), Rg(0, 0, 9, 4));
  Release(g, Mx(3), My(3));
  EXPECT_EQ(g.GetCurrentCell(), Ix(0, 0));
}

TEST_F(GridInput, ListModeSelectsWholeRowsAndHeadersNothing) {
  InputGrid g(10, 5);
  Open(g, 400, 300);
  g.SetListMode(TRUE);
  EXPECT_EQ(g.GetSelectedRange(), Rg(1, 0, 1, 4));
  EXPECT_EQ(g.GetCurrentCell(), Ix(1, 1));
  Click(g, Mx(3), My(4));
  EXPECT_EQ(g.GetSelectedRange(), Rg(4, 0, 4, 4));
  EXPECT_EQ(g.GetCurrentCell(), Ix(4, 3));  // set by the press; the release leaves it
  Drag(g, Mx(2), My(0), Mx(4), My(0));
  EXPECT_EQ(g.GetSelectedRange(), Rg(4, 0, 4, 4));
  EXPECT_EQ(g.GetCurrentCell(), Ix(4, 2));
  EXPECT_EQ(g.GetMouseMode(), EXGMM_IDLE);
  Drag(g, Mx(2), My(5), Mx(2), My(7));  // a drag extends nothing
  EXPECT_EQ(g.GetSelectedRange(), Rg(5, 0, 5, 4));
  Click(g, Mx(0), My(0));  // the corner: the first row
  EXPECT_EQ(g.GetSelectedRange(), Rg(1, 0, 1, 4));
  Key(g, VK_DOWN);
  EXPECT_EQ(g.GetSelectedRange(), Rg(2, 0, 2, 4));
  keys_.down.insert(VK_SHIFT);
  Key(g, VK_DOWN);  // no extension in list mode
  EXPECT_EQ(g.GetSelectedRange(), Rg(3, 0, 3, 4));
}

TEST_F(GridInput, HeaderBordersResizeColumnsAndRows) {
  InputGrid g(10, 5);
  Open(g, 400, 300);
  auto cursor = [] { return AfxCursorId(GetCursor()); };
  MoveTo(g, 99, My(0));  // the right border of column 1 in the header row
  EXPECT_EQ(cursor(), IDC_SIZEWE_ID);
  MoveTo(g, Mx(1), My(0));
  EXPECT_EQ(cursor(), IDC_ARROW_ID);
  MoveTo(g, 25, 39);  // the bottom border of row 1 in the header column
  EXPECT_EQ(cursor(), IDC_SIZENS_ID);
  MoveTo(g, Mx(2), 39);  // not a header
  EXPECT_EQ(cursor(), IDC_ARROW_ID);

  // Column 1 dragged from its right border to x 130: 130 - 50.
  MoveTo(g, 99, My(0));
  Press(g, 99, My(0));
  EXPECT_EQ(g.GetMouseMode(), EXGMM_SIZECOL);
  EXPECT_EQ(g.GetTrackers(), std::vector<CRect>{CRect(99, 0, 101, 300)});
  MoveTo(g, 130, My(0), MK_LBUTTON);
  EXPECT_EQ(g.GetTrackers(), std::vector<CRect>{CRect(130, 0, 132, 300)});
  Release(g, 130, My(0));
  EXPECT_EQ(g.GetColWidth(1), 80);
  EXPECT_TRUE(g.GetTrackers().empty());
  EXPECT_EQ(g.GetSelectedRange(), Rg(1, 1, 1, 1));  // resizing selects nothing

  // Dragged far left of the column's own edge: the pointer stops at it.
  MoveTo(g, 129, My(0));
  Press(g, 129, My(0));
  MoveTo(g, 10, My(0), MK_LBUTTON);
  Release(g, 10, My(0));
  EXPECT_EQ(g.GetColWidth(1), 2);

  // Near the left edge of a column the previous column's border is taken.
  MoveTo(g, 53, My(0));  // 1 pixel into column 2, which starts at 52
  Press(g, 53, My(0));
  MoveTo(g, 70, My(0), MK_LBUTTON);
  Release(g, 70, My(0));
  EXPECT_EQ(g.GetColWidth(1), 20);

  // Row 2 from its bottom border down to y 75: 75 - 40.
  MoveTo(g, 25, 59);
  Press(g, 25, 59);
  EXPECT_EQ(g.GetMouseMode(), EXGMM_SIZEROW);
  EXPECT_EQ(g.GetTrackers(), std::vector<CRect>{CRect(0, 59, 400, 61)});
  MoveTo(g, 25, 75, MK_LBUTTON);
  Release(g, 25, 75);
  EXPECT_EQ(g.GetRowHeight(2), 35);
}

TEST_F(GridInput, ACollapsedLastColumnIsCaughtAgain) {
  InputGrid g(4, 4);
  Open(g, 400, 300);
  g.SetColWidth(3, 2);
  // Column 3 starts at 150; its 2 pixels lie inside the border zone of 2.
  CExCellIndices cell = Ix(0, 2);
  EXPECT_TRUE(g.CorrectCellCol(cell, CPoint(149, 5)));
  EXPECT_EQ(cell, Ix(0, 3));
  cell = Ix(0, 2);
  EXPECT_FALSE(g.CorrectCellCol(cell, CPoint(145, 5)));
  cell = Ix(0, 1);
  EXPECT_FALSE(g.CorrectCellCol(cell, CPoint(149, 5)));
  MoveTo(g, 149, My(0));
  Press(g, 149, My(0));
  MoveTo(g, 190, My(0), MK_LBUTTON);
  Release(g, 190, My(0));
  EXPECT_EQ(g.GetColWidth(3), 40);
  EXPECT_EQ(g.GetColWidth(2), 50);
  // The same for a collapsed last row (it starts at y 60).
  g.SetRowHeight(3, 3);
  cell = Ix(2, 0);
  EXPECT_TRUE(g.CorrectCellRow(cell, CPoint(5, 61)));
  EXPECT_EQ(cell, Ix(3, 0));
  MoveTo(g, 25, 61);
  Press(g, 25, 61);
  MoveTo(g, 25, 90, MK_LBUTTON);
  Release(g, 25, 90);
  EXPECT_EQ(g.GetRowHeight(3), 30);
  EXPECT_EQ(g.GetRowHeight(2), 20);
}

TEST_F(GridInput, KeysMoveTheCurrentCell) {
  struct {
    const char* name;
    CExCellIndices from;
    int key;
    bool shift;
    CExCellIndices want;
  } cases[] = {
      {"down", Ix(3, 2), VK_DOWN, false, Ix(4, 2)},
      {"down at the last row", Ix(9, 2), VK_DOWN, false, Ix(9, 2)},
      {"up", Ix(3, 2), VK_UP, false, Ix(2, 2)},
      {"up at the first row", Ix(1, 2), VK_UP, false, Ix(1, 2)},
      {"right", Ix(3, 2), VK_RIGHT, false, Ix(3, 3)},
      {"right at the last column", Ix(3, 4), VK_RIGHT, false, Ix(3, 4)},
      {"left", Ix(3, 2), VK_LEFT, false, Ix(3, 1)},
      {"left at the first column", Ix(3, 1), VK_LEFT, false, Ix(3, 1)},
      {"tab", Ix(3, 2), VK_TAB, false, Ix(3, 3)},
      {"shift tab", Ix(3, 2), VK_TAB, true, Ix(3, 1)},
      {"shift tab at the first column", Ix(3, 1), VK_TAB, true, Ix(3, 1)},
      {"page down, all rows in view", Ix(3, 2), VK_NEXT, false, Ix(9, 2)},
      {"end, all rows in view", Ix(3, 2), VK_END, false, Ix(9, 2)},
      {"home", Ix(5, 3), VK_HOME, false, Ix(1, 3)},
      {"page up", Ix(5, 3), VK_PRIOR, false, Ix(1, 3)},
  };
  for (const auto& t : cases) {
    InputGrid g(10, 5);
    Open(g, 400, 300);
    g.SetSelectedRange(CExCellRange(t.from, t.from));
    keys_.down.clear();
    if (t.shift) keys_.down.insert(VK_SHIFT);
    Key(g, t.key);
    EXPECT_EQ(g.GetCurrentCell(), t.want) << t.name;
    EXPECT_EQ(g.GetSelectedRange(), CExCellRange(t.want, t.want)) << t.name;
    EXPECT_EQ(g.Pos(SB_VERT), 0) << t.name;
    g.DestroyWindow();
  }
}

TEST_F(GridInput, ShiftExtendsAndAPlainKeyCollapses) {
  InputGrid g(10, 5);
  Open(g, 400, 300);
  Click(g, Mx(2), My(3));
  keys_.down.insert(VK_SHIFT);
  Key(g, VK_DOWN);
  Key(g, VK_DOWN);
  EXPECT_EQ(g.GetSelectedRange(), Rg(3, 2, 5, 2));
  Key(g, VK_RIGHT);
  EXPECT_EQ(g.GetSelectedRange(), Rg(3, 2, 5, 3));
  Key(g, VK_UP), Key(g, VK_UP), Key(g, VK_UP);  // past the anchor
  EXPECT_EQ(g.GetSelectedRange(), Rg(2, 2, 3, 3));
  keys_.down.clear();
  Key(g, VK_DOWN);
  EXPECT_EQ(g.GetSelectedRange(), Rg(3, 3, 3, 3));
  EXPECT_EQ(g.GetCurrentCell(), Ix(3, 3));
  // Extending from a selected row keeps whole rows.
  Click(g, Mx(0), My(6));
  keys_.down.insert(VK_SHIFT);
  Key(g, VK_DOWN);
  EXPECT_EQ(g.GetSelectedRange(), Rg(6, 0, 7, 4));
  // Ctrl+C copies.
  keys_.down = {VK_CONTROL};
  Key(g, 'C');
  EXPECT_EQ(g.copies, 1);
}

TEST_F(GridInput, LongTablesPageAndPostLineScrolls) {
  InputGrid g(100, 5);
  Open(g, 400, 200);  // rows 1..9 in view (the tenth partly)
  ASSERT_GT(g.GetVScrollMax(), 0);
  g.SetSelectedRange(Rg(1, 2, 1, 2));
  Key(g, VK_NEXT);
  int first = g.Pos(SB_VERT) + 1;
  EXPECT_GT(g.Pos(SB_VERT), 0);
  EXPECT_EQ(g.GetCurrentCell(), Ix(first, 2));
  Key(g, VK_END);
  EXPECT_EQ(g.Pos(SB_VERT), g.GetVScrollMax());
  EXPECT_EQ(g.GetCurrentCell(), Ix(g.GetVScrollMax() + 1, 2));
  Key(g, VK_HOME);
  EXPECT_EQ(g.Pos(SB_VERT), 0);
  EXPECT_EQ(g.GetCurrentCell(), Ix(1, 2));
  // Down to the last wholly visible row, then one more: a line scroll is posted.
  CExCellIndices at = Ix(1, 2);
  while (g.IsCellVisible(Ix(at.m_nRow + 1, 2))) Key(g, VK_DOWN), at.m_nRow++;
  AfxPumpMessages();
  EXPECT_EQ(g.Pos(SB_VERT), 0);
  Key(g, VK_DOWN);
  EXPECT_EQ(g.Pos(SB_VERT), 0);
  AfxPumpMessages();
  EXPECT_EQ(g.Pos(SB_VERT), 1);
  EXPECT_TRUE(g.IsCellVisible(g.GetCurrentCell()));
  Key(g, VK_PRIOR);
  EXPECT_EQ(g.Pos(SB_VERT), 0);
  EXPECT_EQ(g.GetCurrentCell(), Ix(1, 2));
}

// What each code does to the position from 0 and from the maximum.
TEST_F(GridInput, ScrollCodesStopAtBothEnds) {
  InputGrid g(40, 30);
  Open(g, 300, 200);
  const int vmax = g.GetVScrollMax(), hmax = g.GetHScrollMax();
  ASSERT_GT(vmax, 5);
  ASSERT_GT(hmax, 5);
  struct {
    UINT code;
    int fromZero;  // -1: the maximum
    int fromMax;
  } vertical[] = {
      {SB_LINEUP, 0, -2},  {SB_LINEDOWN, 1, -1}, {SB_PAGEUP, 0, -3}, {SB_PAGEDOWN, 3, -1},
      {SB_TOP, 0, 0},      {SB_BOTTOM, -1, -1},  {SB_ENDSCROLL, 0, -1},
  };
  auto want = [](int v, int max, int page) {
    return v == -1 ? max : v == -2 ? max - 1 : v == -3 ? max - page : v;
  };
  // In view below the header: rows of 20 in (200 - 16 - 20) = 164: 8 whole, a ninth partly.
  for (const auto& t : vertical) {
    for (int start : {0, vmax}) {
      g.SetScrollPos(SB_VERT, start);
      g.SendMessage(WM_VSCROLL, t.code);
      int expect = start == 0 ? want(t.fromZero, vmax, 8) : want(t.fromMax, vmax, 8);
      if (t.code == SB_PAGEDOWN && start == 0) expect = 8;
      EXPECT_EQ(g.Pos(SB_VERT), expect) << "vertical code " << t.code << " from " << start;
    }
  }
  // In view right of the header: columns of 50 in (300 - 16 - 50) = 234: 4 whole, a fifth partly.
  for (const auto& t : vertical) {
    for (int start : {0, hmax}) {
      g.SetScrollPos(SB_HORZ, start);
      g.SendMessage(WM_HSCROLL, t.code);
      int expect = start == 0 ? want(t.fromZero, hmax, 4) : want(t.fromMax, hmax, 4);
      if (t.code == SB_PAGEDOWN && start == 0) expect = 4;
      EXPECT_EQ(g.Pos(SB_HORZ), expect) << "horizontal code " << t.code << " from " << start;
    }
  }
}

TEST_F(GridInput, APageWithOneRowInViewStillMoves) {
  InputGrid g(10, 3);
  for (int r = 1; r < 10; ++r) g.SetRowHeight(r, 150);
  for (int c = 1; c < 3; ++c) g.SetColWidth(c, 250);
  Open(g, 300, 200);
  g.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(g.Pos(SB_VERT), 1);
  g.SendMessage(WM_HSCROLL, SB_PAGERIGHT);
  EXPECT_EQ(g.Pos(SB_HORZ), 1);
}

TEST_F(GridInput, TheThumbReachesRowsBeyondSixteenBits) {
  InputGrid g(100000, 3);
  Open(g, 300, 200);
  const int vmax = g.GetVScrollMax();
  ASSERT_GT(vmax, 65535);
  CRect bar = g.GetScrollBarRect(SB_VERT);
  int x = (bar.left + bar.right) / 2;
  Press(g, x, bar.top + 20);  // the thumb, just below the arrow
  MoveTo(g, x, bar.bottom - 1, MK_LBUTTON);
  Release(g, x, bar.bottom - 1);
  EXPECT_EQ(g.Pos(SB_VERT), vmax);
  EXPECT_TRUE(g.IsLastRowVisible());
  EXPECT_EQ(g.GetVisibleCellRange().GetMinRow(), vmax + 1);
}

TEST_F(GridInput, TheLastRowAppearingIsReportedOnce) {
  InputGrid g(20, 3);
  Open(g, 300, 200);
  const int vmax = g.GetVScrollMax();
  for (int i = 0; i < vmax + 3; ++i) g.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(g.lastRowAppeared, 1);
  g.SendMessage(WM_VSCROLL, SB_TOP);
  g.SendMessage(WM_VSCROLL, SB_BOTTOM);
  EXPECT_EQ(g.lastRowAppeared, 2);
  g.SendMessage(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(g.lastRowAppeared, 2);
}

TEST_F(GridInput, TheBaseEditTakesCharactersAndScrollingClosesIt) {
  InputGrid g(20, 3);
  Open(g, 300, 200);
  Click(g, Mx(1), My(2));
  Char(g, 'a'), Char(g, 'b'), Char(g, VK_BACK), Char(g, 'c');
  EXPECT_TRUE(g.IsEditing());
  Char(g, VK_RETURN);
  EXPECT_FALSE(g.IsEditing());
  ASSERT_EQ(g.stored.size(), 1u);
  EXPECT_EQ(g.stored[0].text, "ac");
  EXPECT_EQ(g.stored[0].row, 2);
  // Escape restores the cell's own text.
  Char(g, 'z');
  Char(g, VK_ESCAPE);
  ASSERT_EQ(g.stored.size(), 2u);
  EXPECT_EQ(g.stored[1].text, "2/1");
  // Backspace opens with the cell's text.
  Char(g, VK_BACK);
  EXPECT_TRUE(g.IsEditing());
  g.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_FALSE(g.IsEditing());
  // A multi-cell selection takes no characters.
  Drag(g, Mx(1), My(2), Mx(2), My(3));
  Char(g, 'q');
  EXPECT_FALSE(g.IsEditing());
  EXPECT_EQ(g.SendMessage(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS);
}

}  // namespace
