// dcl.trc: the process-wide trace, the banners, the record dumps and the
// timing lines.
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>

#include "client/library/engapi.h"
#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// Turns session records and timings into text and hands it to one static trace object. Level tests
// and writes go through DclTrace(), which opens the file on first use under dclTraceOpenLock and
// then sets dclTraceReady. The dump functions nest from session to domain to column and only
// return strings, so writing them is left to the caller. The banner and timing functions test the
// level first and write the text themselves.
CliTraceFile dclTrace{{}, -1, 0};
std::mutex dclTraceOpenLock;
std::atomic<bool> dclTraceReady{false};

void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer and appends the result. vsnprintf cuts a piece after 8447 bytes, so
// longer text has to come from several calls.
void add(std::string& out, const char* format, ...) {
  char line[8448];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  out += line;
}

const char* truth(int32_t v) { return v ? "TRUE" : "FALSE"; }

}  // namespace

CliTraceFile* DclTrace() {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // opened trace and skips the lock. Other threads wait for the lock and test again, so only one
  // of them opens the file.
  if (dclTraceReady.load(std::memory_order_acquire)) return &dclTrace;
  std::lock_guard<std::mutex> guard(dclTraceOpenLock);
  if (!dclTraceReady.load(std::memory_order_relaxed)) {
    CliTraceOpen(&dclTrace, "DCLTrace", "dcl.trc");
    CliInitialize();
    dclTraceReady.store(true, std::memory_order_release);
  }
  return &dclTrace;
}

// A pointer from DclTrace() still points at the same static object after a reset. Only its file is
// closed, and the next DclTrace() call opens it again.
void DCL_TraceReset() {
  std::lock_guard<std::mutex> guard(dclTraceOpenLock);
  if (dclTraceReady.load(std::memory_order_relaxed)) CliTraceClose(&dclTrace);
  dclTraceReady.store(false, std::memory_order_release);
}

bool DclTraceOn(int32_t level) { return CliTraceIsOnAt(DclTrace(), level) != 0; }

void DclTraceText(int32_t level, const std::string& text) {
  CliTraceWriteLocked(DclTrace(), level, text.c_str());
}

