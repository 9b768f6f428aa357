// Folder pickers. CSelectFolderDialog opens the file-dialog service in folder
// mode (title text 31, OK caption text 35, label text 36) and runs the
// checking procedure on the chosen path: refused paths open the dialog
// again at that path; an accepted one is the selected path with one
// trailing "/". CSelectFolderDialog_ is the plain picker: the chosen folder
// without a trailing separator.
#pragma once

#include "platform/win/filedlg.h"

// The checks on OK, apart from any dialog so that tests drive them.
class CSelectFolderCheck {
 public:
  // typed: the folder field's text; empty takes currentFolder. Two
  // separators in a row (a leading "//" too) are refused with text 32; one
  // trailing separator is dropped; a missing folder is offered for
  // creation (the path, an empty line, text 33; No refuses) and created
  // level by level, text 34 and the path when that fails. True with
  // selected = the folder and one "/". Boxes are owned by owner.
  static bool Check(const CString& typed, const CString& currentFolder, CWnd* owner, CString& selected);
};

class CSelectFolderDialog : public CFileDialog {
  DECLARE_DYNAMIC(CSelectFolderDialog)
 public:
  // The name pattern "*..*" with filter option 0, "*.*" with a non-zero one
  // and no filter; file types are shown only with the option and a filter.
  explicit CSelectFolderDialog(int filterOption = 0, const char* initialFolder = nullptr,
                               DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                               CWnd* parent = nullptr);
  void SetTitle(const CString& title) { m_strDlgTitle = title; }
  void SetSelectedPath(const CString& path) { m_strSelectedPath = path; }
  CString GetSelectedPath() const { return m_strSelectedPath; }
  // IDOK with the checked folder selected; IDCANCEL leaves it as it was.
  INT_PTR DoModal() override;
  AfxFileDialogRequest MakeRequest() const override;

 protected:
  int m_nFilterOption;
  CString m_strSelectedPath;
  CString m_strDlgTitle;
  CString m_strFolder;  // where the dialog opens
};

class CSelectFolderDialog_ {
 public:
  CSelectFolderDialog_(CWnd* parent, const CString& path, const CString& prompt)
      : m_pParent(parent), m_strPath(path), m_strPrompt(prompt) {}
  CSelectFolderDialog_(const CSelectFolderDialog_&) = default;
  CSelectFolderDialog_& operator=(const CSelectFolderDialog_&) = default;
  // True when a folder was chosen: the path is then that folder without a
  // trailing separator; otherwise the path is unchanged.
  bool DoModal();
  CString GetSelectedPath() const { return m_strPath; }

 private:
  CWnd* m_pParent;
  CString m_strPath;
  CString m_strPrompt;
};
