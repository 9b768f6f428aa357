// Sparse operands through their runs, laid out in windows of bits or merged
// by selects, so that no step waits on a guess of which operand's piece
// ends first.
// AND: the first operand's ones laid out, the second's runs looked up
// there. With every unit's ones fewer than RUNS_AND_MAX_RUN the merge of
// pieces copies nothing and puts every piece through the generator, so the
// result's runs put there make its bytes. A batch's run holds a unit's
// ones whole, so a shorter run vouches for its units.
// OR, XOR: the two operands' runs merged in order, put as fresh code.
// AND NOT: both operands laid out in one window, the second's runs
// cleared over the first's, the window's runs read back in order and put
// as fresh code (OR and XOR so too, set or flipped, for the tests).
#include "engine/bit/bitsparse.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/cmp/cmp.h"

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

  void open(CVID v, UINT first_cap = 4) {
    c = v->ctxreg;
    cap = first_cap;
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

// The next run into lo, hi; false at the end (LIMIT: or where a run too
// long to go on ends the stream).
template <bool LIMIT = true>
[[gnu::always_inline]] inline bool step(RunStream& s, const OnesRun*& p, const OnesRun*& e, POSN& lo, POSN& hi) {
  if (p == e) {
    const UINT n = s.fill();
    if (n == 0) return false;
    p = s.buf;
    e = s.buf + n;
  }
  if (LIMIT && p->count >= RUNS_AND_MAX_RUN) {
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

// ---- OR, XOR, AND NOT: fresh code ----

enum class Lay { SET, FLIP, CLEAR };

// A window whose words that receive ones are marked, a bit each, so that
// its runs are read back in order without a pass over every word.
struct MarkedWindow {
  static constexpr UINT MARK_WORDS = WIN_WORDS / 64;
  uint64_t w[WIN_WORDS + 2] = {};
  uint64_t mark[MARK_WORDS] = {};

  // Mark word s, left clear.
  uint64_t take_marks(UINT s) {
    const uint64_t m = mark[s];
    mark[s] = 0;
    return m;
  }
};

template <Lay OP>
[[gnu::always_inline]] inline void apply(uint64_t& w, uint64_t m) {
  if constexpr (OP == Lay::SET)
    w |= m;
  else if constexpr (OP == Lay::FLIP)
    w ^= m;
  else
    w &= ~m;
}

[[gnu::always_inline]] inline void mark(MarkedWindow& win, UINT i) { win.mark[i >> 6] |= uint64_t{1} << (i & 63); }

// Bits l..h-1 of the window (l < h <= WIN_BITS).
template <Lay OP>
[[gnu::always_inline]] inline void lay_bits(MarkedWindow& win, UINT l, UINT h) {
  // A lone one, the common case of sparse code: no mask to build.
  if (h - l == 1) [[likely]] {
    apply<OP>(win.w[l >> 6], uint64_t{1} << (l & 63));
    if constexpr (OP != Lay::CLEAR) mark(win, l >> 6);
    return;
  }
  if (h - l < 64) {
    const UINT i = l >> 6, sh = l & 63;
    const uint64_t m = (uint64_t{1} << (h - l)) - 1;
    apply<OP>(win.w[i], m << sh);
    if constexpr (OP != Lay::CLEAR) mark(win, i);
    if (sh + (h - l) > 64) [[unlikely]] {
      apply<OP>(win.w[i + 1], (m >> 1) >> (63 - sh));
      if constexpr (OP != Lay::CLEAR) mark(win, i + 1);
    }
    return;
  }
  for (UINT i = l >> 6; i * 64 < h; i++) {
    const UINT lo = i * 64 > l ? i * 64 : l, hi = i * 64 + 64 < h ? i * 64 + 64 : h;
    apply<OP>(win.w[i], (hi - lo == 64 ? ~uint64_t{0} : (uint64_t{1} << (hi - lo)) - 1) << (lo & 63));
    if constexpr (OP != Lay::CLEAR) mark(win, i);
  }
}

// s's runs from the window at base laid in it by OP; one reaching past it
// stays, cut at the window's end. False when s ended.
template <Lay OP>
bool lay_marked(RunStream& s, Place& pl, MarkedWindow& win, POSN base) {
  const OnesRun* p = pl.p;
  const OnesRun* e = pl.e;
  POSN lo = pl.lo > base ? pl.lo : base, hi = pl.hi;
  const POSN wend = base + WIN_BITS;
  bool more = true;
  for (;;) {
    lay_bits<OP>(win, static_cast<UINT>(lo - base), static_cast<UINT>((hi < wend ? hi : wend) - base));
    if (hi > wend) {
      lo = wend;
      break;
    }
    more = step<false>(s, p, e, lo, hi);
    if (!more || lo >= wend) break;
  }
  pl = Place{p, e, lo, hi};
  return more;
}

// Where the read-back stands: mark word s, its marks not yet read (m), the
// current word's ones not yet put (v, bit 0 at wbase).
struct Cursor {
  UINT s;
  uint64_t m;
  uint64_t v;
  POSN wbase;
};

// The window's lone ones from c on, while the generator is idle: a loop
// without calls, so that its place stays in registers. Stops at the first
// one that is not lone or that put refuses (true, c at its word) or at the
// window's end (false, the marks read left clear, the words too).
[[gnu::always_inline]] inline bool put_lone_ones(MarkedWindow& win, POSN base, Cursor& c, LoneOnes& lone, POSN& f) {
  UINT s = c.s;
  uint64_t m = c.m, v = c.v;
  POSN wbase = c.wbase;
  LoneOnes l = lone;
  POSN at = f;
  bool stopped = false;
  for (;;) {
    while (v) {
      const uint64_t low = v & (0 - v);
      const POSN lo = wbase + static_cast<UINT>(__builtin_ctzll(v));
      if ((v & (low << 1)) != 0 || !l.put(lo - at + 1)) [[unlikely]] {
        stopped = true;
        break;
      }
      at = lo + 1;
      v ^= low;
    }
    if (stopped) break;
    while (!m) {
      if (++s == MarkedWindow::MARK_WORDS) goto done;
      m = win.take_marks(s);
    }
    {
      const UINT i = s * 64 + static_cast<UINT>(__builtin_ctzll(m));
      m &= m - 1;
      v = win.w[i];
      win.w[i] = 0;
      wbase = base + 64 * POSN{i};
    }
  }
done:
  c = Cursor{s, m, v, wbase};
  lone = l;
  f = at;
  return stopped;
}

// The result's runs read back from the windows in order and put as fresh
// code: an isolated one after a gap, the common case of sparse results,
// through LoneOnes, the generator's place held in locals; any other run,
// and one that might end the segment, through put_spans.
struct FreshOut {
  BGEN* g = nullptr;
  POSN from = 0;  // the end of the runs put so far

  // The window's runs, the window left clear.
  void read_back(MarkedWindow& win, POSN base) {
    BGEN* const gen = g;
    POSN f = from;
    LoneOnes lone;
    lone.load(gen, f);
    // Mark word 0 taken here, the later ones as the loops reach them.
    Cursor c{0, win.take_marks(0), 0, base};
    bool idle = gen->cbne_SRG == 0;
    for (;;) {
      if (idle) {
        if (!put_lone_ones(win, base, c, lone, f)) break;
      } else if (!c.v) {
        // The next word, as put_lone_ones takes it.
        while (!c.m) {
          if (++c.s == MarkedWindow::MARK_WORDS) goto done;
          c.m = win.take_marks(c.s);
        }
        const UINT i = c.s * 64 + static_cast<UINT>(__builtin_ctzll(c.m));
        c.m &= c.m - 1;
        c.v = win.w[i];
        win.w[i] = 0;
        c.wbase = base + 64 * POSN{i};
        continue;
      }
      // c.v's lowest run through put_spans. v without it: the carry of its
      // lowest bit runs through it.
      const uint64_t v = c.v, low = v & (0 - v);
      const uint64_t rest = v & (v + low);
      lone.store(gen, f);
      const Range r{c.wbase + static_cast<UINT>(__builtin_ctzll(v)),
                    c.wbase + 64 - static_cast<UINT>(__builtin_clzll(v ^ rest))};
      put_spans(gen, f, &r, 1);
      f = r.hi;
      lone.load(gen, f);
      idle = gen->cbne_SRG == 0;
      c.v = rest;
    }
  done:
    lone.store(gen, f);
    from = f;
  }
};

// a OR b (B_OP SET) or a XOR b (FLIP): windows where either has a run.
template <Lay B_OP>
void either_runs(RunStream& a, RunStream& b, MarkedWindow& win, FreshOut& out) {
  Place pa, pb;
  bool ha = step<false>(a, pa.p, pa.e, pa.lo, pa.hi), hb = step<false>(b, pb.p, pb.e, pb.lo, pb.hi);
  while (ha || hb) {
    const POSN first = ha && (!hb || pa.lo <= pb.lo) ? pa.lo : pb.lo;
    const POSN base = first & ~POSN{WIN_BITS - 1};
    if (ha && pa.lo < base + WIN_BITS) ha = lay_marked<Lay::SET>(a, pa, win, base);
    if (hb && pb.lo < base + WIN_BITS) hb = lay_marked<B_OP>(b, pb, win, base);
    out.read_back(win, base);
  }
}

// The run of lower first position of the two heads as [lo, hi), its
// operand stepped past it, by selects. Each select apart: in one
// expression GCC makes them branches (OR a third slower).
[[gnu::always_inline]] inline void take_lower(const OnesRun*& pa, const OnesRun*& pb, POSN& lo, POSN& hi) {
  const OnesRun x = *pa, y = *pb;
  const bool ta = x.first <= y.first;
  const POSN first = ta ? x.first : y.first;
  const BITS count = ta ? x.count : y.count;
  pa += ta;
  pb += !ta;
  lo = first - 1;
  hi = lo + count;
}

// a OR b or a XOR b (XOR) by a merge of the two's batches, each next run
// chosen by a select (no branch to guess which operand's run comes first)
// and joined to the result's pending run, which goes out as the read-back
// puts a window's runs. The merge's steps run a count that neither batch
// can pass, so that no step asks where a batch ends.
template <bool XOR>
void merge_runs(RunStream& a, RunStream& b, FreshOut& out) {
  // An ended stream stands at a run beyond every position.
  static constexpr OnesRun END_RUN{~POSN{0}, 0};
  BGEN* const gen = out.g;
  POSN f = 0;
  LoneOnes lone;
  lone.load(gen, f);
  bool idle = gen->cbne_SRG == 0;
  const OnesRun *pa = &END_RUN, *ea = &END_RUN + 1, *pb = &END_RUN, *eb = &END_RUN + 1;
  bool enda = false, endb = false;
  const auto refill = [](RunStream& s, const OnesRun*& p, const OnesRun*& e, bool& ended) {
    const UINT n = s.fill();
    if (n == 0) {
      ended = true;
      p = &END_RUN;
      e = &END_RUN + 1;
    } else {
      p = s.buf;
      e = s.buf + n;
    }
  };
  refill(a, pa, ea, enda);
  refill(b, pb, eb, endb);
  // The pending run [clo, chi), empty at first and where XOR cancelled it.
  POSN clo = 0, chi = 0;
  const auto emit = [&](POSN lo, POSN hi) {
    if (hi == lo) return;
    lone.store(gen, f);
    const Range r{lo, hi};
    put_spans(gen, f, &r, 1);
    f = hi;
    lone.load(gen, f);
    idle = gen->cbne_SRG == 0;
  };
  for (;;) {
    if (pa == ea) refill(a, pa, ea, enda);
    if (pb == eb) refill(b, pb, eb, endb);
    if (enda && endb) break;
    // Steps that surely stay inside both batches (an ended one's run is
    // never taken while the other has runs).
    size_t left = enda ? static_cast<size_t>(eb - pb) : endb ? static_cast<size_t>(ea - pa)
                                                                : std::min<size_t>(ea - pa, eb - pb);
    POSN rlo = 0, rhi = 0;
    bool stopped = false;
    if (idle) {
      LoneOnes l = lone;
      POSN at = f;
      for (; left; left--) {
        take_lower(pa, pb, rlo, rhi);
        if (rlo > chi) [[likely]] {
          // The pending run is complete.
          if (chi - clo == 1 && l.put(chi - at)) [[likely]] {
            at = chi;
            clo = rlo;
            chi = rhi;
            continue;
          }
          if (chi == clo) {
            clo = rlo;
            chi = rhi;
            continue;
          }
        } else if (!XOR || rlo == chi) {
          chi = chi > rhi ? chi : rhi;
          continue;
        }
        stopped = true;
        left--;
        break;
      }
      lone = l;
      f = at;
    }
    if (!stopped) {
      if (left == 0) continue;
      // Not idle: one step at a time through put_spans.
      take_lower(pa, pb, rlo, rhi);
    }
    // The taken run [rlo, rhi) with the pending one, the general way.
    if (rlo > chi) {
      emit(clo, chi);
      clo = rlo;
      chi = rhi;
    } else if (!XOR || rlo == chi) {
      chi = chi > rhi ? chi : rhi;
    } else {
      // XOR of overlapping runs: the head before rlo is complete.
      if (rlo > clo) emit(clo, rlo);
      clo = chi < rhi ? chi : rhi;
      chi = chi < rhi ? rhi : chi;
    }
  }
  emit(clo, chi);
  lone.store(gen, f);
  out.from = f;
}

// a AND NOT b: windows where a has a run, b's runs before them passed.
void minus_runs(RunStream& a, RunStream& b, MarkedWindow& win, FreshOut& out) {
  Place pa, pb;
  bool ha = step<false>(a, pa.p, pa.e, pa.lo, pa.hi), hb = step<false>(b, pb.p, pb.e, pb.lo, pb.hi);
  while (ha) {
    const POSN base = pa.lo & ~POSN{WIN_BITS - 1};
    while (hb && pb.hi <= base) hb = step<false>(b, pb.p, pb.e, pb.lo, pb.hi);
    ha = lay_marked<Lay::SET>(a, pa, win, base);
    if (hb && pb.lo < base + WIN_BITS) hb = lay_marked<Lay::CLEAR>(b, pb, win, base);
    out.read_back(win, base);
  }
}

std::atomic<bool> fresh_runs{true};
std::atomic<bool> fresh_merge{true};

// Code bytes of an operand, about: a connect vector's segments are cut
// nearly full.
size_t code_bytes(CVID v) { return v->vtype == CONNECT_TYPE ? size_t{con_size(v)} * BIT_SEGMAX : v->physlen; }

}  // namespace

bool bit_fresh_runs_set(bool on) { return fresh_runs.exchange(on, std::memory_order_relaxed); }
bool bit_fresh_merge_set(bool on) { return fresh_merge.exchange(on, std::memory_order_relaxed); }

bool fresh_runs_fit(CVID avec, CVID bvec) {
  if (!fresh_runs.load(std::memory_order_relaxed)) return false;
  const size_t x = code_bytes(avec), y = code_bytes(bvec);
  return (x < y ? x : y) * FRESH_RUNS_MAX_RATIO >= (x < y ? y : x);
}

void fresh_runs_op(BGEN* g, CVID avec, CVID bvec, UINT what) {
  struct Work {
    RunStream a, b;
    MarkedWindow win;
  };
  thread_local const std::unique_ptr<Work> work = std::make_unique<Work>();
  Work& k = *work;
  k.a.open(avec, BATCH);
  k.b.open(bvec, BATCH);
  FreshOut out{g, 0};
  const bool merge = fresh_merge.load(std::memory_order_relaxed);
  if (what == BOOL_OR && merge)
    merge_runs<false>(k.a, k.b, out);
  else if (what == BOOL_XOR && merge)
    merge_runs<true>(k.a, k.b, out);
  else if (what == BOOL_OR)
    either_runs<Lay::SET>(k.a, k.b, k.win, out);
  else if (what == BOOL_XOR)
    either_runs<Lay::FLIP>(k.a, k.b, k.win, out);
  else
    minus_runs(k.a, k.b, k.win, out);
  breg_closeXL(k.a.c);
  breg_closeXL(k.b.c);
  avec->ctx_valid = bvec->ctx_valid = 0;
}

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
