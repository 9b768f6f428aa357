// The connection dialog and its saved schemes; the scheme-name dialog.
#include "manager/dlgconnection.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "mfc/standard/RegItem.h"
#include "platform/win/ctrls.h"

namespace {

// Above the separator what the collapsed dialog shows; the scheme label
// just below its top, over the scheme row it stands for.
const AfxDlgItem kConnectionItems[] = {
    {"STATIC", "User &Name:", IDC_STATIC, 7, 9, 56, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CONN_USER, 66, 7, 110, 12, kCemEdit, 0},
    {"STATIC", "Password:", IDC_STATIC, 7, 25, 56, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CONN_PASSWORD, 66, 23, 110, 12, kCemEdit | ES_PASSWORD, 0},
    {"BUTTON", "OK", IDOK, 190, 7, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 190, 24, 50, 14, kCemButton, 0},
    {"BUTTON", "&Details", IDC_CONN_DETAILS, 190, 41, 50, 14, kCemCheck | BS_PUSHLIKE, 0},
    {"STATIC", "", IDC_CONN_SEPARATOR, 7, 60, 233, 1, WS_BORDER | WS_VISIBLE, 0},
    {"STATIC", "Current Scheme: ", IDC_CONN_SCHEME_LABEL, 7, 64, 233, 8, kCemLabel, 0},
    {"STATIC", "&Scheme:", IDC_CONN_SCHEMES_LABEL, 7, 68, 56, 8, kCemLabel, 0},
    {"COMBOBOX", "", IDC_CONN_SCHEMES, 66, 66, 110, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Sa&ve As", IDC_CONN_SAVE_AS, 190, 65, 50, 14, kCemButton, 0},
    {"BUTTON", "Delete", IDC_CONN_DELETE, 190, 82, 50, 14, kCemButton, 0},
    {"STATIC", "Do&main:", IDC_CONN_DOMAIN_LABEL, 7, 88, 56, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CONN_DOMAIN, 66, 86, 110, 12, kCemEdit, 0},
    {"STATIC", "&Host Name:", IDC_CONN_HOST_LABEL, 7, 104, 56, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CONN_HOST, 66, 102, 110, 12, kCemEdit, 0},
    {"STATIC", "&Port Number:", IDC_CONN_PORT_LABEL, 7, 120, 56, 8, kCemLabel, 0},
    {"EDIT", "", IDC_CONN_PORT, 66, 118, 50, 12, kCemEdit | ES_NUMBER, 0},
    {"msctls_updown32", "", IDC_CONN_PORT_SPIN, 116, 118, 10, 12,
     UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | WS_VISIBLE, 0},
    {"BUTTON", "&Remember Password", IDC_CONN_REMEMBER, 66, 136, 110, 10, kCemCheck, 0},
    {"BUTTON", "Connect &Automatically", IDC_CONN_AUTOMATIC, 66, 150, 110, 10, kCemCheck, 0},
};
const AfxDlgTemplate kConnectionTemplate{"Connect to VORN Enterprise Service",
                                         WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 247, 166, nullptr, 0,
                                         kConnectionItems, static_cast<int>(std::size(kConnectionItems))};

const AfxDlgItem kSchemeNameItems[] = {
    {"STATIC", "Scheme &Name:", IDC_STATIC, 7, 9, 50, 8, kCemLabel, 0},
    {"EDIT", "", IDC_SCHEME_NAME, 60, 7, 120, 12, kCemEdit, 0},
    {"BUTTON", "OK", IDOK, 76, 26, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 130, 26, 50, 14, kCemButton, 0},
};
const AfxDlgTemplate kSchemeNameTemplate{"Save Scheme", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 187, 47,
                                         nullptr, 0, kSchemeNameItems,
                                         static_cast<int>(std::size(kSchemeNameItems))};

// The controls "Details" shows and hides (with their labels).
constexpr int kDetailControls[] = {IDC_CONN_DOMAIN,  IDC_CONN_DOMAIN_LABEL, IDC_CONN_HOST,      IDC_CONN_HOST_LABEL,
                                   IDC_CONN_PORT,    IDC_CONN_PORT_LABEL,   IDC_CONN_PORT_SPIN, IDC_CONN_REMEMBER,
                                   IDC_CONN_AUTOMATIC, IDC_CONN_SCHEMES,    IDC_CONN_SCHEMES_LABEL,
                                   IDC_CONN_SAVE_AS, IDC_CONN_DELETE};

constexpr int kPortMin = 0, kPortMax = 1000000;

bool IsCurrent(const CString& name) { return name == kCemCurrentScheme; }

bool BeginsWithNoCase(const CString& text, const CString& prefix) {
  return text.GetLength() >= prefix.GetLength() && strncasecmp(text, prefix, prefix.GetLength()) == 0;
}

// The list's order: without regard to case, then by the bytes.
bool SortsBefore(const CString& a, const CString& b) {
  int c = strcasecmp(a, b);
  return c != 0 ? c < 0 : strcmp(a, b) < 0;
}

// The schemes' key below the product settings key; false without one.
bool OpenSchemes(CRegItem& reg) { return !reg.GetBasePath().IsEmpty() && reg.CreateKey(kCemSchemesKey); }

CString Stars(int count) { return CString('*', std::max(0, count)); }

}  // namespace

BEGIN_MESSAGE_MAP(CDlgConnection, CDlgTalvo)
ON_BN_CLICKED(IDC_CONN_DETAILS, OnDetails)
ON_CBN_SELCHANGE(IDC_CONN_SCHEMES, OnSchemeChanged)
ON_EN_CHANGE(IDC_CONN_DOMAIN, OnAddressEdited)
ON_EN_CHANGE(IDC_CONN_HOST, OnAddressEdited)
ON_EN_CHANGE(IDC_CONN_PASSWORD, OnPasswordEdited)
ON_BN_CLICKED(IDC_CONN_REMEMBER, OnRemember)
ON_BN_CLICKED(IDC_CONN_SAVE_AS, OnSaveAs)
ON_BN_CLICKED(IDC_CONN_DELETE, OnDelete)
END_MESSAGE_MAP()

CDlgConnection::CDlgConnection(CTalvo* talvo, CWnd* parent) : CDlgTalvo(IDD_CONNECTION, parent), m_talvo(talvo) {
  InitModalIndirect(&kConnectionTemplate, parent);
  SetSchemeDefaults();
}

void CDlgConnection::SetSchemeDefaults() {
  m_schemeName = kCemCurrentScheme;
  m_domain.Empty();
  m_hostName.Empty();
  m_port = 9595;
  m_userName.Empty();
  m_remember = 0;
  m_passwordEdited = false;
  m_storedLength = 0;
  m_password.Empty();
  m_code.Empty();
  m_connectAutomatically = 0;
}

bool CDlgConnection::IsConnectionComplete() const {
  return !m_hostName.IsEmpty() && !m_userName.IsEmpty() && m_port > 0;
}

void CDlgConnection::AddSchemeName(const CString& name) {
  auto at = std::lower_bound(m_schemes.begin(), m_schemes.end(), name, SortsBefore);
  const int index = static_cast<int>(at - m_schemes.begin());
  m_schemes.insert(at, name);
  if (GetSafeHwnd() != nullptr)
    GetDlgItem(IDC_CONN_SCHEMES)->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index),
                                              reinterpret_cast<LPARAM>(name.GetString()));
}

