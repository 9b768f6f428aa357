// The relation layer's column wrappers: plain calls whose answers the layer
// does not check, token variants that pass them on, the collector's narrow
// set, guarded composites, temporaries, iteration and postponed removal.
#include <chrono>
#include <thread>
#include <unordered_map>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr ARG RCOLUMN_SETOP_INTERSECT = 81, SETOP_UNION = 82, RCOLUMN_SETOP_DIFF = 83, RCOLUMN_SETOP_SYMDIFF = 84;
constexpr ARG RCOLUMN_SEL_IN = 65, SEL_NOT_IN = 66;
constexpr ARG RCOLUMN_EXIST_ANY = 49, EXIST_OWN = 52;
constexpr int COL_SRCITER = -419;

// The iterations this thread holds open, by their context: a refusal for
// one of their selections is the caller's own doing and stands.
thread_local std::unordered_map<const ITERCTX*, CID> t_open_iters;
// The copies those iterations walk, by context (see walked()).
thread_local std::unordered_map<const ITERCTX*, CID> t_iter_copies;

// An id of 0 means no column was given and never matches. The map holds the selection actually
// walked, so an iteration running over a private copy does not count as iterating the selection it
// was copied from.
bool self_iterates(std::initializer_list<CID> ids) {
  for (const auto& [ctx, sel] : t_open_iters)
    for (CID id : ids)
      if (id != 0 && id == sel) return true;
  return false;
}

// An open iterator makes the column layer refuse its selection as a source
// (-419) or destination (-409) until the iterator ends. Another connection's
// iterator holds only the selection's read lock and ends without waiting for
// this one, so the call is made again: going on without it would lose what
// it writes (an instantiation missing the newest commit's tuples, a mask
// copied empty).
template <typename F>
int patient(std::initializer_list<CID> ids, F&& call) {
  int rc = call();
  // Only the two iterator refusals lead to another call; any other answer, success or failure,
  // goes back at once. Refused twice and then answered 0, the call runs three times with two
  // sleeps between. The caller keeps every lock it holds meanwhile, and after 60000 sleeps of at
  // least a millisecond the wait ends in cor::error.
  for (int waited = 0; (rc == COL_SRCITER || rc == COL_ITERATING) && !self_iterates(ids); waited++) {
    if (waited == 60000) cor::error("rcol: a column iterated by another connection for a minute: %d\n", rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rc = call();
  }
  return rc;
}

constexpr ARG INFO_SCOPE = 33;

// What an iteration of sel walks. An open iterator makes the column layer
// refuse its selection to every connection (-419 as a source, -409 as a
// destination) until it ends: a selection other connections read or write
// (a mask, a system attribute's set) is walked as a copy of the
// connection's own, so that the layer never holds theirs back.
CID walked(CID sel, const ITERCTX* ctx) {
  // A selection of 0 or a connection's temporary is walked directly and nothing is recorded for
  // it. Any other is copied through rcol_subset_i, which waits out another connection's iterator
  // on it. The copy belongs to ctx until end_walk frees it, so a context may carry one walk at a
  // time: a second start before the end would overwrite the entry and the first copy would stay
  // allocated.
  if (sel == 0 || col_info(sel, INFO_SCOPE) == RPU_SCOPE_TEMP) return sel;
  const CID copy = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_subset_i(copy, sel, 0);
  t_iter_copies[ctx] = copy;
  return copy;
}

// The scan is closed before the copy is freed, because the iterator still refers to that
// selection. The copy is looked up by context, so a walk without one only closes its scan.
void end_walk(ITERCTX* ctx) {
  t_open_iters.erase(ctx);
  col_scan_fini(ctx);
  if (auto it = t_iter_copies.find(ctx); it != t_iter_copies.end()) {
    rcol_free_temp(it->second);
    t_iter_copies.erase(it);
  }
}

UINT paranoid_level() {
  UINT v = 0;
  // A setting that is absent or does not parse counts as level 0, whatever get_parm left in v.
  if (get_parm("PGC:%u", &v) != 1) v = 0;
  return v;
}

// A removal waits while the paranoid level is above 2, or while another
// connection runs a collection pass (read under mutex 34).
bool removal_must_wait() {
  if (paranoid_level() > 2) return true;
  int bggc;
  {
    RelLockGuard g(34);
    bggc = rdata.bggc_dbc;
  }
  // Only a negative bggc_dbc means that no pass is running; 0 already names one. The connection
  // running the pass itself has a nonzero conn_gcing_mode and need not wait, while a caller
  // without an environment must.
  if (bggc < 0) return false;
  RPU_ENV* env = rel_get_env();
  return env == nullptr || env->conn_gcing_mode == 0;
}

void postpone(CID col) {
  RelLockGuard g(34);
  if (rdata.garb_cols == 0) return;
  // The count rises on each call, even for a column already in the set, so it can exceed the
  // number of columns held there.
  rdata.garb_cols_perm_count++;
  col_assign1(rdata.garb_cols, 0, col, 1);
}

// Below state 4 no connection and no pass can run.
bool below_attached() {
  RelLockGuard g(34);
  return rdata.rpu_state < 4;
}

// A copy of col in a new temporary of entry type 18.
CID temp_copy(CID col) {
  // The caller owns the result and must hand it to rcol_free_temp.
  CID t = rcol_get_temp(18);
  col_subset(t, col, 0);
  return t;
}

}  // namespace

