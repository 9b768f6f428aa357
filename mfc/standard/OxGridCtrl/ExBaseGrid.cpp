#include "mfc/standard/OxGridCtrl/ExBaseGrid.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CExBaseGrid, CWnd)

BEGIN_MESSAGE_MAP(CExBaseGrid, CWnd)
  ON_WM_CREATE()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_GETDLGCODE()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

namespace {
constexpr const char* kClassName = "EXGRID";
}  // namespace

CExBaseGrid::CExBaseGrid(int nRows, int nCols, int nFixedRows, int nFixedCols)
    : m_nFixedRows(std::min(nRows, nFixedRows)),
      m_nFixedCols(std::min(nCols, nFixedCols)),
      m_nRows(std::max(nRows, 0)),
      m_nCols(std::max(nCols, 0)),
      m_clrText(GetSysColor(COLOR_WINDOWTEXT)),
      m_clrSelText(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_clrCellBack(GetSysColor(COLOR_WINDOW)),
      m_clrFixedBack(GetSysColor(COLOR_BTNFACE)),
      m_clrSelection(GetSysColor(COLOR_HIGHLIGHT)),
      m_clrControlBack(GetSysColor(COLOR_WINDOW)) {
  m_nFixedRows = std::max(m_nFixedRows, 0), m_nFixedCols = std::max(m_nFixedCols, 0);
  LOGFONT lf{};
  if (CFont* stock = AfxGetStockFont(SYSTEM_FONT); stock != nullptr && stock->GetLogFont(&lf) != 0) {
    m_font.CreateFontIndirect(&lf);
  } else {
    lf = LOGFONT{};
    strcpy(lf.lfFaceName, "System");
    m_font.CreateFontIndirect(&lf);
  }
  CClientDC desktop(nullptr);
  MeasureDefaults(&desktop);
  m_rowHeights.assign(static_cast<size_t>(m_nRows), static_cast<uint32_t>(m_nDefRowHeight));
  m_colWidths.assign(static_cast<size_t>(m_nCols), static_cast<uint32_t>(m_nDefColWidth));
  m_selectedRange = CExCellRange(m_nFixedRows, m_nFixedCols, m_nFixedRows, m_nFixedCols);
}

CExBaseGrid::~CExBaseGrid() {
  if (m_hWnd != nullptr) DestroyWindow();
}

void CExBaseGrid::MeasureDefaults(CDC* pDC) {
  TEXTMETRIC tm{};
  pDC->GetTextMetrics(&tm);
  m_nDefRowHeight = static_cast<int>(tm.tmHeight) + 2 * m_nMargin;
  m_nDefColWidth = 12 * static_cast<int>(tm.tmAveCharWidth) + 2 * m_nMargin;
}

BOOL CExBaseGrid::RegisterClass() {
  WNDCLASS wc{};
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &CExBaseGrid::DummyWndProc;
  wc.hbrBackground = AfxGetStockBrush(LTGRAY_BRUSH);
  wc.lpszClassName = kClassName;
  return AfxRegisterClass(&wc);
}

BOOL CExBaseGrid::Create(const RECT& rect, CWnd* pParent, UINT nID, CCreateContext*, DWORD dwStyle) {
  if (!CWnd::CreateEx(0, kClassName, nullptr, dwStyle, CRect(rect), pParent, nID)) return FALSE;
  ResetScrollBars();
  return TRUE;
}

BOOL CExBaseGrid::SubclassDlgItem(UINT nID, CWnd* pParent) {
  if (!CWnd::SubclassDlgItem(nID, pParent)) return FALSE;
  ResetScrollBars();
  return TRUE;
}

int CExBaseGrid::OnCreate(CREATESTRUCT*) { return Default() == -1 ? -1 : 0; }

BOOL CExBaseGrid::OnEraseBkgnd(CDC*) {
  if (m_nDrawMethod != 0) return TRUE;
  return static_cast<BOOL>(Default());
}

void CExBaseGrid::OnSize(UINT, int cx, int cy) {
  Default();
  m_rectClient = CRect(0, 0, cx, cy);
  ResetScrollBars();
}

// --- table size -----------------------------------------------------------------

size_t CExBaseGrid::RowIndex(int nRow) const {
  if (nRow < 0 || nRow >= m_nRows) AfxThrowInvalidArgException();
  return static_cast<size_t>(nRow);
}

size_t CExBaseGrid::ColIndex(int nCol) const {
  if (nCol < 0 || nCol >= m_nCols) AfxThrowInvalidArgException();
  return static_cast<size_t>(nCol);
}

void CExBaseGrid::SetRowCount(int n) {
  if (n == m_nRows) return;
  if (n < 0) AfxThrowInvalidArgException();
  bool shrinking = n < m_nRows;
  m_rowHeights.resize(static_cast<size_t>(n), static_cast<uint32_t>(m_nDefRowHeight));
  m_nRows = n;
  if (shrinking) {
    ResetSelectedRange();
    m_nFixedRows = std::min(m_nFixedRows, n);
  }
  if (m_hWnd != nullptr) {
    ResetScrollBars();
    Invalidate();
  }
}

void CExBaseGrid::SetColCount(int n) {
  if (n == m_nCols) return;
  if (n < 0) AfxThrowInvalidArgException();
  m_colWidths.resize(static_cast<size_t>(n), static_cast<uint32_t>(m_nDefColWidth));
  m_nCols = n;
  ResetSelectedRange();
  m_nFixedCols = std::min(m_nFixedCols, n);
  if (m_hWnd != nullptr) {
    ResetScrollBars();
    Invalidate();
  }
}

void CExBaseGrid::SetFixedRowCount(int n) {
  m_nFixedRows = std::max(0, std::min(n, m_nRows));
  ResetScrollBars();
}

void CExBaseGrid::SetFixedColCount(int n) {
  m_nFixedCols = std::max(0, std::min(n, m_nCols));
  ResetScrollBars();
}

int CExBaseGrid::GetRowHeight(int nRow) const {
  if (m_nRows == 0) return 0;
  return static_cast<int>(m_rowHeights[RowIndex(nRow)]);
}

int CExBaseGrid::GetColWidth(int nCol) const {
  if (m_nCols == 0) return 0;
  return static_cast<int>(m_colWidths[ColIndex(nCol)]);
}

void CExBaseGrid::SetRowHeight(int nRow, int h) { m_rowHeights[RowIndex(nRow)] = static_cast<uint32_t>(std::max(h, 2)); }

void CExBaseGrid::SetColWidth(int nCol, int w) { m_colWidths[ColIndex(nCol)] = static_cast<uint32_t>(std::max(w, 2)); }

long CExBaseGrid::GetVirtualWidth() const {
  long s = 0;
  for (uint32_t w : m_colWidths) s += static_cast<long>(w);
  return s;
}

long CExBaseGrid::GetVirtualHeight() const {
  long s = 0;
  for (uint32_t h : m_rowHeights) s += static_cast<long>(h);
  return s;
}

// --- geometry -------------------------------------------------------------------

int CExBaseGrid::GetFixedRowHeight() const {
  int s = 0;
  for (int r = 0; r < m_nFixedRows; ++r) s += static_cast<int>(m_rowHeights[static_cast<size_t>(r)]);
  return s;
}

int CExBaseGrid::GetFixedColWidth() const {
  int s = 0;
  for (int c = 0; c < m_nFixedCols; ++c) s += static_cast<int>(m_colWidths[static_cast<size_t>(c)]);
  return s;
}

int CExBaseGrid::GetColStartX(int nCol) const {
  int x = 0;
  if (nCol < m_nFixedCols) {
    for (int c = 0; c < nCol; ++c) x += static_cast<int>(m_colWidths[static_cast<size_t>(c)]);
    return x;
  }
  x = GetFixedColWidth();
  for (int c = ScrollPos(SB_HORZ) + m_nFixedCols; c < nCol && c < m_nCols; ++c)
    x += static_cast<int>(m_colWidths[static_cast<size_t>(c)]);
  return x;
}

int CExBaseGrid::GetRowStartY(int nRow) const {
  int y = 0;
  if (nRow < m_nFixedRows) {
    for (int r = 0; r < nRow; ++r) y += static_cast<int>(m_rowHeights[static_cast<size_t>(r)]);
    return y;
  }
  y = GetFixedRowHeight();
  for (int r = ScrollPos(SB_VERT) + m_nFixedRows; r < nRow && r < m_nRows; ++r)
    y += static_cast<int>(m_rowHeights[static_cast<size_t>(r)]);
  return y;
}

CRect CExBaseGrid::GetCellRangeRect(const CExCellRange& r) const {
  return CRect(GetColStartX(r.GetMinCol()), GetRowStartY(r.GetMinRow()),
               GetColStartX(r.GetMaxCol()) + GetColWidth(r.GetMaxCol()),
               GetRowStartY(r.GetMaxRow()) + GetRowHeight(r.GetMaxRow()));
}

CRect CExBaseGrid::GetFixedRowRect(const CExCellRange& r) const {
  if (!IsLeftFixedCell(r.GetTopLeft())) return CRect(0, 0, 0, 0);
  return CRect(0, GetRowStartY(r.GetMinRow()), GetFixedColWidth(),
               GetRowStartY(r.GetMaxRow()) + GetRowHeight(r.GetMaxRow()));
}

CRect CExBaseGrid::GetFixedColumnRect(const CExCellRange& r) const {
  if (!IsTopFixedCell(r.GetTopLeft())) return CRect(0, 0, 0, 0);
  return CRect(GetColStartX(r.GetMinCol()), 0, GetColStartX(r.GetMaxCol()) + GetColWidth(r.GetMaxCol()),
               GetFixedRowHeight());
}

CRect CExBaseGrid::GetNonFixedCellRangeRect(const CExCellRange& r) const {
  bool rowsFixed = r.GetMinRow() < m_nFixedRows && r.GetMaxRow() < m_nFixedRows;
  bool colsFixed = r.GetMinCol() < m_nFixedCols && r.GetMaxCol() < m_nFixedCols;
  if (rowsFixed || colsFixed) return CRect(0, 0, 0, 0);
  return CRect(GetColStartX(std::max(r.GetMinCol(), m_nFixedCols)), GetRowStartY(std::max(r.GetMinRow(), m_nFixedRows)),
               GetColStartX(r.GetMaxCol()) + GetColWidth(r.GetMaxCol()),
               GetRowStartY(r.GetMaxRow()) + GetRowHeight(r.GetMaxRow()));
}

bool CExBaseGrid::GetCellRect(int nRow, int nCol, CRect* pRect) const {
  if (pRect == nullptr || nRow < 0 || nRow >= m_nRows || nCol < 0 || nCol >= m_nCols) return false;
  *pRect = GetCellRangeRect(CExCellRange(nRow, nCol, nRow, nCol));
  return true;
}

CExCellRange CExBaseGrid::GetVisibleCellRange(int bFromScrollPos) const {
  int vpos = ScrollPos(SB_VERT), hpos = ScrollPos(SB_HORZ);
  int firstRow = vpos + m_nFixedRows, firstCol = hpos + m_nFixedCols;
  int y = GetFixedRowHeight(), r = firstRow;
  for (; r < m_nRows; ++r) {
    y += static_cast<int>(m_rowHeights[static_cast<size_t>(r)]);
    if (y >= m_rectClient.bottom) break;
  }
  int x = GetFixedColWidth(), c = firstCol;
  for (; c < m_nCols; ++c) {
    x += static_cast<int>(m_colWidths[static_cast<size_t>(c)]);
    if (x >= m_rectClient.right) break;
  }
  int lastRow = std::min(r, m_nRows - 1), lastCol = std::min(c, m_nCols - 1);
  if (bFromScrollPos != 0) firstRow = vpos, firstCol = hpos;
  return CExCellRange(firstRow, firstCol, lastRow, lastCol);
}

BOOL CExBaseGrid::IsCellVisible(CExCellIndices cell) const {
  if (cell.m_nRow < 0 || cell.m_nRow >= m_nRows || cell.m_nCol < 0 || cell.m_nCol >= m_nCols) return FALSE;
  if (cell.m_nRow < ScrollPos(SB_VERT) + m_nFixedRows || cell.m_nCol < ScrollPos(SB_HORZ) + m_nFixedCols)
    return FALSE;
  return GetColStartX(cell.m_nCol) + GetColWidth(cell.m_nCol) <= m_rectClient.right &&
         GetRowStartY(cell.m_nRow) + GetRowHeight(cell.m_nRow) <= m_rectClient.bottom;
}

BOOL CExBaseGrid::IsLastRowVisible() const {
  if (m_nRows == 0) return TRUE;
  return GetRowStartY(m_nRows - 1) + GetRowHeight(m_nRows - 1) <= m_rectClient.bottom;
}

bool CExBaseGrid::AreAllRowsVisible() const {
  CExCellRange v = GetVisibleCellRange(0);
  auto in = [&](int r) { return r >= v.GetMinRow() && r <= v.GetMaxRow(); };
  return in(m_nFixedRows) && in(m_nRows - 1);
}

CExCellIndices CExBaseGrid::GetCellIndices(const CPoint& pt) const {
  CExCellIndices cell;
  int fixedWidth = GetFixedColWidth(), fixedHeight = GetFixedRowHeight();
  if (pt.x >= 0) {
    if (pt.x < fixedWidth) {
      int right = 0;
      for (int c = 0; c < m_nFixedCols; ++c) {
        right += static_cast<int>(m_colWidths[static_cast<size_t>(c)]);
        if (right > pt.x) {
          cell.m_nCol = c;
          break;
        }
      }
    } else {
      int right = fixedWidth;
      for (int c = ScrollPos(SB_HORZ) + m_nFixedCols; c < m_nCols; ++c) {
        right += static_cast<int>(m_colWidths[static_cast<size_t>(c)]);
        if (right > pt.x || (c == m_nCols - 1 && right >= pt.x)) {
          cell.m_nCol = c;
          break;
        }
      }
    }
  }
  if (pt.y >= 0) {
    if (m_nFixedRows > 0 && pt.y <= fixedHeight) {
      int bottom = 0;
      for (int r = 0; r < m_nFixedRows; ++r) {
        bottom += static_cast<int>(m_rowHeights[static_cast<size_t>(r)]);
        if (bottom > pt.y || r == m_nFixedRows - 1) {
          cell.m_nRow = r;
          break;
        }
      }
    } else {
      int bottom = fixedHeight;
      for (int r = ScrollPos(SB_VERT) + m_nFixedRows; r < m_nRows; ++r) {
        bottom += static_cast<int>(m_rowHeights[static_cast<size_t>(r)]);
        if (bottom > pt.y) {
          cell.m_nRow = r;
          break;
        }
      }
    }
  }
  return cell;
}

void CExBaseGrid::ResetSelectedRange() {
  CExCellRange r = m_selectedRange.Intersect(CExCellRange(0, 0, m_nRows - 1, m_nCols - 1));
  r.SetMinRow(std::max(r.GetMinRow(), 0));
  r.SetMinCol(std::max(r.GetMinCol(), 0));
  if (r.IsValid()) {
    m_selectedRange = r;
  } else if (m_nListMode != 0) {
    m_selectedRange = CExCellRange(m_nFixedRows, m_nFixedCols, m_nFixedRows, m_nCols - 1);
  } else {
    m_selectedRange = CExCellRange(m_nFixedRows, m_nFixedCols, m_nFixedRows, m_nFixedCols);
  }
}

CExCellRange CExBaseGrid::GetUnobstructedCellsInRect(CRect rect) const {
  rect.OffsetRect(-rect.left, -rect.top);
  auto last = [](const std::vector<uint32_t>& sizes, long limit) {
    long sum = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      sum += static_cast<long>(sizes[i]);
      if (sum >= limit) return static_cast<int>(i) - 1 - (sum > limit ? 1 : 0);
    }
    return static_cast<int>(sizes.size()) - 1;
  };
  return CExCellRange(0, 0, last(m_rowHeights, rect.Height()), last(m_colWidths, rect.Width()));
}

