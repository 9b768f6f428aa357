// The graph's and the meter's window procedures. The graph never redraws
// its history: a sample scrolls the history bitmap by 2 pixels, draws the
// newest segment and, in the warning range, recolours the line above the
// warning row; the meter paints its bar by copying 33 x 3 pieces of strips
// rendered once per size or colour.
#include "controls/gaugeview/windows/gaugewnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Each of red, green and blue halved.
COLORREF Halved(COLORREF c) { return (c & 0x00FEFEFE) >> 1; }

// Line coordinates far outside the window stay inside what the DC's line
// walk can step through without overflowing.
int Coord(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 24), int64_t{1} << 24)); }

// Client coordinates start at 0,0, so bottom and right are also the height and width; GraphRow is
// handed rc.bottom as the height on that ground.
CRect ClientRect(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return CRect(r.left, r.top, r.right, r.bottom);
}

// Asks for no erase: both paint routines lay their own background first, and both window
// procedures answer WM_ERASEBKGND with 1.
void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// Outlined with the pen, filled with the brush; the DC's objects put back.
void Box(CDC& dc, CPen& pen, CBrush& brush, const CRect& r) {
  CPen* oldPen = dc.SelectObject(&pen);
  CBrush* oldBrush = dc.SelectObject(&brush);
  dc.Rectangle(r.left, r.top, r.right, r.bottom);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}

// --- graph --------------------------------------------------------------------

void ClearHistory(GraphInfo& d) {
  // The size is read from the bitmap, not from the window, so the fill covers exactly the pixels
  // that exist.
  BITMAP info{};
  if (!d.history || d.history->GetBitmap(&info) == 0) return;
  Box(d.historyDC, d.bkPen, d.bkBrush, CRect(0, 0, info.bmWidth, info.bmHeight));
}

// A history bitmap of the client size, in the background colour (the old
// one's samples are lost).
void NewHistory(GraphInfo& d) {
  CRect rc = ClientRect(d.hwnd);
  auto bitmap = std::make_unique<CBitmap>();
  if (rc.Width() > 0 && rc.Height() > 0) bitmap->CreateCompatibleBitmap(&d.historyDC, rc.Width(), rc.Height());
  // The new bitmap goes into the DC before d.history is replaced. The assignment destroys the old
  // bitmap, which must not be selected any more by then.
  d.historyDC.SelectObject(bitmap.get());
  d.history = std::move(bitmap);
  ClearHistory(d);
}

// The grid is drawn in half the line colour: a line of 0x00FF00 gives a grid of 0x007F00.
// GraphSetLineColor has to renew both pens for the same reason.
void GraphPens(GraphInfo& d) {
  d.linePen.CreatePen(PS_SOLID, 0, d.lineColor);
  d.gridPen.CreatePen(PS_SOLID, 0, Halved(d.lineColor));
  d.warningPen.CreatePen(PS_SOLID, 0, d.warningColor);
  d.criticalPen.CreatePen(PS_SOLID, 0, d.criticalColor);
  d.bkPen.CreatePen(PS_SOLID, 0, d.bkColor);
  d.bkBrush.CreateSolidBrush(d.bkColor);
}

// Setting a timer under an identifier the window already uses replaces it, so a call while the
// timer runs starts the period afresh.
void StartTimer(const GraphInfo& d) { CWnd::FromHandle(d.hwnd)->SetTimer(kGraphTimer, static_cast<UINT>(d.interval)); }

// The steps build on each other: the property makes the state reachable for later messages,
// NewHistory needs the window handle, the DC and the background pen and brush, and the timer
// starts once there is a history to draw in. A false result makes WM_CREATE answer -1, which
// cancels the window.
bool GraphCreate(HWND hwnd) {
  auto* d = new (std::nothrow) GraphInfo;
  if (d == nullptr) return false;
  SetPropA(hwnd, kGraphProperty, d);
  d->hwnd = hwnd;
  d->historyDC.CreateCompatibleDC(nullptr);
  GraphPens(*d);
  NewHistory(*d);
  StartTimer(*d);
  return true;
}

// Takes the property off first, so a message that arrives during or after the teardown finds no
// state and gets GraphProc's answer for that case. If there is no state, nothing is done.
void GraphDestroy(HWND hwnd) {
  auto* d = static_cast<GraphInfo*>(RemovePropA(hwnd, kGraphProperty));
  if (d == nullptr) return;
  CWnd::FromHandle(hwnd)->KillTimer(kGraphTimer);
  // Takes the history bitmap out of the DC before delete frees it.
  d->historyDC.SelectObject(static_cast<CBitmap*>(nullptr));
  d->historyDC.DeleteDC();
  delete d;
}

