// Buttons pressed by the pointer and the space bar, owner drawing through
// the parent, leave tracking, cursors from resources, settable system
// colours and animation strips, without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/tests/doubles.h"
#include "platform/win/win.h"

namespace {

// Drives the window layer's controls without a display, by handing input to windows and reading
// back states, counters and recorded drawing. The Buttons tests share a fixture with an owner that
// counts what it is told and an owner-drawn button that records its messages; the DialogControls
// and SpinButton tests build their own parents. Resources are objects at namespace level which the
// controls find by number, and timers run when a test moves the clock and asks for them.
// Coordinates are packed into an LPARAM as two 16-bit words, x in the low one.
LPARAM Xy(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// A parent that counts what it receives and passes it on to CWnd. The exception is WM_DRAWITEM
// while drawsItself is set, which it answers itself.
class Owner : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The high word of wParam is the notification code; the low word would be the control's
    // number, which is not looked at here.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) ++clicks;
    // The comma counts first and then returns TRUE, the answer that tells the button its parent
    // has drawn it.
    if (message == WM_DRAWITEM && drawsItself) return ++drawnHere, TRUE;
    if (message == WM_SYSCOLORCHANGE) ++colourChanges;
    if (message == WM_MOUSELEAVE) ++leaves;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int clicks = 0, drawnHere = 0, colourChanges = 0, leaves = 0;
  bool drawsItself = false;
};

class Drawn : public CButton {
 public:
  // Stores a copy, since the structure belongs to the caller; the hDC inside stays a pointer to
  // the test's own context.
  void DrawItem(LPDRAWITEMSTRUCT item) override { items.push_back(*item); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_MOUSELEAVE) ++leaves;
    if (message == WM_ENABLE) enables.push_back(static_cast<int>(wParam));
    if (message == WM_MOVE) ++moves;
    if (message == WM_SYSCOLORCHANGE) ++colourChanges;
    return CButton::WindowProc(message, wParam, lParam);
  }
  std::vector<DRAWITEMSTRUCT> items;
  std::vector<int> enables;
  int leaves = 0, moves = 0, colourChanges = 0;
};

// The button covers (10, 10) to (90, 40) of its owner, so its client area is 80 by 30: a point
// such as (5, 5) is on it and (200, 100) is off it.
class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(owner_.CreateEx(0, nullptr, "o", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_TRUE(b_.Create("BUTTON", "B", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(10, 10, 90, 40), &owner_, 5));
  }
  void TearDown() override {
    owner_.DestroyWindow();
    // System colours are shared by the whole process, so a test that set some would otherwise
    // change what later tests read.
    AfxResetSysColors();
  }
  Owner owner_;
  Drawn b_;
};

