/*
 * Builds the folder and file names of a project run and its tasks, creates the folders and
 * switches the process's current directory. Base folder and project name give the project folder;
 * that and the task name give a unique prefix, from which the script, log and reject names are
 * formed. SetBaseFolder, SetProjectName and CreateProjectFolder therefore come before the task
 * steps, and KeepCurrentFolder before RestoreCurrentFolder. Used prefixes are remembered across
 * tasks, so a repeated task name gets files of its own.
 */
#include "tasks/taskcore/Tasks/FileManager.h"

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

namespace {

// The loader names a reject file with ".BAD" in its current folder; where
// file names tell case apart, the task's names must be spelt the same to
// find it.
constexpr char kRejectExtension[] = ".BAD";

const char kFileManagerUnit[] = "FileManager";
constexpr int kMaxNameLength = 31;
constexpr int kNameTries = 10000;

const CString* g_pTitleAppName = nullptr;

// Looks at the entry itself, not at a link's target, so a dangling link still counts as a taken
// name. A query that fails gives false.
bool Exists(const CString& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path.GetString(), ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

bool ValidName(const CString& name, CString& member) {
  CString valid;
  SetValidFileName(name, valid);
  member = valid.Left(kMaxNameLength);
  return !member.IsEmpty();
}

// "_Mon_DD_YYYY" of the local date, the month's English abbreviation.
CString DateSuffix() {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return CString();
  // tm_mon counts from 0 and tm_year from 1900: month 2, day 5 and year 124 give "_Mar_05_2024".
  return StringFormat("_%s_%02d_%04d", GetEnglishMonthAbbreviation(local.tm_mon + 1), local.tm_mday,
                      local.tm_year + 1900);
}

// The source path without its folder and extension.
CString SourceStem(const CString& path) {
  // Without a separator slash stays -1 and Mid(0) keeps the whole name. Only the last extension
  // goes: "C:\in\sales.q1.csv" gives "sales.q1".
  int slash = path.ReverseFind('\\');
  if (slash < 0) slash = path.ReverseFind('/');
  CString name = path.Mid(slash + 1);
  const int dot = name.ReverseFind('.');
  return dot >= 0 ? name.Left(dot) : name;
}

}  // namespace

// Only the pointer is kept: the string must live until another call replaces it.
void CFileManager::SetTitleAppNameForTest(const CString* name) { g_pTitleAppName = name; }

bool CFileManager::SetBaseFolder(const CString& folder) {
  CString f = folder;
  while (!f.IsEmpty() && (f.Right(1) == "/" || f.Right(1) == "\\")) f = f.Left(f.GetLength() - 1);
  // Even an empty input becomes "/", so an empty m_strBaseFolder means that this method has not
  // run.
  m_strBaseFolder = f + "/";
  return true;
}

bool CFileManager::CheckBaseFolder() {
  CString f = m_strBaseFolder;
  while (f.GetLength() > 1 && f.Right(1) == "/") f = f.Left(f.GetLength() - 1);
  if (Exists(f)) return true;
  std::error_code ec;
  std::filesystem::create_directories(f.GetString(), ec);
  // create_directories also returns false when nothing had to be made, so the error code and a
  // second look decide.
  return !ec && Exists(f);
}

bool CFileManager::SetProjectName(const CString& name) { return ValidName(name, m_strProjectName); }

bool CFileManager::SetTaskName(const CString& name) { return ValidName(name, m_strTaskName); }

bool CFileManager::FindFreeFolderName(const CString& parent, const CString& name, bool withDate,
                                      CString& found) const {
  if (parent.GetLength() < 2 || name.IsEmpty()) {
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return false;
  }
  const CString stem = parent + name + (withDate ? DateSuffix() : CString());
  CString candidate = stem;
  // Each suffix is built for the next round: with "Load" and "Load_0" present, rounds 0 and 1 fail
  // and round 2 returns "Load_1". Nothing is created here, and found is left as it was on failure.
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    if (!Exists(candidate)) {
      found = candidate;
      return true;
    }
    candidate = stem + StringFormat("_%i", attempt);
  }
  ST_INTERNAL_ERROR(kFileManagerUnit);
  return false;
}

