// Object information over any generation, the public information entry,
// selections by the value of a system attribute or by object type, object
// and attach types, the public generations and the profile copy.
#include <cstring>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr ARG ROBJ_SEL_IN = 65, ROBJ_SEL_NOT_IN = 66, ROBJ_EXIST_NULL = 51;
constexpr ARG ROBJ_SETOP_INTERSECT = 81, ROBJ_SETOP_UNION = 82, ROBJ_SETOP_DIFF = 83;

// Zero passes as a value here; just the unset marker and status codes are turned away.
bool robj_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
// Folds unset entries and failed lookups into 0, so code that uses it can't tell a stored 0 from a
// missing one.
EID robj_val_or0(EID v) { return robj_is_value(v) ? v : 0; }

// A temporary value set holding the given values.
CID value_set(std::initializer_list<EID> vals) {
  // The temporary belongs to the caller, who hands it back with rcol_free_temp once the selection
  // that uses it is done.
  const CID v = rcol_get_temp(18);
  for (EID x : vals) col_assign1(v, 0, x, 1);
  return v;
}

EID robj_count_of(CID sel) { return robj_val_or0(rcol_info(sel, 39)); }

// The code answering the object type of a system relation's objects.
ARG otype_code(RID sysrel) {
  // The codes are what write_otype passes to rel_info_i and rel_env_update1. The 0 for other
  // relations is its sign to raise an error.
  switch (sysrel) {
    case GEN_REL: return 241;
    case REL_REL: return 273;
    case ATT_REL: return 305;
    case DOM_REL: return 257;
    default: return 0;
  }
}

// The single generation of a public type whose link attribute is null.
GID public_gen(AID link, const char* name) {
  // The lock covers the whole search, so the candidates and their link entries are read under one
  // hold of it.
  RelLockGuard g(37);
  const CID cand = rcol_get_temp(18);
  const CID vals = value_set({0x200, 0x1200});
  // Whole stored values are matched, not bits: a generation qualifies with exactly 0x200 or
  // 0x1200.
  col_select(cand, GEN_REL_OTYPES, 0, vals, ROBJ_SEL_IN);
  rcol_free_temp(vals);
  GID found = 0;
  UINT n = 0;
  ITERCTX c{};
  // The loop goes on after a hit so that n can tell a unique generation from several. An unset
  // link, a failed read and a stored 0 all count as null.
  for (TID t = rcol_foreach_init(cand, &c); t != 0; t = rcol_foreach_next(&c))
    if (robj_val_or0(rcol_ent1(link, t)) == 0) found = t, n++;
  rcol_free_temp(cand);
  if (n == 0) cor::error("%s(): no match%s", name, link == GEN_REL_PREDS ? " \n" : "\n");
  if (n > 1) cor::error("%s(): more than one match\n", name);
  return found;
}

}  // namespace

