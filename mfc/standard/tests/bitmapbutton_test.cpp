// The bitmap button on the headless metrics (6 x 13 pixels a character):
// layout as tables, the drawing steps on the recording DC, toggling and
// its notifications, texts and tooltip, the pseudo-disabled mode, images
// from resources, hover by the layer's leave tracking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mfc/standard/tests/griddriver.h"
#include "mfc/standard/tests/recording.h"
#include "platform/win/testing/testclock.h"

namespace {
namespace bb {

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0xB7B7));
constexpr UINT kPalette16 = 31001, kDeep16 = 31002, kStrip = 31003, kClip = 31004, kBadClip = 31005, kIcon = 31006,
               kOther16 = 31007;
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A packed DIB, bottom-up rows padded to 4 bytes.
std::vector<BYTE> Dib(int w, int h, int bits, const std::vector<COLORREF>& table, const std::function<int(int, int)>& at) {
  BITMAPINFOHEADER hd{};
  hd.biSize = sizeof hd, hd.biWidth = w, hd.biHeight = h, hd.biPlanes = 1, hd.biBitCount = static_cast<WORD>(bits);
  hd.biCompression = BI_RGB, hd.biClrUsed = static_cast<DWORD>(table.size());
  std::vector<BYTE> out(sizeof hd);
  memcpy(out.data(), &hd, sizeof hd);
  for (COLORREF c : table) out.insert(out.end(), {static_cast<BYTE>(GetBValue(c)), static_cast<BYTE>(GetGValue(c)), static_cast<BYTE>(GetRValue(c)), 0});
  int row = (w * bits + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<BYTE> line(static_cast<size_t>(row), 0);
    for (int x = 0; x < w; ++x) {
      int v = at(x, y);
      if (bits == 8) line[static_cast<size_t>(x)] = static_cast<BYTE>(v);
      else line[static_cast<size_t>(3 * x)] = static_cast<BYTE>(GetBValue(static_cast<COLORREF>(v))),
           line[static_cast<size_t>(3 * x + 1)] = static_cast<BYTE>(GetGValue(static_cast<COLORREF>(v))),
           line[static_cast<size_t>(3 * x + 2)] = static_cast<BYTE>(GetRValue(static_cast<COLORREF>(v)));
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// 16 x 16, 8 bits: a magenta border (transparent) around red.
const std::vector<BYTE> kPaletteBytes = Dib(16, 16, 8, {kMagenta, RGB(255, 0, 0), RGB(0, 200, 0)},
                                            [](int x, int y) { return x < 2 || y < 2 || x > 13 || y > 13 ? 0 : 1; });
const std::vector<BYTE> kOtherBytes = Dib(16, 16, 8, {RGB(0, 0, 255)}, [](int, int) { return 0; });
// 16 x 16, 24 bits.
const std::vector<BYTE> kDeepBytes = Dib(16, 16, 24, {}, [](int, int) { return static_cast<int>(RGB(10, 20, 30)); });
// Three frames of 8 x 8: colours 1, 2, 3 on a magenta key at (0, 0).
const std::vector<BYTE> kStripBytes = Dib(24, 8, 8, {kMagenta, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                          [](int x, int y) { return x % 8 == 0 && y == 0 ? 0 : 1 + x / 8; });
const AfxBitmapResource kPaletteRes{kPaletteBytes.data(), kPaletteBytes.size()};
const AfxBitmapResource kOtherRes{kOtherBytes.data(), kOtherBytes.size()};
const AfxBitmapResource kDeepRes{kDeepBytes.data(), kDeepBytes.size()};
const AfxBitmapResource kStripRes{kStripBytes.data(), kStripBytes.size()};
const AfxAnimationResource kClipRes{kStrip, 3, 100};
const AfxAnimationResource kBadClipRes{kStrip, 5, 100};  // 24 pixels do not split into 5
const char kIconArt[] = "B";
const AfxResource kR1(kModule, RT_BITMAP, kPalette16, &kPaletteRes);
const AfxResource kR2(kModule, RT_BITMAP, kDeep16, &kDeepRes);
const AfxResource kR3(kModule, RT_BITMAP, kStrip, &kStripRes);
const AfxResource kR4(kModule, RT_ANIMATION, kClip, &kClipRes);
const AfxResource kR5(kModule, RT_ANIMATION, kBadClip, &kBadClipRes);
const AfxResource kR6(kModule, RT_ICON, kIcon, kIconArt);
const AfxResource kR7(kModule, RT_BITMAP, kOther16, &kOtherRes);

class Button : public CExBitmapButton {
 public:
  using CExBitmapButton::Toggle;
  void OnDropDown() override { ++dropDowns; }
  void OnToggle() override { ++toggles; }
  int dropDowns = 0, toggles = 0;
  // The distribution of the button's own client area.
  void Layout(UINT state, CRect& image, CRect& text) {
    CRect client, button;
    GetClientRect(&client);
    CSize reserved = GetReservedSpace();
    client.right -= reserved.cx;
    DistributeSpace(state, client, button, image, text);
  }
};

class Parent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const NMHDR* n = reinterpret_cast<const NMHDR*>(lParam);
      const auto* b = dynamic_cast<const CExBitmapButton*>(CWnd::FromHandle(n->hwndFrom));
      notes.push_back({n->code, b != nullptr && b->IsChecked()});
      return answer;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) ++clicks;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  struct Note {
    UINT code;
    bool checkedMeanwhile;
  };
  std::vector<Note> notes;
  LRESULT answer = 0;
  int clicks = 0;
};

class BitmapButton : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
  }
  void TearDown() override {
    parent_.DestroyWindow();
    AfxPumpMessages();
    AfxResetSysColors();
    CExBitmapButton::m_defaultButtonColor = GetSysColor(COLOR_BTNFACE);
  }
  void Make(Button& b, const char* caption, DWORD style, int w = 100, int h = 40, UINT id = 7) {
    ASSERT_TRUE(b.Create(caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, CRect(10, 10, 10 + w, 10 + h), &parent_, id));
  }
  Parent parent_;
  RecordingBoxes boxes_;
  HeldKeys keys_;
};

