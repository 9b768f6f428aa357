// The collector's units: deleted tuples of system and user relations
// (Sysrel, Att), the column sweep (Cols), leading free tuple numbers and
// dense renumbering (Reclam, Renumb), unreferenced domain and dictionary
// entities (Dom, Dict).
#include <set>
#include <vector>

#include "engine/rpu2/rgcint.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG RGCUNIT_MULTI_ASSIGN = 113, RGCUNIT_MULTI_DELETE = 114, RGCUNIT_MULTI_RECLAIM = 120;
constexpr ARG RGCUNIT_EXIST_VALUE = 50, RGCUNIT_SEL_IN = 65;
constexpr uint64_t SCOPE_TEMP = 3;

uint64_t rgcunit_count_of(CID sel) {
  if (sel == 0) return 0;
  const EID n = rcol_info(sel, 39);
  return rpu_is_status(n) ? 0 : n;
}

bool is_selection(CID col) { return col != 0 && rcol_info(col, 50) == RPU_ETYPE_SEL; }

CID base_of(CID col) { return col != 0 ? rgc_val(gcol_info(col, 46)) : 0; }

// The public generations from first (0: the oldest) through successors.
std::vector<GID> pub_chain(GID first) {
  std::vector<GID> v;
  for (GID g = first != 0 ? first : rel_get_IPG(); g != 0 && v.size() < 100000;
       g = rgc_val(rcol_ent1(GEN_REL_SUCCS, g)))
    v.push_back(g);
  return v;
}

std::vector<EID> rgcunit_members(CID sel) {
  std::vector<EID> v;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
  return v;
}

// Numbered lists of columns and of selections (the multi-column calls'
// arguments), filled side by side.
struct ColList {
  CID cols = rcol_get_temp(RPU_ETYPE_VAL20);
  CID sels = rcol_get_temp(RPU_ETYPE_VAL20);
  TID n = 0;
  std::set<CID> seen;
  ~ColList() {
    rcol_free_temp(cols);
    rcol_free_temp(sels);
  }
  ColList() = default;
  ColList(const ColList&) = delete;
  ColList& operator=(const ColList&) = delete;
  bool add(CID col, CID sel) {
    if (col == 0 || !seen.insert(col).second) return false;
    n++;
    rcol_ass1(cols, n, col);
    rcol_ass1(sels, n, sel);
    return true;
  }
};

// ---- Sysrel and Att ----

// The garbage of rel this pass reclaims, into garbage.
bool pass_garbage(GCB gc, RID rel, CID garbage) {
  rcol_difference(garbage, garbage, garbage);
  if (rgc_light(gc->mode)) {
    if (const CID g = rgc_val(rcol_ent1(REL_REL_GARBAGES, rel)); g != 0) rcol_union(garbage, g);
    return true;
  }
  const CID inuse = rcol_get_temp(RPU_ETYPE_SEL);
  const bool present = rel_tups_inuse(gc, inuse, rel) != 0;
  const CID tusc = rgc_val(rel_info_i(0, rel, WHAT_REL_REL_TUSCS));
  if (present && tusc != 0) rcol_difference(garbage, tusc, inuse);
  rcol_free_temp(inuse);
  return present;
}

// The attributes whose columns hold rel's tuples in gen.
void atts_of(CID atts, GID gen, RID rel) {
  rcol_difference(atts, atts, atts);
  if (rel <= RPU_NSYSRELS) {
    for (AID a = rel_att_min(rel); a <= rel_att_max(rel); a++) rcol_ass1(atts, a, 1);
    return;
  }
  rel_atts(atts, gen, rel);
}

bool temporary_object(CID obj) {
  const uint64_t word = col_get_attrval(static_cast<uint32_t>(col_dbcnum()), obj);
  return ((word >> 8) & 0xF) == SCOPE_TEMP;
}

