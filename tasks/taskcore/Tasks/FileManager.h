// Where a project run and each of its task runs write: a base folder, one
// dated folder per project run, optionally a sub-folder per task, and per
// task the loader script, DDL, SQL, log, timing and reject files; the
// current directory while the loader runs; the heading of generated files.
// Paths use "/". One manager serves the task runs of one project run one
// after another (the current directory is the process's; nothing locks).
#pragma once

#include "mfc/standard/standard.h"

class CFileManager {
 public:
  // --- project level
  // Every trailing "/" and "\" removed, one "/" appended. True.
  bool SetBaseFolder(const CString& folder);
  // Creates the base folder with its parents when missing; false on failure.
  bool CheckBaseFolder();
  // Keep A-Z, a-z, 0-9 and "_", cut to 31 characters; false when nothing
  // is left (the member is set either way).
  bool SetProjectName(const CString& name);
  bool SetTaskName(const CString& name);
  // Base folder + project name + "_Mon_DD_YYYY" (English month, local
  // date), the first free of that name and name + "_0" ... "_9998"; the
  // main log is its project-name ".log". False after an internal-error
  // report (no base folder, no free name) or when it cannot be made.
  bool CreateProjectFolder();
  // The previous value.
  bool SetFlagCreateFolderForTask(bool create);
  bool GetFlagCreateFolderForTask() const { return m_bCreateFolderForTask; }
  bool ResetPrefixes();
  // Remembers the current directory; false (and nothing kept) when it
  // cannot be read.
  bool KeepCurrentFolder();
  // Back to the state before SetProjectName: the base folder, the flag,
  // the source files, the used prefixes and the kept directory stay. True.
  bool Reset();

  // --- task level, in this order
  bool SetFlatFileName(const CStringArray& sources);
  // The task's unique prefix and folder and every file name. With task
  // sub-folders: folder project/prefix (made), files folder/task.ext and
  // folder/source.bad. Without: files project/prefix.ext and
  // project/prefix_source.bad (the loader must be able to make them, so
  // they sit in the project folder). No source files: one stem.bad.
  bool CreateTaskFolderAndPrepareOutputFileNames();
  // Makes the current folder the process's current directory; an internal
  // error and false before the names are prepared.
  bool SetSystemCurrentPathToCurrentFolder();
  // Back to the kept directory; an internal error and false without one.
  bool RestoreCurrentFolder();

  // --- queries
  CString GetBaseFolderName() const { return m_strBaseFolder; }
  CString GetProjectName() const { return m_strProjectName; }
  CString GetTaskName() const { return m_strTaskName; }
  CString GetProjectNameFolder() const { return m_strProjectFolder; }
  CString GetTaskNameFolder() const { return m_strTaskNameFolder; }
  CString GetCurrentFolderName() const { return m_strCurrentFolder; }
  CString GetTYLDFileName() const { return m_strTYLDFileName; }
  CString GetDDLFileName() const { return m_strDDLFileName; }
  CString GetSQLFileName() const { return m_strSQLFileName; }
  CString GetLogFileName() const { return m_strLogFileName; }
  CString GetTimingFileName() const { return m_strTimingFileName; }
  CString GetMainLogFileName() const { return m_strMainLogFileName; }
  CStringArray& GetBadFileNames() { return m_arrBadFileNames; }
  const CStringArray& GetBadFileNames() const { return m_arrBadFileNames; }
  // The reject file of that source; "INTERNAL ERROR" (reported) otherwise.
  CString GetBadFileName(int index) const;
  bool IsExistTYLDFileName() const;
  bool IsExistLogFileName() const;
  bool IsExistTimingFileName() const;
  bool IsExistBadFileName() const;
  // The text, else text + "_1" ... "_9999": the first that differs, without
  // regard to case, from every prefix handed out; kept and written back.
  // All taken: an internal error, "internal error" and false.
  bool GetValidFilePrefix(CString& prefix);
  // A free folder name for the task name inside the project folder, no date.
  bool GetNewTaskNameFolder(CString& folder);
  // The heading of a generated file: border, "mark  message  mark", border
  // (the border as long as the middle line), each with CR LF, then an empty
  // CR LF line. "//" for the main log (61) and loader script (62), "--" for
  // the DDL (63) and SQL (64) scripts.
  CString GetTitleMainLogScript() const;
  CString GetTitleTYLDScript() const;
  CString GetTitleDDLScript() const;
  CString GetTitleSQLScript() const;
  // Tests only: the application name the headings give (null: the
  // library's g_strAppNameFullWithVersion).
  static void SetTitleAppNameForTest(const CString* name);

  // The loader's command line reads these three (a host may fill them).
  CStringArray m_arrBadFileNames;
  CString m_strLogFileName;
  CString m_strTimingFileName;

 private:
  bool FindFreeFolderName(const CString& parent, const CString& name, bool withDate, CString& found) const;
  bool IsValid() const;
  CString GetTitle(UINT message, const char* mark) const;

  bool m_bCreateFolderForTask = false;
  CString m_strBaseFolder;
  CString m_strProjectName;
  CString m_strTaskName;
  CString m_strProjectFolder;
  CString m_strTaskNameFolder;
  bool m_bPrepared = false;
  CString m_strCurrentFolder;
  CString m_strTYLDFileName;
  CString m_strDDLFileName;
  CString m_strSQLFileName;
  CString m_strMainLogFileName;
  CStringArray m_arrFlatFileNames;
  CStringArray m_arrUsedPrefixes;
  CString m_strSavedFolder;
};
