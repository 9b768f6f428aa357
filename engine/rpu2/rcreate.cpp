// Creating relations, selections, attributes and domains (and a domain's
// full-text index): a tuple of the object's system relation, its type word
// and its column or mask, recorded in the connection's transaction. Temporary objects' tuples and values are
// recorded as temporary and their columns have scope 3.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

// Creates relations, selections, attributes and domains, alters their type words and defaults,
// adds view dependencies, and builds or drops a domain's text index. The outer functions check
// attachment, arguments and transaction first; the inner ones then allocate a tuple in the
// object's system relation and fill in its columns, or record a zero in the connection's cache
// instead. Because the checks come first, a refusal normally has nothing to undo; a new view is
// different, as its access is requested after its tuple exists. Failures travel as a status in the
// returned id, or as a plain code where the function returns int.
constexpr ARG ALLOC_PERM = 465, ALLOC_TEMP = 467;
constexpr ARG OP_DEFINE = 64, OP_READ = 67, CLASS_DEFINE = 54;
constexpr ARG DOM_VTYPE = 178, RCREATE_READ_TUPLES = 119;

bool rcreate_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
// Folds an unset entry and a status into 0, so a caller cannot tell a failed lookup from an absent
// value and treats both as nothing there.
EID rcreate_val_or0(EID v) { return rcreate_is_value(v) ? v : 0; }
// Widens a negative code with its sign so that it fits an id result. rcreate_code_of reverses
// this: -10633 comes back as -10633.
EID rpu_status(int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); }
int rcreate_code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
bool permanent(EID otype) { return (otype & OT_ANY_PERMANENT) != 0; }

// Mutex 34 is held just for the read of the state, so callers hold nothing when this returns.
int attached_check() {
  col_timeout(0);
  RelLockGuard g(34);
  return rdata.rpu_state < 4 ? RPU_E_NOT_ATTACHED : 0;
}


// A column that cannot be made is fatal here, so callers use the result without testing it.
CID new_col(ARG scope, ARG etype, const char* who) {
  const CID c = rcol_create(scope, etype);
  if (rpu_is_status(c) || c == 0) cor::error("%s: create failure\n", who);
  return c;
}

// The definition checks every creation shares, after its own argument codes.
int define_checks(EID otype) {
  if (const int rc = rel_valid_tran(CLASS_DEFINE); rc < 0) return rc;
  return rel_valid_op(OP_DEFINE, otype);
}

// The records of a permanent object read by a creation, under mutex 38 when
// the transaction runs parallel statements.
void read_objects(RID rel, DID dom, ARG what) {
  const auto record = [&] {
    if (rel != 0) rel_readset_i(rel_reads_att(REL_REL), 0, rel, RCREATE_READ_TUPLES);
    // For REL_ATT_MVREF the dom argument holds a relation's number, so its read is recorded
    // against REL_REL instead of DOM_REL. A 0 in either argument skips that record.
    if (dom != 0) rel_readset_i(rel_reads_att(what == REL_ATT_MVREF ? REL_REL : DOM_REL), 0, dom, RCREATE_READ_TUPLES);
  };
  if (rel_in_parallel()) {
    RelLockGuard g(38);
    record();
  } else {
    record();
  }
}

