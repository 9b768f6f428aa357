// The grids' value types, containers and cells: ranges as tables, ownership
// counted by a cell class that counts its live objects, drawing on the
// recording DC (6 x 13 pixels a character) and transparency by pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

TEST(GridIndices, Relations) {
  CExCellIndices a(3, 4), same(3, 4), below(5, 4), aboveRight(1, 6);
  EXPECT_FALSE(CExCellIndices().IsValid());
  // One negative index is enough to make the pair invalid.
  EXPECT_FALSE(CExCellIndices(0, -1).IsValid());
  EXPECT_TRUE(a.IsValid());
  EXPECT_TRUE(a == same);
  EXPECT_TRUE(a != below);
  // The comparisons include equality, so a cell stands in all four relations to itself, and one in
  // the same column is both left and right. For example (5, 4) against (3, 4) is down right and
  // down left, but (4, 3) is only down left because 3 < 4.
  struct {
    CExCellIndices x, o;
    int downRight, downLeft, upRight, upLeft;
  } cases[] = {
      {a, same, 1, 1, 1, 1},
      {below, a, 1, 1, 0, 0},
      {aboveRight, a, 0, 0, 1, 0},
      {CExCellIndices(2, 2), a, 0, 0, 0, 1},
      {CExCellIndices(4, 3), a, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.x.IsDownRightOf(c.o), c.downRight);
    EXPECT_EQ(c.x.IsDownLeftOf(c.o), c.downLeft);
    EXPECT_EQ(c.x.IsUpRightOf(c.o), c.upRight);
    EXPECT_EQ(c.x.IsUpLeftOf(c.o), c.upLeft);
  }
}

// The order is row, column, row, column, and the corners are stored as given, so a reversed range
// can be written down too.
CExCellRange R(int a, int b, int c, int d) { return CExCellRange(a, b, c, d); }

TEST(GridRange, SetNormalizeIntersectUnion) {
  CExCellRange s;
  s.Set(5, 0, 3, 2);
  EXPECT_EQ(s, R(3, 0, 3, 2));  // the maximum is r2 as given
  s.Set(1, 4, 2, 1);
  EXPECT_EQ(s, R(1, 1, 2, 1));
  // The form with two cell indices stores the corners untouched. The range therefore stays invalid
  // until NormalizeRange exchanges rows 5 and 3.
  s.Set(CExCellIndices(5, 0), CExCellIndices(3, 2));
  EXPECT_EQ(s, R(5, 0, 3, 2));
  EXPECT_FALSE(s.IsValid());
  s.NormalizeRange();
  EXPECT_EQ(s, R(3, 0, 5, 2));
  // Rows and columns are ordered separately: rows 1 and 4 stay, columns 7 and 2 change places.
  CExCellRange n = R(1, 7, 4, 2);
  n.NormalizeRange();
  EXPECT_EQ(n, R(1, 2, 4, 7));

  // The result takes the larger of the first corners and the smaller of the last ones: max(0, 2) =
  // 2, max(0, 3) = 3, min(4, 6) = 4, min(4, 9) = 4.
  EXPECT_EQ(R(0, 0, 4, 4).Intersect(R(2, 3, 6, 9)), R(2, 3, 4, 4));
  // Ranges that do not meet give a reversed result, which a caller can recognise by asking
  // IsValid.
  EXPECT_EQ(R(0, 0, 1, 1).Intersect(R(3, 3, 4, 4)), R(3, 3, 1, 1));  // not checked
  // The union is the smallest rectangle around both, so it also holds cells that are in neither,
  // such as (0, 2).
  EXPECT_EQ(R(0, 5, 1, 6).Union(R(3, 2, 4, 3)), R(0, 2, 4, 6));
  EXPECT_EQ(R(1, 2, 3, 4).GetTopLeft(), CExCellIndices(1, 2));
  EXPECT_EQ(R(1, 2, 3, 4).GetBottomRight(), CExCellIndices(3, 4));
}

