/*
 * Carries one import from start to finish on the calling thread and turns each outcome into a
 * result state plus a description. Start prepares the folder, creates a missing table, then hands
 * over to Transfer, which empties the table if required, writes both script files and runs the
 * loader through a helper process. CleanUp follows even when the transfer failed. The helper and
 * its break event are the state shared with Stop, so both are published and withdrawn under the
 * run's lock. Result files are read back before CleanUp may delete them.
 */
#include "tasks/flatimporttask/FFImportTaskRun.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tasks/breakhelper/breakhelper.h"
#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/FFImportRunPropertyDlg.h"

namespace {

constexpr const char* kFFImportTaskRunUnit = "FFImportTaskRun";
// The loader's environment variable; a DDL file named in it describes a
// table that no database holds.
constexpr const char* kCorvaneVariable = "CORVANE";
// A result file is shown up to this many lines (and one more).
constexpr int kResultFileLines = 100;

CString Msg(UINT number) { return GetFFImportMsg(number); }
// Fills the last placeholder of messages such as 2, 5 and 21: "Connection to DB [%s]...%s" ends in
// "...OK" or "...FAILED".
const char* OkText(bool ok) { return ok ? "OK" : "FAILED"; }

// An empty name counts as absent, which lets CleanUp pass an empty reject name when the run has
// none. A directory of that name also counts as existing.
bool FileExists(const CString& name) {
  struct stat st;
  return !name.IsEmpty() && stat(name.GetString(), &st) == 0;
}

// Trailing blanks, tabs, CR and LF go, as a system error text ends with them.
CString TrimErrorText(CString text) {
  text.TrimRight(" \t\r\n");
  return text;
}

// One result file into its log: its lines (a CR before the LF dropped, as a
// text-mode read drops it), cut after the limit with the notice.
void ReadResultFile(CStorageLog& log, const CString& name, const CString& missing) {
  // The log object is reused, so the previous content goes first; the file name is set even if
  // nothing can be read.
  log.Clear();
  log.SetFileName(name);
  if (name.IsEmpty()) {
    log.SetData("INTERNAL ERROR");
    return;
  }
  if (!FileExists(name)) {
    log.SetData(missing);
    return;
  }
  std::ifstream in(name.GetString(), std::ios::binary);
  if (!in) {
    log.AddLog(StringFormat(Msg(28), name.GetString()));
    return;
  }
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    log.AddLog(CString(line.c_str()) + "\n");
    if (++lines > kResultFileLines) {
      log.AddLog(StringFormat(Msg(23), kResultFileLines, name.GetString()));
      return;
    }
  }
  // Reaching the end of the file sets only the eof and fail bits, so bad() singles out a real read
  // error.
  if (in.bad()) log.AddLog(StringFormat(Msg(33), strerror(errno)));
}

// The helper beside the running program (where a host installs both),
// else its bare name for the PATH search.
CString BreakHelperProgram() {
  const CString self = AfxGetModuleFileName();
  const int slash = self.ReverseFind('/');
  if (slash >= 0) {
    // The slash is kept by the + 1: "/opt/host/app" gives "/opt/host/corvloadbreakhelper". Without
    // execute permission there, the bare name is returned instead.
    const CString beside = self.Left(slash + 1) + CFFImportTaskRun::kBreakHelperName;
    if (access(beside.GetString(), X_OK) == 0) return beside;
  }
  return CFFImportTaskRun::kBreakHelperName;
}

}  // namespace

const char* const CFFImportTaskRun::kBreakHelperName = "corvloadbreakhelper";

// The capture and the result files exist from the start because GetResultFiles dereferences its
// pointer unchecked, even before a run.
CFFImportTaskRun::CFFImportTaskRun(const CTaskA* task, CDBClient* client)
    : CTaskRunTempl(task),
      m_pDBClient(client),
      m_pRedirect(std::make_unique<CCORVLOADRedirectSTDOUT>()),
      m_pResultFiles(std::make_unique<CCORVLOADResultFiles>()) {}

