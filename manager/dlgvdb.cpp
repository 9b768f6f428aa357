// The instance dialog, its sub-dialogs and the advanced settings.
#include "manager/dlgvdb.h"

#include <iterator>
#include <string>

#include "manager/itemdb.h"
#include "manager/itempvdb.h"
#include "manager/talvoclient.h"
#include "platform/lang/lang.h"
#include "platform/win/ctrls.h"

namespace {

constexpr int kPortMin = 6001, kPortMax = 65535;
constexpr DWORD kChild = WS_CHILD | DS_CONTROL;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | WS_VISIBLE;
constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;

const AfxDlgItem kVdbItems[] = {
    {"STATIC", "Instance &Type:", IDC_STATIC, 7, 9, 70, 8, kCemLabel, 0},
    {"COMBOBOX", "", IDC_VDB_TYPE, 80, 7, 100, 60, kCombo, 0},
    {"STATIC", "", IDC_VDB_ICON, 190, 5, 21, 20, SS_ICON | WS_VISIBLE, 0},
    {"STATIC", "Instance &Name:", IDC_STATIC, 7, 27, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_VDB_NAME, 80, 25, 130, 12, kCemEdit, 0},
    {"STATIC", "&Connection Name:", IDC_STATIC, 7, 43, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_VDB_CONNECTION, 80, 41, 130, 12, kCemEdit, 0},
    {"STATIC", "&Port Number:", IDC_STATIC, 7, 59, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_VDB_PORT, 80, 57, 50, 12, kCemEdit | ES_NUMBER, 0},
    {"msctls_updown32", "", IDC_VDB_PORT_SPIN, 130, 57, 10, 12, kSpin, 0},
    {"BUTTON", "De&fault Name", IDC_VDB_DEFAULT_NAME, 150, 57, 60, 12, kCemButton, 0},
    {"BUTTON", "&Auto start", IDC_VDB_AUTO, 80, 74, 70, 10, kCemCheck, 0},
    {"BUTTON", "Advanced", IDC_VDB_ADVANCED, 150, 73, 60, 12, kCemButton, 0},
    {"STATIC", "", IDC_VDB_SEPARATOR, 7, 90, 203, 2, SS_LEFT | WS_VISIBLE, 0},
    {"BUTTON", "OK", IDOK, 106, 160, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 160, 160, 50, 14, kCemButton, 0},
};
const AfxDlgTemplate kVdbTemplate{"Instance Settings", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 217, 181, nullptr,
                                  0, kVdbItems, static_cast<int>(std::size(kVdbItems))};

const AfxDlgItem kEpItems[] = {
    {"BUTTON", "Current", IDC_SUB_CURRENT, 7, 4, 60, 10, kRadio | WS_GROUP, 0},
    {"BUTTON", "Number:", IDC_SUB_BY_NUMBER, 70, 4, 50, 10, kRadio, 0},
    {"EDIT", "", IDC_SUB_NUMBER, 122, 3, 50, 12, kCemEdit, 0},
    {"msctls_updown32", "", IDC_SUB_NUMBER_SPIN, 172, 3, 10, 12, kSpin, 0},
};
const AfxDlgTemplate kEpTemplate{"", kChild, 0, 0, 0, 217, 20, nullptr, 0, kEpItems, static_cast<int>(std::size(kEpItems))};

const AfxDlgItem kRealItems[] = {
    {"STATIC", "Cache size in MB:", IDC_STATIC, 7, 6, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_SUB_CACHE, 80, 4, 60, 12, kCemEdit | ES_NUMBER, 0},
};
const AfxDlgTemplate kRealTemplate{"", kChild, 0, 0, 0, 217, 22, nullptr, 0, kRealItems,
                                   static_cast<int>(std::size(kRealItems))};

const AfxDlgItem kVirtualItems[] = {
    {"STATIC", "Cache size in MB:", IDC_STATIC, 7, 6, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_SUB_CACHE, 80, 4, 60, 12, kCemEdit | ES_NUMBER, 0},
    {"STATIC", "Delta file location:", IDC_STATIC, 7, 22, 70, 8, kCemLabel, 0},
    {"EDIT", "", IDC_SUB_DELTA, 80, 20, 110, 12, kCemEdit, 0},
    {"BUTTON", "...", IDC_SUB_BROWSE, 194, 20, 16, 12, kCemButton, 0},
    {"BUTTON", "In MB (0 if unlimited):", IDC_SUB_IN_MB, 7, 38, 140, 10, kRadio | WS_GROUP, 0},
    {"EDIT", "", IDC_SUB_MB, 150, 37, 60, 12, kCemEdit | ES_NUMBER, 0},
    {"BUTTON", "As % of database size (0 if unlimited):", IDC_SUB_AS_PERCENT, 7, 54, 140, 10, kRadio, 0},
    {"EDIT", "", IDC_SUB_PERCENT, 150, 53, 60, 12, kCemEdit | ES_NUMBER, 0},
};
const AfxDlgTemplate kVirtualTemplate{"", kChild, 0, 0, 0, 217, 70, nullptr, 0, kVirtualItems,
                                      static_cast<int>(std::size(kVirtualItems))};

const AfxDlgItem kSkarvelItems[] = {
    {"STATIC", "Run &mode:", IDC_STATIC, 7, 6, 70, 8, kCemLabel, 0},
    {"COMBOBOX", "", IDC_SUB_RUN_MODE, 80, 4, 100, 60, kCombo, 0},
};
const AfxDlgTemplate kSkarvelTemplate{"", kChild, 0, 0, 0, 217, 22, nullptr, 0, kSkarvelItems,
                                      static_cast<int>(std::size(kSkarvelItems))};

const AfxDlgItem kAdvancedItems[] = {
    {"BUTTON", "&Restart Instance", IDC_ADV_RESTART, 7, 7, 90, 10, kCemCheck, 0},
    {"EDIT", "", IDC_ADV_COUNT, 100, 6, 40, 12, kCemEdit | ES_NUMBER, 0},
    {"msctls_updown32", "", IDC_ADV_SPIN, 140, 6, 10, 12, kSpin, 0},
    {"STATIC", "times", IDC_ADV_TIMES, 154, 8, 30, 8, kCemLabel, 0},
    {"BUTTON", "OK", IDOK, 80, 28, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 134, 28, 50, 14, kCemButton, 0},
};
const AfxDlgTemplate kAdvancedTemplate{"Advanced", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 191, 49, nullptr, 0,
                                       kAdvancedItems, static_cast<int>(std::size(kAdvancedItems))};

const AfxDlgTemplate* templateOf(UINT id) {
  switch (id) {
    case IDD_VDB_EP: return &kEpTemplate;
    case IDD_VDB_REAL: return &kRealTemplate;
    case IDD_VDB_VIRTUAL: return &kVirtualTemplate;
    default: return &kSkarvelTemplate;
  }
}

bool checked(CWnd* dialog, int id) { return static_cast<CButton*>(dialog->GetDlgItem(id))->GetCheck() == BST_CHECKED; }
void check(CWnd* dialog, int id, bool on) {
  static_cast<CButton*>(dialog->GetDlgItem(id))->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

int errorBox(const std::u16string& text) { return ShowMessageBox(text.c_str(), u"Error", MB_ICONSTOP); }

}  // namespace

// ---------------------------------------------------------------- sub-dialogs

BOOL CSubDlgVDB::Place(CWnd* parent, int top) {
  if (!CreateIndirect(templateOf(GetTemplateId()), parent)) return FALSE;
  CRect r;
  GetWindowRect(&r);
  MoveWindow(0, top, r.Width(), r.Height());
  return TRUE;
}

BEGIN_MESSAGE_MAP(CSubDlgVDB_EP, CSubDlgVDB)
ON_BN_CLICKED(IDC_SUB_CURRENT, OnChoice)
ON_BN_CLICKED(IDC_SUB_BY_NUMBER, OnChoice)
END_MESSAGE_MAP()

BOOL CSubDlgVDB_EP::OnInitDialog() {
  CSubDlgVDB::OnInitDialog();
  static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_SUB_NUMBER_SPIN))->SetRange32(-1, 32767);
  if (m_number < -1 || m_number > 32767) m_number = -1;
  UpdateData(FALSE);
  check(this, IDC_SUB_BY_NUMBER, m_number >= 0);
  check(this, IDC_SUB_CURRENT, m_number < 0);
  OnChoice();
  return TRUE;
}

