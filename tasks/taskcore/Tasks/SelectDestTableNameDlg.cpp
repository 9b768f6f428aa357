#include "tasks/taskcore/Tasks/SelectDestTableNameDlg.h"

#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kSelectDestTableNameDlgUnit[] = "SelectDestTableNameDlg";
constexpr UINT kSchema = 27155, kTable = 27186, kSelectDestTableNameDlgList = 27197, kDontShow = 27145, kFileName = 27513,
               kBrowse = 27514, kKVFSchema = 27187;
constexpr UINT kFilterIDs[CSelectDestTableNameDlg::fCount] = {27150, 27154, 27149, 27129, 27148, 27151};
constexpr DWORD kSelectDestTableNameDlgChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kToggle = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE;

const AfxDlgItem kDestItems[] = {
    {"STATIC", "S&chema Name", 27241, 7, 7, 120, 8, WS_CHILD | WS_VISIBLE, 0},
    {"COMBOBOX", "", kSchema, 7, 17, 150, 100, kSelectDestTableNameDlgChild | CBS_DROPDOWNLIST, 0},
    {"STATIC", "Table &Name", 27251, 165, 7, 120, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kTable, 165, 17, 150, 12, kSelectDestTableNameDlgChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "&List of DestinationTables", 27224, 7, 35, 150, 8, WS_CHILD | WS_VISIBLE, 0},
    {"SysListView32", "", kSelectDestTableNameDlgList, 7, 45, 308, 130, kSelectDestTableNameDlgChild | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
     WS_EX_CLIENTEDGE},
    {"STATIC", "&Display type:", 27225, 7, 183, 50, 8, WS_CHILD | WS_VISIBLE, 0},
    {"BUTTON", "&T", 27150, 60, 180, 20, 14, kToggle | WS_VISIBLE, 0},
    {"BUTTON", "&V", 27154, 82, 180, 20, 14, kToggle | WS_VISIBLE, 0},
    {"BUTTON", "&ST", 27149, 104, 180, 20, 14, kToggle | WS_VISIBLE, 0},
    {"BUTTON", "&A", 27129, 126, 180, 20, 14, kToggle, 0},
    {"BUTTON", "S&Y", 27148, 148, 180, 20, 14, kToggle, 0},
    {"BUTTON", "&O", 27151, 170, 180, 20, 14, kToggle, 0},
    {"BUTTON", "OK", IDOK, 322, 7, 50, 14, kSelectDestTableNameDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 322, 24, 50, 14, kSelectDestTableNameDlgChild, 0},
    {"BUTTON", "&Help", 9, 322, 41, 50, 14, kSelectDestTableNameDlgChild, 0},
};
const AfxDlgTemplate kDestTemplate = {"Define destination schema and table name",
                                      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_DLGMODALFRAME, 0, 0,
                                      380, 200, "MS Sans Serif", 8, kDestItems,
                                      static_cast<int>(std::size(kDestItems))};
const AfxDlgItem kConfirmItems[] = {
    {"STATIC", "", 0xFFFF, 7, 7, 21, 20, WS_CHILD | WS_VISIBLE | SS_ICON, 0},
    {"STATIC",
     "[System] and [Public] Schemas are used to store system information. Importing to these Schemas is not "
     "recommended.",
     0xFFFF, 35, 7, 180, 30, WS_CHILD | WS_VISIBLE, 0},
    {"BUTTON", "&Don't show me this again", kDontShow, 35, 42, 120, 10, kSelectDestTableNameDlgChild | BS_AUTOCHECKBOX, 0},
    {"BUTTON", "OK", IDOK, 55, 60, 50, 14, kSelectDestTableNameDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 110, 60, 50, 14, kSelectDestTableNameDlgChild, 0},
    {"BUTTON", "&Help", 9, 165, 60, 50, 14, kSelectDestTableNameDlgChild, 0},
};
const AfxDlgTemplate kConfirmTemplate = {"Warning", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 222, 81,
                                         "MS Sans Serif", 8, kConfirmItems,
                                         static_cast<int>(std::size(kConfirmItems))};
