// The spring control on the test's clock: the hover click, flashing, the
// balloon and its time-out, and the glyph's pixels.
#include <gtest/gtest.h>

#include <vector>

#include "explorer/kernel/ui/spring.h"
#include "platform/win/testing/testclock.h"
#include "platform/win/tooltip.h"
#include "platform/win/win.h"

namespace {

using Clock = wintest::TestClock;

class Parent final : public CWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back({wParam, reinterpret_cast<HWND>(lParam)});
    return TRUE;
  }
  std::vector<std::pair<WPARAM, HWND>> commands;
};

class SpringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    static bool registered = [] {
      WNDCLASSEXA wc;
      FillSpringClass(&wc);
      return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    ASSERT_TRUE(registered);
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "frame", WS_POPUP | WS_VISIBLE, CRect(100, 100, 300, 200), nullptr, 0));
    AfxSetCursorPos(CPoint(0, 0));
  }
  void TearDown() override {
    if (spring_ != nullptr) DestroyWindow(spring_);
    parent_.DestroyWindow();
    AfxSetCursorPos(CPoint(0, 0));
  }
  // A 15 x 15 spring at (10, 10) of the frame's client area (screen 110, 110).
  HWND Make(DWORD bits) {
    spring_ = CreateWindowExA(0, kSpringDefaultClass, "", WS_CHILD | WS_VISIBLE | bits, 10, 10, 15, 15,
                              parent_.GetSafeHwnd(), reinterpret_cast<HMENU>(16), nullptr, nullptr);
    return spring_;
  }
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongA(spring_, GWL_STYLE)); }
  const AfxBitmapData& Painted() {
    InvalidateRect(spring_, nullptr, TRUE);
    ReleaseDC(spring_, GetDC(spring_));
    return *AfxWindowSurface(spring_);
  }

  Clock clock_;
  Parent parent_;
  HWND spring_ = nullptr;
};

