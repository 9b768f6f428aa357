/*
 * Runs a loader script through the script driver and turns the driver's numeric codes into row
 * states and messages. Init writes the script to a temporary file, starts the driver and builds
 * the column list in m_Row; GetNextRow then refills that same m_Row for each row, and Done ends
 * the run. SetData must come before Init, and Init must succeed before rows are read.
 * m_bCanContinue links the steps: a stop code or Done clears it, and later row results are then
 * refused. The driver is reached through the process-wide table g_Calls, which the two check
 * functions at the end also use.
 */
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDEmulator.h"

#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tasks/scriptgram/scriptgram.h"
#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kTYLDEmulatorUnit[] = "TYLD/TYLDPreview/TYLDEmulator";
constexpr char kTempPrefix[] = "tyld";
// The driver delivers a NULL field as this single byte.
constexpr char kNullMarker[] = "\x7F";
constexpr int kDriverErrorSize = 16384;
constexpr int kCheckScriptSize = 10240;

// The script-check library's CheckScript into a buffer of the given size.
int CheckScriptInto(const char* path, const char* nullMarker, int caseSensitive, char* buffer, int bufferSize) {
  // CheckScript is given no buffer size, so it writes into a local buffer first; the caller gets a
  // terminated copy cut to bufferSize.
  std::vector<char> text(10240 + 1, 0);
  const int valid = CheckScript(path, nullMarker, caseSensitive, text.data());
  if (buffer != nullptr && bufferSize > 0) std::snprintf(buffer, static_cast<size_t>(bufferSize), "%s", text.data());
  return valid;
}

// The library's own: the loader's script driver and the script checks.
TYLDDriverCalls DefaultCalls() {
  TYLDDriverCalls calls;
  calls.sdInit = loader::sdInit;
  calls.sdGetColumns = loader::sdGetColumns;
  calls.sdGetRow = loader::sdGetRow;
  calls.sdGetScriptError = loader::sdGetScriptError;
  calls.sdDone = loader::sdDone;
  calls.CheckExpr = ::CheckExpr;
  calls.CheckScript = CheckScriptInto;
  return calls;
}

TYLDDriverCalls g_Calls = DefaultCalls();

void Report() { ST_INTERNAL_ERROR(kTYLDEmulatorUnit); }

// Takes over the exception: e is deleted here and must not be used afterwards.
CString ExceptionText(CException* e) {
  char text[1024] = {};
  e->GetErrorMessage(text, sizeof text);
  e->Delete();
  return CString(text);
}

// The temporary script file: removed when the holder goes unless Remove
// already did (and said whether it could).
class TempScript {
 public:
  TempScript() : m_strPath(MakeTempFileName(kTempPrefix)) {}
  ~TempScript() {
    if (!m_strPath.IsEmpty()) ::unlink(m_strPath);
  }
  // Two holders of one path would both unlink it, so copying is ruled out.
  TempScript(const TempScript&) = delete;
  TempScript& operator=(const TempScript&) = delete;
  const CString& Path() const { return m_strPath; }
  // The path is emptied even when unlink fails, so the destructor does not try a second time.
  bool Remove() {
    const bool ok = ::unlink(m_strPath) == 0;
    m_strPath.Empty();
    return ok;
  }

 private:
  CString m_strPath;
};

}  // namespace

void TYLD_SetDriverCalls(const TYLDDriverCalls* calls) { g_Calls = calls != nullptr ? *calls : DefaultCalls(); }

const TYLDDriverCalls& TYLD_GetDriverCalls() { return g_Calls; }

// ------------------------------------------------------------ rows

bool CTYLDEColumn::SetStrData(const char* data, int length) {
  if (data == nullptr || length <= 0) return m_Value.Reset();
  // The length test matters: byte 127 inside a longer value is ordinary data and is copied
  // unchanged.
  if (length == 1 && data[0] == kNullMarker[0]) return m_Value.Set(CString("<NULL>"));
  return m_Value.Set(reinterpret_cast<const BYTE*>(data), length);
}