TEST_F(Buttons, PressesByPointerAndSpaceBar) {
  // Reads the count and sets it back to 0, so each check sees only the clicks since the one
  // before.
  auto clicks = [&] { return std::exchange(owner_.clicks, 0); };
  CWnd::AfxDispatchInput(&b_, WM_LBUTTONDOWN, MK_LBUTTON, Xy(5, 5));
  EXPECT_EQ(b_.GetState() & (BST_PUSHED | BST_FOCUS), static_cast<UINT>(BST_PUSHED | BST_FOCUS));
  EXPECT_EQ(CWnd::GetCapture(), &b_);
  // Outside the 80 by 30 client area. The button keeps the capture, so it still hears the move,
  // and moving back in pushes it again.
  CWnd::AfxDispatchInput(&b_, WM_MOUSEMOVE, MK_LBUTTON, Xy(200, 100));
  EXPECT_EQ(b_.GetState() & BST_PUSHED, 0u);  // pushed only while over it
  CWnd::AfxDispatchInput(&b_, WM_MOUSEMOVE, MK_LBUTTON, Xy(6, 6));
  EXPECT_NE(b_.GetState() & BST_PUSHED, 0u);
  CWnd::AfxDispatchInput(&b_, WM_LBUTTONUP, 0, Xy(6, 6));
  EXPECT_EQ(clicks(), 1);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Released elsewhere: no click.
  CWnd::AfxDispatchInput(&b_, WM_LBUTTONDOWN, MK_LBUTTON, Xy(5, 5));
  // The press was on the button but the release is off it, which cancels the click.
  CWnd::AfxDispatchInput(&b_, WM_LBUTTONUP, 0, Xy(200, 100));
  EXPECT_EQ(clicks(), 0);
  // The space bar: pushed from its down, clicked at its up, once with the character between.
  CWnd::AfxDispatchInput(&b_, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_NE(b_.SendMessage(BM_GETSTATE) & BST_PUSHED, 0);
  // A real key press delivers a character between down and up; if that clicked too, one press
  // would count twice.
  CWnd::AfxDispatchInput(&b_, WM_CHAR, ' ', 1);
  EXPECT_EQ(clicks(), 0);
  CWnd::AfxDispatchInput(&b_, WM_KEYUP, VK_SPACE, 1);
  EXPECT_EQ(clicks(), 1);
  CWnd::AfxDispatchInput(&b_, WM_CHAR, ' ', 1);  // the character alone
  EXPECT_EQ(clicks(), 1);
  // The message makes a whole click by itself, without pointer or key input.
  b_.SendMessage(BM_CLICK);
  EXPECT_EQ(clicks(), 1);
  // A lone release, no press seen, clicks as before.
  CWnd::AfxDispatchInput(&b_, WM_LBUTTONUP, 0, Xy(5, 5));
  EXPECT_EQ(clicks(), 1);
}

// Check boxes: what a click does to the state, by style.
TEST_F(Buttons, CheckBoxesCycleByTheirStyle) {
  // The two automatic styles change their own state. The other two leave that to the parent and
  // stay unchecked, yet still report their clicks.
  struct Case {
    DWORD style;
    std::vector<int> states;  // after each of three clicks, from unchecked
  } cases[] = {
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
      {BS_3STATE, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
      {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
  };
  for (const Case& c : cases) {
    CButton box;
    ASSERT_TRUE(box.Create("BUTTON", "Box", WS_CHILD | WS_VISIBLE | c.style, CRect(10, 50, 90, 70), &owner_, 6));
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
      box.Click();
      seen.push_back(box.GetCheck());
    }
    EXPECT_EQ(seen, c.states) << c.style;
    // All three clicks reach the owner whatever the style; the exchange clears the count for the
    // next case.
    EXPECT_EQ(std::exchange(owner_.clicks, 0), 3);
    box.SetCheck(BST_INDETERMINATE);
    // The mask 3 takes the check bits alone, 1 for checked and 2 for indeterminate, leaving out
    // pushed and focus.
    EXPECT_EQ(box.GetState() & 3u, static_cast<UINT>(BST_INDETERMINATE));
    box.DestroyWindow();
  }
}

// Painting offers the item to the parent first, as WM_DRAWITEM; only when that is not answered
// does the button's own DrawItem run.
TEST_F(Buttons, OwnerDrawnThroughTheParentUnlessItAnswers) {
  // Focus is taken before painting so that the item state has something to show.
  b_.SetFocus();
  CRecordingDC dc;
  b_.PaintTo(dc);
  ASSERT_EQ(b_.items.size(), 1u);
  const DRAWITEMSTRUCT& d = b_.items[0];
  EXPECT_EQ(d.CtlType, ODT_BUTTON);
  EXPECT_EQ(d.CtlID, 5u);
  EXPECT_EQ(d.itemState, ODS_FOCUS);
  // The rectangle is in the button's own coordinates: 90 - 10 wide and 40 - 10 high, starting at
  // 0.
  EXPECT_EQ(d.rcItem, CRect(0, 0, 80, 30));
  EXPECT_EQ(d.hDC, &dc);
  EXPECT_EQ(d.hwndItem, b_.GetSafeHwnd());
  b_.SetState(TRUE);
  b_.EnableWindow(FALSE);
  b_.PaintTo(dc);
  // The states add up: disabling the button here removes neither the focus nor the pushed state.
  EXPECT_EQ(b_.items.back().itemState, ODS_FOCUS | ODS_SELECTED | ODS_DISABLED);
  EXPECT_EQ(b_.enables, std::vector<int>{0});
  b_.EnableWindow(FALSE);  // unchanged: no message
  b_.EnableWindow(TRUE);
  EXPECT_EQ(b_.enables, (std::vector<int>{0, 1}));
  owner_.drawsItself = true;
  b_.PaintTo(dc);
  EXPECT_EQ(owner_.drawnHere, 1);
  // Still the two items of the earlier paintings: once the owner answered, DrawItem was not
  // called.
  EXPECT_EQ(b_.items.size(), 2u);
  // This shifts the left edge from 10 to 20 and is the one real move. The next call changes only
  // the width, 80 to 90, so WM_MOVE must not come again.
  b_.MoveWindow(20, 10, 80, 30);
  b_.MoveWindow(20, 10, 90, 30);  // sized only
  EXPECT_EQ(b_.moves, 1);
}

// A tracking request lasts for one leave, then has to be made again.
TEST_F(Buttons, LeaveTrackingTellsOnce) {
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, "x", WS_CHILD | WS_VISIBLE, CRect(100, 10, 200, 40), &owner_, 6));
  // The structure's size, the request, the window to watch and a hover time, unused for a leave.
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, b_.GetSafeHwnd(), 0};
  ASSERT_TRUE(TrackMouseEvent(&t));
  CWnd::AfxDispatchInput(&b_, WM_MOUSEMOVE, 0, Xy(5, 5));
  EXPECT_EQ(b_.leaves, 0);
  // The pointer turning up over a sibling is what tells the button it has left. The second move
  // there must not tell it again.
  CWnd::AfxDispatchInput(&other, WM_MOUSEMOVE, 0, Xy(5, 5));
  CWnd::AfxDispatchInput(&other, WM_MOUSEMOVE, 0, Xy(6, 5));
  EXPECT_EQ(b_.leaves, 1);
  ASSERT_TRUE(TrackMouseEvent(&t));
  AfxNotifyPointerLeft(&other);  // not the tracked window
  EXPECT_EQ(b_.leaves, 1);
  AfxNotifyPointerLeft(&b_);
  EXPECT_EQ(b_.leaves, 2);
  ASSERT_TRUE(TrackMouseEvent(&t));
  // The same structure with TME_CANCEL withdraws the request, so the leave that follows goes
  // unreported.
  t.dwFlags = TME_CANCEL;
  ASSERT_TRUE(TrackMouseEvent(&t));
  AfxNotifyPointerLeft(&b_);
  EXPECT_EQ(b_.leaves, 2);
  t.hwndTrack = nullptr, t.dwFlags = TME_LEAVE;
  EXPECT_FALSE(TrackMouseEvent(&t));
}