// The deletion list of one generation (step 4); the columns a generation's
// own system attributes name at the garbage tuples go to named.
void list_deletions(GID gen, RID rel, CID garbage, CID atts, ColList& list, CID named) {
  const bool sys = rel <= RPU_NSYSRELS;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    // A change set is never a temporary: such an id was freed and handed
    // to this pass, whose iterator over atts may hold it.
    if (const CID ch = rgc_val(rel_info_i(gen, a, WHAT_ATT_REL_CHANGES));
        ch != 0 && !temporary_object(ch) && list.seen.insert(ch).second)
      rcol_delete(ch, garbage);
    const CID col = rgc_val(rel_info_i(gen, a, WHAT_ATT_REL_COLS));
    if (col == 0 || list.seen.count(col) != 0) continue;
    if (sys && is_selection(col)) {
      list.seen.insert(col);
      rcol_delete(col, garbage);
      continue;
    }
    if (sys && rel_stores_cols(a) && rel_sysatt_otype(a) == OT_GLOBAL) {
      // The columns named by the reclaimed tuples go with them.
      const CID cols = rcol_get_temp(RPU_ETYPE_SEL);
      rcol_entities(cols, col, garbage);
      if (!rcol_empty(cols)) rel_mark_cols_garbage(cols, 0, 0);
      rcol_free_temp(cols);
    } else if (sys && rel_stores_cols(a)) {
      // A generation's column may be shared with others, which name the
      // same columns: these go only once nothing names them.
      const CID cols = rcol_get_temp(RPU_ETYPE_SEL);
      rcol_entities(cols, col, garbage);
      rcol_union(named, cols);
      rcol_free_temp(cols);
    }
    list.add(col, garbage);
    list.add(base_of(col), garbage);
  }
}

// The columns of named that nothing names once the garbage entries are
// gone (a delta's base with them), to removal. Locks 7 and 6 held for
// writing keep a column from being named meanwhile, as for the sweep.
void remove_unnamed(CID named) {
  if (rcol_empty(named)) return;
  const CID gone = rcol_get_temp(RPU_ETYPE_SEL);
  {
    RelLockGuard g7(0, 7, 1, "rel_gc_unit_att");
    RelLockGuard g6(0, 6, 1, "rel_gc_unit_att");
    rcol_union(gone, named);
    ITERCTX c{};
    for (CID col = rcol_foreach_init(named, &c); col != 0; col = rcol_foreach_next(&c))
      if (const CID b = base_of(col); b != 0) rcol_ass1(gone, b, 1);
    const CID refs = rcol_get_temp(RPU_ETYPE_SEL);
    rel_rpu_cols(refs, 0, 0, 0);
    rcol_difference(gone, gone, refs);
    rcol_free_temp(refs);
  }
  // A connection's temporaries are nobody's system entries.
  for (CID c : rgcunit_members(gone))
    if (temporary_object(c)) rcol_ass1(gone, c, 0);
  if (!rcol_empty(gone)) rel_mark_cols_garbage(gone, 0, 0);
  rcol_free_temp(gone);
}

// ---- Cols ----

UINT rgcunit_paranoid_level() {
  UINT v = 0;
  if (get_parm("PGC:%u", &v) != 1) v = 0;
  return v;
}

// ---- Reclam and Renumb ----

// The columns that hold rel's tuples, with the place naming each: the
// system attribute's column in a generation and the object's tuple there.
struct TupleCol {
  CID col;
  CID holder;  // the system attribute's column holding col
  TID at;      // the object (rel, an attribute, a dependency) in holder
};

constexpr AID REL_TUPLE_ATTS[] = {REL_REL_TUSCS,     REL_REL_MASKS,     REL_REL_MASKCHS,
                                  REL_REL_STMTMACHS, REL_REL_TRANGARBS, REL_REL_GARBAGES};
