// Joins of two columns: the cross product, equality and inequality joins
// through inverted lists, and order joins by bands of values paired with
// cumulative unions of the inner lists. Each call stores one side's tuple
// map; the two calls of a pair number the rows alike: matched pairs by
// entity (or band), outer tuple, inner tuple, then unmatched outer tuples,
// then unmatched inner tuples, each ascending.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cbase.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"

namespace {

using Tmp = ColTemp;

constexpr int COL_NOLID = -801;
constexpr int COL_JOINBIG = -806;
constexpr ELT POLL_ROWS = 1048576;  // rows between polls of the deadline
constexpr ELT MAP_GROW = 65536;     // elements a tuple map grows by
constexpr int64_t ROWS_PER_SEC = 1048576;

// By what - 145: the map stored is the outer side's; unmatched outer,
// inner tuples are kept.
constexpr uint8_t join_outercol[12] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
constexpr uint8_t join_preserve_outer[12] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
constexpr uint8_t join_preserve_inner[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};

// One side: its valued tuples T and all its tuples A (nulls take part in
// outer joins but never match), and how an equality join reads it: colvecf
// 0 no tuple, 1 lists built, 2 the stored lists of jcol cut to T, 3 those
// lists whole.
struct Side {
  Tmp T, A;
  const CSTATS* delta;
  const CSTATS* base;
  CVID sel;
  bool empty = false;
  uint32_t colvecf = 0;
  const CSTATS* jcol = nullptr;
  Side(uint32_t db, const CSTATS* d, const CSTATS* b, CVID s) : T(db), A(db), delta(d), base(b), sel(s) {
    // An EMPTY supplying column gives the side no tuple.
    const CSTATS* supply = d != nullptr ? d : b;
    if (supply->ctype == CT_EMPTY) {
      empty = true;
      return;
    }
    Tmp dT(db), dN(db), bT(db), bN(db);
    col_split_meta(dT, dN, bT, bN, d, b, s);
    bit_boolop(T, dT, bT, BOOL_OR);
    bit_boolop(A, T, dN, BOOL_OR);
    bit_boolop(A, A, bN, BOOL_OR);
    empty = set_ones(A) == 0;
    const BITS nT = set_ones(T), nD = set_ones(dT), nB = set_ones(bT);
    if (nT == 0) return;
    if (d != nullptr && (nD != 0 || set_ones(dN) != 0)) {
      if (nB != 0) {
        colvecf = 1;  // both parts hold values
        return;
      }
      jcol = d;
    } else {
      jcol = b;
    }
    colvecf = nT == set_ones(jcol->RSV) ? 3 : 2;
    if (jcol->ctype != CT_META && jcol->ctype != CT_META_I) {
      colvecf = 1;
      jcol = nullptr;
    }
  }
};

// The tuples of T_s whose entity (in col) is in E_s.
int tuples_of(CVID dst, const CSTATS* col, CVID T_s, CVID E_s) {
  if (set_ones(E_s) == set_ones(col->ESV)) {
    set_assign(dst, T_s);
    return 0;
  }
  return col_E2T(dst, col, T_s, E_s, col_select_path(col->RSV, col->EUV, T_s, col->ESV, col->RUS, E_s));
}

// A side's inverted lists: the list of an entity at its rank in ESV, cut to
// cut (when set) on the fly; E the side's entities.
struct Lists {
  Tmp ESVt, RUSt, Et, Tt;
  VID ESV = nullptr, RUS = nullptr, E = nullptr, cut = nullptr;
  bool stored_cut = false;  // full column lists cut to the side: the rebuild rule applies
  const CSTATS* col = nullptr;
  explicit Lists(uint32_t db) : ESVt(db), RUSt(db), Et(db), Tt(db) {
    vec_remove(RUSt, 2);
    c_create(RUSt, 0);
    ESV = E = ESVt;
    RUS = RUSt;
  }
  uint32_t db() const { return static_cast<VID>(ESVt)->dbcnum; }
  // Lists built for the side's tuples.
  int build(const Side& s) {
    if (s.empty || set_ones(s.T) == 0) return 0;
    Tmp R(db());
    return col_build_inv_s(R, ESVt, RUSt, s.delta, s.base, s.sel);
  }
  // The equality join's reading of the side (colvecf as given); pre (when
  // set) the outer entities an inner side is first cut to; self: the inner
  // side of a self-join, whose lists of a full column cut to it are built
  // exactly.
  int read(const Side& s, uint32_t colvecf, CVID pre, bool self) {
    if (colvecf <= 1) return colvecf == 1 ? build(s) : 0;
    const CSTATS* j = s.jcol;
    ESV = j->ESV;
    RUS = j->RUS;
    if (colvecf == 3 || j->ctype == CT_META_I) {
      E = j->ESV;
      if (colvecf == 2) cut = s.T;
      return 0;
    }
    VID T = s.T;
    if (pre != nullptr) {
      const int rc = tuples_of(Tt, j, s.T, pre);
      if (rc != 0) return rc;
      T = Tt;
    }
    if (self) {
      const BITS n = set_ones(T);
      const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db(), n / 2, 0) == 1;
      const UINT stop = map2rus_sel(ESVt, RUSt, j->RSV, j->EUV, T);
      if (took) col_bigbuf_free(db());
      ESV = E = ESVt;
      RUS = RUSt;
      return stop != 0 ? COL_DEADLINE : 0;
    }
    int stop = 0;
    col_T2E(Et, j, T, &stop);
    if (stop != 0) return COL_DEADLINE;
    E = Et;
    col = j;
    // A unique column's one tuple of a matching entity takes part.
    if (j->rus_len != map_length(j->EUV)) {
      cut = T;
      stored_cut = true;
    }
    return 0;
  }
  // Stored lists kept for large dense sides matching few entities, else
  // exact lists built for the side's tuples of the matching entities M.
  int rebuild(CVID M) {
    if (!stored_cut || set_ones(M) == 0) return 0;
    const ColLimits& L = col_limits;
    const BITS rows = set_ones(cut);
    if (rows >= L.join_keep_rows && set_ones(M) <= L.join_keep_ents && rows >= L.join_keep_ratio * set_ones(col->ESV))
      return 0;
    Tmp X(db());
    const int rc = tuples_of(X, col, cut, M);
    if (rc != 0) return rc;
    vec_atomic(ESVt, 0);
    vec_remove(RUSt, 2);
    c_create(RUSt, 0);
    const bool took = rows > L.bigbuf_min && col_bigbuf_alloc(db(), rows / 2, 0) == 1;
    const UINT stop = map2rus_sel(ESVt, RUSt, col->RSV, col->EUV, X);
    if (took) col_bigbuf_free(db());
    if (stop != 0) return COL_DEADLINE;
    ESV = ESVt;
    RUS = RUSt;
    cut = nullptr;
    stored_cut = false;
    return 0;
  }
};

