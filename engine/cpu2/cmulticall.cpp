// The many-column calls: one ordinary column call per entry of a set of
// list columns, the entries shared out among worker sessions by the
// many-column loop. Each call checks its lists before any lock, locks them
// once (ascending ids, the destination written), counts them, copies them,
// runs the loop and writes every entry's status back into the destination
// list. The entries run through the public calls, so each takes its own
// checks, locks, statistics and traces in the worker's session.
#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/cvalues.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tmutex.h"

#define MC_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'Z', level, __VA_ARGS__)

namespace {

constexpr uint64_t ROWS_BIG = 0x100000;      // above: the big buffers are shared out (memlim)
constexpr uint64_t ROWS_BIG_AGGR = 0x1000000;
constexpr uint64_t LOAD_CHUNK = 0x1400000;   // rows per load chunk
constexpr uint32_t INDEX_MAXTHR = 4;
constexpr UINT INDEX_SPARE_PAGES = 8;  // idle pages an index build leaves to others
// Pages a load worker keeps referenced at its peak beside its load buffer:
// its session's buffers and temporaries, and the domain's segments (up to
// a page each) a batch is put into, with the frames a split moves them to.
constexpr UINT LOAD_WORKER_PAGES = 19;
constexpr uint64_t FL_INDEXED = 0x04000000 | 0x08000000;  // an object an index build finishes

std::atomic<uint64_t (*)()> avail_hook{nullptr};

unsigned long cmulticall_ul(uint64_t v) { return static_cast<unsigned long>(v); }
CID at(const CID* a, uint32_t k) { return a ? a[k] : 0; }
// x * 9 / 10 without overflow.
uint64_t nine_tenths(uint64_t x) { return x / 10 * 9 + x % 10 * 9 / 10; }

uint64_t bigbuf_avail() {
  auto h = avail_hook.load();
  return h ? h() : vec_bigbuf_avail();
}

// The share of the engine's big-buffer room each of thrcnt workers asks
// for, for n rows above the threshold.
uint64_t memlim_rule(const char* name, uint64_t n, uint64_t threshold, uint32_t thrcnt) {
  if (n <= threshold) return n;
  const uint64_t memlim = bigbuf_avail() / std::max<uint32_t>(1, thrcnt);
  uint64_t bufsiz = n;
  if (memlim / 2 < n) bufsiz = nine_tenths(std::min(memlim, n));
  MC_TRACE(4, "%s(): memlim: %lu bufsiz: %lu\n", name, cmulticall_ul(memlim), cmulticall_ul(bufsiz));
  return bufsiz;
}

// Pages one index build over n tuples keeps referenced at its peak: the
// column's map and the lists it builds (about a word a tuple each), a big
// buffer the cache may lend, and a few pages of directories.
uint64_t index_work_pages(uint64_t n) {
  const auto pages = [](uint64_t bytes) { return (bytes + MM_PAGESIZE - 1) / MM_PAGESIZE; };
  uint64_t p = 2 * pages(n * 8) + 8;
  if (n > ROWS_BIG && n * 8 + 16 <= uint64_t{mm_maxbuf()} << 20) p += pages(n * 8 + 16);
  return p;
}

// The workers of an index build pin their working sets side by side: no
// more of them than the cache's idle pages hold, keeping a few for the
// rest of the engine, and at least one.
uint32_t index_fit(uint32_t db, const CID* objs, uint32_t n, uint32_t thr) {
  uint64_t most = 0;
  for (uint32_t k = 0; k < n; k++) {
    const int64_t a = col_valid_obj(db, objs[k]);
    if (a < 0) continue;
    const auto w = static_cast<uint64_t>(a);
    if (!(w & FL_INDEXED) || attr_otype(w) != OBJ_COLUMN || attr_ctype(w) != CT_META) continue;
    if (col_lockcol_i(db, objs[k], LK_READ) < 0) continue;
    {
      ColOpen o(db, objs[k], 0x01);
      most = std::max<uint64_t>(most, set_ones(o.cs.RSV));
    }
    col_lockcol_i(db, objs[k], LK_RELEASE);
  }
  if (most == 0) return thr;
  const UINT idle = mm_idle_pages();
  const uint64_t room = idle > INDEX_SPARE_PAGES ? idle - INDEX_SPARE_PAGES : 0;
  const uint64_t fit = std::max<uint64_t>(1, room / index_work_pages(most));
  return static_cast<uint32_t>(std::min<uint64_t>(thr, fit));
}

// The workers of a load hold their buffers for all their entries and put
// their batches into the domains side by side (or one after another into a
// shared one, the others waiting with what they hold): no more of them than
// the cache's idle pages hold, a buffer the cache may lend counted, and at
// least one.
uint32_t load_fit(uint32_t thr, uint64_t bufsiz) {
  const uint64_t bytes = bufsiz * 8 + 16;
  const uint64_t lent = bytes <= uint64_t{mm_maxbuf()} << 20 ? (bytes + MM_PAGESIZE - 1) / MM_PAGESIZE : 0;
  const UINT idle = mm_idle_pages();
  const uint64_t room = idle > INDEX_SPARE_PAGES ? idle - INDEX_SPARE_PAGES : 0;
  const uint64_t fit = std::max<uint64_t>(1, room / (LOAD_WORKER_PAGES + lent));
  return static_cast<uint32_t>(std::min<uint64_t>(thr, fit));
}

// The ids of a list in tuple order, one per tuple (RSV and NSV): a null
// tuple names no object (0). Ended by the end marker, on the call's heap.
CID* list_copy(uint32_t db, corblk** heap, CID list, uint64_t n) {
  BITS nulls = 0;
  {
    ColOpen lc(db, list, 0x10);
    nulls = set_ones(lc.cs.NSV);
  }
  if (nulls == 0) return col_copy_cids(db, heap, list);
  auto* a = static_cast<CID*>(cor_gethmem(heap, static_cast<uint32_t>((n + 1) * sizeof(CID))));
  ColOpen lc(db, list);
  ColTemp all(db);
  if (lc.cs.RSV)
    bit_boolop(all, lc.cs.RSV, lc.cs.NSV, BOOL_OR);
  else
    vec_copy(all, lc.cs.NSV);
  const std::vector<MVAL> ids = lc.cs.EUV ? map_values(lc.cs.EUV) : std::vector<MVAL>{};
  const BITS r = set_ones(lc.cs.RSV);
  BITS j = 1;
  BITS next = r ? bit_index2(lc.cs.RSV, 1) : 0;
  for (uint64_t i = 1; i <= n; i++) {
    if (j <= r && bit_index2(all, i) == next) {
      a[i - 1] = ids[j - 1];
      if (++j <= r) next = bit_index2(lc.cs.RSV, j);
    } else {
      a[i - 1] = 0;
    }
  }
  a[n] = COL_LISTEND;
  return a;
}

// The tuples of a list (0: a list not used).
uint64_t list_count(uint32_t db, CID list) {
  if (list == 0) return 0;
  if (attr_ctype(col_get_attrval(db, list)) == CT_EMPTY) return 0;
  ColTemp all(db);
  col_meta_allset(all, 0, list);
  return set_ones(all);
}

// The session's deadline switched off for a scope and put back on every
// way out; a deadline an interrupt set meanwhile stays when it is earlier.
class DeadlineOff {
 public:
  explicit DeadlineOff(uint32_t db) : db_(db) {
    CorMutexGuard g(CPU_TIMEOUTMUT);
    saved_ = col_sessdl[db_].timeout.load(std::memory_order_relaxed);
    col_sessdl[db_].timeout.store(0, std::memory_order_relaxed);
  }
  ~DeadlineOff() {
    CorMutexGuard g(CPU_TIMEOUTMUT);
    const int64_t now = col_sessdl[db_].timeout.load(std::memory_order_relaxed);
    int64_t t = saved_;
    if (now != 0) t = saved_ == 0 ? now : std::min(saved_, now);
    col_sessdl[db_].timeout.store(t, std::memory_order_relaxed);
  }
  DeadlineOff(const DeadlineOff&) = delete;
  DeadlineOff& operator=(const DeadlineOff&) = delete;