bool CFileManager::CreateProjectFolder() {
  if (m_strBaseFolder.IsEmpty()) {
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return false;
  }
  if (!FindFreeFolderName(m_strBaseFolder, m_strProjectName, true, m_strProjectFolder)) {
    // The failed search leaves the former folder in place; emptied, it makes IsValid fail.
    m_strProjectFolder.Empty();
    return false;
  }
  m_strMainLogFileName = m_strProjectFolder + "/" + m_strProjectName + ".log";
  std::error_code ec;
  // create_directory gives false for a folder that already exists, so one that turned up since the
  // search is not shared.
  return std::filesystem::create_directory(m_strProjectFolder.GetString(), ec) && !ec;
}

bool CFileManager::SetFlagCreateFolderForTask(bool create) {
  const bool previous = m_bCreateFolderForTask;
  m_bCreateFolderForTask = create;
  return previous;
}

// Forgotten prefixes can be handed out again; in the same project folder, an existing task
// sub-folder of that name would then stop the task's preparation.
bool CFileManager::ResetPrefixes() {
  m_arrUsedPrefixes.RemoveAll();
  return true;
}

bool CFileManager::KeepCurrentFolder() {
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  m_strSavedFolder = ec ? CString() : CString(current.c_str());
  return !m_strSavedFolder.IsEmpty();
}

bool CFileManager::Reset() {
  m_bPrepared = false;
  for (CString* s : {&m_strProjectName, &m_strTaskName, &m_strProjectFolder, &m_strTaskNameFolder,
                     &m_strCurrentFolder, &m_strTYLDFileName, &m_strDDLFileName, &m_strSQLFileName,
                     &m_strLogFileName, &m_strTimingFileName, &m_strMainLogFileName})
    s->Empty();
  m_arrBadFileNames.RemoveAll();
  return true;
}

bool CFileManager::SetFlatFileName(const CStringArray& sources) {
  m_arrFlatFileNames.Copy(sources);
  return true;
}

bool CFileManager::GetValidFilePrefix(CString& prefix) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    // prefix stays unchanged until a candidate is free, so suffixes do not pile up: "Load",
    // "Load_1", "Load_2".
    const CString candidate = attempt == 0 ? prefix : StringFormat("%s_%i", prefix.GetString(), attempt);
    bool used = false;
    for (INT_PTR i = 0; i < m_arrUsedPrefixes.GetSize() && !used; ++i)
      used = m_arrUsedPrefixes[i].CompareNoCase(candidate) == 0;
    if (!used) {
      m_arrUsedPrefixes.Add(candidate);
      prefix = candidate;
      return true;
    }
  }
  ST_INTERNAL_ERROR(kFileManagerUnit);
  prefix = "internal error";
  return false;
}

// Asks the disk, not the used prefixes, and reserves nothing: two calls in a row can give the same
// name.
bool CFileManager::GetNewTaskNameFolder(CString& folder) {
  return FindFreeFolderName(m_strProjectFolder + "/", m_strTaskName, false, folder);
}

