/*
 * Ties a table of cell objects to the base grid, so drawing, measuring, clicks and clipboard text
 * are answered by the cell at each position. An edit begins in StartEdit, which fills a text or
 * combo control and shows it over the cell. The control's end message reaches OnProcessCellEdit,
 * which commits or cancels through StopEdit and may move the current cell. m_pCurrentEditor,
 * m_editCell and m_strEditText carry the edit between these steps, and StopEdit resets them. Row
 * and column counts live both in the base and in m_cells and must change together.
 */
#include "mfc/standard/OxGridCtrl/OXCLLGRD.h"

#include <algorithm>
#include <cstdlib>

#include "mfc/standard/MsgBox.h"

// Both end-of-edit messages share one handler, which tells the editors apart by m_pCurrentEditor
// and not by the message.
IMPLEMENT_DYNAMIC(CExCellGrid, CExBaseGrid)

BEGIN_MESSAGE_MAP(CExCellGrid, CExBaseGrid)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
  ON_WM_RBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_CHAR()
  ON_WM_DESTROY()
  ON_MESSAGE(EXGM_ENDCELLEDIT, OnProcessCellEdit)
  ON_MESSAGE(EXGM_ENDCOMBOEDIT, OnProcessCellEdit)
  ON_MESSAGE(EXGM_INVALIDATECELL, OnInvalidateCell)
  ON_MESSAGE(EXGM_CELLCHANGED, OnCellChanged)
END_MESSAGE_MAP()

namespace {
constexpr const char* kUnit = "OxGridCtrl/OXCLLGRD";
constexpr UINT kTextEditorId = 2, kListEditorId = 8;
// Both in pixels: the height added below a combo cell for its drop-down list, and how far the
// pointer may stray from the tip's anchor before the tip is restarted.
constexpr int kListRoom = 120, kTipSlack = 10;
}  // namespace

// The matrix takes a negative count as 0, so -3 rows gives it an empty table.
CExCellGrid::CExCellGrid(int nRows, int nCols, int nFixedRows, int nFixedCols)
    : CExBaseGrid(nRows, nCols, nFixedRows, nFixedCols), m_cells(std::max(nRows, 0), std::max(nCols, 0)) {}

