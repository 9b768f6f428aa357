// Parallel sorting: parts of large arrays go to engine worker threads.
//
// One call runs at most CORSORT_CALL_WORKERS workers at once (nested workers
// included) and the engine at most its worker limit; a worker is started only
// while the thread table keeps CORSORT_SLOT_RESERVE slots free, checked and
// claimed in one step by the thread table. A part that gets no worker is
// sorted on the calling thread, so a sort never fails for want of a thread.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "engine/sort/okernel.h"
#include "engine/sort/osort.h"
#include "engine/tst/terror.h"

struct SORT_BUDGET {
  std::atomic<UINT> left;
  UINT split;  // parts larger than this are split again for further workers
};

namespace {

std::mutex g_start_mutex;  // the engine-wide worker count and its start
std::atomic<UINT> g_limit{CORSORT_ENGINE_WORKERS};
std::atomic<UINT> g_active{0};
std::atomic<UINT> g_peak{0};
std::atomic<UINT> g_started{0};
std::atomic<UINT> g_refused{0};

// What a started worker runs; lives in the starting routine's frame until
// the worker is joined.
struct WorkerStart {
  void* (*fn)(void*);
  void* rec;
  SORT_BUDGET* budget;
};

// A worker gives its share of the budget back as soon as its work is done,
// not when its starter gets round to joining it, so that threads still
// splitting can start another worker in its place.
void* worker_main(void* arg) {
  const WorkerStart& w = *static_cast<const WorkerStart*>(arg);
  w.fn(w.rec);
  g_active--;
  if (w.budget) w.budget->left++;
  return nullptr;
}

bool take_budget(SORT_BUDGET* b) {
  if (!b) return true;
  UINT n = b->left.load();
  do {
    if (n == 0) return false;
  } while (!b->left.compare_exchange_weak(n, n - 1));
  return true;
}

// Starts w->fn(w->rec) on a worker; 0 when the caller must do the work itself.
UINT start_worker(WorkerStart* w) {
  SORT_BUDGET* b = w->budget;
  if (!take_budget(b)) {
    g_refused++;
    return 0;
  }
  UINT thr = 0;
  {
    std::lock_guard<std::mutex> g(g_start_mutex);
    if (cor_tables_ready() && g_active.load() < g_limit.load()) {
      // Counted before the start: the worker may be done before the table
      // call returns.
      UINT now = ++g_active;
      thr = corthr_trycreate(0, worker_main, w, CORSORT_SLOT_RESERVE);
      if (thr != 0) {
        UINT peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
        g_started++;
      } else {
        g_active--;
      }
    }
  }
  if (thr == 0) {
    if (b) b->left++;
    g_refused++;
  }
  return thr;
}

void join_worker(UINT thr) { corthr_join(thr, nullptr); }

// A part of an index sort: a range of the index array over the same keys.
template <class Rec>
Rec index_part(const Rec& r, UINT off, UINT n) {
  Rec p = r;
  p.ndx = r.ndx + off;
  p.N = n;
  return p;
}

// What the parallel quicksort needs of each form.
struct CoopFns;

struct BinKind {
  using Rec = BIN_SORT_DATA;
  static constexpr UINT T = QSBIN_T, P = QSBIN_P, GRAIN = QSBIN_GRAIN;
  static UINT code(const Rec& r) { return r.what; }
  static const CoopFns& coop(UINT what);
  static void* items(const Rec& r) { return r.list; }
  static const void* ctx(const Rec&) { return nullptr; }
  static UINT presort(const Rec& r, UINT* ls, UINT* rs) { return presort_fns[r.what](r.list, r.N, ls, rs); }
  static void single(const Rec& r) { quicksort_bin(r.list, r.N, r.what); }
  static Rec part(const Rec& r, UINT off, UINT n) {
    Rec p = r;
    p.list = static_cast<char*>(r.list) + static_cast<size_t>(off) * bin_fns[r.what].eltsiz;
    p.N = n;
    return p;
  }
  static constexpr void* (*wt)(void*) = quicksort_bin_wt;
  static constexpr void* (*dt)(void*) = quicksort_bin_multi_dt;
};

struct BiniKind {
  using Rec = BIN_SORT_DATA;
  static constexpr UINT T = QSBINI_T, P = QSBINI_P, GRAIN = QSBINI_GRAIN;
  static UINT code(const Rec& r) { return r.what; }
  static const CoopFns& coop(UINT what);
  static void* items(const Rec& r) { return r.ndx; }
  static const void* ctx(const Rec& r) { return r.list; }
  static UINT presort(const Rec& r, UINT* ls, UINT* rs) { return presorti_fns[r.what - SORT_4I](r.list, r.ndx, r.N, ls, rs); }
  static void single(const Rec& r) { quicksort_bini(r.list, r.ndx, r.N, r.what); }
  static Rec part(const Rec& r, UINT off, UINT n) { return index_part(r, off, n); }
  static constexpr void* (*wt)(void*) = quicksort_bini_wt;
  static constexpr void* (*dt)(void*) = quicksort_bini_multi_dt;
};

struct ValKind {
  using Rec = VAL_SORT_DATA;
  static constexpr UINT T = QSBINI_T, P = QSBINI_P, GRAIN = QSBINI_GRAIN;
  static UINT code(const Rec&) { return 0; }
  static const CoopFns& coop(UINT);
  static void* items(const Rec& r) { return r.ndx; }
  // The order reads the values and the collation of the pool's own record.
  static const void* ctx(const Rec& r) { return &r; }
  static UINT presort(const Rec& r, UINT* ls, UINT* rs) { return presort_vals(r.valary, r.ndx, r.N, r.ct, ls, rs); }
  static void single(const Rec& r) { quicksort_vals(r.valary, r.ndx, r.N, r.ct); }
  static Rec part(const Rec& r, UINT off, UINT n) { return index_part(r, off, n); }
  static constexpr void* (*wt)(void*) = quicksort_vals_wt;
  static constexpr void* (*dt)(void*) = quicksort_vals_multi_dt;
};

template <class K>
void multi_range(typename K::Rec cur);

template <class K>
void run_part(const typename K::Rec& r) {
  if (r.N > r.budget->split)
    multi_range<K>(r);
  else
    K::single(r);
}

// Whether a split of n items left a part of more than 15/16 of them to sort:
// the sample's median fell far from the range's, and the next split of that
// part may do so again. The range then goes to the single-thread sort, whose
// own guards bound its time on any input.
bool split_stalled(UINT n, UINT left_todo, UINT right_todo) { return std::max(left_todo, right_todo) > n - n / 16; }

// Presorts the range, hands the left part to a worker and goes on with the
// right part while it is larger than the budget's split size; a worker whose
// part is that large splits it the same way. Without a worker the calling
// thread takes both parts, the smaller by recursion and the larger in the
// loop, so the recursion stays within log2 of the range over the split size.
// The pivot is in its place after the split: neither part holds it, so each
// split takes at least one item out of the loop.
template <class K>
void multi_range(typename K::Rec cur) {
  using Rec = typename K::Rec;
  SORT_BUDGET* budget = cur.budget;
  Rec recs[CORSORT_CALL_WORKERS];  // read by the workers until they are joined
  WorkerStart starts[CORSORT_CALL_WORKERS];
  UINT thrs[CORSORT_CALL_WORKERS];
  UINT nthr = 0;
  for (;;) {
    const UINT N = cur.N;
    if (N <= 128) {
      K::single(cur);
      break;
    }
    UINT ls, rs;
    const UINT mid = K::presort(cur, &ls, &rs);
    // A huge range split unevenly is sorted by one thread.
    if (N > K::T && (mid < K::P || N - mid < K::P)) {
      K::single(cur);
      break;
    }
    const Rec left = K::part(cur, 0, mid);
    const Rec right = K::part(cur, mid + 1, N - mid - 1);
    bool left_todo = mid > 0 && !ls;  // cleared once a worker takes it
    const bool right_todo = mid + 1 < N && !rs;
    if (split_stalled(N, left_todo ? left.N : 0, right_todo ? right.N : 0)) {
      K::single(cur);
      break;
    }
    if (left_todo && nthr < CORSORT_CALL_WORKERS) {
      recs[nthr] = left;
      starts[nthr] = WorkerStart{mid > budget->split ? K::dt : K::wt, &recs[nthr], budget};
      if (UINT thr = start_worker(&starts[nthr])) {
        thrs[nthr++] = thr;
        left_todo = false;
      }
    }
    Rec next = right;
    bool next_todo = right_todo;
    if (left_todo) {
      Rec small = left;
      bool small_todo = true;
      if (left.N > right.N) {
        std::swap(small, next);
        std::swap(small_todo, next_todo);
      }
      if (small_todo) run_part<K>(small);
    }
    if (!next_todo) break;
    if (next.N > budget->split) {
      cur = next;
      continue;
    }
    K::single(next);
    break;
  }
  for (UINT k = 0; k < nthr; k++) join_worker(thrs[k]);
}

// ---- the pool of a large sort ----
//
// From QSBIN_POOL elements (QSBINI_POOL index entries or values) on, the
// caller starts its workers at once and they and the caller share the work
// through a stack of parts: the whole range's first partition is done by all
// of them together (each partitions blocks of it by the pivot's value, then
// they swap the items left on the wrong side of the boundary in chunks),
// after which each thread takes a part from the stack, splits it while it is
// larger than the split size (pushing one side for an idle thread) and sorts
// the rest by the kind's single-thread sort.

constexpr UINT COOP_BLOCKS = 64;       // blocks of the shared first partition
constexpr UINT COOP_CHUNK = 1u << 16;  // misplaced pairs a thread swaps at a time
constexpr UINT POOL_STACK = 64;

// The typed steps of the shared partition, for one item form and order. `a`
// is the array of items (elements, or index entries); `ctx` what the order
// reads besides (the key array, the values and their collation).
struct CoopFns {
  // False when the range is in order, or descending and then reversed into
  // order (a scan; on other input it stops within the first items); else
  // moves the sample's median to a[0].
  bool (*prepare)(void* a, const void* ctx, UINT n);
  // Partitions a[lo, lo + n) by the value of a[0]; returns the items less.
  UINT (*block)(void* a, const void* ctx, UINT lo, UINT n, bool* moved);
  void (*swap)(void* a, UINT x, UINT y, UINT n);  // a[x, x + n) with a[y, y + n)
  void (*swap1)(void* a, UINT x, UINT y);
  bool (*ordered)(const void* a, const void* ctx, UINT lo, UINT n);
  // Partitions a[0, n) by the value of a[0], which no item is less than, the
  // items equal to it first; returns the pivot's place after them.
  UINT (*equal)(void* a, const void* ctx, UINT n);
};

// An order built from the pool's context.
template <class Lt>
struct LtOf {
  static Lt make(const void*) { return Lt(); }
};
template <class Key, class L>
struct LtOf<sortk::ByKey<Key, L>> {
  static sortk::ByKey<Key, L> make(const void* keys) { return {static_cast<const Key*>(keys)}; }
};
template <>
struct LtOf<sortk::Ix16> {
  static sortk::Ix16 make(const void* keys) { return {static_cast<const UHINT*>(keys)}; }
};
template <>
struct LtOf<sortk::ByVal> {
  static sortk::ByVal make(const void* rec) {
    const auto* d = static_cast<const VAL_SORT_DATA*>(rec);
    return {d->valary, d->ct};
  }
};

template <class T, class Lt>
struct CoopOps {
  static T* at(void* a) { return static_cast<T*>(a); }
  static bool prepare(void* a, const void* ctx, UINT n) {
    const Lt lt = LtOf<Lt>::make(ctx);
    if (sortk::in_order(at(a), n, lt) || sortk::reverse_if_descending(at(a), n, lt)) return false;
    std::swap(at(a)[0], at(a)[sortk::sample_median(at(a), n, lt)]);
    return true;
  }
  static UINT block(void* a, const void* ctx, UINT lo, UINT n, bool* moved) {
    return sortk::partition_by(at(a) + lo, n, at(a)[0], LtOf<Lt>::make(ctx), moved);
  }
  static void swap(void* a, UINT x, UINT y, UINT n) { std::swap_ranges(at(a) + x, at(a) + x + n, at(a) + y); }
  static void swap1(void* a, UINT x, UINT y) { std::swap(at(a)[x], at(a)[y]); }
  static bool ordered(const void* a, const void* ctx, UINT lo, UINT n) {
    return sortk::in_order(static_cast<const T*>(a) + lo, n, LtOf<Lt>::make(ctx));
  }
  static UINT equal(void* a, const void* ctx, UINT n) { return sortk::partition_equal(at(a), n, LtOf<Lt>::make(ctx)); }
  static constexpr CoopFns fns{prepare, block, swap, swap1, ordered, equal};
};

// Pair ranges are split by eid, then tid, whatever the key mode, as the
// presort does.
const CoopFns& BinKind::coop(UINT what) {
  switch (what) {
    case SORT_4: return CoopOps<uint32_t, sortk::Lt4>::fns;
    case SORT_8: return CoopOps<uint64_t, sortk::Lt8>::fns;
    case SORT_S4_1:
    case SORT_S4_2:
    case SORT_S4_3: return CoopOps<SORTWORK4, sortk::LtS4>::fns;
    default: return CoopOps<SORTWORK8, sortk::LtS8>::fns;
  }
}

const CoopFns& BiniKind::coop(UINT what) {
  switch (what) {
    case SORT_4I: return CoopOps<UINT, sortk::Ix4>::fns;
    case SORT_8I: return CoopOps<UINT, sortk::Ix8>::fns;
    default: return CoopOps<UINT, sortk::Ix16>::fns;
  }
}

const CoopFns& ValKind::coop(UINT) { return CoopOps<UINT, sortk::ByVal>::fns; }

// A run of items on the wrong side of the partition's boundary.
struct Run {
  UINT pos, len;
};

// What the threads of a pool share, whatever the kind.
struct PoolCore {
  const CoopFns* fns;
  void* items;
  const void* ctx;
  UINT split;
  UINT coop_min;  // a part larger than this may be partitioned by all threads
  std::mutex mu;
  std::condition_variable cv;
  UINT top = 0;
  UINT busy = 0;  // threads holding a part or leading a shared partition
  UINT idle = 0;  // threads waiting for work
  // The shared partition of the range cur[0, cn), pivot at cur[0], led by
  // one thread at a time (coop_on): phase 1 partitions blocks of cur[1, cn),
  // phase 2 swaps the misplaced runs, 0 when there is none (left).
  bool coop_on = false;
  UINT inside = 0;  // helpers in coop_work; a new partition waits for none
  std::atomic<UINT> phase{0};
  void* cur = nullptr;
  UINT cn = 0;
  UINT blk = 0, nblocks = 0;
  std::atomic<UINT> next_block{0}, blocks_done{0};
  UINT less[COOP_BLOCKS];
  bool moved[COOP_BLOCKS];
  Run lruns[COOP_BLOCKS], rruns[COOP_BLOCKS];  // items not less left of the boundary, less right of it
  UINT nl = 0, nr = 0, misplaced = 0, nchunks = 0;
  std::atomic<UINT> next_chunk{0}, chunks_done{0};
};

template <class K>
struct Pool : PoolCore {
  typename K::Rec whole;
  typename K::Rec stack[POOL_STACK];
};

// Swaps the misplaced pairs [from, to): the k-th item of the left runs with
// the k-th of the right runs.
void coop_swap(PoolCore& p, UINT from, UINT to) {
  UINT li = 0, ri = 0, loff = from, roff = from;
  while (loff >= p.lruns[li].len) loff -= p.lruns[li++].len;
  while (roff >= p.rruns[ri].len) roff -= p.rruns[ri++].len;
  for (UINT left = to - from; left > 0;) {
    const UINT n = std::min({left, p.lruns[li].len - loff, p.rruns[ri].len - roff});
    p.fns->swap(p.cur, p.lruns[li].pos + loff, p.rruns[ri].pos + roff, n);
    left -= n;
    loff += n;
    roff += n;
    if (loff == p.lruns[li].len) li++, loff = 0;
    if (roff == p.rruns[ri].len) ri++, roff = 0;
  }
}

// Takes blocks, then chunks of the shared partition while there are any;
// the caller holds no lock. Returns once nothing of the current phase is
// left to take.
void coop_work(PoolCore& p, UINT phase) {
  if (phase == 1) {
    for (UINT b; (b = p.next_block.fetch_add(1)) < p.nblocks;) {
      const UINT lo = 1 + b * p.blk;
      const UINT n = std::min(p.blk, p.cn - lo);
      p.less[b] = p.fns->block(p.cur, p.ctx, lo, n, &p.moved[b]);
      if (p.blocks_done.fetch_add(1) + 1 == p.nblocks) {
        std::lock_guard g(p.mu);
        p.cv.notify_all();
      }
    }
  } else {
    for (UINT c; (c = p.next_chunk.fetch_add(1)) < p.nchunks;) {
      const UINT from = c * COOP_CHUNK;
      coop_swap(p, from, std::min(p.misplaced, from + COOP_CHUNK));
      if (p.chunks_done.fetch_add(1) + 1 == p.nchunks) {
        std::lock_guard g(p.mu);
        p.cv.notify_all();
      }
    }
  }
}

// Helps with the shared partition while it has blocks or chunks to take;
// entered and left with the lock held.
bool coop_help(PoolCore& p, std::unique_lock<std::mutex>& g) {
  const UINT ph = p.phase.load();
  if (ph == 1 ? p.next_block.load() >= p.nblocks : ph == 2 ? p.next_chunk.load() >= p.nchunks : true) return false;
  p.inside++;
  g.unlock();
  coop_work(p, ph);
  g.lock();
  p.inside--;
  return true;
}

// Opens a phase of the shared partition to helpers, works on it and waits
// until every block or chunk of it is done; entered and left with the lock.
void coop_phase(PoolCore& p, std::unique_lock<std::mutex>& g, UINT ph) {
  p.phase = ph;
  p.cv.notify_all();
  g.unlock();
  coop_work(p, ph);
  g.lock();
  p.cv.wait(g, [&] { return ph == 1 ? p.blocks_done.load() == p.nblocks : p.chunks_done.load() == p.nchunks; });
}

// The shared partition of cur[0, n), whose pivot is at cur[0], by the thread
// that holds coop_on and every thread that comes to help; returns the
// pivot's place, [0, mid) less, [mid + 1, n) not, and whether each side is
// known to be in order (nothing moved and a scan finds it so). When nothing
// is less than the pivot, the items equal to it make the left side (by the
// leader alone), as in the presort.
UINT coop_split(PoolCore& p, void* cur, UINT n, bool* ls, bool* rs) {
  std::unique_lock g(p.mu);
  p.cur = cur;
  p.cn = n;
  // Many more blocks than threads, so that a thread held up (the machine is
  // shared) leaves its share to the others.
  p.blk = (n - 1 + COOP_BLOCKS - 1) / COOP_BLOCKS;
  p.nblocks = (n - 1 + p.blk - 1) / p.blk;
  p.next_block = 0;
  p.blocks_done = 0;
  p.nl = p.nr = p.misplaced = p.nchunks = 0;
  p.next_chunk = 0;
  p.chunks_done = 0;
  coop_phase(p, g, 1);
  UINT L = 1;
  bool moved = false;
  for (UINT b = 0; b < p.nblocks; b++) {
    L += p.less[b];
    moved |= p.moved[b];
  }
  for (UINT b = 0; b < p.nblocks; b++) {
    const UINT s = 1 + b * p.blk, e = std::min(n, s + p.blk), m = s + p.less[b];
    if (m < L) p.lruns[p.nl++] = Run{m, std::min(e, L) - m};
    if (m > L) {
      const UINT from = std::max(s, L);
      p.rruns[p.nr++] = Run{from, m - from};
    }
  }
  for (UINT k = 0; k < p.nl; k++) p.misplaced += p.lruns[k].len;
  p.nchunks = (p.misplaced + COOP_CHUNK - 1) / COOP_CHUNK;
  coop_phase(p, g, 2);
  p.phase = 0;
  const bool already = !moved && p.misplaced == 0;
  g.unlock();
  const UINT mid = L - 1;
  p.fns->swap1(cur, 0, mid);
  *ls = already && p.fns->ordered(cur, p.ctx, 0, mid);
  *rs = already && p.fns->ordered(cur, p.ctx, mid + 1, n - mid - 1);
  if (mid == 0 && !*rs) {
    *ls = true;
    return p.fns->equal(cur, p.ctx, n);
  }
  return mid;
}

// Claims the shared partition for a part of more than coop_min items while
// another thread waits for work and no helper is still in the last one.
bool coop_claim(PoolCore& p) {
  std::lock_guard g(p.mu);
  if (p.coop_on || p.inside > 0 || p.idle == 0) return false;
  p.coop_on = true;
  return true;
}

void coop_release(PoolCore& p) {
  std::lock_guard g(p.mu);
  p.coop_on = false;
}

template <class K>
void pool_push(Pool<K>& p, const typename K::Rec& r);

// Splits r while it is larger than the split size, pushing one side for an
// idle thread, and sorts the rest. A large part is split by all threads
// together when some are idle; a thread helps with such a split between its
// own.
template <class K>
void pool_part(Pool<K>& p, typename K::Rec r) {
  for (;;) {
    if (p.phase.load(std::memory_order_relaxed) != 0) {
      std::unique_lock g(p.mu);
      while (coop_help(p, g)) {
      }
    }
    if (r.N <= p.split) {
      K::single(r);
      return;
    }
    bool ls, rs;
    UINT mid;
    if (r.N > p.coop_min && coop_claim(p)) {
      void* a = K::items(r);
      const bool todo = p.fns->prepare(a, p.ctx, r.N);
      mid = todo ? coop_split(p, a, r.N, &ls, &rs) : 0;
      coop_release(p);
      if (!todo) return;  // in order, or reversed into order
    } else {
      UINT l, rr;
      mid = K::presort(r, &l, &rr);
      ls = l != 0;
      rs = rr != 0;
    }
    if (r.N > K::T && (mid < K::P || r.N - mid < K::P)) {
      K::single(r);
      return;
    }
    const bool left_todo = mid > 0 && !ls, right_todo = mid + 1 < r.N && !rs;
    if (split_stalled(r.N, left_todo ? mid : 0, right_todo ? r.N - mid - 1 : 0)) {
      K::single(r);
      return;
    }
    const auto left = K::part(r, 0, mid), right = K::part(r, mid + 1, r.N - mid - 1);
    if (left_todo && right_todo) pool_push(p, left);
    if (right_todo)
      r = right;
    else if (left_todo && !right_todo)
      r = left;
    else
      return;
  }
}

template <class K>
void pool_push(Pool<K>& p, const typename K::Rec& r) {
  {
    std::lock_guard g(p.mu);
    if (p.top < POOL_STACK) {
      p.stack[p.top++] = r;
      // All: a leader waiting for its blocks shares the condition variable.
      p.cv.notify_all();
      return;
    }
  }
  pool_part(p, r);
}

// What every thread of the pool runs until all parts are sorted.
template <class K>
void pool_run(Pool<K>& p) {
  std::unique_lock g(p.mu);
  for (;;) {
    if (coop_help(p, g)) continue;
    if (p.top > 0) {
      const auto r = p.stack[--p.top];
      p.busy++;
      g.unlock();
      pool_part(p, r);
      g.lock();
      if (--p.busy == 0 && p.top == 0) p.cv.notify_all();
    } else if (p.busy == 0 && p.phase.load() == 0) {
      return;
    } else {
      p.idle++;
      p.cv.wait(g);
      p.idle--;
    }
  }
}

template <class K>
void* pool_worker(void* arg) {
  pool_run(*static_cast<Pool<K>*>(arg));
  return nullptr;
}

// The shared first partition of the whole range, whose pivot is at a[0],
// led by the caller (which holds p.busy); leaves the parts to sort on the
// stack.
template <class K>
void pool_first_split(Pool<K>& p) {
  {
    std::lock_guard g(p.mu);
    p.coop_on = true;
  }
  const UINT N = p.whole.N;
  bool ls, rs;
  const UINT mid = coop_split(p, p.items, N, &ls, &rs);
  coop_release(p);
  const bool left_todo = mid > 0 && !ls, right_todo = mid + 1 < N && !rs;
  if ((N > K::T && (mid < K::P || N - mid < K::P)) ||
      split_stalled(N, left_todo ? mid : 0, right_todo ? N - mid - 1 : 0)) {
    K::single(p.whole);
    return;
  }
  if (left_todo) pool_push(p, K::part(p.whole, 0, mid));
  if (right_todo) pool_push(p, K::part(p.whole, mid + 1, N - mid - 1));
}

template <class K>
void pool_sort(const typename K::Rec& rec, UINT maxworkers) {
  Pool<K> p;
  SORT_BUDGET budget{maxworkers, 0};
  p.whole = rec;
  p.whole.budget = &budget;
  p.fns = &K::coop(K::code(rec));
  p.items = K::items(p.whole);
  p.ctx = K::ctx(p.whole);
  const UINT s = rec.N / (8 * (CORSORT_CALL_WORKERS + 1));
  p.split = s > K::GRAIN ? s : K::GRAIN;
  p.coop_min = 4 * p.split;
  // Input in order, or descending, costs a scan (and a reversal) and no worker.
  if (!p.fns->prepare(p.items, p.ctx, rec.N)) return;
  p.busy = 1;  // the caller, until its first split is on the stack
  WorkerStart start{pool_worker<K>, &p, &budget};
  UINT thrs[CORSORT_CALL_WORKERS];
  UINT nthr = 0;
  while (nthr < CORSORT_CALL_WORKERS) {
    const UINT thr = start_worker(&start);
    if (!thr) break;
    thrs[nthr++] = thr;
  }
  pool_first_split(p);
  {
    std::lock_guard g(p.mu);
    if (--p.busy == 0 && p.top == 0) p.cv.notify_all();
  }
  pool_run(p);
  for (UINT k = 0; k < nthr; k++) join_worker(thrs[k]);
}

template <class S, class D>
void chunk_multi(S* list, UINT N, UINT K, UINT what, void* (*wt)(void*)) {
  UINT nums[CORSORT_CALL_WORKERS];
  const UINT count = chunksort_plan(N, K, nums);
  D recs[CORSORT_CALL_WORKERS];
  WorkerStart starts[CORSORT_CALL_WORKERS];
  UINT thrs[CORSORT_CALL_WORKERS];
  S* p = list;
  for (UINT k = 0; k < count; k++) {
    recs[k] = D{what, nums[k], K, p};
    p += static_cast<size_t>(nums[k]) * K;
    starts[k] = WorkerStart{wt, &recs[k], nullptr};
    thrs[k] = start_worker(&starts[k]);
  }
  const size_t full = static_cast<size_t>(N / K) * K;
  const UINT rem = static_cast<UINT>(N - full);
  if (rem >= 2) quicksort_bin(list + full, rem, what);
  for (UINT k = 0; k < count; k++) {
    if (thrs[k])
      join_worker(thrs[k]);
    else
      wt(&recs[k]);
  }
}

template <class D>
void* chunk_worker(void* arg) {
  const D& d = *static_cast<const D*>(arg);
  for (UINT k = 0; k < d.num; k++) quicksort_bin(d.bufp + static_cast<size_t>(k) * d.size, d.size, d.sortf);
  return nullptr;
}

}  // namespace