TEST(GridRange, ValidityAndSingleCell) {
  // A valid range has no negative index and no reversed side. Two equal corners make a single cell
  // only if the range is valid: the default range is neither.
  struct {
    CExCellRange r;
    int valid, single;
  } cases[] = {
      {CExCellRange(), 0, 0},       {R(2, 2, 2, 2), 1, 1},  {R(-1, 0, 0, 0), 0, 0},
      {R(0, 0, 0, 1), 1, 0},        {R(3, 0, 2, 0), 0, 0},  {R(0, 3, 0, 2), 0, 0},
      {R(0, 0, 0, -1), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.IsValid(), c.valid);
    EXPECT_EQ(c.r.IsSingleCell(), c.single);
  }
  CExCellRange r = R(1, 1, 3, 3);
  // Both borders belong to the range.
  EXPECT_TRUE(r.InRange(1, 3));
  EXPECT_TRUE(r.InRange(CExCellIndices(3, 1)));
  EXPECT_FALSE(r.InRange(0, 2));
  EXPECT_FALSE(r.InRange(2, 4));
}

// Counts its live objects: the matrix must delete exactly what it drops.
struct Counted : CExCell {
  // A copied cell would skip this ++live and still run --live on its end, so the count is right
  // only for cells made through this constructor.
  explicit Counted(int tag = 0) : CExCell(99), tag(tag) { ++live; }
  // The base destructor is virtual, so a delete through a CExCell pointer is counted here as well.
  ~Counted() override { --live; }
  int tag;
  static int live;
};
// Shared by the tests, so those that count set it to 0 first.
int Counted::live = 0;

// The cast is unchecked, so the matrix may hold nothing but Counted cells. An empty place and an
// index outside both give -1.
int Tag(const CExCellMatrix& m, int r, int c) {
  auto* cell = static_cast<Counted*>(m.GetCell(r, c));
  return cell != nullptr ? cell->tag : -1;
}

TEST(GridMatrix, OwnsItsCells) {
  Counted::live = 0;
  {
    // The inner block ends the matrix before the last count, which then shows what its destructor
    // deleted.
    CExCellMatrix m(3, 3);
    // The tag records the starting place as row * 10 + column, so 21 began in row 2, column 1, and
    // can be followed through the swaps.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(m.SetCell(r, c, new Counted(r * 10 + c)), 1);
    EXPECT_EQ(Counted::live, 9);
    EXPECT_EQ(m.SetCell(1, 1, new Counted(77)), 1);  // the old one goes
    EXPECT_EQ(Counted::live, 9);
    // SetCell takes ownership even when it refuses the index, so a caller must not delete the cell
    // after an answer of 0.
    EXPECT_EQ(m.SetCell(3, 0, new Counted), 0);  // outside: deleted
    EXPECT_EQ(m.SetCell(0, -1, new Counted), 0);
    EXPECT_EQ(Counted::live, 9);
    EXPECT_EQ(m.GetCell(3, 0), nullptr);
    EXPECT_EQ(m.GetCell(-1, 0), nullptr);

    m.SetRowItemData(0, 100), m.SetRowItemData(2, 102);
    m.SetColItemData(0, 200), m.SetColItemData(2, 202);
    EXPECT_EQ(m.SwapRows(0, 2), 1);
    // Row 0 now holds 20 21 22, and after the column swap below it reads 22 21 20.
    EXPECT_EQ(Tag(m, 0, 1), 21);
    EXPECT_EQ(m.GetRowItemData(0), 102u);  // row data moves with its row
    EXPECT_EQ(m.GetRowItemData(2), 100u);
    EXPECT_EQ(m.SwapColumns(0, 2), 1);
    EXPECT_EQ(Tag(m, 0, 0), 22);
    EXPECT_EQ(m.GetColItemData(0), 202u);
    // Exchanging a row with itself succeeds and changes nothing; only an index outside is refused.
    EXPECT_EQ(m.SwapRows(0, 0), 1);
    EXPECT_EQ(m.SwapRows(0, 3), 0);
    EXPECT_EQ(m.SwapColumns(-1, 0), 0);

    // Inserts before an existing index only; bad indices answer 0.
    EXPECT_EQ(m.InsertRowAt(3), 0);
    EXPECT_EQ(m.InsertColumnAt(-1), 0);
    EXPECT_EQ(m.DeleteRow(3), 0);
    EXPECT_EQ(m.DeleteColumn(3), 0);
    // The new row starts without cells and moves the later ones down, so tag 77 goes from row 1 to
    // row 2.
    EXPECT_EQ(m.InsertRowAt(1), 1);
    EXPECT_EQ(m.GetRowCount(), 4);
    EXPECT_EQ(m.GetCell(1, 0), nullptr);
    EXPECT_EQ(Tag(m, 2, 1), 77);
    // The new column brings item data of 0, and the data of the later columns moves along with
    // them.
    EXPECT_EQ(m.InsertColumnAt(0), 1);
    EXPECT_EQ(m.GetColCount(), 4);
    EXPECT_EQ(m.GetColItemData(0), 0u);
    EXPECT_EQ(m.GetColItemData(1), 202u);
    EXPECT_EQ(Counted::live, 9);
    EXPECT_EQ(m.DeleteRow(0), 1);  // row 21 22 20 -> 3 cells
    EXPECT_EQ(Counted::live, 6);
    // Column 0 is the empty one inserted above, so this removes 12 and 02. The inserted row has no
    // cell there, which makes it 6 - 2 = 4.
    EXPECT_EQ(m.DeleteColumn(1), 1);  // column of 12/02 after the swaps
    EXPECT_EQ(Counted::live, 4);

    // Shrinking deletes exactly the cells of the removed rows and columns.
    EXPECT_EQ(m.SetRowCount(-1), 0);
    // Both counts are 3 already, so these two calls delete nothing. The remaining cells are 77 and
    // 10 in row 1, and 01 and 00 in row 2.
    EXPECT_EQ(m.SetRowCount(3), 1);
    EXPECT_EQ(m.SetColCount(3), 1);
    // Row 2 goes with tags 01 and 00, leaving two cells. Cutting to one column then removes 77 and
    // 10, as column 0 holds no cell.
    EXPECT_EQ(m.SetRowCount(2), 1);
    EXPECT_EQ(Counted::live, 2);
    EXPECT_EQ(m.SetColCount(1), 1);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(m.SetColCount(2), 1);
    EXPECT_EQ(m.GetColCount(), 2);
    // Appending needs AddRow and AddColumn, since the insert calls refuse an index equal to the
    // count.
    m.AddRow();
    m.AddColumn();
    EXPECT_EQ(m.GetRowCount(), 3);
    EXPECT_EQ(m.GetColCount(), 3);
    // One cell is left in the last corner so that the destructor has something to delete.
    EXPECT_EQ(m.SetCell(2, 2, new Counted), 1);
  }
  EXPECT_EQ(Counted::live, 0);  // the matrix deletes the rest
}

