#include "tasks/tablegate/views/chooser.h"

#include <iterator>

namespace {

constexpr UINT kList = 1001, kUser = 1002, kPassword = 1003;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const AfxDlgItem kItems[] = {
    {"SysListView32", "", kList, 7, 7, 232, 90, kChild | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE},
    {"STATIC", "&User:", 0xFFFF, 7, 106, 40, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kUser, 50, 104, 100, 12, kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "&Password:", 0xFFFF, 7, 122, 40, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kPassword, 50, 120, 100, 12, kChild | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE},
    {"BUTTON", "OK", IDOK, 132, 140, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 189, 140, 50, 14, kChild, 0},
};
const AfxDlgTemplate kTemplate = {"Select Data Source", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0,
                                  246, 161, "MS Sans Serif", 8, kItems, static_cast<int>(std::size(kItems))};

}  // namespace

CDataSourceDlg::CDataSourceDlg(const CCorvaneDBs& sources, CDBConnectInfo& info, CWnd* parent)
    : CDialog(0, parent), m_sources(sources), m_info(info) {
  InitModalIndirect(&kTemplate, parent);
}

void CDataSourceDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kList, m_ctrlList);
  DDX_Control(dx, kUser, m_editUser);
  DDX_Control(dx, kPassword, m_editPassword);
}

BOOL CDataSourceDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_ctrlList.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  m_ctrlList.InsertColumn(0, "DSN", LVCFMT_LEFT, 100);
  m_ctrlList.InsertColumn(1, "DB", LVCFMT_LEFT, 100);
  m_ctrlList.InsertColumn(2, "CONNECTION", LVCFMT_LEFT, 100);
  for (const auto& [key, db] : m_sources.Items()) {
    const int row = m_ctrlList.InsertItem(m_ctrlList.GetItemCount(), db.GetDSN());
    m_ctrlList.SetItemData(row, key);
    m_ctrlList.SetItemText(row, 1, db.GetDBName());
    m_ctrlList.SetItemText(row, 2, db.GetConnectionName());
    if (db.GetDSN().CompareNoCase(m_info.GetServer()) == 0)
      m_ctrlList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  m_editUser.SetWindowText(m_info.GetUserName());
  return TRUE;
}

void CDataSourceDlg::OnOK() {
  const int row = m_ctrlList.GetNextItem(-1, LVNI_SELECTED);
  const CCorvaneDB* db = row >= 0 ? m_sources.Find(CCorDBKey(static_cast<UINT>(m_ctrlList.GetItemData(row)))) : nullptr;
  if (db == nullptr) {
    CMessageBox::Show("Please select a data source.", MB_ICONEXCLAMATION, this);
    return;
  }
  m_info.m_strServer = db->GetDSN();
  m_info.m_strDriver.Empty();
  m_info.m_strConnection = db->GetConnectionName();
  m_info.m_strDatabase = db->GetDBName();
  m_info.m_strUser = m_editUser.GetWindowText();
  m_info.m_strPassword = m_editPassword.GetWindowText();
  EndDialog(IDOK);
}

bool CDBClient::SetConnection(CDBConnectInfo& info, bool prompt) {
  if (!prompt) return !info.IsEmpty();
  if (m_pManager == nullptr || !m_pManager->UpdateCorvaneDBList()) return false;
  CDBConnectInfo chosen = info;
  CDataSourceDlg dlg(m_pManager->GetCorvaneDBs(), chosen, nullptr);
  if (dlg.DoModal() != IDOK) return false;
  info = chosen;
  return true;
}
