/*
 * Lists the known databases and records the key of the chosen one. SetData comes first, with the
 * databases and the connection to preselect; OnInitDialog asks for a refresh, and FillList makes a
 * row for each entry, storing its key as item data. OnOK goes back from the selected row through
 * that key to the entry. Row numbers cannot serve for this, as sorting reorders them.
 */
#include "tasks/taskcore/Tasks/SelectCorvaneDBDlg.h"

#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kSelectCorvaneDBDlgUnit[] = "SelectCorvaneDBDlg";
constexpr UINT kList = 27195;
constexpr DWORD kSelectCorvaneDBDlgChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const AfxDlgItem kSelectCorvaneDBDlgItems[] = {
    {"SysListView32", "", kList, 7, 7, 232, 110, kSelectCorvaneDBDlgChild | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE},
    {"BUTTON", "OK", IDOK, 75, 124, 50, 14, kSelectCorvaneDBDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 132, 124, 50, 14, kSelectCorvaneDBDlgChild, 0},
    {"BUTTON", "&Help", 9, 189, 124, 50, 14, kSelectCorvaneDBDlgChild, 0},
};
const AfxDlgTemplate kSelectCorvaneDBDlgTemplate = {"Select Corvane DB", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0,
                                  246, 145, "MS Sans Serif", 8, kSelectCorvaneDBDlgItems, static_cast<int>(std::size(kSelectCorvaneDBDlgItems))};
const AfxResource kSelectCorvaneDBDlgRes(GetTaskcoreInstance(), RT_DIALOG, 27129, &kSelectCorvaneDBDlgTemplate);

}  // namespace

CString CorvaneDBText(const CString& database, const CString& connection) {
  return StringFormat("%s - %s", database.GetString(), connection.GetString());
}

BEGIN_MESSAGE_MAP(CSelectCorvaneDBDlg, CDlgWithHelp)
  ON_NOTIFY(NM_DBLCLK, kList, OnDblclkList)
  ON_NOTIFY(LVN_COLUMNCLICK, kList, OnColumnClick)
  ON_BN_CLICKED(9, OnHelp)
END_MESSAGE_MAP()

bool CSelectCorvaneDBDlg::SetData(const CString& connection, const CCorvaneDBs* databases) {
  const CConnectionString text(connection);
  // FillList builds the same text for its rows, so both sides must go through CorvaneDBText to
  // match.
  m_strPreset = CorvaneDBText(text.GetDBName(), text.GetConnectionName());
  m_pDatabases = databases;
  return true;
}

void CSelectCorvaneDBDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kList, m_ctrlList);
}

BOOL CSelectCorvaneDBDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  // A failed refresh ends the dialog as cancelled before a row is made; unlike a failed fill, it
  // is not reported here.
  if (!g_DBManager.UpdateCorvaneDBList()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (!FillList()) {
    ST_INTERNAL_ERROR(kSelectCorvaneDBDlgUnit);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

bool CSelectCorvaneDBDlg::FillList() {
  m_ctrlList.SetExtendedStyle(LVS_EX_ONECLICKACTIVATE | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const char* headings[] = {"DSN", "DB", "CONNECTION"};
  for (int c = 0; c < 3; ++c)
    if (m_ctrlList.InsertColumn(c, headings[c], LVCFMT_LEFT, 100) != c) return false;
  // A null list from SetData makes the fill fail, and OnInitDialog then reports and closes.
  if (m_pDatabases == nullptr) return false;
  bool remembered = false;
  DWORD_PTR rememberedKey = 0;
  for (const auto& [key, db] : m_pDatabases->Items()) {
    const int row = m_ctrlList.InsertItem(m_ctrlList.GetItemCount(), db.GetDSN());
    if (row < 0 || !m_ctrlList.SetItemData(row, key) || !m_ctrlList.SetItemText(row, 1, db.GetDBName()) ||
        !m_ctrlList.SetItemText(row, 2, db.GetConnectionName()))
      return false;
    // If two entries share database and connection name, the first one met is preselected.
    if (!remembered && CorvaneDBText(db.GetDBName(), db.GetConnectionName()) == m_strPreset) {
      remembered = true;
      rememberedKey = key;
    }
  }
  m_ctrlList.Sort(m_ctrlList.GetSortColumn(), m_ctrlList.IsAscending());
  if (!remembered) return true;
  // Sorting may have moved the rows, so the match is sought by its key: inserted as row 0, it may
  // now be row 2.
  LVFINDINFO find{LVFI_PARAM, nullptr, static_cast<LPARAM>(rememberedKey)};
  const int row = m_ctrlList.FindItem(&find);
  if (row < 0) return false;
  m_ctrlList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_ctrlList.EnsureVisible(row, FALSE);
  return true;
}

// The list sorts itself on the header click (ascending for a new column,
// reversed for the same one); rows keep their states, so the selection
// stays: it is only brought into view again.
void CSelectCorvaneDBDlg::OnColumnClick(NMHDR*, LRESULT* result) {
  const int row = m_ctrlList.GetNextItem(-1, LVNI_SELECTED);
  if (row >= 0) {
    m_ctrlList.SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
    m_ctrlList.EnsureVisible(row, FALSE);
  }
  *result = 0;
}

void CSelectCorvaneDBDlg::OnDblclkList(NMHDR*, LRESULT* result) {
  // With no row selected, OnOK shows message 81 and the dialog stays open.
  OnOK();
  *result = 0;
}

void CSelectCorvaneDBDlg::OnOK() {
  const int row = m_ctrlList.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) {
    CMessageBox::Show(GetTaskcoreMsg(81), MB_ICONEXCLAMATION, this);
    return;
  }
  // FillList stored the key as item data; narrowed to UINT, it is turned back into a key for the
  // lookup.
  const CCorDBKey key(static_cast<UINT>(m_ctrlList.GetItemData(row)));
  const CCorvaneDB* db = m_pDatabases != nullptr ? m_pDatabases->Find(key) : nullptr;
  if (db == nullptr) {
    ST_INTERNAL_ERROR(kSelectCorvaneDBDlgUnit);
    return;
  }
  // Reached only with an entry found, so a refused OK leaves the former key. The preset follows
  // the choice, and a later fill would select it again.
  m_Key = key;
  m_strPreset = CorvaneDBText(db->GetDBName(), db->GetConnectionName());
  CDlgWithHelp::OnOK();
}
