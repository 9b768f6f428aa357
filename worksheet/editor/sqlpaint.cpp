// Painting: the visible lines byte by byte in their classes' colours (the
// selection's pair over selected bytes), the rest of each band in the
// background, and the selection margin's checkered strip.
#include <algorithm>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace sqleditor {

// Draws the view from the text model in one pass down the visible bands. Paint clips to the
// invalid part of the client area, has the text colour each line through PrepareLine, and hands it
// to DrawLine; bands below the last line are filled with the background. DrawLine picks colours
// from m_colours by class, selection and read-only state. PaintMargin works separately, on the
// window's own device context, because the strip lies outside the client area.
void CTextViewPortWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hwnd, &ps);
  RECT client;
  GetClientRect(m_hwnd, &client);
  CRect clip = ps.rcPaint;
  if (clip.IsRectEmpty()) clip = client;
  CRect inside;
  if (dc == nullptr || !inside.IntersectRect(&clip, &client)) {
    EndPaint(m_hwnd, &ps);
    return;
  }
  HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(GetPropA(m_hwnd, "TCEWIN_FONT")));
  TEXTMETRIC tm{};
  GetTextMetricsA(dc, &tm);
  // Keeps the row height positive should the metrics call leave the zeroed structure as it is.
  if (tm.tmHeight <= 0) tm.tmHeight = 1;
  // Both brushes are made on first use and kept in the view; entries 1 and 3 are the plain class's
  // backgrounds, editable and read-only.
  if (m_normalBrush == nullptr) m_normalBrush = CreateSolidBrush(m_colours[1]);
  if (m_readOnlyBrush == nullptr) m_readOnlyBrush = CreateSolidBrush(m_colours[3]);
  const uint32_t count = m_text->GetLineCount();
  const uint64_t last = static_cast<uint64_t>(m_firstLine) + m_visibleLines + 1;
  for (uint64_t i = m_firstLine; i <= last; ++i) {
    int top = static_cast<int>(i - m_firstLine) * tm.tmHeight;
    RECT band(client.left, top, client.right, top + tm.tmHeight);
    CRect seen;
    if (!RectVisible(dc, &band) || !seen.IntersectRect(&band, &inside)) continue;
    if (i < count) {
      // Colouring is lazy: a line not yet prepared is coloured now.
      m_text->PrepareLine(static_cast<uint32_t>(i));
      DrawLine(dc, static_cast<uint32_t>(i), band);
    }
    else FillRect(dc, &band, m_readOnly ? m_readOnlyBrush : m_normalBrush);
  }
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  EndPaint(m_hwnd, &ps);
}

void CTextViewPortWindow::DrawLine(HDC dc, uint32_t line, const RECT& rect) {
  CLine* l = m_text->GetLine(line);
  if (l == nullptr) return;
  uint32_t from = 0, to = 0;
  bool selected = LineSelection(m_sel, line, &from, &to);
  const std::string& text = l->Text();
  const uint8_t* classes = l->Classes();
  const int pair = m_readOnly ? 2 : 0;
  // The widths of ASCII characters measured once a line.
  int ascii[128];
  std::fill(std::begin(ascii), std::end(ascii), -1);
  // Remembers the width of single ASCII bytes, -1 meaning not measured yet, so a repeated letter
  // costs one measuring call a line. Multi-byte characters are measured each time.
  auto width = [&](const char* c, int n) {
    auto b = static_cast<uint8_t>(*c);
    if (n == 1 && b < 128 && ascii[b] >= 0) return ascii[b];
    CSize size;
    GetTextExtentPoint32A(dc, c, n, &size);
    if (n == 1 && b < 128) ascii[b] = size.cx;
    return static_cast<int>(size.cx);
  };
  int x = rect.left - m_hOffset;
  COLORREF fg = CLR_INVALID, bg = CLR_INVALID;
  uint32_t col = 0;
  const char space = m_showSpaces ? '.' : ' ';
  for (uint32_t i = 0; i < text.size() && x < rect.right;) {
    uint32_t n = static_cast<uint8_t>(text[i]) < 0x80 ? 1 : CharBytes(text, i);
    bool inSelection = selected && i >= from && i < to;
    // A read-only keyword (class 5) takes 5 * 4 + 2 = 22 for its foreground and 23 for its
    // background. The selected range is half-open, and a character's first byte decides for all
    // its bytes.
    int entry = inSelection ? kSelectionColours : classes[i] * 4 + pair;
    COLORREF f = m_colours[entry], b = m_colours[entry + 1];
    if (f != fg) SetTextColor(dc, fg = f);
    if (b != bg) SetBkColor(dc, bg = b);
    // Characters wholly left of the band are only counted.
    auto put = [&](const char* c, int len) {
      int w = width(c, len);
      if (x + w > rect.left) TextOutA(dc, x, rect.top, c, len);
      x += w;
    };
    if (text[i] == '\t') {
      // A tab is drawn as single blanks up to the next multiple of 4: at column 5 that is 4 - 1 =
      // 3. This has to agree with the model's display columns.
      for (uint32_t k = 4 - col % 4; k > 0; --k, ++col) put(&space, 1);
    } else if (text[i] == ' ') {
      put(&space, 1);
      ++col;
    } else {
      put(text.data() + i, static_cast<int>(n));
      ++col;
    }
    i += n;
  }
  if (x < rect.right) {
    // When the line is scrolled wholly out to the left, x ends below rect.left, so the fill starts
    // at the band's edge.
    RECT rest(std::max<LONG>(x, rect.left), rect.top, rect.right, rect.bottom);
    FillRect(dc, &rest, m_readOnly ? m_readOnlyBrush : m_normalBrush);
  }
  l->m_redraw = false;
}

void CTextViewPortWindow::PaintMargin() {
  if (m_marginPattern == nullptr) return;
  RECT window;
  GetWindowRect(m_hwnd, &window);
  POINT origin(0, 0);
  ClientToScreen(m_hwnd, &origin);
  // A window DC counts from the window's corner, so the client origin is made relative to it: with
  // the window at x 100 and the client area at 130, the strip ends at 30.
  int left = origin.x - window.left - kSelectionMarginWidth;
  RECT strip(left, origin.y - window.top, left + kSelectionMarginWidth, window.Height());
  HDC dc = GetWindowDC(m_hwnd);
  if (dc == nullptr) return;
  HBRUSH pattern = CreatePatternBrush(m_marginPattern);
  // A monochrome pattern brush takes its two colours from the DC's text and background colours, so
  // they are set before the fill.
  COLORREF oldText = SetTextColor(dc, RGB(214, 211, 206));
  COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  FillRect(dc, &strip, pattern);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  DeleteObject(pattern);
  ReleaseDC(m_hwnd, dc);
}

}  // namespace sqleditor
