// Translating an attribute's entities into another domain, mapping values
// through a tuple mapping, and a domain marked as possibly holding
// unreferenced entities.
#include "engine/rpu2/rjoin.h"
#include "engine/rpu2/rpuint.h"
#include "engine/tst/tmutex.h"

namespace {

// The three codes must stay contiguous, because rel_xlate checks them as a range. They differ in
// two ways: XL_NOADD never extends the target domain, and XL_ADD fixes the direction, so the first
// column goes into the second domain and dst's domain record is left alone. XL_ADD_MARK and
// XL_NOADD let the domains decide the direction.
constexpr ARG XL_ADD_MARK = 769, XL_NOADD = 770, XL_ADD = 771;
constexpr ARG MAP_FIRST = 97, MAP_VALUES = 98, MAP_LIMREFINE = 101, MAP_LAST = 103;
constexpr ARG DOM_SCOPE = 177, DOM_NOINDEX = 183, SCOPE_TEMP = 3;
constexpr int E_DEADLINE = -803, E_MAP_CODE = -304;

using rjoin::att_col, rjoin::att_dom, rjoin::code_of, rjoin::dom_col, rjoin::permanent, rjoin::val_or0;
bool indexable(CID dcol) { return dcol != 0 && val_or0(rdom_info(dcol, DOM_NOINDEX)) == 0; }

// Mutex 34 covers only the read of the state, so the answer is a snapshot: the state may change
// once this returns.
int attached_check() {
  col_timeout(0);
  RelLockGuard g(34);
  return rdata.rpu_state < 4 ? RPU_E_NOT_ATTACHED : 0;
}

// The entities col holds on sel.
EID distinct(CID col, CID sel) {
  // Collecting into a selection counts a repeated value once: 7, 7, 9 gives 2. The count has to be
  // read before the temporary is freed.
  const CID e = rcol_get_temp(RPU_ETYPE_SEL);
  rcol_entities(e, col, sel);
  const EID n = val_or0(rcol_info(e, 39));
  rcol_free_temp(e);
  return n;
}

}  // namespace

// Returns 0 when src1 was translated into dom2, 1 when src2 was translated into dom1, or a
// negative code. Callers need this to know which domain dst's values now belong to.
int rel_xlate_i(CID dst, CID src1, CID src2, CID sel1, CID sel2, DID dom1, DID dom2, ARG what) {
  const int c = rel_doms_compatible(dom1, dom2);
  if (c < 0) return c;
  const CID d1 = dom_col(dom1), d2 = dom_col(dom2);
  // Whether the first column goes into the second domain.
  bool first = true;
  if ((what == XL_ADD && c == 1) || c == 0) {
    first = true;
  } else if (c == 1) {
    first = false;
  } else if (what != XL_ADD) {
    // Either direction is possible here, so the target is picked by preference: an indexable
    // domain, then a temporary one, then whichever leaves fewer distinct entities to translate.
    // With 3 entities in src1 and 5 in src2, src1 is translated; a tie also picks src1.
    const bool ix1 = indexable(d1), ix2 = indexable(d2);
    const bool t1 = val_or0(rdom_info(d1, DOM_SCOPE)) == SCOPE_TEMP, t2 = val_or0(rdom_info(d2, DOM_SCOPE)) == SCOPE_TEMP;
    if (ix1 != ix2)
      first = ix2;
    else if (t1 != t2)
      first = t2;
    else
      first = distinct(src1, sel1) <= distinct(src2, sel2);
  }
  const CID src = first ? src1 : src2, ssel = first ? sel1 : sel2;
  const CID sdcol = first ? d1 : d2, tdcol = first ? d2 : d1;
  const DID tdom = first ? dom2 : dom1;
  // Entities are added to the target before the translation, so that it can find those the target
  // lacked. The temporary is filled before mutex 35 is taken and freed after its release, which
  // keeps the lock around dom_subset alone.
  if (sdcol != 0 && indexable(tdcol) && what != XL_NOADD) {
    const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
    rcol_entities(ents, src, ssel);
    int rc = 0;
    {
      RelLockGuard g(35, 0, 0, "rel_xlate_i");
      rc = dom_subset(tdcol, sdcol, ents);
    }
    rcol_free_temp(ents);
    if (rc < 0) return rc;
    if (what == XL_ADD_MARK) rel_dom_polluted_i(tdom);
  }
  if (rel_abort(0, REL_TO_ENTER)) return E_DEADLINE;
  const int rc = rcol_xlate_tok(dst, src, ssel, sdcol, tdcol);
  // Leaves before rc is looked at, so a failed translation also ends the section entered above.
  rel_abort(0, REL_TO_LEAVE);
  if (rc < 0) return rc;
  return first ? 0 : 1;
}

