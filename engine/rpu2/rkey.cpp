// Keys: creation with a foreign key's index and trigger relations, their
// state (enabled, deferred), and the selections of keys the checks and the
// removal of objects work on.
#include <algorithm>

#include "engine/rpu2/rkey.h"
#include "engine/tst/terror.h"

using namespace rkey;

namespace {

constexpr ARG KEY_NNULL = 80, KEY_UNIQUE = 81, KEY_PRIMARY = 82, KEY_FOREIGN = 83;
constexpr ARG INIT_DEFERRED = 84, INIT_IMMEDIATE = 85, DEFERRABLE = 86, NOT_DEFERRABLE = 87;
constexpr ARG NO_ACTION = 88, SET_DEFAULT = 91;
constexpr ARG ENABLE = 92, DISABLE = 93, DEFER = 97, IMMEDIATE = 98;
constexpr ARG CHK_STMT = 80, CHK_DEFERRED = 81, CHK_TO_IMMEDIATE = 82, CHK_ENABLE = 83, CHK_ENABLE_IMM = 84,
              CHK_TRAN = 85, CHK_TRAN_ALL = 86;
constexpr ARG OP_DEFINE = 64, OP_DATA = 65, CLASS_CREATE_KEY = 55, CLASS_SET_KEY = 56;
constexpr ARG ALLOC_VERSIONED = 466, ALT_DEP = 534, ALT_AGGR_DEP = 535;
constexpr ARG READ_TUPLES = 119, RKEY_EXIST_VALUE = 50, RKEY_SETOP_INTERSECT = 81, RKEY_SETOP_UNION = 82, RKEY_SETOP_DIFF = 83;
constexpr ARG VER_LOCK = 546, VER_DONE = 547, VER_FAILED = 548;
constexpr ARG CON_KEY_STATE = 493;
constexpr int E_DUP_KEY = -10501, E_DERIVED = -10631, E_NOT_DEFERRABLE = -10650;

int attached_check() {
  col_timeout(0);
  RelLockGuard g(34);
  return rdata.rpu_state < 4 ? RPU_E_NOT_ATTACHED : 0;
}

bool in_table(ARG v, std::initializer_list<ARG> codes) {
  return std::find(codes.begin(), codes.end(), v) != codes.end();
}

// The keys whose key-attribute tuples are in katts.
void keys_of_katts(CID keys, GID gen, CID katts) {
  if (const CID kc = col_of(gen, KATT_REL_KEYS); kc != 0 && !rcol_empty(katts)) rcol_entities(keys, kc, katts);
}

std::vector<EID> sorted(std::vector<EID> v) {
  std::sort(v.begin(), v.end());
  return v;
}

void record_key_read(KID key) { rel_readset_i(rel_reads_att(KEY_REL), 0, key, READ_TUPLES); }

// The key's own attributes equal atts as sets.
bool same_atts(const Key& k, const std::vector<EID>& atts) { return sorted({k.atts.begin(), k.atts.end()}) == sorted(atts); }

// dst := the keys of sel whose flag sysatt (KEY_REL_ENABLED, ...) is set;
// a flag held as a selection is intersected, not selected by value.
void with_flag(CID dst, AID sysatt, CID sel) {
  const CID col = col_of(0, sysatt);
  if (col != 0 && rcol_info(col, 50) == RPU_ETYPE_SEL)
    rcol_setop(dst, sel, col, RKEY_SETOP_INTERSECT);
  else
    rel_select1(dst, sysatt, sel, 1);
}

// Makes the foreign key's index relation (its tuples the referencing tuples,
// its attribute their referenced tuples) and trigger relation (keeping the
// referenced values from before a change).
int make_fkey_deps(KID key, RID pkrel, const RPAIRS* atts) {
  const RID ndx = rel_create_rel_i(nullptr, OT_MATERIALIZED);
  if (rpu_is_status(ndx)) return code(ndx);
  const AID natt = rel_create_att_i(nullptr, ndx, pkrel, OT_MATERIALIZED, REL_ATT_MVREF);
  if (rpu_is_status(natt)) return code(natt);
  for (ARG i = 0; i < atts->argc; i++)
    for (AID a : {AID{atts->pairs[i].fst}, AID{atts->pairs[i].snd}})
      if (const EID rc = rel_alter_i(ndx, REL_REL, ALT_DEP, a); rpu_is_status(rc)) return code(rc);
  const RID trig = rel_create_rel_i(nullptr, OT_MATERIALIZED);
  if (rpu_is_status(trig)) return code(trig);
  for (ARG i = 0; i < atts->argc; i++)
    if (const EID rc = rel_alter_i(trig, REL_REL, ALT_AGGR_DEP, atts->pairs[i].fst); rpu_is_status(rc))
      return code(rc);
  rel_att_ass1(KEY_REL_FKNDXS, key, ndx);
  rel_att_ass1(KEY_REL_TRIGGERMVS, key, trig);
  return 0;
}

// The referenced key of a foreign key on the referenced attributes refs:
// the last unique key whose own attributes are exactly refs.
KID referenced_key(const std::vector<EID>& refs) {
  Temp atts, keys;
  add_all(atts, refs);
  rel_select_keys(keys, 0, atts, 1);
  KID found = 0;
  for (KID k : members(keys)) {
    const Key key = read_key(0, k);
    if (key.unique && same_atts(key, refs)) found = k;
  }
  return found;
}

EID validate_rel(RID rel) {
  const EID t = rel_valid_obj(REL_REL, rel, OP_DEFINE);
  if (rpu_is_status(t)) return t;
  if ((t & OT_ANY_PERMANENT) == 0) return status(RPU_E_TEMP_REL_READ);
  if (t & OT_MATERIALIZED) return status(E_DERIVED);
  return 0;
}

// The foreign keys referencing key (enabled or immediate ones as asked)
// within sel when given.
std::vector<KID> referencing(KID key) {
  Temp fks;
  rel_select1(fks, KEY_REL_REFS, 0, key);
  return members(fks);
}

}  // namespace

