// Copies of columns on a selection and deletions of a selection's tuples:
// logical columns and domains as bare sets, columns with entities keeping
// their map and inverse consistent.
#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/mm/mm.h"
#include "engine/tst/terror.h"

namespace {

using Tmp = ColTemp;

#define DEL_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'D', level, __VA_ARGS__)

constexpr int COL_SHRUNK = 802;  // tuples or values left a column
constexpr int DOM_SHRUNK = 801;  // elements left a domain
constexpr uint32_t FL_CHANGED = 0x20;
void (*delete_hook)(uint32_t) = nullptr;
std::atomic<bool> lists_rebuilt{false};
std::atomic<bool> prefix_ranked{false};
std::atomic<bool> lists_beside{true};
std::atomic<bool> lists_split{true};
thread_local bool lists_worked = false;

// Valued at exactly tuples 1..n: a tuple's ordinal among them is the tuple
// itself, so a rank in them is the ranked set.
bool whole_prefix(CVID rsv) {
  if (prefix_ranked.load(std::memory_order_relaxed)) return false;
  const BITS n = set_ones(rsv);
  return n != 0 && bit_final(rsv) == n;
}

// The session's deadline suspended for a scope: a delete runs to its end
// once started. A deadline set meanwhile (an interrupt) is kept when it is
// earlier than the one saved, so the statement still stops afterwards.
class DeadlineHold {
 public:
  explicit DeadlineHold(uint32_t db) : db_(db) {
    CorMutexGuard g(CPU_TIMEOUTMUT);
    saved_ = col_sessdl[db].timeout.load();
    col_sessdl[db].timeout = 0;
  }
  ~DeadlineHold() {
    CorMutexGuard g(CPU_TIMEOUTMUT);
    const int64_t now = col_sessdl[db_].timeout.load();
    col_sessdl[db_].timeout = now == 0 ? saved_ : saved_ == 0 ? now : std::min(saved_, now);
  }
  DeadlineHold(const DeadlineHold&) = delete;
  DeadlineHold& operator=(const DeadlineHold&) = delete;

 private:
  uint32_t db_;
  int64_t saved_ = 0;
};

}  // namespace

void col_set_delete_hook(void (*hook)(uint32_t dbcnum)) { delete_hook = hook; }

bool col_delete_lists_rebuilt_set(bool on) { return lists_rebuilt.exchange(on, std::memory_order_relaxed); }

bool col_delete_lists_beside_set(bool on) { return lists_beside.exchange(on, std::memory_order_relaxed); }

bool col_delete_lists_split_set(bool on) { return lists_split.exchange(on, std::memory_order_relaxed); }

bool col_delete_lists_worked() { return lists_worked; }

bool col_delete_prefix_ranked_set(bool on) { return prefix_ranked.exchange(on, std::memory_order_relaxed); }

// ---- Logical columns and domains ----

int col_copy_logical(uint32_t dbcnum, CSTATS* dst, CSTATS* src, CVID sel, uint32_t) {
  Tmp T(dbcnum);
  if (sel == nullptr)
    set_assign(T, src->RSV);
  else
    set_on(T, src->RSV, sel);
  if (set_ones(T) == 0) {
    col_reshape(dbcnum, dst, CT_EMPTY);
    return 0;
  }
  col_reshape(dbcnum, dst, CT_LOGICAL);
  // Built in the destination's own register, so its pool is the column's.
  set_assign(dst->RSV, T);
  return 0;
}

int col_merge_logical(uint32_t dbcnum, CSTATS* ddom, CSTATS* sdom, CVID sel) {
  Tmp N(dbcnum);
  if (sel == nullptr)
    set_assign(N, sdom->RSV);
  else
    set_on(N, sdom->RSV, sel);
  if (set_ones(ddom->RSV) != 0 && set_ones(N) != 0) bit_boolop(N, N, ddom->RSV, BOOL_ANDNOT);
  if (set_ones(N) == 0) return 0;
  bit_boolop(ddom->RSV, ddom->RSV, N, BOOL_OR);
  if (!(ddom->cflag & FL_CHANGED)) {
    col_set_flagbit(dbcnum, ddom->self, FL_CHANGED);
    ddom->cflag |= FL_CHANGED;
  }
  return 0;
}

