// The date field and its month pop-up with a fixed locale (US order, Monday
// first), a fixed today (Wednesday 15 January 2025) and the test's clock.
// Pop-up sessions run the real nested loop: the script is posted to the
// GUI loop before Pick and acts through the layer's input path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "mfc/standard/tests/griddriver.h"
#include "platform/win/locale.h"

namespace {

// Midnight, so subtracting the m_dt of two such dates gives a whole number of days, which IndexOf
// relies on.
COleDateTime D(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0); }
// The null status stands for "no date" as a value and for "no limit" when passed as a bound.
COleDateTime Null() {
  COleDateTime n;
  n.SetStatus(COleDateTime::null);
  return n;
}
CPoint Mid(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
// Turns the two non-valid statuses into words before formatting, so one string comparison can
// check a real date, a null date and an invalid one.
std::string Ymd(const COleDateTime& d) {
  if (d.GetStatus() == COleDateTime::null) return "null";
  if (d.GetStatus() == COleDateTime::invalid) return "invalid";
  return d.Format("%Y-%m-%d").str();
}

// One object plays the locale, the today source and the clock. It installs itself on construction
// and puts the previous three back on destruction, so a test cannot leak its fixed world into the
// next one. The public fields are read again on every call, which lets a test change the locale or
// advance the clock halfway through.
class FixedWorld final : public CLocaleServiceA, public CTodaySourceA, public CClockA {
 public:
  FixedWorld() {
    m_prevLocale = AfxSetLocaleService(this);
    m_prevToday = AfxSetTodaySource(this);
    m_prevClock = AfxSetClock(this);
  }
  ~FixedWorld() {
    AfxSetLocaleService(m_prevLocale);
    AfxSetTodaySource(m_prevToday);
    AfxSetClock(m_prevClock);
  }
  AfxLocaleFormats GetFormats() override {
    AfxLocaleFormats f;
    f.shortDate = shortDate;
    f.firstDayOfWeek = firstDay;
    return f;
  }
  COleDateTime Now() override { return today; }
  int32_t Ticks() override { return now; }

  CString shortDate = "%m/%d/%Y";
  // The locale counts from Monday as 0, while the calendar counts from Sunday as 0. This 0
  // therefore comes out of GetFirstDayOfWeek as 1.
  int firstDay = 0;
  // Carries a time of day on purpose: a picked "Today" is compared through Ymd, which looks at the
  // date part alone.
  COleDateTime today = COleDateTime(2025, 1, 15, 10, 30, 0);
  int32_t now = 1000;

 private:
  CLocaleServiceA* m_prevLocale;
  CTodaySourceA* m_prevToday;
  CClockA* m_prevClock;
};

class Calendar : public ::testing::Test {
 protected:
  // The host sits at the screen origin, so child positions within it are also screen positions;
  // PickingThroughTheField depends on that. The calendar is 140 by 20 pixels with ID 55. The extra
  // edit gives the focus somewhere to go when a test has to leave the field.
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(other_.Create("EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 200, 100, 220), &host_, 20));
    cal_ = std::make_unique<CExCalendar>();
    ASSERT_TRUE(cal_->Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 150, 30), &host_, 55));
  }
  // The calendar goes first, while its parent window still exists.
  void TearDown() override {
    cal_.reset();
    host_.DestroyWindow();
  }
  CExCalendarPopup& Popup() { return cal_->GetPopup(); }
  // One pick: the script runs inside the pop-up's loop; Escape follows it
  // (a session the script ended is over by then).
  BOOL Session(COleDateTime& date, COleDateTime lower, COleDateTime upper,
               const std::function<void(CExCalendarPopup&)>& script) {
    CExCalendarPopup& p = Popup();
    // Pick does not return until the session is over, so the script has to be queued beforehand.
    // It is captured by reference, which means the queued call must run before Session returns.
    AfxGetGuiLoop()->Post([&p, &script, this] {
      script(p);
      Key(cal_->GetEdit(), VK_ESCAPE);
    });
    // The result tells a pick (TRUE) from a cancel (FALSE). After a cancel the caller's date is
    // unchanged, so several tests pass the same variable to one session after another.
    return p.Pick(date, lower, upper, CRect(10, 10, 150, 30));
  }
  // The centre of day cell i.
  CPoint Cell(int i) {
    CRect r;
    Popup().GetDayRect(i, r);
    return Mid(r);
  }
  // Counts from the first day of the grid now shown, so it is meaningful while the pop-up shows
  // the intended month. With January 2025 and Monday first the grid starts on 30 December, and 13
  // January gives 14.
  int IndexOf(const COleDateTime& d) { return static_cast<int>(d.m_dt - Popup().GetFirstShownDate().m_dt); }

  // Declared first, so it is built before the windows and destroyed after them; the controls never
  // outlive the locale, today source and clock they were created under.
  FixedWorld world_;
  GridHost host_;
  CEdit other_;
  std::unique_ptr<CExCalendar> cal_;
};

