// Deleting runs of generations with the upkeep of the metadata, and the
// columns a generation refers to.
#include <optional>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG RGENDEL_EXIST_ANY = 49;
constexpr ARG RGENDEL_SETOP_INTERSECT = 81, RGENDEL_SETOP_UNION = 82, RGENDEL_SETOP_DIFF = 83;
constexpr ARG RGENDEL_SEL_IN = 65;
constexpr ARG DEL_ROLLBACK = 145, DEL_TO_SAVEPOINT = 146, DEL_PREPARE_FAILED = 147, DEL_REBASE = 148,
              DEL_COMMIT = 149, RGENDEL_DEL_PUB = 152;

bool rgendel_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rgendel_val_or0(EID v) { return rgendel_is_value(v) ? v : 0; }
EID rgendel_ent(CID c, TID t) { return c == 0 ? 0 : rgendel_val_or0(rcol_ent1(c, t)); }

using Sel = RelTempSel;

// gen's column of system attribute a and gen's mask of system relation r
// (0 for none).
CID rgendel_col_in(GID gen, AID a) { return rgendel_val_or0(rel_info_i(gen, a, WHAT_ATT_REL_COLS)); }
CID rgendel_mask_in(GID gen, RID r) { return rgendel_val_or0(rel_info_i(gen, r, WHAT_REL_REL_MASKS)); }
bool rgendel_is_public(GID gen) { return (rgendel_ent(GEN_REL_OTYPES, gen) & OT_PUBLIC) != 0; }

// The objects with an entry in col into dst.
void present_in(CID dst, CID col) {
  if (col != 0) rcol_exist(dst, col, RGENDEL_EXIST_ANY);
}

// The column ids col holds on sel (0: all), united into dst; through the
// caller's selection scratch (written whole) where it gives one.
void ents_into(CID dst, CID col, CID sel, CID scratch = 0) {
  if (col == 0) return;
  if (scratch != 0) {
    if (col_entities(scratch, col, sel) >= 0) rcol_union(dst, scratch);
    return;
  }
  Sel e;
  if (col_entities(e, col, sel) >= 0) rcol_union(dst, e);
}

// ents_into for the ids among holds alone (0: all of them), or more. The
// objects naming one of them are found through the column's lists of each
// id, so the work follows among, not the objects; objs is the caller's
// selection for them, written whole.
void ents_among_into(CID dst, CID col, CID sel, CID among, CID objs) {
  if (col == 0) return;
  if (among == 0) return ents_into(dst, col, sel);
  if (rcol_empty(among)) return;
  if (col_select(objs, col, sel, among, RGENDEL_SEL_IN) < 0) return ents_into(dst, col, sel);
  if (!rcol_empty(objs)) ents_into(dst, col, objs);
}

// The column-storing per-generation attributes of the relations whose
// objects name columns a generation owns.
bool gen_col_att(AID a) {
  const RID r = rel_sysatt_rel(a);
  return (r == REL_REL || r == ATT_REL || r == MVD_REL) && rel_stores_cols(a) && rel_sysatt_otype(a) == OT_PERGEN;
}

// Adds the base of every delta among cols to dst.
void bases_into(CID dst, CID cols) {
  ITERCTX c{};
  for (CID col = rcol_foreach_init(cols, &c); col != 0; col = rcol_foreach_next(&c))
    if (const CID b = rgendel_val_or0(rcol_info(col, 46)); b != 0) rcol_ass1(dst, b, 1);
}

// The relations of the attributes atts into dst.
void rels_of_atts(CID dst, CID atts) {
  if (rcol_empty(atts)) return;
  Sel r;
  rcol_entities(r, ATT_REL_RELS, atts);
  rcol_union(dst, r);
}

