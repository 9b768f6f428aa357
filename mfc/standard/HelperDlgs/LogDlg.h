// Log dialogs: CLogDlg, a free-standing window with one text that remembers
// its placement, and CRunningLogDlg, a child page that receives text while
// something runs and treats carriage return and backspace as a console does.
#pragma once

#include "mfc/standard/ListCtrls.h"
#include "mfc/standard/cshelp/Help.h"

class CLogDlg : public CDlgWithHelp {
 public:
  explicit CLogDlg(CWnd* parent = nullptr) : CDlgWithHelp(27401, parent) {}
  bool OpenDlg(bool show, CWnd* parent);
  bool CloseDlg();
  bool SetTitle(const CString& text);
  bool SetMainMsg(const CString& text);
  CString GetTitle() const { return m_strTitle; }
  BOOL DestroyWindow() override;
  CRichEditCtrl& GetLogCtrl() { return m_ctrlLog; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy);
  void OnSizeWorking(int cx, int cy);
  static CString PlacementPath();
  CButton m_btnClose;
  CRichEditCtrl m_ctrlLog;
  CString m_strTitle;
  CString m_strMainMsg;
  CSizeBox m_sizeBox;
  DECLARE_MESSAGE_MAP()
};

class CRunningLogDlg : public CDialog {
 public:
  explicit CRunningLogDlg(CWnd* parent = nullptr) : CDialog(27402, parent) {}
  bool CreateDlg(CWnd* parent) { return Create(27402, parent) != FALSE; }
  CRichEditCtrl& GetLogCtrl() { return m_ctrlLog; }
  bool AddString(const char* text);
  bool ReplaceLines(int first, int last, const char* text);
  bool Reset();
  POSITION GetLinePosition(int line);
  int GetLineNumber(POSITION position);
  bool GetCurrentPosition(POSITION& position);
  bool SetCurrentPosition(POSITION position);
  bool Store(CFile* file);
  static POSITION CorrectPosition(POSITION position, int start, int delta);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy);
  CRichEditCtrl m_ctrlLog;
  bool m_bLastCR = false;
  bool m_bScrolled = false;
  DECLARE_MESSAGE_MAP()

 private:
  bool HasLog();
  UINT PauseScrolling();
  void ResumeScrolling(UINT paused);
  // Where text goes after a call that ended on a carriage return: the start
  // of the last line, so the line stays until text comes to overwrite it.
  int m_nPendingInsert = -1;
};

inline POSITION PosFromInt(int i) { return reinterpret_cast<POSITION>(static_cast<intptr_t>(i)); }
inline int IntFromPos(POSITION p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }
