// Change recording: own columns of attributes and masks in a private
// generation, assignment of system attributes with change columns made on
// demand, the mask and its toggle set of changes, allocation, deletion,
// assignment, defaults and normalisation. Callers have validated the
// objects and taken access; nothing here checks arguments.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr ARG SEL_IN = 65, RCHANGE_EXIST_ANY = 49;
constexpr ARG RCHANGE_SETOP_INTERSECT = 81, SETOP_DIFF = 83, SETOP_SYMDIFF = 84;
constexpr ARG ALLOC_AFTER_LAST = 321, ALLOC_FILL_GAPS = 322;
constexpr ARG READ_TUPLES = 119, READ_EQUAL = 121;
constexpr EID AT_NO_RECORDING = AT_PREPARED | AT_MUST_ROLLBACK | AT_ENDED;
constexpr int RPU_E_SEL_ATT = -10523;
constexpr UINT SYSCOL_LOCK = 6;  // read-write lock guarding system columns against the collector

bool rchange_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rchange_val_or0(EID v) { return rchange_is_value(v) ? v : 0; }

bool is_global_rel(RID r) { return r == STATE_REL || r == GEN_REL || r == TRAN_REL || r == VER_REL; }
bool is_temp(EID otype) { return (otype & 0x27) == 0; }
bool is_derived(EID otype) { return (otype & OT_MATERIALIZED) != 0; }
// The four relations whose empty mask each environment caches.
bool has_empty_flag(RID r) { return r == KEY_REL || r == CON_REL || r == VER_REL || r == NDX_REL; }

// Read-write lock 6 taken shared for the scope: a column held in a system
// attribute is not created or replaced while the collector walks them.
class SysColShared {
 public:
  SysColShared() { rel_lock(0, SYSCOL_LOCK, 0, "system column"); }
  ~SysColShared() { rel_unlock(0, SYSCOL_LOCK, "system column"); }
  SysColShared(const SysColShared&) = delete;
  SysColShared& operator=(const SysColShared&) = delete;
};


bool in_public_gen(const RPU_ENV* e) { return e == nullptr || e->gen == 0 || (e->gen_otype & OT_PUBLIC) != 0; }
bool tran_blocks_recording(const RPU_ENV* e) { return (e->tran_atype & AT_NO_RECORDING) != 0; }

// An attribute the open statement created: undoing the statement removes
// it whole, so its column needs no copy from before the statement (and
// keeping it no merge of a delta into that copy).
bool made_in_statement(AID att) {
  const CID made = rchange_val_or0(rel_info_i(0, ATT_REL, WHAT_REL_REL_STMTMACHS));
  return made != 0 && rchange_val_or0(rcol_ent1(made, att)) != 0;
}

// The information code that reads system attribute att, or 0 for none.
ARG code_of(AID att) {
  static const auto table = [] {
    struct T {
      ARG code[RPU_NSYSATTS + 1] = {};
    } t;
    for (ARG w = RPU_WHAT_MIN; w <= RPU_WHAT_MAX; w++) {
      const AID a = rel_info_what_att(w);
      if (a >= 1 && a <= RPU_NSYSATTS && t.code[a] == 0 && !rel_info_is_derived(w)) t.code[a] = w;
    }
    return t;
  }();
  return att >= 1 && att <= RPU_NSYSATTS ? table.code[att] : 0;
}

// The column of system attribute att in generation gen, 0 when it has none.
CID att_col(GID gen, AID att) { return rchange_val_or0(rel_info_i(gen, att, WHAT_ATT_REL_COLS)); }

// The stored entry of system attribute att for obj in gen (0 for none),
// through the connection's caches.
EID sysatt_ent(GID gen, EID obj, AID att) {
  if (const ARG w = code_of(att); w != 0) return rchange_val_or0(rel_lookup_info(gen, obj, w));
  const CID col = att_col(gen, att);
  return col == 0 ? 0 : rchange_val_or0(rcol_ent1(col, obj));
}

bool own_gen(GID gen) {
  const RPU_ENV* e = rel_get_env();
  return e != nullptr && (gen == 0 || gen == e->gen);
}