// f(r, ch) for each relation r with a mask-change set ch in gen.
template <class F>
void each_mask_change(GID gen, F f) {
  const CID maskchs = rgendel_col_in(gen, REL_REL_MASKCHS);
  Sel rels;
  present_in(rels, maskchs);
  ITERCTX c{};
  for (RID r = rcol_foreach_init(rels, &c); r != 0; r = rcol_foreach_next(&c))
    if (const CID ch = rgendel_ent(maskchs, r); ch != 0) f(r, ch);
}

// The generations to delete, youngest first.
std::vector<GID> run_of(GID start, GID oldest) {
  std::vector<GID> run;
  for (GID g = start; g != 0 && g != oldest; g = rgendel_ent(GEN_REL_PREDS, g)) run.push_back(g);
  return run;
}

// Step 1 at level Pub: what the merged generations recorded goes to youngest.
void carry_into_survivor(const std::vector<GID>& run, GID youngest, GID oldest) {
  const CID ymask = rgendel_mask_in(youngest, REL_REL);
  const CID ychanges = rgendel_col_in(youngest, ATT_REL_CHANGES);
  Sel dropped;
  if (oldest != 0 && ymask != 0) rcol_difference(dropped, rgendel_mask_in(oldest, REL_REL), ymask);
  // Oldest first, so a tuple inserted and deleted again toggles out.
  for (auto it = run.rbegin(); it != run.rend(); ++it) {
    const GID g = *it;
    each_mask_change(g, [&](RID r, CID ch) {
      if (rcol_empty(ch)) return;
      if (ymask != 0 && rgendel_ent(ymask, r) != 0) rel_update_change_garbage(youngest, REL_REL, r, ch, 0);
      if (rgendel_ent(dropped, r) != 0) {
        Sel ins;
        rcol_setop(ins, rgendel_mask_in(g, r), ch, RGENDEL_SETOP_INTERSECT);
        rel_set_rels_garbage(youngest, r, ins, 0);
      }
    });
    const CID changes = rgendel_col_in(g, ATT_REL_CHANGES);
    if (changes == 0 || ychanges == 0) continue;
    Sel atts;
    present_in(atts, changes);
    ITERCTX c{};
    for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
      const CID from = rgendel_ent(changes, a);
      if (from == 0) continue;
      if (const CID to = rgendel_ent(ychanges, a); to != 0 && to != from)
        rcol_union(to, from);
      else
        rcol_ass1(ychanges, a, from);
    }
  }
}

// Step 1 of a whole rollback: the tuples the transaction inserted into the
// relations it found become its garbage.
void inserted_to_garbage(GID youngest, GID parent) {
  const CID pmask = rgendel_mask_in(parent, REL_REL);
  each_mask_change(youngest, [&](RID r, CID ch) {
    if (rgendel_ent(pmask, r) == 0) return;
    Sel ins;
    rcol_setop(ins, rgendel_mask_in(youngest, r), ch, RGENDEL_SETOP_INTERSECT);
    if (!rcol_empty(ins)) rel_set_rels_garbage(youngest, r, ins, 0);
  });
}

// Step 1 of a rollback to savepoint sp: what was inserted after it is its
// garbage.
void garbage_to_savepoint(GID youngest, GID sp, GID parent) {
  const CID maskchs = rgendel_col_in(youngest, REL_REL_MASKCHS), trangarbs = rgendel_col_in(youngest, REL_REL_TRANGARBS);
  const CID sptrangarbs = rgendel_col_in(sp, REL_REL_TRANGARBS);
  const CID pmask = rgendel_mask_in(parent, REL_REL), spmask = rgendel_mask_in(sp, REL_REL);
  Sel rels;
  present_in(rels, maskchs);
  if (Sel more; trangarbs != 0) { present_in(more, trangarbs); rcol_union(rels, more); }  // present_in replaces
  ITERCTX c{};
  for (RID r = rcol_foreach_init(rels, &c); r != 0; r = rcol_foreach_next(&c)) {
    if (rgendel_ent(pmask, r) == 0 && rgendel_ent(spmask, r) == 0) continue;
    const CID ch = rgendel_ent(maskchs, r), tg = rgendel_ent(trangarbs, r);
    Sel g;
    if (ch != 0) rcol_setop(g, rgendel_mask_in(youngest, r), ch, RGENDEL_SETOP_INTERSECT);
    if (tg != 0) rcol_union(g, tg);
    const CID m = rgendel_mask_in(sp, r);
    if (m != 0) rcol_difference(g, g, m);
    if (!rcol_empty(g)) rel_set_rels_garbage(sp, r, g, 0);
    // Savepoints share their garbage selections with the generations after
    // them: what those recorded there of a tuple the savepoint has is not
    // its garbage, and the shared selection stays.
    const CID spg = rgendel_ent(sptrangarbs, r);
    if (spg != 0 && m != 0) rcol_difference(spg, spg, m);
    if (tg != 0 && tg != spg) rel_clr_rels_garbage(nullptr, youngest, r, 0);
  }
}