// ---- plain wrappers ----
EID rcol_ent1(CID col, TID tup) { return col_ent1(col, tup); }
TID rcol_sel1(CID col, EID val) { return col_sel1(col, val); }
EID rcol_info(CID col, ARG what) { return col_info(col, what); }
// col_assign1 takes a selection and a tuple; the wrappers for one tuple or for one selection pass
// 0 for the other.
void rcol_ass1(CID col, TID tup, EID val) { col_assign1(col, 0, tup, val); }
void rcol_assign1(CID col, CID sel, EID val) { col_assign1(col, sel, 0, val); }
void rcol_assign1_user(CID col, CID sel, TID tup, EID val) { col_assign1(col, sel, tup, val); }
// Unlike rcol_foreach_init, this hands back a status as it is and leaves the walk open even when
// there is no first tuple, so rcol_scan_fini must follow in every case. The copy has to be made
// before the scan opens, since walked() decides which selection the scan runs over.
TID rcol_scan_init(CID sel, ITERCTX* ctx) {
  const CID w = walked(sel, ctx);
  const TID t = col_scan_init(w, ctx);
  t_open_iters[ctx] = w;
  return t;
}
// Reaching the end does not close the walk here; rcol_foreach_next does that.
TID rcol_scan_next(ITERCTX* ctx) { return col_scan_next(ctx); }
void rcol_scan_fini(ITERCTX* ctx) { end_walk(ctx); }
void rcol_mask(CID col, TID beg, TID end) { col_mask(col, beg, end); }
void rcol_number(CID dst, CID src, CID sel) { col_number(dst, src, sel); }
TID rcol_allocate1(CID col) { return col_allocate1(col); }
int rcol_allocate(CID sel, CID src, TID rows, ARG what) { return col_allocate(sel, src, rows, what); }
int rcol_exist(CID dst, CID src, ARG what) {
  return patient({dst, src}, [&] { return col_exist(dst, src, what); });
}
void rcol_entities(CID dst, CID src, CID sel) { col_entities(dst, src, sel); }
CID rcol_clone(CID col, CID sel) { return col_clone(col, sel); }
void rcol_merge(CID delta, CID sel) { col_merge(delta, sel); }
// With the same column as source and destination, col_subset removes the tuples of sel instead of
// copying them, and a sel of 0 empties the column. Several functions below clear a selection that
// way.
void rcol_delete(CID col, CID sel) { col_subset(col, col, sel); }
int rcol_index(CID col) {
  const int rc = col_index(col);
  return rc < 0 ? rc : col_index(col);
}
void rcol_promote(CID col, ARG what) { col_promote(col, what); }
int rcol_removesel(CID sel) { return col_removesel(sel); }
void rcol_union(CID col, CID sel) { rcol_setop_i(col, col, sel, SETOP_UNION); }
void rcol_intersect(CID a, CID b) { rcol_setop_i(a, a, b, RCOLUMN_SETOP_INTERSECT); }
int rcol_setop_i(CID dst, CID src1, CID src2, ARG setop) {
  return patient({dst, src1, src2}, [&] { return col_setop(dst, src1, src2, setop); });
}
int rcol_subset_i(CID dst, CID src, CID sel) {
  return patient({dst, src, sel}, [&] { return col_subset(dst, src, sel); });
}
void rcol_select_neq(CID dst, CID src, CID sel, CID vals) { col_select(dst, src, sel, vals, SEL_NOT_IN); }
// Passes 0 for the domain and waits out foreign iterators; rcol_compare_tok takes a domain and
// returns a refusal at once.
int rcol_compare(CID dst, CID src1, CID src2, CID sel, ARG what) {
  return patient({dst, src1, src2, sel}, [&] { return col_compare(dst, src1, src2, sel, 0, what); });
}
void rcol_map(CID dst, CID tcol, CID ecol, CID sel, ARG what) { col_map(dst, tcol, ecol, sel, what); }
void rcol_xlate(CID dst, CID src, CID sel, CID sdom, CID xdom) { col_xlate(dst, src, sel, sdom, xdom); }
void rcol_assign_log2meta(CID dst, CID dsel, CID src) { col_assign(dst, dsel, src, 0); }
EID rdom_info(CID dom, ARG what) { return dom_info(dom, what); }
void rdom_select_cc(CID dst, CID dom, CID vals, ARG domop) { dom_select_cc(dst, dom, vals, domop); }
void rcol_dom_markclean(CID dom) { col_dom_markclean(dom); }
int rcol_checkpoint() {
  // Read under mutex 40 (every caller holds it): those commits are whole in memory.
  const uint64_t upto = rel_commits_published();
  const int rc = col_checkpoint();
  // Waiters are released only by an answer of 0; after any other, the commits counted in upto stay
  // pending for a later checkpoint.
  if (rc == 0) rel_commits_durable(upto);
  return rc;
}
// Must run under mutex 40, like rcol_checkpoint, so that the number read and the image taken
// describe the same commits. The caller keeps upto and passes it to rcol_checkpoint_end.
int rcol_checkpoint_begin(uint64_t* upto) {
  *upto = rel_commits_published();
  return col_checkpoint_begin();
}
// Runs after mutex 40 is released, so further commits may be published meanwhile. With upto at 7
// and commit 8 published during the writes, only 7 is reported durable and 8 waits for the next
// checkpoint.
void rcol_checkpoint_end(uint64_t upto) {
  col_checkpoint_end();
  rel_commits_durable(upto);
}
void rcol_attach() { col_attach(); }
void rcol_detach() { col_detach(); }
int rcol_dismount() { return col_dismount(); }
int rcol_crash() { return col_crash(); }