void CSubDlgVDB_EP::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_SUB_NUMBER, m_number);
  DDV_MinMaxInt(dx, m_number, -1, 32767);
}

void CSubDlgVDB_EP::OnChoice() {
  const bool byNumber = checked(this, IDC_SUB_BY_NUMBER);
  if (!byNumber) GetDlgItem(IDC_SUB_NUMBER)->SetWindowText("-1");
  GetDlgItem(IDC_SUB_NUMBER)->EnableWindow(byNumber);
  GetDlgItem(IDC_SUB_NUMBER_SPIN)->EnableWindow(byNumber);
}

bool CSubDlgVDB_EP::ValidateSnapshot(CItemDB* database) {
  if (!checked(this, IDC_SUB_BY_NUMBER) || m_number < 0 || CemSnapshotExists(database, m_number)) return true;
  errorBox(u"The snapshot " + AfxUtf16FromUtf8(std::to_string(m_number)) + u" does not exist.\n");
  GetDlgItem(IDC_SUB_NUMBER)->SetFocus();
  return false;
}

void CSubDlgVDB_Real::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_SUB_CACHE, m_cache);
  DDV_MinMaxInt(dx, m_cache, 0, 1000000);
}

BEGIN_MESSAGE_MAP(CSubDlgVDB_Virtual, CSubDlgVDB)
ON_BN_CLICKED(IDC_SUB_IN_MB, OnKind)
ON_BN_CLICKED(IDC_SUB_AS_PERCENT, OnKind)
ON_BN_CLICKED(IDC_SUB_BROWSE, OnBrowse)
END_MESSAGE_MAP()

