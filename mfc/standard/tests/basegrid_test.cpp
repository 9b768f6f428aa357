// The base grid's geometry, scroll ranges, painting order, printing and
// sizing on the recording DC. Headless text is 6 x 13 pixels a character,
// so a new row is 17 pixels high and a new column 76 wide.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "platform/win/dlg.h"

namespace {

// Opens the protected geometry and marks every DrawCell in the recorded
// calls (a "pixel" whose colour is the flags).
class Probe : public CExBaseGrid {
 public:
  using CExBaseGrid::CExBaseGrid;
  using CExBaseGrid::GetCellIndices;
  using CExBaseGrid::GetCellRangeRect;
  using CExBaseGrid::GetColStartX;
  using CExBaseGrid::GetFixedColumnRect;
  using CExBaseGrid::GetFixedRowRect;
  using CExBaseGrid::GetNonFixedCellRangeRect;
  using CExBaseGrid::GetRowStartY;
  using CExBaseGrid::IsCellVisible;
  using CExBaseGrid::AreAllRowsVisible;
  // Text and hint colours are copied at the time of the call, because the DC's colour changes
  // between cells.
  struct Drawn {
    int row, col;
    UINT flags;
    int x, y;
    COLORREF text;
    bool hint;
    COLORREF hinted;
  };
  void DrawCell(int r, int c, CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) override {
    // With mark off the real cell drawing runs, for tests that look at text or pixels.
    if (!mark) return CExBaseGrid::DrawCell(r, c, dc, x, y, flags, hint);
    // The marker goes into the DC's own call list, so the place of a cell among fills and lines
    // can be compared; drawn keeps the details that the list lacks.
    dc->SetPixel(x, y, flags);
    drawn.push_back({r, c, flags, x, y, dc->GetTextColor(), hint != nullptr, hint != nullptr ? hint->m_clrText : 0});
  }
  CSize GetCellExtent(int r, int c, CDC* dc, UINT flags) override {
    // An empty function leaves measuring to the base class; AutoSizeAndExpandToFit sets one to get
    // sizes independent of text.
    if (extent) return extent(r, c);
    return CExBaseGrid::GetCellExtent(r, c, dc, flags);
  }
  bool mark = true;
  std::function<CSize(int, int)> extent;
  std::vector<Drawn> drawn;
};

// Gives the tests a visible 800 x 600 parent for their grids. The grids are locals of the test
// bodies, so they are destructed before TearDown destroys the host.
class BaseGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0));
  }
  void TearDown() override { host_.DestroyWindow(); }
  // A failed assertion here leaves only this helper; the calling test goes on.
  void Open(Probe& g, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE) {
    ASSERT_TRUE(g.Create(CRect(0, 0, w, h), &host_, 100, nullptr, style));
  }
  CWnd host_;
};

// The order is first row, first column, last row, last column.
CExCellRange R(int a, int b, int c, int d) { return CExCellRange(a, b, c, d); }

// 20 rows of 10 + r pixels, 10 columns of 20 + 5c; two fixed rows, one
// fixed column; 300 x 200 with both bars: a client of 284 x 184.
void Shape(Probe& g) {
  // The rows add up to 390 pixels and the columns to 425, far more than the client, so both
  // directions scroll.
  for (int r = 0; r < g.GetRowCount(); ++r) g.SetRowHeight(r, 10 + r);
  for (int c = 0; c < g.GetColCount(); ++c) g.SetColWidth(c, 20 + 5 * c);
}