// Works out the codes whose answer is derived, often by asking rel_info_i for other codes of the
// same object, and leaves the rest to a plain rel_lookup_info. No validation or access
// registration happens here; rel_info does that before it asks.
EID rel_info_i_full(GID gen, EID obj, ARG what) {
  switch (what) {
    case 274: {
      const CID sel = rcol_get_temp(18);
      const CID amask = rel_lookup_info(gen, ATT_REL, 276);
      // Counts the attributes whose relation is obj, within the mask of ATT_REL. Because maskf is
      // 0, a missing mask isn't looked up again and the selection runs over the whole column.
      rel_select_i(sel, gen, ATT_REL_RELS, robj_val_or0(amask), 0, obj, 0, ROBJ_SEL_IN);
      const EID n = robj_count_of(sel);
      rcol_free_temp(sel);
      return n;
    }
    case 280: {
      // Two steps: the object's version first, then code 399 of that version. Without a version
      // the answer is 0 and the second lookup is skipped.
      const EID ver = robj_val_or0(rel_info_i(gen, obj, 287));
      return ver == 0 ? 0 : rel_lookup_info(gen, ver, 399);
    }
    case 281:
    case 282:
    case 283: {
      // The three codes share the relation's mask: 281 counts its tuples, 283 and 282 are computed
      // from its size. Without a mask all three answer 0.
      const CID mask = robj_val_or0(rel_info_i(gen, obj, 276));
      if (mask == 0) return 0;
      if (what == 281) return robj_count_of(mask);
      const EID size = robj_val_or0(rcol_info(mask, 35));
      // Integer percentage of 131072, rounded down: a size of 65536 gives 50, a size of 1000 gives
      // 0.
      if (what == 283) return size * 100 / 131072;
      // The size is multiplied by the attribute count from code 274 and the fraction is dropped at
      // the end. With size 65536 and 4 attributes the answer is 2; with 1 attribute it is 0.
      return static_cast<EID>(static_cast<double>(size) * static_cast<double>(rel_info_i(gen, obj, 274)) / 131072.0);
    }
    case 284: {
      const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
      rel_atts(atts, gen, obj);
      // The first attribute is read before the temporary holding the set is given back.
      const TID first = rcol_first(atts);
      rcol_free_temp(atts);
      return first;
    }
    case 290:
      // The lookup is made for these four relations; any other object gets a value with all bits
      // set, which differs from a plain 0.
      if (obj == KEY_REL || obj == CON_REL || obj == VER_REL || obj == NDX_REL) return rel_lookup_info(gen, obj, 290);
      return ~EID{0};
    case 307: {
      const EID col = rel_info_i(gen, obj, 306);
      // The column of code 306 is the answer unless code 226 gives 179. Then the column's own
      // entry 46 replaces it, if that is a nonzero value; otherwise the column itself is still
      // returned.
      if (!robj_is_value(col) || col == 0 || rel_info_i(0, 0, 226) != 179) return col;
      const EID base = rcol_info(col, 46);
      return robj_is_value(base) && base != 0 ? base : col;
    }
    case 337: {
      const bool u = robj_val_or0(rel_lookup_info(gen, obj, 346)) != 0;
      const bool nn = robj_val_or0(rel_lookup_info(gen, obj, 347)) != 0;
      // Two flags make four answers: both set give 82, just the first (346) 81, just the second
      // (347) 80, neither 83.
      return u && nn ? 82 : u ? 81 : nn ? 80 : 83;
    }
    case 341: return robj_val_or0(rel_lookup_info(gen, obj, 341)) != 0 ? 84 : 85;
    // The stored number is one higher than the answer: 8 is reported as 7, and a stored 0 comes
    // out with all bits set.
    case 400: return rel_lookup_info(gen, obj, 400) - 1;
    case 264:
    case 286:
    case 317:
    case 349: {
      // System relations and system attributes exist in any generation, so their id range settles
      // the answer without touching cache or mask.
      if (what == 286 && obj >= 1 && obj <= RPU_NSYSRELS) return 1;
      if (what == 317 && obj >= 1 && obj <= RPU_NSYSATTS) return 1;
      RPU_ENV* e = rel_get_env();
      // Generation 0 stands for the connection's own generation, so both spellings count as own.
      const bool own = e != nullptr && (gen == 0 || gen == e->gen);
      // The connection's cache is asked first. RPU_UNSET means it has no answer, and the mask
      // decides instead.
      if (e != nullptr)
        if (const EID v = rel_env_lookup1(e, gen, obj, what); v != RPU_UNSET) return v;
      const BINT rel = rel_info_what_rel(what, 1);
      const CID mask = robj_val_or0(rel_lookup_info(gen, static_cast<EID>(rel), 276));
      // An object exists when its entry in the relation's mask is set. A missing mask or object 0
      // means it doesn't.
      if (mask == 0 || obj == 0 || robj_val_or0(rcol_ent1(mask, obj)) == 0) return 0;
      // Just a positive answer for the connection's own generation is cached, and not while the
      // cache is marked out of date. A 0 is returned without being stored, so the next question
      // goes to the mask again.
      if (own && !e->user_cache_outdatef) rel_env_update_cache(0, obj, 0, what);
      return 1;
    }
    default: return rel_lookup_info(gen, obj, what);
  }
}

