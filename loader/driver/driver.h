// The loader program corvload: the one loader object of a run, its command
// line, the message table and the run sequence of main. Later units (script
// settings, input, the operations) add to CDataLoader; every driver reports
// through the message table and CDataLoader::SetStatus.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "client/library/clisupport.h"
#include "loader/columnload/dclrecords.h"

namespace loader {

// ------------------------------------------------------------ operations
enum : int32_t {
  A_IMPORT = 9,
  A_EXPORT = 10,
  A_EXECSQL = 11,
  A_ODBCIMPORT = 12,
  A_KVFIMPORT = 20,
  A_KVFEXPORT = 21,
};

// ------------------------------------------------------------- messages
// A status code is an index of the message table (0 to 126); 0 is success.
constexpr int32_t kMessageCount = 127;
const char* MessageText(int32_t code);  // "" for codes without text or out of range
bool IsWarningClass(int32_t code);
int32_t ExitCodeForStatus(int32_t status);  // 0, 3, 4, 5 or 6
// Lower is more severe (the table's ranks times 1000). Codes the table leaves
// out: those of exit code 5 or 6 rank after the listed errors and before every
// warning, the others after 101; so a failed row is never outranked by a width
// warning. Negative codes rank as themselves (most severe).
int32_t SeverityRank(int32_t code);

// One argument of a message. Every integer is carried at 64 bits and handed
// to the conversion at the width it names, so "%lu" and "%u" both get what
// they expect whatever the caller's type.
struct MsgArg {
  enum Kind : uint8_t { kInt, kUInt, kDouble, kText } kind;
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char* s;
  };
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  MsgArg(T v) : kind(kInt), i(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  MsgArg(T v) : kind(kUInt), u(v) {}
  MsgArg(double v) : kind(kDouble), d(v) {}
  MsgArg(const char* v) : kind(kText), s(v ? v : "") {}
  MsgArg(char* v) : MsgArg(static_cast<const char*>(v)) {}
  MsgArg(const std::string& v) : MsgArg(v.c_str()) {}
};
// Formats a printf text with the arguments (missing ones are 0 or ""); the
// result is cut to the buffer. Returns the length written.
size_t FormatMessageText(char* out, size_t size, const char* format, const MsgArg* args,
                         size_t count);

// The free printers for callers that hold no loader: message code onto
// standard error and, with the log flag, into the log file. Returns code.
int32_t PrintMessageToV(FILE* log, bool warningsOn, bool logIt, int32_t code, const MsgArg* args,
                        size_t count);
template <class... A>
int32_t PrintMessageTo(FILE* log, bool warningsOn, bool logIt, int32_t code, A... a) {
  MsgArg args[] = {MsgArg(0), MsgArg(a)...};
  return PrintMessageToV(log, warningsOn, logIt, code, args + 1, sizeof...(a));
}
// A client-library result: below 0 "SQLSTATE text" (61), the text (102) or
// "Unspecified API error" (102); 0 or more: the text unless the SQLSTATE is
// missing, "", "00000" or "02000"; a statement text first. Returns rc.
int32_t PrintApiError(FILE* log, int32_t rc, const char* sqlstate, const char* text,
                      const char* statement);
FILE* GetLoaderLogFile();  // the open error log or null

// ------------------------------------------------ client callbacks
// 0 bytes allocate 1. A failure while the abort switch is on prints
// "Memory allocation failed on %u bytes." and ends the process with 9; while
// it is off the answer is null.
void* LoaderMalloc(size_t size);
bool SetAbortOnNoMemory(bool on);  // the previous setting; on at start
void ReportNoMemory(size_t size);  // what LoaderMalloc does on a failure
[[noreturn]] void LoaderFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
struct ClientCallbacks {
  void* (*alloc)(size_t);
  void (*release)(void*);
  void (*fatal)(const char*, ...);
};
void SetClientCallbacks();
ClientCallbacks GetClientCallbacks();  // all null until SetClientCallbacks

// ------------------------------------------------------------ the loader
constexpr size_t kLoginTextSize = 129;  // 128 characters
constexpr int32_t kRunInterrupt = 0x1;  // bit of m_RunFlags
constexpr int32_t kRunPreview = 0x4;    // bit of m_RunFlags while the preview reads

class CSyntBlock;

// ------------------------------------------------------------ named pipes
// A script's "\\.\pipe\name" is the FIFO "name" in the folder of the setting
// PIPE_DIR of section CORVLOAD (default: the current folder).
struct PipeHandle {
  int fd = -1;
  int pushback = -1;     // a byte taken while probing for the writer
  bool created = false;  // made by the loader: removed when closed
  std::string path;
  std::atomic<int32_t>* runFlags = nullptr;  // a read waiting for data ends at an interrupt
};
enum PipeSide : int { kPipeRead = 0, kPipeWrite = 1 };
std::string PipePath(const char* pipeName);
// Makes the FIFO (mode 0600; an existing FIFO is used, any other file
// refused) and waits up to 90 s for the other side: 0, 35, 38 or 24.
int32_t CreatePipeAndWait(PipeHandle* handle, const char* pipeName, std::atomic<int32_t>* runFlags,
                          PipeSide side = kPipeRead);
// Opens the FIFO the other side made, waiting up to 90 s for it and, when
// reading, for its writer: 0 or 36.
int32_t ConnectToPipe(PipeHandle* handle, const char* pipeName, std::atomic<int32_t>* runFlags,
                      PipeSide side = kPipeRead);
// n bytes, fewer at the end of the input, or -1. Out of resources ends the
// process with 9.
int64_t ReadPipe(PipeHandle* handle, void* buffer, int64_t n);
// The bytes written; a reader gone (EPIPE) ends the write early.
int64_t WritePipe(PipeHandle* handle, const void* buffer, int64_t n);
// 1 when the reader took every byte, 0 when it is gone.
int32_t WaitPipeDrained(PipeHandle* handle);
// Closes the end; a FIFO the loader made is removed.
void ClosePipe(PipeHandle* handle);

// ------------------------------------------------------------ input
// One input file of the script with its counters.
struct InputFile {
  std::string name;
  int64_t nRejected = 0;  // written to the reject file
  int64_t nFirstRow = 1;
  int64_t nLastRow = 0;
  int64_t nSkipIf = 0;
  int64_t nPicture = 0;
  int64_t nEmpty = 0;
  int32_t nReject = -1;  // index of its reject file
};
// A reject file; inputs whose reject names are equal share one.
struct RejectFile {
  std::string name;
  FILE* file = nullptr;
  bool written = false;
};
// What the statistics print of one file.
struct FileStatistics {
  int64_t read, loaded, notLoaded, empty, skipIf, picture;
};
// The per-file arithmetic: the SKIP count used up file by file; with more
// than one reading thread the rows loaded capped by the run's.
std::vector<FileStatistics> ComputeFileStatistics(const std::vector<InputFile>& files, int64_t skip,
                                                  int64_t runLoaded, bool severalThreads);
// Waits for Y or N (case ignored) on fd: a terminal in raw mode without
// echo, else one byte at a time; prints a line end. End of input is 'N'
// (and sets *ended when given).
char AskYesNo(int fd = 0, bool* ended = nullptr);
// Waits for one key (as AskYesNo).
void WaitForKey(int fd = 0);

// The row reading the preview calls (built by the reader unit); null while
// there is none, and the preview is left out.
class PreviewRows {
 public:
  virtual ~PreviewRows() = default;
  virtual int32_t PrepareRowReading() = 0;
  // 0 with a row or with *endOfInput set, or a reading status.
  virtual int32_t ReadAcceptedRow(bool* endOfInput) = 0;
  virtual int32_t CurrentInput() = 0;  // index of the input the last row came from
  virtual int32_t FieldCount() = 0;
  virtual const char* FieldName(int32_t i) = 0;
  virtual const char* FieldText(int32_t i, int32_t* length) = 0;
  virtual void DisableRowFilters() = 0;
  virtual void EnableRowFilters() = 0;
  virtual void SaveFieldState() = 0;
  virtual void RestoreFieldState() = 0;
  // Empties the row buffer and sets the input back to its start.
  virtual void Rewind() = 0;
};

// The open target session of a three-phase load (the column load engine's).
struct SessionResult {
  int32_t rc = 0;
  std::string sqlstate, text;
};
class TargetSession {
 public:
  virtual ~TargetSession() = default;
  virtual SessionResult Commit() = 0;
  virtual SessionResult Rollback() = 0;
  virtual bool AsksRollback() = 0;
  virtual void End() = 0;
};
// A DCL session of the column load engine as the target session: Commit
// and Rollback are DCL_Commit and DCL_Rollback with the session's state and
// error text; it asks for a rollback while it is open; End is DCL_End of an
// open session. The record stays the caller's.
class DclTargetSession : public TargetSession {
 public:
  explicit DclTargetSession(SESSION_PARAMS* session) : session_(session) {}
  SessionResult Commit() override;
  SessionResult Rollback() override;
  bool AsksRollback() override;
  void End() override;