void CDlgConnection::RemoveSchemeName(const CString& name) {
  auto at = std::find(m_schemes.begin(), m_schemes.end(), name);
  if (at == m_schemes.end()) return;
  const int index = static_cast<int>(at - m_schemes.begin());
  m_schemes.erase(at);
  if (GetSafeHwnd() != nullptr) GetDlgItem(IDC_CONN_SCHEMES)->SendMessage(CB_DELETESTRING, static_cast<WPARAM>(index));
}

void CDlgConnection::LoadSchemeList() {
  m_schemes.clear();
  if (GetSafeHwnd() != nullptr) GetDlgItem(IDC_CONN_SCHEMES)->SendMessage(CB_RESETCONTENT);
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  if (!OpenSchemes(reg) || !reg.KeyExisted()) {
    SetSchemeDefaults();
    return;
  }
  CString name;
  for (DWORD i = 0; reg.EnumKey(i, &name); ++i)
    if (!IsCurrent(name)) AddSchemeName(name);
  if (!reg.QueryValue("Current Scheme", &m_schemeName)) m_schemeName.Empty();
  reg.CloseKey();
  LoadScheme();
}

void CDlgConnection::LoadScheme() {
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  // A scheme's key is only read, never made by reading it.
  if (m_schemeName.IsEmpty() || !OpenSchemes(reg) || !reg.KeyExisted() || !reg.IsFolderExist(m_schemeName) ||
      !reg.AddFolder(m_schemeName)) {
    SetSchemeDefaults();
    return;
  }
  m_domain.Empty(), m_hostName.Empty(), m_userName.Empty();
  reg.QueryValue("Domain", &m_domain);
  reg.QueryValue("Host Name", &m_hostName);
  reg.GetValue("Port Number", &m_port, 9595);
  reg.QueryValue("User Name", &m_userName);
  int remembered = 0;
  reg.GetValue("Remember Password", &remembered, 0);
  CString stored;
  if (remembered > 0) reg.QueryValue("Code", &stored);
  m_code = CemOpenCode(stored);
  if (remembered > 0 && !m_code.IsEmpty()) {
    m_remember = 1;
    m_storedLength = remembered;
    m_password = Stars(remembered);
  } else {
    // Nothing of the previously shown scheme's password stays; a sealed
    // code this user cannot open counts as none.
    m_remember = remembered > 0 ? 1 : 0;
    m_storedLength = 0;
    m_password.Empty();
    m_code.Empty();
  }
  m_passwordEdited = false;
  reg.GetValue("Connect Automatically", &m_connectAutomatically, 0);
  reg.CloseKey();
}

