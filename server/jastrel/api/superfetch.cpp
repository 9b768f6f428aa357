// Super fetch (command 58): a query's whole result as texts, streamed in
// large buffers through a callback that runs on a writer thread. The
// engine thread fills one buffer while the writer hands the other on; the
// buffers change hands only through the two events.
#include <pthread.h>

#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/util/except.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int64_t kNoMemory = -10;
constexpr int64_t kNoBuffers = -50;
constexpr uint64_t kWriterStack = 128 * 1024;
constexpr int32_t kDateTextLen = 64;
constexpr char kNullByte = 127;

std::atomic<apiAllocFn> g_alloc{nullptr};

void* allocate(size_t n) {
  apiAllocFn fn = g_alloc.load();
  return fn ? fn(n) : malloc(n);
}

int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// Both threads read and clear the streaming flag.
std::atomic_ref<int64_t> streaming(SUPERFETCH_BLOCK* b) { return std::atomic_ref<int64_t>(b->bContinue); }

// Bytes of one column's value in the private area.
int64_t dataSize(const sqlvar* e) {
  switch (e->sqltype) {
    case 9: return e->sqllen + 2;
    case 8: return ((e->sqllen >> 8) & 0xFF) / 2 + 1;
    case 23: return 16;
    default: return e->sqllen;
  }
}

// Everything one command holds, released on every way out.
struct SuperFetch {
  SUPERFETCH_BLOCK b{};
  sqlda* d = nullptr;
  int16_t* inds = nullptr;
  char* data = nullptr;
  bool eventRead = false, eventWrite = false, thread = false;

  ~SuperFetch() {
    free(d);
    free(inds);
    free(data);
    streaming(&b).store(0);
    std::atomic_ref<int64_t>(b.bStop).store(1);
    if (thread) {
      WdbEventPost(b.hEventRead);
      WdbThreadWait(b.hThread);
    }
    if (eventRead) WdbEventClose(&b.hEventRead);
    if (eventWrite) WdbEventClose(&b.hEventWrite);
    free(b.Buffer1);
    free(b.Buffer2);
  }

  // The writer is free: the filled buffer becomes the one it sends.
  void handOver() {
    WdbEventWait(b.hEventWrite, WDB_INFINITE);
    std::swap(b.pCurrentReadBuffer, b.pCurrentWriteBuffer);
    std::swap(b.pCurrentReadSize, b.pCurrentWriteSize);
    std::swap(b.pCurrentReadPosition, b.pCurrentWritePosition);
    WdbEventPost(b.hEventRead);
  }
};

// Writes one row's texts at the fill position; false when they do not fit
// (the position is left as it was).
class RowWriter {
 public:
  RowWriter(char* buf, int64_t size, int64_t pos) : buf_(buf), size_(size), pos_(pos) {}
  bool text(const char* s, size_t n) {
    if (pos_ + static_cast<int64_t>(n) + 1 > size_) return fits_ = false;
    memcpy(buf_ + pos_, s, n);
    pos_ += static_cast<int64_t>(n);
    buf_[pos_++] = 0;
    return true;
  }
  bool ok() const { return fits_; }
  int64_t pos() const { return pos_; }

 private:
  char* buf_;
  int64_t size_;
  int64_t pos_;
  bool fits_ = true;
};

// A decimal's text without trailing zeros after the point, without a
// trailing point, "0" when nothing remains; false when it does not convert.
bool decimalText(const char* data, int64_t len, char* out, size_t* n) {
  if (xdectos(reinterpret_cast<const uint8_t*>(data), len, out) < 0) return false;
  size_t k = strlen(out);
  if (memchr(out, '.', k)) {
    while (k > 0 && out[k - 1] == '0') k--;
    if (k > 0 && out[k - 1] == '.') k--;
  }
  if (k == 0 || (k == 1 && out[0] == '-')) {
    out[0] = '0';
    k = 1;
  }
  *n = k;
  return true;
}

// "%<width>.<precision>g" of x into out (at least 40 bytes): std::to_chars
// with the general format and a precision gives printf's digits, right
// aligned here as printf does; the C locale's point. The text's length.
size_t general(char* out, double x, int precision, int width) {
  char digits[40];
  const auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::general, precision);
  const size_t n = static_cast<size_t>(r.ptr - digits);
  const size_t pad = n < static_cast<size_t>(width) ? static_cast<size_t>(width) - n : 0;
  memset(out, ' ', pad);
  memcpy(out + pad, digits, n);
  return pad + n;
}

