// Parallel execution: worker sessions, operation mutexes, partition
// columns, the many-column dispatcher and the row-partitioned operations
// over maps (values at positions, extremes, inversion) and entity sets.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalid.h"
#include "engine/mm/mm.h"
#include "engine/tst/terror.h"

#define MP_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'Z', level, __VA_ARGS__)

namespace {

// The hook table is stored by address and read again at later starts and attaches, so it must stay
// alive for as long as it is set. Null means no hooks.
std::atomic<const MpartHooks*> hooks{nullptr};
// Row thresholds are divided by this; at 1 they apply as written. The setter raises 0 to 1, so
// div_of has a divisor that is not zero.
std::atomic<uint64_t> divscale{1};
std::atomic<uint32_t> attach_cnt{0};
std::atomic<uint32_t> start_cnt{0};

// The result is at least 1, because callers divide by it. With a scale of 0x100000, a threshold of
// 0x4000000 becomes 64, and one of 0x20000 would become 0 but is held at 1.
uint64_t div_of(uint64_t d) { return std::max<uint64_t>(1, d / divscale.load(std::memory_order_relaxed)); }

uint32_t min3(uint64_t a, uint64_t b, uint64_t c) { return static_cast<uint32_t>(std::min({a, b, c})); }

uint32_t mc_now() { return std::max<uint32_t>(1, cdata.mop_cnt); }

unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The start hook gets the running number of the start, counted from 0 since the hooks were set,
// and refuses that start by a nonzero result. Without a start hook the counter does not move.
bool refused_start() {
  const MpartHooks* h = hooks.load();
  return h && h->start && h->start(start_cnt.fetch_add(1)) != 0;
}

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

// The partition columns of one row-partitioned call: made and write-locked
// in the caller's session, removed (unlocked by then) when the call ends.
struct Partitions {
  uint32_t db;
  uint32_t n;
  CID ids[MPART_MAXTHR] = {};
  int rc[MPART_MAXTHR + 1] = {};
  UINT thr[MPART_MAXTHR] = {};
  CMP_DATA orders[MPART_MAXTHR + 1] = {};
  // n may not exceed MPART_MAXTHR, the size of the arrays. The write lock taken here on each
  // column is given back by col_mpart_gensel or col_mpart_valsel once the partition's RSV is in
  // place.
  Partitions(uint32_t dbcnum, uint32_t thrcnt, uint32_t scope) : db(dbcnum), n(thrcnt) {
    for (uint32_t i = 0; i < n; i++) {
      ids[i] = col_create_i(db, OBJ_COLUMN, CT_EMPTY, scope);
      col_lockcol_i(db, ids[i], LK_WRITE);
    }
  }
  ~Partitions() {
    for (uint32_t i = 0; i < n; i++) col_remove_i(db, ids[i], OBJ_COLUMN);
  }
  Partitions(const Partitions&) = delete;
  Partitions& operator=(const Partitions&) = delete;
  // The template carries pointers into this object, not copies: workers find their partition in
  // ids and report through rc. The object must therefore outlive the joins.
  CMP_DATA order() const {
    CMP_DATA t{};
    t.parnum = db;
    t.dstary = const_cast<CID*>(ids);
    t.rcary = const_cast<int*>(rc);
    return t;
  }
  // After the joins: -901 when a partition failed (each traced), else 0.
  int check(int rc0, const char* name) const {
    // r starts from the join result, so a worker that got no session fails the call even when the
    // rc slots read 0.
    int r = rc0;
    for (uint32_t i = 0; i < n; i++)
      if (rc[i] != 0) {
        MP_TRACE(4, "%s(): ndx: %u trc: %d\n", name, i, rc[i]);
        r = COL_MPARTFAIL;
      }
    return r;
  }
  // dst = the union of the partitions' RSV (those not EMPTY), in order.
  void merge_union(CVID dst) {
    // EMPTY partitions are left out first, so that the array gets exactly one element per set to
    // be united. Array elements count from 1, hence j + 1. When no partition has a result, dst
    // becomes the atomic 0.
    std::vector<uint32_t> used;
    for (uint32_t i = 0; i < n; i++)
      if (ctype_of(db, ids[i]) != CT_EMPTY) used.push_back(i);
    ColTemp arr(db);
    if (used.empty()) {
      vec_atomic(dst, 0);
      return;
    }
    c_create(arr, static_cast<ELT>(used.size()));
    for (size_t j = 0; j < used.size(); j++) {
      ColOpen pc(db, ids[used[j]], 0x01);
      VID e = vec_get(arr, j + 1);
      vec_move(e, pc.cs.RSV);
      vec_release(e);
    }
    array_or(arr);
    vec_move_into(dst, arr);
  }
  // dst = dst OR each partition's RSV in turn (dst emptied first).
  void merge_or(CVID dst) {
    // The union grows in acc, and dst is replaced by one move at the end. If the partitions are
    // all EMPTY, dst receives acc as it was created.
    ColTemp acc(db);
    for (uint32_t i = 0; i < n; i++) {
      if (ctype_of(db, ids[i]) == CT_EMPTY) continue;
      ColOpen pc(db, ids[i], 0x01);
      bit_boolop(acc, acc, pc.cs.RSV, BOOL_OR);
    }
    vec_move_into(dst, acc);
  }
};

// The objects of a worker opened once each (an object passed twice, as a
// column compared with itself, is never opened twice at once).
class Objects {
 public:
  // There is room for five distinct objects, which is what compare_wt passes at most. Zero ids
  // stand for an absent operand and are skipped, so a later find(0) is not how to ask for one.
  Objects(uint32_t db, std::initializer_list<CID> ids) : db_(db) {
    for (CID id : ids) {
      if (id == 0 || find(id)) continue;
      ids_[n_] = id;
      const uint64_t w = col_get_attrval(db, id);
      const uint32_t t = attr_ctype(w);
      // The column type picks which vectors are opened; a type outside CT_EMPTY to CT_META_I opens
      // none of them unless the object is a domain, which the next line handles.
      uint32_t mask = t >= CT_EMPTY && t <= CT_META_I ? type2mask[t - CT_EMPTY] : 0;
      if (attr_otype(w) == OBJ_DOMAIN) mask = 0x0F;  // a domain: the vectors mapping its entities to LIDs
      col_stats_get(&cs_[n_], db, id, mask);
      n_++;
    }
  }
  ~Objects() {
    for (uint32_t i = n_; i-- > 0;) col_stats_free(&cs_[i]);
  }
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;
  CSTATS* find(CID id) {
    for (uint32_t i = 0; i < n_; i++)
      if (ids_[i] == id) return &cs_[i];
    return nullptr;
  }

 private:
  uint32_t db_;
  uint32_t n_ = 0;
  CID ids_[5] = {};
  CSTATS cs_[5] = {};
};

template <class Body>
void* part_worker(void* p, const char* name, Body&& body) {
  return col_part_worker(p, name, std::forward<Body>(body));
}

// A result set into the partition's RSV, or the partition emptied to type
// 17 for an empty one.
void part_result(uint32_t db, CID part, CVID res) {
  // The EMPTY type is the sign by which merge_union and merge_or pass a partition over, so an
  // empty set has to be turned into it here rather than stored as an RSV without members.
  if (bit_ones(res) == 0) {
    col_empty_i(db, part, CT_EMPTY);
    return;
  }
  ColOpen pc(db, part, 0x01);
  vec_move_into(pc.cs.RSV, res);
}

// A temporary function column whose EUV refers to map (no copy) and whose
// RSV holds its positions 1 to its length.
class MapColumn {
 public:
  MapColumn(uint32_t db, CVID map) : c_(db, CT_META_F, {{CRV_EUV, map}}) {
    // An atomic map has no elements and no length to ask for. It counts as length 0, and the RSV
    // then stays as the column was created.
    const ELT len = map->vtype == ATOMIC_TYPE ? 0 : map_length(map);
    if (len == 0) return;
    ColOpen cc(db, c_.id(), 0x01);
    bit_mask(cc.cs.RSV, 1, len);
  }
  CID id() const { return c_.id(); }