void CDlgConnection::SaveScheme() {
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  if (!OpenSchemes(reg) || !reg.KeyExisted()) return;
  reg.SetValue("Current Scheme", m_schemeName.GetString());
  if (!reg.AddFolder(m_schemeName)) return;
  reg.SetValue("Domain", m_domain.GetString());
  reg.SetValue("Host Name", m_hostName.GetString());
  reg.SetValue("Port Number", m_port);
  reg.SetValue("User Name", m_userName.GetString());
  CString stored;
  const bool sealed = m_remember != 0 && CemSealCode(m_code, &stored);
  m_storedLength = sealed ? m_password.GetLength() : 0;
  reg.SetValue("Remember Password", m_storedLength);
  reg.SetValue("Code", sealed ? stored.GetString() : "");
  reg.SetValue("Connect Automatically", m_connectAutomatically);
  reg.CloseKey();
}

int CDlgConnection::SelectedScheme() const {
  if (IsCurrent(m_schemeName)) return -1;
  for (size_t i = 0; i < m_schemes.size(); ++i)
    if (BeginsWithNoCase(m_schemes[i], m_schemeName)) return static_cast<int>(i);
  return -1;
}

void CDlgConnection::UpdateSchemeControls() {
  const int selected = SelectedScheme();
  auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_CONN_SCHEMES));
  list->SetCurSel(selected);
  GetDlgItem(IDC_CONN_DELETE)->EnableWindow(selected >= 0);
  CString label;
  label.Format("Current Scheme: %s", m_schemeName.GetString());
  CWnd* schemeLabel = GetDlgItem(IDC_CONN_SCHEME_LABEL);
  schemeLabel->SetWindowText(label);
  schemeLabel->ShowWindow(selected >= 0 && !m_details ? SW_SHOW : SW_HIDE);
  GetDlgItem(IDC_CONN_SEPARATOR)->ShowWindow(m_details ? SW_SHOW : SW_HIDE);
}

void CDlgConnection::UpdateDialogHeight() {
  const int height = m_details ? m_fullHeight : IsCurrent(m_schemeName) ? m_collapsedHeight : m_collapsedLabelHeight;
  SetWindowPos(nullptr, 0, 0, m_fullWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDlgConnection::ValuesToControls() {
  m_filling = true;
  UpdateData(FALSE);
  m_filling = false;
}

void CDlgConnection::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_CONN_DOMAIN, m_domain);
  RequireText(dx, IDC_CONN_HOST, m_hostName);
  DDX_Text(dx, IDC_CONN_PORT, m_port);
  DDV_MinMaxInt(dx, m_port, kPortMin, kPortMax);
  RequireText(dx, IDC_CONN_USER, m_userName);
  DDX_Text(dx, IDC_CONN_PASSWORD, m_password);
  DDX_Check(dx, IDC_CONN_REMEMBER, m_remember);
  DDX_Check(dx, IDC_CONN_AUTOMATIC, m_connectAutomatically);
  DDX_Check(dx, IDC_CONN_DETAILS, m_details);
}

BOOL CDlgConnection::OnInitDialog() {
  m_filling = true;
  CDlgTalvo::OnInitDialog();
  static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_CONN_PORT_SPIN))->SetRange32(kPortMin, kPortMax);

  CRect window, separator, label;
  GetWindowRect(&window);
  GetDlgItem(IDC_CONN_SEPARATOR)->GetWindowRect(&separator);
  GetDlgItem(IDC_CONN_SCHEME_LABEL)->GetWindowRect(&label);
  m_fullWidth = window.Width();
  m_fullHeight = window.Height();
  m_collapsedHeight = separator.top - window.top;
  m_collapsedLabelHeight = label.bottom - window.top + 8;

  LoadSchemeList();  // the list's entries too
  if (!IsConnectionComplete()) m_details = 1;
  UpdateSchemeControls();
  ValuesToControls();
  OnDetails();
  OnRemember();
  return TRUE;
}