int col_delete_logical(uint32_t dbcnum, CSTATS* col, CVID sel) {
  const bool domain = col->objtype == OBJ_DOMAIN;
  if (sel == nullptr) {
    if (domain) {
      if (set_ones(col->RSV) == 0) return 0;
      vec_remove(col->RSV, 0);
      vec_atomic(col->RSV, 0);
      return DOM_SHRUNK;
    }
    col_reshape(dbcnum, col, CT_EMPTY);
    return COL_SHRUNK;
  }
  const BITS before = set_ones(col->RSV);
  if (before != 0 && set_ones(sel) != 0) bit_boolop(col->RSV, col->RSV, sel, BOOL_ANDNOT);
  const BITS after = set_ones(col->RSV);
  if (after == before) return 0;
  if (domain) return DOM_SHRUNK;
  if (after == 0) col_reshape(dbcnum, col, CT_EMPTY);
  return COL_SHRUNK;
}

// ---- Columns with entities ----

namespace {

// Builds the inverse of a copied column (types 19 and 22).
int gen_inv(uint32_t db, CSTATS* dst, const CSTATS* src) {
  if (dst->ctype == CT_META) {
    vec_atomic(dst->ESV, 0);
    vec_remove(dst->RUS, 0);
    c_create(dst->RUS, 0);
    col_map2rus(dst->ESV, dst->RUS, dst->RSV, dst->EUV, dst->RSV);
    dst->rus_len = c_length(dst->RUS);
    return col_abort(db) ? COL_DEADLINE : 0;
  }
  if (dst->ctype != CT_META_I) return 0;
  vec_remove(dst->RUS, 0);
  c_create(dst->RUS, src->rus_len);
  Tmp dropped(db), E(db);
  std::vector<BITS> drop;
  ELT kept = 0;
  for (ELT k = 1; k <= src->rus_len; k++) {
    VID l = vec_get(src->RUS, k);
    VID d = vec_get(dst->RUS, kept + 1);
    bit_boolop(d, l, dst->RSV, BOOL_AND);
    if (set_ones(d) != 0)
      kept++;
    else
      drop.push_back(k);
    vec_free(d);
    vec_free(l);
    if (k % 16384 == 0 && col_abort(db)) return COL_DEADLINE;
  }
  if (kept < src->rus_len) deletelt(dst->RUS, kept + 1, src->rus_len - kept);
  set_assign(dst->ESV, src->ESV);
  if (!drop.empty()) {
    cast_int2bit(dropped, drop.data(), static_cast<UINT>(drop.size()), 0);
    bit_cntndx(E, src->ESV, dropped, 1);
    bit_boolop(dst->ESV, dst->ESV, E, BOOL_ANDNOT);
  }
  dst->rus_len = c_length(dst->RUS);
  return 0;
}

// A plain column copied on selT_s into dst.
int copy_col(uint32_t db, CSTATS* dst, const CSTATS* src, CVID selT_s) {
  const uint32_t ctype = src->ctype;
  Tmp All(db), Out(db);
  set_assign(All, src->RSV);
  if (set_ones(src->NSV) != 0) bit_boolop(All, All, src->NSV, BOOL_OR);
  bit_boolop(Out, All, selT_s, BOOL_ANDNOT);
  col_reshape(db, dst, ctype);
  const VID s[5] = {src->RSV, src->NSV, src->EUV, src->ESV, src->RUS};
  const VID d[5] = {dst->RSV, dst->NSV, dst->EUV, dst->ESV, dst->RUS};
  if (set_ones(Out) == 0) {
    for (int i = 0; i < 5; i++)
      if (s[i] != nullptr && d[i] != nullptr) vec_copy(d[i], s[i]);
    dst->rus_len = src->rus_len;
    return 0;
  }
  set_on(dst->NSV, src->NSV, selT_s);
  set_on(dst->RSV, src->RSV, selT_s);
  if (ctype == CT_META || ctype == CT_META_F) {
    Tmp X(db);
    bit_cntndx(X, src->RSV, dst->RSV, 0);
    map_sel(dst->EUV, src->EUV, X);
  }
  if (ctype != CT_META && ctype != CT_META_I) return 0;
  const int rc = gen_inv(db, dst, src);
  if (rc != 0) col_reshape(db, dst, CT_EMPTY);
  return rc;
}

}  // namespace