TEST(GridMatrix, BadIndicesOfItemDataAndRowsThrow) {
  CExCellMatrix m(2, 2);
  // The exception arrives as a pointer, and Delete releases it. Only CInvalidArgException counts
  // as a pass; another type leaves the lambda and fails the test.
  auto throws = [](auto f) {
    try {
      f();
    } catch (CInvalidArgException* e) {
      e->Delete();
      return true;
    }
    return false;
  };
  // Item data has no spare value to report a bad index with, so these calls throw, whereas SetCell
  // and GetCell of the matrix answer 0 or null.
  EXPECT_TRUE(throws([&] { m.SetRowItemData(2, 1); }));
  EXPECT_TRUE(throws([&] { m.GetRowItemData(-1); }));
  EXPECT_TRUE(throws([&] { m.SetColItemData(2, 1); }));
  EXPECT_TRUE(throws([&] { m.GetColItemData(5); }));
  Counted::live = 0;
  CExCellArray row(2);
  // A single row is stricter than the matrix, whose GetCell returns null for an index outside.
  EXPECT_TRUE(throws([&] { row.GetCell(2); }));
  EXPECT_TRUE(throws([&] { row.SetCell(-1, nullptr); }));
  EXPECT_TRUE(throws([&] { row.DeleteAt(2); }));
  EXPECT_TRUE(throws([&] { row.SwapCells(0, 2); }));
  row.SetCell(0, new Counted(1));
  row.ReplaceAt(0, new Counted(2));
  EXPECT_EQ(Counted::live, 1);
  // An index equal to the size is allowed here and appends. The row then holds 2, nothing, 3, and
  // the swap turns it into 3, nothing, 2.
  row.InsertAt(2, new Counted(3));
  row.SwapCells(0, 2);
  EXPECT_EQ(static_cast<Counted*>(row.GetCell(0))->tag, 3);
  // This deletes the cell with tag 3 and closes the gap, so the empty place and tag 2 remain: size
  // 2, one live cell.
  row.DeleteAt(0);
  EXPECT_EQ(row.GetSize(), 2);
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(row.GetItemData(), 0u);
  row.SetItemData(9);
  EXPECT_EQ(row.GetItemData(), 9u);
}