 private:
  SESSION_PARAMS* session_;
};

// A load-session block's connection texts (the column load engine's block
// takes them when it gains its fields).
struct SessionTexts {
  char connection[kLoginTextSize] = {};
  char database[kLoginTextSize] = {};
  char user[kLoginTextSize] = {};
  char password[kLoginTextSize] = {};
};

// One field of the EXPORT record: its name, its width (0 when not given)
// and the selected column it is bound to (-1 none).
struct ExportField {
  std::string name;
  int32_t width = 0;
  int32_t column = -1;
};
// The table a row-reading operation writes, with the script's columns, each
// bound to the record field of its name (-1 none).
struct TableColumn {
  std::string name;
  int32_t field = -1;
};
struct TableEntry {
  std::string name;
  std::vector<TableColumn> columns;
};
struct LoaderSession;  // the loader's server session (units.h)
struct PartitionState;  // the partitioned load (satellite.h)

class CDataLoader {
 public:
  CDataLoader();
  ~CDataLoader();
  CDataLoader(const CDataLoader&) = delete;
  CDataLoader& operator=(const CDataLoader&) = delete;

  // The command line (program path first). 0, or the status that stopped
  // the parse (25: print the usage text). The user word is zeroed in argv.
  int32_t ArgParse(int argc, char** argv);
  static void Usage();
  // Records code as the last status and, when it ranks more severe, as the
  // worst; returns the worst status.
  int32_t SetStatus(int32_t code);