// The attribute, or a status.
EID create_att(OCPAIR* ppair, bool infof, RID rel, DID dom, ARG what) {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  if (what < REL_ATT_NORMAL || what > REL_ATT_MVREF) return rpu_status(RPU_E_BAD_CODE);
  if (const int rc = rel_valid_tran(CLASS_DEFINE); rc < 0) return rpu_status(rc);
  // Tested before anything is allocated, since a null pair found later would leave an attribute
  // whose number the caller never received.
  if (infof && ppair == nullptr) return rpu_status(RPU_E_BAD_ID);
  EID rotype = 0, dotype = 0;
  if (rel != 0) {
    rotype = rel_valid_usrrel(rel, OP_DEFINE);
    if (rpu_is_status(rotype)) return rotype;
  }
  // A reference attribute needs a view as its relation and a permanent relation, passed in dom, as
  // its target.
  if (what == REL_ATT_MVREF) {
    if (rel == 0 || (rotype & OT_MATERIALIZED) == 0) return rpu_status(RPU_E_NOT_MATERIALIZED);
    if (dom == 0) return rpu_status(RPU_E_NO_REL);
    dotype = rel_valid_usrrel(dom, OP_DEFINE);
    if (rpu_is_status(dotype)) return dotype;
    if (!permanent(dotype)) return rpu_status(RPU_E_TEMP_REL_READ);
  } else if (dom != 0) {
    dotype = rel_valid_obj(DOM_REL, dom, OP_READ);
    if (rpu_is_status(dotype)) return dotype;
    // A permanent relation must not depend on a domain that is temporary. The reverse, a temporary
    // relation over a permanent domain, passes.
    if (permanent(rotype) && !permanent(dotype)) return rpu_status(RPU_E_TEMP_DOM_READ);
  }
  const bool prel = permanent(rotype), pdom = dom != 0 && permanent(dotype);
  if (prel)
    if (const int rc = rel_access(rel, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rpu_status(rc);
  if (pdom)
    if (const int rc = rel_access(dom, what == REL_ATT_MVREF ? REL_ACC_REL : REL_ACC_DOM, REL_ACC_SHARED); rc < 0)
      return rpu_status(rc);
  CID col = 0;
  const AID att = rel_create_att_i(&col, rel, dom, rotype, what);
  if (rpu_is_status(att)) return att;
  read_objects(prel ? rel : 0, pdom ? dom : 0, what);
  if (infof) {
    ppair->obj = att;
    ppair->col = col;
  }
  return att;
}

}  // namespace

// Makes the tuple, then follows one of four paths: a view gets a version, a permanent relation
// gets a tuple-use column and a mask, a temporary one with OT_USER gets just its type word, and
// anything else gets a temporary mask. Callers have already checked otype. The mask handed back is
// 0 on the first and third paths.
RID rel_create_rel_i(CID* pmask, EID otype) {
  const bool perm = permanent(otype);
  const TID rel = rel_allocate_and_change(REL_REL, 0, 0, perm ? ALLOC_PERM : ALLOC_TEMP);
  if (rpu_is_status(rel)) return rel;
  CID mask = 0;
  if (otype & OT_MATERIALIZED) {
    // A view's mask belongs to its version, which makes it.
    rel_env_update1(nullptr, rel, 0, WHAT_REL_REL_MASKS);
    rel_att_ass1(REL_REL_OTYPES, rel, otype);
    // The access request needs the relation's number, so it can only follow the allocation. On
    // refusal both the tuple and its cached entries must go, or the connection would go on seeing
    // a relation that was never finished.
    if (const int rc = rel_access(rel, REL_ACC_REL, REL_ACC_SHARED); rc < 0) {
      rel_delete_and_change(REL_REL, 0, rel, 0);
      rel_env_delete_from_cache(REL_REL, rel);
      return rpu_status(rc);
    }
    rel_unlock_vers_for_conn(0, rel_make_own_version(0, rel));
  } else if (perm) {
    {
      // The lock spans both the making of the columns and their assignment, so each column is
      // already referenced by the relation's tuple when the lock is released.
      ObjColShared lock;
      const CID tusc = new_col(RPU_SCOPE_SYS, RPU_ETYPE_SEL, "rel_create_rel_i");
      mask = new_col(RPU_SCOPE_SYS, RPU_ETYPE_SEL, "rel_create_rel_i");
      rel_att_ass1(REL_REL_TUSCS, rel, tusc);
      rel_att_ass1(REL_REL_MASKS, rel, mask);
    }
    rel_att_ass1(REL_REL_OTYPES, rel, otype);
  } else if (otype & OT_USER) {
    rel_att_ass1(REL_REL_OTYPES, rel, otype, 1);
  } else {
    {
      ObjColShared lock;
      mask = new_col(RPU_SCOPE_TEMP, RPU_ETYPE_SEL, "rel_create_rel_i");
      rel_att_ass1(REL_REL_MASKS, rel, mask, 1);
    }
    // The type word is put in the cache as 0 and not stored. A selection, created with otype 0,
    // takes this path.
    rel_env_update1(nullptr, rel, 0, WHAT_REL_REL_OTYPES);
  }
  if (pmask != nullptr) *pmask = mask;
  return rel;
}

// Derives the attribute's type word from its relation's, picks the column's entry type, allocates
// the tuple and fills it in. It does no validation: rotype must be the relation's checked type
// word, or 0 when there is no relation.
AID rel_create_att_i(CID* pcol, RID rel, DID dom, EID rotype, ARG what) {
  const bool perm = permanent(rotype);
  // The attribute inherits the relation's bits except OT_8000 and OT_USER. OT_OWNED is added for a
  // permanent relation that is not a view, and OT_0080 for a reference attribute of a view.
  EID otype = rotype & ~(OT_8000 | OT_USER);
  if (perm && (rotype & OT_MATERIALIZED) == 0) otype |= OT_OWNED;
  if (what == REL_ATT_MVREF && (rotype & OT_MATERIALIZED)) otype |= OT_0080;
  const bool domf = dom != 0 && what != REL_ATT_MVREF;
  EID vtype = 0;
  // The value type stays 0 without a domain and for a reference attribute, where dom is a relation
  // and has no domain column to ask.
  if (domf) vtype = rcreate_val_or0(rdom_info(rcreate_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS)), DOM_VTYPE));
  ARG etype = RPU_ETYPE_VAL19;
  // A normal attribute over value type 161 or 162 gets RPU_ETYPE_VAL20, as does a function
  // attribute over any domain. A normal attribute over type 163 keeps RPU_ETYPE_VAL19 and is
  // marked by col_refs_qbd below.
  if (what == REL_ATT_FUNCTION || (what == REL_ATT_NORMAL && (vtype == 161 || vtype == 162))) etype = RPU_ETYPE_VAL20;
  const TID att = rel_allocate_and_change(ATT_REL, 0, 0, perm ? ALLOC_PERM : ALLOC_TEMP);
  if (rpu_is_status(att)) return att;
  const BOOL tempf = perm ? 0 : 1;
  CID col = 0;
  {
    ObjColShared lock;
    col = new_col(perm ? RPU_SCOPE_SYS : RPU_SCOPE_TEMP, etype, "rel_create_att_i");
    rel_att_ass1(ATT_REL_COLS, att, col, tempf);
    // A value-coded domain's entities are its values: the column says so.
    if (vtype == 163 || vtype == 164) col_refs_qbd(col);
  }
  // A zero is recorded in the cache alone, a nonzero value is assigned to the system attribute.
  // With rel 0 and dom 0, for instance, the relation, type word and domain are all just cached as
  // 0.
  const auto assign_or_cache = [&](AID a, ARG code, EID v) {
    if (v != 0)
      rel_att_ass1(a, att, v, tempf);
    else
      rel_env_update1(nullptr, att, 0, code);
  };
  assign_or_cache(ATT_REL_RELS, WHAT_ATT_REL_RELS, rel);
  assign_or_cache(ATT_REL_OTYPES, WHAT_ATT_REL_OTYPES, otype);
  assign_or_cache(ATT_REL_DOMS, WHAT_ATT_REL_DOMS, domf ? dom : 0);
  if (what == REL_ATT_MVREF) rel_att_ass1(ATT_REL_DRELS, att, dom, tempf);
  if (perm) rel_att_ass1(ATT_REL_PERMBITS, att, 1);
  // The new column covers the relation's existing tuples with null.
  if (rel != 0)
    if (const CID mask = rcreate_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS)); mask != 0) rcol_assign1(col, mask, 0);
  if (pcol != nullptr) *pcol = col;
  return att;
}