 private:
  uint32_t db_;
  int64_t saved_;
};

class Heap {
 public:
  Heap() = default;
  ~Heap() { cor_freehmem(&h_); }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  corblk** get() { return &h_; }

 private:
  corblk* h_ = nullptr;
};

// One many-column call from its checks to its answer. The lists are named
// by the work-order slot they fill.
struct MultiCall {
  const char* name;
  uint32_t db = 0;
  CMO_IV iv{};
  ColLockSet locks;
  Heap heap;
  CMO_DATA cmo{};
  uint32_t ndx = 0;
  uint64_t n = 0;

  explicit MultiCall(const char* nm) : name(nm) {}
  ~MultiCall() { col_unlockobjs(db, locks); }
  MultiCall(const MultiCall&) = delete;
  MultiCall& operator=(const MultiCall&) = delete;

  int ret(int rc) const {
    MC_TRACE(4, "%s(): return %d\n", name, rc);
    return rc;
  }
  // State, session, lists in order (the destination list always), rows.
  int check(uint64_t rows) {
    const int s = col_session_checked(nullptr);
    if (s < 0) return s;
    db = static_cast<uint32_t>(s);
    iv.dbcnum = db;
    iv.rows = rows;
    if (iv.dsts == 0) return col_validate_cid(db, 0);
    return col_validate_mop(&iv);
  }
  static constexpr int GO = 1;
  // The lists by work-order slot (0: not used), checked, locked, counted
  // and copied: GO, or what the call answers (0 for lists without
  // entries). arrays: the call's required arrays are all given.
  int begin(const CMO_IV& lists, uint64_t rows, bool arrays = true) {
    iv = lists;
    if (const int rc = check(rows); rc < 0) return rc;
    if (!arrays) return COL_NULLARG;
    if (const int rc = lock_and_copy(); rc < 0) return rc;
    return n == 0 ? 0 : GO;
  }
  // The destination list written, the others read, each once; equal
  // counts; the copies.
  int lock_and_copy() {
    locks.add(iv.dsts, LK_WRITE);
    for (CID l : {iv.ddoms, iv.dsels, iv.srcs, iv.sdoms, iv.ssels}) locks.add(l, LK_READ);
    if (const int rc = col_lockobjs(db, locks); rc < 0) return rc;
    n = list_count(db, iv.dsts);
    for (CID l : {iv.ddoms, iv.dsels, iv.srcs, iv.sdoms, iv.ssels})
      if (l != 0 && list_count(db, l) != n) return COL_FEWVALS;
    if (n == 0) return 0;
    auto copy = [&](CID l) { return l == 0 ? nullptr : list_copy(db, heap.get(), l, n); };
    cmo.dstary = copy(iv.dsts);
    cmo.ddomary = copy(iv.ddoms);
    cmo.dselary = copy(iv.dsels);
    cmo.srcary = copy(iv.srcs);
    cmo.sdomary = copy(iv.sdoms);
    cmo.sselary = copy(iv.ssels);
    cmo.parnum = db;
    cmo.arysiz = static_cast<uint32_t>(n);
    cmo.ndx = &ndx;
    return 0;
  }
  // The loop on thrcnt workers, then the statuses into the destination
  // list (a permanent list inside the checkpoint bracket).
  int run(MPART_WT wt, uint32_t thrcnt, uint64_t bufsiz) {
    cmo.thrcnt = thrcnt;
    cmo.bufsiz = bufsiz;
    cmo.mutnum = col_get_mutex();
    col_multi_op(wt, &cmo);
    if (cmo.mutnum) col_free_mutex(cmo.mutnum);
    ColChange ch(attr_scope(col_get_attrval(db, iv.dsts)));
    return col_copy_rcs(db, iv.dsts, cmo.dstary);
  }
  uint32_t thrcnt() const { return col_multi_thrcnt(n, cdata.mop_cnt); }
};

// ---- The entries ----

int subset_entry(uint32_t db, CMO_DATA* o, uint32_t k) {
  const CID dst = o->dstary[k], src = at(o->srcary, k), sel = at(o->sselary, k);
  const int64_t a = col_valid_obj(db, dst);
  if (a >= 0 && attr_otype(static_cast<uint64_t>(a)) == OBJ_DOMAIN) return dom_subset(dst, src, sel);
  return col_subset(dst, src, sel);
}
int assign_entry(uint32_t, CMO_DATA* o, uint32_t k) {
  return col_assign(o->dstary[k], at(o->dselary, k), at(o->srcary, k), at(o->sselary, k));
}
int compose_entry(uint32_t, CMO_DATA* o, uint32_t k) {
  return col_map(o->dstary[k], at(o->dselary, k), at(o->srcary, k), at(o->sselary, k), 98);
}
int merge_entry(uint32_t, CMO_DATA* o, uint32_t k) { return col_merge(o->dstary[k], at(o->dselary, k)); }
int load_entry(uint32_t, CMO_DATA* o, uint32_t k) {
  const CID col = o->dstary[k], dom = at(o->ddomary, k), sel = at(o->dselary, k);
  return sel != 0 ? col_load_in_turn(col, sel, dom, o->valsary[k], o->turns, k) : dom_load(col, dom, o->valsary[k]);
}
void load_ended(CMO_DATA* o, uint32_t k) { o->turns->done(k); }
int index_entry(uint32_t db, CMO_DATA* o, uint32_t k) {
  const CID obj = o->dstary[k];
  const int64_t a = col_valid_obj(db, obj);
  if (a < 0) return static_cast<int>(a);
  const auto w = static_cast<uint64_t>(a);
  if (!(w & FL_INDEXED)) return 0;
  return attr_otype(w) == OBJ_DOMAIN ? dom_index(obj) : col_index(obj);
}
int aggr_entry(uint32_t, CMO_DATA* o, uint32_t k) {
  return col_aggr(o->dstary[k], at(o->ddomary, k), at(o->srcary, k), at(o->sselary, k), at(o->sdomary, k),
                  o->whatary[k]);
}
int expr_entry(uint32_t, CMO_DATA* o, uint32_t k) {
  return col_expr(o->dstary[k], at(o->ddomary, k), o->cexary[k], o->valary[k], o->whatary[k]);
}

// A worker: its enter and return lines around the loop.
template <int (*Entry)(uint32_t, CMO_DATA*, uint32_t)>
void* worker(void* p, const char* name, uint32_t bufmul, bool offer = false) {
  MC_TRACE(3, "%s(%p): enter\n", name, p);
  const uint32_t code = col_multi_wt(static_cast<CMO_DATA*>(p), name, bufmul, Entry, offer);
  MC_TRACE(4, "%s(): return %u\n", name, code);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}
void* col_subset_wt(void* p) { return worker<subset_entry>(p, "col_subset_wt", 0); }
void* col_assign_wt(void* p) { return worker<assign_entry>(p, "col_assign_wt", 8); }
void* col_compose_wt(void* p) { return worker<compose_entry>(p, "col_compose_wt", 8); }
void* col_merge_wt(void* p) { return worker<merge_entry>(p, "col_merge_wt", 8); }
void* col_load_wt(void* p) { return worker<load_entry>(p, "col_load_wt", 1); }
void* col_index_wt(void* p) { return worker<index_entry>(p, "col_index_wt", 8); }
// An aggregate reads the big buffer only on some routes (col_aggr_run).
void* col_aggr_wt(void* p) { return worker<aggr_entry>(p, "col_aggr_wt", 8, true); }
void* col_expr_wt(void* p) { return worker<expr_entry>(p, "col_expr_wt", 0); }

// The calls that differ only in their lists, worker and big buffer: the
// thread line, then the loop.
int run_plain(MultiCall& c, MPART_WT wt, uint64_t rows, uint64_t threshold, uint64_t fixed, bool shared) {
  const uint32_t thr = rows <= col_limits.multi_rows ? 1 : c.thrcnt();
  MC_TRACE(6, "%s(): rows: %lu thrcnt: %u\n", c.name, cmulticall_ul(rows), thr);
  const uint64_t bufsiz = shared ? memlim_rule(c.name, rows, threshold, thr) : fixed;
  return c.run(wt, thr, bufsiz);
}

}  // namespace

