// Conversion of a format-4.3 database to 4.4 at mount, in place on the
// column layer's columns, before any connection is attached; and the check
// of the converted system relations.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr EID OLD_MAJOR = 4, OLD_MINOR = 3;
constexpr AID OLD_DROPPED_ATT = 70;  // gone in 4.4
constexpr AID NEW_ATT = KEY_REL_TRIGGERMVS;
constexpr uint64_t SWAP_FAILED = 0x7fffffffffffffffULL;
constexpr int CONVERTED_KEYS_DROPPED = 10103;
constexpr EID RCONVERT_OT_MATERIALIZED = 0x20;

// 4.3 attributes 60-69 move up by one; 70 disappears; the rest keep theirs.
AID att_old_to_new(AID a) {
  if (a >= 60 && a <= 69) return a + 1;
  return a == OLD_DROPPED_ATT ? 0 : a;
}

void remove_or_die(CID col) {
  const int rc = col_remove(col);
  if (rc < 0) cor::error("rel_convert(%lu): col_remove failed %d\n", static_cast<unsigned long>(col), rc);
}

// Renumbers the system tuples 1-86 of col by the attribute map: a value
// column's values and a selection's members move to their new numbers.
// User numbers (from 1024) keep theirs: both formats reserve as many.
void renumber_atts(CID col) {
  if (col == 0 || col == RPU_UNSET) return;
  EID old[RPU_NSYSATTS + 1] = {};
  for (AID a = 1; a <= RPU_NSYSATTS; a++) old[a] = rcol_ent1(col, a);
  for (AID a = 1; a <= RPU_NSYSATTS; a++)
    if (old[a] != 0) rcol_ass1(col, a, 0);
  for (AID a = 1; a <= RPU_NSYSATTS; a++)
    if (AID n = att_old_to_new(a); n != 0 && old[a] != 0) rcol_ass1(col, n, old[a]);
}

// In every column-storing system attribute of the seed the column moved to
// other replaces fixed: those that held the old column hold fixed now.
void rel_replace_new_with_other(CID seed, CID fixed, CID old, CID other) {
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (!rel_stores_cols(a)) continue;
    CID c = rcol_ent1(seed, a);
    if (c == fixed) c = other;
    else if (c == old) c = fixed;
    if (c == 0 || rcol_empty(c)) continue;
    TID hit = 0;
    if (rcol_info(c, 50) == 20) {
      for (TID t = 1; t <= rcol_info(c, 41); t++)
        if (rcol_ent1(c, t) == fixed) hit = t;
    } else {
      hit = rcol_sel1(c, fixed);
      if (rpu_is_status(hit)) hit = 0;
    }
    if (hit != 0) rcol_ass1(c, hit, other);
  }
}

// Moves old to the fixed id, of entry type etype, giving whatever held that
// id another one; answers whether anything was moved.
bool move_to_fixed(CID seed, CID old, CID fixed, ARG etype) {
  if (old == fixed) return false;
  rcol_release_all_temps();
  const uint64_t other = col_swap(fixed, 0);
  if (other == SWAP_FAILED) cor::error("rel_convert(%lu): col_swap failed\n", static_cast<unsigned long>(fixed));
  col_promote(fixed, etype);
  if (old != 0) {
    if (col_swap(fixed, old) == SWAP_FAILED)
      cor::error("rel_convert(%lu): col_swap failed\n", static_cast<unsigned long>(old));
    col_promote(fixed, etype);
    remove_or_die(old);
  }
  if (other != 0) rel_replace_new_with_other(seed, fixed, old, other);
  return true;
}

// The seed column of the first generation, the lowest tuple holding one.
CID first_seed() {
  const TID last = rcol_info(GEN_REL_SEEDCOLS, 41);
  for (TID g = 1; !rpu_is_status(last) && g <= last; g++)
    if (const CID s = rcol_ent1(GEN_REL_SEEDCOLS, g); s != 0 && !rpu_is_status(s)) return s;
  cor::error("rel_convert(): no generation\n");
}

// A system relation's tuple-use column and its mask in the generation.
struct SysRel {
  CID tusc, mask;
};
SysRel sysrel(CID seed, RID r) { return {rcol_ent1(REL_REL_TUSCS, r), rcol_ent1(rcol_ent1(seed, REL_REL_MASKS), r)}; }

// The tuples of r's mask whose value of att is v.
std::vector<TID> tuples_where(CID mask, CID att, EID v) {
  std::vector<TID> ts;
  ITERCTX it{};
  for (TID t = rcol_foreach_init(mask, &it); t != 0; t = rcol_foreach_next(&it))
    if (rcol_ent1(att, t) == v) ts.push_back(t);
  return ts;
}

