// CExCalendar: a date field. An edit field (child 100) for typing a date and,
// while it has the focus, a drop-down button at the right that opens
// CExCalendarPopup, a month grid from which a day, "Today" or "None" is
// picked. The field keeps a date (valid or null), bounds (null: none), a
// display format (empty: the day name and the user's short date) and the
// first day of the week. Typed text is read when the field loses the focus
// (from its first digit, so a leading day name is skipped), kept within the
// bounds and written back. The edit's EN_SETFOCUS, EN_KILLFOCUS, EN_CHANGE
// and EN_UPDATE go to the parent under the calendar's own ID and handle.
#pragma once

#include "platform/win/ctrls.h"

class CExCalendar;

class CExCalendarPopup : public CWnd {
  friend class CExCalendar;

 public:
  ~CExCalendarPopup() override;
  // The hidden pop-up and its buttons "Today" (100), "None" (101) and the
  // title (102); FALSE (nothing left) when a window cannot be made.
  BOOL Create(CExCalendar* calendar);
  // Runs the pop-up below (or, without room, above) rcField (screen) until
  // a day, "Today" or "None" is picked (TRUE, date set; null for "None") or
  // it is cancelled: Escape, the right button, a press outside, a lost
  // capture (FALSE, date kept). FALSE at once when both bounds are valid and
  // lower is not earlier than upper. Keys other than Escape are dropped.
  BOOL Pick(COleDateTime& date, COleDateTime lower, COleDateTime upper, CRect rcField);

  // The month arithmetic and the layout (client coordinates), over the
  // shown month and the bounds of the last Pick.
  COleDateTime GetFirstShownDate() const;
  COleDateTime GetLastShownDate() const;
  static COleDateTime IncMonth(COleDateTime date);
  static COleDateTime DecMonth(COleDateTime date);
  BOOL CanShowMonth(COleDateTime candidate) const;
  void GetDayRect(int index, CRect& rect) const;
  // The day under the point when it lies within the bounds; else not valid.
  COleDateTime GridHitTest(CPoint point) const;
  CSize GetCellSize() const { return CSize(m_nCellWidth, m_nCellHeight); }
  CSize GetWindowSize() const { return CSize(m_nWndWidth, m_nWndHeight); }
  int GetTitleWidth() const { return m_nTitleWidth; }
  const CRect& GetGridRect() const { return m_rcGrid; }
  const CRect& GetPrevRect() const { return m_rcPrev; }
  const CRect& GetNextRect() const { return m_rcNext; }
  CButton& GetButton(UINT id) { return id == 100 ? m_btnToday : id == 101 ? m_btnNone : m_btnTitle; }
  const COleDateTime& GetShownMonth() const { return m_dtShown; }
  const COleDateTime& GetSelectedDate() const { return m_dtSelected; }
  BOOL IsPicking() const { return m_bRunning; }
  // What WM_PAINT draws.
  void PaintTo(CDC& dc) { Paint(dc); }

 protected:
  CExCalendarPopup() = default;
  void PostNcDestroy() override;
  void CalcCellSize();
  void CalcBarWidth();
  void CalcWindowSize();
  void SetButtons();
  int HitTestNavigation(CPoint point) const;  // 0 none, 1 previous, 2 next
  BOOL ButtonTodayHit(CPoint point) const;
  BOOL ButtonNoneHit(CPoint point) const;
  void DoNavigationCheck(CPoint point);
  void InvalidateSelChange(COleDateTime oldDate, COleDateTime newDate);
  void Paint(CDC& dc);
  void End(int picked);

  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnEndPick(WPARAM wParam, LPARAM lParam);

  int m_nMouseMode = 0;  // 0 none, 1 "Today" pressed, 2 "None" pressed, 3 the grid
  int m_nFirstDayOfWeek = 0;  // 0 Monday ... 6 Sunday
  CButton m_btnTitle, m_btnNone, m_btnToday;
  int m_nWndWidth = 0, m_nWndHeight = 0, m_nCellWidth = 0, m_nCellHeight = 0, m_nTitleWidth = 0;
  CFont m_font;
  CRect m_rcGrid, m_rcPrev, m_rcNext;
  COleDateTime m_dtPicked, m_dtToday, m_dtSelected, m_dtLower, m_dtUpper, m_dtShown;
  int m_nAutoRepeat = 0;  // 0 none, 1 previous month, 2 next month
  BOOL m_bRunning = FALSE, m_bEnded = FALSE;
  int m_nResult = 0;
  unsigned m_nSession = 0;
  DECLARE_MESSAGE_MAP()
};

class CExCalendar : public CWnd {
 public:
  CExCalendar();
  ~CExCalendar() override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);

  void SetFormat(const char* format) { m_sFormat = format != nullptr ? format : ""; }
  CString GetFormat() const { return m_sFormat; }
  // 0 = Sunday ... 6 = Saturday; other values FALSE.
  BOOL SetFirstDayOfWeek(int day);
  int GetFirstDayOfWeek() const { return (m_nFirstDayOfWeek + 1) % 7; }
  // FALSE for an invalid bound or lower later than upper (null: no bound).
  BOOL SetDateRange(COleDateTime lower, COleDateTime upper);
  void GetDateRange(COleDateTime& lower, COleDateTime& upper) const { lower = m_dtLower, upper = m_dtUpper; }
  // FALSE for an invalid date or one outside the bounds (null is accepted).
  BOOL SetCurrentDate(COleDateTime date);
  // Re-reads the typed text first while the window exists.
  COleDateTime GetCurrentDate();
  // The display form of the current date.
  virtual void SetOutputText(CString& text);
  CEdit& GetEdit() { return m_edit; }
  CExCalendarPopup& GetPopup() { return m_popup; }
  BOOL IsButtonShown() const { return m_bButtonShown; }
  // What WM_PAINT draws (the button strip while shown).
  void PaintTo(CDC& dc) { Paint(dc); }

  static CStringArray ms_straWeekDays;    // Monday first
  static CStringArray ms_straMonthNames;  // January first
  static int ms_nRefCount;

 protected:
  void PreSubclassWindow() override;
  void PostNcDestroy() override;
  BOOL Init();
  void ReInitLayout(BOOL showButton);
  void ShrinkDateInBounds();
  void WriteDate();
  void Paint(CDC& dc);

  void OnPaint();
  void OnSetFocus(CWnd* old);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnClose();
  void OnSetFocusEdit();
  void OnKillFocusEdit();
  void OnChangeEdit();
  void OnUpdateEdit();
  void Forward(UINT code);

  CEdit m_edit;
  CFont m_font;
  COleDateTime m_dtCurrent, m_dtLower, m_dtUpper;
  int m_nFirstDayOfWeek = 6;  // 0 Monday ... 6 Sunday
  CExCalendarPopup m_popup;
  CString m_sFormat;
  BOOL m_bButtonShown = FALSE;
  int m_nButtonWidth = 0;
  HCURSOR m_hCursor = nullptr;
  BOOL m_bCreating = FALSE;
  DECLARE_MESSAGE_MAP()
};
