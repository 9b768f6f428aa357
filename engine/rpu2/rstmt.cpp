// Statements inside a transaction: opening one, and ending it by folding
// its change sets into the transaction's or by undoing it as a whole (the
// mask, the saved columns and the objects made in it).
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG RSTMT_EXIST_ANY = 49, EXIST_VALUE = 50;
constexpr ARG SETOP_INTERSECT = 81, SETOP_SYMDIFF = 84;
constexpr UINT SYSCOL_LOCK = 6;
constexpr ARG STMT_CHECK = 497, STMT_UNDO = 498;
// Objects made in a statement go in this order: a key before its relation,
// an attribute before its relation, a relation before its domains.
constexpr RID object_sysrels[] = {KEY_REL, ATT_REL, REL_REL, DOM_REL};

EID rstmt_val_or0(EID v) { return v != RPU_UNSET && !rpu_is_status(v) ? v : 0; }
CID rstmt_col_of(AID sysatt) { return rstmt_val_or0(rel_info_i(0, sysatt, WHAT_ATT_REL_COLS)); }
EID ent(AID sysatt, EID obj) {
  const CID c = rstmt_col_of(sysatt);
  return c == 0 ? 0 : rstmt_val_or0(rcol_ent1(c, obj));
}

// The objects with a non-null entry of system attribute sysatt, in order.
std::vector<EID> holders(AID sysatt) {
  std::vector<EID> v;
  const CID c = rstmt_col_of(sysatt);
  if (c == 0) return v;
  const CID s = rcol_get_temp(RPU_ETYPE_SEL);
  if (rcol_info(c, 50) == RPU_ETYPE_SEL)
    rcol_union(s, c);
  else
    rcol_exist(s, c, EXIST_VALUE);
  ITERCTX it{};
  for (EID o = rcol_foreach_init(s, &it); o != 0; o = rcol_foreach_next(&it))
    if (rstmt_val_or0(rcol_ent1(c, o)) != 0) v.push_back(o);
  rcol_free_temp(s);
  return v;
}

// The keys touched in the statement; with no key there is nothing to check.
int check_statement_keys() {
  const CID mask = rstmt_val_or0(rel_info_i(0, KEY_REL, WHAT_REL_REL_MASKS));
  if (mask == 0 || rcol_empty(mask)) return 0;
  return rel_check_keys(0, 0, 0, 80);
}

// The columns a statement end throws away, removed together at its end.
class Collected {
 public:
  Collected() : cols_(rcol_get_temp(RPU_ETYPE_SEL)) {}
  ~Collected() { rcol_free_temp(cols_); }
  Collected(const Collected&) = delete;
  Collected& operator=(const Collected&) = delete;
  void add(CID col) {
    if (col != 0) rcol_ass1(cols_, col, 1);
  }
  void remove() {
    if (!rcol_empty(cols_)) rel_mark_cols_garbage(cols_, 0, 0);
  }

 private:
  CID cols_;
};

void undo_masks() {
  for (const RID rel : holders(REL_REL_STMTMACHS)) {
    if (rel <= RPU_NSYSRELS) continue;
    const CID stmt = ent(REL_REL_STMTMACHS, rel);
    const CID mask = rstmt_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
    if (mask == 0) continue;
    const CID added = rcol_get_temp(RPU_ETYPE_SEL);
    col_setop(added, mask, stmt, SETOP_INTERSECT);
    col_setop(mask, mask, stmt, SETOP_SYMDIFF);
    rcol_difference(stmt, stmt, stmt);
    {
      RelLockGuard g(0, SYSCOL_LOCK, 0, "rel_end_statement_i");
      rel_set_rels_garbage(0, rel, added, 0);
    }
    rcol_free_temp(added);
  }
}

void undo_columns(Collected& garb) {
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  {
    RelLockGuard g(0, SYSCOL_LOCK, 0, "rel_end_statement_i");
    for (const AID att : holders(ATT_REL_STMTCHS)) {
      const CID saved = ent(ATT_REL_OLD_COLS, att);
      if (saved == 0) continue;
      garb.add(ent(ATT_REL_COLS, att));
      rel_att_ass1(ATT_REL_COLS, att, saved);
      rel_att_ass1(ATT_REL_OLD_COLS, att, 0);
      rcol_ass1(atts, att, 1);
    }
  }
  if (!rcol_empty(atts)) rel_set_doms_garbits(ATT_REL, atts, 0);
  rcol_free_temp(atts);
}

// The object type a removal of obj of sysrel goes by: a key's is its
// relation's.
EID removal_otype(RID sysrel, EID obj) {
  switch (sysrel) {
    case KEY_REL: return rstmt_val_or0(rel_info_i(0, rstmt_val_or0(rel_info_i(0, obj, WHAT_KEY_REL_RELS)), WHAT_REL_REL_OTYPES));
    case ATT_REL: return rstmt_val_or0(rel_info_i(0, obj, WHAT_ATT_REL_OTYPES));
    case DOM_REL: return rstmt_val_or0(rel_info_i(0, obj, WHAT_DOM_REL_OTYPES));
    default: return rstmt_val_or0(rel_info_i(0, obj, WHAT_REL_REL_OTYPES));
  }
}

// Removes the objects of sysrel made in the statement as rel_remove does:
// their tuples become garbage, a temporary object's columns go at once.
void remove_made_objects(RID sysrel) {
  const CID stmt = ent(REL_REL_STMTMACHS, sysrel);
  const CID mask = rstmt_val_or0(rel_info_i(0, sysrel, WHAT_REL_REL_MASKS));
  if (stmt == 0 || mask == 0) return;
  const CID made = rcol_get_temp(RPU_ETYPE_SEL);
  col_setop(made, mask, stmt, SETOP_INTERSECT);
  ITERCTX it{};
  for (EID o = rcol_foreach_init(made, &it); o != 0; o = rcol_foreach_next(&it))
    rel_remove_i(o, sysrel, removal_otype(sysrel, o));
  rcol_free_temp(made);
}