CRect Rc(int l, int t, int r, int b) { return CRect(l, t, r, b); }
const CRect kNone(0, 0, 0, 0);

// Every alignment with image only, caption only and both, on a 100-pixel
// button (40 high, 60 for the stacked cases), default offsets: image
// (-5, -5), text (-7, -6). With an image beside it the caption takes the
// room the image leaves.
TEST_F(BitmapButton, LayoutByAlignment) {
  struct {
    const char* caption;
    bool image;
    DWORD style;
    int h;
    CRect image_, text;
    CSize fit;
  } cases[] = {
      {"Go", false, 0, 40, kNone, Rc(44, 13, 56, 26), {26, 25}},
      {"Go", false, BS_LEFT, 40, kNone, Rc(7, 13, 19, 26), {26, 25}},
      {"Go", false, BS_TOP, 40, kNone, Rc(44, 6, 56, 19), {26, 25}},
      {"Go", false, BS_RIGHT, 40, kNone, Rc(81, 13, 93, 26), {26, 25}},
      {"Go", false, BS_BOTTOM | BS_RIGHT, 40, kNone, Rc(81, 21, 93, 34), {26, 25}},
      {"", true, BS_BOTTOM | BS_LEFT, 40, Rc(5, 19, 21, 35), kNone, {26, 26}},
      {"", true, 0, 40, Rc(42, 12, 58, 28), kNone, {26, 26}},
      {"", true, BS_TOP | BS_RIGHT, 40, Rc(79, 5, 95, 21), kNone, {26, 26}},
      {"Go", true, 0, 40, Rc(5, 12, 21, 28), Rc(26, 13, 93, 26), {45, 26}},
      {"Go", true, BS_LEFT, 40, Rc(79, 12, 95, 28), Rc(7, 13, 74, 26), {45, 26}},  // caption first
      {"Go", true, BS_RIGHT, 40, Rc(5, 12, 21, 28), Rc(26, 13, 93, 26), {45, 26}},
      {"Go", true, BS_TOP, 60, Rc(42, 5, 58, 21), Rc(44, 26, 56, 54), {26, 45}},
      {"Go", true, BS_BOTTOM, 60, Rc(42, 39, 58, 55), Rc(44, 6, 56, 34), {26, 45}},
      {"Go", true, BS_TOP | BS_LEFT, 60, Rc(5, 5, 21, 21), Rc(7, 26, 19, 54), {26, 45}},
      {"Go", true, BS_BOTTOM | BS_RIGHT, 60, Rc(79, 39, 95, 55), Rc(81, 6, 93, 34), {26, 45}},
  };
  for (const auto& t : cases) {
    Button b;
    Make(b, t.caption, t.style, 100, t.h);
    if (t.image) {
      ASSERT_TRUE(b.LoadBitmap(kPalette16));
    }
    CRect i, x;
    b.Layout(0, i, x);
    EXPECT_EQ(i, t.image_) << t.caption << " " << std::hex << t.style;
    EXPECT_EQ(x, t.text) << t.caption << " " << std::hex << t.style;
    EXPECT_EQ(b.GetFitButtonSize(), t.fit) << t.caption << " " << std::hex << t.style;
    b.DestroyWindow();
  }
}

