// Read sets: what a transaction read, kept in its current private generation
// (ATT_REL_TREADS tuples, ATT_REL_VREADEQS values read by equality,
// ATT_REL_ALLBITS whole attributes) so that a commit made since its parent
// generation that changed any of it is found at prepare. How much is kept
// follows the transaction's effective isolation.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG READ_REL_ATTS = 113, READ_REL = 114, READ_DOM = 115, READ_ATT = 116, READ_WHOLE = 117,
              READ_TUPLES = 119, READ_TUPLES_FORCED = 120, READ_EQUAL = 121, READ_NOT_EQUAL = 123,
              READ_AT_MOST = 124, READ_AT_LEAST = 127;
constexpr ARG SEL_IN = 65, SEL_NOT_IN = 66;
// The domain's range selection of 124 (at most the smallest value), 125
// (below it), 126 (above the largest) and 127 (at least the largest).
constexpr ARG condcode[] = {1309, 1311, 1314, 1316};
constexpr EID SYSTEM_BITS = OT_GLOBAL | OT_PERGEN;

bool is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID val_or0(EID v) { return is_value(v) ? v : 0; }
bool well_formed(EID id) { return id >= 1 && id <= RPU_MAXID; }
bool is_forced(ARG what) { return what == 118 || what == 120 || what == 122; }
bool is_range(ARG what) { return what >= READ_NOT_EQUAL && what <= READ_AT_LEAST; }

void set_allbit(AID att) { rel_att_ass1(ATT_REL_ALLBITS, att, 1); }

// The tuples of the relation's mask whose value of att is (not) among vals.
CID tuples_with(AID att, CID mask, CID vals, ARG how) {
  const CID got = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select_i(got, 0, att, mask, vals, 0, 0, how);
  return got;
}

// The tuples of the mask whose value lies on one side of vals in the value
// order of att's domain; 0 when the domain cannot be searched that way.
CID tuples_in_range(AID att, CID mask, CID vals, ARG what) {
  const DID dom = val_or0(rel_info_i(0, att, WHAT_ATT_REL_DOMS));
  const CID domcol = dom == 0 ? 0 : val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  CID got = 0;
  if (dom_select_cc(ents, domcol, vals, condcode[what - READ_AT_MOST]) == 0) got = tuples_with(att, mask, ents, SEL_IN);
  rcol_free_temp(ents);
  return got;
}

// The checks of the objects a read names, in the order the layer's
// validators answer them: well formed, existing and not a system object,
// then the kind of object. Reading passes the operation check whatever the
// transaction's state; no materialized object has a version to check yet.
BINT check_usrrel(RID rel) {
  if (!well_formed(rel)) return RPU_E_BAD_ID;
  if (val_or0(rel_info_i(0, rel, WHAT_REL_EXISTS)) == 0) return RPU_E_NO_REL;
  const EID otype = val_or0(rel_info_i(0, rel, WHAT_REL_REL_OTYPES));
  if (otype & SYSTEM_BITS) return RPU_E_NO_REL;
  if ((otype & (OT_MATERIALIZED | OT_USER)) == 0) return RPU_E_NO_REL;
  return static_cast<BINT>(otype);
}

BINT check_dom(DID dom) {
  if (!well_formed(dom)) return RPU_E_BAD_ID;
  if (val_or0(rel_info_i(0, dom, WHAT_DOM_EXISTS)) == 0) return RPU_E_NO_DOM;
  return static_cast<BINT>(val_or0(rel_info_i(0, dom, WHAT_DOM_REL_OTYPES)));
}

BINT check_att(AID att) {
  if (!well_formed(att)) return RPU_E_BAD_ID;
  if (val_or0(rel_info_i(0, att, WHAT_ATT_EXISTS)) == 0) return RPU_E_NO_ATT;
  const EID otype = val_or0(rel_info_i(0, att, WHAT_ATT_REL_OTYPES));
  if (otype & SYSTEM_BITS) return RPU_E_NO_ATT;
  return static_cast<BINT>(otype);
}

// The selection's mask column; 0 for no selection where none is needed.
BINT check_sel(SID sel, bool null_f) {
  if (sel == 0 && null_f) return 0;
  if (!well_formed(sel)) return RPU_E_BAD_ID;
  if (val_or0(rel_info_i(0, sel, WHAT_REL_EXISTS)) == 0) return RPU_E_NO_SEL;
  const EID otype = val_or0(rel_info_i(0, sel, WHAT_REL_REL_OTYPES));
  if (otype & SYSTEM_BITS) return RPU_E_NO_SEL;
  if (otype & OT_USER) return RPU_E_BAD_ID;
  const CID mask = val_or0(rel_info_i(0, sel, WHAT_SEL_MASK));
  return mask == 0 ? RPU_E_BAD_ID : static_cast<BINT>(mask);
}

// The transaction may record reads: it exists, is in use, outside a quiet
// period, neither bound to roll back nor prepared.
int check_tran(const RPU_ENV* e) {
  if (e == nullptr || (e->tran != 0 && !well_formed(e->tran))) return RPU_E_NOT_ATTACHED;
  if (e->tran == 0 || (e->tran_atype & AT_ENDED)) return RPU_E_NO_TRAN;
  if (e->conn_quiet_f) return RPU_E_QUIET;
  if (e->tran_atype & AT_MUST_ROLLBACK) return RPU_E_MUST_ROLLBACK;
  if (e->tran_atype & AT_PREPARED) return RPU_E_PREPARED;
  return 0;
}

