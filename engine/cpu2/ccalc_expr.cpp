// col_expr: one scalar operation over up to three operands, checked against
// the type tables, locked, counted and handed to the evaluator; the result
// column stored from what it computed.
#include <optional>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/ccalc.h"

namespace {

unsigned long ccalc_expr_ul(uint64_t v) { return static_cast<unsigned long>(v); }

// The table index is dtyp - 161, so a nonzero dtyp must already be known to lie in 161..DT_UTF8C;
// type 163, for example, reads entry 2. Zero means the operand has no domain and passes only if
// the mask carries DMASK_NODOM.
bool in_mask(uint32_t mask, uint32_t dtyp) { return dtyp == 0 ? (mask & DMASK_NODOM) != 0 : (mask & dom_type2mask[dtyp - 161]) != 0; }
// Result class of an operand or result type; no domain counts as numbers.
uint32_t class_of(uint32_t dtyp) { return dtyp == 0 ? 1 : dom_equiv[dtyp - 161]; }
bool is_utf8(uint32_t dtyp) { return dtyp == 175 || dtyp == 176; }
bool is_string(uint32_t dtyp) { return dtyp >= 169 && dtyp <= DT_UTF8C; }

// A column operand: an object, a column by the source rule, EMPTY or META
// typed, not a group column. Its type, or a status.
int operand_column(uint32_t db, CID col) {
  // The attribute word comes back as 64 bits with a negative value reserved for a status, so the
  // sign has to be tested before the unsigned cast.
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return static_cast<int>(a);
  const int t = col_valid_src(static_cast<uint64_t>(a));
  if (t < 0) return t;
  const uint32_t u = static_cast<uint32_t>(t);
  // The range lets the two group types through on purpose, so that the next line can answer them
  // with COL_UNSUPPORTED instead of COL_BADSRCTYPE.
  if (u != CT_EMPTY && (u < CT_META || u > CT_META_I)) return COL_BADSRCTYPE;
  if (t == CT_META_G || t == CT_META_I) return COL_UNSUPPORTED;
  return t;
}

// Splits a column into the pair that is locked and evaluated. Column 40 built on base 30 gives
// delta 40 and base 30; column 40 without a base gives delta 0 and base 40, so base is set either
// way.
void fill_column(uint32_t db, SRCINFO* si, uint32_t ctyp) {
  si->ctyp = ctyp;
  const uint64_t a = col_get_attrval(db, si->col);
  if (a & ATTR_HASBASE) {
    si->delta = si->col;
    si->base = col_get_basecol(db, si->col);
  } else {
    si->delta = 0;
    si->base = si->col;
  }
}

// Operation 601: the TEXT column src1 with its domain and dictionary, and
// the names domain of src2. *dict the dictionary (0: none).
int text_operands(uint32_t db, SRCINFO* s1, SRCINFO* s2, CID* dict) {
  const int ct = operand_column(db, s1->col);
  if (ct < 0) return ct;
  const int64_t a = col_valid_obj(db, s1->dom);
  if (a < 0) return static_cast<int>(a);
  const int dt = col_valid_domobj(static_cast<uint64_t>(a));
  if (dt < 0) return dt;
  if (a & ATTR_NOINDEX) return COL_DICTNOINDEX;
  // The range test guards the error table: a type outside 161..DT_UTF8C has no entry there and is
  // reported as COL_NOTDOM.
  if (dt != DT_TEXT) return dt >= 161 && dt <= static_cast<int>(DT_UTF8C) ? dom_vtype_errs[dt - 161] : COL_NOTDOM;
  // The ranking looks the query's words up in the dictionary: an encrypted
  // one needs the session's key like any domain read.
  *dict = 0;
  if (a & ATTR_HASBASE) {
    *dict = col_get_basecol(db, s1->dom);
    const int dd = col_valid_dom(db, *dict, 1);
    if (dd < 0) return dd;
    // The returned word can carry the DT_NOINDEX flag on top of the type, so the flag is masked
    // off before the string test. A dictionary that fails on both counts therefore reports
    // COL_NOTSTRDICT.
    if (!is_string(static_cast<uint32_t>(dd) & ~DT_NOINDEX)) return COL_NOTSTRDICT;
    if (dd & DT_NOINDEX) return COL_DICTNOINDEX;
  }
  fill_column(db, s1, static_cast<uint32_t>(ct));
  s1->dtyp = DT_TEXT;
  if (s2->col != 0) return COL_UNSUPPORTED;
  // With ctyp 0 the second operand looks like a literal to the later loops in col_expr. That is
  // why they name operation 601 and k == 1 explicitly wherever its domain still has to be
  // compared, locked or passed on.
  s2->ctyp = 0;
  s2->dtyp = 0;
  if (s2->dom != 0) {
    const int nt = col_valid_dom(db, s2->dom, 1);
    if (nt < 0) return nt;
    if (nt & DT_NOINDEX) return COL_DICTNOINDEX;
    if (!is_string(static_cast<uint32_t>(nt))) return dom_vtype_errs[nt - 161];
    s2->dtyp = static_cast<uint32_t>(nt);
  }
  return 0;
}

// The type checks of the result against the operands (operand types are
// domain types, 0 for none; ddtyp 0 when there is no result domain).
int result_fits(uint32_t op, const SRCINFO* si, uint32_t ddtyp, bool colmode) {
  const uint32_t t1 = si[0].dtyp, t2 = si[1].dtyp, t3 = si[2].dtyp;
  switch (op) {
    // The result keeps the type of the first operand, so a result domain must match it exactly;
    // without a result domain there is nothing to compare.
    case 567: case 576: case 577: case 598: case 599:
      if (ddtyp != 0 && ddtyp != t1) return COL_TYPEMISFIT;
      break;
    case 578: case 579: case 580: case 581: {
      // The table is indexed by the classes of both operands and yields the class of the result,
      // with 6 marking a pair that cannot be combined. A missing domain takes part as class 1.
      const uint32_t(*tbl)[6] = op == 578 ? add_check : op == 579 ? sub_check : op == 580 ? mul_check : div_check;
      const uint32_t r = tbl[class_of(t1)][class_of(t2)];
      if (r == 6) return COL_TYPEMISFIT;
      // Tested in column mode only: with literals ddtyp is always 0, which would count as class 1
      // and refuse results of other classes.
      if (colmode && class_of(ddtyp) != r) return COL_TYPEMISFIT;
      break;
    }
    case 593:
      if (t2 != t1) return COL_TYPEMISFIT;
      break;
    // Only the third operand is checked here; the fall through then ties the second operand and
    // the result domain to the first, so all the types have to agree.
    case 600:
      if (t3 != t2) return COL_TYPEMISFIT;
      [[fallthrough]];
    case 594: case 595: case 596: case 597:
      if (t2 != t1 || (ddtyp != 0 && ddtyp != t1)) return COL_TYPEMISFIT;
      break;
    default:
      break;
  }
  if ((op == 566 || op == 594) && is_utf8(t1)) return COL_LITTYPE;
  return 0;
}

// Digits of a numeric result.
int digits_fit(uint32_t op, const CEX* cex) {
  // A param1 of 0 means no digit count was given. Most operations accept that, the ones listed
  // below insist on a count, and param2 is capped at 52 in both cases.
  if (cex->param1 == 0) {
    if (cex->param2 > 52) return COL_MANYDIGITS;
    if ((op >= 555 && op <= 563) || op == 574 || op == 575) return COL_NEEDDIGITS;
    return 0;
  }
  if (cex->param1 > 52) return COL_MANYDIGITS;
  // param2 may equal param1 but not exceed it: 10 and 2 pass, 10 and 12 give COL_FEWDIGITS.
  if (cex->param1 < cex->param2) return COL_FEWDIGITS;
  // The range code in param3 matters only when param1 is given and param2 is 0; with 10 and 2 it
  // is not looked at.
  if (cex->param2 == 0 && (cex->param3 < COL_RANGE_NONE || cex->param3 > COL_RANGE_INT32)) return COL_RANGECODE;
  return 0;
}

}  // namespace