void CExBaseGrid::ResetScrollBars() {
  if (m_hWnd == nullptr) return;
  static thread_local int depth = 0;
  // Showing or hiding a bar resizes the client and comes back through WM_SIZE.
  if (depth > 0) return;
  ++depth;
  CRect rect;
  GetWindowRect(&rect);
  CRect avail(0, 0, rect.Width(), rect.Height());
  if ((GetStyle() & WS_THICKFRAME) != 0) {
    avail.DeflateRect(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME));
  } else if ((GetStyle() & WS_BORDER) != 0) {
    avail.DeflateRect(GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER));
  } else if ((GetExStyle() & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_WINDOWEDGE)) != 0) {
    avail.DeflateRect(GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));
  }
  auto rowsFit = [&](const CRect& r) { return GetUnobstructedCellsInRect(r).GetMaxRow() >= m_nRows - 1; };
  auto colsFit = [&](const CRect& r) { return GetUnobstructedCellsInRect(r).GetMaxCol() >= m_nCols - 1; };
  int vmax = 0, hmax = 0;
  bool rows = rowsFit(avail), cols = colsFit(avail);
  if (!rows && cols) {
    vmax = m_nRows - m_nFixedRows - 1;
    avail.right -= GetSystemMetrics(SM_CXVSCROLL);
    hmax = colsFit(avail) ? 0 : m_nCols - m_nFixedCols - 1;
  } else if (rows && !cols) {
    hmax = m_nCols - m_nFixedCols - 1;
    avail.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    vmax = rowsFit(avail) ? 0 : m_nRows - m_nFixedRows - 1;
  } else if (!rows && !cols) {
    vmax = m_nRows - m_nFixedRows - 1;
    hmax = m_nCols - m_nFixedCols - 1;
  }
  m_nVScrollMax = std::max(vmax, 0), m_nHScrollMax = std::max(hmax, 0);
  SetScrollRange(SB_VERT, 0, m_nVScrollMax, FALSE);
  SetScrollRange(SB_HORZ, 0, m_nHScrollMax, FALSE);
  // A range of nothing hides the bar.
  ShowScrollBar(SB_VERT, m_nVScrollMax > 0);
  ShowScrollBar(SB_HORZ, m_nHScrollMax > 0);
  CRect client;
  GetClientRect(&client);
  m_rectClient = client;
  --depth;
}

