// CExCellGrid: the grid of cell objects. Each position holds at most one
// cell, which draws itself, gives its extent and takes clicks; text cells
// are edited in place in a CExCellEdit, combo-box cells in a CExComboBox,
// check cells toggle when activated. Every commit reports the cell through
// OnCellValueChanged; a subclass supplies tooltip texts per point.
#pragma once

#include <string>

#include "mfc/standard/OxGridCtrl/ExBaseGrid.h"
#include "mfc/standard/OxGridCtrl/ExCellEditors.h"
#include "platform/win/tooltip.h"

class CExCellGrid : public CExBaseGrid {
  DECLARE_DYNAMIC(CExCellGrid)
 public:
  CExCellGrid(int nRows = 1, int nCols = 1, int nFixedRows = 1, int nFixedCols = 1);
  ~CExCellGrid() override;

  // The base window, then the tooltip with the grid as its one tool (ID 0,
  // the client area, no text). A grid made by SubclassDlgItem has no tip.
  BOOL Create(const RECT& rect, CWnd* pParent, UINT nID, CCreateContext* pContext = nullptr,
              DWORD dwStyle = WS_CHILD | WS_BORDER | WS_TABSTOP | WS_VISIBLE) override;
  using CExBaseGrid::Create;

  // The grid becomes the cell's owner; the matrix keeps it (a previous cell
  // there is deleted; outside the table the given cell is). redraw
  // invalidates the window.
  void SetCell(int nRow, int nCol, CExCell* pCell, BOOL bRedraw = TRUE);
  CExCell* GetCell(int nRow, int nCol) const { return m_cells.GetCell(nRow, nCol); }
  const CExCell* GetCurrentCell() const;
  CExCellIndices GetCurrentCellIndices() const { return m_currentCell; }
  // Read-only text cells, colour -1.
  void SetLeftText(int nRow, int nCol, const char* text, BOOL bRedraw = TRUE);
  void SetCenteredText(int nRow, int nCol, const char* text, BOOL bRedraw = TRUE);
  void SetRightText(int nRow, int nCol, const char* text, BOOL bRedraw = TRUE);
  void SetBitmapCell(int nRow, int nCol, UINT resourceID, EBMPAlignment align, COLORREF transparent, BOOL bRedraw = TRUE);
  // Deletes the cells outside the fixed rows and columns; no repaint.
  void EmptyDataCells();
  // Cells and item data move; heights and widths stay; no repaint.
  void SwapRows(int a, int b) { m_cells.SwapRows(a, b); }
  void SwapColumns(int a, int b) { m_cells.SwapColumns(a, b); }
  // The cells of removed rows (columns) are deleted; new positions empty.
  void SetRowCount(int n);
  void SetColCount(int n);

  // The selection (with the header rows and columns first when the
  // copy-fixed flag is set) as CF_TEXT: fields by tabs, rows by CR LF,
  // text cells' texts without CR and LF, other cells empty. FALSE when the
  // clipboard refuses it.
  BOOL CopyToClipboard() override;
  // The bytes CopyToClipboard hands over, with the terminating zero.
  std::string GetClipboardBytes() const;
  virtual CString GetToolTipFromPoint(const CPoint&) { return CString(); }
  virtual void OnCellValueChanged(const CExCellIndices&) {}

  void DrawCell(int nRow, int nCol, CDC* pDC, int x, int y, UINT nFlags, CExHintInfo* pHint) override;
  CSize GetCellExtent(int nRow, int nCol, CDC* pDC, UINT nFlags) override;
  CString GetEditTextFromCell(int nRow, int nCol) override;
  void SetEditTextToCell(int nRow, int nCol, const CString& text) override;
  void DrawEditText() override {}
  void StartEdit() override;
  void StopEdit(BOOL bRedraw, BOOL bCancel) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  CWnd* GetCurrentEditor() const { return m_pCurrentEditor; }
  CExCellEdit& GetTextEditor() { return m_cellEdit; }
  CExComboBox& GetListEditor() { return m_comboEdit; }
  CExCellIndices GetEditCell() const { return m_editCell; }
  CToolTipCtrl& GetToolTip() { return m_toolTip; }

 protected:
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnLButtonDblClk(UINT nFlags, CPoint pt);
  void OnRButtonDown(UINT nFlags, CPoint pt);
  void OnRButtonUp(UINT nFlags, CPoint pt);
  void OnRButtonDblClk(UINT nFlags, CPoint pt);
  void OnMouseMove(UINT nFlags, CPoint pt);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnDestroy();
  LRESULT OnProcessCellEdit(WPARAM, LPARAM);
  LRESULT OnInvalidateCell(WPARAM, LPARAM);
  LRESULT OnCellChanged(WPARAM wParam, LPARAM);
  void OnMouseMoveToolTip(CPoint pt);
  CExCell* CellAt(const CExCellIndices& c) const { return c.IsValid() ? m_cells.GetCell(c.m_nRow, c.m_nCol) : nullptr; }

  CExCellMatrix m_cells;
  CExCellEdit m_cellEdit;
  CExComboBox m_comboEdit;
  CWnd* m_pCurrentEditor = nullptr;
  CExCellIndices m_buttonDownCell;
  CExCellIndices m_editCell;
  CToolTipCtrl m_toolTip;
  CString m_strTipText;
  CPoint m_ptTipAnchor;
  bool m_bReAnchor = true;

  DECLARE_MESSAGE_MAP()
};
