// The interactive SQL console corvisql: its settings, the table of sessions,
// the statement reader, the single output path, statement execution and the
// command loop. The program's main only calls IsqlMain; tests and benchmarks
// link this core.
#pragma once

#include <cstdint>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/engapi.h"

constexpr int32_t kIsqlSessions = 10;
constexpr int32_t kIsqlCursors = 16;
constexpr int32_t kIsqlModeSess = 0;
constexpr int32_t kIsqlModeSql = 1;

// ConsoleWrite kinds.
constexpr int32_t kWritePlain = 0;
constexpr int32_t kWriteError = 1;
constexpr int32_t kWriteUsage = 2;
constexpr int32_t kWriteEcho = 3;
constexpr int32_t kWriteRecordOnly = 4;
constexpr int32_t kWriteErrorState = 5;
constexpr int32_t kWriteRows = 6;

// How an export writes its values (the current export, and a copy in each
// cursor), and where to.
constexpr int32_t kExportEscape = 0;
constexpr int32_t kExportCsv = 1;
struct ExportSettings {
  int32_t mode;  // kExportEscape or kExportCsv
  unsigned char c1, c2, c3, c4;  // 0: none
  int32_t descriptor;            // |n, -1 none
  int32_t fileFd;                // a file the console opened, -1 none
  bool fileExisted;
  bool pipe;
  char path[260];  // the file's path or the pipe's name
};

struct ConsoleCursor {
  char name[129];  // empty: free
  uint32_t queryId;
  int64_t nextRow;
  ExportSettings settings;
};

struct ConsoleSession {
  int32_t Duration;
  int32_t Isolation;
  int32_t ReadOnly;
  uint32_t Receipt;
  NETINFO netinfo;
  ConsoleCursor cursors[kIsqlCursors];
};

struct ConsoleSettings {
  int32_t mode = kIsqlModeSess;
  int32_t sessPrompt = 1;
  int32_t sqlPrompt = 1;
  int32_t current = 0;  // index 0-9
  int32_t exitStatus = 0;
  bool data = true, prompt = true, echo = true, titles = true, warnings = false, quiet = false;
  bool index = false, measure = false, output = false, maxlength = false, hex = false, writelob = false;
  int64_t maxrows = 0;
  int64_t startrow = 1;
  int32_t intervalRows = 100;
  bool intervalRepeat = true;
  std::string nullText, blobExtension, clobExtension;
  bool forceUtf8 = false;
  int32_t reportStatus = 0;  // -e0/-e1/-e2
  bool quitOnError = false;
  bool errorsToStderr = false;
  int32_t outFd = 1;  // standard output
  std::string recordingName = "inter.out";
  int32_t recordingFd = -1;  // opened at the first recorded write
  bool stdoutIsTerminal = false;
  bool timeNoted = false;
  int64_t lastTimeUs = 0;
};

// One input being read; a script run by .run has its own.
struct ConsoleInput {
  int32_t fd = 0;
  int32_t encoding = 0;  // 0 not yet decided
  int32_t resolvedEncoding = 0, resolvedAnsi = 0;  // as CliResolveEncoding gave them at the decision
  bool terminal = false;
  bool atEnd = false;
  std::string carry;    // bytes read but not yet scanned (incomplete UTF-8 tail, detection bytes)
  std::string line;                    // the line being scanned
  size_t pendingAt = std::string::npos;  // where the line's next statement begins
  char buffer[65536];
  int32_t bufPos = 0, bufLen = 0;
};

extern ConsoleSettings gConsole;
extern ConsoleSession gSessions[kIsqlSessions];
// The reader scans plain SQL text 64 bytes at a time with the widest
// vectors the processor has; tests compare it, with 16- or 32-byte vectors
// only, against the byte-by-byte scan (off).
enum : int32_t { kBlockScanOff = 0, kBlockScanSse2 = 1, kBlockScanWidest = 2, kBlockScanAvx2 = 3 };
extern int32_t gReaderBlockScan;