// The window is destroyed here, not left to a base destructor, because in this body the object is
// still a CExCellGrid: its own OnDestroy runs and its members are alive.
CExCellGrid::~CExCellGrid() {
  if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.DestroyWindow();
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CExCellGrid::Create(const RECT& rect, CWnd* pParent, UINT nID, CCreateContext* pContext, DWORD dwStyle) {
  if (!CExBaseGrid::Create(rect, pParent, nID, pContext, dwStyle)) return FALSE;
  // A tooltip that can't be created does not fail the grid. The tooltip code elsewhere tests the
  // handle first, and tool ID 0 is the one UpdateTipText and DelTool use later.
  if (m_toolTip.Create(this)) {
    m_toolTip.Activate(TRUE);
    m_toolTip.AddTool(this, "", nullptr, 0);
  }
  return TRUE;
}

// --- cells ------------------------------------------------------------------------

void CExCellGrid::SetCell(int nRow, int nCol, CExCell* pCell, BOOL bRedraw) {
  // The owner is set before the cell is handed over, because the matrix deletes a cell whose index
  // is bad and pCell may not be touched after that. A null pCell empties the place.
  if (pCell != nullptr) pCell->SetOwner(this);
  m_cells.SetCell(nRow, nCol, pCell);
  if (bRedraw && m_hWnd != nullptr) Invalidate();
}

const CExCell* CExCellGrid::GetCurrentCell() const { return CellAt(m_currentCell); }

// The new cell keeps the constructor's default readOnly = true, so StartEdit turns it down until
// SetReadOnly(false) is called on it. The centred and right-aligned variants do the same.
void CExCellGrid::SetLeftText(int r, int c, const char* text, BOOL redraw) {
  SetCell(r, c, new CExTextCell(text, ETXT_LEFT, CLR_NONE), redraw);
}

void CExCellGrid::SetCenteredText(int r, int c, const char* text, BOOL redraw) {
  SetCell(r, c, new CExTextCell(text, ETXT_CENTER, CLR_NONE), redraw);
}

void CExCellGrid::SetRightText(int r, int c, const char* text, BOOL redraw) {
  SetCell(r, c, new CExTextCell(text, ETXT_RIGHT, CLR_NONE), redraw);
}

void CExCellGrid::SetBitmapCell(int r, int c, UINT id, EBMPAlignment align, COLORREF transparent, BOOL redraw) {
  SetCell(r, c, new CExBitmapCell(id, align, transparent), redraw);
}

// Fixed rows and columns keep their cells and the table keeps its size. Nothing is repainted here;
// the caller must invalidate the grid.
void CExCellGrid::EmptyDataCells() {
  for (int r = m_nFixedRows; r < m_cells.GetRowCount(); ++r)
    for (int c = m_nFixedCols; c < m_cells.GetColCount(); ++c) m_cells.SetCell(r, c, nullptr);
}

// The base and the matrix are resized as a pair, since DrawCell looks up m_cells with the row
// numbers the base hands it. The early return compares with the base's count only.
void CExCellGrid::SetRowCount(int n) {
  if (n == m_nRows) return;
  CExBaseGrid::SetRowCount(n);
  m_cells.SetRowCount(n);
}

void CExCellGrid::SetColCount(int n) {
  if (n == m_nCols) return;
  CExBaseGrid::SetColCount(n);
  m_cells.SetColCount(n);
}

void CExCellGrid::DrawCell(int nRow, int nCol, CDC* pDC, int x, int y, UINT nFlags, CExHintInfo* pHint) {
  CExCell* cell = m_cells.GetCell(nRow, nCol);
  if (cell == nullptr) return;
  // The constrained size is the cell less a margin on both sides, plus one: width 80 with margin 3
  // gives 80 - 6 + 1 = 75. Unconstrained cells get only the position and may draw past their
  // borders.
  if (m_nConstrained != 0)
    cell->DrawConstrained(pDC, x, y, GetColWidth(nCol) - 2 * m_nMargin + 1, GetRowHeight(nRow) - 2 * m_nMargin + 1, nFlags, pHint);
  else
    cell->DrawUnconstrained(pDC, x, y, nFlags, pHint);
}

CSize CExCellGrid::GetCellExtent(int nRow, int nCol, CDC* pDC, UINT nFlags) {
  CExCell* cell = m_cells.GetCell(nRow, nCol);
  return cell != nullptr ? cell->GetExtent(pDC, nFlags) : CSize(0, 0);
}

// An empty result can mean no cell, a cell of another kind, or a text cell that holds no text.
CString CExCellGrid::GetEditTextFromCell(int nRow, int nCol) {
  CExCell* cell = m_cells.GetCell(nRow, nCol);
  if (cell == nullptr) return CString();
  int type = cell->GetCellType();
  // A cell's type number alone does not make it a text cell.
  auto* text = dynamic_cast<CExTextCell*>(cell);
  if (text != nullptr && (type == EXCELL_TEXT || type == EXCELL_COMBOBOX)) return text->GetText();
  return CString();
}

void CExCellGrid::SetEditTextToCell(int nRow, int nCol, const CString& text) {
  CExCell* cell = m_cells.GetCell(nRow, nCol);
  if (cell == nullptr) return;
  if (cell->GetCellType() == EXCELL_TEXT) {
    if (auto* t = dynamic_cast<CExTextCell*>(cell)) t->SetText(text);
  } else if (cell->GetCellType() == EXCELL_COMBOBOX) {
    // The cast must go to the combo type: its SetText is not virtual but hides the text cell's,
    // and only this one also picks the current item that matches the text.
    if (auto* combo = dynamic_cast<CExComboBoxCell*>(cell)) combo->SetText(text);
  }
}

// --- editing -----------------------------------------------------------------------

void CExCellGrid::StartEdit() {
  m_editCell = m_currentCell;
  CExCell* cell = CellAt(m_editCell);
  // The order matters: a read-only cell is never activated, and a cell that consumes the
  // activation, such as a check cell that toggles, opens no editor.
  if (cell == nullptr || cell->IsReadOnly() || cell->OnDefaultAction()) return;
  const int type = cell->GetCellType();
  if (type != EXCELL_TEXT && type != EXCELL_COMBOBOX) return;
  m_nEditing = 1;
  // Text already waiting in m_strEditText is what the user typed to open the edit; only when there
  // is none is the cell's own text loaded.
  const bool fromCell = m_strEditText.IsEmpty();
  if (fromCell) m_strEditText = GetEditTextFromCell(m_editCell.m_nRow, m_editCell.m_nCol);
  CRect rect;
  GetCellRect(m_editCell.m_nRow, m_editCell.m_nCol, &rect);
  rect.left += 1, rect.top += 1;
  if (type == EXCELL_TEXT) {
    if (m_cellEdit.GetSafeHwnd() == nullptr) {
      if (!m_cellEdit.Create("Edit", "", WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 0, 0), this, kTextEditorId)) return;
      m_cellEdit.ModifyStyleEx(0, WS_EX_STATICEDGE);
    }
    m_cellEdit.SetWindowText(m_strEditText);
    // Text from the cell is selected whole, so typing replaces it. After a typed first character
    // the caret goes behind it, so the next one follows: "a", then "b", gives "ab".
    if (fromCell) m_cellEdit.SendMessage(EM_SETSEL, 0, -1);
    else m_cellEdit.SendMessage(EM_SETSEL, 1, 1);
    m_cellEdit.SendMessage(EM_SCROLLCARET);
    m_pCurrentEditor = &m_cellEdit;
  } else {
    auto* combo = dynamic_cast<CExComboBoxCell*>(cell);
    if (combo == nullptr) {
      ShowInternalError(kUnit, __LINE__);
      return;
    }
    // A combo box's window height includes its drop-down list, so without this room the list would
    // have no space to open.
    rect.bottom += kListRoom;
    if (m_comboEdit.GetSafeHwnd() == nullptr &&
        !m_comboEdit.Create(combo->GetComboStyle() | WS_CHILD | WS_VSCROLL | WS_BORDER | CBS_AUTOHSCROLL, CRect(0, 0, 0, 0),
                            this, kListEditorId))
      return;
    m_comboEdit.SendMessage(CB_RESETCONTENT);
    if (const CExComboBoxItems* items = combo->GetItems()) {
      for (INT_PTR i = 0; i < items->GetSize(); ++i) {
        const CNameID& item = items->GetAt(i);
        // The index returned is used for the item data, not i, because a sorting combo style may
        // insert the string elsewhere.
        LRESULT at = m_comboEdit.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.GetName().GetString()));
        if (at == CB_ERR) {
          ShowInternalError(kUnit, __LINE__);
          return;
        }
        if (m_comboEdit.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(item.GetID())) == CB_ERR) {
          ShowInternalError(kUnit, __LINE__);
          return;
        }
      }
    }
    CString name = combo->GetCurrentItem()->GetName();
    // CB_SELECTSTRING searches from the top for an item that begins with the name, ignoring case.
    // Setting the window text afterwards puts the exact name in the edit field of styles that have
    // one.
    m_comboEdit.SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.GetString()));
    m_comboEdit.SetWindowText(name);
    m_pCurrentEditor = &m_comboEdit;
  }
  m_pCurrentEditor->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&m_font), TRUE);
  // The editors are created hidden and with an empty rectangle; they appear only here, once
  // content, font and place are set.
  m_pCurrentEditor->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_SHOWWINDOW);
  m_pCurrentEditor->SetFocus();
}

