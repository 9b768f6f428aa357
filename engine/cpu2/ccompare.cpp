// Two columns compared tuple by tuple: through the inverted lists when one
// column has few values, else by batched gathers from the entity maps (in
// LID order on a stored-value domain).
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"

namespace {

using Tmp = ColTemp;

constexpr int COL_NOLID = -801;
constexpr UINT BATCH = 1048545 / 8;  // elements of one work array
constexpr ELT RAH_MIN = 10485760;  // maps read ahead above this length

CID id_of(const CSTATS* c) { return c == nullptr ? 0 : c->self; }

// The ones of a set handed out in order, a batch at a time.
class Ones {
 public:
  explicit Ones(CVID v) : c_(v->ctxreg) { r_ = breg_openXL(c_, &pos_); }
  ~Ones() { breg_closeXL(c_); }
  Ones(const Ones&) = delete;
  Ones& operator=(const Ones&) = delete;
  // Writes up to N next ones; answers how many.
  UINT take(UBINT* out, UINT N) {
    UINT k = 0;
    while (k < N) {
      if (left_ == 0) {
        if (r_ == 0) break;
        // A gender-0 unit ends in its one, a gender-1 unit holds r - 1 ones.
        start_ = pos_;
        left_ = r_ == 1 ? 1 : r_ - 1;
        if (r_ > 1) pos_ += r_ - 1;
        r_ = breg_nextXL(c_, &pos_);
      }
      const UINT n = static_cast<UINT>(std::min<ELT>(left_, N - k));
      for (UINT i = 0; i < n; i++) out[k + i] = start_ + i;
      k += n;
      start_ += n;
      left_ -= n;
    }
    return k;
  }

