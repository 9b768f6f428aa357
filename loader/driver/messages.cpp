// The message table, the exit codes, the severity ranks, and the printers.
#include <inttypes.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

#include "loader/base/base.h"
#include "loader/driver/driver.h"

namespace loader {

namespace {

const char* const kMessages[kMessageCount] = {
    /* 0 */ "Successful Completion\n",
    /* 1 */ "",
    /* 2 */ "",
    /* 3 */ "ERROR 30103: SELECT statement exceeds available buffer space\n",
    /* 4 */ "ERROR 30104: no SELECT statement in the specification file\n",
    /* 5 */ "ERROR 30105: SYNTAX ERROR in the specification file\n",
    /* 6 */ "ERROR 30106: '%.128s' field description has multiple lengths\n",
    /* 7 */ "ERROR 30107: input file not record delimited\n",
    /* 8 */ "ERROR 30108: out of memory\n",
    /* 9 */ "ERROR 30109: column '%.128s' not mapped to a field\n",
    /* 10 */ "ERROR 30110: cannot create EXPORT file '%s' or access denied.\n",
    /* 11 */ "ERROR 30111: early end of file\n",
    /* 12 */ "ERROR 30112: processing interrupted\n",
    /* 13 */ "ERROR 30113: disk full!!!\n",
    /* 14 */ "ERROR 30114: field specifier error: %s\n",
    /* 15 */ "ERROR 30115: input data mismatch\n",
    /* 16 */ "ERROR 30116: input data longer than the field MAXIMUM (4056)\n",
    /* 17 */ "ERROR 30117: export record definition not record delimited\n",
    /* 18 */ "ERROR 30118: early end of buffer\n",
    /* 19 */ "ERROR 30119: cannot open file '%s'\n",
    /* 20 */ "ERROR 30120: IMPORT datafile record length specified as zero\n",
    /* 21 */ "ERROR 30121: %s is not a valid %s option\n",
    /* 22 */ "ERROR 30122: %s option must have a filename argument\n",
    /* 23 */ "ERROR 30123: -%s option cannot be used with -B option\n",
    /* 24 */ "ERROR 30124: writing to named pipe. Client connection was closed\n",
    /* 25 */ "",
    /* 26 */ "ERROR 30126: no length has been specified for %.128s\n",
    /* 27 */ "ERROR 30127: '%.13s' is not a valid number for %s option\n",
    /* 28 */ "WARNING 30128: input record %lu: width is too long\n",
    /* 29 */ "WARNING 30128: input record %lu: width (%u) of field %s is too long - column width is defined as %u\n",
    /* 30 */ "ERROR 30129: unexpected error during FETCH\n",
    /* 31 */ "ERROR 30130: '%.128s' is not a valid field/table/column name",
    /* 32 */ "ERROR 30131: Nothing to %s. Too many rows skipped!\n",
    /* 33 */ "ERROR 30132: fatal error in IGNORE bytes option\n",
    /* 34 */ "ERROR 30133: fatal error in sizing input file\n",
    /* 35 */ "ERROR 30134: unable to create %s pipe '%s'\n",
    /* 36 */ "ERROR 30135: unable to connect to %s pipe '%s'\n",
    /* 37 */ "ERROR 30136: attempt to load unprintable character\n",
    /* 38 */ "ERROR 30137: pipe timeout. No client connected in the allotted time\n",
    /* 39 */ "ERROR 30138: IMPORT/EXPORT file name missing from the specification file\n",
    /* 40 */ "ERROR 30139: mapping error between fields specified and columns selected\n",
    /* 41 */ "WARNING 30140: %s already defined, duplicate ignored\n",
    /* 42 */ "WARNING 30141: missing parameter for %s, option ignored\n",
    /* 43 */ "\nWARNING 30142: Found %lu error(s) during IMPORT.  Keep going? Yes/No ",
    /* 44 */ "WARNING 30143: User specified zero rows to process.\n",
    /* 45 */ "WARNING 30144: field width of %lu does not match column width of %lu\n",
    /* 46 */ "ERROR 30145: UNIQUE violation\n",
    /* 47 */ "ERROR 30146: NULL   violation\n",
    /* 48 */ "ERROR 30147: incompatible datatype\n",
    /* 49 */ "ERROR 30148: numeric truncation error\n",
    /* 50 */ "ERROR 30149: integer outside range\n",
    /* 51 */ "Data Formatted Correctly ? Y/N ",
    /* 52 */ "Press any key to continue\n",
    /* 53 */ "%lu row(s) read   from file(s)  '%s'\n",
    /* 54 */ "Last output row = %lu\n",
    /* 55 */ "%lu row(s) not loaded, see file '%s'\n",
    /* 56 */ "%lu row(s) loaded into table '%s'\n",
    /* 57 */ "Skipping %lu bytes\n",
    /* 58 */ "Skipping %lu rows\n",
    /* 59 */ "FIELD ",
    /* 60 */ "    PREVIEW\n",
    /* 61 */ "ERROR %.*s\n",
    /* 62 */ "Error reading row %lu in '%s'\n%s",
    /* 63 */ "a SELECTed column was not specified in the record spec",
    /* 64 */ "%lu rows selected\n",
    /* 65 */ "\nSee '%s' for import session information\n",
    /* 66 */ "ERROR 30101: IMPORT file '%s' not found\n",
    /* 67 */ "\rOutput %lu rows",
    /* 68 */ "Inverting all columns at %s",
    /* 69 */ "%lu row(s) skipped in file '%s' due to empty line\n",
    /* 70 */ "ERROR 30102: seek error on back scan\n",
    /* 71 */ "Row %lu doesn't have an impact on the database\n",
    /* 72 */ "EXECSQL error with row %lu\n%s\n%s\n",
    /* 73 */ "ERROR 30152: input record %lu: a date, time or number value the server cannot read\n",
    /* 74 */ "",
    /* 75 */ "ERROR 30150: string truncation error\n",
    /* 76 */ "ERROR 30151: attempt to load invalid character\n",
    /* 77 */ "%lu row(s) rejected by SKIPIF\n",
    /* 78 */ "%lu row(s) rejected by PICTURE\n",
    /* 79 */ "ERROR 30144: writing to named pipe. Client connection was closed\n",
    /* 80 */ "ERROR 30145: input record %lu: UNIQUE violation\n",
    /* 81 */ "ERROR 30146: input record %lu: NULL   violation\n",
    /* 82 */ "ERROR 30147: input record %lu: incompatible datatype\n",
    /* 83 */ "ERROR 30148: input record %lu: numeric truncation error\n",
    /* 84 */ "ERROR 30149: input record %lu: integer outside range\n",
    /* 85 */ "ERROR 30150: input record %lu: string truncation error\n",
    /* 86 */ "input record %lu: %.*s\n",
    /* 87 */ "%lu row(s) rejected due to NULL/UNIQUE violation\n",
    /* 88 */ "ERROR 30153: DATE/TIME value is invalid\n",
    /* 89 */ "ERROR 30153: input record %lu: DATE/TIME value is invalid\n",
    /* 90 */ "WARNING 30154: maximum # of errors reached, stopping load",
    /* 91 */ "WARNING 30155: defaulting -k option to 32 threads\n",
    /* 92 */ "WARNING 30156: missing specified flat file '%s', skipped",
    /* 93 */ "ERROR 30157: maximum reading threads exceeded. %i specified, only one allowed in standard mode",
    /* 94 */ " ERROR 30158: null violation, row %d, column %d (%s)\n",
    /* 95 */ " ERROR 30159: bad data type conversion, row %d, column %d (%s)\n",
    /* 96 */ " ERROR 30160: numeric truncation, row %d, column %d (%s)\n",
    /* 97 */ " ERROR 30161: integer outside range, row %d, column %d (%s)\n",
    /* 98 */ " ERROR 30162: character truncation, row %d, column %d (%s)\n",
    /* 99 */ "ERROR 30163: KVF file already exists\n",
    /* 100 */ "ERROR 30164: IMPORT file specifies no columns to load\n",
    /* 101 */ "WARNING 30165: numeric truncation during export, row %d, column %s\n",
    /* 102 */ "%.*s\n",
    /* 103 */ "WARNING 30166: path to KVF file doesn't exist:'%s', skipped\n",
    /* 104 */ "ERROR 30167: No valid TEMPDRIVE path was found or access denied: %s\n",
    /* 105 */ "WARNING 30168: loading with no target\n",
    /* 106 */ "WARNING 30169: One or more TEMPDRIVE paths do not exist.\n",
    /* 107 */ "ERROR 30170: Too many rows for KVF file.\n",
    /* 108 */ "WARNING 30171: no records selected, stopping KVF file creation.\n",
    /* 109 */ "ERROR 30172: input buffer is too small for the number of reading threads specified: -j %d\n",
    /* 110 */ "ERROR 30173: Too many rows for one load.\n",
    /* 111 */ "",
    /* 112 */ "%s\n",
    /* 113 */ "ERROR 30175: Unsupported collation for KVF file.\n",
    /* 114 */ "ERROR 30176: General loader error.\n",
    /* 115 */ "ERROR 30177: COMMIT failed.\n",
    /* 116 */ "ERROR 30178: ROLLBACK failed.\n",
    /* 117 */ "ERROR 30179: Invalid encryption key format specified in qel.ini file.\n",
    /* 118 */ "",
    /* 119 */ "",
    /* 120 */ "",
    /* 121 */ "ERROR 30180: -k option required to create the KVF file.\n",
    /* 122 */ "WARNING 30181: numeric value rounding in column %s from scale %d to scale %d\n",
    /* 123 */ "ERROR 30182: Error reading information from login info file.\n",
    /* 124 */ "",
    /* 125 */ "",
    /* 126 */ "Inverting all domains at %s",
};

const int32_t kWarningClass[] = {28, 29, 41, 42, 43, 44, 45, 90, 91, 92, 101, 105, 106, 108, 122};

struct CodeRange {
  int32_t first, last, value;
};
const CodeRange kExitCodes[] = {
    {0, 0, 0},     {112, 112, 0},  {28, 29, 3},   {42, 43, 3},   {91, 92, 3},   {101, 101, 3},
    {105, 105, 3}, {41, 41, 4},    {44, 45, 4},   {106, 106, 4}, {108, 108, 4}, {3, 9, 5},
    {20, 23, 5},   {25, 27, 5},    {31, 32, 5},   {39, 40, 5},   {46, 50, 5},   {63, 63, 5},
    {70, 71, 5},   {73, 73, 5},   {75, 76, 5},    {80, 85, 5},   {87, 89, 5},   {94, 98, 5},   {100, 100, 5},
    {118, 119, 5},
};
const CodeRange kRanks[] = {
    {70, 70, 1},  {16, 16, 2},  {49, 49, 3},  {83, 83, 3},  {96, 96, 3},  {75, 75, 4},
    {85, 85, 4},  {98, 98, 4},  {50, 50, 5},  {84, 84, 5},  {97, 97, 5},  {48, 48, 6},
    {82, 82, 6},  {95, 95, 6},  {88, 89, 7},  {15, 15, 8},  {18, 18, 9},  {11, 11, 10},
    {28, 29, 11}, {45, 45, 11}, {101, 101, 14}, {0, 0, 126},
};

template <size_t N>
const CodeRange* FindRange(const CodeRange (&table)[N], int32_t code) {
  for (const CodeRange& r : table)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

}  // namespace

const char* MessageText(int32_t code) {
  return code >= 0 && code < kMessageCount ? kMessages[code] : "";
}

bool IsWarningClass(int32_t code) {
  for (int32_t c : kWarningClass)
    if (c == code) return true;
  return false;
}

int32_t ExitCodeForStatus(int32_t status) {
  const CodeRange* r = FindRange(kExitCodes, status);
  return r ? r->value : 6;
}

int32_t SeverityRank(int32_t code) {
  if (const CodeRange* r = FindRange(kRanks, code)) return r->value * 1000;
  if (code < 0) return code;
  int32_t order = code < 999 ? code : 999;
  int32_t exitCode = ExitCodeForStatus(code);
  if (exitCode == 5 || exitCode == 6) return 10000 + order;  // after rank 10, before 11
  return 14001 + order;                                      // after 101, before 0
}

size_t FormatMessageText(char* out, size_t size, const char* format, const MsgArg* args,
                         size_t count) {
  if (size == 0) return 0;
  size_t used = 0, next = 0;
  auto put = [&](const char* text, size_t n) {
    size_t room = size - 1 - used;
    if (n > room) n = room;
    memcpy(out + used, text, n);
    used += n;
  };
  auto take = [&]() -> const MsgArg* { return next < count ? &args[next++] : nullptr; };
  auto asInt = [](const MsgArg* a) -> int64_t {
    if (!a) return 0;
    if (a->kind == MsgArg::kDouble) return static_cast<int64_t>(a->d);
    if (a->kind == MsgArg::kText) return 0;
    return a->i;  // the union holds the same bits for both integer kinds
  };
  const char* p = format;
  while (*p) {
    const char* pct = strchr(p, '%');
    if (!pct) {
      put(p, strlen(p));
      break;
    }
    put(p, static_cast<size_t>(pct - p));
    if (pct[1] == '%') {
      put("%", 1);
      p = pct + 2;
      continue;
    }
    // One conversion: flags, width, precision (with '*'), length, letter.
    char pieceFormat[32];
    size_t s = 0;
    pieceFormat[s++] = '%';
    const char* q = pct + 1;
    int star[2];
    int stars = 0;
    while (*q && strchr("-+ #0", *q) && s < 20) pieceFormat[s++] = *q++;
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (*q != '.') break;
        pieceFormat[s++] = *q++;
      }
      if (*q == '*') {
        star[stars++] = static_cast<int>(asInt(take()));
        pieceFormat[s++] = *q++;
      } else {
        while (*q >= '0' && *q <= '9' && s < 24) pieceFormat[s++] = *q++;
      }
    }
    while (*q && strchr("hlLqjzt", *q)) ++q;
    if (*q == 'I' && q[1] == '6' && q[2] == '4') q += 3;
    char conv = *q ? *q++ : 'd';
    char piece[4096];
    int n = 0;
    const MsgArg* a = (strchr("diouxXcs", conv) || strchr("feEgGaA", conv)) ? take() : nullptr;
    auto emit = [&](auto value) {
      if (stars == 2) n = snprintf(piece, sizeof piece, pieceFormat, star[0], star[1], value);
      else if (stars == 1) n = snprintf(piece, sizeof piece, pieceFormat, star[0], value);
      else n = snprintf(piece, sizeof piece, pieceFormat, value);
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (conv == 's') {
      pieceFormat[s++] = 's';
      pieceFormat[s] = '\0';
      emit(a && a->kind == MsgArg::kText ? a->s : "");
    } else if (conv == 'd' || conv == 'i') {
      pieceFormat[s++] = 'l';
      pieceFormat[s++] = 'l';
      pieceFormat[s++] = 'd';
      pieceFormat[s] = '\0';
      emit(static_cast<long long>(asInt(a)));
    } else if (strchr("ouxX", conv)) {
      pieceFormat[s++] = 'l';
      pieceFormat[s++] = 'l';
      pieceFormat[s++] = conv;
      pieceFormat[s] = '\0';
      emit(static_cast<unsigned long long>(asInt(a)));
    } else if (conv == 'c') {
      pieceFormat[s++] = 'c';
      pieceFormat[s] = '\0';
      emit(static_cast<int>(asInt(a)));
    } else if (strchr("feEgGaA", conv)) {
      pieceFormat[s++] = conv;
      pieceFormat[s] = '\0';
      double d = !a ? 0.0 : a->kind == MsgArg::kDouble ? a->d : static_cast<double>(asInt(a));
      emit(d);
    } else {
      pieceFormat[s] = '\0';
      n = 0;
    }
#pragma GCC diagnostic pop
    if (n > 0) put(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
    p = q;
  }
  out[used] = '\0';
  return used;
}

namespace {

int32_t PrintTo(FILE* out, FILE* log, bool warningsOn, bool logIt, int32_t code,
                const MsgArg* args, size_t count, std::string* pending) {
  if (!warningsOn && IsWarningClass(code) && code != 43 && code != 90) return code;
  char text[8192];
  size_t n = FormatMessageText(text, sizeof text, MessageText(code), args, count);
  fwrite(text, 1, n, out);
  fflush(out);
  if (logIt) {
    if (log) {
      fwrite(text, 1, n, log);
      fflush(log);
    } else if (pending) {
      pending->append(text, n);
    }
  }
  return code;
}

}  // namespace

int32_t PrintMessageToV(FILE* log, bool warningsOn, bool logIt, int32_t code, const MsgArg* args,
                        size_t count) {
  return PrintTo(stderr, log, warningsOn, logIt, code, args, count, nullptr);
}

int32_t CDataLoader::PrintV(FILE* out, bool logIt, int32_t code, const MsgArg* args, size_t count) {
  return PrintTo(out, m_pErrorLog, m_bWarningsOn, logIt, code, args, count,
                 m_bLogOpened ? nullptr : &m_PendingLog);
}

namespace {

// The four rules, through one printer of (code, length, text).
template <class Print>
int32_t ReportApiResult(int32_t rc, const char* sqlstate, const char* text, const char* statement,
                        Print print) {
  const char* state = sqlstate ? sqlstate : "";
  const char* message = text ? text : "";
  bool line = false;
  std::string shown;
  int32_t code = 102;
  if (rc < 0) {
    line = true;
    if (*state && *message) {
      shown = std::string(state) + " " + message;
      code = 61;
    } else if (*message) {
      shown = message;
    } else {
      shown = "Unspecified API error";
    }
  } else if (*state && strcmp(state, "00000") != 0 && strcmp(state, "02000") != 0) {
    line = true;
    shown = message;
  }
  if (!line) return rc;
  if (statement && *statement) print(102, static_cast<int>(strlen(statement)), statement);
  print(code, static_cast<int>(shown.size()), shown.c_str());
  return rc;
}

}  // namespace

int32_t CDataLoader::PrintApiError(int32_t rc, const char* sqlstate, const char* text,
                                   const char* statement) {
  return ReportApiResult(rc, sqlstate, text, statement, [&](int32_t code, int len, const char* t) {
    PrintMessage(false, code, len, t);
  });
}

int32_t PrintApiError(FILE* log, int32_t rc, const char* sqlstate, const char* text,
                      const char* statement) {
  return ReportApiResult(rc, sqlstate, text, statement, [&](int32_t code, int len, const char* t) {
    PrintMessageTo(log, true, true, code, len, t);
  });
}

FILE* GetLoaderLogFile() { return pGLoader ? pGLoader->m_pErrorLog : nullptr; }

void CDataLoader::OpenErrorLog() {
  const char* name = m_ErrorLogName.empty() ? "log.tyld" : m_ErrorLogName.c_str();
  m_pErrorLog = fopen(name, m_bOverwriteLog ? "w" : "a");
  if (!m_pErrorLog && !m_bOverwriteLog) m_pErrorLog = fopen(name, "w");
  m_bLogOpened = true;
  if (!m_pErrorLog) {
    PrintMessage(false, 19, name);
  } else if (!m_PendingLog.empty()) {
    fwrite(m_PendingLog.data(), 1, m_PendingLog.size(), m_pErrorLog);
    fflush(m_pErrorLog);
  }
  m_PendingLog.clear();
}

void CDataLoader::PrintBanner() {
  if (!m_pErrorLog) return;
  bool in = m_op_code == A_IMPORT || m_op_code == A_ODBCIMPORT || m_op_code == A_KVFIMPORT;
  const char* from = m_op_code == A_ODBCIMPORT ? " from ODBC" : m_op_code == A_KVFIMPORT ? " from KVF" : " ";
  char when[32];
  CTimeText(time(nullptr), when);
  fprintf(m_pErrorLog, "\n==========================================\n\n%sPORTING DATA%s on %s",
          in ? "IM" : "EX", from, when);
  fflush(m_pErrorLog);
}

void CDataLoader::CloseLogs() {
  if (m_pErrorLog) fclose(m_pErrorLog);
  if (m_pTimingFile) fclose(m_pTimingFile);
  m_pErrorLog = m_pTimingFile = nullptr;
}

// ------------------------------------------------ client callbacks
namespace {
std::atomic<bool> g_CallbacksSet{false};
}

namespace {
std::atomic<bool> g_AbortOnNoMemory{true};
}  // namespace

bool SetAbortOnNoMemory(bool on) { return g_AbortOnNoMemory.exchange(on); }

void ReportNoMemory(size_t size) {
  if (!g_AbortOnNoMemory.load()) return;
  printf("Memory allocation failed on %u bytes.\n", static_cast<unsigned>(size));
  fflush(stdout);
  _exit(9);
}

void* LoaderMalloc(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) ReportNoMemory(size);
  return p;
}

void LoaderFatal(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fputs(text, stdout);
  fflush(stdout);
  _exit(9);
}

void SetClientCallbacks() { g_CallbacksSet.store(true); }

ClientCallbacks GetClientCallbacks() {
  if (!g_CallbacksSet.load()) return {nullptr, nullptr, nullptr};
  return {LoaderMalloc, free, LoaderFatal};
}

}  // namespace loader
