// Attribute assignment (values copied between the columns behind
// attributes, pair by pair or in one batch, in an order that survives
// attributes both read and written) and the column check (every column
// the metadata names exists and is sound).
#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"

namespace {

constexpr TID BATCH_ROWS = 10000;  // source tuples from which a batch pays off
constexpr ARG BATCH_PAIRS = 4;     // ... and pairs
constexpr ARG HOW_THROUGH_BASE = 465;
constexpr ARG MULTI_ASSIGN = 113;
constexpr ARG TEMP_SCOPE = 3;

std::atomic<uint64_t> batches{0};

bool rassign_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rassign_val_or0(EID v) { return rassign_is_value(v) ? v : 0; }

CID att_col(AID att) { return rassign_val_or0(rel_info_i(0, att, WHAT_ATT_REL_COLS)); }

// The column a pair writes: with how 465 a delta column's base.
CID dest_col(AID att, ARG how) {
  const CID col = att_col(att);
  if (how == HOW_THROUGH_BASE && col != 0)
    if (const EID base = rassign_val_or0(rcol_info(col, 46)); base != 0) return base;
  return col;
}

CID sel_copy(CID sel) {
  const CID c = rcol_get_temp(RPU_ETYPE_SEL);
  col_subset(c, sel, 0);
  return c;
}

// The temporaries of one call, freed on the way out.
class Temps {
 public:
  Temps() = default;
  ~Temps() {
    for (CID c : cols_) rcol_free_temp(c);
  }
  Temps(const Temps&) = delete;
  Temps& operator=(const Temps&) = delete;
  CID keep(CID c) {
    cols_.push_back(c);
    return c;
  }

 private:
  std::vector<CID> cols_;
};

// All pairs in one many-column call: per pair the destination column and
// selection, the source column and selection.
void assign_batch(CID dsel, CID ssel, const RPAIRS* pairs, ARG how, TID rows) {
  Temps t;
  const CID dl = t.keep(rcol_get_temp(RPU_ETYPE_VAL20)), fl = t.keep(rcol_get_temp(RPU_ETYPE_VAL20));
  const CID sl = t.keep(rcol_get_temp(RPU_ETYPE_VAL20)), ql = t.keep(rcol_get_temp(RPU_ETYPE_VAL20));
  for (ARG i = 0; i < pairs->argc; i++) {
    rcol_ass1(dl, i + 1, dest_col(pairs->pairs[i].fst, how));
    rcol_ass1(fl, i + 1, dsel);
    rcol_ass1(sl, i + 1, att_col(pairs->pairs[i].snd));
    rcol_ass1(ql, i + 1, ssel);
  }
  // A pair the column layer refuses (a source without tuples on the
  // selection) is left undone, as it is pair by pair, not fatal.
  const RPU_ENV* e = rel_get_env();
  rcol_multi(dl, fl, sl, ql, rows, e != nullptr ? static_cast<ARG>(e->conn_gcing_mode) : 0, MULTI_ASSIGN,
             RCOL_MULTI_UNCHECKED);
  batches.fetch_add(1, std::memory_order_relaxed);
}

// Pairs that read attributes other pairs write. A destination is written
// once nothing still reads it; what is left are cycles, each broken by
// saving one source's values first.
class OverlapOrder {
 public:
  OverlapOrder(CID dsel, CID ssel, const RPAIRS* pairs) : dsel_(dsel), ssel_(ssel) {
    for (ARG i = 0; i < pairs->argc; i++) {
      const AID d = pairs->pairs[i].fst;
      if (!src_of_.contains(d)) order_.push_back(d);
      src_of_[d] = pairs->pairs[i].snd;  // the last pair for a destination counts
    }
    for (const auto& [d, s] : src_of_) readers_[s]++;
  }
  // Whether any attribute is both written and read.
  bool overlaps() const {
    for (const auto& [d, s] : src_of_)
      if (src_of_.contains(s)) return true;
    return false;
  }
  void run() {
    for (AID d : order_)
      if (pending(d) && readers_[d] == 0) write_chain(d);
    for (AID d : order_) {
      if (!pending(d)) continue;
      const AID s = src_of_[d];
      const CID src = att_col(s);
      saved_dest_ = d;
      saved_ = temps_.keep(rcol_get_temp(static_cast<ARG>(rassign_val_or0(rcol_info(src, 50)))));
      col_subset(saved_, src, ssel_);
      released(s);
    }
  }

 private:
  bool pending(AID a) const { return src_of_.contains(a) && !done_.contains(a); }
  // A reader of s is served: s may be written now.
  void released(AID s) {
    if (--readers_[s] == 0 && pending(s)) write_chain(s);
  }
  void write_chain(AID d) {
    while (true) {
      done_.insert(d);
      const AID s = src_of_[d];
      if (d == saved_dest_) {
        rcol_assign(att_col(d), dsel_, saved_, ssel_);
        return;
      }
      rcol_assign(att_col(d), dsel_, att_col(s), ssel_);
      if (--readers_[s] != 0 || !pending(s)) return;
      d = s;
    }
  }

  CID dsel_, ssel_;
  std::map<AID, AID> src_of_;
  std::map<AID, ARG> readers_;
  std::set<AID> done_;
  std::vector<AID> order_;
  AID saved_dest_ = 0;
  CID saved_ = 0;
  Temps temps_;
};

}  // namespace

uint64_t rel_assign_batches() { return batches.load(std::memory_order_relaxed); }

