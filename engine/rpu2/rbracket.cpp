// The indexing checks after a load and the clean-up at mount of the
// transactions an unclean stop left open.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG EXIST_ANY = 49, RBRACKET_SETOP_INTERSECT = 81;
constexpr ARG DOM_IN_LOAD_FORM = 181, COL_IN_LOAD_FORM = 48, COL_DELTA_BASE = 46;
constexpr ARG VER_FULL = 546;

bool rbracket_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rbracket_val_or0(EID v) { return rbracket_is_value(v) ? v : 0; }
EID info(GID gen, EID obj, ARG what) { return rbracket_val_or0(rel_info_i(gen, obj, what)); }
EID at(CID col, TID t) { return col == 0 ? 0 : rbracket_val_or0(rcol_ent1(col, t)); }

// The objects of sel whose entry in the selection-typed column bits is set.
void marked(CID dst, CID sel, CID bits) {
  if (sel == 0 || bits == 0) return;
  if (rcol_info(bits, 50) == RPU_ETYPE_SEL) {
    col_setop(dst, sel, bits, RBRACKET_SETOP_INTERSECT);
    return;
  }
  rel_each(sel, [&](TID t) {
    if (at(bits, t) != 0) rcol_ass1(dst, t, 1);
  });
}

void clear_all(CID bits, CID objs) {
  rel_each(objs, [&](TID t) { rcol_ass1(bits, t, 0); });
}

int check_domains(BOOL recoveryf) {
  const CID bits = info(0, DOM_REL_LOADBITS, WHAT_ATT_REL_COLS);
  RelTempSel loaded;
  marked(loaded, info(0, DOM_REL, WHAT_REL_REL_MASKS), bits);
  bool failed = false;
  rel_each(loaded, [&](DID d) {
    const CID dcol = info(0, d, WHAT_DOM_REL_COLS);
    if (dcol == 0 || rbracket_val_or0(rdom_info(dcol, DOM_IN_LOAD_FORM)) == 0) return;
    if (recoveryf)
      dom_index(dcol);
    else
      failed = true;
  });
  if (failed) return RPU_E_LOAD_NOT_INDEXED;
  clear_all(bits, loaded);
  return 0;
}

int check_attributes(BOOL recoveryf) {
  const CID bits = info(0, REL_REL_LOADBITS, WHAT_ATT_REL_COLS);
  if (bits == 0) return 0;
  RelTempSel rels;
  marked(rels, info(0, REL_REL, WHAT_REL_REL_MASKS), bits);
  if (rcol_empty(rels)) return 0;
  bool failed = false;
  rel_each(info(0, ATT_REL, WHAT_REL_REL_MASKS), [&](AID a) {
    const RID r = info(0, a, WHAT_ATT_REL_RELS);
    if (r == 0 || at(rels, r) == 0) return;
    CID col = info(0, a, WHAT_ATT_REL_COLS);
    if (const CID base = col != 0 ? rbracket_val_or0(rcol_info(col, COL_DELTA_BASE)) : 0; base != 0) col = base;
    if (col == 0 || rbracket_val_or0(rcol_info(col, COL_IN_LOAD_FORM)) == 0) return;
    if (!recoveryf) {
      failed = true;
      return;
    }
    // What stays loaded: the tuples the load's transaction added and kept.
    RelTempSel keep;
    const CID mask = info(0, r, WHAT_REL_REL_MASKS), chs = info(0, r, WHAT_REL_REL_MASKCHS);
    if (mask != 0 && chs != 0) col_setop(keep, mask, chs, RBRACKET_SETOP_INTERSECT);
    col_unload(col, keep);
  });
  if (failed) return RPU_E_LOAD_REPAIR;
  clear_all(bits, rels);
  return 0;
}