// Writes val as att's entry for obj in gen and keeps the connection's
// caches in step when gen is its own.
void sysatt_store(GID gen, AID att, EID obj, EID val, const char* who) {
  const CID col = att_col(gen, att);
  if (col == 0) cor::error("%s(%lu %lu): no column\n", who, static_cast<unsigned long>(obj), static_cast<unsigned long>(att));
  rcol_ass1(col, obj, val);
  if (own_gen(gen)) rel_att_ass1_update_cache(att, obj, val);
}

CID copy_of(CID col) {
  const CID c = rcol_get_temp(RPU_ETYPE_SEL);
  if (col != 0) col_subset(c, col, 0);
  return c;
}

void atts_into(CID dst, RID rel) { rel_atts(dst, 0, rel); }

}  // namespace

// ---- calls of later work ----
// None of these is reached before user relations, keys, versions and
// statements exist; each is replaced by the work that brings them.

// ---- the transaction's state ----
BOOL rel_in_statement(GID gen) {
  const XID tran = rchange_val_or0(rel_info_i(gen, gen, WHAT_GEN_REL_TRANS));
  if (tran == 0) return 0;
  return (rchange_val_or0(rel_info_i(0, tran, WHAT_TRAN_REL_ATYPES)) & AT_STATEMENT) != 0;
}

BOOL rel_in_parallel() {
  const RPU_ENV* e = rel_get_env();
  return e != nullptr && e->tran != 0 && (e->tran_atype & AT_PARALLEL) != 0;
}

void rel_atts(CID dst, GID gen, RID rel) {
  const CID amask = rchange_val_or0(rel_lookup_info(gen, ATT_REL, WHAT_REL_REL_MASKS));
  rel_select_i(dst, gen, ATT_REL_RELS, amask, 0, rel, 0, SEL_IN);
}

BOOL rel_record_usratt_change(EID otype) {
  const RPU_ENV* e = rel_get_env();
  if (in_public_gen(e) || rel_tran_readonly(e->tran) || tran_blocks_recording(e)) return 0;
  return !is_temp(otype) && !is_derived(otype);
}

BOOL rel_record_sysatt_change(AID att, BOOL tempf) {
  switch (att) {
    case ATT_REL_DEFAULTS: case DOM_REL_DEFAULTS: case REL_REL_VERS: case KEY_REL_ENABLED:
    case KEY_REL_DEFERRABLE: case KEY_REL_DEFERRED: case KEY_REL_STMTCHBITS: case MVD_REL_UNAPPLIED:
    case MVD_REL_VIEW_BASIS: break;
    case VER_REL_OUTDATEBITS:
      if (!rel_in_statement(0)) return 0;
      break;
    default: return 0;
  }
  const RPU_ENV* e = rel_get_env();
  if (tempf || in_public_gen(e) || rel_tran_readonly(e->tran) || tran_blocks_recording(e)) return 0;
  return 1;
}

// ---- own columns ----
void rel_make_own(AID att) {
  const RPU_ENV* e = rel_get_env();
  if (in_public_gen(e) || tran_blocks_recording(e)) return;
  const EID otype = rchange_val_or0(rel_info_i(0, att, WHAT_ATT_REL_OTYPES));
  if (is_temp(otype) || is_derived(otype)) return;
  const bool sys = att <= RPU_NSYSATTS;
  if (sys && (rel_sysatt_otype(att) == OT_GLOBAL || rel_att_init_in_pri(att) || (otype & OT_OWNED))) return;
  const bool stmt = !sys && rel_in_statement(0);
  if (!sys && (otype & OT_OWNED) && (!stmt || made_in_statement(att))) return;
  SysColShared lock;
  if (stmt && rchange_val_or0(rel_info_i(0, att, WHAT_ATT_REL_OLD_COLS)) != 0) return;
  const CID cur = att_col(0, att);
  const RID rel = sys ? rel_sysatt_rel(att) : rchange_val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS));
  const CID mask = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
  CID fresh = 0;
  if (sys && cur == 0) {
    // An attribute the generation this one came from had no column for.
    fresh = rcol_create(RPU_SCOPE_SYS, rel_att_etype(att));
  } else if (sys && rel_att_etype(att) == RPU_ETYPE_SEL) {
    fresh = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
    if (mask != 0) col_setop(fresh, cur, mask, RCHANGE_SETOP_INTERSECT);
  } else {
    CID base = cur;
    // A load beside queries writes under the current delta, into its base.
    if (!sys && e->tran_xtype == XTYPE_LOAD_SHARED)
      if (const EID b = rchange_val_or0(rcol_info(cur, 46)); b != 0) base = b;
    fresh = rcol_clone(base, mask);
  }
  if (stmt)
    sysatt_store(0, ATT_REL_OLD_COLS, att, cur, "rel_make_own");
  else if ((otype & (OT_MATERIALIZED | OT_0080)) == 0)
    rel_set_otype(0, att, ATT_REL, OT_OWNED);
  sysatt_store(0, ATT_REL_COLS, att, fresh, "rel_make_own");
}

