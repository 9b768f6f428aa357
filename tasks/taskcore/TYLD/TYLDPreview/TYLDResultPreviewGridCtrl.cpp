/*
 * Fills a grid by running CTYLDEmulator over the settings given to SetData. UpdateCtrl starts the
 * emulator, takes the header from its row object, then reads records until the end, a failure or
 * the row limit. A setter stores its value first and starts a run when update is set and the
 * window exists. Each record's message goes into m_arrRowErrors, where a click on the picture
 * column looks it up, while m_strStatus and m_bStatusValid hold the outcome of the run.
 */
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewGridCtrl.h"

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kTYLDResultPreviewGridCtrlUnit[] = "TYLD/TYLDPreview/TYLDResultPreviewGridCtrl";

// 2 green, D magenta (transparent). The rejected row's picture is the
// columns grid's warning triangle (the load-time unit enters it).
const char* const kRowOK[12] = {"DDDDDDDDDDDD", "DDDDDDDDDD2D", "DDDDDDDDD22D", "DDDDDDDD222D",
                                "DDDDDDD222DD", "D2DDDD222DDD", "D22DD222DDDD", "D222222DDDDD",
                                "DD2222DDDDDD", "DDD22DDDDDDD", "DDDDDDDDDDDD", "DDDDDDDDDDDD"};
const AfxArtBitmap kRowOKArt(12, 12, kRowOK);
// Uses kRowOKArt while being constructed, so it must stay defined below it: globals of one source
// file are initialised in the order of their definition.
const AfxResource kRowOKRes(GetTaskcoreInstance(), RT_BITMAP, IDB_TYLD_ROW_OK, kRowOKArt.Resource());

// Ends the wait cursor on every path out.
class WaitCursor {
 public:
  explicit WaitCursor(CWnd* wnd) : m_wnd(wnd) { m_wnd->BeginWaitCursor(); }
  ~WaitCursor() { m_wnd->EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  CWnd* m_wnd;
};

}  // namespace

CString TYLD_CutPreviewValue(const CString& text) {
  const char* s = text.GetString();
  const int n = text.GetLength();
  int chars = 0, cut = -1;
  for (int i = 0; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // inside a character
    // Remembers where the 98th character starts, so Left(cut) holds 97 whole characters. A text of
    // 100 characters comes back unchanged; one of 101 becomes 97 plus three dots, again 100.
    if (chars == 97) cut = i;
    if (++chars > 100) return text.Left(cut) + "...";
  }
  return text;
}

BEGIN_MESSAGE_MAP(CTYLDResultPreviewGridCtrl, CExCellGrid)
  ON_WM_LBUTTONUP()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

bool CTYLDResultPreviewGridCtrl::SetData(CTYLDEmulatorSettingsI* settings, bool update) {
  if (settings == nullptr) {
    ST_INTERNAL_ERROR(kTYLDResultPreviewGridCtrlUnit);
    return false;
  }
  m_pSettings = settings;
  return update && GetSafeHwnd() != nullptr ? UpdateCtrl() : true;
}

bool CTYLDResultPreviewGridCtrl::SetSourceLineMaxCount(int maximum, bool update) {
  if (maximum <= 0) {
    ST_INTERNAL_ERROR(kTYLDResultPreviewGridCtrlUnit);
    return false;
  }
  m_nSourceLineMaxCount = maximum;
  return update && GetSafeHwnd() != nullptr ? UpdateCtrl() : true;
}

bool CTYLDResultPreviewGridCtrl::Reset() {
  WaitCursor wait(this);
  SetRowCount(0);
  SetColCount(0);
  return true;
}

CString CTYLDResultPreviewGridCtrl::GetRowError(int row) const {
  return row >= 0 && row < m_arrRowErrors.GetSize() ? m_arrRowErrors[row] : CString();
}

UINT CTYLDResultPreviewGridCtrl::GetImageID(int status) {
  // A stopped row and a rejected row share one picture. An unknown status is reported and then
  // shown as rejected, so the caller gets a usable bitmap ID in each case.
  switch (status) {
    case trsOK: return IDB_TYLD_ROW_OK;
    case trsStop:
    case trsRejected: return IDB_TYLD_ROW_REJECTED;
  }
  ST_INTERNAL_ERROR(kTYLDResultPreviewGridCtrlUnit);
  return IDB_TYLD_ROW_REJECTED;
}