// A grid window standing for the owner: keeps the messages cells send.
class Owner : public CWnd {
 public:
  // Messages are noted first and then passed on, so the window still handles them as usual. The
  // lParam is not kept.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == EXGM_INVALIDATECELL || message == EXGM_CELLCHANGED) got.push_back({message, wParam});
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<UINT, WPARAM>> got;
};

TEST(GridTextCell, ColourOnlyWhenItDiffersFromTheHint) {
  CExTextCell cell("abc", ETXT_LEFT, RGB(1, 2, 3));
  cell.SetSelectedTXTColor(RGB(9, 9, 9));
  // The hint tells the cell which text colour the DC is supposed to have. The cell sets its own
  // only if a hint is given and differs from it; without one it draws in the DC's colour.
  struct {
    const char* name;
    bool hint;
    COLORREF hinted;
    UINT flags;
    bool set;
    COLORREF drawn;
  } cases[] = {
      {"differs", true, RGB(0, 0, 0), EXGC_NORMAL, true, RGB(1, 2, 3)},
      {"same as the hint", true, RGB(1, 2, 3), EXGC_NORMAL, false, RGB(5, 5, 5)},
      {"no hint (printing)", false, 0, EXGC_PRINTING, false, RGB(5, 5, 5)},
      {"selected", true, RGB(1, 2, 3), EXGC_SELECTED, true, RGB(9, 9, 9)},
  };
  for (const auto& c : cases) {
    CRecordingDC dc;
    // This colour deliberately disagrees with the hints. If the cell skips setting its colour, the
    // text comes out in 5, 5, 5, which shows that the hint was trusted and the DC not asked.
    dc.SetTextColor(RGB(5, 5, 5));
    CExHintInfo hint{c.hinted, 0};
    cell.DrawConstrained(&dc, 10, 20, 60, 17, c.flags, c.hint ? &hint : nullptr);
    ASSERT_EQ(dc.Of("text").size(), 1u) << c.name;
    EXPECT_EQ(dc.Of("text")[0].colour, c.drawn) << c.name;
    // The arguments are a position and a size, so the right edge is 10 + 60 = 70 and the bottom 20
    // + 17 = 37.
    EXPECT_EQ(dc.Of("text")[0].rect, CRect(10, 20, 70, 37)) << c.name;
    EXPECT_EQ(dc.GetTextColor(), RGB(5, 5, 5)) << c.name;  // restored
  }
  CExTextCell plain("x");  // colour -1: the DC's
  CRecordingDC dc;
  dc.SetTextColor(RGB(4, 4, 4));
  CExHintInfo hint{0, 0};
  // No selected colour was set either, so even a selected cell leaves the DC's colour alone.
  plain.DrawConstrained(&dc, 0, 0, 10, 10, EXGC_SELECTED, &hint);
  EXPECT_EQ(dc.Of("text")[0].colour, RGB(4, 4, 4));
}

