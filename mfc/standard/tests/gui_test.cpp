// The library's windows on a virtual display (xvfb-run, started by CTest):
// each opens for real and is saved as a screenshot, a smoke test and not a
// pixel comparison.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mfc/standard/standard.h"
#include "platform/win/qtwin.h"

namespace {

// True only when the file exists and holds more than 100 bytes, so a missing or nearly empty
// screenshot fails. The picture is not decoded. The path is relative, so the result depends on the
// working directory.
bool Saved(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 100;
}

// In the test's build folder, where CTest runs it.
std::string Shot(const char* name) { return name; }

// Two phases on one log window: console text written from this thread, then bulk output from a
// worker. The log is reached through static calls and GetInstance, so Create must come first and
// Destroy last.
TEST(StandardGui, LogWindowShowsTheConsoleText) {
  ASSERT_TRUE(CLog::Create(true));
  ASSERT_TRUE(CLog::Show(true));
  CLog::AddStr("Loading table ORDERS\r\n");
  // Each piece starts with a bare carriage return, which goes back to the start of the line
  // without ending it. The eleven writes from 0% to 100% therefore leave one line, "100% done".
  // The texts never get shorter, from 7 characters to 9, so no tail of an earlier one could
  // remain.
  for (int p = 0; p <= 100; p += 10) {
    CString s;
    s.Format("\r%d%% done", p);
    CLog::AddStr(s);
  }
  CLog::AddStr("\r\nrows loaded: 1000\r\n");
  CRichEditCtrl& log = CLog::GetInstance()->GetPage()->GetLogCtrl();
  EXPECT_EQ(log.GetText(), "Loading table ORDERS\n100% done\nrows loaded: 1000\n");
  EXPECT_TRUE(AfxQtGrab(CLog::GetInstance(), Shot("log_frame.png").c_str()));

  // A loader's output from a worker, piece by piece, while Qt's loop runs.
  std::atomic<bool> done{false};
  // The worker captures this test's locals by reference, so the test must join it before they go
  // out of scope.
  std::thread worker([&] {
    std::string piece;
    for (int i = 0; i < 2000; ++i) {
      piece += "row " + std::to_string(i) + " loaded\n";
      // Rows are gathered until a piece passes 2000 characters, so the log gets fewer, larger
      // writes. What remains after the loop goes out together with "end", which has no line break
      // and so stands alone as the last line.
      if (piece.size() > 2000) {
        CLog::AddStr(piece.c_str());
        piece.clear();
      }
    }
    CLog::AddStr((piece + "end").c_str());
    // The flag is set last, after all the text has been handed over, and on the GUI thread, where
    // RunUntil below tests it.
    AfxCallOnGuiThread([&] { done = true; });  // wakes the loop as it ends
  });
  AfxGetGuiLoop()->RunUntil([&] { return done.load(); });
  // Joining comes after the loop because the worker's last call needs this thread to run it. A
  // std::thread that is still joinable when destroyed ends the program.
  worker.join();
  // About 2004 lines have gone in: three from the first phase, 2000 rows and "end". A count of at
  // most 1000 shows that lines are dropped, and "end" in last place shows that the newest ones are
  // kept.
  EXPECT_LE(log.GetLineCount(), 1000);
  EXPECT_EQ(log.GetTextRange(log.LineIndex(log.GetLineCount() - 1), log.GetTextLength()), "end");
  EXPECT_TRUE(Saved(Shot("log_frame.png")));
  EXPECT_TRUE(CLog::Destroy());
}

TEST(StandardGui, DetailsBoxAndListOpen) {
  // The hook plays the user while DetailsMsgBox is modal. Its cast holds only for a
  // CDetailsMsgDlg, so no other kind of dialog may open while it is set. The toggle is clicked
  // before the grab so that the picture shows the details. Button 1 counts from zero: it is the
  // second of Yes and No, hence IDNO.
  CDialog::SetModalHook([](CDialog& d) {
    auto& box = static_cast<CDetailsMsgDlg&>(d);
    box.GetDetailsToggle().Click();
    EXPECT_TRUE(AfxQtGrab(&box, Shot("details_box.png").c_str()));
    box.GetAnswerButton(1).Click();
  });
  EXPECT_EQ(DetailsMsgBox("The load failed.", "line 1: bad date\nline 7: bad number", "Load", MB_YESNO | MB_ICONWARNING),
            IDNO);
  // The hook is static and would outlive this test, and its cast would then be applied to the
  // dialogs of later tests.
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved(Shot("details_box.png")));

