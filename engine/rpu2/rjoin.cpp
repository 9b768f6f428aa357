// Relation joins: the checks of a pair list and its access, and the planner
// over the column joins. The pairs are ordered, the selections narrowed,
// equality pairs of one domain fused into one composite key, one side
// translated into the other's domain, a unique side looked up instead of
// joined; the remaining pairs filter the rows, and outer and single joins
// are finished on top of an inner one.
#include <algorithm>
#include <vector>

#include "engine/rpu2/rjoin.h"
#include "engine/rpu2/rpuint.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG PAIRS_JOIN = 272;
constexpr ARG J_INNER = 513, J_LEFT = 514, J_RIGHT = 515, J_FULL = 516, J_SINGLE = 517, J_CROSS = 518;
constexpr ARG H_ANY = 545, H_LEFT_ROWS = 546, H_RIGHT_ROWS = 547, H_COMPLETE = 548, H_FKEY = 549;
constexpr int R_COMPLETE = 529, R_LEFT_ROWS = 530, R_RIGHT_ROWS = 531, R_RKEY_DIRECT = 532, R_LKEY_DIRECT = 533;
constexpr ARG OP_EQ = 1281, OP_NE = 1282, OP_LE = 1283, OP_LT = 1284, OP_GT = 1285, OP_GE = 1286;
constexpr ARG SEL_IN = 65, SEL_NOT_IN = 66;
constexpr ARG SETOP_INTERSECT = 81, SETOP_UNION = 82, SETOP_DIFF = 83;
constexpr ARG EXIST_ANY = 49, EXIST_VALUE = 50;
constexpr ARG INFO_TYPE = 34, INFO_DISTINCT = 37, INFO_COUNT = 39;
constexpr ARG CT_FULL = 19, ETYPE_ENTITY = 19, ETYPE_FUNC = 20;
constexpr ARG MAP_VALUES = 98, MAP_REFINE = 100, LINEAR_BLOCKS = 132, AGGR_FIRST = 775, ALLOC_GAPS = 322;
constexpr ARG XL_ADD_MARK = 769, XL_NOADD = 770, XL_ADD = 771;
constexpr int E_DEADLINE = -803, E_WIDE_KEY = -604;
constexpr int E_NO_DEST = -10533, E_MV_ATT = -10631;
constexpr EID NONE_YET = ~EID{0};

using rjoin::att_col, rjoin::att_dom, rjoin::att_rel, rjoin::code_of, rjoin::dom_col, rjoin::permanent, rjoin::val_or0;

EID count(CID c) { return c == 0 ? 0 : val_or0(rcol_info(c, INFO_COUNT)); }

// The temporaries of one call, freed on the way out.
class TempCols {
 public:
  TempCols() = default;
  ~TempCols() {
    for (CID c : cols_) rcol_free_temp(c);
  }
  TempCols(const TempCols&) = delete;
  TempCols& operator=(const TempCols&) = delete;
  CID make(ARG etype = RPU_ETYPE_SEL) {
    cols_.push_back(rcol_get_temp(etype));
    return cols_.back();
  }

 private:
  std::vector<CID> cols_;
};

// One column operation inside the time-out bracket: -803 when the deadline
// has passed before it, else its own answer.
template <class F>
int timed(F op) {
  if (rel_abort(0, REL_TO_ENTER)) return E_DEADLINE;
  const int rc = op();
  rel_abort(0, REL_TO_LEAVE);
  return rc;
}

// The tuples of col with a value, within sel when given.
void valued(CID dst, CID col, CID sel) {
  rcol_exist(dst, col, EXIST_VALUE);
  if (sel != 0) rcol_intersect(dst, sel);
}

struct JInfo {
  CID lcol, rcol;
  DID ldom, rdom;
  float uniq_met;
  ARG op;
  bool same_dom() const { return ldom == rdom; }
  bool differ() const { return ldom != 0 && rdom != 0 && ldom != rdom; }
};

// How unique one side's column is: 1 for a column without repeats, the
// share of distinct entities otherwise; a column that is not a full one
// counts as nearly never unique.
float side_metric(CID col) {
  if (col == 0 || rcol_info(col, INFO_TYPE) != CT_FULL) return 1e-7f;
  const EID tuples = count(col), distinct = val_or0(rcol_info(col, INFO_DISTINCT));
  if (tuples == 0 || tuples == distinct) return 1.0f;
  return static_cast<float>(distinct) / static_cast<float>(tuples);
}

