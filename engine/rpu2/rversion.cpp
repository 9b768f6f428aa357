// Versions of derived relations: their own versions in a private
// generation, the base changes recorded for them, and the version locks
// that let one connection at a time refresh a version.
#include <algorithm>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG EXIST_ANY = 49;
constexpr UINT SYSCOL_LOCK = 6;
constexpr ARG VER_FULL = 546, VER_INCREMENTAL = 545, VER_FAILED = 548;
constexpr ARG MV_KEYDEPS = 96, MV_OTHERS = 97;

// Folds both forms of a missing value, RPU_UNSET and an error status, into 0, so callers in this
// file can test for absence with a single comparison against 0.
EID rversion_val_or0(EID v) { return v != RPU_UNSET && !rpu_is_status(v) ? v : 0; }
CID col_in(GID gen, AID sysatt) { return rversion_val_or0(rel_info_i(gen, sysatt, WHAT_ATT_REL_COLS)); }
// Reads one cell of a system attribute as generation gen sees it; a missing column and an unset
// entry both come back as 0.
EID ent_in(GID gen, AID sysatt, EID obj) {
  const CID c = col_in(gen, sysatt);
  return c == 0 ? 0 : rversion_val_or0(rcol_ent1(c, obj));
}
// Connection ids are stored plus one so that 0 stays free to mean unlocked: connection 0 is
// written as 1, connection 3 as 4.
EID me_p1() { return static_cast<EID>(rel_get_env()->dbc) + 1; }

// The version attributes are global: their column is the attribute itself,
// written straight and seen by every connection at once.
void ver_store(AID att, EID ver, EID val) { rcol_ass1(att, ver, val); }
EID ver_ent(AID att, EID ver) { return rversion_val_or0(rcol_ent1(att, ver)); }

// The dependencies (MVD_REL tuples) whose attribute att holds val, in gen.
std::vector<EID> deps_where(GID gen, AID att, EID val) {
  std::vector<EID> v;
  const CID mask = rversion_val_or0(rel_lookup_info(gen, MVD_REL, WHAT_REL_REL_MASKS));
  const CID col = col_in(gen, att);
  if (mask == 0 || col == 0 || rcol_empty(mask)) return v;
  ITERCTX it{};
  for (EID d = rcol_foreach_init(mask, &it); d != 0; d = rcol_foreach_next(&it))
    if (rversion_val_or0(rcol_ent1(col, d)) == val) v.push_back(d);
  return v;
}

// Accepts 0 and does nothing, which lets callers pass the result of ent_in directly for a
// dependency that has no such column.
void empty_col(CID col) {
  if (col == 0) return;
  if (rcol_info(col, 50) == RPU_ETYPE_SEL) {
    rcol_difference(col, col, col);
    return;
  }
  // Deleting every tuple it holds in place.
  const CID all = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_exist(all, col, EXIST_ANY);
  if (!rcol_empty(all)) rcol_delete(col, all);
  rcol_free_temp(all);
}

// Tests and takes one version for the connection; the caller holds mutex 34.
int lock_one(EID ver, ARG what, BOOL uptodateok_f) {
  const EID holder = ver_ent(VER_REL_LOCKCONNP1S, ver);
  if (holder == me_p1()) return RPU_E_REFRESHING;
  if (holder != 0) return RPU_E_VER_LOCKED;
  if (!uptodateok_f && ver_ent(VER_REL_OUTDATEBITS, ver) == 0) return RPU_E_NOT_OUTDATED;
  // With the force-full bit set the recorded changes are not kept up, so an incremental refresh
  // would start from incomplete input.
  if (what == VER_INCREMENTAL && ver_ent(VER_REL_FORCEFULLBITS, ver) != 0) return RPU_E_FORCED_FULL;
  ver_store(VER_REL_LOCKCONNP1S, ver, me_p1());
  return 0;
}

// The derived relations named by some key as its index or trigger relation.
bool key_derived(RID rel) {
  for (AID a : {KEY_REL_FKNDXS, KEY_REL_TRIGGERMVS}) {
    const CID s = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select1(s, a, 0, rel);
    const bool any = !rcol_empty(s);
    rcol_free_temp(s);
    if (any) return true;
  }
  return false;
}

}  // namespace