BOOL CSubDlgVDB_Virtual::OnInitDialog() {
  CSubDlgVDB::OnInitDialog();
  m_kind = m_limitPercent != 0 ? 1 : 0;
  UpdateData(FALSE);
  check(this, IDC_SUB_IN_MB, m_kind == 0);
  check(this, IDC_SUB_AS_PERCENT, m_kind == 1);
  OnKind();
  return TRUE;
}

void CSubDlgVDB_Virtual::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_SUB_CACHE, m_cache);
  DDV_MinMaxInt(dx, m_cache, 0, 1000000);
  DDX_Text(dx, IDC_SUB_DELTA, m_delta);
  DDX_Text(dx, IDC_SUB_MB, m_limitMb);
  DDV_MinMaxInt(dx, m_limitMb, 0, 100000);
  DDX_Text(dx, IDC_SUB_PERCENT, m_limitPercent);
  DDV_MinMaxInt(dx, m_limitPercent, 0, 1000);
  if (dx->m_bSaveAndValidate) m_kind = checked(this, IDC_SUB_AS_PERCENT) ? 1 : 0;
}

void CSubDlgVDB_Virtual::OnKind() {
  const bool percent = checked(this, IDC_SUB_AS_PERCENT);
  GetDlgItem(percent ? IDC_SUB_MB : IDC_SUB_PERCENT)->SetWindowText("0");
  GetDlgItem(IDC_SUB_MB)->EnableWindow(!percent);
  GetDlgItem(IDC_SUB_PERCENT)->EnableWindow(percent);
}

