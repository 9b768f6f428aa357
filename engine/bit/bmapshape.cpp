// Maps made from maps and bit vectors in one batched pass: selecting,
// compacting in place, appending with an offset, listing zeros or a bit
// vector's ones, inverting a one-to-one mapping and writing the tuple maps
// of a cross product. Each batch gathers its values with one call and
// writes them with one call; connect maps are read ahead of the pass.
#include <algorithm>
#include <atomic>

#include "engine/bit/bcastint.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"

namespace {

using ul = unsigned long;

constexpr BITS RAH_PASS = 0xA00000;
constexpr POSN RAH_SPREAD = 0x10000000;
constexpr int RAH_AHEAD = 20;
constexpr ELT JOIN_POLL = 0x8000000;

void trace(UINT level, const char* fmt, auto... v) {
  if (cor_debugary && cor_debugary['A']) printd(cor_debugary['A'] - 1, 'M', level, fmt, v...);
}

std::atomic<bool> gathered_only{false};

bool empty_bits(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }

bool wants_rah(CVID map) { return map->vtype == CONNECT_TYPE && !(map->vflag & FETCHED_VFLAG); }

// The span of a stored selection exceeds what batch ranges serve well.
bool spread(CVID sel) { return !empty_bits(sel) && bit_final(sel) - bit_index2(sel, 1) > RAH_SPREAD; }

// Batch read-ahead of a pass reading n elements of map, in ranges of B
// ordinals of ord (a copy of the pass's selection, or a mask 1 to n when
// sel is null), up to 20 ranges in front.
class PassRah {
 public:
  PassRah(CVID map, CVID sel, BITS n, UINT B) : map_(map), n_(n), B_(B) {
    if (!wants_rah(map) || n <= RAH_PASS) return;
    ord_ = vec_gettemp(map->dbcnum);
    if (sel)
      vec_copy(ord_, sel);
    else
      bit_mask(ord_, 1, n);
    for (int i = 0; i < RAH_AHEAD && asked_ < n_; i++) step();
  }
  PassRah(const PassRah&) = delete;
  PassRah& operator=(const PassRah&) = delete;
  ~PassRah() {
    if (ord_) vec_freetemp(ord_);
  }
  bool active() const { return ord_ != nullptr; }
  void step() {
    if (!ord_ || asked_ >= n_) return;
    map_rah(map_, ord_, asked_ + 1, B_);
    asked_ += B_;
  }

 private:
  VMREG* map_;
  VID ord_ = nullptr;
  BITS n_;
  UINT B_;
  ELT asked_ = 0;
};

// The element size of a map's first block (1 for an empty register).
UINT first_esiz(CVID map) {
  if (map->vtype == MAP_TYPE) return map->eltsiz;
  if (map->vtype != CONNECT_TYPE) return 1;
  VID seg = con_get_first_seg(map);
  if (!seg) return 1;
  const UINT w = seg->vtype == MAP_TYPE ? seg->eltsiz : 1;
  con_free_seg(seg);
  return w;
}

// N copies of the ascending list of sel's ones into consecutive elements
// from elt; a list that fits one buffer is read once.
void mreg_assign(CCTX ctx, CVID sel, ELT elt, ELT N) {
  if (empty_bits(sel) || N == 0) return;
  UINT C;
  UBINT* buf = cast_batchbuf(sel->dbcnum, &C);
  ELT next = elt;
  for (ELT copies = 0; copies < N;) {
    bool fit = true;
    UINT k = 0;
    bcast::Ones ones(sel);
    for (POSN p = ones.next(); p; p = ones.next()) {
      buf[k++] = p;
      if (k == C) {
        mreg_fill_u8(ctx, next, buf, k);
        next += k;
        k = 0;
        fit = false;
      }
    }
    ones.close();
    if (fit) {
      for (; copies < N; copies++, next += k) mreg_fill_u8(ctx, next, buf, k);
      return;
    }
    if (k) mreg_fill_u8(ctx, next, buf, k);
    next += k;
    copies++;
  }
}

// Hands sel's ones to batch(k, full) B at a time, the partial last batch
// too, each stretch of a run inside a batch first to take(first, count,
// at), the stretch's place in the batch; a full batch answering false
// ends the pass. True when the pass ran to the end.
template <class Take, class Batch>
bool sel_run_batches(CVID sel, UINT B, Take take, Batch batch) {
  CTXREG* c = sel->ctxreg;
  POSN pos = 0;
  OnesRun runs[256];
  UINT k = 0;
  bool whole = true;
  breg_openrunsXL(c, &pos);
  for (UINT n; whole && (n = breg_runsXL(c, &pos, runs, 256)) != 0;) {
    for (UINT i = 0; i < n && whole; i++) {
      POSN p = runs[i].first;
      for (BITS left = runs[i].count; left;) {
        const UINT t = static_cast<UINT>(std::min<BITS>(left, B - k));
        take(p, t, k);
        k += t;
        p += t;
        left -= t;
        if (k < B) continue;
        k = 0;
        if (!batch(B, true)) {
          whole = false;
          break;
        }
      }
    }
  }
  breg_closeXL(c);
  if (!whole) return false;
  if (k) batch(k, false);
  return true;
}

// sel's positions to batch(k, full) in buf, B at a time, as above; a run's
// positions are written in a loop of their own.
template <class Batch>
bool sel_batches(CVID sel, UBINT* buf, UINT B, Batch batch) {
  return sel_run_batches(
      sel, B,
      [buf](POSN p, UINT t, UINT at) {
        for (UINT j = 0; j < t; j++) buf[at + j] = p + j;
      },
      batch);
}

// Runs op on a copy of v: an operation whose output register is also an
// input, or whose two inputs share one reader.
template <class Op>
void via_copy(CVID v, Op op) {
  VID copy = vec_gettemp(v->dbcnum);
  vec_copy(copy, v);
  op(copy);
  vec_freetemp(copy);
}

}  // namespace

