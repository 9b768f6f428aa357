// The external-program task: one program run with its arguments, extra
// environment variables, an optional file fed to its standard input and an
// optional file receiving its standard output and error.
//
// Stored form (after the CSimpleTask part): output path, program path,
// arguments, pipe-in path, pipe-out path (archive strings), the
// environment length (4 bytes, -1 for no block), then, unless -1, the block
// itself: length + 2 raw bytes. The pipe-in-existed flag is not stored.
#pragma once

#include <memory>
#include <vector>

#include "tasks/taskcore/taskcore.h"

class CCustomTaskRun;
class CCustomSettings;

// The offset of the first occurrence of the pattern in the data; 0 when
// data or pattern is missing or the length is not positive. The data must
// hold the pattern.
int FindTerminator(const char* data, const char* pattern, int patternLength);
// Frees the target's buffer; with data and pattern (length > 0) copies the
// data up to and including the pattern's first occurrence into a new one.
void CopyTerminated(std::unique_ptr<char[]>& target, const char* data, const char* pattern, int patternLength);
// The environment block's two closing NULs.
inline constexpr char kEnvBlockEnd[2] = {0, 0};

class CCustomTask : public CSimpleTask {
  DECLARE_SERIAL(CCustomTask)
 public:
  CCustomTask();
  // Copies everything but the run and settings objects (new ones) and the
  // pipe-in-existed flag (true).
  CCustomTask(const CCustomTask& other);
  CCustomTask& operator=(const CCustomTask&) = delete;
  ~CCustomTask() override;

  void Serialize(CArchive& ar) override;
  CTaskA* CreateClone() const override;
  CString GetLongDescription() const override;
  // The wizard, modally; true when it ends with OK.
  bool Setup(const CTaskSetupAddOptions* options) override;
  CTaskRunI* GetRunInterface() override;
  bool InitTaskSettings() override;
  CTaskSettingsI* GetTaskSettings() const override;

  void SetAppPath(const char* path) { m_strAppPath = path; }
  void SetArgs(const char* text) { m_strArgs = text; }
  // A copy of the block up to and including its two closing NULs; null
  // removes the block (length -1). A block without them is the caller's
  // error.
  void SetEnvVars(const char* block);
  void SetPipeInPath(const char* path, bool existed) {
    m_strPipeInPath = path;
    m_bPipeInExisted = existed;
  }
  void SetPipeOutPath(const char* path) { m_strPipeOutPath = path; }
  void SetOutputPath(const CString& path) { m_strOutputPath = path; }
  CString GetAppPath() const { return m_strAppPath; }
  CString GetArgs() const { return m_strArgs; }
  CString GetPipeInPath() const { return m_strPipeInPath; }
  CString GetPipeOutPath() const { return m_strPipeOutPath; }
  CString GetOutputPath() const { return m_strOutputPath; }
  bool IsPipeInExisted() const { return m_bPipeInExisted; }
  // The block itself (null when there is none) and its length (-1 none).
  const char* GetEnvVars() const { return m_pEnvVars.get(); }
  int GetEnvVarsLength() const { return m_nEnvVarsLength; }
  // The entries of the block in order (none without a block).
  std::vector<CString> GetEnvEntries() const;

 private:
  CString m_strOutputPath;
  CString m_strAppPath;
  CString m_strArgs;
  std::unique_ptr<char[]> m_pEnvVars;
  int m_nEnvVarsLength = -1;
  CString m_strPipeInPath;
  bool m_bPipeInExisted = true;
  CString m_strPipeOutPath;
  std::unique_ptr<CCustomSettings> m_pSettings;
  std::unique_ptr<CCustomTaskRun> m_pRun;
};

// The block's entries with each NUL shown as " | " (the description's and
// the wizard's form).
CString EnvBlockAsText(const char* block, int length);
