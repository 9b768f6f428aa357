// Bringing join indexes up to date: incrementally from the base tuples
// logged as changed since the last refresh, one instance at a time, or by a
// full rebuild, under the index's version lock; and the general entry for
// materialized relations.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG CLASS_ALTER = 55, ALLOC_CHANGE = 466, LIST_ASSIGN = 273;
constexpr ARG J_INNER = 513, J_LEFT = 514, J_FULL = 516, H_COMPLETE = 548, MAP_VALUES = 98;
constexpr ARG HOW_INCR = 545, HOW_FULL = 546, HOW_DONE = 547, HOW_FAILED = 548;
constexpr ARG TO_ENTER = 37, TO_LEAVE = 38, SEL_VALUES_IN = 65;
constexpr int E_TIMEOUT = -803, E_EMPTY_RESULT = 529;

EID rrefresh_val_or0(EID v) { return v != RPU_UNSET && !rpu_is_status(v) ? v : 0; }
int code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
CID att_col(AID a) { return rrefresh_val_or0(rel_info_i(0, a, WHAT_ATT_REL_COLS)); }
RID rel_of(AID a) { return rrefresh_val_or0(rel_info_i(0, a, WHAT_ATT_REL_RELS)); }
CID mask_of(RID r) { return rrefresh_val_or0(rel_info_i(0, r, WHAT_REL_REL_MASKS)); }
TID count_of(CID sel) { return sel == 0 || rcol_empty(sel) ? 0 : rrefresh_val_or0(rcol_info(sel, 39)); }
EID ver_ent(AID att, EID ver) { return ver == 0 ? 0 : rrefresh_val_or0(rcol_ent1(att, ver)); }
EID ent_of(AID att, TID t) {
  const CID c = att_col(att);
  return c == 0 ? 0 : rrefresh_val_or0(rcol_ent1(c, t));
}

// The entities of col on the tuples of sel (all of col: 0), in tuple order;
// of a selection, its tuple numbers.
std::vector<EID> dump(CID col, CID sel) {
  const TID n = count_of(sel != 0 ? sel : col);
  std::vector<EID> v(n);
  const int got = n == 0 ? 0 : col_dump(col, sel, v.data(), static_cast<uint32_t>(n));
  v.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return v;
}

// The temporary columns and attributes of one refresh, freed on every path.
class Temps {
 public:
  Temps() = default;
  Temps(const Temps&) = delete;
  Temps& operator=(const Temps&) = delete;
  ~Temps() {
    for (const AID a : atts_) rel_remove_i(a, ATT_REL, rrefresh_val_or0(rel_info_i(0, a, WHAT_ATT_REL_OTYPES)));
    for (const CID c : cols_) rcol_free_temp(c);
  }
  CID col(ARG etype) { return cols_.emplace_back(rcol_get_temp(etype)); }
  CID sel() { return col(RPU_ETYPE_SEL); }
  // A temporary attribute over dom (its column in *pcol), or a status.
  EID att(DID dom, CID* pcol) {
    const AID a = rel_create_att_i(pcol, 0, dom, 0, REL_ATT_FUNCTION);
    if (!rpu_is_status(a)) atts_.push_back(a);
    return a;
  }

 private:
  std::vector<CID> cols_;
  std::vector<AID> atts_;
};

// dst gets, for each row of sel, the value of ecol at the tuple tcol names;
// the deadline is watched around the column operation.
int map_values(CID dst, CID tcol, CID ecol, CID sel) {
  rel_abort(0, TO_ENTER);
  const int rc = rcol_map_tok(dst, tcol, ecol, sel, MAP_VALUES);
  rel_abort(0, TO_LEAVE);
  if (rc == E_TIMEOUT || rel_abort(0, 33)) return E_TIMEOUT;
  return rc < 0 ? rc : 0;
}

// A partial result: for each of its instances the base tuple of every row.
struct Partial {
  std::map<uint32_t, CID> tids;
  CID mask = 0;
};

