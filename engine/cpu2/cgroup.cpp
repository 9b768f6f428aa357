// Ordering columns (dense ranks of a column's values in a domain's order)
// and the linear order of a grouping.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"

namespace {

using Tmp = ColTemp;

constexpr int COL_NOLID = -801;

// The function form of the meta column (delta over base) on sel (null:
// all): N the null tuples, R the valued ones, M their entities in tuple
// order. Only columns with an entity map are taken.
int meta_func(uint32_t db, CVID N, CVID R, CVID M, const CSTATS* delta, const CSTATS* base, CVID sel) {
  Tmp dT(db), dN(db), bT(db), bN(db), D(db), X(db), Y(db);
  if (delta != nullptr) {
    set_on(dT, delta->RSV, sel);
    set_on(dN, delta->NSV, sel);
    bit_boolop(D, dT, dN, BOOL_OR);
  }
  set_on(bT, base->RSV, sel);
  set_on(bN, base->NSV, sel);
  if (set_ones(D) != 0) {
    bit_boolop(bT, bT, D, BOOL_ANDNOT);
    bit_boolop(bN, bN, D, BOOL_ANDNOT);
  }
  bit_boolop(R, dT, bT, BOOL_OR);
  bit_boolop(N, dN, bN, BOOL_OR);
  vec_remove(M, 2);
  map_create(M, 0, 4);
  const BITS n = set_ones(R);
  if (n == 0) return 0;
  insertelt(M, 1, n);
  for (const CSTATS* part : {base, delta}) {
    if (part == nullptr) continue;
    VID T = part == base ? static_cast<VID>(bT) : static_cast<VID>(dT);
    if (set_ones(T) == 0) continue;
    if (part->EUV == nullptr) return COL_UNSUPPORTED;
    bit_cntndx(X, R, T, 0);
    bit_cntndx(Y, part->RSV, T, 0);
    col_assign_ents(M, X, part->EUV, Y);
  }
  return col_abort(db) ? COL_DEADLINE : 0;
}

}  // namespace

int col_order_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, uint32_t domop) {
  const uint32_t db = dbcnum;
  Tmp N(db), R(db), M(db), D(db), ranks(db);
  const int rc = meta_func(db, N, R, M, delta, base, sel);
  if (rc != 0) return rc;
  const BITS n = set_ones(R), nulls = set_ones(N);
  if (n == 0 && nulls == 0) {
    col_reshape(db, dst, CT_EMPTY);
    return 0;
  }
  const bool wide = n != 0 && map_maxesiz(M) == 8;
  if (dom != nullptr && n != 0) {
    const uint32_t took = col_remap_alloc(db, n, wide ? 1 : 0);
    const ELT missing = val_dom_E2L(M, dom->RSV, dom->EUV, dom->RUS);
    if (took) col_bigbuf_free(db);
    if (missing != 0) return COL_NOLID;
  }
  const bool first = domop == 113 || domop == 115;
  const bool desc = domop == 115 || domop == 116;
  MVAL nullrank = 0;
  if (desc || nulls != 0) {
    // Dense ranks: the k-th smallest value gets f + k ascending, b + f + 1 - k
    // descending.
    if (n != 0) {
      Tmp all(db);
      bit_mask(all, 1, n);
      col_map2bit(D, M, all);
    }
    const BITS b = set_ones(D);
    const MVAL f = first ? 1 : 0;
    nullrank = first ? 1 : b + 1;
    vec_remove(ranks, 2);
    map_create(ranks, 0, 4);
    std::vector<MVAL> page(VM_DATASIZE / sizeof(MVAL));
    for (BITS k = 1; k <= b;) {
      const UINT cnt = static_cast<UINT>(std::min<BITS>(page.size(), b + 1 - k));
      for (UINT i = 0; i < cnt; i++, k++) page[i] = desc ? b + f + 1 - k : f + k;
      map_append(ranks, page.data(), cnt);
    }
    if (n != 0) {
      const uint32_t took = col_remap_alloc(db, n, wide ? 1 : 0);
      cast_T2E(M, D, ranks);
      if (took) col_bigbuf_free(db);
    }
  }
  if (col_abort(db)) return COL_DEADLINE;
  col_reshape(db, dst, CT_META_F);
  set_assign(dst->RSV, R);
  if (n != 0) vec_copy(dst->EUV, M);
  if (nulls != 0) {
    Tmp NM(db);
    vec_remove(NM, 2);
    map_createf(NM, nulls, nullrank, 4);
    const int arc = col_assigncol(dst, N, NM, 0);
    if (arc != 0) {
      col_reshape(db, dst, CT_EMPTY);
      return arc;
    }
  }
  return 0;
}