void CSubDlgVDB_Virtual::OnBrowse() {
  if (m_database == nullptr) return;
  CString text;
  GetDlgItem(IDC_SUB_DELTA)->GetWindowText(text);
  std::u16string folder = CemToJava(text);
  if (m_database->BrowseRemoteFile(&folder, 2, nullptr, {}))
    GetDlgItem(IDC_SUB_DELTA)->SetWindowText(AfxUtf8FromUtf16(folder).c_str());
}

void CSubDlgVDB_Virtual::WriteVirtualSettings(CDatabaseViewEntry* entry) const {
  entry->setCache(m_cache);
  entry->setTF(CemToJava(m_delta).c_str());
  entry->setMtfs(m_kind == 0 ? m_limitMb : 0);
  entry->setMtfr(m_kind == 1 ? m_limitPercent : 0);
}

BOOL CSubDlgVDB_Skarvel::OnInitDialog() {
  CSubDlgVDB::OnInitDialog();
  auto* modes = static_cast<CComboBox*>(GetDlgItem(IDC_SUB_RUN_MODE));
  for (const char* mode : {"Read only", "Private update", "Public update"}) modes->AddString(mode);
  modes->SetCurSel(m_runMode >= 0 && m_runMode <= 2 ? m_runMode : 0);
  return TRUE;
}

void CSubDlgVDB_Skarvel::DoDataExchange(CDataExchange* dx) {
  if (dx->m_bSaveAndValidate) m_runMode = static_cast<CComboBox*>(GetDlgItem(IDC_SUB_RUN_MODE))->GetCurSel();
}

// ---------------------------------------------------------------- advanced

BEGIN_MESSAGE_MAP(CDlgVDBadvanced, CDialog)
ON_BN_CLICKED(IDC_ADV_RESTART, OnRestart)
END_MESSAGE_MAP()

CDlgVDBadvanced::CDlgVDBadvanced(CWnd* parent) : CDialog(IDD_VDB_ADVANCED, parent) {
  InitModalIndirect(&kAdvancedTemplate, parent);
}

BOOL CDlgVDBadvanced::OnInitDialog() {
  CDialog::OnInitDialog();
  static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_ADV_SPIN))->SetRange32(0, 1000);
  UpdateData(FALSE);
  OnRestart();
  return TRUE;
}

void CDlgVDBadvanced::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_ADV_RESTART, m_restart);
  DDX_Text(dx, IDC_ADV_COUNT, m_count);
  DDV_MinMaxInt(dx, m_count, 0, 1000);
}

void CDlgVDBadvanced::OnRestart() {
  const bool on = checked(this, IDC_ADV_RESTART);
  for (int id : {IDC_ADV_COUNT, IDC_ADV_SPIN, IDC_ADV_TIMES}) GetDlgItem(id)->EnableWindow(on);
}

// ---------------------------------------------------------------- the instance dialog

BEGIN_MESSAGE_MAP(CDlgVDB, CDlgTalvo)
ON_EN_CHANGE(IDC_VDB_NAME, OnNameEdited)
ON_CBN_SELCHANGE(IDC_VDB_TYPE, OnTypeChanged)
ON_BN_CLICKED(IDC_VDB_DEFAULT_NAME, OnDefaultName)
ON_BN_CLICKED(IDC_VDB_ADVANCED, OnAdvanced)
END_MESSAGE_MAP()

CDlgVDB::CDlgVDB(CItemDB* database, CDatabaseViewEntry* view, CDatabaseSkarvelEntry* section, int entryPoint,
                 CWnd* parent)
    : CDlgTalvo(IDD_VDB, parent),
      m_database(database),
      m_view(view),
      m_section(section),
      m_entryPoint(entryPoint),
      m_snapshot(dynamic_cast<CItemPVDB*>(database) != nullptr),
      m_virtual(database) {
  InitModalIndirect(&kVdbTemplate, parent);
}

