// The cell grid and its in-place editors as user sequences through the
// layer's input path: activation by click and by typing, the end keys of
// both editors, check cells, the clipboard text and the tooltip. Cells are
// 50 x 20 pixels with one fixed row and column.
#include <gtest/gtest.h>

#include <string>

#include "mfc/standard/tests/griddriver.h"
#include "mfc/standard/tests/recording.h"
#include "platform/win/testing/testclock.h"

namespace {

// Gives the tests what the base class keeps to itself or leaves to subclasses: it logs the
// reported changes in order, supplies the tooltip text and exposes the current cell.
class CellGrid : public CExCellGrid {
 public:
  CellGrid(int rows, int cols) : CExCellGrid(rows, cols, 1, 1) {
    // Fixed sizes let Cx and Cy compute the centre of a cell without asking the grid.
    for (int r = 0; r < rows; ++r) SetRowHeight(r, 20);
    for (int c = 0; c < cols; ++c) SetColWidth(c, 50);
  }
  void OnCellValueChanged(const CExCellIndices& c) override { changed.push_back(c); }
  CString GetToolTipFromPoint(const CPoint&) override { return tip; }
  CExCellIndices Current() const { return GetCurrentCellIndices(); }
  // Gives null when the cell is missing or of another kind, so it is meant for cells known to hold
  // text.
  CExTextCell* Text(int r, int c) { return dynamic_cast<CExTextCell*>(GetCell(r, c)); }
  std::vector<CExCellIndices> changed;
  CString tip;
};

CExCellIndices Cell(int r, int c) { return CExCellIndices(r, c); }
// The text with its terminating zero byte.
std::string Z(const char* text) { return std::string(text) + '\0'; }
// Centres hold as long as the grid is not scrolled: column 2 is at x = 125 and row 3 at y = 70.
int Cx(int c) { return 50 * c + 25; }
int Cy(int r) { return 20 * r + 10; }

class CellGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0));
    // The IDs differ from the positions 0 to 2, so a test can tell an item's ID from its index.
    items_.Add(CNameID(11, "red"));
    items_.Add(CNameID(12, "green"));
    items_.Add(CNameID(13, "blue"));
  }
  void TearDown() override {
    host_.DestroyWindow();
    AfxPumpMessages();
  }
  // 8 rows x 4 columns; row r column c holds the editable text "r.c".
  void Open(CellGrid& g) {
    // Starts at 1 and leaves the fixed row and column empty. The bounds come from the grid, so
    // larger grids are filled in the same way.
    for (int r = 1; r < g.GetRowCount(); ++r)
      for (int c = 1; c < g.GetColCount(); ++c) {
        CString t;
        t.Format("%d.%d", r, c);
        g.SetCell(r, c, new CExTextCell(t, ETXT_LEFT, CLR_NONE, false), FALSE);
      }
    ASSERT_TRUE(g.Create(CRect(0, 0, 400, 300), &host_, 100, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP));
  }
  // The cell belongs to the grid once it is set; the returned pointer is for looking at it while
  // it stays there. "green" makes the item with ID 12 current.
  CExComboBoxCell* Combo(CellGrid& g, int r, int c, DWORD style) {
    auto* cell = new CExComboBoxCell(ETXT_LEFT, CLR_NONE, false);
    cell->SetData("green", items_, style);
    g.SetCell(r, c, cell, FALSE);
    return cell;
  }
  CString EditorText(CellGrid& g) { return g.GetTextEditor().GetWindowText(); }
  GridHost host_;
  CExComboBoxItems items_;
  RecordingBoxes boxes_;
  HeldKeys keys_;
};

TEST_F(CellGridTest, AClickOpensTheTextEditorWithTheWholeText) {
  CellGrid g(8, 4);
  Open(g);
  Click(g, Cx(2), Cy(3));
  ASSERT_EQ(g.GetCurrentEditor(), &g.GetTextEditor());
  CExCellEdit& e = g.GetTextEditor();
  EXPECT_EQ(e.GetWindowText(), "3.2");
  int s = 0, t = 0;
  e.GetSel(s, t);
  EXPECT_EQ(s, 0);
  // All three characters of "3.2" are selected, so the next typed character replaces the text.
  EXPECT_EQ(t, 3);
  EXPECT_EQ(CWnd::GetFocus(), &e);
  EXPECT_EQ(e.GetDlgCtrlID(), 2);
  EXPECT_TRUE(e.IsWindowVisible());
  EXPECT_NE(e.GetStyle() & ES_AUTOHSCROLL, 0u);
  EXPECT_NE(e.GetExStyle() & WS_EX_STATICEDGE, 0u);
  CRect r;
  e.GetWindowRect(&r);
  g.ScreenToClient(&r);
  // Cell (3, 2) covers 100 to 150 by 60 to 80. The editor starts one pixel in from the left and
  // the top and so leaves the grid lines visible.
  EXPECT_EQ(r, CRect(101, 61, 150, 80));
  EXPECT_EQ(g.GetEditCell(), Cell(3, 2));
  EXPECT_TRUE(g.IsEditing());
  // Asking for all keys lets Tab, Enter and Escape reach the editor instead of being used for
  // dialog navigation.
  EXPECT_EQ(e.SendMessage(WM_GETDLGCODE), DLGC_WANTALLKEYS);
}

