// CMsgWnd: the hidden window through which work posted from other threads
// (service events) and deferred commands reach the console's thread, run
// only while that thread's queue is idle.
#pragma once

#include <deque>
#include <mutex>

#include "platform/win/wnd.h"

// Its messages, timer and control identifier.
constexpr UINT CEM_WM_DEFERRED_COMMAND = 1025, CEM_WM_CALLBACK = 1026;
constexpr UINT_PTR CEM_MSGWND_TIMER = 0x4000;
constexpr UINT CEM_MSGWND_PERIOD = 100;  // milliseconds
constexpr int CEM_MSGWND_IDLE_TICKS = 20;
constexpr UINT CEM_MSGWND_ID = 0x8000;

// A node that takes deferred commands (the root: 32800 connects).
class CDeferredCommandTarget {
 public:
  virtual void OnDeferredCommand(LONG command) = 0;

 protected:
  ~CDeferredCommandTarget() = default;
};

// Each message carries nothing but its number: the work travels in the
// window's own list, taken in posting order, so no message can name code
// to run. A record runs as its message is handled when the queue is idle
// and nothing older waits; otherwise it goes to the head of the pending
// list and the timer ticks every 100 ms: an idle tick runs the oldest
// pending record, 20 ticks with nothing pending stop the timer. Destroying
// the window frees what is pending, unrun.
class CMsgWnd : public CWnd {
 public:
  CMsgWnd() = default;
  ~CMsgWnd() override;

  // The hidden child "MsgWnd" (WS_CHILD | WS_DISABLED, empty rectangle, id
  // 0x8000) of the console's main window; without one a hidden disabled
  // window of its own.
  BOOL Create(CWnd* parent);
  // Any thread. The target outlives the window (the root owns both).
  void PostDeferredCommand(CDeferredCommandTarget* target, LONG command);
  // Any thread: function(argument) later on the console thread.
  void PostCallback(void (*function)(void*), void* argument);

  UINT_PTR TimerId() const { return m_timer; }
  int IdleTicks() const { return m_idle; }
  size_t PendingCount() const { return m_pending.size(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct CPendedMsg {
    UINT message;
    CDeferredCommandTarget* target;
    LONG command;
    void (*function)(void*);
    void* argument;
  };
  void Post(const CPendedMsg& msg);
  void Arrived();
  void Tick();
  void Run(const CPendedMsg& msg);
  void StopTimer();

  std::mutex m_lock;              // guards m_posted and m_hwnd
  std::deque<CPendedMsg> m_posted;  // posted, their messages not handled yet
  HWND m_hwnd = nullptr;
  std::deque<CPendedMsg> m_pending;  // console thread; the head is the newest
  UINT_PTR m_timer = 0;
  int m_idle = 0;
};