// Lists by value order: entity numbers on value-coded domains (or without
// one), else LIDs of dom.
int value_lists(Lists& L, const Side& s, const CSTATS* dom, uint32_t dtype) {
  if (dom == nullptr || dtype == DT_NATURAL || dtype == DT_INTEGER) return L.build(s);
  if (s.empty || set_ones(s.T) == 0) return 0;
  const uint32_t db = static_cast<VID>(L.ESVt)->dbcnum;
  Tmp N(db), R(db), M(db);
  int rc = col_build_func_s(N, R, M, s.delta, s.base, s.sel);
  if (rc != 0) return rc;
  const ELT n = map_length(M);
  const uint32_t took = col_remap_alloc(db, n, map_maxesiz(M) == 8 ? 1 : 0);
  const ELT missing = val_dom_E2L(M, dom->RSV, dom->EUV, dom->RUS);
  if (took) col_bigbuf_free(db);
  if (missing != 0) return COL_NOLID;
  vec_atomic(L.ESVt, 0);
  return map2rus_sel(L.ESVt, L.RUSt, R, M, R) != 0 ? COL_DEADLINE : 0;
}

// Groups of (outer list, inner list) built for the join, paired in order.
struct Groups {
  Tmp GO, GI;
  ELT n = 0;
  explicit Groups(uint32_t db) : GO(db), GI(db) {
    vec_remove(GO, 2);
    c_create(GO, 0);
    vec_remove(GI, 2);
    c_create(GI, 0);
  }
  // Appends a group; the sets are copied.
  void add(CVID o, CVID i) {
    n++;
    insertelt(GO, n, 1);
    insertelt(GI, n, 1);
    VID a = vec_get(GO, n);
    set_assign(a, o);
    vec_free(a);
    VID b = vec_get(GI, n);
    set_assign(b, i);
    vec_free(b);
  }
  std::vector<MVAL> ranks() const {
    std::vector<MVAL> r(n);
    for (ELT k = 0; k < n; k++) r[k] = k + 1;
    return r;
  }
};

