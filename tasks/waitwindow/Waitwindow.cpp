#include "tasks/waitwindow/waitwindow.h"

#include <algorithm>
#include <memory>

#include "tasks/waitwindow/SmartWaitDlg.h"

namespace {

constexpr DWORD kLockLimit = 1000;
const char kUnit[] = "GlobalWaitObject";
char g_moduleMark;

// The delay of one outermost Show: waits on its stop event for the delay,
// then asks the dialog to show unless stopped first.
class CThreadWait : public CThreadRunA {
 public:
  ~CThreadWait() override { Stop(); }

  void Arm(int delayMs, CSmartWaitDlg* dialog) {
    m_nDelay = delayMs;
    m_pDialog = dialog;
    std::lock_guard<std::mutex> g(m_eventLock);
    m_bStop = false;
  }
  void SetStopEvent() {
    {
      std::lock_guard<std::mutex> g(m_eventLock);
      m_bStop = true;
    }
    m_eventCv.notify_all();
  }
  // Stops a running delay and releases the thread; false (after the
  // internal-error report) when it would not end in time.
  bool Stop() {
    SetStopEvent();
    if (GetThreadHandle() == nullptr) return true;
    WaitProcessFinish(static_cast<DWORD>(m_nDelay + std::max(m_nDelay, 10000)));
    bool ended = IsProcessOver();
    if (!ended) ST_INTERNAL_ERROR(kUnit);
    try {
      Finish();
    } catch (CException* e) {
      e->Delete();
    }
    return ended;
  }
  // Under the state lock: whether the window was shown; clears the flag.
  bool TakeShown(bool* locked) {
    CSingleLock lock(&m_stateLock);
    *locked = lock.Lock(kLockLimit) != FALSE;
    if (!*locked) return false;
    bool was = m_bShown;
    m_bShown = false;
    return was;
  }

 protected:
  int Action() override {
    {
      std::unique_lock<std::mutex> g(m_eventLock);
      if (m_eventCv.wait_for(g, std::chrono::milliseconds(m_nDelay), [&] { return m_bStop; })) return 0;
    }
    CSingleLock lock(&m_stateLock);
    if (!lock.Lock(kLockLimit)) {
      ST_INTERNAL_ERROR(kUnit);
      return 1;
    }
    m_bShown = true;
    if (m_pDialog != nullptr) m_pDialog->RequestShow();
    return 0;
  }

 private:
  int m_nDelay = CWaitwindowI::kDefaultDelay;
  CSmartWaitDlg* m_pDialog = nullptr;
  bool m_bShown = false;
  CMutex m_stateLock;
  std::mutex m_eventLock;
  std::condition_variable m_eventCv;
  bool m_bStop = false;
};

// Holds the dialog. Its window lives on the window layer's GUI thread,
// which runs every window of the layer; requests reach it posted.
class CThreadDlg {
 public:
  ~CThreadDlg() { End(); }
  bool Start() {
    AfxCallOnGuiThread([this] {
      auto dialog = std::make_unique<CSmartWaitDlg>();
      if (dialog->Create(CSmartWaitDlg::IDD, nullptr) && dialog->m_hWnd != nullptr) m_pDialog = std::move(dialog);
    });
    return m_pDialog != nullptr && m_pDialog->WaitReady(5000);
  }
  void End() {
    if (m_pDialog == nullptr) return;
    m_pDialog->RequestClose();
    // The close request is honoured at once: the window's thread is this
    // layer's GUI thread, which would only see the posted one later.
    AfxCallOnGuiThread([this] {
      if (m_pDialog->m_hWnd != nullptr) m_pDialog->SendMessage(WM_CLOSE);
      m_pDialog.reset();
    });
  }
  CSmartWaitDlg* Dialog() const { return m_pDialog.get(); }

 private:
  std::unique_ptr<CSmartWaitDlg> m_pDialog;
};

struct GlobalWaitObject {
  bool enabled = false;
  int count = 0;
  std::unique_ptr<CThreadWait> wait;
  std::unique_ptr<CThreadDlg> dialog;
  bool hooked = false;
  AfxInputFilter previousFilter;
  std::unique_ptr<CWaitwindow> testWindow;

