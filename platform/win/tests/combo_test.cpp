// Combo boxes without a display: the list's messages, the keys and clicks
// that open, move and choose, the edit child of the drop-down style and the
// focus of the pair; the tracker overlay and class names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/tests/doubles.h"
#include "platform/win/win.h"

namespace {

// The tests' combo boxes are created with id 9, and just their WM_COMMAND codes are logged; the
// Edit, id 3, shares the parent without leaving entries. Each message still goes on to CWnd after
// logging.
class ComboParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == 9) codes.push_back(HIWORD(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // Hands over the log and empties it in one step, so an expectation sees the notices sent since
  // the previous Take and nothing older.
  std::vector<int> Take() { return std::exchange(codes, {}); }
  std::vector<int> codes;
};

// Packs x in the low word and y in the high word, as mouse messages carry them.
LPARAM Pt(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

class Combo : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. The Edit exists to take the focus away
  // from a combo box. Combo boxes are locals of the test bodies, so they are gone before TearDown
  // destroys their parent.
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr, 0));
    ASSERT_TRUE(other_.Create("Edit", "", WS_CHILD | WS_VISIBLE, CRect(0, 200, 100, 220), &parent_, 3));
  }
  void TearDown() override { parent_.DestroyWindow(); }
  // Without a sort style the items keep the order added: North 0, south 1, East 2, west 3. The
  // indices in the tests rest on this, and the mixed case serves the prefix searches.
  void Fill(CComboBox& c) {
    for (const char* t : {"North", "south", "East", "west"}) c.AddString(t);
  }
  ComboParent parent_;
  CEdit other_;
};

TEST_F(Combo, TheListsMessages) {
  CComboBox c;
  ASSERT_TRUE(c.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 110, 130), &parent_, 9));
  EXPECT_EQ(c.GetWindow(GW_CHILD), nullptr);  // a list has no edit child
  Fill(c);
  EXPECT_EQ(c.GetCount(), 4);
  EXPECT_EQ(c.GetCurSel(), static_cast<int>(CB_ERR));
  EXPECT_EQ(c.SetItemData(2, 77), 0);
  EXPECT_EQ(c.SendMessage(CB_GETITEMDATA, 2), 77);
  EXPECT_EQ(c.SetItemData(9, 1), static_cast<int>(CB_ERR));
  // Prefixes in any case, from after the start, wrapping round.
  struct {
    int start;
    const char* text;
    int want;
  } finds[] = {{-1, "s", 1}, {-1, "SOU", 1}, {1, "s", 1}, {-1, "w", 3}, {3, "n", 0}, {-1, "x", -1}, {-1, "Southern", -1}};
  // The search begins after start and tries start itself last: from 1, "s" comes round to 1 again,
  // and from 3, "n" goes on at 0. The item must begin with the text, so "Southern" does not match
  // south.
  for (const auto& f : finds) EXPECT_EQ(c.FindString(f.start, f.text), f.want) << f.text << " from " << f.start;
  EXPECT_EQ(c.SelectString(-1, "ea"), 2);
  EXPECT_EQ(c.GetCurSel(), 2);
  EXPECT_EQ(c.GetWindowText(), "East");
  char buf[16];
  // The result is the length without the terminating null, 4 for "west", though five bytes are
  // written.
  EXPECT_EQ(c.SendMessage(CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_STREQ(buf, "west");
  EXPECT_TRUE(parent_.Take().empty());  // chosen by the program: no notice
  // Closed, the box keeps only its own height; the rest is the list's.
  CRect r;
  c.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), CComboBox::BoxHeight());
  // Open, the window has the full height given to Create, 130 - 10 = 120, box and list together.
  c.ShowDropDown(TRUE);
  c.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 120);
  EXPECT_TRUE(c.GetDroppedState());
  // Emptying the list also drops the selection, which was East.
  c.ResetContent();
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(c.GetCurSel(), static_cast<int>(CB_ERR));
}