CFFImportTaskRun::~CFFImportTaskRun() = default;

// Null when the run's task is of another type; Start checks this before any step uses the pointer.
// The cast drops const because the steps call the task's non-const script generators.
CFFImportTask* CFFImportTaskRun::GetImportTask() const {
  return const_cast<CFFImportTask*>(dynamic_cast<const CFFImportTask*>(GetTask()));
}

// Returns false in every case, so a step can record its failure and leave with a single "return
// Fail(...)".
bool CFFImportTaskRun::Fail(const CString& description) {
  SetStateResult(FAILED, false);
  SetResultDescription(description);
  return false;
}

// Every path, exceptions included, reaches the finish line in the log, the DONE state and the
// finish notification. If the folder cannot be prepared, no later step runs and the progress stays
// at 0.
bool CFFImportTaskRun::Start(CTaskTextStreamA& sink) {
  CTaskLogNToRN log(sink, this);
  SetStateRun(RUNNING, false);
  SendNotification(NOTIFY_START);
  log.AddString(GetStartTaskNameForLog(StringFormat(Msg(29), GetName().GetString())));
  SetPercentOfWorkDone(0);
  SendNotification(NOTIFY_PROGRESS);
  CFFImportTask* task = GetImportTask();
  CTaskRunAddOptions* options = GetAddOptions();
  CFileManager* files = options != nullptr ? options->m_pFileManager : nullptr;
  try {
    if (task == nullptr || m_pDBClient == nullptr || files == nullptr) {
      FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
      Fail("internal error");
    } else if (PrepareOutputFolder(log, files)) {
      SetPercentOfWorkDone(0.1);
      SendNotification(NOTIFY_PROGRESS);
      CreateTable(log, task);
      SetPercentOfWorkDone(0.2);
      SendNotification(NOTIFY_PROGRESS);
      Transfer(log, task, files);
      SetPercentOfWorkDone(0.9);
      SendNotification(NOTIFY_PROGRESS);
      CleanUp(log, task, files);
      SetPercentOfWorkDone(1);
      SendNotification(NOTIFY_PROGRESS);
    }
  } catch (CException* e) {
    Fail(GetStrMessageFromException(e));
    // An MFC-style exception caught by pointer must be deleted by its handler, after its text has
    // been taken.
    e->Delete();
  } catch (const CRaised& raised) {
    Fail(raised.text);
  }
  log.AddString(StringFormat(Msg(30), GetName().GetString(), CTaskRunI::StateToStr(GetResultState()).GetString()));
  SetStateRun(DONE, false);
  SendNotification(NOTIFY_FINISH);
  if (task != nullptr && task->IsDestDBPresent() && m_pDBClient != nullptr) m_pDBClient->Reset();
  return true;
}

// The file manager gets the task name and the source names before it creates the folder and
// derives the output names. The current directory is changed last, and CleanUp changes it back.
bool CFFImportTaskRun::PrepareOutputFolder(CTaskLog& log, CFileManager* files) {
  CFFImportTask* task = GetImportTask();
  const CString name = task->GetFileNameFromName();
  if (!files->SetTaskName(name)) {
    const CString text = StringFormat(Msg(1), name.GetString());
    log.AddString(text);
    return Fail(text);
  }
  files->SetFlatFileName(task->GetFlatFileInfo().GetFileNames());
  const bool prepared = files->CreateTaskFolderAndPrepareOutputFileNames();
  // Only a run that makes its own folder can report a folder error to the user; without one, a
  // failed preparation is treated as an internal error.
  if (files->GetFlagCreateFolderForTask()) {
    log.AddString(StringFormat(Msg(2), files->GetTaskNameFolder().GetString(), OkText(prepared)));
    if (!prepared) return Fail(StringFormat(Msg(3), name.GetString()));
  } else if (!prepared) {
    FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    return Fail("internal error");
  }
  if (!files->SetSystemCurrentPathToCurrentFolder()) {
    const CString text = StringFormat(Msg(4), files->GetCurrentFolderName().GetString());
    log.AddString(text);
    return Fail(text);
  }
  return true;
}

