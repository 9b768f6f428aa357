// Garbage-collection passes: opening, running unit by unit, closing; the
// whole pass of mount and dismount and the small one after a commit; the
// candidates of each level, the estimates and the profile's counts.
#include <memory>

#include "engine/rpu2/rgcint.h"
#include "engine/tst/terror.h"

namespace {

// Runs garbage collection as a sequence of units, each dealing with one object at one level. A
// pass is driven step by step through rel_gc_init, rel_gc_unit and rel_gc_fini, or in one go by
// rel_gc_i; both ways lead through init_i, rel_gc_unit_i and fini_i. In a unit, choose_next picks
// the work, run_level does it and rel_update_prof counts the outcome. The control block carries
// the pass's place between units, and rdata.bggc_dbc, guarded by mutex 34, names the connection
// that holds the collector, -1 for nobody.
constexpr ARG OP_INIT = 0, OP_FINI = 1, OP_UNIT = 2;
constexpr int64_t RENUMBER_THRESH = 131072;
constexpr uint64_t MAX_PUB_GENS = 30;

// Whether the calling connection is the one that claimed the collector.
bool rgc_is_collector(const RPU_ENV* e) {
  // The sign is tested before the cast, because -1 turned into a UINT would be a large connection
  // number.
  RelLockGuard g(34);
  return e != nullptr && rdata.bggc_dbc >= 0 && static_cast<UINT>(rdata.bggc_dbc) == e->dbc;
}

// Claims the collector for e: false when another connection holds it.
bool claim(const RPU_ENV* e) {
  RelLockGuard g(34);
  // Test and assignment share one guard, so two connections cannot both succeed.
  if (rdata.bggc_dbc != -1) return false;
  rdata.bggc_dbc = static_cast<int>(e->dbc);
  return true;
}

// Does nothing when another connection holds the claim.
void release_claim(const RPU_ENV* e) {
  RelLockGuard g(34);
  if (rdata.bggc_dbc >= 0 && static_cast<UINT>(rdata.bggc_dbc) == e->dbc) rdata.bggc_dbc = -1;
}

bool exclusive_tran_exists() {
  RelLockGuard g(37, 0, 0, "rel_gc_init");
  const CID vals = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_ass1(vals, XTYPE_EXCLUSIVE, 1);
  const CID found = rcol_get_temp(RPU_ETYPE_SEL);
  col_select(found, TRAN_REL_XTYPES, rel_mask_col(TRAN_REL), vals, 65);
  const bool any = !rcol_empty(found);
  rcol_free_temp(found);
  rcol_free_temp(vals);
  return any;
}

// Neither a missing selection nor an unreadable count is an error here; both give 0.
uint64_t count_of(CID sel) {
  if (sel == 0) return 0;
  const EID n = rcol_info(sel, 39);
  return rpu_is_status(n) ? 0 : n;
}

// The last tuple of sel, 0 when empty.
TID last_of(CID sel) {
  // Walks the entire selection, so the cost grows with its size.
  TID last = 0;
  ITERCTX c{};
  for (TID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) last = t;
  return last;
}

// Public generations that have a successor and no transaction on them:
// what level Pub can merge.
uint64_t mergeable_pub_gens() {
  const CID pubs = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select_otype(pubs, 0, GEN_REL, OT_PUBLIC);
  uint64_t n = 0;
  ITERCTX c{};
  for (GID g = rcol_foreach_init(pubs, &c); g != 0; g = rcol_foreach_next(&c)) {
    const EID otype = rgc_val(rcol_ent1(GEN_REL_OTYPES, g));
    // Saved generations are kept apart from merging even when they have a successor.
    if ((otype & OT_SAVED) != 0) continue;
    if (rgc_val(rcol_ent1(GEN_REL_SUCCS, g)) != 0 && rgc_val(rcol_ent1(GEN_REL_CHILDS, g)) == 0) n++;
  }
  rcol_free_temp(pubs);
  return n;
}

// The Pub unit, skipped when no public generation could be merged.
int pub_unit(GCB gc) {
  if (mergeable_pub_gens() == 0) {
    // Tells choose_next to leave the Pub level. The result is 1 and not 0, because rel_gc_i ends
    // the whole pass at 0 or below.
    gc->level_finished_f = 1;
    return 1;
  }
  return rel_gc_unit_pub(gc);
}

// The Merge unit, skipped when no attribute has a delta to fold.
int merge_unit(GCB gc) {
  const CID bits = rgc_val(rel_info_i(0, ATT_REL_MERGEDBITS, WHAT_ATT_REL_COLS));
  // Positive for the same reason: an empty level must not end the pass.
  if (bits == 0 || rcol_empty(bits)) return 1;
  return rel_gc_unit_merge(gc);
}

// Levels handled in a single unit, for which choose_next enters the placeholder object 1 instead
// of searching for candidates.
bool single_object_level(const rpu_gcb* gc, ARG level) {
  if (level == RGC_TRANS || level == RGC_COLS) return true;
  return rgc_batch(gc->mode) && (level == RGC_MERGE || level == RGC_DOM || level == RGC_DICT);
}

void close_candidates(GCB gc) {
  if (gc->ctxsel != 0) rcol_free_temp(gc->ctxsel);
  // Resetting to 0 lets choose_next open a new selection for the next level and makes a second
  // call harmless.
  gc->ctxsel = 0;
}

// Unless the pass was asked for level 21, Merge and Reclam lead directly to Dom, which leaves
// renumbering out.
ARG next_level(const rpu_gcb* gc, ARG level) {
  if (gc->final_external_level != 21 && (level == RGC_MERGE || level == RGC_RECLAM)) return RGC_DOM;
  return level + 1;
}

// The next unit's object and level; false when the pass has no more work.
// The candidates are consumed from the open selection one by one.
bool choose_next(GCB gc) {
  for (;;) {
    const ARG level = gc->current_level;
    if (level > gc->final_level) return false;
    // Pub has no candidate selection: it is offered again and again until a unit sets
    // level_finished_f.
    if (level == RGC_PUB) {
      if (!gc->level_finished_f) return true;
      gc->current_level = RGC_SYSREL;
      continue;
    }
    // The candidates are gathered once, on entering the level, so garbage that appears afterwards
    // waits for a later pass.
    if (gc->ctxsel == 0) {
      gc->ctxsel = rcol_get_temp(RPU_ETYPE_SEL);
      if (single_object_level(gc, level))
        rcol_ass1(gc->ctxsel, 1, 1);
      else
        rel_gc_candidate_objs(gc, gc->ctxsel, level);
    }
    const TID t = rcol_first(gc->ctxsel);
    if (t != 0) {
      // The object is taken out before its unit runs, so a unit that fails is not offered again in
      // this pass.
      rcol_ass1(gc->ctxsel, t, 0);
      gc->obj = t;
      return true;
    }
    close_candidates(gc);
    gc->current_level = next_level(gc, level);
  }
}

// The level pairs that share a unit function pass no level along, except Dom and Dict, which
// differ in the last argument. An unknown level gives 0 and so ends the pass.
int run_level(GCB gc, ARG level) {
  switch (level) {
    case RGC_PUB: return pub_unit(gc);
    case RGC_SYSREL:
    case RGC_ATT: return rel_gc_unit_att(gc);
    case RGC_TRANS: return static_cast<int>(rel_gc_unit_trans());
    case RGC_COLS: return rel_gc_cols(gc);
    case RGC_MERGE: return merge_unit(gc);
    case RGC_RECLAM:
    case RGC_RENUMB: return rel_gc_unit_renumber(gc);
    case RGC_DOM: return rel_gc_unit_dom(gc, 0);
    case RGC_DICT: return rel_gc_unit_dom(gc, 1);
    default: return 0;
  }
}

// A pass opened for e without checks: the block, the connection's mode and
// view, the profile's per-pass counters.
GCB init_i(RPU_ENV* e, ARG final_level, ARG mode) {
  // The block is owned here until the final release, then by the caller, who must give it back
  // through fini_i or free it as rel_gc_pub_small_amount does.
  auto block = std::make_unique<rpu_gcb>();
  block->final_external_level = final_level;
  block->final_level = rel_gc_map_level_max(final_level);
  block->mode = mode;
  block->renumber_thresh = RENUMBER_THRESH;
  e->conn_gcing_mode = mode;
  rel_bggc_access(0, 131, "rel_gc_init");
  block->ipg = rel_get_IPG();
  rel_env_update(rel_get_CPG(), 1);
  rel_bggc_access(0, 137, "rel_gc_init");
  rel_update_prof(OP_INIT, 0, 0, 0);
  return block.release();
}

// The pass closed without checks, checkpoint or mutex 40.
void fini_i(RPU_ENV* e, GCB gc) {
  // Takes ownership back, so gc is invalid once this returns.
  std::unique_ptr<rpu_gcb> block(gc);
  close_candidates(gc);
  e->conn_gcing_mode = 0;
  // The connection goes back to its transaction's current generation, or to 0 when it has no
  // transaction.
  const GID own = e->tran != 0 ? rgc_val(rcol_ent1(TRAN_REL_CURRENTS, e->tran)) : 0;
  rel_env_update(own, 1);
  rel_update_prof(OP_FINI, 0, 0, 0);
}

// The unit of a light pass runs with the layer in state 5 and lock 10
// held for writing; the state is 4 again afterwards, on failures too.
int light_unit(RPU_ENV* e, GCB gc, EID obj, ARG what, BOOL forcef) {
  // When the state change is refused, nothing has been locked yet and there is nothing to undo.
  if (const int rc = rpu_state(5); rc < 0) return rc;
  rel_lock(0, 10, 1, "rel_gc_unit");
  e->conn_quiet_f = 0;
  // Commits between units may have merged away the generation the pass
  // stood in and handed its number to another: each unit starts afresh in
  // the newest public generation.
  rel_bggc_access(0, 131, "rel_gc_unit");
  gc->ipg = rel_get_IPG();
  rel_env_update(rel_get_CPG(), 1);
  rel_bggc_access(0, 137, "rel_gc_unit");
  const int rc = rel_gc_unit_i(gc, obj, what, forcef);
  e->conn_quiet_f = 1;
  rel_unlock(0, 10, "rel_gc_unit");
  rpu_state(4);
  return rc;
}

}  // namespace

