/*
 * Writes formatted trace text to the trace file, to the standard output or, when the recorded
 * level has XTRC_ENGINE_ROUTE, to the engine through replaceable hooks; it also fetches stored
 * blobs. The print functions go by x_TraceInfo, not by xTraceLevel, so a new level changes the
 * file and the routing only once XTraceInit has recorded it. Blob reads go through a callback set
 * by XSetBlobQuery.
 */
#include "server/jastrel/util/xtrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/lib/cosi/wdbini.h"

int64_t xTraceLevel = 0;
int64_t xSuppressTrace = 0;
int64_t PCI_Enabled = 0;
XTraceInfo x_TraceInfo{};
std::atomic<bool> x_bTraceInitialized{false};

namespace {

void no_trace(const char*) {}
void no_settings(const char*) {}
int no_tracefile(int) { return -1; }

constexpr XTraceEngineHooks kStandinHooks{no_trace, no_settings, no_tracefile};
XTraceEngineHooks engine_hooks = kStandinHooks;

// The first trace call of any thread sets the state up, once.
void ensure_init() {
  // The acquire load pairs with the release store below, so a thread that sees true also sees
  // x_TraceInfo set up. The flag is read again under the lock because another thread may have done
  // the work while this one waited.
  if (x_bTraceInitialized.load(std::memory_order_acquire)) return;
  static std::mutex init_mutex;
  std::lock_guard<std::mutex> g(init_mutex);
  if (x_bTraceInitialized.load(std::memory_order_relaxed)) return;
  x_TraceInfo = XTraceInfo{};
  x_bTraceInitialized.store(true, std::memory_order_release);
}

bool routed() { return (x_TraceInfo.lTraceLevel & XTRC_ENGINE_ROUTE) != 0; }

void to_engine(const char* format, va_list ap) {
  // Text beyond XTRC_ROUTED_MAX bytes is cut by vsnprintf; the extra byte holds the NUL.
  std::vector<char> text(XTRC_ROUTED_MAX + 1);
  vsnprintf(text.data(), text.size(), format, ap);
  engine_hooks.col_trace(text.data());
}

}  // namespace

void XTraceVPrintfFile(envblock* /*env*/, const char* format, va_list ap) {
  ensure_init();
  if (x_TraceInfo.lTraceLevel == 0 || routed() || !x_TraceInfo.pTraceFile) return;
  vfprintf(x_TraceInfo.pTraceFile, format, ap);
}

void XTraceVPrintfStdout(envblock* /*env*/, const char* format, va_list ap) {
  ensure_init();
  if (routed()) {
    to_engine(format, ap);
    return;
  }
  vfprintf(stdout, format, ap);
  fflush(stdout);
}

void XTracePrintf(envblock* env, const char* format, ...) {
  va_list ap, ap2;
  va_start(ap, format);
  // A va_list that one printf call has consumed cannot be read again, so the second destination
  // needs its own copy. With routing on, the file call writes nothing and the text reaches the
  // engine once.
  va_copy(ap2, ap);
  XTraceVPrintfFile(env, format, ap);
  XTraceVPrintfStdout(env, format, ap2);
  va_end(ap2);
  va_end(ap);
}

void XTraceStmtPrintf(envblock* env, const char* format, ...) {
  ensure_init();
  va_list ap;
  va_start(ap, format);
  if (routed())
    to_engine(format, ap);
  else
    XTraceVPrintfFile(env, format, ap);
  va_end(ap);
}

void XTraceInit(envblock* /*env*/) {
  ensure_init();
  // Only the change from off to on opens a file. A move between two nonzero levels keeps the file
  // as it is, and a missing name or failed open leaves tracing on without one.
  if (x_TraceInfo.lTraceLevel == 0 && xTraceLevel != 0) {
    char section[64];
    utlConnectionSection(section, sizeof section);
    char name[256];
    if (WdbIniStringGet("corvane.ini", section, "TraceFileName", name, sizeof name) > 0) {
      // Owner-only: the file can show statement texts.
      int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        x_TraceInfo.pTraceFile = fdopen(fd, "w");
        if (x_TraceInfo.pTraceFile)
          setvbuf(x_TraceInfo.pTraceFile, nullptr, _IONBF, 0);
        else
          close(fd);
      }
    }
  } else if (x_TraceInfo.lTraceLevel != 0 && xTraceLevel == 0) {
    XTraceReset();
  }
  x_TraceInfo.lTraceLevel = xTraceLevel;
}

void XTraceInitPD(envblock* env, const char* settings) {
  engine_hooks.col_set_trace(settings);
  // Must come before the test below, since this call opens the file whose descriptor the engine
  // gets.
  XTraceInit(env);
  if (x_TraceInfo.pTraceFile) engine_hooks.col_set_tracefile(fileno(x_TraceInfo.pTraceFile));
}

void XTraceReset() {
  if (x_TraceInfo.pTraceFile) fclose(x_TraceInfo.pTraceFile);
  x_TraceInfo = XTraceInfo{};
  x_bTraceInitialized = true;
}

void XTraceSetEngineHooks(const XTraceEngineHooks* hooks) { engine_hooks = hooks ? *hooks : kStandinHooks; }

namespace {
// Without the catalog there is no system.blobs to read.
void noCatalog(envblock* env, int64_t /*blobid*/, CapBlobData* out) {
  out->liBytes = 0;
  out->pcData = nullptr;
  excJump(env->exceptions, excError(env, -1, "catalog not set up"));
}
std::atomic<XBlobQueryFn> blob_query{nullptr};
}  // namespace

void XSetBlobQuery(XBlobQueryFn fn) { blob_query.store(fn, std::memory_order_release); }

char* blobFetch(envblock* env, int64_t blobid, int64_t size) {
  if (size < 0) size = 0;
  auto* area = static_cast<char*>(hpAlloc(env, x_CallHeap, size + 17));
  // One block holds the CapBlobData in front and the text behind it. Zeroing it also supplies the
  // NUL after the copied bytes.
  memset(area, 0, static_cast<size_t>(size) + 17);
  auto* desc = reinterpret_cast<CapBlobData*>(area);
  XBlobQueryFn fn = blob_query.load(std::memory_order_acquire);
  (fn ? fn : noCatalog)(env, blobid, desc);
  int64_t n = desc->liBytes < size ? desc->liBytes : size;
  char* text = area + sizeof(CapBlobData);
  if (n > 0 && desc->pcData) memcpy(text, desc->pcData, static_cast<size_t>(n));
  return text;
}

void blobRelease(envblock* env, char* fetched) {
  // The block starts at the descriptor, so the pointer must be exactly the one blobFetch returned.
  if (fetched) hpFree(env, x_CallHeap, fetched - sizeof(CapBlobData));
}
