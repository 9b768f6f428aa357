#include "tasks/usertask/CustomTaskRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "tasks/usertask/CustomTask.h"

extern char** environ;

namespace {
constexpr size_t kReadBlock = 256;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string NameOf(const char* entry) {
  // A name may itself begin with "=".
  const char* eq = std::strchr(entry[0] == '=' ? entry + 1 : entry, '=');
  return eq != nullptr ? std::string(entry, static_cast<size_t>(eq - entry)) : std::string(entry);
}
}  // namespace

CProcessLaunch::CProcessLaunch(CCustomTask* task, CTaskTextStreamA* log) : m_pLog(log), m_pTask(task) {}

CProcessLaunch::~CProcessLaunch() {
  CloseFd(m_nPipeOut);
  CloseFd(m_nPipeIn);
  CloseFd(m_nReadEnd);
  CloseFd(m_nWriteEnd);
}

void CProcessLaunch::Log(const char* text) {
  if (m_pLog == nullptr || m_pTask == nullptr) return;
  m_pLog->AddMsg(CTaskMsg(text, m_pTask->GetRunInterface()));
}

void CProcessLaunch::Prepare() {
  m_nErrorBits = 0;
  if (m_pTask == nullptr) {
    m_nErrorBits |= kNoTask;
    return;
  }
  Log("\n");
  // The task's entries first; a host variable the task sets is left out, so
  // every program reads the task's value.
  m_Environment = m_pTask->GetEnvEntries();
  std::set<std::string> own;
  for (const CString& e : m_Environment) own.insert(NameOf(e));
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (own.count(NameOf(*e)) == 0) m_Environment.emplace_back(*e);
  m_strAppPath = m_pTask->GetAppPath();
  m_strArgs = m_pTask->GetArgs();
  m_strPipeInPath = m_pTask->GetPipeInPath();
  m_strPipeOutPath = m_pTask->GetPipeOutPath();
  m_strTitle = m_pTask->GetName();
  if (!m_strPipeInPath.IsEmpty()) {
    Log("information: \topening pipe in file " + m_strPipeInPath + "\n");
    m_nPipeIn = ::open(m_strPipeInPath, O_RDONLY | O_CLOEXEC);
    if (m_nPipeIn < 0) {
      m_nErrorBits |= kPipeInFailed;
      Log("error:\t\tfailed to open pipe in file\n");
    }
  }
  if (!m_strPipeOutPath.IsEmpty()) {
    Log("information:\tcreating pipe out file " + m_strPipeOutPath + "\n");
    m_nPipeOut = ::open(m_strPipeOutPath, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_nPipeOut < 0) {
      m_nErrorBits |= kPipeOutFailed;
      Log("error:\t\tfailed to create pipe out file\n");
    }
  }
  CreateOutputPipe();
}

void CProcessLaunch::CreateOutputPipe() {
  // Both ends are close-on-exec: the start hands the write end on as the
  // program's standard output and error, and nothing else.
  if (!AfxCreatePipe(m_nReadEnd, m_nWriteEnd)) {
    m_nReadEnd = m_nWriteEnd = -1;
    m_nErrorBits |= kPipeFailed;
    Log("error:\t\tfailed to create output pipe\n");
    return;
  }
  Log("information:\tcreated output pipe\n");
}

bool CProcessLaunch::Execute() {
  if (m_nErrorBits != 0) {
    Log("error:\t\terrors reported, aborting task...\n");
    return false;
  }
  std::vector<CString> argv{m_strAppPath};
  SplitAtBlanks(m_strArgs, &argv);
  Log("information:\tcreating process\n");
  m_Process.SetEnvironment(&m_Environment);
  if (!m_Process.Start(argv, m_nPipeIn, m_nWriteEnd, m_nWriteEnd)) {
    Log("error:\t\tcreating process, aborting task...\n");
    m_nErrorBits |= kStartFailed;
    return false;
  }
  Log("information:\tcreated process\n");
  // Only the program holds the write end now: the read ends with the last
  // of its holders.
  if (::close(m_nWriteEnd) != 0) m_nErrorBits |= kCloseFailed;
  m_nWriteEnd = -1;
  if ((m_nErrorBits & kCloseFailed) != 0) return false;
  Log("\n");
  char block[kReadBlock];
  for (;;) {
    const ssize_t n = ::read(m_nReadEnd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (m_nPipeOut >= 0) {
      // Write errors are ignored.
      [[maybe_unused]] const ssize_t w = ::write(m_nPipeOut, block, static_cast<size_t>(n));
    }
  }
  // Reaped, never left behind: the program's end after its output's.
  m_Process.Wait(INFINITE);
  return true;
}

CCustomTaskRun::CCustomTaskRun(CCustomTask* task) : CTaskRunTempl(task), m_pCustomTask(task) {}

CCustomTaskRun::~CCustomTaskRun() = default;

bool CCustomTaskRun::Start(CTaskTextStreamA& log) {
  CProcessLaunch launch(m_pCustomTask, &log);
  launch.Prepare();
  SetStateRun(RUNNING, false);
  SendNotification(NOTIFY_START);
  const bool ok = launch.Execute();
  SetStateResult(ok ? OK : FAILED, false);
  SetStateRun(DONE, false);
  SendNotification(NOTIFY_FINISH);
  return true;
}

CWndSPtr CCustomTaskRun::GetRunningStateWnd() {
  auto* dialog = afx_new<CBasicRunPropertyDlg>(nullptr);
  dialog->SetTaskRunI(this);
  dialog->CreateDlg(nullptr);
  aSetRunningStateWnd(dialog);
  return aGetRunningStateWnd();
}