// Our own pointer form: glibc's %p already writes "0x" and "(nil)".
std::string DclPointerDigits(const void* p) {
  char buf[32];
  // Sixteen upper-case digits padded with zeros: 0x7F00 gives 0000000000007F00, and null gives
  // sixteen zeros.
  snprintf(buf, sizeof buf, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

std::string DclPointer(const void* p) { return "0x" + DclPointerDigits(p); }

// Only the difference between two results means anything, as the monotonic clock has no calendar
// origin. The division drops the remainder: 2 s and 5000999 ns give 2005000.
int64_t DclNowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void DclBanner(const char* operation) {
  if (!DclTraceOn(2)) return;
  std::string out;
  add(out, "***************\n* %s\n***************\n", operation);
  DclTraceText(2, out);
}

std::string DclColumnDump(const char* label, const COLUMN_HEADER* c) {
  std::string out = "\n";
  if (!c) {
    add(out, "%s: (null)\n", label);
    return out;
  }
  // The precision equals the array size, so printing stops at the end of ColName even if it holds
  // no NUL.
  add(out, "COLUMN:    %.131s\n----------\n", c->ColName);
  add(out, "%s -> DomName:   %.131s\n", label, c->DomName);
  add(out, "%s -> DomIdx:    %ld\n", label, long{c->DomIdx});
  add(out, "%s -> ColIdx:    %ld\n", label, long{c->ColIdx});
  add(out, "%s -> ColId:     %ld\n", label, long{c->ColId});
  add(out, "%s -> DataType:  %ld\n", label, long{c->DataType});
  add(out, "%s -> DataLen:   %ld\n", label, long{c->DataLen});
  add(out, "%s -> Scale:     %ld\n", label, long{c->Scale});
  add(out, "%s -> Precision: %ld\n", label, long{c->Precision});
  // Only exactly 1 prints as nullable, while Compress prints TRUE for any nonzero value.
  add(out, "%s -> Nulls:     %s\n", label, truth(c->Nulls == 1));
  add(out, "%s -> NbRows:    %ld\n", label, long{c->NbRows});
  add(out, "%s -> TokenSize: %ld\n", label, long{c->TokenSize});
  add(out, "%s -> ChunkSize: %ld\n", label, long{c->ChunkSize});
  add(out, "%s -> DataPtr:   %s\n", label, DclPointerDigits(c->DataPtr).c_str());
  add(out, "%s -> Compress:  %s\n", label, truth(c->Compress));
  return out;
}

std::string DclDomainDump(const char* label, const DOMAIN_HEADER* d, bool withColumns) {
  std::string out = "\n";
  if (!d) {
    add(out, "%s: (null)\n", label);
    return out;
  }
  add(out, "DOMAIN:    %.132s\n==========\n", d->DomName);
  add(out, "%s -> DomIdx:    %ld\n", label, long{d->DomIdx});
  add(out, "%s -> DomID:     %ld\n", label, long{d->DomID});
  add(out, "%s -> CollTab:   %ld\n", label, long{d->CollTab});
  add(out, "%s -> MaxLen:    %ld\n", label, long{d->MaxLen});
  add(out, "%s -> NbColumns: %ld\n", label, long{d->NbColumns});
  add(out, "%s -> NbEle:     %ld\n", label, long{d->NbEle});
  add(out, "%s -> ChunkSize: %ld\n", label, long{d->ChunkSize});
  add(out, "%s -> DataPtr:   %s\n", label, DclPointerDigits(d->DataPtr).c_str());
  add(out, "%s -> Compress:  %s\n", label, truth(d->Compress));
  add(out, "%s -> NumConv:   %s\n", label, truth(d->NumConv));
  add(out, "%s -> DomainType: %ld\n", label, long{d->DomainType});
  if (withColumns && d->pColHdr) {
    for (int32_t i = 0; i < d->NbColumns; i++) {
      std::string sub = std::string(label) + " -> pColHdr[" + std::to_string(i) + "]";
      out += DclColumnDump(sub.c_str(), &d->pColHdr[i]);
    }
  }
  return out;
}

// NetInfo is left out of the dump, and with it the password text.
std::string DclSessionDump(const char* label, const SESSION_PARAMS* s, bool withDomains) {
  std::string out = "\n";
  if (!s) {
    add(out, "%s: (null)\n", label);
    return out;
  }
  add(out, "%s:               %s\n", label, DclPointer(s).c_str());
  add(out, "%s -> Handle:     0x%" PRIx64 "\n", label, uint64_t{reinterpret_cast<uintptr_t>(s->Handle)});
  add(out, "%s -> Receipt:    0x%ld\n", label, long{s->Receipt});
  add(out, "%s -> Table:      %s\n", label, DclPointer(s->Table).c_str());
  if (s->szMessage[0]) add(out, "%s -> szMessage: %.31s\n", label, s->szMessage);
  if (s->szError[0]) add(out, "%s -> szError:   %.512s\n", label, s->szError);
  if (s->szState[0]) add(out, "%s -> szState:   %.5s\n", label, s->szState);
  if (withDomains && s->Table && s->Table->pDomHdr) {
    for (int32_t i = 0; i < s->Table->NbDomains; i++) {
      std::string sub = std::string(label) + " -> pDomHdr[" + std::to_string(i) + "]";
      out += DclDomainDump(sub.c_str(), &s->Table->pDomHdr[i], true);
    }
  }
  return out;
}

void DclTraceTiming(DCL_HANDLE* handle, const char* operation, const char* object, const DclTiming& t,
                    bool mutexHeld) {
  if (!handle || !DclTraceOn(1) || (!t.kvfCalled && !t.serverCalled)) return;
  // One thread cannot lock a std::mutex twice, so a caller that already holds handle->mutex must
  // pass true for mutexHeld. Otherwise the lock is taken here and kept until the trace is written.
  std::unique_lock<std::mutex> guard(handle->mutex, std::defer_lock);
  if (!mutexHeld) guard.lock();
  // Seconds since StartTime, which must come from the same clock. The operation's own duration is
  // the second number on the line: 1500000 microseconds print as 1.500.
  double since = static_cast<double>(DclNowMicros() - handle->StartTime) / 1e6;
  std::string out;
  if (t.kvfCalled)
    add(out, "%#9.3fs %s %#9.3fs KVF (%s)\n", since, operation, static_cast<double>(t.kvfMicros) / 1e6,
        object ? object : "");
  if (t.serverCalled)
    add(out, "%#9.3fs %s %#9.3fs SERVER (%s)\n", since, operation,
        static_cast<double>(t.serverMicros) / 1e6, object ? object : "");
  DclTraceText(1, out);
}

}  // namespace loader