  ~GlobalWaitObject() {
    if (wait != nullptr || dialog != nullptr) {
      if (dialog != nullptr) ST_INTERNAL_ERROR(kUnit);
      if (wait != nullptr) ST_INTERNAL_ERROR(kUnit);
    }
  }
};

GlobalWaitObject& G() {
  static GlobalWaitObject g;
  return g;
}

CSmartWaitDlg* Dialog() {
  GlobalWaitObject& g = G();
  return g.dialog != nullptr ? g.dialog->Dialog() : nullptr;
}

CSmartWaitDlg* DialogOrReport() {
  CSmartWaitDlg* d = Dialog();
  if (d == nullptr) ST_INTERNAL_ERROR(kUnit);
  return d;
}

constexpr UINT kKeyL = 'L', kKeyH = 'H', kKeyTilde = 0xC0;

// The test window's shortcut: Ctrl+Shift+L (or with the key 0xC0) opens
// it, Ctrl+Shift+H (or Ctrl or Shift alone with 0xC0) closes it. Every key
// goes on to the filter before it.
bool KeyboardHook(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam) {
  GlobalWaitObject& g = G();
  if (message == WM_KEYDOWN) {
    const bool ctrl = CKeyboard::IsCtrlPressed(), shift = CKeyboard::IsShiftPressed();
    const UINT key = static_cast<UINT>(wParam);
    if (ctrl && shift && (key == kKeyL || key == kKeyTilde)) {
      if (g.testWindow == nullptr) {
        g.testWindow = std::make_unique<CWaitwindow>(AfxGetMainWnd(), false);
        g.testWindow->SetTitle("", true);
        g.testWindow->SetControls(CWaitwindowData::kMessageList, true);
        g.testWindow->Show(0);
      }
    } else if ((ctrl && shift && key == kKeyH) || (ctrl != shift && key == kKeyTilde)) {
      g.testWindow.reset();
    }
  }
  return g.previousFilter ? g.previousFilter(target, message, wParam, lParam) : false;
}

void EndThreads() {
  GlobalWaitObject& g = G();
  g.dialog.reset();
  if (g.wait != nullptr) g.wait->Stop();
  g.wait.reset();
}

}  // namespace

HINSTANCE GetWaitwindowInstance() { return reinterpret_cast<HINSTANCE>(&g_moduleMark); }

// --- CWaitwindowI ---

bool CWaitwindowI::Init(bool enable, CWnd* foreground) {
  GlobalWaitObject& g = G();
  g.enabled = enable;
  if (!enable) return true;
  g.testWindow.reset();
  EndThreads();
  g.wait = std::make_unique<CThreadWait>();
  g.dialog = std::make_unique<CThreadDlg>();
  if (!g.hooked) {
    g.previousFilter = AfxSetInputFilter(KeyboardHook);
    g.hooked = true;
  }
  if (!g.dialog->Start()) ST_INTERNAL_ERROR(kUnit);
  if (foreground != nullptr) SetForegroundWindow(foreground);
  return true;
}

bool CWaitwindowI::Done() {
  GlobalWaitObject& g = G();
  if (!g.enabled) return true;
  g.testWindow.reset();
  if (g.hooked) {
    AfxSetInputFilter(g.previousFilter);
    g.previousFilter = nullptr;
    g.hooked = false;
  }
  EndThreads();
  g.count = 0;
  return true;
}

bool CWaitwindowI::Show(int delayMs) {
  GlobalWaitObject& g = G();
  if (!g.enabled) return true;
  if (g.count < 0) g.count = 0;
  if (++g.count != 1) return true;
  if (g.wait == nullptr) return true;
  g.wait->Arm(delayMs == -1 ? kDefaultDelay : std::max(delayMs, 0), Dialog());
  return g.wait->Run();
}