// Logs the attempt with its outcome, and on failure also stores the client's last error as the
// run's description. A caller that gets true must close the client again.
bool CFFImportTaskRun::Connect(CTaskLog& log, CFFImportTask* task) {
  CStrTextStream discarded;
  const CDBConnectInfo& info = task->GetDBConnectInfoD();
  const bool ok = m_pDBClient->Open(info, false, &discarded);
  log.AddString(StringFormat(Msg(5), info.GetDBName().GetString(), OkText(ok)));
  if (ok) return true;
  CString error;
  m_pDBClient->GetLastError(error);
  Fail(error);
  log.AddString(error + "\n");
  return false;
}

// Passes the step's own result through when the close succeeds. A failed close makes the step fail
// and replaces any description the step had set.
bool CFFImportTaskRun::CloseClient(CTaskLog& log, CFFImportTask* task, bool result) {
  if (m_pDBClient->Close(true)) return result;
  const CString text = StringFormat(Msg(8), task->GetDBConnectInfoD().GetDBName().GetString());
  log.AddString(text);
  return Fail(text);
}

// Nothing to do, and true, for a KVF destination or a table that already exists. The statement
// executed here is generated without domains and unformatted, unlike the DDL file that Transfer
// writes.
bool CFFImportTaskRun::CreateTable(CTaskLog& log, CFFImportTask* task) {
  if (!task->IsDestDBPresent() || task->IsDestTableExist()) return true;
  log.AddString(StringFormat(Msg(6), task->GetDestinationName().GetString()));
  if (!Connect(log, task)) {
    log.AddString(Msg(7));
    return false;
  }
  CDDLScript script;
  if (!task->GetSQLStatementToCreateTableD(script, false, false)) {
    FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    // Closed directly, not through CloseClient, so that the description stays "internal error"
    // whatever the close returns.
    m_pDBClient->Close(true);
    return Fail("internal error");
  }
  log.AddString(StringFormat(Msg(31), script.GetAsText().GetString()));
  CString error;
  bool result = script.Execute(m_pDBClient, error, true);
  if (result) {
    log.AddString("OK\n");
  } else {
    log.AddString("FAILED\n");
    log.AddString(StringFormat(Msg(32), error.GetString()));
    log.AddString(Msg(7));
    Fail(error);
  }
  return CloseClient(log, task, result);
}

// Deletes rows only from a table that existed beforehand and only if the settings do not ask to
// append. CreateTable leaves the exists flag alone, so a table it has just made is not emptied.
bool CFFImportTaskRun::EmptyTable(CTaskLog& log, CFFImportTask* task) {
  if (!task->IsDestTableExist() || task->IsDestTableAddRows()) return true;
  const CString name = task->GetDestinationName();
  log.AddString(StringFormat(Msg(9), name.GetString()));
  if (!Connect(log, task)) {
    log.AddString(StringFormat(Msg(10), name.GetString(), "FAILED"));
    return false;
  }
  const CString statement = task->GetSQLStatementToDeleteAllRowsTableD();
  log.AddString(StringFormat(Msg(31), statement.GetString()));
  CString error;
  const bool result = m_pDBClient->ExecuteSQL(statement.GetString(), &error, true);
  if (result) {
    log.AddString("OK\n");
  } else {
    log.AddString("FAILED\n");
    log.AddString(StringFormat(Msg(32), error.GetString()));
    log.AddString(StringFormat(Msg(10), name.GetString(), "FAILED"));
    Fail(error);
  }
  return CloseClient(log, task, result);
}

