#include "platform/afx/afxsync.h"

#include <chrono>

CMutex::CMutex(BOOL initiallyOwn, const char*) {
  if (initiallyOwn) m_mutex.lock();
}

BOOL CMutex::Lock(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    m_mutex.lock();
    return TRUE;
  }
  return m_mutex.try_lock_for(std::chrono::milliseconds(milliseconds));
}

BOOL CMutex::Unlock() {
  m_mutex.unlock();
  return TRUE;
}
