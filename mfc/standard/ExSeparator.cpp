/*
 * Paints a static control as an etched line that a caption may interrupt. The caption is copied at
 * creation or subclassing and from then on served from m_sCaption by the text message handlers.
 * The setters store a value and may call Redraw, which erases and paints at once. OnPaint works
 * out the layout afresh from the client size, the font and the alignment bits, so nothing is
 * cached between paints.
 */
#include "mfc/standard/ExSeparator.h"

#include <cstring>

namespace {
constexpr DWORD kEdgeStyles = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
}  // namespace

BEGIN_MESSAGE_MAP(CExSeparator, CStatic)
  ON_WM_CREATE()
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_GETTEXT, OnGetText)
  ON_MESSAGE(WM_GETTEXTLENGTH, OnGetTextLength)
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CExSeparator::CExSeparator()
    : m_clrText(GetSysColor(COLOR_WINDOWTEXT)),
      m_clrShadow(GetSysColor(COLOR_BTNSHADOW)),
      m_clrHighlight(GetSysColor(COLOR_BTNHIGHLIGHT)) {}

void CExSeparator::Redraw() { RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

BOOL CExSeparator::SetTextColor(COLORREF colour, BOOL redraw) {
  bool changed = colour != m_clrText;
  m_clrText = colour;
  if (redraw && changed) Redraw();
  return TRUE;
}

BOOL CExSeparator::GetTextColor(COLORREF& colour) const {
  colour = m_clrText;
  return TRUE;
}

BOOL CExSeparator::SetSeparatorColors(COLORREF shadow, COLORREF highlight, BOOL redraw) {
  bool changed = shadow != m_clrShadow || highlight != m_clrHighlight;
  m_clrShadow = shadow, m_clrHighlight = highlight;
  if (redraw && changed) Redraw();
  return TRUE;
}

BOOL CExSeparator::GetSeparatorColors(COLORREF& shadow, COLORREF& highlight) const {
  shadow = m_clrShadow, highlight = m_clrHighlight;
  return TRUE;
}

BOOL CExSeparator::SetVertOriented(BOOL vertical, BOOL redraw) {
  // Compared as truth values, so a change from 1 to another nonzero value counts as none.
  bool changed = (vertical != FALSE) != (m_bVertOriented != FALSE);
  m_bVertOriented = vertical;
  if (redraw && changed) Redraw();
  return TRUE;
}

BOOL CExSeparator::SetSpaceOffset(int offset, BOOL redraw) {
  m_nSpaceOffset = offset;
  if (redraw) Redraw();
  return TRUE;
}

BOOL CExSeparator::SetEdgeOffset(int offset, BOOL redraw) {
  m_nEdgeOffset = offset;
  if (redraw) Redraw();
  return TRUE;
}

void CExSeparator::StripFrame(UINT flags) {
  ModifyStyle(WS_BORDER, 0);
  ModifyStyleEx(kEdgeStyles, 0, flags);
}

int CExSeparator::OnCreate(CREATESTRUCT* cs) {
  cs->style &= ~static_cast<LONG>(WS_BORDER);
  cs->dwExStyle &= ~kEdgeStyles;
  StripFrame(0);
  // The static's own creation runs first; if it fails, -1 is passed on and the caption is not
  // touched.
  if (Default() == -1) return -1;
  m_sCaption = cs->lpszName != nullptr ? cs->lpszName : "";
  return 0;
}

void CExSeparator::PreSubclassWindow() {
  // SWP_FRAMECHANGED: the frame is recomputed; the layer draws no frame.
  StripFrame(0x20);
  m_sCaption = GetWindowText();
  CStatic::PreSubclassWindow();
}

LRESULT CExSeparator::OnSetText(WPARAM, LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  m_sCaption = text != nullptr ? text : "";
  Redraw();
  return TRUE;
}

LRESULT CExSeparator::OnGetText(WPARAM wParam, LPARAM lParam) {
  char* buffer = reinterpret_cast<char*>(lParam);
  if (wParam == 0 || buffer == nullptr) return 0;
  // One byte of the buffer is kept for the terminator: a size of 5 with the caption "Caption"
  // copies "Capt" and returns 4. A size of 0 was turned away above, so the subtraction cannot
  // wrap.
  size_t n = std::min(static_cast<size_t>(m_sCaption.GetLength()), static_cast<size_t>(wParam) - 1);
  memcpy(buffer, m_sCaption.GetString(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

LRESULT CExSeparator::OnGetTextLength(WPARAM, LPARAM) { return m_sCaption.GetLength(); }

BOOL CExSeparator::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  if (dc != nullptr) dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

void CExSeparator::OnSize(UINT, int, int) {
  Default();
  Redraw();
}

void CExSeparator::OnPaint() {
  CDC& dc = GetPaintDC();
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height();
  dc.SetBkMode(TRANSPARENT);
  COLORREF oldText = dc.SetTextColor(m_clrText);
  auto* windowFont = reinterpret_cast<CFont*>(SendMessage(WM_GETFONT));
  CFont rotated;
  CFont* oldFont = nullptr;
  bool selected = false;
  if (windowFont != nullptr) {
    CFont* use = windowFont;
    LOGFONT lf;
    // Vertical text needs a turned font: a copy of the window font at 900 tenths of a degree,
    // reading upwards. If the copy cannot be made, the window font is used unturned.
    if (m_bVertOriented && windowFont->GetLogFont(&lf) != 0) {
      lf.lfEscapement = 900, lf.lfOrientation = 900;
      if (rotated.CreateFontIndirect(&lf)) use = &rotated;
    }
    oldFont = dc.SelectObject(use);
    selected = true;
  }
  // Where the line is broken for the caption: the first segment ends at
  // firstEnd, the second starts at secondStart (along the line).
  const int length = m_bVertOriented ? H : W;
  // Both start at the full length, so without a caption the first segment covers the whole line.
  int firstEnd = length, secondStart = length;
  if (!m_sCaption.IsEmpty()) {
    CRect measure(0, 0, 0, 0);
    dc.DrawText(m_sCaption, &measure, DT_CALCRECT | DT_SINGLELINE);
    const int tw = measure.Width(), th = measure.Height();
    const DWORD align = GetStyle() & 0xF;
    int start;  // the caption's position along the line
    if (!m_bVertOriented) {
      if (align == SS_CENTER) {
        int a = W / 2 - tw / 2 - m_nSpaceOffset;
        firstEnd = a;
        start = (W - tw) / 2 + (a - tw) % 2;
      } else if (align == SS_RIGHT) {
        start = W - m_nEdgeOffset - tw;
        firstEnd = W - tw - m_nEdgeOffset - m_nSpaceOffset;
      } else {
        start = m_nEdgeOffset;
        // With the default offsets 25 and 6 the first segment ends at 19, a caption 40 wide stands
        // from 25 to 65 and the second segment starts at 71. The maximum holds the end at 0 when
        // the gap is larger than the edge offset.
        firstEnd = std::max(0, m_nEdgeOffset - m_nSpaceOffset);
      }
      int top = (H - th) / 2 + (H - th) % 2;
      dc.DrawText(m_sCaption, CRect(start, top, start + tw, top + th), DT_SINGLELINE | DT_BOTTOM);
    } else {
      if (align == SS_CENTER) {
        // Example: H 200, tw 40 and a space offset of 6 end the first segment at 100 - 20 - 6 =
        // 74, put the caption at 80 and start the second segment at 126.
        firstEnd = H / 2 - tw / 2 - m_nSpaceOffset;
        start = (H - tw) / 2 + (H - tw) % 2;
      } else if (align == SS_RIGHT) {
        start = H - m_nEdgeOffset - tw;
        firstEnd = H - m_nEdgeOffset - m_nSpaceOffset - tw;
      } else {
        start = m_nEdgeOffset;
        firstEnd = std::max(0, m_nEdgeOffset - m_nSpaceOffset);
      }
      int left = (W - th) / 2 + (W - th) % 2;
      dc.DrawText(m_sCaption, CRect(left, start, left + th + tw, start + tw + th), DT_SINGLELINE | DT_BOTTOM);
    }
    secondStart = start + tw + m_nSpaceOffset;
  }
  // The etched line: two pixels across, centred.
  auto segment = [&](int from, int to) {
    if (to - from <= 0) return;
    if (!m_bVertOriented)
      dc.Draw3dRect(from, H / 2 + H % 2 - 1, to - from, 2, m_clrShadow, m_clrHighlight);
    else
      dc.Draw3dRect(W / 2 + W % 2 - 1, from, 2, to - from, m_clrShadow, m_clrHighlight);
  };
  segment(0, firstEnd);
  if (!m_sCaption.IsEmpty()) segment(secondStart, length);
  // The old font goes back before rotated is destroyed, as a font must not be deleted while a DC
  // holds it.
  if (selected) dc.SelectObject(oldFont);
  dc.SetTextColor(oldText);
}
