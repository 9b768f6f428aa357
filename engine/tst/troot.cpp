// The support data, output routing, the crash file and hex dumps.
#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/tst/tdebug.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tint.h"
#include "engine/tst/tmutex.h"

// Diagnostic text is formatted, serialised and sent to one of several places. test_print formats
// into a local buffer, takes mutex 1 through TstOutputLock and passes the bytes to test_write,
// which picks the crash file, or standard output and the trace descriptor. The dump and stack
// routines print through test_print, so they follow the same route. The descriptors and the quiet
// flag in tstdata are shared by all threads, and test_logerr opens and closes the crash file that
// redirects output.
TSTDATA tstdata = [] {
  TSTDATA t{};
  t.errcnum = TST_NOCONN_ERR;
  // -1 means not open; a zeroed field would name descriptor 0, which is a valid one.
  t.crashfd = -1;
  t.debugfd = -1;
  return t;
}();
TSTDATA* tdata = &tstdata;
UINT* cor_debugary = tstdata.debugary;

namespace {
thread_local int t_outdepth;  // this thread holds mutex 1 through the output routines
char* demangle_buf;           // for stack names in a crash report, taken at start-up
size_t demangle_len;
}  // namespace

TstOutputLock::TstOutputLock() : taken_(false) {
  // Only the outermost lock of a thread takes the mutex, so output routines can nest without
  // waiting for themselves. Before the lock tables exist nothing is taken, and taken_ records
  // that, so the destructor does not release a mutex it never got even if the tables appear
  // meanwhile.
  if (t_outdepth++ == 0 && cor_tables_ready()) {
    cormut_lock(1);
    taken_ = true;
  }
}

TstOutputLock::~TstOutputLock() {
  --t_outdepth;
  if (taken_) cormut_unlock(1);
}

// Continues after short writes and signals; on another error the rest is dropped and the caller is
// not told.
void tst_write_all(int fd, const char* buf, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, buf, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    buf += n;
    len -= static_cast<size_t>(n);
  }
}

void test_init() {
  tdata->errcnum = TST_NOCONN_ERR;
  tdata->crashfd = -1;
  tdata->debugfd = -1;
  tdata->quietf = 0;
  test_set_debug("**0 ", 1);
  test_set_debug("**0 ", 0);
  // Load the unwinder now: the first backtrace() of a crash must not have to.
  void* frames[2];
  backtrace(frames, 2);
  if (!demangle_buf) {
    demangle_len = 1024;
    // Must come from malloc, since __cxa_demangle may reallocate it. A repeated test_init keeps
    // the existing buffer.
    demangle_buf = static_cast<char*>(malloc(demangle_len));
  }
}

int test_set_tfile(int tracefd) {
  // The first trace descriptor stays: a second one is refused, not swapped in.
  if (tracefd < 0 || tdata->debugfd >= 0) return -1;
  tdata->debugfd = tracefd;
  return tracefd;
}

void pde() { tdata->quietf = 0; }
void pdq() { tdata->quietf = 1; }

void test_write(const char* buf, size_t len) {
  // Only the thread whose number matches errcnum writes to the crash file, and its text then goes
  // nowhere else. Other threads keep the normal route, where quietf silences standard output but
  // not the trace descriptor.
  if (tdata->crashfd >= 0 && tdata->errcnum == tst_getdbcnum()) {
    tst_write_all(tdata->crashfd, buf, len);
    return;
  }
  if (!tdata->quietf) fwrite(buf, 1, len, stdout);
  if (tdata->debugfd >= 0) tst_write_all(tdata->debugfd, buf, len);
}

int test_print(const char* fmt, ...) {
  char buf[TST_LINE];
  va_list ap;
  va_start(ap, fmt);
  // An installed hook takes over entirely, before the local buffer or the output lock is used.
  if (tst_support.vtest_print) {
    int n = tst_support.vtest_print(fmt, ap);
    va_end(ap);
    return n;
  }
  size_t n = do_print_bounded(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // Checked before writing, as test_write would otherwise read past the end of buf.
  if (n > sizeof buf - 1) cor::error("test_print(): internal buffer overflow\n");
  if (n == 0) return 0;
  TstOutputLock lock;
  test_write(buf, n);
  return static_cast<int>(n);
}

int cor_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (tst_support.vprintf) {
    int n = tst_support.vprintf(fmt, ap);
    va_end(ap);
    return n;
  }
  TstOutputLock lock;
  int n = tst_vprint_stdout(fmt, ap);
  va_end(ap);
  return n;
}