void CExBaseGrid::InvalidateCellRect(const CExCellRange& r, BOOL bWithHeaders) {
  if (m_hWnd == nullptr) return;
  // The layer repaints whole windows; the rectangles only decide whether.
  CExCellRange v = GetVisibleCellRange(bWithHeaders);
  CExCellRange in = r.Intersect(v);
  bool any = in.IsValid() != 0;
  if (bWithHeaders != 0) any = any || !GetFixedRowRect(r).IsRectEmpty() || !GetFixedColumnRect(r).IsRectEmpty();
  if (any) Invalidate(bWithHeaders);
}

// --- appearance -----------------------------------------------------------------

BOOL CExBaseGrid::SetFont(const LOGFONT& lf, BOOL bRedraw) {
  CFont trial;
  if (!trial.CreateFontIndirect(&lf)) return FALSE;
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&lf);
  CClientDC dc(this);
  CFont* old = dc.SelectObject(&m_font);
  MeasureDefaults(&dc);
  dc.SelectObject(old);
  std::fill(m_rowHeights.begin(), m_rowHeights.end(), static_cast<uint32_t>(m_nDefRowHeight));
  Redraw(bRedraw);
  return TRUE;
}

BOOL CExBaseGrid::SetFont(const char* faceName, BOOL bRedraw) {
  LOGFONT lf{};
  m_font.GetLogFont(&lf);
  memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  if (faceName != nullptr) strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return SetFont(lf, bRedraw);
}

