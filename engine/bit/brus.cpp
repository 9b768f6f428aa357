// Inverted lists (ESV, RUS) from a column's tuple-to-entity form (RSV,
// EUV): built and grown batch by batch, rebuilt for chosen entities, and
// renumbered. A batch of pair records is sorted by entity so that each
// list is opened once per batch and written with one cast.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/bit/bbatch.h"
#include "engine/bit/bcastint.h"
#include "engine/bit/bit.h"
#include "engine/bit/broom.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/mm/mm.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

// Last: it defines MAP_TYPE, a name the engine's vector types also use.
#include <sys/mman.h>

namespace {

constexpr UINT SMALL_RUS_CAP = 0x200000;  // records, for RUS of 1..16,383 lists
constexpr ELT SMALL_RUS = 16383;
constexpr ELT LIST_START = 16383;  // temporary maps: first size, then growth
constexpr ELT LIST_GROWTH = 16384;
constexpr UINT RUNS = 65536;  // insertion runs the data page holds
constexpr POSN LIMIT4 = 0xFFFFFFFF;

template <class R>
constexpr bool WIDE = sizeof(R) == sizeof(SORTWORK8);

void sort_pairs(SORTWORK4* l, UINT n) { corsort_s4(l, n, 2); }
void sort_pairs(SORTWORK8* l, UINT n) { corsort_s8(l, n, 2); }
void gather(CCTX c, SORTWORK4* l, UINT n) { mreg_get_multi_s4(c, l, n); }
void gather(CCTX c, SORTWORK8* l, UINT n) { mreg_get_multi_s8(c, l, n); }
ELT build_eids(CVID b, const SORTWORK4* l, UINT n) { return ary2bit_s4(b, l, n); }
ELT build_eids(CVID b, const SORTWORK8* l, UINT n) { return ary2bit_s8(b, l, n); }
void add_tids(CVID b, const SORTWORK4* l, UINT f, UINT e) { cast_ary2bit_s4(b, l, f, e); }
void add_tids(CVID b, const SORTWORK8* l, UINT f, UINT e) { cast_ary2bit_s8(b, l, f, e); }

// The records one batch holds: the capacity less the end marker's slot.
template <class R>
UINT batch_records(CVID RUS, R** buf) {
  UINT entries = 0;
  *buf = reinterpret_cast<R*>(batch_buffer(RUS->dbcnum, &entries));
  UINT cap = WIDE<R> ? entries / 2 : entries;
  const ELT n = RUS->vtype == ATOMIC_TYPE ? 0 : c_length(RUS);
  if (n >= 1 && n <= SMALL_RUS) cap = std::min(cap, SMALL_RUS_CAP);
  return cap - 1;
}

// RUS as a compound vector, so that lists can be inserted into it.
void ensure_compound(CVID RUS) {
  if (bit_is_empty(RUS)) c_create(RUS, 0);
}

bool list_writer_old = false;

// Each group of equal eid in the sorted list goes into the list whose
// ordinal in RUS place(e) gives (0 skips the group); prepare(ruv, j) runs
// on the list first. A lone record on an empty list becomes the atomic
// tuple; with WORD (no prepare) written straight into RUS's element, not
// through a child register, where none is cached.
template <bool WORD, class R, class Place, class Prepare>
void write_groups(CCTX rc, const R* list, UINT N, Place place, Prepare prepare) {
  VID ruv = nullptr;
  for (UINT i = 0; i < N;) {
    UINT j = i + 1;
    while (j < N && list[j].eid == list[i].eid) j++;
    const ELT k = place(POSN{list[i].eid});
    if (WORD && k && j - i == 1 && !list_writer_old) {
      UBINT* w = creg_word(rc, k, ruv);
      ruv = nullptr;
      if (w && *w == 0) {
        *w = list[i].tid;
        i = j;
        continue;
      }
    }
    if (k) {
      ruv = creg_next(rc, k, ruv);
      prepare(ruv, k);
      if (j - i == 1 && bit_is_empty(ruv))
        vec_atomic(ruv, list[i].tid);
      else
        add_tids(ruv, list, i, j);
    }
    i = j;
  }
  creg_close(rc, ruv);
}

// Sorted records into the lists of their entities, ordinals read in ESV;
// fresh: ESV holds exactly the batch's entities, so the ordinals count up.
template <class R>
void write_by_ordinal(CVID ESV, CVID RUS, const R* list, UINT N, bool fresh = false) {
  CCTX ec = ESV->ctxreg;
  creg_open(RUS->ctxreg);
  if (fresh) {
    ELT j = 0;
    write_groups<true>(RUS->ctxreg, list, N, [&j](POSN) -> ELT { return ++j; }, [](CVID, ELT) {});
    return;
  }
  breg_open(ec);
  write_groups<true>(RUS->ctxreg, list, N, [ec](POSN e) -> ELT {
    const ELT j = breg_nextcnt(ec, e);
    if (j == 0) cor::error("inverted lists: entity %lu is not in ESV\n", static_cast<unsigned long>(e));
    return j;
  }, [](CVID, ELT) {});
  breg_close(ec);
}

template <class R>
void sort_and_mark(R* list, UINT N) {
  sort_pairs(list, N);
  list[N] = R{0, 0};
}

// Records filled in ascending tid order into (eid, tid) order, by a stable
// counting sort by eid where its scatter stays in the caches: a batch no
// larger than the sort buffer whose entities span no more numbers than it
// holds records nor than COUNTING_SPAN, or a larger batch whose entities
// span at most COUNTING_WIDE_SPAN numbers (few enough open write streams).
// Otherwise the comparison sort, which also shares a large batch among
// threads, is faster, and sorts the records in place with the end marker
// after them. Tids are distinct, so the order is the sort's. Only the tids
// are scattered, into a room kept by the caller across batches, which the
// writer then reads entity by entity: half the bytes of moving the
// records, and none written back.
constexpr UINT COUNTING_MIN = 256;
constexpr UINT COUNTING_SPAN = 16384;
constexpr UINT COUNTING_WIDE_SPAN = 4096;

// extent: the largest eid less the smallest.
bool counting_fits(UINT N, std::uint64_t extent) {
  if (N < COUNTING_MIN) return false;
  if (N <= VM_SORTSIZ) return extent < std::min(N, COUNTING_SPAN);
  return extent < COUNTING_WIDE_SPAN;
}

template <class R>
using Tid = decltype(R::tid);

// Parts of a large counting sort, each on its own engine thread; a part
// that gets no thread runs on the caller. Disjoint writes in each phase,
// joined before the next.
constexpr UINT COUNT_PARTS = 8;
constexpr UINT COUNT_PART_MIN = 1u << 20;  // records, below which a thread costs more than it saves
constexpr UINT COUNT_RESERVE = 16;         // thread slots left free for others

struct PartRun {
  void (*fn)(void*, UINT);
  void* rec;
  UINT part;
};

void* part_main(void* arg) {
  const PartRun& r = *static_cast<const PartRun*>(arg);
  r.fn(r.rec, r.part);
  return nullptr;
}

template <class F>
void run_parts(UINT P, F& f) {
  PartRun runs[COUNT_PARTS];
  UINT thr[COUNT_PARTS] = {};
  auto call = [](void* rec, UINT p) { (*static_cast<F*>(rec))(p); };
  for (UINT p = 1; p < P; p++) {
    runs[p] = PartRun{call, &f, p};
    thr[p] = cor_tables_ready() ? corthr_trycreate(0, part_main, &runs[p], COUNT_RESERVE) : 0;
  }
  f(0);
  for (UINT p = 1; p < P; p++) {
    if (thr[p])
      corthr_join(thr[p], nullptr);
    else
      f(p);
  }
}

// The counting sort's result as it is left for the writer: the tids by
// entity in tids, entity lo + k's ending at ends[k].
template <class R>
struct Counted {
  WorkRoom<Tid<R>> tids;
  UINT room = 0;
  std::vector<UINT> at, ends;
  decltype(R::eid) lo = 0;
};

// true: the batch was counted into c and list holds nothing of it.
template <class R>
bool sort_tid_ordered(R* list, UINT N, Counted<R>& c) {
  if (N < COUNTING_MIN) {
    sort_and_mark(list, N);
    return false;
  }
  const UINT P = N <= VM_SORTSIZ ? 1 : std::clamp<UINT>(N / COUNT_PART_MIN, 1, COUNT_PARTS);
  const UINT chunk = (N + P - 1) / P;
  auto from = [&](UINT p) { return std::min(N, p * chunk); };
  using E = decltype(R::eid);
  E los[COUNT_PARTS], his[COUNT_PARTS];
  auto bounds = [&](UINT p) {
    const UINT f = from(p), e = from(p + 1);
    E lo = list[f].eid, hi = lo;
    for (UINT i = f + 1; i < e; i++) {
      lo = std::min(lo, list[i].eid);
      hi = std::max(hi, list[i].eid);
    }
    los[p] = lo;
    his[p] = hi;
  };
  run_parts(P, bounds);
  const E lo = *std::min_element(los, los + P), hi = *std::max_element(his, his + P);
  if (!counting_fits(N, static_cast<std::uint64_t>(hi - lo))) {
    sort_and_mark(list, N);
    return false;
  }
  std::vector<UINT>& at = c.at;
  std::vector<UINT>& ends = c.ends;
  const UINT span = static_cast<UINT>(hi - lo) + 1;
  // at[p * span + k]: part p's records of entity lo + k, then where they go.
  at.assign(std::size_t{P} * span, 0);
  auto count = [&](UINT p) {
    UINT* cnt = at.data() + std::size_t{p} * span;
    for (UINT i = from(p), e = from(p + 1); i < e; i++) cnt[static_cast<UINT>(list[i].eid - lo)]++;
  };
  run_parts(P, count);
  // Entity by entity, the parts in order: stable.
  ends.assign(span, 0);
  UINT sum = 0;
  for (UINT k = 0; k < span; k++) {
    for (UINT p = 0; p < P; p++) sum += std::exchange(at[std::size_t{p} * span + k], sum);
    ends[k] = sum;
  }
  if (c.room < N) {
    c.tids.reset();
    c.tids = work_room<Tid<R>>(N);
    c.room = N;
  }
  Tid<R>* t = c.tids.get();
  auto scatter = [&](UINT p) {
    UINT* pos = at.data() + std::size_t{p} * span;
    for (UINT i = from(p), e = from(p + 1); i < e; i++) t[pos[static_cast<UINT>(list[i].eid - lo)]++] = list[i].tid;
  };
  run_parts(P, scatter);
  c.lo = lo;
  return true;
}

// ESV takes the batch's entities; RUS gets an empty list for each new one.
template <class R>
void grow_lists(CVID ESV, CVID RUS, const R* list, UINT N);

template <class R>
void expand_rus_t(CVID ESV, CVID RUS, CVID E_s, const R* list, UINT N) {
  vec_freefamily(RUS, 1);
  ELT T = c_length(RUS);
  ELT* begelt = reinterpret_cast<ELT*>(vec_datapage(RUS->dbcnum));
  ELT* numelt = begelt + RUNS;
  CCTX oc = ESV->ctxreg, nc = E_s->ctxreg;
  breg_open(oc);
  breg_open(nc);
  UINT runs = 0;
  ELT tail = 0, s = 0, n = 0;
  bool open = false;
  auto store = [&] {
    if (runs == RUNS) {
      insertelt_bulk(RUS, begelt, numelt, runs);
      runs = 0;
    }
    begelt[runs] = s;
    numelt[runs++] = n;
    T += n;
    open = false;
  };
  auto settle = [&] {
    if (s > T) {
      tail += n;
      open = false;
    } else {
      store();
    }
  };
  for (UINT i = 0; i < N; i++) {
    if (i > 0 && list[i].eid == list[i - 1].eid) continue;
    const POSN e = list[i].eid;
    if (breg_nextcnt(oc, e)) {
      if (open) store();
      continue;
    }
    const ELT j = breg_nextcnt(nc, e);
    if (open && j == s + n) {
      n++;
      continue;
    }
    if (open) settle();
    s = j;
    n = 1;
    open = true;
  }
  if (open) settle();
  breg_close(nc);
  breg_close(oc);
  if (runs) insertelt_bulk(RUS, begelt, numelt, runs);
  if (tail) insertelt(RUS, T + 1, tail);
}

template <class R>
void grow_lists(CVID ESV, CVID RUS, const R* list, UINT N) {
  ensure_compound(RUS);
  if (bit_is_empty(ESV)) {
    const ELT c = build_eids(ESV, list, N);
    if (c) insertelt(RUS, 1, c);
    return;
  }
  const UINT dbcnum = ESV->dbcnum;
  VID V = vec_gettemp(dbcnum);
  build_eids(V, list, N);
  VID E = vec_gettemp(dbcnum);
  bit_boolop(E, ESV, V, BOOL_OR);
  const BITS had = bit_onesXL(ESV), has = bit_onesXL(E);
  if (has > had) {
    // All new beyond ESV's last one: one append, no walk.
    if (bit_iseov(ESV, bit_index2(V, 1)))
      insertelt(RUS, c_length(RUS) + 1, has - had);
    else
      expand_rus_t(ESV, RUS, E, list, N);
    ESV->ctx_valid = 0;
    E->ctx_valid = 0;
    vec_move_into(ESV, E);
  }
  vec_freetemp(E);
  vec_freetemp(V);
}

// A batch in the big buffer touches many lists: their blocks are queued
// before the writes ask for them one by one.
template <class R>
bool in_bigbuf(CVID RUS, const R* buf) {
  UINT bigs = 0;
  return static_cast<const void*>(buf) == vec_bigbuf(RUS->dbcnum, &bigs);
}

template <class R>
void fetch_touched(CVID ESV, CVID RUS, const R* list, UINT N, bool big) {
  if (!big || RUS->vtype != CONNECT_TYPE) return;
  const UINT dbcnum = RUS->dbcnum;
  VID V = vec_gettemp(dbcnum);
  build_eids(V, list, N);
  VID ords = vec_gettemp(dbcnum);
  bit_cntndx(ords, ESV, V, 0);
  cmp_fetch_elts(RUS, nullptr, ords);
  vec_freetemp(ords);
  vec_freetemp(V);
}

// Sorted and marked records into the lists; big: the batch filled the big
// buffer.
template <class R>
void cmr_write_t(CCTX ctxESV, CCTX ctxRUS, const R* list, UINT N, bool big) {
  // Lists made by this batch are empty: nothing to read ahead.
  const bool fresh = bit_is_empty(ctxESV->base_vec) && !list_writer_old;
  grow_lists(ctxESV->base_vec, ctxRUS->base_vec, list, N);
  fetch_touched(ctxESV->base_vec, ctxRUS->base_vec, list, N, big && !fresh);
  write_by_ordinal(ctxESV->base_vec, ctxRUS->base_vec, list, N, fresh);
}

void add_tid_run(CVID b, const UINT* t, UINT n) { cast_ary2bit_u4(b, t, n); }
void add_tid_run(CVID b, const UBINT* t, UINT n) { cast_int2bit(b, t, n, 1); }

// A counted batch into the lists: each entity's tids are a run of c.tids
// already, so the records are not written back. The distinct entities go
// into list's first records for the lists' growth (the same lists as the
// whole batch gives).
template <class R>
void cmr_write_counted(CCTX ctxESV, CCTX ctxRUS, R* list, const Counted<R>& c, bool big) {
  CVID ESV = ctxESV->base_vec, RUS = ctxRUS->base_vec;
  const UINT span = static_cast<UINT>(c.ends.size());
  UINT m = 0;
  for (UINT k = 0, from = 0; k < span; from = c.ends[k++])
    if (c.ends[k] > from) list[m++] = R{.tid = 0, .eid = static_cast<decltype(R::eid)>(c.lo + k)};
  list[m] = R{0, 0};
  const bool fresh = bit_is_empty(ESV) && !list_writer_old;
  grow_lists(ESV, RUS, list, m);
  fetch_touched(ESV, RUS, list, m, big && !fresh);
  CCTX ec = ESV->ctxreg, rc = RUS->ctxreg;
  breg_open(ec);
  creg_open(rc);
  VID ruv = nullptr;
  const Tid<R>* t = c.tids.get();
  ELT ord = 0;  // fresh: ESV is the batch's entities, ordinals count up
  for (UINT k = 0, from = 0; k < span; from = c.ends[k++]) {
    const UINT n = c.ends[k] - from;
    if (n == 0) continue;
    const POSN e = POSN{c.lo} + k;
    const ELT j = fresh ? ++ord : breg_nextcnt(ec, e);
    if (j == 0) cor::error("inverted lists: entity %lu is not in ESV\n", static_cast<unsigned long>(e));
    if (n == 1 && !list_writer_old) {
      UBINT* w = creg_word(rc, j, ruv);
      ruv = nullptr;
      if (w && *w == 0) {
        *w = t[from];
        continue;
      }
    }
    ruv = creg_next(rc, j, ruv);
    if (n == 1 && bit_is_empty(ruv)) {
      vec_atomic(ruv, t[from]);
    } else {
      // The run was scattered by other threads: asked for line by line all
      // at once, rather than one line at a time as the coder reaches it.
      for (UINT i = 0; i < n; i += 64 / sizeof(Tid<R>)) __builtin_prefetch(t + from + i);
      add_tid_run(ruv, t + from, n);
    }
  }
  creg_close(rc, ruv);
  breg_close(ec);
}

template <class R>
void cmr_ruvs_t(CCTX ctxESV, CCTX ctxRUS, R* list, UINT N) {
  sort_and_mark(list, N);
  cmr_write_t(ctxESV, ctxRUS, list, N, in_bigbuf(ctxRUS->base_vec, list));
}

// The tuples of sel with their ordinals: read in step from X_s (ctxX), the
// tuples themselves (no ctxX), or counted in RSV (count, ctxX is RSV's).
template <class R, bool COUNT>
void cmr_gen_t(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX, CCTX ctxEUV, CVID sel) {
  R* buf;
  const UINT B = batch_records<R>(ctxRUS->base_vec, &buf);
  bcast::Ones ts(sel);
  std::optional<bcast::Ones> xs;
  if (!COUNT && ctxX) xs.emplace(ctxX->base_vec);
  UINT n = 0;
  const bool big = in_bigbuf(ctxRUS->base_vec, buf);
  Counted<R> counted;
  auto flush = [&] {
    gather(ctxEUV, buf, n);
    if (sort_tid_ordered(buf, n, counted))
      cmr_write_counted(ctxESV, ctxRUS, buf, counted, big);
    else
      cmr_write_t(ctxESV, ctxRUS, buf, n, big);
    n = 0;
  };
  if (!bit_is_empty(sel)) {
    if (!COUNT && !xs) {
      // The tuples are their own ordinals: taken a run at a time.
      BITS c;
      for (POSN t; (t = ts.next_run(B - n, &c)) != 0;) {
        for (BITS j = 0; j < c; j++) {
          buf[n + j].tid = static_cast<decltype(R::tid)>(t + j);
          buf[n + j].eid = static_cast<decltype(R::eid)>(t + j);
        }
        n += static_cast<UINT>(c);
        if (n == B) flush();
      }
    } else {
      for (POSN t; (t = ts.next()) != 0;) {
        const POSN k = COUNT ? breg_nextcnt(ctxX, t) : (xs ? xs->next() : t);
        buf[n].tid = static_cast<decltype(R::tid)>(t);
        buf[n].eid = static_cast<decltype(R::eid)>(k);
        if (++n == B) flush();
      }
    }
  }
  ts.close();
  if (xs) xs->close();
  if (n) flush();
}

// The map2rus_sel batch: lists are appended up to the batch's largest
// entity.
template <class R>
void mrs_ruvs_t(CCTX ctxESV, CCTX ctxRUS, R* list, UINT N) {
  CVID ESV = ctxESV->base_vec, RUS = ctxRUS->base_vec;
  sort_and_mark(list, N);
  const ELT f = bit_pos2cnt(ESV, list[N - 1].eid);
  ensure_compound(RUS);
  const ELT len = c_length(RUS);
  if (len < f) insertelt(RUS, len + 1, f - len);
  write_by_ordinal(ESV, RUS, list, N);
}

template <class R>
UINT mrs_gen_t(CCTX ctxESV, CCTX ctxRUS, CCTX ctxX, CCTX ctxEUV, CVID sel) {
  R* buf;
  const UINT B = batch_records<R>(ctxRUS->base_vec, &buf);
  bcast::Ones ts(sel), xs(ctxX->base_vec);
  UINT n = 0;
  for (POSN t; (t = ts.next()) != 0;) {
    buf[n].tid = static_cast<decltype(R::tid)>(t);
    buf[n].eid = static_cast<decltype(R::eid)>(xs.next());
    if (++n < B) continue;
    gather(ctxEUV, buf, n);
    mrs_ruvs_t(ctxESV, ctxRUS, buf, n);
    n = 0;
    if (const int a = col_abort(sel->dbcnum)) {
      ts.close();
      xs.close();
      return static_cast<UINT>(a);
    }
  }
  ts.close();
  xs.close();
  if (n) {
    gather(ctxEUV, buf, n);
    mrs_ruvs_t(ctxESV, ctxRUS, buf, n);
  }
  return 0;
}

// Ordinals (in ESV) of lists still to reset in this call are ones of X_s;
// each batch notes the lists it resets and takes them out of X_s.
template <class R>
void mrv_ruvs_t(CCTX ctxESV, CCTX ctxRUS, R* list, UINT N, CCTX ctxE_s, CCTX ctxX_s) {
  CVID X_s = ctxX_s->base_vec;
  const UINT dbcnum = X_s->dbcnum;
  VID reset = vec_gettemp(dbcnum);
  map_create(reset, std::clamp<ELT>(bit_onesXL(X_s), 1, LIST_START), 4);
  CCTX mc = reset->ctxreg;
  mreg_open(mc);
  mc->end_count = LIST_GROWTH;
  ELT resets = 0;
  sort_and_mark(list, N);
  breg_open(ctxX_s);
  creg_open(ctxRUS);
  write_groups<false>(
      ctxRUS, list, N,
      [&](POSN e) -> ELT {
        if (e == 0 || breg_nextcnt(ctxE_s, e) == 0) return 0;
        const ELT j = breg_nextcnt(ctxESV, e);
        if (j == 0) cor::error("map2rus_val(): entity %lu is not in ESV\n", static_cast<unsigned long>(e));
        return j;
      },
      [&](CVID ruv, ELT j) {
        if (breg_nextcnt(ctxX_s, j) == 0) return;
        mreg_putnext(mc, ++resets, j);
        vec_atomic(ruv, 0);
      });
  breg_close(ctxX_s);
  mreg_close(mc);
  if (resets) {
    VID done = vec_gettemp(dbcnum);
    map2bit_mis(done, reset);
    X_s->ctx_valid = 0;
    bit_boolop(X_s, X_s, done, BOOL_ANDNOT);
    vec_freetemp(done);
  }
  vec_freetemp(reset);
}

template <class R>
UINT mrv_gen_t(CCTX ctxESV, CCTX ctxRUS, CCTX ctxRSV, CCTX ctxEUV, CCTX ctxE_s, CCTX ctxX_s) {
  const ELT L = map_length(ctxEUV->base_vec);
  if (L == 0) return 0;
  R* buf;
  const UINT B = batch_records<R>(ctxRUS->base_vec, &buf);
  bcast::Ones ts(ctxRSV->base_vec);
  UINT n = 0;
  auto flush = [&] {
    gather(ctxEUV, buf, n);
    mrv_ruvs_t(ctxESV, ctxRUS, buf, n, ctxE_s, ctxX_s);
    n = 0;
  };
  POSN t;
  for (ELT k = 1; k <= L && (t = ts.next()) != 0; k++) {
    buf[n].tid = static_cast<decltype(R::tid)>(t);
    buf[n].eid = static_cast<decltype(R::eid)>(k);
    if (++n < B) continue;
    flush();
    if (const int a = col_abort(ctxRSV->base_vec->dbcnum)) {
      ts.close();
      return static_cast<UINT>(a);
    }
  }
  ts.close();
  if (n) flush();
  return 0;
}

template <class R>
void rrm_ruvs_t(CCTX ctxRUS, R* list, UINT N) {
  for (UINT i = 0; i < N; i++) std::swap(list[i].tid, list[i].eid);
  sort_and_mark(list, N);
  creg_open(ctxRUS);
  ctxRUS->end_count = vec_maxlen(ctxRUS->base_vec, 8);
  write_groups<false>(ctxRUS, list, N, [](POSN n) -> ELT { return n; }, [](CVID, ELT) {});
}

template <class R>
UINT rrm_gen_t(CVID dst, CVID ESV, CVID RUS, CVID T_s, CVID X_s, POSN first) {
  const UINT dbcnum = dst->dbcnum;
  VID work = vec_gettemp(dbcnum);
  VID kept = vec_gettemp(dbcnum);
  c_create(dst, vec_maxlen(dst, 8) / 2 + 1);
  const ELT rus_len = RUS->vtype == ATOMIC_TYPE ? 0 : c_length(RUS);
  map_create(kept, std::max<ELT>(1, std::min(rus_len, LIST_START)), 4);
  R* buf;
  const UINT B = batch_records<R>(RUS, &buf);
  bcast::trace_at(5, sizeof(R) == 8 ? "rrm_gen_s8(): LEN(T_s): %lu bbsiz: %u\n" : "rrm_gen_s4(): LEN(T_s): %lu bbsiz: %u\n",
                  static_cast<unsigned long>(map_length(T_s)), B);
  CCTX tc = T_s->ctxreg, kc = kept->ctxreg, rc = RUS->ctxreg;
  mreg_open(tc);
  mreg_open(kc);
  kc->end_count = LIST_GROWTH;
  creg_open(rc);
  bcast::Ones es(ESV);
  UINT answer = 0, n = 0;
  ELT numbered = 0;
  VID L = nullptr;
  auto flush = [&] {
    sort_pairs(buf, n);
    gather(tc, buf, n);
    rrm_ruvs_t(dst->ctxreg, buf, n);
    n = 0;
  };
  if (!bit_is_empty(ESV)) {
    ELT k = 0;
    for (POSN e; answer == 0 && (e = es.next()) != 0;) {
      L = creg_next(rc, ++k, L);
      if (first <= 1) {
        bit_boolop(work, L, X_s, BOOL_AND);
      } else {
        vec_copy(work, L);
        bit_delete_xx(work, 1, first - 1);
      }
      if (bit_is_empty(work)) continue;
      mreg_putnext(kc, ++numbered, e);
      bcast::Ones ps(work);
      for (POSN p; (p = ps.next()) != 0;) {
        buf[n].tid = static_cast<decltype(R::tid)>(numbered);
        buf[n].eid = static_cast<decltype(R::eid)>(p);
        if (++n < B) continue;
        flush();
        if (const int a = col_abort(dbcnum)) {
          answer = static_cast<UINT>(a);
          break;
        }
      }
      ps.close();
    }
  }
  es.close();
  creg_close(rc, L);
  mreg_close(kc);
  if (answer == 0 && n) flush();
  mreg_close(tc);
  if (numbered == 0) c_create(dst, 0);
  map2bit_mis(ESV, kept);
  vec_freetemp(kept);
  vec_freetemp(work);
  return answer;
}

}  // namespace