// Levels 19, 20 and 21 all end at Dict and differ elsewhere: 20 and up admit domains flagged
// RGC_OT_FULLGC, and 21 adds the levels next_level would skip. A level outside 17 to 21 raises an
// error.
ARG rel_gc_map_level_max(ARG ext_level) {
  switch (ext_level) {
    case 17: return RGC_COLS;
    case 18: return RGC_MERGE;
    case 19:
    case 20:
    case 21: return RGC_DICT;
    default: cor::error("rel_gc_map_level_max(%u)\n", ext_level);
  }
}

// A full pass keeps mutex 40 from rel_gc_init to rel_gc_fini, so the connection's mode is enough
// to tell.
BOOL rel_gcing_holds40() {
  const RPU_ENV* e = rel_get_env();
  return e != nullptr && rgc_full(static_cast<ARG>(e->conn_gcing_mode)) ? 1 : 0;
}

// Opens a pass and stores its control block in gcbp, or returns an error code with nothing
// claimed. On success a light mode has given mutex 40 back, while a full mode still holds it and
// depends on rel_gc_fini to release it.
int rel_gc_init(GCB* gcbp, ARG final_level, ARG mode) {
  col_timeout(0);
  RPU_ENV* e = rel_get_env();
  // A full pass of this connection holds mutex 40 already.
  if (e != nullptr && e->conn_gcing_mode != 0) return RPU_E_BUSY;
  rel_lock(40, 0, 1, "rel_gc_init");
  // Each refusal from here on must give back the mutex taken above.
  const auto refuse = [](int rc) {
    rel_unlock(40, 0, "rel_gc_init");
    return rc;
  };
  if (rpu_state(0) < 4 || e == nullptr) return refuse(RPU_E_NOT_ATTACHED);
  {
    // An early look only, which gives the busy answer before the other checks; the claim further
    // down tests again, since the guard is dropped in between.
    RelLockGuard g(34);
    if (rdata.bggc_dbc != -1) return refuse(RPU_E_BUSY);
  }
  if (e->tran != 0) return refuse(RPU_E_HAS_TRAN);
  if (exclusive_tran_exists()) return refuse(RPU_E_EXCLUSIVE_EXISTS);
  if (final_level < 17 || final_level > 21 || mode < 433 || mode > 436 || gcbp == nullptr)
    return refuse(RPU_E_BAD_CODE);
  if (mode == 436 && rel_db_active(1)) return refuse(RPU_E_DB_ACTIVE);
  if (!claim(e)) return refuse(RPU_E_BUSY);
  *gcbp = init_i(e, final_level, mode);
  if (rgc_light(mode)) rel_unlock(40, 0, "rel_gc_init");
  return 0;
}