// A transaction's state that did not outlive the stop: its temporaries,
// its statement columns (temporary columns, gone with the process), parallel
// readers; a transaction whose statement was cut off may only roll back.
void release_tran(XID tran, GID cur, CID locked) {
  {
    RelLockGuard g(37, 0, 0, "rel_mount_trans_cleanup");
    const EID atype = at(TRAN_REL_ATYPES, tran);
    const EID cut = (atype & AT_STATEMENT) ? AT_MUST_ROLLBACK : 0;
    rcol_ass1(TRAN_REL_ATYPES, tran, (atype & ~(AT_PARALLEL | AT_STATEMENT)) | cut);
  }
  rel_env_update(cur, 0);
  {
    RelLockGuard g(38, 0, 0, "rel_mount_trans_cleanup");
    rel_remove_temps(0, cur);
  }
  // The saved columns of a statement cut off; the statement's change sets
  // went with the process, so it can be neither undone nor kept.
  if (const CID old = info(cur, ATT_REL_OLD_COLS, WHAT_ATT_REL_COLS); old != 0) {
    RelTempSel saved;
    rcol_exist(saved, old, EXIST_ANY);
    rel_each(saved, [&](AID a) { rcol_ass1(old, a, 0); });
  }
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (rel_sysatt_otype(a) != OT_PERGEN || rel_scope_tbl(a) != RPU_SCOPE_TEMP) continue;
    const CID col = info(cur, a, WHAT_ATT_REL_COLS);
    if (col == 0) continue;
    RelTempSel any;
    rcol_exist(any, col, EXIST_ANY);
    rel_each(any, [&](TID t) { rcol_ass1(col, t, 0); });
  }
  if (rcol_empty(locked)) return;
  // Views whose version was locked by an update the stop cut short are
  // rebuilt in full.
  rel_each(info(cur, REL_REL, WHAT_REL_REL_MASKS), [&](RID r) {
    const EID ver = info(cur, r, WHAT_REL_REL_VERS);
    if (ver == 0 || at(locked, ver) == 0 || at(VER_REL_FORCEFULLBITS, ver) != 0) return;
    if (rel_lock_vers_for_conn(0, ver, VER_FULL, 1) < 0) return;
    rel_mark_mvs_forcefull(cur, 0, r, 1);
    rel_unlock_vers_for_conn(0, ver);
  });
}

}  // namespace

int rel_check_indexing(BOOL recoveryf, BOOL attsf) {
  return attsf ? check_attributes(recoveryf) : check_domains(recoveryf);
}

void rel_mount_trans_cleanup(ARG how) {
  RPU_ENV* e = rel_get_env();
  const CID trans = rel_mask_col(TRAN_REL);
  RelTempSel locked;
  {
    RelLockGuard g(37, 0, 0, "rel_mount_trans_cleanup");
    rel_each(trans, [&](XID t) { rcol_ass1(TRAN_REL_CONCOUNT, t, 0); });
  }
  {
    RelTempSel vers;
    rcol_exist(vers, VER_REL_LOCKCONNP1S, EXIST_ANY);
    marked(locked, vers, VER_REL_LOCKCONNP1S);
    if (!rcol_empty(locked)) rel_unlock_vers_for_conn(locked, 0);
  }
  e->conn_quiet_f = 0;
  RelTempSel list;
  col_setop(list, list, trans, 82);
  rel_each(list, [&](XID t) {
    const GID cur = at(TRAN_REL_CURRENTS, t);
    if (cur == 0) return;
    release_tran(t, cur, locked);
    if (how == 418 && rel_check_indexing(1, 1) == 0 && rel_access_tran_rundown() == 0)
      rel_rundown_tran(0, REL_GEN_ROLLBACK);
  });
  e->conn_quiet_f = 1;
  rel_bggc_access(0, 131, "rel_mount_trans_cleanup");
  rel_env_update(rel_get_CPG(), 1);
  rel_check_indexing(1, 0);
  rel_env_update(0, 1);
  rel_bggc_access(0, 137, "rel_mount_trans_cleanup");
}
