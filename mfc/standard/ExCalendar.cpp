/*
 * Implements a date field, an edit control whose drop-down strip appears while it has the focus,
 * together with the month calendar the strip opens. A press on the strip reads the date from the
 * edit text, clamps it to the allowed range and hands it to the pop-up's Pick, which waits in a
 * nested loop under mouse capture until a day, Today or None is chosen or the choice is cancelled.
 * Only a completed choice is written back to the edit. While the edit control exists, its text is
 * the source of the date and m_dtCurrent is refreshed from it. Weekday and month names are shared
 * by all calendars and live as long as at least one calendar does.
 */
#include "mfc/standard/ExCalendar.h"

#include <algorithm>

#include "platform/win/locale.h"

namespace {

constexpr UINT kEndPick = WM_USER + 10;
// The edit is a child of the field and the Today button a child of the pop-up, so their equal ids
// never meet in one parent.
constexpr UINT kEditId = 100;
constexpr UINT kTodayId = 100, kNoneId = 101, kTitleId = 102;
constexpr UINT kRepeatTimer = 0;
constexpr UINT kRepeatMs = 200;

// 0 = Monday ... 6 = Sunday.
int MondayBased(const COleDateTime& d) { return (d.GetDayOfWeek() + 5) % 7; }

// Drops the time so that dates compare equal to the grid's cells, which all lie at midnight. A
// null or invalid date passes through with its status intact.
COleDateTime WholeDay(const COleDateTime& d) {
  if (d.GetStatus() != COleDateTime::valid) return d;
  return COleDateTime(d.GetYear(), d.GetMonth(), d.GetDay(), 0, 0, 0);
}

// Null stands for the deliberate choice of no date, while the grid functions use the invalid
// status to say that there is no such day.
COleDateTime NullDate() {
  COleDateTime d;
  d.SetStatus(COleDateTime::null);
  return d;
}

// The first character of a UTF-8 text.
CString FirstLetter(const CString& s) {
  // Counts in the continuation bytes (10xxxxxx) after the first byte, so a two-byte letter gives n
  // = 2 and is not cut in half. An empty text stays empty.
  int n = 1;
  while (n < s.GetLength() && (static_cast<unsigned char>(s.GetAt(n)) & 0xC0) == 0x80) ++n;
  return s.Left(n);
}

// Monday-based like MondayBased; a value outside 0 to 6 falls back to Monday.
int LocaleFirstDay() {
  int f = AfxGetLocaleFormats().firstDayOfWeek;
  return f >= 0 && f <= 6 ? f : 0;
}

struct PopupColours {
  COLORREF shadow, highlight, highlightText;
};
// The system colours are read at the first call and kept from then on.
const PopupColours& Colours() {
  static const PopupColours c{GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_HIGHLIGHT),
                              GetSysColor(COLOR_HIGHLIGHTTEXT)};
  return c;
}

}  // namespace

// ---------------------------------------------------------------- pop-up

