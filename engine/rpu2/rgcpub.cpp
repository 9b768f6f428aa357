// The collector's generation levels: merging public generations nobody
// needs (Pub) and folding delta columns into their bases (Merge).
#include <algorithm>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG MODE_LIGHT = 433, MODE_LIGHT_ALL = 434, MODE_FULL = 435, MODE_EXPLICIT = 436;
constexpr ARG DEL_PUB = 152;
// Bounds how many generations one run may collect; mode 436 is exempt and takes a run of any
// length.
constexpr size_t PUB_MAX_PER_UNIT = 30;
constexpr int RGCPUB_ABORTED = -803;

bool rgcpub_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
// Unset values and status codes both become 0, so the rest of the code tests for 0 alone.
EID rgcpub_val_or0(EID v) { return rgcpub_is_value(v) ? v : 0; }
// A zero column also reads as 0, so lookups can be chained without first testing that a generation
// has the column.
EID ent(CID c, TID t) { return c == 0 ? 0 : rgcpub_val_or0(rcol_ent1(c, t)); }

bool light(ARG mode) { return mode == MODE_LIGHT || mode == MODE_LIGHT_ALL; }

using Sel = RelTempSel;

CID rgcpub_col_in(GID gen, AID a) { return rgcpub_val_or0(rel_info_i(gen, a, WHAT_ATT_REL_COLS)); }
CID rgcpub_mask_in(GID gen, RID r) { return rgcpub_val_or0(rel_info_i(gen, r, WHAT_REL_REL_MASKS)); }

bool rgcpub_is_public(GID g) { return g != 0 && (ent(GEN_REL_OTYPES, g) & OT_PUBLIC) != 0; }
// A generation the collector keeps: saved, or the parent of a transaction.
bool kept(GID g) { return (ent(GEN_REL_OTYPES, g) & OT_SAVED) != 0 || ent(GEN_REL_CHILDS, g) != 0; }

// The attributes whose columns differ between the saved point and the
// oldest generation merged, unless an older kept generation still has them:
// level Merge visits them.
void mark_merged(ARG mode, GID sp, GID oldest_merged, GID kept_gen) {
  const CID scols = rgcpub_col_in(sp, ATT_REL_COLS), ocols = rgcpub_col_in(oldest_merged, ATT_REL_COLS);
  const CID sotypes = rgcpub_col_in(sp, ATT_REL_OTYPES);
  Sel atts;
  // Start from the attributes present at the saved point and take away those the older generation
  // also has. With no older generation, only numbers 1 to 66 are taken away.
  if (const CID m = rgcpub_mask_in(sp, ATT_REL); m != 0) rcol_union(atts, m);
  if (kept_gen != 0) {
    if (const CID m = rgcpub_mask_in(kept_gen, ATT_REL); m != 0) rcol_difference(atts, atts, m);
  } else {
    Sel low;
    rcol_mask(low, 1, 66);
    rcol_difference(atts, atts, low);
  }
  const bool newest = ent(GEN_REL_SUCCS, sp) == 0;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    if (a <= RPU_NSYSATTS && rel_att_init_in_pri(a)) continue;
    // Equal column ids mean the merged generations left this attribute's column alone. An
    // attribute absent from the oldest one reads as 0 there and so counts as different.
    if (ent(scols, a) == ent(ocols, a)) continue;
    // Attributes flagged as materialized are marked only by the full modes, at a saved point
    // without successor, and when their relation is not outdated.
    if ((ent(sotypes, a) & OT_MATERIALIZED) != 0) {
      if (light(mode) || !newest) continue;
      const RID rel = rgcpub_val_or0(rel_info_i(sp, a, WHAT_ATT_REL_RELS));
      if (rgcpub_val_or0(rel_info_i(sp, rel, WHAT_REL_OUTDATED)) != 0) continue;
    }
    rcol_ass1(ATT_REL_MERGEDBITS, a, 1);
  }
}

}  // namespace