void keep_columns(Collected& garb) {
  for (const AID att : holders(ATT_REL_STMTCHS)) {
    const CID saved = ent(ATT_REL_OLD_COLS, att);
    if (saved != 0) {
      RelLockGuard g(0, SYSCOL_LOCK, 0, "rel_end_statement_i");
      rel_att_ass1(ATT_REL_OLD_COLS, att, 0);
      const CID stmtcol = ent(ATT_REL_COLS, att);
      if ((rstmt_val_or0(rel_info_i(0, att, WHAT_ATT_REL_OTYPES)) & OT_OWNED) == 0) {
        rel_set_otype(0, att, ATT_REL, OT_OWNED);
      } else if (rcol_info(saved, 50) != RPU_ETYPE_SEL) {
        if (rstmt_val_or0(rcol_info(saved, 46)) == 0) {
          // The statement's delta goes into the full column it was made over.
          rcol_merge(stmtcol, 0);
          rel_att_ass1(ATT_REL_COLS, att, saved);
          garb.add(stmtcol);
        } else {
          garb.add(saved);
        }
      }
    }
    if (att > RPU_NSYSATTS) rel_set_doms_garbits(ATT_REL, 0, att);
  }
}

// The statement's change sets into the transaction's: attribute sets
// accumulate, mask sets toggle (a tuple added and removed again is garbage).
void fold_change_sets() {
  for (const AID att : holders(ATT_REL_STMTCHS))
    rel_update_change_garbage(0, ATT_REL, att, ent(ATT_REL_STMTCHS, att), 0);
  for (const RID rel : holders(REL_REL_STMTMACHS))
    rel_update_change_garbage(0, REL_REL, rel, ent(REL_REL_STMTMACHS, rel), 0);
}

void clear_statement_state(Collected& garb) {
  RelLockGuard g(0, SYSCOL_LOCK, 0, "rel_end_statement_i");
  for (const AID att : holders(ATT_REL_OLD_COLS)) rel_att_ass1(ATT_REL_OLD_COLS, att, 0);
  for (const AID holder : {ATT_REL_STMTCHS, REL_REL_STMTMACHS})
    for (const EID o : holders(holder)) {
      garb.add(ent(holder, o));
      rel_att_ass1(holder, o, 0);
    }
  for (const EID k : holders(KEY_REL_STMTCHBITS)) rel_att_ass1(KEY_REL_STMTCHBITS, k, 0);
}

}  // namespace

void rel_make_new_mv_versions(ARG type) {
  const CID deps = rstmt_val_or0(rel_info_i(0, MVD_REL, WHAT_REL_REL_MASKS));
  if (deps == 0 || rcol_empty(deps)) return;
  const auto versions = [] { return rstmt_val_or0(rel_info_i(0, VER_REL, WHAT_REL_EMPTYMASK)) == 0; };
  const CID objs = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_entities(objs, rstmt_col_of(MVD_REL_BASERELS), deps);
  const CID ins = rcol_get_temp(RPU_ETYPE_SEL), rem = rcol_get_temp(RPU_ETYPE_SEL);
  ITERCTX it{};
  for (RID rel = rcol_foreach_init(objs, &it); rel != 0; rel = rcol_foreach_next(&it)) {
    const CID stmt = ent(REL_REL_STMTMACHS, rel);
    if (stmt == 0 || rcol_empty(stmt)) continue;
    // The mask before the statement is the mask toggled by the statement's set.
    col_setop(ins, rstmt_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS)), stmt, SETOP_SYMDIFF);
    rcol_difference(ins, stmt, ins);
    rcol_difference(rem, stmt, ins);
    if (versions()) rel_maintain_mv_meta(rel, ins, nullptr, 0, 1, type);
    if (versions()) rel_maintain_mv_meta(rel, rem, nullptr, 0, 0, type);
  }
  rcol_difference(objs, objs, objs);
  rcol_entities(objs, rstmt_col_of(MVD_REL_BASEATTS), deps);
  for (AID att = rcol_foreach_init(objs, &it); att != 0; att = rcol_foreach_next(&it)) {
    const CID saved = ent(ATT_REL_OLD_COLS, att), stmt = ent(ATT_REL_STMTCHS, att);
    if (saved == 0 || stmt == 0) continue;
    rcol_exist(ins, saved, RSTMT_EXIST_ANY);
    rcol_intersect(ins, stmt);
    if (versions()) rel_maintain_mv_meta(0, ins, nullptr, att, 0, type);
  }
  for (CID c : {objs, ins, rem}) rcol_free_temp(c);
}

void rel_begin_statement_i() { rel_set_atype(AT_STATEMENT); }

int rel_end_statement_i(ARG how) {
  int rc = 0;
  bool undo = how == STMT_UNDO;
  if (how == STMT_CHECK) {
    rc = check_statement_keys();
    undo = rc < 0;
  }
  Collected garb;
  if (undo) {
    undo_masks();
    undo_columns(garb);
    for (const RID sysrel : object_sysrels) remove_made_objects(sysrel);
  } else {
    rel_make_new_mv_versions(97);
    keep_columns(garb);
    fold_change_sets();
  }
  clear_statement_state(garb);
  garb.remove();
  rel_clr_atype(AT_STATEMENT);
  return rc;
}
