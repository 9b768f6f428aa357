// The loader-script emulator: a loader script read over its data file row
// by row through the script driver, without the loader, with each row's
// values, its state and the driver's messages; and the checks of a single
// script expression and of a whole script.
//
// The driver and the script checks are reached through one table per
// process (TYLD_SetDriverCalls; tests put doubles there): the driver's five
// functions of loader/script/script.h, and the checks CheckExpr and
// CheckScript. One emulation at a time: the driver refuses a second start
// before sdDone. Used on one thread.
#pragma once

#include "loader/script/script.h"
#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"

using loader::SD_COLUMN;
using loader::SD_PARAMS;

struct TYLDDriverCalls {
  int (*sdInit)(const char* scriptPath, const SD_PARAMS* params) = nullptr;
  SD_COLUMN* (*sdGetColumns)(int32_t* count) = nullptr;
  int (*sdGetRow)() = nullptr;
  int (*sdGetScriptError)(char* buffer) = nullptr;  // 16,384 bytes
  void (*sdDone)() = nullptr;
  // Non-zero when valid; else the error's position and length.
  int (*CheckExpr)(const char* expression, int* position, int* length) = nullptr;
  // Non-zero when the file holds an import script; else the error's text
  // in the buffer of the given size.
  int (*CheckScript)(const char* path, const char* nullMarker, int caseSensitive, char* buffer,
                     int bufferSize) = nullptr;
};
// The table is copied; null restores the library's own (the loader's script
// driver, the script-check library's checks), which the table holds at
// start. A call the table lacks gives the internal-error report and a
// failure.
void TYLD_SetDriverCalls(const TYLDDriverCalls* calls);
const TYLDDriverCalls& TYLD_GetDriverCalls();

// What a preview reads with: the script and the driver's settings.
class CTYLDEmulatorSettingsI {
 public:
  CTYLDEmulatorSettingsI() = default;
  CTYLDEmulatorSettingsI(const CTYLDEmulatorSettingsI&) {}
  CTYLDEmulatorSettingsI& operator=(const CTYLDEmulatorSettingsI&) { return *this; }
  virtual bool GetScript(CString& script) = 0;
  virtual bool GetShownScript(CString& script) = 0;
  // True: the RECORD section's fields; false: the TABLE section's columns.
  virtual bool IsRecordSection() = 0;
  virtual bool IsCaseSensitive() { return false; }
  virtual bool IsTrimLead() { return false; }
  virtual int GetCaseConvert() { return 0; }
  virtual int GetBufferSize() { return 1048576; }
  virtual int GetODBCChunkSize() { return 1024; }
  virtual int GetProceedingRows() { return 2147483647; }
  virtual int GetSkipRows() { return 0; }
  virtual CString GetNULLStr() { return CString(); }

 protected:
  ~CTYLDEmulatorSettingsI() = default;
};

enum ECTYLDEColumnType : int { ctcCharacter = 0, ctcInteger = 1, ctcFloat = 2 };

class CTYLDEColumn {
 public:
  // Null or empty: an empty value; the single byte 127 (the driver's NULL)
  // becomes "<NULL>"; anything else is copied.
  bool SetStrData(const char* data, int length);

  CString m_strName;
  CStrItem m_Value;
  ECTYLDEColumnType m_Type = ctcCharacter;
  // Rows are built and shown, never stored.
  void Serialize(CArchive&) { AfxThrowNotSupportedException(); }
};

class CTYLDEColumnArray : public CSafeArray<CTYLDEColumn, const CTYLDEColumn&> {};

// 0 read; 1 reading cannot go on; 2 rejected, reading goes on.
enum ETYLDERowStatus : int { trsOK = 0, trsStop = 1, trsRejected = 2 };
// 0 a row; 1 end of data; 2 failure or stop.
enum ETYLDENextRow : int { tnrRow = 0, tnrEnd = 1, tnrFailure = 2 };

class CTYLDERow {
 public:
  CTYLDEColumnArray m_Columns;
  ETYLDERowStatus m_Status = trsOK;
  CString m_strError;
};

class CTYLDError {
 public:
  CTYLDError() = default;
  CTYLDError(const CTYLDError&) = default;
  CTYLDError& operator=(const CTYLDError&) = default;
  ~CTYLDError() = default;
  // The text alone when position and length are both -1, else message 44
  // with text, position and length.
  CString GetExplanation() const;

  int m_nPos = -1;
  int m_nLen = -1;
  CString m_strText;
};

class CTYLDEmulator {
 public:
  CTYLDEmulator() = default;
  CTYLDEmulator(const CTYLDEmulator&) = delete;
  CTYLDEmulator& operator=(const CTYLDEmulator&) = delete;

  // Not owned; null: internal-error report, false.
  bool SetData(CTYLDEmulatorSettingsI* settings);
  // Writes the script to a temporary file (0600, removed right after the
  // driver has read it), starts the driver and reads the column list. On
  // false the emulation is over (Done) and the error list says why.
  bool Init();
  // The next row into GetTYLDERow; the error list holds this call's
  // messages (message 46 at the normal end).
  ETYLDENextRow GetNextRow();
  bool Done();

  const CTYLDERow* GetTYLDERow() const { return &m_Row; }
  bool IsItPossibleToContinue() const { return m_bCanContinue; }
  CError& GetError() { return m_Error; }

  ETYLDERowStatus GetRowStatus(int code);
  bool GetTYLDScriptStatus(int code);
  ECTYLDEColumnType GetColumnType(const SD_COLUMN* column);
  CString GetErrorMsg(int code) const;
  bool ProcessingScriptResult(int code);
  bool ProcessingRowResult(int code);

 private:
  CString ErrorMsg(int code, bool reportUnexpected) const;
  void AddException(CString text);

  CTYLDEmulatorSettingsI* m_pSettings = nullptr;
  CTYLDERow m_Row;
  CError m_Error;
  bool m_bCanContinue = false;
};

// Checks one script expression: true when valid; else "Syntax error" with
// the checker's position and length.
bool TYLD_CheckExpression(const CString& expression, CTYLDError* error);
// Checks a whole script through a temporary file: true when it is a valid
// import script; else the checker's text (position and length stay -1).
bool TYLD_CheckScript(const CString& script, CTYLDError* error);