void CTYLDResultPreviewGridCtrl::SetText(int row, int column, const CString& text, int alignment) {
  switch (alignment) {
    case taCenter: SetCenteredText(row, column, text, FALSE); return;
    case taLeft: SetLeftText(row, column, text, FALSE); return;
    case taRight: SetRightText(row, column, text, FALSE); return;
  }
  ST_INTERNAL_ERROR(kTYLDResultPreviewGridCtrlUnit);
}

bool CTYLDResultPreviewGridCtrl::UpdateCtrl() {
  WaitCursor wait(this);
  // Cleared first, so that each early return below leaves the status marked not valid.
  m_bStatusValid = false;
  if (m_pSettings == nullptr || GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kTYLDResultPreviewGridCtrlUnit);
    return false;
  }
  CTYLDEmulator emulator;
  emulator.SetData(m_pSettings);
  // Emptied before the start, so a script that does not start leaves no rows of an earlier run
  // behind.
  Reset();
  if (!emulator.Init()) {
    m_strStatus = emulator.GetError().GetErrorStr(nullptr);
    if (emulator.IsItPossibleToContinue()) ST_INTERNAL_ERROR(kTYLDResultPreviewGridCtrlUnit);
    return false;
  }
  // Fetched once and read again after each GetNextRow: the loop relies on the emulator refilling
  // this same object.
  const CTYLDERow* row = emulator.GetTYLDERow();
  const int columns = static_cast<int>(row->m_Columns.GetSize());
  // One more row and column than the data needs, for the header and the pictures. A limit of 10
  // gives 11 rows, and a script without columns still gets 2 columns.
  SetRowCount(m_nSourceLineMaxCount + 1);
  SetColCount((columns > 0 ? columns : 1) + 1);
  SetFixedRowCount(1);
  SetFixedColCount(1);
  SetText(0, 0, "    ", taCenter);
  for (int c = 0; c < columns; ++c) SetText(0, c + 1, row->m_Columns[c].m_strName, taCenter);
  m_arrRowErrors.RemoveAll();
  m_arrRowErrors.SetSize(m_nSourceLineMaxCount);

  bool failed = false;
  int read = 0;
  for (int i = 0; i < m_nSourceLineMaxCount; ++i) {
    const ETYLDENextRow next = emulator.GetNextRow();
    if (next == tnrEnd) break;
    if (next == tnrFailure) {
      m_strStatus = emulator.GetError().GetErrorStr(nullptr);
      failed = true;
      break;
    }
    // Record i has its message at index i but its cells in grid row i + 1, below the header.
    m_arrRowErrors[i] = row->m_strError;
    SetBitmapCell(i + 1, 0, GetImageID(row->m_Status), EBMP_CENTER, RGB(255, 0, 255), FALSE);
    const int values = static_cast<int>(row->m_Columns.GetSize());
    // A record may hold more values than the header has columns; the surplus is not shown.
    for (int c = 0; c < values && c < columns; ++c)
      SetText(i + 1, c + 1, TYLD_CutPreviewValue(row->m_Columns[c].m_Value.GetGUIStr()), taLeft);
    ++read;
  }
  m_bStatusValid = !failed;
  if (!failed) m_strStatus.Format(GetTaskcoreMsg(97), read);
  // Reached after a failure in the middle too, because the loop breaks out instead of returning.
  emulator.Done();
  AutoSizeAllCols();
  Invalidate();
  return true;
}

void CTYLDResultPreviewGridCtrl::OnLButtonUp(UINT flags, CPoint point) {
  CExCellGrid::OnLButtonUp(flags, point);
  const CExCellIndices hit = GetCellIndices(point);
  // Picture cells of data rows alone react; row 0 is the header, so grid row 1 asks for message 0
  // below.
  if (!hit.IsValid() || hit.m_nCol != 0 || hit.m_nRow < 1) return;
  const CString error = GetRowError(hit.m_nRow - 1);
  if (!error.IsEmpty()) CMessageBox::Show(error, MB_ICONEXCLAMATION, this);
}

UINT CTYLDResultPreviewGridCtrl::OnGetDlgCode() { return CExBaseGrid::OnGetDlgCode() & ~DLGC_WANTTAB; }