int rel_xlate(AID dst, AID src1, AID src2, SID sel1, SID sel2, ARG what) {
  if (const int rc = attached_check(); rc < 0) return rc;
  if (what < XL_ADD_MARK || what > XL_ADD) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_tran(55); rc < 0) return rc;
  for (AID a : {dst, src1, src2})
    if (const EID t = rel_valid_att(0, a, 67); rpu_is_status(t)) return code_of(t);
  const EID s1 = rel_valid_masksel(sel1, 1);
  if (rpu_is_status(s1)) return code_of(s1);
  const EID s2 = rel_valid_masksel(sel2, 1);
  if (rpu_is_status(s2)) return code_of(s2);
  const DID dom1 = att_dom(src1), dom2 = att_dom(src2);
  for (DID d : {dom1, dom2}) {
    if (d == 0) return RPU_E_NO_DOM;
    if (const EID t = rel_valid_obj(DOM_REL, d, 67); rpu_is_status(t)) return code_of(t);
  }
  // Tested before access is requested, so an incompatible pair returns without locking a domain.
  if (const int c = rel_doms_compatible(dom1, dom2); c < 0) return c;
  for (DID d : {dom1, dom2})
    if (permanent(val_or0(rel_info_i(0, d, WHAT_DOM_REL_OTYPES))))
      if (const int rc = rel_access(d, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
  const int rc = rel_xlate_i(att_col(dst), att_col(src1), att_col(src2), s1, s2, dom1, dom2, what);
  // The translated values are entities of the target domain, so dst must be recorded under it:
  // dom2 for 0, dom1 for 1.
  if (rc >= 0 && what != XL_ADD) {
    const EID otype = val_or0(rel_info_i(0, dst, WHAT_ATT_REL_OTYPES));
    rel_att_ass1(ATT_REL_DOMS, dst, rc == 0 ? dom2 : dom1, permanent(otype) ? 0 : 1);
  }
  return rc;
}

int rel_att_map(AID datt, AID tatt, AID eatt, SID sel, ARG what) {
  if (const int rc = attached_check(); rc < 0) return rc;
  if (const int rc = rel_valid_tran(55); rc < 0) return rc;
  if (what < MAP_FIRST || what > MAP_LAST) return E_MAP_CODE;
  // Mapping an attribute onto itself is allowed only for MAP_VALUES over all tuples, since the
  // domain recorded at the end applies to the whole attribute.
  if (datt == tatt && (what != MAP_VALUES || sel != 0)) return RPU_E_NOT_ALLOWED;
  // A missing attribute answers the map's own code; other refusals pass on.
  const auto check = [](AID a, ARG optype, int missing) {
    const EID t = rel_valid_att(0, a, optype);
    if (!rpu_is_status(t)) return 0;
    const int rc = code_of(t);
    return rc == RPU_E_NO_ATT || rc == RPU_E_BAD_ID ? missing : rc;
  };
  if (const int rc = check(datt, 66, RPU_E_NO_DST_ATT); rc < 0) return rc;
  if (const int rc = check(tatt, 66, RPU_E_NO_SRC_ATT); rc < 0) return rc;
  if (const int rc = check(eatt, 67, RPU_E_NO_SRC_ATT); rc < 0) return rc;
  const EID scol = rel_valid_masksel(sel, 1);
  if (rpu_is_status(scol)) return code_of(scol);
  // The limited refinement reads its limit from a selection destination;
  // the column layer ends the process on any other, and an attribute's
  // column never is one.
  if (what == MAP_LIMREFINE && rcol_info(att_col(datt), 50) != RPU_ETYPE_SEL) return RPU_E_NOT_ALLOWED;
  // Only relations of permanent attributes are locked. Attributes sharing a relation request it
  // repeatedly, which is harmless: a shared hold the connection already has is not counted again.
  for (AID a : {datt, eatt, tatt}) {
    if (!permanent(val_or0(rel_info_i(0, a, WHAT_ATT_REL_OTYPES)))) continue;
    const RID rel = val_or0(rel_info_i(0, a, WHAT_ATT_REL_RELS));
    if (const int rc = rel_access(rel, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  }
  if (rel_abort(0, REL_TO_CHECK)) return E_DEADLINE;
  if (rel_abort(0, REL_TO_ENTER)) return E_DEADLINE;
  const int rc = rcol_map_tok(att_col(datt), att_col(tatt), att_col(eatt), scol, what);
  rel_abort(0, REL_TO_LEAVE);
  // After an in-place map the column holds values from eatt, so its domain record must follow.
  // With a separate destination the record is left unchanged.
  if (rc >= 0 && datt == tatt) {
    const EID otype = val_or0(rel_info_i(0, datt, WHAT_ATT_REL_OTYPES));
    rel_att_ass1(ATT_REL_DOMS, datt, att_dom(eatt), permanent(otype) ? 0 : 1);
  }
  return rc;
}