int calc_dom_type(uint32_t db, CID dom, uint32_t mask) {
  const int64_t a = col_valid_obj(db, dom);
  if (a < 0) return static_cast<int>(a);
  if (attr_otype(static_cast<uint64_t>(a)) != OBJ_DOMAIN) return COL_NOTDOM;
  const uint32_t t = attr_ctype(static_cast<uint64_t>(a));
  // The steps below index tables with t - 161 and rely on this check.
  if (t < 161 || t > DT_UTF8C) return COL_NOTDOM;
  // A LOB or TEXT domain goes only where the mask takes it (length,
  // substring, concatenation).
  if ((t == DT_LOB || t == DT_TEXT) && !in_mask(mask, t)) return COL_LOBTEXT;
  if (a & ATTR_LOADFORM) return COL_SRCLOADFORM;
  if ((a & ATTR_CRYPT) && dom_getkey(db, dom) == 0) return COL_NOKEY;
  if (a & ATTR_NOINDEX) return COL_DICTNOINDEX;
  if (!in_mask(mask, t)) return dom_vtype_errs[t - 161];
  return static_cast<int>(t);
}

// Releases one kind of object, domains or the rest, and compacts the set in place. For column,
// domain, column with domains false, both columns are released, the domain moves to slot 0 and n
// becomes 1, so a later col_unlockobjs on the set does not meet the released entries again.
void calc_release(uint32_t db, ColLockSet& set, bool domains) {
  UINT m = 0;
  for (UINT i = 0; i < set.n; i++) {
    const bool dom = attr_otype(col_get_attrval(db, set.objs[i].id)) == OBJ_DOMAIN;
    if (dom == domains)
      col_lockcol_i(db, set.objs[i].id, LK_RELEASE);
    else
      set.objs[m++] = set.objs[i];
  }
  set.n = m;
}