// The steps in the order the join takes them: as given, or, restricted to
// the changes at instance chinst, starting at a step of that instance and
// growing from the instances met so that the small side leads throughout.
std::vector<RPAIRS*> step_order(const MTJCOND* cond, uint32_t chinst) {
  std::vector<RPAIRS*> all(cond->rpairs, cond->rpairs + cond->argc), out;
  if (chinst == 0) return all;
  std::set<uint32_t> met{chinst};
  std::vector<bool> taken(all.size());
  while (out.size() < all.size()) {
    size_t pick = all.size();
    for (size_t i = 0; i < all.size() && pick == all.size(); i++)
      if (!taken[i] && (met.count(all[i]->pairs[0].linst) != 0 || met.count(all[i]->pairs[0].rinst) != 0)) pick = i;
    for (size_t i = 0; i < all.size() && pick == all.size(); i++)
      if (!taken[i]) pick = i;
    taken[pick] = true;
    out.push_back(all[pick]);
    met.insert({all[pick]->pairs[0].linst, all[pick]->pairs[0].rinst});
  }
  return out;
}

// The multi-way join of the condition, over all tuples of every base
// relation except instance chinst's, taken over chsel only (chinst 0: no
// restriction). *out gets the single partial result.
int multi_join(const MTJCOND* cond, CID chsel, uint32_t chinst, Temps& tmp, Partial* out) {
  std::vector<Partial> parts;
  std::map<uint32_t, size_t> where;
  for (RPAIRS* st : step_order(cond, chinst)) {
    const uint32_t li = st->pairs[0].linst, ri = st->pairs[0].rinst;
    const auto lp = where.find(li), rp = where.find(ri);
    const bool lin = lp != where.end(), rin = rp != where.end();
    const auto side_sel = [&](bool in, size_t part, uint32_t inst, AID att) {
      if (in) return parts[part].mask;
      return inst == chinst ? chsel : mask_of(rel_of(att));
    };
    // The step, with a side inside a partial result reading its base values
    // through that partial's tuple columns.
    std::vector<std::byte> buf(rpairs_size(st->argc));
    auto* js = reinterpret_cast<RPAIRS*>(buf.data());
    std::copy_n(reinterpret_cast<const std::byte*>(st), buf.size(), buf.data());
    for (ARG i = 0; i < st->argc; i++) {
      for (int side = 0; side < 2; side++) {
        const bool in = side == 0 ? lin : rin;
        if (!in) continue;
        const Partial& p = parts[side == 0 ? lp->second : rp->second];
        const AID base = side == 0 ? st->pairs[i].fst : st->pairs[i].snd;
        CID col = 0;
        const EID a = tmp.att(rrefresh_val_or0(rel_info_i(0, base, WHAT_ATT_REL_DOMS)), &col);
        if (rpu_is_status(a)) return code_of(a);
        const uint32_t inst = side == 0 ? st->pairs[i].linst : st->pairs[i].rinst;
        if (const int rc = map_values(col, p.tids.at(inst), att_col(base), p.mask); rc < 0) return rc;
        (side == 0 ? js->pairs[i].fst : js->pairs[i].snd) = a;
      }
    }
    const CID lmap = tmp.col(RPU_ETYPE_VAL20), rmap = tmp.col(RPU_ETYPE_VAL20), jmask = tmp.sel();
    const int rc = rel_join_i(lmap, rmap, jmask, js, side_sel(lin, lin ? lp->second : 0, li, st->pairs[0].fst),
                              side_sel(rin, rin ? rp->second : 0, ri, st->pairs[0].snd), st->what, H_COMPLETE);
    if (rc < 0) return rc;
    if (rc != E_EMPTY_RESULT && rc != 0) return RPU_E_NOT_ALLOWED;
    Partial next;
    CID rows = jmask;
    if (lin && rin && lp->second == rp->second) {
      // Both instances already joined: only a row meeting itself stays.
      rows = tmp.sel();
      const std::vector<EID> rs = dump(jmask, 0), ls = dump(lmap, jmask), rr = dump(rmap, jmask);
      if (ls.size() != rs.size() || rr.size() != rs.size()) return RPU_E_NOT_ALLOWED;
      for (size_t k = 0; k < rs.size(); k++)
        if (ls[k] == rr[k]) rcol_ass1(rows, rs[k], 1);
    }
    next.mask = rows;
    for (int side = 0; side < 2; side++) {
      const bool in = side == 0 ? lin : rin;
      const CID map = side == 0 ? lmap : rmap;
      if (!in) {
        next.tids[side == 0 ? li : ri] = map;
        continue;
      }
      const Partial& p = parts[side == 0 ? lp->second : rp->second];
      if (side == 1 && lin && lp->second == rp->second) break;
      for (const auto& [inst, col] : p.tids) {
        const CID c = tmp.col(RPU_ETYPE_VAL20);
        if (const int mrc = map_values(c, map, col, rows); mrc < 0) return mrc;
        next.tids[inst] = c;
      }
    }
    // The partials taken in are retired; the new one takes the first slot.
    std::set<size_t> gone;
    if (lin) gone.insert(lp->second);
    if (rin) gone.insert(rp->second);
    std::vector<Partial> kept;
    for (size_t i = 0; i < parts.size(); i++)
      if (gone.count(i) == 0) kept.push_back(parts[i]);
    kept.push_back(next);
    parts = std::move(kept);
    where.clear();
    for (size_t i = 0; i < parts.size(); i++)
      for (const auto& [inst, col] : parts[i].tids) where[inst] = i;
  }
  if (parts.size() != 1) return RPU_E_NOT_ALLOWED;
  *out = parts[0];
  return 0;
}

