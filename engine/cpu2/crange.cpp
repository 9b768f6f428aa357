// A column bucketed into the ranges between given endpoints, and the
// inverse of a one-to-one column.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"

namespace {

using Tmp = ColTemp;

// Together these bound a range on an indexed domain: above its lower endpoint, up to and including
// its upper one.
constexpr uint32_t COND_GT = 2, COND_LE = 5;  // trie conditions
constexpr EID INTEGER_TOP = 0xFFFFFFFF;       // the entity of 2147483647

// The entity an endpoint text stands for on a value-coded domain (bias 0
// without a domain): outside the type's range it goes by its side, entity 0
// below every value, the largest entity above; -435 for a text that is no
// number.
int endpoint_entity(EID* e, const VAL& v, uint64_t bias) {
  const char* t = reinterpret_cast<const char*>(v.val);
  const uint32_t len = v.val == nullptr ? 0 : static_cast<uint32_t>(std::min<uint64_t>(v.len, UINT32_MAX));
  uint32_t i = 0;
  while (i < len && t[i] == ' ') i++;
  // Once the converter reports a number outside the range, only the sign tells the side:
  // "-99999999999" becomes entity 0 and "99999999999" becomes INTEGER_TOP.
  const bool neg = i < len && t[i] == '-';
  EID x = 0;
  int rc;
  if (bias == BIAS_INTEGER) {
    rc = col_asc2int(&x, t, len);
    if (rc == COL_NODIGITS) return rc;
    if (rc != 0 && rc != COL_FRACTION) x = neg ? 0 : INTEGER_TOP;
  } else {
    rc = col_asc2uint(&x, t, len, static_cast<uint32_t>(bias));
    if (rc == COL_NODIGITS) return rc;
    if (rc == COL_NEGATIVE || rc == COL_ENTZERO) x = 0;
    else if (rc != 0 && rc != COL_FRACTION) x = COL_MAXEID;
  }
  *e = x;
  return 0;
}

}  // namespace

// Element i of EUV belongs to the i-th member of RSV, so the two must agree in length and order.
// With nulls alone no map is copied.
void col_put_func(uint32_t db, CSTATS* cs, CVID RSV, CVID NSV, CVID EUV) {
  if (set_ones(RSV) == 0 && set_ones(NSV) == 0) {
    col_reshape(db, cs, CT_EMPTY);
    return;
  }
  col_reshape(db, cs, CT_META_F);
  set_assign(cs->RSV, RSV);
  set_assign(cs->NSV, NSV);
  if (set_ones(RSV) != 0) vec_copy(cs->EUV, EUV);
}