void tst_crashfile_name(char* buf, size_t bufsize) {
  char dir[FM_CORENV_MAX + 2] = "";
  char name[256];
  tst_crashname(name, sizeof name);
  if (get_parm_quiet("CDFPATH:%2047s", dir) > 0) {
    size_t dl = strlen(dir);
    // "/tmp" and "/tmp/" both give "/tmp/<name>.cdf"; without the parameter the file lands in the
    // current directory.
    snprintf(buf, bufsize, "%s%s%s.cdf", dir, dir[dl - 1] == '/' ? "" : "/", name);
  } else {
    snprintf(buf, bufsize, "%s.cdf", name);
  }
}

int test_logerr(const char* errmsg) {
  if (!errmsg) {
    if (tdata->crashfd >= 0) close(tdata->crashfd);
    tdata->crashfd = -1;
    return 0;
  }
  // A report is already open, so the message is not printed again and 1 tells the caller so.
  if (tdata->crashfd >= 0) return 1;
  fprintf(stderr, "FATAL ERROR: %s", errmsg);
  fflush(stderr);
  char path[FM_CORENV_MAX + 300];
  tst_crashfile_name(path, sizeof path);
  // Appending keeps earlier reports under the same name. If the open fails, crashfd stays -1 and
  // output continues on the normal route, still with a return of 0.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "test_logerr: cdf open: %s\n", strerror(errno));
    fflush(stderr);
  }
  tdata->crashfd = fd;
  return 0;
}

// ---- dumps ----

void db(const void* addr, size_t length) {
  const auto* p = static_cast<const unsigned char*>(addr);
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t end = start + length;
  // Rows start on 16-byte boundaries: 4 bytes at 0x1008 print as row 0x1000 with eight blank cells
  // first. Bytes outside the range are never read.
  for (uintptr_t line = start & ~uintptr_t{15}; line < end; line += 16) {
    char hex[16 * 3 + 2];
    char chr[16 + 2];
    char* h = hex;
    char* c = chr;
    for (int i = 0; i < 16; i++) {
      uintptr_t a = line + i;
      if (a >= start && a < end) {
        unsigned char b = *reinterpret_cast<const unsigned char*>(a);
        h += snprintf(h, 4, "%02x ", b);
        *c++ = isprint(b) ? static_cast<char>(b) : '.';
      } else {
        h += snprintf(h, 4, "   ");
        *c++ = ' ';
      }
      if (i == 7) {
        *h++ = ' ';
        *c++ = ' ';
      }
    }
    *h = 0;
    *c = 0;
    test_print("%14p %s%s\n", reinterpret_cast<const void*>(line), hex, chr);
  }
}

void dd(const void* addr, size_t length) {
  const auto* w = static_cast<const uint32_t*>(addr);
  // Bytes past the last whole word are not shown: a length of 10 prints 2 words.
  size_t n = length / 4;
  for (size_t i = 0; i < n; i++) {
    if (i % 4 == 0) test_print("\n%14p ", static_cast<const void*>(w + i));
    test_print("%08x ", w[i]);
  }
  test_print("\n");
}

void stk() {
  void* frames[64];
  int n = backtrace(frames, 64);
  for (int i = 0; i < n; i++) {
    Dl_info info{};
    const char* name = (dladdr(frames[i], &info) && info.dli_sname) ? info.dli_sname : "?";
    // Into a buffer taken at start-up; the demangler grows it only for very
    // long names.
    int status = -1;
    if (demangle_buf && name[0] == '_' && name[1] == 'Z') {
      char* out = abi::__cxa_demangle(name, demangle_buf, &demangle_len, &status);
      // The demangler may have moved the buffer, so the new pointer must be kept for the next
      // frame. On failure the mangled name is printed.
      if (status == 0 && out) name = demangle_buf = out;
    }
    // The name is capped at 400 characters because test_print treats a line that outgrows its
    // buffer as fatal.
    test_print("(ip:%14p stk:%14p) %.400s\n", frames[i], static_cast<void*>(nullptr), name);
  }
}

void stk_find() {}
void stk_find2() {}

void cor_stkdump(UINT) {
  test_print("\nMACHINE STACK\n");
  stk();
}