RID rel_create_rel(ARG stype) {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  const EID otype = rel_valid_stype(REL_REL, stype);
  if (rpu_is_status(otype)) return otype;
  if (const int rc = define_checks(otype); rc < 0) return rpu_status(rc);
  return rel_create_rel_i(nullptr, otype);
}

// A selection is a relation created with type word 0, which makes it temporary and gives it a mask
// at once.
SID rel_create_sel() {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  if (const int rc = define_checks(0); rc < 0) return rpu_status(rc);
  return rel_create_rel_i(nullptr, 0);
}

int rel_create_sel_and_info(OCPAIR* ppair) {
  if (const int rc = attached_check(); rc < 0) return rc;
  if (const int rc = define_checks(0); rc < 0) return rc;
  // The pair is checked before creation, so a null pointer leaves no selection behind.
  if (ppair == nullptr) return RPU_E_BAD_ID;
  CID mask = 0;
  const SID sel = rel_create_rel_i(&mask, 0);
  if (rpu_is_status(sel)) return rcreate_code_of(sel);
  ppair->obj = sel;
  ppair->col = mask;
  return 0;
}

DID rel_create_dom(ARG vtype, ARG stype) {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  // Bit 0x40 is ignored for the range test but still passed to dom_create. Both 161 and 225 pass,
  // as 225 without the bit is 161; 177 is refused.
  const ARG base = vtype & ~ARG{0x40};
  if (base < 161 || base > 176) return rpu_status(RPU_E_BAD_CODE);
  const EID otype = rel_valid_stype(DOM_REL, stype);
  if (rpu_is_status(otype)) return otype;
  if (const int rc = define_checks(otype); rc < 0) return rpu_status(rc);
  const bool perm = permanent(otype);
  // The domain object comes first: a value type the column layer refuses
  // leaves nothing recorded.
  CID dobj = 0;
  {
    ObjColShared lock;
    dobj = dom_create(perm ? RPU_SCOPE_SYS : RPU_SCOPE_TEMP, vtype);
  }
  if (rpu_is_status(dobj) || dobj == 0) return rpu_is_status(dobj) ? dobj : rpu_status(RPU_E_BAD_CODE);
  const TID dom = rel_allocate_and_change(DOM_REL, 0, 0, perm ? ALLOC_PERM : ALLOC_TEMP);
  if (rpu_is_status(dom)) {
    // No tuple refers to the domain object yet, so it has to be removed here or it would be left
    // without an owner.
    dom_remove(dobj);
    return dom;
  }
  {
    ObjColShared lock;
    rel_att_ass1(DOM_REL_COLS, dom, dobj, perm ? 0 : 1);
  }
  if (otype != 0)
    rel_att_ass1(DOM_REL_OTYPES, dom, otype, perm ? 0 : 1);
  else
    rel_env_update1(nullptr, dom, 0, WHAT_DOM_REL_OTYPES);
  return dom;
}