BEGIN_MESSAGE_MAP(CExCalendarPopup, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
  ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
  ON_MESSAGE(kEndPick, OnEndPick)
END_MESSAGE_MAP()

CExCalendarPopup::~CExCalendarPopup() {
  // Destroying the window here, while the object is still a CExCalendarPopup, lets its own
  // PostNcDestroy run; from the base destructor that override would no longer be reached.
  if (m_hWnd != nullptr) DestroyWindow();
}

void CExCalendarPopup::PostNcDestroy() { m_font.DeleteObject(); }

// The order matters: the font decides the cell and title sizes, these decide the window size, and
// SetButtons places the controls in the resulting client area. The 10 by 10 rectangle is only a
// placeholder. If a button cannot be made, the window is destroyed again, and Pick then refuses to
// run.
BOOL CExCalendarPopup::Create(CExCalendar* calendar) {
  static const char* const className = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, nullptr, nullptr);
  if (!CreateEx(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME,
                className, "", WS_POPUP | WS_BORDER, CRect(0, 0, 10, 10), nullptr, 0))
    return FALSE;
  LOGFONT lf;
  // The pop-up builds a font of its own from the description, so it does not depend on the
  // lifetime of the calendar's font object. Without one, the measuring and painting code uses the
  // DC's default font.
  if (calendar != nullptr && calendar->GetFont() != nullptr && calendar->GetFont()->GetLogFont(&lf) != 0)
    m_font.CreateFontIndirect(&lf);
  CalcCellSize();
  CalcBarWidth();
  CalcWindowSize();
  SetWindowPos(nullptr, 0, 0, m_nWndWidth, m_nWndHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
  if (!m_btnToday.Create("BUTTON", "Today", style, CRect(), this, kTodayId) ||
      !m_btnNone.Create("BUTTON", "None", style, CRect(), this, kNoneId) ||
      !m_btnTitle.Create("BUTTON", "", style, CRect(), this, kTitleId)) {
    DestroyWindow();
    return FALSE;
  }
  SetButtons();
  CFont* font = m_font.GetSafeHandle() != nullptr ? &m_font : nullptr;
  if (font != nullptr) {
    SetFont(font, FALSE);
    m_btnToday.SetFont(font, FALSE), m_btnNone.SetFont(font, FALSE), m_btnTitle.SetFont(font, FALSE);
  }
  return TRUE;
}

// A cell is two average digits plus half a digit wide, and a text line plus a fifth high. If the
// ten digits measure 70 by 15, the cell is 14 + 3 = 17 wide and 15 + 3 = 18 high.
void CExCalendarPopup::CalcCellSize() {
  CClientDC dc(this);
  if (m_font.GetSafeHandle() != nullptr) dc.SelectObject(&m_font);
  CSize digits = dc.GetTextExtent("0123456789");
  m_nCellHeight = digits.cy + digits.cy / 5;
  m_nCellWidth = digits.cx / 5 + digits.cx / 20;
}

// Measures the widest month name in pixels, not characters, and adds room for a four-digit year
// and the two arrows, so the title fits whichever month is shown.
void CExCalendarPopup::CalcBarWidth() {
  CClientDC dc(this);
  if (m_font.GetSafeHandle() != nullptr) dc.SelectObject(&m_font);
  int widest = 0;
  CString widestName;
  for (int i = 0; i < CExCalendar::ms_straMonthNames.GetSize(); ++i) {
    int w = dc.GetTextExtent(CExCalendar::ms_straMonthNames[i]).cx;
    if (w > widest) widest = w, widestName = CExCalendar::ms_straMonthNames[i];
  }
  CString title;
  title.Format(" %s 1997 ", widestName.GetString());
  m_nTitleWidth = dc.GetTextExtent(title).cx + 2 * GetSystemMetrics(SM_CXHSCROLL);
}

// Ten cell heights cover the title, the weekday letters, six weeks, a gap of half a cell and the
// bottom buttons.
void CExCalendarPopup::CalcWindowSize() {
  m_nWndWidth = std::max(7 * m_nCellWidth + 2 * GetSystemMetrics(SM_CXHSCROLL), m_nTitleWidth) +
                2 * GetSystemMetrics(SM_CXEDGE);
  m_nWndHeight = 10 * m_nCellHeight + 2 * GetSystemMetrics(SM_CYEDGE);
}

// Needs the window at its final size, since the arrows and the centring come from the client area.
// With cells 18 high, the grid runs from 38 to 146 and the Today and None buttons from 155 to 173.
void CExCalendarPopup::SetButtons() {
  CRect client;
  GetClientRect(&client);
  const int cw = m_nCellWidth, ch = m_nCellHeight, bar = GetSystemMetrics(SM_CXHSCROLL);
  m_rcGrid.left = (client.Width() - 7 * cw) / 2;
  m_rcGrid.top = 2 * ch + 2;
  m_rcGrid.right = m_rcGrid.left + 7 * cw;
  m_rcGrid.bottom = m_rcGrid.top + 6 * ch;
  m_rcPrev = CRect(client.left, client.top, client.left + bar, client.top + ch);
  m_rcNext = CRect(client.right - bar, client.top, client.right, client.top + ch);
  int y = m_rcGrid.bottom + ch / 2;
  if (m_btnTitle.GetSafeHwnd() != nullptr) m_btnTitle.MoveWindow(CRect(m_rcPrev.right, client.top, m_rcNext.left, ch), FALSE);
  if (m_btnToday.GetSafeHwnd() != nullptr) m_btnToday.MoveWindow(CRect(m_rcGrid.left, y, m_rcGrid.left + 3 * cw, y + ch), FALSE);
  if (m_btnNone.GetSafeHwnd() != nullptr) m_btnNone.MoveWindow(CRect(m_rcGrid.right - 3 * cw, y, m_rcGrid.right, y + ch), FALSE);
}

namespace {
// Finds the day in the grid's top left cell, one to seven days before the 1st. With weeks from
// Sunday (6) and the 1st on a Thursday (3), b = (3 - 6 + 7) % 7 = 4, so the grid starts four days
// earlier. When the 1st falls on the first weekday, b is 0 and a whole week of the previous month
// is shown instead. At most 7 + 31 = 38 of the 42 cells are then needed, so the month always fits.
COleDateTime FirstShownOf(const COleDateTime& month, int firstDay) {
  COleDateTime first(month.GetYear(), month.GetMonth(), 1, 0, 0, 0);
  if (month.GetStatus() != COleDateTime::valid || first.GetStatus() != COleDateTime::valid) {
    COleDateTime bad;
    bad.SetStatus(COleDateTime::invalid);
    return bad;
  }
  int b = (MondayBased(first) - firstDay + 7) % 7;
  return first - (b == 0 ? 7 : b);
}
}  // namespace

COleDateTime CExCalendarPopup::GetFirstShownDate() const { return FirstShownOf(m_dtShown, m_nFirstDayOfWeek); }

COleDateTime CExCalendarPopup::GetLastShownDate() const { return GetFirstShownDate() + 41; }

// Steps by days until the month number changes, so it lands on the 1st of the next month: 15 March
// gives 1 April. At the end of the date range the loop stops on a date that is not valid, which
// CanShowMonth rejects.
COleDateTime CExCalendarPopup::IncMonth(COleDateTime date) {
  int month = date.GetMonth();
  do date += 1;
  while (date.GetStatus() == COleDateTime::valid && date.GetMonth() == month);
  return date;
}

// The mirror of IncMonth, but it lands on the last day of the previous month: 15 March gives the
// end of February.
COleDateTime CExCalendarPopup::DecMonth(COleDateTime date) {
  int month = date.GetMonth();
  do date -= 1;
  while (date.GetStatus() == COleDateTime::valid && date.GetMonth() == month);
  return date;
}

// Asks whether the 42 days of the grid touch the allowed range, not whether the month itself does.
BOOL CExCalendarPopup::CanShowMonth(COleDateTime candidate) const {
  COleDateTime first = FirstShownOf(candidate, m_nFirstDayOfWeek);
  if (first.GetStatus() != COleDateTime::valid) return FALSE;
  COleDateTime last = first + 41;
  if (first > m_dtUpper) return FALSE;
  // For December 9999 the last cell lies past the largest date and is not valid; that must not
  // count as lying before the lower bound.
  if (last.GetStatus() == COleDateTime::valid && last < m_dtLower) return FALSE;
  return TRUE;
}

// Does not check index, so a value outside 0 to 41 yields a rectangle outside the grid; callers
// have to test it. Index 9 is column 2 of row 1.
void CExCalendarPopup::GetDayRect(int index, CRect& rect) const {
  int col = index % 7, row = index / 7;
  rect.left = m_rcGrid.left + col * m_nCellWidth;
  rect.top = m_rcGrid.top + row * m_nCellHeight;
  rect.right = rect.left + m_nCellWidth;
  rect.bottom = rect.top + m_nCellHeight;
}

// Answers an invalid date for a point off the grid and for a day outside the allowed range, so
// callers need to test only the status. With cells 17 by 18, a point 40 right and 20 down of the
// grid's corner gives 20 / 18 * 7 + 40 / 17 = 7 + 2 = index 9.
COleDateTime CExCalendarPopup::GridHitTest(CPoint point) const {
  COleDateTime none;
  none.SetStatus(COleDateTime::invalid);
  if (point.x < m_rcGrid.left || point.x >= m_rcGrid.right || point.y < m_rcGrid.top || point.y >= m_rcGrid.bottom ||
      m_nCellWidth <= 0 || m_nCellHeight <= 0)
    return none;
  int index = (point.y - m_rcGrid.top) / m_nCellHeight * 7 + (point.x - m_rcGrid.left) / m_nCellWidth;
  COleDateTime day = GetFirstShownDate() + index;
  if (day.GetStatus() != COleDateTime::valid || day < m_dtLower || day > m_dtUpper) return none;
  return day;
}

// The codes double as the direction kept in m_nAutoRepeat: 1 is back, 2 is forward.
int CExCalendarPopup::HitTestNavigation(CPoint point) const {
  if (m_rcPrev.PtInRect(point)) return 1;
  if (m_rcNext.PtInRect(point)) return 2;
  return 0;
}

namespace {
bool Over(CButton& b, CPoint point) {
  if (b.GetSafeHwnd() == nullptr) return false;
  CRect r;
  b.GetWindowRect(&r);
  b.GetParent()->ScreenToClient(&r);
  return r.PtInRect(point) != FALSE;
}
}  // namespace

// During a pick the pop-up holds the capture, so the buttons get no mouse input of their own and
// are hit-tested by hand. A disabled Today button has to be ruled out here for the same reason.
BOOL CExCalendarPopup::ButtonTodayHit(CPoint point) const {
  auto& b = const_cast<CButton&>(m_btnToday);
  return b.GetSafeHwnd() != nullptr && b.IsWindowEnabled() && Over(b, point);
}

BOOL CExCalendarPopup::ButtonNoneHit(CPoint point) const { return Over(const_cast<CButton&>(m_btnNone), point); }

// Repaints just the two affected cells. The new date comes from GridHitTest and so lies in the
// grid; the old one may belong to a month no longer shown, hence its index test.
void CExCalendarPopup::InvalidateSelChange(COleDateTime oldDate, COleDateTime newDate) {
  if (oldDate == newDate) return;
  COleDateTime first = GetFirstShownDate();
  auto cell = [&](const COleDateTime& d) {
    int index = static_cast<int>(WholeDay(d).m_dt - first.m_dt);
    CRect r;
    GetDayRect(index, r);
    // Matches the one-pixel shift of the highlight in Paint; without it the highlight's right edge
    // would stay behind.
    r.OffsetRect(1, 0);
    return std::pair<int, CRect>(index, r);
  };
  if (newDate.GetStatus() == COleDateTime::valid) {
    CRect r = cell(newDate).second;
    InvalidateRect(&r, TRUE);
  }
  if (oldDate.GetStatus() == COleDateTime::valid) {
    auto [index, r] = cell(oldDate);
    if (index >= 0 && index < 42) InvalidateRect(&r, TRUE);
  }
}

// Moves one month at once on the press, then starts the timer that repeats the move while the
// button is held. A refused month starts no timer.
void CExCalendarPopup::DoNavigationCheck(CPoint point) {
  int hit = HitTestNavigation(point);
  if (hit == 0) return;
  COleDateTime candidate = hit == 1 ? DecMonth(m_dtShown) : IncMonth(m_dtShown);
  if (!CanShowMonth(candidate)) {
    Invalidate();
    return;
  }
  m_dtShown = candidate;
  CRect client;
  GetClientRect(&client);
  // Ends at the grid's bottom, as the Today and None buttons look the same for every month.
  CRect area(client.left, client.top, client.right, m_rcGrid.bottom);
  InvalidateRect(&area, TRUE);
  m_nAutoRepeat = hit;
  SetTimer(kRepeatTimer, kRepeatMs);
}

void CExCalendarPopup::OnTimer(UINT_PTR id) {
  // A tick that arrives after the repeat was stopped finds m_nAutoRepeat at 0 and must not move
  // the month.
  if (id != kRepeatTimer || m_nAutoRepeat == 0) return;
  COleDateTime candidate = m_nAutoRepeat == 1 ? DecMonth(m_dtShown) : IncMonth(m_dtShown);
  if (!CanShowMonth(candidate)) {
    KillTimer(kRepeatTimer);
    m_nAutoRepeat = 0;
    return;
  }
  m_dtShown = candidate;
  CRect client;
  GetClientRect(&client);
  CRect area(client.left, client.top, client.right, m_rcGrid.bottom);
  InvalidateRect(&area, TRUE);
}

// The end message names its session: one posted after an earlier session
// had already ended (a release, then Escape) must not end the next one.
void CExCalendarPopup::End(int picked) {
  // Before calling this with 1, m_dtPicked must hold the choice, because Pick copies it out once
  // the message has been handled.
  PostMessage(kEndPick, static_cast<WPARAM>(picked), static_cast<LPARAM>(m_nSession));
}

LRESULT CExCalendarPopup::OnEndPick(WPARAM wParam, LPARAM lParam) {
  // The first ending of a session wins and later ones are dropped. A message posted in session 4
  // that arrives during session 5 changes nothing.
  if (m_bRunning && !m_bEnded && lParam == static_cast<LPARAM>(m_nSession))
    m_bEnded = TRUE, m_nResult = static_cast<int>(wParam);
  return 0;
}

// Losing the capture to another window cancels the pick, since clicks outside would no longer be
// seen.
LRESULT CExCalendarPopup::OnCaptureChanged(WPARAM, LPARAM) {
  if (m_bRunning && !m_bEnded) m_bEnded = TRUE, m_nResult = 0;
  return 0;
}

// Under capture, presses outside the pop-up arrive here too and cancel it. The test uses the whole
// window in screen coordinates, so a press on the frame does not count as outside. m_nMouseMode
// records where the press began: 1 Today, 2 None, 3 the grid; it stays 0 for the arrows.
void CExCalendarPopup::OnLButtonDown(UINT, CPoint point) {
  CRect window;
  GetWindowRect(&window);
  CPoint screen = point;
  ClientToScreen(&screen);
  if (!window.PtInRect(screen)) {
    End(0);
    return;
  }
  COleDateTime day = GridHitTest(point);
  if (day.GetStatus() == COleDateTime::valid) {
    m_nMouseMode = 3;
    m_dtPicked = day;
    // The status is tested as well because comparing with a null or invalid date does not tell
    // whether anything was selected.
    if (day != m_dtSelected || m_dtSelected.GetStatus() != COleDateTime::valid) {
      InvalidateSelChange(m_dtSelected, day);
      m_dtSelected = day;
    }
  } else if (ButtonTodayHit(point)) {
    m_dtPicked = m_dtToday;
    m_nMouseMode = 1;
    m_btnToday.SetState(TRUE);
  } else if (ButtonNoneHit(point)) {
    m_dtPicked = NullDate();
    m_nMouseMode = 2;
    m_btnNone.SetState(TRUE);
  } else {
    DoNavigationCheck(point);
  }
}

void CExCalendarPopup::OnMouseMove(UINT, CPoint point) {
  // Leaving the arrow ends the repeat; returning to it does not resume it without a new press.
  if (m_nAutoRepeat != 0 && HitTestNavigation(point) != m_nAutoRepeat) {
    KillTimer(kRepeatTimer);
    m_nAutoRepeat = 0;
  }
  if (m_nMouseMode == 1) m_btnToday.SetState(ButtonTodayHit(point));
  else if (m_nMouseMode == 2) m_btnNone.SetState(ButtonNoneHit(point));
  else if (m_nMouseMode == 3) {
    // Dragging moves the selection along. Off the grid or over a day out of range, the last good
    // day stays highlighted.
    COleDateTime day = GridHitTest(point);
    if (day.GetStatus() == COleDateTime::valid) {
      m_dtPicked = day;
      if (day != m_dtSelected || m_dtSelected.GetStatus() != COleDateTime::valid) {
        InvalidateSelChange(m_dtSelected, day);
        m_dtSelected = day;
      }
    }
  }
}

void CExCalendarPopup::OnLButtonUp(UINT, CPoint point) {
  if (m_nAutoRepeat != 0) {
    KillTimer(kRepeatTimer);
    m_nAutoRepeat = 0;
  }
  // A choice needs the press and the release on the same kind of target; otherwise the pop-up
  // stays open. The field opens the pop-up on the button press, so the release of that same click
  // arrives with mode 0 and is ignored.
  int mode = m_nMouseMode;
  m_nMouseMode = 0;
  if (mode == 1) {
    m_btnToday.SetState(FALSE);
    if (ButtonTodayHit(point)) {
      m_dtPicked = m_dtToday;
      End(1);
    }
  } else if (mode == 2) {
    m_btnNone.SetState(FALSE);
    if (ButtonNoneHit(point)) {
      m_dtPicked = NullDate();
      End(1);
    }
  } else if (mode == 3) {
    COleDateTime day = GridHitTest(point);
    if (day.GetStatus() == COleDateTime::valid) {
      m_dtPicked = day;
      End(1);
    }
  }
}

// Runs the choice to its end before returning. TRUE means date was replaced, possibly by a null
// date for None; on FALSE it is untouched. It refuses to run without a window, inside another
// pick, or when two valid bounds are not in strictly rising order.
BOOL CExCalendarPopup::Pick(COleDateTime& date, COleDateTime lower, COleDateTime upper, CRect rcField) {
  if (m_hWnd == nullptr || m_bRunning) return FALSE;
  if (lower.GetStatus() == COleDateTime::valid && upper.GetStatus() == COleDateTime::valid && !(lower < upper))
    return FALSE;
  m_dtToday = WholeDay(COleDateTime::GetCurrentTime());
  // Cutting the bounds to whole days keeps both end days selectable: an upper bound of 18:00 on
  // the 5th still admits the 5th.
  m_dtLower = WholeDay(lower);
  m_dtUpper = WholeDay(upper);
  m_dtSelected = WholeDay(date);
  m_dtPicked = m_dtSelected;
  m_btnToday.EnableWindow(!(m_dtToday < m_dtLower) && !(m_dtToday > m_dtUpper));
  if (m_dtSelected.GetStatus() == COleDateTime::valid) {
    m_dtShown = m_dtSelected;
  } else {
    // Without a valid date the calendar opens at today, moved to the nearer bound when today lies
    // outside the range.
    m_dtShown = m_dtToday;
    if (m_dtShown < m_dtLower) m_dtShown = m_dtLower;
    else if (m_dtShown > m_dtUpper) m_dtShown = m_dtUpper;
  }
  // Lines up the right edges but never starts left of the screen: a field ending at 100 with a
  // pop-up 157 wide gives x = 0. It opens below the field, or above it when it would pass the
  // screen's bottom.
  int x = std::max(0, static_cast<int>(rcField.right) - m_nWndWidth);
  int y = rcField.bottom;
  if (y + m_nWndHeight > GetSystemMetrics(SM_CYSCREEN)) y = rcField.top - m_nWndHeight;
  SetWindowPos(nullptr, x, y, m_nWndWidth, m_nWndHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  SetButtons();
  m_nMouseMode = 0;
  m_nAutoRepeat = 0;
  m_bEnded = FALSE;
  m_nResult = 0;
  // A new number before the wait makes end messages left over from earlier sessions recognisable.
  ++m_nSession;
  // Shown without activation, so the keyboard focus stays where it was; the filter below therefore
  // has to deal with the keys.
  ShowWindow(SW_SHOWNA);
  SetCapture();
  m_bRunning = TRUE;
  // Lets the wait notice that the window was destroyed meanwhile. The object itself must outlive
  // the wait, as its members are read afterwards.
  HWND self = m_hWnd;
  // While the pop-up has the capture, key messages are claimed here so that they do not reach the
  // edit; Escape and a right press cancel. Mouse moves and left clicks pass on to the handlers.
  // The earlier filter is put back after the loop.
  AfxInputFilter previous = AfxSetInputFilter([this](CWnd*, UINT message, WPARAM wParam, LPARAM) {
    if (GetCapture() != this) return false;
    switch (message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (wParam == VK_ESCAPE) End(0);
        return true;
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_CHAR: return true;
      case WM_RBUTTONDOWN: End(0); return true;
      default: return false;
    }
  });
  AfxGetGuiLoop()->RunUntil([this, self] { return m_bEnded || m_hWnd != self; });
  AfxSetInputFilter(std::move(previous));
  // Must come before ReleaseCapture: OnCaptureChanged would otherwise be free to treat the release
  // as a cancel and reset m_nResult.
  m_bRunning = FALSE;
  if (m_hWnd != self) return FALSE;
  KillTimer(kRepeatTimer);
  m_nAutoRepeat = 0;
  if (GetCapture() == this) ReleaseCapture();
  ShowWindow(SW_HIDE);
  if (m_nResult == 1) date = m_dtPicked;
  return m_nResult == 1;
}

void CExCalendarPopup::OnPaint() { Paint(GetPaintDC()); }

void CExCalendarPopup::Paint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  CRect clip;
  // The layer paints whole windows; a DC without a clip box paints all.
  if (dc.GetClipBox(&clip) == 0 || clip.IsRectEmpty()) clip = client;
  auto meets = [&](const CRect& r) {
    CRect i;
    return i.IntersectRect(&r, &clip) != FALSE;
  };
  if (meets(m_rcPrev)) dc.DrawFrameControl(m_rcPrev, DFC_SCROLL, DFCS_SCROLLLEFT);
  if (meets(m_rcNext)) dc.DrawFrameControl(m_rcNext, DFC_SCROLL, DFCS_SCROLLRIGHT);
  int month = m_dtShown.GetMonth();
  if (m_btnTitle.GetSafeHwnd() != nullptr && month >= 1 && month <= CExCalendar::ms_straMonthNames.GetSize()) {
    CString title = CExCalendar::ms_straMonthNames[month - 1] + m_dtShown.Format(" %Y");
    // Compared first so that repeated paints of the same month leave the title button alone.
    if (m_btnTitle.GetWindowText() != title) m_btnTitle.SetWindowText(title);
  }
  CFont* oldFont = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  const PopupColours& colours = Colours();
  const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP;
  dc.SetTextColor(RGB(0, 0, 0));
  for (int c = 0; c < 7; ++c) {
    CRect r(m_rcGrid.left + c * m_nCellWidth, m_rcGrid.top - m_nCellHeight, m_rcGrid.left + (c + 1) * m_nCellWidth,
            m_rcGrid.top);
    // The names start with Monday. With weeks from Sunday (6), column 0 takes name 6 and column 1
    // wraps to name 0.
    int day = (c + m_nFirstDayOfWeek) % 7;
    if (day < CExCalendar::ms_straWeekDays.GetSize()) dc.DrawText(FirstLetter(CExCalendar::ms_straWeekDays[day]), r, centred);
  }
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&black);
  dc.MoveTo(m_rcGrid.left, m_rcGrid.top - 1);
  dc.LineTo(m_rcGrid.right, m_rcGrid.top - 1);
  dc.MoveTo(m_rcGrid.right, m_rcGrid.bottom);
  dc.LineTo(m_rcGrid.left, m_rcGrid.bottom);
  COleDateTime first = GetFirstShownDate();
  if (first.GetStatus() == COleDateTime::valid) {
    for (int i = 0; i < 42; ++i) {
      COleDateTime day = first + i;
      // Past the largest date the remaining cells stay empty.
      if (day.GetStatus() != COleDateTime::valid) break;
      CRect r;
      GetDayRect(i, r);
      if (!meets(r)) continue;
      if (day == m_dtSelected) {
        CRect fill = r;
        fill.OffsetRect(1, 0);
        dc.FillSolidRect(fill, colours.highlight);
        dc.SetTextColor(colours.highlightText);
      } else {
        dc.SetTextColor(day.GetMonth() == month ? RGB(0, 0, 0) : colours.shadow);
      }
      dc.DrawText(day.Format("%#d"), r, centred);
    }
    // Frames today wherever it falls in the 42 cells, even among the days of a neighbouring month.
    if (!(m_dtToday < first) && !(m_dtToday > first + 41) && m_dtToday.GetStatus() == COleDateTime::valid) {
      CRect r;
      GetDayRect(static_cast<int>(m_dtToday.m_dt - first.m_dt), r);
      r.OffsetRect(1, 0);
      CPen red(PS_SOLID, 1, RGB(192, 0, 0));
      dc.SelectObject(&red);
      void* oldBrush = dc.SelectStockObject(NULL_BRUSH);
      dc.Rectangle(r.left, r.top, r.right, r.bottom);
      dc.SelectObject(static_cast<CBrush*>(oldBrush));
      // The red pen must be out of the DC before it is destroyed at the end of this block.
      dc.SelectObject(&black);
    }
  }
  dc.SelectObject(oldPen);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
}