// Walks from newer to older generations, deleting each run of unneeded ones between two that stay.
// Returns 3 if anything was merged, 1 if not, or the abort code; gc->obj carries the saved point
// from one unit to the next.
int rel_gc_unit_pub(GCB gc) {
  GID sp = rgcpub_is_public(gc->obj) ? gc->obj : rel_get_CPG();
  int result = 1;
  bool stop = false, chain_start = false, walk_at_ipg = false;
  while (!stop && ent(GEN_REL_PREDS, sp) != 0) {
    // Each 132 call is matched by a 138 call on both branches below, ahead of the abort test, so
    // the early return leaves none unmatched.
    rel_bggc_access(0, 132, "rel_gc_unit_pub");
    std::vector<GID> run;
    GID g = ent(GEN_REL_PREDS, sp);
    // The run is gathered newest first, so run.back() is the oldest. With sp 9, predecessors 8, 7
    // and 6, and 6 saved, run is {8, 7} and keep becomes 6.
    for (; g != 0 && !kept(g); g = ent(GEN_REL_PREDS, g)) {
      run.push_back(g);
      if (g == gc->ipg) walk_at_ipg = true;
      if (gc->mode != MODE_EXPLICIT && run.size() == PUB_MAX_PER_UNIT) {
        // The rest waits for the next unit, from the same saved point.
        stop = true;
        g = ent(GEN_REL_PREDS, g);
        break;
      }
    }
    // After the size limit was hit, keep is merely the next older generation and need not satisfy
    // kept(). That is why kept(keep) is tested again before sp moves on.
    const GID keep = g;
    if (keep != 0 && keep == gc->ipg) walk_at_ipg = true;
    // The loop condition guarantees a predecessor, so an empty run means that predecessor is kept
    // and sp never becomes 0 here.
    if (run.empty()) {
      rel_bggc_access(0, 138, "rel_gc_unit_pub");
      sp = keep;
    } else {
      if (keep == 0) chain_start = true;
      // Must precede the deletion, because it compares sp's columns with those of run.back(), one
      // of the generations about to go.
      mark_merged(gc->mode, sp, run.back(), keep);
      rel_delete_gens_and_maintain_meta_data(0, sp, run.back(), keep, DEL_PUB);
      rel_bggc_access(0, 138, "rel_gc_unit_pub");
      result = 3;
      if (keep != 0 && kept(keep)) sp = keep;
    }
    if (rel_abort(0, REL_TO_CHECK)) {
      gc->obj = sp;
      // With keep 0 the run reached the start of the chain, so the oldest generation remembered in
      // gc->ipg was among those merged and has to be fetched again.
      if (keep == 0) gc->ipg = rel_get_IPG();
      return RGCPUB_ABORTED;
    }
  }
  if (ent(GEN_REL_PREDS, sp) == 0) {
    chain_start = true;
    gc->ipg = rel_get_IPG();
  }
  gc->obj = sp;
  // Modes 434 and 436 finish the level in one call. Modes 433 and 435 need further units until the
  // chain's start is reached, though for 433 meeting gc->ipg on the way is enough.
  const ARG m = gc->mode;
  if (m == MODE_LIGHT_ALL || m == MODE_EXPLICIT || ((m == MODE_LIGHT || m == MODE_FULL) && chain_start) ||
      (light(m) && walk_at_ipg))
    gc->level_finished_f = 1;
  return result;
}

namespace {

constexpr ARG RGCPUB_EXIST_OWN = 52, RGCPUB_SETOP_SYMDIFF = 84;
constexpr ARG RGCPUB_MULTI_MERGE = 119;

// A column of temporaries by object, freed with them.
class SetsByObj {
 public:
  SetsByObj() : c_(rcol_get_temp(RPU_ETYPE_VAL20)) {}
  ~SetsByObj() {
    // Frees every set found in the column, including those that rel_gc_cleanup_deltas_gen stored
    // there through the plain column id.
    Sel objs;
    rcol_exist(objs, c_, 50);
    ITERCTX c{};
    for (TID t = rcol_foreach_init(objs, &c); t != 0; t = rcol_foreach_next(&c))
      if (const CID s = ent(c_, t); s != 0) rcol_free_temp(s);
    rcol_free_temp(c_);
  }
  // Copying is ruled out because two owners would free the same temporaries twice.
  SetsByObj(const SetsByObj&) = delete;
  SetsByObj& operator=(const SetsByObj&) = delete;
  operator CID() const { return c_; }
  // The set of obj, made empty when it has none.
  CID of(EID obj) {
    if (const CID s = ent(c_, obj); s != 0) return s;
    const CID s = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_ass1(c_, obj, s);
    return s;
  }
  // A copy of every set of from.
  void copy_from(CID from) {
    // Sets are united into sets of this object's own, not shared by id, so later additions for one
    // transaction do not reach the source.
    Sel objs;
    rcol_exist(objs, from, 50);
    ITERCTX c{};
    for (TID t = rcol_foreach_init(objs, &c); t != 0; t = rcol_foreach_next(&c))
      if (const CID s = ent(from, t); s != 0) rcol_union(of(t), s);
  }

