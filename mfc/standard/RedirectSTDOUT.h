// Captures what a child writes to its standard output: a pipe whose write
// end the caller gives the child as descriptors 1 and 2, and a reader
// thread that passes each block it reads (at most 2,048 bytes, whatever one
// read returned) to RedirectedStream.
//
// Calling order: Init; start the child with GetSTDOUTHandle; CloseHandle;
// wait for the child; Done. Both ends are close-on-exec, so a child that
// another thread starts meanwhile does not hold the pipe. A stream that
// answers false (or throws) is not called again, but the reader keeps
// reading to the end and discards the rest, so the child never blocks on a
// full pipe. Done gives a reader that has not seen the end 200 ms, then
// wakes it; output not yet read is lost.
#pragma once

#include <atomic>
#include <memory>

#include "mfc/standard/ThreadRun.h"

class CReadThreadRun;

class CRedirectSTDOUT {
 public:
  CRedirectSTDOUT();
  // Ends a reader still held, then closes both ends.
  virtual ~CRedirectSTDOUT();
  CRedirectSTDOUT(const CRedirectSTDOUT&) = delete;
  CRedirectSTDOUT& operator=(const CRedirectSTDOUT&) = delete;

  // Makes the pipe and starts the reader; false when either fails.
  bool Init();
  // The write end (a descriptor), -1 before Init and after CloseHandle.
  int GetSTDOUTHandle() const { return m_hWrite; }
  // Closes this process's write end; the reader sees the end once the
  // child's copies are closed too.
  bool CloseHandle();
  // Ends the reader; an exception it caught is thrown here.
  bool Done();
  // The reader run (tests and callers that wait on it).
  CThreadRunA* GetReader();

 protected:
  bool PrepareRedirect();
  void ReadPipeThreadProc();
  // One block; the base discards it. False: no further calls.
  virtual bool RedirectedStream(BYTE* data, int length);

 private:
  friend class CReadThreadRun;
  // Makes a reader blocked on the pipe end at once.
  void WakeReader();

  int m_hWrite = -1;
  int m_hRead = -1;
  std::unique_ptr<CReadThreadRun> m_pReader;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  std::atomic<bool> m_bWake{false};
};