  template <class... A>
  int32_t PrintMessage(bool logIt, int32_t code, A... a) {
    MsgArg args[] = {MsgArg(0), MsgArg(a)...};
    return PrintV(stderr, logIt, code, args + 1, sizeof...(a));
  }
  template <class... A>
  int32_t PrintMessageOut(bool logIt, int32_t code, A... a) {
    MsgArg args[] = {MsgArg(0), MsgArg(a)...};
    return PrintV(stdout, logIt, code, args + 1, sizeof...(a));
  }
  int32_t PrintApiError(int32_t rc, const char* sqlstate, const char* text, const char* statement);
  void OpenErrorLog();
  void PrintBanner();
  void CloseLogs();

  // The run sequence of main, step by step; each returns a status.
  static int32_t StartRun(int64_t* startMs);  // 1, 2: -1 when the file limit stays low
  int32_t RegisterCtrlHandler();      // 4
  void OpenTraceLog();                // 6
  void TraceArguments(int argc, char** argv);  // 7
  int32_t CheckTempSettings();        // 9
  void PrintTempSettings();           // 10
  int32_t LoadAndParseScript();       // 12, 13
  int32_t SetupPartitioning();        // 14
  int32_t CheckKvfTarget();           // 16
  void CheckReadingThreads();         // 17
  int32_t PrepareSession();           // 18
  int32_t RunKvfOperation(bool* done);  // 19
  int32_t PrepareRows();              // 20
  int32_t RunOperation();             // 21
  void CloseInputStep(int32_t status);  // 22
  int32_t FinalReport(int32_t status);  // 23, 24
  void PrintElapsed();                // 26
  void EndRun();                      // 27

  // Operation; atomic: the control handler reads them on its own thread.
  std::atomic<int32_t> m_op_code{0};
  std::atomic<int32_t> m_nFuncCode{0};
  int32_t m_bPartEnabled = 0;
  std::string m_desc_name;
  std::string m_target_filename;
  std::string m_ddl_filename;
  // Connection
  std::string m_ConnectionName;
  std::string m_DatabaseName;
  char m_UserName[kLoginTextSize] = {};
  char m_Password[kLoginTextSize] = {};
  std::vector<std::string> m_OptionWords;  // program path, options, "" last
  // Counters
  int64_t m_nSkipRows = 0;
  int64_t m_nProcessRows = -1;  // -1 unset
  int64_t m_nIgnoreBytes = 0;
  int64_t m_nMaxErrors = -1;
  int64_t m_nErrorIncrement = -1;
  bool m_bMaxErrorsGiven = false;  // -m and -v on the command line
  bool m_bErrorIncrementGiven = false;
  int64_t m_nRowsRead = 0;
  int64_t m_nRowsLoaded = 0;
  // Switches
  bool m_bBatch = false;
  bool m_bCommit = false;
  bool m_bOverwriteLog = false;
  bool m_bWarningsOn = true;
  bool m_bSatellite = false;
  std::string m_SatelliteStream;
  // Satellite: the stream's secret, the third line of its login file.
  uint8_t m_SatelliteSecret[32] = {};
  bool m_bSatelliteSecret = false;
  bool m_bCaaTAllowed = true;
  int64_t m_nForceIndexRows = 200000000;
  int32_t m_nUnprintable = 3;
  int32_t m_nCaseConversion = 0;
  bool m_bTrimLeading = false;
  bool m_bCaseSensitive = false;
  bool m_bMarkBadData = false;
  bool m_bPrintSettings = true;
  int32_t m_nReconnectAttempts = -1;
  bool m_bDisconnectUsers = false;
  bool m_bWaitUsers = false;
  std::string m_NullText;
  bool m_bNullText = false;
  int64_t m_nBufferSize = 0;  // bytes; 0 unset
  int64_t m_nReadSize = 0;
  std::string m_ErrorLogName;
  std::string m_TimingFileName;
  // Temporary-file settings (read by the settings unit)
  std::string m_TempDrive;
  int32_t m_nTempPage = 0;
  int64_t m_nTempCache = 0;
  int64_t m_nTempAsyncCache = 0;
  // Threads
  int32_t m_nReadThreads = 1;
  bool m_bThreadPerFile = false;
  int32_t m_nLoadThreads = 0;
  // Character classes handed to the script language
  uint8_t m_CharClass[256] = {};
  // Interrupt: set by the control handler, polled by the drivers.
  std::atomic<int32_t> m_RunFlags{0};
  std::atomic<int32_t> m_BreakFlag{0};
  std::atomic<std::atomic<int32_t>*> m_pDCFBreak{nullptr};
  // Status
  int32_t m_nLastStatus = 0;
  int32_t m_nWorstStatus = 0;
  // A status already printed where it arose (placeholders), not printed again.
  int32_t m_nReportedStatus = 0;
  // Files
  FILE* m_pErrorLog = nullptr;
  FILE* m_pTimingFile = nullptr;
  std::string m_CurrentInput;
  bool m_bInputStdin = false;
  bool m_bInputPipe = false;
  char* m_pInputBuffer = nullptr;
  // Start of the run (milliseconds of the monotonic clock).
  int64_t m_StartMs = 0;

