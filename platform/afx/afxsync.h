// Synchronisation objects: a mutex whose Lock takes a time-out, and a
// critical section. Both may be locked again by the thread that owns them
// (as the class library's are); each Lock needs its Unlock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/afx/afxtypes.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;

class CSyncObject {
 public:
  CSyncObject() = default;
  virtual ~CSyncObject() = default;
  CSyncObject(const CSyncObject&) = delete;
  CSyncObject& operator=(const CSyncObject&) = delete;
  // TRUE when the object is now owned; FALSE when the time-out passed.
  virtual BOOL Lock(DWORD milliseconds = INFINITE) = 0;
  virtual BOOL Unlock() = 0;
};

class CMutex : public CSyncObject {
 public:
  // Only unnamed mutexes, not owned at construction, exist here.
  explicit CMutex(BOOL initiallyOwn = FALSE, const char* name = nullptr);
  BOOL Lock(DWORD milliseconds = INFINITE) override;
  // FALSE when the calling thread does not own it.
  BOOL Unlock() override;

 private:
  // Owner and depth under a plain lock: the timed mutexes of the run-time
  // library wait through calls that ThreadSanitizer does not follow.
  std::mutex m_lock;
  std::condition_variable m_free;
  std::thread::id m_owner;
  int m_nDepth = 0;
};

class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() = default;
  BOOL Lock(DWORD = INFINITE) override {
    m_mutex.lock();
    return TRUE;
  }
  BOOL Unlock() override {
    m_mutex.unlock();
    return TRUE;
  }

 private:
  std::recursive_mutex m_mutex;
};

// Holds a sync object for a scope.
class CSingleLock {
 public:
  explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE) : m_pObject(object) {
    if (initialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock(DWORD milliseconds = INFINITE) {
    if (!m_bLocked) m_bLocked = m_pObject->Lock(milliseconds) != FALSE;
    return m_bLocked;
  }
  BOOL Unlock() {
    if (m_bLocked) m_pObject->Unlock();
    m_bLocked = false;
    return TRUE;
  }
  BOOL IsLocked() const { return m_bLocked; }

 private:
  CSyncObject* m_pObject;
  bool m_bLocked = false;
};
