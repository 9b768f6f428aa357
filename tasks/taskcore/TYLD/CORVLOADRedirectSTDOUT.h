// The loader's standard output and error into the run's log: the library's
// capture with a stream that forwards each block read (not a line) to the
// log at once, optionally stopping after a number of lines.
//
// Calling order: set m_pSink, SetLimit/ResetCounter, Init, start the loader
// with GetSTDOUTHandle as its descriptors 1 and 2, CloseHandle, wait for
// it, Done. The sink is called on the capture's reader thread. A zero byte
// in a block is passed on as the byte 1, so nothing after it is lost.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TaskLog.h"

class CCORVLOADRedirectSTDOUT : public CRedirectSTDOUT {
 public:
  CCORVLOADRedirectSTDOUT() = default;
  ~CCORVLOADRedirectSTDOUT() override = default;

  // -1: no limit (the initial state); 0 or another negative value forwards
  // nothing but the notice.
  void SetLimit(int maxLines) { m_nLimit = maxLines; }
  // Before each run: counting starts at 0 and the notice may come again.
  void ResetCounter() {
    m_nCounter = 0;
    m_bLimitReached = false;
  }
  // Ends the reader (the base Done), then, when the limit was reached and
  // there is a sink, sends two backspaces. The base Done's result.
  bool Done();

  CTaskLog* m_pSink = nullptr;  // not owned
  CString m_strLimitNotice;     // sent once when the limit is reached

 protected:
  // Always true: the reader goes on to the end of the pipe.
  bool RedirectedStream(BYTE* data, int length) override;

 private:
  void Send(const CString& text) {
    if (m_pSink != nullptr) m_pSink->AddString(text);
  }
  int m_nCounter = 0;
  int m_nLimit = -1;
  bool m_bLimitReached = false;
};
