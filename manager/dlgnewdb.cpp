// The new database dialog.
#include "manager/dlgnewdb.h"

#include <iterator>

#include "manager/itemtalvo.h"
#include "platform/lang/lang.h"
#include "platform/win/ctrls.h"

namespace {

// Lets the user edit a database entry that the caller owns. Opening copies the entry's name, path
// and state into the members and from there into the controls; each edit of the two texts then
// decides whether OK can be pressed. Browsing changes just the location field, and the entry
// itself is not written until OK, so Cancel leaves it as it was.
const AfxDlgItem kNewDbItems[] = {
    {"STATIC", "DB &Name:", IDC_STATIC, 7, 9, 50, 8, kCemLabel, 0},
    {"EDIT", "", IDC_NEWDB_NAME, 60, 7, 160, 12, kCemEdit, 0},
    {"STATIC", "&Location:", IDC_STATIC, 7, 25, 50, 8, kCemLabel, 0},
    {"EDIT", "", IDC_NEWDB_LOCATION, 60, 23, 140, 12, kCemEdit, 0},
    {"BUTTON", "...", IDC_NEWDB_BROWSE, 204, 23, 16, 12, kCemButton, 0},
    {"BUTTON", "Time Travel Mode", IDC_NEWDB_TIME_TRAVEL, 60, 40, 120, 10, kCemCheck, 0},
    {"BUTTON", "OK", IDOK, 116, 58, 50, 14, kCemButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 170, 58, 50, 14, kCemButton, 0},
};
const AfxDlgTemplate kNewDbTemplate{"New Database", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 227, 79, nullptr, 0,
                               kNewDbItems, static_cast<int>(std::size(kNewDbItems))};

}  // namespace

BEGIN_MESSAGE_MAP(CDlgNewDB, CDlgTalvo)
ON_EN_CHANGE(IDC_NEWDB_NAME, OnFieldEdited)
ON_EN_CHANGE(IDC_NEWDB_LOCATION, OnFieldEdited)
ON_BN_CLICKED(IDC_NEWDB_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CDlgNewDB::CDlgNewDB(CDatabaseEntry* entry, CItemTalvo* node, CWnd* parent)
    : CDlgTalvo(IDD_NEW_DATABASE, parent), m_entry(entry), m_node(node) {
  InitModalIndirect(&kNewDbTemplate, parent);
}

BOOL CDlgNewDB::OnInitDialog() {
  CDlgTalvo::OnInitDialog();
  m_name = CemFromJava(m_entry->getName());
  m_location = CemFromJava(m_entry->getPath());
  m_timeTravel = m_entry->getPvdbState() == 2 ? 1 : 0;
  static_cast<CEdit*>(GetDlgItem(IDC_NEWDB_NAME))->SetLimitText(80);
  static_cast<CEdit*>(GetDlgItem(IDC_NEWDB_LOCATION))->SetLimitText(255);
  UpdateData(FALSE);
  // Sets the OK button for the texts just loaded: an entry without a name or path starts with OK
  // disabled.
  OnFieldEdited();
  return TRUE;
}

void CDlgNewDB::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_NEWDB_NAME, m_name);
  DDX_Text(dx, IDC_NEWDB_LOCATION, m_location);
  DDX_Check(dx, IDC_NEWDB_TIME_TRAVEL, m_timeTravel);
}

void CDlgNewDB::OnFieldEdited() {
  CString name, location;
  GetDlgItem(IDC_NEWDB_NAME)->GetWindowText(name);
  GetDlgItem(IDC_NEWDB_LOCATION)->GetWindowText(location);
  GetDlgItem(IDOK)->EnableWindow(!name.IsEmpty() && !location.IsEmpty());
}

void CDlgNewDB::OnBrowse() {
  if (m_node == nullptr) return;
  CString location;
  GetDlgItem(IDC_NEWDB_LOCATION)->GetWindowText(location);
  // The typed location goes in as the starting value of folder, and the field is replaced only
  // when the call returns true.
  std::u16string folder = CemToJava(location);
  if (m_node->BrowseRemoteFile(&folder, 2, nullptr, {}))
    GetDlgItem(IDC_NEWDB_LOCATION)->SetWindowText(AfxUtf8FromUtf16(folder).c_str());
}

void CDlgNewDB::OnOK() {
  // A failed transfer leaves the dialog open and the entry untouched; the setters below rely on
  // members that have just been refreshed.
  if (!UpdateData(TRUE)) return;
  m_entry->setName(CemToJava(m_name).c_str());
  m_entry->setPath(CemToJava(m_location).c_str());
  if (m_timeTravel) m_entry->setPvdbState();
  EndDialog(IDOK);
}