TEST_F(CellGridTest, TypingSeedsTheEditorAndControlCharactersDoNot) {
  CellGrid g(8, 4);
  Open(g);
  // Sets the current cell through the selection, because a click would already open the editor.
  g.SetSelectedRange(CExCellRange(2, 1, 2, 1));
  g.SetFocus();
  for (int ch : {VK_TAB, VK_RETURN, VK_ESCAPE, 3}) {
    Char(g, ch);
    EXPECT_EQ(g.GetCurrentEditor(), nullptr) << ch;
  }
  EXPECT_TRUE(g.changed.empty());
  Char(g, 'x');
  ASSERT_EQ(g.GetCurrentEditor(), &g.GetTextEditor());
  // The typed character takes the place of the old text "2.1", and the caret stands behind it so
  // that typing goes on naturally.
  EXPECT_EQ(EditorText(g), "x");
  int s = 0, t = 0;
  g.GetTextEditor().GetSel(s, t);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(t, 1);
  Char(g.GetTextEditor(), 'y');
  Char(g.GetTextEditor(), VK_RETURN);
  EXPECT_EQ(std::string(g.Text(2, 1)->GetText()), "xy");
  // Backspace opens with the cell's text.
  Char(g, VK_BACK);
  EXPECT_EQ(EditorText(g), "xy");
}

// Each end of an edit: what the cell holds, whether it was reported, where
// the current cell went. The edit starts on (3, 2) with "q" typed.
TEST_F(CellGridTest, EndKeysCommitCancelAndMove) {
  struct {
    const char* name;
    bool isChar;
    int key;
    bool shift;
    int col;  // the column edited
    const char* text;
    bool reported;
    CExCellIndices current;
  } cases[] = {
      {"enter", true, VK_RETURN, false, 2, "3.2q", true, Cell(3, 2)},
      {"escape", true, VK_ESCAPE, false, 2, "3.2", false, Cell(3, 2)},
      {"down", false, VK_DOWN, false, 2, "3.2q", true, Cell(4, 2)},
      {"up", false, VK_UP, false, 2, "3.2q", true, Cell(2, 2)},
      {"tab", true, VK_TAB, false, 2, "3.2q", true, Cell(3, 3)},
      {"tab on the last column", true, VK_TAB, false, 3, "3.3q", true, Cell(3, 3)},
      {"shift tab", true, VK_TAB, true, 2, "3.2q", true, Cell(3, 1)},
  };
  for (const auto& t : cases) {
    CellGrid g(8, 4);
    Open(g);
    Click(g, Cx(t.col), Cy(3));
    CExCellEdit& e = g.GetTextEditor();
    ASSERT_EQ(g.GetCurrentEditor(), &e) << t.name;
    // End drops the selection of the whole text, so "q" is appended. Without it the cell would
    // hold "q" and not "3.2q".
    Key(e, VK_END);
    Char(e, 'q');
    // The set of held keys outlives a row, so a Shift from an earlier row must not leak into this
    // one.
    keys_.down.clear();
    if (t.shift) keys_.down.insert(VK_SHIFT);
    // Enter, Escape and Tab end the edit as characters, the arrows as key presses, and each row
    // uses the path its key really takes.
    if (t.isChar) Char(e, t.key);
    else Key(e, t.key);
    UINT key = 0;
    BOOL shift = FALSE, ctrl = FALSE;
    // The editor's window is gone by now, but the end key is kept in the C++ object and can still
    // be asked for.
    EXPECT_TRUE(e.GetEndKey(key, shift, ctrl)) << t.name;
    EXPECT_EQ(key, static_cast<UINT>(t.key)) << t.name;
    EXPECT_EQ(shift != FALSE, t.shift) << t.name;
    EXPECT_EQ(g.GetCurrentEditor(), nullptr) << t.name;
    EXPECT_EQ(e.GetSafeHwnd(), nullptr) << t.name;
    EXPECT_EQ(CWnd::GetFocus(), &g) << t.name;
    EXPECT_EQ(std::string(g.Text(3, t.col)->GetText()), t.text) << t.name;
    EXPECT_EQ(g.changed.size(), t.reported ? 1u : 0u) << t.name;
    // Tab moves right and Shift+Tab left, but in column 3, the last one, Tab has nowhere to go and
    // the cell stays current. The selection shrinks to the current cell every time.
    EXPECT_EQ(g.Current(), t.current) << t.name;
    EXPECT_EQ(g.GetSelectedRange(), CExCellRange(t.current, t.current)) << t.name;
    EXPECT_FALSE(g.IsEditing()) << t.name;
    g.DestroyWindow();
  }
}