// ---- version locks ----
int rel_lock_vers_for_conn(CID vers, EID ver, ARG what, BOOL uptodateok_f) {
  RelLockGuard g(34);
  if (ver != 0) return lock_one(ver, what, uptodateok_f);
  const CID holders = VER_REL_LOCKCONNP1S;
  ITERCTX it{};
  // The whole set is tested before the first write, so a refusal leaves no version half locked.
  // Any holder blocks here, this connection included.
  for (EID v = rcol_foreach_init(vers, &it); v != 0; v = rcol_foreach_next(&it))
    if (rversion_val_or0(rcol_ent1(holders, v)) != 0) return RPU_E_VER_LOCKED;
  if (what != VER_FULL) return RPU_E_NOT_ALLOWED;
  for (EID v = rcol_foreach_init(vers, &it); v != 0; v = rcol_foreach_next(&it)) rcol_ass1(holders, v, me_p1());
  return 0;
}

void rel_unlock_vers_for_conn(CID vers, EID ver) {
  RelLockGuard g(34);
  const CID holders = VER_REL_LOCKCONNP1S;
  if (ver != 0) {
    rcol_ass1(holders, ver, 0);
    return;
  }
  ITERCTX it{};
  for (EID v = rcol_foreach_init(vers, &it); v != 0; v = rcol_foreach_next(&it)) rcol_ass1(holders, v, 0);
}