const UINT kHand = IDC_HAND_ID;
// The module handle is merely a number cast to a handle. The test below asks with a null module
// and still finds cursor 777.
const AfxResource kCursorRes(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0xC0)), RT_CURSOR, 777, &kHand);

TEST_F(Buttons, CursorsFromResourcesAndSystemColours) {
  EXPECT_EQ(AfxCursorId(LoadCursor(nullptr, MAKEINTRESOURCE(777))), IDC_HAND_ID);
  // An unknown number gives null, not some default cursor.
  EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(778)), nullptr);
  EXPECT_EQ(AfxCursorId(LoadCursor(nullptr, IDC_NO)), IDC_NO_ID);
  const int elements[] = {COLOR_BTNFACE, COLOR_HIGHLIGHT};
  const COLORREF colours[] = {RGB(1, 2, 3), RGB(4, 5, 6)};
  // Read before the change, to compare with the colour after the reset.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  ASSERT_TRUE(SetSysColors(2, elements, colours));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(4, 5, 6));
  // Two colours set in one call make one message, not two.
  EXPECT_EQ(owner_.colourChanges, 1);
  EXPECT_EQ(b_.colourChanges, 1);  // children hear it too
  // Without the array of elements the call fails.
  EXPECT_FALSE(SetSysColors(1, nullptr, colours));
  AfxResetSysColors();
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), face);
}

// 3 frames of 4 x 2, colours by frame on a key colour at (0, 0).
std::vector<BYTE> StripDib() {
  // Builds a packed bitmap in memory: the header, four palette entries, then the pixels. A row is
  // 12 bytes at 8 bits a pixel, already a multiple of 4, so it needs no padding.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h, h.biWidth = 12, h.biHeight = 2, h.biPlanes = 1, h.biBitCount = 8, h.biClrUsed = 4;
  std::vector<BYTE> out(sizeof h);
  memcpy(out.data(), &h, sizeof h);
  // Palette entries are stored blue, green, red and a zero byte, the reverse of the order RGB
  // takes.
  for (COLORREF c : {RGB(255, 0, 255), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)})
    out.insert(out.end(), {static_cast<BYTE>(GetBValue(c)), static_cast<BYTE>(GetGValue(c)), static_cast<BYTE>(GetRValue(c)), 0});
  // A positive height means the bottom row comes first, so y runs down from 1. Pixel (5, 1) gets 1
  // + 5 / 4 = 2, green, for frame 1; (4, 0) is that frame's top left corner and gets 0, the key
  // colour.
  for (int y = 1; y >= 0; --y)
    for (int x = 0; x < 12; ++x) out.push_back(static_cast<BYTE>(x % 4 == 0 && y == 0 ? 0 : 1 + x / 4));
  return out;
}
// Must be defined before the entry below, which keeps a pointer into it, and must not be changed
// afterwards.
const std::vector<BYTE> kStrip = StripDib();
const AfxBitmapResource kStripRes{kStrip.data(), kStrip.size()};
const HINSTANCE kAnimModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0xC1));
const AfxResource kStripEntry(kAnimModule, RT_BITMAP, 900, &kStripRes);
// Bitmap number, frame count and time per frame. kOdd asks for 5 frames of a strip 12 wide, which
// does not divide evenly; kMissing names bitmap 901, for which there is no entry.
const AfxAnimationResource kClip{900, 3, 50}, kOdd{900, 5, 50}, kMissing{901, 1, 50};
const AfxResource kClipEntry(kAnimModule, RT_ANIMATION, 910, &kClip);
const AfxResource kOddEntry(kAnimModule, RT_ANIMATION, 911, &kOdd);
const AfxResource kMissingEntry(kAnimModule, RT_ANIMATION, 912, &kMissing);