// Deletes tuples of system relation r; a failure leaves dangling metadata
// behind a key the conversion claims to have dropped, so it is fatal.
void delete_or_die(const SysRel& r, const std::vector<TID>& ts, KID key) {
  for (TID t : ts) {
    int rc = col_assign1(r.mask, 0, t, 0);
    if (rc >= 0) rc = col_assign1(r.tusc, 0, t, 0);
    if (rc < 0)
      cor::error("rel_convert(): dropping foreign key %lu failed %d\n", static_cast<unsigned long>(key), rc);
  }
}

TID allocate(const SysRel& r) {
  const TID t = rcol_allocate1(r.tusc);
  if (rpu_is_status(t) || t == 0) cor::error("rel_convert(): allocation failed %ld\n", static_cast<long>(t));
  rcol_ass1(r.mask, t, 1);
  return t;
}

// Foreign keys with an index: dropped when a pair of key attributes has
// different domains, else given a trigger view over the referred
// attributes. Answers whether a key was dropped.
bool convert_keys(CID seed) {
  const SysRel keys = sysrel(seed, KEY_REL), katts = sysrel(seed, KATT_REL), vers = sysrel(seed, VER_REL),
               mvds = sysrel(seed, MVD_REL), rels = sysrel(seed, REL_REL);
  const CID vers_att = rcol_ent1(seed, REL_REL_VERS), basis_att = rcol_ent1(seed, MVD_REL_VIEW_BASIS);
  bool dropped = false;
  ITERCTX it{};
  std::vector<KID> fks;
  for (TID k = rcol_foreach_init(keys.mask, &it); k != 0; k = rcol_foreach_next(&it))
    if (rcol_ent1(KEY_REL_FKNDXS, k) != 0) fks.push_back(k);
  for (KID k : fks) {
    const RID ndx = rcol_ent1(KEY_REL_FKNDXS, k);
    const std::vector<TID> pairs = tuples_where(katts.mask, KATT_REL_KEYS, k);
    const std::vector<TID> deps = tuples_where(mvds.mask, MVD_REL_DEPRELS, ndx);
    bool mismatch = false;
    for (TID p : pairs)
      mismatch = mismatch || rcol_ent1(ATT_REL_DOMS, rcol_ent1(KATT_REL_ATTS, p)) !=
                                 rcol_ent1(ATT_REL_DOMS, rcol_ent1(KATT_REL_REFS, p));
    if (mismatch) {
      delete_or_die(mvds, deps, k);
      if (const EID v = vers_att ? rcol_ent1(vers_att, ndx) : 0; v != 0) delete_or_die(vers, {v}, k);
      delete_or_die(rels, {ndx}, k);
      delete_or_die(katts, pairs, k);
      delete_or_die(keys, {k}, k);
      dropped = true;
      continue;
    }
    const RID mv = allocate(rels);
    const TID ver = allocate(vers);
    rcol_ass1(VER_REL_OUTDATEBITS, ver, 1);
    rcol_ass1(VER_REL_MVS, ver, mv);
    if (vers_att) rcol_ass1(vers_att, mv, ver);
    rcol_ass1(rcol_ent1(seed, REL_REL_MASKS), mv, rcol_create(1, RPU_ETYPE_SEL));
    rcol_ass1(rcol_ent1(seed, REL_REL_OTYPES), mv, RCONVERT_OT_MATERIALIZED);
    rcol_ass1(KEY_REL_TRIGGERMVS, k, mv);
    const RID base_rel = rcol_ent1(KEY_REL_RELS, rcol_ent1(KEY_REL_REFS, k));
    std::vector<AID> referred;
    for (TID p : pairs)
      if (const AID a = rcol_ent1(KATT_REL_REFS, p); std::find(referred.begin(), referred.end(), a) == referred.end())
        referred.push_back(a);
    for (AID a : referred) {
      const TID m = allocate(mvds);
      rcol_ass1(MVD_REL_DEPRELS, m, mv);
      rcol_ass1(MVD_REL_BASEATTS, m, a);
      rcol_ass1(MVD_REL_BASERELS, m, base_rel);
      rcol_ass1(MVD_REL_BASEDOMS, m, rcol_ent1(ATT_REL_DOMS, a));
      rcol_ass1(MVD_REL_AGGRBITS, m, 1);
      if (const CID un = rcol_ent1(seed, MVD_REL_UNAPPLIED); un != 0) rcol_ass1(un, m, rcol_create(1, RPU_ETYPE_SEL));
      if (basis_att) rcol_ass1(basis_att, m, rcol_create(1, 20));
    }
    for (TID d : deps) {
      if (rcol_ent1(MVD_REL_AGGRBITS, d) == 0) continue;
      rcol_ass1(MVD_REL_AGGRBITS, d, 0);
      if (const CID b = basis_att ? rcol_ent1(basis_att, d) : 0; b != 0) {
        remove_or_die(b);
        rcol_ass1(basis_att, d, 0);
      }
    }
  }
  return dropped;
}

}  // namespace

