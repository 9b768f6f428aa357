/*
 * Edits one CCustomTask through a wizard page and two variable dialogs, whose templates and
 * picture are registered as resources when the static objects below are built. The wizard adds its
 * page while its own window is being created; SetDataToPage later passes the task pointer down to
 * the setup page, which cannot fill its fields without it. Edits stay in the controls until
 * OnGetData or the variables dialog's OnOK writes them to the task. The list dialog tags rows 0
 * for the task's own variables and 1 for the process's, and the single-variable dialog changes
 * that list, not the task.
 */
#include "tasks/usertask/CustomWizard.h"

#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <string>

#include "tasks/usertask/CustomTask.h"
#include "tasks/usertask/usertask.h"

extern char** environ;

namespace {

constexpr const char* kWizardUnit = ".\\CustomWizard";
constexpr int kPathChars = 255;
// Applies to the name and to the value separately, both when an entry is split for the list and
// when the single-variable dialog is confirmed.
constexpr int kEntryChars = 2047;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kButton = kChild | WS_TABSTOP;
using M = CCustomMainPageSetupDlg;
// The texts carry 0xFFFF because no code looks them up; the other ids must match the enum, since
// OnInitDialog and the message map find the controls by them. The variables box is read-only, so
// its text changes only through ShowVariables.
const AfxDlgItem kMainItems[] = {
    {"STATIC", "Please fill in the appropriate information.", 0xFFFF, 7, 7, 300, 10, kChild, 0},
    {"STATIC", "Application Executable Path", 0xFFFF, 30, 25, 200, 10, kChild, 0},
    {"EDIT", "", M::kAppPath, 30, 37, 340, 13, kEdit, 0},
    {"BUTTON", "Browse...", M::kBrowseApp, 380, 36, 60, 14, kButton, 0},
    {"STATIC", "Program Arguments", 0xFFFF, 30, 57, 200, 10, kChild, 0},
    {"EDIT", "", M::kArgs, 30, 69, 410, 13, kEdit, 0},
    {"STATIC", "Environment Variables (system variables already added)", 0xFFFF, 30, 89, 300, 10, kChild, 0},
    {"EDIT", "", M::kVars, 30, 101, 340, 13, kEdit | ES_READONLY, 0},
    {"BUTTON", "Edit Variables...", M::kEditVars, 380, 100, 60, 14, kButton, 0},
    {"STATIC", "Pipe In File Path", 0xFFFF, 30, 121, 200, 10, kChild, 0},
    {"EDIT", "", M::kPipeIn, 30, 133, 340, 13, kEdit, 0},
    {"BUTTON", "Browse...", M::kBrowseIn, 380, 132, 60, 14, kButton, 0},
    {"STATIC", "Pipe Out File Path", 0xFFFF, 30, 153, 200, 10, kChild, 0},
    {"EDIT", "", M::kPipeOut, 30, 165, 340, 13, kEdit, 0},
    {"BUTTON", "Browse...", M::kBrowseOut, 380, 164, 60, 14, kButton, 0},
};
const AfxDlgTemplate kMainTemplate = {"", WS_CHILD, 0, 0, 0, 450, 250, "Tahoma", 8, kMainItems,
                                      static_cast<int>(std::size(kMainItems))};
// Built during static initialization. GetUsertaskInstance only returns the address of a constant,
// so it can be called here whichever source file's objects are built first.
const AfxResource kMainRes(GetUsertaskInstance(), RT_DIALOG, M::IDD, &kMainTemplate);

using V = CEditVariableDlg;
const AfxDlgItem kVariableItems[] = {
    {"STATIC", "Variable Name:", 0xFFFF, 7, 9, 60, 10, kChild, 0},
    {"EDIT", "", V::kName, 70, 7, 150, 13, kEdit, 0},
    {"STATIC", "Variable Value:", 0xFFFF, 7, 29, 60, 10, kChild, 0},
    {"EDIT", "", V::kValue, 70, 27, 150, 13, kEdit, 0},
    {"BUTTON", "&Help", 9, 7, 50, 50, 14, kButton, 0},
    {"BUTTON", "OK", IDOK, 115, 50, 50, 14, kButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 170, 50, 50, 14, kButton, 0},
};
const AfxDlgTemplate kVariableTemplate = {"New | Edit Variable", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                          0, 0, 0, 227, 71, "Tahoma", 8, kVariableItems,
                                          static_cast<int>(std::size(kVariableItems))};
const AfxResource kVariableRes(GetUsertaskInstance(), RT_DIALOG, V::IDD, &kVariableTemplate);

using E = CEditVariablesDlg;
const AfxDlgItem kVariablesItems[] = {
    {"BUTTON", "Environment Variables", 0xFFFF, 7, 7, 265, 140, kChild | BS_GROUPBOX, 0},
    {"SysListView32", "", E::kList, 14, 20, 251, 105,
     kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS, 0},
    {"BUTTON", "Show system variables", E::kShowSystem, 14, 130, 120, 10, kButton | BS_AUTOCHECKBOX, 0},
    {"BUTTON", "New...", E::kNew, 7, 155, 50, 14, kButton, 0},
    {"BUTTON", "Edit...", E::kEdit, 60, 155, 50, 14, kButton, 0},
    {"BUTTON", "Delete", E::kDelete, 113, 155, 50, 14, kButton, 0},
    {"BUTTON", "&Help", 9, 166, 155, 50, 14, kButton, 0},
    {"BUTTON", "OK", IDOK, 222, 140, 50, 14, kButton | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 222, 160, 50, 14, kButton, 0},
};
const AfxDlgTemplate kVariablesTemplate = {"Edit Variables", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0,
                                           279, 183, "Tahoma", 8, kVariablesItems,
                                           static_cast<int>(std::size(kVariablesItems))};
const AfxResource kVariablesRes(GetUsertaskInstance(), RT_DIALOG, E::IDD, &kVariablesTemplate);

// The information panel's picture: a window with a gear, on white.
const char* const kPictureRows[] = {
    "FFFFFFFFFFFFFFFF", "F00000000000000F", "F0CCCCCCCCCCCC0F", "F00000000000000F", "F0FFFFFFFFFFFF0F",
    "F0FFF88FF88FFF0F", "F0FF8888888FFF0F", "F0FFF87778FFFF0F", "F0FF8877788FFF0F", "F0FFF87778FFFF0F",
    "F0FF8888888FFF0F", "F0FFF88FF88FFF0F", "F0FFFFFFFFFFFF0F", "F00000000000000F", "FFFFFFFFFFFFFFFF",
    "FFFFFFFFFFFFFFFF",
};
// The size has to agree with the rows: 16 strings of 16 digits, one digit for each pixel.
const AfxArtBitmap kPicture(16, 16, kPictureRows);
// The number must stay equal to what CCustomPageDlg::GetBitmapID returns, because OnInitDialog
// asks for the picture by that id in this same module.
const AfxResource kPictureRes(GetUsertaskInstance(), RT_BITMAP, 27700, kPicture.Resource());

CString FirstChars(const CString& text, int n) { return text.GetLength() > n ? text.Left(n) : text; }

// True for whatever stat can reach, folders included. An empty path is answered without asking the
// file system, and a path stat cannot examine counts as not existing.
bool Exists(const CString& path) {
  struct stat st {};
  return !path.IsEmpty() && ::stat(path, &st) == 0;
}

}  // namespace