// Raises CRaised on any failure, which Transfer turns into the result. Only the text has its line
// ends converted; the heading is written as given. The kind fills message 12, for example "Error
// creating Tyld script file".
void CFFImportTaskRun::WriteScriptFile(const CString& name, const CString& heading, const CString& text,
                                       const char* kind, bool reportOpen) {
  CBufFileStorage file;
  if (!file.OpenCreate(name.GetString())) {
    if (reportOpen) FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    throw CRaised{StringFormat(Msg(12), kind, name.GetString())};
  }
  const CString body = heading + ReplaceNToNR(text);
  const bool written = file.Write(body.GetLength(), body.GetString()) != 0;
  // Close stands first in the condition so that the file is closed even after a failed write.
  if (!file.Close() || !written) throw CRaised{StringFormat(Msg(12), kind, name.GetString())};
}

// Both files must be written before the loader starts: the Tyld script is its last argument, and a
// KVF load is pointed to the DDL file through CORVANE.
bool CFFImportTaskRun::Transfer(CTaskLog& log, CFFImportTask* task, CFileManager* files) {
  if (!EmptyTable(log, task)) return false;
  log.AddString(StringFormat(Msg(11), task->GetDestinationName().GetString()));
  try {
    WriteScriptFile(files->GetTYLDFileName(), files->GetTitleTYLDScript(), task->GetTYLDScript(), "Tyld", false);
    WriteScriptFile(files->GetDDLFileName(), files->GetTitleDDLScript(),
                    task->GetSQLStatementToCreateTableD(true, true), "DDL", true);
      const bool ran = RunLoader(log, task, files);
    // Checked before the loader's result, so a stopped run ends as CANCELED with message 35 and
    // not as an abnormal termination, even if the loader had finished successfully.
    if (IsStopRequest()) throw CRaised{Msg(35)};
    if (!ran) throw CRaised{Msg(15)};
  } catch (const CRaised& raised) {
    SetStateResult(IsStopRequest() ? CANCELED : FAILED, false);
    SetResultDescription(raised.text);
    if (!raised.text.IsEmpty()) log.AddString("\n" + raised.text);
    log.AddString(Msg(16));
    return false;
  } catch (CException* e) {
    const CString text = GetStrMessageFromException(e);
    e->Delete();
    SetStateResult(IsStopRequest() ? CANCELED : FAILED, false);
    SetResultDescription(text);
    if (!text.IsEmpty()) log.AddString("\n" + text);
    log.AddString(Msg(16));
    return false;
  }
  // The loader succeeded at this point; an existing reject file still means that some rows were
  // refused, hence PARTIAL.
  if (files->IsExistBadFileName()) {
    SetStateResult(PARTIAL, false);
    log.AddString(Msg(17));
  } else {
    SetStateResult(OK, false);
    log.AddString(Msg(18));
  }
  return true;
}

// The result files are read even when the helper did not start, so that the logs then show the
// "missing" texts.
bool CFFImportTaskRun::RunLoader(CTaskLog& log, CFFImportTask* task, CFileManager* files) {
  CCORVLOADOptions options;
  options.Init(&task->GetSetup(), files, task->IsDestDBPresent() ? &task->GetDBConnectInfoD() : nullptr);
  bool result = false;
  if (StartHelper(log, task, files, options)) result = WaitHelper(files);
  ReadResultFiles(options);
  return result;
}