TEST_F(Calendar, LayoutFromTheFont) {
  // Headless digits "0123456789": 60 x 13. Cells 60/5 + 60/20 = 15 by
  // 13 + 13/5 = 15; title " September 1997 " 96 + 2 x 16.
  CExCalendarPopup& p = Popup();
  EXPECT_EQ(p.GetCellSize(), CSize(15, 15));
  EXPECT_EQ(p.GetTitleWidth(), 128);
  // This comes to 141 by 154 pixels, the numbers PickingThroughTheField uses to check where the
  // pop-up is placed.
  EXPECT_EQ(p.GetWindowSize(), CSize(7 * 15 + 32 + 4, 150 + 4));
  CRect client;
  p.GetClientRect(&client);
  // Seven columns make 105 pixels and six weeks make 90. The grid is centred between the sides,
  // and the client width is read back here rather than derived from the border.
  EXPECT_EQ(p.GetGridRect(), CRect((client.Width() - 105) / 2, 32, (client.Width() - 105) / 2 + 105, 32 + 90));
  EXPECT_EQ(p.GetPrevRect(), CRect(0, 0, 16, 15));
  EXPECT_EQ(p.GetNextRect(), CRect(client.right - 16, 0, client.right, 15));
  // GetWindowRect answers in screen coordinates, while the expected rectangles are relative to the
  // pop-up's client area.
  auto placed = [&](UINT id) {
    CRect r;
    p.GetButton(id).GetWindowRect(&r);
    p.ScreenToClient(&r);
    return r;
  };
  const CRect& g = p.GetGridRect();
  // The title button fills the whole gap between the two 16-pixel arrows. The lower buttons are
  // three cells wide (45) and one cell high (15), starting 7 pixels below the grid and flush with
  // its sides.
  EXPECT_EQ(placed(102), CRect(16, 0, client.right - 16, 15));
  EXPECT_EQ(placed(100), CRect(g.left, g.bottom + 7, g.left + 45, g.bottom + 22));
  EXPECT_EQ(placed(101), CRect(g.right - 45, g.bottom + 7, g.right, g.bottom + 22));
  EXPECT_EQ(p.GetButton(100).GetWindowText(), "Today");
  EXPECT_EQ(p.GetButton(101).GetWindowText(), "None");
  // The window and its buttons exist and can be measured before any session; a session just shows
  // them.
  EXPECT_FALSE(p.IsWindowVisible());
}