  // An MFC frame window deletes itself once its window is destroyed. That is why it is made on the
  // heap, has no matching delete, and must not be touched after DestroyWindow.
  auto* frame = afx_new<CFrameWnd>();
  ASSERT_TRUE(frame->Create(nullptr, "List", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CRect(50, 50, 350, 250)));
  CSortedListCtrl list;
  CRect client;
  frame->GetClientRect(&client);
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, client, frame, 1));
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  list.InsertColumn(0, "Table", 0, 120);
  list.InsertColumn(1, "Rows", 0, 80);
  const char* names[] = {"orders", "customers", "items"};
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, names[i]);
    list.SetItemText(i, 1, "10");
    // Item data moves with its row, while the index changes when the list is sorted, so the
    // insertion number 0 to 2 still identifies the row afterwards.
    list.SetItemData(i, static_cast<DWORD_PTR>(i));
  }
  list.Sort(0, true);
  // Index 1 is counted after the sort: the tick goes to whichever row now stands second, not
  // necessarily to "customers", which was inserted there.
  list.SetCheck(1, TRUE);
  EXPECT_TRUE(AfxQtGrab(frame, Shot("sorted_list.png").c_str()));
  EXPECT_TRUE(Saved(Shot("sorted_list.png")));
  frame->DestroyWindow();
}

// Paints a DIB: a colour ramp made by the holder itself.
class DibView : public CWnd {
 public:
  DibView() {
    dib.CreateEmptyDIB(24, 64, 48);
    auto* p = static_cast<BYTE*>(GlobalLock(dib.GetHandle()));
    BYTE* bits = CExDIB::FindDIBBits(p);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // DIB rows are padded to a multiple of four bytes, so the row offset comes from
        // AfxDibRowBytes and not from the width. Here 64 * 3 = 192 needs no padding, but another
        // width might.
        BYTE* px = bits + y * AfxDibRowBytes(64, 24) + x * 3;
        // The bytes of a 24-bit pixel lie in the order blue, green, red. Blue rises and red falls
        // with x, while green rises with y. The largest values are 63 * 4 = 252 and 47 * 5 = 235,
        // so nothing wraps; a larger image would need smaller factors.
        px[0] = static_cast<BYTE>(x * 4), px[1] = static_cast<BYTE>(y * 5), px[2] = static_cast<BYTE>(255 - x * 4);
      }
    GlobalUnlock(dib.GetHandle());
  }
  CExDIB dib;

 protected:
  // The same source is painted twice, once at its own size and once into a rectangle 128 by 96,
  // twice as large each way, so both the plain and the stretched path run.
  void Draw(CDC& dc) override {
    dib.Paint(&dc, CRect(0, 0, 64, 48), CRect(0, 0, 64, 48));
    dib.Paint(&dc, CRect(70, 0, 198, 96), CRect(0, 0, 64, 48));
  }
};

TEST(StandardGui, SeparatorsLabelsAndAPaintedDib) {
  auto* frame = afx_new<CFrameWnd>();
  ASSERT_TRUE(frame->Create(nullptr, "Separators", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CRect(60, 60, 460, 400)));
  CFont font;
  LOGFONT lf{};
  // A negative height asks for the character height, here 12 units, where a positive one would
  // mean the cell height including internal leading.
  lf.lfHeight = -12;
  font.CreateFontIndirect(&lf);
  // Entries 0 to 2 are horizontal and 3 to 5 vertical, one for each alignment in both groups. The
  // font is declared first and so outlives the separators that are given it, because SetFont does
  // not take ownership.
  CExSeparator seps[6];
  const DWORD aligns[] = {SS_LEFT, SS_CENTER, SS_RIGHT};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(seps[i].Create("STATIC", "Connection", WS_CHILD | WS_VISIBLE | aligns[i], CRect(10, 10 + 24 * i, 390, 30 + 24 * i), frame, 10 + i));
    ASSERT_TRUE(seps[3 + i].Create("STATIC", "Files", WS_CHILD | WS_VISIBLE | aligns[i], CRect(10 + 24 * i, 90, 30 + 24 * i, 310), frame, 20 + i));
    seps[3 + i].SetFont(&font, FALSE);
    seps[3 + i].SetVertOriented(TRUE);
  }
  CStatic label;
  // The ampersand is not shown as such: it marks the S as the mnemonic, drawn underlined.
  ASSERT_TRUE(label.Create("STATIC", "&Server name:", WS_CHILD | WS_VISIBLE, CRect(90, 90, 300, 110), frame, 30));
  DibView view;
  ASSERT_TRUE(view.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(90, 120, 300, 220), frame, 31));
  EXPECT_TRUE(AfxQtGrab(frame, Shot("separators.png").c_str()));
  EXPECT_TRUE(Saved(Shot("separators.png")));
  frame->DestroyWindow();
}