// ------------------------------------------------------------ main setup page

BEGIN_MESSAGE_MAP(CCustomMainPageSetupDlg, CPageSetupDlg)
  ON_BN_CLICKED(kBrowseApp, OnBrowseApp)
  ON_BN_CLICKED(kBrowseIn, OnBrowseIn)
  ON_BN_CLICKED(kBrowseOut, OnBrowseOut)
  ON_BN_CLICKED(kEditVars, OnEditVars)
END_MESSAGE_MAP()

CEdit& CCustomMainPageSetupDlg::Edit(UINT id) {
  switch (id) {
    case kAppPath: return m_edApp;
    case kArgs: return m_edArgs;
    case kVars: return m_edVars;
    case kPipeIn: return m_edIn;
    // Also the answer for an id outside the five edit boxes, so a new box needs its own case or it
    // will silently read and write the pipe-out field.
    default: return m_edOut;
  }
}

BOOL CCustomMainPageSetupDlg::OnInitDialog() {
  CPageSetupDlg::OnInitDialog();
  // Binds the members to the controls the template created; until this has run their m_hWnd is
  // null, which IsReadyToDoNext checks before it reads the path.
  for (UINT id : {kAppPath, kArgs, kVars, kPipeIn, kPipeOut}) Edit(id).SubclassDlgItem(id, this);
  for (UINT id : {kAppPath, kArgs, kPipeIn, kPipeOut}) Edit(id).SetLimitText(256);
  m_edVars.SetLimitText(409700);
  return TRUE;
}

