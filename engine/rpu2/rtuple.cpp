// The public tuple changes: allocating tuples, deleting them and assigning
// attribute values (the engine form of INSERT, UPDATE and DELETE). Each
// validates its arguments and the transaction, takes access to what it
// touches and hands the work to the change recording.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG CLASS_TUPLES = 56, CLASS_ASSIGN = 55;
constexpr ARG OP_CHANGE = 65, OP_NORMALIZE = 66, OP_LOAD = 69;
constexpr ARG MODE_BASE = 465, MODE_VERSIONED = 466;
constexpr ARG READ_TUPLES = 119, MAINTAIN_ALL = 98;
constexpr ARG INFO_COUNT = 39, INFO_LOADFORM = 48, SETOP_INTERSECT = 81;
constexpr int E_DST_EMPTY = -811, E_SRC_EMPTY = -810;
constexpr int E_SAME_SELS = -10403, E_BAD_SRC_SEL = -10307, E_BAD_DST_SEL = -10308;
constexpr int E_NONLOAD_KEYS = -10501, E_ONE_WITH_ATTS = -10521, E_NOT_NORMALIZABLE = -10523;
constexpr int E_BASE_ON_TEMP = -10524, E_HAS_MASK = -10529, E_NO_MASK = -10535;

bool rtuple_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rtuple_val_or0(EID v) { return rtuple_is_value(v) ? v : 0; }
int code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
TID as_tid(int rc) { return static_cast<TID>(static_cast<int64_t>(rc)); }
bool permanent(EID otype) { return (otype & OT_ANY_PERMANENT) != 0; }
bool derived(EID otype) { return (otype & OT_MATERIALIZED) != 0; }

EID info(EID obj, ARG what) { return rtuple_val_or0(rel_info_i(0, obj, what)); }
CID mask_of(RID rel) { return info(rel, WHAT_REL_REL_MASKS); }
uint64_t count_of(CID sel) { return sel == 0 ? 0 : rtuple_val_or0(rcol_info(sel, INFO_COUNT)); }
bool versions_present() { return info(VER_REL, WHAT_REL_EMPTYMASK) == 0; }

bool has_atts(RID rel) {
  const RelTempSel atts;
  rel_atts(atts, 0, rel);
  return !rcol_empty(atts);
}


// rel_valid_sel with the missing or malformed selection renamed for the
// side it names.
EID valid_side(SID sel, int renamed) {
  const EID m = rel_valid_sel(sel, 1);
  if (!rpu_is_status(m)) return m;
  const int rc = code_of(m);
  return rc == RPU_E_NO_SEL || rc == RPU_E_BAD_ID ? as_tid(renamed) : m;
}

}  // namespace

BOOL rel_has_nonload_keys(RID rel) {
  if (info(KEY_REL, WHAT_REL_EMPTYMASK) != 0) return 0;
  const CID keys = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select1(keys, KEY_REL_RELS, 0, rel);
  bool any = false;
  ITERCTX c{};
  for (KID k = rcol_foreach_init(keys, &c); k != 0; k = rcol_foreach_next(&c)) {
    if (info(k, WHAT_KEY_REL_ENABLED) != 1) continue;
    if (info(k, WHAT_KEY_REL_UNIQUES) != 0 || info(k, WHAT_KEY_REL_REFS) != 0) {
      any = true;
      rcol_scan_fini(&c);
      break;
    }
  }
  rcol_free_temp(keys);
  return any;
}