bool rus_list_writer_old_set(bool on) { return std::exchange(list_writer_old, on); }

// ---- building and growing ----

void cmr_gen_s4_ndx(CCTX e, CCTX r, CCTX x, CCTX u, CVID sel) { cmr_gen_t<SORTWORK4, false>(e, r, x, u, sel); }
void cmr_gen_s8_ndx(CCTX e, CCTX r, CCTX x, CCTX u, CVID sel) { cmr_gen_t<SORTWORK8, false>(e, r, x, u, sel); }
void cmr_gen_s4_cnt(CCTX e, CCTX r, CCTX x, CCTX u, CVID sel) { cmr_gen_t<SORTWORK4, true>(e, r, x, u, sel); }
void cmr_gen_s8_cnt(CCTX e, CCTX r, CCTX x, CCTX u, CVID sel) { cmr_gen_t<SORTWORK8, true>(e, r, x, u, sel); }
void cmr_ruvs_s4(CCTX e, CCTX r, SORTWORK4* list, UINT N) { cmr_ruvs_t(e, r, list, N); }
void cmr_ruvs_s8(CCTX e, CCTX r, SORTWORK8* list, UINT N) { cmr_ruvs_t(e, r, list, N); }
void expand_rus_s4(CVID ESV, CVID RUS, CVID E_s, const SORTWORK4* list, UINT N) { expand_rus_t(ESV, RUS, E_s, list, N); }
void expand_rus_s8(CVID ESV, CVID RUS, CVID E_s, const SORTWORK8* list, UINT N) { expand_rus_t(ESV, RUS, E_s, list, N); }