// ---------------------------------------------------------------- field

CStringArray CExCalendar::ms_straWeekDays;
CStringArray CExCalendar::ms_straMonthNames;
// The first calendar constructed loads the shared names and the last one destroyed clears them.
int CExCalendar::ms_nRefCount = 0;

BEGIN_MESSAGE_MAP(CExCalendar, CWnd)
  ON_WM_PAINT()
  ON_WM_SETFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_CLOSE()
  ON_EN_SETFOCUS(kEditId, OnSetFocusEdit)
  ON_EN_KILLFOCUS(kEditId, OnKillFocusEdit)
  ON_EN_CHANGE(kEditId, OnChangeEdit)
  ON_EN_UPDATE(kEditId, OnUpdateEdit)
END_MESSAGE_MAP()

CExCalendar::CExCalendar() {
  m_dtCurrent.SetStatus(COleDateTime::null);
  m_dtLower.SetDate(100, 1, 1);
  m_dtUpper.SetDate(9999, 12, 31);
  m_nFirstDayOfWeek = LocaleFirstDay();
  // The pop-up keeps its own copy of the first weekday, so both have to be set together.
  m_popup.m_nFirstDayOfWeek = m_nFirstDayOfWeek;
  if (ms_nRefCount++ == 0) {
    AfxLocaleFormats f = AfxGetLocaleFormats();
    ms_straWeekDays.RemoveAll();
    ms_straMonthNames.RemoveAll();
    for (const CString& d : f.dayNames) ms_straWeekDays.Add(d);
    for (const CString& m : f.monthNames) ms_straMonthNames.Add(m);
  }
}