namespace {
// Widening through int64_t keeps a negative code negative in the 64-bit result; rel_info_att and
// rel_change_info go the opposite way to get their int back.
EID robj_status(int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); }
bool loading_tran() {
  const RPU_ENV* e = rel_get_env();
  return e != nullptr && (e->tran_xtype == XTYPE_LOAD || e->tran_xtype == XTYPE_LOAD_SHARED);
}
// The object rel_info reads validated: its type (0: not validated), the
// mask of a selection for 353, or a status.
EID info_object(EID obj, ARG what, BINT rel) {
  if (rel == REL_REL) {
    // Here obj is a selection, not a relation, so the result is its mask rather than an object
    // type. rel_info returns it at once for that reason.
    if (what == WHAT_SEL_MASK) return rel_valid_masksel(obj, 0);
    if (obj == CON_REL) return 0;
    return rel_valid_usrrel(obj, what == WHAT_REL_NTUPLES ? 68 : 67);
  }
  // The attributes of CON_REL skip validation and yield type 0. That has no permanent bit, so
  // rel_info registers no access for them.
  if (rel == ATT_REL) return obj >= CON_REL_OBJ && obj <= CON_REL_CONTYPE ? 0 : rel_valid_att(0, obj, 67);
  return rel_valid_obj(static_cast<RID>(rel), obj, 67);
}
// Whether some key has obj as its foreign-key index.
bool is_fk_index(EID obj) {
  const CID found = rcol_get_temp(RPU_ETYPE_SEL);
  // With sel 0 and maskf 1 the search is limited to the keys in KEY_REL's mask of the connection's
  // generation.
  rel_select_i(found, 0, KEY_REL_FKNDXS, 0, 0, obj, 1, ROBJ_SEL_IN);
  const bool any = !rcol_empty(found);
  rcol_free_temp(found);
  return any;
}
}  // namespace