// An EMPTY type alone does not settle it: an EMPTY column may sit on a base that still holds
// tuples, so the base must be EMPTY as well.
bool calc_no_tuples(uint32_t db, CID col) {
  const uint64_t a = col_get_attrval(db, col);
  if (attr_ctype(a) != CT_EMPTY) return false;
  return !(a & ATTR_HASBASE) || attr_ctype(col_get_attrval(db, col_get_basecol(db, col))) == CT_EMPTY;
}

int calc_empty_dst(uint32_t db, CID dst) {
  const int rc = col_lockcol_i(db, dst, LK_WRITE);
  if (rc < 0) return rc;
  {
    // The inner block ends the change before the write lock is released.
    ColChange ch(attr_scope(col_get_attrval(db, dst)));
    col_empty_i(db, dst, CT_EMPTY);
  }
  col_lockcol_i(db, dst, LK_RELEASE);
  return 0;
}

// Entry ndx of the operation's row is the operand's mask, 1 to 3, since entry 0 belongs to the
// result. On entry ctyp is only a flag for column or literal; for a column fill_column replaces it
// with the real type. The caller must have checked the range of exprop, which is used as an index
// here.
int col_expr_validarg(uint32_t dbcnum, SRCINFO* sip, uint32_t exprop, uint32_t ndx) {
  const uint32_t m = edomtbl[exprop - 513][ndx];
  if (sip->ctyp != 0) {
    uint32_t dt = 0;
    if (sip->dom != 0) {
      const int t = calc_dom_type(dbcnum, sip->dom, m);
      if (t < 0) return t;
      dt = static_cast<uint32_t>(t);
    } else if (!(m & DMASK_NODOM)) {
      return COL_DOMREQUIRED;
    }
    const int ct = operand_column(dbcnum, sip->col);
    if (ct < 0) return ct;
    fill_column(dbcnum, sip, static_cast<uint32_t>(ct));
    sip->dtyp = dt;
    return 0;
  }
  const uint32_t lt = sip->dtyp;
  // This also catches the 0 that col_expr stores for a type code too large for 32 bits.
  if (lt < 161 || lt > DT_UTF8C) return COL_LITTYPE;
  if (!in_mask(m, lt)) return dom_vtype_errs[lt - 161];
  if (sip->val == nullptr || sip->val->val == nullptr) return COL_NULLARG;
  if (sip->val->len > COL_MAX_FLEN) return COL_VALTOOLONG;
  sip->ctyp = 0;
  sip->delta = sip->base = 0;
  return 0;
}