 private:
  ShadowColumn c_;
};

UINT regno(CVID v) { return v ? v->regnum : 0; }

// The caller's session the vector layer's user again. Not under mutex 30:
// the caller may hold read-write lock 1 shared (a change of a permanent
// column), which ranks after 30, and the user is an atomic that sessions
// also set from their own threads without 30 (col_setdbcnum).
void restore_user(uint32_t dbcnum) { vec_set_user(dbcnum); }

}  // namespace

ShadowColumn::ShadowColumn(uint32_t db, uint32_t ctype, std::initializer_list<std::pair<UINT, VMREG*>> slots)
    : db_(db), id_(col_create_i(db, OBJ_COLUMN, ctype, 3)) {
  CSTATS cs{};
  col_stats_get(&cs, db_, id_, 0);
  // The slot's own vector is removed before the caller's takes its place by reference. The slot
  // number is remembered so that the destructor can undo exactly these references.
  for (auto [k, v] : slots) {
    VID e = vec_get(cs.CRV, k);
    vec_remove(e, 2);
    vec_release(e);
    col_vec_shadow(cs.CRV, k, v);
    slots_[n_++] = k;
  }
  col_stats_free(&cs);
}

ShadowColumn::~ShadowColumn() {
  CSTATS cs{};
  col_stats_get(&cs, db_, id_, 0);
  // The references are cleared before the column is removed, so that the removal does not reach
  // the caller's vectors. The vectors must in turn live longer than this object.
  for (uint32_t i = 0; i < n_; i++) col_vec_shadow(cs.CRV, slots_[i], nullptr);
  col_stats_free(&cs);
  col_remove_i(db_, id_, OBJ_COLUMN);
}

void col_mpart_set_hooks(const MpartHooks* h) {
  hooks.store(h);
  // Both counters restart, so a new set of hooks sees its first attach and its first start as
  // number 0.
  attach_cnt = 0;
  start_cnt = 0;
}

void col_mpart_set_scale(uint64_t scale) { divscale = std::max<uint64_t>(1, scale); }
uint64_t col_mpart_min(uint64_t threshold) { return div_of(threshold); }

// ---------------------------------------------------------------------------
// Thread counts.

uint32_t col_mpart_thrcnt(uint32_t op, uint64_t rows, uint64_t vals, uint32_t mc) {
  // Most cases divide the rows by a threshold and add 1, so a small or empty input still gets one
  // thread. For MP_ENTITIES at scale 1, 0x18000000 rows give 2 + 1 = 3 threads if mc allows.
  // MP_REFINE and MP_LINEAR return 0 when vals is 0, and col_mpart_begop stops on a count of 0.
  mc = std::max<uint32_t>(1, mc);
  switch (op) {
    case MP_ENTITIES:
      return min3(rows / div_of(0xC000000) + 1, mc, MPART_MAXTHR);
    case MP_SELECT_T:
    case MP_VCOMPOSE:
    case MP_EXPR:
      return min3(rows / div_of(0x6000000) + 1, mc, MPART_MAXTHR);
    case MP_SELECT_V:
      // A thread is worth starting for three values at least: 10 values give 3 threads, and 0 to 2
      // values give one.
      return vals < 3 ? 1 : min3(vals / 3, MPART_MAXTHR, mc);
    case MP_COMPARE:
      return min3(rows / div_of(0x10000000) + 1, mc, MPART_MAXTHR);
    case MP_MAP2BIT:
    case MP_MINMAX:
      return min3(rows / div_of(0x4000000) + 1, mc, MPART_MAXTHR);
    case MP_AGGR:
      // Unlike the other cases, this one may go up to twice mc.
      return min3(rows / div_of(0x4000000) + 1, uint64_t{2} * mc, MPART_MAXTHR);
    case MP_REFINE:
      return min3(vals, MPART_MAXTHR, mc);
    case MP_GROUP:
      return min3(rows / div_of(0x100000) + 1, mc, MPART_MAXTHR);
    case MP_CONVERT:  // values read from a value store and converted: tens of ns each
      return min3(rows / div_of(0x20000) + 1, mc, MPART_MAXTHR);
    case MP_LINEAR: {
      uint64_t t;
      // Sparse means fewer than 1024 rows per value on average; the test of vals also keeps the
      // division from a zero. Sparseness matters only above 2^28 values: with 2^29 values and 2^32
      // rows there are 8 rows per value, so the limit is 6 threads instead of 8.
      const bool sparse = vals != 0 && rows / vals < 1024;
      if (vals <= 15)
        t = vals;
      else if (vals <= (uint64_t{1} << 28))
        t = 16;
      else if (vals <= (uint64_t{1} << 30))
        t = sparse ? 6 : 8;
      else
        t = sparse ? 3 : 4;
      return static_cast<uint32_t>(std::min<uint64_t>(t, mc));
    }
    default:
      cor::error("col_mpart_thrcnt(): bad op: %u\n", op);
  }
}

uint32_t col_grouped_parts(uint64_t rows, uint64_t slots, uint32_t mc) {
  // t is the upper limit by rows alone. It is at least 1, which the clamp below needs for its
  // bounds to be in order.
  const uint32_t t = col_mpart_thrcnt(MP_GROUP, rows, slots, mc);
  if (slots == 0) return t;
  // The number of parts that can each have kPartTuplesPerSlot tuples per slot on average. At scale
  // 1, rows of three times kPartTuplesPerSlot x slots allow 3 parts; fewer than one times that
  // leave a single part.
  const uint64_t fill = rows / div_of(kPartTuplesPerSlot * slots);
  return static_cast<uint32_t>(std::clamp<uint64_t>(fill, 1, t));
}

uint32_t col_multi_thrcnt(uint64_t n, uint32_t mc) {
  return static_cast<uint32_t>(std::min<uint64_t>(n, std::max<uint32_t>(1, mc)));
}

// ---------------------------------------------------------------------------
// Operation mutexes.

uint32_t col_get_mutex() {
  // The 128 flags stand for the mutexes 43 to 170. When they are all taken the result is 0, which
  // col_multi_op understands as no mutex and answers by running on one thread.
  CorMutexGuard g(CPU_PARMUT);
  for (uint32_t i = 0; i < 128; i++)
    if (cdata.mut_busyf[i] == 0) {
      cdata.mut_busyf[i] = 1;
      return i + 43;
    }
  return 0;
}

void col_free_mutex(uint32_t mutnum) {
  // For a mutnum below 43 the unsigned subtraction wraps to a huge index. The check that follows
  // rejects it before the array is touched.
  const uint32_t i = mutnum - 43;
  if (mutnum < 43 || i > 127) cor::error("col_free_mutex(): bad mutnum: %u\n", mutnum);
  CorMutexGuard g(CPU_PARMUT);
  if (cdata.mut_busyf[i] == 0) cor::error("col_free_mutex(): mutex: %u already free\n", i);
  cdata.mut_busyf[i] = 0;
}

// ---------------------------------------------------------------------------
// Worker sessions.