TEST_F(BaseGrid, ConstructionDefaults) {
  Probe g(2, 3, 5, 1);
  EXPECT_EQ(g.GetFixedRowCount(), 2);  // no more fixed rows than rows
  EXPECT_EQ(g.GetFixedColCount(), 1);
  EXPECT_EQ(g.GetRowHeight(0), 17);
  EXPECT_EQ(g.GetColWidth(2), 76);
  // The selection starts at the first non-fixed cell by count, row 2 here, although the table has
  // only rows 0 and 1.
  EXPECT_EQ(g.GetSelectedRange(), R(2, 1, 2, 1));
  EXPECT_EQ(g.GetCurrentCell(), CExCellIndices());
  EXPECT_EQ(g.GetTextColor(), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(g.GetFixedBackColor(), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(g.GetSelectionColor(), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(g.GetDrawLines(), 1);
  EXPECT_EQ(g.IsShowSelectionAlways(), 1);
  EXPECT_EQ(g.GetConstrainedFlag(), 1);
  EXPECT_EQ(g.GetEditTextFromCell(0, 0), "grid");
  EXPECT_TRUE(g.CopyToClipboard());
  Probe empty;
  EXPECT_EQ(empty.GetRowHeight(0), 0);  // no rows: 0, no exception
  EXPECT_EQ(empty.GetColWidth(5), 0);
}

TEST_F(BaseGrid, GeometryScrolledByThreeAndTwo) {
  Probe g(20, 10, 2, 1);
  Shape(g);
  Open(g, 300, 200);
  // The maximum is the non-fixed count less one: 20 - 2 - 1 = 17 rows and 10 - 1 - 1 = 8 columns.
  EXPECT_EQ(g.GetVScrollMax(), 17);
  EXPECT_EQ(g.GetHScrollMax(), 8);
  // Positions count rows and columns, not pixels. Rows 2 to 4 and columns 1 and 2 are scrolled
  // away, which makes (5, 3) the first visible non-fixed cell.
  g.SetScrollPos(SB_VERT, 3);
  g.SetScrollPos(SB_HORZ, 2);
  CRect client;
  g.GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 284, 184));

  struct {
    int index, x, y;
  } starts[] = {{0, 0, 0}, {1, 20, 10}, {2, 20, 21}, {3, 20, 21}, {4, 55, 21}, {5, 95, 21}, {6, 140, 36}, {7, 190, 52}};
  // Scrolled-away rows and columns report the start of the first visible one: columns 1 to 3 all
  // give 20, rows 2 to 5 all give 21. From there the sizes add up, as in 20 + 35 = 55 for column 4
  // and 21 + 15 = 36 for row 6.
  for (const auto& s : starts) {
    EXPECT_EQ(g.GetColStartX(s.index), s.x) << s.index;
    EXPECT_EQ(g.GetRowStartY(s.index), s.y) << s.index;
  }
  const CRect none(0, 0, 0, 0);
  struct {
    const char* name;
    CRect got, want;
  } rects[] = {
      {"range", g.GetCellRangeRect(R(5, 3, 6, 4)), {20, 21, 95, 52}},
      {"row band", g.GetFixedRowRect(R(5, 0, 6, 4)), {0, 21, 20, 52}},
      {"row band below headers", g.GetFixedRowRect(R(5, 3, 6, 4)), none},
      {"column band", g.GetFixedColumnRect(R(0, 3, 19, 4)), {20, 0, 95, 21}},
      {"column band of a plain range", g.GetFixedColumnRect(R(5, 3, 6, 4)), none},
      {"non-fixed part", g.GetNonFixedCellRangeRect(R(0, 0, 6, 4)), {20, 21, 95, 52}},
      {"all in fixed rows", g.GetNonFixedCellRangeRect(R(0, 0, 1, 4)), none},
      {"all in fixed columns", g.GetNonFixedCellRangeRect(R(0, 0, 6, 0)), none},
  };
  // A header band is returned only for a range that reaches into that header; otherwise the
  // rectangle is empty. The non-fixed part cuts the headers off, so a range lying wholly in them
  // is empty too.
  for (const auto& r : rects) EXPECT_EQ(r.got, r.want) << r.name;
  CRect cell;
  EXPECT_TRUE(g.GetCellRect(5, 3, &cell));
  EXPECT_EQ(cell, CRect(20, 21, 55, 36));
  EXPECT_FALSE(g.GetCellRect(20, 0, &cell));
  EXPECT_FALSE(g.GetCellRect(0, 0, nullptr));

  // The range includes cells that are cut off: row 13 runs from 169 to 192 in a client 184 high,
  // column 8 from 245 to 305 in one 284 wide. With the argument 1 it begins at the bare scroll
  // positions 3 and 2, without the fixed counts.
  EXPECT_EQ(g.GetVisibleCellRange(0), R(5, 3, 13, 8));
  EXPECT_EQ(g.GetVisibleCellRange(1), R(3, 2, 13, 8));
  struct {
    int row, col;
    BOOL visible;
  } vis[] = {{5, 3, TRUE}, {12, 7, TRUE}, {13, 3, FALSE}, {12, 8, FALSE}, {4, 3, FALSE},
             {5, 2, FALSE}, {0, 0, FALSE}, {20, 3, FALSE}, {-1, 3, FALSE}};
  // Unlike the range above, this wants the whole cell in view, so row 13 and column 8 fail. Fixed
  // cells, scrolled-away cells and indices outside the table give FALSE as well.
  for (const auto& v : vis) EXPECT_EQ(g.IsCellVisible(CExCellIndices(v.row, v.col)), v.visible) << v.row << "," << v.col;
  EXPECT_FALSE(g.IsLastRowVisible());
  EXPECT_FALSE(g.AreAllRowsVisible());

  // Hit tests on the edges: x = 370 is the last column's right edge, y =
  // 351 the last row's bottom edge.
  struct {
    int x, y, row, col;
  } hits[] = {{-1, -1, -1, -1}, {0, 0, 0, 0},    {19, 9, 0, 0},    {20, 10, 1, 3},   {54, 21, 1, 3},
              {55, 22, 5, 4},   {369, 350, 19, 9}, {370, 351, -1, 9}, {371, 0, 0, -1}, {0, 1000, -1, 0}};
  // A miss gives -1 for its own axis only. The edges differ by axis: y = 21 still hits fixed row 1
  // and row 5 answers from 22, while x = 20 already hits column 3. At the far end x = 370 still
  // hits column 9, but y = 351 hits no row. Points outside the client are resolved too.
  for (const auto& h : hits) {
    CExCellIndices got = g.GetCellIndices(CPoint(h.x, h.y));
    EXPECT_EQ(got, CExCellIndices(h.row, h.col)) << h.x << "," << h.y;
  }
}

TEST_F(BaseGrid, ScrollRanges) {
  struct {
    const char* name;
    int rows, cols, colWidth, w, h, fixedRows, fixedCols;
    int vmax, hmax;
  } cases[] = {
      {"rows exactly the height still scroll", 4, 2, 76, 300, 68, 0, 0, 3, 0},
      {"one more pixel and all fit", 4, 2, 76, 300, 69, 0, 0, 0, 0},
      {"the vertical bar takes the columns' room", 4, 2, 145, 300, 68, 0, 0, 3, 1},
      {"columns only", 4, 2, 160, 300, 100, 1, 1, 0, 0},
      {"the horizontal bar takes the rows' room", 4, 2, 160, 300, 80, 1, 0, 2, 1},
      {"neither fits", 10, 6, 76, 200, 100, 2, 1, 7, 4},
  };
  // Four rows are 68 pixels high and a bar takes 16. Two columns of 145 need 290, which fits 300
  // but not the 284 left beside a vertical bar; two of 160 force a horizontal bar, leaving 64 of
  // 80 for the rows. With one fixed column of two, 2 - 1 - 1 = 0, so no bar appears although 320
  // exceeds 300.
  for (const auto& c : cases) {
    Probe g(c.rows, c.cols, c.fixedRows, c.fixedCols);
    for (int i = 0; i < c.cols; ++i) g.SetColWidth(i, c.colWidth);
    Open(g, c.w, c.h);
    EXPECT_EQ(g.GetVScrollMax(), c.vmax) << c.name;
    EXPECT_EQ(g.GetHScrollMax(), c.hmax) << c.name;
    EXPECT_EQ(g.IsScrollBarShown(SB_VERT), c.vmax > 0) << c.name;
    EXPECT_EQ(g.IsScrollBarShown(SB_HORZ), c.hmax > 0) << c.name;
    int lo = -1, hi = -1;
    g.GetScrollRange(SB_VERT, &lo, &hi);
    // The bar's upper limit is the scroll maximum itself, with no page size added.
    EXPECT_EQ(hi, c.vmax) << c.name;
    g.DestroyWindow();
  }
  // A border takes a pixel on every side.
  Probe g(4, 2);
  // 70 less the two border pixels leaves 68, exactly the rows' height, which still scrolls.
  Open(g, 300, 70, WS_CHILD | WS_VISIBLE | WS_BORDER);
  EXPECT_EQ(g.GetVScrollMax(), 3);
}

TEST_F(BaseGrid, SizesAndTheirLimits) {
  Probe g(3, 3);
  // Sizes below 2 are raised to 2 and not refused.
  g.SetRowHeight(1, 1);
  g.SetColWidth(2, 0);
  EXPECT_EQ(g.GetRowHeight(1), 2);
  EXPECT_EQ(g.GetColWidth(2), 2);
  // Only CInvalidArgException counts; another exception would escape and fail the test. The
  // exception comes as a pointer and has to be deleted.
  auto throws = [](auto f) {
    try {
      f();
    } catch (CInvalidArgException* e) {
      e->Delete();
      return true;
    }
    return false;
  };
  // A grid with rows rejects a bad index by throwing, whereas the empty grid in
  // ConstructionDefaults answers 0.
  EXPECT_TRUE(throws([&] { g.GetRowHeight(3); }));
  EXPECT_TRUE(throws([&] { g.GetColWidth(-1); }));
  EXPECT_TRUE(throws([&] { g.SetRowHeight(3, 10); }));
  EXPECT_TRUE(throws([&] { g.AutoSizeCol(3); }));
  EXPECT_EQ(g.GetVirtualWidth(), 76 + 76 + 2);
  EXPECT_EQ(g.GetVirtualHeight(), 17 + 2 + 17);

  g.SetRowHeight(0, 30);
  g.SetColWidth(0, 50);
  LOGFONT lf{};
  g.GetFont(lf);
  lf.lfHeight = -20;
  // A new font resets the row heights, including the 30 and the 2 set by hand, but leaves the
  // column widths alone.
  EXPECT_TRUE(g.SetFont(lf, FALSE));
  for (int r = 0; r < 3; ++r) EXPECT_EQ(g.GetRowHeight(r), g.GetDefaultRowHeight());
  EXPECT_EQ(g.GetColWidth(0), 50);
  // The name is cut to 31 characters, since lfFaceName has 32 bytes with the terminator; the blank
  // at the end of the expected text is the 31st. The height set before is kept.
  EXPECT_TRUE(g.SetFont("A face name that is far longer than thirty-one bytes", FALSE));
  g.GetFont(lf);
  EXPECT_EQ(std::string(lf.lfFaceName), "A face name that is far longer ");
  EXPECT_EQ(lf.lfHeight, -20);

  // Shrinking the table clamps the selection and the fixed counts.
  Probe s(10, 10, 3, 3);
  s.SetSelectedRange(R(5, 5, 8, 9));
  // Seven rows end at index 6, so the selection's last row moves from 8 to 6 while its columns
  // stay.
  s.SetRowCount(7);
  EXPECT_EQ(s.GetSelectedRange(), R(5, 5, 6, 9));
  s.SetRowCount(2);
  EXPECT_EQ(s.GetFixedRowCount(), 2);
  // Nothing left: the first non-fixed cell, counted before the fixed rows drop.
  EXPECT_EQ(s.GetSelectedRange(), R(3, 3, 3, 3));
  s.SetListMode(1);
  s.SetColCount(2);
  EXPECT_EQ(s.GetFixedColCount(), 2);
  // The range runs from column 3, the fixed count before it was lowered, to column 1, the last one
  // left, so its start lies beyond its end.
  EXPECT_EQ(s.GetSelectedRange(), R(2, 3, 2, 1));  // list mode: the whole first row
  s.SetRowCount(4);
  EXPECT_EQ(s.GetRowHeight(3), 17);
  s.SetFixedRowCount(9);
  EXPECT_EQ(s.GetFixedRowCount(), 4);
}

// Writes the call list as text, one call a line, so one comparison covers order, place and colour.
// Colours are in hexadecimal, while coordinates and cell flags stay decimal, hence the switch back
// to std::dec. An operation without its own format appears by name and so still breaks the
// comparison.
std::string Calls(const CRecordingDC& dc) {
  std::ostringstream out;
  for (const auto& c : dc.calls) {
    if (c.op == "fill") out << "fill " << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " " << std::hex << c.colour << std::dec << "\n";
    else if (c.op == "lineto") out << "line " << c.rect.left << "," << c.rect.top << "-" << c.rect.right << "," << c.rect.bottom << " " << std::hex << c.colour << std::dec << (c.rop == PS_DOT ? " dot" : "") << "\n";
    else if (c.op == "pixel") out << "cell " << c.rect.left << "," << c.rect.top << " " << c.colour << "\n";
    else out << c.op << "\n";
  }
  return out.str();
}

TEST_F(BaseGrid, PaintOrderWithSelectionCurrentCellAndFocus) {
  Probe g(4, 4, 1, 1);
  Open(g, 400, 200);
  // Current cell (2, 2) lies inside the selection, so its focus mark is drawn over selected cells.
  // The mark needs the focus as well as SetShowFocusedCell.
  g.SetSelectedRange(R(1, 1, 2, 2));
  g.SetCurrentCell(2, 2);
  g.SetShowFocusedCell(1);
  g.SetFocus();
  CRecordingDC dc;
  g.PaintTo(dc);
  // Formats colours as Calls does, so the expected text follows the system colours instead of
  // fixed numbers.
  auto hex = [](COLORREF c) {
    std::ostringstream o;
    o << std::hex << c;
    return o.str();
  };
  const std::string face = hex(GetSysColor(COLOR_BTNFACE)), window = hex(GetSysColor(COLOR_WINDOW)),
                    high = hex(GetSysColor(COLOR_HIGHLIGHT)), dark = hex(GetSysColor(COLOR_3DDKSHADOW)),
                    white = "ffffff";
  // Four columns of 76 and four rows of 17 make 304 x 68, which fits 400 x 200 without bars. The
  // selection covers 76 to 228 across and 17 to 51 down. Cells are drawn 2 pixels in from their
  // corner; the flags are 2 for the corner, 8 for row headers, 4 for column headers, 1 for
  // selected and 16 for other cells. The focus mark keeps 2 pixels off the edges of its cell.
  std::string want =
      // 2, 3, 4: header bands, cells, selection.
      "fill 0,0,76,68 " + face + "\nfill 0,0,304,17 " + face + "\nfill 76,17,304,68 " + window +
      "\nfill 76,17,228,51 " + high + "\n" +
      // 5: dark lines in the headers.
      "line 152,1-152,17 " + dark + "\nline 228,1-228,17 " + dark + "\nline 304,1-304,17 " + dark + "\n" +
      "line 1,34-76,34 " + dark + "\nline 1,51-76,51 " + dark + "\nline 1,68-76,68 " + dark + "\n" +
      "line 76,1-76,68 " + dark + "\n" +
      // 6: light column lines; 7: the fixed row's bottom; 8: light row lines.
      "line 152,18-152,69 " + face + "\nline 228,18-228,69 " + face + "\nline 304,18-304,69 " + face + "\n" +
      "line 1,17-304,17 " + dark + "\n" +
      "line 77,34-305,34 " + face + "\nline 77,51-305,51 " + face + "\nline 77,68-305,68 " + face + "\n" +
      // 9: white edges: corner, row headers, column headers.
      "line 1,1-75,1 " + white + "\nline 1,1-1,16 " + white + "\n" +
      "line 1,18-75,18 " + white + "\nline 1,18-1,33 " + white + "\n" +
      "line 1,35-75,35 " + white + "\nline 1,35-1,50 " + white + "\n" +
      "line 1,52-75,52 " + white + "\nline 1,52-1,67 " + white + "\n" +
      "line 77,1-151,1 " + white + "\nline 77,1-77,16 " + white + "\n" +
      "line 153,1-227,1 " + white + "\nline 153,1-153,16 " + white + "\n" +
      "line 229,1-303,1 " + white + "\nline 229,1-229,16 " + white + "\n" +
      // 11 to 13: the cells with their flags, the focus mark after the current one.
      "cell 2,2 2\ncell 2,19 8\ncell 2,36 8\ncell 2,53 8\ncell 78,2 4\ncell 154,2 4\ncell 230,2 4\n"
      "cell 78,19 1\ncell 78,36 1\ncell 78,53 16\ncell 154,19 1\ncell 154,36 1\n"
      "line 154,36-226,36 ffffff dot\nline 226,36-226,49 ffffff dot\nline 226,49-154,49 ffffff dot\n"
      "line 154,49-154,36 ffffff dot\n"
      "cell 154,53 16\ncell 230,19 16\ncell 230,36 16\ncell 230,53 16\n";
  EXPECT_EQ(Calls(dc), want);
  // Selected cells are drawn in the selected text colour, the hint with it.
  for (const auto& d : g.drawn) {
    // The hint carries the text colour that the DC has at that moment, so the two must change
    // together.
    bool selected = d.flags == EXGC_SELECTED;
    EXPECT_EQ(d.text, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_TRUE(d.hint);
    EXPECT_EQ(d.hinted, d.text);
  }
  EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
  EXPECT_EQ(dc.GetTextColor(), 0u);  // PrepareDC's colour taken back
}

TEST_F(BaseGrid, UnfocusedSelectionAndWholeColumnHeaders) {
  Probe g(4, 4, 1, 1);
  Open(g, 400, 200);
  g.SetSelectedRange(R(1, 1, 2, 2));
  // Without the focus and with this setting off, the selection must not show.
  g.SetShowSelectionAlways(0);
  g.SetControlBackColor(RGB(7, 7, 7), FALSE);
  CRecordingDC dc;
  g.PaintTo(dc);
  auto fills = dc.Of("fill");
  ASSERT_EQ(fills.size(), 4u);
  // The fourth fill, the highlight in the focused painting, has the control background colour
  // here.
  EXPECT_EQ(fills[3].colour, RGB(7, 7, 7));
  // Header cells keep their own flags, so only cells below and right of them are compared.
  for (const auto& d : g.drawn)
    if (d.row > 0 && d.col > 0) EXPECT_EQ(d.flags, EXGC_NORMAL);
  EXPECT_TRUE(dc.Of("lineto").back().rop != PS_DOT);  // no focus mark without the focus

  // A whole-column selection (from the header row) marks its header band.
  g.SetShowSelectionAlways(1);
  // Starting at row 0 makes this a whole-column selection. It adds a fifth fill: one for the
  // column's cells and one for its header, the latter in the shadow colour.
  g.SetSelectedRange(R(0, 2, 3, 2));
  g.SetFocus();
  // A new recorder, so that the calls of the first painting are not counted again.
  CRecordingDC focused;
  g.PaintTo(focused);
  fills = focused.Of("fill");
  ASSERT_EQ(fills.size(), 5u);
  EXPECT_EQ(fills[3].rect, CRect(152, 17, 228, 68));
  EXPECT_EQ(fills[4].rect, CRect(152, 0, 228, 17));
  EXPECT_EQ(fills[4].colour, GetSysColor(COLOR_BTNSHADOW));

  // Without grid lines across the cells, the light lines stop at the headers.
  g.SetDrawLines(0, FALSE);
  CRecordingDC bare;
  g.PaintTo(bare);
  // Top 18 in the face colour picks the light column lines, which ran down to 69 with the grid on;
  // now they end where they begin.
  for (const auto& l : bare.Of("lineto"))
    if (l.colour == GetSysColor(COLOR_BTNFACE) && l.rect.top == 18)
      EXPECT_EQ(l.rect.bottom, 18);
}

TEST_F(BaseGrid, MemoryDrawingFillsTheRestAndCopiesOnce) {
  Probe g(2, 2);
  // The marker pixels would spoil the colours read back below.
  g.mark = false;
  Open(g, 200, 100);
  g.SetDrawMethod(1, FALSE);
  g.SetControlBackColor(RGB(0, 128, 0), FALSE);
  // A real bitmap is needed for GetPixel to have something to read. It is declared before the DC,
  // so it outlives the DC it is selected into.
  CBitmap screen;
  screen.CreateBitmap(200, 100, 1, 32, nullptr);
  CRecordingDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&screen);
  g.PaintTo(dc);
  auto blits = dc.Of("bitblt");
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].rect, CRect(0, 0, 200, 100));
  EXPECT_EQ(blits[0].rop, SRCCOPY);
  EXPECT_TRUE(dc.Of("fill").empty());  // everything went to the memory DC
  // The cells cover only 152 x 34, so (190, 90) is outside them. (100, 25) lies in cell (1, 1),
  // and (10, 10) in cell (0, 0), which is selected from the start.
  EXPECT_EQ(dc.GetPixel(190, 90), RGB(0, 128, 0));  // outside the cells: the control background
  EXPECT_EQ(dc.GetPixel(100, 25), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(dc.GetPixel(10, 10), GetSysColor(COLOR_BTNFACE));  // the unfocused selection
  // A nonzero answer tells the system that the background needs no further erasing, so painting
  // alone covers the client.
  EXPECT_EQ(g.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc)), TRUE);
}