namespace rkey {

std::vector<EID> members(CID sel) {
  std::vector<EID> v;
  if (sel == 0) return v;
  // In one call where the count allows; else tuple by tuple.
  const EID n = v0(rcol_info(sel, 39));
  if (n != 0 && n <= UINT32_MAX) {
    v.resize(n);
    if (static_cast<EID>(col_dump(sel, 0, v.data(), static_cast<uint32_t>(n))) == n) return v;
    v.clear();
  }
  ITERCTX c{};
  for (EID t = rcol_foreach_init(sel, &c); t != 0; t = rcol_foreach_next(&c)) v.push_back(t);
  return v;
}

std::vector<EID> values_in(AID att, CID sel, const std::vector<EID>& tups) {
  const CID col = col_of(0, att);
  std::vector<EID> v;
  if (col == 0) {
    v.assign(tups.size(), 0);
    return v;
  }
  // One entry per tuple of sel, nulls included, when every tuple has one.
  if (!tups.empty() && tups.size() <= UINT32_MAX) {
    v.resize(tups.size());
    if (static_cast<size_t>(col_dump(col, sel, v.data(), static_cast<uint32_t>(tups.size()))) == tups.size())
      return v;
  }
  v.clear();
  v.reserve(tups.size());
  for (TID t : tups) v.push_back(v0(rcol_ent1(col, t)));
  return v;
}

Key read_key(GID gen, KID key) {
  Key k;
  k.key = key;
  k.rel = ent(gen, KEY_REL_RELS, key);
  k.ref = ent(gen, KEY_REL_REFS, key);
  k.nnull = ent(gen, KEY_REL_NNULLS, key) != 0;
  k.unique = ent(gen, KEY_REL_UNIQUES, key) != 0;
  k.enabled = ent(gen, KEY_REL_ENABLED, key) != 0;
  k.deferred = ent(gen, KEY_REL_DEFERRED, key) != 0;
  k.deferrable = ent(gen, KEY_REL_DEFERRABLE, key) != 0;
  k.initially = ent(gen, KEY_REL_INITIALLY, key) != 0;
  k.stmtch = ent(gen, KEY_REL_STMTCHBITS, key) != 0;
  // Actions and the two derived relations are a foreign key's alone (a
  // key not foreign is refused actions): read only for one.
  if (k.ref != 0) {
    k.on_update = static_cast<ARG>(ent(gen, KEY_REL_ON_UPDATE, key));
    k.on_delete = static_cast<ARG>(ent(gen, KEY_REL_ON_DELETE, key));
    k.fkndx = ent(gen, KEY_REL_FKNDXS, key);
    k.trig = ent(gen, KEY_REL_TRIGGERMVS, key);
  }
  // The key's tuples of KATT_REL. A key of one attribute has one: the
  // value's inverted list names it (col_sel1) when no other tuple, live or
  // not, holds the key, and the mask says it is live; else the selection.
  std::vector<TID> tups;
  const CID kc = col_of(gen, KATT_REL_KEYS), kmask = mask_of(gen, KATT_REL);
  if (const TID t = kc != 0 && kmask != 0 ? rcol_sel1(kc, key) : 0;
      t != 0 && t != RPU_UNSET && !rpu_is_status(t) && in(kmask, t)) {
    tups.push_back(t);
  } else {
    Temp katts;
    rel_select_i(katts, gen, KATT_REL_KEYS, 0, 0, key, 1, 65);
    tups = members(katts);
  }
  const CID ac = col_of(gen, KATT_REL_ATTS), rc = col_of(gen, KATT_REL_REFS);
  for (TID t : tups) {
    k.atts.push_back(ac == 0 ? 0 : v0(rcol_ent1(ac, t)));
    if (k.ref != 0) k.refs.push_back(rc == 0 ? 0 : v0(rcol_ent1(rc, t)));
  }
  return k;
}

std::vector<KID> all_keys(GID gen) { return members(mask_of(gen, KEY_REL)); }

bool no_keys() {
  const CID m = mask_of(0, KEY_REL);
  return m == 0 || rcol_empty(m);
}

}  // namespace rkey