// Public entry: checks code, connection, transaction and object in that order, registers the
// access the code calls for, and then reads the value with rel_info_i. Failures come back as
// status values in the same EID as the answers.
EID rel_info(EID obj, ARG what) {
  col_timeout(0);
  // Constants need neither a connection nor a transaction, so they are answered before those
  // checks.
  if (what >= 385 && what <= 390) return static_cast<EID>(rel_constant(what));
  const BINT rel = rel_info_what_rel(what, 0);
  if (rel < 0) return robj_status(RPU_E_BAD_CODE);
  if (rel_get_env() == nullptr) return robj_status(RPU_E_NOT_ATTACHED);
  // Generations are answered before the transaction check, so they can be asked about outside a
  // transaction.
  if (rel == GEN_REL) {
    const EID t = rel_valid_obj(GEN_REL, obj, 67);
    return rpu_is_status(t) ? t : rel_info_i(0, obj, what);
  }
  // CON_REL and its attributes are checked with transaction mode 52 instead of 54.
  const bool relaxed = (what >= 273 && what <= 284 && obj == CON_REL) ||
                       (what >= 305 && what <= 315 && obj >= CON_REL_OBJ && obj <= CON_REL_CONTYPE);
  if (const int rc = rel_valid_tran(relaxed ? 52 : 54); rc < 0) return robj_status(rc);
  if (rel == TRAN_REL) return rel_info_i(0, obj, what);
  const EID v = info_object(obj, what, rel);
  if (rpu_is_status(v)) return v;
  // A selection's mask is the answer itself and registers no access.
  if (what == WHAT_SEL_MASK) return v;
  // Access is registered for permanent objects; for a temporary one, or one that wasn't validated,
  // the access calls below are skipped.
  const bool perm = (v & OT_ANY_PERMANENT) != 0;
  const bool loading = loading_tran();
  int rc = 0;
  switch (what) {
    case 307:
      if (!loading) return robj_status(RPU_E_NEED_LOAD_TRAN);
      break;
    case WHAT_DOM_REL_COLS:
      // A loading transaction asks for exclusive access to the domain, others for shared. The load
      // bit is set after that has succeeded, and for temporary domains too.
      if (perm) rc = rel_access(obj, REL_ACC_DOM, loading ? REL_ACC_EXCL : REL_ACC_SHARED);
      if (rc == 0 && loading) rel_assign_loadbit(obj, REL_ACC_DOM, 1);
      break;
    case WHAT_DOM_REL_COLS2:
      if (perm && !loading) rc = rel_access(obj, REL_ACC_DOM, REL_ACC_SHARED);
      break;
    case WHAT_REL_REL_MASKS:
      if (perm && !loading) rc = rel_access(obj, REL_ACC_REL, REL_ACC_SHARED);
      break;
    case WHAT_ATT_REL_COLS:
      // Access to an attribute's column is registered on the relation that owns the attribute, so
      // its id is looked up first.
      if (perm && !loading) rc = rel_access(robj_val_or0(rel_info_i(0, obj, WHAT_ATT_REL_RELS)), REL_ACC_REL, REL_ACC_SHARED);
      break;
    case WHAT_REL_FIRSTATT:
      // This code is answered just for a relation that serves as the index of some foreign key.
      if (!is_fk_index(obj)) return robj_status(RPU_E_NO_INDEX_DESC);
      break;
    default: break;
  }
  // A refused access ends the call before the value is read.
  if (rc < 0) return robj_status(rc);
  if (what == 321 || what == 322) {
    // The version is the dependency's relation's, not one of the tuple number.
    const EID drel = robj_val_or0(rel_info_i(0, obj, WHAT_MVD_REL_DEPRELS));
    const EID ver = drel == 0 ? 0 : robj_val_or0(rel_info_i(0, drel, WHAT_REL_REL_VERS));
    if (ver != 0 && robj_val_or0(rel_info_i(0, ver, WHAT_VER_REL_FORCEFULLBITS)) != 0) return robj_status(RPU_E_FORCED_FULL);
  }
  return rel_info_i(0, obj, what);
}

int rel_info_att(CDCTRIP* ptriple, AID att) {
  col_timeout(0);
  if (const int rc = rel_valid_tran(54); rc < 0) return rc;
  const EID t = rel_valid_att(0, att, 67);
  if (rpu_is_status(t)) return static_cast<int>(static_cast<int64_t>(t));
  // The null pointer check follows the transaction and attribute checks, so their errors take
  // precedence.
  if (ptriple == nullptr) return RPU_E_BAD_ID;
  const EID col = rel_info_i(0, att, WHAT_ATT_REL_COLS);
  // A column id of 0 passes this test; an unset entry or a status gives -1 and leaves the triple
  // untouched.
  if (!robj_is_value(col)) return -1;
  const bool loading = loading_tran();
  const DID dom = robj_val_or0(rel_info_i(0, att, WHAT_ATT_REL_DOMS));
  CID dcol = 0;
  if (dom != 0) {
    dcol = robj_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
    if (loading) rel_assign_loadbit(dom, REL_ACC_DOM, 1);
  }
  *ptriple = CDCTRIP{col, dom, dcol};
  // No access is registered for a temporary attribute, in a loading transaction, or when the
  // connection doesn't keep accesses. The triple is filled by then, so a negative result below can
  // come with a filled triple.
  if ((t & OT_ANY_PERMANENT) == 0 || loading || rel_get_env()->conn_keep_access_f == 0) return 0;
  // The relation comes first, and the domain is tried just when that succeeded and the attribute
  // has one.
  if (const int rc = rel_access(robj_val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS)), REL_ACC_REL, REL_ACC_SHARED); rc < 0)
    return rc;
  return dom != 0 ? rel_access(dom, REL_ACC_DOM, REL_ACC_SHARED) : 0;
}

