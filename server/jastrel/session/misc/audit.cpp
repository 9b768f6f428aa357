// The audit trail: one comma-separated line per login, logout and request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

namespace {

// Audit state shared by the functions below. AuditInitialize opens the sink, AuditStart lets lines
// through, and AuditWrite composes each line on its own stack, taking auditMutex only for the
// output. A null fAudit means no sink is open, whatever bAudit says.
FILE* fAudit = nullptr;
std::string auditName;  // for the trace of a failed write
std::atomic<bool> bAudit{false};
std::atomic<bool> bAuditHide{false};
WdbEngMutex auditMutex;
bool pAuditMutex = false;
AuditClockFn auditClock = nullptr;

bool standardStream(FILE* f) { return f == stdout || f == stderr; }

// stdout and stderr belong to the whole process, so they are dropped here without being closed.
void closeFile() {
  if (fAudit && !standardStream(fAudit)) fclose(fAudit);
  fAudit = nullptr;
  auditName.clear();
}

// What a character does to a field.
enum CsvClass : uint8_t { csvPlain, csvDouble, csvQuoting, csvDrop, csvLiteral, csvEnd };
// Bytes not set below stay csvPlain, the zero value, so UTF-8 bytes pass unchanged. NUL has a
// class of its own, which stops the plain-run scan at the end of the text without a second test.
constexpr auto kCsvClass = [] {
  struct {
    CsvClass c[256] = {};
  } t;
  t.c[0] = csvEnd;
  t.c['"'] = csvDouble;
  t.c[','] = csvQuoting;
  t.c['\n'] = csvQuoting;
  t.c['\r'] = csvDrop;
  t.c['\''] = csvLiteral;
  return t;
}();

const char* kCommandNames[] = {nullptr,   "qend",   "rollback", nullptr, nullptr, nullptr, "login",
                               nullptr,   "commit", "logout"};
// A null result, also for the holes in the array, leaves the command column empty.
const char* commandName(int64_t cmd) {
  if (cmd >= 0 && cmd < static_cast<int64_t>(std::size(kCommandNames))) return kCommandNames[cmd];
  switch (cmd) {
    case 23: return "command";
    case 24: return "execute";
    case 25: return "prepare";
    case 61: return "commit";
    default: return nullptr;
  }
}

// Escapes text into buf as AuditCSV does; the field's length. Runs of plain
// characters (and the inside of a masked literal) are moved whole.
size_t csvInto(bool* quote, char* buf, size_t size, const char* text, bool masked) {
  *quote = false;
  // Null and empty text both give length 0, but only empty text asks for quotes, so the line shows
  // "" for one and nothing for the other.
  buf[0] = '\0';
  if (!text) return 0;
  if (!*text) {
    *quote = true;
    return 0;
  }
  // Keeps room for "..." and the terminator: with size 10, at most 6 bytes of text are followed by
  // 3 dots and the NUL. The subtraction is unsigned, so size must be at least 4.
  const size_t limit = size - 4;
  size_t n = 0;
  bool cut = false, inLiteral = false;
  auto put = [&](char c) {
    if (n >= limit) return false;
    buf[n++] = c;
    return true;
  };
  for (const char* p = text; !cut; p++) {
    if (inLiteral && masked) {
      while (*p && *p != '\'') p++;
    } else {
      const char* q = p;
      while (kCsvClass.c[static_cast<uint8_t>(*q)] == csvPlain) q++;
      if (const size_t run = static_cast<size_t>(q - p)) {
        const size_t room = limit - n;
        memcpy(buf + n, p, std::min(run, room));
        if (run > room) {
          n = limit;
          cut = true;
          break;
        }
        n += run;
        p = q;
      }
    }
    const CsvClass k = kCsvClass.c[static_cast<uint8_t>(*p)];
    if (k == csvEnd) break;
    switch (k) {
      case csvDrop: break;
      case csvDouble:
        *quote = true;
        // The pair goes in whole or not at all; half of it would read as the end of the quoted
        // field.
        if (n + 2 > limit) cut = true;
        else put('"'), put('"');
        break;
      case csvQuoting:
        *quote = true;
        cut = !put(*p);
        break;
      case csvLiteral:
        // A doubled quote does not close the literal. Masked, it is skipped without output, so
        // a='x''y' becomes a='*'.
        if (inLiteral && p[1] == '\'') {  // a doubled quote inside the literal
          if (!masked) {
            if (n + 2 > limit) cut = true;
            else put('\''), put('\'');
          }
          p++;
        } else if (inLiteral) {
          inLiteral = false;
          cut = !put('\'');
        } else {
          inLiteral = true;
          if (masked) {
            if (n + 2 > limit) cut = true;
            else put('\''), put('*');
          } else {
            cut = !put('\'');
          }
        }
        break;
      default: cut = !put(*p); break;
    }
  }
  if (cut) {
    memcpy(buf + n, "...", 3);
    n += 3;
  }
  buf[n] = '\0';
  return n;
}

// The line under construction: fields appended without allocating.
struct Line {
  // Head, two numbers, the escaped fields with their quotes, the rest.
  char buf[256 + AUDIT_PARAM1_SIZE + 2 * AUDIT_TEXT_SIZE];
  // The put methods neither check for room nor terminate. They rely on buf being sized for one
  // AUDIT_PARAM1_SIZE field, two AUDIT_TEXT_SIZE fields and a short head.
  size_t n = 0;

