// Routines the column operators share among themselves (selection, entity
// data, function columns), with the size thresholds their routes are chosen
// by. Only engine/cpu2 includes this header; the relation layer reaches the
// operators through the checked column calls.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cpu2/cpuint.h"
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ckern.h"

struct RANCTX;

constexpr int COL_UNSUPPORTED = -101;  // a combination of column types the operator does not take
constexpr int COL_NOTONETOONE = -415;  // a column that is not one-to-one

// The counts that pick a route. Production values are these defaults;
// tests lower them so that every route runs on a few hundred tuples.
struct ColLimits {
  uint64_t t2e_lists = 16000;        // col_T2E: vals x this < sel takes the lists
  uint64_t t2e_sparse_vals = 1024;   // col_T2E: lists scanned through a copy of T_s above this
  uint64_t t2e_abaf = 200000;        // col_T2E: all-but-a-few while vals x unselected < rows x this
  uint64_t t2e_cands = 500001;       // col_T2E: all-but-a-few gives up from this many candidates
  uint64_t bigbuf_min = 1048576;     // the big buffer is taken above this many tuples
  uint64_t list_batch_old = 0;       // col_map2rus: 1 takes the big buffer only above bigbuf_min (the old rule)
  uint64_t transpose_copy = 0;       // col_transpose: 1 copies a whole base column's map before inverting it (as before)
  uint64_t multi_min = 1ull << 26;   // partitioned forms from this many positions
  uint64_t vcompose_min = 100663296; // value composition split into partitions from here
  uint64_t work_recs = 0;            // a work array's records capped at this (0: its size)
  uint64_t path_huge = 1ull << 30;   // col_select_path: the band of the largest columns
  uint64_t path_not1 = 16384, path_ent1 = 65535;  // band cntT_s x 16 < tups
  uint64_t path_not2 = 2500, path_ent2 = 9999;    // middle band
  uint64_t path_not3 = 128, path_ent3 = 511;      // largest columns
  // col_delete_meta: the inverse rebuilt when rows <= del_rows1 and more
  // than del_refs1 entities are met (or the second pair); the map compacted
  // in one pass when the deleted set is stored in more bytes than del_defrag.
  uint64_t del_rows1 = 2097151, del_refs1 = 10, del_rows2 = 10485759, del_refs2 = 1024;
  uint64_t del_defrag = 1024;
  uint64_t expand_pairs = 0;         // col_expand_EUV: insertions a bulk call (0: a data page's)
  uint64_t refine_exact = 50001;     // col_map_refine: exact lists built from this many selected groups
  uint64_t null_gap = 0x100000;      // aggregate results: an explicit 0 after this many unwritten nulls
  uint64_t regroup_mem = 1ull << 25; // regrouping: positions scattered in memory up to this many
  uint64_t rah_rounds = 0xA00000;    // regrouping: the source map read ahead in rounds above this many
  uint64_t rah_span = 0x10000000;    // ... else at once when the ordinals span more than this
  uint64_t aggr_ary = 0;             // numeric groups: the array path below this length (0: the sort buffer's)
  uint64_t compare_lists = 1000;     // col_compare_eq: the lists when a column has under one value per this many tuples
  // col_join_eq: a side's stored lists kept when it has at least keep_rows
  // tuples, the join at most keep_ents entities and the side keep_ratio
  // tuples per entity of its column; the inner side cut to the outer
  // entities first under join_prefilter of them.
  uint64_t join_keep_rows = 10000, join_keep_ents = 100000, join_keep_ratio = 10, join_prefilter = 2000;
  uint64_t aggr_mpart = 0x4000000;   // the aggregation partitioned from this many tuples (scaled)
  // Below that, the per-group route (the grouping's values regrouped, not
  // read by tuple) partitioned from this many tuples: a thread for each
  // half of it, four chunks a thread.
  uint64_t aggr_parts = 0x40000;
  uint64_t top_max = 65536;          // col_order_top_i: a bounded selection up to this many groups, else the ranking
  // col_E2T: one pass over the entity map when the tuples asked are at
  // least 1/select_pass of the column's (0: never) and selE_s's span at
  // most select_span bytes of bitmap a tuple.
  uint64_t select_pass = 4, select_span = 1;
  uint64_t top_room = 1024;          // ... its kept elements cut back from this many (at least 4 per group)
  uint64_t top_lists = 1;            // ... a whole column's by its own lists where they stand (0: the map walk)
  uint64_t top_keys = 0x20000;       // ... those lists' entities: a thread for each this many
  uint64_t pass_elts = 0x100000;     // col_map_ranges: a thread for each this many elements
  uint64_t flat_elts = 0x20000;      // col_E2T's flat route: a thread for each this many entities read
  // Grouping at array speed (0: the list routes): the group build and
  // the integer sums, counts by group sizes, through per-group arrays.
  uint64_t group_direct = 1;
  // Blocks of a map held and filled in parts at once: the group build's
  // position map, the whole-column composition's result.
  uint64_t fill_blocks = 32;
  // Many-column calls whose row hint is at most multi_rows run their
  // entries on the caller: workers' starts and sessions cost more there.
  uint64_t multi_rows = 0x40000;
  // The decimal entities' integer values kept between calls, at most this
  // many bytes of tables (and an eighth of the memory available; 0: none).
  uint64_t kept_ints = uint64_t{256} << 20;
};
extern ColLimits col_limits;
// Tests: the limits replaced (null: the production values back).
void col_set_limits(const ColLimits* lim);
// Tests: called by col_delete_meta while the session's deadline is
// suspended (null: none).
void col_set_delete_hook(void (*hook)(uint32_t dbcnum));
// Tests: col_delete_meta rebuilds the shrunken lists over the whole column
// (true) or edits them in place (false, the default, rus_keep_tuples);
// returns the setting before. Both store the same lists.
bool col_delete_lists_rebuilt_set(bool on);
// Tests: col_delete_meta edits the lists in place on a worker session while
// it compacts the map and rebuilds the entity set (true, the default), or
// after them (false); returns the setting before. Both store the same
// vectors.
bool col_delete_lists_beside_set(bool on);
// Tests: col_delete_meta's lists edited beside the map go in two parts on
// two workers when they span segments (true, the default), or on one
// (false); returns the setting before. Both store the same vectors.
bool col_delete_lists_split_set(bool on);
// Tests: whether this thread's last col_delete_meta had its lists edited on
// a worker session.
bool col_delete_lists_worked();
// Tests: col_delete_meta ranks the kept or deleted tuples in a column over
// tuples 1..n (true) instead of taking them as their own ordinals (false,
// the default); returns the setting before. Both store the same map.
bool col_delete_prefix_ranked_set(bool on);
// Tests: random samples drawn from ran (null: seeded from the time of day).
void col_set_sample_ctx(RANCTX* ran);
// sel = n distinct positions of 1..N, drawn from the tests' context when set.
void col_sample_draw(CVID sel, uint64_t n, uint64_t N);