const FP_CMR cmrary[4] = {cmr_gen_s4_ndx, cmr_gen_s8_ndx, cmr_gen_s4_cnt, cmr_gen_s8_cnt};

void cast_map2rus(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID sel, UINT iterf) {
  if (iterf > 4) cor::error("cast_map2rus(): iterf: %u out of range\n", iterf);
  if (iterf) {
    cmrary[iterf - 1](ESV->ctxreg, RUS->ctxreg, iterf <= 2 ? nullptr : RSV->ctxreg, EUV->ctxreg, sel);
    return;
  }
  if (sel->vtype == ATOMIC_TYPE) {
    const POSN t = sel->vvalue;
    const ELT k = t ? bit_pos2cnt(RSV, t) : 0;
    if (k == 0) return;
    const POSN e = map_get(EUV, k);
    ensure_compound(RUS);
    ELT j = bit_pos2cnt(ESV, e);
    if (j == 0) {
      bit_setclr(ESV, e, 1);
      j = bit_pos2cnt(ESV, e);
      insertelt(RUS, j, 1);
    }
    VID ruv = vec_get(RUS, j);
    if (bit_is_empty(ruv))
      vec_atomic(ruv, t);
    else
      bit_setclr(ruv, t, 1);
    vec_free(ruv);
    return;
  }
  const POSN last = bit_final(sel);
  const bool dense = bit_onesXL(RSV) == bit_final(RSV);
  VID X = nullptr;
  if (dense) {
    if (last > bit_final(RSV))
      cor::error("cast_map2rus(): tuple %lu of REGNUM: %u is not in RSV\n", static_cast<unsigned long>(last),
                 sel->regnum);
  } else {
    X = vec_gettemp(sel->dbcnum);
    bit_cntndx(X, RSV, sel, 0);
    // Checked before any batch: a tuple without an ordinal would pair
    // every later tuple with the wrong one.
    if (bit_onesXL(X) != bit_onesXL(sel))
      cor::error("cast_map2rus(): REGNUM: %u holds tuples that are not in RSV\n", sel->regnum);
  }
  CVID ords = X ? X : sel;  // a dense RSV numbers its tuples 1, 2, ...
  map_rah(EUV, ords, 0, 0);
  CCTX uc = EUV->ctxreg;
  mreg_open(uc);
  const bool wide = last > LIMIT4 || (map_maxesiz(EUV) == 8 && mreg_minmax(uc, ords, 3) > LIMIT4);
  (wide ? cmr_gen_s8_ndx : cmr_gen_s4_ndx)(ESV->ctxreg, RUS->ctxreg, X ? X->ctxreg : nullptr, uc, sel);
  mreg_close(uc);
  if (X) vec_freetemp(X);
}