  // The control script: expanded text, parse position, the parsed script.
  std::string m_ScriptText;
  int64_t m_nParsePos = 0;
  std::unique_ptr<CSyntBlock> m_pScript;
  std::string m_TableName;
  int32_t m_nScriptColumns = 0;
  int32_t m_nRecordLength = 0;  // fixed-length records; 0 none
  // Input
  std::vector<InputFile> m_Inputs;
  int32_t m_nCurrentFile = -1;
  int m_hInput = -1;  // descriptor of a file or of standard input
  PipeHandle m_Pipe;  // the input's, or EXPORT's output: drained before it closes
  std::vector<RejectFile> m_RejectFiles;
  std::vector<int64_t> m_ColumnCounters;
  int64_t m_nRowsOutput = 0;
  int64_t m_nSkipIfTotal = 0, m_nPictureTotal = 0;
  int m_nKeyFd = 0;  // where the questions read their key
  PreviewRows* m_pPreviewRows = nullptr;
  std::unique_ptr<PreviewRows> m_pReader;  // the single-threaded reader, once made
  bool m_bEndOfInput = false;
  int64_t m_nRowsSkipped = 0;
  int64_t m_nErrors = 0;
  // The parsed script's record for EXPORT, the tables of the others.
  std::vector<ExportField> m_ExportFields;
  std::vector<uint32_t> m_ExportProgram;  // ends with 255
  std::vector<TableEntry> m_Tables;
  std::string m_NullIndicator;  // decoded -n, else the script's NULL
  bool m_bNullIndicator = false;
  bool m_bCsv = false;
  // The server session of the run and EXPORT's output.
  std::unique_ptr<LoaderSession> m_pSession;
  int m_hOutput = -1;
  TargetSession* m_pTargetSession = nullptr;
  // Load sessions: [0] source, [1] target; m_nSessionBlock is the run's.
  SessionTexts m_Sessions[2];
  int32_t m_nSessionBlock = 1;
  int32_t m_nLoadMode = -1;  // -1 unset
  int32_t m_nNoTarget = 0;
  int32_t m_nSessionTrace = 0;
  CliDatePicture m_DatePicture{};  // the session's, used by the wire conversions
  CliTimePicture m_TimePicture{};
  // Key of KVF files
  uint8_t m_Key[32] = {};
  bool m_bScriptKey = false;
  int32_t m_nKeySize = -1;   // -1 unset
  int32_t m_nKeyLevel = -1;  // -1 unset
  // The partitioned load (m_bPartEnabled), or null.
  std::unique_ptr<PartitionState> m_pPart;

 private:
  int32_t PrintV(FILE* out, bool logIt, int32_t code, const MsgArg* args, size_t count);
  std::string m_PendingLog;  // log-flag lines printed before the error log opened
  bool m_bLogOpened = false;
};

extern CDataLoader* pGLoader;

// The control handler (registered with the loader as context).
void TyldCtrlCHandler(int event, void* context);

// The program: the whole run, returns the exit code.
int LoaderMain(int argc, char** argv);

}  // namespace loader