// Every pixel of exactly the line colour in the columns left - 2 .. right
// and the rows 0 .. y(warning) takes the critical colour at or above
// y(critical), else the warning colour.
void Recolour(GraphInfo& d, const CRect& rc, int64_t yWarning, int64_t yCritical) {
  AfxBitmapData* px = d.history ? d.history->Data() : nullptr;
  if (px == nullptr || px->width <= 0 || px->height <= 0) return;
  // The top byte is cut off the colours so that they compare with the stored pixels on red, green
  // and blue alone.
  const COLORREF line = d.lineColor & 0xFFFFFF;
  const COLORREF warning = d.warningColor & 0xFFFFFF, critical = d.criticalColor & 0xFFFFFF;
  int x0 = std::max(0, rc.left - 2), x1 = std::min(px->width - 1, static_cast<int>(rc.right));
  int lastRow = static_cast<int>(std::min<int64_t>(yWarning, px->height - 1));
  for (int y = 0; y <= lastRow; ++y) {
    // Rows count downwards, so a smaller y is a higher value. With a range of 0 to 100 over 100
    // rows, a warning of 70 and a critical of 90 give rows 30 and 10: rows 0 to 10 turn critical,
    // rows 11 to 30 warning. A negative yWarning leaves no row to visit.
    COLORREF to = y <= yCritical ? critical : warning;
    COLORREF* row = px->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(px->width);
    for (int x = x0; x <= x1; ++x)
      if (row[x] == line) row[x] = to;
  }
}