TEST_F(Calendar, FirstDayOfWeekAndShownDays) {
  // Valid values run from 0 to 6. The two refused calls must leave the setting alone, so the
  // locale's day still applies below.
  EXPECT_FALSE(cal_->SetFirstDayOfWeek(7));
  EXPECT_FALSE(cal_->SetFirstDayOfWeek(-1));
  EXPECT_EQ(cal_->GetFirstDayOfWeek(), 1);  // the locale's Monday
  struct Case {
    int firstDay;  // 0 = Sunday
    COleDateTime month;
    const char* first;
    const char* last;
  } cases[] = {
      {1, D(2025, 9, 10), "2025-08-25", "2025-10-05"},  // starts on a Monday: a whole week before
      {1, D(2025, 7, 31), "2025-06-30", "2025-08-10"},  // starts on a Tuesday: one day before
      {0, D(2025, 6, 1), "2025-05-25", "2025-07-05"},   // Sunday first, starts on a Sunday
      {0, D(2025, 7, 1), "2025-06-29", "2025-08-09"},   // Sunday first, starts on a Tuesday
      {6, D(2026, 1, 1), "2025-12-27", "2026-02-06"},   // Saturday first, across the year end
  };
  // The grid always has 42 days and, in these cases, begins at least one day before the month.
  // September 2025 starts on a Monday, so a full week of August comes first: 25 to 31 August, 30
  // days of September and 5 of October make 42.
  for (const Case& c : cases) {
    ASSERT_TRUE(cal_->SetFirstDayOfWeek(c.firstDay));
    EXPECT_EQ(cal_->GetFirstDayOfWeek(), c.firstDay);
    // Session takes the date by reference because a pick writes to it; the table entry is const,
    // so a copy is passed.
    COleDateTime date = c.month;
    std::string first, last;
    Session(date, Null(), Null(), [&](CExCalendarPopup& p) {
      first = Ymd(p.GetFirstShownDate());
      last = Ymd(p.GetLastShownDate());
    });
    EXPECT_EQ(first, c.first) << Ymd(c.month);
    EXPECT_EQ(last, c.last) << Ymd(c.month);
  }
  // Sunday first: the day-name row begins with Sunday's letter.
  ASSERT_TRUE(cal_->SetFirstDayOfWeek(0));
  COleDateTime date = D(2025, 6, 1);
  std::vector<std::string> letters;
  Session(date, Null(), Null(), [&](CExCalendarPopup& p) {
    CRecordingDC dc;
    p.PaintTo(dc);
    auto texts = dc.Of("text");
    // The day names are painted before the day numbers, so the first seven texts are the name row.
    // The size check keeps a short recording from being read past its end; the comparison below
    // then fails instead.
    for (size_t i = 0; i < 7 && i < texts.size(); ++i) letters.push_back(texts[i].text);
  });
  EXPECT_EQ(letters, (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
}

// Stepping forward lands on the first day of the next month and stepping back on the last day of
// the previous one, whatever the starting day. 10 March 2024 therefore goes back to 29 February,
// the leap day. Leaving the years 100 to 9999 gives an invalid date rather than wrapping round.
TEST_F(Calendar, MonthStepsAndBounds) {
  struct Step {
    COleDateTime from;
    bool forward;
    const char* to;
  } steps[] = {
      {D(2025, 12, 15), true, "2026-01-01"},   {D(2025, 12, 31), true, "2026-01-01"},
      {D(2026, 1, 15), false, "2025-12-31"},   {D(2026, 1, 1), false, "2025-12-31"},
      {D(2024, 2, 10), true, "2024-03-01"},    {D(2024, 3, 10), false, "2024-02-29"},
      {D(9999, 12, 15), true, "invalid"},      {D(100, 1, 15), false, "invalid"},
  };
  for (const Step& s : steps) {
    COleDateTime r = s.forward ? CExCalendarPopup::IncMonth(s.from) : CExCalendarPopup::DecMonth(s.from);
    EXPECT_EQ(Ymd(r), s.to) << Ymd(s.from);
  }
  // Bounds 10 March to 20 May 2025 (Monday first): February's grid ends 9
  // March, June's begins 26 May.
  COleDateTime date = D(2025, 4, 1);
  std::vector<int> shown;
  Session(date, D(2025, 3, 10), D(2025, 5, 20), [&](CExCalendarPopup& p) {
    // What counts is whether the month's 42-day grid touches the bounds, not whether the month
    // itself does. February's grid stops one day short of 10 March, so this case sits exactly on
    // the edge.
    for (COleDateTime m : {D(2025, 2, 1), D(2025, 3, 1), D(2025, 5, 31), D(2025, 6, 1)}) shown.push_back(p.CanShowMonth(m));
  });
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 0}));
  shown.clear();
  Session(date, Null(), Null(), [&](CExCalendarPopup& p) {
    // Null bounds never exclude; January 100's grid would begin before year 100.
    for (COleDateTime m : {D(9999, 12, 1), D(100, 2, 1), D(100, 1, 1)}) shown.push_back(p.CanShowMonth(m));
  });
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 0}));
}