// Step 1 when the parent is no longer the newest: a mask change survives only
// for a tuple youngest or the newest public generation has.
void restrict_mask_changes(GID youngest, GID cpg) {
  each_mask_change(youngest, [&](RID r, CID ch) {
    Sel keep;
    if (const CID m = rgendel_mask_in(youngest, r); m != 0) rcol_union(keep, m);
    if (const CID m = rgendel_mask_in(cpg, r); m != 0) rcol_union(keep, m);
    rcol_intersect(ch, keep);
  });
}

// What a deletion works on.
struct Run {
  XID tran;
  GID youngest, oldest, parent, cpg;
  ARG what;
  std::vector<GID> gens;  // to delete, youngest first
  bool survives() const { return what == DEL_PREPARE_FAILED || what == DEL_REBASE || what == DEL_COMMIT || what == RGENDEL_DEL_PUB; }
};

// A removed view's version stays while a generation that has the view
// names it. With youngest left alone there is no transaction, nor one
// beginning (lock 8 is held for writing): a version its relations do not
// name, and no connection holds, is read by nobody.
void versions_to_garbage(GID y, CID ymask) {
  const CID vmask = rel_mask_col(VER_REL);
  if (vmask == 0 || rcol_empty(vmask)) return;
  Sel stale, named;
  rcol_union(stale, vmask);
  ents_into(named, rgendel_col_in(y, REL_REL_VERS), ymask);
  rcol_difference(stale, stale, named);
  std::vector<TID> held;
  rel_each(stale, [&](TID v) {
    if (rgendel_ent(VER_REL_LOCKCONNP1S, v) != 0) held.push_back(v);
  });
  for (TID v : held) rcol_ass1(stale, v, 0);
  if (rcol_empty(stale)) return;
  rcol_difference(vmask, vmask, stale);
  rel_set_rels_garbage(y, VER_REL, stale, 0);
}

// The relations whose deleted tuples become the collector's when nothing
// older reads them: permanent user relations, and the per-generation system
// relations that record their deletions (a removed object's rows).
bool deletions_are_garbage(RID r, EID otype) {
  if (r <= RPU_NSYSRELS) return rel_sysrel_otype(r) == OT_PERGEN && r != CON_REL;
  return r > RPU_RESERVED_RELS && (otype & OT_USER) != 0 && (otype & OT_PERMANENT) != 0 &&
         (otype & OT_MATERIALIZED) == 0;
}