CString CTYLDError::GetExplanation() const {
  if (m_nPos == -1 && m_nLen == -1) return m_strText;
  CString text;
  text.Format(GetTaskcoreMsg(44), m_strText.GetString(), m_nPos, m_nLen);
  return text;
}

// ------------------------------------------------------------ codes

bool CTYLDEmulator::GetTYLDScriptStatus(int code) {
  if (code == 0) return true;
  // What the driver's start answers for a script or its data: no fault of
  // ours. The rest is not expected from it.
  const bool expected = (code >= 100 && code <= 115) || code == 122;
  // For example, 122 is answered quietly while 116 raises the internal-error report; both return
  // false.
  if (!expected) Report();
  return false;
}

// Sorts a row code by what may follow: 109 (end of data) stops the run, while 112 rejects one row
// and reading goes on. A code outside both ranges, such as 122, is reported and treated as a stop.
ETYLDERowStatus CTYLDEmulator::GetRowStatus(int code) {
  if (code == 0) return trsOK;
  if (code >= 107 && code <= 110) return trsStop;
  if (code >= 111 && code <= 121) return trsRejected;
  Report();
  return trsStop;
}

// reportUnexpected affects codes 115 and 116 alone: the text is the same either way, but with
// false the report is left out.
CString CTYLDEmulator::ErrorMsg(int code, bool reportUnexpected) const {
  switch (code) {
    case 0: return CString();
    case 108: return GetTaskcoreMsg(45);
    case 109: return GetTaskcoreMsg(46);
    case 110: return GetTaskcoreMsg(47);
    case 111: return GetTaskcoreMsg(48);
    case 112: return GetTaskcoreMsg(49);
    case 113: return GetTaskcoreMsg(50);
    case 114: return GetTaskcoreMsg(51);
    case 115:
    case 116:
      if (reportUnexpected) Report();
      return CString("INTERNAL ERROR");
    case 117:
    case 119: return GetTaskcoreMsg(52);
    case 118: return GetTaskcoreMsg(53);
    case 120: return GetTaskcoreMsg(54);
    case 121: return GetTaskcoreMsg(55);
    default: return CString("Unknown error");
  }
}

CString CTYLDEmulator::GetErrorMsg(int code) const { return ErrorMsg(code, true); }

ECTYLDEColumnType CTYLDEmulator::GetColumnType(const SD_COLUMN* column) {
  if (column != nullptr) {
    switch (column->nType) {
      case 1: return ctcCharacter;
      case 2: return ctcInteger;
      case 3: return ctcFloat;
      default: break;
    }
  }
  // A null column or an unknown type number is reported and then handled as character data, so the
  // caller still gets a usable type.
  Report();
  return ctcCharacter;
}

bool CTYLDEmulator::ProcessingScriptResult(int code) {
  m_bCanContinue = GetTYLDScriptStatus(code);
  if (code == 0) return m_bCanContinue;
  // The driver's own text comes first, and ErrorMsg fills in when it is empty. Zeroing the last
  // byte keeps the string inside the buffer even if the driver fills it.
  std::vector<char> buffer(kDriverErrorSize, 0);
  if (g_Calls.sdGetScriptError != nullptr) g_Calls.sdGetScriptError(buffer.data());
  buffer.back() = 0;
  CString text(buffer.data());
  // 115 (IGNORE over several files) is the script's, not ours: no box.
  if (text.IsEmpty()) text = ErrorMsg(code, code != 115);
  m_Error.AddError(text, m_bCanContinue ? TEM_WARNING : TEM_ERROR);
  return m_bCanContinue;
}

// True means the caller may go on to the row, which includes a rejected one: 112 returns true and
// adds nothing to m_Error, since GetNextRow puts its text in the row. 109 returns false, adds
// message 46 and clears m_bCanContinue.
bool CTYLDEmulator::ProcessingRowResult(int code) {
  if (!m_bCanContinue) {
    Report();
    return false;
  }
  if (code == 0) return true;
  if (GetRowStatus(code) == trsStop) {
    m_bCanContinue = false;
    CString text = GetErrorMsg(code);
    if (text.IsEmpty()) text = GetTaskcoreMsg(43);
    m_Error.AddError(text, TEM_ERROR);
  }
  return m_bCanContinue;
}