// Runs one unit of an open pass. With obj and what both 0 the next candidate is taken; giving just
// one of them is refused. A named object must be a user relation within the permitted number
// range.
int rel_gc_unit(GCB gc, EID obj, ARG what) {
  col_timeout(0);
  RPU_ENV* e = rel_get_env();
  if (e == nullptr || rpu_state(0) != 4) return RPU_E_NOT_ATTACHED;
  if (gc == nullptr || !rgc_is_collector(e) || e->conn_gcing_mode == 0) return RPU_E_NOT_LOADER;
  if ((obj == 0) != (what == 0)) return RPU_E_NOT_ALLOWED;
  if (obj != 0) {
    if (obj < RPU_RESERVED_RELS || obj > RPU_MAXID) return RPU_E_NO_REL;
    if ((rgc_val(rel_info_i(0, obj, WHAT_REL_REL_OTYPES)) & OT_USER) == 0) return RPU_E_NO_REL;
  }
  if (rgc_light(gc->mode)) return light_unit(e, gc, obj, what, 0);
  e->conn_quiet_f = 0;
  const int rc = rel_gc_unit_i(gc, obj, what, 0);
  e->conn_quiet_f = 1;
  return rc;
}

int rel_gc_fini(GCB gc) {
  col_timeout(0);
  RPU_ENV* e = rel_get_env();
  if (e == nullptr || rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  if (gc == nullptr || !rgc_is_collector(e) || e->conn_gcing_mode == 0) return RPU_E_NOT_LOADER;
  // Read now because fini_i frees the block.
  const ARG mode = gc->mode;
  fini_i(e, gc);
  // A light pass gave up mutex 40 at opening and takes it again below, whereas a full one still
  // has it; either way the single unlock at the end balances.
  release_claim(e);
  // Every checkpoint of the layer runs under mutex 40 and lock 8 shared.
  if (rgc_light(mode)) rel_lock(40, 0, 1, "rel_gc_fini");
  rel_bggc_access(0, 131, "rel_gc_fini");
  rcol_checkpoint();
  rel_bggc_access(0, 137, "rel_gc_fini");
  rel_unlock(40, 0, "rel_gc_fini");
  return 0;
}

// Returns 0 when the pass has no work left, a negative code on failure and a positive one when the
// caller may continue. Unless forcef is set, Renumb, Dom and Dict run only in mode 436; in other
// modes the unit is skipped with result 5.
int rel_gc_unit_i(GCB gc, EID obj, ARG what, BOOL forcef) {
  RPU_ENV* e = rel_get_env();
  {
    RelLockGuard g(34);
    // The interruption fields are published under mutex 34 before the work and cleared under it
    // afterwards. If an interruption was flagged, the connection's saved conn_toeval is put back
    // at the end.
    rdata.bggc_interrupted_f = 0;
    rdata.bggc_old_toeval = 0;
    rdata.bggc_env = e;
  }
  // A unit asked for an object runs at its level and leaves the pass's
  // place among the candidates as it was.
  const ARG kept_level = gc->current_level;
  const EID kept_obj = gc->obj;
  bool found = true;
  if (obj != 0) {
    if (what == 449) gc->current_level = RGC_RENUMB;
    if (what == 450) gc->current_level = RGC_RECLAM;
    gc->obj = obj;
  } else {
    found = choose_next(gc);
  }
  const ARG level = gc->current_level;
  const int64_t start = col_now();
  bool timed_out;
  {
    RelLockGuard g(34);
    timed_out = rel_abort_trusted(0, REL_TO_CHECK) != 0;
  }
  int rc;
  if (timed_out) {
    rc = RGC_TIMEOUT;
  } else if (!found) {
    rc = 0;
  } else if (!forcef && gc->mode != 436 && (level == RGC_RENUMB || level == RGC_DOM || level == RGC_DICT)) {
    rc = 5;
  } else {
    // A light unit first tries to merge public generations. The object is set to 0 meanwhile, so
    // that the Pub unit does not take the candidate for its own, and is then restored; the Pub
    // result is ignored.
    if (level != RGC_PUB && rgc_light(gc->mode)) {
      const EID unit_obj = gc->obj;
      gc->obj = 0;
      pub_unit(gc);
      gc->obj = unit_obj;
    }
    rc = run_level(gc, level);
    if (rgc_light(gc->mode) && level != RGC_COLS) rcol_can_remove_garb_cols(0);
  }
  {
    RelLockGuard g(34);
    if (rdata.bggc_interrupted_f && e != nullptr) e->conn_toeval = rdata.bggc_old_toeval;
    rdata.bggc_interrupted_f = 0;
    rdata.bggc_old_toeval = 0;
    rdata.bggc_env = nullptr;
  }
  // One release for whatever access the unit acquired, reached on every outcome.
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);
  // The call that merely finds the pass finished is not counted as a unit.
  if (found || timed_out) rel_update_prof(OP_UNIT, level, rc, static_cast<EID>(col_now() - start));
  if (obj != 0) {
    gc->current_level = kept_level;
    gc->obj = kept_obj;
  }
  return rc;
}