AID rel_create_att(RID rel, DID dom, ARG what) { return create_att(nullptr, false, rel, dom, what); }

int rel_create_att_and_info(OCPAIR* ppair, RID rel, DID dom, ARG what) {
  const EID att = create_att(ppair, true, rel, dom, what);
  return rpu_is_status(att) ? rcreate_code_of(att) : 0;
}

// ---- altering objects ----

namespace {

// The order of these codes matters: rel_alter tests the range from ALT_NOGC to ALT_DOM_DEFAULT,
// and treats the codes up to ALT_CLR_APPEND as taking no aux. ALT_NONE is inside the range but
// refused.
constexpr ARG ALT_NOGC = 528, ALT_NONE = 529, ALT_FULLGC = 530, ALT_CLR_GC = 531, ALT_APPEND = 532,
              ALT_CLR_APPEND = 533, ALT_DEP = 534, ALT_AGGR_DEP = 535, ALT_ATT_DEFAULT = 536,
              ALT_DOM_DEFAULT = 537;
constexpr ARG CLASS_ALTER = 55;
constexpr int E_AUX_OF_VIEW = -10631, E_VIEW_NOT_NEW = -10633;
constexpr EID GC_BITS = OT_DOM_2000 | OT_DOM_4000;

RID alter_sysrel(ARG what) {
  switch (what) {
    case ALT_APPEND: case ALT_CLR_APPEND: case ALT_DEP: case ALT_AGGR_DEP: return REL_REL;
    case ALT_ATT_DEFAULT: return ATT_REL;
    default: return DOM_REL;
  }
}

// An absent selection, an unset entry and a status all count as not a member.
bool in_sel(CID sel, EID obj) { return sel != 0 && rcreate_val_or0(rcol_ent1(sel, obj)) != 0; }

bool new_in_tran(RID sysrel, EID obj) { return in_sel(rcreate_val_or0(rel_info_i(0, sysrel, WHAT_REL_REL_MASKCHS)), obj); }

}  // namespace

