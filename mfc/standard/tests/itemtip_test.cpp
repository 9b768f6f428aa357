// Hook chains and the mouse spy as scripted message sequences; item tips on
// a report list as a table of pointer positions and the records they give;
// the tip window's showing, hiding and passing on of input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "platform/win/imagelist.h"
#include "platform/win/testing/testclock.h"

namespace {

using Log = std::vector<std::string>;

class LoggedWnd : public CWnd {
 public:
  explicit LoggedWnd(Log& log) : m_log(log) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER || message == WM_NCDESTROY) m_log.push_back("wnd:" + std::to_string(message));
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  Log& m_log;
};

class LoggedHook : public CExHookWnd {
 public:
  LoggedHook(Log& log, const char* name) : m_log(log), m_name(name) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) m_log.push_back(m_name + ":" + std::to_string(message));
    if (onMessage) return onMessage(message);
    return CExHookWnd::WindowProc(message, wParam, lParam);
  }
  std::function<LRESULT(UINT)> onMessage;

 private:
  Log& m_log;
  std::string m_name;
};

constexpr UINT kPing = WM_USER + 7;

TEST(HookWindows, ChainsSeeMessagesLatestFirstAndComeOffInAnyOrder) {
  Log log;
  LoggedWnd wnd(log);
  ASSERT_TRUE(wnd.CreateEx(0, "AfxWnd", "w", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  LoggedHook first(log, "first"), second(log, "second");
  ASSERT_TRUE(first.HookWindow(&wnd));
  ASSERT_TRUE(second.HookWindow(&wnd));
  EXPECT_NE(GetWindowLongPtr(wnd.GetSafeHwnd(), GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&AfxWndProc));
  wnd.SendMessage(kPing);
  EXPECT_EQ(log, (Log{"second:1031", "first:1031", "wnd:1031"}));

  log.clear();
  first.UnhookWindow();
  EXPECT_FALSE(first.IsHooked());
  wnd.SendMessage(kPing);
  EXPECT_EQ(log, (Log{"second:1031", "wnd:1031"}));

  log.clear();
  second.UnhookWindow();
  EXPECT_EQ(GetWindowLongPtr(wnd.GetSafeHwnd(), GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&AfxWndProc));
  wnd.SendMessage(kPing);
  EXPECT_EQ(log, (Log{"wnd:1031"}));

  // Destroying the window unhooks every hook without their help; the
  // window's own procedure still sees its last message.
  first.HookWindow(&wnd);
  second.HookWindow(&wnd);
  log.clear();
  wnd.DestroyWindow();
  EXPECT_FALSE(first.IsHooked());
  EXPECT_FALSE(second.IsHooked());
  EXPECT_EQ(log, (Log{"wnd:" + std::to_string(WM_NCDESTROY)}));
  EXPECT_EQ(CExHookWndMap::GetHookMap().Lookup(reinterpret_cast<HWND>(&wnd)), nullptr);
}

TEST(HookWindows, DefaultContinuesTheHooksMessageAndTheRecordIsRestored) {
  Log log;
  LoggedWnd wnd(log);
  ASSERT_TRUE(wnd.CreateEx(0, "AfxWnd", "w", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  LoggedHook hook(log, "hook");
  hook.HookWindow(&wnd);
  UINT seenAfter = 0;
  bool inside = false;
  hook.onMessage = [&](UINT message) -> LRESULT {
    if (message != kPing || inside) return hook.CExHookWnd::WindowProc(message, 0, 0);
    inside = true;
    wnd.SendMessage(kPing + 1);
    seenAfter = AfxGetCurrentMessage().message;
    return hook.Default();
  };
  wnd.SendMessage(kPing);
  EXPECT_EQ(seenAfter, kPing);
    // Default ran the hook's WindowProc again with its own message.
  EXPECT_EQ(log, (Log{"hook:1031", "hook:1032", "wnd:1032", "hook:1031", "wnd:1031"}));
  EXPECT_EQ(AfxGetCurrentMessage().hwnd, nullptr);
  // A hook that outlives its window's object only unhooks.
  hook.UnhookWindow();
}

class SpiedWnd : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == EXHWM_MOUSEENTER || message == EXHWM_MOUSELEAVE) seen.push_back(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> seen;
};

TEST(HookWindows, SpyPostsEnterAndLeaveOnce) {
  wintest::TestClock clock{5000};
  SpiedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "AfxWnd", "w", WS_POPUP | WS_VISIBLE, CRect(100, 100, 200, 200), nullptr, 0));
  CExHookWnd hook;
  EXPECT_FALSE(hook.InstallSpy());
  hook.HookWindow(&wnd);
  ASSERT_TRUE(hook.InstallSpy());
  auto tick = [&] {
    clock.now += 100;
    AfxPumpMessages();
    AfxPumpMessages();
  };
  AfxSetCursorPos(CPoint(20, 20));
  tick();
  EXPECT_TRUE(wnd.seen.empty());
  AfxSetCursorPos(CPoint(150, 150));
  tick();
  tick();
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{EXHWM_MOUSEENTER}));
  EXPECT_TRUE(hook.IsMouseOver());
  AfxSetCursorPos(CPoint(250, 150));
  tick();
  tick();
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{EXHWM_MOUSEENTER, EXHWM_MOUSELEAVE}));
  hook.RemoveSpy();
  EXPECT_FALSE(hook.IsMouseOver());
  wnd.DestroyWindow();
}

