// Processes, pipes, temporary files and what the system says about itself.
// Every descriptor made here is close-on-exec, so a child started by any
// thread inherits only the descriptors its start names as 0, 1 and 2.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/afx/afxstr.h"

// A pipe; both ends O_CLOEXEC. False (errno kept) when it cannot be made.
bool AfxCreatePipe(int& readEnd, int& writeEnd);

// A started program. Not copyable; a child still running when the object
// ends is killed and reaped, so no process outlives its object unwaited.
class CChildProcess {
 public:
  CChildProcess() = default;
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts argv[0] (searched in PATH when it holds no slash) with the
  // arguments as they stand, no shell. The given descriptors become its
  // standard input, output and error (-1: /dev/null); no other descriptor
  // is inherited. False with the cause in GetError() when it cannot start.
  bool Start(const std::vector<CString>& argv, int stdinFd, int stdoutFd, int stderrFd);
  // The same, also handing the child the descriptors `inherit` as 3, 4, ...
  // in their order (an inheritable handle's number in the child); EINVAL when
  // one of them would be overwritten by an earlier one's move.
  bool Start(const std::vector<CString>& argv, int stdinFd, int stdoutFd, int stderrFd,
             const std::vector<int>& inherit);
  // The environment of the next starts ("NAME=value" entries, in order);
  // null (the default) hands on the program's own.
  void SetEnvironment(const std::vector<CString>* environment);
  // Waits for the end up to the time-out (INFINITE waits without limit).
  // True when the child has ended.
  bool Wait(DWORD milliseconds);
  // Kills the child (SIGKILL) and reaps it; true when it has ended.
  bool Terminate();
  bool IsRunning() const { return m_pid > 0 && !m_bEnded; }
  // The exit status; 128 + the signal for a child ended by a signal.
  DWORD GetExitCode() const { return m_dwExitCode; }
  pid_t GetPid() const { return m_pid; }
  int GetError() const { return m_nError; }

 private:
  bool Reap(bool block);
  pid_t m_pid = -1;
  bool m_bOwnEnvironment = false;
  std::vector<CString> m_environment;
  bool m_bEnded = false;
  DWORD m_dwExitCode = 0;
  int m_nError = 0;
};

// The temporary folder: $TMPDIR when set, else the system's.
CString AfxGetTempPath();
// Creates a new empty file "<folder>/<prefix>XXXXXX" (mode 0600) and returns
// its full name; empty (errno kept) when it cannot be made.
CString AfxMakeTempFile(const char* folder, const char* prefix);
// The running program's file (/proc/self/exe); empty when unknown.
CString AfxGetModuleFileName();
// The system's text for an errno value.
CString AfxGetErrorText(int error);