// Step 1 when the chain start goes: no generation older than youngest is
// left to read what youngest records as deleted from such a relation, so
// those tuples are the collector's, but for the ones another live
// generation (a reader's base, a transaction's own) still has.
void deleted_to_garbage(const Run& run) {
  const GID y = run.youngest;
  const CID ymask = rgendel_mask_in(y, REL_REL), yotypes = rgendel_col_in(y, REL_REL_OTYPES);
  RelLockGuard m37(37, 0, 0, "rel_delete_gens_and_maintain_meta_data");
  std::vector<GID> others;
  {
    Sel live;
    rel_select_nongarb_gens(live);
    rcol_ass1(live, y, 0);
    for (GID g : run.gens) rcol_ass1(live, g, 0);
    rel_each(live, [&](GID g) { others.push_back(g); });
  }
  each_mask_change(y, [&](RID r, CID ch) {
    if (rgendel_ent(ymask, r) == 0 || !deletions_are_garbage(r, rgendel_ent(yotypes, r))) return;
    Sel gone;
    rcol_union(gone, ch);
    if (const CID m = rgendel_mask_in(y, r); m != 0) rcol_difference(gone, gone, m);
    // The system objects' own numbers are never given up.
    if (r == REL_REL || r == ATT_REL) {
      Sel reserved;
      rcol_mask(reserved, 1, r == REL_REL ? RPU_RESERVED_RELS : RPU_RESERVED_ATTS);
      rcol_difference(gone, gone, reserved);
    }
    for (GID g : others) {
      if (rcol_empty(gone)) return;
      if (rgendel_ent(rgendel_mask_in(g, REL_REL), r) == 0) continue;
      if (const CID m = rgendel_mask_in(g, r); m != 0) rcol_difference(gone, gone, m);
    }
    if (!rcol_empty(gone)) rel_set_rels_garbage(y, r, gone, 0);
  });
  if (others.empty()) versions_to_garbage(y, ymask);
}

// Step 2.1: the relations whose base columns count.
void rels_with_bases(CID dst, const Run& run) {
  Sel atts;
  if (run.what == RGENDEL_DEL_PUB) {
    if (const CID g = rgendel_ent(REL_REL_GARBAGES, ATT_REL); g != 0) rcol_union(atts, g);
    if (const CID ch = rgendel_ent(rgendel_col_in(run.youngest, REL_REL_MASKCHS), ATT_REL); ch != 0) rcol_union(atts, ch);
  } else if (const CID g = rgendel_ent(rgendel_col_in(run.youngest, REL_REL_TRANGARBS), ATT_REL); g != 0) {
    rcol_union(atts, g);
  }
  rels_of_atts(dst, atts);
  if (rcol_empty(rel_mask_col(VER_REL))) return;
  std::vector<GID> gens = run.gens;
  if (run.survives()) gens.push_back(run.youngest);
  for (GID g : gens)
    if (const CID owned = rgendel_col_in(g, REL_REL_OWNEDBITS); owned != 0) rcol_union(dst, owned);
}

// Step 2.2: the columns still in use, of those among holds at least.
void cols_in_use(CID dst, const Run& run, CID rwb, CID among) {
  if (run.survives()) rel_gens_cols(dst, run.youngest, rwb, run.what == DEL_COMMIT, among);
  if (run.oldest != 0) rel_gens_cols(dst, run.oldest, rwb, 0, among);
  if (run.tran != 0 && run.parent != 0) rel_gens_cols(dst, run.parent, rwb, 0, among);
  const bool instantiating = run.tran != 0 && (rgendel_ent(TRAN_REL_ATYPES, run.tran) & AT_INSTANTIATING) != 0;
  if (instantiating && run.cpg != 0 && run.cpg != run.parent && run.cpg != run.youngest)
    rel_gens_cols(dst, run.cpg, rwb, 0, among);
  if (run.what != RGENDEL_DEL_PUB || run.oldest != 0 || run.gens.empty() || rcol_empty(rwb)) return;
  // The chain start goes: what it holds for the attributes of those
  // relations stays until level Merge has folded the deltas over it. An
  // attribute no survivor has (a removed one) has no delta over it: its
  // column goes with the chain start.
  const GID ipg = run.gens.back();
  const CID acols = rgendel_col_in(ipg, ATT_REL_COLS), aotypes = rgendel_col_in(ipg, ATT_REL_OTYPES);
  Sel atts, kept;
  rel_select_i(atts, ipg, ATT_REL_RELS, rgendel_mask_in(ipg, ATT_REL), rwb, 0, 0, RGENDEL_SEL_IN);
  {
    Sel live;
    {
      RelLockGuard m37(37, 0, 0, "rel_delete_gens_and_maintain_meta_data");
      rel_select_nongarb_gens(live);
    }
    for (GID g : run.gens) rcol_ass1(live, g, 0);
    rel_each(live, [&](GID g) {
      if (const CID m = rgendel_mask_in(g, ATT_REL); m != 0) rcol_union(kept, m);
    });
  }
  rcol_intersect(atts, kept);
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    if (a <= RPU_NSYSATTS && (rel_att_init_in_pri(a) || rel_att_etype(a) == RPU_ETYPE_SEL)) continue;
    if ((rgendel_ent(aotypes, a) & OT_MATERIALIZED) != 0) continue;
    const CID col = rgendel_ent(acols, a);
    if (col == 0) continue;
    rcol_ass1(dst, col, 1);
    if (const CID b = rgendel_val_or0(rcol_info(col, 46)); b != 0) rcol_ass1(dst, b, 1);
  }
}

