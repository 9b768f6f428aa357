// Keyboard focus, timers, the pointer (capture, cursor, confinement), the
// window's own scroll bars, the clipboard and beeps. The state belongs to
// the GUI thread, like the windows.
#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/win/dlg.h"
#include "platform/win/wnd.h"

namespace {

// Focus and capture are borrowed pointers. AfxForgetWindow clears them as a window ends; without
// that, GetFocus and GetCapture would hand out a dead window.
CWnd* g_focus = nullptr;
CWnd* g_capture = nullptr;
// The one window waiting to hear WM_MOUSELEAVE, kept as a handle. A new request replaces the
// earlier one, and null means nobody asked.
HWND g_leaveTrack = nullptr;

// --- services ---------------------------------------------------------------

class MemoryClipboard final : public CClipboardA {
 public:
  bool SetText(const CString& text) override {
    m_text = text;
    return true;
  }
  bool GetText(CString& text) override {
    text = m_text;
    return true;
  }

 private:
  CString m_text;
};
// Stands in while no clipboard is installed, so copy and paste still work inside the process. Text
// is not carried over when AfxSetClipboard switches between this one and another.
MemoryClipboard g_memoryClipboard;
std::atomic<CClipboardA*> g_clipboard{nullptr};

std::atomic<CBeepServiceA*> g_beeps{nullptr};
std::atomic<CPointerServiceA*> g_pointer{nullptr};

UINT g_cursor = IDC_ARROW_ID;
// Depth of nested BeginWaitCursor calls. While it is above zero, g_cursor is the wait shape and
// g_cursorBeforeWait holds what comes back afterwards.
int g_waitCount = 0;
UINT g_cursorBeforeWait = IDC_ARROW_ID;
// The last reported position, stored unclamped. The confinement is applied on reading, so lifting
// it gives back the true position.
CPoint g_cursorPos;
bool g_clipped = false;
CRect g_clip;

void ApplyCursor() {
  if (CPointerServiceA* p = g_pointer.load()) p->SetCursor(g_cursor);
}

// --- timers -------------------------------------------------------------------

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  int32_t deadline;
  UINT interval;
  // New for each setting of a timer, even with the same window and id. AfxRunDueTimers uses it to
  // tell a timer that is still the same from one replaced by a handler.
  uint64_t serial;
  TIMERPROC proc = nullptr;  // a thread timer's (no window)
};
std::vector<Timer> g_timers;
uint64_t g_serial = 0;
std::function<void()> g_wake;

// Deadlines are clock ticks modulo 2^32: compare by signed difference.
int32_t Until(int32_t deadline, int32_t now) { return static_cast<int32_t>(static_cast<uint32_t>(deadline) - static_cast<uint32_t>(now)); }

void Wake() {
  if (g_wake) g_wake();
}

// --- scroll bar geometry ----------------------------------------------------------

struct BarGeometry {
  int length;  // along the bar
  int arrow;
  int thumbStart;
  int thumbLength;
  int movable;
  int posRange;  // highest position - lowest
};

// The highest position that still shows a full page. With a range of 0 to 99 and a page of 10 it
// is 99 - 9 = 90; a page of 0 or 1 leaves it at 99.
int MaxPos(const AfxScrollBarState& s) {
  return s.nMax - std::max(static_cast<int>(s.nPage) - 1, 0);
}

}  // namespace

// --- focus ---------------------------------------------------------------------

CWnd* CWnd::SetFocus() {
  CWnd* old = g_focus;
  if (m_hWnd == nullptr || old == this) return old;
  HWND oldHandle = old != nullptr ? old->m_hWnd : nullptr;
  HWND self = m_hWnd;
  // Changed before any message goes out, so handlers that ask GetFocus already see the new window.
  g_focus = this;
  SetActiveWindow();
  if (old != nullptr) {
    old->NotifyPeer(CWndPeerA::focus);
    old->SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(self));
  }
  // The old window's handler may have moved the focus on or ended us.
  if (g_focus == this && IsWindow(self)) {
    NotifyPeer(CWndPeerA::focus);
    SendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(oldHandle));
  }
  // Looked up again from the saved handle instead of returning old, since the handlers that just
  // ran may have destroyed that window.
  return FromHandle(oldHandle);
}

CWnd* CWnd::GetFocus() { return g_focus; }