constexpr AID ATT_TUPLE_ATTS[] = {ATT_REL_COLS, ATT_REL_CHANGES, ATT_REL_OLD_COLS, ATT_REL_STMTCHS, ATT_REL_TREADS};
constexpr AID MVD_TUPLE_ATTS[] = {MVD_REL_UNAPPLIED, MVD_REL_VIEW_BASIS};

void holders_of(GID gen, AID sysatt, TID at, std::vector<TupleCol>& out) {
  const CID holder = rgc_val(rel_info_i(gen, sysatt, WHAT_ATT_REL_COLS));
  if (holder == 0) return;
  if (const CID col = rgc_val(rcol_ent1(holder, at)); col != 0) out.push_back({col, holder, at});
}

// Every non-garbage generation in which rel exists: the public chain and
// the private generations of the transactions on it.
std::vector<GID> gens_with(RID rel) {
  std::vector<GID> v;
  const CID gens = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select_nongarb_gens(gens);
  for (GID g : rgcunit_members(gens)) {
    const CID mask = rgc_val(rel_info_i(g, REL_REL, WHAT_REL_REL_MASKS));
    if (mask != 0 && rgc_val(rcol_ent1(mask, rel)) != 0) v.push_back(g);
  }
  rcol_free_temp(gens);
  return v;
}

std::vector<TupleCol> tuple_cols(RID rel, const std::vector<GID>& gens) {
  std::vector<TupleCol> out;
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  const CID deps = rcol_get_temp(RPU_ETYPE_SEL);
  for (GID g : gens) {
    for (AID a : REL_TUPLE_ATTS) holders_of(g, a, rel, out);
    rel_atts(atts, g, rel);
    for (AID att : rgcunit_members(atts))
      for (AID a : ATT_TUPLE_ATTS) holders_of(g, a, att, out);
    rel_select_i(deps, g, MVD_REL_BASERELS, 0, 0, rel, 1, RGCUNIT_SEL_IN);
    for (EID d : rgcunit_members(deps))
      for (AID a : MVD_TUPLE_ATTS) holders_of(g, a, d, out);
  }
  rcol_free_temp(deps);
  rcol_free_temp(atts);
  return out;
}

// The new numbers of old's tuples in use: their ordinals among inuse.
CID renumbered_sel(CID old, CID inuse) {
  const CID fresh = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
  const CID kept = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_union(kept, old);
  rcol_intersect(kept, inuse);
  if (!rcol_empty(kept)) rcol_number(fresh, inuse, kept);
  rcol_free_temp(kept);
  return fresh;
}

// Columns of the database's attributes whose values are tuples of rel.
void reference_atts(CID dst, RID rel) {
  rcol_difference(dst, dst, dst);
  rel_select_i(dst, 0, ATT_REL_DRELS, 0, 0, rel, 1, RGCUNIT_SEL_IN);
}

// Reference attributes hold rel's old tuple numbers: each value becomes
// its new number in place, the k-th tuple of kept k (shift 0) or each
// tuple itself less shift. True when the deadline passed.
bool map_references(RID rel, const std::vector<GID>& gens, CID kept, TID shift) {
  const CID refs = rcol_get_temp(RPU_ETYPE_SEL);
  reference_atts(refs, rel);
  bool timed_out = false;
  if (!rcol_empty(refs)) {
    const CID numbering = rcol_get_temp(RPU_ETYPE_VAL20);
    TID k = 0;
    for (TID t : rgcunit_members(kept)) rcol_ass1(numbering, t, shift != 0 ? t - shift : ++k);
    for (AID a : rgcunit_members(refs)) {
      for (GID g : gens) {
        const CID col = rgc_val(rel_info_i(g, a, WHAT_ATT_REL_COLS));
        if (col == 0) continue;
        const CID present = rcol_get_temp(RPU_ETYPE_SEL);
        rcol_exist(present, col, RGCUNIT_EXIST_VALUE);
        for (TID t : rgcunit_members(present))
          if (const TID nt = rgc_val(rcol_ent1(numbering, rcol_ent1(col, t))); nt != 0) rcol_ass1(col, t, nt);
        rcol_free_temp(present);
        if ((timed_out = rel_abort(0, REL_TO_CHECK) != 0)) break;
      }
      if (timed_out) break;
    }
    rcol_free_temp(numbering);
  }
  rcol_free_temp(refs);
  return timed_out;
}