  void put(char c) { buf[n++] = c; }
  void put(const char* s, size_t len) {
    memcpy(buf + n, s, len);
    n += len;
  }
  void put(const char* s) { put(s, strlen(s)); }
  void number(int64_t v) { n = static_cast<size_t>(std::to_chars(buf + n, buf + sizeof buf, v).ptr - buf); }
  // width digits of v, zero-padded (v in range).
  void digits(unsigned v, int width) {
    for (int i = width - 1; i >= 0; i--, v /= 10) buf[n + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
    n += static_cast<size_t>(width);
  }
  // ",field": escaped one byte further on, then quoted or moved back.
  void field(const char* text, size_t size, bool masked) {
    put(',');
    bool quote;
    const size_t len = csvInto(&quote, buf + n + 1, size, text, masked);
    if (quote) {
      // For a,b with n at 10, the text lies at 11 to 13, the opening quote goes to 10 and the
      // closing one to 14, over the terminator.
      buf[n] = '"';
      n += len + 1;
      put('"');
    } else {
      memmove(buf + n, buf + n + 1, len);
      n += len;
    }
  }
};

}  // namespace

// The result carries no enclosing quotes; *quote tells the caller whether to add them.
const char* AuditCSV(bool* quote, char* buf, size_t size, const char* text, bool masked) {
  csvInto(quote, buf, size, text, masked);
  return buf;
}

// Replaces any open sink; a null name just closes it. Lines are written only after a following
// AuditStart, and after a failure no sink is open.
int64_t AuditInitialize(envblock* env, const char* pszFile) {
  if (!pAuditMutex) {
    XSemMutexOpen(env, &auditMutex, AuditMutex);
    pAuditMutex = true;
  }
  bAudit = false;
  closeFile();
  if (!pszFile) return 0;
  if (strcmp(pszFile, "stdout") == 0 || strcmp(pszFile, "stderr") == 0) {
    // Index 3 is 'o' in "stdout" and 'e' in "stderr".
    fAudit = pszFile[3] == 'o' ? stdout : stderr;
  } else {
    // Owner-only: the lines show user names and statement texts. Never a link.
    int fd = open(pszFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The mode given to open applies only to a file it creates; this narrows an existing one
      // too.
      fchmod(fd, 0600);
      fAudit = fdopen(fd, "a");
      // Only a successful fdopen hands the descriptor over to the stream.
      if (!fAudit) close(fd);
    }
    if (!fAudit) {
      XTracePrintf(env, "Failed to create or open audit log file: %s\n", pszFile);
      return AUDIT_OPEN_FAILED;
    }
    // Unbuffered, so a write error shows in the result of fputs and not at some later flush.
    setvbuf(fAudit, nullptr, _IONBF, 0);
  }
  auditName = pszFile;
  return 0;
}

void AuditFinalize(envblock* env) {
  bAudit = false;
  closeFile();
  if (pAuditMutex) {
    XSemMutexClose(env, &auditMutex);
    pAuditMutex = false;
  }
}

void AuditStart(envblock*) {
  if (fAudit) bAudit = true;
}
void AuditStop(envblock*) { bAudit = false; }
bool AuditInitialized() { return fAudit != nullptr; }
bool AuditStarted() { return fAudit && bAudit; }
void AuditHide(envblock*, bool hide) { bAuditHide = hide; }
void AuditSetClock(AuditClockFn fn) { auditClock = fn; }

int64_t AuditWrite(envblock* env, int64_t cmd, int64_t rc, const time_t* start, const char* param1,
                   const char* param2, const int64_t* rows, const char* msg, const char* sqlstate) {
  if (!fAudit || !bAudit) return 0;
  const time_t now = auditClock ? auditClock() : time(nullptr);
  struct tm tmv{};
  localtime_r(&now, &tmv);

  const QueryValues* qv = env->pstThisThread ? env->pstThisThread->pstQueryValues : nullptr;
  // sizeof does not evaluate its operand, so a null qv does no harm here.
  char hard[sizeof qv->stApiCA.acHardError + 1];
  if (qv && qv->stApiCA.acHardError[0]) {
    // The array may be full with no terminator, hence strnlen and the extra byte in hard. A hard
    // error replaces the caller's message.
    const size_t len = strnlen(qv->stApiCA.acHardError, sizeof qv->stApiCA.acHardError);
    memcpy(hard, qv->stApiCA.acHardError, len);
    hard[len] = '\0';
    msg = hard;
  }
  char state[6] = "";
  auto copyState = [&](const char* from) {
    const size_t len = strnlen(from, 5);
    memcpy(state, from, len);
    state[len] = '\0';
  };
  if (sqlstate && *sqlstate) copyState(sqlstate);
  // Success without a message leaves the state column empty.
  if (!msg && strcmp(state, SQLSTATE_SUCCESS) == 0) state[0] = '\0';
  // Without a state from the caller, it is taken from the message: offsets 12 to 16 hold the state
  // and the text starts at 20. A message of 20 characters or fewer has no text left and becomes
  // null.
  if (msg && !state[0] && strncmp(msg, "Error state ", 12) == 0) {
    copyState(msg + 12);
    msg = strlen(msg) >= 21 ? msg + 20 : nullptr;
  }

  // Read once, so a concurrent AuditHide cannot mask one field of a line and show another.
  const bool hide = bAuditHide;
  // A failed login is logged with receipt 0 even when xactive is set.
  const bool noUser = (cmd == 6 && rc < 0) || !env->xactive;
  const uint32_t receipt = noUser ? 0 : static_cast<uint32_t>(env->xactive->receipt);
  Line line;
  const int year = tmv.tm_year + 1900;
  // digits would drop the leading digits of a longer year, so such years go through snprintf.
  if (year >= 0 && year <= 9999) {
    line.digits(static_cast<unsigned>(year), 4);
    line.put('-');
    line.digits(static_cast<unsigned>(tmv.tm_mon + 1), 2);
    line.put('-');
    line.digits(static_cast<unsigned>(tmv.tm_mday), 2);
    line.put(' ');
    line.digits(static_cast<unsigned>(tmv.tm_hour), 2);
    line.put(':');
    line.digits(static_cast<unsigned>(tmv.tm_min), 2);
    line.put(':');
    line.digits(static_cast<unsigned>(tmv.tm_sec), 2);
  } else {
    line.n = static_cast<size_t>(snprintf(line.buf, 32, "%04d-%02d-%02d %02d:%02d:%02d", year, tmv.tm_mon + 1,
                                          tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec));
  }
  line.put(',');
  static constexpr char kHex[] = "0123456789abcdef";
  // Eight digits, highest first: 0x1a2b gives 00001a2b.
  for (int shift = 28; shift >= 0; shift -= 4) line.put(kHex[(receipt >> shift) & 0xf]);
  line.put(',');
  if (qv && (cmd == 1 || cmd == 24 || cmd == 25 || (cmd == 23 && rc >= 0 && rc <= 9999)))
    line.number(qv->iRealQueryId);
  line.put(',');
  // The commas are written even when a value is absent, so columns keep their positions.
  if (const char* name = commandName(cmd)) line.put(name);
  line.put(',');
  line.number(rc);
  line.put(',');
  if (start) line.number(static_cast<int64_t>(now - *start));
  line.put(',');
  if (rows) line.number(*rows);
  line.field(param1, AUDIT_PARAM1_SIZE, hide);
  line.field(param2, AUDIT_TEXT_SIZE, hide);
  line.put(',');
  line.put(state);
  line.field(msg, AUDIT_TEXT_SIZE, hide);
  line.put('\n');
  line.buf[line.n] = '\0';

  XSemMutexGet(env, &auditMutex, WDB_INFINITE);
  errno = 0;
  // fAudit is tested again under the mutex, since the test at the top was made without it.
  const bool failed = !fAudit || fputs(line.buf, fAudit) == EOF;
  // Saved at once, because later calls may change errno.
  const int err = errno;
  std::string name;
  if (failed) name = auditName;
  XSemMutexRelease(env, &auditMutex);
  if (!failed) return 0;
  XTracePrintf(env, "Failed to write the audit log file %s: %s\n", name.c_str(), strerror(err));
  // The failure is always traced, but reaches the caller only when PCI_Enabled is set.
  return PCI_Enabled ? AUDIT_OPEN_FAILED : 0;
}
