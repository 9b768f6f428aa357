/*
 * Runs Action on a worker thread and hands its result or exception back to the owner. Run resets
 * the state and starts the thread, ThreadFunc records the outcome under m_mutex, and Finish
 * collects it and makes the object ready for another Run. Two ends are kept apart: m_bProcessOver
 * says the work is reported over, m_bThreadEnded that the thread has let go of its work. They
 * differ when Terminate gives up on work that is still running.
 */
#include "mfc/standard/ThreadRun.h"

#include <chrono>
#include <system_error>

#include "mfc/standard/MsgBox.h"
#include "platform/win/win.h"

namespace {

// A waiting loop wakes this often to look at the clock.
constexpr auto kWakeStep = std::chrono::milliseconds(10);

bool Elapsed(int32_t start, DWORD milliseconds) {
  if (milliseconds == INFINITE) return false;
  // Unsigned subtraction stays right when the tick count wraps: from 0x7FFFFFF0 to 0x80000010 it
  // gives 32.
  return static_cast<uint32_t>(AfxClockTicks()) - static_cast<uint32_t>(start) >= milliseconds;
}

}  // namespace

CThreadRunA::~CThreadRunA() {
  if (m_hThread != nullptr) {
    try {
      Finish();
    } catch (CException* e) {
      // A destructor cannot throw: a stored exception ends here.
      e->Delete();
    }
  }
  // The worker still uses this object, so the destructor blocks until abandoned work has really
  // ended.
  JoinAbandoned();
  if (m_pException != nullptr) m_pException->Delete();
}

void CThreadRunA::JoinAbandoned() {
  if (m_abandoned != nullptr && m_abandoned->joinable()) m_abandoned->join();
  m_abandoned.reset();
}

bool CThreadRunA::Run() {
  if (m_hThread != nullptr) return false;
  // Must come before the reset below: with m_bAbandoned cleared, an old worker would record its
  // result as that of the new run.
  JoinAbandoned();
  if (!m_mutex.Lock(1000)) {
    ST_INTERNAL_ERROR("ThreadRun");
    return false;
  }
  m_nResultAction = -1;
  m_dwResultProcess = 0;
  m_bProcessOver = false;
  if (m_pException != nullptr) m_pException->Delete();
  m_pException = nullptr;
  m_thrown = nullptr;
  m_bTerminate = false;
  m_bAbandoned = false;
  m_dwThreadExit = 0;
  m_mutex.Unlock();
  {
    std::lock_guard<std::mutex> g(m_endLock);
    // Cleared before the thread exists; done later, it could wipe out the end of a very short run.
    m_bThreadEnded = false;
  }
  m_hThread = CreateThread();
  if (m_hThread == nullptr) {
    // Nothing runs: idle again.
    std::lock_guard<std::mutex> g(m_endLock);
    m_bThreadEnded = true;
    m_bProcessOver = true;
    return false;
  }
  return true;
}