// One timer tick: move the history left, draw the newest segment in the two freed columns,
// recolour if needed, then move the window's own pixels the same way. The history must be complete
// before the window is invalidated, because GraphPaint takes its picture from there.
void Sample(GraphInfo& d) {
  CRect rc = ClientRect(d.hwnd);
  if ((static_cast<DWORD>(GetWindowLongA(d.hwnd, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE) != 0) rc.left += 2;
  // The grid's vertical lines travel with the scroll. From 1 the phase goes to -1 and is set to
  // 11, the same column modulo 12, so the grid runs on without a jump.
  d.phase -= 2;
  if (d.phase < 0) d.phase = 11;
  CDC& h = d.historyDC;
  if (d.history) GraphScrollHistory(*d.history->Data(), rc);
  // The scroll leaves old pixels in the last two columns; they are wiped before the new segment is
  // drawn there.
  Box(h, d.bkPen, d.bkBrush, CRect(rc.right - 2, rc.top, rc.right, rc.bottom));
  const int64_t b = rc.bottom;
  int64_t yCurrent = GraphRow(d.value, d.minimum, d.maximum, b);
  int64_t yPrevious = GraphRow(d.previous, d.minimum, d.maximum, b);
  CPen* old = h.SelectObject(&d.linePen);
  h.MoveTo(rc.right - 2, Coord(yPrevious));
  // LineTo leaves out its end point. A level line therefore aims at rc.right, which fills both new
  // columns, right - 2 and right - 1.
  h.LineTo(yPrevious == yCurrent ? rc.right : rc.right - 1, Coord(yCurrent));
  h.SelectObject(old);
  // The segment joins two samples, so it can reach into the warning range when either end does;
  // testing the new value alone would miss a falling line.
  if (d.previous >= d.warning || d.value >= d.warning)
    Recolour(d, rc, GraphRow(d.warning, d.minimum, d.maximum, b), GraphRow(d.critical, d.minimum, d.maximum, b));
  // Moved on after the drawing and the test above, which both need the older value. The next
  // segment starts at this height.
  d.previous = d.value;
  // Shifts what is already on screen, so that just the two uncovered columns at the right need
  // painting.
  CWnd::FromHandle(d.hwnd)->ScrollWindow(-2, 0, &rc, &rc);
  RECT uncovered(rc.right - 2, rc.top, rc.right, rc.bottom);
  InvalidateRect(d.hwnd, &uncovered, FALSE);
}

// A colour or a limit changed: the history starts over.
void Restart(GraphInfo& d) {
  ClearHistory(d);
  Repaint(d.hwnd);
}

void GraphSetValue(GraphInfo& d, int v) {
  // A value outside the range is dropped and the old one stays. Nothing is drawn here: the next
  // timer tick picks the value up, so of several values set between two ticks the last accepted
  // one is plotted.
  if (v >= d.minimum && v <= d.maximum) d.value = v;
}
// The pen and brush are renewed before Restart, since ClearHistory fills with them. The history
// must hold the new colour: GraphPaint treats pixels equal to bkColor as empty, and a history left
// in the old colour would cover the grid.
void GraphSetBkColor(GraphInfo& d, COLORREF c) {
  d.bkColor = c;
  d.bkPen.CreatePen(PS_SOLID, 0, c);
  d.bkBrush.CreateSolidBrush(c);
  Restart(d);
}
void GraphSetCriticalColor(GraphInfo& d, COLORREF c) {
  d.criticalColor = c;
  d.criticalPen.CreatePen(PS_SOLID, 0, c);
  Restart(d);
}
void GraphSetWarningColor(GraphInfo& d, COLORREF c) {
  d.warningColor = c;
  d.warningPen.CreatePen(PS_SOLID, 0, c);
  Restart(d);
}
void GraphSetLineColor(GraphInfo& d, COLORREF c) {
  d.lineColor = c;
  d.linePen.CreatePen(PS_SOLID, 0, c);
  d.gridPen.CreatePen(PS_SOLID, 0, Halved(c));
  Restart(d);
}
// Keeps the limits at least 10 apart, which also keeps GraphRow's span above zero. With a maximum
// of 100, 90 is accepted and 91 ignored. The sum is done in 64 bits because maximum - 10 could
// overflow an int.
void GraphSetMin(GraphInfo& d, int v) {
  if (int64_t{v} > int64_t{d.maximum} - 10) return;
  d.minimum = v;
  Restart(d);
}
void GraphSetMax(GraphInfo& d, int v) {
  if (int64_t{v} < int64_t{d.minimum} + 10) return;
  d.maximum = v;
  Restart(d);
}
// Zero or a negative interval keeps the old one, but the timer is restarted in either case.
void GraphSetInterval(GraphInfo& d, int v) {
  if (v > 0) d.interval = v;
  StartTimer(d);
}

// The mask says which fields count; the others are not read. They are applied in the order
// written, so the value is checked against the range in force before this call, and the minimum
// against the maximum before it.
void GraphSetInfo(GraphInfo& d, const GraphSettings* s) {
  if (s == nullptr) return;
  uint32_t m = s->mask;
  if ((m & GRPF_VALUE) != 0) GraphSetValue(d, s->value);
  if ((m & GRPF_BKCOLOR) != 0) GraphSetBkColor(d, s->bkColor);
  if ((m & GRPF_CRITICALCOLOR) != 0) GraphSetCriticalColor(d, s->criticalColor);
  if ((m & GRPF_WARNINGCOLOR) != 0) GraphSetWarningColor(d, s->warningColor);
  if ((m & GRPF_LINECOLOR) != 0) GraphSetLineColor(d, s->lineColor);
  if ((m & GRPF_MIN) != 0) GraphSetMin(d, s->minimum);
  if ((m & GRPF_MAX) != 0) GraphSetMax(d, s->maximum);
  // Unlike the range and the colours, the two thresholds keep the history. They take effect on its
  // pixels when a later sample recolours.
  if ((m & GRPF_CRITICAL) != 0) d.critical = s->critical, Repaint(d.hwnd);
  if ((m & GRPF_WARNING) != 0) d.warning = s->warning, Repaint(d.hwnd);
  if ((m & GRPF_INTERVAL) != 0) GraphSetInterval(d, s->interval);
}

// The caller fills in the mask beforehand; fields it does not ask for are left as they were.
void GraphGetInfo(const GraphInfo& d, GraphSettings* s) {
  if (s == nullptr) return;
  uint32_t m = s->mask;
  if ((m & GRPF_BKCOLOR) != 0) s->bkColor = d.bkColor;
  if ((m & GRPF_CRITICALCOLOR) != 0) s->criticalColor = d.criticalColor;
  if ((m & GRPF_WARNINGCOLOR) != 0) s->warningColor = d.warningColor;
  if ((m & GRPF_LINECOLOR) != 0) s->lineColor = d.lineColor;
  if ((m & GRPF_INTERVAL) != 0) s->interval = d.interval;
  if ((m & GRPF_MIN) != 0) s->minimum = d.minimum;
  if ((m & GRPF_MAX) != 0) s->maximum = d.maximum;
  if ((m & GRPF_CRITICAL) != 0) s->critical = d.critical;
  if ((m & GRPF_WARNING) != 0) s->warning = d.warning;
  if ((m & GRPF_VALUE) != 0) s->value = d.value;
}

// At least 72 x 62 (the window, not moved); a resize that takes the window
// there comes back here with the new size.
bool KeepMinimumSize(HWND hwnd, int minWidth, int minHeight, int exactWidth) {
  RECT w;
  GetWindowRect(hwnd, &w);
  int cx = w.right - w.left, cy = w.bottom - w.top;
  // A positive exactWidth fixes the width, otherwise minWidth is a lower bound. With the minimum
  // of 72 x 62, a meter of 100 x 40 becomes 72 x 62, while a graph of the same size becomes 100 x
  // 62.
  int wantX = exactWidth > 0 ? exactWidth : std::max(cx, minWidth), wantY = std::max(cy, minHeight);
  if (wantX == cx && wantY == cy) return false;
  // SetWindowPos sends WM_SIZE before it returns, and that nested call builds the bitmaps for the
  // new size. True tells the caller to skip its own; the nested call finds the size right, which
  // ends the recursion.
  SetWindowPos(hwnd, nullptr, 0, 0, wantX, wantY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

// The argument travels in lParam, as a number, a colour or a pointer. Setters answer 0 whether or
// not the value was accepted, so a sender that must know has to read it back.
LRESULT GraphMessage(GraphInfo& d, UINT message, LPARAM lParam) {
  const int v = static_cast<int>(lParam);
  const COLORREF c = static_cast<COLORREF>(lParam);
  switch (message) {
    case GRPM_SETINFO: GraphSetInfo(d, reinterpret_cast<const GraphSettings*>(lParam)); return 0;
    case GRPM_GETINFO: GraphGetInfo(d, reinterpret_cast<GraphSettings*>(lParam)); return 0;
    case GRPM_SETBKCOLOR: GraphSetBkColor(d, c); return 0;
    case GRPM_GETBKCOLOR: return d.bkColor;
    case GRPM_SETCRITICALCOLOR: GraphSetCriticalColor(d, c); return 0;
    case GRPM_GETCRITICALCOLOR: return d.criticalColor;
    case GRPM_SETWARNINGCOLOR: GraphSetWarningColor(d, c); return 0;
    case GRPM_GETWARNINGCOLOR: return d.warningColor;
    case GRPM_SETLINECOLOR: GraphSetLineColor(d, c); return 0;
    case GRPM_GETLINECOLOR: return d.lineColor;
    case GRPM_SETMIN: GraphSetMin(d, v); return 0;
    case GRPM_GETMIN: return d.minimum;
    case GRPM_SETMAX: GraphSetMax(d, v); return 0;
    case GRPM_GETMAX: return d.maximum;
    case GRPM_SETINTERVAL: GraphSetInterval(d, v); return 0;
    case GRPM_GETINTERVAL: return d.interval;
    case GRPM_SETCRITICAL: d.critical = v; Repaint(d.hwnd); return 0;
    case GRPM_GETCRITICAL: return d.critical;
    case GRPM_SETWARNING: d.warning = v; Repaint(d.hwnd); return 0;
    case GRPM_GETWARNING: return d.warning;
    case GRPM_SETVALUE: GraphSetValue(d, v); return 0;
    case GRPM_GETVALUE: return d.value;
    default: return 0;
  }
}

LRESULT CALLBACK GraphProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handled ahead of the lookup, because the state does not exist until GraphCreate has run.
  if (message == WM_CREATE) return GraphCreate(hwnd) ? 0 : -1;
  GraphInfo* d = GraphInfoOf(hwnd);
  // Before creation and after WM_DESTROY the graph's own messages get 0 and the rest go to the
  // default procedure. The range test relies on the GRPM_ numbers lying between GRPM_SETINFO and
  // GRPM_GETVALUE.
  if (d == nullptr)
    return message >= GRPM_SETINFO && message <= GRPM_GETVALUE ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      GraphDestroy(hwnd);
      return 0;
    case WM_TIMER:
      if (wParam == kGraphTimer) Sample(*d);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc != nullptr) GraphPaint(hwnd, *AfxDCOf(dc));
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      // The history has to match the client area, so a resize discards the samples drawn so far.
      if (!KeepMinimumSize(hwnd, kGaugeMinWidth, kGaugeMinHeight, 0)) NewHistory(*d);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      // Limits what the user can drag the border to; sizes set by a program are caught in WM_SIZE.
      mmi->ptMinTrackSize.x = kGaugeMinWidth;
      mmi->ptMinTrackSize.y = kGaugeMinHeight;
      return 0;
    }
    default:
      if (message >= GRPM_SETINFO && message <= GRPM_GETVALUE) return GraphMessage(*d, message, lParam);
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// --- meter --------------------------------------------------------------------

CPen& StripPen(MeterInfo& d, int k) {
  switch (k) {
    case kStripEmpty: return d.emptyPen;
    case kStripNormal: return d.fgPen;
    case kStripWarning: return d.warningPen;
    default: return d.criticalPen;
  }
}

// The background over the whole strip, outlined with its pen; then from
// top + 8, every 3 rows while above bottom - 25, two rows of two 16-pixel
// runs (left+19 .. left+34 and left+36 .. left+51).
void DrawStrip(MeterInfo& d, int k, const CRect& rc) {
  if (!d.strip[k]) return;
  CDC& dc = d.stripDC[k];
  CPen& pen = StripPen(d, k);
  // Filling the whole strip first removes the segments in the old colour, so a colour change can
  // redraw in place.
  Box(dc, pen, d.bkBrush, rc);
  CPen* old = dc.SelectObject(&pen);
  // Two drawn rows and one left in the background colour make up the 3-row pitch that MeterPaint
  // copies by.
  for (int y = rc.top + 8; y < rc.bottom - 25; y += 3)
    for (int row = y; row <= y + 1; ++row) {
      // LineTo stops one pixel short, hence 35 and 52 as ends for runs whose last columns are 34
      // and 51.
      dc.MoveTo(rc.left + 19, row);
      dc.LineTo(rc.left + 35, row);
      dc.MoveTo(rc.left + 36, row);
      dc.LineTo(rc.left + 52, row);
    }
  dc.SelectObject(old);
}

// The four strips have the size of the client area, so MeterPaint can use the same coordinates for
// source and target. As with the graph's history, a new bitmap is selected before the old one is
// freed.
void NewStrips(MeterInfo& d, HWND hwnd) {
  CRect rc = ClientRect(hwnd);
  for (int k = 0; k < 4; ++k) {
    auto bitmap = std::make_unique<CBitmap>();
    if (rc.Width() > 0 && rc.Height() > 0) bitmap->CreateCompatibleBitmap(&d.stripDC[k], rc.Width(), rc.Height());
    d.stripDC[k].SelectObject(bitmap.get());
    d.strip[k] = std::move(bitmap);
    DrawStrip(d, k, rc);
  }
}

void MeterPens(MeterInfo& d) {
  d.fgPen.CreatePen(PS_SOLID, 0, d.fgColor);
  d.warningPen.CreatePen(PS_SOLID, 0, d.warningColor);
  d.criticalPen.CreatePen(PS_SOLID, 0, d.criticalColor);
  d.bkPen.CreatePen(PS_SOLID, 0, d.bkColor);
  d.bkBrush.CreateSolidBrush(d.bkColor);
  // An alternate pen sets every other pixel, so unlit segments look dotted as well as darker than
  // the lit ones.
  d.emptyPen.CreatePen(PS_ALTERNATE, 1, Halved(d.fgColor));
}

bool MeterCreate(HWND hwnd) {
  auto* d = new (std::nothrow) MeterInfo;
  if (d == nullptr) return false;
  SetPropA(hwnd, kMeterProperty, d);
  MeterPens(*d);
  LOGFONT lf{};
  CDC screen;  // the screen's resolution, without painting the window yet
  int dpi = screen.GetDeviceCaps(LOGPIXELSY);
  // Eight points in pixels, rounded by adding half of 72: at 96 dpi, (768 + 36) / 72 gives 11. The
  // minus sign asks for that character height rather than a cell height.
  lf.lfHeight = -static_cast<LONG>((int64_t{8} * dpi + 36) / 72);
  lf.lfWeight = FW_NORMAL;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Tahoma");
  d->font.CreateFontIndirect(&lf);
  for (CDC& dc : d->stripDC) dc.CreateCompatibleDC(nullptr);
  // The property, pens and strip DCs must be in place by now: if the size is corrected, WM_SIZE
  // arrives inside this call and builds the strips itself.
  if (!KeepMinimumSize(hwnd, kGaugeMinWidth, kGaugeMinHeight, kGaugeMinWidth)) NewStrips(*d, hwnd);
  return true;
}

// Frees the meter's state in the same order as GraphDestroy. The linked graph is just a window
// handle here and is not destroyed.
void MeterDestroy(HWND hwnd) {
  auto* d = static_cast<MeterInfo*>(RemovePropA(hwnd, kMeterProperty));
  if (d == nullptr) return;
  for (CDC& dc : d->stripDC) {
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    dc.DeleteDC();
  }
  delete d;
}

// Hands a change on to the linked graph, if there is one. Setters that refuse a value return
// before they get here, so the graph is not told of it.
void Pass(const MeterInfo& d, UINT message, LPARAM lParam) {
  if (d.graph != nullptr) SendMessageA(d.graph, message, 0, lParam);
}

// The background fills all four strips, so each is redrawn; a threshold colour touches one strip
// and the foreground colour two.
void MeterSetBkColor(MeterInfo& d, HWND hwnd, COLORREF c) {
  d.bkColor = c;
  d.bkPen.CreatePen(PS_SOLID, 0, c);
  d.bkBrush.CreateSolidBrush(c);
  CRect rc = ClientRect(hwnd);
  for (int k = 0; k < 4; ++k) DrawStrip(d, k, rc);
  Repaint(hwnd);
  Pass(d, GRPM_SETBKCOLOR, static_cast<LPARAM>(c));
}
void MeterSetCriticalColor(MeterInfo& d, HWND hwnd, COLORREF c) {
  d.criticalColor = c;
  d.criticalPen.CreatePen(PS_SOLID, 0, c);
  DrawStrip(d, kStripCritical, ClientRect(hwnd));
  Repaint(hwnd);
  Pass(d, GRPM_SETCRITICALCOLOR, static_cast<LPARAM>(c));
}
void MeterSetWarningColor(MeterInfo& d, HWND hwnd, COLORREF c) {
  d.warningColor = c;
  d.warningPen.CreatePen(PS_SOLID, 0, c);
  DrawStrip(d, kStripWarning, ClientRect(hwnd));
  Repaint(hwnd);
  Pass(d, GRPM_SETWARNINGCOLOR, static_cast<LPARAM>(c));
}
// The foreground colours the lit normal segments, and halved the empty ones, so both strips are
// redrawn. The graph receives it as its line colour.
void MeterSetFgColor(MeterInfo& d, HWND hwnd, COLORREF c) {
  d.fgColor = c;
  d.fgPen.CreatePen(PS_SOLID, 0, c);
  d.emptyPen.CreatePen(PS_ALTERNATE, 1, Halved(c));
  CRect rc = ClientRect(hwnd);
  DrawStrip(d, kStripNormal, rc);
  DrawStrip(d, kStripEmpty, rc);
  Repaint(hwnd);
  Pass(d, GRPM_SETLINECOLOR, static_cast<LPARAM>(c));
}
// The same gap of 10 as in the graph, so the range cannot shrink to nothing. A value now below the
// range is pulled up: with 30 shown, a new minimum of 50 makes it 50.
void MeterSetMin(MeterInfo& d, HWND hwnd, int v) {
  if (int64_t{v} > int64_t{d.maximum} - 10) return;
  d.minimum = v;
  if (d.value < v) d.value = v;
  Repaint(hwnd);
  Pass(d, GRPM_SETMIN, v);
}
void MeterSetMax(MeterInfo& d, HWND hwnd, int v) {
  if (int64_t{v} < int64_t{d.minimum} + 10) return;
  d.maximum = v;
  if (d.value > v) d.value = v;
  Repaint(hwnd);
  Pass(d, GRPM_SETMAX, v);
}
void MeterSetValue(MeterInfo& d, HWND hwnd, int v) {
  if (v < d.minimum || v > d.maximum) return;
  d.value = v;
  Repaint(hwnd);
  Pass(d, GRPM_SETVALUE, v);
}
// Not checked against the range or the warning threshold. MeterPaint tests critical first, so it
// wins where both apply.
void MeterSetCritical(MeterInfo& d, HWND hwnd, int v) {
  d.critical = v;
  Repaint(hwnd);
  Pass(d, GRPM_SETCRITICAL, v);
}
void MeterSetWarning(MeterInfo& d, HWND hwnd, int v) {
  d.warning = v;
  Repaint(hwnd);
  Pass(d, GRPM_SETWARNING, v);
}
void MeterSetFormat(MeterInfo& d, HWND hwnd, int v) {
  // Takes the formats to be numbered without gaps from MdfSimple to MdfMegabytes. The format
  // concerns the meter's text, so it is not passed to the graph.
  if (v < MdfSimple || v > MdfMegabytes) return;
  d.format = v;
  Repaint(hwnd);
}

void MeterSetInfo(MeterInfo& d, HWND hwnd, const MeterSettings* s) {
  if (s == nullptr) return;
  uint32_t m = s->mask;
  // The graph is linked first, so the settings that follow in the same call already reach it.
  if ((m & MTRF_GRAPH) != 0) d.graph = s->graph;
  if ((m & MTRF_BKCOLOR) != 0) MeterSetBkColor(d, hwnd, s->bkColor);
  if ((m & MTRF_CRITICALCOLOR) != 0) MeterSetCriticalColor(d, hwnd, s->criticalColor);
  if ((m & MTRF_WARNINGCOLOR) != 0) MeterSetWarningColor(d, hwnd, s->warningColor);
  if ((m & MTRF_FGCOLOR) != 0) MeterSetFgColor(d, hwnd, s->fgColor);
  if ((m & MTRF_MIN) != 0) MeterSetMin(d, hwnd, s->minimum);
  if ((m & MTRF_MAX) != 0) MeterSetMax(d, hwnd, s->maximum);
  // Comes after the limits, so a value is judged by the new range: with 0 to 100 in force, a
  // maximum of 500 and a value of 300 are both accepted in one call.
  if ((m & MTRF_VALUE) != 0) MeterSetValue(d, hwnd, s->value);
  if ((m & MTRF_CRITICAL) != 0) MeterSetCritical(d, hwnd, s->critical);
  if ((m & MTRF_WARNING) != 0) MeterSetWarning(d, hwnd, s->warning);
  if ((m & MTRF_FORMAT) != 0) MeterSetFormat(d, hwnd, s->format);
}

void MeterGetInfo(const MeterInfo& d, MeterSettings* s) {
  if (s == nullptr) return;
  uint32_t m = s->mask;
  if ((m & MTRF_BKCOLOR) != 0) s->bkColor = d.bkColor;
  if ((m & MTRF_CRITICALCOLOR) != 0) s->criticalColor = d.criticalColor;
  if ((m & MTRF_WARNINGCOLOR) != 0) s->warningColor = d.warningColor;
  if ((m & MTRF_FGCOLOR) != 0) s->fgColor = d.fgColor;
  if ((m & MTRF_MIN) != 0) s->minimum = d.minimum;
  if ((m & MTRF_MAX) != 0) s->maximum = d.maximum;
  if ((m & MTRF_VALUE) != 0) s->value = d.value;
  if ((m & MTRF_CRITICAL) != 0) s->critical = d.critical;
  if ((m & MTRF_WARNING) != 0) s->warning = d.warning;
  if ((m & MTRF_FORMAT) != 0) s->format = d.format;
  if ((m & MTRF_GRAPH) != 0) s->graph = d.graph;
}

LRESULT MeterMessage(MeterInfo& d, HWND hwnd, UINT message, LPARAM lParam) {
  const int v = static_cast<int>(lParam);
  const COLORREF c = static_cast<COLORREF>(lParam);
  switch (message) {
    case MTRM_SETINFO: MeterSetInfo(d, hwnd, reinterpret_cast<const MeterSettings*>(lParam)); return 0;
    case MTRM_GETINFO: MeterGetInfo(d, reinterpret_cast<MeterSettings*>(lParam)); return 0;
    case MTRM_SETBKCOLOR: MeterSetBkColor(d, hwnd, c); return 0;
    case MTRM_GETBKCOLOR: return d.bkColor;
    case MTRM_SETCRITICALCOLOR: MeterSetCriticalColor(d, hwnd, c); return 0;
    case MTRM_GETCRITICALCOLOR: return d.criticalColor;
    case MTRM_SETWARNINGCOLOR: MeterSetWarningColor(d, hwnd, c); return 0;
    case MTRM_GETWARNINGCOLOR: return d.warningColor;
    case MTRM_SETFGCOLOR: MeterSetFgColor(d, hwnd, c); return 0;
    case MTRM_GETFGCOLOR: return d.fgColor;
    case MTRM_SETMIN: MeterSetMin(d, hwnd, v); return 0;
    case MTRM_GETMIN: return d.minimum;
    case MTRM_SETMAX: MeterSetMax(d, hwnd, v); return 0;
    case MTRM_GETMAX: return d.maximum;
    case MTRM_SETVALUE: MeterSetValue(d, hwnd, v); return 0;
    case MTRM_GETVALUE: return d.value;
    case MTRM_SETCRITICAL: MeterSetCritical(d, hwnd, v); return 0;
    case MTRM_GETCRITICAL: return d.critical;
    case MTRM_SETWARNING: MeterSetWarning(d, hwnd, v); return 0;
    case MTRM_GETWARNING: return d.warning;
    case MTRM_SETFORMAT: MeterSetFormat(d, hwnd, v); return 0;
    case MTRM_GETFORMAT: return d.format;
    // Stores the handle and sends nothing: the graph learns of settings as they are changed from
    // now on.
    case MTRM_SETGRAPH: d.graph = reinterpret_cast<HWND>(lParam); return 0;
    case MTRM_GETGRAPH: return reinterpret_cast<LRESULT>(d.graph);
    default: return 0;
  }
}

LRESULT CALLBACK MeterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return MeterCreate(hwnd) ? 0 : -1;
  MeterInfo* d = MeterInfoOf(hwnd);
  if (d == nullptr)
    return message >= MTRM_SETINFO && message <= MTRM_GETGRAPH ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      MeterDestroy(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // The invalid rectangle is passed along so that MeterPaint can limit the background and skip
      // the text.
      if (dc != nullptr) MeterPaint(hwnd, *AfxDCOf(dc), CRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom));
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      // Here the width is fixed as well as the height bounded; the strips are rebuilt once the
      // size is right.
      if (!KeepMinimumSize(hwnd, kGaugeMinWidth, kGaugeMinHeight, kGaugeMinWidth)) NewStrips(*d, hwnd);
      return 0;
    default:
      if (message >= MTRM_SETINFO && message <= MTRM_GETGRAPH) return MeterMessage(*d, hwnd, message, lParam);
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

WNDCLASSEXA ClassRecord(WNDPROC proc, const char* name) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_PARENTDC;
  wc.lpfnWndProc = proc;
  // The windows' state hangs on a window property, not in these extra bytes.
  wc.cbWndExtra = 4;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return wc;
}

}  // namespace

