// Ordinal and random selection: positions to ordinals between two vectors
// and back, a shift-register selection and exact samples.
#include <sys/time.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bitpieces.h"
#include "engine/tst/terror.h"
#include "engine/tst/trand.h"

namespace {

UINT class3(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return vec->vvalue ? 1 : 0;
  if (vec->vtype != BIT_TYPE && vec->vtype != CONNECT_TYPE)
    cor::error("bit_cntndx(): REGNUM: %u is not a bit vector\n", vec->regnum);
  return 2;
}

BTYPE single(CVID dst, POSN p) {
  vec_atomic(dst, p);
  return p ? BCLASS_SINGLE : BCLASS_EMPTY;
}

bool pieces_only = false;

// A stretch of req's zeros at least this long passes src in bulk.
constexpr BITS PASS_MIN = 16;

// Passes the next k bits of s (fewer when it ends first) and returns the
// ones among them: whole descriptors counted by table where the stretch
// goes past the pieces at hand, the rest piece by piece.
BITS pass_counting(BitPieces& s, BITS k) {
  BITS ones = 0;
  auto pieces = [&](BITS n) {
    for (BITS done = 0; done < n && !s.end;) {
      const BITS t = std::min(s.n, n - done);
      if (s.v) ones += t;
      s.take(t);
      done += t;
    }
  };
  const BITS rest = s.n + s.next_n;
  if (k < rest + PASS_MIN) {
    pieces(k);
    return ones;
  }
  // The pieces at hand end on a unit boundary, s.prev.
  if (s.v) ones += s.n;
  if (s.next_v) ones += s.next_n;
  const POSN e = s.prev - rest + k;  // the last bit passed
  CTXREG* c = s.c;
  for (;;) {
    if (c->unpk_descr == BIT_NOREM) ones += s.pass_code(e).cv.ones;
    s.pos = s.prev;
    const BITS r = breg_nextXL(c, &s.pos);
    if (r == 0) {
      s.unit(0);
      return ones;
    }
    const BITS len = r > 1 ? r : s.pos - s.prev;
    if (len > e - s.prev) {
      s.unit(r);
      break;
    }
    ones += r > 1 ? r - 1 : 1;
    s.prev += len;
  }
  // The unit just decoded reaches past e: its bits up to e.
  pieces((s.n + s.next_n) - (s.prev - e));
  return ones;
}

// Both compressed and distinct. Rank: src's ones give the ordinal space,
// req's bits over them the result. Select: req's bits in ordinal space
// pick src's ones.
BTYPE merge(CVID dst, CVID src, CVID req, UINT what) {
  BGEN* g = gen_open(dst, dst == src || dst == req ? GEN_THROUGH_TEMP : GEN_DIRECT);
  dst->ctx_valid = 0;
  BitPieces s{src->ctxreg, 0};
  BitPieces r{req->ctxreg, 0};
  s.open(src);
  r.open(req);
  while (!s.end && !r.end) {
    if (what == 0 && r.v == 0 && r.n >= PASS_MIN && !pieces_only) {
      // src's ones under a long stretch of req's zeros: zeros of the result.
      const BITS k = r.n;
      put_unit(g, VRG_ZEROS, pass_counting(s, k));
      r.take(k);
      continue;
    }
    if (s.v == 0) {
      // Zeros of src: no ordinals; in select they are zeros of the result.
      if (what == 1) put_unit(g, VRG_ZEROS, s.n);
      if (what == 0) {
        const BITS k = s.n < r.n ? s.n : r.n;
        r.take(k);
        s.take(k);
      } else {
        s.take(s.n);
      }
      continue;
    }
    const BITS k = s.n < r.n ? s.n : r.n;
    put_unit(g, VRG_ZEROS | r.v, k);
    s.take(k);
    r.take(k);
  }
  breg_closeXL(s.c);
  breg_closeXL(r.c);
  src->ctx_valid = req->ctx_valid = 0;
  return gen_close(g);
}

bool merge_only = false;

// src's ones in 1..x for ascending x: its units read in turn, the packed
// bytes that end before x passed by table.
class OnesUpTo {
 public:
  explicit OnesUpTo(CVID src) : c_(src->ctxreg) { take(breg_openXL(c_, &pos_)); }
  ~OnesUpTo() { breg_closeXL(c_); }
  OnesUpTo(const OnesUpTo&) = delete;
  OnesUpTo& operator=(const OnesUpTo&) = delete;
  // x never below the last asked.
  BITS operator()(POSN x) {
    while (!end_ && x > base_ + len_) step(x);
    if (len_ == 0) return ones_;
    const BITS in = x - base_;
    return ones_ + (g_ ? std::min(in, len_ - 1) : in == len_);
  }