// ---- Dom and Dict ----

CID garbits_col() { return rgc_val(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS)); }
void set_garbit(DID dom) {
  if (const CID g = garbits_col(); g != 0) rcol_ass1(g, dom, 1);
}
void set_garbits(CID doms) {
  if (const CID g = garbits_col(); g != 0) rcol_union(g, doms);
}

// The entities col holds, or its members when it is a selection, into used;
// a delta's base counts too.
void add_used(CID used, CID col) {
  if (col == 0) return;
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  if (is_selection(col))
    rcol_subset(ents, col, 0);
  else
    rcol_entities(ents, col, 0);
  rcol_union(used, ents);
  rcol_free_temp(ents);
  if (const CID b = base_of(col); b != 0) add_used(used, b);
}

// Every entity of dom a live generation still names.
void used_entities(DID dom, CID used) {
  const CID gens = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select_nongarb_gens(gens);
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  const CID deps = rcol_get_temp(RPU_ETYPE_SEL);
  for (GID g : rgcunit_members(gens)) {
    if (const EID d = rgc_val(rel_info_i(g, dom, WHAT_DOM_REL_DEFAULTS)); d != 0) rcol_ass1(used, d, 1);
    // Temporary attributes on the domain hold its entities as well.
    rel_select_i(atts, g, ATT_REL_DOMS, 0, 0, dom, 1, RGCUNIT_SEL_IN);
    for (AID a : rgcunit_members(atts)) {
      if (const EID d = rgc_val(rel_info_i(g, a, WHAT_ATT_REL_DEFAULTS)); d != 0) rcol_ass1(used, d, 1);
      for (ARG what : {WHAT_ATT_REL_COLS, WHAT_ATT_REL_OLD_COLS, WHAT_ATT_REL_VREADEQS})
        add_used(used, rgc_val(rel_info_i(g, a, what)));
    }
    rel_select_i(deps, g, MVD_REL_BASEDOMS, 0, 0, dom, 1, RGCUNIT_SEL_IN);
    for (EID d : rgcunit_members(deps)) add_used(used, rgc_val(rel_info_i(g, d, WHAT_MVD_REL_VIEW_BASIS)));
  }
  rcol_free_temp(deps);
  rcol_free_temp(atts);
  rcol_free_temp(gens);
}

// Whether the unit passes dom by: only marked clean.
bool skip_dom(DID dom, BOOL dict_f) {
  const EID otype = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_OTYPES));
  return (otype & OT_NOGC) != 0 || (((otype & OT_DICT) != 0) != (dict_f != 0));
}

void mark_clean(DID dom) {
  if (const CID col = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_COLS)); col != 0) rcol_dom_markclean(col);
}

}  // namespace

