/*
 * Keeps the loader settings of a task: defaults, archive form, registry copy, a merged form for
 * several records, and the command line made from them. Serialize is the one routine for both
 * directions, so task archives and the registry blob share a layout. The set class starts from one
 * record, folds in others with Add, and later writes only changed fields back with SetTo.
 * CCORVLOADOptions::Init turns a record, file names and a connection into a display line and an
 * argument list, both built from the same option helper.
 */
#include "tasks/taskcore/TYLD/CORVLOADSettings.h"

#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

#include <string>
#include <type_traits>

namespace {

constexpr char kCORVLOADSettingsUnit[] = "TYLD/CORVLOADSettings";
constexpr char kValueName[] = "data";
constexpr char kSubKey[] = "DefaultSettings";
constexpr int kArchiveBuffer = 4096;

// Moves the plain 4 bytes in whichever direction the archive runs, bypassing CIOStorage, so no
// default value goes with them.
void RawInt(CArchive& ar, int32_t& value) {
  if (ar.IsStoring()) ar << value;
  else ar >> value;
}

}  // namespace

// ------------------------------------------------------------ the record

CCORVLOADSettings::CCORVLOADSettings() { CCORVLOADSettings::SetDefault(); }

// Copies the additional options from the current default pointer, so that pointer must be set
// before this runs. The pointer itself is left alone, as it is configuration and not part of the
// record's data.
bool CCORVLOADSettings::SetDefault() {
  m_bExclusive = true;
  m_bTimingFile = true;
  m_bWarnings = true;
  m_bMarkBadPosition = true;
  m_bInputBuffer = false;
  m_nInputBufferSize = 1024;
  m_bRowsToProcess = false;
  m_nRowsToProcess = 1;
  m_bSkipRows = false;
  m_nRowsToSkip = 1;
  m_bParallelLoader = false;
  m_nThreadCount = 0;
  m_strAddOptions = AddOptionsDefaultText();
  m_nCaseConvert = 0;
  m_nUnprintable = 0;
  m_bStripLeadingSpaces = false;
  m_bNullString = false;
  m_NullValue.Reset();
  m_bAppend = true;
  m_bResultFiles = true;
  m_bKeepTaskLog = true;
  m_bKeepTimingFile = true;
  m_bKeepDDLScript = true;
  m_bKeepTYLDScript = true;
  m_bKeepSQLScript = true;
  m_bKeepBadLog = true;
  return true;
}

// The order of these calls is the stored format. Moving, inserting or retyping one makes existing
// records unreadable unless it is guarded by a version test like the one below.
void CCORVLOADSettings::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_bExclusive, true);
  io(m_bTimingFile, true);
  io(m_bWarnings, true);
  io(m_bMarkBadPosition, true);
  io(m_bInputBuffer, false);
  io(m_nInputBufferSize, 1024);
  io(m_bRowsToProcess, false);
  io(m_nRowsToProcess, 1);
  io(m_bSkipRows, false);
  io(m_nRowsToSkip, 1);
  // Storing always writes the pair; loading reads it only from version 18 on. With a version 17
  // stream the next bytes belong to the additional options, and both members keep the values they
  // had before the call.
  if (io.IsStoring() || io.GetVersion() > 17) {
    io(m_bParallelLoader, false);
    io(m_nThreadCount, 0);
  }
  io(m_strAddOptions, AddOptionsDefaultText());
  RawInt(ar, m_nCaseConvert);
  RawInt(ar, m_nUnprintable);
  io(m_bStripLeadingSpaces, false);
  io(m_bNullString, false);
  m_NullValue.Serialize(ar);
  io(m_bAppend, true);
  io(m_bResultFiles, true);
  io(m_bKeepTaskLog, true);
  io(m_bKeepTimingFile, true);
  io(m_bKeepDDLScript, true);
  io(m_bKeepTYLDScript, true);
  io(m_bKeepSQLScript, true);
  io(m_bKeepBadLog, true);
}