CID rcol_create(ARG scope, ARG etype) {
  const CID c = col_create(scope);
  // Entry type 19 leaves the column as col_create made it. A failed creation is returned for the
  // caller to check, whereas rcol_get_temp raises an error.
  if (!rpu_is_status(c) && c != 0 && etype != 19) col_promote(c, etype);
  return c;
}

// ---- token variants ----
int rcol_subset_tok(CID dst, CID src) {
  // Equal columns would turn the copy into the in-place form and empty the column.
  if (src != 0 && src == dst) cor::error("rcol_subset_tok(%lu %lu): src equals dst\n", dst, src);
  return col_subset(dst, src, 0);
}

int rcol_transpose_tok(CID dst, CID src, CID sel) {
  if (src != 0 && src == dst) cor::error("rcol_transpose_tok(%lu %lu): src equals dst\n", dst, src);
  return col_transpose(dst, src, sel);
}

int rcol_map_tok(CID dst, CID tcol, CID ecol, CID sel, ARG what) { return col_map(dst, tcol, ecol, sel, what); }
int rcol_xlate_tok(CID dst, CID src, CID sel, CID sdom, CID xdom) { return col_xlate(dst, src, sel, sdom, xdom); }
int rcol_compare_tok(CID dst, CID src1, CID src2, CID sel, CID dom, ARG what) {
  return col_compare(dst, src1, src2, sel, dom, what);
}
int rcol_join_tok(CID dst, CID osrc, CID isrc, CID osel, CID isel, CID dom, ARG domop, ARG what) {
  return col_join(dst, osrc, isrc, osel, isel, dom, domop, what);
}