// ---- system attributes ----
CID rel_create_if_null(GID gen, EID obj, AID sysatt) {
  if (const CID c = sysatt_ent(gen, obj, sysatt); c != 0) return c;
  if (att_col(gen, sysatt) == 0)
    cor::error("rel_create_if_null(%lu %lu): no column\n", static_cast<unsigned long>(obj),
               static_cast<unsigned long>(sysatt));
  const auto make = [&] {
    const CID c = rcol_create(rel_scope_tbl(sysatt), RPU_ETYPE_SEL);
    if (rpu_is_status(c) || c == 0)
      cor::error("rel_create_if_null(%lu %lu): create failure\n", static_cast<unsigned long>(obj),
                 static_cast<unsigned long>(sysatt));
    sysatt_store(gen, sysatt, obj, c, "rel_create_if_null");
    return c;
  };
  switch (sysatt) {
    // The change and garbage sets are made under their callers' hold.
    case REL_REL_STMTMACHS: case REL_REL_TRANGARBS: case REL_REL_GARBAGES: case ATT_REL_STMTCHS:
    case ATT_REL_CHANGES: case REL_REL_MASKCHS: return make();
    default: {
      SysColShared lock;
      return make();
    }
  }
}

void rel_att_ass1(AID datt, TID tup, EID val, BOOL tempf) {
  rel_make_own(datt);
  sysatt_store(0, datt, tup, val, "rel_att_ass1");
  if (!rel_record_sysatt_change(datt, tempf)) return;
  const AID chatt = rel_in_statement(0) ? ATT_REL_STMTCHS : ATT_REL_CHANGES;
  CID ch = 0;
  if (rel_stores_cols(datt)) {
    ch = rel_create_if_null(0, datt, chatt);  // the caller holds the lock
  } else {
    SysColShared lock;
    ch = rel_create_if_null(0, datt, chatt);
  }
  rcol_ass1(ch, tup, 1);
}

// ---- garbage and change sets ----
void rel_update_change_garbage(GID gen, RID sysrel, EID obj, CID sel, TID tup) {
  const bool atts = sysrel == ATT_REL;
  AID att = atts ? ATT_REL_CHANGES : REL_REL_MASKCHS;
  CID ch = 0;
  if (rel_in_statement(gen)) {
    const AID satt = atts ? ATT_REL_STMTCHS : REL_REL_STMTMACHS;
    const CID stmt = sysatt_ent(gen, obj, satt);
    // The statement's own set passed in is merged into the transaction's.
    if (sel == 0 || sel != stmt) {
      att = satt;
      ch = stmt;
    }
  }
  if (ch == 0) {
    SysColShared lock;
    ch = rel_create_if_null(gen, obj, att);
  }
  if (atts) {
    if (tup != 0)
      rcol_ass1(ch, tup, 1);
    else if (sel != 0)
      rcol_union(ch, sel);
    return;
  }
  // A toggle set: a tuple changed twice is back where it started, and what
  // it held is thrown away.
  if (tup != 0) {
    if (rchange_val_or0(rcol_ent1(ch, tup)) == 0) {
      rcol_ass1(ch, tup, 1);
    } else {
      rcol_ass1(ch, tup, 0);
      rel_set_rels_garbage(gen, obj, 0, tup);
    }
    return;
  }
  if (sel == 0) return;
  const CID common = rcol_get_temp(RPU_ETYPE_SEL);
  col_setop(common, ch, sel, RCHANGE_SETOP_INTERSECT);
  col_setop(ch, ch, sel, SETOP_SYMDIFF);
  if (!rcol_empty(common)) rel_set_rels_garbage(gen, obj, common, 0);
  rcol_free_temp(common);
}