namespace {

// Large rooms handed out and freed ones kept: a kept room comes back
// faulted in, where a fresh one costs the kernel's clearing of each huge
// page and, on a machine whose memory is fragmented, a compaction for it.
// At most kKeep rooms and kKeepBytes are kept; a room is taken for a
// request of at least half its size.
struct RoomPool {
  static constexpr std::size_t kKeep = 8;
  static constexpr std::size_t kKeepBytes = std::size_t{512} << 20;
  std::mutex m;
  std::vector<std::pair<void*, std::size_t>> live, kept;
  std::size_t keptBytes = 0;
};
// Never destroyed: rooms may be freed during the process's exit.
RoomPool& room_pool() {
  static RoomPool* p = new RoomPool;
  return *p;
}

}  // namespace

void* work_room_bytes(std::size_t bytes) {
  // Huge pages from two of them: smaller rooms come from the heap.
  constexpr std::size_t HUGE_PAGE = std::size_t{1} << 21;
  if (bytes < 2 * HUGE_PAGE) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  bytes = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  RoomPool& pool = room_pool();
  {
    std::lock_guard<std::mutex> g(pool.m);
    size_t best = pool.kept.size();
    for (size_t i = 0; i < pool.kept.size(); i++) {
      const std::size_t have = pool.kept[i].second;
      if (have >= bytes && have / 2 <= bytes && (best == pool.kept.size() || have < pool.kept[best].second)) best = i;
    }
    if (best != pool.kept.size()) {
      const auto room = pool.kept[best];
      pool.kept.erase(pool.kept.begin() + static_cast<std::ptrdiff_t>(best));
      pool.keptBytes -= room.second;
      pool.live.push_back(room);
      return room.first;
    }
  }
  void* p = std::aligned_alloc(HUGE_PAGE, bytes);
  if (!p) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: refused, it costs speed, nothing else
  std::lock_guard<std::mutex> g(pool.m);
  pool.live.emplace_back(p, bytes);
  return p;
}