// ---- the collector's set ----
EID gcol_info(CID col, ARG what) {
  // Code 46 gives the base a delta column lies over, 50 the entry type.
  if (what != 46 && what != 50) cor::error("gcol_info(): bad what value %u\n", what);
  return col_info(col, what);
}

void gcol_setop(CID dst, CID src1, CID src2, ARG opcode) {
  if (opcode != RCOLUMN_SETOP_INTERSECT) cor::error("gcol_setop(): bad opcode %d\n", static_cast<int>(opcode));
  col_setop(dst, src1, src2, opcode);
}

EID gcol_ent1(CID col, TID tup) { return col_ent1(col, tup); }
void gcol_exist(CID dst, CID src, ARG what) { col_exist(dst, src, what); }
void gcol_entities(CID dst, CID src, CID sel) { col_entities(dst, src, sel); }
void gcol_subset(CID dst, CID src, CID sel) { col_subset(dst, src, sel); }
void gcol_number(CID dst, CID src, CID sel) { col_number(dst, src, sel); }

int gcol_map_tok(CID dst, CID tcol, CID ecol, CID sel, ARG what) {
  int rc = col_map(dst, tcol, ecol, sel, what);
  // A result of entry type 19 is indexed before it is handed on, and the answer is then that of
  // the indexing. A failed map is returned without touching dst again.
  if (rc >= 0 && col_info(dst, 50) == 19) rc = rcol_index(dst);
  return rc;
}

// ---- composites ----
void rcol_subset(CID dst, CID src, CID sel) {
  if (src != 0 && src == dst) cor::error("rcol_subset(%lu %lu %lu): src equals dst\n", dst, src, sel);
  rcol_subset_i(dst, src, sel);
}

void rcol_select(CID dst, CID src, CID sel, CID vals) {
  // The filter is copied first when it is also the destination, so that it is not overwritten
  // while it is being read.
  if (sel != 0 && sel == dst) {
    const CID t = temp_copy(sel);
    col_select(dst, src, t, vals, RCOLUMN_SEL_IN);
    rcol_free_temp(t);
  } else {
    col_select(dst, src, sel, vals, RCOLUMN_SEL_IN);
  }
}

void rcol_select1(CID dst, CID src, CID sel, EID val) {
  const CID v = rcol_get_temp(18);
  // The value becomes a tuple of a one-element selection: for val 7 the set is {7}, which
  // rcol_select then uses as its list of values.
  col_assign1(v, 0, val, 1);
  rcol_select(dst, src, sel, v);
  rcol_free_temp(v);
}

void rcol_setop(CID dst, CID src1, CID src2, ARG opcode) {
  // Equal sources never reach the set operation. Difference and symmetric difference of a set with
  // itself are empty, so dst is cleared; intersection and union are the set itself, so it is
  // copied, or left alone when dst already is that set.
  if (src1 != src2) {
    rcol_setop_i(dst, src1, src2, opcode);
  } else if (opcode == RCOLUMN_SETOP_DIFF || opcode == RCOLUMN_SETOP_SYMDIFF) {
    rcol_subset_i(dst, dst, 0);
  } else if ((opcode == RCOLUMN_SETOP_INTERSECT || opcode == SETOP_UNION) && dst != src1) {
    rcol_subset_i(dst, src1, 0);
  }
}

