// Removing objects after their reference checks, removing or emptying a
// connection's temporary objects. A temporary object's columns go at once;
// a permanent one's stay until the column sweep finds nothing naming them.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

// Takes objects out of the system relations: the tuples that describe an object go, its cache
// entries are dropped, and the columns of a temporary object are gathered and freed last. A public
// call checks the state, the transaction and the references to the object before anything changes,
// then hands over to rel_remove_i, which does the work under lock 38. Columns travel in a
// selection called garb, filled by clear_temp_info and emptied by remove_cols once the lock is
// released. rel_remove_temps takes the same path for a generation's temporary objects, while
// rel_empty_temps leaves the objects in place and works on the columns and domains they name.
constexpr ARG OP_DEFINE = 64, CLASS_DEFINE = 54, CLASS_EMPTY = 51;
constexpr ARG READ_TUPLES = 119, READ_EQUAL = 121, SEL_IN = 65;
constexpr ARG MULTI_REMOVE_TEMP = 117, SETOP_DIFF = 83;
constexpr ARG DOM_TEXT_USERS = 188, DOM_DICT_OF = 187;
constexpr int E_DOM_USED = -10502, E_DOM_DICT = -10503, E_VIEW_DEPENDS = -10641;
// A relation with at least one of these bits has its attributes removed along with it in
// rel_remove_i; without them ATT_REL is not searched.
constexpr EID NOT_A_SELECTION = OT_GLOBAL | OT_PERGEN | OT_MATERIALIZED | OT_USER;

bool rremove_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
// Folds unset and status results into 0, so callers test for 0 alone; a failed lookup and a
// missing value look the same to them.
EID rremove_val_or0(EID v) { return rremove_is_value(v) ? v : 0; }
bool permanent(EID otype) { return (otype & OT_ANY_PERMANENT) != 0; }

int attached_check() {
  col_timeout(0);
  RelLockGuard g(34);
  return rdata.rpu_state < 4 ? RPU_E_NOT_ATTACHED : 0;
}

CID rremove_mask_of(RID rel) { return rremove_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS)); }
CID col_of(AID sysatt) { return rremove_val_or0(rel_info_i(0, sysatt, WHAT_ATT_REL_COLS)); }

// dst := the tuples of rel's mask whose sysatt holds val. The column's
// inverted lists answer in the size of the hit: a scan of the mask costs
// every object of the database (every attribute for a relation's own).
void all_with(CID dst, RID rel, AID sysatt, EID val) {
  const CID mask = rremove_mask_of(rel), col = col_of(sysatt);
  // Without a mask or a column there is nothing to search, and dst is left as it was passed in.
  if (mask == 0 || col == 0) return;
  const CID vals = rcol_get_temp(RPU_ETYPE_SEL);
  // The membership test wants a selection, so val becomes a set of one and SEL_IN acts as
  // equality.
  rcol_ass1(vals, val, 1);
  const int rc = col_select(dst, col, mask, vals, SEL_IN);
  rcol_free_temp(vals);
  if (rc >= 0) return;
  // A column the lists cannot answer for (a load's form) is read tuple by tuple.
  ITERCTX c{};
  for (TID t = rcol_foreach_init(mask, &c); t != 0; t = rcol_foreach_next(&c))
    if (rremove_val_or0(rcol_ent1(col, t)) == val) rcol_ass1(dst, t, 1);
}

// The first tuple of rel's mask whose sysatt holds val, or 0.
TID first_with(RID rel, AID sysatt, EID val) {
  const CID hits = rcol_get_temp(RPU_ETYPE_SEL);
  all_with(hits, rel, sysatt, val);
  const TID t = rcol_first(hits);
  rcol_free_temp(hits);
  return t;
}

// Deletes the tuples of a permanent system relation whose sysatt holds val.
void delete_where(RID rel, AID sysatt, EID val) {
  const CID tups = rcol_get_temp(RPU_ETYPE_SEL);
  all_with(tups, rel, sysatt, val);
  // The hits sit in a selection of their own, so the same tuples can be walked again for the cache
  // after they have been deleted.
  if (!rcol_empty(tups)) {
    rel_delete_and_change(rel, tups, 0, 0);
    ITERCTX c{};
    for (TID t = rcol_foreach_init(tups, &c); t != 0; t = rcol_foreach_next(&c)) rel_env_delete_from_cache(rel, t);
  }
  rcol_free_temp(tups);
}

bool holds_tuples(RID rel) {
  const CID mask = rremove_mask_of(rel);
  return mask != 0 && !rcol_empty(mask);
}

bool in_sel(CID sel, EID obj) { return sel != 0 && rremove_val_or0(rcol_ent1(sel, obj)) != 0; }