// ------------------------------------------------------------ the emulation

bool CTYLDEmulator::SetData(CTYLDEmulatorSettingsI* settings) {
  if (settings == nullptr) {
    Report();
    return false;
  }
  // Init reads through this pointer, so the settings must still exist when it runs.
  m_pSettings = settings;
  return true;
}

void CTYLDEmulator::AddException(CString text) {
  CMessageBox::Show(text, MB_ICONERROR);
  m_Error.AddError(text, TEM_ERROR);
}

bool CTYLDEmulator::Init() {
  m_Error.ResetError();
  m_bCanContinue = true;
  // Working on a copy keeps the pointers checked here the same as those called below.
  const TYLDDriverCalls calls = g_Calls;
  if (m_pSettings == nullptr || calls.sdInit == nullptr || calls.sdGetColumns == nullptr) {
    Report();
    m_bCanContinue = false;
    return false;
  }
  // An early return before Remove still deletes the file, through the holder's destructor.
  TempScript file;
  if (file.Path().IsEmpty()) {
    Report();
    m_bCanContinue = false;
    return false;
  }
  CString script;
  // The driver has not been started yet, so failures up to this point clear m_bCanContinue without
  // calling Done.
  if (!m_pSettings->GetScript(script) || !StoreStringToTextFile(script, file.Path(), &m_Error)) {
    Report();
    m_bCanContinue = false;
    return false;
  }

  // Kept in a local because p holds a bare pointer into it, which must stay valid during sdInit.
  // An empty string is passed as a null pointer.
  const CString nullText = m_pSettings->GetNULLStr();
  SD_PARAMS p{};
  p.pszFieldSeparator = kNullMarker;
  p.pszNullIndicator = nullText.IsEmpty() ? nullptr : nullText.GetString();
  p.nCaseSensitive = m_pSettings->IsCaseSensitive() ? 1 : 0;
  p.pMessageFile = nullptr;
  p.nUnprintable = 0;
  p.nTrimLeading = m_pSettings->IsTrimLead() ? 1 : 0;
  p.nCaseConversion = m_pSettings->GetCaseConvert();
  p.nInteractiveLogin = 0;
  p.nReadBufferSize = m_pSettings->GetBufferSize();
  p.nIgnore = 0;
  p.nSkip = m_pSettings->GetSkipRows();
  p.nProcess = m_pSettings->GetProceedingRows();
  p.nOdbcBufferRows = m_pSettings->GetODBCChunkSize();
  // The flag is inverted here: 0 selects the RECORD section's fields, 1 the TABLE section's
  // columns.
  p.nColumnMode = m_pSettings->IsRecordSection() ? 0 : 1;

  // Tells a real result of 0 from a call that threw: after an exception code is still 0 and would
  // pass for success.
  bool returned = false;
  int code = 0;
  try {
    code = calls.sdInit(file.Path(), &p);
    returned = true;
  } catch (CException* e) {
    AddException(ExceptionText(e));
  } catch (...) {
    CString text = GetTaskcoreMsg(41);
    text.AppendFormat("sdInit(%s)", file.Path().GetString());
    AddException(text);
  }
  // The script may hold the login of its lookups: it goes at once.
  if (!file.Remove()) {
    // A script file that cannot be deleted ends the emulation, even when the driver has started
    // properly.
    Report();
    Done();
    return false;
  }
  if (returned && ProcessingScriptResult(code)) {
    // Drops the columns of an earlier Init; the number added below is what GetNextRow later
    // compares with the driver's count.
    m_Row.m_Columns.RemoveAll();
    int32_t count = 0;
    const SD_COLUMN* columns = calls.sdGetColumns(&count);
    if (columns == nullptr || count < 0) {
      Report();
      Done();
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      CTYLDEColumn c;
      c.m_strName = columns[i].pszName;
      c.m_Type = GetColumnType(&columns[i]);
      m_Row.m_Columns.Add(c);
    }
    return true;
  }
  // Reached after an exception or a non-zero code; the message is already in m_Error.
  Done();
  return false;
}