// --- item tips -------------------------------------------------------------------

class TipList : public CListCtrl {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == EXITM_NEEDITEMTIP) {
      ++requests;
      auto* info = reinterpret_cast<LPNEEDITEMTIPINFO>(lParam);
      last = *info;
      if (owner) owner(info);
      return 0;
    }
    if (message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN) presses.push_back({nullptr, message, wParam, lParam});
    return CListCtrl::WindowProc(message, wParam, lParam);
  }
  int requests = 0;
  NEEDITEMTIPINFO last{};
  std::function<void(LPNEEDITEMTIPINFO)> owner;
  std::vector<MSG> presses;
};

class KeyedFrame : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN) keys.push_back(static_cast<UINT>(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> keys;
};

LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// A frame at (100, 100) holding a report list at (10, 10), 300 x 200:
// header 20, rows of 17; columns Name 100 (icon 0..18, label 18..100),
// Value 80, Right 80 (right-aligned), Centre 80 (centred, 260..340, cut by
// the client's right edge at 300). Text is 6 pixels a character.
class ItemTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.CreateEx(0, "AfxWnd", "frame", WS_POPUP | WS_VISIBLE, CRect(100, 100, 500, 400), nullptr, 0));
    ASSERT_TRUE(list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 210),
                              &frame, 1));
    images.Create(16, 16, ILC_COLOR24, 1, 1);
    CBitmap strip;
    strip.CreateBitmap(16, 16, 1, 32, nullptr);
    images.Add(&strip, static_cast<CBitmap*>(nullptr));
    list.SetImageList(&images, LVSIL_SMALL);
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "Value", LVCFMT_LEFT, 80);
    list.InsertColumn(2, "Right", LVCFMT_RIGHT, 80);
    list.InsertColumn(3, "Centre", LVCFMT_CENTER, 80);
    const char* rows[][4] = {{"Ann", "abcdef", "right", "xy"},
                             {"A long name for it", "", "rr", "cc"},
                             {"Bo", "v", "a long right text", "z"}};
    for (int r = 0; r < 3; ++r) {
      list.InsertItem(r, rows[r][0], 0);
      for (int c = 1; c < 4; ++c) list.SetItemText(r, c, rows[r][c]);
    }
    ASSERT_TRUE(tip.Attach(&list));
  }
  void TearDown() override {
    tip.Detach();
    frame.DestroyWindow();
    AfxSetScreenMetrics(AfxScreenMetrics{});
  }
  // Moves the pointer to a client point of the list; the last record.
  NEEDITEMTIPINFO Move(int x, int y, WPARAM keys = 0) {
    list.last = NEEDITEMTIPINFO{};
    CWnd::AfxDispatchInput(&list, WM_MOUSEMOVE, keys, At(x, y));
    return list.last;
  }
  CRect TipRect() {
    CRect r;
    tip.GetTipWnd().GetWindowRect(&r);
    return r;
  }
  wintest::TestClock clock{5000};
  KeyedFrame frame;
  TipList list;
  CImageList images;
  CExItemTip tip;
};

TEST_F(ItemTipTest, RecordsOfPointerPositions) {
  struct Case {
    const char* what;
    int x, y;
    int result, row, col;
    CRect rect;  // when shown
    int offset, alignment;
  };
  const Case cases[] = {
      {"a fitting cell", 110, 25, ITEMTIP_NOTNEEDED, 0, 1, {}, 6, 0},
      {"the first column's icon", 5, 25, ITEMTIP_NOTONTEXT, 0, 0, {}, 6, 0},
      {"a cut label: half the offset", 30, 42, ITEMTIP_SHOW, 1, 0, {17, 37, 17 + 108, 54}, 3, 0},
      {"an empty cell", 110, 42, ITEMTIP_NOTNEEDED, 1, 1, {}, 6, 0},
      {"a cut right-aligned cell", 200, 59, ITEMTIP_SHOW, 2, 2, {180, 54, 180 + 102, 71}, 6, 2},
      {"a fitting right-aligned cell", 200, 25, ITEMTIP_NOTNEEDED, 0, 2, {}, 6, 2},
      {"a centred cell past the client's edge", 270, 25, ITEMTIP_SHOW, 0, 3, {260, 20, 260 + 12, 37}, 6, 1},
      {"below the rows", 110, 150, ITEMTIP_NOITEM, -1, -1, {}, 6, 0},
      {"right of the columns", 345, 25, ITEMTIP_NOITEM, -1, -1, {}, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NEEDITEMTIPINFO r = Move(c.x, c.y);
    EXPECT_EQ(r.nResult, c.result);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.col, c.col);
    EXPECT_EQ(r.nAlignment, c.alignment);
    if (c.result != ITEMTIP_SHOW) continue;
    EXPECT_EQ(CRect(r.rectItem), c.rect);
    EXPECT_EQ(r.nOffset, c.offset);
    EXPECT_STREQ(r.szText, list.GetItemText(c.row, c.col).GetString());
  }
  EXPECT_EQ(list.requests, 9);
}

