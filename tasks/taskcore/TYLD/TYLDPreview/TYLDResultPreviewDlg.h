// The script result preview dialog: the preview grid over the task's script
// and data, the status text (with an icon while it reports a failure), a
// toggle that shows the script in its own window, help, and a remembered
// placement. Modal; the emulation runs while it opens, and a script that
// does not start opens no dialog (a box says why, the dialog ends with
// Cancel).
#pragma once

#include <memory>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewGridCtrl.h"

// The timer's message, on which the dialog's command controls are updated.
constexpr UINT WM_TYLD_UPDATE_COMMANDS = 32000;

class CTYLDResultPreviewDlg : public CDlgWithHelp {
 public:
  explicit CTYLDResultPreviewDlg(CWnd* parent = nullptr);
  ~CTYLDResultPreviewDlg() override;

  // The placement is kept as "rectWindow" (16 bytes: left, top, right,
  // bottom) under HKEY_CURRENT_USER\<path>\TYLDResultPreview, the script
  // window's under the same sub-key; an empty path keeps nothing. True.
  bool SetRegistry(const CString& path);
  // Forwarded to the grid with update (nothing happens before the window).
  bool SetSourceLineMaxCount(int maximum);
  // Not owned. Null: internal-error report, false.
  bool SetData(CTYLDEmulatorSettingsI* settings);

  CTYLDResultPreviewGridCtrl& GetGridCtrl() { return m_ctrlGrid; }
  CRichEditCtrl& GetStatusCtrl() { return m_ctrlStatus; }
  CStatic& GetStatusIcon() { return m_ctrlStatusIcon; }
  CButton& GetScriptButton() { return m_btnScript; }
  // Null until the script button first opened it.
  CStringPreviewDlg* GetScriptWnd() const { return m_pScriptDlg.get(); }
  // The key the placement lives under ("" without a registry path).
  CString GetRegistryKey() const;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnTimer(UINT_PTR id);
  LRESULT OnUpdateCommands(WPARAM, LPARAM);
  void OnScriptButton();
  void OnUpdateScriptButton(CCmdUI* cmd);
  void OnDestroy();
  void OnSizeWorking(int cx, int cy);
  bool IORegistry(bool load);

  CStatic m_ctrlLabel;
  CStatic m_ctrlStatusIcon;
  CRichEditCtrl m_ctrlStatus;
  CButton m_btnHelp;
  CButton m_btnScript;
  CButton m_btnClose;
  CString m_strStatus;
  CSizeBox m_sizeBox;
  CTYLDResultPreviewGridCtrl m_ctrlGrid;
  CTYLDEmulatorSettingsI* m_pSettings = nullptr;
  std::unique_ptr<CStringPreviewDlg> m_pScriptDlg;
  CString m_strRegistry;
  CRect m_rectWindow{100, 100, 500, 500};
  DECLARE_MESSAGE_MAP()
};