void col_multi_set_avail(uint64_t (*avail)()) { avail_hook.store(avail); }

int col_subset_multi(CID dsts, CID srcs, CID sels, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_subset_multi(%lu %lu %lu %lu %p): enter\n", cmulticall_ul(dsts), cmulticall_ul(srcs), cmulticall_ul(sels), cmulticall_ul(rows),
           reinterpret_cast<void*>(cbp));
  MultiCall c("col_subset_multi");
  if (const int rc = c.begin({0, dsts, 0, 0, srcs, 0, sels, 0}, rows); rc != MultiCall::GO) return c.ret(rc);
  return c.ret(run_plain(c, col_subset_wt, rows, 0, 0, false));
}

int col_assign_multi(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_assign_multi(%lu %lu %lu %lu %lu %p): enter\n", cmulticall_ul(dsts), cmulticall_ul(dsels), cmulticall_ul(srcs), cmulticall_ul(ssels), cmulticall_ul(rows),
           reinterpret_cast<void*>(cbp));
  MultiCall c("col_assign_multi");
  if (const int rc = c.begin({0, dsts, 0, dsels, srcs, 0, ssels, 0}, rows); rc != MultiCall::GO) return c.ret(rc);
  return c.ret(run_plain(c, col_assign_wt, rows, ROWS_BIG, 0, true));
}