// Both IsReadyToDoNext and OnGetData go through this cut, so the path that was checked is the same
// text that gets stored.
CString CCustomMainPageSetupDlg::Read(UINT id) { return FirstChars(Edit(id).GetWindowText(), kPathChars); }

// For a task that never had variables the pointer is null and the length -1; for one edited down
// to none the length is 0.
void CCustomMainPageSetupDlg::ShowVariables() {
  if (m_pTask != nullptr) m_edVars.SetWindowText(EnvBlockAsText(m_pTask->GetEnvVars(), m_pTask->GetEnvVarsLength()));
}

bool CCustomMainPageSetupDlg::OnSetData(bool) {
  // The task must have arrived through SetTask first; without it nothing is filled and the caller
  // is told so.
  if (m_pTask == nullptr) return false;
  ShowVariables();
  m_edArgs.SetWindowText(m_pTask->GetArgs());
  m_edApp.SetWindowText(m_pTask->GetAppPath());
  m_edIn.SetWindowText(m_pTask->GetPipeInPath());
  m_edOut.SetWindowText(m_pTask->GetPipeOutPath());
  return true;
}

// Called before the controls exist it answers false instead of reading from a missing window.
bool CCustomMainPageSetupDlg::IsReadyToDoNext() { return m_edApp.m_hWnd != nullptr && Exists(Read(kAppPath)); }

bool CCustomMainPageSetupDlg::OnGetData(bool) {
  if (m_pTask == nullptr) return false;
  // All four fields are read before the question below, and the task is written only after it, so
  // Cancel leaves the task exactly as it was.
  const CString app = Read(kAppPath), args = Read(kArgs), in = Read(kPipeIn), out = Read(kPipeOut);
  bool existed = true;
  // An empty pipe-in path means no input file and raises no question. The pipe-out path is not
  // checked, as that file may well not exist yet.
  if (!in.IsEmpty() && !Exists(in)) {
    if (AfxShowMessageBox(this, UsertaskString(52), UsertaskString(53), MB_OKCANCEL | MB_ICONWARNING) != IDOK)
      return false;
    // Stored with the path; a task whose flag is false adds a warning to its long description.
    existed = false;
  }
  m_pTask->SetPipeInPath(in, existed);
  m_pTask->SetAppPath(app);
  m_pTask->SetArgs(args);
  m_pTask->SetPipeOutPath(out);
  return true;
}

void CCustomMainPageSetupDlg::OnBrowseApp() {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_EXPLORER, UsertaskString(54), nullptr);
  if (dialog.DoModal() == IDOK) m_edApp.SetWindowText(dialog.GetPathName());
}

void CCustomMainPageSetupDlg::OnBrowseIn() {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_EXPLORER, UsertaskString(55), nullptr);
  if (dialog.DoModal() == IDOK) m_edIn.SetWindowText(dialog.GetPathName());
}