// The statement most recently read by ReadStatement.
const std::string& CurrentStatement();

// 1 with the next statement (possibly empty) in CurrentStatement(), 0 at end
// of input. An unterminated SQL text at end of input is reported and not run.
int32_t ReadStatement(ConsoleSession* session, ConsoleInput* input);
void ShowPrompt(const char* text);
void ConsoleWrite(const char* prefix, const char* text, int32_t length, int32_t kind, int32_t encoding);
// Writes what ConsoleWrite gathered for a standard output that is no terminal.
void ConsoleFlush();
void ConsoleWritef(int32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetExitStatus(int32_t status);
void ReportApiError(const engapica* ca, const ConsoleSession* session);
int32_t LoginSession(int32_t session, const char* connection, const char* host, int32_t port,
                     const char* database, const char* user, char* password);
void LogoutSession(int32_t session);
void PrintSessionLine(int32_t session, const char* extra, bool full, const char* lead);
// kind 0 plain, 1 interval (rows, repeat), 2 export, 3 export into a
// cursor (returns the query id), 4 fetch from cursor slot `rows` of at most
// `repeat` rows.
int32_t ExecuteStatement(int32_t session, const char* text, int32_t kind, int32_t rows, int32_t repeat);

// A text in single or double quotes at *pos, a doubled quote standing for
// one: 1 read (*pos after it), 0 no quote there, -1 not closed.
int32_t ReadQuotedText(const char* text, int32_t* pos, std::string* out);

// The export and cursor commands; pos: after the command word.
void ExportCommand(const char* text, int32_t pos);
void FetchCommand(const char* text, int32_t pos);
void PrepareFetchCommand(const char* text, int32_t pos);
void DeclareCommand(const char* text, int32_t pos);
void CloseCommand(const char* text, int32_t pos);

// Result layout and formatting, shared by the fetch loop and the benchmark.
struct ResultColumn {
  char name[129];
  int32_t type;
  int32_t sqllen;
  int32_t width;
  int32_t variable;  // 1 for VARCHAR
  int64_t stride;    // bytes per row in the fetch area
};
// Lays the columns of a described area out (display or export); 0, or
// -10000 with the message printed.
int32_t LayoutColumns(const sqlda* area, ResultColumn* columns, int32_t count, int64_t totalRows, bool exporting,
                      const NETINFO* session);
// Rows [0, rows) of a typed fetch area: display lines, appended to *out.
void FormatDisplayRows(const ResultColumn* columns, int32_t count, const sqlda* area, int32_t rows,
                       const NETINFO* session, std::string* out);
// Rows [0, rows) of a typed fetch area as export text by `settings`,
// appended to *out.
void FormatExportRows(const ResultColumn* columns, int32_t count, const sqlda* area, int32_t rows,
                      const NETINFO* session, const ExportSettings& settings, std::string* out);
// The escaped or quoted form of one value: null, or its bytes.
void AppendExportValue(std::string* out, const ExportSettings& settings, const char* value, size_t length,
                       bool null, bool varchar, bool last);
int32_t RunCommandLoop(ConsoleInput* input);

// Cancel words under the cancel mutex.
void ConsoleCancelSetup();
void ConsoleCancelTeardown();
void ConsoleMarkRunning(int32_t which);  // 1 login, 2 command, 3 fetch, 0 none
int32_t* ConsoleCancelWord();
bool ConsoleCancelRequested();
// While a shell child runs, Ctrl-C belongs to it.
void ConsoleChildRunning(bool running);
bool ConsoleInputHasPending(const ConsoleInput* input);
// The input that the login dialogue reads its answers from.
void ConsoleSetStdin(ConsoleInput* input);
ConsoleInput* ConsoleGetStdin();

// Hidden input of a password or key code: 1 with the text, 0 when abandoned
// or at end of input. out: 129 bytes.
int32_t ReadHidden(const char* prompt, char* out);

// The whole program: options, login, command loop; the process's status.
int32_t IsqlMain(int argc, char** argv);