int rel_convert(EID major, EID minor) {
  if (major != OLD_MAJOR || minor != OLD_MINOR) return RPU_E_TOO_OLD;
  // Nothing is changed unless the database stopped cleanly with one
  // generation and no transaction.
  if (rcol_ent1(STATE_REL_ATT, 3) != 0 || rcol_info(GEN_REL_SEEDCOLS, 39) != 1 || !rcol_empty(TRAN_REL_XTYPES))
    return RPU_E_NOT_CLEAN;
  const CID seed = first_seed();

  // The dropped attribute's column goes; then the seed and the columns of
  // ATT_REL indexed by attribute number are renumbered. The relation map is
  // the identity: REL_REL's columns keep their tuples.
  if (const CID c = rcol_ent1(seed, OLD_DROPPED_ATT); c != 0) {
    remove_or_die(c);
    rcol_ass1(seed, OLD_DROPPED_ATT, 0);
  }
  renumber_atts(seed);
  for (AID a = rel_att_min(ATT_REL); a <= rel_att_max(ATT_REL); a++)
    if (a != ATT_REL_COLS) renumber_atts(rcol_ent1(seed, a));
  const CID rel_masks = rcol_ent1(seed, REL_REL_MASKS);
  const CID att_mask = rcol_ent1(rel_masks, ATT_REL), rel_mask = rcol_ent1(rel_masks, REL_REL);
  renumber_atts(att_mask);
  rcol_mask(att_mask, 1, RPU_NSYSATTS);
  rcol_mask(rel_mask, 1, RPU_NSYSRELS);
  if (rcol_ent1(seed, REL_REL_TUSCS) != 0) {
    rcol_mask(rcol_ent1(REL_REL_TUSCS, ATT_REL), 1, RPU_RESERVED_ATTS);
    rcol_mask(rcol_ent1(REL_REL_TUSCS, REL_REL), 1, RPU_RESERVED_RELS);
  }

  // Shared attributes, tuple-use columns and shared masks at their fixed ids.
  for (AID a = 3; a <= RPU_NSYSATTS; a++) {
    if (rel_sysatt_otype(a) != 1) continue;
    const CID c = rcol_ent1(seed, a);
    if (c == 0 || c == a) continue;
    move_to_fixed(seed, c, a, rel_att_etype(a));
    rcol_ass1(seed, a, a);
  }
  for (RID r = 1; r <= RPU_NSYSRELS; r++) {
    const CID t = rcol_ent1(REL_REL_TUSCS, r);
    if (t != r + RPU_NSYSATTS && move_to_fixed(seed, t, r + RPU_NSYSATTS, RPU_ETYPE_SEL))
      rcol_ass1(REL_REL_TUSCS, r, r + RPU_NSYSATTS);
    const CID m = rcol_ent1(rel_masks, r);
    if (rel_sysrel_otype(r) == 1 && m != r + 98 && move_to_fixed(seed, m, r + 98, RPU_ETYPE_SEL))
      rcol_ass1(rel_masks, r, r + 98);
  }
  // The new shared attribute lives at its fixed id like the others, empty.
  if (rcol_info(NEW_ATT, 50) != rel_att_etype(NEW_ATT)) move_to_fixed(seed, 0, NEW_ATT, rel_att_etype(NEW_ATT));

  const int result = convert_keys(seed) ? CONVERTED_KEYS_DROPPED : RPU_I_CONVERTED;

  const CID otypes = rcol_ent1(seed, ATT_REL_OTYPES);
  ITERCTX it{};
  for (TID t = rcol_foreach_init(att_mask, &it); t != 0; t = rcol_foreach_next(&it)) {
    const EID ot = rcol_ent1(otypes, t);
    if (!rel_valid_otype(ATT_REL, ot))
      cor::error("rel_convert(): invalid otype %lx in ATT_REL\n", static_cast<unsigned long>(ot));
  }

  // What 4.4 added: attribute 60 (shared, so no column of the generation).
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    EID ma = 0, mi = 0;
    rel_sysatt_base_version(&ma, &mi, a);
    if (ma < OLD_MAJOR || (ma == OLD_MAJOR && mi <= OLD_MINOR)) continue;
    if (rel_sysatt_otype(a) != 1) rcol_ass1(seed, a, rcol_create(1, rel_att_etype(a)));
    rcol_ass1(ATT_REL_RELS, a, rel_sysatt_rel(a));
    rcol_ass1(otypes, a, rel_sysatt_otype(a));
  }
  rel_set_version();
  return result;
}