TEST_F(CellGridTest, AClickElsewhereCommitsAndScrollingCancels) {
  // Forty rows of 20 pixels need 800, far more than the window's 300, so there is something to
  // scroll.
  CellGrid g(40, 4);
  Open(g);
  Click(g, Cx(1), Cy(2));
  // The opening click selected the text, so this replaces "2.1" rather than adding to it.
  Char(g.GetTextEditor(), 'z');
  Click(g, Cx(3), Cy(5));  // commits (end key Enter), then opens the new cell
  EXPECT_EQ(std::string(g.Text(2, 1)->GetText()), "z");
  ASSERT_EQ(g.changed.size(), 1u);
  EXPECT_EQ(g.changed[0], Cell(2, 1));
  ASSERT_EQ(g.GetCurrentEditor(), &g.GetTextEditor());
  EXPECT_EQ(g.GetEditCell(), Cell(5, 3));
  Char(g.GetTextEditor(), 'w');
  // Scrolling gives up the edit: the typed "w" is lost, the cell keeps "5.3" and no change is
  // reported.
  g.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(g.GetCurrentEditor(), nullptr);
  EXPECT_EQ(std::string(g.Text(5, 3)->GetText()), "5.3");
  EXPECT_EQ(g.changed.size(), 1u);
}

TEST_F(CellGridTest, TheTextEditorReportsOnce) {
  GridHost parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "p", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &host_, 1));
  // Stands in for the grid as the editor's parent. It counts the end messages and leaves the
  // editor's window alive, so what happens after the end of an edit can be observed.
  struct Counting : GridHost {
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == EXGM_ENDCELLEDIT) ++ends;
      return GridHost::WindowProc(m, w, l);
    }
    int ends = 0;
  } counting;
  ASSERT_TRUE(counting.CreateEx(0, nullptr, "c", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &host_, 2));
  CExCellEdit e;
  ASSERT_TRUE(e.Create("Edit", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), &counting, 3));
  e.SetFocus();
  Char(e, VK_ESCAPE);
  EXPECT_EQ(counting.ends, 1);
  parent.SetFocus();  // the focus loss after an end key sends nothing
  EXPECT_EQ(counting.ends, 1);
  e.SetFocus();  // a new edit: the fields are cleared
  // The starting values are deliberately wrong, to show that the call resets the key even when it
  // answers FALSE.
  UINT key = 5;
  BOOL shift = TRUE, ctrl = TRUE;
  EXPECT_FALSE(e.GetEndKey(key, shift, ctrl));
  EXPECT_EQ(key, 0u);
  parent.SetFocus();  // losing the focus commits
  // Losing the focus without an end key counts as Enter and sends exactly one more message.
  EXPECT_EQ(counting.ends, 2);
  EXPECT_TRUE(e.GetEndKey(key, shift, ctrl));
  EXPECT_EQ(key, static_cast<UINT>(VK_RETURN));
}