void CCustomMainPageSetupDlg::OnBrowseOut() {
  // The suggested name comes from the task: "Daily load" gives "Daily_load_output.txt". Only
  // blanks are replaced, and without a task the suggestion is "_output.txt".
  CString name = (m_pTask != nullptr ? m_pTask->GetName() : CString()) + "_output.txt";
  name.Replace(" ", "_");
  CFileDialog dialog(FALSE, "txt", name, OFN_OVERWRITEPROMPT | OFN_EXPLORER, UsertaskString(56), nullptr);
  if (dialog.DoModal() == IDOK) m_edOut.SetWindowText(dialog.GetPathName());
}

void CCustomMainPageSetupDlg::OnEditVars() {
  if (m_pTask == nullptr) return;
  CEditVariablesDlg dialog(m_pTask, this);
  // On OK the dialog has already written the variables to the task, so only the read-only box is
  // refreshed; text typed into the other boxes but not yet stored is left alone.
  if (CMsgBoxOwner::DoModal(&dialog) == IDOK) ShowVariables();
}

// ------------------------------------------------------------ pages

CCustomPageInfoWnd::CCustomPageInfoWnd() {
  SetTitle(UsertaskString(1));
  SetText(UsertaskString(3));
}

bool CCustomPageDlg::SetTask(CCustomTask* task) {
  m_pTask = task;
  // The cast gives null both when no setup page was created and when it is of a foreign type. The
  // page keeps the task pointer even then, and the false result makes the wizard report an error.
  auto* setup = dynamic_cast<CCustomPageSetupDlg*>(GetPageSetupDlg());
  return setup != nullptr && setup->SetTask(task);
}

CPageSetupDlg* CCustomPageDlg::CreatePageSetupDlg() {
  auto* setup = afx_new<CCustomPageSetupDlg>();
  if (!setup->CreateDlg(CRect(0, 0, 9, 9), this)) {
    // The caller gets only null on failure, so the object has to be freed here or nobody could
    // reach it again.
    afx_delete(setup);
    return nullptr;
  }
  setup->ShowWindow(SW_SHOW);
  return setup;
}

CPageInfoWnd* CCustomPageDlg::CreatePageInfoWnd() {
  auto* info = afx_new<CCustomPageInfoWnd>();
  if (!info->CreateWnd(WS_CHILD | WS_VISIBLE, CRect(0, 0, 9, 9), this, 32001)) {
    afx_delete(info);
    return nullptr;
  }
  return info;
}

BOOL CCustomPageDlg::OnInitDialog() {
  CWizardPageDlg::OnInitDialog();
  // The information panel is asked for only after the base class has initialized. If it is missing
  // or of another type the page closes itself as cancelled.
  if (auto* info = dynamic_cast<CCustomPageInfoWnd*>(GetPageInfoDlg())) info->SetBitmap(GetBitmapID(), GetUsertaskInstance());
  else EndDialog(IDCANCEL);
  return TRUE;
}

// Replaces the plain setup page with the one that has the fields. It derives from
// CCustomPageSetupDlg, so the cast in CCustomPageDlg::SetTask still finds it.
CPageSetupDlg* CCustomMainPageDlg::CreatePageSetupDlg() {
  auto* setup = afx_new<CCustomMainPageSetupDlg>();
  if (!setup->CreateDlg(CRect(0, 0, 9, 9), this)) {
    afx_delete(setup);
    return nullptr;
  }
  setup->ShowWindow(SW_SHOW);
  return setup;
}

BOOL CCustomMainPageDlg::OnInitDialog() {
  const BOOL r = CCustomPageDlg::OnInitDialog();
  if (dynamic_cast<CCustomPageInfoWnd*>(GetPageInfoDlg()) == nullptr) EndDialog(IDCANCEL);
  return r;
}

// ------------------------------------------------------------ wizard

BEGIN_MESSAGE_MAP(CCustomWizard, CWizardDlg)
  ON_WM_CREATE()
  ON_UPDATE_COMMAND_UI(kSettings, OnUpdateSettings)
END_MESSAGE_MAP()

int CCustomWizard::OnCreate(CREATESTRUCT* cs) {
  // Returning -1 from WM_CREATE makes the window creation fail, so a wizard without its page never
  // appears.
  if (CWizardDlg::OnCreate(cs) == -1) return -1;
  if (!AddPages()) {
    UsertaskInternalError(kWizardUnit, 77);
    return -1;
  }
  return 0;
}