void work_room_free(void* p) {
  if (p == nullptr) return;
  RoomPool& pool = room_pool();
  {
    std::lock_guard<std::mutex> g(pool.m);
    for (size_t i = 0; i < pool.live.size(); i++) {
      if (pool.live[i].first != p) continue;
      const std::size_t bytes = pool.live[i].second;
      pool.live.erase(pool.live.begin() + static_cast<std::ptrdiff_t>(i));
      if (pool.kept.size() >= RoomPool::kKeep || pool.keptBytes + bytes > RoomPool::kKeepBytes) break;
      pool.kept.emplace_back(p, bytes);
      pool.keptBytes += bytes;
      return;
    }
  }
  std::free(p);
}

std::size_t work_rooms_kept(std::size_t* bytes, bool drop) {
  RoomPool& pool = room_pool();
  std::lock_guard<std::mutex> g(pool.m);
  if (drop) {
    for (const auto& room : pool.kept) std::free(room.first);
    pool.kept.clear();
    pool.keptBytes = 0;
  }
  if (bytes) *bytes = pool.keptBytes;
  return pool.kept.size();
}

int rus_expand(CVID ESV, CVID RUS, CVID newE_s) {
  if (bit_is_empty(newE_s)) return 0;
  const POSN b = bit_index2(newE_s, 1);
  const BITS c = bit_onesXL(newE_s);
  ensure_compound(RUS);
  if (bit_is_empty(ESV)) {
    vec_copy(ESV, newE_s);
    insertelt(RUS, 1, c);
    return 0;
  }
  const UINT dbcnum = ESV->dbcnum;
  VID E = vec_gettemp(dbcnum);
  bit_boolop(E, ESV, newE_s, BOOL_OR);
  if (bit_onesXL(E) > bit_onesXL(ESV)) {
    if (bit_iseov(ESV, b)) {
      insertelt(RUS, c_length(RUS) + 1, c);
    } else {
      // The walk needs a reader of its own: expand_rus reads E_s by
      // position.
      VID walk = vec_gettemp(dbcnum);
      vec_copy(walk, E);
      auto run = [&](auto* buf, UINT B) {
        using R = std::remove_pointer_t<decltype(buf)>;
        bcast::Ones es(walk);
        UINT n = 0;
        ELT num = 0;
        for (POSN e; (e = es.next()) != 0;) {
          buf[n].tid = static_cast<decltype(R::tid)>(++num);
          buf[n].eid = static_cast<decltype(R::eid)>(e);
          if (++n < B) continue;
          buf[n] = R{0, 0};
          expand_rus_t(ESV, RUS, E, buf, n);
          n = 0;
        }
        es.close();
        if (n) {
          buf[n] = R{0, 0};
          expand_rus_t(ESV, RUS, E, buf, n);
        }
      };
      // The walk holds the old entities too: the widest of either sets the
      // records' width.
      if (bit_final(E) > LIMIT4) {
        SORTWORK8* buf;
        const UINT B = batch_records<SORTWORK8>(RUS, &buf);
        run(buf, B);
      } else {
        SORTWORK4* buf;
        const UINT B = batch_records<SORTWORK4>(RUS, &buf);
        run(buf, B);
      }
      vec_freetemp(walk);
    }
    ESV->ctx_valid = 0;
    E->ctx_valid = 0;
    vec_move_into(ESV, E);
  }
  vec_freetemp(E);
  return 0;
}