int col_copy_meta(uint32_t dbcnum, CSTATS* dst, CSTATS* sdelta, CSTATS* sbase, CVID sel) {
  const uint32_t db = dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db), D(db), S(db), X(db), Y(db);
  auto cut = [&](CVID out, CVID v) {
    if (sel == nullptr)
      set_assign(out, v);
    else
      set_on(out, v, sel);
  };
  if (sdelta != nullptr) {
    cut(dT, sdelta->RSV);
    cut(dN, sdelta->NSV);
    bit_boolop(D, dT, dN, BOOL_OR);
  }
  cut(bT, sbase->RSV);
  cut(bN, sbase->NSV);
  if (set_ones(D) != 0) {
    bit_boolop(bT, bT, D, BOOL_ANDNOT);
    bit_boolop(bN, bN, D, BOOL_ANDNOT);
  }
  const bool donly = set_ones(bT) == 0 && set_ones(bN) == 0;
  if (set_ones(D) == 0) {
    if (donly) {
      col_reshape(db, dst, CT_EMPTY);
      return 0;
    }
    bit_boolop(S, bT, bN, BOOL_OR);
    return copy_col(db, dst, sbase, S);
  }
  if (donly) return copy_col(db, dst, sdelta, D);
  const uint32_t ctype = sdelta->ctype;
  col_reshape(db, dst, ctype);
  bit_boolop(S, dT, bT, BOOL_OR);
  bit_boolop(dst->NSV, dN, bN, BOOL_OR);
  set_assign(dst->RSV, S);
  const BITS n = set_ones(S);
  if (n == 0) return 0;
  if (dst->EUV != nullptr) {
    insertelt(dst->EUV, 1, n);
    // Each part's entities at their tuples' ranks; the delta's written last.
    for (const CSTATS* part : {sbase, sdelta}) {
      VID T = part == sbase ? static_cast<VID>(bT) : static_cast<VID>(dT);
      if (set_ones(T) == 0 || part->EUV == nullptr) continue;
      bit_cntndx(X, S, T, 0);
      bit_cntndx(Y, part->RSV, T, 0);
      col_assign_ents(dst->EUV, X, part->EUV, Y);
    }
  }
  if (ctype != CT_META) return 0;
  const int rc = gen_inv(db, dst, nullptr);
  // A column whose lists contradict its map is never left behind.
  if (rc != 0) col_reshape(db, dst, CT_EMPTY);
  return rc;
}