TEST_F(Buttons, AnimationStripsPlayOnTheTimers) {
  Clock clock;
  CAnimateCtrl a;
  ASSERT_TRUE(a.Create(WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT, CRect(5, 5, 100, 100), &owner_, 9));
  EXPECT_FALSE(a.Open(911u));  // 12 pixels are not 5 frames
  // This clip exists but its bitmap does not; for 913 there is no clip either.
  EXPECT_FALSE(a.Open(912u));
  EXPECT_FALSE(a.Open(913u));
  // Nothing is open yet, so there is nothing to play.
  EXPECT_FALSE(a.Play(0, 0xFFFF, 1));
  ASSERT_TRUE(a.Open(910u));
  EXPECT_EQ(a.GetFrameCount(), 3);
  CRect r;
  a.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(4, 2));  // sized to a frame
  // Paints the control over a surface filled with a colour the strip does not have, so a pixel
  // still RGB(9, 9, 9) is one the control left alone.
  auto frameColour = [&](int x, int y) {
    CBitmap surface;
    surface.CreateBitmap(4, 2, 1, 32, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&surface);
    dc.FillSolidRect(CRect(0, 0, 4, 2), RGB(9, 9, 9));
    a.PaintTo(dc);
    return dc.GetPixel(x, y);
  };
  EXPECT_EQ(frameColour(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(frameColour(0, 0), RGB(9, 9, 9));  // the key colour is left out
  // From frame 0 to the last, which 0xFFFF stands for, once.
  ASSERT_TRUE(a.Play(0, 0xFFFF, 1));
  std::vector<int> frames{a.GetFrame()};
  for (int i = 0; i < 4; ++i) {
    // One frame's time. The timers do not run by themselves: the clock is moved first, then the
    // due ones are called.
    clock.now += 50;
    AfxRunDueTimers();
    frames.push_back(a.GetFrame());
  }
  // One reading before the clock moves and four after: the clip stops on its last frame and does
  // not go back to the first.
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 2, 2}));  // once, first to last
  EXPECT_FALSE(a.IsPlaying());
  // Frame 2 is drawn with palette entry 3, blue, so the picture follows the frame number.
  EXPECT_EQ(frameColour(1, 1), RGB(0, 0, 255));
  ASSERT_TRUE(a.Play(1, 2, 0xFFFFFFFFu));  // for ever
  // Frames 1 and 2 take turns: from 1, five steps give 2, 1, 2, 1, 2.
  for (int i = 0; i < 5; ++i) clock.now += 50, AfxRunDueTimers();
  EXPECT_TRUE(a.IsPlaying());
  EXPECT_EQ(a.GetFrame(), 2);
  a.Stop();
  EXPECT_FALSE(a.IsPlaying());
  EXPECT_TRUE(a.Close());
  EXPECT_FALSE(a.IsOpen());
}

}  // namespace