// The objects of REL_REL, ATT_REL and MVD_REL the transaction made and
// dropped again, as its generations record them before the deletion adds
// any. A statement's undo removes the columns of the objects it made but
// leaves their entries, whose ids the column layer hands out again: such an
// entry must never make a column garbage.
class Dropped {
 public:
  void add(GID g) {
    const CID tg = rgendel_col_in(g, REL_REL_TRANGARBS);
    for (int i = 0; i < 3; i++)
      if (const CID s = rgendel_ent(tg, rels_[i]); s != 0) rcol_union(sels_[i], s);
  }
  CID of(RID sysrel) const {
    for (int i = 0; i < 3; i++)
      if (rels_[i] == sysrel) return sels_[i];
    return 0;
  }

 private:
  static constexpr RID rels_[3] = {REL_REL, ATT_REL, MVD_REL};
  Sel sels_[3];
};

// The entries of col on the objects it has that are not dropped, into dst.
void live_ents_into(CID dst, CID col, CID dropped, CID within, CID scratch = 0) {
  // Nothing to leave out: the entries of every object are those of the column.
  if (within == 0 && (dropped == 0 || rcol_empty(dropped))) return ents_into(dst, col, 0, scratch);
  Sel objs;
  present_in(objs, col);
  if (within != 0) rcol_intersect(objs, within);
  if (dropped != 0) rcol_difference(objs, objs, dropped);
  ents_into(dst, col, objs, scratch);
}

// Step 2.3 for one generation being deleted: the column ids its objects'
// column-storing attributes hold (a public generation's on its masks).
void cols_of_deleted(CID dst, GID g, const Dropped& dropped) {
  const bool pub = rgendel_is_public(g);
  Sel ents;
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (!gen_col_att(a)) continue;
    const CID col = rgendel_col_in(g, a);
    const RID r = rel_sysatt_rel(a);
    if (pub)
      ents_into(dst, col, rgendel_mask_in(g, r), ents);
    else
      live_ents_into(dst, col, dropped.of(r), 0, ents);
  }
}

// Step 2.3 at commit: youngest keeps only what public generations need; the
// rest of its column ids become candidates. They are collected first and
// leave youngest's columns once the columns in use are known, which are
// read as before the trim; the deletions then go in the order the
// collection went, each part outside the mask found again.
class Trim {
 public:
  Trim(GID youngest, const Dropped& dropped) : youngest_(youngest), dropped_(dropped) {}
  void collect(CID dst) { walk(dst, false); }
  void drop() { walk(0, true); }