// Walks the direct children in their list order, counting those that are visible, enabled and tab
// stops. With no such child the control passed in comes back, which may be null.
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  std::vector<CWnd*> stops;
  for (CWnd* c : m_children)
    if ((c->m_style & (WS_TABSTOP | WS_VISIBLE)) == (WS_TABSTOP | WS_VISIBLE) && c->IsWindowEnabled()) stops.push_back(c);
  if (stops.empty()) return control;
  auto at = std::find(stops.begin(), stops.end(), control);
  // A control that is not a stop itself, or null, enters the ring at its near end: the first stop
  // going forward, the last going back.
  if (at == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(at - stops.begin());
  size_t n = stops.size();
  // Wraps at both ends. Adding n before subtracting keeps the unsigned index from going below
  // zero: with 3 stops, going back from 0 gives (0 + 3 - 1) % 3 = 2.
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

void CWnd::NextDlgCtrl() {
  // The focus counts as a starting point just when it is on a direct child. Otherwise null is
  // passed and the move starts from the first stop.
  if (CWnd* next = GetNextDlgTabItem(g_focus != nullptr && g_focus->m_pParent == this ? g_focus : nullptr, FALSE))
    next->SetFocus();
}

void CWnd::PrevDlgCtrl() {
  if (CWnd* prev = GetNextDlgTabItem(g_focus != nullptr && g_focus->m_pParent == this ? g_focus : nullptr, TRUE))
    prev->SetFocus();
}

// --- timers ----------------------------------------------------------------------

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
  if (m_hWnd == nullptr) return 0;
  // Intervals under 10 ticks are raised to 10, so a timer set with 0 cannot be due again at once
  // and keep the loop busy.
  UINT interval = std::max<UINT>(elapse, 10);
  int32_t deadline = static_cast<int32_t>(static_cast<uint32_t>(AfxClockTicks()) + interval);
  auto same = [&](const Timer& t) { return t.hwnd == m_hWnd && t.id == id; };
  // Setting an existing id again replaces the timer. The fresh serial also cancels a firing of the
  // old one that AfxRunDueTimers has already collected.
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), same), g_timers.end());
  g_timers.push_back(Timer{m_hWnd, id, deadline, interval, ++g_serial});
  Wake();
  return id == 0 ? 1 : id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  size_t before = g_timers.size();
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [&](const Timer& t) { return t.hwnd == m_hWnd && t.id == id; }),
                 g_timers.end());
  Wake();
  return g_timers.size() != before;
}

UINT_PTR AfxSetThreadTimer(UINT elapse, TIMERPROC proc) {
  if (proc == nullptr) return 0;
  // Thread timers get their own running ids. They may equal a window timer's id without conflict,
  // because the null window handle tells the two kinds apart.
  static UINT_PTR next = 0;
  UINT_PTR id = ++next;
  UINT interval = std::max<UINT>(elapse, 10);
  int32_t deadline = static_cast<int32_t>(static_cast<uint32_t>(AfxClockTicks()) + interval);
  g_timers.push_back(Timer{nullptr, id, deadline, interval, ++g_serial, proc});
  Wake();
  return id;
}

BOOL AfxKillThreadTimer(UINT_PTR id) {
  size_t before = g_timers.size();
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [&](const Timer& t) { return t.hwnd == nullptr && t.id == id; }),
                 g_timers.end());
  Wake();
  return g_timers.size() != before;
}

int AfxRunDueTimers() {
  int32_t now = AfxClockTicks();
  // Handlers may set and kill timers while this runs, so the due ones are copied first and each is
  // looked up again by serial before it fires.
  std::vector<Timer> due;
  for (const Timer& t : g_timers)
    if (Until(t.deadline, now) <= 0) due.push_back(t);
  // The most overdue fires first. The sort is stable, so equal deadlines keep the order in which
  // the timers were set.
  std::stable_sort(due.begin(), due.end(),
                   [&](const Timer& a, const Timer& b) { return Until(a.deadline, now) < Until(b.deadline, now); });
  int fired = 0;
  for (const Timer& d : due) {
    auto t = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer& x) { return x.serial == d.serial; });
    if (t == g_timers.end()) continue;  // killed or set anew by an earlier handler
    // Counted from now and not from the old deadline, so missed periods are not made up: with
    // interval 100, deadline 1000 and now 1350, it fires once and is next due at 1450. It is set
    // before the handler runs, because the handler can change g_timers and leave t dangling.
    t->deadline = static_cast<int32_t>(static_cast<uint32_t>(now) + t->interval);
    if (d.proc != nullptr) {
      ++fired;
      d.proc(nullptr, WM_TIMER, d.id, static_cast<DWORD>(now));
      continue;
    }
    CWnd* w = CWnd::FromHandle(d.hwnd);
    // The window is gone but its timer is still listed: drop it without counting it as fired.
    if (w == nullptr) {
      g_timers.erase(t);
      continue;
    }
    ++fired;
    w->SendMessage(WM_TIMER, d.id, 0);
  }
  // Re-armed even when nothing was due: a wake that came a little early
  // (a coarse system timer) must not leave the queue without one.
  Wake();
  return fired;
}