 private:
  CID c_;
};

// The tuples a delta holds values of itself.
void own_tuples(CID dst, CID delta) { rcol_exist(dst, delta, RGCPUB_EXIST_OWN); }

// Removes only the values the delta holds itself; the column stays, since generations may still
// name it.
void empty_delta(CID delta) {
  Sel own;
  own_tuples(own, delta);
  if (!rcol_empty(own)) rcol_delete(delta, own);
}

// A transaction's first private generation.
GID tran_first(XID tran) {
  // Starts at the transaction's current generation and follows predecessors until there is none.
  GID g = ent(TRAN_REL_CURRENTS, tran);
  if (g == 0) cor::error("tran_first(): no match \n");
  while (const GID p = ent(GEN_REL_PREDS, g)) g = p;
  return g;
}

// Step 2: the candidates' deltas, in the generation that first has them,
// merged into their bases. 3 merged, 2 nothing to merge, 0 interrupted.
int merge_deltas(GCB gc, CID cands) {
  // Works in two phases: the walk only collects deltas and their relations' masks under a common
  // index, then one call merges them all. An interruption during the walk therefore leaves every
  // base untouched.
  const CID list = rcol_get_temp(RPU_ETYPE_VAL20), masks = rcol_get_temp(RPU_ETYPE_VAL20);
  Sel noted;
  TID n = 0;
  EID largest = 0;
  int rc = 2;
  for (GID g = gc->ipg; g != 0; g = ent(GEN_REL_SUCCS, g)) {
    if (rel_abort(0, REL_TO_CHECK)) {
      rc = 0;
      break;
    }
    Sel here;
    rcol_setop(here, cands, rgcpub_mask_in(g, ATT_REL), 81);
    if (g != gc->ipg) {
      // Past the oldest generation, only attributes created in that very generation count; others
      // were already considered where they first appeared.
      const CID created = ent(rgcpub_col_in(g, REL_REL_MASKCHS), ATT_REL);
      if (created == 0) continue;
      rcol_intersect(here, created);
    }
    const CID acols = rgcpub_col_in(g, ATT_REL_COLS);
    ITERCTX c{};
    for (AID a = rcol_foreach_init(here, &c); a != 0; a = rcol_foreach_next(&c)) {
      const CID d = ent(acols, a);
      if (d == 0 || rgcpub_val_or0(rcol_info(d, 46)) == 0 || ent(noted, a) != 0) continue;
      const RID rel = rgcpub_val_or0(rel_info_i(g, a, WHAT_ATT_REL_RELS));
      rcol_ass1(list, ++n, d);
      rcol_ass1(masks, n, rgcpub_mask_in(g, rel));
      rcol_ass1(noted, a, 1);
      // The multi-column call takes one size for the whole list, the largest: deltas of 5, 120 and
      // 40 give 120.
      if (const EID size = rgcpub_val_or0(rcol_info(d, 35)); size > largest) largest = size;
    }
  }
  if (rc != 0 && n != 0) {
    // Merging overwrites base values, which may have been the last use of some domain entities, so
    // the domains are flagged for collection.
    rel_set_doms_garbits(ATT_REL, noted, 0);
    rcol_multi(list, masks, 0, 0, largest, gc->mode, RGCPUB_MULTI_MERGE, RCOL_MULTI_FIXED);
    // Only after the merge, which reads these values from the deltas.
    for (TID k = 1; k <= n; k++) empty_delta(ent(list, k));
    rc = 3;
  }
  rcol_free_temp(masks);
  rcol_free_temp(list);
  return rc;
}

}  // namespace