bool has_kind_bits(BINT otype) { return (static_cast<EID>(otype) & OT_ANY_PERMANENT) != 0; }

}  // namespace

void rel_readset_i(AID att, CID sel, EID val, ARG what) {
  const RPU_ENV* e = rel_get_env();
  // Outside a transaction nothing is anyone's read: the public generation
  // is shared.
  if (e == nullptr || e->tran == 0 || (e->gen_otype & OT_PUBLIC) != 0) return;
  const bool forced = is_forced(what);
  if (forced) what--;
  const EID isola = e->tran_isolation;
  const bool sys = att <= RPU_NSYSATTS;
  if (isola == ISOLA_NONE) return;
  if (e->tran_writebit == 0) {
    if (isola == ISOLA_129) return;
  } else {
    if ((sys || forced) && what == READ_WHOLE) return set_allbit(att);
    if (!sys && !forced && isola == ISOLA_129) return;
  }
  if (isola == ISOLA_132 && (what == READ_WHOLE || is_range(what))) return set_allbit(att);
  const RID rel = sys ? rel_sysatt_rel(att) : val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS));
  // Tuples read without the relation's access could change unseen: the
  // whole attribute counts as read.
  if (!sys && rel_access(rel, REL_ACC_REL, REL_ACC_SHARED) < 0) return set_allbit(att);
  const CID mask = val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));

  // The values a comparison read: the selection's, else the one value.
  CID vals = sel, one = 0;
  if (vals == 0 && val != 0 && what >= READ_EQUAL) {
    vals = one = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_ass1(one, val, 1);
  }
  CID got = 0;  // a temporary of the tuples read
  bool whole = false;
  switch (what) {
    case READ_WHOLE: whole = true; break;
    case READ_TUPLES: whole = sel == 0 && val == 0; break;
    case READ_EQUAL:
    case READ_NOT_EQUAL:
      if (vals == 0)
        whole = true;
      else
        got = tuples_with(att, mask, vals, what == READ_EQUAL ? SEL_IN : SEL_NOT_IN);
      break;
    case 124: case 125: case 126: case 127:
      if (vals == 0) {
        whole = true;
      } else if ((got = tuples_in_range(att, mask, vals, what)) == 0) {
        // A domain without a value order (LOB, TEXT, without index).
        if (one != 0) rcol_free_temp(one);
        return set_allbit(att);
      }
      break;
    default: cor::error("rel_readset_i(%lu %u): invalid what\n", static_cast<unsigned long>(att), what);
  }
  const CID treads = rel_create_if_null(0, att, ATT_REL_TREADS);
  if (got != 0) {
    rcol_union(treads, got);
    rcol_free_temp(got);
  } else if (whole) {
    if (mask != 0) rcol_union(treads, mask);
  } else if (sel != 0) {
    rcol_union(treads, sel);
  } else {
    rcol_ass1(treads, val, 1);
  }
  if (isola == ISOLA_132 && what == READ_EQUAL && vals != 0) rcol_union(rel_create_if_null(0, att, ATT_REL_VREADEQS), vals);
  if (one != 0) rcol_free_temp(one);
}

int rel_readset(EID obj, SID sel, ARG what) {
  col_timeout(0);
  {
    RelLockGuard g(34);
    if (rdata.rpu_state < 4) return RPU_E_NOT_ATTACHED;
  }
  if (what < READ_REL_ATTS || what > READ_AT_LEAST) return RPU_E_BAD_CODE;
  const RPU_ENV* e = rel_get_env();
  if (const int rc = check_tran(e); rc < 0) return rc;
  if (e->tran_isolation == ISOLA_NONE) return 0;
  if (e->tran_atype & AT_PARALLEL) return RPU_I_PARALLEL_READ;
  switch (what) {
    case READ_REL_ATTS:
    case READ_REL: {
      const BINT otype = check_usrrel(obj);
      if (otype < 0) return static_cast<int>(otype);
      if (!has_kind_bits(otype)) return RPU_E_TEMP_REL_READ;
      rel_readset_i(rel_reads_att(REL_REL), 0, obj, READ_TUPLES);
      if (what == READ_REL_ATTS) rel_readset_i(ATT_REL_RELS, 0, obj, READ_EQUAL);
      return 0;
    }
    case READ_DOM: {
      const BINT otype = check_dom(obj);
      if (otype < 0) return static_cast<int>(otype);
      if (!has_kind_bits(otype)) return RPU_E_TEMP_DOM_READ;
      rel_readset_i(rel_reads_att(DOM_REL), 0, obj, READ_TUPLES);
      return 0;
    }
    default: break;
  }
  const BINT otype = check_att(obj);
  if (otype < 0) return static_cast<int>(otype);
  if (!has_kind_bits(otype)) return RPU_E_TEMP_REL_READ;
  if (what == READ_ATT) {
    rel_readset_i(rel_reads_att(REL_REL), 0, val_or0(rel_info_i(0, obj, WHAT_ATT_REL_RELS)), READ_TUPLES);
    rel_readset_i(rel_reads_att(ATT_REL), 0, obj, READ_TUPLES);
    return 0;
  }
  BINT mask = 0;
  if (what >= READ_TUPLES) {
    mask = check_sel(sel, what == READ_TUPLES || what == READ_TUPLES_FORCED);
    if (mask < 0) return static_cast<int>(mask);
  }
  rel_readset_i(obj, static_cast<CID>(mask), 0, what);
  return 0;
}