// Each list of RUS at the ranks replaced by its lowest tuple (of cut, when
// set), into dst.
void single_lists(CVID dst, CVID RUS, const std::vector<MVAL>& ranks, CVID cut = nullptr) {
  vec_remove(dst, 2);
  c_create(dst, ranks.size());
  Tmp X(dst->dbcnum);
  for (size_t k = 0; k < ranks.size(); k++) {
    VID l = vec_get(RUS, ranks[k]);
    if (cut != nullptr) bit_boolop(X, l, cut, BOOL_AND);
    const POSN t = bit_index2(cut != nullptr ? static_cast<VID>(X) : l, 1);
    vec_free(l);
    VID c = vec_get(dst, k + 1);
    vec_atomic(c, t);
    vec_free(c);
  }
}

// The join's two tuple maps and the rows so far.
struct Rows {
  Tmp OM, IM;
  ELT rows = 0;
  uint64_t joinmax;
  explicit Rows(uint32_t db) : OM(db), IM(db), joinmax(col_env(db)->joinmax) {
    for (VID m : {static_cast<VID>(OM), static_cast<VID>(IM)}) {
      vec_remove(m, 2);
      map_create(m, 0, 4);
    }
  }
};

// The pairs of list ORUS[ro[k]] with IRUS[ri[k]] for each k, in outer-major
// order, into the maps asked for.
int gen_pairs(Rows& r, bool ofill, bool ifill, CVID ORUS, CVID IRUS, const std::vector<MVAL>& ro,
              const std::vector<MVAL>& ri, CVID ocut = nullptr, CVID icut = nullptr) {
  const uint32_t db = static_cast<VID>(r.OM)->dbcnum;
  CCTX oc = ofill ? static_cast<VID>(r.OM)->ctxreg : nullptr;
  CCTX ic = ifill ? static_cast<VID>(r.IM)->ctxreg : nullptr;
  for (CCTX c : {oc, ic})
    if (c) {
      mreg_open(c);
      c->end_count = MAP_GROW;
    }
  int rc = 0;
  ELT mark = POLL_ROWS;
  Tmp X(db), Y(db);
  for (size_t k = 0; k < ro.size(); k++) {
    VID a = vec_get(ORUS, ro[k]);
    VID b = vec_get(IRUS, ri[k]);
    // Stored lists are cut to the side's tuples on the fly.
    if (ocut != nullptr) bit_boolop(X, a, ocut, BOOL_AND);
    if (icut != nullptr) bit_boolop(Y, b, icut, BOOL_AND);
    const ELT F = mreg_join(oc, ic, ocut ? static_cast<VID>(X) : a, icut ? static_cast<VID>(Y) : b, r.rows + 1,
                            r.joinmax);
    vec_free(b);
    vec_free(a);
    if (F == ~ELT{0} || F > r.joinmax) {
      rc = COL_JOINBIG;
      break;
    }
    r.rows = F;
    if (r.rows >= mark) {
      mark = r.rows + POLL_ROWS;
      if (col_abort(db)) {
        rc = COL_DEADLINE;
        break;
      }
    }
  }
  for (CCTX c : {ic, oc})
    if (c) mreg_close(c);
  if (rc == 0 && col_abort(db)) rc = COL_DEADLINE;
  return rc;
}

