// The base grid's input: the selection and the current cell, mouse
// selection and resizing by the header borders, keyboard navigation, the
// scroll bars, the base in-place text edit and the parent's notifications.
#include <algorithm>

#include "mfc/standard/OxGridCtrl/ExBaseGrid.h"

namespace {
constexpr int kNear = 3;
bool Down(int vk) { return GetKeyState(vk) < 0; }
bool IsCursor(const char* id) { return GetCursor() == LoadCursor(nullptr, id); }
}  // namespace

// --- selection settings -------------------------------------------------------------

void CExBaseGrid::SetSelectedRange(const CExCellRange& r, BOOL bRedraw) {
  m_selectedRange = r;
  m_currentCell = r.GetTopLeft();
  Redraw(bRedraw);
}

BOOL CExBaseGrid::SetShowFocusedCell(BOOL b, BOOL bRedraw) {
  m_nShowFocusedCell = b;
  if (bRedraw) InvalidateCellRect(m_selectedRange, TRUE);
  return TRUE;
}

BOOL CExBaseGrid::SetShowSelectionAlways(BOOL b, BOOL bRedraw) {
  m_nShowSelectionAlways = b;
  if (bRedraw) InvalidateCellRect(m_selectedRange, TRUE);
  return TRUE;
}

BOOL CExBaseGrid::SetListMode(BOOL b, BOOL bRedraw) {
  m_nListMode = b;
  if (!b) return TRUE;
  if (bRedraw) InvalidateCellRect(m_selectedRange, TRUE);
  if (m_selectedRange.GetMinRow() < m_nFixedRows) m_selectedRange.SetMinRow(m_nFixedRows);
  m_selectedRange.SetMinCol(0);
  m_selectedRange.SetMaxCol(std::max(m_nCols - 1, 0));
  m_anchorCell = m_extensionAnchor = m_selectedRange.GetTopLeft();
  m_currentCell = CExCellIndices(m_selectedRange.GetMaxRow(), m_nFixedCols);
  if (bRedraw) InvalidateCellRect(m_selectedRange, TRUE);
  return TRUE;
}

bool CExBaseGrid::CorrectCellCol(CExCellIndices& cell, CPoint pt) const {
  if (m_nCols == 0 || cell.m_nCol != m_nCols - 2) return false;
  int edge = GetColStartX(m_nCols - 1);
  if (std::abs(pt.x - edge) > kNear || GetColWidth(m_nCols - 1) > kNear) return false;
  cell.m_nCol = m_nCols - 1;
  return true;
}

bool CExBaseGrid::CorrectCellRow(CExCellIndices& cell, CPoint pt) const {
  if (m_nRows == 0 || cell.m_nRow != m_nRows - 2) return false;
  int edge = GetRowStartY(m_nRows - 1);
  if (std::abs(pt.y - edge) > kNear || GetRowHeight(m_nRows - 1) > kNear) return false;
  cell.m_nRow = m_nRows - 1;
  return true;
}

// --- focus and notifications ---------------------------------------------------------

UINT CExBaseGrid::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS; }

void CExBaseGrid::OnSetFocus(CWnd*) {
  Default();
  Invalidate();
}

void CExBaseGrid::OnKillFocus(CWnd*) {
  Default();
  Invalidate();
}

