// Context help: the process-wide help file and help-ID map, and the dialog
// bases that turn F1 and the Help button into the dialog's help topic.
#pragma once

#include "platform/afx/afx.h"
#include "platform/win/win.h"

class CHelpIDMapA {
 public:
  virtual DWORD MapHelpID(DWORD helpID) = 0;

 protected:
  // Protected and not virtual: a map cannot be deleted through this interface, so its owner must
  // do it.
  ~CHelpIDMapA() = default;
};

class CHelp {
 public:
  static bool Init(const CString& helpFileName, const CString& registryKey, const CString& registryValue);
  // Keeps the bare pointer, so the map must outlive its last use by ShowContext; null goes back to
  // unmapped IDs.
  static bool RegisterHelpIDMap(CHelpIDMapA* map) {
    m_pHelpIDMap = map;
    return true;
  }
  static CString GetHelpFileName() { return m_strHelpFileName; }
  static bool ShowContents(CWnd* owner);
  static bool ShowContext(CWnd* owner, DWORD helpID);
  CHelp& operator=(const CHelp&) { return *this; }

  static CString m_strHelpFileName;
  static CHelpIDMapA* m_pHelpIDMap;
};

class CDlgWithHelp : public CDialog {
 public:
  ~CDlgWithHelp() override = default;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  CDlgWithHelp(UINT templateID, CWnd* parent) : CDialog(templateID, parent) {}
  BOOL OnInitDialog() override;
  // Derived dialogs can override this to choose their own topic. The 0 from OnButtonHelp goes
  // through a registered map first; without one it opens the contents.
  virtual bool OnHelpID(DWORD helpID) { return CHelp::ShowContext(this, helpID); }
  void OnButtonHelp() { OnHelpID(0); }
  BOOL OnHelpInfo(HELPINFO*) { return FALSE; }
  // Null until OnInitDialog has run; PreTranslateMessage skips the F1 translation until then.
  HACCEL m_hAccel = nullptr;
  DECLARE_MESSAGE_MAP()
};

class CTemplateHelpDlg : public CDlgWithHelp {
 public:
  CTemplateHelpDlg(UINT templateID, CWnd* parent) : CDlgWithHelp(templateID, parent) {}
  virtual UINT GetHelpID() const { return 0; }

 protected:
  void OnHelp();
  void DoDataExchange(CDataExchange*) override {}
  DECLARE_MESSAGE_MAP()
};
