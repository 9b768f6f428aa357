// Garbage marks: the garbage tuples of relations, the garbage bits of
// domains, the removal of garbage columns, and the columns the layer refers
// to (what the column sweep must keep).
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

// Keeps the record of which tuples, domains and columns are garbage, and works out what is still
// in use. A public generation's garbage goes to REL_REL_GARBAGES and a private one's to
// REL_REL_TRANGARBS; rel_set_global_garbage moves the latter's entries of generation 0 into the
// former, and rel_clr_rels_garbage takes tuples out again. rel_rpu_cols and rel_tups_inuse answer
// the opposite question by uniting what the generations still refer to. Temporary selections are
// freed by the function that took them.
constexpr ARG RGARB_EXIST_VALUE = 50;
constexpr ARG RGARB_MULTI_REMOVE_PERM = 116;

bool rgarb_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
// Folds unset values and statuses into 0, so callers need a single test; a failed read therefore
// looks the same as a missing entry.
EID rgarb_val_or0(EID v) { return rgarb_is_value(v) ? v : 0; }

// Flags that cannot be read count as not public.
bool is_public(GID gen) { return (rgarb_val_or0(rel_info_i(gen, gen, WHAT_GEN_REL_OTYPES)) & OT_PUBLIC) != 0; }

ARG garbage_what(AID att) { return att == REL_REL_GARBAGES ? WHAT_REL_REL_GARBAGES : WHAT_REL_REL_TRANGARBS; }

// rel's garbage selection in attribute att (23 or 24) of gen, 0 when none.
CID garbage_of(GID gen, RID rel, AID att) { return rgarb_val_or0(rel_info_i(gen, rel, garbage_what(att))); }

// The same, made empty and recorded when missing; the garbage attributes
// are written without the system-column lock.
CID garbage_made(GID gen, RID rel, AID att) { return rel_create_if_null(gen, rel, att); }

// The entities of col, united into dst; with basef also each one's base
// column (a delta column's base). A column left out would be swept as
// unreferenced, so a failure to read them is fatal.
void add_cols_of(CID dst, CID col, bool basef) {
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  if (const int rc = col_entities(ents, col, 0); rc < 0) cor::error("rel_rpu_cols(%lu): entities %d\n", col, rc);
  rcol_union(dst, ents);
  if (basef) {
    ITERCTX c{};
    // The scan runs over ents while the bases go into dst, so a base added here is not itself
    // searched for a further base.
    for (TID t = rcol_foreach_init(ents, &c); t != 0; t = rcol_foreach_next(&c))
      if (const EID base = rgarb_val_or0(rcol_info(t, 46)); base != 0) rcol_ass1(dst, base, 1);
  }
  rcol_free_temp(ents);
}

// The attributes whose columns may be deltas, for which rel_rpu_cols must keep the base column as
// well.
bool has_base_cols(AID att) { return att == ATT_REL_COLS || att == ATT_REL_OLD_COLS || att == MVD_REL_VIEW_BASIS; }

}  // namespace

// A nonzero tup wins over sel. With both 0 it returns before garbage_made, so no empty selection
// is created for nothing.
void rel_set_rels_garbage(GID gen, RID rel, CID sel, TID tup) {
  if (tup == 0 && sel == 0) return;
  const CID g = garbage_made(gen, rel, is_public(gen) ? REL_REL_GARBAGES : REL_REL_TRANGARBS);
  if (tup != 0)
    rcol_ass1(g, tup, 1);
  else
    rcol_union(g, sel);
}

