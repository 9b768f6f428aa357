// The trace library. Lines are formatted on the caller's stack; sending one
// line (alternate output, roll decision, write, line end, flush) happens
// under the one output lock.
#include "common/trace/wdbtrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "server/lib/cosi/wdbini.h"

// Filters, formats and writes trace lines for the whole process, with the settings, the open file
// and the output lock kept in one global handle. WdbTraceInit fills the handle and WdbTraceClose
// empties it. In between, WdbTrace and the printf pair build a line and pass it to WdbTraceOutPut,
// which serves the alternate output first and then the file. An output error clears the active
// flag but leaves the file and the lock in the handle until the next WdbTraceInit releases them.
// On an inactive trace WdbTrace drops the line, while the printf pair starts the trace.
WdbTraceHandle_T g_hTraceHandle{};

namespace {

WdbTraceHandle_T& H = g_hTraceHandle;

bool shares(uint64_t a, uint64_t b) { return (a & b & 0xffffffffULL) != 0; }

// The first matching bit in table order names the line, so ERRS and INFO together give "ERRS"; a
// type with none of these bits, such as 0x20, gives "USER".
const char* tag(WdbTraceLevel_t type) {
  static const struct {
    uint64_t bit;
    const char* tag;
  } tags[] = {{WDBTRACE_ERRS, "ERRS"}, {WDBTRACE_WARN, "WARN"}, {WDBTRACE_INFO, "INFO"},
              {WDBTRACE_DETL, "DETL"}, {WDBTRACE_RESC, "RESC"}, {WDBTRACE_DUMP, "DUMP"}};
  for (const auto& t : tags)
    if (shares(type, t.bit)) return t.tag;
  return "USER";
}

// Releases nothing, because WdbTraceOutPut also calls it while holding the lock and still has to
// leave it.
void StopTraceFromError() { H.ulFlags = (H.ulFlags & ~WDBTRACE_F_ACTIVE) | WDBTRACE_F_STOPPED; }

void ReInitFileVars() {
  H.szFileName[0] = 0;
  H.szBaseName[0] = 0;
  H.cFlush = 0;
  H.usCurFileNum = 0;
  H.sNumFiles = 0;
  H.lMaxFileSize = 0;
}

// Closes what a stopped or closed trace still holds and clears the handle.
void ClearTraceHandle() {
  if (H.fhFileHandle) fclose(H.fhFileHandle);
  if (H.hOutputCritSect) WdbCritSectDestroy(&H.hOutputCritSect);
  H.fhFileHandle = nullptr;
  H.hOutputCritSect = nullptr;
  H.pfcAlternateOutput = nullptr;
  H.cAppend = 0;
  H.ulTraceLevelsToAlternateOutput = H.ulTraceLevelsToFile = 0;
  ReInitFileVars();
  H.ulFlags = 0;
}

// The files hold user names and statement texts: private to the server's user.
FILE* open_file(const char* name, bool append) {
  // The mode counts only when open creates the file; an existing file keeps its permissions.
  // O_CLOEXEC keeps the descriptor from programs the server executes.
  int fd = append ? open(name, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                  : open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, append ? "a+" : "w");
  if (!f) close(fd);
  return f;
}

// A key of the "Trace" section: true when present and not empty.
bool ini(const char* key, char* buf, size_t size) {
  return WdbIniStringGet("corvane.ini", "Trace", key, buf, size) > 0;
}

// State 0 sets up a cleared handle; state 1 replaces the outputs of a running trace, and the
// caller must then hold the output lock because the old file is closed here.
XOSRET RegisterOutput(int state, const TraceStartInfo* info) {
  if (state == 1) {
    if (H.fhFileHandle && H.ulTraceLevelsToFile) {
      fclose(H.fhFileHandle);
      H.fhFileHandle = nullptr;
    }
    ReInitFileVars();
  }
  H.ulTraceLevelsToAlternateOutput = info->ulTraceLevelsToAlternateOutput;
  H.ulTraceLevelsToFile = info->ulTraceLevelsToFile;
  H.pfcAlternateOutput = info->pfcAlternateOutput;
  if (info->pfcAlternateOutput)
    H.ulFlags |= WDBTRACE_F_ALTERNATE;
  else
    H.ulFlags &= ~WDBTRACE_F_ALTERNATE;
  if (H.ulTraceLevelsToFile == 0) return 0;
  char value[WDBTRACE_NAME_MAX];
  if (info->szFileName[0]) {
    // The precision limits the read to 259 characters, so a name that fills the whole array
    // without a terminating zero is not read past its end.
    snprintf(H.szFileName, sizeof H.szFileName, "%.*s", (int)sizeof info->szFileName - 1, info->szFileName);
  } else {
    snprintf(H.szFileName, sizeof H.szFileName, "%s", ini("FileName", value, sizeof value) ? value : "output.trc");
  }
  memcpy(H.szBaseName, H.szFileName, sizeof H.szBaseName);
  char small[10];
  // Only 1 switches flushing or appending on; -1 defers to the ini key, which must also read as 1,
  // and a missing key means off.
  H.cFlush = info->cFlush == -1 ? (ini("Flush", small, sizeof small) && atoi(small) == 1) : info->cFlush == 1;
  H.cAppend = info->cAppend == -1 ? (ini("Append", small, sizeof small) && atoi(small) == 1) : info->cAppend == 1;
  H.fhFileHandle = H.cAppend ? open_file(H.szFileName, true) : nullptr;
  // Reached without append, or when the append open failed; this open empties an existing file.
  if (!H.fhFileHandle) H.fhFileHandle = open_file(H.szFileName, false);
  if (!H.fhFileHandle) return WDBTRACE_NOSTART;
  int64_t size = info->lMaxFileSize;
  if (size == -1) size = ini("MaxFileSize", small, sizeof small) ? atoll(small) : 2147483647;
  H.lMaxFileSize = size < 2560 ? 2560 : size;
  H.sNumFiles = info->sNumFiles == -1 ? (ini("NumFiles", small, sizeof small) ? (int16_t)atoi(small) : 0)
                                      : info->sNumFiles;
  H.usCurFileNum = 0;
  return 0;
}

// Steps a character n places within its own kind, wrapping at the end: '8' by 3 gives '1', 'y' by
// 3 gives 'b'. Any other character counts as 'A', so '_' by 2 gives 'C'.
char advance(char c, int64_t n) {
  if (c >= '0' && c <= '9') return (char)('0' + (c - '0' + n) % 10);
  if (c >= 'a' && c <= 'z') return (char)('a' + (c - 'a' + n) % 26);
  int base = c >= 'A' && c <= 'Z' ? c - 'A' : 0;
  return (char)('A' + (base + n) % 26);
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Switches to the next file of the ring; a file that cannot be opened
// switches rolling off and the current file stays.
void roll() {
  int64_t k = H.usCurFileNum + 1;
  if (k >= H.sNumFiles) k = 0;
  char name[WDBTRACE_NAME_MAX];
  int64_t n = H.sNumFiles;
  ComputeNextFileName(H.szBaseName, k, name, &n);
  // The base name could not yield k different names, so the ring shrinks to the 10 or 26 it can
  // and starts over. With base "t.1" and 20 files, k = 10 leaves the name "t.1", the count becomes
  // 10 and k becomes 0.
  if (n != H.sNumFiles) {
    H.sNumFiles = n;
    k = 0;
  }
  // The new file is opened before the old one is closed, so a failure still leaves a file to write
  // to. Opening empties whatever an earlier round left under that name.
  FILE* f = open_file(name, false);
  if (!f) {
    H.sNumFiles = 0;
    return;
  }
  fclose(H.fhFileHandle);
  H.fhFileHandle = f;
  H.usCurFileNum = k;
  memcpy(H.szFileName, name, sizeof name);
}

void WdbTraceOutPut(WdbTraceLevel_t type, const char* line, size_t len, bool lineEnd) {
  if (!H.hOutputCritSect || WdbCritSectEnter(H.hOutputCritSect) != COSI_OK) {
    StopTraceFromError();
    return;
  }
  bool failed = false;
  if ((H.ulFlags & WDBTRACE_F_ALTERNATE) && shares(type, H.ulTraceLevelsToAlternateOutput))
    failed = H.pfcAlternateOutput(line, (int64_t)len) < 0;
  if (shares(type, H.ulTraceLevelsToFile) && H.fhFileHandle) {
    if (H.sNumFiles > 1) {
      struct stat st;
      // The flush comes first because fstat does not count bytes still in the stream's buffer, and
      // the roll would come late.
      if (fflush(H.fhFileHandle) != 0 || fstat(fileno(H.fhFileHandle), &st) != 0 || failed) {
        if (WdbCritSectLeave(H.hOutputCritSect) != COSI_OK) StopTraceFromError();
        return;
      }
      // The size is tested before the write, so a file may pass the limit by one line: with a
      // limit of 2560, a file of 2559 bytes still takes the next line.
      if ((uint64_t)st.st_size >= (uint32_t)H.lMaxFileSize) roll();
    }
    if (fwrite(line, 1, len, H.fhFileHandle) != len) failed = true;
    if (!failed && lineEnd && fputc('\n', H.fhFileHandle) == EOF) failed = true;
    if (H.cFlush == 1 && fflush(H.fhFileHandle) != 0) failed = true;
  }
  if (failed) StopTraceFromError();
  if (WdbCritSectLeave(H.hOutputCritSect) != COSI_OK) StopTraceFromError();
}

size_t time_header(char* buf, size_t size) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  time_t s = ts.tv_sec;
  localtime_r(&s, &t);
  int n = snprintf(buf, size, "%02d:%02d:%02d.%03ld", t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000);
  return n < 0 ? 0 : (size_t)n;
}

bool ensure_started() {
  if (H.ulFlags & WDBTRACE_F_ACTIVE) return true;
  TraceStartInfo info{};
  info.lVersion = 1;
  // The zeroed fields mean no alternate routine, no append and no ring, with the file name taken
  // from the ini file or the default. A trace stopped by an error is also started anew with these
  // settings.
  info.ulTraceLevelsToAlternateOutput = info.ulTraceLevelsToFile = WDBTRACE_ALL;
  return WdbTraceInit(&info) == WDBTRACE_STARTED;
}

void printf_line(bool heading, const char* fmt, va_list ap) {
  if (!ensure_started()) return;
  char line[WDBTRACE_LINE_MAX + 1];
  size_t n = 0;
  if (heading) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    time_t s = ts.tv_sec;
    localtime_r(&s, &t);
    n = strftime(line, sizeof line, "%D %H:%M:%S", &t);
    n += (size_t)snprintf(line + n, sizeof line - n, "/TraceX/PrintfX ");
  }
  // The heading takes 33 of the 255 characters, leaving 222 for the message; anything longer is
  // cut, including a line end the message brought.
  vsnprintf(line + n, sizeof line - n, fmt, ap);
  WdbTraceOutPut(WDBTRACE_ALL, line, strlen(line), false);
}

}  // namespace