int col_compose_multi(CID dsts, CID tcols, CID ecols, CID sels, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_compose_multi(%lu %lu %lu %lu %lu %p): enter\n", cmulticall_ul(dsts), cmulticall_ul(tcols), cmulticall_ul(ecols), cmulticall_ul(sels), cmulticall_ul(rows),
           reinterpret_cast<void*>(cbp));
  MultiCall c("col_compose_multi");
  if (const int rc = c.begin({0, dsts, 0, tcols, ecols, 0, sels, 0}, rows); rc != MultiCall::GO) return c.ret(rc);
  return c.ret(run_plain(c, col_compose_wt, rows, 0, rows / 8, false));
}

int col_merge_multi(CID dels, CID sels, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_merge_multi(%lu %lu %lu %p): enter\n", cmulticall_ul(dels), cmulticall_ul(sels), cmulticall_ul(rows), reinterpret_cast<void*>(cbp));
  MultiCall c("col_merge_multi");
  if (const int rc = c.begin({0, dels, 0, sels, 0, 0, 0, 0}, rows); rc != MultiCall::GO) return c.ret(rc);
  return c.ret(run_plain(c, col_merge_wt, rows, ROWS_BIG, 0, true));
}

int col_aggr_multi(CID dsts, CID ddoms, CID srcs, CID grps, CID sdoms, ARG* aggrops, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_aggr_multi(%lu %lu %lu %lu %lu %p %lu %p): enter\n", cmulticall_ul(dsts), cmulticall_ul(ddoms), cmulticall_ul(srcs), cmulticall_ul(grps),
           cmulticall_ul(sdoms), static_cast<void*>(aggrops), cmulticall_ul(rows), reinterpret_cast<void*>(cbp));
  MultiCall c("col_aggr_multi");
  const CMO_IV lists{0, dsts, ddoms, 0, srcs, sdoms, grps, 0};
  if (const int rc = c.begin(lists, rows, aggrops != nullptr); rc != MultiCall::GO) return c.ret(rc);
  c.cmo.whatary = aggrops;
  return c.ret(run_plain(c, col_aggr_wt, rows, ROWS_BIG_AGGR, 0, true));
}