void rcol_difference(CID dst, CID src1, CID src2) {
  if (src1 == src2)
    rcol_subset_i(dst, dst, 0);
  else
    rcol_setop_i(dst, src1, src2, RCOLUMN_SETOP_DIFF);
}

// a lies within b when a minus b is empty: {1,2} against {1,2,5} leaves nothing and gives 1, and
// an empty a is included in any b.
BOOL rcol_included(CID a, CID b) {
  const CID t = rcol_get_temp(18);
  rcol_difference(t, a, b);
  const BOOL r = rcol_empty(t) ? 1 : 0;
  rcol_free_temp(t);
  return r;
}

int rcol_assign_tok(CID dst, CID dsel, CID src, CID ssel) {
  const auto assign = [&](CID sel) {
    return patient({dst, sel, src, ssel}, [&] { return col_assign(dst, sel, src, ssel); });
  };
  if (dsel != 0) {
    // An empty target selection means there is nothing to assign, so the column layer is not
    // called.
    if (!rcol_empty(dsel)) assign(dsel);
    return 0;
  }
  // Without dsel the targets are the tuples of ssel, or those src has entries for when ssel is 0
  // too. ssel is copied into t because the column layer refuses one selection as both target and
  // source filter.
  const CID t = rcol_get_temp(18);
  int rc = 0;
  if (ssel != 0) {
    rc = rcol_subset_i(t, ssel, 0);
  } else {
    rc = patient({src}, [&] { return col_exist(t, src, RCOLUMN_EXIST_ANY); });
  }
  if (rc >= 0 && !rcol_empty(t)) {
    assign(t);
    rc = 0;
  }
  rcol_free_temp(t);
  return rc < 0 ? rc : 0;
}

void rcol_assign(CID dst, CID dsel, CID src, CID ssel) { rcol_assign_tok(dst, dsel, src, ssel); }

// Within sel, dst takes the membership of src; outside it, dst keeps its own. With dst {1,2,3},
// src {2,5,9} and sel {2,3,5}, t is {2,5}, dst shrinks to {1} and ends as {1,2,5}. t is built
// before dst changes, and a failed step stops the ones after it.
void rcol_assign_log(CID dst, CID src, CID sel) {
  const CID t = rcol_get_temp(18);
  if (rcol_setop_i(t, src, sel, RCOLUMN_SETOP_INTERSECT) >= 0 && rcol_setop_i(dst, dst, sel, RCOLUMN_SETOP_DIFF) >= 0)
    rcol_setop_i(dst, dst, t, SETOP_UNION);
  rcol_free_temp(t);
}

// The mirror of rcol_assign_log: sel names the tuples where dst keeps its own membership, and src
// decides everywhere else. With dst {1,2}, src {1,3,4} and sel {2,3}, t is {1,4}, dst becomes {2}
// and ends as {1,2,4}; tuple 3, changed on the dst side, stays out.
void rcol_inst_log(CID dst, CID src, CID sel) {
  // Going on with equal columns would reach the copy below, which empties a column given as both
  // sides.
  if (dst == src) return;
  if (sel == 0) {
    rcol_subset_i(dst, src, 0);
    return;
  }
  const CID t = rcol_get_temp(18);
  if (rcol_setop_i(t, src, sel, RCOLUMN_SETOP_DIFF) >= 0 && rcol_setop_i(dst, dst, sel, RCOLUMN_SETOP_INTERSECT) >= 0)
    rcol_setop_i(dst, dst, t, SETOP_UNION);
  rcol_free_temp(t);
}

// The counterpart of rcol_inst_log for columns with values: entries of src overwrite those of dst
// except on the tuples of sel. If src yields {4,6,8} and sel is {6}, only 4 and 8 are assigned.
// Tuples that src does not yield keep their entry in dst.
void rcol_inst_meta(CID dst, CID src, CID sel) {
  const CID t = rcol_get_temp(18);
  rcol_exist(t, src, EXIST_OWN);
  if (sel != 0) rcol_difference(t, t, sel);
  // The column layer refuses one selection on both sides.
  if (!rcol_empty(t)) rcol_assign(dst, 0, src, t);
  rcol_free_temp(t);
}