int col_worker_attach(uint32_t parnum) {
  // The hook is asked before a session is taken, so a refusal leaves nothing to detach. A refusal
  // and a failed col_attach look the same to the caller. On success the new session is tied to
  // parnum, the session of the call it works for.
  const MpartHooks* h = hooks.load();
  if (h && h->attach && h->attach(attach_cnt.fetch_add(1)) != 0) return COL_NOSESSION;
  const int n = col_attach();
  if (n < 0) return COL_NOSESSION;
  col_set_parnum(static_cast<uint32_t>(n), parnum);
  return n;
}

UINT col_worker_start(MPART_WT wt, void* order) {
  // 0 means that no worker runs. Callers keep that 0 in their thread array and must not join or
  // cancel it.
  return refused_start() ? 0 : corthr_pool_start(wt, order, MPART_RESERVE);
}

bool col_worker_cancel(UINT thr) { return corthr_pool_cancel(thr); }

uint32_t col_worker_join(UINT thr, uint32_t dbcnum) {
  void* r = nullptr;
  corthr_pool_join(thr, &r);
  // The vector layer's user is set back after the join, when this worker can no longer change it;
  // the caller goes on working under its own session.
  restore_user(dbcnum);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r));
}

namespace {

// The parts of one call after part 0, taken in order from next by the
// workers and by the caller once its own part is done: a worker that has
// not started by then finds nothing left, and the caller waits only for
// parts under way.
struct PartsShared {
  PartsShared(const std::function<int(uint32_t, uint32_t)>* b, uint32_t n) : body(b), parts(n), rc(n, 0) {}
  const std::function<int(uint32_t, uint32_t)>* body;
  uint32_t parts;
  // It starts at 1 because the caller runs part 0 itself.
  std::atomic<uint32_t> next{1};
  std::vector<int> rc;
  // Runs the parts left on session db.
  void run(uint32_t db) {
    // fetch_add gives each part to one thread only, so each rc slot has a single writer and needs
    // no lock. Relaxed order is enough: the caller reads the slots after the joins. The counter
    // may run past parts, by one for each thread that finds nothing left.
    for (uint32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < parts;) rc[k] = (*body)(db, k);
  }
};

struct PartsOrder {
  uint32_t parnum;
  PartsShared* sh;
};

void* parts_wt(void* p) {
  auto* o = static_cast<PartsOrder*>(p);
  // A late worker leaves before it pays for a session. The counter only grows, so once it has
  // reached parts the answer stays true even when read with relaxed order.
  if (o->sh->next.load(std::memory_order_relaxed) >= o->sh->parts) return reinterpret_cast<void*>(uintptr_t{WT_RAN});
  const int n = col_worker_attach(o->parnum);
  if (n < 0) return reinterpret_cast<void*>(uintptr_t{WT_CONERR});
  o->sh->run(static_cast<uint32_t>(n));
  col_detach();
  return reinterpret_cast<void*>(uintptr_t{WT_RAN});
}

}  // namespace

int col_run_parts(uint32_t dbcnum, uint32_t parts, const std::function<int(uint32_t db, uint32_t part)>& body) {
  // No parts give 0, and a single part runs directly on the caller's session without any worker.
  if (parts <= 1) return parts == 1 ? body(dbcnum, 0) : 0;
  PartsShared sh(&body, parts);
  PartsOrder order{dbcnum, &sh};
  std::vector<UINT> thr(parts - 1, 0);
  // The workers share one order, which they only read. A start that fails leaves 0 here and is no
  // error: the parts that worker would have taken fall to the others or to the caller. For the
  // same reason the join code is ignored below.
  for (UINT& t : thr) t = col_worker_start(parts_wt, &order);
  int rc = body(dbcnum, 0);
  sh.run(dbcnum);
  // A worker that has not begun by now would find nothing left.
  for (UINT t : thr)
    if (t != 0 && !col_worker_cancel(t)) col_worker_join(t, dbcnum);
  // sh and order lie on this stack frame, so the results are read only after each worker has been
  // cancelled or joined. Part 0's result stands unless it is non-negative and a later part failed;
  // then the first failure in part order is returned. Results 5, 0, -803, -1 give -803. Positive
  // results of later parts are dropped, and a failure does not stop the parts that remain.
  for (uint32_t k = 1; k < parts; k++)
    if (rc >= 0 && sh.rc[k] < 0) rc = sh.rc[k];
  return rc;
}

// ---------------------------------------------------------------------------
// The row-partitioned frame.

void col_mpart_begop(MPART_WT wt, const CMP_DATA* tmpl, CMP_DATA* orders, UINT* thr, uint32_t thrcnt) {
  if (thrcnt == 0) cor::error("col_mpart_begop(): nothing to do\n");
  // Each worker gets its own copy of the template, differing in ndx alone, and works on it in
  // place. orders and thr must stay valid until col_mpart_endop has joined. A worker that did not
  // start is noted in its rc slot and by the 0 in thr; the others go on.
  for (uint32_t i = 0; i < thrcnt; i++) {
    orders[i] = *tmpl;
    orders[i].ndx = i;
    thr[i] = col_worker_start(wt, &orders[i]);
    if (thr[i] == 0) tmpl->rcary[i] = COL_NOSESSION;
  }
}

int col_mpart_endop(const UINT* thr, uint32_t thrcnt, uint32_t dbcnum) {
  uint32_t conerr = 0, memerr = 0;
  // The joins continue after a failure, because the remaining workers still use the caller's
  // orders and partition columns. A thread of 0 counts as a connection error.
  for (uint32_t i = 0; i < thrcnt; i++) {
    if (thr[i] == 0) {
      conerr++;
      continue;
    }
    void* r = nullptr;
    corthr_pool_join(thr[i], &r);
    const auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r));
    if (code == WT_CONERR)
      conerr++;
    else if (code == WT_MEMERR)
      memerr++;
    else if (code != WT_RAN)
      cor::error("col_mpart_endop(): bad trc: %u\n", code);
  }
  MP_TRACE(4, "col_mpart_endop(): thrcnt: %u conerr: %u memerr: %u\n", thrcnt, conerr, memerr);
  restore_user(dbcnum);
  return conerr || memerr ? COL_MPARTFAIL : 0;
}

void col_mpart_gensel(const CID* dsts, CVID sel, uint64_t cnt, uint32_t etype, uint32_t thrcnt, uint32_t dbcnum) {
  // Partition i takes ordinals i x len + 1 on; the last one the remainder.
  // Of a selection, those members are the ones between the positions of
  // its first and last ordinal: one AND with that range.
  const uint64_t len = cnt / thrcnt;
  ColTemp mask(dbcnum);
  // With cnt 10 and 3 partitions len is 3, and the ordinals fall into 1 to 3, 4 to 6 and 7 to 10.
  // When cnt is below thrcnt, len is 0: the first partitions are empty and the last takes the
  // whole.
  for (uint32_t i = 0; i < thrcnt; i++) {
    const uint64_t first = uint64_t{i} * len + 1;
    const uint64_t n = i + 1 == thrcnt ? cnt - uint64_t{i} * len : len;
    if (n == 0)
      vec_atomic(mask, 0);
    else if (!sel)
      bit_mask(mask, first, n);
    else if (thrcnt > 1) {
      // For the selection {5, 9, 12, 40} and two partitions, the second one has ordinals 3 and 4.
      // They lie at positions 12 and 40, so the mask covers 12 to 40 and the AND keeps just those
      // two members.
      const POSN lo = bit_index2(sel, first), hi = bit_index2(sel, first + n - 1);
      bit_mask(mask, lo, hi - lo + 1);
    }
    col_empty_i(dbcnum, dsts[i], etype);
    {
      ColOpen pc(dbcnum, dsts[i], 0x01);
      // With a single partition the selection is copied whole and the mask is not used. Without a
      // selection the mask itself is the result, so the partition then holds ordinals.
      vec_remove(pc.cs.RSV, 2);
      if (sel && n && thrcnt > 1)
        bit_boolop(pc.cs.RSV, sel, mask, BOOL_AND);
      else
        vec_copy(pc.cs.RSV, sel && n ? sel : static_cast<VID>(mask));
    }
    // The release comes last: workers are started before the cutting, and this lock is what marks
    // the partition's RSV as complete. Empty partitions are released too.
    col_lockcol_i(dbcnum, dsts[i], LK_RELEASE);
  }
}