CExCalendar::~CExCalendar() {
  if (m_hWnd != nullptr) DestroyWindow();
  if (--ms_nRefCount == 0) {
    ms_straWeekDays.RemoveAll();
    ms_straMonthNames.RemoveAll();
  }
}

BOOL CExCalendar::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  // PreSubclassWindow also runs during CWnd::Create; the flag holds Init back until creation is
  // finished. When an existing window is attached instead, the flag is clear and PreSubclassWindow
  // calls Init itself.
  m_bCreating = TRUE;
  BOOL ok = CWnd::Create(nullptr, "", style, rect, parent, id);
  m_bCreating = FALSE;
  if (!ok) return FALSE;
  return Init();
}

void CExCalendar::PreSubclassWindow() {
  CWnd::PreSubclassWindow();
  if (!m_bCreating) Init();
}

void CExCalendar::PostNcDestroy() {
  // The pop-up was created without a parent, so it does not go away with the field's window.
  if (m_popup.GetSafeHwnd() != nullptr) m_popup.DestroyWindow();
  m_font.DeleteObject();
}

BOOL CExCalendar::Init() {
  CRect client;
  GetClientRect(&client);
  if (!m_edit.Create("EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, client, this, kEditId))
    return FALSE;
  LOGFONT lf;
  CWnd* parent = GetParent();
  if (parent != nullptr && parent->GetFont() != nullptr && parent->GetFont()->GetLogFont(&lf) != 0 &&
      m_font.CreateFontIndirect(&lf)) {
    SetFont(&m_font, FALSE);
    m_edit.SetFont(&m_font, FALSE);
  }
  m_nButtonWidth = GetSystemMetrics(SM_CXVSCROLL);
  m_hCursor = LoadCursor(nullptr, IDC_ARROW);
  // Comes last because the pop-up copies the font set on this window just above.
  return m_popup.Create(this);
}

BOOL CExCalendar::SetFirstDayOfWeek(int day) {
  if (day < 0 || day > 6) return FALSE;
  // Turns the argument, 0 = Sunday to 6 = Saturday, into the Monday-based value: 0 becomes 6 and 1
  // becomes 0.
  m_nFirstDayOfWeek = (day + 6) % 7;
  m_popup.m_nFirstDayOfWeek = m_nFirstDayOfWeek;
  return TRUE;
}

// Equal or null bounds are accepted. The current date is not adjusted here; ShrinkDateInBounds
// does that when the pop-up is opened or the edit loses the focus.
BOOL CExCalendar::SetDateRange(COleDateTime lower, COleDateTime upper) {
  if (lower.GetStatus() == COleDateTime::invalid || upper.GetStatus() == COleDateTime::invalid) return FALSE;
  if (lower > upper) return FALSE;
  m_dtLower = lower, m_dtUpper = upper;
  return TRUE;
}

// A date outside the range is refused rather than clamped, and the old date and text stay.
BOOL CExCalendar::SetCurrentDate(COleDateTime date) {
  if (date.GetStatus() == COleDateTime::invalid || date < m_dtLower || date > m_dtUpper) return FALSE;
  m_dtCurrent = date;
  if (m_edit.GetSafeHwnd() != nullptr) WriteDate();
  return TRUE;
}

void CExCalendar::WriteDate() {
  CString text;
  SetOutputText(text);
  m_edit.SetWindowText(text);
}

// Parsing starts at the first digit to skip the weekday name that SetOutputText puts in front:
// "Tuesday 3/4/1997" is read as "3/4/1997". A text without digits, or one that does not parse,
// gives a null date.
COleDateTime CExCalendar::GetCurrentDate() {
  if (m_edit.GetSafeHwnd() == nullptr) return m_dtCurrent;
  m_dtCurrent = NullDate();
  CString text = m_edit.GetWindowText();
  int digit = -1;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text.GetAt(i) >= '0' && text.GetAt(i) <= '9') {
      digit = i;
      break;
    }
  if (digit >= 0) {
    COleDateTime read;
    if (read.ParseDateTime(text.Mid(digit)) && read.GetStatus() == COleDateTime::valid) m_dtCurrent = read;
  }
  return m_dtCurrent;
}

void CExCalendar::SetOutputText(CString& text) {
  if (m_dtCurrent.GetStatus() == COleDateTime::null) {
    // Contains no digit, so GetCurrentDate reads it back as null.
    text = "None";
  } else if (m_dtCurrent.GetStatus() != COleDateTime::valid) {
    text = "";
  } else if (m_sFormat.IsEmpty()) {
    int day = MondayBased(m_dtCurrent);
    text = day < ms_straWeekDays.GetSize() ? ms_straWeekDays[day] : CString();
    text += " ";
    text += m_dtCurrent.Format(0, LANG_USER_DEFAULT);
  } else {
    text = m_dtCurrent.Format(m_sFormat);
  }
}

// Only a valid date is moved, so null stays null, and a bound that is not valid sets no limit.
// With a range of 10 to 20 May, 25 May becomes 20 May.
void CExCalendar::ShrinkDateInBounds() {
  if (m_dtCurrent.GetStatus() == COleDateTime::valid && m_dtLower.GetStatus() == COleDateTime::valid &&
      m_dtCurrent < m_dtLower)
    m_dtCurrent = m_dtLower;
  else if (m_dtCurrent.GetStatus() == COleDateTime::valid && m_dtUpper.GetStatus() == COleDateTime::valid &&
           m_dtCurrent > m_dtUpper)
    m_dtCurrent = m_dtUpper;
}

// The button is no child window but a strip left free by narrowing the edit: of 120 pixels with a
// button of 17, the edit keeps 103. Presses on the strip therefore reach this window.
void CExCalendar::ReInitLayout(BOOL showButton) {
  m_bButtonShown = showButton;
  CRect client;
  GetClientRect(&client);
  if (showButton) client.right -= m_nButtonWidth;
  if (m_edit.GetSafeHwnd() != nullptr) m_edit.MoveWindow(client, TRUE);
  Invalidate();
}

void CExCalendar::OnPaint() { Paint(GetPaintDC()); }

void CExCalendar::Paint(CDC& dc) {
  if (!m_bButtonShown) return;
  CRect client;
  GetClientRect(&client);
  dc.DrawFrameControl(CRect(client.right - m_nButtonWidth, client.top, client.right, client.bottom), DFC_SCROLL,
                      DFCS_SCROLLDOWN);
}

void CExCalendar::OnSetFocus(CWnd*) {
  if (m_edit.GetSafeHwnd() != nullptr) m_edit.SetFocus();
}

// Needs no hit test, since the edit covers the rest of the client area. Pick works on a copy, so a
// cancelled choice leaves the edit's text alone.
void CExCalendar::OnLButtonDown(UINT, CPoint) {
  GetCurrentDate();
  ShrinkDateInBounds();
  CRect window;
  GetWindowRect(&window);
  COleDateTime date = m_dtCurrent;
  if (m_popup.Pick(date, m_dtLower, m_dtUpper, window)) {
    m_dtCurrent = date;
    WriteDate();
  }
  // Sends the focus back to the edit by way of OnSetFocus.
  SetFocus();
  Default();
}

void CExCalendar::OnClose() {
  GetCurrentDate();
  Default();
}

// Passes the edit's notifications on under the field's own id and handle, so to the parent the
// field behaves like a plain edit control.
void CExCalendar::Forward(UINT code) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CExCalendar::OnSetFocusEdit() {
  Forward(EN_SETFOCUS);
  ReInitLayout(TRUE);
}

// The layer sends no WM_SETCURSOR: the arrow is set as the pointer moves
// over the button strip.
void CExCalendar::OnMouseMove(UINT, CPoint) {
  if (m_bButtonShown && m_hCursor != nullptr) ::SetCursor(m_hCursor);
}

// The text is read, clamped and rewritten before the parent is told, so its EN_KILLFOCUS handler
// finds the date in its final form. Text that gives no valid date is left as typed.
void CExCalendar::OnKillFocusEdit() {
  GetCurrentDate();
  ShrinkDateInBounds();
  if (m_dtCurrent.GetStatus() == COleDateTime::valid) WriteDate();
  Forward(EN_KILLFOCUS);
  ReInitLayout(FALSE);
}

void CExCalendar::OnChangeEdit() { Forward(EN_CHANGE); }
void CExCalendar::OnUpdateEdit() { Forward(EN_UPDATE); }