// The index's instances and their index attributes, from its description.
std::map<uint32_t, AID> index_atts(RID ndx) {
  std::map<uint32_t, AID> m;
  const CID mask = mask_of(NDX_REL);
  if (mask == 0 || rcol_empty(mask)) return m;
  ITERCTX it{};
  for (TID t = rcol_foreach_init(mask, &it); t != 0; t = rcol_foreach_next(&it))
    if (ent_of(NDX_REL_NDXS, t) == ndx) m.emplace(static_cast<uint32_t>(ent_of(NDX_REL_BASEINS, t)), ent_of(NDX_REL_ATTS, t));
  return m;
}

// The base attributes of each instance of the index.
std::map<uint32_t, std::set<AID>> instance_bases(RID ndx) {
  std::map<uint32_t, std::set<AID>> m;
  const CID mask = mask_of(NDX_REL);
  if (mask == 0 || rcol_empty(mask)) return m;
  ITERCTX it{};
  for (TID t = rcol_foreach_init(mask, &it); t != 0; t = rcol_foreach_next(&it))
    if (ent_of(NDX_REL_NDXS, t) == ndx)
      m[static_cast<uint32_t>(ent_of(NDX_REL_BASEINS, t))].insert(ent_of(NDX_REL_BASES, t));
  return m;
}

// dst gets the union of the change logs of ndx's dependencies on bases.
void changes_of(CID dst, RID ndx, const std::set<AID>& bases) {
  const CID mask = mask_of(MVD_REL);
  if (mask == 0 || rcol_empty(mask)) return;
  ITERCTX it{};
  for (TID d = rcol_foreach_init(mask, &it); d != 0; d = rcol_foreach_next(&it)) {
    if (ent_of(MVD_REL_DEPRELS, d) != ndx || bases.count(ent_of(MVD_REL_BASEATTS, d)) == 0) continue;
    const CID log = ent_of(MVD_REL_UNAPPLIED, d);
    if (log != 0 && !rcol_empty(log)) rcol_union(dst, log);
  }
}

// Appends the rows of part on sel to the index as new tuples.
int append_rows(RID ndx, const std::map<uint32_t, AID>& atts, const Partial& part, CID sel, Temps& tmp) {
  const TID n = count_of(sel);
  if (n == 0) return 0;
  std::vector<std::byte> buf(rpairs_size(static_cast<ARG>(atts.size())));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = 0;
  pairs->what = LIST_ASSIGN;
  for (const auto& [inst, att] : atts) {
    CID col = 0;
    const EID src = tmp.att(0, &col);
    if (rpu_is_status(src)) return code_of(src);
    rcol_subset(col, part.tids.at(inst), 0);
    pairs->pairs[pairs->argc++] = RPAIR{att, src, 0, 0, 0, 0};
  }
  const CID dsel = tmp.sel();
  const TID rc = rel_allocate_and_change(ndx, dsel, n, ALLOC_CHANGE);
  if (rpu_is_status(rc)) return code_of(rc);
  rel_assign_i(dsel, 0, sel, pairs, ALLOC_CHANGE, 1);
  return 0;
}