TEST_F(BitmapButton, RoomClippingOffsetsAndShifts) {
  CRect i, x;
  Button wide;  // 16 characters (96 pixels) in 60: the text is cut to 60 - 14
  Make(wide, "ABCDEFGHIJKLMNOP", 0, 60, 40);
  wide.Layout(0, i, x);
  EXPECT_EQ(x, Rc(7, 13, 53, 26));
  Button small;  // the image in 20 x 20: 20 - 10 each way
  Make(small, "", 0, 20, 20, 8);
  ASSERT_TRUE(small.LoadBitmap(kPalette16));
  small.Layout(0, i, x);
  EXPECT_EQ(i, Rc(5, 5, 15, 15));
  Button b;
  Make(b, "", BS_LEFT, 100, 40, 9);
  ASSERT_TRUE(b.LoadBitmap(kPalette16));
  b.Layout(0, i, x);
  EXPECT_EQ(i, Rc(5, 12, 21, 28));
  b.SetImageOffset(CPoint(0, 0));
  b.Layout(0, i, x);
  EXPECT_EQ(i, Rc(0, 12, 16, 28));
  b.SetImageOffset(CPoint(-5, -5));
  b.Layout(ODS_SELECTED, i, x);
  EXPECT_EQ(i, Rc(7, 14, 23, 30));  // pressed: (2, 2)
  b.SetStateEx(EXBBSTATE_CHECKED);
  b.Layout(0, i, x);
  EXPECT_EQ(i, Rc(6, 13, 22, 29));  // checked: (1, 1)
  b.Layout(ODS_SELECTED, i, x);
  EXPECT_EQ(i, Rc(7, 14, 23, 30));  // pressed wins
  // Drop-down: the arrow's width (13) + 2 reserved at the right.
  Button drop;
  Make(drop, "Go", 0, 100, 40, 10);
  drop.SetStyleEx(EXBBS_DROPDOWN);
  EXPECT_EQ(drop.GetReservedSpace(), CSize(15, 0));
  EXPECT_EQ(drop.GetFitButtonSize(), CSize(26 + 15, 25));
  drop.SetStyleEx(EXBBS_DROPDOWN | EXBBS_NOARROW);
  EXPECT_EQ(drop.GetReservedSpace(), CSize(0, 0));
}

TEST_F(BitmapButton, TheArrowIsInsetAndTheButtonDrawnInOneBlock) {
  struct Arrowed : Button {
    void DrawDropDownArrow(CDC* dc, UINT state, CRect rect) override {
      arrow = rect;
      CExBitmapButton::DrawDropDownArrow(dc, state, rect);
    }
    CRect arrow;
  } b;
  ASSERT_TRUE(b.Create("Go", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 40), &parent_, 11));
  b.SetStyleEx(EXBBS_DROPDOWN);
  CRecordingDC dc;
  b.PaintTo(dc);
  EXPECT_EQ(b.arrow, Rc(85, 5, 98, 35));
  // Everything else went to the memory bitmap (a block transfer also
  // records the stretch it is made of).
  for (const auto& c : dc.calls) EXPECT_TRUE(c.op == "bitblt" || c.op == "stretchblt") << c.op;
  ASSERT_EQ(dc.Of("bitblt").size(), 1u);
  EXPECT_EQ(dc.Of("bitblt")[0].rect, Rc(0, 0, 100, 40));
}