// Same-domain pairs before translated ones, equality before the other
// comparisons, and equality pairs of one domain by falling uniqueness.
bool plans_before(const JInfo& a, const JInfo& b) {
  if (a.same_dom() != b.same_dom()) return a.same_dom();
  const bool ea = a.op == OP_EQ, eb = b.op == OP_EQ;
  if (ea != eb) return ea;
  return ea && a.same_dom() && a.uniq_met > b.uniq_met;
}

struct Plan {
  std::vector<JInfo> p;
  CID ldst, rdst, jmask;
  CID lsel, rsel;    // the selections the join runs on (0: every tuple)
  CID lsel0, rsel0;  // the caller's
  ARG type, how;
  bool fk;
  bool as_inner = false;  // an outer or single join runs as inner and is finished after
  CID dcol = 0;           // the first pair's domain column for ordered comparisons
  TempCols tmp;
};

// Left and right selection codes of the prefilter for a comparison.
void prefilter_codes(ARG op, ARG* l, ARG* r) {
  switch (op) {
    case OP_EQ: *l = SEL_IN, *r = SEL_IN; break;
    case OP_NE: *l = SEL_NOT_IN, *r = SEL_NOT_IN; break;
    case OP_LE: *l = 1310, *r = 1315; break;
    case OP_LT: *l = 1312, *r = 1313; break;
    case OP_GT: *l = 1313, *r = 1312; break;
    default: *l = 1315, *r = 1310; break;
  }
}

}  // namespace

// Narrows ssel (tuples of scol) by the values ecol holds on esel.
int rel_join_prefilter_inner_loop(CID ssel, CID scol, CID ecol, CID esel, CID domcol, EID* ptcnt, EID* pvcnt, ARG op,
                                  BOOL firstloopf, CID temp1, CID temp2, CID temp3) {
  const bool entity_cols = rcol_info(scol, INFO_TYPE) == CT_FULL && rcol_info(ecol, INFO_TYPE) == CT_FULL;
  if (entity_cols && op != SEL_NOT_IN) {
    const EID tuples = count(esel);
    if (tuples >= *ptcnt) return 0;
    *ptcnt = tuples;
    rcol_entities(temp1, ecol, esel);
    const EID vals = count(temp1);
    if (vals >= *pvcnt) return 0;
    CID set = temp1;
    if (op != SEL_IN) {
      if (domcol == 0) {
        *pvcnt = vals;
        return 0;
      }
      const int rc = timed([&] { return dom_select_cc(temp2, domcol, temp1, op); });
      if (rc < 0) return rc;
      set = temp2;
    }
    rcol_subset(temp3, ssel, 0);
    const int rc = timed([&] { return col_select(ssel, scol, temp3, set, SEL_IN); });
    if (rc < 0) return rc;
    *pvcnt = vals;
  } else if (firstloopf) {
    rcol_exist(temp1, scol, EXIST_VALUE);
    rcol_intersect(ssel, temp1);
  }
  return 0;
}