TEST_F(BaseGrid, BaseCellTextConstrainedOrNot) {
  Probe g(1, 1);
  g.mark = false;
  Open(g, 200, 100);
  CRecordingDC dc;
  g.PaintTo(dc);
  ASSERT_EQ(dc.Of("text").size(), 1u);
  EXPECT_EQ(dc.Of("text")[0].text, "base");
  // The cell of 76 x 17 less 2 pixels on each side.
  EXPECT_EQ(dc.Of("text")[0].rect, CRect(2, 2, 74, 15));
  EXPECT_EQ(dc.Of("text")[0].format, DT_CENTER);
  // Unconstrained text goes out through another call, which has a starting point, 2, 2, in place
  // of a rectangle to stay within.
  g.SetConstrainedFlag(0);
  CRecordingDC loose;
  g.PaintTo(loose);
  ASSERT_EQ(loose.Of("exttext").size(), 1u);
  EXPECT_EQ(loose.Of("exttext")[0].source, CRect(2, 2, 2, 2));
}

TEST_F(BaseGrid, PrintPageDrawsRowsUntilTheRectangleEnds) {
  Probe g(5, 3, 1, 1);
  // The tall row is set up to cross the bottom of the page rectangle.
  g.SetRowHeight(2, 40);
  CRecordingDC dc;
  dc.SetPrinting(600, 300);
  // Rows 1 (17) and 2 (40) start above 50; row 2 runs past the bottom.
  EXPECT_EQ(g.PrintPage(&dc, CRect(10, 20, 500, 50), 1), 2);
  ASSERT_EQ(g.drawn.size(), 6u);
  // Row, column and x. The columns start at the rectangle's left edge, 10, and go on by 76; row 2
  // begins at 20 + 17 = 37. No 2-pixel inset is added here, unlike in painting, and no hint is
  // passed.
  int expect[6][3] = {{1, 0, 10}, {1, 1, 86}, {1, 2, 162}, {2, 0, 10}, {2, 1, 86}, {2, 2, 162}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g.drawn[i].row, expect[i][0]);
    EXPECT_EQ(g.drawn[i].col, expect[i][1]);
    EXPECT_EQ(g.drawn[i].x, expect[i][2]);
    EXPECT_EQ(g.drawn[i].y, i < 3 ? 20 : 37);
    EXPECT_EQ(g.drawn[i].flags, EXGC_PRINTING);
    EXPECT_FALSE(g.drawn[i].hint);
  }
  EXPECT_TRUE(dc.Of("fill").empty());
  EXPECT_TRUE(dc.Of("lineto").empty());
  EXPECT_EQ(dc.GetMapMode(), MM_ANISOTROPIC);
  // 96 logical units become 600 device units across and 300 down, so sizes given in screen pixels
  // keep their proportion on a printer with unequal resolutions.
  EXPECT_EQ(dc.GetWindowExt(), CSize(96, 96));
  EXPECT_EQ(dc.GetViewportExt(), CSize(600, 300));
  g.drawn.clear();
  // The last row is 4, so starting at 5 prints nothing. The result is the number of rows printed,
  // not the last row's index: starting at 3 gives 2 for rows 3 and 4.
  EXPECT_EQ(g.PrintPage(&dc, CRect(0, 0, 500, 500), 5), 0);
  EXPECT_TRUE(g.drawn.empty());
  CRecordingDC screen;  // not a printer: no mapping
  EXPECT_EQ(g.PrintPage(&screen, CRect(0, 0, 500, 500), 3), 2);
  EXPECT_EQ(screen.GetMapMode(), MM_TEXT);
}