void map_sel(CVID dst, CVID src, CVID sel) {
  if (dst == src && src->vtype != ATOMIC_TYPE) {
    via_copy(src, [&](CVID copy) { map_sel(dst, copy, sel); });
    return;
  }
  trace(3, "map_sel(%u %u %u): enter\n", dst->regnum, src->regnum, sel->regnum);
  UINT B;
  UBINT* buf = cast_batchbuf(dst->dbcnum, &B);
  trace(6, "map_sel(): sortsize: %u\n", B);
  const BITS n = bit_onesXL(sel);
  PassRah rah(src, sel, n, B);
  if (!rah.active() && wants_rah(src) && spread(sel)) map_rah(src, sel, 0, 0);
  const UINT w = first_esiz(src);
  dst->ctx_valid = 0;
  map_create(dst, 0, w);
  if (n) {
    CTXREG* sc = src->ctxreg;
    mreg_open(sc);
    sel_batches(sel, buf, B, [&](UINT k, bool) {
      mreg_get_multi_u8(sc, buf, k);
      map_append(dst, buf, k);
      rah.step();
      return true;
    });
    mreg_close(sc);
  }
  trace(4, "map_sel(): exit\n");
}

namespace {

// Moves the elements at sel's ones (n of them) to elements 1, 2, ... and
// deletes the rest; with poll, col_abort after each full batch may stop
// the pass (the elements compacted so far stay). 1 when it did.
UINT compact(CVID vec, CVID sel, BITS n, bool poll) {
  const bool gathered = gathered_only.load(std::memory_order_relaxed);
  const ELT L = map_length(vec);
  UINT B;
  UBINT* buf = cast_batchbuf(vec->dbcnum, &B);
  if (wants_rah(vec) && !empty_bits(sel) && (n > RAH_PASS || spread(sel))) map_rah(vec, sel, 0, 0);
  UINT aborted = 0;
  ELT written = 0;
  if (n) {
    // The k-th selected element is never before element k, and each batch
    // is read before it is written: compacting in place is safe.
    CTXREG* c = vec->ctxreg;
    mreg_open(c);
    auto write = [&](UINT k, bool full) {
      mreg_fill_u8(c, written + 1, buf, k);
      written += k;
      return !(full && poll && col_abort(vec->dbcnum));
    };
    if (gathered) {
      aborted = !sel_batches(sel, buf, B, [&](UINT k, bool full) {
        mreg_get_multi_u8(c, buf, k);
        return write(k, full);
      });
    } else {
      // A run's elements are read as one range: the batches and so the
      // writes are the gather's.
      aborted = !sel_run_batches(
          sel, B, [&](POSN p, UINT t, UINT at) { mreg_get_range_u8(c, p, buf + at, t); }, write);
    }
    mreg_close(c);
  }
  if (written < L) deletelt(vec, written + 1, L - written);
  return aborted;
}

}  // namespace