// A failed claim does not stop the pass; it only means that the layer's state and the claim are
// left alone, as they belong to the holder. Units are forced, so renumbering and domain work are
// not skipped by mode.
void rel_gc_i(ARG external_level, ARG mode) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  const bool claimed = claim(e);
  if (claimed && rgc_light(mode)) rpu_state(5);
  e->conn_quiet_f = 0;
  GCB gc = init_i(e, external_level, mode);
  for (;;) {
    const int rc = rel_gc_unit_i(gc, 0, 0, 1);
    if (rc <= 0) break;
  }
  fini_i(e, gc);
  e->conn_quiet_f = 1;
  if (claimed && rgc_light(mode)) rpu_state(4);
  if (claimed) release_claim(e);
}

// External level 17 ends at Cols and the pass starts there too, so a single unit sweeps the
// columns and the next call finds nothing and returns 0.
void rel_gc_sweep_i() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  const bool claimed = claim(e);
  e->conn_quiet_f = 0;
  GCB gc = init_i(e, 17, 436);
  gc->current_level = RGC_COLS;
  while (rel_gc_unit_i(gc, 0, 0, 1) > 0) {
  }
  fini_i(e, gc);
  e->conn_quiet_f = 1;
  if (claimed) release_claim(e);
}

// Does nothing at 30 generations or fewer; from 31 on it runs one unit. Result 3 becomes 10301, 0
// and negative codes pass through, and any other outcome, including a collector held elsewhere,
// becomes 10302.
int rel_gc_pub_small_amount(GID parent) {
  if (count_of(rel_mask_col(GEN_REL)) <= MAX_PUB_GENS) return 10302;
  RPU_ENV* e = rel_get_env();
  if (e == nullptr || !claim(e)) return 10302;
  // init_i overwrites both the mode and the generation, so they are saved before it.
  const EID saved_mode = e->conn_gcing_mode;
  const GID saved_gen = e->gen;
  GCB gc = init_i(e, 17, 433);
  // choose_next does not touch obj at the Pub level, so the parent reaches the unit.
  gc->obj = parent;
  const int rc = rel_gc_unit_i(gc, 0, 0, 1);
  // The committing connection keeps its own generation and mode.
  close_candidates(gc);
  std::unique_ptr<rpu_gcb> block(gc);
  e->conn_gcing_mode = saved_mode;
  rel_env_update(saved_gen, 1);
  rel_update_prof(OP_FINI, 0, 0, 0);
  release_claim(e);
  if (rc == 3) return 10301;
  return rc <= 0 ? rc : 10302;
}