TEST_F(Calendar, RangesAndCurrentDate) {
  // A reversed range and an impossible day (30 February) are refused. A range open on one side and
  // one with equal ends are both accepted.
  EXPECT_FALSE(cal_->SetDateRange(D(2025, 5, 2), D(2025, 5, 1)));
  EXPECT_FALSE(cal_->SetDateRange(D(2025, 2, 30), Null()));
  EXPECT_TRUE(cal_->SetDateRange(Null(), D(2025, 5, 1)));
  EXPECT_TRUE(cal_->SetDateRange(D(2025, 5, 1), D(2025, 5, 1)));
  COleDateTime lo, hi;
  // Reads back the last accepted range, with both ends on 1 May.
  cal_->GetDateRange(lo, hi);
  EXPECT_EQ(Ymd(lo), "2025-05-01");
  EXPECT_EQ(Ymd(hi), "2025-05-01");
  // One day beyond either end is refused, while the bound itself is allowed. A null date passes in
  // spite of the range and shows as "None".
  EXPECT_FALSE(cal_->SetCurrentDate(D(2025, 5, 2)));
  EXPECT_FALSE(cal_->SetCurrentDate(D(2025, 4, 30)));
  EXPECT_FALSE(cal_->SetCurrentDate(D(2025, 2, 30)));
  EXPECT_TRUE(cal_->SetCurrentDate(D(2025, 5, 1)));
  EXPECT_TRUE(cal_->SetCurrentDate(Null()));
  EXPECT_EQ(cal_->GetEdit().GetWindowText(), "None");
  // Equal bounds leave no day to pick: the pop-up does not open.
  ASSERT_TRUE(cal_->SetCurrentDate(D(2025, 5, 1)));
  // x = 135 lies on the drop-down button, which covers 124 to 140 of the field's width.
  Press(*cal_, 135, 10);
  Release(*cal_, 135, 10);
  EXPECT_FALSE(Popup().IsWindowVisible());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  EXPECT_EQ(Ymd(cal_->GetCurrentDate()), "2025-05-01");
}