bool CCustomWizard::AddPages() { return AddPage(afx_new<CCustomMainPageDlg>()) != -1; }

BOOL CCustomWizard::OnInitDialog() {
  const BOOL r = CWizardDlg::OnInitDialog();
  if (CWnd* settings = GetDlgItem(kSettings)) settings->EnableWindow(FALSE);
  return r;
}

// OnInitDialog disables the button once; this handler repeats it at each command update, so that
// an update pass does not enable it again.
void CCustomWizard::OnUpdateSettings(CCmdUI* ui) { ui->Enable(FALSE); }

CString CCustomWizard::GetTitle() const {
  // The name's character pointer stays valid for the call, since a temporary string lives until
  // the whole return expression is done. Without a task the brackets are empty.
  return StringFormat(UsertaskString(58), m_pTask != nullptr ? m_pTask->GetName().GetString() : "");
}

bool CCustomWizard::SetDataToPage(int index, bool forward) {
  auto* page = dynamic_cast<CCustomPageDlg*>(GetPage(index));
  if (page == nullptr) {
    UsertaskInternalError(kWizardUnit, 88);
    return false;
  }
  // Has to come before the base class call below, because OnSetData refuses to fill a page that
  // has no task.
  if (!page->SetTask(m_pTask)) {
    UsertaskInternalError(kWizardUnit, 90);
    return false;
  }
  return CWizardDlg::SetDataToPage(index, forward);
}

// ------------------------------------------------------------ variables

BEGIN_MESSAGE_MAP(CEditVariablesDlg, CDlgWithHelp)
  ON_BN_CLICKED(kShowSystem, OnShowSystem)
  ON_BN_CLICKED(kNew, OnNew)
  ON_BN_CLICKED(kEdit, OnEdit)
  ON_BN_CLICKED(kDelete, OnDelete)
  ON_NOTIFY(NM_DBLCLK, kList, OnDblClk)
END_MESSAGE_MAP()

void CEditVariablesDlg::SplitEntry(const char* entry, CString* name, CString* value) {
  // The search starts at the second character, so "=C:=x" gives name "=C:" and value "x", while
  // "A=b=c" gives "A" and "b=c". The test for an empty entry keeps entry + 1 from stepping past
  // the terminator. With no "=" found, the whole entry is the name and the value is empty.
  const char* eq = entry[0] != 0 ? std::strchr(entry + 1, '=') : nullptr;
  const std::string n = eq != nullptr ? std::string(entry, static_cast<size_t>(eq - entry)) : std::string(entry);
  const std::string v = eq != nullptr ? std::string(eq + 1) : std::string();
  *name = CString(n.substr(0, kEntryChars));
  *value = CString(v.substr(0, kEntryChars));
}

void CEditVariablesDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kShowSystem, m_btnShowSystem);
  DDX_Control(dx, kList, m_List);
}

// Appends at the end without looking for an equal name, so a system variable may stand beside the
// task's own of the same name. The kind in the item data is the only thing that tells them apart
// later.
void CEditVariablesDlg::AddRow(const char* entry, DWORD_PTR kind) {
  CString name, value;
  SplitEntry(entry, &name, &value);
  const int row = m_List.InsertItem(m_List.GetItemCount(), name);
  m_List.SetItemText(row, 1, value);
  m_List.SetItemData(row, kind);
}

BOOL CEditVariablesDlg::OnInitDialog() {
  const std::vector<CString> entries = m_pTask != nullptr ? m_pTask->GetEnvEntries() : std::vector<CString>{};
  // The base class call runs DoDataExchange, which attaches m_List to its control; the columns and
  // rows can only be added after it.
  CDlgWithHelp::OnInitDialog();
  m_List.InsertColumn(0, UsertaskString(43), LVCFMT_LEFT, 100);
  m_List.InsertColumn(1, UsertaskString(45), LVCFMT_LEFT, 217);
  m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  for (const CString& e : entries) AddRow(e, 0);
  return TRUE;
}