// The system attributes a temporary object's removal resets, and whether
// they name columns.
struct TempAtt {
  RID sysrel;
  AID att;
  // True when the value is a column id, which must be saved in garb before the reset.
  bool colf;
};
constexpr TempAtt kTempAtts[] = {
    {REL_REL, REL_REL_OTYPES, false}, {REL_REL, REL_REL_MASKS, true}, {ATT_REL, ATT_REL_RELS, false},
    {ATT_REL, ATT_REL_DOMS, false},   {ATT_REL, ATT_REL_COLS, true},  {DOM_REL, DOM_REL_COLS, true},
};

// Resets what a temporary object of sysrel holds; its columns go to garb.
// The caller holds read-write lock 6 shared.
void clear_temp_info(RID sysrel, EID obj, CID garb) {
  for (const TempAtt& t : kTempAtts) {
    if (t.sysrel != sysrel) continue;
    // The column id is read before the assignment below zeroes it; in the other order garb would
    // miss the column and it would not be freed.
    if (t.colf)
      if (const CID c = rremove_val_or0(rcol_ent1(col_of(t.att), obj)); c != 0) rcol_ass1(garb, c, 1);
    rel_att_ass1(t.att, obj, 0, 1);
  }
  rel_env_delete_from_cache(sysrel, obj);
}

void remove_cols(CID garb) {
  if (!rcol_empty(garb)) {
    const RPU_ENV* e = rel_get_env();
    rcol_multi(garb, 0, 0, 0, 0, e != nullptr ? static_cast<ARG>(e->conn_gcing_mode) : 0, MULTI_REMOVE_TEMP,
               RCOL_MULTI_FIXED);
  }
}


// -10503 or -10502 for a domain still in use, with the reads that decided.
int domain_refs(DID dom, EID otype) {
  const bool perm = permanent(otype);
  if (perm && (otype & OT_DOM_0040)) {
    const CID dcol = rremove_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
    // The scan over the domains runs only if the count of users is not zero, which spares most of
    // the cost for a domain without any.
    if (dcol != 0 && rremove_val_or0(rdom_info(dcol, DOM_TEXT_USERS)) != 0) {
      const CID mask = rremove_mask_of(DOM_REL), cols = col_of(DOM_REL_COLS);
      ITERCTX c{};
      for (TID d = rcol_foreach_init(mask, &c); d != 0; d = rcol_foreach_next(&c)) {
        const CID other = rremove_val_or0(rcol_ent1(cols, d));
        if (other == 0 || rremove_val_or0(rdom_info(other, DOM_DICT_OF)) != dcol) continue;
        // Leaving the loop early means the scan has to be closed by hand.
        rcol_scan_fini(&c);
        rel_readset_i(rel_reads_att(DOM_REL), 0, d, READ_TUPLES);
        return E_DOM_DICT;
      }
    }
  }
  const TID att = first_with(ATT_REL, ATT_REL_DOMS, dom);
  if (att == 0) return 0;
  // Only a permanent domain adds to the read set; for a temporary one the refusal is returned
  // without a record.
  if (perm) {
    rel_readset_i(rel_reads_att(ATT_REL), 0, att, READ_TUPLES);
    rel_readset_i(rel_reads_att(REL_REL), 0, rremove_val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS)), READ_TUPLES);
  }
  return E_DOM_USED;
}

int relation_refs(RID sysrel, EID obj) {
  if (const int rc = rel_key_refs(sysrel, obj); rc < 0) return rc;
  if (!holds_tuples(MVD_REL)) return 0;
  // A relation is looked up among the base relations of the dependencies, anything else among
  // their base attributes.
  const TID dep = first_with(MVD_REL, sysrel == REL_REL ? MVD_REL_BASERELS : MVD_REL_BASEATTS, obj);
  if (dep == 0) return 0;
  rel_readset_i(rel_reads_att(REL_REL), 0, rremove_val_or0(rcol_ent1(col_of(MVD_REL_DEPRELS), dep)), READ_TUPLES);
  return E_VIEW_DEPENDS;
}

}  // namespace

bool rel_has_temps(GID gen) {
  bool any = false;
  for (RID sysrel : {REL_REL, ATT_REL, DOM_REL}) {
    const CID temps = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select_temps(temps, gen, sysrel);
    any = !rcol_empty(temps);
    rcol_free_temp(temps);
    if (any) break;
  }
  return any;
}