TEST_F(CellGridTest, TheListEditorListsChoosesAndGivesTheItemsId) {
  CellGrid g(8, 4);
  Open(g);
  CExComboBoxCell* cell = Combo(g, 2, 2, CBS_DROPDOWNLIST);
  Click(g, Cx(2), Cy(2));
  CExComboBox& combo = g.GetListEditor();
  ASSERT_EQ(g.GetCurrentEditor(), &combo);
  // A pure drop-down list has no edit field, so the combo box itself holds the focus and receives
  // the keys.
  EXPECT_FALSE(combo.IsInnerEditAttached());
  EXPECT_EQ(combo.GetDlgCtrlID(), 8);
  EXPECT_EQ(combo.GetCount(), 3);
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(combo.GetWindowText(), "green");
  // The item data carries the ID, so index 2 ("blue") gives 13.
  EXPECT_EQ(combo.GetItemData(2), 13u);
  EXPECT_EQ(CWnd::GetFocus(), &combo);
  CRect r;
  combo.GetWindowRect(&r);
  g.ScreenToClient(&r);
  EXPECT_EQ(CPoint(r.left, r.top), CPoint(101, 41));
  // The arrows only move the selection; Enter commits it.
  Key(combo, VK_DOWN);
  EXPECT_EQ(g.GetCurrentEditor(), &combo);
  EXPECT_EQ(combo.GetWindowText(), "blue");
  Char(combo, VK_RETURN);
  EXPECT_EQ(g.GetCurrentEditor(), nullptr);
  EXPECT_EQ(cell->GetCurrentItem()->GetID(), 13u);
  EXPECT_EQ(std::string(cell->GetText()), "blue");
  ASSERT_EQ(g.changed.size(), 1u);
  // Tab and Escape end it too; Escape keeps the item.
  for (int end : {VK_ESCAPE, VK_TAB}) {
    Click(g, Cx(2), Cy(2));
    ASSERT_EQ(g.GetCurrentEditor(), &combo) << end;
    Key(combo, VK_UP);
    Char(combo, end);
    EXPECT_EQ(g.GetCurrentEditor(), nullptr) << end;
  }
  EXPECT_EQ(cell->GetCurrentItem()->GetID(), 12u);  // the Tab committed "green"
  EXPECT_EQ(g.Current(), Cell(2, 3));
}

TEST_F(CellGridTest, ADropDownWithAnEditEndsFromItsInnerEdit) {
  CellGrid g(8, 4);
  Open(g);
  CExComboBoxCell* cell = Combo(g, 2, 2, CBS_DROPDOWN);
  Click(g, Cx(2), Cy(2));
  CExComboBox& combo = g.GetListEditor();
  ASSERT_EQ(g.GetCurrentEditor(), &combo);
  ASSERT_TRUE(combo.IsInnerEditAttached());
  CEditH* inner = combo.GetInnerEdit();
  // The inner edit must be the combo box's own child window and name it as owner, since the keys
  // typed there have to end the edit of the whole pair.
  EXPECT_EQ(combo.GetWindow(GW_CHILD), inner);
  EXPECT_EQ(inner->m_pOwner, &combo);
  EXPECT_EQ(CWnd::GetFocus(), inner);
  EXPECT_EQ(inner->GetWindowText(), "green");
  // Selects the old text so that the three typed letters replace "green".
  inner->SetSel(0, -1);
  for (char ch : std::string("red")) Char(*inner, ch);
  EXPECT_EQ(combo.GetWindowText(), "red");
  Char(*inner, VK_RETURN);
  EXPECT_EQ(g.GetCurrentEditor(), nullptr);
  // The item is found again from the typed text: "red" gives ID 11.
  EXPECT_EQ(cell->GetCurrentItem()->GetID(), 11u);
  EXPECT_EQ(g.changed.size(), 1u);
  // A click elsewhere commits through the pair's focus loss, once.
  Click(g, Cx(2), Cy(2));
  ASSERT_TRUE(combo.IsInnerEditAttached());
  Click(g, Cx(1), Cy(5));
  // The combo box and its inner edit lose the focus together, yet this adds a single report to the
  // earlier one.
  EXPECT_EQ(g.changed.size(), 2u);
  EXPECT_EQ(g.GetCurrentEditor(), &g.GetTextEditor());
}