 private:
  CTXREG* c_;
  POSN pos_ = 0, start_ = 0;
  BITS r_ = 0;
  ELT left_ = 0;
};

// Q = the tuples of selT_s where both columns hold the same entity, through
// their inverted lists.
int list_compare(CVID Q, const CSTATS* d1, const CSTATS* b1, const CSTATS* d2, const CSTATS* b2, CVID selT_s) {
  const uint32_t db = Q->dbcnum;
  Tmp R1(db), S1(db), L1(db), E1(db), R2(db), S2(db), L2(db), E2(db), C(db), X1(db), X2(db), I(db);
  VID ESV[2], RUS[2];
  const CSTATS* d[2] = {d1, d2};
  const CSTATS* b[2] = {b1, b2};
  VID R[2] = {R1, R2}, S[2] = {S1, S2}, L[2] = {L1, L2}, E[2] = {E1, E2};
  for (int k = 0; k < 2; k++) {
    if (d[k] == nullptr) {
      int stop = 0;
      col_T2E(E[k], b[k], selT_s, &stop);
      if (stop != 0) return COL_DEADLINE;
      ESV[k] = b[k]->ESV;
      RUS[k] = b[k]->RUS;
    } else {
      const int rc = col_build_inv_s(R[k], S[k], L[k], d[k], b[k], selT_s);
      if (rc != 0) return rc;
      set_assign(E[k], S[k]);
      ESV[k] = S[k];
      RUS[k] = L[k];
    }
  }
  vec_atomic(Q, 0);
  bit_boolop(C, E1, E2, BOOL_AND);
  if (set_ones(C) == 0) return 0;
  bit_cntndx(X1, ESV[0], C, 0);
  bit_cntndx(X2, ESV[1], C, 0);
  const std::vector<MVAL> r1 = map_values_of_bits(X1), r2 = map_values_of_bits(X2);
  // The non-empty intersections gathered in a compound, then one union.
  vec_remove(I, 2);
  c_create(I, r1.size());
  ELT kept = 0;
  for (size_t i = 0; i < r1.size(); i++) {
    VID a = vec_get(RUS[0], r1[i]);
    VID c = vec_get(RUS[1], r2[i]);
    VID x = vec_get(I, kept + 1);
    bit_boolop(x, a, c, BOOL_AND);
    if (set_ones(x) != 0) kept++;
    vec_free(x);
    vec_free(c);
    vec_free(a);
    if ((i & 1023) == 1023 && col_abort(db)) return COL_DEADLINE;
  }
  if (kept == 0) return 0;
  if (kept < r1.size()) deletelt(I, kept + 1, r1.size() - kept);
  array_or(I);
  set_assign(Q, I);
  return 0;
}

// K = the ordinals j (1..n) of the walk where the two maps' values meet
// domop, read in batches of B through three work arrays; X[k] the ordinals
// of the walk in map k (null: 1..n).
int scan_maps(CVID K, const VID M[2], const CVID X[2], BITS n, UBINT* arrays, UINT B, uint32_t domop) {
  const uint32_t db = K->dbcnum;
  UBINT* e[2] = {arrays, arrays + B};
  BITS* kept = arrays + 2 * size_t{B};
  vec_atomic(K, 0);
  bool first = true;
  const bool lt = domop == 1283 || domop == 1284, eq = domop != 1284;
  std::optional<Ones> o[2];
  for (int k = 0; k < 2; k++)
    if (X[k] != nullptr) o[k].emplace(X[k]);
  for (BITS j = 0; j < n;) {
    const UINT N = static_cast<UINT>(std::min<BITS>(B, n - j));
    for (int k = 0; k < 2; k++) {
      if (o[k])
        o[k]->take(e[k], N);
      else
        for (UINT i = 0; i < N; i++) e[k][i] = j + i + 1;
      CCTX c = M[k]->ctxreg;
      mreg_open(c);
      mreg_get_multi_u8(c, e[k], N);
      mreg_close(c);
    }
    UINT m = 0;
    for (UINT i = 0; i < N; i++) {
      const UBINT a = e[0][i], b = e[1][i];
      kept[m] = j + i + 1;
      m += (eq && a == b) || (lt && a < b);
    }
    if (m != 0) {
      cast_int2bit(K, kept, m, first ? 0 : 1);
      first = false;
    }
    j += N;
    if (col_abort(db)) return COL_DEADLINE;
  }
  return 0;
}

// T_s = the tuples of selT_s where e1 = e2 (1281, 1282) or e1 op e2 (1283,
// 1284), by batched gathers from the two entity maps.
int compare_func(CVID T_s, const CSTATS* d1, const CSTATS* b1, const CSTATS* d2, const CSTATS* b2, const CSTATS* dom,
                 CVID selT_s, uint32_t dtype, uint32_t domop) {
  const uint32_t db = T_s->dbcnum;
  const bool order = dom != nullptr && dtype != DT_NATURAL && dtype != DT_INTEGER;
  const BITS n = set_ones(selT_s);
  Tmp N1(db), R1(db), M1(db), N2(db), R2(db), M2(db), X1(db), X2(db), K(db);
  const CSTATS* d[2] = {d1, d2};
  const CSTATS* b[2] = {b1, b2};
  VID Nk[2] = {N1, N2}, Rk[2] = {R1, R2}, Mk[2] = {M1, M2}, Xk[2] = {X1, X2};
  VID M[2];
  bool all[2];  // the map covers exactly selT_s: its ordinals are 1..n
  for (int k = 0; k < 2; k++) {
    if (d[k] != nullptr) {
      const int rc = col_build_func_s(Nk[k], Rk[k], Mk[k], d[k], b[k], selT_s);
      if (rc != 0) return rc;
      M[k] = Mk[k];
      all[k] = true;
    } else if (!order) {
      M[k] = b[k]->EUV;
      all[k] = set_ones(b[k]->RSV) == n;
      if (!all[k]) bit_cntndx(Xk[k], b[k]->RSV, selT_s, 0);
      if (map_length(M[k]) > RAH_MIN) map_rah(M[k], all[k] ? nullptr : static_cast<VID>(Xk[k]), 0, 0);
    } else {
      bit_cntndx(Xk[k], b[k]->RSV, selT_s, 0);
      vec_remove(Mk[k], 2);
      map_sel(Mk[k], b[k]->EUV, Xk[k]);
      M[k] = Mk[k];
      all[k] = true;
    }
    if (order && col_abort(db)) return COL_DEADLINE;
  }
  if (order) {
    for (int k = 0; k < 2; k++) {
      const uint32_t took = col_remap_alloc(db, n, map_maxesiz(M[k]) == 8 ? 1 : 0);
      const ELT missing = val_dom_E2L(Mk[k], dom->RSV, dom->EUV, dom->RUS);
      if (took) col_bigbuf_free(db);
      if (missing != 0) return COL_NOLID;
    }
  }
  // Large selections take the session's big buffer, split into the three
  // work arrays.
  const uint32_t took =
      n > col_limits.bigbuf_min * 128 ? (order ? col_remap_alloc(db, n, 1) : col_bigbuf_alloc(db, n / 8, 0)) : 0;
  std::vector<UBINT> own;
  UBINT* arrays;
  UINT B;
  UINT size = 0;
  void* big = took ? vec_bigbuf(db, &size) : nullptr;
  if (big != nullptr && size >= 3) {
    B = static_cast<UINT>(std::min<BITS>(n, size / 3));
    arrays = static_cast<UBINT*>(big);
  } else {
    B = static_cast<UINT>(std::min<BITS>(n, BATCH));
    own.resize(3 * size_t{B});
    arrays = own.data();
  }
  const CVID X[2] = {all[0] ? nullptr : static_cast<VID>(X1), all[1] ? nullptr : static_cast<VID>(X2)};
  const int rc = scan_maps(K, M, X, n, arrays, B, domop);
  if (took) col_bigbuf_free(db);
  if (rc != 0) return rc;
  if (set_ones(K) == 0)
    vec_atomic(T_s, 0);
  else
    bit_cntndx(T_s, selT_s, K, 1);
  if (domop == 1282) bit_boolop(T_s, selT_s, T_s, BOOL_ANDNOT);
  return 0;
}

}  // namespace

