// Parallel sorting: parts of large arrays go to engine worker threads.
//
// One call runs at most CORSORT_CALL_WORKERS workers at once (nested workers
// included) and the engine at most its worker limit; a worker is started only
// while the thread table keeps CORSORT_SLOT_RESERVE slots free, checked and
// claimed in one step by the thread table. A part that gets no worker is
// sorted on the calling thread, so a sort never fails for want of a thread.
#include <atomic>
#include <mutex>
#include <utility>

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
struct BinKind {
  using Rec = BIN_SORT_DATA;
  static constexpr UINT T = QSBIN_T, P = QSBIN_P;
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
  static constexpr UINT T = QSBINI_T, P = QSBINI_P;
  static UINT presort(const Rec& r, UINT* ls, UINT* rs) { return presorti_fns[r.what - SORT_4I](r.list, r.ndx, r.N, ls, rs); }
  static void single(const Rec& r) { quicksort_bini(r.list, r.ndx, r.N, r.what); }
  static Rec part(const Rec& r, UINT off, UINT n) { return index_part(r, off, n); }
  static constexpr void* (*wt)(void*) = quicksort_bini_wt;
  static constexpr void* (*dt)(void*) = quicksort_bini_multi_dt;
};

struct ValKind {
  using Rec = VAL_SORT_DATA;
  static constexpr UINT T = QSBINI_T, P = QSBINI_P;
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

// Presorts the range, hands the left part to a worker and goes on with the
// right part while it is larger than the budget's split size; a worker whose
// part is that large splits it the same way. Without a worker the calling
// thread takes both parts, the smaller by recursion and the larger in the
// loop, so the recursion stays within log2 of the range over the split size.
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
    const Rec right = K::part(cur, mid, N - mid);
    bool left_todo = mid > 0 && !ls;  // cleared once a worker takes it
    const bool right_todo = mid < N && !rs;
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
  SORT_BUDGET budget{maxworkers, split_size(N, QSBIN_GRAIN)};
  multi_range<BinKind>(BIN_SORT_DATA{what, N, nullptr, list, &budget});
}

void quicksort_bini_multi(const void* list, UINT* ndx, UINT N, UINT what, UINT maxworkers) {
  if (what < SORT_4I || what > SORT_16I) cor::error("quicksort_bini_multi(): bad sort code: %u\n", what);
  SORT_BUDGET budget{maxworkers, split_size(N, QSBINI_GRAIN)};
  // The key array is only read; the record type is shared with the element sorts.
  multi_range<BiniKind>(BIN_SORT_DATA{what, N, ndx, const_cast<void*>(list), &budget});
}

void quicksort_vals_multi(const VAL* valary, UINT* ndx, UINT N, const uint8_t* ct, UINT maxworkers) {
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