// What DrawButton, DrawImage and DrawText do in each look and state: the
// frame control's flags (or the flat fill), the image index by the colour
// at the image's middle, the caption's colour or its disabled form.
TEST_F(BitmapButton, DrawingStepsByLookAndState) {
  const COLORREF red = RGB(255, 0, 0), grey = RGB(128, 128, 128);
  struct {
    const char* name;
    bool track, hot, hyper, indeterminate;
    UINT state;
    const char* button;  // "push+<flags>" or "flat"
    int image;           // 0 normal (red), 1 inactive (grey), 2 disabled (neither)
    const char* text;    // "black", "shadow", "colour", "disabled"
  } cases[] = {
      {"plain", false, false, false, false, 0, "push", 0, "colour"},
      {"plain focused", false, false, false, false, ODS_FOCUS, "push", 0, "colour"},
      {"plain pressed", false, false, false, false, ODS_SELECTED, "push+pushed", 0, "colour"},
      {"track, not hot", true, false, false, false, 0, "flat", 1, "black"},
      {"track, hot", true, true, false, false, 0, "push", 0, "colour"},
      {"indeterminate", false, false, false, true, 0, "push+pushed", 1, "shadow"},
      {"disabled", false, false, false, false, ODS_DISABLED, "push+inactive", 2, "disabled"},
      {"track disabled", true, true, false, false, ODS_DISABLED, "flat", 2, "disabled"},
      {"hyper disabled", false, false, true, false, ODS_DISABLED, "none", 0, "colour"},
  };
  for (const auto& t : cases) {
    Button b;
    Make(b, "Go", 0);
    ASSERT_TRUE(b.LoadBitmap(kPalette16, FALSE, kMagenta));
    b.SetTextColor(RGB(0, 0, 200));
    b.SetTrackLook(t.track);
    if (t.hyper) b.SetHyperLook(TRUE);
    if (t.indeterminate) b.SetStateEx(EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE, FALSE), b.SetStyleEx(EXBBS_TOGGLE);
    if (t.hot) MoveTo(b, 50, 20);
    ASSERT_EQ(b.IsHot() != FALSE, t.hot) << t.name;
    CBitmap surface;
    surface.CreateBitmap(100, 40, 1, 32, nullptr);
    CRecordingDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&surface);
    b.DrawButton(&dc, t.state, Rc(0, 0, 100, 40));
    std::string button = "none";
    if (!dc.Of("framecontrol").empty()) {
      UINT f = dc.Of("framecontrol")[0].format;
      button = "push";
      if ((f & DFCS_PUSHED) != 0) button += "+pushed";
      if ((f & DFCS_INACTIVE) != 0) button += "+inactive";
      if ((f & DFCS_CHECKED) != 0) button += "+checked";
    } else if (!dc.Of("fill").empty() && dc.Of("fill")[0].colour == CExBitmapButton::m_defaultButtonColor) {
      button = "flat";
    }
    EXPECT_EQ(button, t.button) << t.name;
    b.DrawImage(&dc, t.state, b.GetImageList(), Rc(10, 10, 26, 26));
    COLORREF middle = dc.GetPixel(18, 18);
    int image = middle == red ? 0 : middle == grey ? 1 : 2;
    EXPECT_EQ(image, t.image) << t.name << " " << std::hex << middle;
    dc.calls.clear();
    b.DrawText(&dc, t.state, "Go", Rc(30, 10, 90, 30));
    std::string text = "none";
    if (!dc.Of("state").empty() && (dc.Of("state")[0].format & DSS_DISABLED) != 0) text = "disabled";
    else if (!dc.Of("text").empty()) {
      COLORREF c = dc.Of("text")[0].colour;
      text = c == RGB(0, 0, 0) ? "black" : c == GetSysColor(COLOR_BTNSHADOW) ? "shadow" : c == RGB(0, 0, 200) ? "colour" : "?";
    }
    EXPECT_EQ(text, t.text) << t.name;
    EXPECT_EQ(dc.GetTextColor(), 0u) << t.name;  // restored
    b.DestroyWindow();
  }
}