void col_mpart_valsel(const CID* dsts, CID src, CVID sel, uint64_t tupcnt, uint32_t etype, uint32_t thrcnt,
                      uint32_t dbcnum) {
  // ords holds the ordinals of the wanted groups within ESV, and tups the tuple count of each
  // one's list at the same index. Without a selection the groups are 1 to rus_len.
  std::vector<uint64_t> ords, tups;
  {
    ColOpen sc(dbcnum, src, 0x0A);  // ESV, RUS
    if (sel) {
      ColTemp o(dbcnum);
      bit_cntndx(o, sc.cs.ESV, sel, 0);
      for (MVAL v : map_values_of_bits(o)) ords.push_back(v);
    } else {
      for (uint64_t k = 1; k <= sc.cs.rus_len; k++) ords.push_back(k);
    }
    for (uint64_t k : ords) {
      VID l = vec_get(sc.cs.RUS, k);
      tups.push_back(bit_ones(l));
      vec_release(l);
    }
  }
  const uint64_t valcnt = ords.size();
  if (valcnt < thrcnt) cor::error("col_mpart_valsel(): cnt LT thrcnt: %lu/%u\n", ul(valcnt), thrcnt);
  // The limit spreads few values over the partitions: exactly one each when there are as many
  // values as threads, at most six while there are fewer than six per thread, and otherwise no
  // limit. The last partition is exempt and takes what is left.
  const uint32_t limit = valcnt == thrcnt ? 1 : valcnt < uint64_t{6} * thrcnt ? 6 : ~0u;
  // A partition closes once it exceeds 90 percent of an even share. With 1000 tuples and 4 threads
  // that is 225. Lists of 100, 150, 300, 50 and 400 tuples close after 250, 300 and 450, so the
  // first three partitions take groups {1, 2}, {3} and {4, 5}, and the fourth stays empty.
  const uint64_t psize = tupcnt / thrcnt * 90 / 100;
  MP_TRACE(4, "col_mpart_valsel(): valcnt: %lu thrcnt: %u limit: %u partsize: %lu\n", ul(valcnt), thrcnt, limit,
           ul(psize));
  uint32_t part = 0;
  std::vector<BITS> group;
  uint64_t total = 0;
  auto close = [&](const char* what) {
    col_empty_i(dbcnum, dsts[part], etype);
    {
      ColOpen pc(dbcnum, dsts[part], 0x01);
      cast_int2bit(pc.cs.RSV, group.data(), static_cast<UINT>(group.size()), 0);
      // group holds ordinals within ESV. With a selection they are turned back into members of
      // ESV; without one the partition keeps the ordinals.
      if (sel) {
        ColOpen sc(dbcnum, src, 0x02);
        bit_cntndx(pc.cs.RSV, sc.cs.ESV, pc.cs.RSV, 1);
      }
      // front and back need a member: close is reached only after at least one ordinal was pushed.
      const std::vector<MVAL> m = map_values_of_bits(pc.cs.RSV);
      MP_TRACE(6, what, part + 1, ul(m.front()), ul(m.back()), ul(m.size()), ul(total));
    }
    col_lockcol_i(dbcnum, dsts[part], LK_RELEASE);
    part++;
    group.clear();
    total = 0;
  };
  for (size_t j = 0; j < ords.size(); j++) {
    total += tups[j];
    group.push_back(ords[j]);
    if ((total > psize || group.size() >= limit) && part < thrcnt - 1)
      close("col_mpart_valsel(): selector[%u]: 1st: %lu fin: %lu ONES: %lu TOT: %lu\n");
  }
  if (total != 0) close("col_mpart_valsel(): tailsel [%u]: 1st: %lu fin: %lu ONES: %lu TOT: %lu\n");
  // Partitions that got no values are still emptied and unlocked, as their workers are already
  // assigned to them. A tail whose lists hold no tuples ends here as well.
  for (; part < thrcnt; part++) {
    col_empty_i(dbcnum, dsts[part], CT_META);
    MP_TRACE(6, "col_mpart_valsel(): col: %lu unlocking %u/%u\n", ul(dsts[part]), part + 1, thrcnt);
    col_lockcol_i(dbcnum, dsts[part], LK_RELEASE);
  }
}

// ---------------------------------------------------------------------------
// The many-column frame.

void col_multi_op(MPART_WT wt, CMO_DATA* cmo) {
  if (cmo->thrcnt == 0) cor::error("col_multi_op(): nothing to do\n");
  // Without an operation mutex the counter has no guard: one thread.
  if (cmo->mutnum == 0) cmo->thrcnt = 1;
  if (cmo->thrcnt > 1) {
    std::vector<UINT> thr(cmo->thrcnt);
    for (UINT& t : thr) t = col_worker_start(wt, cmo);
    uint32_t conerr = 0, memerr = 0, ran = 0;
    for (UINT t : thr) {
      if (t == 0) {
        conerr++;
        continue;
      }
      void* r = nullptr;
      corthr_pool_join(t, &r);
      const auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r));
      if (code == WT_RAN)
        ran++;
      else if (code == WT_CONERR)
        conerr++;
      else if (code == WT_MEMERR)
        memerr++;
      else
        cor::error("col_multi_op(): bad trc: %u\n", code);
    }
    MP_TRACE(4, "col_multi_op(): thrcnt: %u conerr: %u memerr: %u\n", cmo->thrcnt, conerr, memerr);
    restore_user(cmo->parnum);
    // A worker that ran did not stop before the shared counter reached its end, so the entries
    // were taken even if other workers failed to attach or to get memory. Only when none ran does
    // the calling thread do the work itself.
    if (ran) return;
    MP_TRACE(4, "col_multi_op(): error retry\n");
    cmo->thrcnt = 1;
  }
  // thrcnt is 1 here, which makes the worker function use the current session. On a memory error
  // the buffer size is halved and the call repeated. If 64 MB are asked and 20 MB are had, the
  // first try fails (40 < 64), and the second, asking 32 MB, goes through.
  for (;;) {
    MP_TRACE(4, "col_multi_op(): retry: bufsiz: %lu\n", ul(cmo->bufsiz));
    const auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wt(cmo)));
    if (code == WT_RAN) return;
    if (code != WT_MEMERR) cor::error("col_multi_op(): bad trc: %u\n", code);
    cmo->bufsiz /= 2;
  }
}

namespace {
// The big buffer a many-column worker on this thread offers (0: none) and
// whether an entry took it.
struct OfferedBuf {
  uint64_t ask = 0;
  bool taken = false;
};
thread_local OfferedBuf offered_buf;
}  // namespace

void col_take_offered_buf(uint32_t dbcnum) {
  OfferedBuf& o = offered_buf;
  UINT got = 0;
  // Nothing happens without an offer, on a second request, or when the session already has a big
  // buffer. So an entry can call this whenever it is about to read the buffer.
  if (o.ask == 0 || o.taken || vec_bigbuf(dbcnum, &got) != nullptr) return;
  vec_bigbuf_alloc(dbcnum, o.ask);
  // The mark makes col_multi_wt free the buffer after its last entry; until then later entries on
  // this thread share it.
  o.taken = true;
  MP_TRACE(6, "col_take_offered_buf(): asksiz: %lu\n", ul(o.ask));
}