int rel_change_info(SID info, AID att, ARG what) {
  col_timeout(0);
  if (what != 401 && what != 402) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_tran(49); rc < 0) return rc;
  const EID sel = rel_valid_sel(info, 0);
  if (rpu_is_status(sel)) return static_cast<int>(static_cast<int64_t>(sel));
  if (const EID t = rel_valid_att(0, att, 67); rpu_is_status(t)) return static_cast<int>(static_cast<int64_t>(t));
  RPU_ENV* e = rel_get_env();
  // This call and the one with 137 at the end form a pair. The code between them sets rc instead
  // of returning, so the second call is reached on each branch.
  rel_bggc_access(0, 131, "rel_change_info");
  GID cur = rel_get_CPG();
  GID parent = robj_val_or0(rel_info_i(0, e->tran, WHAT_TRAN_REL_PARENTS));
  // A set minus itself is empty. Clearing the caller's selection here means that the branches
  // which collect nothing return an empty set, not old contents.
  rcol_setop(sel, sel, sel, ROBJ_SETOP_DIFF);
  int rc = 0;
  if (robj_val_or0(rel_info_i(cur, att, WHAT_ATT_EXISTS)) == 0) {
    // Present now but absent in the transaction's parent generation: there is no common starting
    // point to compare with.
    rc = 0;
  } else if (robj_val_or0(rel_info_i(parent, att, WHAT_ATT_EXISTS)) == 0) {
    // Code 401 asks what was committed since the transaction's parent, so it has nothing to
    // collect when that is still the current public generation. Code 402 asks about the
    // connection's own generation and goes ahead regardless.
    rc = RPU_E_NO_ATT;
  } else if (what == 402 || cur != parent) {
    const GID top = what == 402 ? e->gen : cur;
    // With parent 0 the walk ends at a null predecessor. For a private generation that is the
    // transaction's first one, whose predecessor rel_set_trans_gens sets to 0, so the savepoints
    // are covered as well.
    if (what == 402) parent = 0;
    // Every generation from top back to (not including) parent.
    for (GID g = top; g != 0 && g != parent; g = robj_val_or0(rel_info_i(0, g, WHAT_GEN_REL_PREDS))) {
      const CID ch = robj_val_or0(rel_info_i(g, att, WHAT_ATT_REL_CHANGES));
      if (ch != 0) rcol_setop(sel, sel, ch, ROBJ_SETOP_UNION);
    }
    if (what == 401) {
      // Tuples that changed but are no longer in the relation's current mask are dropped. Without
      // a mask the result is emptied.
      const CID mask = robj_val_or0(rel_info_i(cur, robj_val_or0(rel_info_i(cur, att, WHAT_ATT_REL_RELS)), WHAT_REL_REL_MASKS));
      if (mask != 0) rcol_setop(sel, sel, mask, ROBJ_SETOP_INTERSECT);
      else rcol_setop(sel, sel, sel, ROBJ_SETOP_DIFF);
    }
  }
  rel_bggc_access(0, 137, "rel_change_info");
  return rc;
}

void rel_select_i(CID dst, GID gen, AID att, CID sel, CID vals, EID val, BOOL maskf, ARG what) {
  // The worker behind the rel_select family. A dst of 0 sends the result to a scratch set that is
  // freed at the end, and a given vals takes precedence over the single val.
  const CID out = dst != 0 ? dst : rcol_get_temp(18);
  const CID vset = vals != 0 ? vals : value_set({val});
  // With maskf set and no selection given, the attribute's relation supplies its mask as the
  // limit. If that has none, sel stays 0 and the column is searched without a limit.
  if (sel == 0 && maskf) sel = robj_val_or0(rel_info_i(gen, rel_info_i(gen, att, 309), 276));
  CID from = sel;
  // When input and output are the same set, the input is copied first, by a union into an empty
  // temporary, so that writing the result can't disturb the set being read.
  if (sel != 0 && sel == out) {
    from = rcol_get_temp(18);
    col_setop(from, from, sel, ROBJ_SETOP_UNION);
  }
  const CID col = robj_val_or0(rel_info_i(gen, att, 306));
  // An attribute without a column matches nothing, so the output is emptied instead of keeping
  // what it held.
  if (col != 0)
    col_select(out, col, from, vset, what);
  else
    rcol_setop(out, out, out, ROBJ_SETOP_DIFF);
  // These comparisons free just the temporaries made in this call; sets passed in by the caller
  // stay with the caller.
  if (from != sel) rcol_free_temp(from);
  if (vset != vals) rcol_free_temp(vset);
  if (out != dst) rcol_free_temp(out);
}

