/*
 * Shows a column mapping as a grid, one row per relation under a title row, and writes edits back
 * into the relations and destination columns. SetData must succeed before CreateCtrl, because the
 * row count and the combo lists come from the data. Cells are throwaway views: OnPaint has
 * DescribeRow turn each visible relation into cell descriptions and PlaceCell build cells from
 * them. An edit travels the other way, from OnCellValueChanged through ApplyCellValue into the
 * data, then UpdateColumnRelates refreshes the cached statuses and invalidates the rows. The
 * parent window learns of selections and changes through posted messages.
 */
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnsGridCtrl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <vector>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnExpressionData.h"
#include "tasks/taskcore/Tasks/ColumnMapping/ExpressionFunctionHelp.h"
#include "tasks/taskcore/Tasks/ColumnMapping/WarningConfirmationDlg.h"

namespace {

constexpr char kColumnsGridCtrlUnit[] = "Tasks/ColumnMapping/ColumnsGridCtrl";
constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr DWORD kComboStyle = 3;

// The key names after the tab are label text only; these entries bind no keys.
const AfxMenuItemTemplate kMenuItems[] = {
    {AFX_MENU_ITEM, "Get info from source", ID_GET_INFO_FROM_SOURCE, nullptr, 0},
    {AFX_MENU_SEPARATOR, nullptr, 0, nullptr, 0},
    {AFX_MENU_ITEM, "Add Column\tIns", ID_ADD_COLUMN, nullptr, 0},
    {AFX_MENU_ITEM, "Delete Column\tDel", ID_DELETE_COLUMN, nullptr, 0},
};
const AfxMenuItemTemplate kMenuBar[] = {
    {AFX_MENU_POPUP, "Columns", 0, kMenuItems, static_cast<int>(std::size(kMenuItems))},
};
const AfxMenuTemplate kMenu = {kMenuBar, 1};
// Ties the menu table to IDR_COLUMNSGRID_MENU, the ID under which OnContextMenu loads it.
const AfxResource kMenuRes(GetTaskcoreInstance(), RT_MENU, IDR_COLUMNSGRID_MENU, &kMenu);

// Indexed by the col... constants, as is kWidths, so a new column needs its entry at the same
// position in both.
const char* const kTitles[CColumnsGridCtrl::colCount] = {"State", "Source", "Expression", "Destination", "Domain",
                                                         "Type", "Nullable", "Precision", "Scale"};
// 0 for the columns fitted to their contents.
constexpr int kWidths[CColumnsGridCtrl::colCount] = {0, 120, 55, 120, 190, 90, 0, 0, 0};

// Ends the wait cursor on every path out.
class ColumnsGridCtrlWaitCursor {
 public:
  // A wnd without a window is stored as null, which turns both the constructor and the destructor
  // into no-ops. UpdateColumnRelates can therefore run before the grid is created.
  explicit ColumnsGridCtrlWaitCursor(CWnd* wnd) : m_wnd(wnd->GetSafeHwnd() != nullptr ? wnd : nullptr) {
    if (m_wnd != nullptr) m_wnd->BeginWaitCursor();
  }
  ~ColumnsGridCtrlWaitCursor() {
    if (m_wnd != nullptr) m_wnd->EndWaitCursor();
  }
  ColumnsGridCtrlWaitCursor(const ColumnsGridCtrlWaitCursor&) = delete;
  ColumnsGridCtrlWaitCursor& operator=(const ColumnsGridCtrlWaitCursor&) = delete;