 private:
  void walk(CID dst, bool deleting) {
    const CID aotypes = rgendel_col_in(youngest_, ATT_REL_OTYPES);
    Sel outside;  // each attribute's, written whole
    std::optional<Sel> ents;
    if (!deleting) ents.emplace();
    for (AID a = 1; a <= RPU_NSYSATTS; a++) {
      if (rel_sysatt_otype(a) != OT_PERGEN || a == REL_REL_TRANGARBS) continue;
      if (deleting && !marked_[a]) continue;
      const CID col = rgendel_col_in(youngest_, a);
      if (col == 0) continue;
      const bool cols = !deleting && gen_col_att(a);
      if (!rel_needed_in_pub(a)) {
        if (cols) live_ents_into(dst, col, dropped_.of(rel_sysatt_rel(a)), 0, *ents);
        if (deleting) rcol_delete(col, 0);
        marked_[a] = true;
        continue;
      }
      if ((rgendel_ent(aotypes, a) & OT_OWNED) == 0) continue;
      const CID mask = rgendel_mask_in(youngest_, rel_sysatt_rel(a));
      if (mask == 0) continue;
      // A failed read leaves nothing outside, as a fresh selection would.
      if (rcol_exist(outside, col, RGENDEL_EXIST_ANY) < 0) continue;
      rcol_difference(outside, outside, mask);
      if (rcol_empty(outside)) continue;
      if (cols) live_ents_into(dst, col, dropped_.of(rel_sysatt_rel(a)), outside, *ents);
      if (deleting) rcol_delete(col, outside);
      marked_[a] = true;
    }
  }

  GID youngest_;
  const Dropped& dropped_;
  bool marked_[RPU_NSYSATTS + 1] = {};
};

// Step 2: the columns only the deleted generations referred to into garb,
// the attributes whose value columns go into atts.
void find_garbage_cols(CID garb, CID atts, const Run& run, const Dropped& dropped) {
  Sel cand;
  std::vector<GID> gens = run.gens;
  for (GID g : gens) cols_of_deleted(cand, g, dropped);
  Trim trim(run.youngest, dropped);
  const bool trims = run.what == DEL_COMMIT;
  if (trims) trim.collect(cand);
  // Only the candidates and their bases are looked for among the columns in
  // use: the generations kept refer to every column of the database.
  Sel rwb, inuse, among;
  bases_into(among, cand);
  rcol_union(among, cand);
  if (!rcol_empty(among)) {
    rels_with_bases(rwb, run);
    cols_in_use(inuse, run, rwb, among);
  }
  if (trims) trim.drop();
  // A delta that goes takes its base along unless a survivor uses it.
  Sel deltas_bases;
  rcol_difference(cand, cand, inuse);
  bases_into(deltas_bases, cand);
  rcol_difference(deltas_bases, deltas_bases, inuse);
  rcol_union(cand, deltas_bases);
  rcol_union(garb, cand);
  for (GID g : gens) {
    const CID acols = rgendel_col_in(g, ATT_REL_COLS);
    if (acols == 0) continue;
    Sel gone;
    col_select(gone, acols, 0, cand, RGENDEL_SEL_IN);
    // System attributes hold metadata, not values of a domain.
    Sel sys;
    rcol_mask(sys, 1, RPU_NSYSATTS);
    rcol_difference(gone, gone, sys);
    rcol_union(atts, gone);
  }
}

// Step 4: entries of garbage tuples leave the attributes that refer to them.
void forget_garbage_tuples(const Run& run) {
  const bool pub = run.what == RGENDEL_DEL_PUB;
  const CID trangarbs = rgendel_col_in(run.youngest, REL_REL_TRANGARBS);
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (rel_sysatt_pkrel(a) == 0) continue;
    const RID r = rel_sysatt_rel(a);
    const CID garb = pub ? rgendel_ent(REL_REL_GARBAGES, r) : rgendel_ent(trangarbs, r);
    if (garb == 0 || rcol_empty(garb)) continue;
    const CID col = rgendel_col_in(run.youngest, a);
    if (col == 0) continue;
    if (pub) {
      // Collector garbage may still be a tuple of a generation kept: only
      // youngest's own columns, and only tuples no survivor has.
      if (rel_sysatt_otype(a) != OT_PERGEN || (run.oldest != 0 && col == rgendel_col_in(run.oldest, a))) continue;
      Sel gone;
      rcol_union(gone, garb);
      if (const CID m = rgendel_mask_in(run.youngest, r); m != 0) rcol_difference(gone, gone, m);
      if (run.oldest != 0)
        if (const CID m = rgendel_mask_in(run.oldest, r); m != 0) rcol_difference(gone, gone, m);
      rcol_delete(col, gone);
    } else {
      rcol_delete(col, garb);
    }
  }
}