// A new field has to be added here as well, or two records differing only in it compare equal. The
// default-text pointer is left out, so records with different defaults can still be equal.
bool CCORVLOADSettings::operator==(const CCORVLOADSettings& o) const {
  return m_bExclusive == o.m_bExclusive && m_bTimingFile == o.m_bTimingFile && m_bWarnings == o.m_bWarnings &&
         m_bMarkBadPosition == o.m_bMarkBadPosition && m_bInputBuffer == o.m_bInputBuffer &&
         m_nInputBufferSize == o.m_nInputBufferSize && m_bRowsToProcess == o.m_bRowsToProcess &&
         m_nRowsToProcess == o.m_nRowsToProcess && m_bSkipRows == o.m_bSkipRows && m_nRowsToSkip == o.m_nRowsToSkip &&
         m_bParallelLoader == o.m_bParallelLoader && m_nThreadCount == o.m_nThreadCount &&
         m_strAddOptions == o.m_strAddOptions && m_nCaseConvert == o.m_nCaseConvert &&
         m_nUnprintable == o.m_nUnprintable && m_bStripLeadingSpaces == o.m_bStripLeadingSpaces &&
         m_bNullString == o.m_bNullString && m_NullValue == o.m_NullValue && m_bAppend == o.m_bAppend &&
         m_bResultFiles == o.m_bResultFiles && m_bKeepTaskLog == o.m_bKeepTaskLog &&
         m_bKeepTimingFile == o.m_bKeepTimingFile && m_bKeepDDLScript == o.m_bKeepDDLScript &&
         m_bKeepTYLDScript == o.m_bKeepTYLDScript && m_bKeepSQLScript == o.m_bKeepSQLScript &&
         m_bKeepBadLog == o.m_bKeepBadLog;
}

// Serialize and SetDefault are virtual, so a derived record stores and resets its own fields
// through this same code. Loading reports true even when it falls back to defaults; a caller can't
// tell the two apart by the result.
bool CCORVLOADSettings::IO_Registry(CRegItem& key, bool load) {
  CSerializeData document;
  document.m_nVersion = kRegistryVersion;
  if (load) {
    const DWORD size = key.GetSize(kValueName);
    if (size == 0) {
      SetDefault();
      return true;
    }
    std::vector<BYTE> bytes(size);
    if (!key.QueryValue(kValueName, REG_BINARY, bytes.data(), size)) {
      SetDefault();
      return true;
    }
    CMemFile file(bytes.data(), size);
    CArchive ar(&file, CArchive::load, kArchiveBuffer);
    // Must be attached before Serialize, which asks for the version to decide whether the parallel
    // loader fields are present.
    ar.m_pDocument = &document;
    try {
      Serialize(ar);
      ar.Close();
    } catch (CException* e) {
      // A short or damaged value can throw after some fields were already overwritten. Abort ends
      // the archive without raising a second exception, and SetDefault then replaces the half-read
      // mixture with a consistent record.
      e->Delete();
      ar.Abort();
      SetDefault();
    }
    return true;
  }
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store, kArchiveBuffer);
    ar.m_pDocument = &document;
    Serialize(ar);
    // Close flushes the archive's buffer into the memory file. Taking the bytes before this point
    // could miss up to a buffer's worth of data.
    ar.Close();
  }
  const std::vector<BYTE>& bytes = file.Bytes();
  key.SetValue(kValueName, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  return true;
}

// ------------------------------------------------------------ several records