// Empties sel and fills it with the objects worth a unit at the given level. A null gc is accepted
// and is treated without the full-mode additions.
void rel_gc_candidate_objs(GCB gc, CID sel, ARG level) {
  rcol_difference(sel, sel, sel);
  switch (level) {
    case RGC_SYSREL: {
      const CID set = rcol_get_temp(RPU_ETYPE_SEL);
      rcol_exist(set, REL_REL_GARBAGES, 50);
      ITERCTX c{};
      for (RID r = rcol_foreach_init(set, &c); r != 0; r = rcol_foreach_next(&c)) {
        // The scan is taken to run upwards, so nothing after this number can qualify. Leaving
        // early requires closing the scan by hand.
        if (r > RPU_RESERVED_RELS) {
          rcol_scan_fini(&c);
          break;
        }
        if (r != STATE_REL && rgc_val(rcol_ent1(REL_REL_GARBAGES, r)) != 0) rcol_ass1(sel, r, 1);
      }
      rcol_free_temp(set);
      if (gc != nullptr && rgc_full(gc->mode))
        for (RID r : {VER_REL, REL_REL, ATT_REL, DOM_REL}) rcol_ass1(sel, r, 1);
      return;
    }
    case RGC_MERGE: {
      const CID bits = rgc_val(rel_info_i(0, ATT_REL_MERGEDBITS, WHAT_ATT_REL_COLS));
      if (bits != 0) rcol_union(sel, bits);
      return;
    }
    case RGC_DOM:
    case RGC_DICT: {
      // Level 21 in a full mode examines every domain; otherwise only those marked by
      // rel_set_doms_garbits are looked at.
      const bool every = gc != nullptr && gc->final_external_level == 21 && rgc_full(gc->mode);
      const CID garbits = rgc_val(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS));
      const CID from = every ? rgc_val(rel_info_i(0, DOM_REL, WHAT_REL_REL_MASKS)) : garbits;
      if (from == 0) return;
      const bool fullgc_ok = gc == nullptr || gc->final_external_level >= 20;
      ITERCTX c{};
      for (DID d = rcol_foreach_init(from, &c); d != 0; d = rcol_foreach_next(&c)) {
        const EID otype = rgc_val(rel_info_i(0, d, WHAT_DOM_REL_OTYPES));
        if ((otype & OT_NOGC) != 0 || (!fullgc_ok && (otype & RGC_OT_FULLGC) != 0)) continue;
        if (level == RGC_DICT && (otype & OT_DICT) == 0) continue;
        rcol_ass1(sel, d, 1);
      }
      return;
    }
    case RGC_ATT:
    case RGC_RECLAM:
    case RGC_RENUMB: rel_gc_candidate_rels(gc, sel, level); return;
    default: return;
  }
}