// ---- Work buffers ----
// Bytes of the page cache.
uint64_t col_cache_size();
// Elements of the session's big buffer, 0 without one.
uint32_t col_bigbuf_size(uint32_t dbcnum);
// The elements col_remap_alloc asks for to remap a map of len elements.
uint64_t col_remap_want(uint64_t len);
// Floor of the base-2 logarithm, 0 for 0.
uint32_t col_log2(uint64_t N);

// ---- Parts of a meta column (delta 0: none) ----
void col_filter_NSV(CVID N_s, CID delta, CID base, CID sel);
void col_filter_vecs(CVID deltaT_s, CVID deltaN_s, CVID baseT_s, CVID baseN_s, CID delta, CID base, CVID selT_s);
// The same on open columns (delta null: none; sel null: all): each part's
// valued and null tuples, the base's without those the delta covers.
void col_split_meta(CVID dT, CVID dN, CVID bT, CVID bN, const CSTATS* delta, const CSTATS* base, CVID sel);

// ---- Tuples and entities ----
// Routes of col_T2E (tests read the last one taken on this thread).
enum : uint32_t {
  T2E_ALL = 1, T2E_ONE, T2E_NONE, T2E_FULL, T2E_LISTS, T2E_SPARSE, T2E_FUNC, T2E_UNIQUE, T2E_ABAF, T2E_MAP
};
uint32_t col_T2E_route();
// E_s = the entities of the tuples of T_s (null: all) that hold a value;
// answers their number. *stop (when given) becomes -803 when the session
// had to stop (E_s is then empty).
EID col_T2E(CVID E_s, const CSTATS* coldom, CVID T_s, int* stop = nullptr);
int col_E2T(CVID T_s, const CSTATS* col, CVID selT_s, CVID selE_s, uint32_t rusf);
// col_select_path's decision over its counts.
uint32_t col_select_path_cnt(uint64_t tups, uint64_t cntT_s, uint64_t vals, uint64_t cntE_s);