TID rel_allocate(RID rel, SID sel, TID rows) {
  if (const int rc = rel_tuple_entry(CLASS_TUPLES); rc < 0) return as_tid(rc);
  if (sel != 0 ? rows < 1 : rows > 1) return as_tid(RPU_E_BAD_ID);
  const ARG op = rows == 0 ? OP_NORMALIZE : sel == 0 ? OP_CHANGE : OP_LOAD;
  const EID otype = rel_valid_usrrel(rel, op);
  // Kind 66 refuses exactly the permanent relations that are not derived,
  // the ones normalisation refuses: the precise code answers.
  if (rows == 0 && code_of(otype) == RPU_E_NO_JOIN_READ) return as_tid(E_NOT_NORMALIZABLE);
  if (rpu_is_status(otype)) return otype;
  const EID smask = rel_valid_sel(sel, 1);
  if (rpu_is_status(smask)) return smask;
  if (sel == 0 && rows == 1 && has_atts(rel)) return as_tid(E_ONE_WITH_ATTS);
  const bool perm = permanent(otype), loading = rel_tran_loading();
  if (perm) {
    if (rel_has_nonload_keys(rel)) return as_tid(E_NONLOAD_KEYS);
    const int rc = rel_access_rel_and_deps(rel, loading ? REL_ACC_EXCL : REL_ACC_SHARED);
    if (rc < 0) return as_tid(rc);
    if (rows == 0) {
      if (!derived(otype)) return as_tid(E_NOT_NORMALIZABLE);
      return as_tid(rel_normalize_i(rel, otype));
    }
  } else if (rows == 0) {
    if (mask_of(rel) != 0) return as_tid(E_HAS_MASK);
    return as_tid(rel_normalize_i(rel, otype));
  } else if (mask_of(rel) == 0) {
    return as_tid(E_NO_MASK);
  }
  const ARG how = info(0, WHAT_TRAN_REL_XTYPES) == XTYPE_LOAD ? MODE_BASE : MODE_VERSIONED;
  // Parallel loaders of one transaction allocate one at a time.
  const UINT mut = loading && rel_in_parallel() ? 38 : 0;
  rcormut_lock(mut, "rel_allocate");
  // The new tuples go to a selection of their own first: the column layer
  // replaces what it allocates into, and the caller's selection keeps what
  // it held.
  const CID fresh = sel != 0 ? rcol_get_temp(RPU_ETYPE_SEL) : 0;
  const TID r = rel_allocate_and_change(rel, fresh, rows, how);
  if (fresh != 0 && r == 0) rcol_union(smask, fresh);
  if (perm && !rel_in_statement(0) && versions_present())
    rel_maintain_mv_meta(rel, fresh, nullptr, 0, 1, MAINTAIN_ALL);
  if (sel != 0 && loading && !rpu_is_status(r)) rel_assign_loadbit(rel, REL_ACC_REL, 1);
  if (fresh != 0) rcol_free_temp(fresh);
  rcormut_unlock(mut, "rel_allocate");
  return r;
}