// Sorts relations with garbage into the renumbering, reclaiming and attribute levels. A relation
// due for renumbering is kept out of the other two, which may both apply to one relation.
void rel_gc_candidate_rels(GCB gc, CID sel, ARG level) {
  const EID thresh = gc != nullptr ? gc->renumber_thresh : RENUMBER_THRESH;
  const CID set = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_exist(set, REL_REL_GARBAGES, 50);
  const CID inuse = rcol_get_temp(RPU_ETYPE_SEL);
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  ITERCTX c{};
  for (RID r = rcol_foreach_init(set, &c); r != 0; r = rcol_foreach_next(&c)) {
    if (r <= RPU_NSYSRELS || rgc_val(rcol_ent1(REL_REL_GARBAGES, r)) == 0) continue;
    // A relation found in no generation is left out.
    if (!rel_tups_inuse(gc, inuse, r)) continue;
    rel_atts(atts, 0, r);
    const EID size = rcol_info(inuse, 35);
    const bool renumb = !rpu_is_status(size) && size > thresh && !rcol_empty(inuse) && !rcol_empty(atts);
    const CID tusc = rgc_val(rel_info_i(0, r, WHAT_REL_REL_TUSCS));
    const uint64_t used = count_of(tusc);
    const bool reclam = !renumb && tusc != 0 && rcol_first(tusc) > 10000;
    const uint64_t in = count_of(inuse);
    // Below 100000000 tuples a relation always qualifies; from there on more than a tenth must be
    // reclaimable. Of 200000000 tuples with 170000000 in use, 30000000 times 10 exceeds the total
    // and it qualifies; with 185000000 in use it does not. The minimum keeps the unsigned
    // subtraction from wrapping.
    const bool att = !renumb && (used == 0 || used < 100000000 || (used - std::min(used, in)) * 10 > used);
    if ((level == RGC_RENUMB && renumb) || (level == RGC_RECLAM && reclam) || (level == RGC_ATT && att))
      rcol_ass1(sel, r, 1);
  }
  rcol_free_temp(atts);
  rcol_free_temp(inuse);
  rcol_free_temp(set);
}