// ---- selections, values and renumberings ----

UINT mrs_gen_s4(CCTX e, CCTX r, CCTX x, CCTX u, CVID sel) { return mrs_gen_t<SORTWORK4>(e, r, x, u, sel); }
UINT mrs_gen_s8(CCTX e, CCTX r, CCTX x, CCTX u, CVID sel) { return mrs_gen_t<SORTWORK8>(e, r, x, u, sel); }
void mrs_ruvs_s4(CCTX e, CCTX r, SORTWORK4* list, UINT N) { mrs_ruvs_t(e, r, list, N); }
void mrs_ruvs_s8(CCTX e, CCTX r, SORTWORK8* list, UINT N) { mrs_ruvs_t(e, r, list, N); }
const FP_MRS mrsary[2] = {mrs_gen_s4, mrs_gen_s8};

UINT map2rus_sel(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID sel) {
  if (sel->vtype == ATOMIC_TYPE) {
    const POSN t = sel->vvalue;
    const ELT k = t ? bit_pos2cnt(RSV, t) : 0;
    const POSN e = k ? map_get(EUV, k) : 0;
    if (e == 0) {
      vec_atomic(ESV, 0);
      return 0;
    }
    vec_atomic(ESV, e);
    ensure_compound(RUS);
    insertelt(RUS, 1, 1);
    VID ruv = vec_get(RUS, 1);
    vec_atomic(ruv, t);
    vec_free(ruv);
    return 0;
  }
  const UINT dbcnum = sel->dbcnum;
  VID X = vec_gettemp(dbcnum);
  bit_cntndx(X, RSV, sel, 0);
  VID T = sel;
  VID both = nullptr;
  if (bit_onesXL(X) != bit_onesXL(sel)) {
    both = vec_gettemp(dbcnum);
    bit_boolop(both, RSV, sel, BOOL_AND);
    T = both;
  }
  UINT answer = 0;
  if (!bit_is_empty(X)) {
    // An empty ESV takes the selection's entities first; reading them
    // reads EUV's segments in, as the read-ahead would.
    if (bit_is_empty(ESV))
      map2bit_ndx(ESV, EUV, X);
    else
      map_rah(EUV, X, 0, 0);
    const bool wide = bit_final(T) > LIMIT4 || bit_final(ESV) > LIMIT4;
    ensure_compound(RUS);
    CCTX uc = EUV->ctxreg;
    mreg_open(uc);
    answer = mrsary[wide](ESV->ctxreg, RUS->ctxreg, X->ctxreg, uc, T);
    mreg_close(uc);
  }
  if (both) vec_freetemp(both);
  vec_freetemp(X);
  return answer;
}

UINT mrv_gen_s4(CCTX e, CCTX r, CCTX t, CCTX u, CCTX v, CCTX x) { return mrv_gen_t<SORTWORK4>(e, r, t, u, v, x); }
UINT mrv_gen_s8(CCTX e, CCTX r, CCTX t, CCTX u, CCTX v, CCTX x) { return mrv_gen_t<SORTWORK8>(e, r, t, u, v, x); }
void mrv_ruvs_s4(CCTX e, CCTX r, SORTWORK4* list, UINT N, CCTX v, CCTX x) { mrv_ruvs_t(e, r, list, N, v, x); }
void mrv_ruvs_s8(CCTX e, CCTX r, SORTWORK8* list, UINT N, CCTX v, CCTX x) { mrv_ruvs_t(e, r, list, N, v, x); }
const FP_MRV mrvary[2] = {mrv_gen_s4, mrv_gen_s8};

UINT map2rus_val(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID vals) {
  if (bit_is_empty(ESV) || bit_is_empty(vals)) return 0;
  VID X = vec_gettemp(ESV->dbcnum);
  bit_cntndx(X, ESV, vals, 0);
  UINT answer = 0;
  if (!bit_is_empty(X)) {
    if (RUS->vtype == CONNECT_TYPE) cmp_fetch_elts(RUS, nullptr, X);
    const bool wide = bit_final(RSV) > LIMIT4 || bit_final(ESV) > LIMIT4;
    breg_open(ESV->ctxreg);
    mreg_open(EUV->ctxreg);
    breg_open(vals->ctxreg);
    answer = mrvary[wide](ESV->ctxreg, RUS->ctxreg, RSV->ctxreg, EUV->ctxreg, vals->ctxreg, X->ctxreg);
    breg_close(vals->ctxreg);
    mreg_close(EUV->ctxreg);
    breg_close(ESV->ctxreg);
  }
  vec_freetemp(X);
  return answer;
}