const AfxDlgItem kKVFItems[] = {
    {"STATIC", "&File name", 0xFFFF, 7, 7, 60, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kFileName, 7, 17, 200, 12, kSelectDestTableNameDlgChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "&Browse", kBrowse, 212, 16, 50, 14, kSelectDestTableNameDlgChild, 0},
    {"STATIC", "S&chema Name", 27241, 7, 35, 100, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kKVFSchema, 7, 45, 120, 12, kSelectDestTableNameDlgChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "Table &Name", 27251, 135, 35, 100, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kTable, 135, 45, 127, 12, kSelectDestTableNameDlgChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "&Help", 9, 100, 66, 50, 14, kSelectDestTableNameDlgChild, 0},
    {"BUTTON", "OK", IDOK, 156, 66, 50, 14, kSelectDestTableNameDlgChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 212, 66, 50, 14, kSelectDestTableNameDlgChild, 0},
};
const AfxDlgTemplate kKVFTemplate = {"Specify destination table name and file path",
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 269, 87,
                                     "MS Sans Serif", 8, kKVFItems, static_cast<int>(std::size(kKVFItems))};
const AfxResource kDestRes(GetTaskcoreInstance(), RT_DIALOG, 27128, &kDestTemplate);
const AfxResource kConfirmRes(GetTaskcoreInstance(), RT_DIALOG, 27109, &kConfirmTemplate);
const AfxResource kKVFRes(GetTaskcoreInstance(), RT_DIALOG, 103, &kKVFTemplate);

}  // namespace

// --- the warning -------------------------------------------------------------------

void CConfirmSelectSystemSchemaDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kDontShow, m_btnDontShow);
  DDX_Check(dx, kDontShow, m_nDontShow);
}

BOOL CConfirmSelectSystemSchemaDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  for (CWnd* child : GetChildren())
    if (auto* icon = dynamic_cast<CStatic*>(child); icon != nullptr && (icon->GetStyle() & 0x1F) == SS_ICON)
      icon->SetIcon(LoadIcon(GetTaskcoreInstance(), 27103));
  return TRUE;
}

// --- the destination table ---------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectDestTableNameDlg, CResizableDlg)
  ON_CBN_SELCHANGE(kSchema, OnSelchangeSchema)
  ON_BN_CLICKED(27150, OnFilterTables)
  ON_BN_CLICKED(27154, OnFilterViews)
  ON_BN_CLICKED(27149, OnFilterSysTables)
  ON_NOTIFY(NM_DBLCLK, kSelectDestTableNameDlgList, OnDblclkList)
  ON_BN_CLICKED(9, OnHelp)
END_MESSAGE_MAP()

bool CSelectDestTableNameDlg::SetData(const CString& table, const CString& schema, const CDBClient* client,
                                      bool warn) {
  m_strTable = table;
  m_strSchema = schema;
  m_bWarn = warn;
  m_pClient = client;
  m_pSchemas = client != nullptr ? client->GetSchemas() : nullptr;
  m_pTables = client != nullptr ? client->GetTables() : nullptr;
  if (m_pSchemas == nullptr || m_pTables == nullptr) {
    ST_INTERNAL_ERROR(kSelectDestTableNameDlgUnit);
    return false;
  }
  return true;
}

bool CSelectDestTableNameDlg::GetData(CString& table, CString& schema, bool& warn) const {
  table = m_strTable;
  schema = m_strSchema;
  warn = m_bWarn;
  return true;
}

void CSelectDestTableNameDlg::DoDataExchange(CDataExchange* dx) {
  CResizableDlg::DoDataExchange(dx);
  DDX_Control(dx, kSchema, m_ctrlSchema);
  DDX_Control(dx, kTable, m_editTable);
  DDX_Control(dx, kSelectDestTableNameDlgList, m_ctrlList);
  for (int f = 0; f < fCount; ++f) DDX_Control(dx, static_cast<int>(kFilterIDs[f]), m_btnFilter[f]);
  DDX_Text(dx, kTable, m_strTable);
}