// The result of an equality, inequality or order join written into dst
// once the pairs are in r: unmatched tuples kept as the code asks.
int finish(uint32_t db, CSTATS* dst, Rows& r, const Side& o, const Side& i, uint32_t what) {
  const uint32_t w = what - 145;
  const bool outer = join_outercol[w] != 0;
  Tmp R(db), N(db), X(db), U(db), UM(db);
  if (r.rows != 0) bit_mask(R, 1, r.rows);
  VID M = outer ? static_cast<VID>(r.OM) : static_cast<VID>(r.IM);
  for (int k = 0; k < 2; k++) {
    const bool mine = (k == 0) == outer;
    const Side& s = k == 0 ? o : i;
    if (!(k == 0 ? join_preserve_outer[w] : join_preserve_inner[w]) || s.empty) continue;
    VID sm = k == 0 ? static_cast<VID>(r.OM) : static_cast<VID>(r.IM);
    const ELT len = map_length(sm);
    vec_atomic(X, 0);
    if (len != 0) {
      Tmp all(db);
      bit_mask(all, 1, len);
      col_map2bit(X, sm, all);
    }
    bit_boolop(U, s.A, X, BOOL_ANDNOT);
    const BITS cnt = set_ones(U);
    if (cnt == 0) continue;
    if (r.rows + cnt > r.joinmax) return COL_JOINBIG;
    bit_mask(X, r.rows + 1, cnt);
    if (mine) {
      bit_boolop(R, R, X, BOOL_OR);
      vec_remove(UM, 2);
      bit2map(UM, U);
      map_concat(M, UM, 0);
    } else {
      bit_boolop(N, N, X, BOOL_OR);
    }
    r.rows += cnt;
  }
  col_put_func(db, dst, R, N, M);
  return 0;
}

// The maps a join fills: its own side's and the one of each side whose
// unmatched tuples are kept.
void fills(uint32_t what, bool* ofill, bool* ifill) {
  const uint32_t w = what - 145;
  *ofill = join_outercol[w] || join_preserve_outer[w];
  *ifill = !join_outercol[w] || join_preserve_inner[w];
}

bool single(uint32_t what) { return what == 147 || what == 148; }

// Pairs of the groups, each inner list cut to its lowest tuple for a
// single-match join.
int gen_groups(Rows& r, Groups& g, uint32_t what) {
  bool of, inf;
  fills(what, &of, &inf);
  const std::vector<MVAL> k = g.ranks();
  if (!single(what)) return gen_pairs(r, of, inf, g.GO, g.GI, k, k);
  Tmp S(static_cast<VID>(r.OM)->dbcnum);
  single_lists(S, g.GI, k);
  return gen_pairs(r, of, inf, g.GO, S, k, k);
}

// The emptiness rule again on the sides read: dst EMPTY when it holds.
bool empty_join(uint32_t db, CSTATS* dst, const Side& o, const Side& i, uint32_t what) {
  if (!col_join_ismty(o.empty, i.empty, what)) return false;
  col_reshape(db, dst, CT_EMPTY);
  return true;
}

}  // namespace

int col_join_cp(uint32_t dbcnum, CSTATS* dst, CSTATS* odelta, CSTATS* obase, CSTATS* idelta, CSTATS* ibase, CVID osel,
                CVID isel, uint32_t what) {
  const uint32_t db = dbcnum;
  const Side o(db, odelta, obase, osel), i(db, idelta, ibase, isel);
  const BITS olen = o.empty ? 0 : set_ones(o.A), ilen = i.empty ? 0 : set_ones(i.A);
  Rows r(db);
  ELT rows = 0;
  if (__builtin_mul_overflow(olen, ilen, &rows) || rows > r.joinmax) return COL_JOINBIG;
  if (rows == 0) {
    col_reshape(db, dst, CT_EMPTY);
    return 0;
  }
  const int64_t deadline = col_sessdl[db].timeout.load();
  if (deadline != 0) {
    const int64_t left = deadline - col_now();
    if (left <= 0 || static_cast<uint64_t>(left) < (rows + ROWS_PER_SEC - 1) / ROWS_PER_SEC) return COL_DEADLINE;
  }
  const bool outer = join_outercol[what - 145] != 0;
  VID M = outer ? static_cast<VID>(r.OM) : static_cast<VID>(r.IM);
  CCTX c = M->ctxreg;
  mreg_open(c);
  c->end_count = MAP_GROW;
  mreg_join(outer ? c : nullptr, outer ? nullptr : c, o.A, i.A, 1, r.joinmax);
  mreg_close(c);
  if (col_abort(db)) return COL_DEADLINE;
  // The map column's lists: one per tuple of its side.
  const BITS lists = outer ? olen : ilen;
  Tmp RUS(db), R(db);
  vec_remove(RUS, 2);
  c_create(RUS, lists);
  for (BITS k = 1; k <= lists; k++) {
    VID l = vec_get(RUS, k);
    if (outer)
      bit_mask(l, (k - 1) * ilen + 1, ilen);
    else
      bit_pattern(l, k, ilen, 1, olen);
    vec_free(l);
    if (k % 1023 == 0 && col_abort(db)) return COL_DEADLINE;
  }
  bit_mask(R, 1, rows);
  col_reshape(db, dst, CT_META);
  set_assign(dst->RSV, R);
  vec_copy(dst->EUV, M);
  set_assign(dst->ESV, outer ? o.A : i.A);
  vec_copy(dst->RUS, RUS);
  return 0;
}

