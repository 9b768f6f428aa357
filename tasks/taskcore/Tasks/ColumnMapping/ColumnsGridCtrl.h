// The columns grid of the column mapping: one row per relation of a
// mapping's data (state, source, expression, and the destination column's
// name, domain, type, nullability, precision and scale), edited in place.
// Every change goes straight into the relation or the destination column
// the data handed out, clears the relation's cached status and is posted
// to the parent (27106; 27107 carries the focus row's relation).
//
// The row model (DescribeRow) and the value changes (ApplyCellValue) work
// on the data alone, without a window; the window builds cells only for
// the rows it paints.
#pragma once

#include <array>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/Tasks/ColumnMappingData.h"

class CColumnsGridCtrl;

// Posted to the grid's parent: the mapping changed; the focus row's
// relation (wParam, also when outside the relations) may have changed.
constexpr UINT WM_COLUMNMAPPING_CHANGED = 27106, WM_COLUMNRELATE_SELECTED = 27107;
// Bitmaps of the grid (magenta transparent): states invalid, warning,
// accepted warning; a relation without and with an expression.
constexpr UINT IDB_COLUMNRELATE_INVALID = 27114, IDB_COLUMNRELATE_WARNING = 27111,
               IDB_COLUMNRELATE_WARNING_ACCEPTED = 27112, IDB_EXPRESSION_NONE = 27100, IDB_EXPRESSION_SET = 27101;
// The grid's context menu (its first sub-menu) and its commands.
constexpr UINT IDR_COLUMNSGRID_MENU = 27105, ID_GET_INFO_FROM_SOURCE = 27115, ID_ADD_COLUMN = 27102,
               ID_DELETE_COLUMN = 27110;

// A value brought into a range by the range's kind: 0 as it is; 1 and 3
// clamped to low..high; 4 and 6 to low..high - 1; 2 wrapped into
// low..high; 5 wrapped into low..high - 1; any other kind 0.
long long BringIntoRange(const CRange<int>& range, long long value);
// A precision or scale text as the grid reads it: its first 10
// characters, leading white space and a sign allowed, up to the first
// non-digit; 0 without digits.
long long ReadGridNumber(const CString& text);

// State and expression cells: bitmaps that run the grid's prompt for their
// relation on a click or Space.
class CExBitmapCellState : public CExBitmapCellSmart {
 public:
  CExBitmapCellState(CBitmap* bitmap, CColumnsGridCtrl* grid, int relate);
  bool OnDefaultAction() override;
  int GetRelate() const { return m_nRelate; }

 private:
  CColumnsGridCtrl* m_pGrid;
  int m_nRelate;
};

class CExBitmapCellExpression : public CExBitmapCellSmart {
 public:
  CExBitmapCellExpression(CBitmap* bitmap, CColumnsGridCtrl* grid, int relate);
  bool OnDefaultAction() override;
  int GetRelate() const { return m_nRelate; }

 private:
  CColumnsGridCtrl* m_pGrid;
  int m_nRelate;
};

class CColumnsGridCtrl : public CExCellGrid {
 public:
  enum EColumn : int {
    colState, colSource, colExpression, colDestination, colDomain, colType, colNullable, colPrecision, colScale,
    colCount
  };

  // What one cell of a row shows. cdNone: the cell is left as it is.
  struct CCellDesc {
    enum EKind : int { cdNone, cdCenteredText, cdText, cdComboBox, cdCheck, cdState, cdExpression };
    EKind m_eKind = cdNone;
    CString m_strText;
    bool m_bReadOnly = true;
    const CExComboBoxItems* m_pItems = nullptr;  // the grid's own lists
    bool m_bChecked = false;
    UINT m_nBitmap = 0;
  };
  using CRowDesc = std::array<CCellDesc, colCount>;

  // A cell's new value: the chosen item's ID (columns 1, 4, 5), the text
  // (3, 7, 8) or the check box (6).
  struct CCellValue {
    UINT m_nID = CNameID::GetUndefinedID();
    CString m_strText;
    bool m_bChecked = false;
  };

  CColumnsGridCtrl() : CExCellGrid(1, 1, 1, 1) {}
  ~CColumnsGridCtrl() override = default;

  // Keeps the data (not owned), takes its relations and column arrays and
  // builds the choice lists; with a window, also the rows and the
  // selection. A missing piece: internal-error report, false.
  bool SetData(CColumnMappingData* data);
  // The window (100 x 100 at the origin, a bordered child with a tab stop),
  // its nine columns and header, the focus on the first relation.
  bool CreateCtrl(CWnd* parent, UINT id);
  // Clears the cached status of relations first..last - 1 (out-of-range
  // bounds widen to all) and invalidates their rows; (-1, -1) all.
  bool UpdateColumnRelates(int first = -1, int last = -1);

  int GetSelectedColumnRelate() const;
  bool SelectColumnRelate(int index);
  bool SelectLastColumnRelate();
  // Selects the first relation whose cached status is invalid.
  bool HilightError();

  // The nine cells of relation `index` with its cached status (computed
  // when not cached). A status outside 0-4: internal-error report, the
  // state cell left as it is.
  CRowDesc DescribeRow(int index);
  // Writes a change of column `column` of relation `index` into the data:
  // the relation or its destination column. Columns 3-8 only while
  // editable and with a destination column; any refusal is an internal
  // error and changes nothing. Answers whether the change was made; the
  // cached status is not touched here.
  bool ApplyCellValue(int index, int column, const CCellValue& value);
  // The prompt of a state cell: the warning dialog for a type warning,
  // else the status text.
  void OnStateAction(int index);
  // The expression editor over the relation's expression.
  void OnExpressionAction(int index);
  // The tooltip of a cell by its row and column (header row: empty).
  CString GetToolTipText(int row, int column);

  bool IsEditable() const { return m_bEditable; }
  const CExComboBoxItems& GetSourceChoices() const { return m_arrSource; }
  const CExComboBoxItems& GetTypeChoices() const { return m_arrType; }
  const CExComboBoxItems& GetDomainChoices() const { return m_arrDomain; }

  // The grid's shared bitmaps, loaded on first use and kept for the
  // library's life.
  static CBitmap* GetBitmap(UINT id);
  static CBitmap m_bmpStateInvalid, m_bmpStateWarning, m_bmpStateWarningAccepted, m_bmpExpressionNone,
      m_bmpExpressionSet;

  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  CString GetToolTipFromPoint(const CPoint& point) override;
  void OnCellValueChanged(const CExCellIndices& cell) override;

 protected:
  bool HasData() const { return m_pData != nullptr && m_pRelates != nullptr && m_pSource != nullptr && m_pDest != nullptr; }
  CColumnInfo* GetDestColumn(int index);
  void FillRows(int first, int last);
  void PlaceCell(int row, int column, const CCellDesc& desc);
  void NotifySelection();
  void NotifyChanged();
  int DestColumnCount() const;

  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  UINT OnGetDlgCode();
  void OnContextMenu(CWnd* wnd, CPoint point);

  CColumnMappingData* m_pData = nullptr;
  CColumnRelateArray* m_pRelates = nullptr;
  CColumnArrayWAlias* m_pSource = nullptr;
  CColumnArray* m_pDest = nullptr;
  bool m_bEditable = false;
  CExComboBoxItems m_arrSource;
  CExComboBoxItems m_arrType;
  CExComboBoxItems m_arrDomain;
  DECLARE_MESSAGE_MAP()
};