TEST_F(ItemTipTest, NarrowedColumnShowsTheTipOverTheCellText) {
  EXPECT_EQ(Move(110, 25).nResult, ITEMTIP_NOTNEEDED);
  EXPECT_FALSE(tip.GetTipWnd().IsWindowVisible());
  list.SetColumnWidth(1, 20);
  NEEDITEMTIPINFO r = Move(110, 25);
  ASSERT_EQ(r.nResult, ITEMTIP_SHOW);
  EXPECT_EQ(CRect(r.rectItem), CRect(100, 20, 136, 37));
  ASSERT_TRUE(tip.GetTipWnd().IsWindowVisible());
  // text 36 + 2 x 6 + 1 wide from the cell's left: the text starts where
  // the list draws it (6 pixels in); list client (0, 0) is screen (110, 110).
  EXPECT_EQ(TipRect(), CRect(210, 130, 210 + 49, 147));
  EXPECT_EQ(tip.GetTipWnd().GetTipText(), "abcdef");
  CRecordingDC dc;
  tip.GetTipWnd().PaintTo(dc);
  bool drewText = false;
  for (const auto& call : dc.Of("text"))
    if (call.text == "abcdef") {
      drewText = true;
      // The window's rectangle shrunk by the offset, inside the border.
      EXPECT_EQ(call.rect, CRect(6 - 1, -1, 49 - 6 - 1, 17 - 1));
    }
  EXPECT_TRUE(drewText);
}

TEST_F(ItemTipTest, ReorderedScrolledAndOtherViews) {
  int order[] = {0, 2, 1, 3};
  ASSERT_TRUE(list.SetColumnOrderArray(4, order));
  EXPECT_EQ(Move(110, 59).col, 2);
  EXPECT_EQ(Move(190, 59).col, 1);
  int back[] = {0, 1, 2, 3};
  list.SetColumnOrderArray(4, back);
  // Scrolled left by 30: the first label's text starts out of view.
  list.SendMessage(LVM_SCROLL, 30, 0);
  NEEDITEMTIPINFO r = Move(10, 25);
  EXPECT_EQ(r.nResult, ITEMTIP_SHOW);
  EXPECT_EQ(r.rectItem.left, -13);
  list.SendMessage(LVM_SCROLL, static_cast<WPARAM>(-30), 0);
  list.ModifyStyle(LVS_TYPEMASK, LVS_ICON);
  EXPECT_EQ(Move(110, 25).nResult, ITEMTIP_NOTREPORTVIEW);
}

TEST_F(ItemTipTest, TipsStayInsideTheWorkAreaUnlessTopmost) {
  AfxScreenMetrics m;
  m.workArea = CRect(0, 0, 360, 740);
  AfxSetScreenMetrics(m);
  // The centred cell: screen 370..450 lies past the work area's right edge.
  list.SetColumnWidth(3, 20);
  ASSERT_EQ(Move(265, 25).nResult, ITEMTIP_SHOW);
  EXPECT_EQ(TipRect().right, 360);
  frame.ModifyStyleEx(0, WS_EX_TOPMOST);
  ASSERT_EQ(Move(265, 25).nResult, ITEMTIP_SHOW);
  EXPECT_EQ(TipRect().left, 110 + 260);
}