// ---- Entity data ----
// Removes delRUS[k] from the list of the k-th entity of delESV; 802 when a
// list emptied (its entity leaves ESV), else 0.
uint32_t col_del_inv(CVID ESV, CVID RUS, CVID delESV, CVID delRUS);
// Deletes the lists at the ordinals X_s (X_s may be overwritten).
void col_del_rus(CVID RUS, CVID X_s);

// ---- Column storage forms ----
// Inserts an empty element into EUV at every position of X_s (positions in
// the enlarged numbering, ascending); the caller writes them.
void col_expand_EUV(CVID EUV, CVID X_s);
// An open column emptied to type (col_empty_i) and the children of that
// type opened in place of its old ones.
void col_reshape(uint32_t db, CSTATS* cs, uint32_t type);
// An open column emptied to a function column of the three (EMPTY when
// both sets are empty).
void col_put_func(uint32_t db, CSTATS* cs, CVID RSV, CVID NSV, CVID EUV);
// An open domain emptied to etype (with DT_NOINDEX: the non-indexed form),
// the children it had open opened again.
void col_empty_dom(uint32_t db, CSTATS* dom, uint32_t etype);

// ---- Function columns ----
// The ascending positions of a bit vector.
std::vector<MVAL> map_values_of_bits(CVID bits);
// EUV[rank in RSV of the dstT_s tuple matching t] = src's entity of t, for
// each t of selT_s (srcT_s, a superset of selT_s, pairs with dstT_s in
// order); EUV already has an element at every rank.
void col_assign_EUV(CVID EUV, CVID RSV, CVID dstT_s, CID src, CVID srcT_s, CVID selT_s);
// The function form (NSV, RSV, EUV) and the inverse form (RSV, ESV, RUS)
// of a meta column on selT_s (null: all tuples): 0 or -803.
int col_build_func_i(CVID NSV, CVID RSV, CVID EUV, CID delta, CID base, CVID selT_s);
int col_build_inv_i(CVID RSV, CVID ESV, CVID RUS, CID delta, CID base, CVID selT_s);
// The same on open columns (delta null: none), for kernels that hold their
// sources open.
int col_build_func_s(CVID NSV, CVID RSV, CVID EUV, const CSTATS* delta, const CSTATS* base, CVID selT_s);
int col_build_inv_s(CVID RSV, CVID ESV, CVID RUS, const CSTATS* delta, const CSTATS* base, CVID selT_s);
// The same on the tuples of the selection column sel (0: all).
int col_build_func(CVID NSV, CVID RSV, CVID EUV, CID delta, CID base, CID sel);
int col_build_inv(CVID RSV, CVID ESV, CVID RUS, CID delta, CID base, CID sel);
// dst[i] += src[i] << (shift mod 64).
void col_concat_ary(UBINT* dst, const UBINT* src, UINT N, UINT shift);

// ---- Scoped helpers of the operator units ----
// An empty set temporary for a scope (declare in stack order).
class ColTemp {
 public:
  explicit ColTemp(uint32_t db) : v_(vec_gettemp(db)) { vec_atomic(v_, 0); }
  ~ColTemp() { vec_freetemp(v_); }
  ColTemp(const ColTemp&) = delete;
  ColTemp& operator=(const ColTemp&) = delete;
  operator VID() const { return v_; }

 private:
  VID v_;
};