void CExBaseGrid::PrepareDC(CDC* pDC) {
  m_pSavedFont = pDC->SelectObject(&m_font);
  m_clrSavedText = pDC->SetTextColor(m_clrText);
  if (pDC->IsPrinting()) {
    pDC->SetMapMode(MM_ANISOTROPIC);
    pDC->SetWindowExt(AFX_SCREEN_DPI, AFX_SCREEN_DPI);
    pDC->SetViewportExt(pDC->GetDeviceCaps(LOGPIXELSX), pDC->GetDeviceCaps(LOGPIXELSY));
  }
}

void CExBaseGrid::ResetDCA(CDC* pDC) {
  pDC->SelectObject(m_pSavedFont);
  pDC->SetTextColor(m_clrSavedText);
}

// --- painting -------------------------------------------------------------------

void CExBaseGrid::OnPaint() { DoPaint(GetPaintDC()); }

void CExBaseGrid::DoPaint(CDC& dc) {
  if (m_nDrawMethod != 0) DrawOntoMemDC(&dc);
  else DrawOntoDirectDC(&dc);
}

void CExBaseGrid::DrawOntoDirectDC(CDC* pDC) {
  PrepareDC(pDC);
  CRect rect = m_rectClient;
  DrawAllGridCells(pDC, rect);
  ResetDCA(pDC);
}