namespace {

// A dialog of two radio groups, a group box, an edit and a tab control;
// its data exchange moves the values below.
constexpr UINT kRadioA = 300, kRadioB = 301, kRadioC = 302, kRadioX = 303, kRadioY = 304, kFrame = 305,
               kNumber = 306, kTabs = 307, kHidden = 308;
// WS_GROUP divides the radio buttons: it starts one group at A and another at X, and on the frame
// it ends the second. The number and the limits can be changed between exchanges.
class ExchangeDlg : public CDialog {
 public:
  bool Open() {
    // Static, since the template below holds a pointer to the items.
    static const AfxDlgItem items[] = {
        {"BUTTON", "A", kRadioA, 5, 5, 40, 10, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0},
        {"BUTTON", "B", kRadioB, 5, 15, 40, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0},
        {"BUTTON", "C", kRadioC, 5, 25, 40, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0},
        {"BUTTON", "X", kRadioX, 60, 5, 40, 10, WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0},
        {"BUTTON", "Y", kRadioY, 60, 15, 40, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0},
        {"BUTTON", "Frame", kFrame, 0, 0, 110, 40, WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX, 0},
        {"EDIT", "", kNumber, 5, 45, 60, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
        {"SysTabControl32", "", kTabs, 5, 60, 200, 80, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
        {"BUTTON", "Hidden", kHidden, 5, 145, 40, 10, WS_CHILD | BS_AUTOCHECKBOX, 0},
    };
    // The closing 9 is the number of items and has to follow the array when that grows or shrinks.
    static const AfxDlgTemplate tmpl{"Exchange", WS_POPUP | WS_CAPTION, 0, 0, 0, 220, 160, "MS Sans Serif", 8, items, 9};
    return CreateIndirect(&tmpl) != FALSE;
  }
  // The radio values are positions within a group, counted from 0: 1 checks B, and -1 checks none
  // of X and Y.
  int first = 1, second = -1, number = 42, minimum = 0, maximum = 100;
  std::vector<UINT> notes;

 protected:
  // One routine for both directions, from members to controls and back. The range check has to
  // follow the exchange of its own field, since it judges the value just read and sends the focus
  // to that control.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Radio(dx, kRadioA, first);
    DDX_Radio(dx, kRadioX, second);
    DDX_Text(dx, kNumber, number);
    DDV_MinMaxInt(dx, number, minimum, maximum);
  }
  // Records the code and reports it handled. The result 0 matters for TCN_SELCHANGING, where
  // another value would forbid the change.
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    notes.push_back(nm->code);
    *result = 0;
    return TRUE;
  }
};

// The cast is unchecked, so the number must belong to a button that is in the dialog.
CButton& Btn(CWnd& d, UINT id) { return *static_cast<CButton*>(d.GetDlgItem(static_cast<int>(id))); }

TEST(DialogControls, RadioGroupsGroupBoxesAndHiddenControls) {
  AfxWinInit();
  Boxes boxes;
  ExchangeDlg dlg;
  ASSERT_TRUE(dlg.Open());
  // Shown from the values: the second of the first group, none of the other.
  EXPECT_EQ(Btn(dlg, kRadioB).GetCheck(), BST_CHECKED);
  // Unchecked is 0, so a sum of 0 shows that both buttons are clear.
  EXPECT_EQ(Btn(dlg, kRadioA).GetCheck() + Btn(dlg, kRadioC).GetCheck(), 0);
  EXPECT_EQ(Btn(dlg, kRadioX).GetCheck() + Btn(dlg, kRadioY).GetCheck(), 0);
  // A click checks one and clears its group only.
  Btn(dlg, kRadioC).Click();
  Btn(dlg, kRadioY).Click();
  EXPECT_EQ(Btn(dlg, kRadioB).GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(Btn(dlg, kRadioC).GetCheck(), BST_CHECKED);
  EXPECT_EQ(Btn(dlg, kRadioY).GetCheck(), BST_CHECKED);
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  // C is the third button of its group, so position 2; Y is the second of the other, so 1.
  EXPECT_EQ(dlg.first, 2);
  EXPECT_EQ(dlg.second, 1);
  // A group box takes no clicks; a control without WS_VISIBLE is hidden.
  Btn(dlg, kFrame).Click();
  EXPECT_EQ(Btn(dlg, kFrame).GetCheck(), BST_UNCHECKED);
  EXPECT_FALSE(dlg.GetDlgItem(kHidden)->IsWindowVisible());
  EXPECT_TRUE(boxes.texts.empty());
  dlg.DestroyWindow();
}

// Each text is typed into the field and read back: a good one changes the member, a bad one fails
// UpdateData with a message and returns the focus to the field.
TEST(DialogControls, IntegersAreReadBackWithinTheirRange) {
  AfxWinInit();
  Boxes boxes;
  ExchangeDlg dlg;
  ASSERT_TRUE(dlg.Open());
  CWnd* edit = dlg.GetDlgItem(kNumber);
  EXPECT_EQ(edit->GetWindowText(), "42");
  // Blanks around a number are accepted, but a trailing letter spoils it. 99999999999 does not fit
  // in 32 bits and is reported as no integer, not as out of range.
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* message;
  } cases[] = {
      {" 7 ", true, 7, nullptr},       {"100", true, 100, nullptr},
      {"-1", false, 0, "Enter an integer between 0 and 100."},
      {"101", false, 0, "Enter an integer between 0 and 100."},
      {"", false, 0, "Enter an integer."}, {"12a", false, 0, "Enter an integer."},
      {"99999999999", false, 0, "Enter an integer."},
  };
  for (const Case& c : cases) {
    boxes.texts.clear();
    // A value that no case expects, so a success must really have written the member.
    dlg.number = -5;
    edit->SetWindowText(c.text);
    EXPECT_EQ(dlg.UpdateData(TRUE) != FALSE, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(dlg.number, c.value);
      EXPECT_TRUE(boxes.texts.empty());
    } else {
      // Exactly one message: a text that is no integer is not reported a second time by the range
      // check.
      ASSERT_EQ(boxes.texts.size(), 1u) << c.text;
      EXPECT_EQ(boxes.texts[0], c.message);
      EXPECT_EQ(CWnd::GetFocus(), edit);
    }
  }
  dlg.DestroyWindow();
}

TEST(DialogControls, ProgressBarKeepsItsPositionInTheRangeAndFillsItsShare) {
  AfxWinInit();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 200, 50), nullptr, 0));
  CProgressCtrl bar;
  // 102 wide with a frame of 1 on either side leaves 100 inside, so with a range of 0 to 100 each
  // unit is one pixel.
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 102, 12), &host, 5));
  bar.SetRange(0, 100);
  // The setters answer with the former value; 10 is the step a new bar has.
  EXPECT_EQ(bar.SetStep(1), 10);
  EXPECT_EQ(bar.SetPos(45), 0);
  // Returns the former 45, while the new 140 is cut to the upper limit, 100.
  EXPECT_EQ(bar.SetPos(140), 45);
  EXPECT_EQ(bar.GetPos(), 100);
  // Bounds given the wrong way round are swapped, and the position, 100 until now, is brought down
  // to 50.
  bar.SetRange32(50, 10);
  int lower, upper;
  bar.GetRange(lower, upper);
  EXPECT_EQ(lower, 10);
  EXPECT_EQ(upper, 50);
  EXPECT_EQ(bar.GetPos(), 50);
  bar.SetRange(0, 100);
  bar.SetPos(45);
  CRecordingDC dc;
  bar.PaintTo(dc);
  const auto fills = dc.Of("fill");
  ASSERT_EQ(fills.size(), 2u);
  // The second fill is the share done: 45 pixels from x = 1 end at 46, and the height of 12 less
  // the frame runs from 1 to 11.
  EXPECT_EQ(fills[1].rect, CRect(1, 1, 46, 11));
  auto made = AfxMakeControl("msctls_progress32");
  EXPECT_NE(dynamic_cast<CProgressCtrl*>(made.get()), nullptr);
  host.DestroyWindow();
}