// Last step of column mode, run after the evaluator succeeded and the operand locks are gone. It
// takes the lock on dst itself, and with no bit set in either selection the column simply becomes
// EMPTY.
int col_expr_gencol(uint32_t dbcnum, const EIV* eiv) {
  const uint32_t db = dbcnum;
  const BITS vals = set_ones(eiv->selRSV), nulls = set_ones(eiv->selNSV);
  CALC_TRACE(3, "col_expr_gencol(%lu %u %u %u %u %u): enter\n", ccalc_expr_ul(eiv->dst), eiv->exprop, eiv->ddtyp, eiv->dscope,
             static_cast<unsigned>(vals != 0 || nulls != 0), eiv->nullf);
  int rc = col_lockcol_i(db, eiv->dst, LK_WRITE);
  if (rc == 0) {
    {
      ColChange ch(eiv->dscope);
      if (vals == 0 && nulls == 0) {
        col_empty_i(db, eiv->dst, CT_EMPTY);
      } else {
        col_empty_i(db, eiv->dst, CT_META_F);
        // Declared after the change, so it is destroyed first, while the change is still open.
        ColOpen d(db, eiv->dst, 0x15);
        rc = col_expr_assign(&d.cs, eiv->selRSV, eiv->selNSV, eiv->E_s, eiv->genRUS, eiv->nullf);
        // A failed assignment turns the column back to EMPTY, so that no partly filled result
        // stays behind.
        if (rc != 0) col_reshape(db, &d.cs, CT_EMPTY);
      }
    }
    col_lockcol_i(db, eiv->dst, LK_RELEASE);
  }
  CALC_TRACE(4, "col_expr_gencol(): return %d\n", rc);
  return rc;
}