template <class T>
void integer(RowWriter& w, const char* v, char* num) {
  T x;
  memcpy(&x, v, sizeof x);
  const auto r = std::to_chars(num, num + 24, x);
  w.text(num, static_cast<size_t>(r.ptr - num));
}

void writeRow(RowWriter& w, const sqlda* d, const char* nullText) {
  const size_t nullLen = nullText ? strlen(nullText) : 1;
  const char nullByte = kNullByte;
  const char* nul = nullText ? nullText : &nullByte;
  char num[XDEC_MAXPREC + 8];
  for (int i = 0; i < d->sqld && w.ok(); i++) {
    const sqlvar* e = sqlda_var(d, i);
    if (*e->sqlind == -1) {
      w.text(nul, nullLen);
      continue;
    }
    const char* v = e->sqldata;
    switch (e->sqltype) {
      case 1: integer<int16_t>(w, v, num); break;
      case 2: integer<int64_t>(w, v, num); break;
      case 21: integer<uint64_t>(w, v, num); break;
      case 3: {
        double x;
        memcpy(&x, v, sizeof x);
        w.text(num, general(num, x, 15, 23));
        break;
      }
      case 15: {
        float x;
        memcpy(&x, v, sizeof x);
        w.text(num, general(num, static_cast<double>(x), 6, 14));
        break;
      }
      case 8: {
        size_t k = 0;
        if (decimalText(v, e->sqllen, num, &k))
          w.text(num, k);
        else
          w.text(nul, nullLen);
        break;
      }
      case 6: {
        size_t k = e->sqllen > 0 ? static_cast<size_t>(e->sqllen) : 0;
        while (k > 1 && v[k - 1] == ' ') k--;
        w.text(v, k);
        break;
      }
      case 9: {
        int16_t l;
        memcpy(&l, v, sizeof l);
        w.text(v + sizeof l, l > 0 ? static_cast<size_t>(l) : 0);
        break;
      }
      default: w.text(nul, nullLen); break;
    }
  }
}

}  // namespace

void XApiSuperFetchSetAlloc(apiAllocFn fn) { g_alloc.store(fn); }

void* XApiSuperFetchWrite(void* block) {
  auto* b = static_cast<SUPERFETCH_BLOCK*>(block);
  pthread_setname_np(pthread_self(), "SuperFetch");  // the OS layer names no thread
  // After the callback's stop the writer keeps answering the events (each
  // buffer handed over is given back unsent) until the clean-up ends it, so
  // the engine thread never waits for a writer that has gone.
  for (;;) {
    WdbEventPost(b->hEventWrite);
    WdbEventWait(b->hEventRead, WDB_INFINITE);
    if (std::atomic_ref<int64_t>(b->bStop).load()) break;
    if (streaming(b).load() == 1 && *b->pCurrentWritePosition > SUPERFETCH_HEADER) {
      if (b->Function(b->caller, b->qd, *b->pCurrentWritePosition, *b->pCurrentWriteBuffer) < 0)
        streaming(b).store(0);
    }
    *b->pCurrentWritePosition = SUPERFETCH_HEADER;
  }
  return nullptr;
}