TEST_F(CellGridTest, CheckCellsToggleOnceAndReadOnlyCellsDoNothing) {
  CellGrid g(8, 4);
  Open(g);
  auto* check = new CExCheckCell(CExCheckCell::CHECK_OFF);
  // Check cells are read-only unless told otherwise; the one in row 3 is left that way and must
  // not react to a click.
  check->SetReadOnly(false);
  g.SetCell(2, 2, check, FALSE);
  g.SetCell(3, 2, new CExCheckCell(CExCheckCell::CHECK_OFF), FALSE);
  g.SetLeftText(4, 2, "fixed text", FALSE);
  Click(g, Cx(2), Cy(2));
  EXPECT_EQ(check->GetState(), CExCheckCell::CHECK_ON);
  ASSERT_EQ(g.changed.size(), 1u);
  EXPECT_EQ(g.changed[0], Cell(2, 2));
  EXPECT_EQ(g.GetCurrentEditor(), nullptr);
  EXPECT_FALSE(g.IsEditing());
  // The character goes to the grid itself, because a check cell toggles in place and opens no
  // editor.
  Char(g, ' ');  // Space activates once
  EXPECT_EQ(check->GetState(), CExCheckCell::CHECK_OFF);
  EXPECT_EQ(g.changed.size(), 2u);
  Click(g, Cx(2), Cy(3));
  Click(g, Cx(2), Cy(4));
  EXPECT_EQ(static_cast<const CExCheckCell*>(g.GetCell(3, 2))->GetState(), CExCheckCell::CHECK_OFF);
  EXPECT_EQ(g.GetCurrentEditor(), nullptr);
  EXPECT_EQ(g.changed.size(), 2u);
  // A read-only cell cannot be changed, but a click still makes it the current one.
  EXPECT_EQ(g.GetCurrentCell(), g.GetCell(4, 2));
}

TEST_F(CellGridTest, AComboTypedCellOfAnotherClassIsAnInternalError) {
  // Claims the combo box type without being that class, so the grid has to verify the real class
  // before using the cell as one.
  struct Impostor : CExCell {
    Impostor() : CExCell(EXCELL_COMBOBOX) { m_bReadOnly = false; }
  };
  CellGrid g(8, 4);
  Open(g);
  g.SetCell(2, 2, new Impostor, FALSE);
  Click(g, Cx(2), Cy(2));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "INTERNAL ERROR");
  EXPECT_EQ(boxes_.boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(g.GetCurrentEditor(), nullptr);
  EXPECT_TRUE(g.IsEditing());  // until the next close
  // The debug state (Shift held at the first box) shows the detail.
  keys_.down.insert(VK_SHIFT);
  // The failed activation left the grid in its editing state, which has to be closed before a
  // click can start another.
  g.StopEdit(FALSE, TRUE);
  Click(g, Cx(2), Cy(2));
  // The first failure showed one box and this one adds two, so the detailed text is in the third.
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  const std::string& detail = boxes_.boxes[2].text;
  // A result of 0 means that the text begins with this prefix; the date and the line number after
  // it vary and are not compared.
  EXPECT_EQ(detail.rfind("INTERNAL ERROR\n\nDate:", 0), 0u) << detail;
  EXPECT_NE(detail.find("\nFile: OxGridCtrl/OXCLLGRD\nLine: "), std::string::npos) << detail;
}

TEST_F(CellGridTest, ClipboardTextIsTabsAndLineBreaks) {
  struct {
    const char* name;
    int copyFixed;
    CExCellRange sel;
    std::string want;
  } cases[] = {
      {"two by two", 0, CExCellRange(1, 1, 2, 2), Z("a\tb\r\nc\td")},
      {"line breaks removed", 0, CExCellRange(3, 1, 3, 1), Z("xy")},
      {"other cells empty", 0, CExCellRange(3, 1, 3, 3), Z("xy\t\t")},
      {"headers first", 1, CExCellRange(2, 2, 3, 2), Z("\tB\r\n2\td\r\n3\t")},
  };
  // Column 1 and row 1 have no header text. With headers copied, the selection (2, 2) to (3, 2)
  // gives an empty corner before "B", then "2" before "d", and "3" before the check cell, which
  // has no text.
  CellGrid g(4, 4);
  g.SetLeftText(0, 2, "B", FALSE);
  g.SetLeftText(2, 0, "2", FALSE);
  g.SetLeftText(3, 0, "3", FALSE);
  g.SetLeftText(1, 1, "a", FALSE), g.SetLeftText(1, 2, "b", FALSE);
  g.SetLeftText(2, 1, "c", FALSE), g.SetLeftText(2, 2, "d", FALSE);
  g.SetLeftText(3, 1, "x\r\ny", FALSE);
  g.SetCell(3, 2, new CExCheckCell(CExCheckCell::CHECK_ON), FALSE);
  auto* combo = new CExComboBoxCell();
  combo->SetData("red", items_, CBS_DROPDOWNLIST);
  g.SetCell(3, 3, combo, FALSE);
  ASSERT_TRUE(g.Create(CRect(0, 0, 400, 300), &host_, 100));
  for (const auto& t : cases) {
    g.SetCopyFixedWithSelection(t.copyFixed);
    g.SetSelectedRange(t.sel);
    EXPECT_EQ(g.GetClipboardBytes(), t.want) << t.name;
  }
  CString text;
  g.SetCopyFixedWithSelection(0);
  g.SetSelectedRange(CExCellRange(1, 1, 2, 2));
  g.SetFocus();
  keys_.down.insert(VK_CONTROL);
  Key(g, 'C');
  ASSERT_TRUE(AfxGetClipboardText(text));
  // The text read back from the clipboard comes without the terminating zero that the raw bytes
  // carry.
  EXPECT_EQ(text, "a\tb\r\nc\td");
}