 private:
  // The unit the reader returned (r as breg_nextXL returns it) is current.
  void take(BITS r) {
    if (r == 0) {
      end_ = true;
      return;
    }
    g_ = r > 1;
    len_ = g_ ? r : pos_ - base_;
  }
  // Past the current unit towards x.
  void step(POSN x) {
    ones_ += g_ ? len_ - 1 : 1;
    base_ += len_;
    len_ = 0;
    if (c_->unpk_descr == BIT_NOREM) {
      // Packed bytes that end before x, counted by table; a long form or
      // a marker stops the loop (the block ends in one) for the reader.
      const BYTE* from = c_->ptr_data + c_->phys_len;
      const BYTE* p = from;
      POSN b = base_;
      BITS o = ones_;
      for (UINT d = *p; d >= 0x40; d = *++p) {
        const uint32_t ob = PACK_ONES_BITS[d];
        if (b + (ob >> 8) >= x) break;
        b += ob >> 8;
        o += ob & 0xFF;
      }
      if (p != from) {
        c_->ptr_data = const_cast<BYTE*>(p);
        c_->phys_len = 0;
        base_ = b;
        ones_ = o;
      }
    }
    pos_ = base_;
    take(breg_nextXL(c_, &pos_));
  }

  CTXREG* c_;
  POSN pos_ = 0;
  POSN base_ = 0;  // bits before the current unit
  BITS ones_ = 0;  // ones before it
  BITS len_ = 0;   // its length, 0 past the end
  bool g_ = false;
  bool end_ = false;
};

bool windows_off = false;

// The same over dense code: src's bits laid in windows of words by the
// dense OR's decoder, each count a popcount of the words up to x (one or
// two words a request at a deletion's density, where the unit walk took a
// step per unit). Windows without a one of src, and those no x falls in
// before src's next one, are not laid.
class WindowOnesUpTo {
 public:
  explicit WindowOnesUpTo(CVID src) : r_(src), w_(std::make_unique<uint64_t[]>(BIT_WINDOW_WORDS + 2)) {}
  [[gnu::always_inline]] BITS operator()(POSN x) {
    if (x > end_) move(x);
    if (x <= base_) return ones_;
    const POSN b = x - base_ - 1;
    const UINT word = static_cast<UINT>(b >> 6);
    while (wi_ < word) in_ += static_cast<BITS>(__builtin_popcountll(w_[wi_++]));
    return ones_ + in_ + static_cast<BITS>(__builtin_popcountll(w_[word] & (~uint64_t{0} >> (63 - (b & 63)))));
  }

 private:
  // To the window of x (past the one laid): the laid one counted whole.
  void move(POSN x) {
    for (;;) {
      if (laid_) {
        for (; wi_ < BIT_WINDOW_WORDS; wi_++) in_ += static_cast<BITS>(__builtin_popcountll(w_[wi_]));
        ones_ += in_;
        next_ = base_ + BIT_WINDOW_BITS;
        laid_ = false;
      }
      wi_ = 0;
      in_ = 0;
      const POSN want = (x - 1) & ~POSN{BIT_WINDOW_BITS - 1};
      const POSN at = r_.next_set(next_) & ~POSN{BIT_WINDOW_BITS - 1};
      if (at > want) {
        // No one of src from next_ up to x's window.
        end_ = base_ = at < POSN{0} - BIT_WINDOW_BITS ? at : ~POSN{0};
        return;
      }
      base_ = at > next_ ? at : next_;
      r_.fill(w_.get(), base_);
      laid_ = true;
      end_ = base_ + BIT_WINDOW_BITS;
      if (x <= end_) return;
    }
  }

  BitWindows r_;
  std::unique_ptr<uint64_t[]> w_;
  POSN next_ = 0;  // the next window the reader may lay
  POSN base_ = 0;  // bits before the window laid
  POSN end_ = 0;   // the last position counted by ones_, in_ and the window
  BITS ones_ = 0;  // ones before the window
  BITS in_ = 0;    // ones of its words before wi_
  UINT wi_ = 0;
  bool laid_ = false;
};

// Rank through req's runs: the ones of src under a run of req have
// consecutive ordinals, so each run is one span of the result, from the
// counts of src's ones before it and through it.
template <class Upto>
[[gnu::always_inline]] inline BTYPE rank_runs(CVID dst, CVID src, CVID req) {
  BGEN* g = gen_open(dst, dst == src || dst == req ? GEN_THROUGH_TEMP : GEN_DIRECT);
  dst->ctx_valid = 0;
  constexpr UINT BATCH = 512;
  constexpr size_t HELD = 4096;
  OnesRun runs[BATCH];
  std::vector<OnesSpan> spans(HELD + BATCH);
  size_t k = 0;
  POSN from = 0;
  {
    Upto upto(src);
    CTXREG* rc = req->ctxreg;
    POSN pos = 0;
    breg_openrunsXL(rc, &pos);
    for (UINT n; (n = breg_runsXL(rc, &pos, runs, BATCH)) != 0;) {
      for (UINT i = 0; i < n; i++) {
        const BITS lo = upto(runs[i].first - 1);
        const BITS hi = upto(runs[i].first + runs[i].count - 1);
        if (hi == lo) continue;
        if (k && spans[k - 1].hi == lo)
          spans[k - 1].hi = hi;
        else
          spans[k++] = OnesSpan{lo, hi};
      }
      // The last span is held back: the next batch may extend it.
      if (k > HELD) {
        put_spans(g, from, spans.data(), k - 1);
        from = spans[k - 2].hi;
        spans[0] = spans[k - 1];
        k = 1;
      }
    }
    breg_closeXL(rc);
  }
  put_spans(g, from, spans.data(), k);
  src->ctx_valid = req->ctx_valid = 0;
  return gen_close(g);
}

// Without the instruction each count is a library call.
__attribute__((target("popcnt"))) BTYPE rank_windows_popcnt(CVID dst, CVID src, CVID req) {
  return rank_runs<WindowOnesUpTo>(dst, src, req);
}

BTYPE rank_windows(CVID dst, CVID src, CVID req) {
  if (bit_simd_level() >= BIT_SIMD_AVX2) return rank_windows_popcnt(dst, src, req);
  return rank_runs<WindowOnesUpTo>(dst, src, req);
}

}  // namespace