int rel_gc_unit_att(GCB gc) {
  const RID rel = gc->obj;
  const bool sys = rel <= RPU_NSYSRELS;
  if (rel == VER_REL && rgc_full(gc->mode) && rgcunit_count_of(rel_mask_col(GEN_REL)) == 1) {
    const CID named = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_entities(named, rgc_val(rel_info_i(0, REL_REL_VERS, WHAT_ATT_REL_COLS)),
                  rgc_val(rel_info_i(0, REL_REL, WHAT_REL_REL_MASKS)));
    rcol_intersect(rel_mask_col(VER_REL), named);
    rcol_free_temp(named);
  }
  const CID garbage = rcol_get_temp(RPU_ETYPE_SEL);
  const auto done = [garbage](int rc) {
    rcol_free_temp(garbage);
    return rc;
  };
  if (!pass_garbage(gc, rel, garbage)) return done(1);
  if (const int rc = rel_gc_mark_dep_mvswithgarb_ff(rel, garbage, 0); rc < 0) return done(rc);
  if (rel == ATT_REL) rel_set_doms_garbits(ATT_REL, garbage, 0);
  if (!sys) {
    if (const int rc = rel_access(rel, REL_ACC_REL, REL_ACC_EXCL); rc < 0) return done(rc);
  }
  if (rcol_empty(garbage)) return done(2);
  ColList list;
  const CID named = rcol_get_temp(RPU_ETYPE_SEL);
  const auto finish = [&done, named](int rc) {
    rcol_free_temp(named);
    return done(rc);
  };
  {
    RelLockGuard g7(0, 7, 1, "rel_gc_unit_att");
    const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
    // A global relation's columns are the same in every generation.
    const bool first_only = sys && rel_sysrel_otype(rel) == OT_GLOBAL;
    for (GID g : pub_chain(gc->ipg)) {
      atts_of(atts, g, rel);
      if (!sys) rel_set_doms_garbits(ATT_REL, atts, 0);
      list_deletions(g, rel, garbage, atts, list, named);
      if (first_only) break;
    }
    rcol_free_temp(atts);
  }
  const uint64_t rows = rgcunit_count_of(garbage);
  int result = 2;
  if (list.n != 0 && rows != 0) {
    if (rel_abort(0, REL_TO_CHECK)) return finish(RGC_TIMEOUT);
    const BINT rc =
        rcol_multi(list.cols, list.sels, 0, 0, rows, gc->mode, RGCUNIT_MULTI_DELETE, RCOL_MULTI_ABORTABLE);
    if (rc == RGC_TIMEOUT) return finish(RGC_TIMEOUT);
    if (rc < 0) return finish(static_cast<int>(rc));
    result = 3;
  }
  remove_unnamed(named);
  rel_clr_rels_garbage(gc, 0, rel, garbage);
  if (const CID tusc = rgc_val(rel_info_i(0, rel, WHAT_REL_REL_TUSCS)); tusc != 0)
    rcol_difference(tusc, tusc, garbage);
  return finish(result);
}

int rel_gc_cols(GCB gc) {
  // The full sweep runs only with no other connection at work: a shared
  // pass leaves every column but the pending garbage ones alone.
  if (gc->mode != 436) {
    if (rgcunit_paranoid_level() < 3) rcol_can_remove_garb_cols(0);
    return 1;
  }
  rcol_can_remove_garb_cols(0);
  const CID objs = rcol_get_temp(RPU_ETYPE_SEL);
  const CID refs = rcol_get_temp(RPU_ETYPE_SEL);
  const CID gone = rcol_get_temp(RPU_ETYPE_SEL);
  col_objlist(objs);
  int result = 1;
  {
    RelLockGuard g7(0, 7, 1, "rel_gc_cols");
    RelLockGuard g6(0, 6, 1, "rel_gc_cols");
    rel_rpu_cols(refs, 0, 0, 0);
    // A global system attribute is its own column, which no generation
    // names; columns waiting in garb_cols go by that list alone.
    for (AID a = 1; a <= RPU_NSYSATTS; a++)
      if (rel_sysatt_otype(a) == OT_GLOBAL) rcol_ass1(refs, a, 1);
    {
      RelLockGuard g34(34);
      if (rdata.garb_cols != 0) rcol_union(refs, rdata.garb_cols);
    }
    rcol_difference(gone, objs, refs);
    // Temporary objects belong to connections' work in flight; the column
    // layer removes them itself at the next mount or dismount.
    for (CID c : rgcunit_members(gone))
      if (temporary_object(c)) rcol_ass1(gone, c, 0);
    if (!rcol_empty(gone)) {
      rcol_removesel(gone);
      result = 3;
    }
  }
  rcol_free_temp(gone);
  rcol_free_temp(refs);
  rcol_free_temp(objs);
  return result;
}

