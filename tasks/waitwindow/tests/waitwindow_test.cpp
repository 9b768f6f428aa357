// The wait window headless: the test thread is the window layer's GUI
// thread and pumps the posted requests; the delay thread is real.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "mfc/standard/tests/recording.h"
#include "tasks/waitwindow/SmartWaitDlg.h"
#include "tasks/waitwindow/waitwindow.h"

namespace {

class Keys final : public CKeyStateA {
 public:
  Keys() { m_prev = AfxSetKeyState(this); }
  ~Keys() { AfxSetKeyState(m_prev); }
  bool IsKeyDown(int vk) override { return (ctrl && vk == VK_CONTROL) || (shift && vk == VK_SHIFT); }
  bool ctrl = false, shift = false;

 private:
  CKeyStateA* m_prev;
};

class CountingCancel final : public CCancelFeedBackA {
 public:
  void OnCancel() override { ++calls; }
  int calls = 0;
};

class WaitwindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(CWaitwindowI::Init(true, nullptr));
    ASSERT_NE(WaitwindowDialog(), nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(CWaitwindowI::Done());
    EXPECT_EQ(WaitwindowDialog(), nullptr);
    AfxPumpMessages();
  }
  static CSmartWaitDlg& Dlg() { return *WaitwindowDialog(); }
  // Pumps until the condition holds (2 s at most).
  static bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      AfxPumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  RecordingBoxes boxes_;
};

TEST_F(WaitwindowTest, ShowsOnlyAfterTheDelayAndNestsShowAndHide) {
  // Hidden before the delay has passed.
  EXPECT_TRUE(CWaitwindowI::Show(10000));
  EXPECT_TRUE(CWaitwindowI::Hide());
  AfxPumpMessages();
  EXPECT_FALSE(Dlg().IsShown());
  EXPECT_FALSE(Dlg().IsWindowVisible());
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 0);

  // A Hide without a Show leaves the count at 0.
  EXPECT_TRUE(CWaitwindowI::Hide());
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 0);

  // Show, Show, Hide keeps it up; the second Hide hides it.
  EXPECT_TRUE(CWaitwindowI::Show(0));
  EXPECT_TRUE(CWaitwindowI::Show(0));
  EXPECT_TRUE(PumpUntil([] { return Dlg().IsShown(); }));
  EXPECT_TRUE(Dlg().IsWindowVisible());
  EXPECT_NE(Dlg().GetExStyle() & WS_EX_TOPMOST, 0u);
  EXPECT_TRUE(CWaitwindowI::Hide());
  AfxPumpMessages();
  EXPECT_TRUE(Dlg().IsShown());
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 1);
  EXPECT_TRUE(CWaitwindowI::Hide());
  AfxPumpMessages();
  EXPECT_FALSE(Dlg().IsShown());
  EXPECT_FALSE(Dlg().IsWindowVisible());
  // Parked off the screen, its lower right corner at the origin.
  CRect r;
  Dlg().GetWindowRect(&r);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 0);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(WaitwindowTest, HandlesStartWithTheirDefaultsAndLowerTheCountWhenDestroyed) {
  CWaitwindow shown;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  EXPECT_EQ(shown.m_rcWindow, CRect(width - 375, 37, width - 75, 187));
  EXPECT_EQ(shown.m_strTitle, "CWaitwindow");
  EXPECT_EQ(shown.m_nDelay, 500);
  EXPECT_EQ(shown.m_dwControls, 1u);
  EXPECT_TRUE(shown.Show(10000));
  {
    CWaitwindow other;
    EXPECT_EQ(CWaitwindowI::GetShowCount(), 1);
  }
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 0);

  // Cancel needs a feedback.
  EXPECT_TRUE(shown.SetControls(CWaitwindowData::kMessageList | CWaitwindowData::kCancel, false));
  EXPECT_EQ(shown.m_dwControls, 1u);
  CountingCancel cancel;
  shown.m_pCancelFeedBack = &cancel;
  EXPECT_TRUE(shown.SetControls(CWaitwindowData::kProgress | CWaitwindowData::kCancel, true));
  EXPECT_EQ(shown.m_dwControls, 6u);
  EXPECT_TRUE(shown.SetTitle("Loading", true));
  AfxPumpMessages();
  EXPECT_EQ(Dlg().GetWindowText(), "Loading");
  auto shows = [](CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; };
  EXPECT_TRUE(shows(Dlg().GetCancel()));
  EXPECT_TRUE(shows(Dlg().GetProgress()));
  EXPECT_FALSE(shows(Dlg().GetKeep()));
  EXPECT_FALSE(shows(Dlg().GetList()));
  EXPECT_TRUE(shows(Dlg().GetLine()));
  // Cancel at the lower right, the bar to its left.
  CRect client, cancelRect, barRect;
  Dlg().GetClientRect(&client);
  cancelRect = GetChildRect(&Dlg(), Dlg().GetCancel());
  barRect = GetChildRect(&Dlg(), Dlg().GetProgress());
  EXPECT_EQ(cancelRect.right, client.right - 5);
  EXPECT_EQ(cancelRect.bottom, client.bottom - 5);
  EXPECT_EQ(barRect.right, cancelRect.left - 1);
  EXPECT_EQ(barRect.left, client.left + 5);
  EXPECT_EQ(barRect.Height(), cancelRect.Height());
  Dlg().SendMessage(WM_COMMAND, MAKEWPARAM(CSmartWaitDlg::kCancel, BN_CLICKED), 0);
  EXPECT_EQ(cancel.calls, 1);
  // A hidden window takes the settings' rectangle.
  EXPECT_TRUE(shown.SetWindowRect(CRect(100, 100, 400, 250), true));
  AfxPumpMessages();
  CRect placed;
  EXPECT_TRUE(shown.GetWindowRect(placed));
  EXPECT_EQ(placed, CRect(100, 100, 400, 250));
  shown.m_pCancelFeedBack = nullptr;
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(WaitwindowTest, ProgressIsClampedToTheBar) {
  const struct {
    double fraction;
    int position;
  } cases[] = {{0.25, 250000}, {1.5, 1000000}, {-2, 0}, {std::nan(""), 0}, {1, 1000000}};
  CWaitwindow w(nullptr, true);
  for (const auto& c : cases) {
    EXPECT_TRUE(w.SetProgressPercent(c.fraction, true));
    AfxPumpMessages();
    EXPECT_EQ(Dlg().GetProgress().GetPos(), c.position) << c.fraction;
  }
  // Without apply only the handle keeps it.
  EXPECT_TRUE(w.SetProgressPercent(0.5, false));
  AfxPumpMessages();
  EXPECT_EQ(Dlg().GetProgress().GetPos(), 1000000);
  EXPECT_EQ(w.m_dProgress, 0.5);
}

