// The wait window: a small window shown after a delay while a long
// operation runs, with messages, an optional progress bar, Cancel and Keep.
//
// One window per process, owned by CWaitwindowI (all static); CWaitwindow
// handles drive it. Every change reaches the window as a posted request
// (SmartWaitDlg.h), so any thread may call the request operations; Init,
// Done, Show, Hide and the handles are used from one caller thread at a
// time. The window itself lives on the window layer's GUI thread, as every
// window of the layer does; a delay thread per outermost Show asks it to
// show once the delay has passed.
#pragma once

#include "mfc/standard/standard.h"

// Called on the window's thread when the user presses Cancel. The caller
// owns it and keeps it alive while a window may show Cancel.
class CCancelFeedBackA {
 public:
  virtual void OnCancel() = 0;

 protected:
  ~CCancelFeedBackA() = default;
};

// The window's settings; copied by value (the handle and the window keep
// one each).
class CWaitwindowData {
 public:
  enum : DWORD { kMessageList = 1, kProgress = 2, kCancel = 4, kKeep = 8 };

  // Screen coordinates; empty: the window keeps its last place.
  CRect m_rcWindow{0, 0, 0, 0};
  // Empty: the caption stays as it is.
  CString m_strTitle;
  // Kept for callers; the window does not read it.
  int m_nDelay = 0;
  DWORD m_dwControls = 0;
  double m_dProgress = 0;
  int m_bKeepChecked = 0;
  CCancelFeedBackA* m_pCancelFeedBack = nullptr;  // not owned
  HWND m_hOwner = nullptr;
};

// The process-wide window. While not enabled every operation but Init and
// SetForegroundWindow does nothing and answers true.
class CWaitwindowI {
 public:
  // On: (re)creates the window and its threads, then brings `foreground`
  // (if any) to the front. Off: only clears the enabled flag. True.
  static bool Init(bool enable, CWnd* foreground);
  // Ends the window and the threads; true.
  static bool Done();
  // The outermost Show arms the delay (-1: 500 ms); nested ones only count.
  static bool Show(int delayMs);
  // The Hide closing the outermost Show stops the delay and hides a shown
  // window; every Hide lowers the count (never below 0).
  static bool Hide();
  // These five report an internal error and answer false without a window.
  static bool AddMsg(const CString& text);
  static bool ClearMsgs();
  static bool GetWindowRect(CRect& rect);
  // Below 0 or not a number: 0; above 1: 1.
  static bool SetProgressPercent(double fraction);
  static bool SetData(const CWaitwindowData& data);
  // Makes the window active and gives it the focus; true.
  static bool SetForegroundWindow(CWnd* wnd);

  // For tests and the handles: the nesting count, whether the window is
  // created, the default delay.
  static int GetShowCount();
  static bool IsEnabled();
  static constexpr int kDefaultDelay = 500;
};

// A handle: settings plus operations on the shared window. Copying copies
// the settings only. Its destructor hides (lowering the shared count even
// when this handle never showed).
class CWaitwindow : public CWaitwindowData {
 public:
  explicit CWaitwindow(CWnd* owner = nullptr, bool clearMessages = true);
  CWaitwindow(const CWaitwindow&) = default;
  CWaitwindow& operator=(const CWaitwindow&) = default;
  ~CWaitwindow();

  bool Show(int delayMs = -1) { return CWaitwindowI::Show(delayMs); }
  bool Hide() { return CWaitwindowI::Hide(); }
  bool AddMsg(const CString& text) { return CWaitwindowI::AddMsg(text); }
  bool ClearMsgs() { return CWaitwindowI::ClearMsgs(); }
  bool GetWindowRect(CRect& rect) { return CWaitwindowI::GetWindowRect(rect); }

  // Each stores its value; with apply it pushes the record to the window
  // and answers that result, else answers true.
  bool SetTitle(const CString& title, bool apply);
  bool SetWindowRect(const CRect& rect, bool apply);
  // Bit 4 (Cancel) is dropped while no cancel feedback is set.
  bool SetControls(DWORD controls, bool apply);
  bool SetOwnerWindow(CWnd* owner, bool apply);
  // With apply only the progress goes to the window.
  bool SetProgressPercent(double fraction, bool apply);
  bool SetData(const CWaitwindowData& data);
  bool ApplyData() { return CWaitwindowI::SetData(*this); }

 protected:
  bool aStart(CWnd* owner, bool clearMessages);
};

// The library's module mark (its resources are entered under it).
HINSTANCE GetWaitwindowInstance();
