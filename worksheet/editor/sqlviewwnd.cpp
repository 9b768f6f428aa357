// The window view: pixels and lines, the caret's place, scroll bars, the
// widest line, sizes, and the notifications to the parent.
#include <algorithm>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace sqleditor {

CTextViewPortWindow::CTextViewPortWindow(CText* text, HWND hwnd) : CTextViewPort(text), m_hwnd(hwnd) {
  MakeDefaultColours(m_table);
  // m_colours points into this object's own table, so it is valid just as long as the view is.
  m_colours = m_table;
  m_ibeam = LoadCursorA(nullptr, IDC_IBEAM);
}

CTextViewPortWindow::~CTextViewPortWindow() {
  RemovePropA(m_hwnd, "TCEALGO_VIEW");
  // The dialog may have been closed already, so the handle is checked with IsWindow before it is
  // destroyed.
  if (m_findDialog != nullptr && IsWindow(m_findDialog)) DestroyWindow(m_findDialog);
  if (m_normalBrush != nullptr) DeleteObject(m_normalBrush);
  if (m_readOnlyBrush != nullptr) DeleteObject(m_readOnlyBrush);
  if (m_marginPattern != nullptr) DeleteObject(m_marginPattern);
}

namespace {

// A DC that only measures, with the editor's font.
struct Measure {
  CDC dc;
  // The font is read from the window's property at each construction, so a changed property counts
  // from the next measurement on.
  explicit Measure(HWND hwnd) { dc.SelectObject(reinterpret_cast<CFont*>(GetPropA(hwnd, "TCEWIN_FONT"))); }
};

}  // namespace

TEXTMETRIC CTextViewPortWindow::Metrics() const {
  Measure m(m_hwnd);
  TEXTMETRIC tm{};
  m.dc.GetTextMetrics(&tm);
  // Height and width serve as divisors in PointToPos and OnSize, so neither may be zero.
  if (tm.tmHeight <= 0) tm.tmHeight = 1;
  if (tm.tmAveCharWidth <= 0) tm.tmAveCharWidth = 1;
  return tm;
}

int CTextViewPortWindow::Extent(const std::string& text) const {
  if (text.empty()) return 0;
  Measure m(m_hwnd);
  return m.dc.GetTextExtent(CString(text.c_str())).cx;
}

// Tab stops count characters, not bytes. In "a\tb" the tab stands at column 1 and becomes three
// spaces, which puts b at column 4. Measuring and hit testing both use this expansion, so their
// positions agree.
std::string CTextViewPortWindow::ExpandTabs(const std::string& line) const {
  std::string out;
  out.reserve(line.size());
  const char space = m_showSpaces ? '.' : ' ';
  uint32_t col = 0;
  for (uint32_t i = 0; i < line.size();) {
    uint32_t n = CharBytes(line, i);
    if (line[i] == '\t') {
      uint32_t reps = 4 - col % 4;
      out.append(reps, space);
      col += reps;
    } else {
      if (line[i] == ' ') out += space;
      else out.append(line, i, n);
      ++col;
    }
    i += n;
  }
  return out;
}

// Measures the expanded text in front of the column and subtracts the horizontal scroll. A line
// above the view gives a point one line height above the client area; a line the text does not
// have gives the left edge at its row.
CPoint CTextViewPortWindow::PosToPoint(uint32_t line, uint32_t column) const {
  TEXTMETRIC tm = Metrics();
  if (line < m_firstLine) return CPoint(-m_hOffset, -tm.tmHeight);
  int y = static_cast<int>(line - m_firstLine) * tm.tmHeight;
  const CLine* l = m_text->GetLine(line);
  if (l == nullptr || column == 0) return CPoint(-m_hOffset, y);
  // The display column counts characters of the expanded line, so the loop below turns it into a
  // byte length before the text is cut.
  uint32_t d = l->DisplayColumn(column);
  std::string e = ExpandTabs(l->Text());
  // The first d characters of the expanded line.
  uint32_t at = 0;
  for (uint32_t k = 0; k < d && at < e.size(); ++k) at += CharBytes(e, at);
  return CPoint(Extent(e.substr(0, at)) - m_hOffset, y);
}