TEST(StandardGui, ExtendedMessageBoxWithCustomButtonsAndACheckBox) {
  XMSGBOXPARAMS p;
  strcpy(p.szButtonsText, "Replace\nKeep both\nSkip");
  // The box is tick first, button second, since a custom button ends the dialog. The second of the
  // three captions, "Keep both", answers as XID_CUSTOM2, and the ticked box adds XMB_CHECK_TELL to
  // the returned value, so a caller must separate the two before comparing button ids.
  CDialog::SetModalHook([](CDialog& d) {
    EXPECT_TRUE(AfxQtGrab(&d, Shot("xmessagebox.png").c_str()));
    static_cast<CButton*>(d.GetDlgItem(XID_CHECKBOX))->Click();
    static_cast<CButton*>(d.GetDlgItem(XID_CUSTOM2))->Click();
  });
  EXPECT_EQ(XMessageBox(nullptr, "The file orders.csv exists already in the target folder.", "Copy",
                        MB_ICONQUESTION | XMB_CHECK_TELL | XMB_SILENT, &p),
            static_cast<int>(XID_CUSTOM2 | XMB_CHECK_TELL));
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(Saved(Shot("xmessagebox.png")));
}

TEST(StandardGui, FolderDialogOfTheService) {
  // The script has to be set before DoModal, which does not return until the dialog closes. With
  // false as the last argument the dialog is cancelled, and with true, further down, it is
  // accepted.
  AfxQtScriptFileDialog(Shot("folder_dialog.png").c_str(), nullptr, false);
  CSelectFolderDialog dlg(0, "/tmp");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(Saved(Shot("folder_dialog.png")));
  // Accepted as it stands: the folder it opened in, checked.
  AfxQtScriptFileDialog(nullptr, nullptr, true);
  CSelectFolderDialog again(0, "/tmp");
  EXPECT_EQ(again.DoModal(), IDOK);
  // The dialog was opened with "/tmp", yet the path comes back with a closing slash, so callers
  // can append a file name directly.
  EXPECT_EQ(again.GetSelectedPath(), "/tmp/");
}

// Cells kept in a matrix and drawn through the base grid's hooks.
class MatrixGrid : public CExBaseGrid {
 public:
  MatrixGrid(int rows, int cols) : CExBaseGrid(rows, cols, 1, 1), cells(rows, cols) {}
  // An empty matrix slot gives null and draws nothing. The margin is taken off twice, once for
  // each side, so the cell's content stays clear of the grid lines.
  void DrawCell(int r, int c, CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) override {
    if (CExCell* cell = cells.GetCell(r, c))
      cell->DrawConstrained(dc, x, y, GetColWidth(c) - 2 * GetCellMargin(), GetRowHeight(r) - 2 * GetCellMargin(), flags, hint);
  }
  // Sized like the grid itself, so that each row and column the grid asks for has its slot. The
  // test fills it with cells made by new and deletes none of them.
  CExCellMatrix cells;
};