int64_t XApiSuperFetch(envblock* env, int64_t qd, int64_t maxRows, const char* nullText, void* caller,
                       SUPERFETCH_CALLBACK fn) {
  if (env->pstThisThread) env->pstThisThread->bCancellable.store(1);
  namelist* names = nullptr;
  const int64_t cols = new_internal_xfldname(env, qd, &names);
  SuperFetch sf;

  // The private descriptor: dates and times come as text.
  sf.d = static_cast<sqlda*>(allocate(SQLDASIZE(static_cast<int>(cols))));
  sf.inds = static_cast<int16_t*>(allocate(static_cast<size_t>(cols > 0 ? cols : 1) * sizeof(int16_t)));
  if (!sf.d || !sf.inds) return kNoMemory;
  memset(static_cast<void*>(sf.d), 0, SQLDASIZE(static_cast<int>(cols)));
  sf.d->sqln = sf.d->sqld = static_cast<int16_t>(cols);
  int64_t bytes = 0;
  for (int i = 0; i < cols; i++) {
    sqlvar* e = sqlda_var(sf.d, i);
    e->sqltype = static_cast<int16_t>(names[i].type);
    e->sqllen = static_cast<int32_t>(names[i].length);
    switch (e->sqltype) {
      case 1: e->sqllen = 2; break;
      case 2: case 21: e->sqllen = 8; break;
      case 4: case 7: case 11:
        e->sqltype = 9;
        e->sqllen = kDateTextLen;
        break;
      default: break;
    }
    e->sqlind = sf.inds + i;
    bytes += round8(dataSize(e));
  }
  sf.data = static_cast<char*>(allocate(static_cast<size_t>(bytes > 0 ? bytes : 8)));
  if (!sf.data) return kNoMemory;
  char* at = sf.data;
  for (int i = 0; i < cols; i++) {
    sqlvar* e = sqlda_var(sf.d, i);
    e->sqldata = at;
    at += round8(dataSize(e));
  }

  SUPERFETCH_BLOCK& b = sf.b;
  b.Buffer1 = static_cast<char*>(allocate(SUPERFETCH_BUFFER + SUPERFETCH_HEADER));
  b.Buffer2 = static_cast<char*>(allocate(SUPERFETCH_BUFFER + SUPERFETCH_HEADER));
  if (!b.Buffer1 || !b.Buffer2) return kNoBuffers;
  b.cbBuffer1 = b.cbBuffer2 = SUPERFETCH_BUFFER + SUPERFETCH_HEADER;
  b.Position1 = b.Position2 = SUPERFETCH_HEADER;
  b.pCurrentReadBuffer = &b.Buffer1;
  b.pCurrentReadSize = &b.cbBuffer1;
  b.pCurrentReadPosition = &b.Position1;
  b.pCurrentWriteBuffer = &b.Buffer2;
  b.pCurrentWriteSize = &b.cbBuffer2;
  b.pCurrentWritePosition = &b.Position2;
  b.caller = caller;
  b.qd = qd;
  b.Function = fn;
  b.bContinue = 1;
  sf.eventRead = WdbEventCreate(&b.hEventRead, nullptr, false) == COSI_OK && b.hEventRead;
  sf.eventWrite = WdbEventCreate(&b.hEventWrite, nullptr, false) == COSI_OK && b.hEventWrite;
  if (!sf.eventRead || !sf.eventWrite) return kNoBuffers;
  sf.thread = WdbNamedThreadBegin(&b.hThread, XApiSuperFetchWrite, kWriterStack, nullptr, &b, "SuperFetch") == COSI_OK;
  if (!sf.thread) return kNoBuffers;

  int64_t rc = 0;
  int64_t rows = 0;
  bool cancelled = false;
  bool need = true;
  while (streaming(&b).load() == 1) {
    const int32_t user = env->pstThisThread ? env->pstThisThread->iUserState.load() : 0;
    if (user == 2 || user == 3) {
      cancelled = true;
      break;
    }
    if (maxRows > 0 && rows >= maxRows) break;
    if (need) {
      int64_t got = 0;
      excStatus_t st;
      excTry(
          env->exceptions, st,
          [&] { got = new_xfetch(env, qd, sf.d, rows == 0 ? QEP_FETCH_FIRST : QEP_FETCH_NEXT, nullptr, 0, 1); },
          [&](excStatus_t& s) {
            got = -1;
            s.peType = nullptr;
          },
          excNoFinally);
      if (got == API_END_OF_DATA) break;
      if (got < 0) {
        rc = got;
        break;
      }
      need = false;
    }
    RowWriter w(*b.pCurrentReadBuffer, *b.pCurrentReadSize, *b.pCurrentReadPosition);
    writeRow(w, sf.d, nullText);
    if (w.ok()) {
      *b.pCurrentReadPosition = w.pos();
      rows++;
      need = true;
      continue;
    }
    if (*b.pCurrentReadPosition == SUPERFETCH_HEADER) {
      // A row larger than the empty buffer: twice the room, then again.
      const int64_t size = *b.pCurrentReadSize * 2;
      char* grown = static_cast<char*>(allocate(static_cast<size_t>(size)));
      if (!grown) {
        rc = kNoMemory;
        break;
      }
      free(*b.pCurrentReadBuffer);
      *b.pCurrentReadBuffer = grown;
      *b.pCurrentReadSize = size;
      continue;
    }
    sf.handOver();
  }
  if (!cancelled && rc == 0) {
    sf.handOver();
    WdbEventWait(b.hEventWrite, WDB_INFINITE);
  }
  return rc;
}

// ---- Command handler -------------------------------------------------------------------

int64_t apiCmdSuperFetch(envblock* env, int64_t, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd) || !q->pvData1) return -16;
  auto fn = reinterpret_cast<SUPERFETCH_CALLBACK>(q->pvData1);
  return XApiSuperFetch(env, qd, q->lLong1, q->pcString1, q->pvData2, fn);
}