namespace {
// Counts change notices through a message map. The 7 in the map must equal the number the edit
// control is created with.
class ChangeCounter final : public CWnd {
 public:
  int changes = 0;

 protected:
  void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ChangeCounter, CWnd)
  ON_EN_CHANGE(7, OnChange)
END_MESSAGE_MAP()
}  // namespace

TEST(DialogControls, RichEditTellsChangesWhenAsked) {
  AfxWinInit();
  ChangeCounter host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  CRichEditCtrl edit;
  ASSERT_TRUE(edit.CreateEx(0, "RICHEDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 150, 80), &host, 7));
  edit.SetText("a");
  // The event mask starts at 0, so this change goes untold; the parent hears of changes only after
  // ENM_CHANGE is set.
  EXPECT_EQ(host.changes, 0);
  EXPECT_EQ(edit.SetEventMask(ENM_CHANGE), 0u);
  edit.SetText("a\r\nb");
  // Moves the caret to the end, so the replacement appends "c". Moving it is no change and is not
  // counted.
  edit.SetSel(-1, -1);
  edit.ReplaceSel("c");
  EXPECT_EQ(host.changes, 2);
  // The pair "\r\n" is read back as a single "\n".
  EXPECT_EQ(edit.GetText(), "a\nbc");
  host.DestroyWindow();
}

// A press asks the parent, then changes the tab, then tells it; changes made in code send neither
// notice.
TEST(DialogControls, TabsSelectByPressAndAskTheParentFirst) {
  AfxWinInit();
  ExchangeDlg dlg;
  ASSERT_TRUE(dlg.Open());
  auto& tabs = *static_cast<CTabCtrl*>(dlg.GetDlgItem(kTabs));
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_EQ(tabs.InsertItem(0, "General"), 0);
  // The first tab put into an empty control becomes the selected one.
  EXPECT_EQ(tabs.GetCurSel(), 0);
  // A position past the end appends, so 5 becomes 1.
  EXPECT_EQ(tabs.InsertItem(5, "corvload"), 1);
  EXPECT_EQ(tabs.InsertItem(0, "First"), 0);
  EXPECT_EQ(tabs.GetCurSel(), 1);  // the selected tab moved with its text
  EXPECT_EQ(tabs.GetItemText(1), "General");
  CRect second;
  ASSERT_TRUE(tabs.GetItemRect(2, &second));
  // A point 2 inside the tab's rectangle, so the press does not depend on how wide the texts come
  // out.
  tabs.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.left + 2, second.top + 2));
  EXPECT_EQ(tabs.GetCurSel(), 2);
  EXPECT_EQ(dlg.notes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  tabs.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.left + 2, second.top + 2));
  EXPECT_EQ(dlg.notes.size(), 2u);  // the selected tab again: nothing
  // Returns the tab selected before, and the dialog's list of notices does not grow.
  EXPECT_EQ(tabs.SetCurSel(0), 2);
  EXPECT_EQ(dlg.notes.size(), 2u);
  EXPECT_EQ(tabs.SetCurSel(7), -1);
  // FALSE turns the control's rectangle into the page below the tabs; TRUE goes the other way and
  // must restore the same numbers.
  CRect page(0, 0, 200, 100);
  tabs.AdjustRect(FALSE, &page);
  EXPECT_EQ(page.top, CTabCtrl::TabHeight() + 4);
  tabs.AdjustRect(TRUE, &page);
  EXPECT_EQ(page, CRect(0, 0, 200, 100));
  EXPECT_TRUE(tabs.DeleteItem(0));
  // No neighbour takes over the selection when the selected tab is deleted.
  EXPECT_EQ(tabs.GetCurSel(), -1);  // the selected one went
  EXPECT_FALSE(tabs.DeleteItem(5));
  EXPECT_EQ(tabs.GetItemCount(), 2);
  EXPECT_TRUE(tabs.DeleteAllItems());
  EXPECT_EQ(tabs.GetItemCount(), 0);
  dlg.DestroyWindow();
}


