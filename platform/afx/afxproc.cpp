/*
 * Starts programs with posix_spawn and follows them to their end, next to small helpers for pipes,
 * temporary files and error texts. Start sets m_pid and clears m_bEnded; from then on Reap is the
 * one place that collects the exit status, for Wait and Terminate alike. Once m_bEnded is set, the
 * process id is no longer waited for or killed, because the system may give it to another process.
 */
#include "platform/afx/afxproc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/afx/afxsync.h"

extern char** environ;

bool AfxCreatePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd = fds[0];
  writeEnd = fds[1];
  return true;
}

CChildProcess::~CChildProcess() {
  if (IsRunning()) Terminate();
}

bool CChildProcess::Start(const std::vector<CString>& argv, int stdinFd, int stdoutFd, int stderrFd) {
  return Start(argv, stdinFd, stdoutFd, stderrFd, {});
}

bool CChildProcess::Start(const std::vector<CString>& argv, int stdinFd, int stdoutFd, int stderrFd,
                          const std::vector<int>& inherit) {
  // Descriptors move in order, so a later one must not sit on a number already filled: {5, 3}
  // fails, as moving 5 to 3 destroys the 3 still needed, while {3, 4} passes.
  bool clobbered = false;
  for (size_t i = 0; i < inherit.size(); ++i)
    for (size_t j = i + 1; j < inherit.size(); ++j)
      if (inherit[j] >= 3 && inherit[j] <= static_cast<int>(3 + i)) clobbered = true;
  if (IsRunning() || argv.empty() || clobbered) {
    m_nError = IsRunning() ? EBUSY : EINVAL;
    return false;
  }
  // The pointers borrow the strings of argv, which stay alive through the spawn; the list has to
  // end in null.
  std::vector<char*> args;
  for (const CString& a : argv) args.push_back(const_cast<char*>(a.GetString()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int wanted[3] = {stdinFd, stdoutFd, stderrFd};
  for (int target = 0; target < 3; ++target) {
    if (wanted[target] < 0)
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (wanted[target] == target)
      // The spawn clears close-on-exec of a descriptor put onto itself.
      posix_spawn_file_actions_adddup2(&actions, target, target);
    else
      posix_spawn_file_actions_adddup2(&actions, wanted[target], target);
  }
  for (size_t i = 0; i < inherit.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, inherit[i], static_cast<int>(3 + i));
  // With two inherited descriptors, everything from 5 up is closed in the child, even if opened
  // without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, static_cast<int>(3 + inherit.size()));
  std::vector<char*> env;
  if (m_bOwnEnvironment) {
    for (const CString& e : m_environment) env.push_back(const_cast<char*>(e.GetString()));
    env.push_back(nullptr);
  }
  char** envp = m_bOwnEnvironment ? env.data() : environ;
  pid_t pid = -1;
  int rc = strchr(args[0], '/') != nullptr ? posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp)
                                           : posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    m_nError = rc;
    return false;
  }
  m_pid = pid;
  m_bEnded = false;
  m_dwExitCode = 0;
  m_nError = 0;
  return true;
}

void CChildProcess::SetEnvironment(const std::vector<CString>* environment) {
  m_bOwnEnvironment = environment != nullptr;
  // Copied, so the caller's list may go. An empty list differs from null: the child then gets no
  // variables at all.
  m_environment = environment != nullptr ? *environment : std::vector<CString>{};
}

bool CChildProcess::Reap(bool block) {
  int status = 0;
  pid_t r;
  do r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  // Only a non-blocking call gives 0: the child still runs.
  if (r == 0) return false;
  // Set even when waitpid fails, so that no later call waits for this child again; the exit code
  // is then 0xFFFFFFFF.
  m_bEnded = true;
  if (r < 0) {
    m_nError = errno;
    m_dwExitCode = 0xFFFFFFFFu;
  } else if (WIFEXITED(status)) {
    m_dwExitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    m_dwExitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
  }
  return true;
}

bool CChildProcess::Wait(DWORD milliseconds) {
  if (m_pid <= 0) return false;
  if (m_bEnded) return true;
  if (milliseconds == INFINITE) return Reap(true);
  // A descriptor of the process lets poll wait for its end with a time-out.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Reaps before looking at the clock, so a time-out of 0 still collects a child that has already
  // ended.
  while (!Reap(false)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    } else {
      // Without a process descriptor the loop checks again after short sleeps of about 2 ms.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(2)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return m_bEnded;
}

bool CChildProcess::Terminate() {
  if (m_pid <= 0) return false;
  if (m_bEnded) return true;
  ::kill(m_pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so waiting without a time-out is acceptable here.
  return Reap(true);
}

CString AfxGetTempPath() {
  const char* dir = ::getenv("TMPDIR");
  return CString(dir != nullptr && *dir != '\0' ? dir : P_tmpdir);
}

CString AfxMakeTempFile(const char* folder, const char* prefix) {
  std::string name = folder != nullptr ? folder : "";
  if (!name.empty() && name.back() != '/') name += '/';
  name += prefix != nullptr ? prefix : "";
  name += "XXXXXX";
  // mkostemp writes the chosen characters over the six X in name itself, so that string becomes
  // the file's name.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return CString();
  ::fchmod(fd, 0600);
  ::close(fd);
  return CString(std::move(name));
}

CString AfxGetModuleFileName() {
  char buf[4096];
  // readlink adds no final zero, so the length goes to CString.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? CString(buf, static_cast<int>(n)) : CString();
}

CString AfxGetErrorText(int error) {
  char buf[256];
  // The GNU form returns the text, which may not be the buffer.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return CString(text);
}