TEST_F(BitmapButton, ToggleStatesAndDataExchange) {
  Button plain, two, three;
  Make(plain, "Plain", 0, 100, 40, 21);
  Make(two, "Two", 0, 100, 40, 22);
  Make(three, "Three", 0, 100, 40, 23);
  two.SetStyleEx(EXBBS_TOGGLE);
  three.SetStyleEx(EXBBS_TOGGLE | EXBBS_TOGGLE3STATE);
  EXPECT_FALSE(plain.Toggle());
  EXPECT_EQ(plain.GetStateEx(), 0u);
  EXPECT_TRUE(two.Toggle());
  EXPECT_FALSE(two.Toggle());
  EXPECT_TRUE(two.Toggle());
  std::vector<DWORD> seen;
  for (int i = 0; i < 3; ++i) {
    three.SendMessage(BM_CLICK);
    seen.push_back(three.GetStateEx());
  }
  EXPECT_EQ(seen, (std::vector<DWORD>{EXBBSTATE_CHECKED, EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE, 0}));
  CDataExchange save(&parent_, TRUE);
  int v = 9;
  DDX_Toggle(&save, 21, v);
  EXPECT_EQ(v, -1);
  DDX_Toggle(&save, 22, v);
  EXPECT_EQ(v, 1);
  three.SetStateEx(EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE);
  DDX_Toggle(&save, 23, v);
  EXPECT_EQ(v, 2);
  CDataExchange load(&parent_, FALSE);
  struct {
    int in, out;
    DWORD state;
  } loads[] = {{1, 1, EXBBSTATE_CHECKED}, {2, 2, EXBBSTATE_CHECKED | EXBBSTATE_INDETERMINATE}, {5, 0, 0}, {0, 0, 0}};
  for (const auto& l : loads) {
    int value = l.in;
    DDX_Toggle(&load, 23, value);
    EXPECT_EQ(value, l.out) << l.in;
    EXPECT_EQ(three.GetStateEx(), l.state) << l.in;
    DDX_Toggle(&save, 23, value);
    EXPECT_EQ(value, l.out) << l.in;
  }
}

TEST_F(BitmapButton, ClicksKeysAndNotifications) {
  Button drop, toggle;
  Make(drop, "Drop", 0, 100, 40, 31);
  Make(toggle, "Toggle", 0, 100, 40, 32);
  drop.SetStyleEx(EXBBS_DROPDOWN);
  toggle.SetStyleEx(EXBBS_TOGGLE);
  // A drop-down shows checked while its parent handles the notice.
  Click(drop, 50, 20);
  ASSERT_EQ(parent_.notes.size(), 1u);
  EXPECT_EQ(parent_.notes[0].code, EXBBN_DROPDOWN);
  EXPECT_TRUE(parent_.notes[0].checkedMeanwhile);
  EXPECT_FALSE(drop.IsChecked());
  EXPECT_EQ(drop.dropDowns, 1);  // the parent answered 0
  EXPECT_EQ(parent_.clicks, 1);  // the parent still hears BN_CLICKED
  parent_.answer = 1;
  Click(drop, 50, 20);
  EXPECT_EQ(drop.dropDowns, 1);
  parent_.answer = 0;
  parent_.notes.clear();
  // Mouse-up inside, Return, Space and BM_CLICK toggle; a release outside does not.
  Click(toggle, 50, 20);
  EXPECT_TRUE(toggle.IsChecked());
  ASSERT_EQ(parent_.notes.size(), 1u);
  EXPECT_EQ(parent_.notes[0].code, EXBBN_TOGGLE);
  EXPECT_EQ(toggle.toggles, 1);
  Press(toggle, 50, 20);
  MoveTo(toggle, 300, 200, MK_LBUTTON);
  Release(toggle, 300, 200);
  EXPECT_TRUE(toggle.IsChecked());
  EXPECT_EQ(toggle.toggles, 1);
  toggle.SetFocus();
  Key(toggle, VK_RETURN);
  EXPECT_FALSE(toggle.IsChecked());
  Key(toggle, VK_SPACE);
  EXPECT_TRUE(toggle.GetState() & BST_PUSHED);
  CWnd::AfxDispatchInput(&toggle, WM_KEYUP, VK_SPACE, 1);
  EXPECT_TRUE(toggle.IsChecked());
  EXPECT_EQ(toggle.toggles, 2);  // the space bar clicked
  toggle.SendMessage(BM_CLICK);
  EXPECT_FALSE(toggle.IsChecked());
  EXPECT_EQ(toggle.toggles, 3);
}