TEST_F(Calendar, TypedDatesAndTheDisplayForm) {
  // "form" is the locale's date order used to read what was typed, and "shown" is the field's text
  // once the focus has left. "date" is what GetCurrentDate then makes of that text. Typed 3.7.2025
  // is 3 July under %d.%m.%Y, and the wrong weekday in front of it is replaced by "Thursday".
  struct Case {
    const char* form;
    const char* format;
    COleDateTime lower;
    const char* typed;
    const char* date;
    const char* shown;
  } cases[] = {
      {"%m/%d/%Y", "", Null(), "Friday 3/7/2025", "2025-03-07", "Friday 03/07/2025"},
      {"%d.%m.%Y", "", Null(), "Montag 3.7.2025", "2025-07-03", "Thursday 03.07.2025"},
      // A format that does not read back in the user's order: the field's
      // date, re-read from its text, is then none.
      {"%m/%d/%Y", "%Y-%m-%d", Null(), "x 12/31/2026", "null", "2026-12-31"},
      {"%m/%d/%Y", "", Null(), "tomorrow", "null", "tomorrow"},
      {"%m/%d/%Y", "", Null(), "2/30/2025", "null", "2/30/2025"},
      {"%m/%d/%Y", "", D(2025, 3, 1), "1/5/2025", "2025-03-01", "Saturday 03/01/2025"},
      {"%m/%d/%Y", "%d %B", Null(), "1/5/2025 13:45", "null", "05 January"},
      {"%m/%d/%Y", "", Null(), "1/5/2025 13:45", "2025-01-05", "Sunday 01/05/2025 13:45:00"},
  };
  for (const Case& c : cases) {
    world_.shortDate = c.form;
    cal_->SetFormat(c.format);
    // A typed date below the lower bound is raised to it, whereas SetCurrentDate refuses one: 5
    // January with a bound of 1 March becomes 1 March.
    ASSERT_TRUE(cal_->SetDateRange(c.lower, Null()));
    // Focus given to the calendar is passed on to its inner edit, and the drop-down button shows
    // as long as it stays there.
    cal_->SetFocus();
    EXPECT_EQ(CWnd::GetFocus(), &cal_->GetEdit());
    EXPECT_TRUE(cal_->IsButtonShown());
    cal_->GetEdit().SetWindowText(c.typed);
    // Losing the focus is what makes the field read and rewrite its text, so the checks on text
    // and date have to come after this line.
    other_.SetFocus();
    EXPECT_FALSE(cal_->IsButtonShown());
    EXPECT_EQ(cal_->GetEdit().GetWindowText(), c.shown) << c.typed;
    EXPECT_EQ(Ymd(cal_->GetCurrentDate()), c.date) << c.typed;
  }
  // The edit's notifications reach the parent as the calendar's.
  host_.commands.clear();
  cal_->SetFocus();
  cal_->GetEdit().SetWindowText("1/1/2025");
  other_.SetFocus();
  std::vector<UINT> codes;
  for (auto [w, l] : host_.commands) {
    // The low word of wParam is the control ID and the high word the notification code. Filtering
    // on 55 drops the messages of the other edit, which has ID 20.
    if (LOWORD(w) != 55) continue;
    EXPECT_EQ(l, reinterpret_cast<LPARAM>(cal_->GetSafeHwnd()));
    codes.push_back(HIWORD(w));
  }
  // Focus, update, change and focus loss make at least four codes; the assertion also protects
  // front() and back() from an empty list.
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes.front(), EN_SETFOCUS);
  // The focus loss must be the last code, with no change notice after it, so a parent that reads
  // the date at that moment gets the final text.
  EXPECT_EQ(codes.back(), EN_KILLFOCUS);
  EXPECT_NE(std::find(codes.begin(), codes.end(), EN_CHANGE), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), EN_UPDATE), codes.end());
  // The drop-down button is painted while the field has the focus.
  cal_->SetFocus();
  CRecordingDC dc;
  cal_->PaintTo(dc);
  auto arrows = dc.Of("framecontrol");
  ASSERT_EQ(arrows.size(), 1u);
  // The button takes the rightmost 16 pixels of the 140-pixel field over its full height.
  EXPECT_EQ(arrows[0].rect, CRect(140 - 16, 0, 140, 20));
  EXPECT_EQ(arrows[0].format, DFCS_SCROLLDOWN);
}

TEST_F(Calendar, TodayButtonFollowsTheBounds) {
  COleDateTime date = Null();
  std::vector<int> enabled;
  std::string shown;
  auto probe = [&](CExCalendarPopup& p) {
    enabled.push_back(p.GetButton(100).IsWindowEnabled());
    shown = Ymd(p.GetShownMonth());
  };
  Session(date, Null(), Null(), probe);
  EXPECT_EQ(shown, "2025-01-15");  // no date: today's month
  // The bound is one day before today, so the pop-up opens on the bound and "Today" is disabled.
  // In the next session the lower bound equals today and the button is enabled again, which shows
  // that bounds are inclusive.
  Session(date, Null(), D(2025, 1, 14), probe);
  EXPECT_EQ(shown, "2025-01-14");  // today lowered to the upper bound
  Session(date, D(2025, 1, 15), Null(), probe);
  EXPECT_EQ(enabled, (std::vector<int>{1, 0, 1}));
  // A disabled "Today" does nothing; an enabled one picks today.
  CRect today;
  // Measured while the pop-up is hidden. The rectangle is made relative to the client area, so it
  // still fits wherever a later session places the window.
  Popup().GetButton(100).GetWindowRect(&today);
  Popup().ScreenToClient(&today);
  BOOL picked = Session(date, Null(), D(2025, 1, 14), [&](CExCalendarPopup& p) { Click(p, Mid(today).x, Mid(today).y); });
  EXPECT_FALSE(picked);
  EXPECT_TRUE(Session(date, Null(), Null(), [&](CExCalendarPopup& p) { Click(p, Mid(today).x, Mid(today).y); }));
  EXPECT_EQ(Ymd(date), "2025-01-15");
  // "None" gives a null date.
  CRect none;
  Popup().GetButton(101).GetWindowRect(&none);
  Popup().ScreenToClient(&none);
  EXPECT_TRUE(Session(date, Null(), Null(), [&](CExCalendarPopup& p) { Click(p, Mid(none).x, Mid(none).y); }));
  EXPECT_EQ(Ymd(date), "null");
  // Pressing "None" and leaving it before the release picks nothing.
  date = D(2025, 1, 20);
  EXPECT_FALSE(Session(date, Null(), Null(), [&](CExCalendarPopup& p) {
    Press(p, Mid(none).x, Mid(none).y);
    EXPECT_TRUE(p.GetButton(101).GetState() & BST_PUSHED);
    // With the mouse button still held, leaving "None" must release its pushed look. The point (1,
    // 40) is on no button: the top row ends at y = 15 and the lower buttons begin at 129.
    MoveTo(p, 1, 40, MK_LBUTTON);
    EXPECT_FALSE(p.GetButton(101).GetState() & BST_PUSHED);
    Release(p, 1, 40);
  }));
  EXPECT_EQ(Ymd(date), "2025-01-20");
}