CDlgVDB::~CDlgVDB() = default;

CString CDlgVDB::DefaultConnectionName(int port) {
  CString host = m_database != nullptr && m_database->Entry() != nullptr ? CemFromJava(m_database->Entry()->getHost())
                                                                          : CString();
  CString text;
  text.Format("%s:%d", host.GetString(), port);
  return text;
}

BOOL CDlgVDB::OnInitDialog() {
  CDlgTalvo::OnInitDialog();
  static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_VDB_PORT_SPIN))->SetRange32(kPortMin, kPortMax);
  // The list: real, virtual or persistent (by the database's kind), the
  // service manager; an edited view lacks the service manager, a new
  // instance lacks real.
  std::vector<const char*> types;
  if (!IsNew()) types.push_back("Real");
  types.push_back(m_snapshot ? "Persistent" : "Virtual");
  if (m_view == nullptr) types.push_back("Skarvel");
  auto* typeList = static_cast<CComboBox*>(GetDlgItem(IDC_VDB_TYPE));
  for (const char* t : types) typeList->AddString(t);
  bool typeEnabled = true;
  if (m_view != nullptr) {
    m_name = CemFromJava(m_view->getName());
    m_connection = CemFromJava(m_view->getConnection());
    m_port = m_view->getPort();
    m_auto = m_view->isAutoStartUp() ? 1 : 0;
    m_entryPoint = m_view->getEntryPoint();
    m_real.m_cache = m_virtual.m_cache = m_view->getCache();
    m_virtual.m_delta = CemFromJava(m_view->getTF());
    m_virtual.m_limitMb = m_view->getMtfs();
    m_virtual.m_limitPercent = m_view->getMtfr();
    const bool main = m_view->isMainView();
    GetDlgItem(IDC_VDB_NAME)->EnableWindow(!main);
    m_type = m_view->getType() == 1 ? 0 : 1;
    typeEnabled = main && !m_snapshot;
  } else if (m_section != nullptr) {
    m_name = CemFromJava(m_section->getName());
    m_connection = CemFromJava(m_section->getConnection());
    m_port = m_section->getPort();
    m_auto = m_section->isAutoStartUp() ? 1 : 0;
    m_entryPoint = m_section->getEntryPoint();
    m_skarvel.m_runMode = m_section->getExecMode();
    m_type = 2;
    typeEnabled = false;
  } else {
    m_name = AfxUtf8FromUtf16(m_database->MakeUniqueInstanceName()).c_str();
    CDatabaseStorage* storage = m_database->GetStorage();
    m_port = storage != nullptr ? storage->generateNextPort() : kPortMin;
    m_connection = DefaultConnectionName(m_port);
    m_auto = 0;
    m_type = 1;
    if (m_database->Entry() != nullptr) m_virtual.m_delta = CemFromJava(m_database->Entry()->getPath());
  }
  GetDlgItem(IDC_VDB_TYPE)->EnableWindow(typeEnabled);
  m_startPort = m_port;
  typeList->SetCurSel(IsNew() ? m_type - 1 : m_type);
  UpdateData(FALSE);
  CRect separator;
  GetDlgItem(IDC_VDB_SEPARATOR)->GetWindowRect(&separator);
  ScreenToClient(&separator);
  int top = separator.bottom + 4;
  if (m_snapshot) {
    m_ep.m_number = m_entryPoint;
    m_ep.Place(this, top);
    m_ep.ShowWindow(SW_SHOW);
    CRect r;
    m_ep.GetWindowRect(&r);
    top += r.Height();
  }
  m_real.Place(this, top);
  m_virtual.Place(this, top);
  m_skarvel.Place(this, top);
  ShowType();
  OnNameEdited();
  return TRUE;
}

void CDlgVDB::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_VDB_NAME, m_name);
  DDX_Text(dx, IDC_VDB_CONNECTION, m_connection);
  DDX_Text(dx, IDC_VDB_PORT, m_port);
  DDV_MinMaxInt(dx, m_port, kPortMin, kPortMax);
  DDX_Check(dx, IDC_VDB_AUTO, m_auto);
}