int rel_gc_unit_renumber(GCB gc) {
  const RID rel = gc->obj;
  const bool renumb = gc->current_level == RGC_RENUMB;
  const EID otype = rgc_val(rel_info_i(0, rel, WHAT_REL_REL_OTYPES));
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  rel_atts(atts, 0, rel);
  const bool no_atts = rcol_empty(atts);
  rcol_free_temp(atts);
  if (no_atts || (otype & OT_MATERIALIZED) != 0) return 1;
  if (const int rc = rel_access_rel_and_deps(rel, REL_ACC_EXCL); rc < 0) return rc;
  const CID tusc = rgc_val(rel_info_i(0, rel, WHAT_REL_REL_TUSCS));
  const CID inuse = rcol_get_temp(RPU_ETYPE_SEL);
  const auto done = [inuse](int rc) {
    rcol_free_temp(inuse);
    return rc;
  };
  rel_tups_inuse(gc, inuse, rel);
  const TID first = tusc != 0 ? rcol_first(tusc) : 0;
  if (rcol_empty(inuse) || tusc == 0 || (!renumb && first < 2)) return done(1);
  {
    const CID hit = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_difference(hit, tusc, inuse);
    const int rc = rel_gc_mark_dep_mvswithgarb_ff(rel, hit, 1);
    rcol_free_temp(hit);
    if (rc < 0) return done(rc);
  }
  std::vector<GID> gens = gens_with(rel);
  std::vector<TupleCol> cols;
  {
    RelLockGuard g7(0, 7, 1, "rel_gc_unit_renumber");
    cols = tuple_cols(rel, gens);
  }
  if (!renumb) {
    ColList list;
    for (const TupleCol& t : cols) {
      list.add(t.col, 0);
      list.add(base_of(t.col), 0);
    }
    // A column holding a tuple below the first in use cannot shift: the
    // relation keeps its numbers.
    for (TID k = 1; k <= list.n; k++) {
      const CID col = rgc_val(rcol_ent1(list.cols, k));
      const CID held = rcol_get_temp(RPU_ETYPE_SEL);
      if (is_selection(col))
        rcol_subset(held, col, 0);
      else
        rcol_exist(held, col, RGCUNIT_EXIST_VALUE);
      const TID low = rcol_first(held);
      rcol_free_temp(held);
      if (low != 0 && low < first) return done(2);
    }
    // The numbers move down by the free ones given up; references follow.
    if (map_references(rel, gens, tusc, first - 1)) return done(RGC_TIMEOUT);
    // Columns already shifted cannot go back: a refusal now is fatal.
    if (list.n != 0)
      if (const BINT rc = rcol_multi(list.cols, list.sels, 0, 0, first - 1, gc->mode, RGCUNIT_MULTI_RECLAIM,
                                     RCOL_MULTI_FIXED);
          rc < 0)
        cor::error("rel_gc_unit_renumber(%lu): reclaim failed %ld\n", static_cast<unsigned long>(rel),
                   static_cast<long>(rc));
    rel_set_doms_garbits(REL_REL, 0, rel);
    return done(3);
  }
  // The new numbering, the new columns and the copies into them.
  const uint64_t n = rgcunit_count_of(inuse);
  std::vector<std::pair<CID, CID>> renamed;  // old, new
  const auto new_of = [&renamed](CID old) -> CID {
    for (const auto& p : renamed)
      if (p.first == old) return p.second;
    return 0;
  };
  ColList copies;
  const CID ssels = rcol_get_temp(RPU_ETYPE_VAL20), srcs = rcol_get_temp(RPU_ETYPE_VAL20);
  const CID garbages = rgc_val(rcol_ent1(REL_REL_GARBAGES, rel));
  for (const TupleCol& t : cols) {
    if (new_of(t.col) != 0 || t.col == garbages) continue;
    CID fresh;
    if (t.holder == rgc_val(rel_info_i(0, REL_REL_TUSCS, WHAT_ATT_REL_COLS)) && t.at == rel) {
      fresh = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
      rcol_mask(fresh, 1, n);
    } else if (is_selection(t.col)) {
      fresh = renumbered_sel(t.col, inuse);
    } else {
      // Values seen through a delta land in one full column.
      fresh = rcol_create(RPU_SCOPE_SYS, static_cast<ARG>(rcol_info(t.col, 50)));
      const CID present = rcol_get_temp(RPU_ETYPE_SEL);
      rcol_exist(present, t.col, RGCUNIT_EXIST_VALUE);
      rcol_intersect(present, inuse);
      if (!rcol_empty(present)) {
        const CID dsel = renumbered_sel(present, inuse);
        copies.add(fresh, dsel);
        rcol_ass1(srcs, copies.n, t.col);
        rcol_ass1(ssels, copies.n, present);
      } else {
        rcol_free_temp(present);
      }
    }
    renamed.emplace_back(t.col, fresh);
  }
  const auto drop_new = [&]() {
    const CID fresh = rcol_get_temp(RPU_ETYPE_SEL);
    for (const auto& p : renamed) rcol_ass1(fresh, p.second, 1);
    rcol_removesel(fresh);
    rcol_free_temp(fresh);
  };
  const auto free_copies = [&]() {
    for (TID k = 1; k <= copies.n; k++) {
      rcol_remove_col(rgc_val(rcol_ent1(copies.sels, k)), 1);
      rcol_free_temp(rgc_val(rcol_ent1(ssels, k)));
    }
    rcol_free_temp(ssels);
    rcol_free_temp(srcs);
  };
  if (copies.n != 0) {
    const BINT rc =
        rcol_multi(copies.cols, copies.sels, srcs, ssels, n, gc->mode, RGCUNIT_MULTI_ASSIGN, RCOL_MULTI_ABORTABLE);
    if (rc < 0) {
      free_copies();
      drop_new();
      return done(rc == RGC_TIMEOUT ? RGC_TIMEOUT : static_cast<int>(rc));
    }
  }
  if (map_references(rel, gens, inuse, 0)) {
    free_copies();
    drop_new();
    return done(RGC_TIMEOUT);
  }
  // Swap: every holder names the new column; the old ones go.
  const CID old = rcol_get_temp(RPU_ETYPE_SEL);
  {
    RelLockGuard g7(0, 7, 1, "rel_gc_unit_renumber");
    RelLockGuard g6(0, 6, 1, "rel_gc_unit_renumber");
    for (const TupleCol& t : cols) {
      if (t.col == garbages) {
        rcol_ass1(t.holder, t.at, 0);
      } else {
        rcol_ass1(t.holder, t.at, new_of(t.col));
      }
      rcol_ass1(old, t.col, 1);
      if (const CID b = base_of(t.col); b != 0) rcol_ass1(old, b, 1);
    }
  }
  rel_env_update(rel_get_env()->gen, 1);
  free_copies();
  rel_mark_cols_garbage(old, 0, 0);
  rcol_free_temp(old);
  if (const CID g = rgc_val(rcol_ent1(REL_REL_GARBAGES, rel)); g != 0 && !rcol_empty(g))
    cor::error("have renumbered and garbage not empty!\n");
  rel_set_doms_garbits(REL_REL, 0, rel);
  return done(4);
}