int col_expr_multi(CID dsts, CID ddoms, CEX** srcs, VAL** sels, ARG* exprops, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_expr_multi(%lu %lu %p %p %p %lu %p): enter\n", cmulticall_ul(dsts), cmulticall_ul(ddoms), static_cast<void*>(srcs),
           static_cast<void*>(sels), static_cast<void*>(exprops), cmulticall_ul(rows), reinterpret_cast<void*>(cbp));
  MultiCall c("col_expr_multi");
  const bool arrays = exprops != nullptr && sels != nullptr && srcs != nullptr;
  if (const int rc = c.begin({0, dsts, ddoms, 0, 0, 0, 0, 0}, rows, arrays); rc != MultiCall::GO) return c.ret(rc);
  c.cmo.cexary = srcs;
  c.cmo.valary = sels;
  c.cmo.whatary = exprops;
  return c.ret(run_plain(c, col_expr_wt, rows, 0, 0, false));
}

int col_load_multi(CID cols, CID sels, CID doms, VALS** vals, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_load_multi(%lu %lu %lu %p %lu %p): enter\n", cmulticall_ul(cols), cmulticall_ul(sels), cmulticall_ul(doms), static_cast<void*>(vals),
           cmulticall_ul(rows), reinterpret_cast<void*>(cbp));
  MultiCall c("col_load_multi");
  const CMO_IV lists{0, cols, doms, sels, 0, 0, 0, 0};
  if (const int rc = c.begin(lists, rows, vals != nullptr); rc != MultiCall::GO) return c.ret(rc);
  c.cmo.valsary = vals;
  uint32_t values = 0, domains = 0, ents = 0;
  bool decimal = false;
  // The columns loaded into one domain that stores their values (not one
  // whose entities are the values) take it one after another in list order.
  std::vector<CID> shared(c.n, 0);
  for (uint32_t k = 0; k < c.n; k++) {
    const CID dom = at(c.cmo.ddomary, k);
    const int64_t a = dom != 0 ? col_valid_obj(c.db, dom) : -1;
    const auto w = static_cast<uint64_t>(a);
    const bool col = a >= 0 && attr_otype(w) == OBJ_COLUMN;
    if (a >= 0 && attr_otype(w) == OBJ_DOMAIN && at(c.cmo.dselary, k) != 0 && attr_ctype(w) != DT_NATURAL &&
        attr_ctype(w) != DT_INTEGER)
      shared[k] = dom;
    if (at(c.cmo.dselary, k) == 0)
      domains++;
    else if (col && (attr_ctype(w) == CT_META || attr_ctype(w) == CT_META_F))
      ents++;
    else
      values++;
    if (a >= 0 && attr_otype(w) == OBJ_DOMAIN && attr_ctype(w) >= DT_NUMSTR && attr_ctype(w) <= 168) decimal = true;
  }
  uint64_t bufsiz = std::min<uint64_t>(rows, ROWS_BIG);
  if (values + domains != 0) {
    const uint64_t chunk = std::min(rows, LOAD_CHUNK);
    bufsiz = chunk * (decimal ? 6816 : 2016) / 100 / 8;
  }
  uint32_t thr = c.thrcnt();
  if (thr > 1 && values + domains != 0) thr = load_fit(thr, bufsiz);
  MC_TRACE(4, "col_load_multi(): cols: %u doms: %u ents: %u thrcnt: %u\n", values, domains, ents, thr);
  LoadTurns turns(shared);
  c.cmo.turns = &turns;
  c.cmo.ended = load_ended;
  DeadlineOff off(c.db);
  return c.ret(c.run(col_load_wt, thr, bufsiz));
}