TEST(GridTextCell, AlignmentAndExtent) {
  // Centring needs text narrower than the cell: nine characters take 54 of 60 pixels and are
  // centred, ten take all 60 and are not. An unknown alignment falls back to left.
  struct {
    ETXTAlignment align;
    const char* text;
    int cx;
    UINT format;
  } cases[] = {
      {ETXT_LEFT, "abc", 60, DT_LEFT},
      {ETXT_RIGHT, "abc", 60, DT_RIGHT},
      {ETXT_CENTER, "abc", 60, DT_CENTER},
      {ETXT_CENTER, "abcdefghij", 60, DT_LEFT},  // 60 wide: at least the cell, drawn from the left
      {ETXT_CENTER, "abcdefghi", 60, DT_CENTER},
      {static_cast<ETXTAlignment>(7), "abc", 60, DT_LEFT},
  };
  for (const auto& c : cases) {
    CExTextCell cell(c.text, c.align);
    CRecordingDC dc;
    cell.DrawConstrained(&dc, 0, 0, c.cx, 13, EXGC_NORMAL, nullptr);
    ASSERT_EQ(dc.Of("text").size(), 1u);
    EXPECT_EQ(dc.Of("text")[0].format, c.format) << c.text;
  }
  CRecordingDC dc;
  // The width is that of the longest line and the height counts lines: 2 * 6 = 12 and 2 * 13 = 26.
  // Empty or null text still takes one line, and a closing line feed opens another.
  EXPECT_EQ(CExTextCell("a\nbb").GetExtent(&dc, EXGC_NORMAL), CSize(12, 26));
  EXPECT_EQ(CExTextCell("").GetExtent(&dc, EXGC_NORMAL), CSize(0, 13));
  EXPECT_EQ(CExTextCell(nullptr).GetExtent(&dc, EXGC_NORMAL), CSize(0, 13));
  EXPECT_EQ(CExTextCell("long line\n").GetExtent(&dc, EXGC_NORMAL), CSize(54, 26));
  CExTextCell two("a\nbb");
  two.DrawUnconstrained(&dc, 3, 4, EXGC_NORMAL, nullptr);
  // Without a given size the cell uses its own extent: 3 + 12 = 15 and 4 + 26 = 30.
  EXPECT_EQ(dc.Of("text").back().rect, CRect(3, 4, 15, 30));
  EXPECT_EQ(dc.Of("text").back().text, "a\nbb");

  // The copy holds its own text, so later changes to the first cell do not reach it.
  CExTextCell copy(two);
  two.SetText("changed");
  EXPECT_STREQ(copy.GetText(), "a\nbb");
  two.SetText(nullptr);
  EXPECT_STREQ(two.GetText(), "");
  EXPECT_EQ(two.GetCellType(), EXCELL_TEXT);
  EXPECT_TRUE(two.IsReadOnly());
}

TEST(GridComboCell, TakesTheFirstMatchingItem) {
  // Cells keep the address of this list, not a copy, as the check on GetItems shows. It is
  // declared before them so that it outlives them.
  CExComboBoxItems items;
  items.Add(CNameID(5, "red"));
  items.Add(CNameID(7, "green"));
  items.Add(CNameID(9, "green"));
  CExComboBoxCell cell;
  EXPECT_EQ(cell.GetCellType(), EXCELL_COMBOBOX);
  EXPECT_EQ(cell.GetCurrentItem()->GetName(), "UNDEFINED");
  cell.SetText("blue");  // no list: the shown text stays
  EXPECT_STREQ(cell.GetText(), "");
  EXPECT_EQ(cell.GetCurrentItem()->GetName(), "blue");
  // Two items are called green, and the first in list order, ID 7, is taken.
  EXPECT_TRUE(cell.SetData("green", items, 0x3));
  EXPECT_EQ(cell.GetCurrentItem()->GetID(), 7u);
  EXPECT_STREQ(cell.GetText(), "green");
  EXPECT_EQ(cell.GetComboStyle(), 0x3u);
  // Text that matches no item is kept as the name, but under the undefined ID, so the ID is what
  // tells a real choice from free text.
  cell.SetText("Green");  // case-sensitive
  EXPECT_EQ(cell.GetCurrentItem()->GetID(), CNameID::GetUndefinedID());
  EXPECT_STREQ(cell.GetText(), "Green");
  CExComboBoxCell copy(cell);
  EXPECT_EQ(copy.GetItems(), &items);
  EXPECT_EQ(copy.GetCurrentItem()->GetName(), "Green");
}

// A bitmap of w x h: magenta frame, the inside in `ink`.
std::unique_ptr<CBitmap> Framed(int w, int h, COLORREF ink) {
  auto b = std::make_unique<CBitmap>();
  // No pixel data is passed in, so the loops have to set each pixel.
  b->CreateBitmap(w, h, 1, 32, nullptr);
  AfxBitmapData* d = b->Data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d->Set(x, y, x == 0 || y == 0 || x == w - 1 || y == h - 1 ? RGB(255, 0, 255) : ink);
  return b;
}