void rel_set_version() {
  rcol_ass1(STATE_REL_ATT, 1, RPU_FORMAT_MAJOR);
  rcol_ass1(STATE_REL_ATT, 2, RPU_FORMAT_MINOR);
}

namespace {

const char* sysrel_name(RID r) { return rel_sysrel_name(r); }

// The generation's column of system attribute a.
CID rconvert_col_in(CID seed, AID a) { return rel_sysatt_otype(a) == 1 ? a : rcol_ent1(seed, a); }

// Masks and tuple-use columns of REL_REL and ATT_REL over their system
// numbers and blanks, and no attribute of theirs set on a blank.
void check_numbering(CID seed, RID rel, TID sys_last, TID blank_last) {
  const char* name = sysrel_name(rel);
  const CID mask = rcol_ent1(rconvert_col_in(seed, REL_REL_MASKS), rel), tusc = rcol_ent1(REL_REL_TUSCS, rel);
  bool sys_in_mask = true, blank_in_mask = false, sys_in_tusc = true, blank_in_tusc = true;
  for (TID t = 1; t <= blank_last; t++) {
    const bool in_mask = rcol_ent1(mask, t) != 0, in_tusc = rcol_ent1(tusc, t) != 0;
    if (t <= sys_last) {
      sys_in_mask = sys_in_mask && in_mask;
      sys_in_tusc = sys_in_tusc && in_tusc;
    } else {
      blank_in_mask = blank_in_mask || in_mask;
      blank_in_tusc = blank_in_tusc && in_tusc;
    }
  }
  const auto id = [](CID c) { return static_cast<unsigned long>(c); };
  if (!sys_in_mask) cor::error("rel_convert_check(%s): system objects missing from mask %lu\n", name, id(mask));
  if (blank_in_mask) cor::error("rel_convert_check(%s): objects in blanks %lu\n", name, id(mask));
  if (!sys_in_tusc) cor::error("rel_convert_check(%s): system objects missing from tusc %lu\n", name, id(tusc));
  if (!blank_in_tusc) cor::error("rel_convert_check(%s): blanks missing from tusc %lu\n", name, id(tusc));
  for (AID a = rel_att_min(rel); a <= rel_att_max(rel); a++) {
    const CID c = rconvert_col_in(seed, a);
    if (c == 0 || rcol_empty(c)) continue;
    for (TID t = sys_last + 1; t <= blank_last; t++)
      if (rcol_ent1(c, t) != 0) cor::error("rel_convert_check(%s): blanks filled in %lu\n", rel_sysatt_name(a), id(c));
  }
}

}  // namespace

int rel_convert_check() {
  const CID seed = first_seed();
  check_numbering(seed, REL_REL, RPU_NSYSRELS, RPU_RESERVED_RELS);
  check_numbering(seed, ATT_REL, RPU_NSYSATTS, RPU_RESERVED_ATTS);
  const CID att_otypes = rconvert_col_in(seed, ATT_REL_OTYPES), rel_otypes = rconvert_col_in(seed, REL_REL_OTYPES);
  for (AID a = 1; a <= RPU_NSYSATTS; a++)
    if (const EID ot = rcol_ent1(att_otypes, a); ot != rel_sysatt_otype(a))
      cor::error("rel_convert_check(): att %s has bad otype %lx (not %lx)\n", rel_sysatt_name(a),
                 static_cast<unsigned long>(ot), static_cast<unsigned long>(rel_sysatt_otype(a)));
  for (RID r = 1; r <= RPU_NSYSRELS; r++)
    if (const EID ot = rcol_ent1(rel_otypes, r); ot != rel_sysrel_otype(r))
      cor::error("rel_convert_check(): rel %s has bad otype %lx (not %lx)\n", sysrel_name(r),
                 static_cast<unsigned long>(ot), static_cast<unsigned long>(rel_sysrel_otype(r)));
  for (RID r : {TRAN_REL, NDX_REL})
    if (!rcol_empty(rcol_ent1(rconvert_col_in(seed, REL_REL_MASKS), r)))
      cor::error("rel_convert_check(): rel %s is not empty\n", sysrel_name(r));
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    const RID refers = rel_sysatt_pkrel(a);
    if (a == ATT_REL_RELS || (refers != REL_REL && refers != ATT_REL)) continue;
    const CID c = rconvert_col_in(seed, a);
    if (c == 0 || rcol_empty(c)) continue;
    const EID least = refers == REL_REL ? RPU_RESERVED_RELS : RPU_RESERVED_ATTS;
    for (TID t = 1, last = rcol_info(c, 41); t <= last; t++)
      if (const EID v = rcol_ent1(c, t); v != 0 && v < least)
        cor::error("rel_convert_check(): att %s/%lu has uncoverted RID/AID\n", rel_sysatt_name(a),
                   static_cast<unsigned long>(a));
  }
  return 0;
}
