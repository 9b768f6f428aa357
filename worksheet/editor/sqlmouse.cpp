// The mouse: click, shift-click, drag and double click in the text, the
// wheel, and the margin's line selection.
#include <algorithm>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace sqleditor {

namespace {

// Turns mouse messages into caret moves and selection changes in a view, and returns whether the
// message was dealt with. OnMouse takes points in client coordinates and maps them to a line and
// column through Map. OnMarginMouse takes the non-client messages, whose points are in screen
// coordinates, and selects whole lines. Both share v.m_sel and v.m_extending: a left press in
// either sets the flag and a release clears it.
void Map(const CTextViewPortWindow& v, LPARAM lParam, uint32_t* line, uint32_t* column) {
  uint32_t display;
  v.PointToPos(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), line, &display, column);
}

// The line at a screen point's height.
uint32_t MarginLine(const CTextViewPortWindow& v, LPARAM lParam) {
  POINT p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  // Non-client messages carry screen coordinates but PointToPos is given client ones, as in Map.
  // Its x is fixed at 0 since just the line is wanted.
  ScreenToClient(v.m_hwnd, &p);
  uint32_t line, display, column;
  v.PointToPos(0, p.y, &line, &display, &column);
  return line;
}

}  // namespace

bool OnMouse(CTextViewPortWindow& v, UINT message, WPARAM wParam, LPARAM lParam) {
  uint32_t line, column;
  switch (message) {
    case WM_LBUTTONDOWN:
      SampleModifiers(v);
      v.m_extending = true;
      if (v.m_sel.active) InvalidateRect(v.m_hwnd, nullptr, FALSE);
      Map(v, lParam, &line, &column);
      if ((wParam & MK_SHIFT) != 0) {
        if (!v.m_sel.active) v.m_sel = Selection{true, v.m_caretColumn, v.m_caretColumn, v.m_caretLine, v.m_caretLine};
        v.m_sel.endLine = line, v.m_sel.endColumn = column;
        InvalidateRect(v.m_hwnd, nullptr, FALSE);
      } else {
        v.m_sel.active = false;
      }
      v.SetCaret(line, column);
      v.Refresh();
      SetCapture(v.m_hwnd);
      SetFocus(v.m_hwnd);
      return true;
    case WM_MOUSEMOVE:
      if ((wParam & MK_LBUTTON) == 0) return true;
      Map(v, lParam, &line, &column);
      BeginExtend(v);
      v.SetCaret(line, column);
      EndExtend(v);
      v.Refresh();
      InvalidateRect(v.m_hwnd, nullptr, TRUE);
      return true;
    case WM_LBUTTONUP:
      SampleModifiers(v);
      v.m_extending = false;
      if (GetCapture() == v.m_hwnd) ReleaseCapture();
      return true;
    case WM_LBUTTONDBLCLK: {
      Map(v, lParam, &line, &column);
      uint32_t leftLine = line, leftColumn = column, rightLine = line, rightColumn = column;
      v.m_text->WordLeft(leftLine, leftColumn);
      v.m_text->WordRight(rightLine, rightColumn);
      // WordLeft from column 0 and WordRight from a line's end step over the break; the lines then
      // differ and no selection is made.
      if (leftLine == rightLine) {
        v.m_sel = Selection{true, leftColumn, rightColumn, leftLine, rightLine};
        v.NormaliseSelection();
        v.SetCaret(rightLine, rightColumn);
        if (CLine* l = v.m_text->GetLine(leftLine)) l->m_redraw = true;
        v.RedrawLine(leftLine);
      }
      v.Refresh();
      return true;
    }
    case WM_MOUSEWHEEL: {
      // The high word is signed. Just its sign counts: 120 and 360 both post one line up.
      auto delta = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam)));
      if (delta < 0) PostMessageA(v.m_hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
      else if (delta > 0) PostMessageA(v.m_hwnd, WM_VSCROLL, SB_LINEUP, 0);
      return true;
    }
    default: return false;
  }
}

bool OnMarginMouse(CTextViewPortWindow& v, UINT message, WPARAM wParam, LPARAM lParam) {
  if (v.m_marginPattern == nullptr) return false;
  switch (message) {
    case WM_NCLBUTTONDOWN: {
      if (wParam != static_cast<WPARAM>(HTLEFT)) return false;
      uint32_t line = MarginLine(v, lParam);
      uint32_t length = v.m_text->GetLine(line)->Length();
      v.m_sel = Selection{true, 0, length, line, line};
      v.SetCaret(line, length);
      v.NormaliseSelection();
      v.Refresh();
      v.RedrawLine(line);
      v.m_extending = true;
      return true;
    }
    case WM_NCMOUSEMOVE: {
      if (wParam != static_cast<WPARAM>(HTLEFT) || !v.m_extending || !v.m_sel.active) return false;
      uint32_t line = MarginLine(v, lParam);
      uint32_t length = v.m_text->GetLine(line)->Length();
      if (line >= v.m_sel.anchorLine) {
        v.m_sel.anchorColumn = 0;
        v.m_sel.endColumn = length;
      } else {
        v.m_sel.endColumn = 0;
        v.m_sel.anchorColumn = v.m_text->GetLine(v.m_sel.anchorLine)->Length();
      }
      v.m_sel.endLine = line;
      v.SetCaret(line, length);
      v.Refresh();
      InvalidateRect(v.m_hwnd, nullptr, FALSE);
      return true;
    }
    case WM_NCLBUTTONUP: v.m_extending = false; return false;
    default: return false;
  }
}

}  // namespace sqleditor