bool map_compress_gathered_set(bool on) { return gathered_only.exchange(on, std::memory_order_relaxed); }

UINT map_compress(CVID vec, CVID sel) {
  const BITS n = bit_onesXL(sel);
  if (n == map_length(vec)) return 0;
  return compact(vec, sel, n, true);
}

void deletelt_sel(CVID vec, CVID sel) {
  if (vec->vtype == ATOMIC_TYPE || empty_bits(sel)) return;
  if (vec_logic_type(vec) != MAP_TYPE) {
    delete_runs(vec, sel);
    return;
  }
  // A map keeps what sel leaves, compacted in one pass.
  const ELT L = map_length(vec);
  if (L == 0) return;
  VID keep = vec_gettemp(vec->dbcnum);
  bit_mask(keep, 1, L);
  bit_boolop(keep, keep, sel, BOOL_ANDNOT);
  const BITS n = bit_onesXL(keep);
  if (n < L) compact(vec, keep, n, false);
  vec_freetemp(keep);
}

void map_concat(CVID dst, CVID src, MVAL delta) {
  if (dst == src && src->vtype != ATOMIC_TYPE) {
    via_copy(src, [&](CVID copy) { map_concat(dst, copy, delta); });
    return;
  }
  trace(3, "map_concat(%u %u %lu): enter\n", dst->regnum, src->regnum, static_cast<ul>(delta));
  UINT B;
  UBINT* buf = cast_batchbuf(dst->dbcnum, &B);
  trace(6, "map_concat(): sortsize: %u\n", B);
  const ELT n = map_length(src);
  PassRah rah(src, nullptr, n, B);
  if (n) {
    CTXREG* sc = src->ctxreg;
    mreg_open(sc);
    for (ELT done = 0; done < n;) {
      const UINT k = static_cast<UINT>(std::min<ELT>(B, n - done));
      for (UINT i = 0; i < k; i++) buf[i] = done + 1 + i;
      mreg_get_multi_u8(sc, buf, k);
      if (delta)
        for (UINT i = 0; i < k; i++) buf[i] += delta;
      map_append(dst, buf, k);
      done += k;
      rah.step();
    }
    mreg_close(sc);
  }
  trace(4, "map_concat(): exit\n");
}

ELT map_nulls(CVID N_s, CVID vec) {
  const ELT n = map_length(vec);
  N_s->ctx_valid = 0;
  map_create(N_s, 0, map_mval2esiz(n));
  if (n == 0) return 0;
  UINT B;
  UBINT* buf = cast_batchbuf(vec->dbcnum, &B);
  PassRah rah(vec, nullptr, n, B);
  CTXREG* vc = vec->ctxreg;
  CTXREG* nc = N_s->ctxreg;
  mreg_open(vc);
  mreg_open(nc);
  nc->end_count = 0x4000;
  ELT found = 0;
  for (ELT done = 0; done < n;) {
    const UINT k = static_cast<UINT>(std::min<ELT>(B, n - done));
    for (UINT i = 0; i < k; i++) buf[i] = done + 1 + i;
    mreg_get_multi_u8(vc, buf, k);
    UINT z = 0;
    for (UINT i = 0; i < k; i++)
      if (buf[i] == 0) buf[z++] = done + 1 + i;
    if (z) mreg_fill_u8(nc, found + 1, buf, z);
    found += z;
    done += k;
    rah.step();
  }
  mreg_close(nc);
  mreg_close(vc);
  return found;
}

void bit2map(CVID map, CVID bit) {
  const BITS k = bit_onesXL(bit);
  map->ctx_valid = 0;
  map_create(map, k, 4);
  if (k == 0) return;
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  mreg_assign(c, bit, 1, 1);
  mreg_close(c);
}