void CExBaseGrid::DrawOntoMemDC(CDC* pDC) {
  CRect clip;
  if (pDC->GetClipBox(&clip) == 0 || clip.IsRectEmpty()) clip = m_rectClient;
  CDC mem;
  mem.CreateCompatibleDC(pDC);
  CBitmap bitmap;
  if (!bitmap.CreateCompatibleBitmap(pDC, std::max<LONG>(m_rectClient.Width(), 1), std::max<LONG>(m_rectClient.Height(), 1)))
    return;
  CBitmap* old = mem.SelectObject(&bitmap);
  PrepareDC(&mem);
  CRect area;
  if (!area.IntersectRect(&clip, &m_rectClient)) {
    mem.SelectObject(old);
    ResetDCA(&mem);
    return;
  }
  CRect rect = m_rectClient;
  COLORREF bk = mem.SetBkColor(m_clrControlBack);
  mem.ExtTextOut(0, 0, ETO_OPAQUE, &rect, "");
  mem.SetBkColor(bk);
  DrawAllGridCells(&mem, rect);
  pDC->BitBlt(area.left, area.top, area.Width(), area.Height(), &mem, area.left, area.top, SRCCOPY);
  mem.SelectObject(old);
  ResetDCA(&mem);
}

void CExBaseGrid::DrawAllGridCells(CDC* pDC, CRect& rect) {
  const bool focus = HasFocus();
  const int vpos = ScrollPos(SB_VERT), hpos = ScrollPos(SB_HORZ);
  const int firstRow = vpos + m_nFixedRows, firstCol = hpos + m_nFixedCols;
  const int fixedHeight = GetFixedRowHeight(), fixedWidth = GetFixedColWidth();
  auto H = [&](int r) { return static_cast<int>(m_rowHeights[static_cast<size_t>(r)]); };
  auto W = [&](int c) { return static_cast<int>(m_colWidths[static_cast<size_t>(c)]); };

  // 1. What is in view.
  int gridBottom = fixedHeight, r = firstRow;
  for (; r < m_nRows; ++r) {
    gridBottom += H(r);
    if (gridBottom >= rect.bottom) break;
  }
  int lastRow = std::min(r, m_nRows - 1);
  int gridRight = fixedWidth, c = firstCol;
  for (; c < m_nCols; ++c) {
    gridRight += W(c);
    if (gridRight >= rect.right) break;
  }
  int lastCol = std::min(c, m_nCols - 1);
  auto fill = [&](const CRect& box, COLORREF colour) {
    if (!box.IsRectEmpty()) pDC->FillSolidRect(box, colour);
  };

  // 2. Header bands; 3. the scrollable cells' background.
  if (lastRow >= 0 && lastCol >= 0) {
    CExCellRange all(0, 0, lastRow, lastCol);
    fill(GetFixedRowRect(all), m_clrFixedBack);
    fill(GetFixedColumnRect(all), m_clrFixedBack);
  }
  CExCellRange scrollable(firstRow, firstCol, lastRow, lastCol);
  if (scrollable.IsValid()) fill(GetNonFixedCellRangeRect(scrollable), m_clrCellBack);

  // 4. The selection in view and the headers of whole rows and columns.
  CExCellRange sel(std::max(m_selectedRange.GetMinRow(), firstRow), std::max(m_selectedRange.GetMinCol(), firstCol),
                   std::min(m_selectedRange.GetMaxRow(), lastRow), std::min(m_selectedRange.GetMaxCol(), lastCol));
  if (sel.IsValid()) {
    fill(GetCellRangeRect(sel), focus ? m_clrSelection : m_nShowSelectionAlways != 0 ? m_clrFixedBack : m_clrControlBack);
    COLORREF head = focus ? GetSysColor(COLOR_BTNSHADOW) : m_clrFixedBack;
    fill(GetFixedRowRect(m_selectedRange), head);
    fill(GetFixedColumnRect(m_selectedRange), head);
  }

  // 5 to 8. Grid lines.
  CPen light(PS_SOLID, 0, GetSysColor(COLOR_BTNFACE)), dark(PS_SOLID, 0, GetSysColor(COLOR_3DDKSHADOW));
  auto line = [&](int x1, int y1, int x2, int y2) {
    pDC->MoveTo(x1, y1);
    pDC->LineTo(x2, y2);
  };
  CPen* oldPen = pDC->SelectObject(&dark);
  for (int x = fixedWidth, col = firstCol; col <= lastCol; ++col) x += W(col), line(x, 1, x, fixedHeight);
  for (int y = fixedHeight, row = firstRow; row <= lastRow; ++row) y += H(row), line(1, y, fixedWidth, y);
  for (int x = 0, col = 0; col < m_nFixedCols; ++col) x += W(col), line(x, 1, x, gridBottom);
  pDC->SelectObject(&light);
  int endY = m_nDrawLines != 0 ? gridBottom : fixedHeight;
  for (int x = fixedWidth, col = firstCol; col <= lastCol; ++col) x += W(col), line(x, fixedHeight + 1, x, endY + 1);
  pDC->SelectObject(&dark);
  for (int y = 0, row = 0; row < m_nFixedRows; ++row) y += H(row), line(1, y, gridRight, y);
  pDC->SelectObject(&light);
  int endX = m_nDrawLines != 0 ? gridRight : fixedWidth;
  for (int y = fixedHeight, row = firstRow; row <= lastRow; ++row) y += H(row), line(fixedWidth + 1, y, endX + 1, y);

  // 9. Raised edges of the header cells.
  pDC->SelectStockObject(WHITE_PEN);
  auto edge = [&](int row, int col) {
    int x = GetColStartX(col) + 1, y = GetRowStartY(row) + 1;
    line(x, y, x + W(col) - 2, y);
    line(x, y, x, y + H(row) - 2);
  };
  for (int col = 0; col < m_nFixedCols; ++col)
    for (int row = 0; row < m_nFixedRows; ++row) edge(row, col);
  for (int col = 0; col < m_nFixedCols; ++col)
    for (int row = firstRow; row <= lastRow; ++row) edge(row, col);
  for (int row = 0; row < m_nFixedRows; ++row)
    for (int col = firstCol; col <= lastCol; ++col) edge(row, col);

  // 10. The cells.
  pDC->SelectObject(oldPen);
  pDC->SetBkMode(TRANSPARENT);
  CExHintInfo hint;
  hint.m_clrText = pDC->GetTextColor();
  hint.m_dwReserved = 0;
  auto at = [&](int row, int col, UINT flags) {
    DrawCell(row, col, pDC, GetColStartX(col) + m_nMargin, GetRowStartY(row) + m_nMargin, flags, &hint);
  };
  for (int col = 0; col < m_nFixedCols; ++col)
    for (int row = 0; row < m_nFixedRows; ++row) at(row, col, EXGC_FIXEDCORNER);
  for (int col = 0; col < m_nFixedCols; ++col)
    for (int row = firstRow; row <= lastRow; ++row) at(row, col, EXGC_ROWHEADER);
  for (int col = firstCol; col <= lastCol; ++col)
    for (int row = 0; row < m_nFixedRows; ++row) at(row, col, EXGC_COLUMNHEADER);
  for (int col = firstCol; col <= lastCol; ++col)
    for (int row = firstRow; row <= lastRow; ++row) {
      int x = GetColStartX(col) + m_nMargin, y = GetRowStartY(row) + m_nMargin;
      if (focus && m_selectedRange.InRange(row, col)) {
        COLORREF oldText = pDC->SetTextColor(m_clrSelText);
        COLORREF oldHint = hint.m_clrText;
        hint.m_clrText = m_clrSelText;
        DrawCell(row, col, pDC, x, y, EXGC_SELECTED, &hint);
        pDC->SetTextColor(oldText);
        hint.m_clrText = oldHint;
      } else {
        DrawCell(row, col, pDC, x, y, EXGC_NORMAL, &hint);
      }
      if (focus && m_nShowFocusedCell != 0 && m_currentCell == CExCellIndices(row, col)) {
        CPen dot(PS_DOT, 0, RGB(255, 255, 255));
        CPen* before = pDC->SelectObject(&dot);
        int x2 = x + W(col) - 2 * m_nMargin, y2 = y + H(row) - 2 * m_nMargin;
        pDC->MoveTo(x, y);
        pDC->LineTo(x2, y);
        pDC->LineTo(x2, y2);
        pDC->LineTo(x, y2);
        pDC->LineTo(x, y);
        pDC->SelectObject(before);
      }
    }
  // 14. The open in-place edit.
  if (m_nEditing != 0 && IsSelectedCellVisible()) DrawEditText();
}