// ---- temporaries ----
CID rcol_get_temp(ARG etype) {
  // Failure ends in cor::error, so callers use the result unchecked. Each temporary needs a
  // matching rcol_free_temp on every path.
  const CID c = col_create(3);
  if (rpu_is_status(c) || c == 0)
    cor::error("rcol_get_temp(): create failure %ld\n", static_cast<long>(c));
  col_promote(c, etype);
  return c;
}

void rcol_free_temp(CID tmp) {
  // Stops an id that belongs to a constant system attribute from being removed as if it were a
  // temporary.
  if (tmp >= 1 && tmp <= RPU_NSYSATTS && rel_sysatt_otype(tmp) == 1)
    cor::error("rcol_free_temp(): rem const att/col %lu %s\n", tmp, rel_sysatt_name(tmp));
  col_remove(tmp);
}

// Releases nothing; whoever takes a temporary frees it.
void rcol_release_all_temps() {}

// ---- iteration ----
TID rcol_foreach_init(CID sel, ITERCTX* ctx) {
  const CID w = walked(sel, ctx);
  const TID t = col_scan_init(w, ctx);
  t_open_iters[ctx] = w;
  // An empty selection and a refused scan both close the walk and give 0, so a loop that runs
  // until 0 needs no closing call. Only a loop left early must call rcol_scan_fini.
  if (t == 0 || rpu_is_status(t)) {
    end_walk(ctx);
    return 0;
  }
  return t;
}

TID rcol_foreach_next(ITERCTX* ctx) {
  const TID t = col_scan_next(ctx);
  if (t == 0 || rpu_is_status(t)) {
    end_walk(ctx);
    return 0;
  }
  return t;
}

TID rcol_first(CID sel) {
  ITERCTX ctx{};
  const TID t = rcol_scan_init(sel, &ctx);
  // Closes the walk whether or not a tuple was found, since rcol_scan_init leaves it open.
  rcol_scan_fini(&ctx);
  return rpu_is_status(t) ? 0 : t;
}

// ---- removal ----
void rcol_remove_col(CID col, BOOL simplef) {
  const bool now_ok = below_attached();
  // The simple form skips the questions about dependents and the domain test: the column is either
  // removed or queued whole.
  if (simplef) {
    if (now_ok || !removal_must_wait())
      col_remove(col);
    else
      postpone(col);
    return;
  }
  const EID texts = dom_info(col, 188);
  const EID deltas = col_info(col, 47);
  // Only 1 to RPU_MAXID counts as in use; 0 and answers outside the id range do not.
  const auto in_use = [](EID n) { return n >= 1 && n <= RPU_MAXID; };
  const bool wait = !now_ok && removal_must_wait();
  if (now_ok || (!wait && !in_use(texts) && !in_use(deltas))) {
    const EID isdom = dom_info(col, 178);
    if (!rpu_is_status(isdom) && isdom > 0)
      dom_remove(col);
    else
      col_remove(col);
    return;
  }
  // Dependents alone hold the column back here, so its contents are dropped now and only the
  // emptied column is queued. When the removal must wait, the contents stay as they are. If both
  // texts and deltas are in use, the domain call does the emptying.
  if (!wait) {
    if (in_use(texts))
      dom_subset(col, col, 0);
    else
      col_subset(col, col, 0);
  }
  postpone(col);
}