// A vals of 0 makes this select the tuples whose entry is 0, since the val passed on is 0.
void rel_select(CID dst, GID gen, AID att, CID sel, CID vals) { rel_select_i(dst, gen, att, sel, vals, 0, 1, ROBJ_SEL_IN); }
void rel_select_ne(CID dst, GID gen, AID att, CID sel, CID vals) {
  rel_select_i(dst, gen, att, sel, vals, 0, 1, ROBJ_SEL_NOT_IN);
}
void rel_select_nomask(CID dst, GID gen, AID att, CID vals, EID val) {
  rel_select_i(dst, gen, att, 0, vals, val, 0, ROBJ_SEL_IN);
}
void rel_select1(CID dst, AID att, CID sel, EID ent1) { rel_select_i(dst, 0, att, sel, 0, ent1, 1, ROBJ_SEL_IN); }

void rel_select_otype(CID dst, GID gen, RID sysrel, EID otype) {
  // Selection compares whole stored types, so a single flag is spelled out as the list of full
  // values it stands for. Domain flag 0x2000, for instance, becomes 0x2004, 0x2104 and 0x2044. A
  // newly introduced combination has to be added to its list to be found.
  CID vals = 0;
  if (sysrel == GEN_REL && otype == 0x200) vals = value_set({0x200, 0x1200});
  else if (sysrel == GEN_REL && otype == 0x1000) vals = value_set({0x1200});
  else if (sysrel == GEN_REL && otype == 0x800) vals = value_set({0x800});
  else if (sysrel == REL_REL && otype == 0x8) vals = value_set({0x840C, 0x40C, 0xA});
  else if (sysrel == REL_REL && otype == 0x20) vals = value_set({0x20});
  else if (sysrel == ATT_REL && otype == 0x8) vals = value_set({0xC, 0xA});
  else if (sysrel == ATT_REL && otype == 0x20) vals = value_set({0x20, 0xA0});
  else if (sysrel == DOM_REL && (otype == 0x2000 || otype == 0x4000))
    vals = value_set({otype + 0x4, otype + 0x104, otype + 0x44});
  else if (sysrel == DOM_REL && otype == 0x40) vals = value_set({0x44, 0x4040, 0x2040});
  else cor::error("rel_select_otype(%lu %lx): bad otype to select on\n", sysrel, otype);
  rel_select_nomask(dst, gen, rel_otypes_att(sysrel), vals, 0);
  rcol_free_temp(vals);
}

