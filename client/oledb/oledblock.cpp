// CMTLock: the commands' and rowsets' recursive mutex; a failure ends the process.
#include <cstdio>
#include <cstdlib>

#include "client/oledb/oledbprovider.h"

namespace {

[[noreturn]] void lockFailed(const char* format, int code) {
  char text[4096];
  snprintf(text, sizeof text, format, code);
  OleDbTrace(1, "%s", text);
  fputs(text, stdout);
  fflush(stdout);
  exit(1);
}

}  // namespace

CMTLock::CMTLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so a thread that holds the lock may take it again; each Lock() then needs its own
  // Unlock() before another thread gets in.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

CMTLock::~CMTLock() { pthread_mutex_destroy(&m_mutex); }

void CMTLock::Lock() {
  int rc = pthread_mutex_lock(&m_mutex);
  // The pthread calls return their error number instead of setting errno, so rc itself is what
  // gets reported.
  if (rc != 0) lockFailed("CMTLock::Lock() failed, GetLastError = %d\n", rc);
}

void CMTLock::Unlock() {
  int rc = pthread_mutex_unlock(&m_mutex);
  if (rc != 0) lockFailed("CMTLock::Unlock() failed, GetLastError = %d\n", rc);
}