namespace {

// One batch of map_inverse: k records (tid, rank) with room for an end mark.
void inverse_batch(CCTX dc, CCTX ec, CVID dstE_s, CVID ords, SORTWORK8* list, UINT k) {
  mreg_get_multi_s8(ec, list, k);
  corsort_s8(list, k, 1);
  list[k] = SORTWORK8{0, 0};
  UINT j = 0;
  while (j < k && list[j].eid == 0) j++;  // no value: nothing to place
  ary2bit_s8(ords, list + j, k - j);
  bit_cntndx(ords, dstE_s, ords, 0);
  // Runs of consecutive output elements are written with one fill.
  POSN start = 0;
  UINT run = 0;
  auto flush = [&] {
    if (run == 1)
      mreg_putnext(dc, start, list[j].tid);
    else if (run > 1)
      mreg_fill_s8(dc, start, list + j, run);
    j += run;
  };
  bcast::Ones ones(ords);
  for (POSN p = ones.next(); p && j + run < k; p = ones.next()) {
    if (run && p == start + run) {
      run++;
      continue;
    }
    flush();
    start = p;
    run = 1;
  }
  ones.close();
  flush();
}

}  // namespace

void map_inverse(CVID dstT_s, CVID dstE_s, CVID srcT_s, CVID srcE_s) {
  if (srcT_s == dstE_s && srcT_s->vtype != ATOMIC_TYPE) {
    via_copy(srcT_s, [&](CVID copy) { map_inverse(dstT_s, dstE_s, copy, srcE_s); });
    return;
  }
  trace(3, "map_inverse(%u %u %u %u): enter\n", dstT_s->regnum, dstE_s->regnum, srcT_s->regnum, srcE_s->regnum);
  const ELT n = map_length(srcE_s);
  if (dstT_s->vtype == ATOMIC_TYPE) {
    dstT_s->ctx_valid = 0;
    map_create(dstT_s, 0, 4);
  }
  const ELT m = map_length(dstT_s);
  if (wants_rah(dstT_s) && (m > RAH_PASS || spread(dstE_s))) map_rah(dstT_s, nullptr, 0, 0);
  if (m < n) insertelt(dstT_s, m + 1, n - m);
  if (m > n) deletelt(dstT_s, n + 1, m - n);
  UINT B;
  SORTWORK8* list = reinterpret_cast<SORTWORK8*>(cast_batchbuf(dstT_s->dbcnum, &B));
  const UINT C = B / 2;
  trace(2, "map_inverse(): inlen: %lu outlen: %lu sortsize: %u\n", static_cast<ul>(n), static_cast<ul>(m), C);
  PassRah rah(srcE_s, nullptr, n, C);
  if (n) {
    VID ords = vec_gettemp(dstT_s->dbcnum);
    CTXREG* dc = dstT_s->ctxreg;
    CTXREG* ec = srcE_s->ctxreg;
    mreg_open(dc);
    mreg_open(ec);
    UINT k = 0;
    ELT r = 0;
    bcast::Ones ones(srcT_s);
    for (POSN t = ones.next(); t && r < n; t = ones.next()) {
      list[k++] = SORTWORK8{t, ++r};
      if (k == C - 1) {
        inverse_batch(dc, ec, dstE_s, ords, list, k);
        k = 0;
        rah.step();
      }
    }
    ones.close();
    if (k) inverse_batch(dc, ec, dstE_s, ords, list, k);
    mreg_close(ec);
    mreg_close(dc);
    vec_freetemp(ords);
  }
  trace(4, "map_inverse(): exit\n");
}

ELT mreg_join(CCTX octx, CCTX ictx, CVID osel, CVID isel, ELT elt, ELT max_elt) {
  const BITS I = bit_onesXL(osel), J = bit_onesXL(isel);
  // A product or sum past 64 bits does not fit anywhere: all ones is above
  // every max_elt, and nothing is written.
  ELT prod = 0, F = 0;
  if (__builtin_mul_overflow(I, J, &prod) || __builtin_add_overflow(elt, prod, &F)) return ~ELT{0};
  F -= 1;
  if (prod == 0 || F > max_elt) return F;
  if (ictx) mreg_assign(ictx, isel, elt, I);
  if (!octx) return F;
  if (J == 1) {
    mreg_assign(octx, osel, elt, 1);
    return F;
  }
  ELT next = elt, polled = elt;
  bcast::Ones ones(osel);
  for (POSN p = ones.next(); p; p = ones.next()) {
    mreg_fillval(octx, next, p, J);
    next += J;
    if (next - polled >= JOIN_POLL) {
      polled = next;
      if (col_abort(osel->dbcnum)) {
        F = next;
        break;
      }
    }
  }
  ones.close();
  return F;
}
