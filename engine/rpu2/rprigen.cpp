// Private generations: a transaction's first generation made from a public
// one, further ones made from its current generation (savepoints), the
// links between transactions and generations, owned bits, and the keys'
// deferral a transaction starts from.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG RPRIGEN_EXIST_ANY = 49;

bool rprigen_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rprigen_val_or0(EID v) { return rprigen_is_value(v) ? v : 0; }

// Column c's entry for t, 0 for none.
EID rprigen_ent(CID c, TID t) { return c == 0 ? 0 : rprigen_val_or0(rcol_ent1(c, t)); }

// In the connection's generation: the column of system attribute a and the
// mask of system relation r, 0 for none.
CID own_col(AID a) { return rprigen_val_or0(rel_info_i(0, a, WHAT_ATT_REL_COLS)); }
CID own_mask(RID r) { return rprigen_val_or0(rel_info_i(0, r, WHAT_REL_REL_MASKS)); }

CID new_col(ARG scope, ARG etype) {
  // A status or a 0 is raised as an error here, so callers use the new column id without checking
  // it.
  const CID c = rcol_create(scope, etype);
  if (rpu_is_status(c) || c == 0) cor::error("rel_create_pri_gen(): create failure %ld\n", static_cast<long>(c));
  return c;
}

// A read-only generation stores values without an index, but for the
// object types and the attributes' relations and domains.
ARG readonly_etype(AID a, ARG etype) {
  // Just RPU_ETYPE_VAL19 is ever replaced; other element types pass through unchanged.
  if (etype != RPU_ETYPE_VAL19) return etype;
  switch (a) {
    case REL_REL_OTYPES: case ATT_REL_RELS: case ATT_REL_DOMS: case ATT_REL_OTYPES: case DOM_REL_OTYPES: return etype;
    default: return RPU_ETYPE_VAL20;
  }
}

// dst gets, for every object with an entry in the change-set column src, a
// selection of its own holding a copy of that object's set.
void copy_change_sets(CID dst, CID src, AID a) {
  if (src == 0) return;
  const CID objs = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_exist(objs, src, RPRIGEN_EXIST_ANY);
  ITERCTX c{};
  for (TID t = rcol_foreach_init(objs, &c); t != 0; t = rcol_foreach_next(&c)) {
    // The entries of src are themselves ids of sets. Copying the column alone would leave both
    // generations pointing at the same sets, and a later change in one would show in the other.
    const CID from = rprigen_ent(src, t);
    if (from == 0) continue;
    const CID to = new_col(rel_scope_tbl(a), RPU_ETYPE_SEL);
    col_subset(to, from, 0);
    rcol_ass1(dst, t, to);
  }
  rcol_free_temp(objs);
}

bool sets_up_in_cache(RID sysrel, EID obj) {
  // The range test comes first, so rel_att_init_in_pri isn't asked about attributes above the
  // system range.
  return sysrel == REL_REL ? rel_init_in_pri(obj) != 0 : obj <= RPU_NSYSATTS && rel_att_init_in_pri(obj);
}

}  // namespace