// First folds the candidates' deltas into their bases, then walks the generations from oldest to
// newest, trimming the deltas that remain. The order matters: cum must hold exactly the updates up
// to the generation being visited.
int rel_gc_unit_merge(GCB gc) {
  Sel cands;
  if (gc->mode == MODE_LIGHT_ALL || gc->mode == MODE_EXPLICIT)
    rcol_union(cands, ATT_REL_MERGEDBITS);
  else if (gc->obj != 0)
    rcol_ass1(cands, gc->obj, 1);
  if (rcol_empty(cands)) return 1;
  const int merged = merge_deltas(gc, cands);
  // Leaves before ATT_REL_MERGEDBITS is cleared, so the marked attributes remain candidates for a
  // later unit.
  if (merged == 0) return 0;

  Sel rels;
  rcol_entities(rels, ATT_REL_RELS, cands);
  if (light(gc->mode))
    if (const int rc = rel_access_vec(rels, 0, REL_ACC_REL, REL_ACC_EXCL); rc < 0) return rc;
  // Both sets span all calls below, so a delta named by several generations is trimmed once and
  // its replacement by the base is known to the later ones.
  Sel cleaned, garb;
  SetsByObj cum;
  std::vector<XID> prepared;
  int rc = 0;
  for (GID g = gc->ipg; g != 0 && rc >= 0; g = ent(GEN_REL_SUCCS, g)) {
    rc = rel_gc_cleanup_deltas_gen(gc->mode, g, cleaned, cands, cum, garb);
    if (rc < 0 || ent(GEN_REL_CHILDS, g) == 0) continue;
    rel_bggc_access(0, 130, "rel_gc_unit_merge");
    for (XID x = ent(GEN_REL_CHILDS, g); x != 0 && rc >= 0; x = ent(TRAN_REL_PREDS, x)) {
      if (ent(TRAN_REL_WRITEBITS, x) == 0) continue;
      // Prepared (also after an instantiation, 0x102) or instantiated and not
      // yet prepared (0x100): its columns are the newest public
      // generation's, not its parent's.
      if ((ent(TRAN_REL_ATYPES, x) & (AT_PREPARED | AT_INSTANTIATING)) != 0) {
        prepared.push_back(x);
        continue;
      }
      // A transaction builds on the updates accumulated up to its parent generation, but its own
      // must not leak into cum or into its siblings' sets.
      SetsByObj own;
      own.copy_from(cum);
      for (GID p = tran_first(x); p != 0 && rc >= 0; p = ent(GEN_REL_SUCCS, p))
        rc = rel_gc_cleanup_deltas_gen(gc->mode, p, cleaned, cands, own, garb);
    }
    rel_bggc_access(0, 136, "rel_gc_unit_merge");
  }
  // Deferred until the public walk has ended, when cum covers the whole chain; for these
  // transactions just the current generation is trimmed.
  if (rc >= 0 && !prepared.empty()) {
    rel_bggc_access(0, 130, "rel_gc_unit_merge");
    for (XID x : prepared) {
      SetsByObj own;
      own.copy_from(cum);
      if (const GID cur = ent(TRAN_REL_CURRENTS, x); cur != 0 && rc >= 0)
        rc = rel_gc_cleanup_deltas_gen(gc->mode, cur, cleaned, cands, own, garb);
    }
    rel_bggc_access(0, 136, "rel_gc_unit_merge");
  }

  if (rc >= 0) rcol_difference(ATT_REL_MERGEDBITS, ATT_REL_MERGEDBITS, cands);
  if (light(gc->mode)) rel_access_vec(rels, 0, REL_ACC_REL, REL_ACC_RELEASE);
  const bool trimmed = !rcol_empty(garb);
  if (trimmed) rel_mark_cols_garbage(garb, 0, 0);
  if (rc < 0) return rc;
  // Trimming alone also counts as garbage: merged 2 with a non-empty garb returns 3.
  return std::max(merged, trimmed ? 3 : 2);
}