void rel_own_mask_i(RID rel, EID otype, BOOL tempf) {
  if (is_global_rel(rel) || in_public_gen(rel_get_env()) || is_temp(otype) || (otype & (OT_OWNED | OT_MATERIALIZED)) != 0)
    return;
  SysColShared lock;
  const CID copy = rcol_create(RPU_SCOPE_SYS, RPU_ETYPE_SEL);
  rcol_subset_i(copy, rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS)), 0);
  rel_att_ass1(REL_REL_MASKS, rel, copy, tempf);
  rel_set_otype(0, rel, REL_REL, OT_OWNED);
}

void rel_update_mask_and_maskch(RID rel, CID sel, TID tup, EID val, EID otype, BOOL tempf) {
  const RPU_ENV* e = rel_get_env();
  const bool global = is_global_rel(rel);
  // The public generation is shared: its masks are never copied, and what
  // changes there is no transaction's change.
  const bool pub = in_public_gen(e);
  const bool par_load = e != nullptr && (e->tran_atype & AT_PARALLEL) && rel_tran_loading();
  if (!global && !pub && !par_load) rel_own_mask_i(rel, otype, tempf);
  const CID mask = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
  if (mask == 0) cor::error("rel_update_mask_and_maskch(%lu): no mask\n", static_cast<unsigned long>(rel));
  if (tup != 0)
    rcol_ass1(mask, tup, val);
  else if (sel != 0 && val != 0)
    rcol_union(mask, sel);
  else if (sel != 0)
    col_setop(mask, mask, sel, SETOP_DIFF);
  if (global || pub || is_temp(otype) || is_derived(otype) || rel == CON_REL) return;
  if (tempf && !rel_in_statement(0)) return;
  rel_update_change_garbage(0, REL_REL, rel, sel, tup);
}

// ---- tuples ----
TID rel_allocate_and_change(RID rel, CID sel, TID rows, ARG how, CID given) {
  const EID otype = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_OTYPES));
  CID tusc = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_TUSCS));
  if (tusc == 0) tusc = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
  TID tup = 0, result = 0;
  if (sel != 0) {
    const int rc = rcol_allocate(sel, tusc, rows, (otype & OT_8000) ? ALLOC_AFTER_LAST : ALLOC_FILL_GAPS);
    if (rc < 0) return static_cast<TID>(static_cast<int64_t>(rc));
  } else {
    result = tup = rcol_allocate1(tusc);
    if (rpu_is_status(tup)) return tup;
  }
  rel_update_mask_and_maskch(rel, sel, tup, 1, otype, how == 467);
  // The cached flag says the mask is empty; it is not any more.
  if (has_empty_flag(rel)) rel_env_update1(nullptr, rel, 0, WHAT_REL_EMPTYMASK);
  if (rel <= RPU_NSYSRELS) {
    for (AID a = rel_att_min(rel); a <= rel_att_max(rel); a++) rel_make_own(a);
    return result;
  }
  const CID atts = given != 0 ? given : rcol_get_temp(RPU_ETYPE_SEL);
  if (given == 0) atts_into(atts, rel);
  EID last_otype = otype;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    if (how == 466) rel_make_own(a);
    last_otype = rchange_val_or0(rel_info_i(0, a, WHAT_ATT_REL_OTYPES));
    if (rel_record_usratt_change(last_otype)) rel_update_change_garbage(0, ATT_REL, a, sel, tup);
  }
  if (given == 0) rcol_free_temp(atts);
  if (!is_temp(last_otype) && !is_derived(last_otype)) {
    rel_readset_i(REL_REL_MASKS, 0, rel, READ_TUPLES);
    // The attributes given are the tuples of ATT_REL naming rel.
    rel_readset_i(ATT_REL_RELS, 0, rel, READ_EQUAL, given);
  }
  return result;
}