bool CFFImportTaskRun::StartHelper(CTaskLog& log, CFFImportTask* task, CFileManager* files,
                                   const CCORVLOADOptions& options) {
  const CSetupTaskcore* settings =
      GetAddOptions() != nullptr ? static_cast<const CSetupTaskcore*>(GetAddOptions()->m_pHostValue1) : nullptr;
  CString loader = settings != nullptr ? settings->GetFileNameOfCORVLOAD() : CString();
  if (loader.IsEmpty()) {
    FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    loader = "INTERNAL ERROR";
  }
  const CString script = files->GetTYLDFileName();
  // For the log only, with the password left out. The argument vector below holds the real options
  // and must not be logged.
  const CString shown = "\"" + loader + "\" " + options.GetStringOfCORVLOADOptionsWOPassword() + " \"" + script + "\"";

  // The arguments as the helper hands them on: each one whole. A task
  // without a database has the placeholder login, as the loader expects.
  std::vector<CString> argv{BreakHelperProgram(), "3", loader};
  // The placeholder login goes into a copy; the caller's options stay as they were for the shown
  // command and for reading the result files.
  CCORVLOADOptions started = options;
  if (!task->IsDestDBPresent()) {
    CDBConnectInfo dummy;
    dummy.m_strConnection = dummy.m_strDatabase = dummy.m_strUser = dummy.m_strPassword = "DUMMY";
    started.Init(&task->GetSetup(), files, &dummy);
  }
  started.GetArgumentVector(&argv);
  argv.push_back(script);

  // The library's capture holds its pipe until destroyed: one per start.
  m_pRedirect = std::make_unique<CCORVLOADRedirectSTDOUT>();
  m_pRedirect->m_pSink = &log;
  m_pRedirect->ResetCounter();
  if (!m_pRedirect->Init()) {
    FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    return false;
  }
  const bool kvf = !task->IsDestDBPresent();
  if (kvf) {
    const char* value = getenv(kCorvaneVariable);
    m_strSavedEnvironment = value != nullptr ? value : "";
    // Appended, so existing settings survive. With the variable unset and the file /out/t.ddl, the
    // value becomes a blank followed by DDL:"/out/t.ddl". The environment belongs to the whole
    // process and is inherited at the start of the child, so it is changed before that and put
    // back right after.
    const CString changed = m_strSavedEnvironment + StringFormat(" DDL:\"%s\"", files->GetDDLFileName().GetString());
    setenv(kCorvaneVariable, changed.GetString(), 1);
  }
  log.AddString(StringFormat(Msg(22), shown.GetString()));

  const int event = BreakEventCreate();
  bool started_ok = false;
  // Taken at once, before another call can overwrite errno; it is the error reported if the event
  // could not be created.
  int error = errno;
  if (event >= 0) {
    BreakEventReset(event);
    auto process = std::make_unique<CChildProcess>();
    const int out = m_pRedirect->GetSTDOUTHandle();
    // Start, process and event are set under one lock, so Stop sees either no helper or a helper
    // together with its event.
    Lock();
    started_ok = process->Start(argv, STDIN_FILENO, out, out, {event});
    error = process->GetError();
    if (started_ok) {
      m_pProcess = std::move(process);
      m_hBreakEvent = event;
    }
    Unlock();
  }
  if (!started_ok) {
    if (error == ENOENT)
      log.AddString(StringFormat(Msg(41), kBreakHelperName));
    else
      log.AddString(TrimErrorText(GetLastErrorStr(static_cast<DWORD>(error))) + "\n");
  }
  m_pRedirect->CloseHandle();
  if (kvf) setenv(kCorvaneVariable, m_strSavedEnvironment.GetString(), 1);
  if (!started_ok) {
    // A failed start never reaches WaitHelper, which otherwise closes the event and finishes the
    // capture, so both are done here.
    if (event >= 0) close(event);
    m_pRedirect->Done();
    return false;
  }
  return true;
}

bool CFFImportTaskRun::WaitHelper(const CFileManager* files) {
  // Waits without the lock; holding it would block Stop until the helper had ended. Reading the
  // pointer is fine because only this thread changes it.
  m_pProcess->Wait(INFINITE);
  const uint32_t code = m_pProcess->GetExitCode();
  // The loader ends a load that rejected rows with 5, which it shares with
  // its own errors: with a reject file written the load ran, partly.
  const bool result = ProcessCORVLOADExitCode(code) || (code == 5 && files->IsExistBadFileName());
  // The event is closed and the process withdrawn in one locked step, so Stop cannot signal a
  // descriptor that is closed or already reused. The process object itself is destroyed on return,
  // outside the lock.
  Lock();
  close(m_hBreakEvent);
  m_hBreakEvent = -1;
  std::unique_ptr<CChildProcess> ended = std::move(m_pProcess);
  Unlock();
  m_pRedirect->Done();
  return result;
}