namespace {

// Narrows both selections by the same-domain pairs, at most five rounds,
// while they keep shrinking.
int prefilter(Plan& j) {
  const CID ls = j.tmp.make(), rs = j.tmp.make();
  if (j.lsel != 0) rcol_subset(ls, j.lsel, 0);
  else rcol_exist(ls, j.p[0].lcol, EXIST_VALUE);
  if (j.rsel != 0) rcol_subset(rs, j.rsel, 0);
  else rcol_exist(rs, j.p[0].rcol, EXIST_VALUE);
  j.lsel = ls;
  j.rsel = rs;
  const CID t1 = j.tmp.make(), t2 = j.tmp.make(), t3 = j.tmp.make();
  struct Counts {
    EID lt = NONE_YET, lv = NONE_YET, rt = NONE_YET, rv = NONE_YET;
  };
  std::vector<Counts> cnt(j.p.size());
  for (int round = 0; round < 5; round++) {
    const EID lbefore = count(ls), rbefore = count(rs);
    if (lbefore == 0 || rbefore == 0) break;
    if (round > 0 && rel_abort(0, REL_TO_CHECK)) return E_DEADLINE;
    for (size_t i = 0; i < j.p.size(); i++) {
      const JInfo& q = j.p[i];
      if (!q.same_dom()) continue;
      ARG lc = 0, rc = 0;
      prefilter_codes(q.op, &lc, &rc);
      const CID domcol = q.op == OP_EQ || q.op == OP_NE ? 0 : dom_col(q.ldom);
      int st = rel_join_prefilter_inner_loop(ls, q.lcol, q.rcol, rs, domcol, &cnt[i].lt, &cnt[i].lv, lc, round == 0,
                                             t1, t2, t3);
      if (st >= 0)
        st = rel_join_prefilter_inner_loop(rs, q.rcol, q.lcol, ls, domcol, &cnt[i].rt, &cnt[i].rv, rc, round == 0, t1,
                                           t2, t3);
      if (st < 0) return st;
    }
    if (rel_abort(0, REL_TO_CHECK)) return E_DEADLINE;
    if (count(ls) >= lbefore && count(rs) >= rbefore) break;
  }
  return 0;
}

// Few enough repeats: tuples at most factor times the distinct entities.
// More tuples than factor times all of a full column's entities answer
// without the entities on sel.
bool unique_enough(CID col, CID sel, EID factor, TempCols& tmp) {
  const CID t = tmp.make();
  valued(t, col, sel);
  const EID n = count(t);
  if (rcol_info(col, INFO_TYPE) == CT_FULL) {
    const EID all = val_or0(rcol_info(col, INFO_DISTINCT));
    if (all > 0 && n > all * factor) return false;
  }
  const CID e = tmp.make();
  rcol_entities(e, col, sel);
  return n <= count(e) * factor;
}

// Equality pairs of one domain become one pair on two composite keys.
int fuse_keys(Plan& j) {
  if (count(j.lsel) == 0 || count(j.rsel) == 0) return 0;
  UINT factor = 1;
  if (get_parm("RGF:%u", &factor) != 1) factor = 1;
  if (unique_enough(j.p[0].lcol, j.lsel, factor, j.tmp) || unique_enough(j.p[0].rcol, j.rsel, factor, j.tmp)) return 0;
  const CID lkey = j.tmp.make(ETYPE_FUNC), rkey = j.tmp.make(ETYPE_FUNC);
  ARG lshift = 0, rshift = 0;
  std::vector<size_t> fused;
  for (size_t i = 0; i < j.p.size(); i++) {
    const JInfo& q = j.p[i];
    if (q.op != OP_EQ || !q.same_dom()) continue;
    if (fused.size() >= 1 && (unique_enough(lkey, j.lsel, factor, j.tmp) || unique_enough(rkey, j.rsel, factor, j.tmp)))
      break;
    const CID vals = j.tmp.make(), re = j.tmp.make();
    rcol_entities(vals, q.lcol, j.lsel);
    rcol_entities(re, q.rcol, j.rsel);
    rcol_union(vals, re);
    const int lw = timed([&] { return col_concat(lkey, q.lcol, j.lsel, vals, lshift); });
    if (lw == E_WIDE_KEY) break;
    if (lw < 0) return lw;
    const int rw = timed([&] { return col_concat(rkey, q.rcol, j.rsel, vals, rshift); });
    if (rw == E_WIDE_KEY) break;
    if (rw < 0) return rw;
    lshift = static_cast<ARG>(lw);
    rshift = static_cast<ARG>(rw);
    fused.push_back(i);
  }
  if (fused.size() < 2) return 0;
  std::vector<JInfo> rest{JInfo{lkey, rkey, 0, 0, 1.0f, OP_EQ}};
  for (size_t i = 0; i < j.p.size(); i++)
    if (std::find(fused.begin(), fused.end(), i) == fused.end()) rest.push_back(j.p[i]);
  j.p = std::move(rest);
  return 0;
}

}  // namespace