// Ticks until the nearest deadline, for a loop deciding how long to sleep: -1 with no timers, 0
// when one is already overdue.
int AfxNextTimerDelay() {
  if (g_timers.empty()) return -1;
  int32_t now = AfxClockTicks();
  int32_t best = INT32_MAX;
  for (const Timer& t : g_timers) best = std::min(best, Until(t.deadline, now));
  return std::max<int32_t>(best, 0);
}

void AfxSetTimerWake(std::function<void()> wake) { g_wake = std::move(wake); }

// Called as a window ends: its focus, capture and timers go with it.
void AfxForgetWindow(CWnd* wnd) {
  if (g_focus == wnd) g_focus = nullptr;
  if (g_leaveTrack == reinterpret_cast<HWND>(wnd)) g_leaveTrack = nullptr;
  if (g_capture == wnd) {
    g_capture = nullptr;
    // The ending window gets no WM_CAPTURECHANGED, unlike in ReleaseCapture; just the pointer
    // service is told.
    if (CPointerServiceA* p = g_pointer.load()) p->Capture(nullptr);
  }
  // A window's handle is the address of its object here, so the handle can be rebuilt without
  // asking the window for it.
  HWND h = reinterpret_cast<HWND>(wnd);
  size_t before = g_timers.size();
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [&](const Timer& t) { return t.hwnd == h && t.proc == nullptr; }),
                 g_timers.end());
  if (g_timers.size() != before) Wake();
}

// --- pointer -------------------------------------------------------------------------

CWnd* CWnd::SetCapture() {
  CWnd* old = g_capture;
  if (m_hWnd == nullptr || old == this) return old;
  g_capture = this;
  // The loser hears who took the capture in lParam, after g_capture has changed. ReleaseCapture
  // sends 0 there instead.
  if (old != nullptr) old->SendMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(m_hWnd));
  if (CPointerServiceA* p = g_pointer.load()) p->Capture(this);
  return old;
}

CWnd* CWnd::GetCapture() { return g_capture; }

BOOL ReleaseCapture() {
  CWnd* old = g_capture;
  if (old == nullptr) return TRUE;
  // Cleared before the message, so a handler that calls ReleaseCapture itself returns at once and
  // does not recurse.
  g_capture = nullptr;
  if (CPointerServiceA* p = g_pointer.load()) p->Capture(nullptr);
  old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

// Converts through the rectangle overload with an empty rectangle at the point, so both share one
// conversion.
void CWnd::ClientToScreen(CPoint* point) const {
  CRect r(point->x, point->y, point->x, point->y);
  ClientToScreen(&r);
  *point = CPoint(r.left, r.top);
}

void CWnd::ScreenToClient(CPoint* point) const {
  CRect r(point->x, point->y, point->x, point->y);
  ScreenToClient(&r);
  *point = CPoint(r.left, r.top);
}

CPointerServiceA* AfxSetPointerService(CPointerServiceA* service) { return g_pointer.exchange(service); }

// A cursor handle is just a shape number cast to a pointer. The standard ids stand for themselves;
// another id names a cursor resource of the module, whose first UINT is the shape to use. Unknown
// ids give null.
HCURSOR LoadCursor(HINSTANCE module, const char* name) {
  UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  switch (id) {
    case IDC_ARROW_ID: case IDC_IBEAM_ID: case IDC_WAIT_ID: case IDC_SIZEWE_ID: case IDC_SIZENS_ID: case IDC_NO_ID:
    case IDC_HAND_ID:
      return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(id));
    default:
      // Names are numbers here (MAKEINTRESOURCE).
      if (id > 0xFFFF) return nullptr;
      if (const auto* shape = static_cast<const UINT*>(AfxFindResource(module, RT_CURSOR, id)))
        return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(*shape));
      return nullptr;
  }
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (track == nullptr) return FALSE;
  if ((track->dwFlags & TME_CANCEL) != 0) {
    // A cancel from a window that is not the tracked one leaves the other's request alone, and
    // still reports success.
    if (g_leaveTrack == track->hwndTrack) g_leaveTrack = nullptr;
    return TRUE;
  }
  if ((track->dwFlags & TME_LEAVE) == 0 || !CWnd::IsWindow(track->hwndTrack)) return FALSE;
  g_leaveTrack = track->hwndTrack;
  return TRUE;
}