namespace {

// Once a field has differed it stays marked as different, even if a later record happens to match
// the neutral value. For sizes 1024, 2048 and 0 with neutral 0, the second record clears the flag
// and stores 0; the third equals that 0, but the cleared flag still wins.
template <class T>
void AddField(CMultiEditFlag& flag, T& mine, const T& theirs, const T& neutral) {
  if (!flag.m_bSame || !(mine == theirs)) {
    flag.m_bSame = false;
    mine = neutral;
  }
}

// Unchanged fields are skipped, so a neutral value put in by AddField doesn't reach a record
// unless the field was marked as changed.
template <class T>
void CopyChanged(const CMultiEditFlag& flag, const T& mine, T& target) {
  if (flag.m_bChanged) target = mine;
}

// Calls f(flag, field of a, field of b, neutral) for the 26 flagged fields.
template <class A, class B, class Flag, class F>
void ForEachField(A& a, B& b, Flag* flags, F f) {
  // Both merging and writing back walk this list, so a field missing here is neither compared nor
  // saved. The neutral values apply only to differing fields and aren't the defaults: the input
  // buffer flag is neutral at true but defaults to false.
  const CNullValue emptyNull;
  f(flags[cfExclusive], a.m_bExclusive, b.m_bExclusive, true);
  f(flags[cfTimingFile], a.m_bTimingFile, b.m_bTimingFile, true);
  f(flags[cfWarnings], a.m_bWarnings, b.m_bWarnings, true);
  f(flags[cfMarkBadPosition], a.m_bMarkBadPosition, b.m_bMarkBadPosition, true);
  f(flags[cfInputBuffer], a.m_bInputBuffer, b.m_bInputBuffer, true);
  f(flags[cfInputBufferSize], a.m_nInputBufferSize, b.m_nInputBufferSize, 0);
  f(flags[cfRowsToProcessFlag], a.m_bRowsToProcess, b.m_bRowsToProcess, true);
  f(flags[cfRowsToProcess], a.m_nRowsToProcess, b.m_nRowsToProcess, 0);
  f(flags[cfSkipRowsFlag], a.m_bSkipRows, b.m_bSkipRows, true);
  f(flags[cfRowsToSkip], a.m_nRowsToSkip, b.m_nRowsToSkip, 0);
  f(flags[cfParallelLoader], a.m_bParallelLoader, b.m_bParallelLoader, true);
  f(flags[cfThreadCount], a.m_nThreadCount, b.m_nThreadCount, 0);
  f(flags[cfAddOptions], a.m_strAddOptions, b.m_strAddOptions, a.AddOptionsDefaultText());
  f(flags[cfCaseConvert], a.m_nCaseConvert, b.m_nCaseConvert, 0);
  f(flags[cfUnprintable], a.m_nUnprintable, b.m_nUnprintable, 0);
  f(flags[cfStripLeadingSpaces], a.m_bStripLeadingSpaces, b.m_bStripLeadingSpaces, false);
  f(flags[cfNullStringFlag], a.m_bNullString, b.m_bNullString, false);
  f(flags[cfNullValue], a.m_NullValue, b.m_NullValue, emptyNull);
  f(flags[cfAppend], a.m_bAppend, b.m_bAppend, true);
  f(flags[cfResultFiles], a.m_bResultFiles, b.m_bResultFiles, true);
  f(flags[cfKeepTaskLog], a.m_bKeepTaskLog, b.m_bKeepTaskLog, true);
  f(flags[cfKeepTimingFile], a.m_bKeepTimingFile, b.m_bKeepTimingFile, true);
  f(flags[cfKeepDDLScript], a.m_bKeepDDLScript, b.m_bKeepDDLScript, true);
  f(flags[cfKeepTYLDScript], a.m_bKeepTYLDScript, b.m_bKeepTYLDScript, true);
  f(flags[cfKeepSQLScript], a.m_bKeepSQLScript, b.m_bKeepSQLScript, true);
  f(flags[cfKeepBadLog], a.m_bKeepBadLog, b.m_bKeepBadLog, true);
}

}  // namespace

// Resets only the flags; the field values stay as they are.
bool CCORVLOADSettingsSet::Init() {
  for (CMultiEditFlag& f : m_Flags) {
    f.m_bSame = true;
    f.m_bChanged = false;
  }
  return true;
}

// Begins a new merge with the first record and drops earlier flags. The remaining records go
// through Add, because a second Set would discard the first.
bool CCORVLOADSettingsSet::Set(const CCORVLOADSettings& settings) {
  CCORVLOADSettings::operator=(settings);
  return Init();
}

bool CCORVLOADSettingsSet::Add(const CCORVLOADSettings& settings) {
  // The literals in the list may not have the field's exact type, while AddField deduces one T
  // from three arguments. The cast makes them agree.
  ForEachField(*this, settings, m_Flags, [](CMultiEditFlag& flag, auto& mine, const auto& theirs, const auto& neutral) {
    using T = std::remove_reference_t<decltype(mine)>;
    AddField(flag, mine, theirs, static_cast<T>(neutral));
  });
  return true;
}