// Register k of a compound, held for a scope.
struct Child {
  VID v;
  Child(CVID parent, ELT k) : v(vec_get(parent, k)) {}
  ~Child() { vec_release(v); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  operator VID() const { return v; }
};
// A column's vectors opened for a scope (id 0: none, every vector null),
// with the given mask or, by default, its type's. Closing frees the
// registers of every opening of the object: never open one twice at once.
struct ColOpen {
  static constexpr uint32_t TYPE_MASK = ~0u;
  CSTATS cs{};
  bool open = false;
  ColOpen(uint32_t db, CID id, uint32_t mask = TYPE_MASK) {
    if (id == 0) return;
    if (mask == TYPE_MASK) {
      const uint32_t t = attr_ctype(col_get_attrval(db, id));
      mask = t >= CT_EMPTY && t <= CT_META_I ? type2mask[t - CT_EMPTY] : 0;
    }
    col_stats_get(&cs, db, id, mask);
    open = true;
  }
  ~ColOpen() {
    if (open) col_stats_free(&cs);
  }
  ColOpen(const ColOpen&) = delete;
  ColOpen& operator=(const ColOpen&) = delete;
};
// Ones of a set, 0 for a missing vector.
inline BITS set_ones(CVID v) { return v == nullptr ? 0 : bit_ones(v); }
// The ordinals in RSV of T's tuples, for reading only: T itself where RSV
// is every tuple from 1 to its last and T lies within it, else made in
// tmp (bit_cntndx) and tmp returned.
inline VID ordinals_in(VID tmp, CVID RSV, CVID T) {
  if (RSV->vtype != ATOMIC_TYPE && T->vtype != ATOMIC_TYPE && bit_final(RSV) == bit_ones(RSV) &&
      bit_final(T) <= bit_final(RSV))
    return T;
  bit_cntndx(tmp, RSV, T, 0);
  return tmp;
}
// dst = a copy of src (a missing vector: empty).
inline void set_assign(CVID dst, CVID src) {
  if (src == nullptr || src->vtype == ATOMIC_TYPE)
    vec_atomic(dst, src == nullptr ? 0 : src->vvalue);
  else
    vec_copy(dst, src);
}
// dst = a on the selection sel (sel missing: all of a; a missing: empty).
inline void set_on(CVID dst, CVID a, CVID sel) {
  if (a == nullptr)
    vec_atomic(dst, 0);
  else if (sel == nullptr)
    set_assign(dst, a);
  else
    bit_boolop(dst, a, sel, BOOL_AND);
}
// f(first, count) for each run of consecutive ones of v, in order.
template <class F>
void set_runs(CVID v, F&& f) {
  CTXREG* c = v->ctxreg;
  POSN pos = 0;
  POSN start = 0;
  ELT len = 0;
  for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    // A gender-0 unit ends in its one; a gender-1 unit holds r - 1 ones
    // from pos, the walk then stands on its closing bit.
    const POSN s = pos;
    const ELT n = r == 1 ? 1 : r - 1;
    if (r > 1) pos += r - 1;
    if (len && s == start + len) {
      len += n;
      continue;
    }
    if (len) f(start, len);
    start = s;
    len = n;
  }
  breg_closeXL(c);
  if (len) f(start, len);
}
// The lists of a RUS read in element order through its iterator, where a
// vec_get per list searched the vector's tree under page locks. A list of
// one tuple is its element's word (vec_atomic keeps that word current), so
// it takes no register. One reader per RUS at a time (its context); the
// iterator opens at the first list asked for (a RUS without lists may be
// an atomic register).
class ListReader {
 public:
  explicit ListReader(CVID RUS) : rc_(RUS->ctxreg) {}
  ~ListReader() {
    if (open_) creg_close(rc_, ruv_);
  }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;
  // List k (1 up, at or after the last one asked for): its one tuple in
  // *one (0: empty) and null, or its register, valid until the next call.
  VID at(ELT k, POSN* one) {
    if (!open_) {
      creg_open(rc_);
      open_ = true;
    }
    creg_release(rc_, ruv_);
    ruv_ = nullptr;
    creg_next(rc_, k, CREG_POS);
    const UELT w{*creg_elt(rc_)};
    *one = 0;
    if (!w.etype()) {
      *one = w.ueltval;
      return nullptr;
    }
    ruv_ = creg_next(rc_, k, ruv_);
    return ruv_;
  }
  // f(first, count) for each run of list k.
  template <class F>
  void runs(ELT k, F&& f) {
    POSN one = 0;
    VID list = at(k, &one);
    if (list != nullptr)
      set_runs(list, f);
    else if (one != 0)
      f(one, ELT{1});
  }
  BITS ones(ELT k) {
    POSN one = 0;
    VID list = at(k, &one);
    return list != nullptr ? set_ones(list) : one != 0;
  }

 private:
  CTXREG* rc_;
  VID ruv_ = nullptr;
  bool open_ = false;
};