TEST_F(BaseGrid, AutoSizeAndExpandToFit) {
  Probe g(3, 2);
  // Widths grow with the row and heights do not depend on the column, so the widest cell of a
  // column is in the last row: 12 and 22.
  g.extent = [](int r, int c) { return CSize(10 * (c + 1) + r, 5 + r * 3); };
  Open(g, 400, 300);
  g.AutoSize();
  // The measured maximum plus 2 pixels on each side.
  EXPECT_EQ(g.GetColWidth(0), 12 + 4);
  EXPECT_EQ(g.GetColWidth(1), 22 + 4);
  EXPECT_EQ(g.GetRowHeight(0), 5 + 4);
  EXPECT_EQ(g.GetRowHeight(2), 11 + 4);
  g.SetColWidth(0, 100);
  // Sizing a single column also shrinks it, from 100 back to 16.
  g.AutoSizeCol(0);
  EXPECT_EQ(g.GetColWidth(0), 16);
  g.SetRowHeight(1, 100);
  g.AutoSizeRow(1);
  EXPECT_EQ(g.GetRowHeight(1), 8 + 4);

  // 400 - 42 - 1 = 357 over two columns: 179 and 178; 300 - 36 over three rows.
  g.ExpandToFit();
  // The odd pixel of 357 goes to the first column, and the columns end at 195 + 204 = 399. The
  // rows share 264 evenly, 88 each.
  EXPECT_EQ(g.GetColWidth(0), 16 + 179);
  EXPECT_EQ(g.GetColWidth(1), 26 + 178);
  EXPECT_EQ(g.GetRowHeight(0), 9 + 88);
  EXPECT_EQ(g.GetRowHeight(1), 12 + 88);
  EXPECT_EQ(g.GetRowHeight(2), 15 + 88);
  g.ExpandToFit();  // already filling the client: no change
  EXPECT_EQ(g.GetColWidth(0), 195);
  EXPECT_EQ(g.GetRowHeight(2), 103);
  // The rows now add up to 97 + 100 + 103 = 300, the client's full height, and still nothing
  // scrolls after ExpandToFit.
  EXPECT_EQ(g.GetVScrollMax(), 0);
  EXPECT_TRUE(g.IsLastRowVisible());
  EXPECT_TRUE(g.AreAllRowsVisible());
}