bool CCORVLOADSettingsSet::SetTo(CCORVLOADSettings& settings) const {
  ForEachField(*this, settings, m_Flags, [](const CMultiEditFlag& flag, const auto& mine, auto& target, const auto&) {
    CopyChanged(flag, mine, target);
  });
  return true;
}

// A differing field counts as settled once it is marked as changed, since SetTo will then give
// every record the same value.
bool CCORVLOADSettingsSet::IsMultipleSettings() const {
  for (const CMultiEditFlag& f : m_Flags) {
    if (!f.m_bSame && !f.m_bChanged) return true;
  }
  return false;
}

// ------------------------------------------------------------ the default

CCORVLOADSettingsDefault::CCORVLOADSettingsDefault(const char* addOptionsDefault) {
  // The base constructor has already set defaults with a null text pointer. Storing the pointer
  // first and setting defaults again is what brings the given text into the additional options.
  AddOptions_SetDefaultValue(addOptionsDefault);
  CCORVLOADSettingsDefault::SetDefault();
}

bool CCORVLOADSettingsDefault::SetDefault() {
  m_strReserved.Empty();
  return CCORVLOADSettings::SetDefault();
}

// The reserved text follows the complete base record, so base fields can be read without knowing
// about it.
void CCORVLOADSettingsDefault::Serialize(CArchive& ar) {
  CCORVLOADSettings::Serialize(ar);
  CIOStorage io(ar);
  io(m_strReserved, CString());
}

// For load, load, save, save the counter goes 1, 2, 1, 0: the first call reads the registry and
// the last one writes it, while the inner pair only counts.
bool CCORVLOADSettingsDefault::IO(IOCommand command) {
  const bool load = command == ioLoad;
  // Only the outermost load and the matching save reach the registry.
  if (load && m_nNesting > 0) {
    ++m_nNesting;
    return true;
  }
  if (!load) {
    if (m_nNesting == 0) return true;
    if (m_nNesting > 1) {
      --m_nNesting;
      return true;
    }
  }
  CRegItem key(HKEY_CURRENT_USER, m_strRegistryPath);
  if (!key.CreateKey(static_cast<const char*>(nullptr))) {
    ST_INTERNAL_ERROR(kCORVLOADSettingsUnit);
    return false;
  }
  if (!key.AddFolder(kSubKey)) {
    key.CloseKey();
    ST_INTERNAL_ERROR(kCORVLOADSettingsUnit);
    return false;
  }
  IO_Registry(key, load);
  key.BackFolder(1);
  key.CloseKey();
  // Reached only by a load at 0 or a save at 1, so a plain assignment is enough. It comes after
  // the key has been opened, which keeps a failed attempt from moving the counter.
  m_nNesting = load ? 1 : 0;
  return true;
}

// ------------------------------------------------------------ command line

namespace {

CString Number(int32_t n) {
  CString s;
  s.Format("%i", n);
  return s;
}


CString TrimmedAddOptions(const CCORVLOADSettings& s) {
  CString text = s.m_strAddOptions;
  text.Trim();
  return text;
}

// The options in order, each with its number as the next element.
std::vector<CString> OptionArguments(const CCORVLOADSettings& s) {
  // The default record gives -b -u -g: exclusive and marking are on, warnings are on and so add no
  // -w, and the rest is off. Row limits, the null string and the append mode produce no option
  // here.
  std::vector<CString> a{"-b"};
  if (s.m_bExclusive) a.push_back("-u");
  if (s.m_bInputBuffer) {
    a.push_back("-f");
    a.push_back(Number(s.m_nInputBufferSize));
  }
  if (!s.m_bWarnings) a.push_back("-w");
  if (s.m_bMarkBadPosition) a.push_back("-g");
  // The stored mode is one higher than the loader's number because 0 means no option: 1 gives "-o
  // 0" and 2 gives "-o 1". The unprintable mode below is shifted the same way.
  if (s.m_nCaseConvert != 0) {
    a.push_back("-o");
    a.push_back(s.m_nCaseConvert == 1 ? "0" : "1");
  }
  if (s.m_nUnprintable != 0) {
    a.push_back("-z");
    a.push_back(s.m_nUnprintable == 1 ? "0" : "1");
  }
  if (s.m_bStripLeadingSpaces) a.push_back("-l");
  if (s.m_bParallelLoader) {
    a.push_back("-k");
    a.push_back(Number(s.m_nThreadCount));
  }
  return a;
}

}  // namespace