void rel_set_global_garbage(CID garb_cols) {
  const CID trans = rgarb_val_or0(rel_info_i(0, REL_REL_TRANGARBS, WHAT_ATT_REL_COLS));
  if (trans == 0) return;
  const CID rels = rcol_get_temp(RPU_ETYPE_SEL);
  // The relations are gathered first because the loop clears entries of trans while it runs.
  rcol_exist(rels, trans, RGARB_EXIST_VALUE);
  ITERCTX c{};
  for (RID r = rcol_foreach_init(rels, &c); r != 0; r = rcol_foreach_next(&c)) {
    const CID s = rgarb_val_or0(rcol_ent1(trans, r));
    if (s == 0) continue;
    // The tuples are copied before their old selection is given up, and the entry is cleared
    // before the column goes, so trans does not point to a removed column. If relation 300 holds
    // selection column 812, 812's tuples join 300's global garbage, the entry for 300 becomes 0,
    // and then 812 is listed or removed.
    rcol_union(garbage_made(0, r, REL_REL_GARBAGES), s);
    rcol_ass1(trans, r, 0);
    // Without a list nothing would ever remove the old selection.
    if (garb_cols != 0)
      rcol_ass1(garb_cols, s, 1);
    else
      rcol_remove_col(s, 1);
  }
  rcol_free_temp(rels);
}

// With a control block it works on the global garbage of generation 0, without one on the private
// garbage of gen. A sel of 0 clears everything; passing the garbage selection itself is an error,
// as is a public generation or generation 0 without a control block.
void rel_clr_rels_garbage(GCB gc, GID gen, RID rel, CID sel) {
  const GID g = gc != nullptr ? 0 : gen;
  if (rgarb_val_or0(rel_info_i(g, rel, WHAT_REL_REL_OTYPES)) & OT_MATERIALIZED)
    cor::error("rel_clr_rels_garbage(): mv with garbage\n");
  const AID att = gc != nullptr ? REL_REL_GARBAGES : REL_REL_TRANGARBS;
  const CID garb = garbage_of(g, rel, att);
  if (sel != 0 && sel == garb) cor::error("rel_clr_rels_garbage(%lu): garbage passed in as arg\n", rel);
  if (gc == nullptr && gen == 0) cor::error("rel_clr_rels_garbage(): should be gc or private gen\n");
  if (gc == nullptr && is_public(gen)) cor::error("rel_clr_rels_garbage(): gen %lu not private\n", gen);
  if (garb == 0) return;
  // Subtracting a selection from itself empties it, the way selections are cleared throughout.
  rcol_difference(garb, garb, sel != 0 ? sel : garb);
  // The light passes leave emptied selections in place for the next commit.
  if (gc == nullptr || gc->mode == 433 || gc->mode == 434 || !rcol_empty(garb)) return;
  // The reference is cleared before the column is removed, so no entry is left naming a column
  // that is gone.
  rcol_ass1(rgarb_val_or0(rel_info_i(0, att, WHAT_ATT_REL_COLS)), rel, 0);
  rcol_remove_col(garb, 1);
}

// Sets the bits from which rel_gc_candidate_objs picks the domains to collect. What objs and obj
// mean depends on sysrel: attributes for ATT_REL, one relation in obj for REL_REL, and domains
// otherwise. For REL_REL and 300 it selects the attributes of relation 300, then the domains of
// those attributes.
void rel_set_doms_garbits(RID sysrel, CID objs, EID obj) {
  const CID doms = rcol_get_temp(RPU_ETYPE_SEL);
  const CID domcol = rgarb_val_or0(rel_info_i(0, ATT_REL_DOMS, WHAT_ATT_REL_COLS));
  if (sysrel == ATT_REL && objs != 0) {
    rcol_entities(doms, domcol, objs);
  } else if (sysrel == ATT_REL) {
    if (const DID d = rgarb_val_or0(rel_info_i(0, obj, WHAT_ATT_REL_DOMS)); d != 0) rcol_ass1(doms, d, 1);
  } else if (sysrel == REL_REL) {
    const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select1(atts, ATT_REL_RELS, 0, obj);
    rcol_entities(doms, domcol, atts);
    rcol_free_temp(atts);
  } else if (objs != 0) {
    rcol_union(doms, objs);
  } else if (obj != 0) {
    rcol_ass1(doms, obj, 1);
  }
  if (!rcol_empty(doms)) rcol_union(rgarb_val_or0(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS)), doms);
  rcol_free_temp(doms);
}