std::unique_ptr<std::thread> CThreadRunA::CreateThread() {
  try {
    return std::make_unique<std::thread>([this] { ThreadFunc(this); });
  } catch (const std::system_error&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

DWORD CThreadRunA::ThreadFunc(void* param) {
  CThreadRunA* self = static_cast<CThreadRunA*>(param);
  // Stays -1 when Action throws, which makes the exit code 0xFFFFFFFF.
  int result = -1;
  CException* caught = nullptr;
  std::exception_ptr thrown;
  try {
    result = self->Action();
  } catch (CException* e) {
    caught = e;
    // Kept beside the pointer because throwing m_pException itself would lose the derived type
    // that handlers select by.
    thrown = std::current_exception();
  }
  DWORD exitCode = 0;
  if (self->m_mutex.Lock(1000)) {
    if (self->m_bAbandoned) {
      // Reported over long ago: nobody takes this result.
      if (caught != nullptr) caught->Delete();
    } else {
      self->m_pException = caught;
      self->m_thrown = thrown;
      self->m_nResultAction = result;
      self->m_dwThreadExit = exitCode = static_cast<DWORD>(result);
      self->m_bProcessOver = true;
    }
    self->m_mutex.Unlock();
  } else {
    if (caught != nullptr) caught->Delete();
    ST_INTERNAL_ERROR("ThreadRun");
  }
  {
    std::lock_guard<std::mutex> g(self->m_endLock);
    // Set even when the result could not be recorded, so that WaitThreadEnd does not wait forever.
    self->m_bThreadEnded = true;
    self->m_endCv.notify_all();
  }
  // A GUI thread waiting in its loop looks again. (Its flag and the end
  // flag are set and read in opposite orders: one side sees the other.)
  if (self->m_bGuiWaiting) AfxGetGuiLoop()->Post([] {});
  return exitCode;
}

bool CThreadRunA::WaitThreadEnd(DWORD milliseconds) {
  std::unique_lock<std::mutex> g(m_endLock);
  if (milliseconds == INFINITE) {
    m_endCv.wait(g, [&] { return m_bThreadEnded; });
    return true;
  }
  return m_endCv.wait_for(g, std::chrono::milliseconds(milliseconds), [&] { return m_bThreadEnded; });
}

// A time-out of 0 returns at once without looking at the work.
bool CThreadRunA::WaitProcessFinish(DWORD milliseconds) {
  if (m_bProcessOver || milliseconds == 0) return true;
  const int32_t start = AfxClockTicks();
  auto done = [&] { return m_bProcessOver.load() || Elapsed(start, milliseconds); };
  if (!AfxIsGuiThread()) {
    // m_bProcessOver changes under another lock, so a notification could be missed; the short wait
    // steps limit the delay.
    std::unique_lock<std::mutex> g(m_endLock);
    while (!done()) m_endCv.wait_for(g, kWakeStep);
    return true;
  }
  // Set before the loop first tests done, so that an end from now on posts a wake-up.
  m_bGuiWaiting = true;
  if (milliseconds == INFINITE) {
    // The worker's end posts to the loop.
    AfxGetGuiLoop()->RunUntil(done);
    m_bGuiWaiting = false;
    return true;
  }
  // The loop sleeps until work arrives: a ticker brings some now and then
  // so the time-out is seen.
  std::mutex tickLock;
  std::condition_variable tickCv;
  bool stop = false;
  std::thread ticker([&] {
    std::unique_lock<std::mutex> g(tickLock);
    while (!tickCv.wait_for(g, kWakeStep, [&] { return stop; })) AfxGetGuiLoop()->Post([] {});
  });
  AfxGetGuiLoop()->RunUntil(done);
  m_bGuiWaiting = false;
  {
    std::lock_guard<std::mutex> g(tickLock);
    // The ticker refers to locals of this call, so it is stopped and joined before they go.
    stop = true;
  }
  tickCv.notify_all();
  ticker.join();
  return true;
}

void CThreadRunA::CtrlYield() {
  if (AfxIsGuiThread() && AfxPumpMessages() > 0) return;
  std::this_thread::yield();
}

bool CThreadRunA::Terminate(DWORD milliseconds) {
  if (m_bProcessOver) return true;
  m_bTerminate = true;
  if (m_hThread != nullptr && WaitThreadEnd(milliseconds)) {
    // Ended, also when it could not record its end.
    m_bProcessOver = true;
    return true;
  }
  // The work may end between the time-out and this lock. Whoever locks first decides: a recorded
  // result stands, otherwise the run is abandoned and the worker discards its result.
  m_mutex.Lock();
  if (!m_bProcessOver) {
    m_bAbandoned = true;
    m_bProcessOver = true;
  }
  m_mutex.Unlock();
  return true;
}

bool CThreadRunA::Finish() {
  if (!m_bProcessOver) Terminate(200);
  if (m_hThread != nullptr) {
    bool ended;
    {
      std::lock_guard<std::mutex> g(m_endLock);
      ended = m_bThreadEnded;
    }
    if (ended) {
      m_hThread->join();
    } else {
      // Joining here could block without limit, so the thread is set aside. m_abandoned is empty
      // at this point because Run joined any earlier one.
      m_abandoned = std::move(m_hThread);
    }
    m_hThread.reset();
  }
  m_mutex.Lock();
  m_dwResultProcess = m_bAbandoned ? 0xFFFFFFFFu : m_dwThreadExit;
  // DelException clears m_pException, and then nothing is thrown. The throw comes last, with the
  // lock released and the thread given up, so a new Run is possible after it.
  std::exception_ptr thrown = m_pException != nullptr ? m_thrown : nullptr;
  m_pException = nullptr;
  m_thrown = nullptr;
  m_mutex.Unlock();
  m_bTerminate = false;
  // The catcher owns and deletes it.
  if (thrown != nullptr) std::rethrow_exception(thrown);
  return true;
}

int CThreadRunA::GetResultAction() const {
  m_mutex.Lock();
  int r = m_nResultAction;
  m_mutex.Unlock();
  return r;
}

// The object keeps ownership; the pointer holds until Finish, DelException or the next Run.
CException* CThreadRunA::GetException() {
  m_mutex.Lock();
  CException* e = m_pException;
  m_mutex.Unlock();
  return e;
}

bool CThreadRunA::IsExceptionExist() const {
  m_mutex.Lock();
  bool r = m_pException != nullptr;
  m_mutex.Unlock();
  return r;
}

bool CThreadRunA::DelException() {
  m_mutex.Lock();
  CException* e = m_pException;
  // Taken out under the lock and deleted outside it, so no other caller can get the pointer any
  // more.
  m_pException = nullptr;
  m_thrown = nullptr;
  m_mutex.Unlock();
  if (e == nullptr) return false;
  e->Delete();
  return true;
}