void rel_update_prof(ARG optype, ARG gc_level, int rc, EID time_taken) {
  if (optype > 4) return;
  const int64_t now = col_now();
  RelLockGuard g(34);
  rprof.prof_update_count++;
  rprof.op_count_since_mount[optype]++;
  // Opening a pass resets the per-pass counters before the count below, so the opening itself is
  // the first operation counted since then.
  if (optype == OP_INIT) {
    for (auto& n : rprof.op_count_since_gcinit) n = 0;
    for (auto& row : rprof.cur_units_gcd)
      for (auto& n : row) n = 0;
    for (auto& n : rprof.cur_time_taken) n = 0;
    for (auto& n : rprof.cur_gtime_taken) n = 0;
    rprof.time_at_gcinit = now;
  }
  if (rprof.time_at_gcinit != 0) rprof.op_count_since_gcinit[optype]++;
  if (optype == OP_FINI) rprof.time_at_gcfini = now;
  // The level indexes arrays of ten, so anything above 9 is dropped.
  if (optype != OP_UNIT || gc_level > 9) return;
  // Results 0 to 5 are their own column, a refused lock is 6, a timeout 7, and every other code
  // falls into 8.
  const ARG idx = rc == RPU_E_LOCKED ? 6 : rc == RGC_TIMEOUT ? 7 : rc < 0 ? 8 : rc > 5 ? 8 : static_cast<ARG>(rc);
  rprof.cur_units_gcd[gc_level][idx]++;
  rprof.acc_units_gcd[gc_level][idx]++;
  rprof.time_at_gc_ilevel[gc_level] = static_cast<EID>(now);
  rprof.cur_time_taken[gc_level] += time_taken;
  rprof.acc_time_taken[gc_level] += time_taken;
  // Only results 3 and 4 also add to the separate gtime sums.
  if (rc == 3 || rc == 4) {
    rprof.cur_gtime_taken[gc_level] += time_taken;
    rprof.acc_gtime_taken[gc_level] += time_taken;
  }
}

// Recomputes the estimates and stores them in the profile; without a connection environment the
// old ones stay. A connection without a generation borrows the newest public one for the scans and
// is set back to 0 afterwards.
void rel_gc_calc_estgarb(GCB gc) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  const bool nogen = e->gen == 0;
  const bool lock8 = nogen && !rgc_is_collector(e);
  if (lock8) rel_bggc_access(0, 131, "rel_gc_calc_estgarb");
  if (nogen) rel_env_update(rel_get_CPG(), 1);
  EID sparse[9] = {};
  {
    const CID objs = rcol_get_temp(RPU_ETYPE_SEL);
    col_objlist(objs);
    const uint64_t n = count_of(objs);
    // The highest number divided by the count: 300 objects with a last number of 900 give 3, and
    // numbers without gaps give 1.
    sparse[1] = n != 0 ? last_of(objs) / n : 0;
    rcol_free_temp(objs);
  }
  const RID rels[] = {TRAN_REL, GEN_REL, REL_REL, DOM_REL, ATT_REL};
  for (size_t k = 0; k < 5; k++) {
    const CID mask = rgc_val(rel_info_i(0, rels[k], WHAT_REL_REL_MASKS));
    const uint64_t n = count_of(mask);
    sparse[k + 2] = n != 0 ? last_of(mask) / n : 0;
  }
  EID est[10] = {};
  // Integer division, so 29 mergeable generations give 0 and 60 give 2.
  est[RGC_PUB] = mergeable_pub_gens() / MAX_PUB_GENS;
  {
    RelLockGuard g(34);
    est[RGC_COLS] = rdata.garb_cols != 0 && !rcol_empty(rdata.garb_cols) ? 1 : 0;
  }
  const CID cand = rcol_get_temp(RPU_ETYPE_SEL);
  for (ARG level : {RGC_SYSREL, RGC_ATT, RGC_MERGE, RGC_RECLAM, RGC_RENUMB, RGC_DOM, RGC_DICT}) {
    rel_gc_candidate_objs(gc, cand, level);
    est[level] = count_of(cand);
  }
  rcol_free_temp(cand);
  if (nogen) rel_env_update(0, 1);
  if (lock8) rel_bggc_access(0, 137, "rel_gc_calc_estgarb");
  // The scans are over by now, so the mutex is held just for the copying and a report sees one
  // consistent set of estimates.
  RelLockGuard g(34);
  for (size_t k = 0; k < 9; k++) rprof.obj_sparseness[k] = sparse[k];
  for (size_t k = 0; k < 10; k++) rprof.estimated_garbage_ilevel[k] = est[k];
  rprof.estimated_garbage[0] = est[RGC_PUB] + est[RGC_SYSREL] + est[RGC_TRANS];
  rprof.estimated_garbage[1] = est[RGC_ATT];
  rprof.estimated_garbage[2] = est[RGC_RECLAM] + est[RGC_DOM];
  rprof.estimated_garbage[3] = rprof.estimated_garbage[4] = 0;
}