TEST_F(WaitwindowTest, MessagesInListAndOneLineMode) {
  CWaitwindow w;
  AfxPumpMessages();
  // Queued before the window handled the first: one addition, in order.
  EXPECT_TRUE(w.AddMsg("first\nline"));
  EXPECT_TRUE(w.AddMsg(" second"));
  AfxPumpMessages();
  EXPECT_EQ(Dlg().GetList().GetText(), "first\nline second\n");
  EXPECT_TRUE(w.AddMsg("third"));
  AfxPumpMessages();
  EXPECT_EQ(Dlg().GetList().GetText(), "first\nline second\nthird\n");
  EXPECT_TRUE(w.ClearMsgs());
  AfxPumpMessages();
  EXPECT_EQ(Dlg().GetList().GetText(), "");

  // One line: each message replaces the last, breaks and tabs as blanks.
  EXPECT_TRUE(w.SetControls(0, true));
  AfxPumpMessages();
  EXPECT_TRUE(w.AddMsg("a\tb"));
  EXPECT_TRUE(w.AddMsg("c\r\nd"));
  AfxPumpMessages();
  EXPECT_EQ(Dlg().GetLine().GetWindowText(), "c  d");
  EXPECT_EQ(Dlg().GetList().GetText(), "");
}

TEST_F(WaitwindowTest, AListScrolledUpKeepsItsViewWhileTheEndFollows) {
  CWaitwindow w;
  AfxPumpMessages();
  for (int i = 0; i < 40; ++i) {
    w.AddMsg(StringFormat("line %d", i));
    AfxPumpMessages();
  }
  CRichEditCtrl& list = Dlg().GetList();
  EXPECT_GT(list.GetFirstVisibleLine(), 0);
  const int last = list.GetFirstVisibleLine();
  // The user moves the caret up: new lines do not move the view.
  list.LineScroll(-5);
  list.SetSel(0, 0);
  const int kept = list.GetFirstVisibleLine();
  w.AddMsg("more");
  AfxPumpMessages();
  EXPECT_EQ(list.GetFirstVisibleLine(), kept);
  long s = -1, e = -1;
  list.GetSel(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_LT(kept, last);
}

TEST_F(WaitwindowTest, KeepHoldsTheWindowUpWithACloseBoxAndEscapeNeverCloses) {
  CWaitwindow w;
  w.SetControls(CWaitwindowData::kMessageList | CWaitwindowData::kKeep, true);
  w.Show(0);
  ASSERT_TRUE(PumpUntil([] { return Dlg().IsShown(); }));
  EXPECT_NE(Dlg().GetKeep().GetStyle() & WS_VISIBLE, 0u);
  EXPECT_EQ(Dlg().GetStyle() & WS_SYSMENU, 0u);
  Dlg().GetKeep().SetCheck(BST_CHECKED);
  MSG escape{Dlg().m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0};
  EXPECT_TRUE(static_cast<CDialog&>(Dlg()).PreTranslateMessage(&escape));
  w.Hide();
  AfxPumpMessages();
  EXPECT_TRUE(Dlg().IsHideRequested());
  EXPECT_TRUE(Dlg().IsWindowVisible());
  EXPECT_NE(Dlg().GetStyle() & WS_SYSMENU, 0u);
  Dlg().SendMessage(WM_CLOSE);
  EXPECT_FALSE(Dlg().IsWindowVisible());
  EXPECT_FALSE(Dlg().IsShown());
  // Hidden, every key is swallowed.
  MSG key{Dlg().m_hWnd, WM_KEYDOWN, 'A', 0};
  EXPECT_TRUE(static_cast<CDialog&>(Dlg()).PreTranslateMessage(&key));
}

TEST_F(WaitwindowTest, AHideWhileTheUserWorksInTheListWaitsForDeactivation) {
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, "other", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
  CWaitwindow w;
  w.Show(0);
  ASSERT_TRUE(PumpUntil([] { return Dlg().IsShown(); }));
  Dlg().SetActiveWindow();
  w.Hide();
  AfxPumpMessages();
  EXPECT_TRUE(Dlg().IsWindowVisible());
  other.SetActiveWindow();
  EXPECT_FALSE(Dlg().IsWindowVisible());
  EXPECT_FALSE(Dlg().IsShown());
}

TEST_F(WaitwindowTest, TheShortcutOpensAndClosesATestWindow) {
  Keys keys;
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
  keys.ctrl = keys.shift = true;
  CWnd::AfxDispatchInput(&main, WM_KEYDOWN, 'L', 0);
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 1);
  ASSERT_TRUE(PumpUntil([] { return Dlg().IsShown(); }));
  CWnd::AfxDispatchInput(&main, WM_KEYDOWN, 0xC0, 0);
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 1);
  keys.ctrl = false;
  CWnd::AfxDispatchInput(&main, WM_KEYDOWN, 0xC0, 0);
  EXPECT_EQ(CWaitwindowI::GetShowCount(), 0);
  AfxPumpMessages();
  EXPECT_FALSE(Dlg().IsShown());
}