TEST_F(Combo, KeysAndClicksOpenMoveAndChoose) {
  CComboBox c;
  ASSERT_TRUE(c.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(10, 10, 110, 130), &parent_, 9));
  Fill(c);
  c.SetFocus();
  EXPECT_EQ(parent_.Take(), std::vector<int>{CBN_SETFOCUS});
  // With nothing selected the first Down goes to item 0 and the second to item 1.
  CWnd::AfxDispatchInput(&c, WM_KEYDOWN, VK_DOWN, 1);
  CWnd::AfxDispatchInput(&c, WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_EQ(c.GetCurSel(), 1);
  EXPECT_EQ(c.GetWindowText(), "south");
  CWnd::AfxDispatchInput(&c, WM_KEYDOWN, VK_UP, 1);
  CWnd::AfxDispatchInput(&c, WM_KEYDOWN, VK_UP, 1);  // at the first: stays
  EXPECT_EQ(c.GetCurSel(), 0);
  // Four arrow keys give three notices, because the last Up had nowhere to go and a key that
  // leaves the selection alone reports no change.
  EXPECT_EQ(parent_.Take(), (std::vector<int>{CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE}));
  // A typed letter selects by prefix, here west at 3, and counts as a user's change: its
  // CBN_SELCHANGE heads the next list of codes. Enter then closes without a further one, as the
  // choice is the same.
  CWnd::AfxDispatchInput(&c, WM_CHAR, 'w', 1);
  EXPECT_EQ(c.GetCurSel(), 3);
  CWnd::AfxDispatchInput(&c, WM_KEYDOWN, VK_F4, 1);
  EXPECT_TRUE(c.GetDroppedState());
  CWnd::AfxDispatchInput(&c, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_FALSE(c.GetDroppedState());
  EXPECT_EQ(parent_.Take(), (std::vector<int>{CBN_SELCHANGE, CBN_DROPDOWN, CBN_CLOSEUP}));
  // A click on the box opens the list, a click on its third row chooses it.
  CWnd::AfxDispatchInput(&c, WM_LBUTTONDOWN, MK_LBUTTON, Pt(50, 5));
  ASSERT_TRUE(c.GetDroppedState());
  // Rows start below the box, so row 2 begins two item heights further down, and 3 more pixels
  // land inside it. The list must already be open for this point to mean a row.
  CWnd::AfxDispatchInput(&c, WM_LBUTTONDOWN, MK_LBUTTON, Pt(50, CComboBox::BoxHeight() + 2 * CComboBox::ItemHeight() + 3));
  EXPECT_EQ(c.GetCurSel(), 2);
  EXPECT_FALSE(c.GetDroppedState());
  // Drops the notices of the two clicks so that the loss of focus is seen alone.
  parent_.Take();
  other_.SetFocus();
  EXPECT_EQ(parent_.Take(), std::vector<int>{CBN_KILLFOCUS});
  CRecordingDC dc;
  c.PaintTo(dc);
  EXPECT_FALSE(dc.calls.empty());
  // These flags make a dialog leave arrows and characters to the box instead of using them to move
  // between controls.
  EXPECT_EQ(c.SendMessage(WM_GETDLGCODE), DLGC_WANTARROWS | DLGC_WANTCHARS);
}

TEST_F(Combo, TheDropDownsEditChildAndThePairsFocus) {
  CComboBox c;
  ASSERT_TRUE(c.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(10, 10, 110, 130), &parent_, 9));
  Fill(c);
  CWnd* edit = c.GetWindow(GW_CHILD);
  ASSERT_NE(edit, nullptr);
  CRect field;
  edit->GetWindowRect(&field);
  EXPECT_EQ(field.Width(), 100 - 16 - 2);  // the box less its button
  // The edit child must follow a resize: its width goes from 82 to 132 with the box.
  c.MoveWindow(10, 10, 150, 120);
  edit->GetWindowRect(&field);
  EXPECT_EQ(field.Width(), 150 - 16 - 2);
  char name[8];
  EXPECT_EQ(GetClassName(edit->GetSafeHwnd(), name, sizeof name), 4);
  EXPECT_STREQ(name, "Edit");
  // The size counts the terminating null, so 3 leaves room for two characters, and the result is
  // the number copied.
  EXPECT_EQ(GetClassName(edit->GetSafeHwnd(), name, 3), 2);  // cut to fit
  EXPECT_STREQ(name, "Ed");
  // The focus given to the combo box goes on to its edit; the pair has it.
  c.SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), edit);
  // One notice for the pair, although the focus passes through the box to its edit.
  EXPECT_EQ(parent_.Take(), std::vector<int>{CBN_SETFOCUS});
  for (char ch : std::string("so")) CWnd::AfxDispatchInput(edit, WM_CHAR, static_cast<WPARAM>(ch), 1);
  EXPECT_EQ(c.GetWindowText(), "so");
  // What the user types is an edit change; what the program sets is not.
  EXPECT_EQ(parent_.Take(), (std::vector<int>{CBN_EDITCHANGE, CBN_EDITCHANGE}));
  // Neither this nor SetWindowText may notify the parent; the Take at the end proves it by finding
  // CBN_KILLFOCUS alone.
  c.SelectString(-1, "we");
  EXPECT_EQ(edit->GetWindowText(), "west");
  c.SetWindowText("typed");
  EXPECT_EQ(edit->GetWindowText(), "typed");
  EXPECT_EQ(c.GetWindowText(), "typed");
  other_.SetFocus();
  EXPECT_EQ(parent_.Take(), std::vector<int>{CBN_KILLFOCUS});
}

