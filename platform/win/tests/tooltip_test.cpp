// Tips: a pointer resting over a tool for the delay (the test's clock)
// shows its text; a move out of it, a key or a button hides it; inactive
// tips show nothing; the tool under the pointer follows moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/tests/doubles.h"

namespace {

class Tips final : public Installed<CToolTipServiceA, AfxSetToolTipService> {
 public:
  void Show(CPoint at, const CString& text) override { shown.push_back({at, text.str()}); }
  void Hide() override { ++hidden; }
  std::vector<std::pair<CPoint, std::string>> shown;
  int hidden = 0;
};

class ToolTip : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(owner_.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, CRect(100, 50, 300, 150), nullptr, 0));
    ASSERT_TRUE(tip_.Create(&owner_));
  }
  void TearDown() override {
    tip_.DestroyWindow();
    owner_.DestroyWindow();
  }
  void Move(int x, int y) {
    MSG m{owner_.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y))};
    tip_.RelayEvent(&m);
  }
  void Wait(int ms) {
    clock_.now += ms;
    AfxRunDueTimers();
  }
  Clock clock_;
  Tips tips_;
  CWnd owner_;
  CToolTipCtrl tip_;
};

TEST_F(ToolTip, ShowsAfterTheDelayAndHidesOnLeaving) {
  CRect left(0, 0, 50, 50);
  ASSERT_TRUE(tip_.AddTool(&owner_, "Left half", &left, 1));
  ASSERT_TRUE(tip_.AddTool(&owner_, "Whole", nullptr, 2));
  EXPECT_EQ(tip_.GetToolCount(), 2);
  Move(10, 10);
  Wait(CToolTipCtrl::kInitialDelay - 10);
  EXPECT_FALSE(tip_.IsTipShown());
  Move(12, 11);  // the same tool: the wait goes on
  Wait(10);
  ASSERT_TRUE(tip_.IsTipShown());
  EXPECT_EQ(tip_.GetShownText(), "Left half");
  ASSERT_EQ(tips_.shown.size(), 1u);
  EXPECT_EQ(tips_.shown[0].first, CPoint(112, 61));  // at the pointer, on the screen
  tip_.UpdateTipText("Changed", &owner_, 1);
  EXPECT_EQ(tip_.GetShownText(), "Changed");
  Move(80, 10);  // into the other tool: hidden, then shown after its delay
  EXPECT_FALSE(tip_.IsTipShown());
  Wait(CToolTipCtrl::kInitialDelay);
  EXPECT_EQ(tip_.GetShownText(), "Whole");
  MSG key{owner_.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0};
  tip_.RelayEvent(&key);
  EXPECT_FALSE(tip_.IsTipShown());
  EXPECT_GE(tips_.hidden, 2);
  Move(500, 500);  // outside every tool
  Wait(2000);
  EXPECT_FALSE(tip_.IsTipShown());
}

TEST_F(ToolTip, InactiveToolsRectanglesAndRemoval) {
  ASSERT_TRUE(tip_.AddTool(&owner_, "Tip", nullptr, 1));
  tip_.Activate(FALSE);
  Move(10, 10);
  Wait(CToolTipCtrl::kInitialDelay);
  EXPECT_FALSE(tip_.IsTipShown());
  tip_.Activate(TRUE);
  Move(500, 500);
  Move(10, 10);
  Wait(CToolTipCtrl::kInitialDelay);
  EXPECT_TRUE(tip_.IsTipShown());
  tip_.Activate(FALSE);
  EXPECT_FALSE(tip_.IsTipShown());
  tip_.Activate(TRUE);

  tip_.SetToolRect(&owner_, 1, CRect(100, 0, 120, 20));
  Move(500, 500);
  Move(10, 10);  // no longer inside
  Wait(CToolTipCtrl::kInitialDelay);
  EXPECT_FALSE(tip_.IsTipShown());
  CString text;
  EXPECT_TRUE(tip_.GetToolText(&owner_, 1, text));
  EXPECT_EQ(text, "Tip");
  EXPECT_TRUE(tip_.AddTool(&owner_, "Again", nullptr, 1));  // replaces
  EXPECT_EQ(tip_.GetToolCount(), 1);
  tip_.DelTool(&owner_, 1);
  EXPECT_EQ(tip_.GetToolCount(), 0);
  EXPECT_FALSE(tip_.GetToolText(&owner_, 1, text));
  CToolTipCtrl orphan;
  EXPECT_FALSE(orphan.Create(nullptr));
  EXPECT_FALSE(orphan.AddTool(&owner_, "x"));
}

}  // namespace
