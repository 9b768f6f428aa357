/*
 * Shows a column mapping on child pages: an editable grid of column relations, two read-only
 * script texts, the SQL statement, and a preview of the rows the script yields. Each dialog
 * template is entered as a resource at load, under the number its page's constructor passes on.
 * The table page works directly on the arrays of the mapping data: a change goes into the data,
 * then into the grid, then as a posted message to the parent. A page may receive its data before
 * its window exists; OnInitDialog then shows what was stored. Each page lays itself out in
 * OnSizeWorking, which does nothing until its controls are bound.
 */
#include "tasks/taskcore/Tasks/ColumnMapping/ColumnMappingPages.h"

#include <algorithm>
#include <iterator>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

constexpr char kUnit[] = "Tasks/ColumnMapping/ColumnMappingPages";
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPageStyle = WS_CHILD | DS_CONTROL;
// The script controls are read-only because their text comes from the program; the user can scroll
// and copy it.
constexpr DWORD kScriptEdit = kChild | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;

// --- the table page ------------------------------------------------------------

constexpr UINT kColumnsLabel = 27229, kPlaceholder = 27194, kAdd = ID_ADD_COLUMN, kDelete = ID_DELETE_COLUMN,
               kSourceLabel = 27245, kSourceEdit = 27183, kSpaceLabel = 27246, kGridID = 32000, kAccel = 27104;
// Positions are dialog units, not pixels. The list is created without WS_VISIBLE because it only
// marks the place, size and tab position that CreateGrid gives to the real grid.
const AfxDlgItem kTableItems[] = {
    {"STATIC", "&Columns:", kColumnsLabel, 3, 4, 40, 8, kChild, 0},
    {"BUTTON", "&Add", kAdd, 400, 1, 50, 14, kChild | WS_TABSTOP, 0},
    {"BUTTON", "&Delete", kDelete, 455, 1, 50, 14, kChild | WS_TABSTOP, 0},
    {"STATIC", "Press <Space Bar> to change value", kSpaceLabel, 283, 4, 115, 8, kChild | SS_CENTER, 0},
    {"SysListView32", "", kPlaceholder, 3, 17, 504, 135, WS_CHILD | WS_BORDER | LVS_REPORT, 0},
    {"STATIC", "Source column:", kSourceLabel, 3, 160, 50, 8, kChild, 0},
    {"EDIT", "", kSourceEdit, 55, 158, 452, 12, kChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kTableTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 510, 174, "MS Sans Serif", 8,
                                       kTableItems, static_cast<int>(std::size(kTableItems))};
// The number has to equal the one the table page's constructor passes to its base. The handle can
// be asked for during static initialisation, because GetTaskcoreInstance only takes an address.
const AfxResource kTableRes(GetTaskcoreInstance(), RT_DIALOG, 27108, &kTableTemplate);

// Ins adds, Del deletes (only for keys the grid gets).
const ACCEL kTableKeys[] = {{FVIRTKEY, static_cast<WORD>(VK_DELETE), static_cast<WORD>(ID_DELETE_COLUMN)},
                            {FVIRTKEY, static_cast<WORD>(VK_INSERT), static_cast<WORD>(ID_ADD_COLUMN)}};
const AfxAccelTable kTableAccel = {kTableKeys, static_cast<int>(std::size(kTableKeys))};
// The accelerator table shares 27104 with the dialog template of the script page below. The
// resource type keeps the two apart.
const AfxResource kAccelRes(GetTaskcoreInstance(), RT_ACCELERATOR, kAccel, &kTableAccel);

// --- the script pages ------------------------------------------------------------

constexpr UINT kTYLDEdit = 27173, kDDLEdit = 27185;
const AfxDlgItem kTYLDItems[] = {{"RICHEDIT", "", kTYLDEdit, 3, 3, 504, 168, kScriptEdit, WS_EX_CLIENTEDGE}};
const AfxDlgTemplate kTYLDTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 510, 174, "MS Sans Serif", 8,
                                      kTYLDItems, 1};
const AfxResource kTYLDRes(GetTaskcoreInstance(), RT_DIALOG, 27104, &kTYLDTemplate);
const AfxDlgItem kDDLItems[] = {{"RICHEDIT", "", kDDLEdit, 3, 3, 504, 168, kScriptEdit, WS_EX_CLIENTEDGE}};
const AfxDlgTemplate kDDLTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 510, 174, "MS Sans Serif", 8,
                                     kDDLItems, 1};
// 27103 is also the number of the icon that the preview page loads; here too the type tells them
// apart.
const AfxResource kDDLRes(GetTaskcoreInstance(), RT_DIALOG, 27103, &kDDLTemplate);

// --- the SQL page ------------------------------------------------------------------