// The parent of a spin: what it is told, and whether it cancels the steps.
class SpinParent : public CWnd {
 public:
  // Takes up only UDN_DELTAPOS, noting the position before the step and the change asked for. A
  // result other than 0 cancels the step.
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    const auto* n = reinterpret_cast<const NMUPDOWN*>(lParam);
    if (n->hdr.code != UDN_DELTAPOS) return FALSE;
    asked.emplace_back(n->iPos, n->iDelta);
    *result = cancel ? 1 : 0;
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_VSCROLL || message == WM_HSCROLL) {
      // The position is half of a 32-bit value, so it is read as a signed 16-bit number; one below
      // 0 would otherwise come out large.
      scrolls.push_back({message, LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam))});
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  struct Scroll {
    UINT message;
    int code, pos;
  };
  std::vector<std::pair<int, int>> asked;
  std::vector<Scroll> scrolls;
  bool cancel = false;
};

TEST(SpinButton, ArrowsStepWithinTheRangeAskingTheParent) {
  AfxWinInit();
  SpinParent host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.Create("EDIT", "", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 30), &host, 7));
  // The pointer owns the control, so it has to stay in scope while the spin is used.
  auto made = AfxMakeControl("msctls_updown32");
  auto* spin = dynamic_cast<CSpinButtonCtrl*>(made.get());
  ASSERT_NE(spin, nullptr);
  ASSERT_TRUE(spin->Create(WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT,
                           CRect(0, 0, 16, 10), &host, 8));
  // The previous sibling became the buddy, narrowed, the spin at its right edge.
  EXPECT_EQ(spin->GetBuddy(), &edit);
  CRect e, s;
  edit.GetWindowRect(&e);
  spin->GetWindowRect(&s);
  // Window rectangles are in screen coordinates; they are brought into the parent's before
  // comparing.
  host.ScreenToClient(&e);
  host.ScreenToClient(&s);
  // The edit was 100 wide and gives up the spin's 16, so its right edge goes from 110 to 94. The
  // spin fills the gap and takes the edit's height instead of its own 10.
  EXPECT_EQ(e, CRect(10, 10, 94, 30));
  EXPECT_EQ(s, CRect(94, 10, 110, 30));

  // Unset, the range runs 100..0: up counts down.
  int lower, upper;
  spin->GetRange(lower, upper);
  EXPECT_EQ(lower, 100);
  EXPECT_EQ(upper, 0);
  // A range beyond 16 bits, so the step from 65535 to 65536 shows that the position is not cut to
  // a word.
  spin->SetRange32(0, 1000000);
  spin->SetPos(65535);
  EXPECT_EQ(edit.GetWindowText(), "65,535");
  // A press and its release. The spin is 20 high, so y = 2 falls on the upper arrow and y = 18 on
  // the lower.
  auto press = [&](int y) {
    spin->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, static_cast<WORD>(y)));
    spin->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, static_cast<WORD>(y)));
  };
  press(2);  // the upper half
  EXPECT_EQ(spin->GetPos32(), 65536);
  EXPECT_EQ(edit.GetWindowText(), "65,536");
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0], std::make_pair(65535, 1));
  // The press sends the new position and the release sends the end of scrolling, which makes two
  // messages.
  ASSERT_EQ(host.scrolls.size(), 2u);
  EXPECT_EQ(host.scrolls[0].message, WM_VSCROLL);
  EXPECT_EQ(host.scrolls[0].code, SB_THUMBPOSITION);
  EXPECT_EQ(host.scrolls[1].code, SB_ENDSCROLL);

  // The buddy's text is the position; a text that is no number is an error.
  edit.SetWindowText("1,234");
  press(18);  // the lower half
  // The text is read with its separator as 1234, replacing the kept 65536, and the step takes 1
  // off.
  EXPECT_EQ(spin->GetPos32(), 1233);
  edit.SetWindowText("12ab");
  BOOL error = FALSE;
  // An unreadable text leaves the last good position as the answer and sets the flag; GetPos has
  // no flag and reports it in the high word.
  EXPECT_EQ(spin->GetPos32(&error), 1233);
  EXPECT_TRUE(error);
  EXPECT_NE(HIWORD(static_cast<DWORD>(spin->GetPos())), 0);

  // A cancelled step moves nothing; at an end nothing is asked; WRAP wraps.
  host.cancel = true;
  spin->SetPos(10);
  press(2);
  EXPECT_EQ(spin->GetPos32(), 10);
  host.cancel = false;
  // Cleared so that the check below sees only what the step at the limit asks, which is nothing.
  host.asked.clear();
  spin->SetRange32(-1, 3);
  spin->SetPos(3);
  press(2);
  EXPECT_EQ(spin->GetPos32(), 3);
  EXPECT_TRUE(host.asked.empty());
  spin->ModifyStyle(0, UDS_WRAP);
  press(2);
  // From the upper end, 3, a step up comes round to the lower end, -1; the down key then goes back
  // the other way.
  EXPECT_EQ(spin->GetPos32(), -1);
  EXPECT_EQ(edit.GetWindowText(), "-1");
  spin->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(spin->GetPos32(), 3);

  // The messages: 16-bit range in the long (upper low), positions, buddy.
  spin->SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(50), static_cast<WORD>(-5)));
  spin->GetRange(lower, upper);
  // The -5 travels as a 16-bit word and has to come back negative, so the words are read as
  // signed.
  EXPECT_EQ(lower, -5);
  EXPECT_EQ(upper, 50);
  // Returns the former position, 3. The 70 asked for is above the new limit, so 50 is kept.
  EXPECT_EQ(spin->SendMessage(UDM_SETPOS32, 0, 70), 3);
  EXPECT_EQ(spin->SendMessage(UDM_GETPOS32, 0, 0), 50);  // kept inside the range
  // A null buddy detaches the edit, and the answer is the handle of the one it had.
  EXPECT_EQ(spin->SendMessage(UDM_SETBUDDY, 0, 0), reinterpret_cast<LRESULT>(edit.GetSafeHwnd()));
  EXPECT_EQ(spin->GetBuddy(), nullptr);
  host.DestroyWindow();
}