void CExCellGrid::StopEdit(BOOL bRedraw, BOOL bCancel) {
  if (m_nEditing == 0) return;
  // Cleared first, so that a nested call, made while the editor is being hidden or destroyed,
  // returns at once.
  m_nEditing = 0;
  CExCellIndices cell = m_editCell;
  if (m_pCurrentEditor == nullptr || m_pCurrentEditor->GetSafeHwnd() == nullptr) return;
  CWnd* editor = m_pCurrentEditor;
  editor->ShowWindow(SW_HIDE);
  if (!bCancel) {
    // The text must be read before DestroyWindow below. On cancel the cell is left as it was.
    m_strEditText = editor->GetWindowText();
    SetEditTextToCell(cell.m_nRow, cell.m_nCol, m_strEditText);
  }
  // The edit state is reset before the window goes, so an end message arriving during destruction
  // finds no current editor. The cell position survives in the local copy for the repaint and the
  // notification.
  m_pCurrentEditor = nullptr;
  m_editCell = CExCellIndices();
  m_strEditText.Empty();
  editor->DestroyWindow();
  if (bRedraw) InvalidateCellRect(CExCellRange(cell.m_nRow, cell.m_nCol, cell.m_nRow, cell.m_nCol), FALSE);
  // Comes last, when no edit is open any more, so the handler sees the stored value and a grid
  // ready for another edit.
  if (!bCancel) OnCellValueChanged(cell);
}

