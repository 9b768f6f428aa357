// Read sets: what a transaction read, kept in its current private generation
// (ATT_REL_TREADS tuples, ATT_REL_VREADEQS values read by equality,
// ATT_REL_ALLBITS whole attributes) so that a commit made since its parent
// generation that changed any of it is found at prepare. How much is kept
// follows the transaction's effective isolation.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG READ_REL_ATTS = 113, READ_REL = 114, READ_DOM = 115, READ_ATT = 116, READ_WHOLE = 117,
              RREADSET_READ_TUPLES = 119, READ_TUPLES_FORCED = 120, READ_EQUAL = 121, READ_NOT_EQUAL = 123,
              READ_AT_MOST = 124, READ_AT_LEAST = 127;
constexpr ARG RREADSET_SEL_IN = 65, RREADSET_SEL_NOT_IN = 66;
constexpr ARG READ_CLASS = 56, OP_READ = 67;  // the validators' class and operation kind
// The domain's range selection of 124 (at most the smallest value), 125
// (below it), 126 (above the largest) and 127 (at least the largest).
constexpr ARG condcode[] = {1309, 1311, 1314, 1316};

bool rreadset_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rreadset_val_or0(EID v) { return rreadset_is_value(v) ? v : 0; }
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
  const DID dom = rreadset_val_or0(rel_info_i(0, att, WHAT_ATT_REL_DOMS));
  const CID domcol = dom == 0 ? 0 : rreadset_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  CID got = 0;
  if (dom_select_cc(ents, domcol, vals, condcode[what - READ_AT_MOST]) == 0) got = tuples_with(att, mask, ents, RREADSET_SEL_IN);
  rcol_free_temp(ents);
  return got;
}

bool has_kind_bits(BINT otype) { return (static_cast<EID>(otype) & OT_ANY_PERMANENT) != 0; }

}  // namespace

void rel_readset_i(AID att, CID sel, EID val, ARG what, CID equal) {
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
  const RID rel = sys ? rel_sysatt_rel(att) : rreadset_val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS));
  // Tuples read without the relation's access could change unseen: the
  // whole attribute counts as read.
  if (!sys && rel_access(rel, REL_ACC_REL, REL_ACC_SHARED) < 0) return set_allbit(att);
  const CID mask = rreadset_val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));

  // The values a comparison read: the selection's, else the one value.
  CID vals = sel, one = 0;
  if (what != READ_EQUAL || sel != 0 || val == 0) equal = 0;
  if (vals == 0 && val != 0 && what >= READ_EQUAL) {
    vals = one = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_ass1(one, val, 1);
  }
  CID got = 0;  // a temporary of the tuples read
  bool whole = false;
  switch (what) {
    case READ_WHOLE: whole = true; break;
    case RREADSET_READ_TUPLES: whole = sel == 0 && val == 0; break;
    case READ_EQUAL:
    case READ_NOT_EQUAL:
      if (vals == 0)
        whole = true;
      else if (equal == 0)
        got = tuples_with(att, mask, vals, what == READ_EQUAL ? RREADSET_SEL_IN : RREADSET_SEL_NOT_IN);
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
  } else if (equal != 0) {
    rcol_union(treads, equal);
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
  if (const int rc = rel_valid_tran(READ_CLASS); rc < 0) return rc;
  if (e->tran_isolation == ISOLA_NONE) return 0;
  if (e->tran_atype & AT_PARALLEL) return RPU_I_PARALLEL_READ;
  switch (what) {
    case READ_REL_ATTS:
    case READ_REL: {
      const BINT otype = static_cast<BINT>(rel_valid_usrrel(obj, OP_READ));
      if (otype < 0) return static_cast<int>(otype);
      if (!has_kind_bits(otype)) return RPU_E_TEMP_REL_READ;
      rel_readset_i(rel_reads_att(REL_REL), 0, obj, RREADSET_READ_TUPLES);
      if (what == READ_REL_ATTS) rel_readset_i(ATT_REL_RELS, 0, obj, READ_EQUAL);
      return 0;
    }
    case READ_DOM: {
      const BINT otype = static_cast<BINT>(rel_valid_obj(DOM_REL, obj, OP_READ));
      if (otype < 0) return static_cast<int>(otype);
      if (!has_kind_bits(otype)) return RPU_E_TEMP_DOM_READ;
      rel_readset_i(rel_reads_att(DOM_REL), 0, obj, RREADSET_READ_TUPLES);
      return 0;
    }
    default: break;
  }
  const BINT otype = static_cast<BINT>(rel_valid_att(0, obj, OP_READ));
  if (otype < 0) return static_cast<int>(otype);
  if (!has_kind_bits(otype)) return RPU_E_TEMP_REL_READ;
  if (what == READ_ATT) {
    rel_readset_i(rel_reads_att(REL_REL), 0, rreadset_val_or0(rel_info_i(0, obj, WHAT_ATT_REL_RELS)), RREADSET_READ_TUPLES);
    rel_readset_i(rel_reads_att(ATT_REL), 0, obj, RREADSET_READ_TUPLES);
    return 0;
  }
  BINT mask = 0;
  if (what >= RREADSET_READ_TUPLES) {
    mask = static_cast<BINT>(rel_valid_sel(sel, what == RREADSET_READ_TUPLES || what == READ_TUPLES_FORCED));
    if (mask < 0) return static_cast<int>(mask);
  }
  rel_readset_i(obj, static_cast<CID>(mask), 0, what);
  return 0;
}