bool CFileManager::CreateTaskFolderAndPrepareOutputFileNames() {
  if (m_strBaseFolder.IsEmpty()) {
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return false;
  }
  CString prefix = m_strTaskName;
  if (!GetValidFilePrefix(prefix)) {
    m_strTaskNameFolder.Empty();
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return false;
  }
  m_strTaskNameFolder = m_strProjectFolder + "/" + prefix;
  CString stem;
  // A source's reject file is rejectStem + name + kRejectExtension.
  CString rejectStem;
  if (m_bCreateFolderForTask) {
    std::error_code ec;
    if (!std::filesystem::create_directory(m_strTaskNameFolder.GetString(), ec) || ec) return false;
    m_strCurrentFolder = m_strTaskNameFolder;
    // The prefix already sets the folder apart, so the plain task name serves inside it. If "Load"
    // runs a second time, its log is Load_1/Load.log here and Load_1.log in the other branch;
    // source a.csv gets Load_1/a.BAD or Load_1_a.BAD.
    stem = m_strTaskNameFolder + "/" + m_strTaskName;
    rejectStem = m_strTaskNameFolder + "/";
  } else {
    m_strCurrentFolder = m_strProjectFolder;
    stem = m_strTaskNameFolder;
    rejectStem = m_strTaskNameFolder + "_";
  }
  m_strTYLDFileName = stem + ".tyld";
  m_strDDLFileName = stem + ".ddl";
  m_strSQLFileName = stem + ".sql";
  m_strLogFileName = stem + ".log";
  m_strTimingFileName = stem + ".tim";
  m_arrBadFileNames.RemoveAll();
  if (m_arrFlatFileNames.IsEmpty()) {
    m_arrBadFileNames.Add(stem + kRejectExtension);
  } else {
    for (INT_PTR i = 0; i < m_arrFlatFileNames.GetSize(); ++i)
      m_arrBadFileNames.Add(rejectStem + SourceStem(m_arrFlatFileNames[i]) + kRejectExtension);
  }
  m_bPrepared = true;
  return true;
}

// The flag alone is not enough: SetProjectName or SetTaskName can empty a name after the
// preparation.
bool CFileManager::IsValid() const {
  return m_bPrepared && !m_strBaseFolder.IsEmpty() && !m_strCurrentFolder.IsEmpty() &&
         !m_strProjectName.IsEmpty() && !m_strTaskName.IsEmpty() && !m_strProjectFolder.IsEmpty() &&
         !m_strTaskNameFolder.IsEmpty();
}

bool CFileManager::SetSystemCurrentPathToCurrentFolder() {
  if (!IsValid()) {
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return false;
  }
  // Names start with the base folder as given; a relative one would be looked up from the new
  // directory after this.
  return chdir(m_strCurrentFolder.GetString()) == 0;
}

bool CFileManager::RestoreCurrentFolder() {
  if (m_strSavedFolder.IsEmpty()) {
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return false;
  }
  return chdir(m_strSavedFolder.GetString()) == 0;
}

CString CFileManager::GetBadFileName(int index) const {
  if (index < 0 || index >= m_arrBadFileNames.GetSize()) {
    ST_INTERNAL_ERROR(kFileManagerUnit);
    return "INTERNAL ERROR";
  }
  return m_arrBadFileNames[index];
}

bool CFileManager::IsExistTYLDFileName() const { return IsFileExist(m_strTYLDFileName) != 0; }

bool CFileManager::IsExistLogFileName() const { return IsFileExist(m_strLogFileName) != 0; }

bool CFileManager::IsExistTimingFileName() const { return IsFileExist(m_strTimingFileName) != 0; }

bool CFileManager::IsExistBadFileName() const {
  return !m_arrBadFileNames.IsEmpty() && IsFileExist(m_arrBadFileNames[0]) != 0;
}

CString CFileManager::GetTitle(UINT message, const char* mark) const {
  const CString& app = g_pTitleAppName ? *g_pTitleAppName : g_strAppNameFullWithVersion;
  // A 20-character message between "//" marks makes 2 + 2 + 20 + 2 + 2 = 28 characters, hence 28
  // slashes above and below. The border repeats the first character of mark, so mark must not be
  // empty.
  const CString middle = CString(mark) + "  " + StringFormat(GetTaskcoreMsg(message), app.GetString()) + "  " + mark;
  const CString border(std::string(static_cast<size_t>(middle.GetLength()), mark[0]).c_str());
  return border + "\r\n" + middle + "\r\n" + border + "\r\n\r\n";
}

CString CFileManager::GetTitleMainLogScript() const { return GetTitle(61, "//"); }

CString CFileManager::GetTitleTYLDScript() const { return GetTitle(62, "//"); }

CString CFileManager::GetTitleDDLScript() const { return GetTitle(63, "--"); }

CString CFileManager::GetTitleSQLScript() const { return GetTitle(64, "--"); }