ETYLDENextRow CTYLDEmulator::GetNextRow() {
  m_Error.ResetError();
  const TYLDDriverCalls calls = g_Calls;
  if (calls.sdGetRow == nullptr || calls.sdGetColumns == nullptr) {
    Report();
    return tnrFailure;
  }
  int code = 0;
  try {
    code = calls.sdGetRow();
  } catch (CException* e) {
    AddException(ExceptionText(e));
    return tnrFailure;
  } catch (...) {
    AddException(GetTaskcoreMsg(41) + "sdGetRow");
    return tnrFailure;
  }
  // The end of data arrives as stop code 109, so it is separated here from real failures.
  if (!ProcessingRowResult(code)) return code == 109 ? tnrEnd : tnrFailure;
  m_Row.m_Status = GetRowStatus(code);
  m_Row.m_strError = GetErrorMsg(code);
  int32_t count = 0;
  const SD_COLUMN* columns = calls.sdGetColumns(&count);
  // Values are stored by index into the columns built by Init, so a different count would pair
  // them with the wrong names or run past the array.
  if (columns == nullptr || count < 0 || count != m_Row.m_Columns.GetSize()) {
    Report();
    return tnrFailure;
  }
  for (int32_t i = 0; i < count; ++i) {
    CTYLDEColumn& c = m_Row.m_Columns[i];
    // m_Row is reused from row to row; without the reset a rejected row would show the values of
    // the one before it.
    if (m_Row.m_Status != trsOK) c.m_Value.Reset();
    else c.SetStrData(columns[i].pData, columns[i].nLength);
  }
  return tnrRow;
}

bool CTYLDEmulator::Done() {
  if (g_Calls.sdDone != nullptr) g_Calls.sdDone();
  m_bCanContinue = false;
  return true;
}

// ------------------------------------------------------------ checks

bool TYLD_CheckExpression(const CString& expression, CTYLDError* error) {
  if (error == nullptr || g_Calls.CheckExpr == nullptr) {
    Report();
    return false;
  }
  // Non-zero means valid here, the reverse of the driver's codes, where 0 is success.
  if (g_Calls.CheckExpr(expression, &error->m_nPos, &error->m_nLen) != 0) return true;
  error->m_strText = "Syntax error";
  return false;
}

bool TYLD_CheckScript(const CString& script, CTYLDError* error) {
  if (error == nullptr || g_Calls.CheckScript == nullptr) {
    Report();
    return false;
  }
  TempScript file;
  if (file.Path().IsEmpty()) {
    Report();
    return false;
  }
  CError writeError;
  if (!StoreStringToTextFile(script, file.Path(), &writeError)) {
    TErrorMsg kind;
    error->m_strText = writeError.GetErrorStr(&kind);
    Report();
    return false;
  }
  // One byte more than the size passed on, so index 10240 is free for the terminator set after the
  // call.
  std::vector<char> buffer(kCheckScriptSize + 1, 0);
  int valid = 0;
  try {
    valid = g_Calls.CheckScript(file.Path(), kNullMarker, 0, buffer.data(), kCheckScriptSize);
    buffer[kCheckScriptSize] = 0;
    error->m_strText = buffer.data();
  } catch (CException* e) {
    error->m_strText = ExceptionText(e);
    CMessageBox::Show(error->m_strText, MB_ICONERROR);
    valid = 0;
  } catch (...) {
    error->m_strText = GetTaskcoreMsg(42);
    error->m_strText.AppendFormat("CheckScript('%s')", file.Path().GetString());
    CMessageBox::Show(error->m_strText, MB_ICONERROR);
    valid = 0;
  }
  // The result is ignored, unlike in Init: a file left behind does not change the verdict on the
  // script.
  file.Remove();
  return valid != 0;
}