constexpr UINT kSQLLabel = 27247, kSelectAll = 27153, kPreview = 27122, kSQLEdit = 27185;
// The SQL edit has the same control ID, 27185, as the edit on the DDL page. That works because a
// control ID has to be unique only within its own dialog.
const AfxDlgItem kSQLItems[] = {
    {"STATIC", "SQL Statement", kSQLLabel, 3, 5, 60, 8, WS_CHILD, 0},
    {"BUTTON", "use <SELECT * FROM...>", kSelectAll, 3, 4, 150, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {"BUTTON", "&Preview", kPreview, 457, 1, 50, 14, kChild | WS_TABSTOP, 0},
    {"RICHEDIT", "", kSQLEdit, 3, 18, 504, 153, kScriptEdit, WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kSQLTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 510, 174, "MS Sans Serif", 8,
                                     kSQLItems, static_cast<int>(std::size(kSQLItems))};
const AfxResource kSQLRes(GetTaskcoreInstance(), RT_DIALOG, 27106, &kSQLTemplate);

// --- the result-preview page -------------------------------------------------------

constexpr UINT kPreviewList = 27196, kEmulatorLabel = 27232, kIcon = 27249, kStatus = 27172, kMessage = 27167;
// The message edit covers the area of all the other controls and starts hidden; ShowForMessage
// shows either it or the others. The list is replaced by the real grid in OnInitDialog.
const AfxDlgItem kPreviewItems[] = {
    {"SysListView32", "", kPreviewList, 3, 3, 504, 125, kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT, 0},
    {"STATIC", "Tyld Emulator:", kEmulatorLabel, 3, 132, 50, 8, kChild, 0},
    {"STATIC", "", kIcon, 55, 131, 10, 10, kChild | SS_ICON, 0},
    {"RICHEDIT", "", kStatus, 3, 143, 504, 28, kScriptEdit, WS_EX_CLIENTEDGE},
    {"EDIT", "", kMessage, 3, 3, 504, 168, WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
     WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kPreviewTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 510, 174, "MS Sans Serif", 8,
                                         kPreviewItems, static_cast<int>(std::size(kPreviewItems))};
const AfxResource kPreviewRes(GetTaskcoreInstance(), RT_DIALOG, 27105, &kPreviewTemplate);

// GetWindowRect gives screen coordinates. Converting them to the parent's client area yields the
// coordinates that MoveWindow expects for a child, which is what the layout code calculates in.
CRect ChildRect(CWnd* parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

// The font of a page for the grids it makes: its own, else the default.
LOGFONT PageFont(CWnd* page) {
  LOGFONT lf{};
  CFont* font = page->GetFont();
  // A page may have no font of its own, or the query may return 0; either way the grid still gets
  // a usable description.
  if (font == nullptr || font->GetLogFont(&lf) == 0) GetLogFontDefault(lf);
  return lf;
}

}  // namespace

// --- the base --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColumnMappingTemplateDlg, CDlgWithHelp)
  ON_COMMAND(IDHELP, OnHelp)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CColumnMappingTemplateDlg::OnHelp() {
  // The help command is handed on to the parent as if it had been given there. It is posted, so
  // this handler returns before the parent starts to act on it.
  if (CWnd* parent = GetParent(); parent != nullptr && parent->GetSafeHwnd() != nullptr)
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(IDHELP, 0), 0);
}

void CColumnMappingTemplateDlg::OnSize(UINT, int cx, int cy) {
  // The standard handling of the message comes first, then the page's own layout. WM_SIZE can
  // arrive while the dialog is still being created, which is why the layout functions test their
  // controls' handles.
  Default();
  OnSizeWorking(cx, cy);
}

// False means that the edit is not bound to a window yet. A missing preview font is no failure:
// the control keeps the font it has.
bool CColumnMappingTemplateDlg::PrepareScriptEdit(CRichEditCtrl& edit) {
  if (edit.GetSafeHwnd() == nullptr) return false;
  // FALSE makes the control take the given colour and not the system's window colour, so the
  // read-only text lies on the dialog's grey.
  edit.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  if (CFont* font = GetPreviewFont()) edit.SetFont(font, FALSE);
  return true;
}

// --- the table page --------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColumnMappingTableDlg, CColumnMappingTemplateDlg)
  ON_BN_CLICKED(kAdd, OnAdd)
  ON_BN_CLICKED(kDelete, OnDelete)
  ON_COMMAND(ID_GET_INFO_FROM_SOURCE, OnGetInfoFromSource)
  ON_UPDATE_COMMAND_UI(kAdd, OnUpdateAdd)
  ON_UPDATE_COMMAND_UI(kDelete, OnUpdateDelete)
  ON_UPDATE_COMMAND_UI(ID_GET_INFO_FROM_SOURCE, OnUpdateGetInfoFromSource)
  ON_MESSAGE(WM_COLUMNRELATE_SELECTED, OnRelateSelected)
  ON_MESSAGE(WM_COLUMNMAPPING_CHANGED, OnMappingChanged)
END_MESSAGE_MAP()

CColumnMappingTableDlg::CColumnMappingTableDlg() : CColumnMappingTemplateDlg(27108) {}

CColumnMappingTableDlg::~CColumnMappingTableDlg() {
  // The window is destroyed while the grid object is still whole, so messages sent during its
  // destruction reach a complete object.
  if (m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr) m_pGrid->DestroyWindow();
}

// Keeps plain pointers to the mapping data and to the arrays inside it, so the data has to outlive
// the page, and SetData must be called again if those arrays are replaced. The old pointers are
// already overwritten when the call fails.
bool CColumnMappingTableDlg::SetData(CColumnMappingData* data) {
  m_pData = data;
  m_pRelates = data != nullptr ? data->GetColumnRelates() : nullptr;
  CTableFullInfoWAlias* source = data != nullptr ? data->GetTableSFullInfo() : nullptr;
  CTableFullInfo* dest = data != nullptr ? data->GetTableDFullInfo() : nullptr;
  m_pSource = source != nullptr ? &source->m_arrColumns : nullptr;
  m_pDest = dest != nullptr ? &dest->m_arrColumns : nullptr;
  if (!HasData()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  // Columns can be added, deleted or retyped only while the destination table does not exist yet.
  // For an existing table the buttons are hidden and the checks below refuse.
  m_bEditable = !m_pData->IsDestTableExist();
  if (GetSafeHwnd() != nullptr) UpdateControls();
  return true;
}

void CColumnMappingTableDlg::UpdateControls() {
  const int show = m_bEditable ? SW_SHOW : SW_HIDE;
  if (m_btnAdd.GetSafeHwnd() != nullptr) m_btnAdd.ShowWindow(show);
  if (m_btnDelete.GetSafeHwnd() != nullptr) m_btnDelete.ShowWindow(show);
  UpdateGrid();
}

void CColumnMappingTableDlg::UpdateGrid() {
  if (m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr) m_pGrid->SetData(m_pData);
}

bool CColumnMappingTableDlg::HilightError() {
  if (m_pGrid == nullptr || m_pGrid->GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return m_pGrid->HilightError();
}

// At least two relations are required, so deleting never empties the mapping. With no grid,
// Selected gives -1, which fails the range test.
bool CColumnMappingTableDlg::CanDelete(int selected) const {
  return HasData() && m_bEditable && selected >= 0 && selected < m_pRelates->GetSize() && m_pRelates->GetSize() >= 2;
}

// Besides a valid row this needs a source column that lies inside the source array, because
// GetInfoFromSource indexes that array without testing it again.
bool CColumnMappingTableDlg::CanGetInfoFromSource(int selected) const {
  return HasData() && m_bEditable && selected >= 0 && selected < m_pRelates->GetSize() &&
         (*m_pRelates)[selected].IsValidS() && (*m_pRelates)[selected].m_nSource < m_pSource->GetSize();
}

// Finds the lowest source column that no relation uses. With three source columns and relations on
// 0 and 2 the result is 1; with all three in use it is -1, which AddColumn takes as no source.
int CColumnMappingTableDlg::FindFreeSourceColumn() const {
  if (!HasData()) return -1;
  std::vector<bool> used(static_cast<size_t>(m_pSource->GetSize()), false);
  for (INT_PTR i = 0; i < m_pRelates->GetSize(); ++i) {
    const int s = (*m_pRelates)[i].m_nSource;
    // Relations without a source, or with one outside the array, mark nothing.
    if (s >= 0 && s < static_cast<int>(used.size())) used[static_cast<size_t>(s)] = true;
  }
  const auto free = std::find(used.begin(), used.end(), false);
  return free == used.end() ? -1 : static_cast<int>(free - used.begin());
}

// With a source column the new destination starts as a copy of it. Without one it gets default
// settings and a numbered name: with three destination columns present it becomes Column4.
CColumnInfo CColumnMappingTableDlg::MakeDestinationColumn(int source) const {
  CColumnInfo column;
  if (HasData() && source >= 0 && source < m_pSource->GetSize()) {
    column = (*m_pSource)[source];
    return column;
  }
  column.SetDefault();
  if (HasData()) column.m_strName.Format("Column%i", static_cast<int>(m_pDest->GetSize()) + 1);
  return column;
}

int CColumnMappingTableDlg::AddColumn() {
  if (!CanAdd()) return -1;
  const int source = FindFreeSourceColumn();
  // The column is made before Add runs, so the count used for its name does not include it. Add
  // returns the index of the new element, which the relation then stores.
  const int dest = static_cast<int>(m_pDest->Add(MakeDestinationColumn(source)));
  return m_pData->AddColumnRelate(CColumnRelate(source, dest, false));
}

bool CColumnMappingTableDlg::DeleteColumn(int index) {
  if (!CanDelete(index)) return false;
  // Read before anything is removed, because the relation that holds this index is deleted below.
  const int dest = (*m_pRelates)[index].m_nDestination;
  if (dest < 0 || dest >= m_pDest->GetSize()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_pDest->RemoveAt(dest);
  m_pData->DelColumnRelate(index);
  // Relation and destination column share one index here. Removing column 1 of four moves the old
  // columns 2 and 3 to 1 and 2, so the relations that moved up are renumbered to 1 and 2 as well.
  // Without this they would point one column too far.
  for (INT_PTR k = index; k < m_pRelates->GetSize(); ++k) m_pRelates->ElementAt(k).m_nDestination = static_cast<int>(k);
  return true;
}

bool CColumnMappingTableDlg::GetInfoFromSource(int index) {
  if (!CanGetInfoFromSource(index)) return false;
  const CColumnRelate& r = (*m_pRelates)[index];
  if (r.m_nDestination < 0 || r.m_nDestination >= m_pDest->GetSize()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  // ElementAt gives a reference, so the destination column is changed in place and the relation
  // stays as it is.
  m_pDest->ElementAt(r.m_nDestination).CopyTypeData((*m_pSource)[r.m_nSource]);
  return true;
}

CString CColumnMappingTableDlg::DescribeSource(int index) {
  if (!HasData() || index < 0 || index >= m_pRelates->GetSize()) {
    ST_INTERNAL_ERROR(kUnit);
    return CString();
  }
  const CColumnRelate& r = (*m_pRelates)[index];
  // A row without a usable source is a normal case and reads <ignore>; only a row index outside
  // the relations is reported as an internal error.
  if (!r.IsValidS() || r.m_nSource >= m_pSource->GetSize()) return StringFormat("<%s>", "ignore");
  return m_pData->GetSourceColumnTypeDescription(&(*m_pSource)[r.m_nSource]);
}

// Before the grid has a window the result is -1, which the Can... checks reject.
int CColumnMappingTableDlg::Selected() const {
  return m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr ? m_pGrid->GetSelectedColumnRelate() : -1;
}

void CColumnMappingTableDlg::NotifyParent() {
  // Posted and not sent, so the parent reacts only after the current change has been completed.
  if (CWnd* parent = GetParent(); parent != nullptr && parent->GetSafeHwnd() != nullptr)
    parent->PostMessage(WM_COLUMNMAPPING_CHANGED);
}

void CColumnMappingTableDlg::AfterChange(bool selectLast) {
  // The grid is refilled before the selection, because a row just added does not exist in it until
  // then. The parent is told last.
  UpdateGrid();
  if (selectLast && m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr) m_pGrid->SelectLastColumnRelate();
  NotifyParent();
}

void CColumnMappingTableDlg::OnAdd() {
  // Checked again although the button may be hidden: the Ins key sends the same command ID through
  // the accelerator table.
  if (!CanAdd()) return;
  if (AddColumn() < 0) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  AfterChange(true);
}

void CColumnMappingTableDlg::OnDelete() {
  const int selected = Selected();
  if (!CanDelete(selected)) return;
  if (DeleteColumn(selected)) AfterChange(false);
}

void CColumnMappingTableDlg::OnGetInfoFromSource() {
  const int selected = Selected();
  if (!CanGetInfoFromSource(selected)) return;
  if (GetInfoFromSource(selected)) AfterChange(false);
}

// The update handlers use the same checks as the commands themselves, so an enabled command is one
// its handler accepts.
void CColumnMappingTableDlg::OnUpdateAdd(CCmdUI* cmd) { cmd->Enable(CanAdd()); }
void CColumnMappingTableDlg::OnUpdateDelete(CCmdUI* cmd) { cmd->Enable(CanDelete(Selected())); }
void CColumnMappingTableDlg::OnUpdateGetInfoFromSource(CCmdUI* cmd) { cmd->Enable(CanGetInfoFromSource(Selected())); }

LRESULT CColumnMappingTableDlg::OnRelateSelected(WPARAM index, LPARAM) {
  // A mapping without relations has no row to describe.
  if (HasData() && m_pRelates->GetSize() == 0) return 0;
  // The cast restores a negative index that was sent as WPARAM; DescribeSource then reports it and
  // gives an empty text.
  const CString text = DescribeSource(static_cast<int>(index));
  if (m_editSource.GetSafeHwnd() != nullptr) m_editSource.SetWindowText(text);
  return 0;
}

LRESULT CColumnMappingTableDlg::OnMappingChanged(WPARAM, LPARAM) {
  // A change made inside the grid is passed one level up, by the same path as a change made with
  // the buttons.
  NotifyParent();
  return 0;
}

void CColumnMappingTableDlg::DoDataExchange(CDataExchange* dx) {
  CColumnMappingTemplateDlg::DoDataExchange(dx);
  // The first exchange attaches these members to the controls. From then on their handles are set
  // and the layout and update functions begin to act.
  DDX_Control(dx, kSourceLabel, m_ctrlSourceLabel);
  DDX_Control(dx, kSpaceLabel, m_ctrlSpaceLabel);
  DDX_Control(dx, kDelete, m_btnDelete);
  DDX_Control(dx, kAdd, m_btnAdd);
  DDX_Control(dx, kPlaceholder, m_ctrlPlaceholder);
  DDX_Control(dx, kSourceEdit, m_editSource);
}

BOOL CColumnMappingTableDlg::OnInitDialog() {
  // The base call comes first because it runs the data exchange that binds the controls;
  // CreateGrid needs the bound placeholder.
  CColumnMappingTemplateDlg::OnInitDialog();
  if (!HasData()) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_hAccelTable = LoadAccelerators(GetTaskcoreInstance(), kAccel);
  if (!CreateGrid()) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  UpdateControls();
  CRect client;
  GetClientRect(&client);
  // A size message that came before the grid was created could not place it, so the layout is run
  // once more by hand with the current client size.
  OnSizeWorking(client.Width(), client.Height());
  return TRUE;
}

bool CColumnMappingTableDlg::CreateGrid() {
  m_pGrid = std::make_unique<CColumnsGridCtrl>();
  // The data goes in before the window is created.
  if (!m_pGrid->SetData(m_pData) || !m_pGrid->CreateCtrl(this, kGridID)) return false;
  // Puts the grid directly behind the placeholder in the window order, so the Tab key reaches it
  // where the list stands in the template.
  m_pGrid->SetWindowPos(&m_ctrlPlaceholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The plain border is exchanged for the sunken edge set in the next step, matching the source
  // edit.
  m_pGrid->ModifyStyle(WS_BORDER, WS_CHILD | WS_TABSTOP);
  m_pGrid->ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  m_pGrid->SetFont(PageFont(this), FALSE);
  m_pGrid->MoveWindow(ChildRect(this, m_ctrlPlaceholder));
  m_pGrid->ShowWindow(SW_SHOW);
  return true;
}

BOOL CColumnMappingTableDlg::PreTranslateMessage(MSG* msg) {
  // Only messages addressed to the grid window itself are translated. A key that goes to another
  // window, such as an edit control inside the grid, keeps its usual meaning, so Del there removes
  // a character and not a column.
  if (m_hAccelTable != nullptr && m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr &&
      msg->hwnd == m_pGrid->GetSafeHwnd() && TranslateAccelerator(GetSafeHwnd(), m_hAccelTable, msg))
    return TRUE;
  return CColumnMappingTemplateDlg::PreTranslateMessage(msg);
}

void CColumnMappingTableDlg::OnSizeWorking(int cx, int cy) {
  if (m_btnAdd.GetSafeHwnd() == nullptr || m_editSource.GetSafeHwnd() == nullptr) return;
  // All current rectangles are read before anything moves, so each new position is worked out from
  // the same state.
  const CRect add = ChildRect(this, m_btnAdd), del = ChildRect(this, m_btnDelete);
  const CRect space = ChildRect(this, m_ctrlSpaceLabel), label = ChildRect(this, m_ctrlSourceLabel);
  const CRect edit = ChildRect(this, m_editSource);
  CWindowsMoving moving;
  // The top row is built from the right edge inwards. With a width of 500 and buttons 75 wide,
  // Delete spans 420 to 495, Add 340 to 415, and the hint ends at 338.
  const CRect delAt(cx - 5 - del.Width(), del.top, cx - 5, del.bottom);
  const CRect addAt(delAt.left - 5 - add.Width(), add.top, delAt.left - 5, add.bottom);
  moving.Add(&m_btnDelete, delAt);
  moving.Add(&m_btnAdd, addAt);
  moving.Add(&m_ctrlSpaceLabel, CRect(addAt.left - 2 - space.Width(), space.top, addAt.left - 2, space.bottom));
  const int bottom = cy - 5;
  const int lineHeight = std::max(label.Height(), edit.Height());
  const CRect labelAt(label.left, bottom - label.Height(), label.right, bottom);
  moving.Add(&m_ctrlSourceLabel, labelAt);
  // The lower limit keeps the edit at least one pixel wide when the page is narrower than the
  // label.
  moving.Add(&m_editSource, CRect(labelAt.right + 2, bottom - edit.Height(), std::max<int>(labelAt.right + 3, cx - 5), bottom));
  if (m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr)
    moving.Add(m_pGrid.get(), CRect(5, addAt.bottom + 2, std::max(6, cx - 5), std::max<int>(addAt.bottom + 3, bottom - lineHeight - 3)));
  moving.Move();
}

// --- the script pages ---------------------------------------------------------------

CColumnMappingTYLDScriptDlg::CColumnMappingTYLDScriptDlg() : CColumnMappingScriptPageDlg(27104, kTYLDEdit) {}
// Template number and edit ID have to match the pair entered as a resource above, since the shared
// base class binds its edit by this ID.
CColumnMappingPageDDLDlg::CColumnMappingPageDDLDlg() : CColumnMappingScriptPageDlg(27103, kDDLEdit) {}

void CColumnMappingScriptPageDlg::SetText(const CString& text) {
  // The text is kept in the member, so a call before the window exists is not lost: the first data
  // exchange shows it.
  m_strText = ReplaceNToNR(text);
  if (GetSafeHwnd() != nullptr) UpdateData(FALSE);
}

void CColumnMappingScriptPageDlg::DoDataExchange(CDataExchange* dx) {
  CColumnMappingTemplateDlg::DoDataExchange(dx);
  // The edit's ID is a member, which lets one class serve both script pages.
  DDX_Control(dx, static_cast<int>(m_nEditID), m_editText);
  DDX_Text(dx, static_cast<int>(m_nEditID), m_strText);
}

BOOL CColumnMappingScriptPageDlg::OnInitDialog() {
  CColumnMappingTemplateDlg::OnInitDialog();
  if (!PrepareScriptEdit(m_editText)) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

void CColumnMappingScriptPageDlg::OnSizeWorking(int cx, int cy) {
  if (m_editText.GetSafeHwnd() == nullptr) return;
  const CRect r = ChildRect(this, m_editText);
  // The left margin is used on the right and at the bottom too: with a left edge of 5 and a width
  // of 800 the edit ends at 795.
  m_editText.MoveWindow(CRect(r.left, r.top, std::max<int>(r.left + 1, cx - r.left), std::max<int>(r.top + 1, cy - r.left)));
}

// --- the SQL page -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CColumnMappingSQLScriptDlg, CColumnMappingTemplateDlg)
  ON_BN_CLICKED(kSelectAll, OnSelectAll)
  ON_BN_CLICKED(kPreview, OnPreview)
END_MESSAGE_MAP()

CColumnMappingSQLScriptDlg::CColumnMappingSQLScriptDlg() : CColumnMappingTemplateDlg(27106) {}

bool CColumnMappingSQLScriptDlg::SetData(CColumnMappingData* data) {
  // Null is refused before anything is stored, so the page keeps the data it had.
  if (data == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_pData = data;
  m_strText = data->GetSQLScript();
  // When the option is not supported the member keeps its value; the check box is hidden in that
  // case.
  if (data->IsSelectAllOptionSupported()) m_nSelectAll = data->IsSelectAll() ? 1 : 0;
  if (GetSafeHwnd() != nullptr) {
    UpdateSelectAllCheck();
    UpdateData(FALSE);
  }
  return true;
}

void CColumnMappingSQLScriptDlg::UpdateSelectAllCheck() {
  if (m_pData == nullptr || m_btnSelectAll.GetSafeHwnd() == nullptr) return;
  const bool supported = m_pData->IsSelectAllOptionSupported();
  m_btnSelectAll.ShowWindow(supported ? SW_SHOW : SW_HIDE);
  // An unsupported option is disabled as well as hidden, so the hidden box cannot be reached by
  // keyboard.
  m_btnSelectAll.EnableWindow(supported && m_pData->IsSelectAllOptionEnabled());
}

void CColumnMappingSQLScriptDlg::DoDataExchange(CDataExchange* dx) {
  CColumnMappingTemplateDlg::DoDataExchange(dx);
  DDX_Control(dx, kPreview, m_btnPreview);
  DDX_Control(dx, kSelectAll, m_btnSelectAll);
  DDX_Control(dx, kSQLEdit, m_editText);
  DDX_Text(dx, kSQLEdit, m_strText);
  DDX_Check(dx, kSelectAll, m_nSelectAll);
}

BOOL CColumnMappingSQLScriptDlg::OnInitDialog() {
  CColumnMappingTemplateDlg::OnInitDialog();
  if (!PrepareScriptEdit(m_editText)) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  UpdateSelectAllCheck();
  UpdateData(FALSE);
  return TRUE;
}

void CColumnMappingSQLScriptDlg::OnSelectAll() {
  if (m_pData == nullptr || !m_pData->IsSelectAllOptionSupported()) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  // Fetches the new state of the check box into m_nSelectAll; without it the next line would pass
  // on the old one. The data then supplies the statement that goes with the setting, and the last
  // exchange shows it.
  UpdateData(TRUE);
  m_pData->SetSelectAll(m_nSelectAll != 0);
  m_strText = m_pData->GetSQLScript();
  UpdateData(FALSE);
}

void CColumnMappingSQLScriptDlg::OnPreview() {
  if (m_pData == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  UpdateData(TRUE);
  m_pData->PreviewSQLStatement(m_strText, this);
}

void CColumnMappingSQLScriptDlg::OnSizeWorking(int cx, int cy) {
  if (m_editText.GetSafeHwnd() == nullptr || m_btnPreview.GetSafeHwnd() == nullptr) return;
  const CRect r = ChildRect(this, m_editText), p = ChildRect(this, m_btnPreview);
  CWindowsMoving moving;
  moving.Add(&m_editText, CRect(r.left, r.top, std::max<int>(r.left + 1, cx - r.left), std::max<int>(r.top + 1, cy - r.left)));
  // The button's right edge is kept in line with that of the edit, both at the edit's left margin
  // from the border.
  moving.Add(&m_btnPreview, CRect(cx - r.left - p.Width(), p.top, cx - r.left, p.bottom));
  moving.Move();
}

// --- the result-preview page ------------------------------------------------------------

CColumnMappingPageResultPreviewDlg::CColumnMappingPageResultPreviewDlg()
    : CColumnMappingTemplateDlg(27105), m_pSettings(std::make_unique<CColumnMappingTYLDEmulatorSettings>()) {
  // Done ahead of OnInitDialog, where creating the grid needs a registered window class.
  CExBaseGrid::RegisterClass();
}

CColumnMappingPageResultPreviewDlg::~CColumnMappingPageResultPreviewDlg() {
  // Runs before the members are destroyed, so the grid's window is gone before the settings it was
  // given a pointer to.
  if (m_ctrlGrid.GetSafeHwnd() != nullptr) m_ctrlGrid.DestroyWindow();
}

void CColumnMappingPageResultPreviewDlg::DoDataExchange(CDataExchange* dx) {
  CColumnMappingTemplateDlg::DoDataExchange(dx);
  DDX_Control(dx, kMessage, m_editMessage);
  DDX_Control(dx, kStatus, m_editStatus);
  DDX_Control(dx, kEmulatorLabel, m_ctrlLabel);
  DDX_Control(dx, kIcon, m_ctrlIcon);
  DDX_Text(dx, kStatus, m_strStatus);
  DDX_Text(dx, kMessage, m_strMessage);
}

BOOL CColumnMappingPageResultPreviewDlg::OnInitDialog() {
  CColumnMappingTemplateDlg::OnInitDialog();
  m_editStatus.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  m_ctrlIcon.SetIcon(LoadIcon(GetTaskcoreInstance(), 27103));
  CWnd* list = GetDlgItem(static_cast<int>(kPreviewList));
  const CRect label = ChildRect(this, m_ctrlLabel), status = ChildRect(this, m_editStatus);
  // Measured before the first layout, while the controls still stand as in the template: the label
  // ends at 140 and the text below it starts at 143, so the gap is 3 dialog units in pixels. The
  // layout repeats it between grid and label.
  m_nGridGap = status.top - label.bottom;
  const CRect at = list != nullptr ? ChildRect(this, *list) : CRect();
  if (list == nullptr ||
      !m_ctrlGrid.Create(at, this, kPreviewList, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP)) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // The grid takes the list's place in the window order, and with it the tab position, so this has
  // to happen before the list is destroyed. It also has the list's control ID.
  m_ctrlGrid.SetWindowPos(list, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  list->DestroyWindow();
  m_ctrlGrid.ModifyStyle(WS_BORDER, WS_CHILD | WS_TABSTOP);
  m_ctrlGrid.ModifyStyleEx(0, WS_EX_STATICEDGE);
  m_ctrlGrid.SetDrawMethod(1, FALSE);
  m_ctrlGrid.SetDrawLines(1, FALSE);
  m_ctrlGrid.SetListMode(TRUE, FALSE);
  m_ctrlGrid.SetFont(PageFont(this), FALSE);
  if (CFont* font = GetPreviewFont()) m_editMessage.SetFont(font, FALSE);
  // SetMessage may have stored a text before the window existed, so the choice between message and
  // grid is made here.
  ShowForMessage();
  UpdateData(FALSE);
  CRect client;
  GetClientRect(&client);
  OnSizeWorking(client.Width(), client.Height());
  return TRUE;
}

void CColumnMappingPageResultPreviewDlg::ShowForMessage() {
  if (GetSafeHwnd() == nullptr) return;
  const int grid = m_strMessage.IsEmpty() ? SW_SHOW : SW_HIDE;
  m_editMessage.ShowWindow(m_strMessage.IsEmpty() ? SW_HIDE : SW_SHOW);
  // The casts give the list one element type; from pointers to different classes the compiler
  // could not deduce it.
  for (CWnd* w : {static_cast<CWnd*>(&m_ctrlGrid), static_cast<CWnd*>(&m_ctrlLabel), static_cast<CWnd*>(&m_ctrlIcon),
                  static_cast<CWnd*>(&m_editStatus)})
    if (w->GetSafeHwnd() != nullptr) w->ShowWindow(grid);
}

// An empty text brings the grid and the status controls back; any other text hides them and shows
// the message in their place.
bool CColumnMappingPageResultPreviewDlg::SetMessage(const CString& text) {
  m_strMessage = ReplaceNToNR(text);
  if (GetSafeHwnd() != nullptr) {
    UpdateData(FALSE);
    ShowForMessage();
  }
  return true;
}

bool CColumnMappingPageResultPreviewDlg::RunPreview(const CString& script, const CString& scriptForGUI) {
  m_pSettings->m_strScript = script;
  m_pSettings->m_strScriptForGUI = scriptForGUI;
  // The grid receives a plain pointer, so the settings object is kept as a member and refilled for
  // each run.
  m_ctrlGrid.SetData(m_pSettings.get(), false);
  if (m_ctrlGrid.UpdateCtrl()) {
    // Selects the first data row, leaving out row 0 and column 0: with four columns the range
    // covers columns 1 to 3 of row 1. With only one row there is nothing to select.
    if (m_ctrlGrid.GetRowCount() > 1)
      m_ctrlGrid.SetSelectedRange(CExCellRange(1, 1, 1, m_ctrlGrid.GetColCount() - 1), FALSE);
    m_strStatus = m_ctrlGrid.GetStatusStr();
    if (m_ctrlGrid.IsStatusValid() && m_editMessage.GetSafeHwnd() != nullptr) m_editMessage.ShowWindow(SW_HIDE);
    if (GetSafeHwnd() != nullptr) UpdateData(FALSE);
    return true;
  }
  // An invalid status carries the reason for the failure, which goes into message 96 for the user.
  // A failure with a valid status has no such explanation and is reported as an internal error.
  if (!m_ctrlGrid.IsStatusValid()) {
    CString text;
    // GetString passes a character pointer, which is what %s needs in a variable argument list.
    text.Format(GetTaskcoreMsg(96), m_ctrlGrid.GetStatusStr().GetString());
    CMessageBox::Show(text, MB_ICONSTOP, this);
  } else {
    ST_INTERNAL_ERROR(kUnit);
  }
  return false;
}

void CColumnMappingPageResultPreviewDlg::OnSizeWorking(int cx, int cy) {
  if (m_editStatus.GetSafeHwnd() == nullptr || m_ctrlGrid.GetSafeHwnd() == nullptr) return;
  const CRect status = ChildRect(this, m_editStatus), label = ChildRect(this, m_ctrlLabel),
              icon = ChildRect(this, m_ctrlIcon);
  CWindowsMoving moving;
  const int statusBottom = cy - 5, statusTop = statusBottom - status.Height();
  // Label and icon follow the status text by the same distance. With a height of 300 and a status
  // text 40 high, its top belongs at 255; if it stood at 205, everything moves down by 50. A
  // second call with the same size gives 0.
  const int down = statusTop - status.top;
  moving.Add(&m_editStatus, CRect(5, statusTop, std::max(6, cx - 5), statusBottom));
  const CRect labelAt(5, label.top + down, 5 + label.Width(), label.bottom + down);
  moving.Add(&m_ctrlLabel, labelAt);
  // Keeps the icon's distance from the label while the label is put at the left margin.
  moving.Add(&m_ctrlIcon, CRect(icon.left + 5 - label.left, icon.top + down, icon.right + 5 - label.left, icon.bottom + down));
  moving.Add(&m_ctrlGrid, CRect(5, 5, std::max(6, cx - 5), std::max(6, labelAt.top - m_nGridGap)));
  // The message edit is sized even while hidden, so it fits the page as soon as ShowForMessage
  // shows it.
  moving.Add(&m_editMessage, CRect(5, 5, std::max(6, cx - 5), std::max(6, cy - 5)));
  moving.Move();
}