namespace {

// Where a register names its vector: two registers with the same place
// name the same block.
struct Place {
  VTYPE type;
  FRAME frame;
  UINT offs;
  UBINT value;
  bool operator==(const Place&) const = default;
};
Place place_of(CVID v) {
  return v->vtype == ATOMIC_TYPE ? Place{v->vtype, 0, 0, v->vvalue} : Place{v->vtype, v->vframe, v->voffs, 0};
}

// One of the two parts of a split lists chain: the lists of the deleted
// tuples' entities up to the cut's entity (lower) or after it (upper).
struct ListsPart {
  bool ran = false;
  std::vector<BITS> gone;  // its emptied lists' ordinals
};

// The lists' chain of a rebuild, for worker sessions: the column's RSV and
// RUS opened there by id, the deleted tuples, their entities and the
// entity set before lent through a shadow column. Split in two parts, two
// workers edit one each and the lower one drops the emptied lists of both
// once the upper one's session is gone.
struct ListsOrder {
  uint32_t parnum = 0;
  CID col = 0, lent = 0;
  Place crv{}, rsv{}, rus{};
  bool ran = false;  // the whole chain, on one worker
  POSN cut = 0;      // the lower part's last entity
  ListsPart part[2];
  std::atomic<bool> go{false};  // the order filled in
  std::atomic<bool> upper_done{false};
  bool dropped = false;
};

struct PartOrder {
  ListsOrder* o;
  int which;  // 0 lower, 1 upper
};

// body(db, column, lent) on a worker session where the column's vectors
// opened by id are the caller's (a column not reached by its id: the caller
// edits the lists itself). The worker's code.
template <class Body>
uint32_t on_worker_session(const ListsOrder* o, Body body) {
  const int n = col_worker_attach(o->parnum);
  if (n < 0) return WT_CONERR;
  const auto db = static_cast<uint32_t>(n);
  o->go.wait(false);
  mm_spread_placements(true);
  {
    CSTATS cs{}, ls{};
    col_stats_get(&cs, db, o->col, 0x09);  // RSV, RUS
    col_stats_get(&ls, db, o->lent, 0x13);  // RSV dels, NSV vals, ESV old
    if (cs.RSV != nullptr && cs.RUS != nullptr && place_of(cs.CRV) == o->crv && place_of(cs.RSV) == o->rsv &&
        place_of(cs.RUS) == o->rus)
      body(db, cs, ls);
    col_stats_free(&ls);
    col_stats_free(&cs);
  }
  mm_spread_placements(false);
  col_detach();
  return WT_RAN;
}

void* lists_wt(void* p) {
  auto* o = static_cast<ListsOrder*>(p);
  const uint32_t code = on_worker_session(o, [o](uint32_t db, const CSTATS& cs, const CSTATS& ls) {
    Tmp X(db), G(db);
    bit_cntndx(X, ls.ESV, ls.NSV, 0);
    rus_keep_tuples(ls.ESV, cs.RUS, cs.RSV, X, ls.RSV, G, col_del_rus);
    o->ran = true;
  });
  return reinterpret_cast<void*>(uintptr_t{code});
}

// A part's lists lose the deleted tuples: its entities of vals ranked in
// the entity set before.
void keep_part(uint32_t db, CVID RUS, CVID RSV, CVID dels, CVID vals, CVID old, POSN cut, int which,
               std::vector<BITS>* gone) {
  Tmp M(db), V(db), X(db);
  bit_mask(M, 1, cut);
  bit_boolop(V, vals, M, which == 0 ? BOOL_AND : BOOL_ANDNOT);
  bit_cntndx(X, old, V, 0);
  rus_keep_tuples_part(RUS, RSV, X, dels, gone);
}

// Both parts' emptied lists, in order, dropped at once.
void drop_parts(uint32_t db, CVID RUS, ListsOrder* o) {
  std::vector<BITS>& gone = o->part[0].gone;
  gone.insert(gone.end(), o->part[1].gone.begin(), o->part[1].gone.end());
  if (!gone.empty()) {
    Tmp G(db);
    cast_int2bit(G, gone.data(), static_cast<UINT>(gone.size()), 0);
    col_del_rus(RUS, G);
  }
  o->dropped = true;
}

void* lists_part_wt(void* p) {
  const auto* w = static_cast<PartOrder*>(p);
  ListsOrder* o = w->o;
  const int which = w->which;
  const uint32_t code = on_worker_session(o, [o, which](uint32_t db, const CSTATS& cs, const CSTATS& ls) {
    keep_part(db, cs.RUS, cs.RSV, ls.RSV, ls.NSV, ls.ESV, o->cut, which, &o->part[which].gone);
    o->part[which].ran = true;
    if (which == 1) return;
    // The drop moves the segments the upper session walked: only after it
    // is detached.
    o->upper_done.wait(false);
    if (o->part[1].ran) drop_parts(db, cs.RUS, o);
  });
  if (which == 1) {
    o->upper_done.store(true);
    o->upper_done.notify_one();
  }
  return reinterpret_cast<void*>(uintptr_t{code});
}

// The lists' split: the segment boundary nearest their middle, as the
// number of lists below it (0: no boundary, a lists vector of one block or
// one segment). Each part's edits then stay in its own segments' pages.
ELT lists_cut(CVID RUS) {
  if (RUS->vtype != CONNECT_TYPE) return 0;
  const ELT n = c_length(RUS), mid = n / 2;
  ELT before = mid + 1, ones = 0;
  VID seg = con_ndx2seg(RUS, &before, &ones);
  if (seg == nullptr) return 0;
  const ELT after = before + seg->physlen;
  con_free_seg(seg);
  if (before != 0 && (after >= n || mid - before <= after - mid)) return before;
  return after < n ? after : 0;
}

// The ranks the map is compacted by, read while RSV still holds the
// deleted tuples: the kept tuples' for a compaction in one pass (defrag),
// else the deleted ones'; over tuples 1..n each is its own ordinal, so dels
// itself serves unless the caller needs a vector of its own (own).
VID compaction_ranks(const CSTATS* col, CVID rows, CVID dels, CVID X, bool defrag, bool own) {
  const bool prefix = whole_prefix(col->RSV);
  if (defrag) {
    bit_boolop(X, col->RSV, rows, BOOL_AND);
    if (!prefix) bit_cntndx(X, col->RSV, X, 0);
  } else if (!prefix) {
    bit_cntndx(X, col->RSV, dels, 0);
  } else if (own) {
    set_assign(X, dels);
  } else {
    return dels;
  }
  return X;
}

void compact_map(CVID EUV, CVID by, bool defrag) {
  if (defrag)
    map_compress(EUV, by);
  else
    deletelt_sel(EUV, by);
}

// The rebuild with the lists edited on a worker session while this one
// compacts the map and rebuilds the entity set: the same calls on the same
// vectors as the serial order. The worker alone uses RSV (shrunk first),
// RUS, dels, vals and old meanwhile (this session's registers of them
// untouched until the join); its rus_keep_tuples is given the
// entity set before, whose last entity fixes the same record width as the
// one after (both within 32 bits). Lists over several segments go in two
// parts on two workers, cut at a segment boundary so that neither writes
// the other's segments. Without a worker a part, or all of the lists, is
// edited here afterwards.
void rebuild_beside(uint32_t db, CSTATS* col, CVID rows, CVID dels, CVID vals, CVID X, CVID old, CVID G) {
  ListsOrder o;
  o.parnum = db;
  o.col = col->self;
  // A worker of a batch has its siblings on the other processors: its
  // lists stay on one worker (two cost the batch more processor time than
  // they save it).
  const bool batch = col_sessdl[db].parnum.load(std::memory_order_relaxed) != COL_NOSESS;
  const ELT below =
      lists_split.load(std::memory_order_relaxed) && !batch && !rus_keep_tuples_old() ? lists_cut(col->RUS) : 0;
  const bool split = below != 0;
  // The workers start first: their threads' start and their sessions'
  // attach (milliseconds on a loaded machine) go on beside this session's
  // work up to their order, which they wait for.
  PartOrder parts[2] = {{&o, 0}, {&o, 1}};
  UINT thr[2] = {0, 0};
  if (split) {
    // The upper part ranks past the lower's entities: it starts first.
    thr[1] = col_worker_start(lists_part_wt, &parts[1]);
    if (thr[1] == 0) o.upper_done = true;
    thr[0] = col_worker_start(lists_part_wt, &parts[0]);
  } else {
    thr[0] = col_worker_start(lists_wt, &o);
  }
  const bool defrag = vec_size(dels) > col_limits.del_defrag;
  // dels is the worker's: the ranks are this session's own copy.
  const VID by = compaction_ranks(col, rows, dels, X, defrag, true);
  set_on(col->RSV, col->RSV, rows);
  const BITS n = set_ones(col->RSV);
  set_assign(old, col->ESV);
  if (split) o.cut = bit_index2(old, below);
  o.crv = place_of(col->CRV);
  o.rsv = place_of(col->RSV);
  o.rus = place_of(col->RUS);
  {
    ShadowColumn lent(db, CT_META, {{CRV_RSV, dels}, {CRV_NSV, vals}, {CRV_ESV, old}});
    o.lent = lent.id();
    o.go.store(true);
    o.go.notify_all();
    compact_map(col->EUV, by, defrag);
    if (col->NSV != nullptr) set_on(col->NSV, col->NSV, rows);
    const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n, 0) == 1;
    map2bit(col->ESV, col->EUV);
    for (UINT t : thr)
      if (t != 0) col_worker_join(t, db);
    lists_worked = split ? o.part[0].ran || o.part[1].ran : o.ran;
    if (lists_worked) {
      // The workers' registers moved the lists: this session's view of
      // them is read again.
      vec_freefamily(col->RUS, 1);
      vec_reget1(col->RUS);
      col->RUS->ctx_valid = 0;
    }
    if (split) {
      for (int which = 0; which < 2; which++)
        if (!o.part[which].ran) keep_part(db, col->RUS, col->RSV, dels, vals, old, o.cut, which, &o.part[which].gone);
      if (!o.dropped) drop_parts(db, col->RUS, &o);
    } else if (!o.ran) {
      bit_cntndx(X, old, vals, 0);
      rus_keep_tuples(col->ESV, col->RUS, col->RSV, X, dels, G, col_del_rus);
    }
    if (took) col_bigbuf_free(db);
  }
}

}  // namespace