void AfxNotifyPointerLeft(CWnd* wnd) {
  if (wnd == nullptr || wnd->GetSafeHwnd() != g_leaveTrack) return;
  // A request is good for one WM_MOUSELEAVE. It is cleared before sending, so the handler may call
  // TrackMouseEvent again and have the new request stick.
  g_leaveTrack = nullptr;
  wnd->SendMessage(WM_MOUSELEAVE);
}

// A pointer message for under: a tracked window elsewhere hears it left.
void AfxPointerOver(CWnd* under) {
  // Nothing to do while the pointer is still over the tracked window. A null under means that it
  // is over none of ours, which counts as having left.
  if (g_leaveTrack == nullptr || (under != nullptr && under->GetSafeHwnd() == g_leaveTrack)) return;
  if (CWnd* tracked = CWnd::FromHandle(g_leaveTrack)) AfxNotifyPointerLeft(tracked);
  else g_leaveTrack = nullptr;
}

UINT AfxCursorId(HCURSOR cursor) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(cursor)); }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = GetCursor();
  UINT id = AfxCursorId(cursor);
  if (g_waitCount > 0) {
    // During a wait the new shape is just remembered. For example Begin, Begin, SetCursor(I-beam),
    // End still shows the wait cursor; the second End shows the I-beam.
    g_cursorBeforeWait = id;  // shown once the wait ends
    return old;
  }
  if (id != g_cursor) {
    g_cursor = id;
    ApplyCursor();
  }
  return old;
}

HCURSOR GetCursor() { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(g_cursor)); }

void CWnd::BeginWaitCursor() {
  if (g_waitCount++ == 0) {
    g_cursorBeforeWait = g_cursor;
    g_cursor = IDC_WAIT_ID;
    ApplyCursor();
  }
}

void CWnd::EndWaitCursor() {
  // An End without its Begin is ignored; a negative count would break the test for zero in the
  // next BeginWaitCursor.
  if (g_waitCount == 0) return;
  if (--g_waitCount == 0) {
    g_cursor = g_cursorBeforeWait;
    ApplyCursor();
  }
}

BOOL GetCursorPos(CPoint* point) {
  if (point == nullptr) return FALSE;
  *point = AfxClampToCursorClip(g_cursorPos);
  return TRUE;
}

void AfxSetCursorPos(CPoint point) { g_cursorPos = point; }

// Null lifts the confinement. The rectangle is copied, so the caller's may go away.
BOOL ClipCursor(const CRect* rect) {
  g_clipped = rect != nullptr;
  if (rect != nullptr) g_clip = *rect;
  return TRUE;
}