WNDCLASSEXA GraphWindowClass() { return ClassRecord(&GraphProc, kGraphClassName); }
WNDCLASSEXA MeterWindowClass() { return ClassRecord(&MeterProc, kMeterClassName); }

// Null before WM_CREATE has been handled and after WM_DESTROY, so callers have to test the result.
GraphInfo* GraphInfoOf(HWND hwnd) { return static_cast<GraphInfo*>(GetPropA(hwnd, kGraphProperty)); }
MeterInfo* MeterInfoOf(HWND hwnd) { return static_cast<MeterInfo*>(GetPropA(hwnd, kMeterProperty)); }

// In a bitmap 100 wide with rc from 0 to 100, columns 2 to 99 move to 0 to 97; columns 98 and 99
// keep their old pixels until Sample wipes them.
void GraphScrollHistory(AfxBitmapData& px, const CRect& rc) {
  // Destination columns rc.left .. rc.right - 3, each from two to its right;
  // as a block transfer, columns whose source lies outside stay.
  int x0 = std::max<int>(0, rc.left), x1 = std::min<int>(rc.right - 2, px.width - 2);
  int y0 = std::max<int>(0, rc.top), y1 = std::min<int>(rc.bottom, px.height);
  if (x1 <= x0) return;
  for (int y = y0; y < y1; ++y) {
    COLORREF* row = px.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(px.width);
    // Source and target overlap, which memmove allows and memcpy does not.
    std::memmove(row + x0, row + x0 + 2, static_cast<size_t>(x1 - x0) * sizeof(COLORREF));
  }
}