int rel_delete_and_change(RID rel, CID sel, TID tup, BOOL tempf) {
  if (rel == CON_REL && rchange_val_or0(rel_info_i(0, CON_REL, WHAT_REL_EMPTYMASK)) != 0) return 0;
  const EID otype = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_OTYPES));
  const bool stmt = rel_in_statement(0);
  bool began = false;
  if (rel >= RPU_RESERVED_RELS && !stmt) {
    const CID keys = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select1(keys, KEY_REL_RELS, 0, rel);
    const bool any = !rcol_empty(keys);
    rcol_free_temp(keys);
    if (any && rel_has_references(rel, otype)) {
      rel_begin_statement_i();
      began = true;
    }
  }
  const bool all = sel == 0 && tup == 0;
  const CID whole = all ? copy_of(rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS))) : 0;
  if (all) sel = whole;
  if (rel <= RPU_NSYSRELS) {
    for (AID a = rel_att_min(rel); a <= rel_att_max(rel); a++)
      if (rel_record_sysatt_change(a, tempf)) rel_update_change_garbage(0, ATT_REL, a, sel, tup);
    rel_update_mask_and_maskch(rel, sel, tup, 0, otype, tempf);
    // Nothing can undo these deletions: their tuple numbers are free again.
    if (is_global_rel(rel) || is_temp(otype) || is_derived(otype) || rel == CON_REL || (tempf && !stmt)) {
      const CID tusc = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_TUSCS));
      if (tusc != 0 && tup != 0)
        rcol_ass1(tusc, tup, 0);
      else if (tusc != 0)
        col_setop(tusc, tusc, sel, SETOP_DIFF);
    }
  } else {
    if (rel_record_usratt_change(otype)) {
      const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
      atts_into(atts, rel);
      ITERCTX c{};
      for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
        rel_update_change_garbage(0, ATT_REL, a, sel, tup);
        // A deleted tuple counts as read whole: two deletions of one tuple,
        // or a deletion of what another changed, do not both commit.
        rel_readset_i(a, sel, tup, READ_TUPLES);
        if (!stmt || made_in_statement(a)) continue;
        SysColShared lock;
        if (rchange_val_or0(rel_info_i(0, a, WHAT_ATT_REL_OLD_COLS)) != 0) continue;
        const CID cur = att_col(0, a);
        sysatt_store(0, ATT_REL_OLD_COLS, a, cur, "rel_delete_and_change");
        sysatt_store(0, ATT_REL_COLS, a, rcol_clone(cur, 0), "rel_delete_and_change");
      }
      rcol_free_temp(atts);
    }
    rel_update_mask_and_maskch(rel, sel, tup, 0, otype, tempf);
  }
  if (has_empty_flag(rel)) {
    const CID mask = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
    rel_env_update1(nullptr, rel, all || mask == 0 || rcol_empty(mask) ? 1 : 0, WHAT_REL_EMPTYMASK);
  }
  if (whole != 0) rcol_free_temp(whole);
  return began ? rel_end_statement_i(497) : 0;
}