uint32_t col_multi_wt(CMO_DATA* cmo, const char* name, uint32_t bufmul,
                      int (*entry)(uint32_t dbcnum, CMO_DATA* cmo, uint32_t k), bool offer) {
  uint32_t db;
  // More than one thread means that this is a pool thread in need of a session. A single thread is
  // the caller itself, whose session must be neither detached nor switched to spread placement.
  const bool attached = cmo->thrcnt > 1;
  if (attached) {
    const int n = col_worker_attach(cmo->parnum);
    if (n < 0) return WT_CONERR;
    db = static_cast<uint32_t>(n);
    // The workers' entries run side by side: each places its blocks in
    // pages of its own (engine/mm), not all in the shared lists' heads.
    mm_spread_placements(true);
  } else {
    db = col_getdbcnum();
  }
  bool mybuf = false;
  const uint64_t ask = cmo->bufsiz;
  // A buffer is wanted only if the caller gives a factor and col_alloc_max() is below the asked
  // size times that factor. Without offer it is taken now, with offer only when an entry asks.
  const bool lend = bufmul && col_alloc_max() < ask * bufmul;
  if (lend && !offer) {
    UINT got = 0;
    if (vec_bigbuf(db, &got) == nullptr) {
      vec_bigbuf_alloc(db, ask);
      vec_bigbuf(db, &got);
      // Only a buffer allocated here is freed here; one the session already held belongs to an
      // outer user.
      mybuf = true;
    }
    uint64_t have = got;
    const MpartHooks* h = hooks.load();
    if (h && h->bigbuf) have = h->bigbuf(have);
    MP_TRACE(6, "%s(): asksiz: %lu bufsiz: %u\n", name, ul(ask), static_cast<UINT>(have));
    // Less than half the asked size is a memory error. It is returned before any entry is taken
    // from the counter, so col_multi_op can repeat the call without losing one.
    if (uint64_t{static_cast<uint32_t>(have)} * 2 < ask) {
      if (mybuf) vec_bigbuf_free(db);
      if (attached) {
        mm_spread_placements(false);
        col_detach();
      }
      return WT_MEMERR;
    }
  }
  // Lending takes cache pages, their dirty frames written out first: with
  // offer only an entry that reads the buffer pays for that.
  struct Offer {
    OfferedBuf outer = offered_buf;
    // The previous offer is put back on leaving, so a run started from inside an entry on this
    // same thread does not disturb the one around it.
    ~Offer() { offered_buf = outer; }
  } scope;
  offered_buf = OfferedBuf{};
  UINT held = 0;
  if (lend && offer && vec_bigbuf(db, &held) == nullptr) offered_buf.ask = ask;
  for (;;) {
    uint32_t k;
    // Reading and advancing the shared index must be one step, or two workers would run the same
    // entry. Without a mutex this relies on there being one thread, as col_multi_op arranges.
    if (cmo->mutnum) cormut_lock(cmo->mutnum);
    k = *cmo->ndx;
    const bool end = k >= cmo->arysiz;
    if (!end) *cmo->ndx = k + 1;
    if (cmo->mutnum) cormut_unlock(cmo->mutnum);
    if (end) break;
    // After an abort the remaining entries are still taken from the counter but not run, so each
    // of them gets a status too.
    const int st = col_abort(db) ? COL_DEADLINE : entry(db, cmo, k);
    // The status replaces the entry's destination id, sign-extended to the width of a CID;
    // col_copy_rcs casts it back. Code that needs the id has to read it before this point.
    cmo->dstary[k] = static_cast<CID>(static_cast<int64_t>(st));
    if (cmo->ended != nullptr) cmo->ended(cmo, k);
  }
  // offered_buf still describes this run here, since the outer offer returns only when the
  // function is left.
  if (mybuf || offered_buf.taken) vec_bigbuf_free(db);
  if (attached) {
    mm_spread_placements(false);
    col_detach();
  }
  return WT_RAN;
}

CID* col_copy_cids(uint32_t dbcnum, corblk** heap, CID list) {
  std::vector<MVAL> ids;
  {
    ColOpen lc(dbcnum, list);
    if (lc.cs.EUV) ids = map_values(lc.cs.EUV);
  }
  // One slot more than there are ids holds the end mark, so a list without values gives an array
  // with only COL_LISTEND. The array comes from the caller's heap and is not freed here.
  auto* a = static_cast<CID*>(cor_gethmem(heap, static_cast<uint32_t>((ids.size() + 1) * sizeof(CID))));
  std::copy(ids.begin(), ids.end(), a);
  a[ids.size()] = COL_LISTEND;
  return a;
}

int col_copy_rcs(uint32_t dbcnum, CID list, const CID* rcs) {
  // The positions, valued and null alike, are collected before the list is emptied, because that
  // discards both sets. The list then becomes a function column over the same positions.
  ColTemp all(dbcnum);
  {
    ColOpen lc(dbcnum, list);
    if (lc.cs.RSV && lc.cs.NSV)
      bit_boolop(all, lc.cs.RSV, lc.cs.NSV, BOOL_OR);
    else if (lc.cs.RSV)
      vec_copy(all, lc.cs.RSV);
  }
  col_empty_i(dbcnum, list, CT_META_F);
  const BITS n = bit_ones(all);
  int rc = 0;
  ColOpen lc(dbcnum, list, 0x05);
  vec_move_into(lc.cs.RSV, all);
  map_create(lc.cs.EUV, n, 2);
  for (BITS k = 1; k <= n; k++) {
    // rcs[k - 1] belongs to the k-th position in ascending order. Only the low 32 bits are stored,
    // so -803 appears in the map as 4294966493. One negative status is enough for the call to
    // report COL_MPARTFAIL, yet the whole list is still written.
    const auto st = static_cast<int64_t>(rcs[k - 1]);
    if (st < 0) rc = COL_MPARTFAIL;
    map_put(lc.cs.EUV, k, static_cast<uint32_t>(st));
  }
  return rc;
}

int col_validate_cid(uint32_t dbcnum, CID list) {
  // A negative result is already the error code; otherwise it is the attribute word that the tests
  // below take apart. Their order decides which code a list with several faults gets.
  const int64_t a = col_valid_obj(dbcnum, list);
  if (a < 0) return static_cast<int>(a);
  const auto w = static_cast<uint64_t>(a);
  if (attr_otype(w) != OBJ_COLUMN) return COL_SRCNOTCOL;
  const uint32_t t = attr_ctype(w);
  if (t != CT_EMPTY && (t < CT_META || t > CT_META_I)) return COL_BADSRCTYPE;
  // These two types lie within the range accepted just above and need a refusal of their own.
  if (t == CT_META_G || t == CT_META_I) return COL_UNSUPPORTED;
  if (w & ATTR_HASBASE) return COL_LISTDELTA;
  if (col_delta_cnt(dbcnum, nullptr, list) != 0) return COL_LISTBASE;
  if (w & ATTR_LOADFORM) return COL_SRCLOADFORM;
  if (w & ATTR_ITER) return COL_SRCITER;
  return 0;
}

int col_validate_mop(const CMO_IV* iv) {
  for (CID l : {iv->dsts, iv->ddoms, iv->dsels, iv->srcs, iv->sdoms, iv->ssels}) {
    // 0 means that the list was not given. The lists are checked before the row count, so a bad
    // list is reported first.
    if (l == 0) continue;
    const int rc = col_validate_cid(iv->dbcnum, l);
    if (rc != 0) return rc;
  }
  if (iv->rows == 0) return COL_NOROWS;
  if (iv->rows > 0x7ffffffffffffffe) return COL_MANYROWS;
  return 0;
}