TEST(GridBitmapCell, PlacementBySevenAlignments) {
  auto bmp = Framed(10, 6, RGB(0, 0, 255));
  // Centring splits the spare room: (30 - 10) / 2 = 10 gives x = 110, and (10 - 6) / 2 = 2 gives y
  // = 52. In a 4 x 3 cell the plain alignments squeeze the whole 10 x 6 source, while the clipping
  // ones copy a 4 x 3 piece from its top left corner, even for the right one.
  struct {
    EBMPAlignment align;
    int cx, cy;
    CRect place, source;
  } cases[] = {
      // Cell at (100, 50), larger than the bitmap: centred vertically by 2.
      {EBMP_STRETCH, 30, 10, {100, 50, 130, 60}, {0, 0, 10, 6}},
      {EBMP_LEFT, 30, 10, {100, 52, 110, 58}, {0, 0, 10, 6}},
      {EBMP_CENTER, 30, 10, {110, 52, 120, 58}, {0, 0, 10, 6}},
      {EBMP_RIGHT, 30, 10, {120, 52, 130, 58}, {0, 0, 10, 6}},
      {EBMP_LEFTCLIP, 30, 10, {100, 52, 110, 58}, {0, 0, 10, 6}},
      {EBMP_CENTERCLIP, 30, 10, {110, 52, 120, 58}, {0, 0, 10, 6}},
      {EBMP_RIGHTCLIP, 30, 10, {120, 52, 130, 58}, {0, 0, 10, 6}},
      // Smaller than the bitmap: shrunk to the cell, or clipped.
      {EBMP_LEFT, 4, 3, {100, 50, 104, 53}, {0, 0, 10, 6}},
      {EBMP_CENTER, 4, 3, {100, 50, 104, 53}, {0, 0, 10, 6}},
      {EBMP_RIGHT, 4, 3, {100, 50, 104, 53}, {0, 0, 10, 6}},
      {EBMP_LEFTCLIP, 4, 3, {100, 50, 104, 53}, {0, 0, 4, 3}},
      {EBMP_RIGHTCLIP, 4, 3, {100, 50, 104, 53}, {0, 0, 4, 3}},
      {static_cast<EBMPAlignment>(0), 30, 10, {100, 52, 110, 58}, {0, 0, 10, 6}},
  };
  for (const auto& c : cases) {
    // With CLR_NONE no pixel is transparent, so a single SRCCOPY transfer is expected.
    CExBitmapCell cell(bmp.get(), c.align, CLR_NONE);
    CRecordingDC dc;
    cell.DrawConstrained(&dc, 100, 50, c.cx, c.cy, EXGC_NORMAL, nullptr);
    auto blits = dc.Of("stretchblt");
    ASSERT_EQ(blits.size(), 1u) << c.align;
    EXPECT_EQ(blits[0].rect, c.place) << c.align << " " << c.cx;
    EXPECT_EQ(blits[0].source, c.source) << c.align << " " << c.cx;
    EXPECT_EQ(blits[0].rop, SRCCOPY);
  }
  CExBitmapCell cell(bmp.get(), EBMP_LEFT, CLR_NONE);
  CRecordingDC dc;
  EXPECT_EQ(cell.GetExtent(&dc, 0), CSize(10, 6));
  EXPECT_EQ(bmp->GetBitmapDimension(), CSize(10, 6));  // recorded in the bitmap
  cell.DrawUnconstrained(&dc, 1, 2, EXGC_NORMAL, nullptr);
  EXPECT_EQ(dc.Of("stretchblt")[0].rect, CRect(1, 2, 11, 8));
}

TEST(GridBitmapCell, TransparentPixelsTakeTheBackground) {
  auto bmp = Framed(10, 6, RGB(0, 0, 255));
  CBitmap surface;
  surface.CreateBitmap(40, 20, 1, 32, nullptr);
  // A plain DC on a real surface is used here because the result is read back pixel by pixel. The
  // surface is declared first and so outlives the DC it is selected into.
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&surface);
  // The background colour does not occur in the bitmap, so a pixel that shows it can only have
  // been left transparent.
  dc.FillSolidRect(CRect(0, 0, 40, 20), RGB(10, 200, 30));
  CExBitmapCell cell(bmp.get(), EBMP_LEFT, RGB(255, 0, 255));
  cell.DrawConstrained(&dc, 5, 4, 10, 6, EXGC_NORMAL, nullptr);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      bool edge = x == 0 || y == 0 || x == 9 || y == 5;
      EXPECT_EQ(dc.GetPixel(5 + x, 4 + y), edge ? RGB(10, 200, 30) : RGB(0, 0, 255)) << x << "," << y;
    }
  // The bitmap itself is given back unchanged.
  EXPECT_EQ(bmp->Data()->At(0, 0), RGB(255, 0, 255));
  EXPECT_EQ(bmp->Data()->At(3, 3), RGB(0, 0, 255));
}