void CDlgVDB::ShowType() {
  CSubDlgVDB* pages[3] = {&m_real, &m_virtual, &m_skarvel};
  CSubDlgVDB* shown = pages[m_type >= 0 && m_type <= 2 ? m_type : 1];
  for (CSubDlgVDB* p : pages)
    if (p->GetSafeHwnd() != nullptr) p->ShowWindow(p == shown ? SW_SHOW : SW_HIDE);
  if (shown->GetSafeHwnd() == nullptr) return;
  // Height: the shown page's bottom and five thirds of OK's height; OK and
  // Cancel four thirds of their height above the bottom.
  CRect page, ok, cancel, window, client;
  shown->GetWindowRect(&page);
  ScreenToClient(&page);
  GetDlgItem(IDOK)->GetWindowRect(&ok);
  ScreenToClient(&ok);
  GetDlgItem(IDCANCEL)->GetWindowRect(&cancel);
  ScreenToClient(&cancel);
  GetWindowRect(&window);
  GetClientRect(&client);
  const int clientHeight = page.bottom + ok.Height() * 5 / 3;
  MoveWindow(window.left, window.top, window.Width(), clientHeight + (window.Height() - client.Height()));
  const int buttonTop = clientHeight - ok.Height() * 4 / 3;
  GetDlgItem(IDOK)->MoveWindow(ok.left, buttonTop, ok.Width(), ok.Height());
  GetDlgItem(IDCANCEL)->MoveWindow(cancel.left, buttonTop, cancel.Width(), cancel.Height());
}

void CDlgVDB::OnNameEdited() {
  CString name;
  GetDlgItem(IDC_VDB_NAME)->GetWindowText(name);
  GetDlgItem(IDOK)->EnableWindow(!name.IsEmpty());
}

void CDlgVDB::OnTypeChanged() {
  const int position = static_cast<CComboBox*>(GetDlgItem(IDC_VDB_TYPE))->GetCurSel();
  if (position < 0) return;
  m_type = position + (IsNew() ? 1 : 0);
  ShowType();
}

void CDlgVDB::OnDefaultName() {
  CString text;
  GetDlgItem(IDC_VDB_PORT)->GetWindowText(text);
  const int port = atoi(text.GetString());
  if (port < kPortMin || port > kPortMax) {
    CString message;
    message.Format("Please enter an integer between %d and %d.", kPortMin, kPortMax);
    ShowMessageBox(CemToJava(message).c_str(), u"Warning", MB_ICONEXCLAMATION);
    GetDlgItem(IDC_VDB_PORT)->SetFocus();
    return;
  }
  GetDlgItem(IDC_VDB_CONNECTION)->SetWindowText(DefaultConnectionName(port));
}

void CDlgVDB::OnAdvanced() {
  CDlgVDBadvanced advanced(this);
  advanced.m_restart = m_restart;
  advanced.m_count = m_restartCount;
  if (advanced.DoModal() != IDOK) return;
  m_restart = advanced.m_restart;
  m_restartCount = advanced.m_count;
}