CPoint AfxClampToCursorClip(CPoint p) {
  if (!g_clipped) return p;
  // The rectangle's right and bottom edges are outside it.
  p.x = std::clamp<LONG>(p.x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
  // For edges 10 and 20 the result lies in 10 to 19. The inner max keeps the upper bound from
  // falling below the lower one for an empty rectangle, which std::clamp does not allow.
  p.y = std::clamp<LONG>(p.y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
  return p;
}

// --- clipboard and beeps ------------------------------------------------------------

CClipboardA* AfxSetClipboard(CClipboardA* clipboard) { return g_clipboard.exchange(clipboard); }

bool AfxSetClipboardText(const CString& text) {
  CClipboardA* c = g_clipboard.load();
  return (c != nullptr ? c : &g_memoryClipboard)->SetText(text);
}

bool AfxGetClipboardText(CString& text) {
  CClipboardA* c = g_clipboard.load();
  return (c != nullptr ? c : &g_memoryClipboard)->GetText(text);
}

CBeepServiceA* AfxSetBeepService(CBeepServiceA* service) { return g_beeps.exchange(service); }

// Reports success even when no service is installed and nothing sounds.
BOOL MessageBeep(UINT type) {
  if (CBeepServiceA* b = g_beeps.load()) b->Beep(type);
  return TRUE;
}

// Runs a callback and turns a thrown CException pointer into an error box. The exception is
// released with Delete after reporting, as its class requires; other exception types pass through
// to the caller.
void AfxDeliverReporting(const std::function<void()>& deliver) {
  try {
    deliver();
  } catch (CException* e) {
    e->ReportError(MB_OK | MB_ICONERROR);
    e->Delete();
  }
}

// --- the window's own scroll bars ------------------------------------------------------

namespace {

// Only one bar can be addressed: SB_BOTH or another value gives null, which the callers turn into
// a failure or 0.
AfxScrollBarState* Bar(AfxScrollBarState* bars, int bar) { return bar == SB_HORZ || bar == SB_VERT ? &bars[bar] : nullptr; }

// Lays out a bar for both drawing and hit testing, so the two agree. Take a vertical bar 17 wide
// and 200 high, range 0 to 99, page 10, position 45: arrows 17, track 166, thumb 166 * 10 / 100 =
// 16, movable 150, thumb start 17 + 150 * 45 / 90 = 92.
BarGeometry Geometry(const AfxScrollBarState& s, const CRect& r, bool vertical) {
  BarGeometry g{};
  g.length = vertical ? r.Height() : r.Width();
  int thickness = vertical ? r.Width() : r.Height();
  // On a bar too short for two square arrows, they shrink to share its length and the track
  // becomes 0.
  g.arrow = std::min(thickness, g.length / 2);
  int track = std::max(0, g.length - 2 * g.arrow);
  int span = s.nMax - s.nMin + 1;
  g.posRange = std::max(0, MaxPos(s) - s.nMin);
  if (span <= 0) {
    g.thumbLength = 0;
  } else if (s.nPage > 0) {
    int64_t len = static_cast<int64_t>(track) * s.nPage / span;
    // At least 8 pixels, so a tiny page still leaves a thumb to grab, but no longer than the
    // track.
    g.thumbLength = static_cast<int>(std::clamp<int64_t>(len, std::min(8, track), track));
  } else {
    g.thumbLength = std::min(thickness, track);
  }
  g.movable = track - g.thumbLength;
  // With nothing to scroll the offset is 0, which also avoids dividing by zero.
  int64_t offset = g.posRange > 0 ? static_cast<int64_t>(g.movable) * (s.nPos - s.nMin) / g.posRange : 0;
  g.thumbStart = g.arrow + static_cast<int>(std::clamp<int64_t>(offset, 0, g.movable));
  return g;
}

}  // namespace

void CWnd::ShowScrollBar(UINT bar, BOOL show) {
  DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? WS_VSCROLL | WS_HSCROLL : 0;
  if (bits == 0) return;
  DWORD old = m_style;
  if (show) m_style |= bits;
  else m_style &= ~bits;
  if (old == m_style) return;
  NotifyPeer(CWndPeerA::paint);
  if (m_hWnd != nullptr) {
    CRect c;
    GetClientRect(&c);
    // Showing or hiding a bar changes the client area, so the window is told its new client size
    // as if it had been resized.
    SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(c.Width()), static_cast<WORD>(c.Height())));
  }
}

void CWnd::EnableScrollBarCtrl(int bar, BOOL enable) {
  for (int b : {SB_HORZ, SB_VERT})
    if (bar == b || bar == SB_BOTH) m_bars[b].enabled = enable != FALSE;
  NotifyPeer(CWndPeerA::paint);
}

BOOL CWnd::EnableScrollBar(int bar, UINT arrows) {
  EnableScrollBarCtrl(bar, arrows != ESB_DISABLE_BOTH);
  return TRUE;
}