LRESULT CExCellGrid::OnProcessCellEdit(WPARAM, LPARAM) {
  if (m_pCurrentEditor != &m_cellEdit && m_pCurrentEditor != &m_comboEdit) return 0;
  CWnd* focus = GetFocus();
  // Takes the focus back before the editor is destroyed. The parent test covers a combo box, where
  // the focus sits in its inner edit child.
  if (focus != nullptr && (focus == m_pCurrentEditor || focus->GetParent() == m_pCurrentEditor)) SetFocus();
  UINT key = 0;
  BOOL shift = FALSE, ctrl = FALSE;
  if (m_pCurrentEditor == &m_cellEdit) m_cellEdit.GetEndKey(key, shift, ctrl);
  else m_comboEdit.GetEndKey(key, shift, ctrl);
  CExCellIndices next = m_currentCell;
  bool commit = true;
  // Down, Up, Tab and Return commit; any other key, or none, cancels. Moves stop at the edges of
  // the data area: Tab in the last column commits and stays there.
  switch (key) {
    case VK_DOWN:
      if (next.m_nRow != m_nRows - 1) ++next.m_nRow;
      break;
    case VK_UP:
      if (next.m_nRow > m_nFixedRows) --next.m_nRow;
      break;
    case VK_TAB:
      if (shift) {
        if (next.m_nCol > m_nFixedCols) --next.m_nCol;
      } else if (next.m_nCol != m_nCols - 1) {
        ++next.m_nCol;
      }
      break;
    case VK_RETURN: break;
    default: commit = false; break;
  }
  StopEdit(FALSE, commit ? FALSE : TRUE);
  if (next == m_currentCell) return 1;
  // The old selection is invalidated before it is replaced and the new one after, so both areas
  // are repainted.
  InvalidateCellRect(m_selectedRange, TRUE);
  m_extensionAnchor = m_anchorCell = next;
  m_nExtensionActive = 0;
  m_selectedRange = CExCellRange(next, next);
  m_selectedRange.NormalizeRange();
  // List mode selects whole rows of data: with 1 fixed column out of 5 the range becomes columns 1
  // to 4.
  if (m_nListMode != 0) m_selectedRange.SetMinCol(m_nFixedCols), m_selectedRange.SetMaxCol(m_nCols - 1);
  InvalidateCellRect(m_selectedRange, TRUE);
  m_currentCell = next;
  if (!IsCellVisible(next)) {
    // Posted, so the scroll runs after this handler has finished; it moves a single line in the
    // direction of the key.
    if (key == VK_TAB) PostMessage(WM_HSCROLL, shift ? SB_LINEUP : SB_LINEDOWN);
    else PostMessage(WM_VSCROLL, key == VK_UP ? SB_LINEUP : SB_LINEDOWN);
  }
  return 1;
}

