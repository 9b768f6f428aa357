// The loader's settings record of a task, its editing form for several
// tasks at once and its per-user default in the registry; the loader's
// command line built from it, the exit-code rule, and the texts of the
// loader's result files.
//
// Stored form (Serialize, document format version 18): the exclusive,
// timing, warnings, mark and buffer flags one byte each, the buffer size
// (4 bytes), rows-to-process flag and count, skip-rows flag and count, the
// parallel flag and thread count (read only above version 17), the additional options (archive string),
// case conversion and unprintable mode (4 raw bytes each), the strip and
// null-string flags, the null value (byte-array form), then the append,
// result-files and six keep flags. The default record adds its reserved
// text. Registry: HKEY_CURRENT_USER\<path>\DefaultSettings, REG_BINARY
// "data", one archive of the default record at version 18.
#pragma once

#include <stdint.h>

#include <vector>

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"
#include "tasks/taskcore/TaskSettings.h"
#include "tasks/taskcore/Tasks/DBConnectInfo.h"
#include "tasks/taskcore/Tasks/FileManager.h"

class CCORVLOADSettings {
 public:
  // The format version the registry value is written and read with.
  static constexpr int kRegistryVersion = 18;

  CCORVLOADSettings();
  CCORVLOADSettings(const CCORVLOADSettings&) = default;
  CCORVLOADSettings& operator=(const CCORVLOADSettings&) = default;

  // The defaults; the additional options become a copy of the default text.
  virtual bool SetDefault();
  // The stored form above; archive exceptions pass through.
  virtual void Serialize(CArchive& ar);
  virtual ~CCORVLOADSettings() = default;

  // Every field but the additional-options default.
  bool operator==(const CCORVLOADSettings& other) const;
  bool operator!=(const CCORVLOADSettings& other) const { return !(*this == other); }

  // Reads or writes the value "data" of the open key. Loading a missing,
  // empty or unreadable value gives the (virtual) defaults, silently.
  bool IO_Registry(CRegItem& key, bool load);

  // The pointer is kept, not the text; null stands for the empty text.
  const char* AddOptions_GetDefaultValue() const { return m_pAddOptionsDefault; }
  bool AddOptions_SetDefaultValue(const char* text) {
    m_pAddOptionsDefault = text;
    return true;
  }
  CString AddOptionsDefaultText() const { return CString(m_pAddOptionsDefault); }

  bool IsNeedCreateTaskFolder() const { return m_bResultFiles; }
  bool IsNeedStoreTaskLog() const { return m_bResultFiles && m_bKeepTaskLog; }
  bool IsNeedStoreTimingFile() const { return m_bResultFiles && m_bKeepTimingFile; }
  bool IsNeedStoreDDLScript() const { return m_bResultFiles && m_bKeepDDLScript; }
  bool IsNeedStoreTYLDScript() const { return m_bResultFiles && m_bKeepTYLDScript; }
  bool IsNeedStoreSQLScript() const { return m_bResultFiles && m_bKeepSQLScript; }
  bool IsNeedStoreBadLog() const { return m_bResultFiles && m_bKeepBadLog; }

  bool m_bExclusive;           // -u
  bool m_bTimingFile;          // -t
  bool m_bWarnings;            // false: -w
  bool m_bMarkBadPosition;     // -g
  bool m_bInputBuffer;
  int32_t m_nInputBufferSize;  // KB, -f
  bool m_bRowsToProcess;
  int32_t m_nRowsToProcess;
  bool m_bSkipRows;
  int32_t m_nRowsToSkip;
  bool m_bParallelLoader;  // -k
  int32_t m_nThreadCount;  // 0: no limit
  CString m_strAddOptions;
  const char* m_pAddOptionsDefault = nullptr;  // not owned, never stored
  int32_t m_nCaseConvert;     // 0 none, 1 lower, 2 upper
  int32_t m_nUnprintable;     // 0 no option, 1 reject, 2 blanks
  bool m_bStripLeadingSpaces;  // -l
  bool m_bNullString;
  CNullValue m_NullValue;
  bool m_bAppend;  // false: delete the table's rows first
  bool m_bResultFiles;
  bool m_bKeepTaskLog;
  bool m_bKeepTimingFile;
  bool m_bKeepDDLScript;
  bool m_bKeepTYLDScript;
  bool m_bKeepSQLScript;
  bool m_bKeepBadLog;
};

// The fields a settings set flags, in order (all but the options default).
enum ECORVLOADField : int {
  cfExclusive, cfTimingFile, cfWarnings, cfMarkBadPosition, cfInputBuffer, cfInputBufferSize,
  cfRowsToProcessFlag, cfRowsToProcess, cfSkipRowsFlag, cfRowsToSkip, cfParallelLoader, cfThreadCount,
  cfAddOptions, cfCaseConvert, cfUnprintable, cfStripLeadingSpaces, cfNullStringFlag, cfNullValue,
  cfAppend, cfResultFiles, cfKeepTaskLog, cfKeepTimingFile, cfKeepDDLScript, cfKeepTYLDScript,
  cfKeepSQLScript, cfKeepBadLog,
  cfFieldCount
};

