// CExBaseGrid: the grid window "EXGRID". Fixed header rows at the top and
// header columns at the left stay put while the rest scrolls in whole rows
// and columns; every row has its own height, every column its own width.
// The base owns the geometry, the painting of backgrounds, grid lines,
// header edges, selection and focus mark, printing by rows and auto-sizing;
// a subclass draws cell contents through DrawCell and GetCellExtent.
// Positions are computed from the height and width arrays on demand; what
// painting walks is limited to the rows and columns in view.
#pragma once

#include <cstdint>
#include <vector>

#include "mfc/standard/OxGridCtrl/ExGridCell.h"

struct CCreateContext;

// The mouse gesture under way.
constexpr int EXGMM_IDLE = 1, EXGMM_SELCELLS = 2, EXGMM_SELROWS = 3, EXGMM_SELCOLS = 4, EXGMM_SELALL = 5,
              EXGMM_SIZECOL = 6, EXGMM_SIZEROW = 7;

class CExBaseGrid : public CWnd {
  DECLARE_DYNAMIC(CExBaseGrid)
 public:
  CExBaseGrid(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0);
  ~CExBaseGrid() override;

  // Registers "EXGRID"; before a dialog holding the control is created.
  static BOOL RegisterClass();
  static LRESULT DummyWndProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

  virtual BOOL Create(const RECT& rect, CWnd* pParent, UINT nID, CCreateContext* pContext = nullptr,
                      DWORD dwStyle = WS_CHILD | WS_BORDER | WS_TABSTOP | WS_VISIBLE);
  using CWnd::Create;
  // Draws rows from nFirstRow while y is above rect.bottom; the rows drawn.
  virtual int PrintPage(CDC* pDC, const CRect& rect, int nFirstRow);
  virtual void OnLastRowAppear() {}
  virtual BOOL CopyToClipboard() { return TRUE; }
  // Base: the text "base" in the cell.
  virtual void DrawCell(int nRow, int nCol, CDC* pDC, int x, int y, UINT nFlags, CExHintInfo* pHint);
  virtual CSize GetCellExtent(int nRow, int nCol, CDC* pDC, UINT nFlags);
  virtual void SetEditTextToCell(int, int, const CString&) {}
  virtual CString GetEditTextFromCell(int, int) { return "grid"; }
  virtual void DrawEditText();
  virtual void StartEdit();
  virtual void StopEdit(BOOL bRedraw, BOOL bCancel);
  virtual void DrawAllGridCells(CDC* pDC, CRect& rect);

  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

  int GetRowCount() const { return m_nRows; }
  int GetColCount() const { return m_nCols; }
  int GetFixedRowCount() const { return m_nFixedRows; }
  int GetFixedColCount() const { return m_nFixedCols; }
  void SetRowCount(int n);
  void SetColCount(int n);
  void SetFixedRowCount(int n);
  void SetFixedColCount(int n);
  // Bad indices throw CInvalidArgException; 0 while there are no rows (columns).
  int GetRowHeight(int nRow) const;
  int GetColWidth(int nCol) const;
  // Stores at least 2; no repaint.
  void SetRowHeight(int nRow, int h);
  void SetColWidth(int nCol, int w);
  long GetVirtualWidth() const;
  long GetVirtualHeight() const;
  bool GetCellRect(int nRow, int nCol, CRect* pRect) const;
  CExCellRange GetVisibleCellRange(int bFromScrollPos = 0) const;
  BOOL IsLastRowVisible() const;
  void ExpandToFit();
  void AutoSizeCol(int nCol);
  void AutoSizeRow(int nRow);
  void AutoSizeAllCols();
  void AutoSizeAllRows();
  void AutoSize();