int rel_remove_temps(CID garb_cols, GID gen) {
  bool any = false;
  for (RID sysrel : {REL_REL, ATT_REL, DOM_REL}) {
    const CID temps = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select_temps(temps, gen, sysrel);
    if (!rcol_empty(temps)) {
      any = true;
      // This function only collects column ids; freeing the columns is left to the caller that
      // supplied garb_cols.
      const CID garb = garb_cols != 0 ? garb_cols : rcol_get_temp(RPU_ETYPE_SEL);
      {
        // The shared lock that clear_temp_info expects of its caller; the block ends it before the
        // selections below are changed.
        ObjColShared lock;
        ITERCTX c{};
        for (TID t = rcol_foreach_init(temps, &c); t != 0; t = rcol_foreach_next(&c)) clear_temp_info(sysrel, t, garb);
      }
      // Takes the removed objects out of both selections of the generation: a mask of {3, 5, 9}
      // with temps {5, 9} becomes {3}.
      for (ARG what : {WHAT_REL_REL_MASKS, WHAT_REL_REL_TUSCS})
        if (const CID s = rremove_val_or0(rel_info_i(gen, sysrel, what)); s != 0) col_setop(s, s, temps, SETOP_DIFF);
      if (garb_cols == 0) rcol_free_temp(garb);
    }
    rcol_free_temp(temps);
  }
  rel_env_reset_cache_temps();
  return any ? RPU_I_TEMPS_REMOVED : 0;
}

// Trusts its arguments: reference checks are the caller's task, and otype alone decides whether
// obj is handled as permanent or temporary. An obj of 0 stands for the temporary objects of the
// current generation.
void rel_remove_i(EID obj, RID sysrel, EID otype) {
  const CID garb = rcol_get_temp(RPU_ETYPE_SEL);
  {
    RelLockGuard g(38);
    if (obj == 0) {
      const RPU_ENV* e = rel_get_env();
      rel_remove_temps(garb, e != nullptr ? e->gen : 0);
    } else {
      const bool perm = permanent(otype);
      const BOOL tempf = perm ? 0 : 1;
      if (perm) {
        rel_readset_i(rel_reads_att(sysrel), 0, obj, READ_TUPLES);
        // domain_refs records reads only when it refuses, so the finding that no attribute uses
        // the domain is recorded here, as a read by value on ATT_REL_DOMS.
        if (sysrel == DOM_REL) rel_readset_i(ATT_REL_DOMS, 0, obj, READ_EQUAL);
      }
      if (sysrel == REL_REL && (otype & OT_MATERIALIZED)) {
        delete_where(MVD_REL, MVD_REL_DEPRELS, obj);
        delete_where(NDX_REL, NDX_REL_NDXS, obj);
      }
      if (sysrel == KEY_REL) delete_where(KATT_REL, KATT_REL_KEYS, obj);
      if (sysrel == REL_REL && (otype & NOT_A_SELECTION)) {
        const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
        // The attributes must be collected before clear_temp_info runs, because it resets
        // ATT_REL_RELS, the very value this search goes by.
        all_with(atts, ATT_REL, ATT_REL_RELS, obj);
        if (!rcol_empty(atts)) {
          if (!perm) {
            ObjColShared lock;
            ITERCTX c{};
            for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) clear_temp_info(ATT_REL, a, garb);
          }
          rel_delete_and_change(ATT_REL, atts, 0, tempf);
          ITERCTX c{};
          for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) rel_env_delete_from_cache(ATT_REL, a);
        }
        rcol_free_temp(atts);
      }
      if (!perm) {
        ObjColShared lock;
        clear_temp_info(sysrel, obj, garb);
      }
      // The object goes as a single tuple with selection 0, whereas its attributes above went as a
      // selection with tuple 0.
      rel_delete_and_change(sysrel, 0, obj, tempf);
      rel_env_delete_from_cache(sysrel, obj);
    }
  }
  // Runs after the block has released lock 38, when the system relations no longer name these
  // columns.
  remove_cols(garb);
  rcol_free_temp(garb);
}