TEST_F(Calendar, DraggingOverTheDays) {
  // Bounds 10 to 20 January 2025; the grid begins Monday 30 December.
  COleDateTime date = D(2025, 1, 12);
  std::string selected;
  bool stillOpen = false;
  BOOL picked = Session(date, D(2025, 1, 10), D(2025, 1, 20), [&](CExCalendarPopup& p) {
    // The selection follows the drag from the 13th to the 18th and stays there when the mouse
    // moves on to the 25th, which is out of bounds. A release over such a day neither picks nor
    // closes.
    Press(p, Cell(IndexOf(D(2025, 1, 13))).x, Cell(IndexOf(D(2025, 1, 13))).y);
    MoveTo(p, Cell(IndexOf(D(2025, 1, 18))).x, Cell(IndexOf(D(2025, 1, 18))).y, MK_LBUTTON);
    MoveTo(p, Cell(IndexOf(D(2025, 1, 25))).x, Cell(IndexOf(D(2025, 1, 25))).y, MK_LBUTTON);  // outside
    Release(p, Cell(IndexOf(D(2025, 1, 25))).x, Cell(IndexOf(D(2025, 1, 25))).y);
    // Handles whatever the release may have queued, so that a delayed close would show up before
    // the state is read.
    AfxPumpMessages();
    stillOpen = p.IsPicking() && p.IsWindowVisible();
    selected = Ymd(p.GetSelectedDate());
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(selected, "2025-01-18");
  EXPECT_FALSE(picked);  // the Escape after the script
  EXPECT_EQ(Ymd(date), "2025-01-12");
  EXPECT_TRUE(Session(date, D(2025, 1, 10), D(2025, 1, 20), [&](CExCalendarPopup& p) {
    Press(p, Cell(IndexOf(D(2025, 1, 13))).x, Cell(IndexOf(D(2025, 1, 13))).y);
    // Passing over a forbidden day does not spoil the drag. The day under the mouse at the release
    // decides, here the 16th.
    MoveTo(p, Cell(IndexOf(D(2025, 1, 25))).x, Cell(IndexOf(D(2025, 1, 25))).y, MK_LBUTTON);
    Release(p, Cell(IndexOf(D(2025, 1, 16))).x, Cell(IndexOf(D(2025, 1, 16))).y);
  }));
  EXPECT_EQ(Ymd(date), "2025-01-16");
  // A press on a day outside the bounds selects nothing.
  EXPECT_FALSE(Session(date, D(2025, 1, 10), D(2025, 1, 20), [&](CExCalendarPopup& p) {
    Click(p, Cell(IndexOf(D(2025, 1, 5))).x, Cell(IndexOf(D(2025, 1, 5))).y);
    selected = Ymd(p.GetSelectedDate());
  }));
  // Still the 16th, the date this session was opened with after the previous pick.
  EXPECT_EQ(selected, "2025-01-16");
}

// Timers fire when AfxRunDueTimers is called and the test clock has moved far enough, so the
// 200-tick repeat can be checked to the tick: nothing at 199, a step at 200. From January the held
// arrow gives February, February, March, April and again April, where the upper bound stops it.
TEST_F(Calendar, HeldArrowsRepeat) {
  COleDateTime date = D(2025, 1, 15);
  std::vector<std::string> months;
  Session(date, Null(), D(2025, 4, 10), [&](CExCalendarPopup& p) {
    auto month = [&] { months.push_back(p.GetShownMonth().Format("%Y-%m").str()); };
    CPoint next = Mid(p.GetNextRect());
    Press(p, next.x, next.y);
    month();  // one month at once
    world_.now += 199;
    AfxRunDueTimers();
    month();  // not yet
    world_.now += 1;
    AfxRunDueTimers();
    month();
    world_.now += 200;
    AfxRunDueTimers();
    month();  // April: May's grid would begin after 10 April
    world_.now += 200;
    AfxRunDueTimers();
    month();
    Release(p, next.x, next.y);
    // Back twice, then off the arrow: the repeat stops.
    CPoint prev = Mid(p.GetPrevRect());
    // The press itself goes back from April to March and the first repeat goes on to February.
    Press(p, prev.x, prev.y);
    world_.now += 200;
    AfxRunDueTimers();
    month();
    // Once the mouse has left the arrow, twice the repeat time passes without another step.
    MoveTo(p, prev.x + 40, prev.y + 40, MK_LBUTTON);
    world_.now += 400;
    AfxRunDueTimers();
    month();
    Release(p, prev.x + 40, prev.y + 40);
  });
  EXPECT_EQ(months, (std::vector<std::string>{"2025-02", "2025-02", "2025-03", "2025-04", "2025-04", "2025-02", "2025-02"}));
}

TEST_F(Calendar, CancellingLeavesTheDate) {
  struct Case {
    const char* name;
    std::function<void(CExCalendarPopup&, GridHost&, CEdit&)> act;
  } cases[] = {
      {"press outside", [](CExCalendarPopup&, GridHost& host, CEdit&) { Press(host, 300, 250); }},
      {"right button", [](CExCalendarPopup& p, GridHost&, CEdit&) {
         // The point is inside the pop-up: a right press cancels even there.
         CWnd::AfxDispatchInput(&p, WM_RBUTTONDOWN, MK_RBUTTON, At(50, 50));
       }},
      {"Escape", [](CExCalendarPopup&, GridHost&, CEdit& edit) { Key(edit, VK_ESCAPE); }},
      {"lost capture", [](CExCalendarPopup&, GridHost&, CEdit&) { ReleaseCapture(); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cal_->SetCurrentDate(D(2025, 1, 20)));
    cal_->SetFocus();
    // Captures the loop's case by reference. That holds because the press below runs the session
    // to its end before the loop moves on.
    AfxGetGuiLoop()->Post([&] {
      // Other keys are dropped while the pop-up runs.
      Key(cal_->GetEdit(), 'A');
      Char(cal_->GetEdit(), 'a');
      // Proves that the two ignored keys did not end the session, so the action that follows is
      // what does.
      EXPECT_TRUE(Popup().IsPicking()) << c.name;
      c.act(Popup(), host_, cal_->GetEdit());
      // The safety net; the session already ended.
      Key(cal_->GetEdit(), VK_ESCAPE);
    });
    // Opens the pop-up from the drop-down button and comes back after the session has closed. The
    // release then completes the click, and neither may leave the capture set.
    Press(*cal_, 135, 10);
    Release(*cal_, 135, 10);
    EXPECT_FALSE(Popup().IsWindowVisible()) << c.name;
    EXPECT_EQ(CWnd::GetCapture(), nullptr) << c.name;
    EXPECT_EQ(cal_->GetEdit().GetWindowText(), "Monday 01/20/2025") << c.name;  // no "a" typed
    EXPECT_EQ(CWnd::GetFocus(), &cal_->GetEdit()) << c.name;
  }
}

TEST_F(Calendar, PickingThroughTheField) {
  ASSERT_TRUE(cal_->SetCurrentDate(D(2025, 1, 20)));
  CRect placed;
  AfxGetGuiLoop()->Post([&] {
    // Taken inside the session, because the placement is decided when the pop-up opens.
    Popup().GetWindowRect(&placed);
    Click(Popup(), Cell(IndexOf(D(2025, 1, 31))).x, Cell(IndexOf(D(2025, 1, 31))).y);
  });
  Press(*cal_, 135, 10);
  Release(*cal_, 135, 10);
  // Right edges aligned, below the field.
  EXPECT_EQ(placed, CRect(150 - 141, 30, 150, 30 + 154));
  EXPECT_EQ(cal_->GetEdit().GetWindowText(), "Friday 01/31/2025");
  EXPECT_EQ(Ymd(cal_->GetCurrentDate()), "2025-01-31");
  // Without room below the screen's bottom it opens above the field.
  cal_->MoveWindow(CRect(300, 700, 400, 720));
  AfxGetGuiLoop()->Post([&] {
    Popup().GetWindowRect(&placed);
    Key(cal_->GetEdit(), VK_ESCAPE);
  });
  Press(*cal_, 95, 10);
  Release(*cal_, 95, 10);
  // The pop-up would need to reach 720 + 154 = 874 below the field. It ends at the field's top
  // instead and runs from 546 to 700.
  EXPECT_EQ(placed, CRect(400 - 141, 700 - 154, 400, 700));
}

TEST_F(Calendar, PaintingTheMonth) {
  // January 2025, Monday first: 30 and 31 December, the 31 days, 1 to 9
  // February. Selected the 20th, today the 15th.
  COleDateTime date = D(2025, 1, 20);
  std::vector<CRecordingDC::Call> texts, fills, lines, frames;
  std::string title;
  Session(date, Null(), Null(), [&](CExCalendarPopup& p) {
    CRecordingDC dc;
    p.PaintTo(dc);
    texts = dc.Of("text"), fills = dc.Of("fill"), lines = dc.Of("lineto"), frames = dc.Of("framecontrol");
    title = p.GetButton(102).GetWindowText().str();
  });
  EXPECT_EQ(title, "January 2025");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].format, DFCS_SCROLLLEFT);
  EXPECT_EQ(frames[1].format, DFCS_SCROLLRIGHT);
  // Seven day names come first, then one text for each of the 42 cells, so day cell i is text 7 +
  // i.
  ASSERT_EQ(texts.size(), 7u + 42u);
  EXPECT_EQ(texts[0].text, "M");
  EXPECT_EQ(texts[6].text, "S");
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  struct Day {
    int index;
    const char* text;
    COLORREF colour;
  } days[] = {{0, "30", shadow},
              {2, "1", RGB(0, 0, 0)},
              {21, "20", GetSysColor(COLOR_HIGHLIGHTTEXT)},
              {32, "31", RGB(0, 0, 0)},
              {33, "1", shadow},
              {41, "9", shadow}};
  for (const Day& d : days) {
    const auto& t = texts[7 + d.index];
    EXPECT_EQ(t.text, d.text) << d.index;
    EXPECT_EQ(t.colour, d.colour) << d.index;
    EXPECT_EQ(t.format, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    CRect r;
    Popup().GetDayRect(d.index, r);
    EXPECT_EQ(t.rect, r) << d.index;
  }
  CRect sel, today;
  Popup().GetDayRect(21, sel);
  Popup().GetDayRect(16, today);
  // The selection fill and today's frame are drawn one pixel to the right of the cell rectangle
  // that the text uses. Cell 21 is the 20th and cell 16 the 15th.
  sel.OffsetRect(1, 0), today.OffsetRect(1, 0);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, sel);
  EXPECT_EQ(fills[0].colour, GetSysColor(COLOR_HIGHLIGHT));
  // Two black lines over and under the grid, then today's red frame.
  const CRect& g = Popup().GetGridRect();
  // Two lines border the grid and four more form the frame around today.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rect, CRect(g.left, g.top - 1, g.right, g.top - 1));
  // A recorded line keeps its start point in left and top and its end point in right and bottom,
  // so this one was drawn from right to left.
  EXPECT_EQ(lines[1].rect, CRect(g.right, g.bottom, g.left, g.bottom));
  EXPECT_EQ(lines[0].colour, RGB(0, 0, 0));
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(lines[i].colour, RGB(192, 0, 0));
  EXPECT_EQ(lines[2].rect, CRect(today.left, today.top, today.right - 1, today.top));
}

}  // namespace
