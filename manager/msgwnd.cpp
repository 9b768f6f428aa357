// The message window: work from other threads runs on the console thread
// when its queue is idle.
#include "manager/msgwnd.h"

#include "platform/win/win32.h"

// Moves work from any thread onto the window's thread and holds it until the queue is idle. Post
// stores a record under the lock and sends a bare message; Arrived takes the oldest record and
// either runs it or puts it on the pending list, which Tick empties one record at a time. The
// posted list and m_hwnd are shared under the lock, while the pending list and timer belong to the
// window's thread.
CMsgWnd::~CMsgWnd() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

BOOL CMsgWnd::Create(CWnd* parent) {
  // A console without a main window (headless) gets a hidden window of its own.
  const bool child = parent != nullptr && parent->GetSafeHwnd() != nullptr;
  if (!CreateEx(0, nullptr, "MsgWnd", (child ? WS_CHILD : 0) | WS_DISABLED, CRect(0, 0, 0, 0), child ? parent : nullptr,
                child ? CEM_MSGWND_ID : 0))
    return FALSE;
  // Posting threads read this copy of the handle under the lock; until it is set, Post drops their
  // work.
  std::lock_guard<std::mutex> g(m_lock);
  m_hwnd = GetSafeHwnd();
  return TRUE;
}

void CMsgWnd::PostDeferredCommand(CDeferredCommandTarget* target, LONG command) {
  Post(CPendedMsg{CEM_WM_DEFERRED_COMMAND, target, command, nullptr, nullptr});
}

void CMsgWnd::PostCallback(void (*function)(void*), void* argument) {
  Post(CPendedMsg{CEM_WM_CALLBACK, nullptr, 0, function, argument});
}

void CMsgWnd::Post(const CPendedMsg& msg) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_hwnd == nullptr) return;
  m_posted.push_back(msg);
  PostMessageA(m_hwnd, msg.message, 0, 0);
}

LRESULT CMsgWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case CEM_WM_DEFERRED_COMMAND:
    case CEM_WM_CALLBACK: Arrived(); return 0;
    case WM_TIMER:
      if (wParam == CEM_MSGWND_TIMER) {
        Tick();
        return 0;
      }
      break;
    case WM_CLOSE:
      StopTimer();
      DestroyWindow();
      return 0;
    case WM_DESTROY: {
      StopTimer();
      std::lock_guard<std::mutex> g(m_lock);
      // Once this is null, later posts are dropped rather than queued for a dead window.
      m_hwnd = nullptr;
      m_posted.clear();
      m_pending.clear();
      break;
    }
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CMsgWnd::Arrived() {
  CPendedMsg msg;
  {
    // The lock covers just the removal. The record runs outside it, so the work may itself post
    // without deadlocking on the non-recursive mutex.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_posted.empty()) return;
    msg = m_posted.front();
    m_posted.pop_front();
  }
  // Older work still pending goes first: posting order is kept.
  if (m_pending.empty() && AfxIsQueueIdle()) {
    Run(msg);
    return;
  }
  m_pending.push_front(msg);
  if (m_timer == 0) {
    m_idle = 0;
    m_timer = SetTimer(CEM_MSGWND_TIMER, CEM_MSGWND_PERIOD);
  }
}

void CMsgWnd::Tick() {
  if (m_pending.empty()) {
    if (++m_idle >= CEM_MSGWND_IDLE_TICKS) StopTimer();
    return;
  }
  if (!AfxIsQueueIdle()) return;
  // With A then B deferred, the list is B, A, and the back yields A. It is removed before it runs,
  // so a nested tick cannot run it twice.
  CPendedMsg msg = m_pending.back();
  m_pending.pop_back();
  m_idle = 0;
  Run(msg);
}

void CMsgWnd::Run(const CPendedMsg& msg) {
  if (msg.message == CEM_WM_DEFERRED_COMMAND) {
    if (msg.target != nullptr) msg.target->OnDeferredCommand(msg.command);
  } else if (msg.function != nullptr) {
    msg.function(msg.argument);
  }
}

void CMsgWnd::StopTimer() {
  if (m_timer != 0) KillTimer(m_timer);
  m_timer = 0;
}