int col_compare_eq(CVID T_s, CSTATS* s1delta, CSTATS* s1base, CSTATS* s2delta, CSTATS* s2base, CVID selT_s,
                   uint32_t rusf, uint32_t domop) {
  vec_atomic(T_s, 0);
  if (id_of(s1delta) == id_of(s2delta) && id_of(s1base) == id_of(s2base)) {
    if (domop == 1281) set_assign(T_s, selT_s);
    return 0;
  }
  const BITS tupcnt = set_ones(selT_s);
  if (tupcnt == 0) return 0;
  if (rusf != 0) {
    auto rlen = [](const CSTATS* d, const CSTATS* b) {
      return std::max<uint64_t>(b->rus_len, d == nullptr ? 0 : d->rus_len);
    };
    const uint64_t rlen1 = rlen(s1delta, s1base), rlen2 = rlen(s2delta, s2base);
    if (rlen1 * col_limits.compare_lists < tupcnt || rlen2 * col_limits.compare_lists < tupcnt) {
      Tmp Q(T_s->dbcnum);
      const int rc = list_compare(Q, s1delta, s1base, s2delta, s2base, selT_s);
      if (rc != 0) return rc;
      bit_boolop(T_s, selT_s, Q, domop == 1281 ? BOOL_AND : BOOL_ANDNOT);
      return 0;
    }
  }
  return compare_func(T_s, s1delta, s1base, s2delta, s2base, nullptr, selT_s, 0, domop);
}

int col_compare_lg(CVID T_s, CSTATS* s1delta, CSTATS* s1base, CSTATS* s2delta, CSTATS* s2base, CVID selT_s, CSTATS* dom,
                   uint32_t dtype, uint32_t domop) {
  vec_atomic(T_s, 0);
  if (id_of(s1delta) == id_of(s2delta) && id_of(s1base) == id_of(s2base)) {
    if (domop == 1283 || domop == 1286) set_assign(T_s, selT_s);
    return 0;
  }
  if (set_ones(selT_s) == 0) return 0;
  if (domop == 1285 || domop == 1286)
    return compare_func(T_s, s2delta, s2base, s1delta, s1base, dom, selT_s, dtype, domop == 1285 ? 1284 : 1283);
  return compare_func(T_s, s1delta, s1base, s2delta, s2base, dom, selT_s, dtype, domop);
}
