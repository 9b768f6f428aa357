// A modeless, resizable window that shows a text exactly as given and keeps
// its placement under a registry folder the caller may choose.
#pragma once

#include "mfc/standard/ListCtrls.h"
#include "mfc/standard/cshelp/Help.h"

class CStringPreviewDlg : public CDlgWithHelp {
 public:
  explicit CStringPreviewDlg(CWnd* parent = nullptr) : CDlgWithHelp(27403, parent) {}
  bool SetRegistry(const CString& folder) {
    m_strRegistry = folder;
    return true;
  }
  // The key of the placement record.
  CString GetPlacementPath() const;
  bool OpenDlg(bool show, CWnd* parent);
  bool CloseDlg();
  bool SetTitle(const CString& text);
  bool SetMainMsg(const CString& text);
  bool SetPreviewFont(CFont* font);
  CString GetTitle() const { return m_strTitle; }
  CRichEditCtrl& GetPreviewCtrl() { return m_ctrlPreview; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnSize(UINT type, int cx, int cy);
  void OnSizeWorking(int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnClose();
  void OnDestroy();
  bool StoreInfoToRegistry();
  bool Apply(bool title);
  CButton m_btnHelp;
  CButton m_btnClose;
  CRichEditCtrl m_ctrlPreview;
  CString m_strTitle;
  CString m_strMainMsg;
  CFont* m_pFont = nullptr;
  CString m_strRegistry;
  CSizeBox m_sizeBox;
  DECLARE_MESSAGE_MAP()
};