// ---------------------------------------------------------------------------
// Row-partitioned operations.

namespace {

// A worker whose kernel makes a set from its partition's RSV: the set
// becomes that RSV, an empty one the partition EMPTY.
template <class Kernel>
void* set_worker(void* p, const char* name, Kernel&& kernel) {
  return part_worker(p, name, [&](uint32_t db, CMP_DATA* o, CID part) {
    // The partition is closed before part_result, which empties or reopens it. On a nonzero status
    // the partition is left as it is, and no merge will run.
    ColTemp R(db);
    int rc;
    {
      ColOpen pc(db, part, 0x01);
      rc = kernel(db, o, pc.cs.RSV, R);
    }
    if (rc == 0) part_result(db, part, R);
    return rc;
  });
}

void* entities_wt(void* p) {
  return set_worker(p, "col_entities_wt", [](uint32_t, CMP_DATA* o, CVID rsv, CVID E) {
    return col_entities_i(E, o->src1, o->src2, rsv, o->what);
  });
}

void* select_wt(void* p) {
  return set_worker(p, "col_select_wt", [](uint32_t db, CMP_DATA* o, CVID rsv, CVID T) {
    ColOpen ts(db, o->src3, 0x01), es(db, o->src4, 0x01);
    // A selection column without an RSV stands for an empty selection, so an empty temporary takes
    // its place.
    ColTemp none(db), psel(db);
    CVID tsel = ts.cs.RSV ? ts.cs.RSV : static_cast<VID>(none);
    CVID esel = es.cs.RSV ? es.cs.RSV : static_cast<VID>(none);
    // The partition's ordinals among the members of the split selection.
    bit_cntndx(psel, o->what ? esel : tsel, rsv, 1);
    Objects ob(db, {o->src1, o->src2});
    CSTATS* d = o->src1 ? ob.find(o->src1) : nullptr;
    // Only one of the two selections is split: the entities when what is set, else the tuples. The
    // other one is passed whole to each worker.
    return o->what ? col_select_i(T, d, ob.find(o->src2), tsel, psel, o->what)
                   : col_select_i(T, d, ob.find(o->src2), psel, esel, 0);
  });
}

void* compare_wt(void* p) {
  return set_worker(p, "col_compare_wt", [](uint32_t db, CMP_DATA* o, CVID rsv, CVID T) {
    // Opening through Objects matters here because the same column may stand on both sides of the
    // comparison. An id of 0 becomes a null operand.
    Objects ob(db, {o->src1, o->src2, o->src3, o->src4, o->dom});
    auto at = [&](CID id) { return id ? ob.find(id) : nullptr; };
    if (o->domop == 1281 || o->domop == 1282)
      return col_compare_eq(T, at(o->src1), at(o->src2), at(o->src3), at(o->src4), rsv, o->what, o->domop);
    return col_compare_lg(T, at(o->src1), at(o->src2), at(o->src3), at(o->src4), rsv, at(o->dom), o->dtype, o->domop);
  });
}

void* vcompose_wt(void* p) {
  return part_worker(p, "col_vcompose_wt", [](uint32_t db, CMP_DATA* o, CID part) {
    // The partition column is both input and output: its selection is moved to a temporary and the
    // column closed before the composition writes into it.
    ColTemp sel(db);
    {
      ColOpen pc(db, part, 0x01);
      vec_move(sel, pc.cs.RSV);
    }
    return col_map_vcompose_i(db, part, o->src1, o->src2, o->src3, o->src4, sel);
  });
}

void* map2bit_wt(void* p) {
  return part_worker(p, "col_map2bit_mpart_wt", [](uint32_t db, CMP_DATA* o, CID part) {
    ColOpen pc(db, part, 0x01);
    ColOpen sc(db, o->src1, 0x04);
    const BITS n = bit_ones(pc.cs.RSV);
    // The big buffer is requested only above 1048576 positions, and freed only if this worker got
    // it. B is gone by then, thanks to the inner block.
    const bool took = n > 1048576 && col_bigbuf_alloc(db, n / 4, 0) == 1;
    {
      ColTemp B(db);
      map2bit_ndx(B, sc.cs.EUV, pc.cs.RSV);
      vec_move_into(pc.cs.RSV, B);
    }
    if (took) col_bigbuf_free(db);
    return 0;
  });
}

void* minmax_wt(void* p) {
  return part_worker(p, "col_minmax_mpart_wt", [](uint32_t db, CMP_DATA* o, CID part) {
    ColOpen pc(db, part, 0x01);
    ColOpen sc(db, o->src1, 0x05);
    int64_t v = 0;
    if (bit_ones(pc.cs.RSV) != 0) {
      ColTemp ord(db);
      CVID pos = pc.cs.RSV;
      VMREG* X = pos;
      // Positions 1 to n are their own ordinals.
      const BITS all = bit_ones(sc.cs.RSV);
      // The map is indexed by ordinal within RSV, not by position, so positions must be translated
      // first. If the last member equals the count, RSV is exactly 1 to n and the step can be
      // skipped: {1, 2, 3} qualifies, {1, 2, 4} has 3 members but ends at 4.
      if (all == 0 || bit_final(sc.cs.RSV) != all) {
        bit_cntndx(ord, sc.cs.RSV, pos, 0);
        X = ord;
      }
      CCTX c = sc.cs.EUV->ctxreg;
      mreg_open(c);
      v = static_cast<int64_t>(mreg_minmax(c, X, o->what));
      mreg_close(c);
    }
    // Each worker writes its own element of the caller's result array, so no lock is needed.
    static_cast<int64_t*>(o->infop)[o->ndx] = v;
    return 0;
  });
}

}  // namespace

namespace {

// The frame of a dispatcher whose partitions are equal ranges of sel (null:
// of cnt ordinals): partition columns, workers started before the cutting,
// the joins, the status check, then merge in partition order.
template <class Fill, class Merge>
int run_partitions(uint32_t db, const char* name, uint32_t thrcnt, uint32_t scope, MPART_WT wt, CVID sel, uint64_t cnt,
                   Fill&& fill, Merge&& merge) {
  // parts is declared first and so removed on return, after the joins. Merging is skipped when any
  // partition failed, which leaves the destination untouched by this frame.
  Partitions parts(db, thrcnt, scope);
  CMP_DATA t = parts.order();
  fill(t);
  col_mpart_begop(wt, &t, parts.orders, parts.thr, thrcnt);
  col_mpart_gensel(parts.ids, sel, cnt, CT_LOGICAL, thrcnt, db);
  const int rc = parts.check(col_mpart_endop(parts.thr, thrcnt, db), name);
  if (rc == 0) merge(parts);
  return rc;
}

// The thread count of op over rows members, traced.
uint32_t traced_thrcnt(const char* name, uint32_t op, uint64_t rows) {
  const uint32_t thrcnt = col_mpart_thrcnt(op, rows, 0, mc_now());
  MP_TRACE(6, "%s(): rows: %lu thrcnt: %u\n", name, ul(rows), thrcnt);
  return thrcnt;
}

}  // namespace

int col_entities_mpart(uint32_t dbcnum, CVID E_s, CID delta, CID base, CVID selT_s, uint32_t ctype) {
  MP_TRACE(3, "col_entities_mpart(%u %lu %lu %u %u): enter\n", regno(E_s), ul(delta), ul(base), regno(selT_s), ctype);
  const BITS rows = bit_ones(selT_s);
  const int rc = run_partitions(
      dbcnum, "col_entities_mpart", traced_thrcnt("col_entities_mpart", MP_ENTITIES, rows), 3, entities_wt, selT_s, rows,
      [&](CMP_DATA& t) {
        t.what = ctype;
        t.src1 = delta;
        t.src2 = base;
      },
      [&](Partitions& p) { p.merge_union(E_s); });
  MP_TRACE(4, "col_entities_mpart(): return %d\n", rc);
  return rc;
}