// N endpoints make N-1 ranges numbered from 1, and a valued tuple maps to the number of its range.
// Endpoints 10, 20, 30 send 10 to null, 20 to 1, 21 and 30 to 2, and 31 to null.
int col_range_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, VALS* vals) {
  const uint32_t db = dbcnum;
  Tmp dT(db), dN(db), bT(db), bN(db), Ns(db), R(db), E(db), L(db), map(db), total(db);
  col_split_meta(dT, dN, bT, bN, delta, base, sel);
  bit_boolop(Ns, dN, bN, BOOL_OR);
  int rc = col_build_inv_s(R, E, L, delta, base, sel);
  if (rc != 0) return rc;
  const BITS n = set_ones(R);
  const uint32_t N = vals == nullptr ? 0 : vals->argc;
  const uint32_t vtype = dom == nullptr ? 0 : dom->ctype;
  const bool coded = dom == nullptr || vtype == DT_NATURAL || vtype == DT_INTEGER;
  std::vector<EID> ends;
  if (coded && N >= 2) {
    const uint64_t bias = dom == nullptr ? 0 : col_bias(vtype);
    // All endpoints are converted before dst is touched, so a text without digits leaves dst as it
    // was.
    ends.resize(N);
    for (uint32_t k = 0; k < N; k++)
      if ((rc = endpoint_entity(&ends[k], vals->u.vals[k], bias)) != 0) return rc;
  }
  vec_remove(map, 2);
  map_create(map, n, 4);
  if (n != 0 && N >= 2) {
    Tmp Ek(db), X(db), T(db), P(db), G(db), H(db);
    VID VSV = nullptr, VXV = nullptr;
    if (!coded) {
      VSV = dom->VSV != nullptr ? dom->VSV : vec_get(dom->CRV, CRV_VSV);
      VXV = dom->VXV != nullptr ? dom->VXV : vec_get(dom->CRV, CRV_VXV);
      if (dom->VSV == nullptr && (dom->cflag & 0x08)) VSV->vvalue = dom_getkey(db, dom->self);
    }
    CCTX mc = static_cast<VID>(map)->ctxreg;
    for (uint32_t k = 1; k < N && rc == 0; k++) {
      if (coded) {
        const EID l = ends[k - 1], r = ends[k];
        vec_atomic(Ek, 0);
        // Endpoints need not ascend. An upper end at or below the lower one gives an empty range,
        // and the test keeps the unsigned r - l from wrapping.
        if (r > l) {
          bit_mask(X, l + 1, r - l);
          bit_boolop(Ek, X, E, BOOL_AND);
        }
      } else {
        val_dom_lookup1(G, vtype, VSV, VXV, COND_GT, &vals->u.vals[k - 1]);
        val_dom_lookup1(H, vtype, VSV, VXV, COND_LE, &vals->u.vals[k]);
        bit_boolop(G, G, H, BOOL_AND);
        val_dom_L2E(Ek, dom->RSV, dom->EUV, dom->RUS, G, E);
      }
      if (set_ones(Ek) == 0) continue;
      // L holds a list per member of E, so entities become positions in E to pick lists, and the
      // tuples found become positions in R to address map.
      bit_cntndx(X, E, Ek, 0);
      col_or_ruvs(T, L, X);
      bit_cntndx(P, R, T, 0);
      mreg_open(mc);
      set_runs(P, [&](POSN first, ELT cnt) { mreg_fillval(mc, first, k, cnt); });
      mreg_close(mc);
      // Ranges can overlap when endpoints descend: with 10, 30, 20, 40 the value 25 first gets 1
      // and is then overwritten with 3.
      bit_boolop(total, total, T, BOOL_OR);
      if (col_abort(db)) rc = COL_DEADLINE;
    }
    if (!coded) {
      // Only vectors fetched here are freed. A deadline passes through here too, since it ends the
      // loop instead of returning.
      if (dom->VSV == nullptr) vec_free(VSV);
      if (dom->VXV == nullptr) vec_free(VXV);
    }
    if (rc != 0) return rc;
  }
  // Valued tuples in no range become null.
  Tmp out(db), Y(db);
  bit_boolop(out, R, total, BOOL_ANDNOT);
  if (set_ones(out) != 0) {
    // Positions are taken while R still matches map; shrinking R first would delete the wrong
    // elements.
    bit_cntndx(Y, R, out, 0);
    deletelt_sel(map, Y);
    bit_boolop(R, R, out, BOOL_ANDNOT);
    bit_boolop(Ns, Ns, out, BOOL_OR);
  }
  col_put_func(db, dst, R, Ns, map);
  return 0;
}

// Tuples 3 and 5 holding 7 and 2 become tuples 7 and 2 holding 3 and 5. Nulls of the source leave
// no trace in dst.
int col_transpose_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel) {
  const uint32_t db = dbcnum;
  Tmp N(db), S(db), M(db), X(db), V(db), all(db), inv(db);
  int rc = 0;
  // The map inverted: M, or a whole base column's own, read in place.
  VID src = M;
  if (delta != nullptr) {
    rc = col_build_func_s(N, S, M, delta, base, sel);
  } else {
    set_on(S, base->RSV, sel);
    vec_remove(M, 2);
    if (set_ones(S) == set_ones(base->RSV)) {
      if (set_ones(S) == 0)
        map_create(M, 0, 4);
      else if (col_limits.transpose_copy != 0)
        vec_copy(M, base->EUV);
      else
        src = base->EUV;
    } else {
      bit_cntndx(X, base->RSV, S, 0);
      map_sel(M, base->EUV, X);
    }
  }
  const ELT len = map_length(src);
  if (len != 0) {
    bit_mask(all, 1, len);
    col_map2bit(V, src, all);
  }
  // V has each entity once, so three tuples holding 7, 7, 2 give two members against three, and no
  // inverse exists.
  if (set_ones(V) != set_ones(S)) return COL_NOTONETOONE;
  if (rc != 0) return rc;
  if (set_ones(S) == 0) {
    col_reshape(db, dst, CT_EMPTY);
    return 0;
  }
  vec_remove(inv, 2);
  map_create(inv, 0, 4);
  {
    const bool took = len > col_limits.bigbuf_min && col_bigbuf_alloc(db, len / 4, 0) == 1;
    map_inverse(inv, V, S, src);
    if (took) col_bigbuf_free(db);
  }
  // src may be a column's own map, so dst is reshaped only now that inv is complete and src is no
  // longer read.
  col_reshape(db, dst, CT_META_F);
  set_assign(dst->RSV, V);
  vec_copy(dst->EUV, inv);
  return 0;
}