// Step 5 without the links: the generations' entries and tuples go.
void drop_gen_tuples(const std::vector<GID>& gens) {
  Sel doomed;
  for (GID g : gens) rcol_ass1(doomed, g, 1);
  for (AID a : {GEN_REL_SEEDCOLS, GEN_REL_PREDS, GEN_REL_SUCCS, GEN_REL_CHILDS, GEN_REL_TRANS, GEN_REL_OTYPES})
    rcol_delete(a, doomed);
  rcol_difference(rel_mask_col(GEN_REL), rel_mask_col(GEN_REL), doomed);
  rcol_difference(rel_tusc_col(GEN_REL), rel_tusc_col(GEN_REL), doomed);
}

}  // namespace

void rel_delete_gens_and_maintain_meta_data(XID tran, GID youngest, GID succ_oldest, GID oldest, ARG what) {
  (void)succ_oldest;
  RelLockGuard m38(38, 0, 0, "rel_delete_gens_and_maintain_meta_data");
  if (tran != 0) rel_bggc_access(0, 133, "rel_delete_gens_and_maintain_meta_data");
  // The garbage moves and the transaction's tuple go through the
  // connection's generation.
  if (RPU_ENV* e = rel_get_env(); tran != 0 && e != nullptr && e->gen != youngest) rel_env_update(youngest, 1);
  Run run{tran, youngest, oldest, 0, 0, what, {}};
  if (tran != 0) run.parent = rgendel_ent(TRAN_REL_PARENTS, tran);
  // A transaction prepared after another's commit names the newest public
  // columns of what it did not change, also when it ends by a rollback.
  if (tran != 0) run.cpg = rel_get_CPG();
  const bool keeps_youngest = run.survives();
  run.gens = run_of(keeps_youngest ? rgendel_ent(GEN_REL_PREDS, youngest) : youngest, oldest);

  Dropped dropped;
  if (tran != 0) {
    dropped.add(youngest);
    for (GID g : run.gens) dropped.add(g);
  }

  // 1. Garbage and change sets.
  if (what == RGENDEL_DEL_PUB) {
    carry_into_survivor(run.gens, youngest, oldest);
    if (oldest == 0) deleted_to_garbage(run);
  } else if (what == DEL_ROLLBACK) {
    inserted_to_garbage(youngest, run.parent);
  } else if (what == DEL_TO_SAVEPOINT) {
    garbage_to_savepoint(youngest, oldest, run.parent);
  } else if (run.parent != 0 && rgendel_ent(GEN_REL_SUCCS, run.parent) != 0) {
    restrict_mask_changes(youngest, run.cpg);
  }

  // 2. The columns nothing left refers to.
  Sel garb, atts;
  if (rgendel_ent(STATE_REL_ATT, 3) == 1) find_garbage_cols(garb, atts, run, dropped);

  // 3. Nothing older than youngest is left to compare its changes with.
  if (what == RGENDEL_DEL_PUB && oldest == 0) {
    for (AID a : {ATT_REL_CHANGES, REL_REL_MASKCHS}) {
      const CID col = rgendel_col_in(youngest, a);
      if (col == 0) continue;
      ents_into(garb, col, 0);
      rcol_delete(col, 0);
    }
  }

  // 4. Garbage tuples are forgotten by the attributes that refer to them;
  // at a transaction's end its garbage becomes the collector's.
  if (what == DEL_ROLLBACK || what == DEL_COMMIT || what == RGENDEL_DEL_PUB) forget_garbage_tuples(run);
  if (what == DEL_ROLLBACK || what == DEL_COMMIT) rel_set_global_garbage(garb);
  if (!rcol_empty(atts)) {
    RPU_ENV* e = rel_get_env();
    const GID was = e != nullptr ? e->gen : 0;
    if (e != nullptr && was == 0) rel_env_update(youngest, 0);
    rel_set_doms_garbits(ATT_REL, atts, 0);
    if (e != nullptr && was == 0) rel_env_update(0, 0);
  }

  // 5. The generations go and the links are mended.
  {
    RelLockGuard m37(37, 0, 0, "rel_delete_gens_and_maintain_meta_data");
    switch (what) {
      case DEL_ROLLBACK: rel_set_trans_gens(tran, 0, 0, REL_GEN_ROLLBACK); break;
      case DEL_TO_SAVEPOINT: rel_set_trans_gens(tran, run.parent, oldest, what); break;
      case DEL_PREPARE_FAILED:
      case DEL_REBASE: rel_set_trans_gens(tran, run.cpg, youngest, what); break;
      case DEL_COMMIT: rel_set_trans_gens(tran, 0, youngest, REL_GEN_COMMIT); break;
      default:
        rcol_ass1(GEN_REL_PREDS, youngest, oldest);
        if (oldest != 0) rcol_ass1(GEN_REL_SUCCS, oldest, youngest);
        break;
    }
    drop_gen_tuples(run.gens);
    if (what == DEL_COMMIT) rel_make_cpg(run.cpg, youngest);
  }
  if (what == DEL_ROLLBACK || what == DEL_COMMIT)
    rel_env_update(0, 1);
  else if (what == DEL_TO_SAVEPOINT)
    rel_env_update(oldest, 1);
  else if (what != RGENDEL_DEL_PUB)
    rel_env_update(youngest, 1);
  else if (RPU_ENV* e = rel_get_env(); e != nullptr && e->gen == youngest)
    // The collector standing in youngest: its view named the change sets
    // just freed, whose ids the column layer hands out again.
    rel_env_update(youngest, 1);

  // 6. The garbage columns go, at once or later.
  if (!rcol_empty(garb)) rel_mark_cols_garbage(garb, 0, 0);
  if (tran != 0) rel_bggc_access(0, 139, "rel_delete_gens_and_maintain_meta_data");
}

