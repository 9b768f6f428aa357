// File dialogs: CFileDialog (open or save) behind a file-dialog service with
// three kinds (open, save, folder). Headless the default service cancels;
// the Qt back end shows Qt's own dialog; tests install a scripted one.
#pragma once

#include "platform/win/dlg.h"

constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_PATHMUSTEXIST = 0x800,
                OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;

// What a file dialog asks of the user.
struct AfxFileDialogRequest {
  enum Kind { open, save, folder } kind = open;
  CString title;        // the window title (empty: the toolkit's)
  CString okCaption;    // the accepting button (empty: the toolkit's)
  CString label;        // the label of the name field (empty: the toolkit's)
  CString defaultExt;   // without the dot
  CString fileName;     // proposed name
  CString filter;       // "Text (*.txt)|*.txt|All (*.*)|*.*||"
  CString initialDir;
  DWORD flags = 0;
  CWnd* parent = nullptr;
};

class CFileDialogServiceA {
 public:
  // True with the chosen path; false for Cancel.
  virtual bool Choose(const AfxFileDialogRequest& request, CString& path) = 0;

 protected:
  ~CFileDialogServiceA() = default;
};
CFileDialogServiceA* AfxSetFileDialogService(CFileDialogServiceA* service);
// Asks the installed service (headless without one: Cancel).
bool AfxChooseFile(const AfxFileDialogRequest& request, CString& path);

// The fields of the system's record that callers set before DoModal.
struct OPENFILENAME {
  DWORD Flags = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
};

class CFileDialog : public CDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  // The "|"-separated filter of the class library; vista is carried.
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr, DWORD size = 0, BOOL vista = TRUE);
  // IDOK with the chosen path, IDCANCEL.
  INT_PTR DoModal() override;
  CString GetPathName() const { return m_strPath; }
  CString GetFileName() const;
  // The request DoModal makes (folder dialogs change its kind and texts).
  virtual AfxFileDialogRequest MakeRequest() const;

  OPENFILENAME m_ofn;
  BOOL m_bOpenFileDialog;

 protected:
  CString m_strDefExt, m_strFileName, m_strFilter, m_strInitialDir, m_strTitle;
  CString m_strPath;
};