void rel_select_temps(CID dst, GID gen, RID sysrel) {
  // For other system relations dst is left as the caller passed it, not emptied.
  if (sysrel != REL_REL && sysrel != ATT_REL && sysrel != DOM_REL) return;
  const AID oatt = rel_otypes_att(sysrel);
  if (sysrel == REL_REL)
    rel_select_nomask(dst, gen, oatt, 0, 0x400);
  else
    rcol_setop(dst, dst, dst, ROBJ_SETOP_DIFF);
  const CID mask = robj_val_or0(rel_info_i(gen, sysrel, 276));
  const CID col = robj_val_or0(rel_info_i(gen, oatt, 306));
  if (mask == 0) return;
  const CID none = rcol_get_temp(18);
  if (col != 0) {
    col_exist(none, col, ROBJ_EXIST_NULL);
    // The null test looks at the column alone, so its result is cut down to objects that exist in
    // this generation.
    col_setop(none, none, mask, ROBJ_SETOP_INTERSECT);
    // Tuples beyond the column's last value are null too.
    const CID valued = rcol_get_temp(18);
    col_exist(valued, col, 50);
    const CID rest = rcol_get_temp(18);
    // With mask 1 to 5 and values at 1 and 3, the null test gives 2, this difference gives 2, 4
    // and 5, and the union keeps 2, 4 and 5.
    col_setop(rest, mask, valued, ROBJ_SETOP_DIFF);
    col_setop(none, none, rest, ROBJ_SETOP_UNION);
    rcol_free_temp(rest);
    rcol_free_temp(valued);
  } else {
    // Without a type column every object in the mask counts as having a null type.
    col_setop(none, none, mask, ROBJ_SETOP_UNION);
  }
  col_setop(dst, dst, none, ROBJ_SETOP_UNION);
  rcol_free_temp(none);
}

void rel_select_nongarb_gens(CID dst) {
  const CID garb = rcol_get_temp(18);
  rel_select_nomask(garb, 0, GEN_REL_OTYPES, 0, 0x800);
  // Starts from all existing generations and takes away those of type exactly 0x800.
  col_setop(dst, rel_mask_col(GEN_REL), garb, ROBJ_SETOP_DIFF);
  rcol_free_temp(garb);
}

namespace {
void write_otype(GID gen, EID obj, RID sysrel, EID otype, bool setf) {
  RPU_ENV* e = rel_get_env();
  // For generations an object of 0 means the given generation or, if that is 0 too, the
  // connection's current one.
  if (sysrel == GEN_REL && obj == 0) obj = gen != 0 ? gen : (e ? e->gen : 0);
  const ARG code = otype_code(sysrel);
  if (code == 0) cor::error("rel_set_otype(%lu %lu): bad sysrel\n", obj, sysrel);
  const bool own = e != nullptr && (gen == 0 || gen == e->gen);
  const EID cur = robj_val_or0(rel_info_i(gen, obj, code));
  // Other bits survive: setting 0x1000 on 0x200 gives 0x1200, and clearing it gives 0x200 again.
  // An unset type counts as 0.
  const EID now = setf ? (cur | otype) : (cur & ~otype);
  const CID col = robj_val_or0(rel_info_i(gen, rel_otypes_att(sysrel), 306));
  if (col == 0) cor::error("rel_set_otype(%lu %lu): no column\n", obj, sysrel);
  rcol_ass1(col, obj, now);
  // The column now holds the new type. The connection's cached copy is brought in line just when
  // its own generation was written, since it doesn't describe any other.
  if (!own) return;
  if (sysrel == GEN_REL) {
    if (obj == e->gen) e->gen_otype = now;
  } else {
    rel_env_update1(e, obj, now, code);
  }
}

void write_atype(EID atype, bool setf) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  RelLockGuard g(37);
  if ((e->tran_atype & AT_PARALLEL) && atype == 8) cor::error("shouldn't be setting atype: mvupdate\n");
  e->tran_atype = setf ? (e->tran_atype | atype) : (e->tran_atype & ~atype);
  // The type is kept twice, in the environment and in the transaction's row, and both change under
  // the same lock. The attribute's id is used directly as the column id here.
  if (e->tran != 0) rcol_ass1(TRAN_REL_ATYPES, e->tran, e->tran_atype);
}
}  // namespace

void rel_set_otype(GID gen, EID obj, RID sysrel, EID otype) { write_otype(gen, obj, sysrel, otype, true); }
void rel_clr_otype(EID obj, RID sysrel, EID otype) { write_otype(0, obj, sysrel, otype, false); }
void rel_set_atype(EID atype) { write_atype(atype, true); }
void rel_clr_atype(EID atype) { write_atype(atype, false); }