namespace {

// Pair i of the plan translated so that both its columns are in one
// domain: an outer join's into its temporary domain, adding values; an
// equality without adding (a value the other domain lacks cannot match);
// an order comparison adding and marking the target. *dcol gets the domain
// column the pair is then compared in; the temporary goes with the plan.
int rel_join_xlate(Plan& j, size_t i, ARG type, CID* dcol) {
  JInfo& q = j.p[i];
  CID l = q.lcol, r = q.rcol;
  const CID ldc = dom_col(q.ldom), rdc = dom_col(q.rdom);
  *dcol = ldc;
  const CID out = j.tmp.make(ETYPE_ENTITY);
  int rc = 0;
  if (type == J_LEFT || type == J_RIGHT || type == J_FULL) {
    if (!permanent(val_or0(rel_info_i(0, q.rdom, WHAT_DOM_REL_OTYPES)))) {
      rc = rel_xlate_i(out, l, r, j.lsel, j.rsel, q.ldom, q.rdom, XL_ADD);
      if (rc >= 0) l = out, *dcol = rdc;
    } else {
      rc = rel_xlate_i(out, r, l, j.rsel, j.lsel, q.rdom, q.ldom, XL_ADD);
      if (rc >= 0) r = out;
    }
  } else {
    rc = rel_xlate_i(out, l, r, j.lsel, j.rsel, q.ldom, q.rdom, q.op == OP_EQ ? XL_NOADD : XL_ADD_MARK);
    if (rc == 1) {
      r = out;
    } else if (rc >= 0) {
      l = out;
      *dcol = rdc;
    }
  }
  if (rc < 0) return rc;
  q.lcol = l;
  q.rcol = r;
  // One domain now: the pair counts as a same-domain pair.
  q.ldom = q.rdom = 0;
  return 0;
}

// The empty result: no row, no mapping.
void empty_result(Plan& j) {
  for (CID d : {j.ldst, j.rdst, j.jmask})
    if (d != 0) rcol_delete(d, 0);
}

// A unique side looked up instead of joined: 0 when it was not possible
// (the general join runs), else the result code or a failure. direct_ok: a
// one-pair inner join may leave the key side's lookup itself.
int key_lookup(Plan& j, bool direct_ok) {
  const JInfo& q = j.p[0];
  const CID lt = j.tmp.make(), rt = j.tmp.make();
  valued(lt, q.lcol, j.lsel);
  valued(rt, q.rcol, j.rsel);
  const EID ln = count(lt), rn = count(rt);
  if (ln == 0 || rn == 0) {
    empty_result(j);
    return R_COMPLETE;
  }
  const CID le = j.tmp.make(), re = j.tmp.make();
  bool lkey = false, rkey = false, lknown = false, rknown = false;
  const auto test = [&](bool left) {
    if (left) {
      rcol_entities(le, q.lcol, j.lsel);
      lknown = true;
      lkey = count(le) == ln;
    } else {
      rcol_entities(re, q.rcol, j.rsel);
      rknown = true;
      rkey = count(re) == rn;
    }
  };
  const bool left_first = j.fk || ln < rn;
  test(left_first);
  if (!(left_first ? lkey : rkey) && !j.fk) test(!left_first);
  if (!lkey && !rkey) return 0;
  // The key side: the right one when it is a key and was tested first or
  // the left is not one.
  const bool right = rkey && (!lkey || !left_first);
  const CID common = j.tmp.make();
  rcol_subset(common, right ? re : le, 0);
  if (lknown && rknown) rcol_intersect(common, right ? le : re);
  const EID ncommon = count(common);
  if (ncommon == 0) return 0;
  const CID kcol = right ? q.rcol : q.lcol, ocol = right ? q.lcol : q.rcol;
  const CID ksel0 = right ? j.rsel : j.lsel, osel = right ? j.lsel : j.rsel;
  const EID kn = right ? rn : ln;
  int rc = timed([&] { return col_select(j.jmask, ocol, osel, common, SEL_IN); });
  if (rc < 0) return rc;
  CID ksel = ksel0;
  if (ncommon * 10 < kn) {
    ksel = j.tmp.make();
    rc = timed([&] { return col_select(ksel, kcol, ksel0, common, SEL_IN); });
    if (rc < 0) return rc;
  }
  const CID kdst = right ? j.rdst : j.ldst, odst = right ? j.ldst : j.rdst;
  const EID kt = ksel == ksel0 ? kn : count(ksel);
  const bool mode_ok = j.how == H_ANY || (j.how == H_LEFT_ROWS && right) || (j.how == H_RIGHT_ROWS && !right);
  if (odst != 0) rcol_delete(odst, 0);
  if (kt < count(j.jmask) && mode_ok && direct_ok) {
    if (kdst != 0) {
      rc = timed([&] { return rcol_transpose_tok(kdst, kcol, ksel); });
      if (rc < 0) return rc;
    }
    return right ? R_RKEY_DIRECT : R_LKEY_DIRECT;
  }
  if (kdst != 0) {
    const CID inv = j.tmp.make(ETYPE_FUNC);
    rc = timed([&] { return rcol_transpose_tok(inv, kcol, ksel); });
    if (rc >= 0) rc = timed([&] { return rcol_map_tok(kdst, ocol, inv, j.jmask, MAP_VALUES); });
    if (rc < 0) return rc;
  }
  return right ? R_LEFT_ROWS : R_RIGHT_ROWS;
}

void join_codes(ARG type, ARG* odd) {
  switch (type) {
    case J_INNER: *odd = 149; break;
    case J_LEFT: *odd = 151; break;
    case J_RIGHT: *odd = 153; break;
    case J_FULL: *odd = 155; break;
    case J_SINGLE: *odd = 147; break;
    case J_CROSS: *odd = 145; break;
    default: cor::error("rel_join_find_types(): invalid join type %x\n", type);
  }
}

int general_join(Plan& j) {
  const JInfo& q = j.p[0];
  ARG odd = 0;
  join_codes(j.type, &odd);
  const CID dom = j.dcol != 0 ? j.dcol : (q.ldom != 0 ? dom_col(q.ldom) : dom_col(q.rdom));
  const bool ordered = q.op != OP_EQ && q.op != OP_NE;
  const CID d = ordered ? dom : 0;
  int rc = 0;
  if (j.ldst != 0) rc = timed([&] { return rcol_join_tok(j.ldst, q.lcol, q.rcol, j.lsel, j.rsel, d, q.op, odd); });
  if (rc >= 0 && j.rdst != 0)
    rc = timed([&] { return rcol_join_tok(j.rdst, q.lcol, q.rcol, j.lsel, j.rsel, d, q.op, odd + 1); });
  if (rc < 0) return rc;
  rcol_exist(j.jmask, j.rdst != 0 ? j.rdst : j.ldst, EXIST_ANY);
  return R_COMPLETE;
}

// The values of one side of pair q at the rows: the column itself when the
// rows are that side's tuples, else through that side's mapping.
int side_values(CID* out, CID col, CID map, bool rows_are_tuples, CID jmask, TempCols& tmp) {
  if (rows_are_tuples) {
    *out = col;
    return 0;
  }
  *out = tmp.make(ETYPE_FUNC);
  return timed([&] { return rcol_map_tok(*out, map, col, jmask, MAP_VALUES); });
}

int post_filter(Plan& j, int form) {
  for (size_t i = 1; i < j.p.size(); i++) {
    CID dcol = 0;
    if (j.p[i].differ() && j.type != J_CROSS) {
      if (const int rc = rel_join_xlate(j, i, J_INNER, &dcol); rc < 0) return rc;
    }
    const JInfo& q = j.p[i];
    if (dcol == 0) dcol = q.ldom != 0 ? dom_col(q.ldom) : dom_col(q.rdom);
    CID lv = 0, rv = 0;
    int rc = side_values(&lv, q.lcol, j.ldst, form == R_LEFT_ROWS, j.jmask, j.tmp);
    if (rc >= 0) rc = side_values(&rv, q.rcol, j.rdst, form == R_RIGHT_ROWS, j.jmask, j.tmp);
    if (rc < 0) return rc;
    const CID keep = j.tmp.make(), rows = j.tmp.make();
    rcol_subset(rows, j.jmask, 0);
    rc = timed([&] { return rcol_compare_tok(keep, lv, rv, rows, dcol, q.op); });
    if (rc < 0) return rc;
    rcol_subset(j.jmask, keep, 0);
  }
  return 0;
}

// The rows a mapping of one side holds: that side's tuples in the result.
void mapped_tuples(CID dst, CID map, CID jmask) { rcol_entities(dst, map, jmask); }

// Unmatched tuples of one side become new rows, the other side's mapping 0.
int add_outer_rows(Plan& j, bool left, CID preserved0) {
  const CID own = left ? j.ldst : j.rdst, other = left ? j.rdst : j.ldst;
  const CID matched = j.tmp.make(), unmatched = j.tmp.make();
  mapped_tuples(matched, own, j.jmask);
  rcol_difference(unmatched, preserved0, matched);
  const EID n = count(unmatched);
  if (n == 0) return 0;
  const CID used = j.tmp.make(), fresh = j.tmp.make(), t = j.tmp.make();
  rcol_subset(used, j.jmask, 0);
  for (CID d : {own, other}) {
    rcol_exist(t, d, EXIST_ANY);
    rcol_union(used, t);
  }
  if (const int rc = rcol_allocate(fresh, used, n, ALLOC_GAPS); rc < 0) return rc;
  int rc = timed([&] { return col_assign(own, fresh, unmatched, 0); });
  if (rc >= 0) rc = timed([&] { return col_assign1(other, fresh, 0, 0); });
  if (rc < 0) return rc;
  rcol_union(j.jmask, fresh);
  return 0;
}

// The tuples an outer join keeps of one side: its selection, else its
// relation's mask, else every tuple of its column.
CID preserved(Plan& j, bool left, const RPAIRS* spece, CID col0) {
  const CID sel0 = left ? j.lsel0 : j.rsel0;
  if (sel0 != 0) return sel0;
  const RID rel = att_rel(left ? spece->pairs[0].fst : spece->pairs[0].snd);
  const CID mask = rel == 0 ? 0 : val_or0(rel_info_i(0, rel, WHAT_REL_REL_MASKS));
  if (mask != 0) return mask;
  const CID all = j.tmp.make();
  rcol_exist(all, col0, EXIST_ANY);
  return all;
}

// The single join's rows cut to each left tuple's first one, written into
// the caller's destinations.
int finish_single(Plan& j, CID cl, CID cr) {
  const CID grp = j.tmp.make(ETYPE_FUNC);
  int rc = timed([&] { return rcol_map_tok(grp, j.ldst, 0, j.jmask, MAP_REFINE); });
  if (rc >= 0) rc = timed([&] { return col_linearize(grp, LINEAR_BLOCKS); });
  if (rc >= 0 && cl != 0) rc = timed([&] { return col_aggr(cl, 0, j.ldst, grp, 0, AGGR_FIRST); });
  if (rc >= 0 && cr != 0) rc = timed([&] { return col_aggr(cr, 0, j.rdst, grp, 0, AGGR_FIRST); });
  if (rc < 0) return rc;
  rcol_exist(j.jmask, cl != 0 ? cl : cr, EXIST_ANY);
  return 0;
}

int run_join(Plan& j, const RPAIRS* spece) {
  const ARG type0 = j.type;
  const CID lcol0 = j.p[0].lcol, rcol0 = j.p[0].rcol;
  // A direct lookup leaves the caller the first pair's other side as the
  // foreign key: only a join of one pair from the start has one (fused
  // keys' values are this join's own).
  const bool one_pair = j.p.size() == 1;
  // 3-4: the plan's order.
  const size_t same_eq =
      static_cast<size_t>(std::count_if(j.p.begin(), j.p.end(), [](const JInfo& q) { return q.op == OP_EQ && q.same_dom(); }));
  std::stable_sort(j.p.begin(), j.p.end(), plans_before);
  // 5: prefilter; outer joins then run as inner.
  if (j.p.size() >= 2) {
    if (const int rc = prefilter(j); rc < 0) return rc;
    if (j.type == J_LEFT || j.type == J_RIGHT || j.type == J_FULL) j.as_inner = true;
  }
  // 6: key fusion.
  if (same_eq >= 2)
    if (const int rc = fuse_keys(j); rc < 0) return rc;
  // 7: destinations.
  const CID cl = j.ldst, cr = j.rdst;
  const JInfo& f = j.p[0];
  const bool outer = j.type == J_LEFT || j.type == J_RIGHT || j.type == J_FULL;
  const auto perm_dom = [](DID d) { return permanent(val_or0(rel_info_i(0, d, WHAT_DOM_REL_OTYPES))); };
  const bool one = j.p.size() == 1;
  const bool keep_dsts = one && (j.type == J_INNER || j.type == J_SINGLE || j.type == J_CROSS ||
                                 (outer && !(f.differ() && perm_dom(f.ldom) && perm_dom(f.rdom))));
  if (j.type == J_SINGLE && !one) {
    j.ldst = j.tmp.make(ETYPE_ENTITY);
    j.rdst = j.tmp.make(ETYPE_ENTITY);
    j.as_inner = true;
  } else if (!keep_dsts || j.as_inner) {
    if (j.ldst == 0) j.ldst = j.tmp.make(ETYPE_ENTITY);
    if (j.rdst == 0) j.rdst = j.tmp.make(ETYPE_ENTITY);
    if (outer) j.as_inner = true;
  }
  if (j.fk && j.ldst == 0) j.ldst = j.tmp.make(ETYPE_FUNC);
  if (j.as_inner) j.type = J_INNER;
  // 8: the first pair in one domain.
  if (j.p[0].differ() && type0 != J_CROSS) {
    if (const int rc = rel_join_xlate(j, 0, j.as_inner ? J_INNER : j.type, &j.dcol); rc < 0) return rc;
  }
  // 9: key lookup, else 10: the column join.
  int form = 0;
  const JInfo& g = j.p[0];
  const bool lookup_type = j.type == J_INNER || (j.type == J_LEFT && j.ldst != 0) ||
                           (j.type == J_RIGHT && j.rdst != 0) || (j.type == J_FULL && j.ldst != 0 && j.rdst != 0);
  if (g.op == OP_EQ && g.same_dom() && lookup_type) {
    if (j.type != J_INNER) {
      // Outer rows are added after the lookup, on both destinations.
      if (j.ldst == 0) j.ldst = j.tmp.make(ETYPE_ENTITY);
      if (j.rdst == 0) j.rdst = j.tmp.make(ETYPE_ENTITY);
    }
    const ARG kept = j.type;
    j.type = J_INNER;
    form = key_lookup(j, kept == J_INNER && !j.as_inner && one_pair);
    if (form < 0) return form;
    if (form == 0) j.type = kept;
    else if (kept != J_INNER) j.as_inner = true;
  }
  if (form == 0) form = general_join(j);
  if (form < 0) return form;
  // 11: the other pairs filter the rows.
  if (const int rc = post_filter(j, form); rc < 0) return rc;
  // 12: the result completed as the mode and the type ask.
  if (form == R_LEFT_ROWS || form == R_RIGHT_ROWS) {
    const bool accepted = !j.as_inner && ((j.how == H_ANY) || (j.how == H_LEFT_ROWS && form == R_LEFT_ROWS) ||
                                          (j.how == H_RIGHT_ROWS && form == R_RIGHT_ROWS) ||
                                          (j.fk && form == R_RIGHT_ROWS));
    if (!accepted) {
      CID& d = form == R_LEFT_ROWS ? j.ldst : j.rdst;
      if (d == 0 && j.as_inner) d = j.tmp.make(ETYPE_ENTITY);
      if (d != 0) {
        const CID rows = j.tmp.make();
        rcol_subset(rows, j.jmask, 0);
        rcol_delete(d, 0);
        const int rc = timed([&] { return rcol_assign_tok(d, j.jmask, rows, 0); });
        if (rc < 0) return rc;
      }
      form = R_COMPLETE;
    }
  }
  if (type0 == J_SINGLE && j.as_inner) {
    if (const int rc = finish_single(j, cl, cr); rc < 0) return rc;
  } else if (j.as_inner && (type0 == J_LEFT || type0 == J_RIGHT || type0 == J_FULL)) {
    if (type0 != J_RIGHT)
      if (const int rc = add_outer_rows(j, true, preserved(j, true, spece, lcol0)); rc < 0) return rc;
    if (type0 != J_LEFT)
      if (const int rc = add_outer_rows(j, false, preserved(j, false, spece, rcol0)); rc < 0) return rc;
  }
  return form;
}

EID permanent_rel(AID a) { return permanent(val_or0(rel_info_i(0, a, WHAT_ATT_REL_OTYPES))) ? att_rel(a) : 0; }

// One pair of a list: both attributes readable, a comparison code, and two
// domains that can meet.
int valid_pair(const RPAIR& p, ARG type, int* compat) {
  for (AID a : {p.fst, p.snd})
    if (const EID t = rel_valid_att(0, a, 67); rpu_is_status(t)) return code_of(t);
  if (p.what < OP_EQ || p.what > OP_GE) return RPU_E_BAD_CODE;
  const DID ld = att_dom(p.fst), rd = att_dom(p.snd);
  if (ld != 0 && rd != 0 && ld != rd && type != J_CROSS) {
    const int c = rel_doms_compatible(ld, rd);
    if (c < 0) return c;
    *compat = c;
  }
  return 0;
}

}  // namespace

