// The import task's run: prepares the output folder, creates or empties the
// destination table, writes the loader script and DDL, runs the loader under
// the break helper with its output captured into the run log, and reads the
// loader's log, reject and timing files back.
//
// Start blocks on the host's run thread; Stop may come from any thread and
// only sets the break event while a helper runs (both under the run's lock).
// The loader is found as the library settings name it (the second member of
// the run's additional options); the helper "corvloadbreakhelper" next to
// the running program, else through PATH.
#pragma once

#include <memory>

#include "platform/afx/afxproc.h"
#include "tasks/flatimporttask/FFImportTask.h"

class CFFImportTaskRun : public CTaskRunTempl {
 public:
  CFFImportTaskRun(const CTaskA* task, CDBClient* client);
  ~CFFImportTaskRun() override;

  // Always true: the outcome is the result state and its description.
  bool Start(CTaskTextStreamA& log) override;
  // Records the stop; sets the break event while a helper process runs.
  bool Stop() override;
  // The import's run-result dialog for this run (made once, a window of
  // its own), registered as the run's running-state window.
  CWndSPtr GetRunningStateWnd() override;

  CFFImportTask* GetImportTask() const;
  const CCORVLOADResultFiles& GetResultFiles() const { return *m_pResultFiles; }
  CCORVLOADResultFiles& GetResultFiles() { return *m_pResultFiles; }

  // The helper's program name, searched as a process start searches it.
  static const char* const kBreakHelperName;

 private:
  // A step's failure text, raised inside the transfer.
  struct CRaised {
    CString text;
  };

  bool PrepareOutputFolder(CTaskLog& log, CFileManager* files);
  bool Connect(CTaskLog& log, CFFImportTask* task);
  bool CloseClient(CTaskLog& log, CFFImportTask* task, bool result);
  bool CreateTable(CTaskLog& log, CFFImportTask* task);
  bool EmptyTable(CTaskLog& log, CFFImportTask* task);
  bool Transfer(CTaskLog& log, CFFImportTask* task, CFileManager* files);
  void WriteScriptFile(const CString& name, const CString& heading, const CString& text, const char* kind,
                       bool reportOpen);
  bool RunLoader(CTaskLog& log, CFFImportTask* task, CFileManager* files);
  bool StartHelper(CTaskLog& log, CFFImportTask* task, CFileManager* files, const CCORVLOADOptions& options);
  bool WaitHelper(const CFileManager* files);
  void ReadResultFiles(const CCORVLOADOptions& options);
  void CleanUp(CTaskLog& log, CFFImportTask* task, CFileManager* files);
  bool Fail(const CString& description);

  CDBClient* m_pDBClient;                                  // the task's, not owned
  std::unique_ptr<CCORVLOADRedirectSTDOUT> m_pRedirect;    // the output capture
  std::unique_ptr<CChildProcess> m_pProcess;               // the helper while it runs
  CString m_strSavedEnvironment;                           // CORVANE before the run changed it
  int m_hBreakEvent = -1;                                  // held while the helper runs
  std::unique_ptr<CCORVLOADResultFiles> m_pResultFiles;
};