int col_join_eq(uint32_t dbcnum, CSTATS* dst, CSTATS* odelta, CSTATS* obase, CSTATS* idelta, CSTATS* ibase, CVID osel,
                CVID isel, uint32_t domop, uint32_t what) {
  const uint32_t db = dbcnum;
  const Side o(db, odelta, obase, osel), i(db, idelta, ibase, isel);
  if (empty_join(db, dst, o, i, what)) return 0;
  Lists OL(db), IL(db);
  Rows r(db);
  Tmp E(db), X(db), Y(db);
  int rc = 0;
  if (domop == 1281) {
    // Both sides over one delta, the inner one built: the outer one too.
    const uint32_t ocv = o.delta != nullptr && o.delta == i.delta && i.colvecf == 1 ? 1 : o.colvecf;
    const bool self = o.jcol != nullptr && o.jcol == i.jcol && ocv >= 2 && i.colvecf >= 2;
    rc = OL.read(o, ocv, nullptr, false);
    // The inner side cut to the outer entities first when they are few and
    // unmatched inner tuples are not kept.
    const bool pre = i.colvecf == 2 && !join_preserve_inner[what - 145] && set_ones(OL.E) < col_limits.join_prefilter;
    if (rc == 0) rc = IL.read(i, i.colvecf, pre ? static_cast<VID>(OL.E) : nullptr, self);
    if (rc != 0) return rc;
    bit_boolop(E, OL.E, IL.E, BOOL_AND);
    if ((rc = OL.rebuild(E)) != 0 || (rc = IL.rebuild(E)) != 0) return rc;
    if (set_ones(E) != 0) {
      bool of, inf;
      fills(what, &of, &inf);
      bit_cntndx(X, OL.ESV, E, 0);
      bit_cntndx(Y, IL.ESV, E, 0);
      const std::vector<MVAL> ro = map_values_of_bits(X), ri = map_values_of_bits(Y);
      if (single(what)) {
        Tmp S(db);
        single_lists(S, IL.RUS, ri, IL.cut);
        std::vector<MVAL> k(ri.size());
        for (size_t j = 0; j < k.size(); j++) k[j] = j + 1;
        rc = gen_pairs(r, of, inf, OL.RUS, S, ro, k, OL.cut, nullptr);
      } else {
        rc = gen_pairs(r, of, inf, OL.RUS, IL.RUS, ro, ri, OL.cut, IL.cut);
      }
    }
  } else {
    // Inequality: the outer tuples of each shared entity pair with the inner
    // tuples of every other value, and those of entities the inner side
    // lacks with every inner tuple.
    if ((rc = OL.build(o)) != 0 || (rc = IL.build(i)) != 0) return rc;
    bit_boolop(E, OL.ESV, IL.ESV, BOOL_AND);
    Groups g(db);
    const BITS on = set_ones(OL.ESV), in = set_ones(IL.ESV);
    if (on == 1 && in == 1) {
      if (set_ones(E) == 0) g.add(o.T, i.T);
    } else if (on != 0) {
      bit_cntndx(X, OL.ESV, E, 0);
      bit_cntndx(Y, IL.ESV, E, 0);
      const std::vector<MVAL> ro = map_values_of_bits(X), ri = map_values_of_bits(Y);
      Tmp D(db);
      for (size_t k = 0; k < ro.size(); k++) {
        VID a = vec_get(OL.RUS, ro[k]);
        VID b = vec_get(IL.RUS, ri[k]);
        bit_boolop(D, i.T, b, BOOL_ANDNOT);
        g.add(a, D);
        vec_free(b);
        vec_free(a);
        if ((k & 1023) == 1023 && col_abort(db)) return COL_DEADLINE;
      }
      Tmp U(db);
      col_or_ruvs(U, OL.RUS, X);
      bit_boolop(U, o.T, U, BOOL_ANDNOT);
      if (set_ones(U) != 0) g.add(U, i.T);
    }
    rc = gen_groups(r, g, what);
  }
  if (rc != 0) return rc;
  return finish(db, dst, r, o, i, what);
}