TEST(StandardGui, GridWithHeadersBitmapsAndChecks) {
  ASSERT_TRUE(CExBaseGrid::RegisterClass());
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Grid", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 560, 360), nullptr, 0));
  CBitmap swatch;
  swatch.CreateBitmap(16, 10, 1, 32, nullptr);
  // Diagonal stripes: a pixel is magenta where x + y divides by 4, as at (0, 0) and (3, 1). The
  // same magenta is passed to the bitmap cells below, so the two must be changed together. The
  // swatch is declared before the grid and outlives the cells that were given its address.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) swatch.Data()->Set(x, y, (x + y) % 4 == 0 ? RGB(255, 0, 255) : RGB(30, 90, 200));
  MatrixGrid grid(30, 4);
  const char* heads[] = {"", "Table", "Rows", "Loaded"};
  for (int c = 0; c < 4; ++c) grid.cells.SetCell(0, c, new CExTextCell(heads[c], ETXT_CENTER));
  for (int r = 1; r < 30; ++r) {
    CString n;
    n.Format("%d", r);
    grid.cells.SetCell(r, 0, new CExTextCell(n, ETXT_RIGHT));
    n.Format("ORDERS_%02d", r);
    grid.cells.SetCell(r, 1, new CExTextCell(n));
    grid.cells.SetCell(r, 2, new CExBitmapCellSmart(&swatch, EBMP_CENTER, RGB(255, 0, 255)));
    // The test for 3 comes first and wins over the one for 2: row 6 is indeterminate, row 4 on and
    // row 5 off. Rows 1 to 6 keep the read-only setting of the constructor, and later rows are set
    // writable, so both looks can appear.
    auto* check = new CExCheckCell(r % 3 == 0 ? CExCheckCell::CHECK_INDETERMINATE
                                              : r % 2 == 0 ? CExCheckCell::CHECK_ON : CExCheckCell::CHECK_OFF);
    if (r > 6) check->SetReadOnly(false);
    grid.cells.SetCell(r, 3, check);
  }
  ASSERT_TRUE(grid.Create(CRect(10, 10, 430, 220), &frame, 5, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER));
  grid.SetDrawMethod(1, FALSE);
  grid.SetShowFocusedCell(1);
  grid.SetSelectedRange(CExCellRange(2, 1, 3, 3));
  grid.SetCurrentCell(2, 1);
  grid.SetFocus();
  grid.Invalidate();
  EXPECT_EQ(grid.GetHScrollMax(), 0);
  EXPECT_GT(grid.GetVScrollMax(), 0);
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("base_grid.png").c_str()));
  EXPECT_TRUE(Saved(Shot("base_grid.png")));
  // A page at 150 dots per inch, printed row by row from row 1.
  int printed = 0;
  // PrintPage returns how many rows it printed, which the callback passes out through the captured
  // variable. A caller printing several pages can work out the next first row from it.
  EXPECT_TRUE(AfxQtPrintToImage(500, 300, 150, [&](CDC& dc) {
    EXPECT_TRUE(dc.IsPrinting());
    printed = grid.PrintPage(&dc, CRect(20, 20, 460, 270), 1);
  }, Shot("base_grid_page.png").c_str()));
  EXPECT_GT(printed, 5);
  EXPECT_TRUE(Saved(Shot("base_grid_page.png")));
  grid.DestroyWindow();
  frame.DestroyWindow();
}

TEST(StandardGui, CellGridWithItsTextEditorAndComboListOpen) {
  ASSERT_TRUE(CExBaseGrid::RegisterClass());
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Cell grid", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 520, 360), nullptr, 0));
  CExComboBoxItems kinds;
  kinds.Add(CNameID(1, "INTEGER"));
  kinds.Add(CNameID(2, "DECIMAL"));
  kinds.Add(CNameID(3, "VARCHAR"));
  kinds.Add(CNameID(4, "DATE"));
  CExCellGrid grid(12, 3, 1, 1);
  const char* heads[] = {"", "Column", "Type"};
  for (int c = 0; c < 3; ++c) grid.SetCenteredText(0, c, heads[c], FALSE);
  for (int r = 1; r < 12; ++r) {
    CString n;
    n.Format("%d", r);
    grid.SetRightText(r, 0, n, FALSE);
    n.Format("COL_%02d", r);
    grid.SetCell(r, 1, new CExTextCell(n, ETXT_LEFT, CLR_NONE, false), FALSE);
    auto* kind = new CExComboBoxCell(ETXT_LEFT, CLR_NONE, false);
    // The list counts from 0 although the ids start at 1: row 1 gets DECIMAL, row 3 DATE and row 4
    // INTEGER. Row 3 is the one whose list is opened below.
    kind->SetData(kinds[r % 4].GetName(), kinds, CBS_DROPDOWNLIST);
    grid.SetCell(r, 2, kind, FALSE);
  }
  ASSERT_TRUE(grid.Create(CRect(10, 10, 400, 230), &frame, 5, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP));
  grid.SetColWidth(1, 140);
  grid.SetColWidth(2, 140);
  grid.SetDrawMethod(1, FALSE);
  // The text editor, opened by typing on the selected cell.
  grid.SetSelectedRange(CExCellRange(2, 1, 2, 1));
  grid.SetFocus();
  // The first letter goes to the grid, which opens the editor and passes the letter on. The others
  // must be typed into the editor itself. "NEW_NAME" without any "COL_02" shows that typing
  // replaces the old text.
  AfxQtTypeText(&grid, "N");
  ASSERT_EQ(grid.GetCurrentEditor(), &grid.GetTextEditor());
  AfxQtTypeText(&grid.GetTextEditor(), "EW_NAME");
  EXPECT_EQ(grid.GetTextEditor().GetWindowText(), "NEW_NAME");
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("cell_grid_edit.png").c_str()));
  EXPECT_TRUE(Saved(Shot("cell_grid_edit.png")));
  // The down key leaves the editor and stores its text, which is then read from the cell and not
  // from the editor.
  AfxQtPressKey(&grid.GetTextEditor(), VK_DOWN);
  EXPECT_EQ(std::string(static_cast<CExTextCell*>(grid.GetCell(2, 1))->GetText()), "NEW_NAME");
  // The list editor of the next row's type, its list dropped.
  grid.SetSelectedRange(CExCellRange(3, 2, 3, 2));
  grid.StartEdit();
  ASSERT_EQ(grid.GetCurrentEditor(), &grid.GetListEditor());
  grid.GetListEditor().ShowDropDown(TRUE);
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("cell_grid_combo.png").c_str()));
  EXPECT_TRUE(Saved(Shot("cell_grid_combo.png")));
  grid.DestroyWindow();
  frame.DestroyWindow();
}

