// The grids' value types and cell objects: a cell position, a rectangle of
// cells, the drawing hint, the polymorphic cell with its text, combo-box,
// bitmap, smart bitmap and check kinds, and the containers that own cells
// (one row, the table). A cell stored in an array or matrix belongs to it.
#pragma once

#include "mfc/standard/st_classes.h"
#include "platform/win/dc.h"
#include "platform/win/wnd.h"

// Drawing flags the grid passes to its cells.
constexpr UINT EXGC_SELECTED = 0x01, EXGC_FIXEDCORNER = 0x02, EXGC_COLUMNHEADER = 0x04, EXGC_ROWHEADER = 0x08,
               EXGC_NORMAL = 0x10, EXGC_PRINTING = 0x20;

// Messages a cell sends its owner: wParam the cell's address, lParam 0.
constexpr UINT EXGM_INVALIDATECELL = WM_APP + 0xED, EXGM_CELLCHANGED = WM_APP + 0xEE;

constexpr int EXCELL_TEXT = 2, EXCELL_BITMAP = 4, EXCELL_CHECK = 6, EXCELL_COMBOBOX = 8;

class CExCellIndices {
 public:
  CExCellIndices() = default;
  CExCellIndices(int row, int col) : m_nRow(row), m_nCol(col) {}
  int IsValid() const { return m_nRow != -1 && m_nCol != -1; }
  bool operator==(const CExCellIndices& o) const { return m_nRow == o.m_nRow && m_nCol == o.m_nCol; }
  bool operator!=(const CExCellIndices& o) const { return !(*this == o); }
  int IsDownRightOf(const CExCellIndices& o) const { return m_nRow >= o.m_nRow && m_nCol >= o.m_nCol; }
  int IsDownLeftOf(const CExCellIndices& o) const { return m_nRow >= o.m_nRow && m_nCol <= o.m_nCol; }
  int IsUpRightOf(const CExCellIndices& o) const { return m_nRow <= o.m_nRow && m_nCol >= o.m_nCol; }
  int IsUpLeftOf(const CExCellIndices& o) const { return m_nRow <= o.m_nRow && m_nCol <= o.m_nCol; }

  int m_nRow = -1;
  int m_nCol = -1;
};

class CExCellRange {
 public:
  CExCellRange() = default;
  CExCellRange(int minRow, int minCol, int maxRow, int maxCol)
      : m_nMinRow(minRow), m_nMinCol(minCol), m_nMaxRow(maxRow), m_nMaxCol(maxCol) {}
  CExCellRange(CExCellIndices topLeft, CExCellIndices bottomRight) { Set(topLeft, bottomRight); }

  void Set(CExCellIndices topLeft, CExCellIndices bottomRight) {
    m_nMinRow = topLeft.m_nRow, m_nMinCol = topLeft.m_nCol;
    m_nMaxRow = bottomRight.m_nRow, m_nMaxCol = bottomRight.m_nCol;
  }
  // The maximums are r2 and c2 as given; the minimums never exceed them.
  void Set(int r1, int c1, int r2, int c2);
  int GetMinRow() const { return m_nMinRow; }
  int GetMinCol() const { return m_nMinCol; }
  int GetMaxRow() const { return m_nMaxRow; }
  int GetMaxCol() const { return m_nMaxCol; }
  void SetMinRow(int v) { m_nMinRow = v; }
  void SetMinCol(int v) { m_nMinCol = v; }
  void SetMaxRow(int v) { m_nMaxRow = v; }
  void SetMaxCol(int v) { m_nMaxCol = v; }
  int IsValid() const;
  int InRange(int row, int col) const {
    return row >= m_nMinRow && row <= m_nMaxRow && col >= m_nMinCol && col <= m_nMaxCol;
  }
  int InRange(const CExCellIndices& c) const { return InRange(c.m_nRow, c.m_nCol); }
  int IsSingleCell() const;
  CExCellIndices GetTopLeft() const { return CExCellIndices(m_nMinRow, m_nMinCol); }
  CExCellIndices GetBottomRight() const { return CExCellIndices(m_nMaxRow, m_nMaxCol); }
  // Not checked for validity.
  CExCellRange Intersect(const CExCellRange& o) const;
  CExCellRange Union(const CExCellRange& o) const;
  void NormalizeRange();
  bool operator==(const CExCellRange& o) const {
    return m_nMinRow == o.m_nMinRow && m_nMinCol == o.m_nMinCol && m_nMaxRow == o.m_nMaxRow && m_nMaxCol == o.m_nMaxCol;
  }
  bool operator!=(const CExCellRange& o) const { return !(*this == o); }