// Entity 0 passes for any domain, and any entity passes when there is no domain. A domain whose
// column cannot be found refuses every nonzero entity.
int rel_check_eid_in_dom(DID dom, EID ent) {
  if (dom == 0 || ent == 0) return 0;
  const CID dcol = rcreate_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
  if (dcol == 0) return RPU_E_NOT_IN_DOMAIN;
  // The domain's existing entities are collected in a temporary selection, which is freed before
  // the result is returned.
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  dom_exist(ents, dcol);
  const bool found = in_sel(ents, ent);
  rcol_free_temp(ents);
  return found ? 0 : RPU_E_NOT_IN_DOMAIN;
}

// Carries out a change that rel_alter has already validated. Type word and default changes return
// 0; the remaining codes fall through the switch and return the number of the new dependency
// tuple, or a status.
EID rel_alter_i(EID obj, RID sysrel, ARG what, EID aux) {
  switch (what) {
    case ALT_NOGC: rel_set_otype(0, obj, sysrel, OT_DOM_2000); return 0;
    case ALT_FULLGC: rel_set_otype(0, obj, sysrel, OT_DOM_4000); return 0;
    case ALT_CLR_GC: rel_clr_otype(obj, sysrel, GC_BITS); return 0;
    case ALT_APPEND: rel_set_otype(0, obj, sysrel, OT_8000); return 0;
    case ALT_CLR_APPEND: rel_clr_otype(obj, sysrel, OT_8000); return 0;
    case ALT_ATT_DEFAULT: rel_att_ass1(ATT_REL_DEFAULTS, obj, aux); return 0;
    case ALT_DOM_DEFAULT: rel_att_ass1(DOM_REL_DEFAULTS, obj, aux); return 0;
    default: break;
  }
  // A dependency of the view obj on attribute aux.
  const TID dep = rel_allocate_and_change(MVD_REL, 0, 0, ALLOC_PERM);
  if (rpu_is_status(dep)) return dep;
  const RID base = rcreate_val_or0(rel_info_i(0, aux, WHAT_ATT_REL_RELS));
  rel_att_ass1(MVD_REL_DEPRELS, dep, obj);
  rel_att_ass1(MVD_REL_BASEATTS, dep, aux);
  rel_att_ass1(MVD_REL_BASERELS, dep, base);
  {
    ObjColShared lock;
    rel_att_ass1(MVD_REL_UNAPPLIED, dep, new_col(RPU_SCOPE_SYS, RPU_ETYPE_SEL, "rel_alter_i"));
    // Both kinds of dependency get a selection for MVD_REL_UNAPPLIED. Only an aggregate one also
    // gets a basis column, its aggregate bit and the base attribute's domain.
    if (what == ALT_AGGR_DEP)
      rel_att_ass1(MVD_REL_VIEW_BASIS, dep, new_col(RPU_SCOPE_SYS, RPU_ETYPE_VAL20, "rel_alter_i"));
  }
  if (what == ALT_AGGR_DEP) {
    rel_att_ass1(MVD_REL_AGGRBITS, dep, 1);
    rel_att_ass1(MVD_REL_BASEDOMS, dep, rcreate_val_or0(rel_info_i(0, aux, WHAT_ATT_REL_DOMS)));
  }
  return dep;
}

