#include "tasks/taskcore/Tasks/SelectSourceTablesDlg.h"

#include <iterator>

#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewListCtrl.h"
#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kSelectSourceTablesDlgUnit[] = "SelectSourceTablesDlg";
constexpr UINT kServer = 27182, kDatabase = 27163, kUser = 27191, kSelectSourceTablesDlgList = 27193, kSelectAll = 27125,
               kDeselectAll = 27111, kSelectSourceTablesDlgPreview = 27122, kSelected = 27180, kPosition = 27190;
constexpr DWORD kSelectSourceTablesDlgChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kField = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_AUTOHSCROLL;
const AfxDlgItem kSelectSourceTablesDlgItems[] = {
    {"STATIC", "Server:", 0xFFFF, 7, 9, 30, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kServer, 40, 7, 90, 12, kField, 0},
    {"STATIC", "Database:", 0xFFFF, 135, 9, 35, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kDatabase, 172, 7, 80, 12, kField, 0},
    {"STATIC", "User:", 0xFFFF, 256, 9, 20, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kUser, 278, 7, 60, 12, kField, 0},
    {"BUTTON", "Source Tables/Views List", 27261, 7, 24, 331, 170, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0},
    {"SysListView32", "", kSelectSourceTablesDlgList, 13, 36, 319, 136, kSelectSourceTablesDlgChild | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE},
    {"STATIC", "Selected:", 0xFFFF, 13, 178, 32, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kSelected, 47, 176, 30, 12, kField, 0},
    {"EDIT", "", kPosition, 272, 176, 60, 12, kField | ES_RIGHT, 0},
    {"BUTTON", "&Filter...", 27114, 90, 176, 40, 14, WS_CHILD, 0},
    {"BUTTON", "&T", 27150, 132, 176, 15, 14, WS_CHILD, 0},
    {"BUTTON", "&Q", 27144, 149, 176, 15, 14, WS_CHILD, 0},
    {"BUTTON", "OK", IDOK, 345, 7, 60, 14, kSelectSourceTablesDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 345, 24, 60, 14, kSelectSourceTablesDlgChild, 0},
    {"BUTTON", "&Help", 9, 345, 41, 60, 14, kSelectSourceTablesDlgChild, 0},
    {"BUTTON", "&Select All", kSelectAll, 345, 65, 60, 14, kSelectSourceTablesDlgChild, 0},
    {"BUTTON", "&Deselect All", kDeselectAll, 345, 82, 60, 14, kSelectSourceTablesDlgChild, 0},
    {"BUTTON", "&Preview...", kSelectSourceTablesDlgPreview, 345, 106, 60, 14, kSelectSourceTablesDlgChild, 0},
};
const AfxDlgTemplate kSelectSourceTablesDlgTemplate = {"Select Source Tables/Views", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                  WS_EX_DLGMODALFRAME, 0, 0, 412, 200, "MS Sans Serif", 8, kSelectSourceTablesDlgItems,
                                  static_cast<int>(std::size(kSelectSourceTablesDlgItems))};
const AfxResource kSelectSourceTablesDlgRes(GetTaskcoreInstance(), RT_DIALOG, 27130, &kSelectSourceTablesDlgTemplate);

}  // namespace

BEGIN_MESSAGE_MAP(CSelectSourceTablesDlg, CResizableDlg)
  ON_NOTIFY(LVN_ITEMCHANGED, kSelectSourceTablesDlgList, OnItemchanged)
  ON_NOTIFY(NM_CLICK, kSelectSourceTablesDlgList, OnClickList)
  ON_NOTIFY(NM_DBLCLK, kSelectSourceTablesDlgList, OnDblclkList)
  ON_BN_CLICKED(kSelectAll, OnSelectAll)
  ON_BN_CLICKED(kDeselectAll, OnDeselectAll)
  ON_BN_CLICKED(kSelectSourceTablesDlgPreview, OnPreview)