CString CCORVLOADOptions::GetOptionsLine(const CCORVLOADSettings* settings) {
  if (settings == nullptr) return CString("-b");
  CString line;
  for (const CString& a : OptionArguments(*settings)) {
    if (!line.IsEmpty()) line += ' ';
    line += a;
  }
  const CString extra = TrimmedAddOptions(*settings);
  if (!extra.IsEmpty()) {
    line += ' ';
    line += extra;
  }
  return line;
}

bool CCORVLOADOptions::Init(const CCORVLOADSettings* settings, const CFileManager* files,
                            const CDBConnectInfo* connection) {
  m_bConnection = connection != nullptr;
  if (connection != nullptr) {
    m_strConnection = connection->GetConnectionName();
    m_strDatabase = connection->GetDBName();
    m_strUser = connection->GetUserName();
    m_strPassword = connection->GetPassword();
  } else {
    m_strConnection = m_strDatabase = m_strUser = m_strPassword = "DUMMY";
  }
  // Text and arguments come from the same settings through OptionArguments, so the shown line and
  // the started process agree on options.
  m_strOptionsLine = GetOptionsLine(settings);
  // Init may be called again on the same object; without clearing, options and file names from the
  // previous call would remain.
  m_OptionArguments.clear();
  if (settings != nullptr) {
    m_OptionArguments = OptionArguments(*settings);
    SplitAtBlanks(TrimmedAddOptions(*settings), &m_OptionArguments);
  } else {
    m_OptionArguments.push_back("-b");
  }
  m_strLogFile.Empty();
  m_strTimingFile.Empty();
  m_arrBadFiles.RemoveAll();
  if (files != nullptr) {
    m_strLogFile = files->GetLogFileName();
    m_arrBadFiles.Copy(files->GetBadFileNames());
    if (settings != nullptr && settings->m_bTimingFile) m_strTimingFile = files->GetTimingFileName();
  }
  return true;
}

CString CCORVLOADOptions::aGetStringOfCORVLOADOptions(bool showPassword) const {
  CString line = m_strOptionsLine;
  if (!m_strLogFile.IsEmpty()) line += CString(" -e \"") + m_strLogFile + "\"";
  if (!m_strTimingFile.IsEmpty()) line += CString(" -t \"") + m_strTimingFile + "\"";
  line += CString(" ") + m_strConnection + " " + m_strDatabase + " " + m_strUser;
  // An empty password drops the slash too, in both forms. The mask has a fixed length and so
  // doesn't reveal how long the password is.
  if (!m_strPassword.IsEmpty()) line += CString("/") + (showPassword ? m_strPassword : CString("*****"));
  return line;
}

bool CCORVLOADOptions::GetArgumentVector(std::vector<CString>* argv) const {
  // Without a connection the texts hold the placeholder login: such a line
  // is for previews, never for a process.
  if (!m_bConnection || argv == nullptr) return false;
  // Appends behind whatever the caller already put in, such as a program name.
  argv->insert(argv->end(), m_OptionArguments.begin(), m_OptionArguments.end());
  if (!m_strLogFile.IsEmpty()) {
    argv->push_back("-e");
    argv->push_back(m_strLogFile);
  }
  if (!m_strTimingFile.IsEmpty()) {
    argv->push_back("-t");
    argv->push_back(m_strTimingFile);
  }
  argv->push_back(m_strConnection);
  argv->push_back(m_strDatabase);
  argv->push_back(m_strPassword.IsEmpty() ? m_strUser : m_strUser + "/" + m_strPassword);
  return true;
}

// 5 and 6 are the loader's errors (a script it could not run, a fatal
// status, an interrupt): counted as a success, a failed load would show as
// complete.
bool ProcessCORVLOADExitCode(uint32_t exitCode) { return exitCode == 0 || exitCode == 3 || exitCode == 4; }