// A 16 x 16 eight-bit image: a blue disc on a magenta key.
std::vector<BYTE> DiscDib() {
  BITMAPINFOHEADER h{};
  // With biClrUsed at 3 the colour table has three entries instead of the 256 that eight bits
  // would otherwise imply. The pixels must therefore start right after 40 + 12 bytes, and the
  // whole image takes 52 + 256 = 308.
  h.biSize = sizeof h, h.biWidth = 16, h.biHeight = 16, h.biPlanes = 1, h.biBitCount = 8, h.biClrUsed = 3;
  std::vector<BYTE> out(sizeof h);
  memcpy(out.data(), &h, sizeof h);
  for (COLORREF c : {RGB(255, 0, 255), RGB(30, 90, 200), RGB(250, 210, 40)})
    out.insert(out.end(), {static_cast<BYTE>(GetBValue(c)), static_cast<BYTE>(GetGValue(c)), static_cast<BYTE>(GetRValue(c)), 0});
  // A positive height means the bottom row is stored first, so y runs downwards. Sixteen one-byte
  // pixels already fill a multiple of four, and no padding is added.
  for (int y = 15; y >= 0; --y)
    for (int x = 0; x < 16; ++x) {
      int dx = x - 8, dy = y - 8, d = dx * dx + dy * dy;
      // The squared distance from (8, 8) picks the palette entry: below 16 the yellow centre,
      // below 49 the blue ring, otherwise the magenta key. For example (13, 8) gives 25 and is
      // blue, and (0, 8) gives 64 and is key.
      out.push_back(static_cast<BYTE>(d < 16 ? 2 : d < 49 ? 1 : 0));
    }
  return out;
}
// These three are initialised in the order written, before main, and each points at the one before
// it. The vector must not be changed afterwards, or the resource would keep a stale pointer. The
// number 31501 is the one the buttons load by.
const std::vector<BYTE> kDisc = DiscDib();
const AfxBitmapResource kDiscRes{kDisc.data(), kDisc.size()};
const AfxResource kDiscEntry(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x6B)), RT_BITMAP, 31501, &kDiscRes);

TEST(StandardGui, BitmapButtonsInTheirLooks) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Buttons", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 760, 190), nullptr, 0));
  const char* captions[] = {"Plain", "Flat", "Flat hot", "Menu", "On", "Mixed", "Off", "Link"};
  CExBitmapButton buttons[8];
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(buttons[i].Create(captions[i], WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(8 + 80 * i, 10, 82 + 80 * i, 50), &frame, 40 + i));
    ASSERT_TRUE(buttons[i].LoadBitmap(31501, FALSE, RGB(255, 0, 255)));
  }
  buttons[1].SetTrackLook(TRUE);
  buttons[2].SetTrackLook(TRUE);
  // The move message is sent straight to the button, so the hot look does not depend on where the
  // real pointer is.
  CWnd::AfxDispatchInput(&buttons[2], WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  EXPECT_TRUE(buttons[2].IsHot());
  buttons[3].SetStyleEx(EXBBS_DROPDOWN);
  buttons[4].SetStyleEx(EXBBS_TOGGLE);
  buttons[4].SetStateEx(EXBBSTATE_CHECKED);
  buttons[5].SetStyleEx(EXBBS_TOGGLE | EXBBS_TOGGLE3STATE);
  buttons[5].SetStateEx(EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE);
  buttons[6].EnableWindow(FALSE);
  buttons[7].SetHyperLook(TRUE);
  buttons[7].SetTextColor(RGB(0, 0, 200));
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("bitmap_buttons.png").c_str()));
  EXPECT_TRUE(Saved(Shot("bitmap_buttons.png")));
  frame.DestroyWindow();
}

TEST(StandardGui, MaskedDateEditTypedInto) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Masked", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 400, 180), nullptr, 0));
  CExMaskedEdit edit("##/##/####");
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 200, 34), &frame, 7));
  edit.SetPromptSymbol('_');
  edit.SetFocus();
  AfxQtTypeText(&edit, "02a01");  // the letter is refused
  AfxQtTypeText(&edit, "2027");
  // The refused letter takes up no place in the mask, so the next digits fill it without a gap.
  // The slashes belong to the mask and are left out of the input data.
  EXPECT_EQ(edit.GetInputData(), "02012027");
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("masked_edit.png").c_str()));
  EXPECT_TRUE(Saved(Shot("masked_edit.png")));
  edit.DestroyWindow();
  frame.DestroyWindow();
}