TEST_F(Combo, ItemsInsertedAndDeletedAroundTheSelectionAndTheEditsLimit) {
  CComboBox c;
  ASSERT_TRUE(c.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(10, 10, 110, 130), &parent_, 9));
  Fill(c);
  c.SetCurSel(2);  // East
  // The selection follows its item, not its index: a row put in before East moves it from 2 to 3.
  EXPECT_EQ(c.SendMessage(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Up")), 0);
  // Index -1 appends, giving 5 as the new last index. With six items, 9 is beyond the end and is
  // refused.
  EXPECT_EQ(c.SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Down")), 5);
  EXPECT_EQ(c.SendMessage(CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), CB_ERR);
  EXPECT_EQ(c.GetCurSel(), 3);  // still East
  // Deleting returns the number of items left. North goes from before East, so the selection drops
  // from 3 to 2.
  EXPECT_EQ(c.SendMessage(CB_DELETESTRING, 1), 5);
  EXPECT_EQ(c.GetCurSel(), 2);
  EXPECT_EQ(c.SendMessage(CB_DELETESTRING, 2), 4);  // the selected one: none selected
  EXPECT_EQ(c.GetCurSel(), static_cast<int>(CB_ERR));
  // Four items remain, Up, south, west and Down, so 4 is just past the last index.
  EXPECT_EQ(c.SendMessage(CB_DELETESTRING, 4), CB_ERR);
  EXPECT_EQ(c.GetLBText(3), "Down");
  // The limit acts on typing: of six characters sent to the edit the first three are kept.
  c.SendMessage(CB_LIMITTEXT, 3);
  c.SetWindowText("");
  CWnd* edit = c.GetWindow(GW_CHILD);
  c.SetFocus();
  for (char ch : std::string("abcdef")) CWnd::AfxDispatchInput(edit, WM_CHAR, static_cast<WPARAM>(ch), 1);
  EXPECT_EQ(c.GetWindowText(), "abc");
}

TEST(Trackers, AnInvertedLineIsDrawnOverThePaintUntilDrawnAgain) {
  AfxWinInit();
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, "Mine", "w", WS_POPUP | WS_VISIBLE, CRect(0, 0, 40, 30), nullptr, 0));
  char name[8];
  EXPECT_EQ(GetClassName(w.GetSafeHwnd(), name, sizeof name), 4);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(GetClassName(nullptr, name, sizeof name), 0);
  // Each call paints into a new bitmap, so nothing carries over between samples. The two pixels
  // lie on either side of the tracker's right edge: 11 is within 10 to 12, 13 is not.
  auto paint = [&] {
    CBitmap bitmap;
    bitmap.CreateBitmap(40, 30, 1, 32, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&bitmap);
    w.PaintTo(dc);
    COLORREF inside = dc.GetPixel(11, 5), outside = dc.GetPixel(13, 5);
    dc.SelectObject(old);
    return std::make_pair(inside, outside);
  };
  auto plain = paint();
  EXPECT_EQ(plain.first, plain.second);
  w.InvertTracker(CRect(10, 0, 12, 30));
  auto tracked = paint();
  // Inversion flips all 24 colour bits, hence the XOR with 0xFFFFFF.
  EXPECT_EQ(tracked.first, plain.first ^ 0xFFFFFF);
  EXPECT_EQ(tracked.second, plain.second);
  // The same rectangle a second time removes the tracker from the list instead of adding another.
  w.InvertTracker(CRect(10, 0, 12, 30));
  EXPECT_TRUE(w.GetTrackers().empty());
  EXPECT_EQ(paint(), plain);
  w.DestroyWindow();
}

}  // namespace