END_MESSAGE_MAP()

bool CSelectSourceTablesDlg::SetParam(const CDBClient* client) {
  m_pClient = client;
  m_pTables = client != nullptr ? client->GetTables() : nullptr;
  if (m_pTables == nullptr) return false;
  const CDBConnectInfo& info = client->GetConnectInfo();
  m_strServer = info.GetServer();
  m_strDatabase = info.GetDBName();
  m_strUser = info.GetUserName();
  m_checked.clear();
  for (const auto& item : m_pTables->Items()) m_checked[item.first] = false;
  return true;
}

bool CSelectSourceTablesDlg::SetSelectedTables(const CTableKeysArr& keys) {
  for (auto& entry : m_checked) entry.second = false;
  for (INT_PTR i = 0; i < keys.GetSize(); ++i) {
    auto at = m_checked.find(keys[i]);
    if (at == m_checked.end()) {
      ST_INTERNAL_ERROR(kSelectSourceTablesDlgUnit);
      return false;
    }
    at->second = true;
  }
  return true;
}

bool CSelectSourceTablesDlg::GetSelectedTables(CTableKeysArr& keys) const {
  keys.RemoveAll();
  if (m_pTables == nullptr) return true;
  for (const auto& item : m_pTables->Items()) {
    auto at = m_checked.find(item.first);
    if (at != m_checked.end() && at->second) keys.Add(item.first);
  }
  return true;
}

void CSelectSourceTablesDlg::DoDataExchange(CDataExchange* dx) {
  CResizableDlg::DoDataExchange(dx);
  DDX_Control(dx, kSelectSourceTablesDlgList, m_ctrlList);
}

CString CSelectSourceTablesDlg::GetDlgItemText(int id) const {
  CWnd* w = GetDlgItem(id);
  return w != nullptr ? w->GetWindowText() : CString();
}

BOOL CSelectSourceTablesDlg::OnInitDialog() {
  CResizableDlg::OnInitDialog();
  if (!OpenResizable() || !FillList()) {
    ST_INTERNAL_ERROR(kSelectSourceTablesDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  LOGFONT font{};
  GetLogFontDefault(font);
  font.lfWeight = 700;
  m_fontBold.CreateFontIndirect(&font);
  const struct {
    UINT id;
    const CString& text;
  } fields[] = {{kServer, m_strServer}, {kDatabase, m_strDatabase}, {kUser, m_strUser}};
  for (const auto& f : fields)
    if (CWnd* w = GetDlgItem(static_cast<int>(f.id))) {
      w->SetFont(&m_fontBold);
      w->SetWindowText(f.text);
    }
  m_layout.Start(this);
  using L = CAnchoredLayout;
  m_layout.Add(this, GetDlgItem(27261), L::growX | L::growY);
  m_layout.Add(this, &m_ctrlList, L::growX | L::growY);
  for (CWnd* w : GetChildren()) {
    const int id = w->GetDlgCtrlID();
    if (id == kSelected || id == kPosition || id == 27114 || id == 27150 || id == 27144 ||
        (id == 0xFFFF && GetChildRect(this, *w).top > GetChildRect(this, m_ctrlList).bottom))
      m_layout.Add(this, w, id == kPosition ? L::bottom | L::right : L::bottom);
  }
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL), 9u, kSelectAll, kDeselectAll, kSelectSourceTablesDlgPreview})
    m_layout.Add(this, GetDlgItem(static_cast<int>(id)), L::right);
  PlaceWindow();
  return TRUE;
}