void rel_tran_make_readonly() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  RelLockGuard g(37);
  // The write bit is cleared in both places, as rel_tran_readonly reads it through rel_info_i and
  // not from this field.
  e->tran_writebit = 0;
  if (e->tran != 0) rcol_ass1(TRAN_REL_WRITEBITS, e->tran, 0);
}

BOOL rel_tran_varying() { return robj_val_or0(rel_info_i(0, 0, 233)) != 0; }
BOOL rel_tran_loading() {
  const EID t = rel_info_i(0, 0, 226);
  return t == 179 || t == 180;
}
// A write bit that is unset or can't be read counts as read-only too.
BOOL rel_tran_readonly(XID tran) { return robj_val_or0(rel_info_i(0, tran, 234)) == 0; }

// The oldest public generation has no predecessor and the newest no successor; public_gen finds
// each by that null link.
GID rel_get_IPG() { return public_gen(GEN_REL_PREDS, "rel_get_IPG"); }
GID rel_get_CPG() { return public_gen(GEN_REL_SUCCS, "rel_get_CPG"); }

BOOL rel_conn_updating_mv() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return 1;
  // Asked at every tuple a statement writes: without versions (no
  // materialized relation) none is held, and the selection is skipped.
  const CID vmask = rel_mask_col(VER_REL);
  // A missing mask is not the same as an empty one: with 0 the selection below still runs, without
  // a limit.
  if (vmask != 0 && rcol_empty(vmask)) return 0;
  const CID sel = rcol_get_temp(18);
  // Connections are stored one higher, so connection 0 is held as 1 and stays distinct from an
  // entry of 0. Connection 3 is looked for as 4.
  const CID vals = value_set({static_cast<EID>(e->dbc) + 1});
  col_select(sel, VER_REL_LOCKCONNP1S, vmask, vals, ROBJ_SEL_IN);
  const bool any = robj_count_of(sel) != 0;
  rcol_free_temp(vals);
  rcol_free_temp(sel);
  return any;
}

int rel_dump_prof(RPU_PROF* rpu_prof) {
  col_timeout(0);
  if (rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  // The profile can't be copied while a transaction is open, because the next steps move the
  // connection to the current public generation.
  if (robj_val_or0(rel_info_i(0, 0, 245)) != 0) return RPU_E_HAS_TRAN;
  if (rpu_prof == nullptr) return RPU_E_BAD_ID;
  rel_bggc_access(0, 131, "rel_dump_prof");
  rel_env_update(rel_get_CPG(), 1);
  // The garbage estimate runs before the copy so that the copied figures include it.
  rel_gc_calc_estgarb(nullptr);
  rel_bggc_access(0, 137, "rel_dump_prof");
  RelLockGuard g(34);
  // The caller's buffer receives the whole structure, copied under the lock.
  std::memcpy(rpu_prof, &rprof, sizeof rprof);
  return 0;
}

const char* rel_gclevel_name(uint32_t int_level) {
  // The names are padded to equal width. The bound in the return must match the number of entries;
  // a level past it yields null, which callers have to expect.
  static const char* const n[] = {"Pub   ", "Sysrel", "Trans ", "Cols  ", "Att   ",
                                  "Merge ", "Reclam", "Renumb", "Dom   ", "Dict  "};
  return int_level < 10 ? n[int_level] : nullptr;
}
const char* rel_prof_obj_name(ARG what) {
  static const char* const n[] = {"GARCOLS", "COLS", "TRANS", "GENS", "RELS", "DOMS", "ATTS", "KEYS", "MV_DEPS"};
  return what < 9 ? n[what] : nullptr;
}
const char* rel_prof_rc_name(ARG what) {
  static const char* const n[] = {"Finish", "No work", "Visit", "Garbage", "Renum",
                                  "Not imp", "No acc", "Timeout", "Error"};
  return what < 9 ? n[what] : nullptr;
}
const char* rel_prof_op_name(ARG what) {
  static const char* const n[] = {"Gc init", "Gc fini", "Gc unit", "Commit ", "Tranend"};
  return what < 5 ? n[what] : nullptr;
}