 private:
  CWnd* m_wnd;
};

void SortAfter(CExComboBoxItems& items, int first) {
  std::vector<CNameID> v;
  for (INT_PTR i = first; i < items.GetSize(); ++i) v.push_back(items[i]);
  std::stable_sort(v.begin(), v.end(),
                   [](const CNameID& a, const CNameID& b) { return a.GetName().CompareNoCase(b.GetName()) < 0; });
  for (size_t i = 0; i < v.size(); ++i) items[first + static_cast<INT_PTR>(i)] = v[i];
}

// Saturates instead of truncating: 3,000,000,000 becomes INT_MAX, not a negative number.
int ToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

// Fits value into the range by its kind: 0 leaves it alone, 1 and 3 clamp to lo..hi, 4 and 6 clamp
// to lo..hi-1, 2 and 5 wrap around. With lo 1 and hi 10, a value of 12 gives 10 for kind 1, 9 for
// kind 4, 2 for kind 2 (period 10) and 3 for kind 5 (period 9). An unknown kind gives 0.
long long BringIntoRange(const CRange<int>& range, long long value) {
  const long long lo = range.m_low, hi = range.m_high;
  auto wrap = [&](long long period) {
    if (period <= 0) return lo;
    // The remainder takes the sign of the dividend in C++, so values below lo need the extra
    // period. For kind 2 over 1..10, value 0 has offset -1, which becomes 9 and yields 10.
    long long offset = (value - lo) % period;
    if (offset < 0) offset += period;
    return lo + offset;
  };
  switch (range.m_nKind) {
    case 0: return value;
    case 1:
    // Taking the maximum last means lo wins when the bounds are crossed; the half-open case below
    // likewise returns lo for an empty range.
    case 3: return std::max(lo, std::min(value, hi));
    case 2: return wrap(hi - lo + 1);
    case 4:
    case 6: return std::max(lo, std::min(value, hi - 1));
    case 5: return wrap(hi - lo);
    default: return 0;
  }
}

// Reads a leading decimal number in the manner of atoi: blanks, one optional sign, then digits up
// to the first other character. " -12abc" gives -12, and text without digits gives 0.
long long ReadGridNumber(const CString& text) {
  // Ten characters bound the value to at most 9,999,999,999, so the sum below cannot overflow long
  // long. "12345678901" reads as 1234567890.
  const std::string s = text.Left(10).str();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
  return negative ? -v : v;
}

// --- the cells ---------------------------------------------------------------------

CExBitmapCellState::CExBitmapCellState(CBitmap* bitmap, CColumnsGridCtrl* grid, int relate)
    : CExBitmapCellSmart(bitmap, EBMP_CENTER, kTransparent), m_pGrid(grid), m_nRelate(relate) {
  SetReadOnly(false);
}

// The prompt may repaint the grid, which replaces this cell: nothing of it
// is read after the call.
bool CExBitmapCellState::OnDefaultAction() {
  CColumnsGridCtrl* grid = m_pGrid;
  const int relate = m_nRelate;
  grid->OnStateAction(relate);
  return true;
}

// The relate argument is the relation's index, not the grid row; PlaceCell subtracts the title row
// before passing it.
CExBitmapCellExpression::CExBitmapCellExpression(CBitmap* bitmap, CColumnsGridCtrl* grid, int relate)
    : CExBitmapCellSmart(bitmap, EBMP_CENTER, kTransparent), m_pGrid(grid), m_nRelate(relate) {
  SetReadOnly(false);
}

// Copies the members to locals first, as the state cell does, because the expression dialog can
// let the grid repaint and replace this cell.
bool CExBitmapCellExpression::OnDefaultAction() {
  CColumnsGridCtrl* grid = m_pGrid;
  const int relate = m_nRelate;
  grid->OnExpressionAction(relate);
  return true;
}

// --- data ----------------------------------------------------------------------------

CBitmap* CColumnsGridCtrl::GetBitmap(UINT id) {
  CBitmap* bitmap = nullptr;
  switch (id) {
    case IDB_COLUMNRELATE_INVALID: bitmap = &m_bmpStateInvalid; break;
    case IDB_COLUMNRELATE_WARNING: bitmap = &m_bmpStateWarning; break;
    case IDB_COLUMNRELATE_WARNING_ACCEPTED: bitmap = &m_bmpStateWarningAccepted; break;
    case IDB_EXPRESSION_NONE: bitmap = &m_bmpExpressionNone; break;
    case IDB_EXPRESSION_SET: bitmap = &m_bmpExpressionSet; break;
    default: ST_INTERNAL_ERROR(kColumnsGridCtrlUnit); return nullptr;
  }
  if (bitmap->GetSafeHandle() == nullptr) bitmap->LoadBitmap(GetTaskcoreInstance(), id);
  return bitmap;
}

// Can be called before the window exists, when it only builds the lists, or again later, when it
// also resizes and re-checks the rows. The data is not copied; the grid keeps pointers into it, so
// the data has to outlive their use.
bool CColumnsGridCtrl::SetData(CColumnMappingData* data) {
  m_pData = data;
  // Cleared first so that pointers into a previous data object do not survive when the new one is
  // null or lacks a table.
  m_pRelates = nullptr, m_pSource = nullptr, m_pDest = nullptr;
  if (data != nullptr) {
    m_pRelates = data->GetColumnRelates();
    if (CTableFullInfoWAlias* source = data->GetTableSFullInfo()) m_pSource = &source->m_arrColumns;
    if (CTableFullInfo* dest = data->GetTableDFullInfo()) m_pDest = &dest->m_arrColumns;
  }
  if (!HasData()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  // Destination columns can be edited only while their table is still to be created; for an
  // existing table just the source and the expression can change.
  m_bEditable = !data->IsDestTableExist();

  m_arrSource.RemoveAll();
  // Entry 0 is what DescribeRow shows for a relation without a source. The entries after it carry
  // the source column's index as ID, which ApplyCellValue stores directly as m_nSource, so this
  // list must keep the order of the source columns and is not sorted.
  m_arrSource.Add(CNameID(CNameID::GetUndefinedID(), StringFormat("<%s>", "ignore")));
  for (INT_PTR i = 0; i < m_pSource->GetSize(); ++i)
    m_arrSource.Add(CNameID(static_cast<UINT>(i), (*m_pSource)[i].GetNameForSQL()));

  m_arrDomain.RemoveAll();
  if (CDomains* domains = data->GetDomains()) {
    m_arrDomain.Add(CNameID(CNameID::GetUndefinedID(), "<none>"));
    for (const auto& [key, domain] : domains->Items()) {
      // System domains are not offered in the list. The ID of each remaining entry is its key, by
      // which ApplyCellValue finds the domain again.
      if (domain.m_Link.IsSystemDomain()) continue;
      m_arrDomain.Add(CNameID(key, domain.m_Link.GetName().IsEmpty() ? CString() : domain.m_Link.GetFullName()));
    }
    if (m_arrDomain.GetSize() >= 2) SortAfter(m_arrDomain, 1);
  }

  m_arrType.RemoveAll();
  if (CTypeInfos* types = data->GetTypeInfos()) {
    for (const auto& [key, type] : types->Items()) m_arrType.Add(CNameID(key, type.m_strTypeName));
    if (m_arrType.GetSize() >= 2) SortAfter(m_arrType, 0);
  }

  if (GetSafeHwnd() != nullptr) {
    const int relates = static_cast<int>(m_pRelates->GetSize());
    SetRowCount(GetFixedRowCount() + relates);
    UpdateColumnRelates(-1, -1);
    // The current row may have lost its relation when the new data has fewer. With 3 relations and
    // the current cell on row 5, the last one (index 2) is selected; from the title row it is the
    // first one.
    if (GetSelectedColumnRelate() == -1)
      SelectColumnRelate(m_currentCell.m_nRow < GetFixedRowCount() && relates > 0 ? 0 : relates - 1);
    NotifySelection();
  }
  return true;
}

// Creates the window with a nominal size, leaving the real placement to the caller. Fails with an
// internal-error report when no data is set.
bool CColumnsGridCtrl::CreateCtrl(CWnd* parent, UINT id) {
  if (!HasData()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  RegisterClass();
  if (!Create(CRect(0, 0, 100, 100), parent, id, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP)) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  SetColCount(colCount);
  SetFixedRowCount(1);
  SetFixedColCount(0);
  // One title row plus one row per relation; this matches the fixed row count set above, which the
  // index conversions subtract.
  SetRowCount(1 + static_cast<int>(m_pRelates->GetSize()));
  SetDrawMethod(1, FALSE);
  SetDrawLines(1, FALSE);
  SetListMode(TRUE, FALSE);
  SetShowFocusedCell(TRUE);
  for (int c = 0; c < colCount; ++c) SetCenteredText(0, c, kTitles[c], FALSE);
  UpdateColumnRelates(-1, -1);
  for (int c = 0; c < colCount; ++c) {
    // Only the title cells have been put in by this method; the relation rows get theirs from
    // OnPaint.
    if (kWidths[c] == 0) AutoSizeCol(c);
    else SetColWidth(c, kWidths[c]);
  }
  SetCurrentCell(GetFixedRowCount(), 0);
  NotifySelection();
  return true;
}

// Recomputes the cached status of relations first up to but not including last. An unusable bound
// widens the range instead of failing: with 5 relations, (2, 3) checks relation 2, (3, 9) checks 3
// and 4, and (-1, -1) checks all.
bool CColumnsGridCtrl::UpdateColumnRelates(int first, int last) {
  if (!HasData()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  ColumnsGridCtrlWaitCursor wait(this);
  const int n = static_cast<int>(m_pRelates->GetSize());
  if (first < 0 || first >= n) first = 0;
  if (last < first + 1 || last > n) last = n;
  for (int i = first; i < last; ++i) m_pData->UpdateColumnRelateStatus(i);
  // Invalidating is what brings new values on screen, since OnPaint rebuilds the cells of the
  // visible rows.
  if (GetSafeHwnd() != nullptr && last > first)
    InvalidateCellRect(CExCellRange(first + GetFixedRowCount(), 0, last - 1 + GetFixedRowCount(), colCount - 1),
                       FALSE);
  return true;
}

int CColumnsGridCtrl::DestColumnCount() const { return m_pDest != nullptr ? static_cast<int>(m_pDest->GetSize()) : 0; }

// Null when the relation has no destination or its index lies outside the destination columns. The
// index itself is not checked here, so callers test HasData and the range first. The pointer leads
// into the data's array, and writing through it changes the mapping.
CColumnInfo* CColumnsGridCtrl::GetDestColumn(int index) {
  const int d = m_pRelates->ElementAt(index).m_nDestination;
  return d >= 0 && d < DestColumnCount() ? &m_pDest->ElementAt(d) : nullptr;
}

// --- the row model -----------------------------------------------------------------------

CColumnsGridCtrl::CRowDesc CColumnsGridCtrl::DescribeRow(int index) {
  CRowDesc row;
  if (!HasData() || index < 0 || index >= m_pRelates->GetSize()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return row;
  }
  const CColumnRelate& relate = m_pRelates->ElementAt(index);
  const bool hasSource = relate.m_nSource >= 0 && relate.m_nSource < m_pSource->GetSize();
  const CString sourceText = hasSource ? (*m_pSource)[relate.m_nSource].GetNameForSQL() : m_arrSource[0].GetName();
  const CColumnInfo* dest = GetDestColumn(index);

  CColumnMappingData::EColumnRelateStatus status = CColumnMappingData::crsNotComputed;
  // Reads the status cached by UpdateColumnRelates instead of computing it during painting, so
  // whoever changes a relation has to refresh it first. A status not yet computed shows as an
  // empty cell.
  m_pData->GetColumnRelateStatusCached(index, &status, nullptr);
  CCellDesc& state = row[colState];
  switch (status) {
    case CColumnMappingData::crsNotComputed: state.m_eKind = CCellDesc::cdCenteredText; break;
    case CColumnMappingData::crsValid:
      state.m_eKind = CCellDesc::cdCenteredText;
      state.m_strText = "OK";
      break;
    case CColumnMappingData::crsInvalid: state.m_eKind = CCellDesc::cdState, state.m_nBitmap = IDB_COLUMNRELATE_INVALID; break;
    case CColumnMappingData::crsWarning: state.m_eKind = CCellDesc::cdState, state.m_nBitmap = IDB_COLUMNRELATE_WARNING; break;
    case CColumnMappingData::crsWarningAccepted:
      state.m_eKind = CCellDesc::cdState, state.m_nBitmap = IDB_COLUMNRELATE_WARNING_ACCEPTED;
      break;
    default: ST_INTERNAL_ERROR(kColumnsGridCtrlUnit); break;
  }

  row[colSource] = {CCellDesc::cdComboBox, sourceText, false, &m_arrSource};
  row[colExpression].m_eKind = CCellDesc::cdExpression;
  row[colExpression].m_nBitmap = relate.IsExpressionExist() ? IDB_EXPRESSION_SET : IDB_EXPRESSION_NONE;
  row[colDestination] = {CCellDesc::cdText, dest != nullptr ? dest->m_strName : CString("not defined"), !m_bEditable};
  // Without a destination column there is nothing to describe further, and the code below
  // dereferences dest.
  if (dest == nullptr) return row;

  const CTypeInfos* types = m_pData->GetTypeInfos();
  const CTypeInfo* type = types != nullptr ? types->GetTypeInfoFromSQLType(dest->m_nSQLType) : nullptr;
  const CString typeText = type != nullptr ? type->m_strTypeName : StringFormat("<%s>", "unsupported");
  const CString domainText = dest->m_DomainLink.GetName().IsEmpty() ? CString() : dest->m_DomainLink.GetFullName();
  const bool supported = types != nullptr && types->IsTypeSupport(dest->m_nSQLType);
  // Precision and scale are editable only for a new table, a supported type and a column without a
  // domain, because a domain dictates them. A domain column in a new table therefore has its type,
  // precision and scale locked, while name, domain and nullability stay open.
  const bool free = m_bEditable && !dest->IsDomain() && supported;
  const bool precision = CTypeInfo::IsNeedSetupPrecision(dest->m_nSQLType);
  const bool scale = CTypeInfo::IsNeedSetupScale(dest->m_nSQLType);
  row[colDomain] = {CCellDesc::cdComboBox, domainText, !m_bEditable, &m_arrDomain};
  row[colType] = {CCellDesc::cdComboBox, typeText, !m_bEditable || dest->IsDomain(), &m_arrType};
  row[colNullable] = {CCellDesc::cdCheck, CString(), !m_bEditable, nullptr, dest->IsNullable()};
  // A type that takes no precision gets a blank, locked cell even if the column holds a number;
  // scale works the same way.
  row[colPrecision] = {CCellDesc::cdText, precision ? dest->GetStrPrecision() : CString(), !(free && precision)};
  row[colScale] = {CCellDesc::cdText, scale ? dest->GetStrScale() : CString(), !(free && scale)};
  return row;
}

// --- changes -------------------------------------------------------------------------------

bool CColumnsGridCtrl::ApplyCellValue(int index, int column, const CCellValue& value) {
  if (!HasData() || index < 0 || index >= m_pRelates->GetSize()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  CColumnRelate& relate = m_pRelates->ElementAt(index);
  // Handled before the m_bEditable test because it changes the relation, not the table, so it is
  // allowed for an existing destination too.
  if (column == colSource) {
    relate.m_nSource = static_cast<int>(value.m_nID);
    return true;
  }
  // Expressions are set through OnExpressionAction, so a cell edit has nothing to apply here.
  if (column == colExpression) return false;
  if (column < colDestination || column >= colCount) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  CColumnInfo* dest = GetDestColumn(index);
  if (!m_bEditable || dest == nullptr) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  // Kept for the type comparison at the end. Name and nullability return before it and so leave an
  // accepted warning as it was.
  const CColumnInfo before = *dest;
  CTypeInfos* types = m_pData->GetTypeInfos();
  switch (column) {
    case colDestination: dest->m_strName = CString(value.m_strText).Trim(); return true;
    case colNullable: dest->m_nNullable = value.m_bChecked ? 1 : 0; return true;
    case colDomain: {
      if (value.m_nID == CNameID::GetUndefinedID()) {
        // Only the link's name is cleared: the column keeps the type, precision and scale that the
        // domain gave it as a starting point for further edits.
        dest->m_DomainLink.SetName(CString());
        break;
      }
      CDomains* domains = m_pData->GetDomains();
      const CDomain* domain = domains != nullptr ? domains->Find(CDomainKey(value.m_nID)) : nullptr;
      if (domain == nullptr) {
        ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
        return false;
      }
      // A domain brings its whole type along, so link, type, precision and scale have to change
      // together.
      dest->m_DomainLink = domain->m_Link;
      dest->m_nSQLType = domain->m_nSQLType;
      dest->m_nPrecision = domain->m_nPrecision;
      dest->m_nScale = domain->m_nScale;
      break;
    }
    case colType: {
      if (value.m_nID == CNameID::GetUndefinedID()) break;
      const CTypeInfo* type = types != nullptr ? types->Find(CTypeInfoKey(value.m_nID)) : nullptr;
      if (type == nullptr) {
        ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
        return false;
      }
      // A column built from the type supplies the default precision and scale, used when the
      // relation has no source column or the type takes no such value.
      const CColumnInfo made(*type);
      dest->m_nSQLType = type->m_nDataType;
      dest->m_nPrecision = made.m_nPrecision;
      dest->m_nScale = made.m_nScale;
      if (relate.m_nSource >= 0 && relate.m_nSource < m_pSource->GetSize()) {
        const CColumnInfoWAlias& source = (*m_pSource)[relate.m_nSource];
        // The source's size is preferred but fitted to the new type: with clamping limits of 1 to
        // 30, a source precision of 50 becomes 30 and one of 12 stays 12.
        if (type->IsNeedSetupPrecision())
          dest->m_nPrecision = ToInt(BringIntoRange(type->GetLimitValuesToPrecision(), source.m_nPrecision));
        if (type->IsNeedSetupScale())
          dest->m_nScale = ToInt(BringIntoRange(type->GetLimitValuesToScale(), source.m_nScale));
      }
      break;
    }
    case colPrecision:
    case colScale: {
      const CTypeInfo* type = types != nullptr ? types->GetTypeInfoFromSQLType(dest->m_nSQLType) : nullptr;
      if (type == nullptr) {
        ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
        return false;
      }
      // Text is not rejected but brought into the type's limits. "abc" reads as 0, which clamping
      // limits of 1 to 18 turn into 1.
      const long long read = ReadGridNumber(value.m_strText);
      if (column == colPrecision) dest->m_nPrecision = ToInt(BringIntoRange(type->GetLimitValuesToPrecision(), read));
      else dest->m_nScale = ToInt(BringIntoRange(type->GetLimitValuesToScale(), read));
      break;
    }
  }
  // The user accepted the warning for the previous type, so a different type withdraws that
  // acceptance and the warning has to be confirmed again.
  if (!before.IsEqualType(*dest)) relate.m_bWarningAccepted = false;
  return true;
}

// Carries a finished cell edit from the grid control into the data. Edits on the title row or past
// the last relation are reported and dropped.
void CColumnsGridCtrl::OnCellValueChanged(const CExCellIndices& cell) {
  const int index = cell.m_nRow - GetFixedRowCount();
  if (!HasData() || index < 0 || index >= m_pRelates->GetSize()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return;
  }
  CCellValue value;
  CExCell* changed = GetCell(cell.m_nRow, cell.m_nCol);
  if (auto* combo = dynamic_cast<CExComboBoxCell*>(changed)) value.m_nID = combo->GetCurrentItem()->GetID();
  if (auto* text = dynamic_cast<CExTextCell*>(changed)) value.m_strText = text->GetText();
  if (auto* check = dynamic_cast<CExCheckCell*>(changed)) value.m_bChecked = check->GetState() == CExCheckCell::CHECK_ON;
  if (!ApplyCellValue(index, cell.m_nCol, value)) return;
  // A renamed destination column has all relations re-checked; any other edit re-checks just its
  // own row.
  if (cell.m_nCol == colDestination) UpdateColumnRelates(-1, -1);
  else UpdateColumnRelates(index, index + 1);
  NotifySelection();
  NotifyChanged();
}

// --- prompts -----------------------------------------------------------------------------------

void CColumnsGridCtrl::OnStateAction(int index) {
  if (!HasData() || index < 0 || index >= m_pRelates->GetSize()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return;
  }
  CColumnMappingData::EColumnRelateStatus status = CColumnMappingData::crsNotComputed;
  CString text;
  const bool usable = m_pData->GetColumnRelateStatusCached(index, &status, &text);
  if (usable && status == CColumnMappingData::crsValid) return;
  if (usable && (status == CColumnMappingData::crsWarning || status == CColumnMappingData::crsWarningAccepted)) {
    CWarningConfirmationDlg dlg(this);
    dlg.m_bAccepted = m_pRelates->ElementAt(index).m_bWarningAccepted;
    if (CMsgBoxOwner::DoModal(&dlg) != IDOK) return;
    // The relation is looked up again by index, so no reference to it is held while the modal
    // dialog processes messages.
    m_pRelates->ElementAt(index).m_bWarningAccepted = dlg.m_bAccepted;
    UpdateColumnRelates(index, index + 1);
    return;
  }
  CMessageBox::Show(text, MB_ICONEXCLAMATION, this);
}

// Edits a copy of the expression and stores it only on OK; Cancel leaves the relation untouched.
void CColumnsGridCtrl::OnExpressionAction(int index) {
  if (!HasData() || index < 0 || index >= m_pRelates->GetSize()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return;
  }
  CString text = m_pRelates->ElementAt(index).m_strExpression;
  const int source = m_pRelates->ElementAt(index).m_nSource;
  // A relation without an expression starts from its source column's SQL name, so the user can
  // wrap a function around it instead of typing it.
  if (text.IsEmpty() && source >= 0 && source < m_pSource->GetSize()) text = (*m_pSource)[source].GetNameForSQL();
  // Declared before the dialog, which works on its address, so that it is destroyed after it.
  CColumnExpressionData data;
  data.m_strText = text;
  data.m_strTitle = "Expression";
  InitColumnExpressionKeywordSets(m_pSource, data.m_arrKeywordSets);
  CExpressionEditDlg dlg(this);
  dlg.SetRegistry(stu_GetBaseRegistryPath());
  dlg.SetData(&data);
  if (CMsgBoxOwner::DoModal(&dlg) != IDOK) return;
  CColumnRelate& relate = m_pRelates->ElementAt(index);
  relate.m_strExpression = data.m_strText;
  // An expression replaces the direct source, so the two are not both in force after OK. Emptied
  // text leaves m_nSource as it was.
  if (!data.m_strText.IsEmpty()) relate.m_nSource = -1;
  UpdateColumnRelates(index, index + 1);
  NotifyChanged();
}

// Explains a cell and whether it can be changed, repeating the editability conditions of
// DescribeRow; a change to those rules has to be made in both. Title cells and rows past the
// relations have no tip.
CString CColumnsGridCtrl::GetToolTipText(int row, int column) {
  if (row < GetFixedRowCount() || row >= GetFixedRowCount() + (HasData() ? m_pRelates->GetSize() : 0)) return CString();
  const CColumnInfo* dest = GetDestColumn(row - GetFixedRowCount());
  const bool free = m_bEditable && dest != nullptr && !dest->IsDomain();
  // Built on free, which implies a destination column; the precision and scale cases rely on this
  // when they dereference dest.
  const bool supported = free && m_pData->GetTypeInfos() != nullptr && m_pData->GetTypeInfos()->IsTypeSupport(dest->m_nSQLType);
  switch (column) {
    case colState: return GetTaskcoreMsg(21);
    case colSource: return GetTaskcoreMsg(22);
    case colExpression: return "Expression";
    case colDestination: return GetTaskcoreMsg(m_bEditable ? 23 : 24);
    case colDomain: return GetTaskcoreMsg(m_bEditable ? 25 : 26);
    case colType: return GetTaskcoreMsg(free ? 27 : 28);
    case colNullable: return GetTaskcoreMsg(m_bEditable ? 29 : 30);
    case colPrecision: return GetTaskcoreMsg(supported && CTypeInfo::IsNeedSetupPrecision(dest->m_nSQLType) ? 31 : 32);
    case colScale: return GetTaskcoreMsg(supported && CTypeInfo::IsNeedSetupScale(dest->m_nSQLType) ? 33 : 34);
  }
  ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
  return "INTERNAL ERROR";
}

CString CColumnsGridCtrl::GetToolTipFromPoint(const CPoint& point) {
  const CExCellIndices cell = GetCellIndices(point);
  return cell.IsValid() ? GetToolTipText(cell.m_nRow, cell.m_nCol) : CString();
}

// --- selection ------------------------------------------------------------------------------------

int CColumnsGridCtrl::GetSelectedColumnRelate() const {
  const int index = m_currentCell.m_nRow - GetFixedRowCount();
  return m_pRelates != nullptr && index >= 0 && index < m_pRelates->GetSize() ? index : -1;
}

// Selects the whole row and moves the current cell to it. The check is against grid rows, not
// relations, so -1 is accepted with one title row and lands on that row; SelectLastColumnRelate
// ends there when the list is empty.
bool CColumnsGridCtrl::SelectColumnRelate(int index) {
  const int row = index + GetFixedRowCount();
  if (row < 0 || row >= GetRowCount()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  SetSelectedRange(CExCellRange(row, GetFixedColCount(), row, GetColCount() - 1), TRUE);
  SetCurrentCell(row, GetFixedColCount());
  NotifySelection();
  if (GetSafeHwnd() != nullptr && !IsCellVisible(m_currentCell)) {
    // The vertical scroll position is set to the relation's index, with -1 raised to 0.
    SetScrollPos(SB_VERT, std::max(index, 0), TRUE);
    Invalidate();
  }
  return true;
}

bool CColumnsGridCtrl::SelectLastColumnRelate() {
  if (!HasData()) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  return SelectColumnRelate(static_cast<int>(m_pRelates->GetSize()) - 1);
}

// Selects the first relation whose cached status is invalid. Warnings do not count, and finding no
// invalid relation is success that leaves the selection alone.
bool CColumnsGridCtrl::HilightError() {
  if (!HasData() || GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return false;
  }
  for (int i = 0; i < m_pRelates->GetSize(); ++i) {
    CColumnMappingData::EColumnRelateStatus status = CColumnMappingData::crsNotComputed;
    m_pData->GetColumnRelateStatusCached(i, &status, nullptr);
    if (status == CColumnMappingData::crsInvalid) return SelectColumnRelate(i);
  }
  return true;
}

// Posts rather than sends, so the parent reacts after the current grid handler has returned. The
// index is relative to the first relation, so the title row arrives as -1 cast to WPARAM. It is
// posted even when the selection has not moved.
void CColumnsGridCtrl::NotifySelection() {
  CWnd* parent = GetSafeHwnd() != nullptr ? GetParent() : nullptr;
  if (parent != nullptr)
    parent->PostMessage(WM_COLUMNRELATE_SELECTED, static_cast<WPARAM>(m_currentCell.m_nRow - GetFixedRowCount()), 0);
}

void CColumnsGridCtrl::NotifyChanged() {
  CWnd* parent = GetSafeHwnd() != nullptr ? GetParent() : nullptr;
  if (parent != nullptr) parent->PostMessage(WM_COLUMNMAPPING_CHANGED, 0, 0);
}

// --- the window ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColumnsGridCtrl, CExCellGrid)
  ON_WM_PAINT()
  ON_WM_LBUTTONUP()
  ON_WM_KEYDOWN()
  ON_WM_GETDLGCODE()
  ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

BOOL CColumnsGridCtrl::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  CWnd* parent = GetSafeHwnd() != nullptr ? GetParent() : nullptr;
  if (parent != nullptr && parent->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return CExCellGrid::OnCmdMsg(id, code, extra, handlerInfo);
}

// Builds the cell for a description and hands it to SetCell, replacing the one there. Centred text
// goes through SetCenteredText instead, and cdNone leaves the cell as it is.
void CColumnsGridCtrl::PlaceCell(int row, int column, const CCellDesc& desc) {
  CExCell* cell = nullptr;
  switch (desc.m_eKind) {
    case CCellDesc::cdNone: return;
    case CCellDesc::cdCenteredText: SetCenteredText(row, column, desc.m_strText, FALSE); return;
    case CCellDesc::cdText: cell = new CExTextCell(desc.m_strText, ETXT_LEFT, CLR_NONE, desc.m_bReadOnly); break;
    case CCellDesc::cdComboBox: {
      auto* combo = new CExComboBoxCell(ETXT_LEFT, CLR_NONE, desc.m_bReadOnly);
      // The item list is dereferenced without a test, so a combo description must carry one;
      // DescribeRow passes the grid's own lists.
      combo->SetData(desc.m_strText, *desc.m_pItems, kComboStyle);
      cell = combo;
      break;
    }
    case CCellDesc::cdCheck: {
      auto* check = new CExCheckCell(desc.m_bChecked ? CExCheckCell::CHECK_ON : CExCheckCell::CHECK_OFF);
      check->SetReadOnly(desc.m_bReadOnly);
      cell = check;
      break;
    }
    case CCellDesc::cdState:
      cell = new CExBitmapCellState(GetBitmap(desc.m_nBitmap), this, row - GetFixedRowCount());
      break;
    case CCellDesc::cdExpression:
      cell = new CExBitmapCellExpression(GetBitmap(desc.m_nBitmap), this, row - GetFixedRowCount());
      break;
  }
  SetCell(row, column, cell, FALSE);
}

// Rebuilds the cells of relations first up to but not including last. Whatever a cell held that
// was not written to the data is lost.
void CColumnsGridCtrl::FillRows(int first, int last) {
  for (int i = first; i < last; ++i) {
    const CRowDesc row = DescribeRow(i);
    if (row[colState].m_eKind == CCellDesc::cdNone) ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    for (int c = 0; c < colCount; ++c) PlaceCell(i + GetFixedRowCount(), c, row[c]);
  }
}

// Cells are made only for the visible relations and before the base class draws them. With one
// title row and grid rows 3 to 6 visible, first is 2 and last is 6, so relations 2 to 5 are
// filled; an empty list fills none.
void CColumnsGridCtrl::OnPaint() {
  if (HasData()) {
    const CExCellRange visible = GetVisibleCellRange();
    const int n = static_cast<int>(m_pRelates->GetSize());
    const int first = std::max(visible.GetMinRow() - GetFixedRowCount(), 0);
    const int last = std::min(visible.GetMaxRow() - GetFixedRowCount() + 1, n);
    FillRows(first, last);
  }
  CExCellGrid::OnPaint();
}

void CColumnsGridCtrl::OnLButtonUp(UINT flags, CPoint point) {
  // The base class goes first because it moves the current cell that NotifySelection reports; the
  // same holds for OnKeyDown.
  CExCellGrid::OnLButtonUp(flags, point);
  NotifySelection();
}

void CColumnsGridCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  CExCellGrid::OnKeyDown(key, repeat, flags);
  NotifySelection();
}

// Without DLGC_WANTTAB the dialog manager receives the Tab key and moves the focus on to the next
// control.
UINT CColumnsGridCtrl::OnGetDlgCode() { return CExCellGrid::OnGetDlgCode() & ~DLGC_WANTTAB; }

void CColumnsGridCtrl::OnContextMenu(CWnd*, CPoint) {
  // The entries act on the destination's columns, which are fixed once the table exists, so no
  // menu appears then.
  if (!m_bEditable) return;
  // An open cell editor is closed first, before the menu starts its own message loop.
  if (IsEditing()) StopEdit(TRUE, FALSE);
  EndWaitCursor();
  CDispatchCommand dispatch(this);
  CMenu menu;
  CMenu* popup = menu.LoadMenu(GetTaskcoreInstance(), IDR_COLUMNSGRID_MENU) ? menu.GetSubMenu(0) : nullptr;
  CWnd* owner = dispatch.GetWnd();
  if (popup == nullptr || owner == nullptr) {
    ST_INTERNAL_ERROR(kColumnsGridCtrlUnit);
    return;
  }
  RemoveSeparatorsFromMenu(popup);
  popup->SetDefaultItem(ID_GET_INFO_FROM_SOURCE);
  CPoint at;
  // The cursor's position is used instead of the message's point, which is (-1, -1) when the menu
  // is called up from the keyboard.
  GetCursorPos(&at);
  // The popup belongs to menu, which must stay in scope until tracking ends.
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, owner);
}