BOOL CWnd::IsScrollBarShown(int bar) const {
  // After this test, a value other than SB_VERT is answered for the horizontal bar.
  if (!HasWindowScrollBars()) return FALSE;
  return (m_style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

// Takes just the fields named in fMask, then brings page and position back into range, and returns
// the position that resulted. The other setters go through here, so the limits hold for them too.
BOOL CWnd::SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw) {
  AfxScrollBarState* s = Bar(m_bars, bar);
  if (s == nullptr || info == nullptr) return FALSE;
  if ((info->fMask & SIF_RANGE) != 0) s->nMin = info->nMin, s->nMax = info->nMax;
  if ((info->fMask & SIF_PAGE) != 0) s->nPage = info->nPage;
  if ((info->fMask & SIF_POS) != 0) s->nPos = info->nPos;
  // The page is at most the range; the position between the low bound and
  // the highest one that leaves a page.
  int64_t span = static_cast<int64_t>(s->nMax) - s->nMin + 1;
  if (span < 0) span = 0;
  if (s->nPage > span) s->nPage = static_cast<UINT>(span);
  // Range 0 to 99 with page 10 turns a request for 95 into 90.
  s->nPos = std::clamp(s->nPos, s->nMin, std::max(s->nMin, MaxPos(*s)));
  // During a drag the track position belongs to the pointer, so an owner that sets the position
  // meanwhile does not disturb it.
  if (!s->tracking) s->nTrackPos = s->nPos;
  if (redraw) NotifyPeer(CWndPeerA::paint);
  return s->nPos;
}

BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask) const {
  const AfxScrollBarState* s = Bar(const_cast<AfxScrollBarState*>(m_bars), bar);
  if (s == nullptr || info == nullptr) return FALSE;
  if ((mask & SIF_RANGE) != 0) info->nMin = s->nMin, info->nMax = s->nMax;
  if ((mask & SIF_PAGE) != 0) info->nPage = s->nPage;
  if ((mask & SIF_POS) != 0) info->nPos = s->nPos;
  // Outside a drag the track position reads as the plain position.
  if ((mask & SIF_TRACKPOS) != 0) info->nTrackPos = s->tracking ? s->nTrackPos : s->nPos;
  info->fMask = mask;
  return TRUE;
}

int CWnd::SetScrollPos(int bar, int pos, BOOL redraw) {
  AfxScrollBarState* s = Bar(m_bars, bar);
  if (s == nullptr) return 0;
  int old = s->nPos;
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(bar, &info, redraw);
  return old;
}

int CWnd::GetScrollPos(int bar) const {
  const AfxScrollBarState* s = Bar(const_cast<AfxScrollBarState*>(m_bars), bar);
  return s != nullptr ? s->nPos : 0;
}

void CWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
  SetScrollInfo(bar, &info, redraw);
}

void CWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
  // Zeroed first, so an invalid bar yields the range 0 to 0.
  SCROLLINFO info{};
  GetScrollInfo(bar, &info, SIF_RANGE);
  if (minPos != nullptr) *minPos = info.nMin;
  if (maxPos != nullptr) *maxPos = info.nMax;
}

CRect CWnd::GetScrollBarRect(int bar) const {
  if (!IsScrollBarShown(bar)) return CRect(0, 0, 0, 0);
  CRect c;
  GetClientRect(&c);
  int size = AfxGetScreenMetrics().scroll;
  // The bars lie just outside the client area, in client coordinates. For a 300 by 200 client and
  // a size of 17, the vertical one is (300, 0, 317, 200) and the horizontal one (0, 200, 300,
  // 217); the corner belongs to neither.
  return bar == SB_VERT ? CRect(c.right, 0, c.right + size, c.bottom) : CRect(0, c.bottom, c.right, c.bottom + size);
}

void CWnd::ScrollWindow(int dx, int dy, const CRect*, const CRect*) {
  // A copy, because moving a child can run handlers that change the list of children.
  std::vector<CWnd*> kids = m_children;
  for (CWnd* k : kids) {
    CRect r = k->m_rect;
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    k->MoveWindow(r, FALSE);
  }
  if (Peer() != nullptr) Peer()->Scroll(dx, dy);
}