void CTextViewPortWindow::PointToPos(int x, int y, uint32_t* line, uint32_t* display, uint32_t* column) const {
  TEXTMETRIC tm = Metrics();
  if (x < 0 && m_firstColumn == 0) x = 0;
  if (y < 0 && m_firstLine == 0) y = 0, x = 0;
  // Negative y rounds away from zero, so the first pixel above the view is already the previous
  // line. At height 13, y = -1 gives (1 + 12) / 13, row -1, and y = -14 gives row -2.
  int64_t row = y >= 0 ? y / tm.tmHeight : -((-static_cast<int64_t>(y) + tm.tmHeight - 1) / tm.tmHeight);
  int64_t at = std::max<int64_t>(0, static_cast<int64_t>(m_firstLine) + row);
  const uint32_t count = m_text->GetLineCount();
  // A point below the text means the end of the last line, whatever its x.
  if (at >= count) {
    const CLine* last = m_text->GetLine(count - 1);
    *line = count - 1, *display = last->DisplayWidth(), *column = last->Length();
    return;
  }
  const CLine* l = m_text->GetLine(static_cast<uint32_t>(at));
  std::string e = ExpandTabs(l->Text());
  int left = -m_hOffset;
  uint32_t index = 0;
  for (uint32_t i = 0; i < e.size(); ++index) {
    uint32_t n = CharBytes(e, i);
    int w = Extent(e.substr(i, n));
    if (x < left + w) {
      // Beyond the middle of a character the position after it is taken. For a character 6 wide
      // starting at 12, x = 15 stays before it and x = 16 goes behind it.
      if (x > left + w / 2) ++index;
      break;
    }
    left += w;
    i += n;
  }
  *line = static_cast<uint32_t>(at);
  *display = index;
  *column = l->CharIndexAt(index);
}

void CTextViewPortWindow::PostOnce(UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  // The peek filters by message number alone, so a waiting message suppresses the new one even
  // when their parameters differ.
  if (!PeekMessageA(&m, m_hwnd, message, message, PM_NOREMOVE)) PostMessageA(m_hwnd, message, wParam, lParam);
}

void CTextViewPortWindow::Notify(WORD code) {
  HWND parent = GetParent(m_hwnd);
  if (parent == nullptr) return;
  // Posted, not sent, so the parent's handler does not run inside the view's Refresh or caret
  // update.
  PostMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(m_hwnd)), code),
               reinterpret_cast<LPARAM>(m_hwnd));
}

void CTextViewPortWindow::SendSelChange() {
  HWND parent = GetParent(m_hwnd);
  if (parent == nullptr) return;
  int id = GetDlgCtrlID(m_hwnd);
  SELCHANGE record{};
  record.nmhdr = NMHDR{m_hwnd, static_cast<UINT_PTR>(id), EN_SELCHANGE};
  if (m_sel.active) {
    record.chrg.cpMin = static_cast<LONG>(m_text->PosToOffset(m_sel.anchorLine, m_sel.anchorColumn));
    record.chrg.cpMax = static_cast<LONG>(m_text->PosToOffset(m_sel.endLine, m_sel.endColumn));
  } else {
    record.chrg.cpMin = record.chrg.cpMax = static_cast<LONG>(CaretOffset());
  }
  record.seltyp = SEL_TEXT;
  // Sent, not posted: the record lives on this stack frame and must last until the parent has read
  // it.
  SendMessageA(parent, WM_NOTIFY, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(EN_SELCHANGE)),
               reinterpret_cast<LPARAM>(&record));
}

void CTextViewPortWindow::Refresh() {
  // m_reported holds the selection last announced. It is compared before the base Refresh, so a
  // selection which that call normalises or shortens is announced by the following Refresh.
  if (!(m_sel == m_reported)) {
    PostOnce(SEDM_SELCHANGED);
    m_reported = m_sel;
  }
  CTextViewPort::Refresh();
  // Nothing here clears the latch, so once set it makes each later Refresh post EN_CHANGE, even if
  // IsModified has turned false.
  if (m_changeLatch || m_text->IsModified()) {
    m_changeLatch = true;
    Notify(EN_CHANGE);
  }
}

void CTextViewPortWindow::UpdateCaret() {
  // The system caret belongs to the window with the focus, so without it the position is left
  // alone and just the notification goes out.
  if (GetFocus() == m_hwnd) {
    CPoint p = PosToPoint(m_caretLine, m_caretColumn);
    RECT client;
    GetClientRect(m_hwnd, &client);
    if (p.x < 0) {
      m_hOffset -= -p.x;
      p.x = 0;
      // An offset of 100 with the caret at x = -12 becomes 88. OnScrolled then carries the new
      // offset to the scroll bar.
      OnScrolled();
    } else if (p.x > client.right - 1) {
      // In a client 200 wide, a caret at x = 230 adds 31 to the offset and lands on the last
      // pixel, 199.
      m_hOffset += p.x - (client.right - 1);
      p.x = client.right - 1;
      OnScrolled();
    }
    SetCaretPos(p.x, p.y);
  }
  Notify(EN_UPDATE);
}