// Derives the name by counting up the last one or two characters. With "output.trc", k = 3 gives
// "output.trf"; k = 30 splits by 26 into 1 and 4 and gives "output.tsg". A last digit counts by
// 10, so "log.01" with k = 12 gives "log.13". pszOut needs room for WDBTRACE_NAME_MAX characters.
void ComputeNextFileName(const char* pszBase, int64_t k, char* pszOut, int64_t* psNumFiles) {
  size_t n = strnlen(pszBase, WDBTRACE_NAME_MAX - 1);
  memcpy(pszOut, pszBase, n);
  pszOut[n] = 0;
  if (n == 0 || k == 0) return;
  char c = pszBase[n - 1];
  int64_t D = c >= '0' && c <= '9' ? 10 : 26;
  if (k < D) {
    pszOut[n - 1] = advance(c, k);
  } else if (n >= 2 && alnum(pszBase[n - 2])) {
    pszOut[n - 2] = advance(pszBase[n - 2], k / D);
    pszOut[n - 1] = advance(c, k % D);
  } else if (psNumFiles) {
    *psNumFiles = D;
  }
}

XOSRET WdbTraceInit(const TraceStartInfo* pstTraceStartInfo) {
  if (H.ulFlags & WDBTRACE_F_ACTIVE) return WDBTRACE_ACTIVE;
  if (!pstTraceStartInfo || pstTraceStartInfo->lVersion != 1) return WDBTRACE_VERSION;
  // Releases the file and lock that a trace stopped by an error still holds.
  ClearTraceHandle();
  H.ulFlags = WDBTRACE_F_ACTIVE;
  if (RegisterOutput(0, pstTraceStartInfo) < 0) {
    ClearTraceHandle();
    return WDBTRACE_NOSTART;
  }
  if (WdbCritSectInit(&H.hOutputCritSect) != COSI_OK) {
    // Cleared first so that ClearTraceHandle does not destroy a lock that was never made.
    H.hOutputCritSect = nullptr;
    ClearTraceHandle();
    return WDBTRACE_NOSTART;
  }
  WdbTrace(WDBTRACE_INFO, WDBTRACE_INFO, "TraceX", "InitXX", "Trace started");
  return WDBTRACE_STARTED;
}