int rel_gc_prep_dom(DID dom, CID sel, BOOL dict_f) {
  if (const int rc = rel_access_vec(0, dom, REL_ACC_DOM, REL_ACC_EXCL); rc < 0) return rc;
  if (const CID g = garbits_col(); g != 0) rcol_ass1(g, dom, 0);
  const CID col = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
  rcol_difference(sel, sel, sel);
  if (col == 0) return 0;
  rcol_dom_markclean(col);
  const CID used = rcol_get_temp(RPU_ETYPE_SEL);
  if (!dict_f) {
    RelLockGuard g7(0, 7, 1, "rel_gc_prep_dom");
    used_entities(dom, used);
  } else {
    const CID txts = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select_i(txts, 0, DOM_REL_AUX, 0, 0, dom, 1, RGCUNIT_SEL_IN);
    if (const int rc = rel_access_vec(txts, 0, REL_ACC_DOM, REL_ACC_EXCL); rc < 0) {
      rcol_free_temp(txts);
      rcol_free_temp(used);
      return rc;
    }
    dom_exist_syn(used, col);
    const CID words = rcol_get_temp(RPU_ETYPE_SEL);
    for (DID t : rgcunit_members(txts)) {
      if (const CID tc = rgc_val(rel_info_i(0, t, WHAT_DOM_REL_COLS)); tc != 0 && dom_exist_txt(words, tc) >= 0)
        rcol_union(used, words);
    }
    rcol_free_temp(words);
    rcol_free_temp(txts);
  }
  dom_exist(sel, col);
  rcol_difference(sel, sel, used);
  rcol_free_temp(used);
  return 0;
}