int col_expr(CID dst, CID ddom, CEX* src, VAL* sel, ARG exprop) {
  CALC_TRACE(3, "col_expr(%lu %lu %p %p %u): enter\n", ccalc_expr_ul(dst), ccalc_expr_ul(ddom), static_cast<void*>(src),
             static_cast<void*>(sel), exprop);
  ColFrame fr("col_expr", false);
  const auto ret = [](int rc) {
    CALC_TRACE(4, "col_expr(): return %d\n", rc);
    return rc;
  };
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  // Must precede any use of edomtbl or the statistics array, both indexed by exprop -
  // COL_EXPR_FIRST.
  if (exprop < COL_EXPR_FIRST || exprop > COL_EXPR_LAST) return ret(COL_EXPRCODE);
  if (src == nullptr || sel == nullptr) return ret(COL_NULLARG);

  // The operands the operation reads and the mode.
  const uint32_t nops = exprop <= 525 ? 0 : exprop <= 577 ? 1 : exprop <= 598 ? 2 : 3;
  CEXV* ops[3] = {&src->src1, &src->src2, &src->src3};
  // Zeroed because operands beyond nops are never filled, yet all three entries are copied to the
  // evaluator later.
  SRCINFO si[3]{};
  bool colmode = false;
  // When col is 0 the operand is a literal and its dom field holds a type code instead of an
  // object id. A single column operand is enough for column mode, and the others may stay
  // literals; an operation with no operands always runs in value mode.
  for (uint32_t k = 0; k < nops; k++) {
    si[k].col = ops[k]->col;
    si[k].dom = ops[k]->dom;
    si[k].ctyp = ops[k]->col != 0;
    // A literal's type code; one beyond 32 bits is no type (-303).
    si[k].dtyp = ops[k]->col != 0 || ops[k]->dom > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(ops[k]->dom);
    // 601 reads only the column and domain of src2.
    si[k].val = exprop == 601 && k == 1 ? nullptr : &ops[k]->val;
    if (ops[k]->col != 0) colmode = true;
  }
  // sel has two meanings. In column mode val must be null and len carries the id of the selection
  // column; in value mode it describes the caller's result buffer, so pointer and length are both
  // required.
  if (colmode) {
    if (sel->val != nullptr) return ret(COL_SELBUF);
  } else {
    if (sel->val == nullptr) return ret(COL_NULLARG);
    if (sel->len == 0) return ret(COL_ZEROBUF);
    if (sel->len > COL_MAX_FLEN) return ret(COL_VALTOOLONG);
  }
  if (exprop == 601 && (ops[0]->col == 0 || ops[2]->col != 0)) return ret(COL_UNSUPPORTED);
  if (exprop == 594) {
    if (ops[1]->col != 0) return ret(COL_UNSUPPORTED);
    if (ops[1]->val.len != 256) return ret(COL_XLATELEN);
  }

  // The result domain.
  const uint32_t* row = edomtbl[exprop - COL_EXPR_FIRST];
  uint32_t ddtyp = 0;
  // In value mode ddom is neither checked nor used, and ddtyp stays 0.
  if (colmode) {
    if (ddom != 0) {
      const int t = calc_dom_type(db, ddom, row[0]);
      // The status is exchanged so that a bad result domain can be told from a bad operand domain,
      // which keeps COL_NOTDOM.
      if (t < 0) return ret(t == COL_NOTDOM ? COL_NOTDOMAIN : t);
      ddtyp = static_cast<uint32_t>(t);
    } else if (!(row[0] & DMASK_NODOM)) {
      return ret(COL_DOMREQUIRED);
    }
  }

  // The operands.
  CID dict = 0;
  int rc = 0;
  if (exprop == 601) {
    rc = text_operands(db, &si[0], &si[1], &dict);
    if (rc == 0) rc = col_expr_validarg(db, &si[2], exprop, 3);
  } else {
    for (uint32_t k = 0; k < nops && rc == 0; k++) rc = col_expr_validarg(db, &si[k], exprop, k + 1);
  }
  if (rc < 0) return ret(rc);
  rc = result_fits(exprop, si, ddtyp, colmode);
  if (rc < 0) return ret(rc);

  // Column mode: the destination, the selection, digits, EMPTY operands.
  const CID selcol = colmode ? sel->len : 0;
  uint32_t dtyp = 0, dscope = 0, seltyp = CT_LOGICAL;
  bool empty = false;
  if (colmode) {
    for (uint32_t k = 0; k < nops; k++)
      if (si[k].ctyp != 0 && si[k].col == dst) return ret(COL_SAMEOBJ);
    if (selcol != 0) {
      if (selcol == dst) return ret(COL_SELISARG);
      for (uint32_t k = 0; k < nops; k++)
        if (si[k].ctyp != 0 && si[k].col == selcol) return ret(COL_SELISARG);
    }
    // The result domain is locked for writing and the operand domains for reading further down, so
    // one object cannot serve as both. The second operand of 601 counts although it has no column.
    if (ddom != 0)
      for (uint32_t k = 0; k < nops; k++)
        if ((si[k].ctyp != 0 || (exprop == 601 && k == 1)) && si[k].dom == ddom) return ret(COL_SAMEOBJ);
    const int64_t a = col_valid_obj(db, dst);
    if (a < 0) return ret(static_cast<int>(a));
    const int dt = col_valid_dst(db, dst, static_cast<uint64_t>(a), 3);
    if (dt < 0) return ret(dt);
    dtyp = static_cast<uint32_t>(dt);
    dscope = attr_scope(static_cast<uint64_t>(a));
    if (selcol != 0) {
      const int st = col_valid_sel(db, selcol);
      if (st < 0) return ret(st);
      seltyp = static_cast<uint32_t>(st);
    }
    // Digits concern numeric results only, and a result without a domain is class 1 too.
    if (class_of(ddtyp) == 1) {
      rc = digits_fit(exprop, src);
      if (rc < 0) return ret(rc);
    }
    empty = seltyp == CT_EMPTY;
    for (uint32_t k = 0; k < nops; k++)
      if (si[k].ctyp != 0 && calc_no_tuples(db, si[k].col)) empty = true;
  }

  // Counted, also when an EMPTY operand makes the result EMPTY.
  fr.count(32);
  fr.env()->stats.exprops[exprop - COL_EXPR_FIRST]++;
  // This path leaves before the lock set is built: only dst is locked and changed, and the result
  // domain stays as it was.
  if (empty) return ret(calc_empty_dst(db, dst));

  // Locks: the result domain written, everything read once.
  ColLockSet locks;
  // dst is not part of the set, because col_expr_gencol locks it on its own at the end.
  if (colmode) locks.add(ddom, LK_WRITE);
  for (uint32_t k = 0; k < nops; k++) {
    if (si[k].ctyp == 0) continue;
    locks.add(si[k].delta, LK_READ);
    locks.add(si[k].base, LK_READ);
  }
  locks.add(selcol, LK_READ);
  locks.add(dict, LK_READ);
  for (uint32_t k = 0; k < nops; k++)
    if (si[k].ctyp != 0 || (exprop == 601 && k == 1)) locks.add(si[k].dom, LK_READ);
  rc = col_lockobjs_current(db, locks);
  if (rc < 0) return ret(rc);

  // These locals last until the return, so what col_expr_gencol reads through e is still there
  // after the locks have been released.
  ColTemp E(db), V(db), R(db), N(db), U(db);
  EIV e{};
  e.E_s = E, e.vals = V, e.selRSV = R, e.selNSV = N, e.genRUS = U;
  e.dtyp = dtyp;
  e.s1typ = si[0].ctyp, e.s2typ = si[1].ctyp, e.s3typ = si[2].ctyp;
  e.seltyp = seltyp;
  // The checks above work with 0 for no result domain, while the evaluator is given DT_NATURAL in
  // that case.
  e.ddtyp = ddtyp != 0 ? ddtyp : DT_NATURAL;
  e.d1typ = si[0].dtyp, e.d2typ = si[1].dtyp, e.d3typ = si[2].dtyp;
  e.dscope = dscope;
  e.s1delta = si[0].delta, e.s1base = si[0].base;
  e.s2delta = si[1].delta, e.s2base = si[1].base;
  e.s3delta = si[2].delta, e.s3base = si[2].base;
  e.dbcnum = db;
  e.exprop = exprop;
  e.param1 = src->param1, e.param2 = src->param2, e.param3 = src->param3;
  e.dst = colmode ? dst : 0;
  e.src1 = si[0].ctyp ? si[0].col : 0;
  e.src2 = si[1].ctyp ? si[1].col : 0;
  e.src3 = si[2].ctyp ? si[2].col : 0;
  e.sel = selcol;
  e.ddom = colmode ? ddom : 0;
  // For a literal the dom field is a type code, so it is replaced by 0 here; passed on, it would
  // be taken for an object id.
  e.dom1 = si[0].ctyp ? si[0].dom : 0;
  e.dom2 = si[1].ctyp || exprop == 601 ? si[1].dom : 0;
  e.dom3 = si[2].ctyp ? si[2].dom : 0;
  if (!colmode) e.dstbuf = *sel;
  VAL* bufs[3] = {&e.src1buf, &e.src2buf, &e.src3buf};
  for (uint32_t k = 0; k < nops; k++)
    if (si[k].ctyp == 0 && si[k].val != nullptr) *bufs[k] = *si[k].val;

  // The evaluator adds values to the result domain and makes temporaries
  // (ids and words in the permanent column root): a checkpoint sees all of
  // it or none.
  std::optional<ColChange> change(std::in_place, 1);
  col_work_step("col_expr");
  rc = col_expr_i(&e);
  if (!colmode) {
    // The change is closed before the locks go, whether or not the evaluator succeeded.
    change.reset();
    col_unlockobjs(db, locks);
    return ret(rc);
  }
  // The evaluator is done with the columns, so they are released early, while the domains stay
  // locked for the index step on the result domain.
  calc_release(db, locks, false);
  if (rc == 0 && ddom != 0) {
    ColOpen d(db, ddom, ddtyp == DT_NATURAL || ddtyp == DT_INTEGER ? 0x01 : 0x7D);
    rc = col_gen_indexdom(db, &d.cs, set_ones(R), ddtyp);
  }
  change.reset();
  col_unlockobjs(db, locks);
  // Runs only after the first change is closed and the whole set is unlocked, since it opens a
  // change of its own in the scope of dst. If an earlier step failed, dst is left untouched.
  if (rc == 0) rc = col_expr_gencol(db, &e);
  return ret(rc);
}