// The request is recorded first, so Transfer finds it once the helper ends. Stop does not wait for
// that end; with no helper running, the record is all that happens.
bool CFFImportTaskRun::Stop() {
  CTaskRun::Stop();
  Lock();
  if (m_pProcess != nullptr) {
    if (m_hBreakEvent < 0)
      FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    else
      BreakEventSet(m_hBreakEvent);
  }
  Unlock();
  return true;
}

CWndSPtr CFFImportTaskRun::GetRunningStateWnd() {
  CWndSPtr held = aGetRunningStateWnd();
  if (!!held) return held;
  auto* dlg = afx_new<CFFImportRunPropertyDlg>();
  dlg->SetTaskRun(this);
  if (!dlg->CreateDlg(nullptr)) {
    FF_INTERNAL_ERROR(kFFImportTaskRunUnit);
    // A dialog whose window could not be made is deleted here, as it was never registered; the
    // caller gets the empty pointer.
    afx_delete(dlg);
    return held;
  }
  aSetRunningStateWnd(dlg);
  return aGetRunningStateWnd();
}

void CFFImportTaskRun::ReadResultFiles(const CCORVLOADOptions& options) {
  ReadResultFile(m_pResultFiles->m_Log, options.m_strLogFile, Msg(37));
  const CStringArray& rejects = options.GetBadFileNames();
  // One log per reject file: sizing the array first makes each index valid and drops surplus
  // entries of an earlier read.
  m_pResultFiles->m_Rejects.SetSize(rejects.GetSize());
  for (INT_PTR i = 0; i < rejects.GetSize(); ++i) ReadResultFile(m_pResultFiles->m_Rejects[i], rejects[i], Msg(34));
  ReadResultFile(m_pResultFiles->m_Timing, options.m_strTimingFile,
                 StringFormat(Msg(27), options.m_strTimingFile.GetString()));
}

// Order matters: files go first, then the old current directory is restored, then the folder is
// removed. A deletion that fails is logged but does not change the run's result.
void CFFImportTaskRun::CleanUp(CTaskLog& log, CFFImportTask* task, CFileManager* files) {
  const CCORVLOADSettings& s = task->GetSetup();
  const std::pair<CString, bool> kept[] = {
      {files->GetLogFileName(), s.IsNeedStoreTaskLog()},
      {files->GetTimingFileName(), s.IsNeedStoreTimingFile()},
      {files->GetBadFileNames().IsEmpty() ? CString() : files->GetBadFileName(0), s.IsNeedStoreBadLog()},
      {files->GetTYLDFileName(), s.IsNeedStoreTYLDScript()},
      {files->GetDDLFileName(), s.IsNeedStoreDDLScript()},
  };
  // A file the run never produced is already gone: no deletion to fail.
  for (const auto& [name, keep] : kept) {
    if (keep || !FileExists(name)) continue;
    if (unlink(name.GetString()) != 0) log.AddString(StringFormat(Msg(20), name.GetString()));
  }
  files->RestoreCurrentFolder();
  if (!s.IsNeedCreateTaskFolder() && !files->GetTaskNameFolder().IsEmpty() &&
      files->GetFlagCreateFolderForTask()) {
    const CString folder = files->GetTaskNameFolder();
    // rmdir removes only an empty folder, so any file kept or left in it makes this line report
    // FAILED.
    log.AddString(StringFormat(Msg(21), folder.GetString(), OkText(rmdir(folder.GetString()) == 0)));
  }
}

// The client is handed on without ownership and must outlive the run.
std::unique_ptr<CTaskRun> NewFFImportTaskRun(CFFImportTask* task, CDBClient* client) {
  return std::make_unique<CFFImportTaskRun>(task, client);
}