bool CSelectSourceTablesDlg::FillList() {
  if (m_pTables == nullptr) return false;
  m_ctrlList.SetExtendedStyle(LVS_EX_ONECLICKACTIVATE | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP |
                              LVS_EX_CHECKBOXES | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
  if (!LoadRowStateImages(m_images)) return false;
  m_ctrlList.SetImageList(&m_images, LVSIL_SMALL);
  const char* headings[] = {"Table Name", "Schema Name", "Type"};
  const int widths[] = {190, 150, 40};
  for (int c = 0; c < 3; ++c)
    if (m_ctrlList.InsertColumn(c, headings[c], LVCFMT_LEFT, widths[c]) != c) return false;
  m_bTracking = false;
  for (const auto& [key, table] : m_pTables->Items()) {
    const int row = m_ctrlList.InsertItem(m_ctrlList.GetItemCount(), table.GetName(),
                                          table.GetValidState().IsValid() ? 0 : 1);
    if (row < 0 || !m_ctrlList.SetItemData(row, key) || !m_ctrlList.SetItemText(row, 1, table.GetSchemaName()) ||
        !m_ctrlList.SetItemText(row, 2, table.GetShortType()))
      return false;
    m_bGuard = false;
    m_ctrlList.SetCheck(row, m_checked[key]);
    m_bGuard = true;
  }
  m_ctrlList.Sort(0, true);
  m_bTracking = true;
  UpdateCounters();
  return true;
}

const CTable* CSelectSourceTablesDlg::TableOfRow(int row) const {
  if (row < 0 || m_pTables == nullptr) return nullptr;
  return m_pTables->Find(CTableKey(static_cast<UINT>(m_ctrlList.GetItemData(row))));
}

void CSelectSourceTablesDlg::OnItemchanged(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  if (nm->iItem < 0) return;
  if (m_bGuard && m_ctrlList.GetCheck(nm->iItem)) {
    const CTable* table = TableOfRow(nm->iItem);
    if (table != nullptr && !table->GetValidState().IsValid()) {
      m_bGuard = false;
      m_ctrlList.SetCheck(nm->iItem, FALSE);  // an invalid table is never checked
      m_bGuard = true;
    }
  }
  if (!m_bTracking) return;
  m_checked[static_cast<UINT>(m_ctrlList.GetItemData(nm->iItem))] = m_ctrlList.GetCheck(nm->iItem) != FALSE;
  UpdateCounters();
}

void CSelectSourceTablesDlg::UpdateCounters() {
  int checked = 0;
  for (const auto& entry : m_checked) checked += entry.second;
  const int focused = m_ctrlList.GetNextItem(-1, LVNI_FOCUSED);
  const int rows = m_ctrlList.GetItemCount();
  if (CWnd* w = GetDlgItem(kSelected)) w->SetWindowText(StringFormat("%i", checked));
  if (CWnd* w = GetDlgItem(kPosition))
    w->SetWindowText(focused >= 0 ? StringFormat("%i/%i", focused + 1, rows) : StringFormat("%i", rows));
  if (CWnd* w = GetDlgItem(kSelectSourceTablesDlgPreview)) w->EnableWindow(focused >= 0);
}

void CSelectSourceTablesDlg::OnClickList(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(header);
  *result = 0;
  int selected = 0;
  for (int r = m_ctrlList.GetNextItem(-1, LVNI_SELECTED); r != -1; r = m_ctrlList.GetNextItem(r, LVNI_SELECTED))
    ++selected;
  if (nm->iItem < 0 || nm->iSubItem != 0 || selected != 1) return;
  const CTable* table = TableOfRow(nm->iItem);
  if (table != nullptr && !table->GetValidState().IsValid())
    CMessageBox::Show(table->GetValidState().GetReason(), MB_ICONERROR, this);
}

void CSelectSourceTablesDlg::OnDblclkList(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(header);
  *result = 0;
  if (nm->iItem >= 0 && nm->iSubItem == 0) OnPreview();
}

void CSelectSourceTablesDlg::OnPreview() {
  const int focused = m_ctrlList.GetNextItem(-1, LVNI_FOCUSED);
  if (focused < 0 || m_pClient == nullptr) return;
  const_cast<CDBClient*>(m_pClient)->ViewTable(CTableKey(static_cast<UINT>(m_ctrlList.GetItemData(focused))), this);
}