bool bit_cntndx_pieces_set(bool on) { return std::exchange(pieces_only, on); }

bool bit_cntndx_merge_set(bool on) { return std::exchange(merge_only, on); }

bool bit_cntndx_windows_set(bool on) { return !std::exchange(windows_off, !on); }

BTYPE bit_cntndx(CVID dst, CVID src, CVID req, UINT what) {
  if (what > 1) return 0;
  const UINT cs = class3(src);
  const UINT cr = class3(req);
  if (cs == 0 || cr == 0) return single(dst, 0);
  const POSN s = src->vvalue;
  const POSN r = req->vvalue;
  if (what == 0) {
    if (cs == 1 && cr == 1) return single(dst, r == s ? 1 : 0);
    if (cs == 1) return single(dst, bit_pos2cnt(req, s) ? 1 : 0);
    if (cr == 1) return single(dst, bit_pos2cnt(src, r));
    if (src == req) return bit_mask(dst, 1, bit_ones(src));
    if (!merge_only && !pieces_only)
      return !windows_off && bit_dense_operand(src) ? rank_windows(dst, src, req) : rank_runs<OnesUpTo>(dst, src, req);
    return merge(dst, src, req, 0);
  }
  if (cs == 1 && cr == 1) return single(dst, r == 1 ? s : 0);
  if (cs == 1) return single(dst, bit_pos2cnt(req, 1) ? s : 0);
  if (cr == 1) return single(dst, bit_index2(src, r));
  if (src != req) return merge(dst, src, req, 1);
  // One register has one reader.
  VID copy = vec_gettemp(dst->dbcnum);
  vec_copy(copy, req);
  const BTYPE cls = merge(dst, src, copy, 1);
  vec_freetemp(copy);
  return cls;
}

namespace {

// Positions chosen in ascending order reach sel in batches.
struct Chosen {
  CVID sel;
  std::vector<BITS> buf;
  void add(POSN p) {
    buf.push_back(p);
    if (buf.size() == 65536) flush();
  }
  void flush() {
    if (!buf.empty()) cast_int2bit(sel, buf.data(), static_cast<UINT>(buf.size()), 1);
    buf.clear();
  }
};

uint32_t clock_seed() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(tv.tv_sec) * static_cast<uint32_t>(tv.tv_usec);
}

}  // namespace

void bit_random_ctx(CVID sel, UINT N, RANCTX* ran) {
  vec_atomic(sel, 0);
  const uint64_t a = cor_ran2(ran);
  uint64_t x = a << 32 | cor_ran2(ran);
  Chosen c{sel, {}};
  for (uint64_t i = 1; i <= N; i++) {
    if (x >> 61 & 1) {
      c.add(i);
      x = ((x << 1) ^ 0x68) | 1;
    } else {
      x <<= 1;
    }
  }
  c.flush();
}

void bit_random(CVID sel, UINT N) {
  RANCTX ran;
  cor_ran_init(&ran, clock_seed());
  bit_random_ctx(sel, N, &ran);
}

bool bit_sample_pick(uint64_t N, uint64_t t, uint32_t u, uint64_t left) {
  // The product passes 2^64 once N passes about 2^33: 128 bits keep the
  // choice uniform.
  const unsigned __int128 prod = static_cast<unsigned __int128>(N + 1 - t) * (u - 1);
  return prod / 2147483647u < left;
}

void bit_sample_ctx(CVID sel, uint64_t n, uint64_t N, RANCTX* ran) {
  if (n > N) cor::error("bit_sample(): %llu of %llu\n", static_cast<unsigned long long>(n),
                        static_cast<unsigned long long>(N));
  vec_atomic(sel, 0);
  Chosen c{sel, {}};
  uint64_t chosen = 0;
  for (uint64_t t = 1; chosen < n; t++) {
    if (bit_sample_pick(N, t, cor_ran2(ran), n - chosen)) {
      c.add(t);
      chosen++;
    }
  }
  c.flush();
}

void bit_sample(CVID sel, uint64_t n, uint64_t N) {
  RANCTX ran;
  cor_ran_init(&ran, clock_seed());
  bit_sample_ctx(sel, n, N, &ran);
}

void bit_ver() { tst_verline("BIT"); }