TEST_F(BitmapButton, TextsAndTooltip) {
  struct {
    const char* text;
    int n;
    const char* want;
  } fields[] = {{"a\nb\nc", 1, "a"}, {"a\nb\nc", 2, "b"}, {"a\nb\nc", 3, "c"}, {"a\nb", 3, ""}, {"", 1, ""}, {nullptr, 1, ""}, {"a\n\nc", 2, ""}};
  for (const auto& f : fields) EXPECT_EQ(CExBitmapButton::GetSubString(f.text, f.n, '\n'), f.want) << f.n;
  struct {
    const char* in;
    const char* want;
  } amps[] = {{"&Open", "Open"}, {"Fish && Chips", "Fish & Chips"}, {"&&&x", "&x"}, {"none", "none"}, {nullptr, ""}, {"end&", "end"}};
  for (const auto& a : amps) EXPECT_EQ(CExBitmapButton::RemoveAmpersand(a.in), a.want) << (a.in ? a.in : "null");

  Button b;
  Make(b, "Caption", 0);
  EXPECT_EQ(b.GetToolTipText(), "");
  b.SetToolTipText("");
  EXPECT_EQ(b.GetWindowText(), "Caption");
  ASSERT_TRUE(b.SetToolTip(TRUE));
  EXPECT_EQ(b.GetToolTipCtrl().GetToolCount(), 0);  // no text, no tool
  b.SetToolTipText("Opens it");
  EXPECT_EQ(b.GetWindowText(), "Caption\nOpens it");
  CString tip;
  ASSERT_TRUE(b.GetToolTipCtrl().GetToolText(&b, 1000, tip));
  EXPECT_EQ(tip, "Opens it");
  b.SetText("New");
  EXPECT_EQ(b.GetWindowText(), "New\nOpens it");
  b.SetWindowText("Other\nTip two");
  ASSERT_TRUE(b.GetToolTipCtrl().GetToolText(&b, 1000, tip));
  EXPECT_EQ(tip, "Tip two");
  EXPECT_EQ(b.GetText(), "Other");
  EXPECT_TRUE(b.SetToolTip(FALSE));
  EXPECT_FALSE(b.GetToolTip());
}

TEST_F(BitmapButton, PseudoDisableModeAndHyperLook) {
  Button b;
  Make(b, "Link", 0);
  ASSERT_TRUE(b.SetPseudoDisableMode(TRUE));
  b.EnableWindow(FALSE);
  EXPECT_FALSE(b.IsWindowEnabled());
  EXPECT_TRUE(b.CWnd::IsWindowEnabled());  // the window itself stays enabled
  EXPECT_EQ(b.GetStyle() & WS_TABSTOP, 0u);
  Click(b, 50, 20);
  EXPECT_EQ(parent_.clicks, 0);  // every handler treats it as disabled
  EXPECT_FALSE(b.EnableWindow(TRUE));  // the previous pseudo flag
  EXPECT_NE(b.GetStyle() & WS_TABSTOP, 0u);
  b.EnableWindow(FALSE);
  ASSERT_TRUE(b.SetPseudoDisableMode(FALSE));
  EXPECT_FALSE(b.CWnd::IsWindowEnabled());
  EXPECT_NE(b.GetStyle() & WS_TABSTOP, 0u);
  b.CWnd::EnableWindow(TRUE);
  // The hyper look: pseudo mode on, its two cursors, which follow the state.
  ASSERT_TRUE(b.SetHyperLook(TRUE));
  EXPECT_TRUE(b.GetPseudoDisableMode());
  EXPECT_EQ(b.GetDefaultCursor(), IDC_EXBB_HAND);
  EXPECT_EQ(b.GetDisabledCursor(), IDC_EXBB_NOHAND);
  MoveTo(b, 50, 20);
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_HAND_ID);
  b.EnableWindow(FALSE);
  MoveTo(b, 51, 20);
  EXPECT_EQ(AfxCursorId(GetCursor()), IDC_NO_ID);
  EXPECT_FALSE(b.SetDefaultCursor(4242));  // missing: unchanged
  EXPECT_EQ(b.GetDefaultCursor(), IDC_EXBB_HAND);
  // The parent's pixels under it are grabbed at the paint, again after a move.
  auto drawsBackground = [&] {
    CRecordingDC face;
    b.DrawButton(&face, 0, Rc(0, 0, 100, 40));
    return face.Of("image").size() == 1;
  };
  CRecordingDC dc;
  b.PaintTo(dc);
  EXPECT_TRUE(drawsBackground());
  b.MoveWindow(20, 20, 100, 40);
  EXPECT_FALSE(drawsBackground());
  b.PaintTo(dc);
  EXPECT_TRUE(drawsBackground());
  b.SetHyperLook(FALSE);
  EXPECT_EQ(b.GetDefaultCursor(), 0u);
}