 private:
  int m_nMinRow = -1;
  int m_nMinCol = -1;
  int m_nMaxRow = -1;
  int m_nMaxCol = -1;
};

// The text colour selected into the DC when the grid draws; a null hint
// means the colour is unknown (printing).
struct CExHintInfo {
  COLORREF m_clrText = 0;
  DWORD m_dwReserved = 0;
};

class CExCell {
 public:
  explicit CExCell(int type = -1) : m_nType(type) {}
  virtual void DrawUnconstrained(CDC*, int, int, UINT, CExHintInfo*) {}
  virtual void DrawConstrained(CDC*, int, int, int, int, UINT, CExHintInfo*) {}
  virtual CSize GetExtent(CDC*, UINT) { return CSize(0, 0); }
  virtual int GetCellType() { return m_nType; }
  // True when the cell consumed the activation.
  virtual bool OnDefaultAction() { return false; }
  virtual void OnLButtonClick() {}
  virtual void OnRButtonClick() {}
  virtual void OnLButtonDblClick() {}
  virtual void OnRButtonDblClick() {}
  virtual ~CExCell() = default;

  void SetOwner(CWnd* owner) { m_pOwner = owner; }
  CWnd* GetOwner() const { return m_pOwner; }
  virtual void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
  bool IsReadOnly() const { return m_bReadOnly; }
  // Tells the owner window the cell's look changed; false without one.
  bool Invalidate();

 protected:
  CExCell(const CExCell&) = default;
  CExCell& operator=(const CExCell&) = default;

  int m_nType;
  CWnd* m_pOwner = nullptr;
  bool m_bReadOnly = true;
};

enum ETXTAlignment : int { ETXT_LEFT = 1, ETXT_CENTER = 2, ETXT_RIGHT = 3 };

class CExTextCell : public CExCell {
 public:
  explicit CExTextCell(const char* text = nullptr, ETXTAlignment align = ETXT_LEFT, COLORREF textColour = CLR_NONE,
                       bool readOnly = true);
  CExTextCell(const CExTextCell& o) = default;
  CExTextCell& operator=(const CExTextCell& o) = default;

  void DrawUnconstrained(CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) override;
  void DrawConstrained(CDC* dc, int x, int y, int cx, int cy, UINT flags, CExHintInfo* hint) override;
  // The widest line by the sum of the line heights (one line for no text).
  CSize GetExtent(CDC* dc, UINT flags) override;

  const char* GetText() const { return m_strText.c_str(); }
  void SetText(const char* text) { m_strText = text != nullptr ? text : ""; }
  ETXTAlignment GetTXTAlignment() const { return m_eAlign; }
  BOOL SetTXTAlignment(ETXTAlignment a) { m_eAlign = a; return TRUE; }
  COLORREF GetTXTColor() const { return m_clrText; }
  BOOL SetTXTColor(COLORREF c) { m_clrText = c; return TRUE; }
  COLORREF GetSelectedTXTColor() const { return m_clrSelText; }
  BOOL SetSelectedTXTColor(COLORREF c) { m_clrSelText = c; return TRUE; }

 protected:
  CExTextCell(int type, const char* text, ETXTAlignment align, COLORREF textColour, bool readOnly);

  std::string m_strText;
  ETXTAlignment m_eAlign;
  COLORREF m_clrText;
  COLORREF m_clrSelText = CLR_NONE;
};

class CExComboBoxItems : public CNameIDSafeArray {
 public:
  CExComboBoxItems() = default;
};