// Handles a pointer message for the bars and returns true when it was theirs. A press picks the
// part hit and takes the capture; from then on the pressed bar consumes messages until the button
// goes up.
bool CWnd::ScrollBarInput(UINT message, CPoint p) {
  for (int bar : {SB_VERT, SB_HORZ}) {
    AfxScrollBarState& s = m_bars[bar];
    CRect r = GetScrollBarRect(bar);
    bool vertical = bar == SB_VERT;
    UINT scrollMessage = vertical ? WM_VSCROLL : WM_HSCROLL;
    auto send = [&](UINT code, int pos) {
      SendMessage(scrollMessage, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
    };
    if (s.tracking || s.pressed) {
      if (message == WM_MOUSEMOVE && s.tracking && !r.IsRectEmpty()) {
        BarGeometry g = Geometry(s, r, vertical);
        int along = (vertical ? p.y - r.top : p.x - r.left) - s.grab - g.arrow;
        // The inverse of the thumb placement in Geometry. On a bar with movable 150 and posRange
        // 90, a thumb dragged 75 pixels from the start of the track gives 75 * 90 / 150 = 45.
        int64_t pos = s.nMin + (g.movable > 0 ? static_cast<int64_t>(along) * g.posRange / g.movable : 0);
        int track = static_cast<int>(std::clamp<int64_t>(pos, s.nMin, std::max(s.nMin, MaxPos(s))));
        // Small moves that land on the same position send nothing.
        if (track != s.nTrackPos) {
          s.nTrackPos = track;
          send(SB_THUMBTRACK, track);
        }
      } else if (message == WM_LBUTTONUP) {
        bool wasTracking = s.tracking;
        s.pressed = false;
        if (GetCapture() == this) ReleaseCapture();
        // The owner reads the whole track position while handling it.
        if (wasTracking) send(SB_THUMBPOSITION, s.nTrackPos);
        // Cleared after SB_THUMBPOSITION: the message carries just 16 bits of the position, and
        // GetScrollInfo gives the full track position only while tracking is set.
        s.tracking = false;
        send(SB_ENDSCROLL, 0);
      }
      return true;
    }
    if (message != WM_LBUTTONDOWN || r.IsRectEmpty() || p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
    // A press on a disabled bar is swallowed, so it does not reach the window as a click.
    if (!s.enabled) return true;
    BarGeometry g = Geometry(s, r, vertical);
    int along = vertical ? p.y - r.top : p.x - r.left;
    s.pressed = true;
    // Taken before the scroll message, so the button-up comes here even when the pointer has left
    // the bar.
    SetCapture();
    if (along < g.arrow) {
      send(SB_LINEUP, 0);
    } else if (along >= g.length - g.arrow) {
      send(SB_LINEDOWN, 0);
    } else if (along < g.thumbStart) {
      send(SB_PAGEUP, 0);
    } else if (along >= g.thumbStart + g.thumbLength) {
      send(SB_PAGEDOWN, 0);
    } else {
      s.tracking = true;
      // Where inside the thumb it was grabbed. Subtracting it on each move keeps the thumb from
      // jumping to the pointer.
      s.grab = along - g.thumbStart;
      s.nTrackPos = s.nPos;
    }
    return true;
  }
  return false;
}

void CWnd::DrawScrollBars(CDC& dc) {
  for (int bar : {SB_VERT, SB_HORZ}) {
    CRect r = GetScrollBarRect(bar);
    if (r.IsRectEmpty()) continue;
    const AfxScrollBarState& s = m_bars[bar];
    bool vertical = bar == SB_VERT;
    BarGeometry g = Geometry(s, r, vertical);
    dc.FillSolidRect(r, RGB(230, 230, 230));
    COLORREF ink = s.enabled ? RGB(96, 96, 96) : RGB(180, 180, 180);
    CRect first = vertical ? CRect(r.left, r.top, r.right, r.top + g.arrow) : CRect(r.left, r.top, r.left + g.arrow, r.bottom);
    CRect last = vertical ? CRect(r.left, r.bottom - g.arrow, r.right, r.bottom) : CRect(r.right - g.arrow, r.top, r.right, r.bottom);
    dc.FrameRect(first, ink);
    dc.FrameRect(last, ink);
    // A disabled bar is drawn with paler arrows and no thumb.
    if (s.enabled && g.thumbLength > 0) {
      CRect thumb = vertical ? CRect(r.left + 1, r.top + g.thumbStart, r.right - 1, r.top + g.thumbStart + g.thumbLength)
                             : CRect(r.left + g.thumbStart, r.top + 1, r.left + g.thumbStart + g.thumbLength, r.bottom - 1);
      dc.FillSolidRect(thumb, RGB(192, 192, 192));
      dc.FrameRect(thumb, ink);
    }
  }
}