TEST(StandardGui, ColouredNumberAndDateEditsTypedInto) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Edits", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 400, 240), nullptr, 0));
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  CExEdit coloured;
  ASSERT_TRUE(coloured.Create(style, CRect(10, 10, 200, 34), &frame, 7));
  coloured.SetBkColor(RGB(255, 255, 200));
  coloured.SetTextColor(RGB(0, 0, 160));
  // Here a single # takes the whole word "ORDERS", unlike the masked edit below, where each #
  // stands for one digit. The literal "Name: " is not part of the input data.
  ASSERT_TRUE(coloured.SetMask("Name: #"));
  CExNumericEdit number;
  ASSERT_TRUE(number.Create(style, CRect(10, 44, 200, 68), &frame, 8));
  number.SetNegativeTextColor(RGB(200, 0, 0));
  CExMaskedEdit date("##/##/####");
  ASSERT_TRUE(date.Create(style, CRect(10, 78, 200, 102), &frame, 9));
  coloured.SetFocus();
  AfxQtTypeText(&coloured, "ORDERS");
  number.SetFocus();
  // The minus sign is typed after the digits and still makes the whole value negative, giving
  // -1234.
  AfxQtTypeText(&number, "1234-");
  date.SetFocus();
  AfxQtTypeText(&date, "02012027");
  EXPECT_EQ(coloured.GetInputData(), "ORDERS");
  EXPECT_TRUE(number.IsNegativeValue());
  EXPECT_DOUBLE_EQ(number.GetValue(), -1234);
  EXPECT_EQ(date.GetInputData(), "02012027");
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("coloured_edits.png").c_str()));
  EXPECT_TRUE(Saved(Shot("coloured_edits.png")));
  frame.DestroyWindow();
}

TEST(StandardGui, ItemTipOverANarrowedColumn) {
  auto* frame = afx_new<CFrameWnd>();
  ASSERT_TRUE(frame->Create(nullptr, "Item tips", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CRect(60, 60, 420, 260)));
  CListCtrl list;
  CRect client;
  frame->GetClientRect(&client);
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, client, frame, 1));
  list.InsertColumn(0, "Table", LVCFMT_LEFT, 90);
  list.InsertColumn(1, "Description", LVCFMT_LEFT, 60);
  list.InsertColumn(2, "Rows", LVCFMT_RIGHT, 60);
  const char* rows[][3] = {{"orders", "every order taken this year", "1200"},
                           {"customers", "who ordered", "310"},
                           {"items", "lines of the orders", "5400"}};
  for (int r = 0; r < 3; ++r) {
    list.InsertItem(r, rows[r][0]);
    list.SetItemText(r, 1, rows[r][1]);
    list.SetItemText(r, 2, rows[r][2]);
  }
  CExItemTip tip;
  ASSERT_TRUE(tip.Attach(&list));
  frame->SetActiveWindow();
  AfxQtProcessEvents();
  // The pointer rests on the cut description of the first row.
  CWnd::AfxDispatchInput(&list, WM_MOUSEMOVE, 0, MAKELPARAM(100, 20 + 8));
  AfxQtProcessEvents();
  ASSERT_TRUE(tip.GetTipWnd().IsWindowVisible());
  EXPECT_EQ(tip.GetTipWnd().GetTipText(), "every order taken this year");
  CRect shown;
  tip.GetTipWnd().GetWindowRect(&shown);
  // The description cell in list coordinates: column 0 is 90 wide, so column 1 runs from 90 to
  // 150. It is converted because the tip's rectangle is in screen coordinates. The tip must start
  // at the cell's left edge and reach past its right one to show the full text.
  CRect cell(90, 20, 150, 37);
  list.ClientToScreen(&cell);
  EXPECT_EQ(shown.left, cell.left);
  EXPECT_GT(shown.right, cell.right);
  // The frame with its list and the tip over it where it stands.
  EXPECT_TRUE(AfxQtGrabScreen(frame, Shot("item_tip.png").c_str()));
  EXPECT_TRUE(Saved(Shot("item_tip.png")));
  // The tip is attached to the list, whose window goes with the frame, so it is detached first.
  tip.Detach();
  frame->DestroyWindow();
}