  COLORREF GetTextColor() const { return m_clrText; }
  COLORREF GetSelectedTextColor() const { return m_clrSelText; }
  COLORREF GetCellBackColor() const { return m_clrCellBack; }
  COLORREF GetFixedBackColor() const { return m_clrFixedBack; }
  COLORREF GetSelectionColor() const { return m_clrSelection; }
  COLORREF GetControlBackColor() const { return m_clrControlBack; }
  void SetTextColor(COLORREF c, BOOL bRedraw = TRUE) { m_clrText = c, Redraw(bRedraw); }
  void SetSelectedTextColor(COLORREF c, BOOL bRedraw = TRUE) { m_clrSelText = c, Redraw(bRedraw); }
  void SetCellBackColor(COLORREF c, BOOL bRedraw = TRUE) { m_clrCellBack = c, Redraw(bRedraw); }
  void SetFixedBackColor(COLORREF c, BOOL bRedraw = TRUE) { m_clrFixedBack = c, Redraw(bRedraw); }
  void SetSelectionColor(COLORREF c, BOOL bRedraw = TRUE) { m_clrSelection = c, Redraw(bRedraw); }
  void SetControlBackColor(COLORREF c, BOOL bRedraw = TRUE) { m_clrControlBack = c, Redraw(bRedraw); }
  int GetDrawMethod() const { return m_nDrawMethod; }
  void SetDrawMethod(int m, BOOL bRedraw = TRUE) { m_nDrawMethod = m, Redraw(bRedraw); }
  int GetDrawLines() const { return m_nDrawLines; }
  void SetDrawLines(int d, BOOL bRedraw = TRUE) { m_nDrawLines = d, Redraw(bRedraw); }
  int GetConstrainedFlag() const { return m_nConstrained; }
  void SetConstrainedFlag(int f) { m_nConstrained = f; }
  int GetCopyFixedWithSelection() const { return m_nCopyFixedWithSelection; }
  void SetCopyFixedWithSelection(int f) { m_nCopyFixedWithSelection = f; }
  void GetFont(LOGFONT& lf) const { m_font.GetLogFont(&lf); }
  // FALSE (font unchanged) when the description gives no font. Every row
  // gets the new default height; column widths are kept.
  BOOL SetFont(const LOGFONT& lf, BOOL bRedraw = TRUE);
  // The face name is cut to 31 characters.
  BOOL SetFont(const char* faceName, BOOL bRedraw = TRUE);
  using CWnd::SetFont;

  // The selection as given (not normalised); the current cell becomes its
  // top-left cell; redraw invalidates the whole window.
  const CExCellRange& GetSelectedRange() const { return m_selectedRange; }
  void SetSelectedRange(const CExCellRange& r, BOOL bRedraw = FALSE);
  int GetFirstSelectedRow() const { return m_selectedRange.GetMinRow(); }
  int GetLastSelectedRow() const { return m_selectedRange.GetMaxRow(); }
  CExCellIndices GetCurrentCell() const { return m_currentCell; }
  // The current cell only: no selection change, no repaint.
  BOOL SetCurrentCell(int nRow, int nCol) {
    m_currentCell = CExCellIndices(nRow, nCol);
    return TRUE;
  }
  BOOL IsShowFocusedCell() const { return m_nShowFocusedCell; }
  BOOL SetShowFocusedCell(BOOL b, BOOL bRedraw = FALSE);
  BOOL IsShowSelectionAlways() const { return m_nShowSelectionAlways; }
  BOOL SetShowSelectionAlways(BOOL b, BOOL bRedraw = FALSE);
  // Whole rows: the selection spans every column, from the first non-fixed
  // row; the current cell becomes (last selected row, fixed column count).
  BOOL IsListMode() const { return m_nListMode; }
  BOOL SetListMode(BOOL b, BOOL bRedraw = TRUE);
  int GetMouseMode() const { return m_nMouseMode; }
  BOOL IsEditing() const { return m_nEditing; }
  int GetDefaultRowHeight() const { return m_nDefRowHeight; }
  int GetDefaultColWidth() const { return m_nDefColWidth; }
  int GetCellMargin() const { return m_nMargin; }

  // The scroll bars' upper ends (0: no bar), as ResetScrollBars set them.
  int GetVScrollMax() const { return m_nVScrollMax; }
  int GetHScrollMax() const { return m_nHScrollMax; }
  // Whole grids without a paint message: what WM_PAINT draws into dc.
  void PaintInto(CDC& dc) { DoPaint(dc); }