// ---- workers ----

void* quicksort_bin_wt(void* arg) {
  BinKind::single(*static_cast<const BIN_SORT_DATA*>(arg));
  return nullptr;
}
void* quicksort_bini_wt(void* arg) {
  BiniKind::single(*static_cast<const BIN_SORT_DATA*>(arg));
  return nullptr;
}
void* quicksort_vals_wt(void* arg) {
  ValKind::single(*static_cast<const VAL_SORT_DATA*>(arg));
  return nullptr;
}
void* quicksort_bin_multi_dt(void* arg) {
  multi_range<BinKind>(*static_cast<const BIN_SORT_DATA*>(arg));
  return nullptr;
}
void* quicksort_bini_multi_dt(void* arg) {
  multi_range<BiniKind>(*static_cast<const BIN_SORT_DATA*>(arg));
  return nullptr;
}
void* quicksort_vals_multi_dt(void* arg) {
  multi_range<ValKind>(*static_cast<const VAL_SORT_DATA*>(arg));
  return nullptr;
}
void* chunksort_s4_wt(void* arg) { return chunk_worker<CHUNK_S4_SORT_DATA>(arg); }
void* chunksort_s8_wt(void* arg) { return chunk_worker<CHUNK_S8_SORT_DATA>(arg); }

// ---- parallel entry points ----