namespace {

bool keep_tuples_old = false;

// A kept list: its ordinal after the emptied ones went, its tuples in tids
// (from, to).
struct Kept {
  ELT ord;
  size_t from, to;
};

// Batch by batch, the lists in ordinal order: each reset when first met,
// then added to, as the rebuild writes them (bt: each tuple's batch).
template <class R>
void write_by_batches(CCTX rc, const std::vector<Kept>& kept, const std::vector<POSN>& tids,
                      const std::vector<BITS>& bt, BITS last) {
  using Tid = decltype(R::tid);
  std::vector<size_t> at(kept.size());
  for (size_t i = 0; i < kept.size(); i++) at[i] = kept[i].from;
  std::vector<bool> reset(kept.size());
  std::vector<R> rec;
  for (BITS b = 0; b <= last; b++) {
    creg_open(rc);
    VID ruv = nullptr;
    for (size_t i = 0; i < kept.size(); i++) {
      const size_t c = at[i];
      size_t e = c;
      while (e < kept[i].to && bt[e] == b) e++;
      if (e == c) continue;
      at[i] = e;
      ruv = creg_next(rc, kept[i].ord, ruv);
      if (!reset[i]) {
        vec_atomic(ruv, 0);
        reset[i] = true;
      }
      if (e - c == 1 && bit_is_empty(ruv)) {
        vec_atomic(ruv, tids[c]);
        continue;
      }
      rec.assign(e - c, R{});
      for (size_t j = c; j < e; j++) rec[j - c].tid = static_cast<Tid>(tids[j]);
      add_tids(ruv, rec.data(), 0, static_cast<UINT>(rec.size()));
    }
    creg_close(rc, ruv);
  }
}

template <class R>
void keep_tuples_old_t(CVID RUS, CVID RSV, CVID X_s, CVID T_s, CVID G_s, void (*drop)(CVID RUS, CVID G_s)) {
  std::vector<POSN> dels;
  {
    bcast::Ones o(T_s);
    for (POSN p = o.next(); p; p = o.next()) dels.push_back(p);
  }
  // The lists read first: each kept one's tuples in tids (from, to).
  std::vector<Kept> kept;
  std::vector<POSN> tids;
  std::vector<BITS> gone;
  CCTX rc = RUS->ctxreg;
  creg_open(rc);
  VID ruv = nullptr;
  {
    auto keep = [&](POSN t) {
      if (!std::binary_search(dels.begin(), dels.end(), t)) tids.push_back(t);
    };
    bcast::Ones xs(X_s);
    for (POSN k = xs.next(); k; k = xs.next()) {
      const size_t from = tids.size();
      // A list of one tuple is its element's word: no register for it. The
      // step may leave the last list's segment: that list goes back first.
      creg_release(rc, ruv);
      ruv = nullptr;
      creg_next(rc, k, CREG_POS);
      const UELT w{*creg_elt(rc)};
      if (!w.etype()) {
        if (w.ueltval) keep(w.ueltval);
      } else {
        ruv = creg_next(rc, k, ruv);
        bcast::Ones o(ruv);
        for (POSN t = o.next(); t; t = o.next()) keep(t);
      }
      if (tids.size() == from)
        gone.push_back(k);
      else
        kept.push_back(Kept{static_cast<ELT>(k - gone.size()), from, tids.size()});
    }
  }
  creg_close(rc, ruv);
  if (!gone.empty()) {
    cast_int2bit(G_s, gone.data(), static_cast<UINT>(gone.size()), 0);
    drop(RUS, G_s);
  }
  if (kept.empty()) return;
  // The batch of the pass over the column's tuples that meets each tuple:
  // its rank in RSV, batches of B records.
  R* buf = nullptr;
  const UINT B = batch_records<R>(RUS, &buf);
  std::vector<POSN> sorted(tids);
  std::sort(sorted.begin(), sorted.end());
  std::vector<BITS> rank(sorted.size());
  CCTX tc = RSV->ctxreg;
  breg_open(tc);
  for (size_t i = 0; i < sorted.size(); i++) rank[i] = breg_nextcnt(tc, sorted[i]);
  breg_close(tc);
  auto batch_of = [&](POSN t) {
    const size_t i = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), t) - sorted.begin());
    if (rank[i] == 0) cor::error("rus_keep_tuples(): tuple %lu is not in RSV\n", static_cast<unsigned long>(t));
    return (rank[i] - 1) / B;
  };
  std::vector<BITS> bt(tids.size());
  BITS last = 0;
  for (size_t i = 0; i < tids.size(); i++) last = std::max(last, bt[i] = batch_of(tids[i]));
  write_by_batches<R>(RUS->ctxreg, kept, tids, bt, last);
}

// Whether a tuple is one of T_s's: a bitmap over their span where it is
// not much larger than a list of them, else a search in their runs.
class Deleted {
 public:
  explicit Deleted(CVID T_s) {
    if (bit_is_empty(T_s)) return;
    lo_ = bit_index2(T_s, 1);
    const POSN span = bit_final(T_s) - lo_ + 1;
    const bool bitmap = span / 64 <= 4 * bit_onesXL(T_s) + 4096;
    if (bitmap && !windows_off && T_s->vtype != ATOMIC_TYPE && bit_dense_operand(T_s)) {
      lay_windows(T_s, lo_ + span - 1);
      return;
    }
    if (bitmap) bits_.assign(static_cast<size_t>(span / 64 + 1), 0);
    CTXREG* c = T_s->ctxreg;
    POSN pos = 0;
    OnesRun got[512];
    breg_openrunsXL(c, &pos);
    for (UINT k; (k = breg_runsXL(c, &pos, got, 512)) != 0;)
      for (UINT i = 0; i < k; i++) {
        const POSN first = got[i].first, last = first + got[i].count - 1;
        if (bitmap) {
          for (POSN t = first; t <= last; t++) bits_[(t - lo_) >> 6] |= std::uint64_t{1} << ((t - lo_) & 63);
        } else if (!runs_.empty() && runs_.back().last + 1 == first) {
          runs_.back().last = last;  // a run may go on in the next batch
        } else {
          runs_.push_back(Run{first, last});
        }
      }
    breg_closeXL(c);
    T_s->ctx_valid = 0;
  }
  // Tests: dense deletions laid in windows of words (true, the default)
  // rather than run by run.
  static bool windows_off;

  bool operator()(POSN t) const {
    if (!bits_.empty()) {
      const POSN d = t - lo_;
      return t >= lo_ && (d >> 6) < bits_.size() && (bits_[d >> 6] >> (d & 63) & 1);
    }
    const auto r = std::upper_bound(runs_.begin(), runs_.end(), t, [](POSN x, const Run& q) { return x < q.first; });
    return r != runs_.begin() && t <= (r - 1)->last;
  }

 private:
  struct Run {
    POSN first, last;
  };

  // The bitmap from the first one's window on, its words the windows' as
  // the dense reader lays them (a run at a time they were set bit by bit).
  void lay_windows(CVID T_s, POSN final) {
    const POSN base = (lo_ - 1) & ~POSN{BIT_WINDOW_BITS - 1};
    lo_ = base + 1;
    bits_.assign(static_cast<size_t>((final - lo_) / 64 + 1), 0);
    const size_t words = bits_.size();
    BitWindows r(T_s);
    auto w = std::make_unique<std::uint64_t[]>(BIT_WINDOW_WORDS + 2);
    for (POSN b = 0;;) {
      const POSN at = r.next_set(b);
      if (at >= POSN{0} - BIT_WINDOW_BITS) break;
      b = std::max(b, at & ~POSN{BIT_WINDOW_BITS - 1});
      const size_t from = static_cast<size_t>((b - base) / 64);
      if (from >= words) break;
      r.fill(w.get(), b);
      std::copy_n(w.get(), std::min<size_t>(BIT_WINDOW_WORDS, words - from),
                  bits_.begin() + static_cast<std::ptrdiff_t>(from));
      b += BIT_WINDOW_BITS;
    }
    T_s->ctx_valid = 0;
  }

  std::vector<Run> runs_;
  std::vector<std::uint64_t> bits_;
  POSN lo_ = 0;
};

bool Deleted::windows_off = false;

// The block of the list whose element word stood at `at` in the first
// walk, asked for ahead of its register's load (whose header read missed
// the cache for nearly every list). The word is read unlocked: a stale
// place only costs the prefetch. Not under ThreadSanitizer, which would
// see that read race a page given up and reused meanwhile.
void prefetch_list(const UBINT* at) {
#if !defined(__SANITIZE_THREAD__)
  const UELT w{std::atomic_ref<const UBINT>(*at).load(std::memory_order_relaxed)};
  if (w.etype()) mm_prefetch_block(w.frame(), w.offset());
#else
  (void)at;
#endif
}