BOOL CSelectDestTableNameDlg::OnInitDialog() {
  CResizableDlg::OnInitDialog();
  if (!OpenResizable() || !FillSchemas()) {
    ST_INTERNAL_ERROR(kSelectDestTableNameDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  for (int f = 0; f < fCount; ++f) m_btnFilter[f].SetCheck(m_bFilter[f] ? BST_CHECKED : BST_UNCHECKED);
  m_ctrlList.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);
  if (m_ctrlList.InsertColumn(0, "Table Type", LVCFMT_LEFT, 180) != 0 ||
      m_ctrlList.InsertColumn(1, "Table Name", LVCFMT_LEFT, 200) != 1 || !FillTables()) {
    ST_INTERNAL_ERROR(kSelectDestTableNameDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // The controls' places at the template size, for the layout.
  m_layout.Start(this);
  using L = CAnchoredLayout;
  m_layout.Add(this, GetDlgItem(kTable), L::growX);
  m_layout.Add(this, GetDlgItem(kSelectDestTableNameDlgList), L::growX | L::growY);
  for (UINT id : {27225u, 27150u, 27154u, 27149u, 27129u, 27148u, 27151u})
    m_layout.Add(this, GetDlgItem(static_cast<int>(id)), L::bottom);
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL), 9u})
    m_layout.Add(this, GetDlgItem(static_cast<int>(id)), L::right);
  PlaceWindow();
  return TRUE;
}

bool CSelectDestTableNameDlg::FillSchemas() {
  if (m_pSchemas == nullptr) return false;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& [key, schema] : m_pSchemas->Items()) {
      if (g_arrSystemSchema.IsSystemSchema(schema.GetName()) != (pass == 1)) continue;
      const int at = m_ctrlSchema.AddString(schema.GetName());
      if (at < 0) return false;
      m_ctrlSchema.SetItemData(at, key);
    }
  if (!m_strSchema.IsEmpty()) {
    const int at = m_ctrlSchema.FindString(-1, m_strSchema);
    if (at >= 0) m_ctrlSchema.SetCurSel(at);
  }
  return true;
}

bool CSelectDestTableNameDlg::IsListed(const CTable& t) const {
  if (t.IsUserTable()) return m_bFilter[fTables];
  if (t.IsSysTable()) return m_bFilter[fSysTables];
  if (t.IsView()) return m_bFilter[fViews];
  if (t.IsAlias()) return m_bFilter[fAliases];
  if (t.IsSynonym()) return m_bFilter[fSynonyms];
  return m_bFilter[fOther];
}

bool CSelectDestTableNameDlg::FillTables() {
  if (m_pTables == nullptr || m_pSchemas == nullptr) return false;
  m_ctrlList.DeleteAllItems();
  const int sel = m_ctrlSchema.GetCurSel();
  CString schema;
  bool all = true;
  if (sel >= 0) {
    const CSchema* s = m_pSchemas->Find(CSchemaKey(static_cast<UINT>(m_ctrlSchema.GetItemData(sel))));
    if (s == nullptr) return false;
    schema = s->GetName();
    all = false;
  }
  for (const auto& [key, table] : m_pTables->Items()) {
    if (!all && table.GetSchemaName() != schema) continue;
    if (!IsListed(table)) continue;
    const int row = m_ctrlList.InsertItem(m_ctrlList.GetItemCount(), table.GetType());
    if (row < 0 || !m_ctrlList.SetItemData(row, key) || !m_ctrlList.SetItemText(row, 1, table.GetName())) return false;
  }
  m_ctrlList.Sort(-1, true);
  return true;
}

