#include "tasks/tablegate/views/resultview.h"

#include <iterator>

#include "tasks/tablegate/dbclient.h"

namespace {

constexpr UINT kResultviewList = 1001, kStatus = 1002;
const AfxDlgItem kResultviewItems[] = {
    {"SysListView32", "", kResultviewList, 4, 4, 392, 200, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, WS_EX_CLIENTEDGE},
    {"STATIC", "", kStatus, 4, 208, 300, 8, WS_CHILD | WS_VISIBLE, 0},
    {"BUTTON", "Close", IDCANCEL, 346, 206, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};
const AfxDlgTemplate kResultviewTemplate = {"Rows", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 0, 400, 224,
                                  "MS Sans Serif", 8, kResultviewItems, static_cast<int>(std::size(kResultviewItems))};

bool ShowRows(const CString& title, CDBClient& client, const CString& sql, CWnd* parent) {
  CStringArray columns;
  std::vector<CStringArray> rows;
  bool more = false;
  CString error;
  if (!client.FetchRows(sql, CDBClient::kViewRowLimit, &columns, &rows, &more, &error)) {
    CMessageBox::Show(error, MB_ICONERROR, parent);
    return false;
  }
  CResultViewDlg dlg(title, columns, rows, more, parent);
  dlg.InitModalIndirect(&kResultviewTemplate, parent);
  dlg.DoModal();
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CResultViewDlg, CDialog)
  ON_WM_SIZE()
END_MESSAGE_MAP()

CResultViewDlg::CResultViewDlg(const CString& title, const CStringArray& columns, const std::vector<CStringArray>& rows,
                               bool more, CWnd* parent)
    : CDialog(0, parent), m_strTitle(title), m_columns(columns), m_rows(rows) {
  m_strStatus = more ? StringFormat("The first %i rows", CDBClient::kViewRowLimit)
                     : StringFormat("%i rows", static_cast<int>(rows.size()));
}

void CResultViewDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kResultviewList, m_ctrlList);
  DDX_Text(dx, kStatus, m_strStatus);
}

BOOL CResultViewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_strTitle);
  m_ctrlList.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (INT_PTR c = 0; c < m_columns.GetSize(); ++c)
    m_ctrlList.InsertColumn(static_cast<int>(c), m_columns[c], LVCFMT_LEFT, 100);
  for (const CStringArray& row : m_rows) {
    const int r = m_ctrlList.InsertItem(m_ctrlList.GetItemCount(), row.GetSize() > 0 ? row[0].GetString() : "");
    for (INT_PTR c = 1; c < row.GetSize(); ++c) m_ctrlList.SetItemText(r, static_cast<int>(c), row[c]);
  }
  return TRUE;
}

void CResultViewDlg::OnSize(UINT, int cx, int cy) {
  Default();
  if (m_ctrlList.GetSafeHwnd() == nullptr) return;
  CWnd* status = GetDlgItem(kStatus);
  CWnd* close = GetDlgItem(IDCANCEL);
  if (status == nullptr || close == nullptr) return;
  CRect closeRect = GetChildRect(this, *close);
  const int w = closeRect.Width(), h = closeRect.Height();
  closeRect = CRect(cx - 6 - w, cy - 4 - h, cx - 6, cy - 4);
  CWindowsMoving moving;
  moving.Add(&m_ctrlList, CRect(6, 6, cx - 6, closeRect.top - 4));
  moving.Add(status, CRect(6, closeRect.top + 2, closeRect.left - 6, closeRect.bottom));
  moving.Add(close, closeRect);
  moving.Move();
}

bool CDBClient::ViewSQL(const char* sql, CWnd* parent) { return ShowRows(sql ? sql : "", *this, sql ? sql : "", parent); }

bool CDBClient::ViewTable(CTableKey key, CWnd* parent) {
  const CTable* table = m_bCatalogue ? m_Tables.Find(key) : nullptr;
  if (table == nullptr) {
    ST_INTERNAL_ERROR("tablegate/views");
    return false;
  }
  return ShowRows(table->GetFullNameWODB(), *this, "SELECT * FROM " + table->GetFullNameWODBAndBrackets(), parent);
}