int rel_join_i(CID ldst, CID rdst, CID jmask, RPAIRS* spece, CID lsel, CID rsel, ARG type, ARG ihow) {
  if (type == J_SINGLE && ihow == H_ANY) ihow = H_LEFT_ROWS;
  else if (type == J_SINGLE && ihow == H_RIGHT_ROWS) ihow = H_COMPLETE;
  Plan j{};
  j.ldst = ldst;
  j.rdst = rdst;
  j.jmask = jmask;
  j.lsel = j.lsel0 = lsel;
  j.rsel = j.rsel0 = rsel;
  j.type = type;
  j.how = ihow;
  j.fk = ihow == H_FKEY;
  for (ARG i = 0; i < spece->argc; i++) {
    const RPAIR& p = spece->pairs[i];
    JInfo q{att_col(p.fst), att_col(p.snd), j.fk ? 0 : att_dom(p.fst), j.fk ? 0 : att_dom(p.snd), 0.0f, p.what};
    if (p.what == OP_EQ) q.uniq_met = std::max(side_metric(q.lcol), side_metric(q.rcol));
    j.p.push_back(q);
  }
  return run_join(j, spece);
}

int rel_valid_spec(RPAIRS* jpairs, ARG type, CID instrels) {
  if (jpairs == nullptr) return RPU_E_BAD_ID;
  if (jpairs->argc == 0) return RPU_E_EMPTY_LIST;
  if (type == J_CROSS && (jpairs->argc > 1 || instrels != 0)) return RPU_E_NOT_ALLOWED;
  if (instrels != 0 ? jpairs->what < J_INNER || jpairs->what > J_CROSS : jpairs->what != PAIRS_JOIN) return RPU_E_BAD_CODE;
  int compat = 0;
  for (ARG i = 0; i < jpairs->argc; i++) {
    const RPAIR& p = jpairs->pairs[i];
    if (const int rc = valid_pair(p, type, &compat); rc < 0) return rc;
    if (instrels == 0) continue;
    for (AID a : {p.fst, p.snd}) {
      const EID t = val_or0(rel_info_i(0, a, WHAT_ATT_REL_OTYPES));
      if (!permanent(t)) return RPU_E_TEMP_REL_READ;
      if (t & OT_MATERIALIZED) return E_MV_ATT;
    }
  }
  if (instrels != 0) {
    for (int side = 0; side < 2; side++) {
      const auto inst = [&](const RPAIR& p) { return side == 0 ? p.linst : p.rinst; };
      const auto att = [&](const RPAIR& p) { return side == 0 ? p.fst : p.snd; };
      const UINT first = inst(jpairs->pairs[0]);
      const bool unbound = val_or0(rcol_ent1(instrels, first)) == 0;
      if (unbound) {
        for (ARG i = 0; i < jpairs->argc; i++)
          if (inst(jpairs->pairs[i]) != first) return RPU_E_NOT_OF_REL;
        rcol_ass1(instrels, first, att_rel(att(jpairs->pairs[0])));
      }
      for (ARG i = 0; i < jpairs->argc; i++) {
        const RID bound = val_or0(rcol_ent1(instrels, inst(jpairs->pairs[i])));
        if (bound == 0 || att_rel(att(jpairs->pairs[i])) != bound) return RPU_E_NOT_OF_REL;
      }
    }
  }
  return compat;
}