// Several tasks' settings edited at once: a field keeps its value while it
// is the same in every record added, else it takes a neutral value and its
// same flag is cleared; the dialog sets changed flags, SetTo writes back
// only those fields.
class CCORVLOADSettingsSet : public CCORVLOADSettings {
 public:
  CCORVLOADSettingsSet() = default;
  CCORVLOADSettingsSet(const CCORVLOADSettingsSet&) = default;
  CCORVLOADSettingsSet& operator=(const CCORVLOADSettingsSet&) = default;

  // Every pair (same, not changed).
  bool Init();
  bool Set(const CCORVLOADSettings& settings);
  bool Add(const CCORVLOADSettings& settings);
  bool SetTo(CCORVLOADSettings& settings) const;
  // A field neither the same everywhere nor set by the user.
  bool IsMultipleSettings() const;

  CMultiEditFlag& Flag(ECORVLOADField field) { return m_Flags[field]; }
  const CMultiEditFlag& Flag(ECORVLOADField field) const { return m_Flags[field]; }

  CMultiEditFlag m_Flags[cfFieldCount];
};

// The per-user default. IO nests: the outermost load reads the registry,
// the matching outermost save writes it. The counter never goes below 0
// and moves only once the key is open, so a save without a load, or after
// a load that could not open the key, writes nothing.
class CCORVLOADSettingsDefault : public CCORVLOADSettings {
 public:
  explicit CCORVLOADSettingsDefault(const char* addOptionsDefault = nullptr);
  CCORVLOADSettingsDefault(const CCORVLOADSettingsDefault&) = default;
  CCORVLOADSettingsDefault& operator=(const CCORVLOADSettingsDefault&) = default;

  bool SetDefault() override;
  void Serialize(CArchive& ar) override;

  bool SetRegistryPath(const CString& path) {
    m_strRegistryPath = path;
    return true;
  }
  // ioLoad or ioSave. A key that cannot be opened: internal-error report,
  // false, the record and the counter unchanged.
  bool IO(IOCommand command);
  int GetNestingCounter() const { return m_nNesting; }

  CString m_strReserved;

 private:
  int m_nNesting = 0;
  CString m_strRegistryPath;
};

// The loader's command line for one start: options, "-e" and "-t" with
// their quoted paths, connection, database and user[/password]. The text
// forms are for previews, logs and messages (masked); a process is started
// from GetArgumentVector.
class CCORVLOADOptions {
 public:
  CCORVLOADOptions() = default;
  // Null settings or file manager leave those parts empty. A null
  // connection writes "DUMMY" for all four texts (previews); such options
  // have no argument vector.
  bool Init(const CCORVLOADSettings* settings, const CFileManager* files, const CDBConnectInfo* connection);
  // "-b" and the options the settings ask for.
  static CString GetOptionsLine(const CCORVLOADSettings* settings);
  // With the real password: never for logs.
  CString GetStringOfCORVLOADOptions() const { return aGetStringOfCORVLOADOptions(true); }
  // The password as "*****".
  CString GetStringOfCORVLOADOptionsWOPassword() const { return aGetStringOfCORVLOADOptions(false); }
  // The arguments after the program's name: each option and its number
  // apart, the paths unquoted, the additional options split at blanks
  // outside double quotes (the quotes dropped), then connection, database
  // and user[/password] one element each. False (nothing added) for
  // options made without a connection.
  bool GetArgumentVector(std::vector<CString>* argv) const;
  const CStringArray& GetBadFileNames() const { return m_arrBadFiles; }

  CString m_strConnection;
  CString m_strDatabase;
  CString m_strUser;
  CString m_strPassword;
  CString m_strOptionsLine;
  CString m_strLogFile;
  CStringArray m_arrBadFiles;
  CString m_strTimingFile;

 protected:
  CString aGetStringOfCORVLOADOptions(bool showPassword) const;

 private:
  std::vector<CString> m_OptionArguments;
  bool m_bConnection = false;
};

// True for 0 (done) and 3 and 4 (done with warnings).
bool ProcessCORVLOADExitCode(uint32_t exitCode);

class CStorageLog {
 public:
  bool SetData(const CString& text) {
    m_strData = text;
    return true;
  }
  bool AddLog(const CString& text) {
    m_strData += text;
    return true;
  }
  CString GetData() const { return m_strData; }
  bool Clear() {
    m_strData.Empty();
    return true;
  }
  CString GetFileName() const { return m_strFileName; }
  bool SetFileName(const CString& name) {
    m_strFileName = name;
    return true;
  }
  // Kept for the run's lifetime, never stored.
  void Serialize(CArchive&) { AfxThrowNotSupportedException(); }

 private:
  CString m_strData;
  CString m_strFileName;
};

class CStorageLogArray : public CSafeArray<CStorageLog, const CStorageLog&> {};

class CCORVLOADResultFiles {
 public:
  CStorageLog m_Log;
  CStorageLog m_Timing;
  CStorageLogArray m_Rejects;
};