// Maps a value to a row, counted from the top. With 0 to 100 over a height of 100, 25 lands on row
// 75, the maximum on row 0 and the minimum on bottom, just below the last row. The 64-bit product
// keeps a wide range times the height from overflowing.
int64_t GraphRow(int64_t value, int64_t minimum, int64_t maximum, int64_t bottom) {
  int64_t span = maximum - minimum;
  if (span == 0) return bottom;
  return bottom - (value - minimum) * bottom / span;
}

void GraphPaint(HWND hwnd, CDC& dc) {
  GraphInfo* d = GraphInfoOf(hwnd);
  if (d == nullptr) return;
  CRect rc = ClientRect(hwnd);
  Box(dc, d->bkPen, d->bkBrush, rc);
  CPen* old = dc.SelectObject(&d->gridPen);
  for (int y = (rc.top / 12) * 12 + 11; y < rc.bottom; y += 12) {
    dc.MoveTo(rc.left, y);
    dc.LineTo(rc.right, y);
  }
  // Starts at the phase Sample moves, so the vertical lines shift left with the curve: columns 11,
  // 23, 35 become 9, 21, 33 after a sample. The horizontal lines stay on rows 11, 23, 35.
  for (int x = d->phase + (rc.left / 12) * 12; x < rc.right; x += 12) {
    dc.MoveTo(x, rc.top);
    dc.LineTo(x, rc.bottom);
  }
  dc.SelectObject(old);
  // The history over it with the background colour left out: the grid shows
  // wherever no line was drawn.
  const AfxBitmapData* px = d->history ? d->history->Data() : nullptr;
  if (px == nullptr || px->width <= 0) return;
  // Works on a copy, because the history must keep its real background pixels for the next scroll
  // and paint.
  AfxBitmapData image = *px;
  const COLORREF bk = d->bkColor & 0xFFFFFF;
  for (COLORREF& c : image.pixels)
    if (c == bk) c = AFX_NO_PIXEL;
  dc.DrawImage(0, 0, image, 0);
}

