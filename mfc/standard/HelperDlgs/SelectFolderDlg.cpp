#include "mfc/standard/HelperDlgs/SelectFolderDlg.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "mfc/standard/MsgBox.h"
#include "mfc/standard/Standard_Messages.h"

IMPLEMENT_DYNAMIC(CSelectFolderDialog, CFileDialog)

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CSelectFolderCheck::Check(const CString& typed, const CString& currentFolder, CWnd* owner, CString& selected) {
  std::string path = typed.IsEmpty() ? currentFolder.str() : typed.str();
  if (path.find("//") != std::string::npos) {
    CMessageBox::Show(GetStandardText(32), MB_ICONERROR, owner);
    return false;
  }
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!IsFolder(path)) {
    CString question = CString(path.c_str()) + "\n\n" + GetStandardText(33);
    if (CMessageBox::Show(question, MB_YESNO | MB_ICONWARNING, owner) != IDYES) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!IsFolder(path)) {
      CMessageBox::Show(GetStandardText(34) + "\n" + path.c_str(), MB_OK, owner);
      return false;
    }
  }
  selected = CString((path == "/" ? path : path + "/").c_str());
  return true;
}

CSelectFolderDialog::CSelectFolderDialog(int filterOption, const char* initialFolder, DWORD flags, const char* filter,
                                         CWnd* parent)
    : CFileDialog(TRUE, nullptr,
                  filterOption == 0 ? "*..*" : (filter == nullptr || *filter == 0) ? "*.*" : nullptr, flags, filter,
                  parent),
      m_nFilterOption(filterOption),
      m_strDlgTitle(GetStandardText(31)),
      m_strFolder(initialFolder != nullptr ? initialFolder : "") {}

AfxFileDialogRequest CSelectFolderDialog::MakeRequest() const {
  AfxFileDialogRequest r = CFileDialog::MakeRequest();
  r.kind = AfxFileDialogRequest::folder;
  r.title = m_strDlgTitle;
  r.okCaption = GetStandardText(35);
  r.label = GetStandardText(36);
  r.initialDir = m_strFolder;
  // File types only with the option and a filter.
  if (m_nFilterOption == 0 || m_strFilter.IsEmpty()) r.filter.Empty();
  return r;
}

INT_PTR CSelectFolderDialog::DoModal() {
  for (;;) {
    CString chosen;
    if (!AfxChooseFile(MakeRequest(), chosen)) return IDCANCEL;
    CString selected;
    if (CSelectFolderCheck::Check(chosen, m_strFolder, m_pParentWnd, selected)) {
      m_strSelectedPath = selected;
      m_strPath = selected;
      return IDOK;
    }
    // Refused: the dialog opens again where the user was.
    if (!chosen.IsEmpty()) m_strFolder = chosen;
  }
}

bool CSelectFolderDialog_::DoModal() {
  AfxFileDialogRequest r;
  r.kind = AfxFileDialogRequest::folder;
  r.label = m_strPrompt;
  r.initialDir = m_strPath;
  r.parent = m_pParent;
  CString chosen;
  if (!AfxChooseFile(r, chosen) || chosen.IsEmpty()) return false;
  std::string p = chosen.str();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  m_strPath = p.c_str();
  return true;
}