TEST_F(CellGridTest, CellsOwnershipSwapsAndChangeReports) {
  CellGrid g(5, 3);
  Open(g);
  g.SetRowHeight(1, 33);
  CExCell* a = g.GetCell(1, 1);
  CExCell* b = g.GetCell(2, 1);
  EXPECT_EQ(a->GetOwner(), &g);
  g.SwapRows(1, 2);
  EXPECT_EQ(g.GetCell(1, 1), b);
  EXPECT_EQ(g.GetCell(2, 1), a);
  // A swap exchanges the cells of two rows, but the heights stay with their positions.
  EXPECT_EQ(g.GetRowHeight(1), 33);
  // A zero and an address that belongs to no cell are both ignored. For a real cell the grid
  // reports the place it holds now, which is (2, 1) after the swap.
  g.SendMessage(EXGM_CELLCHANGED, 0);
  int unrelated = 0;
  g.SendMessage(EXGM_CELLCHANGED, reinterpret_cast<WPARAM>(&unrelated));
  EXPECT_TRUE(g.changed.empty());
  g.SendMessage(EXGM_CELLCHANGED, reinterpret_cast<WPARAM>(a));
  ASSERT_EQ(g.changed.size(), 1u);
  EXPECT_EQ(g.changed[0], Cell(2, 1));
  // Shrinking to two rows drops rows 2 to 4, and growing again brings back empty places, not the
  // old cells. The cell pointers taken above must not be used from here on.
  g.SetRowCount(2);
  EXPECT_EQ(g.GetCell(2, 1), nullptr);
  g.SetRowCount(4);
  EXPECT_EQ(g.GetCell(3, 1), nullptr);
  g.SetCell(9, 9, new CExTextCell("outside"));  // deleted, not kept
  EXPECT_EQ(g.GetCell(9, 9), nullptr);
  g.EmptyDataCells();
  EXPECT_EQ(g.GetCell(1, 1), nullptr);
  EXPECT_EQ(g.GetCurrentCell(), nullptr);
}

TEST_F(CellGridTest, TheTooltipShowsTheSubclassesTextAndHidesAfterAMove) {
  wintest::TestClock clock;
  CellGrid g(8, 4);
  Open(g);
  CToolTipCtrl& tip = g.GetToolTip();
  ASSERT_NE(tip.GetSafeHwnd(), nullptr);
  EXPECT_EQ(tip.GetToolCount(), 1);
  // Lets the mouse rest long enough for the tip's delay to run out on the test clock.
  auto rest = [&] {
    clock.now += 600;
    AfxRunDueTimers();
  };
  g.tip = "first";
  MoveTo(g, 100, 100);
  rest();
  EXPECT_TRUE(tip.IsTipShown());
  EXPECT_EQ(tip.GetShownText(), "first");
  MoveTo(g, 103, 100);  // anchors the tip
  g.tip = "second";
  // A small move keeps the tip open but asks the subclass for its text again, so the new string
  // appears at once.
  MoveTo(g, 104, 101);
  EXPECT_EQ(tip.GetShownText(), "second");
  MoveTo(g, 108, 105);  // 9 pixels from the anchor
  EXPECT_TRUE(tip.IsTipShown());
  MoveTo(g, 110, 105);  // 12
  EXPECT_FALSE(tip.IsTipShown());
  rest();
  EXPECT_FALSE(tip.IsTipShown());  // no move since: nothing rests anew
  // One further move is enough to arm the delay again after the tip has been hidden.
  MoveTo(g, 111, 105);
  rest();
  EXPECT_TRUE(tip.IsTipShown());
  EXPECT_EQ(tip.GetShownText(), "second");
  // The tooltip window is destroyed together with the grid's, although the C++ object can still be
  // asked.
  g.DestroyWindow();
  EXPECT_EQ(tip.GetSafeHwnd(), nullptr);
}

}  // namespace
