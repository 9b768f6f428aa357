// The setup part of a wizard page: a child dialog whose derived classes
// hold a page's controls and answer the wizard's questions (may it go on
// or back, may it cancel) and its data requests. The wizard itself is not
// built yet.
#pragma once

#include "mfc/standard/standard.h"

// Posted to a dialog to refresh its controls' command state.
constexpr UINT WM_TASKCORE_IDLEUPDATE = 32000;

class CPageSetupDlg : public CDlgWithHelp {
 public:
  explicit CPageSetupDlg(UINT templateID = 27121, CWnd* parent = nullptr) : CDlgWithHelp(templateID, parent) {}
  ~CPageSetupDlg() override = default;

  virtual bool IsReadyToDoNext() { return true; }
  virtual bool IsReadyToDoPrev() { return true; }
  virtual bool OnSetData(bool) { return true; }
  virtual bool OnGetData(bool) { return true; }
  // Without a window: internal-error report, false. A page not ready to go
  // on gets the focus on its first tab-stop child.
  virtual bool Activate();
  virtual UINT GetResourceID() const { return 27121; }
  // Stores the flag (for derived pages to read), then UpdateInterface.
  virtual bool EnableAllCommands(bool enable);
  virtual bool IsEnableCancel() { return true; }
  virtual void OnSizeWorking(CRect) {}

  // A child of parent from GetResourceID, moved to rect; false when the
  // window could not be made.
  bool CreateDlg(const CRect& rect, CWnd* parent);
  // Posts 32000 to the page itself.
  bool UpdateInterface();
  bool AreAllCommandsEnabled() const { return m_bEnableAllCommands; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void DoDataExchange(CDataExchange*) override {}
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);

  bool m_bEnableAllCommands = true;
  DECLARE_MESSAGE_MAP()
};