// A single garb_col is removed at once and garb_cols is then ignored. Otherwise the whole list
// goes in one call, along with the connection's collection mode, or 0 when there is no connection
// environment.
void rel_mark_cols_garbage(CID garb_cols, CID garb_col, BOOL collockf) {
  (void)collockf;
  if (garb_col != 0) {
    rcol_remove_col(garb_col, 1);
    return;
  }
  if (garb_cols == 0) return;
  RPU_ENV* e = rel_get_env();
  rcol_multi(garb_cols, 0, 0, 0, 0, e != nullptr ? static_cast<ARG>(e->conn_gcing_mode) : 0, RGARB_MULTI_REMOVE_PERM,
             RCOL_MULTI_FIXED);
}

// Works in two ways. Given rpu_cols, it empties that selection, fills it with every column found
// and returns 0. With rpu_cols 0 it looks for find_col and returns the last generation scanned
// that refers to it, 0 when only the layer's own columns include it, and RPU_UNSET when nothing
// does. If generations 5 and 9 are scanned in that order and both refer to it, the answer is 9.
GID rel_rpu_cols(CID rpu_cols, CID find_col, BOOL bgf, BOOL quick_and_dirty_f) {
  const bool findf = rpu_cols == 0;
  const CID own = findf ? rcol_get_temp(RPU_ETYPE_SEL) : rpu_cols;
  rcol_difference(own, own, own);
  {
    RelLockGuard g(34);
    for (CID c : {rdata.lockcol_rels_access, rdata.lockcol_doms_access, rdata.conns_locking_cols, rdata.garb_cols})
      if (c != 0) rcol_ass1(own, c, 1);
    // This column is itself a selection of columns, so its members are kept as well as the column.
    if (rdata.conns_locking_cols != 0) rcol_union(own, rdata.conns_locking_cols);
  }
  const bool is_own = findf && rgarb_val_or0(rcol_ent1(own, find_col)) != 0;
  const CID refs = findf ? rcol_get_temp(RPU_ETYPE_SEL) : rpu_cols;
  const CID gens = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select_nongarb_gens(gens);
  GID last = 0;
  ITERCTX c{};
  for (GID g = rcol_foreach_init(gens, &c); g != 0; g = rcol_foreach_next(&c)) {
    // With bgf, a generation that is neither public nor succeeded by another is passed over. Only
    // the call without bgf reads these, and rel_collist holds lock 6 for it.
    if (bgf && (rgarb_val_or0(rcol_ent1(GEN_REL_OTYPES, g)) & OT_PUBLIC) == 0 && rgarb_val_or0(rcol_ent1(GEN_REL_SUCCS, g)) == 0)
      continue;
    for (AID a = 1; a <= RPU_NSYSATTS; a++) {
      if (!rel_stores_cols(a)) continue;
      if (const CID col = rgarb_val_or0(rel_info_i(g, a, WHAT_ATT_REL_COLS)); col != 0)
        add_cols_of(refs, col, has_base_cols(a) && !quick_and_dirty_f);
    }
    // The per-generation reset belongs to the search alone: when collecting, refs is the caller's
    // selection and emptying it would lose all earlier generations.
    if (findf) {
      if (rgarb_val_or0(rcol_ent1(refs, find_col)) != 0) last = g;
      rcol_difference(refs, refs, refs);
    }
  }
  rcol_free_temp(gens);
  if (!findf) return 0;
  rcol_free_temp(refs);
  rcol_free_temp(own);
  return last != 0 ? last : is_own ? 0 : RPU_UNSET;
}