void CExBaseGrid::DrawCell(int nRow, int nCol, CDC* pDC, int x, int y, UINT, CExHintInfo*) {
  if (m_nConstrained != 0) {
    CRect r(x, y, x + GetColWidth(nCol) - 2 * m_nMargin, y + GetRowHeight(nRow) - 2 * m_nMargin);
    pDC->DrawText("base", &r, DT_CENTER);
  } else {
    pDC->TextOut(x, y, "base");
  }
}

CSize CExBaseGrid::GetCellExtent(int, int, CDC*, UINT) { return CSize(m_nDefColWidth, m_nDefRowHeight); }

void CExBaseGrid::DrawEditText() {
  CRect r;
  CExCellIndices tl = m_selectedRange.GetTopLeft();
  if (!GetCellRect(tl.m_nRow, tl.m_nCol, &r)) return;
  r.DeflateRect(m_nMargin, m_nMargin);
  CDC& dc = GetPaintDC();
  dc.FillSolidRect(r, m_clrCellBack);
  dc.DrawText(m_strEditText, &r, DT_CENTER);
}

// --- printing and sizing ------------------------------------------------------------

int CExBaseGrid::PrintPage(CDC* pDC, const CRect& rect, int nFirstRow) {
  PrepareDC(pDC);
  int count = 0;
  for (int y = rect.top, row = std::max(nFirstRow, 0); y < rect.bottom && row < m_nRows; ++row, ++count) {
    for (int x = rect.left, col = 0; col < m_nCols; ++col) {
      DrawCell(row, col, pDC, x, y, EXGC_PRINTING, nullptr);
      x += GetColWidth(col);
    }
    y += GetRowHeight(row);
  }
  ResetDCA(pDC);
  return count;
}