class CExComboBoxCell : public CExTextCell {
 public:
  explicit CExComboBoxCell(ETXTAlignment align = ETXT_LEFT, COLORREF textColour = CLR_NONE, bool readOnly = true);
  CExComboBoxCell(const CExComboBoxCell&) = default;
  CExComboBoxCell& operator=(const CExComboBoxCell&) = default;

  // The list is not owned: the caller keeps it alive while the cell uses it.
  bool SetData(const CString& text, const CExComboBoxItems& items, DWORD comboStyle);
  // The current item: the first item named so (case-sensitive), else ID -1.
  void SetText(const CString& text);
  const CNameID* GetCurrentItem() const { return &m_current; }
  const CExComboBoxItems* GetItems() const { return m_pItems; }
  DWORD GetComboStyle() const { return m_dwComboStyle; }

 private:
  const CExComboBoxItems* m_pItems = nullptr;
  CNameID m_current;
  DWORD m_dwComboStyle = 0;
};

enum EBMPAlignment : int {
  EBMP_STRETCH = 1,
  EBMP_LEFT = 2,
  EBMP_CENTER = 3,
  EBMP_RIGHT = 4,
  EBMP_LEFTCLIP = 5,
  EBMP_CENTERCLIP = 6,
  EBMP_RIGHTCLIP = 7
};

class CExBitmapCell : public CExCell {
 public:
  // Loads the resource into a bitmap of its own.
  CExBitmapCell(UINT resourceID, EBMPAlignment align, COLORREF transparent);
  // Shows the caller's bitmap (not owned).
  CExBitmapCell(CBitmap* bitmap, EBMPAlignment align, COLORREF transparent);
  // The copy shows the same bitmap and does not own it.
  CExBitmapCell(const CExBitmapCell& o);
  CExBitmapCell& operator=(const CExBitmapCell& o);
  ~CExBitmapCell() override;

  void DrawUnconstrained(CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) override;
  void DrawConstrained(CDC* dc, int x, int y, int cx, int cy, UINT flags, CExHintInfo* hint) override;
  CSize GetExtent(CDC* dc, UINT flags) override;

  // Reloads into the cell's own bitmap; a cell showing a bitmap it does not
  // own takes a new one of its own instead (the caller's stays untouched).
  BOOL SetBitmap(UINT resourceID, COLORREF transparent);
  BOOL SetBitmap(CBitmap* bitmap, COLORREF transparent);
  CBitmap* GetBitmap() const { return m_pBitmap; }
  COLORREF GetTransparentColor() const { return m_clrTransparent; }
  EBMPAlignment GetBMPAlignment() const { return m_eAlign; }
  BOOL SetBMPAlignment(EBMPAlignment a) { m_eAlign = a; return TRUE; }

 protected:
  CExBitmapCell(int type, CBitmap* bitmap, EBMPAlignment align, COLORREF transparent);
  void DrawBitmap(CDC* dc, int x, int y, int cx, int cy);
  void DrawTranspBitmap(CDC* dc, const CRect& place, const CRect& source);
  void RecordSize();
  void DropOwned();

  CBitmap* m_pBitmap = nullptr;
  bool m_bOwnsBitmap = false;
  EBMPAlignment m_eAlign;
  COLORREF m_clrTransparent;
};

class CExBitmapCellSmart : public CExBitmapCell {
 public:
  CExBitmapCellSmart(UINT resourceID, EBMPAlignment align, COLORREF transparent)
      : CExBitmapCell(resourceID, align, transparent) {}
  CExBitmapCellSmart(CBitmap* bitmap, EBMPAlignment align, COLORREF transparent)
      : CExBitmapCell(bitmap, align, transparent) {}
  CExBitmapCellSmart(const CExBitmapCellSmart&) = default;
  CExBitmapCellSmart& operator=(const CExBitmapCellSmart&) = default;

  // A selected cell first gets the selection fill (SmartSelectionColour).
  void DrawUnconstrained(CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) override;
  void DrawConstrained(CDC* dc, int x, int y, int cx, int cy, UINT flags, CExHintInfo* hint) override;
  // 60 % of the way from the highlight to the highlighted text, per channel.
  static COLORREF SmartSelectionColour();

