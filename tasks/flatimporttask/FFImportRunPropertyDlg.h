// The import's run-result dialog: the framework's pages, the loader script,
// the DDL while the table is still to be made, and once the run is done
// (added on the first refresh after it, never again) the loader's log, its
// rejected-rows files and its timing file.
#pragma once

#include "tasks/flatimporttask/FFImportTaskRun.h"
#include "tasks/taskcore/BasicRunPropertyDlg.h"

// A text page of the task, in the preview font.
class CRunPropertyTextTTPageDlg : public CRunPropertyTextPageDlg {
 public:
  explicit CRunPropertyTextTTPageDlg(CFFImportTask* task);

 protected:
  CFFImportTask* m_pTask;  // not owned
};

class CRunPropertyTYLDPageDlg : public CRunPropertyTextTTPageDlg {
 public:
  using CRunPropertyTextTTPageDlg::CRunPropertyTextTTPageDlg;
  CString GetName() const override { return "TYLD"; }
  bool UpdateCtrls() override;
};

class CRunPropertyDDLPageDlg : public CRunPropertyTextTTPageDlg {
 public:
  using CRunPropertyTextTTPageDlg::CRunPropertyTextTTPageDlg;
  CString GetName() const override { return "DDL"; }
  bool UpdateCtrls() override;
};

// The rejected-rows files (template 27807): a chooser of their names and
// the chosen file's stored text.
class CRunPropertyBadFilePageDlg : public CRunPropertyPageDlg {
 public:
  explicit CRunPropertyBadFilePageDlg(CWnd* parent = nullptr) : CRunPropertyPageDlg(27807, parent) {}
  CString GetName() const override { return m_strName; }
  void SetName(const CString& name) { m_strName = name; }
  // The run's list, not owned; null is an internal error.
  bool SetFiles(const CStorageLogArray* files);
  bool CreateDlg(CWnd* parent) { return Create(27807, parent) != FALSE; }
  void ShowSelectedFile();
  CRichEditCtrl& GetTextView() { return m_ctrlText; }
  CComboBox& GetChooser() { return m_ctrlFiles; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy);
  void Layout(int cx, int cy);

  CRichEditCtrl m_ctrlText;
  CComboBox m_ctrlFiles;
  CString m_strName;
  const CStorageLogArray* m_pFiles = nullptr;
  int32_t m_nLeftMargin = 0, m_nTopMargin = 0, m_nRightMargin = 0, m_nBottomMargin = 0;
  DECLARE_MESSAGE_MAP()
};

class CFFImportRunPropertyDlg : public CBasicRunPropertyDlg {
 public:
  explicit CFFImportRunPropertyDlg(CWnd* parent = nullptr) : CBasicRunPropertyDlg(parent) {}
  bool SetTaskRun(CFFImportTaskRun* run);
  // Adds the result pages once the run is done, then the base's refresh.
  bool Update() override;
  virtual CFFImportTaskRun* GetTaskRun() { return m_pTaskRun; }

 protected:
  BOOL OnInitDialog() override;
  bool CreateAllPages() override;
  bool AddResultPages();

  CFFImportTaskRun* m_pTaskRun = nullptr;  // not owned
  CFFImportTask* m_pTask = nullptr;        // not owned
  bool m_bResultPagesAdded = false;
};