int rel_remove(EID obj, ARG type) {
  if (const int rc = attached_check(); rc < 0) return rc;
  // Zero for both arguments asks for the removal of the temporary objects; an obj of 0 with a type
  // is an error.
  if (obj == 0 && type != 0) return RPU_E_BAD_ID;
  if (obj != 0 && (type < 33 || type > 38)) return RPU_E_BAD_CODE;
  if (obj == 0) {
    if (const int rc = rel_valid_tran(CLASS_DEFINE); rc < 0) return rc;
    if (rel_in_statement(0)) return RPU_E_IN_STATEMENT;
    rel_remove_i(0, 0, 0);
    return 0;
  }
  // Type 38 names a saved generation, not a tuple of a system relation, so it leaves before the
  // object checks.
  if (type == 38) {
    if (const int rc = rel_valid_savgen(static_cast<GID>(obj)); rc < 0) return rc;
    return rel_remove_save_i(static_cast<GID>(obj));
  }
  if (const int rc = rel_valid_tran(CLASS_DEFINE); rc < 0) return rc;
  const RID sysrel = static_cast<RID>(rel_valid_type(type));
  const EID otype = rel_valid_obj(sysrel, obj, OP_DEFINE);
  // A status is a negative code held in an unsigned id; the cast through int64_t restores the
  // sign, so 18446744073709541114 comes back as -10502.
  if (rpu_is_status(otype)) return static_cast<int>(static_cast<int64_t>(otype));
  // Inside a statement only an object listed in the STMTMACHS selection of its system relation may
  // be removed.
  if (rel_in_statement(0) && !in_sel(rremove_val_or0(rel_info_i(0, sysrel, WHAT_REL_REL_STMTMACHS)), obj))
    return RPU_E_IN_STATEMENT;
  // Domains and keys are checked even when temporary, relations and attributes only when
  // permanent.
  if (sysrel == DOM_REL) {
    if (const int rc = domain_refs(obj, otype); rc < 0) return rc;
  } else if (sysrel == KEY_REL) {
    if (const int rc = rel_key_refs(KEY_REL, obj); rc < 0) return rc;
  } else if (permanent(otype)) {
    if (const int rc = relation_refs(sysrel, obj); rc < 0) return rc;
  }
  if (sysrel == ATT_REL && (otype & OT_MATERIALIZED)) return RPU_E_NOT_ALLOWED;
  const int rc = rel_access(sysrel, REL_ACC_REL, REL_ACC_SHARED);
  if (rc < 0) return rc;
  // rel_remove_i will also delete from these two relations, so access is obtained first and a
  // refusal leaves the object whole.
  if (sysrel == REL_REL && (otype & OT_MATERIALIZED))
    for (const RID r : {MVD_REL, NDX_REL})
      if (const int arc = rel_access(r, REL_ACC_REL, REL_ACC_SHARED); arc < 0) return arc;
  // The ids of the dependent relations are read from the key's own tuple, so they have to be
  // removed before the key is.
  if (sysrel == KEY_REL) {
    for (const RID r : {KATT_REL, MVD_REL})
      if (const int arc = rel_access(r, REL_ACC_REL, REL_ACC_SHARED); arc < 0) return arc;
    // A foreign key's index and trigger relations go with it.
    for (const AID a : {KEY_REL_FKNDXS, KEY_REL_TRIGGERMVS})
      if (const RID d = rremove_val_or0(rcol_ent1(col_of(a), obj)); d != 0)
        rel_remove_i(d, REL_REL, rremove_val_or0(rel_info_i(0, d, WHAT_REL_REL_OTYPES)));
  }
  rel_remove_i(obj, sysrel, otype);
  return rc;
}

int rel_empty_temps() {
  if (const int rc = attached_check(); rc < 0) return rc;
  const int rc = rel_valid_tran(CLASS_EMPTY);
  if (rc < 0) return rc;
  const RPU_ENV* e = rel_get_env();
  if (e == nullptr || e->gen == 0) return rc;
  // One set gathers the ids across the three system relations, so a column named by several
  // attributes is handled once.
  const CID objs = rcol_get_temp(RPU_ETYPE_SEL);
  for (RID sysrel : {REL_REL, ATT_REL, DOM_REL}) {
    const CID temps = rcol_get_temp(RPU_ETYPE_SEL);
    rel_select_temps(temps, 0, sysrel);
    for (AID a = rel_att_min(sysrel); a <= rel_att_max(sysrel); a++) {
      // The loop walks the whole range of attribute ids and keeps those whose values are column or
      // domain ids.
      if (!rel_stores_cols(a)) continue;
      const CID col = col_of(a);
      if (col == 0) continue;
      ITERCTX c{};
      for (TID t = rcol_foreach_init(temps, &c); t != 0; t = rcol_foreach_next(&c))
        if (const CID v = rremove_val_or0(rcol_ent1(col, t)); v != 0) rcol_ass1(objs, v, 1);
    }
    rcol_free_temp(temps);
  }
  const uint32_t dbc = static_cast<uint32_t>(col_dbcnum());
  ITERCTX c{};
  for (CID o = rcol_foreach_init(objs, &c); o != 0; o = rcol_foreach_next(&c)) {
    CSTATS cs{};
    col_stats_get(&cs, dbc, o, 0);
    // Both fields are copied out because cs is released before they are used.
    const uint32_t kind = cs.objtype, scope = cs.oscope;
    col_stats_free(&cs);
    if (scope != RPU_SCOPE_TEMP) cor::error("rel_empty_temps(): col/dom %lu not temporary\n", static_cast<unsigned long>(o));
    // Kind 2 goes to the domain call, every other kind to the column call.
    if (kind == 2)
      dom_subset(o, o, 0);
    else
      col_subset(o, o, 0);
  }
  rcol_free_temp(objs);
  return rc;
}
