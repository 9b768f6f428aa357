/*
 * Shows the records read by CTYLDEmulator in a report list. OnCreate attaches the state images,
 * SetData and SetSourceLineMaxCount store the input, and UpdateCtrl rebuilds columns and rows from
 * it. A setter starts that run itself when update is set and the window exists, so the row limit
 * has to be set before a run can succeed. List row, record number and index into m_arrRowErrors
 * are the same number, which OnClick relies on to find the message of a clicked row.
 */
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewListCtrl.h"

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kTYLDResultPreviewListCtrlUnit[] = "TYLD/TYLDPreview/TYLDResultPreviewListCtrl";

// Four 16 x 16 images: a green check, a red stop, a grey dot, a red cross;
// D magenta (transparent).
const char* const kListStrip[16] = {
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDD999999DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDD2DDDDDD9999999999DDDDDDDDDDDDDDDDDDDDDD99DDDDDD99DDD",
    "DDDDDDDDDDD22DDDDDD9999999999DDDDDDDDDDDDDDDDDDDDDD999DDDD999DDD",
    "DDDDDDDDDD222DDDDD999999999999DDDDDDDD8888DDDDDDDDDD999DD999DDDD",
    "DDDDDDDDD222DDDDDD999999999999DDDDDDD888888DDDDDDDDDD999999DDDDD",
    "DDD2DDDD222DDDDDDD99FFFFFFFF99DDDDDDD888888DDDDDDDDDDD9999DDDDDD",
    "DDD22DD222DDDDDDDD99FFFFFFFF99DDDDDDD888888DDDDDDDDDDD9999DDDDDD",
    "DDD222222DDDDDDDDD999999999999DDDDDDD888888DDDDDDDDDD999999DDDDD",
    "DDDD2222DDDDDDDDDD999999999999DDDDDDDD8888DDDDDDDDDD999DD999DDDD",
    "DDDDD22DDDDDDDDDDDD9999999999DDDDDDDDDDDDDDDDDDDDDD999DDDD999DDD",
    "DDDDDDDDDDDDDDDDDDD9999999999DDDDDDDDDDDDDDDDDDDDDD99DDDDDD99DDD",
    "DDDDDDDDDDDDDDDDDDDDD999999DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
};
const AfxArtBitmap kListStripArt(64, 16, kListStrip);
// Takes its data from kListStripArt, so the art must stay defined above it. The strip is 64 pixels
// wide, which gives the four images of 16 that GetImageIndex addresses by position.
const AfxResource kListStripRes(GetTaskcoreInstance(), RT_BITMAP, IDB_TYLD_ROW_STATES, kListStripArt.Resource());

class TYLDResultPreviewListCtrlWaitCursor {
 public:
  explicit TYLDResultPreviewListCtrlWaitCursor(CWnd* wnd) : m_wnd(wnd) { m_wnd->BeginWaitCursor(); }
  ~TYLDResultPreviewListCtrlWaitCursor() { m_wnd->EndWaitCursor(); }
  TYLDResultPreviewListCtrlWaitCursor(const TYLDResultPreviewListCtrlWaitCursor&) = delete;
  TYLDResultPreviewListCtrlWaitCursor& operator=(const TYLDResultPreviewListCtrlWaitCursor&) = delete;

 private:
  CWnd* m_wnd;
};

}  // namespace

BEGIN_MESSAGE_MAP(CTYLDResultPreviewListCtrl, CEmptyListCtrl)
  ON_WM_CREATE()
  ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
END_MESSAGE_MAP()

bool LoadRowStateImages(CImageList& images) {
  CBitmap strip;
  // The steps run left to right and stop at the first failure. Add cuts the strip into 16-pixel
  // images, turns magenta into the mask and copies the pixels, so the local bitmap may go away on
  // return.
  return strip.LoadBitmap(GetTaskcoreInstance(), IDB_TYLD_ROW_STATES) && images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 0, 0) &&
         images.Add(&strip, RGB(255, 0, 255)) >= 0;
}

int CTYLDResultPreviewListCtrl::OnCreate(CREATESTRUCT* cs) {
  (void)cs;
  // Lets the list control handle its own creation first; an answer of -1 means that the window was
  // not created, and there is nothing to attach images to.
  const LRESULT r = Default();
  if (r == -1) return -1;
  LoadRowStateImages(m_ImageList);
  // The control goes on drawing from this list after the call, which is why the list is a member
  // and not a local.
  SetImageList(&m_ImageList, LVSIL_SMALL);
  return static_cast<int>(r);
}