int rel_access_spec(RPAIRS* jpairs) {
  std::vector<EID> rels, doms;
  for (ARG i = 0; i < jpairs->argc; i++) {
    const RPAIR& p = jpairs->pairs[i];
    for (AID a : {p.fst, p.snd})
      if (const RID r = permanent_rel(a); r != 0) rels.push_back(r);
  }
  for (ARG i = 0; i < jpairs->argc; i++) {
    const RPAIR& p = jpairs->pairs[i];
    const DID ld = att_dom(p.fst), rd = att_dom(p.snd);
    if (p.what == OP_EQ && ld == rd) continue;
    for (DID d : {ld, rd})
      if (d != 0 && permanent(val_or0(rel_info_i(0, d, WHAT_DOM_REL_OTYPES)))) doms.push_back(d);
  }
  for (auto* v : {&rels, &doms}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  for (RID r : rels)
    if (const int rc = rel_access(r, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return rc;
  for (DID d : doms)
    if (const int rc = rel_access(d, REL_ACC_DOM, REL_ACC_SHARED); rc < 0) return rc;
  return 0;
}

int rel_join(AID jleft, AID jright, SID jmask, RPAIRS* jpairs, SID lsel, SID rsel, ARG type, ARG how) {
  col_timeout(0);
  if (rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  if (type < J_INNER || type > J_CROSS || how < H_ANY || how > H_COMPLETE) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_tran(54); rc < 0) return rc;
  if (jpairs == nullptr) return RPU_E_BAD_ID;
  if (jpairs->argc == 0) return RPU_E_EMPTY_LIST;
  if (type == J_CROSS && jpairs->argc > 1) return RPU_E_NOT_ALLOWED;
  if (jpairs->what != PAIRS_JOIN) return RPU_E_BAD_CODE;
  RID lrel = 0, rrel = 0;
  for (ARG i = 0; i < jpairs->argc; i++) {
    const RPAIR& p = jpairs->pairs[i];
    int compat = 0;
    if (const int rc = valid_pair(p, type, &compat); rc < 0) return rc;
    for (int side = 0; side < 2; side++) {
      const RID r = permanent_rel(side == 0 ? p.fst : p.snd);
      RID& seen = side == 0 ? lrel : rrel;
      if (r == 0) continue;
      if (seen == 0) seen = r;
      else if (seen != r) return RPU_E_NOT_OF_REL;
    }
  }
  if (jleft == 0 && jright == 0) return E_NO_DEST;
  if (jleft == jright) return RPU_E_ATT_TWICE;
  for (AID a : {jleft, jright})
    if (a != 0)
      if (const EID t = rel_valid_att(0, a, 66); rpu_is_status(t)) return code_of(t);
  const EID mcol = rel_valid_sel(jmask, 0);
  if (rpu_is_status(mcol)) return code_of(mcol);
  const EID lcol = rel_valid_masksel(lsel, 1);
  if (rpu_is_status(lcol)) return code_of(lcol);
  const EID rcol = rel_valid_masksel(rsel, 1);
  if (rpu_is_status(rcol)) return code_of(rcol);
  if (const int rc = rel_access_spec(jpairs); rc < 0) return rc;
  return rel_join_i(jleft != 0 ? att_col(jleft) : 0, jright != 0 ? att_col(jright) : 0, mcol, jpairs, lcol, rcol, type,
                    how);
}