 protected:
  int GetFixedRowHeight() const;
  int GetFixedColWidth() const;
  int GetColStartX(int nCol) const;
  int GetRowStartY(int nRow) const;
  CRect GetCellRangeRect(const CExCellRange& r) const;
  CRect GetFixedRowRect(const CExCellRange& r) const;
  CRect GetFixedColumnRect(const CExCellRange& r) const;
  CRect GetNonFixedCellRangeRect(const CExCellRange& r) const;
  CExCellRange GetUnobstructedCellsInRect(CRect rect) const;
  CExCellIndices GetCellIndices(const CPoint& pt) const;
  BOOL IsCellVisible(CExCellIndices cell) const;
  BOOL IsSelectedCellVisible() const { return IsCellVisible(m_selectedRange.GetTopLeft()); }
  bool AreAllRowsVisible() const;
  BOOL IsCellSelected(int nRow, int nCol) const { return m_selectedRange.InRange(nRow, nCol); }
  // A collapsed last column (at most 3 pixels) next to the pointer: the
  // cell moves onto it so it can be widened again.
  bool CorrectCellCol(CExCellIndices& cell, CPoint pt) const;
  bool CorrectCellRow(CExCellIndices& cell, CPoint pt) const;
  BOOL IsTopLeftCell(const CExCellIndices& c) const { return c.m_nRow == 0 && c.m_nCol == 0; }
  BOOL IsTopFixedCell(const CExCellIndices& c) const { return c.IsValid() && c.m_nRow < m_nFixedRows; }
  BOOL IsLeftFixedCell(const CExCellIndices& c) const { return c.IsValid() && c.m_nCol < m_nFixedCols; }
  CExCellRange GetCellRange() const { return CExCellRange(0, 0, m_nRows - 1, m_nCols - 1); }
  void ResetSelectedRange();
  void ResetScrollBars();
  void InvalidateCellRect(const CExCellRange& r, BOOL bWithHeaders);
  void PrepareDC(CDC* pDC);
  void ResetDCA(CDC* pDC);
  int ScrollPos(int bar) const { return m_hWnd != nullptr ? GetScrollPos(bar) : 0; }
  bool HasFocus() const { return m_hWnd != nullptr && CWnd::GetFocus() == this; }

  int OnCreate(CREATESTRUCT* cs);
  UINT OnGetDlgCode();
  void OnSetFocus(CWnd* pOld);
  void OnKillFocus(CWnd* pNew);
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnMouseMove(UINT nFlags, CPoint pt);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnLButtonDblClk(UINT nFlags, CPoint pt);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnVScroll(UINT nCode, UINT nPos, CScrollBar* pBar);
  void OnHScroll(UINT nCode, UINT nPos, CScrollBar* pBar);
  void PostNotification(WORD code);
  void PostLineScroll(UINT nChar, bool shift);
  // The thumb's 32-bit position while it is dragged.
  int TrackPos(int bar) const;
  void InvertLine(int at, bool vertical);
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnSize(UINT nType, int cx, int cy);
  void OnPaint();
  void DoPaint(CDC& dc);
  void DrawOntoDirectDC(CDC* pDC);
  void DrawOntoMemDC(CDC* pDC);
  void Redraw(BOOL bRedraw) {
    if (bRedraw && m_hWnd != nullptr) Invalidate();
  }
  void MeasureDefaults(CDC* pDC);
  size_t RowIndex(int nRow) const;
  size_t ColIndex(int nCol) const;

  int m_nDefRowHeight = 0;
  int m_nDefColWidth = 0;
  int m_nFixedRows = 0;
  int m_nFixedCols = 0;
  int m_nRows = 0;
  int m_nCols = 0;
  int m_nVScrollMax = 0;
  int m_nHScrollMax = 0;
  int m_nMargin = 2;
  std::vector<uint32_t> m_rowHeights;
  std::vector<uint32_t> m_colWidths;
  CExCellRange m_selectedRange;
  CExCellIndices m_anchorCell;
  CExCellIndices m_buttonUpCell;
  CExCellIndices m_lastMoveCell;
  CPoint m_lastPoint;
  CExCellIndices m_extensionAnchor;
  CExCellIndices m_currentCell;
  CFont m_font;
  CFont* m_pSavedFont = nullptr;
  COLORREF m_clrSavedText = 0;
  COLORREF m_clrText;
  COLORREF m_clrSelText;
  COLORREF m_clrCellBack;
  COLORREF m_clrFixedBack;
  COLORREF m_clrSelection;
  COLORREF m_clrControlBack;
  CRect m_rectClient{0, 0, 0, 0};
  int m_nConstrained = 1;
  int m_nListMode = 0;
  int m_nShowFocusedCell = 0;
  int m_nShowSelectionAlways = 1;
  int m_nExtensionActive = 0;
  int m_nDrawMethod = 0;
  int m_nDrawLines = 1;
  int m_nCopyFixedWithSelection = 1;
  int m_nEditing = 0;
  CString m_strSavedText;
  CString m_strEditText;
  int m_nMouseMode = 1;

  DECLARE_MESSAGE_MAP()
};