TEST(SpinButton, HorizontalSpinStepsByHalvesAndSendsHScroll) {
  AfxWinInit();
  SpinParent host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  CSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_HORZ, CRect(0, 0, 30, 12), &host, 9));
  spin.SetRange(0, 10);
  spin.SetPos(5);
  // The control is 30 wide, so x = 25 is in the right half, which steps up, and x = 2 in the left
  // half, which steps down.
  spin.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 5));  // the right half
  EXPECT_EQ(spin.GetPos32(), 6);
  spin.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 5));
  spin.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 5));
  // Two presses on the left take 6 to 5 and then to 4.
  EXPECT_EQ(spin.GetPos32(), 4);
  ASSERT_FALSE(host.scrolls.empty());
  EXPECT_EQ(host.scrolls[0].message, WM_HSCROLL);
  // The message carries the position after the step, 6, not the 5 it started from.
  EXPECT_EQ(host.scrolls[0].pos, 6);
  spin.EnableWindow(FALSE);
  // Sent straight to the window, so it is the control itself that must ignore a press while
  // disabled.
  spin.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 5));
  EXPECT_EQ(spin.GetPos32(), 4);
  CRecordingDC dc;
  spin.PaintTo(dc);
  // The arrows are drawn as polygons; their exact shape is left open.
  EXPECT_FALSE(dc.Of("polygon").empty());
  host.DestroyWindow();
}

}  // namespace