// More than a question: a yes for permanent columns also removes everything postponed so far and
// resets both counts. A yes for temporaries returns earlier, leaving the queue alone and
// disregarding a running pass.
BOOL rcol_can_remove_garb_cols(BOOL tmpf) {
  if (paranoid_level() > 2) return 0;
  if (tmpf) return 1;
  // One hold of mutex 34 covers both the test for a foreign pass and the draining, so postpone()
  // cannot add a column between the copy and the clearing.
  RelLockGuard g(34);
  if (rdata.bggc_dbc >= 0) {
    RPU_ENV* env = rel_get_env();
    if (env == nullptr || env->conn_gcing_mode == 0) return 0;
  }
  if (rdata.garb_cols != 0) {
    // The queue is emptied before its columns are removed, which needs a copy to remove from: with
    // {12,15} queued, t takes both, the queue becomes empty, then 12 and 15 go.
    const CID t = temp_copy(rdata.garb_cols);
    col_subset(rdata.garb_cols, rdata.garb_cols, 0);
    col_removesel(t);
    rcol_free_temp(t);
  }
  rdata.garb_cols_perm_count = 0;
  rdata.garb_cols_temp_count = 0;
  return 1;
}

// ---- batches ----
namespace {

constexpr ARG RCOLUMN_MULTI_ASSIGN = 113, MULTI_DELETE = 114, MULTI_DOM_DELETE = 115, MULTI_REMOVE_PERM = 116,
              MULTI_REMOVE_TEMP = 117, MULTI_INDEX = 118, MULTI_MERGE = 119, MULTI_RECLAIM = 120;
constexpr BINT ABORTED = -803, SOME_FAILED = -901;
constexpr ARG EXIST_VALUE = 50;

BINT multi_remove(CID dsts, ARG what) {
  const bool tmpf = what == MULTI_REMOVE_TEMP;
  if (rcol_can_remove_garb_cols(tmpf)) {
    col_removesel(dsts);
    return 0;
  }
  // Taken only after rcol_can_remove_garb_cols has returned and released it. The columns join the
  // postponed set and the count for their kind grows by the number of tuples in dsts.
  RelLockGuard g(34);
  const EID n = col_info(dsts, 39);
  (tmpf ? rdata.garb_cols_temp_count : rdata.garb_cols_perm_count) += rpu_is_status(n) ? 0 : n;
  // Nothing is added when dsts is the postponed set itself.
  if (rdata.garb_cols != 0 && dsts != rdata.garb_cols) col_setop(rdata.garb_cols, rdata.garb_cols, dsts, SETOP_UNION);
  return 0;
}

// The batch call's answer: 0, -803 when abortable, or -901 whose every
// failed entry was stopped by the deadline; anything else is fatal.
BINT check_multi(CID dsts, ARG what, ARG how, BINT rc) {
  const bool abortable = how == RCOL_MULTI_ABORTABLE;
  if (rc == 0 || (rc == ABORTED && abortable)) return rc;
  if (rc == SOME_FAILED) {
    // The unchecked caller gets -901 and must read the status of each entry from dsts itself.
    if (how == RCOL_MULTI_UNCHECKED) return rc;
    bool only_aborts = true;
    ITERCTX c{};
    const CID present = rcol_get_temp(18);
    col_exist(present, dsts, EXIST_VALUE);
    for (TID t = rcol_foreach_init(present, &c); t != 0; t = rcol_foreach_next(&c)) {
      // The column layer writes each status as a 32-bit code.
      const BINT code = static_cast<int32_t>(static_cast<uint32_t>(col_ent1(dsts, t)));
      // Statuses 0, -803, 0 make an abortable batch answer -803, while a single -409 among them is
      // fatal. The loop has no early exit, so the iteration closes itself.
      if (code != 0 && code != ABORTED) only_aborts = false;
    }
    rcol_free_temp(present);
    if (only_aborts && abortable) return ABORTED;
    cor::error("rcol_check_multi(%u %u): unexpected error\n", what, how);
  }
  cor::error("rcol_check_multi(%lu %u %u): error: %ld\n", static_cast<unsigned long>(dsts), what, how,
             static_cast<long>(rc));
}

BINT multi_parallel(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, ARG what, ARG how) {
  const bool abortable = how == RCOL_MULTI_ABORTABLE;
  // A deadline already passed skips the batch; the caller learns it.
  if (abortable && rel_abort(0, REL_TO_ENTER)) return ABORTED;
  BINT rc = 0;
  switch (what) {
    case RCOLUMN_MULTI_ASSIGN: rc = col_assign_multi(dsts, dsels, srcs, ssels, rows, nullptr); break;
    case MULTI_DELETE:
    case MULTI_DOM_DELETE: rc = col_subset_multi(dsts, dsts, dsels, rows, nullptr); break;
    case MULTI_INDEX: rc = col_index_multi(dsts, rows, nullptr); break;
    case MULTI_MERGE: rc = col_merge_multi(dsts, dsels, rows, nullptr); break;
    default: break;
  }
  // Pairs with the entry above and comes before check_multi, which may end in an error instead of
  // returning.
  if (abortable) rel_abort(0, REL_TO_LEAVE);
  return check_multi(dsts, what, how, rc);
}

// col is the entry taken from the source list. For an assignment it is the column read; in the
// other cases it is the column changed, with ssel as its selection.
BINT multi_one(CID col, CID dst, CID dsel, CID ssel, uint64_t rows, ARG what) {
  switch (what) {
    case RCOLUMN_MULTI_ASSIGN: return col_assign(dst, dsel, col, ssel);
    case MULTI_DELETE: return col_subset(col, col, ssel);
    case MULTI_DOM_DELETE: return dom_subset(col, col, ssel);
    case MULTI_MERGE: return col_merge(col, ssel);
    case MULTI_RECLAIM: return col_reclaim(col, rows);
    default: return 0;
  }
}

BINT multi_serial(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, ARG what, ARG how) {
  // Operations without sources work on dsts, so the lists move over to where multi_one looks for
  // them. A delete with column 40 in dsts and selection 41 in dsels becomes col_subset(40, 40,
  // 41).
  if (srcs == 0) {
    srcs = dsts;
    ssels = dsels;
  }
  // srcs comes in two forms: a selection whose tuples are the column ids, or a column whose values
  // are. Tuple 40 of a selection means column 40; value 40 at tuple 3 means column 40 too, with 3
  // as the place to look in the other lists.
  const bool selection = col_info(srcs, 50) == 18;
  const CID set = rcol_get_temp(18);
  if (selection)
    col_subset(set, srcs, 0);
  else
    col_exist(set, srcs, EXIST_VALUE);
  // A list that was not given yields 0 for every tuple.
  const auto at = [](CID list, TID t) -> CID { return list != 0 ? col_ent1(list, t) : 0; };
  BINT rc = 0;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(set, &c); t != 0; t = rcol_foreach_next(&c)) {
    // The deadline is tested before each column, so those already handled stay changed when the
    // batch stops.
    if (how == RCOL_MULTI_ABORTABLE && rel_abort(0, REL_TO_CHECK))
      rc = ABORTED;
    else {
      const CID col = selection ? t : col_ent1(srcs, t);
      const BINT r = multi_one(col, at(dsts, t), at(dsels, t), at(ssels, t), rows, what);
      if (r < 0) rc = r;
    }
    if (rc < 0) {
      // Leaving early skips the closing done at the end of the walk, and the scan must be closed
      // before set is freed.
      rcol_scan_fini(&c);
      break;
    }
  }
  rcol_free_temp(set);
  return rc;
}

}  // namespace

BINT rcol_multi(CID dsts, CID dsels, CID srcs, CID ssels, uint64_t rows, ARG mode, ARG what, ARG how) {
  if (what == MULTI_REMOVE_PERM || what == MULTI_REMOVE_TEMP) return multi_remove(dsts, what);
  // Reclaiming has no batch call and goes one by one in every mode. The two paths report
  // differently: the serial one returns the first negative status, while the parallel one treats
  // unexpected statuses as fatal in check_multi.
  const bool parallel = (mode == 0 || mode == 434 || mode == 436) && what != MULTI_RECLAIM;
  return parallel ? multi_parallel(dsts, dsels, srcs, ssels, rows, what, how)
                  : multi_serial(dsts, dsels, srcs, ssels, rows, what, how);
}