std::atomic<uint64_t> rebuilds{0};

int rebuild(RID ndx, const MTJCOND* cond) {
  rebuilds++;
  if (const CID mask = mask_of(ndx); mask != 0 && !rcol_empty(mask))
    if (const int rc = rel_delete_and_change(ndx, 0, 0, 0); rc < 0) return rc;
  Temps tmp;
  Partial part;
  if (const int rc = multi_join(cond, 0, 0, tmp, &part); rc < 0) return rc;
  return append_rows(ndx, index_atts(ndx), part, part.mask, tmp);
}

// The row key of an index tuple or a join row: its base tuple per instance.
using RowKey = std::vector<EID>;

int refresh(RID ndx, const MTJCOND* cond) {
  const std::map<uint32_t, AID> atts = index_atts(ndx);
  const std::map<uint32_t, std::set<AID>> bases = instance_bases(ndx);
  // Index tuples over a changed base tuple are stale.
  {
    RelTempSel stale, hit;
    for (const auto& [inst, bs] : bases) {
      RelTempSel changed;
      changes_of(changed, ndx, bs);
      if (rcol_empty(changed)) continue;
      const CID mask = mask_of(ndx);
      if (mask == 0 || rcol_empty(mask)) break;
      col_select(hit, att_col(atts.at(inst)), mask, changed, SEL_VALUES_IN);
      if (!rcol_empty(hit)) rcol_union(stale, hit);
    }
    if (!rcol_empty(stale))
      if (const int rc = rel_delete_and_change(ndx, stale, 0, 0); rc < 0) return rc;
  }
  std::set<RowKey> added;
  for (const auto& [inst, bs] : bases) {
    Temps tmp;
    const CID changed = tmp.sel();
    changes_of(changed, ndx, bs);
    if (rcol_empty(changed)) continue;
    const RID base = rel_of(*bs.begin());
    if (const CID bmask = mask_of(base); bmask != 0) rcol_intersect(changed, bmask);
    if (rcol_empty(changed)) continue;
    Partial part;
    if (const int rc = multi_join(cond, changed, inst, tmp, &part); rc < 0) return rc;
    // A row with changed tuples at two instances came already.
    const CID fresh = tmp.sel();
    const std::vector<EID> rows = dump(part.mask, 0);
    std::vector<std::vector<EID>> cols;
    for (const auto& [i, col] : part.tids) {
      cols.push_back(dump(col, part.mask));
      if (cols.back().size() != rows.size()) return RPU_E_NOT_ALLOWED;
    }
    std::vector<TID> take;
    for (size_t k = 0; k < rows.size(); k++) {
      RowKey key;
      for (const auto& c : cols) key.push_back(c[k]);
      if (added.insert(std::move(key)).second) take.push_back(rows[k]);
    }
    if (take.size() == rows.size())
      rcol_union(fresh, part.mask);
    else
      for (const TID r : take) rcol_ass1(fresh, r, 1);
    if (const int rc = append_rows(ndx, atts, part, fresh, tmp); rc < 0) return rc;
  }
  return 0;
}

bool incremental_possible(RID ndx, const MTJCOND* cond) {
  if (rrefresh_val_or0(rel_info_i(0, ndx, WHAT_VER_REL_FORCEFULLBITS)) != 0) return false;
  const EID ver = rrefresh_val_or0(rel_info_i(0, ndx, WHAT_REL_REL_VERS));
  if (ver_ent(VER_REL_FORCEFULLBITS, ver) != 0) return false;
  for (uint32_t s = 0; s < cond->argc; s++)
    if (cond->rpairs[s]->what >= J_LEFT && cond->rpairs[s]->what <= J_FULL) return false;
  return true;
}