// The unit is just appended, with no conversion: 42 becomes "42 %" or "42 MB". Hexadecimal shows
// the bit pattern, so 42 gives 0x0000002a and -1 gives 0xffffffff.
CString MeterValueText(int value, int format) {
  char text[33];
  switch (format) {
    case MdfPercentage: std::snprintf(text, sizeof text, "%i %%", value); break;
    case MdfHexadecimal: std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value)); break;
    case MdfMegabytes: std::snprintf(text, sizeof text, "%i MB", value); break;
    default: std::snprintf(text, sizeof text, "%i", value); break;
  }
  return CString(text);
}

void MeterPaint(HWND hwnd, CDC& dc, const CRect& invalid) {
  MeterInfo* d = MeterInfoOf(hwnd);
  if (d == nullptr) return;
  CRect rc = ClientRect(hwnd);
  // Clears the invalid part only; the bar is then copied in full and the text drawn if it is
  // touched.
  Box(dc, d->bkPen, d->bkBrush, invalid);
  // The bar: n = H - 33 rows make n / 3 segments (one more for a
  // remainder), drawn upwards from bottom - 27 (bottom - 28 without a
  // remainder). With a remainder of 1 the copies start one row above the
  // strips' segment rows, as the bar's arithmetic gives them.
  int n = rc.Height() - 33, q = n / 3, r = n % 3;
  int segments = q + (r != 0 ? 1 : 0);
  // Also guards the division below, since a height of 33 leaves no segments.
  if (segments > 0) {
    // The share of the range one segment stands for. A height of 93 gives 20 segments, so with a
    // range of 0 to 100 the step is 5.
    double step = static_cast<double>(int64_t{d->maximum} - d->minimum) / segments;
    const double value = static_cast<double>(int64_t{d->value} - d->minimum);
    const double critical = static_cast<double>(int64_t{d->critical} - d->minimum);
    const double warning = static_cast<double>(int64_t{d->warning} - d->minimum);
    int k = 1;
    for (int y = rc.bottom - (r == 0 ? 28 : 27); y >= rc.top + 8; y -= 3, ++k) {
      double g = k * step;
      // A segment is lit when its upper end does not exceed the value. With a step of 5, a value
      // of 42 and a warning of 30, segments 1 to 5 are normal, 6 to 8 (30 to 40) warning if
      // critical lies above 40, and 9 (45) is empty.
      int from = g > value ? kStripEmpty : g >= critical ? kStripCritical : g >= warning ? kStripWarning : kStripNormal;
      dc.BitBlt(19, y, 33, 3, &d->stripDC[from], 19, y, SRCCOPY);
    }
  }
  CRect textArea(rc.left, rc.bottom - 19, rc.right, rc.bottom);
  CRect meets;
  // The text is skipped when the update misses its 19 rows; it is the last thing painted, so
  // returning here loses nothing else.
  if (!meets.IntersectRect(&textArea, &invalid)) return;
  CFont* oldFont = dc.SelectObject(&d->font);
  COLORREF oldBk = dc.SetBkColor(d->bkColor), oldText = dc.SetTextColor(d->fgColor);
  int oldMode = dc.SetBkMode(OPAQUE);
  dc.DrawText(MeterValueText(d->value, d->format), CRect(rc.left + 4, rc.bottom - 19, rc.right - 4, rc.bottom),
              DT_CENTER | DT_SINGLELINE);
  // Mode, colours and font are put back, so the DC does not leave here still holding the meter's
  // own font.
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBk);
  dc.SelectObject(oldFont);
}