void CExBaseGrid::AutoSizeCol(int nCol) {
  size_t at = ColIndex(nCol);
  CClientDC dc(this);
  PrepareDC(&dc);
  LONG widest = 0;
  for (int r = 0; r < m_nRows; ++r) widest = std::max(widest, GetCellExtent(r, nCol, &dc, EXGC_NORMAL).cx);
  ResetDCA(&dc);
  m_colWidths[at] = static_cast<uint32_t>(widest + 2 * m_nMargin);
  ResetScrollBars();
}

void CExBaseGrid::AutoSizeRow(int nRow) {
  size_t at = RowIndex(nRow);
  CClientDC dc(this);
  PrepareDC(&dc);
  LONG highest = 0;
  for (int c = 0; c < m_nCols; ++c) highest = std::max(highest, GetCellExtent(nRow, c, &dc, EXGC_NORMAL).cy);
  ResetDCA(&dc);
  m_rowHeights[at] = static_cast<uint32_t>(highest + 2 * m_nMargin);
  ResetScrollBars();
}

void CExBaseGrid::AutoSizeAllCols() {
  for (int c = 0; c < m_nCols; ++c) AutoSizeCol(c);
}

void CExBaseGrid::AutoSizeAllRows() {
  for (int r = 0; r < m_nRows; ++r) AutoSizeRow(r);
}