// A tree with columns that records the rows it draws.
class DrawnTree : public CExTreeCtrl {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    // Rows pile up here over every paint. A test that wants the marks of one paint must clear the
    // list just before it.
    if ((dis->itemState & ODS_FOCUS) != 0) focusRows.push_back(static_cast<int>(dis->itemID));
    ++drawn;
    CExTreeCtrl::DrawItem(dis);
  }
  std::vector<int> focusRows;
  int drawn = 0;
};

TEST(StandardGui, TreeWithColumnsOfThreeLevels) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Tree", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 520, 360), nullptr, 0));
  DrawnTree tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                          CRect(10, 10, 410, 250), &frame, 3, TVOXS_COLUMNHDR | TVOXS_HGRID | TVOXS_VGRID));
  tree.SetColumnWidth(0, 200);
  CImageList images, states;
  images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 1);
  states.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 1);
  images.Add(AfxLoadSysIcon(IDI_INFORMATION));
  images.Add(AfxLoadSysIcon(IDI_WARNING));
  states.Add(AfxLoadSysIcon(IDI_QUESTION));
  tree.SetImageList(&images, TVSIL_NORMAL);
  tree.SetImageList(&states, TVSIL_STATE);
  tree.InsertColumn(1, "Rows", LVCFMT_LEFT, 80);
  tree.InsertColumn(2, "State", LVCFMT_LEFT, 100);
  const char* tables[] = {"orders", "customers"};
  for (const char* t : tables) {
    HTREEITEM table = tree.InsertItem(t);
    tree.SetItemText(table, "1200", 1);
    tree.SetItemImage(table, 0, 1);
    // The macro shifts the index into the state image bits, where zero means no state image, so
    // the numbers in use start at 1.
    tree.SetItemState(table, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    for (const char* part : {"columns", "indexes"}) {
      HTREEITEM p = tree.InsertItem(part, table);
      tree.SetItemText(p, "loaded", 2);
      for (const char* leaf : {"id", "name"}) tree.InsertItem(leaf, p);
      // Expanding comes after the leaves are inserted, because an item without children has
      // nothing to open.
      tree.Expand(p, TVE_EXPAND);
    }
    tree.Expand(table, TVE_EXPAND);
  }
  // Two tables, four parts and eight leaves make 14, so the count is right only if both levels
  // were expanded.
  ASSERT_EQ(tree.GetVisibleCount(), 14u);
  tree.SelectItem(tree.GetItemFromIndex(2));
  tree.SetFocus();
  AfxQtProcessEvents();
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("tree_columns.png").c_str()));
  EXPECT_TRUE(Saved(Shot("tree_columns.png")));
  EXPECT_GT(tree.drawn, 0);
  tree.DestroyWindow();
  tree.SetImageList(nullptr, TVSIL_NORMAL);
  frame.DestroyWindow();
}

TEST(StandardGui, TreeInADialogAnswersTheMovingKeys) {
  static const AfxDlgItem items[] = {
      {"SysListView32", "", 1000, 7, 7, 200, 150, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL, 0},
      {"BUTTON", "OK", IDOK, 7, 160, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0}};
  static const AfxDlgTemplate tmpl{"Tree", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 100, 100, 220, 180, "MS Sans Serif", 8, items, 2};
  CDialog dlg;
  ASSERT_TRUE(dlg.CreateIndirect(&tmpl));
  DrawnTree tree;
  ASSERT_TRUE(tree.SubclassDlgItem(1000, &dlg));
  for (int i = 0; i < 30; ++i) tree.InsertItem(("row " + std::to_string(i)).c_str());
  tree.SelectItem(tree.GetItemFromIndex(0));
  tree.SetFocus();
  for (int i = 0; i < 25; ++i) AfxQtPressKey(&tree, VK_DOWN);
  EXPECT_EQ(tree.GetFocusedItem(), tree.GetItemFromIndex(25));
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(25));
  // Together these two lines say that row 25 is in view: it is not above the top row and lies
  // within one page of it, so the key scrolled the list as it moved the selection.
  EXPECT_LE(tree.GetTopIndex(), 25);
  EXPECT_GT(tree.GetTopIndex() + tree.GetCountPerPage(), 25);
  AfxQtPressKey(&tree, VK_UP);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(24));
  AfxQtPressKey(&tree, VK_HOME);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(0));
  AfxQtPressKey(&tree, VK_NEXT);
  // From row 0 a page down moves by the number of rows in a page, so with 10 per page it would
  // land on row 10.
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(tree.GetCountPerPage()));
  AfxQtPressKey(&tree, VK_PRIOR);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(0));
  AfxQtPressKey(&tree, VK_END);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(29));
  // The focus mark is on the focused row while the list has the focus.
  tree.focusRows.clear();
  EXPECT_TRUE(AfxQtRender(&tree));
  EXPECT_EQ(tree.focusRows, (std::vector<int>{29}));
  dlg.GetDlgItem(IDOK)->SetFocus();
  tree.focusRows.clear();
  EXPECT_TRUE(AfxQtRender(&tree));
  EXPECT_TRUE(tree.focusRows.empty());
  dlg.DestroyWindow();
}

