// The wait window's dialog (template 14010). Its window functions run only
// on the window's own thread; other threads call the request operations,
// which store data under the dialog's mutex (1,000 ms limit) and post a
// request message, handled in order on the window's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "mfc/standard/standard.h"
#include "tasks/waitwindow/waitwindow.h"

class CSmartWaitDlg : public CDialog {
 public:
  enum : UINT { IDD = 14010 };
  enum : UINT {
    kKeep = 14003, kLine = 14009, kList = 14002, kProgress = 14005, kCancel = 14004, kGrip = 14007,
  };
  enum : UINT {
    kMsgList = WM_USER + 1, kMsgShow = WM_USER + 2, kMsgHide = WM_USER + 3, kMsgProgress = WM_USER + 7,
    kMsgApply = WM_USER + 10,
  };
  static constexpr UINT kTimer = 1;
  static constexpr UINT kTimerPeriod = 200;
  static constexpr int kMargin = 5;

  CSmartWaitDlg();
  ~CSmartWaitDlg() override;

  // Requests; each answers false (doing nothing) before the window exists.
  bool QueueMessage(const CString& text);
  bool QueueClear();
  bool QueryWindowRect(CRect& rect);
  bool QueueSettings(const CWaitwindowData& data);
  bool PostProgress(double fraction);
  bool RequestShow();
  bool RequestHide();
  bool RequestClose();

  // Set at the end of the initialisation; waits up to the time-out.
  bool WaitReady(DWORD milliseconds);

  // For tests: state as the window's thread sees it.
  bool IsShown() const { return m_bShown; }
  bool IsHideRequested() const { return m_bHideRequested; }
  bool IsClosing() const { return m_bClosing.load(); }
  CRichEditCtrl& GetList() { return m_ctrlList; }
  CStatic& GetLine() { return m_ctrlLine; }
  CProgressCtrl& GetProgress() { return m_ctrlProgress; }
  CButton& GetKeep() { return m_btnKeep; }
  CButton& GetCancel() { return m_btnCancel; }
  CSizeBox& GetGrip() { return m_ctrlGrip; }
  // The progress clamped and scaled as the request posts it.
  static int ProgressToPosition(double fraction);

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  void OnCancel() override {}

  LRESULT OnListRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnShowRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnHideRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnProgressRequest(WPARAM wParam, LPARAM lParam);
  LRESULT OnApplyRequest(WPARAM wParam, LPARAM lParam);
  void OnClose();
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnTimer(UINT_PTR id);
  void OnSize(UINT type, int cx, int cy);
  void OnKeepClicked();
  void OnCancelClicked();
  void OnUpdateCancel(CCmdUI* cmd);
  LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam);

  void HideWindow();
  bool MayHideNow();
  void Layout();
  void UpdateZOrder();
  bool IsListMode() const { return (m_Data.m_dwControls & CWaitwindowData::kMessageList) != 0; }
  CWnd* GetOwnerWindow() const;

  CButton m_btnKeep;
  CStatic m_ctrlLine;
  CRichEditCtrl m_ctrlList;
  CProgressCtrl m_ctrlProgress;
  CButton m_btnCancel;
  CSizeBox m_ctrlGrip;

  BOOL m_bKeep = FALSE;
  CString m_strLine;
  CString m_strPending;
  // Set by a queued message, cleared by the update that shows it.
  bool m_bPending = false;
  CRect m_rcWindow{0, 0, 0, 0};
  CRect m_rcKeep, m_rcList, m_rcProgress, m_rcCancel;

  std::atomic<bool> m_bClosing{false};
  bool m_bShown = false;
  bool m_bHideRequested = false;
  bool m_bListScrolled = false;
  std::atomic<bool> m_bShowAllowed{false};
  std::atomic<HWND> m_hPosted{nullptr};

  CWaitwindowData m_Data;
  CMutex m_mutex;
  std::mutex m_readyLock;
  std::condition_variable m_readyCv;
  bool m_bReady = false;

  DECLARE_MESSAGE_MAP()
};

// The shared window's dialog while the library is started; else null.
CSmartWaitDlg* WaitwindowDialog();