// The pixel at (x, y) of a 16 x 16 image drawn transparently over RGB(1, 2, 3).
COLORREF DrawnPixel(CImageList* list, int index, int x, int y) {
  CBitmap surface;
  surface.CreateBitmap(16, 16, 1, 32, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&surface);
  dc.FillSolidRect(Rc(0, 0, 16, 16), RGB(1, 2, 3));
  list->Draw(&dc, index, CPoint(0, 0), ILD_TRANSPARENT);
  return dc.GetPixel(x, y);
}

TEST_F(BitmapButton, ImagesFromResources) {
  Button b;
  Make(b, "Img", 0);
  EXPECT_FALSE(b.LoadInactiveBitmap(kPalette16));  // no image yet
  ASSERT_TRUE(b.LoadBitmap(kPalette16, FALSE, kMagenta));
  CImageList* list = b.GetImageList();
  ASSERT_EQ(list->GetImageCount(), 3);
  EXPECT_EQ(b.GetImageSize(), CSize(16, 16));
  EXPECT_EQ(b.GetPalette()->GetEntryCount(), 3);  // the table's own colours
  auto pixel = [&](int index, int x, int y) { return DrawnPixel(list, index, x, y); };
  EXPECT_EQ(pixel(0, 8, 8), RGB(255, 0, 0));
  EXPECT_EQ(pixel(0, 0, 0), RGB(1, 2, 3));    // the transparent border
  EXPECT_EQ(pixel(1, 8, 8), RGB(128, 128, 128));  // red's luminance 77, quantised
  EXPECT_EQ(pixel(1, 0, 0), RGB(1, 2, 3));
  EXPECT_EQ(pixel(2, 8, 8), GetSysColor(COLOR_BTNSHADOW));  // the embossed ink
  EXPECT_EQ(pixel(2, 0, 0), RGB(1, 2, 3));
  ASSERT_TRUE(b.LoadInactiveBitmap(kOther16));
  EXPECT_EQ(pixel(1, 8, 8), RGB(0, 0, 255));
  // Deeper than 8 bits: the inactive image is a copy of the normal one.
  ASSERT_TRUE(b.LoadBitmap(kDeep16));
  EXPECT_EQ(pixel(1, 8, 8), RGB(10, 20, 30));
  EXPECT_EQ(b.GetPalette()->GetSafeHandle(), nullptr);
  CBitmap raw;
  CPalette palette;
  EXPECT_TRUE(CExBitmapButton::LoadBitmap(MAKEINTRESOURCE(kPalette16), raw, palette));
  EXPECT_EQ(palette.GetEntryCount(), 3);
  EXPECT_FALSE(CExBitmapButton::GetBitmapPalette(MAKEINTRESOURCE(kDeep16), palette));
  // A missing resource: FALSE, the previous images gone.
  EXPECT_FALSE(b.LoadBitmap(4711));
  EXPECT_EQ(list->GetImageCount(), 0);
  EXPECT_EQ(b.GetImageSize(), CSize(0, 0));
  // Icons at the system size.
  ASSERT_TRUE(b.LoadIcon(kIcon));
  EXPECT_EQ(b.GetImageSize(), CSize(32, 32));
  EXPECT_EQ(list->GetImageCount(), 3);
  EXPECT_FALSE(b.LoadIcon(4712));
  // Sized to content: the icon and the caption side by side.
  ASSERT_TRUE(b.LoadIcon(kIcon, TRUE));
  CRect r;
  b.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), b.GetFitButtonSize());
  EXPECT_EQ(r.Size(), CSize(42 + 18 + 7, 42));
  // The system colour of the flat face follows WM_SYSCOLORCHANGE.
  const int face = COLOR_BTNFACE;
  const COLORREF pink = RGB(250, 200, 200);
  SetSysColors(1, &face, &pink);
  EXPECT_EQ(CExBitmapButton::m_defaultButtonColor, pink);
}