int col_select_mpart(uint32_t dbcnum, CVID T_s, CID delta, CID base, CVID selT_s, CVID selE_s, uint32_t rusf) {
  MP_TRACE(3, "col_select_mpart(%u %lu %lu %u %u %u): enter\n", regno(T_s), ul(delta), ul(base), regno(selT_s),
           regno(selE_s), rusf);
  // With rusf the entity selection is divided and its size sets the thread count; otherwise the
  // tuple selection does both. The partitions are cut without a selection and so hold ordinals,
  // which select_wt translates.
  const BITS cntT = bit_ones(selT_s), cntE = bit_ones(selE_s);
  const uint32_t thrcnt = rusf ? col_mpart_thrcnt(MP_SELECT_V, 0, cntE, mc_now())
                               : col_mpart_thrcnt(MP_SELECT_T, cntT, 0, mc_now());
  MP_TRACE(6, "col_select_mpart(): rows: %lu vals: %lu thrcnt: %u\n", ul(cntT), ul(cntE), thrcnt);
  // The two selections reach the workers as selection columns.
  const CID cols[2] = {col_create_i(dbcnum, OBJ_COLUMN, CT_EMPTY, 3), col_create_i(dbcnum, OBJ_COLUMN, CT_EMPTY, 3)};
  for (int i = 0; i < 2; i++) {
    ColTemp c(dbcnum);
    vec_copy(c, i == 0 ? selT_s : selE_s);
    col_gen_logical(dbcnum, cols[i], c);
  }
  const int rc = run_partitions(
      dbcnum, "col_select_mpart", thrcnt, 3, select_wt, nullptr, rusf ? cntE : cntT,
      [&](CMP_DATA& t) {
        t.what = rusf;
        t.src1 = delta;
        t.src2 = base;
        t.src3 = cols[0];
        t.src4 = cols[1];
      },
      [&](Partitions& p) {
        if (rusf)
          p.merge_union(T_s);
        else
          p.merge_or(T_s);
      });
  for (CID c : cols) col_remove_i(dbcnum, c, OBJ_COLUMN);
  MP_TRACE(4, "col_select_mpart(): return %d\n", rc);
  return rc;
}

int col_compare_mpart(uint32_t dbcnum, CVID T_s, CID s1delta, CID s1base, CID s2delta, CID s2base, CVID selT_s, CID dom,
                      uint32_t domtyp, uint32_t rusf, uint32_t domop) {
  MP_TRACE(3, "col_compare_mpart(%u %lu %lu %lu %lu %u %lu %u): enter\n", regno(T_s), ul(s1delta), ul(s1base),
           ul(s2delta), ul(s2base), regno(selT_s), ul(dom), domop);
  const BITS rows = bit_ones(selT_s);
  const int rc = run_partitions(
      dbcnum, "col_compare_mpart", traced_thrcnt("col_compare_mpart", MP_COMPARE, rows), 3, compare_wt, selT_s, rows,
      [&](CMP_DATA& t) {
        t.what = rusf;
        t.src1 = s1delta;
        t.src2 = s1base;
        t.src3 = s2delta;
        t.src4 = s2base;
        t.dom = dom;
        t.domop = domop;
        t.dtype = domtyp;
      },
      [&](Partitions& p) { p.merge_or(T_s); });
  MP_TRACE(4, "col_compare_mpart(): return %d\n", rc);
  return rc;
}

int col_vcompose_mpart(uint32_t dbcnum, CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, CVID selT_s) {
  MP_TRACE(3, "col_vcompose_mpart(%lu %lu %lu %lu %lu %u): enter\n", ul(dst), ul(tdelta), ul(tbase), ul(edelta),
           ul(ebase), regno(selT_s));
  const BITS rows = bit_ones(selT_s);
  // The partitions' blocks lie in the pool of the result.
  const uint32_t scope = attr_scope(col_get_attrval(dbcnum, dst)) == 3 ? 2 : 1;
  auto merge = [&](Partitions& p) {
    // Partitions are consecutive ranges of the selection: their maps
    // follow one another in tuple order.
    ColTemp R(dbcnum), N(dbcnum), M(dbcnum);
    map_create(M, 0, 1);
    for (uint32_t i = 0; i < p.n; i++) {
      if (ctype_of(dbcnum, p.ids[i]) == CT_EMPTY) continue;
      ColOpen pc(dbcnum, p.ids[i], 0x15);
      // R and N collect the valued and the null tuples, while M grows by the partition's values.
      // The k-th element of M must belong to the k-th member of R, which holds only because the
      // partitions are visited in ascending order.
      bit_boolop(R, R, pc.cs.RSV, BOOL_OR);
      bit_boolop(N, N, pc.cs.NSV, BOOL_OR);
      if (pc.cs.EUV->vtype != ATOMIC_TYPE && map_length(pc.cs.EUV)) map_concat(M, pc.cs.EUV, 0);
    }
    col_empty_i(dbcnum, dst, CT_META_F);
    ColOpen dc(dbcnum, dst, 0x15);
    vec_move_into(dc.cs.RSV, R);
    vec_move_into(dc.cs.NSV, N);
    vec_move_into(dc.cs.EUV, M);
  };
  const int rc = run_partitions(
      dbcnum, "col_vcompose_mpart", traced_thrcnt("col_vcompose_mpart", MP_VCOMPOSE, rows), scope, vcompose_wt, selT_s,
      rows,
      [&](CMP_DATA& t) {
        t.src1 = tdelta;
        t.src2 = tbase;
        t.src3 = edelta;
        t.src4 = ebase;
      },
      merge);
  MP_TRACE(4, "col_vcompose_mpart(): return %d\n", rc);
  return rc;
}

int col_map2bit_mpart(uint32_t dbcnum, CVID E_s, CID src, CVID X_s) {
  MP_TRACE(3, "col_map2bit_mpart(%u %lu %u): enter\n", regno(E_s), ul(src), regno(X_s));
  const BITS rows = bit_onesXL(X_s);
  const int rc = run_partitions(
      dbcnum, "col_map2bit_mpart", traced_thrcnt("col_map2bit_mpart", MP_MAP2BIT, rows), 3, map2bit_wt, X_s, rows,
      [&](CMP_DATA& t) { t.src1 = src; }, [&](Partitions& p) { p.merge_union(E_s); });
  MP_TRACE(4, "col_map2bit_mpart(): return %d\n", rc);
  return rc;
}

int64_t col_minmax_mpart(uint32_t dbcnum, CID src, CVID E_s, uint32_t what) {
  MP_TRACE(3, "col_minmax_mpart(%lu %u %u): enter\n", ul(src), regno(E_s), what);
  const BITS rows = bit_onesXL(E_s);
  const uint32_t thrcnt = traced_thrcnt("col_minmax_mpart", MP_MINMAX, rows);
  int64_t res[MPART_MAXTHR] = {};
  int64_t rc = run_partitions(
      dbcnum, "col_minmax_mpart", thrcnt, 3, minmax_wt, E_s, rows,
      [&](CMP_DATA& t) {
        t.what = what;
        t.src1 = src;
        t.infop = res;
      },
      [](Partitions&) {});
  if (rc == 0) {
    // The minimum has to start from a real partition result, since a start value of 0 would beat
    // any positive one.
    rc = what == 1 ? res[0] : 0;
    for (uint32_t i = 0; i < thrcnt; i++) rc = what == 1 ? std::min(rc, res[i]) : std::max(rc, res[i]);
  }
  MP_TRACE(4, "col_minmax_mpart(): return %ld\n", static_cast<long>(rc));
  return rc;
}