void rel_select_keys(CID keys, GID gen, CID atts, BOOL refsf) {
  rcol_setop(keys, keys, keys, RKEY_SETOP_DIFF);
  const CID kmask = mask_of(gen, KEY_REL);
  if (kmask == 0 || rcol_empty(kmask)) return;
  if (atts == 0) {
    rcol_setop(keys, keys, kmask, RKEY_SETOP_UNION);
    return;
  }
  Temp katts;
  rel_select(katts, gen, KATT_REL_ATTS, 0, atts);
  if (refsf) {
    Temp more;
    rel_select(more, gen, KATT_REL_REFS, 0, atts);
    rcol_setop(katts, katts, more, RKEY_SETOP_UNION);
  }
  keys_of_katts(keys, gen, katts);
  rcol_setop(keys, keys, kmask, RKEY_SETOP_INTERSECT);
}

void rel_select_key_atts(CID atts, GID gen, KID key) {
  rcol_setop(atts, atts, atts, RKEY_SETOP_DIFF);
  for (AID a : read_key(gen, key).atts) rcol_ass1(atts, a, 1);
}

void rel_select_keys_to_check(CID keys, ARG what) {
  rcol_setop(keys, keys, keys, RKEY_SETOP_DIFF);
  const CID kmask = mask_of(0, KEY_REL);
  if (kmask == 0 || rcol_empty(kmask)) return;
  if (what == CHK_TO_IMMEDIATE || what == CHK_ENABLE || what == CHK_ENABLE_IMM) {
    rcol_setop(keys, keys, kmask, RKEY_SETOP_UNION);
  } else {
    // Keys with an attribute changed at this level, own or referenced.
    const bool stmt = what == CHK_STMT;
    const AID chatt = stmt ? ATT_REL_STMTCHS : ATT_REL_CHANGES;
    Temp changed;
    if (const CID c = col_of(0, chatt); c != 0) rcol_exist(changed, c, RKEY_EXIST_VALUE);
    if (!rcol_empty(changed)) rel_select_keys(keys, 0, changed, 1);
    if (stmt) {
      Temp marked;
      with_flag(marked, KEY_REL_STMTCHBITS, kmask);
      rcol_setop(keys, keys, marked, RKEY_SETOP_UNION);
    } else if (const CID en = ent(0, ATT_REL_CHANGES, KEY_REL_ENABLED); en != 0) {
      rcol_setop(keys, keys, en, RKEY_SETOP_UNION);
    }
  }
  rcol_setop(keys, keys, kmask, RKEY_SETOP_INTERSECT);
  Temp en, de;
  with_flag(en, KEY_REL_ENABLED, keys);
  with_flag(de, KEY_REL_DEFERRED, keys);
  switch (what) {
    case CHK_ENABLE_IMM: {  // not both enabled and immediate
      Temp both;
      rcol_setop(both, en, de, RKEY_SETOP_DIFF);
      rcol_setop(keys, keys, both, RKEY_SETOP_DIFF);
      break;
    }
    case CHK_ENABLE:  // disabled and immediate
      rcol_setop(keys, keys, en, RKEY_SETOP_DIFF);
      rcol_setop(keys, keys, de, RKEY_SETOP_DIFF);
      break;
    case CHK_DEFERRED:
    case CHK_TO_IMMEDIATE:  // enabled and deferred
      rcol_setop(keys, en, de, RKEY_SETOP_INTERSECT);
      break;
    case CHK_TRAN_ALL: rcol_setop(keys, keys, en, RKEY_SETOP_INTERSECT); break;
    default:  // 80, 85: enabled and immediate
      rcol_setop(keys, en, de, RKEY_SETOP_DIFF);
      break;
  }
}