// The inactive and disabled images given later keep the colour LoadBitmap
// made transparent (the magenta border of kPalette16); without one, or
// after an icon, they are drawn whole.
TEST_F(BitmapButton, ReplacedImagesKeepTheTransparentColour) {
  Button b;
  Make(b, "Img", 0);
  CImageList* list = b.GetImageList();
  using Load = BOOL (CExBitmapButton::*)(UINT);
  const struct {
    COLORREF transparent;
    Load load;
    int index;
    COLORREF border;
  } cases[] = {
      {kMagenta, &CExBitmapButton::LoadInactiveBitmap, 1, RGB(1, 2, 3)},
      {kMagenta, &CExBitmapButton::LoadDisabledBitmap, 2, RGB(1, 2, 3)},
      {CLR_NONE, &CExBitmapButton::LoadInactiveBitmap, 1, kMagenta},
      {CLR_NONE, &CExBitmapButton::LoadDisabledBitmap, 2, kMagenta},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(b.LoadBitmap(kPalette16, FALSE, c.transparent));
    ASSERT_TRUE((b.*c.load)(kPalette16));
    EXPECT_EQ(DrawnPixel(list, c.index, 0, 0), c.border) << c.index << " " << c.transparent;
    EXPECT_EQ(DrawnPixel(list, c.index, 8, 8), RGB(255, 0, 0)) << c.index << " " << c.transparent;
    EXPECT_EQ(DrawnPixel(list, 0, 0, 0), c.transparent == CLR_NONE ? kMagenta : RGB(1, 2, 3));
  }
  ASSERT_TRUE(b.LoadBitmap(kPalette16, FALSE, kMagenta));
  ASSERT_TRUE(b.LoadIcon(kIcon, FALSE, 16, 16));
  ASSERT_TRUE(b.LoadInactiveBitmap(kPalette16));
  EXPECT_EQ(DrawnPixel(list, 1, 0, 0), kMagenta);
}
TEST_F(BitmapButton, HoverAndTheAnimationStrip) {
  wintest::TestClock clock;
  Button b;
  Make(b, "Anim", 0);
  b.SetTrackLook(TRUE);
  EXPECT_FALSE(b.LoadAvi(kBadClip));
  ASSERT_TRUE(b.LoadAvi(kClip));
  CAnimateCtrl* anim = b.GetAnimation();
  EXPECT_EQ(anim->GetFrameCount(), 3);
  EXPECT_EQ(b.GetImageSize(), CSize(10, 10));  // the 8 x 8 frame and a pixel each side
  EXPECT_EQ(b.GetImageList()->GetImageCount(), 0);
  auto tick = [&] {
    clock.now += 100;
    AfxRunDueTimers();
  };
  // Entering: hot, the strip plays once.
  MoveTo(b, 50, 20);
  EXPECT_TRUE(b.IsHot());
  EXPECT_TRUE(anim->IsPlaying());
  tick(), tick();
  EXPECT_EQ(anim->GetFrame(), 2);
  tick();
  EXPECT_FALSE(anim->IsPlaying());
  MoveTo(b, 52, 21);  // the same hover: not again
  EXPECT_FALSE(anim->IsPlaying());
  // Leaving (the pointer over the parent): flat again; the next hover plays anew.
  MoveTo(parent_, 300, 250);
  EXPECT_FALSE(b.IsHot());
  MoveTo(b, 50, 20);
  EXPECT_TRUE(anim->IsPlaying());
  AfxNotifyPointerLeft(&b);  // the back end's leave event
  EXPECT_FALSE(b.IsHot());
  EXPECT_FALSE(anim->IsPlaying());
  // A press holds the capture and the pushed look until the release.
  MoveTo(b, 50, 20);
  Press(b, 50, 20);
  EXPECT_EQ(CWnd::GetCapture(), &b);
  MoveTo(b, 300, 250, MK_LBUTTON);
  EXPECT_EQ(CWnd::GetCapture(), &b);
  MoveTo(b, 40, 20, MK_LBUTTON);
  EXPECT_TRUE(b.GetState() & BST_PUSHED);
  Release(b, 40, 20);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  EXPECT_EQ(parent_.clicks, 1);
  AfxPumpMessages();  // the posted re-check: still over it
  EXPECT_TRUE(b.IsHot());
  ASSERT_TRUE(b.RemoveImage());
  EXPECT_FALSE(anim->IsOpen());
}

}  // namespace bb
}  // namespace