XOSRET WdbTraceClose() {
  if (!(H.ulFlags & WDBTRACE_F_ACTIVE)) return WDBTRACE_NOTACTIVE;
  // Must precede the teardown, since the line needs the file and the lock.
  WdbTrace(WDBTRACE_INFO, WDBTRACE_INFO, "TraceX", "ClosXX", "Trace closed");
  XOSRET rc = WDBTRACE_CLOSED;
  char failure[2][64];
  int nfail = 0;
  if (H.ulTraceLevelsToFile && H.fhFileHandle) {
    int r = fclose(H.fhFileHandle);
    H.fhFileHandle = nullptr;
    if (r != 0) snprintf(failure[nfail++], 64, "File Close %ld", (long)errno);
  }
  if (H.hOutputCritSect) {
    XOSRET r = WdbCritSectDestroy(&H.hOutputCritSect);
    H.hOutputCritSect = nullptr;
    if (r != COSI_OK) snprintf(failure[nfail++], 64, "CritSect Destroy %ld", (long)r);
  }
  // With the file closed, failures can only reach the alternate output.
  for (int i = 0; i < nfail; i++) {
    rc = WDBTRACE_CLOSEFAIL;
    if ((H.ulFlags & WDBTRACE_F_ALTERNATE) && shares(WDBTRACE_ERRS, H.ulTraceLevelsToAlternateOutput)) {
      char line[WDBTRACE_LINE_MAX + 1];
      size_t n = time_header(line, sizeof line);
      snprintf(line + n, sizeof line - n, "/Trace/Close %s", failure[i]);
      // Calls the routine directly because WdbTraceOutPut needs the lock, which is gone by now.
      // The handle is cleared only after this loop, which still reads its flags and routine.
      H.pfcAlternateOutput(line, (int64_t)strlen(line));
    }
  }
  ClearTraceHandle();
  return rc;
}