TEST(StandardGui, CalendarWithItsPopupOpen) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Calendar", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 400, 220), nullptr, 0));
  CExCalendar cal;
  ASSERT_TRUE(cal.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 220, 34), &frame, 7));
  ASSERT_TRUE(cal.SetCurrentDate(COleDateTime(2027, 1, 2, 0, 0, 0)));
  cal.SetFocus();
  EXPECT_TRUE(cal.IsButtonShown());
  CRect client;
  cal.GetClientRect(&client);
  bool shot = false;
  // The step is posted before the button is clicked, because the popup is handled within the click
  // that follows. By the time both messages below have returned, the picture is taken and the day
  // chosen.
  AfxGetGuiLoop()->Post([&] {
    CExCalendarPopup& p = cal.GetPopup();
    shot = AfxQtGrab(&p, Shot("calendar_popup.png").c_str());
    CRect day;
    // Days count from 0 along the rows, so the last of the third row is 3 * 7 - 1 = 20. With weeks
    // from Sunday and January 1 in the first row, this is January 16.
    p.GetDayRect(20, day);  // the third row's last day, in the third week of January
    CWnd::AfxDispatchInput(&p, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(day.left + 2, day.top + 2));
    CWnd::AfxDispatchInput(&p, WM_LBUTTONUP, 0, MAKELPARAM(day.left + 2, day.top + 2));
  });
  CWnd::AfxDispatchInput(&cal, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right - 4, 4));
  CWnd::AfxDispatchInput(&cal, WM_LBUTTONUP, 0, MAKELPARAM(client.right - 4, 4));
  EXPECT_TRUE(shot);
  EXPECT_TRUE(Saved(Shot("calendar_popup.png")));
  EXPECT_EQ(cal.GetCurrentDate().GetMonth(), 1);
  EXPECT_GE(cal.GetCurrentDate().GetDay(), 14);  // with any first day of the week
  EXPECT_LE(cal.GetCurrentDate().GetDay(), 20);
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("calendar_field.png").c_str()));
  cal.DestroyWindow();
  frame.DestroyWindow();
}

TEST(StandardGui, TreeWithItsListEditorOpen) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Tree editor", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(100, 100, 460, 320), nullptr, 0));
  CExTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_EDITLABELS | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT,
                          CRect(5, 5, 350, 200), &frame, 7, TVOXS_COLUMNHDR));
  tree.SetColumnWidth(0, 150);
  tree.InsertColumn(1, "Kind", LVCFMT_CENTER, 120);
  HTREEITEM a = tree.InsertItem("orders", nullptr, TVI_LAST);
  tree.InsertItem("lines", nullptr, TVI_LAST);
  tree.SetItemText(a, "table", 1);
  CStringArray kinds;
  kinds.Add("table"), kinds.Add("view"), kinds.Add("index");
  ASSERT_TRUE(tree.SetEditMode(a, 1, kinds, 1));
  tree.SortChildren(nullptr, 0, TRUE, nullptr, 0);
  // Null does not mean failure here: a list column is edited in a combo box, which is found as
  // child 100 of the tree. The handle still names the "orders" item after the sort, whatever row
  // it now has.
  EXPECT_EQ(tree.EditLabel(a, 1), nullptr);
  auto* combo = dynamic_cast<CComboBox*>(tree.GetDlgItem(100));
  ASSERT_NE(combo, nullptr);
  combo->ShowDropDown(TRUE);
  EXPECT_TRUE(AfxQtGrab(&frame, Shot("tree_list_editor.png").c_str()));
  EXPECT_TRUE(Saved(Shot("tree_list_editor.png")));
  AfxQtPressKey(combo, VK_ESCAPE);
  // Escape removes the editor's window altogether, so the combo pointer must not be used from here
  // on.
  EXPECT_EQ(tree.GetDlgItem(100), nullptr);
  tree.DestroyWindow();
  frame.DestroyWindow();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A writable array and not a pointer to a literal, because mkdtemp puts the chosen name in place
  // of the six X characters. The variable is set before the GUI starts, so the run gets a fresh
  // directory of its own.
  char tmpl[] = "/tmp/stguiXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  setenv("CORVANE_REGISTRY", tmpl, 1);
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  // The result is kept so that the GUI can be stopped and the temporary directory removed before
  // it becomes the exit code CTest reads.
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  std::filesystem::remove_all(tmpl);
  return r;
}