void CDlgVDB::OnOK() {
  // 1. The values of the dialog and of its shown pages.
  if (!UpdateData(TRUE)) return;
  if (m_snapshot && (!m_ep.UpdateData(TRUE) || !m_ep.ValidateSnapshot(m_database))) return;
  CSubDlgVDB* page = m_type == 0 ? static_cast<CSubDlgVDB*>(&m_real)
                     : m_type == 1 ? static_cast<CSubDlgVDB*>(&m_virtual)
                                   : static_cast<CSubDlgVDB*>(&m_skarvel);
  if (!page->UpdateData(TRUE)) return;
  // 2. The name in use by another instance.
  const std::u16string name = CemToJava(m_name);
  const int32_t holder = m_database->FindInstanceHandle(name);
  if (holder != 0) {
    const int32_t own = m_view != nullptr ? m_view->getHandle() : m_section != nullptr ? m_section->getHandle() : 0;
    if (IsNew() || holder != own) {
      errorBox(u"The instance name \"" + name + u"\" is already in use.\nPlease specify a different name\n");
      GetDlgItem(IDC_VDB_NAME)->SetFocus();
      return;
    }
  }
  // 3. A reserved port: the next free one offered.
  const bool portChanged = m_port != m_startPort;
  CDatabaseStorage* storage = m_database->GetStorage();
  if (storage != nullptr && (IsNew() || portChanged) && !storage->isUniquePort(m_port)) {
    const int32_t next = storage->generateNextPort();
    CString text;
    text.Format("The port number %d is reserved.\n\nWould you like to use the next free number %d ?", m_port, next);
    const int answer = ShowMessageBox(CemToJava(text).c_str(), u"Attention", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      m_port = next;
      UpdateData(FALSE);
    }
  }
  // 4. The connection name after a port change.
  if (portChanged) {
    CString text;
    text.Format("The port number has been changed for this instance.\n\nWould you like to change your connection name "
                "to:\n%s\n to correspond to the new settings?",
                DefaultConnectionName(m_port).GetString());
    if (ShowMessageBox(CemToJava(text).c_str(), u"Attention", MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
      m_connection = DefaultConnectionName(m_port);
      UpdateData(FALSE);
    }
  }
  // 5. A new instance's entry.
  CDatabaseViewEntry* view = m_view;
  CDatabaseSkarvelEntry* section = m_section;
  if (IsNew()) {
    if (m_type == 1) {
      m_newView.reset(m_database->Database()->lockNewView());
      view = m_newView.get();
    } else {
      m_newSection.reset(m_database->Database()->lockNewSkarvel());
      section = m_newSection.get();
    }
  }
  const std::u16string connection = CemToJava(m_connection);
  // 6. The engine instance's entry.
  if (view != nullptr) {
    view->setName(name.c_str());
    view->setConnection(connection.c_str());
    view->setPort(m_port);
    view->setAutoStartUp(m_auto != 0);
    if (m_type == 0) {
      view->setCache(m_real.m_cache);
      view->setType(1);
    } else {
      m_virtual.WriteVirtualSettings(view);
      view->setType(m_snapshot ? 3 : 2);
    }
    if (m_snapshot) view->setEntryPoint(checked(&m_ep, IDC_SUB_BY_NUMBER) ? m_ep.m_number : -1);
  }
  // 7. The section's entry.
  if (section != nullptr) {
    section->setName(name.c_str());
    section->setConnection(connection.c_str());
    section->setExecMode(m_skarvel.m_runMode);
    section->setPort(m_port);
    section->setAutoStartUp(m_auto != 0);
    section->setType(m_snapshot ? 3 : 2);
    if (m_snapshot) section->setEntryPoint(checked(&m_ep, IDC_SUB_BY_NUMBER) ? m_ep.m_number : -1);
  }
  // 8. The instance's data source from what was written.
  CItemDBS* list = m_database->List();
  if (list != nullptr) {
    std::u16string host, written, writtenConnection;
    int32_t port = 0;
    if (view != nullptr) {
      host = CemWideFromJava(view->getHost());
      written = CemWideFromJava(view->getName());
      writtenConnection = CemWideFromJava(view->getConnection());
      port = view->getPort();
    } else if (section != nullptr) {
      host = CemWideFromJava(section->getHost());
      written = CemWideFromJava(section->getName());
      writtenConnection = CemWideFromJava(section->getConnection());
      port = section->getPort();
    }
    if (!writtenConnection.empty()) list->Odbc().UpdateInstanceDataSource(host, written, writtenConnection, port, u"");
  }
  EndDialog(IDOK);
}