bool CWaitwindowI::Hide() {
  GlobalWaitObject& g = G();
  if (!g.enabled) return true;
  bool ok = true;
  if (g.count == 1 && g.wait != nullptr) {
    ok = g.wait->Stop();
    bool locked = false;
    if (g.wait->TakeShown(&locked)) {
      if (CSmartWaitDlg* d = Dialog()) d->RequestHide();
    }
    if (!locked) {
      ST_INTERNAL_ERROR(kUnit);
      ok = false;
    }
  }
  if (--g.count < 0) g.count = 0;
  return ok;
}

bool CWaitwindowI::AddMsg(const CString& text) {
  if (!G().enabled) return true;
  CSmartWaitDlg* d = DialogOrReport();
  return d != nullptr && d->QueueMessage(text);
}

bool CWaitwindowI::ClearMsgs() {
  if (!G().enabled) return true;
  CSmartWaitDlg* d = DialogOrReport();
  return d != nullptr && d->QueueClear();
}

bool CWaitwindowI::GetWindowRect(CRect& rect) {
  if (!G().enabled) return true;
  CSmartWaitDlg* d = DialogOrReport();
  return d != nullptr && d->QueryWindowRect(rect);
}

bool CWaitwindowI::SetProgressPercent(double fraction) {
  if (!G().enabled) return true;
  CSmartWaitDlg* d = DialogOrReport();
  return d != nullptr && d->PostProgress(fraction);
}

bool CWaitwindowI::SetData(const CWaitwindowData& data) {
  if (!G().enabled) return true;
  CSmartWaitDlg* d = DialogOrReport();
  return d != nullptr && d->QueueSettings(data);
}

bool CWaitwindowI::SetForegroundWindow(CWnd* wnd) {
  if (wnd == nullptr) return true;
  AfxCallOnGuiThread([wnd] {
    if (wnd->m_hWnd == nullptr) return;
    wnd->SetActiveWindow();
    wnd->SetFocus();
  });
  return true;
}

int CWaitwindowI::GetShowCount() { return G().count; }
bool CWaitwindowI::IsEnabled() { return G().enabled; }

// --- CWaitwindow ---

CWaitwindow::CWaitwindow(CWnd* owner, bool clearMessages) { aStart(owner, clearMessages); }

CWaitwindow::~CWaitwindow() { Hide(); }

bool CWaitwindow::aStart(CWnd* owner, bool clearMessages) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  m_rcWindow = CRect(width - 375, 37, width - 75, 187);
  m_strTitle = "CWaitwindow";
  m_nDelay = CWaitwindowI::kDefaultDelay;
  m_dwControls = kMessageList;
  m_dProgress = 0;
  m_bKeepChecked = 0;
  m_pCancelFeedBack = nullptr;
  m_hOwner = owner != nullptr ? owner->m_hWnd : nullptr;
  ApplyData();
  if (clearMessages) ClearMsgs();
  return true;
}

bool CWaitwindow::SetTitle(const CString& title, bool apply) {
  m_strTitle = title;
  return apply ? ApplyData() : true;
}

bool CWaitwindow::SetWindowRect(const CRect& rect, bool apply) {
  m_rcWindow = rect;
  return apply ? ApplyData() : true;
}

bool CWaitwindow::SetControls(DWORD controls, bool apply) {
  m_dwControls = m_pCancelFeedBack == nullptr ? controls & ~static_cast<DWORD>(kCancel) : controls;
  return apply ? ApplyData() : true;
}

bool CWaitwindow::SetOwnerWindow(CWnd* owner, bool apply) {
  m_hOwner = owner != nullptr ? owner->m_hWnd : nullptr;
  return apply ? ApplyData() : true;
}

bool CWaitwindow::SetProgressPercent(double fraction, bool apply) {
  m_dProgress = fraction;
  return apply ? CWaitwindowI::SetProgressPercent(fraction) : true;
}

bool CWaitwindow::SetData(const CWaitwindowData& data) {
  static_cast<CWaitwindowData&>(*this) = data;
  return ApplyData();
}

CSmartWaitDlg* WaitwindowDialog() { return Dialog(); }
