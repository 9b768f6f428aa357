// Creating relations, selections, attributes and domains: a tuple of the
// object's system relation, its type word and its column or mask, recorded
// in the connection's transaction. Temporary objects' tuples and values are
// recorded as temporary and their columns have scope 3.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG ALLOC_PERM = 465, ALLOC_TEMP = 467;
constexpr ARG OP_DEFINE = 64, OP_READ = 67, CLASS_DEFINE = 54;
constexpr ARG ATT_VALUES = 65, ATT_FUNCTION = 66, ATT_MVREF = 67;
constexpr ARG DOM_VTYPE = 178, READ_TUPLES = 119;

bool is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID val_or0(EID v) { return is_value(v) ? v : 0; }
EID rpu_status(int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); }
int code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
bool permanent(EID otype) { return (otype & OT_ANY_PERMANENT) != 0; }

int attached_check() {
  col_timeout(0);
  RelLockGuard g(34);
  return rdata.rpu_state < 4 ? RPU_E_NOT_ATTACHED : 0;
}

// Columns and domain objects are made under read-write lock 6 shared, which
// the column sweep takes for writing.
class ObjColShared {
 public:
  ObjColShared() { rel_bggc_access(0, 133, "object column"); }
  ~ObjColShared() { rel_bggc_access(0, 139, "object column"); }
  ObjColShared(const ObjColShared&) = delete;
  ObjColShared& operator=(const ObjColShared&) = delete;
};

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
    if (rel != 0) rel_readset_i(rel_reads_att(REL_REL), 0, rel, READ_TUPLES);
    if (dom != 0) rel_readset_i(rel_reads_att(what == ATT_MVREF ? REL_REL : DOM_REL), 0, dom, READ_TUPLES);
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
  if (what < ATT_VALUES || what > ATT_MVREF) return rpu_status(RPU_E_BAD_CODE);
  if (const int rc = rel_valid_tran(CLASS_DEFINE); rc < 0) return rpu_status(rc);
  if (infof && ppair == nullptr) return rpu_status(RPU_E_BAD_ID);
  EID rotype = 0, dotype = 0;
  if (rel != 0) {
    rotype = rel_valid_usrrel(rel, OP_DEFINE);
    if (rpu_is_status(rotype)) return rotype;
  }
  if (what == ATT_MVREF) {
    if (rel == 0 || (rotype & OT_MATERIALIZED) == 0) return rpu_status(RPU_E_NOT_MATERIALIZED);
    if (dom == 0) return rpu_status(RPU_E_NO_REL);
    dotype = rel_valid_usrrel(dom, OP_DEFINE);
    if (rpu_is_status(dotype)) return dotype;
    if (!permanent(dotype)) return rpu_status(RPU_E_TEMP_REL_READ);
  } else if (dom != 0) {
    dotype = rel_valid_obj(DOM_REL, dom, OP_READ);
    if (rpu_is_status(dotype)) return dotype;
    if (permanent(rotype) && !permanent(dotype)) return rpu_status(RPU_E_TEMP_DOM_READ);
  }
  const bool prel = permanent(rotype), pdom = dom != 0 && permanent(dotype);
  if (prel)
    if (const int rc = rel_access(rel, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rpu_status(rc);
  if (pdom)
    if (const int rc = rel_access(dom, what == ATT_MVREF ? REL_ACC_REL : REL_ACC_DOM, REL_ACC_SHARED); rc < 0)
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

RID rel_create_rel_i(CID* pmask, EID otype) {
  // A view needs its own version, made by the statement layer's version calls.
  if (otype & OT_MATERIALIZED) cor::error("rel_create_rel_i(): materialized view: not built yet\n");
  const bool perm = permanent(otype);
  const TID rel = rel_allocate_and_change(REL_REL, 0, 0, perm ? ALLOC_PERM : ALLOC_TEMP);
  if (rpu_is_status(rel)) return rel;
  CID mask = 0;
  if (perm) {
    {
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
    rel_env_update1(nullptr, rel, 0, WHAT_REL_REL_OTYPES);
  }
  if (pmask != nullptr) *pmask = mask;
  return rel;
}

AID rel_create_att_i(CID* pcol, RID rel, DID dom, EID rotype, ARG what) {
  const bool perm = permanent(rotype);
  EID otype = rotype & ~(OT_8000 | OT_USER);
  if (perm && (rotype & OT_MATERIALIZED) == 0) otype |= OT_OWNED;
  if (what == ATT_MVREF && (rotype & OT_MATERIALIZED)) otype |= OT_0080;
  const bool domf = dom != 0 && what != ATT_MVREF;
  EID vtype = 0;
  if (domf) vtype = val_or0(rdom_info(val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS)), DOM_VTYPE));
  ARG etype = RPU_ETYPE_VAL19;
  if (what == ATT_FUNCTION || (what == ATT_VALUES && (vtype == 161 || vtype == 162))) etype = RPU_ETYPE_VAL20;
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
  const auto assign_or_cache = [&](AID a, ARG code, EID v) {
    if (v != 0)
      rel_att_ass1(a, att, v, tempf);
    else
      rel_env_update1(nullptr, att, 0, code);
  };
  assign_or_cache(ATT_REL_RELS, WHAT_ATT_REL_RELS, rel);
  assign_or_cache(ATT_REL_OTYPES, WHAT_ATT_REL_OTYPES, otype);
  assign_or_cache(ATT_REL_DOMS, WHAT_ATT_REL_DOMS, domf ? dom : 0);
  if (what == ATT_MVREF) rel_att_ass1(ATT_REL_DRELS, att, dom, tempf);
  if (perm) rel_att_ass1(ATT_REL_PERMBITS, att, 1);
  // The new column covers the relation's existing tuples with null.
  if (rel != 0)
    if (const CID mask = val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS)); mask != 0) rcol_assign1(col, mask, 0);
  if (pcol != nullptr) *pcol = col;
  return att;
}

RID rel_create_rel(ARG stype) {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  const EID otype = rel_valid_stype(REL_REL, stype);
  if (rpu_is_status(otype)) return otype;
  if (const int rc = define_checks(otype); rc < 0) return rpu_status(rc);
  // A view needs its own version, which this layer cannot make yet.
  if (otype & OT_MATERIALIZED) return rpu_status(RPU_E_BAD_CODE);
  return rel_create_rel_i(nullptr, otype);
}

SID rel_create_sel() {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
  if (const int rc = define_checks(0); rc < 0) return rpu_status(rc);
  return rel_create_rel_i(nullptr, 0);
}

int rel_create_sel_and_info(OCPAIR* ppair) {
  if (const int rc = attached_check(); rc < 0) return rc;
  if (const int rc = define_checks(0); rc < 0) return rc;
  if (ppair == nullptr) return RPU_E_BAD_ID;
  CID mask = 0;
  const SID sel = rel_create_rel_i(&mask, 0);
  if (rpu_is_status(sel)) return code_of(sel);
  ppair->obj = sel;
  ppair->col = mask;
  return 0;
}

DID rel_create_dom(ARG vtype, ARG stype) {
  if (const int rc = attached_check(); rc < 0) return rpu_status(rc);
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
  return rpu_is_status(att) ? code_of(att) : 0;
}