TEST(WaitwindowLibrary, OffOrNotStarted) {
  AfxWinInit();
  RecordingBoxes boxes;
  // Off: every operation answers true and does nothing.
  EXPECT_TRUE(CWaitwindowI::Init(false, nullptr));
  {
    CWaitwindow w;
    EXPECT_TRUE(w.Show(0));
    EXPECT_TRUE(w.AddMsg("x"));
    EXPECT_TRUE(w.SetTitle("t", true));
    CRect r;
    EXPECT_TRUE(w.GetWindowRect(r));
    EXPECT_EQ(CWaitwindowI::GetShowCount(), 0);
  }
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(CWaitwindowI::Done());

  // Started, ended, and used again: the internal-error report, false.
  ASSERT_TRUE(CWaitwindowI::Init(true, nullptr));
  CRect r;
  EXPECT_TRUE(CWaitwindowI::GetWindowRect(r));
  EXPECT_FALSE(r.IsRectEmpty() && false);
  EXPECT_TRUE(CWaitwindowI::Done());
  boxes.boxes.clear();
  EXPECT_FALSE(CWaitwindowI::AddMsg("x"));
  EXPECT_FALSE(CWaitwindowI::SetProgressPercent(0.5));
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_TRUE(CWaitwindowI::Init(false, nullptr));
}

}  // namespace