int col_join_lg(uint32_t dbcnum, CSTATS* dst, CSTATS* odelta, CSTATS* obase, CSTATS* idelta, CSTATS* ibase, CVID osel,
                CVID isel, CSTATS* dom, uint32_t dtype, uint32_t domop, uint32_t what) {
  const uint32_t db = dbcnum;
  const Side o(db, odelta, obase, osel), i(db, idelta, ibase, isel);
  if (empty_join(db, dst, o, i, what)) return 0;
  Lists OL(db), IL(db);
  int rc = value_lists(OL, o, dom, dtype);
  if (rc == 0) rc = value_lists(IL, i, dom, dtype);
  if (rc != 0) return rc;
  Rows r(db);
  Groups g(db);
  const std::vector<MVAL> ov = map_values_of_bits(OL.ESV), iv = map_values_of_bits(IL.ESV);
  if (!ov.empty() && !iv.empty()) {
    const bool below = domop == 1283 || domop == 1284;  // outer below inner
    const bool strict = domop == 1284 || domop == 1285;
    // For each outer value, the inner values it pairs with: for < and <=
    // those from index j up (the first inner value above, or not below, it),
    // for > and >= those below index j; outer values with none are dropped,
    // and outer values of one j form a band.
    auto index = [&](MVAL v) -> size_t {
      const auto it = below == strict ? std::upper_bound(iv.begin(), iv.end(), v)
                                      : std::lower_bound(iv.begin(), iv.end(), v);
      return static_cast<size_t>(it - iv.begin());
    };
    struct Band {
      size_t first, last;  // outer ranks (0-based)
      size_t j;
    };
    std::vector<Band> bands;
    for (size_t k = 0; k < ov.size(); k++) {
      const size_t j = index(ov[k]);
      if (below ? j == iv.size() : j == 0) continue;
      if (!bands.empty() && bands.back().j == j && bands.back().last + 1 == k)
        bands.back().last = k;
      else
        bands.push_back(Band{k, k, j});
      if ((k & 1023) == 1023 && col_abort(db)) return COL_DEADLINE;
    }
    // The cumulative unions the bands need, built once in one pass: suffix
    // unions from the top for < and <=, prefix unions from the bottom for
    // > and >=.
    std::vector<size_t> need;
    for (const Band& b : bands) need.push_back(b.j);
    Tmp acc(db), unions(db), OR(db), X(db);
    vec_remove(unions, 2);
    c_create(unions, bands.size());
    {
      size_t at = 0;  // inner lists folded in so far
      std::vector<size_t> order(bands.size());
      for (size_t b = 0; b < order.size(); b++) order[b] = below ? order.size() - 1 - b : b;
      for (size_t b : order) {
        const size_t j = bands[b].j;
        // below: fold lists iv.size() - 1 down to j; else 0 up to j - 1.
        const size_t want = below ? iv.size() - j : j;
        for (; at < want; at++) {
          const size_t list = below ? iv.size() - 1 - at : at;
          VID l = vec_get(IL.RUS, list + 1);
          bit_boolop(acc, acc, l, BOOL_OR);
          vec_free(l);
          if ((at & 1023) == 1023 && col_abort(db)) return COL_DEADLINE;
        }
        VID u = vec_get(unions, b + 1);
        set_assign(u, acc);
        vec_free(u);
      }
    }
    if (col_abort(db)) return COL_DEADLINE;
    for (size_t b = 0; b < bands.size(); b++) {
      bit_mask(X, bands[b].first + 1, bands[b].last - bands[b].first + 1);
      col_or_ruvs(OR, OL.RUS, X);
      VID u = vec_get(unions, b + 1);
      g.add(OR, u);
      vec_free(u);
      if ((b & 1023) == 1023 && col_abort(db)) return COL_DEADLINE;
    }
  }
  rc = gen_groups(r, g, what);
  if (rc != 0) return rc;
  return finish(db, dst, r, o, i, what);
}