namespace {

// Parts larger than a sixteenth of the array are split again, so that the
// four workers and the caller end with parts of about a sixteenth each and
// a thread that finishes early finds more to take; never below the grain,
// where a thread costs more than it saves.
UINT split_size(UINT N, UINT grain) {
  const UINT s = N / (4 * CORSORT_CALL_WORKERS);
  return s > grain ? s : grain;
}

}  // namespace

void quicksort_bin_multi(void* list, UINT N, UINT what, UINT maxworkers) {
  if (what >= 8) cor::error("quicksort_bin_multi(): bad sort code: %u\n", what);
  if (N >= QSBIN_POOL) return pool_sort<BinKind>(BIN_SORT_DATA{what, N, nullptr, list, nullptr}, maxworkers);
  SORT_BUDGET budget{maxworkers, split_size(N, QSBIN_GRAIN)};
  multi_range<BinKind>(BIN_SORT_DATA{what, N, nullptr, list, &budget});
}

void quicksort_bini_multi(const void* list, UINT* ndx, UINT N, UINT what, UINT maxworkers) {
  if (what < SORT_4I || what > SORT_16I) cor::error("quicksort_bini_multi(): bad sort code: %u\n", what);
  // The key array is only read; the record type is shared with the element sorts.
  const BIN_SORT_DATA rec{what, N, ndx, const_cast<void*>(list), nullptr};
  if (N >= QSBINI_POOL) return pool_sort<BiniKind>(rec, maxworkers);
  SORT_BUDGET budget{maxworkers, split_size(N, QSBINI_GRAIN)};
  BIN_SORT_DATA r = rec;
  r.budget = &budget;
  multi_range<BiniKind>(r);
}