XOSRET WdbTraceChangeOutput(const TraceStartInfo* pstTraceStartInfo) {
  if (!(H.ulFlags & WDBTRACE_F_ACTIVE)) return WDBTRACE_NOTACTIVE;
  if (!pstTraceStartInfo || pstTraceStartInfo->lVersion != 1) return WDBTRACE_VERSION;
  XOSRET rc = WdbCritSectEnter(H.hOutputCritSect);
  if (rc != COSI_OK) {
    StopTraceFromError();
    return rc;
  }
  // The old file is closed before the new one is opened, so after a failure there is no file to
  // return to and the trace stops.
  if (RegisterOutput(1, pstTraceStartInfo) < 0) {
    StopTraceFromError();
    WdbCritSectLeave(H.hOutputCritSect);
    return WDBTRACE_NOSTART;
  }
  rc = WdbCritSectLeave(H.hOutputCritSect);
  if (rc != COSI_OK) StopTraceFromError();
  return rc;
}

void WdbTrace(WdbTraceLevel_t tlOverallLevel, WdbTraceLevel_t tlTypeOfTrace, const char* pszSubSys,
              const char* pszWhere, const char* pszMsg, ...) {
  if (!shares(tlOverallLevel, tlTypeOfTrace) || !(H.ulFlags & WDBTRACE_F_ACTIVE)) return;
  char line[WDBTRACE_LINE_MAX + 1];
  size_t n = time_header(line, sizeof line);
  n += (size_t)snprintf(line + n, sizeof line - n, "/%s/%s ", pszSubSys && *pszSubSys ? pszSubSys : "WDB Trace",
                        pszWhere && *pszWhere ? pszWhere : tag(tlTypeOfTrace));
  // snprintf returns the length it wanted, not what it stored, so long names can push n past the
  // buffer; without this test the remaining size would wrap to a huge value.
  if (n < sizeof line - 1) {
    va_list ap;
    va_start(ap, pszMsg);
    vsnprintf(line + n, sizeof line - n, pszMsg, ap);
    va_end(ap);
  }
  WdbTraceOutPut(tlTypeOfTrace, line, strlen(line), true);
}