TEST_F(BaseGrid, TemplateControlAttachesWithSubclassDlgItem) {
  // The class must be registered before the dialog is made, because the template names it as the
  // control's class.
  ASSERT_TRUE(CExBaseGrid::RegisterClass());
  WNDCLASS wc{};
  ASSERT_TRUE(AfxGetRegisteredClass("EXGRID", &wc));
  EXPECT_EQ(wc.style, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(wc.hbrBackground, AfxGetStockBrush(LTGRAY_BRUSH));
  static const AfxDlgItem items[] = {{"EXGRID", "", 1000, 7, 7, 200, 100, WS_CHILD | WS_VISIBLE | WS_BORDER, 0}};
  static const AfxDlgTemplate tmpl{"Grid", WS_POPUP | WS_CAPTION, 0, 0, 0, 220, 120, "MS Sans Serif", 8, items, 1};
  CDialog dlg;
  ASSERT_TRUE(dlg.CreateIndirect(&tmpl, &host_));
  ASSERT_NE(dlg.GetDlgItem(1000), nullptr);
  // The grid object has its rows before it has a window; attaching gives it the control that the
  // dialog already made.
  Probe g(30, 3, 1, 1);
  ASSERT_TRUE(g.SubclassDlgItem(1000, &dlg));
  EXPECT_EQ(dlg.GetDlgItem(1000), &g);
  // 30 rows less 1 fixed less 1 gives 28.
  EXPECT_EQ(g.GetVScrollMax(), 28);  // computed on attaching
  // A grid that already has its window cannot be attached again, and an id that the dialog lacks
  // fails as well.
  EXPECT_FALSE(g.SubclassDlgItem(1000, &dlg));
  Probe other;
  EXPECT_FALSE(other.SubclassDlgItem(1001, &dlg));
  // The dialog's windows are destroyed while g, attached to one of them, still exists.
  dlg.DestroyWindow();
}

}  // namespace