void quicksort_vals_multi(const VAL* valary, UINT* ndx, UINT N, const uint8_t* ct, UINT maxworkers) {
  if (N >= QSBINI_POOL) return pool_sort<ValKind>(VAL_SORT_DATA{N, ndx, valary, ct, nullptr}, maxworkers);
  SORT_BUDGET budget{maxworkers, split_size(N, QSBINI_GRAIN)};
  multi_range<ValKind>(VAL_SORT_DATA{N, ndx, valary, ct, &budget});
}

UINT chunksort_plan(UINT N, UINT K, UINT nums[CORSORT_CALL_WORKERS]) {
  UINT count = N < 1048576 ? 1 : N < 10485760 ? 2 : N < 104857600 ? 3 : 4;
  const UINT chunks = N / K;
  if (chunks == 0) {
    nums[0] = 0;
    return 1;
  }
  if (count > chunks) count = chunks;
  for (UINT k = 0; k < count; k++) nums[k] = chunks / count + (k < chunks % count ? 1 : 0);
  return count;
}

void chunksort_s4_multi(SORTWORK4* list, UINT N, UINT K, UINT what) {
  chunk_multi<SORTWORK4, CHUNK_S4_SORT_DATA>(list, N, K, what, chunksort_s4_wt);
}

void chunksort_s8_multi(SORTWORK8* list, UINT N, UINT K, UINT what) {
  chunk_multi<SORTWORK8, CHUNK_S8_SORT_DATA>(list, N, K, what, chunksort_s8_wt);
}

// ---- counters ----

corsort_stats corsort_getstats() { return corsort_stats{g_active.load(), g_peak.load(), g_started.load(), g_refused.load()}; }

void corsort_resetstats() {
  g_peak = g_active.load();
  g_started = 0;
  g_refused = 0;
}

UINT corsort_set_worker_limit(UINT limit) {
  if (limit > CORSORT_ENGINE_WORKERS) limit = CORSORT_ENGINE_WORKERS;
  return g_limit.exchange(limit);
}