void CEditVariablesDlg::OnShowSystem() {
  if (m_btnShowSystem.GetCheck() == BST_CHECKED) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) AddRow(*e, 1);
    return;
  }
  // Runs from the bottom up because deleting a row moves the later ones up by one; going down
  // would skip the row after each deletion. Rows are picked by their tag, not their position.
  for (int row = m_List.GetItemCount() - 1; row >= 0; --row)
    if (m_List.GetItemData(row) == 1) m_List.DeleteItem(row);
}

int CEditVariablesDlg::EditableSelection() {
  const int row = m_List.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return -1;
  if (m_List.GetItemData(row) == 1) {
    AfxShowMessageBox(this, UsertaskString(51), UsertaskString(57), MB_OK | MB_ICONINFORMATION);
    return -1;
  }
  return row;
}

void CEditVariablesDlg::OnNew() {
  CEditVariableDlg dialog(&m_List, -1, this);
  CMsgBoxOwner::DoModal(&dialog);
}

void CEditVariablesDlg::OnEdit() {
  const int row = EditableSelection();
  if (row < 0) return;
  // The index stays good while the dialog is open, as a modal dialog keeps the user from changing
  // the list underneath it.
  CEditVariableDlg dialog(&m_List, row, this);
  CMsgBoxOwner::DoModal(&dialog);
}

void CEditVariablesDlg::OnDblClk(NMHDR*, LRESULT* result) {
  OnEdit();
  if (result != nullptr) *result = 0;
}

void CEditVariablesDlg::OnDelete() {
  const int row = EditableSelection();
  // Only the row goes; the task keeps the variable until OnOK rebuilds its block.
  if (row >= 0) m_List.DeleteItem(row);
}

void CEditVariablesDlg::OnOK() {
  std::string block;
  for (int row = 0; row < m_List.GetItemCount(); ++row) {
    if (m_List.GetItemData(row) != 0) continue;
    // Every stored row contains at least the "=", so no entry is empty and two NULs in a row can
    // occur only at the end of the block.
    block += m_List.GetItemText(row, 0).str() + "=" + m_List.GetItemText(row, 1).str();
    block += '\0';
  }
  // SetEnvVars receives a bare pointer, so the block must mark its own end. Rows A=1 and B=2 give
  // A=1, NUL, B=2, NUL and these two; the first pair of NULs is at offset 7. With no rows the
  // block is just the two NULs, which is an empty block and not null.
  block.append(2, '\0');
  if (m_pTask != nullptr) m_pTask->SetEnvVars(block.data());
  CDlgWithHelp::OnOK();
}

BOOL CEditVariableDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  if (m_nRow >= 0 && m_pList != nullptr) {
    GetDlgItem(kName)->SetWindowText(m_pList->GetItemText(m_nRow, 0));
    GetDlgItem(kValue)->SetWindowText(m_pList->GetItemText(m_nRow, 1));
  }
  return TRUE;
}

void CEditVariableDlg::OnOK() {
  const CString name = FirstChars(GetDlgItem(kName)->GetWindowText(), kEntryChars);
  const CString value = FirstChars(GetDlgItem(kValue)->GetWindowText(), kEntryChars);
  // An empty name or value leaves the list as it is, and the dialog closes all the same.
  if (!name.IsEmpty() && !value.IsEmpty() && m_pList != nullptr) {
    if (m_nRow < 0) {
      m_pList->InsertItem(0, name);
      m_pList->SetItemText(0, 1, value);
      // Tag 0 marks the new row as the task's own, which is what lets it be edited again and
      // stored by CEditVariablesDlg::OnOK. An edited row needs no tag, since EditableSelection
      // lets only untagged rows through.
      m_pList->SetItemData(0, 0);
    } else {
      m_pList->SetItemText(m_nRow, 0, name);
      m_pList->SetItemText(m_nRow, 1, value);
    }
  }
  CDlgWithHelp::OnOK();
}
