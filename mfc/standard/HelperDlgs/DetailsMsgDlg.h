// A message box with a details text the user can fold out, and an empty
// child page.
#pragma once

#include "mfc/standard/ListCtrls.h"
#include "mfc/standard/WndPlace.h"

class CDetailsMsgDlg : public CDialog {
 public:
  CDetailsMsgDlg(const char* message, const char* details, const char* caption, UINT type, CWnd* parent);
  int GetButtonCount() const;
  const CString& GetDetails() const { return m_strDetails; }
  // Sizes in client pixels, set by initialisation.
  CSize GetFoldedSize() const { return m_szFolded; }
  CSize GetUnfoldedSize() const { return m_szUnfolded; }
  CSize GetMinTrackSize() const { return m_szMinTrack; }
  CButton& GetDetailsToggle() { return m_btnDetails; }
  CButton& GetAnswerButton(int i) { return m_btn[i]; }
  CRichEditCtrl& GetDetailsField() { return m_ctrlDetails; }
  // The size a control needs for its text.
  CSize CalcCtrlMsgSize(CWnd& control);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnBtDetails();
  void OnSize(UINT type, int cx, int cy);
  void OnSizeWorking(int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnButtonMsgbox0() { EndDialog(static_cast<int>(m_results.GetAt(0))); }
  void OnButtonMsgbox1() { EndDialog(static_cast<int>(m_results.GetAt(1))); }
  void OnButtonMsgbox2() { EndDialog(static_cast<int>(m_results.GetAt(2))); }

  CRichEditCtrl m_ctrlDetails;
  CStatic m_ctrlIcon;
  CStatic m_ctrlMsg;
  CButton m_btnDetails;
  CString m_strDetails;
  CString m_strMsg;
  CSizeBox m_sizeBox;
  CButton m_btn[3];
  CArray<UINT, UINT> m_results;
  int m_nEnter = -1;
  int m_nEscape = -1;
  CString m_strCaption;
  UINT m_nType;
  HICON m_hIcon;
  CSize m_szFrameExtra;
  CSize m_szFolded, m_szUnfolded, m_szMinTrack;
  int m_mx = 0, m_my = 0;
  DECLARE_MESSAGE_MAP()
};

int DetailsMsgBox(const char* message, const char* details, const char* caption, UINT type);

class CEmptyDlg : public CDialog {
 public:
  explicit CEmptyDlg(CWnd* parent = nullptr) : CDialog(27400, parent) {}
};