// The lists read and written in two walks. The first reads the elements
// alone: a list of one tuple is its element's word, kept as it is or gone,
// and the lists with blocks are noted, so that only their blocks are read
// ahead and only they take a register in the second walk. Each is written
// at once: fresh code over its own block (reused where it has room, as
// every rewrite of a list reuses it) or its one tuple. The rebuild writes a
// list batch by batch, each batch's tuples appended to the code, and
// appending leaves the code the list's fresh code would be, so one write
// stores what the rebuild stores.
// The emptied lists' ordinals, ascending, are appended to gone.
void keep_tuples_t(CVID RUS, CVID RSV, CVID X_s, CVID T_s, std::vector<BITS>& gone) {
  const bool none = bit_is_empty(RSV);
  const POSN first = none ? 0 : bit_index2(RSV, 1), final = none ? 0 : bit_final(RSV);
  auto in_rsv = [&](POSN t) {
    if (t < first || t > final) cor::error("rus_keep_tuples(): tuple %lu is not in RSV\n", static_cast<unsigned long>(t));
  };
  const bool conn = RUS->vtype == CONNECT_TYPE;
  if (conn && !(RUS->vflag & FETCHED_VFLAG)) con_fetch_segs(RUS, nullptr, X_s);
  const Deleted deleted(T_s);
  const size_t gone_before = gone.size();
  std::vector<BITS> blocks;
  // Where each list's element word stood in the first walk: the second
  // prefetches it a few lists ahead, its register's load then finds it in
  // the cache (a stale place, its page given up meanwhile, only costs the
  // prefetch).
  std::vector<const UBINT*> words;
  CCTX rc = RUS->ctxreg;
  creg_open(rc);
  {
    bcast::Ones xs(X_s);
    for (POSN k = xs.next(); k; k = xs.next()) {
      creg_next(rc, k, CREG_POS);
      const UBINT* at = creg_elt(rc);
      const UELT w{*at};
      if (w.etype()) {
        blocks.push_back(k);
        words.push_back(at);
      } else if (!w.ueltval || deleted(w.ueltval))
        gone.push_back(k);
      else
        in_rsv(w.ueltval);
    }
  }
  creg_close(rc, CREG_POS);
  if (!blocks.empty()) {
    const size_t words_gone = gone.size();
    if (conn) {
      VID B = vec_gettemp(RUS->dbcnum);
      cast_int2bit(B, blocks.data(), static_cast<UINT>(blocks.size()), 0);
      cmp_fetch_elts(RUS, nullptr, B);
      vec_freetemp(B);
    }
    std::vector<POSN> cur;
    creg_open(rc);
    // Each list handed out pinned: its reader and its writer then count the
    // pin up and down without a page lock of their own.
    rc->unit_VRG = 1;
    VID ruv = nullptr;
    constexpr size_t AHEAD = 8, HDR_AHEAD = 4;
    for (size_t i = 0; i < blocks.size(); i++) {
      const BITS k = blocks[i];
      if (i + AHEAD < words.size()) __builtin_prefetch(words[i + AHEAD]);
      if (i + HDR_AHEAD < words.size()) prefetch_list(words[i + HDR_AHEAD]);
      cur.clear();
      // The step may leave the last list's segment: that list goes back
      // first.
      creg_release(rc, ruv);
      ruv = creg_next(rc, k, nullptr);
      {
        bcast::Ones o(ruv);
        for (POSN t = o.next(); t; t = o.next())
          if (!deleted(t)) cur.push_back(t);
      }
      if (cur.empty()) {
        gone.push_back(k);
        continue;
      }
      in_rsv(cur.front());
      in_rsv(cur.back());
      if (cur.size() == 1)
        vec_atomic(ruv, cur[0]);
      else if (ruv->vtype == BIT_TYPE)
        cast_int2bit(ruv, cur.data(), static_cast<UINT>(cur.size()), 0);
      else {
        vec_atomic(ruv, 0);
        cast_int2bit(ruv, cur.data(), static_cast<UINT>(cur.size()), 0);
      }
    }
    creg_close(rc, ruv);
    std::inplace_merge(gone.begin() + static_cast<std::ptrdiff_t>(gone_before),
                       gone.begin() + static_cast<std::ptrdiff_t>(words_gone), gone.end());
  }
}

}  // namespace

bool rus_keep_tuples_old_set(bool on) { return std::exchange(keep_tuples_old, on); }

bool rus_keep_tuples_old() { return keep_tuples_old; }

bool rus_keep_deleted_windows_set(bool on) { return !std::exchange(Deleted::windows_off, !on); }

void rus_keep_tuples(CVID ESV, CVID RUS, CVID RSV, CVID X_s, CVID T_s, CVID G_s, void (*drop)(CVID RUS, CVID G_s)) {
  if (bit_is_empty(X_s)) return;
  // The record width the rebuild over the column would take.
  const bool wide = bit_final(RSV) > LIMIT4 || bit_final(ESV) > LIMIT4;
  if (keep_tuples_old) {
    if (RUS->vtype == CONNECT_TYPE) cmp_fetch_elts(RUS, nullptr, X_s);
    (wide ? keep_tuples_old_t<SORTWORK8> : keep_tuples_old_t<SORTWORK4>)(RUS, RSV, X_s, T_s, G_s, drop);
  } else {
    std::vector<BITS> gone;
    keep_tuples_t(RUS, RSV, X_s, T_s, gone);
    if (!gone.empty()) {
      cast_int2bit(G_s, gone.data(), static_cast<UINT>(gone.size()), 0);
      drop(RUS, G_s);
    }
  }
}

void rus_keep_tuples_part(CVID RUS, CVID RSV, CVID X_s, CVID T_s, std::vector<BITS>* gone) {
  if (!bit_is_empty(X_s)) keep_tuples_t(RUS, RSV, X_s, T_s, *gone);
}

UINT rrm_gen_s4(CVID d, CVID e, CVID r, CVID t, CVID x, POSN first) { return rrm_gen_t<SORTWORK4>(d, e, r, t, x, first); }
UINT rrm_gen_s8(CVID d, CVID e, CVID r, CVID t, CVID x, POSN first) { return rrm_gen_t<SORTWORK8>(d, e, r, t, x, first); }
void rrm_ruvs_s4(CCTX ctxRUS, SORTWORK4* list, UINT N) { rrm_ruvs_t(ctxRUS, list, N); }
void rrm_ruvs_s8(CCTX ctxRUS, SORTWORK8* list, UINT N) { rrm_ruvs_t(ctxRUS, list, N); }
const FP_RRM rrmary[2] = {rrm_gen_s4, rrm_gen_s8};

UINT rrm_width(POSN esv_last, UINT ts_esiz, ELT ts_len) {
  // Positions read index T_s, so its length bounds them.
  return esv_last > LIMIT4 || ts_esiz == 8 || ts_len > LIMIT4 ? 1 : 0;
}

UINT rus_remap(CVID dst, CVID ESV, CVID RUS, CVID T_s, CVID X_s, POSN first) {
  bcast::trace_at(3, "rus_remap(%u %u %u %u %u): enter\n", dst->regnum, ESV->regnum, RUS->regnum, T_s->regnum,
                  X_s->regnum);
  map_rah(T_s, nullptr, 0, 0);
  const UINT r =
      rrmary[rrm_width(bit_final(ESV), map_maxesiz(T_s), map_length(T_s))](dst, ESV, RUS, T_s, X_s, first);
  bcast::trace_at(4, "rus_remap(): return: %u\n", r);
  return r;
}
