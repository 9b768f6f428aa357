/*
 * Builds a re-entrant mutex with a time-out from an owner, a depth and a condition variable;
 * m_lock guards only these fields and is not kept while the caller owns the mutex.
 */
#include "platform/afx/afxsync.h"

#include <chrono>

CMutex::CMutex(BOOL initiallyOwn, const char*) {
  if (initiallyOwn) Lock();
}

BOOL CMutex::Lock(DWORD milliseconds) {
  std::unique_lock<std::mutex> g(m_lock);
  const std::thread::id me = std::this_thread::get_id();
  if (m_nDepth > 0 && m_owner == me) {
    ++m_nDepth;
    return TRUE;
  }
  // Tested before waiting and after each wake-up, so a time-out of 0 is a single try.
  auto free = [&] { return m_nDepth == 0; };
  if (milliseconds == INFINITE) m_free.wait(g, free);
  else if (!m_free.wait_for(g, std::chrono::milliseconds(milliseconds), free)) return FALSE;
  m_owner = me;
  m_nDepth = 1;
  return TRUE;
}

BOOL CMutex::Unlock() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_nDepth == 0 || m_owner != std::this_thread::get_id()) return FALSE;
  if (--m_nDepth == 0) {
    m_owner = std::thread::id();
    m_free.notify_one();
  }
  return TRUE;
}
