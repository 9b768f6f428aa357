// The loader settings editor of loading tasks: the General page of the
// property editor, then the four loader pages ("corvload", "Convert Case",
// "Output", "Add options"), a custom-command text and a read-only preview
// of the loader command line. One task or several selected ones at once:
// fields that differ stay undecided, and only the fields the user touched
// are written back. A task plug-in derives from CCORVLOADSettingsDlg.
#pragma once

#include "tasks/taskcore/BasicPropertyDlg.h"
#include "tasks/taskcore/TYLD/CORVLOADSettings.h"
#include "tasks/taskcore/TYLD/CORVLOADSetupCORVLOADPageDlg.h"
#include "tasks/taskcore/TYLD/CORVLOADSetupConvertDataPageDlg.h"
#include "tasks/taskcore/TYLD/CORVLOADSetupPageDlg.h"

// The loader settings view of a selected item (the plug-in's settings
// object implements it).
class CCORVLOADSettingsDlgItem {
 public:
  virtual CCORVLOADSettings* GetSettings() = 0;
  // The item's destination table exists already.
  virtual bool IsDestTableExist() = 0;

 protected:
  ~CCORVLOADSettingsDlgItem() = default;
};

// The "Output" page (template 27119): result files and the scripts kept.
// Its "Logs" group (task log, bad log, marking, timing file) is not
// visible. Reading it sets the timing file of the dialog's set without
// marking it changed, so the preview always carries the timing option.
class CCORVLOADSetupResultPageDlg : public CCORVLOADSetupPageDlg {
 public:
  explicit CCORVLOADSetupResultPageDlg(CWnd* parent = nullptr) : CCORVLOADSetupPageDlg(27119, parent) {}
  CString GetName() const override { return "Output"; }
  bool SetData(const CCORVLOADSettingsSet& set);
  bool GetData(CCORVLOADSettingsSet& set, bool validate) override;
  CButton& GetResultFilesCheck() { return m_btnResult; }
  CButton& GetTYLDScriptCheck() { return m_btnTYLD; }
  CButton& GetDDLScriptCheck() { return m_btnDDL; }
  CButton& GetSQLScriptCheck() { return m_btnSQL; }
  CButton& GetTaskLogCheck() { return m_btnTaskLog; }
  CButton& GetBadLogCheck() { return m_btnBadLog; }
  CButton& GetMarkingCheck() { return m_btnMarking; }
  CButton& GetTimingCheck() { return m_btnTiming; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool UpdateCtrls();
  void OnResult();
  void OnTYLD();
  void OnDDL();
  void OnSQL();
  void OnTaskLog();
  void OnBadLog();
  void OnMarking();
  void OnTiming();

  CButton m_btnResult, m_btnTYLD, m_btnDDL, m_btnSQL, m_btnTaskLog, m_btnBadLog, m_btnMarking, m_btnTiming;
  DECLARE_MESSAGE_MAP()
};

// The "Add options" page (template 27116): rows appended to the existing
// destination table (radio 0) or the table emptied first (radio 1); no
// radio while undecided.
class CCORVLOADSetupAddOptionsPageDlg : public CCORVLOADSetupPageDlg {
 public:
  explicit CCORVLOADSetupAddOptionsPageDlg(CWnd* parent = nullptr) : CCORVLOADSetupPageDlg(27116, parent) {}
  CString GetName() const override { return "Add options"; }
  bool SetData(const CCORVLOADSettingsSet& set);
  bool GetData(CCORVLOADSettingsSet& set, bool validate) override;
  CButton& GetAppendRadio() { return m_btnAppend; }
  CButton& GetDeleteRadio() { return m_btnDelete; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnRadio();

  CButton m_btnAppend, m_btnDelete;
  DECLARE_MESSAGE_MAP()
};

// The editor (template 27115, a child of the main setup dialog).
class CCORVLOADSettingsDlg : public CBasicPropertyDlg {
 public:
  explicit CCORVLOADSettingsDlg(CWnd* parent = nullptr) : CBasicPropertyDlg(parent) {}
  ~CCORVLOADSettingsDlg() override = default;

  bool CreateDlg(CWnd* parent) override;
  bool DoesSupportMultiItemSetup() const override { return true; }

  // The plug-in's part: the loader view of a selected item; hide the skip
  // rows and restrict the General page (enable flags 14); the parallel
  // loader's box disabled.
  virtual CCORVLOADSettingsDlgItem* GetSettingsDlgItem(CTaskSettingsI* item) = 0;
  virtual bool IsReducedSetup() = 0;
  virtual bool IsParallelLoaderLocked() = 0;

  CCORVLOADSetupCORVLOADPageDlg* GetCORVLOADPage() const { return m_pCORVLOADPage; }
  CCORVLOADSetupConvertDataPageDlg* GetConvertPage() const { return m_pConvertPage; }
  CCORVLOADSetupResultPageDlg* GetResultPage() const { return m_pResultPage; }
  CCORVLOADSetupAddOptionsPageDlg* GetAddOptionsPage() const { return m_pAddOptionsPage; }
  // How many tabs the framework's pages take (the loader pages follow).
  int GetFrameworkPageCount() const { return m_nFrameworkPages; }
  CEdit& GetCustomCommandEdit() { return m_editAddOptions; }
  CEdit& GetCommandLineEdit() { return m_editCommandLine; }
  const CCORVLOADSettingsSet& GetSet() const { return m_Set; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool CreateAllPages() override;
  bool RemoveAllPages() override;
  bool OnChangeCurrentPage() override;
  bool OnSizeWorking(CRect rect) override;
  bool UpdateControls() override;
  bool UpdateSettings() override;

  bool SetData(const CCORVLOADSettingsSet& set);
  // Reads with validation; a failure selects the failing page's tab.
  bool GetData(CCORVLOADSettingsSet& set);
  // The pages in the order corvload, convert, output, add options into the
  // set; the first failing page's tab index in failedPage.
  bool GetDataFromAllPages(bool validate, int* failedPage);
  bool SelectPageAndHilightError(int page);
  bool UpdateCommandLine();
  bool AddCORVLOADPages();
  // The add-options tab present exactly when every destination table exists.
  bool aInitControls(bool allTablesExist);
  bool IsLoaderPageCurrent() const;
  void OnChangeAddOptions();
  LRESULT OnCtlColorEdit(WPARAM wParam, LPARAM lParam);
  LRESULT OnSettingsChanged(WPARAM wParam, LPARAM lParam);

  CEdit m_editAddOptions;
  CEdit m_editCommandLine;
  CString m_strAddOptions;
  CCORVLOADSettingsSet m_Set;
  int m_nFrameworkPages = 0;
  CCORVLOADSetupCORVLOADPageDlg* m_pCORVLOADPage = nullptr;
  CCORVLOADSetupConvertDataPageDlg* m_pConvertPage = nullptr;
  CCORVLOADSetupResultPageDlg* m_pResultPage = nullptr;
  CCORVLOADSetupAddOptionsPageDlg* m_pAddOptionsPage = nullptr;
  bool m_bFilled = false;
  // The block of the two labels and edits as the template lays it out:
  // each control's offset from the command line's bottom, and its height.
  struct BlockPart {
    int fromBottom = 0;
    int height = 0;
  };
  BlockPart m_Block[4];
  bool m_bBlockKnown = false;
  DECLARE_MESSAGE_MAP()
};