// Runs the checks from general to specific, records what was read, and leaves the change itself to
// rel_alter_i. The aux argument is an attribute for a dependency, an entity for a default, and
// must be 0 otherwise.
EID rel_alter(EID obj, ARG what, EID aux) {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  if (what < ALT_NOGC || what > ALT_DOM_DEFAULT) return rpu_status(RPU_E_BAD_CODE);
  if (const int rc = rel_valid_tran(CLASS_ALTER); rc < 0) return rpu_status(rc);
  if (what == ALT_NONE) return rpu_status(RPU_E_NOT_ALLOWED);
  const RID sysrel = alter_sysrel(what);
  const EID otype = rel_valid_obj(sysrel, obj, OP_DEFINE);
  if (rpu_is_status(otype)) return otype;
  if (!permanent(otype)) return rpu_status(sysrel == DOM_REL ? RPU_E_TEMP_DOM_READ : RPU_E_TEMP_REL_READ);
  const bool dep = what == ALT_DEP || what == ALT_AGGR_DEP;
  if (dep && (otype & OT_MATERIALIZED) == 0) return rpu_status(RPU_E_NOT_MATERIALIZED);
  if (sysrel == REL_REL && (otype & (OT_GLOBAL | OT_PERGEN)) != 0) return rpu_status(RPU_E_NO_REL);
  if (dep) {
    // Dependencies can be added only to a view made in this same transaction. The refusal rests on
    // the view's tuple, so that read is recorded even though nothing changes.
    if (!new_in_tran(REL_REL, obj)) {
      rel_readset_i(rel_reads_att(REL_REL), 0, obj, RCREATE_READ_TUPLES);
      return rpu_status(E_VIEW_NOT_NEW);
    }
    const EID aotype = rel_valid_att(0, aux, OP_DEFINE);
    if (rpu_is_status(aotype)) return aotype;
    if (aotype & OT_MATERIALIZED) return rpu_status(E_AUX_OF_VIEW);
    if (!permanent(aotype)) return rpu_status(RPU_E_TEMP_REL_READ);
  } else if (what <= ALT_CLR_APPEND && aux != 0) {
    return rpu_status(RPU_E_NOT_ALLOWED);
  }
  const bool deflt = what == ALT_ATT_DEFAULT || what == ALT_DOM_DEFAULT;
  if (rel_in_statement(0)) {
    // Only defaults of objects the statement made.
    if (!deflt || !in_sel(rcreate_val_or0(rel_info_i(0, sysrel, WHAT_REL_REL_STMTMACHS)), obj))
      return rpu_status(RPU_E_IN_STATEMENT);
  }
  if (deflt) {
    // An attribute's default is checked against the attribute's domain, a domain's default against
    // the domain itself. An attribute without a domain therefore accepts any entity.
    const DID dom = what == ALT_DOM_DEFAULT ? obj : rcreate_val_or0(rel_info_i(0, obj, WHAT_ATT_REL_DOMS));
    if (const int rc = rel_check_eid_in_dom(dom, aux); rc < 0) return rpu_status(rc);
  }
  if (what == ALT_NOGC || what == ALT_FULLGC || what == ALT_CLR_GC) {
    RelLockGuard g(34);
    if (rdata.rpu_state == 5) return rpu_status(RPU_E_BUSY);
  }
  if (dep)
    if (const int rc = rel_access(MVD_REL, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rpu_status(rc);
  const AID rreads = rel_reads_att(REL_REL), areads = rel_reads_att(ATT_REL);
  switch (what) {
    case ALT_APPEND: case ALT_CLR_APPEND: rel_readset_i(rreads, 0, obj, RCREATE_READ_TUPLES); break;
    case ALT_DEP: case ALT_AGGR_DEP:
      // A dependency relies on three tuples staying as they are: the view, the relation owning the
      // base attribute, and the attribute itself. Each read is recorded.
      rel_readset_i(rreads, 0, obj, RCREATE_READ_TUPLES);
      rel_readset_i(rreads, 0, rcreate_val_or0(rel_info_i(0, aux, WHAT_ATT_REL_RELS)), RCREATE_READ_TUPLES);
      rel_readset_i(areads, 0, aux, RCREATE_READ_TUPLES);
      break;
    case ALT_ATT_DEFAULT:
      rel_readset_i(rreads, 0, rcreate_val_or0(rel_info_i(0, obj, WHAT_ATT_REL_RELS)), RCREATE_READ_TUPLES);
      rel_readset_i(areads, 0, obj, RCREATE_READ_TUPLES);
      break;
    default: rel_readset_i(rel_reads_att(DOM_REL), 0, obj, RCREATE_READ_TUPLES); break;
  }
  return rel_alter_i(obj, sysrel, what, aux);
}

// ---- full-text index ----

namespace {

constexpr ARG CLASS_TEXT = 53, DOC_PLAIN = 209, DOC_MARKED = 210;

// Lock order: mutex 40, then read-write lock 8 for reading.
class TextIndexLocks {
 public:
  // The guard member is constructed before the body runs, which gives the lock order. On
  // destruction the body runs first, so lock 8 is released while mutex 40 is still held.
  TextIndexLocks() : m40_(40, 0, 0, "rel_index_txt") { rel_bggc_access(0, 131, "rel_index_txt"); }
  ~TextIndexLocks() { rel_bggc_access(0, 137, "rel_index_txt"); }
  // Copying is ruled out because each copy's destructor would release lock 8 again.
  TextIndexLocks(const TextIndexLocks&) = delete;
  TextIndexLocks& operator=(const TextIndexLocks&) = delete;

 private:
  RelLockGuard m40_;
};

// The otype of a permanent domain, or a status.
EID permanent_dom(DID d) {
  const EID otype = rel_valid_obj(DOM_REL, d, OP_DEFINE);
  if (rpu_is_status(otype)) return otype;
  return permanent(otype) ? otype : rpu_status(RPU_E_TEMP_DOM_READ);
}

// Domain 0 maps to column 0, which lets build_text_index pass an omitted names domain straight
// through.
CID dom_col(DID d) { return d == 0 ? 0 : rcreate_val_or0(rel_info_i(0, d, WHAT_DOM_REL_COLS)); }

// Performs every check and access request before the conversion, and marks the domains only after
// it. The dictionary and names domains must be permanent; the indexed domain may be temporary.
int build_text_index(DID dom, EID otype, DID dict, DID names, ARG type) {
  if (const int rc = rel_access(dom, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
  if (const EID t = permanent_dom(dict); rpu_is_status(t)) return rcreate_code_of(t);
  if (names != 0)
    if (const EID t = permanent_dom(names); rpu_is_status(t)) return rcreate_code_of(t);
  if (type == 0) type = DOC_PLAIN;
  if (type != DOC_PLAIN && type != DOC_MARKED) return RPU_E_NOT_ALLOWED;
  if (const int rc = rel_access(dict, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
  if (names != 0)
    if (const int rc = rel_access(names, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
  // A dictionary another open transaction made is not the caller's to use.
  const CID committed = rcreate_val_or0(rel_info_i(rel_get_CPG(), DOM_REL, WHAT_REL_REL_MASKS));
  // The dictionary must be in the domain mask read through rel_get_CPG, or have been created by
  // the caller's own transaction.
  if (!in_sel(committed, dict) && !new_in_tran(DOM_REL, dict)) return RPU_E_DICT_NOT_VISIBLE;
  // A failed conversion returns here, before any type word or the dictionary reference has been
  // changed.
  if (const int rc = dom_lob2txt(dom_col(dom), dom_col(dict), dom_col(names), type); rc < 0) return rc;
  rel_set_otype(0, dom, DOM_REL, OT_TEXT);
  rel_set_otype(0, dict, DOM_REL, OT_DICT);
  if (names != 0) rel_set_otype(0, names, DOM_REL, OT_NOGC);
  rel_att_ass1(DOM_REL_AUX, dom, dict, permanent(otype) ? 0 : 1);
  return 0;
}

// Reverses the conversion, then clears the domain's OT_TEXT bit and its dictionary reference. The
// type words of the dictionary and names domains are not touched.
int drop_text_index(DID dom, EID otype, DID names) {
  if ((otype & OT_TEXT) == 0) return RPU_E_NO_TEXT_INDEX;
  if (const int rc = rel_access(dom, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
  if (names != 0) return RPU_E_BAD_ID;
  if (const int rc = dom_txt2lob(dom_col(dom)); rc < 0) return rc;
  rel_clr_otype(dom, DOM_REL, OT_TEXT);
  rel_att_ass1(DOM_REL_AUX, dom, 0, permanent(otype) ? 0 : 1);
  return 0;
}

}  // namespace

// A nonzero dict builds the index; 0 drops it, in which case names must be 0 and type is ignored.
int rel_index_txt(DID dom, DID dict, DID names, ARG type) {
  if (const int rc = attached_check(); rc < 0) return rc;
  // Tested before the locks are constructed, since taking mutex 40 is their first step.
  if (rel_gcing_holds40()) return RPU_E_GCING;
  // Held until the function returns, so the state check, the conversion and the updates to the
  // domains' tuples all happen under both locks.
  TextIndexLocks locks;
  {
    RelLockGuard g(34);
    if (rdata.rpu_state >= 5) return RPU_E_BUSY;
  }
  if (const int rc = rel_valid_tran(CLASS_TEXT); rc < 0) return rc;
  if (rel_in_statement(0)) return RPU_E_IN_STATEMENT;
  const EID otype = rel_valid_obj(DOM_REL, dom, OP_DEFINE);
  if (rpu_is_status(otype)) return rcreate_code_of(otype);
  return dict != 0 ? build_text_index(dom, otype, dict, names, type) : drop_text_index(dom, otype, names);
}