int rel_gc_unit_dom(GCB gc, BOOL dict_f) {
  if (!rgc_batch(gc->mode)) {
    const DID dom = gc->obj;
    if (skip_dom(dom, dict_f)) {
      mark_clean(dom);
      return 2;
    }
    const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
    const int rc = rel_gc_prep_dom(dom, sel, dict_f);
    if (rc < 0) {
      set_garbit(dom);
      rcol_free_temp(sel);
      return rc;
    }
    int result = 2;
    if (!rcol_empty(sel)) {
      const CID col = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
      dom_subset(col, col, sel);
      if (!dict_f)
        if (const DID dict = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_AUX)); dict != 0) set_garbit(dict);
      result = 3;
    }
    rcol_free_temp(sel);
    return result;
  }
  const CID cands = rcol_get_temp(RPU_ETYPE_SEL);
  rel_gc_candidate_objs(gc, cands, dict_f ? RGC_DICT : RGC_DOM);
  const CID collected = rcol_get_temp(RPU_ETYPE_SEL);
  std::vector<std::pair<CID, CID>> batch;  // domain column, entities
  uint64_t rows = 0;
  int result = 0;
  for (DID dom : rgcunit_members(cands)) {
    if (skip_dom(dom, dict_f)) {
      mark_clean(dom);
      continue;
    }
    const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
    const int rc = rel_gc_prep_dom(dom, sel, dict_f);
    if (rc < 0) {
      set_garbit(dom);
      rcol_free_temp(sel);
      if (rc == RPU_E_LOCKED && !batch.empty()) continue;
      result = rc;
      break;
    }
    if (rcol_empty(sel)) {
      rcol_free_temp(sel);
      continue;
    }
    rcol_ass1(collected, dom, 1);
    batch.emplace_back(rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_COLS)), sel);
    rows = std::max(rows, rgcunit_count_of(sel));
    if (!dict_f)
      if (const DID dict = rgc_val(rel_info_i(0, dom, WHAT_DOM_REL_AUX)); dict != 0) set_garbit(dict);
  }
  if (result < 0) {
    set_garbits(collected);
  } else if (!batch.empty()) {
    // Domains lose their entities one by one: the many-column deletion
    // knows columns only.
    for (const auto& [col, sel] : batch) {
      if (rel_abort(0, REL_TO_CHECK)) {
        result = RGC_TIMEOUT;
        break;
      }
      dom_subset(col, col, sel);
    }
    if (result == RGC_TIMEOUT)
      set_garbits(collected);
    else
      result = 3;
  } else {
    result = 2;
  }
  for (const auto& p : batch) rcol_free_temp(p.second);
  rcol_free_temp(collected);
  rcol_free_temp(cands);
  return result;
}