TEST(GridBitmapCell, SmartSelectionFillAndOwnership) {
  COLORREF hi = GetSysColor(COLOR_HIGHLIGHT), ht = GetSysColor(COLOR_HIGHLIGHTTEXT);
  // Goes 60 percent of the way from a to b and cuts the fraction: 0 and 255 give 153, 0 and 1 give
  // 0. Rounding here instead could miss the expected colour by one.
  auto mix = [](int a, int b) { return static_cast<int>(a + 0.6 * (b - a)); };
  COLORREF want = RGB(mix(GetRValue(hi), GetRValue(ht)), mix(GetGValue(hi), GetGValue(ht)), mix(GetBValue(hi), GetBValue(ht)));
  EXPECT_EQ(CExBitmapCellSmart::SmartSelectionColour(), want);
  auto bmp = Framed(4, 4, RGB(0, 0, 0));
  CExBitmapCellSmart smart(bmp.get(), EBMP_CENTER, CLR_NONE);
  CRecordingDC dc;
  smart.DrawConstrained(&dc, 0, 0, 20, 10, EXGC_SELECTED, nullptr);
  ASSERT_EQ(dc.Of("fill").size(), 1u);
  // The fill covers the whole cell, not just the 4 x 4 bitmap centred in it.
  EXPECT_EQ(dc.Of("fill")[0].rect, CRect(0, 0, 20, 10));
  EXPECT_EQ(dc.Of("fill")[0].colour, want);
  CRecordingDC plain;
  smart.DrawConstrained(&plain, 0, 0, 20, 10, EXGC_NORMAL, nullptr);
  EXPECT_TRUE(plain.Of("fill").empty());

  // A caller's bitmap is never reloaded: the cell takes one of its own.
  CBitmap empty;
  // A bitmap object without an image is refused, just like a null pointer.
  EXPECT_FALSE(smart.SetBitmap(&empty, CLR_NONE));
  EXPECT_FALSE(smart.SetBitmap(static_cast<CBitmap*>(nullptr), CLR_NONE));
  EXPECT_TRUE(smart.SetBitmap(bmp.get(), RGB(1, 1, 1)));
  EXPECT_EQ(smart.GetTransparentColor(), RGB(1, 1, 1));
  EXPECT_TRUE(smart.SetBitmap(IDB_EXCHECK, CLR_NONE));
  EXPECT_NE(smart.GetBitmap(), bmp.get());
  // Loading from a resource went into another bitmap, so the caller's one still has its width of
  // 4.
  EXPECT_EQ(bmp->Data()->width, 4);
  EXPECT_EQ(smart.GetExtent(&dc, 0), CSize(11, 11));
  EXPECT_FALSE(smart.SetBitmap(4711u, CLR_NONE));
  CExBitmapCell fromResource(IDB_EXUNCHECK, EBMP_LEFT, CLR_NONE);
  EXPECT_EQ(fromResource.GetExtent(&dc, 0), CSize(11, 11));
  // The copy is declared last and so destroyed first, before the cell whose bitmap it points to.
  CExBitmapCell copy(fromResource);  // shares, does not own
  EXPECT_EQ(copy.GetBitmap(), fromResource.GetBitmap());
}