void rel_gens_cols(CID rpu_cols, GID gen, CID rels_with_bases, BOOL commit_genf, CID among) {
  std::optional<Sel> objs_naming;
  if (among != 0) objs_naming.emplace();
  for (RID sysrel : {REL_REL, ATT_REL, MVD_REL}) {
    const CID mask = commit_genf ? rgendel_mask_in(gen, sysrel) : 0;
    if (commit_genf && mask == 0) continue;
    for (AID a = rel_att_min(sysrel); a <= rel_att_max(sysrel); a++) {
      if (!gen_col_att(a) || (commit_genf && !rel_needed_in_pub(a))) continue;
      const CID col = rgendel_col_in(gen, a);
      if (col == 0) continue;
      ents_among_into(rpu_cols, col, mask, among, among != 0 ? static_cast<CID>(*objs_naming) : 0);
      if (rels_with_bases == 0 || rcol_empty(rels_with_bases) || (a != ATT_REL_COLS && a != MVD_REL_VIEW_BASIS))
        continue;
      // The objects of those relations: attributes by their relation,
      // dependencies by their derived relation.
      Sel objs, held;
      const AID relatt = a == ATT_REL_COLS ? ATT_REL_RELS : MVD_REL_DEPRELS;
      rel_select_i(objs, gen, relatt, mask, rels_with_bases, 0, 0, RGENDEL_SEL_IN);
      if (rcol_empty(objs)) continue;
      if (col_entities(held, col, objs) >= 0) bases_into(rpu_cols, held);
    }
  }
}