// Keeps in each delta only the tuples updated since its base's values, as collected in
// cumulative_updates. Calls must therefore run from older to newer generations with the same sets.
int rel_gc_cleanup_deltas_gen(ARG mode, GID gen, CID deltas_cleaned, CID atts, CID cumulative_updates,
                              CID garb_cols) {
  rel_bggc_access(0, 134, "rel_gc_cleanup_deltas_gen");
  if (rel_abort(0, REL_TO_CHECK)) {
    rel_bggc_access(0, 140, "rel_gc_cleanup_deltas_gen");
    return RGCPUB_ABORTED;
  }
  // An emptied delta is replaced by its base only in a full mode with no transaction present;
  // otherwise it stays in place, empty.
  const bool active = light(mode) || !rcol_empty(rel_mask_col(TRAN_REL));
  const bool stmt = rel_in_statement(gen);
  Sel cands;
  rcol_setop(cands, atts, rgcpub_mask_in(gen, ATT_REL), 81);
  const CID acols = rgcpub_col_in(gen, ATT_REL_COLS), oldcols = stmt ? rgcpub_col_in(gen, ATT_REL_OLD_COLS) : 0;
  const CID created = ent(rgcpub_col_in(gen, REL_REL_MASKCHS), ATT_REL);
  const CID changes = rgcpub_col_in(gen, ATT_REL_CHANGES), stmtchs = stmt ? rgcpub_col_in(gen, ATT_REL_STMTCHS) : 0;
  const CID stmtmachs = stmt ? rgcpub_col_in(gen, REL_REL_STMTMACHS) : 0;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(cands, &c); a != 0; a = rcol_foreach_next(&c)) {
    const RID rel = rgcpub_val_or0(rel_info_i(gen, a, WHAT_ATT_REL_RELS));
    const CID rmask = rgcpub_mask_in(gen, rel);
    // The old column comes first because upd is shared by both rounds: the statement's own changes
    // are added only in the second and must not count for the old column.
    for (const bool old : {true, false}) {
      const CID holder = old ? oldcols : acols;
      const CID d = ent(holder, a);
      if (d == 0) continue;
      const CID base = rgcpub_val_or0(rcol_info(d, 46));
      if (base == 0) continue;
      // A delta another generation shared and that went already.
      if (ent(garb_cols, d) != 0) {
        rcol_ass1(holder, a, base);
        continue;
      }
      if (ent(deltas_cleaned, d) != 0) continue;
      Sel none;
      CID upd = ent(cumulative_updates, a);
      if (created == 0 || ent(created, a) == 0) {
        if (upd == 0) {
          // The caller's sets are temporaries by attribute; it frees them.
          upd = rcol_get_temp(RPU_ETYPE_SEL);
          rcol_ass1(cumulative_updates, a, upd);
        }
        if (const CID ch = ent(changes, a); ch != 0) rcol_union(upd, ch);
        if (!old)
          if (const CID ch = ent(stmtchs, a); ch != 0) rcol_union(upd, ch);
        Sel within;
        // Recovers the relation's mask from before the statement. If the mask is {1, 2, 4} and the
        // statement changed {3, 4}, the earlier one was {1, 2, 3}.
        if (old && ent(stmtmachs, rel) != 0)
          rcol_setop(within, rmask, ent(stmtmachs, rel), RGCPUB_SETOP_SYMDIFF);
        else if (rmask != 0)
          rcol_union(within, rmask);
        rcol_intersect(upd, within);
      }
      // No updates on record means that no own tuple is needed, so the empty set makes all of them
      // stale.
      if (upd == 0) upd = none;
      Sel stale;
      own_tuples(stale, d);
      // With own tuples {3, 5, 8} and updates {5}, tuples 3 and 8 are deleted and then read
      // through to the base.
      rcol_difference(stale, stale, upd);
      if (!rcol_empty(stale)) rcol_delete(d, stale);
      rcol_ass1(deltas_cleaned, d, 1);
      Sel left;
      own_tuples(left, d);
      if (rcol_empty(left) && !active) {
        rcol_ass1(garb_cols, d, 1);
        rcol_ass1(holder, a, base);
      }
    }
  }
  rel_bggc_access(0, 140, "rel_gc_cleanup_deltas_gen");
  return 0;
}