TEST_F(ItemTipTest, OwnerChangesTheRecordByCallbackOrMessage) {
  list.SetColumnWidth(1, 20);
  list.owner = [](LPNEEDITEMTIPINFO info) {
    std::strcpy(info->szText, "from the owner");
    info->clrBackground = RGB(1, 2, 3);
  };
  ASSERT_EQ(Move(110, 25).nResult, ITEMTIP_SHOW);
  EXPECT_EQ(tip.GetTipWnd().GetTipText(), "from the owner");
  EXPECT_EQ(TipRect().Width(), 14 * 6 + 13);
  tip.GetTipWnd().Hide();
  list.owner = [](LPNEEDITEMTIPINFO info) { info->nResult = 77; };
  Move(110, 25);
  EXPECT_FALSE(tip.GetTipWnd().IsWindowVisible());

  static int calls = 0;
  static CExItemTip* seen = nullptr;
  tip.Attach(&list, [](long t, long record) {
    ++calls;
    seen = reinterpret_cast<CExItemTip*>(t);
    auto* info = reinterpret_cast<LPNEEDITEMTIPINFO>(record);
    info->nResult = ITEMTIP_SHOW;
    info->szText[0] = '\0';
  });
  int requests = list.requests;
  Move(110, 25);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &tip);
  EXPECT_EQ(list.requests, requests);  // the callback replaces the message
  // Cleared record: an owner's empty answer shows an empty tip.
  EXPECT_TRUE(tip.GetTipWnd().IsWindowVisible());
  EXPECT_EQ(tip.GetTipWnd().GetTipText(), "");
  // A button or modifier down: no request at all.
  Move(110, 25, MK_LBUTTON);
  Move(110, 25, MK_CONTROL);
  EXPECT_EQ(calls, 1);
}

TEST_F(ItemTipTest, TipWindowHidesAndPassesInputOn) {
  list.SetColumnWidth(1, 20);
  ASSERT_EQ(Move(110, 25).nResult, ITEMTIP_SHOW);
  CExItemTipWnd& wnd = tip.GetTipWnd();
  ASSERT_TRUE(wnd.IsWindowVisible());
  // The pointer on the tip keeps it; one hide tick after it left, it hides.
  clock.now += 100;
  AfxPumpMessages();
  EXPECT_TRUE(wnd.IsWindowVisible());
  AfxSetCursorPos(CPoint(400, 380));
  clock.now += 100;
  AfxPumpMessages();
  EXPECT_FALSE(wnd.IsWindowVisible());

  // A key hides it and goes to the owner's top-level window.
  Move(110, 25);
  CWnd::AfxDispatchInput(&wnd, WM_KEYDOWN, 'A', 0);
  EXPECT_FALSE(wnd.IsWindowVisible());
  AfxPumpMessages();
  EXPECT_EQ(frame.keys, (std::vector<UINT>{'A'}));

  // A press hides it and reaches the list at the same screen point.
  Move(110, 25);
  list.presses.clear();
  CWnd::AfxDispatchInput(&wnd, WM_LBUTTONDOWN, 0, At(12, 5));
  EXPECT_FALSE(wnd.IsWindowVisible());
  AfxPumpMessages();
  ASSERT_EQ(list.presses.size(), 1u);
  EXPECT_EQ(list.presses[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  CPoint point(12, 5);
  wnd.ClientToScreen(&point);
  list.ScreenToClient(&point);
  EXPECT_EQ(list.presses[0].lParam, At(point.x, point.y));

  // Over the list's scroll bar: the non-client twin with the hit-test code
  // and the screen point.
  list.ShowScrollBar(SB_VERT);
  CRect over(280, 30, 298, 47);
  wnd.Display(over, "x", 2, 0, nullptr, 0, static_cast<COLORREF>(-1));
  ASSERT_TRUE(wnd.IsWindowVisible());
  list.presses.clear();
  CWnd::AfxDispatchInput(&wnd, WM_LBUTTONDOWN, 0, At(8, 3));
  AfxPumpMessages();
  ASSERT_EQ(list.presses.size(), 1u);
  EXPECT_EQ(list.presses[0].message, static_cast<UINT>(WM_NCLBUTTONDOWN));
  EXPECT_EQ(list.presses[0].wParam, static_cast<WPARAM>(HTVSCROLL));
  CPoint screen(8, 3);
  wnd.ClientToScreen(&screen);
  EXPECT_EQ(list.presses[0].lParam, At(screen.x, screen.y));
  EXPECT_GE(screen.x, 110 + 284);
}

TEST_F(ItemTipTest, ShownOnlyUnderTheActiveWindowOrTopmost) {
  list.SetColumnWidth(1, 20);
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, "AfxWnd", "other", WS_POPUP | WS_VISIBLE, CRect(600, 100, 700, 200), nullptr, 0));
  ASSERT_EQ(CWnd::GetActiveWindow(), &other);
  EXPECT_EQ(Move(110, 25).nResult, ITEMTIP_SHOW);
  EXPECT_FALSE(tip.GetTipWnd().IsWindowVisible());
  list.ModifyStyleEx(0, WS_EX_TOPMOST);
  Move(110, 25);
  EXPECT_TRUE(tip.GetTipWnd().IsWindowVisible());
  list.ModifyStyleEx(WS_EX_TOPMOST, 0);
  tip.GetTipWnd().Hide();
  frame.SetActiveWindow();
  Move(110, 25);
  EXPECT_TRUE(tip.GetTipWnd().IsWindowVisible());
  other.DestroyWindow();
}

}  // namespace
