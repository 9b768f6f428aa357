// The base view: the refresh protocol, caret placement with the view
// following it, and the selection's normal form.
#include <algorithm>

#include "worksheet/editor/sqlview.h"

namespace sqleditor {

namespace {
// Applied in SetCaret ahead of the clamp to the line's length, so it is the bound that remains
// when m_clampColumn is off.
constexpr uint32_t kMaxColumn = 32768;
}

OrderedRange Ordered(const Selection& s) {
  bool anchorFirst = s.anchorLine < s.endLine || (s.anchorLine == s.endLine && s.anchorColumn <= s.endColumn);
  return anchorFirst ? OrderedRange{s.anchorLine, s.anchorColumn, s.endLine, s.endColumn}
                     : OrderedRange{s.endLine, s.endColumn, s.anchorLine, s.anchorColumn};
}

bool LineSelection(const Selection& s, uint32_t line, uint32_t* from, uint32_t* to) {
  if (!s.active) return false;
  OrderedRange r = Ordered(s);
  if (s.anchorLine == s.endLine) {
    if (line != s.anchorLine) return false;
    *from = r.firstColumn, *to = r.lastColumn;
    return true;
  }
  if (line > r.firstLine && line < r.lastLine) *from = 0, *to = kNoPosition;
  else if (line == r.firstLine) *from = r.firstColumn, *to = kNoPosition;
  else if (line == r.lastLine) *from = 0, *to = r.lastColumn;
  else return false;
  return true;
}

void CTextViewPort::RedrawLine(uint32_t line) {
  if (CLine* l = m_text->GetLine(line)) l->m_redraw = false;
}

void CTextViewPort::Refresh() {
  const uint32_t count = m_text->GetLineCount();
  const uint64_t end = static_cast<uint64_t>(m_firstLine) + m_visibleLines;
  uint32_t line = m_firstLine;
  // PrepareLine stands first in the condition so that it runs for each visible line even when
  // m_repaint alone would force the redraw.
  for (; line < end && line < count; ++line)
    if (m_text->PrepareLine(line) || m_repaint) RedrawLine(line);
  if (m_linesChanged) {
    OnLinesChanged();
    m_repaint = true;
  }
  if (m_widestChanged) {
    OnWidestLineChanged();
    m_repaint = true;
  }
  // Goes on from where the first loop stopped, so rows below the text's last line are redrawn too,
  // as when lines were deleted.
  if (m_linesChanged || m_repaint)
    for (; line < end; ++line) RedrawLine(line);
  if (m_repaint) {
    // The caret line comes back into the visible lines.
    uint32_t last = m_visibleLines > 0 ? m_firstLine + m_visibleLines - 1 : m_firstLine;
    uint32_t want = std::clamp(m_caretLine, m_firstLine, std::max(m_firstLine, last));
    want = std::min(want, count - 1);
    if (want != m_caretLine) {
      m_caretLine = want;
      const CLine* l = m_text->GetLine(want);
      if (m_clampColumn) m_caretColumn = std::min(m_caretColumn, l->Length());
      m_caretDisplay = l->DisplayColumn(m_caretColumn);
      m_caretMoved = true;
    }
    OnScrolled();
    m_repaint = false;
  }
  // Comes after the repaint step because that step may move the caret and set this flag itself.
  if (m_caretMoved) {
    UpdateCaret();
    m_caretMoved = false;
  }
  NormaliseSelection();
  if (m_sel.active) {
    uint32_t last = count - 1;
    if (m_sel.anchorLine > last) m_sel.anchorLine = last;
    if (m_sel.endLine > last) m_sel.endLine = last, m_sel.endColumn = m_text->GetLine(last)->Length();
    m_sel.anchorColumn = std::min(m_sel.anchorColumn, m_text->GetLine(m_sel.anchorLine)->Length());
    m_sel.endColumn = std::min(m_sel.endColumn, m_text->GetLine(m_sel.endLine)->Length());
  }
  m_linesChanged = false;
  m_widestChanged = false;
}

bool CTextViewPort::SetCaret(uint32_t line, uint32_t column) {
  const uint32_t count = m_text->GetLineCount();
  // Must come before the test against count, or kNoPosition would land on the last line instead of
  // the first.
  if (line == kNoPosition) line = 0;
  if (line >= count) line = count - 1;
  if (column == kNoPosition) column = 0;
  column = std::min(column, kMaxColumn);
  const CLine* l = m_text->GetLine(line);
  if (m_clampColumn) column = std::min(column, l->Length());
  bool moved = false;
  if (column != m_caretColumn || line != m_caretLine) {
    m_caretColumn = column;
    moved = true;
  }
  m_caretLine = line;
  m_caretDisplay = l->DisplayColumn(column) + (column > l->Length() ? column - l->Length() : 0);
  bool followed = false;
  if (m_caretLine < m_firstLine) {
    m_firstLine = m_caretLine;
    followed = true;
  } else if (m_visibleLines > 0 && m_caretLine >= static_cast<uint64_t>(m_firstLine) + m_visibleLines) {
    m_firstLine = m_caretLine - m_visibleLines + 1;
    followed = true;
  }
  if (m_caretDisplay < m_firstColumn) {
    m_firstColumn = m_caretDisplay;
    followed = true;
  } else if (m_visibleColumns > 0 && m_caretDisplay >= static_cast<uint64_t>(m_firstColumn) + m_visibleColumns) {
    m_firstColumn = m_caretDisplay - m_visibleColumns + 1;
    followed = true;
  }
  // Kept apart from moved: the view can scroll back to a caret whose position did not change. The
  // flags take effect at the next Refresh.
  if (followed) m_repaint = true;
  if (moved) m_caretMoved = true;
  return moved;
}

void CTextViewPort::NormaliseSelection() {
  if (m_sel.active && m_sel.anchorLine == m_sel.endLine && m_sel.anchorColumn == m_sel.endColumn) m_sel.active = false;
}

}  // namespace sqleditor