// The automatic choice: incremental while the changed shares stay small.
ARG choose_mode(RID ndx, const MTJCOND* cond) {
  float sum = 0;
  for (const auto& [inst, bs] : instance_bases(ndx)) {
    RelTempSel changed;
    changes_of(changed, ndx, bs);
    const TID all = count_of(mask_of(rel_of(*bs.begin())));
    if (all == 0) continue;
    const float share = static_cast<float>(count_of(changed)) / static_cast<float>(all);
    if (share >= 0.5f) return HOW_FULL;
    sum += share;
  }
  return sum < static_cast<float>(cond->argc + 1) * 25.0f / 100.0f ? HOW_INCR : HOW_FULL;
}

// The validation of an outdated version asks for the caller's lock, which
// a refresh only takes afterwards: a version nobody holds is accepted here
// and the lock itself decides.
int valid_unheld(int rc, RID mv) {
  if (rc != RPU_E_VER_LOCKED) return rc;
  const EID ver = rrefresh_val_or0(rel_info_i(0, mv, WHAT_REL_REL_VERS));
  return ver != 0 && ver_ent(VER_REL_LOCKCONNP1S, ver) == 0 ? 0 : rc;
}

}  // namespace

uint64_t rel_index_rebuilds() { return rebuilds.load(); }

int rel_update_index_i(RID ndx, const MTJCOND* cond, ARG how) {
  return how == HOW_INCR ? refresh(ndx, cond) : rebuild(ndx, cond);
}

int rel_update_index(RID ndx, ARG how) {
  col_timeout(0);
  if (rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  if (how != 0 && (how < HOW_INCR || how > HOW_FAILED)) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_tran(CLASS_ALTER); rc < 0) return rc;
  if (rel_in_statement(0)) return RPU_E_IN_STATEMENT;
  if (rel_conn_updating_mv()) return RPU_E_REFRESHING;
  if (const int rc = valid_unheld(rel_valid_index(ndx), ndx); rc < 0) return rc;
  if (index_atts(ndx).empty()) return RPU_E_NO_INDEX_DESC;
  const EID ver = rrefresh_val_or0(rel_info_i(0, ndx, WHAT_REL_REL_VERS));
  if (ver_ent(VER_REL_OUTDATEBITS, ver) == 0) return 0;
  if (const int rc = rel_access(ndx, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  if (const int rc = rel_access_rel_and_deps(ndx, REL_ACC_SHARED); rc < 0) return rc;
  MTJCOND* cond = rel_package_index(ndx);
  if (cond == nullptr) return -1;
  const bool incr = incremental_possible(ndx, cond);
  ARG mode = how;
  int rc = 0;
  if (how == HOW_INCR && !incr) rc = RPU_E_FORCED_FULL;
  if (how == 0) mode = incr ? choose_mode(ndx, cond) : HOW_FULL;
  if (rc == 0) rc = rel_update_mv_init(ndx, mode);
  if (rc == 0) {
    rc = rel_update_index_i(ndx, cond, mode);
    rel_update_mv_fini(ndx, rc >= 0 ? HOW_DONE : HOW_FAILED);
  }
  rel_free_package(cond);
  return rc;
}

int64_t rel_update_mv(RID mv, ARG what) {
  col_timeout(0);
  if (rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  const bool lock = what == HOW_INCR || what == HOW_FULL;
  if (!lock && what > HOW_FAILED) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_tran_man(lock ? 0 : 8); rc < 0) return rc;
  EID otype = rel_valid_usrrel(mv, 70);
  if (lock && rpu_is_status(otype) && valid_unheld(code_of(otype), mv) == 0)
    otype = rrefresh_val_or0(rel_info_i(0, mv, WHAT_REL_REL_OTYPES));
  if (rpu_is_status(otype)) return code_of(otype);
  if ((otype & OT_MATERIALIZED) == 0) return RPU_E_NOT_MATERIALIZED;
  if (!lock) return rel_update_mv_fini(mv, what);
  if (const int rc = rel_access_rel_and_deps(mv, REL_ACC_SHARED); rc < 0) return rc;
  const int rc = rel_lock_vers_for_conn(0, rrefresh_val_or0(rel_info_i(0, mv, WHAT_REL_REL_VERS)), what, 0);
  if (rc == 0 && what == HOW_FULL) rel_mark_mvs_forcefull(0, 0, mv, 0);
  return rc;
}