int rel_check_key_overlap_i(CID newkey_atts, GID gen, ARG what) {
  const std::vector<EID> natts = members(newkey_atts);
  if (natts.empty()) return 0;
  Temp keys;
  if (what == KEY_PRIMARY) {
    const RID rel = v0(rel_info_i(gen, natts.front(), WHAT_ATT_REL_RELS));
    Temp ratts;
    rel_atts(ratts, gen, rel);
    rel_select_keys(keys, gen, ratts, 0);
    for (KID k : members(keys)) {
      const Key key = read_key(gen, k);
      if (key.unique && key.nnull) return E_DUP_KEY;
    }
  }
  if (what == KEY_NNULL || what == KEY_FOREIGN) return 0;
  rel_select_keys(keys, gen, newkey_atts, 1);
  for (KID k : members(keys)) {
    const Key key = read_key(gen, k);
    if (!key.foreign() && key.unique && same_atts(key, natts)) return E_DUP_KEY;
  }
  return 0;
}

void rel_select_key_overlaps(CID dst, CID keys, GID gen, GID other) {
  rcol_setop(dst, dst, dst, RKEY_SETOP_DIFF);
  for (KID k : members(keys)) {
    const Key key = read_key(gen, k);
    const ARG kind = key.foreign()             ? KEY_FOREIGN
                     : key.unique && key.nnull ? KEY_PRIMARY
                     : key.unique              ? KEY_UNIQUE
                                               : KEY_NNULL;
    Temp atts;
    add_all(atts, {key.atts.begin(), key.atts.end()});
    if (rel_check_key_overlap_i(atts, other, kind) < 0) rcol_ass1(dst, k, 1);
  }
}

BOOL rel_keys_unchanged() { return ent(0, ATT_REL_CHANGES, KEY_REL_ENABLED) == 0; }