// --- mouse and keys ---------------------------------------------------------------------

void CExCellGrid::OnLButtonDown(UINT nFlags, CPoint pt) {
  m_buttonDownCell = GetCellIndices(pt);
  CExBaseGrid::OnLButtonDown(nFlags, pt);
}

void CExCellGrid::OnLButtonUp(UINT nFlags, CPoint pt) {
  CExBaseGrid::OnLButtonUp(nFlags, pt);
  CExCellIndices hit = GetCellIndices(pt);
  // A release on the current cell starts an edit wherever the button went down, while the cell's
  // click needs press and release in the same cell.
  if (hit.IsValid() && hit == m_currentCell) StartEdit();
  if (hit.IsValid() && hit == m_buttonDownCell)
    if (CExCell* cell = CellAt(hit)) cell->OnLButtonClick();
  m_buttonDownCell = CExCellIndices();
}

void CExCellGrid::OnLButtonDblClk(UINT nFlags, CPoint pt) {
  if (CExCell* cell = CellAt(GetCellIndices(pt))) cell->OnLButtonDblClick();
  CExBaseGrid::OnLButtonDblClk(nFlags, pt);
}

void CExCellGrid::OnRButtonDown(UINT, CPoint pt) {
  m_buttonDownCell = GetCellIndices(pt);
  Default();
}

void CExCellGrid::OnRButtonUp(UINT, CPoint pt) {
  Default();
  if (m_buttonDownCell.IsValid() && GetCellIndices(pt) == m_buttonDownCell)
    if (CExCell* cell = CellAt(m_buttonDownCell)) cell->OnRButtonClick();
  m_buttonDownCell = CExCellIndices();
}

void CExCellGrid::OnRButtonDblClk(UINT, CPoint pt) {
  if (CExCell* cell = CellAt(GetCellIndices(pt))) cell->OnRButtonDblClick();
  Default();
}

void CExCellGrid::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == ' ') {
    // Space activates once: the base rule does not open an edit for it too.
    if (IsCellVisible(m_currentCell) && m_currentCell.m_nRow >= m_nFixedRows && m_currentCell.m_nCol >= m_nFixedCols)
      StartEdit();
    Default();
    return;
  }
  // Printable characters seed an edit, Backspace opens one with the cell's
  // text; other control characters open nothing.
  if (nChar == VK_BACK || (nChar > ' ' && nChar != 127)) return CExBaseGrid::OnChar(nChar, nRepCnt, nFlags);
  Default();
}

// --- tooltip ----------------------------------------------------------------------------

BOOL CExCellGrid::PreTranslateMessage(MSG* pMsg) {
  if (m_toolTip.GetSafeHwnd() != nullptr) {
    m_toolTip.Activate(TRUE);
    m_toolTip.RelayEvent(pMsg);
  }
  return CExBaseGrid::PreTranslateMessage(pMsg);
}

void CExCellGrid::OnMouseMove(UINT nFlags, CPoint pt) {
  OnMouseMoveToolTip(pt);
  CExBaseGrid::OnMouseMove(nFlags, pt);
}

void CExCellGrid::OnMouseMoveToolTip(CPoint pt) {
  if (m_toolTip.GetSafeHwnd() == nullptr) return;
  CString text = GetToolTipFromPoint(pt);
  const bool shown = m_toolTip.IsTipShown();
  // A changed text restarts nothing by itself. While no tip is visible the flag is armed, and the
  // first move after one appears makes that point the anchor.
  if (text != m_strTipText) {
    m_strTipText = text;
    m_toolTip.UpdateTipText(text, this, 0);
  } else if (!shown) {
    m_bReAnchor = true;
  } else if (m_bReAnchor) {
    m_ptTipAnchor = pt;
    m_bReAnchor = false;
  }
  // The distance is the sum of both axes: from (100, 50) to (106, 55) is 6 + 5 = 11, over the
  // slack of 10. Switching off and on hides the tip and lets it appear anew.
  if (m_toolTip.IsTipShown() && std::abs(pt.x - m_ptTipAnchor.x) + std::abs(pt.y - m_ptTipAnchor.y) > kTipSlack) {
    m_ptTipAnchor = pt;
    m_toolTip.Activate(FALSE);
    m_toolTip.Activate(TRUE);
  }
}

