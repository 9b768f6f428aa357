// The AND of sparse operands: the first operand's ones laid out in windows
// of bits, the second's runs looked up there, so that no step waits on a
// guess of which operand's piece ends first. With every unit's ones fewer
// than RUNS_AND_MAX_RUN the merge of pieces copies nothing and puts every
// piece through the generator, so the result's runs put there make its
// bytes. A batch's run holds a unit's ones whole, so a shorter run vouches
// for its units.
#include "engine/bit/bitsparse.h"

#include <memory>
#include <vector>

namespace {

constexpr UINT WIN_BITS = 65536;
constexpr UINT WIN_WORDS = WIN_BITS / 64;
constexpr UINT BATCH = 512;

// One operand's runs, a batch at a time.
struct RunStream {
  CTXREG* c = nullptr;
  POSN pos = 0;
  UINT cap = 4;  // small batches first: a long run gives up early
  bool long_run = false;
  OnesRun buf[BATCH];

  void open(CVID v) {
    c = v->ctxreg;
    cap = 4;
    long_run = false;
    breg_openrunsXL(c, &pos);
  }
  // The next batch's runs; 0 at the end.
  UINT fill() {
    const UINT n = breg_runsXL(c, &pos, buf, cap);
    cap = cap < BATCH ? 2 * cap : BATCH;
    return n;
  }
};

struct Window {
  uint64_t w[WIN_WORDS + 1] = {};
  // The words laid, each with the one after it, once each (runs are laid
  // in order, so a word's runs come together).
  uint16_t laid[WIN_WORDS + 1];
  UINT nlaid = 0;

  void clear() {
    for (UINT k = 0; k < nlaid; k++) w[laid[k]] = w[laid[k] + 1] = 0;
    nlaid = 0;
  }
};

// Result runs, half-open ranges of bit indexes, adjacent ones joined.
using Range = OnesSpan;
struct Result {
  std::vector<Range> runs;
  void add(POSN lo, POSN hi) {
    if (!runs.empty() && runs.back().hi == lo)
      runs.back().hi = hi;
    else
      runs.push_back(Range{lo, hi});
  }
};

// A stream's place: the current run (bit indexes, half-open, its head cut
// where a window ended) and the rest of its batch.
struct Place {
  const OnesRun* p = nullptr;
  const OnesRun* e = nullptr;
  POSN lo = 0, hi = 0;
};

[[gnu::always_inline]] inline bool step(RunStream& s, const OnesRun*& p, const OnesRun*& e, POSN& lo, POSN& hi) {
  if (p == e) {
    const UINT n = s.fill();
    if (n == 0) return false;
    p = s.buf;
    e = s.buf + n;
  }
  // A run too long to go on ends the stream.
  if (p->count >= RUNS_AND_MAX_RUN) {
    s.long_run = true;
    return false;
  }
  lo = p->first - 1;
  hi = lo + p->count;
  p++;
  return true;
}

// Each loop over one window holds its stream's place in locals (registers:
// the window's stores could alias fields).
// a's runs (their parts) from the window at base laid in it; one reaching
// past it stays, cut at the window's end. False when a ended.
bool lay_window(RunStream& a, Place& pl, Window& win, POSN base) {
  const OnesRun* p = pl.p;
  const OnesRun* e = pl.e;
  POSN lo = pl.lo > base ? pl.lo : base, hi = pl.hi;
  const POSN wend = base + WIN_BITS;
  uint64_t* const w = win.w;
  uint16_t* laid = win.laid + win.nlaid;
  UINT last = ~0u;
  bool more = true;
  for (;;) {
    const UINT l = static_cast<UINT>(lo - base), h = static_cast<UINT>((hi < wend ? hi : wend) - base);
    const UINT i = l >> 6, sh = l & 63;
    const uint64_t m = (uint64_t{1} << (h - l)) - 1;
    w[i] |= m << sh;
    w[i + 1] |= (m >> 1) >> (63 - sh);
    *laid = static_cast<uint16_t>(i);
    laid += i != last;
    last = i;
    if (hi > wend) {
      lo = wend;
      break;
    }
    more = step(a, p, e, lo, hi);
    if (!more || lo >= wend) break;
  }
  win.nlaid = static_cast<UINT>(laid - win.laid);
  pl = Place{p, e, lo, hi};
  return more;
}

// b's runs from the window at base looked up in it, the common parts
// added to res. False when b ended.
bool look_window(RunStream& b, Place& pl, const Window& win, POSN base, Result& res) {
  const OnesRun* p = pl.p;
  const OnesRun* e = pl.e;
  POSN lo = pl.lo > base ? pl.lo : base, hi = pl.hi;
  const POSN wend = base + WIN_BITS;
  const uint64_t* const w = win.w;
  bool more = true;
  for (;;) {
    const UINT l = static_cast<UINT>(lo - base), h = static_cast<UINT>((hi < wend ? hi : wend) - base);
    const UINT i = l >> 6, sh = l & 63;
    const uint64_t m = (uint64_t{1} << (h - l)) - 1;
    for (uint64_t v = ((w[i] >> sh) | ((w[i + 1] << 1) << (63 - sh))) & m; v;) {
      const UINT t = static_cast<UINT>(__builtin_ctzll(v));
      const UINT k = static_cast<UINT>(__builtin_ctzll(~(v >> t)));
      res.add(base + l + t, base + l + t + k);
      v &= ~(((uint64_t{1} << k) - 1) << t);
    }
    if (hi > wend) {
      lo = wend;
      break;
    }
    more = step(b, p, e, lo, hi);
    if (!more || lo >= wend) break;
  }
  pl = Place{p, e, lo, hi};
  return more;
}

bool and_runs(RunStream& a, RunStream& b, Window& win, Result& res) {
  Place pa, pb;
  bool ha = step(a, pa.p, pa.e, pa.lo, pa.hi), hb = step(b, pb.p, pb.e, pb.lo, pb.hi);
  while (ha && hb) {
    // The window of the later run; the other operand's runs before it
    // are passed.
    const POSN base = (pa.lo > pb.lo ? pa.lo : pb.lo) & ~POSN{WIN_BITS - 1};
    if (pa.hi <= base) {
      ha = step(a, pa.p, pa.e, pa.lo, pa.hi);
      continue;
    }
    if (pb.hi <= base) {
      hb = step(b, pb.p, pb.e, pb.lo, pb.hi);
      continue;
    }
    ha = lay_window(a, pa, win, base);
    hb = look_window(b, pb, win, base, res);
    win.clear();
    if (res.runs.size() > RUNS_AND_MAX_RESULT) return false;
  }
  return !a.long_run && !b.long_run;
}

}  // namespace

bool runs_and(BGEN* g, CVID avec, CVID bvec) {
  // Held by the thread from call to call (an allocation costs as much as a
  // sparse AND); the window is left cleared, the result's room kept while
  // small.
  struct Work {
    RunStream a, b;
    Window win;
    Result res;
  };
  thread_local const std::unique_ptr<Work> work = std::make_unique<Work>();
  Work& k = *work;
  k.a.open(avec);
  k.b.open(bvec);
  k.res.runs.clear();
  const bool ok = and_runs(k.a, k.b, k.win, k.res);
  breg_closeXL(k.a.c);
  breg_closeXL(k.b.c);
  avec->ctx_valid = bvec->ctx_valid = 0;
  if (ok) put_spans(g, 0, k.res.runs.data(), k.res.runs.size());
  if (k.res.runs.capacity() > 65536) std::vector<Range>().swap(k.res.runs);
  return ok;
}