int rel_assign_i(CID dsel, TID tup, CID ssel, const RPAIRS* pairs, ARG how, BOOL simplef) {
  if (pairs == nullptr || pairs->argc == 0) return 0;
  if (ssel == 0) {
    // One tuple is written as that tuple: through a selection the column
    // layer re-maps the whole column's entities, a cost that grows with the
    // column.
    if (dsel != 0 && tup == 0 && rassign_val_or0(rcol_info(dsel, 39)) == 1) {
      tup = rcol_first(dsel);
      dsel = 0;
    }
    for (ARG i = 0; i < pairs->argc; i++)
      rcol_assign1_user(dest_col(pairs->pairs[i].fst, how), dsel, dsel != 0 ? 0 : tup, pairs->pairs[i].snd);
    return 0;
  }
  Temps t;
  if (dsel == 0 && tup != 0) {
    dsel = t.keep(rcol_get_temp(RPU_ETYPE_SEL));
    rcol_ass1(dsel, tup, 1);
  }
  // The column layer refuses one selection as both sides of a copy (the
  // values would stay unassigned): the source side becomes a copy.
  if (dsel == 0) dsel = ssel;
  if (dsel == ssel) ssel = t.keep(sel_copy(ssel));
  if (!simplef) {
    OverlapOrder o(dsel, ssel, pairs);
    if (o.overlaps()) {
      o.run();
      return 0;
    }
  }
  const TID rows = rassign_val_or0(rcol_info(ssel, 39));
  if (rows >= BATCH_ROWS && pairs->argc >= BATCH_PAIRS) {
    if (!rcol_empty(dsel)) assign_batch(dsel, ssel, pairs, how, rows);
    return 0;
  }
  for (ARG i = 0; i < pairs->argc; i++)
    rcol_assign(dest_col(pairs->pairs[i].fst, how), dsel, att_col(pairs->pairs[i].snd), ssel);
  return 0;
}

// ---- the column check ----
void rel_cols_in_gen(CID cols, GID gen, BOOL maskf) {
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (!rel_stores_cols(a) || a == DOM_REL_COLS) continue;
    const CID col = rassign_val_or0(rel_info_i(gen, a, WHAT_ATT_REL_COLS));
    if (col == 0) continue;
    const CID mask = maskf ? rassign_val_or0(rel_info_i(gen, rel_sysatt_rel(a), WHAT_REL_REL_MASKS)) : 0;
    if (maskf && mask == 0) continue;
    rcol_difference(ents, ents, ents);
    if (col_entities(ents, col, mask) >= 0) rcol_union(cols, ents);
  }
  rcol_free_temp(ents);
}

void rel_check_cols(GID gen, ARG what, const char* em) {
  rcol_release_all_temps();
  const bool tolerant = (what & 2) != 0;
  CID lock_rels = 0, lock_doms = 0;
  {
    RelLockGuard g(34);
    if (gen != 0 && rdata.rpu_state != 4) return;
    lock_rels = rdata.lockcol_rels_access;
    lock_doms = rdata.lockcol_doms_access;
  }
  Temps t;
  const CID refs = t.keep(rcol_get_temp(RPU_ETYPE_SEL));
  if (gen == 0)
    rel_collist(refs, 0, 0);
  else
    rel_cols_in_gen(refs, gen, 0);
  const CID objs = t.keep(rcol_get_temp(RPU_ETYPE_SEL));
  if (const int rc = col_objlist(objs); rc < 0)
    cor::error("%u rel_check_cols(%lu): %s objlist %d\n", rel_env_connid(), static_cast<unsigned long>(gen), em, rc);
  const CID missing = t.keep(rcol_get_temp(RPU_ETYPE_SEL));
  rcol_difference(missing, refs, objs);
  const bool missing_f = !tolerant && !rcol_empty(missing);
  const CID exam = t.keep(rcol_get_temp(RPU_ETYPE_SEL));
  if (gen == 0 && !tolerant)
    col_subset(exam, objs, 0);
  else
    rcol_difference(exam, refs, missing);
  UINT rcc = 0;
  if (get_parm("RCC:%u", &rcc) != 1) rcc = 0;
  bool corrupt_f = false;
  ITERCTX c{};
  for (CID col = rcol_foreach_init(exam, &c); col != 0; col = rcol_foreach_next(&c)) {
    if (col == lock_rels || col == lock_doms) continue;
    if (rassign_is_value(rdom_info(col, 177))) {
      if ((rcc & 4) != 0 && (!tolerant || rassign_val_or0(rdom_info(col, 181)) == 0)) dom_check(col);
      continue;
    }
    const EID scope = rcol_info(col, 33);
    if (rpu_is_status(scope)) {
      corrupt_f = true;
      continue;
    }
    if (scope == TEMP_SCOPE || (tolerant && rassign_val_or0(rcol_info(col, 48)) != 0)) continue;
    if (col_check2(col) != 0) corrupt_f = true;
  }
  const UINT conn = rel_env_connid();
  const auto g = static_cast<unsigned long>(gen);
  if (missing_f && corrupt_f) cor::error("%u rel_check_cols(%lu): %s missing cols and cols corrupt\n", conn, g, em);
  if (missing_f) cor::error("%u rel_check_cols(%lu): %s missing cols\n", conn, g, em);
  if (corrupt_f) cor::error("%u rel_check_cols(%lu): %s corrupt cols\n", conn, g, em);
}