void CDlgConnection::OnDetails() {
  m_details = static_cast<CButton*>(GetDlgItem(IDC_CONN_DETAILS))->GetCheck() == BST_CHECKED;
  for (int id : kDetailControls) GetDlgItem(id)->ShowWindow(m_details ? SW_SHOW : SW_HIDE);
  UpdateSchemeControls();
  UpdateDialogHeight();
}

void CDlgConnection::OnSchemeChanged() {
  auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_CONN_SCHEMES));
  const int at = list->GetCurSel();
  if (at < 0) return;
  m_schemeName = list->GetLBText(at);
  LoadScheme();
  UpdateSchemeControls();
  ValuesToControls();
  OnRemember();
  m_passwordEdited = false;
  UpdateDialogHeight();
}

void CDlgConnection::OnAddressEdited() {
  if (m_filling) return;
  m_schemeName = kCemCurrentScheme;
  UpdateSchemeControls();
}

void CDlgConnection::OnPasswordEdited() {
  if (!m_filling) m_passwordEdited = true;
}

void CDlgConnection::OnRemember() {
  auto* remember = static_cast<CButton*>(GetDlgItem(IDC_CONN_REMEMBER));
  auto* automatic = static_cast<CButton*>(GetDlgItem(IDC_CONN_AUTOMATIC));
  m_remember = remember->GetCheck() == BST_CHECKED;
  if (!m_remember) {
    m_connectAutomatically = 0;
    automatic->SetCheck(BST_UNCHECKED);
  }
  automatic->EnableWindow(m_remember);
}

void CDlgConnection::OnSaveAs() {
  if (!UpdateData(TRUE)) return;
  CDlgNewSchemeName ask(this, IsCurrent(m_schemeName) ? m_hostName : m_schemeName);
  if (ask.DoModal() != IDOK || ask.m_name.IsEmpty()) return;
  CString name = ask.m_name;
  name.MakeUpper();
  m_schemeName = name;
  SaveScheme();
  if (std::find(m_schemes.begin(), m_schemes.end(), name) == m_schemes.end()) AddSchemeName(name);
  UpdateSchemeControls();
}

void CDlgConnection::OnDelete() {
  auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_CONN_SCHEMES));
  const int at = list->GetCurSel();
  if (at < 0) return;
  const CString name = list->GetLBText(at);
  CRegItem reg(HKEY_CURRENT_USER, CemSettingsKey());
  if (!OpenSchemes(reg) || !reg.KeyExisted() || !reg.IsFolderExist(name)) return;
  reg.AddFolder(name);
  for (const char* value : {"Domain", "Host Name", "Port Number", "User Name", "Remember Password", "Code",
                            "Connect Automatically"})
    reg.DeleteValue(value);
  reg.CloseKey();
  CRegItem schemes(HKEY_CURRENT_USER, CemSettingsKey());  // reg's base is the scheme's key now
  if (!OpenSchemes(schemes)) return;
  schemes.DeleteFolder(name);
  schemes.SetValue("Current Scheme", kCemCurrentScheme);
  schemes.CloseKey();
  RemoveSchemeName(name);
  m_schemeName = kCemCurrentScheme;
  UpdateSchemeControls();
}

void CDlgConnection::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_passwordEdited) {
    m_code = CemFromJava(m_talvo->encryptPassword(CemToJava(m_password).c_str()));
  }
  SaveScheme();
  EndDialog(IDOK);
}

CDlgNewSchemeName::CDlgNewSchemeName(CWnd* parent, const CString& proposed)
    : CDlgTalvo(IDD_NEW_SCHEME_NAME, parent), m_name(proposed) {
  InitModalIndirect(&kSchemeNameTemplate, parent);
}

BOOL CDlgNewSchemeName::OnInitDialog() {
  CDlgTalvo::OnInitDialog();
  static_cast<CEdit*>(GetDlgItem(IDC_SCHEME_NAME))->SetLimitText(32);
  return TRUE;
}

void CDlgNewSchemeName::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_SCHEME_NAME, m_name);
  DDV_MaxChars(dx, m_name, 32);
}