int col_index_multi(CID cols, uint64_t rows, col_multi_cb cbp) {
  MC_TRACE(3, "col_index_multi(%lu %lu %p): enter\n", cmulticall_ul(cols), cmulticall_ul(rows), reinterpret_cast<void*>(cbp));
  MultiCall c("col_index_multi");
  if (const int rc = c.begin({0, cols, 0, 0, 0, 0, 0, 0}, rows); rc != MultiCall::GO) return c.ret(rc);
  uint32_t ncols = 0, ndoms = 0;
  bool first = true;
  uint64_t g = 0;
  for (uint32_t k = 0; k < c.n; k++) {
    const CID obj = c.cmo.dstary[k];
    const int64_t a = col_valid_obj(c.db, obj);
    if (a < 0) continue;
    const auto w = static_cast<uint64_t>(a);
    if (!(w & FL_INDEXED)) continue;
    const bool col = attr_otype(w) == OBJ_COLUMN;
    if (!col || attr_ctype(w) == CT_META_F) {
      ndoms++;
    } else if (attr_ctype(w) == CT_META) {
      ncols++;
      if (!first) continue;
      first = false;
      if (col_lockcol_i(c.db, obj, LK_READ) < 0) continue;
      {
        ColOpen o(c.db, obj, 0x40);
        if (o.cs.VXV && o.cs.VXV->vtype != ATOMIC_TYPE && c_length(o.cs.VXV) >= 1) g = vtoi(o.cs.VXV, 1);
      }
      col_lockcol_i(c.db, obj, LK_RELEASE);
    }
  }
  uint32_t thr = std::min({static_cast<uint32_t>(ncols + ndoms), std::max<uint32_t>(1, cdata.mop_cnt),
                           INDEX_MAXTHR});
  if (thr > 1) thr = index_fit(c.db, c.cmo.dstary, c.n, thr);
  MC_TRACE(4, "col_index_multi(): cols: %u doms: %u rows: %lu thrcnt: %u\n", ncols, ndoms, cmulticall_ul(g), thr);
  if (thr == 0) return c.ret(0);
  const uint64_t bufsiz = !first && g > ROWS_BIG ? memlim_rule("col_index_multi", g, ROWS_BIG, thr) : 0;
  DeadlineOff off(c.db);
  return c.ret(c.run(col_index_wt, thr, bufsiz));
}