int rel_assign_and_change(RID dst, CID dsel, CID ssel, const RPAIRS* pairs, ARG how, BOOL simplef) {
  const bool versions = rchange_val_or0(rel_info_i(0, VER_REL, WHAT_REL_EMPTYMASK)) == 0;
  if (dsel == 0) {
    const CID tmp = rcol_get_temp(RPU_ETYPE_SEL);
    const TID rows = ssel != 0 ? rchange_val_or0(rcol_info(ssel, 39)) : 1;
    // The relation's attributes, selected once for the allocation and the defaults.
    const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
    atts_into(atts, dst);
    const TID rc = rel_allocate_and_change(dst, tmp, rows, how, atts);
    if (rc == 0) {
      rel_assign_defaults(dst, tmp, 0, pairs, how, atts);
      rel_assign_i(tmp, 0, ssel, pairs, how, simplef);
      if (!rel_in_statement(0) && versions) rel_maintain_mv_meta(dst, tmp, nullptr, 0, 1, 98);
    }
    rcol_free_temp(atts);
    rcol_free_temp(tmp);
    return static_cast<int>(static_cast<int64_t>(rc));
  }
  if (!rel_in_statement(0) && versions) rel_maintain_mv_meta(0, dsel, pairs, 0, 0, 98);
  const bool selfsame = ssel != 0 && (ssel == dsel || (rcol_included(ssel, dsel) && rcol_included(dsel, ssel)));
  for (ARG i = 0; i < pairs->argc; i++) {
    const AID datt = pairs->pairs[i].fst;
    if (selfsame && pairs->pairs[i].snd == datt) continue;
    rel_make_own(datt);
    if (!rel_record_usratt_change(rchange_val_or0(rel_info_i(0, datt, WHAT_ATT_REL_OTYPES)))) continue;
    rel_update_change_garbage(0, ATT_REL, datt, dsel, 0);
    // The values overwritten count as read: a commit that changed them
    // meanwhile would otherwise be lost under this one.
    rel_readset_i(datt, dsel, 0, READ_TUPLES);
  }
  rel_assign_i(dsel, 0, ssel, pairs, 466, simplef);
  if (pairs->argc != 0 && !is_temp(rchange_val_or0(rel_info_i(0, pairs->pairs[0].fst, WHAT_ATT_REL_OTYPES))))
    for (ARG i = 0; i < pairs->argc; i++) rel_set_doms_garbits(ATT_REL, 0, pairs->pairs[i].fst);
  return 0;
}

void rel_assign_defaults(RID rel, CID sel, TID tup, const RPAIRS* pairs, ARG how, CID given) {
  const CID atts = given != 0 ? given : rcol_get_temp(RPU_ETYPE_SEL);
  if (given == 0) atts_into(atts, rel);
  if (pairs != nullptr)
    for (ARG i = 0; i < pairs->argc; i++) rcol_ass1(atts, pairs->pairs[i].fst, 0);
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    EID def = rchange_val_or0(rel_info_i(0, a, WHAT_ATT_REL_DEFAULTS));
    if (!is_temp(rchange_val_or0(rel_info_i(0, a, WHAT_ATT_REL_OTYPES)))) rel_readset_i(ATT_REL_DEFAULTS, 0, a, READ_TUPLES);
    if (def == 0)
      if (const DID dom = rchange_val_or0(rel_info_i(0, a, WHAT_ATT_REL_DOMS)); dom != 0) {
        def = rchange_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_DEFAULTS));
        if (!is_temp(rchange_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_OTYPES))))
          rel_readset_i(DOM_REL_DEFAULTS, 0, dom, READ_TUPLES);
      }
    CID col = att_col(0, a);
    if (how == 465)
      if (const CID base = rchange_val_or0(rcol_info(col, 46)); base != 0) col = base;
    rcol_assign1_user(col, sel, tup, def);
  }
  if (given == 0) rcol_free_temp(atts);
}

int rel_normalize_i(RID rel, EID otype) {
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  atts_into(atts, rel);
  AID last = 0;
  bool sels = false;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    if (rcol_info(att_col(0, a), 50) == RPU_ETYPE_SEL) sels = true;
    last = a;
  }
  rcol_free_temp(atts);
  if (sels) return RPU_E_SEL_ATT;
  CID mask = rchange_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
  if (is_temp(otype) && mask == 0) {
    SysColShared lock;
    mask = rcol_create(RPU_SCOPE_TEMP, RPU_ETYPE_SEL);
    rel_att_ass1(REL_REL_MASKS, rel, mask, 1);
  }
  if (last != 0 && mask != 0) col_exist(mask, att_col(0, last), RCHANGE_EXIST_ANY);
  return 0;
}