// Starts a refresh: shared access to the relation first, then the version lock. It passes 0 for
// uptodateok_f, so even a full refresh is refused when the version is not outdated. A successful
// start is closed by rel_update_mv_fini, which releases the version.
int rel_update_mv_init(RID mv, ARG what) {
  // The access takes mutex 34 itself and may sleep in its back-off.
  if (const int rc = rel_access(mv, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  const EID ver = rversion_val_or0(rel_info_i(0, mv, WHAT_REL_REL_VERS));
  if (ver == 0) return RPU_E_NOT_MATERIALIZED;
  {
    RelLockGuard g(34);
    if (const int rc = lock_one(ver, what, 0); rc < 0) return rc;
  }
  // A rebuild that does not finish leaves the relation to be rebuilt.
  if (what == VER_FULL) rel_mark_mvs_forcefull(0, 0, mv, 0);
  return 0;
}

// Ends a refresh begun by rel_update_mv_init, and only for the connection whose id is stored as
// holder; otherwise it returns before changing anything. Any what other than VER_FAILED counts as
// success.
int rel_update_mv_fini(RID mv, ARG what) {
  const EID ver = rversion_val_or0(rel_info_i(0, mv, WHAT_REL_REL_VERS));
  if (ver == 0 || ver_ent(VER_REL_LOCKCONNP1S, ver) != me_p1()) return RPU_E_VER_NOT_HELD;
  if (what == VER_FAILED) {
    rel_mark_mvs_forcefull(0, 0, mv, 0);
  } else {
    rel_att_ass1(VER_REL_OUTDATEBITS, ver, 0);
    rel_att_ass1(VER_REL_FORCEFULLBITS, ver, 0);
    // The refresh has consumed these changes; left in place, they would be applied a second time
    // by the next incremental refresh.
    for (const EID d : deps_where(0, MVD_REL_DEPRELS, mv)) {
      empty_col(ent_in(0, MVD_REL_UNAPPLIED, d));
      empty_col(ent_in(0, MVD_REL_VIEW_BASIS, d));
    }
  }
  // The lock is given up last, so no other connection can take the version while its bits and
  // recorded changes are still being reset.
  RelLockGuard g(34);
  ver_store(VER_REL_LOCKCONNP1S, ver, 0);
  return 0;
}

// Marks one relation when mv is nonzero, otherwise each relation in mvs; with both 0 it does
// nothing. Each one gets both bits set on its version and loses its recorded changes, since a full
// rebuild does not need them.
void rel_mark_mvs_forcefull(GID gen, CID mvs, RID mv, BOOL trigmv_okf) {
  (void)trigmv_okf;
  std::vector<RID> rels;
  if (mv != 0) {
    rels.push_back(mv);
  } else if (mvs != 0) {
    ITERCTX it{};
    for (RID r = rcol_foreach_init(mvs, &it); r != 0; r = rcol_foreach_next(&it)) rels.push_back(r);
  }
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  for (const RID r : rels) {
    if (const EID ver = rversion_val_or0(rel_info_i(gen, r, WHAT_REL_REL_VERS)); ver != 0) {
      ver_store(VER_REL_OUTDATEBITS, ver, 1);
      ver_store(VER_REL_FORCEFULLBITS, ver, 1);
    }
    // The next refresh recomputes everything: nothing may follow a base.
    rcol_difference(atts, atts, atts);
    rel_atts(atts, gen, r);
    ITERCTX it{};
    for (AID a = rcol_foreach_init(atts, &it); a != 0; a = rcol_foreach_next(&it)) {
      const CID c = rversion_val_or0(rel_info_i(gen, a, WHAT_ATT_REL_COLS));
      if (c != 0 && rversion_val_or0(rcol_info(c, 46)) != 0) col_orphan(c);
    }
    for (const EID d : deps_where(gen, MVD_REL_DEPRELS, r)) {
      empty_col(ent_in(gen, MVD_REL_UNAPPLIED, d));
      if (ent_in(gen, MVD_REL_AGGRBITS, d) != 0) empty_col(ent_in(gen, MVD_REL_VIEW_BASIS, d));
    }
  }
  rcol_free_temp(atts);
}

// Picks the derived relations whose version an undo may have invalidated. For a saved generation
// sp these are all owned relations that have a version; for the current one, only those whose
// version has an entry in the statement's changes to VER_REL_OUTDATEBITS. Without such a change
// column the scan is skipped.
void rel_undo_find_mvs_and_mark_forcefull(GID sp) {
  const RPU_ENV* e = rel_get_env();
  const bool current = sp == 0 || (e != nullptr && sp == e->gen);
  const CID mvs = rcol_get_temp(RPU_ETYPE_SEL);
  const CID owned = col_in(sp, REL_REL_OWNEDBITS);
  const CID changed = current ? ent_in(0, ATT_REL_STMTCHS, VER_REL_OUTDATEBITS) : 0;
  if (owned != 0 && (!current || changed != 0)) {
    const CID rels = rcol_get_temp(RPU_ETYPE_SEL);
    if (rcol_info(owned, 50) == RPU_ETYPE_SEL)
      rcol_union(rels, owned);
    else
      rcol_exist(rels, owned, 50);
    ITERCTX it{};
    for (RID r = rcol_foreach_init(rels, &it); r != 0; r = rcol_foreach_next(&it)) {
      // The value itself is tested, so a relation present in the set with an entry of 0 is not
      // treated as owned.
      if (rversion_val_or0(rcol_ent1(owned, r)) == 0) continue;
      const EID ver = rversion_val_or0(rel_info_i(sp, r, WHAT_REL_REL_VERS));
      if (ver == 0 || (current && rversion_val_or0(rcol_ent1(changed, ver)) == 0)) continue;
      rcol_ass1(mvs, r, 1);
    }
    rcol_free_temp(rels);
  }
  if (!rcol_empty(mvs)) rel_mark_mvs_forcefull(sp, mvs, 0, 0);
  rcol_free_temp(mvs);
}

// ---- own versions ----
EID rel_make_own_version(GID src, RID rel) {
  const EID old = rversion_val_or0(rel_info_i(src, rel, WHAT_REL_REL_VERS));
  const bool owned = rversion_val_or0(rel_info_i(0, rel, WHAT_REL_REL_OWNEDBITS)) != 0;
  const bool outdated = old != 0 && ver_ent(VER_REL_OUTDATEBITS, old) != 0;
  if (old != 0 && owned && src == 0 && outdated) {
    rel_lock_vers_for_conn(0, old, VER_FULL, 1);
    return old;
  }
  const bool fresh = old == 0 || (!owned && src == 0);
  EID ver = fresh ? rel_allocate_and_change(VER_REL, 0, 1, 465) : rversion_val_or0(rel_info_i(0, rel, WHAT_REL_REL_VERS));
  if (rpu_is_status(ver) || ver == 0) cor::error("rel_make_own_version(%lu): no version\n", static_cast<unsigned long>(rel));
  rel_lock_vers_for_conn(0, ver, VER_FULL, 1);
  const bool takes_over = old == 0 || !owned || src != 0;
  // With no earlier version there is nothing to apply changes to, so the first refresh has to be a
  // full one.
  bool forcefull = old == 0 || ver_ent(VER_REL_FORCEFULLBITS, old) != 0;
  bool columns = takes_over;
  if (takes_over) {
    rel_att_ass1(REL_REL_OWNEDBITS, rel, 1);
    rel_att_ass1(VER_REL_OUTDATEBITS, ver, 1);
    rel_att_ass1(VER_REL_MVS, ver, rel);
    if (src == 0) rel_att_ass1(REL_REL_VERS, rel, ver);
    ver_store(VER_REL_FORCEFULLBITS, ver, forcefull ? 1 : 0);
  } else {
    rel_att_ass1(VER_REL_OUTDATEBITS, old, 1);
    forcefull = ver_ent(VER_REL_FORCEFULLBITS, old) != 0;
  }
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  rel_atts(atts, 0, rel);
  if (!takes_over) {
    // The column of the first attribute stands for all of them when deciding whether an owned
    // version needs new columns.
    const AID first = rcol_first(atts);
    const CID c = first != 0 ? rversion_val_or0(rel_info_i(0, first, WHAT_ATT_REL_COLS)) : 0;
    columns = first != 0 && !forcefull && c != 0 && rversion_val_or0(rcol_info(c, 46)) == 0;
  }
  // Held until return, because the mask, the dependency columns and the attribute columns below
  // are all created in system scope.
  RelLockGuard g(0, SYSCOL_LOCK, 0, "rel_make_own_version");
  if (takes_over) {
    // Read before the new mask is assigned: with src 0 both lookups name the same entry, and the
    // old mask is the source for the new one.
    const CID seen = rversion_val_or0(rel_info_i(src, rel, WHAT_REL_REL_MASKS));
    CID mask = rversion_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
    if (src == 0) {
      mask = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
      rel_att_ass1(REL_REL_MASKS, rel, mask);
    }
    if (seen != 0 && seen != mask) col_subset(mask, seen, 0);
  }
  for (const EID d : deps_where(0, MVD_REL_DEPRELS, rel)) {
    const bool aggr = ent_in(0, MVD_REL_AGGRBITS, d) != 0;
    for (const AID holder : {MVD_REL_UNAPPLIED, MVD_REL_VIEW_BASIS}) {
      if (holder == MVD_REL_VIEW_BASIS && !aggr) continue;
      const ARG etype = holder == MVD_REL_UNAPPLIED ? RPU_ETYPE_SEL : 20;
      const CID seen = ent_in(src, holder, d);
      if (seen != 0 && !takes_over) continue;
      if (seen == 0 || src == 0) {
        const CID c = rcol_create(RPU_SCOPE_SYS, etype);
        // Pending changes are carried over only if the old version was outdated. For an up-to-date
        // one the new column starts empty, as nothing is waiting to be applied.
        if (seen != 0 && outdated) col_subset(c, seen, 0);
        rel_att_ass1(holder, d, c);
      } else if (const CID cur = ent_in(0, holder, d); cur != 0 && cur != seen) {
        col_subset(cur, seen, 0);
      }
    }
  }
  if (columns) {
    const CID garb = rcol_get_temp(RPU_ETYPE_SEL);
    ITERCTX it{};
    for (AID a = rcol_foreach_init(atts, &it); a != 0; a = rcol_foreach_next(&it)) {
      const CID from = rversion_val_or0(rel_info_i(src, a, WHAT_ATT_REL_COLS));
      // Must be read before the assignment below replaces it; it supplies the entry type when src
      // has no column, and may be the column to discard.
      const CID was = rversion_val_or0(rel_info_i(0, a, WHAT_ATT_REL_COLS));
      if (from == 0 && was == 0) continue;  // nothing tells its entry type
      // A forced full refresh recomputes the content, so an empty column of the right type is
      // enough; otherwise the data of src is cloned for later changes to build on.
      const CID c = forcefull || from == 0 ? rcol_create(RPU_SCOPE_SYS, static_cast<ARG>(rcol_info(from != 0 ? from : was, 50)))
                                           : rcol_clone(from, 0);
      rel_att_ass1(ATT_REL_COLS, a, c);
      if (src != 0 && owned && was != 0 && rversion_val_or0(rcol_info(was, 46)) != 0) rcol_ass1(garb, was, 1);
    }
    // Handed over after the loop, when the attributes already point to their new columns.
    if (!rcol_empty(garb)) rel_mark_cols_garbage(garb, 0, 0);
    rcol_free_temp(garb);
  }
  rcol_free_temp(atts);
  return ver;
}

// ---- base changes ----
void rel_maintain_mv_meta(RID baserel, CID sel, const RPAIRS* pairs, AID iatt, BOOL insertf, ARG type) {
  std::vector<EID> deps;
  if (baserel != 0) {
    deps = deps_where(0, MVD_REL_BASERELS, baserel);
  } else {
    std::vector<AID> atts;
    if (iatt != 0) atts.push_back(iatt);
    if (pairs != nullptr)
      for (ARG i = 0; i < pairs->argc; i++) atts.push_back(pairs->pairs[i].fst);
    for (const AID a : atts)
      for (const EID d : deps_where(0, MVD_REL_BASEATTS, a))
        if (std::find(deps.begin(), deps.end(), d) == deps.end()) deps.push_back(d);
  }
  const bool in_stmt = rel_in_statement(0);
  const CID tups = rcol_get_temp(RPU_ETYPE_SEL), fresh = rcol_get_temp(RPU_ETYPE_SEL);
  for (const EID d : deps) {
    const RID deprel = ent_in(0, MVD_REL_DEPRELS, d);
    // MV_KEYDEPS handles only relations that serve a key, MV_OTHERS only the rest, so the two
    // calls together cover each dependency once. Other types apply no filter.
    if (type == MV_KEYDEPS || type == MV_OTHERS)
      if (key_derived(deprel) != (type == MV_KEYDEPS)) continue;
    const EID cur = rversion_val_or0(rel_info_i(0, deprel, WHAT_REL_REL_VERS));
    EID ver = cur;
    if (cur != 0 && rversion_val_or0(rel_info_i(0, deprel, WHAT_REL_REL_OWNEDBITS)) != 0 &&
        ver_ent(VER_REL_OUTDATEBITS, cur) != 0)
      rel_lock_vers_for_conn(0, cur, VER_FULL, 1);
    else
      ver = rel_make_own_version(0, deprel);
    // A version due for a full rebuild records nothing, since the rebuild does not read the
    // changes.
    if (ver_ent(VER_REL_FORCEFULLBITS, ver) == 0) {
      if (sel != 0)
        rcol_subset(tups, sel, 0);
      else
        rcol_subset(tups, rversion_val_or0(rel_info_i(0, baserel, WHAT_REL_REL_MASKS)), 0);
      rcol_union(rel_create_if_null(0, d, MVD_REL_UNAPPLIED), tups);  // takes the lock to make one
      if (ent_in(0, MVD_REL_AGGRBITS, d) != 0) {
        CID basis = ent_in(0, MVD_REL_VIEW_BASIS, d);
        if (basis == 0) {
          RelLockGuard g(0, SYSCOL_LOCK, 0, "rel_maintain_mv_meta");
          basis = rcol_create(RPU_SCOPE_SYS, 20);
          rel_att_ass1(MVD_REL_VIEW_BASIS, d, basis);
        }
        // Only the first value since the last refresh is kept.
        rcol_exist(fresh, basis, EXIST_ANY);
        // If basis already holds tuples 5 and 8 and the change covers 5 and 9, only 9 is left in
        // fresh, and 5 keeps its earlier value.
        rcol_difference(fresh, tups, fresh);
        if (!rcol_empty(fresh)) {
          const AID batt = ent_in(0, MVD_REL_BASEATTS, d);
          CID from = ent_in(0, ATT_REL_OLD_COLS, batt);
          // Outside a statement the current column is read, so it must still hold the values from
          // before the change.
          if (!in_stmt || from == 0) from = rversion_val_or0(rel_info_i(0, batt, WHAT_ATT_REL_COLS));
          // Inserted tuples have no earlier value, so 0 is recorded for them.
          if (insertf || from == 0) {
            rcol_assign1(basis, fresh, 0);
          } else {
            ITERCTX it{};
            for (TID t = rcol_foreach_init(fresh, &it); t != 0; t = rcol_foreach_next(&it))
              rcol_ass1(basis, t, rversion_val_or0(rcol_ent1(from, t)));
          }
        }
      }
    }
    // Released per dependency, because a later one may name the same derived relation and lock its
    // version again.
    rel_unlock_vers_for_conn(0, ver);
  }
  rcol_free_temp(tups);
  rcol_free_temp(fresh);
}