int64_t col_linearize_ii(CVID P_s, CVID O_s, CVID EUV, CVID grpESV, CVID grpRUS, CVID sel, uint32_t what) {
  const uint32_t db = grpRUS->dbcnum;
  const bool pos = (what & (2 | 8 | 16)) != 0, tups = (what & (8 | 16)) != 0, reps = (what & 4) != 0;
  const ELT groups = c_length(grpRUS);
  Tmp all(db), Pm(db);
  if (sel == nullptr) bit_mask(all, 1, groups);
  VID gsel = sel == nullptr ? static_cast<VID>(all) : sel;
  cmp_fetch_elts(grpRUS, nullptr, gsel);
  vec_remove(Pm, 2);
  map_create(Pm, 0, 8);
  std::vector<MVAL> pbuf, obuf, tbuf;
  const size_t cap = VM_DATASIZE / sizeof(MVAL);
  auto flush = [](CVID map, std::vector<MVAL>& buf) {
    if (!buf.empty()) map_append(map, buf.data(), static_cast<UINT>(buf.size()));
    buf.clear();
  };
  auto put = [&](CVID map, std::vector<MVAL>& buf, MVAL v) {
    buf.push_back(v);
    if (buf.size() == cap) flush(map, buf);
  };
  BITS placed = 0, block = 0, largest = 0;
  const BITS cnt = set_ones(gsel);
  for (BITS i = 1; i <= cnt; i++) {
    const POSN k = bit_index2(gsel, i);
    VID list = vec_get(grpRUS, k);
    if (bit_pos2cnt(grpESV, k) != 0) {
      largest = std::max(largest, block);
      block = 0;
      if (reps) put(O_s, obuf, bit_index2(list, 1));
      if (pos) put(Pm, pbuf, placed + 1);
    }
    if (pos) {
      const BITS m = set_ones(list);
      if (tups) set_runs(list, [&](POSN s, ELT len) {
        for (ELT j = 0; j < len; j++) put(EUV, tbuf, s + j);
      });
      placed += m;
      block += m;
    }
    vec_free(list);
    if (i % 8192 == 0 && col_abort(db)) return COL_DEADLINE;
  }
  largest = std::max(largest, block);
  flush(O_s, obuf);
  flush(EUV, tbuf);
  if (!pos) return 0;
  put(Pm, pbuf, placed + 1);
  flush(Pm, pbuf);
  map2bit_mis(P_s, Pm);
  return static_cast<int64_t>(largest);
}

int64_t col_linearize_i(CVID P, CVID O, CVID tmap, CSTATS* col, uint32_t flags) {
  const uint32_t db = col->RSV->dbcnum;
  const BITS cntT_s = set_ones(col->RSV);
  const ELT cntE_s = col->rus_len;
  vec_atomic(P, 0);
  vec_remove(O, 2);
  map_create(O, 0, 4);
  vec_remove(tmap, 2);
  map_create(tmap, 0, 4);
  int64_t r = -901;
  Tmp marks(db);
  if (col->ctype == CT_META_I)
    set_assign(marks, col->ESV);
  else
    bit_mask(marks, 1, cntE_s);
  if (cntT_s > 134217728 && cntE_s > 1) {
    r = col_linear_mpart(P, O, tmap, marks, col->RUS, nullptr, flags);
    if (r >= 0 && col->ctype == CT_META_I && set_ones(marks) == 1 && bit_index2(marks, 1) == 1) {
      vec_atomic(P, 0);
      bit_setclr(P, 1, 1);
      bit_setclr(P, cntT_s + 1, 1);
    }
  }
  if (r < 0) {
    vec_atomic(P, 0);
    vec_remove(O, 2);
    map_create(O, 0, 4);
    vec_remove(tmap, 2);
    map_create(tmap, 0, 4);
    r = col_linearize_ii(P, O, tmap, marks, col->RUS, nullptr, flags);
  }
  if (r > 0 && (flags & 16) != 0) {
    Tmp inv(db), ords(db);
    bit_mask(ords, 1, cntT_s);
    vec_remove(inv, 2);
    map_create(inv, 0, 4);
    if (cntT_s < col_limits.multi_min || col_multi_inverse(db, inv, ords, tmap) != 0) {
      const uint32_t took = col_remap_alloc(db, cntT_s, 0);
      map_inverse(inv, col->RSV, ords, tmap);
      if (took) col_bigbuf_free(db);
    }
    vec_remove(tmap, 2);
    vec_copy(tmap, inv);
  }
  return r;
}