void CExBaseGrid::PostNotification(WORD code) {
  if (CWnd* parent = GetParent())
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CExBaseGrid::InvertLine(int at, bool vertical) {
  CRect client;
  GetClientRect(&client);
  InvertTracker(vertical ? CRect(at, 0, at + 2, client.bottom) : CRect(0, at, client.right, at + 2));
}

// --- mouse ---------------------------------------------------------------------------

void CExBaseGrid::OnLButtonDown(UINT, CPoint pt) {
  SetFocus();
  SetCapture();
  StopEdit(FALSE, FALSE);
  CExCellIndices hit = GetCellIndices(pt);
  if (hit.IsValid()) m_anchorCell = hit;
  m_extensionAnchor = m_anchorCell;
  auto confine = [&](CRect limit) {
    ClientToScreen(&limit);
    ClipCursor(&limit);
  };
  CRect client;
  GetClientRect(&client);
  if (IsCursor(IDC_SIZEWE) && m_anchorCell.IsValid()) {
    m_nMouseMode = EXGMM_SIZECOL;
    CorrectCellCol(m_anchorCell, pt);
    int x0 = GetColStartX(m_anchorCell.m_nCol);
    InvertLine(pt.x, true);
    CRect limit = client;
    if (pt.x > x0 + kNear) {
      limit.left = x0;
    } else {
      int old = m_anchorCell.m_nCol;
      if (m_anchorCell.m_nCol > 0) --m_anchorCell.m_nCol;
      if (m_nFixedCols > 0 && old >= m_nFixedCols && m_anchorCell.m_nCol < ScrollPos(SB_HORZ) + m_nFixedCols)
        m_anchorCell.m_nCol = m_nFixedCols - 1;
      CorrectCellCol(m_anchorCell, pt);
      limit.left = GetColStartX(m_anchorCell.m_nCol);
    }
    confine(limit);
  } else if (IsCursor(IDC_SIZENS) && m_anchorCell.IsValid()) {
    m_nMouseMode = EXGMM_SIZEROW;
    CorrectCellRow(m_anchorCell, pt);
    int y0 = GetRowStartY(m_anchorCell.m_nRow);
    InvertLine(pt.y, false);
    CRect limit = client;
    if (pt.y > y0 + kNear) {
      limit.top = y0;
    } else {
      int old = m_anchorCell.m_nRow;
      if (m_anchorCell.m_nRow > 0) --m_anchorCell.m_nRow;
      if (m_nFixedRows > 0 && old >= m_nFixedRows && m_anchorCell.m_nRow < ScrollPos(SB_VERT) + m_nFixedRows)
        m_anchorCell.m_nRow = m_nFixedRows - 1;
      CorrectCellRow(m_anchorCell, pt);
      limit.top = GetRowStartY(m_anchorCell.m_nRow);
    }
    confine(limit);
  } else {
    if (!hit.IsValid()) return;
    if (m_selectedRange.IsValid()) InvalidateCellRect(m_selectedRange, TRUE);
    const int lastRow = m_nRows - 1, lastCol = m_nCols - 1;
    const CExCellIndices a = m_anchorCell;
    if (IsTopLeftCell(a) && m_nFixedRows > 0 && m_nFixedCols > 0) {
      if (m_nListMode != 0) {
        m_selectedRange = CExCellRange(m_nFixedRows, 0, m_nFixedRows, lastCol);
        m_nMouseMode = EXGMM_SELROWS;
      } else {
        m_selectedRange = CExCellRange(0, 0, lastRow, lastCol);
        m_nMouseMode = EXGMM_SELALL;
      }
    } else if (IsTopFixedCell(a)) {
      if (m_nListMode == 0) {
        m_selectedRange = CExCellRange(0, a.m_nCol, lastRow, a.m_nCol);
        m_nMouseMode = EXGMM_SELCOLS;
      } else {
        m_nMouseMode = EXGMM_IDLE;
      }
    } else if (IsLeftFixedCell(a) || m_nListMode != 0) {
      m_selectedRange = CExCellRange(a.m_nRow, 0, a.m_nRow, lastCol);
      m_nMouseMode = EXGMM_SELROWS;
    } else {
      m_selectedRange = CExCellRange(a.m_nRow, a.m_nCol, a.m_nRow, a.m_nCol);
      m_nMouseMode = EXGMM_SELCELLS;
    }
    m_currentCell = CExCellIndices(m_selectedRange.GetMinRow(), a.m_nCol);
    InvalidateCellRect(m_selectedRange, TRUE);
  }
  m_lastPoint = pt;
}

void CExBaseGrid::OnMouseMove(UINT, CPoint pt) {
  CExCellIndices cell = GetCellIndices(pt);
  if (m_nMouseMode == EXGMM_IDLE) {
    const char* cursor = IDC_ARROW;
    CRect r;
    if (cell.IsValid() && GetCellRect(cell.m_nRow, cell.m_nCol, &r)) {
      if (IsTopFixedCell(cell) &&
          ((pt.x - r.left <= kNear && cell.m_nCol != 0) || r.right - pt.x <= kNear))
        cursor = IDC_SIZEWE;
      else if (IsLeftFixedCell(cell) && cell.m_nRow >= m_nFixedRows &&
               ((pt.y - r.top <= kNear && cell.m_nRow != 0) || r.bottom - pt.y <= kNear))
        cursor = IDC_SIZENS;
    }
    SetCursor(LoadCursor(nullptr, cursor));
    m_lastPoint = pt;
    return;
  }
  if (!m_anchorCell.IsValid()) {
    m_lastPoint = pt;
    return;
  }
  const bool scrollable = cell.IsValid() && cell.m_nRow >= m_nFixedRows && cell.m_nCol >= m_nFixedCols;
  switch (m_nMouseMode) {
    case EXGMM_SELCELLS:
      if (m_nListMode != 0 || !scrollable) break;
      if (cell == m_lastMoveCell) return;
      InvalidateCellRect(m_selectedRange, FALSE);
      m_selectedRange = CExCellRange(std::min(m_anchorCell.m_nRow, cell.m_nRow), std::min(m_anchorCell.m_nCol, cell.m_nCol),
                                     std::max(m_anchorCell.m_nRow, cell.m_nRow), std::max(m_anchorCell.m_nCol, cell.m_nCol));
      InvalidateCellRect(m_selectedRange, FALSE);
      break;
    case EXGMM_SELROWS:
      if (m_nListMode != 0 || cell.m_nRow == m_lastMoveCell.m_nRow || cell.m_nRow < m_nFixedRows) break;
      InvalidateCellRect(m_selectedRange, TRUE);
      m_selectedRange.SetMinRow(std::min(m_anchorCell.m_nRow, cell.m_nRow));
      m_selectedRange.SetMaxRow(std::max(m_anchorCell.m_nRow, cell.m_nRow));
      InvalidateCellRect(m_selectedRange, TRUE);
      break;
    case EXGMM_SELCOLS:
      if (m_nListMode != 0 || cell.m_nCol == m_lastMoveCell.m_nCol || cell.m_nCol < m_nFixedCols) break;
      InvalidateCellRect(m_selectedRange, TRUE);
      m_selectedRange.SetMinCol(std::min(m_anchorCell.m_nCol, cell.m_nCol));
      m_selectedRange.SetMaxCol(std::max(m_anchorCell.m_nCol, cell.m_nCol));
      InvalidateCellRect(m_selectedRange, TRUE);
      break;
    case EXGMM_SIZECOL:
      InvertLine(m_lastPoint.x, true);
      InvertLine(pt.x, true);
      break;
    case EXGMM_SIZEROW:
      InvertLine(m_lastPoint.y, false);
      InvertLine(pt.y, false);
      break;
    default: break;
  }
  m_lastMoveCell = cell;
  m_lastPoint = pt;
}

void CExBaseGrid::OnLButtonUp(UINT, CPoint pt) {
  Default();
  CExCellIndices hit = GetCellIndices(pt);
  if (hit.IsValid()) m_buttonUpCell = hit;
  ReleaseCapture();
  ClipCursor(nullptr);
  switch (m_nMouseMode) {
    case EXGMM_SIZECOL:
      InvertLine(m_lastPoint.x, true);
      if (m_anchorCell.IsValid()) SetColWidth(m_anchorCell.m_nCol, pt.x - GetColStartX(m_anchorCell.m_nCol));
      ResetScrollBars();
      Invalidate();
      break;
    case EXGMM_SIZEROW:
      InvertLine(m_lastPoint.y, false);
      if (m_anchorCell.IsValid()) SetRowHeight(m_anchorCell.m_nRow, pt.y - GetRowStartY(m_anchorCell.m_nRow));
      ResetScrollBars();
      Invalidate();
      break;
    default:
      if (m_nListMode != 0) break;
      if (m_nMouseMode == EXGMM_SELCELLS) m_currentCell = m_buttonUpCell;
      else if (m_nMouseMode == EXGMM_SELROWS) m_currentCell = CExCellIndices(m_buttonUpCell.m_nRow, m_nFixedCols);
      else if (m_nMouseMode == EXGMM_SELCOLS) m_currentCell = CExCellIndices(m_nFixedRows, m_buttonUpCell.m_nCol);
      else if (m_nMouseMode == EXGMM_SELALL) m_currentCell = m_selectedRange.GetTopLeft();
      break;
  }
  m_nMouseMode = EXGMM_IDLE;
  if (m_anchorCell.IsValid()) PostNotification(0);
}

void CExBaseGrid::OnLButtonDblClk(UINT, CPoint pt) {
  if (GetCellIndices(pt).IsValid()) PostNotification(5);
}

// --- keys -------------------------------------------------------------------------------

void CExBaseGrid::PostLineScroll(UINT nChar, bool shift) {
  switch (nChar) {
    case VK_RIGHT: PostMessage(WM_HSCROLL, SB_LINEDOWN); break;
    case VK_LEFT: PostMessage(WM_HSCROLL, SB_LINEUP); break;
    case VK_TAB: PostMessage(WM_HSCROLL, shift ? SB_LINEUP : SB_LINEDOWN); break;
    case VK_DOWN: PostMessage(WM_VSCROLL, SB_LINEDOWN); break;
    case VK_UP: PostMessage(WM_VSCROLL, SB_LINEUP); break;
    default: break;
  }
}

void CExBaseGrid::OnKeyDown(UINT nChar, UINT, UINT) {
  const bool shift = Down(VK_SHIFT);
  CExCellIndices next = m_currentCell;
  const int lastRow = m_nRows - 1, lastCol = m_nCols - 1;
  auto firstInView = [&] { return ScrollPos(SB_VERT) + m_nFixedRows; };
  auto selectRow = [&](int row) {
    m_selectedRange.SetMinRow(row);
    m_selectedRange.SetMaxRow(row);
  };
  UINT key = nChar;
  if (key == VK_TAB) key = shift ? VK_LEFT : VK_RIGHT;
  switch (key) {
    case VK_DOWN:
      if (next.m_nRow != lastRow) ++next.m_nRow;
      StopEdit(FALSE, FALSE);
      break;
    case VK_UP:
      if (next.m_nRow > m_nFixedRows) --next.m_nRow;
      StopEdit(FALSE, FALSE);
      break;
    case VK_RIGHT:
      if (next.m_nCol < lastCol) ++next.m_nCol;
      StopEdit(FALSE, FALSE);
      break;
    case VK_LEFT:
      if (next.m_nCol > m_nFixedCols) --next.m_nCol;
      StopEdit(FALSE, FALSE);
      break;
    case VK_PRIOR:
      SendMessage(WM_VSCROLL, SB_PAGEUP);
      InvalidateCellRect(m_selectedRange, TRUE);
      selectRow(firstInView());
      StopEdit(FALSE, FALSE);
      next = m_selectedRange.GetTopLeft();
      break;
    case VK_NEXT:
    case VK_END:
      if (AreAllRowsVisible()) {
        next = CExCellIndices(lastRow, m_selectedRange.GetMaxCol());
      } else {
        SendMessage(WM_VSCROLL, key == VK_NEXT ? SB_PAGEDOWN : SB_BOTTOM);
        selectRow(firstInView());
        StopEdit(FALSE, FALSE);
        next = CExCellIndices(m_selectedRange.GetMinRow(), m_selectedRange.GetMaxCol());
      }
      break;
    case VK_HOME:
      SendMessage(WM_VSCROLL, SB_TOP);
      InvalidateCellRect(m_selectedRange, TRUE);
      selectRow(m_nFixedRows);
      StopEdit(FALSE, FALSE);
      next = m_selectedRange.GetTopLeft();
      break;
    default:
      if (nChar == 'C' && Down(VK_CONTROL)) CopyToClipboard();
      else Default();
      break;
  }
  if (m_nListMode != 0) m_selectedRange.SetMinCol(0), m_selectedRange.SetMaxCol(std::max(lastCol, 0));
  if (next == m_currentCell) return;
  InvalidateCellRect(m_selectedRange, TRUE);
  if (shift && nChar != VK_TAB && m_nListMode == 0) {
    if (m_nExtensionActive == 0) {
      m_extensionAnchor = m_selectedRange.IsSingleCell() ? m_currentCell : m_anchorCell;
      m_nExtensionActive = 1;
    }
  } else {
    m_extensionAnchor = m_anchorCell = next;
    m_nExtensionActive = 0;
  }
  m_selectedRange = CExCellRange(m_extensionAnchor, next);
  m_selectedRange.NormalizeRange();
  if (m_extensionAnchor.m_nCol < m_nFixedCols || m_nListMode != 0) {
    m_selectedRange.SetMinCol(0), m_selectedRange.SetMaxCol(std::max(lastCol, 0));
  } else if (m_extensionAnchor.m_nRow < m_nFixedRows) {
    m_selectedRange.SetMinRow(0), m_selectedRange.SetMaxRow(std::max(lastRow, 0));
  }
  InvalidateCellRect(m_selectedRange, TRUE);
  m_currentCell = next;
  if (!IsCellVisible(next)) PostLineScroll(nChar, shift);
}

// --- the base in-place edit -----------------------------------------------------------------

void CExBaseGrid::StartEdit() {
  m_nEditing = 1;
  m_strEditText = m_strSavedText = GetEditTextFromCell(m_buttonUpCell.m_nRow, m_buttonUpCell.m_nCol);
}

void CExBaseGrid::StopEdit(BOOL bRedraw, BOOL) {
  if (m_nEditing == 0) return;
  m_nEditing = 0;
  CExCellIndices at = m_selectedRange.GetTopLeft();
  SetEditTextToCell(at.m_nRow, at.m_nCol, m_strEditText);
  Redraw(bRedraw);
}

void CExBaseGrid::OnChar(UINT nChar, UINT, UINT) {
  if (m_nEditing == 0 && m_nMouseMode == EXGMM_IDLE && m_selectedRange.IsValid() && m_selectedRange.IsSingleCell() &&
      IsSelectedCellVisible()) {
    if (nChar != VK_BACK && nChar != VK_TAB) m_strEditText = CString(std::string(1, static_cast<char>(nChar)));
    StartEdit();
    if (nChar != VK_BACK) m_strEditText.Empty();
  }
  if (m_nEditing != 0 && IsSelectedCellVisible()) {
    switch (nChar) {
      case VK_BACK:
        if (!m_strEditText.IsEmpty()) m_strEditText = m_strEditText.Left(m_strEditText.GetLength() - 1);
        break;
      case VK_ESCAPE:
        m_strEditText = m_strSavedText;
        StopEdit(TRUE, FALSE);
        break;
      case VK_TAB:
      case VK_RETURN: StopEdit(TRUE, FALSE); break;
      default: m_strEditText += CString(std::string(1, static_cast<char>(nChar))); break;
    }
    DrawEditText();
  }
  Default();
}

// --- scrolling ---------------------------------------------------------------------------------

int CExBaseGrid::TrackPos(int bar) const {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  GetScrollInfo(bar, &info, SIF_TRACKPOS);
  return info.nTrackPos;
}

void CExBaseGrid::OnVScroll(UINT nCode, UINT, CScrollBar*) {
  const BOOL lastWasVisible = IsLastRowVisible();
  int pos = ScrollPos(SB_VERT);
  StopEdit(FALSE, TRUE);
  const int fixedHeight = GetFixedRowHeight();
  CRect below = m_rectClient;
  below.top = fixedHeight + 1;
  auto H = [&](int r) { return static_cast<int>(m_rowHeights[static_cast<size_t>(r)]); };
  switch (nCode) {
    case SB_LINEUP:
      if (pos > 0) {
        SetScrollPos(SB_VERT, --pos);
        ScrollWindow(0, H(pos + m_nFixedRows), &below);
        UpdateWindow();
      }
      break;
    case SB_LINEDOWN:
      if (pos < m_nVScrollMax) {
        int leaving = H(pos + m_nFixedRows);
        SetScrollPos(SB_VERT, ++pos);
        CRect area = m_rectClient;
        area.top = fixedHeight + leaving + 1;
        ScrollWindow(0, -leaving, &area);
        Invalidate();
      }
      break;
    case SB_PAGEUP:
      if (pos > 0) {
        int room = m_rectClient.Height() - fixedHeight, sum = 0;
        for (int r = pos + m_nFixedRows - 1; r >= m_nFixedRows && pos > 0; --r) {
          sum += H(r);
          if (sum > room) break;
          --pos;
        }
        SetScrollPos(SB_VERT, std::max(pos, 0));
        Invalidate();
      }
      break;
    case SB_PAGEDOWN:
      if (pos < m_nVScrollMax) {
        CExCellRange v = GetVisibleCellRange(0);
        int step = std::max(1, v.GetMaxRow() - v.GetMinRow());
        SetScrollPos(SB_VERT, std::min(pos + step, m_nVScrollMax));
        Invalidate();
      }
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      SetScrollPos(SB_VERT, TrackPos(SB_VERT));
      Invalidate();
      break;
    case SB_TOP:
      if (pos != 0) SetScrollPos(SB_VERT, 0), Invalidate();
      break;
    case SB_BOTTOM:
      if (pos != m_nVScrollMax) SetScrollPos(SB_VERT, m_nVScrollMax), Invalidate();
      break;
    default: break;
  }
  if (!lastWasVisible && IsLastRowVisible()) OnLastRowAppear();
}

void CExBaseGrid::OnHScroll(UINT nCode, UINT, CScrollBar*) {
  int pos = ScrollPos(SB_HORZ);
  StopEdit(FALSE, TRUE);
  const int fixedWidth = GetFixedColWidth();
  auto W = [&](int c) { return static_cast<int>(m_colWidths[static_cast<size_t>(c)]); };
  switch (nCode) {
    case SB_LINELEFT:
      if (pos > 0) {
        SetScrollPos(SB_HORZ, --pos);
        CRect area = m_rectClient;
        area.left = fixedWidth + 1;
        ScrollWindow(W(pos + m_nFixedCols), 0, &area);
        UpdateWindow();
      }
      break;
    case SB_LINERIGHT:
      if (pos < m_nHScrollMax) {
        int leaving = W(pos + m_nFixedCols);
        SetScrollPos(SB_HORZ, ++pos);
        CRect area = m_rectClient;
        area.left = fixedWidth + leaving + 1;
        ScrollWindow(-leaving, 0, &area);
        Invalidate();
      }
      break;
    case SB_PAGELEFT:
      if (pos > 0) {
        int room = m_rectClient.Width() - fixedWidth, sum = 0;
        for (int c = pos + m_nFixedCols - 1; c >= m_nFixedCols && pos > 0; --c) {
          sum += W(c);
          if (sum > room) break;
          --pos;
        }
        SetScrollPos(SB_HORZ, std::max(pos, 0));
        Invalidate();
      }
      break;
    case SB_PAGERIGHT:
      if (pos < m_nHScrollMax) {
        // At least one column, as the vertical page moves at least one row.
        CExCellRange v = GetVisibleCellRange(0);
        int step = std::max(1, v.GetMaxCol() - v.GetMinCol());
        SetScrollPos(SB_HORZ, std::min(pos + step, m_nHScrollMax));
        Invalidate();
      }
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      SetScrollPos(SB_HORZ, TrackPos(SB_HORZ));
      Invalidate();
      break;
    case SB_LEFT:
      if (pos != 0) SetScrollPos(SB_HORZ, 0), Invalidate();
      break;
    case SB_RIGHT:
      if (pos != m_nHScrollMax) SetScrollPos(SB_HORZ, m_nHScrollMax), Invalidate();
      break;
    default: break;
  }
}