TEST_F(SpringTest, ThePointerRestingOnItClicksOnTheSeventeenthTick) {
  HWND s = Make(SPRS_HOVERCLICK);
  ASSERT_NE(s, nullptr);
  AfxSetCursorPos(CPoint(115, 115));
  // Both polls count: timer 0 every 100 ms and timer 2 at 1000 ms, so the
  // sixteenth tick comes at 1500 ms and the seventeenth at 1600 ms.
  clock_.Advance(1590, 10);
  EXPECT_TRUE(parent_.commands.empty());
  EXPECT_EQ(reinterpret_cast<intptr_t>(GetPropA(s, "SpringHoverCount")), 16);
  clock_.Advance(10, 10);
  ASSERT_EQ(parent_.commands.size(), 1u);
  EXPECT_EQ(parent_.commands[0], std::make_pair(MAKEWPARAM(16, BN_CLICKED), s));
  EXPECT_EQ(reinterpret_cast<intptr_t>(GetPropA(s, "SpringHoverCount")), 0);

  // Without the hover bit resting does nothing; a pointer elsewhere stops
  // the fast poll and the control is drawn unlit again.
  SetWindowLongA(s, GWL_STYLE, static_cast<LONG>(Style() & ~SPRS_HOVERCLICK));
  parent_.commands.clear();
  clock_.Advance(3000, 10);
  EXPECT_TRUE(parent_.commands.empty());
  EXPECT_EQ(Painted().At(0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
  AfxSetCursorPos(CPoint(0, 0));
  clock_.Advance(100, 10);
  EXPECT_EQ(Painted().At(0, 0), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(reinterpret_cast<intptr_t>(GetPropA(s, "SpringDrawState")), 0);
}

TEST_F(SpringTest, FlashesToggleTheLitBitUntilTheCountIsSpent) {
  HWND s = Make(0);
  SendMessageA(s, SPRM_FLASH, 2, 250);
  std::vector<bool> lit;
  for (int i = 0; i < 6; ++i) {
    clock_.Advance(250, 10);
    lit.push_back((Style() & SPRS_LIT) != 0);
  }
  EXPECT_EQ(lit, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(reinterpret_cast<intptr_t>(GetPropA(s, "SpringFlashCount")), 0);
  // Lit by the bit: raised edges and the face brightened by 25.
  SetWindowLongA(s, GWL_STYLE, static_cast<LONG>(Style() | SPRS_LIT));
  const AfxBitmapData& p = Painted();
  EXPECT_EQ(p.At(0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(p.At(14, 14), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(p.At(2, 2), BrightenColor(GetSysColor(COLOR_BTNFACE), 25));
  EXPECT_EQ(reinterpret_cast<intptr_t>(GetPropA(s, "SpringDrawState")), 1);
}

TEST_F(SpringTest, TheChevronsPointTheirWay) {
  struct Case {
    DWORD direction;
    std::vector<CPoint> ink;  // one pass at offset 0
  };
  // 15 x 15: down and up start at (5, 3), left and right at (3, 5).
  const Case cases[] = {
      {SPRS_DOWN, {{5, 3}, {9, 3}, {6, 4}, {8, 4}, {7, 5}}},
      {SPRS_UP, {{7, 3}, {6, 4}, {8, 4}, {5, 5}, {9, 5}}},
      {SPRS_RIGHT, {{3, 5}, {3, 9}, {4, 6}, {4, 8}, {5, 7}}},
      {SPRS_LEFT, {{5, 5}, {5, 9}, {4, 6}, {4, 8}, {3, 7}}},
  };
  for (const Case& c : cases) {
    HWND s = Make(c.direction);
    const AfxBitmapData& p = Painted();
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    int count = 0;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 15; ++x) count += p.At(x, y) == ink;
    EXPECT_EQ(count, 20) << c.direction;
    const bool vertical = c.direction == SPRS_DOWN || c.direction == SPRS_UP;
    for (CPoint q : c.ink)
      for (int pass : {0, 1, 4, 5})
        EXPECT_EQ(p.At(q.x + (vertical ? 0 : pass), q.y + (vertical ? pass : 0)), ink)
            << c.direction << " " << q.x << "," << q.y << " +" << pass;
    DestroyWindow(s);
    spring_ = nullptr;
  }
  // Disabled: grey ink.
  HWND s = Make(SPRS_DOWN | WS_DISABLED);
  EXPECT_EQ(Painted().At(5, 3), GetSysColor(COLOR_GRAYTEXT));
  (void)s;
}

TEST_F(SpringTest, TheBalloonShowsAtTheCentreAndItsTimeOutClicks) {
  HWND s = Make(0);
  std::string title = "Details", text = "Rest the pointer here";
  SendMessageA(s, SPRM_SETBALLOONTITLE, 0, reinterpret_cast<LPARAM>(title.c_str()));
  SendMessageA(s, SPRM_SETBALLOONTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageA(s, SPRM_SETBALLOONICON, TTI_INFO, 0);
  title = text = "changed";  // the control keeps copies
  EXPECT_EQ(SpringBalloonOf(s), nullptr);
  SendMessageA(s, SPRM_SHOWBALLOON, 1, 4000);
  CBalloonTip* tip = SpringBalloonOf(s);
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->IsTracking());
  EXPECT_TRUE(tip->IsWindowVisible());
  EXPECT_EQ(tip->GetTitle(), "Details");
  EXPECT_EQ(tip->GetText(), "Rest the pointer here");
  EXPECT_EQ(tip->GetIcon(), TTI_INFO);
  EXPECT_NE(tip->GetExStyle() & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(tip->GetTrackPosition(), CPoint(117, 117));
  // The balloon follows a moved control when told.
  MoveWindow(s, 30, 10, 15, 15, TRUE);
  SendMessageA(s, SPRM_MOVEBALLOON, 0, 0);
  EXPECT_EQ(tip->GetTrackPosition(), CPoint(137, 117));
  clock_.Advance(3990, 10);
  EXPECT_TRUE(parent_.commands.empty());
  clock_.Advance(10, 10);
  EXPECT_FALSE(tip->IsTracking());
  ASSERT_EQ(parent_.commands.size(), 1u);
  EXPECT_EQ(parent_.commands[0].first, MAKEWPARAM(16, BN_CLICKED));
  // Shown again without a time: it stays; a click hides it.
  SendMessageA(s, SPRM_SHOWBALLOON, 1, 0);
  EXPECT_EQ(SpringBalloonOf(s), tip);
  clock_.Advance(10000, 10);
  EXPECT_TRUE(tip->IsTracking());
  SendMessageA(s, WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(tip->IsTracking());
}

TEST(SpringColourTest, BrightenCapsEachChannel) {
  EXPECT_EQ(BrightenColor(RGB(200, 100, 240), 25), RGB(225, 125, 255));
  EXPECT_EQ(BrightenColor(RGB(255, 0, 230), 25), RGB(255, 25, 255));
}

}  // namespace