int rel_reset_fkey_deps(KID fkey) {
  const RID ndx = ent(0, KEY_REL_FKNDXS, fkey), trig = ent(0, KEY_REL_TRIGGERMVS, fkey);
  for (RID r : {ndx, trig})
    if (const int rc = rel_access_rel_and_deps(r, REL_ACC_SHARED); rc < 0) return rc;
  const EID nver = rel_make_own_version(0, ndx), tver = rel_make_own_version(0, trig);
  rel_mark_mvs_forcefull(0, 0, ndx, 1);
  rel_unlock_vers_for_conn(0, nver);
  rel_unlock_vers_for_conn(0, tver);
  const int rc = rel_update_mv_init(trig, VER_LOCK);
  if (rc >= 0 || rc == RPU_E_REFRESHING) rel_update_mv_fini(trig, rc >= 0 ? VER_DONE : VER_FAILED);
  return rc < 0 ? rc : 0;
}

KID rel_create_key(const RPAIRS* atts, ARG what, ARG init, ARG defer, ARG on_update, ARG on_delete) {
  if (const int rc = attached_check(); rc < 0) return status(rc);
  if (what < KEY_NNULL || what > KEY_FOREIGN) return status(RPU_E_BAD_CODE);
  if (const int rc = rel_valid_tran(CLASS_CREATE_KEY); rc < 0) return status(rc);
  if (rel_tran_readonly(rel_get_env()->tran)) return status(RPU_E_READONLY);
  if (!in_table(init, {0, INIT_DEFERRED, INIT_IMMEDIATE}) || !in_table(defer, {0, DEFERRABLE, NOT_DEFERRABLE}))
    return status(RPU_E_BAD_CODE);
  const EID r1 = rel_valid_insdsts(atts, OP_DEFINE);
  if (rpu_is_status(r1)) return r1;
  EID r2 = r1;
  const bool fk = what == KEY_FOREIGN;
  if (fk) {
    r2 = rel_valid_inssrcs(atts, 0, 1);
    if (rpu_is_status(r2)) return r2;
    for (ARG a : {on_update, on_delete})
      if (a != 0 && (a < NO_ACTION || a > SET_DEFAULT)) return status(RPU_E_BAD_CODE);
  } else if (on_update != 0 || on_delete != 0) {
    return status(RPU_E_BAD_CODE);
  }
  for (RID r : {RID{r1}, RID{r2}})
    if (const EID rc = validate_rel(r); rc != 0) return rc;
  std::vector<EID> fst, own;
  for (ARG i = 0; i < atts->argc; i++) {
    fst.push_back(atts->pairs[i].fst);
    own.push_back(fk ? atts->pairs[i].snd : atts->pairs[i].fst);
  }
  KID refkey = 0;
  if (fk && (refkey = referenced_key(fst)) == 0) return status(RPU_E_NO_KEY);
  if (defer == NOT_DEFERRABLE && init != INIT_IMMEDIATE) return status(RPU_E_BAD_CODE);
  if (sorted(own) != [&] {
        auto u = sorted(own);
        u.erase(std::unique(u.begin(), u.end()), u.end());
        return u;
      }())
    return status(RPU_E_ATT_TWICE);
  {
    Temp owns;
    add_all(owns, own);
    if (const int rc = rel_check_key_overlap_i(owns, 0, what); rc < 0) return status(rc);
  }
  for (RID r : {KEY_REL, KATT_REL, MVD_REL})
    if (const int rc = rel_access(r, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return status(rc);

  if (init == 0) init = INIT_IMMEDIATE;
  if (defer == 0) defer = init == INIT_DEFERRED ? DEFERRABLE : NOT_DEFERRABLE;
  if (fk) {
    if (on_update == 0) on_update = NO_ACTION;
    if (on_delete == 0) on_delete = NO_ACTION;
  }
  const TID key = rel_allocate_and_change(KEY_REL, 0, 0, ALLOC_VERSIONED);
  if (rpu_is_status(key)) return key;
  rel_env_update1(nullptr, KEY_REL, 0, WHAT_REL_EMPTYMASK);
  rel_att_ass1(KEY_REL_REFS, key, refkey);
  rel_att_ass1(KEY_REL_RELS, key, r2);
  rel_att_ass1(KEY_REL_ENABLED, key, 0);
  rel_att_ass1(KEY_REL_FKNDXS, key, 0);
  rel_att_ass1(KEY_REL_TRIGGERMVS, key, 0);
  rel_att_ass1(KEY_REL_ON_UPDATE, key, static_cast<EID>(on_update));
  rel_att_ass1(KEY_REL_ON_DELETE, key, static_cast<EID>(on_delete));
  rel_att_ass1(KEY_REL_NNULLS, key, what == KEY_NNULL || what == KEY_PRIMARY ? 1 : 0);
  rel_att_ass1(KEY_REL_UNIQUES, key, what == KEY_UNIQUE || what == KEY_PRIMARY ? 1 : 0);
  rel_att_ass1(KEY_REL_INITIALLY, key, init == INIT_DEFERRED ? 1 : 0);
  rel_att_ass1(KEY_REL_DEFERRABLE, key, defer == DEFERRABLE ? 1 : 0);
  rel_att_ass1(KEY_REL_DEFERRED, key, init == INIT_DEFERRED ? 1 : 0);

  Temp katts;
  if (const TID rc = rel_allocate_and_change(KATT_REL, katts, static_cast<TID>(atts->argc), ALLOC_VERSIONED);
      rpu_is_status(rc))
    return rc;
  const std::vector<EID> ktups = members(katts);
  for (TID t : ktups) {
    rel_att_ass1(KATT_REL_KEYS, t, key);
    rel_att_ass1(KATT_REL_REFS, t, 0);
  }
  for (size_t i = 0; i < ktups.size(); i++) {
    rel_att_ass1(KATT_REL_ATTS, ktups[i], own[i]);
    if (fk) rel_att_ass1(KATT_REL_REFS, ktups[i], fst[i]);
  }
  if (fk)
    if (const int rc = make_fkey_deps(key, static_cast<RID>(r1), atts); rc < 0) return status(rc);
  return key;
}

int rel_set_key(KID key, ARG enabled, ARG deferred) {
  if (const int rc = attached_check(); rc < 0) return rc;
  if (const int rc = rel_valid_tran(CLASS_SET_KEY); rc < 0) return rc;
  const bool stmt = rel_in_statement(0);
  if (key == 0) {
    if (stmt) return RPU_E_IN_STATEMENT;
  } else {
    if (const EID t = rel_valid_obj(KEY_REL, key, OP_DATA); rpu_is_status(t)) return code(t);
    if (stmt && !in(v0(rel_info_i(0, KEY_REL, WHAT_REL_REL_STMTMACHS)), key)) return RPU_E_IN_STATEMENT;
  }
  if (const int rc = rel_valid_state(enabled, deferred); rc < 0) return rc;
  if (key != 0 && deferred == DEFER && ent(0, KEY_REL_DEFERRABLE, key) == 0) return E_NOT_DEFERRABLE;
  if (const int rc = rel_access(KEY_REL, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  rel_clear_conflicts();

  ARG kind = 0;
  if (enabled == ENABLE) kind = deferred == IMMEDIATE ? CHK_ENABLE_IMM : deferred == 0 ? CHK_ENABLE : 0;
  else if (enabled == 0 && deferred == IMMEDIATE) kind = CHK_TO_IMMEDIATE;

  const CID kmask = mask_of(0, KEY_REL);
  if (key == 0) {
    if (deferred == DEFER) {
      Temp dfr;
      with_flag(dfr, KEY_REL_DEFERRABLE, kmask);
      if (v0(rcol_info(dfr, 39)) != v0(rcol_info(kmask, 39))) return E_NOT_DEFERRABLE;
    }
    if (enabled == ENABLE)
      for (KID k : all_keys(0)) {
        const Key kk = read_key(0, k);
        if (kk.foreign() && !kk.enabled)
          if (const int rc = rel_reset_fkey_deps(k); rc < 0) return rc;
      }
    if (kind != 0)
      if (const int rc = rel_check_keys(0, 0, 0, kind); rc != 0) return rc;
  } else {
    record_key_read(key);
    const Key k = read_key(0, key);
    int pending = 0;
    if (k.foreign()) {
      const Key rk = read_key(0, k.ref);
      const bool in_s = (enabled == ENABLE && !rk.enabled) || (deferred == IMMEDIATE && rk.deferred);
      if (in_s) {
        record_key_read(k.ref);
        rel_record_conflicts(KEY_REL, 0, key, CON_KEY_STATE);
        pending = REL_CONFLICT;
        if (!k.unique) return pending;
      }
    }
    if (k.unique) {
      for (KID f : referencing(key)) {
        const Key fk = read_key(0, f);
        const bool clash = (enabled == DISABLE && fk.enabled) || (deferred == DEFER && !fk.deferred);
        if (!clash) continue;
        record_key_read(f);
        rel_record_conflicts(KEY_REL, 0, f, CON_KEY_STATE);
        return E_DUP_KEY;
      }
    }
    if (pending != 0) return pending;
    if (enabled == ENABLE && k.foreign() && !k.enabled)
      if (const int rc = rel_reset_fkey_deps(key); rc < 0) return rc;
    if (!stmt && kind != 0)
      if (const int rc = rel_check_keys(key, 0, 0, kind); rc != 0) return rc;
  }
  const std::vector<KID> targets = key == 0 ? all_keys(0) : std::vector<KID>{key};
  for (KID k : targets) {
    if (enabled != 0) rel_att_ass1(KEY_REL_ENABLED, k, enabled == ENABLE ? 1 : 0);
    if (deferred != 0) rel_att_ass1(KEY_REL_DEFERRED, k, deferred == DEFER ? 1 : 0);
    if (stmt && enabled != 0) rel_att_ass1(KEY_REL_STMTCHBITS, k, 1);
  }
  return 0;
}

// ---- what removal and change recording ask of keys ----

int rel_key_refs(RID sysrel, EID obj) {
  if (no_keys()) return 0;
  Temp keys;
  if (sysrel == KEY_REL) {
    rel_select1(keys, KEY_REL_REFS, 0, obj);
  } else {
    Temp atts;
    if (sysrel == REL_REL)
      rel_atts(atts, 0, static_cast<RID>(obj));
    else
      rcol_ass1(atts, obj, 1);
    rel_select_keys(keys, 0, atts, 1);
    if (sysrel == REL_REL) {
      Temp ndx;
      rel_select1(ndx, KEY_REL_FKNDXS, 0, obj);
      rcol_setop(keys, keys, ndx, RKEY_SETOP_UNION);
    }
  }
  if (rcol_empty(keys)) return 0;
  rel_readset_i(rel_reads_att(KEY_REL), keys, 0, READ_TUPLES);
  return E_DUP_KEY;
}

BOOL rel_has_references(RID rel, EID otype) {
  if (no_keys() || (otype & OT_MATERIALIZED)) return 0;
  for (KID k : all_keys(0)) {
    const Key key = read_key(0, k);
    if (!key.foreign() || !key.enabled || key.deferred) continue;
    if (key.rel == rel) return 1;
    const Key rk = read_key(0, key.ref);
    if (rk.rel == rel && rk.enabled && !rk.deferred) return 1;
  }
  return 0;
}

BOOL rel_has_postkeys(const RPAIRS* pairs, EID otype) {
  if (no_keys() || (otype & OT_MATERIALIZED) || pairs == nullptr) return 0;
  Temp atts, keys;
  for (ARG i = 0; i < pairs->argc; i++) rcol_ass1(atts, pairs->pairs[i].fst, 1);
  rel_select_keys(keys, 0, atts, 1);
  for (KID k : members(keys)) {
    const Key key = read_key(0, k);
    if (key.enabled && !key.deferred && (key.foreign() || (key.unique && key.atts.size() > 1))) return 1;
  }
  return 0;
}