int rel_delete(RID rel, SID sel) {
  if (const int rc = rel_tuple_entry(CLASS_TUPLES); rc < 0) return rc;
  const EID otype = rel_valid_usrrel(rel, OP_CHANGE);
  if (rpu_is_status(otype)) return code_of(otype);
  const EID smask = rel_valid_sel(sel, 1);
  if (rpu_is_status(smask)) return code_of(smask);
  if (permanent(otype)) {
    if (const int rc = rel_access_rel_and_deps(rel, REL_ACC_SHARED); rc < 0) return rc;
    if (const int rc = rel_access(MVD_REL, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
    rel_clear_conflicts();
    if (!derived(otype)) rel_readset_i(REL_REL_MASKS, 0, rel, READ_TUPLES);
  } else {
    if (mask_of(rel) == 0) return E_NO_MASK;
    rel_clear_conflicts();
  }
  // Only tuples of the relation are deleted: one outside its mask would
  // enter the mask change set as if it had been added.
  CID doomed = 0;
  if (smask != 0) {
    doomed = rcol_get_temp(RPU_ETYPE_SEL);
    col_setop(doomed, smask, mask_of(rel), SETOP_INTERSECT);
  }
  // With references a statement opens in the deletion and its end passes
  // the changes on.
  if (!rel_in_statement(0) && versions_present()) {
    const CID keys = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select1(keys, KEY_REL_RELS, 0, rel);
    const bool refs = !rcol_empty(keys) && rel_has_references(rel, otype);
    rcol_free_temp(keys);
    if (!refs) rel_maintain_mv_meta(rel, doomed, nullptr, 0, 0, MAINTAIN_ALL);
  }
  const int rc = rel_delete_and_change(rel, doomed, 0, 0);
  // A temporary relation's tuple numbers are free again at once: their
  // values go too, or the next load onto those numbers would find them
  // taken.
  if (!permanent(otype) && rc >= 0) {
    const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
    rel_atts(atts, 0, rel);
    ITERCTX c{};
    for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
      const CID col = info(a, WHAT_ATT_REL_COLS);
      if (rtuple_val_or0(rcol_info(col, INFO_LOADFORM)) != 0) rcol_index(col);
      rcol_delete(col, doomed);
    }
    rcol_free_temp(atts);
  }
  if (doomed != 0) rcol_free_temp(doomed);
  return rc;
}

int rel_assign(SID dsel, SID ssel, const RPAIRS* pairs, ARG how) {
  if (const int rc = rel_tuple_entry(CLASS_ASSIGN); rc < 0) return rc;
  if ((how != MODE_BASE && how != MODE_VERSIONED) || (how == MODE_BASE && dsel != 0)) return RPU_E_BAD_CODE;
  if (dsel != 0 && dsel == ssel) return E_SAME_SELS;
  const EID smask = valid_side(ssel, E_BAD_SRC_SEL);
  if (rpu_is_status(smask)) return code_of(smask);
  const EID dmask = valid_side(dsel, E_BAD_DST_SEL);
  if (rpu_is_status(dmask)) return code_of(dmask);
  const uint64_t drows = count_of(dmask), srows = count_of(smask);
  if (dsel != 0 && drows == 0) return E_DST_EMPTY;
  if (ssel != 0 && srows == 0) return E_SRC_EMPTY;
  // Tuple k of the source goes to tuple k of the destination: a count that
  // differs would leave tuples unwritten or read past the source.
  if (dsel != 0 && ssel != 0 && drows != srows) return RPU_E_BAD_CODE;
  const EID dst = rel_valid_insdsts(pairs, OP_CHANGE);
  if (rpu_is_status(dst)) return code_of(dst);
  // Without a pair there is no destination relation to name.
  if (pairs->argc == 0) return RPU_E_EMPTY_LIST;
  EID src = 0;
  if (ssel != 0) {
    src = rel_valid_inssrcs(pairs, smask, 1);
    if (rpu_is_status(src)) return code_of(src);
  } else if (const int rc = rel_valid_insvals(pairs); rc < 0) {
    return rc;
  }
  const EID dotype = info(dst, WHAT_REL_REL_OTYPES);
  const bool dperm = permanent(dotype);
  if (!dperm) {
    if (how == MODE_BASE) return E_BASE_ON_TEMP;
    if (mask_of(dst) == 0) return E_NO_MASK;
  }
  if (how == MODE_BASE && ssel != 0 && src == dst) return RPU_E_NOT_ALLOWED;
  if (dperm) {
    if (const int rc = rel_access_rel_and_deps(dst, REL_ACC_SHARED); rc < 0) return rc;
    if (const int rc = rel_access(MVD_REL, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
    if (ssel != 0 && how == MODE_VERSIONED)
      for (ARG i = 0; i < pairs->argc; i++) {
        const DID dom = info(pairs->pairs[i].fst, WHAT_ATT_REL_DOMS);
        if (dom == 0 || !permanent(info(dom, WHAT_DOM_REL_OTYPES))) continue;
        if (const int rc = rel_access(dom, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
      }
  }
  if (ssel != 0 && src != 0 && permanent(info(src, WHAT_REL_REL_OTYPES)) && (!dperm || how == MODE_VERSIONED))
    if (const int rc = rel_access(src, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  const BOOL simple = ssel != 0 ? (src != dst && dperm) : 1;
  // New tuples of a permanent relation go straight into the base columns;
  // updates go through own columns whatever the mode.
  if (ssel == 0 && dperm && !derived(dotype)) how = MODE_BASE;
  // Some key has an attribute of dst (a key's attributes are its
  // relation's): the keyed assignment takes over the keys selected here.
  if (info(KEY_REL, WHAT_REL_EMPTYMASK) == 0 && !rel_in_statement(0)) {
    const RelTempSel keys;
    rel_select1(keys, KEY_REL_RELS, 0, dst);
    if (!rcol_empty(keys))
      return rel_assign_keyed(dst, keys, dmask, smask, pairs, how, simple, dotype, dsel != 0 && dperm);
  }
  rel_clear_conflicts();
  if (dsel != 0 && dperm) {
    rel_readset_i(REL_REL_MASKS, 0, dst, READ_TUPLES);
    for (ARG i = 0; i < pairs->argc; i++) rel_readset_i(ATT_REL_COLS, 0, pairs->pairs[i].fst, READ_TUPLES);
  }
  return rel_assign_and_change(dst, dmask, smask, pairs, how, simple);
}