void CExBaseGrid::AutoSize() {
  CClientDC dc(this);
  PrepareDC(&dc);
  std::fill(m_colWidths.begin(), m_colWidths.end(), 0u);
  std::fill(m_rowHeights.begin(), m_rowHeights.end(), 0u);
  for (int c = 0; c < m_nCols; ++c)
    for (int r = 0; r < m_nRows; ++r) {
      CSize e = GetCellExtent(r, c, &dc, EXGC_NORMAL);
      m_colWidths[static_cast<size_t>(c)] = std::max(m_colWidths[static_cast<size_t>(c)], static_cast<uint32_t>(std::max<LONG>(e.cx, 0)));
      m_rowHeights[static_cast<size_t>(r)] = std::max(m_rowHeights[static_cast<size_t>(r)], static_cast<uint32_t>(std::max<LONG>(e.cy, 0)));
    }
  ResetDCA(&dc);
  for (uint32_t& w : m_colWidths) w += static_cast<uint32_t>(2 * m_nMargin);
  for (uint32_t& h : m_rowHeights) h += static_cast<uint32_t>(2 * m_nMargin);
  ResetScrollBars();
  if (m_hWnd != nullptr) Invalidate();
}

void CExBaseGrid::ExpandToFit() {
  auto spread = [](std::vector<uint32_t>& sizes, long extra) {
    if (sizes.empty() || extra <= 0) return;
    long n = static_cast<long>(sizes.size()), each = extra / n, rest = extra % n;
    for (long i = 0; i < n; ++i) sizes[static_cast<size_t>(i)] += static_cast<uint32_t>(each + (i < rest ? 1 : 0));
  };
  long width = GetVirtualWidth(), height = GetVirtualHeight();
  if (width < m_rectClient.Width()) spread(m_colWidths, m_rectClient.Width() - width - 1);
  if (height < m_rectClient.Height()) spread(m_rowHeights, m_rectClient.Height() - height);
  if (m_hWnd != nullptr && IsWindowVisible()) Invalidate();
}