TEST(GridCheckCell, ReadOnlyFirstThenToggles) {
  AfxWinInit();
  Owner owner;
  // The cell reports to its owner by window messages, so the owner needs a real window.
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  CExCheckCell cell(CExCheckCell::CHECK_INDETERMINATE);
  cell.SetOwner(&owner);
  EXPECT_EQ(cell.GetCellType(), EXCELL_CHECK);
  // A new cell is read-only: it shows the disabled glyph, refuses the default action, keeps its
  // state and sends nothing.
  EXPECT_TRUE(cell.IsReadOnly());
  EXPECT_EQ(cell.GetBitmap(), &CExCheckCell::m_bitmapCheckDisabled);
  EXPECT_FALSE(cell.OnDefaultAction());
  EXPECT_EQ(cell.GetState(), CExCheckCell::CHECK_INDETERMINATE);
  EXPECT_TRUE(owner.got.empty());

  cell.SetReadOnly(false);
  EXPECT_EQ(cell.GetBitmap(), &CExCheckCell::m_bitmapCheckI);
  // Drops anything sent by SetReadOnly, so that the count of two below belongs to the action
  // alone.
  owner.got.clear();
  // The action leads from indeterminate to on, and from on to off.
  EXPECT_TRUE(cell.OnDefaultAction());
  EXPECT_EQ(cell.GetState(), CExCheckCell::CHECK_ON);
  EXPECT_EQ(cell.GetBitmap(), &CExCheckCell::m_bitmapCheck);
  ASSERT_EQ(owner.got.size(), 2u);
  // The request to redraw comes before the notice of change, and both carry the address of the
  // cell in wParam.
  EXPECT_EQ(owner.got[0], std::make_pair(EXGM_INVALIDATECELL, reinterpret_cast<WPARAM>(&cell)));
  EXPECT_EQ(owner.got[1], std::make_pair(EXGM_CELLCHANGED, reinterpret_cast<WPARAM>(&cell)));
  EXPECT_TRUE(cell.OnDefaultAction());
  EXPECT_EQ(cell.GetState(), CExCheckCell::CHECK_OFF);
  EXPECT_EQ(cell.GetBitmap(), &CExCheckCell::m_bitmapUncheck);
  EXPECT_FALSE(cell.SetState(static_cast<CExCheckCell::TState>(5), false));
  EXPECT_EQ(cell.GetBitmap(), &CExCheckCell::m_bitmapUncheck);
  EXPECT_EQ(cell.GetState(), 5);
  CRecordingDC dc;
  EXPECT_EQ(cell.GetExtent(&dc, 0), CSize(11, 11));

  CExCheckCell orphan(CExCheckCell::CHECK_OFF);
  // Without an owner there is no window to notify, and the call reports that by false.
  EXPECT_FALSE(orphan.Invalidate());
  owner.DestroyWindow();
}

TEST(GridCheckCell, GlyphsAreTransparentOnTheirBackground) {
  // Every magenta pixel of a glyph takes the colour under the cell.
  CBitmap surface;
  surface.CreateBitmap(30, 30, 1, 32, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&surface);
  dc.FillSolidRect(CRect(0, 0, 30, 30), RGB(1, 2, 3));
  CExCheckCell cell(CExCheckCell::CHECK_ON);
  cell.DrawConstrained(&dc, 0, 0, 11, 11, EXGC_NORMAL, nullptr);
  // The cell was never made writable, so the disabled glyph is the one drawn, although the state
  // is CHECK_ON.
  const AfxBitmapData* glyph = CExCheckCell::m_bitmapCheckDisabled.Data();
  int transparent = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) {
      COLORREF g = glyph->At(x, y);
      if (g == EX_CHECK_TRANSPARENT) ++transparent;
      EXPECT_EQ(dc.GetPixel(x, y), g == EX_CHECK_TRANSPARENT ? RGB(1, 2, 3) : g);
    }
  // Guards the loop: with no transparent pixel in the glyph, the comparison would say nothing
  // about the background.
  EXPECT_GT(transparent, 0);
}

// Opens the protected disabled-look helper.
struct CheckProbe : CExCheckCell {
  CheckProbe() : CExCheckCell(CHECK_ON) {}
  using CExCheckCell::CreateDisabledBitmap;
};

TEST(GridCheckCell, DisabledLookOfAGlyph) {
  CheckProbe probe;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap target;
  EXPECT_TRUE(CheckProbe::CreateDisabledBitmap(&dc, &CExCheckCell::m_bitmapCheck, &target));
  BITMAP bm{};
  // The target was passed in without an image, so its size shows that the helper created one as
  // large as the glyph.
  target.GetBitmap(&bm);
  EXPECT_EQ(bm.bmWidth, 11);
  EXPECT_EQ(bm.bmHeight, 11);
  // The ink is embossed: highlight one pixel down and right, shadow on it.
  bool shadow = false;
  // One pixel in the shadow colour is enough; its position is not checked.
  for (COLORREF c : target.Data()->pixels) shadow = shadow || c == GetSysColor(COLOR_BTNSHADOW);
  EXPECT_TRUE(shadow);
}

}  // namespace