bool CTYLDResultPreviewListCtrl::SetData(CTYLDEmulatorSettingsI* settings, bool update) {
  if (settings == nullptr) {
    ST_INTERNAL_ERROR(kTYLDResultPreviewListCtrlUnit);
    return false;
  }
  m_pSettings = settings;
  return update && GetSafeHwnd() != nullptr ? UpdateCtrl() : true;
}

bool CTYLDResultPreviewListCtrl::SetSourceLineMaxCount(int maximum, bool update) {
  if (maximum <= 0) {
    ST_INTERNAL_ERROR(kTYLDResultPreviewListCtrlUnit);
    return false;
  }
  m_nSourceLineMaxCount = maximum;
  return update && GetSafeHwnd() != nullptr ? UpdateCtrl() : true;
}

bool CTYLDResultPreviewListCtrl::Reset() {
  TYLDResultPreviewListCtrlWaitCursor wait(this);
  // Rows go first, then column 0 is deleted until none is left, since the remaining columns move
  // down by one after each deletion.
  DeleteAllItems();
  while (GetColumnCount() > 0) DeleteColumn(0);
  return true;
}

CString CTYLDResultPreviewListCtrl::GetRowError(int row) const {
  return row >= 0 && row < m_arrRowErrors.GetSize() ? m_arrRowErrors[row] : CString();
}

int CTYLDResultPreviewListCtrl::GetImageIndex(int status) {
  // The results are positions in the image strip. Position 2, the dot, is returned for no status,
  // and an unknown status is reported and shown as a stop.
  switch (status) {
    case trsOK: return 0;
    case trsStop: return 1;
    case trsRejected: return 3;
  }
  ST_INTERNAL_ERROR(kTYLDResultPreviewListCtrlUnit);
  return 1;
}

bool CTYLDResultPreviewListCtrl::UpdateCtrl() {
  TYLDResultPreviewListCtrlWaitCursor wait(this);
  // Cleared first, so that each early return below leaves the status marked not valid.
  m_bStatusValid = false;
  if (m_pSettings == nullptr || GetSafeHwnd() == nullptr || m_nSourceLineMaxCount <= 0) {
    ST_INTERNAL_ERROR(kTYLDResultPreviewListCtrlUnit);
    return false;
  }
  CTYLDEmulator emulator;
  emulator.SetData(m_pSettings);
  if (!emulator.Init()) {
    m_strStatus = emulator.GetError().GetErrorStr(nullptr);
    emulator.GetError().ShowError(this, nullptr);
    // Returning here, ahead of Reset, leaves the rows, columns and messages of the previous run in
    // place. When the emulator can continue, the run goes on with the columns it has.
    if (!emulator.IsItPossibleToContinue()) return false;
  }
  Reset();
  const CTYLDERow* row = emulator.GetTYLDERow();
  const int columns = static_cast<int>(row->m_Columns.GetSize());
  // The width of 60 is provisional; the columns are fitted to their contents once the rows are in.
  for (int c = 0; c < columns; ++c) InsertColumn(c, row->m_Columns[c].m_strName, LVCFMT_LEFT, 60);
  m_arrRowErrors.RemoveAll();
  // One slot per possible record, so the loop can store by index. Slots of records that are not
  // reached stay empty, and GetRowError then returns an empty text.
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
    m_arrRowErrors[i] = row->m_strError;
    const int values = static_cast<int>(row->m_Columns.GetSize());
    // InsertItem sets the text of column 0 along with the image, so a record without values still
    // gets a row with its state. The remaining columns are filled from 1 on.
    const int item = InsertItem(i, values > 0 ? row->m_Columns[0].m_Value.GetGUIStr().GetString() : "",
                                GetImageIndex(row->m_Status));
    for (int c = 1; c < values && c < columns; ++c) SetItemText(item, c, row->m_Columns[c].m_Value.GetGUIStr());
    ++read;
  }
  m_bStatusValid = !failed;
  // After a failure the emulator's own text stays as the status; otherwise the message is built
  // from the number of records read, which may be 0.
  if (!failed) m_strStatus.Format(GetTaskcoreMsg(97), read);
  emulator.Done();
  // Fits each column to its widest item text; the header text does not count.
  for (int c = 0; c < columns; ++c) SetColumnWidth(c, LVSCW_AUTOSIZE);
  return true;
}

void CTYLDResultPreviewListCtrl::OnClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  LVHITTESTINFO hit{};
  hit.pt = click->ptAction;
  const int row = HitTest(&hit);
  // HitTest also finds a row when its label is clicked, so the flag is checked to let the image
  // alone react. The row number serves directly as the message index, so the rows must stay in the
  // order read.
  if (row < 0 || (hit.flags & LVHT_ONITEMICON) == 0) return;
  const CString error = GetRowError(row);
  if (!error.IsEmpty()) CMessageBox::Show(error, MB_ICONEXCLAMATION, this);
}