// Lock 7 is taken before lock 6 and released after it, the same order as in
// rel_gc_mark_dep_mvswithgarb_ff; a reversed order in one of them could deadlock.
void rel_collist(CID rpu_cols, BOOL bgf, BOOL quick_and_dirty_f) {
  rel_lock(0, 7, 1, "rel_collist");
  if (!bgf) rel_lock(0, 6, 1, "rel_collist");
  rel_rpu_cols(rpu_cols, 0, bgf, quick_and_dirty_f);
  if (!bgf) rel_unlock(0, 6, "rel_collist");
  rel_unlock(0, 7, "rel_collist");
}

// Fills inuse with the tuple numbers of rel that are still occupied, and returns 0 when no
// generation examined contains rel. In modes 433 and 434 a relation above the reserved range is
// judged by one generation, found by following successors from the pass's own; otherwise all
// non-garbage generations are united.
BOOL rel_tups_inuse(GCB gc, CID inuse, RID rel) {
  rcol_difference(inuse, inuse, inuse);
  if (gc != nullptr && (gc->mode == 433 || gc->mode == 434) && rel > RPU_RESERVED_RELS) {
    GID g = gc->ipg != 0 ? gc->ipg : rel_get_IPG();
    for (; g != 0; g = rgarb_val_or0(rcol_ent1(GEN_REL_SUCCS, g))) {
      const CID mask = rgarb_val_or0(rel_info_i(g, REL_REL, WHAT_REL_REL_MASKS));
      if (mask != 0 && rgarb_val_or0(rcol_ent1(mask, rel)) != 0) break;
    }
    if (g == 0) return 0;
    const CID tusc = rgarb_val_or0(rel_info_i(g, rel, WHAT_REL_REL_TUSCS));
    const CID garb = rgarb_val_or0(rcol_ent1(REL_REL_GARBAGES, rel));
    // With tuples 1 to 5 and garbage 2 and 3 the result is 1, 4 and 5. Without garbage the still
    // empty inuse serves as the set to subtract, and the union on the next line makes the result
    // the full selection.
    if (tusc != 0) rcol_difference(inuse, tusc, garb != 0 ? garb : inuse);
    if (tusc != 0 && garb == 0) rcol_union(inuse, tusc);
    return 1;
  }
  BOOL present = 0;
  {
    RelLockGuard g37(37, 0, 0, "rel_tups_inuse");
    const CID gens = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select_nongarb_gens(gens);
    ITERCTX c{};
    for (GID g = rcol_foreach_init(gens, &c); g != 0; g = rcol_foreach_next(&c)) {
      const CID rmask = rgarb_val_or0(rel_info_i(g, REL_REL, WHAT_REL_REL_MASKS));
      if (rmask == 0 || rgarb_val_or0(rcol_ent1(rmask, rel)) == 0) continue;
      present = 1;
      // A tuple that is garbage only to a transaction still occupies its number, so it counts
      // beside the live ones.
      for (ARG what : {WHAT_REL_REL_TRANGARBS, WHAT_REL_REL_MASKS})
        if (const CID s = rgarb_val_or0(rel_info_i(g, rel, what)); s != 0) rcol_union(inuse, s);
    }
    rcol_free_temp(gens);
  }
  // The numbers reserved after the system objects are never free.
  if (rel == REL_REL || rel == ATT_REL) {
    const CID reserved = rcol_get_temp(RPU_ETYPE_SEL);
    if (rel == REL_REL)
      rcol_mask(reserved, RPU_NSYSRELS + 1, RPU_RESERVED_RELS);
    else
      rcol_mask(reserved, RPU_NSYSATTS + 1, RPU_RESERVED_ATTS);
    rcol_union(inuse, reserved);
    rcol_free_temp(reserved);
  }
  return present;
}