GID rel_create_pri_gen(XID tran, GID source, BOOL rof) {
  // Makes source the connection's generation first, because own_col, own_mask and the type test
  // below read with generation 0.
  rel_env_update(source, 0);
  // Decides between the two ways of building: from a public generation a transaction starts
  // afresh, from a private one a savepoint carries its state on.
  const bool pub = (rprigen_val_or0(rel_info_i(0, 0, WHAT_GEN_REL_OTYPES)) & OT_PUBLIC) != 0;
  GID gen = 0;
  {
    RelLockGuard g37(37, 0, 0, "rel_create_pri_gen");
    // The seed names every attribute's column; it is at the same time the
    // generation's ATT_REL_COLS.
    const CID seed = new_col(RPU_SCOPE_SYS, rof ? RPU_ETYPE_VAL20 : RPU_ETYPE_VAL19);
    col_subset(seed, own_col(ATT_REL_COLS), own_mask(ATT_REL));
    // The copied entry still names the source's column, so the seed is made to point to itself.
    rcol_ass1(seed, ATT_REL_COLS, seed);
    gen = rel_allocate_and_change(GEN_REL, 0, 1, 466);
    if (rpu_is_status(gen) || gen == 0)
      cor::error("rel_create_pri_gen(): gen allocation failed %ld\n", static_cast<long>(gen));

    CID made[RPU_NSYSATTS + 1] = {};
    made[ATT_REL_COLS] = seed;
    for (AID a = 1; a <= RPU_NSYSATTS; a++) {
      // A skipped attribute keeps the entry copied into the seed, so the new generation shares
      // that column with its source.
      if (a == ATT_REL_COLS || !rel_att_init_in_pri(a)) continue;
      if (rof && !rel_in_readonly(a)) {
        // Entry 0 means that a read-only generation has no column for this attribute, rather than
        // a shared one.
        rcol_ass1(seed, a, 0);
        continue;
      }
      const ARG etype = rof ? readonly_etype(a, rel_att_etype(a)) : rel_att_etype(a);
      const CID src = own_col(a);
      const CID col = new_col(RPU_SCOPE_SYS, etype);
      if (pub) {
        // Columns not needed in public generations, or meant to begin null, stay empty. The others
        // are copied for the objects in the mask of their relation.
        if (rel_needed_in_pub(a) && !rel_initially_null(a) && src != 0)
          col_subset(col, src, own_mask(rel_sysatt_rel(a)));
      } else if (a == ATT_REL_CHANGES || a == REL_REL_MASKCHS) {
        // A savepoint never shares a change set with the generation after it.
        copy_change_sets(col, src, a);
      } else if (rel_scope_tbl(a) != RPU_SCOPE_TEMP && a != REL_REL_OWNEDBITS && src != 0) {
        col_subset(col, src, 0);
      }
      rcol_ass1(seed, a, col);
      made[a] = col;
    }
    // The seed is recorded in the generation's row before rel_clr_privates looks up columns by
    // gen.
    rcol_ass1(GEN_REL_SEEDCOLS, gen, seed);
    rcol_ass1(GEN_REL_OTYPES, gen, 0);

    // The object types came with the source's owned bits.
    rel_clr_privates(gen, REL_REL);
    rel_clr_privates(gen, ATT_REL);
    const CID rotypes = made[REL_REL_OTYPES], aotypes = made[ATT_REL_OTYPES];
    // After the source's owned bits are cleared, just the attributes whose columns were made above
    // are marked. Shared columns stay unmarked, which keeps the two kinds apart.
    for (AID a = 1; a <= RPU_NSYSATTS; a++)
      if (made[a] != 0) rcol_ass1(aotypes, a, rprigen_ent(aotypes, a) | OT_OWNED);
    if (pub) {
      for (AID a = 1; a <= RPU_NSYSATTS; a++) {
        // A new transaction begins with empty read and change sets of its own; a read-only one
        // gets no change sets.
        if (rel_sysatt_init_readset(a)) rcol_ass1(made[ATT_REL_TREADS], a, new_col(RPU_SCOPE_SYS, RPU_ETYPE_SEL));
        if (!rof && rel_sysatt_init_change(a))
          rcol_ass1(made[ATT_REL_CHANGES], a, new_col(RPU_SCOPE_SYS, RPU_ETYPE_SEL));
      }
    }
    for (RID r = 1; r <= RPU_NSYSRELS; r++) {
      if (!rel_init_in_pri(r)) continue;
      const CID m = new_col(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
      // Each of these masks is a copy, so adding or deleting tuples here leaves the source's mask
      // as it was.
      col_subset(m, own_mask(r), 0);
      rcol_ass1(made[REL_REL_MASKS], r, m);
      rcol_ass1(rotypes, r, rprigen_ent(rotypes, r) | OT_OWNED);
    }

    if (pub) {
      if (!rof) rel_init_keys(gen);
      rel_set_trans_gens(tran, source, gen, REL_GEN_NEW_TRAN);
    } else {
      // Passing the parent the transaction already has makes rel_set_trans_gens leave the sibling
      // links alone and just chain the new generation.
      rel_set_trans_gens(tran, rprigen_ent(TRAN_REL_PARENTS, tran), gen, REL_GEN_NEW_SP);
    }
  }
  // The connection moves to the new generation once it is complete and the lock has been released.
  rel_env_update(gen, 1);
  return gen;
}

void rel_set_trans_gens(XID tran, GID new_parent, GID new_current, ARG what) {
  const auto link_youngest = [tran](GID parent) {
    // Transactions of one parent form a list from older to younger, with the parent naming the
    // youngest. If the parent's child is 7 and 9 is linked, 9 gets predecessor 7, 7 gets successor
    // 9, and the parent now names 9.
    const XID older = rprigen_ent(GEN_REL_CHILDS, parent);
    rcol_ass1(TRAN_REL_PREDS, tran, older);
    rcol_ass1(TRAN_REL_SUCCS, tran, 0);
    if (older != 0) rcol_ass1(TRAN_REL_SUCCS, older, tran);
    rcol_ass1(GEN_REL_CHILDS, parent, tran);
  };
  const auto make_current = [tran](GID cur) {
    rcol_ass1(TRAN_REL_CURRENTS, tran, cur);
    if (cur == 0) return;
    // The entries may hold values from earlier use, so the generation starts as the newest in its
    // chain and without child transactions.
    rcol_ass1(GEN_REL_SUCCS, cur, 0);
    rcol_ass1(GEN_REL_CHILDS, cur, 0);
    rcol_ass1(GEN_REL_TRANS, cur, tran);
  };
  if (what == REL_GEN_NEW_TRAN) {
    if (new_parent != 0) {
      rcol_ass1(TRAN_REL_PARENTS, tran, new_parent);
      link_youngest(new_parent);
      if (new_current != 0) rcol_ass1(GEN_REL_PREDS, new_current, 0);
    }
    if (new_current != 0) make_current(new_current);
    return;
  }
  // Both are read before anything is written, as the steps below overwrite these entries.
  const GID old_parent = rprigen_ent(TRAN_REL_PARENTS, tran), old_current = rprigen_ent(TRAN_REL_CURRENTS, tran);
  if (new_parent != old_parent) {
    rcol_ass1(TRAN_REL_PARENTS, tran, new_parent);
    const XID older = rprigen_ent(TRAN_REL_PREDS, tran), younger = rprigen_ent(TRAN_REL_SUCCS, tran);
    // The transaction leaves its old list before link_youngest overwrites its neighbour entries.
    // From 7, 8, 9, taking out 8 joins 7 and 9; taking out 9 ends the list at 8 and makes the old
    // parent name 8.
    if (older != 0) rcol_ass1(TRAN_REL_SUCCS, older, younger);
    if (younger != 0)
      rcol_ass1(TRAN_REL_PREDS, younger, older);
    else if (old_parent != 0)
      rcol_ass1(GEN_REL_CHILDS, old_parent, older);
    if (new_parent != 0) {
      link_youngest(new_parent);
      if (new_current != 0) rcol_ass1(GEN_REL_PREDS, new_current, 0);
    } else {
      // Without a new parent, neither generation belongs to the transaction any longer.
      if (old_current != 0) rcol_ass1(GEN_REL_TRANS, old_current, 0);
      if (new_current != 0) rcol_ass1(GEN_REL_TRANS, new_current, 0);
    }
  }
  if (new_current != old_current) make_current(new_current);
  if (what == REL_GEN_NEW_SP) {
    // A savepoint follows the former current generation: going from 20 to 21, 20 gets successor 21
    // and 21 gets predecessor 20. rel_change_info walks these predecessor links.
    if (old_current != 0) rcol_ass1(GEN_REL_SUCCS, old_current, new_current);
    if (new_current != 0) rcol_ass1(GEN_REL_PREDS, new_current, old_current);
    return;
  }
  if (what == REL_GEN_ROLLBACK || what == REL_GEN_COMMIT) {
    // The row's remaining values are cleared before its number is given up, so a later transaction
    // with that number doesn't find them.
    for (AID a : {TRAN_REL_CURRENTS, TRAN_REL_XTYPES, TRAN_REL_ATYPES, TRAN_REL_ISOLA, TRAN_REL_WRITEBITS,
                  TRAN_REL_VARYBITS})
      rcol_ass1(a, tran, 0);
    rel_delete_and_change(TRAN_REL, 0, tran, 0);
  }
}

void rel_clr_privates(GID gen, RID sysrel) {
  RPU_ENV* e = rel_get_env();
  if (gen == 0 && e != nullptr) gen = e->gen;
  const bool own = e != nullptr && gen == e->gen;
  const ARG code = sysrel == REL_REL ? WHAT_REL_REL_OTYPES : WHAT_ATT_REL_OTYPES;
  const CID col = rprigen_val_or0(rel_info_i(gen, rel_otypes_att(sysrel), WHAT_ATT_REL_COLS));
  if (col == 0) cor::error("rel_clr_privates(%lu %lu): no column\n", gen, sysrel);
  const CID owned = rcol_get_temp(RPU_ETYPE_SEL);
  // The owned objects are collected first, so clearing the bit doesn't alter the set being walked.
  rel_select_otype(owned, gen, sysrel, OT_OWNED);
  ITERCTX c{};
  for (TID t = rcol_foreach_init(owned, &c); t != 0; t = rcol_foreach_next(&c)) {
    const EID now = rprigen_ent(col, t) & ~OT_OWNED;
    rcol_ass1(col, t, now);
    // The cached type is updated too, but just for the connection's own generation and for objects
    // the cache sets up.
    if (own && sets_up_in_cache(sysrel, t)) rel_env_update1(e, t, now, code);
  }
  rcol_free_temp(owned);
}

void rel_init_keys(GID gen) {
  const CID deferred = rprigen_val_or0(rel_info_i(gen, KEY_REL_DEFERRED, WHAT_ATT_REL_COLS));
  if (deferred == 0) cor::error("rel_init_keys(%lu): no column\n", gen);
  // Fills the generation's deferral column from the keys' initial setting, for the keys in its
  // mask. The column must exist already, which is why rel_create_pri_gen calls this after making
  // the columns and masks.
  col_subset(deferred, KEY_REL_INITIALLY, rprigen_val_or0(rel_info_i(gen, KEY_REL, WHAT_REL_REL_MASKS)));
}