int col_multi_map2bit(uint32_t dbcnum, CVID dst, CVID map, CVID pos) {
  // Workers reach their sources by column id, so the bare map is wrapped in a temporary column for
  // the length of the call.
  MapColumn c(dbcnum, map);
  return col_map2bit_mpart(dbcnum, dst, c.id(), pos);
}

int64_t col_multi_minmax(uint32_t dbcnum, CCTX ctxL_s, CVID E_s, uint32_t what) {
  MapColumn c(dbcnum, ctxL_s->base_vec);
  return col_minmax_mpart(dbcnum, c.id(), E_s, what);
}

int col_multi_inverse(uint32_t dbcnum, CVID dst, CVID bT_s, CVID mT_s) {
  const ELT n = mT_s->vtype == ATOMIC_TYPE ? 0 : map_length(mT_s);
  // The buffer is sized for the n elements, with the flag set when they are 8 bytes wide. It is
  // freed only if it was obtained, after X is gone. The inversion runs on the calling session,
  // without workers.
  const uint32_t took = col_remap_alloc(dbcnum, n, map_maxesiz(mT_s) == 8 ? 1 : 0);
  {
    ColTemp X(dbcnum);
    if (n) bit_mask(X, 1, n);
    map_inverse(dst, bT_s, X, mT_s);
  }
  if (took) col_bigbuf_free(dbcnum);
  return 0;
}

// ---------------------------------------------------------------------------
// Passes over a map's elements.

namespace {

// The ranges of one pass, each 0 (not taken), 1 (taken) or 2 (done), taken
// in order from next.
struct PassState {
  const std::vector<ELT>* cuts;
  const MapPass* pass;
  std::atomic<size_t> next{0};
  std::vector<std::atomic<uint32_t>> state;
  std::vector<int> rc;
  explicit PassState(const std::vector<ELT>& c, const MapPass& p)
      : cuts(&c), pass(&p), state(c.size() - 1), rc(c.size() - 1, 0) {}
  size_t ranges() const { return state.size(); }
  // Takes and runs the next range: false when none is left.
  bool run_next(uint32_t db, uint32_t slot, CCTX c) {
    const size_t k = next.fetch_add(1);
    if (k >= ranges()) return false;
    state[k].store(1, std::memory_order_relaxed);
    rc[k] = (*pass)(db, slot, static_cast<uint32_t>(k), c, (*cuts)[k], (*cuts)[k + 1] - (*cuts)[k]);
    // The release store pairs with the acquire load in col_map_pass: a caller that sees 2 also
    // sees rc[k] and whatever the pass wrote for this range.
    state[k].store(2, std::memory_order_release);
    state[k].notify_all();
    return true;
  }
};

struct PassOrder {
  uint32_t parnum;
  CID col;  // a shadow column whose EUV is the map
  PassState* st;
  // 0 is the caller and workers count from 1, so a pass can keep scratch data per slot without
  // locking.
  uint32_t slot;
};

void* pass_wt(void* p) {
  auto* o = static_cast<PassOrder*>(p);
  const int n = col_worker_attach(o->parnum);
  if (n < 0) return reinterpret_cast<void*>(uintptr_t{WT_CONERR});
  const auto db = static_cast<uint32_t>(n);
  {
    // Each worker opens the map in its own session through the shadow column and so reads with a
    // context of its own. A worker without a session costs only speed, as the others take its
    // ranges.
    ColOpen mc(db, o->col, 0x04);
    CCTX c = mc.cs.EUV->ctxreg;
    mreg_open(c);
    while (o->st->run_next(db, o->slot, c)) {
    }
    mreg_close(c);
  }
  col_detach();
  return reinterpret_cast<void*>(uintptr_t{WT_RAN});
}

}  // namespace

MapRanges col_map_ranges(ELT n, ELT align, uint32_t split, ELT per) {
  MapRanges r{{1}, min3(n / std::max<uint64_t>(1, per ? per : col_limits.pass_elts) + 1, mc_now(), MPART_MAXTHR)};
  const uint64_t parts = uint64_t{r.threads} * std::max<uint32_t>(1, split);
  for (uint64_t k = 1; k < parts; k++) {
    // Cuts are rounded down to a multiple of align, which must not be 0, plus 1. For n 1000, 2
    // threads, split 2 and align 64 the cuts are 1, 193, 449, 705 and 1001.
    const ELT at = n / parts * k / align * align + 1;
    // Rounding can make cuts coincide, and these are dropped: n 100 with 4 parts and align 64
    // gives just 1, 65 and 101. An n of 0 ends as the cuts 1 and 1, a single range without
    // elements.
    if (at > r.cuts.back() && at <= n) r.cuts.push_back(at);
  }
  r.cuts.push_back(n + 1);
  return r;
}

int col_map_pass(uint32_t dbcnum, CVID map, const std::vector<ELT>& cuts, uint32_t workers, const MapPass& pass,
                 const std::function<void(uint32_t k)>& done) {
  PassState st(cuts, pass);
  // The caller runs ranges too, so one worker fewer than there are ranges is enough. A single
  // range needs neither worker nor shadow column.
  workers = static_cast<uint32_t>(std::min<size_t>(workers, st.ranges() - 1));
  MP_TRACE(3, "col_map_pass(%u %lu %u): enter\n", regno(map), ul(st.ranges()), workers);
  std::optional<ShadowColumn> col;
  if (workers != 0) col.emplace(dbcnum, CT_META_F, std::initializer_list<std::pair<UINT, VMREG*>>{{CRV_EUV, map}});
  // The vector gets its full size before the first start, because the workers hold pointers to its
  // elements.
  std::vector<PassOrder> orders(workers, PassOrder{dbcnum, col ? col->id() : 0, &st, 0});
  std::vector<UINT> thr(workers, 0);
  for (uint32_t i = 0; i < workers; i++) {
    orders[i].slot = i + 1;
    thr[i] = col_worker_start(pass_wt, &orders[i]);
  }
  CCTX c = map->ctxreg;
  mreg_open(c);
  // The caller works through ranges while it waits, so the pass ends even if no worker started.
  // Once none is left to take, it sleeps while range k reads 1. If a worker has taken k but not
  // yet marked it, the wait returns at once and the state is looked at again.
  for (size_t k = 0; k < st.ranges(); k++) {
    // Ranges are taken in order: one not yet done is being run, or the
    // caller takes the next itself.
    while (st.state[k].load(std::memory_order_acquire) != 2)
      if (!st.run_next(dbcnum, 0, c)) st.state[k].wait(1, std::memory_order_acquire);
    // done runs on the calling thread and in range order, whatever order the ranges finished in.
    // It is also called for a range whose pass returned an error.
    if (done) done(static_cast<uint32_t>(k));
  }
  mreg_close(c);
  // The workers use st, orders and the shadow column of this frame, so each is cancelled or joined
  // before the function may return.
  for (uint32_t i = 0; i < workers; i++)
    if (thr[i] != 0 && !col_worker_cancel(thr[i])) col_worker_join(thr[i], dbcnum);
  // The first nonzero status in range order is returned, positive ones included. An error does not
  // keep the later ranges from running.
  int rc = 0;
  for (int r : st.rc)
    if (rc == 0) rc = r;
  MP_TRACE(4, "col_map_pass(): return %d\n", rc);
  return rc;
}