void CExCellGrid::OnDestroy() {
  if (m_toolTip.GetSafeHwnd() != nullptr) {
    m_toolTip.DelTool(this, 0);
    m_toolTip.DestroyWindow();
  }
  Default();
}

// --- cell messages -------------------------------------------------------------------------

LRESULT CExCellGrid::OnCellChanged(WPARAM wParam, LPARAM) {
  // The address is only compared, never followed, before it matches.
  const void* address = reinterpret_cast<const void*>(wParam);
  // Empty places hold null, so a zero address would otherwise match the first of them.
  if (address == nullptr) return 0;
  for (int r = 0; r < m_cells.GetRowCount(); ++r)
    for (int c = 0; c < m_cells.GetColCount(); ++c)
      if (static_cast<const void*>(m_cells.GetCell(r, c)) == address) {
        OnCellValueChanged(CExCellIndices(r, c));
        return 0;
      }
  return 0;
}

// Repaints the whole grid without using the cell's address, so it does not matter whether that
// cell still exists.
LRESULT CExCellGrid::OnInvalidateCell(WPARAM, LPARAM) {
  Invalidate();
  return 0;
}

// --- clipboard --------------------------------------------------------------------------------

std::string CExCellGrid::GetClipboardBytes() const {
  std::string out;
  const CExCellRange& sel = m_selectedRange;
  const bool withFixed = m_nCopyFixedWithSelection != 0;
  // Visits the selected indices, preceded by the fixed ones if wanted, and tells the callback
  // whether an earlier index was visited, so separators go only between entries.
  auto walk = [&](int first, int fixed, int selFirst, int last, auto&& each) {
    bool any = false;
    for (int i = withFixed ? 0 : first; i <= last; ++i) {
      // Jumps from the end of the fixed part to the selection: with fixed 1 and a selection of 3
      // to 5 the indices are 0, 3, 4, 5. A selection starting inside the fixed part is walked
      // without a jump.
      if (withFixed && i == fixed && selFirst > i) i = selFirst;
      if (i > last) break;
      each(i, any);
      any = true;
    }
  };
  walk(sel.GetMinRow(), m_nFixedRows, sel.GetMinRow(), sel.GetMaxRow(), [&](int r, bool notFirstRow) {
    if (notFirstRow) out += "\r\n";
    walk(sel.GetMinCol(), m_nFixedCols, sel.GetMinCol(), sel.GetMaxCol(), [&](int c, bool notFirstCol) {
      if (notFirstCol) out += '\t';
      CExCell* cell = m_cells.GetCell(r, c);
      auto* text = dynamic_cast<const CExTextCell*>(cell);
      // Returns after the tab was written, so a cell that is empty or not plain text still holds
      // its column. Line breaks inside a text are dropped below, as they would split the row.
      if (text == nullptr || cell->GetCellType() != EXCELL_TEXT) return;
      for (const char* p = text->GetText(); *p != 0; ++p)
        if (*p != '\r' && *p != '\n') out += *p;
    });
  });
  out += '\0';
  return out;
}

BOOL CExCellGrid::CopyToClipboard() {
  std::string bytes = GetClipboardBytes();
  // c_str() ends at the first null, so the terminator GetClipboardBytes appends is not part of the
  // copied text.
  return AfxSetClipboardText(CString(bytes.c_str())) ? TRUE : FALSE;
}
