// Internals shared by the support layer's units; not for other components.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats straight to standard output; returns the number of characters.
int tst_vprint_stdout(const char* fmt, va_list ap);

// Mutex 1 (trace and console output) as taken by the output routines. A thread
// that already holds it (a fatal error raised while printing) does not take it
// again, so its crash report cannot deadlock on its own output lock.
class TstOutputLock {
 public:
  TstOutputLock();
  ~TstOutputLock();
  TstOutputLock(const TstOutputLock&) = delete;
  TstOutputLock& operator=(const TstOutputLock&) = delete;

 private:
  bool taken_;
};

// Writes all of buf to fd, retrying short writes and interrupts.
void tst_write_all(int fd, const char* buf, size_t len);