// Finds dependent views whose unapplied tuples of rel are among the garbage and hands them to
// rel_mark_mvs_forcefull, generation by generation. Returns 0 when nothing depends on rel and a
// negative code when access or version locks are refused. A nonzero accessf leaves both taking and
// releasing access to the caller.
int rel_gc_mark_dep_mvswithgarb_ff(RID rel, CID garbage, BOOL accessf) {
  if (rel <= RPU_NSYSRELS) return 0;
  const CID vmask = rel_mask_col(VER_REL);
  if (rcol_empty(vmask)) return 0;
  const CID deps = rcol_get_temp(RPU_ETYPE_SEL);
  const auto done = [deps](int rc) {
    rcol_free_temp(deps);
    return rc;
  };
  rel_select1(deps, MVD_REL_BASERELS, 0, rel);
  if (rcol_empty(deps)) return done(0);
  if (!accessf) {
    if (const int rc = rel_access_rel_and_deps(rel, REL_ACC_EXCL); rc < 0) {
      // The release is called after a failure too, since relations may have been acquired before
      // the one that was refused.
      rel_access_rel_and_deps(rel, REL_ACC_RELEASE);
      return done(rc);
    }
  }
  // The versions of the dependent views that are outdated get locked.
  const CID mvs = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_entities(mvs, rgarb_val_or0(rel_info_i(0, MVD_REL_DEPRELS, WHAT_ATT_REL_COLS)), deps);
  const CID vers = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_entities(vers, rgarb_val_or0(rel_info_i(0, REL_REL_VERS, WHAT_ATT_REL_COLS)), mvs);
  const CID outdated = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_difference(outdated, outdated, outdated);
  ITERCTX c{};
  for (EID v = rcol_foreach_init(vers, &c); v != 0; v = rcol_foreach_next(&c))
    if (rgarb_val_or0(rcol_ent1(VER_REL_OUTDATEBITS, v)) != 0) rcol_ass1(outdated, v, 1);
  int rc = 0;
  const bool lock = !rcol_empty(outdated);
  if (lock) rc = rel_lock_vers_for_conn(outdated, 0, 546, 0);
  // A refused version lock skips the marking, yet still falls through to the frees and the access
  // release below.
  if (rc >= 0) {
    RelLockGuard g7(0, 7, 1, "rel_gc_mark_dep_mvswithgarb_ff");
    const CID gens = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select_nongarb_gens(gens);
    const CID hit = rcol_get_temp(RPU_ETYPE_SEL);
    for (GID g = rcol_foreach_init(gens, &c); g != 0; g = rcol_foreach_next(&c)) {
      const CID rmask = rgarb_val_or0(rel_info_i(g, REL_REL, WHAT_REL_REL_MASKS));
      if (rmask == 0 || rgarb_val_or0(rcol_ent1(rmask, rel)) == 0) continue;
      RelLockGuard g6(0, 6, 1, "rel_gc_mark_dep_mvswithgarb_ff");
      rcol_difference(hit, hit, hit);
      ITERCTX d{};
      for (EID dep = rcol_foreach_init(deps, &d); dep != 0; dep = rcol_foreach_next(&d)) {
        const CID pending = rgarb_val_or0(rel_info_i(g, dep, WHAT_MVD_REL_UNAPPLIED));
        if (pending == 0) continue;
        const CID common = rcol_get_temp(RPU_ETYPE_SEL);
        // The intersection overwrites its first operand, so it works on a copy and the
        // generation's own pending selection stays whole. Pending 4, 7 and 9 against garbage 7 and
        // 20 leave 7, and the view is marked.
        rcol_union(common, pending);
        rcol_intersect(common, garbage);
        if (!rcol_empty(common)) rcol_ass1(hit, rgarb_val_or0(rel_info_i(g, dep, WHAT_MVD_REL_DEPRELS)), 1);
        rcol_free_temp(common);
      }
      if (!rcol_empty(hit)) rel_mark_mvs_forcefull(g, hit, 0, 1);
    }
    rcol_free_temp(hit);
    rcol_free_temp(gens);
    if (lock) rel_unlock_vers_for_conn(outdated, 0);
  }
  rcol_free_temp(outdated);
  rcol_free_temp(vers);
  rcol_free_temp(mvs);
  if (!accessf) rel_access_rel_and_deps(rel, REL_ACC_RELEASE);
  return done(rc);
}
