// One piece of work on a worker thread: its result, exit code and class
// library exception carried back, waiting that keeps the GUI loop running,
// and a stop request.
//
// A thread cannot be killed safely here: Terminate sets the stop flag and
// waits up to its time-out; work still running then is reported over with
// exit code 0xFFFFFFFF and left to end by itself. The thread stays held, and
// the next Run and the destructor wait until it has really ended. Work that
// uses members of a derived class must be ended (Finish, or the work seeing
// the stop flag) in that class's destructor, before those members go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/afx/afx.h"

class CThreadRunA {
 public:
  CThreadRunA() = default;
  virtual ~CThreadRunA();
  CThreadRunA(const CThreadRunA&) = delete;
  CThreadRunA& operator=(const CThreadRunA&) = delete;

  // Starts the work; false while a run is held (until Finish) or when no
  // thread could be started.
  bool Run();
  // Waits for the work up to the time-out (INFINITE: without limit) on the
  // layer's clock; on the GUI thread its loop runs meanwhile. Always true:
  // IsProcessOver tells completion from time-out.
  bool WaitProcessFinish(DWORD milliseconds);
  // One step of cooperative waiting: the GUI thread's queued work, else a
  // yield.
  static void CtrlYield();
  // Asks the work to stop and waits up to the time-out; work still running
  // then is reported over with exit code 0xFFFFFFFF.
  virtual bool Terminate(DWORD milliseconds);
  // Ends the run (Terminate with 200 ms when not over), takes the exit code
  // and releases the thread; a stored exception is thrown here.
  bool Finish();

  bool IsProcessOver() const { return m_bProcessOver.load(); }
  int GetResultAction() const;
  DWORD GetResultProcess() const { return m_dwResultProcess; }
  std::thread* GetThreadHandle() { return m_hThread.get(); }
  CException* GetException();
  bool IsExceptionExist() const;
  bool DelException();

 protected:
  virtual std::unique_ptr<std::thread> CreateThread();
  static DWORD ThreadFunc(void* param);
  virtual int Action() = 0;
  // True when the thread has ended within the time-out (INFINITE: waits).
  bool WaitThreadEnd(DWORD milliseconds);
  bool IsTerminateRequested() const { return m_bTerminate.load(); }

  DWORD m_dwResultProcess = 0;
  int m_nResultAction = -1;
  std::atomic<bool> m_bProcessOver{true};
  CException* m_pException = nullptr;
  std::unique_ptr<std::thread> m_hThread;
  std::atomic<bool> m_bTerminate{false};
  mutable CMutex m_mutex;

 private:
  // Joins a thread left running by an earlier Terminate.
  void JoinAbandoned();

  // Written by the worker under m_mutex. The exception as thrown, so that
  // Finish throws it with its own type.
  std::exception_ptr m_thrown;
  DWORD m_dwThreadExit = 0;
  bool m_bAbandoned = false;
  // The end of the thread itself.
  std::mutex m_endLock;
  std::condition_variable m_endCv;
  bool m_bThreadEnded = true;
  std::unique_ptr<std::thread> m_abandoned;
  // Set while the GUI thread waits in its loop: the work's end wakes it.
  std::atomic<bool> m_bGuiWaiting{false};
};