void CTextViewPortWindow::OnScrolled() {
  SCROLLINFO v{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
               static_cast<int>(m_text->GetLineCount()), 0, static_cast<int>(m_firstLine), 0};
  // SetScrollInfo returns the position after its own clamping, and that value is stored back so
  // that view and scroll bar agree. SIF_PAGE is left out of the mask, which keeps the page size
  // set by OnSize.
  m_firstLine = static_cast<uint32_t>(std::max(0, SetScrollInfo(m_hwnd, SB_VERT, &v, TRUE)));
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL, 0, m_widestPixels, 0, m_hOffset, 0};
  m_hOffset = SetScrollInfo(m_hwnd, SB_HORZ, &h, TRUE);
  if (GetFocus() == m_hwnd) {
    CPoint p = PosToPoint(m_caretLine, m_caretColumn);
    SetCaretPos(p.x, p.y);
  }
  Notify(EN_UPDATE);
  InvalidateRect(m_hwnd, nullptr, FALSE);
}

// Whatever the line, the whole window is invalidated. Measuring is left to a posted message, so a
// run of redrawn lines costs one RecalcWidth message at a time.
void CTextViewPortWindow::RedrawLine(uint32_t) {
  InvalidateRect(m_hwnd, nullptr, FALSE);
  PostOnce(SEDM_RECALCWIDTH);
}

void CTextViewPortWindow::RecalcWidth() {
  int widest = 0;
  for (uint32_t i = 0; i < m_text->GetLineCount(); ++i) {
    CLine* l = m_text->GetLine(i);
    // A line's width is kept until its m_measuredBy differs from the current generation, so
    // Remeasure makes every line count as unmeasured without visiting any.
    if (l->m_measuredBy != m_measureGeneration) {
      l->m_measured = static_cast<uint32_t>(Extent(ExpandTabs(l->Text())));
      l->m_measuredBy = m_measureGeneration;
    }
    widest = std::max(widest, static_cast<int>(l->m_measured));
  }
  // Stopping on an equal width matters because WM_SIZE leads to another redraw, which could post
  // the measuring again without end.
  if (widest == m_widestPixels) return;
  m_widestPixels = widest;
  PostOnce(WM_SIZE);
}

void CTextViewPortWindow::OnSize() {
  TEXTMETRIC tm = Metrics();
  RECT client;
  GetClientRect(m_hwnd, &client);
  // A client 160 high with lines of 13 shows 12 whole lines, and the vertical page below becomes
  // 11. A partly visible line does not count.
  m_visibleLines = static_cast<uint32_t>(std::max<LONG>(0, client.Height() / tm.tmHeight));
  m_visibleColumns = static_cast<uint32_t>(std::max<LONG>(0, client.Width() / tm.tmAveCharWidth));
  SCROLLINFO v{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0,
               static_cast<int>(m_text->GetLineCount()), m_visibleLines > 0 ? m_visibleLines - 1 : 0, 0, 0};
  SetScrollInfo(m_hwnd, SB_VERT, &v, TRUE);
  SCROLLINFO h{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, m_widestPixels,
               static_cast<UINT>(std::max<LONG>(50, client.Width())), 0, 0};
  SetScrollInfo(m_hwnd, SB_HORZ, &h, TRUE);
  // A new range or page can make the scroll bar shift its position, so both positions are read
  // back before Refresh uses them.
  SCROLLINFO read{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(m_hwnd, SB_VERT, &read);
  if (static_cast<uint32_t>(read.nPos) != m_firstLine) m_firstLine = static_cast<uint32_t>(read.nPos), m_repaint = true;
  read.fMask = SIF_POS;
  GetScrollInfo(m_hwnd, SB_HORZ, &read);
  if (read.nPos != m_hOffset) m_hOffset = read.nPos, m_repaint = true;
  InvalidateRect(m_hwnd, nullptr, FALSE);
  Refresh();
}

void CTextViewPortWindow::OnScroll(int bar, WPARAM wParam) {
  UINT code = LOWORD(wParam);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(m_hwnd, bar, &si);
  int pos = si.nPos;
  switch (code) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: pos = HIWORD(wParam); break;
    default: return;
  }
  SCROLLINFO set{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  // pos may lie outside the range here, for instance -1 after a line up at the top. SetScrollInfo
  // clamps it, and the view takes the returned value.
  int now = SetScrollInfo(m_hwnd, bar, &set, TRUE);
  if (bar == SB_VERT && static_cast<uint32_t>(now) != m_firstLine) {
    m_firstLine = static_cast<uint32_t>(std::max(0, now));
    // Besides redrawing, this makes Refresh bring the caret's line back into the visible lines
    // after a vertical scroll.
    m_repaint = true;
  } else if (bar == SB_HORZ && now != m_hOffset) {
    m_hOffset = now;
    m_repaint = true;
  }
  Refresh();
}

}  // namespace sqleditor