int col_delete_meta(uint32_t dbcnum, CSTATS* col, CVID T_s, uint32_t ctype) {
  const uint32_t db = dbcnum;
  Tmp all(db), rows(db), dels(db), vals(db), delRUS(db), X(db), old(db), gone(db), G(db);
  set_assign(all, col->RSV);
  if (set_ones(col->NSV) != 0) bit_boolop(all, all, col->NSV, BOOL_OR);
  if (set_ones(all) == 0) return 0;
  if (T_s == nullptr) {
    col_reshape(db, col, ctype);
    return COL_SHRUNK;
  }
  if (set_ones(T_s) == 0 || bit_exist(all, T_s) == 0) return 0;
  bit_boolop(rows, all, T_s, BOOL_ANDNOT);
  if (set_ones(rows) == 0) {
    col_reshape(db, col, ctype);
    return COL_SHRUNK;
  }
  DeadlineHold hold(db);
  lists_worked = false;
  if (delete_hook != nullptr) delete_hook(db);
  set_on(dels, col->RSV, T_s);
  const BITS cnt = set_ones(dels);
  DEL_TRACE(6, "col_delete_meta(): SIZE(rows): %lu SIZE(dels): %lu dels: %lu\n", static_cast<unsigned long>(set_ones(rows)),
            static_cast<unsigned long>(vec_size(dels)), static_cast<unsigned long>(cnt));
  enum { NONE, UNIQUE, REBUILD, UPDATE } inv = NONE;
  const ELT V = col->rus_len;
  // Without lists (none built yet) there is no inverse to keep.
  if (ctype == CT_META && cnt != 0 && V != 0) {
    const bool wide = bit_final(dels) >= (POSN{1} << 32) || map_maxesiz(col->EUV) == 8;
    const bool took = cnt > col_limits.bigbuf_min && col_bigbuf_alloc(db, cnt, wide ? 1 : 0) == 1;
    map2bit_sel(vals, col->RSV, col->EUV, dels);
    const ELT N = map_length(col->EUV);
    DEL_TRACE(6, "col_delete_meta(): nnuls: %lu vals: %lu\n", static_cast<unsigned long>(N),
              static_cast<unsigned long>(V));
    if (N == V) {
      inv = UNIQUE;
    } else {
      const uint64_t D = N * 100 / V;
      const BITS R = set_ones(vals);
      DEL_TRACE(6, "col_delete_meta(): #RUVs referenced: %lu\n", static_cast<unsigned long>(R));
      const ColLimits& L = col_limits;
      const bool rebuild = (N <= L.del_rows1 && R > L.del_refs1) || (N <= L.del_rows2 && R > L.del_refs2) ||
                           (R > 1048576 && D > 10240) || (R > 4194304 && D <= 1023);
      inv = rebuild ? REBUILD : UPDATE;
      if (!rebuild) {
        c_create(delRUS, 0);
        map2rus_sel(vals, delRUS, col->RSV, col->EUV, dels);
      }
    }
    if (took) col_bigbuf_free(db);
  }
  // The lists beside the map and the entity set: a column reached by its
  // id, its lists unpinned here.
  if (inv == REBUILD && !lists_rebuilt.load(std::memory_order_relaxed) &&
      lists_beside.load(std::memory_order_relaxed) && col->CRV != nullptr && !(col->cflag & 0x100) &&
      col->RUS != nullptr && col->RUS->xrefs == 0 && bit_final(col->ESV) <= 0xFFFFFFFF) {
    rebuild_beside(db, col, rows, dels, vals, X, old, G);
    col->rus_len = c_length(col->RUS);
    return col->rus_len < V ? COL_SHRUNK : 0;
  }
  if (cnt != 0) {
    const bool defrag = vec_size(dels) > col_limits.del_defrag;
    if (defrag) DEL_TRACE(6, "col_delete_meta(): defrag'ing the EUV\n");
    compact_map(col->EUV, compaction_ranks(col, rows, dels, X, defrag, false), defrag);
  }
  set_on(col->RSV, col->RSV, rows);
  if (col->NSV != nullptr) set_on(col->NSV, col->NSV, rows);
  int rc = 0;
  switch (inv) {
    case NONE:
      break;
    case UNIQUE:
      bit_cntndx(X, col->ESV, vals, 0);
      bit_boolop(col->ESV, col->ESV, vals, BOOL_ANDNOT);
      col_del_rus(col->RUS, X);
      rc = COL_SHRUNK;
      break;
    case REBUILD: {
      DEL_TRACE(6, "col_delete_meta(): REBUILD ESV/RUS\n");
      const BITS n = set_ones(col->RSV);
      const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n, 0) == 1;
      set_assign(old, col->ESV);
      map2bit(col->ESV, col->EUV);
      if (!lists_rebuilt.load(std::memory_order_relaxed)) {
        // The lists of the deleted tuples' entities lose those tuples; the
        // emptied ones go, the rest are written in place.
        bit_cntndx(X, old, vals, 0);
        rus_keep_tuples(col->ESV, col->RUS, col->RSV, X, dels, G, col_del_rus);
        if (took) col_bigbuf_free(db);
        rc = c_length(col->RUS) < V ? COL_SHRUNK : 0;
        break;
      }
      bit_boolop(gone, old, col->ESV, BOOL_ANDNOT);
      if (set_ones(gone) != 0) {
        bit_cntndx(G, old, gone, 0);
        col_del_rus(col->RUS, G);
      }
      bit_boolop(vals, vals, gone, BOOL_ANDNOT);
      if (set_ones(vals) != 0) map2rus_val(col->ESV, col->RUS, col->RSV, col->EUV, vals);
      if (took) col_bigbuf_free(db);
      rc = c_length(col->RUS) < V ? COL_SHRUNK : 0;
      break;
    }
    case UPDATE:
      rc = static_cast<int>(col_del_inv(col->ESV, col->RUS, vals, delRUS));
      break;
  }
  if (col->RUS != nullptr) col->rus_len = c_length(col->RUS);
  return rc;
}