void CSelectDestTableNameDlg::OnSelchangeSchema() {
  if (!FillTables()) ST_INTERNAL_ERROR(kSelectDestTableNameDlgUnit);
}

void CSelectDestTableNameDlg::OnFilter(EFilter filter) {
  const bool on = m_btnFilter[filter].GetCheck() == BST_CHECKED;
  const bool anyOther = (filter != fTables && m_bFilter[fTables]) || (filter != fViews && m_bFilter[fViews]) ||
                        (filter != fSysTables && m_bFilter[fSysTables]);
  if (!on && !anyOther) {
    m_btnFilter[filter].SetCheck(BST_CHECKED);  // one visible filter stays on
    return;
  }
  m_bFilter[filter] = on;
  if (!FillTables()) ST_INTERNAL_ERROR(kSelectDestTableNameDlgUnit);
}

void CSelectDestTableNameDlg::OnDblclkList(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(header);
  if (nm->iItem >= 0 && nm->iSubItem == 1) {
    const CTable* table = m_pTables->Find(CTableKey(static_cast<UINT>(m_ctrlList.GetItemData(nm->iItem))));
    if (table != nullptr) m_editTable.SetWindowText(table->GetName());
  }
  *result = 0;
}

void CSelectDestTableNameDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  CString schema = m_ctrlSchema.GetWindowText();
  schema.Trim();
  if (schema.IsEmpty()) {
    CMessageBox::Show(GetTaskcoreMsg(72), MB_ICONEXCLAMATION, this);
    return;
  }
  if (m_bWarn && g_arrSystemSchema.IsSystemSchema(schema)) {
    CConfirmSelectSystemSchemaDlg confirm(this);
    if (confirm.DoModal() != IDOK) return;
    m_bWarn = !confirm.IsDontShowAgain();
  }
  if (!IsValidTableName(m_strTable)) {
    CMessageBox::Show(GetTaskcoreMsg(73), MB_ICONEXCLAMATION, this);
    return;
  }
  CCheckDBNames names;
  if (!names.IsValidDBName(m_strTable, CCheckDBNames::ntTable)) {
    CMessageBox::Show(StringFormat(GetTaskcoreMsg(74), m_strTable.GetString(), names.GetLastError().GetString()),
                      MB_ICONEXCLAMATION, this);
    return;
  }
  CTable existing;
  if (m_pTables != nullptr && m_pTables->SearchTableByFullName(schema, m_strTable, existing) && existing.IsNoTable()) {
    CMessageBox::Show(GetTaskcoreMsg(75), MB_ICONEXCLAMATION, this);
    return;
  }
  m_strSchema = schema;
  CResizableDlg::OnOK();
}


// --- the KVF destination ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectKVFDestinationDlg, CDlgWithHelp)
  ON_BN_CLICKED(kBrowse, OnBrowse)
END_MESSAGE_MAP()

void CSelectKVFDestinationDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Text(dx, kFileName, m_strFileName);
  DDX_Text(dx, kKVFSchema, m_strSchemaName);
  DDX_Text(dx, kTable, m_strTableName);
}

BOOL CSelectKVFDestinationDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  for (UINT id : {27241u, static_cast<UINT>(kKVFSchema), 27251u, static_cast<UINT>(kTable)})
    if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->ShowWindow(m_bShowSchemaAndTable ? SW_SHOW : SW_HIDE);
  return TRUE;
}

void CSelectKVFDestinationDlg::OnBrowse() {
  UpdateData(TRUE);
  CFileDialog dlg(FALSE, "kvf", m_strFileName,
                  OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
                  GetTaskcoreMsg(100), this);
  CString folder = GetDirectoryName(m_strFileName);
  if (folder.IsEmpty()) folder = m_strDefaultFolder;
  dlg.m_ofn.lpstrInitialDir = folder.GetString();
  if (dlg.DoModal() != IDOK) return;
  m_strFileName = dlg.GetPathName();
  UpdateData(FALSE);
}