 protected:
  CExBitmapCellSmart(int type, CBitmap* bitmap, EBMPAlignment align, COLORREF transparent)
      : CExBitmapCell(type, bitmap, align, transparent) {}
};

class CExCheckCell : public CExBitmapCellSmart {
 public:
  enum TState : int { CHECK_OFF = 0, CHECK_ON = 1, CHECK_INDETERMINATE = 2 };
  explicit CExCheckCell(TState state);

  TState GetState() const { return m_eState; }
  // False for an unknown state (stored, glyph unchanged).
  bool SetState(TState state, bool invalidate);
  void SetReadOnly(bool readOnly) override;
  // Editable: unchecked and indeterminate become checked, checked
  // unchecked; EXGM_CELLCHANGED goes to the owner.
  bool OnDefaultAction() override;

  static CBitmap m_bitmapCheck;
  static CBitmap m_bitmapUncheck;
  static CBitmap m_bitmapCheckI;
  static CBitmap m_bitmapCheckDisabled;
  static CBitmap m_bitmapUncheckDisabled;

 protected:
  static bool CreateDisabledBitmap(CDC* dc, CBitmap* source, CBitmap* target);

 private:
  TState m_eState = CHECK_OFF;
};

constexpr COLORREF EX_CHECK_TRANSPARENT = RGB(255, 0, 255);
constexpr UINT IDB_EXCHECK = 27400, IDB_EXUNCHECK = 27402, IDB_EXCHECK_DISABLED = 27404,
               IDB_EXUNCHECK_DISABLED = 27405, IDB_EXCHECK_INDETERMINATE = 27406;

// One row of cells and its item data. Bad indices throw CInvalidArgException.
class CExCellArray {
 public:
  explicit CExCellArray(int n = 0);
  ~CExCellArray();
  CExCellArray(const CExCellArray&) = delete;
  CExCellArray& operator=(const CExCellArray&) = delete;

  int GetSize() const { return static_cast<int>(m_cells.size()); }
  CExCell* GetCell(int i) const { return m_cells[Check(i)]; }
  void SetCell(int i, CExCell* cell);
  void ReplaceAt(int i, CExCell* cell) { SetCell(i, cell); }
  // Before i (i may be the size: appends).
  void InsertAt(int i, CExCell* cell);
  void DeleteAt(int i);
  void Add(CExCell* cell) { m_cells.push_back(cell); }
  void SwapCells(int a, int b);
  BOOL SetItemData(DWORD data) { m_dwItemData = data; return TRUE; }
  DWORD GetItemData() const { return m_dwItemData; }

 private:
  size_t Check(int i) const;
  std::vector<CExCell*> m_cells;
  DWORD m_dwItemData = 0;
};

// The table: rows of cells, per-column item data. Setters answer 0 for a bad
// index (a cell stored outside is deleted); the item-data accessors throw.
class CExCellMatrix {
 public:
  CExCellMatrix(int rows, int cols);
  ~CExCellMatrix();
  CExCellMatrix(const CExCellMatrix&) = delete;
  CExCellMatrix& operator=(const CExCellMatrix&) = delete;

  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  int GetColCount() const { return m_nCols; }
  CExCell* GetCell(int row, int col) const;
  int SetCell(int row, int col, CExCell* cell);
  void AddRow();
  void AddColumn();
  int InsertRowAt(int row);
  int InsertColumnAt(int col);
  int DeleteRow(int row);
  int DeleteColumn(int col);
  int SetRowCount(int n);
  int SetColCount(int n);
  int SwapRows(int a, int b);
  int SwapColumns(int a, int b);
  int SetRowItemData(int row, DWORD data);
  int SetColItemData(int col, DWORD data);
  DWORD GetRowItemData(int row) const;
  DWORD GetColItemData(int col) const;

 private:
  bool GoodRow(int r) const { return r >= 0 && r < GetRowCount(); }
  bool GoodCol(int c) const { return c >= 0 && c < m_nCols; }
  std::vector<CExCellArray*> m_rows;
  std::vector<DWORD> m_colData;
  int m_nCols = 0;
};