void WdbTracePrintf(const char* pszMsg, ...) {
  va_list ap;
  va_start(ap, pszMsg);
  printf_line(true, pszMsg, ap);
  va_end(ap);
}

void WdbTracePrintfNoHeading(const char* pszMsg, ...) {
  va_list ap;
  va_start(ap, pszMsg);
  printf_line(false, pszMsg, ap);
  va_end(ap);
}

// Each row is sent as a line of its own, so lines of other threads may fall between the rows. Null
// data gives the heading alone.
void WdbTraceDumpBytes(const char* pszSubSys, const char* pszWhere, const char* pszPrefix, const void* pvData,
                       uint64_t ulLength) {
  WdbTrace((WdbTraceLevel_t)-1, WDBTRACE_DUMP, pszSubSys, pszWhere, "%s Buffer Dump, Length = %lu (x'%lX')",
           pszPrefix ? pszPrefix : "", (unsigned long)ulLength, (unsigned long)ulLength);
  if (!pvData) return;
  const uint8_t* p = static_cast<const uint8_t*>(pvData);
  for (uint64_t off = 0; off < ulLength; off += 16) {
    char row[80];
    char* o = row + snprintf(row, sizeof row, "      ");
    // Missing bytes become blanks to keep the text column aligned: 20 bytes give a full row and
    // one with 4 hex pairs and 12 blanks. A full row takes 72 characters plus the final zero.
    for (int i = 0; i < 16; i++)
      o += off + i < ulLength ? snprintf(o, 4, "%02X ", p[off + i]) : snprintf(o, 4, "   ");
    o += snprintf(o, 3, "- ");
    for (int i = 0; i < 16 && off + i < ulLength; i++) {
      uint8_t c = p[off + i];
      *o++ = c >= 0x20 && c < 0x7F ? (char)c : '.';
    }
    *o = 0;
    // The row goes through "%s" because its text column can hold percent signs.
    WdbTrace((WdbTraceLevel_t)-1, WDBTRACE_DUMP, pszSubSys, pszWhere, "%s", row);
  }
}

void WdbDump(const char* pszPrefix, const void* pszMsg, uint64_t ulLength) {
  WdbTraceDumpBytes(nullptr, nullptr, pszPrefix, pszMsg, ulLength);
}
