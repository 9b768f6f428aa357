// The external-program task's run: prepares the program's environment,
// standard input, output file and output pipe, starts it, copies all it
// writes to the pipe-out file until every holder of the pipe has closed it,
// and sets the result (OK when started and read to the end, else FAILED).
// Progress lines go to the run log; none of the program's output does.
#pragma once

#include "platform/afx/afx.h"
#include "tasks/taskcore/taskcore.h"

class CCustomTask;

// One start's preparation and launch.
class CProcessLaunch {
 public:
  enum : unsigned {
    kNoTask = 0x01, kCloseFailed = 0x02, kPipeInFailed = 0x04, kPipeFailed = 0x08, kPipeOutFailed = 0x10,
    kStartFailed = 0x20, kDuplicateFailed = 0x40,
  };
  CProcessLaunch(CCustomTask* task, CTaskTextStreamA* log);
  ~CProcessLaunch();
  CProcessLaunch(const CProcessLaunch&) = delete;
  CProcessLaunch& operator=(const CProcessLaunch&) = delete;

  // Every step runs even after one failed.
  void Prepare();
  // False when the preparation failed or the program could not be run.
  bool Execute();
  unsigned GetErrorBits() const { return m_nErrorBits; }
  // The child's environment: the task's entries, then the program's own
  // that the task does not set.
  const std::vector<CString>& GetEnvironment() const { return m_Environment; }

 private:
  void Log(const char* text);
  void CreateOutputPipe();

  unsigned m_nErrorBits = 0;
  CTaskTextStreamA* m_pLog;
  CCustomTask* m_pTask;
  CString m_strAppPath, m_strArgs, m_strPipeInPath, m_strPipeOutPath, m_strTitle;
  std::vector<CString> m_Environment;
  int m_nPipeIn = -1;
  int m_nPipeOut = -1;
  int m_nReadEnd = -1;
  int m_nWriteEnd = -1;
  CChildProcess m_Process;
};

class CCustomTaskRun : public CTaskRunTempl {
 public:
  explicit CCustomTaskRun(CCustomTask* task);
  ~CCustomTaskRun() override;
  // Always true; the outcome is the result state.
  bool Start(CTaskTextStreamA& log) override;
  // A new run-property dialog (modeless, no parent) bound to this run and
  // registered as its running-state window.
  CWndSPtr GetRunningStateWnd() override;

 private:
  CCustomTask* m_pCustomTask;
};
